/*
 * Binds the text keys of a parameter-set file to the members of ZvDevPars and offers them in file
 * order and in reading order. CFG_KEY_ROWS is the starting point: getCfgKeyTable() has it checked,
 * getCfgKeys() looks up the member of each row by name and stores its offset, and
 * getCfgReadOrder() keeps pointers into that list. Values travel through the getter and setter
 * carried by each row, which go from the row to its position, from there to the resolved key, and
 * on to the member. Each list is built on first use and stays unchanged, so rows and resolved keys
 * have to stay in step.
 */
#include "dev_pars_keys.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "util.h"

namespace {

// Declared ahead because the rows hold these two addresses, while their definitions need the
// finished rows: they go through fieldOf() and getCfgKeys() back to CFG_KEY_ROWS.
int64_t getDevParsNumber(const void *record, const IniKeyRow &row);
bool setDevParsNumber(void *record, const IniKeyRow &row, int64_t value);

// Every key reaches its member through the record's member tables.
constexpr IniMember DEV_PARS_MEMBER = {nullptr,           nullptr,       &getDevParsNumber,
                                       &setDevParsNumber, INI_INT32_MIN, INI_INT32_MAX};

}  // namespace

// These two sections have no rows in CFG_KEY_ROWS, so their names are given separately. The extern
// declarations in the header give the constants external linkage; without them a const at
// namespace scope would be visible in this source file only.
const char *const CFG_SECTION_PROGRAM = "PROGRAM";
const char *const CFG_SECTION_FUNCTIONS = "FUNCTIONS";

