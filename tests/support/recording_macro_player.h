// A macro player that records what it is asked to play and plays nothing.
// Its macros are given by the test: function index -> whole macro, with the
// press and release parts of hold keys as "<whole>+" and "<whole>-".
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "device_iface.h"

namespace zvtest {

class RecordingMacroPlayer : public DevMacroPlayer {
public:
    struct Play {
        int mDevIdx;
        std::string mMacro;
        bool mIsWaitForMyself;
    };

    bool generateMacroEvents(DaemonDevIface *, int devIdx, DevPars *, const std::string &macro,
                             bool isWaitForMyself) override {
        std::lock_guard<std::mutex> guard(mMutex);
        mPlays.push_back(Play{devIdx, macro, isWaitForMyself});
        return mIsPlayOk;
    }
    std::string getMacroAsHex(DevPars *, int funcIdx, int presRel) override {
        std::lock_guard<std::mutex> guard(mMutex);
        auto it = mMacros.find(funcIdx);
        if (it == mMacros.end())
            return "";
        return presRel == 2 ? it->second : it->second + (presRel == 0 ? "+" : "-");
    }
    bool isModifierOnlyMacro(const std::string &macro) override {
        std::lock_guard<std::mutex> guard(mMutex);
        return mModifierOnly.count(macro) != 0;
    }
    void execCapMacros(const MsgDtaStdData &) override {
        std::lock_guard<std::mutex> guard(mMutex);
        ++mCapMacroCalls;
    }

    std::vector<Play> plays() const {
        std::lock_guard<std::mutex> guard(mMutex);
        return mPlays;
    }

    std::map<int, std::string> mMacros;
    std::map<std::string, bool> mModifierOnly;
    bool mIsPlayOk = true;
    int mCapMacroCalls = 0;

private:
    mutable std::mutex mMutex;
    std::vector<Play> mPlays;
};

}  // namespace zvtest
