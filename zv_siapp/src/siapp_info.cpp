// What a host asks about the device, the driver and the library: fixed
// answers for one device of 9 buttons and 6 axes, the daemon's device count
// and rezero, the two picture files in the daemon's folder, and the texts of
// the result codes.
#include <cstring>

#include "siapp_state.h"
#include "zv_api.h"

namespace {

// The position of a row is its result code, so rows must stay in code order without gaps.
// spwRetValToStr hands out mName and SpwErrorString hands out mErrorText, both from the same
// index.
struct RetValRow {
    const char *mName;
    const char *mErrorText;
};

// By code, from 0.
constexpr RetValRow RET_VALS[] = {
    {"SPW_NO_ERROR", "No error"},
    {"SPW_ERROR", "Error -- function failed"},
    {"SI_BAD_HANDLE", "Invalid SpaceWare handle"},
    {"SI_BAD_ID", "Invalid device ID"},
    {"SI_BAD_VALUE", "Invalid argument value"},
    {"SI_IS_EVENT", "Event is a SpaceWare event"},
    {"SI_SKIP_EVENT", "Skip this SpaceWare event"},
    {"SI_NOT_EVENT", "Event is not a SpaceWare event"},
    {"SI_NO_DRIVER", "SpaceWare driver is not running"},
    {"SI_NO_RESPONSE", "SpaceWare driver is not responding"},
    {"SI_UNSUPPORTED", "The function is unsupported by this version"},
    {"SI_UNINITIALIZED", "SpaceWare input library is uninitialized"},
    {"SI_WRONG_DRIVER", "Driver is incorrect for this SpaceWare version"},
    {"SI_INTERNAL_ERROR", "Internal SpaceWare error"},
    {"SI_BAD_PROTOCOL", "The transport protocol is unknown"},
    {"SI_OUT_OF_MEMORY", "Unable to malloc space required"},
    {"SPW_DLL_LOAD_ERROR", "Could not load siapp dlls"},
    {"SI_NOT_OPEN", "Spaceball device not open"},
    {"SI_ITEM_NOT_FOUND", "Item not found"},
    {"SI_UNSUPPORTED_DEVICE", "The device is not supported"},
    {"SI_NOT_ENOUGH_MEMORY", "Not enough memory (but not a malloc problem)"},
    {"SI_SYNC_WRONG_HASHCODE", "Wrong hash code sent to a Sync function"},
};
// Taken from the table, so an added row widens the range check by itself: 22 rows now, codes 0 to
// 21. It is signed like the codes compared with it, so a negative code stays negative and fails
// the check.
constexpr int32_t RET_VAL_NUM = static_cast<int32_t>(sizeof(RET_VALS) / sizeof(RET_VALS[0]));

// By type, from 1.
constexpr const char *EVENT_TYPES[] = {
    "SI_BUTTON_EVENT",         "SI_MOTION_EVENT", "SI_COMBO_EVENT",       "SI_ZERO_EVENT",
    "SI_EXCEPTION_EVENT",      "SI_OUT_OF_BAND",  "SI_ORIENTATION_EVENT", "SI_KEYBOARD_EVENT",
    "SI_LPFK_EVENT",           "SI_APP_EVENT",    "SI_SYNC_EVENT",        "SI_BUTTON_PRESS_EVENT",
    "SI_BUTTON_RELEASE_EVENT",
};
constexpr int32_t EVENT_TYPE_NUM =
    static_cast<int32_t>(sizeof(EVENT_TYPES) / sizeof(EVENT_TYPES[0]));

// By button number, from 1.
constexpr const char *BUTTON_NAMES[] = {
    "1",   "2",     "3",    "4",   "5",     "6", "T", "L",   "R",    "F",      "Esc",
    "Alt", "Shift", "Ctrl", "Fit", "Panel", "+", "-", "Dom", "Lock", "Config",
};
// The table names 21 buttons, more than the 9 that SiGetDeviceInfo reports; SiGetButtonName goes
// by this count, not by DEVICE_BUTTONS.
constexpr uint32_t BUTTON_NUM = sizeof(BUTTON_NAMES) / sizeof(BUTTON_NAMES[0]);
// SiGetButtonName writes exactly this many bytes, so the caller's buffer must hold 8. The longest
// name, "Config", takes 6 and leaves room for its zero; a name of 8 characters would be left
// without one.
constexpr size_t BUTTON_NAME_SIZE = 8;

constexpr const char *DEVICE_NAME = "SpacePilot";
constexpr const char *FIRMWARE = "HID Firmware Version 1.00";
constexpr int32_t DEVICE_TYPE = 14;
constexpr int32_t DEVICE_BUTTONS = 9;
constexpr int32_t DEVICE_DEGREES = 6;
// The device reports no version: the fields hold this fill pattern.
constexpr int32_t NO_VERSION = static_cast<int32_t>(0xCCCCCCCCu);

constexpr uint32_t UI_ALL_CONTROLS = 0xFFFFFFFFu;
constexpr uint32_t UI_NO_CONTROLS = 0;

struct VersionAnswer {
    int32_t mMajor;
    int32_t mMinor;
    int32_t mBuild;
    const char *mVersion;
    const char *mDate;
};
constexpr VersionAnswer DRIVER_VERSION{17, 3, 0, "3DxWinCore Driver", "November 23, 2015"};
constexpr VersionAnswer LIBRARY_VERSION{9, 5, 0, "SpaceWare Library", "September 6, 2001"};

// Every byte of the record is written: the texts are followed by zero bytes.
void writeVersion(SiVerInfo *infoP, const VersionAnswer &answer) {
    infoP->major = answer.mMajor;
    infoP->minor = answer.mMinor;
    infoP->build = answer.mBuild;
    // sizeof gives the field's full size only while version and date are arrays inside the record.
    // A text that filled its field would have no terminating zero, so new texts must stay shorter
    // than the field.
    strncpy(infoP->version, answer.mVersion, sizeof(infoP->version));
    strncpy(infoP->date, answer.mDate, sizeof(infoP->date));
}

// Copies name into exactly *sizeP bytes of the caller's buffer (zero-filled
// behind a shorter name, no terminating zero when it does not fit); the
// length of the name goes back in *sizeP.
int copyFileName(const std::string &name, char *nameP, uint32_t *sizeP) {
    const size_t length = name.size();
    // The buffer size is read before *sizeP is overwritten, since the same variable carries the
    // size in and the length out. With a size of 8 and a name of 20 characters, 8 bytes are
    // copied, *sizeP becomes 20 and the result is SI_NOT_ENOUGH_MEMORY. The length does not count
    // a terminating zero, so a terminated copy needs one byte more than it.
    const uint32_t size = *sizeP;
    strncpy(nameP, name.c_str(), size);
    const int32_t ret = size < length ? SI_NOT_ENOUGH_MEMORY : SPW_NO_ERROR;
    *sizeP = static_cast<uint32_t>(length);
    setSpwError(ret);
    return ret;
}

// The member pointer picks which of the two names is read. The string is returned as a copy made
// under the lock, so the copying into the host's buffer happens without the lock and a connection
// that replaces the name cannot disturb it.
std::string storedFileName(std::string SiAppGlobals::*member) {
    SiAppGlobals &g = siAppGlobals();
    std::lock_guard<std::mutex> lock(g.mFileNameMutex);
    return g.*member;
}

}  // namespace

