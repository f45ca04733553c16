// Small shared files of the desktop folder that several processes of one user
// read and write: queues of scripted answers (a line each, taken first in
// first out under a file lock) and state records (one file per object,
// key=value lines, replaced whole). Used inside the platform layer and by
// its tools only.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zvplat {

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
bool writeStateRecord(const std::string &path, const StateRecord &record);
// Reads one record; empty when the file is missing.
StateRecord readStateRecord(const std::string &path);
// The records of a folder, by file name, leaving out those whose "pid" names
// a process that has ended (and removing their files).
std::map<std::string, StateRecord> readLiveStateRecords(const std::string &dir);
// True while the process exists.
bool isProcessAlive(long pid);
// Removes line breaks so that a text fits on one key=value line.
std::string oneLine(const std::string &text);

}  // namespace zvplat
