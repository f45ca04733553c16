/*
 * Carries out three kinds of update: Intel-HEX firmware through a controller's boot loader, and
 * RAM images or a picture sent as memory pages. updateFirmwareOrRam takes a hold on the protocol
 * and picks the path by file extension; a short-lived DevUpdate then does the steps on the calling
 * thread. The input file is read and converted in full before the first message goes to the
 * device. From there on each message waits for its answer before the next one leaves, and a
 * missing answer during the transfer ends it. Progress, cancellation and the kind of target are
 * kept in the protocol object, in mUpdtDone, mUpdtTotal, mIsUpdateRunning and mFmwMcuId.
 */
#include "dev_prot_update.h"

#include <cctype>
#include <fstream>

#include "bmp_converter.h"
#include "dev_com.h"
#include "dev_prot.h"
#include "device.h"
#include "exceptions.h"
#include "logging.h"
#include "message_classes.h"
#include "util.h"
#include "windows.h"

// The default firmware file of each controller, taken while that controller
// already waits in its boot loader.
const std::string gMainFmwFileName = "WMQ.hex";
const std::string gDsplFmwFileName = "WDQ.hex";
const std::string gSensorFmwFileName = "WSQ.hex";

// One set of waits shared by the updates of all devices, so a changed value applies to updates
// already running as well.
DevUpdateTiming DevUpdate::sTiming;

