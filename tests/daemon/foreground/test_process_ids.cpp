// Application ids of windows of simulated processes, the conversion of
// device-form image paths by the DOS devices, and the xtop generation from
// a registry fixture.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop_fixture.h"
#include "foreground_finder.h"
#include "zvplat/desktop_control.h"
#include "zvplat/process_control.h"
#include "zvplat/win_registry.h"

namespace {

namespace pif = ProcessIdFinder;

// Checks how a window is turned into an application id: its process gives an image path in device
// form, the DOS devices turn that into a drive path, and the file name, the window title or the
// PTC registry keys then decide the id. The fixture simulates all three sources. Most id tests
// create a window with processWindow, which ties it to a simulated process, and read the id
// through idOf. The later tests call the path and title helpers of ProcessIdFinder directly.
const char *const ID_WINDOW_CLASS = "FgIdTestWindow";

class ProcessIdTest : public zvtest::DesktopTest {
protected:
    // The base class prepares the desktop before the window class is registered. Processes and DOS
    // devices are cleared first so that a test sees only its own, and C: is then the one drive
    // that stands for HarddiskVolume3.
    void SetUp() override {
        DesktopTest::SetUp();
        zvplat::clearSimulatedProcesses();
        zvplat::clearDosDevices();
        zvplat::defineDosDevice("C:", "\\Device\\HarddiskVolume3");
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = ID_WINDOW_CLASS;
        ASSERT_NE(RegisterClassA(&wc), 0);
    }
    void TearDown() override {
        zvplat::clearSimulatedProcesses();
        zvplat::clearDosDevices();
        DesktopTest::TearDown();
    }

    // A parent makes the new window a child, so passing the previous result again builds a chain
    // of ancestors of any depth.
    HWND window(const std::string &title, HWND parent = nullptr) {
        HWND w = CreateWindowExA(0, ID_WINDOW_CLASS, title.c_str(), parent ? WS_CHILD : 0, 0, 0, 10,
                                 10, parent, nullptr, nullptr, nullptr);
        EXPECT_NE(w, nullptr);
        return w;
    }
    // A window of a new simulated process with that device-form image.
    HWND processWindow(const std::string &image, const std::string &title, DWORD &pid) {
        zvplat::SimulatedProcess process;
        process.imagePath = image;
        pid = zvplat::addSimulatedProcess(process);
        HWND w = window(title);
        // The test itself creates the window, so the simulated process id has to be assigned to
        // it; without this the id would not come from the given image.
        EXPECT_TRUE(zvplat::setReportedProcessId(w, pid));
        return w;
    }
    // The outputs start with values the call has to replace: -1 for the process id and true for
    // the remote flag. With an empty remote name the flag must come back false. Callers that need
    // the process id or path pass a pointer; the others leave it null.
    std::string idOf(HWND w, const std::string &xtopId = "", int *pid = nullptr,
                     std::string *exePath = nullptr) {
        int foundPid = -1;
        std::string path;
        bool isRmt = true;
        std::string id =
            pif::getForeignProcessIdStr(w, "unknown", foundPid, path, xtopId, "", isRmt);
        EXPECT_FALSE(isRmt) << "an empty remote software is never in front";
        if (pid)
            *pid = foundPid;
        if (exePath)
            *exePath = path;
        return id;
    }

    // Writes to the 64-bit registry view unless the caller names the other one. A failed ASSERT
    // leaves only this helper, so the calling test still runs on.
    void setRegValue(const std::string &key, const std::string &name, const std::string &value,
                     REGSAM view = KEY_WOW64_64KEY) {
        HKEY hkey = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS | view, nullptr, &hkey, nullptr),
                  ERROR_SUCCESS);
        // The size of a REG_SZ value includes the terminating null, hence the added 1.
        ASSERT_EQ(RegSetValueExA(hkey, name.c_str(), 0, REG_SZ,
                                 reinterpret_cast<const BYTE *>(value.c_str()),
                                 static_cast<DWORD>(value.size() + 1)),
                  ERROR_SUCCESS);
        RegCloseKey(hkey);
    }
    // Three generations and a Creo 3.0 whose common files value repeats its
    // last folder.
    void writePtcFixture() {
        setRegValue("Software\\PTC\\Wildfire 4.0", "InstallDir", "C:\\PTC\\Wildfire 4.0");
        setRegValue("Software\\PTC\\Creo 2.0", "InstallDir", "C:\\PTC\\Creo 2.0");
        setRegValue("Software\\PTC\\Creo Elements", "InstallDir", "C:\\PTC\\Creo Elements");
        // The value ends in a second M010, so as it stands it is no prefix of an image directly
        // below Common Files. The Creo 3.0 row of the xtop test matches only once that last folder
        // is dropped.
        setRegValue("Software\\PTC\\Creo 3.0\\M010", "CommonFilesLocation",
                    "C:\\PTC\\Creo 3.0\\M010\\Common Files\\M010");
    }
};

