// The [PROGRAM] rows of the daemon.ini of versions 2.0.0 to 2.4.x. Every key
// these versions know is still a key of the current file, with the same
// coding, and the current file only added keys; so each version's table is
// the current one without the later keys, bound to the members of that
// version's class, with that version's defaults and, up to 2.2.0, the
// comments that still spoke of the daemon waiting.
#include <vector>

#include "settings_2x.h"

namespace {

template <auto M> constexpr LegacyProgramMember programMember(const char *name) {
    return {name, iniMember<M>()};
}

#define ZV_MEMBER(cls, m) programMember<&cls::m>(#m)

// The nine keys of 2.0.0 to 2.2.0, of each class.
#define ZV_MEMBERS_9(cls)                                                                          \
    ZV_MEMBER(cls, mName), ZV_MEMBER(cls, mVersion), ZV_MEMBER(cls, mBaud), ZV_MEMBER(cls, mPort), \
        ZV_MEMBER(cls, mIsCfgAutoChange), ZV_MEMBER(cls, mIsLastCfgToRem),                         \
        ZV_MEMBER(cls, mIsPrismDemoDisabled), ZV_MEMBER(cls, mExplorerDelay),                      \
        ZV_MEMBER(cls, mDeviceTimeOut)

constexpr LegacyProgramMember MEMBERS_200[] = {ZV_MEMBERS_9(V200::Settings)};
constexpr LegacyProgramMember MEMBERS_211[] = {ZV_MEMBERS_9(V211::Settings)};
constexpr LegacyProgramMember MEMBERS_220[] = {ZV_MEMBERS_9(V220::Settings)};
constexpr LegacyProgramMember MEMBERS_230[] = {
    ZV_MEMBERS_9(V230::Settings),
    ZV_MEMBER(V230::Settings, mCapCharacteristik),
    ZV_MEMBER(V230::Settings, mIsLegacyCom1),
    ZV_MEMBER(V230::Settings, mIsLegacyCom2),
    ZV_MEMBER(V230::Settings, mExclusiveDevice),
};
constexpr LegacyProgramMember MEMBERS_240[] = {
    ZV_MEMBERS_9(V240::Settings),
    ZV_MEMBER(V240::Settings, mMaxBytesInRxQueue),
    ZV_MEMBER(V240::Settings, mSendMode),
    ZV_MEMBER(V240::Settings, mSendDelay),
    ZV_MEMBER(V240::Settings, mCapCharacteristik),
    ZV_MEMBER(V240::Settings, mIsSingleComPerAppl),
    ZV_MEMBER(V240::Settings, mIsLegacyCom1),
    ZV_MEMBER(V240::Settings, mIsLegacyCom2),
    ZV_MEMBER(V240::Settings, mExclusiveDevice),
    ZV_MEMBER(V240::Settings, mBlinkPeriod),
    ZV_MEMBER(V240::Settings, mIsTopWndSearch),
};

#undef ZV_MEMBERS_9
#undef ZV_MEMBER

// Up to 2.2.0 the comments spoke of the daemon waiting.
constexpr LegacyProgramChange DAEMON_WAITS_PORT = {
    "port", nullptr, "# daemon waits at this localhost socket port on connection requests"};
constexpr LegacyProgramChange DAEMON_WAITS_EXPLORER = {
    "explorerDelay", nullptr,
    "# daemon waits this time (in seconds) before the Windows Explorer is considered as "
    "foreground application"};
constexpr LegacyProgramChange DAEMON_WAITS_DEVICE = {
    "deviceTimeOut", nullptr,
    "# daemon waits this time (in milliseconds) for response messages from the device"};
constexpr LegacyProgramChange NAME = {"name", "ZV-DLL", nullptr};

constexpr LegacyProgramChange CHANGES_200[] = {NAME,
                                               {"version", "2.0.0", nullptr},
                                               DAEMON_WAITS_PORT,
                                               DAEMON_WAITS_EXPLORER,
                                               DAEMON_WAITS_DEVICE};
constexpr LegacyProgramChange INI_CHANGES_211[] = {NAME,
                                               {"version", "2.1.1", nullptr},
                                               DAEMON_WAITS_PORT,
                                               DAEMON_WAITS_EXPLORER,
                                               DAEMON_WAITS_DEVICE};
constexpr LegacyProgramChange INI_CHANGES_220[] = {NAME,
                                               {"version", "2.2.0", nullptr},
                                               DAEMON_WAITS_PORT,
                                               DAEMON_WAITS_EXPLORER,
                                               DAEMON_WAITS_DEVICE};
constexpr LegacyProgramChange CHANGES_230[] = {NAME, {"version", "2.3.0", nullptr}};
constexpr LegacyProgramChange CHANGES_240[] = {
    NAME, {"version", "2.4.2", nullptr}, {"singleComPerAppl", "off", nullptr}};

// Never destroyed: a global settings object may be written while the
// program ends.
const std::vector<IniKeyRow> *makeRows(std::span<const LegacyProgramMember> members,
                                       std::span<const LegacyProgramChange> changes) {
    return new std::vector<IniKeyRow>(makeLegacyProgramRows(members, changes));
}

}  // namespace

IniTable V200::getProgramKeyTable() {
    static const std::vector<IniKeyRow> *const rows = makeRows(MEMBERS_200, CHANGES_200);
    static const IniTable table = checkedIniTable("2.0.0 [PROGRAM]", *rows);
    return table;
}

IniTable V211::getProgramKeyTable() {
    static const std::vector<IniKeyRow> *const rows = makeRows(MEMBERS_211, INI_CHANGES_211);
    static const IniTable table = checkedIniTable("2.1.1 [PROGRAM]", *rows);
    return table;
}

IniTable V220::getProgramKeyTable() {
    static const std::vector<IniKeyRow> *const rows = makeRows(MEMBERS_220, INI_CHANGES_220);
    static const IniTable table = checkedIniTable("2.2.0 [PROGRAM]", *rows);
    return table;
}

IniTable V230::getProgramKeyTable() {
    static const std::vector<IniKeyRow> *const rows = makeRows(MEMBERS_230, CHANGES_230);
    static const IniTable table = checkedIniTable("2.3.0 [PROGRAM]", *rows);
    return table;
}

IniTable V240::getProgramKeyTable() {
    static const std::vector<IniKeyRow> *const rows = makeRows(MEMBERS_240, CHANGES_240);
    static const IniTable table = checkedIniTable("2.4.x [PROGRAM]", *rows);
    return table;
}
