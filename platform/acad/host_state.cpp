// The host's one state object, its helpers, and the objects only the host makes.
#include "host_state.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace zvacad {

// Null gives an empty string, so callers can pass optional names straight through. Each element is
// taken as one whole code point.
std::string toUtf8(const ACHAR *text) {
    std::string out;
    if (text == nullptr)
        return out;
    for (; *text != 0; ++text) {
        auto c = static_cast<uint32_t>(*text);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two bytes carry 5 + 6 bits. For U+00E9, 0xE9 >> 6 is 3 and 0xE9 & 0x3F is 0x29,
            // which gives C3 A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three bytes carry 4 + 6 + 6 bits: U+20AC becomes E2 82 AC.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Bytes above 0x7F pass as they are: the texts the host makes are plain ASCII.
std::wstring toWide(const std::string &text) {
    std::wstring out;
    // Reading as unsigned char keeps a byte such as 0xE9 at 233; a signed char would widen to a
    // negative value.
    for (unsigned char c : text)
        out += static_cast<wchar_t>(c);
    return out;
}

std::string lowerCase(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF, which bytes above 0x7F would be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string escaped(const std::string &text) {
    std::string out;
    for (unsigned char c : text) {
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case 27: out += "\\e"; break;
            // Backslashes are doubled so that a real line break, shown as \n, differs from a typed
            // backslash followed by n.
            case '\\': out += "\\\\"; break;
            default:
                // The remaining control characters become two hex digits, so byte 1 prints as
                // \x01. Bytes from 0x20 up, UTF-8 sequences included, pass unchanged.
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\x%02X", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

// ---- documents ----

HostDocument::HostDocument(const std::string &name) : mName(name), mWideName(toWide(name)) {
    // Keys must be lower case, because sysVar and acedGetVar lower the requested name before they
    // search.
    mSysVars["tilemode"] = 1;
    mSysVars["cvport"] = 2;
}

// ---- viewports ----

AcDbViewport &AcDbHostAccess::setUp(AcDbViewport &vp, const ViewportSetup &setup) {
    // Writes the members directly, without an open-for-write check. The object id is not set here;
    // addObject assigns it later.
    vp.mNumber = setup.number;
    vp.mCenter = setup.center;
    vp.mWidth = setup.width;
    vp.mHeight = setup.height;
    vp.mViewCenter = setup.viewCenter;
    vp.mViewHeight = setup.viewHeight;
    return vp;
}

// Gathers the fields into a plain struct, so a reader needs no access to the viewport's members.
ViewportState AcDbHostAccess::stateOf(const AcDbViewport &vp) {
    ViewportState s;
    s.id = vp.objectId();
    s.number = vp.mNumber;
    s.center = vp.mCenter;
    s.width = vp.mWidth;
    s.height = vp.mHeight;
    s.viewCenter = vp.mViewCenter;
    s.viewHeight = vp.mViewHeight;
    s.displayUpdates = vp.mDisplayUpdates;
    return s;
}

// ---- boxes ----

BoxEntity::BoxEntity(const AcGePoint3d &minPoint, const AcGePoint3d &maxPoint) {
    // The three bits of i choose maximum or minimum for x, y and z: i = 5, binary 101, is max x,
    // min y, max z. Corner 0 is minPoint and corner 7 is maxPoint.
    for (int i = 0; i < 8; ++i) {
        mCorners[i] =
            AcGePoint3d((i & 1) ? maxPoint.x : minPoint.x, (i & 2) ? maxPoint.y : minPoint.y,
                        (i & 4) ? maxPoint.z : minPoint.z);
    }
}

Acad::ErrorStatus BoxEntity::getGeomExtents(AcDbExtents &extents) const {
    host().enter("getGeomExtents");
    // A refused call returns before extents is touched, so the caller's box keeps its old content.
    if (!assertReadEnabled("getGeomExtents"))
        return Acad::eInvalidOpenState;
    // Starts from a new box, or whatever the caller's box held before would widen the result.
    extents = AcDbExtents();
    // All eight corners count, because after a turn any of them can be outermost: a unit square
    // turned 45 degrees about Z is about 1.414 wide.
    for (const auto &c : mCorners)
        extents.addPoint(c);
    return Acad::eOk;
}

Acad::ErrorStatus BoxEntity::transformBy(const AcGeMatrix3d &xform) {
    host().enter("transformBy");
    // Checked before the loop, so a refusal cannot leave some corners moved and others not.
    if (!assertWriteEnabled("transformBy"))
        return Acad::eWasOpenedForRead;
    for (auto &c : mCorners)
        c.transformBy(xform);
    return Acad::eOk;
}

// ---- the host ----

Host::Host() {
    // This runs while the static object in host() is still being built, so nothing that reset()
    // reaches may call host().
    reset();
}

void Host::reset() {
    // Objects of the old state may still be referenced by a reactor list or a
    // view handed out: everything goes at once.
    mDocuments.clear();
    // A plain pointer into mDocuments, which has just been emptied, so it must not keep its old
    // value.
    mCurrentP = nullptr;
    mIsDocManagerPresent = true;
    mReactors.clear();
    mObjects.clear();
    // Ids start again at 1, so an id kept from before a reset can name a different object
    // afterwards.
    mNextObjectId = 1;
    mCommands.clear();
    mLispFunctions.clear();
    mRegFuncs.clear();
    mFunCode = RTERROR;
    mSelectionSets.clear();
    mNextSelectionSet = 1;
    mCommandStrings.clear();
    mNextToRun = 0;
    mNetloadDir.clear();
    mNetloadMenu.clear();
    mIsNetloadAnswered = false;
    mNetloads.clear();
    mLocks.clear();
    mSetViews.clear();
    mViewParams.clear();
    mRedraws.clear();
    mPrinted.clear();
    mFaults.clear();
    mTranscript.clear();
    mIsLockRefused = false;
    mUnreadableVars.clear();
    mAreViewsAvailable = true;
    mUnopenableViewports.clear();
    mUnopenableEntities.clear();
    mThrowingCall.clear();

    auto doc = std::make_unique<HostDocument>("Drawing1.dwg");
    // Taken before the move; moving the unique_ptr hands over ownership but leaves the document at
    // the same address.
    mCurrentP = doc.get();
    mDocuments.push_back(std::move(doc));
    // Has to come last: addViewport throws without a current document, and it uses the id counter
    // set above, so this viewport gets id 1.
    addViewport(ViewportSetup{});
}

AcDbObjectId Host::addViewport(const ViewportSetup &setup) {
    HostDocument &doc = currentOrThrow();
    auto vp = std::make_unique<AcDbViewport>();
    AcDbHostAccess::setUp(*vp, setup);
    auto old = doc.mViewports.find(setup.number);
    // A viewport with a number already in use replaces the old one. The old object is destroyed,
    // so its id no longer finds anything.
    if (old != doc.mViewports.end())
        mObjects.erase(old->second.asOldId());
    AcDbObjectId id = addObject(std::move(vp));
    doc.mViewports[setup.number] = id;
    // The old view goes even if the new setup has none, so that a view cannot outlive the viewport
    // it belonged to.
    doc.mViews.erase(setup.number);
    if (setup.hasView) {
        auto view = std::make_unique<HostView>(setup.number);
        view->mState = setup.view;
        doc.mViews[setup.number] = std::move(view);
    }
    return id;
}

void Host::enter(const char *callName) {
    // An empty name means no call should throw. Otherwise each call of that name throws until the
    // setting changes, and the transcript gets its line first.
    if (!mThrowingCall.empty() && mThrowingCall == callName) {
        record(std::string("throw ") + callName);
        throw HostException(std::string(callName) + " failed on request");
    }
}

void Host::fault(const std::string &text) {
    // Kept in a list of its own as well as in the transcript, where its place shows which calls
    // came before it.
    mFaults.push_back(text);
    record("fault " + text);
}

HostDocument &Host::currentOrThrow() const {
    if (mCurrentP == nullptr)
        throw HostException("the host has no document");
    return *mCurrentP;
}

// Searches by address without following docP, so a pointer to a document that is gone simply
// yields null.
HostDocument *Host::findDocument(const AcApDocument *docP) const {
    for (const auto &d : mDocuments) {
        if (d.get() == docP)
            return d.get();
    }
    return nullptr;
}

// The host keeps ownership; an unknown id gives null, so callers have to check.
AcDbObject *Host::object(AcDbObjectId id) const {
    auto it = mObjects.find(id.asOldId());
    return it == mObjects.end() ? nullptr : it->second.get();
}

AcDbObjectId Host::addObject(std::unique_ptr<AcDbObject> obj) {
    AcDbObjectId id(mNextObjectId++);
    // The id is stored in the object before the move, since obj is empty afterwards. Numbering
    // from 1 keeps 0 free for the null id.
    AcDbHostAccess::setId(*obj, id);
    mObjects[id.asOldId()] = std::move(obj);
    return id;
}

// Looks only in the current document. The number leads to an id and the id to the object, so both
// maps must agree.
AcDbViewport *Host::viewportObject(int number) const {
    if (mCurrentP == nullptr)
        return nullptr;
    auto it = mCurrentP->mViewports.find(number);
    if (it == mCurrentP->mViewports.end())
        return nullptr;
    return AcDbViewport::cast(object(it->second));
}

HostView *Host::view(int number) const {
    if (mCurrentP == nullptr)
        return nullptr;
    auto it = mCurrentP->mViews.find(number);
    // Returns a borrowed pointer; the document owns the view.
    return it == mCurrentP->mViews.end() ? nullptr : it->second.get();
}

int Host::sysVar(const std::string &name) const {
    const HostDocument &doc = currentOrThrow();
    auto it = doc.mSysVars.find(lowerCase(name));
    // A missing variable throws here, whereas acedGetVar answers the same case with RTERROR.
    if (it == doc.mSysVars.end())
        throw HostException("no system variable " + name);
    return it->second;
}

Host &host() {
    // Built on the first call and shared by everything after it; its constructor already sets up
    // one document with a viewport.
    static Host sHost;
    return sHost;
}

}  // namespace zvacad

AcRxClass *zvacad::BoxEntity::desc() {
    static AcRxClass sClass(ACRX_T("BoxEntity"), AcDbEntity::desc());
    return &sClass;
}
