// The messages that a device's own threads do not consume: wheel turns, key
// masks and triggered functions become events for the clients and the macros
// of the functions the device's parameter set assigns to them; the device's
// increase and decrease buttons step a setting; error reports become events;
// motion goes through the mouse emulation to the clients, an answer to a
// client's request to the client that asked, and everything else to the
// clients unchanged.
//
// Runs on the thread of the device that produced the message (reading,
// double-press or gesture thread), and takes no lock of its own.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "daemon.h"
#include "device.h"
#include "logging.h"
#include "macro_handler.h"
#include "message_classes.h"
#include "client_transceiver.h"
#include "trncv_prot.h"

namespace {

// The device's own messages to the daemon, and who handles them.
enum class DevMsgWay {
    Wheel,
    SettingStep,
    StdData,
    KeyData,
    Error,
    TriggerFunc,
    Ignored
};

struct DevMsgRow {
    int mType;
    DevMsgWay mWay;
};

// clang-format off
constexpr std::array<DevMsgRow, 19> DEV_MSG_TABLE = {{
    {WHEEL_RIGHT,   DevMsgWay::Wheel},
    {WHEEL_LEFT,    DevMsgWay::Wheel},
    {INC_SENS,      DevMsgWay::SettingStep},
    {DEC_SENS,      DevMsgWay::SettingStep},
    {INC_NULL_RAD,  DevMsgWay::SettingStep},
    {DEC_NULL_RAD,  DevMsgWay::SettingStep},
    {INC_LEDS,      DevMsgWay::SettingStep},
    {DEC_LEDS,      DevMsgWay::SettingStep},
    {INC_LCD,       DevMsgWay::SettingStep},
    {DEC_LCD,       DevMsgWay::SettingStep},
    {DTA_STD_DATA,  DevMsgWay::StdData},
    {DTA_KEY_DATA,  DevMsgWay::KeyData},
    {DTA_ERROR,     DevMsgWay::Error},
    {TRIGGER_FUNC,  DevMsgWay::TriggerFunc},
    {DTA_SERIAL_NO, DevMsgWay::Ignored},
    {DTA_BL_MODE,   DevMsgWay::Ignored},
    {DTA_BL_SYNCH,  DevMsgWay::Ignored},
    {DTA_BL_LINE,   DevMsgWay::Ignored},
    {DTA_RAM_PAGE,  DevMsgWay::Ignored},
}};
// clang-format on

const DevMsgRow *findDevMsgRow(int type) {
    for (const DevMsgRow &row : DEV_MSG_TABLE)
        if (row.mType == type)
            return &row;
    return nullptr;
}

// Which setting a step changes, and how the set message carries it.
enum class StepSetting {
    Sens,
    NullRad,
    Leds,
    Lcd
};

struct SettingStepRow {
    int mType;
    int mDelta;
    StepSetting mSetting;
    const char *mName;  // the trace line; the LED steps add the new value
    int mAnswerType;
    const char *mFailText;
};

// clang-format off
constexpr std::array<SettingStepRow, 8> SETTING_STEP_TABLE = {{
    {INC_SENS,     +1, StepSetting::Sens,    "INC_SENS",    DTA_SENS,     "Response message DTA_SENS could not be read!"},
    {DEC_SENS,     -1, StepSetting::Sens,    "DEC_SENS",    DTA_SENS,     "Response message DTA_SENS could not be read!"},
    {INC_NULL_RAD, +1, StepSetting::NullRad, "INC_NULLRAD", DTA_NULL_RAD, "Response message DTA_NULL_RAD could not be read!"},
    {DEC_NULL_RAD, -1, StepSetting::NullRad, "DEC_NULLRAD", DTA_NULL_RAD, "Response message DTA_NULL_RAD could not be read!"},
    {INC_LEDS,     +1, StepSetting::Leds,    "INC_LEDS",    DTA_LEDS,     "Response message DTA_LEDS could not be read!"},
    {DEC_LEDS,     -1, StepSetting::Leds,    "DEC_LEDS",    DTA_LEDS,     "Response message DTA_LEDS could not be read!"},
    {INC_LCD,      +1, StepSetting::Lcd,     "INC_LCD",     DTA_LCD,      "Response message DTA_LCD could not be read!"},
    {DEC_LCD,      -1, StepSetting::Lcd,     "DEC_LCD",     DTA_LCD,      "Response message DTA_LCD could not be read!"},
}};
// clang-format on

const SettingStepRow *findSettingStepRow(int type) {
    for (const SettingStepRow &row : SETTING_STEP_TABLE)
        if (row.mType == type)
            return &row;
    return nullptr;
}

constexpr int SETTING_MIN = 0;
constexpr int SETTING_MAX = 15;
// Ctrl and Panel held together, nothing else: the device's lights toggle.
constexpr uint32_t LIGHTS_TOGGLE_MASK = 0x8040;
constexpr uint32_t MENU_KEY_BIT = 1u << 16;
// Masks up to this value (no double press) go to the clients.
constexpr int32_t MAX_SENT_KEY_MASK = 0x1FFFF;
// The wheel function that starts the control panel instead of a macro.
constexpr int FUNC_HNDL_WFL_DLG = 32;
// The functions that load one of the three parameter sets.
constexpr int FUNC_LOAD_CFG_1 = 72;
constexpr int FUNC_LOAD_CFG_3 = 74;
constexpr int KEY_ASSIGNMENT_KEYS = 34;
// The whole macro, its press part and its release part.
constexpr int MACRO_WHOLE = 2;
constexpr int MACRO_PRESS = 0;
constexpr int MACRO_RELEASE = 1;

// The key assignment entries by key index: the keys, then the second level.
// clang-format off
constexpr std::array<int16_t ZvKeyAssignment::*, KEY_ASSIGNMENT_KEYS> KEY_FUNC_ENTRIES = {
    &ZvKeyAssignment::m1, &ZvKeyAssignment::m2, &ZvKeyAssignment::m3, &ZvKeyAssignment::m4,
    &ZvKeyAssignment::m5, &ZvKeyAssignment::m6, &ZvKeyAssignment::mCtrl, &ZvKeyAssignment::mAlt,
    &ZvKeyAssignment::mShift, &ZvKeyAssignment::mEsc, &ZvKeyAssignment::mFront,
    &ZvKeyAssignment::mRight, &ZvKeyAssignment::mTop, &ZvKeyAssignment::mFit,
    &ZvKeyAssignment::m2D3D, &ZvKeyAssignment::mPanel, &ZvKeyAssignment::mMenue,
    &ZvKeyAssignment::m1B, &ZvKeyAssignment::m2B, &ZvKeyAssignment::m3B, &ZvKeyAssignment::m4B,
    &ZvKeyAssignment::m5B, &ZvKeyAssignment::m6B, &ZvKeyAssignment::mCtrlB,
    &ZvKeyAssignment::mAltB, &ZvKeyAssignment::mShiftB, &ZvKeyAssignment::mEscB,
    &ZvKeyAssignment::mFrontB, &ZvKeyAssignment::mRightB, &ZvKeyAssignment::mTopB,
    &ZvKeyAssignment::mFitB, &ZvKeyAssignment::m2D3DB, &ZvKeyAssignment::mPanelB,
    &ZvKeyAssignment::mMenueB,
};
// clang-format on

// The stored setting may be any int32 a client sent: the step is added in 64
// bits, so that a setting at the int32 limit steps to the nearest bound.
int clampSetting(int32_t stored, int delta) {
    const int64_t value = int64_t{stored} + delta;
    return value < SETTING_MIN ? SETTING_MIN
                               : (value > SETTING_MAX ? SETTING_MAX : static_cast<int>(value));
}

std::unique_ptr<Message> makeSetMessage(const SettingStepRow &row, int devIdx,
                                        const ZvBasicSettings &bs, std::string &trace) {
    trace = row.mName;
    switch (row.mSetting) {
        case StepSetting::Sens:
            return std::make_unique<MsgSetSens>(devIdx, NO_TRN_IDX, 0,
                                                clampSetting(bs.mTraSens, row.mDelta),
                                                clampSetting(bs.mRotSens, row.mDelta));
        case StepSetting::NullRad:
            return std::make_unique<MsgSetNullRad>(devIdx, NO_TRN_IDX, 0,
                                                   clampSetting(bs.mNullRadius, row.mDelta));
        case StepSetting::Leds: {
            const int value = clampSetting(bs.mBrightnessBlue, row.mDelta);
            trace += ": new value: " + std::to_string(value);
            return std::make_unique<MsgSetLeds>(devIdx, NO_TRN_IDX, 0, LEDS_UNCHANGED,
                                                LEDS_UNCHANGED, value);
        }
        case StepSetting::Lcd:
            return std::make_unique<MsgSetLcd>(devIdx, NO_TRN_IDX, 0,
                                               clampSetting(bs.mBrightnessDspl, row.mDelta));
    }
    return nullptr;
}

std::unique_ptr<Message> makeWheelEcho(int type, int devIdx) {
    if (type == WHEEL_RIGHT)
        return std::make_unique<MsgWheelRight>(devIdx, NO_TRN_IDX, 0);
    return std::make_unique<MsgWheelLeft>(devIdx, NO_TRN_IDX, 0);
}

int deviceErrorEvent(int code) {
    static constexpr std::array<int, 6> EVENTS = {
        DEV_ERR_UNKNOWN_COMMAND, DEV_ERR_INVALID_VALUE, DEV_ERR_PARSE_ERROR,
        DEV_ERR_INTERNAL_ERROR,  DEV_ERR_INVALID_ID,    DEV_ERR_BUF_OVERFLOW,
    };
    if (code < 1 || code > static_cast<int>(EVENTS.size()))
        return NOTHING_CHANGED;
    return EVENTS[static_cast<size_t>(code - 1)];
}

bool isHoldMacro(DevMacroPlayer &player, const std::string &whole) {
    return whole.find("Z01") != std::string::npos || player.isModifierOnlyMacro(whole);
}

}  // namespace

