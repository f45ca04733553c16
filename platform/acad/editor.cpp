// The editor: the command stack in the system registry, the dynamic linker,
// AutoLISP functions, the command line printer, system variables, the active
// viewport, selection sets and redraw.
#include "host_state.h"

#include <cstdarg>
#include <cwchar>
#include <vector>

using zvacad::host;
using zvacad::toUtf8;

namespace {

// The set number is in element 0; acedSSGet leaves element 1 at zero.
std::string setText(const ads_name ss) {
    return std::to_string(ss[0]);
}

// Works directly on the command list in the host state. Groups must match exactly, while global
// names match without regard to case.
class HostCommandStack : public AcEdCommandStack {
public:
    Acad::ErrorStatus addCommand(const ACHAR *group, const ACHAR *globalName,
                                 const ACHAR *localName, Adesk::Int32 flags,
                                 AcRxFunctionPtr function, AcEdUIContext *uiContext, int fcode,
                                 HINSTANCE resource, AcEdCommand **cmdPtrRet) override {
        // Cleared before the argument checks and not set afterwards, so the caller reads null on
        // success as well as on failure.
        if (cmdPtrRet != nullptr)
            *cmdPtrRet = nullptr;
        if (group == nullptr || globalName == nullptr || function == nullptr)
            return Acad::eInvalidInput;
        zvacad::HostCommand cmd;
        cmd.info.group = toUtf8(group);
        cmd.info.globalName = toUtf8(globalName);
        // A command without a local name is listed under its global name in both fields.
        cmd.info.localName = toUtf8(localName != nullptr ? localName : globalName);
        cmd.info.flags = flags;
        cmd.info.fcode = fcode;
        cmd.info.hasUiContext = uiContext != nullptr;
        cmd.info.resource = resource;
        cmd.function = function;
        auto &commands = host().mCommands;
        for (const auto &c : commands) {
            // Within one group "Pan" and "PAN" collide, but the same name in a second group is
            // accepted. Local names are not compared, so they may repeat.
            if (c.info.group == cmd.info.group &&
                zvacad::lowerCase(c.info.globalName) == zvacad::lowerCase(cmd.info.globalName))
                return Acad::eDuplicateKey;
        }
        host().record("addCommand " + cmd.info.group + " " + cmd.info.globalName + " " +
                      cmd.info.localName + " flags " + std::to_string(flags) + " fcode " +
                      std::to_string(fcode));
        commands.push_back(cmd);
        return Acad::eOk;
    }

    Acad::ErrorStatus removeCmd(const ACHAR *group, const ACHAR *globalName) override {
        std::string g = toUtf8(group);
        std::string n = zvacad::lowerCase(toUtf8(globalName));
        auto &commands = host().mCommands;
        for (auto it = commands.begin(); it != commands.end(); ++it) {
            if (it->info.group == g && zvacad::lowerCase(it->info.globalName) == n) {
                // Recorded before the erase, because the text uses the name as it was registered,
                // which is read from the entry itself.
                host().record("removeCmd " + g + " " + it->info.globalName);
                commands.erase(it);
                // Leaving at once matters: the erase invalidates the iterator. No second match can
                // be missed, as addCommand refuses duplicates.
                return Acad::eOk;
            }
        }
        return Acad::eKeyNotFound;
    }

    Acad::ErrorStatus removeGroup(const ACHAR *groupName) override {
        std::string g = toUtf8(groupName);
        auto &commands = host().mCommands;
        // The size before and after the erase shows whether the group had any commands; an unknown
        // group gives eKeyNotFound and no transcript line.
        auto before = commands.size();
        std::erase_if(commands, [&](const zvacad::HostCommand &c) { return c.info.group == g; });
        if (before == commands.size())
            return Acad::eKeyNotFound;
        host().record("removeGroup " + g);
        return Acad::eOk;
    }
};

// Knows a single key, the command stack; any other key, or null, gives a null object.
class HostRegistry : public AcRxDictionary {
public:
    AcRxObject *at(const ACHAR *key) const override {
        static HostCommandStack sStack;
        // The key is compared by its text, so the caller's string need not be the same pointer,
        // but its case must match.
        if (key != nullptr && std::wcscmp(key, ACRX_COMMAND_DOCK) == 0)
            return &sStack;
        return nullptr;
    }
};

// Notes each request in the transcript and reports success. The application pointer is ignored, so
// no lock state is kept.
class HostLinker : public AcRxDynamicLinker {
public:
    bool unlockApplication(void *) const override {
        host().record("unlockApplication");
        return true;
    }
    bool lockApplication(void *) const override {
        host().record("lockApplication");
        return true;
    }
    bool registerAppMDIAware(void *) const override {
        host().record("registerAppMDIAware");
        return true;
    }
};

}  // namespace

