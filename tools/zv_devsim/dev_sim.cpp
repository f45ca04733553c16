/*
 * Plays a device at the far end of a DevLink, speaking a byte protocol of framed requests or an
 * ASCII protocol of lines ended by CR. Host events enter through Impl::onEvent, which under one
 * mutex records them, gathers bytes into frames and passes each complete frame to a handler that
 * updates DevState and answers through out(). The methods of DevSim take the same mutex to send
 * frames of their own, silence answers, and read or wait for what the host sent. Observers, and
 * the link's plug and unplug, are called without it, because they can lead back into the device.
 */
#include "dev_sim.h"
#include "dev_link.h"
#include "frame_ids.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <cstdio>
#include <mutex>
#include <thread>

namespace zvsim {

namespace {

constexpr uint8_t kEnd = frame::End;
constexpr uint8_t kCr = 0x0D;

// A start bit, 8 data bits and one stop bit: the line characteristics the
// byte and the ASCII protocol both use.
constexpr int kBitsPerByte = 10;

// Waits shorter than this are not slept at once but carried over.
constexpr std::chrono::microseconds kMinSleep{200};

using Clock = std::chrono::steady_clock;

// Rate of a baud-rate code of SET_RAB_BAUDRATE / SET_LCD_BAUDRATE.
const uint32_t kRates[] = {9600, 19200, 38400, 57600, 76800, 115200};

// Gives 0 to 15 for a digit in either case ('b' gives 11) and -1 for any other character, which
// checkBootLine turns into result '6'.
int hexDigit(uint8_t c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Result character of one boot-loader line: '0' accepted, '2' no 'H' header,
// '3' no ':', '4' too long, '6' bad hex or checksum.
char checkBootLine(const std::vector<uint8_t> &content, std::string &line) {
    // content: controller id, 'H', line characters, '*'
    if (content.size() < 2 || content[1] != 'H')
        return '2';
    size_t endAt = content.size();
    if (content.back() == '*')
        --endAt;
    // With 'H' at index 1, a closing '*' can stand at index 2 at the earliest, so the range is
    // never reversed. With nothing between them the line is empty and the result is '3'.
    line.assign(content.begin() + 2, content.begin() + long(endAt));
    if (line.empty() || line[0] != ':')
        return '3';
    if (line.size() > 80)
        return '4';
    // After the colon come whole pairs of digits, at least five of them: 1 + 10 = 11 characters,
    // as in ":00000001FF".
    if ((line.size() - 1) % 2 != 0 || line.size() < 11)
        return '6';
    // The checksum is the last pair and is summed with the rest, so a good line adds up to a
    // multiple of 256. ":00000001FF" gives 1 + 255 = 256, hence '0'.
    unsigned sum = 0;
    for (size_t i = 1; i + 1 < line.size(); i += 2) {
        int hi = hexDigit(uint8_t(line[i])), lo = hexDigit(uint8_t(line[i + 1]));
        if (hi < 0 || lo < 0)
            return '6';
        sum += unsigned(hi * 16 + lo);
    }
    return (sum & 0xFF) == 0 ? '0' : '6';
}

}  // namespace

// Three bytes at 38400 baud and line speed 1 take 30 / 38400 s, or 781250 ns; line speed 2 halves
// that. A line speed of 0 or less turns the timing off, and a baud rate of 0 is caught before it
// can divide.
std::chrono::nanoseconds wireTime(size_t n, uint32_t baudRate, double lineSpeed) {
    if (lineSpeed <= 0 || baudRate == 0)
        return std::chrono::nanoseconds(0);
    const double seconds = double(n) * kBitsPerByte / (double(baudRate) * lineSpeed);
    return std::chrono::nanoseconds(static_cast<int64_t>(seconds * 1e9));
}

// Takes the low four bits, so callers may pass a value without masking it. The upper half is
// chosen to make the number of set bits even: 5 has two and becomes 0x35 '5', while 7 has three
// and becomes 0x47 'G'. A receiver gets the value back with & 0xF.
uint8_t nibbleChar(int value) {
    int n = value & 0xF;
    int bits = __builtin_popcount(unsigned(n));
    return uint8_t(bits % 2 ? (n | 0x40) : (n | 0x30));
}

std::string ReceivedFrame::hex() const {
    std::string s;
    char b[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The largest output is a blank, two digits and the closing zero, which fills the four
        // bytes of b. The first byte goes without the blank: 0a ff.
        std::snprintf(b, sizeof b, i ? " %02x" : "%02x", bytes[i]);
        s += b;
    }
    return s;
}

// State shared by the link's event calls and the callers of DevSim. Its methods expect the mutex
// to be held, except onEvent, which takes it, and the constructor's first reset, when nobody else
// knows the object yet.
struct DevSim::Impl {
    DevSimConfig cfg;
    mutable std::mutex mutex;
    mutable std::condition_variable cv;
    // Set from plug() to unplug(); while it is null, out() sends nothing.
    std::unique_ptr<DevLink> endpoint;
    DevState st;
    HostLine line;
    // Kept across replugs, as are the silences, pages and firmware lines; clearReceived() empties
    // it.
    std::vector<ReceivedFrame> frames;
    std::vector<zvplat::FtdiHostEvent> lineEvents;
    std::vector<uint8_t> cur;      // frame being received
    std::vector<uint8_t> garbage;  // bytes outside any frame
    std::map<int, int> silenced;   // id -> remaining count (-1 endless)
    std::map<int, std::vector<uint8_t>> pages;
    std::map<int, std::vector<std::string>> firmware;
    bool isOpen = false;
    std::function<void(const ReceivedFrame &)> frameObserver;
    std::function<void(const zvplat::FtdiHostEvent &)> eventObserver;
    // Observer calls gathered under the lock and made after it, so that an
    // observer may use the device.
    std::vector<ReceivedFrame> pendingFrames;
    // When each direction of the line has carried its last byte. A request
    // is read (and recorded) as soon as the host has written it; its answer
    // leaves once the request's last byte would have arrived.
    Clock::time_point txFreeAt;
    Clock::time_point rxFreeAt;
    bool isAnswering = false;  // handling host data: answers wait for rxFreeAt

