/*
 * Ties every setting of a device configuration file to the ZvDevPars member that holds it. A
 * constant table gives each key its section, member name, coding, limits and comment text. On
 * first use getCfgKeys() runs each row through resolveField(), which turns the member name into a
 * type and an offset from the start of ZvDevPars, and keeps the result for the life of the
 * process. getCfgReadOrder() rearranges pointers into that list, and cfgValueText() uses a
 * resolved key to read a member and write it as text. A wrong member name in the table therefore
 * shows up only at run time, at the first call.
 */
#include "dev_pars_keys.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "util.h"

// These two names stand apart from the table below: its rows belong to BASIC, ADVANCED or KEYS
// only, and sectionName() never returns either of these.
const char *const CFG_SECTION_PROGRAM = "PROGRAM";
const char *const CFG_SECTION_FUNCTIONS = "FUNCTIONS";

// The comments are written exactly as the files have always carried them,
// misspellings and inner blanks included.
const CfgKeyRow CFG_KEY_TABLE[CFG_KEY_NUM] = {
    {CfgSection::BASIC, "dominant", "mIsDom", CfgCoding::ON_OFF, 0, 0, "# dominant mode: off/on",
     nullptr},
    {CfgSection::BASIC, "transSens", "mTraSens", CfgCoding::DECIMAL, 0, 15,
     "# global translation sensitivity: 0..15", nullptr},
    {CfgSection::BASIC, "rotSens", "mRotSens", CfgCoding::DECIMAL, 0, 15,
     "# global rotation    sensitivity: 0..15", nullptr},
    {CfgSection::BASIC, "nullRadius", "mNullRadius", CfgCoding::DECIMAL, 0, 15,
     "# null radius: 0..15", nullptr},
    {CfgSection::BASIC, "brightnessBlue", "mBrightnessBlue", CfgCoding::DECIMAL, 0, 15,
     "# brightness of the blue LEDs: 0..15", nullptr},
    {CfgSection::BASIC, "brightnessDspl", "mBrightnessDspl", CfgCoding::DECIMAL, 0, 15,
     "# brightness of the display: 0..15", nullptr},
    {CfgSection::ADVANCED, "xTransSens", "mXSens", CfgCoding::DECIMAL, 0, 15,
     "# x-axis' translation sensitivity: 0..15", nullptr},
    {CfgSection::ADVANCED, "yTransSens", "mYSens", CfgCoding::DECIMAL, 0, 15,
     "# y-axis' translation sensitivity: 0..15", nullptr},
    {CfgSection::ADVANCED, "zTransSens", "mZSens", CfgCoding::DECIMAL, 0, 15,
     "# z-axis' translation sensitivity: 0..15", nullptr},
    {CfgSection::ADVANCED, "xRotSens", "mASens", CfgCoding::DECIMAL, 0, 15,
     "# x-axis' rotation sensitivity: 0..15", nullptr},
    {CfgSection::ADVANCED, "yRotSens", "mBSens", CfgCoding::DECIMAL, 0, 15,
     "# y-axis' rotation sensitivity: 0..15", nullptr},
    {CfgSection::ADVANCED, "zRotSens", "mCSens", CfgCoding::DECIMAL, 0, 15,
     "# z-axis' rotation sensitivity: 0..15", nullptr},
    {CfgSection::ADVANCED, "xTranslation", "mIsX", CfgCoding::ON_OFF, 0, 0,
     "# sending x-axis' translation data: off/on", nullptr},
    {CfgSection::ADVANCED, "yTranslation", "mIsY", CfgCoding::ON_OFF, 0, 0,
     "# sending y-axis' translation data: off/on", nullptr},
    {CfgSection::ADVANCED, "zTranslation", "mIsZ", CfgCoding::ON_OFF, 0, 0,
     "# sending z-axis' translation data: off/on", nullptr},
    {CfgSection::ADVANCED, "xTransReverse", "mIsXRev", CfgCoding::ON_OFF, 0, 0,
     "# reverse x-axis translation data: off/on", nullptr},
    {CfgSection::ADVANCED, "yTransReverse", "mIsYRev", CfgCoding::ON_OFF, 0, 0,
     "# reverse y-axis translation data: off/on", nullptr},
    {CfgSection::ADVANCED, "zTransReverse", "mIsZRev", CfgCoding::ON_OFF, 0, 0,
     "# reverse z-axis translation data: off/on", nullptr},
    {CfgSection::ADVANCED, "xTransRemap", "mXRemap", CfgCoding::DECIMAL, 0, 5,
     "# x-translation axis' remap axis: 0..5", nullptr},
    {CfgSection::ADVANCED, "yTransRemap", "mYRemap", CfgCoding::DECIMAL, 0, 5,
     "# y-translation axis' remap axis: 0..5", nullptr},
    {CfgSection::ADVANCED, "zTransRemap", "mZRemap", CfgCoding::DECIMAL, 0, 5,
     "# z-translation axis' remap axis: 0..5", nullptr},
    {CfgSection::ADVANCED, "xRotation", "mIsA", CfgCoding::ON_OFF, 0, 0,
     "# sending x-axis' rotation data: off/on", nullptr},
    {CfgSection::ADVANCED, "yRotation", "mIsB", CfgCoding::ON_OFF, 0, 0,
     "# sending y-axis' rotation data: off/on", nullptr},
    {CfgSection::ADVANCED, "zRotation", "mIsC", CfgCoding::ON_OFF, 0, 0,
     "# sending z-axis' rotation data: off/on", nullptr},
    {CfgSection::ADVANCED, "xRotReverse", "mIsARev", CfgCoding::ON_OFF, 0, 0,
     "# reverse x-axis rotation data: off/on", nullptr},
    {CfgSection::ADVANCED, "yRotReverse", "mIsBRev", CfgCoding::ON_OFF, 0, 0,
     "# reverse y-axis rotation data: off/on", nullptr},
    {CfgSection::ADVANCED, "zRotReverse", "mIsCRev", CfgCoding::ON_OFF, 0, 0,
     "# reverse z-axis rotation data: off/on", nullptr},
    {CfgSection::ADVANCED, "xRotRemap", "mARemap", CfgCoding::DECIMAL, 0, 5,
     "# x-rotation axis' remap axis: 0..5", nullptr},
    {CfgSection::ADVANCED, "yRotRemap", "mBRemap", CfgCoding::DECIMAL, 0, 5,
     "# y-rotation axis' remap axis: 0..5", nullptr},
    {CfgSection::ADVANCED, "zRotRemap", "mCRemap", CfgCoding::DECIMAL, 0, 5,
     "# z-rotation axis' remap axis: 0..5", nullptr},
    {CfgSection::ADVANCED, "mouseDirXTrans", "mMouseDirX", CfgCoding::DIRECTION, 0, 0,
     "# mouse direction the x axis is controlling: off/horz/vert", nullptr},
    {CfgSection::ADVANCED, "mouseDirYTrans", "mMouseDirY", CfgCoding::DIRECTION, 0, 0,
     "# mouse direction the y axis is controlling: off/horz/vert", nullptr},
    {CfgSection::ADVANCED, "mouseDirZTrans", "mMouseDirZ", CfgCoding::DIRECTION, 0, 0,
     "# mouse direction the z axis is controlling: off/horz/vert", nullptr},
    {CfgSection::ADVANCED, "mouseDirXRot", "mMouseDirA", CfgCoding::DIRECTION, 0, 0,
     "# mouse direction the x rotation is controlling: off/horz/vert", nullptr},
    {CfgSection::ADVANCED, "mouseDirYRot", "mMouseDirB", CfgCoding::DIRECTION, 0, 0,
     "# mouse direction the y rotation is controlling: off/horz/vert", nullptr},
    {CfgSection::ADVANCED, "mouseDirZRot", "mMouseDirC", CfgCoding::DIRECTION, 0, 0,
     "# mouse direction the z rotation is controlling: off/horz/vert", nullptr},
    {CfgSection::ADVANCED, "mouseMovement", "mIsMouseMove", CfgCoding::ON_OFF, 0, 0,
     "# move the mouse with the cap (off/on)", nullptr},
    {CfgSection::ADVANCED, "mouseRestore", "mIsMouseToRestore", CfgCoding::ON_OFF, 0, 0,
     "# restore mouse position when cap movement is over: off/on)", nullptr},
    {CfgSection::ADVANCED, "absMouseCoords", "mIsMouseAbs", CfgCoding::ON_OFF, 0, 0,
     "# generate absolute mouse coordinates or relative ones: off/on", nullptr},
    {CfgSection::ADVANCED, "mSendDelay", "mSendDelay", CfgCoding::DECIMAL, 0, 405,
     "# delay between two data packets: 0ms..405ms, >400 => sending data=off", nullptr},
    {CfgSection::ADVANCED, "averageNum", "mAverageNum", CfgCoding::DECIMAL, 0, 15,
     "# number of values used for averaging the cap data: 1..10", nullptr},
    {CfgSection::ADVANCED, "remap", "mIsRemap", CfgCoding::ON_OFF, 0, 0,
     "# activate remapping as given above: off/on", nullptr},
    {CfgSection::ADVANCED, "traLowMidBnd", "mTraLowMidBnd", CfgCoding::DECIMAL, 0, 2147483647,
     "# boundery between 'low' and 'mid'  translational cap displacement: 0..30000", nullptr},
    {CfgSection::ADVANCED, "traMidHghBnd", "mTraMidHghBnd", CfgCoding::DECIMAL, 0, 2147483647,
     "# boundery between 'mid' and 'high' translational cap displacement: 0..30000", nullptr},
    {CfgSection::ADVANCED, "rotLowMidBnd", "mRotLowMidBnd", CfgCoding::DECIMAL, 0, 2147483647,
     "# boundery between 'low' and 'mid'  rotational    cap displacement: 0..30000", nullptr},
    {CfgSection::ADVANCED, "rotMidHghBnd", "mRotMidHghBnd", CfgCoding::DECIMAL, 0, 2147483647,
     "# boundery between 'mid' and 'high' rotational    cap displacement: 0..30000", nullptr},
    {CfgSection::ADVANCED, "sendToFgWnd", "mIsToSendToFgWin", CfgCoding::ON_OFF, 0, 0,
     "# send messages additionally to foreground window: off/on", nullptr},
    {CfgSection::ADVANCED, "sendSpecialFunc", "mIsSpcFuncToSend", CfgCoding::ON_OFF, 0, 0,
     "# send user functions connected with the special keys: off/on", nullptr},
    {CfgSection::ADVANCED, "showWheelAsgnmt", "mIsWheelAssShown", CfgCoding::ON_OFF, 0, 0,
     "# show wheel assignment in function assignemnt dialog: off/on", nullptr},
    {CfgSection::ADVANCED, "showWFLAsgnmt", "mIsWsFuncToSend", CfgCoding::ON_OFF, 0, 0,
     "# show WFL assignment in function assignemnt dialog: off/on", nullptr},
    {CfgSection::ADVANCED, "sendCapFunc", "mIsCapFuncToSend", CfgCoding::ON_OFF, 0, 0,
     "# send user functions connected with the cap: off/on", nullptr},
    {CfgSection::ADVANCED, "sendChangesOnly", "mAreChangesToSend", CfgCoding::ON_OFF, 0, 0,
     "# send these functions only if cap changes are detected: off/on", nullptr},
    {CfgSection::ADVANCED, "brightnessRed", "mBrightnessRed", CfgCoding::DECIMAL, 0, 15,
     "# brightness of the red LEDs: 0..15", nullptr},
    {CfgSection::ADVANCED, "brightnessGreen", "mBrightnessGreen", CfgCoding::DECIMAL, 0, 15,
     "# brightness of the green LEDs: 0..15", nullptr},
    {CfgSection::ADVANCED, "deviceLights", "mAreDevLights", CfgCoding::ON_OFF, 0, 0,
     "# switch all device lights on or off: off/on", nullptr},
    {CfgSection::ADVANCED, "rotCenterMode", "mRotCenterMode", CfgCoding::ROTATION, 0, 0,
     "# rotation center mode: object/screen", nullptr},
    {CfgSection::ADVANCED, "moveMode", "mMoveMode", CfgCoding::DECIMAL, 0, 113,
     "# move mode: 0 (object mode, rotation around screen), 1 (rotation around origin), ...",
     nullptr},
    {CfgSection::ADVANCED, "rightHandMode", "mIsRightHandMode", CfgCoding::ON_OFF, 0, 0,
     "# configures the cap for use with the right hand: off/on",
     "# configures the cap for use with the right hand: off/on"},
    {CfgSection::ADVANCED, "showClock", "mIsClock", CfgCoding::ON_OFF, 0, 0,
     "# display clock instead of function keys: off/on", nullptr},
    {CfgSection::ADVANCED, "autoFit", "mIsAutoFit", CfgCoding::ON_OFF, 0, 0,
     "# perform a fit additionally when pressing FRONT, RIGHT or TOP: off/on", nullptr},
    {CfgSection::ADVANCED, "language", "mLanguage", CfgCoding::DECIMAL, 0, 2,
     "# the display's language: 0: Default, 1: English, 2: German",
     "# the display's language: 0; Default, 1: English, 2: German"},
    {CfgSection::ADVANCED, "picture", "mPicture", CfgCoding::DECIMAL, 0, 5,
     "# display a picture instead of function keys: 0: no picture, 1..5: no. of picture to be "
     "shown",
     nullptr},
    {CfgSection::KEYS, "1", "m1", CfgCoding::DECIMAL, 0, INT32_MAX, "# device key '1'", nullptr},
    {CfgSection::KEYS, "2", "m2", CfgCoding::DECIMAL, 0, INT32_MAX, "# device key '2'", nullptr},
    {CfgSection::KEYS, "3", "m3", CfgCoding::DECIMAL, 0, INT32_MAX, "# device key '3'", nullptr},
    {CfgSection::KEYS, "4", "m4", CfgCoding::DECIMAL, 0, INT32_MAX, "# device key '4'", nullptr},
    {CfgSection::KEYS, "5", "m5", CfgCoding::DECIMAL, 0, INT32_MAX, "# device key '5'", nullptr},
    {CfgSection::KEYS, "6", "m6", CfgCoding::DECIMAL, 0, INT32_MAX, "# device key '6'", nullptr},
    {CfgSection::KEYS, "ctrl", "mCtrl", CfgCoding::DECIMAL, 0, INT32_MAX, "# device key 'Ctrl'",
     nullptr},
    {CfgSection::KEYS, "alt", "mAlt", CfgCoding::DECIMAL, 0, INT32_MAX, "# device key 'Alt'",
     nullptr},
    {CfgSection::KEYS, "shift", "mShift", CfgCoding::DECIMAL, 0, INT32_MAX, "# device key 'Shift'",
     nullptr},
    {CfgSection::KEYS, "esc", "mEsc", CfgCoding::DECIMAL, 0, INT32_MAX, "# device key 'Esc'",
     nullptr},
    {CfgSection::KEYS, "front", "mFront", CfgCoding::DECIMAL, 0, INT32_MAX, "# device key 'Front'",
     nullptr},
    {CfgSection::KEYS, "right", "mRight", CfgCoding::DECIMAL, 0, INT32_MAX, "# device key 'Right'",
     nullptr},
    {CfgSection::KEYS, "top", "mTop", CfgCoding::DECIMAL, 0, INT32_MAX, "# device key 'Top'",
     nullptr},
    {CfgSection::KEYS, "fit", "mFit", CfgCoding::DECIMAL, 0, INT32_MAX, "# device key 'Fit'",
     nullptr},
    {CfgSection::KEYS, "2D3D", "m2D3D", CfgCoding::DECIMAL, 0, INT32_MAX, "# device key '2D3D'",
     nullptr},
    {CfgSection::KEYS, "panel", "mPanel", CfgCoding::DECIMAL, 0, INT32_MAX, "# device key 'Panel'",
     nullptr},
    {CfgSection::KEYS, "menue", "mMenue", CfgCoding::DECIMAL, 0, INT32_MAX, "# device key 'Menue'",
     nullptr},
    {CfgSection::KEYS, "1B", "m1B", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# device key '1'    , shift level", nullptr},
    {CfgSection::KEYS, "2B", "m2B", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# device key '2'    , shift level", nullptr},
    {CfgSection::KEYS, "3B", "m3B", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# device key '3'    , shift level", nullptr},
    {CfgSection::KEYS, "4B", "m4B", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# device key '4'    , shift level", nullptr},
    {CfgSection::KEYS, "5B", "m5B", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# device key '5'    , shift level", nullptr},
    {CfgSection::KEYS, "6B", "m6B", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# device key '6'    , shift level", nullptr},
    {CfgSection::KEYS, "ctrlB", "mCtrlB", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# device key 'Ctrl' , shift level", nullptr},
    {CfgSection::KEYS, "altB", "mAltB", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# device key 'Alt'  , shift level", nullptr},
    {CfgSection::KEYS, "shiftB", "mShiftB", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# device key 'Shift', shift level", nullptr},
    {CfgSection::KEYS, "escB", "mEscB", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# device key 'Esc'  , shift level", nullptr},
    {CfgSection::KEYS, "frontB", "mFrontB", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# device key 'Front', shift level", nullptr},
    {CfgSection::KEYS, "rightB", "mRightB", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# device key 'Right', shift level", nullptr},
    {CfgSection::KEYS, "topB", "mTopB", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# device key 'Top'  , shift level", nullptr},
    {CfgSection::KEYS, "fitB", "mFitB", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# device key 'Fit'  , shift level", nullptr},
    {CfgSection::KEYS, "2D3DB", "m2D3DB", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# device key '2D3D' , shift level", nullptr},
    {CfgSection::KEYS, "panelB", "mPanelB", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# device key 'Panel', shift level", nullptr},
    {CfgSection::KEYS, "menueB", "mMenueB", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# device key 'Menue', shift level", nullptr},
    {CfgSection::KEYS, "wheelLeft", "mWheelLeft", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# wheel left direction", nullptr},
    {CfgSection::KEYS, "wheelRight", "mWheelRight", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# wheel right direction", nullptr},
    {CfgSection::KEYS, "wheelL", "mWheelL", CfgCoding::DECIMAL, 0, INT32_MAX, "# wheel gesture L",
     nullptr},
    {CfgSection::KEYS, "wheelR", "mWheelR", CfgCoding::DECIMAL, 0, INT32_MAX, "# wheel gesture R",
     nullptr},
    {CfgSection::KEYS, "wheelLr", "mWheelLr", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# wheel gesture LR", nullptr},
    {CfgSection::KEYS, "wheelRl", "mWheelRl", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# wheel gesture RL", nullptr},
    {CfgSection::KEYS, "wheelLrl", "mWheelLrl", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# wheel gesture LRL", nullptr},
    {CfgSection::KEYS, "wheelRlr", "mWheelRlr", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# wheel gesture RLR", nullptr},
    {CfgSection::KEYS, "wheelLl", "mWheelLl", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# wheel gesture LL", nullptr},
    {CfgSection::KEYS, "wheelRr", "mWheelRr", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# wheel gesture RR", nullptr},
    {CfgSection::KEYS, "wheelSlot01", "mWheelSlot[0]", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# wheel slot no. 1", nullptr},
    {CfgSection::KEYS, "wheelSlot02", "mWheelSlot[1]", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# wheel slot no. 2", nullptr},
    {CfgSection::KEYS, "wheelSlot03", "mWheelSlot[2]", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# wheel slot no. 3", nullptr},
    {CfgSection::KEYS, "wheelSlot04", "mWheelSlot[3]", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# wheel slot no. 4", nullptr},
    {CfgSection::KEYS, "wheelSlot05", "mWheelSlot[4]", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# wheel slot no. 5", nullptr},
    {CfgSection::KEYS, "wheelSlot06", "mWheelSlot[5]", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# wheel slot no. 6", nullptr},
    {CfgSection::KEYS, "wheelSlot07", "mWheelSlot[6]", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# wheel slot no. 7", nullptr},
    {CfgSection::KEYS, "wheelSlot08", "mWheelSlot[7]", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# wheel slot no. 8", nullptr},
    {CfgSection::KEYS, "wheelSlot09", "mWheelSlot[8]", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# wheel slot no. 9", nullptr},
    {CfgSection::KEYS, "wheelSlot10", "mWheelSlot[9]", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# wheel slot no. 10", nullptr},
    {CfgSection::KEYS, "wheelSlot11", "mWheelSlot[10]", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# wheel slot no. 11", nullptr},
    {CfgSection::KEYS, "wheelSlot12", "mWheelSlot[11]", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# wheel slot no. 12", nullptr},
    {CfgSection::KEYS, "wheelSlot13", "mWheelSlot[12]", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# wheel slot no. 13", nullptr},
    {CfgSection::KEYS, "wheelSlot14", "mWheelSlot[13]", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# wheel slot no. 14", nullptr},
    {CfgSection::KEYS, "wheelSlot15", "mWheelSlot[14]", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# wheel slot no. 15", nullptr},
    {CfgSection::KEYS, "wheelSlot16", "mWheelSlot[15]", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# wheel slot no. 16", nullptr},
    {CfgSection::KEYS, "wheelSlot17", "mWheelSlot[16]", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# wheel slot no. 17", nullptr},
    {CfgSection::KEYS, "wheelSlot18", "mWheelSlot[17]", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# wheel slot no. 18", nullptr},
    {CfgSection::KEYS, "wheelSlot19", "mWheelSlot[18]", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# wheel slot no. 19", nullptr},
    {CfgSection::KEYS, "wheelSlot20", "mWheelSlot[19]", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# wheel slot no. 20", nullptr},
    {CfgSection::KEYS, "wheelSlot21", "mWheelSlot[20]", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# wheel slot no. 21", nullptr},
    {CfgSection::KEYS, "wheelSlot22", "mWheelSlot[21]", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# wheel slot no. 22", nullptr},
    {CfgSection::KEYS, "wheelSlot23", "mWheelSlot[22]", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# wheel slot no. 23", nullptr},
    {CfgSection::KEYS, "wheelSlot24", "mWheelSlot[23]", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# wheel slot no. 24", nullptr},
    {CfgSection::KEYS, "wheelSlot25", "mWheelSlot[24]", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# wheel slot no. 25", nullptr},
    {CfgSection::KEYS, "wheelSlot26", "mWheelSlot[25]", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# wheel slot no. 26", nullptr},
    {CfgSection::KEYS, "wheelSlot27", "mWheelSlot[26]", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# wheel slot no. 27", nullptr},
    {CfgSection::KEYS, "wheelSlot28", "mWheelSlot[27]", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# wheel slot no. 28", nullptr},
    {CfgSection::KEYS, "xTraLeftLow", "mXll", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# low  cap displacement left", nullptr},
    {CfgSection::KEYS, "xTraLeftMid", "mXlm", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# mid  cap displacement left", nullptr},
    {CfgSection::KEYS, "xTraLeftHigh", "mXlh", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# high cap displacement left", nullptr},
    {CfgSection::KEYS, "xTraRightLow", "mXrl", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# low  cap displacement right", nullptr},
    {CfgSection::KEYS, "xTraRightMid", "mXrm", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# mid  cap displacement right", nullptr},
    {CfgSection::KEYS, "xTraRightHigh", "mXrh", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# high cap displacement right", nullptr},
    {CfgSection::KEYS, "yTraDownLow", "mYdl", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# low  cap displacement down", nullptr},
    {CfgSection::KEYS, "yTraDownMid", "mYdm", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# mid  cap displacement down", nullptr},
    {CfgSection::KEYS, "yTraDownHigh", "mYdh", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# high cap displacement down", nullptr},
    {CfgSection::KEYS, "yTraUpLow", "mYul", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# low  cap displacement up", nullptr},
    {CfgSection::KEYS, "yTraUpMid", "mYum", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# mid  cap displacement up", nullptr},
    {CfgSection::KEYS, "yTraUpHigh", "mYuh", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# high cap displacement up", nullptr},
    {CfgSection::KEYS, "zTraFwdLow", "mZfl", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# low  cap displacement forward", nullptr},
    {CfgSection::KEYS, "zTraFwdMid", "mZfm", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# mid  cap displacement forward", nullptr},
    {CfgSection::KEYS, "zTraFwdHigh", "mZfh", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# high cap displacement forward", nullptr},
    {CfgSection::KEYS, "zTraBwdLow", "mZbl", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# low  cap displacement backward", nullptr},
    {CfgSection::KEYS, "zTraBwdMid", "mZbm", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# mid  cap displacement backward", nullptr},
    {CfgSection::KEYS, "zTraBwdHigh", "mZbh", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# high cap displacement backward", nullptr},
    {CfgSection::KEYS, "anyTraLow", "mAnyTraL", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# any low  translation cap movement ", nullptr},
    {CfgSection::KEYS, "anyTraMid", "mAnyTraM", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# any mid  translation cap movement ", nullptr},
    {CfgSection::KEYS, "anyTraHigh", "mAnyTraH", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# any high translation cap movement ", nullptr},
    {CfgSection::KEYS, "xRotRightLow", "mArl", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# low  cap x-rotation right", nullptr},
    {CfgSection::KEYS, "xRotRightMid", "mArm", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# mid  cap x-rotation right", nullptr},
    {CfgSection::KEYS, "xRotRightHigh", "mArh", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# high cap x-rotation right", nullptr},
    {CfgSection::KEYS, "xRotLeftLow", "mAll", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# low  cap x-rotation left", nullptr},
    {CfgSection::KEYS, "xRotLeftMid", "mAlm", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# mid  cap x-rotation left", nullptr},
    {CfgSection::KEYS, "xRotLeftHigh", "mAlh", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# high cap x-rotation left", nullptr},
    {CfgSection::KEYS, "yRotRightLow", "mBrl", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# low  cap y-rotation right", nullptr},
    {CfgSection::KEYS, "yRotRightMid", "mBrm", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# mid  cap y-rotation right", nullptr},
    {CfgSection::KEYS, "yRotRightHigh", "mBrh", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# high cap y-rotation right", nullptr},
    {CfgSection::KEYS, "yRotLeftLow", "mBll", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# low  cap y-rotation left", nullptr},
    {CfgSection::KEYS, "yRotLeftMid", "mBlm", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# mid  cap y-rotation left", nullptr},
    {CfgSection::KEYS, "yRotLeftHigh", "mBlh", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# high cap y-rotation left", nullptr},
    {CfgSection::KEYS, "zRotRightLow", "mCrl", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# low  cap z-rotation right", nullptr},
    {CfgSection::KEYS, "zRotRightMid", "mCrm", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# mid  cap z-rotation right", nullptr},
    {CfgSection::KEYS, "zRotRightHigh", "mCrh", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# high cap z-rotation right", nullptr},
    {CfgSection::KEYS, "zRotLeftLow", "mCll", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# low  cap z-rotation left", nullptr},
    {CfgSection::KEYS, "zRotLeftMid", "mClm", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# mid  cap z-rotation left", nullptr},
    {CfgSection::KEYS, "zRotLeftHigh", "mClh", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# high cap z-rotation left", nullptr},
    {CfgSection::KEYS, "anyRotLow", "mAnyRotL", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# any low  rotation cap movement ", nullptr},
    {CfgSection::KEYS, "anyRotMid", "mAnyRotM", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# any mid  rotation cap movement ", nullptr},
    {CfgSection::KEYS, "anyRotHigh", "mAnyRotH", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# any high rotation cap movement ", nullptr},
    {CfgSection::KEYS, "anyMoveLow", "mAnyL", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# any low  cap movement ", nullptr},
    {CfgSection::KEYS, "anyMoveMid", "mAnyM", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# any mid  cap movement ", nullptr},
    {CfgSection::KEYS, "anyMoveHigh", "mAnyH", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# any high cap movement ", nullptr},
    {CfgSection::KEYS, "anyMoveStarted", "mAnyStarted", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# cap movement started", nullptr},
    {CfgSection::KEYS, "anyMoveStopped", "mAnyStopped", CfgCoding::DECIMAL, 0, INT32_MAX,
     "# cap released", nullptr},
};

namespace {

// Gives the section text that getCfgKeys() stores in each key. The results are string literals, so
// the stored pointers stay valid for the whole run and nobody has to free them.
const char *sectionName(CfgSection section) {
    // There is no default label, so a compiler that warns about unhandled enumerators will point
    // here when a section is added. resolveField() switches over the same enumeration and needs
    // the new case as well.
    switch (section) {
        case CfgSection::BASIC: return "BASIC";
        case CfgSection::ADVANCED: return "ADVANCED";
        case CfgSection::KEYS: return "KEYS";
    }
    // Reached only by a value outside the three enumerators. The result is an empty text rather
    // than a null pointer, so it can still be used as a C string.
    return "";
}

// Finds a member by name in a part record's table and makes its offset
// count from the start of ZvDevPars.
bool findField(const ZvField *fields, size_t num, size_t base, const char *name, ZvField &out) {
    // A plain linear search, which is enough because each row is resolved just once, while the
    // list of getCfgKeys() is built. If a name occurred twice in the table, the first entry would
    // win.
    for (size_t i = 0; i < num; ++i) {
        // The whole name must match, upper and lower case included. An index is not parsed:
        // "mWheelSlot[0]" is compared as plain text, so the field table must carry an entry
        // spelled exactly like that for each slot.
        if (std::strcmp(fields[i].mName, name) == 0) {
            // The entry is copied before it is changed, because the field tables are shared and
            // their offsets must go on counting from the start of their own part record.
            out = fields[i];
            // Moves the offset from the part record to the whole record. With made-up numbers, a
            // member at offset 8 of a part that begins at byte 100 of ZvDevPars gets offset 108.
            // Without this step each part's members would be read from the beginning of ZvDevPars.
            out.mOffset += base;
            return true;
        }
    }
    // Nothing was written to out on this path, so the caller can try another table with the same
    // variable, as resolveField() does for the ADVANCED section.
    return false;
}

// Turns the member name of a row into a field description that can be applied directly to a
// ZvDevPars. The row's section decides which field tables are searched, and with them which base
// offset is added; a member that exists only in another section's record is not found. It throws
// std::logic_error when the search fails, so a caller never receives a half-filled field.
ZvField resolveField(const CfgKeyRow &row) {
    ZvField field{};
    bool isFound = false;
    switch (row.mSection) {
        case CfgSection::BASIC:
            // The BASIC members lie directly in mBs, so the offset of that part is the whole base.
            isFound = findField(ZV_BASIC_FIELDS, std::size(ZV_BASIC_FIELDS),
                                offsetof(ZvDevPars, mBs), row.mMember, field);
            break;
        case CfgSection::ADVANCED:
            // The advanced settings are described by two tables. The first covers the
            // sensitivities in the nested record mSens, so its base is the sum of two offsets:
            // that of mAs within ZvDevPars and that of mSens within mAs. The second covers the
            // members counted from the start of mAs itself. The || runs the second search only
            // when the first finds nothing, so a found field is not overwritten, and a name
            // present in both tables would resolve to the nested one.
            isFound = findField(ZV_ADV_SENS_FIELDS, std::size(ZV_ADV_SENS_FIELDS),
                                offsetof(ZvDevPars, mAs) + offsetof(ZvAdvancedSettings, mSens),
                                row.mMember, field) ||
                      findField(ZV_ADVANCED_FIELDS, std::size(ZV_ADVANCED_FIELDS),
                                offsetof(ZvDevPars, mAs), row.mMember, field);
            break;
        case CfgSection::KEYS:
            // The KEYS section covers device keys, wheel gestures, wheel slots and cap movements
            // alike; all of them are looked up in this one table, relative to mKa.
            isFound = findField(ZV_KEY_FIELDS, std::size(ZV_KEY_FIELDS), offsetof(ZvDevPars, mKa),
                                row.mMember, field);
            break;
    }
    // A section value without a case above also arrives here, since isFound is then still false.
    // The exception leaves through getCfgKeys(), because that is where the rows are resolved, and
    // its text names the member that was looked for, not the key of the file.
    if (!isFound)  // a fault of the table itself, caught by the tests
        throw std::logic_error(std::string("no member ") + row.mMember);
    // From here on the field no longer depends on the section: cfgValueText() passes it to
    // getFieldValue() together with the address of the complete ZvDevPars.
    return field;
}

// Looks at the first three characters of the file's key, not at the member name, and is
// case-sensitive. "anyTraLow" and "anyMoveStopped" pass, "xTraLeftLow" does not. The section is
// not checked here; getCfgReadOrder() does that before it calls this.
bool isAnyMoveKey(const CfgKey &key) {
    return std::strncmp(key.mRow->mKey, "any", 3) == 0;
}

}  // namespace

// The lower limit that both the row and the member's storage type allow. For a 16-bit member it is
// the larger of the row's minimum and -32768. Every row now has the minimum 0, so the result is 0
// for all keys; the comparison matters only if a row with a negative minimum is added.
int64_t CfgKey::minValue() const {
    // Only INT16 members are narrowed. For every other field type the row's own limit is returned
    // unchanged, so a new narrow type would need its own branch here and in maxValue().
    if (mField.mType == ZvFieldType::INT16)
        return std::max<int64_t>(mRow->mMin, std::numeric_limits<int16_t>::min());
    return mRow->mMin;
}

// The upper limit that both the row and the storage type allow. A row that permits 2147483647
// yields 32767 if its member is a 16-bit one, while a row with 0 to 15 keeps 15 either way.
// Without the cap, a number that passes the row's limit could be too large for the member. Rows
// coded ON_OFF, DIRECTION or ROTATION carry 0 for both limits, so this pair of methods gives a
// usable range for DECIMAL rows only.
int64_t CfgKey::maxValue() const {
    if (mField.mType == ZvFieldType::INT16)
        return std::min<int64_t>(mRow->mMax, std::numeric_limits<int16_t>::max());
    // The limit is handed out as a 64-bit number, so a caller can compare a parsed value beyond
    // the 32-bit range with it before narrowing that value.
    return mRow->mMax;
}

// Returns the resolved keys in the order of the table, entry i belonging to row i. The caller gets
// a reference to one shared list that is never changed after it is built, so pointers to its
// elements stay valid; getCfgReadOrder() relies on that.
const std::vector<CfgKey> &getCfgKeys() {
    // The list is a local static, so it is built at the first call, and threads that call at the
    // same time wait until it is complete. If resolveField() throws, the static counts as not
    // initialised: the exception reaches the caller and the next call starts building again.
    static const std::vector<CfgKey> keys = [] {
        std::vector<CfgKey> list;
        // The row must be taken by reference, since its address is stored in the key; the address
        // of a loop copy would dangle after the iteration. The loop covers all CFG_KEY_NUM
        // entries, so that constant has to match the number of rows: too many rows do not compile,
        // and too few leave entries at the end without a member name to resolve.
        for (const CfgKeyRow &row : CFG_KEY_TABLE)
            list.push_back(CfgKey{&row, resolveField(row), sectionName(row.mSection)});
        // While the list was growing its elements could still move in memory. That does no harm,
        // because nobody has seen their addresses before the finished list becomes the static one.
        return list;
    }();
    return keys;
}

// Returns every key exactly once, in reading order. All keys outside the any-movement group come
// first, in table order; then anyMoveLow, anyMoveMid and anyMoveHigh, the three anyTra keys, the
// three anyRot keys, and finally anyMoveStarted and anyMoveStopped. Only pointers are rearranged,
// so the keys are the same objects that getCfgKeys() returns, and nobody may delete them.
const std::vector<const CfgKey *> &getCfgReadOrder() {
    // The reader takes the cap-zone keys of [KEYS] before the any-movement
    // keys, and of those the "move" ones first; only the log shows it.
    static const std::vector<const CfgKey *> order = [] {
        std::vector<const CfgKey *> list;
        // The any-movement keys are collected in three groups first, because the table lists them
        // as translation, rotation, movement, while the reading order puts movement before the
        // other two. Within a group the table order is kept.
        std::vector<const CfgKey *> anyTra, anyRot, anyMove;
        // The loop variable refers to the elements of the shared static list, so the addresses
        // taken below outlive this function. The call also ensures that the keys are resolved
        // before the order is built, and passes on an exception if that fails.
        for (const CfgKey &key : getCfgKeys()) {
            // The section is tested along with the prefix, so a key in BASIC or ADVANCED whose
            // name happened to begin with "any" would stay in its place.
            if (key.mRow->mSection == CfgSection::KEYS && isAnyMoveKey(key)) {
                const std::string name = key.mRow->mKey;
                // Searching backwards from position 0 can match at the very start only, so this is
                // a prefix test. "anyTraLow" goes to the first group and "anyRotMid" to the
                // second. Whatever else begins with "any" falls into the movement group, including
                // a key with a new prefix that is added later.
                if (name.rfind("anyTra", 0) == 0)
                    anyTra.push_back(&key);
                else if (name.rfind("anyRot", 0) == 0)
                    anyRot.push_back(&key);
                else
                    anyMove.push_back(&key);
                // Skips the general push below; without it an any-movement key would appear twice
                // in the result.
                continue;
            }
            list.push_back(&key);
        }
        // anyMoveStarted and anyMoveStopped stay last.
        const auto lastTwo = anyMove.end() - 2;
        // lastTwo is found by position, not by name. The movement group holds five keys, so this
        // range covers the first three, Low, Mid and High. It depends on anyMoveStarted and
        // anyMoveStopped being the last two rows of that group in the table: a row added after
        // them would push one of them into this range. The group must also have at least two
        // members, or the subtraction would go before its start.
        list.insert(list.end(), anyMove.begin(), lastTwo);
        list.insert(list.end(), anyTra.begin(), anyTra.end());
        list.insert(list.end(), anyRot.begin(), anyRot.end());
        // The iterator is still valid here, because the insertions changed only the result list
        // and not anyMove. This second range takes up exactly where the first one stopped, so no
        // movement key is lost or repeated.
        list.insert(list.end(), lastTwo, anyMove.end());
        return list;
    }();
    return order;
}

// Writes the current value of one key in the form its coding asks for. It returns the value alone;
// the key's name and its comment are not part of the text. The key must come from getCfgKeys() or
// its reading order, because the field's offset has to be resolved against ZvDevPars.
std::string cfgValueText(const ZvDevPars &pars, const CfgKey &key) {
    // The value is handled as a 32-bit number whatever the member's own type is, so the codings
    // below need no distinction by storage size.
    const int32_t value = getFieldValue(&pars, key.mField);
    switch (key.mRow->mCoding) {
        // The number is written as it stands. minValue() and maxValue() are not consulted, so a
        // member outside its limits appears in the text with its actual value.
        case CfgCoding::DECIMAL: return Util::toString(value);
        // Every value other than 0 counts as true, so 1 and 2 give the same text and a member's
        // exact nonzero value is not preserved in the file.
        case CfgCoding::ON_OFF: return Util::boolToOnOff(value != 0);
        case CfgCoding::DIRECTION: return Util::dirValToStr(value);
        case CfgCoding::ROTATION: return Util::rotValToStr(value);
    }
    // Reached only if the row holds a coding outside the four above; the result is then an empty
    // text, not an exception. A new coding needs its own case, or its keys would be written
    // without a value.
    return "";
}
