// Program start as CreateProcessA asks it, without a shell: the command line
// is split into an argument list and the program is looked for by name.
#include "process_objects.h"
#include "zvplat/win_system.h"

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// POSIX leaves the declaration of environ to the program. It is what the child receives when the
// caller passes no environment block.
extern char **environ;

namespace zvplat {

namespace {

// Blank and tab alone part the words; a newline stays part of its word.
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The first word: up to the next blank, or inside quotes up to the next quote.
size_t readProgramWord(const std::string &line, size_t pos, std::string &word) {
    // Quotes only switch blank handling here and are dropped, and a backslash is an ordinary
    // character. So "C:\my dir\x.exe" in quotes comes out as C:\my dir\x.exe, which the backslash
    // rules of readWord could spoil before a quote.
    bool isQuoted = false;
    for (; pos < line.size(); ++pos) {
        const char c = line[pos];
        if (c == '"')
            isQuoted = !isQuoted;
        else if (isBlank(c) && !isQuoted)
            break;
        else
            word += c;
    }
    return pos;
}

// Reads one argument after the program word, appends it to word and returns the position of the
// blank that ended it, or the line's end. Quotes may open and close in mid-word, and an unclosed
// quote runs to the end of the line.
size_t readWord(const std::string &line, size_t pos, std::string &word) {
    bool isQuoted = false;
    while (pos < line.size()) {
        const char c = line[pos];
        if (c == '\\') {
            size_t n = 0;
            while (pos < line.size() && line[pos] == '\\') {
                ++n;
                ++pos;
            }
            // Backslashes are special only right before a quote. Three and a quote give one
            // backslash and a literal quote; four and a quote give two backslashes, and the quote
            // is left for the next pass to open or close quoting. In C:\dir they are copied as
            // they stand.
            if (pos < line.size() && line[pos] == '"') {
                word.append(n / 2, '\\');
                if (n % 2 == 1) {
                    word += '"';
                    ++pos;
                }
            } else {
                word.append(n, '\\');
            }
        } else if (c == '"') {
            // A doubled quote inside quotes is one literal quote, and quoting goes on: "a""b"
            // gives a"b.
            if (isQuoted && pos + 1 < line.size() && line[pos + 1] == '"') {
                word += '"';
                pos += 2;
            } else {
                isQuoted = !isQuoted;
                ++pos;
            }
        } else if (isBlank(c) && !isQuoted) {
            break;
        } else {
            word += c;
            ++pos;
        }
    }
    return pos;
}

// Folders usually carry the execute bit too, so access alone would accept them; the S_ISREG test
// keeps them out.
bool isExecutableFile(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

bool endsWithExe(const std::string &name) {
    return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".exe") == 0;
}

// The file that name starts in folder dir ("" the name as it stands), "" none.
std::string existingProgram(const std::string &dir, const std::string &name) {
    const std::string path = dir.empty() ? name : joinPath(dir, name);
    if (isExecutableFile(path))
        return path;
    // The exact name wins. Only when it is no executable file is the ending cut off, so a request
    // for tool.exe can start a program named tool.
    if (endsWithExe(path) && isExecutableFile(path.substr(0, path.size() - 4)))
        return path.substr(0, path.size() - 4);
    return "";
}

std::string withSlashes(std::string path) {
    for (char &c : path) {
        if (c == '\\')
            c = '/';
    }
    return path;
}

// The program of applicationName (no search) or of the command line's first
// word (searched); "" when none is found.
std::string findProgram(const std::string &name, bool isSearched) {
    const std::string n = withSlashes(name);
    // A name with a folder part is tried only as it stands: bin\tool.exe has become bin/tool.exe
    // by now and skips the search.
    if (!isSearched || n.find('/') != std::string::npos)
        return existingProgram("", n);
    // The order decides which of several programs with the same name is started: this program's
    // own folder, then the current one, then those of PATH from left to right.
    std::vector<std::string> dirs = {exeDir(), "."};
    if (const char *path = std::getenv("PATH")) {
        std::string list = path;
        size_t pos = 0;
        // Empty entries add nothing: "a::b" gives a and b. The last entry has no colon, so colon
        // becomes the list's size and pos moves past it, which ends the loop.
        while (pos <= list.size()) {
            size_t colon = list.find(':', pos);
            if (colon == std::string::npos)
                colon = list.size();
            if (colon > pos)
                dirs.push_back(list.substr(pos, colon - pos));
            pos = colon + 1;
        }
    }
    for (const std::string &dir : dirs) {
        // existingProgram takes an empty folder to mean the name as it stands, so an empty
        // exeDir() must not reach it.
        if (dir.empty())
            continue;
        std::string found = existingProgram(dir, n);
        if (!found.empty())
            return found;
    }
    return "";
}

// The block is a row of zero-ended strings closed by an empty one: A=1, zero, B=2, zero, zero
// gives two entries. Without the closing zero the loop would run on past the block.
std::vector<std::string> environmentOf(const char *block) {
    std::vector<std::string> env;
    for (const char *p = block; *p != '\0'; p += std::strlen(p) + 1)
        env.emplace_back(p);
    return env;
}

DWORD errorOf(int err) {
    switch (err) {
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case EACCES:
        case EPERM: return ERROR_ACCESS_DENIED;
        case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        default: return ERROR_INVALID_PARAMETER;
    }
}

// Sets both errno and the last error, so callers of either kind see the cause, and returns FALSE
// so that a failing path is a single return.
BOOL failWith(int err) {
    errno = err;
    SetLastError(errorOf(err));
    return FALSE;
}

}  // namespace

// The first word follows the simpler rules of readProgramWord, the rest those of readWord. A line
// of blanks gives an empty list, while a quoted empty argument is kept as an empty word.
std::vector<std::string> splitCommandLine(const std::string &commandLine) {
    std::vector<std::string> words;
    size_t pos = 0;
    while (pos < commandLine.size() && isBlank(commandLine[pos]))
        ++pos;
    if (pos >= commandLine.size())
        return words;
    std::string program;
    pos = readProgramWord(commandLine, pos, program);
    words.push_back(program);
    while (true) {
        while (pos < commandLine.size() && isBlank(commandLine[pos]))
            ++pos;
        if (pos >= commandLine.size())
            return words;
        std::string word;
        pos = readWord(commandLine, pos, word);
        words.push_back(word);
    }
}

}  // namespace zvplat

