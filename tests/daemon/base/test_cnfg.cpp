#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include "file_util.h"
#include "log_capture.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "cnfg.h"
#include "util.h"

using zvtest::readFile;
using zvtest::TempDir;

namespace {
const std::string kFixtures = std::string(ZV_FIXTURES_DIR) + "/base/";

// Both line ends of the same content: every reading case holds for each.
class CnfgFiles : public testing::TestWithParam<const char *> {
protected:
    void SetUp() override {
        mPath = mDir / GetParam();
        std::filesystem::copy_file(kFixtures + GetParam(), mPath);
    }
    TempDir mDir;
    std::string mPath;
};
}  // namespace

TEST_P(CnfgFiles, ReadByKey) {
    int err = -1;
    Cnfg c(mPath, &err);
    ASSERT_EQ(err, 0);
    struct {
        const char *section;
        const char *key;
        bool trim;
        int code;
        const char *value;
    } cases[] = {
        {"PROGRAM", "deviceTimeOut", true, 0, "1000"},
        {"PROGRAM", "deviceTimeOut", false, 0, " 1000   "},  // untrimmed keeps the blanks
        {"PROGRAM", "port", true, 0, "31415"},               // the first of two sections
        {"PROGRAM", "keyAlone", true, 0, ""},
        {"PROGRAM", "keyEq", false, 0, ""},
        {"PROGRAM", "spaced", true, 0, "a b = c"},  // a further "=" belongs to the value
        {"PROGRAM", "hiddenKey", true, 3, ""},      // behind an indented comment
        {"LOGGING", "x", true, 3, ""},              // "[ LOGGING ]" is another section
        {"LOGGING", "logFile", true, 0, "zv_daemon_log.txt"},
        {"LOGGING", "maxSize", true, 0, "5000"},  // TABs separate too
        {"LOGGING", "warning", true, 0, "on"},    // past a comment in the first column
        {"LOGGING", "after", true, 3, ""},        // behind an empty line
        {"program", "port", true, 0, "2"},        // names are case-sensitive
        {"EMPTY", "any", true, 3, ""},
        {"MISSING", "port", true, 2, "untouched"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(std::string(k.section) + "/" + k.key);
        std::string value = "untouched";
        EXPECT_EQ(c.getParameter(k.key, value, k.section, k.trim), k.code);
        EXPECT_EQ(c.mErrCode, k.code);
        EXPECT_EQ(value, k.value);
    }
}

TEST_P(CnfgFiles, ReadByPositionAndInOrder) {
    Cnfg c(mPath, nullptr);
    std::string key = "ignored", value;
    EXPECT_EQ(c.getParameterAt(key, value, "LOGGING", 1, true), 0);
    EXPECT_EQ(key, "maxSize");
    EXPECT_EQ(value, "5000");
    EXPECT_EQ(c.getParameterAt(key, value, "LOGGING", 2, true), 0);
    EXPECT_EQ(key, "warning");
    EXPECT_EQ(c.getParameterAt(key, value, "LOGGING", 3, true), 3);
    EXPECT_EQ(c.getParameterAt(key, value, "LOGGING", -1, true), 3);
    EXPECT_EQ(c.getParameterAt(key, value, "EMPTY", 0, true), 3);
    EXPECT_EQ(c.getParameterAt(key, value, "NOPE", 0, true), 2);

    // One parameter after the other until the section ends.
    ASSERT_EQ(c.findSection("PROGRAM"), 0);
    std::vector<std::string> keys;
    std::string k, v;
    while (c.readNextParameter(k, v, true) == 0)
        keys.push_back(k);
    EXPECT_EQ(c.mErrCode, Cnfg::NO_FURTHER_PARAMETER);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"deviceTimeOut", "port", "keyAlone", "keyEq", "spaced"}));
    // An empty section name goes on from the read position.
    EXPECT_EQ(c.getParameter("hiddenKey", v, "", true), 0);
    EXPECT_EQ(v, "7");
}