struct IdCase {
    const char *mImage;
    const char *mTitle;
    const char *mId;
};

TEST_F(ProcessIdTest, ImageNamesAndTitlesGiveTheApplicationIds) {
    // Only the last extension is cut, so Part.Viewer.exe gives "Part.Viewer". For ugraf the title
    // matters: with "Viewer" in it the id is "NX Viewer", with "Modeling" it stays "ugraf". Java
    // programs take their id from the title, and an empty title gives the default "unknown".
    const IdCase cases[] = {
        {"\\Device\\HarddiskVolume3\\Windows\\NOTEPAD.EXE", "Untitled", "NOTEPAD"},
        {"\\Device\\HarddiskVolume3\\Tools\\Part.Viewer.exe", "Part", "Part.Viewer"},
        {"\\Device\\HarddiskVolume3\\Tools\\plain", "Plain", "plain"},
        {"\\Device\\HarddiskVolume3\\Blender\\blender-app.exe", "Scene", "Blender"},
        {"\\Device\\HarddiskVolume3\\Blender\\blender.exe", "Scene", "Blender"},
        {"\\Device\\HarddiskVolume3\\NX\\ugraf.exe", "NX 12 - Viewer - part.prt", "NX Viewer"},
        {"\\Device\\HarddiskVolume3\\NX\\ugraf.exe", "NX 12 - Modeling - part.prt", "ugraf"},
        {"\\Device\\HarddiskVolume3\\ZV\\zv_gui.exe", "anything", pif::controlPanelTitle},
        {"\\Device\\HarddiskVolume3\\ZV\\Prism_Demo.exe", "Prism", pif::prismDemoTitle},
        {"\\Device\\HarddiskVolume3\\ZV\\Arm_Demo.exe", "Arm", pif::armDemoTitle},
        {"\\Device\\HarddiskVolume3\\Java\\javaw.exe", "Zelvane Panel - Keys",
         pif::controlPanelTitle},
        {"\\Device\\HarddiskVolume3\\Java\\java.exe", "Modeler", "Modeler"},
        {"\\Device\\HarddiskVolume3\\Java\\javaw.exe", "", "unknown"},
        // Case counts: only the exact names are renamed.
        {"\\Device\\HarddiskVolume3\\Blender\\Blender-App.exe", "Scene", "Blender-App"},
    };
    for (const IdCase &c : cases) {
        SCOPED_TRACE(std::string(c.mImage) + " '" + c.mTitle + "'");
        DWORD pid = 0;
        HWND w = processWindow(c.mImage, c.mTitle, pid);
        int foundPid = 0;
        EXPECT_EQ(idOf(w, "", &foundPid), c.mId);
        EXPECT_EQ(foundPid, static_cast<int>(pid));
    }
}

TEST_F(ProcessIdTest, ExePathIsInDriveLetterForm) {
    DWORD pid = 0;
    HWND w = processWindow("\\Device\\HarddiskVolume3\\Program Files\\Ed\\ed.exe", "Ed", pid);
    std::string exePath;
    EXPECT_EQ(idOf(w, "", nullptr, &exePath), "ed");
    EXPECT_EQ(exePath, "C:\\Program Files\\Ed\\ed.exe");
}

