// Script runner of the simulated device. One command a line; "#" starts a
// comment. Numbers are decimal or 0x-hexadecimal; an id is a frame id
// (byte protocol) or a single letter (ASCII protocol), or "all".
//
//   plug | unplug | replug          bus presence (replug = power cycle)
//   wait-open [ms]                  until a host has the device open (default 5000)
//   sleep <ms>
//   motion <v1> .. <v6>             byte: sensor words 0..16383; ASCII: six axes
//   keys <mask>                     key mask, bit i = key i pressed
//   wheel <steps>                   > 0 right, < 0 left
//   button <frame id>               e.g. 146 (sensitivity up)
//   error <code>
//   reset                           unasked reset frame
//   bootloader <controller>         unasked boot-loader frame (1, 2, 4)
//   baudrate <code>                 unasked baud-rate frame
//   raw <hex byte> ...              bytes as given, e.g. "raw 85 7f 8d"
//   garbage <count> [seed]
//   noise <kind> <count> <bytes/s> [seed]
//                                   a stream at that rate, in pieces every
//                                   10 ms: no-id (bytes below 0x80), random,
//                                   end (all 0x8D), or clean (motion frames)
//   silence <id> [count]            no answer to that request (count times)
//   answer <id>                     answer it again
//   short-write <bytes>             the next host write takes only that many
//   versions <dev> <main> <dspl> <ball>
//   sensors <v1> .. <v6>            what GET_PSD_DATA / "dQ" report
//   wait-frame <id> [ms]            until such a frame has been received
//   repeat <count> <ms> <command>   the command count times, ms apart
//   motion-rate <hz> <count> <cycle> <step> <v1> .. <v6>
//                                   count motion frames at a fixed rate on an
//                                   absolute schedule, v1 + (i % cycle) * step
//                                   in frame i; prints "stream <start ns>
//                                   <count> <late>" at the end
#pragma once
#include "dev_sim.h"

#include <istream>
#include <ostream>
#include <string>

namespace zvsim {

// Runs one command. False with a message in err for a malformed line, and for
// a wait that timed out.
bool runCommand(DevSim &dev, const std::string &line, std::string &err);

// Runs the script to its end; returns the number of failed lines, each
// reported to errOut as "line <n>: <message>".
int runScript(DevSim &dev, std::istream &in, std::ostream &errOut);

}  // namespace zvsim
