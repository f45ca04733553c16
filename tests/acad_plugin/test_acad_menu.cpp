// The plug-in's key side in this process: autocad.mnu read and numbered as
// the daemon numbers it, the command strings that macros and standard views
// queue in the CAD host double, the loading of the menu exporter, and the cap
// scrolling windows of the replacement desktop.
#include <windows.h>

#include "zvplat/acad/acad_control.h"
#include "zvplat/desktop_control.h"
#include "zvplat/system_control.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "acad_key_commands.h"
#include "acad_menu_file.h"
#include "file_util.h"
#include "log_capture.h"
#include "menu_bar_rule.h"
#include "message_types.h"
#include "service_daemon.h"
#include "temp_dir.h"
#include "temp_profile.h"
#include "tree_list_scroll.h"

namespace {

namespace fs = std::filesystem;

// Checks the way from a menu file to the commands the host receives, and how cap motion becomes
// scroll messages. The menu tests pin the list a reader makes of a file, since a key event is just
// an index into it; the command tests then run such an index and read the strings queued in the
// host double. The exporter tests cover the step before, in which the host is asked to write that
// menu file. Host, desktop and system records are shared by the whole process, so the fixtures
// reset them around each test.
std::string fixturePath(const std::string &name) {
    return std::string(ZV_ACAD_PLUGIN_FIXTURES) + "/" + name;
}

// ---- autocad.mnu ----

struct MenuEntryCase {
    const char *mMacro;  // what the plug-in runs for the index
    const char *mText;   // what numbers it
};

// What one fixture file must yield. The position in mEntries is the index under test, so an entry
// added or removed in the middle shifts the ones after it.
struct MenuFileCase {
    const char *mFile;
    std::vector<std::string> mModes;
    std::vector<MenuEntryCase> mEntries;  // by index
};

// Two tests use this table: one for the plug-in's reader alone, one that holds the daemon's list
// against it. A change to a fixture file has to be followed here in both the macro and the text.
const MenuFileCase MENU_FILES[] = {
    {"menu_three_lines.mnu",
     {"Initializing", "Paper Space", "Model Space"},
     {
         {"_line", "_line"},
         {"", " separator"},  // no '}': numbered, runs nothing
         {"_circle", "_circle"},
     }},
    {"menu_edge_cases.mnu",
     {"Start", "Paper", "Model"},
     {
         {"_line", "_line"},
         {"", " separator"},
         // "{Pipe}|..." and "{Empty}" have no text: no index
         {"", "   "},  // blanks after '}' are a text; the trimmed macro is empty
         {"^C^C_line;M=$(if,$(getvar,tilemode),_pspace)",
          "^C^C_line;M=$(if,$(getvar,tilemode),_pspace)"},
         {"_arc", " a"},  // '|' before '}'
         {"_text;M=$(if,1,\"x\")", "_text;M=$(if,1,\"x\")"},
         // the empty line ends the section
     }},
};

TEST(AcadMenuFileTest, ModesAndMacrosAreReadWithTheDaemonsNumbering) {
    for (const MenuFileCase &c : MENU_FILES) {
        SCOPED_TRACE(c.mFile);
        // The lists start with an entry so that a reader that appended instead of replacing would
        // fail the comparison.
        std::vector<std::string> modes = {"stale"};
        std::vector<std::string> items = {"stale"};
        ASSERT_TRUE(readAcadMenuFile(fixturePath(c.mFile), modes, items));
        EXPECT_EQ(modes, c.mModes);
        // The size is asserted because the loop below uses the same index in mEntries.
        ASSERT_EQ(items.size(), c.mEntries.size());
        for (size_t i = 0; i < items.size(); ++i)
            EXPECT_EQ(items[i], c.mEntries[i].mMacro) << "index " << i;
    }
}

// A failed read must not leave the macros of an earlier menu behind, or a key would still run one
// of them. Hence the lists start filled and must come back empty along with the false result.
TEST(AcadMenuFileTest, AMissingFileEmptiesTheListsAndIsNotLoaded) {
    zvtest::TempDir dir("zv_acad_menu");
    std::vector<std::string> modes = {"stale"};
    std::vector<std::string> items = {"stale"};
    EXPECT_FALSE(readAcadMenuFile(dir.path() + "/autocad.mnu", modes, items));
    EXPECT_TRUE(modes.empty());
    EXPECT_TRUE(items.empty());
}

// The text is what follows '}', or the whole value if there is none, cut at '|'; the macro needs a
// '}'. In " a|b}c" the '|' comes first, so the text ends there as " a" while the macro is still
// "c". Blanks around a macro are kept here, as in " _line ", but one made of blanks alone comes
// out empty.
TEST(AcadMenuFileTest, EachValueIsNumberedByItsTextAndRunsItsMacro) {
    struct ValueCase {
        const char *mValue;  // untrimmed, as it follows the separator
        const char *mText;
        const char *mMacro;
    };
    const ValueCase cases[] = {
        {" x}_line|L", "_line", "_line"},
        {" separator", " separator", ""},
        {" {Pipe}|right after", "", ""},
        {" {Empty}", "", ""},
        {" {Blank}   ", "   ", ""},
        {"{Inner} _line |d", " _line ", " _line "},
        {" a|b}c", " a", "c"},
        {"", "", ""},
    };
    for (const ValueCase &c : cases) {
        SCOPED_TRACE(std::string("value \"") + c.mValue + "\"");
        EXPECT_EQ(menuBarTextOf(c.mValue), c.mText);
        EXPECT_EQ(menuBarMacroOf(c.mValue), c.mMacro);
    }
}

// The daemon reads the same files in a profile of its own.
class AcadMenuNumberingTest : public zvtest::ServiceDaemonTest {
protected:
    // The name goes to the base fixture, which provides mProfile and mDaemon for this test.
    AcadMenuNumberingTest() : ServiceDaemonTest("zv_acad_menu_daemon") {}
    void SetUp() override {
        // The desktop is reset before the daemon is made and again in TearDown, so window state
        // does not pass from one test to the next.
        zvplat::resetDesktop();
        makeQuietDaemon();
    }
    void TearDown() override { zvplat::resetDesktop(); }
};

// The index is the link between the two sides: the daemon lists texts and the plug-in lists
// macros, each from its own reading of the file. If one side skipped an entry that the other
// counts, such as the separator that runs nothing, every later key would run its neighbour's
// macro.
TEST_F(AcadMenuNumberingTest, TheDaemonGivesEveryMacroTheSameIndex) {
    const std::string menuPath = mProfile.settingsDir() + "/Applications/autocad.mnu";
    for (const MenuFileCase &c : MENU_FILES) {
        SCOPED_TRACE(c.mFile);
        // Each case overwrites the same file, because the daemon is given just the name "autocad"
        // and looks for the menu in its own settings folder.
        zvtest::writeFile(menuPath, zvtest::readFile(fixturePath(c.mFile)));
        ApplFuncList daemonList;
        mDaemon->loadMenuFile("autocad", daemonList);
        std::vector<std::string> modes;
        std::vector<std::string> items;
        ASSERT_TRUE(readAcadMenuFile(menuPath, modes, items));
        // Equal lengths are required before the loop, which indexes both lists and the expected
        // entries together.
        ASSERT_EQ(daemonList.size(), items.size());
        for (size_t i = 0; i < daemonList.size(); ++i) {
            SCOPED_TRACE("index " + std::to_string(i));
            EXPECT_EQ(daemonList[i].second, c.mEntries[i].mText);
            EXPECT_EQ(items[i], c.mEntries[i].mMacro);
        }
    }
}

// ---- command strings ----

class AcadCommandTest : public ::testing::Test {
protected:
    // The queue of command strings belongs to the host double, not to the fixture, so it is
    // emptied before and after each test.
    void SetUp() override { zvacad::resetHost(); }
    void TearDown() override { zvacad::resetHost(); }

