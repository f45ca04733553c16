// The client library as its C host program (zv_dll_probe) loads it: the
// builds to run, a profile whose zv_api_dll.ini names the daemon's port, and
// one run of the probe with a list of calls (header only).
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daemon_profile.h"
#include "file_util.h"
#include "program_run.h"
#include "thirty_two_bit.h"

namespace zvtest {

// One build of the library with the probe built alike.
struct ProbeBuild {
    const char *mName;
    const char *mProbe;
    const char *mLib;
};

inline std::vector<std::string> textLines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// A profile whose zv_api_dll.ini is the daemon.ini with the port.
class ClientProfile {
public:
    explicit ClientProfile(int port, const std::string &prefix = "zv_dll_profile")
        : mProfile(prefix, port) {
        writeFile(iniPath(), readFile(mProfile.iniPath()));
    }
    DaemonProfile &profile() { return mProfile; }
    std::string iniPath() const { return mProfile.settingsDir() + "/zv_api_dll.ini"; }

private:
    DaemonProfile mProfile;
};

// The output lines of the probe for the calls; the exit code is checked. A
// 32-bit probe runs natively or emulated (thirty_two_bit.h).
inline std::vector<std::string> runProbe(const ProbeBuild &build,
                                         const std::vector<std::string> &calls) {
    std::vector<std::string> args{build.mLib};
    args.insert(args.end(), calls.begin(), calls.end());
    RunResult r = runAnyProgram(build.mProbe, args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return textLines(r.out);
}

}  // namespace zvtest