    bool isAscii() const { return cfg.protocol == Protocol::Ascii; }

    // A host rate of 0 matches any device rate. Otherwise the two must be equal: with the host at
    // 38400 and the device at 115200, input is recorded as garbled and out() sends nothing.
    bool ratesMatch() const { return line.baudRate == 0 || line.baudRate == st.deviceBaud; }

    void resetDevice() {
        // Goes back to the starting state and rate. What was recorded for the test stays, and so
        // does the host's line.
        st = DevState();
        st.deviceBaud = isAscii() ? 9600 : 38400;
        for (auto &v : st.led)
            v = 0;
        for (auto &v : st.ledsInit)
            v = 0;
        // A fixed pattern that differs between neighbours and stays within 7 bits: index 0 gives
        // 5, index 1 gives 14, and index 14 gives 131 & 0x7F = 3.
        for (size_t i = 0; i < st.rawData.size(); ++i)
            st.rawData[i] = int((i * 9 + 5) & 0x7F);
        // Half a frame from before the reset must not join the first bytes after it.
        cur.clear();
        garbage.clear();
    }

    // Sends while holding mutex; the bus never calls back while sending.
    // The frame reaches the host once its bytes have crossed the line; the
    // device is busy until then, as a controller that talks is.
    bool out(const std::vector<uint8_t> &bytes) {
        if (!endpoint || !isOpen || !ratesMatch())
            return false;
        // A motion frame of 15 bytes at 38400 baud and line speed 1 takes 150 / 38400 s, about 3.9
        // ms.
        const std::chrono::nanoseconds wire = wireTime(bytes.size(), st.deviceBaud, cfg.lineSpeed);
        if (wire.count() != 0) {
            const Clock::time_point now = Clock::now();
            // The frame starts at the latest of three times: now, the end of the frame sent
            // before, and, for an answer, the arrival of the request's last byte. A 3-byte request
            // written at 0 has arrived at 0.78 ms at 38400 baud, so its 4-byte answer is through
            // at about 1.82 ms.
            txFreeAt = std::max({now, txFreeAt, isAnswering ? rxFreeAt : now}) + wire;
            // Short waits are carried over to the next frame, so that a fast
            // line does not pay a timer's slack on every frame.
            if (txFreeAt - now >= kMinSleep)
                std::this_thread::sleep_until(txFreeAt);
        }
        return endpoint->send(bytes);
    }

    void record(ReceivedFrame f) {
        frames.push_back(f);
        cv.notify_all();
        if (frameObserver)
            pendingFrames.push_back(f);
    }

    // A run of stray bytes becomes one recorded frame when the next id byte ends it, rather than
    // one frame for each byte.
    void flushGarbage() {
        if (garbage.empty())
            return;
        ReceivedFrame f;
        f.bytes = garbage;
        garbage.clear();
        record(f);
    }

    // Says whether this request stays unanswered and uses up one count. The id's own entry goes
    // before the one for kAll, and just one of them is counted down. A count of 2 swallows two
    // requests: the first leaves 1, the second reaches 0 and erases the entry, so the third is
    // answered. An entry of -1 is not counted and lasts until it is replaced or erased.
    bool takeSilence(int id) {
        for (int key : {id, DevSim::kAll}) {
            auto it = silenced.find(key);
            if (it == silenced.end())
                continue;
            if (it->second > 0 && --it->second == 0)
                silenced.erase(it);
            return true;
        }
        return false;
    }

    // Entry point for everything the link reports. The work is done under the mutex; the observers
    // are copied there and called afterwards, so an observer may send, wait or even replace itself
    // without locking the mutex twice.
    void onEvent(const zvplat::FtdiHostEvent &ev) {
        std::vector<ReceivedFrame> frameCalls;
        std::function<void(const ReceivedFrame &)> frameObs;
        std::function<void(const zvplat::FtdiHostEvent &)> eventObs;
        {
            std::lock_guard<std::mutex> lock(mutex);
            handleEvent(ev);
            // Takes the frames gathered so far and leaves the list empty, so that no frame is
            // reported twice.
            frameCalls.swap(pendingFrames);
            frameObs = frameObserver;
            // Data reaches the observers as frames, not as an event.
            if (ev.kind != zvplat::FtdiHostEvent::Data)
                eventObs = eventObserver;
        }
        if (eventObs)
            eventObs(ev);
        if (frameObs)
            for (const auto &f : frameCalls)
                frameObs(f);
    }

    void handleEvent(const zvplat::FtdiHostEvent &ev) {
        using K = zvplat::FtdiHostEvent;
        if (ev.kind != K::Data)
            lineEvents.push_back(ev);
        switch (ev.kind) {
            case K::Connected:
                isOpen = true;
                line = HostLine();  // line settings belong to one open handle
                cur.clear();
                garbage.clear();
                break;
            case K::Disconnected: isOpen = false; break;
            case K::BaudRate: line.baudRate = ev.value; break;
            case K::DataCharacteristics:
                // With any other number of bytes the settings stay as they were.
                if (ev.bytes.size() == 3) {
                    line.wordLength = ev.bytes[0];
                    line.stopBits = ev.bytes[1];
                    line.parity = ev.bytes[2];
                }
                break;
            case K::FlowControl:
                line.flowControl = int(ev.value);
                if (ev.bytes.size() == 2) {
                    line.xon = ev.bytes[0];
                    line.xoff = ev.bytes[1];
                }
                break;
            case K::Rts: line.rts = int(ev.value); break;
            case K::Purge: ++line.purges; break;
            case K::Reset: ++line.resets; break;
            case K::UsbParameters:
                line.usbIn = ev.value;
                line.usbOut = ev.value2;
                break;
            case K::Timeouts:
                line.readTimeout = ev.value;
                line.writeTimeout = ev.value2;
                line.hasTimeouts = true;
                break;
            case K::Data:
                // At unequal rates the whole chunk becomes one garbled frame. It is neither parsed
                // nor answered, and a frame begun earlier stays open.
                if (!ratesMatch()) {
                    ReceivedFrame f;
                    f.bytes = ev.bytes;
                    f.isGarbled = true;
                    record(f);
                    break;
                }
                // Makes out() wait for rxFreeAt. Frames that the device sends on its own do not
                // follow a request, so the flag is cleared after the loop.
                isAnswering = true;
                // The bytes were on their way while earlier answers were sent.
                rxFreeAt = std::max(rxFreeAt, Clock::now());
                for (uint8_t b : ev.bytes) {
                    // Moved on byte by byte and before the byte is handled, so an answer waits for
                    // the end of its own request and not for the whole chunk. With two 3-byte
                    // requests in one event, the first answer waits three byte times and the
                    // second six.
                    rxFreeAt += wireTime(1, st.deviceBaud, cfg.lineSpeed);
                    isAscii() ? asciiByte(b) : byteByte(b);
                }
                isAnswering = false;
                break;
        }
        // Wakes waitOpen(), whose condition changes with Connected.
        cv.notify_all();
    }

