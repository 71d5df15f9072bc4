// Headless drawing: the window's client picture is a pixel array that the shared copies and
// fills write into; copies into the window are counted as presents. Text is recorded and
// painted with crude glyphs; the clipboard keeps the last copy.
#include "platform/headless/headless_state.h"

namespace plat {
using namespace headless::internal;

namespace {

constexpr uint32_t kTextInk = 0x00000000, kTextPaper = 0x00FFFFFF;
constexpr int kCharW = 8, kCharH = 16;

bool KnownWindow(Window* w) {
    if (!w) return false;
    for (const auto& p : S().windows)
        if (p.get() == w) return !p->destroyed;
    return false;
}

// A crude 5 x 7 glyph that differs from character to character.
bool GlyphBit(unsigned char ch, int row, int col) {
    const uint32_t bits = (ch * 0x9E3779B1u) ^ (ch << 7);
    return ((bits >> ((row * 5 + col) % 31)) & 1u) != 0;
}

void PaintText(const Target& t, int x, int y, const std::string& text) {
    FillRect(t, {x, y, x + kCharW * static_cast<int>(text.size()), y + kCharH}, kTextPaper);
    for (size_t i = 0; i < text.size(); ++i) {
        const auto ch = static_cast<unsigned char>(text[i]);
        if (ch == ' ') continue;
        const int cx = x + kCharW * static_cast<int>(i) + 1, cy = y + 5;
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (GlyphBit(ch, row, col))
                    FillRect(t, {cx + col, cy + row, cx + col + 1, cy + row + 1}, kTextInk);
    }
}

}  // namespace

namespace common {

std::mutex& DrawingLock() { return Lock(); }

bool DrawableWindow(Window* w) { return KnownWindow(w); }

void Validate(Window* w) { w->needsPaint = false; }

bool ClientPixels(Window* w, pixels::Image& out) {
    if (!KnownWindow(w)) return false;
    out = {w->client.data(), w->clientW, w->clientH, w->clientW};
    return true;
}

// Window records live under the one lock.
bool WindowPixelsOnAnyThread() { return true; }

void WindowPixelsChanged(Window*, const Rect&, bool copy) {
    if (!copy) return;
    std::lock_guard lock(Lock());
    ++S().presents;
}

}  // namespace common

void DrawText(Context* c, int x, int y, const char* text) {
    std::lock_guard lock(Lock());
    const std::string s = text ? text : "";
    S().texts.push_back({x, y, s});
    Target t;
    if (LiveContext(c) && TargetOf(c, t)) PaintText(t, x, y, s);
}

void FlushDrawing() {}

void CopyToClipboard(Window*, Surface* s) {
    int width = 0, height = 0;
    std::vector<uint32_t> px = SurfaceCopy(s, &width, &height);
    if (px.empty()) return;
    std::lock_guard lock(Lock());
    State& st = S();
    st.clipboard = std::move(px);
    st.clipboardW = width;
    st.clipboardH = height;
    ++st.clipboardCopies;
}

namespace headless {

unsigned ClipboardCopies() { return Read(&State::clipboardCopies); }

std::vector<uint32_t> ClipboardPixels(int* width, int* height) {
    std::lock_guard lock(Lock());
    if (width) *width = S().clipboardW;
    if (height) *height = S().clipboardH;
    return S().clipboard;
}

unsigned Presents() { return Read(&State::presents); }

const std::vector<TextDraw>& Texts() { return S().texts; }

std::vector<uint32_t> WindowPixels(int* width, int* height) {
    std::lock_guard lock(Lock());
    const Window* w = S().mainWindow;
    if (width) *width = w ? w->clientW : 0;
    if (height) *height = w ? w->clientH : 0;
    return w ? w->client : std::vector<uint32_t>{};
}

}  // namespace headless
}  // namespace plat
