/*
 * Checks MapVirtualKeyA in both directions against expected values for a US keyboard. One table
 * drives the three mappings that start from a virtual key, a second the two that start from a scan
 * code. A final sweep over key numbers 1 to 255 feeds the result of one direction into the other,
 * which also reaches keys that no table lists. The tests share no changing state, so their order
 * does not matter.
 */
#include <gtest/gtest.h>

#include "zvplat/win_input.h"

namespace {

// Scan codes of set 1 on a US keyboard; 0xE0 prefixes the extended keys.
struct KeyCase {
    UINT vk;
    UINT scan;    // MAPVK_VK_TO_VSC
    // Keeps the 0xE0 prefix that the plain mapping drops: VK_RCONTROL is 0x1D in scan, the same as
    // VK_LCONTROL, and 0xE01D here.
    UINT scanEx;  // MAPVK_VK_TO_VSC_EX
    // 0 for a key without a character; a letter gives its capital, an OEM key its unshifted
    // character.
    UINT ch;      // MAPVK_VK_TO_CHAR
};

const KeyCase kKeyCases[] = {
    {'A', 0x1E, 0x1E, 'A'},
    {'Q', 0x10, 0x10, 'Q'},
    {'Z', 0x2C, 0x2C, 'Z'},
    {'0', 0x0B, 0x0B, '0'},
    {'1', 0x02, 0x02, '1'},
    {VK_ESCAPE, 0x01, 0x01, 0x1B},
    {VK_RETURN, 0x1C, 0x1C, '\r'},
    {VK_TAB, 0x0F, 0x0F, '\t'},
    {VK_BACK, 0x0E, 0x0E, '\b'},
    {VK_SPACE, 0x39, 0x39, ' '},
    {VK_SHIFT, 0x2A, 0x2A, 0},
    {VK_LSHIFT, 0x2A, 0x2A, 0},
    {VK_RSHIFT, 0x36, 0x36, 0},
    {VK_CONTROL, 0x1D, 0x1D, 0},
    {VK_LCONTROL, 0x1D, 0x1D, 0},
    {VK_RCONTROL, 0x1D, 0xE01D, 0},
    {VK_MENU, 0x38, 0x38, 0},
    {VK_RMENU, 0x38, 0xE038, 0},
    {VK_LWIN, 0x5B, 0xE05B, 0},
    {VK_F1, 0x3B, 0x3B, 0},
    {VK_F10, 0x44, 0x44, 0},
    {VK_F11, 0x57, 0x57, 0},
    {VK_F12, 0x58, 0x58, 0},
    {VK_HOME, 0x47, 0xE047, 0},
    {VK_LEFT, 0x4B, 0xE04B, 0},
    {VK_DELETE, 0x53, 0xE053, 0},
    {VK_NUMPAD7, 0x47, 0x47, '7'},
    {VK_NUMPAD0, 0x52, 0x52, '0'},
    {VK_DECIMAL, 0x53, 0x53, '.'},
    {VK_MULTIPLY, 0x37, 0x37, '*'},
    {VK_DIVIDE, 0x35, 0xE035, '/'},
    {VK_OEM_1, 0x27, 0x27, ';'},
    {VK_OEM_PLUS, 0x0D, 0x0D, '='},
    {VK_OEM_2, 0x35, 0x35, '/'},
    {VK_OEM_3, 0x29, 0x29, '`'},
    {VK_OEM_5, 0x2B, 0x2B, '\\'},
    {VK_OEM_7, 0x28, 0x28, '\''},
    {VK_CAPITAL, 0x3A, 0x3A, 0},
    // No key of the keyboard: nothing.
    {0, 0, 0, 0},
    {VK_LBUTTON, 0, 0, 0},
    {0xFF, 0, 0, 0},
};

TEST(KeyTable, VirtualKeysToScanCodesAndCharacters) {
    for (const KeyCase &c : kKeyCases) {
        SCOPED_TRACE(testing::Message() << "vk 0x" << std::hex << c.vk);
        EXPECT_EQ(MapVirtualKeyA(c.vk, MAPVK_VK_TO_VSC), c.scan);
        EXPECT_EQ(MapVirtualKeyA(c.vk, MAPVK_VK_TO_VSC_EX), c.scanEx);
        EXPECT_EQ(MapVirtualKeyA(c.vk, MAPVK_VK_TO_CHAR), c.ch);
    }
}

TEST(KeyTable, ScanCodesToVirtualKeys) {
    struct {
        UINT scan;
        UINT vk;    // MAPVK_VSC_TO_VK: no left or right
        UINT vkEx;  // MAPVK_VSC_TO_VK_EX
    } cases[] = {
        {0x1E, 'A', 'A'},
        {0x2A, VK_SHIFT, VK_LSHIFT},
        {0x36, VK_SHIFT, VK_RSHIFT},
        {0x1D, VK_CONTROL, VK_LCONTROL},
        {0xE01D, VK_CONTROL, VK_RCONTROL},
        {0x38, VK_MENU, VK_LMENU},
        {0xE038, VK_MENU, VK_RMENU},
        {0x35, VK_OEM_2, VK_OEM_2},
        {0xE035, VK_OEM_2, VK_DIVIDE},
        // The number pad's codes name the navigation keys, as without NumLock.
        {0x47, VK_HOME, VK_HOME},
        {0xE047, VK_HOME, VK_HOME},
        {0x4C, VK_CLEAR, VK_CLEAR},
        {0x37, VK_MULTIPLY, VK_MULTIPLY},
        {0x00, 0, 0},
        {0x7F, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "scan 0x" << std::hex << c.scan);
        EXPECT_EQ(MapVirtualKeyA(c.scan, MAPVK_VSC_TO_VK), c.vk);
        EXPECT_EQ(MapVirtualKeyA(c.scan, MAPVK_VSC_TO_VK_EX), c.vkEx);
    }
    // 99 is no map type, so even a valid key has to give 0.
    EXPECT_EQ(MapVirtualKeyA('A', 99), 0u);
}

// Scan codes are compared, not keys, because several keys may share a code: VK_SHIFT gives 0x2A,
// which leads back to VK_LSHIFT, which gives 0x2A again.
TEST(KeyTable, EveryScanCodeLeadsBackToItsKey) {
    for (UINT vk = 1; vk < 256; ++vk) {
        const UINT scanEx = MapVirtualKeyA(vk, MAPVK_VK_TO_VSC_EX);
        // The number pad's digits lend their codes to the navigation keys.
        const bool isPadDigit = (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) || vk == VK_DECIMAL;
        // A pad digit would fail the round trip: VK_NUMPAD7 gives 0x47, that leads to VK_HOME, and
        // VK_HOME gives 0xE047.
        if (scanEx == 0 || isPadDigit)
            continue;
        const UINT back = MapVirtualKeyA(scanEx, MAPVK_VSC_TO_VK_EX);
        SCOPED_TRACE(testing::Message() << std::hex << "vk 0x" << vk << " scan 0x" << scanEx);
        // The generic modifiers share the left key's code.
        EXPECT_EQ(MapVirtualKeyA(back, MAPVK_VK_TO_VSC_EX), scanEx);
    }
}

}  // namespace
