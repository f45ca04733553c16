// The three text forms of the function types and the default function list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "func_type.h"
#include "zv_dev_pars.h"

// Mode 0 gives the short code, mode 1 the upper-case identifier and mode 2 the display name.
TEST(FuncTypeName, TableOfValuesAndModes) {
    struct Case {
        int type;
        int mode;
        const char *want;
    };
    // Codes hold the value in hex: 10 gives k0a and 56 gives m38. Values 35 to 38 have codes of
    // their own that don't follow from the value. From 75 up the prefix is u and the digits grow
    // as needed, so 300 gives u12c. Negative types give FUNC_TYPE_UNKNOWN in the valid modes too,
    // while an invalid mode gives a result that depends on the type.
    const Case cases[] = {
        {0, 2, "--Inactive--"},
        {0, 1, "INACTIVE"},
        {0, 0, "x00"},
        {1, 0, "k01"},
        {10, 0, "k0a"},
        {16, 0, "k10"},
        {34, 0, "k22"},
        {35, 0, "711"},
        {36, 0, "712"},
        {37, 0, "710"},
        {38, 0, "61b"},
        {35, 1, "CTRL"},
        {38, 1, "ESC"},
        {38, 2, "Esc"},
        {39, 0, "k27"},
        {43, 2, "2D/3D"},
        {43, 1, "D2D3"},
        {17, 2, "IncreaseLCD'sBrightness"},
        {24, 2, "SetWheelToLEDs'Brgtnss"},
        {56, 0, "m38"},
        {58, 0, "m3a"},
        {60, 0, "m3c"},
        {61, 0, "k3d"},
        {69, 2, "ExecuteApplication_1"},
        {74, 1, "LOAD_CFG_3"},
        {74, 0, "k4a"},
        // user functions: every value from 75 up
        {75, 0, "u4b"},
        {75, 1, "USER_FUNC"},
        {75, 2, "User_Function"},
        {76, 2, "User_Function"},
        {77, 2, "User_Function"},
        {77, 1, "USER_FUNC"},
        {139, 0, "u8b"},
        {255, 0, "uff"},
        {300, 0, "u12c"},
        {4096, 0, "u1000"},
        // outside the table
        {-1, 0, "FUNC_TYPE_UNKNOWN"},
        {-1, 1, "FUNC_TYPE_UNKNOWN"},
        {-1, 2, "FUNC_TYPE_UNKNOWN"},
        {-1, 7, "FUNC_TYPE_UNKNOWN"},
        {-100, 2, "FUNC_TYPE_UNKNOWN"},
        // modes no caller uses
        {0, 3, ""},
        {75, 3, ""},
        {77, 3, "FUNC_TYPE_END"},
        {76, 3, "FUNC_TYPE_UNKNOWN"},
        {78, -1, "FUNC_TYPE_UNKNOWN"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(getFuncTypeName(c.type, c.mode), c.want) << c.type << " mode " << c.mode;
}

TEST(FuncTypeName, CodesFollowTheirRule) {
    // A prefix letter and the value in at least two lower-case hex digits,
    // except the four modifier keys; the macro player derives press tokens
    // from these.
    for (int v = 0; v < SYS_FUNC_TYPE_NUM; ++v) {
        // The row at index v must carry the value v. A row inserted or moved out of order would
        // break lookups by index, and shows up here first.
        EXPECT_EQ(FUNC_TYPE_TABLE[v].mType, v);
        // These are the values 35 to 38, whose codes 711, 712, 710 and 61b are checked one by one
        // in the test above.
        if (v >= CTRL && v <= ESC)
            continue;
        // System values stay below 75, so a code takes one letter, two hex digits and the
        // terminator, four bytes in all.
        char want[8];
        // For example 0 gives x00, 55 gives k37, 56 gives m38, 60 gives m3c and 61 is back to k3d.
        const char prefix = v == 0 ? 'x' : (v >= 56 && v <= 60 ? 'm' : 'k');
        std::snprintf(want, sizeof(want), "%c%02x", prefix, v);
        EXPECT_EQ(getFuncTypeName(v, 0), want) << v;
    }
}

// The comparison is strict because the terminating zero needs a place as well. ZvFunc::setName
// cuts a text that is too long, so an overlong display name would reach the list shortened.
TEST(FuncTypeName, DisplayNamesFitTheFunctionList) {
    for (int v = 0; v < SYS_FUNC_TYPE_NUM; ++v)
        EXPECT_LT(std::strlen(FUNC_TYPE_TABLE[v].mDisplayName), size_t(ZV_FUNC_NAME_LEN)) << v;
}

TEST(FuncListDefaults, EntriesAndCounts) {
    ZvDevPars pars;
    setFuncListDefaults(pars);
    // The 75 system functions take indexes 0 to 74, and the last six of them, 69 to 74, are the
    // application and configuration entries. These start with an empty function text, unlike the
    // system entries before them. User functions follow from 75 to 139, numbered from 00, so index
    // 100 is User_Function_25.
    EXPECT_EQ(pars.mSysFuncNum, 75);
    EXPECT_EQ(pars.mApplExecLoadCfgNum, 6);
    struct Case {
        int idx;
        const char *name;
        const char *func;
    };
    const Case cases[] = {
        {0, "--Inactive--", "<system function>"},
        {35, "Ctrl", "<system function>"},
        {68, "JoystickBut", "<system function>"},
        {69, "ExecuteApplication_1", ""},
        {71, "ExecuteApplication_3", ""},
        {72, "LoadConfiguration_1", ""},
        {74, "LoadConfiguration_3", ""},
        {75, "User_Function_00", ""},
        {100, "User_Function_25", ""},
        {139, "User_Function_64", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(pars.mFuncList[c.idx].mIdx, c.idx);
        EXPECT_STREQ(pars.mFuncList[c.idx].mName, c.name) << c.idx;
        EXPECT_STREQ(pars.mFuncList[c.idx].mFunc, c.func) << c.idx;
    }
    // An entry's mIdx must equal its position for the whole list, not just for the rows sampled
    // above.
    for (int i = 0; i < ZV_FUNC_LIST_NUM; ++i)
        ASSERT_EQ(pars.mFuncList[i].mIdx, i);
}

TEST(FuncListDefaults, OverwritesOldEntriesWhole) {
    ZvDevPars pars;
    // The arrays are filled to the last byte without a terminator, so leftovers of an old text
    // would be visible after the reset.
    for (ZvFunc &f : pars.mFuncList) {
        std::memset(f.mName, 'z', sizeof(f.mName));
        std::memset(f.mFunc, 'z', sizeof(f.mFunc));
    }
    pars.setFuncListDefaults();
    EXPECT_STREQ(pars.mFuncList[1].mName, "SetZero");
    // "SetZero" ends at byte 7, so a zero in the last byte shows that the tail was cleared too and
    // not merely terminated. The bytes checked in entry 80 do the same for an empty function text.
    EXPECT_EQ(pars.mFuncList[1].mName[31], 0);
    EXPECT_EQ(pars.mFuncList[80].mFunc[0], 0);
    EXPECT_EQ(pars.mFuncList[80].mFunc[255], 0);
    EXPECT_EQ(pars.mFuncList[80].mFunc[100], 0);
}
