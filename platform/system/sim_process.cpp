// Simulated processes and DOS device names, kept in desk files so that every
// process of the user sees the same ones.
#include "zvplat/desk_files.h"
#include "zvplat/process_control.h"
#include "zvplat/win_system.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

namespace zvplat {

namespace {

// One lock name serves both desk files, so a change to the processes and a change to the devices
// exclude each other.
const char *const kLockName = "process";
const char *const kProcessFile = "sim_processes";
const char *const kDeviceFile = "dos_devices";
// Above the largest process id that Linux hands out (2^22).
constexpr DWORD kFirstFreePid = 0x00800000;

// Fields are separated by tabs; a tab or line end inside a value becomes a blank.
std::string clean(std::string value) {
    // A separator left inside a value would give its line a wrong field count, and the readers
    // below skip such lines whole.
    std::replace_if(
        value.begin(), value.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; },
        ' ');
    return value;
}

// Keeps empty fields, so that an empty value still holds its place: 7, tab, tab, x gives three
// fields, the middle one empty. An empty line gives one empty field.
std::vector<std::string> splitTabs(const std::string &line) {
    std::vector<std::string> fields;
    size_t pos = 0;
    while (true) {
        size_t tab = line.find('\t', pos);
        fields.push_back(
            line.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos));
        if (tab == std::string::npos)
            return fields;
        pos = tab + 1;
    }
}

std::vector<SimulatedProcess> parseProcesses(const std::string &text) {
    std::vector<SimulatedProcess> list;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = splitTabs(line);
        if (f.size() != 5)
            continue;
        SimulatedProcess p;
        p.pid = static_cast<DWORD>(std::strtoul(f[0].c_str(), nullptr, 10));
        p.parentPid = static_cast<DWORD>(std::strtoul(f[1].c_str(), nullptr, 10));
        p.isWow64 = f[2] == "1";
        p.exeName = f[3];
        p.imagePath = f[4];
        // strtoul gives 0 for text that is no number, so this also drops lines with an unreadable
        // id.
        if (p.pid != 0)
            list.push_back(p);
    }
    return list;
}

std::string textOf(const std::vector<SimulatedProcess> &list) {
    std::string text;
    for (const SimulatedProcess &p : list) {
        text += std::to_string(p.pid) + '\t' + std::to_string(p.parentPid) + '\t' +
                (p.isWow64 ? "1" : "0") + '\t' + clean(p.exeName) + '\t' + clean(p.imagePath) +
                '\n';
    }
    return text;
}

std::string fileNameOf(const std::string &path) {
    const size_t pos = path.find_last_of("\\/");
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

bool sameName(const std::string &a, const std::string &b) {
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    // The casts are needed since tolower is undefined for most negative values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

DWORD addSimulatedProcess(const SimulatedProcess &process) {
    SimulatedProcess p = process;
    if (p.exeName.empty())
        p.exeName = fileNameOf(p.imagePath);
    // Reading, choosing the id and writing back stay under one lock; two processes adding at once
    // could otherwise pick the same id or lose each other's entry.
    withDeskLock(kLockName, [&] {
        std::vector<SimulatedProcess> list = parseProcesses(readDeskFile(kProcessFile));
        // Id 0 asks for a new one, above those stored and not below kFirstFreePid: an empty list
        // gives 8388608, a list whose largest id is 8388610 gives 8388611.
        if (p.pid == 0) {
            p.pid = kFirstFreePid;
            for (const SimulatedProcess &q : list)
                p.pid = std::max(p.pid, q.pid + 1);
        }
        // An id given by the caller replaces the entry that had it, so an id stands in the list
        // once.
        std::erase_if(list, [&](const SimulatedProcess &q) { return q.pid == p.pid; });
        list.push_back(p);
        writeDeskFile(kProcessFile, textOf(list));
    });
    return p.pid;
}

bool removeSimulatedProcess(DWORD pid) {
    bool isFound = false;
    withDeskLock(kLockName, [&] {
        std::vector<SimulatedProcess> list = parseProcesses(readDeskFile(kProcessFile));
        isFound = std::erase_if(list, [&](const SimulatedProcess &q) { return q.pid == pid; }) > 0;
        if (isFound)
            writeDeskFile(kProcessFile, textOf(list));
    });
    return isFound;
}

std::vector<SimulatedProcess> simulatedProcesses() {
    return parseProcesses(readDeskFile(kProcessFile));
}

void clearSimulatedProcesses() {
    withDeskLock(kLockName, [] { writeDeskFile(kProcessFile, ""); });
}

void defineDosDevice(const std::string &name, const std::string &target) {
    // Appends without looking for an earlier line of the same name, so defining a name twice keeps
    // both targets, and QueryDosDeviceA returns both, oldest first.
    withDeskLock(kLockName,
                 [&] { appendDeskFile(kDeviceFile, clean(name) + '\t' + clean(target) + '\n'); });
}

void clearDosDevices() {
    withDeskLock(kLockName, [] { writeDeskFile(kDeviceFile, ""); });
}

}  // namespace zvplat

// A null deviceName asks for the defined names, each listed once; otherwise the targets of that
// name are returned, compared without regard to case. Each string ends with a NUL and one more NUL
// ends the list: the single target \Device\Serial0 has 15 characters, so max must be at least 17,
// which is also the value returned.
DWORD QueryDosDeviceA(LPCSTR deviceName, LPSTR targetPath, DWORD max) {
    std::vector<std::string> found;
    std::istringstream in(zvplat::readDeskFile(zvplat::kDeviceFile));
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = zvplat::splitTabs(line);
        if (f.size() != 2)
            continue;
        if (deviceName == nullptr) {
            if (std::none_of(found.begin(), found.end(),
                             [&](const std::string &n) { return zvplat::sameName(n, f[0]); }))
                found.push_back(f[0]);
        } else if (zvplat::sameName(f[0], deviceName)) {
            found.push_back(f[1]);
        }
    }
    if (found.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    std::string list;
    for (const std::string &s : found)
        list += s + '\0';
    list += '\0';
    if (targetPath == nullptr || list.size() > max) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(list.begin(), list.end(), targetPath);
    return static_cast<DWORD>(list.size());
}
