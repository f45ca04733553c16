/*
 * Builds the key rows of the 2.x file versions from one shared table plus small lists of what a
 * version does differently. setLegacyFormatRows turns each table entry into one row or a numbered
 * run; addRow drops the rows whose member the version's record lacks, applies the version's
 * changes and fills in the default. The ranges and the reading order follow once the rows stand.
 * The profile's mRecord must be set beforehand, and mFields and the member access of the rows are
 * left to finishLegacyCfgProfile.
 */
#include "legacy_format_2x.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// One row of the shared table, or, with mCount > 0, a run of mCount rows
// whose key, member and comment are formats of the row number (key and
// comment from 1, member from 0).
struct KeyText {
    const char *mSection;
    // In a run, the key, member and comment are printf formats that each take exactly one int.
    const char *mKey;
    const char *mMember;
    IniCoding mCoding;
    const char *mComment;
    // Null for a key without the "-" rule.
    const char *mSharedComment;  // the "-" rule and the comment of that line
    // 0 marks a plain row, whose texts are used as they stand and not as formats.
    int mCount;
};

// The section is written as a bare word and turned into text by #sec. The wrappers below pass it
// on after macro expansion, so no macro named BASIC, ADVANCED or KEYS may be defined where the
// table stands. The coding gets its IniCoding:: prefix here, so a misspelt one does not compile.
#define ZV_KEY_ROW(sec, key, member, coding, comment, shared, count)                               \
    { #sec, key, member, IniCoding::coding, comment, shared, count }
#define ZV_NUM(sec, key, member, comment) ZV_KEY_ROW(sec, key, member, DECIMAL, comment, nullptr, 0)
#define ZV_SWITCH(sec, key, member, comment)                                                       \
    ZV_KEY_ROW(sec, key, member, ON_OFF, comment, nullptr, 0)
// The keys under the "-" rule.
#define ZV_SHARED_NUM(sec, key, member, comment, shared)                                           \
    ZV_KEY_ROW(sec, key, member, DECIMAL, comment, shared, 0)
// The first comment belongs to a line with a value of its own, the second to the "-" line. They
// are kept apart because they can differ: for language one has "0:" and the other "0;".
#define ZV_SHARED_SWITCH(sec, key, member, comment, shared)                                        \
    ZV_KEY_ROW(sec, key, member, ON_OFF, comment, shared, 0)
#define ZV_DIR(sec, key, member, comment)                                                          \
    ZV_KEY_ROW(sec, key, member, DIRECTION, comment, nullptr, 0)
#define ZV_ROT(sec, key, member, comment)                                                          \
    ZV_KEY_ROW(sec, key, member, ROTATION, comment, nullptr, 0)
// Rows of a run are decimal and have no "-" rule; count must be above 0, or the formats would be
// taken as plain texts.
#define ZV_REPEATED(sec, key, member, comment, count)                                              \
    ZV_KEY_ROW(sec, key, member, DECIMAL, comment, nullptr, count)

// The keys of the files of 2.1.1 to 2.4.x in file order, as 2.3.0 and 2.4.x
// write them. The comments are those the files have always carried,
// misspellings, inner and trailing blanks included.
const KeyText SHARED_KEYS[] = {
    ZV_SWITCH(BASIC, "dominant", "mIsDom", "# dominant mode: off/on"),
    ZV_NUM(BASIC, "transSens", "mTraSens", "# global translation sensitivity: 0..15"),
    ZV_NUM(BASIC, "rotSens", "mRotSens", "# global rotation    sensitivity: 0..15"),
    ZV_NUM(BASIC, "nullRadius", "mNullRadius", "# null radius: 0..15"),
    ZV_NUM(BASIC, "brightnessBlue", "mBrightnessBlue", "# brightness of the blue LEDs: 0..15"),
    ZV_NUM(BASIC, "brightnessDspl", "mBrightnessDspl", "# brightness of the display: 0..15"),
    ZV_NUM(ADVANCED, "xTransSens", "mXSens", "# x-axis' translation sensitivity: 0..15"),
    ZV_NUM(ADVANCED, "yTransSens", "mYSens", "# y-axis' translation sensitivity: 0..15"),
    ZV_NUM(ADVANCED, "zTransSens", "mZSens", "# z-axis' translation sensitivity: 0..15"),
    ZV_NUM(ADVANCED, "xRotSens", "mASens", "# x-axis' rotation sensitivity: 0..15"),
    ZV_NUM(ADVANCED, "yRotSens", "mBSens", "# y-axis' rotation sensitivity: 0..15"),
    ZV_NUM(ADVANCED, "zRotSens", "mCSens", "# z-axis' rotation sensitivity: 0..15"),
    ZV_SWITCH(ADVANCED, "xTranslation", "mIsX", "# sending x-axis' translation data: off/on"),
    ZV_SWITCH(ADVANCED, "yTranslation", "mIsY", "# sending y-axis' translation data: off/on"),
    ZV_SWITCH(ADVANCED, "zTranslation", "mIsZ", "# sending z-axis' translation data: off/on"),
    ZV_SWITCH(ADVANCED, "xTransReverse", "mIsXRev", "# reverse x-axis translation data: off/on"),
    ZV_SWITCH(ADVANCED, "yTransReverse", "mIsYRev", "# reverse y-axis translation data: off/on"),
    ZV_SWITCH(ADVANCED, "zTransReverse", "mIsZRev", "# reverse z-axis translation data: off/on"),
    ZV_NUM(ADVANCED, "xTransRemap", "mXRemap", "# x-translation axis' remap axis: 0..5"),
    ZV_NUM(ADVANCED, "yTransRemap", "mYRemap", "# y-translation axis' remap axis: 0..5"),
    ZV_NUM(ADVANCED, "zTransRemap", "mZRemap", "# z-translation axis' remap axis: 0..5"),
    ZV_SWITCH(ADVANCED, "xRotation", "mIsA", "# sending x-axis' rotation data: off/on"),
    ZV_SWITCH(ADVANCED, "yRotation", "mIsB", "# sending y-axis' rotation data: off/on"),
    ZV_SWITCH(ADVANCED, "zRotation", "mIsC", "# sending z-axis' rotation data: off/on"),
    ZV_SWITCH(ADVANCED, "xRotReverse", "mIsARev", "# reverse x-axis rotation data: off/on"),
    ZV_SWITCH(ADVANCED, "yRotReverse", "mIsBRev", "# reverse y-axis rotation data: off/on"),
    ZV_SWITCH(ADVANCED, "zRotReverse", "mIsCRev", "# reverse z-axis rotation data: off/on"),
    ZV_NUM(ADVANCED, "xRotRemap", "mARemap", "# x-rotation axis' remap axis: 0..5"),
    ZV_NUM(ADVANCED, "yRotRemap", "mBRemap", "# y-rotation axis' remap axis: 0..5"),
    ZV_NUM(ADVANCED, "zRotRemap", "mCRemap", "# z-rotation axis' remap axis: 0..5"),
    ZV_DIR(ADVANCED, "mouseDirXTrans", "mMouseDirX",
           "# mouse direction the x axis is controlling: off/horz/vert"),
    ZV_DIR(ADVANCED, "mouseDirYTrans", "mMouseDirY",
           "# mouse direction the y axis is controlling: off/horz/vert"),
    ZV_DIR(ADVANCED, "mouseDirZTrans", "mMouseDirZ",
           "# mouse direction the z axis is controlling: off/horz/vert"),
    ZV_DIR(ADVANCED, "mouseDirXRot", "mMouseDirA",
           "# mouse direction the x rotation is controlling: off/horz/vert"),
    ZV_DIR(ADVANCED, "mouseDirYRot", "mMouseDirB",
           "# mouse direction the y rotation is controlling: off/horz/vert"),
    ZV_DIR(ADVANCED, "mouseDirZRot", "mMouseDirC",
           "# mouse direction the z rotation is controlling: off/horz/vert"),
    ZV_SWITCH(ADVANCED, "mouseMovement", "mIsMouseMove", "# move the mouse with the cap (off/on)"),
    ZV_SWITCH(ADVANCED, "mouseRestore", "mIsMouseToRestore",
              "# restore mouse position when cap movement is over: off/on)"),
    ZV_SWITCH(ADVANCED, "absMouseCoords", "mIsMouseAbs",
              "# generate absolute mouse coordinates or relative ones: off/on"),
    ZV_NUM(ADVANCED, "mSendDelay", "mSendDelay",
           "# delay between two data packets: 0ms..405ms, >400 => sending data=off"),
    ZV_NUM(ADVANCED, "averageNum", "mAverageNum",
           "# number of values used for averaging the cap data: 1..10"),
    ZV_SWITCH(ADVANCED, "remap", "mIsRemap", "# activate remapping as given above: off/on"),
    ZV_NUM(ADVANCED, "traLowMidBnd", "mTraLowMidBnd",
           "# boundery between 'low' and 'mid'  translational cap displacement: 0..30000"),
    ZV_NUM(ADVANCED, "traMidHghBnd", "mTraMidHghBnd",
           "# boundery between 'mid' and 'high' translational cap displacement: 0..30000"),
    ZV_NUM(ADVANCED, "rotLowMidBnd", "mRotLowMidBnd",
           "# boundery between 'low' and 'mid'  rotational    cap displacement: 0..30000"),
    ZV_NUM(ADVANCED, "rotMidHghBnd", "mRotMidHghBnd",
           "# boundery between 'mid' and 'high' rotational    cap displacement: 0..30000"),
    ZV_SWITCH(ADVANCED, "sendToFgWnd", "mIsToSendToFgWin",
              "# send messages additionally to foreground window: off/on"),
    ZV_SWITCH(ADVANCED, "sendSpecialFunc", "mIsSpcFuncToSend",
              "# send user functions connected with the special keys: off/on"),
    ZV_SWITCH(ADVANCED, "sendCapFunc", "mIsCapFuncToSend",
              "# send user functions connected with the cap: off/on"),
    ZV_SWITCH(ADVANCED, "sendChangesOnly", "mAreChangesToSend",
              "# send these functions only if cap changes are detected: off/on"),
    ZV_NUM(ADVANCED, "brightnessRed", "mBrightnessRed", "# brightness of the red LEDs: 0..15"),
    ZV_NUM(ADVANCED, "brightnessGreen", "mBrightnessGreen",
           "# brightness of the green LEDs: 0..15"),
    ZV_SWITCH(ADVANCED, "deviceLights", "mAreDevLights",
              "# switch all device lights on or off: off/on"),
    ZV_ROT(ADVANCED, "rotCenterMode", "mRotCenterMode", "# rotation center mode: object/screen"),
    ZV_NUM(ADVANCED, "moveMode", "mMoveMode",
           "# move mode: 0 (object mode, rotation around screen), 1 (rotation around origin), ..."),
    ZV_SHARED_SWITCH(ADVANCED, "rightHandMode", "mIsRightHandMode",
                     "# configures the cap for use with the right hand: off/on",
                     "# configures the cap for use with the right hand: off/on"),
    ZV_SWITCH(ADVANCED, "showClock", "mIsClock",
              "# display clock instead of function keys: off/on"),
    ZV_SWITCH(ADVANCED, "autoFit", "mIsAutoFit",
              "# perform a fit additionally when pressing FRONT, RIGHT or TOP: off/on"),
    ZV_SHARED_NUM(ADVANCED, "language", "mLanguage",
                  "# the display's language: 0: Default, 1: English, 2: German",
                  "# the display's language: 0; Default, 1: English, 2: German"),
    ZV_NUM(ADVANCED, "picture", "mPicture",
           "# display a picture instead of function keys: 0: no picture, 1..5: no. of picture to "
           "be shown"),
    ZV_NUM(KEYS, "1", "m1", "# device key '1'"),
    ZV_NUM(KEYS, "2", "m2", "# device key '2'"),
    ZV_NUM(KEYS, "3", "m3", "# device key '3'"),
    ZV_NUM(KEYS, "4", "m4", "# device key '4'"),
    ZV_NUM(KEYS, "5", "m5", "# device key '5'"),
    ZV_NUM(KEYS, "6", "m6", "# device key '6'"),
    ZV_NUM(KEYS, "ctrl", "mCtrl", "# device key 'Ctrl'"),
    ZV_NUM(KEYS, "alt", "mAlt", "# device key 'Alt'"),
    ZV_NUM(KEYS, "shift", "mShift", "# device key 'Shift'"),
    ZV_NUM(KEYS, "esc", "mEsc", "# device key 'Esc'"),
    ZV_NUM(KEYS, "front", "mFront", "# device key 'Front'"),
    ZV_NUM(KEYS, "right", "mRight", "# device key 'Right'"),
    ZV_NUM(KEYS, "top", "mTop", "# device key 'Top'"),
    ZV_NUM(KEYS, "fit", "mFit", "# device key 'Fit'"),
    ZV_NUM(KEYS, "2D3D", "m2D3D", "# device key '2D3D'"),
    ZV_NUM(KEYS, "panel", "mPanel", "# device key 'Panel'"),
    ZV_NUM(KEYS, "menue", "mMenue", "# device key 'Menue'"),
    ZV_NUM(KEYS, "wheelLeft", "mWheelLeft", "# wheel left direction"),
    ZV_NUM(KEYS, "wheelRight", "mWheelRight", "# wheel right direction"),
    // wheelSlot01 to wheelSlot28, the comments numbered without a leading zero
    ZV_REPEATED(KEYS, "wheelSlot%02d", "mWheelSlot[%d]", "# wheel slot no. %d", 28),
    ZV_NUM(KEYS, "xTraLeftLow", "mXll", "# low  cap displacement left"),
    ZV_NUM(KEYS, "xTraLeftMid", "mXlm", "# mid  cap displacement left"),
    ZV_NUM(KEYS, "xTraLeftHigh", "mXlh", "# high cap displacement left"),
    ZV_NUM(KEYS, "xTraRightLow", "mXrl", "# low  cap displacement right"),
    ZV_NUM(KEYS, "xTraRightMid", "mXrm", "# mid  cap displacement right"),
    ZV_NUM(KEYS, "xTraRightHigh", "mXrh", "# high cap displacement right"),
    ZV_NUM(KEYS, "yTraDownLow", "mYdl", "# low  cap displacement down"),
    ZV_NUM(KEYS, "yTraDownMid", "mYdm", "# mid  cap displacement down"),
    ZV_NUM(KEYS, "yTraDownHigh", "mYdh", "# high cap displacement down"),
    ZV_NUM(KEYS, "yTraUpLow", "mYul", "# low  cap displacement up"),
    ZV_NUM(KEYS, "yTraUpMid", "mYum", "# mid  cap displacement up"),
    ZV_NUM(KEYS, "yTraUpHigh", "mYuh", "# high cap displacement up"),
    ZV_NUM(KEYS, "zTraFwdLow", "mZfl", "# low  cap displacement forward"),
    ZV_NUM(KEYS, "zTraFwdMid", "mZfm", "# mid  cap displacement forward"),
    ZV_NUM(KEYS, "zTraFwdHigh", "mZfh", "# high cap displacement forward"),
    ZV_NUM(KEYS, "zTraBwdLow", "mZbl", "# low  cap displacement backward"),
    ZV_NUM(KEYS, "zTraBwdMid", "mZbm", "# mid  cap displacement backward"),
    ZV_NUM(KEYS, "zTraBwdHigh", "mZbh", "# high cap displacement backward"),
    ZV_NUM(KEYS, "anyTraLow", "mAnyTraL", "# any low  translation cap movement "),
    ZV_NUM(KEYS, "anyTraMid", "mAnyTraM", "# any mid  translation cap movement "),
    ZV_NUM(KEYS, "anyTraHigh", "mAnyTraH", "# any high translation cap movement "),
    ZV_NUM(KEYS, "xRotRightLow", "mArl", "# low  cap x-rotation right"),
    ZV_NUM(KEYS, "xRotRightMid", "mArm", "# mid  cap x-rotation right"),
    ZV_NUM(KEYS, "xRotRightHigh", "mArh", "# high cap x-rotation right"),
    ZV_NUM(KEYS, "xRotLeftLow", "mAll", "# low  cap x-rotation left"),
    ZV_NUM(KEYS, "xRotLeftMid", "mAlm", "# mid  cap x-rotation left"),
    ZV_NUM(KEYS, "xRotLeftHigh", "mAlh", "# high cap x-rotation left"),
    ZV_NUM(KEYS, "yRotRightLow", "mBrl", "# low  cap y-rotation right"),
    ZV_NUM(KEYS, "yRotRightMid", "mBrm", "# mid  cap y-rotation right"),
    ZV_NUM(KEYS, "yRotRightHigh", "mBrh", "# high cap y-rotation right"),
    ZV_NUM(KEYS, "yRotLeftLow", "mBll", "# low  cap y-rotation left"),
    ZV_NUM(KEYS, "yRotLeftMid", "mBlm", "# mid  cap y-rotation left"),
    ZV_NUM(KEYS, "yRotLeftHigh", "mBlh", "# high cap y-rotation left"),
    ZV_NUM(KEYS, "zRotRightLow", "mCrl", "# low  cap z-rotation right"),
    ZV_NUM(KEYS, "zRotRightMid", "mCrm", "# mid  cap z-rotation right"),
    ZV_NUM(KEYS, "zRotRightHigh", "mCrh", "# high cap z-rotation right"),
    ZV_NUM(KEYS, "zRotLeftLow", "mCll", "# low  cap z-rotation left"),
    ZV_NUM(KEYS, "zRotLeftMid", "mClm", "# mid  cap z-rotation left"),
    ZV_NUM(KEYS, "zRotLeftHigh", "mClh", "# high cap z-rotation left"),
    ZV_NUM(KEYS, "anyRotLow", "mAnyRotL", "# any low  rotation cap movement "),
    ZV_NUM(KEYS, "anyRotMid", "mAnyRotM", "# any mid  rotation cap movement "),
    ZV_NUM(KEYS, "anyRotHigh", "mAnyRotH", "# any high rotation cap movement "),
    ZV_NUM(KEYS, "anyMoveLow", "mAnyL", "# any low  cap movement "),
    ZV_NUM(KEYS, "anyMoveMid", "mAnyM", "# any mid  cap movement "),
    ZV_NUM(KEYS, "anyMoveHigh", "mAnyH", "# any high cap movement "),
};

#undef ZV_REPEATED
#undef ZV_ROT
#undef ZV_DIR
#undef ZV_SHARED_SWITCH
#undef ZV_SHARED_NUM
#undef ZV_SWITCH
#undef ZV_NUM
#undef ZV_KEY_ROW

// ---- what each version wrote otherwise ----

const char *const MOVE_MODE_WORDS[] = {"objscreen", "objorigin", "camstandard", "camtarget",
                                       "camhover"};
// The place of a word is the number of its move mode, 0 for objscreen up to 4 for camhover, so the
// words must not be reordered.
const LegacyWordForm MOVE_MODE_WORD_FORM = {"move mode", MOVE_MODE_WORDS};

// The numbering differs from the text for three languages: 1 is German here and English there. A
// change of the comment leaves the row's value alone; nothing in this code converts the number.
const char *const LANGUAGE_OF_TWO = "# the display's language: 0: English, 1: German";
// The same text, semicolon included, as the "-" line's comment in the shared table. The table's
// ordinary comment has a colon in that place, which is why 2.2.0 needs a change at all.
const char *const LANGUAGE_OF_THREE = "# the display's language: 0; Default, 1: English, 2: German";

// 2.1.1 wrote the move mode as a word, knew two languages and left nothing
// to the common file.
const LegacyRowChange CHANGES_211[] = {
    {"moveMode", "# move mode: objscreen/objorigin/camstandard/camtarget/camhover",
     LegacyShareRule::KEPT, &MOVE_MODE_WORD_FORM},
    {"rightHandMode", nullptr, LegacyShareRule::NONE, nullptr},
    {"language", LANGUAGE_OF_TWO, LegacyShareRule::NONE, nullptr},
};

// 2.2.0 wrote the comment of the "-" line of language in common.cfg too.
const LegacyRowChange CHANGES_220[] = {
    {"language", LANGUAGE_OF_THREE, LegacyShareRule::KEPT, nullptr},
};

// ---- reading ----

// The any-movement keys in the order the readers that take them last use.
const char *const ANY_MOVEMENT_KEYS[] = {"anyMoveLow", "anyMoveMid", "anyMoveHigh",
                                         "anyTraLow",  "anyTraMid",  "anyTraHigh",
                                         "anyRotLow",  "anyRotMid",  "anyRotHigh"};

// The ranges the 2.4.x reader checks. Not those of the files' comments:
// averageNum takes up to 15, the boundaries and the keys any int from 0.
const LegacyKeyRange RANGES_240[] = {
    {"transSens", 0, 15},      {"rotSens", 0, 15},        {"nullRadius", 0, 15},
    {"brightnessBlue", 0, 15}, {"brightnessDspl", 0, 15}, {"xTransSens", 0, 15},
    {"yTransSens", 0, 15},     {"zTransSens", 0, 15},     {"xRotSens", 0, 15},
    {"yRotSens", 0, 15},       {"zRotSens", 0, 15},       {"xTransRemap", 0, 5},
    {"yTransRemap", 0, 5},     {"zTransRemap", 0, 5},     {"xRotRemap", 0, 5},
    {"yRotRemap", 0, 5},       {"zRotRemap", 0, 5},       {"mSendDelay", 0, 405},
    {"averageNum", 0, 15},     {"brightnessRed", 0, 15},  {"brightnessGreen", 0, 15},
    {"moveMode", 0, 113},      {"language", 0, 2},        {"picture", 0, 5},
};

bool isAnyMovementKey(const char *key) {
    // Goes by the key alone; in the shared table these names occur under KEYS and in no other
    // section.
    for (const char *any : ANY_MOVEMENT_KEYS)
        if (std::strcmp(any, key) == 0)
            return true;
    return false;
}

void setReadOrder(LegacyCfgProfile &profile, const LegacyFormat &format) {
    // The order holds row numbers, so it is made anew from the finished rows. Both branches name
    // each row once, as finishLegacyCfgProfile demands.
    profile.mReadOrder.clear();
    // First pass: the rows in file order, without the any-movement keys if the format reads those
    // last. With the rows transSens, anyTraLow, fit, anyMoveLow it yields 0 and 2.
    for (size_t i = 0; i < profile.mRows.size(); ++i)
        if (!format.mIsAnyMovementLast || !isAnyMovementKey(profile.mRows[i].mKey))
            profile.mReadOrder.push_back(i);
    if (!format.mIsAnyMovementLast)
        return;
    // Second pass: the keys left out above, in the order of their own list and not of the file.
    // The file has anyTra, anyRot, anyMove; the list starts with anyMove. The four rows of the
    // example end as 0, 2, 3, 1.
    for (const char *any : ANY_MOVEMENT_KEYS) {
        const size_t idx = profile.findRow("KEYS", any);
        // A key whose row was dropped, because the record has no such member, is passed over; npos
        // in the order would make finishLegacyCfgProfile throw.
        if (idx != LegacyCfgProfile::npos)
            profile.mReadOrder.push_back(idx);
    }
}

void setRanges(LegacyCfgProfile &profile, const LegacyFormat &format) {
    // Without a range list the rows keep the full int32 range that rowOf gave them.
    if (format.mRanges.empty())
        return;
    for (IniKeyRow &row : profile.mRows) {
        // Switches, directions and rotations are not numbers in the file, so their bounds stay as
        // rowOf set them.
        if (row.mCoding != IniCoding::DECIMAL)
            continue;
        // Any number from 0 up is the rule for a key that the list does not name. With RANGES_240,
        // traLowMidBnd ends with 0 to INI_INT32_MAX, while picture gets 0 to 5 from the loop
        // below.
        row.mMin = 0;
        row.mMax = INI_INT32_MAX;
        // The search runs on after a hit, so a later entry for the same key would override an
        // earlier one; RANGES_240 names each key once.
        for (const LegacyKeyRange &range : format.mRanges) {
            if (std::strcmp(range.mKey, row.mKey) == 0) {
                row.mMin = range.mMin;
                row.mMax = range.mMax;
            }
        }
    }
}

// ---- building the rows ----

const char *kept(const char *format, int number) {
    // snprintf cuts at 63 characters. The longest text of the present run, "# wheel slot no. 28",
    // has 19; a longer format has to be checked against this size.
    char buf[64];
    std::snprintf(buf, sizeof(buf), format, number);
    // buf is gone when the function returns, but the row holds a bare pointer, so the text goes
    // into the lasting store. Building a second profile gives the same pointers again.
    return legacyKeptText(buf);
}

const LegacyMemberValue *findValue(std::span<const LegacyMemberValue> values, const char *member) {
    // The result points into the caller's list and is valid as long as that list is. The first
    // entry of a name counts.
    for (const LegacyMemberValue &value : values)
        if (std::strcmp(value.mMember, member) == 0)
            return &value;
    return nullptr;
}

// The built-in default of a member from the version's defaults: [KEYS]
// members the defaults name none of are 0 (the zero-filled record; mMenue
// is never set otherwise), every other member must have one.
int32_t defaultOf(const LegacyVersion &version, const char *section, const char *member) {
    const LegacyMemberValue *value = nullptr;
    // The section picks the list, so a member is not searched among the defaults of another
    // section.
    if (std::strcmp(section, "BASIC") == 0) {
        value = findValue(version.mBasicDefaults, member);
    } else if (std::strcmp(section, "ADVANCED") == 0) {
        value = findValue(version.mAdvancedDefaults, member);
        // The extra list is asked after the main one has failed, so a member named in both takes
        // the main list's value.
        if (value == nullptr)
            value = findValue(version.mAdvancedExtraDefaults, member);
    } else {
        // Any section other than BASIC and ADVANCED lands here; in the shared table that is KEYS.
        value = findValue(version.mKeyDefaults, member);
        if (value == nullptr)
            return 0;
    }
    // KEYS members have returned by now, so this hits a BASIC or ADVANCED member without a
    // default. A gap in a version's lists thus shows while its profile is built, and not later as
    // a silent 0.
    if (value == nullptr)
        throw std::logic_error(std::string("key table: no built-in default of ") + member);
    return value->mValue;
}

const LegacyRowChange *findChange(const LegacyFormat &format, const char *key) {
    // A change applies to a key by name whatever its section, and the first one found counts.
    for (const LegacyRowChange &change : format.mChanges)
        if (std::strcmp(change.mKey, key) == 0)
            return &change;
    return nullptr;
}

void addRow(LegacyCfgProfile &profile, const LegacyFormat &format, const LegacyVersion &version,
            IniKeyRow row) {
    // Filled by the look-up below but not used further: the question here is whether the member
    // exists, and finishLegacyCfgProfile resolves the field for mFields.
    ZvField field{};
    // The rows of members that the version's record lacks are no keys of its
    // files (2.0.0 has no move mode, right-hand mode or wheel slots).
    if (!profile.mRecord->mFindField(row.mSection, row.mMember, field))
        return;
    const LegacyWordForm *wordForm = nullptr;
    // row is this function's own copy, so a change for one version does not reach the shared table
    // or the rows of another version.
    if (const LegacyRowChange *change = findChange(format, row.mKey)) {
        // A null comment in a change means that the shared one stays, as for rightHandMode in
        // 2.1.1.
        if (change->mComment != nullptr)
            row.mComment = change->mComment;
        // NONE takes the "-" rule away by clearing its comment. Any other rule leaves what the
        // table has, so moveMode, which has none there, does not gain one.
        if (change->mShare == LegacyShareRule::NONE)
            row.mSharedComment = nullptr;
        // Null in a change without a word form, such as that of language; the row is then written
        // in its own coding.
        wordForm = change->mWordForm;
    }
    // Kept in its written form; a word form's row keeps the number.
    const int32_t value = defaultOf(version, row.mSection, row.mMember);
    // mWrite turns the number into text in the row's coding. The row stores a pointer, so that
    // text has to be kept beyond this statement.
    row.mDefault = legacyKeptText(getIniCodingOps(row.mCoding).mWrite(value));
    profile.mRows.push_back(row);
    // Pushed for each row, null included, so that the two lists stay in step and wordForm(i)
    // belongs to mRows[i].
    profile.mWordForms.push_back(wordForm);
}

IniKeyRow rowOf(const KeyText &text, const char *key, const char *member, const char *comment) {
    // Zeroed first, as the default is filled in by addRow and the member access by
    // finishLegacyCfgProfile. The key, member and comment come as arguments because in a run the
    // entry holds just their formats; they must be literals or kept texts, since the row stores
    // the pointers.
    IniKeyRow row{};
    row.mSection = text.mSection;
    row.mKey = key;
    row.mMember = member;
    row.mCoding = text.mCoding;
    // No file of these versions is refused for a number: the readers that
    // check a range narrow it.
    row.mMin = text.mCoding == IniCoding::DECIMAL ? INI_INT32_MIN : 0;
    // The other codings get 0 to 0, and setRanges passes them by.
    row.mMax = text.mCoding == IniCoding::DECIMAL ? INI_INT32_MAX : 0;
    row.mComment = comment;
    row.mSharedComment = text.mSharedComment;
    return row;
}

}  // namespace

