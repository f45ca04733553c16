// A 2.5.x parameter set bound to its file in a settings folder, with the
// folder's common.cfg as the fallback for a set file that is missing.
#include "dev_pars_v250.h"

#include "logging.h"
#include "util.h"
#include "v250_profile.h"

namespace V250 {

namespace {

const char *const CFGS_DIR_NAME = "cfgs";

}  // namespace

DevPars::DevPars(const std::string &progDir, const std::string &dir, const std::string &subdir,
                 const std::string &fileName)
    : ZvDevPars(), mMutex("CfgFileWriter") {
    ZV_LOG(CRT, "V250::DevPars", "DevPars")
        << "Constructing using " << dir << "/" << subdir << "/" << fileName << " ..." << LOG_END;
    const std::string &name = fileName.empty() ? gCommonSettingsFileName() : fileName;
    mProgDir = progDir;
    mSettingsDirPath = Util::joinPath(dir, subdir);
    mSettingsPath = Util::joinPath(mSettingsDirPath, name);

    // A new folder starts with the shipped sets of the program folder; a
    // failure leaves it empty, and the reading below falls back on defaults.
    if (!Util::isDirThere(mSettingsDirPath)) {
        Util::createDir(mSettingsDirPath);
        if (!mProgDir.empty())
            Util::xcopy(Util::joinPath(mProgDir, CFGS_DIR_NAME), mSettingsDirPath);
    }
    int result = 0;
    const std::string setPath = mSettingsPath;
    mSettingsPath = readSettingsOrCommonSettingsFile(setPath, result);
    ZV_LOG(CRT, "V250::DevPars", "DevPars") << "Constructed." << LOG_END;
}

std::string DevPars::readSettingsOrCommonSettingsFile(const std::string &file, int &result) {
    result = readSettingsFile(file, true, true);
    if (result == -1) {
        ZV_LOG(WRN, "V250::DevPars", "readSettingsOrCommonSettingsFile")
            << "File ' " << file << "' not found, reading defaults ..." << LOG_END;
        return readCommonSettingsFile();
    }
    if (result == -2) {
        // The reader took defaults for the bad values: the file is written
        // anew so that it holds what the set now holds.
        ZV_LOG(WRN, "V250::DevPars", "readSettingsOrCommonSettingsFile")
            << "One or more parameters in file ' " << file << "' could not be read." << LOG_END;
        writeSettingsFileFirstTime(file);
        return file;
    }
    if (result < 0) {
        ZV_LOG(ERR, "V250::DevPars", "readSettingsOrCommonSettingsFile")
            << "Unknown error reading '" << file << "' detected!" << LOG_END;
        return file;
    }
    ZV_LOG(TRC, "V250::DevPars", "readSettingsOrCommonSettingsFile")
        << "Configuration file '" << file << "' loaded." << LOG_END;
    return file;
}

std::string DevPars::readCommonSettingsFile() {
    const std::string path = Util::joinPath(mSettingsDirPath, gCommonSettingsFileName());
    const int result = readSettingsFile(path, true, true);
    if (result == -2) {
        // The user's values stay; only the bad or missing ones took their
        // defaults, and the file is completed with them.
        ZV_LOG(WRN, "V250::DevPars", "readCommonSettingsFile")
            << "One or more parameters in file '" << path << "' could not be read." << LOG_END;
        writeSettingsFileFirstTime(path);
    } else if (result < 0) {
        ZV_LOG(TRC, "V250::DevPars", "readCommonSettingsFile")
            << "File '" << path << "' could not be read." << LOG_END;
        setDefaults("");
        ZV_LOG(TRC, "V250::DevPars", "readCommonSettingsFile")
            << "Writing file '" << path << "' ..." << LOG_END;
        writeSettingsFileFirstTime(path);
        ZV_LOG(TRC, "V250::DevPars", "readCommonSettingsFile")
            << "File '" << path << "' written." << LOG_END;
        readSettingsFile(path, true, true);
    }
    return path;
}

}  // namespace V250
