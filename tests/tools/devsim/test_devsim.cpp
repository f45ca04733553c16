// The simulated device against hand-written byte sequences of the device
// frame tables, through the driver calls a transport uses.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>

#include "dev_sim.h"
#include "file_util.h"
#include "host_link.h"
#include "sim_script.h"
#include "syscall_fence.h"
#include "wait.h"

// Talks to a simulated device through the FTDI driver calls and compares raw bytes, enumeration
// results and the device's recorded state with literal values. A test sets up a ScopedBus, then a
// DevSim on that bus, and mostly a HostLink that opens it by serial number; they are destroyed in
// reverse order, so the handle and the device go before the bus folder does. Answers and the
// device's own frames arrive on one byte stream, so a byte too many in one step shows up as a
// mismatch in the next. Further tests run the simulator as a process of its own, measure line
// time, and plug, open and unplug devices between enumerations.
extern char **environ;

using zvsim::DevSim;
using zvsim::DevSimConfig;
using zvtest::bytesOf;
using zvtest::HostLink;
using zvtest::ScopedBus;
using Bytes = std::vector<uint8_t>;

namespace {

// Everything but the serial number keeps its default, and tests lean on those defaults: the byte
// protocol, a line at 38400 baud and a sensitivity of 5.
DevSimConfig byteDevice(const std::string &serial) {
    DevSimConfig c;
    c.serialNumber = serial;
    return c;
}

// Joins a frame's head, payload and end byte, so that long payloads need not be written out in the
// tables.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A row with an empty answer proves nothing by itself; it needs an answered row after it, whose
// comparison fails if stray bytes came first.
struct Exchange {
    const char *what;
    Bytes request;
    Bytes answer;  // empty: no answer expected
};

}  // namespace

