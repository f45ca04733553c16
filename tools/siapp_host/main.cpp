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
//   wait MS            pauses
//
// Exit status: 0 done, 2 wrong arguments or the library could not be
// loaded, 3 a script line was not understood.
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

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
};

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
           bind(h, "SiClose", lib.mClose);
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
        cls.lpfnWndProc = DefWindowProcA;
        cls.lpszClassName = WINDOW_CLASS;
        RegisterClassA(&cls);
    }

    // False when the line is not understood.
    bool run(const std::string &line) {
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
        } else if (cmd == "wait") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(arg)));
        } else {
            std::cerr << "siapp_host: not understood: " << line << "\n";
            return false;
        }
        std::cout << out.str() << std::endl;
        return true;
    }

private:
    std::string nameOf(HWND window) const {
        for (const auto &[name, hwnd] : mWindows)
            if (hwnd == window)
                return name;
        return window == nullptr ? "null" : "unknown";
    }

    Library &mLib;
    std::map<std::string, HWND> mWindows;
};

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: siapp_host LIBRARY [SCRIPT]\n";
        return 2;
    }
    std::ifstream scriptFile;
    const std::string scriptPath = argc == 3 ? argv[2] : "-";
    if (scriptPath != "-") {
        scriptFile.open(scriptPath);
        if (!scriptFile) {
            std::cerr << "siapp_host: cannot read " << scriptPath << "\n";
            return 2;
        }
    }
    Library lib;
    if (!load(argv[1], lib))
        return 2;
    std::istream &script = scriptPath == "-" ? std::cin : scriptFile;
    Host host(lib);
    for (std::string line; std::getline(script, line);)
        if (!host.run(line))
            return 3;
    return 0;
}
