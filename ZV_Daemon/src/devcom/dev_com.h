// The transport of one device: the bytes between the daemon and the device's
// USB serial converter. DevCom fixes the operations and gives each a
// do-nothing default; DevFtdiUsbCom goes through the converter's driver;
// DevSerCom is the inert transport of a driver node without an id.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "ftd2xx.h"
#include "logging.h"
#include "mutex.h"

class Message;

class DevCom {
public:
    DevCom(int devIdx, const std::string &serNo, int maxBytesInRxQueue);

    virtual void initCom(int baudRate, int readTimeoutMs, int writeTimeoutMs);
    virtual ~DevCom();
    virtual void open();
    virtual void close();
    // One byte 0-255, or -1 when none arrived (the base gives 0).
    virtual int readByte(bool &isRxQueueOk);
    virtual int read(uint8_t *buf, bool &isRxQueueOk, int len, LogType logType);
    // Up to len of the bytes already waiting, without waiting for more; 0
    // when none are waiting (the base has none).
    virtual int readWaiting(uint8_t *buf, bool &isRxQueueOk, int len);
    virtual int write(const std::string &bytes);
    virtual int purgeRx();
    // Waits without mReadWriteMutex until bytes are waiting, at most timeoutMs;
    // false when none came. True also when the device is gone, so that the
    // read that follows reports it. The base waits for nothing: its reads
    // return at once.
    virtual bool waitForData(int timeoutMs);
    virtual void setReadTimeout(int ms);
    virtual void setWriteTimeout(int ms);
    // A message meant for the transport rather than for the device.
    virtual void handleNoProtMsg(const Message &msg);
    virtual std::string toString(const std::string &prefix) const;
    virtual void readEeprom(std::string &serNo);
    virtual void retrSerialNumber(std::string &serNo);

    int mDevIdx;
    std::string mDevSerNum;
    // Set by the thread that initialises or updates the device while its
    // reading thread reads them.
    std::atomic<int> mReadTimeout;
    std::atomic<int> mWriteTimeout;
    Mutex mReadWriteMutex;  // one framed read of the reading thread, or one driver write
    int mMaxBytesInRxQueue;
};

class DevFtdiUsbCom : public DevCom {
public:
    DevFtdiUsbCom(int devIdx, const std::string &serNo, int maxBytesInRxQueue);

    void initCom(int baudRate, int readTimeoutMs, int writeTimeoutMs) override;
    ~DevFtdiUsbCom() override;
    void open() override;
    void close() override;
    int readByte(bool &isRxQueueOk) override;
    int read(uint8_t *buf, bool &isRxQueueOk, int len, LogType logType) override;
    int readWaiting(uint8_t *buf, bool &isRxQueueOk, int len) override;
    int write(const std::string &bytes) override;
    int purgeRx() override;
    bool waitForData(int timeoutMs) override;
    void setReadTimeout(int ms) override;
    void setWriteTimeout(int ms) override;
    void handleNoProtMsg(const Message &msg) override;
    std::string toString(const std::string &prefix) const override;
    void readEeprom(std::string &serNo) override;
    void retrSerialNumber(std::string &serNo) override;

    void setTimeouts(int readMs, int writeMs);
    void handleSetBaudRate(const Message &msg);
    // The driver's version, asked on an open handle (the device's own).
    static uint32_t retrDriverVersion(FT_HANDLE handle);
    static uint32_t retrLibraryVersion();

    // Driver node list (the device-creating part of the enumeration lives
    // with the device object, which it constructs).
    static int getConnectedDevNum(const std::vector<std::string> &specialSerNos,
                                  const std::string &exclusiveSerNo);
    static void getConnectedSerialNoList(std::vector<std::string> &serNos,
                                         const std::string &exclusiveSerNo);
    // Logs once, while more ports are listed than the device table has
    // room for, that the ports beyond are left out.
    static void tellPortsLeftOut(DWORD listed);
    // Whether a node counts as a device of this system.
    static bool isNodeAcceptable(const std::string &serNo, const std::string &description,
                                 const std::vector<std::string> &specialSerNos,
                                 const std::string &exclusiveSerNo);

    uint32_t mDriverVersion;
    uint32_t mLibraryVersion;
    FT_HANDLE mHandle;
    // Marked when bytes arrive; waitForData waits on it (set up by
    // initCom). Without it (the driver refused), waitForData returns at once
    // and the framed read under the lock waits out the read time-out as
    // before.
    EVENT_HANDLE mRxEvent;
    bool mIsRxEventSet = false;
    // Idle passes since the queue was last asked and found empty with no
    // arrival marked after; -1 when the queue must be asked first,
    // BYTES_WAITING when the last read's count found bytes left. Kept under
    // mRxEvent's mutex: the reading thread's wait uses it, and a read's
    // queue count sets it as the wait's own ask would.
    static constexpr int BYTES_WAITING = -2;
    int mQuietWaits = -1;

    // Bytes taken from the driver beyond what a read asked for, handed out
    // first by the reads that follow: one driver read takes a whole frame
    // (and whatever came with it) when the last queue count told it was
    // there. [mAheadBegin, mAheadEnd) of mAhead. Only the thread that reads
    // touches them (the reading thread, or the one that reads before it
    // runs), as it alone reads the driver.
    static constexpr int kAheadRoom = 256;
    uint8_t mAhead[kAheadRoom] = {};
    int mAheadBegin = 0;
    int mAheadEnd = 0;
    // What the driver held at its last count, less what was read from it
    // since: bytes a read may take without waiting.
    DWORD mDriverLeft = 0;

private:
    int aheadCount() const { return mAheadEnd - mAheadBegin; }
    int takeAhead(uint8_t *buf, int len);
    void dropAhead();
    // One driver read for `len` bytes at `buf`: those the last count told
    // of beyond them go ahead. The driver's status.
    FT_STATUS readDriver(uint8_t *buf, int len, int &got);
    // The receive queue as a read leaves it: the bytes ahead and what the
    // driver holds.
    DWORD countAfterRead(FT_STATUS readStatus);

public:

    // Every converter node counts as a device, whatever its description.
    // Set by a client's mode request, read by the checking thread.
    static std::atomic<bool> mAreAllFtdis;
    static const std::string kProductDescription;  // "Zelvapad"
    static constexpr int kMaxNodes = 16;
};

// The inert transport: constant answers, never touches a driver.
class DevSerCom : public DevCom {
public:
    DevSerCom(int devIdx, const std::string &serNo, int maxBytesInRxQueue);

    void initCom(int baudRate, int readTimeoutMs, int writeTimeoutMs) override;
    void open() override;
    void close() override;
    int readByte(bool &isRxQueueOk) override;
    int read(uint8_t *buf, bool &isRxQueueOk, int len, LogType logType) override;
    int write(const std::string &bytes) override;
    void setReadTimeout(int ms) override;
    void setWriteTimeout(int ms) override;
    void handleNoProtMsg(const Message &msg) override;
};

// "0x85 0x7f 0x8d " : the byte dump of the transport's log entries.
std::string devComHexText(const uint8_t *bytes, size_t n);
