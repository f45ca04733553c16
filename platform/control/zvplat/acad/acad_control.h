// Test control of the CAD host: set up drawings, run commands and the queue
// of command strings, load a plug-in, read back what the plug-in did, and
// make chosen calls fail. Never used by plug-in code.
//
// The host lives on one thread (the one that loads the plug-in, runs its
// commands and its timers), as the plug-in expects of its host.
#pragma once
#include "zvplat/acad/acad.h"
#include <stdexcept>
#include <string>
#include <vector>

namespace zvacad {

// ---- drawings ----
struct ViewState {
    AcGePoint3d position{0.0, 0.0, 10.0};
    AcGePoint3d target{0.0, 0.0, 0.0};
    AcGeVector3d upVector{0.0, 1.0, 0.0};
    double fieldWidth = 10.0;
    double fieldHeight = 10.0;
    bool isPerspective = false;
};

struct ViewportSetup {
    int number = 2;  // 1: the sheet of a layout; 2 and up: model-space viewports
    AcGePoint3d center;
    double width = 10.0;
    double height = 10.0;
    AcGePoint2d viewCenter;
    double viewHeight = 10.0;
    bool hasView = true;  // whether the graphics system has a view for it
    ViewState view;
};

struct ViewportState {
    AcDbObjectId id;
    int number = 0;
    AcGePoint3d center;
    double width = 0.0;
    double height = 0.0;
    AcGePoint2d viewCenter;
    double viewHeight = 0.0;
    int displayUpdates = 0;
};

// Forgets everything (documents, objects, commands, records, failures) and
// starts again with one document "Drawing1.dwg" in the Model tab: tilemode 1,
// cvport 2, and viewport 2 with the view of ViewState's defaults.
ZVACAD_API void resetHost();
// A new document with its own system variables (tilemode 1, cvport 2) and no
// viewports; it becomes the current one.
ZVACAD_API AcApDocument *addDocument(const std::string &name);
ZVACAD_API void setCurrentDocument(AcApDocument *docP);
// Reactors are told, then the document goes; the next one becomes current.
ZVACAD_API void closeDocument(AcApDocument *docP);
// While false, acDocManagerPtr returns null.
ZVACAD_API void setDocManagerPresent(bool isPresent);
// Reactors added to the document manager and not removed.
ZVACAD_API size_t docManagerReactors();

// Of the current document; names without case.
ZVACAD_API void setSysVar(const std::string &name, int value);
// The Model tab (tilemode 1, cvport 2), or a layout with the sheet active
// (tilemode 0, cvport 1) or a model-space viewport of it active (cvport n).
ZVACAD_API void showModelTab();
ZVACAD_API void showLayout(int cvport = 1);

// Adds (or replaces) a viewport of the current document.
ZVACAD_API AcDbObjectId addViewport(const ViewportSetup &setup);
ZVACAD_API ViewportState viewport(int number);
ZVACAD_API ViewState view(int number);
ZVACAD_API void setView(int number, const ViewState &state);
ZVACAD_API void setViewValid(int number, bool isValid);
ZVACAD_API int viewUpdates(int number);

ZVACAD_API AcDbObjectId addLine(const AcGePoint3d &start, const AcGePoint3d &end);
// An axis-aligned box; transforms move its eight corners, its extents enclose them.
ZVACAD_API AcDbObjectId addBox(const AcGePoint3d &minPoint, const AcGePoint3d &maxPoint);
ZVACAD_API AcDbExtents extentsOf(AcDbObjectId id);
ZVACAD_API AcGePoint3d lineStart(AcDbObjectId id);
ZVACAD_API AcGePoint3d lineEnd(AcDbObjectId id);
// The pickfirst selection of the current document.
ZVACAD_API void setPickfirst(const std::vector<AcDbObjectId> &ids);

// ---- commands and the queue ----
struct CommandInfo {
    std::string group;
    std::string globalName;
    std::string localName;
    int flags = 0;
    int fcode = 0;
    bool hasUiContext = false;
    HINSTANCE resource = nullptr;
};
ZVACAD_API std::vector<CommandInfo> registeredCommands();
// Runs a registered command by global or local name (without case); an
// unknown name prints "\nUnknown command \"NAME\".\n" and returns false.
// Afterwards open selection sets and objects are recorded as faults.
ZVACAD_API bool runCommand(const std::string &name);

struct CommandString {
    std::string document;
    std::string text;  // UTF-8
    bool activate = false;
    bool wrapUpInactiveDoc = false;
    bool echo = false;
};
// Every string sent to execute, in order, whether run yet or not.
ZVACAD_API std::vector<CommandString> commandStrings();
ZVACAD_API size_t pendingCommandStrings();
// Runs the queued strings as the idle host does: a string naming a registered
// command runs it, a netload is answered (below), anything else counts as one
// of the host's own commands and is only recorded. Returns how many ran.
ZVACAD_API int runIdle();
// A netload of any assembly is answered by writing mnuText as
// <applicationsDir>/autocad.mnu, as the menu exporter would.
ZVACAD_API void answerNetload(const std::string &applicationsDir, const std::string &mnuText);
// The file names that were netloaded.
ZVACAD_API std::vector<std::string> netloads();

// The host's main loop for ms milliseconds: messages of this thread are
// dispatched (the plug-in's timers fire), and the queued command strings run
// whenever nothing is due; each timer tick ends with endOfTurn. Returns the
// number of timer ticks other than the loop's own deadline, -1 when the loop
// cannot set its deadline.
ZVACAD_API int pumpMessages(unsigned int ms);

// Ends a command or a timer tick: a selection set not freed and an object not
// closed are recorded as faults (and closed or freed, so each counts once).
ZVACAD_API void endOfTurn(const std::string &what);

// ---- records ----
struct LockRecord {
    bool isLock = true;  // false: unlock
    std::string document;
    int mode = 0;
    std::string globalCmdName;
    std::string localCmdName;
    bool prompt = false;
    Acad::ErrorStatus result = Acad::eOk;
};
struct ViewRecord {
    int viewport = 0;
    ViewState view;
};
struct ViewParamsRecord {
    int viewport = 0;
    ViewState view;
    bool regen = false;
    bool rescale = false;
    bool sync = false;
    bool result = false;
};
struct RedrawRecord {
    AcDbObjectId id;
    int mode = 0;
};

ZVACAD_API std::vector<LockRecord> locks();
ZVACAD_API std::vector<ViewRecord> setViewCalls();
ZVACAD_API std::vector<ViewParamsRecord> viewParameterCalls();
ZVACAD_API std::vector<RedrawRecord> redraws();
// Everything printed with acutPrintf, as UTF-8.
ZVACAD_API std::string printed();
// Faults of the plug-in: sets not freed, objects not closed, unlocks without
// a lock, frees of unknown sets, changes through objects opened for read.
ZVACAD_API std::vector<std::string> faults();
// One line per event, in order: messages, commands, prints, locks, strings
// queued and run, netloads, view changes, failures injected, faults.
ZVACAD_API std::vector<std::string> transcript();
ZVACAD_API void clearRecords();
// Lines added to the transcript by the host program itself.
ZVACAD_API void note(const std::string &line);

// ---- failures on request (each stays until switched off or reset) ----
struct ZVACAD_API HostException : std::runtime_error {
    using std::runtime_error::runtime_error;
};
ZVACAD_API void refuseLocks(bool isRefused);
ZVACAD_API void setSysVarReadable(const std::string &name, bool isReadable);
ZVACAD_API void setViewsAvailable(bool isAvailable);
ZVACAD_API void setViewportOpenable(int number, bool isOpenable);
ZVACAD_API void setEntityOpenable(AcDbObjectId id, bool isOpenable);
// The named call ("acedGetVar", "lockDocument", "unlockDocument",
// "sendStringToExecute", "acedSSGet", "acdbOpenObject", "acgsObtainAcGsView",
// "acgsSetViewParameters", "setView", "zoom", "transformBy",
// "getGeomExtents", "acutPrintf") throws HostException; "" for none.
ZVACAD_API void throwFrom(const std::string &callName);

// ---- the plug-in module ----
class ZVACAD_API PluginModule {
public:
    PluginModule() = default;
    ~PluginModule();
    PluginModule(const PluginModule &) = delete;
    PluginModule &operator=(const PluginModule &) = delete;

    // Loads the file, checks acrxEntryPoint and acrxGetApiVersion (which must
    // give kAcrxApiVersion), and calls an exported DllMain to attach. On
    // failure returns false with the reason in error.
    bool load(const std::string &path, std::string &error);
    bool isLoaded() const { return mHandleP != nullptr; }
    // acrxEntryPoint with the code and the module's application id as packet.
    int sendMessage(int code);
    // DllMain to detach, then the module is unloaded (its globals end here).
    void unload();
    HINSTANCE instance() const { return static_cast<HINSTANCE>(mHandleP); }

private:
    void *mHandleP = nullptr;
    AcRx::AppRetCode (*mEntryP)(AcRx::AppMsgCode, void *) = nullptr;
    BOOL (*mDllMainP)(HINSTANCE, DWORD, LPVOID) = nullptr;
};

}  // namespace zvacad
