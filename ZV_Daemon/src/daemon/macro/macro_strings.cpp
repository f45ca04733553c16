/*
 * Takes macro strings apart and rebuilds them without keeping any state. A macro is a row of
 * tokens of TOKEN_LEN characters; the first character picks a row of TOKEN_CLASSES through
 * classOf, and the rest is a number. The functions that walk a macro go in whole tokens and ignore
 * an incomplete one at the end. For cap zones the results feed each other: overridden tokens are
 * removed, then releases still in use, then presses already down, and updatedPressedHexs makes the
 * list of held keys for the next round.
 */
#include "macro_strings.h"

#include <array>

#include "logging.h"

namespace MacroStrings {
namespace {

// How a token's opposite (press <-> release) is made.
enum class Opposite {
    PlusFive,   // key press: first digit + 5
    MinusFive,  // key release: first digit - 5
    ToRelease,  // 'M' -> 'm'
    ToPress,    // 'm' -> 'M'
    Itself,
    ItselfUnknown  // itself, and the token has no opposite: logged
};

// How isModifierOnlyMacro treats a token.
enum class ModRule {
    Fails,     // never part of a modifier-only macro
    Passes,    // mouse buttons and wheel steps do not matter
    ByNumber,  // its number must be Shift, Ctrl, Alt or Escape
};

// Everything the functions need to know about a kind of token stands in its row, so a new kind
// needs a row here or it is treated as unknown. mFirst and mLast are both included in the range.
struct TokenClass {
    char mFirst;
    char mLast;
    PlayKind mPlay;
    bool mIsPress;
    bool mIsPressUnknown;  // isPressedHex logs the token as unknown
    Opposite mOpposite;
    // The two part flags are independent: a pause has both and so appears in either half of a
    // split macro, while application, system and device-key tokens have neither.
    bool mInPressPart;
    bool mInReleasePart;
    ModRule mModRule;
    bool mIsNeverHeld;  // updatePressedHexs passes over it
};

// clang-format off
constexpr std::array<TokenClass, 11> TOKEN_CLASSES = {{
    // first..last  play                 press  unknown opposite              press  release modifier           never held
    {'0', '4', PlayKind::Key,       true,  false, Opposite::PlusFive,      true,  false, ModRule::ByNumber, false},
    {'5', '9', PlayKind::Key,       false, false, Opposite::MinusFive,     false, true,  ModRule::ByNumber, false},
    {'A', 'J', PlayKind::ApplFunc,  true,  false, Opposite::Itself,        false, false, ModRule::Fails,    true},
    {'K', 'K', PlayKind::SysFunc,   true,  false, Opposite::Itself,        false, false, ModRule::ByNumber, true},
    {'L', 'L', PlayKind::DeviceKey, false, true,  Opposite::ItselfUnknown, false, false, ModRule::Fails,    false},
    {'l', 'l', PlayKind::DeviceKey, false, true,  Opposite::ItselfUnknown, false, false, ModRule::Fails,    false},
    {'M', 'M', PlayKind::Mouse,     true,  false, Opposite::ToRelease,     true,  false, ModRule::Passes,   false},
    {'m', 'm', PlayKind::Mouse,     false, false, Opposite::ToPress,       false, true,  ModRule::Passes,   false},
    {'S', 'S', PlayKind::Pause,     false, true,  Opposite::Itself,        true,  true,  ModRule::ByNumber, true},
    {'Z', 'Z', PlayKind::Nothing,   false, true,  Opposite::Itself,        false, false, ModRule::ByNumber, true},
    {'k', 'k', PlayKind::Nothing,   false, true,  Opposite::ItselfUnknown, false, false, ModRule::ByNumber, false},
}};
// clang-format on

// Every first character that no row names.
constexpr TokenClass UNKNOWN_CLASS = {
    '\0',  '\0',  PlayKind::Unknown, false, true, Opposite::ItselfUnknown,
    false, false, ModRule::ByNumber, false};

// The ranges do not overlap, so the order of the rows has no influence. The reference stays valid
// because it points to constants.
const TokenClass &classOf(char first) {
    for (const TokenClass &row : TOKEN_CLASSES)
        if (first >= row.mFirst && first <= row.mLast)
            return row;
    return UNKNOWN_CLASS;
}

// An empty token becomes '\0', which no row covers, so it ends up in UNKNOWN_CLASS.
char firstOf(const std::string &hex) {
    return hex.empty() ? '\0' : hex[0];
}

void logUnknownType(const char *function, char first) {
    ZV_LOG(ERR, "MacroHandler", function)
        << "Unknown macro type '" << std::string(1, first) << "' detected!" << LOG_END;
}

int digitValue(char c, int base) {
    // Starting at base makes any other character fail the final check. Case does not matter: 'g'
    // is 16, which is refused in base 16 but valid in base 32.
    int value = base;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'z')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z')
        value = c - 'A' + 10;
    return value < base ? value : -1;
}

int tokenValue(const std::string &hexs, size_t pos, int base) {
    int value = 0;
    // Starts behind the type character and stops at the first invalid digit or the end of the
    // string, so a short token yields the digits it has and none yields 0. "1B" is 1 * 16 + 11 =
    // 27 in base 16 and 1 * 32 + 11 = 43 in base 32.
    for (size_t i = pos + 1; i < pos + TOKEN_LEN && i < hexs.size(); ++i) {
        const int digit = digitValue(hexs[i], base);
        if (digit < 0)
            break;
        value = value * base + digit;
    }
    return value;
}

// The Java key codes of Shift, Ctrl, Alt and Escape.
bool isModifierCode(int code) {
    return code == 0x10 || code == 0x11 || code == 0x12 || code == 0x1B;
}

}  // namespace

