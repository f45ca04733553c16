// The readers of the settings files, current and of the versions the
// upgrader converts: daemon.ini, the client libraries' own ini files (the
// same reader with their settings variant), a parameter-set .cfg, and the
// daemon.ini and .cfg readers of versions 2.0.0 to 2.5.x.
//
// Input: one byte choosing the reader, the rest the file's bytes.
//
// Beyond the readers not failing, every input is checked so:
//   - each key the ini reader gives by its position in a section is found
//     again by that key, with the same value where the key is there once;
//   - a parameter set read from the input, written whole and read again
//     holds the same values (the current .cfg reader; a set with a function
//     line that the file syntax cannot hold is written with the default
//     entry there, and not compared).
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cnfg.h"
#include "dev_pars.h"
#include "dev_pars_2x.h"
#include "dev_pars_v250.h"
#include "fuzz_input.h"
#include "settings.h"
#include "settings_2x.h"
#include "settings_v250.h"

namespace {

const std::string &profileDir() {
    static const std::string dir = [] {
        const std::string d = zvfuzz::scratchDir().string();
        setenv("USERPROFILE", d.c_str(), 1);
        std::filesystem::create_directories(d + "/Zelvapad");
        return d;
    }();
    return dir;
}

const std::string kExe = "/nonexistent/prog/zv_daemon";

// The settings object of one variant, made once: a read replaces what the
// object holds, whatever it held before.
template <class T, class... Args> T &once(Args... args) {
    static T object(args...);
    return object;
}

using Reader = std::function<void(const std::string &path)>;

const Reader kReaders[] = {
    [](const std::string &p) {
        once<Settings>(kExe, false, SettingsBuild::DAEMON).readSettingsFile(p);
    },
    [](const std::string &p) {
        once<Settings>(kExe, false, SettingsBuild::ZV_DLL).readSettingsFile(p);
    },
    [](const std::string &p) {
        once<Settings>(kExe, false, SettingsBuild::SIAPP_DLL).readSettingsFile(p);
    },
    [](const std::string &p) {
        once<Settings>(kExe, false, SettingsBuild::CFG_UPGRADER).readSettingsFile(p);
    },
    [](const std::string &p) {
        DevPars set("/nonexistent/prog", "fuzz.cfg", "", 0);
        set.readSettingsFile(p, false, false);
    },
    [](const std::string &p) { V200::DevPars().readSettingsFile(p, false, false); },
    [](const std::string &p) { V211::DevPars().readSettingsFile(p, false, false); },
    [](const std::string &p) { V220::DevPars().readSettingsFile(p, false, false); },
    [](const std::string &p) { V230::DevPars().readSettingsFile(p, false, false); },
    [](const std::string &p) {
        V240::DevPars("/nonexistent/prog", "fuzz.cfg", "").readSettingsFile(p, false, false);
    },
    [](const std::string &p) {
        V250::DevPars("/nonexistent/prog", "fuzz.cfg", "").readSettingsFile(p, false, false);
    },
    [](const std::string &p) { once<V200::Settings>(false).readSettingsFile(p); },
    [](const std::string &p) { once<V211::Settings>(false).readSettingsFile(p); },
    [](const std::string &p) { once<V220::Settings>(false).readSettingsFile(p); },
    [](const std::string &p) { once<V230::Settings>(false).readSettingsFile(p); },
    [](const std::string &p) { once<V240::Settings>(false).readSettingsFile(p); },
    [](const std::string &p) { once<V250::Settings>(false).readSettingsFile(p); },
};
constexpr unsigned kReaderCount = sizeof kReaders / sizeof kReaders[0];
// The current .cfg reader's row.
constexpr unsigned kCfgReader = 4;

[[noreturn]] void fail(const std::string &what) {
    zvfuzz::oracleFailed("settings_files: " + what);
}

// The section names of a file's text, as its lines start them.
std::vector<std::string> sectionNames(std::string_view text) {
    std::vector<std::string> names;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string line(text.substr(at, end - at));
        Cnfg::trim(line);
        const size_t close = line.find(']');
        if (line.size() > 2 && line[0] == '[' && close != std::string::npos && close > 1)
            names.push_back(line.substr(1, close - 1));
        at = end + 1;
    }
    return names;
}

