// A plug-in for the host's own tests: a command group, a timer that ticks
// three times, a document lock around each tick, a command string queued by
// the first tick, prints, a per-document data manager, and one command that
// leaves a selection set and an object open on purpose.
#include "zvplat/acad/acad.h"
#include "zvplat/win_user.h"

namespace {

struct DocData {
    int visits = 0;
};

AcApDataManager<DocData> gDocData;
UINT_PTR gTimerId = 0;
int gTicks = 0;
constexpr int kTickCount = 3;
constexpr UINT kTickMs = 100;

void CALLBACK onTick(HWND, UINT, UINT_PTR, DWORD) {
    KillTimer(nullptr, gTimerId);
    gTimerId = 0;
    ++gTicks;
    AcApDocument *docP = acDocManager->curDocument();
    acDocManager->lockDocument(docP, AcAp::kWrite, nullptr, nullptr, true);
    acutPrintf(ACRX_T("\ntick %d"), gTicks);
    acDocManager->unlockDocument(docP);
    if (gTicks == 1)
        acDocManager->sendStringToExecute(docP, ACRX_T("Tiny_Hello\n"), true, false, true);
    if (gTicks < kTickCount)
        gTimerId = SetTimer(nullptr, 0, kTickMs, onTick);
}

}  // namespace

extern "C" ZVACAD_API BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH)
        gArxModuleInstance = instance;
    return TRUE;
}

class TinyApp : public AcRxArxApp {
public:
    TinyApp() : AcRxArxApp(true, true) {}

    AcRx::AppRetCode On_kInitAppMsg(void *pkt) override {
        AcRx::AppRetCode rc = AcRxArxApp::On_kInitAppMsg(pkt);
        gTicks = 0;
        gTimerId = SetTimer(nullptr, 0, kTickMs, onTick);
        acutPrintf(ACRX_T("\ntiny loaded\n"));
        return rc;
    }

    AcRx::AppRetCode On_kUnloadAppMsg(void *pkt) override {
        AcRx::AppRetCode rc = AcRxArxApp::On_kUnloadAppMsg(pkt);
        if (gTimerId != 0)
            KillTimer(nullptr, gTimerId);
        gTimerId = 0;
        acutPrintf(ACRX_T("\ntiny unloaded after %d ticks\n"), gTicks);
        return rc;
    }

    void RegisterServerComponents() override {}

    static void TinyGroupTiny_Hello() {
        DocData &data = gDocData.docData();
        ++data.visits;
        acutPrintf(ACRX_T("\nHello from %ls (%d)\n"), acDocManager->curDocument()->docTitle(),
                   data.visits);
    }

    // Leaves the pickfirst set and its first entity open.
    static void TinyGroupTiny_Leak() {
        ads_name ss;
        if (acedSSGet(ACRX_T("I"), nullptr, nullptr, nullptr, ss) != RTNORM)
            return;
        ads_name ent;
        AcDbObjectId id;
        AcDbEntity *entP = nullptr;
        if (acedSSName(ss, 0, ent) == RTNORM && acdbGetObjectId(id, ent) == Acad::eOk)
            acdbOpenObject(entP, id, AcDb::kForRead);
    }
};

ACED_ARXCOMMAND_ENTRY_AUTO(TinyApp, TinyGroup, Tiny_Hello, Tiny_Hello, ACRX_CMD_MODAL, nullptr)
ACED_ARXCOMMAND_ENTRY_AUTO(TinyApp, TinyGroup, Tiny_Leak, Tiny_Leak, ACRX_CMD_MODAL, nullptr)

IMPLEMENT_ARX_ENTRYPOINT(TinyApp)