PlayKind playKindOf(char first) {
    return classOf(first).mPlay;
}

int tokenHexValue(const std::string &hexs, size_t pos) {
    return tokenValue(hexs, pos, 16);
}

int tokenBase32Value(const std::string &hexs, size_t pos) {
    return tokenValue(hexs, pos, 32);
}

bool isPressedHex(const std::string &hex) {
    // False does not prove a release: pauses, device keys and unknown tokens return it too, after
    // being logged. Application and system tokens count as presses.
    const TokenClass &tc = classOf(firstOf(hex));
    if (tc.mIsPressUnknown)
        logUnknownType("isPressedHex", firstOf(hex));
    return tc.mIsPress;
}

std::string getPressedOrReleased(const std::string &hex) {
    std::string result = hex;
    if (result.empty())
        return result;
    // For keys and mouse tokens a second call restores the original. Adding or subtracting 5 keeps
    // the key's location: '3' becomes '8', and '8' becomes '3'.
    switch (classOf(result[0]).mOpposite) {
        case Opposite::PlusFive: result[0] = static_cast<char>(result[0] + 5); break;
        case Opposite::MinusFive: result[0] = static_cast<char>(result[0] - 5); break;
        case Opposite::ToRelease: result[0] = 'm'; break;
        case Opposite::ToPress: result[0] = 'M'; break;
        case Opposite::Itself: break;
        case Opposite::ItselfUnknown: logUnknownType("getPressedOrReleased", result[0]); break;
    }
    return result;
}

std::string getPressOrReleaseHexs(const std::string &hexs, bool isPress) {
    std::string result;
    for (size_t pos = 0; pos + TOKEN_LEN <= hexs.size(); pos += TOKEN_LEN) {
        const TokenClass &tc = classOf(hexs[pos]);
        if (isPress ? tc.mInPressPart : tc.mInReleasePart)
            result += hexs.substr(pos, TOKEN_LEN);
    }
    return result;
}

void filterUserFuncHexString(std::string &hexs, int presRel) {
    ZV_LOG(DBG, "MacroHandler", "filterUserFuncHexString")
        << "UserFunc unfiltered: hexs: " << hexs << LOG_END;
    // Any other presRel, such as 2 for the whole macro, leaves the string as it is.
    if (presRel == 0 || presRel == 1)
        hexs = getPressOrReleaseHexs(hexs, presRel == 0);
    ZV_LOG(DBG, "MacroHandler", "filterUserFuncHexString")
        << "UserFunc   filtered: hexs: " << hexs << LOG_END;
}

bool isModifierOnlyMacro(const std::string &hexs) {
    // The loop would never run for an empty string and the result would be true.
    if (hexs.empty())
        return false;
    for (size_t pos = 0; pos + TOKEN_LEN <= hexs.size(); pos += TOKEN_LEN) {
        switch (classOf(hexs[pos]).mModRule) {
            case ModRule::Fails: return false;
            case ModRule::Passes: break;
            case ModRule::ByNumber:
                // Only the number is compared, so press and release, left and right all count
                // alike. Mouse tokens never reach this check, which means that a macro made of
                // them alone also returns true.
                if (!isModifierCode(tokenHexValue(hexs, pos)))
                    return false;
                break;
        }
    }
    return true;
}

bool containsHex(const std::string &hexs, const std::string &hex) {
    // Compares at token boundaries only; a plain find could match the end of one token together
    // with the start of the next.
    for (size_t pos = 0; pos + TOKEN_LEN <= hexs.size(); pos += TOKEN_LEN)
        if (hexs.compare(pos, TOKEN_LEN, hex) == 0)
            return true;
    return false;
}