// Every request frame gets its answer frame; values set are reported back.
TEST(DevSimByteProtocol, AnswersRequestFramesAsTheTablesSay) {
    ScopedBus bus;
    DevSim dev(byteDevice("ZVB1"));
    HostLink host("ZVB1");
    ASSERT_TRUE(host.ok());
    // Thirty-three bytes, one per LED. The request carries 0x10 for each, and led[17] still holds
    // the 15 set by SET_LED when the state is checked at the end.
    const Bytes ledsEx16(33, 0x10), ledsEx0(33, 0x00);
    // The order of rows matters, since the GET rows read back what earlier SET rows stored.
    // Numbers above 127 travel as two 7-bit halves, high half first: 0x03 0x10 is 3 * 128 + 16 =
    // 400, and 0x40 0x00 is 8192. The second byte of a request is repeated in its normal answer,
    // whether it is 0x7F or a smaller number. Refused requests get a 0xC5 frame with the error
    // code in its third byte: 1 for an unexpected id, 3 for a missing value, 5 for an index out of
    // range.
    const std::vector<Exchange> table = {
        {"GET_VERSION",
         {0xB7, 0x05, 0x8D},
         {0xB8, 0x05, 0x01, 0x01, 0x16, 0x01, 0x16, 0x00, 0x78, 0x8D}},
        {"SET_SENS", {0x8E, 0x03, 0x09, 0x8D}, {0x90, 0x03, 0x09, 0x8D}},
        {"GET_SENS", {0x8F, 0x7F, 0x8D}, {0x90, 0x7F, 0x09, 0x8D}},
        {"SET_THRESH", {0x95, 0x7F, 0x14, 0x8D}, {0x97, 0x7F, 0x14, 0x8D}},
        {"GET_THRESH", {0x96, 0x7F, 0x8D}, {0x97, 0x7F, 0x14, 0x8D}},
        {"SET_DATA_RATE 400", {0x80, 0x7F, 0x03, 0x10, 0x8D}, {0x82, 0x7F, 0x03, 0x10, 0x8D}},
        {"GET_DATA_RATE", {0x81, 0x02, 0x8D}, {0x82, 0x02, 0x03, 0x10, 0x8D}},
        {"GET_PSD_DATA",
         {0x86, 0x7F, 0x8D},
         {0x85, 0x7F, 0x40, 0, 0x40, 0, 0x40, 0, 0x40, 0, 0x40, 0, 0x40, 0, 0x8D}},
        {"SET_LEDS", {0x9C, 0x7F, 0x00, 0x00, 0x0F, 0x8D}, {0x9E, 0x7F, 0x00, 0x00, 0x0F, 0x8D}},
        {"GET_LEDS", {0x9D, 0x7F, 0x8D}, {0x9E, 0x7F, 0x00, 0x00, 0x0F, 0x8D}},
        {"SET_LED", {0xA3, 0x7F, 0x11, 0x0F, 0x8D}, {0xA5, 0x7F, 0x11, 0x0F, 0x8D}},
        {"GET_LED", {0xA4, 0x7F, 0x11, 0x8D}, {0xA5, 0x7F, 0x11, 0x0F, 0x8D}},
        {"GET_LEDS_EX", cat({{0x9B, 0x7F}, ledsEx16, {0x8D}}),
         cat({{0x9A, 0x7F}, ledsEx0, {0x8D}})},
        {"SET_LCD", {0xB0, 0x7F, 0x03, 0x8D}, {0xB2, 0x7F, 0x03, 0x8D}},
        {"GET_LCD", {0xB1, 0x7F, 0x8D}, {0xB2, 0x7F, 0x03, 0x8D}},
        {"SET_LCD_COLOR",
         {0xAC, 0x7F, 0x0F, 0x1F, 0x0F, 0x8D},
         {0xAD, 0x7F, 0x0F, 0x1F, 0x0F, 0x8D}},
        {"SET_DSPL_STRING",
         {0xA8, 0x7F, 0x02, 0x05, 0x47, 0x72, 0x05, 0x07, 0x65, 0x8D},
         {0xA9, 0x7F, 0x02, 0x05, 0x8D}},
        {"SET_LANG", {0xC8, 0x7F, 0x01, 0x8D}, {0xC9, 0x7F, 0x01, 0x8D}},
        {"SET_STATUS_FIELDS", {0xCA, 0x7F, 0x03, 0x8D}, {0xCB, 0x7F, 0x03, 0x8D}},
        {"SET_DOM_FIELD", {0xCC, 0x7F, 0x01, 0x8D}, {0xCD, 0x7F, 0x01, 0x8D}},
        {"SET_2D_FIELD", {0xCE, 0x7F, 0x00, 0x8D}, {0xCF, 0x7F, 0x00, 0x8D}},
        {"SET_WHEEL_MODE", {0xD0, 0x7F, 0x05, 0x8D}, {0xD1, 0x7F, 0x05, 0x8D}},
        {"SET_TIME_MODE", {0xD2, 0x7F, 0x01, 0x8D}, {0xD3, 0x7F, 0x01, 0x8D}},
        {"SET_RH_MODE", {0xD4, 0x7F, 0x01, 0x8D}, {0xD5, 0x7F, 0x01, 0x8D}},
        {"SET_LCD_BLOCKED", {0xE4, 0x7F, 0x01, 0x8D}, {0xE5, 0x7F, 0x01, 0x8D}},
        {"SET_LCD_BAUDRATE", {0xBB, 0x7F, 0x02, 0x8D}, {0xBC, 0x7F, 0x02, 0x8D}},
        {"SET_RESET_DEVICE", {0xE2, 0x7F, 0x8D}, {0xE3, 0x7F, 0x8D}},
        {"WHEEL_RIGHT to the device", {0x83, 0x7F, 0x8D}, {}},
        {"id only the device sends", {0x8B, 0x7F, 0x8D}, {0xC5, 0x00, 0x01, 0x00, 0x8D}},
        {"SET_SENS without its value", {0x8E, 0x7F, 0x8D}, {0xC5, 0x00, 0x03, 0x00, 0x8D}},
        {"SET_LED index 33", {0xA3, 0x7F, 0x21, 0x01, 0x8D}, {0xC5, 0x00, 0x05, 0x00, 0x8D}},
    };
    // A request without an answer is followed by the next one, whose answer
    // then comes first: nothing arrived in between.
    for (const auto &ex : table) {
        SCOPED_TRACE(ex.what);
        if (ex.answer.empty()) {
            host.write(ex.request);
            continue;
        }
        // Exactly the expected number of bytes is read, so an answer that is too long leaves its
        // tail for the next row to trip over.
        EXPECT_EQ(host.ask(ex.request, ex.answer.size()), ex.answer);
    }
    auto st = dev.state();
    // The reset request comes after these values were set and does not restore the defaults:
    // sensitivity, delay and LED are still as the table left them.
    EXPECT_EQ(st.sens, 9);
    EXPECT_EQ(st.sendDelay, 400);
    // The literal is split because a hex escape takes as many hex digits as follow; "\x07e" in one
    // piece would be read as a single character. The frame's 0x05 is the length of the text: G, r,
    // 5, 7, e.
    EXPECT_EQ(st.dsplRows[2], std::string("Gr\x05\x07"
                                          "e"));
    EXPECT_EQ(st.led[17], 15);
    // The wheel frame got no answer, yet the device took it and counted it.
    EXPECT_EQ(st.wheelFromHost, 1);
    EXPECT_EQ(st.resets, 1);
    // The log holds every frame in the order sent.
    auto frames = dev.received();
    // Refused and unanswered requests are logged too, so the log has one frame per row. The size
    // must match before the loop indexes by row.
    ASSERT_EQ(frames.size(), table.size());
    for (size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(frames[i].bytes, table[i].request) << table[i].what;
    EXPECT_EQ(frames[0].hex(), "b7 05 8d");
}

TEST(DevSimByteProtocol, OwnFramesMatchTheFrameLayouts) {
    ScopedBus bus;
    DevSim dev(byteDevice("ZVB2"));
    HostLink host("ZVB2");
    ASSERT_TRUE(host.ok());
    // The frames below start with the device and not with a request, so the test first waits until
    // the device side has seen the host open it.
    ASSERT_TRUE(dev.waitOpen(HostLink::kReadLimitMs));
    // The lambda sends when its row is reached, not when the table is built, which keeps each
    // frame next to its own comparison.
    struct Own {
        const char *what;
        std::function<bool()> send;
        Bytes expected;
    };
    // A pressed key clears its bit in three 7-bit groups that read 7F 7F 7F at rest. Key bit 0x400
    // turns the middle group from 7F to 6F, bit 1 turns the last from 7F to 5F, and bit 16 turns
    // the first from 7F to 7B. All 17 keys clear 3 + 7 + 7 bits, which leaves 78 00 00.
    const std::vector<Own> table = {
        {"no key", [&] { return dev.sendKeys(0); }, {0x8B, 0x7F, 0x00, 0x7F, 0x7F, 0x7F, 0x8D}},
        {"key FRONT",
         [&] { return dev.sendKeys(0x400); },
         {0x8B, 0x7F, 0x00, 0x7F, 0x6F, 0x7F, 0x8D}},
        {"key RIGHT",
         [&] { return dev.sendKeys(0x800); },
         {0x8B, 0x7F, 0x00, 0x7F, 0x77, 0x7F, 0x8D}},
        {"key 1", [&] { return dev.sendKeys(1); }, {0x8B, 0x7F, 0x00, 0x7F, 0x7F, 0x5F, 0x8D}},
        {"key MENU",
         [&] { return dev.sendKeys(1u << 16); },
         {0x8B, 0x7F, 0x00, 0x7B, 0x7F, 0x7F, 0x8D}},
        {"all keys",
         [&] { return dev.sendKeys(0x1FFFF); },
         {0x8B, 0x7F, 0x00, 0x78, 0x00, 0x00, 0x8D}},
        {"motion",
         [&] {
             // The values cover both ends of the 14-bit range and the carry between the halves:
             // 128 becomes 01 00, 200 becomes 01 48 (128 + 72), and 16383 becomes 7F 7F.
             return dev.sendMotion({0, 1, 128, 16383, 200, 8192});
         },
         {0x85, 0x7F, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x7F, 0x7F, 0x01, 0x48, 0x40, 0x00,
          0x8D}},
        {"wheel left twice",
         [&] { return dev.sendWheel(-2); },
         {0x84, 0x7F, 0x8D, 0x84, 0x7F, 0x8D}},
        {"wheel right", [&] { return dev.sendWheel(1); }, {0x83, 0x7F, 0x8D}},
        {"error 4", [&] { return dev.sendError(4); }, {0xC5, 0x00, 0x04, 0x00, 0x8D}},
        {"button INC_SENS", [&] { return dev.sendButton(0x92); }, {0x92, 0x7F, 0x8D}},
        {"baud-rate change", [&] { return dev.sendBaudRateChange(0); }, {0xBA, 0x7F, 0x00, 0x8D}},
        {"reset", [&] { return dev.sendReset(); }, {0xE3, 0x7F, 0x8D}},
        {"boot loader", [&] { return dev.sendBootLoaderMode(2); }, {0xE9, 0x7F, 0x02, 0x8D}},
    };
    for (const auto &own : table) {
        SCOPED_TRACE(own.what);
        // A send that reports failure ends the test here, as the read after it would otherwise
        // wait out its whole time limit.
        ASSERT_TRUE(own.send());
        // The sign of a wheel count picks the frame id and its size the number of frames, so -2 is
        // read as two 0x84 frames, six bytes in all.
        EXPECT_EQ(host.read(own.expected.size()), own.expected);
    }
}

TEST(DevSimByteProtocol, BootLoaderChecksEveryLine) {
    ScopedBus bus;
    DevSim dev(byteDevice("ZVB3"));
    HostLink host("ZVB3");
    ASSERT_TRUE(host.ok());
    // Wraps one text line in a 0xEC frame: a header character, the text, a closing '*' and the end
    // byte. The header is a parameter so that one row can send a wrong one.
    auto line = [](const std::string &text, char header = 'H') {
        return cat({{0xEC, 0x7F, 0x01, uint8_t(header)}, bytesOf(text), {'*', 0x8D}});
    };
    // Lines before the boot loader runs are refused (invalid value).
    EXPECT_EQ(host.ask(line(":00000001FF"), 5), Bytes({0xC5, 0x00, 0x02, 0x00, 0x8D}));
    // These two requests have to be answered before lines are taken; the end line refused just
    // above is accepted in the table below.
    EXPECT_EQ(host.ask({0xE8, 0x7F, 0x01, 0x8D}, 4), Bytes({0xE9, 0x7F, 0x01, 0x8D}));
    EXPECT_EQ(host.ask({0xEA, 0x7F, 0x01, 0x8D}, 4), Bytes({0xEB, 0x7F, 0x01, 0x8D}));
    // The result is an ASCII digit, '0' for an accepted line. The last two hex digits make the
    // byte sum zero: 04 + 01 + 02 + 03 + 04 is 0x0E, and 0x100 - 0x0E is 0xF2, so F3 fails. The
    // row with header 'X' also lacks a data byte and its checksum but reports '2', so the header
    // is judged before the content.
    const std::vector<std::pair<Bytes, char>> lines = {
        {line(":0400000001020304F2"), '0'},
        {line(":0400000001020304F3"), '6'},       // checksum
        {line(":04000000010203", 'X'), '2'},      // header
        {line("0400000001020304F2"), '3'},        // colon
        {line(":" + std::string(80, '0')), '4'},  // too long
        {line(":00000001FF"), '0'},
    };
    for (const auto &[frame, result] : lines)
        EXPECT_EQ(host.ask(frame, 4), Bytes({0xED, 0x7F, uint8_t(result), 0x8D}));
    // Just the two accepted lines are stored, in order. The end line sent too early is absent as
    // well, or it would stand first.
    EXPECT_EQ(dev.firmwareLines(1),
              (std::vector<std::string>{":0400000001020304F2", ":00000001FF"}));
    // The reset request also leaves the boot loader, which the mode of 0 below confirms.
    EXPECT_EQ(host.ask({0xE2, 0x7F, 0x8D}, 3), Bytes({0xE3, 0x7F, 0x8D}));
    EXPECT_EQ(dev.state().blMode, 0);
}

TEST(DevSimByteProtocol, RamPagePartsLandInThePageStore) {
    ScopedBus bus;
    DevSim dev(byteDevice("ZVB4"));
    HostLink host("ZVB4");
    ASSERT_TRUE(host.ok());
    // Page 1600 (0x0C, 0x40), part 1: 33 bytes as 66 nibbles, high first.
    Bytes frame{0xAA, 0x7F, 0x0C, 0x40, 0x01};
    // Splitting into nibbles keeps each payload byte below 0x10, away from the frame ids and the
    // 0x8D end byte. The last value, 32 * 7 + 3 = 227 or 0xE3, goes out as 0E 03.
    for (int i = 0; i < 33; ++i) {
        uint8_t b = uint8_t(i * 7 + 3);
        frame.push_back(b >> 4);
        frame.push_back(b & 0xF);
    }
    frame.push_back(0x8D);
    // Five head bytes, 66 nibbles and the end byte make 72.
    ASSERT_EQ(frame.size(), 72u);
    EXPECT_EQ(host.ask(frame, 6), Bytes({0xAB, 0x7F, 0x0C, 0x40, 0x01, 0x8D}));
    auto pages = dev.pages();
    // The page must be known to exist here, since operator[] on the map would otherwise create an
    // empty one.
    ASSERT_EQ(pages.count(1600), 1u);
    const auto &p = pages[1600];
    // A page is 264 bytes, which is eight parts of 33, and it has its full size after a single
    // part has arrived.
    ASSERT_EQ(p.size(), 264u);
    // Part 1 starts at 1 * 33, so it fills offsets 33 to 65. Offsets 0 and 66 belong to the
    // neighbouring parts and must still be zero.
    for (int i = 0; i < 33; ++i)
        EXPECT_EQ(p[size_t(33 + i)], uint8_t(i * 7 + 3));
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[66], 0);
}

