// The upgrader's file operations on real files in a temporary folder: the
// version of a settings file, the scan for .cfg files (order, names, links)
// and the version stamp with each of its failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cfg_upgrader.h"
#include "file_size_limit.h"
#include "file_util.h"
#include "log_capture.h"
#include "temp_dir.h"
#include "text_forms.h"

using zvtest::readFile;
using zvtest::writeFile;
namespace fs = std::filesystem;

namespace {

using zvtest::crlf;
// The INI writer's layout: key and value left-aligned in their columns.
using zvtest::padded;

// Googletest builds a new fixture object for every test, so each one starts with an empty
// temporary folder of its own and no file passes from one test to the next.
class UpgraderFilesTest : public ::testing::Test {
protected:
    std::string path(const std::string &rel) const { return mDir / rel; }
    // The text holds a section but no version, which is enough for the scan tests: they compare
    // paths alone.
    void touch(const std::string &rel) { writeFile(path(rel), "[PROGRAM]\r\n"); }
    // Starts from an empty list, so the result is exactly what one readFolders call adds, in the
    // order it adds it.
    std::vector<std::string> scan() const {
        std::vector<std::string> list;
        CfgUpgrader::readFolders(mDir.path(), list);
        return list;
    }

    zvtest::TempDir mDir{"zv_upgrader_files"};
};

TEST_F(UpgraderFilesTest, ReadCfgVersionTrimsTheValue) {
    // The value sits between spaces, a tab and a trailing comment, all of which must go. The
    // second version, 9.9.9 under [LOGGING], would show up if the lookup ignored sections or took
    // the last match.
    writeFile(path("daemon.ini"), crlf({"# daemon", "", "[PROGRAM]", "\tname = x",
                                        "\tversion\t=  2.8.5   \t# the version", "", "[LOGGING]",
                                        "\tversion = 9.9.9"}));
    EXPECT_EQ(CfgUpgrader::readCfgVersion(path("daemon.ini")), "2.8.5");
}

TEST_F(UpgraderFilesTest, ReadCfgVersionOfMissingFileIsEmptyWithOneErrorLine) {
    std::string missing = path("none.ini");
    ::testing::internal::CaptureStderr();
    std::string version = CfgUpgrader::readCfgVersion(missing);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(version, "");
    // Compared whole, so a second line or a path cut short fails as well.
    EXPECT_EQ(err, "Reading '" + missing + "' failed with ec 1!\n");
}

TEST_F(UpgraderFilesTest, ReadCfgVersionWithoutSectionOrKeyIsEmpty) {
    // The first text has the key under the wrong section, the second has the right section without
    // the key. Both are written to the same daemon.ini, the later replacing the earlier.
    for (const std::string &text :
         {crlf({"[BASIC]", "\tversion = 2.8.5"}), crlf({"[PROGRAM]", "\tname = x", "", "x = 1"})}) {
        SCOPED_TRACE(text);
        writeFile(path("daemon.ini"), text);
        EXPECT_EQ(CfgUpgrader::readCfgVersion(path("daemon.ini")), "");
    }
}

TEST_F(UpgraderFilesTest, GetFileExtension) {
    // The extension runs from the last dot to the end, dot included, so "a.b.cfg" gives ".cfg" and
    // "dotAtEnd." gives ".". Case is kept. A name that is all extension, ".cfg", returns itself,
    // where std::filesystem's extension() would return nothing.
    const std::pair<const char *, const char *> cases[] = {
        {"a.b.cfg", ".cfg"}, {"Profile.cfg", ".cfg"}, {"noDot", ""}, {"dotAtEnd.", "."},
        {".cfg", ".cfg"},    {"x.CFG", ".CFG"},       {"", ""}};
    for (const auto &[name, extension] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(CfgUpgrader::getFileExtension(name), extension);
    }
}

TEST_F(UpgraderFilesTest, ReadFoldersTakesCfgFilesInNameOrderCommonLast) {
    touch("common.cfg");
    touch("Devices/B1/common.cfg");
    touch("Devices/B1/app.cfg");
    touch("Devices/A1/zz.cfg");
    touch("Devices/A1/common.cfg");
    touch("Devices/A1/Sub/common.cfg");
    touch("Devices/B.txt");
    touch("Applications/C.cfg");
    touch("a.b.cfg");
    touch("x.CFG");
    touch(".cfg");
    touch("noext");
    // A folder whose name ends in .cfg must not be listed as a file.
    fs::create_directories(path("Empty.cfg"));
    // Files and folders of one level are sorted together by character code: '.' before capitals,
    // capitals before small letters. So "Sub" is entered before "zz.cfg" is listed. common.cfg is
    // the exception, coming after everything else in its folder, even after "zz.cfg". B.txt, noext
    // and x.CFG are absent, the last because the match is case-sensitive.
    std::vector<std::string> expected = {
        path(".cfg"),
        path("Applications/C.cfg"),
        path("Devices/A1/Sub/common.cfg"),
        path("Devices/A1/zz.cfg"),
        path("Devices/A1/common.cfg"),
        path("Devices/B1/app.cfg"),
        path("Devices/B1/common.cfg"),
        path("a.b.cfg"),
        path("common.cfg"),
    };
    EXPECT_EQ(scan(), expected);
}

TEST_F(UpgraderFilesTest, ReadFoldersAppendsToTheList) {
    touch("a.cfg");
    std::vector<std::string> list = {"before"};
    CfgUpgrader::readFolders(mDir.path(), list);
    EXPECT_EQ(list, (std::vector<std::string>{"before", path("a.cfg")}));
}

TEST_F(UpgraderFilesTest, ReadFoldersFollowsNoLink) {
    zvtest::TempDir outside("zv_upgrader_outside");
    writeFile(outside / "foreign.cfg", "[PROGRAM]\r\n");
    touch("Devices/A1/own.cfg");
    // A loop back to the folder's own top, a folder and a file outside it.
    fs::create_directory_symlink(mDir.path(), path("Devices/A1/loop"));
    fs::create_directory_symlink(outside.path(), path("Devices/outside"));
    fs::create_symlink(outside / "foreign.cfg", path("Devices/A1/linked.cfg"));
    // Following the loop would list own.cfg again under a longer path; following either of the
    // other links would add foreign.cfg.
    EXPECT_EQ(scan(), (std::vector<std::string>{path("Devices/A1/own.cfg")}));
}

TEST_F(UpgraderFilesTest, ReadFoldersOfMissingFolderAddsNothing) {
    std::vector<std::string> list;
    CfgUpgrader::readFolders(path("missing"), list);
    EXPECT_TRUE(list.empty());
}

TEST_F(UpgraderFilesTest, WriteVersionInFileRewritesOnlyTheVersionLine) {
    writeFile(path("a.cfg"), crlf({"# head", "[PROGRAM]", "\tname = A", "\tversion = 2.2.0 # kept",
                                   "", "[BASIC]", "\tversion = 1"}));
    EXPECT_EQ(CfgUpgrader::writeVersionInFile(path("a.cfg"), "2.3.0"), 0);
    // The version line is laid out anew, its value padded to 34 columns with the old comment
    // behind it. The other lines, including [BASIC]'s own version, stay byte for byte.
    EXPECT_EQ(readFile(path("a.cfg")),
              crlf({"# head", "[PROGRAM]", "\tname = A",
                    "\t" + padded("version", 32) + "= " + padded("2.3.0", 34) + "# kept", "",
                    "[BASIC]", "\tversion = 1"}));
    EXPECT_EQ(CfgUpgrader::readCfgVersion(path("a.cfg")), "2.3.0");
}

TEST_F(UpgraderFilesTest, WriteVersionInFileFailuresLeaveTheFile) {
    const std::string noSection = crlf({"[BASIC]", "\tversion = 2.2.0"});
    const std::string noKey = crlf({"[PROGRAM]", "\tname = A"});
    // The comment line of 4096 characters takes the file well past the 1024-byte limit set below,
    // while its section and key are valid, so only the writing can fail.
    std::string big = crlf({"[PROGRAM]", "\tversion = 2.2.0"}) + std::string(4096, '#') + "\r\n";
    writeFile(path("noSection.cfg"), noSection);
    writeFile(path("noKey.cfg"), noKey);
    writeFile(path("big.cfg"), big);

    zvtest::LogCapture log("zv_upgrader_files_log", "log.txt");
    // The codes tell the stages apart: -1 for a file that cannot be read, -2 for a missing section
    // or key, -3 for a failed write.
    EXPECT_EQ(CfgUpgrader::writeVersionInFile(path("missing.cfg"), "2.3.0"), -1);
    EXPECT_FALSE(fs::exists(path("missing.cfg")));
    EXPECT_EQ(CfgUpgrader::writeVersionInFile(path("noSection.cfg"), "2.3.0"), -2);
    EXPECT_EQ(readFile(path("noSection.cfg")), noSection);
    EXPECT_EQ(CfgUpgrader::writeVersionInFile(path("noKey.cfg"), "2.3.0"), -2);
    EXPECT_EQ(readFile(path("noKey.cfg")), noKey);
    {
        // The new content cannot be written whole.
        zvtest::FileSizeLimit limit(1024);
        // Without an active limit the write would succeed and the -3 case would test nothing, so
        // the test stops here.
        ASSERT_TRUE(limit.isActive());
        EXPECT_EQ(CfgUpgrader::writeVersionInFile(path("big.cfg"), "2.3.0"), -3);
    }
    // Read after the limit's scope has ended. The old content must be there in full, not cut at
    // 1024 bytes.
    EXPECT_EQ(readFile(path("big.cfg")), big);
    std::string text = log.stop();
    EXPECT_NE(text.find("'" + path("missing.cfg") + "' could not be read!"), std::string::npos);
    EXPECT_NE(text.find("Parameter 'version' could not be set to 2.3.0!"), std::string::npos);
    EXPECT_NE(text.find("'" + path("big.cfg") + "' could not be written!"), std::string::npos);
    EXPECT_NE(text.find("CfgUpgrader::writeVersionInFile"), std::string::npos);
}

}  // namespace