AcRxClass *AcEdCommandStack::desc() {
    static AcRxClass sClass(ACRX_T("AcEdCommandStack"), AcRxObject::desc());
    return &sClass;
}
AcRxClass *AcRxDictionary::desc() {
    static AcRxClass sClass(ACRX_T("AcRxDictionary"), AcRxObject::desc());
    return &sClass;
}
AcRxClass *AcRxDynamicLinker::desc() {
    static AcRxClass sClass(ACRX_T("AcRxDynamicLinker"), AcRxObject::desc());
    return &sClass;
}

// The registry is built on the first call and then shared, so callers always get the same pointer.
AcRxDictionary *acrxSysRegistry() {
    static HostRegistry sRegistry;
    return &sRegistry;
}

AcRxDynamicLinker *acrxDynamicLinkerPtr() {
    static HostLinker sLinker;
    return &sLinker;
}

// ---- AutoLISP functions ----

int acedDefun(const ACHAR *name, int funcNumber) {
    if (name == nullptr)
        return RTERROR;
    // The function number is the key, so a second acedDefun with the same number replaces the
    // earlier name.
    host().mLispFunctions[funcNumber] = toUtf8(name);
    host().record("defun " + toUtf8(name) + " " + std::to_string(funcNumber));
    return RTNORM;
}

int acedRegFunc(int (*fhdl)(), int fcode) {
    // Handlers sit in their own map under the same number as the names, so acedRegFunc may come
    // before or after acedDefun.
    host().mRegFuncs[fcode] = fhdl;
    return RTNORM;
}

int acedUndef(const ACHAR *name, int funcNumber) {
    auto &fns = host().mLispFunctions;
    auto it = fns.find(funcNumber);
    // Number and name must both agree, with exact case, so a call with the wrong name cannot
    // remove another function's entry.
    if (it == fns.end() || name == nullptr || it->second != toUtf8(name))
        return RTERROR;
    // The record reads the name through the iterator, so it has to come before the erase.
    host().record("undef " + it->second + " " + std::to_string(funcNumber));
    fns.erase(it);
    // The handler goes with the name, so that no handler stays under a number that has been
    // undefined.
    host().mRegFuncs.erase(funcNumber);
    return RTNORM;
}

int acedGetFunCode() {
    // Reads back whatever the host state holds; after a reset that is RTERROR.
    return host().mFunCode;
}

// ---- the command line ----

int acutPrintf(const ACHAR *format, ...) {
    host().enter("acutPrintf");
    if (format == nullptr)
        return 0;
    // The buffer starts at 256 characters and grows fourfold, 1024, 4096 and so on up to 1048576,
    // which makes seven tries at most.
    std::vector<wchar_t> buf(256);
    int n = 0;
    for (;;) {
        va_list args;
        // The argument list is started afresh on each pass, because vswprintf uses it up and a
        // second read of the same list is undefined.
        va_start(args, format);
        n = std::vswprintf(buf.data(), buf.size(), format, args);
        // Must run before the loop can break, since each va_start needs its va_end.
        va_end(args);
        // vswprintf gives -1 both for a short buffer and for a bad format.
        if (n >= 0 || buf.size() >= (1u << 20))
            break;
        buf.resize(buf.size() * 4);
    }
    // Still failing at the largest size: nothing is printed or recorded, and the caller gets 0 as
    // for a null format.
    if (n < 0)
        return 0;
    std::string text = toUtf8(buf.data());
    host().mPrinted += text;
    host().record("print \"" + zvacad::escaped(text) + "\"");
    // This counts wide characters, not the UTF-8 bytes stored: a single e with an acute accent
    // returns 1 but adds two bytes to mPrinted.
    return n;
}

// ---- system variables ----

