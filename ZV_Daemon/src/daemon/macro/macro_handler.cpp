/*
 * Plays a macro string on one device. generateMacroEvents cuts the string into tokens and lets
 * MacroStrings::playKindOf decide from the first character what each becomes: an injected key or
 * mouse event, a message to the clients, a device key edge, a system function or a wait. Key
 * tokens go through the shared table built from vks.ini, which the constructor reads again for
 * every new handler. For cap zones, filterHexs first reduces a macro against mPressedHexs, and
 * updatePressedHexs then has to be given what was played, so that the next filtering starts from
 * the right list.
 */
#include "macro_handler.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <mutex>

#include "cnfg.h"
#include "daemon.h"
#include "device.h"
#include "func_type.h"
#include "logging.h"
#include "macro_strings.h"
#include "message_classes.h"
#include "foreground_finder.h"
#include "util.h"

using MacroStrings::TOKEN_LEN;

// Starts as an empty table instead of a null pointer, so mappedVk and readVkMapping can
// dereference it at once. If vks.ini was never readable, each lookup simply gives 0.
DaemonSnapshot<MacroHandler::VkMap> MacroHandler::mVkMapping{
    std::make_shared<const MacroHandler::VkMap>()};
std::atomic<HWND> MacroHandler::sCurFgWindowHdl{nullptr};

namespace {

// One reading of vks.ini at a time, so that two readings do not both start
// from the same table and one of them get lost.
std::mutex gVkReadMutex;

// A vks.ini value: the table key in characters 1 to 6, the Windows code in
// characters 22 to 27 (six blanks: the table key itself).
constexpr size_t VK_TABLE_KEY_COL = 1;
constexpr size_t VK_WIN_CODE_COL = 22;
constexpr size_t VK_FIELD_LEN = 6;
// Also keeps the compare in addVkLine legal: std::string::compare throws when its start lies
// beyond the end, and with exactly 22 characters column 22 is just the end.
constexpr size_t VK_MIN_VALUE_LEN = 22;

// The client index a simulated key edge carries when no client asked for it.
constexpr int NO_REQUESTER_IDX = 0;
// The foreground switch waits this long before the key follows.
constexpr int FG_SWITCH_WAIT_MS = 250;
// A key token's first digit below this is a press; the digit modulo this is
// the key's location (3 the right-hand key).
constexpr int KEY_RELEASE_DIGIT = 5;
constexpr int LOCATION_RIGHT = 3;
// Application-function tokens: 'A' + index / 1024, then index mod 1024 in
// base 32.
constexpr int APPL_FUNC_PER_LETTER = 1024;

// Java reports the left and right key of such a pair with one code and tells them apart by
// location only. The right-hand key gets a table key of its own so that vks.ini can map it
// separately: 0x11 at location 3 is looked up as 0x802.
struct RightHandKey {
    int mJavaVk;
    int mTableKey;
};
constexpr std::array<RightHandKey, 3> RIGHT_HAND_KEYS = {{
    {0x10, MacroHandler::RIGHT_SHIFT_KEY},
    {0x11, MacroHandler::RIGHT_CTRL_KEY},
    {0x12, MacroHandler::RIGHT_ALT_KEY},
}};

// One row per mouse function type. A button has a different flag for each edge, while a wheel row
// has the same flag twice and tells up from down by the sign of mMouseData.
struct MouseEventRow {
    int mFuncType;
    DWORD mPressFlags;
    DWORD mReleaseFlags;
    int mMouseData;
};
// clang-format off
constexpr std::array<MouseEventRow, 5> MOUSE_EVENTS = {{
    {MOUSE_BUT_LEFT,   MOUSEEVENTF_LEFTDOWN,   MOUSEEVENTF_LEFTUP,   0},
    {MOUSE_BUT_MID,    MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP, 0},
    {MOUSE_BUT_RIGHT,  MOUSEEVENTF_RIGHTDOWN,  MOUSEEVENTF_RIGHTUP,  0},
    {MOUSE_WHEEL_UP,   MOUSEEVENTF_WHEEL,      MOUSEEVENTF_WHEEL,    WHEEL_DELTA},
    {MOUSE_WHEEL_DOWN, MOUSEEVENTF_WHEEL,      MOUSEEVENTF_WHEEL,    -WHEEL_DELTA},
}};
// clang-format on

std::string hexText(long long value) {
    // A 64-bit value has at most 16 hex digits, so 24 characters hold it with its terminator.
    // Negative values appear in two's complement form.
    char text[24];
    std::snprintf(text, sizeof(text), "%llX", value);
    return text;
}

// Up to six characters from pos as hex: leading blanks and a 0x prefix
// allowed, stops at the first character that is no hex digit.
int vkField(const std::string &value, size_t pos) {
    // substr throws for a start beyond the end, so a value that stops before the column is treated
    // as an empty field, which gives 0.
    const std::string field = pos < value.size() ? value.substr(pos, VK_FIELD_LEN) : "";
    size_t i = 0;
    while (i < field.size() && (field[i] == ' ' || field[i] == '\t'))
        ++i;
    // The prefix has to be skipped here, because the digit loop would stop at the 'x' and return
    // 0.
    if (i + 1 < field.size() && field[i] == '0' && (field[i + 1] == 'x' || field[i + 1] == 'X'))
        i += 2;
    int code = 0;
    for (; i < field.size() && std::isxdigit(static_cast<unsigned char>(field[i])) != 0; ++i) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(field[i])));
        // Lower case leaves one letter range to handle. For " 0x1B " the blank and the prefix are
        // skipped, then 1 * 16 + 11 gives 27. Six hex digits at most cannot overflow an int.
        code = code * 16 + (c <= '9' ? c - '0' : c - 'a' + 10);
    }
    return code;
}