    // --- byte protocol ------------------------------------------------------

    void byteByte(uint8_t b) {
        // A byte from 0x80 up, other than the end byte, begins a frame wherever it comes. The
        // receiver thus finds its place again after noise or a frame that broke off.
        if (b >= 0x80 && b != kEnd) {
            flushGarbage();
            if (!cur.empty()) {  // a new id before the end byte: the old frame broke off
                ReceivedFrame f;
                f.bytes = cur;
                record(f);
                sendErr(3);
            }
            cur.assign(1, b);
            return;
        }
        // Without an open frame even an end byte counts as stray.
        if (cur.empty()) {
            garbage.push_back(b);
            return;
        }
        cur.push_back(b);
        if (b == kEnd) {
            ReceivedFrame f;
            f.bytes = cur;
            f.isComplete = true;
            // Cleared before the frame is handled, which from here on works on the copy in f.
            cur.clear();
            record(f);
            handleFrame(f.bytes);
        }
    }

    // The device byte is 0 here; sendError() can fill it.
    void sendErr(int code) { out({frame::DtaError, 0, uint8_t(code & 0x7F), 0, kEnd}); }

    // Echoes the transceiver byte of the request. The data goes out as given, so callers keep each
    // byte within 7 bits, or it could be taken for an id or an end byte.
    void reply(uint8_t id, uint8_t t, std::vector<uint8_t> data) {
        std::vector<uint8_t> f{id, t};
        f.insert(f.end(), data.begin(), data.end());
        f.push_back(kEnd);
        out(f);
    }

    // A 14-bit value travels as two 7-bit bytes, high part first: 300 gives 2 and 44, 8192 gives
    // 64 and 0. Higher bits are dropped.
    static uint8_t hi7(int v) { return uint8_t((v >> 7) & 0x7F); }
    static uint8_t lo7(int v) { return uint8_t(v & 0x7F); }

    // One request as it arrived: the whole frame, its transceiver byte and
    // its first data byte (0 when it has none).
    struct Request {
        // Refers to the frame held by byteByte, so a Request must not outlive its handler.
        const std::vector<uint8_t> &f;
        uint8_t t;
        uint8_t d1;
    };
    // How the device takes one request id: its frame length (id to end byte;
    // 0 when the content decides, see isWellFormed), its handler, and for
    // the requests of one stored value whether it sets it, the answer's id
    // and the value's place.
    struct RequestRow {
        uint8_t id;
        int length;
        void (Impl::*handle)(const Request &, const RequestRow &);
        bool isSet = false;
        uint8_t answer = 0;
        int DevState::*value = nullptr;
    };

    void handleFrame(const std::vector<uint8_t> &f) {
        const RequestRow *row = findRequest(f[0]);
        if (row == nullptr) {
            sendErr(frame::ErrUnknownId);
            return;
        }
        // The handlers index the frame without further checks and rely on this one. It comes
        // before the silence, so a malformed request gets its error even while its id is silenced,
        // and uses up no count.
        if (!isWellFormed(*row, f)) {
            sendErr(frame::ErrLength);
            return;
        }
        // A silenced request is dropped before its handler: it stays recorded but changes nothing
        // in the device.
        if (takeSilence(f[0]))
            return;
        (this->*row->handle)(Request{f, f[1], f.size() > 3 ? f[2] : uint8_t(0)}, *row);
    }

    static const RequestRow kRequests[];
    static const RequestRow *findRequest(uint8_t id);
    static bool isWellFormed(const RequestRow &row, const std::vector<uint8_t> &f);

    // --- request handlers (one per kind of request; see kRequests) ---------

    void setDataRate(const Request &r, const RequestRow &row) {
        // The reverse of hi7 and lo7: bytes 2 and 44 give 2 * 128 + 44 = 300.
        st.sendDelay = r.f[2] * 128 + r.f[3];
        getDataRate(r, row);
    }
    void getDataRate(const Request &r, const RequestRow &) {
        reply(frame::DtaDataRate, r.t, {hi7(st.sendDelay), lo7(st.sendDelay)});
    }
    // The host turns the wheel of a device that has none: counted, not answered.
    void wheelRight(const Request &, const RequestRow &) { ++st.wheelFromHost; }
    void wheelLeft(const Request &, const RequestRow &) { --st.wheelFromHost; }

    void getPsdData(const Request &r, const RequestRow &) {
        std::vector<uint8_t> d;
        for (int w : st.sensorWords) {
            d.push_back(hi7(w));
            d.push_back(lo7(w));
        }
        reply(frame::DtaPsdData, r.t, d);
    }
    void getPsdLedData(const Request &r, const RequestRow &) {
        std::vector<uint8_t> d;
        for (int v : st.rawData)
            d.push_back(uint8_t(v & 0x7F));
        reply(frame::DtaPsdLedData, r.t, d);
    }

    // A Set request of one value stores it (when the row names its place)
    // and is answered with the value, as its Get request is.
    void oneValue(const Request &r, const RequestRow &row) {
        // The row tells the requests apart. SetSens with data byte 3 stores 3 in st.sens and
        // answers DtaSens with 3; GetSens has isSet false and answers with what is stored.
        if (row.isSet)
            st.*(row.value) = r.d1;
        reply(row.answer, r.t, {uint8_t(st.*(row.value))});
    }

