// The headless backend that the program tests drive: clock, queue, window geometry, pixels.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cfenv>
#include <thread>
#include <vector>

#include "platform/headless/headless.h"

namespace hl = plat::headless;
using plat::Msg;

namespace {

// Command IDs 100 to 102 back the three items of the single "Pick" popup, so the radio-check test
// can address A and B as one group and C alone.
constexpr uint32_t kCmdA = 100, kCmdB = 101, kCmdC = 102;
const plat::MenuItem kItems[] = {{"&A", kCmdA}, {"B", kCmdB}, {"C", kCmdC}};
const plat::MenuPopup kPopups[] = {{"Pick", kItems, 3}};
const plat::MenuTemplate kMenu = {kPopups, 1};

// What the window procedure saw, in order.
std::vector<plat::Message> g_seen;

// Logs every message before default handling, so tests can compare the exact order of sent and
// dispatched messages; posting quit on Destroy is what lets GetMessage return 0 once a closed
// window is gone.
plat::LResult Proc(plat::Window* w, Msg msg, plat::WParam wp, plat::LParam lp) {
    g_seen.push_back({w, msg, wp, lp});
    if (msg == Msg::Destroy) plat::PostQuit(0);
    return plat::DefaultWindowProc(w, msg, wp, lp);
}

// Reduces the log to message kinds, so one vector comparison checks the order without the
// parameters.
std::vector<Msg> SeenKinds() {
    std::vector<Msg> out;
    for (const auto& m : g_seen) out.push_back(m.msg);
    return out;
}

class Headless : public ::testing::Test {
protected:
    // Each test starts from an empty backend and an empty log, since the backend's clock, queue,
    // window and class registry otherwise carry over between tests.
    void SetUp() override {
        hl::Reset();
        g_seen.clear();
    }
    // Resetting again after each test also undoes the floating-point modes that some tests change,
    // so later tests in the same process are not affected.
    void TearDown() override { hl::Reset(); }

    // The window is placed at (100, 50); the default outer size of 488 x 324 gives the 472 x 266
    // client area that several tests below expect.
    plat::Window* OpenWindow(int outerW = 488, int outerH = 324) {
        const plat::WindowClass wc = {"test", Proc, 103, &kMenu};
        EXPECT_TRUE(plat::RegisterWindowClass(wc));
        return plat::CreateMainWindow("test", "title", 100, 50, outerW, outerH);
    }

    // Drains the queue (dispatching) until it is empty.
    static void Drain() {
        // PeekMessagePresent runs the idle hook only on an empty queue, so a hook that keeps
        // posting would keep this loop going; the tests that use Drain set no hook.
        plat::Message m;
        while (plat::PeekMessagePresent()) {
            plat::GetMessage(m);
            plat::DispatchMessage(m);
        }
    }
};

// ---- clock -------------------------------------------------------------------------------

TEST_F(Headless, ClockMovesOnlyBySleepAndControls) {
    EXPECT_EQ(plat::TickCount(), 0u);
    plat::Sleep(16);
    plat::Sleep(34);
    EXPECT_EQ(plat::TickCount(), 50u);
    EXPECT_EQ(hl::SleptMs(), 50u);
    hl::AdvanceTick(7);
    EXPECT_EQ(plat::TickCount(), 57u);
    // AdvanceTick moves the clock but not the sleep total, so a test can tell time that the code
    // slept from time the test injected.
    EXPECT_EQ(hl::SleptMs(), 50u);  // the test's own advances are not sleeps
    // 0xFFFFFFF0 plus 0x20 is 0x1_0000_0010, which modulo 2^32 reads back as 0x10.
    hl::SetTick(0xFFFFFFF0u);
    plat::Sleep(0x20);
    EXPECT_EQ(plat::TickCount(), 0x10u);  // wraps
}

TEST_F(Headless, TickHookRunsBeforeEachReading) {
    // The hook runs before each reading, so every TickCount call returns a value 3 higher than the
    // one before it; clearing the hook stops the advance.
    hl::SetTickHook([] { hl::AdvanceTick(3); });
    EXPECT_EQ(plat::TickCount(), 3u);
    EXPECT_EQ(plat::TickCount(), 6u);
    hl::SetTickHook(nullptr);
    EXPECT_EQ(plat::TickCount(), 6u);
}

// ---- queue -------------------------------------------------------------------------------

TEST_F(Headless, CreateIsSentBeforeCreateMainWindowReturns) {
    plat::Window* w = OpenWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(hl::MainWindow(), w);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].msg, Msg::Create);
    EXPECT_EQ(g_seen[0].window, w);
}

