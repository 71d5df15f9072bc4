// The gtk backend's key and scroll events as our messages: key codes by position and meaning,
// system keys around Alt, wheel spins, sideways scrolling.
#include "platform/gtk/gtk_input.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using namespace plat::gtkb;
using plat::Msg;
namespace key = plat::key;

// KeyCodeFor takes the hardware code, the event's keyval and the unshifted keyval. The cases show
// that hardware codes 20, 21, 51, 59 and 60 give their punctuation code whatever the layout puts
// there. Other keys are mapped by their unshifted meaning: upper- and lower-case letters both give
// the capital, and "!" on hardware 10 gives '1'. A keypad key that reports a digit with Num Lock
// on still gives its navigation key. Keys with no mapping give 0.
TEST(GtkInput, KeyCodesByPositionAndByMeaning) {
    struct Case {
        const char* name;
        uint16_t hardware;
        guint unshifted;   // the key's meaning without modifiers; 0 when unknown
        uint32_t code;
        guint keyval = 0;  // the event's, when it differs from `unshifted`
    };
    // Cases without a fifth field model an event with no modifiers, where the event's keyval and
    // the unshifted one agree.
    const Case cases[] = {
        // Punctuation by position, whatever the layout puts there.
        {"= of the main keyboard", 21, GDK_KEY_equal, key::Plus},
        {"acute where = is on a German layout", 21, GDK_KEY_dead_acute, key::Plus},
        {"sharp s where - is on a German layout", 20, GDK_KEY_ssharp, key::Minus},
        {"backslash", 51, GDK_KEY_backslash, key::Backslash},
        {"# where backslash is on a German layout", 51, GDK_KEY_numbersign, key::Backslash},
        {"comma", 59, GDK_KEY_comma, key::Comma},
        {"period", 60, GDK_KEY_period, key::Period},
        // Other keys by meaning.
        {"plus elsewhere", 35, GDK_KEY_plus, key::Plus},
        {"w", 25, GDK_KEY_w, 'W'},
        {"W with Shift", 25, GDK_KEY_w, 'W', GDK_KEY_W},
        {"Q of an upper-case layout", 24, GDK_KEY_Q, 'Q'},
        {"z on an AZERTY W position", 25, GDK_KEY_z, 'Z'},
        {"digit", 10, GDK_KEY_1, '1'},
        {"! is its digit", 10, GDK_KEY_1, '1', GDK_KEY_exclam},
        {"F1", 67, GDK_KEY_F1, key::F1},
        {"F11", 95, GDK_KEY_F11, key::F11},
        {"keypad Up", 80, GDK_KEY_KP_Up, key::Up},
        {"keypad Enter", 104, GDK_KEY_KP_Enter, key::Enter},
        {"right Alt", 108, GDK_KEY_Alt_R, key::Alt},
        {"Break", 127, GDK_KEY_Break, key::Cancel},
        {"unknown key", 133, GDK_KEY_Super_L, 0u},
        {"F13", 191, GDK_KEY_F13, 0u},
        // The navigation keys that look, level and copy: the main keyboard's, the keypad's
        // without Num Lock, and with Num Lock on, where the event reports a digit.
        {"Page Down", 117, GDK_KEY_Page_Down, key::PageDown},
        {"Page Up", 112, GDK_KEY_Page_Up, key::PageUp},
        {"Delete", 119, GDK_KEY_Delete, key::Delete},
        {"End", 115, GDK_KEY_End, key::End},
        {"Insert", 118, GDK_KEY_Insert, key::Insert},
        {"Home", 110, GDK_KEY_Home, key::Home},
        {"keypad Page Down", 89, GDK_KEY_KP_Page_Down, key::PageDown},
        {"keypad Page Up", 81, GDK_KEY_KP_Page_Up, key::PageUp},
        {"keypad Delete", 91, GDK_KEY_KP_Delete, key::Delete},
        {"keypad End", 87, GDK_KEY_KP_End, key::End},
        {"keypad Insert", 90, GDK_KEY_KP_Insert, key::Insert},
        {"keypad Home", 79, GDK_KEY_KP_Home, key::Home},
        {"keypad 3, Num Lock on", 89, GDK_KEY_KP_Page_Down, key::PageDown, GDK_KEY_KP_3},
        {"keypad 9, Num Lock on", 81, GDK_KEY_KP_Page_Up, key::PageUp, GDK_KEY_KP_9},
        {"keypad decimal point, Num Lock on", 91, GDK_KEY_KP_Delete, key::Delete,
         GDK_KEY_KP_Decimal},
        {"keypad 1, Num Lock on", 87, GDK_KEY_KP_End, key::End, GDK_KEY_KP_1},
        {"keypad 0, Num Lock on", 90, GDK_KEY_KP_Insert, key::Insert, GDK_KEY_KP_0},
        {"keypad 7, Num Lock on", 79, GDK_KEY_KP_Home, key::Home, GDK_KEY_KP_7},
        // The meaning without modifiers unknown: the event's.
        {"Page Down, unknown unshifted", 117, 0, key::PageDown, GDK_KEY_Page_Down},
        {"keypad Delete, unknown unshifted", 91, 0, key::Delete, GDK_KEY_KP_Delete},
    };
    // The event's keyval falls back to `unshifted` when a case leaves it 0, so only the Shift, Num
    // Lock and unknown-unshifted cases make the two arguments differ.
    for (const Case& c : cases)
        EXPECT_EQ(KeyCodeFor(c.hardware, c.keyval ? c.keyval : c.unshifted, c.unshifted), c.code)
            << c.name;
}

