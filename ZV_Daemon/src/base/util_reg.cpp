// Registry helpers of Util, on the platform's registry calls.
#include "util.h"

#include <iostream>
#include <sstream>

namespace {
// Reads, writes and deletes single registry values and searches key trees for text values. Single
// values take one of two shared paths, readValue256 for reading or changeUserKey for writing and
// deleting; each opens one key, does its step, closes the key and names the failed step by a
// negative code. A search starts in getRegSzKeys, which opens a key through openRegKey, collects
// its values with getRegSzValues and calls itself for the subkeys. Nothing is kept between calls,
// and failure lines go to standard output.
const char *const kInstallKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\zv_daemon.exe";

void openLine(const std::string &keyPath, LSTATUS code) {
    std::cout << "*** Error opening registry key '" << keyPath << "' (Return code: " << code << "!)"
              << std::endl;
}

void closeLine(const std::string &keyPath, LSTATUS code) {
    std::cout << "*** Error closing registry key '" << keyPath << "' (Return code: " << code << "!)"
              << std::endl;
}

// Reads a value into a 256-byte buffer, whatever its type; the steps of
// readRegSz. isMissingKeyQuiet: a key that does not exist is no error.
int32_t readValue256(HKEY root, const std::string &subKey, const std::string &valueName,
                     std::string &value, bool isMissingKeyQuiet = false) {
    HKEY key = nullptr;
    LSTATUS code = RegOpenKeyExA(root, subKey.c_str(), 0, KEY_QUERY_VALUE, &key);
    if (code != ERROR_SUCCESS) {
        // The flag only silences the line for a missing key; the caller still gets -1.
        if (!(isMissingKeyQuiet && code == ERROR_FILE_NOT_FOUND))
            openLine(subKey, code);
        return -1;
    }
    char buffer[256];
    // In: the room in the buffer. Out: the bytes read, which bound the scan for the terminator
    // below.
    DWORD size = sizeof(buffer);
    DWORD type = 0;
    code = RegQueryValueExA(key, valueName.c_str(), nullptr, &type,
                            reinterpret_cast<LPBYTE>(buffer), &size);
    int32_t result = 0;
    if (code != ERROR_SUCCESS) {
        // A value that does not exist is quiet but still gives -2, so callers can treat it as "not
        // set".
        if (code != ERROR_FILE_NOT_FOUND) {
            std::cout << "*** Error reading registry value '" << valueName << "' in key '" << subKey
                      << "' (Return code: " << code << ")!" << std::endl;
        }
        result = -2;
    }
    // The key is closed after a failed read too. A failed close gives -3 only when the read itself
    // worked, so an earlier -2 is kept.
    LSTATUS closeCode = RegCloseKey(key);
    if (closeCode != ERROR_SUCCESS) {
        closeLine(subKey, closeCode);
        if (result == 0)
            result = -3;
    }
    // The caller's string is assigned only on full success; after any failure it holds what it
    // held before.
    if (result == 0) {
        // The data up to their first zero byte, and never past the bytes read.
        size_t n = 0;
        while (n < size && buffer[n] != '\0')
            ++n;
        value.assign(buffer, n);
    }
    return result;
}

// Opens a key of HKEY_CURRENT_USER for writing, lets change work on it and
// closes it again: 0, or -1 (not opened), -2 (change failed; it writes its
// own line), -3 (not closed).
template <class Change> int32_t changeUserKey(const std::string &subKey, Change change) {
    HKEY key = nullptr;
    // Opening does not create: a key that is missing gives -1. KEY_SET_VALUE is the one right that
    // both setting and deleting a value need.
    LSTATUS code = RegOpenKeyExA(HKEY_CURRENT_USER, subKey.c_str(), 0, KEY_SET_VALUE, &key);
    if (code != ERROR_SUCCESS) {
        openLine(subKey, code);
        return -1;
    }
    // change only borrows the key and must not close it. After its failure the close result is
    // dropped, since -2 already tells the first error.
    if (!change(key)) {
        RegCloseKey(key);
        return -2;
    }
    code = RegCloseKey(key);
    if (code != ERROR_SUCCESS) {
        closeLine(subKey, code);
        return -3;
    }
    return 0;
}
}  // namespace

int32_t Util::writeRegSz(const std::string &subKey, const std::string &valueName,
                         const std::string &value) {
    return changeUserKey(subKey, [&](HKEY key) {
        // The size counts the terminating zero, as REG_SZ data should: "abc" is stored as 4 bytes.
        LSTATUS code = RegSetValueExA(key, valueName.c_str(), 0, REG_SZ,
                                      reinterpret_cast<const BYTE *>(value.c_str()),
                                      static_cast<DWORD>(value.size() + 1));
        if (code != ERROR_SUCCESS) {
            std::cout << "*** Error setting registry value '" << value << "' into '" << valueName
                      << "' (Return code: " << code << "!)" << std::endl;
        }
        return code == ERROR_SUCCESS;
    });
}

// Unlike a read, deleting a value that does not exist is a failure here: it writes its line and
// gives -2.
int32_t Util::deleteRegValue(const std::string &subKey, const std::string &valueName) {
    return changeUserKey(subKey, [&](HKEY key) {
        LSTATUS code = RegDeleteValueA(key, valueName.c_str());
        if (code != ERROR_SUCCESS) {
            std::cout << "*** Error deleting registry value of '" << valueName
                      << "' (Return code: " << code << "!)" << std::endl;
        }
        return code == ERROR_SUCCESS;
    });
}