// Send bypasses the queue and reaches Proc at once, while posted messages wait until they are
// fetched and dispatched in order; the quit posted last comes out after both keys.
TEST_F(Headless, SendRunsAtOncePostWaitsInOrder) {
    plat::Window* w = OpenWindow();
    g_seen.clear();
    plat::PostMessage(w, Msg::KeyDown, 'W', 0);
    plat::PostMessage(w, Msg::KeyUp, 'W', 0);
    plat::SendMessage(w, Msg::Command, kCmdB, 0);
    EXPECT_EQ(SeenKinds(), std::vector<Msg>{Msg::Command});  // posted ones still queued

    plat::PostQuit(3);
    plat::Message m;
    ASSERT_EQ(plat::GetMessage(m), 1);
    EXPECT_EQ(m.msg, Msg::KeyDown);
    plat::DispatchMessage(m);
    ASSERT_EQ(plat::GetMessage(m), 1);
    EXPECT_EQ(m.msg, Msg::KeyUp);
    plat::DispatchMessage(m);
    EXPECT_EQ(plat::GetMessage(m), 0);  // quit, with its code
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_EQ(SeenKinds(), (std::vector<Msg>{Msg::Command, Msg::KeyDown, Msg::KeyUp}));
}

TEST_F(Headless, IdleHookFeedsAnEmptyQueue) {
    plat::Window* w = OpenWindow();
    int calls = 0;
    // PeekMessagePresent calls the hook only when the queue is empty, so the second peek, with the
    // first KeyDown still queued, makes no call.
    hl::SetIdleHook([&] {
        ++calls;
        plat::PostMessage(w, Msg::KeyDown, 'A', 0);
    });
    EXPECT_TRUE(plat::PeekMessagePresent());  // the hook posted
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(plat::PeekMessagePresent());  // not empty: no hook call
    EXPECT_EQ(calls, 1);
    plat::Message m;
    plat::GetMessage(m);
    // The first GetMessage takes the message from the first peek; the second finds the queue
    // empty, calls the hook, and returns the KeyDown that the hook just posted.
    plat::GetMessage(m);  // empty again: the hook supplies the message
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(m.msg, Msg::KeyDown);
}

TEST_F(Headless, PeekWithoutHookReportsEmpty) { EXPECT_FALSE(plat::PeekMessagePresent()); }

TEST_F(Headless, GetMessageThatWouldBlockAbortsInsteadOfHanging) {
    // Death tests under the threadsafe style re-run the test binary for each statement rather than
    // forking the current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With no hook and an empty queue, GetMessage aborts instead of blocking, so a test that is
    // missing input fails quickly rather than hanging.
    EXPECT_DEATH(
        {
            plat::Message m;
            plat::GetMessage(m);
        },
        "GetMessage would wait for ever");
    // A hook that posts nothing would leave GetMessage waiting in the same way, so that case
    // aborts too, with its own message.
    EXPECT_DEATH(
        {
            hl::SetIdleHook([] {});
            plat::Message m;
            plat::GetMessage(m);
        },
        "idle hook posted nothing");
}

TEST_F(Headless, PaintComesAfterPostedMessagesAndOnlyOnce) {
    plat::Window* w = OpenWindow();
    plat::ShowWindow(w, plat::Show::Normal);
    // The first show makes the window need a paint; that Paint is drained here so it does not
    // appear in the log checked below.
    Drain();  // the first show's paint
    g_seen.clear();
    // Two invalidations merge into one pending paint, and it is delivered only after the posted
    // KeyDown, which is why the expected log has exactly one Paint and it comes last.
    plat::InvalidateClient(w);
    plat::InvalidateClient(w);
    plat::PostMessage(w, Msg::KeyDown, 'S', 0);
    Drain();
    EXPECT_EQ(SeenKinds(), (std::vector<Msg>{Msg::KeyDown, Msg::Paint}));
}

