// Test control of the host: drawings, commands, the queue, records, failures.
#include "host_state.h"

#include <fstream>

namespace zvacad {

namespace {

// Throwing here lets callers use the reference without a null check, and the message names the
// number that was asked for.
AcDbViewport &viewportOrThrow(int number) {
    AcDbViewport *vp = host().viewportObject(number);
    if (vp == nullptr)
        throw HostException("no viewport " + std::to_string(number));
    return *vp;
}

HostView &viewOrThrow(int number) {
    HostView *v = host().view(number);
    if (v == nullptr)
        throw HostException("no view for viewport " + std::to_string(number));
    return *v;
}

// An object of another class than T is reported in the same way as a missing one.
template <class T> T &objectOrThrow(AcDbObjectId id) {
    T *obj = T::cast(host().object(id));
    if (obj == nullptr)
        throw HostException("no such object " + std::to_string(id.asOldId()));
    return *obj;
}

// Reads a value of an object as the host, not as a caller that opened it.
template <class T, class F> auto readAsHost(AcDbObjectId id, F read) {
    T &obj = objectOrThrow<T>(id);
    // An object that a command already holds open is read through that open and left as it was.
    // Otherwise it is opened for read and closed again, so that the reading leaves nothing for
    // endOfTurn to report.
    bool wasOpen = AcDbHostAccess::openCount(obj) > 0;
    if (!wasOpen)
        AcDbHostAccess::open(obj, false);
    auto value = read(obj);
    if (!wasOpen)
        AcDbHostAccess::forceClosed(obj);
    return value;
}

// Both names are compared in lower case, and the first match in list order wins. The pointer leads
// into the host's list, so it must not be kept while code runs that may change that list.
const HostCommand *findCommand(const std::string &name) {
    std::string n = lowerCase(name);
    for (const auto &c : host().mCommands) {
        if (lowerCase(c.info.globalName) == n || lowerCase(c.info.localName) == n)
            return &c;
    }
    return nullptr;
}

// The command a typed string starts: the first word without the prefixes
// for "transparent" ('), "English name" (_) and "command-line form" (-).
std::string commandWordOf(const std::string &text) {
    // Escape characters are skipped along with the leading blanks: two escapes followed by
    // "'_-zoom e" give the word "'_-zoom" and then "zoom". Text made up of blanks or prefixes
    // alone gives an empty word.
    size_t a = text.find_first_not_of(" \t\r\n\x1b");
    if (a == std::string::npos)
        return std::string();
    size_t b = text.find_first_of(" \t\r\n", a);
    std::string word = text.substr(a, b == std::string::npos ? std::string::npos : b - a);
    size_t p = word.find_first_not_of("'_-");
    return p == std::string::npos ? std::string() : word.substr(p);
}

void runNetload(const std::string &file) {
    Host &h = host();
    h.mNetloads.push_back(file);
    h.record("netload \"" + file + "\"");
    // The call is recorded in any case; the menu file is written once answerNetload has supplied
    // its folder and text.
    if (!h.mIsNetloadAnswered)
        return;
    std::string path = h.mNetloadDir + "/autocad.mnu";
    // Binary mode keeps the line ends of the given text, and an earlier menu file is replaced.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << h.mNetloadMenu;
    // Closing before the stream is tested makes a failed flush show up in the record too.
    out.close();
    h.record(out ? "menu written to " + path : "menu could not be written to " + path);
}

// The file of an AutoLISP call (command "netload" "FILE"), "" when the text is
// none. Inside the string a backslash takes the next character as it stands.
std::string netloadFileOf(const std::string &text) {
    const std::string head = "(command \"netload\" \"";
    // The position found in the lower-case copy is used on the original text, which relies on
    // lowerCase keeping the length. The file name itself keeps its case.
    size_t at = lowerCase(text).find(head);
    if (at == std::string::npos)
        return std::string();
    std::string file;
    // The text (command "netload" "C:\\a.arx") gives C:\a.arx. The closing quote must be followed
    // directly by the parenthesis, and a string that never closes gives an empty result.
    for (size_t i = at + head.size(); i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size())
            file.push_back(text[++i]);
        else if (text[i] == '"')
            return text.compare(i, 2, "\")") == 0 ? file : std::string();
        else
            file.push_back(text[i]);
    }
    return std::string();
}

// A netload call is tried first, then a known command, and any other text is just recorded. Words
// after the command word are not passed to the command.
void runString(const CommandString &cs) {
    std::string file = netloadFileOf(cs.text);
    if (!file.empty()) {
        runNetload(file);
        return;
    }
    std::string word = commandWordOf(cs.text);
    // Looking the command up here first keeps ordinary input from being recorded as an unknown
    // command by runCommand.
    if (!word.empty() && findCommand(word) != nullptr) {
        runCommand(word);
        return;
    }
    host().record("run \"" + escaped(cs.text) + "\"");
}

}  // namespace

