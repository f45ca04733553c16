// Firmware, RAM-image and display-picture updates against the simulated
// device's boot loader and page store.
#include "dev_prot_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device_test_support.h"
#include "file_util.h"
#include "log_capture.h"
#include "logging.h"
#include "zvplat/system_control.h"

namespace {

using devtest::DeviceFixture;

// ---- Intel-HEX records, written from the record format ----

std::string hex2(int v) {
    char b[3];
    std::snprintf(b, sizeof b, "%02X", v & 0xFF);
    return b;
}

std::string hexRecord(int addr, int type, const std::vector<int> &data) {
    int sum = static_cast<int>(data.size()) + ((addr >> 8) & 0xFF) + (addr & 0xFF) + type;
    std::string s =
        ":" + hex2(static_cast<int>(data.size())) + hex2(addr >> 8) + hex2(addr) + hex2(type);
    for (int d : data) {
        s += hex2(d);
        sum += d;
    }
    return s + hex2(-sum);
}

const std::string END_RECORD = ":00000001FF";

// n lines: n - 1 data records of 16 bytes, then the end record.
std::vector<std::string> hexLines(int n) {
    std::vector<std::string> lines;
    for (int i = 0; i < n - 1; ++i) {
        std::vector<int> data;
        for (int k = 0; k < 16; ++k) {
            data.push_back((i * 7 + k * 13) & 0xFF);
        }
        lines.push_back(hexRecord(i * 16, 0, data));
    }
    lines.push_back(END_RECORD);
    return lines;
}

// ---- a daemon double that records what an update asks of the daemon ----

class UpdateDaemonDouble : public devtest::DaemonDouble {
public:
    using DaemonDouble::DaemonDouble;
    void setRemoveAllDevices(bool isToRemove) override {
        if (isToRemove) {
            ++mRemoveAllCount;
        }
    }
    bool isUpdateDoneSent() const override {
        ++mDoneSentPolls;
        return mIsDoneSent;
    }
    void setUpdateDoneSent(bool isSent) override { mIsDoneSent = isSent; }
    void showMainWindow(bool isShown) override {
        std::lock_guard<std::mutex> guard(mWindowMutex);
        mWindowShown.push_back(isShown);
    }
    void setStatusText(const std::string &text) override {
        std::lock_guard<std::mutex> guard(mWindowMutex);
        mStatusTexts.push_back(text);
    }
    std::vector<std::string> statusTexts() {
        std::lock_guard<std::mutex> guard(mWindowMutex);
        return mStatusTexts;
    }
    std::vector<bool> windowShown() {
        std::lock_guard<std::mutex> guard(mWindowMutex);
        return mWindowShown;
    }

    std::mutex mWindowMutex;
    std::vector<std::string> mStatusTexts;
    std::vector<bool> mWindowShown;
    std::atomic<int> mRemoveAllCount{0};
    mutable std::atomic<int> mDoneSentPolls{0};
    std::atomic<bool> mIsDoneSent{false};
};

class DevUpdateTest : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        mUpdateDaemon = std::make_unique<UpdateDaemonDouble>(*mSettings);
        // The device double of the fixture is replaced by the recording one.
        mDaemon.reset();
        mSavedTiming = DevUpdate::sTiming;
        DevUpdate::sTiming.mTimeoutMs = 1000;
        DevUpdate::sTiming.mResetDelayMs = 5;
        DevUpdate::sTiming.mSynchRetryDelayMs = 5;
        DevUpdate::sTiming.mDoneSentPollMs = 5;
        // Hundreds of pages: the line runs fast and the device's wait for each
        // answer looks every millisecond instead of every 10. No test here
        // measures the wire time; the simulator's own tests do.
        mSavedDeviceTiming = Device::sTiming;
        Device::sTiming.mAnswerPollMs = 1;