// Uses the changes of 2.1.1 as they are. A change to a key whose member the 2.0.0 record lacks has
// no effect, because addRow drops such a row before it looks for changes.
const LegacyFormat LEGACY_FORMAT_200 = {"2.0.0", CHANGES_211, true, {}};
const LegacyFormat LEGACY_FORMAT_211 = {"2.1.1", CHANGES_211, true, {}};
// Reads the any-movement keys last, like the two formats before it, but keeps the shared rows
// except for the comment of language.
const LegacyFormat LEGACY_FORMAT_220 = {"2.2.0", CHANGES_220, true, {}};
// The shared table unchanged: no changes, rows read in file order and no narrowed ranges.
const LegacyFormat LEGACY_FORMAT_230 = {"2.3.0", {}, false, {}};
// The one format here with a range list, so its decimal rows are narrowed: a transSens of 16 or a
// negative key number lies outside its row's range.
const LegacyFormat LEGACY_FORMAT_240 = {"2.4.x", {}, true, RANGES_240};

void setLegacyFormatRows(LegacyCfgProfile &profile, const LegacyFormat &format,
                         const LegacyVersion &version) {
    // Both lists are emptied together, so the function may be called again on the same profile
    // without doubling rows or shifting the word forms against them.
    profile.mRows.clear();
    profile.mWordForms.clear();
    for (const KeyText &text : SHARED_KEYS) {
        // The texts of a plain entry are literals and can be pointed at directly, without going
        // through the lasting store.
        if (text.mCount == 0) {
            addRow(profile, format, version, rowOf(text, text.mKey, text.mMember, text.mComment));
            continue;
        }
        // The key and comment count from 1 and the member from 0. For the wheel slots, n = 1 gives
        // "wheelSlot01", "mWheelSlot[0]" and "# wheel slot no. 1"; n = 28 gives "wheelSlot28",
        // "mWheelSlot[27]" and "# wheel slot no. 28".
        for (int n = 1; n <= text.mCount; ++n)
            addRow(
                profile, format, version,
                rowOf(text, kept(text.mKey, n), kept(text.mMember, n - 1), kept(text.mComment, n)));
    }
    // Needs the rows in place, as it edits them directly. A row added after this point would keep
    // the wide range from rowOf.
    setRanges(profile, format);
    // Stores row numbers, so from here on no row may be added, removed or moved without setting
    // the order again.
    setReadOrder(profile, format);
}