// One row per key: section, key, member, coding, the range the reader
// accepts (decimal keys), the built-in default in its written form, the
// comment, and for the two shared keys the comment of their "-" line. The
// comments are written exactly as the files have always carried them,
// misspellings and inner blanks included.
#define ZV_CFG_ROW(sec, key, member, coding, min, max, def, comment, ...)                          \
    { #sec, key, member, IniCoding::coding, DEV_PARS_MEMBER, min, max, def, comment, __VA_ARGS__ }
// The variable arguments carry the comment and, for a shared key, the comment of its "-" line as
// well. With one comment the row ends early and mSharedComment stays null, which is what
// CfgKey::isShared() tests.
#define ZV_CFG_NUM(sec, key, member, min, max, def, ...)                                           \
    ZV_CFG_ROW(sec, key, member, DECIMAL, min, max, def, __VA_ARGS__)
// The range applies to decimal keys only, so the 0, 0 here is a filler. minValue() and maxValue()
// both give 0 for such a key and say nothing about the words it takes.
#define ZV_CFG_SWITCH(sec, key, member, def, ...)                                                  \
    ZV_CFG_ROW(sec, key, member, ON_OFF, 0, 0, def, __VA_ARGS__)
// For values written as off, horz or vert; as with the switches, the two zeros are no range.
#define ZV_CFG_DIR(sec, key, member, def, ...)                                                     \
    ZV_CFG_ROW(sec, key, member, DIRECTION, 0, 0, def, __VA_ARGS__)
// For values written as object or screen; only rotCenterMode uses it.
#define ZV_CFG_ROT(sec, key, member, def, ...)                                                     \
    ZV_CFG_ROW(sec, key, member, ROTATION, 0, 0, def, __VA_ARGS__)

// The order of the rows is the file order, and the position of a row is also its index in
// getCfgKeys(). Change CFG_KEY_NUM together with the rows: too many rows fail to compile, too few
// leave blank ones at the end. The member text must match a name in the record's field tables
// exactly, brackets included; slots count from 1 in the file and from 0 in the record, so
// wheelSlot01 fills mWheelSlot[0]. Defaults in [KEYS] are function values: "35" for ctrl is the
// index of CTRL in FUNC_TYPE_TABLE, so renumbering the functions changes what these defaults mean.
const IniKeyRow CFG_KEY_ROWS[CFG_KEY_NUM] = {
    ZV_CFG_SWITCH(BASIC, "dominant", "mIsDom", "off", "# dominant mode: off/on"),
    ZV_CFG_NUM(BASIC, "transSens", "mTraSens", 0, 15, "7",
               "# global translation sensitivity: 0..15"),
    ZV_CFG_NUM(BASIC, "rotSens", "mRotSens", 0, 15, "7", "# global rotation    sensitivity: 0..15"),
    ZV_CFG_NUM(BASIC, "nullRadius", "mNullRadius", 0, 15, "3", "# null radius: 0..15"),
    ZV_CFG_NUM(BASIC, "brightnessBlue", "mBrightnessBlue", 0, 15, "13",
               "# brightness of the blue LEDs: 0..15"),
    ZV_CFG_NUM(BASIC, "brightnessDspl", "mBrightnessDspl", 0, 15, "13",
               "# brightness of the display: 0..15"),
    ZV_CFG_NUM(ADVANCED, "xTransSens", "mXSens", 0, 15, "7",
               "# x-axis' translation sensitivity: 0..15"),
    ZV_CFG_NUM(ADVANCED, "yTransSens", "mYSens", 0, 15, "7",
               "# y-axis' translation sensitivity: 0..15"),
    ZV_CFG_NUM(ADVANCED, "zTransSens", "mZSens", 0, 15, "7",
               "# z-axis' translation sensitivity: 0..15"),
    ZV_CFG_NUM(ADVANCED, "xRotSens", "mASens", 0, 15, "7", "# x-axis' rotation sensitivity: 0..15"),
    ZV_CFG_NUM(ADVANCED, "yRotSens", "mBSens", 0, 15, "7", "# y-axis' rotation sensitivity: 0..15"),
    ZV_CFG_NUM(ADVANCED, "zRotSens", "mCSens", 0, 15, "7", "# z-axis' rotation sensitivity: 0..15"),
    ZV_CFG_SWITCH(ADVANCED, "xTranslation", "mIsX", "on",
                  "# sending x-axis' translation data: off/on"),
    ZV_CFG_SWITCH(ADVANCED, "yTranslation", "mIsY", "on",
                  "# sending y-axis' translation data: off/on"),
    ZV_CFG_SWITCH(ADVANCED, "zTranslation", "mIsZ", "on",
                  "# sending z-axis' translation data: off/on"),
    ZV_CFG_SWITCH(ADVANCED, "xTransReverse", "mIsXRev", "off",
                  "# reverse x-axis translation data: off/on"),
    ZV_CFG_SWITCH(ADVANCED, "yTransReverse", "mIsYRev", "off",
                  "# reverse y-axis translation data: off/on"),
    ZV_CFG_SWITCH(ADVANCED, "zTransReverse", "mIsZRev", "off",
                  "# reverse z-axis translation data: off/on"),
    ZV_CFG_NUM(ADVANCED, "xTransRemap", "mXRemap", 0, 5, "0",
               "# x-translation axis' remap axis: 0..5"),
    ZV_CFG_NUM(ADVANCED, "yTransRemap", "mYRemap", 0, 5, "1",
               "# y-translation axis' remap axis: 0..5"),
    ZV_CFG_NUM(ADVANCED, "zTransRemap", "mZRemap", 0, 5, "2",
               "# z-translation axis' remap axis: 0..5"),
    ZV_CFG_SWITCH(ADVANCED, "xRotation", "mIsA", "on", "# sending x-axis' rotation data: off/on"),
    ZV_CFG_SWITCH(ADVANCED, "yRotation", "mIsB", "on", "# sending y-axis' rotation data: off/on"),
    ZV_CFG_SWITCH(ADVANCED, "zRotation", "mIsC", "on", "# sending z-axis' rotation data: off/on"),
    ZV_CFG_SWITCH(ADVANCED, "xRotReverse", "mIsARev", "off",
                  "# reverse x-axis rotation data: off/on"),
    ZV_CFG_SWITCH(ADVANCED, "yRotReverse", "mIsBRev", "off",
                  "# reverse y-axis rotation data: off/on"),
    ZV_CFG_SWITCH(ADVANCED, "zRotReverse", "mIsCRev", "off",
                  "# reverse z-axis rotation data: off/on"),
    ZV_CFG_NUM(ADVANCED, "xRotRemap", "mARemap", 0, 5, "3", "# x-rotation axis' remap axis: 0..5"),
    ZV_CFG_NUM(ADVANCED, "yRotRemap", "mBRemap", 0, 5, "4", "# y-rotation axis' remap axis: 0..5"),
    ZV_CFG_NUM(ADVANCED, "zRotRemap", "mCRemap", 0, 5, "5", "# z-rotation axis' remap axis: 0..5"),
    ZV_CFG_DIR(ADVANCED, "mouseDirXTrans", "mMouseDirX", "off",
               "# mouse direction the x axis is controlling: off/horz/vert"),
    ZV_CFG_DIR(ADVANCED, "mouseDirYTrans", "mMouseDirY", "off",
               "# mouse direction the y axis is controlling: off/horz/vert"),
    ZV_CFG_DIR(ADVANCED, "mouseDirZTrans", "mMouseDirZ", "off",
               "# mouse direction the z axis is controlling: off/horz/vert"),
    ZV_CFG_DIR(ADVANCED, "mouseDirXRot", "mMouseDirA", "off",
               "# mouse direction the x rotation is controlling: off/horz/vert"),
    ZV_CFG_DIR(ADVANCED, "mouseDirYRot", "mMouseDirB", "off",
               "# mouse direction the y rotation is controlling: off/horz/vert"),
    ZV_CFG_DIR(ADVANCED, "mouseDirZRot", "mMouseDirC", "off",
               "# mouse direction the z rotation is controlling: off/horz/vert"),
    ZV_CFG_SWITCH(ADVANCED, "mouseMovement", "mIsMouseMove", "off",
                  "# move the mouse with the cap (off/on)"),
    ZV_CFG_SWITCH(ADVANCED, "mouseRestore", "mIsMouseToRestore", "off",
                  "# restore mouse position when cap movement is over: off/on)"),
    ZV_CFG_SWITCH(ADVANCED, "absMouseCoords", "mIsMouseAbs", "off",
                  "# generate absolute mouse coordinates or relative ones: off/on"),
    ZV_CFG_NUM(ADVANCED, "mSendDelay", "mSendDelay", 0, 405, "30",
               "# delay between two data packets: 0ms..405ms, >400 => sending data=off"),
    ZV_CFG_NUM(ADVANCED, "averageNum", "mAverageNum", 0, 15, "1",
               "# number of values used for averaging the cap data: 1..10"),
    ZV_CFG_SWITCH(ADVANCED, "remap", "mIsRemap", "off",
                  "# activate remapping as given above: off/on"),
    ZV_CFG_NUM(ADVANCED, "traLowMidBnd", "mTraLowMidBnd", 0, INI_INT32_MAX, "110",
               "# boundery between 'low' and 'mid'  translational cap displacement: 0..30000"),
    ZV_CFG_NUM(ADVANCED, "traMidHghBnd", "mTraMidHghBnd", 0, INI_INT32_MAX, "110",
               "# boundery between 'mid' and 'high' translational cap displacement: 0..30000"),
    ZV_CFG_NUM(ADVANCED, "rotLowMidBnd", "mRotLowMidBnd", 0, INI_INT32_MAX, "110",
               "# boundery between 'low' and 'mid'  rotational    cap displacement: 0..30000"),
    ZV_CFG_NUM(ADVANCED, "rotMidHghBnd", "mRotMidHghBnd", 0, INI_INT32_MAX, "110",
               "# boundery between 'mid' and 'high' rotational    cap displacement: 0..30000"),
    ZV_CFG_SWITCH(ADVANCED, "sendToFgWnd", "mIsToSendToFgWin", "on",
                  "# send messages additionally to foreground window: off/on"),
    ZV_CFG_SWITCH(ADVANCED, "sendSpecialFunc", "mIsSpcFuncToSend", "off",
                  "# send user functions connected with the special keys: off/on"),
    ZV_CFG_SWITCH(ADVANCED, "showWheelAsgnmt", "mIsWheelAssShown", "off",
                  "# show wheel assignment in function assignemnt dialog: off/on"),
    ZV_CFG_SWITCH(ADVANCED, "showWFLAsgnmt", "mIsWsFuncToSend", "off",
                  "# show WFL assignment in function assignemnt dialog: off/on"),
    ZV_CFG_SWITCH(ADVANCED, "sendCapFunc", "mIsCapFuncToSend", "off",
                  "# send user functions connected with the cap: off/on"),
    ZV_CFG_SWITCH(ADVANCED, "sendChangesOnly", "mAreChangesToSend", "off",
                  "# send these functions only if cap changes are detected: off/on"),
    ZV_CFG_NUM(ADVANCED, "brightnessRed", "mBrightnessRed", 0, 15, "7",
               "# brightness of the red LEDs: 0..15"),
    ZV_CFG_NUM(ADVANCED, "brightnessGreen", "mBrightnessGreen", 0, 15, "7",
               "# brightness of the green LEDs: 0..15"),
    ZV_CFG_SWITCH(ADVANCED, "deviceLights", "mAreDevLights", "on",
                  "# switch all device lights on or off: off/on"),
    ZV_CFG_ROT(ADVANCED, "rotCenterMode", "mRotCenterMode", "screen",
               "# rotation center mode: object/screen"),
    ZV_CFG_NUM(
        ADVANCED, "moveMode", "mMoveMode", 0, 113, "0",
        "# move mode: 0 (object mode, rotation around screen), 1 (rotation around origin), ..."),
    ZV_CFG_SWITCH(ADVANCED, "rightHandMode", "mIsRightHandMode", "off",
                  "# configures the cap for use with the right hand: off/on",
                  "# configures the cap for use with the right hand: off/on"),
    ZV_CFG_SWITCH(ADVANCED, "showClock", "mIsClock", "off",
                  "# display clock instead of function keys: off/on"),
    ZV_CFG_SWITCH(ADVANCED, "autoFit", "mIsAutoFit", "off",
                  "# perform a fit additionally when pressing FRONT, RIGHT or TOP: off/on"),
    ZV_CFG_NUM(ADVANCED, "language", "mLanguage", 0, 2, "0",
               "# the display's language: 0: Default, 1: English, 2: German",
               "# the display's language: 0; Default, 1: English, 2: German"),
    ZV_CFG_NUM(ADVANCED, "picture", "mPicture", 0, 5, "0",
               "# display a picture instead of function keys: 0: no picture, 1..5: no. of picture "
               "to be shown"),
    ZV_CFG_NUM(KEYS, "1", "m1", 0, INI_INT32_MAX, "45", "# device key '1'"),
    ZV_CFG_NUM(KEYS, "2", "m2", 0, INI_INT32_MAX, "0", "# device key '2'"),
    ZV_CFG_NUM(KEYS, "3", "m3", 0, INI_INT32_MAX, "0", "# device key '3'"),
    ZV_CFG_NUM(KEYS, "4", "m4", 0, INI_INT32_MAX, "0", "# device key '4'"),
    ZV_CFG_NUM(KEYS, "5", "m5", 0, INI_INT32_MAX, "0", "# device key '5'"),
    ZV_CFG_NUM(KEYS, "6", "m6", 0, INI_INT32_MAX, "46", "# device key '6'"),
    ZV_CFG_NUM(KEYS, "ctrl", "mCtrl", 0, INI_INT32_MAX, "35", "# device key 'Ctrl'"),
    ZV_CFG_NUM(KEYS, "alt", "mAlt", 0, INI_INT32_MAX, "36", "# device key 'Alt'"),
    ZV_CFG_NUM(KEYS, "shift", "mShift", 0, INI_INT32_MAX, "37", "# device key 'Shift'"),
    ZV_CFG_NUM(KEYS, "esc", "mEsc", 0, INI_INT32_MAX, "38", "# device key 'Esc'"),
    ZV_CFG_NUM(KEYS, "front", "mFront", 0, INI_INT32_MAX, "39", "# device key 'Front'"),
    ZV_CFG_NUM(KEYS, "right", "mRight", 0, INI_INT32_MAX, "40", "# device key 'Right'"),
    ZV_CFG_NUM(KEYS, "top", "mTop", 0, INI_INT32_MAX, "41", "# device key 'Top'"),
    ZV_CFG_NUM(KEYS, "fit", "mFit", 0, INI_INT32_MAX, "42", "# device key 'Fit'"),
    ZV_CFG_NUM(KEYS, "2D3D", "m2D3D", 0, INI_INT32_MAX, "43", "# device key '2D3D'"),
    ZV_CFG_NUM(KEYS, "panel", "mPanel", 0, INI_INT32_MAX, "44", "# device key 'Panel'"),
    ZV_CFG_NUM(KEYS, "menue", "mMenue", 0, INI_INT32_MAX, "0", "# device key 'Menue'"),
    ZV_CFG_NUM(KEYS, "1B", "m1B", 0, INI_INT32_MAX, "0", "# device key '1'    , shift level"),
    ZV_CFG_NUM(KEYS, "2B", "m2B", 0, INI_INT32_MAX, "0", "# device key '2'    , shift level"),
    ZV_CFG_NUM(KEYS, "3B", "m3B", 0, INI_INT32_MAX, "0", "# device key '3'    , shift level"),
    ZV_CFG_NUM(KEYS, "4B", "m4B", 0, INI_INT32_MAX, "0", "# device key '4'    , shift level"),
    ZV_CFG_NUM(KEYS, "5B", "m5B", 0, INI_INT32_MAX, "0", "# device key '5'    , shift level"),
    ZV_CFG_NUM(KEYS, "6B", "m6B", 0, INI_INT32_MAX, "46", "# device key '6'    , shift level"),
    ZV_CFG_NUM(KEYS, "ctrlB", "mCtrlB", 0, INI_INT32_MAX, "35",
               "# device key 'Ctrl' , shift level"),
    ZV_CFG_NUM(KEYS, "altB", "mAltB", 0, INI_INT32_MAX, "36", "# device key 'Alt'  , shift level"),
    ZV_CFG_NUM(KEYS, "shiftB", "mShiftB", 0, INI_INT32_MAX, "37",
               "# device key 'Shift', shift level"),
    ZV_CFG_NUM(KEYS, "escB", "mEscB", 0, INI_INT32_MAX, "38", "# device key 'Esc'  , shift level"),
    ZV_CFG_NUM(KEYS, "frontB", "mFrontB", 0, INI_INT32_MAX, "47",
               "# device key 'Front', shift level"),
    ZV_CFG_NUM(KEYS, "rightB", "mRightB", 0, INI_INT32_MAX, "48",
               "# device key 'Right', shift level"),
    ZV_CFG_NUM(KEYS, "topB", "mTopB", 0, INI_INT32_MAX, "49", "# device key 'Top'  , shift level"),
    ZV_CFG_NUM(KEYS, "fitB", "mFitB", 0, INI_INT32_MAX, "42", "# device key 'Fit'  , shift level"),
    ZV_CFG_NUM(KEYS, "2D3DB", "m2D3DB", 0, INI_INT32_MAX, "43",
               "# device key '2D3D' , shift level"),
    ZV_CFG_NUM(KEYS, "panelB", "mPanelB", 0, INI_INT32_MAX, "44",
               "# device key 'Panel', shift level"),
    ZV_CFG_NUM(KEYS, "menueB", "mMenueB", 0, INI_INT32_MAX, "0",
               "# device key 'Menue', shift level"),
    ZV_CFG_NUM(KEYS, "wheelLeft", "mWheelLeft", 0, INI_INT32_MAX, "32", "# wheel left direction"),
    ZV_CFG_NUM(KEYS, "wheelRight", "mWheelRight", 0, INI_INT32_MAX, "32",
               "# wheel right direction"),
    ZV_CFG_NUM(KEYS, "wheelL", "mWheelL", 0, INI_INT32_MAX, "45", "# wheel gesture L"),
    ZV_CFG_NUM(KEYS, "wheelR", "mWheelR", 0, INI_INT32_MAX, "42", "# wheel gesture R"),
    ZV_CFG_NUM(KEYS, "wheelLr", "mWheelLr", 0, INI_INT32_MAX, "28", "# wheel gesture LR"),
    ZV_CFG_NUM(KEYS, "wheelRl", "mWheelRl", 0, INI_INT32_MAX, "32", "# wheel gesture RL"),
    ZV_CFG_NUM(KEYS, "wheelLrl", "mWheelLrl", 0, INI_INT32_MAX, "0", "# wheel gesture LRL"),
    ZV_CFG_NUM(KEYS, "wheelRlr", "mWheelRlr", 0, INI_INT32_MAX, "0", "# wheel gesture RLR"),
    ZV_CFG_NUM(KEYS, "wheelLl", "mWheelLl", 0, INI_INT32_MAX, "0", "# wheel gesture LL"),
    ZV_CFG_NUM(KEYS, "wheelRr", "mWheelRr", 0, INI_INT32_MAX, "0", "# wheel gesture RR"),
    ZV_CFG_NUM(KEYS, "wheelSlot01", "mWheelSlot[0]", 0, INI_INT32_MAX, "44", "# wheel slot no. 1"),
    ZV_CFG_NUM(KEYS, "wheelSlot02", "mWheelSlot[1]", 0, INI_INT32_MAX, "28", "# wheel slot no. 2"),
    ZV_CFG_NUM(KEYS, "wheelSlot03", "mWheelSlot[2]", 0, INI_INT32_MAX, "45", "# wheel slot no. 3"),
    ZV_CFG_NUM(KEYS, "wheelSlot04", "mWheelSlot[3]", 0, INI_INT32_MAX, "42", "# wheel slot no. 4"),
    ZV_CFG_NUM(KEYS, "wheelSlot05", "mWheelSlot[4]", 0, INI_INT32_MAX, "39", "# wheel slot no. 5"),
    ZV_CFG_NUM(KEYS, "wheelSlot06", "mWheelSlot[5]", 0, INI_INT32_MAX, "40", "# wheel slot no. 6"),
    ZV_CFG_NUM(KEYS, "wheelSlot07", "mWheelSlot[6]", 0, INI_INT32_MAX, "41", "# wheel slot no. 7"),
    ZV_CFG_NUM(KEYS, "wheelSlot08", "mWheelSlot[7]", 0, INI_INT32_MAX, "0", "# wheel slot no. 8"),
    ZV_CFG_NUM(KEYS, "wheelSlot09", "mWheelSlot[8]", 0, INI_INT32_MAX, "0", "# wheel slot no. 9"),
    ZV_CFG_NUM(KEYS, "wheelSlot10", "mWheelSlot[9]", 0, INI_INT32_MAX, "0", "# wheel slot no. 10"),
    ZV_CFG_NUM(KEYS, "wheelSlot11", "mWheelSlot[10]", 0, INI_INT32_MAX, "0", "# wheel slot no. 11"),
    ZV_CFG_NUM(KEYS, "wheelSlot12", "mWheelSlot[11]", 0, INI_INT32_MAX, "0", "# wheel slot no. 12"),
    ZV_CFG_NUM(KEYS, "wheelSlot13", "mWheelSlot[12]", 0, INI_INT32_MAX, "0", "# wheel slot no. 13"),
    ZV_CFG_NUM(KEYS, "wheelSlot14", "mWheelSlot[13]", 0, INI_INT32_MAX, "0", "# wheel slot no. 14"),
    ZV_CFG_NUM(KEYS, "wheelSlot15", "mWheelSlot[14]", 0, INI_INT32_MAX, "0", "# wheel slot no. 15"),
    ZV_CFG_NUM(KEYS, "wheelSlot16", "mWheelSlot[15]", 0, INI_INT32_MAX, "0", "# wheel slot no. 16"),
    ZV_CFG_NUM(KEYS, "wheelSlot17", "mWheelSlot[16]", 0, INI_INT32_MAX, "0", "# wheel slot no. 17"),
    ZV_CFG_NUM(KEYS, "wheelSlot18", "mWheelSlot[17]", 0, INI_INT32_MAX, "0", "# wheel slot no. 18"),
    ZV_CFG_NUM(KEYS, "wheelSlot19", "mWheelSlot[18]", 0, INI_INT32_MAX, "0", "# wheel slot no. 19"),
    ZV_CFG_NUM(KEYS, "wheelSlot20", "mWheelSlot[19]", 0, INI_INT32_MAX, "0", "# wheel slot no. 20"),
    ZV_CFG_NUM(KEYS, "wheelSlot21", "mWheelSlot[20]", 0, INI_INT32_MAX, "0", "# wheel slot no. 21"),
    ZV_CFG_NUM(KEYS, "wheelSlot22", "mWheelSlot[21]", 0, INI_INT32_MAX, "0", "# wheel slot no. 22"),
    ZV_CFG_NUM(KEYS, "wheelSlot23", "mWheelSlot[22]", 0, INI_INT32_MAX, "0", "# wheel slot no. 23"),
    ZV_CFG_NUM(KEYS, "wheelSlot24", "mWheelSlot[23]", 0, INI_INT32_MAX, "0", "# wheel slot no. 24"),
    ZV_CFG_NUM(KEYS, "wheelSlot25", "mWheelSlot[24]", 0, INI_INT32_MAX, "0", "# wheel slot no. 25"),
    ZV_CFG_NUM(KEYS, "wheelSlot26", "mWheelSlot[25]", 0, INI_INT32_MAX, "0", "# wheel slot no. 26"),
    ZV_CFG_NUM(KEYS, "wheelSlot27", "mWheelSlot[26]", 0, INI_INT32_MAX, "0", "# wheel slot no. 27"),
    ZV_CFG_NUM(KEYS, "wheelSlot28", "mWheelSlot[27]", 0, INI_INT32_MAX, "0", "# wheel slot no. 28"),
    ZV_CFG_NUM(KEYS, "xTraLeftLow", "mXll", 0, INI_INT32_MAX, "0", "# low  cap displacement left"),
    ZV_CFG_NUM(KEYS, "xTraLeftMid", "mXlm", 0, INI_INT32_MAX, "0", "# mid  cap displacement left"),
    ZV_CFG_NUM(KEYS, "xTraLeftHigh", "mXlh", 0, INI_INT32_MAX, "0", "# high cap displacement left"),
    ZV_CFG_NUM(KEYS, "xTraRightLow", "mXrl", 0, INI_INT32_MAX, "0",
               "# low  cap displacement right"),
    ZV_CFG_NUM(KEYS, "xTraRightMid", "mXrm", 0, INI_INT32_MAX, "0",
               "# mid  cap displacement right"),
    ZV_CFG_NUM(KEYS, "xTraRightHigh", "mXrh", 0, INI_INT32_MAX, "0",
               "# high cap displacement right"),
    ZV_CFG_NUM(KEYS, "yTraDownLow", "mYdl", 0, INI_INT32_MAX, "0", "# low  cap displacement down"),
    ZV_CFG_NUM(KEYS, "yTraDownMid", "mYdm", 0, INI_INT32_MAX, "0", "# mid  cap displacement down"),
    ZV_CFG_NUM(KEYS, "yTraDownHigh", "mYdh", 0, INI_INT32_MAX, "0", "# high cap displacement down"),
    ZV_CFG_NUM(KEYS, "yTraUpLow", "mYul", 0, INI_INT32_MAX, "0", "# low  cap displacement up"),
    ZV_CFG_NUM(KEYS, "yTraUpMid", "mYum", 0, INI_INT32_MAX, "0", "# mid  cap displacement up"),
    ZV_CFG_NUM(KEYS, "yTraUpHigh", "mYuh", 0, INI_INT32_MAX, "0", "# high cap displacement up"),
    ZV_CFG_NUM(KEYS, "zTraFwdLow", "mZfl", 0, INI_INT32_MAX, "0",
               "# low  cap displacement forward"),
    ZV_CFG_NUM(KEYS, "zTraFwdMid", "mZfm", 0, INI_INT32_MAX, "0",
               "# mid  cap displacement forward"),
    ZV_CFG_NUM(KEYS, "zTraFwdHigh", "mZfh", 0, INI_INT32_MAX, "0",
               "# high cap displacement forward"),
    ZV_CFG_NUM(KEYS, "zTraBwdLow", "mZbl", 0, INI_INT32_MAX, "0",
               "# low  cap displacement backward"),
    ZV_CFG_NUM(KEYS, "zTraBwdMid", "mZbm", 0, INI_INT32_MAX, "0",
               "# mid  cap displacement backward"),
    ZV_CFG_NUM(KEYS, "zTraBwdHigh", "mZbh", 0, INI_INT32_MAX, "0",
               "# high cap displacement backward"),
    ZV_CFG_NUM(KEYS, "anyTraLow", "mAnyTraL", 0, INI_INT32_MAX, "0",
               "# any low  translation cap movement "),
    ZV_CFG_NUM(KEYS, "anyTraMid", "mAnyTraM", 0, INI_INT32_MAX, "0",
               "# any mid  translation cap movement "),
    ZV_CFG_NUM(KEYS, "anyTraHigh", "mAnyTraH", 0, INI_INT32_MAX, "0",
               "# any high translation cap movement "),
    ZV_CFG_NUM(KEYS, "xRotRightLow", "mArl", 0, INI_INT32_MAX, "0", "# low  cap x-rotation right"),
    ZV_CFG_NUM(KEYS, "xRotRightMid", "mArm", 0, INI_INT32_MAX, "0", "# mid  cap x-rotation right"),
    ZV_CFG_NUM(KEYS, "xRotRightHigh", "mArh", 0, INI_INT32_MAX, "0", "# high cap x-rotation right"),
    ZV_CFG_NUM(KEYS, "xRotLeftLow", "mAll", 0, INI_INT32_MAX, "0", "# low  cap x-rotation left"),
    ZV_CFG_NUM(KEYS, "xRotLeftMid", "mAlm", 0, INI_INT32_MAX, "0", "# mid  cap x-rotation left"),
    ZV_CFG_NUM(KEYS, "xRotLeftHigh", "mAlh", 0, INI_INT32_MAX, "0", "# high cap x-rotation left"),
    ZV_CFG_NUM(KEYS, "yRotRightLow", "mBrl", 0, INI_INT32_MAX, "0", "# low  cap y-rotation right"),
    ZV_CFG_NUM(KEYS, "yRotRightMid", "mBrm", 0, INI_INT32_MAX, "0", "# mid  cap y-rotation right"),
    ZV_CFG_NUM(KEYS, "yRotRightHigh", "mBrh", 0, INI_INT32_MAX, "0", "# high cap y-rotation right"),
    ZV_CFG_NUM(KEYS, "yRotLeftLow", "mBll", 0, INI_INT32_MAX, "0", "# low  cap y-rotation left"),
    ZV_CFG_NUM(KEYS, "yRotLeftMid", "mBlm", 0, INI_INT32_MAX, "0", "# mid  cap y-rotation left"),
    ZV_CFG_NUM(KEYS, "yRotLeftHigh", "mBlh", 0, INI_INT32_MAX, "0", "# high cap y-rotation left"),
    ZV_CFG_NUM(KEYS, "zRotRightLow", "mCrl", 0, INI_INT32_MAX, "0", "# low  cap z-rotation right"),
    ZV_CFG_NUM(KEYS, "zRotRightMid", "mCrm", 0, INI_INT32_MAX, "0", "# mid  cap z-rotation right"),
    ZV_CFG_NUM(KEYS, "zRotRightHigh", "mCrh", 0, INI_INT32_MAX, "0", "# high cap z-rotation right"),
    ZV_CFG_NUM(KEYS, "zRotLeftLow", "mCll", 0, INI_INT32_MAX, "0", "# low  cap z-rotation left"),
    ZV_CFG_NUM(KEYS, "zRotLeftMid", "mClm", 0, INI_INT32_MAX, "0", "# mid  cap z-rotation left"),
    ZV_CFG_NUM(KEYS, "zRotLeftHigh", "mClh", 0, INI_INT32_MAX, "0", "# high cap z-rotation left"),
    ZV_CFG_NUM(KEYS, "anyRotLow", "mAnyRotL", 0, INI_INT32_MAX, "0",
               "# any low  rotation cap movement "),
    ZV_CFG_NUM(KEYS, "anyRotMid", "mAnyRotM", 0, INI_INT32_MAX, "0",
               "# any mid  rotation cap movement "),
    ZV_CFG_NUM(KEYS, "anyRotHigh", "mAnyRotH", 0, INI_INT32_MAX, "0",
               "# any high rotation cap movement "),
    ZV_CFG_NUM(KEYS, "anyMoveLow", "mAnyL", 0, INI_INT32_MAX, "0", "# any low  cap movement "),
    ZV_CFG_NUM(KEYS, "anyMoveMid", "mAnyM", 0, INI_INT32_MAX, "0", "# any mid  cap movement "),
    ZV_CFG_NUM(KEYS, "anyMoveHigh", "mAnyH", 0, INI_INT32_MAX, "0", "# any high cap movement "),
    ZV_CFG_NUM(KEYS, "anyMoveStarted", "mAnyStarted", 0, INI_INT32_MAX, "0",
               "# cap movement started"),
    ZV_CFG_NUM(KEYS, "anyMoveStopped", "mAnyStopped", 0, INI_INT32_MAX, "0", "# cap released"),
};

#undef ZV_CFG_ROW
#undef ZV_CFG_NUM
#undef ZV_CFG_SWITCH
#undef ZV_CFG_DIR
#undef ZV_CFG_ROT

namespace {

// Finds a member by name in a part record's table and makes its offset
// count from the start of ZvDevPars.
bool findField(const ZvField *fields, size_t num, size_t base, const char *name, ZvField &out) {
    // A plain scan from the front, so the first of two equal names would win. The cost hardly
    // matters, as each row is resolved once and the result is kept.
    for (size_t i = 0; i < num; ++i) {
        // The whole name has to match, upper and lower case included. A prefix test would not do:
        // "m1" is the start of "m1B", and "mWheelL" the start of "mWheelLl".
        if (std::strcmp(fields[i].mName, name) == 0) {
            // The entry is copied before its offset is changed, so the shared field table keeps
            // offsets that count from its own part record.
            out = fields[i];
            // For example, a member 8 bytes into a part record that itself starts at byte 100 ends
            // up with offset 108.
            out.mOffset += base;
            return true;
        }
    }
    // On a miss the output is left as it was, so the caller can go on to another table with the
    // same variable.
    return false;
}

// Chooses the field table by the row's section and has findField() search it with the offset of
// the matching part record. Runs once per row while getCfgKeys() builds its list, and works from
// the field tables alone, since the list is not ready yet.
ZvField resolveField(const IniKeyRow &row) {
    // Starts out zeroed, but that state is never returned: either a findField() call fills it or
    // the function throws.
    ZvField field{};
    // Made a std::string so that the comparisons below look at the text; comparing the bare
    // pointers with literals would compare addresses.
    const std::string section = row.mSection;
    bool isFound = false;
    // An unknown section passes through all three branches, leaves isFound false and ends in the
    // same exception as an unknown member.
    if (section == "BASIC") {
        isFound = findField(ZV_BASIC_FIELDS, std::size(ZV_BASIC_FIELDS), offsetof(ZvDevPars, mBs),
                            row.mMember, field);
    } else if (section == "ADVANCED") {
        // The members of this section are spread over two tables. The sensitivities lie in a
        // record inside the advanced settings, so their base is the sum of two offsets; all others
        // count from mAs alone. The second search runs only if the first found nothing, so a name
        // present in both tables would resolve to the sensitivity record.
        isFound = findField(ZV_ADV_SENS_FIELDS, std::size(ZV_ADV_SENS_FIELDS),
                            offsetof(ZvDevPars, mAs) + offsetof(ZvAdvancedSettings, mSens),
                            row.mMember, field) ||
                  findField(ZV_ADVANCED_FIELDS, std::size(ZV_ADVANCED_FIELDS),
                            offsetof(ZvDevPars, mAs), row.mMember, field);
    } else if (section == "KEYS") {
        // One flat table serves the whole section, array slots included: "mWheelSlot[0]" is looked
        // up as a name like any other, and its brackets are not evaluated here.
        isFound = findField(ZV_KEY_FIELDS, std::size(ZV_KEY_FIELDS), offsetof(ZvDevPars, mKa),
                            row.mMember, field);
    }
    // Thrown while the static list of getCfgKeys() is being initialised, so that list counts as
    // not built. The next call starts over and fails on the same row again, and no half-filled
    // list is ever handed out.
    if (!isFound)  // a fault of the table itself, caught by the tests
        throw std::logic_error(std::string("no member ") + row.mMember);
    // The offset now counts from the start of ZvDevPars, so the field can be applied to the whole
    // record without knowing its section.
    return field;
}

// Tells the any-movement keys by their first three letters. It does not look at the section, which
// getCfgReadOrder() checks beside it; a new key in [KEYS] whose name starts with "any" would be
// moved in the reading order too.
bool isAnyMoveKey(const CfgKey &key) {
    return std::strncmp(key.mRow->mKey, "any", 3) == 0;
}

// Finds the resolved member of a row by the row's position. The row must be the element of
// CFG_KEY_ROWS itself: for a copy, the pointer difference would be meaningless.
const ZvField &fieldOf(const IniKeyRow &row) {
    // The row of rotSens is the third one, so the difference is 2 and entry 2 of getCfgKeys()
    // belongs to it. The first call builds the list; it must not come from within that building,
    // as entering the initialisation of a static again is undefined.
    return getCfgKeys()[static_cast<size_t>(&row - CFG_KEY_ROWS)].mField;
}

// The getter behind each row. The record comes as a bare pointer and its type can't be checked, so
// it has to be the address of a ZvDevPars; an object of a derived class must be converted to that
// base first, as the offsets count from there.
int64_t getDevParsNumber(const void *record, const IniKeyRow &row) {
    return getFieldValue(record, fieldOf(row));
}

// The setter behind each row, with the same demand on the record as the getter. Returns false if
// the member's type can't hold the value or if setting it fails. The row's own minimum and maximum
// are not looked at here.
bool setDevParsNumber(void *record, const IniKeyRow &row, int64_t value) {
    // The test sees the full 64-bit value and has to come before the cast. The other way round,
    // 4294967301 would be cut to 5 and stored as if 5 had been given.
    return fieldCanHold(fieldOf(row).mType, value) &&
           setFieldValue(record, fieldOf(row), static_cast<int32_t>(value));
}

}  // namespace

// Returns a copy of the one table object, so the check is not repeated on later calls.
IniTable getCfgKeyTable() {
    // A static in a function is initialised by the first caller, even if several threads arrive at
    // once; the others wait for it. It also means that other global objects can ask for the table
    // during program start.
    static const IniTable table = checkedIniTable("parameter-set", CFG_KEY_ROWS);
    return table;
}

// The lower end of the range for a decimal key, taken from the row and raised where the member is
// narrower.
int64_t CfgKey::minValue() const {
    // For a 16-bit member the limit can't go below -32768. As each row now has 0 as its minimum,
    // the result is 0 either way; the test matters once a row allows negative values.
    if (mField.mType == ZvFieldType::INT16)
        return std::max<int64_t>(mRow->mMin, std::numeric_limits<int16_t>::min());
    // Other member types take the row's limit as it stands.
    return mRow->mMin;
}

// The counterpart of minValue() for the upper end. A change to the width of a member therefore
// changes the accepted range without an edit to its row.
int64_t CfgKey::maxValue() const {
    // Many rows give INI_INT32_MAX where they set no closer limit. For a 16-bit member this comes
    // down to 32767, while a limit of 15 stays 15.
    if (mField.mType == ZvFieldType::INT16)
        return std::min<int64_t>(mRow->mMax, std::numeric_limits<int16_t>::max());
    // For wider members INI_INT32_MAX remains the limit.
    return mRow->mMax;
}

// Other code may keep references and pointers to the entries: the vector isn't changed after it is
// built, so they don't move. getCfgReadOrder() relies on this.
const std::vector<CfgKey> &getCfgKeys() {
    // The static is only a reference to a vector made with new, so no destructor runs for it at
    // program end. A plain static vector would be destroyed then, and a set written back later
    // would read freed memory.
    static const std::vector<CfgKey> &keys = *new std::vector<CfgKey>([] {
        std::vector<CfgKey> list;
        // Each row gives exactly one entry, in table order. Skipping or sorting rows here would
        // make fieldOf() pick the member of another key, because it uses the row's position as the
        // index.
        for (const IniKeyRow &row : getCfgKeyTable())
            list.push_back(CfgKey{&row, resolveField(row), row.mSection});
        // The list is complete only here; an exception from resolveField() leaves the loop before
        // anything is published.
        return list;
    }());
    return keys;
}

// Has the same keys as getCfgKeys(), each once, with the any-movement keys moved to the end. The
// entries are pointers into that list, not copies.
const std::vector<const CfgKey *> &getCfgReadOrder() {
    // The reader takes the cap-zone keys of [KEYS] before the any-movement
    // keys, and of those the "move" ones first; only the log shows it.
    static const std::vector<const CfgKey *> &order = *new std::vector<const CfgKey *>([] {
        // Collects the other keys directly, in file order; the any-movement keys are appended
        // after the loop.
        std::vector<const CfgKey *> list;
        // One group for each name stem, each keeping its keys in file order.
        std::vector<const CfgKey *> anyTra, anyRot, anyMove;
        for (const CfgKey &key : getCfgKeys()) {
            // Both tests are needed: the section limits the move to [KEYS], the prefix picks the
            // keys within it.
            if (std::strcmp(key.mRow->mSection, "KEYS") == 0 && isAnyMoveKey(key)) {
                // A std::string is made for the prefix tests that follow.
                const std::string name = key.mRow->mKey;
                // Searching backwards from position 0 can only match at the very start, so this is
                // a prefix test that doesn't scan the rest of the name.
                if (name.rfind("anyTra", 0) == 0)
                    anyTra.push_back(&key);
                else if (name.rfind("anyRot", 0) == 0)
                    anyRot.push_back(&key);
                else
                    anyMove.push_back(&key);
                // Without this the key would be listed twice, once in its file position and once
                // in its group.
                continue;
            }
            // In the file the anyTra keys stand before the x-rotation keys. As they are held back
            // here, xRotRightLow directly follows zTraBwdHigh in this order.
            list.push_back(&key);
        }
        // anyMoveStarted and anyMoveStopped stay last.
        const auto lastTwo = anyMove.end() - 2;
        // Of the five anyMove keys this takes anyMoveLow, anyMoveMid and anyMoveHigh. The split is
        // made by position, two from the end, so the group must hold at least two keys; with fewer
        // the iterator would point before its beginning.
        list.insert(list.end(), anyMove.begin(), lastTwo);
        // The translation group follows the three general keys: anyTraLow, anyTraMid, anyTraHigh.
        list.insert(list.end(), anyTra.begin(), anyTra.end());
        // Then the rotation group, again low, mid, high as in the table.
        list.insert(list.end(), anyRot.begin(), anyRot.end());
        // Whichever two anyMove rows stand last in the table end up here. A new anyMove row
        // belongs before anyMoveStarted; placed after anyMoveStopped, it would push anyMoveStarted
        // forward into the first group.
        list.insert(list.end(), lastTwo, anyMove.end());
        // The three groups are gone after this, but the list holds pointers to the entries of
        // getCfgKeys(), which live on.
        return list;
    }());
    // Like the list it points into, this vector is never destroyed, so both can still be used
    // while the program ends.
    return order;
}

// Takes the record as ZvDevPars, so a derived set is converted to that base before its address is
// passed on, as the row's getter needs it. The key has to come from getCfgKeys() or
// getCfgReadOrder(): its row pointer then leads into CFG_KEY_ROWS, where fieldOf() can find the
// position.
std::string cfgValueText(const ZvDevPars &pars, const CfgKey &key) {
    return iniValueText(*key.mRow, &pars);
}