        mLog.emplace("zv_update_log", "update_log.txt", std::initializer_list<LogType>{TRC});
    }

    void TearDown() override {
        mLog.reset();
        mDevices.clear();
        DevUpdate::sTiming = mSavedTiming;
        Device::sTiming = mSavedDeviceTiming;
        DeviceFixture::TearDown();
        mUpdateDaemon.reset();
    }

    Device &makeUpdDevice(const std::string &serNo = "ZV0001") {
        zvsim::DevSimConfig cfg;
        cfg.serialNumber = serNo;
        cfg.lineSpeed = kFastLine;
        mSim = &plugSim(cfg);
        mDevices.push_back(devsupport::makeStartedDevice(mUpdateDaemon.get(), 0, nodeFor(serNo)));
        Device &dev = *mDevices.back();
        // Let the initialisation finish before the update's frames are counted.
        Util::sleepMs(200);
        mSim->clearReceived();
        return dev;
    }

    std::string writeFile(const std::string &name, const std::string &content) {
        const std::string path = mDir + "/" + name;
        zvtest::writeFile(path, content);
        return path;
    }

    std::string writeHex(const std::string &name, const std::vector<std::string> &lines,
                         const char *eol = "\r\n") {
        std::string content;
        for (const std::string &l : lines) {
            content += l + eol;
        }
        return writeFile(name, content);
    }

    std::string log() { return mLog->text(); }

    // A hundred times the device's line rate.
    static constexpr double kFastLine = 100;

    std::unique_ptr<UpdateDaemonDouble> mUpdateDaemon;
    std::optional<zvtest::LogCapture> mLog;
    DevUpdateTiming mSavedTiming;
    DeviceTiming mSavedDeviceTiming;
    zvsim::DevSim *mSim = nullptr;
};

// ---- the firmware file check, without a device ----

TEST(DevUpdateHexCheck, RecordsAreCheckedByTheirFormat) {
    struct Case {
        std::string line;
        bool isValid;
        int type;
    };
    const Case cases[] = {
        {END_RECORD, true, 1},
        {":00000001ff", true, 1},
        {hexRecord(0x1234, 0, {1, 2, 3}), true, 0},
        {hexRecord(0, 4, {0, 0}), true, 4},
        {":00000001FE", false, -1},            // checksum
        {"00000001FF", false, -1},             // no colon
        {":0000001FF", false, -1},             // odd digit count
        {":0000000G01FF", false, -1},          // not a hex digit
        {":01000000FF", false, -1},            // count says one data byte, none there
        {hexRecord(0, 6, {}), false, -1},      // unknown record type
        {hexRecord(0, 1, {0x0F}), false, -1},  // an end record with data
        {hexRecord(0x10, 1, {}), true, 1},     // the end record at another address
        {"", false, -1},
        {":", false, -1},
    };
    for (const Case &c : cases) {
        int type = -1;
        EXPECT_EQ(DevUpdate::isHexRecord(c.line, &type), c.isValid) << c.line;
        if (c.isValid) {
            EXPECT_EQ(type, c.type) << c.line;
        }
    }
}

TEST(DevUpdateHexCheck, WholeFileCheckedUpToItsEndRecord) {
    const std::vector<std::string> good = hexLines(5);
    {
        // CR LF and LF line ends; lines after the end record are not taken.
        std::istringstream in(good[0] + "\r\n" + good[1] + "\n" + good[2] + "\r\n" + good[3] +
                              "\n" + good[4] + "\r\nanything after the end\n");
        std::vector<std::string> lines;
        std::string err;
        EXPECT_EQ(DevUpdate::readHexFile(in, "f.hex", lines, err), 0) << err;
        EXPECT_EQ(lines, good);
    }
    const std::string tooLong = hexRecord(0, 0, std::vector<int>(35, 0x11));  // 81 characters
    ASSERT_EQ(tooLong.size(), 81u);
    const std::string longest = hexRecord(0, 0, std::vector<int>(34, 0x11));  // 79 characters
    struct Case {
        std::vector<std::string> lines;
        int result;
        std::string errPart;
    };
    const std::vector<Case> cases = {
        {{good[0], tooLong, END_RECORD}, 6, "Line 2 of file 'f.hex' is longer than 80 characters!"},
        {{good[0], longest, END_RECORD}, 0, ""},
        {{good[0], ":0400000001020304F0", END_RECORD},
         6,
         "Line 2 of file 'f.hex' is no valid HEX record!"},
        {{good[0], "", END_RECORD}, 6, "Line 2 of file 'f.hex' is no valid HEX record!"},
        {{good[0], good[1]}, 6, "File 'f.hex' has no end record!"},
        {{}, 6, "File 'f.hex' has no end record!"},
    };
    for (const Case &c : cases) {
        std::string content;
        for (const std::string &l : c.lines) {
            content += l + "\r\n";
        }
        std::istringstream in(content);
        std::vector<std::string> lines;
        std::string err;
        EXPECT_EQ(DevUpdate::readHexFile(in, "f.hex", lines, err), c.result) << content;
        if (c.result != 0) {
            EXPECT_EQ(err, c.errPart);
            EXPECT_TRUE(lines.empty());
        } else {
            EXPECT_EQ(lines, c.lines);
        }
    }
}

