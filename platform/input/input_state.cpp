/*
 * Keeps one desktop's screen rectangles, cursor, key bytes and button swap flag, and replays
 * injected records on them. apply() sends a keyboard record to applyKey() and a mouse record to
 * applyMouse(); both end in setKey(), since mouse buttons are stored as virtual keys in the same
 * 256 bytes as the keyboard. Mouse moves also change the cursor, which clampCursor() pulls back
 * into the virtual screen. text() and parse() turn the state into lines and back, and the order of
 * those lines matters because reading the screen size resets the virtual screen and the cursor.
 */
#include "input_state.h"

#include "key_table.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace zvplat {

namespace {

// The generic modifier and the two keys it stands for.
struct ModifierPair {
    int generic;
    int left;
    int right;
};
constexpr ModifierPair kModifiers[] = {
    {VK_SHIFT, VK_LSHIFT, VK_RSHIFT},
    {VK_CONTROL, VK_LCONTROL, VK_RCONTROL},
    {VK_MENU, VK_LMENU, VK_RMENU},
};

// The mouse buttons: the flags that press and release them and their key.
struct ButtonRow {
    DWORD downFlag;
    DWORD upFlag;
    int vk;
    DWORD xButton;  // the mouseData bit of an X button, 0 for the others
};
constexpr ButtonRow kButtons[] = {
    {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, VK_LBUTTON, 0},
    {MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, VK_RBUTTON, 0},
    {MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP, VK_MBUTTON, 0},
    {MOUSEEVENTF_XDOWN, MOUSEEVENTF_XUP, VK_XBUTTON1, XBUTTON1},
    {MOUSEEVENTF_XDOWN, MOUSEEVENTF_XUP, VK_XBUTTON2, XBUTTON2},
};

// A position of 0..65535 on an axis of size pixels, as the system maps it:
// the pixel whose span holds value * size / 65536.
int pixelOf(LONG value, int size) {
    // The product is taken in 64 bits because a LONG position times the size can exceed 32 bits.
    // With size 1920, 32768 gives pixel 960 and 65535 gives 1919, so the result stays below size
    // for the whole range.
    const long long scaled = static_cast<long long>(value) * size;
    const long long q = scaled / 65536;
    // Division rounds toward zero, so a negative remainder needs one step down: value -1 on 1920
    // pixels gives q = 0 and the result -1, not pixel 0.
    return static_cast<int>(scaled < 0 && q * 65536 != scaled ? q - 1 : q);
}

// The side of a generic modifier that a keyboard record names.
int sidedKey(int vk, const KEYBDINPUT &ki) {
    const bool isExtended = (ki.dwFlags & KEYEVENTF_EXTENDEDKEY) != 0;
    switch (vk) {
        // The shift keys differ by scan code, not by the extended flag; any scan code but 0x36,
        // including 0, means the left one.
        case VK_SHIFT: return ki.wScan == 0x36 ? VK_RSHIFT : VK_LSHIFT;
        case VK_CONTROL: return isExtended ? VK_RCONTROL : VK_LCONTROL;
        case VK_MENU: return isExtended ? VK_RMENU : VK_LMENU;
        default: return vk;
    }
}

}  // namespace

InputState::InputState() {
    setScreenSize(kDefaultWidth, kDefaultHeight);
}

void InputState::setScreenSize(int width, int height) {
    // At least one pixel each way, or clampCursor() would pass std::clamp an upper bound below the
    // lower one.
    mPrimary = {0, 0, std::max(1, width), std::max(1, height)};
    // A virtual screen set earlier is lost here, so the screen size has to be set first.
    mVirtual = mPrimary;
    mX = mPrimary.width / 2;
    mY = mPrimary.height / 2;
}

