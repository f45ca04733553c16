// The reading thread's side of an event, driven sample by sample through the
// open build with the library's clock in the test's hand: the conversion into
// the 48-byte record, the posted message and its counters, the skip
// time-out, the hand-over to SiGetEvent, and SiDispatch.
#include <array>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "siapp_open_library.h"

namespace {

using siapptest::testNow;

constexpr const char *WINDOW_CLASS = "SiAppEventsWindow";

// A record as host programs read it: twelve 32-bit little-endian fields.
using Image = std::array<uint8_t, 48>;

Image fieldsImage(const std::array<int64_t, 12> &fields) {
    Image image{};
    for (size_t i = 0; i < fields.size(); ++i) {
        const uint32_t v = static_cast<uint32_t>(fields[i]);
        for (size_t b = 0; b < 4; ++b)
            image[4 * i + b] = static_cast<uint8_t>(v >> (8 * b));
    }
    return image;
}

Image imageOf(const SiSpwEvent &event) {
    Image image{};
    std::memcpy(image.data(), &event, sizeof(event));
    return image;
}

class SiAppPostingTest : public siapptest::OpenSiAppTest {
protected:
    void SetUp() override {
        OpenSiAppTest::SetUp();
        WNDCLASSA cls{};
        cls.lpfnWndProc = DefWindowProcA;
        cls.lpszClassName = WINDOW_CLASS;
        RegisterClassA(&cls);
        mSpaceWareMsg = RegisterWindowMessageA("SpaceWareMessage00");
    }

    HWND makeWindow(const char *title, HWND parent = nullptr, bool isVisible = true) {
        const DWORD style = (isVisible ? WS_VISIBLE : 0) | (parent != nullptr ? WS_CHILD : 0);
        return CreateWindowExA(0, WINDOW_CLASS, title, style, 0, 0, 50, 50, parent, nullptr,
                               nullptr, nullptr);
    }

    // The library's messages queued for this thread's windows, taken.
    std::vector<MSG> takePosted() {
        std::vector<MSG> posted;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            if (msg.message == mSpaceWareMsg)
                posted.push_back(msg);
        return posted;
    }

    // SiGetEvent for a message as a host's window procedure gets it.
    int fetch(const MSG &msg, SiSpwEvent &event) {
        SiGetEventData data{};
        lib().getEventWinInit(&data, msg.message, msg.wParam, msg.lParam);
        return lib().getEvent(msg.hwnd, 0, &data, &event);
    }

