// Points, vectors and matrices: column vectors, right-hand rule (see the header).
#include "zvplat/acad/acad_geometry.h"

#include <cmath>

AcGeTol AcGeContext::gTol;

const AcGePoint2d AcGePoint2d::kOrigin(0.0, 0.0);
const AcGePoint3d AcGePoint3d::kOrigin(0.0, 0.0, 0.0);
// The identity of vector addition, hence all zeros.
const AcGeVector3d AcGeVector3d::kIdentity(0.0, 0.0, 0.0);
const AcGeVector3d AcGeVector3d::kXAxis(1.0, 0.0, 0.0);
const AcGeVector3d AcGeVector3d::kYAxis(0.0, 1.0, 0.0);
const AcGeVector3d AcGeVector3d::kZAxis(0.0, 0.0, 1.0);
// Filled in by the constructor at start-up, so static initialisers in other files must not count
// on it being ready.
const AcGeMatrix3d AcGeMatrix3d::kIdentity;

bool AcGePoint2d::isEqualTo(const AcGePoint2d &other, const AcGeTol &tol) const {
    // The limit itself counts as equal. hypot avoids the overflow that squaring very large
    // differences could cause.
    return std::hypot(x - other.x, y - other.y) <= tol.equalPoint();
}

// ---- vectors ----

double AcGeVector3d::length() const {
    return std::sqrt(lengthSqrd());
}

AcGeVector3d AcGeVector3d::crossProduct(const AcGeVector3d &v) const {
    // X cross Y gives (0*0 - 0*1, 0*0 - 1*0, 1*1 - 0*0) = (0, 0, 1), which is Z, as the right-hand
    // rule asks.
    return {y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x};
}

AcGeVector3d &AcGeVector3d::normalize(const AcGeTol &tol) {
    double len = length();
    // A vector no longer than the tolerance is left unchanged, which avoids a division by zero.
    // The result therefore has length 1 only for longer input.
    if (len > tol.equalVector()) {
        x /= len;
        y /= len;
        z /= len;
    }
    return *this;
}

AcGeVector3d AcGeVector3d::normal(const AcGeTol &tol) const {
    // Normalizes a temporary copy, so this vector keeps its length.
    return AcGeVector3d(*this).normalize(tol);
}

bool AcGeVector3d::isZeroLength(const AcGeTol &tol) const {
    // Uses the same limit as normalize, so for equal tolerances it is true for exactly those
    // vectors that normalize leaves as they are.
    return length() <= tol.equalVector();
}

bool AcGeVector3d::isEqualTo(const AcGeVector3d &v, const AcGeTol &tol) const {
    // The tolerance is an absolute distance between the two tips; it does not scale with the
    // vectors' lengths.
    return (*this - v).length() <= tol.equalVector();
}

AcGeVector3d &AcGeVector3d::rotateBy(double angle, const AcGeVector3d &axis) {
    return transformBy(AcGeMatrix3d::rotation(angle, axis));
}

// Vectors take the matrix without its translation.
AcGeVector3d &AcGeVector3d::transformBy(const AcGeMatrix3d &m) {
    // The copy is needed because x is overwritten before the lines for y and z read the old value.
    AcGeVector3d v = *this;
    x = m.entry[0][0] * v.x + m.entry[0][1] * v.y + m.entry[0][2] * v.z;
    y = m.entry[1][0] * v.x + m.entry[1][1] * v.y + m.entry[1][2] * v.z;
    z = m.entry[2][0] * v.x + m.entry[2][1] * v.y + m.entry[2][2] * v.z;
    return *this;
}

AcGeVector3d &AcGeVector3d::negate() {
    x = -x;
    y = -y;
    z = -z;
    return *this;
}

AcGeVector3d &AcGeVector3d::operator+=(const AcGeVector3d &v) {
    return *this = *this + v;
}

AcGeVector3d &AcGeVector3d::operator-=(const AcGeVector3d &v) {
    return *this = *this - v;
}

AcGeVector3d &AcGeVector3d::operator*=(double s) {
    return *this = *this * s;
}

// ---- points ----

double AcGePoint3d::distanceTo(const AcGePoint3d &p) const {
    return (*this - p).length();
}

bool AcGePoint3d::isEqualTo(const AcGePoint3d &p, const AcGeTol &tol) const {
    return distanceTo(p) <= tol.equalPoint();
}

AcGePoint3d &AcGePoint3d::rotateBy(double angle, const AcGeVector3d &vec,
                                   const AcGePoint3d &wrtPoint) {
    return transformBy(AcGeMatrix3d::rotation(angle, vec, wrtPoint));
}

AcGePoint3d &AcGePoint3d::transformBy(const AcGeMatrix3d &m) {
    AcGePoint3d p = *this;
    // The homogeneous divisor. With a bottom row of 0, 0, 0, 1, as rotations and translations
    // have, it is 1 and the division changes nothing.
    double w = m.entry[3][0] * p.x + m.entry[3][1] * p.y + m.entry[3][2] * p.z + m.entry[3][3];
    // A zero divisor is replaced by 1, so the coordinates stay undivided and do not become
    // infinite or NaN.
    if (w == 0.0)
        w = 1.0;
    // Reads from the copy p throughout, since each pass overwrites one coordinate that the later
    // rows still need.
    for (unsigned int r = 0; r < 3; ++r) {
        (*this)[r] =
            (m.entry[r][0] * p.x + m.entry[r][1] * p.y + m.entry[r][2] * p.z + m.entry[r][3]) / w;
    }
    return *this;
}

