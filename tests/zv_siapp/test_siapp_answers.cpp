// The SiApp library loaded into this program without a daemon: its exports,
// the fixed answers as byte images written from the records' layouts, the
// size and capacity protocols, and the host windows.
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "program_run.h"
#include "siapp_env.h"
#include "windows.h"

namespace {

using siapptest::lib;

::testing::Environment *const gSiAppEnv =
    ::testing::AddGlobalTestEnvironment(new siapptest::SiAppEnv);

// Preset for buffers and records before a call. Being neither zero nor a value expected from the
// library, it tells an untouched byte from a written zero.
constexpr uint8_t FILL = 0xAB;

using Bytes = std::vector<uint8_t>;

// Appends the low byte first, so 17 becomes 11 00 00 00 in hex, whatever the byte order of the
// machine running the test.
void addInt(Bytes &bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Zero-pads the text to width bytes. The text must not be longer than width: the subtraction is
// unsigned and would wrap to a huge count.
void addText(Bytes &bytes, const std::string &text, size_t width) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.insert(bytes.end(), width - text.size(), 0);
}

// Takes all sizeof(T) bytes, so a comparison with a hand-built image also fails when the record's
// size or field order differs.
template <typename T> Bytes imageOf(const T &record) {
    const auto *p = reinterpret_cast<const uint8_t *>(&record);
    return Bytes(p, p + sizeof(T));
}

// T must be a plain record, as its bytes are overwritten without regard to its members.
template <typename T> T filled() {
    T record;
    memset(&record, FILL, sizeof(record));
    return record;
}

TEST(SiAppExports, TheLibraryExportsExactlyTheCheckedInNames) {
    std::set<std::string> expected;
    std::ifstream list(ZV_SIAPP_EXPORTS);
    for (std::string name; std::getline(list, name);)
        expected.insert(name);
    // An unreadable list file would give an empty set. The set also drops duplicates, so this
    // counts distinct names.
    ASSERT_EQ(expected.size(), 68u);
    // Undefined symbols have no address column in nm's output and would upset the reading in
    // threes below, hence --defined-only.
    zvtest::RunResult r = zvtest::runProgram("/usr/bin/nm", {"-D", "--defined-only", ZV_SIAPP_LIB});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::set<std::string> names;
    std::istringstream in(r.out);
    for (std::string addr, kind, name; in >> addr >> kind >> name;)
        names.insert(name);
    // Comparing whole sets catches a missing export as well as an additional one.
    EXPECT_EQ(names, expected);
}

TEST(SiAppFixedAnswers, DriverAndLibraryVersionsFillTheWholeRecord) {
    // Three integers and two texts of 128 bytes make 268 bytes. The zero padding is part of the
    // expectation, so a FILL byte left behind a text fails the test.
    Bytes driver;
    addInt(driver, 17);
    addInt(driver, 3);
    addInt(driver, 0);
    addText(driver, "3DxWinCore Driver", 128);
    addText(driver, "November 23, 2015", 128);
    Bytes library;
    addInt(library, 9);
    addInt(library, 5);
    addInt(library, 0);
    addText(library, "SpaceWare Library", 128);
    addText(library, "September 6, 2001", 128);

    // A nonzero code set beforehand proves that the successful call itself resets the error to 0.
    lib().setError(7);
    SiVerInfo info = filled<SiVerInfo>();
    EXPECT_EQ(lib().driverInfo(&info), 0);
    EXPECT_EQ(imageOf(info), driver);
    EXPECT_EQ(lib().error(), 0);
    info = filled<SiVerInfo>();
    lib().setError(7);
    EXPECT_EQ(lib().libraryInfo(&info), 0);
    EXPECT_EQ(imageOf(info), library);
    EXPECT_EQ(lib().error(), 0);
}

TEST(SiAppFixedAnswers, DeviceInfoNameAndButtonNames) {
    Bytes device;
    addText(device, "HID Firmware Version 1.00", 128);
    // With the 128 bytes of text, these six integers make an image of 152 bytes. The last two
    // differ from FILL, so the library has to write them too.
    for (uint32_t v : {14u, 9u, 6u, 0u, 0xCCCCCCCCu, 0xCCCCCCCCu})
        addInt(device, v);
    SiDevInfo info = filled<SiDevInfo>();
    EXPECT_EQ(lib().deviceInfo(nullptr, &info), 0);
    EXPECT_EQ(imageOf(info), device);

    uint8_t name[16];
    memset(name, FILL, sizeof(name));
    EXPECT_EQ(lib().deviceName(nullptr, reinterpret_cast<char *>(name)), 0);
    Bytes expectedName;
    // Ten characters and the NUL take 11 bytes; the other five must keep FILL, so the call may not
    // pad the caller's buffer.
    addText(expectedName, "SpacePilot", 11);
    expectedName.insert(expectedName.end(), 5, FILL);
    EXPECT_EQ(Bytes(name, name + 16), expectedName);

    const char *buttons[] = {"1",   "2",     "3", "4",   "5",   "6",     "T",
                             "L",   "R",     "F", "Esc", "Alt", "Shift", "Ctrl",
                             "Fit", "Panel", "+", "-",   "Dom", "Lock",  "Config"};
    // 0 and 22 lie just outside the 21 named buttons.
    for (uint32_t number = 0; number <= 22; ++number) {
        SCOPED_TRACE(number);
        uint8_t buffer[10];
        memset(buffer, FILL, sizeof(buffer));
        lib().setError(7);
        EXPECT_EQ(lib().buttonName(nullptr, number, reinterpret_cast<char *>(buffer)), 0);
        EXPECT_EQ(lib().error(), 0);
        Bytes expected;
        // A named button fills exactly eight bytes: number 1 gives the character 1 and seven
        // zeros, from index 0 of the table. Any other number still succeeds but leaves the buffer
        // alone.
        if (number >= 1 && number <= 21)
            addText(expected, buttons[number - 1], 8);
        else
            expected.assign(8, FILL);
        // The two bytes behind the eight catch a write that runs too far.
        expected.insert(expected.end(), 2, FILL);
        EXPECT_EQ(Bytes(buffer, buffer + 10), expected);
    }
}

TEST(SiAppFixedAnswers, ErrorStringsLeaveTheErrorVariable) {
    // The lookup only translates a code: neither a known nor an unknown one may replace the 13
    // stored here.
    lib().setError(13);
    EXPECT_STREQ(lib().errorString(5), "Event is a SpaceWare event");
    EXPECT_STREQ(lib().errorString(21), "Wrong hash code sent to a Sync function");
    EXPECT_STREQ(lib().errorString(22), "Wrong Error Code");
    EXPECT_STREQ(lib().errorString(-1), "Wrong Error Code");
    EXPECT_EQ(lib().error(), 13);
}

TEST(SiAppFixedAnswers, FileNamesBeforeAConnectionAreEmpty) {
    if (siapptest::gHasConnected)
        GTEST_SKIP() << "the library of this process has connected before";
    char buffer[8];
    memset(buffer, FILL, sizeof(buffer));
    // The size goes in as the buffer's capacity, 8, and comes back as the length of the name, 0.
    uint32_t size = sizeof(buffer);
    lib().setError(7);
    EXPECT_EQ(lib().logo(buffer, &size), 0);
    EXPECT_EQ(size, 0u);
    // All eight bytes are cleared, not just the first one.
    EXPECT_EQ(Bytes(buffer, buffer + 8), Bytes(8, 0));
    EXPECT_EQ(lib().error(), 0);
}

// The capacity protocol of the wide-text answers: at most the capacity is
// written, the NUL only where it fits, the length always comes back.
struct TextCase {
    uint32_t capacity;
    // Expected both as the return value and in the error variable.
    int32_t result;
    size_t written;  // wide characters written, NUL included
};

// The text has 25 characters. Capacity 24 cuts it and gives 20; 25 takes all of it without a NUL
// and already succeeds; 26 and 64 both write 26 characters, the NUL included.
TEST(SiAppSync, FunctionNameByCapacity) {
    const std::u16string text = u"unknown function (Zelvane";
    const uint32_t length = static_cast<uint32_t>(text.size());
    const TextCase cases[] = {{0, 20, 0},
                              {1, 20, 1},
                              {length - 1, 20, length - 1},
                              {length, 0, length},
                              {length + 1, 0, length + 1},
                              {64, 0, length + 1}};
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.capacity);
        std::vector<char16_t> buffer(70, u'#');
        uint32_t capacity = c.capacity;
        int32_t third = 4711;
        lib().setError(7);
        EXPECT_EQ(lib().syncGetFunction(nullptr, 3, &third, buffer.data(), &capacity), c.result);
        EXPECT_EQ(lib().error(), c.result);
        // The length comes back without the NUL and even when the text was cut, so a caller can
        // learn the size it needs from a failed call.
        EXPECT_EQ(capacity, length);
        // The third argument is not written by this call, so its start value must survive.
        EXPECT_EQ(third, 4711);
        // Builds the expected buffer: the written part of the text with its NUL, then the
        // untouched marks up to 70.
        std::u16string expected = (text + u'\0').substr(0, c.written);
        expected.resize(70, u'#');
        EXPECT_EQ(std::u16string(buffer.begin(), buffer.end()), expected);
    }
}