TEST_F(ProcessIdTest, ProcessesThatCannotBeReadGiveTheDefault) {
    // A window whose process does not exist.
    HWND w = window("Gone");
    // No simulated process was added under this id. The number still fits a positive int, so it
    // can be compared after the conversion from DWORD.
    ASSERT_TRUE(zvplat::setReportedProcessId(w, 0x7ffffff0));
    int pid = 0;
    EXPECT_EQ(idOf(w, "", &pid), "unknown");
    // The process id is reported even though the image could not be read; only the application id
    // falls back to the default.
    EXPECT_EQ(pid, 0x7ffffff0);
}

TEST_F(ProcessIdTest, NoWindowIsTheOwnProcessWithItsNativePath) {
    int pid = 0;
    std::string exePath;
    const std::string id = idOf(nullptr, "", &pid, &exePath);
    EXPECT_EQ(pid, static_cast<int>(GetCurrentProcessId()));
    ASSERT_FALSE(exePath.empty());
    EXPECT_EQ(exePath[0], '/') << "a native path stays as it is";
    // The id is the file name of the running test program, so renaming that executable means
    // changing this text.
    EXPECT_EQ(id, "test_daemon_foreground");
}

TEST_F(ProcessIdTest, RemoteSoftwareInFrontIsReported) {
    DWORD pid = 0;
    HWND w = processWindow("\\Device\\HarddiskVolume3\\R\\rdesk.exe", "Remote", pid);
    int foundPid = 0;
    std::string path;
    // The flag starts false and must become true in the first call. It is then passed on as true,
    // so the second call has to clear it. The id is "rdesk" both times: the remote name affects
    // only the flag.
    bool isRmt = false;
    EXPECT_EQ(pif::getForeignProcessIdStr(w, "unknown", foundPid, path, "", "rdesk", isRmt),
              "rdesk");
    EXPECT_TRUE(isRmt);
    EXPECT_EQ(pif::getForeignProcessIdStr(w, "unknown", foundPid, path, "", "other", isRmt),
              "rdesk");
    EXPECT_FALSE(isRmt);
}

TEST_F(ProcessIdTest, OwnJavaWindowIsFoundUpToTheThirdAncestor) {
    // At depth 3 the chain is top, Inner 0, Inner 1, Inner 2, so top is the third ancestor of the
    // innermost window and its title is still found. At depth 4 the search stops short of top, and
    // the innermost window's own title "Inner 3" becomes the id.
    for (int depth = 1; depth <= 4; ++depth) {
        SCOPED_TRACE(depth);
        DWORD pid = 0;
        HWND top =
            processWindow("\\Device\\HarddiskVolume3\\Java\\javaw.exe", "Zelvane Panel", pid);
        HWND w = top;
        for (int i = 0; i < depth; ++i)
            w = window("Inner " + std::to_string(i), w);
        // Only the innermost window is given the Java process; the windows between it and top keep
        // the process id they were created with.
        ASSERT_TRUE(zvplat::setReportedProcessId(w, pid));
        const std::string innermost = "Inner " + std::to_string(depth - 1);
        EXPECT_EQ(idOf(w), depth <= 3 ? std::string(pif::controlPanelTitle) : innermost);
    }
}

TEST_F(ProcessIdTest, XtopTakesTheOnlyListEntryOrTheRegistry) {
    writePtcFixture();
    struct XtopCase {
        const char *mImage;
        const char *mXtopId;
        const char *mId;
    };
    // The first two rows share an image: a given xtop id wins over the registry, and only an empty
    // one leads to the lookup that yields "xtopWF4". An image outside all registered folders gives
    // "xtopWF5".
    const XtopCase cases[] = {
        {"\\Device\\HarddiskVolume3\\PTC\\Wildfire 4.0\\bin\\xtop.exe", "xtopMine", "xtopMine"},
        {"\\Device\\HarddiskVolume3\\PTC\\Wildfire 4.0\\bin\\xtop.exe", "", "xtopWF4"},
        {"\\Device\\HarddiskVolume3\\PTC\\Creo 2.0\\bin\\xtop.exe", "", "xtopCreo"},
        {"\\Device\\HarddiskVolume3\\PTC\\Creo Elements\\bin\\xtop.exe", "", "xtopWF5"},
        {"\\Device\\HarddiskVolume3\\PTC\\Creo 3.0\\M010\\Common Files\\x86e_win64\\xtop.exe", "",
         "xtopCreo"},
        {"\\Device\\HarddiskVolume3\\Other\\xtop.exe", "", "xtopWF5"},
    };
    for (const XtopCase &c : cases) {
        SCOPED_TRACE(c.mImage);
        DWORD pid = 0;
        HWND w = processWindow(c.mImage, "Creo", pid);
        EXPECT_EQ(idOf(w, c.mXtopId), c.mId);
    }
}