TEST_F(Headless, CloseDestroysAndQuits) {
    plat::Window* w = OpenWindow();
    g_seen.clear();
    // Dispatching Close lets default handling destroy the window, which sends Destroy straight
    // into Proc; the KeyDown queued behind Close is dropped with the window, so the next
    // GetMessage sees only the quit.
    plat::PostMessage(w, Msg::Close, 0, 0);
    plat::PostMessage(w, Msg::KeyDown, 'W', 0);  // dropped with the window
    plat::Message m;
    ASSERT_EQ(plat::GetMessage(m), 1);
    plat::DispatchMessage(m);
    EXPECT_EQ(SeenKinds(), (std::vector<Msg>{Msg::Close, Msg::Destroy}));
    EXPECT_EQ(hl::MainWindow(), nullptr);
    // Queries on a destroyed window return an empty rectangle and set a nonzero last-error code.
    EXPECT_EQ(plat::GetClientRect(w).right, 0);  // a destroyed window is no window
    EXPECT_NE(plat::LastErrorCode(), 0u);
    int cw = 0;
    hl::WindowPixels(&cw, nullptr);  // its last picture stays inspectable
    EXPECT_EQ(cw, 472);
    EXPECT_EQ(plat::GetMessage(m), 0);
}

// ---- window geometry ---------------------------------------------------------------------

TEST_F(Headless, ClientAreaIsOuterLessFrameAndMenu) {
    struct Case {
        int outerW, outerH, clientW, clientH;
    };
    // In both cases the client area is 16 pixels narrower and 58 pixels shorter than the outer
    // size: 488 - 472 = 802 - 786 = 16 and 324 - 266 = 450 - 392 = 58.
    for (const Case c : {Case{488, 324, 472, 266}, Case{802, 450, 786, 392}}) {
        hl::Reset();
        plat::Window* w = OpenWindow(c.outerW, c.outerH);
        const plat::Rect client = plat::GetClientRect(w);
        EXPECT_EQ(client.right, c.clientW);
        EXPECT_EQ(client.bottom, c.clientH);
        const plat::Rect outer = plat::GetWindowRect(w);
        EXPECT_EQ(outer.left, 100);
        EXPECT_EQ(outer.top, 50);
        EXPECT_EQ(outer.right - outer.left, c.outerW);
        EXPECT_EQ(outer.bottom - outer.top, c.outerH);
    }
}

TEST_F(Headless, FirstShowSendsFocusAndSize) {
    plat::Window* w = OpenWindow();
    g_seen.clear();
    plat::ShowWindow(w, plat::Show::Normal);
    // Both messages are sent during ShowWindow, not queued; Size packs the client width into the
    // low word and the height into the high word of lParam.
    ASSERT_EQ(SeenKinds(), (std::vector<Msg>{Msg::SetFocus, Msg::Size}));
    EXPECT_EQ(plat::LowWord(g_seen[1].lParam), 472u);
    EXPECT_EQ(plat::HighWord(g_seen[1].lParam), 266u);
}

TEST_F(Headless, UserResizeMinimiseAndRestoreAreQueued) {
    plat::Window* w = OpenWindow();
    g_seen.clear();
    // A user resize sets the client size directly and derives the outer size from it, 640 + 16 =
    // 656 wide; Proc sees nothing yet, because the Size messages are only queued.
    hl::ResizeClient(640, 360);
    EXPECT_EQ(plat::GetClientRect(w).right, 640);
    EXPECT_EQ(plat::GetWindowRect(w).right - plat::GetWindowRect(w).left, 656);
    EXPECT_TRUE(g_seen.empty());
    // While minimised, the client area reads as 0 x 0; restoring brings back the size from before.
    hl::Minimize();
    EXPECT_EQ(plat::GetClientRect(w).right, 0);
    EXPECT_EQ(plat::GetClientRect(w).bottom, 0);
    hl::Restore();
    EXPECT_EQ(plat::GetClientRect(w).right, 640);
    EXPECT_EQ(plat::GetClientRect(w).bottom, 360);
    plat::Message m;
    std::vector<uint32_t> sizes;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(plat::GetMessage(m), 1);
        ASSERT_EQ(m.msg, Msg::Size);
        sizes.push_back(static_cast<uint32_t>(m.lParam));
    }
    // The three queued Size messages carry height << 16 | width: 640 x 360 after the resize, 0 for
    // the minimise, and 640 x 360 again after the restore.
    EXPECT_EQ(sizes, (std::vector<uint32_t>{360u << 16 | 640u, 0u, 360u << 16 | 640u}));
}

