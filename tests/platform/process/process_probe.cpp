// Test equipment: a child process.
//   zv_process_probe args <file> <word>...  writes each word on a line of file
//   zv_process_probe where <file>           writes its folder and $ZV_PROBE_VALUE
//   zv_process_probe exit <n>                exits with n
//   zv_process_probe sleep                   sleeps until it is ended
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

int main(int argc, char **argv) {
    if (argc >= 3 && std::strcmp(argv[1], "args") == 0) {
        std::ofstream out(argv[2]);
        for (int i = 3; i < argc; ++i)
            out << argv[i] << '\n';
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "where") == 0) {
        char dir[4096] = {};
        std::ofstream out(argv[2]);
        const char *value = std::getenv("ZV_PROBE_VALUE");
        out << (::getcwd(dir, sizeof(dir)) ? dir : "?") << '\n'
            << (value ? value : "(unset)") << '\n';
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "exit") == 0)
        return std::atoi(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "sleep") == 0) {
        for (int i = 0; i < 600; ++i)
            ::sleep(1);
        return 0;
    }
    return 100;
}
