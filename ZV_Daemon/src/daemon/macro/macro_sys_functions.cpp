// The system functions that keys, the wheel and cap zones trigger ('K'
// tokens): motion modes, axes, sensitivities and brightness steps, the
// wheel's assignment, standard views, control-panel dialogs, the key shift
// level, programs and parameter files.
//
// They run on the thread that plays the macro (a device's reading thread or
// a client's). They change the set under the device's short lock and talk
// to the device outside it.
#include <algorithm>
#include <array>
#include <cstring>
#include <iomanip>

#include "daemon.h"
#include "dev_pars.h"
#include "device.h"
#include "func_type.h"
#include "logging.h"
#include "macro_handler.h"
#include "macro_strings.h"
#include "message_classes.h"
#include "util.h"
#include "win_msg_handler.h"

// One time for the whole process, not one per device: the steps of all devices and of keys that
// trigger a step function meet here, so a step on one device shortly after a step on another
// counts as a quick one.
std::atomic<int64_t> gLastWheelStepTime{MacroHandler::NO_WHEEL_STEP_YET};
// The clock is a function pointer behind an atomic, so it can be exchanged while other threads are
// stepping; calcWheelSteps loads it anew for each step.
std::atomic<int32_t (*)()> MacroHandler::sWheelClock{Util::getTimeMs};

