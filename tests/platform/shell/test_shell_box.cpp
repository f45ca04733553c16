// Message boxes on a window thread: a box held open keeps serving the
// thread's messages (a sent message, even one that opens a box of its own)
// and takes the first answer given later, from the control or through the
// desktop folder; answers queued on the desktop come before
// ZV_MSGBOX_ANSWERS.
#include "scoped_env.h"
#include "shell_window.h"
#include "temp_profile.h"
#include "wait.h"
#include "zvplat/shell_control.h"
#include "zvplat/system_control.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using shelltest::RecordingWindow;

class BoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        zvplat::resetSystemRecords();
        zvplat::setTerminalOverride(0);
    }
    void TearDown() override {
        zvplat::resetMsgBoxHold();
        zvplat::clearDesktopBoxAnswers();
        zvplat::resetSystemRecords();
        zvplat::setTerminalOverride(-1);
    }
    // The one box open now; fails the test when there is none after a while.
    static zvplat::OpenMsgBox waitForOpenBox() {
        std::vector<zvplat::OpenMsgBox> boxes;
        EXPECT_TRUE(
            zvtest::waitFor([&]() { return (boxes = zvplat::openMsgBoxes()).size() == 1; }));
        return boxes.empty() ? zvplat::OpenMsgBox{} : boxes[0];
    }
    zvtest::TempProfile mProfile{"zv_shell_box"};
    zvtest::ScopedEnv mAnswers{"ZV_MSGBOX_ANSWERS", nullptr};
    zvtest::ScopedEnv mHold{"ZV_MSGBOX_HOLD_MS", nullptr};
    RecordingWindow mWindow;
};

TEST_F(BoxTest, AHeldBoxServesASentMessageAndTakesTheControlsLaterAnswer) {
    zvplat::holdMsgBoxes(zvplat::INFINITE_WAIT);
    mWindow.mAnswer = [](UINT message, WPARAM wParam, LPARAM) -> LRESULT {
        return message == WM_USER + 1 ? static_cast<LRESULT>(wParam + 42) : 0;
    };
    zvplat::OpenMsgBox open;
    LRESULT sentResult = 0;
    std::thread helper([&]() {
        open = waitForOpenBox();
        sentResult = SendMessageA(mWindow.handle(), WM_USER + 1, 7, 0);
        zvplat::pushMsgBoxAnswer(IDNO);
    });
    int answer = MessageBoxA(nullptr, "Kill it?", "Zelvane", MB_YESNOCANCEL | MB_TOPMOST);
    helper.join();
    EXPECT_EQ(IDNO, answer);
    EXPECT_EQ(49, sentResult);
    EXPECT_EQ("Kill it?", open.text);
    EXPECT_EQ("Zelvane", open.caption);
    EXPECT_EQ(static_cast<UINT>(MB_YESNOCANCEL | MB_TOPMOST), open.type);
    EXPECT_EQ(static_cast<long>(GetCurrentProcessId()), open.pid);
    EXPECT_EQ(GetCurrentThreadId(), open.threadId);
    EXPECT_TRUE(zvplat::openMsgBoxes().empty());
    auto boxes = zvplat::shownMsgBoxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("control", boxes[0].source);
}

// A message served during the box opens a box itself: both are answered,
// inner first, and neither thread blocks the other.
TEST_F(BoxTest, ABoxOpenedWhileABoxIsHeldIsAnsweredToo) {
    zvplat::holdMsgBoxes(zvplat::INFINITE_WAIT);
    mWindow.mAnswer = [](UINT message, WPARAM, LPARAM) -> LRESULT {
        return message == WM_USER + 2 ? MessageBoxA(nullptr, "inner", "Inner", MB_OKCANCEL) : 0;
    };
    LRESULT innerAnswer = 0;
    std::thread helper([&]() {
        waitForOpenBox();
        std::thread inner(
            [&]() { innerAnswer = SendMessageA(mWindow.handle(), WM_USER + 2, 0, 0); });
        zvtest::waitFor([&]() { return zvplat::openMsgBoxes().size() == 2; });
        for (const auto &box : zvplat::openMsgBoxes())
            zvplat::queueDesktopBoxAnswer(box.text == "inner" ? IDOK : IDYES, box.id);
        inner.join();
    });
    int answer = MessageBoxA(nullptr, "outer", "Outer", MB_YESNO);
    helper.join();
    EXPECT_EQ(IDYES, answer);
    EXPECT_EQ(IDOK, innerAnswer);
    for (const auto &box : zvplat::shownMsgBoxes())
        EXPECT_EQ("desktop", box.source) << box.text;
}

TEST_F(BoxTest, AHeldBoxThatNobodyAnswersGoesOnDownTheOrder) {
    zvtest::ScopedEnv answers("ZV_MSGBOX_ANSWERS", "IDRETRY");
    zvtest::ScopedEnv hold("ZV_MSGBOX_HOLD_MS", "30");
    EXPECT_EQ(IDRETRY, MessageBoxA(nullptr, "t", "c", MB_RETRYCANCEL));
    EXPECT_EQ("env", zvplat::shownMsgBoxes().at(0).source);
}

// Without holding, a desktop answer comes before the environment's, and the
// environment's list is still read from its first entry.
TEST_F(BoxTest, DesktopAnswersComeBeforeTheEnvironmentsAndNeedNoHold) {
    zvtest::ScopedEnv answers("ZV_MSGBOX_ANSWERS", "IDCANCEL");
    ASSERT_TRUE(zvplat::queueDesktopBoxAnswer(IDOK));
    EXPECT_EQ(IDOK, MessageBoxA(nullptr, "first", "c", MB_OKCANCEL));
    EXPECT_EQ(IDCANCEL, MessageBoxA(nullptr, "second", "c", MB_OKCANCEL));
    EXPECT_EQ(IDCANCEL, MessageBoxA(nullptr, "third", "c", MB_OKCANCEL));  // default: cautious
    auto boxes = zvplat::shownMsgBoxes();
    ASSERT_EQ(3u, boxes.size());
    EXPECT_EQ("desktop", boxes[0].source);
    EXPECT_EQ("env", boxes[1].source);
    EXPECT_EQ("default", boxes[2].source);
}

// A box targeted at another box id is left for it.
TEST_F(BoxTest, AnAnswerForAnotherBoxIsLeftWaiting) {
    ASSERT_TRUE(zvplat::queueDesktopBoxAnswer(IDYES, "1.99"));
    EXPECT_EQ(IDCANCEL, MessageBoxA(nullptr, "mine", "c", MB_YESNOCANCEL));
    EXPECT_EQ("default", zvplat::shownMsgBoxes().at(0).source);
}

TEST_F(BoxTest, AHeldBoxOnAThreadWithoutWindowsWaitsToo) {
    zvplat::holdMsgBoxes(zvplat::INFINITE_WAIT);
    int answer = 0;
    std::thread boxThread([&]() { answer = MessageBoxA(nullptr, "plain", "c", MB_OKCANCEL); });
    waitForOpenBox();
    zvplat::pushMsgBoxAnswer(IDOK);
    boxThread.join();
    EXPECT_EQ(IDOK, answer);
}

}  // namespace
