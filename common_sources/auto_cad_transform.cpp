// The geometric operations of one cap step: panning and zooming the active
// paper-space viewport, moving and turning the camera of the current
// viewport's graphics view, the selection queries, and moving the selected
// objects.
#include <algorithm>
#include <cmath>

#include "auto_cad_proxy.h"
#include "logging.h"

namespace {

// Cap translation to view motion (x; y and z take the negative).
constexpr double VIEW_MOVE_FACTOR = 5.0;
// Together with ZOOM_FACTOR_MAX this limits one step to a fifth, however hard the cap is pushed.
constexpr double ZOOM_FACTOR_MIN = 0.8;
constexpr double ZOOM_FACTOR_MAX = 1.2;
// Drawing units per count when the objects move.
constexpr double OBJECT_SHIFT_2D = 5e-5;
// Applies to raw counts: 100 counts shift the objects by 50 units here, but by 0.005 units with
// the 2D factor.
constexpr double OBJECT_SHIFT_3D = 0.5;
// Radians per count when the objects turn.
constexpr double OBJECT_TURN_3D = 0.002;
// The implied selection: what the user had already selected, taken without a prompt.
constexpr const ACHAR *PICKFIRST_MODE = ACRX_T("I");

// What the steps of one movement share: the view of the last
// retrieveViewParams and the answers of the last real selection queries.
struct TransformMemory {
    AcGsView *mViewP = nullptr;
    int mViewportNumber = 0;
    // The two flags hold for one movement: its first step asks the host and overwrites them, and
    // later steps read them.
    bool mIsAxisFound = false;
    bool mIsCenterFound = false;
};
// Shared by all calls without a mutex, because only main-thread methods use it.
TransformMemory gTransformMemory;

// A step's zoom factor for d: below 1 (at least 0.8) for d < 0, else above.
double zoomFactor(double d) {
    // Traced: -0.1 gives 0.9, -0.5 is held at 0.8, 0.05 gives 1.05, and 0 gives 1, no change.
    return d < 0.0 ? std::max(ZOOM_FACTOR_MIN, 1.0 - std::fabs(d))
                   : std::min(ZOOM_FACTOR_MAX, 1.0 + std::fabs(d));
}

AcGsView::Projection projectionOf(bool persp) {
    return persp ? AcGsView::kPerspective : AcGsView::kParallel;
}

bool isCameraMode(int rotMode) {
    // In these modes moveXYZ and rotate negate their input, so the same push moves the picture the
    // other way.
    return rotMode == 2 || rotMode == 3;
}

AcApDocument *currentDocument() {
    AcApDocManager *managerP = acDocManagerPtr();
    return managerP != nullptr ? managerP->curDocument() : nullptr;
}

// The current pickfirst selection, freed when the holder goes.
class PickfirstSet {
public:
    PickfirstSet() = default;
    ~PickfirstSet() { free(); }
    // Two holders of one name would free the same selection set twice.
    PickfirstSet(const PickfirstSet &) = delete;
    PickfirstSet &operator=(const PickfirstSet &) = delete;

