/*
 * Turns device events and menu macros into text that AutoCAD runs as if it were typed on the
 * command line. Both exec functions and the plug-in start build their strings here and hand them
 * to sendCommand, the one place that talks to the document manager. Macros are split, wrapped
 * where needed and sent part by part in order, while view events are looked up in a fixed table.
 * Strings are queued rather than run at once, so a successful send says nothing about the outcome
 * of the command.
 */
#include "acad_key_commands.h"

#include "zvplat/acad/acad.h"

#include "logging.h"
#include "message_types.h"
#include "util.h"

namespace acadkeys {

namespace {

constexpr size_t MODULE_PATH_MAX = 260;
constexpr char ESCAPE_KEY = 27;
const char *const MISSING_FOLDER_TAIL =
    "' not found!\n\nStart the driver first and try again to read out AutoCAD's menu items.";
const char *const BOX_CAPTION = "Zelvane Plug-in Error";

// Queues text on the current document's command line, widened byte by byte.
// Without a document manager (the host shutting down) nothing is queued.
Acad::ErrorStatus sendCommand(const std::string &text, bool activate) {
    AcApDocManager *managerP = acDocManagerPtr();
    if (managerP == nullptr)
        return Acad::eNotApplicable;
    const std::wstring wide = Util::toString(text);
    // The two fixed flags leave an inactive document without wrap-up and echo the string on the
    // command line.
    return managerP->sendStringToExecute(managerP->curDocument(), wide.c_str(), activate, false,
                                         true);
}

std::string partCommand(const std::string &part) {
    // A part starting with "M=" is a menu expression that the command line cannot evaluate itself,
    // so menucmd does it and its result goes to command. The newline acts as Enter: "_LINE" is
    // sent as "_LINE" plus newline.
    if (part.rfind("M=", 0) == 0)
        return "(command (menucmd \"" + lispStringText(part) + "\"))\n";
    return part + "\n";
}

const char *modelViewCommand(int32_t event) {
    for (const StandardView &view : standardViews()) {
        if (view.mEvent == event)
            return view.mCommand;
    }
    return nullptr;
}

// The folder of path: the part before its last separator; false when there is none.
bool folderOf(const std::string &path, std::string &folder) {
    // "C:\plug\a.arx" gives "C:\plug"; the separator itself is dropped. A bare file name has no
    // separator and is refused.
    const size_t at = path.find_last_of("\\/");
    if (path.empty() || at == std::string::npos)
        return false;
    folder = path.substr(0, at);
    return true;
}

}  // namespace

const std::vector<StandardView> &standardViews() {
    // The trailing space ends each command as Enter would, and the leading apostrophe makes it
    // transparent, so that it can run inside another command. The list is built on the first call
    // and lives until the program ends, so returned references and command pointers stay valid.
    static const std::vector<StandardView> views = {
        {DEV_FRONT, "'_-VIEW _FRONT "},   {DEV_RIGHT, "'_-VIEW _RIGHT "},
        {DEV_TOP, "'_-VIEW _TOP "},       {DEV_FIT, "'_ZOOM _ALL "},
        {DEV_BACK, "'_-VIEW _BACK "},     {DEV_LEFT, "'_-VIEW _LEFT "},
        {DEV_BOTTOM, "'_-VIEW _BOTTOM "},
    };
    return views;
}

std::string lispStringText(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // The escape goes in before the character, so a"b becomes a\"b and a single backslash
        // becomes two.
        if (c == '\\' || c == '"')
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

std::vector<std::string> macroParts(const std::string &macro) {
    std::vector<std::string> parts;
    size_t start = 0;
    // "a;;b;" gives "a", "" and "b": the inner empty part is kept and is later sent as a bare
    // newline, a plain Enter, while the last ';' leaves start at the end of the text and the loop
    // stops.
    while (start < macro.size()) {
        const size_t end = macro.find(';', start);
        if (end == std::string::npos) {
            parts.push_back(macro.substr(start));
            break;
        }
        parts.push_back(macro.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

void execApplFunction(const std::vector<std::string> &menuItems, int index) {
    if (index >= static_cast<int>(menuItems.size())) {
        ZV_LOG(ERR, "AutoCadProxy", "execApplFunction")
            << "keyEvent (" << index << "') too big (max. is "
            << static_cast<int>(menuItems.size()) - 1 << ")!" << LOG_END;
        return;
    }
    const std::vector<std::string> parts = macroParts(menuItems[static_cast<size_t>(index)]);
    // An empty macro returns before the escapes are sent, so it does not cancel a command in
    // progress.
    if (parts.empty())
        return;
    // Two escapes end whatever command is running.
    sendCommand(std::string(2, ESCAPE_KEY), true);
    for (const std::string &part : parts)
        sendCommand(partCommand(part), true);
}

void execSpecialApplFunction(int32_t mode, bool isAutoFit, int32_t event) {
    // Paper space has no standard views here: every event but fit is dropped without a log line.
    if (mode == 1) {
        if (event == DEV_FIT)
            sendCommand(PAPER_FIT_COMMAND, false);
        return;
    }
    const char *command = modelViewCommand(event);
    if (command != nullptr) {
        sendCommand(command, false);
    } else {
        ZV_LOG(ERR, "AutoCadProxy", "execSpecialApplFunction")
            << "Unknown special command '" << event << "' found!" << LOG_END;
    }
    // The fit event has already sent a zoom of its own, so only the other events get one added.
    if (event != DEV_FIT && isAutoFit)
        sendCommand(AUTO_FIT_COMMAND, false);
}

void startDotNetPlugin(const std::string &applicationsDirPath, HINSTANCE module) {
    // The catch-all below keeps exceptions from passing into the host that called the plug-in.
    try {
        if (!Util::isDirThere(applicationsDirPath)) {
            Util::showMessage(nullptr, "Folder '" + applicationsDirPath + MISSING_FOLDER_TAIL,
                              BOX_CAPTION, MB_OK);
            return;
        }
        ZV_LOG(TRC, "AutoCadProxy", "StartDotNETPlugin") << "Start .NET Plugin..." << LOG_END;
        // sendCommand would queue nothing without a document manager, so the path work is skipped
        // as well.
        if (acDocManagerPtr() == nullptr)
            return;
        // One element more than the size passed on, and zero-filled, so the text ends in a NUL
        // even when the path is cut off at the limit.
        wchar_t widePath[MODULE_PATH_MAX + 1] = {};
        GetModuleFileNameW(module, widePath, MODULE_PATH_MAX);
        const std::string path = Util::toString(std::wstring(widePath));
        ZV_LOG(TRC, "AutoCadProxy", "StartDotNETPlugin") << "charPath: '" << path << "'" << LOG_END;
        std::string folder;
        if (!folderOf(path, folder)) {
            ZV_LOG(ERR, "AutoCadProxy", "StartDotNETPlugin")
                << "Error: Invalid path " << path << LOG_END;
            return;
        }
        std::string dll = Util::joinPath(folder, EXPORTER_FILE_NAME);
        ZV_LOG(TRC, "AutoCadProxy", "StartDotNETPlugin") << "dllPath: '" << dll << "'" << LOG_END;
        if (!Util::fileExists(dll)) {
            ZV_LOG(ERR, "AutoCadProxy", "StartDotNETPlugin")
                << "Error: CmdListWriter does not exist " << dll << LOG_END;
            return;
        }
        // Forward slashes need no escaping in a LISP string: "C:\plug\x.dll" goes out as
        // "C:/plug/x.dll", and lispStringText finds no backslash left to double.
        for (char &c : dll) {
            if (c == '\\')
                c = '/';
        }
        const std::string command = "(command \"netload\" \"" + lispStringText(dll) + "\")\n";
        const Acad::ErrorStatus rc = sendCommand(command, true);
        ZV_LOG(TRC, "AutoCadProxy", "StartDotNETPlugin")
            << "totalCmd: '" << command << "', ec: " << static_cast<int>(rc) << LOG_END;
    } catch (...) {
        ZV_LOG(ERR, "AutoCadProxy", "StartDotNETPlugin") << "Error StartDotNETPlugin()" << LOG_END;
    }
}

}  // namespace acadkeys
