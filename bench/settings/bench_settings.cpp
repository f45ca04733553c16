// Cost of reading one full parameter-set file (about 29 KB: [BASIC],
// [ADVANCED], [KEYS] and the 140 lines of [FUNCTIONS]) from the device
// fixtures, in CR LF and in LF:
//   ReadBytes:      the baseline, the file's bytes read into memory.
//   CnfgLookUps:    the INI reader opens the file and looks up every key of
//                   [BASIC], [ADVANCED] and [KEYS] by name and every
//                   [FUNCTIONS] line by position, as the parameter-set reader
//                   does.
//   DevParsRead:    the parameter-set reader itself (the file and its folder's
//                   common.cfg, "-" values resolved there).
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cnfg.h"
#include "dev_pars.h"

namespace {

const char *const kLineEnds[] = {"crlf", "lf"};

std::string deviceDir(const benchmark::State &state) {
    return std::string(ZV_FIXTURES_DIR) + "/devpars/devices/" + kLineEnds[state.range(0)];
}

std::string applFile(const benchmark::State &state) {
    return deviceDir(state) + "/acad.cfg";
}

// The keys of the named sections, in file order: what the reader asks for.
std::vector<std::pair<std::string, std::string>> sectionKeys(const std::string &path) {
    std::vector<std::pair<std::string, std::string>> keys;
    Cnfg cnfg(path, nullptr);
    for (const char *section : {"BASIC", "ADVANCED", "KEYS"}) {
        if (cnfg.findSection(section) != Cnfg::OK)
            continue;
        std::string key, value;
        while (cnfg.readNextParameter(key, value, true) == Cnfg::OK)
            keys.emplace_back(section, key);
    }
    return keys;
}

void setLabel(benchmark::State &state) {
    state.SetLabel(kLineEnds[state.range(0)]);
}

void BM_ReadBytes(benchmark::State &state) {
    const std::string path = applFile(state);
    size_t bytes = 0;
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        std::string text = out.str();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    setLabel(state);
}

void BM_CnfgLookUps(benchmark::State &state) {
    const std::string path = applFile(state);
    const auto keys = sectionKeys(path);
    if (keys.size() < 100) {
        state.SkipWithError("the fixture holds fewer keys than a full file");
        return;
    }
    for (auto _ : state) {
        Cnfg cnfg(path, nullptr);
        std::string value;
        int codes = 0;
        for (const auto &k : keys)
            codes += cnfg.getParameter(k.second, value, k.first, true);
        for (int i = 0; i < 140; ++i) {
            std::string name;
            codes += cnfg.getParameterAt(name, value, "FUNCTIONS", i, true);
        }
        if (codes != 0)
            state.SkipWithError("a look-up failed");
        benchmark::DoNotOptimize(value.data());
    }
    state.counters["lookUps"] = static_cast<double>(keys.size() + 140);
    setLabel(state);
}

void BM_DevParsRead(benchmark::State &state) {
    DevPars set("", "", "", -1);
    set.mSettingsDirPath = deviceDir(state);
    const std::string path = applFile(state);
    for (auto _ : state) {
        if (set.readSettingsFile(path, false, true) != 0) {
            state.SkipWithError("the fixture did not read without errors");
            break;
        }
    }
    setLabel(state);
}

}  // namespace

BENCHMARK(BM_ReadBytes)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CnfgLookUps)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DevParsRead)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
