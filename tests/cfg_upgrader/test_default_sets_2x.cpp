// The default sets of versions 2.0.0 to 2.4.x: the start-up objects, the
// shipped defaults of a program folder, the folder whose common.cfg a set
// reads, and random records through write and read.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "read_2x_support.h"
#include "temp_dir.h"

using namespace read_2x_test;

namespace {

template <class Record> std::vector<char> bytesOf(const Record &record) {
    const char *bytes = reinterpret_cast<const char *>(&record);
    return std::vector<char>(bytes, bytes + sizeof(Record));
}

// ---- start-up objects ----

TEST(StartUpObjectsTest, DefaultSetsHoldTheBuiltInDefaults) {
    initLegacy2xGlobals();
    EXPECT_EQ(V200::gCommonFileName(), "common.cfg");
    EXPECT_EQ(V211::gCommonFileName(), "common.cfg");
    EXPECT_EQ(V220::gCommonFileName(), "common.cfg");
    EXPECT_EQ(V230::gCommonCfgFileName(), "common.cfg");
    EXPECT_EQ(V240::gCommonCfgFileName(), "common.cfg");

    EXPECT_EQ(bytesOf<V211::ZvDevPars>(V211::gDefDevPars()),
              bytesOf<V211::ZvDevPars>(V211::DevPars()));
    EXPECT_EQ(bytesOf<V220::ZvDevPars>(V220::gDefaultDevPars()),
              bytesOf<V220::ZvDevPars>(V220::DevPars()));
    EXPECT_EQ(bytesOf<V230::ZvDevPars>(V230::gDefDevPars()),
              bytesOf<V230::ZvDevPars>(V230::DevPars()));
    EXPECT_EQ(bytesOf<V240::ZvDevPars>(V240::gDefDevPars()),
              bytesOf<V240::ZvDevPars>(V240::DevPars("", "", "")));
    const V240::DevPars &def = V240::gDefDevPars();
    const int16_t slots[] = {42, 27, 40, 37, 38, 39, 0};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(def.mKa.mWheelSlot[i], slots[i]) << i;
    EXPECT_TRUE(def.mSettingsPath.empty());
    EXPECT_TRUE(def.getFileName().empty());

    // Built once: a later start-up call finds the same objects.
    const void *before = &V230::gDefDevPars();
    initLegacy2xGlobals();
    EXPECT_EQ(before, &V230::gDefDevPars());
}

// ---- shipped defaults ----

// Runs setDefaults on a set of each version whose program folder holds a
// default file; the checks get the record and the log.
template <class Set, class Record>
Snapshot shippedDefaults(const std::string &progDir, const std::string &fileName,
                         const std::string &subdir, const LegacyCfgProfile &profile) {
    // Built at start-up as the program does, so that the log holds this set's
    // entries alone.
    initLegacy2xGlobals();
    std::unique_ptr<Set> set = newSet<Set, Record>();
    set->mProgDir = progDir;
    set->setFileName(fileName);
    setByKey(profile, static_cast<Record *>(set.get()), "menue", 5);
    Snapshot snap;
    snap.mProfile = &profile;
    zvtest::LogCapture log("zv_default_sets_log", "log.txt", {TRC, INF});
    set->setDefaults(subdir);
    snap.mLog = log.stop();
    snap.mBytes = bytesOf<Record>(*set);
    return snap;
}

using ShippedRun = Snapshot (*)(const std::string &, const std::string &, const std::string &,
                                const LegacyCfgProfile &);

const ShippedRun SHIPPED_RUNS[] = {
    &shippedDefaults<V200::DevPars, V200::ZvDevPars>,
    &shippedDefaults<V211::DevPars, V211::ZvDevPars>,
    &shippedDefaults<V220::DevPars, V220::ZvDevPars>,
    &shippedDefaults<V230::DevPars, V230::ZvDevPars>,
    &shippedDefaults<V240::DevPars, V240::ZvDevPars>,
};

std::string shippedText(VersionIdx v) {
    static const char *const NAMES[] = {"default_200.cfg", "default_211.cfg", "common_220.cfg",
                                        "common_230.cfg", "common_240.cfg"};
    return withValue(withValue(golden(NAMES[v]), "transSens", "11"), "menue", "12");
}

TEST(ShippedDefaultsTest, TheProgramFoldersSetIsTakenWhenItReadsWithoutError) {
    struct Case {
        const char *mName;
        const char *mFileName;
        const char *mSubdir;
        bool mIsBroken;    // the shipped file lacks a key
        int32_t mTraSens;  // 0: the built-in default
        int32_t mMenue;    // after the call
    };
    const Case cases[] = {
        {"InSubfolder", "/x/Devices/abc.cfg", "Applications", false, 11, 12},
        {"WindowsPath", "C:\\x\\abc.cfg", "", false, 11, 12},
        // Without a separator the name is empty: no file is meant.
        {"BareName", "abc.cfg", "", false, 0, 5},
        // A file with an error gives way to the built-in defaults, but the
        // key member that those never touch keeps what the file gave.
        {"Broken", "/x/abc.cfg", "", true, 0, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mName);
        for (int v = 0; v < V_NUM; ++v) {
            SCOPED_TRACE(versions()[v].mName);
            zvtest::TempDir prog("zv_default_sets_prog");
            std::string text = shippedText(VersionIdx(v));
            if (c.mIsBroken)
                text = withoutKey(text, "rotSens");
            const std::string dir =
                std::string(c.mSubdir).empty() ? prog / "cfgs" : prog / "cfgs" + "/" + c.mSubdir;
            zvtest::writeFile(dir + "/abc.cfg", text);

            const Snapshot snap =
                SHIPPED_RUNS[v](prog.path(), c.mFileName, c.mSubdir, versions()[v].mProfile());
            const int32_t builtIn = v == V_200 ? 2 : 7;
            EXPECT_EQ(snap.value("transSens"), c.mTraSens != 0 ? c.mTraSens : builtIn);
            EXPECT_EQ(snap.value("menue"), c.mMenue);
            // A read that opened its file copies the (empty) bound path.
            if (c.mTraSens != 0) {
                EXPECT_EQ(snap.fileName(), "");
            }
            const std::string pathLine = "defCfgsFilePath: " + dir + "/" +
                                         (std::string(c.mName) == "BareName" ? "" : "abc.cfg");
            EXPECT_NE(snap.mLog.find(pathLine), std::string::npos) << snap.mLog;
            const bool isBuiltIn = c.mTraSens == 0;
            EXPECT_EQ(snap.mLog.find("failed, using my own defaults ...") != std::string::npos,
                      isBuiltIn)
                << snap.mLog;
            // 2.4.x logs the path as TRC, the others as INF.
            const std::string tag = v == V_240 ? "TRC" : "INF";
            const size_t at = snap.mLog.find("defCfgsFilePath: ");
            ASSERT_NE(at, std::string::npos);
            const size_t lineStart = snap.mLog.rfind('\n', at) + 1;
            EXPECT_NE(snap.mLog.substr(lineStart, at - lineStart).find(tag), std::string::npos)
                << snap.mLog.substr(lineStart, at - lineStart);
        }
    }
}

// ---- the folder of the common file ----

class CwdGuard {
public:
    explicit CwdGuard(const std::string &dir) : mOld(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~CwdGuard() { std::filesystem::current_path(mOld); }

private:
    std::filesystem::path mOld;
};

// A common.cfg at the root of the file system for the scope, when there is
// none and the root can be written; removed at the end.
class RootDecoy {
public:
    explicit RootDecoy(const std::string &text) {
        if (std::filesystem::exists(PATH) || access("/", W_OK) != 0)
            return;
        zvtest::writeFile(PATH, text);
        mIsWritten = true;
    }
    ~RootDecoy() {
        if (mIsWritten)
            std::filesystem::remove(PATH);
    }
    bool isWritten() const { return mIsWritten; }

private:
    static constexpr const char *PATH = "/common.cfg";
    bool mIsWritten = false;
};

TEST(CommonFolderTest, WithoutAFolderTheFilesOwnFolderHoldsTheCommonFile) {
    for (int v = 0; v < V_NUM; ++v) {
        SCOPED_TRACE(versions()[v].mName);
        const std::string base = golden(v == V_200 ? "default_200.cfg" : "default_211.cfg");
        zvtest::TempDir own("zv_common_folder_own");
        zvtest::TempDir work("zv_common_folder_work");
        zvtest::writeFile(own / "dev.cfg", withValue(base, "ctrl", "-"));
        // Decoys: a file named "\common.cfg" in the working folder and, where
        // it can be written, a common.cfg at the root.
        zvtest::writeFile(work / "\\common.cfg", withValue(base, "ctrl", "77"));
        const RootDecoy root(withValue(base, "ctrl", "78"));
        const CwdGuard cwd(work.path());

        Snapshot snap = versions()[v].mRead("", own / "dev.cfg", true, {});
        EXPECT_EQ(snap.mResult, 0) << snap.mLog;
        EXPECT_EQ(snap.value("ctrl"), 0);

        zvtest::writeFile(own / "common.cfg", withValue(base, "ctrl", "55"));
        snap = versions()[v].mRead("", own / "dev.cfg", true, {});
        EXPECT_EQ(snap.value("ctrl"), 55);

        // A bare name is a file of the working folder, and so is its common file.
        zvtest::writeFile(work / "dev.cfg", withValue(base, "ctrl", "-"));
        snap = versions()[v].mRead("", "dev.cfg", true, {});
        EXPECT_EQ(snap.value("ctrl"), 0);
        zvtest::writeFile(work / "common.cfg", withValue(base, "ctrl", "56"));
        snap = versions()[v].mRead("", "dev.cfg", true, {});
        EXPECT_EQ(snap.value("ctrl"), 56);

        // A folder that is given wins over the file's own.
        zvtest::TempDir other("zv_common_folder_other");
        zvtest::writeFile(other / "common.cfg", withValue(base, "ctrl", "57"));
        snap = versions()[v].mRead(other.path(), own / "dev.cfg", true, {});
        EXPECT_EQ(snap.value("ctrl"), 57);
    }
}

// ---- random records ----

int32_t randomIn(std::mt19937 &rng, int64_t lo, int64_t hi) {
    return static_cast<int32_t>(std::uniform_int_distribution<int64_t>(lo, hi)(rng));
}

std::string randomText(std::mt19937 &rng, const std::string &chars, size_t minLen, size_t maxLen) {
    std::string text(static_cast<size_t>(
                         randomIn(rng, static_cast<int64_t>(minLen), static_cast<int64_t>(maxLen))),
                     ' ');
    for (char &ch : text)
        ch = chars[static_cast<size_t>(randomIn(rng, 0, static_cast<int64_t>(chars.size()) - 1))];
    return text;
}

// A value the row's form writes and reads back unchanged, and that its
// reader accepts.
int32_t randomValue(std::mt19937 &rng, const LegacyCfgProfile &profile, size_t idx) {
    const IniKeyRow &row = profile.mRows[idx];
    if (profile.wordForm(idx) != nullptr)
        return randomIn(rng, 0, static_cast<int64_t>(profile.wordForm(idx)->mWords.size()) - 1);
    switch (row.mCoding) {
        case IniCoding::ON_OFF: return randomIn(rng, 0, 1);
        case IniCoding::DIRECTION: return randomIn(rng, -1, 2);
        case IniCoding::ROTATION: return randomIn(rng, -1, 1);
        default: break;
    }
    int64_t lo = row.mMin;
    int64_t hi = row.mMax;
    if (profile.mFields[idx].mType == ZvFieldType::INT16) {
        lo = std::max<int64_t>(lo, INT16_MIN);
        hi = std::min<int64_t>(hi, INT16_MAX);
    }
    return randomIn(rng, lo, hi);
}

TEST(RandomRecordTest, EveryKeyedMemberSurvivesWriteAndRead) {
    std::mt19937 rng(20240611);
    const std::string nameChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_";
    const std::string textChars = nameChars + " !\"$%&'()*+,-./:;<>?@[\\]^`{|}~=";
    for (int v = 0; v < V_NUM; ++v) {
        const Version &version = versions()[v];
        const LegacyCfgProfile &profile = version.mProfile();
        for (int round = 0; round < 8; ++round) {
            SCOPED_TRACE(std::string(version.mName) + " round " + std::to_string(round));
            std::vector<char> record(profile.mRecord->mSize, 0);
            for (size_t i = 0; i < profile.mRows.size(); ++i)
                setFieldValue(record.data(), profile.mFields[i], randomValue(rng, profile, i));
            std::vector<std::pair<std::string, std::string>> funcs;
            for (int i = 0; i < profile.mRecord->mFuncNum; ++i) {
                std::string text = randomText(rng, textChars, 0, 255);
                // Blanks at either end are lost to the trimming, a leading
                // "=" to the separator, and a lone "-" means the common file.
                while (!text.empty() && (text.front() == ' ' || text.front() == '=' ||
                                         text.back() == ' ' || text == "-"))
                    text = randomText(rng, textChars, 0, 255);
                funcs.emplace_back(randomText(rng, nameChars, 1, 31), text);
                legacySetFunc(*profile.mRecord, record.data(), i, funcs.back().first,
                              funcs.back().second);
            }

            // Written as a common file, so that every key holds its value.
            zvtest::TempDir dir("zv_random_2x");
            ASSERT_EQ(version.mWrite(record.data(), dir / "common.cfg"), 0);
            const Snapshot snap = version.mRead(dir.path(), dir / "common.cfg", true, {});
            ASSERT_EQ(snap.mResult, 0) << snap.mLog;
            for (size_t i = 0; i < profile.mRows.size(); ++i)
                EXPECT_EQ(getFieldValue(snap.record(), profile.mFields[i]),
                          getFieldValue(record.data(), profile.mFields[i]))
                    << profile.mRows[i].mKey;
            for (int i = 0; i < profile.mRecord->mFuncNum; ++i) {
                EXPECT_EQ(snap.funcName(i), funcs[static_cast<size_t>(i)].first) << i;
                EXPECT_EQ(snap.funcText(i), funcs[static_cast<size_t>(i)].second) << i;
            }
        }
    }
}

}  // namespace
