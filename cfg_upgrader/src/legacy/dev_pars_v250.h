// One parameter set of versions 2.5.x held as an object: the plain record in
// the shared layout, the program folder with the shipped default sets, the
// folder of the set and the file it is bound to, and the lock of its writers.
// Files are read and written by the legacy .cfg engine with the 2.5.x profile.
#pragma once

#include <string>

#include "mutex.h"
#include "zv_dev_pars.h"

namespace V250 {

class DevPars : public ZvDevPars {
public:
    // A default set: the record zeroed, then the defaults for fileName (the
    // shipped file progDir/cfgs[/subdir]/<its name>, else the built-in
    // ones). Bound to no file, so its end writes nothing. The look-up of the
    // shipped file is logged (TRC).
    DevPars(const std::string &progDir, const std::string &fileName, const std::string &subdir);
    // A set bound to <dir>/<subdir>/<fileName> (an empty fileName: the
    // folder's common.cfg). A missing folder is made and filled with the
    // shipped sets of progDir/cfgs; a missing set file falls back on the
    // folder's common.cfg, to which the set is then bound.
    DevPars(const std::string &progDir, const std::string &dir, const std::string &subdir,
            const std::string &fileName);
    // Writes the set back to the file it is bound to (result not looked at).
    ~DevPars();
    DevPars(const DevPars &) = delete;
    DevPars &operator=(const DevPars &) = delete;

    void setDefaults(const std::string &subdir);
    // 0 read (also with errors when failOnErrors is false); -1 path cannot be
    // opened and failOnErrors (set unchanged); -2 some value was not usable
    // and failOnErrors (defaults taken there). keepPath binds the set to path.
    int readSettingsFile(const std::string &path, bool keepPath, bool failOnErrors);

    int checkAndSetIntVal(const std::string &key, const std::string &text, int &err, int min,
                          int max, int def) const;
    bool checkAndSetBoolVal(const std::string &key, const std::string &text, int err,
                            bool def) const;
    int checkAndSetDirVal(const std::string &key, const std::string &text, int err, int def) const;
    int checkAndSetRotVal(const std::string &key, const std::string &text, int err, int def) const;

    void setKeyDefaults();
    void setFuncListDefaults();

    // In place, key by key; "-" values go to the folder's common.cfg. 0 done;
    // -1 path cannot be opened; -2 common.cfg cannot be opened (nothing
    // written); -3 path, -4 common.cfg could not be written back.
    int writeSettingsFile(const std::string &path);
    // The whole commented file, through a temporary file. 0 written; -1 not.
    int writeSettingsFileFirstTime(const std::string &path);

    // Reads file, or the folder's common.cfg when file cannot be opened; a
    // file with bad values is written anew with the values taken. The path
    // that now backs the set; result is the first read's result.
    std::string readSettingsOrCommonSettingsFile(const std::string &file, int &result);
    // Reads the folder's common.cfg: one that cannot be read is written from
    // the defaults, one with bad or missing values is completed. Its path.
    std::string readCommonSettingsFile();

    // The folder's common file; empty when the set has no folder.
    std::string getCommonFilePath() const;

    std::string mProgDir;
    std::string mSettingsDirPath;
    std::string mSettingsPath;  // the file the set is bound to; empty: none
    Mutex mMutex;
};

// The name of the common file of every folder, "common.cfg".
const std::string &gCommonSettingsFileName();
// The set of built-in defaults the reader falls back on. Built on first use,
// after the name above, and destroyed after every set that outlives main.
const DevPars &gDefDevPars();

}  // namespace V250
