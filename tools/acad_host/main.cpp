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

#include "arg_parse.h"

#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Options {
    std::string transcriptPath;
    std::string printedPath;
    std::string pluginPath;
    std::string scriptPath = "-";
};

const char *const USAGE =
    "usage: acad_host [--transcript FILE] [--printed FILE] PLUGIN [SCRIPT]\n"
    "Loads the plug-in PLUGIN, sends it message 1, runs SCRIPT (\"-\" or none:\n"
    "standard input), sends message 2, unloads it and writes the transcript (to FILE,\n"
    "else standard output); --printed FILE takes what the plug-in printed. Exit code\n"
    "0, 1 when the plug-in left faults, 2 for wrong arguments or a plug-in that cannot\n"
    "be loaded, 3 when a script line failed.\n";

// Nothing when the arguments are good, else the exit code.
std::optional<int> parseArgs(int argc, char **argv, Options &opt) {
    ArgParse::ArgReader args("acad_host", argc, argv);
    std::vector<std::string> rest;
    while (args.next()) {
        using ArgParse::PathKind;
        if (args.isHelp()) {
            std::cout << USAGE;
            return 0;
        }
        bool isGood = true;
        if (args.is("--transcript"))
            isGood = args.path(opt.transcriptPath, PathKind::NEW_FILE);
        else if (args.is("--printed"))
            isGood = args.path(opt.printedPath, PathKind::NEW_FILE);
        else if (args.isOption() || rest.size() == 2)
            isGood = args.unknown();
        else
            rest.push_back(args.arg());
        if (!isGood)
            return args.report(std::cerr);
    }
    if (rest.empty()) {
        args.fail("no plug-in named (--help shows the usage)");
        return args.report(std::cerr);
    }
    opt.pluginPath = rest[0];
    if (rest.size() == 2)
        opt.scriptPath = rest[1];
    if (opt.scriptPath != "-" &&
        !args.checkPath("script", opt.scriptPath, ArgParse::PathKind::FILE))
        return args.report(std::cerr);
    return std::nullopt;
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
    if (std::optional<int> exitCode = parseArgs(argc, argv, opt))
        return *exitCode;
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

    // A transcript that cannot be written is not a run that went well.
    if (!writeOut(opt.transcriptPath, transcriptText()) ||
        (!opt.printedPath.empty() && !writeOut(opt.printedPath, zvacad::printed()))) {
        std::cerr << "acad_host: the transcript or the printed text could not be written\n";
        return 2;
    }
    if (!isScriptOk) {
        std::cerr << "acad_host: " << error << "\n";
        return 3;
    }
    return zvacad::faults().empty() ? 0 : 1;
}