void InputState::setVirtualScreen(const ScreenRect &rect) {
    // The result is the smallest rectangle that holds both rect and the primary screen, whose
    // origin is 0,0. With a 1920x1080 primary, a 1280x1024 rect at -1280,0 gives left -1280, top
    // 0, width 3200, height 1080.
    const int left = std::min(rect.left, 0);
    const int top = std::min(rect.top, 0);
    const int right = std::max(rect.left + rect.width, mPrimary.width);
    const int bottom = std::max(rect.top + rect.height, mPrimary.height);
    mVirtual = {left, top, right - left, bottom - top};
    clampCursor();
}

void InputState::setCursor(int x, int y) {
    mX = x;
    mY = y;
    clampCursor();
}

void InputState::releaseAll() {
    // Clears the toggle bits along with the down bits; the screen rectangles and the swap flag
    // stay.
    mKeys.fill(0);
    mX = mPrimary.width / 2;
    mY = mPrimary.height / 2;
}

void InputState::clampCursor() {
    // The right and bottom edges are exclusive: a width of 1920 from 0 allows x up to 1919.
    mX = std::clamp(mX, mVirtual.left, mVirtual.left + mVirtual.width - 1);
    mY = std::clamp(mY, mVirtual.top, mVirtual.top + mVirtual.height - 1);
}

bool InputState::isDown(int vk) const {
    return vk >= 0 && vk < 256 && (mKeys[vk] & kDownBit) != 0;
}

bool InputState::isToggled(int vk) const {
    return vk >= 0 && vk < 256 && (mKeys[vk] & kToggledBit) != 0;
}

void InputState::setKey(int vk, bool isDown) {
    // Key 0 is what mapKey() returns for an unknown scan code, so such a record ends here.
    if (vk <= 0 || vk >= 256)
        return;
    // The toggle flips only when the key goes from up to down, so it must be tested before the
    // down bit is written. Press, repeat, release, press takes a byte from 0 through 3, 3 and 2 to
    // 1.
    if (isDown && !this->isDown(vk))
        mKeys[vk] ^= kToggledBit;
    mKeys[vk] = isDown ? (mKeys[vk] | kDownBit) : (mKeys[vk] & ~kDownBit);
    for (const ModifierPair &m : kModifiers) {
        if (vk != m.left && vk != m.right)
            continue;
        // The generic key is down while either side is: with both shifts held, releasing the left
        // one leaves VK_SHIFT down, and its toggle does not flip again until both have been up.
        const bool isGenericDown = this->isDown(m.left) || this->isDown(m.right);
        if (isGenericDown && !this->isDown(m.generic))
            mKeys[m.generic] ^= kToggledBit;
        mKeys[m.generic] =
            isGenericDown ? (mKeys[m.generic] | kDownBit) : (mKeys[m.generic] & ~kDownBit);
    }
}

void InputState::apply(const INPUT &input) {
    if (input.type == INPUT_KEYBOARD)
        applyKey(input.ki);
    else if (input.type == INPUT_MOUSE)
        applyMouse(input.mi);
}

void InputState::applyKey(const KEYBDINPUT &ki) {
    // A character typed as such presses no key of the keyboard.
    if (ki.dwFlags & KEYEVENTF_UNICODE)
        return;
    int vk = ki.wVk;
    if (ki.dwFlags & KEYEVENTF_SCANCODE) {
        // mapKey() takes the extended flag as a 0xE0 high byte. Scan code 0x35 gives VK_OEM_2
        // without it and VK_DIVIDE with it. The record's wVk is ignored on this path.
        const UINT prefix = (ki.dwFlags & KEYEVENTF_EXTENDEDKEY) ? 0xE000u : 0u;
        vk = static_cast<int>(mapKey(prefix | (ki.wScan & 0xFFu), MAPVK_VSC_TO_VK_EX));
    }
    setKey(sidedKey(vk, ki), (ki.dwFlags & KEYEVENTF_KEYUP) == 0);
}

void InputState::moveAbsolute(LONG dx, LONG dy, bool isVirtualDesk) {
    const ScreenRect &area = isVirtualDesk ? mVirtual : mPrimary;
    // The area's origin is added because a virtual screen can start left of 0: with left -1280 and
    // width 3200, dx 32768 lands on -1280 + 1600 = 320.
    mX = area.left + pixelOf(dx, area.width);
    mY = area.top + pixelOf(dy, area.height);
}