std::string spwRetValToStr(int32_t code) {
    return code >= 0 && code < RET_VAL_NUM ? RET_VALS[code].mName : "unknown SpwRetVal";
}

std::string siEventTypeToStr(int32_t type) {
    // Types start at 1 and the array at 0, hence the shift: type 1 gives "SI_BUTTON_EVENT", type
    // 13 "SI_BUTTON_RELEASE_EVENT". Type 0, which fillPendingEvent stores for a sample that is not
    // a motion event, gives the unknown text.
    return type >= 1 && type <= EVENT_TYPE_NUM ? EVENT_TYPES[type - 1] : "unknown SiEventType";
}

SIAPP_EXPORT int SiGetNumDevices() {
    logInvoked("SiGetNumDevices");
    int devNum = 0;
    int publishedDevNum = 0;
    int maxDevIdx = 0;
    // The call fills three numbers, but only the published count goes to the host. On failure the
    // host gets -1, which cannot be mistaken for a count of 0 devices.
    if (zvGetDevNum(&devNum, &publishedDevNum, &maxDevIdx) != 0) {
        setSpwError(SI_UNINITIALIZED);
        return -1;
    }
    setSpwError(SPW_NO_ERROR);
    return publishedDevNum;
}

SIAPP_EXPORT int SiDeviceIndex(int) {
    return answerZero("SiDeviceIndex");
}

SIAPP_EXPORT int SiGetDevicePort(int, SiDevPort *) {
    return answerZero("SiGetDevicePort");
}

SIAPP_EXPORT int SiGetDriverInfo(SiVerInfo *infoP) {
    logInvoked("SiGetDriverInfo");
    writeVersion(infoP, DRIVER_VERSION);
    setSpwError(SPW_NO_ERROR);
    return SPW_NO_ERROR;
}

SIAPP_EXPORT int SiGetLibraryInfo(SiVerInfo *infoP) {
    logInvoked("SiGetLibraryInfo");
    writeVersion(infoP, LIBRARY_VERSION);
    setSpwError(SPW_NO_ERROR);
    return SPW_NO_ERROR;
}

SIAPP_EXPORT int SiGetDeviceID(SiHdl) {
    return answerZero("SiGetDeviceID");
}

SIAPP_EXPORT int SiBeep(SiHdl, const char *) {
    return answerZero("SiBeep");
}