// ---- firmware through the boot loader ----

TEST_F(DevUpdateTest, FirmwareLinesFromFirstToLastThenResetAndRecreation) {
    Device &dev = makeUpdDevice();
    DevGenProt &prot = genProt(dev);
    const std::vector<std::string> lines = hexLines(100);
    const std::string path = writeHex("WMQ_2_9.hex", lines);
    // A client fetches the 100 % state at once.
    mUpdateDaemon->mIsDoneSent = true;

    EXPECT_EQ(dev.updateFirmwareOrRam(path, true), 0);

    EXPECT_EQ(mSim->firmwareLines(FMW_MCU_MAIN), lines);
    const zvsim::DevState st = mSim->state();
    EXPECT_EQ(st.resets, 1);
    EXPECT_EQ(st.blMode, 0);
    EXPECT_EQ(prot.mFmwMcuId, 0);
    EXPECT_EQ(prot.mUpdtTotal, 100);
    EXPECT_EQ(prot.mUpdtDone, 100);
    EXPECT_EQ(mUpdateDaemon->mRemoveAllCount, 1);

    // The frames in order: boot loader mode, synchronisation, the lines, the reset.
    const std::vector<zvsim::ReceivedFrame> frames = mSim->received();
    ASSERT_EQ(frames.size(), 103u);
    EXPECT_EQ(frames[0].hex(), "e8 7f 01 8d");
    EXPECT_EQ(frames[1].hex(), "ea 7f 01 8d");
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string body(frames[2 + i].bytes.begin() + 2, frames[2 + i].bytes.end() - 1);
        EXPECT_EQ(body, std::string("\x01H") + lines[i] + "*") << i;
    }
    EXPECT_EQ(frames[102].id(), 0xE2);

    const std::string text = log();
    EXPECT_NE(text.find("Record 0/100 written to Main."), std::string::npos);
    EXPECT_NE(text.find("Record 99/100 written to Main."), std::string::npos);
    EXPECT_EQ(text.find("Record 100/100"), std::string::npos);

    // The same progress reaches the daemon's status line; a silent update
    // leaves the main window alone.
    const std::vector<std::string> texts = mUpdateDaemon->statusTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Record 0/100 written to Main."), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Record 99/100 written to Main."), texts.end());
    EXPECT_TRUE(mUpdateDaemon->windowShown().empty());
}

// The boot loader refuses a line (checksum error): the update ends with the
// error result, without the reset, and the rest of the file is not sent.
TEST_F(DevUpdateTest, LineRefusedByTheBootLoaderEndsTheUpdateWithoutReset) {
    Device &dev = makeUpdDevice();
    DevGenProt &prot = genProt(dev);
    const std::vector<std::string> lines = hexLines(20);
    const std::string path = writeHex("WMQ.hex", lines);
    mUpdateDaemon->mIsDoneSent = true;

    // The observer sees a line after the simulator has answered it: the fifth
    // line's own answer is silenced one line ahead and replaced by a refusal.
    int served = 0;
    mSim->setFrameObserver([&](const zvsim::ReceivedFrame &f) {
        if (f.id() != 0xEC) {
            return;
        }
        ++served;
        if (served == 4) {
            mSim->silence(0xEC, 1);
        } else if (served == 5) {
            mSim->sendRaw({0xED, 0x7F, '6', 0x8D});
        }
    });
    EXPECT_EQ(dev.updateFirmwareOrRam(path, true), 6);
    mSim->setFrameObserver(nullptr);

    EXPECT_EQ(mSim->state().resets, 0);
    EXPECT_EQ(mUpdateDaemon->mRemoveAllCount, 0);
    EXPECT_EQ(prot.mLastBlLineResult, '6');
    EXPECT_LT(prot.mUpdtDone, prot.mUpdtTotal);
    EXPECT_LE(mSim->firmwareLines(FMW_MCU_MAIN).size(), 5u);
}