void Daemon::handleMsgFromDevice(Message *msg, Device *device, bool isWaitForMyself) {
    if (msg == nullptr || device == nullptr || !device->mIsPublic.load())
        return;
    const DevMsgRow *row = findDevMsgRow(msg->mType);
    if (row == nullptr) {
        sendMsgToTransceivers(msg, false, nullptr);
        return;
    }
    switch (row->mWay) {
        case DevMsgWay::Wheel: handleDevMsgWheel(msg, device); break;
        case DevMsgWay::SettingStep: handleDevMsgSettingStep(msg, device); break;
        case DevMsgWay::StdData:
            handleDevMsgDtaStdData(static_cast<MsgDtaStdData *>(msg), device);
            break;
        case DevMsgWay::KeyData: handleDevMsgDtaKeyData(msg, device, isWaitForMyself); break;
        case DevMsgWay::Error: handleDevMsgDtaError(msg, device); break;
        case DevMsgWay::TriggerFunc: handleDevMsgTriggerFunc(msg, device); break;
        case DevMsgWay::Ignored: break;
    }
}

void Daemon::handleAnswerFromDevice(Message *msg, Device *device,
                                    const std::optional<AnswerAsker> &asker) {
    if (msg == nullptr || device == nullptr)
        return;
    // A type of the device's own messages keeps its way, whatever byte it
    // carries; a motion sample a client asked for is that client's answer.
    const bool isAskedSample = asker && msg->mType == DTA_STD_DATA;
    if (!isAskedSample && findDevMsgRow(msg->mType) != nullptr) {
        handleMsgFromDevice(msg, device, true);
        return;
    }
    if (asker && sendAnswerToAsker(msg, *asker))
        return;
    const int64_t n = mDroppedAnswerLines.note();
    ZV_LOG(limitedType(DBG, n), "Daemon", "handleAnswerFromDevice")
        << "Answer " << msgTypeToStr(msg->mType) << " of device[" << device->mIdx
        << "] for transceiver " << msg->mTrnIdx
        << (asker ? " dropped: its asker has gone." : " dropped: no request awaits it.")
        << countText(n) << LOG_END;
}

