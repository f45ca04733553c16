// Cost of upgrading a whole settings folder of version 2.0.0 to the current
// version: a generated folder with daemon.ini, one application file and 100
// device folders, each with its common.cfg and an application file holding
// "-" values (201 parameter sets, all of them converted by the seven steps).
//   CopyFolder:    the baseline, a plain recursive copy of the same folder.
//   UpgradeFolder: the real cfg_upgrader run over a fresh copy (the copy
//                  itself is not timed); its own backup copy is part of it.
// Both are wall-clock times: the upgrade runs in a child process.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

const int DEVICE_NUM = 100;
const std::string FOLDER_200 =
    std::string(ZV_FIXTURES_DIR) + "/cfg_upgrader/upgrader/steps/from_200";

// A scratch folder of its own under the system's temporary folder, removed
// at the end.
class Scratch {
public:
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "zv_bench_upgrader.XXXXXX").string();
        char *made = mkdtemp(pattern.data());
        mPath = made != nullptr ? made : "";
        if (!mPath.empty())
            makeSource(mPath + "/source");
    }
    ~Scratch() {
        std::error_code ec;
        if (!mPath.empty())
            fs::remove_all(mPath, ec);
    }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;

    bool isReady() const { return !mPath.empty(); }
    std::string source() const { return mPath + "/source"; }
    std::string path() const { return mPath; }

private:
    static void makeSource(const std::string &dir) {
        fs::create_directories(dir + "/Devices");
        fs::create_directories(dir + "/Applications");
        fs::copy_file(FOLDER_200 + "/daemon.ini", dir + "/daemon.ini");
        fs::copy_file(FOLDER_200 + "/Applications/x.cfg", dir + "/Applications/x.cfg");
        for (int i = 0; i < DEVICE_NUM; ++i) {
            char serial[16];
            std::snprintf(serial, sizeof(serial), "T%07d", i);
            const std::string device = dir + "/Devices/" + serial;
            fs::create_directories(device);
            fs::copy_file(FOLDER_200 + "/Devices/C3/common.cfg", device + "/common.cfg");
            fs::copy_file(FOLDER_200 + "/Devices/C3/app.cfg", device + "/app.cfg");
        }
    }

    std::string mPath;
};

Scratch &scratch() {
    static Scratch s;
    return s;
}

void BM_CopyFolder(benchmark::State &state) {
    Scratch &s = scratch();
    if (!s.isReady()) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const std::string target = s.path() + "/copy";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(target);
        state.ResumeTiming();
        fs::copy(s.source(), target, fs::copy_options::recursive);
    }
    fs::remove_all(target);
}

void BM_UpgradeFolder(benchmark::State &state) {
    Scratch &s = scratch();
    if (!s.isReady()) {
        state.SkipWithError("no scratch folder");
        return;
    }
    // A private profile: the settings folder, its backup, the registry and
    // the desktop all below the scratch folder.
    const std::string profile = s.path() + "/profile";
    const std::string folder = profile + "/Zelvapad";
    fs::create_directories(profile + "/registry");
    fs::create_directories(profile + "/desktop");
    setenv("USERPROFILE", profile.c_str(), 1);
    setenv("ZV_REGISTRY_DIR", (profile + "/registry").c_str(), 1);
    setenv("ZV_DESKTOP_DIR", (profile + "/desktop").c_str(), 1);
    setenv("ZV_MSGBOX_ANSWERS", "IDOK", 1);
    const std::string command = std::string("'") + ZV_CFG_UPGRADER + "' >/dev/null 2>&1";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(folder);
        fs::remove_all(folder + "_2.0.0");
        fs::copy(s.source(), folder, fs::copy_options::recursive);
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("cfg_upgrader did not end with 0");
            break;
        }
    }
    fs::remove_all(profile);
}

BENCHMARK(BM_CopyFolder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UpgradeFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