TEST_F(DevUpdateTest, BadFirmwareLineRefusedBeforeAnythingIsSent) {
    Device &dev = makeUpdDevice();
    DevGenProt &prot = genProt(dev);
    std::vector<std::string> lines = hexLines(100);
    lines[49][5] = lines[49][5] == '0' ? '1' : '0';  // checksum no longer matches
    const std::string bad = writeHex("WDQ.hex", lines);
    std::vector<std::string> longLines = hexLines(10);
    longLines[4] = hexRecord(0x40, 0, std::vector<int>(35, 0xAB));  // 81 characters
    const std::string tooLong = writeHex("WSQ.hex", longLines);
    std::vector<std::string> noEnd = hexLines(10);
    noEnd.pop_back();
    const std::string unfinished = writeHex("WMQ.hex", noEnd);

    for (const std::string &path : {bad, tooLong, unfinished}) {
        EXPECT_EQ(dev.updateFirmwareOrRam(path, true), 6) << path;
        EXPECT_EQ(prot.mFmwMcuId, 0) << path;
    }
    Util::sleepMs(100);
    EXPECT_EQ(mSim->receivedCount(), 0u);
    EXPECT_EQ(mSim->state().resets, 0);
    EXPECT_EQ(mUpdateDaemon->mRemoveAllCount, 0);
    EXPECT_NE(log().find("Line 50 of file '" + bad + "' is no valid HEX record!"),
              std::string::npos);
}

TEST_F(DevUpdateTest, FileNameAndExtensionChooseTheUpdate) {
    Device &dev = makeUpdDevice();
    const std::vector<std::string> lines = hexLines(3);
    struct Case {
        std::string name;
        bool isWritten;
        int result;
    };
    const Case cases[] = {
        {"W0Q.hex", true, 5},                        // no controller letter: wrong controller
        {"WXQ.hex", true, 5}, {"WMQ.HEX", true, 6},  // the extension is compared exactly
        {"WMQ.txt", true, 6}, {"WMQ", true, 6},     {"gone.hex", false, 6},  // missing file
    };
    for (const Case &c : cases) {
        const std::string path = c.isWritten ? writeHex(c.name, lines) : mDir + "/" + c.name;
        EXPECT_EQ(dev.updateFirmwareOrRam(path, true), c.result) << c.name;
    }
    Util::sleepMs(100);
    EXPECT_EQ(mSim->receivedCount(), 0u);
    const std::string text = log();
    EXPECT_NE(text.find("Wrong controller ID '48' detected! Do not rename the update file!"),
              std::string::npos);
    EXPECT_NE(text.find("Unknown file extension 'HEX' detected!"), std::string::npos);
    EXPECT_NE(text.find("File '" + mDir + "/gone.hex' not found!"), std::string::npos);
}

TEST_F(DevUpdateTest, InteractiveFailuresShowTheirBoxSilentOnesDoNot) {
    Device &dev = makeUpdDevice();
    zvplat::resetSystemRecords();
    const std::string missing = mDir + "/WMQ.hex";
    const std::string renamed = writeHex("W0Q.hex", hexLines(3));
    std::vector<std::string> bad = hexLines(3);
    bad[1] += "00";
    const std::string broken = writeHex("WDQ.hex", bad);

    for (int i = 0; i < 3; ++i) {
        zvplat::pushMsgBoxAnswer(IDOK);
    }
    EXPECT_EQ(dev.updateFirmwareOrRam(missing, false), 6);
    EXPECT_EQ(dev.updateFirmwareOrRam(renamed, false), 5);
    EXPECT_EQ(dev.updateFirmwareOrRam(broken, false), 6);
    EXPECT_EQ(dev.updateFirmwareOrRam(missing, true), 6);
    EXPECT_EQ(dev.updateFirmwareOrRam(renamed, true), 5);

    const std::vector<zvplat::MsgBoxRecord> boxes = zvplat::shownMsgBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    const std::string texts[] = {
        "File '" + missing + "' not found!",
        "Wrong controller ID '48' detected! Do not rename the update file!",
        "Line 2 of file '" + broken + "' is no valid HEX record!"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(boxes[i].text, texts[i]);
        EXPECT_EQ(boxes[i].caption, "Zelvane Firmware Update");
        EXPECT_EQ(boxes[i].type, static_cast<UINT>(MB_OK | MB_SETFOREGROUND | MB_SYSTEMMODAL));
    }
    zvplat::resetSystemRecords();
}