    // Reduces the queue to its texts in the order they were sent; the flags and the document of
    // each string are checked separately by the tests.
    std::vector<std::string> sentTexts() const {
        std::vector<std::string> texts;
        for (const zvacad::CommandString &cs : zvacad::commandStrings())
            texts.push_back(cs.text);
        return texts;
    }

    // Being a member, the capture exists before SetUp runs and gathers the log of the whole test,
    // so a search in it does not tell which call wrote a line.
    zvtest::LogCapture mLog{"zv_acad_cmd_log", "acad_log.txt", {CRT, TRC}};
};

// Two raw escape characters, which in AutoCAD cancel a command still in progress. They go out as a
// string of their own, without a line end.
const std::string ESC2 = "\x1b\x1b";

struct MacroCase {
    const char *mWhat;
    std::string mMacro;
    std::vector<std::string> mSent;
};

// A macro is split at ';' and each part is sent with a line end. A part that starts with "M=" is
// wrapped in a menucmd call, where quotes and backslashes need a backslash in front because they
// stand inside a Lisp string. Nothing is sent for the empty rest after a last ';': ";;" gives two
// line ends, not three, and "_circle;" gives one command. An empty macro sends nothing, not even
// the escapes.
TEST_F(AcadCommandTest, MacrosAreSentPartByPartAfterTwoEscapes) {
    const MacroCase cases[] = {
        {"two parts, the second with M=",
         "^C^C_line;M=$(if,$(getvar,tilemode),_pspace)",
         {ESC2, "^C^C_line\n", "(command (menucmd \"M=$(if,$(getvar,tilemode),_pspace)\"))\n"}},
        {"two M= parts",
         "M=$M=a;M=b",
         {ESC2, "(command (menucmd \"M=$M=a\"))\n", "(command (menucmd \"M=b\"))\n"}},
        {"two ';' alone", ";;", {ESC2, "\n", "\n"}},
        {"a trailing ';'", "_circle;", {ESC2, "_circle\n"}},
        {"an empty middle part", "_line;;_circle", {ESC2, "_line\n", "\n", "_circle\n"}},
        {"a quote and a backslash inside M=",
         "M=$(if,1,\"x\\y\")",
         {ESC2, "(command (menucmd \"M=$(if,1,\\\"x\\\\y\\\")\"))\n"}},
        {"a quote outside M= is sent as it stands", "_text \"a\"", {ESC2, "_text \"a\"\n"}},
        {"an empty macro", "", {}},
    };
    for (const MacroCase &c : cases) {
        SCOPED_TRACE(c.mWhat);
        zvacad::resetHost();  // forgets the strings queued before
        // The macro sits at index 1 behind an unused entry, so a call that counted from one or
        // took the first entry would be noticed.
        acadkeys::execApplFunction({"unused", c.mMacro}, 1);
        EXPECT_EQ(sentTexts(), c.mSent);
        // Macros bring the document to the front (activate), unlike the standard views further
        // down. For the empty macro the loop has nothing to check.
        for (const zvacad::CommandString &cs : zvacad::commandStrings()) {
            EXPECT_EQ(cs.document, "Drawing1.dwg");
            EXPECT_TRUE(cs.activate);
            EXPECT_FALSE(cs.wrapUpInactiveDoc);
            EXPECT_TRUE(cs.echo);
        }
    }
}

// Indexes count from zero, so with three entries 3 is the first one refused and the log names 2 as
// the maximum. For an empty list the maximum is -1, which takes a signed count. The last valid
// index, 2, must still run.
TEST_F(AcadCommandTest, AnIndexOfTheCountIsLoggedAndSendsNothing) {
    const std::vector<std::string> items = {"_line", "_circle", "_arc"};
    acadkeys::execApplFunction(items, 3);
    acadkeys::execApplFunction({}, 0);
    EXPECT_TRUE(zvacad::commandStrings().empty());
    const std::string log = mLog.text();
    EXPECT_NE(log.find("keyEvent (3') too big (max. is 2)!"), std::string::npos) << log;
    EXPECT_NE(log.find("keyEvent (0') too big (max. is -1)!"), std::string::npos) << log;
    acadkeys::execApplFunction(items, 2);
    EXPECT_EQ(sentTexts(), (std::vector<std::string>{ESC2, "_arc\n"}));
    // A host without its document manager gets nothing and does not fail.
    zvacad::setDocManagerPresent(false);
    acadkeys::execApplFunction(items, 1);
    acadkeys::execSpecialApplFunction(2, true, DEV_TOP);
    zvacad::setDocManagerPresent(true);
    // The two strings are those of "_arc" sent above. Neither call made without the document
    // manager added to them.
    EXPECT_EQ(zvacad::commandStrings().size(), 2u);
}

struct ViewCase {
    int32_t mMode;
    bool mIsAutoFit;
    int32_t mEvent;
    std::vector<std::string> mSent;
};

// Modes 2 and 0 take the views, sent with a leading apostrophe so that AutoCAD runs them inside a
// command in progress; the closing blank acts as Enter. Auto fit adds the zoom after the view, but
// DEV_FIT with auto fit still zooms once, not twice. Mode 1 ignores views and auto fit and answers
// just DEV_FIT, there without the apostrophe.
TEST_F(AcadCommandTest, StandardViewsInModelAndPaperSpace) {
    const std::string fit = "'_ZOOM _ALL ";
    const ViewCase cases[] = {
        {2, false, DEV_FRONT, {"'_-VIEW _FRONT "}},
        {2, false, DEV_RIGHT, {"'_-VIEW _RIGHT "}},
        {2, false, DEV_TOP, {"'_-VIEW _TOP "}},
        {2, false, DEV_FIT, {fit}},
        {2, false, DEV_BACK, {"'_-VIEW _BACK "}},
        {2, false, DEV_LEFT, {"'_-VIEW _LEFT "}},
        {2, false, DEV_BOTTOM, {"'_-VIEW _BOTTOM "}},
        {2, true, DEV_TOP, {"'_-VIEW _TOP ", fit}},
        {2, true, DEV_BOTTOM, {"'_-VIEW _BOTTOM ", fit}},
        {2, true, DEV_FIT, {fit}},
        {0, false, DEV_LEFT, {"'_-VIEW _LEFT "}},  // before the first cap step
        {1, false, DEV_FRONT, {}},
        {1, true, DEV_FRONT, {}},
        {1, false, DEV_FIT, {"_ZOOM _ALL "}},
        {1, true, DEV_FIT, {"_ZOOM _ALL "}},
        {2, false, DEV_WHEEL_LEFT, {}},
        {2, true, DEV_WHEEL_LEFT, {fit}},  // unknown, still fitted
        {1, true, DEV_WHEEL_LEFT, {}},
    };
    for (const ViewCase &c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mMode) + ", auto fit " +
                     std::to_string(c.mIsAutoFit) + ", event " + std::to_string(c.mEvent));
        // The queue grows with every call, so it is emptied for each case; otherwise the expected
        // strings would follow those of the cases before.
        zvacad::resetHost();
        acadkeys::execSpecialApplFunction(c.mMode, c.mIsAutoFit, c.mEvent);
        EXPECT_EQ(sentTexts(), c.mSent);
        for (const zvacad::CommandString &cs : zvacad::commandStrings()) {
            EXPECT_FALSE(cs.activate);
            EXPECT_FALSE(cs.wrapUpInactiveDoc);
            EXPECT_TRUE(cs.echo);
        }
    }
    const std::string log = mLog.text();
    EXPECT_NE(log.find("Unknown special command '" + std::to_string(DEV_WHEEL_LEFT) + "' found!"),
              std::string::npos)
        << log;
}

