// The function side of the macro player: function indices turned into macro
// strings, the macros of the cap's zones played as the cap moves, and the
// loading of another parameter file by a function.
#include <cctype>
#include <cstring>
#include <memory>

#include "daemon.h"
#include "dev_pars.h"
#include "device.h"
#include "func_type.h"
#include "logging.h"
#include "macro_handler.h"
#include "macro_strings.h"
#include "message_classes.h"
#include "util.h"

using MacroStrings::TOKEN_LEN;

namespace {

// The function index space.
constexpr int MODIFIER_FUNC_FIRST = 35;
constexpr int MODIFIER_FUNC_LAST = 38;
constexpr int MOUSE_FUNC_FIRST = 56;
constexpr int MOUSE_FUNC_LAST = 60;
// The modifier and mouse ranges lie below this bound, so a test for the remaining system functions
// has to exclude both, as getMacroAsHex does.
constexpr int SYSTEM_FUNC_LAST = 74;
constexpr int USER_FUNC_FIRST = 75;
constexpr int USER_FUNC_LAST = 139;
// A press token of a modifier-key function is its release token with the
// first digit lowered by this.
constexpr int PRESS_DIGIT_OFFSET = 5;

// The zone entries of the key assignment.
constexpr int TRA_ZONE_FIRST = 72;
// The zone entries adjoin: 72 + 21 = 93, 93 + 21 = 114, and 114 + 3 = 117 is the entry for a
// started move. A change to one start or count shifts the ones after it.
constexpr int ROT_ZONE_FIRST = 93;
constexpr int MOVE_ZONE_FIRST = 114;
constexpr int ZONES_PER_KIND = 21;
constexpr int MOVE_ZONES = 3;
constexpr int ANY_MOVE_STARTED = 117;
constexpr int ANY_MOVE_STOPPED = 118;
// Passed as both the new and the changed mask, it makes bit 0 count as set and just changed, which
// is how the two any-move entries are played without a zone of their own.
constexpr int ALL_BITS = 0xFFFF;

// Application-function tokens: a letter per 1024 functions, the rest in
// base 32, two digits.
constexpr int APPL_FUNCS_PER_LETTER = 1024;
constexpr int APPL_TOKEN_BASE = 32;

// The messages the daemon writes to a device itself carry this client index.
constexpr int OWN_TRN_IDX = 127;

bool isBitSet(int mask, int bitNo) {
    return ((mask >> bitNo) & 1) != 0;
}

bool isModifierFunc(int funcIdx) {
    return funcIdx >= MODIFIER_FUNC_FIRST && funcIdx <= MODIFIER_FUNC_LAST;
}

bool isMouseFunc(int funcIdx) {
    return funcIdx >= MOUSE_FUNC_FIRST && funcIdx <= MOUSE_FUNC_LAST;
}

bool isUserFunc(int funcIdx) {
    return funcIdx >= USER_FUNC_FIRST && funcIdx <= USER_FUNC_LAST;
}

// Index 1100 gives the letter 'B' (1100 / 1024 = 1) and the rest 76, which is 2 * 32 + 12 and so
// "2c": the token is "B2c". The caller must have checked the range of i, since the letter is not
// limited here.
std::string applFuncToken(int i) {
    static const char DIGITS[] = "0123456789abcdefghijklmnopqrstuv";
    const int val = i % APPL_FUNCS_PER_LETTER;
    std::string token(1, static_cast<char>('A' + i / APPL_FUNCS_PER_LETTER));
    token += DIGITS[val / APPL_TOKEN_BASE];
    token += DIGITS[val % APPL_TOKEN_BASE];
    return token;
}

// The part of a zone's user macro that its press (isPressed) or its release
// plays: the hold marker always, presses and upper-case tokens on the press,
// releases and lower-case tokens on the release.
std::string zonePartOfUserMacro(const std::string &hexs, bool isPressed) {
    std::string part;
    // The macro is read in whole tokens, and a shorter remainder at the end is dropped.
    for (size_t pos = 0; pos + TOKEN_LEN <= hexs.size(); pos += TOKEN_LEN) {
        const std::string token = hexs.substr(pos, TOKEN_LEN);
        const char first = token[0];
        bool isPressPart = false;
        // The marker is tested before the first character is classified, so it lands in both
        // parts. getSingleCapMacro relies on this: it looks for the marker in whichever part it
        // gets.
        if (token == MacroStrings::HOLD_MARKER) {
            part += token;
            continue;
        }
        // A first digit of 0 to 4 is a press and 5 to 9 its release, the same distance of 5 that
        // PRESS_DIGIT_OFFSET uses. Tokens that begin with neither a digit nor a letter belong to
        // no part and are left out.
        if (first >= '0' && first <= '4')
            isPressPart = true;
        else if (first >= '5' && first <= '9')
            isPressPart = false;
        else if (std::isupper(static_cast<unsigned char>(first)) != 0)
            isPressPart = true;
        else if (std::islower(static_cast<unsigned char>(first)) != 0)
            isPressPart = false;
        else
            continue;
        if (isPressPart == isPressed)
            part += token;
    }
    return part;
}

bool hasHoldMarker(const std::string &hexs) {
    return MacroStrings::containsHex(hexs, MacroStrings::HOLD_MARKER);
}

}  // namespace

