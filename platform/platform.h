// The desktop platform layer: window, message queue, drawing, dialogs, sound, pointer, clock.
// Program code includes only this header; the gtk backend serves the deliverables and the
// headless backend (platform/headless/headless.h) serves tests and benchmarks.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stop_token>

namespace plat {

struct Window;    // a top-level window or one of its children
struct Context;   // a drawing context: a window's client area, a whole window, or memory
struct Surface;   // an off-screen 32-bit picture (what a memory context draws into)
struct Menu;      // a menu bar built from a MenuTemplate

using WParam = uintptr_t;
using LParam = intptr_t;
using LResult = intptr_t;

struct Rect {
    int32_t left, top, right, bottom;
};
struct Point {
    int32_t x, y;
};

// ---- messages ------------------------------------------------------------------------------

enum class Msg : uint32_t {
    Create,           // sent inside CreateMainWindow, before it returns
    Size,             // client size changed (also minimise and restore)
    Paint,            // the client area must be repainted: BeginPaint / EndPaint
    EraseBackground,  // before painting
    Close,            // the close box or the window manager's close
    Destroy,          // the window is being destroyed
    SetFocus,
    KillFocus,
    EnterMenuLoop,
    CaptureChanged,
    HScroll,          // from the scroll-bar child: low word of wParam is a ScrollCode
    MenuChar,         // a key with Alt that no menu mnemonic took: low word of wParam = char
    MouseMove,        // lParam: low word x, high word y (client coordinates)
    LButtonDown,
    RButtonDown,
    RButtonUp,
    MouseWheel,       // high word of wParam: signed delta, 120 per notch
    Command,          // low word of wParam: menu command identifier
    KeyDown,          // wParam: key code (Key); Alt held turns these into SysKeyDown / SysKeyUp
    KeyUp,
    SysKeyDown,
    SysKeyUp,
    Quit,             // posted by PostQuit; wParam = exit code
};

struct Message {
    Window* window;
    Msg msg;
    WParam wParam;
    LParam lParam;
};

using WindowProc = LResult (*)(Window*, Msg, WParam, LParam);

// Key codes carried by the key messages. Letters and digits are their upper-case characters.
namespace key {
inline constexpr uint32_t Cancel = 3;  // Pause with Control
inline constexpr uint32_t Backspace = 8;
inline constexpr uint32_t Enter = 13;
inline constexpr uint32_t Shift = 16;
inline constexpr uint32_t Control = 17;
inline constexpr uint32_t Alt = 18;
inline constexpr uint32_t Pause = 19;
inline constexpr uint32_t Escape = 27;
inline constexpr uint32_t Space = 32;
inline constexpr uint32_t PageUp = 33;
inline constexpr uint32_t PageDown = 34;
inline constexpr uint32_t End = 35;
inline constexpr uint32_t Home = 36;
inline constexpr uint32_t Left = 37;
inline constexpr uint32_t Up = 38;
inline constexpr uint32_t Right = 39;
inline constexpr uint32_t Down = 40;
inline constexpr uint32_t Insert = 45;
inline constexpr uint32_t Delete = 46;
inline constexpr uint32_t F1 = 112;  // F1 .. F12 are 112 .. 123
inline constexpr uint32_t F10 = 121;
inline constexpr uint32_t F11 = 122;
inline constexpr uint32_t Plus = 187;   // main keyboard '=' / '+'
inline constexpr uint32_t Comma = 188;
inline constexpr uint32_t Minus = 189;  // main keyboard '-'
inline constexpr uint32_t Period = 190;
inline constexpr uint32_t Backslash = 220;
}  // namespace key

// Low word of an HScroll message's wParam.
enum ScrollCode : uint32_t { ScrollLineLeft = 0, ScrollLineRight = 1, ScrollEnd = 8 };

// Result of a MenuChar message that closes the menu without a beep.
inline constexpr LResult kMenuCharClose = 0x10000;

inline constexpr uint32_t LowWord(uintptr_t v) { return static_cast<uint32_t>(v & 0xFFFF); }
inline constexpr uint32_t HighWord(uintptr_t v) { return static_cast<uint32_t>((v >> 16) & 0xFFFF); }

// State of a key now: bit 15 set while it is held (the top four bits of 16 are all set then).
uint16_t KeyState(uint32_t keyCode);

// True when a message is waiting (pumps the backend's own events first; removes nothing).
bool PeekMessagePresent();
// Waits for the next message and removes it: 0 for Quit, otherwise 1.
int GetMessage(Message& out);
// Calls the window procedure of the message's window.
LResult DispatchMessage(const Message& m);
// Calls the window procedure at once (synchronously) and returns its result.
LResult SendMessage(Window* w, Msg msg, WParam wParam, LParam lParam);
// Queues a message for the window.
void PostMessage(Window* w, Msg msg, WParam wParam, LParam lParam);
void PostQuit(int exitCode);
// What a window procedure returns for a message it does not handle.
LResult DefaultWindowProc(Window* w, Msg msg, WParam wParam, LParam lParam);

// ---- windows and menus -----------------------------------------------------------------

struct MenuItem {
    const char* text;  // '&' marks the mnemonic
    uint32_t id;       // command identifier sent with Msg::Command
};
struct MenuPopup {
    const char* title;
    const MenuItem* items;
    size_t count;
};
// A popup of a table of items.
template <size_t N>
constexpr MenuPopup Popup(const char* title, const MenuItem (&items)[N]) {
    return {title, items, N};
}
struct MenuTemplate {
    const MenuPopup* popups;
    size_t count;
};

struct WindowClass {
    const char* name;
    WindowProc proc;
    int iconId;                  // icon resource of the program (103)
    const MenuTemplate* menu;    // menu bar of every window of the class, or null
};

// Registers a window class; false on failure.
bool RegisterWindowClass(const WindowClass& wc);

// Creates a framed top-level window of a registered class at the given outer position and
// size (screen coordinates); the Create message reaches the class's procedure before this
// returns. Null on failure.
Window* CreateMainWindow(const char* className, const char* title, int x, int y, int outerWidth,
                         int outerHeight);
// A zero-size horizontal scroll bar child; its notifications reach the parent as HScroll.
Window* CreateScrollBarChild(Window* parent);
// A text label child at (x, y) of the parent's client area.
Window* CreateLabelChild(Window* parent, const char* text, int x, int y, int width, int height);
// Destroys a window (a top-level window receives Destroy first).
void DestroyWindow(Window* w);

enum class Show { Normal, Maximized, Restore };
void ShowWindow(Window* w, Show how);

enum class Style : uint32_t {
    Overlapped = 0x00CF0000,  // framed window with title, system menu, sizing and min/max boxes
    Popup = 0x800B0000,       // borderless, with system menu and min/max boxes
};
// Sets the window style; returns the previous style word (0 on failure).
uint32_t SetWindowStyle(Window* w, Style style);
// Applies a style change to the frame without moving, sizing or restacking the window.
void ApplyFrameChange(Window* w);

void SetWindowTitle(Window* w, const char* title);
Rect GetClientRect(Window* w);  // (0, 0, width, height)
Rect GetWindowRect(Window* w);  // outer rectangle in screen coordinates
int ScreenWidth();
int ScreenHeight();
// Asks for a Paint message without erasing the background.
void InvalidateClient(Window* w);

Menu* GetWindowMenu(Window* w);
// Attaches a menu bar to the window, or removes it (null).
void SetWindowMenu(Window* w, Menu* menu);
// Checks item `id` as a radio item and unchecks the others of first .. last.
void CheckMenuRadio(Menu* menu, uint32_t first, uint32_t last, uint32_t id);

// ---- drawing ---------------------------------------------------------------------------

// Header of a 32-bit bottom-up pixel upload (layout of the 40-byte bitmap header).
struct BitmapHeader {
    uint32_t size;
    int32_t width;
    int32_t height;  // positive: rows run bottom-up
    uint16_t planes;
    uint16_t bitCount;
    uint32_t compression;
    uint32_t sizeImage;
    int32_t xPelsPerMeter;
    int32_t yPelsPerMeter;
    uint32_t clrUsed;
    uint32_t clrImportant;
};
static_assert(sizeof(BitmapHeader) == 40);
inline constexpr uint32_t kCompressionRgb = 0;

// The header followed by one colour-table entry.
struct BitmapInfo {
    BitmapHeader header;
    uint32_t colors[1];
};

Context* GetWindowContext(Window* w);       // the client area
Context* GetWholeWindowContext(Window* w);  // the whole window, frame included
void ReleaseContext(Window* w, Context* c);
Context* CreateMemoryContext(Context* compatible);

// An off-screen picture of the given size, compatible with the context; null on failure.
Surface* CreateSurface(Context* compatible, int width, int height);
// A new surface holding the picture scaled to the given size; null on failure.
Surface* CopySurfaceScaled(Surface* s, int width, int height);
// Selects a surface into a memory context; returns the one it held before.
Surface* SelectSurface(Context* memory, Surface* s);
void DeleteSurface(Surface* s);

// Copies rows of 32-bit pixels (0x00RRGGBB, bottom-up when height > 0) into the surface,
// starting at its bottom row; returns the number of rows copied. Safe from any thread while
// the main thread does not touch the same surface.
int UploadPixels(Surface* s, const BitmapInfo& info, const void* pixels);
// Writes text at (x, y) in the default font, black on white.
void DrawText(Context* c, int x, int y, const char* text);
// The pixels of a surface, top row first, stride = width (for inspection and overlays).
uint32_t* SurfacePixels(Surface* s, int* width, int* height);

enum class StretchMode { ColorOnColor, Halftone };
void SetStretchMode(Context* c, StretchMode mode);
void SetBrushOrigin(Context* c, int x, int y);
// Stretched copy of a source rectangle into a destination rectangle: nearest neighbour for
// ColorOnColor, area averaging for Halftone. A window destination shows the result at once
// when called on the main thread; from another thread the copy waits for PresentPending.
void StretchCopy(Context* dst, int dx, int dy, int dw, int dh, Context* src, int sx, int sy,
                 int sw, int sh);
// Fills the rectangle with the desktop's window colour.
void FillWindowColour(Context* c, const Rect& r);
// Finishes pending drawing so that it is on the screen.
void FlushDrawing();
// On the main thread: carries out window copies that other threads asked for.
void PresentPending();

// Painting inside the Paint message.
Context* BeginPaint(Window* w);
void EndPaint(Window* w);

// ---- dialogs, sound, clipboard ------------------------------------------------------------

enum class BoxIcon { None, Error, Information };
// A modal message box with an OK button; nothing else runs on the main thread meanwhile. Asked
// for on another thread, it is shown by the main thread, in its message loop or in a
// WaitShowingBoxes (so in JoinThread too), and the asking thread waits until it is closed.
void MessageBox(Window* owner, const char* text, const char* caption, BoxIcon icon);
// On the main thread: stopped while another thread waits for its message box to be shown. On
// other threads it never stops.
std::stop_token BoxRequests();
// On the main thread: shows the boxes that other threads wait for, one after another.
void ShowRequestedBoxes();
// Waits on `wake` until done() holds, as a condition wait with `lock` held. The main thread
// shows other threads' boxes meanwhile, so it may wait for a thread that ends in a fatal box.
template <class Done>
void WaitShowingBoxes(std::condition_variable_any& wake, std::unique_lock<std::mutex>& lock,
                      Done done) {
    while (!wake.wait(lock, BoxRequests(), done)) {
        lock.unlock();
        ShowRequestedBoxes();
        lock.lock();
    }
}
void MessageBeep();
// A tone of the given frequency and length; returns when it has played.
void Beep(unsigned frequencyHz, unsigned durationMs);
// Starts playing a wave file of the working directory and returns at once; a new sound
// replaces the playing one; a missing file or no sound device plays nothing.
void PlayWave(const char* fileName);
// Puts a copy of the surface on the clipboard as an image.
void CopyToClipboard(Window* owner, Surface* s);

// ---- pointer -----------------------------------------------------------------------------

Point GetCursorPos();  // screen coordinates
void SetCursorPos(int x, int y);
void ConfineCursor(const Rect* r);  // null removes the confinement
void ShowCursor(bool show);         // one step of the show count

// ---- threads -----------------------------------------------------------------------------

struct Thread;
// Starts fn(arg) on a new thread with a 1 MiB stack; null on failure.
Thread* StartThread(void (*fn)(void*), void* arg);
// Waits for the thread to end (showing other threads' boxes meanwhile, as WaitShowingBoxes)
// and releases it; false on failure.
bool JoinThread(Thread* t);
// Processor time the calling thread has used so far, in nanoseconds.
uint64_t ThreadCpuNanoseconds();

// ---- memory ------------------------------------------------------------------------------

// A block of `bytes` for a large buffer, aligned to a page (4096 bytes). It reads 0 until it is
// written, and its memory is made on first touch, in large pages where the system offers them
// (fewer page faults). Null with an error code on failure.
void* AllocatePages(size_t bytes);
// Gives back a block from AllocatePages, with the size it was asked for; null does nothing.
void FreePages(void* block, size_t bytes);

// ---- system ------------------------------------------------------------------------------

uint32_t TickCount();  // milliseconds, wrapping
void Sleep(uint32_t ms);
unsigned ProcessorCount();
enum class Priority { Idle, Normal, AboveNormal };
void SetPriority(Priority p);  // failures are ignored
void FlushDenormalsToZero();   // on the calling thread
// On the calling thread: the x87 unit rounds its results to double precision (53 bits) instead
// of its default extended precision; only the precision-control field changes.
void SetDoublePrecision();
void BeginTimerPeriod(unsigned ms);
void EndTimerPeriod(unsigned ms);
// The last error code of a failing platform call on this thread (0 when none).
uint32_t LastErrorCode();
// Once, at the program's start: a write past the process's file-size limit then fails with an
// error code (27), as on a full disk, instead of ending the process.
void FailWritesPastFileSizeLimit();

// Called once by the program's main() before anything else.
void Init(int argc, char** argv);

}  // namespace plat
