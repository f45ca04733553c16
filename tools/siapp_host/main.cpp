// siapp_host: loads the SiApp library by file name and runs a script of
// calls, one per line, writing one answer line per call:
//
//   siapp_host LIBRARY [SCRIPT]        (SCRIPT "-" or none: standard input)
//
//   window NAME        makes a visible top-level window titled NAME and puts
//                      it in front
//   init               SiInitialize         -> "init <result> <SpwErrorVal>"
//   terminate          SiTerminate          -> "terminate <SpwErrorVal>"
//   devices            SiGetNumDevices      -> "devices <result> <SpwErrorVal>"
//   rezero             SiRezero             -> "rezero <result> <SpwErrorVal>"
//   pictures           the device and logo picture names -> "pictures <dev>|<logo>"
//   wininit NAME       SiOpenWinInit on the window -> "wininit <SpwErrorVal>"
//   open               SiOpen               -> "open <window name or null> <SpwErrorVal>"
//   close NAME         SiClose              -> "close <result> <SpwErrorVal>"
//   pid                the host's process id -> "pid <id>"
//   events N MS        handles window messages until its window procedure has
//                      fetched N events of the library's message (SiGetEvent)
//                      or MS passed -> "events" and one " <result>:<type>:
//                      <tx>,<ty>,<tz>,<rx>,<ry>,<rz>" per event fetched
//   wait MS            pauses
//   unload             unloads the library (dlclose) -> "unload <result>";
//                      no later line may use it
//   unloadInEvent      the window procedure unloads the library as soon as it
//                      has fetched the next event -> "unloadInEvent"; the
//                      "events" line that handles it shows "unloaded"
//   fork LINE;LINE...  forks: the child runs the lines (their answers as
//                      usual) and ends; then -> "fork <child's exit status>"
//
// Exit status: 0 done, 2 wrong arguments or the library could not be
// loaded, 3 a script line was not understood.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "arg_parse.h"
#include "siapp_types.h"
#include "windows.h"

namespace {

constexpr const char *WINDOW_CLASS = "SiAppHostWindow";

struct Library {
    void *mHandle = nullptr;
    int32_t *mErrorP = nullptr;
    int (*mInitialize)() = nullptr;
    void (*mTerminate)() = nullptr;
    int (*mNumDevices)() = nullptr;
    int (*mRezero)(SiHdl) = nullptr;
    int (*mDeviceImage)(SiHdl, char *, uint32_t *) = nullptr;
    int (*mLogo)(char *, uint32_t *) = nullptr;
    void (*mOpenWinInit)(SiOpenData *, HWND) = nullptr;
    SiHdl (*mOpen)(const char *, int, SiTypeMask *, int, SiOpenData *) = nullptr;
    int (*mClose)(SiHdl) = nullptr;
    void (*mGetEventWinInit)(SiGetEventData *, UINT, WPARAM, LPARAM) = nullptr;
    int (*mGetEvent)(SiHdl, int, SiGetEventData *, SiSpwEvent *) = nullptr;
};

// What the window procedure fetched, for the "events" command; the procedure
// runs on the script's thread.
struct Fetched {
    Library *mLibP = nullptr;
    UINT mSpaceWareMsg = 0;
    std::vector<std::string> mEvents;
    // The procedure unloads the library after its next fetch.
    bool mIsToUnload = false;
    bool mIsUnloaded = false;
};
Fetched gFetched;

std::string eventText(int ret, const SiSpwEvent &event) {
    std::ostringstream text;
    text << ret << ":" << event.type << ":";
    for (int i = 0; i < 6; ++i)
        text << (i > 0 ? "," : "") << event.mData[i];
    return text.str();
}

// A host's window procedure: the library's message is answered by fetching
// the event it announces.
LRESULT CALLBACK hostWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != gFetched.mSpaceWareMsg || gFetched.mLibP == nullptr)
        return DefWindowProcA(hWnd, msg, wParam, lParam);
    SiGetEventData data{};
    gFetched.mLibP->mGetEventWinInit(&data, msg, wParam, lParam);
    SiSpwEvent event{};
    const int ret = gFetched.mLibP->mGetEvent(hWnd, 0, &data, &event);
    gFetched.mEvents.push_back(eventText(ret, event));
    if (gFetched.mIsToUnload) {
        // The library goes while its reading thread posts the next messages.
        gFetched.mIsToUnload = false;
        void *handle = gFetched.mLibP->mHandle;
        gFetched.mLibP = nullptr;
        gFetched.mIsUnloaded = dlclose(handle) == 0;
    }
    return 0;
}