    // Asks the host for the selection; false when nothing is selected.
    bool take() {
        // A set from an earlier take is given back first, or the host would keep it.
        free();
        // Counts as held only on success, so free never passes on a name that the host did not
        // fill.
        mIsHeld = acedSSGet(PICKFIRST_MODE, nullptr, nullptr, nullptr, mName) == RTNORM;
        return mIsHeld;
    }
    const Adesk::Int64 *name() const { return mName; }
    // May be called repeatedly: the handlers of transformSelection2d and transformSelection3d call
    // it before the destructor does, and the second call does nothing.
    void free() {
        if (mIsHeld)
            acedSSFree(mName);
        mIsHeld = false;
    }

private:
    ads_name mName{};
    bool mIsHeld = false;
};

Adesk::Int32 lengthOf(const Adesk::Int64 *set) {
    Adesk::Int32 length = 0;
    // A failed query counts as an empty set, so loops over it do nothing and no centre is found.
    if (acedSSLength(set, &length) != RTNORM)
        return 0;
    return length;
}

// The object id of entry i of the set; false when the set has none.
bool entryId(const Adesk::Int64 *set, Adesk::Int32 i, AcDbObjectId &id) {
    // The set yields entity names, while opening an object takes its object id.
    ads_name entity{};
    if (acedSSName(set, i, entity) != RTNORM)
        return false;
    return acdbGetObjectId(id, entity) == Acad::eOk;
}

// Applies the matrix to every entity of the set that opens for write.
void transformEntries(const Adesk::Int64 *set, const AcGeMatrix3d &matrix, bool isRedrawn) {
    const Adesk::Int32 length = lengthOf(set);
    for (Adesk::Int32 i = 0; i < length; ++i) {
        // Resolved here instead of through entryId, because acedRedraw needs the entity name as
        // well.
        ads_name entity{};
        AcDbObjectId id;
        if (acedSSName(set, i, entity) != RTNORM || acdbGetObjectId(id, entity) != Acad::eOk)
            continue;
        AcDbEntity *entityP = nullptr;
        // An entity that cannot be opened, for example on a locked layer, is left out and the
        // others still move.
        if (acdbOpenObject(entityP, id, AcDb::kForWrite) != Acad::eOk)
            continue;
        try {
            entityP->transformBy(matrix);
        } catch (...) {
            // An entity left open for write would refuse later opens, so it is closed before the
            // exception goes on to the caller.
            entityP->close();
            throw;
        }
        // Closed before the redraw, so that the host draws the changed geometry.
        entityP->close();
        if (isRedrawn)
            acedRedraw(entity, 1);
    }
}

// Degenerate geometry (a viewport of no width or height, an axis of no
// length, a view of no size) would give the host infinite or NaN members:
// such a step leaves the view or the objects as they were.
bool isFinite(double v) {
    return std::isfinite(v);
}
bool isFinite(const AcGePoint2d &p) {
    return isFinite(p.x) && isFinite(p.y);
}
bool isFinite(const AcGePoint3d &p) {
    return isFinite(p.x) && isFinite(p.y) && isFinite(p.z);
}
bool isFinite(const AcGeVector3d &v) {
    return isFinite(v.x) && isFinite(v.y) && isFinite(v.z);
}
bool isFinite(const AcGeMatrix3d &m) {
    // All entries are tested, since a single NaN or infinity would spoil the coordinates of the
    // objects.
    for (const auto &row : m.entry) {
        for (double v : row) {
            if (!isFinite(v))
                return false;
        }
    }
    return true;
}

void logDegenerate(const char *function, const char *what) {
    ZV_LOG(ERR, "AutoCadProxy", function)
        << "Degenerate geometry (" << what << "): left as it was." << LOG_END;
}

// A camera for setView that the host can take: every member finite and the
// view not collapsed onto its target.
bool isUsableView(const AcGePoint3d &position, const AcGePoint3d &target, const AcGeVector3d &up,
                  double width, double height) {
    // Width and height are tested only for being finite; the direction needs a camera apart from
    // its target and an up vector with a length.
    return isFinite(position) && isFinite(target) && isFinite(up) && isFinite(width) &&
           isFinite(height) && !(position - target).isZeroLength() && !up.isZeroLength();
}

}  // namespace

void AutoCadProxy::pan2D(double dx, double dy) {
    // The pointer object closes the viewport when it goes out of scope, on the early returns too.
    AcDbObjectPointer<AcDbViewport> viewportP(acedActiveViewportId(), AcDb::kForWrite);
    if (viewportP.openStatus() != Acad::eOk) {
        ZV_LOG(ERR, "AutoCadProxy", "pan2D")
            << "AcDbObjectPointer could not be retrieved!" << LOG_END;
        return;
    }
    const AcGePoint2d center = viewportP->viewCenter();
    const double viewHeight = viewportP->viewHeight();
    const double height = viewportP->height();
    // The view's width is its height times this ratio. For a viewport of 200 by 100 and a view
    // height of 50, dx = 0.1 moves the centre by 2 * 50 * 0.1 = 10 and dy = 0.1 by 5. A height of
    // 0 is not divided by and is refused below.
    const double aspect = height != 0.0 ? viewportP->width() / height : 0.0;
    const AcGePoint2d moved(center.x + aspect * viewHeight * dx, center.y + viewHeight * dy);
    if (height == 0.0 || !isFinite(moved)) {
        logDegenerate("pan2D", "viewport of no height or an infinite view");
        return;
    }
    viewportP->setViewCenter(moved);
    viewportP->updateDisplay();
}