[[gnu::hot]] void Daemon::handleMotionFromDevice(Message *msg, Device *device,
                                                 const std::optional<AnswerAsker> &asker) {
    if (msg == nullptr || device == nullptr)
        return;
    MsgDtaStdData *sample = asStdData(msg);
    if (sample == nullptr || !device->mIsPublic.load()) {
        // Nothing goes out as motion: the asker still gets its answer.
        if (asker)
            handleAnswerFromDevice(msg, device, asker);
        return;
    }
    handleDevMsgDtaStdData(sample, device, asker ? &*asker : nullptr);
}

void Daemon::handleLateAnswerFromDevice(Message *msg, Device *device,
                                        const AwaitedAnswer &request) {
    if (msg == nullptr || device == nullptr)
        return;
    const int64_t n = mDroppedAnswerLines.note();
    ZV_LOG(limitedType(DBG, n), "Daemon", "handleLateAnswerFromDevice")
        << "Answer " << msgTypeToStr(msg->mType) << " of device[" << device->mIdx
        << "] for transceiver " << msg->mTrnIdx << " dropped: the late answer of "
        << msgTypeToStr(request.mRequestType) << " of transceiver " << request.mAsker.mTrn
        << ", answered with an error when its time had passed." << countText(n) << LOG_END;
}

