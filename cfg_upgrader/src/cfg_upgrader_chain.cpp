// The chain of version steps: finding a version's step, the frame every step
// runs in (all .cfg files, then daemon.ini), the frame of one .cfg file, and
// the version and function-index helpers of the chain.
#include <algorithm>
#include <cctype>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <system_error>

#include "cfg_step_220_240.h"
#include "cfg_upgrader.h"
#include "cnfg.h"
#include "file_replace.h"
#include "logging.h"
#include "settings.h"
#include "util.h"

namespace fs = std::filesystem;

namespace {

const CfgStepTable *gStepTableP = nullptr;

// Beside the file it stands for, so that the rename over it stays within one
// folder; not a .cfg name, so that no scan takes it for a parameter set.
const char *const WORK_SUFFIX = ".upgrading";

bool isListedAsFailed(const std::string &path) {
    return std::find(gFailedFiles.begin(), gFailedFiles.end(), path) != gFailedFiles.end();
}

// Where a .cfg file stands against a step, by its own [PROGRAM] version.
enum class FileState {
    DUE,     // a version the step converts from (or a step outside the table)
    DONE,    // at or past the step's target: converted by an earlier run
    BEHIND,  // older, or no version of the chain: this step cannot convert it
};

// "a.b.c" as three numbers; false for any other text.
bool parseVersion(const std::string &text, int (&parts)[3]) {
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        if (i > 0 && (pos >= text.size() || text[pos++] != '.'))
            return false;
        size_t start = pos;
        while (pos < text.size() && pos - start < 4 && std::isdigit(static_cast<unsigned char>(text[pos])))
            ++pos;
        if (pos == start)
            return false;
        parts[i] = std::stoi(text.substr(start, pos - start));
    }
    return pos == text.size();
}

bool isAtOrPast(const std::string &version, const std::string &target) {
    int have[3];
    int want[3];
    if (!parseVersion(version, have) || !parseVersion(target, want))
        return false;
    return std::lexicographical_compare(want, want + 3, have, have + 3) ||
           std::equal(have, have + 3, want);
}

// The file's version; false when the file cannot be opened (its converter
// then reports that in its own way).
bool readFileVersion(const std::string &path, std::string &version) {
    int errCode = 0;
    Cnfg cnfg(path, &errCode);
    if (errCode != 0)
        return false;
    Settings::readParameter(cnfg, nullptr, "version", version, "PROGRAM");
    return true;
}

FileState fileState(const CfgStep &step, const std::string &path) {
    std::vector<const CfgStepRow *> rows;
    for (const CfgStepRow &row : CfgUpgrader::getStepTable()) {
        if (row.mStepP == &step)
            rows.push_back(&row);
    }
    std::string version;
    if (rows.empty() || !readFileVersion(path, version))
        return FileState::DUE;
    for (const CfgStepRow *rowP : rows) {
        if (version == rowP->mFromVersion)
            return FileState::DUE;
    }
    return isAtOrPast(version, rows.front()->mTargetVersion) ? FileState::DONE
                                                             : FileState::BEHIND;
}

void removeWork(const std::string &workPath) {
    std::error_code ec;
    fs::remove(workPath, ec);
}

// The working copy replaces the file, with the file's permissions: 0, or -3.
int commitWork(const std::string &workPath, const std::string &path) {
    std::error_code ec;
    fs::perms perms = fs::status(path, ec).permissions();
    if (!ec)
        fs::permissions(workPath, perms, ec);
    fs::rename(workPath, path, ec);
    if (!ec)
        return 0;
    ZV_LOG(ERR, "CfgUpgrader", "convertCfgFile")
        << "'" << workPath << "' could not replace '" << path << "': " << ec.message() << LOG_END;
    removeWork(workPath);
    return -3;
}

// Everything the run wrote so far reaches the disk before daemon.ini names
// the version those files hold.
void syncFolder(const std::string &folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::syncfs(fd);
    ::close(fd);
}

