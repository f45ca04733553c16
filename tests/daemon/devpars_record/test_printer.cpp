// Text forms of the default record: line counts and exact lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "zv_dev_pars_printer.h"

namespace {

std::vector<std::string> linesOf(const std::string &text) {
    // Every line ends with "\n", the last included.
    EXPECT_FALSE(text.empty());
    // getline returns the same lines with or without a final newline, so the ending has to be
    // checked on the text itself.
    EXPECT_EQ(text.back(), '\n');
    std::vector<std::string> lines;
    std::istringstream is(text);
    for (std::string line; std::getline(is, line);)
        lines.push_back(line);
    return lines;
}

ZvDevPars allDefaultPars() {
    // The constructor only zero-fills the record; the values expected below come from
    // setAllDefaults().
    ZvDevPars pars;
    pars.setAllDefaults();
    return pars;
}

}  // namespace

// Names are right-aligned in 16 columns after the prefix, which puts every colon checked here in
// column 18: two for the prefix and 16 for the name.
TEST(Printer, BasicSettings) {
    const auto lines = linesOf(printBasicSettings(allDefaultPars().mBs, "  "));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "            mIsDom: 0");
    EXPECT_EQ(lines[1], "          mTraSens: 7");
    EXPECT_EQ(lines[3], "       mNullRadius: 3");
    EXPECT_EQ(lines[5], "   mBrightnessDspl: 13");
}

// Each line is just the prefix, the name and the value, without padding.
TEST(Printer, AdvSensHasNoAlignment) {
    const auto lines = linesOf(printAdvSens(allDefaultPars().mAs.mSens, "> "));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "> mXSens: 7");
    EXPECT_EQ(lines[5], "> mCSens: 7");
}

TEST(Printer, AdvancedSettingsHasNoAverageNum) {
    ZvDevPars pars = allDefaultPars();
    pars.mAs.mMouseDirB = -1;  // a direction text that named no value
    const auto lines = linesOf(printAdvancedSettings(pars.mAs, "##"));
    // Six sensitivity lines come first, then 49 lines for the other members.
    ASSERT_EQ(lines.size(), 55u);
    // The nested sensitivity block gets a fixed indent of 17 spaces in place of the caller's "##".
    EXPECT_EQ(lines[0], std::string(17, ' ') + "mXSens: 7");
    EXPECT_EQ(lines[6], "##             mIsX: 1");
    // The value is printed as a raw number, so -1 shows up as it is stored.
    EXPECT_EQ(lines[6 + 22], "##       mMouseDirB: -1");
    EXPECT_EQ(lines[6 + 27], "##       mSendDelay: 30");
    // mAverageNum sits between mSendDelay and mIsRemap in the record, so from here on a line
    // number is one lower than the member's position there.
    EXPECT_EQ(lines[6 + 28], "##         mIsRemap: 0");  // mAverageNum is skipped
    EXPECT_EQ(lines[6 + 29], "##    mTraLowMidBnd: 110");
    EXPECT_EQ(lines[54], "##         mPicture: 0");
    for (const std::string &l : lines)
        EXPECT_EQ(l.find("mAverageNum"), std::string::npos);
}

