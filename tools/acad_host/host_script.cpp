// Runs the lines of an acad_host script (format in the header).
#include "host_script.h"

#include "zvplat/system_control.h"

#include "arg_parse.h"

#include <climits>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace {

bool readPoints(std::istringstream &words, AcGePoint3d &a, AcGePoint3d &b) {
    return static_cast<bool>(words >> a.x >> a.y >> a.z >> b.x >> b.y >> b.z);
}

// Copies the file's bytes unchanged into a string. isOk comes from the input stream, which fails
// when the file cannot be opened; an empty file opens, so it gives true with an empty text.
std::string readFileText(const std::string &path, bool &isOk) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    isOk = static_cast<bool>(in);
    return text.str();
}

// The next word as a whole number in [low, high]: "-5" is no wait and "5x"
// no message code.
bool readWhole(std::istringstream &words, long long low, long long high, int &value) {
    std::string word;
    long long read = 0;
    if (!(words >> word) || !ArgParse::toWhole(word, low, high, read))
        return false;
    // The callers pass bounds that lie within int, so this cast loses nothing.
    value = static_cast<int>(read);
    return true;
}

// Drops the blanks before the text but keeps those inside it: "note  two  words" leaves "two
// words". With nothing left on the line the result is empty.
std::string restOf(std::istringstream &words) {
    std::string rest;
    std::getline(words >> std::ws, rest);
    return rest;
}

}  // namespace

bool HostScript::run(std::istream &in, std::string &error) {
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Counted before the skips below, so blank and comment lines count too and the number in
        // error matches the script as an editor shows it.
        ++number;
        // getline takes off only the '\n'; a script with CRLF line ends would otherwise carry '\r'
        // into its last word.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        if (!runLine(line.substr(start), error)) {
            error = "line " + std::to_string(number) + ": " + error;
            return false;
        }
    }
    return true;
}

// Reads the verb, looks it up in a table and hands the handler the same stream, now standing just
// after the verb. A handler reads its own arguments and returns false when they do not fit, which
// becomes the general "cannot run" message here.
bool HostScript::runLine(const std::string &line, std::string &error) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    using Handler = std::function<bool(std::istringstream &)>;
    const std::map<std::string, Handler> handlers = {
        {"command",
         [](std::istringstream &w) {
             std::string name;
             if (!(w >> name))
                 return false;
             zvacad::runCommand(name);
             return true;
         }},
        {"pump",
         [](std::istringstream &w) {
             int ms = 0;
             // ms is at least 0 here, so the cast keeps its value; a negative result from the pump
             // fails the line.
             return readWhole(w, 0, INT_MAX, ms) &&
                    zvacad::pumpMessages(static_cast<unsigned int>(ms)) >= 0;
         }},
        {"idle",
         [](std::istringstream &) {
             zvacad::runIdle();
             return true;
         }},
        {"message",
         [this](std::istringstream &w) {
             int code = 0;
             if (!readWhole(w, INT_MIN, INT_MAX, code))
                 return false;
             mPlugin.sendMessage(code);
             return true;
         }},
        {"sysvar",
         [](std::istringstream &w) {
             std::string name;
             int value = 0;
             if (!(w >> name) || !readWhole(w, INT_MIN, INT_MAX, value))
                 return false;
             zvacad::setSysVar(name, value);
             return true;
         }},
        {"model",
         [](std::istringstream &) {
             zvacad::showModelTab();
             return true;
         }},
        {"layout",
         [](std::istringstream &w) {
             int cvport = 1;
             // Skipping blanks reaches the end of the stream when no word follows, and cvport
             // stays 1. "layout 3" gives 3, while "layout x" fails instead of falling back to 1.
             if (!(w >> std::ws).eof() && !readWhole(w, INT_MIN, INT_MAX, cvport))
                 return false;
             zvacad::showLayout(cvport);
             return true;
         }},
        {"pickfirst",
         [this](std::istringstream &) {
             // mMadeIds belongs to the HostScript object and grows over the lines already run, so
             // lines and boxes added later are not in this selection.
             zvacad::setPickfirst(mMadeIds);
             return true;
         }},
        {"line",
         [this](std::istringstream &w) {
             AcGePoint3d a, b;
             if (!readPoints(w, a, b))
                 return false;
             mMadeIds.push_back(zvacad::addLine(a, b));
             return true;
         }},
        {"box",
         [this](std::istringstream &w) {
             AcGePoint3d a, b;
             if (!readPoints(w, a, b))
                 return false;
             mMadeIds.push_back(zvacad::addBox(a, b));
             return true;
         }},
        {"netload-answer",
         [](std::istringstream &w) {
             std::string dir, file;
             if (!(w >> dir >> file))
                 return false;
             bool isOk = false;
             std::string text = readFileText(file, isOk);
             if (isOk)
                 zvacad::answerNetload(dir, text);
             return isOk;
         }},
        {"msgbox",
         [](std::istringstream &w) {
             std::string name;
             // 0 stands for both an absent name and one that answerId does not know, so neither
             // queues an answer.
             int id = (w >> name) ? zvplat::answerId(name) : 0;
             if (id == 0)
                 return false;
             zvplat::pushMsgBoxAnswer(id);
             return true;
         }},
        {"note",
         [](std::istringstream &w) {
             zvacad::note("note " + restOf(w));
             return true;
         }},
    };
    auto it = handlers.find(verb);
    if (it == handlers.end()) {
        error = "unknown instruction '" + verb + "'";
        return false;
    }
    // An exception from a handler becomes an ordinary script error, so the caller can still send
    // the unload message and write the transcript.
    try {
        if (!it->second(words)) {
            error = "cannot run '" + line + "'";
            return false;
        }
    } catch (const std::exception &e) {
        error = "'" + line + "': " + e.what();
        return false;
    }
    return true;
}
