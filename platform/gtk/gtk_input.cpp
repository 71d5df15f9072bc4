// GDK key, focus, button and scroll event fields turned into our messages' values; the keys held.
#include "platform/gtk/gtk_input.h"

#include <algorithm>

namespace plat::gtkb {
namespace {

// One wheel notch in message units; Turn scales fractional smooth-scroll notches by it, so half a
// notch gives a delta of 60.
constexpr int kWheelNotch = 120;

struct KeyMap {
    guint keyval;
    uint32_t code;
};

constexpr KeyMap kKeys[] = {
    {GDK_KEY_BackSpace, key::Backspace}, {GDK_KEY_Return, key::Enter},
    {GDK_KEY_KP_Enter, key::Enter},      {GDK_KEY_ISO_Enter, key::Enter},
    {GDK_KEY_Shift_L, key::Shift},       {GDK_KEY_Shift_R, key::Shift},
    {GDK_KEY_Control_L, key::Control},   {GDK_KEY_Control_R, key::Control},
    {GDK_KEY_Alt_L, key::Alt},           {GDK_KEY_Alt_R, key::Alt},
    {GDK_KEY_Meta_L, key::Alt},          {GDK_KEY_Meta_R, key::Alt},
    {GDK_KEY_Pause, key::Pause},         {GDK_KEY_Break, key::Cancel},
    {GDK_KEY_Escape, key::Escape},       {GDK_KEY_space, key::Space},
    {GDK_KEY_Page_Up, key::PageUp},      {GDK_KEY_KP_Page_Up, key::PageUp},
    {GDK_KEY_Page_Down, key::PageDown},  {GDK_KEY_KP_Page_Down, key::PageDown},
    {GDK_KEY_End, key::End},             {GDK_KEY_KP_End, key::End},
    {GDK_KEY_Home, key::Home},           {GDK_KEY_KP_Home, key::Home},
    {GDK_KEY_Left, key::Left},           {GDK_KEY_KP_Left, key::Left},
    {GDK_KEY_Up, key::Up},               {GDK_KEY_KP_Up, key::Up},
    {GDK_KEY_Right, key::Right},         {GDK_KEY_KP_Right, key::Right},
    {GDK_KEY_Down, key::Down},           {GDK_KEY_KP_Down, key::Down},
    {GDK_KEY_Insert, key::Insert},       {GDK_KEY_KP_Insert, key::Insert},
    {GDK_KEY_Delete, key::Delete},       {GDK_KEY_KP_Delete, key::Delete},
    {GDK_KEY_equal, key::Plus},          {GDK_KEY_plus, key::Plus},
    {GDK_KEY_comma, key::Comma},         {GDK_KEY_minus, key::Minus},
    {GDK_KEY_period, key::Period},       {GDK_KEY_backslash, key::Backslash},
};

// Punctuation is matched here by hardware key code before any keyval is looked at, so its code
// does not change with the layout.
struct KeyPosition {
    uint16_t hardware;
    uint32_t code;
};
constexpr KeyPosition kPositions[] = {
    {20, key::Minus}, {21, key::Plus}, {51, key::Backslash}, {59, key::Comma}, {60, key::Period},
};

}  // namespace

// Resolution order: the position table, then letters folded to upper case ('b' or 'B' gives 'B'),
// digits, F1 to F12 as consecutive codes from key::F1, then kKeys. A keypad Home whose unshifted
// keyval is GDK_KEY_KP_Home gives key::Home even when the event's keyval is a digit.
uint32_t KeyCodeFor(uint16_t hardwareKeycode, guint keyval, guint unshifted) {
    for (const KeyPosition& k : kPositions)
        if (k.hardware == hardwareKeycode) return k.code;
    if (unshifted) keyval = unshifted;
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return 'A' + (keyval - GDK_KEY_a);
    if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return 'A' + (keyval - GDK_KEY_A);
    if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return '0' + (keyval - GDK_KEY_0);
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) return key::F1 + (keyval - GDK_KEY_F1);
    for (const KeyMap& k : kKeys)
        if (k.keyval == keyval) return k.code;
    return 0;
}

LParam KeyLParam(bool press, uint16_t hardwareKeycode) {
    // A press carries only repeat count 1, and a release also sets bits 30 and 31. With hardware
    // code 38, a press gives 0x00260001 and a release gives 0xC0260001.
    const uint32_t flags = press ? 1u : 0xC0000001u;
    return static_cast<LParam>(flags | (uint32_t{hardwareKeycode} << 16));
}