// Gives 0, or -1 (key not opened), -2 (value not read) or -3 (key not closed). A missing key
// writes a line here, a missing value does not.
int32_t Util::readRegSz(const std::string &subKey, const std::string &valueName,
                        std::string &value) {
    return readValue256(HKEY_CURRENT_USER, subKey, valueName, value);
}

std::string Util::getInstallDir() {
    std::string path;
    // Nothing installs through the registry on this platform: a missing key
    // is the usual case, not an error.
    if (readValue256(HKEY_LOCAL_MACHINE, kInstallKey, "", path, true) == 0) {
        // The value names a file, so its last level is cut off. A text without any separator
        // leaves an empty folder and falls through to the program's own folder.
        std::string dir = getDir(path);
        if (!dir.empty())
            return dir;
    }
    // Not installed through the registry: the program runs from its own folder.
    return zvplat::exeDir();
}

std::string Util::getRegRootName(HKEY root) {
    if (root == HKEY_CLASSES_ROOT)
        return "HKEY_CLASSES_ROOT";
    if (root == HKEY_CURRENT_USER)
        return "HKEY_CURRENT_USER";
    if (root == HKEY_LOCAL_MACHINE)
        return "HKEY_LOCAL_MACHINE";
    if (root == HKEY_USERS)
        return "HKEY_USERS";
    if (root == HKEY_CURRENT_CONFIG)
        return "HKEY_CURRENT_CONFIG";
    return "Unknown registry main key!";
}

// On 0 the key is open and belongs to the caller, who must close it. Otherwise the code of the
// last attempt is returned, not that of the first.
int32_t Util::openRegKey(HKEY root, bool view64, const std::string &subKey, HKEY &key) {
    const REGSAM view = view64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
    const std::string slashed = "\\" + subKey;
    struct Attempt {
        const std::string *path;
        REGSAM view;
    };
    // The wanted view is tried first, each time without and then with a leading backslash, and
    // then the 64-bit view. With view64 false that is 32, 32, 64, 64; with view64 true the last
    // two repeat the first two.
    const Attempt attempts[] = {
        {&subKey, view}, {&slashed, view}, {&subKey, KEY_WOW64_64KEY}, {&slashed, KEY_WOW64_64KEY}};
    LSTATUS code = ERROR_FILE_NOT_FOUND;
    for (const auto &a : attempts) {
        code = RegOpenKeyExA(root, a.path->c_str(), 0, KEY_READ | a.view, &key);
        if (code == ERROR_SUCCESS)
            return 0;
    }
    return code;
}

// Appends to values and runs until the enumeration call stops succeeding, so the result is never
// 0: a normal end gives the "no more items" code. Values found before the end stay in the list.
int32_t Util::getRegSzValues(HKEY key, const std::string &name, std::vector<RegSzValue> &values) {
    std::vector<char> data(16383);
    for (DWORD index = 0;; ++index) {
        char valueName[255];
        // Both sizes are set anew each round, because the call overwrites them with the lengths of
        // the entry it returned.
        DWORD nameSize = sizeof(valueName);
        DWORD dataSize = static_cast<DWORD>(data.size());
        DWORD type = 0;
        LSTATUS code = RegEnumValueA(key, index, valueName, &nameSize, nullptr, &type,
                                     reinterpret_cast<LPBYTE>(data.data()), &dataSize);
        if (code != ERROR_SUCCESS)
            return code;
        if (type != REG_SZ)
            continue;
        std::string valueNameText(valueName, nameSize);
        // An empty name takes every text value. The comparison is case-sensitive.
        if (!name.empty() && name != valueNameText)
            continue;
        size_t n = 0;
        while (n < dataSize && data[n] != '\0')
            ++n;
        values.push_back(RegSzValue{valueNameText, std::string(data.data(), n)});
    }
}

// Adds a key before its subkeys, and only when it has matching values. depth is the level of this
// key: a search started at 0 still reads keys at level 32 but goes no deeper.
int32_t Util::getRegSzKeys(HKEY root, const std::string &subKey, bool view64, int32_t depth,
                           const std::string &valueName, std::vector<RegSzKey> &keys) {
    HKEY key = nullptr;
    int32_t code = openRegKey(root, view64, subKey, key);
    if (code != 0) {
        std::ostringstream line;
        line << "*** Error opening registry key '" << getRegRootName(root) << "/" << subKey
             << "' (Return code: " << code << "!)";
        std::cout << line.str() << std::endl;
        return -1;
    }
    RegSzKey found;
    found.mKeyPath = subKey;
    // The result is ignored on purpose: it is nonzero even after a complete pass.
    getRegSzValues(key, valueName, found.mValues);
    if (!found.mValues.empty())
        keys.push_back(found);
    // Bounded, so that a key tree of any depth cannot exhaust the stack.
    if (depth < REG_SEARCH_MAX_DEPTH) {
        for (DWORD index = 0;; ++index) {
            char name[255];
            DWORD nameSize = sizeof(name);
            if (RegEnumKeyExA(key, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS) {
                break;
            }
            // A subkey that cannot be opened writes its own line and is skipped; its siblings are
            // still searched. Each level keeps its key open until its subkeys are done.
            getRegSzKeys(root, subKey + "\\" + std::string(name, nameSize), view64, depth + 1,
                         valueName, keys);
        }
    }
    // What was collected stays in keys even when the close fails and -2 is returned.
    LSTATUS closeCode = RegCloseKey(key);
    if (closeCode != ERROR_SUCCESS) {
        closeLine(subKey, closeCode);
        return -2;
    }
    return 0;
}
