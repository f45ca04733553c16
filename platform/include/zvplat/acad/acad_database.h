// Objects of a drawing: ids, opening and closing, entities (lines), extents,
// paper-space viewports, and entity names of selection sets.
//
// The host owns every object; acdbOpenObject hands out a pointer that stays
// valid until close(). An object left open at the end of a command or timer
// tick is recorded as a fault of the plug-in.
#pragma once
#include "zvplat/acad/acad_geometry.h"

namespace zvacad {
class AcDbHostAccess;  // the host's own door to the objects it keeps
}

class ZVACAD_API AcDbObjectId {
public:
    AcDbObjectId() = default;
    explicit AcDbObjectId(Adesk::Int64 value) : mValue(value) {}
    static const AcDbObjectId kNull;
    bool isNull() const { return mValue == 0; }
    bool isValid() const { return mValue != 0; }
    Adesk::Int64 asOldId() const { return mValue; }
    AcDbObjectId &setFromOldId(Adesk::Int64 value) {
        mValue = value;
        return *this;
    }
    bool operator==(const AcDbObjectId &o) const { return mValue == o.mValue; }
    bool operator!=(const AcDbObjectId &o) const { return mValue != o.mValue; }
    bool operator<(const AcDbObjectId &o) const { return mValue < o.mValue; }

private:
    Adesk::Int64 mValue = 0;
};

class ZVACAD_API AcDbExtents {
public:
    AcDbExtents();  // empty: adding the first point sets both corners
    AcDbExtents(const AcGePoint3d &minPoint, const AcGePoint3d &maxPoint);
    AcGePoint3d minPoint() const { return mMin; }
    AcGePoint3d maxPoint() const { return mMax; }
    Acad::ErrorStatus set(const AcGePoint3d &minPoint, const AcGePoint3d &maxPoint);
    void addPoint(const AcGePoint3d &p);
    void addExt(const AcDbExtents &other);

private:
    AcGePoint3d mMin;
    AcGePoint3d mMax;
    bool mIsEmpty = true;
};

class ZVACAD_API AcDbObject : public AcRxObject {
public:
    ACRX_DECLARE_MEMBERS(AcDbObject)
    ~AcDbObject() override;
    AcDbObjectId objectId() const { return mId; }
    bool isReadEnabled() const { return mOpenCount > 0; }
    bool isWriteEnabled() const { return mIsOpenForWrite; }
    Acad::ErrorStatus upgradeOpen();
    Acad::ErrorStatus downgradeOpen();
    // Ends one opening; the object stays the host's.
    Acad::ErrorStatus close();

protected:
    AcDbObject() = default;
    // A change through a pointer that was not opened for write is a fault of the caller.
    bool assertWriteEnabled(const char *what) const;
    bool assertReadEnabled(const char *what) const;

private:
    friend class zvacad::AcDbHostAccess;
    AcDbObjectId mId;
    int mOpenCount = 0;
    bool mIsOpenForWrite = false;
};

class ZVACAD_API AcDbEntity : public AcDbObject {
public:
    ACRX_DECLARE_MEMBERS(AcDbEntity)
    virtual Acad::ErrorStatus getGeomExtents(AcDbExtents &extents) const = 0;
    virtual Acad::ErrorStatus transformBy(const AcGeMatrix3d &xform) = 0;

protected:
    AcDbEntity() = default;
};

class ZVACAD_API AcDbLine : public AcDbEntity {
public:
    ACRX_DECLARE_MEMBERS(AcDbLine)
    AcDbLine() = default;
    AcDbLine(const AcGePoint3d &start, const AcGePoint3d &end) : mStart(start), mEnd(end) {}
    AcGePoint3d startPoint() const;
    AcGePoint3d endPoint() const;
    Acad::ErrorStatus getStartPoint(AcGePoint3d &p) const;
    Acad::ErrorStatus getEndPoint(AcGePoint3d &p) const;
    Acad::ErrorStatus setStartPoint(const AcGePoint3d &p);
    Acad::ErrorStatus setEndPoint(const AcGePoint3d &p);
    Acad::ErrorStatus getGeomExtents(AcDbExtents &extents) const override;
    Acad::ErrorStatus transformBy(const AcGeMatrix3d &xform) override;

private:
    AcGePoint3d mStart;
    AcGePoint3d mEnd;
};

