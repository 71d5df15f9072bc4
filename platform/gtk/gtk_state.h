// The records behind the gtk backend's handles and the state the backend's files share.
// Everything here belongs to the main thread unless it says otherwise.
#pragma once
#include <gtk/gtk.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/common/surfaces.h"
#include "platform/platform.h"

namespace plat {

struct Menu {
    const MenuTemplate* tmpl;
    GtkWidget* bar;                          // the GtkMenuBar
    std::map<uint32_t, GtkWidget*> items;    // command id -> menu item
    std::set<uint32_t> checked;
    bool inMenuLoop;
};

enum class WindowKind { Main, ScrollBar, Label };

struct Window {
    WindowKind kind;
    Window* parent;
    WindowProc proc;
    GtkWidget* widget;    // the GtkWindow, or the GtkLabel of a label child
    GtkWidget* box;       // main window: vertical box of menu bar and overlay
    GtkWidget* overlay;
    GtkWidget* area;      // the client area
    uint32_t style;
    Menu* ownMenu;        // built from the class's template
    Menu* menu;           // attached now (null when removed)
    int clientW, clientH;        // the drawing area's size (0 x 0 while minimised)
    int sentW, sentH;            // size of the last Size message
    Rect requested;              // outer rectangle asked for at creation
    bool shown, iconified, maximized, fullscreen, destroyed, needsPaint;
    Rect beforeFullscreen;       // outer position and size, for window managers without fullscreen
    cairo_surface_t* backing;    // the client picture that the draw handler shows
};

namespace gtkb {
// Fail, OnMainThread, Insets, the error codes and the drawing records.
using namespace common;

// True once Init has opened the display (any thread).
bool DisplayOpen();
// Lets the main thread's loops show the boxes that other threads ask for (gtk_dialogs.cpp).
void AttachBoxSource();

// Windows alive now (main thread).
std::vector<std::unique_ptr<Window>>& Windows();
bool IsLive(const Window* w);

// The message queue; safe from any thread.
void Post(const Message& m);

// Event wiring of a new main window (gtk_events.cpp).
void ConnectWindowEvents(Window* w);
void ConnectMenuEvents(Window* w, Menu* m);
// Opens the menu bar for keyboard navigation, as F10 or Alt alone do.
void OpenMenuFromKeyboard(Window* w);
// Keeps the menu widgets' checks equal to the menu's record.
void SyncMenuChecks(Menu* m);

// Set while our own presentation repaints the window, so that its draw is not an exposure.
extern bool g_presenting;

// The client picture (gtk_drawing.cpp).
void ResizeBacking(Window* w, int width, int height);
void PaintBacking(Window* w, cairo_t* cr);
// Shows the backing picture's rectangle on the screen now.
void ShowBacking(Window* w, int x, int y, int width, int height);

// The primary monitor in root coordinates, and its top-left corner, which is (0, 0) in the
// layer's screen coordinates (gtk_window.cpp).
GdkRectangle MonitorArea();
Point PrimaryOrigin();

// Pointer confinement (gtk_system.cpp): keeps the pointer inside the rectangle, if any.
void KeepPointerConfined(GdkDevice* device);
void ApplyCursor(Window* w);

}  // namespace gtkb
}  // namespace plat