TEST_F(Headless, FullscreenCoversTheScreenAndComesBack) {
    hl::SetScreenSize(1280, 720);
    plat::Window* w = OpenWindow();
    plat::Menu* menu = plat::GetWindowMenu(w);
    ASSERT_NE(menu, nullptr);
    plat::ShowWindow(w, plat::Show::Normal);

    // The fullscreen path removes the menu, swaps in the popup style, applies the frame change and
    // then maximises; SetWindowStyle returns the previous style, whose bits the test checks.
    plat::SetWindowMenu(w, nullptr);
    EXPECT_EQ(plat::SetWindowStyle(w, plat::Style::Popup) & 0x00CF0000u, 0x00CF0000u);
    plat::ApplyFrameChange(w);
    plat::ShowWindow(w, plat::Show::Maximized);
    EXPECT_TRUE(hl::Fullscreen());
    EXPECT_FALSE(hl::MenuAttached());
    // In fullscreen the client area equals the screen size set above, and the last message sent to
    // Proc is the matching Size.
    EXPECT_EQ(plat::GetClientRect(w).right, 1280);
    EXPECT_EQ(plat::GetClientRect(w).bottom, 720);
    EXPECT_EQ(g_seen.back().msg, Msg::Size);

    // The way back reverses each step: menu on, restore, overlapped style, frame change, normal
    // show; the client area returns to 472 x 266.
    plat::SetWindowMenu(w, menu);
    plat::ShowWindow(w, plat::Show::Restore);
    EXPECT_EQ(plat::SetWindowStyle(w, plat::Style::Overlapped), 0x800B0000u);
    plat::ApplyFrameChange(w);
    plat::ShowWindow(w, plat::Show::Normal);
    EXPECT_FALSE(hl::Fullscreen());
    EXPECT_TRUE(hl::MenuAttached());
    EXPECT_EQ(plat::GetClientRect(w).right, 472);
    EXPECT_EQ(plat::GetClientRect(w).bottom, 266);
}

TEST_F(Headless, RadioChecksStayWithinTheirGroup) {
    plat::Window* w = OpenWindow();
    plat::Menu* menu = plat::GetWindowMenu(w);
    // CheckMenuRadio checks one item within the range from its first to its second command and
    // clears the rest of that range; C is its own one-item range, so it stays checked when the A
    // to B group moves to B.
    plat::CheckMenuRadio(menu, kCmdA, kCmdB, kCmdA);
    plat::CheckMenuRadio(menu, kCmdC, kCmdC, kCmdC);
    plat::CheckMenuRadio(menu, kCmdA, kCmdB, kCmdB);
    EXPECT_FALSE(hl::MenuChecked(kCmdA));
    EXPECT_TRUE(hl::MenuChecked(kCmdB));
    EXPECT_TRUE(hl::MenuChecked(kCmdC));
}

// ---- pixels ------------------------------------------------------------------------------

// A 4 x 2 source picture, top row first, in a memory context.
class HeadlessPixels : public Headless {
protected:
    // Each entry is 0xRRGGBB in the low 24 bits, stored row-major, so kSrc[y * 4 + x] is column x
    // of row y.
    static constexpr uint32_t kSrc[8] = {
        0x000000, 0x040404, 0x102030, 0x203040,  // top row
        0x080808, 0x0C0C0C, 0x305070, 0x406080,  // bottom row
    };
    plat::Window* w = nullptr;
    plat::Context* dc = nullptr;
    plat::Context* mem = nullptr;
    plat::Surface* surface = nullptr;