// The key goes into bits 16 to 23 and the low word is 1 (25 = 0x19 gives 0x00190001); a release
// also sets the top two bits, 0xC0000000.
TEST(GtkInput, KeyLParamCarriesTheKeyAndTheTransition) {
    EXPECT_EQ(KeyLParam(true, 25), plat::LParam{0x00190001});
    EXPECT_EQ(KeyLParam(false, 25), plat::LParam{0xC0190001u});
}

// One call to KeyTranslator::Translate and the message it should give back.
struct KeyStep {
    uint32_t code;
    bool press;
    // GDK modifier mask of the event; for Alt's own press it is still 0, since the mask reflects
    // the state before the event.
    guint state;
    Msg msg;
    uint32_t sent;  // the code the message carries
};

// Alt pressed and released alone gives SysKeyDown and SysKeyUp. Once another key is pressed under
// Alt, Alt's release becomes a plain KeyUp, and the next Alt press starts over. The Alt bit in the
// state alone is enough to make system keys. Control makes every key plain. Pause under Control
// turns into the cancel code on its press and its release.
TEST(GtkInput, AltMakesSystemKeysAndAloneStaysOne) {
    // GDK_MOD1_MASK is the state bit these cases treat as Alt.
    constexpr guint kCtrl = GDK_CONTROL_MASK, kAlt = GDK_MOD1_MASK;
    struct Case {
        const char* name;
        std::vector<KeyStep> steps;
    };
    const Case cases[] = {
        {"Alt alone: system down and up",
         {{key::Alt, true, 0, Msg::SysKeyDown, key::Alt},
          {key::Alt, false, kAlt, Msg::SysKeyUp, key::Alt}}},
        {"Alt+Enter: Enter is a system key, Alt's release a plain one",
         {{key::Alt, true, 0, Msg::SysKeyDown, key::Alt},
          {key::Enter, true, kAlt, Msg::SysKeyDown, key::Enter},
          {key::Enter, false, kAlt, Msg::SysKeyUp, key::Enter},
          {key::Alt, false, kAlt, Msg::KeyUp, key::Alt}}},
        {"Alt after Alt+Up is alone again",
         {{key::Alt, true, 0, Msg::SysKeyDown, key::Alt},
          {key::Up, true, kAlt, Msg::SysKeyDown, key::Up},
          {key::Alt, false, kAlt, Msg::KeyUp, key::Alt},
          {key::Alt, true, 0, Msg::SysKeyDown, key::Alt},
          {key::Alt, false, kAlt, Msg::SysKeyUp, key::Alt}}},
        {"Alt's auto-repeat keeps the key it held",
         {{key::Alt, true, 0, Msg::SysKeyDown, key::Alt},
          {'W', true, kAlt, Msg::SysKeyDown, 'W'},
          {key::Alt, true, kAlt, Msg::SysKeyDown, key::Alt},
          {key::Alt, false, kAlt, Msg::KeyUp, key::Alt}}},
        {"Alt from the modifier state alone",
         {{key::Left, true, kAlt, Msg::SysKeyDown, key::Left},
          {key::Left, false, kAlt, Msg::SysKeyUp, key::Left}}},
        {"Control turns Alt and its keys into plain ones",
         {{key::Control, true, 0, Msg::KeyDown, key::Control},
          {key::Alt, true, kCtrl, Msg::KeyDown, key::Alt},
          {key::Insert, true, kCtrl | kAlt, Msg::KeyDown, key::Insert},
          {key::Alt, false, kCtrl | kAlt, Msg::KeyUp, key::Alt}}},
        {"F10 alone is a system key, with Control a plain one",
         {{key::F10, true, 0, Msg::SysKeyDown, key::F10},
          {key::F10, false, 0, Msg::SysKeyUp, key::F10},
          {key::F10, true, kCtrl, Msg::KeyDown, key::F10}}},
        {"Pause, and with Control the cancel key",
         {{key::Pause, true, 0, Msg::KeyDown, key::Pause},
          {key::Pause, true, kCtrl, Msg::KeyDown, key::Cancel},
          {key::Pause, false, kCtrl, Msg::KeyUp, key::Cancel}}},
        {"plain keys",
         {{'W', true, 0, Msg::KeyDown, 'W'},
          {key::Plus, true, GDK_SHIFT_MASK, Msg::KeyDown, key::Plus},
          {'W', false, 0, Msg::KeyUp, 'W'}}},
    };
    for (const Case& c : cases) {
        // A fresh translator per case, because it keeps what happened under Alt from one step to
        // the next and the steps of one case depend on that.
        KeyTranslator keys;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const KeyStep& s = c.steps[i];
            const KeyMessage m = keys.Translate(s.code, s.press, s.state);
            EXPECT_EQ(m.msg, s.msg) << c.name << ", step " << i;
            EXPECT_EQ(m.code, s.sent) << c.name << ", step " << i;
        }
    }
}

