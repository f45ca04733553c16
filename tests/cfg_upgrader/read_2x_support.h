// The sets of versions 2.0.0 to 2.4.x behind one face for the reader tests:
// build a set of a folder, change members by key before a read, read a file
// with the log captured, and look at the record afterwards through the
// version's key table.
#pragma once

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dev_pars_2x.h"
#include "file_util.h"
#include "log_capture.h"
#include "text_forms.h"
#include "v250_support.h"

namespace read_2x_test {

namespace fs = std::filesystem;

inline std::string golden(const std::string &name) {
    return zvtest::golden("cfg_upgrader/v2x/" + name);
}

// A record after a read, looked at through its version's key table.
struct Snapshot {
    const LegacyCfgProfile *mProfile = nullptr;
    std::vector<char> mBytes;
    int mResult = 0;
    std::string mLog;

    const void *record() const { return mBytes.data(); }
    // The member of the first row with this key; the test fails without one.
    int32_t value(const std::string &key) const {
        for (size_t i = 0; i < mProfile->mRows.size(); ++i)
            if (key == mProfile->mRows[i].mKey)
                return getFieldValue(record(), mProfile->mFields[i]);
        ADD_FAILURE() << "no key " << key;
        return 0;
    }
    std::string funcName(int idx) const {
        return legacyFuncName(*mProfile->mRecord, record(), idx);
    }
    std::string funcText(int idx) const {
        return legacyFuncText(*mProfile->mRecord, record(), idx);
    }
    int32_t funcIdx(int idx) const {
        int32_t value;
        std::memcpy(&value,
                    mBytes.data() + mProfile->mRecord->mFuncListOffset +
                        static_cast<size_t>(idx) * LEGACY_FUNC_SIZE,
                    sizeof(value));
        return value;
    }
    int32_t sysFuncNum() const { return legacySysFuncNum(*mProfile->mRecord, record()); }
    int32_t loadCfgNum() const { return legacyLoadCfgNum(*mProfile->mRecord, record()); }
    std::string fileName() const { return legacyFileName(*mProfile->mRecord, record()); }
};

// Sets members by key before a read.
using Prepare = std::function<void(const LegacyCfgProfile &, void *)>;

inline void setByKey(const LegacyCfgProfile &profile, void *record, const std::string &key,
                     int32_t value) {
    for (size_t i = 0; i < profile.mRows.size(); ++i) {
        if (key == profile.mRows[i].mKey) {
            setFieldValue(record, profile.mFields[i], value);
            return;
        }
    }
    ADD_FAILURE() << "no key " << key;
}

// One version's reader as the tests use it.
struct Version {
    const char *mName;
    const LegacyCfgProfile &(*mProfile)();
    // Reads path into a new set of dir (empty: none), prepared first.
    std::function<Snapshot(const std::string &dir, const std::string &path, bool failOnErrors,
                           const Prepare &prepare)>
        mRead;
    // Writes a record with the version's first-time writer; 0 or -1.
    std::function<int(const void *record, const std::string &path)> mWrite;
};

template <class Set, class Record> std::unique_ptr<Set> newSet() {
    if constexpr (std::is_constructible_v<Set>)
        return std::make_unique<Set>();
    else
        return std::make_unique<Set>("", "", "");
}

template <class Set, class Record>
Version versionOf(const char *name, const LegacyCfgProfile &(*profile)()) {
    Version v{name, profile, nullptr, nullptr};
    v.mRead = [profile](const std::string &dir, const std::string &path, bool failOnErrors,
                        const Prepare &prepare) {
        std::unique_ptr<Set> set = newSet<Set, Record>();
        set->mSettingsDirPath = dir;
        Record &record = *set;
        if (prepare)
            prepare(profile(), static_cast<void *>(&record));
        Snapshot snap;
        snap.mProfile = &profile();
        {
            zvtest::LogCapture log("zv_read_2x_log", "log.txt", {WRN, TRC, INF});
            snap.mResult = set->readSettingsFile(path, false, failOnErrors);
            snap.mLog = log.stop();
        }
        const char *bytes = reinterpret_cast<const char *>(&record);
        snap.mBytes.assign(bytes, bytes + sizeof(Record));
        return snap;
    };
    v.mWrite = [](const void *record, const std::string &path) {
        std::unique_ptr<Set> set = newSet<Set, Record>();
        Record &target = *set;
        std::memcpy(static_cast<void *>(&target), record, sizeof(Record));
        return set->writeSettingsFileFirstTime(path);
    };
    return v;
}

inline const std::vector<Version> &versions() {
    static const std::vector<Version> all = {
        versionOf<V200::DevPars, V200::ZvDevPars>("2.0.0", &V200::getProfile),
        versionOf<V211::DevPars, V211::ZvDevPars>("2.1.1", &V211::getProfile),
        versionOf<V220::DevPars, V220::ZvDevPars>("2.2.0", &V220::getProfile),
        versionOf<V230::DevPars, V230::ZvDevPars>("2.3.0", &V230::getProfile),
        versionOf<V240::DevPars, V240::ZvDevPars>("2.4.x", &V240::getProfile),
    };
    return all;
}

// Index into versions().
enum VersionIdx {
    V_200,
    V_211,
    V_220,
    V_230,
    V_240,
    V_NUM
};

using v250_test::padded;
using v250_test::withoutKey;
using v250_test::withValue;

// The start of the line of key: TAB, the key in 32 columns, "= ".
inline std::string keyHead(const std::string &key) {
    return "\n\t" + padded(key, 32) + "= ";
}

// The text with line inserted (CR LF added) before the first line of key.
inline std::string withLineBefore(std::string text, const std::string &key,
                                  const std::string &line) {
    const size_t at = text.find(keyHead(key));
    EXPECT_NE(at, std::string::npos) << "no line of " << key;
    if (at != std::string::npos)
        text.insert(at + 1, line + "\r\n");
    return text;
}

// The text with every occurrence of from replaced by to; the test fails
// when there is none.
inline std::string replaced(std::string text, const std::string &from, const std::string &to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << "no " << from;
    for (; at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The line of the index-th function entry (from 0) of a written file.
inline size_t funcLineStart(const std::string &text, int idx) {
    size_t at = text.find("[FUNCTIONS]");
    EXPECT_NE(at, std::string::npos);
    at = text.find('\n', at) + 1;
    for (int i = 0; i < idx; ++i)
        at = text.find('\n', at) + 1;
    return at;
}

}  // namespace read_2x_test