void checkKeysByPosition(const std::string &path, std::string_view text) {
    int err = 0;
    Cnfg byPosition(path, &err);
    Cnfg byKey(path, &err);
    if (err != Cnfg::OK)
        return;
    for (const std::string &section : sectionNames(text)) {
        std::vector<std::pair<std::string, std::string>> params;
        for (int i = 0; i < 4096; ++i) {
            std::string key, value;
            if (byPosition.getParameterAt(key, value, section, i, true) != Cnfg::OK)
                break;
            params.emplace_back(key, value);
        }
        for (const auto &[key, value] : params) {
            size_t times = 0;
            for (const auto &other : params)
                times += other.first == key;
            std::string found;
            if (byKey.getParameter(key, found, section, true) != Cnfg::OK)
                fail("key '" + key + "' of section [" + section +
                     "], read by its position, is not found by its name");
            if (times == 1 && found != value)
                fail("key '" + key + "' of section [" + section + "] is '" + value +
                     "' by its position and '" + found + "' by its name");
        }
    }
}

// Whether the writer stores a function line as it is (else it writes the
// default entry in its place, and says so), by the line syntax: the name
// is a key, the text a value.
bool isStorable(const ZvFunc &func) {
    const std::string name = func.getName(), text = func.getFunc();
    if (name.empty() || name.front() == ' ' || name.front() == '[' ||
        name.find_first_of("=\t\r\n#") != std::string::npos)
        return false;
    return text.find_first_of("\r\n#") == std::string::npos &&
           (text.empty() || (text.front() != '=' && text.front() != '\t'));
}

void checkParameterSetRoundTrip(const std::string &path) {
    const std::string first = profileDir() + "/written_once.cfg";
    const std::string second = profileDir() + "/written_twice.cfg";
    DevPars read("/nonexistent/prog", "fuzz.cfg", "", 0);
    read.readSettingsFile(path, false, false);
    for (const ZvFunc &func : read.mFuncList)
        if (!isStorable(func))
            return;
    std::filesystem::remove(first);
    if (read.writeSettingsFileFirstTime(first) != 0)
        fail("a parameter set read from the input cannot be written");
    DevPars again("/nonexistent/prog", "fuzz.cfg", "", 0);
    if (again.readSettingsFile(first, false, false) != 0)
        fail("a parameter set as written does not read back cleanly");
    // The two values a set shares with its folder's common file are written
    // as "-" (read from that file, which is not there).
    again.mAs.mIsRightHandMode = read.mAs.mIsRightHandMode;
    again.mAs.mLanguage = read.mAs.mLanguage;
    const ZvDevPars &a = read, &b = again;
    const auto *x = reinterpret_cast<const unsigned char *>(&a);
    const auto *y = reinterpret_cast<const unsigned char *>(&b);
    for (size_t i = 0; i < sizeof(ZvDevPars); ++i)
        if (x[i] != y[i]) {
            std::filesystem::remove(second);
            again.writeSettingsFileFirstTime(second);
            fail("a parameter set written and read again differs at byte " + std::to_string(i) +
                 " (" + std::to_string(x[i]) + ", then " + std::to_string(y[i]) + "; " + first +
                 ", " + second + ")");
        }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    profileDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    zvfuzz::FuzzInput in(data, size);
    const unsigned reader = in.choose(kReaderCount);
    const std::string path = profileDir() + "/input.ini";
    const std::string_view bytes = in.rest();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    kReaders[reader](path);
    checkKeysByPosition(path, bytes);
    if (reader == kCfgReader)
        checkParameterSetRoundTrip(path);
    return 0;
}