TEST(DevSimByteProtocol, RateChangeTakesEffectAfterItsAnswer) {
    ScopedBus bus;
    DevSim dev(byteDevice("ZVB5"));
    HostLink host("ZVB5");
    ASSERT_TRUE(host.ok());
    EXPECT_EQ(host.ask({0xB9, 0x7F, 0x00, 0x8D}, 4), Bytes({0xBA, 0x7F, 0x00, 0x8D}));
    // The device now runs at 9600; at 38400 it hears only noise. Nothing
    // answers it: at 9600 the first bytes are the answer of the next request.
    host.write({0x8F, 0x7F, 0x8D});
    // The count of 2 is the rate request plus the noise. Waiting for it makes sure that the device
    // heard those bytes at the wrong rate before the host changes its own.
    ASSERT_TRUE(dev.waitForFrames(2, HostLink::kReadLimitMs));
    auto frames = dev.received();
    ASSERT_FALSE(frames.empty());
    EXPECT_TRUE(frames.back().isGarbled);
    // The mismatch works in both directions: the device cannot send a frame of its own either
    // while the host listens at another rate.
    EXPECT_FALSE(dev.sendKeys(0));
    ASSERT_EQ(FT_SetBaudRate(host.handle(), 9600), FT_OK);
    // An answer of exactly four bytes with the default sensitivity 5 shows that the garbled
    // request left no late answer in the queue.
    EXPECT_EQ(host.ask({0x8F, 0x7F, 0x8D}, 4), Bytes({0x90, 0x7F, 0x05, 0x8D}));
    EXPECT_EQ(dev.hostLine().baudRate, 9600u);
}

