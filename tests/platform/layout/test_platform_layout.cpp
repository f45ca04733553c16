// Product code gets the platform's API include root only: a test-control
// header or a header shared inside the platform is not found on its path, so
// the compiler, not discipline, keeps them out of the product.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_util.h"
#include "program_run.h"
#include "temp_dir.h"

namespace {

// Compiles one line of source with the product's platform include path.
zvtest::RunResult compileWithProductPath(const std::string &source) {
    static zvtest::TempDir dir("zv_platform_layout");
    const std::string file = dir / "probe.cpp";
    zvtest::writeFile(file, source + "\nint main() { return 0; }\n");
    std::vector<std::string> args{"-std=c++20", "-fsyntax-only"};
    std::string dirs = ZV_PLATFORM_API_DIRS;
    for (size_t at = 0; at <= dirs.size();) {
        size_t end = dirs.find(';', at);
        if (end == std::string::npos)
            end = dirs.size();
        if (end > at)
            args.push_back("-I" + dirs.substr(at, end - at));
        at = end + 1;
    }
    args.push_back(file);
    return zvtest::runProgram(ZV_CXX, args);
}

TEST(PlatformLayout, ProductCodeSeesTheApiButNoControlOrPrivateHeader) {
    struct Case {
        const char *header;
        bool isFound;
    };
    for (const Case &c : {Case{"windows.h", true}, Case{"ftd2xx.h", true},
                          Case{"zvplat/win_user.h", true}, Case{"zvplat/file_replace.h", true},
                          Case{"zvplat/ftdi_control.h", false},
                          Case{"zvplat/desktop_control.h", false},
                          Case{"zvplat/acad/acad_control.h", false},
                          Case{"zvplat/desktop_internal.h", false},
                          Case{"zvplat/user_folder.h", false}}) {
        SCOPED_TRACE(c.header);
        zvtest::RunResult r = compileWithProductPath("#include \"" + std::string(c.header) + "\"");
        if (c.isFound) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
        } else {
            EXPECT_NE(r.exitCode, 0);
            EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
        }
    }
}

}  // namespace
