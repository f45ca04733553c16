// The key table vks.ini: fixed-column records read from the working folder
// into the table that every handler's key tokens go through.
//
// The table is one for the whole process and keeps what earlier readings put
// in, so every test here uses table keys of its own.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop_fixture.h"
#include "file_util.h"
#include "log_capture.h"
#include "macro_handler.h"
#include "temp_dir.h"
#include "zvplat/input_control.h"

namespace {

class VksIniTest : public zvtest::DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        std::filesystem::current_path(mDir.path());
        zvplat::clearInjectedInputs();
    }
    void TearDown() override {
        std::filesystem::current_path(mSavedCwd);
        DesktopTest::TearDown();
    }

    void writeVks(const std::string &text) { zvtest::writeFile(mDir / "vks.ini", text); }

    // The virtual-key codes that playing hexs injected.
    static std::vector<int> injectedVks(const std::string &hexs) {
        zvplat::clearInjectedInputs();
        MacroHandler handler(nullptr, nullptr);
        for (size_t pos = 0; pos + 3 <= hexs.size(); pos += 3)
            handler.generateKeyStroke(hexs.substr(pos, 3));
        std::vector<int> vks;
        for (const INPUT &input : zvplat::injectedInputs())
            vks.push_back(input.ki.wVk);
        return vks;
    }

    std::filesystem::path mSavedCwd = std::filesystem::current_path();
    zvtest::TempDir mDir{"zv_vks"};
};

TEST_F(VksIniTest, RecordsMapTableKeysToWindowsCodes) {
    writeVks("# comment lines are skipped\n"
             "VK_SELF    = |0x0061|SELF         |      |\n"
             "VK_OTHER   = |0x0062|OTHER        |0x00B2|\n"
             "VK_OTHER2  = |0x0062|OTHER        |0x00C2|\n"
             "VK_NOPFX   =\t:  63  :NO PREFIX    :  D3  :\n"
             "VK_SHORT   = |0x0064|SHORT\n"
             "VK_CUT     = |0x0065|CUT          |0x7\n"
             "VK_NONE    = |0x0066|NONE         |\n"
             "\n"
             "VK_AFTER   = |0x0067|AFTER        |0x00A7|\n");
    zvtest::LogCapture log("zv_vks_log", "log.txt", {WRN});

    MacroHandler::readVkMapping();

    const struct {
        int mKey;
        int mVk;
    } cases[] = {
        {0x61, 0x61},  // blank columns 22 to 27: the key itself
        {0x62, 0xC2},  // the later line replaces the earlier one
        {0x63, 0xD3},  // blanks before the digits, no 0x prefix
        {0x64, 0},     // shorter than 22 characters: skipped
        {0x65, 0x7},   // ends before column 28: what is there
        {0x66, 0},     // nothing there at all
        {0x67, 0},     // after the empty line that ends the table
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mKey);
        EXPECT_EQ(MacroHandler::mappedVk(c.mKey), c.mVk);
    }
    EXPECT_EQ(MacroHandler::vkMapping()->count(0x64), 0u);
    EXPECT_EQ(MacroHandler::vkMapping()->count(0x67), 0u);
    const std::string text = log.stop();
    EXPECT_NE(text.find("VK_SHORT"), std::string::npos) << text;
    EXPECT_EQ(text.find("VK_CUT"), std::string::npos) << text;
    EXPECT_EQ(injectedVks("061562062"), (std::vector<int>{0x61, 0xC2, 0xC2}));
}

TEST_F(VksIniTest, ALaterReadingKeepsWhatTheFileNoLongerLists) {
    writeVks("VK_A = |0x0071|A            |0x0081|\n"
             "VK_B = |0x0072|B            |0x0082|\n");
    MacroHandler::readVkMapping();
    writeVks("VK_B = |0x0072|B            |0x0092|\n");
    MacroHandler::readVkMapping();

    EXPECT_EQ(MacroHandler::mappedVk(0x71), 0x81);
    EXPECT_EQ(MacroHandler::mappedVk(0x72), 0x92);
}

TEST_F(VksIniTest, AMissingFileIsLoggedAndUnlistedKeysInjectCodeZero) {
    zvtest::LogCapture log("zv_vks_missing", "log.txt");

    const std::vector<int> vks = injectedVks("0EE5EE");

    EXPECT_EQ(vks, (std::vector<int>{0, 0}));
    const std::string text = log.stop();
    EXPECT_NE(text.find("Error reading 'vks.ini'! err = 1"), std::string::npos) << text;
}

TEST_F(VksIniTest, RightHandModifiersUseTheirOwnTableKeys) {
    writeVks("VK_SHIFT   = |0x0010|SHIFT        |0x00A0|\n"
             "VK_RSHIFT  = |0x0801|RIGHT_SHIFT  |0x00A1|\n"
             "VK_ALT     = |0x0012|ALT          |0x00A4|\n"
             "VK_RALT    = |0x0803|RIGHT_ALT    |0x00A5|\n");
    MacroHandler::readVkMapping();

    // Location 3 (first digit 3 or 8) makes Shift, Ctrl and Alt right-hand
    // keys; every other location, and every other key, keeps its code.
    EXPECT_EQ(injectedVks("010110210310410810312812"),
              (std::vector<int>{0xA0, 0xA0, 0xA0, 0xA1, 0xA0, 0xA1, 0xA5, 0xA5}));
}

}  // namespace
