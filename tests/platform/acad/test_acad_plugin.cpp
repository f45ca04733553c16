// A plug-in loaded into the host: its frame, its commands, its timer on the
// host's main loop, and acad_host's transcript of a script.
#include "zvplat/acad/acad_control.h"
#include "zvplat/win_system.h"

#include "file_util.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Loads the tiny plug-in into the host inside this process, sends it the messages a host sends and
// checks commands, locks, printed text and faults. A test calls load first, then sends
// kInitAppMsg, which registers the commands and starts the timer; pumpMessages lets the timer
// tick, and kUnloadAppMsg takes the commands away again. TearDown unloads the module before it
// resets the host, so the plug-in's own cleanup still meets the host it registered with. The
// AcadHostProgram tests instead run the host as a separate program and compare the files it
// writes.
class AcadPlugin : public testing::Test {
protected:
    void SetUp() override { zvacad::resetHost(); }
    void TearDown() override {
        mPlugin.unload();
        zvacad::resetHost();
    }
    void load() {
        std::string error;
        // The assertion ends only this helper when loading fails: the test is marked as failed,
        // but its caller goes on.
        ASSERT_TRUE(mPlugin.load(ZV_ACAD_TINY_PLUGIN, error)) << error;
    }
    // Counts lines that match as a whole; a line that merely contains the text is not counted.
    static size_t count(const std::vector<std::string> &lines, const std::string &line) {
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
    }

    zvacad::PluginModule mPlugin;
};

TEST_F(AcadPlugin, MessagesOneAndTwoRegisterAndRemoveTheCommandTable) {
    load();
    EXPECT_EQ(zvacad::docManagerReactors(), 1u);  // the data manager, built at load
    EXPECT_EQ(mPlugin.sendMessage(AcRx::kInitAppMsg), 0);
    auto cmds = zvacad::registeredCommands();
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(cmds[0].group, "TinyGroup");
    EXPECT_EQ(cmds[0].globalName, "Tiny_Hello");
    EXPECT_EQ(cmds[1].globalName, "Tiny_Leak");
    EXPECT_EQ(cmds[0].flags, ACRX_CMD_MODAL);
    EXPECT_EQ(cmds[0].fcode, -1);
    EXPECT_FALSE(cmds[0].hasUiContext);
    // The plug-in stores its instance handle when it is attached, and its commands are registered
    // under that handle.
    EXPECT_EQ(cmds[0].resource, mPlugin.instance());
    EXPECT_NE(zvacad::printed().find("tiny loaded"), std::string::npos);

    // Codes without a part in registration return 0 too and must leave the two commands in place.
    for (int code : {0, 3, 4, 5, 15, 16, 17, -1, -100}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(mPlugin.sendMessage(code), 0);
    }
    EXPECT_EQ(zvacad::registeredCommands().size(), 2u);

    EXPECT_EQ(mPlugin.sendMessage(AcRx::kUnloadAppMsg), 0);
    EXPECT_TRUE(zvacad::registeredCommands().empty());
    mPlugin.unload();
    // The data manager is a global of the module, so it goes away with the unload and not with the
    // message before it.
    EXPECT_EQ(zvacad::docManagerReactors(), 0u);
    EXPECT_TRUE(zvacad::faults().empty());
}

TEST_F(AcadPlugin, ItsTimerTicksOnTheHostsLoopAndItsQueuedStringRunsWhenIdle) {
    load();
    mPlugin.sendMessage(AcRx::kInitAppMsg);
    // The timer is set anew for 100 ms after each tick and stops after the third, so 800 ms leaves
    // ample room and a fourth tick would show.
    int ticks = zvacad::pumpMessages(800);
    EXPECT_EQ(ticks, 3);
    auto t = zvacad::transcript();
    // The transcript writes a line break as a backslash and an n, hence the doubled backslash.
    EXPECT_EQ(count(t, "print \"\\ntick 3\""), 1u);
    EXPECT_EQ(count(t, "command Tiny_Hello"), 1u);
    auto locks = zvacad::locks();
    // Three ticks, each with one lock and one unlock, make six records; the even indexes are the
    // locks.
    ASSERT_EQ(locks.size(), 6u);
    for (size_t i = 0; i < locks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(locks[i].isLock, i % 2 == 0);
        EXPECT_EQ(locks[i].document, "Drawing1.dwg");
    }
    // Only the first tick queues a string, however many follow.
    ASSERT_EQ(zvacad::commandStrings().size(), 1u);
    EXPECT_EQ(zvacad::commandStrings()[0].text, "Tiny_Hello\n");
    EXPECT_EQ(zvacad::pendingCommandStrings(), 0u);
    EXPECT_TRUE(zvacad::faults().empty());
    // Stops a pending timer and removes the commands while the module's code is still loaded;
    // TearDown sends no message itself.
    mPlugin.sendMessage(AcRx::kUnloadAppMsg);
}

