// The upgrader's file operations: the version of a settings file, the scan
// of the settings folder for .cfg files, and the version stamp.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "cfg_upgrader_files.h"
#include "cnfg.h"
#include "logging.h"
#include "settings.h"
#include "util.h"

namespace fs = std::filesystem;

namespace {

const char *const COMMON_FILE_NAME = "common.cfg";
const char *const CFG_EXTENSION = ".cfg";

struct FolderEntry {
    std::string mName;
    fs::file_type mType;  // of the entry itself: a link is a link
};

// The folder's entries in name order, its common file last: the files of a
// folder take their "-" values from it, so it is converted after them.
std::vector<FolderEntry> listFolder(const std::string &folder) {
    std::vector<FolderEntry> entries;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code typeEc;
        entries.push_back({it->path().filename().string(), it->symlink_status(typeEc).type()});
    }
    std::sort(entries.begin(), entries.end(), [](const FolderEntry &a, const FolderEntry &b) {
        bool aCommon = a.mName == COMMON_FILE_NAME;
        bool bCommon = b.mName == COMMON_FILE_NAME;
        if (aCommon != bCommon)
            return bCommon;
        return a.mName < b.mName;
    });
    return entries;
}

}  // namespace

std::string CfgUpgrader::readCfgVersion(const std::string &path) {
    std::string version;
    int errCode = 0;
    Cnfg cnfg(path, &errCode);
    if (errCode != 0) {
        std::cerr << "Reading '" << path << "' failed with ec " << errCode << "!" << std::endl;
        return version;
    }
    Settings::readParameter(cnfg, nullptr, "version", version, "PROGRAM");
    return version;
}

void CfgUpgrader::readFolders(const std::string &folder, std::vector<std::string> &list) {
    for (const FolderEntry &entry : listFolder(folder)) {
        std::string extension = getFileExtension(entry.mName);
        std::string path = folder + Util::PATH_SEP + entry.mName;
        bool isDir = entry.mType == fs::file_type::directory;
        ZV_LOG(DBG, "CfgUpgrader", "readFolders")
            << path << ": ext: " << extension << ", isDir: " << (isDir ? 1 : 0) << LOG_END;
        // A link is neither followed nor taken: it could lead out of the
        // settings folder, or round in a loop.
        if (isDir)
            readFolders(path, list);
        else if (entry.mType == fs::file_type::regular && extension == CFG_EXTENSION)
            list.push_back(path);
    }
}

std::string CfgUpgrader::getFileExtension(const std::string &fileName) {
    size_t dot = fileName.rfind('.');
    return dot == std::string::npos ? std::string() : fileName.substr(dot);
}

int CfgUpgrader::writeVersionInFile(const std::string &path, const std::string &version) {
    int errCode = 0;
    Cnfg cnfg(path, &errCode);
    if (errCode != 0) {
        ZV_LOG(ERR, "CfgUpgrader", "writeVersionInFile")
            << "'" << path << "' could not be read!" << LOG_END;
        return -1;
    }
    if (cnfg.setParameter("version", version, "PROGRAM") != 0) {
        ZV_LOG(ERR, "CfgUpgrader", "writeVersionInFile")
            << "Parameter 'version' could not be set to " << version << "!" << LOG_END;
        return -2;
    }
    if (cnfg.writeFile() != 0) {
        ZV_LOG(ERR, "CfgUpgrader", "writeVersionInFile")
            << "'" << path << "' could not be written!" << LOG_END;
        return -3;
    }
    return 0;
}
