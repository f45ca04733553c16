// The settings printers of 2.0.0 to 2.4.x against goldens written from the
// printers' rules, the list-entry line of each version, and no log entry of
// their own (they run inside the constructor's entry).
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "legacy_ini_support.h"
#include "log_capture.h"
#include "temp_profile.h"

using namespace legacy_ini_test;

namespace {

// The temporary profile is a member, so it exists before a test body builds its settings object,
// whose constructor reads or writes daemon.ini there.
template <class S> class IniPrintersTest : public ::testing::Test {
protected:
    IniPrintersTest() : mProfile("zv_v2x_ini_print") {}
    zvtest::TempProfile mProfile;
};

TYPED_TEST_SUITE(IniPrintersTest, AllVersions, VersionNames);

TYPED_TEST(IniPrintersTest, DefaultsPrintAsTheGoldenAndLogNothing) {
    TypeParam s(false);
    // Started after the object is built, so the constructor's own entries stay out of the capture.
    // The text at this point is the reference for the comparison after the three prints.
    zvtest::LogCapture log("zv_v2x_ini_log", "log.txt", {WRN, CRT, TRC, DCM, ICM, INF, DBG, TMP});
    const std::string before = log.text();
    const std::string text = printSettings(s);
    std::ostringstream os;
    os << s;
    std::ostringstream logPars;
    logPars << s.mLogPars;
    EXPECT_EQ(log.text(), before);
    // The capture does see the entries of the settings code itself.
    s.writeSettingsFile(this->mProfile.dir() + "/x.ini");
    EXPECT_NE(log.stop().find("Default settings file written."), std::string::npos);
    EXPECT_EQ(text, golden("print_" + std::string(Version<TypeParam>::TAG) + ".txt"));
    EXPECT_EQ(os.str(), text);
    EXPECT_EQ(logPars.str(), printLogPars(s.mLogPars, ""));
}

TYPED_TEST(IniPrintersTest, EmptyListsLeaveTheMemberLinesAndTheLoggingParameters) {
    TypeParam s(false);
    s.mSuppApplsList.clear();
    s.mThinnerPlateSerNos.clear();
    s.mRadioModuleSerNos.clear();
    s.mQ40ModuleSerNos.clear();
    // if constexpr drops this branch for the other versions' types, so these two members are
    // looked up in the 2.4.x settings only.
    if constexpr (std::is_same_v<TypeParam, V240::Settings>) {
        s.mLegacyCom2ApplsList.clear();
        s.mLegacyCom2ErrApplsList.clear();
    }
    const std::string text = printSettings(s);
    const std::string full = golden("print_" + std::string(Version<TypeParam>::TAG) + ".txt");
    // The expected text is the golden without its list part: everything before the first list
    // entry, then everything from mLogPars on. Entry lines start with mIdx in some goldens and
    // with mSuppAppl in others. The + 1 keeps the line break that ends the last member line.
    const size_t members = full.find("\nmIdx: ") != std::string::npos ? full.find("\nmIdx: ")
                                                                      : full.find("\nmSuppAppl");
    EXPECT_EQ(text, full.substr(0, members + 1) + full.substr(full.find("mLogPars:\n")));
}

TEST(IniSuppApplLineTest, EachVersionsWidthsAreMinimums) {
    const SuppAppl wide(123, "xtopCreo1234", "Teamcenter Vis.", "p.dll");
    EXPECT_EQ(V230::printSuppAppl(wide),
              "mIdx: 123, mId: xtopCreo1234, mName: Teamcenter Vis., mPluginName: " +
                  std::string(20, ' ') + "p.dll, mState: unknown");
    EXPECT_EQ(V240::printSuppAppl(wide),
              "mIdx: 123, mId: xtopCreo1234, mName: " + std::string(10, ' ') +
                  "Teamcenter Vis., mPluginName: " + std::string(20, ' ') +
                  "p.dll, mState: unknown");
    const SuppAppl narrow(1, "acad", "AutoCAD", "a.arx");
    const std::string bare =
        "mIdx: 1, mId: acad, mName: AutoCAD, mPluginName: a.arx, mState: unknown";
    EXPECT_EQ(V220::printSuppAppl(narrow), bare);
    EXPECT_EQ(V211::printSuppAppl(narrow), bare);
    // The 22 characters end at the first letter of "acad": the index is padded to 2 characters and
    // the id to 10, which puts six blanks before "acad".
    EXPECT_EQ(V230::printSuppAppl(narrow).substr(0, 22), "mIdx:  1, mId:       a");
}

}  // namespace
