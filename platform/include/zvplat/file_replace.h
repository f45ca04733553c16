// How the platform families write a file whole (registry hives, device-bus
// node files): a reader sees the old or the new content, never a mixture,
// and two writers of one file never share a temporary file.
#pragma once
#include <string>
#include <string_view>

namespace zvplat {

// Writes contents to a temporary file beside path, named for this writer
// alone ("<file>.zvtmp.<pid>.<counter>", created exclusively and held while
// it is written, see FileHold), and renames
// it over path; an existing file's permissions are kept. With isDurable the content is flushed to the disk before the
// rename. 0 when done, else the errno of the step that failed; the temporary
// file is then removed and path is untouched.
int replaceFileContents(const std::string &path, std::string_view contents, bool isDurable);

// Writes as replaceFileContents does (not flushed to the disk), but the new
// file stays open in heldFd, held, for as long as this process keeps heldFd
// (it is closed on exec); the file that heldFd held before is closed once
// the new one has its name. Where a reader must know whether the file's
// writer still runs, whatever process namespace either of them is in: the
// kernel lets go of the hold when the writer ends. heldFd: -1 at first.
int replaceHeldFile(const std::string &path, std::string_view contents, int &heldFd);

// A file's hold: an open-file-description lock on the whole file, taken by
// its writer (temporary files of the writes above while they are written,
// a held file for its writer's life) and let go by the kernel when the last
// descriptor of that opening is closed, the process's end included. Any
// process that can open the file sees it.
enum class FileHold {
    Held,
    Free,
    Unknown  // the file system keeps no such locks, or the look failed
};
// Takes the hold on the file open for writing at fd; false when the file
// system refused it.
bool takeHold(int fd);
// Whether another opening of the file at fd holds it.
FileHold holdOf(int fd);

// Whether the writer of the held file at path (written by replaceHeldFile)
// still runs, by its hold, whatever process namespace the writer or the one
// who asks is in (a process id would name another process there, or none).
// A file found free counts as its writer's last only while it is still the
// file at path: a writer lets go of its file only once the next one has its
// name. A look that fails for another cause says it runs.
enum class HeldFileWriter {
    Runs,
    Ended,
    NoFile  // nothing at path
};
HeldFileWriter heldFileWriter(const std::string &path);

// Whether the writer of a temporary file (by its pid) may still be writing:
// this process, or another that exists and has not ended. A process that has
// ended but that its parent has not yet reaped has ended; a pid whose state
// cannot be read counts as running.
bool isWriterRunning(int pid);

}  // namespace zvplat