// A viewport of a layout. Number 1 is the sheet itself (paper space); model-space
// viewports have numbers from 2. Centre and size in paper units; view centre
// and view height in the units of what the viewport shows.
class ZVACAD_API AcDbViewport : public AcDbEntity {
public:
    ACRX_DECLARE_MEMBERS(AcDbViewport)
    AcDbViewport() = default;
    int number() const { return mNumber; }
    AcGePoint3d centerPoint() const;
    double width() const;
    double height() const;
    AcGePoint2d viewCenter() const;
    double viewHeight() const;
    Acad::ErrorStatus setCenterPoint(const AcGePoint3d &p);
    Acad::ErrorStatus setWidth(double value);
    Acad::ErrorStatus setHeight(double value);
    Acad::ErrorStatus setViewCenter(const AcGePoint2d &p);
    Acad::ErrorStatus setViewHeight(double value);
    Acad::ErrorStatus updateDisplay() const;
    Acad::ErrorStatus getGeomExtents(AcDbExtents &extents) const override;
    Acad::ErrorStatus transformBy(const AcGeMatrix3d &xform) override;

private:
    friend class zvacad::AcDbHostAccess;
    int mNumber = 0;
    AcGePoint3d mCenter;
    double mWidth = 0.0;
    double mHeight = 0.0;
    AcGePoint2d mViewCenter;
    double mViewHeight = 0.0;
    mutable int mDisplayUpdates = 0;
};

ZVACAD_API Acad::ErrorStatus acdbOpenObject(AcDbObject *&objP, AcDbObjectId id, AcDb::OpenMode mode,
                                            bool openErased = false);
ZVACAD_API Acad::ErrorStatus acdbOpenAcDbEntity(AcDbEntity *&entP, AcDbObjectId id,
                                                AcDb::OpenMode mode, bool openErased = false);

// Opens the object as T; an object of another class is closed again and
// eNotThatKindOfClass returned.
template <class T>
Acad::ErrorStatus acdbOpenObject(T *&objP, AcDbObjectId id, AcDb::OpenMode mode = AcDb::kForRead,
                                 bool openErased = false) {
    objP = nullptr;
    AcDbObject *baseP = nullptr;
    Acad::ErrorStatus es = ::acdbOpenObject(baseP, id, mode, openErased);
    if (es != Acad::eOk)
        return es;
    objP = T::cast(baseP);
    if (objP == nullptr) {
        baseP->close();
        return Acad::eNotThatKindOfClass;
    }
    return Acad::eOk;
}

// Opens on construction, closes on destruction.
template <class T> class AcDbObjectPointer {
public:
    AcDbObjectPointer() = default;
    AcDbObjectPointer(AcDbObjectId id, AcDb::OpenMode mode = AcDb::kForRead,
                      bool openErased = false) {
        mStatus = acdbOpenObject(mObjP, id, mode, openErased);
    }
    ~AcDbObjectPointer() { close(); }
    AcDbObjectPointer(const AcDbObjectPointer &) = delete;
    AcDbObjectPointer &operator=(const AcDbObjectPointer &) = delete;

    Acad::ErrorStatus open(AcDbObjectId id, AcDb::OpenMode mode = AcDb::kForRead,
                           bool openErased = false) {
        close();
        mStatus = acdbOpenObject(mObjP, id, mode, openErased);
        return mStatus;
    }
    Acad::ErrorStatus openStatus() const { return mStatus; }
    Acad::ErrorStatus close() {
        Acad::ErrorStatus es = Acad::eOk;
        if (mObjP != nullptr)
            es = mObjP->close();
        mObjP = nullptr;
        mStatus = Acad::eNullObjectId;
        return es;
    }
    T *object() const { return mObjP; }
    T *operator->() const { return mObjP; }
    operator T *() const { return mObjP; }

private:
    T *mObjP = nullptr;
    Acad::ErrorStatus mStatus = Acad::eNullObjectId;
};

// The object id behind an entity name of a selection set.
ZVACAD_API Acad::ErrorStatus acdbGetObjectId(AcDbObjectId &objId, const ads_name objName);
ZVACAD_API Acad::ErrorStatus acdbGetAdsName(ads_name &objName, AcDbObjectId objId);