    void setLedsInit(const Request &r, const RequestRow &) {
        std::vector<uint8_t> d;
        // The row's frame length of 36 leaves 33 value bytes between the transceiver byte and the
        // end byte, so ledsInit may not have more entries than that.
        for (size_t i = 0; i < st.ledsInit.size(); ++i) {
            if (r.f[2 + i] != 16)
                st.ledsInit[i] = r.f[2 + i];  // 16 asks without setting
            d.push_back(uint8_t(st.ledsInit[i]));
        }
        reply(frame::DtaLedsInit, r.t, d);
    }
    void setLeds(const Request &r, const RequestRow &row) {
        st.leds = {r.f[2], r.f[3], r.f[4]};
        getLeds(r, row);
    }
    void getLeds(const Request &r, const RequestRow &) {
        reply(frame::DtaLeds, r.t,
              {uint8_t(st.leds[0]), uint8_t(st.leds[1]), uint8_t(st.leds[2])});
    }
    void led(const Request &r, const RequestRow &row) {
        if (r.d1 >= st.led.size()) {
            sendErr(frame::ErrIndex);
            return;
        }
        // Just the set request has a value at index 3; in the shorter get request the end byte
        // stands there.
        if (row.isSet)
            st.led[r.d1] = r.f[3];
        reply(frame::DtaLed, r.t, {r.d1, uint8_t(st.led[r.d1])});
    }
    void setDsplString(const Request &r, const RequestRow &) {
        if (r.d1 >= st.dsplRows.size()) {
            sendErr(frame::ErrIndex);
            return;
        }
        // The text lies between the length byte and the end byte. With length 5 the frame has 10
        // bytes, and the text is bytes 4 to 8.
        st.dsplRows[r.d1].assign(r.f.begin() + 4, r.f.end() - 1);
        reply(frame::DtaDsplString, r.t, {r.d1, r.f[3]});
    }
    // Part `part` (0..7) of a 264-byte page, 33 bytes as two nibbles each.
    void writeRamPage(const Request &r, const RequestRow &) {
        const int page = r.f[2] * 128 + r.f[3], part = r.f[4];
        if (part > 7) {
            sendErr(frame::ErrValue);
            return;
        }
        // The first part to arrive creates the page filled with zeros. Later parts find it at full
        // size and overwrite just their own 33 bytes, so the parts may come in any order.
        auto &p = pages[page];
        p.resize(264, 0);
        // The high nibble comes first: in part 1, nibbles 4 and 7 at indexes 5 and 6 store 0x47 at
        // page byte 33. The 66 nibbles after five leading bytes, plus the end byte, make up the
        // row's length of 72.
        for (int i = 0; i < 33; ++i)
            p[size_t(part * 33 + i)] =
                uint8_t((r.f[5 + 2 * i] & 0xF) << 4 | (r.f[6 + 2 * i] & 0xF));
        reply(frame::DtaRamPage, r.t, {r.f[2], r.f[3], r.f[4]});
    }
    void setLcdColor(const Request &r, const RequestRow &) {
        st.lcdColor = {r.f[2], r.f[3], r.f[4]};
        reply(frame::DtaLcdColor, r.t, {r.f[2], r.f[3], r.f[4]});
    }
    void getVersion(const Request &r, const RequestRow &) {
        reply(frame::DtaVersion, r.t,
              {uint8_t(cfg.deviceNo & 0x7F), hi7(cfg.mainBoard), lo7(cfg.mainBoard),
               hi7(cfg.dsplBoard), lo7(cfg.dsplBoard), hi7(cfg.ballBoard), lo7(cfg.ballBoard)});
    }
    // The answer still goes out at the old rate; the device switches after it.
    void setRabBaudRate(const Request &r, const RequestRow &) {
        // The code is an index into kRates, checked before use: 5 is the last one and means
        // 115200.
        if (r.d1 >= std::size(kRates)) {
            sendErr(frame::ErrValue);
            return;
        }
        st.rabBaudCode = r.d1;
        reply(frame::DtaRabBaudRate, r.t, {r.d1});
        // Set after the reply, because out() checks and times against this rate: switched earlier,
        // it would hold back the answer from a host still at the old one.
        st.deviceBaud = kRates[r.d1];
    }
    void setLcdBaudRate(const Request &r, const RequestRow &) {
        if (r.d1 >= std::size(kRates)) {
            sendErr(frame::ErrValue);
            return;
        }
        // Just the code is kept; the rate towards the host does not change.
        st.lcdBaudCode = r.d1;
        reply(frame::DtaLcdBaudRate, r.t, {r.d1});
    }
    // A reset asked for by the host is counted and leaves the boot loader, but the other settings
    // stay, unlike in the overload without arguments that plug() uses.
    void resetDevice(const Request &r, const RequestRow &) {
        ++st.resets;
        st.blMode = 0;
        reply(frame::DtaResetDevice, r.t, {});
    }
    // The boot loader of controller 1, 2 or 4.
    void setBlMode(const Request &r, const RequestRow &) {
        if (r.d1 != 1 && r.d1 != 2 && r.d1 != 4) {
            sendErr(frame::ErrValue);
            return;
        }
        st.blMode = r.d1;
        reply(frame::DtaBlMode, r.t, {r.d1});
    }
    void setBlSynch(const Request &r, const RequestRow &) {
        // Needs an earlier setBlMode, or sendBootLoaderMode, for the same controller; a mode of 0
        // means that no boot loader is running.
        if (st.blMode == 0 || r.d1 != st.blMode) {
            sendErr(frame::ErrValue);
            return;
        }
        reply(frame::DtaBlSynch, r.t, {r.d1});
    }
    void setBlLine(const Request &r, const RequestRow &) {
        // Drops id, transceiver byte and end byte. isWellFormed asks for at least 5 bytes, so
        // content has two or more and content[0] exists.
        std::vector<uint8_t> content(r.f.begin() + 2, r.f.end() - 1);
        if (st.blMode == 0 || content[0] != st.blMode) {
            sendErr(frame::ErrValue);
            return;
        }
        std::string lineText;
        char result = checkBootLine(content, lineText);
        // A refused line is not kept, but its result character still goes back to the host.
        if (result == '0')
            firmware[st.blMode].push_back(lineText);
        reply(frame::DtaBlLine, r.t, {uint8_t(result)});
    }