    // The 4 x 2 surface is selected into a memory context made from the window's context, and its
    // pixels are filled with kSrc, giving every pixel test the same source.
    void SetUp() override {
        Headless::SetUp();
        w = OpenWindow();
        dc = plat::GetWindowContext(w);
        mem = plat::CreateMemoryContext(dc);
        surface = plat::CreateSurface(dc, 4, 2);
        plat::SelectSurface(mem, surface);
        int sw = 0, sh = 0;
        uint32_t* px = plat::SurfacePixels(surface, &sw, &sh);
        ASSERT_EQ(sw * sh, 8);
        std::copy(std::begin(kSrc), std::end(kSrc), px);
    }

    // The top-left width x height pixels of the client area.
    static std::vector<uint32_t> Client(int width, int height) {
        // The window's pixel buffer is row-major with a stride equal to the client width cw, which
        // is why rows are indexed as y * cw.
        int cw = 0, ch = 0;
        const std::vector<uint32_t> all = hl::WindowPixels(&cw, &ch);
        std::vector<uint32_t> out;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) out.push_back(all[y * cw + x]);
        return out;
    }
};

TEST_F(HeadlessPixels, HalftoneAveragesWhereColorOnColorPicks) {
    struct Case {
        plat::StretchMode mode;
        int dw, dh, sh;  // the source is 4 wide
        std::vector<uint32_t> expect;
    };
    // For ColorOnColor, destination column 0 maps its centre 0.5 to source x = 0.5 * 4 / 2 = 1.0,
    // which is column 1, and column 1 maps to 3; the row centre 0.5 maps to source row 1, the
    // bottom row. In the 4 to 3 case the middle pixel takes half of 0x040404 and half of 0x102030,
    // so its low byte is (4 * 2 + 0x30 * 2) / 4 = 0x1A.
    const Case cases[] = {
        // 2 x 2 boxes, rounded to nearest: (0 + 4 + 8 + 12) / 4 = 6; (0x10 + ... + 0x40) / 4 = 0x28
        {plat::StretchMode::Halftone, 2, 1, 2, {0x060606, 0x284058}},
        // the pixel under each destination centre: columns 1 and 3 of the bottom row
        {plat::StretchMode::ColorOnColor, 2, 1, 2, {0x0C0C0C, 0x406080}},
        {plat::StretchMode::Halftone, 4, 2, 2, std::vector<uint32_t>(std::begin(kSrc), std::end(kSrc))},
        // the top row, 4 -> 3 columns: overlap weights 3:1, 2:2, 1:3 (in quarters)
        {plat::StretchMode::Halftone, 3, 1, 1, {0x010101, 0x0A121A, 0x1C2C3C}},
    };
    for (const Case& c : cases) {
        plat::SetStretchMode(dc, c.mode);
        plat::StretchCopy(dc, 0, 0, c.dw, c.dh, mem, 0, 0, 4, c.sh);
        EXPECT_EQ(Client(c.dw, c.dh), c.expect)
            << "mode " << static_cast<int>(c.mode) << ", " << c.dw << " x " << c.dh;
    }
    // Each copy made on this thread is shown at once, so the four cases give four presents.
    EXPECT_EQ(hl::Presents(), 4u);
}

