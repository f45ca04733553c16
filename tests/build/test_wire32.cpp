// The 32-bit build of the message model puts the same bytes on the wire as
// the 64-bit one: the 32-bit probe program's record sizes, offsets and
// message images against the same probe computed here, and against the
// hand-written images of tests/fixtures/messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "messages_support.h"
#include "wire_probe.h"

namespace {

using ProbeMap = std::map<std::string, std::string>;

ProbeMap toMap(const ProbeLines &lines) {
    ProbeMap map;
    for (const auto &[key, value] : lines)
        EXPECT_TRUE(map.emplace(key, value).second) << "key twice: " << key;
    return map;
}

// The lines the 32-bit probe printed; empty when it could not be run.
ProbeMap run32BitProbe() {
    ProbeLines lines;
    FILE *pipe = popen(ZV_WIRE_PROBE32, "r");
    if (pipe == nullptr)
        return {};
    std::string line;
    for (int c = std::fgetc(pipe); c != EOF; c = std::fgetc(pipe)) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        const auto tab = line.find('\t');
        lines.emplace_back(line.substr(0, tab),
                           tab == std::string::npos ? "" : line.substr(tab + 1));
        line.clear();
    }
    EXPECT_EQ(pclose(pipe), 0) << "the 32-bit probe failed";
    return toMap(lines);
}

class Wire32Test : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Both sides print head time stamps as UTC.
        const zvtest::ScopedTimeZone utc("UTC");
        sHere = new ProbeMap(toMap(wireProbeLines()));
        sThere = new ProbeMap(ZV_HAVE_M32 ? run32BitProbe() : ProbeMap());
    }
    static void TearDownTestSuite() {
        delete sHere;
        delete sThere;
    }
    void SetUp() override {
        if (!ZV_HAVE_M32)
            GTEST_SKIP() << "no 32-bit toolchain in this build (g++-multilib, or a sanitizer "
                            "without a 32-bit runtime)";
    }

    static ProbeMap *sHere;
    static ProbeMap *sThere;
};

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

}  // namespace