AcGePoint3d &AcGePoint3d::operator+=(const AcGeVector3d &v) {
    return *this = *this + v;
}

AcGePoint3d &AcGePoint3d::operator-=(const AcGeVector3d &v) {
    return *this = *this - v;
}

// ---- matrices ----

AcGeMatrix3d::AcGeMatrix3d() {
    setToIdentity();
}

AcGeMatrix3d &AcGeMatrix3d::setToIdentity() {
    for (unsigned int r = 0; r < 4; ++r) {
        for (unsigned int c = 0; c < 4; ++c)
            entry[r][c] = (r == c) ? 1.0 : 0.0;
    }
    return *this;
}

// Replaces the last column only, so a rotation already in the matrix stays. Use setToTranslation
// for a pure shift.
AcGeMatrix3d &AcGeMatrix3d::setTranslation(const AcGeVector3d &v) {
    entry[0][3] = v.x;
    entry[1][3] = v.y;
    entry[2][3] = v.z;
    return *this;
}

AcGeMatrix3d &AcGeMatrix3d::setToTranslation(const AcGeVector3d &v) {
    return setToIdentity().setTranslation(v);
}

// Rodrigues' form of the turn about the unit axis k: R = cI + s[k]x + (1-c)kk^T,
// then conjugated by the shift to the centre: p -> R (p - c) + c.
AcGeMatrix3d &AcGeMatrix3d::setToRotation(double angle, const AcGeVector3d &axis,
                                          const AcGePoint3d &center) {
    // Restores the bottom row and clears the old translation; the code below fills only the upper
    // 3 by 3 part and the last column.
    setToIdentity();
    // The terms below hold only for a unit axis, and normal() does not scale a vector within the
    // tolerance, so callers must pass a longer axis.
    AcGeVector3d k = axis.normal();
    double c = std::cos(angle);
    double s = std::sin(angle);
    double t = 1.0 - c;
    // For 90 degrees about Z, c is 0 and s and t are 1 (up to rounding): entry[0][1] becomes -1,
    // entry[1][0] and entry[2][2] become 1, and X turns into Y.
    entry[0][0] = c + t * k.x * k.x;
    entry[0][1] = t * k.x * k.y - s * k.z;
    entry[0][2] = t * k.x * k.z + s * k.y;
    entry[1][0] = t * k.y * k.x + s * k.z;
    entry[1][1] = c + t * k.y * k.y;
    entry[1][2] = t * k.y * k.z - s * k.x;
    entry[2][0] = t * k.z * k.x - s * k.y;
    entry[2][1] = t * k.z * k.y + s * k.x;
    entry[2][2] = c + t * k.z * k.z;
    AcGeVector3d cv = center.asVector();
    // The rotation part must be complete by now. For the same quarter turn about centre (1, 0, 0),
    // rc is (0, 1, 0) and the shift is (1, -1, 0), which puts the centre back at (1, 0, 0).
    AcGeVector3d rc = AcGeVector3d(cv).transformBy(*this);
    return setTranslation(cv - rc);
}

AcGeVector3d AcGeMatrix3d::translation() const {
    return {entry[0][3], entry[1][3], entry[2][3]};
}

AcGeMatrix3d AcGeMatrix3d::translation(const AcGeVector3d &v) {
    AcGeMatrix3d m;
    return m.setTranslation(v);
}

AcGeMatrix3d AcGeMatrix3d::rotation(double angle, const AcGeVector3d &axis,
                                    const AcGePoint3d &center) {
    AcGeMatrix3d m;
    return m.setToRotation(angle, axis, center);
}

// With column vectors the right-hand matrix acts first: (A * B) applied to p is A applied to B p.
// The sum goes into a separate matrix, so both operands stay intact while they are read.
AcGeMatrix3d AcGeMatrix3d::operator*(const AcGeMatrix3d &m) const {
    AcGeMatrix3d p;
    for (unsigned int r = 0; r < 4; ++r) {
        for (unsigned int c = 0; c < 4; ++c) {
            double sum = 0.0;
            for (unsigned int k = 0; k < 4; ++k)
                sum += entry[r][k] * m.entry[k][c];
            p.entry[r][c] = sum;
        }
    }
    return p;
}

AcGeMatrix3d &AcGeMatrix3d::operator*=(const AcGeMatrix3d &m) {
    // The product is finished before it is assigned, so m may be this same matrix.
    return *this = *this * m;
}

AcGeMatrix3d &AcGeMatrix3d::preMultBy(const AcGeMatrix3d &m) {
    // m ends up on the left, so it acts after the transform already held here.
    return *this = m * *this;
}

AcGeMatrix3d &AcGeMatrix3d::postMultBy(const AcGeMatrix3d &m) {
    // m ends up on the right, so it acts before the transform already held here; the same result
    // as operator*=.
    return *this = *this * m;
}

bool AcGeMatrix3d::isEqualTo(const AcGeMatrix3d &m, const AcGeTol &tol) const {
    for (unsigned int r = 0; r < 4; ++r) {
        for (unsigned int c = 0; c < 4; ++c) {
            // Compared entry by entry against the vector tolerance, translation column included;
            // one entry beyond it is enough to fail.
            if (std::fabs(entry[r][c] - m.entry[r][c]) > tol.equalVector())
                return false;
        }
    }
    return true;
}