namespace {

const char *const BOX_TITLE = "Zelvane Firmware Update";
constexpr int HEX_RECORD_EOF = 1;

// Marks the protocol as used by an update for the lifetime of the guard, so
// that the device object waits for the update before it deletes the protocol.
// A second update on the same device while one runs is refused.
class UpdateHold {
public:
    explicit UpdateHold(DevProt &prot) : mProt(prot) {
        bool expected = false;
        // Test and set happen in one atomic step, so of two threads starting an update at the same
        // moment only one gets the hold. The exchange fails when the flag is already true, and
        // mIsHeld then stays false.
        mIsHeld = prot.mIsUpdateActive.compare_exchange_strong(expected, true);
    }
    ~UpdateHold() {
        // A refused guard must leave the flag alone: clearing it would release the hold of the
        // update that is still running.
        if (mIsHeld) {
            mProt.mIsUpdateActive = false;
        }
    }
    UpdateHold(const UpdateHold &) = delete;
    UpdateHold &operator=(const UpdateHold &) = delete;
    bool isHeld() const { return mIsHeld; }

private:
    DevProt &mProt;
    bool mIsHeld = false;
};

// Returns 0 to 15 for a hex digit of either case and -1 for any other character, which isHexRecord
// tests for as a negative value.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Entry points of the protocols

int DevGenProt::updateFirmwareOrRam(const std::string &filePathNameInput, bool isSilent) {
    const std::string ext = Util::getExtension(filePathNameInput);
    ZV_LOG(TRC, "DevGenProt", "updateFirmwareOrRam")
        << "filePathNameInput: " << filePathNameInput << ", ext: " << ext << LOG_END;
    // Has to live until the function returns: the DevUpdate objects are built and destroyed inside
    // the calls below, so the hold is released only after their last step.
    UpdateHold hold(*this);
    if (!hold.isHeld()) {
        ZV_LOG(ERR, "DevGenProt", "updateFirmwareOrRam")
            << "Another update of this device is running!" << LOG_END;
        return DevUpdate::RESULT_UPDATE_ERROR;
    }
    // The update's own time-out goes to each of its waits (DevUpdate::sTiming);
    // the other devices keep the daemon's setting.
    int result;
    if (ext == "hex") {
        result = updateFirmware(filePathNameInput, isSilent);
    } else if (ext == "qrb") {
        // A RAM image is written from page 0 on; the picture path sets its own start page.
        result = updateRam(filePathNameInput, 0, isSilent);
    } else if (ext == "bmp") {
        result = updateBitmap(filePathNameInput, isSilent);
    } else {
        ZV_LOG(ERR, "DevGenProt", "updateFirmwareOrRam")
            << "Unknown file extension '" << ext << "' detected!" << LOG_END;
        result = DevUpdate::RESULT_UPDATE_ERROR;
    }
    return result;
}

int DevGenProt::updateFirmware(const std::string &filePathNameInput, bool isSilent) {
    DevUpdate update(*this, isSilent);
    return update.updateFirmware(filePathNameInput);
}

int DevZvProt::updateRam(const std::string &path, int startPage, bool isSilent) {
    DevUpdate update(*this, isSilent);
    return update.updateRam(path, startPage);
}

int DevZvProt::updateBitmap(const std::string &path, bool isSilent) {
    DevUpdate update(*this, isSilent);
    return update.updateBitmap(path);
}

// ---------------------------------------------------------------------------
// DevUpdate: reporting

DevUpdate::DevUpdate(DevGenProt &prot, bool isSilent) : mProt(prot), mIsSilent(isSilent) {}

// Logs in every case but opens the message box only when the update is not silent, so a silent
// update has to learn of the failure from the result code.
void DevUpdate::reportError(const std::string &function, const std::string &text) {
    ZV_LOG(ERR, "DevUpdate", function.c_str()) << text << LOG_END;
    if (!mIsSilent) {
        Util::showMessage(nullptr, text, BOX_TITLE, MB_OK | MB_SETFOREGROUND | MB_SYSTEMMODAL);
    }
}

// Unlike the message box and the window, the status text is set for silent updates too.
void DevUpdate::showProgress(const std::string &text) {
    ZV_LOG(TRC, "DevUpdate", "showProgress") << text << LOG_END;
    mProt.mDeviceP->mDaemonP->setStatusText(text);
}

void DevUpdate::showWindow(bool isShown) {
    if (!mIsSilent) {
        mProt.mDeviceP->mDaemonP->showMainWindow(isShown);
    }
}

void DevUpdate::pause(int ms) {
    // In short steps, so that a device going away does not wait for the rest.
    const int stepMs = 10;
    // The last step is cut to what is left: 25 ms is slept as 10, 10 and 5. Once mIsUpdateRunning
    // is false the loop ends at its next test, and later pauses return without sleeping.
    for (int waited = 0; waited < ms && mProt.mIsUpdateRunning; waited += stepMs) {
        Util::sleepMs(ms - waited < stepMs ? ms - waited : stepMs);
    }
}

// Only tests and logs; the caller has to leave its loop itself. The counts in the log tell how far
// the transfer got.
bool DevUpdate::isCancelled(const char *function) {
    if (mProt.mIsUpdateRunning) {
        return false;
    }
    ZV_LOG(ERR, "DevUpdate", function)
        << "Update cancelled after " << mProt.mUpdtDone.load() << " of " << mProt.mUpdtTotal.load()
        << " records!" << LOG_END;
    return true;
}

// ---------------------------------------------------------------------------
// Firmware

std::string DevUpdate::getFmwFilePathName(const std::string &filePathNameInput) {
    // Zero means that no controller is known to be waiting in its boot loader, and the caller's
    // path is taken as it is. With FMW_MCU_DSPL, a path to any file in a folder becomes WDQ.hex in
    // that folder. The field is read once, so the test and the switch work on the same value.
    const int mcuId = mProt.mFmwMcuId;
    if (mcuId == 0) {
        return filePathNameInput;
    }
    std::string name;
    switch (mcuId) {
        case FMW_MCU_MAIN: name = gMainFmwFileName; break;
        case FMW_MCU_DSPL: name = gDsplFmwFileName; break;
        case FMW_MCU_SENSOR: name = gSensorFmwFileName; break;
        default:
            ZV_LOG(ERR, "DevUpdate", "getFmwFilePathName")
                << "Unknown MCU ID, mFmwMcuId: " << mcuId << "!" << LOG_END;
            break;
    }
    const std::string dir = Util::getDir(filePathNameInput);
    return dir.empty() ? name : Util::joinPath(dir, name);
}

// A missing file is reported before the letter is looked at, so the two failures keep separate
// result codes: 6 for the file, 5 for the letter.
int DevUpdate::checkOnInputErrors(bool isOpen, const std::string &path, char letter) {
    if (!isOpen) {
        reportError("checkOnInputErrors", "File '" + path + "' not found!");
        return RESULT_UPDATE_ERROR;
    }
    if (letter != 'D' && letter != 'M' && letter != 'S') {
        // The letter is printed as its character code, so 'X' appears as 88. The cast to unsigned
        // char keeps codes above 127 from turning negative.
        reportError("checkOnInputErrors", "Wrong controller ID '" +
                                              std::to_string(static_cast<unsigned char>(letter)) +
                                              "' detected! Do not rename the update file!");
        return RESULT_WRONG_COMMAND;
    }
    return RESULT_OK;
}

// Checks run from cheap to costly, and the first one that fails ends the test. The shortest valid
// line is the end record ":00000001FF": 11 characters, five bytes, with a sum of 0x100 whose low
// byte is zero. *recordType is written only for a valid record and may be left out.
bool DevUpdate::isHexRecord(const std::string &line, int *recordType) {
    // ':' count(2) address(4) type(2) data(2 x count) checksum(2)
    if (line.size() < 11 || line[0] != ':' || (line.size() - 1) % 2 != 0) {
        return false;
    }
    std::vector<int> bytes;
    for (size_t i = 1; i < line.size(); i += 2) {
        const int hi = hexValue(line[i]);
        const int lo = hexValue(line[i + 1]);
        if (hi < 0 || lo < 0) {
            return false;
        }
        bytes.push_back(hi * 16 + lo);
    }
    // The count byte covers the data alone; the other five bytes are the count, two of address,
    // the type and the checksum. ":0300300002337A1E" has count 3 and therefore 8 bytes.
    if (bytes.size() != static_cast<size_t>(bytes[0]) + 5) {
        return false;
    }
    const int type = bytes[3];
    // The end record carries no data: a "record" of that type with data
    // bytes is a damaged line, not the end of the file.
    if (type > 5 || (type == HEX_RECORD_EOF && bytes[0] != 0)) {
        return false;
    }
    // The checksum byte is part of the sum, so a correct record adds up to a multiple of 256.
    int sum = 0;
    for (int b : bytes) {
        sum += b;
    }
    if ((sum & 0xFF) != 0) {
        return false;
    }
    if (recordType != nullptr) {
        *recordType = type;
    }
    return true;
}

int DevUpdate::readHexFile(std::istream &in, const std::string &path,
                           std::vector<std::string> &lines, std::string &errText) {
    // Each error path clears the vector again, so a caller never holds the first part of a bad
    // file.
    lines.clear();
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        // Files with CR LF line ends leave the CR on the line. It has to go before the checks
        // below, since it would count towards the length and is no hex digit.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.size() > static_cast<size_t>(HEX_LINE_MAX)) {
            errText = "Line " + std::to_string(lineNo) + " of file '" + path + "' is longer than " +
                      std::to_string(HEX_LINE_MAX) + " characters!";
            lines.clear();
            return RESULT_UPDATE_ERROR;
        }
        int type = -1;
        // Blank lines fail here as well, so none may stand before the end record.
        if (!isHexRecord(line, &type)) {
            errText = "Line " + std::to_string(lineNo) + " of file '" + path +
                      "' is no valid HEX record!";
            lines.clear();
            return RESULT_UPDATE_ERROR;
        }
        lines.push_back(line);
        if (type == HEX_RECORD_EOF) {
            // Lines after the end record are neither checked nor sent.
            return RESULT_OK;
        }
    }
    // Reached when the input ends before an end record was seen, as with a file cut short or an
    // empty one.
    errText = "File '" + path + "' has no end record!";
    lines.clear();
    return RESULT_UPDATE_ERROR;
}