// ---------------------------------------------------------------- access to the set

void MacroHandler::withPars(DevPars *devPars, const std::function<void(DevPars &)> &access) const {
    // The device's own set is recognised by its address and reached through the device; a
    // different set is accessed directly and must not be null. The callers here copy what they
    // need inside the callback and go on with the copy afterwards.
    if (mDeviceP != nullptr && devPars == &mDeviceP->mDevPars) {
        mDeviceP->withDevPars([&access](DevPars &pars) { access(pars); });
        return;
    }
    access(*devPars);
}

std::string MacroHandler::funcText(DevPars *devPars, int funcIdx) const {
    std::string text;
    // The range check has to come before the list is indexed, because function indices may come
    // from a client. A bad index gives an empty text, the same as a function without one.
    if (devPars == nullptr || funcIdx < 0 || funcIdx >= ZV_FUNC_LIST_NUM)
        return text;
    withPars(devPars, [&](DevPars &pars) { text = pars.mFuncList[funcIdx].getFunc(); });
    return text;
}

std::array<int16_t, ZV_KEY_ASSIGNMENT_NUM> MacroHandler::keyAssignment(DevPars *devPars) const {
    std::array<int16_t, ZV_KEY_ASSIGNMENT_NUM> entries{};
    // The key assignment is copied as a flat row of 16-bit entries so that zones can be addressed
    // by number. The assertion keeps the copy from reading beyond the end of the record.
    static_assert(sizeof(ZvKeyAssignment) >= sizeof(entries));
    withPars(devPars,
             [&](DevPars &pars) { std::memcpy(entries.data(), &pars.mKa, sizeof(entries)); });
    return entries;
}

// ---------------------------------------------------------------- macros of functions

