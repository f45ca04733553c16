/*
 * Turns the text lines of a script into calls on a simulated device. runScript reads a stream line
 * by line and passes each line to runCommand, which cuts off the comment, splits the rest into
 * words and picks a branch by the first word. Arguments are checked before the device is touched,
 * so a malformed line has no effect on it. Commands run one after another on the calling thread,
 * so a sleep, wait or stream holds up the lines after it. A failed line is reported and counted,
 * and the script goes on.
 */
#include "sim_script.h"

#include <chrono>
#include <climits>
#include <exception>
#include <iostream>
#include <sstream>
#include <thread>
#include <vector>

namespace zvsim {

namespace {

// Base 0 lets the prefix choose the base: "16" and "0x10" both give 16, while a leading zero means
// octal, so "010" gives 8. The whole word must be used up, so "12x" fails; stol throws for a word
// without a number or out of range, which also ends as false.
bool toInt(const std::string &s, long &v) {
    try {
        size_t used = 0;
        v = std::stol(s, &used, 0);
        return used == s.size();
    } catch (...) {
        return false;
    }
}

// A frame id, a letter, or "all".
bool toId(const std::string &s, int &id) {
    if (s == "all") {
        id = DevSim::kAll;
        return true;
    }
    // A single digit is left to the number branch: "d" gives its character code 100, but "5" gives
    // id 5.
    if (s.size() == 1 && !(s[0] >= '0' && s[0] <= '9')) {
        id = static_cast<unsigned char>(s[0]);
        return true;
    }
    long v;
    if (!toInt(s, v) || v < 0 || v > 255)
        return false;
    id = int(v);
    return true;
}

// Expects the command word in w[0] and exactly six numbers after it. On failure, out may already
// be partly filled.
bool six(const std::vector<std::string> &w, std::array<int, 6> &out) {
    if (w.size() != 7)
        return false;
    for (int i = 0; i < 6; ++i) {
        long v;
        if (!toInt(w[size_t(i) + 1], v))
            return false;
        out[size_t(i)] = int(v);
    }
    return true;
}

}  // namespace

// motion-rate <hz> <count> <cycle> <step> <v1> .. <v6>: count motion frames
// on a fixed schedule from one start (frame i at start + i / hz, whatever the
// lateness of the frames before it); frame i's first sensor word is
// v1 + (i % cycle) * step, so that neighbouring frames differ. Prints
// "stream <start ns> <count> <late>" when done: the start on the monotonic
// clock and the frames sent a whole period or more after their time.
namespace {
bool runMotionRate(DevSim &dev, const std::vector<std::string> &w, std::string &) {
    long hz = 0, count = 0, cycle = 0, step = 0;
    std::array<int, 6> v;
    if (w.size() != 11 || !toInt(w[1], hz) || !toInt(w[2], count) || !toInt(w[3], cycle) ||
        !toInt(w[4], step) || hz <= 0 || hz > 100000 || count < 0 || cycle <= 0)
        return false;
    // The copy starts at the step word, which fills the slot of the command word that six() skips;
    // v1 to v6 thus land at indexes 1 to 6.
    std::vector<std::string> values(w.begin() + 4, w.end());
    if (!six(values, v))
        return false;
    using Clock = std::chrono::steady_clock;
    // Whole nanoseconds, rounded down: 60 Hz gives 16666666. The limit of 100000 Hz keeps the
    // period at 10000 ns or more, so it can't become zero.
    const auto period = std::chrono::nanoseconds(1000000000L / hz);
    const Clock::time_point start = Clock::now() + std::chrono::milliseconds(20);
    long late = 0;
    for (long i = 0; i < count; ++i) {
        const Clock::time_point due = start + i * period;
        std::this_thread::sleep_until(due);
        // Lateness is taken on waking, before the send, so a slow sendMotion shows up only in the
        // frames after it.
        if (Clock::now() - due >= period)
            ++late;
        std::array<int, 6> frame = v;
        // With cycle 3 and step 10 the offsets run 0, 10, 20, 0, 10 and so on.
        frame[0] = v[0] + int((i % cycle) * step);
        dev.sendMotion(frame);
    }
    std::cout << "stream "
              << std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch())
                     .count()
              << ' ' << count << ' ' << late << std::endl;
    return true;
}
}  // namespace

