// The records behind the headless backend's handles, and the one state they live in.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/common/pixel_stretch.h"
#include "platform/platform.h"

namespace plat {

struct Menu {
    const MenuTemplate* tmpl;
    std::set<uint32_t> checked;
};

enum class WindowKind { Main, ScrollBar, Label };
enum class Placement { Normal, Maximized, Minimized };

struct Window {
    WindowKind kind;
    Window* parent;
    WindowProc proc;
    std::string title;        // the label text for labels
    Rect normal;              // outer rectangle while neither maximised nor minimised
    Placement placement;
    Placement beforeMinimize;
    uint32_t style;
    Menu* ownMenu;            // built from the class's template at creation
    Menu* menu;               // attached now (null when removed)
    int clientW, clientH;
    bool visible, shown, dying, destroyed, needsPaint;
    std::vector<uint32_t> client;  // client-area pixels, top row first
};

enum class ContextKind { Client, WholeWindow, Memory };

struct Surface {
    int width, height;
    std::vector<uint32_t> px;  // top row first
    bool stock;                // a memory context's initial 1 x 1 picture
    Context* selectedIn;
};

struct Context {
    ContextKind kind;
    Window* window;
    Surface* surface;
    std::unique_ptr<Surface> stock;
    StretchMode mode;
    Point brushOrigin;
    bool released;
};

namespace headless::internal {

// A window copy asked for by another thread, with the source pixels taken at that time.
struct PendingCopy {
    Context* dst;
    pixels::StretchRects rects;  // destination in the context, source in the snapshot
    StretchMode mode;
    std::vector<uint32_t> px;
    int width, height;
};

struct ClassRecord {
    WindowProc proc;
    const MenuTemplate* menu;
};

struct State {
    // objects behind the handles; kept until Reset (surfaces until deleted)
    std::map<std::string, ClassRecord> classes;
    std::vector<std::unique_ptr<Window>> windows;
    std::vector<std::unique_ptr<Menu>> menus;
    std::map<Context*, std::unique_ptr<Context>> contexts;  // until released or Reset
    std::map<Window*, Context*> paintContexts;
    std::set<Surface*> surfaces;
    Window* mainWindow = nullptr;

    std::deque<Message> queue;
    std::function<void()> idleHook;
    std::vector<PendingCopy> pending;

    uint32_t slept = 0;
    unsigned processors = 8;
    int screenW = 1920, screenH = 1080;
    Point cursor{0, 0};
    bool confined = false;
    Rect confine{0, 0, 0, 0};
    int cursorShow = 0;
    Priority priority = Priority::Normal;
    bool denormalsFlushed = false;
    unsigned timerPeriod = 0;

    std::vector<std::string> titles;
    std::vector<Box> boxes;
    unsigned beeps = 0;
    std::vector<std::pair<unsigned, unsigned>> tones;
    std::vector<std::string> sounds;
    unsigned clipboardCopies = 0;
    std::vector<uint32_t> clipboard;
    int clipboardW = 0, clipboardH = 0;
    unsigned presents = 0;
    std::vector<TextDraw> texts;
};

// Guards every field of the state; never held while a window procedure or hook runs.
std::mutex& Lock();
State& S();
std::atomic<uint32_t>& Tick();
std::atomic<uint16_t>* Keys();  // 256 key states
bool OnMainThread();
void SetMainThread();

// Last-error codes of the backend.
enum : uint32_t {
    kErrInvalidParameter = 87,
    kErrInvalidWindow = 1400,
    kErrNoClass = 1407,
    kErrClassExists = 1410,
    kErrInvalidHandle = 6,
};
void Fail(uint32_t code);
void ClearErrors();  // forgets every thread's error (Reset)

// Frame insets of a top-level window: client = outer - (left + right, top + bottom).
Rect Insets(const Window& w);
// Frees the surfaces; part of Reset.
void ResetDrawing();

}  // namespace headless::internal
}  // namespace plat
