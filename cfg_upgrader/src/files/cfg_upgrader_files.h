// The settings-file operations the steps and the driver share: the version
// recorded in a settings file, its stamp, and the scan of the settings
// folder for .cfg files.
#pragma once

#include <string>
#include <vector>

namespace CfgUpgrader {

// [PROGRAM] version, or empty (after a line on standard error) when the
// file cannot be opened.
std::string readCfgVersion(const std::string &path);
// Appends every regular .cfg file below folder, taking the entries of a
// folder in name order, its common.cfg after everything else in it, and
// following no symbolic link.
void readFolders(const std::string &folder, std::vector<std::string> &list);
std::string getFileExtension(const std::string &fileName);
// 0; -1 not readable; -2 key not set; -3 not written (file unchanged).
int writeVersionInFile(const std::string &path, const std::string &version);

}  // namespace CfgUpgrader
