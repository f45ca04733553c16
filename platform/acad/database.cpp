// Database objects: opening and closing, lines, viewports, extents, names.
#include "host_state.h"

#include <algorithm>

using zvacad::host;

namespace {

std::string idText(AcDbObjectId id) {
    return std::to_string(id.asOldId());
}

}  // namespace

// Each descriptor is built on its first use and asks for its parent's then, so the chain up to
// this root is complete whichever class is used first.
AcRxClass *AcRxObject::desc() {
    static AcRxClass sClass(ACRX_T("AcRxObject"), nullptr);
    return &sClass;
}
AcRxClass *AcDbObject::desc() {
    static AcRxClass sClass(ACRX_T("AcDbObject"), AcRxObject::desc());
    return &sClass;
}
AcRxClass *AcDbEntity::desc() {
    static AcRxClass sClass(ACRX_T("AcDbEntity"), AcDbObject::desc());
    return &sClass;
}
AcRxClass *AcDbLine::desc() {
    static AcRxClass sClass(ACRX_T("AcDbLine"), AcDbEntity::desc());
    return &sClass;
}
AcRxClass *AcDbViewport::desc() {
    static AcRxClass sClass(ACRX_T("AcDbViewport"), AcDbEntity::desc());
    return &sClass;
}

const AcDbObjectId AcDbObjectId::kNull;

// ---- extents ----

AcDbExtents::AcDbExtents() = default;

// Corners in the wrong order leave the members at their defaults, because set refuses them and its
// status is not passed on.
AcDbExtents::AcDbExtents(const AcGePoint3d &minPoint, const AcGePoint3d &maxPoint) {
    set(minPoint, maxPoint);
}

Acad::ErrorStatus AcDbExtents::set(const AcGePoint3d &minPoint, const AcGePoint3d &maxPoint) {
    // One reversed axis refuses the whole box and keeps the old one. Equal coordinates are
    // accepted, so flat boxes and single points are valid.
    if (minPoint.x > maxPoint.x || minPoint.y > maxPoint.y || minPoint.z > maxPoint.z)
        return Acad::eInvalidInput;
    mMin = minPoint;
    mMax = maxPoint;
    mIsEmpty = false;
    return Acad::eOk;
}

void AcDbExtents::addPoint(const AcGePoint3d &p) {
    // The first point becomes both corners; otherwise the default corner values would be taken in
    // as a point. Adding (1,5,0) and then (3,2,0) gives (1,2,0) to (3,5,0).
    if (mIsEmpty) {
        mMin = mMax = p;
        mIsEmpty = false;
        return;
    }
    for (unsigned int i = 0; i < 3; ++i) {
        mMin[i] = std::min(mMin[i], p[i]);
        mMax[i] = std::max(mMax[i], p[i]);
    }
}

void AcDbExtents::addExt(const AcDbExtents &other) {
    // The corners of empty extents are not real points and must not widen this box.
    if (other.mIsEmpty)
        return;
    addPoint(other.mMin);
    addPoint(other.mMax);
}

// ---- objects ----

AcDbObject::~AcDbObject() = default;

// Just the access flag changes. The open count stays the same, so one close still ends the open.
Acad::ErrorStatus AcDbObject::upgradeOpen() {
    if (mOpenCount == 0)
        return Acad::eInvalidOpenState;
    mIsOpenForWrite = true;
    return Acad::eOk;
}

Acad::ErrorStatus AcDbObject::downgradeOpen() {
    if (mOpenCount == 0)
        return Acad::eInvalidOpenState;
    mIsOpenForWrite = false;
    return Acad::eOk;
}

Acad::ErrorStatus AcDbObject::close() {
    // One close too many is recorded as a fault, and the count never drops below zero here.
    if (mOpenCount == 0) {
        host().fault("close of object " + idText(mId) + " that is not open");
        return Acad::eInvalidOpenState;
    }
    // With several readers the object stays open until the last of them closes it. The write flag
    // is cleared at that moment, which is why assertWriteEnabled can go by the flag alone.
    if (--mOpenCount == 0)
        mIsOpenForWrite = false;
    return Acad::eOk;
}

bool AcDbObject::assertWriteEnabled(const char *what) const {
    if (mIsOpenForWrite)
        return true;
    host().fault(std::string(what) + " on object " + idText(mId) + " not opened for write");
    return false;
}

// Misuse is recorded as a fault under the caller's name, and the result tells the caller whether
// to go on.
bool AcDbObject::assertReadEnabled(const char *what) const {
    if (mOpenCount > 0)
        return true;
    host().fault(std::string(what) + " on object " + idText(mId) + " that is not open");
    return false;
}

