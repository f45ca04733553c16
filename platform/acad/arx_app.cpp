// The application frame linked into each plug-in: the message dispatcher, the
// base handlers, the module's tables and the interface version it reports.
#include "zvplat/acad/acad_app.h"

// On_kInitAppMsg copies this into mhInstance, so it has to be set before the init message is
// dispatched.
HINSTANCE gArxModuleInstance = nullptr;

extern "C" int acrxGetApiVersion() {
    return kAcrxApiVersion;
}

// The table is built on the first call, so a static initialiser in another source file can add
// entries whatever the order of initialisation.
std::vector<AcEdCommandEntry> &acrxModuleCommandTable() {
    static std::vector<AcEdCommandEntry> sTable;
    return sTable;
}

// An entry's index is also its function code, used to define, call and undefine it. The order must
// therefore stay the same while a drawing has the functions defined.
std::vector<AcEdLispEntry> &acrxModuleLispTable() {
    static std::vector<AcEdLispEntry> sTable;
    return sTable;
}

// ---- AcRxDbxApp ----

AcRxDbxApp::AcRxDbxApp(bool unlockAtInit, bool mdiAware)
    : mbUnlockAtInit(unlockAtInit), mbMDIAware(mdiAware) {}

// Each handler's return code goes back to the caller unchanged. A code without a case is answered
// with kRetOK, so an unknown message does not count as a failure.
AcRx::AppRetCode AcRxDbxApp::acrxEntryPoint(AcRx::AppMsgCode msg, void *pkt) {
    switch (msg) {
        case AcRx::kNullMsg: return On_kNullMsg(pkt);
        case AcRx::kInitAppMsg: return On_kInitAppMsg(pkt);
        case AcRx::kUnloadAppMsg: return On_kUnloadAppMsg(pkt);
        case AcRx::kLoadDwgMsg: return On_kLoadDwgMsg(pkt);
        case AcRx::kUnloadDwgMsg: return On_kUnloadDwgMsg(pkt);
        case AcRx::kInvkSubrMsg: return On_kInvkSubrMsg(pkt);
        case AcRx::kCfgMsg: return On_kCfgMsg(pkt);
        case AcRx::kEndMsg: return On_kEndMsg(pkt);
        case AcRx::kQuitMsg: return On_kQuitMsg(pkt);
        case AcRx::kSaveMsg: return On_kSaveMsg(pkt);
        case AcRx::kDependencyMsg: return On_kDependencyMsg(pkt);
        case AcRx::kNoDependencyMsg: return On_kNoDependencyMsg(pkt);
        case AcRx::kOleUnloadAppMsg: return On_kOleUnloadAppMsg(pkt);
        case AcRx::kPreQuitMsg: return On_kPreQuitMsg(pkt);
        case AcRx::kInitDialogMsg: return On_kInitDialogMsg(pkt);
        case AcRx::kEndDialogMsg: return On_kEndDialogMsg(pkt);
        default: return AcRx::kRetOK;
    }
}

// mhInstance is stored before RegisterServerComponents runs, so the module handle is already there
// for it. pkt is what the linker knows the application by, hence it is passed on to both linker
// calls.
AcRx::AppRetCode AcRxDbxApp::On_kInitAppMsg(void *pkt) {
    mhInstance = gArxModuleInstance;
    if (mbUnlockAtInit)
        acrxDynamicLinker->unlockApplication(pkt);
    if (mbMDIAware)
        acrxDynamicLinker->registerAppMDIAware(pkt);
    RegisterServerComponents();
    return AcRx::kRetOK;
}

