// The temporary file is "<target>.zvtmp.<pid>.<counter>": the pid tells a
// later writer whether the file's writer still runs, the counter tells the
// writers of one process apart.
#include "file_replace.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "logging.h"
#include "zvplat/file_replace.h"
#include "zvplat/thread_slot.h"

namespace fs = std::filesystem;

namespace {

const char *const TEMP_MARK = ".zvtmp.";

std::atomic<bool> gIsDurable{true};
std::atomic<int> gLastError{0};
zvplat::ThreadSlot<const ReplaceRedirect *> tRedirectP;
zvplat::ThreadSlot<const ReplaceToldByCaller *> tToldByCallerP;
std::atomic<ReplaceFailureReport> gFailureReport{nullptr};
// The files whose last write failed. Built on first use: a library's global
// objects may write their settings before this file's globals exist.
struct UnsavedFiles {
    std::mutex mMutex;
    std::set<std::string> mPaths;
};

UnsavedFiles &unsavedFiles() {
    static UnsavedFiles files;
    return files;
}
constexpr int MAX_LINK_DEPTH = 40;

// The file that path names: links followed, a dangling link's target included.
fs::path resolveTarget(const std::string &path, int &err) {
    fs::path target = path;
    for (int depth = 0; depth < MAX_LINK_DEPTH; ++depth) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(target, ec)))
            return target;
        fs::path next = fs::read_symlink(target, ec);
        if (ec) {
            err = ec.value();
            return target;
        }
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    err = ELOOP;
    return target;
}

bool isAllDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

bool isRunning(pid_t pid) {
    return zvplat::isWriterRunning(pid);
}

// Removes the temporary files of this target whose writer has ended (killed
// or crashed before its rename); those of running writers stay.
void removeStaleTemps(const fs::path &dir, const std::string &targetName) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!isReplaceTempName(name, targetName))
            continue;
        const std::string pidText = name.substr(targetName.size() + std::strlen(TEMP_MARK));
        const pid_t pid = static_cast<pid_t>(std::stol(pidText.substr(0, pidText.find('.'))));
        std::error_code statEc;
        if (isRunning(pid) || !fs::is_regular_file(it->symlink_status(statEc)))
            continue;
        std::error_code rmEc;
        fs::remove(it->path(), rmEc);
    }
}

// The rename is durable only once the folder is flushed; a folder that
// cannot be opened for it still holds the renamed file.
void syncDir(const fs::path &dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Whether the file was saved until now and is unsaved from now on.
bool noteSaved(const std::string &path, bool isSaved) {
    UnsavedFiles &files = unsavedFiles();
    std::lock_guard<std::mutex> lock(files.mMutex);
    if (isSaved) {
        files.mPaths.erase(path);
        return false;
    }
    return files.mPaths.insert(path).second;
}

// A failed replacement of path: logged, kept as unsaved, and told to whoever
// listens.
int failedReplace(const std::string &path, int err) {
    gLastError = err;
    if (tToldByCallerP != nullptr)
        return err;
    const bool isNewlyUnsaved = noteSaved(path, false);
    if (const ReplaceFailureReport report = gFailureReport.load())
        report(path, err, isNewlyUnsaved);
    return err;
}

int failed(const std::string &path, const char *step, int err) {
    ZV_LOG(ERR, "FileReplace", "replaceFile") << "Replacing file '" << path << "' failed (" << step
                                              << "): " << std::strerror(err) << LOG_END;
    return failedReplace(path, err);
}

// A working copy's failure is its owner's to handle: it names no file of the
// user's yet.
int failedWorkCopy(const std::string &workPath, const char *step, int err) {
    gLastError = err;
    ZV_LOG(ERR, "FileReplace", "replaceFile") << "Replacing file '" << workPath << "' failed ("
                                              << step << "): " << std::strerror(err) << LOG_END;
    return err;
}

// A working copy is nobody's file until it replaces one: written in place,
// its name is taken by the rename that follows.
int writeWorkCopy(const std::string &workPath, std::string_view contents) {
    const int fd = ::open(workPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return failedWorkCopy(workPath, "open", errno);
    int err = 0;
    for (size_t done = 0; err == 0 && done < contents.size();) {
        const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno != EINTR)
            err = errno;
        else if (n > 0)
            done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0 && err == 0)
        err = errno;
    return err == 0 ? 0 : failedWorkCopy(workPath, "write", err);
}

}  // namespace

bool isReplaceTempName(const std::string &name, const std::string &targetName) {
    const std::string prefix = targetName + TEMP_MARK;
    if (name.compare(0, prefix.size(), prefix) != 0)
        return false;
    const std::string_view rest = std::string_view(name).substr(prefix.size());
    const size_t dot = rest.find('.');
    return dot != std::string_view::npos && isAllDigits(rest.substr(0, dot)) &&
           isAllDigits(rest.substr(dot + 1));
}

void setReplaceDurable(bool isDurable) {
    gIsDurable = isDurable;
}

int takeReplaceError() {
    return gLastError.exchange(0);
}

void setReplaceFailureReport(ReplaceFailureReport report) {
    gFailureReport = report;
}

std::vector<std::string> unsavedReplaceFiles() {
    UnsavedFiles &files = unsavedFiles();
    std::lock_guard<std::mutex> lock(files.mMutex);
    return std::vector<std::string>(files.mPaths.begin(), files.mPaths.end());
}

bool isReplaceUnsaved(const std::string &path) {
    UnsavedFiles &files = unsavedFiles();
    std::lock_guard<std::mutex> lock(files.mMutex);
    return files.mPaths.count(path) != 0;
}

ReplaceRedirect::ReplaceRedirect(const std::string &path, const std::string &workPath)
    : mPath(path), mWorkPath(workPath), mOuterP(tRedirectP) {
    tRedirectP = this;
}

ReplaceRedirect::~ReplaceRedirect() {
    tRedirectP = mOuterP;
}

ReplaceToldByCaller::ReplaceToldByCaller() : mOuterP(tToldByCallerP) {
    tToldByCallerP = this;
}

ReplaceToldByCaller::~ReplaceToldByCaller() {
    tToldByCallerP = mOuterP;
}

int replaceFile(const std::string &givenPath, std::string_view contents) {
    if (tRedirectP != nullptr &&
        (givenPath == tRedirectP->mPath || givenPath == tRedirectP->mWorkPath))
        return writeWorkCopy(tRedirectP->mWorkPath, contents);
    const std::string &path = givenPath;
    const bool isDurable = gIsDurable;
    int err = 0;
    const fs::path target = resolveTarget(path, err);
    if (err != 0)
        return failed(path, "link", err);
    // Only a regular file is replaced: a settings file that is a link to a
    // device, or a FIFO, must not have the node it names turned into a file.
    std::error_code typeEc;
    const fs::file_status status = fs::status(target, typeEc);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        ZV_LOG(ERR, "FileReplace", "replaceFile")
            << "Replacing file '" << path << "' refused: not a regular file!" << LOG_END;
        return failedReplace(path, EINVAL);
    }
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string targetName = target.filename().string();
    removeStaleTemps(dir, targetName);

    // The platform writes this writer's own temporary file ("<target>.zvtmp.
    // <pid>.<counter>") and renames it over the target.
    err = zvplat::replaceFileContents(target.string(), contents, isDurable);
    if (err != 0)
        return failed(path, "write", err);
    if (isDurable)
        syncDir(dir);
    noteSaved(path, true);
    return 0;
}
