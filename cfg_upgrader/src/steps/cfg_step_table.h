// The chain of version steps as data: one row per version that a settings
// folder can come from, naming the version the step leads to and the step.
// A step is its per-file converter and its daemon.ini part; the frames that
// run them (what is printed, listed as failed, stamped and renamed) are the
// same for every step and live in the chain (cfg_upgrader_chain.cpp).
#pragma once

#include <string>
#include <vector>

struct UpgradeContext;

// What a per-file converter did with one .cfg file.
struct CfgFileResult {
    int mReadResult = 0;  // the source version's reader: 0, or negative
    int mWriteResult =
        0;  // the target version's writer: 0 (also where it writes nothing), or negative
};

// Reads one .cfg file with the source version's reader, converts it and,
// where the step writes, writes it back to the same path.
using CfgFileConverter = CfgFileResult (*)(const std::string &path);

// The daemon-side work of a step on a working copy of daemon.ini (in the
// settings folder, beside daemon.ini), with the run's settings objects and
// folder from the context: 0, or negative when it failed.
using IniConverter = int (*)(UpgradeContext &context, const std::string &workIniPath);

struct CfgStep {
    const char *mLabel;             // the progress line's label, "2.2.0 -> 2.3.0: "
    CfgFileConverter mConvertFile;  // nullptr: the step converts no .cfg file
    bool mIsReadFailureListed;      // an unreadable file counts as failed
    const char *mFileStamp;         // stamped into a converted file; nullptr for none
    IniConverter mConvertIni;       // nullptr: no daemon.ini work besides the stamp
    const char *mIniStamp;          // stamped into daemon.ini after its work; nullptr for none
};

struct CfgStepRow {
    const char *mFromVersion;    // compared exactly
    const char *mTargetVersion;  // what convertFromTo reports
    const CfgStep *mStepP;       // nullptr: not there yet, the version has no step
};

using CfgStepTable = std::vector<CfgStepRow>;

// The built-in chain: one row for each of the 21 versions that the current
// settings know as earlier ones.
const CfgStepTable &builtInStepTable();