TEST(DevSimByteProtocol, SilenceShortWriteAndStrayBytes) {
    ScopedBus bus;
    DevSim dev(byteDevice("ZVB6"));
    HostLink host("ZVB6");
    ASSERT_TRUE(host.ok());
    const Bytes getVersion{0xB7, 0x7F, 0x8D};
    const Bytes version{0xB8, 0x7F, 0x01, 0x01, 0x16, 0x01, 0x16, 0x00, 0x78, 0x8D};
    const Bytes getSens{0x8F, 0x7F, 0x8D};
    // A silenced request gets no answer: the next bytes answer the request
    // sent after it.
    dev.silence(0xB7, 1);
    host.write(getVersion);
    EXPECT_EQ(host.ask(getSens, 4), Bytes({0x90, 0x7F, 0x05, 0x8D}));
    EXPECT_EQ(host.ask(getVersion, 10), version);
    dev.silence(DevSim::kAll);
    // Taken before the write, so that the wait below counts from here. If answering were switched
    // on before the device had taken the request, that request would be answered and its bytes
    // would come ahead of the version.
    const size_t seen = dev.receivedCount();
    host.write(getSens);
    ASSERT_TRUE(dev.waitForFrames(seen + 1, HostLink::kReadLimitMs));  // taken while silenced
    dev.answer(DevSim::kAll);
    EXPECT_EQ(host.ask(getVersion, 10), version);

    // A short write takes the first bytes only; the rest, sent again, completes the frame.
    dev.clearReceived();
    // The limit applies to one write: of 8E 7F 07 8D the device gets 8E 7F, and the second write
    // passes whole. The log then shows one frame and not two fragments.
    dev.shortWriteNext(2);
    EXPECT_EQ(host.write({0x8E, 0x7F, 0x07, 0x8D}), 2u);
    EXPECT_EQ(host.write({0x07, 0x8D}), 2u);
    EXPECT_EQ(host.read(4), Bytes({0x90, 0x7F, 0x07, 0x8D}));
    auto frames = dev.received();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].hex(), "8e 7f 07 8d");

    // Bytes outside any frame, and a frame cut off by the next id.
    dev.clearReceived();
    // Three pieces reach the device: 01 02 outside any frame, 8F 7F cut short by the next 8F, and
    // a complete 8F 7F 8D.
    host.write({0x01, 0x02, 0x8F, 0x7F, 0x8F, 0x7F, 0x8D});
    // The nine bytes are error 3 for the cut frame and the answer to the complete one. The stray
    // 01 02 is logged but draws no answer, and the sensitivity is the 7 set earlier in this test.
    EXPECT_EQ(host.read(9), Bytes({0xC5, 0x00, 0x03, 0x00, 0x8D, 0x90, 0x7F, 0x07, 0x8D}));
    frames = dev.received();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].hex(), "01 02");
    EXPECT_FALSE(frames[0].isComplete);
    EXPECT_EQ(frames[1].hex(), "8f 7f");
    EXPECT_FALSE(frames[1].isComplete);
    EXPECT_TRUE(frames[2].isComplete);
}

TEST(DevSimAsciiProtocol, AnswersLinesAt9600Only) {
    ScopedBus bus;
    DevSimConfig cfg;
    cfg.serialNumber = "ZVA1";
    cfg.protocol = zvsim::Protocol::Ascii;
    DevSim dev(cfg);
    {
        // Heard as noise and not answered: at 9600 the first bytes are the
        // answer of the next request.
        HostLink wrongRate("ZVA1", 38400);
        ASSERT_TRUE(wrongRate.ok());
        // The device listens at 9600, so this request at 38400 is logged as garbled and not
        // carried out.
        wrongRate.write(bytesOf("mQ\r"));
        ASSERT_TRUE(dev.waitForFrames(1, HostLink::kReadLimitMs));
        EXPECT_TRUE(dev.received().back().isGarbled);
        ASSERT_EQ(FT_SetBaudRate(wrongRate.handle(), 9600), FT_OK);
        EXPECT_EQ(wrongRate.ask(bytesOf("mQ\r"), 3), bytesOf("m0\r"));
    }
    // The first link closed at the end of its block; the device takes one open handle at a time,
    // so this open depends on that.
    HostLink host("ZVA1", 9600);
    ASSERT_TRUE(host.ok());
    // Setting lines are echoed back, and a Q in place of the value asks for the current one. The
    // order counts: mQ reports m3 here because m3 was sent before, while it reported m0 at the
    // start.
    const std::vector<std::pair<std::string, std::string>> table = {
        {"c30\r", "c30\r"}, {"m3\r", "m3\r"},  {"q00\r", "q00\r"},
        {"pAA\r", "pAA\r"}, {"n5\r", "n5\r"},  {"z\r", "z\r"},
        {"mQ\r", "m3\r"},   {"cQ\r", "c30\r"}, {"dQ\r", "dH000H000H000H000H000H000\r"},
        {"kQ\r", "eA6K\r"},  // unknown letter: error 1 naming 0x6B
    };
    for (const auto &[request, answer] : table) {
        SCOPED_TRACE(request);
        EXPECT_EQ(host.ask(bytesOf(request), answer.size()), bytesOf(answer));
    }
    // The digits after the letter are hexadecimal: c30 stores 0x30, which is 48.
    EXPECT_EQ(dev.state().cmprMode, 0x30);
    EXPECT_EQ(dev.state().asciiDelayCodes, (std::array<int, 2>{1, 1}));
    // The values include both ends of the signed 16-bit range. Each takes four characters, so the
    // line is 1 + 6 * 4 + 1 = 26 bytes with its letter and carriage return.
    ASSERT_TRUE(dev.sendMotion({0, -32768, 32767, 1, -1, 0}));
    EXPECT_EQ(host.read(26), bytesOf("dH0000000????H00AG???H000\r"));
}