TEST_P(CnfgFiles, InPlaceChangesGiveTheExpectedBytes) {
    Cnfg c(mPath, nullptr);
    EXPECT_EQ(c.setParameter("deviceTimeOut", "20", "PROGRAM"), 0);
    EXPECT_EQ(c.setParameter("port", "8080", "PROGRAM"), 0);
    EXPECT_EQ(c.setParameter("keyAlone", "now", "PROGRAM"), 0);
    EXPECT_EQ(c.setParameter("hiddenKey", "8", "PROGRAM"), 0);  // found by a change
    EXPECT_EQ(c.setParameter("maxSize", "42", "LOGGING"), 0);
    EXPECT_EQ(c.setParameter("after", "x", "LOGGING"), 0);        // past the empty line
    EXPECT_EQ(c.setParameterAt("newKey", "v", "LOGGING", 2), 0);  // the comment line
    EXPECT_EQ(c.setParameter("port", "9", "LOGGING"), 3);         // stops at the next section
    EXPECT_EQ(c.setParameter("nothing", "9", "EMPTY"), 3);
    EXPECT_EQ(c.setParameter("port", "9", "NOPE"), 2);
    EXPECT_EQ(c.setParameterAt("k", "v", "EMPTY", 0), 3);
    // The head of the next section is no line of this one.
    EXPECT_EQ(c.setParameterAt("k", "v", "program", 1), 3);

    // Reads still see the old content until the file is written.
    std::string value;
    EXPECT_EQ(c.getParameter("port", value, "PROGRAM", true), 0);
    EXPECT_EQ(value, "31415");
    EXPECT_EQ(c.writeFile(), 0);
    std::string expected = std::string(GetParam()).find("crlf") != std::string::npos
                               ? "settings_crlf_changed.ini"
                               : "settings_lf_changed.ini";
    EXPECT_EQ(readFile(mPath), readFile(kFixtures + expected));
    EXPECT_EQ(c.getParameter("port", value, "PROGRAM", true), 0);
    EXPECT_EQ(value, "8080");
    EXPECT_EQ(c.getParameter("keyAlone", value, "PROGRAM", true), 0);
    EXPECT_EQ(value, "now");
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mDir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

INSTANTIATE_TEST_SUITE_P(LineEnds, CnfgFiles,
                         testing::Values("settings_lf.ini", "settings_crlf.ini"));

TEST(Cnfg, SuccessiveChangesWithoutSectionWalkDown) {
    TempDir dir;
    std::string path = dir / "walk.ini";
    zvtest::writeFile(path, "[A]\na = 1\nb = 2\na = 3\n[B]\na = 4\n");
    Cnfg c(path, nullptr);
    EXPECT_EQ(c.setParameter("b", "x", ""), 2);  // nothing loaded yet
    EXPECT_EQ(c.mSection, "");
    EXPECT_EQ(c.setParameter("a", "first", "A"), 0);
    EXPECT_EQ(c.setParameter("a", "second", ""), 0);  // the next "a" below
    EXPECT_EQ(c.setParameter("a", "third", ""), 3);   // section B ends the walk
    EXPECT_EQ(c.writeFile(), 0);
    std::string v;
    Cnfg d(path, nullptr);
    d.getParameter("a", v, "A", true);
    EXPECT_EQ(v, "first");
    d.findSection("A");
    std::string k;
    d.readNextParameter(k, v, true);
    d.readNextParameter(k, v, true);
    d.readNextParameter(k, v, true);
    EXPECT_EQ(v, "second");
    // A value shorter than the old one leaves nothing of it.
    EXPECT_EQ(readFile(path).find("1"), std::string::npos);
}

// A change that gives a line another key, or makes a comment line a key
// line, moves the line to its new key for the changes and reads after it.
TEST(Cnfg, RenamedLinesAreFoundByTheirNewKey) {
    TempDir dir;
    std::string path = dir / "renamed.ini";
    zvtest::writeFile(path, "[A]\nold = 1\nother = 2\n# note\n[B]\nold = 3\n");
    Cnfg c(path, nullptr);
    EXPECT_EQ(c.setParameter("other", "two", "A"), 0);  // a value only: same key
    EXPECT_EQ(c.setParameterAt("renamed", "x", "A", 0), 0);
    EXPECT_EQ(c.setParameter("old", "y", "A"), 3);  // the one of B lies past the section
    EXPECT_EQ(c.setParameter("renamed", "z", "A"), 0);
    EXPECT_EQ(c.setParameterAt("fresh", "f", "A", 2), 0);  // the comment line
    EXPECT_EQ(c.setParameter("fresh", "g", "A"), 0);
    EXPECT_EQ(c.setParameter("old", "4", "B"), 0);
    ASSERT_EQ(c.writeFile(), 0);

    Cnfg d(path, nullptr);
    struct {
        const char *section;
        const char *key;
        int code;
        const char *value;
    } cases[] = {
        {"A", "renamed", 0, "z"}, {"A", "other", 0, "two"}, {"A", "fresh", 0, "g"},
        {"A", "old", 3, ""},      {"B", "old", 0, "4"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(std::string(k.section) + "/" + k.key);
        std::string value = "untouched";
        EXPECT_EQ(d.getParameter(k.key, value, k.section, true), k.code);
        EXPECT_EQ(value, k.value);
    }
    // The written file reads back the same through the object that wrote it.
    std::string value;
    EXPECT_EQ(c.getParameter("fresh", value, "A", true), 0);
    EXPECT_EQ(value, "g");
}

// Many keys, each in several sections: every one is found in its own
// section, with the value of that section.
TEST(Cnfg, ManyKeysInManySections) {
    TempDir dir;
    std::string path = dir / "many.ini";
    std::string text;
    for (int s = 0; s < 5; ++s) {
        text += "[S" + std::to_string(s) + "]\r\n";
        for (int k = 0; k < 300; ++k)
            text += "\tkey" + std::to_string(k) + " = " + std::to_string(s * 1000 + k) + "\r\n";
    }
    zvtest::writeFile(path, text);
    Cnfg c(path, nullptr);
    for (int s = 4; s >= 0; --s) {
        for (int k : {0, 1, 150, 299}) {
            std::string value;
            const std::string section = "S" + std::to_string(s);
            ASSERT_EQ(c.getParameter("key" + std::to_string(k), value, section, true), 0);
            EXPECT_EQ(value, std::to_string(s * 1000 + k));
            ASSERT_EQ(c.setParameter("key" + std::to_string(k), "v" + value, section), 0);
        }
    }
    ASSERT_EQ(c.writeFile(), 0);
    std::string value;
    EXPECT_EQ(c.getParameter("key150", value, "S3", true), 0);
    EXPECT_EQ(value, "v3150");
    EXPECT_EQ(c.getParameter("key151", value, "S3", true), 0);
    EXPECT_EQ(value, "3151");
    EXPECT_EQ(c.getParameter("key300", value, "S3", true), 3);
}

TEST(Cnfg, ErrorsAndTexts) {
    int err = -1;
    Cnfg c("/nonexistent/dir/file.ini", &err);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(c.getErrText(), "File '/nonexistent/dir/file.ini' not found!");
    std::string k, v = "keep";
    // Every lookup and change on a file that did not open fails.
    EXPECT_EQ(c.readNextParameter(k, v, true), 4);
    EXPECT_EQ(c.findSection("A"), 2);
    EXPECT_EQ(c.getErrText(), "Section 'A' not found!");
    v = "keep";
    EXPECT_EQ(c.getParameter("key", v, "A", true), 2);
    EXPECT_EQ(v, "keep");
    EXPECT_EQ(c.getParameter("key", v, "", true), 3);
    EXPECT_EQ(c.getErrText(),
              "Parameter 'key' in section 'A' not found! (/nonexistent/dir/file.ini)");
    EXPECT_EQ(c.getParameterAt(k, v, "A", 0, true), 2);
    EXPECT_EQ(c.setParameter("key", "v", "A"), 2);
    EXPECT_EQ(c.setParameterAt("key", "v", "A", 0), 2);
    EXPECT_EQ(c.writeFile(), 0);  // nothing loaded, nothing written
    EXPECT_FALSE(std::filesystem::exists("/nonexistent/dir/file.ini"));

    TempDir dir;
    std::string path = dir / "s.ini";
    zvtest::writeFile(path, "[S]\nk = 1\n");
    Cnfg ok(path, nullptr);
    EXPECT_EQ(ok.getErrText(), "OK");
    ok.findSection("S");
    ok.readNextParameter(k, v, true);
    EXPECT_EQ(ok.readNextParameter(k, v, true), 4);
    EXPECT_EQ(ok.getErrText(), "No further parameter in section 'S'!");
    ok.mErrCode = 17;
    EXPECT_EQ(ok.getErrText(), "Unknown error in class Cnfg!");
    EXPECT_EQ(Cnfg(dir.path(), &err).mErrCode, 1);  // a folder is no file
    EXPECT_EQ(Cnfg("/tmp/" + std::string(5000, 'c'), &err).mErrCode, 1);
}

// A FIFO, a device, a socket or a folder where a settings file is expected,
// or a file far larger than any settings file, is not read: the open fails
// at once as for a missing file, every look-up fails, and the log says why.
TEST(Cnfg, OnlyARegularFileOfBoundedSizeIsRead) {
    TempDir dir("zv_cnfg_hostile");
    const std::string head = "[S]\r\nk = v\r\n";
    ASSERT_EQ(::mkfifo((dir / "fifo.ini").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "zero.ini");
    std::filesystem::create_directory(dir / "folder.ini");
    const int sd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string socketPath = dir / "socket.ini";
    ASSERT_LT(socketPath.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(sd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    // Exactly at the bound, and one byte beyond it.
    const std::string atBound = head + std::string(Cnfg::MAX_FILE_SIZE - head.size(), '#');
    zvtest::writeFile(dir / "bound.ini", atBound);
    zvtest::writeFile(dir / "large.ini", atBound + "#");

    const std::string notRegular = "' is not read: not a regular file!";
    const std::string tooLarge = "' is not read: larger than 1048576 bytes!";
    struct {
        const char *name;
        int code;
        const std::string &reason;
    } cases[] = {
        {"fifo.ini", 1, notRegular},   {"zero.ini", 1, notRegular}, {"folder.ini", 1, notRegular},
        {"socket.ini", 1, notRegular}, {"large.ini", 1, tooLarge},  {"bound.ini", 0, ""},
    };
    zvtest::LogCapture log("zv_cnfg_hostile_log", "log.txt");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        int err = -1;
        Cnfg cnfg(path, &err);
        EXPECT_EQ(err, c.code);
        std::string value = "untouched";
        EXPECT_EQ(cnfg.getParameter("k", value, "S", true), c.code == 0 ? 0 : 2);
        EXPECT_EQ(value, c.code == 0 ? "v" : "untouched");
        if (c.code != 0) {
            EXPECT_EQ(cnfg.getErrText(), "Section 'S' not found!");
            EXPECT_NE(log.text().find("'" + path + c.reason), std::string::npos) << log.text();
        } else {
            EXPECT_EQ(log.text().find(path), std::string::npos) << log.text();
        }
    }
    // A missing file is no news: no reason line.
    Cnfg missing(dir / "missing.ini", nullptr);
    EXPECT_EQ(missing.mErrCode, 1);
    EXPECT_EQ(log.text().find(dir / "missing.ini"), std::string::npos);
    // The look for a file does not wait for a FIFO's writer either.
    EXPECT_TRUE(Util::fileExists(dir / "fifo.ini"));
    EXPECT_FALSE(Util::fileExists(dir / "folder.ini"));
    ::close(sd);
}

TEST(Cnfg, FailedWriteIsReportedAndKeepsTheLines) {
    TempDir dir;
    std::string path = dir / "s.ini";
    zvtest::writeFile(path, "[S]\nk = 1\n");
    Cnfg c(path, nullptr);
    ASSERT_EQ(c.setParameter("k", "2", "S"), 0);
    // The file's place is taken by a folder that holds something: the new
    // content cannot take its name.
    std::filesystem::remove(path);
    std::filesystem::create_directories(path + "/inside");
    EXPECT_EQ(c.writeFile(), 1);
    EXPECT_EQ(c.mErrCode, 1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);  // no temporary file left behind
    // The changed lines are kept, and a later write goes through.
    std::filesystem::remove_all(path);
    EXPECT_EQ(c.writeFile(), 0);
    EXPECT_EQ(readFile(path), "[S]\n" + std::string("k") + std::string(31, ' ') + "= 2" +
                                  std::string(33, ' ') + "\n");
}

TEST(Cnfg, SplitLine) {
    Cnfg c;
    auto p = c.splitLine("\tdeviceTimeOut   = 1000   # comment");
    EXPECT_EQ(p.kind, Cnfg::LineParts::KEY);
    EXPECT_EQ(p.indent, "\t");
    EXPECT_EQ(p.key, "deviceTimeOut");
    EXPECT_EQ(p.separator, "=");
    EXPECT_EQ(p.value, " 1000   ");
    EXPECT_EQ(p.rest, "# comment");
    p = c.splitLine("ke#y = v");  // "#" before the separator belongs to the key
    EXPECT_EQ(p.key, "ke#y");
    p = c.splitLine("  [Sec] tail");
    EXPECT_EQ(p.kind, Cnfg::LineParts::SECTION);
    EXPECT_EQ(p.section, "Sec");
    EXPECT_EQ(p.rest, " tail");
    p = c.splitLine("[ PROGRAM ]");
    EXPECT_EQ(p.section, " PROGRAM ");
    p = c.splitLine("[open");
    EXPECT_EQ(p.kind, Cnfg::LineParts::EMPTY);
    EXPECT_TRUE(p.key.empty());
    p = c.splitLine(" \t ");
    EXPECT_EQ(p.indent, " \t ");
    std::string t = " \t a b \t";
    Cnfg::trim(t);
    EXPECT_EQ(t, "a b");
    t = "  \t";
    Cnfg::trim(t);
    EXPECT_EQ(t, "");
}