// ---- drawings ----

void resetHost() {
    host().reset();
}

AcApDocument *addDocument(const std::string &name) {
    Host &h = host();
    auto doc = std::make_unique<HostDocument>(name);
    h.mCurrentP = doc.get();
    h.mDocuments.push_back(std::move(doc));
    // The new drawing is already current when the reactors hear of it. They are called from a copy
    // of the list, so one that adds or removes a reactor does not upset the loop.
    for (auto *r : std::vector<AcApDocManagerReactor *>(h.mReactors))
        r->documentCreated(h.mCurrentP);
    return h.mCurrentP;
}

void setCurrentDocument(AcApDocument *docP) {
    HostDocument *doc = host().findDocument(docP);
    if (doc == nullptr)
        throw HostException("no such document");
    host().mCurrentP = doc;
}

void closeDocument(AcApDocument *docP) {
    Host &h = host();
    HostDocument *doc = h.findDocument(docP);
    if (doc == nullptr)
        throw HostException("no such document");
    // Reactors are told while the document, its viewports and the current pointer are still in
    // place.
    for (auto *r : std::vector<AcApDocManagerReactor *>(h.mReactors))
        r->documentToBeDestroyed(doc);
    // Viewport objects live in the host's object table, not in the document, so they have to be
    // erased separately and before the document with its list of them is destroyed.
    for (const auto &[number, id] : doc->mViewports)
        h.mObjects.erase(id.asOldId());
    std::erase_if(h.mDocuments, [&](const auto &d) { return d.get() == doc; });
    // The first remaining drawing becomes current even if another one was current before: with A,
    // B and C open and C current, closing B makes A current.
    h.mCurrentP = h.mDocuments.empty() ? nullptr : h.mDocuments.front().get();
}

void setDocManagerPresent(bool isPresent) {
    host().mIsDocManagerPresent = isPresent;
}

size_t docManagerReactors() {
    return host().mReactors.size();
}

// Values belong to the current drawing, so one must exist. Names are stored in lower case, as
// setSysVarReadable does, which makes the two agree on any spelling.
void setSysVar(const std::string &name, int value) {
    host().currentOrThrow().mSysVars[lowerCase(name)] = value;
}

void showModelTab() {
    setSysVar("tilemode", 1);
    setSysVar("cvport", 2);
}

// In AutoCAD a TILEMODE of 0 means a layout is shown, and a CVPORT of 1 there is the paper space
// itself.
void showLayout(int cvport) {
    setSysVar("tilemode", 0);
    setSysVar("cvport", cvport);
}

AcDbObjectId addViewport(const ViewportSetup &setup) {
    return host().addViewport(setup);
}

ViewportState viewport(int number) {
    return AcDbHostAccess::stateOf(viewportOrThrow(number));
}

ViewState view(int number) {
    return viewOrThrow(number).mState;
}

// The state is replaced directly, without adding to the recorded view calls or the update count.
void setView(int number, const ViewState &state) {
    viewOrThrow(number).mState = state;
}

void setViewValid(int number, bool isValid) {
    viewOrThrow(number).mIsValid = isValid;
}

int viewUpdates(int number) {
    return viewOrThrow(number).mUpdates;
}

AcDbObjectId addLine(const AcGePoint3d &start, const AcGePoint3d &end) {
    return host().addObject(std::make_unique<AcDbLine>(start, end));
}

AcDbObjectId addBox(const AcGePoint3d &minPoint, const AcGePoint3d &maxPoint) {
    return host().addObject(std::make_unique<BoxEntity>(minPoint, maxPoint));
}

// getGeomExtents needs the object open for read, which readAsHost provides.
AcDbExtents extentsOf(AcDbObjectId id) {
    return readAsHost<AcDbEntity>(id, [](AcDbEntity &e) {
        AcDbExtents ext;
        e.getGeomExtents(ext);
        return ext;
    });
}

AcGePoint3d lineStart(AcDbObjectId id) {
    return readAsHost<AcDbLine>(id, [](AcDbLine &l) { return l.startPoint(); });
}

AcGePoint3d lineEnd(AcDbObjectId id) {
    return readAsHost<AcDbLine>(id, [](AcDbLine &l) { return l.endPoint(); });
}

void setPickfirst(const std::vector<AcDbObjectId> &ids) {
    host().currentOrThrow().mPickfirst = ids;
}

// ---- commands and the queue ----

std::vector<CommandInfo> registeredCommands() {
    std::vector<CommandInfo> out;
    for (const auto &c : host().mCommands)
        out.push_back(c.info);
    return out;
}

