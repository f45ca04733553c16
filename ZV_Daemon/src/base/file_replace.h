// Replacing a whole file so that a reader sees either the old or the new
// content, never a mixture, and a writer that dies leaves the file as it was.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Writes contents to a temporary file beside path (a name of its own for
// every writer, process and thread), keeps the permissions of the file it
// replaces, flushes it to the disk and renames it over path. A path that is
// a symbolic link has the file it names replaced; the link stays a link.
// Only a regular file is replaced: a FIFO, device or folder there is refused
// (EINVAL) and left as it is.
// Temporary files of the same target left behind by writers that no longer
// run are removed first. 0 when done, else the errno of the failed step,
// which is also logged; the old file is then untouched.
int replaceFile(const std::string &path, std::string_view contents);

// Whether name is a temporary file that replaceFile makes for a target
// named targetName (file names only, no folders).
bool isReplaceTempName(const std::string &name, const std::string &targetName);

// Whether replaceFile flushes every file and its folder before it returns
// (the default). A program that makes a whole run durable at once (one sync
// of the file system before the rename that commits the run) switches it off
// for the run; the renames stay atomic either way.
void setReplaceDurable(bool isDurable);

// The error number of the last replaceFile of this process that failed since
// the last call, 0 when none failed; the call clears it. A caller whose
// writer reports a failure without its cause (a settings writer's -1) learns
// from it whether the disk refused the bytes.
int takeReplaceError();

// Who hears of a replaceFile that failed, beside the log: the program that
// runs for a user sets it once (the daemon names the file and the cause on
// standard error). None by default: a library in a host writes nothing of
// its own to the host's streams. Called on the writer's thread, with
// whether the file's last write had succeeded (its first failure since).
using ReplaceFailureReport = void (*)(const std::string &path, int err, bool isNewlyUnsaved);
void setReplaceFailureReport(ReplaceFailureReport report);

// The files (as their writers named them) whose last replaceFile failed: a
// later replaceFile of the same name that succeeds takes it off. A program
// learns from it at its end whether every settings file it wrote was saved.
std::vector<std::string> unsavedReplaceFiles();
// Whether path is one of them.
bool isReplaceUnsaved(const std::string &path);

// While alive, replaceFile of path (as given) or of workPath writes workPath
// in place instead: the writes of one conversion are gathered in a working
// copy that its owner renames over path once. The working copy is no one
// else's file, so it takes no temporary file and no flush. Nested ones hide
// the outer one; each lives on the thread that made it.
class ReplaceRedirect {
public:
    ReplaceRedirect(const std::string &path, const std::string &workPath);
    ~ReplaceRedirect();
    ReplaceRedirect(const ReplaceRedirect &) = delete;
    ReplaceRedirect &operator=(const ReplaceRedirect &) = delete;

private:
    std::string mPath;
    std::string mWorkPath;
    const ReplaceRedirect *mOuterP;
    friend int replaceFile(const std::string &path, std::string_view contents);
};

// While alive, a failed replaceFile on this thread is its caller's to tell
// (a client's save to a file of its choice, whose reply says it failed): it
// is logged, and neither recorded as unsaved nor told to the report.
class ReplaceToldByCaller {
public:
    ReplaceToldByCaller();
    ~ReplaceToldByCaller();
    ReplaceToldByCaller(const ReplaceToldByCaller &) = delete;
    ReplaceToldByCaller &operator=(const ReplaceToldByCaller &) = delete;

private:
    const ReplaceToldByCaller *mOuterP;
};