TEST(DevSimBus, EnumerationOpenAndEeprom) {
    ScopedBus bus;
    DevSimConfig a = byteDevice("ZVE1");
    // The EEPROM serial differs from the one on the bus, so the checks can tell which of the two a
    // call returns.
    a.node.eeSerialNumber = "ZVE1-EE";
    a.node.manufacturer = "Maker";
    DevSim devA(a);
    DevSimConfig b = byteDevice("OTHER9");
    b.description = "Some converter";
    b.node.id = 0;
    DevSim devB(b);

    DWORD n = 0;
    ASSERT_EQ(FT_CreateDeviceInfoList(&n), FT_OK);
    ASSERT_EQ(n, 2u);
    FT_DEVICE_LIST_INFO_NODE nodes[3];
    // The fill pattern marks entries that the driver did not write. With room for one device,
    // nodes[1] must still read 0xABABABAB.
    std::memset(nodes, 0xAB, sizeof nodes);
    DWORD room = 1;  // the count passed in is the room of the array
    ASSERT_EQ(FT_GetDeviceInfoList(nodes, &room), FT_OK);
    EXPECT_EQ(room, 1u);
    EXPECT_EQ(nodes[1].Flags, 0xABABABABu);
    room = 3;
    ASSERT_EQ(FT_GetDeviceInfoList(nodes, &room), FT_OK);
    ASSERT_EQ(room, 2u);
    EXPECT_STREQ(nodes[0].SerialNumber, "ZVE1");
    EXPECT_STREQ(nodes[0].Description, "Zelvapad");
    // Vendor id 0x0403 sits in the upper half and product id 0x6001 in the lower.
    EXPECT_EQ(nodes[0].ID, 0x04036001u);
    EXPECT_EQ(nodes[0].Type, ULONG(FT_DEVICE_232R));
    EXPECT_EQ(nodes[0].Flags, 0u);
    EXPECT_STREQ(nodes[1].SerialNumber, "OTHER9");
    EXPECT_STREQ(nodes[1].Description, "Some converter");
    EXPECT_EQ(nodes[1].ID, 0u);
    // Devices are listed by rising location id, here the order in which they were plugged.
    EXPECT_LT(nodes[0].LocId, nodes[1].LocId);

    FT_HANDLE h = nullptr;
    ASSERT_EQ(FT_OpenEx(const_cast<char *>("ZVE1"), FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    FT_HANDLE second = nullptr;
    // A second open fails both by serial number and by index, and with a status that differs from
    // the one for an unknown serial number.
    EXPECT_EQ(FT_OpenEx(const_cast<char *>("ZVE1"), FT_OPEN_BY_SERIAL_NUMBER, &second),
              FT_STATUS(FT_DEVICE_NOT_OPENED));
    EXPECT_EQ(FT_Open(0, &second), FT_STATUS(FT_DEVICE_NOT_OPENED));
    EXPECT_EQ(FT_OpenEx(const_cast<char *>("NOSUCH"), FT_OPEN_BY_SERIAL_NUMBER, &second),
              FT_STATUS(FT_DEVICE_NOT_FOUND));
    // The node list is a snapshot made by this call, so it has to be built again before the opened
    // flag can show.
    ASSERT_EQ(FT_CreateDeviceInfoList(&n), FT_OK);
    room = 3;
    ASSERT_EQ(FT_GetDeviceInfoList(nodes, &room), FT_OK);
    EXPECT_EQ(nodes[0].Flags & FT_FLAGS_OPENED, ULONG(FT_FLAGS_OPENED));

    char manufacturer[32], manufacturerId[16], description[64], serial[16];
    FT_PROGRAM_DATA pd{};
    // The caller fills in the signatures and the structure version and provides the text buffers;
    // the driver writes the strings through these pointers.
    pd.Signature1 = 0;
    pd.Signature2 = 0xFFFFFFFF;
    pd.Version = 2;
    pd.Manufacturer = manufacturer;
    pd.ManufacturerId = manufacturerId;
    pd.Description = description;
    pd.SerialNumber = serial;
    ASSERT_EQ(FT_EE_Read(h, &pd), FT_OK);
    EXPECT_STREQ(serial, "ZVE1-EE");
    EXPECT_STREQ(manufacturer, "Maker");
    EXPECT_STREQ(description, "Zelvapad");
    EXPECT_EQ(pd.VendorId, 0x0403);
    EXPECT_EQ(pd.RIsD2XX, 1);

    // A close frees the device at once: the next open succeeds.
    ASSERT_EQ(FT_Close(h), FT_OK);
    ASSERT_EQ(FT_Open(0, &h), FT_OK);
    DWORD version = 0;
    EXPECT_EQ(FT_GetDriverVersion(h, &version), FT_OK);
    EXPECT_NE(version, 0u);
    ASSERT_EQ(FT_Close(h), FT_OK);
    EXPECT_EQ(FT_Close(h), FT_STATUS(FT_INVALID_HANDLE));
}

TEST(DevSimBus, UnplugWhileOpenFailsReadsAndWritesAfterQueuedBytes) {
    ScopedBus bus;
    DevSim dev(byteDevice("ZVU1"));
    HostLink host("ZVU1");
    ASSERT_TRUE(host.ok());
    // Nothing to read (the device sends nothing unasked): a time-out gives no
    // bytes and no error.
    ASSERT_EQ(FT_SetTimeouts(host.handle(), 50, 1000), FT_OK);
    FT_STATUS st = FT_OTHER_ERROR;
    // The time-out is shortened for this one read, because it is meant to expire.
    EXPECT_TRUE(host.read(1, &st).empty());
    EXPECT_EQ(st, FT_STATUS(FT_OK));
    ASSERT_EQ(FT_SetTimeouts(host.handle(), HostLink::kReadLimitMs, 1000), FT_OK);
    ASSERT_TRUE(dev.sendWheel(1));
    ASSERT_TRUE(dev.waitOpen(100));
    // Unplugged once the frame is in the driver's queue.
    ASSERT_TRUE(zvtest::waitFor([&] {
        DWORD queued = 0;
        return FT_GetQueueStatus(host.handle(), &queued) == FT_OK && queued >= 3;
    }));
    // Bytes already queued outlive the unplugging: the next read still gets the whole frame with
    // FT_OK, and the failure shows up on the read after it.
    dev.unplug();
    EXPECT_EQ(host.read(3, &st), Bytes({0x83, 0x7F, 0x8D}));
    EXPECT_EQ(st, FT_STATUS(FT_OK));
    EXPECT_TRUE(host.read(1, &st).empty());
    // The status separates a lost device from a quiet one, as both reads return no bytes.
    EXPECT_EQ(st, FT_STATUS(FT_IO_ERROR));
    host.write({0x8F, 0x7F, 0x8D}, &st);
    EXPECT_EQ(st, FT_STATUS(FT_IO_ERROR));
    // Starts as 99 and is not checked afterwards; the status alone reports the lost device here.
    DWORD queued = 99;
    EXPECT_NE(FT_GetQueueStatus(host.handle(), &queued), FT_STATUS(FT_OK));
    DWORD n = 9;
    ASSERT_EQ(FT_CreateDeviceInfoList(&n), FT_OK);
    EXPECT_EQ(n, 0u);
    // Replugged, it is a new device that a new handle opens.
    dev.plug();
    // The old link still holds its dead handle at this point, and that does not block a new open
    // of the replugged device.
    HostLink again("ZVU1");
    EXPECT_TRUE(again.ok());
}

TEST(DevSimScript, DrivesFramesAndSilence) {
    ScopedBus bus;
    DevSim dev(byteDevice("ZVS1"));
    HostLink host("ZVS1");
    ASSERT_TRUE(host.ok());
    std::ifstream script(std::string(ZV_FIXTURES_DIR) + "/devsim/keys_wheel_motion.txt");
    ASSERT_TRUE(script.good());
    std::ostringstream errors;
    // Starts at -1, a value that differs from the expected 0, so the check depends on the thread
    // having stored its result.
    int failures = -1;
    std::thread runner([&] { failures = zvsim::runScript(dev, script, errors); });
    // The join comes before the result is read, so the plain int needs no lock. The host has read
    // nothing yet, and the script's frames wait in the queue until the read below.
    runner.join();
    EXPECT_EQ(failures, 0) << errors.str();
    // Keys 0x401 combine two bits in one frame, 6F for 0x400 and 5F for 1. A wheel count of 2 is
    // two frames, and the raw bytes at the end pass without an end byte.
    const Bytes expected = {
        0x8B, 0x7F, 0x00, 0x7F, 0x6F, 0x5F, 0x8D,  // keys 0x401
        0x83, 0x7F, 0x8D, 0x83, 0x7F, 0x8D,        // wheel 2
        0x84, 0x7F, 0x8D,                          // wheel -1
        0x85, 0x7F, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00,
        0x7F, 0x7F, 0x01, 0x48, 0x40, 0x00, 0x8D,  // motion
        0xC5, 0x00, 0x06, 0x00, 0x8D,              // error 6
        0x85, 0x7F,                                // raw, cut short
    };
    EXPECT_EQ(host.read(expected.size()), expected);
    // The script silenced GET_VERSION once: the next bytes answer the request
    // sent after it.
    host.write({0xB7, 0x7F, 0x8D});
    EXPECT_EQ(host.ask({0x8F, 0x7F, 0x8D}, 4), Bytes({0x90, 0x7F, 0x05, 0x8D}));
    // The single silence is used up, so GET_VERSION gets its full ten bytes again.
    EXPECT_EQ(host.ask({0xB7, 0x7F, 0x8D}, 10).size(), 10u);
    EXPECT_EQ(dev.state().sensorWords, (std::array<int, 6>{1, 2, 3, 4, 5, 6}));
}

TEST(DevSimScript, ReportsMalformedLines) {
    ScopedBus bus;
    DevSim dev(byteDevice("ZVS2"));
    std::istringstream script(
        "# comment only\nbogus\nmotion 1 2\nkeys zz\nsilence\nwait-frame 0xb7 10\nsleep 1\n"
        "repeat 2 0 repeat 1 0 wheel 1\nrepeat 2 0 nothing\n");
    std::ostringstream errors;
    EXPECT_EQ(zvsim::runScript(dev, script, errors), 7);
    EXPECT_NE(errors.str().find("line 2: unknown command: bogus"), std::string::npos)
        << errors.str();
    EXPECT_NE(errors.str().find("line 6: frame 0xb7 not received"), std::string::npos)
        << errors.str();
    EXPECT_NE(errors.str().find("line 9: unknown command: nothing"), std::string::npos)
        << errors.str();
}

TEST(DevSimScript, RepeatSendsACommandSeveralTimes) {
    ScopedBus bus;
    DevSim dev(byteDevice("ZVS3"));
    HostLink host("ZVS3");
    ASSERT_TRUE(host.ok());
    std::string err;
    ASSERT_TRUE(zvsim::runCommand(dev, "repeat 3 5 keys 0x400", err)) << err;
    // Three frames and no fourth: the wheel frame sent after them comes next.
    ASSERT_TRUE(dev.sendWheel(1));
    // Key bit 0x400 gives 6F in the middle group. Three of these seven-byte frames and the
    // three-byte wheel frame make the 24 bytes read below.
    const Bytes one{0x8B, 0x7F, 0x00, 0x7F, 0x6F, 0x7F, 0x8D};
    EXPECT_EQ(host.read(24), cat({one, one, one, {0x83, 0x7F, 0x8D}}));
}

// The program: one device per process, its log of frames and line settings.
TEST(DevSimProgram, ServesOneDeviceAndLogsWhatItReceived) {
    ScopedBus bus;
    std::string log = bus.dir() + "/sim.log";
    std::string script = std::string(ZV_FIXTURES_DIR) + "/devsim/answer_then_leave.txt";
    // The child gets this test's bus folder, which is where the two processes meet. The high line
    // speed makes the simulated wire time negligible.
    std::vector<std::string> args = {ZV_DEVSIM_PATH, "--bus", bus.dir(), "--serial", "ZVP1",
                                     "--script",     script,  "--log",   log,        "--exit",
                                     "--line-speed", "1000"};
    // The pointers refer into the strings of args, which must stay alive and unchanged until the
    // spawn has returned. posix_spawn finds the end of the list by the closing null pointer.
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, ZV_DEVSIM_PATH, nullptr, nullptr, argv.data(), environ), 0);

    DWORD n = 0;
    // The child needs time to start and plug in its device, so the enumeration is repeated until
    // the device appears, for up to 30 seconds.
    ASSERT_TRUE(zvtest::waitFor([&] { return FT_CreateDeviceInfoList(&n) == FT_OK && n > 0; },
                                std::chrono::seconds(30)));
    ASSERT_EQ(n, 1u);
    {
        HostLink host("ZVP1");
        ASSERT_TRUE(host.ok());
        EXPECT_EQ(host.ask({0xB7, 0x7F, 0x8D}, 10),
                  Bytes({0xB8, 0x7F, 0x01, 0x01, 0x16, 0x01, 0x16, 0x00, 0x78, 0x8D}));
        // The answer is in: the next request ends the script, and the device
        // leaves the bus (its answer may come first or not): the handle fails.
        host.write({0x8F, 0x7F, 0x8D});
        // The answer that may still come is four bytes long, so reading one byte at a time meets
        // the error by the fifth read; ten rounds leave some room.
        FT_STATUS st = FT_OK;
        for (int i = 0; i < 10 && st == FT_OK; ++i)
            host.read(1, &st);
        EXPECT_EQ(st, FT_STATUS(FT_IO_ERROR));
    }
    int status = 0;
    // The child is waited for before its log is read, so the log is complete, including the entry
    // for the unplugging.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string text = zvtest::readFile(log);
    EXPECT_NE(text.find("host baud 38400"), std::string::npos) << text;
    EXPECT_NE(text.find("rx b7 7f 8d"), std::string::npos) << text;
    EXPECT_NE(text.find("unplugged"), std::string::npos) << text;
}

