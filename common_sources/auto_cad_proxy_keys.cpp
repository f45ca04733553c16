// The key side of AutoCadProxy: the menu exporter, autocad.mnu, the pending
// key words of the owner, and the cap turned into scrolling.
#include "zvplat/acad/acad.h"

#include "acad_key_commands.h"
#include "acad_menu_file.h"
#include "auto_cad_proxy.h"
#include "logging.h"
#include "tree_list_scroll.h"
#include "util.h"
#include "zv_auto_cad.h"

void AutoCadProxy::StartDotNETPlugin() {
    acadkeys::startDotNetPlugin(mOwnerP->mApplicationsDirPath, gArxModuleInstance);
}

void AutoCadProxy::loadMenufile() {
    const std::string path = Util::joinPath(mOwnerP->mApplicationsDirPath, ACAD_MENU_FILE_NAME);
    readAcadMenuFile(path, mModes, mMenuItems);
    mIsMenuLoaded = !mModes.empty();
    // The list may now hold a name for mMode, which was published as Unknown while the list was
    // empty.
    publishCurrentModeName();
}

void AutoCadProxy::handleDeviceKeys() {
    try {
        const int32_t index = mOwnerP->takeApplFuncIdx();
        // Index 0 is a valid function, whereas a view event must be above 0. If the function
        // throws, the view event is not looked at in this pass, but the cap step still follows.
        if (index >= 0)
            execApplFunction(index);
        const int32_t event = mOwnerP->takeViewEvent();
        if (event > 0)
            execSpecialApplFunction(event);
    } catch (...) {
        ZV_LOG(ERR, "AutoCadProxy", "handleDeviceKeys") << "Error handleDeviceKeys()" << LOG_END;
    }
}

void AutoCadProxy::execApplFunction(int index) {
    acadkeys::execApplFunction(mMenuItems, index);
}

void AutoCadProxy::execSpecialApplFunction(int event) {
    // Uses the mode of the last retrieveMode, since the keys run before the cap step in each pass;
    // it is 0 until the first one.
    acadkeys::execSpecialApplFunction(mMode, mIsAutoFit, event);
}

bool AutoCadProxy::scrollTreeOrList(int x, int y, int z) {
    // False leaves the motion to the 2D or 3D step.
    if (!mOwnerP->mScrollTreeAndList)
        return false;
    return treescroll::scrollWindowAtCursor(x, y, z, [](int ms) { Util::sleepMs(ms); });
}