// path less the folder in front, when it lies below folder.
bool cutFolder(const std::string &path, const std::string &folder, std::string &rest) {
    if (folder.empty() || path.size() <= folder.size() + 1 ||
        path.compare(0, folder.size(), folder) != 0 || path[folder.size()] != Util::PATH_SEP)
        return false;
    rest = path.substr(folder.size());
    return true;
}

// The 2.2.0 positions of the 2.0.0 functions 1 to 39.
const int8_t REMAP_200_TO_220[39] = {45, 46, 47, 48, 49, 1,  0,  2,  3,  8,  9,  10, 11,
                                     12, 14, 15, 16, 17, 20, 21, 18, 19, 22, 23, 25, 24,
                                     32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 0,  58, 59};

}  // namespace

void CfgUpgrader::setStepTable(const CfgStepTable *tableP) {
    gStepTableP = tableP;
}

const CfgStepTable &CfgUpgrader::getStepTable() {
    return gStepTableP != nullptr ? *gStepTableP : builtInStepTable();
}

const CfgStepRow *CfgUpgrader::findStepRow(const std::string &version) {
    for (const CfgStepRow &row : getStepTable()) {
        if (version == row.mFromVersion)
            return &row;
    }
    return nullptr;
}

int CfgUpgrader::convertFromTo(const std::string &iniPath, const std::string &fromVersion,
                               std::string &targetVersion) {
    const CfgStepRow *rowP = findStepRow(fromVersion);
    if (rowP == nullptr || rowP->mStepP == nullptr) {
        ZV_LOG(ERR, "CfgUpgrader", "convertFromTo")
            << "Conversion from version " << fromVersion << " is not possible!" << LOG_END;
        return -1;
    }
    targetVersion = rowP->mTargetVersion;
    runStep(*rowP->mStepP, iniPath);
    return 0;
}

int CfgUpgrader::runStep(const CfgStep &step, const std::string &iniPath) {
    if (step.mConvertFile != nullptr) {
        // By index: the list is the one made before the first step.
        for (size_t i = 0; i < gCfgFiles.size(); ++i)
            convertCfgFile(step, gCfgFiles[i]);
    }
    return convertIni(step, iniPath);
}

std::string CfgUpgrader::progressName(const std::string &path) {
    std::string folder = getSettingsDir();
    std::string devicesName =
        getSettings().mCurrentP != nullptr ? getSettings().mCurrentP->mDevicesDirName : "Devices";
    std::string rest;
    if (cutFolder(path, folder + Util::PATH_SEP + devicesName, rest) ||
        cutFolder(path, folder, rest))
        return rest;
    return path;
}

int CfgUpgrader::convertCfgFile(const CfgStep &step, const std::string &path) {
    // A file that an earlier step could not convert keeps its content and its
    // version; read in a later step's numbering it would be misread.
    if (isListedAsFailed(path))
        return -1;
    switch (fileState(step, path)) {
    case FileState::DONE:
        // Converted by a run that ended before daemon.ini took the version.
        return 0;
    case FileState::BEHIND:
        ZV_LOG(ERR, "CfgUpgrader", "convertCfgFile")
            << "'" << path << "' holds no version that " << step.mLabel
            << "converts from; left as it is." << LOG_END;
        gFailedFiles.push_back(path);
        return -1;
    case FileState::DUE:
        break;
    }
    std::cout << step.mLabel << progressName(path) << std::endl;
    // What the converter writes goes to a working copy that takes the stamp
    // too and then replaces the file at once: the file is either untouched or
    // converted and stamped, whenever the run ends.
    const std::string workPath = path + WORK_SUFFIX;
    removeWork(workPath);
    CfgFileResult result;
    {
        ReplaceRedirect redirect(path, workPath);
        result = step.mConvertFile(path);
    }
    std::error_code ec;
    const bool hasWork = fs::exists(fs::symlink_status(workPath, ec));
    bool isReadFailed = result.mReadResult < 0;
    bool isFailed = isReadFailed ? step.mIsReadFailureListed : result.mWriteResult < 0;
    if (isFailed || isReadFailed)
        removeWork(workPath);
    if (isFailed) {
        gFailedFiles.push_back(path);
        return isReadFailed ? result.mReadResult : result.mWriteResult;
    }
    // Unread and not counted as failed: it keeps its version, and the next
    // step tries it again with its own reader.
    if (isReadFailed)
        return result.mReadResult;
    // Stamped only once converted, so the stamp never names content it does
    // not hold.
    const std::string &stampPath = hasWork ? workPath : path;
    int stampResult = step.mFileStamp != nullptr ? writeVersionInFile(stampPath, step.mFileStamp) : 0;
    if (!hasWork)
        return stampResult;
    // A conversion without its stamp would be converted again by a later run.
    if (stampResult == 0)
        stampResult = commitWork(workPath, path);
    else
        removeWork(workPath);
    if (stampResult != 0)
        gFailedFiles.push_back(path);
    return stampResult;
}