TEST_F(DevUpdateTest, UnansweredLineFailsWithoutResetAndKeepsTheBootLoader) {
    Device &dev = makeUpdDevice();
    DevGenProt &prot = genProt(dev);
    const std::vector<std::string> lines = hexLines(20);
    const std::string path = writeHex("WSQ.hex", lines);

    // The device answers the first lines, then stays silent.
    int served = 0;
    mSim->setFrameObserver([&](const zvsim::ReceivedFrame &f) {
        if (f.id() == 0xEC && ++served == 5) {
            mSim->silence(0xEC);
        }
    });
    EXPECT_EQ(dev.updateFirmwareOrRam(path, true), 6);
    mSim->setFrameObserver(nullptr);
    mSim->answer(0xEC);

    // Partial firmware: no reset, no re-creation, the controller stays in its
    // boot loader and the failure shows in the update state.
    EXPECT_EQ(mSim->state().resets, 0);
    EXPECT_EQ(mUpdateDaemon->mRemoveAllCount, 0);
    EXPECT_EQ(prot.mFmwMcuId, -FMW_MCU_SENSOR);
    EXPECT_LT(prot.mUpdtDone, prot.mUpdtTotal);
    EXPECT_NE(log().find("writeFmwFile() returned with ec = 6"), std::string::npos);

    // The failed state first turns back (the default file is looked for
    // under no name), then the controller's default file completes the update.
    EXPECT_EQ(dev.updateFirmwareOrRam(mDir + "/other.hex", true), 6);
    EXPECT_EQ(prot.mFmwMcuId, FMW_MCU_SENSOR);
    mSim->clearReceived();
    EXPECT_EQ(dev.updateFirmwareOrRam(mDir + "/other.hex", true), 0);
    EXPECT_EQ(prot.mFmwMcuId, 0);
    EXPECT_EQ(mSim->state().resets, 1);
    EXPECT_EQ(mUpdateDaemon->mRemoveAllCount, 1);
    // The boot loader was still waiting: no new mode frame, straight to the lines.
    const std::vector<zvsim::ReceivedFrame> frames = mSim->received();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].id(), 0xEA);
}

TEST_F(DevUpdateTest, SilentUpdateWaitsForTheFetchedStateBeforeTheReset) {
    Device &dev = makeUpdDevice();
    const std::string path = writeHex("WMQ.hex", hexLines(4));
    mUpdateDaemon->mIsDoneSent = false;
    // Nobody fetches the 100 %: the wait gives up after its polls and resets.
    EXPECT_EQ(dev.updateFirmwareOrRam(path, true), 0);
    EXPECT_GE(mUpdateDaemon->mDoneSentPolls, DevUpdate::sTiming.mDoneSentPolls);
    EXPECT_EQ(mSim->state().resets, 1);
}

// ---- RAM image and picture ----

