// Simulated Zelvapad device on the local device bus: test equipment.
//
// A DevSim is one device. It appears on the bus ($ZV_FTDI_BUS, see
// zvplat/ftdi_control.h) with its serial number, description and EEPROM
// fields, answers the driver's open like a real chip, and speaks either the
// byte protocol (38400 baud; id byte 128..237, transceiver byte, data bytes,
// end byte 0x8D) or the legacy ASCII protocol (9600 baud; a letter, nibble
// characters, CR). It is written from the frame tables of the device
// protocols and shares no code with the daemon's protocol classes.
//
// Usage in a test (the device runs on the bus's own thread; no extra thread
// is needed):
//
//     zvplat::setFtdiBusDir(tmpDir);               // a private bus
//     zvsim::DevSimConfig cfg;
//     cfg.serialNumber = "ZV123";                 // description "Zelvapad"
//     zvsim::DevSim dev(cfg);                     // plugged at once
//     ... daemon / transport opens "ZV123" ...
//     dev.sendMotion({8192, 8192, 8192, 8192, 8192, 8192});  // raw sensor words
//     dev.sendKeys(1u << 0);                      // key 1 pressed (mask bit = key)
//     dev.sendWheel(+2);                          // two steps right
//     dev.silence(0xB7);                          // no answer to GET_VERSION
//     ASSERT_TRUE(dev.waitForFrame(0x8E, 2000));  // SET_SENS arrived
//     auto frames = dev.received();               // every frame, in order
//     EXPECT_EQ(frames[0].hex(), "b7 7f 8d");
//     dev.state().sens; dev.pages(); dev.hostLine().baudRate;
//     dev.unplug();                               // open handle now fails
//
// Answers: every request frame of the byte protocol gets its answer frame
// (SET_x and GET_x by DTA_x with the request's transceiver byte); an unknown
// id gets an error frame with code 1, a frame of the wrong length code 3, an
// out-of-range index code 5, a value out of range code 2. The device speaks
// only while the host's line rate matches its own (38400, or what
// SET_RAB_BAUDRATE chose; 9600 for ASCII); until the host has set a rate the
// device takes the line as matching. Bytes that arrive while the rates differ
// are logged as garbled and not answered.
//
// Wire time: every byte takes the time of its 10 bits on the line (a start
// bit, 8 data bits, a stop bit) at the device's line rate, in each direction:
// an answer leaves no sooner than its request's last byte would have crossed
// the line, and every frame of the device reaches the host only after its
// own bytes have (received() lists a request as soon as the host wrote it;
// the device is busy while it sends, so a send call returns after it). The line
// speed factor scales that rate (DevSimConfig::lineSpeed, the program's
// --line-speed): 1 is real time, 10 ten times as fast, 0 no wire time at all.
//
// Scripts: see runScript in sim_script.h and the zv_devsim program.
#pragma once
#include "zvplat/ftdi_control.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zvsim {

enum class Protocol {
    Byte,
    Ascii
};

struct DevSimConfig {
    std::string serialNumber = "ZV000001";
    std::string description = "Zelvapad";
    Protocol protocol = Protocol::Byte;
    // Further node and EEPROM fields; its serial number and description are
    // replaced by the two above.
    zvplat::FtdiDeviceInfo node;
    // Version frame: device number and the three board versions.
    int deviceNo = 1;
    int mainBoard = 150;
    int dsplBoard = 150;
    int ballBoard = 120;
    // Transceiver byte of the frames the device sends on its own.
    uint8_t ownTransceiverByte = 127;
    // Factor on the line rate: 1 real time, larger faster, 0 no wire time.
    double lineSpeed = 1.0;
    // Empty: the device is on the bus. Else it is a pseudo-terminal whose
    // host side is linked at this path (a stand-in for /dev/ttyUSB<n>); the
    // host's line settings are then not seen as events (read them with
    // tcgetattr on the link), and shortWriteNext does nothing.
    std::string ptyLink;
};

// The time n bytes take on a line of that rate, sped up by lineSpeed (zero
// for a lineSpeed of 0).
std::chrono::nanoseconds wireTime(size_t n, uint32_t baudRate, double lineSpeed);

// One frame (byte protocol: id .. 0x8D; ASCII: letter .. CR) or one run of
// bytes outside any frame, as the device received it from the host.
struct ReceivedFrame {
    std::vector<uint8_t> bytes;
    bool isComplete = false;  // ended by its end byte (CR in ASCII)
    bool isGarbled = false;   // arrived while the line rates differed
    int id() const { return bytes.empty() ? -1 : bytes[0]; }
    std::string hex() const;  // "b7 7f 8d"
};

// The host's line settings as the driver calls set them (0: not set yet).
struct HostLine {
    uint32_t baudRate = 0;
    int wordLength = -1, stopBits = -1, parity = -1;
    int flowControl = -1, xon = -1, xoff = -1;
    int rts = -1;
    uint32_t usbIn = 0, usbOut = 0;
    uint32_t readTimeout = 0, writeTimeout = 0;
    bool hasTimeouts = false;
    int resets = 0;
    int purges = 0;
};

