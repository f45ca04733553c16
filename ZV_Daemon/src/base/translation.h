// Translation of user texts, and the start-up check for an already running daemon.
#pragma once
#include <map>
#include <string>
#include <vector>

extern std::string gLanguage;
extern std::map<std::string, std::string> gTranslations;
extern bool gCheckForOtherDrivers;
extern bool gIsSilent;

// language: 0 the user's language, 1 English, 2 German.
std::string translate(const std::string &text, int language);
void loadTranslations(const std::string &language, std::map<std::string, std::string> &table);
// args: the daemon's argument list (argc entries of argv, argv[0] included), or null.
// Runs checkIfDriverIsRunning unless the arguments say not to (or are null).
void initLanguage(const std::vector<std::string> *args);
// Returns once this process holds the lock of its settings folder (or none
// could be had, which it tells in a line); when a daemon of the same settings
// folder holds it, names that process, shows the box (unless silent) and
// throws ProcessEnd with START_REFUSED_EXIT_CODE.
void checkIfDriverIsRunning();
