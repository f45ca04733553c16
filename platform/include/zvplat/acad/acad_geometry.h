// Points, vectors and matrices of the CAD host in double-precision world
// coordinates.
//
// Conventions the expected values of the view and object movements rest on:
// - right-handed coordinates, and the right-hand rule for turns: a positive
//   angle about an axis turns counter-clockwise as seen from the axis' tip
//   looking back at its foot (a quarter turn about Z takes X to Y);
// - column vectors: a matrix applied to a point is M * p, the translation
//   sits in the last column, and a product A * B applied to a point applies
//   its right factor B first, then A;
// - normalize leaves a vector unchanged when its length is within the
//   tolerance's equalVector (a zero vector has no direction).
#pragma once
#include "zvplat/acad/acad_types.h"

class AcGeTol {
public:
    AcGeTol() = default;
    double equalPoint() const { return mEqualPoint; }
    double equalVector() const { return mEqualVector; }
    void setEqualPoint(double value) { mEqualPoint = value; }
    void setEqualVector(double value) { mEqualVector = value; }

private:
    double mEqualPoint = 1e-10;
    double mEqualVector = 1e-10;
};

struct AcGeContext {
    ZVACAD_API static AcGeTol gTol;
};

class AcGeMatrix3d;
class AcGeVector3d;

class ZVACAD_API AcGePoint2d {
public:
    AcGePoint2d() = default;
    AcGePoint2d(double xx, double yy) : x(xx), y(yy) {}
    bool isEqualTo(const AcGePoint2d &other, const AcGeTol &tol = AcGeContext::gTol) const;
    static const AcGePoint2d kOrigin;
    double x = 0.0;
    double y = 0.0;
};

class ZVACAD_API AcGeVector3d {
public:
    AcGeVector3d() = default;
    AcGeVector3d(double xx, double yy, double zz) : x(xx), y(yy), z(zz) {}

    static const AcGeVector3d kIdentity;
    static const AcGeVector3d kXAxis;
    static const AcGeVector3d kYAxis;
    static const AcGeVector3d kZAxis;

    double length() const;
    double lengthSqrd() const { return x * x + y * y + z * z; }
    double dotProduct(const AcGeVector3d &v) const { return x * v.x + y * v.y + z * v.z; }
    // this × v
    AcGeVector3d crossProduct(const AcGeVector3d &v) const;
    AcGeVector3d &normalize(const AcGeTol &tol = AcGeContext::gTol);
    AcGeVector3d normal(const AcGeTol &tol = AcGeContext::gTol) const;
    bool isZeroLength(const AcGeTol &tol = AcGeContext::gTol) const;
    bool isEqualTo(const AcGeVector3d &v, const AcGeTol &tol = AcGeContext::gTol) const;
    // Turns the vector by angle about axis (right-hand rule).
    AcGeVector3d &rotateBy(double angle, const AcGeVector3d &axis);
    AcGeVector3d &transformBy(const AcGeMatrix3d &m);
    AcGeVector3d &negate();

    AcGeVector3d operator+(const AcGeVector3d &v) const { return {x + v.x, y + v.y, z + v.z}; }
    AcGeVector3d operator-(const AcGeVector3d &v) const { return {x - v.x, y - v.y, z - v.z}; }
    AcGeVector3d operator-() const { return {-x, -y, -z}; }
    AcGeVector3d operator*(double s) const { return {x * s, y * s, z * s}; }
    AcGeVector3d operator/(double s) const { return {x / s, y / s, z / s}; }
    AcGeVector3d &operator+=(const AcGeVector3d &v);
    AcGeVector3d &operator-=(const AcGeVector3d &v);
    AcGeVector3d &operator*=(double s);
    double operator[](unsigned int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    double &operator[](unsigned int i) { return i == 0 ? x : (i == 1 ? y : z); }

    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

inline AcGeVector3d operator*(double s, const AcGeVector3d &v) {
    return v * s;
}

class ZVACAD_API AcGePoint3d {
public:
    AcGePoint3d() = default;
    AcGePoint3d(double xx, double yy, double zz) : x(xx), y(yy), z(zz) {}

    static const AcGePoint3d kOrigin;

    double distanceTo(const AcGePoint3d &p) const;
    bool isEqualTo(const AcGePoint3d &p, const AcGeTol &tol = AcGeContext::gTol) const;
    // Turns the point by angle about the axis through wrtPoint (right-hand rule).
    AcGePoint3d &rotateBy(double angle, const AcGeVector3d &vec,
                          const AcGePoint3d &wrtPoint = AcGePoint3d::kOrigin);
    AcGePoint3d &transformBy(const AcGeMatrix3d &m);
    AcGeVector3d asVector() const { return {x, y, z}; }

    AcGeVector3d operator-(const AcGePoint3d &p) const { return {x - p.x, y - p.y, z - p.z}; }
    AcGePoint3d operator+(const AcGeVector3d &v) const { return {x + v.x, y + v.y, z + v.z}; }
    AcGePoint3d operator-(const AcGeVector3d &v) const { return {x - v.x, y - v.y, z - v.z}; }
    AcGePoint3d &operator+=(const AcGeVector3d &v);
    AcGePoint3d &operator-=(const AcGeVector3d &v);
    double operator[](unsigned int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    double &operator[](unsigned int i) { return i == 0 ? x : (i == 1 ? y : z); }

    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// A 4 × 4 matrix acting on column vectors (see the top of this header).
class ZVACAD_API AcGeMatrix3d {
public:
    AcGeMatrix3d();  // the identity

    static const AcGeMatrix3d kIdentity;

    AcGeMatrix3d &setToIdentity();
    // Replaces the translation column, keeps the rest.
    AcGeMatrix3d &setTranslation(const AcGeVector3d &v);
    AcGeMatrix3d &setToTranslation(const AcGeVector3d &v);
    AcGeMatrix3d &setToRotation(double angle, const AcGeVector3d &axis,
                                const AcGePoint3d &center = AcGePoint3d::kOrigin);
    AcGeVector3d translation() const;

    static AcGeMatrix3d translation(const AcGeVector3d &v);
    // Turn by angle about the axis through center, right-hand rule.
    static AcGeMatrix3d rotation(double angle, const AcGeVector3d &axis,
                                 const AcGePoint3d &center = AcGePoint3d::kOrigin);

    // (this * m) applied to a point applies m first.
    AcGeMatrix3d operator*(const AcGeMatrix3d &m) const;
    AcGeMatrix3d &operator*=(const AcGeMatrix3d &m);  // this = this * m
    AcGeMatrix3d &preMultBy(const AcGeMatrix3d &m);   // this = m * this
    AcGeMatrix3d &postMultBy(const AcGeMatrix3d &m);  // this = this * m
    bool isEqualTo(const AcGeMatrix3d &m, const AcGeTol &tol = AcGeContext::gTol) const;

    double operator()(unsigned int row, unsigned int column) const { return entry[row][column]; }
    double &operator()(unsigned int row, unsigned int column) { return entry[row][column]; }

    double entry[4][4];
};

inline AcGePoint3d operator*(const AcGeMatrix3d &m, const AcGePoint3d &p) {
    return AcGePoint3d(p).transformBy(m);
}
inline AcGeVector3d operator*(const AcGeMatrix3d &m, const AcGeVector3d &v) {
    return AcGeVector3d(v).transformBy(m);
}