// ---- the menu exporter ----

class AcadExporterTest : public AcadCommandTest {
protected:
    // The base fixture empties the host first. The Applications folder is then created because the
    // start of the exporter depends on it; one test removes it again to see that.
    void SetUp() override {
        AcadCommandTest::SetUp();
        zvplat::resetSystemRecords();
        fs::create_directories(applicationsDir());
    }
    void TearDown() override {
        // The module name is process-wide like the records, so it is cleared here before the base
        // fixture resets the host.
        zvplat::setModuleFileName(MODULE, "");
        zvplat::resetSystemRecords();
        AcadCommandTest::TearDown();
    }
    std::string applicationsDir() const { return mProfile.settingsDir() + "/Applications"; }
    // The plug-in's module lies in folder; the exporter beside it or not.
    void placeModule(const std::string &folder, bool withExporter) {
        // Neither file is a real library: the tests need the module's path, from which the
        // exporter's path is derived, and the exporter's presence or absence beside it.
        fs::create_directories(folder);
        zvtest::writeFile(folder + "/ZVPLAutoCAD2017.so", "module");
        if (withExporter)
            zvtest::writeFile(folder + "/CmdListExporter.dll", "assembly");
        zvplat::setModuleFileName(MODULE, folder + "/ZVPLAutoCAD2017.so");
    }
    void start() { acadkeys::startDotNetPlugin(applicationsDir(), MODULE); }