void logVksError(int err) {
    ZV_LOG(ERR, "MacroHandler", "readVkMapping")
        << "Error reading '" << MacroHandler::VKS_FILE_NAME << "'! err = " << err << LOG_END;
}

// One vks.ini line into the table; false when the value is too short to
// hold a record.
bool addVkLine(MacroHandler::VkMap &table, const std::string &key, const std::string &value) {
    if (value.size() < VK_MIN_VALUE_LEN) {
        ZV_LOG(WRN, "MacroHandler", "readVkMapping")
            << "Line '" << key << "' of " << MacroHandler::VKS_FILE_NAME << " skipped: its value '"
            << value << "' is shorter than " << int(VK_MIN_VALUE_LEN) << " characters." << LOG_END;
        return false;
    }
    const int tableKey = vkField(value, VK_TABLE_KEY_COL);
    // Only a full field of six blanks means "same code": table key 0x41 then maps to 0x41. A blank
    // field cut short by the end of the value goes to vkField instead and maps to 0.
    const bool isSelf = value.compare(VK_WIN_CODE_COL, VK_FIELD_LEN, "      ") == 0 &&
                        value.size() >= VK_WIN_CODE_COL + VK_FIELD_LEN;
    // Assignment lets the last line for a table key win, both within the file and over an entry
    // taken from an earlier reading.
    table[tableKey] = isSelf ? tableKey : vkField(value, VK_WIN_CODE_COL);
    return true;
}

bool sendOneInput(INPUT &input) {
    // SendInput returns the number of events it inserted, so anything but 1 is a failure. It also
    // needs the exact size of INPUT as its last argument.
    return SendInput(1, &input, static_cast<int>(sizeof(INPUT))) == 1;
}

}  // namespace

// Creating a handler refreshes the key table for all the others too, since the table is static.
// The wait function is set before anything can be played, as calling an empty std::function would
// throw.
MacroHandler::MacroHandler(Daemon *daemon, Device *device)
    : mDaemonP(daemon), mDeviceP(device), mSleepMs(Util::sleepMs) {
    readVkMapping();
}

// ---------------------------------------------------------------- vks.ini

void MacroHandler::readVkMapping() {
    std::lock_guard<std::mutex> guard(gVkReadMutex);
    Cnfg cnfg;
    int err = cnfg.open(VKS_FILE_NAME);
    // On failure nothing is published, and the table in use stays as it was.
    if (err != 0) {
        logVksError(err);
        return;
    }
    // Works on a copy because other threads may be reading the published table. As the copy starts
    // with the old entries, a line deleted from vks.ini keeps its mapping until the daemon is
    // restarted.
    auto table = std::make_shared<VkMap>(*mVkMapping.get());
    std::string key;
    std::string value;
    // The first read stands outside the loop so that a file without even one readable entry is
    // logged. A later non-zero result just ends the loop and is not reported.
    err = cnfg.readNextParameter(key, value, true);
    if (err != 0)
        logVksError(err);
    while (err == 0) {
        addVkLine(*table, key, value);
        err = cnfg.readNextParameter(key, value, true);
    }
    ZV_LOG(DBG, "MacroHandler", "readVkMapping")
        << "mVkMapping.size(): " << static_cast<int>(table->size()) << LOG_END;
    for (const auto &[tableKey, vk] : *table) {
        ZV_LOG(DBG, "MacroHandler", "readVkMapping")
            << "javaVk: 0x" << hexText(tableKey) << ", mappedVk: 0x" << hexText(vk) << LOG_END;
    }
    // Published only when complete. The logging above has to come first, because the move leaves
    // table null.
    mVkMapping.set(std::move(table));
}