void InputState::applyMouse(const MOUSEINPUT &mi) {
    // The system moves first and presses the buttons at the new place.
    if (mi.dwFlags & MOUSEEVENTF_MOVE) {
        if (mi.dwFlags & MOUSEEVENTF_ABSOLUTE) {
            moveAbsolute(mi.dx, mi.dy, (mi.dwFlags & MOUSEEVENTF_VIRTUALDESK) != 0);
        } else {
            // Relative steps count as pixels, one to one. The sum is made in 64 bits and bounded
            // before the cast, so an extreme dx cannot overflow int.
            mX = static_cast<int>(
                std::clamp<long long>(static_cast<long long>(mX) + mi.dx, -(1LL << 30), 1LL << 30));
            mY = static_cast<int>(
                std::clamp<long long>(static_cast<long long>(mY) + mi.dy, -(1LL << 30), 1LL << 30));
        }
        clampCursor();
    }
    for (const ButtonRow &b : kButtons) {
        // Both X buttons share the same flags, so mouseData decides which is meant; with both bits
        // set, both change.
        if (b.xButton != 0 && (mi.mouseData & b.xButton) == 0)
            continue;
        // A record with both flags is a full click: the button ends up released, but its toggle
        // has flipped.
        if (mi.dwFlags & b.downFlag)
            setKey(b.vk, true);
        if (mi.dwFlags & b.upFlag)
            setKey(b.vk, false);
    }
}

// One line per part: "screen W H", "virtual L T W H", "cursor X Y", "swap 0|1",
// "keys" and the 256 key bytes in hex.
std::string InputState::text() const {
    // The screen line must come before the virtual and cursor lines, because parse() resets both
    // when it reads it.
    std::ostringstream out;
    out << "screen " << mPrimary.width << ' ' << mPrimary.height << '\n';
    out << "virtual " << mVirtual.left << ' ' << mVirtual.top << ' ' << mVirtual.width << ' '
        << mVirtual.height << '\n';
    out << "cursor " << mX << ' ' << mY << '\n';
    out << "swap " << (mIsSwapped ? 1 : 0) << '\n';
    static const char kHex[] = "0123456789abcdef";
    out << "keys ";
    for (BYTE b : mKeys)
        out << kHex[b >> 4] << kHex[b & 0xF];
    out << '\n';
    return out.str();
}

InputState InputState::parse(const std::string &text) {
    InputState s;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string what;
        fields >> what;
        if (what == "screen") {
            int w = 0, h = 0;
            if (fields >> w >> h && w > 0 && h > 0)
                s.setScreenSize(w, h);
        } else if (what == "virtual") {
            ScreenRect r;
            // Stored as read, without the widening of setVirtualScreen(). If a field is missing or
            // a size is not positive, the earlier rectangle stays.
            if (fields >> r.left >> r.top >> r.width >> r.height && r.width > 0 && r.height > 0)
                s.mVirtual = r;
        } else if (what == "cursor") {
            int x = 0, y = 0;
            if (fields >> x >> y) {
                s.mX = x;
                s.mY = y;
            }
        } else if (what == "swap") {
            int v = 0;
            if (fields >> v)
                s.mIsSwapped = v != 0;
        } else if (what == "keys") {
            std::string hex;
            fields >> hex;
            // Two digits make one byte, high digit first. A short string leaves the remaining keys
            // at 0, and an odd last digit is ignored.
            for (size_t i = 0; i < s.mKeys.size() && 2 * i + 1 < hex.size(); ++i)
                s.mKeys[i] =
                    static_cast<BYTE>(std::strtoul(hex.substr(2 * i, 2).c_str(), nullptr, 16));
        }
    }
    // The cursor is bounded only after the last line, when the final virtual screen is known.
    s.clampCursor();
    return s;
}

}  // namespace zvplat