    // Any handle: the module's file name is set for it.
    HINSTANCE const MODULE = reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(0x5a5a0));
    zvtest::TempProfile mProfile{"zv_acad_exporter"};
};

// The folder on disk really has a backslash in its name, and the exporter is looked for under that
// name, as the logged dllPath shows. The conversion to slashes concerns just the command sent to
// the host. There each quote also gets a backslash, which the host's reading of the string removes
// again, so the netload reports the plain path.
TEST_F(AcadExporterTest, TheExporterBesideThePluginIsNetloadedAndWritesTheMenu) {
    // A backslash in a folder name becomes a slash; a quote stays inside the string.
    const std::string folder = mProfile.dir() + "/plug\\ins \"2017\"";
    placeModule(folder, true);
    const std::string menu = zvtest::readFile(fixturePath("menu_three_lines.mnu"));
    // Set before the start: it tells the host double which menu to write, and into which folder,
    // once the netload is carried out.
    zvacad::answerNetload(applicationsDir(), menu);
    start();
    const std::string dll = mProfile.dir() + "/plug/ins \"2017\"/CmdListExporter.dll";
    const std::string command = "(command \"netload\" \"" + mProfile.dir() +
                                "/plug/ins \\\"2017\\\"/CmdListExporter.dll\")\n";
    ASSERT_EQ(sentTexts(), std::vector<std::string>{command});
    EXPECT_TRUE(zvacad::commandStrings()[0].activate);
    EXPECT_FALSE(zvacad::commandStrings()[0].wrapUpInactiveDoc);
    EXPECT_TRUE(zvacad::commandStrings()[0].echo);
    // The command waits in the queue until the host is idle. One string is run here, and with it
    // the netload and the writing of autocad.mnu take place.
    EXPECT_EQ(zvacad::runIdle(), 1);
    EXPECT_EQ(zvacad::netloads(), std::vector<std::string>{dll});
    EXPECT_EQ(zvtest::readFile(applicationsDir() + "/autocad.mnu"), menu);

    const std::string log = mLog.text();
    // Single pieces are searched because the logged command holds the escaped path; its piece
    // therefore stops before the first quote of the folder name.
    for (const std::string &line :
         {std::string("Start .NET Plugin..."), "charPath: '" + folder + "/ZVPLAutoCAD2017.so'",
          "dllPath: '" + folder + "/CmdListExporter.dll'",
          "totalCmd: '(command \"netload\" \"" + mProfile.dir() + "/plug/ins",
          std::string("', ec: 0")}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    EXPECT_TRUE(zvplat::shownMsgBoxes().empty());
}

// The module and the exporter are in place, so the removed folder is the one thing that can stop
// the start. The user gets one box and one beep.
TEST_F(AcadExporterTest, AMissingApplicationsFolderIsToldInABoxAndNothingIsSent) {
    placeModule(mProfile.dir() + "/plugins", true);
    fs::remove_all(applicationsDir());
    // The answer is queued beforehand, so the box finds its reply when the start shows it.
    zvplat::pushMsgBoxAnswer(IDOK);
    start();
    EXPECT_TRUE(zvacad::commandStrings().empty());
    const auto boxes = zvplat::shownMsgBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Folder '" + applicationsDir() +
                                 "' not found!\n\nStart the driver first and try again to read "
                                 "out AutoCAD's menu items.");
    EXPECT_EQ(boxes[0].caption, "Zelvane Plug-in Error");
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK));
    EXPECT_EQ(boxes[0].source, "control");
    EXPECT_EQ(zvplat::recordedBeeps().size(), 1u);
}