// Trace: Alt pressed and released alone gives SysKeyDown then SysKeyUp. Alt down followed by F4
// down sets altUsed_, so F4 gives SysKeyDown and the later Alt release gives a plain KeyUp.
KeyMessage KeyTranslator::Translate(uint32_t code, bool press, guint state) {
    // Ctrl counts when its modifier bit is set or the key is Control itself, so Control pressed
    // while Alt is down is a plain key message.
    const bool ctrl = (state & GDK_CONTROL_MASK) != 0 || code == key::Control;
    if (code == key::Alt) {
        if (press) {
            // A repeated Alt press that finds Alt already down keeps altUsed_, so autorepeat does
            // not forget a key pressed in between.
            if (!altDown_) altUsed_ = false;
            altDown_ = true;
            return {ctrl ? Msg::KeyDown : Msg::SysKeyDown, code};
        }
        altDown_ = false;
        return {altUsed_ || ctrl ? Msg::KeyUp : Msg::SysKeyUp, code};
    }
    if (code == key::Pause && (state & GDK_CONTROL_MASK)) code = key::Cancel;
    // The MOD1 bit also counts, which covers an Alt whose press this translator never saw.
    const bool alt = altDown_ || (state & GDK_MOD1_MASK);
    if (alt && press) altUsed_ = true;
    if ((alt || code == key::F10) && !ctrl) return {press ? Msg::SysKeyDown : Msg::SysKeyUp, code};
    return {press ? Msg::KeyDown : Msg::KeyUp, code};
}

Msg KeyTranslator::Focus(bool in) {
    // Clearing altDown_ is enough, because the next Alt press that finds Alt up resets altUsed_.
    if (!in) altDown_ = false;
    return in ? Msg::SetFocus : Msg::KillFocus;
}

void HeldKeys::Note(const Message& m) {
    if (m.msg == Msg::KillFocus) {
        for (auto& k : keys_) k.store(0);
        return;
    }
    const bool down = m.msg == Msg::KeyDown || m.msg == Msg::SysKeyDown;
    const bool up = m.msg == Msg::KeyUp || m.msg == Msg::SysKeyUp;
    if (!down && !up) return;
    // Only the low byte indexes the table; 0xFF80 sets bit 15, which State reports as held.
    keys_[m.wParam & 0xFF].store(down ? 0xFF80 : 0);
    // Ctrl+Pause arrives as Cancel, so the Pause entry is set and cleared along with it.
    if (m.wParam == key::Cancel) keys_[key::Pause].store(down ? 0xFF80 : 0);
}

std::optional<Msg> ButtonMessage(GdkEventType type, guint button) {
    if (type == GDK_BUTTON_PRESS && button == GDK_BUTTON_PRIMARY) return Msg::LButtonDown;
    if (type == GDK_BUTTON_PRESS && button == GDK_BUTTON_SECONDARY) return Msg::RButtonDown;
    if (type == GDK_BUTTON_RELEASE && button == GDK_BUTTON_SECONDARY) return Msg::RButtonUp;
    return std::nullopt;
}

int WheelSpin::Turn(double notches, guint32 timeMs) {
    // This truncates toward zero, so a turn under 1/120 notch gives 0 and leaves total_ and last_
    // untouched.
    const int delta = static_cast<int>(notches * kWheelNotch);
    if (delta == 0) return 0;
    // A new spin starts when the total is 0, when the direction flips, or when kGapMs has passed.
    // Unsigned subtraction keeps the gap right across the millisecond counter's wrap. Three
    // notches 100 ms apart give 120, 240 and 360; a reverse turn then gives -120.
    const bool sameWay = total_ != 0 && (delta > 0) == (total_ > 0);
    if (sameWay && timeMs - last_ < kGapMs)
        total_ = std::clamp(total_ + delta, -32767, 32767);
    else
        total_ = delta;
    last_ = timeMs;
    return total_;
}

WParam WheelWParam(int delta) {
    // The low 16 bits of the delta go in the high word, so -120 becomes 0xFF880000.
    return static_cast<WParam>(static_cast<uint32_t>(delta & 0xFFFF) << 16);
}

ScrollAction ScrollActionOf(GdkScrollDirection direction, double dx, double dy, bool stop,
                            bool sideScrolling) {
    // Discrete up and down events are wheel notches only. Discrete left and right force a one-line
    // side step and restart the pause timer. Smooth events carry -dy as notches, since GDK's dy
    // grows downward.
    ScrollAction a;
    switch (direction) {
        case GDK_SCROLL_UP: a.notches = 1; return a;
        case GDK_SCROLL_DOWN: a.notches = -1; return a;
        case GDK_SCROLL_LEFT: dx = -1; stop = false; break;
        case GDK_SCROLL_RIGHT: dx = 1; stop = false; break;
        case GDK_SCROLL_SMOOTH: a.notches = -dy; break;
        default: a.handled = false; return a;
    }
    // There is no side action without horizontal motion, unless a smooth stop ends a sideways
    // scroll; then only sideEnd is set and sideLine stays false.
    if (dx == 0 && !(stop && sideScrolling)) return a;
    a.sideLine = dx != 0;
    a.line = dx < 0 ? ScrollLineLeft : ScrollLineRight;
    a.sideEnd = stop;
    a.sideTimer = !stop;
    return a;
}

}  // namespace plat::gtkb
