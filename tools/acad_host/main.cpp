// acad_host: a small CAD host for plug-ins. Loads a plug-in, sends it
// message 1, runs a script (host_script.h), sends message 2, unloads it, and
// writes the transcript: one line per event, what the plug-in printed among
// them.
//
//   acad_host [--transcript FILE] [--printed FILE] PLUGIN [SCRIPT]
//
// SCRIPT "-" or none: the script is read from standard input.
// Exit status: 0 done, 1 the plug-in left faults (listed in the transcript),
// 2 wrong arguments or the plug-in could not be loaded, 3 a script line failed.
#include "host_script.h"

#include <fstream>
#include <iostream>

namespace {

struct Options {
    std::string transcriptPath;
    std::string printedPath;
    std::string pluginPath;
    std::string scriptPath = "-";
};

bool parseArgs(int argc, char **argv, Options &opt) {
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "--transcript" || a == "--printed") && i + 1 < argc)
            (a == "--transcript" ? opt.transcriptPath : opt.printedPath) = argv[++i];
        else if (a.rfind("--", 0) == 0)
            return false;
        else
            rest.push_back(a);
    }
    if (rest.empty() || rest.size() > 2)
        return false;
    opt.pluginPath = rest[0];
    if (rest.size() == 2)
        opt.scriptPath = rest[1];
    return true;
}

bool writeOut(const std::string &path, const std::string &text) {
    if (path.empty()) {
        std::cout << text;
        return static_cast<bool>(std::cout.flush());
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

std::string transcriptText() {
    std::string text;
    for (const auto &line : zvacad::transcript())
        text += line + "\n";
    return text;
}

}  // namespace

int main(int argc, char **argv) {
    Options opt;
    if (!parseArgs(argc, argv, opt)) {
        std::cerr << "usage: acad_host [--transcript FILE] [--printed FILE] PLUGIN [SCRIPT]\n";
        return 2;
    }
    std::ifstream scriptFile;
    if (opt.scriptPath != "-") {
        scriptFile.open(opt.scriptPath);
        if (!scriptFile) {
            std::cerr << "acad_host: cannot read " << opt.scriptPath << "\n";
            return 2;
        }
    }
    std::istream &script = opt.scriptPath == "-" ? std::cin : scriptFile;

    zvacad::resetHost();
    zvacad::PluginModule plugin;
    std::string error;
    if (!plugin.load(opt.pluginPath, error)) {
        std::cerr << "acad_host: " << error << "\n";
        return 2;
    }
    plugin.sendMessage(AcRx::kInitAppMsg);
    HostScript runner(plugin);
    bool isScriptOk = runner.run(script, error);
    if (!isScriptOk)
        zvacad::note("script stopped: " + error);
    plugin.sendMessage(AcRx::kUnloadAppMsg);
    plugin.unload();

    writeOut(opt.transcriptPath, transcriptText());
    if (!opt.printedPath.empty())
        writeOut(opt.printedPath, zvacad::printed());
    if (!isScriptOk) {
        std::cerr << "acad_host: " << error << "\n";
        return 3;
    }
    return zvacad::faults().empty() ? 0 : 1;
}
