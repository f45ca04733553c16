// Graphics views of the viewports.
#include "host_state.h"

#include <cstdio>

using zvacad::host;

namespace {

// Requirements are compared by address only.
class RequirementName {};
// Two separate objects have two different addresses, and that is all that tells the requirements
// apart.
const RequirementName k2D;
const RequirementName k3D;

std::string viewText(const zvacad::ViewState &v) {
    // The buffer has room to spare: eleven %g numbers take at most 13 characters each, 143 in all,
    // and the fixed text is shorter still.
    char buf[320];
    std::snprintf(buf, sizeof buf,
                  "position (%g, %g, %g) target (%g, %g, %g) up (%g, %g, %g) field %g x %g %s",
                  v.position.x, v.position.y, v.position.z, v.target.x, v.target.y, v.target.z,
                  v.upVector.x, v.upVector.y, v.upVector.z, v.fieldWidth, v.fieldHeight,
                  v.isPerspective ? "perspective" : "parallel");
    return buf;
}

}  // namespace

// The pointer is only a tag to compare. It does not point to a real AcUniqueString, so it must not
// be dereferenced.
const AcUniqueString *AcGsKernelDescriptor::k2DDrawing =
    reinterpret_cast<const AcUniqueString *>(&k2D);
const AcUniqueString *AcGsKernelDescriptor::k3DDrawing =
    reinterpret_cast<const AcUniqueString *>(&k3D);

void AcGsKernelDescriptor::addRequirement(const AcUniqueString *requirement) {
    // Keeps the list free of duplicates, so adding a requirement twice has no further effect.
    if (!hasRequirement(requirement))
        mRequirements.push_back(requirement);
}

bool AcGsKernelDescriptor::hasRequirement(const AcUniqueString *requirement) const {
    for (const auto *r : mRequirements) {
        // Identity of the pointer decides; nothing behind it is read.
        if (r == requirement)
            return true;
    }
    return false;
}

namespace zvacad {

AcGePoint3d HostView::position() const {
    return mState.position;
}
AcGePoint3d HostView::target() const {
    return mState.target;
}
AcGeVector3d HostView::upVector() const {
    return mState.upVector;
}
double HostView::fieldWidth() const {
    return mState.fieldWidth;
}
double HostView::fieldHeight() const {
    return mState.fieldHeight;
}
bool HostView::isPerspective() const {
    return mState.isPerspective;
}
bool HostView::isValid() const {
    return mIsValid;
}

void HostView::setView(const AcGePoint3d &position, const AcGePoint3d &target,
                       const AcGeVector3d &upVector, double fieldWidth, double fieldHeight,
                       Projection projection) {
    // Comes before the assignments, so a call that is made to throw leaves the old view unchanged.
    host().enter("setView");
    mState.position = position;
    mState.target = target;
    mState.upVector = upVector;
    mState.fieldWidth = fieldWidth;
    mState.fieldHeight = fieldHeight;
    // Any projection other than kPerspective counts as parallel.
    mState.isPerspective = projection == kPerspective;
    // Pushed after all fields are set, so the entry holds the complete new view together with its
    // number.
    host().mSetViews.push_back({mNumber, mState});
    host().record("setView " + std::to_string(mNumber) + " " + viewText(mState));
}

void HostView::zoom(double factor) {
    host().enter("zoom");
    // Zero would divide by zero and a negative factor would turn the field size negative. Such a
    // call becomes a fault and the view stays as it was.
    if (factor <= 0.0) {
        host().fault("zoom of view " + std::to_string(mNumber) + " by " + std::to_string(factor));
        return;
    }
    // Zooming in shrinks the field: a factor of 2 takes 10 x 8 to 5 x 4. Position and target do
    // not move, and unlike setView no entry goes into mSetViews.
    mState.fieldWidth /= factor;
    mState.fieldHeight /= factor;
    // %g keeps the transcript short: 1.5 prints as 1.5, where std::to_string would give 1.500000.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", factor);
    host().record("zoom " + std::to_string(mNumber) + " by " + buf);
}

void HostView::update() {
    // Updates are only counted; they leave no transcript line.
    ++mUpdates;
}

}  // namespace zvacad

AcGsView *acgsObtainAcGsView(int viewportNumber, const AcGsKernelDescriptor &descriptor) {
    zvacad::Host &h = host();
    h.enter("acgsObtainAcGsView");
    // The descriptor must ask for 3D drawing; one that holds only the 2D requirement gets null
    // even if the view exists.
    if (!h.mAreViewsAvailable || !descriptor.hasRequirement(AcGsKernelDescriptor::k3DDrawing))
        return nullptr;
    // The current document keeps ownership, so callers must not delete the view. Adding a viewport
    // with the same number destroys it and leaves this pointer dangling.
    return h.view(viewportNumber);
}

bool acgsSetViewParameters(int viewportNumber, const AcGsView *viewP, bool regenRequired,
                           bool rescaleRequired, bool syncRequired) {
    zvacad::Host &h = host();
    h.enter("acgsSetViewParameters");
    zvacad::ViewParamsRecord rec;
    rec.viewport = viewportNumber;
    rec.regen = regenRequired;
    rec.rescale = rescaleRequired;
    rec.sync = syncRequired;
    // Without a view the record keeps its initial view values, but the call is still listed and
    // returns false.
    if (viewP != nullptr) {
        rec.view.position = viewP->position();
        rec.view.target = viewP->target();
        rec.view.upVector = viewP->upVector();
        rec.view.fieldWidth = viewP->fieldWidth();
        rec.view.fieldHeight = viewP->fieldHeight();
        rec.view.isPerspective = viewP->isPerspective();
    }
    // Success needs both a view and a viewport of that number in the current document. The view's
    // values go only into the record; the viewport object is not changed.
    rec.result = viewP != nullptr && h.viewportObject(viewportNumber) != nullptr;
    h.mViewParams.push_back(rec);
    h.record("setViewParameters " + std::to_string(viewportNumber) + " " + viewText(rec.view) +
             " regen " + std::to_string(regenRequired) + " rescale " +
             std::to_string(rescaleRequired) + " sync " + std::to_string(syncRequired));
    return rec.result;
}
