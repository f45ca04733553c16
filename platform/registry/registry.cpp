// The registry as files: one text file per root key, read and rewritten as a
// whole under a file lock, so that several processes share it. Key names
// compare without regard to case; subkeys enumerate in name order, values in
// the order they were first set.
#include "zvplat/registry_control.h"

#include "zvplat/file_lock.h"
#include "zvplat/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Offers the registry calls over text files. Each call that works on a key takes gMutex, lets a
// planned failure cut in, finds the root and path behind the handle, and builds a Hive, which
// locks and parses that root's file. The call then works on the parsed tree, and a change is
// written back by save() before the Hive goes out of scope. No tree outlives its call: a handle
// keeps only names, so each call sees what other processes have written meanwhile.
#define ERROR_KEY_DELETED 1018L

// What an open handle points to. It holds names and not a Key pointer, since the tree it was found
// in is gone when the opening call returns. The view is kept so that subkeys opened through the
// handle inherit it.
struct HKEY__ {
    HKEY root;
    std::vector<std::string> path;  // components below the root, after the view's redirection
    REGSAM access;
    bool view32;
};

namespace {

// One value of a key; data holds the raw bytes as the caller passed them, embedded zero bytes
// included.
struct Value {
    std::string name;
    DWORD type = REG_NONE;
    std::string data;
};

struct Key {
    std::string name;
    std::vector<Value> values;
    std::vector<std::unique_ptr<Key>> subkeys;  // kept in name order
};

// Guards the three variables below and is held for the whole of each registry call. It is not
// recursive, so the helpers in this namespace expect it to be held and must not lock it
// themselves.
std::mutex gMutex;
// The handles given out and not yet closed. Membership is tested before a handle is dereferenced,
// so a closed or foreign one is refused.
std::set<HKEY__ *> gHandles;
std::string gDirOverride;
// Function name to the code that its next call returns.
std::map<std::string, LSTATUS> gFailNext;

bool iequal(const std::string &a, const std::string &b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // The cast matters: std::tolower is undefined for negative values, which a plain char
        // above 0x7F can have.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::string lower(std::string s) {
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Turns a predefined root into its index in kHiveNames, -1 for anything else. Only the low 32 bits
// count, so 0x80000002 gives 2 even when it arrives sign-extended to 64 bits. 0x80000004 is
// refused although the table has a name in its place, which keeps the later index right.
int rootIndex(HKEY root) {
    auto v = static_cast<uint32_t>(reinterpret_cast<ULONG_PTR>(root));
    if (v >= 0x80000000u && v <= 0x80000005u && v != 0x80000004u)
        return static_cast<int>(v - 0x80000000u);
    return -1;
}

const char *const kHiveNames[] = {"HKEY_CLASSES_ROOT",     "HKEY_CURRENT_USER",
                                  "HKEY_LOCAL_MACHINE",    "HKEY_USERS",
                                  "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG"};

// Hands out a planned failure once: the entry is erased as it is taken, so the call after it runs
// normally. The registry functions ask here before they check their arguments.
bool takeFailure(const char *function, LSTATUS &code) {
    auto it = gFailNext.find(function);
    if (it == gFailNext.end())
        return false;
    code = it->second;
    gFailNext.erase(it);
    return true;
}

// The folder set by setRegistryDir() wins, then the environment, then the home folder; an empty
// string counts as not set in the first two. It is worked out anew on each call.
std::string registryDirLocked() {
    if (!gDirOverride.empty())
        return gDirOverride;
    const char *env = std::getenv("ZV_REGISTRY_DIR");
    if (env != nullptr && *env != '\0')
        return env;
    // A relative home names a folder from where the process started.
    const char *home = std::getenv("HOME");
    return zvplat::absoluteFolder(home != nullptr ? home : "") + "/.config/zelvapad/registry";
}

std::string escape(const std::string &s) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        // load() splits a line at white space, so blanks and control bytes may not appear as they
        // are: "My Key" is written as "My%20Key". The percent sign is escaped too, or unescape()
        // could not tell it from an escape. A backslash passes through, as it separates the parts
        // of a key path.
        if (c <= 0x20 || c >= 0x7F || c == '%' || c == ']' || c == '[') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int hexVal(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string unescape(const std::string &s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Needs two hex digits after the sign; anything else, such as "%zz" or a "%" at the end,
        // is kept as plain text.
        if (s[i] == '%' && i + 2 < s.size() + 0 && hexVal(s[i + 1]) >= 0 && hexVal(s[i + 2]) >= 0) {
            out += static_cast<char>(hexVal(s[i + 1]) * 16 + hexVal(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string toHex(const std::string &data) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : data) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    // Empty data still needs a visible field on the line; fromHex() turns the dash back into no
    // bytes.
    return out.empty() ? "-" : out;
}

std::string fromHex(const std::string &text) {
    std::string out;
    if (text == "-")
        return out;
    // Stops at the first pair that is not hex and ignores an odd last digit, keeping the bytes
    // read so far: "41zz42" gives one byte, 0x41.
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        int hi = hexVal(text[i]), lo = hexVal(text[i + 1]);
        if (hi < 0 || lo < 0)
            break;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

// The returned pointer belongs to the parent's list and is valid until that child is erased;
// adding siblings only moves the owning pointers, not the keys.
Key *findChild(Key &key, const std::string &name) {
    for (auto &k : key.subkeys) {
        if (iequal(k->name, name))
            return k.get();
    }
    return nullptr;
}

// Inserts before the first sibling whose lower-case name is greater, which keeps the list sorted:
// "beta" lands between "Alpha" and "Gamma". It does not look for an equal name; walk() has done so
// before it calls this.
Key *addChild(Key &key, const std::string &name) {
    auto child = std::make_unique<Key>();
    child->name = name;
    // Taken before the move, after which child is null; the key itself stays where it is.
    Key *raw = child.get();
    auto pos =
        std::find_if(key.subkeys.begin(), key.subkeys.end(),
                     [&](const std::unique_ptr<Key> &k) { return lower(k->name) > lower(name); });
    key.subkeys.insert(pos, std::move(child));
    return raw;
}

// Follows the path from the root, an empty path giving the root itself. With create, each missing
// part is added in the caller's spelling, while parts that exist keep theirs. Without create, the
// first missing part ends the walk with null.
Key *walk(Key &root, const std::vector<std::string> &path, bool create) {
    Key *key = &root;
    for (const auto &part : path) {
        Key *child = findChild(*key, part);
        if (child == nullptr) {
            if (!create)
                return nullptr;
            child = addChild(*key, part);
        }
        key = child;
    }
    return key;
}

// The pointer leads into the vector of values, so adding or erasing a value makes it unusable.
Value *findValue(Key &key, const std::string &name) {
    for (auto &v : key.values) {
        if (iequal(v.name, name))
            return &v;
    }
    return nullptr;
}

// One root key's file, held under an exclusive file lock for one call.
class Hive {
public:
    // Takes the lock before reading, so that a later save() writes back a tree nobody else could
    // change in between. The index must come from rootIndex(), and gMutex must be held for
    // registryDirLocked().
    explicit Hive(int index) {
        mDir = registryDirLocked();
        mPath = mDir + "/" + kHiveNames[index] + ".reg";
        // Reading creates nothing: without the folder the tree is empty.
        std::error_code ec;
        if (fs::is_directory(mDir, ec))
            lockFile();
        load();
    }
    ~Hive() = default;
    Hive(const Hive &) = delete;
    Hive &operator=(const Hive &) = delete;

    Key &root() { return mRoot; }

    LSTATUS save() {
        // True when the constructor found no folder or did not get the lock. The folder is made
        // only now, because a change has to be stored.
        if (!mLock || !mLock->isLocked()) {
            std::error_code ec;
            fs::create_directories(mDir, ec);
            lockFile();
            // Writing without the lock could drop another process's change.
            if (!mLock->isLocked())
                return ERROR_ACCESS_DENIED;
        }
        std::ostringstream out;
        out << "ZVREG 1\n";
        std::vector<std::string> path;
        // The whole tree is written from the root, whatever the size of the change.
        write(out, mRoot, path);
        // Flushed to the disk before it replaces the old file: the tree is
        // settings that must survive a crash.
        if (zvplat::replaceFileContents(mPath, out.str(), true) != 0)
            return ERROR_ACCESS_DENIED;
        return ERROR_SUCCESS;
    }

private:
    void lockFile() {
        // The lock sits on a file of its own, because save() replaces the .reg file and a lock on
        // that would stay with the old one.
        mLock.reset();
        mLock.emplace(mPath + ".lock");
    }

    // Writes a key, its values, then its subkeys, depth first. The values must come before the
    // subkeys, because load() gives each V line to the K line last read. A 4-byte number 1 named
    // Count under Software\Foo becomes "K Software\Foo" and "V 4 =Count 01000000".
    void write(std::ostream &out, const Key &key, std::vector<std::string> &path) {
        std::string joined;
        for (size_t i = 0; i < path.size(); ++i)
            joined += (i ? "\\" : "") + path[i];
        out << "K " << (path.empty() ? std::string("\\") : escape(joined)) << "\n";
        for (const auto &v : key.values) {
            // The unnamed value is written as "@". Other names get a leading "=", so that a value
            // really named "@" is written as "=@" and stays distinct.
            out << "V " << v.type << " "
                << (v.name.empty() ? std::string("@") : "=" + escape(v.name)) << " "
                << toHex(v.data) << "\n";
        }
        for (const auto &k : key.subkeys) {
            // One path vector serves the whole recursion; the pop restores it for the next
            // sibling.
            path.push_back(k->name);
            write(out, *k, path);
            path.pop_back();
        }
    }

    // Rebuilds the tree from the lines. A missing file gives no lines and so an empty tree, and
    // lines that start with neither K nor V, such as the header, are passed over.
    void load() {
        std::ifstream in(mPath, std::ios::binary);
        std::string line;
        Key *current = &mRoot;
        while (std::getline(in, line)) {
            // The two characters of the line's kind and its blank must be there, or substr(2)
            // below could throw.
            if (line.size() < 2)
                continue;
            std::istringstream fields(line.substr(2));
            if (line[0] == 'K') {
                std::string joined;
                fields >> joined;
                std::vector<std::string> path;
                if (joined != "\\") {
                    std::string all = unescape(joined);
                    size_t start = 0;
                    while (true) {
                        size_t end = all.find('\\', start);
                        path.push_back(
                            all.substr(start, end == std::string::npos ? end : end - start));
                        if (end == std::string::npos)
                            break;
                        start = end + 1;
                    }
                }
                // Created along the way, so the file need not list a parent before its child.
                // addChild() also sorts the key in, whatever the order of the lines.
                current = walk(mRoot, path, true);
            } else if (line[0] == 'V') {
                Value v;
                std::string name, data;
                fields >> v.type >> name >> data;
                // The first character is the "=" marker and is dropped before the name is
                // unescaped.
                v.name = name == "@" || name.empty() ? std::string() : unescape(name.substr(1));
                v.data = fromHex(data);
                // Appended in file order, which carries the order of the values from one call to
                // the next.
                current->values.push_back(v);
            }
        }
    }

    std::string mDir;
    std::string mPath;
    std::optional<zvplat::FileLock> mLock;  // held from the load to the save
    Key mRoot;
};

// Splits at backslashes and drops empty parts, so "\A\\B\" gives A and B. Null and "" give no
// parts, which names the key of the handle itself.
std::vector<std::string> splitPath(const char *subKey) {
    std::vector<std::string> parts;
    if (subKey == nullptr)
        return parts;
    std::string s = subKey;
    size_t start = 0;
    while (start <= s.size()) {
        size_t end = s.find('\\', start);
        if (end == std::string::npos)
            end = s.size();
        if (end > start)
            parts.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool nativeIs32() {
    return sizeof(void *) == 4;
}

// HKEY_LOCAL_MACHINE\SOFTWARE seen by a 32-bit view lies below SOFTWARE\WOW6432Node.
void redirect(int rootIdx, std::vector<std::string> &path, bool view32) {
    // Index 2 is HKEY_LOCAL_MACHINE. There "Software\Foo" becomes "Software\WOW6432Node\Foo".
    if (!view32 || rootIdx != 2 || path.empty() || !iequal(path[0], "SOFTWARE"))
        return;
    // A path that is already redirected stays as it is. resolve() relies on this, since it passes
    // paths taken from handles through here again.
    if (path.size() >= 2 && iequal(path[1], "WOW6432Node"))
        return;
    path.insert(path.begin() + 1, "WOW6432Node");
}

// A resolved key: the root's index and the path after redirection, ready for walk().
struct Target {
    int rootIdx = -1;
    std::vector<std::string> path;
    bool view32 = false;
};

// The key that a handle and a relative path name; false for a bad handle.
bool resolve(HKEY key, const char *subKey, REGSAM sam, Target &t, bool &stale) {
    stale = false;
    int idx = rootIndex(key);
    if (idx >= 0) {
        t.rootIdx = idx;
        // A view flag in sam decides, the 32-bit one first if both are set; otherwise a root
        // follows the process's own pointer size.
        t.view32 = (sam & KEY_WOW64_32KEY) ? true : (sam & KEY_WOW64_64KEY) ? false : nativeIs32();
        t.path = splitPath(subKey);
        redirect(idx, t.path, t.view32);
        return true;
    }
    if (gHandles.count(key) == 0)
        return false;
    t.rootIdx = rootIndex(key->root);
    // Without a view flag the handle's own view holds, so a subkey opened below a 32-bit handle
    // stays in that view.
    t.view32 = (sam & KEY_WOW64_32KEY) ? true : (sam & KEY_WOW64_64KEY) ? false : key->view32;
    t.path = key->path;
    for (auto &p : splitPath(subKey))
        t.path.push_back(p);
    // Needed for handles as well: one opened on HKEY_LOCAL_MACHINE itself has an empty path, and
    // only the added subKey brings in SOFTWARE.
    redirect(t.rootIdx, t.path, t.view32);
    return true;
}

REGSAM accessOf(HKEY key) {
    if (rootIndex(key) >= 0)
        return KEY_ALL_ACCESS;
    // Dereferences the handle, so the caller must first have had hiveOf() accept it.
    return key->access;
}

// Makes and registers a handle that RegCloseKey() frees. The root is rebuilt from the index, so
// rootIndex() gives the same index back later. Whether the key exists is for the caller to check.
HKEY newHandle(const Target &t, REGSAM sam) {
    auto *h = new HKEY__{reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u + t.rootIdx)),
                         t.path, sam, t.view32};
    gHandles.insert(h);
    return h;
}

// Opens the key of a handle for one call; null with the code set when it fails.
Key *keyOf(Hive &hive, HKEY key, LSTATUS &code) {
    Target t;
    bool stale = false;
    if (!resolve(key, nullptr, 0, t, stale)) {
        code = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    // Not created here: a key that was there when the handle was opened may have been deleted
    // since, by this process or another, and that must be reported. A root has an empty path and
    // is always found.
    Key *k = walk(hive.root(), t.path, false);
    if (k == nullptr)
        code = ERROR_KEY_DELETED;
    return k;
}

// The index of the file behind a handle, needed before a Hive can be built; -1 for a handle that
// is not open.
int hiveOf(HKEY key) {
    int idx = rootIndex(key);
    if (idx >= 0)
        return idx;
    if (gHandles.count(key) == 0)
        return -1;
    return rootIndex(key->root);
}

}  // namespace

namespace zvplat {

// Handles stay open across the change. They hold only names, so their next call looks for the same
// path in the new folder. An empty dir brings back the environment's choice.
void setRegistryDir(const std::string &dir) {
    std::lock_guard<std::mutex> lock(gMutex);
    gDirOverride = dir;
}

std::string registryDir() {
    std::lock_guard<std::mutex> lock(gMutex);
    return registryDirLocked();
}

void failNextRegCall(const std::string &function, LSTATUS code) {
    std::lock_guard<std::mutex> lock(gMutex);
    // Code 0 withdraws a planned failure; otherwise a newer code replaces one not yet taken.
    if (code == 0) {
        gFailNext.erase(function);
    } else {
        gFailNext[function] = code;
    }
}

}  // namespace zvplat

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM sam, PHKEY result) {
    std::lock_guard<std::mutex> lock(gMutex);
    LSTATUS code;
    if (takeFailure("RegOpenKeyExA", code))
        return code;
    if (result == nullptr)
        return ERROR_INVALID_PARAMETER;
    Target t;
    bool stale = false;
    if (!resolve(key, subKey, sam, t, stale) || t.rootIdx < 0)
        return ERROR_INVALID_HANDLE;
    Hive hive(t.rootIdx);
    // Opening needs an existing key and writes nothing. The rights asked for are not judged here;
    // they are kept in the handle and tested by the later calls.
    if (walk(hive.root(), t.path, false) == nullptr)
        return ERROR_FILE_NOT_FOUND;
    *result = newHandle(t, sam);
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM sam, void *,
                        PHKEY result, LPDWORD disposition) {
    std::lock_guard<std::mutex> lock(gMutex);
    LSTATUS code;
    if (takeFailure("RegCreateKeyExA", code))
        return code;
    if (result == nullptr)
        return ERROR_INVALID_PARAMETER;
    Target t;
    bool stale = false;
    if (!resolve(key, subKey, sam, t, stale) || t.rootIdx < 0)
        return ERROR_INVALID_HANDLE;
    Hive hive(t.rootIdx);
    // Must be asked before the creating walk, after which the key is always there.
    bool existed = walk(hive.root(), t.path, false) != nullptr;
    if (!existed) {
        walk(hive.root(), t.path, true);
        // Saved before a handle is made, so a failed save leaves result and disposition untouched
        // and no handle to free.
        LSTATUS saved = hive.save();
        if (saved != ERROR_SUCCESS)
            return saved;
    }
    if (disposition != nullptr)
        *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    *result = newHandle(t, sam);
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
    std::lock_guard<std::mutex> lock(gMutex);
    // A failure that a test asks for still frees the handle: no caller could
    // free it afterwards.
    LSTATUS code = ERROR_SUCCESS;
    bool fail = takeFailure("RegCloseKey", code);
    // Predefined roots were never allocated, so closing one changes nothing.
    if (rootIndex(key) >= 0)
        return code;
    // The erase both tests and unregisters the handle. A second close finds nothing here and does
    // not reach the delete.
    if (gHandles.erase(key) == 0)
        return fail ? code : ERROR_INVALID_HANDLE;
    delete key;
    return code;
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE *data,
                       DWORD dataSize) {
    std::lock_guard<std::mutex> lock(gMutex);
    LSTATUS code = ERROR_SUCCESS;
    if (takeFailure("RegSetValueExA", code))
        return code;
    int idx = hiveOf(key);
    if (idx < 0)
        return ERROR_INVALID_HANDLE;
    // Comes after the hiveOf() check, since accessOf() reads the handle.
    if ((accessOf(key) & KEY_SET_VALUE) == 0)
        return ERROR_ACCESS_DENIED;
    if (data == nullptr && dataSize != 0)
        return ERROR_INVALID_PARAMETER;
    Hive hive(idx);
    Key *k = keyOf(hive, key, code);
    if (k == nullptr)
        return code;
    std::string name = valueName != nullptr ? valueName : "";
    Value *v = findValue(*k, name);
    if (v == nullptr) {
        // A new value goes to the end and keeps this spelling of its name; setting it again under
        // another case changes only type and data.
        k->values.push_back(Value{name, REG_NONE, std::string()});
        v = &k->values.back();
    }
    v->type = type;
    // Exactly dataSize bytes are stored, so the zero at the end of a string is kept only if the
    // caller counted it.
    v->data.assign(reinterpret_cast<const char *>(data), dataSize);
    return hive.save();
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize) {
    std::lock_guard<std::mutex> lock(gMutex);
    LSTATUS code = ERROR_SUCCESS;
    if (takeFailure("RegQueryValueExA", code))
        return code;
    int idx = hiveOf(key);
    if (idx < 0)
        return ERROR_INVALID_HANDLE;
    if ((accessOf(key) & KEY_QUERY_VALUE) == 0)
        return ERROR_ACCESS_DENIED;
    if (data != nullptr && dataSize == nullptr)
        return ERROR_INVALID_PARAMETER;
    Hive hive(idx);
    Key *k = keyOf(hive, key, code);
    if (k == nullptr)
        return code;
    Value *v = findValue(*k, valueName != nullptr ? valueName : "");
    if (v == nullptr)
        return ERROR_FILE_NOT_FOUND;
    // Set before the size checks, so the caller learns the type even when the buffer turns out too
    // small.
    if (type != nullptr)
        *type = v->type;
    if (dataSize == nullptr)
        return ERROR_SUCCESS;
    DWORD needed = static_cast<DWORD>(v->data.size());
    // Without a buffer the call only reports the size, so that the caller can allocate and ask
    // again.
    if (data == nullptr) {
        *dataSize = needed;
        return ERROR_SUCCESS;
    }
    // For 4 stored bytes and a buffer of 2, *dataSize becomes 4 and data is left alone.
    if (*dataSize < needed) {
        *dataSize = needed;
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, v->data.data(), needed);
    *dataSize = needed;
    return ERROR_SUCCESS;
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName) {
    std::lock_guard<std::mutex> lock(gMutex);
    LSTATUS code = ERROR_SUCCESS;
    if (takeFailure("RegDeleteValueA", code))
        return code;
    int idx = hiveOf(key);
    if (idx < 0)
        return ERROR_INVALID_HANDLE;
    if ((accessOf(key) & KEY_SET_VALUE) == 0)
        return ERROR_ACCESS_DENIED;
    Hive hive(idx);
    Key *k = keyOf(hive, key, code);
    if (k == nullptr)
        return code;
    std::string name = valueName != nullptr ? valueName : "";
    auto it = std::find_if(k->values.begin(), k->values.end(),
                           [&](const Value &v) { return iequal(v.name, name); });
    // Returns before save(), so a missing value causes no rewrite of the file.
    if (it == k->values.end())
        return ERROR_FILE_NOT_FOUND;
    k->values.erase(it);
    return hive.save();
}

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    std::lock_guard<std::mutex> lock(gMutex);
    LSTATUS code = ERROR_SUCCESS;
    if (takeFailure("RegDeleteKeyA", code))
        return code;
    Target t;
    bool stale = false;
    // No view flag is passed: a handle uses its own view and a root that of the process.
    if (!resolve(key, subKey, 0, t, stale) || t.rootIdx < 0)
        return ERROR_INVALID_HANDLE;
    // An empty path is a root key, which has no parent to be removed from. With an open handle and
    // an empty subKey, the handle's own key is the one deleted.
    if (t.path.empty())
        return ERROR_ACCESS_DENIED;
    Hive hive(t.rootIdx);
    std::vector<std::string> parentPath(t.path.begin(), t.path.end() - 1);
    Key *parent = walk(hive.root(), parentPath, false);
    Key *k = parent != nullptr ? findChild(*parent, t.path.back()) : nullptr;
    if (k == nullptr)
        return ERROR_FILE_NOT_FOUND;
    // Only a key without subkeys can go, so a caller removes a branch from its leaves upwards.
    if (!k->subkeys.empty())
        return ERROR_ACCESS_DENIED;
    // Frees the key, and k must not be used after it. Handles to it stay registered: their next
    // call gets ERROR_KEY_DELETED from keyOf(), and they still have to be closed.
    parent->subkeys.erase(
        std::find_if(parent->subkeys.begin(), parent->subkeys.end(),
                     [&](const std::unique_ptr<Key> &c) { return c.get() == k; }));
    return hive.save();
}

LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD valueNameSize, LPDWORD,
                      LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    std::lock_guard<std::mutex> lock(gMutex);
    LSTATUS code = ERROR_SUCCESS;
    if (takeFailure("RegEnumValueA", code))
        return code;
    int idx = hiveOf(key);
    if (idx < 0)
        return ERROR_INVALID_HANDLE;
    if ((accessOf(key) & KEY_QUERY_VALUE) == 0)
        return ERROR_ACCESS_DENIED;
    if (valueName == nullptr || valueNameSize == nullptr)
        return ERROR_INVALID_PARAMETER;
    Hive hive(idx);
    Key *k = keyOf(hive, key, code);
    if (k == nullptr)
        return code;
    // The index counts the values as they stand at this call. After value 0 is deleted, the former
    // value 1 answers to index 0, so a loop that deletes must not step forward.
    if (index >= k->values.size())
        return ERROR_NO_MORE_ITEMS;
    const Value &v = k->values[index];
    // The buffer must hold the final zero as well: "Count" needs a size of 6, while the size
    // returned below is 5.
    if (v.name.size() + 1 > *valueNameSize)
        return ERROR_MORE_DATA;
    // Tested before anything is copied, so a data buffer that is too small leaves the name buffer
    // unwritten too.
    if (data != nullptr && (dataSize == nullptr || *dataSize < v.data.size())) {
        if (dataSize != nullptr)
            *dataSize = static_cast<DWORD>(v.data.size());
        return ERROR_MORE_DATA;
    }
    std::memcpy(valueName, v.name.c_str(), v.name.size() + 1);
    *valueNameSize = static_cast<DWORD>(v.name.size());
    if (type != nullptr)
        *type = v.type;
    if (data != nullptr)
        std::memcpy(data, v.data.data(), v.data.size());
    if (dataSize != nullptr)
        *dataSize = static_cast<DWORD>(v.data.size());
    return ERROR_SUCCESS;
}

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD, LPSTR keyClass,
                      LPDWORD classSize, PFILETIME lastWriteTime) {
    std::lock_guard<std::mutex> lock(gMutex);
    LSTATUS code = ERROR_SUCCESS;
    if (takeFailure("RegEnumKeyExA", code))
        return code;
    int idx = hiveOf(key);
    if (idx < 0)
        return ERROR_INVALID_HANDLE;
    if ((accessOf(key) & KEY_ENUMERATE_SUB_KEYS) == 0)
        return ERROR_ACCESS_DENIED;
    if (name == nullptr || nameSize == nullptr)
        return ERROR_INVALID_PARAMETER;
    Hive hive(idx);
    Key *k = keyOf(hive, key, code);
    if (k == nullptr)
        return code;
    // Subkeys are sorted by lower-case name, so a key added between two calls can shift the
    // indices after it.
    if (index >= k->subkeys.size())
        return ERROR_NO_MORE_ITEMS;
    const std::string &sub = k->subkeys[index]->name;
    // The size in *nameSize includes the final zero on entry and leaves it out on return.
    if (sub.size() + 1 > *nameSize)
        return ERROR_MORE_DATA;
    std::memcpy(name, sub.c_str(), sub.size() + 1);
    *nameSize = static_cast<DWORD>(sub.size());
    if (keyClass != nullptr && classSize != nullptr && *classSize > 0) {
        // The file format keeps no class for a key, so it is reported as empty.
        keyClass[0] = '\0';
        *classSize = 0;
    }
    // Write times are not stored either; the caller gets zero instead of leftover memory.
    if (lastWriteTime != nullptr)
        *lastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
}