std::string MacroHandler::getMacroAsHex(DevPars *devPars, int funcIdx, int presRel) {
    ZV_LOG(TRC, "MacroHandler", "getMacroAsHex")
        << "ft: " << funcIdx << ", presRel: " << presRel << LOG_END;
    // presRel is 0 for the press, 1 for the release and 2 for both. A plain system function asked
    // for both yields its press token alone: index 40 with 2 is treated as 40 with 0, while
    // modifier 36 with 2 keeps press and release.
    if (funcIdx <= SYSTEM_FUNC_LAST && !isModifierFunc(funcIdx) && !isMouseFunc(funcIdx) &&
        presRel == 2)
        presRel = 0;
    // A negative index (a client's request, a key entry of a client's record)
    // names nothing, like 0.
    if (funcIdx <= 0 || devPars == nullptr)
        return "";
    if (funcIdx >= FIRST_APPL_FUNC) {
        std::string hexs = getApplFuncHexString(funcIdx, presRel);
        ZV_LOG(TRC, "MacroHandler", "getMacroAsHex")
            << "ApplFunc detected: hexs: " << hexs << LOG_END;
        return hexs;
    }
    if (isUserFunc(funcIdx)) {
        std::string hexs = funcText(devPars, funcIdx);
        MacroStrings::filterUserFuncHexString(hexs, presRel);
        ZV_LOG(TRC, "MacroHandler", "getMacroAsHex")
            << "UserFunc detected: hexs: " << hexs << LOG_END;
        return hexs;
    }
    // The stored code is the release form, and the press form is derived from its first character:
    // for a modifier a '7' becomes '2', for other functions a lower-case letter becomes
    // upper-case. zonePartOfUserMacro tells the two forms apart by the same rule.
    const std::string code = getFuncTypeName(funcIdx, FUNC_TYPE_CODE);
    std::string press = code;
    if (isModifierFunc(funcIdx))
        press[0] = static_cast<char>(press[0] - PRESS_DIGIT_OFFSET);
    else
        press[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(press[0])));
    std::string hexs;
    switch (presRel) {
        case 0: hexs = press; break;
        case 1: hexs = code; break;
        case 2: hexs = press + code; break;
        default:
            ZV_LOG(ERR, "MacroHandler", "getMacroAsHex")
                << "Wrong presRel value '" << presRel << "' detected!" << LOG_END;
            return "";
    }
    ZV_LOG(TRC, "MacroHandler", "getMacroAsHex") << "OtherFunc detected: hexs: " << hexs << LOG_END;
    return hexs;
}

std::string MacroHandler::getApplFuncHexString(int funcIdx, int presRel) {
    const int i = funcIdx - FIRST_APPL_FUNC;
    // This check also protects applFuncToken, which would otherwise run past the last usable
    // letter, and it makes the later cast of i to an unsigned type harmless.
    if (i < 0 || i >= APPL_FUNC_TOKEN_NUM) {
        // No token letter is left for it: such an index names no function.
        ZV_LOG(ERR, "MacroHandler", "getApplFuncHexString")
            << "Application function index " << funcIdx << " is out of range!" << LOG_END;
        return "";
    }
    if (mDaemonP == nullptr)
        return "";
    // One snapshot for the flag and the list: both of the same application.
    const std::shared_ptr<const FgApplInfo> fg = mDaemonP->getFgApplInfo();
    // For such an application the token stands for the function itself and presRel has no effect.
    // For others the macro text from the list is used and filtered by presRel.
    if (fg->mIsSuppAppl) {
        const std::string token = applFuncToken(i);
        ZV_LOG(DBG, "MacroHandler", "getApplFuncHexString")
            << "idx: " << i << ", id: " << token.substr(0, 1)
            << ", val: " << i % APPL_FUNCS_PER_LETTER << " hexs: " << token << LOG_END;
        return token;
    }
    const std::shared_ptr<const ApplFuncList> &list = fg->mFuncs;
    if (static_cast<size_t>(i) >= list->size()) {
        ZV_LOG(DBG, "MacroHandler", "getApplFuncHexString")
            << "idx: " << i << " is beyond the " << static_cast<int>(list->size())
            << " application functions." << LOG_END;
        return "";
    }
    const auto &[name, macro] = (*list)[static_cast<size_t>(i)];
    // The filter changes its argument in place, so it works on a copy; the list is shared with
    // other holders of the snapshot.
    std::string hexs = macro;
    MacroStrings::filterUserFuncHexString(hexs, presRel);
    ZV_LOG(DBG, "MacroHandler", "getApplFuncHexString")
        << "idx: " << i << ", " << name << ", hexs: " << hexs << LOG_END;
    return hexs;
}