int Daemon::getFuncType(int keyIdx, Device *device) {
    if (keyIdx < 0 || keyIdx >= KEY_ASSIGNMENT_KEYS) {
        ZV_LOG(ERR, "Daemon", "getFuncType") << "Unknown ZvKey '" << keyIdx << "'!" << LOG_END;
        return 0;
    }
    const auto entry = KEY_FUNC_ENTRIES[static_cast<size_t>(keyIdx)];
    return device->withDevPars(
        [entry](DevPars &pars) { return static_cast<int>(pars.mKa.*entry); });
}

void Daemon::handleDevMsgDtaKeyData(Message *msg, Device *device, bool isWaitForMyself) {
    // Masks are bit sets: unsigned, so that bit 31 is one key like the others.
    const int32_t raw = static_cast<MsgInt *>(msg)->mVal;
    const uint32_t rawBits = static_cast<uint32_t>(raw);
    const uint32_t changedKeys = rawBits ^ static_cast<uint32_t>(device->mLastKeyBitmask);
    MsgDtaStdData event(device->mIdx, raw);
    uint32_t pressedKeys = rawBits;
    if (mMode.load() == 0)
        pressedKeys &= ~MENU_KEY_BIT;
    device->mLastKeyBitmask = static_cast<int>(pressedKeys);

    if (pressedKeys == LIGHTS_TOGGLE_MASK) {
        device->toggleLights(true);
        return;
    }
    if (static_cast<int32_t>(pressedKeys) <= MAX_SENT_KEY_MASK)
        sendMsgToTransceivers(&event, false, nullptr);

    DevMacroPlayer *player = device->mMacroHandler.get();
    if (player == nullptr)
        return;
    std::string macro;
    for (int i = 0; i < 32; ++i) {
        const uint32_t bit = 1u << i;
        if ((changedKeys & bit) == 0)
            continue;
        const bool isPressed = (pressedKeys & bit) != 0;
        const int func = getFuncType(i, device);
        const std::string whole = player->getMacroAsHex(&device->mDevPars, func, MACRO_WHOLE);
        if (isHoldMacro(*player, whole))
            macro += player->getMacroAsHex(&device->mDevPars, func,
                                           isPressed ? MACRO_PRESS : MACRO_RELEASE);
        else if (isPressed)
            macro += whole;
    }
    player->generateMacroEvents(this, device->mIdx, &device->mDevPars, macro, isWaitForMyself);
}