    UINT mSpaceWareMsg = 0;
};

struct ConversionCase {
    const char *name;
    int32_t previousTime;
    int32_t now;
    std::array<int16_t, 6> values;
    int32_t event;
    SiButtonData before;
    std::array<int64_t, 12> image;
};

TEST_F(SiAppPostingTest, SamplesBecomeTheRecordHostsRead) {
    load();
    const ConversionCase cases[] = {
        {"all zero", 1000, 1025, {0, 0, 0, 0, 0, 0}, -1, {}, {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 25}},
        {"one axis", 1000, 1010, {0, 0, 0, 0, 7, 0}, -1, {}, {2, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 10}},
        {"z and c negated, -32768 widened",
         2000,
         2001,
         {1, -2, -32768, 4, 5, -32768},
         -1,
         {},
         {2, 0, 0, 0, 0, 1, -2, 32768, 4, 5, 32768, 1}},
        {"motion clears the buttons",
         0,
         3,
         {1, 0, 0, 0, 0, 0},
         -1,
         {1, 2, 3, 4},
         {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 3}},
        {"key after motion",
         50,
         80,
         {7, 8, 9, 10, 11, 12},
         3,
         {},
         {0, 0, 0, 0, 0, 7, 8, -9, 10, 11, -12, 30}},
        {"key keeps the buttons",
         50,
         51,
         {0, 0, 0, 0, 0, 0},
         0x20000,
         {1, 2, 3, 4},
         {0, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 1}},
        {"clock wraps past the sign",
         0x7FFFFFFA,
         INT32_MIN + 10,
         {0, 0, 1, 0, 0, 0},
         -1,
         {},
         {2, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 16}},
        {"clock wraps past zero",
         -3,
         4,
         {0, 0, 0, 0, 0, 0},
         -1,
         {},
         {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}},
    };
    for (const ConversionCase &c : cases) {
        SCOPED_TRACE(c.name);
        SiSpwEvent scratch{};
        testNow() = c.previousTime;
        lib().fillPendingEvent(0, 0, 0, 0, 0, 0, -1, 0, 0, &scratch);
        SiSpwEvent event{};
        event.type = 99;
        event.bData = c.before;
        testNow() = c.now;
        const auto &v = c.values;
        lib().fillPendingEvent(v[0], v[1], v[2], v[3], v[4], v[5], c.event, 17, 18, &event);
        EXPECT_EQ(imageOf(event), fieldsImage(c.image));
    }
}

TEST_F(SiAppPostingTest, TheFirstPeriodRunsFromSiInitialize) {
    load();
    testNow() = 5000;
    lib().initialize();
    HWND w = makeWindow("W");
    lib().openWinInit(nullptr, w);
    testNow() = 5040;
    lib().sample(1, 0, 0, 0, 0, 0);
    const std::vector<MSG> posted = takePosted();
    ASSERT_EQ(posted.size(), 1u);
    SiSpwEvent event{};
    EXPECT_EQ(fetch(posted[0], event), SI_IS_EVENT);
    EXPECT_EQ(event.period, 40);
}

// Nine windows registered after W are gone: each of samples 2 to 9 goes to
// the newest of them, fails with 1400 and takes it off the list; the tenth
// goes to W with the counters of the tenth attempt.
TEST_F(SiAppPostingTest, CountersAdvanceWithEveryAttemptAndGoneWindowsLeaveTheList) {
    load();
    lib().initialize();
    HWND w = makeWindow("W");
    lib().openWinInit(nullptr, w);
    lib().sample(1, 2, 3, 4, 5, 6);
    std::vector<MSG> posted = takePosted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].hwnd, w);
    EXPECT_EQ(posted[0].wParam, 256u);
    EXPECT_EQ(posted[0].lParam, 0x20001);
    SiSpwEvent event{};
    ASSERT_EQ(fetch(posted[0], event), SI_IS_EVENT);

    for (int i = 0; i < 8; ++i) {
        HWND gone = makeWindow("gone");
        lib().openWinInit(nullptr, gone);
        DestroyWindow(gone);
    }
    for (int i = 2; i <= 9; ++i)
        lib().sample(static_cast<int16_t>(i), 0, 0, 0, 0, 0);
    EXPECT_TRUE(takePosted().empty());
    EXPECT_EQ(lib().isSpaceWareEvent(nullptr, nullptr), 0);
    lib().sample(10, 0, 0, 0, 0, 0);
    posted = takePosted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].hwnd, w);
    EXPECT_EQ(posted[0].wParam, 2560u);
    EXPECT_EQ(posted[0].lParam, 0x2000A);
    EXPECT_EQ(lib().open(nullptr, 0, nullptr, 0, nullptr), w);
    const std::string log = logText();
    size_t failures = 0;
    for (size_t at = log.find("PostMessage() failed! GetLastError: 1400"); at != std::string::npos;
         at = log.find("PostMessage() failed! GetLastError: 1400", at + 1))
        ++failures;
    EXPECT_EQ(failures, 8u);
}

TEST_F(SiAppPostingTest, WithoutATargetNothingIsPostedAndPostingStaysFree) {
    load();
    lib().initialize();
    lib().sample(3, 0, 0, 0, 0, 0);
    EXPECT_TRUE(takePosted().empty());
    EXPECT_EQ(lib().isSpaceWareEvent(nullptr, nullptr), 0);
    HWND w = makeWindow("W");
    lib().openWinInit(nullptr, w);
    lib().sample(0, 4, 0, 0, 0, 0);
    const std::vector<MSG> posted = takePosted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].wParam, 256u);
    SiSpwEvent event{};
    EXPECT_EQ(fetch(posted[0], event), SI_IS_EVENT);
    EXPECT_EQ(imageOf(event), fieldsImage({2, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0}));
}

struct SkipCase {
    int timeout;
    int32_t firstSkipped;  // the first sample not posted
    int32_t stillWaiting;  // a later one that does not end the wait
    int32_t ending;        // the one that ends it (itself not posted)
};

