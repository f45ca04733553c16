// The printers of 2.0.0 to 2.4.x against goldens written from the printers'
// rules, and one text for the same bytes in every namespace of the shared
// layout.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>

#include "dev_pars_2x.h"
#include "file_util.h"
#include "printers_2x.h"
#include "text_forms.h"

namespace {

namespace fs = std::filesystem;

// Compares the text of the set printers with stored goldens, and checks details a golden would not
// explain. Records of the versions that share a layout are filled with the same bytes and have to
// print alike. The block printers are then called one by one to pin their indents, prefixes and
// line counts.
std::string printGolden(const std::string &name) {
    return zvtest::golden("cfg_upgrader/v2x/" + name);
}

// Counts line ends, so a last line without one would not be included.
size_t lineCount(const std::string &text) {
    size_t count = 0;
    for (char c : text)
        count += c == '\n';
    return count;
}

TEST(LegacyPrintersTest, DefaultSetOf230MatchesTheGolden) {
    V230::DevPars set;
    const std::string text = V230::printParameterSet(set, "");
    EXPECT_EQ(text, printGolden("print_default_230.txt"));
    EXPECT_EQ(lineCount(text), 236u);
    // The stream operator is reached through the record type and has to match the printer called
    // with an empty prefix.
    std::ostringstream os;
    os << static_cast<const V230::ZvDevPars &>(set);
    EXPECT_EQ(os.str(), text);
}

TEST(LegacyPrintersTest, DefaultSetOf200WithAPrefixMatchesTheGolden) {
    V200::DevPars set;
    EXPECT_EQ(V200::printParameterSet(set, "##"), printGolden("print_default_200.txt"));
}

TEST(LegacyPrintersTest, SameBytesGiveOneTextInEveryNamespaceOfTheSharedLayout) {
    V240::DevPars source("", "", "");
    std::strcpy(source.mName, "set");
    source.mKa.mWheelSlot[9] = -1;
    source.mKa.mAnyH = 17;
    source.mAs.mIsWsFuncToSend = true;
    // Set to a distinct value so that its absence from the text, checked below, means the printer
    // leaves the member out.
    source.mAs.mAverageNum = 9;
    // Entry 79 is printed last, which lets the final check look at just the end of the text.
    source.mFuncList[79].mName[0] = '\0';
    source.mFuncList[79].mFunc[0] = '\0';
    const std::string text = V240::printParameterSet(source, "> ");

    V211::DevPars v211;
    V220::DevPars v220;
    V230::DevPars v230;
    // The casts limit the copy to the record part, so the other members of each set are not
    // overwritten.
    copyLegacyRecordBytes(static_cast<V211::ZvDevPars &>(v211), source);
    copyLegacyRecordBytes(static_cast<V220::ZvDevPars &>(v220), source);
    copyLegacyRecordBytes(static_cast<V230::ZvDevPars &>(v230), source);
    EXPECT_EQ(V211::printParameterSet(v211, "> "), text);
    EXPECT_EQ(V220::printParameterSet(v220, "> "), text);
    EXPECT_EQ(V230::printParameterSet(v230, "> "), text);

    EXPECT_NE(text.find("> " + std::string(15, ' ') + "mName: set\n"), std::string::npos);
    // The spaces follow the line break directly: this line carries no "> ", unlike the mName line.
    EXPECT_NE(text.find("\n" + std::string(17, ' ') + "mWheelSlot[9]: -1\n"), std::string::npos);
    EXPECT_NE(text.find("\n" + std::string(6, ' ') + "  mIsWsFuncToSend: 1\n"), std::string::npos);
    EXPECT_NE(text.find("\n" + std::string(17, ' ') + "      mAnyH: 17\n"), std::string::npos);
    EXPECT_EQ(text.find("mAverageNum"), std::string::npos);
    // An entry with an empty name and text still has its line.
    EXPECT_EQ(text.substr(text.size() - 10), "\n>    : <\n");
}

TEST(LegacyPrintersTest, BlockPrintersKeepTheirFixedIndentsAndPrefixes) {
    V220::DevPars set;
    const std::string advanced = V220::printAdvancedSettings(set.mAs, "##");
    // The first line has a fixed indent of 17 spaces and no prefix: 17 plus the 9 characters of
    // "mXSens: 7" make 26.
    EXPECT_EQ(advanced.substr(0, 26), std::string(17, ' ') + "mXSens: 7");
    // Names are right-aligned to 17 characters after the prefix. mIsX has 4 and gets 13 spaces,
    // while mIsMouseToRestore has 17 and gets none.
    EXPECT_NE(advanced.find("\n##             mIsX: 1\n"), std::string::npos);
    EXPECT_NE(advanced.find("\n##mIsMouseToRestore: 0\n"), std::string::npos);
    EXPECT_EQ(lineCount(advanced), 54u);
    const std::string keys = V220::printKeyAssignment(set.mKa, "#");
    // The width here is 11, that of mWheelRight, so m1 gets 9 spaces. A longer name such as
    // mWheelSlot[27] simply runs past it.
    EXPECT_EQ(keys.substr(0, 16), "#         m1: 0\n");
    EXPECT_NE(keys.find("\n#mWheelRight: 14\n"), std::string::npos);
    EXPECT_NE(keys.find("\n#mWheelSlot[27]: 0\n"), std::string::npos);
    EXPECT_EQ(lineCount(keys), 92u);
    EXPECT_EQ(V220::printBasicSettings(set.mBs, "").substr(0, 19), "          mIsDom: 0");
    // The 2.0.0 key block has 28 lines fewer than the 92 above, so its count is pinned separately.
    EXPECT_EQ(lineCount(V200::printKeyAssignment(V200::DevPars().mKa, "")), 64u);
    EXPECT_EQ(lineCount(V200::printAdvancedSettings(V200::DevPars().mAs, "")), 51u);
}

}  // namespace