// Two ways to end up without an exporter: a module name with no separator gives no folder to look
// in, and a folder may not hold the file. Both stop before anything is queued and leave their own
// line in the log.
TEST_F(AcadExporterTest, AModulePathWithoutASeparatorOrWithoutTheExporterSendsNothing) {
    zvplat::setModuleFileName(MODULE, "ZVPLAutoCAD2017.so");
    start();
    EXPECT_TRUE(zvacad::commandStrings().empty());
    EXPECT_NE(mLog.text().find("Error: Invalid path ZVPLAutoCAD2017.so"), std::string::npos)
        << mLog.text();

    const std::string folder = mProfile.dir() + "/plugins";
    placeModule(folder, false);
    start();
    EXPECT_TRUE(zvacad::commandStrings().empty());
    EXPECT_NE(
        mLog.text().find("Error: CmdListWriter does not exist " + folder + "/CmdListExporter.dll"),
        std::string::npos)
        << mLog.text();
}

// Without a document manager the start ends before it looks at the module path, hence no
// "charPath:" line. When the host throws while taking the string, the exception must not leave the
// start; it becomes a log line.
TEST_F(AcadExporterTest, NoDocumentManagerOrAFailingHostEndsTheStartQuietly) {
    placeModule(mProfile.dir() + "/plugins", true);
    zvacad::setDocManagerPresent(false);
    start();
    zvacad::setDocManagerPresent(true);
    EXPECT_TRUE(zvacad::commandStrings().empty());
    EXPECT_EQ(mLog.text().find("charPath:"), std::string::npos) << mLog.text();

    zvacad::throwFrom("sendStringToExecute");
    start();
    zvacad::throwFrom("");
    EXPECT_NE(mLog.text().find("Error StartDotNETPlugin()"), std::string::npos) << mLog.text();
}