TEST_F(SiAppPostingTest, TheSkipTimeOutFreesPostingForTheNextSample) {
    const SkipCase cases[] = {{100, 1010, 1110, 1111}, {0, 1010, 1010, 1011}};
    for (const SkipCase &c : cases) {
        SCOPED_TRACE(c.timeout);
        load({false, c.timeout});
        lib().initialize();
        HWND w = makeWindow("W");
        lib().openWinInit(nullptr, w);
        testNow() = 1000;
        lib().sample(1, 0, 0, 0, 0, 0);
        ASSERT_EQ(takePosted().size(), 1u);
        for (int32_t t : {c.firstSkipped, c.stillWaiting, c.ending}) {
            testNow() = t;
            lib().sample(2, 0, 0, 0, 0, 0);
            EXPECT_TRUE(takePosted().empty()) << t;
        }
        testNow() = c.ending + 1;
        lib().sample(3, 0, 0, 0, 0, 0);
        const std::vector<MSG> posted = takePosted();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].wParam, 512u);
        const std::string log = logText();
        EXPECT_NE(log.find("Last message not handled - new message skipped."), std::string::npos);
        EXPECT_NE(log.find("lastUnhandledMsgTime: " + std::to_string(c.firstSkipped)),
                  std::string::npos);
        const std::string waited =
            "Messages skipped since " + std::to_string(c.ending - c.firstSkipped) + "ms. ";
        EXPECT_NE(log.find(waited), std::string::npos) << waited;
        EXPECT_NE(log.find("Timeout reached. Posting of messages started again ..."),
                  std::string::npos);
        DestroyWindow(w);
        unload();
    }
}