TEST(SiAppSync, AxisLabelsByAxisAndCapacity) {
    const char16_t labels[] = u"xyzabc";
    // Axes 0 and 7 are the neighbours of the valid range 1 to 6.
    for (uint32_t axis = 0; axis <= 7; ++axis) {
        const bool isAxis = axis >= 1 && axis <= 6;
        for (uint32_t cap = 0; cap <= 2; ++cap) {
            SCOPED_TRACE(::testing::Message() << "axis " << axis << ", capacity " << cap);
            char16_t buffer[4] = {u'#', u'#', u'#', u'#'};
            uint32_t capacity = cap;
            // Capacity 0 is too small only for a real label of one character. The empty label has
            // length 0, which fits, so that call succeeds.
            const int32_t expectedResult = isAxis && cap == 0 ? 20 : 0;
            EXPECT_EQ(lib().syncGetAxisLabel(nullptr, axis, buffer, &capacity), expectedResult);
            EXPECT_EQ(lib().error(), expectedResult);
            EXPECT_EQ(capacity, isAxis ? 1u : 0u);
            // Outside 1 to 6 the label is empty: only its NUL.
            std::u16string text =
                isAxis ? std::u16string{labels[axis - 1], u'\0'} : std::u16string(1, u'\0');
            // Axis 2 with capacity 2 gives y, NUL and two marks; with capacity 1 it gives y and
            // three marks, without a NUL.
            std::u16string expected = text.substr(0, cap);
            expected.resize(4, u'#');
            EXPECT_EQ(std::u16string(buffer, 4), expected);
        }
    }
}

