// The application frame of a plug-in: the base classes that answer the
// host's messages, the plug-in's command and AutoLISP function tables, and
// the two exports the host looks for (acrxEntryPoint, acrxGetApiVersion).
//
// This part is linked into the plug-in itself (the static library
// zv_acad_sdk), as a plug-in's frame is; what it calls of the host comes from
// libzv_acad_host.so, which the plug-in links and the host program loads
// first, so that dlopen finds the host's functions already there.
#pragma once
#include "zvplat/acad/acad_editor.h"
#include <vector>

// The interface version this frame is built for; the host loads only plug-ins
// that report it.
inline constexpr int kAcrxApiVersion = 21;

extern "C" ZVACAD_API int acrxGetApiVersion();

// ---- the plug-in module ----
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3
// The plug-in's DllMain keeps its instance handle here (the host calls an
// exported DllMain after loading the module, with the module's handle); the
// application base takes it at initialisation.
extern HINSTANCE gArxModuleInstance;

// ---- command and AutoLISP function tables of the module ----
struct AcEdCommandEntry {
    const ACHAR *group;
    const ACHAR *globalName;
    const ACHAR *localName;
    Adesk::Int32 flags;
    AcRxFunctionPtr function;
    AcEdUIContext *uiContext;
    int fcode;
};
struct AcEdLispEntry {
    const ACHAR *name;
    int (*function)();
    bool isRegFunc;
};
// In the order of their definitions (definitions in one file keep their order).
std::vector<AcEdCommandEntry> &acrxModuleCommandTable();
std::vector<AcEdLispEntry> &acrxModuleLispTable();

struct AcEdCommandRegistrar {
    explicit AcEdCommandRegistrar(const AcEdCommandEntry &entry) {
        acrxModuleCommandTable().push_back(entry);
    }
};
struct AcEdLispRegistrar {
    explicit AcEdLispRegistrar(const AcEdLispEntry &entry) {
        acrxModuleLispTable().push_back(entry);
    }
};

// A command of the table: calls classname::group##globCmd (a static member
// function without arguments), function code -1.
#define ACED_ARXCOMMAND_ENTRY_AUTO(classname, group, globCmd, locCmd, cmdFlags, UIContext)         \
    static AcEdCommandRegistrar gArxCommand_##group##globCmd(                                      \
        AcEdCommandEntry{ACRX_T(#group), ACRX_T(#globCmd), ACRX_T(#locCmd), cmdFlags,              \
                         &classname::group##globCmd, UIContext, -1});

// An AutoLISP function of the table: calls classname::ads_##name.
#define ACED_ADSSYMBOL_ENTRY_AUTO(classname, name, regFunc)                                        \
    static AcEdLispRegistrar gArxLisp_##name(                                                      \
        AcEdLispEntry{ACRX_T(#name), &classname::ads_##name, regFunc});

// ---- the application base classes ----
// The handlers are virtual, in this slot order: messages 1 to 15, then the
// handler of message 0, then RegisterServerComponents.
class AcRxDbxApp {
public:
    AcRxDbxApp(bool unlockAtInit = true, bool mdiAware = true);
    AcRxDbxApp(const AcRxDbxApp &) = delete;
    AcRxDbxApp &operator=(const AcRxDbxApp &) = delete;

    // Calls the handler of codes 0 to 15; other codes answer kRetOK unhandled.
    AcRx::AppRetCode acrxEntryPoint(AcRx::AppMsgCode msg, void *pkt);

    virtual AcRx::AppRetCode On_kInitAppMsg(void *pkt);
    virtual AcRx::AppRetCode On_kUnloadAppMsg(void *pkt);
    virtual AcRx::AppRetCode On_kLoadDwgMsg(void *pkt);
    virtual AcRx::AppRetCode On_kUnloadDwgMsg(void *pkt);
    virtual AcRx::AppRetCode On_kInvkSubrMsg(void *pkt);
    virtual AcRx::AppRetCode On_kCfgMsg(void *pkt);
    virtual AcRx::AppRetCode On_kEndMsg(void *pkt);
    virtual AcRx::AppRetCode On_kQuitMsg(void *pkt);
    virtual AcRx::AppRetCode On_kSaveMsg(void *pkt);
    virtual AcRx::AppRetCode On_kDependencyMsg(void *pkt);
    virtual AcRx::AppRetCode On_kNoDependencyMsg(void *pkt);
    virtual AcRx::AppRetCode On_kOleUnloadAppMsg(void *pkt);
    virtual AcRx::AppRetCode On_kPreQuitMsg(void *pkt);
    virtual AcRx::AppRetCode On_kInitDialogMsg(void *pkt);
    virtual AcRx::AppRetCode On_kEndDialogMsg(void *pkt);
    virtual AcRx::AppRetCode On_kNullMsg(void *pkt);
    virtual void RegisterServerComponents() = 0;

    HINSTANCE GetModuleInstance() const { return mhInstance; }

protected:
    ~AcRxDbxApp() = default;

    HINSTANCE mhInstance = nullptr;
    bool mbUnlockAtInit;
    bool mbMDIAware;
};

// Adds the command table at initialisation and removes it at unload, and
// defines, undefines and dispatches the AutoLISP function table.
class AcRxArxApp : public AcRxDbxApp {
public:
    AcRxArxApp(bool unlockAtInit = true, bool mdiAware = true);

    AcRx::AppRetCode On_kInitAppMsg(void *pkt) override;
    AcRx::AppRetCode On_kUnloadAppMsg(void *pkt) override;
    AcRx::AppRetCode On_kLoadDwgMsg(void *pkt) override;
    AcRx::AppRetCode On_kUnloadDwgMsg(void *pkt) override;
    AcRx::AppRetCode On_kInvkSubrMsg(void *pkt) override;

protected:
    ~AcRxArxApp() = default;
};

// The one application object of the plug-in and its exported entry point.
#define IMPLEMENT_ARX_ENTRYPOINT(classname)                                                        \
    classname theArxApp;                                                                           \
    extern "C" ZVACAD_API AcRx::AppRetCode acrxEntryPoint(AcRx::AppMsgCode msg, void *pkt) {       \
        return theArxApp.acrxEntryPoint(msg, pkt);                                                 \
    }