int MacroHandler::mappedVk(int tableKey) {
    // Holding the shared pointer keeps this table alive for the lookup even if another handler
    // publishes a new one meanwhile.
    std::shared_ptr<const VkMap> table = mVkMapping.get();
    auto it = table->find(tableKey);
    return it == table->end() ? 0 : it->second;
}

// ---------------------------------------------------------------- playing

bool MacroHandler::generateMacroEvents(DaemonDevIface *daemon, int devIdx, DevPars *devPars,
                                       const std::string &hexs, bool isWaitForMyself) {
    // A null pointer, or an interface object that is not a Daemon, makes the cast yield null, and
    // the handler's own daemon is used.
    Daemon *own = dynamic_cast<Daemon *>(daemon);
    return generateMacroEvents(own != nullptr ? own : mDaemonP, devIdx, devPars, hexs,
                               isWaitForMyself);
}

bool MacroHandler::generateMacroEvents(Daemon *daemon, int devIdx, DevPars *devPars,
                                       const std::string &hexs, bool isWaitForMyself) {
    // With no daemon or a non-zero mode nothing is played, yet the caller gets true, the same as
    // for an empty string.
    if (daemon == nullptr || daemon->getMode() != 0)
        return true;
    // The integer division drops an incomplete token at the end.
    const int num = static_cast<int>(hexs.size()) / TOKEN_LEN;
    ZV_LOG(TRC, "MacroHandler", "generateMacroEvents")
        << "hexs: " << hexs << ", num: " << num << ", devIdx: " << devIdx << LOG_END;
    // Key, mouse and pause tokens leave this untouched, while application, system and device-key
    // tokens overwrite it. Playing goes on after a failed token, so the value returned comes from
    // the last token that set it.
    bool result = true;
    for (int i = 0; i < num; ++i) {
        const std::string hex = hexs.substr(static_cast<size_t>(i * TOKEN_LEN), TOKEN_LEN);
        ZV_LOG(TRC, "MacroHandler", "generateMacroEvents") << "hex: " << hex << LOG_END;
        switch (MacroStrings::playKindOf(hex[0])) {
            case MacroStrings::PlayKind::Key: generateKeyStroke(hex); break;
            case MacroStrings::PlayKind::ApplFunc: result = execApplFunction(daemon, hex); break;
            case MacroStrings::PlayKind::SysFunc:
                result = execSystemFunction(daemon, devPars, hex, isWaitForMyself);
                break;
            case MacroStrings::PlayKind::DeviceKey:
                result = execKey(daemon, devPars, hex, isWaitForMyself, devIdx);
                break;
            case MacroStrings::PlayKind::Mouse:
                // The token's number is the function type itself, as MOUSE_EVENTS lists it. The
                // case of the letter gives the edge: 'M' presses, 'm' releases.
                generateMouseClickWheelEvent(MacroStrings::tokenHexValue(hex), hex[0] == 'M');
                break;
            // The number is a hex count of milliseconds, so digits worth 0x64 wait 100 ms. The
            // calling thread is blocked for that time.
            case MacroStrings::PlayKind::Pause: mSleepMs(MacroStrings::tokenHexValue(hex)); break;
            case MacroStrings::PlayKind::Nothing: break;
            case MacroStrings::PlayKind::Unknown:
                ZV_LOG(ERR, "MacroHandler", "generateMacroEvents")
                    << "Unknown macro type '" << hex.substr(0, 1) << "' detected!" << LOG_END;
                result = false;
                break;
        }
    }
    return result;
}

