// What the fields of GDK key and scroll events become in our messages: key codes, the kind of
// key message with the Alt tracking, wheel spins and sideways scrolling. Needs no display.
#pragma once
#include <gdk/gdk.h>

#include <cstdint>

#include "platform/platform.h"

namespace plat::gtkb {

// The key's code: punctuation of the main keyboard by its position (the X key code of the evdev
// layout), whatever the layout puts there; other keys by `keyval`, their unshifted meaning in
// the first layout. 0 for keys we do not know.
uint32_t KeyCodeFor(uint16_t hardwareKeycode, guint keyval);

// The lParam of a key message: repeat count 1 and the X key code; a release sets the top bits.
LParam KeyLParam(bool press, uint16_t hardwareKeycode);

struct KeyMessage {
    Msg msg;
    uint32_t code;
};

// Turns key events with a known code into key messages. Alt and F10 make system key messages
// unless Control is held; Alt released with no other key pressed meanwhile stays a system key
// (it opens the menu), otherwise it is a plain key-up. Ctrl+Pause is the cancel key.
class KeyTranslator {
public:
    // `state` holds the event's GDK modifier bits.
    KeyMessage Translate(uint32_t code, bool press, guint state);
    // The focus left: Alt is no longer held.
    void FocusLost() { altDown_ = false; }

private:
    bool altDown_ = false;
    bool altUsed_ = false;  // another key was pressed while Alt was held
};

// Wheel turns in one direction less than kGapMs apart make one spin; each wheel message carries
// the spin's total so far (120 per notch), so a fast spin reaches large deltas.
class WheelSpin {
public:
    static constexpr guint32 kGapMs = 250;
    // The delta to post for a turn of `notches` (forward positive) at `timeMs`; 0: post nothing.
    int Turn(double notches, guint32 timeMs);

private:
    int total_ = 0;
    guint32 last_ = 0;
};

// The wParam of a wheel message: the signed delta in the high word.
WParam WheelWParam(int delta);

// What one scroll event does: a wheel turn, and sideways a line notification of the scroll-bar
// child (whose end-scroll follows at once on the stop event, otherwise when scrolling pauses).
struct ScrollAction {
    bool handled = true;     // false: not a scroll we know, left to the toolkit
    double notches = 0;      // wheel turn, forward positive
    bool sideLine = false;   // post `line`
    ScrollCode line = ScrollLineLeft;
    bool sideEnd = false;    // post the end-scroll now
    bool sideTimer = false;  // (re)start the pause timer that posts the end-scroll
};
// `sideScrolling`: a sideways scroll is under way (its end-scroll not yet posted).
ScrollAction ScrollActionOf(GdkScrollDirection direction, double dx, double dy, bool stop,
                            bool sideScrolling);

}  // namespace plat::gtkb