template <typename F> bool bind(void *handle, const char *name, F &function) {
    function = reinterpret_cast<F>(dlsym(handle, name));
    if (function == nullptr)
        std::cerr << "siapp_host: no " << name << " in the library\n";
    return function != nullptr;
}

bool load(const std::string &path, Library &lib) {
    lib.mHandle = dlopen(path.c_str(), RTLD_NOW);
    if (lib.mHandle == nullptr) {
        std::cerr << "siapp_host: " << dlerror() << "\n";
        return false;
    }
    void *h = lib.mHandle;
    return bind(h, "SpwErrorVal", lib.mErrorP) && bind(h, "SiInitialize", lib.mInitialize) &&
           bind(h, "SiTerminate", lib.mTerminate) && bind(h, "SiGetNumDevices", lib.mNumDevices) &&
           bind(h, "SiRezero", lib.mRezero) &&
           bind(h, "SiGetDeviceImageFileName", lib.mDeviceImage) &&
           bind(h, "SiGetCompanyLogoFileName", lib.mLogo) &&
           bind(h, "SiOpenWinInit", lib.mOpenWinInit) && bind(h, "SiOpen", lib.mOpen) &&
           bind(h, "SiClose", lib.mClose) && bind(h, "SiGetEventWinInit", lib.mGetEventWinInit) &&
           bind(h, "SiGetEvent", lib.mGetEvent);
}

std::string pictureName(const Library &lib, bool isLogo) {
    char name[256] = {};
    uint32_t size = sizeof(name);
    if (isLogo)
        lib.mLogo(name, &size);
    else
        lib.mDeviceImage(nullptr, name, &size);
    return std::string(name, size < sizeof(name) ? size : sizeof(name));
}

class Host {
public:
    explicit Host(Library &lib) : mLib(lib) {
        WNDCLASSA cls{};
        cls.lpfnWndProc = hostWndProc;
        cls.lpszClassName = WINDOW_CLASS;
        RegisterClassA(&cls);
        gFetched.mLibP = &mLib;
        gFetched.mSpaceWareMsg = RegisterWindowMessageA("SpaceWareMessage00");
    }

    // False when the line is not understood.
    bool run(const std::string &line) {
        long long count = 0, ms = 0;
        std::istringstream in(line);
        std::string cmd;
        std::string arg;
        in >> cmd >> arg;
        if (cmd.empty() || cmd[0] == '#')
            return true;
        std::ostringstream out;
        out << cmd;
        if (cmd == "window") {
            mWindows[arg] = CreateWindowExA(0, WINDOW_CLASS, arg.c_str(), WS_VISIBLE, 0, 0, 100,
                                            100, nullptr, nullptr, nullptr, nullptr);
            SetForegroundWindow(mWindows[arg]);
            out << " " << (mWindows[arg] != nullptr ? "made" : "failed");
        } else if (cmd == "init") {
            out << " " << mLib.mInitialize() << " " << *mLib.mErrorP;
        } else if (cmd == "terminate") {
            mLib.mTerminate();
            out << " " << *mLib.mErrorP;
        } else if (cmd == "devices") {
            out << " " << mLib.mNumDevices() << " " << *mLib.mErrorP;
        } else if (cmd == "rezero") {
            out << " " << mLib.mRezero(nullptr) << " " << *mLib.mErrorP;
        } else if (cmd == "pictures") {
            out << " " << pictureName(mLib, false) << "|" << pictureName(mLib, true);
        } else if (cmd == "wininit" && mWindows.count(arg) > 0) {
            SiOpenData data{};
            mLib.mOpenWinInit(&data, mWindows[arg]);
            out << " " << *mLib.mErrorP;
        } else if (cmd == "open") {
            SiHdl hdl = mLib.mOpen("siapp_host", 0, nullptr, 0, nullptr);
            out << " " << nameOf(static_cast<HWND>(hdl)) << " " << *mLib.mErrorP;
        } else if (cmd == "close" && mWindows.count(arg) > 0) {
            out << " " << mLib.mClose(mWindows[arg]) << " " << *mLib.mErrorP;
        } else if (cmd == "pid") {
            out << " " << getpid();
        } else if (cmd == "events" && ArgParse::toWhole(arg, 0, INT_MAX, count) &&
                   ArgParse::toWhole(wordAfter(in), 0, INT_MAX, ms)) {
            out << handleEvents(static_cast<size_t>(count), static_cast<int>(ms));
        } else if (cmd == "wait" && ArgParse::toWhole(arg, 0, INT_MAX, ms)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        } else if (cmd == "unload") {
            gFetched.mLibP = nullptr;
            out << " " << dlclose(mLib.mHandle);
        } else if (cmd == "unloadInEvent") {
            gFetched.mIsToUnload = true;
        } else if (cmd == "fork") {
            out << " " << forkAndRun(line.substr(line.find(' ') + 1));
        } else {
            return false;
        }
        std::cout << out.str() << std::endl;
        return true;
    }

private:
    static std::string wordAfter(std::istringstream &in) {
        std::string word;
        in >> word;
        return word;
    }