// Runs in a fixed order: resolve the path, check name and content, enter the boot loader if
// needed, synchronise, send the records, reset. Until setBootloaderMode or setSynchMode is called
// nothing has been sent, so a rejected file leaves the device untouched.
int DevUpdate::updateFirmware(const std::string &filePathNameInput) {
    const std::string path = getFmwFilePathName(filePathNameInput);
    std::ifstream file(path, std::ios::in);
    const bool isOpen = file.is_open() && Util::fileExists(path);

    const std::string fileName = Util::getFileName(path);
    // The second character of the file name selects the controller: "WMQ.hex" gives 'M', "wdq.hex"
    // gives 'D'. A name shorter than two characters gives NUL, which checkOnInputErrors rejects.
    const char letter =
        fileName.size() >= 2
            ? static_cast<char>(std::toupper(static_cast<unsigned char>(fileName[1])))
            : '\0';
    // Any letter other than M and D falls through to the sensor here, which is harmless only
    // because checkOnInputErrors rejects everything but D, M and S before id is used.
    const int id = letter == 'M' ? FMW_MCU_MAIN : letter == 'D' ? FMW_MCU_DSPL : FMW_MCU_SENSOR;
    const std::string target = letter == 'M' ? "Main" : letter == 'D' ? "Display" : "Sensor";
    ZV_LOG(TRC, "DevUpdate", "updateFirmware")
        << "fileName: " << fileName << ", mFmwMcuId: " << mProt.mFmwMcuId.load() << LOG_END;
    // Must be set before the first isCancelled or pause, since both take false as a cancelled
    // update.
    mProt.mIsUpdateRunning = true;

    int r = checkOnInputErrors(isOpen, path, letter);
    std::vector<std::string> lines;
    if (r == RESULT_OK) {
        // The whole file is checked before the controller enters its boot
        // loader: a bad line found half way would leave it without firmware.
        std::string errText;
        r = readHexFile(file, path, lines, errText);
        if (r != RESULT_OK) {
            reportError("updateFirmware", errText);
        }
    }
    if (r != RESULT_OK) {
        // Flips the sign of a nonzero controller number; zero stays zero.
        mProt.mFmwMcuId = -mProt.mFmwMcuId.load();
        return r;
    }
    mProt.mUpdtTotal = static_cast<int32_t>(lines.size());
    mProt.mUpdtDone = 0;

    // A nonzero value means the controller already waits in its boot loader, so only the
    // synchronisation is still needed.
    if (mProt.mFmwMcuId == 0) {
        r = setBootloaderMode(id);
    }
    if (r == RESULT_OK) {
        // Preset to failure, so that three unanswered attempts or a cancellation end with an error
        // without a branch of their own.
        r = RESULT_UPDATE_ERROR;
        // Only the synchronisation is repeated. With the default waits, three unanswered attempts
        // take about 3 x (5000 + 200) ms = 15.6 s, plus any time a message box stays open.
        for (int attempt = 0; attempt < 3 && !isCancelled("updateFirmware"); ++attempt) {
            if (setSynchMode(id) == RESULT_OK) {
                r = writeFmwFile(lines, id, target);
                if (r != RESULT_OK) {
                    ZV_LOG(ERR, "DevUpdate", "updateFirmware")
                        << "writeFmwFile() returned with ec = " << r << LOG_END;
                }
                // Leaves the loop whether or not the records went through: a transfer that broke
                // off is not started again from its first record.
                break;
            }
            pause(sTiming.mSynchRetryDelayMs);
        }
    }
    if (r != RESULT_OK) {
        // The controller stays in its boot loader; the next update finds it there.
        mProt.mFmwMcuId = -mProt.mFmwMcuId.load();
        return r;
    }

    // Comes before the reset and the removal of the devices, to give the finished state time to be
    // fetched.
    if (mIsSilent) {
        waitUntilUpdateDoneIsSent();
    }
    pause(sTiming.mResetDelayMs);
    r = resetDevice();
    mProt.mDeviceP->mDaemonP->setRemoveAllDevices(true);
    // The last touch of the protocol: a device object that is going away
    // waits for this before it deletes the protocol.
    mProt.mFmwMcuId = 0;
    return r;
}