// Words the program does not take: usage and exit code 2.
TEST(DevSimProgram, RefusesABadLineSpeed) {
    ScopedBus bus;
    // These include a word that is no number, a negative number, and a number followed by a
    // letter.
    for (const char *speed : {"fast", "-1", "", "2x"}) {
        SCOPED_TRACE(speed);
        std::vector<std::string> args = {ZV_DEVSIM_PATH, "--bus",  bus.dir(),      "--serial",
                                         "ZVP2",         "--exit", "--line-speed", speed};
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptor 2 is the child's standard error; its usage text would otherwise be mixed into
        // the test output.
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, ZV_DEVSIM_PATH, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        // The child must have ended by itself with code 2; a crash would already have failed the
        // WIFEXITED check above.
        EXPECT_EQ(WEXITSTATUS(status), 2);
    }
}

// The line carries 10 bits a byte (a start bit, 8 data bits, a stop bit) at
// the device's rate; the line-speed factor divides that time.
TEST(DevSimLine, WireTimeIsTenBitsAByteAtTheRate) {
    using std::chrono::microseconds;
    // 384 bytes are 3840 bits, which take 100000 microseconds at 38400 baud. Speed 10 cuts that to
    // a tenth and 0.5 doubles it. Speed 0 stands for no wire time at all, so it must not be used
    // as a divisor.
    const struct {
        size_t bytes;
        uint32_t rate;
        double speed;
        microseconds wire;
    } cases[] = {
        {384, 38400, 1, microseconds(100000)},   {384, 38400, 10, microseconds(10000)},
        {96, 9600, 1, microseconds(100000)},     {1152, 115200, 1, microseconds(100000)},
        {384, 38400, 0.5, microseconds(200000)}, {384, 38400, 0, microseconds(0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes at " + std::to_string(c.rate) + " x" +
                     std::to_string(c.speed));
        EXPECT_EQ(
            std::chrono::duration_cast<microseconds>(zvsim::wireTime(c.bytes, c.rate, c.speed)),
            c.wire);
    }
}

// An answer reaches the host no sooner than the request and the answer have
// crossed the line, and a frame of the device's own no sooner than its bytes
// have. Only lower bounds: a loaded machine may always be later.
TEST(DevSimLine, FramesTakeTheirWireTime) {
    using Clock = std::chrono::steady_clock;
    ScopedBus bus;
    // Speed 0.25 makes the line four times slower: the 72 bytes of request and answer take at
    // least 18.75 ms at speed 1 and 75 ms here. The device and link of one round are destroyed
    // before the next reuses the serial number.
    for (double speed : {1.0, 0.25}) {
        SCOPED_TRACE(speed);
        DevSimConfig cfg = byteDevice("ZVT1");
        cfg.lineSpeed = speed;
        DevSim dev(cfg);
        HostLink host("ZVT1");
        ASSERT_TRUE(host.ok());
        // GET_LEDS_EX: 36 bytes there, 36 back.
        const Bytes request = cat({{0x9B, 0x7F}, Bytes(33, 0x00), {0x8D}});
        const auto wire = [&](size_t bytes) { return zvsim::wireTime(bytes, 38400, speed); };
        // The clock starts before the request is written, so the measured time includes both
        // directions.
        Clock::time_point start = Clock::now();
        ASSERT_EQ(host.ask(request, 36).size(), 36u);
        EXPECT_GE(Clock::now() - start, wire(72));

        start = Clock::now();
        ASSERT_TRUE(dev.sendMotion({8192, 8192, 8192, 8192, 8192, 8192}));
        ASSERT_EQ(host.read(15).size(), 15u);
        EXPECT_GE(Clock::now() - start, wire(15));
    }
}

TEST(DevSimBus, CloseEndsAReadBlockedOnAnotherThread) {
    ScopedBus bus;
    DevSim dev(byteDevice("ZVC9"));
    FT_HANDLE h = nullptr;
    ASSERT_EQ(FT_OpenEx(const_cast<char *>("ZVC9"), FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    // With no time limit, the reader below cannot return because of a time-out; it is the close
    // that has to wake it.
    ASSERT_EQ(FT_SetTimeouts(h, 0, 0), FT_OK);  // no time limit
    FT_STATUS readStatus = FT_OK;
    // Atomic because the main thread polls it while the reader runs. readStatus can be a plain
    // variable, as it is read after the join.
    std::atomic<pid_t> readerId{0};
    std::thread reader([&] {
        readerId = zvtest::threadId();
        uint8_t b[4];
        DWORD n = 0;
        readStatus = FT_Read(h, b, 4, &n);
    });
    // Closed once the reader waits in its read.
    EXPECT_TRUE(zvtest::waitFor(
        [&] { return readerId.load() != 0 && zvtest::isThreadAsleep(readerId.load()); }));
    // Closing must make the blocked read return with an error; if it did not, the join below would
    // hang.
    EXPECT_EQ(FT_Close(h), FT_OK);
    reader.join();
    EXPECT_EQ(readStatus, FT_STATUS(FT_IO_ERROR));
    EXPECT_EQ(zvplat::ftdiOpenHandleCount(), 0);
    // The device is free again.
    EXPECT_TRUE(HostLink("ZVC9").ok());
}

TEST(DevSimBus, ObserverMayUseTheDevice) {
    ScopedBus bus;
    DevSim dev(byteDevice("ZVO1"));
    std::vector<std::string> events;
    // Each event is kept as text, so the whole sequence can be compared at once at the end.
    dev.setEventObserver([&](const zvplat::FtdiHostEvent &ev) {
        events.push_back(zvplat::ftdiHostEventToString(ev));
    });
    // The observer calls back into the same device, so the device has to allow a send from inside
    // its own callback.
    dev.setFrameObserver([&](const zvsim::ReceivedFrame &f) {
        if (f.id() == 0x83)
            dev.sendKeys(1);  // a test-made reaction to a frame
    });
    {
        HostLink host("ZVO1");
        ASSERT_TRUE(host.ok());
        // The wheel frame has no answer of its own, so the seven bytes can come from the
        // observer's sendKeys alone.
        EXPECT_EQ(host.ask({0x83, 0x7F, 0x8D}, 7),
                  Bytes({0x8B, 0x7F, 0x00, 0x7F, 0x7F, 0x5F, 0x8D}));
    }
    // The observers are removed while events still exists: the vector was declared after the
    // device and is destroyed before it. The link has closed by then, so its disconnect is already
    // recorded.
    dev.setFrameObserver(nullptr);
    dev.setEventObserver(nullptr);
    EXPECT_EQ(events,
              (std::vector<std::string>{
                  "connected", "baud 38400",
                  "timeouts " + std::to_string(HostLink::kReadLimitMs) + " 1000", "disconnected"}));
}

TEST(DevSimBus, ALinkAsBusFolderIsRefused) {
    ScopedBus bus;
    std::string link = bus.dir() + "/link";
    std::string target = bus.dir() + "/target";
    std::filesystem::create_directory(target);
    std::filesystem::create_directory_symlink(target, link);
    // The link points to a real folder, yet the setting ends up empty. Without a bus folder a
    // device cannot be created, while an enumeration still succeeds and finds nothing.
    zvplat::setFtdiBusDir(link);
    EXPECT_EQ(zvplat::ftdiBusDir(), "");
    EXPECT_THROW(DevSim dev(byteDevice("ZVL9")), std::runtime_error);
    // Starts at 7 so that the 0 below must have been written by the call.
    DWORD n = 7;
    EXPECT_EQ(FT_CreateDeviceInfoList(&n), FT_OK);
    EXPECT_EQ(n, 0u);
    zvplat::setFtdiBusDir(bus.dir());
}

namespace {

// Rebuilds the driver's device list as well as counting it, which firstNodeFlags relies on. A
// failed call is reported but does not stop the caller.
DWORD busCount() {
    DWORD n = 0;
    EXPECT_EQ(FT_CreateDeviceInfoList(&n), FT_OK);
    return n;
}

ULONG firstNodeFlags() {
    DWORD n = busCount();
    // At least one element is allocated, so that data() points to storage even when the bus is
    // empty; n still passes the true count as the room.
    std::vector<FT_DEVICE_LIST_INFO_NODE> nodes(std::max<DWORD>(n, 1));
    EXPECT_EQ(FT_GetDeviceInfoList(nodes.data(), &n), FT_OK);
    // An empty list gives all bits set, so a check that the opened flag is clear fails instead of
    // passing without a device.
    return n > 0 ? nodes[0].Flags : ~0UL;
}

// The enumeration reads the bus folder again only when it changed: every
// plug, open, close and unplug, however quickly they follow each other, is
// seen by the very next enumeration.
TEST(DevSimBus, EveryChangeOfTheBusIsSeenByTheNextEnumeration) {
    ScopedBus bus;
    // There is no pause between a change and the enumeration after it, and twenty rounds repeat
    // that, so a change missed because it came too soon after the last one has many chances to
    // show.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(busCount(), 0u);
        DevSim dev(byteDevice("ZVQ" + std::to_string(round)));
        EXPECT_EQ(busCount(), 1u);
        EXPECT_EQ(firstNodeFlags() & FT_FLAGS_OPENED, 0u);
        {
            HostLink host("ZVQ" + std::to_string(round));
            ASSERT_TRUE(host.ok());
            EXPECT_EQ(firstNodeFlags() & FT_FLAGS_OPENED, ULONG(FT_FLAGS_OPENED));
        }
        EXPECT_EQ(firstNodeFlags() & FT_FLAGS_OPENED, 0u);
        dev.unplug();
    }
    EXPECT_EQ(busCount(), 0u);
}

// A device whose process ends without unplugging leaves its files behind and
// the folder unchanged; it is gone from the next enumeration all the same.
TEST(DevSimBus, ADeviceOfAnEndedProcessLeavesTheListThoughTheFolderStaysTheSame) {
    ScopedBus bus;
    // One pipe tells the parent that the device is plugged, the other tells the child to end. This
    // fixes the order: plug, count, note the folder's time, end, count again.
    int toChild[2], toParent[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(toParent), 0);
    pid_t pid = ::fork();
    // The child leaves through _exit, which runs no destructors, so its copy of the ScopedBus does
    // not remove the folder that the parent still uses.
    if (pid == 0) {
        zvplat::FtdiDeviceEndpoint ep(nullptr);
        zvplat::FtdiDeviceInfo info;
        info.serialNumber = "ZVGONE";
        ep.plug(info);
        char c = 1;
        (void)!::write(toParent[1], &c, 1);
        (void)!::read(toChild[0], &c, 1);
        ::_exit(0);  // no unplug: the files stay
    }
    char c = 0;
    // Blocks until the child has plugged its device.
    ASSERT_EQ(::read(toParent[0], &c, 1), 1);
    EXPECT_EQ(busCount(), 1u);
    const auto before = std::filesystem::last_write_time(bus.dir());
    ASSERT_EQ(::write(toChild[1], &c, 1), 1);
    int status = 0;
    // Once waitpid returns, the process has ended, and the count below cannot run too early.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The unchanged time proves the premise: a change of the folder cannot be what takes the
    // device off the list.
    EXPECT_EQ(std::filesystem::last_write_time(bus.dir()), before);
    EXPECT_EQ(busCount(), 0u);
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]})
        ::close(fd);
}

}  // namespace