TEST_F(ProcessIdTest, A64BitXtopAlsoSearchesTheCommonFilesOfThe32BitView) {
    writePtcFixture();
    // Only the 32-bit view knows these two installations.
    setRegValue("Software\\PTC\\Wildfire 2.0", "InstallDir", "C:\\PTC\\Wildfire 2.0",
                KEY_WOW64_32KEY);
    // This installation is known by its common files folder, the one before by its InstallDir.
    // That difference decides whether a 64-bit xtop finds it in the 32-bit view.
    setRegValue("Software\\PTC\\Wildfire 3.0", "CommonFilesLocation", "C:\\PTC\\WF3 Common",
                KEY_WOW64_32KEY);
    struct ViewCase {
        const char *mImage;
        bool mIsWow64;
        const char *mId;
    };
    // The first two rows differ only in the bitness of the process. The 32-bit one finds the
    // InstallDir of Wildfire 2.0, while the 64-bit one does not and ends at "xtopWF5". The last
    // row shows that a 64-bit process still uses its own view.
    const ViewCase cases[] = {
        {"\\Device\\HarddiskVolume3\\PTC\\Wildfire 2.0\\bin\\xtop.exe", true, "xtopWF2"},
        {"\\Device\\HarddiskVolume3\\PTC\\Wildfire 2.0\\bin\\xtop.exe", false, "xtopWF5"},
        {"\\Device\\HarddiskVolume3\\PTC\\WF3 Common\\xtop.exe", false, "xtopWF3"},
        {"\\Device\\HarddiskVolume3\\PTC\\Wildfire 4.0\\bin\\xtop.exe", false, "xtopWF4"},
    };
    for (const ViewCase &c : cases) {
        SCOPED_TRACE(std::string(c.mImage) + (c.mIsWow64 ? " 32-bit" : " 64-bit"));
        // The process is built by hand here because processWindow offers no way to set isWow64.
        zvplat::SimulatedProcess process;
        process.imagePath = c.mImage;
        process.isWow64 = c.mIsWow64;
        const DWORD pid = zvplat::addSimulatedProcess(process);
        HWND w = window("Creo");
        ASSERT_TRUE(zvplat::setReportedProcessId(w, pid));
        EXPECT_EQ(idOf(w), c.mId);
    }
}

TEST_F(ProcessIdTest, XtopWithoutAnyRegistryKeyIsTheLatestWildfire) {
    DWORD pid = 0;
    // With the fixture's registry keys an image in this folder gives "xtopCreo"; here
    // writePtcFixture is left out on purpose, so the folder name alone must not decide the
    // generation.
    HWND w = processWindow("\\Device\\HarddiskVolume3\\PTC\\Creo 2.0\\bin\\xtop.exe", "x", pid);
    EXPECT_EQ(idOf(w), "xtopWF5");
}

TEST_F(ProcessIdTest, DeviceFormPathsBecomeDriveLetterOrUncPaths) {
    zvplat::defineDosDevice("Z:", "\\Device\\LanmanRedirector\\;Z:3e7\\server\\share");
    // HarddiskVolume30 begins with the whole target of C:, so a plain prefix comparison could take
    // D: for C:. The match has to end at a folder boundary.
    zvplat::defineDosDevice("D:", "\\Device\\HarddiskVolume30");
    struct PathCase {
        const char *mDevice;
        const char *mResult;
    };
    // Z: is defined through LanmanRedirector, yet the Mup form of the same share must find it too.
    // Without a matching drive, "\Device\Mup" is replaced by one backslash, which together with
    // the next one starts a UNC path. The volume without a letter loses the same 11 characters,
    // "\Device\Har", and so becomes "\ddiskVolume9\c.exe".
    const PathCase cases[] = {
        {"\\Device\\HarddiskVolume3\\Program Files\\a.exe", "C:\\Program Files\\a.exe"},
        {"\\Device\\HarddiskVolume30\\b.exe", "D:\\b.exe"},
        {"\\Device\\LanmanRedirector\\server\\share\\a.exe", "Z:\\a.exe"},
        {"\\Device\\Mup\\server\\share\\a.exe", "Z:\\a.exe"},
        {"\\Device\\Mup\\other\\pub\\b.exe", "\\\\other\\pub\\b.exe"},
        {"\\Device\\LanmanRedirector\\other\\pub\\b.exe", "\\\\other\\pub\\b.exe"},
        // A volume without a letter: the prefix rule, as for a network path.
        {"\\Device\\HarddiskVolume9\\c.exe", "\\ddiskVolume9\\c.exe"},
        {"/usr/bin/native", "/usr/bin/native"},
    };
    for (const PathCase &c : cases) {
        SCOPED_TRACE(c.mDevice);
        EXPECT_EQ(pif::convertDeviceFormToDriveLetterForm(c.mDevice), c.mResult);
    }
}