// The answer DTA_BL_MODE is the only sign that the controller took the request; without it no
// synchronisation is tried.
int DevUpdate::setBootloaderMode(int id) {
    MsgSetBlMode msg(-1, NO_TRN_IDX, 0, static_cast<uint8_t>(id));
    if (!mProt.writeMsgWaitForResponse(msg, DTA_BL_MODE, false, sTiming.mTimeoutMs)) {
        reportError("setBootloaderMode", "Response message DTA_BL_MODE could not be read!");
        return RESULT_UPDATE_ERROR;
    }
    return RESULT_OK;
}

// Called up to three times by updateFirmware, and each failed attempt is reported on its own.
int DevUpdate::setSynchMode(int id) {
    MsgSetBlSynch msg(-1, NO_TRN_IDX, 0, static_cast<uint8_t>(id));
    if (!mProt.writeMsgWaitForResponse(msg, DTA_BL_SYNCH, false, sTiming.mTimeoutMs)) {
        reportError("setSynchMode", "Response message DTA_BL_SYNCH could not be read!");
        return RESULT_UPDATE_ERROR;
    }
    return RESULT_OK;
}

// Sends one record per message and goes on only after the boot loader has accepted it. Every way
// out of the loop is a break, so the window shown at the start is hidden again after a failure
// too.
int DevUpdate::writeFmwFile(const std::vector<std::string> &lines, int id,
                            const std::string &target) {
    mProt.mUpdtDone = 0;
    showWindow(true);
    // Clears what an earlier update may have left; otherwise waitUntilUpdateDoneIsSent could end
    // at once.
    mProt.mDeviceP->mDaemonP->setUpdateDoneSent(false);

    // Only the end record, sent and accepted, makes the transfer complete.
    int r = RESULT_UPDATE_ERROR;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (isCancelled("writeFmwFile")) {
            break;
        }
        MsgSetBlLine msg(-1, NO_TRN_IDX, 0);
        msg.mBuf[0] = static_cast<char>(id);
        msg.mBuf[1] = 'H';
        // readHexFile let no line longer than 80 characters through, so the
        // line and its terminating NUL fit the 81 bytes behind the two.
        lines[i].copy(msg.mBuf + 2, HEX_LINE_MAX);
        // std::string::copy adds no terminator, so it is written by hand; the frame writer finds
        // the end of the line by this NUL.
        msg.mBuf[2 + lines[i].size()] = '\0';
        // Reset before the write, because the answer may arrive before the call returns. A verdict
        // left from the previous record can then not pass for this one's.
        mProt.mLastBlLineResult = -1;
        if (!mProt.writeMsgWaitForResponse(msg, DTA_BL_LINE, false, sTiming.mTimeoutMs)) {
            ZV_LOG(ERR, "DevUpdate", "writeFmwFile")
                << "Response message DTA_BL_LINE could not be read!" << LOG_END;
            break;
        }
        const int verdict = mProt.mLastBlLineResult;
        // The verdict is the character '0', code 48, and not the number 0; the preset -1 therefore
        // counts as a refusal.
        if (verdict != '0') {
            ZV_LOG(ERR, "DevUpdate", "writeFmwFile")
                << "Record " << i << " refused by the boot loader (" << verdict << ")!" << LOG_END;
            break;
        }
        showProgress("Record " + std::to_string(mProt.mUpdtDone.load()) + "/" +
                     std::to_string(mProt.mUpdtTotal.load()) + " written to " + target + ".");
        ++mProt.mUpdtDone;
        // readHexFile stops at the end record, so the last element is that record, and success is
        // reported only once it was accepted.
        if (i + 1 == lines.size()) {
            r = RESULT_OK;
        }
    }
    showWindow(false);
    return r;
}