// Integer shrinks take a fast path; each result must be the rounded mean of its box, whatever
// the unused top byte of the source holds, also in an odd last column.
TEST_F(Headless, HalftoneBoxIsTheRoundedMeanOfEachBox) {
    constexpr int kW = 28, kH = 8;
    std::vector<uint32_t> src(kW * kH);
    uint32_t seed = 12345;
    // The generator fills all four bytes of each pixel, including the top byte, which the expected
    // value never reads, because only bytes 0 to 2 are summed.
    for (uint32_t& p : src) p = seed = seed * 1664525u + 1013904223u;
    plat::Window* w = OpenWindow();
    plat::Context* dc = plat::GetWindowContext(w);
    plat::Context* mem = plat::CreateMemoryContext(dc);
    plat::Surface* s = plat::CreateSurface(dc, kW, kH);
    plat::SelectSurface(mem, s);
    std::copy(src.begin(), src.end(), plat::SurfacePixels(s, nullptr, nullptr));
    plat::SetStretchMode(dc, plat::StretchMode::Halftone);
    struct Box {
        int kx, ky;
    };
    for (const Box b : {Box{2, 2}, Box{4, 4}, Box{2, 1}, Box{4, 2}, Box{2, 8}, Box{7, 1}, Box{1, 4}}) {
        // A 28 x 8 source divides evenly by every box, giving sizes from 14 x 4 down to 4 x 8;
        // 4-wide boxes give an odd width of 7.
        const int dw = kW / b.kx, dh = kH / b.ky;
        plat::StretchCopy(dc, 0, 0, dw, dh, mem, 0, 0, kW, kH);
        int cw = 0;
        const std::vector<uint32_t> out = hl::WindowPixels(&cw, nullptr);
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x) {
                uint32_t expect = 0;
                for (int c = 0; c < 3; ++c) {
                    unsigned sum = 0;
                    for (int j = 0; j < b.ky; ++j)
                        for (int i = 0; i < b.kx; ++i)
                            sum += (src[(y * b.ky + j) * kW + x * b.kx + i] >> (8 * c)) & 0xFF;
                    const unsigned n = b.kx * b.ky;
                    // Adding n / 2 before dividing rounds half up: with n = 4, a sum of 10 gives
                    // (10 + 2) / 4 = 3.
                    expect |= ((sum + n / 2) / n) << (8 * c);
                }
                ASSERT_EQ(out[y * cw + x], expect) << b.kx << " x " << b.ky << " at " << x << ", " << y;
            }
    }
}

TEST_F(HeadlessPixels, UploadPutsTheFirstRowAtTheBottom) {
    plat::BitmapInfo info{};
    // The fields are header size 40, width 4, height 2, one plane, 32 bits per pixel,
    // uncompressed; a positive height means the rows are stored bottom row first.
    info.header = {40, 4, 2, 1, 32, plat::kCompressionRgb, 0, 0, 0, 0, 0};
    const uint32_t rows[8] = {1, 2, 3, 4, 5, 6, 7, 8};  // bottom row first
    // The expected result, 2, is the picture's height; the source's first row, 1 to 4, ends up as
    // the surface's bottom row.
    EXPECT_EQ(plat::UploadPixels(surface, info, rows), 2);
    int sw = 0, sh = 0;
    const uint32_t* px = plat::SurfacePixels(surface, &sw, &sh);
    EXPECT_EQ(std::vector<uint32_t>(px, px + 8), (std::vector<uint32_t>{5, 6, 7, 8, 1, 2, 3, 4}));

    info.header.height = -2;  // top-down rows keep their order
    plat::UploadPixels(surface, info, rows);
    EXPECT_EQ(std::vector<uint32_t>(px, px + 8), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));

    // A 24-bit source is refused with 0 and a nonzero last-error code.
    info.header.bitCount = 24;
    EXPECT_EQ(plat::UploadPixels(surface, info, rows), 0);
    EXPECT_NE(plat::LastErrorCode(), 0u);
}

TEST_F(HeadlessPixels, CopyFromAnotherThreadWaitsForPresentPending) {
    // A copy made off the main thread is not shown when it is issued: the client area stays black
    // and no present is counted until PresentPending runs on this thread.
    std::thread([&] { plat::StretchCopy(dc, 0, 0, 4, 2, mem, 0, 0, 4, 2); }).join();
    EXPECT_EQ(hl::Presents(), 0u);
    EXPECT_EQ(Client(1, 1), std::vector<uint32_t>{0});
    int sw = 0, sh = 0;
    // The copy already holds the source pixels as they were when it was made, so this later write
    // does not reach the window when the copy is finally shown.
    plat::SurfacePixels(surface, &sw, &sh)[0] = 0xABCDEF;  // later changes do not show
    plat::PresentPending();
    EXPECT_EQ(hl::Presents(), 1u);
    EXPECT_EQ(Client(4, 2), std::vector<uint32_t>(std::begin(kSrc), std::end(kSrc)));
}