// ---- scrolling ----

struct SentMsg {
    // The comparison covers every field, so the vectors compared below must agree in the target
    // window, the parameters and the order of the messages.
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const SentMsg &) const = default;
};
// Global because the window procedure is a plain callback with no access to the fixture. SetUp and
// each case that reads it clear it first.
std::vector<SentMsg> gSent;

// Records the three scroll messages and hands everything on to the default handling. Messages from
// creating or destroying a window are left out, as they would spoil the exact comparisons.
LRESULT CALLBACK recordingProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_VSCROLL || msg == WM_HSCROLL || msg == WM_MOUSEWHEEL)
        gSent.push_back({h, msg, wParam, lParam});
    return DefWindowProcA(h, msg, wParam, lParam);
}

class AcadScrollTest : public ::testing::Test {
protected:
    void SetUp() override {
        zvplat::resetDesktop();
        gSent.clear();
        // All the classes share the recording procedure, so what tells the windows apart for the
        // scrolling code is the class name. The desktop is reset first because Win32 refuses a
        // second registration of a name.
        for (const char *name : {"Frame", "SysListView32", "SysTreeView32", "RichEdit20W",
                                 "QWidget", "QWidgetWindow"}) {
            WNDCLASSA wc{};
            wc.lpfnWndProc = recordingProc;
            wc.lpszClassName = name;
            ASSERT_NE(RegisterClassA(&wc), 0) << name;
        }
        mFrame = make("Frame", WS_VISIBLE, 0, 0, 800, 600, nullptr);
    }
    void TearDown() override { zvplat::resetDesktop(); }

    // A window with a parent becomes a child, and its position then counts from the parent. The
    // class name doubles as the title.
    HWND make(const char *cls, DWORD style, int x, int y, int w, int h, HWND parent) {
        HWND hwnd = CreateWindowExA(0, cls, cls, style | (parent != nullptr ? WS_CHILD : 0), x, y,
                                    w, h, parent, nullptr, nullptr, nullptr);
        EXPECT_NE(hwnd, nullptr) << cls;
        return hwnd;
    }
    // A child of the frame at (100, 100)-(300, 300) with a vertical and a
    // horizontal scroll state.
    HWND scrollable(const char *cls, int nMax, UINT nPage, int nPos) {
        // The frame starts at (0, 0), so the child covers the same numbers on the screen, and the
        // cursor set below at (150, 160) lies inside it.
        HWND w = make(cls, WS_VISIBLE, 100, 100, 200, 200, mFrame);
        SCROLLINFO info{};
        info.cbSize = sizeof(info);
        info.fMask = SIF_ALL;
        info.nMin = 0;
        info.nMax = nMax;
        info.nPage = nPage;
        info.nPos = nPos;
        zvplat::setScrollState(w, SB_VERT, info);
        zvplat::setScrollState(w, SB_HORZ, info);
        SetCursorPos(150, 160);
        return w;
    }
    // The pause is passed in as a function that notes the milliseconds, so the tests run without
    // waiting and can check the length.
    bool scroll(int x, int y, int z) {
        return treescroll::scrollWindowAtCursor(x, y, z, [this](int ms) { mPauses.push_back(ms); });
    }

    zvtest::TempProfile mProfile{"zv_acad_scroll"};
    HWND mFrame = nullptr;
    std::vector<int> mPauses;
};

// mIsUsed tells whether the scrolling took the motion. It can be true with no message sent, for
// example at the end of a list, and the cap then must not navigate either.
struct ScrollCase {
    const char *mWhat;
    const char *mClass;
    int mNMax;
    UINT mNPage;
    int mNPos;
    int mX, mY, mZ;
    bool mIsUsed;
    UINT mMsg;     // 0: none
    WPARAM mCode;  // of each message
    int mCount;    // messages sent
    int mPauseMs;  // -1: no pause
};

