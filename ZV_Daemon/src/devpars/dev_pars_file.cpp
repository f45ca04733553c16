// Reading and writing of the parameter-set files (.cfg).
#include "dev_pars.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "cnfg.h"
#include "dev_pars_keys.h"
#include "file_replace.h"
#include "ini_table.h"
#include "func_type.h"
#include "logging.h"
#include "settings.h"
#include "util.h"

namespace fs = std::filesystem;

namespace {

// ---- one lock per file path ----
//
// The sets of one folder share its common file.  A writer loads a file,
// changes it and writes it back; two writers of one file must not overlap,
// or the later one would write back lines loaded before the earlier one
// changed them.  The lock of a set only covers that set, so each file path
// has a lock of its own.

std::string lockKey(const std::string &path) {
    std::error_code ec;
    fs::path full = fs::absolute(path, ec);
    if (ec)
        full = path;
    return full.lexically_normal().string();
}

Mutex &pathMutex(const std::string &key) {
    // Never destroyed: a set that is written back while the program ends
    // (a static one, say) must still find its lock.
    static Mutex *const registryMutex = new Mutex("CfgFileLocks");
    static auto *const registry = new std::map<std::string, std::unique_ptr<Mutex>>();
    std::lock_guard<Mutex> lock(*registryMutex);
    std::unique_ptr<Mutex> &slot = (*registry)[key];
    if (!slot)
        slot = std::make_unique<Mutex>("CfgFile");
    return *slot;
}

// Holds the locks of the given paths, always taken in the same order so that
// two writers of overlapping files cannot wait for each other.
class PathLocks {
public:
    explicit PathLocks(std::vector<std::string> paths) {
        // An empty path names no file (a set without a folder has no common file).
        paths.erase(std::remove(paths.begin(), paths.end(), std::string()), paths.end());
        for (std::string &path : paths)
            path = lockKey(path);
        std::sort(paths.begin(), paths.end());
        paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
        for (const std::string &path : paths) {
            Mutex &mutex = pathMutex(path);
            mutex.lock();
            mLocked.push_back(&mutex);
        }
    }
    ~PathLocks() {
        for (auto it = mLocked.rbegin(); it != mLocked.rend(); ++it)
            (*it)->unlock();
    }
    PathLocks(const PathLocks &) = delete;
    PathLocks &operator=(const PathLocks &) = delete;

private:
    std::vector<Mutex *> mLocked;
};

// ---- the file layout ----

const char *const FILE_HEADER = "# Configuration file for Zelvane device ";
const char *const PROGRAM_NAME = "Zelvane daemon";
const char *const LOAD_PREFIX = "Load";

std::string parameterLine(const std::string &key, const std::string &value,
                          const std::string &comment) {
    return iniLine(INI_PARSET_LAYOUT, key, value, comment);
}

std::string sectionLine(const std::string &section, const std::string &comment = "") {
    return "[" + section + "]" + comment + INI_LINE_END;
}

bool containsAny(const std::string &text, const char *chars) {
    return text.find_first_of(chars) != std::string::npos;
}

// The member's value from a text through the checker of its coding, which
// logs what it refuses and falls back on the default.
int32_t checkedValue(const CfgKey &key, const std::string &text, int &code, int32_t defValue) {
    const char *name = key.mRow->mKey;
    switch (key.mRow->mCoding) {
        case CfgCoding::DECIMAL:
            // The range is narrowed to what the member holds, so that a
            // number it cannot hold is refused, not wrapped.
            return checkAndSetIntVal(name, text, code, static_cast<int>(key.minValue()),
                                     static_cast<int>(key.maxValue()), defValue);
        case CfgCoding::ON_OFF: return checkAndSetBoolVal(name, text, code, defValue != 0);
        case CfgCoding::DIRECTION: return checkAndSetDirVal(name, text, code, defValue);
        case CfgCoding::ROTATION: return checkAndSetRotVal(name, text, code, defValue);
        case CfgCoding::TEXT: break;  // the parameter sets hold no texts by key
    }
    return defValue;
}

}  // namespace

// ---- names that can be written ----

bool isWritableFuncName(const std::string &name) {
    // A name is the key of its line: an "=" or TAB would end it early, a
    // leading blank would be taken for the indent, a leading "[" could make
    // the line a section line, and an empty key ends the section for the
    // reader, which would shift every later entry.
    if (name.empty() || name.front() == ' ' || name.front() == '[')
        return false;
    if (containsAny(name, "\r\n#=\t"))
        return false;
    return name.find_first_not_of(' ') != std::string::npos;
}

bool isWritableFuncText(const std::string &text) {
    // The value ends at "#" or a line break; a leading "=" or TAB would be
    // taken for part of the separator.
    if (containsAny(text, "\r\n#"))
        return false;
    return text.empty() || (text.front() != '=' && text.front() != '\t');
}

// ---- reading ----

std::string DevPars::getCommonFilePath() const {
    if (mSettingsDirPath.empty())
        return "";
    return Util::joinPath(mSettingsDirPath, COMMON_CFG_FILE_NAME);
}

