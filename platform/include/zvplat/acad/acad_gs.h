// Graphics views: the camera of a viewport as the display system holds it.
// A view is obtained for a viewport number and moved with setView and zoom;
// acgsSetViewParameters writes its camera back into the viewport.
#pragma once
#include "zvplat/acad/acad_geometry.h"
#include <vector>

class AcUniqueString;

// What a caller asks of the graphics system that draws a view.
class ZVACAD_API AcGsKernelDescriptor {
public:
    static const AcUniqueString *k2DDrawing;
    static const AcUniqueString *k3DDrawing;
    void addRequirement(const AcUniqueString *requirement);
    bool hasRequirement(const AcUniqueString *requirement) const;

private:
    std::vector<const AcUniqueString *> mRequirements;
};

class ZVACAD_API AcGsView {
public:
    enum Projection {
        kParallel = 0,
        kPerspective = 1,
    };
    virtual ~AcGsView() = default;
    virtual AcGePoint3d position() const = 0;
    virtual AcGePoint3d target() const = 0;
    virtual AcGeVector3d upVector() const = 0;
    virtual double fieldWidth() const = 0;
    virtual double fieldHeight() const = 0;
    virtual bool isPerspective() const = 0;
    virtual bool isValid() const = 0;
    virtual void setView(const AcGePoint3d &position, const AcGePoint3d &target,
                         const AcGeVector3d &upVector, double fieldWidth, double fieldHeight,
                         Projection projection = kParallel) = 0;
    // factor > 1 zooms in: the field shrinks by the factor.
    virtual void zoom(double factor) = 0;
    virtual void update() = 0;
};

// The view of the viewport, or null (no such viewport, or no view for it, or
// a descriptor that does not ask for 3D drawing).
ZVACAD_API AcGsView *acgsObtainAcGsView(int viewportNumber, const AcGsKernelDescriptor &descriptor);
ZVACAD_API bool acgsSetViewParameters(int viewportNumber, const AcGsView *viewP, bool regenRequired,
                                      bool rescaleRequired, bool syncRequired = false);
