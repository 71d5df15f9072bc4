// Headless drawing: contexts, surfaces as real pixel arrays, uploads, text boxes, stretched
// copies into the window's client pixels, and the clipboard copy.
#include <cstring>

#include "platform/headless/headless_state.h"

namespace plat {
using namespace headless::internal;

namespace {

constexpr uint32_t kWindowColour = 0x00FFFFFF;
constexpr uint32_t kTextInk = 0x00000000, kTextPaper = 0x00FFFFFF;
constexpr int kCharW = 8, kCharH = 16;

bool KnownWindow(Window* w) {
    if (!w) return false;
    for (const auto& p : S().windows)
        if (p.get() == w) return !p->destroyed;
    return false;
}

Context* LiveContext(Context* c) {
    if (!c || !S().contexts.count(c) || c->released) {
        Fail(kErrInvalidHandle);
        return nullptr;
    }
    return c;
}

Surface* LiveSurface(Surface* s) {
    if (!s || !S().surfaces.count(s)) {
        Fail(kErrInvalidHandle);
        return nullptr;
    }
    return s;
}

Context* NewContext(ContextKind kind, Window* w) {
    auto c = std::make_unique<Context>();
    c->kind = kind;
    c->window = w;
    c->surface = nullptr;
    c->mode = StretchMode::ColorOnColor;
    c->brushOrigin = {0, 0};
    c->released = false;
    if (kind == ContextKind::Memory) {
        c->stock = std::make_unique<Surface>(Surface{1, 1, {0}, true, c.get()});
        c->surface = c->stock.get();
    }
    Context* raw = c.get();
    S().contexts.emplace(raw, std::move(c));
    return raw;
}

Surface* NewSurface(int width, int height) {
    auto* s = new Surface{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height, 0),
                          false, nullptr};
    S().surfaces.insert(s);
    return s;
}

// Where a context draws: the picture and the offset of the context's origin in it.
struct Target {
    pixels::Image image;
    int ox, oy;
    bool window;
};

bool TargetOf(Context* c, Target& t) {
    if (c->kind == ContextKind::Memory) {
        Surface* s = c->surface;
        t = {{s->px.data(), s->width, s->height, s->width}, 0, 0, false};
        return true;
    }
    Window* w = c->window;
    if (!KnownWindow(w)) {
        Fail(kErrInvalidWindow);
        return false;
    }
    t = {{w->client.data(), w->clientW, w->clientH, w->clientW}, 0, 0, true};
    if (c->kind == ContextKind::WholeWindow) {
        const Rect in = Insets(*w);
        t.ox = -in.left;
        t.oy = -in.top;
    }
    return true;
}

void Stretch(StretchMode mode, const pixels::ConstImage& src, pixels::Image& dst,
             const pixels::StretchRects& r) {
    if (mode == StretchMode::Halftone)
        pixels::StretchAverage(src, dst, r);
    else
        pixels::StretchNearest(src, dst, r);
}

void FillRect(const Target& t, int left, int top, int right, int bottom, uint32_t colour) {
    left = std::max(left + t.ox, 0);
    top = std::max(top + t.oy, 0);
    right = std::min(right + t.ox, t.image.width);
    bottom = std::min(bottom + t.oy, t.image.height);
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) t.image.px[y * t.image.stride + x] = colour;
}

// A crude 5 x 7 glyph that differs from character to character.
bool GlyphBit(unsigned char ch, int row, int col) {
    const uint32_t bits = (ch * 0x9E3779B1u) ^ (ch << 7);
    return ((bits >> ((row * 5 + col) % 31)) & 1u) != 0;
}

void PaintText(const Target& t, int x, int y, const std::string& text) {
    FillRect(t, x, y, x + kCharW * static_cast<int>(text.size()), y + kCharH, kTextPaper);
    for (size_t i = 0; i < text.size(); ++i) {
        const auto ch = static_cast<unsigned char>(text[i]);
        if (ch == ' ') continue;
        const int cx = x + kCharW * static_cast<int>(i) + 1, cy = y + 5;
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (GlyphBit(ch, row, col))
                    FillRect(t, cx + col, cy + row, cx + col + 1, cy + row + 1, kTextInk);
    }
}