Acad::ErrorStatus acdbOpenObject(AcDbObject *&objP, AcDbObjectId id, AcDb::OpenMode mode, bool) {
    // Cleared before anything can fail, so each error return leaves the caller with a null
    // pointer.
    objP = nullptr;
    zvacad::Host &h = host();
    h.enter("acdbOpenObject");
    if (id.isNull())
        return Acad::eNullObjectId;
    AcDbObject *found = h.object(id);
    if (found == nullptr)
        return Acad::eUnknownHandle;
    AcDbViewport *vp = AcDbViewport::cast(found);
    // A refusal set by the test comes before the open-state checks, so it applies even to an
    // object that could otherwise be opened.
    if (h.mUnopenableEntities.count(id.asOldId()) != 0 ||
        (vp != nullptr && h.mUnopenableViewports.count(vp->number()) != 0)) {
        h.record("refused open of object " + idText(id));
        return Acad::eInvalidOpenState;
    }
    // Modes other than kForWrite are treated as reading. The rule is many readers or one writer:
    // with two readers a third is let in, while a writer gets eWasOpenedForRead. An object open
    // for write refuses both.
    bool forWrite = mode == AcDb::kForWrite;
    if (zvacad::AcDbHostAccess::isOpenForWrite(*found))
        return Acad::eWasOpenedForWrite;
    if (forWrite && zvacad::AcDbHostAccess::openCount(*found) > 0)
        return Acad::eWasOpenedForRead;
    zvacad::AcDbHostAccess::open(*found, forWrite);
    objP = found;
    return Acad::eOk;
}

// An AcDbEntity pointer reference does not bind to an AcDbObject one, so this goes to a typed
// overload and not to the function above.
Acad::ErrorStatus acdbOpenAcDbEntity(AcDbEntity *&entP, AcDbObjectId id, AcDb::OpenMode mode,
                                     bool openErased) {
    return acdbOpenObject(entP, id, mode, openErased);
}

Acad::ErrorStatus acdbGetObjectId(AcDbObjectId &objId, const ads_name objName) {
    // The first element of the name holds the object's id value. If no object has it, the caller
    // gets the null id and not the unknown one.
    objId = AcDbObjectId(objName[0]);
    if (host().object(objId) == nullptr) {
        objId = AcDbObjectId::kNull;
        return Acad::eUnknownHandle;
    }
    return Acad::eOk;
}

Acad::ErrorStatus acdbGetAdsName(ads_name &objName, AcDbObjectId objId) {
    // The name is filled in even when the object does not exist, so callers must go by the status.
    objName[0] = objId.asOldId();
    objName[1] = 0;
    return host().object(objId) == nullptr ? Acad::eUnknownHandle : Acad::eOk;
}

// ---- lines ----

AcGePoint3d AcDbLine::startPoint() const {
    // A getter that returns the value has no status to give, so a wrong call shows as a fault
    // while the stored value is still returned.
    assertReadEnabled("startPoint");
    return mStart;
}

AcGePoint3d AcDbLine::endPoint() const {
    assertReadEnabled("endPoint");
    return mEnd;
}

Acad::ErrorStatus AcDbLine::getStartPoint(AcGePoint3d &p) const {
    // On failure p keeps its old value.
    if (!assertReadEnabled("getStartPoint"))
        return Acad::eInvalidOpenState;
    p = mStart;
    return Acad::eOk;
}

Acad::ErrorStatus AcDbLine::getEndPoint(AcGePoint3d &p) const {
    if (!assertReadEnabled("getEndPoint"))
        return Acad::eInvalidOpenState;
    p = mEnd;
    return Acad::eOk;
}

Acad::ErrorStatus AcDbLine::setStartPoint(const AcGePoint3d &p) {
    // The same status is returned whether the line is open for read or not open at all; the fault
    // text is the same too.
    if (!assertWriteEnabled("setStartPoint"))
        return Acad::eWasOpenedForRead;
    mStart = p;
    return Acad::eOk;
}

Acad::ErrorStatus AcDbLine::setEndPoint(const AcGePoint3d &p) {
    if (!assertWriteEnabled("setEndPoint"))
        return Acad::eWasOpenedForRead;
    mEnd = p;
    return Acad::eOk;
}

