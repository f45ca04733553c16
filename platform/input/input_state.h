// The desktop's input state: screen, cursor, keys and buttons, and what an
// injected record does to it. Kept as text in the desktop folder so that one
// user's processes share it.
#pragma once
#include "zvplat/win_input.h"

#include <array>
#include <string>

namespace zvplat {

struct ScreenRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

class InputState {
public:
    static constexpr int kDefaultWidth = 1920;
    static constexpr int kDefaultHeight = 1080;

    InputState();

    // The state written by text(); missing or broken parts keep their defaults.
    static InputState parse(const std::string &text);
    std::string text() const;

    // One injected record: moves the cursor, presses and releases keys and buttons.
    void apply(const INPUT &input);

    void setScreenSize(int width, int height);
    void setVirtualScreen(const ScreenRect &rect);
    void setCursor(int x, int y);
    void releaseAll();

    const ScreenRect &primary() const { return mPrimary; }
    const ScreenRect &virtualScreen() const { return mVirtual; }
    int x() const { return mX; }
    int y() const { return mY; }
    bool isSwapped() const { return mIsSwapped; }
    void setSwapped(bool isSwapped) { mIsSwapped = isSwapped; }
    bool isDown(int vk) const;
    bool isToggled(int vk) const;

private:
    static constexpr BYTE kDownBit = 0x01;
    static constexpr BYTE kToggledBit = 0x02;

    void applyKey(const KEYBDINPUT &ki);
    void applyMouse(const MOUSEINPUT &mi);
    void moveAbsolute(LONG dx, LONG dy, bool isVirtualDesk);
    void setKey(int vk, bool isDown);
    void clampCursor();

    ScreenRect mPrimary;
    ScreenRect mVirtual;
    int mX = 0;
    int mY = 0;
    bool mIsSwapped = false;
    std::array<BYTE, 256> mKeys{};
};

}  // namespace zvplat