// The largest amount picks the axis and sets the pause: the cases fit 150 minus half of it, at
// least 1, so 200 gives 50 and 300 gives 1. A longer range sends more lines, 2 for 250 and 10 for
// 1500. With range 250 and page 10 the last position is 250 - 10 + 1 = 241, where nothing goes
// down; from 240 both lines are still sent. Equal amounts name no axis, so nothing is sent and
// there is no pause.
TEST_F(AcadScrollTest, TreesAndListsScrollLineByLineAndPause) {
    const ScrollCase cases[] = {
        {"list down by z", "SysListView32", 250, 10, 5, 0, 0, 100, true, WM_VSCROLL, SB_LINEDOWN, 2,
         100},
        {"y dominates: pulled towards the user is up", "SysListView32", 250, 10, 5, 0, 200, 10,
         true, WM_VSCROLL, SB_LINEUP, 2, 50},
        {"tree left", "SysTreeView32", 1500, 10, 5, -300, 0, 10, true, WM_HSCROLL, SB_LINELEFT, 10,
         1},
        {"edit right", "RichEdit20W", 99, 10, 0, 40, 0, -20, true, WM_HSCROLL, SB_LINERIGHT, 1,
         130},
        {"a list below 50 is slower", "SysListView32", 30, 10, 0, 0, 0, 100, true, WM_VSCROLL,
         SB_LINEDOWN, 1, 100 + 20},
        {"at the top nothing goes up", "SysListView32", 250, 10, 0, 0, 0, -100, true, 0, 0, 0, 100},
        {"at the end nothing goes down", "SysListView32", 250, 10, 241, 0, 0, 100, true, 0, 0, 0,
         100},
        {"the last position that goes down", "SysListView32", 250, 10, 240, 0, 0, 100, true,
         WM_VSCROLL, SB_LINEDOWN, 2, 100},
        {"equal amounts: swallowed", "SysTreeView32", 250, 10, 5, 70, 0, -70, true, 0, 0, 0, -1},
        {"no range: the cap navigates", "SysListView32", 0, 10, 0, 0, 0, 100, false, 0, 0, 0, -1},
        {"no page: the cap navigates", "SysListView32", 250, 0, 0, 0, 0, 100, false, 0, 0, 0, -1},
        {"a frame is no list", "Frame", 250, 10, 5, 0, 0, 100, false, 0, 0, 0, -1},
        {"a wheel class must match whole", "QWidgetWindow", 250, 10, 5, 0, 0, 100, false, 0, 0, 0,
         -1},
    };
    for (const ScrollCase &c : cases) {
        SCOPED_TRACE(c.mWhat);
        gSent.clear();
        mPauses.clear();
        // Each case has its own window at the same place, destroyed at the end so that it does not
        // lie under the cursor in the next case.
        HWND w = scrollable(c.mClass, c.mNMax, c.mNPage, c.mNPos);
        EXPECT_EQ(scroll(c.mX, c.mY, c.mZ), c.mIsUsed);
        // The expected messages are identical copies. With a count of 0 the vector is empty, and
        // the message and code of the case do not matter.
        const std::vector<SentMsg> expected(static_cast<size_t>(c.mCount),
                                            SentMsg{w, c.mMsg, c.mCode, 0});
        EXPECT_EQ(gSent, expected);
        EXPECT_EQ(mPauses, c.mPauseMs < 0 ? std::vector<int>{} : std::vector<int>{c.mPauseMs});
        DestroyWindow(w);
    }
}

// Upward and left motion give a positive notch, downward and right a negative one. Speed shows in
// the pause alone: 60 waits 120 ms, 300 waits 1 ms, always with one notch. Equal amounts send
// nothing but, unlike in a list, still pause: 50 against -50 waits 125 ms.
TEST_F(AcadScrollTest, AWheelWindowGetsOneNotchWithTheCursorPosition) {
    struct WheelCase {
        int mX, mY, mZ;
        short mDelta;  // 0: no message
        int mPauseMs;
    };
    const WheelCase cases[] = {
        {0, 0, -100, WHEEL_DELTA, 100}, {0, 0, 100, -WHEEL_DELTA, 100}, {0, 300, 0, WHEEL_DELTA, 1},
        {-60, 0, 20, WHEEL_DELTA, 120}, {60, 0, 20, -WHEEL_DELTA, 120}, {50, 0, -50, 0, 125},
    };
    for (const WheelCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.mX) + " " + std::to_string(c.mY) + " " +
                     std::to_string(c.mZ));
        gSent.clear();
        mPauses.clear();
        HWND w = scrollable("QWidget", 0, 0, 0);  // no scroll range needed
        EXPECT_TRUE(scroll(c.mX, c.mY, c.mZ));
        std::vector<SentMsg> expected;
        // The notch travels in the high word of wParam, where -120 becomes 65416 as an unsigned
        // word, and lParam carries the cursor's screen position set by scrollable().
        if (c.mDelta != 0)
            expected.push_back({w, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(c.mDelta)),
                                MAKELPARAM(150, 160)});
        EXPECT_EQ(gSent, expected);
        EXPECT_EQ(mPauses, std::vector<int>{c.mPauseMs});
        DestroyWindow(w);
    }
}