TEST_F(ProcessIdTest, MappedDriveTargetsLoseTheirLogonComponent) {
    std::string lanman = "\\Device\\LanmanRedirector\\;Z:3e7\\server\\share\\";
    // The string is changed in place. The flag picks the redirector name in the result: true keeps
    // LanmanRedirector, false puts Mup there. The component ";Z:3e7" goes in both cases, since
    // image paths do not contain it and could not match otherwise.
    pif::modifyDevName(true, lanman);
    EXPECT_EQ(lanman, "\\Device\\LanmanRedirector\\server\\share\\");
    std::string mup = "\\Device\\LanmanRedirector\\;Z:3e7\\server\\share\\";
    pif::modifyDevName(false, mup);
    EXPECT_EQ(mup, "\\Device\\Mup\\server\\share\\");
}

TEST_F(ProcessIdTest, CreoPathsDropARepeatedLastFolder) {
    // M010 already occurs earlier in the path, so the last folder is cut together with its
    // backslash. "Common Files" occurs once and stays, and a text without a backslash comes back
    // unchanged.
    EXPECT_EQ(pif::correctCreo30Path("C:\\PTC\\Creo 3.0\\M010\\Common Files\\M010"),
              "C:\\PTC\\Creo 3.0\\M010\\Common Files");
    EXPECT_EQ(pif::correctCreo30Path("C:\\PTC\\Creo 2.0\\Common Files"),
              "C:\\PTC\\Creo 2.0\\Common Files");
    EXPECT_EQ(pif::correctCreo30Path("NoBackslash"), "NoBackslash");
}

TEST_F(ProcessIdTest, TitlesOfTheForegroundWindow) {
    HWND panel = window("Zelvane Panel - Keys");
    HWND other = window("Drawing1");
    // The foreground checks depend on which window is in front at the moment of the call, so the
    // same question is asked again after the switch to the other window. isOwnGuiWindow takes a
    // handle and can be asked about a window behind.
    ASSERT_TRUE(zvplat::setForegroundWindow(panel));
    EXPECT_TRUE(pif::isControlPanelInForeground());
    EXPECT_FALSE(pif::isKeyboardInForeground());
    EXPECT_TRUE(pif::isOwnGuiWindow(panel));
    EXPECT_FALSE(pif::isOwnGuiWindow(other));
    EXPECT_TRUE(pif::containsWindowOstrelTitleId("x ZV Panel y"));
    EXPECT_FALSE(pif::containsWindowOstrelTitleId(std::string("ZV Prism Demo")));
    ASSERT_TRUE(zvplat::setForegroundWindow(other));
    EXPECT_FALSE(pif::isControlPanelInForeground());
}

TEST_F(ProcessIdTest, OnlyAnotherDaemonProcessCountsAsRunning) {
    // This has to come before the process is added: SetUp cleared the simulated processes, so at
    // this point only the test program itself could be counted.
    EXPECT_FALSE(pif::isZvDaemonExeRunning());
    zvplat::SimulatedProcess process;
    process.imagePath = "\\Device\\HarddiskVolume3\\ZV\\zv_daemon.exe";
    zvplat::addSimulatedProcess(process);
    EXPECT_TRUE(pif::isZvDaemonExeRunning());
}

}  // namespace
