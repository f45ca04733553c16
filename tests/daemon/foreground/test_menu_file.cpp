// Menu files: the entries of [MenuBar] with their counting rules, and names
// that must not become part of a path.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "daemon.h"
#include "file_util.h"
#include "service_daemon.h"
#include "zvplat/desktop_control.h"

namespace {

// Writes menu files into the Applications folder of the profile's settings and checks which
// entries the daemon's loadMenuFile reads from them. A test calls writeMenu and then textsOf with
// the same bare name; both the writer here and the loader supply the folder and the ".mnu" ending.
// SetUp resets the desktop before it makes the daemon, so a test must not use mDaemon earlier. The
// tests cover the counting and section rules, the entry names, a missing file and names that hold
// path parts.
class MenuFileTest : public zvtest::ServiceDaemonTest {
protected:
    MenuFileTest() : ServiceDaemonTest("zv_menu_file") {}
    void SetUp() override {
        zvplat::resetDesktop();
        makeQuietDaemon();
    }
    void TearDown() override { zvplat::resetDesktop(); }

    void writeMenu(const std::string &name, const std::string &text) {
        zvtest::writeFile(mProfile.settingsDir() + "/Applications/" + name + ".mnu", text);
    }
    // Keeps only the second half of each pair, in list order. The list starts empty on each call,
    // so entries of an earlier load cannot mix in.
    std::vector<std::string> textsOf(const std::string &name) {
        ApplFuncList list;
        mDaemon->loadMenuFile(name, list);
        std::vector<std::string> texts;
        for (const auto &entry : list)
            texts.push_back(entry.second);
        return texts;
    }
};

using Texts = std::vector<std::string>;

TEST_F(MenuFileTest, EntriesAreCountedByTheirText) {
    struct MenuCase {
        const char *mWhat;
        const char *mFile;
        Texts mTexts;
    };
    // A text runs from the first '}' to the bar, so "{a}b}c|d" gives "b}c". Without a brace it
    // starts right after '=', which is why "4 = plain" keeps its blank. The entry "{}|nothing" has
    // an empty text and is left out, while a single blank counts.
    const MenuCase cases[] = {
        {"labels, descriptions, an empty text and a comment",
         "[Modes]\nm = {x}mode\n[MenuBar]\n1 = {Line}_line|Draws lines\n2 = {Circle}_circle\n"
         "3 = {}|nothing\n# comment\n4 = plain\n",
         {"_line", "_circle", " plain"}},
        {"an empty line ends the section",
         "[MenuBar]\n1 = {Line}_line\n2 = {Circle}_circle\n\n3 = {Arc}_arc\n",
         {"_line", "_circle"}},
        {"an indented comment ends the section",
         "[MenuBar]\n1 = {Line}_line\n2 = {Circle}_circle\n # note\n3 = {Arc}_arc\n",
         {"_line", "_circle"}},
        {"the next section ends it", "[MenuBar]\n1 = a\n[Modes]\n2 = b\n", {" a"}},
        {"a bar before the brace", "[MenuBar]\n1=x|{y}\n", {"x"}},
        {"the first of two braces before the bar", "[MenuBar]\n1={a}b}c|d\n", {"b}c"}},
        {"blanks after the brace are a text", "[MenuBar]\n1 = {a} |desc\n", {" "}},
        {"a value ends at '#'", "[MenuBar]\n1=^C^C_line # draw\n", {"^C^C_line "}},
        {"duplicates count", "[MenuBar]\n1=a\n1=a\n", {"a", "a"}},
        {"CR LF lines", "[MenuBar]\r\n1=a\r\n2=b\r\n", {"a", "b"}},
        {"an empty CR LF line ends the section", "[MenuBar]\r\n1=a\r\n\r\n2=b\r\n", {"a"}},
        {"a line that begins with a stray CR is read over",
         "[MenuBar]\r\n1=a\r\n\r\r\n2=b\r\n",
         {"a", "b"}},
        {"no section", "[Modes]\n1 = a\n", {}},
        {"an empty section", "[MenuBar]\n", {}},
    };
    int n = 0;
    for (const MenuCase &c : cases) {
        SCOPED_TRACE(c.mWhat);
        // Each case gets its own file, appl0, appl1 and so on, so no result can come from the text
        // of a previous case.
        const std::string name = "appl" + std::to_string(n++);
        writeMenu(name, c.mFile);
        EXPECT_EQ(textsOf(name), c.mTexts);
    }
}

TEST_F(MenuFileTest, NamesAreTheKeysWithoutTheirFirstCharacter) {
    writeMenu("named", "[MenuBar]\nxLine=_line\nyCircle=_circle\n");
    ApplFuncList list;
    mDaemon->loadMenuFile("named", list);
    // The key "xLine" loses its 'x' and names the entry "Line"; a key of one character such as "1"
    // would leave an empty name.
    const ApplFuncList expected = {{"Line", "_line"}, {"Circle", "_circle"}};
    EXPECT_EQ(list, expected);
}

TEST_F(MenuFileTest, AMissingFileGivesNoEntriesAndAWarning) {
    EXPECT_EQ(textsOf("absent"), Texts{});
    EXPECT_TRUE(mProfile.waitForLog("absent.mnu' could not be read!"));
}

TEST_F(MenuFileTest, NamesThatAreNoPlainFileNameOpenNoFile) {
    // Files that an unchecked name would reach.
    zvtest::writeFile(mProfile.settingsDir() + "/x.mnu", "[MenuBar]\n1=escaped\n");
    // The folder "a" must really exist with b.mnu in it, so that an empty result for "a/b" means
    // the name was refused and not that the file was absent.
    std::filesystem::create_directories(mProfile.settingsDir() + "/Applications/a");
    zvtest::writeFile(mProfile.settingsDir() + "/Applications/a/b.mnu", "[MenuBar]\n1=sub\n");
    // The literal is split because a hex escape takes all hex digits that follow: "\x01d" would be
    // the single character 0x1d.
    writeMenu(std::string("c\x01") + "d", "[MenuBar]\n1=control\n");
    for (const std::string &name :
         {std::string("../x"), std::string("a/b"), std::string("c\x01") + "d", std::string("..")}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(textsOf(name), Texts{});
    }
}

}  // namespace