void QueueCopy(PendingCopy copy) {
    auto& pending = S().pending;
    for (auto& p : pending)
        if (p.dst == copy.dst && p.rects.dx == copy.rects.dx && p.rects.dy == copy.rects.dy &&
            p.rects.dw == copy.rects.dw && p.rects.dh == copy.rects.dh) {
            p = std::move(copy);
            return;
        }
    pending.push_back(std::move(copy));
}

}  // namespace

namespace headless::internal {

void ResetDrawing() {
    for (Surface* s : S().surfaces) delete s;
    S().surfaces.clear();
    S().contexts.clear();
    S().paintContexts.clear();
    S().pending.clear();
}

}  // namespace headless::internal

Context* GetWindowContext(Window* w) {
    std::lock_guard lock(Lock());
    if (!KnownWindow(w)) {
        Fail(kErrInvalidWindow);
        return nullptr;
    }
    return NewContext(ContextKind::Client, w);
}

Context* GetWholeWindowContext(Window* w) {
    std::lock_guard lock(Lock());
    if (!KnownWindow(w)) {
        Fail(kErrInvalidWindow);
        return nullptr;
    }
    return NewContext(ContextKind::WholeWindow, w);
}

void ReleaseContext(Window*, Context* c) {
    std::lock_guard lock(Lock());
    if (!LiveContext(c) || c->kind == ContextKind::Memory) return;
    std::erase_if(S().pending, [c](const PendingCopy& p) { return p.dst == c; });
    S().contexts.erase(c);
}

Context* CreateMemoryContext(Context*) {
    std::lock_guard lock(Lock());
    return NewContext(ContextKind::Memory, nullptr);
}

Surface* CreateSurface(Context*, int width, int height) {
    std::lock_guard lock(Lock());
    if (width <= 0 || height <= 0) {
        Fail(kErrInvalidParameter);
        return nullptr;
    }
    return NewSurface(width, height);
}

Surface* CopySurfaceScaled(Surface* s, int width, int height) {
    std::lock_guard lock(Lock());
    if (!LiveSurface(s)) return nullptr;
    if (width <= 0 || height <= 0) {
        Fail(kErrInvalidParameter);
        return nullptr;
    }
    Surface* out = NewSurface(width, height);
    pixels::Image dst{out->px.data(), width, height, width};
    pixels::StretchNearest({s->px.data(), s->width, s->height, s->width}, dst,
                           {0, 0, width, height, 0, 0, s->width, s->height});
    return out;
}

Surface* SelectSurface(Context* memory, Surface* s) {
    std::lock_guard lock(Lock());
    if (!LiveContext(memory)) return nullptr;
    const bool stock = memory->stock && s == memory->stock.get();
    if (memory->kind != ContextKind::Memory || (!stock && !LiveSurface(s)) ||
        (s->selectedIn && s->selectedIn != memory)) {
        Fail(kErrInvalidParameter);
        return nullptr;
    }
    Surface* old = memory->surface;
    old->selectedIn = nullptr;
    s->selectedIn = memory;
    memory->surface = s;
    return old;
}

void DeleteSurface(Surface* s) {
    std::lock_guard lock(Lock());
    if (!LiveSurface(s) || s->selectedIn) {
        Fail(kErrInvalidParameter);
        return;
    }
    S().surfaces.erase(s);
    delete s;
}

int UploadPixels(Surface* s, const BitmapInfo& info, const void* pixels) {
    std::lock_guard lock(Lock());
    const BitmapHeader& h = info.header;
    if (!LiveSurface(s)) return 0;
    if (!pixels || h.bitCount != 32 || h.compression != kCompressionRgb || h.width <= 0 ||
        h.height == 0) {
        Fail(kErrInvalidParameter);
        return 0;
    }
    const bool bottomUp = h.height > 0;
    const int rows = std::min(bottomUp ? h.height : -h.height, s->height);
    const int cols = std::min(h.width, s->width);
    const auto* src = static_cast<const uint32_t*>(pixels);
    for (int r = 0; r < rows; ++r) {
        const int y = bottomUp ? s->height - 1 - r : r;
        std::memcpy(&s->px[static_cast<size_t>(y) * s->width], src + static_cast<size_t>(r) * h.width,
                    sizeof(uint32_t) * cols);
    }
    return rows;
}