int acedGetVar(const ACHAR *sym, struct resbuf *result) {
    zvacad::Host &h = host();
    h.enter("acedGetVar");
    if (sym == nullptr || result == nullptr || h.current() == nullptr)
        return RTERROR;
    // Variables are stored under lower-case names, so "CVPORT" and "cvport" reach the same entry.
    std::string name = zvacad::lowerCase(toUtf8(sym));
    auto &vars = h.current()->mSysVars;
    auto it = vars.find(name);
    // A variable listed as unreadable fails just like a missing one, and result is left untouched
    // in both cases.
    if (it == vars.end() || h.mUnreadableVars.count(name) != 0)
        return RTERROR;
    result->rbnext = nullptr;
    result->restype = RTSHORT;
    // Narrowed to match RTSHORT, so only values from -32768 to 32767 arrive unchanged.
    result->resval.rint = static_cast<short>(it->second);
    return RTNORM;
}

AcDbObjectId acedActiveViewportId() {
    zvacad::Host &h = host();
    if (h.current() == nullptr)
        return AcDbObjectId::kNull;
    auto &vps = h.current()->mViewports;
    // The variable cvport selects the viewport. A new document starts with 2, so viewport 2 is
    // looked up until that value changes; a number with no viewport gives the null id.
    auto it = vps.find(h.current()->mSysVars["cvport"]);
    return it == vps.end() ? AcDbObjectId::kNull : it->second;
}

// ---- selection sets ----

int acedSSGet(const ACHAR *str, const void *, const void *, const struct resbuf *filter,
              ads_name ss) {
    zvacad::Host &h = host();
    h.enter("acedSSGet");
    // Cleared before any check, so a failed call leaves the null name and not a leftover set
    // number. Real sets are numbered from 1 after a reset.
    ss[0] = ss[1] = 0;
    std::string mode = toUtf8(str);
    // Only the implied selection, mode "I" without a filter, is supported. Other requests leave a
    // transcript line that explains the RTERROR.
    if (mode != "I" || filter != nullptr) {
        h.record("ssget \"" + mode + "\" not known to the host");
        return RTERROR;
    }
    // An empty pickfirst set is an error, not a set of length 0, and uses up no set number.
    if (h.current() == nullptr || h.current()->mPickfirst.empty())
        return RTERROR;
    // The counter only goes up between resets, so a freed name finds nothing instead of a newer
    // set.
    Adesk::Int64 id = h.mNextSelectionSet++;
    h.mSelectionSets[id] = h.current()->mPickfirst;
    ss[0] = id;
    return RTNORM;
}

int acedSSLength(const ads_name sname, Adesk::Int32 *len) {
    auto &sets = host().mSelectionSets;
    auto it = sets.find(sname[0]);
    // len is written only on success; on RTERROR the caller's value stays as it was.
    if (it == sets.end() || len == nullptr)
        return RTERROR;
    *len = static_cast<Adesk::Int32>(it->second.size());
    return RTNORM;
}

int acedSSName(const ads_name ss, Adesk::Int32 i, ads_name entres) {
    auto &sets = host().mSelectionSets;
    auto it = sets.find(ss[0]);
    // Valid indexes run from 0 to size - 1: a set of three accepts 0, 1 and 2. The sign is checked
    // before the cast, which would turn -1 into a huge number.
    if (it == sets.end() || i < 0 || static_cast<size_t>(i) >= it->second.size())
        return RTERROR;
    entres[0] = it->second[static_cast<size_t>(i)].asOldId();
    entres[1] = 0;
    return RTNORM;
}

int acedSSFree(const ads_name sname) {
    zvacad::Host &h = host();
    // erase returns how many entries it removed, so 0 means the set was never opened or has been
    // freed already. Both count as a fault.
    if (h.mSelectionSets.erase(sname[0]) == 0) {
        h.fault("free of selection set " + setText(sname) + " that is not open");
        return RTERROR;
    }
    return RTNORM;
}

int acedRedraw(const ads_name ent, int mode) {
    // A null name is recorded as id 0, so it still appears in the redraw list.
    AcDbObjectId id(ent != nullptr ? ent[0] : 0);
    host().mRedraws.push_back({id, mode});
    host().record("redraw " + std::to_string(id.asOldId()) + " mode " + std::to_string(mode));
    return RTNORM;
}