void AutoCadProxy::zoom2D(double d) {
    // A smaller view height shows less of the sheet, so a negative d zooms in: a height of 100 and
    // d = -0.1 give 90.
    const double factor = zoomFactor(d);
    AcDbObjectPointer<AcDbViewport> viewportP(acedActiveViewportId(), AcDb::kForWrite);
    if (viewportP.openStatus() != Acad::eOk) {
        ZV_LOG(ERR, "AutoCadProxy", "zoom2D")
            << "AcDbObjectPointer could not be retrieved!" << LOG_END;
        return;
    }
    const double height = factor * viewportP->viewHeight();
    // The factor is at least 0.8, so a height of 0 or less can only come from the viewport's own
    // value.
    if (!isFinite(height) || height <= 0.0) {
        logDegenerate("zoom2D", "view of no height");
        return;
    }
    viewportP->setViewHeight(height);
    viewportP->updateDisplay();
}

int AutoCadProxy::retrieveViewParams(AcGsView *&viewP, int &viewportNumber) {
    TransformMemory &memory = gTransformMemory;
    resbuf value{};
    const int rc = acedGetVar(ACRX_T("CVPORT"), &value);
    // Cleared first, so a failure hands out null and not the view of an earlier step. The viewport
    // number keeps its last good value.
    memory.mViewP = nullptr;
    if (rc != RTNORM) {
        ZV_LOG(ERR, "AutoCadProxy", "retrieveViewParams")
            << "System variable 'CVPORT'could not be retrieved! rc = " << rc << LOG_END;
    } else {
        memory.mViewportNumber = value.resval.rint;
        // Asks for a view whose graphics kernel can draw 3D; the host looks it up by viewport
        // number.
        AcGsKernelDescriptor descriptor;
        descriptor.addRequirement(AcGsKernelDescriptor::k3DDrawing);
        memory.mViewP = acgsObtainAcGsView(memory.mViewportNumber, descriptor);
        if (memory.mViewP == nullptr) {
            ZV_LOG(ERR, "AutoCadProxy", "retrieveViewParams")
                << "AcGsView object could not be retrieved!" << LOG_END;
        }
    }
    viewP = memory.mViewP;
    viewportNumber = memory.mViewportNumber;
    return viewportNumber;
}

bool AutoCadProxy::calcScreenAxesRelativeToObject(AcGsView *viewP, AcGeVector3d &xAxis,
                                                  AcGeVector3d &yAxis, AcGeVector3d &zAxis) {
    try {
        // Points from the target to the camera, out of the screen. With z = (0, 0, 1) and up = (0,
        // 1, 0), the cross product gives x = (-1, 0, 0), the screen's left. This is why x has the
        // opposite sign to y and z in moveXYZ and in the shift of transformSelection3d.
        const AcGeVector3d z = viewP->position() - viewP->target();
        const AcGeVector3d y = viewP->upVector();
        const AcGeVector3d x = z.crossProduct(y);
        // A camera on its target, or looking along its up vector, has no
        // screen axes: no answer rather than a view full of NaN.
        if (z.isZeroLength() || y.isZeroLength() || x.isZeroLength())
            return false;
        // Written only after the tests, so a degenerate view leaves the caller's axes as they
        // were. Callers rely on unit length.
        xAxis = x.normal(AcGeContext::gTol);
        yAxis = y.normal(AcGeContext::gTol);
        zAxis = z.normal(AcGeContext::gTol);
        return true;
    } catch (...) {
        ZV_LOG(ERR, "AutoCadProxy", "calcScreenAxesRelativeToObject")
            << "Error calcScreenAxesRelativeToObject()" << LOG_END;
        return false;
    }
}