TEST_F(AcadScrollTest, NoWindowUnderTheCursorLetsTheCapNavigate) {
    // The frame ends at (800, 600), so this point lies outside every window of the test.
    SetCursorPos(900, 700);
    EXPECT_FALSE(scroll(0, 0, 100));
    EXPECT_TRUE(mPauses.empty());
}

TEST_F(AcadScrollTest, TheSmallestVisibleWindowUnderThePointIsFound) {
    // Children of the frame, top first: big over small over a hidden one;
    // small holds s1 and, over part of it, s2 with s21 inside.
    HWND big = make("Frame", WS_VISIBLE, 0, 0, 400, 400, mFrame);
    // On the screen small covers 100 to 200 in both directions, s1 100 to 160, s2 140 to 190 and
    // s21 170 to 180. Big lies above small in the order of the children, yet small must be found
    // at (195, 195): the area decides, not the order.
    HWND small = make("Frame", WS_VISIBLE, 100, 100, 100, 100, mFrame);
    HWND hidden = make("Frame", 0, 120, 120, 10, 10, mFrame);
    HWND s1 = make("Frame", WS_VISIBLE, 0, 0, 60, 60, small);
    HWND s2 = make("Frame", WS_VISIBLE, 40, 40, 50, 50, small);
    HWND s21 = make("Frame", WS_VISIBLE, 30, 30, 10, 10, s2);
    HWND far = make("Frame", WS_VISIBLE, 500, 0, 100, 100, mFrame);
    // Without this window the case at (125, 125) would pass without showing that hidden windows
    // are skipped, although its 10 by 10 area would win there.
    ASSERT_NE(hidden, nullptr);
    struct PointCase {
        POINT mPt;
        HWND mExpected;
    };
    const PointCase cases[] = {
        {{150, 150}, s2},   // s2 (2500) is smaller than s1 (3600); s21 is elsewhere
        {{175, 175}, s21},  // and inside s2 its child
        {{105, 105}, s1},      {{125, 125}, s1},  // the hidden window there is skipped
        {{195, 195}, small},   {{350, 350}, big},
        {{550, 50}, far},      {{700, 500}, mFrame},  // a top-level window is taken as it is
        {{900, 700}, nullptr},
    };
    for (const PointCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.mPt.x) + ", " + std::to_string(c.mPt.y));
        EXPECT_EQ(getSmallestWindowAt(c.mPt), c.mExpected);
    }
}

// Tree and list names are recognised by a part of the name, as in "WinTreeViewX", while "QWidget"
// has to match whole. "TreeViewEdit" fits more than one kind and must come out as a tree.
// Lower-case "edit" is no match although "RichEdit20W" is one.
TEST(AcadScrollKindTest, ClassNamesAreMatchedByTheTable) {
    struct KindCase {
        const char *mName;
        treescroll::ScrollKind mKind;
    };
    using K = treescroll::ScrollKind;
    const KindCase cases[] = {
        {"SysTreeView32", K::TREE},
        {"WinTreeViewX", K::TREE},
        {"SysListView32", K::LIST},
        {"ComboLBox", K::NONE},
        {"ListBox", K::LIST},
        {"RichEdit20W", K::LIST},
        {"edit", K::NONE},
        {"QWidget", K::WHEEL},
        {"QWidgetWindow", K::NONE},
        {"TreeViewEdit", K::TREE},
        {"AfxFrameOrView140u", K::NONE},
        {"", K::NONE},
    };
    for (const KindCase &c : cases) {
        SCOPED_TRACE(c.mName);
        EXPECT_EQ(treescroll::scrollKindOf(c.mName), c.mKind);
    }
}

}  // namespace
