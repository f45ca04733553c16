/*
 * Translates between virtual keys, scan codes and characters by linear search in one constant
 * table. mapKey() picks the direction from mapType: rowOfVk() finds the row for a key, rowOfScan()
 * the row for a scan code, and the answer is read from the row found. The table lists modifiers by
 * side only, so generic ones are turned into the left key before a search and sided ones can be
 * folded back afterwards. Nothing here changes at run time, so calls need no lock or order.
 */
#include "key_table.h"

namespace zvplat {

namespace {

// One row per virtual key, while a scan code may stand in several rows: 0x1D is the left control
// key, and with isExtended the right one. A new row must keep each vk unique, since rowOfVk()
// stops at the first match.
struct KeyRow {
    BYTE vk;
    BYTE scan;
    bool isExtended;    // sent with the 0xE0 prefix
    // Letters are stored in upper case, which equals their virtual key code.
    char ch;            // what the key types without a modifier, 0 none
    bool isScanTarget;  // a scan code maps back to this key
};

constexpr bool kBack = true;    // the scan code maps back to this row's key
constexpr bool kAlias = false;  // another key owns the scan code (the number pad)

// Rows earlier in the table win when a scan code maps back to a key.
constexpr KeyRow kKeys[] = {
    {VK_ESCAPE, 0x01, false, 0x1B, kBack},
    {'1', 0x02, false, '1', kBack},
    {'2', 0x03, false, '2', kBack},
    {'3', 0x04, false, '3', kBack},
    {'4', 0x05, false, '4', kBack},
    {'5', 0x06, false, '5', kBack},
    {'6', 0x07, false, '6', kBack},
    {'7', 0x08, false, '7', kBack},
    {'8', 0x09, false, '8', kBack},
    {'9', 0x0A, false, '9', kBack},
    {'0', 0x0B, false, '0', kBack},
    {VK_OEM_MINUS, 0x0C, false, '-', kBack},
    {VK_OEM_PLUS, 0x0D, false, '=', kBack},
    {VK_BACK, 0x0E, false, '\b', kBack},
    {VK_TAB, 0x0F, false, '\t', kBack},
    {'Q', 0x10, false, 'Q', kBack},
    {'W', 0x11, false, 'W', kBack},
    {'E', 0x12, false, 'E', kBack},
    {'R', 0x13, false, 'R', kBack},
    {'T', 0x14, false, 'T', kBack},
    {'Y', 0x15, false, 'Y', kBack},
    {'U', 0x16, false, 'U', kBack},
    {'I', 0x17, false, 'I', kBack},
    {'O', 0x18, false, 'O', kBack},
    {'P', 0x19, false, 'P', kBack},
    {VK_OEM_4, 0x1A, false, '[', kBack},
    {VK_OEM_6, 0x1B, false, ']', kBack},
    {VK_RETURN, 0x1C, false, '\r', kBack},
    {VK_LCONTROL, 0x1D, false, 0, kBack},
    {'A', 0x1E, false, 'A', kBack},
    {'S', 0x1F, false, 'S', kBack},
    {'D', 0x20, false, 'D', kBack},
    {'F', 0x21, false, 'F', kBack},
    {'G', 0x22, false, 'G', kBack},
    {'H', 0x23, false, 'H', kBack},
    {'J', 0x24, false, 'J', kBack},
    {'K', 0x25, false, 'K', kBack},
    {'L', 0x26, false, 'L', kBack},
    {VK_OEM_1, 0x27, false, ';', kBack},
    {VK_OEM_7, 0x28, false, '\'', kBack},
    {VK_OEM_3, 0x29, false, '`', kBack},
    {VK_LSHIFT, 0x2A, false, 0, kBack},
    {VK_OEM_5, 0x2B, false, '\\', kBack},
    {'Z', 0x2C, false, 'Z', kBack},
    {'X', 0x2D, false, 'X', kBack},
    {'C', 0x2E, false, 'C', kBack},
    {'V', 0x2F, false, 'V', kBack},
    {'B', 0x30, false, 'B', kBack},
    {'N', 0x31, false, 'N', kBack},
    {'M', 0x32, false, 'M', kBack},
    {VK_OEM_COMMA, 0x33, false, ',', kBack},
    {VK_OEM_PERIOD, 0x34, false, '.', kBack},
    {VK_OEM_2, 0x35, false, '/', kBack},
    {VK_RSHIFT, 0x36, false, 0, kBack},
    {VK_MULTIPLY, 0x37, false, '*', kBack},
    {VK_LMENU, 0x38, false, 0, kBack},
    {VK_SPACE, 0x39, false, ' ', kBack},
    {VK_CAPITAL, 0x3A, false, 0, kBack},
    {VK_F1, 0x3B, false, 0, kBack},
    {VK_F2, 0x3C, false, 0, kBack},
    {VK_F3, 0x3D, false, 0, kBack},
    {VK_F4, 0x3E, false, 0, kBack},
    {VK_F5, 0x3F, false, 0, kBack},
    {VK_F6, 0x40, false, 0, kBack},
    {VK_F7, 0x41, false, 0, kBack},
    {VK_F8, 0x42, false, 0, kBack},
    {VK_F9, 0x43, false, 0, kBack},
    {VK_F10, 0x44, false, 0, kBack},
    {VK_NUMLOCK, 0x45, false, 0, kBack},
    {VK_SCROLL, 0x46, false, 0, kBack},
    // The navigation keys share their scan codes with the number pad; the
    // extended prefix tells them apart, and without NumLock the pad's scan
    // codes name the navigation keys.
    {VK_HOME, 0x47, true, 0, kBack},
    {VK_UP, 0x48, true, 0, kBack},
    {VK_PRIOR, 0x49, true, 0, kBack},
    {VK_SUBTRACT, 0x4A, false, '-', kBack},
    {VK_LEFT, 0x4B, true, 0, kBack},
    {VK_CLEAR, 0x4C, false, 0, kBack},
    {VK_RIGHT, 0x4D, true, 0, kBack},
    {VK_ADD, 0x4E, false, '+', kBack},
    {VK_END, 0x4F, true, 0, kBack},
    {VK_DOWN, 0x50, true, 0, kBack},
    {VK_NEXT, 0x51, true, 0, kBack},
    {VK_INSERT, 0x52, true, 0, kBack},
    {VK_DELETE, 0x53, true, 0, kBack},
    {VK_OEM_102, 0x56, false, '\\', kBack},
    {VK_F11, 0x57, false, 0, kBack},
    {VK_F12, 0x58, false, 0, kBack},
    {VK_RCONTROL, 0x1D, true, 0, kBack},
    {VK_DIVIDE, 0x35, true, '/', kBack},
    {VK_RMENU, 0x38, true, 0, kBack},
    {VK_LWIN, 0x5B, true, 0, kBack},
    {VK_RWIN, 0x5C, true, 0, kBack},
    {VK_APPS, 0x5D, true, 0, kBack},
    {VK_NUMPAD7, 0x47, false, '7', kAlias},
    {VK_NUMPAD8, 0x48, false, '8', kAlias},
    {VK_NUMPAD9, 0x49, false, '9', kAlias},
    {VK_NUMPAD4, 0x4B, false, '4', kAlias},
    {VK_NUMPAD5, 0x4C, false, '5', kAlias},
    {VK_NUMPAD6, 0x4D, false, '6', kAlias},
    {VK_NUMPAD1, 0x4F, false, '1', kAlias},
    {VK_NUMPAD2, 0x50, false, '2', kAlias},
    {VK_NUMPAD3, 0x51, false, '3', kAlias},
    {VK_NUMPAD0, 0x52, false, '0', kAlias},
    {VK_DECIMAL, 0x53, false, '.', kAlias},
};

// The generic modifier keys stand for their left-hand key.
UINT leftHandOf(UINT vk) {
    // Without this step VK_SHIFT, VK_CONTROL and VK_MENU would find no row, as the table has only
    // their sided keys.
    switch (vk) {
        case VK_SHIFT: return VK_LSHIFT;
        case VK_CONTROL: return VK_LCONTROL;
        case VK_MENU: return VK_LMENU;
        default: return vk;
    }
}

UINT genericOf(UINT vk) {
    // The reverse of leftHandOf() for the left keys, but the right ones fold too, so the side is
    // lost.
    switch (vk) {
        case VK_LSHIFT:
        case VK_RSHIFT: return VK_SHIFT;
        case VK_LCONTROL:
        case VK_RCONTROL: return VK_CONTROL;
        case VK_LMENU:
        case VK_RMENU: return VK_MENU;
        default: return vk;
    }
}

const KeyRow *rowOfVk(UINT vk) {
    vk = leftHandOf(vk);
    for (const KeyRow &row : kKeys) {
        // Code 0 and codes above 0xFF match no row and end in nullptr.
        if (row.vk == vk)
            return &row;
    }
    return nullptr;
}

// The key of a scan code (0xE0 in the high byte for the extended prefix).
// Without an exact match the prefix is not looked at.
const KeyRow *rowOfScan(UINT code) {
    const UINT scan = code & 0xFF;
    // Only a high byte of 0xE0 counts as the prefix; with any other one, such as 0xE1, the code is
    // searched as a plain scan code.
    const bool isExtended = (code & 0xFF00) == 0xE000;
    for (const KeyRow &row : kKeys) {
        // Alias rows are skipped, or plain 0x47 would match VK_NUMPAD7 exactly and never reach
        // VK_HOME.
        if (row.isScanTarget && row.scan == scan && row.isExtended == isExtended)
            return &row;
    }
    // This pass must follow a complete exact pass: merged into one loop, 0xE035 would stop at
    // VK_OEM_2 before reaching VK_DIVIDE. It serves codes whose prefix has no row of its own:
    // plain 0x48 gives VK_UP, and 0xE01C gives VK_RETURN.
    for (const KeyRow &row : kKeys) {
        if (row.isScanTarget && row.scan == scan)
            return &row;
    }
    return nullptr;
}

}  // namespace

UINT mapKey(UINT code, UINT mapType) {
    switch (mapType) {
        case MAPVK_VK_TO_VSC:
        case MAPVK_VK_TO_VSC_EX: {
            const KeyRow *row = rowOfVk(code);
            if (row == nullptr)
                return 0;
            // Only the EX form reports the prefix: VK_RCONTROL gives 0x1D in the plain form and
            // 0xE01D in the EX form. A caller of the plain form cannot tell it from the left key.
            const bool isPrefixed = mapType == MAPVK_VK_TO_VSC_EX && row->isExtended;
            return row->scan | (isPrefixed ? 0xE000u : 0u);
        }
        case MAPVK_VSC_TO_VK:
        case MAPVK_VSC_TO_VK_EX: {
            // The plain form drops the prefix before the search, so 0xE035 is looked up as 0x35
            // and gives VK_OEM_2.
            if (mapType == MAPVK_VSC_TO_VK)
                code &= 0xFF;
            const KeyRow *row = rowOfScan(code);
            if (row == nullptr)
                return 0;
            // Scan code 0x36 comes back as VK_SHIFT in the plain form and as VK_RSHIFT in the EX
            // form, which InputState::applyKey() uses to keep the sides apart.
            return mapType == MAPVK_VSC_TO_VK ? genericOf(row->vk) : row->vk;
        }
        case MAPVK_VK_TO_CHAR: {
            const KeyRow *row = rowOfVk(code);
            // A key that types nothing has ch 0, so it gives the same result as a key without a
            // row. The cast through unsigned char keeps a char above 0x7F from being
            // sign-extended.
            return row == nullptr ? 0 : static_cast<UINT>(static_cast<unsigned char>(row->ch));
        }
        // An unknown mapType looks like a missing mapping; no error code is set.
        default: return 0;
    }
}

}  // namespace zvplat