Acad::ErrorStatus AcDbLine::getGeomExtents(AcDbExtents &extents) const {
    host().enter("getGeomExtents");
    if (!assertReadEnabled("getGeomExtents"))
        return Acad::eInvalidOpenState;
    // Starting from fresh extents keeps the caller's old box out of the result. Adding the ends as
    // points also suits a line that runs from high to low coordinates, which the two-corner
    // constructor would refuse.
    extents = AcDbExtents();
    extents.addPoint(mStart);
    extents.addPoint(mEnd);
    return Acad::eOk;
}

Acad::ErrorStatus AcDbLine::transformBy(const AcGeMatrix3d &xform) {
    host().enter("transformBy");
    // The check comes before either end is moved, so a refused call leaves the line whole.
    if (!assertWriteEnabled("transformBy"))
        return Acad::eWasOpenedForRead;
    mStart.transformBy(xform);
    mEnd.transformBy(xform);
    return Acad::eOk;
}

// ---- viewports ----

AcGePoint3d AcDbViewport::centerPoint() const {
    assertReadEnabled("centerPoint");
    return mCenter;
}

double AcDbViewport::width() const {
    assertReadEnabled("width");
    return mWidth;
}

double AcDbViewport::height() const {
    assertReadEnabled("height");
    return mHeight;
}

AcGePoint2d AcDbViewport::viewCenter() const {
    assertReadEnabled("viewCenter");
    return mViewCenter;
}

double AcDbViewport::viewHeight() const {
    assertReadEnabled("viewHeight");
    return mViewHeight;
}

Acad::ErrorStatus AcDbViewport::setCenterPoint(const AcGePoint3d &p) {
    if (!assertWriteEnabled("setCenterPoint"))
        return Acad::eWasOpenedForRead;
    mCenter = p;
    return Acad::eOk;
}

Acad::ErrorStatus AcDbViewport::setWidth(double value) {
    if (!assertWriteEnabled("setWidth"))
        return Acad::eWasOpenedForRead;
    mWidth = value;
    return Acad::eOk;
}

Acad::ErrorStatus AcDbViewport::setHeight(double value) {
    if (!assertWriteEnabled("setHeight"))
        return Acad::eWasOpenedForRead;
    mHeight = value;
    return Acad::eOk;
}

// Unlike the centre, width and height setters, this one and setViewHeight also record the change.
Acad::ErrorStatus AcDbViewport::setViewCenter(const AcGePoint2d &p) {
    if (!assertWriteEnabled("setViewCenter"))
        return Acad::eWasOpenedForRead;
    mViewCenter = p;
    host().record("viewport " + std::to_string(mNumber) + " viewCenter " + std::to_string(p.x) +
                  " " + std::to_string(p.y));
    return Acad::eOk;
}

Acad::ErrorStatus AcDbViewport::setViewHeight(double value) {
    if (!assertWriteEnabled("setViewHeight"))
        return Acad::eWasOpenedForRead;
    mViewHeight = value;
    // std::to_string writes six decimals, so a height of 2.5 is recorded as 2.500000, and tests
    // comparing text must expect that.
    host().record("viewport " + std::to_string(mNumber) + " viewHeight " + std::to_string(value));
    return Acad::eOk;
}

Acad::ErrorStatus AcDbViewport::updateDisplay() const {
    // Open for read is enough, since the drawing data does not change; just the update counter and
    // the record do.
    if (!assertReadEnabled("updateDisplay"))
        return Acad::eInvalidOpenState;
    ++mDisplayUpdates;
    host().record("viewport " + std::to_string(mNumber) + " updateDisplay");
    return Acad::eOk;
}

Acad::ErrorStatus AcDbViewport::getGeomExtents(AcDbExtents &extents) const {
    host().enter("getGeomExtents");
    if (!assertReadEnabled("getGeomExtents"))
        return Acad::eInvalidOpenState;
    // The box lies flat around the centre: a width of 10 and a height of 6 at (5,3,0) give (0,0,0)
    // to (10,6,0).
    AcGeVector3d half(mWidth / 2.0, mHeight / 2.0, 0.0);
    extents = AcDbExtents(mCenter - half, mCenter + half);
    return Acad::eOk;
}

Acad::ErrorStatus AcDbViewport::transformBy(const AcGeMatrix3d &xform) {
    host().enter("transformBy");
    if (!assertWriteEnabled("transformBy"))
        return Acad::eWasOpenedForRead;
    // The matrix moves the centre alone. Width, height and the view inside keep their values, so a
    // scaling matrix does not resize the viewport.
    mCenter.transformBy(xform);
    return Acad::eOk;
}
