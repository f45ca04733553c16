// The state of the CAD host behind the interface functions: documents,
// objects, viewports and their views, commands, selection sets, records and
// the failures asked for. One object, made on first use, used on the host's
// one thread.
#pragma once
#include "zvplat/acad/acad_control.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zvacad {

std::string toUtf8(const ACHAR *text);
std::wstring toWide(const std::string &text);
std::string lowerCase(std::string text);
// Control characters of a text as \n, \r, \t, \e or \xNN, for one-line records.
std::string escaped(const std::string &text);

class HostView : public AcGsView {
public:
    explicit HostView(int number) : mNumber(number) {}
    AcGePoint3d position() const override;
    AcGePoint3d target() const override;
    AcGeVector3d upVector() const override;
    double fieldWidth() const override;
    double fieldHeight() const override;
    bool isPerspective() const override;
    bool isValid() const override;
    void setView(const AcGePoint3d &position, const AcGePoint3d &target,
                 const AcGeVector3d &upVector, double fieldWidth, double fieldHeight,
                 Projection projection) override;
    void zoom(double factor) override;
    void update() override;

    int mNumber;
    ViewState mState;
    bool mIsValid = true;
    int mUpdates = 0;
};

// A box as the host draws it: eight corners that transforms move.
class BoxEntity : public AcDbEntity {
public:
    ACRX_DECLARE_MEMBERS(BoxEntity)
    BoxEntity(const AcGePoint3d &minPoint, const AcGePoint3d &maxPoint);
    Acad::ErrorStatus getGeomExtents(AcDbExtents &extents) const override;
    Acad::ErrorStatus transformBy(const AcGeMatrix3d &xform) override;

private:
    AcGePoint3d mCorners[8];
};

class HostDocument : public AcApDocument {
public:
    explicit HostDocument(const std::string &name);
    const ACHAR *fileName() const override { return mWideName.c_str(); }
    const ACHAR *docTitle() const override { return mWideName.c_str(); }
    AcAp::DocLockMode myLockMode() const override { return mLockMode; }

    std::string mName;
    std::wstring mWideName;
    std::map<std::string, int> mSysVars;  // lower-case names
    std::map<int, AcDbObjectId> mViewports;
    std::map<int, std::unique_ptr<HostView>> mViews;
    std::vector<AcDbObjectId> mPickfirst;
    int mLockCount = 0;
    AcAp::DocLockMode mLockMode = AcAp::kNotLocked;
};

struct HostCommand {
    CommandInfo info;
    AcRxFunctionPtr function = nullptr;
};

// Reaches the private parts of the database objects.
class AcDbHostAccess {
public:
    static void setId(AcDbObject &obj, AcDbObjectId id) { obj.mId = id; }
    static int openCount(const AcDbObject &obj) { return obj.mOpenCount; }
    static void open(AcDbObject &obj, bool forWrite) {
        ++obj.mOpenCount;
        obj.mIsOpenForWrite = obj.mIsOpenForWrite || forWrite;
    }
    static bool isOpenForWrite(const AcDbObject &obj) { return obj.mIsOpenForWrite; }
    static void forceClosed(AcDbObject &obj) {
        obj.mOpenCount = 0;
        obj.mIsOpenForWrite = false;
    }
    static AcDbViewport &setUp(AcDbViewport &vp, const ViewportSetup &setup);
    static ViewportState stateOf(const AcDbViewport &vp);
};

class Host {
public:
    Host();
    void reset();

    // Records the call; throws HostException when it is the call chosen to fail.
    void enter(const char *callName);
    void record(const std::string &line) { mTranscript.push_back(line); }
    void fault(const std::string &text);

    HostDocument *current() const { return mCurrentP; }
    HostDocument &currentOrThrow() const;
    HostDocument *findDocument(const AcApDocument *docP) const;
    AcDbObject *object(AcDbObjectId id) const;
    AcDbObjectId addObject(std::unique_ptr<AcDbObject> obj);
    AcDbObjectId addViewport(const ViewportSetup &setup);
    AcDbViewport *viewportObject(int number) const;
    HostView *view(int number) const;
    int sysVar(const std::string &name) const;

    // documents
    std::vector<std::unique_ptr<HostDocument>> mDocuments;
    HostDocument *mCurrentP = nullptr;
    bool mIsDocManagerPresent = true;
    std::vector<AcApDocManagerReactor *> mReactors;

    // objects of every document
    std::map<Adesk::Int64, std::unique_ptr<AcDbObject>> mObjects;
    Adesk::Int64 mNextObjectId = 1;

    // editor
    std::vector<HostCommand> mCommands;
    std::map<int, std::string> mLispFunctions;
    std::map<int, int (*)()> mRegFuncs;
    int mFunCode = RTERROR;
    std::map<Adesk::Int64, std::vector<AcDbObjectId>> mSelectionSets;
    Adesk::Int64 mNextSelectionSet = 1;

    // queue of command strings
    std::vector<CommandString> mCommandStrings;
    size_t mNextToRun = 0;
    std::string mNetloadDir;
    std::string mNetloadMenu;
    bool mIsNetloadAnswered = false;
    std::vector<std::string> mNetloads;

    // records
    std::vector<LockRecord> mLocks;
    std::vector<ViewRecord> mSetViews;
    std::vector<ViewParamsRecord> mViewParams;
    std::vector<RedrawRecord> mRedraws;
    std::string mPrinted;
    std::vector<std::string> mFaults;
    std::vector<std::string> mTranscript;

    // failures
    bool mIsLockRefused = false;
    std::set<std::string> mUnreadableVars;
    bool mAreViewsAvailable = true;
    std::set<int> mUnopenableViewports;
    std::set<Adesk::Int64> mUnopenableEntities;
    std::string mThrowingCall;
};

Host &host();

}  // namespace zvacad
