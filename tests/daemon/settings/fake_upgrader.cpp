// Stand-in for the configuration upgrader in the settings tests: it leaves a
// note of its run in the profile folder (what it saw of the settings folder
// and of the backup) and exits with the code that ZV_FAKE_UPGRADER_EXIT names.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char **) {
    const char *profile = std::getenv("USERPROFILE");
    const char *code = std::getenv("ZV_FAKE_UPGRADER_EXIT");
    const char *backup = std::getenv("ZV_FAKE_UPGRADER_BACKUP");
    if (profile != nullptr) {
        std::ofstream note(std::string(profile) + "/fake_upgrader_ran.txt");
        note << "args " << (argc - 1) << "\n";
        if (backup != nullptr)
            note << "backup " << (std::filesystem::exists(backup) ? 1 : 0) << "\n";
    }
    return code != nullptr ? std::atoi(code) : 0;
}
