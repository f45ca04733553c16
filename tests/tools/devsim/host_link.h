// Test helpers: a private device bus per test and a plain driver handle that
// talks to a simulated device byte by byte.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ftd2xx.h"
#include "temp_dir.h"
#include "zvplat/ftdi_control.h"

namespace zvtest {

// A fresh bus folder, set for this process and removed afterwards. The path
// stays short: the sockets live in it.
class ScopedBus {
public:
    ScopedBus() {
        zvplat::setFtdiBusDir(mDir.path());
        zvplat::clearFtdiFailures();
    }
    ~ScopedBus() {
        zvplat::clearFtdiFailures();
        zvplat::setFtdiBusDir("");
    }
    const std::string &dir() const { return mDir.path(); }

private:
    TempDir mDir{"zvbus"};
};

// One driver handle opened by serial number, with the line set as the daemon
// sets it for the byte protocol unless told otherwise. A read waits for the
// bytes it asks for; its time-out only ends a hung test, so it is generous (a
// loaded machine is slow). A test that expects no answer sends a later
// request and reads that request's answer first.
class HostLink {
public:
    static constexpr ULONG kReadLimitMs = 10000;

    explicit HostLink(const std::string &serial, ULONG baud = 38400,
                      ULONG readTimeoutMs = kReadLimitMs) {
        mStatus = FT_OpenEx(const_cast<char *>(serial.c_str()), FT_OPEN_BY_SERIAL_NUMBER, &mHandle);
        if (mStatus != FT_OK)
            return;
        FT_SetBaudRate(mHandle, baud);
        FT_SetTimeouts(mHandle, readTimeoutMs, 1000);
    }
    ~HostLink() {
        if (mHandle)
            FT_Close(mHandle);
    }
    bool ok() const { return mStatus == FT_OK; }
    FT_STATUS status() const { return mStatus; }
    FT_HANDLE handle() const { return mHandle; }

    DWORD write(const std::vector<uint8_t> &bytes, FT_STATUS *st = nullptr) {
        DWORD w = 0;
        FT_STATUS s =
            FT_Write(mHandle, const_cast<uint8_t *>(bytes.data()), DWORD(bytes.size()), &w);
        if (st)
            *st = s;
        return w;
    }
    // Reads n bytes, or fewer when the read time-out passed first.
    std::vector<uint8_t> read(size_t n, FT_STATUS *st = nullptr) {
        std::vector<uint8_t> b(n);
        DWORD got = 0;
        FT_STATUS s = FT_Read(mHandle, b.data(), DWORD(n), &got);
        if (st)
            *st = s;
        b.resize(got);
        return b;
    }
    // Writes a request and reads the expected number of answer bytes.
    std::vector<uint8_t> ask(const std::vector<uint8_t> &request, size_t answerLen) {
        write(request);
        return read(answerLen);
    }

private:
    FT_HANDLE mHandle = nullptr;
    FT_STATUS mStatus = FT_OTHER_ERROR;
};

inline std::vector<uint8_t> bytesOf(const std::string &s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

}  // namespace zvtest