// Like the other empty base handlers, this answers kRetOK. AcRxArxApp calls it first and returns
// its code after its own work.
AcRx::AppRetCode AcRxDbxApp::On_kUnloadAppMsg(void *) {
    return AcRx::kRetOK;
}
AcRx::AppRetCode AcRxDbxApp::On_kLoadDwgMsg(void *) {
    return AcRx::kRetOK;
}
AcRx::AppRetCode AcRxDbxApp::On_kUnloadDwgMsg(void *) {
    return AcRx::kRetOK;
}
AcRx::AppRetCode AcRxDbxApp::On_kInvkSubrMsg(void *) {
    return AcRx::kRetOK;
}
AcRx::AppRetCode AcRxDbxApp::On_kCfgMsg(void *) {
    return AcRx::kRetOK;
}
AcRx::AppRetCode AcRxDbxApp::On_kEndMsg(void *) {
    return AcRx::kRetOK;
}
AcRx::AppRetCode AcRxDbxApp::On_kQuitMsg(void *) {
    return AcRx::kRetOK;
}
AcRx::AppRetCode AcRxDbxApp::On_kSaveMsg(void *) {
    return AcRx::kRetOK;
}
AcRx::AppRetCode AcRxDbxApp::On_kDependencyMsg(void *) {
    return AcRx::kRetOK;
}
AcRx::AppRetCode AcRxDbxApp::On_kNoDependencyMsg(void *) {
    return AcRx::kRetOK;
}
AcRx::AppRetCode AcRxDbxApp::On_kOleUnloadAppMsg(void *) {
    return AcRx::kRetOK;
}
AcRx::AppRetCode AcRxDbxApp::On_kPreQuitMsg(void *) {
    return AcRx::kRetOK;
}
AcRx::AppRetCode AcRxDbxApp::On_kInitDialogMsg(void *) {
    return AcRx::kRetOK;
}
AcRx::AppRetCode AcRxDbxApp::On_kEndDialogMsg(void *) {
    return AcRx::kRetOK;
}
AcRx::AppRetCode AcRxDbxApp::On_kNullMsg(void *) {
    return AcRx::kRetOK;
}

// ---- AcRxArxApp ----

AcRxArxApp::AcRxArxApp(bool unlockAtInit, bool mdiAware) : AcRxDbxApp(unlockAtInit, mdiAware) {}

// The base step has to come first, because it sets the mhInstance that is passed along with each
// command.
AcRx::AppRetCode AcRxArxApp::On_kInitAppMsg(void *pkt) {
    AcRx::AppRetCode rc = AcRxDbxApp::On_kInitAppMsg(pkt);
    // Without a command stack no command can be registered, so the load is reported as failed
    // although the base step has already run.
    AcEdCommandStack *stackP = acedRegCmds;
    if (stackP == nullptr)
        return AcRx::kRetError;
    for (const auto &e : acrxModuleCommandTable()) {
        stackP->addCommand(e.group, e.globalName, e.localName, e.flags, e.function, e.uiContext,
                           e.fcode, mhInstance);
    }
    return rc;
}

// Commands are taken off by the same group and global name they were added with. Here a missing
// stack is no error, as there is nothing to remove from.
AcRx::AppRetCode AcRxArxApp::On_kUnloadAppMsg(void *pkt) {
    AcRx::AppRetCode rc = AcRxDbxApp::On_kUnloadAppMsg(pkt);
    AcEdCommandStack *stackP = acedRegCmds;
    if (stackP != nullptr) {
        for (const auto &e : acrxModuleCommandTable())
            stackP->removeCmd(e.group, e.globalName);
    }
    return rc;
}

// Runs for each drawing loaded. The third table entry gets code 2, and On_kInvkSubrMsg later finds
// it again as table[2]. Entries with isRegFunc also have their function registered directly under
// that code.
AcRx::AppRetCode AcRxArxApp::On_kLoadDwgMsg(void *pkt) {
    AcRx::AppRetCode rc = AcRxDbxApp::On_kLoadDwgMsg(pkt);
    const auto &table = acrxModuleLispTable();
    for (size_t i = 0; i < table.size(); ++i) {
        acedDefun(table[i].name, static_cast<int>(i));
        if (table[i].isRegFunc)
            acedRegFunc(table[i].function, static_cast<int>(i));
    }
    return rc;
}

// Name and code must match those given to acedDefun, so the same table is walked with the same
// index.
AcRx::AppRetCode AcRxArxApp::On_kUnloadDwgMsg(void *pkt) {
    AcRx::AppRetCode rc = AcRxDbxApp::On_kUnloadDwgMsg(pkt);
    const auto &table = acrxModuleLispTable();
    for (size_t i = 0; i < table.size(); ++i)
        acedUndef(table[i].name, static_cast<int>(i));
    return rc;
}

AcRx::AppRetCode AcRxArxApp::On_kInvkSubrMsg(void *pkt) {
    AcRxDbxApp::On_kInvkSubrMsg(pkt);
    int code = acedGetFunCode();
    const auto &table = acrxModuleLispTable();
    // With three entries the codes 0 to 2 run a function. A negative code or one past the end is
    // ignored, and the answer is kRetOK either way.
    if (code >= 0 && static_cast<size_t>(code) < table.size())
        table[static_cast<size_t>(code)].function();
    return AcRx::kRetOK;
}