void AutoCadProxy::moveXYZ(AcGsView *viewP, double x, double y, double z, const AcGeVector3d &xAxis,
                           const AcGeVector3d &yAxis, const AcGeVector3d &zAxis, int rotMode,
                           bool persp, bool hover) {
    if (viewP == nullptr)
        return;
    try {
        // Done once for all three values, before any of them is used.
        if (isCameraMode(rotMode)) {
            x = -x;
            y = -y;
            z = -z;
        }
        if (x != 0.0) {
            ZV_LOG(INF, "AutoCadProxy", "moveXYZ") << "Move x-Direction, value: " << x << LOG_END;
            // Each call reads the camera afresh from the view, so the moves of one step add up.
            move3D(viewP, x * VIEW_MOVE_FACTOR, xAxis, hover, persp);
        }
        if (y != 0.0) {
            ZV_LOG(INF, "AutoCadProxy", "moveXYZ") << "Move y-Direction, value: " << y << LOG_END;
            move3D(viewP, y * -VIEW_MOVE_FACTOR, yAxis, hover, persp);
        }
        if (z != 0.0) {
            ZV_LOG(INF, "AutoCadProxy", "moveXYZ") << "Move z-Direction, value: " << z << LOG_END;
            // Only a hovering perspective camera travels along the line of sight. Otherwise the
            // field is scaled, and z goes in without VIEW_MOVE_FACTOR: 0.05 gives a factor of
            // 1.05.
            if (hover && persp)
                move3D(viewP, z * -VIEW_MOVE_FACTOR, zAxis, hover, persp);
            else
                viewP->zoom(zoomFactor(z));
        }
    } catch (...) {
        ZV_LOG(ERR, "AutoCadProxy", "moveXYZ") << "Error moveXYZ()" << LOG_END;
    }
}

void AutoCadProxy::move3D(AcGsView *viewP, double amount, const AcGeVector3d &axis, bool hover,
                          bool persp) {
    if (amount == 0.0 || viewP == nullptr)
        return;
    try {
        AcGePoint3d position = viewP->position();
        AcGePoint3d target = viewP->target();
        const double w = viewP->fieldWidth();
        const double h = viewP->fieldHeight();
        // Scaled by the size of the field, so a push shifts the same share of the picture at every
        // zoom. A field of 40 by 10 and an amount of 0.05 give sqrt(400) * 0.05 = 1 unit.
        const double s = amount * std::sqrt(h * w);
        // Hovering in a perspective view, the camera keeps its height.
        const AcGeVector3d offset(s * axis.x, s * axis.y, (hover && persp) ? 0.0 : s * axis.z);
        // Camera and target get the same offset, so viewing direction and distance do not change.
        position += offset;
        target += offset;
        // Tested before setView, so a refused step leaves the view untouched.
        if (!isUsableView(position, target, viewP->upVector(), w, h)) {
            logDegenerate("move3D", "view of no size or direction");
            return;
        }
        viewP->setView(position, target, viewP->upVector(), w, h, projectionOf(persp));
    } catch (...) {
        ZV_LOG(ERR, "AutoCadProxy", "move3D") << "Error move3D()" << LOG_END;
    }
}

void AutoCadProxy::rotate(AcGsView *viewP, double angle, int axisIndex, const AcGePoint3d &center,
                          AcGeVector3d &axis, int rotMode, bool lock, bool persp) {
    // Axis 2 is the roll about the line of sight, which would tilt a locked horizon.
    if (angle == 0.0 || (axisIndex == 2 && lock))
        return;
    try {
        if (isCameraMode(rotMode))
            angle = -angle;
        ZV_LOG(DBG, "AutoCadProxy", "rotate")
            << "Rotate Axis: " << angle << "(" << axisIndex << ")" << LOG_END;
        if (viewP == nullptr)
            return;
        if (axisIndex == 1 && lock) {
            // About world Z, in the sense in which the screen's vertical axis points.
            if (axis.z < 0.0)
                angle = -angle;
            axis = AcGeVector3d(0.0, 0.0, 1.0);
        }
        // Comes after the lock has replaced the axis, so it tests the one really used.
        if (axis.isZeroLength()) {
            logDegenerate("rotate", "axis of no length");
            return;
        }
        AcGePoint3d position = viewP->position();
        AcGePoint3d target = viewP->target();
        AcGeVector3d up = viewP->upVector();
        // Both points turn about the centre. If the centre is the target, the camera orbits it; if
        // it is the camera's position, the camera turns on the spot.
        position.rotateBy(angle, axis, center);
        target.rotateBy(angle, axis, center);
        // A direction has no place, so it turns without the centre.
        up.rotateBy(angle, axis);
        if (!isUsableView(position, target, up, viewP->fieldWidth(), viewP->fieldHeight())) {
            logDegenerate("rotate", "view of no size or direction");
            return;
        }
        viewP->setView(position, target, up, viewP->fieldWidth(), viewP->fieldHeight(),
                       projectionOf(persp));
    } catch (...) {
        ZV_LOG(ERR, "AutoCadProxy", "rotate") << "Error rotate()" << LOG_END;
    }
}