TEST_F(HeadlessPixels, TextIsRecordedAndPaintedBlackOnWhite) {
    plat::Surface* big = plat::CreateSurface(dc, 64, 32);
    plat::SelectSurface(mem, big);
    // The text is recorded with its position and drawn into the selected 64 x 32 surface as a 16 x
    // 16 block, 8 pixels per character for "Hi", with the block's top-left corner at (10, 8).
    plat::DrawText(mem, 10, 8, "Hi");
    ASSERT_EQ(hl::Texts().size(), 1u);
    EXPECT_EQ(hl::Texts()[0].text, "Hi");
    EXPECT_EQ(hl::Texts()[0].x, 10);
    int sw = 0, sh = 0;
    const uint32_t* px = plat::SurfacePixels(big, &sw, &sh);
    int white = 0, black = 0, outside = 0;
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) {
            // Pixels outside the block must stay 0; inside, every pixel must be pure white or pure
            // black, with at least one black.
            const bool in = x >= 10 && x < 26 && y >= 8 && y < 24;
            const uint32_t p = px[y * sw + x];
            if (!in) outside += p != 0;
            else if (p == 0xFFFFFF) ++white;
            else if (p == 0) ++black;
        }
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(white + black, 16 * 16);
    EXPECT_GT(black, 0);
}

TEST_F(HeadlessPixels, WholeWindowFillCoversTheClientArea) {
    plat::Context* whole = plat::GetWholeWindowContext(w);
    const plat::Rect r = plat::GetWindowRect(w);
    // The rectangle covers the whole outer window, but the inspected pixels are the client area
    // only, 472 x 266, and all of them must come out white.
    plat::FillWindowColour(whole, {0, 0, r.right - r.left, r.bottom - r.top});
    plat::ReleaseContext(w, whole);
    const std::vector<uint32_t> px = hl::WindowPixels(nullptr, nullptr);
    ASSERT_EQ(px.size(), 472u * 266u);
    EXPECT_EQ(std::count(px.begin(), px.end(), 0xFFFFFFu), static_cast<long>(px.size()));
}

// ---- system and reset --------------------------------------------------------------------

TEST_F(Headless, FlushDenormalsSetsOnlyTheTwoBitsAndResetClearsThem) {
    // FlushDenormalsToZero must OR exactly 0x8040 into the current MXCSR, and Reset must clear
    // those same bits while leaving the rest unchanged.
    const unsigned before = _mm_getcsr();
    plat::FlushDenormalsToZero();
    EXPECT_EQ(_mm_getcsr(), before | 0x8040u);
    EXPECT_TRUE(hl::DenormalsFlushed());
    hl::Reset();
    EXPECT_EQ(_mm_getcsr(), before & ~0x8040u);
}

// Reads the x87 control word straight from the FPU, because the C floating-point environment
// functions do not expose the precision field.
uint16_t X87ControlWord() {
    uint16_t cw;
    asm volatile("fnstcw %0" : "=m"(cw));
    return cw;
}

TEST_F(Headless, DoublePrecisionSetsOnlyThePrecisionFieldAndResetUndoesIt) {
    // The test needs the default x87 control word at the start, so that "before" differs from the
    // default only in the rounding bits set on the next line.
    ASSERT_EQ(X87ControlWord(), 0x037Fu);
    std::fesetround(FE_UPWARD);  // rounding control, beside the precision field
    const uint16_t before = X87ControlWord();
    plat::SetDoublePrecision();
    // Only the two bits in 0x0300 may change, and the value they are set to is 0x0200; the upward
    // rounding set above must survive.
    EXPECT_EQ(X87ControlWord(), (before & ~0x0300u) | 0x0200u);
    // 1 + 2^-60 rounds (upward) to the next double, not to itself as in 64 bits.
    volatile long double one = 1, tiny = 0x1p-60L;
    EXPECT_EQ(one + tiny, 1 + 0x1p-52L);
    std::fesetround(FE_TONEAREST);
    hl::Reset();
    EXPECT_EQ(X87ControlWord(), 0x037Fu);
}