// A device plugged in again after another took its location id meanwhile
// takes the next free id, as a port found anew would; a device whose id was
// asked for is refused, and a script line that plugs it fails without ending
// the program (the zv_devsim program runs its script so).
TEST(DevSimBus, APlugAfterItsLocationIdWasTakenTakesTheNextFreeOne) {
    ScopedBus bus;
    // Gives the ids in list order, or an empty vector if a driver call fails or more than four
    // devices are present, so a failure shows up as a wrong size or value.
    auto locIds = [] {
        std::vector<DWORD> ids;
        DWORD n = 0;
        FT_DEVICE_LIST_INFO_NODE nodes[4];
        if (FT_CreateDeviceInfoList(&n) != FT_OK || n > 4)
            return ids;
        DWORD room = 4;
        if (FT_GetDeviceInfoList(nodes, &room) != FT_OK)
            return ids;
        for (DWORD i = 0; i < room; ++i)
            ids.push_back(nodes[i].LocId);
        return ids;
    };
    DevSim first(byteDevice("ZVL1"));
    const std::vector<DWORD> firstIds = locIds();
    ASSERT_EQ(firstIds.size(), 1u);
    first.unplug();
    DevSim second(byteDevice("ZVL2"));
    ASSERT_EQ(locIds(), firstIds);  // the freed id, taken by the second

    // The second device now holds the id that the first had, so the first must get another one and
    // the plug must not throw.
    ASSERT_NO_THROW(first.replug());
    EXPECT_TRUE(first.isPlugged());
    std::vector<DWORD> ids = locIds();
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(ids[0], ids[1]);
    // Its new id is kept across its own replugs.
    first.replug();
    EXPECT_EQ(locIds(), ids);

    // This device asks for a particular id, one that the second device holds. It is constructed
    // unplugged so that the script's plug line makes the attempt.
    DevSimConfig fixed = byteDevice("ZVL3");
    fixed.node.locId = firstIds[0];
    DevSim third(fixed, false);
    std::istringstream script("plug\nsleep 0\n");
    std::ostringstream errors;
    // One failure out of two lines: the plug is refused, and the sleep after it still runs and
    // succeeds.
    EXPECT_EQ(zvsim::runScript(third, script, errors), 1);
    const std::string refusal = "line 1: location id already in use on the bus";
    EXPECT_NE(errors.str().find(refusal), std::string::npos) << errors.str();
    EXPECT_FALSE(third.isPlugged());
    // The refused plug adds no entry to the list; the two earlier devices remain.
    EXPECT_EQ(locIds().size(), 2u);
}
