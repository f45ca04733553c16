// Small shared files of the desktop folder, read and written by several
// processes of one user. Used inside the platform layer and by its tools only.
//
// Named desk files (cursor and key state, simulated processes, DOS devices,
// the input journal): writers hold the desk lock, a lock file in the desktop
// folder (for the other processes) and a mutex (for the other threads of this
// process). A file is replaced whole, so that a reader without the lock sees
// the old or the new content. When no desktop folder is usable the files
// live in this process's memory instead, and the other processes do not see
// them.
//
// Queues of scripted answers (a line each, taken first in first out under
// the queue file's own lock) and state records (one file per object,
// key=value lines, replaced whole), by path.
#pragma once
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zvplat {

// ---- named desk files ----

// Runs step while holding the desk lock named lockName ("input", "process").
// Steps do not nest.
void withDeskLock(const std::string &lockName, const std::function<void()> &step);

// The content of the desk file name; "" when missing.
std::string readDeskFile(const std::string &name);
// The size of the desk file in bytes; 0 when missing.
size_t deskFileSize(const std::string &name);
// Replaces the content of the desk file; false when it could not be written.
// Call it under the desk lock.
bool writeDeskFile(const std::string &name, const std::string &contents);
// Adds text at the end of the desk file; false when it could not be written.
// Call it under the desk lock.
bool appendDeskFile(const std::string &name, const std::string &text);

// ---- queues and state records ----

using StateRecord = std::map<std::string, std::string>;

// Appends one line (no line break inside) to the queue file; false on failure.
bool queueAppend(const std::string &path, const std::string &line);
// Takes the first line that isTaken accepts (all when empty), under the file's
// lock, so that two processes never take the same line. False when none.
bool queueTake(const std::string &path, std::string &line,
               const std::function<bool(const std::string &)> &isTaken = {});
// The lines waiting in the queue.
std::vector<std::string> queueLines(const std::string &path);
// Forgets every waiting line.
void queueClear(const std::string &path);

// Writes the record as key=value lines over path (whole, never half written).
// A record whose "pid" is this process's is held by it (replaceHeldFile)
// until removeStateRecord or the process's end, and marked so.
bool writeStateRecord(const std::string &path, const StateRecord &record);
// Removes a record, and lets go of it when this process held it; false when
// there was no file to remove.
bool removeStateRecord(const std::string &path);
// Reads one record; empty when the file is missing.
StateRecord readStateRecord(const std::string &path);
// The records of a folder, by file name, leaving out those of processes that
// have ended (and removing their files): a held record by its writer's
// hold, whatever process namespace the writer is in; another by whether its
// "pid" names a process.
std::map<std::string, StateRecord> readLiveStateRecords(const std::string &dir);
// True while the process exists.
bool isProcessAlive(long pid);
// Removes line breaks so that a text fits on one key=value line.
std::string oneLine(const std::string &text);

}  // namespace zvplat