// Settings the device holds (byte protocol values as last set; -1 unset).
struct DevState {
    int sendDelay = 20;  // 14-bit value of SET_DATA_RATE
    int sens = 5, thresh = 3;
    std::array<int, 3> leds{0, 0, 0};
    std::array<int, 33> led{};
    std::array<int, 33> ledsInit{};
    int lcd = 50;
    std::array<int, 3> lcdColor{31, 63, 31};
    int lcdBlocked = 0, lang = 0, statusFields = 0, dom = 0, rot = 0;
    int wheelMode = 0, timeMode = 0, rhMode = 0;
    int rabBaudCode = 2, lcdBaudCode = 2;
    uint32_t deviceBaud = 38400;
    int blMode = 0;         // controller in its boot loader, 0 none
    int resets = 0;         // RESET_DEVICE frames served
    int wheelFromHost = 0;  // wheel frames the host sent (right +1, left -1)
    std::array<std::string, 7> dsplRows;
    std::array<int, 6> sensorWords{8192, 8192, 8192, 8192, 8192, 8192};
    std::array<int, 28> rawData{};
    // ASCII protocol
    int stdMode = 0, cmprMode = 0;
    std::array<int, 2> asciiSens{0, 0};
    std::array<int, 2> asciiDelayCodes{1, 1};
    int asciiNullRad = 0;
    std::array<int, 6> axes{0, 0, 0, 0, 0, 0};
};

// The bytes of sendStream: noise of a bad line, or for comparison a clean
// stream of motion frames (the sensor words at rest).
enum class NoiseKind {
    NoId,    // data bytes only (bit 7 clear): no frame ever starts
    Random,  // any byte value
    End,     // the end byte 0x8D, over and over
    Clean,   // whole motion frames, one after the other
};
// The kind of a name: "no-id", "random", "end" or "clean".
bool noiseKindOf(const std::string &name, NoiseKind &kind);

class DevSim {
public:
    static constexpr int kAll = -1;  // silence/answer: every request

    explicit DevSim(DevSimConfig cfg, bool isPlugNow = true);
    ~DevSim();
    DevSim(const DevSim &) = delete;
    DevSim &operator=(const DevSim &) = delete;

    // Plugging: plug appears with fresh device state (a power-up); unplug
    // cuts an open handle (its reads and writes fail).
    void plug();
    void unplug();
    void replug();
    bool isPlugged() const;
    bool isOpen() const;                 // a host handle is connected
    bool waitOpen(int timeoutMs) const;  // true once a host has the device open
    const DevSimConfig &config() const { return mCfg; }

    // Frames of the device's own. False when no host has it open or the line
    // rates differ. Byte protocol unless noted.
    bool
    sendMotion(const std::array<int, 6> &values);  // byte: sensor words 0..16383; ASCII: six axes
    bool sendKeys(uint32_t keyMask);               // bit i = key i pressed (0..16)
    bool sendWheel(int steps);                     // > 0 right, < 0 left; one frame a step
    bool sendButton(uint8_t frameId);              // 145 146 152 153 159 160 179 180
    bool sendError(int code, int deviceByte = 0);
    bool sendBaudRateChange(int code);        // unasked DTA_RAB_BAUDRATE
    bool sendReset();                         // unasked DTA_RESET_DEVICE
    bool sendBootLoaderMode(int controller);  // unasked DTA_BL_MODE
    bool sendFrame(uint8_t id, const std::vector<uint8_t> &data, int transceiverByte = -1);
    bool sendRaw(const std::vector<uint8_t> &bytes);
    bool sendGarbage(size_t count, uint32_t seed = 1);
    // count bytes at bytesPerSecond on an absolute schedule, in pieces of a
    // hundredth of a second (the line's own wire time is not added: the rate
    // is the stream's). The bytes sent; fewer when the host closed meanwhile.
    size_t sendStream(NoiseKind kind, size_t count, uint32_t bytesPerSecond, uint32_t seed = 1);

    // Behaviour. The id is a frame id (byte) or a letter (ASCII), or kAll.
    // count < 0: until answer() is called.
    void silence(int requestId, int count = -1);
    void answer(int requestId);
    void shortWriteNext(int bytes);  // the next host write takes only this many bytes
    void setSensorWords(const std::array<int, 6> &words);  // answer of GET_PSD_DATA / 'dQ'
    void setVersions(int deviceNo, int mainBoard, int dsplBoard, int ballBoard);

    // What the device has seen.
    std::vector<ReceivedFrame> received() const;
    size_t receivedCount() const;
    void clearReceived();
    // Waits until a frame with this id (or letter) has been received since the
    // last clearReceived(); copies it out.
    bool waitForFrame(int id, int timeoutMs, ReceivedFrame *out = nullptr) const;
    bool waitForFrames(size_t count, int timeoutMs) const;
    HostLine hostLine() const;
    std::vector<zvplat::FtdiHostEvent> lineEvents() const;  // all but data, in order
    DevState state() const;
    // RAM pages written (264 bytes each; parts not written are 0).
    std::map<int, std::vector<uint8_t>> pages() const;
    // Firmware lines accepted per controller (1 main, 2 display, 4 sensor).
    std::vector<std::string> firmwareLines(int controller) const;

    // Called for every frame received and every host event, in order, on the
    // bus thread (keep it short; it may call this device, e.g. to answer).
    void setFrameObserver(std::function<void(const ReceivedFrame &)> observer);
    void setEventObserver(std::function<void(const zvplat::FtdiHostEvent &)> observer);

private:
    struct Impl;
    DevSimConfig mCfg;
    // The location id the bus gave at the last plug (none asked for).
    DWORD mBusLocId = 0;
    std::unique_ptr<Impl> mImpl;
};

// The nibble character of the ASCII protocol for a 4-bit value.
uint8_t nibbleChar(int value);

}  // namespace zvsim
