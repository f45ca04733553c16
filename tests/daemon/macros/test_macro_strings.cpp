// The token algebra of macro strings: press and release parts, opposites,
// modifier-only macros, cancelled and held tokens of cap zones, and the band
// summary of the zone masks.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "macro_handler.h"
#include "macro_strings.h"

namespace {

using namespace MacroStrings;

// One token and what isPressedHex() makes of it.
struct PressCase {
    const char *mHex;
    bool mIsPress;
    bool mIsLogged;  // the unknown-type error
};

// Digits 0 to 4 and the types A, J, K and M count as presses. Digits 5 to 9 and 'm' are releases
// and stay silent, while the remaining types here also give false but log an error.
TEST(MacroStrings, PressTokensByFirstCharacter) {
    const PressCase cases[] = {
        {"011", true, false},  {"411", true, false}, {"511", false, false}, {"911", false, false},
        {"A00", true, false},  {"J3v", true, false}, {"K01", true, false},  {"M38", true, false},
        {"m38", false, false}, {"S10", false, true}, {"Z01", false, true},  {"L01", false, true},
        {"l01", false, true},  {"k2d", false, true}, {"X00", false, true},
    };
    for (const PressCase &c : cases) {
        SCOPED_TRACE(c.mHex);
        // A fresh capture for each case, so that an error logged by one token is not credited to
        // the next.
        zvtest::LogCapture log("zv_macro_press", "log.txt");
        EXPECT_EQ(isPressedHex(c.mHex), c.mIsPress);
        const std::string expected =
            std::string("Unknown macro type '") + c.mHex[0] + "' detected!";
        EXPECT_EQ(log.stop().find(expected) != std::string::npos, c.mIsLogged);
    }
}

// A key token changes sides by moving its digit by 5: 311 becomes 811 and 911 becomes 411. Mouse
// tokens switch between 'M' and 'm' and keep the case of their hex digits. Other types come back
// unchanged, with an error only for L, l and k.
TEST(MacroStrings, OppositeTokens) {
    const struct {
        const char *mHex;
        const char *mOpposite;
        bool mIsLogged;
    } cases[] = {
        {"311", "811", false}, {"911", "411", false}, {"011", "511", false}, {"M3B", "m3B", false},
        {"m3c", "M3c", false}, {"K2d", "K2d", false}, {"A0v", "A0v", false}, {"S10", "S10", false},
        {"Z01", "Z01", false}, {"L01", "L01", true},  {"l01", "l01", true},  {"k2d", "k2d", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mHex);
        zvtest::LogCapture log("zv_macro_opposite", "log.txt");
        EXPECT_EQ(getPressedOrReleased(c.mHex), c.mOpposite);
        EXPECT_EQ(log.stop().find("Unknown macro type") != std::string::npos, c.mIsLogged);
    }
}

// Selector 0 keeps the press part and 1 the release part, with pauses in both. Both 2 and -1 leave
// the macro whole.
TEST(MacroStrings, UserFunctionPartsBySelector) {
    const std::string macro = "011S32M38511m38Z01A00";
    const struct {
        int mPresRel;
        const char *mResult;
    } cases[] = {
        {0, "011S32M38"},
        {1, "S32511m38"},
        {2, "011S32M38511m38Z01A00"},
        {-1, "011S32M38511m38Z01A00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mPresRel);
        // The filter works in place, so each case needs its own copy.
        std::string hexs = macro;
        filterUserFuncHexString(hexs, c.mPresRel);
        EXPECT_EQ(hexs, c.mResult);
    }
    // Device keys, system functions and the 'k' form belong to neither part,
    // and a part of a part is itself.
    EXPECT_EQ(getPressOrReleaseHexs("L01K01k01l01011", true), "011");
    EXPECT_EQ(getPressOrReleaseHexs("L01K01k01l01511", false), "511");
    // The incomplete token at the end is dropped.
    EXPECT_EQ(getPressOrReleaseHexs("011S3", true), "011");
}

// One token that does not qualify makes the whole macro fail, and an empty macro fails too. Mouse
// tokens and Esc (1b, in either case) qualify like Shift, Ctrl and Alt. K11 passes where K01 does
// not, so there the two digits decide and not the type letter.
TEST(MacroStrings, ModifierOnlyMacros) {
    const struct {
        const char *mHexs;
        bool mIsModOnly;
    } cases[] = {
        {"011511", true},  {"210710", true}, {"M38m38", true}, {"01b51B", true},  {"312812", true},
        {"011041", false}, {"", false},      {"L01", false},   {"011A00", false}, {"011l01", false},
        {"M3Bm3B", true},  {"K11", true},    {"K01", false},   {"S10Z01", false}, {"S10Z11", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mHexs);
        EXPECT_EQ(isModifierOnlyMacro(c.mHexs), c.mIsModOnly);
    }
}

TEST(MacroStrings, TokensAreFoundAndRemovedOnlyAtTokenPositions) {
    EXPECT_TRUE(containsHex("011511", "511"));
    EXPECT_FALSE(containsHex("011511", "115"));  // straddles two tokens
    EXPECT_FALSE(containsHex("", "011"));
    EXPECT_EQ(removeHex("011511011", "011"), "511");
    // Removal copies whole tokens only, so the odd 5 at the end is lost as well.
    EXPECT_EQ(removeHex("0115", "011"), "");

    std::string hexs = "011511011";
    // Blanking overwrites a token with dashes instead of cutting it out, which leaves the
    // positions of the later tokens valid.
    blankOutHex(hexs, "011", 6);  // the last token starts at 6: kept
    EXPECT_EQ(hexs, "---511011");
}

// Press and release of one key count as the same key, and the last token wins at its own place: in
// 011021511 the 511 removes the 011 and leaves 021511. Repeated function tokens shrink to one in
// the same way.
TEST(MacroStrings, OnlyTheLatestStateOfEachKeyIsKept) {
    const struct {
        const char *mHexs;
        const char *mResult;
    } cases[] = {
        {"011", "011"},    {"011021511", "021511"}, {"011011", "011"}, {"011511011", "011"},
        {"M38m38", "m38"}, {"511011", "011"},       {"", ""},          {"A00A00K01", "A00K01"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mHexs);
        EXPECT_EQ(removeOverriddenHexs(c.mHexs), c.mResult);
    }
}

TEST(MacroStrings, ReleasesStillNeededAndPressesAlreadyHeldAreDropped) {
    // A release that another active zone's macro still holds is dropped;
    // pauses and markers go; presses stay.
    EXPECT_EQ(removeStillUsedReleaseHexs("511S10Z01021m38", "011511"), "021m38");
    // The other macro has only the press here. A release is dropped when that same release token
    // occurs there.
    EXPECT_EQ(removeStillUsedReleaseHexs("511", "011"), "511");
    EXPECT_EQ(removeAlreadyPressedHexs("011021511", "011"), "021511");
    EXPECT_EQ(removeAlreadyPressedHexs("M38", ""), "M38");
}

TEST(MacroStrings, HeldTokensFollowThePlayedZoneMacros) {
    // Tracking held tokens uses neither of the two constructor arguments, so null will do.
    MacroHandler handler(nullptr, nullptr);
    const struct {
        const char *mPlayed;
        const char *mHeld;
    } steps[] = {
        {"011M38", "011M38"}, {"511", "M38"},          {"m38", ""},          {"011", "011"},
        {"011", "011"},       {"A00K01S10Z01", "011"}, {"L01l01k01", "011"}, {"021511", "021"},
    };
    // The steps build on each other and cannot be reordered. The last one starts with 011 held,
    // adds 021 and lets 511 take 011 away. Function, pause and device-key tokens are never held.
    for (const auto &s : steps) {
        SCOPED_TRACE(s.mPlayed);
        handler.updatePressedHexs(s.mPlayed);
        EXPECT_EQ(handler.mPressedHexs, s.mHeld);
    }
}

TEST(MacroStrings, ChangedZoneMacrosAreFilteredAgainstTheHeldKeys) {
    MacroHandler handler(nullptr, nullptr);
    handler.mPressedHexs = "011";
    // 011 is held already, 511 is still needed by another zone, 021 is new.
    EXPECT_EQ(handler.filterHexs("011S10511021", "011511"), "021");
    handler.mPressedHexs = "";
    // Nothing is held, yet 011 goes, because the later 511 of the same key overrides it.
    EXPECT_EQ(handler.filterHexs("011511", ""), "511");
}

// Bit b, for b from 0 to 17, sets band bit b % 3: bits 3 and 11 give 1 and 4, together 5. Bits 18
// to 20 add nothing.
TEST(MacroStrings, MoveBandsSummariseTheDirectionalBits) {
    const struct {
        int mMask;
        int mBands;
    } cases[] = {
        {0, 0},         {1 << 0, 1},  {1 << 15, 1}, {1 << 1, 2},
        {1 << 16, 2},   {1 << 2, 4},  {1 << 17, 4}, {(1 << 3) | (1 << 11), 5},
        {0x7 << 18, 0}, {0x3FFFF, 7}, {1 << 9, 1},  {1 << 13, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mMask);
        EXPECT_EQ(getMoveBands(c.mMask), c.mBands);
    }
}

}  // namespace
