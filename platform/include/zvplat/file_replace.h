// How the platform families write a file whole (registry hives, device-bus
// node files): a reader sees the old or the new content, never a mixture,
// and two writers of one file never share a temporary file.
#pragma once
#include <string>
#include <string_view>

namespace zvplat {

// Writes contents to a temporary file beside path, named for this writer
// alone ("<file>.zvtmp.<pid>.<counter>", created exclusively), and renames
// it over path; an existing file's permissions are kept. With isDurable the content is flushed to the disk before the
// rename. 0 when done, else the errno of the step that failed; the temporary
// file is then removed and path is untouched.
int replaceFileContents(const std::string &path, std::string_view contents, bool isDurable);

// Whether the writer of a temporary file (by its pid) may still be writing:
// this process, or another that exists and has not ended. A process that has
// ended but that its parent has not yet reaped has ended; a pid whose state
// cannot be read counts as running.
bool isWriterRunning(int pid);

}  // namespace zvplat