    // --- ASCII protocol -----------------------------------------------------

    void asciiByte(uint8_t b) {
        cur.push_back(b);
        if (b != kCr)
            return;
        ReceivedFrame f;
        f.bytes = cur;
        f.isComplete = true;
        cur.clear();
        record(f);
        handleLine(f.bytes);
    }

    void asciiOut(char letter, const std::vector<uint8_t> &chars) {
        std::vector<uint8_t> l{uint8_t(letter)};
        l.insert(l.end(), chars.begin(), chars.end());
        l.push_back(kCr);
        out(l);
    }

    std::vector<uint8_t> axesChars() const {
        std::vector<uint8_t> d;
        for (int v : st.axes) {
            unsigned u = unsigned(v + 0x8000) & 0xFFFF;
            for (int s = 12; s >= 0; s -= 4)
                d.push_back(nibbleChar(int(u >> s)));
        }
        return d;
    }

    // Names the refused letter by its two nibbles: 'x' is 0x78, so the line is "eAGH".
    void asciiError(uint8_t letter) {
        asciiOut('e', {nibbleChar(1), nibbleChar(letter >> 4), nibbleChar(letter & 0xF)});
    }

    void handleLine(const std::vector<uint8_t> &l) {
        uint8_t letter = l[0];
        size_t n = l.size() - 1;  // without CR
        // A value for 'm' or 'n' makes the line just as long, but nibbleChar never yields 'Q', so
        // a query cannot be mistaken for a value.
        bool isQuery = n == 2 && l[1] == 'Q';
        // Comes before the length checks, so a silenced letter gets no error line either, unlike
        // in the byte protocol.
        if (takeSilence(letter))
            return;
        switch (letter) {
            case 'm':
                if (!isQuery && n != 2)
                    return asciiError(letter);
                if (!isQuery)
                    st.stdMode = l[1] & 0xF;
                asciiOut('m', {nibbleChar(st.stdMode)});
                break;
            case 'c':
                if (!isQuery && n != 3)
                    return asciiError(letter);
                // Two characters carry one byte, high nibble first: "cAH" stores 0x18 and is
                // answered with "cAH".
                if (!isQuery)
                    st.cmprMode = (l[1] & 0xF) << 4 | (l[2] & 0xF);
                asciiOut('c', {nibbleChar(st.cmprMode >> 4), nibbleChar(st.cmprMode)});
                break;
            case 'q':
                if (!isQuery && n != 3)
                    return asciiError(letter);
                if (!isQuery)
                    st.asciiSens = {l[1] & 0xF, l[2] & 0xF};
                asciiOut('q', {nibbleChar(st.asciiSens[0]), nibbleChar(st.asciiSens[1])});
                break;
            case 'n':
                if (!isQuery && n != 2)
                    return asciiError(letter);
                if (!isQuery)
                    st.asciiNullRad = l[1] & 0xF;
                asciiOut('n', {nibbleChar(st.asciiNullRad)});
                break;
            case 'p':
                if (!isQuery && n != 3)
                    return asciiError(letter);
                if (!isQuery)
                    st.asciiDelayCodes = {l[1] & 0xF, l[2] & 0xF};
                asciiOut('p',
                         {nibbleChar(st.asciiDelayCodes[0]), nibbleChar(st.asciiDelayCodes[1])});
                break;
            case 'z':
                if (n != 1)
                    return asciiError(letter);
                // Zeroes the axes that 'd' reports; sensorWords stays as it is.
                st.axes = {0, 0, 0, 0, 0, 0};
                asciiOut('z', {});
                break;
            case 'd':
                if (!isQuery)
                    return asciiError(letter);
                asciiOut('d', axesChars());
                break;
            case 'u': {
                if (!isQuery)
                    return asciiError(letter);
                std::vector<uint8_t> d;
                // Just the low four bits of each raw value travel: 14 goes out as 'N'.
                for (int v : st.rawData)
                    d.push_back(nibbleChar(v));
                asciiOut('u', d);
                break;
            }
            default: asciiError(letter); break;
        }
    }
};

// Every request of the byte protocol that the device answers or takes.
const DevSim::Impl::RequestRow DevSim::Impl::kRequests[] = {
    {frame::SetDataRate, 5, &Impl::setDataRate},
    {frame::GetDataRate, 3, &Impl::getDataRate},
    {frame::WheelRight, 3, &Impl::wheelRight},
    {frame::WheelLeft, 3, &Impl::wheelLeft},
    {frame::GetPsdData, 3, &Impl::getPsdData},
    {frame::GetPsdLedData, 3, &Impl::getPsdLedData},
    {frame::SetSens, 4, &Impl::oneValue, true, frame::DtaSens, &DevState::sens},
    {frame::GetSens, 3, &Impl::oneValue, false, frame::DtaSens, &DevState::sens},
    {frame::SetThresh, 4, &Impl::oneValue, true, frame::DtaThresh, &DevState::thresh},
    {frame::GetThresh, 3, &Impl::oneValue, false, frame::DtaThresh, &DevState::thresh},
    {frame::SetLedsInit, 36, &Impl::setLedsInit},
    {frame::SetLeds, 6, &Impl::setLeds},
    {frame::GetLeds, 3, &Impl::getLeds},
    {frame::SetLed, 5, &Impl::led, true},
    {frame::GetLed, 4, &Impl::led, false},
    {frame::SetDsplString, 0, &Impl::setDsplString},
    {frame::WriteRamPage, 72, &Impl::writeRamPage},
    {frame::SetLcdColor, 6, &Impl::setLcdColor},
    {frame::SetLcd, 4, &Impl::oneValue, true, frame::DtaLcd, &DevState::lcd},
    {frame::GetLcd, 3, &Impl::oneValue, false, frame::DtaLcd, &DevState::lcd},
    {frame::GetVersion, 3, &Impl::getVersion},
    {frame::SetRabBaudRate, 4, &Impl::setRabBaudRate},
    {frame::SetLcdBaudRate, 4, &Impl::setLcdBaudRate},
    {frame::SetLang, 4, &Impl::oneValue, true, frame::DtaLang, &DevState::lang},
    {frame::SetStatusFields, 4, &Impl::oneValue, true, frame::DtaStatusFields,
     &DevState::statusFields},
    {frame::SetDomField, 4, &Impl::oneValue, true, frame::DtaDomField, &DevState::dom},
    {frame::Set2dField, 4, &Impl::oneValue, true, frame::Dta2dField, &DevState::rot},
    {frame::SetWheelMode, 4, &Impl::oneValue, true, frame::DtaWheelMode, &DevState::wheelMode},
    {frame::SetTimeMode, 4, &Impl::oneValue, true, frame::DtaTimeMode, &DevState::timeMode},
    {frame::SetRhMode, 4, &Impl::oneValue, true, frame::DtaRhMode, &DevState::rhMode},
    {frame::SetResetDevice, 3, &Impl::resetDevice},
    {frame::SetLcdBlocked, 4, &Impl::oneValue, true, frame::DtaLcdBlocked,
     &DevState::lcdBlocked},
    {frame::SetBlMode, 4, &Impl::setBlMode},
    {frame::SetBlSynch, 4, &Impl::setBlSynch},
    {frame::SetBlLine, 0, &Impl::setBlLine},
};

// Returns the first row with this id, so an id must stand in the table once. Defined below the
// table because the loop needs its size, which the declaration in the class leaves open.
const DevSim::Impl::RequestRow *DevSim::Impl::findRequest(uint8_t id) {
    for (const RequestRow &row : kRequests)
        if (row.id == id)
            return &row;
    return nullptr;
}

// A display row carries its length in its fourth byte; a boot-loader line
// at least the controller and one character.
bool DevSim::Impl::isWellFormed(const RequestRow &row, const std::vector<uint8_t> &f) {
    // A fixed length must match exactly. For a display row the size is tested first, so that f[3]
    // can be read: length 5 asks for a frame of 10 bytes.
    if (row.length != 0)
        return int(f.size()) == row.length;
    if (row.id == frame::SetDsplString)
        return f.size() >= 5 && f.size() == size_t(5 + f[3]);
    return f.size() >= 5;
}

// With isPlugNow set, an exception from plug() leaves the constructor.
DevSim::DevSim(DevSimConfig cfg, bool isPlugNow)
    : mCfg(std::move(cfg)), mImpl(std::make_unique<Impl>()) {
    mImpl->cfg = mCfg;
    mImpl->resetDevice();
    if (isPlugNow)
        plug();
}

// The link must be gone before Impl is destroyed, since its events reach Impl through a plain
// pointer.
DevSim::~DevSim() {
    unplug();
}

void DevSim::plug() {
    std::unique_ptr<DevLink> ep;
    {
        std::lock_guard<std::mutex> lock(mImpl->mutex);
        // Plugging a plugged device changes nothing; its state is not reset either.
        if (mImpl->endpoint)
            return;
        mImpl->resetDevice();  // plugging in powers the device up
        mImpl->isOpen = false;
    }
    Impl *impl = mImpl.get();
    auto handler = [impl](const zvplat::FtdiHostEvent &ev) { impl->onEvent(ev); };
    ep = mCfg.ptyLink.empty() ? makeBusLink(handler) : makePtyLink(handler, mCfg.ptyLink);
    zvplat::FtdiDeviceInfo info = mCfg.node;
    info.serialNumber = mCfg.serialNumber;
    info.description = mCfg.description;
    // The id the bus gave last time, when none was asked for: kept across
    // replugs (the same port gives the same id) while no other device has
    // taken it meanwhile.
    if (info.locId == 0 && mBusLocId != 0) {
        info.locId = mBusLocId;
        info.isLocIdWish = true;
    }
    // The device answers through its link from the moment a host can reach
    // it: a host may open it and send a request before plug() returns. The
    // link is plugged without the lock, as its thread delivers events.
    DevLink *link = ep.get();
    {
        std::lock_guard<std::mutex> lock(mImpl->mutex);
        mImpl->endpoint = std::move(ep);
    }
    try {
        link->plug(info);
    } catch (...) {
        // Takes the link out again, so that isPlugged() says false and plug() can be tried once
        // more. As ep is declared outside this block, the link is destroyed after the lock is
        // released.
        std::lock_guard<std::mutex> lock(mImpl->mutex);
        ep = std::move(mImpl->endpoint);
        throw;
    }
    // An id fixed in the configuration is used again by every plug() anyway, so just one given by
    // the bus is remembered.
    if (mCfg.node.locId == 0)
        mBusLocId = link->locId();
}

void DevSim::unplug() {
    std::unique_ptr<DevLink> ep;
    {
        // Taken out first, so that from here on senders find the device unplugged. A frame being
        // sent holds the mutex, so it is finished before the link goes.
        std::lock_guard<std::mutex> lock(mImpl->mutex);
        ep = std::move(mImpl->endpoint);
    }
    if (ep)
        ep->unplug();  // without our lock: its thread may be delivering an event
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    mImpl->isOpen = false;
    mImpl->cv.notify_all();
}

void DevSim::replug() {
    unplug();
    plug();
}

bool DevSim::isPlugged() const {
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    return mImpl->endpoint != nullptr;
}

bool DevSim::isOpen() const {
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    return mImpl->isOpen;
}

bool DevSim::waitOpen(int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mImpl->mutex);
    // Returns true at once when a host already has the device open, and false when the time runs
    // out.
    return mImpl->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return mImpl->isOpen; });
}