// Finds the program, builds the argument and environment arrays, spawns the child and fills info.
// The unnamed parameters have no effect, and info is written only once the child runs.
BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES,
                    LPSECURITY_ATTRIBUTES, BOOL, DWORD creationFlags, LPVOID environment,
                    LPCSTR currentDirectory, LPSTARTUPINFOA, LPPROCESS_INFORMATION info) {
    if (info == nullptr || (applicationName == nullptr && commandLine == nullptr))
        return zvplat::failWith(EINVAL);
    // Set by hand because errorOf has no case for ENOTSUP and would report an invalid parameter.
    if (creationFlags & CREATE_SUSPENDED) {
        errno = ENOTSUP;
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    std::vector<std::string> args;
    if (commandLine != nullptr)
        args = zvplat::splitCommandLine(commandLine);
    std::string program;
    // The program comes from applicationName when there is one, but the child's argument 0 is
    // still the command line's first word. Only a missing or blank command line puts
    // applicationName there.
    if (applicationName != nullptr) {
        program = zvplat::findProgram(applicationName, false);
        if (args.empty())
            args.push_back(applicationName);
    } else if (!args.empty()) {
        program = zvplat::findProgram(args[0], true);
    }
    if (program.empty())
        return zvplat::failWith(ENOENT);

    // argv and envp point into the strings of args and envStrings. Those must stay unchanged and
    // alive until posix_spawn returns, and both arrays must end with a null pointer.
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings;
    std::vector<char *> envp;
    if (environment != nullptr) {
        envStrings = zvplat::environmentOf(static_cast<const char *>(environment));
        for (std::string &e : envStrings)
            envp.push_back(e.data());
        envp.push_back(nullptr);
    }
    // The child gets standard input, output and error only: the caller's
    // sockets and files must not live on in it.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (currentDirectory != nullptr)
        ::posix_spawn_file_actions_addchdir_np(&actions, currentDirectory);
    posix_spawnattr_t attributes;
    zvplat::initSpawnAttributes(attributes);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(),
                                 environment != nullptr ? envp.data() : environ);
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number instead of setting errno, so rc itself is passed on.
    if (rc != 0)
        return zvplat::failWith(rc);

    const DWORD id = static_cast<DWORD>(pid);
    // The handles hold the child by a pidfd, opened before anything can reap it.
    auto child = zvplat::registerChild(id);
    info->hProcess = zvplat::childHandle(id, child, false);
    info->hThread = zvplat::childHandle(id, child, true);
    zvplat::watchChild(id, child);
    info->dwProcessId = id;
    info->dwThreadId = id;  // the main thread's id is the process id
    return TRUE;
}
