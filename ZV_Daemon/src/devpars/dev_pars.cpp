// The parameter-set object: which file a set is loaded from, its defaults,
// and the write-back at its end.
#include "dev_pars.h"

#include <cstring>

#include "file_replace.h"
#include "logging.h"
#include "util.h"

const char *const COMMON_CFG_FILE_NAME = "common.cfg";
const char *const DEF_CFGS_DIR_NAME = "cfgs";

namespace {

const char *const COMMON_SUBDIR = "common";

// Longest folder or file name of a parameter set.
constexpr size_t MAX_CFG_NAME_LEN = 255;

std::string writerLockName(int id) {
    return "CfgFileWriter_" + std::to_string(id);
}

}  // namespace

DevPars::DevPars(const std::string &progDir, const std::string &fileName, const std::string &subdir,
                 int /*id: not used*/)
    : mProgDir(progDir), mMutex("CfgFileWriterDef") {
    ZV_LOG(CRT, "DevPars", "DevPars") << "Constructing ..." << LOG_END;
    setFileName(fileName);
    setDefaults(subdir);
    ZV_LOG(CRT, "DevPars", "DevPars") << "Constructed." << LOG_END;
}

DevPars::DevPars(const std::string &progDir, const std::string &dir, const std::string &subdir,
                 const std::string &fileName, int id)
    : mMutex(writerLockName(id).c_str()) {
    ZV_LOG(CRT, "DevPars", "DevPars") << "Constructing using " << dir << Util::PATH_SEP << subdir
                                      << Util::PATH_SEP << fileName << " ..." << LOG_END;
    mProgDir = progDir;
    const std::string name = fileName.empty() ? COMMON_CFG_FILE_NAME : fileName;

    // The folder and file names come from devices and applications; neither
    // may lead the set out of the devices folder.
    if (!Util::isSafeName(subdir, MAX_CFG_NAME_LEN) || !Util::isSafeName(name, MAX_CFG_NAME_LEN)) {
        ZV_LOG(ERR, "DevPars", "DevPars")
            << "Refusing folder '" << subdir << "' or file '" << name
            << "' as parameter-set names; using the defaults, no file is bound." << LOG_END;
        setDefaults("");
        ZV_LOG(CRT, "DevPars", "DevPars") << "Constructed." << LOG_END;
        return;
    }

    mSettingsDirPath = Util::joinPath(dir, subdir);
    mSettingsPath = Util::joinPath(mSettingsDirPath, name);

    if (!Util::isDirThereToMake(mSettingsDirPath)) {
        // A new device gets a copy of the shipped sets.  Neither result is
        // looked at: the reads below fall back on their own.
        Util::createDir(mSettingsDirPath);
        const std::string cfgsDir = mProgDir.empty() ? std::string(DEF_CFGS_DIR_NAME)
                                                     : Util::joinPath(mProgDir, DEF_CFGS_DIR_NAME);
        Util::xcopy(cfgsDir, mSettingsDirPath);
    }

    int result = 0;
    mSettingsPath = readSettingsOrCommonSettingsFile(mSettingsPath, result);
    // A set kept since its file could not be written (the device was
    // unplugged, or went over to another set, on a full disk) is newer than
    // the file: the device found again takes it up.
    takeUnsaved(mSettingsPath, *this);
    ZV_LOG(CRT, "DevPars", "DevPars") << "Constructed." << LOG_END;
}

DevPars::DevPars(WorkCopy, const DevPars &other)
    : ZvDevPars(other), mProgDir(other.mProgDir), mSettingsDirPath(other.mSettingsDirPath),
      mSettingsPath(other.mSettingsPath), mMutex("CfgFileWriterCopy"), mIsWorkCopy(true) {}

DevPars::~DevPars() {
    if (mIsWorkCopy)
        return;
    ZV_LOG(CRT, "DevPars", "~DevPars") << "Destructing ..." << LOG_END;
    // Writing back an unchanged set only wears the disk: a device whose port
    // cannot be opened builds and drops its set on every checking pass.
    // A set whose file is refused now is kept for the daemon's next save.
    if (!mSettingsPath.empty() && !isAsRead() && isWriteRefused(saveBack(mSettingsPath)))
        keepUnsaved(*this);
    ZV_LOG(CRT, "DevPars", "~DevPars") << "Destructed." << LOG_END;
}

int DevPars::saveBack(const std::string &path) {
    const int result = writeSettingsFile(path);
    if (result != -1 || !isReplaceUnsaved(path))
        return result;
    return writeSettingsFileFirstTime(path) == 0 ? 0 : -3;
}

void DevPars::rememberAsRead() {
    if (!mAsReadP)
        mAsReadP = std::make_unique<ZvDevPars>();
    // Byte for byte, padding included: the record is exchanged that way.
    std::memcpy(static_cast<void *>(mAsReadP.get()), static_cast<const ZvDevPars *>(this),
                sizeof(ZvDevPars));
    mAsReadPath = mSettingsPath;
}