TEST(SiAppSync, GettersSettersAndCallbacks) {
    int32_t major = 9;
    int32_t minor = 9;
    char16_t buffer[1];
    uint32_t capacity = 0;
    // A real axis with no room produces code 20, the nonzero code that the next check needs.
    lib().syncGetAxisLabel(nullptr, 1, buffer, &capacity);
    ASSERT_EQ(lib().error(), 20);
    // RegisterCallback leaves the code of the call before it.
    EXPECT_EQ(lib().registerCallback(5, reinterpret_cast<void *>(&major)), 0);
    EXPECT_EQ(lib().error(), 20);
    // No window was opened under this handle, yet the call answers. The start values of 9 show
    // that both zeros are written.
    EXPECT_EQ(lib().syncGetVersion(reinterpret_cast<SiHdl>(0x1234), &major, &minor), 0);
    EXPECT_EQ(major, 0);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(lib().error(), 0);

    // Two slots more than the six that are written; they must keep -1.
    int32_t axes[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    EXPECT_EQ(lib().syncGetOrientation(nullptr, axes), 0);
    EXPECT_EQ(std::vector<int32_t>(axes, axes + 8),
              (std::vector<int32_t>{0, 1, 2, 3, 4, 5, -1, -1}));
    int32_t state = 0;
    EXPECT_EQ(lib().syncGetAxesState(nullptr, &state), 0);
    EXPECT_EQ(state, 63);
    float scale = 0;
    EXPECT_EQ(lib().syncGetScaleRz(nullptr, &scale), 0);
    EXPECT_EQ(scale, 5.0f);
    int32_t function = 7;
    EXPECT_EQ(lib().syncGetButtonAssignment(nullptr, 3, &function), 0);
    EXPECT_EQ(function, 0);

    lib().setError(7);
    EXPECT_EQ(lib().syncSetFilter(nullptr, 1, 2), 0);
    EXPECT_EQ(lib().error(), 0);
    lib().setError(7);
    EXPECT_EQ(lib().syncSetButtonName(nullptr, 3, nullptr), 0);
    EXPECT_EQ(lib().error(), 0);
    lib().setError(7);
    // Unlike RegisterCallback above, this export resets the error variable.
    lib().siRegisterCallback(nullptr, nullptr, nullptr);
    EXPECT_EQ(lib().error(), 0);
}

// The log is shared by the whole process, so the searches look for an entry anywhere in it. Button
// numbers 4 and 5 and id 77 are used by no other test here, which ties the entries to these calls.
TEST(SiAppSync, EachCallWritesItsEntry) {
    const char16_t name[] = u"Knopf";
    lib().syncSetButtonName(reinterpret_cast<SiHdl>(0x10), 4, name);
    lib().syncSetButtonName(nullptr, 5, nullptr);
    lib().registerCallback(77, nullptr);
    lib().setUiMode(nullptr, 1);
    const std::string log = siapptest::SiAppEnv::logText();
    // The handle is logged in hexadecimal and the wide name as narrow text; a null name is logged
    // as (null) instead of being read.
    EXPECT_NE(log.find("Invoked. hdl: 0x10, buttonNumber: 4, name: Knopf"), std::string::npos)
        << log;
    EXPECT_NE(log.find("buttonNumber: 5, name: (null)"), std::string::npos);
    EXPECT_NE(log.find("Invoked. id: 77, fP: "), std::string::npos);
    EXPECT_NE(log.find("Mode is unknown."), std::string::npos);
}

TEST(SiAppWithoutDaemon, InitialisingFailsWithUninitialized) {
    lib().setError(5);
    EXPECT_EQ(lib().initialize(), 11);
    EXPECT_EQ(lib().error(), 11);
    // The failed initialising does not end the library's use: later calls still answer, here with
    // -1 as the count.
    EXPECT_EQ(lib().numDevices(), -1);
    EXPECT_EQ(lib().error(), 11);
    // Return value and error variable are separate results: this call returns 1 while the error
    // ends at 0.
    EXPECT_EQ(lib().rezero(nullptr), 1);
    EXPECT_EQ(lib().error(), 0);
    const std::string log = siapptest::SiAppEnv::logText();
    EXPECT_NE(log.find("zvConnect() failed!"), std::string::npos) << log;
    lib().terminate();
    EXPECT_EQ(lib().error(), 0);
}

// The open data that a dispatch handler receives.
SiOpenData gSeenOpenData{};
// Copies the record, so that the test can look at it after the dispatch has returned. The value 42
// comes back through dispatch and proves that the handler ran.
int recordOpenData(SiOpenData *openP, SiGetEventData *, SiSpwEvent *, void *) {
    gSeenOpenData = *openP;
    return 42;
}

// Gives each test two real windows of this process, and an empty window list in the library
// afterwards.
class SiAppWindowsTest : public ::testing::Test {
protected:
    // The class has to be registered first, because the windows are created by its name.
    void SetUp() override {
        WNDCLASSA cls{};
        cls.lpfnWndProc = DefWindowProcA;
        cls.lpszClassName = "SiAppTestWindow";
        RegisterClassA(&cls);
        mA = makeWindow("A");
        mB = makeWindow("B");
    }
    void TearDown() override {
        // The library stays loaded between tests, so windows still listed would otherwise be found
        // by the next test's open.
        lib().terminate();
        DestroyWindow(mA);
        DestroyWindow(mB);
        // A window class can be unregistered only after its windows are destroyed.
        UnregisterClassA("SiAppTestWindow", nullptr);
    }
    static HWND makeWindow(const char *title) {
        return CreateWindowExA(0, "SiAppTestWindow", title, WS_VISIBLE, 0, 0, 50, 50, nullptr,
                               nullptr, nullptr, nullptr);
    }
    // Reads the library's open data by way of a dispatch: a zero event goes to the zero handler,
    // which receives the record. The other handlers stay empty, as this event does not need them.
    static SiOpenData openData() {
        SiSpwEvent event{};
        event.type = SI_ZERO_EVENT;
        SiSpwHandlers handlers{};
        handlers.zero.func = recordOpenData;
        EXPECT_EQ(lib().dispatch(nullptr, nullptr, &event, &handlers), 42);
        return gSeenOpenData;
    }

    HWND mA = nullptr;
    HWND mB = nullptr;
};

TEST_F(SiAppWindowsTest, TheEarliestListedWindowIsOpenedAndClosingRemovesIt) {
    ASSERT_NE(mA, nullptr);
    SiOpenData hostData{};
    lib().openWinInit(&hostData, mA);
    // Not connected: the window is listed all the same, and ends with 0.
    EXPECT_EQ(lib().error(), 0);
    EXPECT_NE(siapptest::SiAppEnv::logText().find("Invoked by myself."), std::string::npos);
    lib().openWinInit(&hostData, mB);
    SiOpenData data = openData();
    // The open data describes the window added last, while open below returns the one listed
    // first.
    EXPECT_EQ(data.hWnd, mB);
    EXPECT_EQ(data.transCtl, nullptr);
    EXPECT_EQ(data.processID, static_cast<uint32_t>(getpid()));
    EXPECT_GT(strnlen(data.exeFile, sizeof(data.exeFile)), 0u);
    EXPECT_EQ(data.libFlag, 1);
    // The host's record stays all zero: the values seen by the handler are not written back to it.
    EXPECT_EQ(imageOf(hostData), Bytes(sizeof(SiOpenData), 0));

    // A window listed again is not added and changes nothing.
    lib().openWinInit(&hostData, mA);
    EXPECT_EQ(openData().hWnd, mB);
    // The handle returned by open is the window itself, so it can be passed straight to close.
    EXPECT_EQ(lib().open("test", 0, nullptr, 0, nullptr), mA);
    EXPECT_EQ(lib().error(), 0);
    lib().setError(7);
    EXPECT_EQ(lib().close(mA), 0);
    EXPECT_EQ(lib().error(), 0);
    // With the first window gone, the next one in the list takes its place.
    EXPECT_EQ(lib().open("test", 0, nullptr, 0, nullptr), mB);
    // Closing a handle that is not listed also returns 0, and the list stays as it was.
    EXPECT_EQ(lib().close(reinterpret_cast<SiHdl>(0x99)), 0);
    EXPECT_EQ(lib().open("test", 0, nullptr, 0, nullptr), mB);
    lib().terminate();
    // Terminating empties the list, so open has no window left to return.
    EXPECT_EQ(lib().open("test", 0, nullptr, 0, nullptr), nullptr);
}

TEST_F(SiAppWindowsTest, AnInvalidWindowIsListedWithoutAProcess) {
    SiOpenData hostData{};
    // An arbitrary value that no window was created with. Listing does not reject it; only the
    // process details stay empty, with id 0 and no file name.
    HWND invalid = reinterpret_cast<HWND>(0x7777);
    lib().openWinInit(&hostData, invalid);
    SiOpenData data = openData();
    EXPECT_EQ(data.hWnd, invalid);
    EXPECT_EQ(data.processID, 0u);
    EXPECT_EQ(data.exeFile[0], '\0');
    // The invalid window can be opened like a real one, since open goes by the list.
    EXPECT_EQ(lib().open("test", 0, nullptr, 0, nullptr), invalid);
}

}  // namespace