bool runCommand(const std::string &name) {
    const HostCommand *cmd = findCommand(name);
    if (cmd == nullptr) {
        host().record("unknown command \"" + name + "\"");
        return false;
    }
    // Name and function are copied because the command may change the list that cmd points into.
    std::string global = cmd->info.globalName;
    AcRxFunctionPtr function = cmd->function;
    host().record("command " + global);
    // An exception becomes a fault instead of ending the caller, and endOfTurn still runs. The
    // result true therefore means that the command was found, not that it succeeded.
    try {
        function();
    } catch (const std::exception &e) {
        host().fault("command " + global + " ended by an exception: " + e.what());
    } catch (...) {
        host().fault("command " + global + " ended by an exception");
    }
    endOfTurn("command " + global);
    return true;
}

std::vector<CommandString> commandStrings() {
    return host().mCommandStrings;
}

size_t pendingCommandStrings() {
    // Strings already run stay in the list, and mNextToRun is the index of the first one waiting:
    // five strings with the index at 3 leave two.
    return host().mCommandStrings.size() - host().mNextToRun;
}

int runIdle() {
    Host &h = host();
    int count = 0;
    // A string run may queue further strings: they run in the same pass.
    while (h.mNextToRun < h.mCommandStrings.size()) {
        // The string is copied and the index moved on before it runs. Queuing more strings may
        // move the list's storage, and a nested runIdle must not run the same string again.
        CommandString cs = h.mCommandStrings[h.mNextToRun++];
        runString(cs);
        ++count;
    }
    return count;
}

void answerNetload(const std::string &applicationsDir, const std::string &mnuText) {
    Host &h = host();
    h.mIsNetloadAnswered = true;
    h.mNetloadDir = applicationsDir;
    h.mNetloadMenu = mnuText;
}

std::vector<std::string> netloads() {
    return host().mNetloads;
}

// Leftovers are reported first and then cleaned up, so that one command's open objects and
// selection sets are not blamed on the next.
void endOfTurn(const std::string &what) {
    Host &h = host();
    for (const auto &[id, members] : h.mSelectionSets)
        h.fault("selection set " + std::to_string(id) + " not freed after " + what);
    h.mSelectionSets.clear();
    for (auto &[id, obj] : h.mObjects) {
        if (AcDbHostAccess::openCount(*obj) > 0) {
            h.fault("object " + std::to_string(id) + " left open after " + what);
            AcDbHostAccess::forceClosed(*obj);
        }
    }
}

// ---- records ----

std::vector<LockRecord> locks() {
    // This and the other record getters return copies, which later host activity or clearRecords
    // does not change.
    return host().mLocks;
}
std::vector<ViewRecord> setViewCalls() {
    return host().mSetViews;
}
std::vector<ViewParamsRecord> viewParameterCalls() {
    return host().mViewParams;
}
std::vector<RedrawRecord> redraws() {
    return host().mRedraws;
}
std::string printed() {
    return host().mPrinted;
}
std::vector<std::string> faults() {
    return host().mFaults;
}
std::vector<std::string> transcript() {
    return host().mTranscript;
}

// Records go, but drawings, objects, the string queue and the failures set below stay; resetHost
// is the call for a fresh start.
void clearRecords() {
    Host &h = host();
    h.mLocks.clear();
    h.mSetViews.clear();
    h.mViewParams.clear();
    h.mRedraws.clear();
    h.mPrinted.clear();
    h.mFaults.clear();
    h.mTranscript.clear();
    h.mNetloads.clear();
}

void note(const std::string &line) {
    host().record(line);
}

// ---- failures ----

void refuseLocks(bool isRefused) {
    host().mIsLockRefused = isRefused;
}

// The variable's value is not touched, so making it readable again brings back what was set.
void setSysVarReadable(const std::string &name, bool isReadable) {
    if (isReadable)
        host().mUnreadableVars.erase(lowerCase(name));
    else
        host().mUnreadableVars.insert(lowerCase(name));
}

void setViewsAvailable(bool isAvailable) {
    host().mAreViewsAvailable = isAvailable;
}

// Viewports are refused by number here and by object id in setEntityOpenable. acdbOpenObject
// checks both, so lifting one refusal does not lift the other.
void setViewportOpenable(int number, bool isOpenable) {
    if (isOpenable)
        host().mUnopenableViewports.erase(number);
    else
        host().mUnopenableViewports.insert(number);
}

void setEntityOpenable(AcDbObjectId id, bool isOpenable) {
    if (isOpenable)
        host().mUnopenableEntities.erase(id.asOldId());
    else
        host().mUnopenableEntities.insert(id.asOldId());
}

// One name is held at a time, so a second call replaces the first.
void throwFrom(const std::string &callName) {
    host().mThrowingCall = callName;
}

}  // namespace zvacad