// Key and focus events as the backend turns them into messages, which wait in the queue until
// the program takes them; what the program then reads of the held keys and the next message.
TEST(GtkInput, LosingTheFocusLetsEveryKeyGo) {
    // These masks only feed the translator's steps; HeldKeys learns nothing from them.
    constexpr guint kCtrl = GDK_CONTROL_MASK, kAlt = GDK_MOD1_MASK;
    struct Step {
        // Key translates a key event and queues the result; the two focus kinds queue the message
        // from KeyTranslator::Focus; Take notes everything queued so far in HeldKeys.
        enum Kind { Key, FocusOut, FocusIn, Take } what;
        uint32_t code = 0;
        bool press = true;
        guint state = 0;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;  // the queue is taken after the last one too
        std::vector<uint32_t> held, released;
        std::optional<KeyMessage> last = {};  // the last message posted
    };
    using enum Step::Kind;
    // The second case shows the order rule: C's press and the focus loss are noted in one batch,
    // and C still ends released. In the Ctrl+Pause case, both Pause and the cancel code it was
    // sent as must end released.
    const Case cases[] = {
        {"Control and Shift held when the focus leaves",
         {{Key, key::Control}, {Key, key::Shift, true, kCtrl}, {Take}, {FocusOut}},
         {},
         {key::Control, key::Shift}},
        {"a key pressed just before the focus left, taken after",
         {{Key, key::Control}, {Key, 'C', true, kCtrl}, {FocusOut}},
         {},
         {key::Control, 'C'}},
        {"Alt+Tab away and back: Alt is let go, an arrow walks again",
         {{Key, key::Alt}, {Take}, {FocusOut}, {FocusIn}, {Key, key::Up}},
         {key::Up},
         {key::Alt},
         KeyMessage{Msg::KeyDown, key::Up}},
        {"Ctrl+Pause held when the focus leaves",
         {{Key, key::Control}, {Key, key::Pause, true, kCtrl}, {Take}, {FocusOut}},
         {},
         {key::Pause, key::Cancel, key::Control}},
        {"keys pressed after the focus returns are held",
         {{Key, 'W'}, {FocusOut}, {FocusIn}, {Key, key::Shift}, {Key, key::Delete}},
         {key::Shift, key::Delete},
         {'W'},
         KeyMessage{Msg::KeyDown, key::Delete}},
        {"without a focus change Alt stays held",
         {{Key, key::Alt}, {Take}, {Key, key::Up, true, kAlt}},
         {key::Alt, key::Up},
         {},
         KeyMessage{Msg::SysKeyDown, key::Up}},
    };
    for (const Case& c : cases) {
        KeyTranslator keys;
        HeldKeys held;
        std::vector<plat::Message> queue;
        std::optional<KeyMessage> last;
        // Messages reach HeldKeys only here, in queue order, mirroring the program taking its
        // messages after the backend posted them.
        const auto take = [&] {
            for (const plat::Message& m : queue) held.Note(m);
            queue.clear();
        };
        for (const Step& s : c.steps) {
            switch (s.what) {
                case Key: {
                    const KeyMessage k = keys.Translate(s.code, s.press, s.state);
                    // Queued, not yet noted: a key's press and a later focus loss can sit in the
                    // queue together.
                    queue.push_back({nullptr, k.msg, k.code, 0});
                    last = k;
                    break;
                }
                case FocusOut:
                case FocusIn:
                    // The focus change goes through the same queue, so HeldKeys sees it after
                    // every key queued before it.
                    queue.push_back({nullptr, keys.Focus(s.what == FocusIn), 0, 0});
                    break;
                case Take: take(); break;
            }
        }
        // Notes whatever the steps left queued after their last Take.
        take();
        // A held key must have bit 0x8000 set in its state; a released one must read exactly 0.
        for (uint32_t k : c.held) EXPECT_EQ(held.State(k) & 0x8000, 0x8000) << c.name << ": " << k;
        for (uint32_t k : c.released) EXPECT_EQ(held.State(k), 0) << c.name << ": " << k;
        // Only cases that name a last message check it; ASSERT_TRUE ends the whole test, not just
        // this case, when no key step ran.
        if (c.last) {
            ASSERT_TRUE(last) << c.name;
            EXPECT_EQ(last->msg, c.last->msg) << c.name;
            EXPECT_EQ(last->code, c.last->code) << c.name;
        }
    }
}