TEST_F(SiAppPostingTest, SiGetEventHandsOutEachPostedEventOnce) {
    load();
    lib().initialize();
    HWND w = makeWindow("W");
    lib().openWinInit(nullptr, w);
    lib().sample(1, 2, 3, 4, 5, 6);
    std::vector<MSG> posted = takePosted();
    ASSERT_EQ(posted.size(), 1u);
    const Image motion = fieldsImage({2, 0, 0, 0, 0, 1, 2, -3, 4, 5, -6, 0});
    SiSpwEvent event{};
    SiGetEventData data{};
    lib().getEventWinInit(&data, posted[0].message, posted[0].wParam, posted[0].lParam);
    EXPECT_EQ(data.msg, mSpaceWareMsg);
    EXPECT_EQ(uint64_t{data.wParam}, 256u);
    EXPECT_EQ(uint64_t{data.lParam}, 0x20001u);
    lib().setError(9);
    EXPECT_EQ(lib().getEvent(w, 0, &data, &event), SI_IS_EVENT);
    EXPECT_EQ(lib().error(), 0);
    EXPECT_EQ(imageOf(event), motion);
    EXPECT_EQ(lib().buttonPressed(&event), -1);
    EXPECT_EQ(lib().buttonReleased(&event), -1);
    std::memset(&event, 0xAB, sizeof(event));
    EXPECT_EQ(fetch(posted[0], event), SI_NOT_EVENT);
    EXPECT_EQ(imageOf(event), motion);

    // A key: fetched as an event to skip; the pending record turns into
    // motion, which a second fetch copies.
    lib().sample(7, 0, 0, 0, 0, 0, 2);
    posted = takePosted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(fetch(posted[0], event), SI_SKIP_EVENT);
    EXPECT_EQ(imageOf(event), fieldsImage({0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(fetch(posted[0], event), SI_NOT_EVENT);
    EXPECT_EQ(imageOf(event), fieldsImage({2, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0}));

    // Another message: not the library's; nothing is touched.
    std::memset(&event, 0xAB, sizeof(event));
    SiGetEventData other{};
    lib().getEventWinInit(&other, mSpaceWareMsg + 1, posted[0].wParam, posted[0].lParam);
    lib().setError(9);
    EXPECT_EQ(lib().getEvent(w, 0, &other, &event), SI_NOT_EVENT);
    EXPECT_EQ(lib().error(), 9);
    Image untouched;
    untouched.fill(0xAB);
    EXPECT_EQ(imageOf(event), untouched);
}

TEST_F(SiAppPostingTest, BeforeSiInitializeMessageZeroCountsAsTheLibrarys) {
    load();
    SiGetEventData zero{};
    SiSpwEvent event;
    std::memset(&event, 0xAB, sizeof(event));
    lib().setError(9);
    EXPECT_EQ(lib().getEvent(nullptr, 0, &zero, &event), SI_NOT_EVENT);
    EXPECT_EQ(lib().error(), 0);
    EXPECT_EQ(imageOf(event), Image{});
}

struct DispatchCall {
    const char *entry = nullptr;
    HWND openedWindow = nullptr;
    void *data = nullptr;
};
DispatchCall gDispatched;

template <int N> int handler(SiOpenData *openP, SiGetEventData *, SiSpwEvent *, void *data) {
    static const char *names[] = {"button", "motion", "combo", "zero", "exception"};
    gDispatched = {names[N], openP->hWnd, data};
    return 100 + N;
}

TEST_F(SiAppPostingTest, SiDispatchCallsTheEntryOfTheEventType) {
    load();
    HWND w = makeWindow("W");
    lib().openWinInit(nullptr, w);
    int tags[5];
    SiSpwHandlers handlers{{&handler<0>, &tags[0]},
                           {&handler<1>, &tags[1]},
                           {&handler<2>, &tags[2]},
                           {&handler<3>, &tags[3]},
                           {&handler<4>, &tags[4]}};
    struct Case {
        int32_t type;
        const char *entry;
        int result;
        void *data;
    };
    const Case cases[] = {{1, "button", 100, &tags[0]},    {12, "button", 100, &tags[0]},
                          {13, "button", 100, &tags[0]},   {2, "motion", 101, &tags[1]},
                          {3, "combo", 102, &tags[2]},     {4, "zero", 103, &tags[3]},
                          {5, "exception", 104, &tags[4]}, {7, nullptr, 0, nullptr},
                          {0, nullptr, 0, nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        gDispatched = {};
        SiSpwEvent event{};
        event.type = c.type;
        SiGetEventData data{};
        lib().setError(9);
        EXPECT_EQ(lib().dispatch(nullptr, &data, &event, &handlers), c.result);
        EXPECT_EQ(lib().error(), 0);
        EXPECT_STREQ(gDispatched.entry, c.entry);
        EXPECT_EQ(gDispatched.data, c.data);
        if (c.entry != nullptr) {
            EXPECT_EQ(gDispatched.openedWindow, w);
        }
    }
    EXPECT_NE(logText().find("Unknown event type '7' detected!"), std::string::npos);
    SiSpwHandlers empty{};
    SiSpwEvent motion{};
    motion.type = SI_MOTION_EVENT;
    EXPECT_EQ(lib().dispatch(nullptr, nullptr, &motion, &empty), 0);
}

SiOpenData *gKeptOpenDataP = nullptr;

int keepOpenData(SiOpenData *openP, SiGetEventData *, SiSpwEvent *, void *) {
    gKeptOpenDataP = openP;
    return 0;
}

// The handler gets the library's own open-data record: a pointer it keeps
// stays valid after the dispatch and shows what a later window opening
// wrote there.
TEST_F(SiAppPostingTest, SiDispatchHandsOverTheLibrarysOwnOpenData) {
    load();
    HWND first = makeWindow("W1");
    lib().openWinInit(nullptr, first);
    SiSpwHandlers handlers{{&keepOpenData, nullptr},
                           {&keepOpenData, nullptr},
                           {&keepOpenData, nullptr},
                           {&keepOpenData, nullptr},
                           {&keepOpenData, nullptr}};
    SiSpwEvent event{};
    event.type = SI_MOTION_EVENT;
    SiGetEventData data{};
    gKeptOpenDataP = nullptr;
    lib().dispatch(nullptr, &data, &event, &handlers);
    SiOpenData *kept = gKeptOpenDataP;
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->hWnd, first);

    HWND second = makeWindow("W2");
    lib().openWinInit(nullptr, second);
    EXPECT_EQ(kept->hWnd, second) << "the handler got a copy, not the library's record";
    lib().dispatch(nullptr, &data, &event, &handlers);
    EXPECT_EQ(gKeptOpenDataP, kept);
}

// A host thread fetches while samples arrive: every record it gets is one
// sample whole (all six values from one sample).
TEST_F(SiAppPostingTest, AFetchWhileSamplesArriveGetsOneSampleWhole) {
    load();
    lib().initialize();
    HWND w = makeWindow("W");
    lib().openWinInit(nullptr, w);
    std::atomic<bool> isDone{false};
    std::thread reader([&] {
        for (int16_t i = 1; i <= 3000; ++i)
            lib().sample(i, i, i, i, i, i);
        isDone = true;
    });
    SiGetEventData data{};
    lib().getEventWinInit(&data, mSpaceWareMsg, 0, 0);
    int mixed = 0;
    int fetched = 0;
    while (!isDone.load()) {
        SiSpwEvent event{};
        if (lib().getEvent(w, 0, &data, &event) == SI_IS_EVENT) {
            ++fetched;
            const int32_t v = event.mData[0];
            const std::array<int32_t, 6> whole{v, v, -v, v, v, -v};
            if (!std::equal(whole.begin(), whole.end(), event.mData))
                ++mixed;
        }
    }
    reader.join();
    takePosted();
    EXPECT_EQ(mixed, 0);
    EXPECT_GT(fetched, 0);
}

}  // namespace