bool runCommand(DevSim &dev, const std::string &lineIn, std::string &err) {
    // Without a '#', find gives npos and substr keeps the whole line.
    std::string line = lineIn.substr(0, lineIn.find('#'));
    std::istringstream is(line);
    std::vector<std::string> w;
    for (std::string t; is >> t;)
        w.push_back(t);
    // A blank or comment-only line counts as success.
    if (w.empty())
        return true;
    const std::string &c = w[0];
    long a = 0, b = 0, seed = 1;
    // The size test comes first, so a missing argument reads as false, just like a malformed one.
    auto arg = [&](size_t i, long &v) { return w.size() > i && toInt(w[i], v); };
    auto bad = [&] {
        err = "malformed command: " + lineIn;
        return false;
    };
    if (c == "plug") {
        dev.plug();
    } else if (c == "unplug") {
        dev.unplug();
    } else if (c == "replug") {
        dev.replug();
    } else if (c == "wait-open") {
        if (w.size() > 1 && (!arg(1, a) || a < 0 || a > INT_MAX))
            return bad();
        if (!dev.waitOpen(w.size() > 1 ? int(a) : 5000)) {
            err = "no host opened the device";
            return false;
        }
    } else if (c == "sleep") {
        if (!arg(1, a) || a < 0)
            return bad();
        std::this_thread::sleep_for(std::chrono::milliseconds(a));
    } else if (c == "motion" || c == "sensors") {
        std::array<int, 6> v;
        if (!six(w, v))
            return bad();
        if (c == "sensors")
            dev.setSensorWords(v);
        else
            dev.sendMotion(v);
    } else if (c == "keys") {
        if (!arg(1, a))
            return bad();
        dev.sendKeys(uint32_t(a));
    } else if (c == "wheel") {
        if (!arg(1, a))
            return bad();
        dev.sendWheel(int(a));
    } else if (c == "button") {
        if (!arg(1, a) || a < 128 || a > 255)
            return bad();
        dev.sendButton(uint8_t(a));
    } else if (c == "error") {
        if (!arg(1, a))
            return bad();
        dev.sendError(int(a));
    } else if (c == "reset") {
        dev.sendReset();
    } else if (c == "bootloader") {
        if (!arg(1, a))
            return bad();
        dev.sendBootLoaderMode(int(a));
    } else if (c == "baudrate") {
        if (!arg(1, a))
            return bad();
        dev.sendBaudRateChange(int(a));
    } else if (c == "raw") {
        std::vector<uint8_t> bytes;
        for (size_t i = 1; i < w.size(); ++i) {
            long v;
            try {
                size_t used = 0;
                // Base 16 is fixed here, so "85" means 0x85 (133), where toInt would read 85.
                v = std::stol(w[i], &used, 16);
                if (used != w[i].size() || v < 0 || v > 255)
                    return bad();
            } catch (...) {
                return bad();
            }
            bytes.push_back(uint8_t(v));
        }
        dev.sendRaw(bytes);
    } else if (c == "garbage") {
        if (!arg(1, a) || a < 0)
            return bad();
        if (w.size() > 2 && !arg(2, b))
            return bad();
        dev.sendGarbage(size_t(a), w.size() > 2 ? uint32_t(b) : 1u);
    } else if (c == "noise") {
        // noise <kind> <count> <bytes per second> [seed]
        NoiseKind kind;
        if (w.size() < 4 || !noiseKindOf(w[1], kind) || !arg(2, a) || !arg(3, b) || a < 0 ||
            b <= 0 || (w.size() > 4 && !arg(4, seed)) || w.size() > 5)
            return bad();
        const size_t sent = dev.sendStream(kind, size_t(a), uint32_t(b), uint32_t(seed));
        // A stream cut short fails the line, and the message tells how far it got.
        if (sent < size_t(a)) {
            err = "noise: " + std::to_string(sent) + " of " + std::to_string(a) +
                  " bytes sent before the host closed";
            return false;
        }
    } else if (c == "silence" || c == "answer") {
        int id;
        if (w.size() < 2 || !toId(w[1], id))
            return bad();
        if (c == "answer") {
            dev.answer(id);
        } else {
            if (w.size() > 2 && !arg(2, a))
                return bad();
            // A missing count is passed on as -1.
            dev.silence(id, w.size() > 2 ? int(a) : -1);
        }
    } else if (c == "short-write") {
        if (!arg(1, a))
            return bad();
        dev.shortWriteNext(int(a));
    } else if (c == "versions") {
        long v[4];
        for (size_t i = 0; i < 4; ++i)
            if (!arg(i + 1, v[i]))
                return bad();
        dev.setVersions(int(v[0]), int(v[1]), int(v[2]), int(v[3]));
    } else if (c == "repeat") {
        // repeat <count> <interval ms> <command ...>: a held cap, a key train
        if (!arg(1, a) || !arg(2, b) || a < 0 || b < 0 || w.size() < 4 || w[3] == "repeat")
            return bad();
        std::string inner;
        for (size_t i = 3; i < w.size(); ++i)
            inner += w[i] + " ";
        for (long i = 0; i < a; ++i) {
            // The pause falls only between runs: 3 runs at 100 ms wait 200 ms in all. The first
            // failing run ends the repeat.
            if (i > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(b));
            if (!runCommand(dev, inner, err))
                return false;
        }
    } else if (c == "motion-rate") {
        if (!runMotionRate(dev, w, err))
            return bad();
    } else if (c == "wait-frame") {
        int id;
        // Numbers and letters give ids from 0 to 255, so the test for a negative id can only
        // concern "all".
        if (w.size() < 2 || !toId(w[1], id) || id < 0)
            return bad();
        if (w.size() > 2 && (!arg(2, a) || a < 0 || a > INT_MAX))
            return bad();
        if (!dev.waitForFrame(id, w.size() > 2 ? int(a) : 5000)) {
            err = "frame " + w[1] + " not received";
            return false;
        }
    } else {
        err = "unknown command: " + c;
        return false;
    }
    return true;
}

int runScript(DevSim &dev, std::istream &in, std::ostream &errOut) {
    int failures = 0, n = 0;
    for (std::string line; std::getline(in, line);) {
        // Blank and comment lines are counted too, so the reported number matches the line in the
        // script.
        ++n;
        // Splitting into words would drop the carriage return anyway, but error messages quote the
        // line as it was passed in.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string err;
        bool isDone = false;
        try {
            isDone = runCommand(dev, line, err);
        } catch (const std::exception &e) {
            // A plug the bus refuses, say: the line fails, the device lives on.
            err = e.what();
        }
        if (!isDone) {
            ++failures;
            errOut << "line " << n << ": " << err << '\n';
        }
    }
    return failures;
}

}  // namespace zvsim
