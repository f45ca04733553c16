// The chain of version steps: finding a version's step, the frame every step
// runs in (all .cfg files, then daemon.ini), the frame of one .cfg file, and
// the version helpers of the chain. Each step's own remaps live with it.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <system_error>
#include <unistd.h>

#include "cfg_upgrader.h"
#include "cnfg.h"
#include "file_replace.h"
#include "logging.h"
#include "settings.h"
#include "util.h"

namespace fs = std::filesystem;

namespace {

bool isListedAsFailed(const UpgradeContext &context, const std::string &path) {
    const std::vector<std::string> &failed = context.mFailedFiles;
    return std::find(failed.begin(), failed.end(), path) != failed.end();
}

// Where a .cfg file stands against a step, by its own [PROGRAM] version.
enum class FileState {
    DUE,     // one the step converts from, or none the chain knows
    DONE,    // at or past the step's target: converted by an earlier run
    BEHIND,  // one an earlier step converts from: that step could not convert it
};

// "a.b.c" as three numbers; false for any other text.
bool parseVersion(const std::string &text, int (&parts)[3]) {
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        if (i > 0 && (pos >= text.size() || text[pos++] != '.'))
            return false;
        size_t start = pos;
        while (pos < text.size() && pos - start < 4 &&
               std::isdigit(static_cast<unsigned char>(text[pos])))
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

// The file's version, cut to the five characters daemon.ini's is read by
// ("2.5.2 beta 2", as the 2.5.x programs stamp every file, is 2.5.2); empty
// when the file has none or cannot be opened (its converter then reports
// that in its own way).
std::string readFileVersion(const std::string &path) {
    std::string version;
    int errCode = 0;
    Cnfg cnfg(path, &errCode);
    if (errCode == 0)
        Settings::readParameter(cnfg, nullptr, "version", version, "PROGRAM");
    return version.substr(0, 5);
}

// A file is converted by the step that converts the folder, also when it
// names no version or one the chain does not know, unless it already stands
// at or past that step's target (a run that ended before daemon.ini took the
// step's version converted it then). A version that an earlier step converts
// from is that of a file the earlier step could not convert: read in this
// step's numbering it would be misread.
FileState fileState(const UpgradeContext &context, const CfgStep &step, const std::string &path) {
    const CfgStepRow *ownRowP = nullptr;
    for (const CfgStepRow &row : context.table()) {
        if (row.mStepP == &step) {
            ownRowP = &row;
            break;
        }
    }
    if (ownRowP == nullptr)
        return FileState::DUE;
    const std::string version = readFileVersion(path);
    if (isAtOrPast(version, ownRowP->mTargetVersion))
        return FileState::DONE;
    for (const CfgStepRow &row : context.table()) {
        if (version == row.mFromVersion)
            return row.mStepP == &step ? FileState::DUE : FileState::BEHIND;
    }
    return FileState::DUE;
}

// Two buffers, so that the one a signal handler may read is never the one
// being written; the index names the one in use (-1: none).
constexpr size_t MAX_WORK_PATH = 4096;
char gWorkPaths[2][MAX_WORK_PATH];
volatile sig_atomic_t gWorkIndex = -1;

bool isThere(const std::string &path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

void removeWork(const std::string &workPath) {
    std::error_code ec;
    fs::remove(workPath, ec);
}

// The working copy replaces the file, with the file's permissions: 0, or -3
// with the system's error number in err.
int commitWork(const std::string &workPath, const std::string &path, int &err) {
    std::error_code ec;
    fs::perms perms = fs::status(path, ec).permissions();
    if (!ec)
        fs::permissions(workPath, perms, ec);
    fs::rename(workPath, path, ec);
    err = ec.value();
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

}  // namespace

const CfgStepRow *CfgUpgrader::findStepRow(const UpgradeContext &context,
                                           const std::string &version) {
    for (const CfgStepRow &row : context.table()) {
        if (version == row.mFromVersion)
            return &row;
    }
    return nullptr;
}

int CfgUpgrader::convertFromTo(UpgradeContext &context, const std::string &iniPath,
                               const std::string &fromVersion, std::string &targetVersion) {
    const CfgStepRow *rowP = findStepRow(context, fromVersion);
    if (rowP == nullptr || rowP->mStepP == nullptr) {
        ZV_LOG(ERR, "CfgUpgrader", "convertFromTo")
            << "Conversion from version " << fromVersion << " is not possible!" << LOG_END;
        return -1;
    }
    targetVersion = rowP->mTargetVersion;
    runStep(context, *rowP->mStepP, iniPath);
    return 0;
}

int CfgUpgrader::runStep(UpgradeContext &context, const CfgStep &step, const std::string &iniPath) {
    if (step.mConvertFile != nullptr) {
        // By index: the list is the one made before the first step.
        for (size_t i = 0; i < context.mCfgFiles.size(); ++i) {
            convertCfgFile(context, step, context.mCfgFiles[i]);
            // A disk that refused a file takes no more: daemon.ini must not
            // name a version that the files do not hold.
            if (isDiskRefusal(context.mWriteError))
                return -1;
        }
    }
    return convertIni(context, step, iniPath);
}

bool CfgUpgrader::isDiskRefusal(int err) {
    return err == ENOSPC || err == EDQUOT || err == EFBIG || err == EROFS || err == EIO;
}

bool CfgUpgrader::noteDiskRefusal(UpgradeContext &context, int err, const std::string &path) {
    if (!isDiskRefusal(err))
        return false;
    if (context.mWriteError == 0) {
        context.mWriteError = err;
        context.mRefusedPath = path;
        std::cerr << "cfg_upgrader: '" << path << "' could not be written: " << std::strerror(err)
                  << "; the upgrade stops." << std::endl;
        ZV_LOG(ERR, "CfgUpgrader", "noteDiskRefusal")
            << "'" << path << "' could not be written: " << std::strerror(err) << LOG_END;
    }
    return true;
}

std::string CfgUpgrader::progressName(const UpgradeContext &context, const std::string &path) {
    std::string folder = context.settingsDir();
    const Settings *currentP = context.mSettings.mCurrentP;
    std::string devicesName = currentP != nullptr ? currentP->mDevicesDirName : "Devices";
    std::string rest;
    if (cutFolder(path, folder + Util::PATH_SEP + devicesName, rest) ||
        cutFolder(path, folder, rest))
        return rest;
    return path;
}

int CfgUpgrader::convertCfgFile(UpgradeContext &context, const CfgStep &step,
                                const std::string &path) {
    // A file that an earlier step could not convert keeps its content and its
    // version; read in a later step's numbering it would be misread.
    if (isListedAsFailed(context, path))
        return -1;
    switch (fileState(context, step, path)) {
        case FileState::DONE: return 0;
        case FileState::BEHIND:
            ZV_LOG(ERR, "CfgUpgrader", "convertCfgFile")
                << "'" << path
                << "' holds a version that an earlier step converts from; left as it is."
                << LOG_END;
            context.mFailedFiles.push_back(path);
            return -1;
        case FileState::DUE: break;
    }
    std::cout << step.mLabel << progressName(context, path) << std::endl;
    // What the converter writes goes to a working copy that takes the stamp
    // too and then replaces the file at once: the file is either untouched or
    // converted and stamped, whenever the run ends.
    const std::string workPath = path + CfgUpgrader::WORK_SUFFIX;
    removeWork(workPath);
    CfgUpgrader::WorkNote note(workPath);
    // What failed before this file is no cause of this file's failure.
    takeReplaceError();
    CfgFileResult result;
    int stampResult = 0;
    bool hasWork = false;
    {
        ReplaceRedirect redirect(path, workPath);
        result = step.mConvertFile(path);
        // Stamped only once converted, so the stamp never names content it
        // does not hold. It reads the working copy where the step wrote one,
        // else the file, and writes the working copy either way.
        bool isConverted = result.mReadResult >= 0 && result.mWriteResult >= 0;
        if (isConverted && step.mFileStamp != nullptr)
            stampResult = writeVersionInFile(isThere(workPath) ? workPath : path, step.mFileStamp);
    }
    hasWork = isThere(workPath);
    bool isReadFailed = result.mReadResult < 0;
    bool isFailed = isReadFailed ? step.mIsReadFailureListed : result.mWriteResult < 0;
    // The disk took no bytes of the conversion or its stamp: no fault of the
    // file, which is left as it is and not listed; the run stops there.
    if (!isReadFailed && (result.mWriteResult < 0 || stampResult != 0) &&
        noteDiskRefusal(context, takeReplaceError(), path)) {
        removeWork(workPath);
        return -3;
    }
    if (isFailed || isReadFailed)
        removeWork(workPath);
    if (isFailed) {
        context.mFailedFiles.push_back(path);
        return isReadFailed ? result.mReadResult : result.mWriteResult;
    }
    // Unread and not counted as failed: it keeps its version, and the next
    // step tries it again with its own reader.
    if (isReadFailed)
        return result.mReadResult;
    if (!hasWork)
        return stampResult;
    // A conversion without its stamp would be converted again by a later run.
    int commitErr = 0;
    if (stampResult == 0)
        stampResult = commitWork(workPath, path, commitErr);
    else
        removeWork(workPath);
    if (stampResult != 0 && !noteDiskRefusal(context, commitErr, path))
        context.mFailedFiles.push_back(path);
    return stampResult;
}

int CfgUpgrader::convertIni(UpgradeContext &context, const CfgStep &step,
                            const std::string &iniPath) {
    // The work and the stamp go to a copy that replaces daemon.ini only when
    // both succeeded: a half-done daemon.ini, or one stamped without its
    // work, would be taken as progress by the driver.
    std::string workPath = iniPath + CfgUpgrader::WORK_SUFFIX;
    WorkNote note(workPath);
    takeReplaceError();
    std::error_code ec;
    fs::copy_file(iniPath, workPath, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        ZV_LOG(ERR, "CfgUpgrader", "convertIni") << "'" << iniPath << "' could not be copied to '"
                                                 << workPath << "': " << ec.message() << LOG_END;
        if (!noteDiskRefusal(context, ec.value(), iniPath) && context.mWriteError == 0)
            context.mWriteError = ec.value();
        fs::remove(workPath, ec);
        return -1;
    }
    int result = step.mConvertIni != nullptr ? step.mConvertIni(context, workPath) : 0;
    if (result == 0 && step.mIniStamp != nullptr)
        result = writeVersionInFile(workPath, step.mIniStamp);
    // A write the disk refused anywhere in the step's daemon.ini work (the
    // libraries' settings files beside it too, whose own results the step
    // does not judge) fails the step: daemon.ini keeps its version.
    if (noteDiskRefusal(context, takeReplaceError(), iniPath) && result == 0)
        result = -1;
    if (result == 0) {
        syncFolder(fs::path(iniPath).parent_path().string());
        fs::rename(workPath, iniPath, ec);
        if (ec) {
            ZV_LOG(ERR, "CfgUpgrader", "convertIni") << "'" << workPath << "' could not replace '"
                                                     << iniPath << "': " << ec.message() << LOG_END;
            if (!noteDiskRefusal(context, ec.value(), iniPath) && context.mWriteError == 0)
                context.mWriteError = ec.value();
            result = -3;
        }
    }
    if (result != 0)
        fs::remove(workPath, ec);
    return result;
}

void CfgUpgrader::noteWork(const std::string &workPath) {
    if (workPath.empty() || workPath.size() >= MAX_WORK_PATH) {
        gWorkIndex = -1;
        return;
    }
    const int next = gWorkIndex == 0 ? 1 : 0;
    workPath.copy(gWorkPaths[next], workPath.size());
    gWorkPaths[next][workPath.size()] = '\0';
    gWorkIndex = next;
}

void CfgUpgrader::removeNotedWork() {
    const int index = gWorkIndex;
    if (index == 0 || index == 1)
        ::unlink(gWorkPaths[index]);
}

std::string CfgUpgrader::getNextVersion(const UpgradeContext &context, const std::string &version) {
    if (version == "2.0.0")
        return "2.2.0";
    std::string next;
    if (context.mSettings.mCurrentP != nullptr) {
        const std::vector<std::string> &known = context.mSettings.mCurrentP->mKnownVersions;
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

int16_t CfgUpgrader::keepFunctionIndex(int16_t index) {
    return index;
}