// The handle is not looked at. The request may have to wait for the reading thread's current
// fetch, which holds the client code's request lock while it waits for a sample.
SIAPP_EXPORT int SiRezero(SiHdl) {
    logInvoked("SiRezero");
    const int ret = zvSetStdZero(0) != 0 ? SPW_ERROR : SPW_NO_ERROR;
    setSpwError(SPW_NO_ERROR);
    return ret;
}

SIAPP_EXPORT int SiGrabDevice(SiHdl, int) {
    return answerZero("SiGrabDevice");
}

SIAPP_EXPORT int SiReleaseDevice(SiHdl) {
    return answerZero("SiReleaseDevice");
}

SIAPP_EXPORT int SiGetDeviceInfo(SiHdl, SiDevInfo *infoP) {
    logInvoked("SiGetDeviceInfo");
    strncpy(infoP->firmware, FIRMWARE, sizeof(infoP->firmware));
    infoP->devType = DEVICE_TYPE;
    infoP->numButtons = DEVICE_BUTTONS;
    infoP->numDegrees = DEVICE_DEGREES;
    infoP->canBeep = 0;
    // As a signed 32-bit number the pattern is -858993460, and that is how both version fields
    // appear in the log line below.
    infoP->majorVersion = NO_VERSION;
    infoP->minorVersion = NO_VERSION;
    SIAPP_LOG(INF, "SiGetDeviceInfo")
        << "devType: " << infoP->devType << ", numButtons: " << infoP->numButtons
        << ", numDegrees: " << infoP->numDegrees << ", canBeep: " << infoP->canBeep
        << ", majorVersion: " << infoP->majorVersion << ", minorVersion: " << infoP->minorVersion
        << LOG_END;
    setSpwError(SPW_NO_ERROR);
    return SPW_NO_ERROR;
}

// The mode is only logged and changes nothing else; an unknown one gives a warning in the log, and
// the call still succeeds.
SIAPP_EXPORT int SiSetUiMode(SiHdl, uint32_t mode) {
    SIAPP_LOG(INF, "SiSetUiMode") << "Invoked. mode: " << mode << LOG_END;
    if (mode == UI_ALL_CONTROLS) {
        SIAPP_LOG(INF, "SiSetUiMode") << "Mode is SI_UI_ALL_CONTROLS." << LOG_END;
    } else if (mode == UI_NO_CONTROLS) {
        SIAPP_LOG(INF, "SiSetUiMode") << "Mode is SI_UI_NO_CONTROLS." << LOG_END;
    } else {
        SIAPP_LOG(WRN, "SiSetUiMode") << "Mode is unknown." << LOG_END;
    }
    setSpwError(SPW_NO_ERROR);
    return SPW_NO_ERROR;
}

// Leaves SpwErrorVal alone, so a host can ask for the text of an error without losing the code.
// The pointer leads to a constant text of the library: the host must not free it, nor use it after
// unloading the library.
SIAPP_EXPORT const char *SpwErrorString(int32_t code) {
    logInvoked("SpwErrorString");
    return code >= 0 && code < RET_VAL_NUM ? RET_VALS[code].mErrorText : "Wrong Error Code";
}

SIAPP_EXPORT int SiGetDeviceName(SiHdl, char *nameP) {
    logInvoked("SiGetDeviceName");
    // Copies 11 bytes, the 10 characters of the name and its zero. No size is passed in, so the
    // caller must provide at least that much room.
    memcpy(nameP, DEVICE_NAME, strlen(DEVICE_NAME) + 1);
    setSpwError(SPW_NO_ERROR);
    return SPW_NO_ERROR;
}

SIAPP_EXPORT int SiGetButtonName(SiHdl, uint32_t number, char *nameP) {
    logInvoked("SiGetButtonName");
    // The lower bound keeps number - 1 from wrapping, as number is unsigned. For a number outside
    // 1 to 21 the buffer keeps what the caller had in it.
    if (number >= 1 && number <= BUTTON_NUM)
        strncpy(nameP, BUTTON_NAMES[number - 1], BUTTON_NAME_SIZE);
    setSpwError(SPW_NO_ERROR);
    return SPW_NO_ERROR;
}

SIAPP_EXPORT int SiGetDeviceImageFileName(SiHdl, char *nameP, uint32_t *sizeP) {
    logInvoked("SiGetDeviceImageFileName");
    return copyFileName(storedFileName(&SiAppGlobals::mDevPicFileName), nameP, sizeP);
}

SIAPP_EXPORT int SiGetCompanyIcon() {
    return answerZero("SiGetCompanyIcon");
}

SIAPP_EXPORT int SiGetCompanyLogoFileName(char *nameP, uint32_t *sizeP) {
    logInvoked("SiGetCompanyLogoFileName");
    return copyFileName(storedFileName(&SiAppGlobals::mLogoFileName), nameP, sizeP);
}