TEST_F(AcadPlugin, ACommandThatLeavesASetAndAnObjectOpenIsCaught) {
    load();
    mPlugin.sendMessage(AcRx::kInitAppMsg);
    // Tiny_Leak returns early when nothing is selected, so without this line there would be
    // nothing to catch.
    zvacad::setPickfirst({zvacad::addLine({0, 0, 0}, {1, 1, 1})});
    EXPECT_TRUE(zvacad::runCommand("Tiny_Leak"));
    auto f = zvacad::faults();
    // One fault for the set and one for the entity, both reported when the command ends, without a
    // call to endOfTurn here.
    ASSERT_EQ(f.size(), 2u);
    EXPECT_NE(f[0].find("after command Tiny_Leak"), std::string::npos);
    EXPECT_NE(f[1].find("after command Tiny_Leak"), std::string::npos);
    mPlugin.sendMessage(AcRx::kUnloadAppMsg);
}

TEST_F(AcadPlugin, AFileThatIsNoPluginIsRefused) {
    std::string error;
    // The two literals join into one path, the host program's name with "-missing" added.
    EXPECT_FALSE(mPlugin.load(ZV_ACAD_HOST_PATH "-missing", error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(mPlugin.isLoaded());
}

TEST(AcadHostProgram, TranscriptOfTheTinyPluginMatchesTheExpectation) {
    zvtest::TempDir dir("acad_host");
    const std::string args[] = {"--transcript",      dir / "transcript.txt",
                                "--printed",         dir / "printed.txt",
                                ZV_ACAD_TINY_PLUGIN, ZV_ACAD_FIXTURES "/tiny_plugin.script"};
    // The count has to match the number of entries in args.
    int rc = zvplat::spawnProgram(ZV_ACAD_HOST_PATH, args, 6, true);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(zvtest::readFile(dir / "transcript.txt"),
              zvtest::readFile(ZV_ACAD_FIXTURES "/tiny_plugin.transcript"));
    // The number in brackets counts visits per document. The plug-in queues its command once,
    // after tick 1, so the second greeting comes from the script.
    EXPECT_EQ(zvtest::readFile(dir / "printed.txt"),
              "\ntiny loaded\n\ntick 1\nHello from Drawing1.dwg (1)\n\ntick 2\ntick 3"
              "\nHello from Drawing1.dwg (2)\n\ntiny unloaded after 3 ticks\n");
}

TEST(AcadHostProgram, AScriptLineItCannotRunStopsTheScript) {
    zvtest::TempDir dir("acad_host");
    // The unknown instruction sits between two good lines, so the test can tell that the script
    // stops there and does not skip ahead.
    zvtest::writeFile(dir / "bad.script", "pump 10\nfly away\ncommand Tiny_Hello\n");
    const std::string args[] = {"--transcript", dir / "transcript.txt", ZV_ACAD_TINY_PLUGIN,
                                dir / "bad.script"};
    // A stopped script shows in the exit code, 3 instead of 0.
    EXPECT_EQ(zvplat::spawnProgram(ZV_ACAD_HOST_PATH, args, 4, true), 3);
    std::string t = zvtest::readFile(dir / "transcript.txt");
    EXPECT_NE(t.find("script stopped: line 2: unknown instruction 'fly'"), std::string::npos);
    EXPECT_EQ(t.find("command Tiny_Hello"), std::string::npos);
    // The plug-in is unloaded even when the script stops early.
    EXPECT_NE(t.find("unloaded"), std::string::npos);
}

}  // namespace
