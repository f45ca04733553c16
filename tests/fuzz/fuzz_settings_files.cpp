// The readers of the settings files, current and of the versions the
// upgrader converts: daemon.ini, the client libraries' own ini files (the
// same reader with their settings variant), a parameter-set .cfg, and the
// daemon.ini and .cfg readers of versions 2.0.0 to 2.5.x.
//
// Input: one byte choosing the reader, the rest the file's bytes.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    profileDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    zvfuzz::FuzzInput in(data, size);
    const unsigned reader = in.choose(kReaderCount);
    const std::string path = profileDir() + "/input.ini";
    {
        const std::string_view bytes = in.rest();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    kReaders[reader](path);
    return 0;
}