TEST(Printer, KeyAssignment) {
    ZvDevPars pars = allDefaultPars();
    // 140 is the number of list entries and so one past the last index, 139. It and -5 are printed
    // unchanged, without a lookup of a function name.
    pars.mKa.mWheelSlot[10] = 140;
    pars.mKa.mAnyStopped = -5;
    const auto lines = linesOf(printKeyAssignment(pars.mKa, "-"));
    ASSERT_EQ(lines.size(), 119u);
    EXPECT_EQ(lines[0], "-        m1 : 45");
    EXPECT_EQ(lines[1], "-        m1B: 0");
    EXPECT_EQ(lines[12], "-     mCtrl : 35");
    EXPECT_EQ(lines[13], "-     mCtrlB: 35");
    EXPECT_EQ(lines[20], "-    mFront : 39");
    EXPECT_EQ(lines[21], "-    mFrontB: 47");
    EXPECT_EQ(lines[33], "-    mMenueB: 0");
    EXPECT_EQ(lines[34], "- mWheelLeft: 32");
    EXPECT_EQ(lines[35], "-mWheelRight: 32");
    // Names are padded to 11 columns but never cut, so the 13 characters of mWheelSlot[0] push the
    // colon to the right.
    EXPECT_EQ(lines[44], "-mWheelSlot[0]: 44");
    EXPECT_EQ(lines[54], "-mWheelSlot[10]: 140");
    EXPECT_EQ(lines[71], "-mWheelSlot[27]: 0");
    EXPECT_EQ(lines[72], "-       mXll: 0");
    EXPECT_EQ(lines[118], "-mAnyStopped: -5");
}

TEST(Printer, DevParsOfTheDefaultRecord) {
    ZvDevPars pars = allDefaultPars();
    pars.setFileName("/home/u/Zelvapad/Devices/dev0/acad.cfg");
    pars.mFuncList[80].setFunc("{CTRL}c");
    const auto lines = linesOf(printDevPars(pars, "PP"));
    // Two name lines, the basic, advanced and key blocks, two counters and 140 functions. The
    // indexes below follow from this: advanced starts at 2 + 6 = 8, keys at 8 + 55 = 63, counters
    // at 63 + 119 = 182 and functions at 184.
    ASSERT_EQ(lines.size(), 2u + 6 + 55 + 119 + 2 + 140);
    EXPECT_EQ(lines[0], "PP               mName: ");
    EXPECT_EQ(lines[1], "PP           mFileName: /home/u/Zelvapad/Devices/dev0/acad.cfg");
    // The fixed indents put the values in the same column whatever the prefix.
    EXPECT_EQ(lines[2], "                      mIsDom: 0");
    EXPECT_EQ(lines[2].find(": ") + 2, 30u);
    EXPECT_EQ(lines[8], std::string(17, ' ') + "mXSens: 7");
    EXPECT_EQ(lines[14].find(": ") + 2, 25u);
    EXPECT_EQ(lines[14], "                   mIsX: 1");
    EXPECT_EQ(lines[63], "                         m1 : 45");
    EXPECT_EQ(lines[63].find(": ") + 2, 30u);
    EXPECT_EQ(lines[182], "PP         mSysFuncNum: 75");
    EXPECT_EQ(lines[183], "PP mApplExecLoadCfgNum: 6");
    // The closing "<" marks where the function text ends, so an empty text or trailing blanks can
    // be seen.
    EXPECT_EQ(lines[184], "PP   --Inactive--: <system function><");
    EXPECT_EQ(lines[184 + 69], "PP   ExecuteApplication_1: <");
    // Entry 80 is user function 80 - 75 = 5.
    EXPECT_EQ(lines[184 + 80], "PP   User_Function_05: {CTRL}c<");
    EXPECT_EQ(lines.back(), "PP   User_Function_64: <");
}

TEST(Printer, TextsStopAtTheirArrayEnd) {
    ZvDevPars pars;
    // With no zero in the array, the printer has to stop at the array size: 64 characters for the
    // record name and 32 for a function name. Otherwise it would read on into the next member.
    std::fill(std::begin(pars.mName), std::end(pars.mName), 'n');  // no terminator
    std::fill(std::begin(pars.mFuncList[0].mName), std::end(pars.mFuncList[0].mName), 'f');
    const auto lines = linesOf(printDevPars(pars, ""));
    EXPECT_EQ(lines[0], "               mName: " + std::string(64, 'n'));
    EXPECT_EQ(lines[184], "   " + std::string(32, 'f') + ": <");
}

TEST(Printer, StreamOperatorUsesEmptyPrefix) {
    const ZvDevPars pars = allDefaultPars();
    std::ostringstream os;
    os << pars;
    EXPECT_EQ(os.str(), printDevPars(pars, ""));
}
