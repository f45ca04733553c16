/*
 * Works out an application id for the process behind a window, and answers related questions about
 * window titles, parent windows and running processes. getForeignProcessIdStr drives the main
 * path: it takes the process id from the window, reads the image path, turns that path into
 * drive-letter form, cuts the file name down to an id and then renames some ids. The first renames
 * need the open process handle and may search the registry, the later ones look at the window's
 * text. The whole path runs under registryMutex, while the title, parent and process-list queries
 * take no lock. Failures mostly end in a default id or false, not in an error to the caller.
 */
#include "foreground_finder.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "logging.h"
#include "mutex.h"
#include "util.h"

namespace ProcessIdFinder {

namespace {

// The longest window text looked at.
constexpr int TITLE_BUF_SIZE = 260;
// The image file name buffer and the DOS device target buffer.
constexpr DWORD IMAGE_BUF_SIZE = 520;
constexpr DWORD DOS_DEVICE_BUF_SIZE = 260;
// Query-information and read-memory rights.
constexpr DWORD PROCESS_LOOKUP_RIGHTS = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;
// Ancestors looked at besides the window itself.
constexpr int OWN_GUI_ANCESTORS = 3;

const char *const DEVICE_PREFIX = "\\Device\\";
const char *const LANMAN_DEVICE = "\\Device\\LanmanRedirector\\";
const char *const MUP_DEVICE = "\\Device\\Mup\\";
const char *const LANMAN_NAME = "LanmanRedirector";
// The prefix that the network rule replaces by one backslash.
constexpr size_t LANMAN_PREFIX_LEN = 24;
// Both lengths stop just before the backslash that follows the device name: "\Device\Mup" has 11
// characters, "\Device\LanmanRedirector" has 24. The remainder therefore starts with "\server",
// and the one backslash put in front makes "\\server".
constexpr size_t MUP_PREFIX_LEN = 11;

const char *const PTC_KEY = "Software\\PTC";
// Serves both as the answer when no registry value matches the image path and as the id for "Creo
// Elements" key paths.
const char *const XTOP_DEFAULT_ID = "xtopWF5";

const char *const OWN_GUI_TITLES[] = {controlPanelTitle, wheelFuncLauncherTitle, shortPanelTitle,
                                      keyboardTitle};

// Own tools renamed by their id; the Java tools are decided by their window.
struct IdRename {
    // Compared as a whole and with case, against the image name without its extension.
    const char *mFrom;
    const char *mTo;
};
const IdRename OWN_TOOL_IDS[] = {
    {"zv_gui", controlPanelTitle}, {"Prism_Demo", prismDemoTitle}, {"Arm_Demo", armDemoTitle}};

// Case-sensitive, and an empty part is found in every text.
bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// The window's text; false when it cannot be read.
bool readWindowText(HWND window, std::string &text) {
    char buf[TITLE_BUF_SIZE] = {};
    // GetWindowTextA returns 0 for an empty title as well as for a failure, so a window without a
    // title counts as unreadable. Longer titles are cut to 259 characters plus the terminator.
    if (GetWindowTextA(window, buf, TITLE_BUF_SIZE) == 0)
        return false;
    text = buf;
    return true;
}

// Cuts at the last dot only: "a.b.exe" gives "a.b", and a name without a dot stays whole.
std::string idOfExeName(const std::string &exeName) {
    const size_t dot = exeName.rfind('.');
    return dot == std::string::npos ? exeName : exeName.substr(0, dot);
}

// The renames of the image name's id: Blender and the xtop family.
std::string patchId(std::string id, HANDLE process, const std::string &exePath,
                    const std::string &xtopId) {
    if (id == "blender-app" || id == "blender")
        id = "Blender";
    // A given xtopId wins and saves the registry search; only an empty one leads to
    // getProeVersionedIdStr, which needs the process handle to be still open.
    if (id == "xtop")
        id = !xtopId.empty() ? xtopId : getProeVersionedIdStr(process, exePath);
    return id;
}

// The renames that look at the window: the NX viewer and the own tools.
std::string patchWindowId(std::string id, HWND window, const std::string &defaultId) {
    std::string text;
    // The id is tested first, so the window text is fetched only for this one program.
    if (id == "ugraf" && readWindowText(window, text) && contains(text, "Viewer"))
        id = "NX Viewer";
    for (const IdRename &rename : OWN_TOOL_IDS)
        if (id == rename.mFrom)
            return rename.mTo;
    if (id == "java" || id == "javaw") {
        // The image name says only that Java is running, so the window decides: an own title on it
        // or on a near ancestor gives controlPanelTitle, otherwise the window's text itself
        // becomes the id. Without readable text the result is defaultId.
        const bool isOwn = isOwnGuiWindowOrAncestor(window);
        ZV_LOG(TRC, "ProcessIdFinder", "getForeignProcessIdStr")
            << "isZvControlAppl: " << (isOwn ? 1 : 0) << LOG_END;
        if (isOwn)
            id = controlPanelTitle;
        else if (readWindowText(window, text))
            id = text;
        else
            id = defaultId;
    }
    return id;
}

// The id and path of the process; false (nothing changed) when it cannot
// be opened or its image name cannot be read.
bool lookUpProcess(int pid, const std::string &xtopId, std::string &id, std::string &exePath) {
    // The handle opened here must be closed on each way out below. id and exePath are written only
    // after the image name has been read, which keeps the caller's values intact on failure.
    HANDLE process = OpenProcess(PROCESS_LOOKUP_RIGHTS, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr)
        return false;
    char image[IMAGE_BUF_SIZE] = {};
    if (GetProcessImageFileNameA(process, image, IMAGE_BUF_SIZE) == 0) {
        ZV_LOG(ERR, "ProcessIdFinder", "getForeignProcessIdStr")
            << "GetProcessImageFileName() causes error " << GetLastError() << "!" << LOG_END;
        CloseHandle(process);
        return false;
    }
    exePath = convertDeviceFormToDriveLetterForm(image);
    ZV_LOG(DBG, "ProcessIdFinder", "getForeignProcessIdStr") << "exePath: " << exePath << LOG_END;
    id = idOfExeName(fileNameOf(exePath));
    ZV_LOG(TRC, "ProcessIdFinder", "getForeignProcessIdStr")
        << "procIdStr: " << id << " (native from OS)" << LOG_END;
    // Must come before CloseHandle, since the xtop branch queries the process through this handle.
    id = patchId(id, process, exePath, xtopId);
    CloseHandle(process);
    return true;
}

bool isWow64(HANDLE process) {
    BOOL flag = FALSE;
    // False means either "not a 32-bit process on 64-bit Windows" or "the query failed"; callers
    // cannot tell the two apart.
    return IsWow64Process(process, &flag) && flag;
}

// The target is a 64-bit process: the system is 64-bit (this process is a
// 32-bit one on it, or a 64-bit one itself) and the target is not a 32-bit one.
bool isPid64Of(HANDLE process) {
    const bool is64BitSystem = sizeof(void *) == 8 || isWow64(GetCurrentProcess());
    // The first condition is needed because on 32-bit Windows no process runs under WOW64, so the
    // second alone would take every target for a 64-bit one.
    return is64BitSystem && !isWow64(process);
}

void logRegError(int32_t rc) {
    ZV_LOG(ERR, "ProcessIdFinder", "getProeVersionedIdStr")
        << "Util::getRegSzKeys() returned with error! rc: " << rc << LOG_END;
}

// Later tests override earlier ones, so their order matters. A path with "Wildfire" and "4.0"
// gives "xtopWF4"; one with "Creo Elements" also contains "Creo", is first set to "xtopCreo" and
// is then put back to the default by the last test.
std::string idOfKeyPath(const std::string &keyPath) {
    std::string id = XTOP_DEFAULT_ID;
    if (contains(keyPath, "Wildfire")) {
        const char *const versions[][2] = {
            {"2.0", "xtopWF2"}, {"3.0", "xtopWF3"}, {"4.0", "xtopWF4"}, {"5.0", "xtopWF5"}};
        for (const auto &v : versions)
            if (contains(keyPath, v[0]))
                id = v[1];
    }
    if (contains(keyPath, "Creo"))
        id = "xtopCreo";
    if (contains(keyPath, "Creo Elements"))
        id = XTOP_DEFAULT_ID;
    return id;
}

}  // namespace

Mutex &registryMutex() {
    // A local static is built on the first call, and the language makes that thread-safe, so the
    // mutex is ready whichever unit asks first.
    static Mutex mutex("registryMutex");
    return mutex;
}

std::string fileNameOf(const std::string &path) {
    const size_t sep = path.find_last_of("\\/");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::string getForeignProcessIdStr(HWND window, const std::string &defaultId, int &pid,
                                   std::string &exePath, const std::string &xtopId,
                                   const std::string &remoteSoftware, bool &isRmtSftwInFg) {
    std::string id = defaultId;
    std::lock_guard<Mutex> lock(registryMutex());
    if (window != nullptr) {
        // Starts at 0 so that a window that no longer exists yields process id 0, which
        // OpenProcess refuses; the result is then defaultId.
        DWORD processId = 0;
        const DWORD threadId = GetWindowThreadProcessId(window, &processId);
        pid = static_cast<int>(processId);
        ZV_LOG(TRC, "ProcessIdFinder", "getForeignProcessIdStr")
            << "pid: " << pid << ", threadId: " << threadId << LOG_END;
    } else {
        pid = static_cast<int>(GetCurrentProcessId());
    }
    // The window renames run only on an id that came from the process. After a failed lookup
    // defaultId goes back unchanged, though pid has already been set.
    if (lookUpProcess(pid, xtopId, id, exePath))
        id = patchWindowId(id, window, defaultId);
    ZV_LOG(TRC, "ProcessIdFinder", "getForeignProcessIdStr")
        << "procIdStr: " << id << " (possibly patched)" << LOG_END;
    // Compares the id after all renames, so remoteSoftware has to be given in the renamed form,
    // for example "Blender". An empty remoteSoftware never matches.
    isRmtSftwInFg = !remoteSoftware.empty() && remoteSoftware == id;
    return id;
}

std::string convertDeviceFormToDriveLetterForm(const std::string &deviceForm) {
    // Paths of this platform's own processes are native already.
    if (deviceForm.rfind(DEVICE_PREFIX, 0) != 0)
        return deviceForm;
    const bool isLanman = contains(deviceForm, LANMAN_DEVICE);
    const bool isNetwork = isLanman || contains(deviceForm, MUP_DEVICE);
    // Letters are tried from A upwards and the first drive whose target starts the path wins.
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const char drive[3] = {letter, ':', 0};
        char target[DOS_DEVICE_BUF_SIZE] = {};
        if (QueryDosDeviceA(drive, target, DOS_DEVICE_BUF_SIZE) < 2)
            continue;
        // The closing backslash makes the prefix test stop at a whole name; without it
        // "\Device\HarddiskVolume1" would also match a path on HarddiskVolume10.
        std::string devName = std::string(target) + "\\";
        // A mapped drive's target carries a logon component that the image path lacks, so it has
        // to be brought to the path's form before the comparison.
        if (isNetwork && contains(devName, LANMAN_NAME))
            modifyDevName(isLanman, devName);
        // The cut is one short of the prefix length to keep the backslash: with the 24-character
        // "\Device\HarddiskVolume2\" the rest is "\a.exe", giving "C:\a.exe".
        if (deviceForm.rfind(devName, 0) == 0)
            return std::string(drive) + deviceForm.substr(devName.size() - 1);
    }
    return "\\" + deviceForm.substr(isLanman ? LANMAN_PREFIX_LEN : MUP_PREFIX_LEN);
}

// For "\Device\LanmanRedirector\;Z:3e7\server\share\", bs1 is the backslash before ";Z:3e7" and
// bs2 the one after it. Erasing from bs1 up to bs2 leaves
// "\Device\LanmanRedirector\server\share\"; replacing from the device name up to bs2 gives
// "\Device\Mup\server\share\". A target without these backslashes is left alone.
void modifyDevName(bool isLanman, std::string &devName) {
    const size_t lanmanPos = devName.find(LANMAN_NAME);
    if (lanmanPos == std::string::npos)
        return;
    const size_t bs1 = devName.find('\\', lanmanPos);
    if (bs1 == std::string::npos)
        return;
    const size_t bs2 = devName.find('\\', bs1 + 1);
    if (bs2 == std::string::npos)
        return;
    if (isLanman)
        devName.erase(bs1, bs2 - bs1);
    else
        devName.replace(lanmanPos, bs2 - lanmanPos, "Mup");
}

std::string getProeVersionedIdStr(HANDLE process, const std::string &exePath) {
    const bool isPid64 = isPid64Of(process);
    std::vector<RegSzKey> keys;
    Util::getRegSzKeys(HKEY_LOCAL_MACHINE, PTC_KEY, isPid64, 0, "InstallDir", keys);
    int32_t rc =
        Util::getRegSzKeys(HKEY_LOCAL_MACHINE, PTC_KEY, isPid64, 0, "CommonFilesLocation", keys);
    if (rc < 0)
        logRegError(rc);
    // For a 64-bit target the lookup is repeated with false in place of isPid64. These keys go to
    // the end of the list, so they decide only when no earlier value matches.
    if (isPid64) {
        std::vector<RegSzKey> keys32;
        rc = Util::getRegSzKeys(HKEY_LOCAL_MACHINE, PTC_KEY, false, 0, "CommonFilesLocation",
                                keys32);
        if (rc < 0) {
            logRegError(rc);
            return XTOP_DEFAULT_ID;
        }
        keys.insert(keys.end(), keys32.begin(), keys32.end());
    }
    // The first value contained in exePath decides, and the id then comes from the path of its
    // key, not from the value.
    for (const RegSzKey &key : keys)
        for (const RegSzValue &value : key.mValues)
            if (contains(exePath, correctCreo30Path(value.mValue)))
                return idOfKeyPath(key.mKeyPath);
    return XTOP_DEFAULT_ID;
}

std::string correctCreo30Path(const std::string &path) {
    // A value without a backslash has no last component to compare.
    const size_t bs = path.rfind('\\');
    if (bs == std::string::npos)
        return path;
    const std::string head = path.substr(0, bs);
    // The compared part keeps its leading backslash, so it can match only at the start of a folder
    // name. A trailing backslash is dropped by the same rule: "C:\PTC\" becomes "C:\PTC", because
    // "\" occurs in the head.
    return contains(head, path.substr(bs)) ? head : path;
}

bool containsWindowOstrelTitleId(const std::string &title) {
    ZV_LOG(DBG, "ProcessIdFinder", "containsWindowOstrelTitleId") << "title: " << title << LOG_END;
    for (const char *own : OWN_GUI_TITLES)
        if (contains(title, own))
            return true;
    return false;
}

bool containsWindowOstrelTitleId(const char *title) {
    // Building a std::string from a null pointer is undefined, hence the test first. The explicit
    // conversion selects the other overload; passing title as it is would call this one again
    // without end.
    return title != nullptr && containsWindowOstrelTitleId(std::string(title));
}

bool isOwnGuiWindow(HWND window) {
    std::string text;
    if (!readWindowText(window, text))
        return false;
    for (const char *own : OWN_GUI_TITLES)
        if (contains(text, own))
            return true;
    return false;
}

bool isOwnGuiWindowOrAncestor(HWND window) {
    if (isOwnGuiWindow(window))
        return true;
    HWND ancestor = window;
    for (int i = 0; i < OWN_GUI_ANCESTORS; ++i) {
        // GetParent gives the owner for an owned top-level window, so a dialog can be recognised
        // through the window that owns it. The walk ends early when there is nothing above.
        ancestor = GetParent(ancestor);
        if (ancestor == nullptr)
            return false;
        if (isOwnGuiWindow(ancestor))
            return true;
    }
    return false;
}

HWND getParentWindow(HWND window) {
    return GetParent(window);
}

bool isWindowTitleInForeground(const std::string &title) {
    std::string text;
    if (!readWindowText(GetForegroundWindow(), text))
        return false;
    const bool isInFg = contains(text, title);
    ZV_LOG(TMP, "ProcessIdFinder", "isWindowTitleInForeground")
        << "'" << title << "' in foreground: " << (isInFg ? 1 : 0) << LOG_END;
    return isInFg;
}

bool isControlPanelInForeground() {
    return isWindowTitleInForeground(controlPanelTitle);
}

bool isWheelFuncLauncherInForeground() {
    return isWindowTitleInForeground(wheelFuncLauncherTitle);
}

bool isKeyboardInForeground() {
    return isWindowTitleInForeground(keyboardTitle);
}

bool isZvDaemonExeRunning() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        ZV_LOG(ERR, "ProcessIdFinder", "isZvDaemonExeRunning")
            << "CreateToolhelp32Snapshot() failed!" << LOG_END;
        return false;
    }
    PROCESSENTRY32 entry{};
    // Process32First fails unless dwSize is set beforehand.
    entry.dwSize = sizeof(entry);
    if (!Process32First(snapshot, &entry)) {
        ZV_LOG(ERR, "ProcessIdFinder", "isZvDaemonExeRunning")
            << "Process32First() failed!" << LOG_END;
        CloseHandle(snapshot);
        return false;
    }
    // Leaving out the calling process lets the daemon itself ask whether another instance is
    // running.
    const DWORD self = GetCurrentProcessId();
    bool isFound = false;
    do {
        // Each round overwrites isFound, so the loop condition has to stop at the first hit before
        // the next entry is fetched.
        isFound = entry.th32ProcessID != self && std::strcmp(entry.szExeFile, "zv_daemon.exe") == 0;
    } while (!isFound && Process32Next(snapshot, &entry));
    CloseHandle(snapshot);
    return isFound;
}

}  // namespace ProcessIdFinder

HWND getTopLevelWindowUnderMouse() {
    POINT point{};
    GetCursorPos(&point);
    HWND window = WindowFromPoint(point);
    // Climbs until GetParent returns null and keeps the last window reached. With no window under
    // the cursor the loop is skipped and null is returned.
    for (HWND parent = window != nullptr ? GetParent(window) : nullptr; parent != nullptr;
         parent = GetParent(window))
        window = parent;
    return window;
}
