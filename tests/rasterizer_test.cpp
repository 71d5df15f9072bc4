// The shared fixed-point rasteriser and fog pass, on a 16 x 12 frame (centre pixel (7, 5), clip
// bounds 6 and 4 pixels) with records of the earlier program's 32-byte layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>

#include "common/fog.h"
#include "common/rasterizer.h"
#include "tests/raster_frame.h"

namespace common {
namespace {

using quvarin::testing_support::GuardedFrame;
using quvarin::testing_support::Offset;
using quvarin::testing_support::SmallRecord;
using quvarin::testing_support::Strip;


constexpr double kS = 429496729.40000004;
constexpr StripOptions kNormal = {PixelWrite::Normal, false, true, kQuvarinRaster};

std::set<Offset> Draw(GuardedFrame& f, const std::vector<SmallRecord>& db,
                      const StripOptions& o = kNormal) {
    DrawTriangleStrips(db.data(), static_cast<int>(db.size()), f.target, o);
    EXPECT_TRUE(f.GuardsIntact());
    return f.Written();
}

std::set<Offset> Row(int y, int x0, int x1) {
    std::set<Offset> s;
    for (int x = x0; x <= x1; ++x) s.insert({x, y});
    return s;
}
std::set<Offset> Column(int x, int y0, int y1) {
    std::set<Offset> s;
    for (int y = y0; y <= y1; ++y) s.insert({x, y});
    return s;
}

// A triangle whose edge V1 -> V2 is a point draws exactly one line, from V1 to the apex V0.
struct LineCase {
    const char* name;
    double px, py, ax, ay;  // V1 = V2 = P, apex A
    std::set<Offset> pixels;
};

class Lines : public testing::TestWithParam<LineCase> {};

TEST_P(Lines, CoverExactlyTheirPixels) {
    const LineCase& c = GetParam();
    GuardedFrame f(16, 12);
    const auto db = Strip(0x102030, {{c.ax, c.ay, 10}, {c.px, c.py, 10}, {c.px, c.py, 10}});
    EXPECT_EQ(Draw(f, db), c.pixels);
}

INSTANTIATE_TEST_SUITE_P(
    Rasterizer, Lines,
    testing::Values(
        LineCase{"Horizontal", -3, 0, 2, 0, Row(0, -3, 2)},
        LineCase{"SteepIsYMajor", 0, 0, 1, 4, {{0, 0}, {0, 1}, {0, 2}, {1, 3}, {1, 4}}},
        // |dx| = |dy|: x-major (the y-major walk would start at the apex and give (0, -1)).
        LineCase{"TieIsXMajor", 0, 0, 3.5, -3.5, {{0, 0}, {1, -2}, {2, -3}, {3, -4}}},
        LineCase{"ClippedLeft", -20, 0, 2, 0, Row(0, -6, 2)},
        LineCase{"ClippedRight", -2, 0, 20, 0, Row(0, -2, 6)},
        LineCase{"ClippedBelow", 0, -20, 0, 2, Column(0, -4, 2)},
        LineCase{"ClippedAbove", 0, -2, 0, 20, Column(0, -2, 4)},
        LineCase{"RisingEndCutAbove", -6, 0, 6, 8,
                 {{-6, 0}, {-5, 0}, {-4, 1}, {-3, 2}, {-2, 2}, {-1, 3}, {0, 4}}},
        LineCase{"RisingStartCutBelow", -6, -8, 6, 0,
                 {{-1, -4}, {0, -4}, {1, -3}, {2, -2}, {3, -2}, {4, -1}, {5, 0}}},
        LineCase{"FallingEndCutBelow", -6, 0, 6, -8,
                 {{-6, 0}, {-5, -1}, {-4, -2}, {-3, -3}, {-2, -3}, {-1, -4}, {0, -5}}},
        LineCase{"FallingStartCutAbove", -6, 8, 6, 0,
                 {{-1, 4}, {0, 3}, {1, 2}, {2, 1}, {3, 1}, {4, 0}, {5, -1}}},
        LineCase{"YMajorEndCutRight", 0, -6, 8, 6,
                 {{1, -4}, {2, -3}, {2, -2}, {3, -1}, {4, 0}, {4, 1}, {5, 2}, {6, 3}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The edge walk: lines start at V1 and at every whole-pixel step short of V2.
TEST(Rasterizer, EdgeWalkStartsLinesShortOfV2) {
    const std::set<Offset> first = Row(0, -3, 2);
    // The line from (-3, 1) to the apex (2, 0).
    const std::set<Offset> second = {{-3, 1}, {-2, 0}, {-1, 0}, {0, 0}, {1, -1}, {2, -1}};
    std::set<Offset> both = first;
    both.insert(second.begin(), second.end());
    const struct {
        double v2y;
        std::set<Offset> pixels;
    } cases[] = {{0.9, first}, {1.0, first}, {1.5, both}};
    for (const auto& c : cases) {
        GuardedFrame f(16, 12);
        const auto db = Strip(0x102030, {{2, 0, 10}, {-3, 0, 10}, {-3, c.v2y, 10}});
        EXPECT_EQ(Draw(f, db), c.pixels) << "V2 at y " << c.v2y;
    }
}

// A visible triangle, its mirror image (the other winding) and a degenerate one.
constexpr Vec3d kApex = {0, 3, 10}, kLeft = {-3, -2, 10}, kRight = {3, -2, 10};

struct DropCase {
    const char* name;
    uint32_t bits;
    Vec3d v0, v1, v2;
    bool fog, twoSided;
    RasterProfile profile;
    bool drawn;
};

class Drops : public testing::TestWithParam<DropCase> {};

TEST_P(Drops, DrawOrDropTheTriangle) {
    const DropCase& c = GetParam();
    GuardedFrame f(16, 12);
    const StripOptions o = {PixelWrite::Normal, c.fog, c.twoSided, c.profile};
    EXPECT_EQ(!Draw(f, Strip(0x102030 | c.bits, {c.v0, c.v1, c.v2}), o).empty(), c.drawn);
}

constexpr RasterProfile kQ = kQuvarinRaster, kT = kTestWalkRaster;
constexpr uint32_t kEven = VTX_WIND_EVEN, kOdd = VTX_WIND_ODD;

INSTANTIATE_TEST_SUITE_P(
    Rasterizer, Drops,
    testing::Values(
        DropCase{"Visible", 0, kApex, kLeft, kRight, false, false, kQ, true},
        DropCase{"AllLeft", 0, {-7.5, 0, 10}, {-8, 3, 10}, {-9, -3, 10}, false, true, kQ, false},
        DropCase{"AllRight", 0, {7.5, 0, 10}, {8, 3, 10}, {9, -3, 10}, false, true, kQ, false},
        DropCase{"AllAbove", 0, {0, 5.5, 10}, {3, 6, 10}, {-3, 7, 10}, false, true, kQ, false},
        DropCase{"AllBelow", 0, {0, -5.5, 10}, {3, -6, 10}, {-3, -7, 10}, false, true, kQ, false},
        DropCase{"BeyondFarWithFog", 0, {0, 3, 801}, {-3, -2, 900}, {3, -2, 1e4}, true, true, kQ,
                 false},
        DropCase{"BeyondFarWithoutFog", 0, {0, 3, 801}, {-3, -2, 900}, {3, -2, 1e4}, false, true,
                 kQ, true},
        DropCase{"OneVertexInsideFar", 0, {0, 3, 801}, {-3, -2, 799}, {3, -2, 1e4}, true, true,
                 kQ, true},
        DropCase{"NearerThanOne", 0, {0, 3, 1}, kLeft, kRight, false, true, kQ, false},
        DropCase{"AtTheNearLimit", 0, {0, 3, 1.000000011920929}, kLeft, kRight, false, true, kQ,
                 true},
        DropCase{"EarlierProgramsNearLimit", 0, {0, 3, 1.000000013}, kLeft, kRight, false, true,
                 kT, false},
        DropCase{"EarlierProgramAtItsLimit", 0, {0, 3, 1.0000000149011612}, kLeft, kRight, false,
                 true, kT, true},
        DropCase{"BehindTheEye", 0, {0, 3, -5}, kLeft, kRight, false, true, kQ, false},
        // cross > 0 for (apex, left, right), < 0 for (apex, right, left).
        DropCase{"EvenFront", kEven, kApex, kLeft, kRight, false, false, kQ, true},
        DropCase{"EvenBack", kEven, kApex, kRight, kLeft, false, false, kQ, false},
        DropCase{"OddFront", kOdd, kApex, kRight, kLeft, false, false, kQ, true},
        DropCase{"OddBack", kOdd, kApex, kLeft, kRight, false, false, kQ, false},
        DropCase{"NeitherBitBack", 0, kApex, kRight, kLeft, false, false, kQ, true},
        DropCase{"TwoSidedEvenBack", kEven, kApex, kRight, kLeft, false, true, kQ, true},
        DropCase{"TwoSidedOddBack", kOdd, kApex, kLeft, kRight, false, true, kQ, true},
        // Zero area: culled under either winding bit, drawn (as a line) without one.
        DropCase{"FlatEven", kEven, {0, 0, 10}, {-3, -3, 10}, {3, 3, 10}, false, false, kQ,
                 false},
        DropCase{"FlatOdd", kOdd, {0, 0, 10}, {-3, -3, 10}, {3, 3, 10}, false, false, kQ, false},
        DropCase{"FlatNeither", 0, {0, 0, 10}, {-3, -3, 10}, {3, 3, 10}, false, false, kQ, true},
        DropCase{"FlatTwoSided", kEven, {0, 0, 10}, {-3, -3, 10}, {3, 3, 10}, false, true, kQ,
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Rasterizer, FewerThanThreeRecordsDrawNothing) {
    for (int count = 0; count < 3; ++count) {
        GuardedFrame f(16, 12);
        const auto db = Strip(0x102030, {kApex, kLeft, kRight});
        DrawTriangleStrips(db.data(), count, f.target, kNormal);
        EXPECT_TRUE(f.Written().empty()) << count << " records";
    }
}

// Every record after a strip start's first two closes a triangle; a strip start on one of the
// last two records draws nothing and reads nothing past the count.
TEST(Rasterizer, StripStartsSkipTwoRecords) {
    GuardedFrame f(16, 12);
    auto db = Strip(0x102030, {kApex, kLeft, kRight, {0, -4, 10}});
    std::set<Offset> two = Draw(f, db);
    f.Clear();
    db.resize(3);
    const std::set<Offset> one = Draw(f, db);
    EXPECT_FALSE(one.empty());
    EXPECT_GT(two.size(), one.size());

    f.Clear();
    db.push_back({0x102030 | VTX_STRIP_START, {0, -4, 10}});
    db.push_back({0x102030, {5, -4, 10}});
    EXPECT_EQ(Draw(f, db), one);
}

// Emission: an eighth of the colour per visit, saturating per channel, depth untouched.
TEST(Rasterizer, EmissionAddsAnEighthPerVisit) {
    const StripOptions o = {PixelWrite::Emission, false, true, kQuvarinRaster};
    GuardedFrame counts(16, 12);
    Draw(counts, Strip(0x080808, {kApex, kLeft, kRight}), o);  // each channel: the visits
    int most = 0;
    for (int i = 0; i < counts.NumPixels(); ++i) {
        const uint32_t p = counts.target.pixels[i];
        EXPECT_EQ(p >> 16, p & 255);
        EXPECT_EQ(p >> 8 & 255, p & 255);
        most = std::max<int>(most, p & 255);
    }
    EXPECT_GE(most, 4) << "pixels near the apex are visited by several lines";

    GuardedFrame f(16, 12);
    for (int i = 0; i < f.NumPixels(); ++i) f.target.pixels[i] = 0xF0F0F0;
    Draw(f, Strip(0xFF8010, {kApex, kLeft, kRight}), o);
    Draw(f, Strip(0x000008, {kApex, kLeft, kRight}), o);  // overlapping: adds again
    for (int i = 0; i < f.NumPixels(); ++i) {
        const uint32_t n = counts.target.pixels[i] & 255;
        const uint32_t want = std::min(255u, 240 + 31 * n) << 16 |
                              std::min(255u, 240 + 16 * n) << 8 | std::min(255u, 240 + 3 * n);
        EXPECT_EQ(f.target.pixels[i], want) << "pixel " << i << ", " << n << " visits";
        EXPECT_EQ(f.target.depth[i], 1u);
    }
}

// The z that gives the depth word w.
double DepthOfWord(uint32_t w) {
    const double z = kS / (w + 0.5);
    EXPECT_EQ(static_cast<uint32_t>(kS / z), w);
    return z;
}

// Distance: brightness (w - 14316557) / 500000 from 30 to 255 of 255, on colour 0xFF8040.
TEST(Rasterizer, DistanceDarkensWithTheDepthWord) {
    const struct {
        uint32_t word;
        uint32_t level;
    } cases[] = {{600000, 30},     {29316557, 30},   {29816556, 30},    {29816557, 31},
                 {78316557, 128},  {141816556, 254}, {141816557, 255},  {429000000, 255}};
    const StripOptions o = {PixelWrite::Distance, false, true, kQuvarinRaster};
    for (const auto& c : cases) {
        GuardedFrame f(16, 12);
        const double z = DepthOfWord(c.word);
        Draw(f, Strip(0xFF8040, {{0, 3, z}, {-3, -2, z}, {3, -2, z}}), o);
        const uint32_t want = (255 * c.level / 255) << 16 | (128 * c.level / 255) << 8 |
                              (64 * c.level / 255);
        EXPECT_EQ(f.Pixel({0, 0}), want) << "word " << c.word;
        EXPECT_EQ(f.Depth({0, 0}), c.word);
    }
}

// Distance and Normal write only where the word is strictly greater than the stored one.
TEST(Rasterizer, DepthTestIsStrict) {
    const uint32_t stored = 50000000;
    for (PixelWrite mode : {PixelWrite::Distance, PixelWrite::Normal}) {
        for (uint32_t word : {stored, stored + 1}) {
            GuardedFrame f(16, 12);
            for (int i = 0; i < f.NumPixels(); ++i) {
                f.target.pixels[i] = 0x123456;
                f.target.depth[i] = stored;
            }
            const double z = DepthOfWord(word);
            const StripOptions o = {mode, false, true, kQuvarinRaster};
            Draw(f, Strip(0xFFFFFF, {{0, 3, z}, {-3, -2, z}, {3, -2, z}}), o);
            const bool written = word > stored;
            EXPECT_EQ(f.Pixel({0, 0}) != 0x123456, written) << word;
            EXPECT_EQ(f.Depth({0, 0}), written ? word : stored) << word;
        }
    }
}

// Depth words interpolate along the lines: nearer parts of a sloped triangle win.
TEST(Rasterizer, NearerTriangleWinsWhicheverComesFirst) {
    const auto nearRed = Strip(0xFF0000, {{0, 3, 5}, {-3, -2, 5}, {3, -2, 5}});
    const auto farBlue = Strip(0x0000FF, {{0, 3, 6}, {-3, -2, 6}, {3, -2, 6}});
    for (bool redFirst : {true, false}) {
        GuardedFrame f(16, 12);
        Draw(f, redFirst ? nearRed : farBlue);
        Draw(f, redFirst ? farBlue : nearRed);
        EXPECT_EQ(f.Pixel({0, 0}), 0xFF0000u);
    }
}

TEST(Rasterizer, NoModeDrawsNothing) {
    GuardedFrame f(16, 12);
    const StripOptions o = {PixelWrite::None, false, true, kQuvarinRaster};
    EXPECT_TRUE(Draw(f, Strip(0xFFFFFF, {kApex, kLeft, kRight}), o).empty());
}

// Bad input: nothing lands outside the buffers, and NaN draws nothing.
TEST(Rasterizer, BadVerticesStayInsideTheBuffers) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        Vec3d v0, v1, v2;
        bool anything;
    } cases[] = {
        {"NaN x", {nan, 0, 10}, kLeft, kRight, false},
        {"NaN y", kApex, {-3, nan, 10}, kRight, false},
        {"NaN z", kApex, kLeft, {3, -2, nan}, false},
        {"infinite x", {inf, 0, 10}, kLeft, kRight, false},
        {"infinite depth", kApex, kLeft, {3, -2, inf}, true},
        {"zero depth", {0, 3, 0}, kLeft, kRight, false},
        {"beyond the fixed-point range", {2e5, 3, 10}, kLeft, kRight, false},
        {"far apart within the range", {1.3e5, 3, 10}, {-1.3e5, -2, 10}, kRight, false},
        {"large but drawable", {6e4, 3e4, 10}, {-6e4, -2, 10}, {3, -5e4, 10}, true},
        {"huge and tiny", {1e300, -1e300, 10}, {1e-300, 0, 10}, kRight, false},
    };
    for (PixelWrite mode : {PixelWrite::Emission, PixelWrite::Distance, PixelWrite::Normal}) {
        for (const auto& c : cases) {
            GuardedFrame f(16, 12);
            const StripOptions o = {mode, false, true, kQuvarinRaster};
            EXPECT_EQ(!Draw(f, Strip(0x102030, {c.v0, c.v1, c.v2}), o).empty(), c.anything)
                << c.name;
        }
    }
}

// Lines thrown across tiny frames and from every direction never write outside.
TEST(Rasterizer, LinesFromAllDirectionsStayInsideTheBuffers) {
    for (int32_t size : {1, 2, 3, 4, 16}) {
        GuardedFrame f(size, size);
        for (int i = 0; i < 720; ++i) {
            const double a = i * 0.5 * 3.141592653589793 / 180, r = 1.5 + (i % 7) * 11.3;
            const Vec3d p = {r * std::cos(a), r * std::sin(a), 2.0 + i % 5};
            const Vec3d q = {-0.7 * p.y, 0.9 * p.x, 3};
            Draw(f, Strip(0x102030, {p, q, {q.x + 0.4, q.y - 2.5, 4}}));
        }
        EXPECT_TRUE(f.GuardsIntact()) << size;
    }
}

// ---- the fog pass --------------------------------------------------------------------------

// Each width of the fog pass; those this processor lacks are skipped.
class FogWidths : public testing::TestWithParam<FogLanes> {
protected:
    void SetUp() override {
        if (!HasFogLanes(GetParam())) GTEST_SKIP() << "not on this processor";
    }
};

// Unchanged nearer than 30 m, sky colour beyond 800 m, a blend between.
TEST_P(FogWidths, BlendsTowardTheSkyByDepth) {
    const struct {
        uint32_t word;
        int parity;
        uint32_t in, out;
    } cases[] = {
        {14316558, 0, 0x102030, 0x102030},
        {14316558, 1, 0x102030, 0x102030},
        {14316557, 0, 0x102030, 0x102030},  // t = 1.8e-9
        {14316557, 1, 0x102030, 0x112131},  // the extra half lifts each channel past .5
        {14316557, 1, 0xFFFFFF, 0xFFFFFF},  // above the sky's channels: stays below .5
        {536870, 0, 0x000000, 0x88AAEE},    // t = 1.0000018
        {536870, 1, 0x000000, 0x89ABEF},
        {536870, 0, 0xFFFFFF, 0x88AAEE},
        {536869, 1, 0x102030, 0x88AAEE},
        {1, 0, 0x102030, 0x88AAEE},
        {1, 1, 0xFFFFFF, 0x88AAEE},
        {0, 0, 0x102030, 0x88AAEE},
        {1034932, 0, 0xFFFFFF, 0xC4D5F7},  // 415 m, about halfway
        {1034932, 0, 0xFFFFFFFF, 0xC4D5F7},  // the top byte is not a channel
        {537867, 1, 0x88AAEE, 0x88AAEE},   // exactly 136.5, 170.5, 238.5: halves to even
    };
    // Each case at every place of its parity among empty pixels (the fog colour) and nearer ones
    // (kept), in runs of either; the last places have no full run of lanes.
    constexpr int kPixels = 27;
    for (const auto& c : cases) {
        for (uint32_t neighbour : {1u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
            for (int at = c.parity; at < kPixels; at += 2) {
                std::vector<uint32_t> pixels(kPixels, 0x555555), depth(kPixels, neighbour);
                pixels[at] = c.in;
                depth[at] = c.word;
                ApplyFog(GetParam(), pixels.data(), depth.data(), kPixels, kS);
                for (int i = 0; i < kPixels; ++i) {
                    const uint32_t want = i == at ? c.out : neighbour == 1 ? 0x88AAEE : 0x555555;
                    ASSERT_EQ(pixels[i], want) << "word " << c.word << " at index " << at
                                               << ", pixel " << i << " beside " << neighbour;
                }
            }
        }
    }
}

// The widths in lanes, each against the plain pass.
class FogLaneWidths : public FogWidths {};

// The first pixel where the width's words differ from the plain pass's, or -1. Both run over
// copies of the buffers, which are longer than numPixels: words past it must stay as they are.
int FirstDifference(FogLanes lanes, const std::vector<uint32_t>& pixels,
                    const std::vector<uint32_t>& depth, int offset, int numPixels, double scale) {
    std::vector<uint32_t> plain = pixels, wide = pixels;
    ApplyFog(FogLanes::kPlain, plain.data() + offset, depth.data() + offset, numPixels, scale);
    ApplyFog(lanes, wide.data() + offset, depth.data() + offset, numPixels, scale);
    const auto at = std::mismatch(plain.begin(), plain.end(), wide.begin());
    return at.first == plain.end() ? -1 : static_cast<int>(at.first - plain.begin());
}

constexpr double kTestWalkS = 429496736;  // the earlier program's depth scale

// Adversarial buffers of every length up to a few runs of lanes, at unaligned starts, with both
// programs' depth scales: the same words as the plain pass, and nothing written past the end.
TEST_P(FogLaneWidths, MatchThePlainPassWordForWord) {
    const uint32_t edges[] = {0,        1,        536869,   536870,     536871,     537867,
                              1034932,  14316556, 14316557, 14316558,   0x7FFFFFFF, 0x80000000,
                              0x80000001, 0xFFFFFFFF};
    const uint32_t colours[] = {0, 0xFFFFFF, 0x88AAEE, 0x102030, 0xFF000000, 0xFFFFFFFF, 0x7F807F};
    std::mt19937 rng(7);
    auto pick = [&rng](const auto& table) { return table[rng() % std::size(table)]; };
    auto band = [&rng] { return 536870 + static_cast<uint32_t>(rng() % (14316557 - 536870 + 1)); };
    const struct {
        const char* name;
        std::function<uint32_t(int)> depth;  // the word of pixel i
    } fills[] = {
        {"edge words", [&](int) { return pick(edges); }},
        {"band words", [&](int) { return band(); }},
        {"any words", [&](int) { return static_cast<uint32_t>(rng()); }},
        {"one band word among empty ones", [&](int i) { return i == 13 ? band() : 1u; }},
        {"one band word among near ones", [&](int i) { return i == 6 ? band() : 0xFFFFFFFFu; }},
        {"runs of each kind",
         [&](int i) {
             const int kind = i / 5 % 3;
             return kind == 0 ? 1u : kind == 1 ? band() : 0x80000000u;
         }},
    };
    constexpr int kSlack = 9;  // words before and after the pixels handed over
    for (const auto& fill : fills) {
        for (double scale : {kS, kTestWalkS}) {
            for (int numPixels = 0; numPixels <= 41; ++numPixels) {
                for (int offset : {0, 1, 3}) {
                    const int size = offset + numPixels + kSlack;
                    std::vector<uint32_t> pixels(size), depth(size);
                    for (int i = 0; i < size; ++i) {
                        depth[i] = fill.depth(i - offset);
                        pixels[i] = rng() % 2 ? pick(colours) : static_cast<uint32_t>(rng());
                    }
                    const int at =
                        FirstDifference(GetParam(), pixels, depth, offset, numPixels, scale);
                    ASSERT_EQ(at, -1) << fill.name << ", " << numPixels << " pixels from offset "
                                      << offset << ", scale " << scale << ": word " << depth[at]
                                      << " colour " << std::hex << pixels[at];
                }
            }
        }
    }
}

// Every word of the band and its ends, each at an even and an odd index, with varied colours.
TEST_P(FogLaneWidths, MatchThePlainPassOverTheWholeBand) {
    constexpr uint32_t kFirst = 536869, kLast = 14316558;
    constexpr int kChunk = 1 << 20;
    std::vector<uint32_t> pixels(kChunk), depth(kChunk);
    for (double scale : {kS, kTestWalkS}) {
        for (uint32_t first = kFirst; first <= kLast; first += kChunk / 2) {
            const int n = static_cast<int>(std::min<uint32_t>(kChunk / 2, kLast - first + 1)) * 2;
            for (int i = 0; i < n; ++i) {
                depth[i] = first + i / 2;
                pixels[i] = (depth[i] * 2654435761u) ^ (i & 1 ? 0x5A5A5A : 0);
            }
            const int at = FirstDifference(GetParam(), pixels, depth, 0, n, scale);
            ASSERT_EQ(at, -1) << "scale " << scale << ": word " << depth[at] << " at index " << at
                              << ", colour " << std::hex << pixels[at];
        }
    }
}

std::string WidthName(const testing::TestParamInfo<FogLanes>& info) {
    static const char* const kNames[] = {"Plain", "Sse2", "Avx2", "Avx512"};
    return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Fog, FogWidths,
                         testing::Values(FogLanes::kPlain, FogLanes::kSse2, FogLanes::kAvx2,
                                         FogLanes::kAvx512),
                         WidthName);
INSTANTIATE_TEST_SUITE_P(Fog, FogLaneWidths,
                         testing::Values(FogLanes::kSse2, FogLanes::kAvx2, FogLanes::kAvx512),
                         WidthName);

}  // namespace
}  // namespace common