// Only the left press and both right-button events become messages. Double- and triple-click
// events give none, since their separate presses already gave theirs. The middle button and side
// buttons give none either.
TEST(GtkInput, MouseButtonsLeftPressAndRightPressAndRelease) {
    struct Case {
        const char* name;
        GdkEventType type;
        guint button;
        std::optional<Msg> msg;
    };
    const Case cases[] = {
        {"left press: capture", GDK_BUTTON_PRESS, GDK_BUTTON_PRIMARY, Msg::LButtonDown},
        {"left release", GDK_BUTTON_RELEASE, GDK_BUTTON_PRIMARY, std::nullopt},
        {"right press: zoom starts", GDK_BUTTON_PRESS, GDK_BUTTON_SECONDARY, Msg::RButtonDown},
        {"right release: zoom ends", GDK_BUTTON_RELEASE, GDK_BUTTON_SECONDARY, Msg::RButtonUp},
        {"right double click after its presses", GDK_2BUTTON_PRESS, GDK_BUTTON_SECONDARY,
         std::nullopt},
        {"left triple click after its presses", GDK_3BUTTON_PRESS, GDK_BUTTON_PRIMARY,
         std::nullopt},
        {"middle press", GDK_BUTTON_PRESS, GDK_BUTTON_MIDDLE, std::nullopt},
        {"middle release", GDK_BUTTON_RELEASE, GDK_BUTTON_MIDDLE, std::nullopt},
        {"a side button", GDK_BUTTON_PRESS, 8, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ButtonMessage(c.type, c.button), c.msg) << c.name;
}

TEST(GtkInput, WheelTurnsAddUpWithinASpin) {
    struct Turn {
        double notches;
        guint32 timeMs;
        int delta;  // posted; 0 for none
    };
    struct Case {
        const char* name;
        std::vector<Turn> turns;
    };
    // The posted delta climbs 120, 240 and so on, ending at 2400.
    std::vector<Turn> fast;  // 20 clicks 10 ms apart: past the 2200 that starts walking
    for (int i = 0; i < 20; ++i) fast.push_back({1, guint32(1000 + 10 * i), 120 * (i + 1)});
    // In the wrap case the clock goes from 0xFFFFFFF0 to 0x10, an unsigned difference of 32 ms, so
    // the spin continues. In the long spin, 24000 + 24000 is held at 32767, and further turns stay
    // there.
    const Case cases[] = {
        {"a fast spin forward", fast},
        {"backward",
         {{-1, 1000, -120}, {-1, 1100, -240}, {-1, 1349, -360}}},
        {"a pause of the spin's gap starts again",
         {{1, 1000, 120}, {1, 1100, 240}, {1, 1350, 120}, {1, 1360, 240}}},
        {"turning back starts again",
         {{1, 1000, 120}, {1, 1010, 240}, {-1, 1020, -120}, {1, 1030, 120}}},
        {"smooth fractions of a notch",
         {{0.5, 1000, 60}, {0.25, 1010, 90}, {0.004, 1020, 0}, {-0.5, 1030, -60}}},
        {"the clock wrapping around",
         {{1, 0xFFFFFFF0u, 120}, {1, 0x10, 240}}},
        {"a long spin stops at the largest delta",
         {{200, 1000, 24000}, {200, 1010, 32767}, {1, 1020, 32767}}},
    };
    for (const Case& c : cases) {
        // A new spin per case, since a spin carries its running delta and last time across turns.
        WheelSpin spin;
        for (size_t i = 0; i < c.turns.size(); ++i)
            EXPECT_EQ(spin.Turn(c.turns[i].notches, c.turns[i].timeMs), c.turns[i].delta)
                << c.name << ", turn " << i;
    }
}

// The delta sits in the high word as a signed 16-bit value, so -120 reads back as 0xFF88 cast
// through int16_t.
TEST(GtkInput, WheelDeltaIsTheSignedHighWord) {
    for (const int delta : {120, -120, 2400, -240, 32767, -32767}) {
        const plat::WParam wp = WheelWParam(delta);
        EXPECT_EQ(plat::LowWord(wp), 0u) << delta;
        EXPECT_EQ(static_cast<int16_t>(plat::HighWord(wp)), delta);
    }
}

// Discrete up and down give +1 and -1 notches. Smooth dy is negated, so -1 becomes one notch
// forward. A horizontal part, or a tilt, sends a side line whose direction follows the sign of dx
// and arms the side timer. A stop while side-scrolling ends the side scroll instead of arming the
// timer. An unknown direction is left unhandled.
TEST(GtkInput, ScrollEventsAsWheelTurnsAndSidewaysNotifications) {
    struct Case {
        const char* name;
        GdkScrollDirection direction;
        double dx, dy;
        bool stop, sideScrolling;
        // Field order as compared below: handled, notches, sideLine, line, sideEnd, sideTimer.
        ScrollAction want;
    };
    using enum plat::ScrollCode;
    const Case cases[] = {
        {"wheel up", GDK_SCROLL_UP, 0, 0, false, false, {true, 1}},
        {"wheel down", GDK_SCROLL_DOWN, 0, 0, false, true, {true, -1}},
        {"tilt left", GDK_SCROLL_LEFT, 0, 0, false, false,
         {true, 0, true, ScrollLineLeft, false, true}},
        {"tilt right", GDK_SCROLL_RIGHT, 0, 0, false, true,
         {true, 0, true, ScrollLineRight, false, true}},
        {"smooth wheel forward", GDK_SCROLL_SMOOTH, 0, -1, false, false, {true, 1}},
        {"smooth half notch back", GDK_SCROLL_SMOOTH, 0, 0.5, false, false, {true, -0.5}},
        {"swipe left", GDK_SCROLL_SMOOTH, -0.3, 0, false, false,
         {true, 0, true, ScrollLineLeft, false, true}},
        {"diagonal swipe", GDK_SCROLL_SMOOTH, 2, -1, false, true,
         {true, 1, true, ScrollLineRight, false, true}},
        {"swipe right ending", GDK_SCROLL_SMOOTH, 1, 0, true, true,
         {true, 0, true, ScrollLineRight, true, false}},
        {"the stop of a swipe", GDK_SCROLL_SMOOTH, 0, 0, true, true,
         {true, 0, false, ScrollLineLeft, true, false}},
        {"a stop with no swipe under way", GDK_SCROLL_SMOOTH, 0, 0, true, false, {true, 0}},
        {"an unknown direction", static_cast<GdkScrollDirection>(99), 0, 0, false, false,
         {false, 0}},
    };
    for (const Case& c : cases) {
        const ScrollAction a = ScrollActionOf(c.direction, c.dx, c.dy, c.stop, c.sideScrolling);
        EXPECT_EQ(a.handled, c.want.handled) << c.name;
        EXPECT_EQ(a.notches, c.want.notches) << c.name;
        EXPECT_EQ(a.sideLine, c.want.sideLine) << c.name;
        // The line code only matters when a side line is sent, so it is compared only then.
        if (a.sideLine && c.want.sideLine) {
            EXPECT_EQ(a.line, c.want.line) << c.name;
        }
        EXPECT_EQ(a.sideEnd, c.want.sideEnd) << c.name;
        EXPECT_EQ(a.sideTimer, c.want.sideTimer) << c.name;
    }
}

}  // namespace