bool DevSim::sendMotion(const std::array<int, 6> &values) {
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    if (mImpl->isAscii()) {
        // Kept, so that a later 'd' query reports the same position. In the byte protocol the
        // motion is sent without changing sensorWords.
        mImpl->st.axes = values;
        std::vector<uint8_t> l{'d'};
        auto chars = mImpl->axesChars();
        l.insert(l.end(), chars.begin(), chars.end());
        l.push_back(kCr);
        return mImpl->out(l);
    }
    std::vector<uint8_t> f{frame::DtaPsdData, mCfg.ownTransceiverByte};
    for (int w : values) {
        f.push_back(uint8_t((w >> 7) & 0x7F));
        f.push_back(uint8_t(w & 0x7F));
    }
    f.push_back(kEnd);
    return mImpl->out(f);
}

bool DevSim::sendKeys(uint32_t mask) {
    // Keys travel active-low: a pressed key clears its bit.
    struct Bit {
        int byte, bit;
    };
    static const Bit kMap[17] = {{4, 5}, {4, 4}, {4, 3}, {4, 2}, {4, 1}, {4, 0},
                                 {4, 6}, {3, 0}, {3, 1}, {3, 2}, {3, 4}, {3, 3},
                                 {3, 5}, {2, 0}, {3, 6}, {2, 1}, {2, 2}};
    // Index 0 is a filler, so that kMap can number the data bytes from 1. With mask 1, key 0
    // clears bit 5 of byte 4: 0x7F becomes 0x5F. Mask 0 leaves 0x7F in the three key bytes, which
    // reports all keys released, and mask bits from 17 up are ignored.
    uint8_t d[5] = {0, 0x00, 0x7F, 0x7F, 0x7F};  // d1 unused
    for (int k = 0; k < 17; ++k)
        if (mask & (1u << k))
            d[kMap[k].byte] = uint8_t(d[kMap[k].byte] & ~(1u << kMap[k].bit));
    return sendFrame(frame::DtaKeyData, {d[1], d[2], d[3], d[4]});
}

