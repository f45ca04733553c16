// EXEC_CMD: short command texts for the daemon itself, from clients and from
// the daemon's own command line ("-c"). The first character picks the
// command, the rest is its argument. Every command runs on the requester's
// reading thread and is answered with DTA_OK carrying its result; boxes are
// modal for that thread only, so the reply follows the box.
#include <sstream>
#include <string>

#include "daemon.h"
#include "dev_com.h"
#include "device.h"
#include "logging.h"
#include "message_classes.h"
#include "client_transceiver.h"
#include "util.h"

namespace {

constexpr int REPLY_BODY_LEN = 8;
// The update text: command, device index and a file name of at least
// "X.hex", as in "00WSQ.hex".
constexpr size_t MIN_UPDATE_TEXT_LEN = 9;
// The blink text: command and a period of at least four digits, "30150".
constexpr size_t MIN_BLINK_TEXT_LEN = 5;
constexpr UINT UPDATE_ERROR_BOX_TYPE = MB_SETFOREGROUND | MB_SYSTEMMODAL;
constexpr const char *COMMAND_ERROR_CAPTION = "Error Executing Command";

// The text of the request: up to its first NUL byte, or the whole field.
std::string commandText(Message *msg) {
    const auto *buf = static_cast<MsgCharBuf *>(msg);
    size_t len = 0;
    while (len < static_cast<size_t>(MsgCharBuf::BUF_LEN) && buf->mBuf[len] != '\0')
        ++len;
    return std::string(buf->mBuf, len);
}

void showCommandError(const std::string &text) {
    ZV_LOG(ERR, "Daemon", "handleTrncvMsgExecCmd") << text << LOG_END;
    Util::showMessage(nullptr, text, COMMAND_ERROR_CAPTION, MB_OK);
}

// The commands by their first character; the update commands take their
// flag instead of the requester.
using CommandWay = int (*)(Daemon &daemon, Message *msg, Transceiver *requester);

int updateWithBox(Daemon &daemon, Message *msg, Transceiver *) {
    return daemon.handleCmdUpdateFirmwareOrRam(msg, false);
}
int updateSilently(Daemon &daemon, Message *msg, Transceiver *) {
    return daemon.handleCmdUpdateFirmwareOrRam(msg, true);
}
int acceptAllFtdis(Daemon &, Message *, Transceiver *) {
    // From the next device check on every converter node counts.
    DevFtdiUsbCom::mAreAllFtdis = true;
    return OK;
}
int blinkLeds(Daemon &daemon, Message *msg, Transceiver *requester) {
    return daemon.handleCmdBlinkLeds(msg, requester);
}
int injectString(Daemon &daemon, Message *msg, Transceiver *requester) {
    return daemon.handleCmdInjectString(msg, requester);
}
int sleepDevices(Daemon &daemon, Message *msg, Transceiver *requester) {
    return daemon.handleCmdSleep(msg, requester);
}
int resumeDevices(Daemon &daemon, Message *msg, Transceiver *requester) {
    return daemon.handleCmdResume(msg, requester);
}

constexpr CommandWay COMMANDS[] = {updateWithBox, updateSilently, acceptAllFtdis, blinkLeds,
                                   injectString,  sleepDevices,   resumeDevices};

}  // namespace

void Daemon::handleTrncvMsgExecCmd(Message *msg, Transceiver *requester) {
    const std::string text = commandText(msg);
    // An empty text is its ending NUL: unknown, shown as -48.
    const char c = text.empty() ? '\0' : text[0];
    const int commandIdx = c - '0';
    int result = WRONG_COMMAND;
    if (commandIdx >= 0 && commandIdx < static_cast<int>(std::size(COMMANDS))) {
        result = COMMANDS[commandIdx](*this, msg, requester);
    } else {
        showCommandError("Unknown command '" + std::to_string(commandIdx) + "' detected!");
    }
    writeZeroReply(msg, requester, DTA_OK, REPLY_BODY_LEN, result);
}

int Daemon::handleCmdUpdateFirmwareOrRam(Message *msg, bool isSilent) {
    const std::string text = commandText(msg);
    if (text.size() < MIN_UPDATE_TEXT_LEN) {
        showCommandError("Command '" + text +
                         "' is too short!\nIt should have the structure '00WSQ.hex'");
        return WRONG_COMMAND;
    }
    const int devIdx = text[1] - '0';
    DeviceHold device = getDevice(devIdx);
    if (device == nullptr) {
        showCommandError("Device '" + std::to_string(devIdx) + "' not found!");
        return WRONG_DEVICE_IDX;
    }
    // The update checks the file itself and runs to its end before the reply.
    const int result = device->updateFirmwareOrRam(text.substr(2), isSilent);
    // The box below keeps nothing that a removal of the device would wait for.
    device.reset();
    if (result != OK) {
        const std::string errText =
            "Error while updating firmware or RAM!\nDisconnect and connect the device and try "
            "again.\nIf this happens more than three times call our support.";
        ZV_LOG(ERR, "Daemon", "handleCmdUpdateFirmwareOrRam") << errText << LOG_END;
        if (!isSilent)
            Util::showMessage(nullptr, errText, "Error Updating Firmware/RAM",
                              UPDATE_ERROR_BOX_TYPE);
    }
    return result;
}

int Daemon::handleCmdBlinkLeds(Message *msg, Transceiver *requester) {
    const std::string text = commandText(msg);
    int result = OK;
    DeviceHold device = getDevice(msg->mDevIdx);
    if (text.size() < MIN_BLINK_TEXT_LEN) {
        ZV_LOG(ERR, "Daemon", "handleCmdBlinkLeds")
            << "Command '" << text << "' is too short!\nIt should have the structure '30150'"
            << LOG_END;
        result = WRONG_COMMAND;
    } else if (device == nullptr) {
        // A slot without a device: as the update commands answer it.
        result = WRONG_DEVICE_IDX;
    } else {
        int period = 0;
        std::istringstream(text.substr(1)) >> period;
        device->startStopBlinking(period);
    }
    writeZeroReply(msg, requester, DTA_ERROR, REPLY_BODY_LEN, result);
    return result;
}

int Daemon::handleCmdInjectString(Message *msg, Transceiver *requester) {
    const std::string text = commandText(msg);
    int result = OK;
    DeviceHold device = getDevice(msg->mDevIdx);
    if (device == nullptr) {
        result = WRONG_DEVICE_IDX;
    } else if (device->mMacroHandler) {
        // Whether the macro was played (not in every mode) does not matter.
        device->mMacroHandler->generateMacroEvents(this, msg->mDevIdx, &device->mDevPars,
                                                   text.empty() ? "" : text.substr(1), false);
    }
    writeZeroReply(msg, requester, DTA_ERROR, REPLY_BODY_LEN, result);
    return result;
}

int Daemon::handleCmdSleep(Message *msg, Transceiver *requester) {
    mWinMsgHandler.handlePowerSuspendEvent();
    writeZeroReply(msg, requester, DTA_ERROR, REPLY_BODY_LEN, OK);
    return OK;
}

int Daemon::handleCmdResume(Message *msg, Transceiver *requester) {
    mWinMsgHandler.handlePowerResumeEvent();
    writeZeroReply(msg, requester, DTA_ERROR, REPLY_BODY_LEN, OK);
    return OK;
}
