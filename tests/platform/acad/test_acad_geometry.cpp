// Geometry of the host: turns by the right-hand rule, the order of matrix
// products, cross products and normalising with the tolerance.
#include "zvplat/acad/acad_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// Checks the host's points, vectors and matrices against results worked out by hand. Tables of
// cases feed the turns and cross products, while the order of products, the translation and
// normalising are traced step by step. Turns are tried both in place and through a matrix, so the
// two ways must agree. Comparisons go through expectNear, because pi / 2 is not exact in floating
// point and its cosine comes out as a tiny number instead of 0.
constexpr double kQuarter = std::numbers::pi / 2.0;
constexpr double kEps = 1e-12;

void expectNear(const AcGePoint3d &got, const AcGePoint3d &want) {
    EXPECT_NEAR(got.x, want.x, kEps);
    EXPECT_NEAR(got.y, want.y, kEps);
    EXPECT_NEAR(got.z, want.z, kEps);
}

// Kept apart from the point overload because a matrix treats the two types differently: its
// translation acts on points only.
void expectNear(const AcGeVector3d &got, const AcGeVector3d &want) {
    EXPECT_NEAR(got.x, want.x, kEps);
    EXPECT_NEAR(got.y, want.y, kEps);
    EXPECT_NEAR(got.z, want.z, kEps);
}

// One turn of a point by angle, in radians, about the line through center along axis.
struct PointTurn {
    const char *name;
    AcGeVector3d axis;
    AcGePoint3d center;
    double angle;
    AcGePoint3d point;
    AcGePoint3d expected;
};

// In the first row, (2,1,0) lies at (1,0,0) from the centre; a quarter turn makes that (0,1,0),
// and adding the centre back gives (1,2,0). The last two rows show that the length of the axis has
// no effect while its direction sets the sense of the turn.
const PointTurn kPointTurns[] = {
    {"Z through (1,1,0), positive", {0, 0, 1}, {1, 1, 0}, kQuarter, {2, 1, 0}, {1, 2, 0}},
    {"Z through (1,1,0), negative", {0, 0, 1}, {1, 1, 0}, -kQuarter, {2, 1, 0}, {1, 0, 0}},
    {"X through origin, positive", {1, 0, 0}, {0, 0, 0}, kQuarter, {0, 1, 0}, {0, 0, 1}},
    {"X through origin, negative", {1, 0, 0}, {0, 0, 0}, -kQuarter, {0, 1, 0}, {0, 0, -1}},
    {"Y through (0,0,1), positive", {0, 1, 0}, {0, 0, 1}, kQuarter, {1, 0, 1}, {0, 0, 0}},
    {"Y through (0,0,1), negative", {0, 1, 0}, {0, 0, 1}, -kQuarter, {1, 0, 1}, {0, 0, 2}},
    {"axis not of unit length", {0, 0, 5}, {0, 0, 0}, kQuarter, {1, 0, 0}, {0, 1, 0}},
    {"reversed axis turns the other way", {0, 0, -1}, {0, 0, 0}, kQuarter, {1, 0, 0}, {0, -1, 0}},
};

TEST(AcadGeometry, PointTurnsFollowTheRightHandRuleAboutTheCentre) {
    for (const auto &c : kPointTurns) {
        SCOPED_TRACE(c.name);
        // A copy, since rotateBy changes the point in place and the matrix check below needs the
        // original.
        AcGePoint3d p = c.point;
        p.rotateBy(c.angle, c.axis, c.center);
        expectNear(p, c.expected);
        expectNear(AcGeMatrix3d::rotation(c.angle, c.axis, c.center) * c.point, c.expected);
    }
}

// Has no centre, because a vector is a direction and turns the same way wherever the axis lies.
struct VectorTurn {
    AcGeVector3d axis;
    double angle;
    AcGeVector3d vector;
    AcGeVector3d expected;
};

TEST(AcadGeometry, VectorTurnsIgnoreTheCentreAndFollowTheRightHandRule) {
    const VectorTurn cases[] = {
        {{0, 0, 1}, kQuarter, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, -kQuarter, {1, 0, 0}, {0, -1, 0}},
        {{1, 0, 0}, kQuarter, {0, 1, 0}, {0, 0, 1}}, {{1, 0, 0}, -kQuarter, {0, 1, 0}, {0, 0, -1}},
        {{0, 1, 0}, kQuarter, {0, 0, 1}, {1, 0, 0}}, {{0, 1, 0}, -kQuarter, {0, 0, 1}, {-1, 0, 0}},
    };
    for (const auto &c : cases) {
        // These rows have no name, so the axis and angle identify a failing one.
        SCOPED_TRACE(testing::Message() << "axis (" << c.axis.x << "," << c.axis.y << ","
                                        << c.axis.z << ") angle " << c.angle);
        AcGeVector3d v = c.vector;
        v.rotateBy(c.angle, c.axis);
        expectNear(v, c.expected);
        // A matrix with a translation moves points, not vectors.
        expectNear(AcGeMatrix3d::rotation(c.angle, c.axis, {5, 6, 7}) * c.vector, c.expected);
    }
}