int DevPars::readSettingsFile(const std::string &path, bool storePath, bool failOnError) {
    ZV_LOG(TRC, "DevPars", "readSettingsFile") << "Reading file: " << path << LOG_END;

    Cnfg cnfg;
    const int openResult = cnfg.open(path);
    ZV_LOG(TRC, "DevPars", "readSettingsFile")
        << "Reading file: " << path << ", err: " << openResult << " " << cnfg.getErrText()
        << LOG_END;
    if (openResult != Cnfg::OK && failOnError)
        return -1;

    // A set without a folder has no common file; an unopened one makes every
    // "-" stay "-".
    Cnfg common;
    const bool isCommonOpen = common.open(getCommonFilePath()) == Cnfg::OK;

    const DevPars &def = getDefDevPars();
    int errTotal = 0;
    for (const CfgKey *key : getCfgReadOrder()) {
        std::string text;
        int code = Settings::readParameter(cnfg, &common, key->mRow->mKey, text, key->mSection);
        const int32_t defValue = getFieldValue(&def, key->mField);
        const int32_t value = checkedValue(*key, text, code, defValue);
        setFieldValue(this, key->mField, value);
        errTotal += code;
    }

    readFunctions(cnfg, common, isCommonOpen, errTotal);

    if (storePath)
        mSettingsPath = path;
    setFileName(mSettingsPath);

    ZV_LOG(TRC, "DevPars", "readSettingsFile")
        << "mSettingsPath: " << mSettingsPath << ", er: " << errTotal << LOG_END;
    if (errTotal != 0 && failOnError) {
        ZV_LOG(ERR, "DevPars", "readSettingsFile")
            << "Errors reading settings file! Using defaults there." << LOG_END;
        return -2;
    }
    // Read whole from its file: until it changes, the file holds the set.
    if (storePath && openResult == Cnfg::OK && errTotal == 0)
        rememberAsRead();
    return 0;
}

