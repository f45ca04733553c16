// Reading a program's command line before the program does anything: options
// and their values, whole numbers and decimals read to their last character
// and checked against their range, and paths checked for being what the
// option needs. What is wrong becomes one line naming the option and the
// value, which the program prints before it ends with USAGE_EXIT_CODE.
//
// Header only, on the standard library alone, so that the daemon, the
// upgrader and the tools read their arguments the same way.
#pragma once
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace ArgParse {

// The exit code of a command line that cannot be run as given.
constexpr int USAGE_EXIT_CODE = 2;

// text as a whole number in [low, high]. Base 10, or 0 for the C forms
// (0x hexadecimal). No blank before it, nothing after it.
inline bool toWhole(const std::string &text, long long low, long long high, long long &value,
                    int base = 10) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    errno = 0;
    char *end = nullptr;
    const long long read = std::strtoll(text.c_str(), &end, base);
    if (errno == ERANGE || end == text.c_str() || *end != '\0' || read < low || read > high)
        return false;
    value = read;
    return true;
}

// text as a decimal number in [low, high] (not a NaN, not infinite).
inline bool toDecimal(const std::string &text, double low, double high, double &value) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    errno = 0;
    char *end = nullptr;
    const double read = std::strtod(text.c_str(), &end);
    if (errno == ERANGE || end == text.c_str() || *end != '\0' || !(read >= low && read <= high))
        return false;
    value = read;
    return true;
}

// What a path given on the command line must be.
enum class PathKind {
    FILE,      // there, and not a folder
    FOLDER,    // there, and a folder
    NEW_FILE,  // not a folder, in a folder that is there (a file to write)
};

// Empty when path is what kind asks, else why not, as words that follow the
// quoted path ("is not there").
inline std::string pathProblem(const std::string &path, PathKind kind) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    const bool isThere = fs::exists(status);
    const bool isFolder = fs::is_directory(status);
    if (path.empty())
        return "is empty";
    switch (kind) {
        case PathKind::FILE:
            return !isThere ? "is not there" : isFolder ? "is a folder, not a file" : "";
        case PathKind::FOLDER:
            return !isThere ? "is not there" : !isFolder ? "is not a folder" : "";
        case PathKind::NEW_FILE: {
            if (isFolder)
                return "is a folder, not a file";
            fs::path parent = fs::path(path).parent_path();
            if (parent.empty())
                parent = ".";
            if (!fs::is_directory(parent, ec))
                return "is in a folder that is not there ('" + parent.string() + "')";
            return "";
        }
    }
    return "";
}

// Walks over argv from argv[1] on. Each reading call returns false when the
// argument is not good and keeps the one line that says why.
class ArgReader {
public:
    ArgReader(std::string program, int argc, char **argv) : mProgram(std::move(program)) {
        for (int i = 1; i < argc; ++i)
            mArgs.emplace_back(argv[i]);
    }
    // args: the arguments after the program's name.
    ArgReader(std::string program, std::vector<std::string> args)
        : mProgram(std::move(program)), mArgs(std::move(args)) {}

    // Steps to the next argument; false after the last.
    bool next() {
        if (mNext >= mArgs.size())
            return false;
        mArg = mArgs[mNext++];
        return true;
    }
    const std::string &arg() const { return mArg; }
    bool is(const char *name) const { return mArg == name; }
    bool isHelp() const { return mArg == "--help" || mArg == "-h"; }
    // An argument that begins with "-", other than "-" alone (standard input).
    bool isOption() const { return mArg.size() > 1 && mArg[0] == '-'; }

    // The value of the current option: the argument after it.
    bool value(std::string &out) {
        if (mNext >= mArgs.size())
            return fail(mArg + " needs a value");
        out = mArgs[mNext++];
        return true;
    }

    template <typename T> bool whole(T &out, long long low, long long high, int base = 10) {
        std::string text;
        long long read = 0;
        if (!value(text))
            return false;
        if (!toWhole(text, low, high, read, base))
            return badValue(text, "is not a whole number from " + std::to_string(low) + " to " +
                                      std::to_string(high));
        out = static_cast<T>(read);
        return true;
    }

    bool decimal(double &out, double low, double high) {
        std::string text;
        if (!value(text))
            return false;
        if (!toDecimal(text, low, high, out))
            return badValue(text,
                            "is not a number from " + shortText(low) + " to " + shortText(high));
        return true;
    }

    // A path value; "-" passes as standard input or output where isDashTaken.
    bool path(std::string &out, PathKind kind, bool isDashTaken = false) {
        if (!value(out))
            return false;
        return (isDashTaken && out == "-") || checkPath(mArg, out, kind);
    }

    // Checks a path the program has in hand; what names it in the problem
    // (the option, or the word of the usage for a plain argument).
    bool checkPath(const std::string &what, const std::string &path, PathKind kind) {
        const std::string why = pathProblem(path, kind);
        return why.empty() || fail(what + " '" + path + "' " + why);
    }

    // The current argument is not one the program takes.
    bool unknown() {
        return fail((isOption() ? "unknown option '" : "unexpected argument '") + mArg +
                    "' (--help lists the options)");
    }
    // The current option's value text is wrong for the reason given.
    bool badValue(const std::string &text, const std::string &why) {
        return fail(mArg + " '" + text + "' " + why);
    }
    // A problem in the program's own words.
    bool fail(const std::string &why) {
        mProblem = mProgram + ": " + why;
        return false;
    }

    // For a program that takes no arguments: nothing when there are none, else
    // its exit code after the usage (for --help or -h) or the refusal.
    std::optional<int> takeNone(const char *usage, std::ostream &out, std::ostream &err) {
        if (!next())
            return std::nullopt;
        if (isHelp()) {
            out << usage << std::flush;
            return 0;
        }
        unknown();
        return report(err);
    }

    const std::string &problem() const { return mProblem; }
    // Prints the problem as one line and gives the exit code for it.
    int report(std::ostream &err) const {
        err << mProblem << std::endl;
        return USAGE_EXIT_CODE;
    }

private:
    static std::string shortText(double value) {
        std::string text = std::to_string(value);
        text.erase(text.find_last_not_of('0') + 1);
        if (!text.empty() && text.back() == '.')
            text.pop_back();
        return text;
    }

    std::string mProgram;
    std::vector<std::string> mArgs;
    size_t mNext = 0;
    std::string mArg;
    std::string mProblem;
};

}  // namespace ArgParse