TEST_F(DevUpdateTest, RamImagePagesStoredAsInTheFile) {
    Device &dev = makeUpdDevice();
    DevGenProt &prot = genProt(dev);
    std::string content;
    for (int i = 0; i < 1000; ++i) {
        content += static_cast<char>((i * 37 + 11) & 0xFF);
    }
    const std::string path = writeFile("image.qrb", content);

    EXPECT_EQ(dev.updateFirmwareOrRam(path, true), 0);

    const std::map<int, std::vector<uint8_t>> pages = mSim->pages();
    ASSERT_EQ(pages.size(), 3u);  // the last 208 bytes make no page
    for (int p = 0; p < 3; ++p) {
        ASSERT_EQ(pages.count(p), 1u) << p;
        const std::vector<uint8_t> want(content.begin() + p * 264, content.begin() + (p + 1) * 264);
        EXPECT_EQ(pages.at(p), want) << p;
    }
    EXPECT_EQ(mSim->state().resets, 1);
    EXPECT_EQ(mUpdateDaemon->mRemoveAllCount, 1);
    EXPECT_EQ(prot.mFmwMcuId, 0);
    EXPECT_EQ(prot.mUpdtDone, 3);
    const std::string text = log();
    EXPECT_NE(text.find("Record 1/3 written to RAM."), std::string::npos);
    EXPECT_NE(text.find("Record 3/3 written to RAM."), std::string::npos);
}

TEST_F(DevUpdateTest, FailedRamPageEndsWithErrorAndNoReset) {
    Device &dev = makeUpdDevice();
    DevGenProt &prot = genProt(dev);
    const std::string path = writeFile("image.qrb", std::string(264 * 4, '\x5A'));
    // Page 1 part 1 is the last part answered; part 2 is not.
    mSim->setFrameObserver([&](const zvsim::ReceivedFrame &f) {
        if (f.id() == 0xAA && f.bytes.size() > 4 && f.bytes[3] == 1 && f.bytes[4] == 1) {
            mSim->silence(0xAA);
        }
    });
    EXPECT_EQ(dev.updateFirmwareOrRam(path, true), 6);
    mSim->setFrameObserver(nullptr);
    mSim->answer(0xAA);
    EXPECT_EQ(mSim->state().resets, 0);
    EXPECT_EQ(mUpdateDaemon->mRemoveAllCount, 0);
    EXPECT_EQ(prot.mFmwMcuId, 0);
    EXPECT_EQ(prot.mUpdtDone, 1);
    const std::string text = log();
    EXPECT_NE(text.find("Error writing RamPagePart 2!"), std::string::npos);
    EXPECT_NE(text.find("Error writing RamPage 1!"), std::string::npos);
}

TEST_F(DevUpdateTest, MissingRamImageOrPictureGivesFileError) {
    Device &dev = makeUpdDevice();
    EXPECT_EQ(dev.updateFirmwareOrRam(mDir + "/none.qrb", true), 2);
    EXPECT_EQ(dev.updateFirmwareOrRam(mDir + "/none.bmp", true), 2);
    EXPECT_EQ(dev.updateFirmwareOrRam(writeFile("short.bmp", "BM"), true), 2);
    Util::sleepMs(100);
    EXPECT_EQ(mSim->receivedCount(), 0u);
}

TEST_F(DevUpdateTest, PlainByteProtocolWritesNoPages) {
    Device &dev = makeUpdDevice("G0001");
    const std::string path = writeFile("image.qrb", std::string(264 * 2, '\x01'));
    EXPECT_EQ(dev.updateFirmwareOrRam(path, true), 0);
    EXPECT_EQ(dev.updateFirmwareOrRam(mDir + "/any.bmp", true), 0);
    EXPECT_EQ(genProt(dev).mFmwMcuId, 0);
    Util::sleepMs(100);
    EXPECT_EQ(mSim->receivedCount(), 0u);
    EXPECT_TRUE(mSim->pages().empty());
}

TEST_F(DevUpdateTest, CancelStopsBetweenPagesWithoutReset) {
    Device &dev = makeUpdDevice();
    DevGenProt &prot = genProt(dev);
    const std::string path = writeFile("big.qrb", std::string(264 * 60, '\x33'));
    std::atomic<int> result{-100};
    std::thread update([&] { result = dev.updateFirmwareOrRam(path, true); });
    while (prot.mUpdtDone < 2) {
        Util::sleepMs(5);
    }
    prot.waitForUpdateEnd();
    update.join();
    EXPECT_EQ(result, 6);
    EXPECT_LT(prot.mUpdtDone, 60);
    EXPECT_EQ(mSim->state().resets, 0);
    EXPECT_EQ(mUpdateDaemon->mRemoveAllCount, 0);
}