// ---------------------------------------------------------------- cap zones

std::string MacroHandler::getFilteredMacroAsHex(DevPars *devPars, int funcIdx, int bitNo,
                                                int mask) {
    // The bit's present state alone decides between press and release part. Whether the zone has
    // changed is for the caller to check.
    const bool isNowPressed = isBitSet(mask, bitNo);
    ZV_LOG(INF, "MacroHandler", "getFilteredMacroAsHex")
        << "bitNo: " << bitNo << ", ft: " << funcIdx << ": "
        << getFuncTypeName(funcIdx, FUNC_TYPE_TOKEN) << ", isNowPressed: " << (isNowPressed ? 1 : 0)
        << LOG_END;
    if (funcIdx == 0)
        return "";
    // Mouse and modifier functions have a token for each direction, so leaving the zone must play
    // the release, or the button or key would stay down.
    if (isMouseFunc(funcIdx) || isModifierFunc(funcIdx))
        return getMacroAsHex(devPars, funcIdx, isNowPressed ? 0 : 1);
    if (isUserFunc(funcIdx))
        return zonePartOfUserMacro(funcText(devPars, funcIdx), isNowPressed);
    // The remaining functions act on the press, and leaving the zone plays nothing.
    return isNowPressed ? getMacroAsHex(devPars, funcIdx, 0) : "";
}

std::string MacroHandler::getSingleCapMacro(int bitNo, DevPars *devPars, const int16_t *zoneFunc,
                                            int newMask, int changedMask, bool isChangesOnly) {
    const int func = *zoneFunc;
    const bool isSet = isBitSet(newMask, bitNo);
    const bool isChanged = isBitSet(changedMask, bitNo);
    // In this mode a set zone returns its complete macro whether or not it changed; execCapMacros
    // then passes the result to filterHexs together with the changed part.
    if (isChangesOnly)
        return isSet ? getMacroAsHex(devPars, func, 2) : "";
    if (!isSet && !isChanged)
        return "";
    const std::string filtered = getFilteredMacroAsHex(devPars, func, bitNo, newMask);
    // Without a hold marker the whole macro, press and release, is returned again on each call
    // while the zone is set, and nothing when it is left.
    if (!hasHoldMarker(filtered)) {
        if (!isSet)
            return "";
        std::string hexs = getMacroAsHex(devPars, func, 2);
        ZV_LOG(TRC, "MacroHandler", "getSingleCapMacro") << "hex: " << hexs << LOG_END;
        return hexs;
    }
    // With a hold marker the press part plays on entering the zone and the release part on leaving
    // it. A zone that merely stays set returns nothing, so the key is held and not pressed again.
    if (!isChanged)
        return "";
    ZV_LOG(TRC, "MacroHandler", "getSingleCapMacro") << "filteredHex: " << filtered << LOG_END;
    return filtered;
}

std::string MacroHandler::getAllCapMacros(DevPars *devPars, int traLmh, int rotLmh) {
    const auto entries = keyAssignment(devPars);
    bool isChangesOnly = false;
    withPars(devPars, [&](DevPars &pars) { isChangesOnly = pars.mAs.mAreChangesToSend; });
    // XOR with the previous masks marks zones entered and left alike: last 0b0110 and new 0b0011
    // give 0b0101, where bit 0 was entered and bit 2 left.
    const int traChanged = traLmh ^ mLastTraLmh;
    const int rotChanged = rotLmh ^ mLastRotLmh;
    std::string hexs;
    for (int i = 0; i < ZONES_PER_KIND; ++i)
        hexs += getSingleCapMacro(i, devPars, &entries[TRA_ZONE_FIRST + i], traLmh, traChanged,
                                  isChangesOnly);
    for (int j = 0; j < ZONES_PER_KIND; ++j)
        hexs += getSingleCapMacro(j, devPars, &entries[ROT_ZONE_FIRST + j], rotLmh, rotChanged,
                                  isChangesOnly);
    // Both masks are merged first, so the three move zones react to either kind of movement and do
    // not tell them apart.
    const int bands = MacroStrings::getMoveBands(traLmh | rotLmh);
    const int changedBands = MacroStrings::getMoveBands(traChanged | rotChanged);
    for (int j = 0; j < MOVE_ZONES; ++j)
        hexs += getSingleCapMacro(j, devPars, &entries[MOVE_ZONE_FIRST + j], bands, changedBands,
                                  isChangesOnly);
    return hexs;
}

