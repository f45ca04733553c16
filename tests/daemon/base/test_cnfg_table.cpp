// Small handcrafted INI texts, each with a list of look-ups and changes run
// through one Cnfg in order. The expected results are worked out from the line
// syntax by hand: which line each operation reaches, where the read position
// stands afterwards, which duplicate wins, and the bytes written back.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "file_util.h"
#include "temp_dir.h"
#include "cnfg.h"

using zvtest::readFile;
using zvtest::TempDir;

namespace {

const char *const kUntouched = "untouched";

enum class Op {
    GET,
    GET_AT,
    FIND,
    NEXT,
    SET,
    SET_AT,
    WRITE
};

struct Step {
    Op op;
    std::string section;
    std::string key;    // looked up, or written
    std::string value;  // written
    int index = 0;
    bool doTrim = true;
    int code = 0;
    std::string wantKey;
    std::string wantValue;  // read; for WRITE the whole file
};

Step get(const std::string &section, const std::string &key, int code, const std::string &value,
         bool doTrim = true) {
    Step s{Op::GET, section, key, "", 0, doTrim, code, "", value};
    return s;
}

Step getAt(const std::string &section, int index, int code, const std::string &key,
           const std::string &value) {
    Step s{Op::GET_AT, section, "", "", index, true, code, key, value};
    return s;
}

Step find(const std::string &section, int code) {
    Step s{Op::FIND, section, "", "", 0, true, code, "", ""};
    return s;
}

Step next(int code, const std::string &key = "", const std::string &value = "",
          bool doTrim = true) {
    Step s{Op::NEXT, "", "", "", 0, doTrim, code, key, value};
    return s;
}

Step set(const std::string &section, const std::string &key, const std::string &value, int code) {
    Step s{Op::SET, section, key, value, 0, true, code, "", ""};
    return s;
}

Step setAt(const std::string &section, int index, const std::string &key, const std::string &value,
           int code) {
    Step s{Op::SET_AT, section, key, value, index, true, code, "", ""};
    return s;
}

Step write(const std::string &bytes) {
    Step s{Op::WRITE, "", "", "", 0, true, 0, "", bytes};
    return s;
}

// A rewritten key line: key padded to 32, the separator, a blank, the value
// padded to 34, then what followed the old value.
std::string line(const std::string &indent, const std::string &key, const std::string &sep,
                 const std::string &value, const std::string &rest = "") {
    auto pad = [](const std::string &text, size_t width) {
        return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
    };
    return indent + pad(key, 32) + sep + " " + pad(value, 34) + rest;
}

struct Case {
    const char *name;
    std::string text;
    std::vector<Step> steps;
};

std::string describe(const Step &s) {
    static const char *const names[] = {"get", "getAt", "find", "next", "set", "setAt", "write"};
    return std::string(names[static_cast<int>(s.op)]) + "('" + s.section + "', '" + s.key + "', " +
           std::to_string(s.index) + ")";
}

void runStep(Cnfg &c, const Step &s, const std::string &path) {
    switch (s.op) {
        case Op::GET: {
            std::string value = kUntouched;
            EXPECT_EQ(c.getParameter(s.key, value, s.section, s.doTrim), s.code);
            EXPECT_EQ(value, s.wantValue);
            break;
        }
        case Op::GET_AT: {
            std::string key = kUntouched;
            std::string value = kUntouched;
            EXPECT_EQ(c.getParameterAt(key, value, s.section, s.index, s.doTrim), s.code);
            EXPECT_EQ(key, s.wantKey);
            EXPECT_EQ(value, s.wantValue);
            break;
        }
        case Op::FIND: EXPECT_EQ(c.findSection(s.section), s.code); break;
        case Op::NEXT: {
            std::string key = kUntouched;
            std::string value = kUntouched;
            EXPECT_EQ(c.readNextParameter(key, value, s.doTrim), s.code);
            EXPECT_EQ(key, s.wantKey);
            EXPECT_EQ(value, s.wantValue);
            break;
        }
        case Op::SET: EXPECT_EQ(c.setParameter(s.key, s.value, s.section), s.code); break;
        case Op::SET_AT:
            EXPECT_EQ(c.setParameterAt(s.key, s.value, s.section, s.index), s.code);
            break;
        case Op::WRITE:
            EXPECT_EQ(c.writeFile(), 0);
            EXPECT_EQ(readFile(path), s.wantValue);
            break;
    }
    EXPECT_EQ(c.mErrCode, s.code);
}

std::vector<Case> cases() {
    const int NF = Cnfg::NO_FURTHER_PARAMETER;
    const int PNF = Cnfg::PARAMETER_NOT_FOUND;
    const int SNF = Cnfg::SECTION_NOT_FOUND;
    const std::string U = kUntouched;
    std::vector<Case> all;

    all.push_back({"KeysBeforeAnySectionAndDuplicateSectionsLf",
                   "top = 1\n[A]\nk = a=b # c\nk = second\n\n[B]\nx\ny =\n  [A]\nk = third",
                   {
                       // A fresh object reads from the top: keys before any section.
                       get("", "top", 0, "1"),
                       get("", "k", PNF, ""),  // the section line ends the run
                       get("A", "k", 0, "a=b"),
                       get("A", "k", 0, " a=b ", false),
                       find("A", 0),
                       next(0, "k", "a=b"),
                       next(0, "k", "second"),
                       next(NF),  // the empty line
                       next(NF),  // [B]
                       next(0, "x", ""),
                       next(0, "y", ""),
                       next(NF),  // the indented second [A]
                       next(0, "k", "third"),
                       next(NF),  // end of file, and it stays there
                       next(NF),
                       get("B", "y", 0, ""),
                       getAt("B", 0, 0, "x", ""),
                       getAt("B", 1, 0, "y", ""),
                       getAt("B", 2, PNF, U, U),
                       // The failed walk went past the second [A].
                       get("", "k", 0, "third"),
                       get("A", "third", PNF, ""),
                       set("A", "k", "X", 0),
                       set("", "k", "Y", 0),          // the next "k" below
                       set("", "k", "Z", PNF),        // over the empty line, stopped by [B]
                       set("B", "k", "Q", PNF),       // stopped by the second [A]
                       setAt("B", 2, "n", "v", PNF),  // the second [A] itself
                       setAt("B", 1, "y2", "v", 0),
                       set("A", "top", "T", PNF),
                       setAt("A", 3, "n", "v", PNF),  // [B]
                       setAt("A", 2, "e", "1", 0),    // the empty line becomes a key line
                       set("B", "y2", "w", 0),        // found by its new key
                       set("B", "y", "w", PNF),       // the old key is gone
                       set("", "k", "again", PNF),    // below y2: the second [A]
                       set("A", "e", "2", 0),
                       // Reads still see the file as it was.
                       get("A", "e", PNF, ""),
                       get("B", "y", 0, ""),
                       write("top = 1\n[A]\n" + line("", "k", "=", "X", "# c") + "\n" +
                             line("", "k", "=", "Y") + "\n" + line("", "e", "=", "2") +
                             "\n[B]\nx\n" + line("", "y2", "=", "w") + "\n  [A]\nk = third\n"),
                       get("A", "e", 0, "2"),
                       get("B", "y2", 0, "w"),
                       get("B", "y", PNF, ""),
                       getAt("A", 1, 0, "k", "Y"),
                   }});

    const std::string longValue = "a value that is longer than thirty-four characters";
    all.push_back(
        {"CommentsEmptySectionTrailingBlanksCrLf",
         "# head comment\r\n[EMPTY]\r\n[S]   # section comment\r\n\tkey1\t= v1   # c1\r\n"
         "# col0 comment\r\nkey2=v2   \r\n\t# indented\r\nkey3 = v3\r\n[T]\r\nkey1 = t1\r\n"
         "\r\n\r\n",
         {
             get("S", "key1", 0, "v1"),
             get("S", "key1", 0, " v1   ", false),
             get("S", "key2", 0, "v2"),  // past the comment in the first column
             get("S", "key2", 0, "v2   ", false),
             get("S", "key3", PNF, ""),  // behind the indented comment
             get("EMPTY", "key1", PNF, ""),
             getAt("EMPTY", 0, PNF, U, U),
             getAt("S", 1, 0, "key2", "v2"),
             getAt("S", 2, PNF, U, U),
             getAt("S", -1, PNF, U, U),
             get("T", "key1", 0, "t1"),
             get("S   ", "key1", SNF, U),
             get("s", "key1", SNF, U),
             find("S", 0),
             next(0, "key1", "v1"),
             next(0, "key2", "v2"),
             next(NF),
             next(0, "key3", "v3"),
             next(NF),  // [T]
             next(0, "key1", "t1"),
             next(NF),
             next(NF),
             next(NF),
             set("S", "key3", "x", 0),  // a change passes over the indented comment
             set("S", "key9", "x", PNF),
             set("EMPTY", "key1", "x", PNF),
             setAt("EMPTY", 0, "k", "v", PNF),  // [S]
             setAt("S", 1, "cc", "val", 0),     // the comment line becomes a key line
             set("S", "cc", "v2", 0),
             set("T", "key1", longValue, 0),
             // The line end of the file is kept; the empty lines at its end go.
             write(
                 "# head comment\r\n[EMPTY]\r\n[S]   # section comment\r\n\tkey1\t= v1   # c1\r\n" +
                 line("", "cc", "=", "v2", "# col0 comment") +
                 "\r\nkey2=v2   \r\n\t# indented\r\n" + line("", "key3", "=", "x") + "\r\n[T]\r\n" +
                 line("", "key1", "=", longValue) + "\r\n"),
             get("S", "cc", 0, "v2"),
             get("T", "key1", 0, longValue),
         }});

    all.push_back({"DuplicateKeysFirstWins",
                   "[D]\na = 1\na = 2\nb = 3\n[D]\na = 4\n",
                   {
                       get("D", "a", 0, "1"),
                       find("D", 0),
                       next(0, "a", "1"),
                       get("", "a", 0, "2"),
                       get("", "a", PNF, ""),  // b, then the second [D] ends the run
                       get("", "a", 0, "4"),
                       getAt("D", 1, 0, "a", "2"),
                       getAt("D", 2, 0, "b", "3"),
                       getAt("D", 3, PNF, U, U),
                       set("D", "a", "x", 0),
                       set("", "a", "y", 0),
                       set("", "a", "z", PNF),
                       set("D", "b", "q", 0),
                       get("D", "a", 0, "1"),
                       write("[D]\n" + line("", "a", "=", "x") + "\n" + line("", "a", "=", "y") +
                             "\n" + line("", "b", "=", "q") + "\n[D]\na = 4\n"),
                       get("D", "a", 0, "x"),
                       getAt("D", 1, 0, "a", "y"),
                   }});

    all.push_back({"KeysWithoutSeparatorCaseAndSeparatorRuns",
                   "[P]\nalone\nspaced key   = v\nKey = upper\nkey = lower\nk#1 = hash\n"
                   "multi==\t=val\n[p]\nkey = lowsec\n",
                   {
                       get("P", "alone", 0, ""),
                       get("P", "spaced key", 0, "v"),
                       get("P", "key", 0, "lower"),
                       get("P", "Key", 0, "upper"),
                       get("P", "KEY", PNF, ""),
                       get("p", "key", 0, "lowsec"),
                       get("P", "k#1", 0, "hash"),  // a "#" before the separator is key
                       get("P", "multi", 0, "val"),
                       get("P", "k", PNF, ""),
                       // A line without a separator gets "=", or the value
                       // would read back as part of its key.
                       set("P", "alone", "now", 0),
                       set("P", "multi", "m", 0),
                       set("p", "Key", "no", PNF),
                       set("P", "Key", "UP", 0),
                       write("[P]\n" + line("", "alone", "=", "now") + "\nspaced key   = v\n" +
                             line("", "Key", "=", "UP") + "\nkey = lower\nk#1 = hash\n" +
                             line("", "multi", "==\t=", "m") + "\n[p]\nkey = lowsec\n"),
                       get("P", "alone", 0, "now"),
                       get("P", "multi", 0, "m"),
                   }});

    all.push_back({"EmptyFile",
                   "",
                   {
                       find("A", SNF),
                       next(NF),
                       get("", "k", PNF, ""),
                       getAt("A", 0, SNF, U, U),
                       set("", "k", "v", SNF),
                       set("A", "k", "v", SNF),
                       setAt("A", 0, "k", "v", SNF),
                       write(""),
                   }});

    all.push_back({"EmptyLinesAroundALastSection",
                   "\n\n[A]\n\n",
                   {
                       get("A", "k", PNF, ""),
                       getAt("A", 0, PNF, U, U),
                       set("A", "k", "v", PNF),
                       setAt("A", 0, "k", "v", PNF),  // the empty line after [A] is dropped
                       write("\n\n[A]\n"),
                   }});

    all.push_back({"OpenBracketAndLeadingCr",
                   "[open\nk = 1\n[A]\n\rhidden = 1\nafter = 2\n[a]b]\nz = 3",
                   {
                       get("", "k", PNF, ""),  // "[open" is no section but ends a run
                       get("", "k", 0, "1"),
                       get("A", "hidden", PNF, ""),
                       get("A", "after", 0, "2"),  // the line that starts with CR is read over
                       getAt("A", 0, 0, "after", "2"),
                       get("a", "z", 0, "3"),  // the name ends at the first "]"
                       set("A", "hidden", "x", PNF),
                       set("A", "after", "x", 0),
                       setAt("a", 0, "z", "y", 0),
                       // The missing line end of the last line is added.
                       write("[open\nk = 1\n[A]\n\rhidden = 1\n" + line("", "after", "=", "x") +
                             "\n[a]b]\n" + line("", "z", "=", "y") + "\n"),
                   }});

    // Without a line end anywhere the file is taken as CR LF.
    all.push_back({"OneLineWithoutLineEnd",
                   "[S]",
                   {
                       getAt("S", 0, PNF, U, U),
                       set("S", "k", "v", PNF),
                       write("[S]\r\n"),
                   }});
    return all;
}

}  // namespace

TEST(CnfgTable, LookUpsAndChangesFollowTheLineSyntax) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir / "t.ini";
        zvtest::writeFile(path, c.text);
        int err = -1;
        Cnfg cnfg(path, &err);
        ASSERT_EQ(err, 0);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i) + ": " + describe(c.steps[i]));
            runStep(cnfg, c.steps[i], path);
        }
    }
}
