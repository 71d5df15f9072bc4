// Controls of the headless backend, for tests and benchmarks: a scripted message queue, a
// controllable clock, and records of what the program showed, titled, played and copied.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace plat::headless {

// Forgets every window, class, surface, record and script; clock 0, 8 processors,
// screen 1920 x 1080. Undoes FlushDenormalsToZero and SetDoublePrecision on the calling thread.
void Reset();

// Clock: TickCount() returns it; Sleep(ms) advances it by ms and returns at once.
void SetTick(uint32_t ms);
void AdvanceTick(uint32_t ms);
uint32_t SleptMs();  // total of all Sleep calls since Reset
// A function called on every TickCount() reading (after which the reading is taken), for
// clocks that move while the program works. Null removes it.
void SetTickHook(std::function<void()> hook);

void SetProcessorCount(unsigned n);
// Makes every StartThread fail (true) or succeed again (false).
void FailThreadStarts(bool fail);
// Lets the next `started` StartThread calls succeed and makes every later one fail.
void FailThreadStartsAfter(unsigned started);
// Threads started and not yet joined since Reset.
int UnjoinedThreads();
void SetScreenSize(int width, int height);
void SetKeyHeld(uint32_t keyCode, bool held);
void SetCursor(int x, int y);

// Called whenever the program finds the queue empty (in PeekMessagePresent, and in
// GetMessage before it would block). A GetMessage that would block with no hook, or when the
// hook posts nothing, fails the program (abort), so a script cannot hang a test.
void SetIdleHook(std::function<void()> hook);

// The main window created by CreateMainWindow (null before).
Window* MainWindow();
// Client size changes as a user's resize would: the Size message is queued.
void ResizeClient(int width, int height);
void Minimize();  // client 0 x 0, Size queued
void Restore();   // back to the last client size, Size queued

struct Box {
    std::string text, caption;
    BoxIcon icon;
};
// A function called while each message box is open, after it is recorded (the box's moment
// among the program's other doings). Null removes it. Boxes are recorded and open on the main
// thread: another thread's box when the main thread takes messages or waits for threads.
void SetBoxHook(std::function<void()> hook);

struct TextDraw {
    int x, y;
    std::string text;
};

// Writes the text of every later message box to stderr as "[text]" (on) or not (off, the
// default; kept
// across Reset); for death tests, whose process may end without running exit handlers.
void PrintBoxes(bool on);

// Records since Reset.
const std::vector<std::string>& Titles();       // every SetWindowTitle text
const std::vector<Box>& Boxes();                // every MessageBox
unsigned MessageBeeps();
const std::vector<std::pair<unsigned, unsigned>>& Tones();  // Beep(frequency, duration)
const std::vector<std::string>& Sounds();       // PlayWave file names
unsigned ClipboardCopies();
std::vector<uint32_t> ClipboardPixels(int* width, int* height);  // the last copy
unsigned Presents();                            // StretchCopy calls into a window
const std::vector<TextDraw>& Texts();           // DrawText calls
std::vector<uint32_t> WindowPixels(int* width, int* height);  // the client area, top row first
bool MenuChecked(uint32_t id);
bool MenuAttached();
bool Fullscreen();                              // style Popup in effect
int CursorShowCount();                          // 0 at start; ShowCursor(true) adds 1
bool CursorConfined();
Priority CurrentPriority();
bool DenormalsFlushed();
unsigned TimerPeriod();                         // 0 when none is begun
std::vector<std::string> Labels();              // texts of the live label children
const std::vector<Msg>& DefaultedMessages();    // every message given to DefaultWindowProc

}  // namespace plat::headless