TEST_F(Headless, ThreadsStartInTheDefaultFloatingPointModeWhateverTheStarterSet) {
    struct Seen {
        unsigned mxcsr;
        uint16_t x87;
    };
    // Runs on the new thread and records that thread's MXCSR and x87 control word, so each case
    // can compare them with the defaults.
    const auto readMode = [](void* out) {
        Seen& seen = *static_cast<Seen*>(out);
        seen.mxcsr = _mm_getcsr();
        asm volatile("fnstcw %0" : "=m"(seen.x87));
    };
    struct Case {
        const char* name;
        void (*set)();
    };
    const Case cases[] = {
        {"untouched", [] {}},
        {"denormals flushed", [] { plat::FlushDenormalsToZero(); }},
        {"rounding towards zero", [] { std::fesetround(FE_TOWARDZERO); }},
        {"flushed and rounding down", [] {
             plat::FlushDenormalsToZero();
             std::fesetround(FE_DOWNWARD);
         }},
        {"double precision", [] { plat::SetDoublePrecision(); }},
    };
    std::fenv_t before;
    std::fegetenv(&before);
    for (const Case& c : cases) {
        c.set();
        Seen seen{};
        plat::Thread* t = plat::StartThread(readMode, &seen);
        ASSERT_NE(t, nullptr) << c.name;
        ASSERT_TRUE(plat::JoinThread(t)) << c.name;
        // The starter's environment is restored before the checks, so each case begins from the
        // same state whatever the previous one changed.
        std::fesetenv(&before);
        // The defaults are 0x1F80 and 0x037F in every case, so no mode set on the starting thread
        // reaches the new one.
        EXPECT_EQ(seen.mxcsr, 0x1F80u) << c.name;
        EXPECT_EQ(seen.x87, 0x037Fu) << c.name;
    }
}

// The count that lets a test see every started thread joined: refused starts are not counted.
TEST_F(Headless, ThreadsStartedAndNotJoinedAreCounted) {
    const auto idle = [](void*) {};
    // After two successful starts, the third StartThread returns null; a refused start does not
    // raise the unjoined count, and each join lowers it by one.
    hl::FailThreadStartsAfter(2);
    plat::Thread* a = plat::StartThread(idle, nullptr);
    plat::Thread* b = plat::StartThread(idle, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(plat::StartThread(idle, nullptr), nullptr);
    EXPECT_EQ(hl::UnjoinedThreads(), 2);
    ASSERT_TRUE(plat::JoinThread(a));
    EXPECT_EQ(hl::UnjoinedThreads(), 1);
    ASSERT_TRUE(plat::JoinThread(b));
    EXPECT_EQ(hl::UnjoinedThreads(), 0);
}

TEST_F(Headless, ResetForgetsEverything) {
    plat::Window* w = OpenWindow();
    plat::SetWindowTitle(w, "x");
    plat::MessageBox(w, "t", "c", plat::BoxIcon::Error);
    plat::Beep(500, 30);
    plat::PlayWave("bump.wav");
    plat::ShowCursor(false);
    plat::Sleep(9);
    hl::SetProcessorCount(3);
    plat::PostMessage(w, Msg::KeyDown, 'W', 0);
    // An unregistered class name makes creation fail with null and a nonzero last-error code,
    // which Reset must clear as well.
    EXPECT_EQ(plat::CreateMainWindow("missing", "", 0, 0, 10, 10), nullptr);
    EXPECT_NE(plat::LastErrorCode(), 0u);

    hl::Reset();
    EXPECT_EQ(hl::MainWindow(), nullptr);
    EXPECT_TRUE(hl::Titles().empty());
    EXPECT_TRUE(hl::Boxes().empty());
    EXPECT_TRUE(hl::Tones().empty());
    EXPECT_TRUE(hl::Sounds().empty());
    EXPECT_EQ(hl::CursorShowCount(), 0);
    EXPECT_EQ(plat::TickCount(), 0u);
    EXPECT_EQ(hl::SleptMs(), 0u);
    // After Reset, the processor count and screen size are back to their defaults of 8 and 1920 x
    // 1080, whatever the test set before.
    EXPECT_EQ(plat::ProcessorCount(), 8u);
    EXPECT_EQ(plat::ScreenWidth(), 1920);
    EXPECT_EQ(plat::ScreenHeight(), 1080);
    EXPECT_EQ(plat::LastErrorCode(), 0u);
    EXPECT_FALSE(plat::PeekMessagePresent());
    // OpenWindow expects registration to succeed, so this line also shows that Reset emptied the
    // window-class registry.
    EXPECT_NE(OpenWindow(), nullptr);  // the class can be registered again
}

}  // namespace
