// One parameter set in memory together with the place it belongs to on
// disk: the plain record, the program folder with the shipped default files,
// the folder of the set's .cfg files and the file the set is bound to.
#pragma once

#include <memory>
#include <string>

#include "mutex.h"
#include "zv_dev_pars.h"

// The file of the folder that holds the values the other files leave to it
// with "-".
extern const char *const COMMON_CFG_FILE_NAME;  // "common.cfg"
// The folder of the shipped default files, below the program folder.
extern const char *const DEF_CFGS_DIR_NAME;  // "cfgs"

class DevPars : public ZvDevPars {
public:
    // A default set: the defaults for fileName (shipped or built-in); never
    // bound to a file, so never written.
    DevPars(const std::string &progDir, const std::string &fileName, const std::string &subdir,
            int id);
    // A set bound to dir/subdir/fileName, else to dir/subdir/common.cfg.  A
    // missing device folder is created and filled with the shipped cfgs.
    DevPars(const std::string &progDir, const std::string &dir, const std::string &subdir,
            const std::string &fileName, int id);
    // Writes the set back to the file it is bound to, unless the set is
    // still as it was read from that file.
    ~DevPars();

    // A working copy of other: its record, program folder, folder and file,
    // bound to nothing, so its end writes nothing back. A set that other
    // threads read is loaded and saved through such a copy, so that its file
    // work holds no lock and the shared set changes in one step.
    struct WorkCopy {};
    DevPars(WorkCopy, const DevPars &other);

    DevPars(const DevPars &) = delete;
    // Copies the record and both paths; program folder and lock stay.
    DevPars &operator=(const DevPars &other);

    void setDefaults(const std::string &subdir);
    std::string readSettingsOrCommonSettingsFile(const std::string &path, int &result);
    std::string readCommonSettingsFile();

    // 0 read; -1 path cannot be read (set unchanged); -2 some values could
    // not be read or were refused, their defaults taken.
    int readSettingsFile(const std::string &path, bool storePath, bool failOnError);
    // In place; "-" values go to the common file.  0 done; -1 path cannot be
    // opened; -2 the common file cannot be opened; -3 path could not be
    // written back; -4 the common file could not be written back.
    int writeSettingsFile(const std::string &path);
    // The whole commented file.  0 written; -1 it could not be written.
    int writeSettingsFileFirstTime(const std::string &path);
    // The set back to path as writeSettingsFile writes it, or made whole when
    // the file is not there because its first write was refused (a full
    // disk when the device was found); writeSettingsFile's results, -3 for a
    // file that could not be made.
    int saveBack(const std::string &path);

    // The set that holds the built-in defaults; the reader falls back on it
    // for every value it cannot read.  Built on first use.
    static const DevPars &getDefDevPars();

    // Sets whose file could not be written when the set in use went over to
    // another file (an application change, a load): kept in memory by their
    // file, so that no change is lost while the program runs. Each save
    // writes them again first (saveUnsaved; those written go), and a set
    // taken up again for its file takes the kept values (takeUnsaved). What
    // is still kept at the end is written by the last saveUnsaved.
    static void keepUnsaved(const DevPars &set);
    // Writes every kept set to its file; those written are no longer kept.
    static void saveUnsaved();
    // The kept values for path into set (the record only): true when there
    // were some; they are then no longer kept.
    static bool takeUnsaved(const std::string &path, DevPars &set);
    // Whether a result of writeSettingsFile says that a file could not be
    // written back (its set's values are then in no file).
    static bool isWriteRefused(int result) { return result == -3 || result == -4; }

    std::string mProgDir;
    std::string mSettingsDirPath;
    std::string mSettingsPath;
    Mutex mMutex;

private:
    // A working copy writes nothing back at its end.
    bool mIsWorkCopy = false;
    // The record and the file as the set last read them cleanly; null until
    // then. A set that still equals them has nothing to write back.
    std::unique_ptr<ZvDevPars> mAsReadP;
    std::string mAsReadPath;

    void rememberAsRead();
    bool isAsRead() const;

    std::string getCommonFilePath() const;
    void readFunctions(class Cnfg &cnfg, class Cnfg &common, bool isCommonOpen, int &errTotal);
};

// Whether a function-list name and text can be written into a .cfg file and
// read back as they are (no line break, no "#", nothing the line parser would
// take for a separator, a section or an empty key).
bool isWritableFuncName(const std::string &name);
bool isWritableFuncText(const std::string &text);
