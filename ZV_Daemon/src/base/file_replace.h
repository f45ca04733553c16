// Replacing a whole file so that a reader sees either the old or the new
// content, never a mixture, and a writer that dies leaves the file as it was.
#pragma once

#include <string>
#include <string_view>

// Writes contents to a temporary file beside path (a name of its own for
// every writer, process and thread), keeps the permissions of the file it
// replaces, flushes it to the disk and renames it over path. A path that is
// a symbolic link has the file it names replaced; the link stays a link.
// Temporary files of the same target left behind by writers that no longer
// run are removed first. 0 when done, else the errno of the failed step,
// which is also logged; the old file is then untouched.
int replaceFile(const std::string &path, std::string_view contents);

// Whether name is a temporary file that replaceFile makes for a target
// named targetName (file names only, no folders).
bool isReplaceTempName(const std::string &name, const std::string &targetName);