// Polls at most 15 times with 500 ms between, 7.5 s by default. Running out of polls is no error:
// the result is RESULT_OK either way, and the reset follows.
int DevUpdate::waitUntilUpdateDoneIsSent() {
    for (int i = 0; i < sTiming.mDoneSentPolls; ++i) {
        if (!mProt.mIsUpdateRunning || mProt.mDeviceP->mDaemonP->isUpdateDoneSent()) {
            break;
        }
        pause(sTiming.mDoneSentPollMs);
    }
    return RESULT_OK;
}

// An unanswered reset is only logged. The data has been transferred by then, so the update still
// counts as done.
int DevUpdate::resetDevice() {
    MsgResetDevice msg(-1, NO_TRN_IDX, 0);
    if (!mProt.writeMsgWaitForResponse(msg, DTA_RESET_DEVICE, false, sTiming.mTimeoutMs)) {
        ZV_LOG(ERR, "DevUpdate", "resetDevice")
            << "Response message DTA_RESET_DEVICE could not be read!" << LOG_END;
    }
    pause(sTiming.mResetDelayMs);
    return RESULT_OK;
}

// ---------------------------------------------------------------------------
// RAM image and display picture

int DevUpdate::readRamFile(const std::string &path, std::vector<std::vector<uint8_t>> &pages) {
    pages.clear();
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file.is_open() || !Util::fileExists(path)) {
        ZV_LOG(ERR, "DevUpdate", "readRamFile")
            << "File '" << path << "' could not be opened!" << LOG_END;
        return RESULT_FILE_IO_ERROR;
    }
    std::vector<uint8_t> page(RAM_PAGE_SIZE);
    // A read that gets fewer than 264 bytes fails and ends the loop before its data is stored: a
    // file of 600 bytes gives two pages, and the last 72 bytes are left out.
    while (file.read(reinterpret_cast<char *>(page.data()), RAM_PAGE_SIZE)) {
        pages.push_back(page);
    }
    return RESULT_OK;
}