bool DevPars::isAsRead() const {
    return mAsReadP && mAsReadPath == mSettingsPath &&
           std::memcmp(mAsReadP.get(), static_cast<const ZvDevPars *>(this),
                       sizeof(ZvDevPars)) == 0;
}

DevPars &DevPars::operator=(const DevPars &other) {
    if (this != &other) {
        ZvDevPars::operator=(other);
        mSettingsDirPath = other.mSettingsDirPath;
        mSettingsPath = other.mSettingsPath;
    }
    return *this;
}

const DevPars &DevPars::getDefDevPars() {
    // Built on first use, so that it never depends on the order in which
    // static objects of other files are built, and never destroyed, so that
    // a set that ends with the program still finds it.
    static const DevPars &defDevPars = *new DevPars("", "", "", -1);
    return defDevPars;
}

void DevPars::setDefaults(const std::string &subdir) {
    const std::string baseName = Util::getFileName(getFileName());
    std::string defPath = Util::joinPath(mProgDir, DEF_CFGS_DIR_NAME);
    if (!subdir.empty())
        defPath = Util::joinPath(defPath, subdir);
    defPath = Util::joinPath(defPath, baseName);

    // Without a base name the path names a folder: nothing to read.  The
    // built-in set itself is made this way, before any default set exists.
    int result = -1;
    if (Util::isSafeName(baseName, MAX_CFG_NAME_LEN) &&
        (subdir.empty() || Util::isSafeName(subdir, MAX_CFG_NAME_LEN)))
        result = readSettingsFile(defPath, false, true);
    ZV_LOG(TRC, "DevPars", "setDefaults") << "defCfgsFilePath: " << defPath << LOG_END;
    if (result == 0)
        return;

    ZV_LOG(TRC, "DevPars", "setDefaults")
        << "Reading '" << defPath << "' failed, using my own defaults ..." << LOG_END;
    setBasicDefaults();
    setAdvancedDefaults();
    setFuncListDefaults();
    setKeyDefaults();
}

std::string DevPars::readSettingsOrCommonSettingsFile(const std::string &path, int &result) {
    std::string boundPath = path;
    result = readSettingsFile(path, true, true);
    if (result == -1) {
        ZV_LOG(WRN, "DevPars", "readSettingsOrCommonSettingsFile")
            << "File ' " << path << "' not found, reading defaults ..." << LOG_END;
        boundPath = readCommonSettingsFile();
    } else if (result == -2) {
        ZV_LOG(WRN, "DevPars", "readSettingsOrCommonSettingsFile")
            << "One or more parameters in file ' " << path << "' could not be read." << LOG_END;
        // Rewritten whole from what the set now holds: the values read, and
        // the defaults where they could not be read.
        writeSettingsFileFirstTime(path);
    } else if (result < 0) {
        ZV_LOG(ERR, "DevPars", "readSettingsOrCommonSettingsFile")
            << "Unknown error reading '" << path << "' detected!" << LOG_END;
    } else {
        ZV_LOG(TRC, "DevPars", "readSettingsOrCommonSettingsFile")
            << "Configuration file '" << path << "' loaded." << LOG_END;
    }
    return boundPath;
}

std::string DevPars::readCommonSettingsFile() {
    if (mSettingsDirPath.empty()) {
        // A set without a folder has no common file; a common.cfg must not
        // appear in whatever folder the program happens to run in.
        ZV_LOG(WRN, "DevPars", "readCommonSettingsFile")
            << "No settings folder, using the defaults of '" << COMMON_SUBDIR << "'." << LOG_END;
        setDefaults(COMMON_SUBDIR);
        return "";
    }
    const std::string path = getCommonFilePath();
    const int result = readSettingsFile(path, true, true);
    if (result == -2) {
        // One bad value defaults that value alone: the file is made whole
        // again from the values read, not from the defaults.
        ZV_LOG(TRC, "DevPars", "readCommonSettingsFile")
            << "File '" << path << "' had values that could not be read; rewriting it ..."
            << LOG_END;
        writeSettingsFileFirstTime(path);
    } else if (result < 0) {
        ZV_LOG(TRC, "DevPars", "readCommonSettingsFile")
            << "File '" << path << "' could not be read." << LOG_END;
        setDefaults(COMMON_SUBDIR);
        ZV_LOG(TRC, "DevPars", "readCommonSettingsFile")
            << "Writing file '" << path << "' ..." << LOG_END;
        writeSettingsFileFirstTime(path);
        ZV_LOG(TRC, "DevPars", "readCommonSettingsFile")
            << "File '" << path << "' written." << LOG_END;
        readSettingsFile(path, true, true);
    }
    return path;
}