    // The child's exit status, -1 when there was no child.
    int forkAndRun(const std::string &lines) {
        std::cout.flush();
        const pid_t pid = fork();
        if (pid == 0) {
            std::istringstream in(lines);
            int status = 0;
            for (std::string one; std::getline(in, one, ';');)
                if (!run(one))
                    status = 3;
            std::cout.flush();
            _exit(status);
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }

    static std::string handleEvents(size_t count, int ms) {
        gFetched.mEvents.clear();
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (gFetched.mEvents.size() < count && std::chrono::steady_clock::now() < end) {
            MSG msg;
            if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&msg);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::string text;
        for (size_t i = 0; i < gFetched.mEvents.size() && i < count; ++i)
            text += " " + gFetched.mEvents[i];
        if (gFetched.mIsUnloaded)
            text += " unloaded";
        return text;
    }

    std::string nameOf(HWND window) const {
        for (const auto &[name, hwnd] : mWindows)
            if (hwnd == window)
                return name;
        return window == nullptr ? "null" : "unknown";
    }

    Library &mLib;
    std::map<std::string, HWND> mWindows;
};

const char *const USAGE =
    "usage: siapp_host LIBRARY [SCRIPT]\n"
    "Loads the SiApp library LIBRARY and runs the script SCRIPT (\"-\" or none:\n"
    "standard input), one call a line, writing one answer line per call. Exit code\n"
    "0, 2 for wrong arguments or a library that cannot be loaded, 3 for a script\n"
    "line that is not understood.\n";

// Nothing when the arguments are good, else the exit code.
std::optional<int> parseArgs(int argc, char **argv, std::string &libPath, std::string &scriptPath) {
    ArgParse::ArgReader args("siapp_host", argc, argv);
    std::vector<std::string> words;
    while (args.next()) {
        if (args.isHelp()) {
            std::cout << USAGE;
            return 0;
        }
        if (args.isOption() || words.size() == 2) {
            args.unknown();
            return args.report(std::cerr);
        }
        words.push_back(args.arg());
    }
    if (words.empty()) {
        args.fail("no library named (--help shows the usage)");
        return args.report(std::cerr);
    }
    libPath = words[0];
    scriptPath = words.size() == 2 ? words[1] : "-";
    if (scriptPath != "-" && !args.checkPath("script", scriptPath, ArgParse::PathKind::FILE))
        return args.report(std::cerr);
    return std::nullopt;
}

}  // namespace

int main(int argc, char **argv) {
    std::string libPath, scriptPath;
    if (std::optional<int> exitCode = parseArgs(argc, argv, libPath, scriptPath))
        return *exitCode;
    std::ifstream scriptFile;
    if (scriptPath != "-") {
        scriptFile.open(scriptPath);
        if (!scriptFile) {
            std::cerr << "siapp_host: cannot read " << scriptPath << "\n";
            return 2;
        }
    }
    Library lib;
    if (!load(libPath, lib))
        return 2;
    std::istream &script = scriptPath == "-" ? std::cin : scriptFile;
    Host host(lib);
    int number = 0;
    for (std::string line; std::getline(script, line);) {
        ++number;
        if (!host.run(line)) {
            std::cerr << "siapp_host: line " << number << " not understood: " << line << "\n";
            return 3;
        }
    }
    return 0;
}