// Each pixel takes two bytes, high byte first. A picture 176 pixels wide has 88 pixels to a page,
// which makes 176 bytes of pixels and 88 bytes of zeros.
int DevUpdate::bitmapToPages(const std::string &path, std::vector<std::vector<uint8_t>> &pages) {
    pages.clear();
    int status = 0;
    BmpConverter converter(path, status);
    if (status < 0) {
        return RESULT_FILE_IO_ERROR;
    }
    const int width = converter.getWidth();
    const int height = converter.getHeight();
    const int pixelsPerPage = width / 2;
    std::vector<uint8_t> page;
    page.reserve(RAM_PAGE_SIZE);
    // Counts down, so the row with the highest index lands on the first pages.
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            uint8_t hi = 0;
            uint8_t lo = 0;
            converter.getPixel(x, y, hi, lo);
            page.push_back(hi);
            page.push_back(lo);
            // Filling up to 264 bytes is required, since writeRamPage reads eight parts of 33
            // bytes from every page without looking at its size.
            if (static_cast<int>(page.size()) == pixelsPerPage * 2) {
                // The rest of the page carries no pixels; it is sent as zeros.
                page.resize(RAM_PAGE_SIZE, 0);
                pages.push_back(page);
                page.clear();
            }
        }
    }
    return RESULT_OK;
}

// The file is read completely first, so one that cannot be opened returns before the update state
// or the device is touched.
int DevUpdate::updateRam(const std::string &path, int startPage) {
    std::vector<std::vector<uint8_t>> pages;
    const int r = readRamFile(path, pages);
    if (r != RESULT_OK) {
        return r;
    }
    return writeRamImage(pages, startPage);
}

int DevUpdate::updateBitmap(const std::string &path) {
    std::vector<std::vector<uint8_t>> pages;
    const int r = bitmapToPages(path, pages);
    if (r != RESULT_OK) {
        return r;
    }
    ZV_LOG(TRC, "DevUpdate", "updateBitmap") << "Invoked." << LOG_END;
    const int result = writeRamImage(pages, PICTURE_START_PAGE);
    ZV_LOG(TRC, "DevUpdate", "updateBitmap") << "Leaving ..." << LOG_END;
    return result;
}