void Daemon::handleDevMsgWheel(Message *msg, Device *device) {
    const bool isRight = msg->mType == WHEEL_RIGHT;
    const int func = device->withDevPars([isRight](DevPars &pars) {
        return static_cast<int>(isRight ? pars.mKa.mWheelRight : pars.mKa.mWheelLeft);
    });
    DevMacroPlayer *player = device->mMacroHandler.get();
    const std::string whole =
        player != nullptr ? player->getMacroAsHex(&device->mDevPars, func, MACRO_WHOLE) : "";
    MsgDtaStdData event(device->mIdx, isRight ? DEV_WHEEL_RIGHT : DEV_WHEEL_LEFT);
    sendMsgToTransceivers(&event, false, nullptr);
    if (func == FUNC_HNDL_WFL_DLG)
        WinMsgHandler::openControlPanel(true);
    else if (player != nullptr)
        player->generateMacroEvents(this, device->mIdx, &device->mDevPars, whole, true);
    std::unique_ptr<Message> echo = makeWheelEcho(msg->mType, device->mIdx);
    device->writeMsg(*echo);
}

void Daemon::handleDevMsgSettingStep(Message *msg, Device *device) {
    const SettingStepRow *row = findSettingStepRow(msg->mType);
    if (row == nullptr)
        return;
    const ZvBasicSettings bs = device->withDevPars([](DevPars &pars) { return pars.mBs; });
    std::string trace;
    std::unique_ptr<Message> setMsg = makeSetMessage(*row, msg->mDevIdx, bs, trace);
    std::unique_ptr<Message> echo =
        makeWheelEcho(row->mDelta > 0 ? WHEEL_RIGHT : WHEEL_LEFT, msg->mDevIdx);
    ZV_LOG(TRC, "Daemon", "handleMsgFromDevice") << trace << LOG_END;
    // The reading thread runs this step, so it cannot read the answer for
    // its own wait.
    if (!device->writeMsgWaitForResponse(*setMsg, row->mAnswerType, true)) {
        ZV_LOG(ERR, "Daemon", "handleMsgFromDevice") << row->mFailText << LOG_END;
    }
    device->writeMsg(*echo);
    MsgDtaStdData event(device->mIdx, BSC_SETTINGS_CHANGED);
    sendMsgToTransceivers(&event, false, nullptr);
}

void Daemon::handleDevMsgDtaError(Message *msg, Device *) {
    const int code = static_cast<MsgTwoInts *>(msg)->mVal1;
    MsgDtaStdData event(msg->mDevIdx, deviceErrorEvent(code));
    sendMsgToTransceivers(&event, false, nullptr);
}

void Daemon::handleDevMsgTriggerFunc(Message *msg, Device *device) {
    const int func = static_cast<MsgInt *>(msg)->mVal;
    DevMacroPlayer *player = device->mMacroHandler.get();
    bool isPlayed = false;
    if (player != nullptr) {
        const std::string whole = player->getMacroAsHex(&device->mDevPars, func, MACRO_WHOLE);
        isPlayed = player->generateMacroEvents(this, msg->mDevIdx, &device->mDevPars, whole, false);
    }
    if (!isPlayed) {
        ZV_LOG(ERR, "Daemon", "handleMsgFromDevice") << "Macro could not be generated!" << LOG_END;
    }
}

void Daemon::handleTrncvMsgTriggerFunc(Message *msg, Transceiver *requester) {
    const int devIdx = msg->mDevIdx;
    const int func = static_cast<MsgInt *>(msg)->mVal;
    DeviceHold device = getDevice(devIdx);
    bool isPlayed = false;
    // An index outside the function space names no function: refused, not
    // played as the empty macro it has.
    if (device != nullptr && device->mMacroHandler && MacroHandler::isFuncIdxInRange(func)) {
        DevMacroPlayer &player = *device->mMacroHandler;
        const std::string whole = player.getMacroAsHex(&device->mDevPars, func, MACRO_WHOLE);
        isPlayed = player.generateMacroEvents(this, devIdx, &device->mDevPars, whole, false);
    }
    MsgFuncTriggered reply(devIdx, requester->mIdx, isPlayed ? 0 : static_cast<int>(OUT_OF_RANGE),
                           0);
    writeReply(requester, reply);
    if (func >= FUNC_LOAD_CFG_1 && func <= FUNC_LOAD_CFG_3)
        sendEvtToTransceivers(DEV_PARS_CHANGED, devIdx, true, requester);
}