// Unlike getAllCapMacros, this visits just the zones whose bit differs from the last message and
// takes the press or release part of each, with no regard to hold markers. The order of the zones
// is the same in both.
std::string MacroHandler::getChangedCapMacros(DevPars *devPars, int traLmh, int rotLmh) {
    const auto entries = keyAssignment(devPars);
    const int traChanged = traLmh ^ mLastTraLmh;
    const int rotChanged = rotLmh ^ mLastRotLmh;
    std::string hexs;
    for (int i = 0; i < ZONES_PER_KIND; ++i)
        if (isBitSet(traChanged, i))
            hexs += getFilteredMacroAsHex(devPars, entries[TRA_ZONE_FIRST + i], i, traLmh);
    for (int j = 0; j < ZONES_PER_KIND; ++j)
        if (isBitSet(rotChanged, j))
            hexs += getFilteredMacroAsHex(devPars, entries[ROT_ZONE_FIRST + j], j, rotLmh);
    const int bands = MacroStrings::getMoveBands(traLmh | rotLmh);
    const int changedBands = MacroStrings::getMoveBands(traChanged | rotChanged);
    for (int j = 0; j < MOVE_ZONES; ++j)
        if (isBitSet(changedBands, j))
            hexs += getFilteredMacroAsHex(devPars, entries[MOVE_ZONE_FIRST + j], j, bands);
    ZV_LOG(TRC, "MacroHandler", "getChangedCapMacros") << "filteredHexs: " << hexs << LOG_END;
    return hexs;
}

void MacroHandler::execCapMacros(const MsgDtaStdData &msg) {
    if (mDeviceP == nullptr)
        return;
    DevPars *devPars = &mDeviceP->mDevPars;
    const int tra = msg.mTraLmh;
    const int rot = msg.mRotLmh;
    // Rest means that no zone bit of either kind was set in the last message. Going from 0/0 to
    // 4/0 is a start, from 4/0 to 0/0 a stop, and from 4/0 to 0/2 neither; one message cannot be
    // both.
    const bool wasAtRest = mLastTraLmh == 0 && mLastRotLmh == 0;
    const bool isStarted = wasAtRest && (tra | rot) != 0;
    const bool isStopped = !wasAtRest && tra == 0 && rot == 0;
    const auto entries = keyAssignment(devPars);
    bool isChangesOnly = false;
    withPars(devPars, [&](DevPars &pars) { isChangesOnly = pars.mAs.mAreChangesToSend; });

    std::string hexs;
    if (isStarted)
        hexs +=
            getSingleCapMacro(0, devPars, &entries[ANY_MOVE_STARTED], ALL_BITS, ALL_BITS, false);
    if (isChangesOnly) {
        // Both strings have to be built before the last masks are updated below, since each getter
        // works out its changes against them.
        const std::string all = getAllCapMacros(devPars, tra, rot);
        ZV_LOG(TRC, "MacroHandler", "execCapMacros") << "allHexs: " << all << LOG_END;
        const std::string changed = getChangedCapMacros(devPars, tra, rot);
        ZV_LOG(TRC, "MacroHandler", "execCapMacros") << "chdhexs: " << changed << LOG_END;
        hexs += filterHexs(changed, all);
    } else {
        hexs += getAllCapMacros(devPars, tra, rot);
    }
    // The stop entry is also played as a press, because bit 0 of ALL_BITS is set. Its macro
    // follows those of the zones, so releases from zones just left come first.
    if (isStopped)
        hexs +=
            getSingleCapMacro(0, devPars, &entries[ANY_MOVE_STOPPED], ALL_BITS, ALL_BITS, false);
    ZV_LOG(TRC, "MacroHandler", "execCapMacros") << "hexs: " << hexs << LOG_END;
    // Stored once the strings are complete; any earlier and the changed masks would be 0, so held
    // macros would never get their release part.
    mLastTraLmh = tra;
    mLastRotLmh = rot;
    generateMacroEvents(mDaemonP, msg.mDevIdx, devPars, hexs, true);
    updatePressedHexs(hexs);
    ZV_LOG(TRC, "MacroHandler", "execCapMacros") << "mPressedHexs: " << mPressedHexs << LOG_END;
}

