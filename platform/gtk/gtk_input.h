// What the fields of GDK key, focus, button and scroll events become in our messages: key codes,
// the kind of key message with the Alt tracking, the keys held, mouse buttons, wheel spins and
// sideways scrolling. Needs no display.
#pragma once
#include <gdk/gdk.h>

#include <atomic>
#include <cstdint>
#include <optional>

#include "platform/platform.h"

namespace plat::gtkb {

// The key's code: punctuation of the main keyboard by its position (the X key code of the evdev
// layout), whatever the layout puts there; other keys by `unshifted`, their meaning in the first
// layout with no modifier (so the keypad's keys are the navigation keys whether Num Lock is on or
// off), or when that is unknown (0) by the event's `keyval`. 0 for keys we do not know.
uint32_t KeyCodeFor(uint16_t hardwareKeycode, guint keyval, guint unshifted);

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
    // The message of a focus change; when the focus leaves, Alt is no longer held.
    Msg Focus(bool in);

private:
    bool altDown_ = false;
    bool altUsed_ = false;  // another key was pressed while Alt was held
};

// The keys held as the program reads them, from the key messages taken from the queue, so that
// a key's state changes in step with its messages. Taking the focus's loss lets every key go.
// Read from any thread.
class HeldKeys {
public:
    void Note(const Message& m);
    // Bit 15 set while the key is held.
    uint16_t State(uint32_t code) const { return keys_[code & 0xFF].load(); }

private:
    std::atomic<uint16_t> keys_[256] = {};
};

// The message of a button event of the client area: the left press, the right press and
// release; none for other buttons and for the double and triple clicks, whose presses came
// before them as presses of their own.
std::optional<Msg> ButtonMessage(GdkEventType type, guint button);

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