// Shared by RAM images and the picture. It returns RESULT_OK only when no page failed and the
// update was not cancelled in between.
int DevUpdate::writeRamImage(const std::vector<std::vector<uint8_t>> &pages, int startPage) {
    // The start page alone tells the two apart, so a RAM image started at page 1600 would be
    // handled and reported as a picture.
    const bool isPicture = startPage == PICTURE_START_PAGE;
    const std::string target = isPicture ? "Image" : "RAM";
    mProt.mFmwMcuId = isPicture ? FMW_MCU_PICTURE : FMW_MCU_RAM;
    mProt.mUpdtDone = 0;
    mProt.mUpdtTotal = static_cast<int32_t>(pages.size());
    mProt.mIsUpdateRunning = true;
    showWindow(true);
    mProt.mDeviceP->mDaemonP->setUpdateDoneSent(false);

    int r = RESULT_OK;
    for (size_t i = 0; i < pages.size(); ++i) {
        if (isCancelled("writeRamImage")) {
            r = RESULT_UPDATE_ERROR;
            break;
        }
        // Pages go to consecutive numbers: the first page of a picture is written to 1600, the
        // second to 1601.
        if (writeRamPage(pages[i], startPage + static_cast<int>(i)) != RESULT_OK) {
            ZV_LOG(ERR, "DevUpdate", "writeRamImage")
                << "Error writing RamPage " << i << "!" << LOG_END;
            r = RESULT_UPDATE_ERROR;
            break;
        }
        ++mProt.mUpdtDone;
        showProgress("Record " + std::to_string(mProt.mUpdtDone.load()) + "/" +
                     std::to_string(mProt.mUpdtTotal.load()) + " written to " + target + ".");
    }
    showWindow(false);

    if (r == RESULT_OK) {
        pause(sTiming.mResetDelayMs);
        r = resetDevice();
        mProt.mDeviceP->mDaemonP->setRemoveAllDevices(true);
    }
    // A failed page leaves the device as it is, without a reset: the image in
    // its memory is incomplete and the update reports so. The last touch of
    // the protocol, as in the firmware update.
    mProt.mFmwMcuId = 0;
    return r;
}

// Sends the page as eight parts of 33 bytes, 8 x 33 = 264, and stops at the first part that fails.
// The page must hold all 264 bytes.
int DevUpdate::writeRamPage(const std::vector<uint8_t> &page, int pageNo) {
    for (int k = 0; k < RAM_PARTS; ++k) {
        const int r = writeRamPagePart(page.data() + RAM_PART_SIZE * k, pageNo, k);
        if (r != RESULT_OK) {
            ZV_LOG(ERR, "DevUpdate", "writeRamPage")
                << "Error writing RamPagePart " << k << "!" << LOG_END;
            return r;
        }
    }
    return RESULT_OK;
}

// Payload bytes have to stay below 128 because bit 7 marks frame ids on the line; the frame writer
// sends nothing if one is larger. Page number and data are therefore split into smaller pieces.
int DevUpdate::writeRamPagePart(const uint8_t *data, int pageNo, int partNo) {
    MsgWriteRamPage msg(-1, NO_TRN_IDX, 0);
    // Two groups of 7 bits, high group first: page 1600 becomes 12 and 64, since 12 x 128 + 64 =
    // 1600. This reaches up to page 16383.
    msg.mBuf[0] = static_cast<uint8_t>((pageNo >> 7) & 0x7F);
    msg.mBuf[1] = static_cast<uint8_t>(pageNo & 0x7F);
    msg.mBuf[2] = static_cast<uint8_t>(partNo);
    ZV_LOG(DBG, "DevUpdate", "writeRamPagePart")
        << "pageNo: " << pageNo << ", pagePartNo: " << partNo << LOG_END;
    for (int j = 0; j < RAM_PART_SIZE; ++j) {
        // Each data byte travels as two half bytes, high half first: 0xA7 goes out as 0x0A and
        // 0x07. The 33 bytes fill positions 3 to 68, behind the page and part numbers.
        msg.mBuf[3 + 2 * j] = static_cast<uint8_t>(data[j] >> 4);
        msg.mBuf[4 + 2 * j] = static_cast<uint8_t>(data[j] & 0xF);
        ZV_LOG(DBG, "DevUpdate", "writeRamPagePart")
            << "c: " << Util::intToBaseStr(data[j], 16)
            << ", hi: " << Util::intToBaseStr(data[j] >> 4, 16)
            << ", lo: " << Util::intToBaseStr(data[j] & 0xF, 16) << LOG_END;
    }
    if (!mProt.writeMsgWaitForResponse(msg, DTA_RAM_PAGE, false, sTiming.mTimeoutMs)) {
        ZV_LOG(ERR, "DevUpdate", "writeRamPagePart")
            << "Response message DTA_RAM_PAGE could not be read!" << LOG_END;
        return RESULT_UPDATE_ERROR;
    }
    return RESULT_OK;
}