TEST(AcadGeometry, AProductAppliesItsRightFactorFirst) {
    const AcGeMatrix3d shift = AcGeMatrix3d::translation({1, 0, 0});
    const AcGeMatrix3d turn = AcGeMatrix3d::rotation(kQuarter, AcGeVector3d::kZAxis);
    const AcGePoint3d p(1, 0, 0);

    expectNear((shift * turn) * p, {1, 1, 0});  // turned to (0,1,0), then shifted
    expectNear((turn * shift) * p, {0, 2, 0});  // shifted to (2,0,0), then turned

    // Multiplying in place puts the new factor on the right, as postMultBy does, so the turn acts
    // first: (1,0,0) to (0,1,0) to (1,1,0).
    AcGeMatrix3d m = shift;
    m *= turn;
    expectNear(m * p, {1, 1, 0});
    m = shift;
    m.postMultBy(turn);
    expectNear(m * p, {1, 1, 0});
    // Each form starts again from the bare shift, or the products would pile up.
    m = shift;
    // Puts the turn on the left, so the shift acts first: (1,0,0) to (2,0,0) to (0,2,0).
    m.preMultBy(turn);
    expectNear(m * p, {0, 2, 0});
}

TEST(AcadGeometry, SetTranslationKeepsTheTurnAndReplacesTheShift) {
    // Turning about (1,1,0) gives the matrix a translation of its own, (2,0,0), which
    // setTranslation must replace and not add to.
    AcGeMatrix3d m = AcGeMatrix3d::rotation(kQuarter, AcGeVector3d::kZAxis, {1, 1, 0});
    m.setTranslation({0, 0, 3});
    expectNear(m * AcGePoint3d(1, 0, 0), {0, 1, 3});
    expectNear(m.translation(), {0, 0, 3});
    // A new matrix is the identity, so only the shift acts: (1,1,1) + (2,-1,0.5) = (3,0,1.5).
    AcGeMatrix3d t;
    t.setTranslation({2, -1, 0.5});
    expectNear(t * AcGePoint3d(1, 1, 1), {3, 0, 1.5});
}

TEST(AcadGeometry, CrossProductsAreRightHanded) {
    struct Case {
        AcGeVector3d a, b, expected;
    };
    // The fourth row swaps the factors of the first and so flips the sign. The fifth is 2*6 - 3*5
    // = -3, 3*4 - 1*6 = 6, 1*5 - 2*4 = -3. Parallel vectors, in the last row, give zero.
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},   {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},   {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{1, 2, 3}, {4, 5, 6}, {-3, 6, -3}}, {{2, 0, 0}, {4, 0, 0}, {0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.a.x << "," << c.a.y << "," << c.a.z << ") x ("
                                        << c.b.x << "," << c.b.y << "," << c.b.z << ")");
        expectNear(c.a.crossProduct(c.b), c.expected);
    }
}

TEST(AcadGeometry, NormalizeLeavesVectorsWithinTheToleranceUnchanged) {
    // Has length 5, so it becomes (3/5, 0, 4/5).
    AcGeVector3d v(3, 0, 4);
    v.normalize();
    expectNear(v, {0.6, 0, 0.8});

    AcGeVector3d zero;
    zero.normalize();
    expectNear(zero, {0, 0, 0});
    // Dividing by a length of zero would give NaN.
    EXPECT_FALSE(std::isnan(zero.x));

    // Its length of 1e-11 counts as zero under the default tolerance, so it stays as it is.
    AcGeVector3d tiny(1e-11, 0, 0);
    tiny.normalize(AcGeContext::gTol);
    EXPECT_DOUBLE_EQ(tiny.x, 1e-11);

    AcGeTol fine;
    // With the limit at 1e-12, below the vector's 1e-11, the same vector is now long enough to be
    // normalised.
    fine.setEqualVector(1e-12);
    tiny.normalize(fine);
    expectNear(tiny, {1, 0, 0});
}

}  // namespace