bool AutoCadProxy::getSelObjectAxis(AcGeVector3d &direction, AcGePoint3d &point) {
    TransformMemory &memory = gTransformMemory;
    // Answers from the movement's first step and leaves direction and point alone, so the caller
    // must have kept them.
    if (mIsCapMoving)
        return memory.mIsAxisFound;
    bool isFound = false;
    try {
        PickfirstSet set;
        if (!set.take())
            return memory.mIsAxisFound = false;
        AcDbObjectId id;
        // Exactly one selected object counts, and it must be a line: the typed pointer below does
        // not open for another class, which means not found.
        if (lengthOf(set.name()) == 1 && entryId(set.name(), 0, id)) {
            AcDbObjectPointer<AcDbLine> lineP(id, AcDb::kForRead);
            if (lineP.openStatus() == Acad::eOk) {
                AcGePoint3d start;
                AcGePoint3d end;
                lineP->getStartPoint(start);
                lineP->getEndPoint(end);
                const AcGeVector3d d = end - start;
                // A line of no length has no direction.
                if (!d.isZeroLength()) {
                    // Unit length is needed by projected, which takes the dot product as a share
                    // of the value.
                    direction = d.normal(AcGeContext::gTol);
                    point = start;
                    isFound = true;
                }
            }
        }
    } catch (...) {
        ZV_LOG(ERR, "AutoCadProxy", "getSelObjectAxis") << "Error getSelObjectAxis()" << LOG_END;
        isFound = false;
    }
    // Stored for later steps as well as returned; a failure is remembered too, so the host is not
    // asked again during the movement.
    return memory.mIsAxisFound = isFound;
}

bool AutoCadProxy::getSelObjectsCenter(const Adesk::Int64 *set, AcGePoint3d &center) {
    TransformMemory &memory = gTransformMemory;
    // A caller with its own set gets a fresh answer on each step, as transformSelection3d needs
    // while its objects move.
    if (set == nullptr && mIsCapMoving)
        return memory.mIsCenterFound;
    // Only the queries of the current selection are remembered.
    const bool isOwnSet = set == nullptr;
    bool isFound = false;
    try {
        PickfirstSet ownSet;
        if (isOwnSet) {
            if (!ownSet.take())
                return memory.mIsCenterFound = false;
            set = ownSet.name();
        }
        const Adesk::Int32 length = lengthOf(set);
        AcGeVector3d sum;
        bool isComplete = length > 0;  // a selection with no entries has no centre
        for (Adesk::Int32 i = 0; i < length && isComplete; ++i) {
            AcDbObjectId id;
            AcDbObjectPointer<AcDbEntity> entityP;
            // One entry that cannot be read means no centre at all, rather than the centre of the
            // others.
            isComplete = entryId(set, i, id) && entityP.open(id, AcDb::kForRead) == Acad::eOk;
            if (!isComplete)
                break;
            AcDbExtents extents;
            entityP->getGeomExtents(extents);
            entityP.close();
            // Adds the middle of each object's box. Boxes from 0 to 2 and from 4 to 10 have
            // middles 1 and 7, so the result is 4, not the middle 5 of both together.
            sum += (extents.minPoint().asVector() + extents.maxPoint().asVector()) * 0.5;
        }
        if (isComplete) {
            const AcGeVector3d mean = sum / static_cast<double>(length);
            // Set only when every entry was read, so the caller's point survives a failure.
            center = AcGePoint3d(mean.x, mean.y, mean.z);
            ZV_LOG(TMP, "AutoCadProxy", "getSelObjectsCenter")
                << "selCenterPoint: " << center.x << ", " << center.y << ", " << center.z
                << LOG_END;
            isFound = true;
        }
    } catch (...) {
        ZV_LOG(ERR, "AutoCadProxy", "getSelObjectsCenter")
            << "Error getSelObjectsCenter()" << LOG_END;
        isFound = false;
    }
    // A query for a passed set must not change what the view steps remember about the current
    // selection.
    if (isOwnSet)
        memory.mIsCenterFound = isFound;
    return isFound;
}