TEST_F(DevUpdateTest, DeviceRemovedDuringAnUpdateStopsIt) {
    Device &dev = makeUpdDevice();
    DevGenProt &prot = genProt(dev);
    // The simulator takes bytes faster than a line would: each frame is held
    // for the wire time of a page (264 bytes at 38400 baud), so that the
    // update is still running when the device goes.
    mSim->setFrameObserver([](const zvsim::ReceivedFrame &) { Util::sleepMs(70); });
    const std::string path = writeFile("big.qrb", std::string(264 * 60, '\x44'));
    std::atomic<int> result{-100};
    std::thread update([&] { result = dev.updateFirmwareOrRam(path, true); });
    while (prot.mUpdtDone < 2) {
        Util::sleepMs(5);
    }
    // The device object goes away (unplugged, or removed by the daemon): its
    // destructor stops the update and waits for it before the protocol goes.
    mDevices.clear();
    update.join();
    EXPECT_EQ(result, 6);
    EXPECT_EQ(mSim->state().resets, 0);
    EXPECT_EQ(mUpdateDaemon->mRemoveAllCount, 0);
    EXPECT_LT(mSim->pages().size(), 60u);
}

// The picture: rows from the last one stored to the first, half a row a
// page, pages from 1600.
TEST_F(DevUpdateTest, PicturePagesHoldTheRowsTopFirst) {
    Device &dev = makeUpdDevice();
    DevGenProt &prot = genProt(dev);
    // A 176 x 220 bitmap, 24 bits, bottom-up; the colour tells row and column.
    auto colour = [](int x, int y) {
        return std::array<int, 3>{(x * 5) & 0xFF, (y * 3) & 0xFF, (x + y) & 0xFF};  // r g b
    };
    std::string bmp;
    auto le32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bmp += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto le16 = [&](uint16_t v) {
        bmp += static_cast<char>(v & 0xFF);
        bmp += static_cast<char>(v >> 8);
    };
    bmp += "BM";
    le32(54 + 176 * 220 * 3);
    le32(0);
    le32(54);
    le32(40);
    le32(176);
    le32(220);
    le16(1);
    le16(24);
    for (int i = 0; i < 6; ++i)
        le32(0);
    for (int y = 0; y < 220; ++y) {
        for (int x = 0; x < 176; ++x) {
            const auto c = colour(x, y);
            bmp += static_cast<char>(c[2]);
            bmp += static_cast<char>(c[1]);
            bmp += static_cast<char>(c[0]);
        }
    }
    const std::string path = writeFile("logo.bmp", bmp);
    // 3520 exchanges: a short read time-out lets the writes in between the
    // reading thread's reads sooner.
    static_cast<DevFtdiUsbCom *>(dev.mDevComP.get())->setTimeouts(2, 0);

    EXPECT_EQ(dev.updateFirmwareOrRam(path, true), 0);

    const std::map<int, std::vector<uint8_t>> pages = mSim->pages();
    ASSERT_EQ(pages.size(), 440u);
    EXPECT_EQ(pages.begin()->first, 1600);
    EXPECT_EQ(pages.rbegin()->first, 2039);
    for (int p = 0; p < 440; ++p) {
        const std::vector<uint8_t> &page = pages.at(1600 + p);
        const int y = 219 - p / 2;
        for (int k = 0; k < 88; ++k) {
            const int x = (p % 2) * 88 + k;
            const auto c = colour(x, y);
            const int v = ((c[0] >> 3) << 11) | ((c[1] >> 2) << 5) | (c[2] >> 3);
            ASSERT_EQ(page[static_cast<size_t>(2 * k)], v >> 8) << "page " << p << " pixel " << k;
            ASSERT_EQ(page[static_cast<size_t>(2 * k + 1)], v & 0xFF)
                << "page " << p << " pixel " << k;
        }
    }
    EXPECT_EQ(mSim->state().resets, 1);
    EXPECT_EQ(prot.mFmwMcuId, 0);
    const std::string text = log();
    EXPECT_NE(text.find("Record 1/440 written to Image."), std::string::npos);
    EXPECT_NE(text.find("Record 440/440 written to Image."), std::string::npos);
}

}  // namespace