// ---------------------------------------------------------------- loading a set

void MacroHandler::loadCfg(Daemon *daemon, int devIdx, DevPars *devPars, int funcIdx,
                           bool isWaitForMyself) {
    MsgDtaStdData event(devIdx, DEV_PARS_CHANGED);
    DeviceHold device = deviceAt(daemon, devIdx);
    if (device == nullptr) {
        ZV_LOG(ERR, "MacroHandler", "loadCfg")
            << "No device with index " << devIdx << "!" << LOG_END;
        return;
    }
    // The path is copied out before the set is replaced, because devPars may be the device's own
    // set, whose function list changes with the load.
    std::string path = funcText(devPars, funcIdx);
    // A text with either kind of slash is used as a path as it stands. A bare name such as
    // "cad.cfg" is looked for in the device's settings directory.
    const bool isNoPathSep = path.find_first_of("/\\") == std::string::npos;
    if (isNoPathSep)
        path = Util::joinPath(device->mDevPars.mSettingsDirPath, path);
    ZV_LOG(TRC, "MacroHandler", "loadCfg")
        << "isNoPathSep: " << (isNoPathSep ? 1 : 0) << ", filePath: " << path << LOG_END;

    // The set in use goes back to its file before the other one is read.
    const std::unique_ptr<DevPars> current = device->copyDevPars();
    // A set without a file is not written. A failed write is logged and the load still goes on.
    if (!current->mSettingsPath.empty() &&
        current->writeSettingsFile(current->mSettingsPath) != 0) {
        ZV_LOG(ERR, "MacroHandler", "loadCfg")
            << "Error writing '" << current->mSettingsPath << "'!" << LOG_END;
    }
    // Read aside: a file that reads with errors leaves the device's set and
    // its file as they are, so that defaults never go back over it.
    const std::unique_ptr<DevPars> loaded = device->copyDevPars();
    const int rc = loaded->readSettingsFile(path, true, true);
    if (rc != 0) {
        ZV_LOG(ERR, "MacroHandler", "loadCfg")
            << "Reading settings file '" << path << "' failed! rc = " << rc << LOG_END;
        return;
    }
    device->loadDevPars(*loaded);

    const std::string text = daemon->getFgApplInfo()->mName + "/" + Util::getFileName(path);
    MsgSetDsplString dspl(devIdx, OWN_TRN_IDX, 0);
    // The zero fill pads a short text, and the copy below cuts a longer one at the size of the
    // buffer.
    std::memset(dspl.mBuf, 0, sizeof(dspl.mBuf));
    std::memcpy(dspl.mBuf, text.data(), std::min(text.size(), sizeof(dspl.mBuf)));
    // Sent after the new set is in place, so that a receiver asking for the parameters in response
    // finds the new ones. The error returns above leave without this event and without writing to
    // the device.
    daemon->sendMsgToTransceivers(&event, false, nullptr);
    device->writeMsgWaitForResponse(dspl, DTA_DSPL_STRING, isWaitForMyself);
    device->sendDevParsToDevice(isWaitForMyself);
}