std::string removeHex(const std::string &hexs, const std::string &hex) {
    std::string result;
    for (size_t pos = 0; pos + TOKEN_LEN <= hexs.size(); pos += TOKEN_LEN)
        if (hexs.compare(pos, TOKEN_LEN, hex) != 0)
            result += hexs.substr(pos, TOKEN_LEN);
    return result;
}

void blankOutHex(std::string &hexs, const std::string &hex, int count) {
    // count is in characters, not tokens: only tokens that start before it are blanked.
    // Overwriting in place keeps the length, so the positions that removeOverriddenHexs is walking
    // through stay valid.
    for (size_t pos = 0; pos + TOKEN_LEN <= hexs.size() && static_cast<int>(pos) < count;
         pos += TOKEN_LEN)
        if (hexs.compare(pos, TOKEN_LEN, hex) == 0)
            hexs.replace(pos, TOKEN_LEN, BLANK_TOKEN);
}

std::string removeOverriddenHexs(const std::string &hexs) {
    std::string work = hexs;
    const int tokens = static_cast<int>(hexs.size()) / TOKEN_LEN;
    // Runs from the back so that the last edge of a key wins: press A, press B, release A becomes
    // press B, release A. The first token has nothing in front of it and is not visited. The
    // position is signed because it starts below zero for an empty string.
    for (int pos = (tokens - 1) * TOKEN_LEN; pos >= TOKEN_LEN; pos -= TOKEN_LEN) {
        const std::string tok = work.substr(static_cast<size_t>(pos), TOKEN_LEN);
        if (tok == BLANK_TOKEN)
            continue;
        // Earlier copies go as well as earlier opposites. A token that is its own opposite, such
        // as a pause, therefore survives once, at its last place.
        blankOutHex(work, tok, pos);
        blankOutHex(work, getPressedOrReleased(tok), pos);
    }
    return removeHex(work, BLANK_TOKEN);
}

std::string removeStillUsedReleaseHexs(const std::string &hexs, const std::string &allHexs) {
    std::string result;
    for (size_t pos = 0; pos + TOKEN_LEN <= hexs.size(); pos += TOKEN_LEN) {
        const std::string tok = hexs.substr(pos, TOKEN_LEN);
        // Pauses and 'Z' tokens are dropped from the result altogether, and before isPressedHex,
        // which would log them as unknown.
        if (tok[0] == 'S' || tok[0] == 'Z')
            continue;
        // Presses stay in any case. A release that also stands in allHexs is left out, so a Shift
        // key shared by two macros is not let go too early.
        if (isPressedHex(tok) || !containsHex(allHexs, tok))
            result += tok;
    }
    return result;
}

std::string removeAlreadyPressedHexs(const std::string &hexs, const std::string &pressedHexs) {
    std::string result;
    for (size_t pos = 0; pos + TOKEN_LEN <= hexs.size(); pos += TOKEN_LEN) {
        const std::string tok = hexs.substr(pos, TOKEN_LEN);
        // Releases pass even when their key is not in the list. Application and system tokens pass
        // each time too, because updatedPressedHexs never records them.
        if (!isPressedHex(tok) || !containsHex(pressedHexs, tok))
            result += tok;
    }
    return result;
}

std::string updatedPressedHexs(const std::string &pressedHexs, const std::string &hexs) {
    std::string pressed = pressedHexs;
    for (size_t pos = 0; pos + TOKEN_LEN <= hexs.size(); pos += TOKEN_LEN) {
        const std::string tok = hexs.substr(pos, TOKEN_LEN);
        // Application and system tokens count as presses but have no release. Once recorded they
        // would stay in the list, and removeAlreadyPressedHexs would suppress them from then on.
        if (classOf(tok[0]).mIsNeverHeld)
            continue;
        if (isPressedHex(tok)) {
            // Keeps each press in the list once, however often it is played.
            if (!containsHex(pressed, tok))
                pressed += tok;
            continue;
        }
        // A release is looked up by its press token: with Shift held, playing release Shift, press
        // A leaves only press A in the list.
        const std::string opposite = getPressedOrReleased(tok);
        if (containsHex(pressed, opposite))
            pressed = removeHex(pressed, opposite);
    }
    return pressed;
}

// The mask has three band bits for each of six directions, and the result tells which bands occur
// in any direction. For 0x210, bit 4 is direction 1, band 1 and bit 9 is direction 3, band 0, so
// the result is 2 | 1 = 3.
int getMoveBands(int mask) {
    int bands = 0;
    for (int direction = 0; direction < 6; ++direction)
        for (int band = 0; band < 3; ++band)
            if ((mask & (1 << (3 * direction + band))) != 0)
                bands |= 1 << band;
    return bands;
}

}  // namespace MacroStrings
