// The libraries that hosts load and unload, loaded and unloaded by this
// program 300 times, each alone and two interleaved (the one loaded first
// unloaded first): every load succeeds, every unload takes the library (and
// what it brought with it) out of the process, and the C library's static
// TLS reserve is after the cycles what it was after the first. The reserve
// is measured with probe libraries that take blocks of it of known sizes.
//
// The program exports the window system that the SiApp library and the
// plug-in's host layer take from their host, and does not link the host
// layer itself: the plug-in brings it in and must take it away again.
#include <dlfcn.h>

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"

namespace {

constexpr int CYCLES = 300;
// The probes' blocks, largest first (see staticTlsLeft).
const size_t PROBE_SIZES[] = {2048, 1024, 512, 256, 128, 64, 32, 16};

std::string probePath(size_t size) {
    return std::string(ZV_TLS_PROBE_DIR) + "/zv_tls_probe_" + std::to_string(size) + ".so";
}

// What is left of the static TLS reserve, to 16 bytes: the largest sum of
// probe blocks that still load, each probe tried once, largest first. The
// probes are unloaded the last first, so that each block is the last one
// taken when it goes back: the measure leaves the reserve as it found it.
size_t staticTlsLeft() {
    std::vector<void *> loaded;
    size_t left = 0;
    for (size_t size : PROBE_SIZES) {
        void *handle = dlopen(probePath(size).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char *why = dlerror();
            EXPECT_NE(std::string(why != nullptr ? why : "").find("static TLS"), std::string::npos)
                << "the probe failed for another reason: " << (why != nullptr ? why : "?");
            continue;
        }
        loaded.push_back(handle);
        left += size;
    }
    for (auto it = loaded.rbegin(); it != loaded.rend(); ++it)
        dlclose(*it);
    return left;
}

// Whether the library of this file is in the process.
bool isLoaded(const std::string &path) {
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    dlclose(handle);
    return true;
}

struct Library {
    const char *name;
    const char *path;
    // The libraries it brings in that the program has not (the plug-in's:
    // the client library and the host layer).
    std::vector<std::string> brought;
};

void PrintTo(const Library &lib, std::ostream *os) {
    *os << lib.name;
}

const Library CLIENT{"ClientLibrary", ZV_API_LIB, {}};
const Library SIAPP{"SiAppLibrary", ZV_SIAPP_LIB, {}};
const Library PLUGIN{"PlugIn", ZV_ACAD_PLUGIN, {ZV_API_LIB, ZV_ACAD_HOST_LIB}};
const Library TEST_PLUGIN{"PlugInTestBuild", ZV_ACAD_TEST_PLUGIN, {ZV_API_LIB, ZV_ACAD_HOST_LIB}};

// What the cycles came to.
struct Cycles {
    int loads = 0;           // loads that succeeded
    int unloads = 0;         // unloads after which nothing of it stayed
    std::string firstError;  // the first load's or unload's failure
};

void note(Cycles &cycles, const std::string &error) {
    if (cycles.firstError.empty())
        cycles.firstError = error;
}

void *load(const Library &lib, Cycles &cycles, int cycle) {
    void *handle = dlopen(lib.path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *why = dlerror();
        note(cycles, "cycle " + std::to_string(cycle) + ": loading " + lib.name +
                         " failed: " + (why != nullptr ? why : "?"));
        return nullptr;
    }
    ++cycles.loads;
    // The look that judges the unloads sees it.
    EXPECT_TRUE(isLoaded(lib.path));
    return handle;
}

// Unloads the library and counts the unload when neither it nor what it
// brought stays, but for what heldP's library, still loaded, holds.
void unload(const Library &lib, void *handle, Cycles &cycles, int cycle,
            const Library *heldP = nullptr) {
    if (handle == nullptr)
        return;
    dlclose(handle);
    std::vector<std::string> gone{lib.path};
    gone.insert(gone.end(), lib.brought.begin(), lib.brought.end());
    if (heldP != nullptr) {
        std::erase(gone, std::string(heldP->path));
        for (const std::string &path : heldP->brought)
            std::erase(gone, path);
    }
    for (const std::string &path : gone) {
        if (isLoaded(path)) {
            note(cycles, "cycle " + std::to_string(cycle) + ": " + path + " stayed loaded after " +
                             lib.name + " was unloaded");
            return;
        }
    }
    ++cycles.unloads;
}

class LoadCycleTest : public ::testing::TestWithParam<Library> {};

TEST_P(LoadCycleTest, EveryLoadSucceedsAndTheReserveStaysAsAfterTheFirst) {
    const Library &lib = GetParam();
    ASSERT_FALSE(isLoaded(lib.path));
    Cycles cycles;
    size_t afterFirst = 0;
    for (int cycle = 1; cycle <= CYCLES; ++cycle) {
        unload(lib, load(lib, cycles, cycle), cycles, cycle);
        if (cycle == 1)
            afterFirst = staticTlsLeft();
    }
    EXPECT_EQ(cycles.loads, CYCLES) << cycles.firstError;
    EXPECT_EQ(cycles.unloads, CYCLES) << cycles.firstError;
    EXPECT_GT(afterFirst, 0u) << "no static TLS reserve measured";
    EXPECT_EQ(staticTlsLeft(), afterFirst);
}

INSTANTIATE_TEST_SUITE_P(Libraries, LoadCycleTest,
                         ::testing::Values(CLIENT, SIAPP, PLUGIN, TEST_PLUGIN),
                         [](const ::testing::TestParamInfo<Library> &info) {
                             return std::string(info.param.name);
                         });

struct Pair {
    Library first;
    Library second;
};

void PrintTo(const Pair &pair, std::ostream *os) {
    *os << pair.first.name << " then " << pair.second.name;
}

class InterleavedLoadTest : public ::testing::TestWithParam<Pair> {};

// first loaded, second loaded, first unloaded, second unloaded: the first's
// block (if it had one) is then never the last one taken when it goes back.
TEST_P(InterleavedLoadTest, EveryLoadSucceedsAndTheReserveStaysAsAfterTheFirst) {
    const Pair &pair = GetParam();
    Cycles first;
    Cycles second;
    size_t afterFirst = 0;
    for (int cycle = 1; cycle <= CYCLES; ++cycle) {
        void *firstP = load(pair.first, first, cycle);
        void *secondP = load(pair.second, second, cycle);
        unload(pair.first, firstP, first, cycle, secondP != nullptr ? &pair.second : nullptr);
        unload(pair.second, secondP, second, cycle);
        if (cycle == 1)
            afterFirst = staticTlsLeft();
    }
    EXPECT_EQ(first.loads, CYCLES) << first.firstError;
    EXPECT_EQ(second.loads, CYCLES) << second.firstError;
    EXPECT_EQ(first.unloads, CYCLES) << first.firstError;
    EXPECT_EQ(second.unloads, CYCLES) << second.firstError;
    EXPECT_GT(afterFirst, 0u) << "no static TLS reserve measured";
    EXPECT_EQ(staticTlsLeft(), afterFirst);
}

INSTANTIATE_TEST_SUITE_P(Libraries, InterleavedLoadTest,
                         ::testing::Values(Pair{CLIENT, SIAPP}, Pair{SIAPP, PLUGIN},
                                           Pair{PLUGIN, CLIENT}, Pair{CLIENT, TEST_PLUGIN}),
                         [](const ::testing::TestParamInfo<Pair> &info) {
                             return std::string(info.param.first.name) + "Then" +
                                    info.param.second.name;
                         });

// A host written in C: the C++ runtime is not the program's but comes into
// the process with the shipped plug-in, and stays after it. A runtime that
// bound its own calls to standard-library copies that the plug-in or its
// host layer exported would make the loader keep them, and the client
// library with them, until the process ends. After each of 300 unloads
// nothing of the plug-in, its host layer or the client library is mapped.
TEST(CHostLoadTest, NothingOfThePlugInStaysMappedAfterEachUnload) {
    const zvtest::RunResult r = zvtest::runProgram(
        ZV_ACAD_C_HOST, {std::to_string(CYCLES), ZV_ACAD_PLUGIN, ZV_ACAD_HOST_LIB, ZV_API_LIB});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "loads " + std::to_string(CYCLES) + " unloads " + std::to_string(CYCLES) + "\n")
        << r.err;
}

}  // namespace
