// The editor side of the CAD host: the command stack in the system registry,
// AutoLISP function definitions, the command line printer, system variables,
// the active viewport, selection sets and redraw.
#pragma once
#include "zvplat/acad/acad_database.h"

// ---- command flags (facts) ----
#define ACRX_CMD_MODAL 0x00000000
#define ACRX_CMD_TRANSPARENT 0x00000001
#define ACRX_CMD_USEPICKSET 0x00000002
#define ACRX_CMD_REDRAW 0x00000004
#define ACRX_CMD_NOPERSPECTIVE 0x00000008
#define ACRX_CMD_NOMULTIPLE 0x00000010
#define ACRX_CMD_NOTILEMODE 0x00000020
#define ACRX_CMD_NOPAPERSPACE 0x00000040

class AcEdUIContext;
class AcEdCommand;

class ZVACAD_API AcEdCommandStack : public AcRxObject {
public:
    ACRX_DECLARE_MEMBERS(AcEdCommandStack)
    // Adds a command to its group; eDuplicateKey when the group already has
    // a command of that global name.
    virtual Acad::ErrorStatus addCommand(const ACHAR *cmdGroupName, const ACHAR *cmdGlobalName,
                                         const ACHAR *cmdLocalName, Adesk::Int32 commandFlags,
                                         AcRxFunctionPtr functionAddr,
                                         AcEdUIContext *UIContext = nullptr, int fcode = -1,
                                         HINSTANCE hResourceHandle = nullptr,
                                         AcEdCommand **cmdPtrRet = nullptr) = 0;
    // eKeyNotFound when the group has no such command.
    virtual Acad::ErrorStatus removeCmd(const ACHAR *cmdGroupName, const ACHAR *cmdGlobalName) = 0;
    virtual Acad::ErrorStatus removeGroup(const ACHAR *groupName) = 0;
};

class ZVACAD_API AcRxDictionary : public AcRxObject {
public:
    ACRX_DECLARE_MEMBERS(AcRxDictionary)
    virtual AcRxObject *at(const ACHAR *key) const = 0;
};

ZVACAD_API AcRxDictionary *acrxSysRegistry();

#define ACRX_COMMAND_DOCK ACRX_T("ACAD_REGISTERED_COMMANDS")
#define acedRegCmds AcEdCommandStack::cast(acrxSysRegistry()->at(ACRX_COMMAND_DOCK))

// The dynamic linker: what an application's initialisation tells the host.
class ZVACAD_API AcRxDynamicLinker : public AcRxObject {
public:
    ACRX_DECLARE_MEMBERS(AcRxDynamicLinker)
    virtual bool unlockApplication(void *appId) const = 0;
    virtual bool lockApplication(void *appId) const = 0;
    virtual bool registerAppMDIAware(void *appId) const = 0;
};
ZVACAD_API AcRxDynamicLinker *acrxDynamicLinkerPtr();
#define acrxDynamicLinker acrxDynamicLinkerPtr()

// ---- AutoLISP functions ----
ZVACAD_API int acedDefun(const ACHAR *name, int funcNumber);
ZVACAD_API int acedRegFunc(int (*fhdl)(), int fcode);
ZVACAD_API int acedUndef(const ACHAR *name, int funcNumber);
// The function number of the AutoLISP call being dispatched (message 5), else RTERROR.
ZVACAD_API int acedGetFunCode();

// ---- command line ----
ZVACAD_API int acutPrintf(const ACHAR *format, ...);

// ---- system variables: "tilemode" and "cvport" as RTSHORT; names without case ----
ZVACAD_API int acedGetVar(const ACHAR *sym, struct resbuf *result);

// The id of the viewport of the current document that "cvport" names.
ZVACAD_API AcDbObjectId acedActiveViewportId();

// ---- selection sets ----
// Only the mode "I" (the pickfirst set) is known: RTNORM with a new set when
// something is selected, else RTERROR. Every set handed out must be freed.
ZVACAD_API int acedSSGet(const ACHAR *str, const void *pt1, const void *pt2,
                         const struct resbuf *filter, ads_name ss);
ZVACAD_API int acedSSLength(const ads_name sname, Adesk::Int32 *len);
ZVACAD_API int acedSSName(const ads_name ss, Adesk::Int32 i, ads_name entres);
ZVACAD_API int acedSSFree(const ads_name sname);

ZVACAD_API int acedRedraw(const ads_name ent, int mode);