namespace {

// Without the blanks and TABs at its end, which a read of the value trims.
std::string withoutTrailingBlanks(std::string text) {
    const size_t end = text.find_last_not_of(" \t");
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

}  // namespace

void DevPars::readFunctions(Cnfg &cnfg, Cnfg &common, bool isCommonOpen, int &errTotal) {
    const std::string loadFuncName = getFuncTypeName(LOAD_CFG_1, FUNC_TYPE_DISPLAY_NAME);
    const std::string loadCfgStem = loadFuncName.substr(0, loadFuncName.size() - 3);
    const DevPars &def = getDefDevPars();

    mSysFuncNum = 0;
    mApplExecLoadCfgNum = 0;
    for (int n = 1; n <= ZV_FUNC_LIST_NUM; ++n) {
        const int idx = n - 1;
        std::string name;
        std::string text;
        // Without a readable common file a "-" line cannot be resolved; the
        // lookup by position must then not search the unopened file.
        int code = Settings::readParameter(cnfg, isCommonOpen ? &common : nullptr, name, text,
                                           CFG_SECTION_FUNCTIONS, idx);
        errTotal += code;
        ZvFunc &func = mFuncList[idx];
        func.mIdx = idx;
        const bool isNameWhole = func.setName(name);
        const bool isTextWhole = func.setFunc(text);
        if (!isNameWhole || !isTextWhole) {
            ZV_LOG(WRN, "DevPars", "readFunctions")
                << "Function " << idx << " '" << name
                << "' is longer than the set holds and was cut." << LOG_END;
        }
        // A name or text cut by its field or by a NUL byte may end in
        // blanks, which the next read of the file as written would not give
        // back: they are not kept. A text that is "-" as the set would hold
        // it takes the default entry, as it does when read again.
        func.setName(withoutTrailingBlanks(func.getName()));
        func.setFunc(withoutTrailingBlanks(func.getFunc()));
        if (code != 0 || func.getFunc() == "-") {
            func.setName(def.mFuncList[idx].getName());
            func.setFunc(def.mFuncList[idx].getFunc());
        }
        // Counted by the names as the set holds them, as a read of the set
        // written back counts them. The last entry whose name begins with
        // "Load" ends the system entries.
        const std::string stored = func.getName();
        if (stored.rfind(LOAD_PREFIX, 0) == 0)
            mSysFuncNum = n;
        if (stored.find(loadCfgStem) != std::string::npos)
            ++mApplExecLoadCfgNum;
    }
}

// ---- writing in place ----

int DevPars::writeSettingsFile(const std::string &path) {
    std::lock_guard<Mutex> writerLock(mMutex);
    const std::string commonPath = getCommonFilePath();
    PathLocks pathLocks({path, commonPath});

    Cnfg cnfg;
    const int openResult = cnfg.open(path);
    Cnfg common;
    const int commonResult = common.open(commonPath);

    ZV_LOG(TRC, "DevPars", "writeSettingsFile") << "Writing file: " << path << LOG_END;
    if (openResult != Cnfg::OK) {
        // A file that is not there yet is the first save to a new path: the
        // caller writes it whole then.
        std::error_code ec;
        const bool isNew = !std::filesystem::exists(std::filesystem::symlink_status(path, ec));
        ZV_LOG(isNew ? TRC : ERR, "DevPars", "writeSettingsFile")
            << "Opening file '" << path << "' failed!" << LOG_END;
        return -1;
    }
    if (commonResult != Cnfg::OK) {
        ZV_LOG(ERR, "DevPars", "writeSettingsFile")
            << "Opening file '" << commonPath << "' failed!" << LOG_END;
        return -2;
    }

    for (const CfgKey &key : getCfgKeys()) {
        // A failure is logged by writeParameter; the other keys go on.
        Settings::writeParameter(cnfg, &common, key.mRow->mKey, cfgValueText(*this, key),
                                 key.mSection, -1);
    }

    for (int i = 0; i < ZV_FUNC_LIST_NUM; ++i) {
        const std::string name = mFuncList[i].getName();
        const std::string text = mFuncList[i].getFunc();
        if (!isWritableFuncName(name) || !isWritableFuncText(text)) {
            ZV_LOG(ERR, "DevPars", "writeSettingsFile")
                << "Function " << i << " '" << name << "' cannot be stored in a file; its line "
                << "is left as it is." << LOG_END;
            continue;
        }
        // System entries are found by their name, user entries by position.
        const int line = i < ZV_SYS_FUNC_NUM_DEF ? -1 : i;
        Settings::writeParameter(cnfg, &common, name, text, CFG_SECTION_FUNCTIONS, line);
    }

    int result = 0;
    if (cnfg.writeFile() != Cnfg::OK) {
        ZV_LOG(ERR, "DevPars", "writeSettingsFile")
            << "Writing file '" << path << "' failed!" << LOG_END;
        result = -3;
    }
    if (lockKey(commonPath) != lockKey(path) && common.writeFile() != Cnfg::OK) {
        ZV_LOG(ERR, "DevPars", "writeSettingsFile")
            << "Writing file '" << commonPath << "' failed!" << LOG_END;
        if (result == 0)
            result = -4;
    }
    ZV_LOG(TRC, "DevPars", "writeSettingsFile") << "'" << path << "' written." << LOG_END;
    return result;
}

// ---- writing a whole file ----

int DevPars::writeSettingsFileFirstTime(const std::string &path) {
    std::lock_guard<Mutex> writerLock(mMutex);
    PathLocks pathLocks({path});
    ZV_LOG(CRT, "DevPars", "writeSettingsFileFirstTime") << "Writing file: " << path << LOG_END;

    // Outside the common file the shared values are left to it.
    const bool isCommonFile = path.find(COMMON_CFG_FILE_NAME) != std::string::npos;

    std::ostringstream os;
    os << FILE_HEADER << INI_LINE_END << INI_LINE_END;
    os << sectionLine(CFG_SECTION_PROGRAM);
    os << parameterLine("name", PROGRAM_NAME, "# creating program's name");
    os << parameterLine("version", CURRENT_SETTINGS_VERSION, "# creating program's version number");
    os << INI_LINE_END;

    const std::pair<const char *, std::string> sections[] = {
        {"BASIC", sectionLine("BASIC")},
        {"ADVANCED", sectionLine("ADVANCED")},
        {"KEYS", sectionLine("KEYS", "   # the following numbers are indices into the "
                                     "function field of section FUNCTIONS below")},
    };
    for (const auto &[section, header] : sections) {
        std::string lines = header;
        iniWriteSection(lines, getCfgKeyTable(), section, this, INI_PARSET_LAYOUT, !isCommonFile);
        os << lines << INI_LINE_END;
    }

    os << sectionLine(CFG_SECTION_FUNCTIONS,
                      "   # the following lines define system and user functions");
    const DevPars &def = getDefDevPars();
    for (int i = 0; i < ZV_FUNC_LIST_NUM; ++i) {
        std::string name = mFuncList[i].getName();
        std::string text = mFuncList[i].getFunc();
        if (!isWritableFuncName(name) || !isWritableFuncText(text)) {
            // Every position must hold a line, so the default entry stands in.
            ZV_LOG(ERR, "DevPars", "writeSettingsFileFirstTime")
                << "Function " << i << " '" << name << "' cannot be stored in a file; "
                << "the default entry is written instead." << LOG_END;
            name = def.mFuncList[i].getName();
            text = def.mFuncList[i].getFunc();
        }
        os << iniLine(INI_PARSET_LAYOUT, name, text, "");
    }

    // Replaced whole, so that a reader never sees half a file; a failure
    // has been logged by replaceFile.
    if (replaceFile(path, os.str()) != 0) {
        ZV_LOG(ERR, "DevPars", "writeSettingsFileFirstTime")
            << "Writing file '" << path << "' failed!" << LOG_END;
        return -1;
    }
    return 0;
}
