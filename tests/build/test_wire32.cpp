// The 32-bit build of the message model puts the same bytes on the wire as
// the 64-bit one: the 32-bit probe program's record sizes, offsets and
// message images against the same probe computed here, and against the
// hand-written images of tests/fixtures/messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "messages_support.h"
#include "scoped_env.h"
#include "thirty_two_bit.h"
#include "wire_probe.h"

namespace {

using ProbeMap = std::map<std::string, std::string>;

ProbeMap toMap(const ProbeLines &lines) {
    ProbeMap map;
    for (const auto &[key, value] : lines)
        EXPECT_TRUE(map.emplace(key, value).second) << "key twice: " << key;
    return map;
}

// The lines the 32-bit probe printed, run natively or emulated; *whyNot
// says why there are none.
ProbeMap run32BitProbe(std::string *whyNot) {
    const zvtest::RunResult run = zvtest::runAnyProgram(ZV_WIRE_PROBE32, {});
    if (run.exitCode != 0) {
        *whyNot = "the 32-bit probe failed (exit code " + std::to_string(run.exitCode) +
                  "): " + run.err;
        return {};
    }
    ProbeLines lines;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) {
        const auto tab = line.find('\t');
        lines.emplace_back(line.substr(0, tab),
                           tab == std::string::npos ? "" : line.substr(tab + 1));
    }
    return toMap(lines);
}

class Wire32Test : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Both sides print head time stamps as UTC.
        const zvtest::ScopedTimeZone utc("UTC");
        sHere = new ProbeMap(toMap(wireProbeLines()));
        sWhyNot = new std::string;
        sThere = new ProbeMap(ZV_HAVE_M32 ? run32BitProbe(sWhyNot) : ProbeMap());
    }
    static void TearDownTestSuite() {
        delete sHere;
        delete sThere;
        delete sWhyNot;
    }
    void SetUp() override {
        if (!ZV_HAVE_M32)
            GTEST_SKIP() << "no 32-bit toolchain in this build (g++-multilib, or a sanitizer "
                            "without a 32-bit runtime)";
        // A probe that cannot run is a broken check, not a missing one.
        if (!sWhyNot->empty())
            FAIL() << *sWhyNot;
    }

    static ProbeMap *sHere;
    static ProbeMap *sThere;
    static std::string *sWhyNot;
};

std::string *Wire32Test::sWhyNot = nullptr;
ProbeMap *Wire32Test::sHere = nullptr;
ProbeMap *Wire32Test::sThere = nullptr;

TEST_F(Wire32Test, TheProgramIsA32BitBuild) {
    // The comparisons mean something only if the probe really is 32-bit code.
    FILE *f = std::fopen(ZV_WIRE_PROBE32, "rb");
    ASSERT_NE(f, nullptr);
    unsigned char ident[5] = {};
    ASSERT_EQ(std::fread(ident, 1, 5, f), 5u);
    std::fclose(f);
    EXPECT_EQ(ident[4], 1) << "ELF class of the probe: 1 is 32-bit";
}

TEST_F(Wire32Test, RecordsHaveTheirSizesInBothBuilds) {
    const std::map<std::string, std::string> expected = {
        {"size ZvDevPars", "41620"}, {"size ZvDevInfo", "84"}, {"size ZvVersion", "272"},
        {"size ZvFgAppl", "64"},     {"size MsgHead", "28"},
    };
    for (const auto &[key, value] : expected) {
        SCOPED_TRACE(key);
        EXPECT_EQ(sHere->at(key), value);
        ASSERT_EQ(sThere->count(key), 1u);
        EXPECT_EQ(sThere->at(key), value);
    }
}

TEST_F(Wire32Test, EveryProbeLineIsTheSameInBothBuilds) {
    ASSERT_FALSE(sThere->empty());
    int classes = 0;
    for (const auto &[key, value] : *sHere) {
        SCOPED_TRACE(key);
        const auto it = sThere->find(key);
        ASSERT_NE(it, sThere->end()) << "missing in the 32-bit build";
        EXPECT_EQ(it->second, value);
        classes += key.rfind("image ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(sThere->size(), sHere->size());
    // Every class of the catalogue took part.
    EXPECT_EQ(classes, 191);
}

TEST_F(Wire32Test, GoldenImagesComeOutOfThe32BitBuild) {
    for (const char *name :
         {"get_sens", "dta_std_data", "dta_bs_dev_pars", "dta_dev_info", "set_state"}) {
        SCOPED_TRACE(name);
        std::string golden;
        for (char c : msgtest::hex(msgtest::readHexFixture(std::string(name) + ".hex")))
            if (c != ' ')
                golden += c;
        ASSERT_FALSE(golden.empty());
        const auto it = sThere->find(std::string("golden ") + name);
        ASSERT_NE(it, sThere->end());
        EXPECT_EQ(it->second, golden);
    }
}

TEST_F(Wire32Test, TheEmulatedWayPrintsWhatTheOtherWayPrints) {
    // ZV_FORCE_QEMU_I386 sends the probe through qemu-i386 on any machine.
    const zvtest::ScopedEnv forced("ZV_FORCE_QEMU_I386", "1");
    const zvtest::ScopedTimeZone utc("UTC");
    const zvtest::ThirtyTwoBitWay way = zvtest::thirtyTwoBitWay(ZV_WIRE_PROBE32);
    ASSERT_TRUE(way.mIsEmulated);
    ASSERT_TRUE(way.mIsPossible) << way.mReason;
    const zvtest::ProgramCommand command = zvtest::commandFor(ZV_WIRE_PROBE32, {"x"});
    EXPECT_EQ(command.mExe, way.mEmulator);
    EXPECT_EQ(command.mArgs, (std::vector<std::string>{ZV_WIRE_PROBE32, "x"}));

    std::string whyNot;
    const ProbeMap emulated = run32BitProbe(&whyNot);
    ASSERT_TRUE(whyNot.empty()) << whyNot;
    EXPECT_EQ(emulated, *sThere);
}

}  // namespace
