// The daemon's log sent to a file of its own in a fresh temporary folder, with
// the entry types a test asks for (errors are always written), and read back.
// The logging settings in force before come back at stop() or at the end of
// the scope.
#pragma once

#include <initializer_list>
#include <string>

#include "log_pars.h"
#include "logging.h"
#include "temp_dir.h"

namespace zvtest {

class LogCapture {
public:
    // prefix names the temporary folder, fileName the log file in it.
    LogCapture(const std::string &prefix, const std::string &fileName,
               std::initializer_list<LogType> types = {});
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // The settings before come back; the whole text written. Later calls
    // only read the text again.
    std::string stop();
    // The text written so far, with the capture still on.
    std::string text() const;
    std::string path() const { return mDir / mFileName; }

private:
    TempDir mDir;
    std::string mFileName;
    LogPars mSaved;
    bool mIsOn = true;
};

}  // namespace zvtest