void MacroHandler::generateKeyStroke(const std::string &hex) {
    // The first digit holds both edge and location. '3' is a press at location 3; '8' is a
    // release, and 8 - 5 gives location 3 again.
    const int digit = hex[0] - '0';
    const bool isPressed = digit < KEY_RELEASE_DIGIT;
    const int location = isPressed ? digit : digit - KEY_RELEASE_DIGIT;
    const int javaVk = MacroStrings::tokenHexValue(hex);
    int tableKey = javaVk;
    // Only Shift, Ctrl and Alt are replaced: 0x10 at location 3 becomes 0x801. Any other key at
    // that location keeps its Java code as table key.
    if (location == LOCATION_RIGHT) {
        for (const RightHandKey &key : RIGHT_HAND_KEYS)
            if (key.mJavaVk == javaVk)
                tableKey = key.mTableKey;
    }
    const int vk = mappedVk(tableKey);
    const UINT scan = MapVirtualKeyA(static_cast<UINT>(vk), MAPVK_VK_TO_VSC);
    ZV_LOG(TRC, "MacroHandler", "generateKeyStroke")
        << "key: " << hex << ", isPressed: " << (isPressed ? 1 : 0) << ", javaVkCode: 0x"
        << hexText(javaVk) << ", tableVkCode: 0x" << hexText(tableKey) << ", vkCode: 0x"
        << hexText(vk) << LOG_END;

    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = static_cast<WORD>(vk);
    // KEYEVENTF_SCANCODE is not set, so wVk decides which key is meant and the scan code only
    // accompanies it for programs that look at it.
    input.ki.wScan = static_cast<WORD>(scan);
    input.ki.dwFlags = isPressed ? 0 : KEYEVENTF_KEYUP;
    // The character is needed for the log line only.
    const UINT ch = MapVirtualKeyA(static_cast<UINT>(vk), MAPVK_VK_TO_CHAR);
    ZV_LOG(INF, "MacroHandler", "generateKeyStroke")
        << hex << " '" << std::string(1, static_cast<char>(ch)) << "': wVk: " << vk
        << ", wScan: " << static_cast<int>(scan)
        << ", dwFlags: " << static_cast<int>(input.ki.dwFlags) << ", time: 0, dwExtraInfo: 0"
        << LOG_END;

    // Injected keys go to whichever window has the keyboard focus, so the switch has to be
    // finished before the key is sent. It is checked for releases as well as presses.
    putOldApplIntoForeground();
    if (!sendOneInput(input)) {
        ZV_LOG(ERR, "MacroHandler", "generateKeyStroke") << "Sending keystroke failed!" << LOG_END;
    }
}

void MacroHandler::generateMouseClickWheelEvent(int funcType, bool isPressed) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    const std::string name = getFuncTypeName(funcType, FUNC_TYPE_TOKEN);
    const MouseEventRow *row = nullptr;
    for (const MouseEventRow &r : MOUSE_EVENTS)
        if (r.mFuncType == funcType)
            row = &r;
    if (row != nullptr) {
        input.mi.dwFlags = isPressed ? row->mPressFlags : row->mReleaseFlags;
        // The field is unsigned but Windows reads a wheel amount as signed: -120 is stored as
        // 0xFFFFFF88 and turns the wheel down.
        input.mi.mouseData = static_cast<DWORD>(row->mMouseData);
    } else {
        ZV_LOG(ERR, "MacroHandler", "generateMouseClickWheelEvent")
            << "Unknown mouse event '" << name << "' (=" << funcType << ")!" << LOG_END;
    }
    ZV_LOG(TRC, "MacroHandler", "generateMouseClickWheelEvent")
        << "evt: " << name << ", isPressed: " << (isPressed ? 1 : 0) << LOG_END;
    // No move flag is set and dx and dy are 0, so the event happens where the pointer is. Unlike a
    // key, it is sent without a foreground switch.
    const UINT sent = SendInput(1, &input, static_cast<int>(sizeof(INPUT)));
    if (sent != 1) {
        ZV_LOG(ERR, "MacroHandler", "generateMouseClickWheelEvent")
            << "Sending 1 mouse event failed! Sent: " << static_cast<int>(sent) << LOG_END;
        return;
    }
    ZV_LOG(INF, "MacroHandler", "generateMouseClickWheelEvent")
        << "Sent event: " << name << ": " << (isPressed ? 1 : 0) << LOG_END;
}

bool MacroHandler::execApplFunction(Daemon *daemon, const std::string &hex) {
    // With letter 'B' and digits worth 5 the index is 1 * 1024 + 5 = 1029. The play kind admits
    // only 'A' to 'J' here, so the index cannot be negative and the cast to size_t below keeps its
    // value.
    const int index = (hex[0] - 'A') * APPL_FUNC_PER_LETTER + MacroStrings::tokenBase32Value(hex);
    MsgDtaStdData event(mDeviceP != nullptr ? mDeviceP->mIdx : -1, APPL_FUNC + index);
    ZV_LOG(TRC, "MacroHandler", "execApplFunction")
        << "Executing command: hex: " << hex << ", idx: " << index << LOG_END;
    const size_t listSize = daemon->getApplFuncNames()->size();
    // The list of names sets the limit: with five names, indices 0 to 4 are sent and 5 is logged
    // and refused.
    if (static_cast<size_t>(index) < listSize) {
        daemon->sendMsgToTransceivers(&event, false, nullptr);
        return true;
    }
    ZV_LOG(ERR, "MacroHandler", "execApplFunction")
        << "Function index " << index << " is out of range!" << LOG_END;
    return false;
}

