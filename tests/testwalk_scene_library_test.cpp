/*
 * Tests the scene database that holds walk-through geometry: a flat record array (g_vDB, filled up
 * to g_vDBcount) and a stack of group start marks (g_MatrixStack, g_MatrixStackTop, g_vDBmark).
 * qvPushMatrixStack opens a group that starts at the current record count. qvRotate, qvTranslate
 * and qvScale change only the records from the current mark to the end. qvPopMatrixStack brings
 * back the enclosing mark, so a later outer transform also moves inner groups that are already
 * closed. Death tests check the fatal messages for stack overflow and underflow and for a full
 * database.
 */
#include "testwalk/scene_library.h"

#include <gtest/gtest.h>

#include "platform/headless/headless.h"
#include "tests/test_support.h"

namespace testwalk {
namespace {

// Pi to double precision, used for the quarter turns in the rotation cases.
constexpr double kPi = 3.141592653589793;

class TestwalkSceneLibrary : public ::testing::Test {
protected:
    // Each test starts from a fresh headless platform and an empty scene, so globals set by one
    // test do not leak into the next.
    void SetUp() override {
        plat::headless::Reset();
        qvResetScene();
    }
};
using TestwalkSceneLibraryDeathTest = TestwalkSceneLibrary;

// The default tolerance of 1e-15 absorbs cos(kPi / 2), which is about 6e-17 rather than zero, and
// still catches any sign or axis mistake.
void ExpectNear(const Vec3d& a, const Vec3d& b, double tol = 1e-15) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// ---- reset and group stack ------------------------------------------------------------------

TEST_F(TestwalkSceneLibrary, ResetMakesTheWholeDatabaseTheBaseGroup) {
    // Dirties the colour, the record count and the group stack, so the reset has to clear each of
    // them.
    g_uCurColor = 0x123456;
    AppendVertex(1, 2, 3);
    qvPushMatrixStack();
    AppendVertex(1, 2, 3);
    qvResetScene();
    EXPECT_EQ(g_vDBcount, 0);
    EXPECT_EQ(g_vDBmark, 0);
    EXPECT_EQ(g_uCurColor, 0x808080u);
    // After a reset one group is already open (top 1) with mark 0, so every record belongs to the
    // base group until a push.
    EXPECT_EQ(g_MatrixStackTop, 1);
    EXPECT_EQ(g_MatrixStack[0], 0);
}

TEST_F(TestwalkSceneLibrary, FourteenPushesAfterTheResetSucceed) {
    // Each push saves the count at that moment: on pass i there are i + 1 records, so the mark
    // becomes i + 1, and each pop returns to the previous mark.
    for (int i = 0; i < 14; ++i) {
        AppendVertex(0, 0, i);
        qvPushMatrixStack();
        EXPECT_EQ(g_vDBmark, i + 1);
    }
    EXPECT_EQ(g_MatrixStackTop, 15);
    for (int i = 13; i >= 0; --i) {
        qvPopMatrixStack();
        EXPECT_EQ(g_vDBmark, i);
    }
    EXPECT_EQ(g_MatrixStackTop, 1);
}

// The reset has used one entry, so 14 pushes take the top to 15, and the next push is fatal.
TEST_F(TestwalkSceneLibraryDeathTest, FifteenthPushIsFatal) {
    for (int i = 0; i < 14; ++i) qvPushMatrixStack();
    EXPECT_FATAL(qvPushMatrixStack(), "qvPushMatrixStack overwlow");
}

TEST_F(TestwalkSceneLibraryDeathTest, PopAfterTheBaseGroupIsFatal) {
    qvPopMatrixStack();  // closes the base group: the entry the reset wrote
    EXPECT_EQ(g_MatrixStackTop, 0);
    // Popping the base group leaves no open group and a mark of 0, so a further pop has nothing to
    // close.
    EXPECT_EQ(g_vDBmark, 0);
    EXPECT_FATAL(qvPopMatrixStack(), "qvPushMatrixStack underwflow");
}

// ---- transforms ----------------------------------------------------------------------------

struct RotateCase {
    // Rotation angles in radians about X, Y and Z, the record's position before the call, and the
    // position expected after it.
    double ax, ay, az;
    Vec3d from, to;
};

TEST_F(TestwalkSceneLibrary, RotationSensesAboutEachAxis) {
    // The single-axis rows fix the sense of each rotation, and the mixed rows fix the order X,
    // then Y, then Z. For example, with (0, pi/2, pi/2), Y first sends +X to +Z and Z then leaves
    // it there; Z first would give +Y.
    const RotateCase cases[] = {
        {0, kPi / 2, 0, {1, 0, 0}, {0, 0, 1}},   // +X towards +Z
        {0, kPi / 2, 0, {0, 0, 1}, {-1, 0, 0}},
        {kPi / 2, 0, 0, {0, 1, 0}, {0, 0, 1}},   // +Y towards +Z
        {0, 0, kPi / 2, {1, 0, 0}, {0, 1, 0}},   // +X towards +Y
        {kPi / 2, kPi / 2, 0, {0, 1, 0}, {-1, 0, 0}},  // X first, then Y
        {kPi / 2, 0, kPi / 2, {0, 0, 1}, {1, 0, 0}},   // Z turns what X turned
        {0, kPi / 2, kPi / 2, {1, 0, 0}, {0, 0, 1}},   // Y before Z
    };
    for (const RotateCase& c : cases) {
        // Resetting for each case keeps exactly one record, at index 0, in the base group.
        qvResetScene();
        AppendVertex(c.from.x, c.from.y, c.from.z);
        qvRotate(c.ax, c.ay, c.az);
        SCOPED_TRACE(::testing::Message() << c.ax << " " << c.ay << " " << c.az);
        ExpectNear(g_vDB[0].pos, c.to);
    }
}

// The group opened after the only record is empty (mark 1, count 1), so no transform reaches
// record 0, and exact equality shows no rounding touched it either.
TEST_F(TestwalkSceneLibrary, TransformsOfAnEmptyGroupChangeNothing) {
    AppendVertex(1, 2, 3);
    qvPushMatrixStack();
    qvRotate(1, 2, 3);
    qvTranslate(4, 5, 6);
    qvScale();
    EXPECT_EQ(g_vDB[0].pos.x, 1);
    EXPECT_EQ(g_vDB[0].pos.y, 2);
    EXPECT_EQ(g_vDB[0].pos.z, 3);
}

// The quarter turn about Y sends (1, 0, 0) to (0, 0, 1), and the translate adds (0, 1, 0) to give
// (0, 1, 1). The second record is appended later and keeps its raw position.
TEST_F(TestwalkSceneLibrary, RecordsAppendedAfterATransformAreNotTouchedByIt) {
    qvPushMatrixStack();
    AppendVertex(1, 0, 0);
    qvRotate(0, kPi / 2, 0);
    qvTranslate(0, 1, 0);
    AppendVertex(1, 0, 0);
    ExpectNear(g_vDB[0].pos, {0, 1, 1});
    EXPECT_EQ(g_vDB[1].pos.x, 1);
    EXPECT_EQ(g_vDB[1].pos.y, 0);
    EXPECT_EQ(g_vDB[1].pos.z, 0);
}

// Trace: record 0 lies outside both groups and stays at x 9. Record 1 gets only the outer +10 in
// x, giving 11. Record 2 gets the inner +1 in z and then the outer +10 in x, giving (12, 0, 1).
TEST_F(TestwalkSceneLibrary, OuterGroupTransformMovesClosedInnerGroups) {
    AppendVertex(9, 9, 9);  // base group, outside the outer group
    qvPushMatrixStack();
    AppendVertex(1, 0, 0);
    qvPushMatrixStack();
    AppendVertex(2, 0, 0);
    qvTranslate(0, 0, 1);  // inner only
    qvPopMatrixStack();
    qvTranslate(10, 0, 0);  // outer: both records
    qvPopMatrixStack();
    EXPECT_EQ(g_vDB[0].pos.x, 9);
    EXPECT_EQ(g_vDB[1].pos.x, 11);
    EXPECT_EQ(g_vDB[1].pos.z, 0);
    EXPECT_EQ(g_vDB[2].pos.x, 12);
    EXPECT_EQ(g_vDB[2].pos.z, 1);
}

// qvScale takes no arguments. The exact expected factor is what 0.3f becomes as a double, so the
// comparison fails if the factor were the double 0.3.
TEST_F(TestwalkSceneLibrary, ScaleUsesTheSinglePrecisionThird) {
    AppendVertex(1, -1, 2);
    qvScale();
    EXPECT_EQ(g_vDB[0].pos.x, 0.30000001192092896);
    EXPECT_EQ(g_vDB[0].pos.y, -0.30000001192092896);
    EXPECT_EQ(g_vDB[0].pos.z, 2 * 0.30000001192092896);
}

// ---- records: append and box ----------------------------------------------------------------

TEST_F(TestwalkSceneLibrary, AppendWritesColourBitsAndPosition) {
    // The colour fills the low 24 bits, and AppendVertex ORs the flag bits above them: 0x00ABCDEF
    // with both flags becomes 0x03ABCDEF. AppendVertexMoved offsets from the previous record, (1,
    // 2, 3) + (0.5, -1, 0) = (1.5, 1, 3), and adds no flag bits.
    g_uCurColor = 0x00ABCDEF;
    AppendVertex(1, 2, 3, VTX_STRIP_START | VTX_WIND_ODD);
    AppendVertexMoved(0.5, -1, 0);
    EXPECT_EQ(g_vDBcount, 2);
    EXPECT_EQ(g_vDB[0].uColor, 0x03ABCDEFu);
    EXPECT_EQ(g_vDB[1].uColor, 0x00ABCDEFu);
    EXPECT_EQ(g_vDB[1].pos.x, 1.5);
    EXPECT_EQ(g_vDB[1].pos.y, 1);
    EXPECT_EQ(g_vDB[1].pos.z, 3);
}

TEST_F(TestwalkSceneLibrary, BoxIsTwoStripsOfEightInTheCurrentColour) {
    constexpr uint32_t S = VTX_STRIP_START, E = VTX_WIND_EVEN, O = VTX_WIND_ODD;
    struct Rec {
        Vec3d pos;
        uint32_t bits;
    };
    // Corner (1, 2, 3), edges (4, 5, 6): x1 = 5, y1 = 7, z1 = 9.
    const Rec expected[16] = {
        {{1, 2, 3}, S | E}, {{5, 2, 3}, O}, {{1, 7, 3}, E}, {{5, 7, 3}, O},
        {{1, 7, 9}, E},     {{5, 7, 9}, O}, {{1, 2, 9}, 0}, {{5, 2, 9}, 0},
        {{1, 7, 3}, S | E}, {{1, 7, 9}, O}, {{1, 2, 3}, E}, {{1, 2, 9}, O},
        {{5, 2, 3}, E},     {{5, 2, 9}, O}, {{5, 7, 3}, 0}, {{5, 7, 9}, 0},
    };
    // A record placed before the box shows that the box appends after existing records; this is
    // why there are 17 records and the indices below are shifted by one.
    AppendVertex(0, 0, 0);
    g_uCurColor = 0x112233;
    qvCreateBox(1, 2, 3, 4, 5, 6);
    ASSERT_EQ(g_vDBcount, 17);
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(g_vDB[1 + i].uColor, 0x112233u | expected[i].bits);
        EXPECT_EQ(g_vDB[1 + i].pos.x, expected[i].pos.x);
        EXPECT_EQ(g_vDB[1 + i].pos.y, expected[i].pos.y);
        EXPECT_EQ(g_vDB[1 + i].pos.z, expected[i].pos.z);
    }
    EXPECT_EQ(g_vDBmark, 0);  // the box opens no group of its own
}

// ---- capacity ------------------------------------------------------------------------------

TEST_F(TestwalkSceneLibrary, BoxWithSeventeenRecordsFreeFillsToTheLastSlot) {
    // With 17 slots free, the box's 16 records leave the count at kVDBSize - 1; together with the
    // tests below, this shows that the last slot is never filled.
    g_vDBcount = kVDBSize - 17;
    qvCreateBox(0, 0, 0, 1, 1, 1);
    EXPECT_EQ(g_vDBcount, kVDBSize - 1);
}

TEST_F(TestwalkSceneLibraryDeathTest, BoxWithSixteenRecordsFreeIsFatal) {
    g_vDBcount = kVDBSize - 16;
    // qvCreateBox raises the error itself when only 16 slots are free, instead of failing partway
    // through its appends.
    EXPECT_FATAL(qvCreateBox(0, 0, 0, 1, 1, 1), "g_vDB overflow in qvCreateBox()");
}

TEST_F(TestwalkSceneLibraryDeathTest, AppendOfTheLastRecordIsFatal) {
    g_vDBcount = kVDBSize - 2;
    // This append brings the count to kVDBSize - 1; any further append is fatal.
    AppendVertex(0, 0, 0);
    EXPECT_EQ(g_vDBcount, kVDBSize - 1);
    EXPECT_FATAL(AppendVertex(0, 0, 0), "g_vDB overflow");
}

}  // namespace
}  // namespace testwalk