namespace {

// The messages the daemon writes to a device itself carry this client index.
constexpr int SYS_TRN_IDX = 127;
// Stepped values run from 0 to 15; stepValue cuts the result of a step of two or three to this
// range.
constexpr int STEP_MAX = 15;
constexpr int STEP_ABOVE = 14;  // an increase does nothing above this
// The keys 0 to 16 and their shift-level twins 17 to 33.
constexpr int SHIFTED_KEYS = 17;
// 34 entries of int16_t, 68 bytes: the part of mKa that hndlSwitchShiftLevel copies out and back.
constexpr int KEY_ENTRIES = 2 * SHIFTED_KEYS;

// The arguments of one system function, bundled so that all actions in the table share one
// signature. It is built on the stack by execSystemFunction and holds borrowed pointers, so an
// action must not keep it beyond its call.
struct SysCall {
    Daemon *mDaemon;
    int mDevIdx;
    DevPars *mPars;
    int mType;
    bool mIsWaitForMyself;
};

using SysAction = void (*)(MacroHandler &, const SysCall &);

// One row per range of function types; a null action is a type that is not
// carried out.
struct SysFuncRow {
    // Both ends belong to the range. A row for several types, such as WHEEL_TO_SENS to
    // WHEEL_TO_FNC_KEYS, relies on their numbers lying next to each other: a new type numbered in
    // between would fall into that row.
    int mFirst;
    int mLast;
    // A plain function pointer, so the lambdas in the table must capture nothing and get
    // everything through their two parameters. An action with an empty body differs from a null
    // one: the first counts as carried out, the second is logged as an error.
    SysAction mAction;
};

// The quiet counterpart of deviceAt: without a daemon or a device it gives an empty hold and logs
// nothing, and the action that asked does nothing.
DeviceHold callDevice(const SysCall &c) {
    return c.mDaemon != nullptr ? c.mDaemon->getDevice(c.mDevIdx) : DeviceHold();
}

// clang-format off
const SysFuncRow SYS_FUNCS[] = {
    {INACTIVE, INACTIVE, nullptr},
    {SET_ZERO, SET_ZERO, [](MacroHandler &, const SysCall &c) {
        // The hold is declared in the condition, so it lives until the end of the statement and
        // covers the call on the device.
        if (DeviceHold d = callDevice(c)) d->setStdZero(); }},
    {RESET_SETTINGS, RESET_SETTINGS, [](MacroHandler &h, const SysCall &c) {
        h.resetDeviceSettings(c.mDaemon, c.mDevIdx, c.mIsWaitForMyself); }},
    {SAVE_SETTINGS, SAVE_SETTINGS, [](MacroHandler &, const SysCall &c) {
        if (DeviceHold d = callDevice(c)) d->saveSettings(); }},
    {TOGGLE_OBJ_CAM_MODE, TOGGLE_OBJ_CAM_MODE, [](MacroHandler &h, const SysCall &c) {
        h.toggleObjCamMode(c.mDaemon, c.mDevIdx, c.mPars, c.mIsWaitForMyself); }},
    {TOGGLE_SCREEN_ORIG_ROT, TOGGLE_SCREEN_ORIG_ROT, [](MacroHandler &h, const SysCall &c) {
        h.toggleScreenOrigRot(c.mDaemon, c.mDevIdx, c.mPars, c.mIsWaitForMyself); }},
    {TOGGLE_LOCK_HORIZON, TOGGLE_LOCK_HORIZON, [](MacroHandler &h, const SysCall &c) {
        h.toggleLockHorizon(c.mDaemon, c.mDevIdx, c.mPars); }},
    {TOGGLE_HOVER, TOGGLE_HOVER, [](MacroHandler &h, const SysCall &c) {
        h.toggleHover(c.mDaemon, c.mDevIdx, c.mPars); }},
    {TOGGLE_TRANSLATION, TOGGLE_TRANSLATION, [](MacroHandler &h, const SysCall &c) {
        h.toggleTranslation(c.mDaemon, c.mDevIdx, c.mPars); }},
    {TOGGLE_ROTATION, TOGGLE_ROTATION, [](MacroHandler &h, const SysCall &c) {
        h.toggleRotation(c.mDaemon, c.mDevIdx, c.mPars, c.mIsWaitForMyself); }},
    {TOGGLE_DOM_MODE, TOGGLE_DOM_MODE, [](MacroHandler &h, const SysCall &c) {
        h.toggleDomMode(c.mDaemon, c.mDevIdx, c.mPars, c.mIsWaitForMyself); }},
    {TOGGLE_DEV_LIGHTS, TOGGLE_DEV_LIGHTS, [](MacroHandler &, const SysCall &c) {
        if (DeviceHold d = callDevice(c)) d->toggleLights(c.mIsWaitForMyself); }},
    {TOGGLE_RIGHT_HAND_MODE, TOGGLE_RIGHT_HAND_MODE, [](MacroHandler &h, const SysCall &c) {
        h.toggleRightHandMode(c.mDaemon, c.mDevIdx, c.mIsWaitForMyself); }},
    {INCR_SENS, INCR_SENS, [](MacroHandler &h, const SysCall &c) {
        h.incSens(c.mDaemon, c.mDevIdx, c.mPars, c.mIsWaitForMyself); }},
    {DECR_SENS, DECR_SENS, [](MacroHandler &h, const SysCall &c) {
        h.decSens(c.mDaemon, c.mDevIdx, c.mPars, c.mIsWaitForMyself); }},
    {INCR_THRESH, INCR_THRESH, [](MacroHandler &h, const SysCall &c) {
        h.incThresh(c.mDaemon, c.mDevIdx, c.mPars, c.mIsWaitForMyself); }},
    {DECR_THRESH, DECR_THRESH, [](MacroHandler &h, const SysCall &c) {
        h.decThresh(c.mDaemon, c.mDevIdx, c.mPars, c.mIsWaitForMyself); }},
    {INCR_LCD, INCR_LCD, [](MacroHandler &h, const SysCall &c) {
        h.incLcd(c.mDaemon, c.mDevIdx, c.mPars, c.mIsWaitForMyself); }},
    {DECR_LCD, DECR_LCD, [](MacroHandler &h, const SysCall &c) {
        h.decLcd(c.mDaemon, c.mDevIdx, c.mPars, c.mIsWaitForMyself); }},
    {INCR_LEDS, INCR_LEDS, [](MacroHandler &h, const SysCall &c) {
        h.incLeds(c.mDaemon, c.mDevIdx, c.mPars, c.mIsWaitForMyself); }},
    {DECR_LEDS, DECR_LEDS, [](MacroHandler &h, const SysCall &c) {
        h.decLeds(c.mDaemon, c.mDevIdx, c.mPars, c.mIsWaitForMyself); }},
    {WHEEL_TO_SENS, WHEEL_TO_FNC_KEYS, [](MacroHandler &h, const SysCall &c) {
        // One row serves all wheel assignments; mType goes along because setWheelControl needs it
        // to find the pair of functions for the two directions.
        h.setWheelControl(c.mDaemon, c.mDevIdx, c.mPars, c.mType, c.mIsWaitForMyself); }},
    {HNDL_SENS_DLG, HNDL_SENS_DLG, [](MacroHandler &h, const SysCall &c) {
        h.hndlGuiDlg(c.mDaemon, c.mDevIdx, EVT_HNDL_SENS_DLG); }},
    {HNDL_THRESH_DLG, HNDL_THRESH_DLG, [](MacroHandler &h, const SysCall &c) {
        h.hndlGuiDlg(c.mDaemon, c.mDevIdx, EVT_HNDL_THRESH_DLG); }},
    {HNDL_LCD_DLG, HNDL_LCD_DLG, [](MacroHandler &h, const SysCall &c) {
        h.hndlGuiDlg(c.mDaemon, c.mDevIdx, EVT_HNDL_LCD_DLG); }},
    {HNDL_LEDS_DLG, HNDL_LEDS_DLG, [](MacroHandler &h, const SysCall &c) {
        h.hndlGuiDlg(c.mDaemon, c.mDevIdx, EVT_HNDL_LEDS_DLG); }},
    {HNDL_WFL_DLG, HNDL_WFL_DLG, [](MacroHandler &h, const SysCall &c) {
        h.hndlGuiDlg(c.mDaemon, c.mDevIdx, EVT_HNDL_WFL_DLG); }},
    {HNDL_WHEEL_GESTURES, HNDL_WHEEL_GESTURES, [](MacroHandler &, const SysCall &) {}},
    {HNDL_FNC_KEYS, HNDL_FNC_KEYS, nullptr},
    {CTRL, ESC, nullptr},
    {FRONT, FIT, [](MacroHandler &h, const SysCall &c) {
        h.sendSysFncToTrncvs(c.mDaemon, c.mDevIdx, c.mType); }},
    {D2D3, D2D3, [](MacroHandler &h, const SysCall &c) {
        // The same action as TOGGLE_ROTATION, so a change to toggleRotation changes both
        // functions.
        h.toggleRotation(c.mDaemon, c.mDevIdx, c.mPars, c.mIsWaitForMyself); }},
    {PANEL, PANEL, [](MacroHandler &, const SysCall &) { WinMsgHandler::openControlPanel(false); }},
    {HNDL_CALC_DLG, HNDL_CALC_DLG, [](MacroHandler &h, const SysCall &c) {
        h.hndlGuiDlg(c.mDaemon, c.mDevIdx, EVT_HNDL_CALC_DLG); }},
    {SWITCH_KEY_SHIFT_LEVEL, SWITCH_KEY_SHIFT_LEVEL, [](MacroHandler &h, const SysCall &c) {
        h.hndlSwitchShiftLevel(c.mDaemon, c.mDevIdx, c.mPars, c.mIsWaitForMyself); }},
    {BACK, BOTTOM, [](MacroHandler &h, const SysCall &c) {
        h.sendSysFncToTrncvs(c.mDaemon, c.mDevIdx, c.mType); }},
    {RESERVED_4, RESERVED_9, nullptr},
    {MOUSE_BUT_LEFT, MOUSE_BUT_RIGHT, nullptr},
    {MOUSE_WHEEL_UP, MOUSE_WHEEL_DOWN, [](MacroHandler &h, const SysCall &c) {
        h.generateMouseClickWheelEvent(c.mType, true); }},
    {JOY_X, JOY_BUT, [](MacroHandler &h, const SysCall &) { h.showNotImplemented(); }},
    {EXEC_APPL_1, EXEC_APPL_3, [](MacroHandler &, const SysCall &c) {
        MacroHandler::execAppl(c.mPars, c.mType); }},
    {LOAD_CFG_1, LOAD_CFG_3, [](MacroHandler &h, const SysCall &c) {
        h.loadCfg(c.mDaemon, c.mDevIdx, c.mPars, c.mType, c.mIsWaitForMyself); }},
};
// clang-format on

const SysFuncRow *sysFuncRow(int type) {
    // Searched from the top and the first match wins, so where ranges overlap the earlier row
    // would hide the later one.
    for (const SysFuncRow &row : SYS_FUNCS)
        if (type >= row.mFirst && type <= row.mLast)
            return &row;
    return nullptr;  // USER_FUNC and anything beyond
}

// The step functions: the field they step, its twin that takes the same
// value, the direction, and the device message that carries the new value.
struct StepRow {
    int mType;
    // A pointer to member, so that stepValue can read and write any of the stepped fields with the
    // same code.
    int32_t ZvBasicSettings::*mField;
    // Null where a step changes one field only. For the sensitivities it names the second field,
    // which is overwritten with the new value of the first.
    int32_t ZvBasicSettings::*mTwin;
    bool mIsIncrease;
    // Used twice: stepMessage picks the message class by it, and sendStepToDevice waits for an
    // answer of this type.
    int mAnswerType;
};
// clang-format off
constexpr std::array<StepRow, 8> STEPS = {{
    {INCR_SENS,   &ZvBasicSettings::mTraSens,        &ZvBasicSettings::mRotSens, true,  DTA_SENS},
    {DECR_SENS,   &ZvBasicSettings::mTraSens,        &ZvBasicSettings::mRotSens, false, DTA_SENS},
    {INCR_THRESH, &ZvBasicSettings::mNullRadius,     nullptr,                    true,  DTA_NULL_RAD},
    {DECR_THRESH, &ZvBasicSettings::mNullRadius,     nullptr,                    false, DTA_NULL_RAD},
    {INCR_LCD,    &ZvBasicSettings::mBrightnessDspl, nullptr,                    true,  DTA_LCD},
    {DECR_LCD,    &ZvBasicSettings::mBrightnessDspl, nullptr,                    false, DTA_LCD},
    {INCR_LEDS,   &ZvBasicSettings::mBrightnessBlue, nullptr,                    true,  DTA_LEDS},
    {DECR_LEDS,   &ZvBasicSettings::mBrightnessBlue, nullptr,                    false, DTA_LEDS},
}};
// clang-format on

// The device message of a step to value.
std::unique_ptr<Message> stepMessage(int answerType, int devIdx, int value) {
    switch (answerType) {
        // The value goes in twice, matching the twin fields in STEPS: the device gets the same
        // number for both sensitivities that the set holds.
        case DTA_SENS: return std::make_unique<MsgSetSens>(devIdx, SYS_TRN_IDX, 0, value, value);
        case DTA_NULL_RAD: return std::make_unique<MsgSetNullRad>(devIdx, SYS_TRN_IDX, 0, value);
        case DTA_LCD: return std::make_unique<MsgSetLcd>(devIdx, SYS_TRN_IDX, 0, value);
        // Reached by DTA_LEDS, the one remaining answer type in STEPS. A new answer type there
        // needs its own case here, or it would be sent as an LED brightness.
        default:
            return std::make_unique<MsgSetLeds>(devIdx, SYS_TRN_IDX, 0, LEDS_UNCHANGED,
                                                LEDS_UNCHANGED, value);
    }
}

// The wheel's two functions for each wheel assignment.
struct WheelRow {
    // The assignment that setWheelControl searches for; the other two fields are the function
    // types it writes into the key assignments. For the stepped values the left one decreases and
    // the right one increases.
    int mType;
    int16_t mLeft;
    int16_t mRight;
};
// clang-format off
constexpr std::array<WheelRow, 7> WHEEL_ASSIGNMENTS = {{
    {WHEEL_TO_SENS,     DECR_SENS,           INCR_SENS},
    {WHEEL_TO_THRESH,   DECR_THRESH,         INCR_THRESH},
    {WHEEL_TO_LCD,      DECR_LCD,            INCR_LCD},
    {WHEEL_TO_LEDS,     DECR_LEDS,           INCR_LEDS},
    {WHEEL_TO_WFL,      HNDL_WFL_DLG,        HNDL_WFL_DLG},
    {WHEEL_TO_GESTURES, HNDL_WHEEL_GESTURES, HNDL_WHEEL_GESTURES},
    {WHEEL_TO_FNC_KEYS, HNDL_FNC_KEYS,       HNDL_FNC_KEYS},
}};

// Pairs a standard view's function type with the event that sendSysFncToTrncvs sends to the
// clients for it.
struct ViewRow {
    int mType;
    int mEvent;
};
constexpr std::array<ViewRow, 7> VIEW_EVENTS = {{
    {FRONT, DEV_FRONT}, {RIGHT, DEV_RIGHT}, {TOP, DEV_TOP}, {FIT, DEV_FIT},
    {BACK, DEV_BACK},   {LEFT, DEV_LEFT},   {BOTTOM, DEV_BOTTOM},
}};
// clang-format on

// The move-mode bases each toggle leads to, by the base it starts from.
constexpr std::array<int, 4> OBJ_CAM_NEXT = {3, 2, 1, 0};
// Both tables are indexed by the base and are their own inverse, so toggling twice leads back:
// here 0 and 1 swap, as do 2 and 3, while OBJ_CAM_NEXT swaps 0 with 3 and 1 with 2. Each must keep
// four entries with values from 0 to 3.
constexpr std::array<int, 4> SCREEN_ORIG_NEXT = {1, 0, 3, 2};

// Bases 0 and 3 give 1, bases 1 and 2 give 0. These are the pairs that OBJ_CAM_NEXT swaps, so the
// object/camera toggle never changes this result, whereas the screen/origin toggle always does:
// base 0 goes to 1, and the mode from 1 to 0.
int rotCenterModeOf(int base) {
    return base == 0 || base == 3 ? 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------- dispatch

bool MacroHandler::execSystemFunction(Daemon *daemon, DevPars *devPars, const std::string &hex,
                                      bool isWaitForMyself) {
    // The two characters after the 'K' are the function type in hex: "K1a" gives 26. A token
    // without hex digits gives 0, which is then looked up like any other type.
    const int type = MacroStrings::tokenHexValue(hex);
    const std::string name = getFuncTypeName(type, FUNC_TYPE_TOKEN);
    ZV_LOG(TRC, "MacroHandler", "execSystemFunction")
        << "hex: " << hex << ", ft: " << name << ", isWaitForMyself: " << (isWaitForMyself ? 1 : 0)
        << LOG_END;
    const SysFuncRow *row = sysFuncRow(type);
    // Two cases end here: a type that no row covers, and a type that the table knows but marks
    // with a null action.
    if (row == nullptr || row->mAction == nullptr) {
        ZV_LOG(ERR, "MacroHandler", "execSystemFunction")
            << "Unhandled system function '" << name << "'!" << LOG_END;
        return false;
    }
    // The index is taken from the handler's own device; -1 stands for a handler that has none, and
    // the actions that need a device look it up by this index.
    const int devIdx = mDeviceP != nullptr ? mDeviceP->mIdx : -1;
    row->mAction(*this, SysCall{daemon, devIdx, devPars, type, isWaitForMyself});
    // True says that an action was run, not that it had an effect: the actions return nothing, and
    // one that finds no device only logs or does nothing.
    return true;
}

// ---------------------------------------------------------------- helpers

DeviceHold MacroHandler::deviceAt(Daemon *daemon, int devIdx) const {
    // A missing daemon is treated like a missing device. Callers must test the hold before using
    // it, but need not log, as that is done here.
    DeviceHold device = daemon != nullptr ? daemon->getDevice(devIdx) : DeviceHold();
    if (device == nullptr) {
        ZV_LOG(ERR, "MacroHandler", "deviceAt") << "No device " << devIdx << "!" << LOG_END;
    }
    return device;
}

// Without a daemon there is nobody to tell, and the event is dropped without a word.
void MacroHandler::sendEvt(Daemon *daemon, int event, int devIdx, bool isSendToAll) {
    if (daemon != nullptr)
        daemon->sendEvtToTransceivers(event, devIdx, isSendToAll, nullptr);
}

// ---------------------------------------------------------------- move modes

void MacroHandler::toggleMoveMode(Daemon *daemon, int devIdx, DevPars *pars, int funcType,
                                  bool isWaitForMyself) {
    // Filled inside the locked part and used after it, so that the device is written to without
    // holding the lock.
    int ledBits = 0;
    withPars(pars, [&](DevPars &p) {
        bool lockHorizon = false;
        bool hover = false;
        bool isCamera = false;
        bool isOrigin = false;
        int base = decodeMoveMode(p.mAs.mMoveMode, lockHorizon, hover, isCamera, isOrigin);
        // The base is about to index the two four-entry tables, so anything outside 0 to 3 must
        // stop here. The move mode then stays as it was.
        if (base < 0 || base > 3) {
            ZV_LOG(ERR, "MacroHandler", "toggleMoveMode")
                << "Unknown move mode " << base << "detected!" << LOG_END;
        } else {
            switch (funcType) {
                // The rotation centre mode is not set in this case because both bases of each
                // swapped pair have the same one.
                case TOGGLE_OBJ_CAM_MODE: base = OBJ_CAM_NEXT[static_cast<size_t>(base)]; break;
                case TOGGLE_SCREEN_ORIG_ROT:
                    base = SCREEN_ORIG_NEXT[static_cast<size_t>(base)];
                    p.mAs.mRotCenterMode = rotCenterModeOf(base);
                    break;
                case TOGGLE_LOCK_HORIZON:
                    lockHorizon = !lockHorizon;
                    // The base does not change here, but the rotation centre mode is set again
                    // from it, replacing any other value stored meanwhile.
                    p.mAs.mRotCenterMode = rotCenterModeOf(base);
                    break;
                // Any type without a case of its own lands here; of the four callers below, that
                // is toggleHover.
                default:
                    hover = !hover;
                    p.mAs.mRotCenterMode = rotCenterModeOf(base);
                    break;
            }
            // The mode packs the base and both flags into one number, so all three are encoded
            // together: a toggle of one keeps the other two.
            p.mAs.mMoveMode = encodeMoveMode(base, lockHorizon, hover);
        }
        // Taken after the change and under the same lock, so the bits match the mode just stored.
        ledBits = p.getModeLedBits();
    });
    // Only these two toggles write the status to the device; the lock-horizon and hover toggles
    // end with the event alone.
    if (funcType == TOGGLE_OBJ_CAM_MODE || funcType == TOGGLE_SCREEN_ORIG_ROT) {
        if (DeviceHold device = deviceAt(daemon, devIdx))
            device->setStatusFields(ledBits, isWaitForMyself);
    }
    sendEvt(daemon, ADV_SETTINGS_CHANGED, devIdx);
}

void MacroHandler::toggleObjCamMode(Daemon *daemon, int devIdx, DevPars *pars,
                                    bool isWaitForMyself) {
    toggleMoveMode(daemon, devIdx, pars, TOGGLE_OBJ_CAM_MODE, isWaitForMyself);
}

void MacroHandler::toggleScreenOrigRot(Daemon *daemon, int devIdx, DevPars *pars,
                                       bool isWaitForMyself) {
    toggleMoveMode(daemon, devIdx, pars, TOGGLE_SCREEN_ORIG_ROT, isWaitForMyself);
}

void MacroHandler::toggleLockHorizon(Daemon *daemon, int devIdx, DevPars *pars) {
    // The false has no effect: this type sends nothing to the device, so there is no answer to
    // wait for. The same holds for toggleHover.
    toggleMoveMode(daemon, devIdx, pars, TOGGLE_LOCK_HORIZON, false);
}

void MacroHandler::toggleHover(Daemon *daemon, int devIdx, DevPars *pars) {
    toggleMoveMode(daemon, devIdx, pars, TOGGLE_HOVER, false);
}

// ---------------------------------------------------------------- axes, dominant, right hand

void MacroHandler::toggleTranslation(Daemon *daemon, int devIdx, DevPars *pars) {
    withPars(pars, [](DevPars &p) {
        // The axes go on only when all three are off; with any of them on, all go off. With X
        // alone on, the first call switches everything off and the second switches all three on,
        // so a mixed selection is not restored.
        const bool isOn = !p.mAs.mIsX && !p.mAs.mIsY && !p.mAs.mIsZ;
        p.mAs.mIsX = isOn;
        p.mAs.mIsY = isOn;
        p.mAs.mIsZ = isOn;
    });
    sendEvt(daemon, ADV_SETTINGS_CHANGED, devIdx);
}

void MacroHandler::toggleRotation(Daemon *daemon, int devIdx, DevPars *pars, bool isWaitForMyself) {
    bool isOn = false;
    withPars(pars, [&isOn](DevPars &p) {
        // The same rule as in toggleTranslation; the result is carried out of the locked part
        // because the LEDs need it afterwards.
        isOn = !p.mAs.mIsA && !p.mAs.mIsB && !p.mAs.mIsC;
        p.mAs.mIsA = isOn;
        p.mAs.mIsB = isOn;
        p.mAs.mIsC = isOn;
    });
    sendEvt(daemon, ADV_SETTINGS_CHANGED, devIdx);
    // The red LEDs show that rotation is off.
    if (DeviceHold device = deviceAt(daemon, devIdx))
        device->setRedLeds(!isOn, isWaitForMyself);
}

void MacroHandler::toggleDomMode(Daemon *daemon, int devIdx, DevPars *pars, bool isWaitForMyself) {
    bool isDom = false;
    // The flag is only read here. The device is asked for the opposite first, and the flag in the
    // set flips after that, so the lock is not held while the answer is awaited.
    withPars(pars, [&isDom](DevPars &p) { isDom = p.mBs.mIsDom; });
    MsgSetDom request(devIdx, SYS_TRN_IDX, 0, !isDom);
    if (DeviceHold device = deviceAt(daemon, devIdx))
        device->writeMsgWaitForResponse(request, DTA_DOM, isWaitForMyself);
    withPars(pars, [](DevPars &p) { p.mBs.mIsDom = !p.mBs.mIsDom; });
    sendEvt(daemon, BSC_SETTINGS_CHANGED, devIdx);
}

void MacroHandler::toggleRightHandMode(Daemon *daemon, int devIdx, bool isWaitForMyself) {
    // The set is reached through the device here, not through a DevPars argument, so without a
    // device nothing is changed and no event goes out.
    DeviceHold device = deviceAt(daemon, devIdx);
    if (device == nullptr)
        return;
    // The new state is returned out of the locked part, so the message below carries what was
    // stored even if another thread toggles again in between.
    const bool isOn = device->withDevPars([](DevPars &p) {
        p.mAs.mIsRightHandMode = !p.mAs.mIsRightHandMode;
        return static_cast<bool>(p.mAs.mIsRightHandMode);
    });
    sendEvt(daemon, ADV_SETTINGS_CHANGED, devIdx, true);
    MsgSetRhMode request(devIdx, SYS_TRN_IDX, 0, isOn);
    device->writeMsgWaitForResponse(request, DTA_RH_MODE, isWaitForMyself);
}

// ---------------------------------------------------------------- steps

int MacroHandler::calcWheelSteps(Daemon *daemon) {
    const int64_t now = sWheelClock.load()();
    // Reading the old time and storing the new one is a single atomic step, so two threads
    // stepping at once cannot both measure from the same earlier step.
    const int64_t last = gLastWheelStepTime.exchange(now);
    // The very first step has nothing to measure from and gets a difference of 0, which counts as
    // quick with any border that leaves fastBorder above 0.
    const int64_t timeDiff = last == NO_WHEEL_STEP_YET ? 0 : now - last;
    const int slowBorder = daemon != nullptr ? daemon->getDevValues()->mWheelAccelerator : 180;
    // Any int32 from daemon.ini: two thirds of it in 64 bits.
    const int fastBorder = static_cast<int>(int64_t{2} * slowBorder / 3);
    // With a border of 180 the fast border is 120: a step 100 ms after the last one counts three,
    // after 150 ms two, and from 180 ms on one. With a border of 0 or less, a difference of 0 or
    // more gives one step.
    const int steps = timeDiff < fastBorder ? 3 : timeDiff < slowBorder ? 2 : 1;
    ZV_LOG(TRC, "MacroHandler", "calcWheelSteps")
        << "slowBorder: " << slowBorder << ", fastBorder: " << fastBorder
        << ", timeDiff: " << std::setw(5) << timeDiff << " => steps: " << steps << LOG_END;
    return steps;
}

void MacroHandler::stepValue(Daemon *daemon, int devIdx, DevPars *pars, int funcType,
                             bool isWaitForMyself) {
    const StepRow *row = nullptr;
    // The loop must go by reference: the pointer kept in row has to point into the table, not at a
    // copy that ends with each pass.
    for (const StepRow &r : STEPS)
        if (r.mType == funcType)
            row = &r;
    if (row == nullptr)
        return;
    // Called before the range is checked, so a step at the end of the range still renews the time
    // and the next one is measured from it.
    const int steps = calcWheelSteps(daemon);
    bool isChanged = false;
    int value = 0;
    withPars(pars, [&](DevPars &p) {
        const int old = p.mBs.*(row->mField);
        // Leaves only the lambda, with isChanged still false. At 15 an increase stops here and at
        // 0 a decrease does; a stored value beyond the range is not pulled back by a step that
        // leads further out.
        if (row->mIsIncrease ? old > STEP_ABOVE : old <= 0)
            return;
        // The last step may be shorter than asked: 14 plus 3 becomes 15, and 2 minus 3 becomes 0.
        value = row->mIsIncrease ? std::min(old + steps, STEP_MAX) : std::max(old - steps, 0);
        if (value == old)
            return;
        p.mBs.*(row->mField) = value;
        // The twin takes the new value whatever it held before: with mTraSens 5 and mRotSens 9,
        // one step up leaves both at 6.
        if (row->mTwin != nullptr)
            p.mBs.*(row->mTwin) = value;
        isChanged = true;
    });
    // At the end of the range neither a device message nor an event goes out, so turning the wheel
    // on causes no traffic.
    if (!isChanged)
        return;
    const std::unique_ptr<Message> msg = stepMessage(row->mAnswerType, devIdx, value);
    sendStepToDevice(daemon, *msg, row->mAnswerType, isWaitForMyself);
}

void MacroHandler::incSens(Daemon *daemon, int devIdx, DevPars *pars, bool isWaitForMyself) {
    stepValue(daemon, devIdx, pars, INCR_SENS, isWaitForMyself);
}
void MacroHandler::decSens(Daemon *daemon, int devIdx, DevPars *pars, bool isWaitForMyself) {
    stepValue(daemon, devIdx, pars, DECR_SENS, isWaitForMyself);
}
void MacroHandler::incThresh(Daemon *daemon, int devIdx, DevPars *pars, bool isWaitForMyself) {
    stepValue(daemon, devIdx, pars, INCR_THRESH, isWaitForMyself);
}
void MacroHandler::decThresh(Daemon *daemon, int devIdx, DevPars *pars, bool isWaitForMyself) {
    stepValue(daemon, devIdx, pars, DECR_THRESH, isWaitForMyself);
}
void MacroHandler::incLcd(Daemon *daemon, int devIdx, DevPars *pars, bool isWaitForMyself) {
    stepValue(daemon, devIdx, pars, INCR_LCD, isWaitForMyself);
}
void MacroHandler::decLcd(Daemon *daemon, int devIdx, DevPars *pars, bool isWaitForMyself) {
    stepValue(daemon, devIdx, pars, DECR_LCD, isWaitForMyself);
}
void MacroHandler::incLeds(Daemon *daemon, int devIdx, DevPars *pars, bool isWaitForMyself) {
    stepValue(daemon, devIdx, pars, INCR_LEDS, isWaitForMyself);
}
void MacroHandler::decLeds(Daemon *daemon, int devIdx, DevPars *pars, bool isWaitForMyself) {
    stepValue(daemon, devIdx, pars, DECR_LEDS, isWaitForMyself);
}

void MacroHandler::sendStepToDevice(Daemon *daemon, Message &msg, int responseType,
                                    bool isWaitForMyself) {
    DeviceHold device = deviceAt(daemon, msg.mDevIdx);
    if (device == nullptr)
        return;
    // The event comes after the exchange with the device, so clients hear of the step once the
    // write has been made.
    device->writeMsgWaitForResponse(msg, responseType, isWaitForMyself);
    sendEvt(daemon, BSC_SETTINGS_CHANGED, msg.mDevIdx);
}

// ---------------------------------------------------------------- wheel, views, dialogs

void MacroHandler::setWheelControl(Daemon *daemon, int devIdx, DevPars *pars, int funcType,
                                   bool isWaitForMyself) {
    const WheelRow *row = nullptr;
    for (const WheelRow &r : WHEEL_ASSIGNMENTS)
        if (r.mType == funcType)
            row = &r;
    // Checked before anything is stored, so an unknown type leaves the wheel's assignment as it
    // was.
    if (row == nullptr) {
        ZV_LOG(ERR, "MacroHandler", "setWheelControl")
            << "Unknown FuncType '" << funcType << "' found!" << LOG_END;
        return;
    }
    int wheelMode = 0;
    int ledBits = 0;
    withPars(pars, [&](DevPars &p) {
        p.mKa.mWheelLeft = row->mLeft;
        p.mKa.mWheelRight = row->mRight;
        // The wheel mode and the LED bits are asked for after both functions are stored and under
        // the same lock, so they describe the new assignment.
        wheelMode = p.getWheelMode();
        ledBits = p.getModeLedBits();
    });
    if (DeviceHold device = deviceAt(daemon, devIdx)) {
        MsgSetWheelMode request(-1, SYS_TRN_IDX, 0, wheelMode);
        device->writeMsgWaitForResponse(request, DTA_WHEEL_MODE, isWaitForMyself);
        device->setStatusFields(ledBits, isWaitForMyself);
    }
    sendEvt(daemon, DEV_PARS_CHANGED, devIdx);
}

void MacroHandler::sendSysFncToTrncvs(Daemon *daemon, int devIdx, int funcType) {
    int event = -1;
    for (const ViewRow &r : VIEW_EVENTS)
        if (r.mType == funcType)
            event = r.mEvent;
    if (event == -1) {
        ZV_LOG(ERR, "MacroHandler", "sendSysFncToTrncvs")
            << "Unknown FuncType '" << funcType << "' found!" << LOG_END;
    }
    sendEvt(daemon, event, devIdx);
}

void MacroHandler::hndlGuiDlg(Daemon *daemon, int devIdx, int event) {
    ZV_LOG(TRC, "MacroHandler", "hndlGuiDlg") << "EventType: " << event << LOG_END;
    // The event only once the panel is there to open its dialog: off the
    // main thread both go to the main thread together.
    WinMsgHandler::openPanelDialog(daemon, event, devIdx);
}

void MacroHandler::hndlSwitchShiftLevel(Daemon *daemon, int devIdx, DevPars *pars,
                                        bool isWaitForMyself) {
    ZV_LOG(TMP, "MacroHandler", "hndlSwitchShiftLevel") << "Invoked." << LOG_END;
    withPars(pars, [](DevPars &p) {
        std::array<int16_t, KEY_ENTRIES> keys{};
        // Treats the start of mKa as a flat row of 34 int16_t: first the 17 keys, then their
        // shifted twins in the same order. Adding, moving or resizing a field in that part of the
        // struct would make the swap mix up the keys.
        std::memcpy(keys.data(), &p.mKa, sizeof(keys));
        // Rotating by half the length swaps the two levels: entry 0 changes places with 17 and
        // entry 16 with 33. A second call restores the first state.
        std::rotate(keys.begin(), keys.begin() + SHIFTED_KEYS, keys.end());
        // Writes back just these 68 bytes; whatever follows them in mKa keeps its value.
        std::memcpy(static_cast<void *>(&p.mKa), keys.data(), sizeof(keys));
    });
    if (DeviceHold device = deviceAt(daemon, devIdx))
        device->sendDevParsToDevice(isWaitForMyself);
    sendEvt(daemon, DEV_PARS_CHANGED, devIdx);
}

// ---------------------------------------------------------------- joystick

void MacroHandler::showNotImplemented() {
    // A device's reading thread does not stop for the box: the main window's
    // thread shows it.
    WinMsgHandler *handler = gWinMsgHandler;
    // The message is posted only if the window exists and belongs to another thread; posting
    // returns at once, so the caller goes on. On the window's own thread, without a window, or
    // when posting fails, the box is shown directly below.
    if (handler != nullptr && handler->mComWindowHdl != nullptr &&
        GetWindowThreadProcessId(handler->mComWindowHdl, nullptr) != GetCurrentThreadId() &&
        PostMessageA(handler->mComWindowHdl, WinMsgHandler::MSG_NOT_IMPLEMENTED_BOX, 0, 0) != FALSE)
        return;
    // Here the calling thread itself shows the box and waits until it is answered.
    showNotImplementedBox();
}

void MacroHandler::showNotImplementedBox() {
    Util::showMessage(nullptr, "Function not implementd yet.", "Zelvane Message", MB_OK);
}
