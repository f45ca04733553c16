// Firmware, RAM-image and display-picture updates of a byte-protocol device.
//
// The entry is DevGenProt::updateFirmwareOrRam, which picks the kind of update
// by the file's extension: "hex" firmware lines through the controller's boot
// loader, "qrb" RAM pages, "bmp" the display picture as RAM pages from page
// 1600. The steps of one update live in DevUpdate, built on the stack of the
// thread that runs the update.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

class DevGenProt;

// Waits of an update; tests shorten them.
struct DevUpdateTiming {
    int mTimeoutMs = 5000;         // time-out of every wait for a device answer
    int mResetDelayMs = 1000;      // before and after the reset
    int mSynchRetryDelayMs = 200;  // between two synchronisation attempts
    int mDoneSentPollMs = 500;     // poll of the "100 % fetched" flag (silent update)
    int mDoneSentPolls = 15;
};

class DevUpdate {
public:
    static DevUpdateTiming sTiming;

    static constexpr int HEX_LINE_MAX = 80;
    static constexpr int RAM_PAGE_SIZE = 264;
    static constexpr int RAM_PART_SIZE = 33;
    static constexpr int RAM_PARTS = 8;
    static constexpr int PICTURE_START_PAGE = 1600;

    // Result codes (the message head's error codes).
    static constexpr int RESULT_OK = 0;
    static constexpr int RESULT_FILE_IO_ERROR = 2;
    static constexpr int RESULT_WRONG_COMMAND = 5;
    static constexpr int RESULT_UPDATE_ERROR = 6;

    DevUpdate(DevGenProt &prot, bool isSilent);

    int updateFirmware(const std::string &filePathNameInput);
    int updateRam(const std::string &path, int startPage);
    int updateBitmap(const std::string &path);

    // While a controller waits in its boot loader, any path names that
    // controller's default file in the same folder.
    std::string getFmwFilePathName(const std::string &filePathNameInput);

    // Reads the firmware file up to and including its end record and checks
    // every line: at most 80 characters, a well-formed record with a right
    // checksum, and an end record at all. 0 and the lines, or 6 and errText.
    static int readHexFile(std::istream &in, const std::string &path,
                           std::vector<std::string> &lines, std::string &errText);
    // Whether a line is an Intel-HEX record: ':', pairs of hex digits, the
    // length its count byte gives, a known record type, a zero byte sum.
    static bool isHexRecord(const std::string &line, int *recordType = nullptr);
    // Complete 264-byte pages of a RAM image; a shorter rest is dropped.
    static int readRamFile(const std::string &path, std::vector<std::vector<uint8_t>> &pages);
    // The picture as pages: rows from the last one stored to the first, two
    // pages a row, 176 bytes of pixels in each page.
    static int bitmapToPages(const std::string &path, std::vector<std::vector<uint8_t>> &pages);

private:
    int checkOnInputErrors(bool isOpen, const std::string &path, char letter);
    int setBootloaderMode(int id);
    int setSynchMode(int id);
    int writeFmwFile(const std::vector<std::string> &lines, int id, const std::string &target);
    int waitUntilUpdateDoneIsSent();
    int resetDevice();
    int writeRamImage(const std::vector<std::vector<uint8_t>> &pages, int startPage);
    int writeRamPage(const std::vector<uint8_t> &page, int pageNo);
    int writeRamPagePart(const uint8_t *data, int pageNo, int partNo);

    void reportError(const std::string &function, const std::string &text);
    void showProgress(const std::string &text);
    void showWindow(bool isShown);
    // Stops at once when the update was cancelled (the device is going away).
    bool isCancelled(const char *function);
    // Sleeps, but no longer than the update may go on.
    void pause(int ms);

    DevGenProt &mProt;
    bool mIsSilent;
};
