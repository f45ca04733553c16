// The application frame: the one application object the host drives through
// acrxEntryPoint, the module's DllMain, the per-document data manager and
// the four commands of the group "ZVGroup".
#include "zvplat/acad/acad.h"

#include <string>

#include "auto_cad_proxy.h"
#include "util.h"
#include "zv_auto_cad.h"

namespace {

// Prints a text of this module on the host's command line.
void printText(const std::string &text) {
    const std::wstring wide = Util::toString(text);
    acutPrintf(ACRX_T("%ls"), wide.c_str());
}

void printSwitch(const char *text, bool isOn) {
    printText(std::string(text) + (isOn ? " on" : " off"));
}

}  // namespace

// Nothing is kept per drawing; the manager only follows the documents.
class CDocData {};

AcApDataManager<CDocData> DocVars;

extern "C" ZVACAD_API BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH)
        gArxModuleInstance = instance;
    return TRUE;
}

class CAutoCAD2011App final : public AcRxArxApp {
public:
    CAutoCAD2011App() : AcRxArxApp(true, true) {}
    // A host that unloads the module (or ends) without the unload message:
    // the threads end before the module and its objects go.
    ~CAutoCAD2011App() { delete mZvAutoCadP; }

    AcRx::AppRetCode On_kInitAppMsg(void *pkt) override {
        AcRx::AppRetCode rc = AcRxArxApp::On_kInitAppMsg(pkt);
        mZvAutoCadP = new ZvAutoCad();
        acutPrintf(ACRX_T("\nmZvAutoCadP constructed\n"));
        return rc;
    }

    AcRx::AppRetCode On_kUnloadAppMsg(void *pkt) override {
        AcRx::AppRetCode rc = AcRxArxApp::On_kUnloadAppMsg(pkt);
        if (mZvAutoCadP != nullptr) {
            delete mZvAutoCadP;
            mZvAutoCadP = nullptr;
        }
        return rc;
    }

    void RegisterServerComponents() override {}

    static void ZVGroupZV_Toggle_Rotation_Center() {
        if (gAutoCadProxyP != nullptr)
            printSwitch("\n=> Selection as Rotation Center: ",
                        gAutoCadProxyP->switchRotationCenter());
    }

    static void ZVGroupZV_Toggle_Rotation_Axis() {
        if (gAutoCadProxyP != nullptr)
            printSwitch("\n=> Selected Line as Rotation Axis: ",
                        gAutoCadProxyP->switchRotationAxis());
    }

    static void ZVGroupZV_Toggle_Scroll_Mode() {
        if (gAutoCadProxyP != nullptr)
            printSwitch("\n=> Scroll Trees and Lists: ", gAutoCadProxyP->switchScrollMode());
    }

    static void ZVGroupZV_Toggle_Object_Move_Mode() {
        if (gAutoCadProxyP == nullptr)
            return;
        gAutoCadProxyP->mIsMoveSelObject = !gAutoCadProxyP->mIsMoveSelObject;
        printSwitch("\n=> Move Selected Object: ", gAutoCadProxyP->mIsMoveSelObject);
    }

private:
    ZvAutoCad *mZvAutoCadP = nullptr;
};

// clang-format off
ACED_ARXCOMMAND_ENTRY_AUTO(CAutoCAD2011App, ZVGroup, ZV_Toggle_Rotation_Center, ZV_Toggle_Rotation_Center, ACRX_CMD_MODAL, nullptr)
ACED_ARXCOMMAND_ENTRY_AUTO(CAutoCAD2011App, ZVGroup, ZV_Toggle_Rotation_Axis, ZV_Toggle_Rotation_Axis, ACRX_CMD_MODAL, nullptr)
ACED_ARXCOMMAND_ENTRY_AUTO(CAutoCAD2011App, ZVGroup, ZV_Toggle_Scroll_Mode, ZV_Toggle_Scroll_Mode, ACRX_CMD_MODAL, nullptr)
ACED_ARXCOMMAND_ENTRY_AUTO(CAutoCAD2011App, ZVGroup, ZV_Toggle_Object_Move_Mode, ZV_Toggle_Object_Move_Mode, ACRX_CMD_MODAL, nullptr)
// clang-format on

IMPLEMENT_ARX_ENTRYPOINT(CAutoCAD2011App)