bool DevSim::sendWheel(int steps) {
    bool ok = true;
    // One frame for each step: -3 sends three WheelLeft frames. The call stands before "&& ok", so
    // the remaining steps are still sent after one has failed.
    for (int i = 0; i < (steps < 0 ? -steps : steps); ++i)
        ok = sendFrame(steps > 0 ? frame::WheelRight : frame::WheelLeft, {}) && ok;
    return ok;
}

bool DevSim::sendButton(uint8_t frameId) {
    return sendFrame(frameId, {});
}

bool DevSim::sendError(int code, int deviceByte) {
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    // Code 1 with device byte 0x6D goes out as "eA6M" in ASCII; the byte protocol puts the device
    // byte before the code, each cut to 7 bits.
    if (mImpl->isAscii())
        return mImpl->out(
            {'e', nibbleChar(code), nibbleChar(deviceByte >> 4), nibbleChar(deviceByte), kCr});
    return mImpl->out(
        {frame::DtaError, uint8_t(deviceByte & 0x7F), uint8_t(code & 0x7F), 0, kEnd});
}

// Sends the announcement alone; the device's own rate stays, unlike after a SetRabBaudRate
// request.
bool DevSim::sendBaudRateChange(int code) {
    return sendFrame(frame::DtaRabBaudRate, {uint8_t(code & 0x7F)});
}

bool DevSim::sendReset() {
    return sendFrame(frame::DtaResetDevice, {});
}

bool DevSim::sendBootLoaderMode(int controller) {
    {
        // Set before the frame leaves, so that a host answering at once with SetBlSynch finds the
        // mode active. The lock ends with this block because sendFrame takes the mutex itself.
        std::lock_guard<std::mutex> lock(mImpl->mutex);
        mImpl->st.blMode = controller;
    }
    return sendFrame(frame::DtaBlMode, {uint8_t(controller & 0x7F)});
}

// A negative transceiverByte stands for the configured one. The data is not masked, so a test can
// also send bytes that break the frame.
bool DevSim::sendFrame(uint8_t id, const std::vector<uint8_t> &data, int transceiverByte) {
    std::vector<uint8_t> f{
        id, uint8_t(transceiverByte < 0 ? mCfg.ownTransceiverByte : transceiverByte)};
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(kEnd);
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    return mImpl->out(f);
}

bool DevSim::sendRaw(const std::vector<uint8_t> &bytes) {
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    return mImpl->out(bytes);
}

bool DevSim::sendGarbage(size_t count, uint32_t seed) {
    std::vector<uint8_t> b;
    // The same seed gives the same bytes, and seed 0 counts as 1. Bits 16 to 23 are used because
    // the low bits of such a generator repeat after a short cycle; seed 1 starts with 0xC6.
    uint32_t x = seed ? seed : 1;
    for (size_t i = 0; i < count; ++i) {
        x = x * 1103515245u + 12345u;
        b.push_back(uint8_t(x >> 16));
    }
    return sendRaw(b);
}

// An unknown name returns false and leaves kind as it was.
bool noiseKindOf(const std::string &name, NoiseKind &kind) {
    static const std::pair<const char *, NoiseKind> kNames[] = {{"no-id", NoiseKind::NoId},
                                                                {"random", NoiseKind::Random},
                                                                {"end", NoiseKind::End},
                                                                {"clean", NoiseKind::Clean}};
    for (const auto &[n, k] : kNames) {
        if (name == n) {
            kind = k;
            return true;
        }
    }
    return false;
}