bool MacroHandler::execKey(Daemon *daemon, DevPars *, const std::string &hex, bool, int devIdx) {
    const bool isPress = hex[0] == 'L';
    // Tokens count the device's keys from 1 and the message counts them from 0, so a token number
    // of 1 becomes key 0.
    const int key = MacroStrings::tokenHexValue(hex) - 1;
    MsgSetMode request(devIdx, NO_TRN_IDX, 0, key);
    ZV_LOG(TRC, "MacroHandler", "execKey") << "hex: " << hex << "\n"
                                           << request.toString() << LOG_END;
    // As if the device had reported that key edge.
    daemon->handleTrncvMsgPressRelKey(&request, nullptr, isPress);
    return true;
}

void MacroHandler::execAppl(DevPars *devPars, int funcIdx) {
    // funcIdx is used directly as an index into mFuncList, so it must be below ZV_FUNC_LIST_NUM. A
    // null parameter set ends up in the same log message.
    if (devPars == nullptr || funcIdx < 0 || funcIdx >= ZV_FUNC_LIST_NUM) {
        ZV_LOG(ERR, "MacroHandler", "execAppl")
            << "Function index " << funcIdx << " is out of range!" << LOG_END;
        return;
    }
    const std::string path = devPars->mFuncList[funcIdx].getFunc();
    ZV_LOG(TRC, "MacroHandler", "execAppl") << "Starting '" << path << "' ..." << LOG_END;
    Util::startProgram(path, "", false);
}

void MacroHandler::putOldApplIntoForeground() {
    // Loaded once, so that the handle logged is also the one activated, even if the tracking
    // changes it in between.
    const HWND window = sCurFgWindowHdl.load();
    ZV_LOG(TRC, "MacroHandler", "putOldApplIntoForeground")
        << "curFgWindowHdl: 0x" << hexText(reinterpret_cast<intptr_t>(window)) << LOG_END;
    // In the usual case neither tool window is in front, and the key follows without any delay.
    if (ProcessIdFinder::isWheelFuncLauncherInForeground() ||
        ProcessIdFinder::isKeyboardInForeground()) {
        SetForegroundWindow(window);
        // Activating another program's window is not complete when SetForegroundWindow returns.
        // Without the wait the key could still reach the tool window.
        mSleepMs(FG_SWITCH_WAIT_MS);
    }
}

void MacroHandler::resetDeviceSettings(Daemon *daemon, int devIdx, bool flag) {
    MsgDtaStdData event(devIdx, DEV_PARS_CHANGED);
    // The reset comes before the message, so a client that reacts by asking for the parameters
    // finds the new ones. The handler's own device is reset, while devIdx only goes into the
    // message. Without a device the clients are still told.
    if (mDeviceP != nullptr) {
        mDeviceP->resetSettings(flag);
        mDeviceP->updateDisplay(flag);
    }
    daemon->sendMsgToTransceivers(&event, true, nullptr);
}

bool MacroHandler::isModifierOnlyMacro(const std::string &hexs) {
    return MacroStrings::isModifierOnlyMacro(hexs);
}

// ---------------------------------------------------------------- cap-zone bookkeeping

std::string MacroHandler::filterHexs(const std::string &hexs, const std::string &allHexs) {
    ZV_LOG(TRC, "MacroHandler", "filterHexs") << "hexs: " << hexs << LOG_END;
    // The order matters. First each key is reduced to its last edge, so that the later steps judge
    // only edges that count. Then releases also found in allHexs go, and finally presses of keys
    // already down. mPressedHexs is only read here.
    std::string filtered = MacroStrings::removeOverriddenHexs(hexs);
    ZV_LOG(TRC, "MacroHandler", "filterHexs") << "filteredHexs: " << filtered << LOG_END;
    filtered = MacroStrings::removeStillUsedReleaseHexs(filtered, allHexs);
    ZV_LOG(TRC, "MacroHandler", "filterHexs")
        << "filteredHexs: " << filtered << ", mPressedHexs: " << mPressedHexs << LOG_END;
    filtered = MacroStrings::removeAlreadyPressedHexs(filtered, mPressedHexs);
    ZV_LOG(TRC, "MacroHandler", "filterHexs") << "filteredHexs: " << filtered << LOG_END;
    return filtered;
}

void MacroHandler::updatePressedHexs(const std::string &hexs) {
    // If this is left out after a play, the next filterHexs works from an outdated list and may
    // send a press again or hold one back.
    mPressedHexs = MacroStrings::updatedPressedHexs(mPressedHexs, hexs);
}
