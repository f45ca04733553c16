// The records and sets of 2.0.0 to 2.4.x as data: copies, the file name,
// the profiles of the legacy engine and the engine on the 80-entry records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dev_pars_2x.h"
#include "legacy_cfg_engine.h"
#include "printers_2x.h"

namespace {

// Parameter sets are filled in memory and compared by their bytes, their printed form and the file
// text the engine makes of them; no settings file is read. The profiles of 2.1.1 to 2.4.x point to
// one shared record description, LEGACY_2X_RECORD, while 2.0.0 has its own. That description gives
// a member's byte offset for a section and a name, so the sizes, offsets and byte copies checked
// here depend on one another.
TEST(LegacyRecordsTest, ByteCopyOfA230RecordIntoA240OneMeansTheSame) {
    V230::DevPars old;
    std::strcpy(old.mName, "old");
    old.mKa.mWheelSlot[27] = 61;
    old.mAs.mIsWsFuncToSend = true;
    old.mFuncList[61].mFunc[0] = 'x';
    V240::DevPars next("", "", "");
    // The cast makes the base record the target, so the copy works on that record and not on the
    // whole derived object.
    copyLegacyRecordBytes(static_cast<V240::ZvDevPars &>(next), old);
    EXPECT_EQ(std::memcmp(static_cast<const V240::ZvDevPars *>(&next),
                          static_cast<const V230::ZvDevPars *>(&old), sizeof(V230::ZvDevPars)),
              0);
    EXPECT_EQ(next.mKa.mWheelSlot[0], 5);  // the 2.3.0 slot, not the 2.4.x default
    // Equal bytes alone do not prove equal meaning. Each version prints through its own members,
    // so a member that lies elsewhere in one of the records would show here.
    EXPECT_EQ(V240::printParameterSet(next, ""), V230::printParameterSet(old, ""));

    // The advanced settings alone, from 2.2.0 into 2.3.0.
    V220::DevPars v220;
    v220.mAs.mMoveMode = 3;
    v220.mAs.mIsRightHandMode = true;
    copyLegacyRecordBytes(old.mAs, v220.mAs);
    EXPECT_EQ(old.mAs.mMoveMode, 3);
    EXPECT_TRUE(old.mAs.mIsRightHandMode);
    // The flag was set to true above, so false shows that the copy replaced this member too and
    // left no old value behind.
    EXPECT_FALSE(old.mAs.mIsWsFuncToSend);
}

TEST(LegacyRecordsTest, AssignmentCopiesRecordAndPathsButKeepsTheProgramFolder) {
    V230::DevPars a;
    V230::DevPars b;
    a.mProgDir = "progA";
    b.mProgDir = "progB";
    b.mSettingsDirPath = "dirB";
    b.mSettingsPath = "dirB/b.cfg";
    b.mKa.mMenue = 7;
    a = b;
    EXPECT_EQ(a.mProgDir, "progA");
    EXPECT_EQ(a.mSettingsDirPath, "dirB");
    EXPECT_EQ(a.mSettingsPath, "dirB/b.cfg");
    EXPECT_EQ(a.mKa.mMenue, 7);
    // Taken before the self-assignment, which must not clear or damage the set while it is both
    // source and target.
    const std::string before = V230::printParameterSet(a, "");
    a = a;  // NOLINT: assigning a set to itself changes nothing
    EXPECT_EQ(V230::printParameterSet(a, ""), before);
    EXPECT_EQ(a.mSettingsPath, "dirB/b.cfg");

    V200::DevPars c;
    V200::DevPars d;
    c.mProgDir = "keep";
    d.mSettingsPath = "x.cfg";
    d.mAs.mPicture = 4;
    c = d;
    EXPECT_EQ(c.mProgDir, "keep");
    EXPECT_EQ(c.mSettingsPath, "x.cfg");
    EXPECT_EQ(c.mAs.mPicture, 4);
}

TEST(LegacyRecordsTest, FileNameIsAlwaysTerminated) {
    const std::string longName(300, 'n');
    V240::DevPars set("prog", longName, "");
    EXPECT_EQ(set.mProgDir, "prog");
    // Of the 300 characters 255 are kept, and the byte at index 255 stays free for the terminator.
    EXPECT_EQ(set.getFileName(), longName.substr(0, 255));
    EXPECT_EQ(set.mFileName[255], '\0');
    EXPECT_FALSE(set.setFileName(longName));
    EXPECT_TRUE(set.setFileName("C:\\sets\\a.cfg"));
    EXPECT_EQ(set.getFileName(), "C:\\sets\\a.cfg");
    // This byte held an 'n' of the long name. Were it left there, two sets with the same name
    // could differ in a byte comparison like the memcmp above.
    EXPECT_EQ(set.mFileName[200], '\0');  // nothing stale behind the name
}

struct ProfileCase {
    const LegacyCfgProfile &(*mProfile)();
    const char *mVersion;
    const char *mLockName;
    const char *mLogClass;
    int mSysFuncTypeNum;
    // The first of the load types, which end the system types. For 2.0.0 they are 38 and 39 of 40,
    // for 2.1.1 they are 59 and 60 of 61, and from 2.2.0 on 58 to 60.
    int mLoadCfgType;
    const LegacyRecordLayout *mRecord;
};

TEST(LegacyRecordsTest, ProfilesCarryEachVersionsTextsLockRecordAndFunctionTypes) {
    const ProfileCase cases[] = {
        {&V200::getProfile, "2.0.0", "", "V200::DevPars", 40, 38, &V200::RECORD},
        {&V211::getProfile, "2.1.1", "", "V211::DevPars", 61, 59, &LEGACY_2X_RECORD},
        {&V220::getProfile, "2.2.0", "CfgFileWriterDef220", "V220::DevPars", 61, 58,
         &LEGACY_2X_RECORD},
        {&V230::getProfile, "2.3.0", "CfgFileWriterDef230", "V230::DevPars", 61, 58,
         &LEGACY_2X_RECORD},
        {&V240::getProfile, "2.4.2", "CfgFileWriterDef240", "V240::DevPars", 61, 58,
         &LEGACY_2X_RECORD},
    };
    for (const ProfileCase &c : cases) {
        const LegacyCfgProfile &profile = c.mProfile();
        SCOPED_TRACE(c.mVersion);
        EXPECT_EQ(profile.mProgramVersion, c.mVersion);
        EXPECT_EQ(profile.mProgramName, "Zelvapad daemon");
        EXPECT_EQ(profile.mLockName, c.mLockName);
        EXPECT_EQ(profile.mLogClass, c.mLogClass);
        EXPECT_EQ(profile.mSysFuncTypeNum, c.mSysFuncTypeNum);
        // System types are numbered from 0, so their count is also the number of the user type
        // that follows them.
        EXPECT_EQ(profile.mUserFuncType, c.mSysFuncTypeNum);
        EXPECT_EQ(profile.mLoadCfgType, c.mLoadCfgType);
        EXPECT_EQ(profile.mFuncTypeName(c.mLoadCfgType, 1), "LOAD_CFG_1");
        // Compared by address: the four later profiles must share the very same description
        // object.
        EXPECT_EQ(profile.mRecord, c.mRecord);
        EXPECT_EQ(profile.mRecord->mFuncNum, 80);
    }
    EXPECT_EQ(V200::RECORD.mSize, 23984u);
    EXPECT_EQ(LEGACY_2X_RECORD.mSize, 24044u);
}

TEST(LegacyRecordsTest, EngineMembersAndFunctionListsOfTheOlderRecords) {
    ZvField field{};
    ASSERT_TRUE(LEGACY_2X_RECORD.mFindField("KEYS", "mWheelSlot[2]", field));
    EXPECT_EQ(field.mOffset, offsetof(V230::ZvDevPars, mKa.mWheelSlot[2]));
    // mCSens lies in the nested mSens, but is looked up by its own name within the section.
    ASSERT_TRUE(LEGACY_2X_RECORD.mFindField("ADVANCED", "mCSens", field));
    EXPECT_EQ(field.mOffset, offsetof(V230::ZvDevPars, mAs.mSens.mCSens));
    ASSERT_TRUE(V200::RECORD.mFindField("ADVANCED", "mPicture", field));
    EXPECT_EQ(field.mOffset, offsetof(V200::ZvDevPars, mAs.mPicture));
    EXPECT_FALSE(V200::RECORD.mFindField("ADVANCED", "mMoveMode", field));
    EXPECT_FALSE(V200::RECORD.mFindField("KEYS", "mWheelSlot[0]", field));
    EXPECT_FALSE(LEGACY_2X_RECORD.mFindField("BASIC", "mCtrl", field));

    // The engine writes every entry of an 80-entry list, and no more.
    V211::DevPars set;
    set.mFuncList[70].mFunc[0] = 'c';
    const std::string text = legacyCfgFileText(V211::getProfile(), &set, &set, false);
    EXPECT_NE(text.find("\tJoystickBut"), std::string::npos);
    // Entry 70 is user function 9, because 61 system entries stand before the user ones. The last
    // entry, 79, is therefore number 18, and a number 19 would mean an entry past the end of the
    // list.
    EXPECT_NE(text.find("\tUser_Function_09                = c"), std::string::npos);
    EXPECT_NE(text.find("\tUser_Function_18"), std::string::npos);
    EXPECT_EQ(text.find("User_Function_19"), std::string::npos);
    EXPECT_NE(text.find("2.1.1"), std::string::npos);
}

}  // namespace