// Sends up to count bytes in pieces of 10 ms at the given rate and returns how many the link took,
// fewer if the host goes away. It writes to the link directly, so neither the baud rates nor the
// wire time of out() matter here.
size_t DevSim::sendStream(NoiseKind kind, size_t count, uint32_t bytesPerSecond, uint32_t seed) {
    if (bytesPerSecond == 0)
        return 0;
    std::vector<uint8_t> motion{frame::DtaPsdData, mCfg.ownTransceiverByte};
    for (int i = 0; i < 6; ++i) {
        motion.push_back(uint8_t((8192 >> 7) & 0x7F));
        motion.push_back(uint8_t(8192 & 0x7F));
    }
    motion.push_back(kEnd);
    uint32_t x = seed ? seed : 1;
    size_t pos = 0;  // bytes of the stream made so far
    // Makes the next byte of the stream. NoId clears the top bit, so no byte can begin a frame,
    // while Random uses all 256 values. Clean repeats the 15-byte motion frame; its last frame is
    // cut short when count is not a multiple of 15.
    auto nextByte = [&]() -> uint8_t {
        const size_t i = pos++;
        switch (kind) {
        case NoiseKind::NoId:
        case NoiseKind::Random:
            x = x * 1103515245u + 12345u;
            return uint8_t(kind == NoiseKind::NoId ? (x >> 16) & 0x7F : (x >> 16) & 0xFF);
        case NoiseKind::End:
            return kEnd;
        case NoiseKind::Clean:
            break;
        }
        return motion[i % motion.size()];
    };
    const auto tick = std::chrono::milliseconds(10);
    const Clock::time_point start = Clock::now();
    size_t sent = 0;
    // The amount due is counted from the start, not piece by piece, so rounding does not add up:
    // at 11520 bytes per second, 115, 230 and 345 bytes are due after the first three pieces. At
    // under 100 bytes per second some pieces are empty.
    for (int64_t n = 1; sent < count; ++n) {
        // What the schedule has due by the end of this piece.
        const size_t due = std::min(count, size_t(double(bytesPerSecond) * 0.01 * double(n)));
        std::vector<uint8_t> piece;
        while (pos < due)
            piece.push_back(nextByte());
        if (!piece.empty()) {
            // Taken for one piece at a time, so host events and other senders get their turn in
            // between.
            std::lock_guard<std::mutex> lock(mImpl->mutex);
            if (!mImpl->endpoint || !mImpl->isOpen || !mImpl->endpoint->send(piece))
                return sent;
            sent += piece.size();
        }
        // Sleeps towards a time reckoned from the start, so a late wake-up does not shift the
        // pieces after it.
        std::this_thread::sleep_until(start + n * tick);
    }
    return sent;
}

void DevSim::silence(int requestId, int count) {
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    // Replaces a count still running. A negative count lasts until it is changed or answer() is
    // called, and 0 ends the silence.
    mImpl->silenced[requestId] = count < 0 ? -1 : count;
    if (count == 0)
        mImpl->silenced.erase(requestId);
}

void DevSim::answer(int requestId) {
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    // kAll lifts the silences of single ids too. A single id lifts just its own, so an entry for
    // kAll still keeps that request unanswered.
    if (requestId == kAll)
        mImpl->silenced.clear();
    else
        mImpl->silenced.erase(requestId);
}

void DevSim::shortWriteNext(int bytes) {
    // Has no effect while unplugged, and is not remembered for the next plug.
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    if (mImpl->endpoint)
        mImpl->endpoint->limitNextWrite(bytes);
}

void DevSim::setSensorWords(const std::array<int, 6> &words) {
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    // Both protocols then report the same position: GetPsdData reads sensorWords, the 'd' query
    // reads axes. The next plug() resets both.
    mImpl->st.sensorWords = words;
    mImpl->st.axes = words;
}

void DevSim::setVersions(int deviceNo, int mainBoard, int dsplBoard, int ballBoard) {
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    // The copy in Impl answers GetVersion and mCfg is kept equal to it. Neither is touched by
    // resetDevice, so the versions survive a replug.
    mCfg.deviceNo = mImpl->cfg.deviceNo = deviceNo;
    mCfg.mainBoard = mImpl->cfg.mainBoard = mainBoard;
    mCfg.dsplBoard = mImpl->cfg.dsplBoard = dsplBoard;
    mCfg.ballBoard = mImpl->cfg.ballBoard = ballBoard;
}

std::vector<ReceivedFrame> DevSim::received() const {
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    auto v = mImpl->frames;
    // Added to the returned copy alone, so this list can be one longer than receivedCount() says.
    // A frame still waiting for its end byte is not listed.
    if (!mImpl->garbage.empty()) {  // a run of stray bytes still open
        ReceivedFrame f;
        f.bytes = mImpl->garbage;
        v.push_back(f);
    }
    return v;
}

size_t DevSim::receivedCount() const {
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    return mImpl->frames.size();
}

void DevSim::clearReceived() {
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    // A frame being received is kept and will be recorded whole.
    mImpl->frames.clear();
    mImpl->garbage.clear();
}

bool DevSim::waitForFrame(int id, int timeoutMs, ReceivedFrame *outFrame) const {
    std::unique_lock<std::mutex> lock(mImpl->mutex);
    const ReceivedFrame *found = nullptr;
    // Looks through everything recorded since the last clearReceived(), so a frame that came
    // before the call counts as well; the first complete one with this id is taken.
    bool ok = mImpl->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (const auto &f : mImpl->frames)
            if (f.id() == id && f.isComplete) {
                found = &f;
                return true;
            }
        return false;
    });
    // The mutex is held again after the wait, so the list cannot have grown and found still points
    // into it.
    if (ok && outFrame)
        *outFrame = *found;
    return ok;
}

// Counts the whole record, garbled and broken-off frames included, not just those that arrive
// during the call.
bool DevSim::waitForFrames(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mImpl->mutex);
    return mImpl->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return mImpl->frames.size() >= count; });
}

HostLine DevSim::hostLine() const {
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    return mImpl->line;
}

std::vector<zvplat::FtdiHostEvent> DevSim::lineEvents() const {
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    return mImpl->lineEvents;
}

DevState DevSim::state() const {
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    return mImpl->st;
}

std::map<int, std::vector<uint8_t>> DevSim::pages() const {
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    return mImpl->pages;
}

std::vector<std::string> DevSim::firmwareLines(int controller) const {
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    // Looked up with find, because the index operator would add an empty entry for a controller
    // that was merely asked about.
    auto it = mImpl->firmware.find(controller);
    return it == mImpl->firmware.end() ? std::vector<std::string>{} : it->second;
}

// The observer runs in the thread that delivers the host's events, so a slow one holds up the next
// event. An empty function turns it off; an event being handled may still call the one before.
void DevSim::setFrameObserver(std::function<void(const ReceivedFrame &)> observer) {
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    mImpl->frameObserver = std::move(observer);
}

void DevSim::setEventObserver(std::function<void(const zvplat::FtdiHostEvent &)> observer) {
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    mImpl->eventObserver = std::move(observer);
}

}  // namespace zvsim
