// Two sets of one folder writing at the same time share its common file.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "dev_pars.h"
#include "devpars_support.h"

using namespace devpars_test;

// Runs two parameter sets of one folder from two threads, each writing its own settings file and
// the common.cfg they share, then reads common.cfg through a third set to see that neither
// overwrote the other's keys. The two sets change disjoint keys, so the final values are the same
// however the writes interleave.
TEST(ConcurrencyTest, TwoSetsOfOneFolderLoseNoUpdate) {
    const zvtest::TempDir tempDir("zv_devpars_conc");
    const fs::path dir = tempDir.path();
    fs::create_directories(dir / "dev0");
    const fs::path dev = dir / "dev0";
    fs::copy_file(fixture("devices/crlf/common.cfg"), dev / "common.cfg");
    // a.cfg leaves rightHandMode and transSens to common.cfg, b.cfg language
    // and nullRadius: each set writes different keys of the common file.
    const std::string appl = readFile(fixture("devices/crlf/acad.cfg"));
    std::string a = replaced(appl, linePrefix("language", "-"), linePrefix("language", "0"));
    std::string b =
        replaced(appl, linePrefix("rightHandMode", "-"), linePrefix("rightHandMode", "off"));
    b = replaced(b, linePrefix("transSens", "-"), linePrefix("transSens", "5"));
    // The fixture's file carries its own nullRadius of 5, so b has to hand the key over with "-",
    // while a keeps the 5.
    b = replaced(b, linePrefix("nullRadius", "5"), linePrefix("nullRadius", "-"));
    writeFile(dev / "a.cfg", a);
    writeFile(dev / "b.cfg", b);

    constexpr int ROUNDS = 20;
    {
        DevPars setA("", dir.string(), "dev0", "a.cfg", 1);
        DevPars setB("", dir.string(), "dev0", "b.cfg", 2);
        ASSERT_EQ(setA.mSettingsPath, (dev / "a.cfg").string());
        ASSERT_EQ(setB.mSettingsPath, (dev / "b.cfg").string());

        std::atomic<int> ready{0};
        std::atomic<int> failures{0};
        auto run = [&](DevPars &set, bool isA) {
            ++ready;
            // Each thread spins until both have counted themselves in, so that the writes of the
            // two overlap.
            while (ready.load() < 2) {
            }
            for (int i = 0; i < ROUNDS; ++i) {
                if (isA) {
                    set.mAs.mIsRightHandMode = i % 2 == 0;
                    set.mBs.mTraSens = i % 16;
                } else {
                    set.mAs.mLanguage = i % 3;
                    set.mBs.mNullRadius = i % 16;
                }
                if (set.writeSettingsFile(set.mSettingsPath) != 0)
                    ++failures;
            }
        };
        std::thread ta(run, std::ref(setA), true);
        std::thread tb(run, std::ref(setB), false);
        ta.join();
        tb.join();
        EXPECT_EQ(failures.load(), 0);

        // Each set's last values are in the common file, whichever wrote last.
        DevPars check("", "", "", -1);
        // The constructor gets no folder or file, so the folder is set by hand before the read.
        check.mSettingsDirPath = dev.string();
        ASSERT_EQ(check.readSettingsFile((dev / "common.cfg").string(), true, true), 0);
        // The last round has i = 19: right-hand mode off, transSens 3, language 1, nullRadius 3.
        EXPECT_EQ(bool(check.mAs.mIsRightHandMode), (ROUNDS - 1) % 2 == 0);
        EXPECT_EQ(check.mBs.mTraSens, (ROUNDS - 1) % 16);
        EXPECT_EQ(check.mAs.mLanguage, (ROUNDS - 1) % 3);
        EXPECT_EQ(check.mBs.mNullRadius, (ROUNDS - 1) % 16);
        // Unbinds the set, so that its destructor does not write back to the folder under test.
        check.mSettingsPath.clear();
    }
    // No temporary file is left behind.
    int files = 0;
    // Counted after the block has closed, so whatever the sets' destructors write is included.
    for (const auto &entry : fs::directory_iterator(dev)) {
        ++files;
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
    }
    // a.cfg, b.cfg and common.cfg.
    EXPECT_EQ(files, 3);
}