int CfgUpgrader::convertIni(const CfgStep &step, const std::string &iniPath) {
    // The work and the stamp go to a copy that replaces daemon.ini only when
    // both succeeded: a half-done daemon.ini, or one stamped without its
    // work, would be taken as progress by the driver.
    std::string workPath = iniPath + WORK_SUFFIX;
    std::error_code ec;
    fs::copy_file(iniPath, workPath, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        ZV_LOG(ERR, "CfgUpgrader", "convertIni") << "'" << iniPath << "' could not be copied to '"
                                                 << workPath << "': " << ec.message() << LOG_END;
        fs::remove(workPath, ec);
        return -1;
    }
    int result = step.mConvertIni != nullptr ? step.mConvertIni(workPath) : 0;
    if (result == 0 && step.mIniStamp != nullptr)
        result = writeVersionInFile(workPath, step.mIniStamp);
    if (result == 0) {
        syncFolder(fs::path(iniPath).parent_path().string());
        fs::rename(workPath, iniPath, ec);
        if (ec) {
            ZV_LOG(ERR, "CfgUpgrader", "convertIni") << "'" << workPath << "' could not replace '"
                                                     << iniPath << "': " << ec.message() << LOG_END;
            result = -3;
        }
    }
    if (result != 0)
        fs::remove(workPath, ec);
    return result;
}

std::string CfgUpgrader::getNextVersion(const std::string &version) {
    if (version == "2.0.0")
        return "2.2.0";
    std::string next;
    if (getSettings().mCurrentP != nullptr) {
        const std::vector<std::string> &known = getSettings().mCurrentP->mKnownVersions;
        auto it = std::find(known.begin(), known.end(), version);
        if (it != known.end() && std::next(it) != known.end())
            next = *std::next(it);
    }
    if (next.empty()) {
        ZV_LOG(ERR, "CfgUpgrader", "getNextVersion")
            << "No successor for version " << version << " found!" << LOG_END;
    }
    return next;
}

int16_t CfgUpgrader::remapFunctionIndex200To220(int16_t index) {
    if (index >= 1 && index <= 39)
        return REMAP_200_TO_220[index - 1];
    if (index >= 40 && index <= 58)
        return static_cast<int16_t>(index + 21);
    // 59, the twentieth user function of 2.0.0, has no place among the 2.2.0
    // user functions (61 to 79): it becomes inactive, as every unknown value.
    return 0;
}

int16_t CfgUpgrader::remapFunctionIndex211To220(int16_t index) {
    if (index >= 9 && index <= 60)
        return static_cast<int16_t>(index - 1);
    return index;
}

int16_t CfgUpgrader::remapFunctionIndex220To230(int16_t index) {
    if (index == 12 || index == 44)
        return 0;
    if (index <= 11)
        return index;
    return remapFunctionIndex230(index);
}

int16_t CfgUpgrader::keepFunctionIndex(int16_t index) {
    return index;
}
