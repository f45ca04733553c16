// Macro strings ("hexs"): flat lists of three-character tokens, and the token
// algebra behind keys and cap zones that press on activation and release on
// deactivation.
//
// A token's first character says what it does (key press '0'-'4', key release
// '5'-'9', application function 'A'-'J', system function 'K', device key
// 'L'/'l', mouse 'M'/'m', pause 'S', nothing 'Z'/'k'); the other two are a
// number. All classes are described once, in TOKEN_CLASSES of the source.
#pragma once

#include <string>

namespace MacroStrings {

constexpr int TOKEN_LEN = 3;
// The hold marker: a macro holding it is played as a press part and a
// release part.
inline constexpr const char *HOLD_MARKER = "Z01";
// A token removed inside removeOverriddenHexs; never leaves it.
inline constexpr const char *BLANK_TOKEN = "---";

// What a token makes the player do.
enum class PlayKind {
    Key,
    ApplFunc,
    SysFunc,
    DeviceKey,
    Mouse,
    Pause,
    Nothing,
    Unknown
};

PlayKind playKindOf(char first);

// The two number characters of a token at pos read as hex (stops at the first
// character that is no hex digit, as strtol does); 0 when there is none.
int tokenHexValue(const std::string &hexs, size_t pos = 0);
// The same in base 32 (digits 0-9 and a-v, either case).
int tokenBase32Value(const std::string &hexs, size_t pos = 0);

bool isPressedHex(const std::string &hex);
std::string getPressedOrReleased(const std::string &hex);
// presRel 0 keeps the press part, 1 the release part, anything else leaves
// hexs as it is.
void filterUserFuncHexString(std::string &hexs, int presRel);
std::string getPressOrReleaseHexs(const std::string &hexs, bool isPress);
bool isModifierOnlyMacro(const std::string &hexs);
bool containsHex(const std::string &hexs, const std::string &hex);
std::string removeHex(const std::string &hexs, const std::string &hex);
void blankOutHex(std::string &hexs, const std::string &hex, int count);
std::string removeOverriddenHexs(const std::string &hexs);
std::string removeStillUsedReleaseHexs(const std::string &hexs, const std::string &allHexs);
std::string removeAlreadyPressedHexs(const std::string &hexs, const std::string &pressedHexs);
// What a played cap-zone macro leaves held, given what was held before.
std::string updatedPressedHexs(const std::string &pressedHexs, const std::string &hexs);
// Bits 0, 1, 2: some direction of the mask in the low, mid, high band.
int getMoveBands(int mask);

}  // namespace MacroStrings
