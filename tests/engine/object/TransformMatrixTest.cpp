/*
 * Compares two ways of getting from one transform's space to another: multiplying by a matrix and
 * converting the point directly. Three nested transforms with rotation, uneven scale and one
 * mirrored axis make a wrong multiplication order show up. The second half reads the change
 * stamps, growing numbers by which a caller can tell whether a transform or something above it has
 * moved.
 */
#include <gtest/gtest.h>

#include "engine/object/Matrix4x4.h"
#include "engine/object/SceneObject.h"
#include "engine/object/Transform.h"
#include "engine/runtime/Runtime.h"

namespace engine {
namespace {

void ExpectNear(const Vector3& a, const Vector3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-3);
    EXPECT_NEAR(a.y, b.y, 1e-3);
    EXPECT_NEAR(a.z, b.z, 1e-3);
}

// A chain of rotated, non-uniformly scaled transforms: the matrices agree with the point
// conversions, and the change stamps tell what moved.
TEST(TransformMatrixTest, MatricesAgreeWithPointConversionsAndStampsTellWhatMoved) {
    Runtime runtime;
    SceneObject* a = SceneObject::Create("a");
    SceneObject* b = SceneObject::Create("b", a);
    SceneObject* c = SceneObject::Create("c", b);
    a->transform()->SetLocalPosition({10, -4, 2});
    a->transform()->SetLocalRotation(Quaternion::Euler(10, 20, 30));
    a->transform()->SetLocalScale({2, 0.5f, 1});
    b->transform()->SetLocalPosition({-3, 7, 1});
    b->transform()->SetLocalRotation(Quaternion::Euler(0, 0, 90));
    b->transform()->SetLocalScale({1, 3, -1});
    c->transform()->SetLocalPosition({5, 5, 5});
    c->transform()->SetLocalRotation(Quaternion::Euler(45, 0, 0));
    const Vector3 p(1, 2, 3);
    const Transform* tc = c->transform();
    ExpectNear(tc->localToWorldMatrix().MultiplyPoint(p), tc->TransformPoint(p));
    ExpectNear(tc->worldToLocalMatrix().MultiplyPoint(tc->TransformPoint(p)), p);
    ExpectNear(tc->MatrixRelativeTo(a->transform()).MultiplyPoint(p),
               a->transform()->InverseTransformPoint(tc->TransformPoint(p)));
    ExpectNear(tc->MatrixRelativeTo(nullptr).MultiplyPoint(p), tc->TransformPoint(p));
    // Not an ancestor: through the world.
    SceneObject* other = SceneObject::Create("other");
    other->transform()->SetLocalPosition({1, 1, 1});
    ExpectNear(tc->MatrixRelativeTo(other->transform()).MultiplyPoint(p),
               other->transform()->InverseTransformPoint(tc->TransformPoint(p)));
    // Compared exactly, not within a tolerance: relative to itself a transform gives the identity
    // without rounding.
    EXPECT_EQ(tc->MatrixRelativeTo(tc), Matrix4x4::identity());

    const uint64_t before = tc->ChainStamp();
    // With an argument the chain stops below that transform: here it takes in b and c but not a,
    // so moving a raises the full stamp and leaves this one.
    const uint64_t belowA = tc->ChainStamp(a->transform());
    a->transform()->SetLocalPosition({0, 0, 0});
    EXPECT_GT(tc->ChainStamp(), before) << "a parent moved";
    EXPECT_EQ(tc->ChainStamp(a->transform()), belowA) << "nothing below a moved";
    // This takes b out of the chain. The reparented c must get a new stamp itself, or a matrix
    // kept from before would look current.
    c->SetParent(a);
    EXPECT_GT(tc->ChainStamp(a->transform()), belowA) << "a new parent is a move";
    EXPECT_EQ(Transform::lastChangeStamp(), tc->changeStamp());
}

}  // namespace
}  // namespace engine