bool AutoCadProxy::transformSelection2d(double x, double y) {
    if (currentDocument() == nullptr)
        return false;
    // Declared outside the try block so that the handler can still free it.
    PickfirstSet set;
    try {
        if (!set.take())
            return false;
        // Shifts along the drawing's own X and Y axes by raw counts: x = 200 moves the objects by
        // 0.01 units.
        const AcGeMatrix3d matrix =
            AcGeMatrix3d::translation(AcGeVector3d(x * OBJECT_SHIFT_2D, y * OBJECT_SHIFT_2D, 0.0));
        if (!isFinite(matrix)) {
            logDegenerate("transformSelection2d", "infinite shift");
            return false;
        }
        lockCurrentDocument();
        // True afterwards means that a selection took the motion, not that an entity moved, so the
        // view stays still even if every entry was skipped.
        transformEntries(set.name(), matrix, true);
        return true;
    } catch (...) {
        set.free();
        ZV_LOG(ERR, "AutoCadProxy", "transformSelection2d")
            << "Error transformSelection()" << LOG_END;
        return false;
    }
}

bool AutoCadProxy::transformSelection3d(double x, double y, double z, double a, double b, double c,
                                        const AcGeVector3d &xAxis, const AcGeVector3d &yAxis,
                                        const AcGeVector3d &zAxis, bool hover, bool lock) {
    if (currentDocument() == nullptr)
        return false;
    PickfirstSet set;
    try {
        if (!set.take())
            return false;
        if (lock)
            c = 0.0;  // no roll
        AcGePoint3d center;
        // Worked out on each step, because the step before has moved the objects. Without a centre
        // they turn about the origin.
        if (!getSelObjectsCenter(set.name(), center))
            center = AcGePoint3d::kOrigin;
        AcGeVector3d shift = (xAxis * -x + yAxis * y + zAxis * z) * OBJECT_SHIFT_3D;
        if (hover)
            shift.y = 0.0;
        const AcGeVector3d turnY = lock ? AcGeVector3d(0.0, 1.0, 0.0) : yAxis;
        // The product acts from right to left on a point: first the turns about z, y and x, then
        // the shift. The centre therefore belongs to the objects before they are shifted.
        AcGeMatrix3d matrix = AcGeMatrix3d::translation(shift);
        if (a != 0.0)
            matrix = matrix * AcGeMatrix3d::rotation(a * -OBJECT_TURN_3D, xAxis, center);
        if (b != 0.0)
            matrix = matrix * AcGeMatrix3d::rotation(b * OBJECT_TURN_3D, turnY, center);
        if (c != 0.0)
            matrix = matrix * AcGeMatrix3d::rotation(c * OBJECT_TURN_3D, zAxis, center);
        if (!isFinite(matrix)) {
            logDegenerate("transformSelection3d", "axis of no length");
            return false;
        }
        // Taken once the matrix is known to be usable, and kept until the cap is released.
        lockCurrentDocument();
        // Not redrawn one by one, since the caller updates the whole view afterwards.
        transformEntries(set.name(), matrix, false);
        return true;
    } catch (...) {
        // Frees the set before logging; the destructor then finds nothing held. The false lets the
        // caller move the view instead.
        set.free();
        ZV_LOG(ERR, "AutoCadProxy", "transformSelection3d")
            << "Error transformSelection()" << LOG_END;
        return false;
    }
}
