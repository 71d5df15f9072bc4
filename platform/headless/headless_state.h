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
#include <type_traits>
#include <vector>

#include "platform/common/surfaces.h"
#include "platform/headless/headless.h"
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

namespace headless::internal {
// Fail, OnMainThread, Insets, the error codes and the drawing records.
using namespace common;

struct ClassRecord {
    WindowProc proc;
    const MenuTemplate* menu;
};

struct State {
    // objects behind the window and menu handles; kept until Reset
    std::map<std::string, ClassRecord> classes;
    std::vector<std::unique_ptr<Window>> windows;
    std::vector<std::unique_ptr<Menu>> menus;
    Window* mainWindow = nullptr;

    std::deque<Message> queue;
    std::function<void()> idleHook;

    uint32_t slept = 0;
    unsigned processors = 8;
    int threadStartsLeft = -1;  // StartThread calls that may still succeed; -1 any number
    int unjoinedThreads = 0;    // started and not yet joined since Reset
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
    std::vector<Msg> defaulted;
};

// Guards every field of the state and the drawing records (it is the DrawingLock); never
// held while a window procedure or hook runs.
std::mutex& Lock();
State& S();
std::atomic<uint32_t>& Tick();
std::atomic<uint16_t>* Keys();  // 256 key states
void SetMainThread();
void ClearErrors();  // forgets every thread's error (Reset)

// One field of the state, read or written under the lock.
template <typename T>
T Read(T State::*field) {
    std::lock_guard lock(Lock());
    return S().*field;
}
template <typename T>
void Write(T State::*field, std::type_identity_t<T> value) {
    std::lock_guard lock(Lock());
    S().*field = std::move(value);
}

}  // namespace headless::internal
}  // namespace plat