void DrawText(Context* c, int x, int y, const char* text) {
    std::lock_guard lock(Lock());
    const std::string s = text ? text : "";
    S().texts.push_back({x, y, s});
    Target t;
    if (LiveContext(c) && TargetOf(c, t)) PaintText(t, x, y, s);
}

uint32_t* SurfacePixels(Surface* s, int* width, int* height) {
    std::lock_guard lock(Lock());
    if (!LiveSurface(s)) {
        if (width) *width = 0;
        if (height) *height = 0;
        return nullptr;
    }
    if (width) *width = s->width;
    if (height) *height = s->height;
    return s->px.data();
}

void SetStretchMode(Context* c, StretchMode mode) {
    std::lock_guard lock(Lock());
    if (LiveContext(c)) c->mode = mode;
}

void SetBrushOrigin(Context* c, int x, int y) {
    std::lock_guard lock(Lock());
    if (LiveContext(c)) c->brushOrigin = {x, y};
}

void StretchCopy(Context* dst, int dx, int dy, int dw, int dh, Context* src, int sx, int sy,
                 int sw, int sh) {
    std::lock_guard lock(Lock());
    Target from, to;
    if (!LiveContext(dst) || !LiveContext(src) || !TargetOf(src, from) || !TargetOf(dst, to))
        return;
    const pixels::ConstImage image{from.image.px, from.image.width, from.image.height,
                                   from.image.stride};
    if (to.window && !OnMainThread()) {
        // Another thread: keep the source pixels as they are now; PresentPending draws them.
        QueueCopy({dst, {dx, dy, dw, dh, sx + from.ox, sy + from.oy, sw, sh}, dst->mode,
                   std::vector<uint32_t>(image.px, image.px + static_cast<size_t>(image.width) *
                                                                 image.height),
                   image.width, image.height});
        return;
    }
    pixels::StretchRects r{dx + to.ox, dy + to.oy, dw, dh, sx + from.ox, sy + from.oy, sw, sh};
    Stretch(dst->mode, image, to.image, r);
    if (to.window) ++S().presents;
}

void FillWindowColour(Context* c, const Rect& r) {
    std::lock_guard lock(Lock());
    Target t;
    if (LiveContext(c) && TargetOf(c, t)) FillRect(t, r.left, r.top, r.right, r.bottom, kWindowColour);
}

void FlushDrawing() {}

void PresentPending() {
    if (!OnMainThread()) return;
    std::lock_guard lock(Lock());
    std::vector<PendingCopy> pending;
    pending.swap(S().pending);
    for (PendingCopy& p : pending) {
        Target to;
        if (!LiveContext(p.dst) || !TargetOf(p.dst, to)) continue;
        pixels::StretchRects r = p.rects;
        r.dx += to.ox;
        r.dy += to.oy;
        Stretch(p.mode, {p.px.data(), p.width, p.height, p.width}, to.image, r);
        ++S().presents;
    }
}

Context* BeginPaint(Window* w) {
    std::lock_guard lock(Lock());
    if (!KnownWindow(w)) {
        Fail(kErrInvalidWindow);
        return nullptr;
    }
    w->needsPaint = false;
    Context*& c = S().paintContexts[w];
    if (!c) c = NewContext(ContextKind::Client, w);
    c->mode = StretchMode::ColorOnColor;
    c->brushOrigin = {0, 0};
    return c;
}

void EndPaint(Window*) {}

void CopyToClipboard(Window*, Surface* s) {
    std::lock_guard lock(Lock());
    if (!LiveSurface(s)) return;
    State& st = S();
    st.clipboard = s->px;
    st.clipboardW = s->width;
    st.clipboardH = s->height;
    ++st.clipboardCopies;
}

namespace headless {

unsigned ClipboardCopies() {
    std::lock_guard lock(Lock());
    return S().clipboardCopies;
}

std::vector<uint32_t> ClipboardPixels(int* width, int* height) {
    std::lock_guard lock(Lock());
    if (width) *width = S().clipboardW;
    if (height) *height = S().clipboardH;
    return S().clipboard;
}

unsigned Presents() {
    std::lock_guard lock(Lock());
    return S().presents;
}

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
