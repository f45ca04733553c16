// The key-table engine: a faulty table is refused, lines keep their columns,
// and values go through their coding both ways.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ini_table.h"

namespace {

// The rows below reach these fields through iniMember, one field for each storage type the tests
// need. The 16-bit one is there to show what happens to a number that fits its row's range but not
// its field.
struct Rec {
    std::string mName;
    int32_t mCount = 0;
    int16_t mSmall = 0;
    bool mIsOn = false;
    int32_t mDir = 0;
};

// Builds a decimal row bound to mCount, so a case states only what it varies: place, range,
// default and id. Rows left at id -1 do not clash with each other, which lets the duplicate-key
// case report its key and not an id.
IniKeyRow numberRow(const char *section, const char *key, int64_t min, int64_t max, const char *def,
                    int id = -1) {
    return {
        section, key,     "mCount", IniCoding::DECIMAL, iniMember<&Rec::mCount>(), min, max, def,
        "# c",   nullptr, id};
}

IniKeyRow switchRow(const char *key, const char *def) {
    return {"S", key, "mIsOn", IniCoding::ON_OFF, iniMember<&Rec::mIsOn>(), 0, 0, def, "# s"};
}

// The rows differ on purpose: name has no default and depends on the caller's fallback, small
// allows numbers wider than its field, on carries a second comment for the dash form, and dir sits
// in another section than the rest.
const IniKeyRow GOOD_ROWS[] = {
    {"S", "name", "mName", IniCoding::TEXT, iniMember<&Rec::mName>(), 0, 0, nullptr, "# n"},
    {"S", "count", "mCount", IniCoding::DECIMAL, iniMember<&Rec::mCount>(), 0, 15, "7", "# c",
     nullptr, 3},
    {"S", "small", "mSmall", IniCoding::DECIMAL, iniMember<&Rec::mSmall>(), 0, INI_INT32_MAX, "0",
     "# s"},
    {"S", "on", "mIsOn", IniCoding::ON_OFF, iniMember<&Rec::mIsOn>(), 0, 0, "on", "# o", "# left"},
    {"T", "dir", "mDir", IniCoding::DIRECTION, iniMember<&Rec::mDir>(), 0, 0, "vert", "# d"},
};

TEST(IniTableCheck, RefusesFaultyTables) {
    struct Case {
        const char *mWhat;
        std::vector<IniKeyRow> mRows;
        const char *mFault;  // part of the fault text
    };
    // Each table has one fault, with defaults just past a bound: 16 against 0 to 15, 0 against 1
    // to 10. A default must be a number as a whole, so "7x" is refused here although reading a
    // file value takes the leading digits of "12abc".
    const Case cases[] = {
        {"same key twice in a section",
         {numberRow("S", "count", 0, 15, "1"), numberRow("S", "count", 0, 9, "2")},
         "[S] count stands twice"},
        {"default above the range", {numberRow("S", "count", 0, 15, "16")}, "outside its range"},
        {"default below the range", {numberRow("S", "count", 1, 10, "0")}, "outside its range"},
        {"default not a number", {numberRow("S", "count", 0, 15, "7x")}, "no number"},
        {"range upside down", {numberRow("S", "count", 5, 1, "3")}, "upside down"},
        {"switch default not on/off", {switchRow("on", "yes")}, "no on/off value"},
        {"id twice",
         {numberRow("S", "a", 0, 9, "1", 4), numberRow("S", "b", 0, 9, "1", 4)},
         "id 4"},
        {"empty key", {numberRow("S", "", 0, 9, "1")}, "no section or key"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mWhat);
        const std::string fault = getIniTableFault(c.mRows);
        EXPECT_NE(fault.find(c.mFault), std::string::npos) << fault;
        try {
            checkedIniTable("test", c.mRows);
            // Reached only if nothing was thrown. It records the failure without throwing, so the
            // handler below does not run for it.
            ADD_FAILURE() << "accepted";
        } catch (const std::logic_error &e) {
            EXPECT_NE(std::string(e.what()).find("key table test: "), std::string::npos)
                << e.what();
        }
    }
}

TEST(IniTableCheck, AcceptsASoundTableAndTheSameKeyInAnotherSection) {
    std::vector<IniKeyRow> rows(std::begin(GOOD_ROWS), std::end(GOOD_ROWS));
    // The default equals the upper bound, so this also shows that the range includes its ends.
    rows.push_back(numberRow("T", "count", 0, 15, "15"));
    EXPECT_EQ(getIniTableFault(rows), "");
    EXPECT_EQ(checkedIniTable("good", rows).size(), rows.size());
}

TEST(IniLine, KeyAndValueColumns) {
    struct Case {
        const IniLineLayout *mLayout;
        std::string mKey, mValue, mComment, mLine;
    };
    // 31 characters fill the settings key column exactly and 34 fill the value column. Adding "kk"
    // gives 33, one past the parset key column of 32, and adding "x" gives 35, so neither gets
    // padding.
    const std::string k31(31, 'k'), v34(34, 'v');
    const Case cases[] = {
        {&INI_SETTINGS_LAYOUT, "port", "31415", "# p",
         "\tport" + std::string(27, ' ') + " = 31415" + std::string(29, ' ') + "# p\r\n"},
        {&INI_PARSET_LAYOUT, "port", "31415", "# p",
         "\tport" + std::string(28, ' ') + "= 31415" + std::string(29, ' ') + "# p\r\n"},
        // Longer keys and values are written whole, the next part follows.
        {&INI_SETTINGS_LAYOUT, k31, v34 + "x", "# c", "\t" + k31 + " = " + v34 + "x# c\r\n"},
        {&INI_PARSET_LAYOUT, k31 + "kk", "", "",
         "\t" + k31 + "kk= " + std::string(34, ' ') + "\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mKey);
        EXPECT_EQ(iniLine(*c.mLayout, c.mKey, c.mValue, c.mComment), c.mLine);
    }
}

TEST(IniValues, ReadAsTheCodingSaysAndWriteBack) {
    struct Case {
        const char *mKey;
        const char *mText;
        const char *mWritten;
    };
    // The row's range is not applied on reading: -4 stays although count starts at 0. 70000 is
    // within small's range but ends at 32767, the largest int16_t. Switch text is case-sensitive,
    // and an unknown direction is written back as "unknown!".
    const Case cases[] = {
        {"name", " a b ", " a b "}, {"count", "12abc", "12"},    {"count", "abc", "0"},
        {"count", "-4", "-4"},      {"small", "70000", "32767"}, {"on", "only", "on"},
        {"on", "ON", "off"},        {"dir", "horz", "horz"},     {"dir", "none", "unknown!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mKey) + "=" + c.mText);
        Rec rec;
        // One side must be a std::string, or the comparison would be between pointers and not
        // text.
        const IniKeyRow *row =
            findIniRow(GOOD_ROWS, c.mKey == std::string("dir") ? "T" : "S", c.mKey);
        ASSERT_NE(row, nullptr);
        iniSetFromText(*row, &rec, c.mText);
        EXPECT_EQ(iniValueText(*row, &rec), c.mWritten);
    }
}

TEST(IniSections, WriteTheDashRuleAndReadMissingKeysAsEmpty) {
    Rec rec;
    // The record is filled from the defaults first, because the sections written below take their
    // values from it; "fallback" reaches only name, the row without a default.
    for (const IniKeyRow &row : GOOD_ROWS)
        iniSetDefault(row, &rec, "fallback");
    EXPECT_EQ(rec.mName, "fallback");
    EXPECT_EQ(rec.mCount, 7);
    EXPECT_TRUE(rec.mIsOn);
    EXPECT_EQ(rec.mDir, 2);

    std::string own, common;
    // The flag selects the dash form: with true the on row is written as "-" with its second
    // comment, with false as its value with the first.
    iniWriteSection(own, GOOD_ROWS, "S", &rec, INI_PARSET_LAYOUT, true);
    iniWriteSection(common, GOOD_ROWS, "S", &rec, INI_PARSET_LAYOUT, false);
    EXPECT_NE(own.find(iniLine(INI_PARSET_LAYOUT, "on", "-", "# left")), std::string::npos);
    EXPECT_NE(common.find(iniLine(INI_PARSET_LAYOUT, "on", "on", "# o")), std::string::npos);
    EXPECT_EQ(own.find("dir"), std::string::npos);  // another section

    // A key that is not found reads as empty text: 0, off, empty.
    const int sum =
        iniReadSection(GOOD_ROWS, "S", &rec, [](const IniKeyRow &row, std::string &text) {
            // Text is set even when the code reports a failure, so the empty mName below proves
            // that such text is dropped.
            text = "stale";
            return std::string(row.mKey) == "count" ? 0 : 3;
        });
    // The codes are added up: section S has four rows, count returns 0 and the other three return
    // 3 each.
    EXPECT_EQ(sum, 9);
    EXPECT_EQ(rec.mName, "");
    EXPECT_EQ(rec.mCount, 0);  // "stale" reads 0
    EXPECT_FALSE(rec.mIsOn);
    EXPECT_EQ(findIniRowById(GOOD_ROWS, 3)->mKey, std::string("count"));
    // -1 stands for no id, so looking it up must not return a row that merely has none.
    EXPECT_EQ(findIniRowById(GOOD_ROWS, -1), nullptr);
}

}  // namespace
