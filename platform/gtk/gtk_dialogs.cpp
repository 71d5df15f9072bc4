// gtk message boxes (another thread's shown by the main thread), the default beep and the
// image clipboard.
#include <cstdio>

#include "platform/gtk/gtk_state.h"

namespace plat {
using namespace gtkb;

namespace {

// Ready while other threads' boxes wait: any loop of the main thread's shows them, a box's own
// among them. Made once, so that asking allocates nothing.
GSource* g_boxSource = nullptr;

// Setting the ready time back to -1 makes the source run once for each WakeForBoxes.
// G_SOURCE_CONTINUE keeps it attached for the next request.
gboolean ShowBoxes(GSource* source, GSourceFunc, gpointer) {
    g_source_set_ready_time(source, -1);
    ShowRequestedBoxes();
    return G_SOURCE_CONTINUE;
}

}  // namespace

namespace gtkb {

// The only function given is dispatch, so the source becomes ready only through its ready time.
// Allowing recursion lets it run inside nested loops, such as the gtk_dialog_run of a box that is
// being shown.
void AttachBoxSource() {
    static GSourceFuncs funcs = {nullptr, nullptr, ShowBoxes, nullptr, nullptr, nullptr};
    g_boxSource = g_source_new(&funcs, sizeof(GSource));
    g_source_set_can_recurse(g_boxSource, TRUE);
    g_source_attach(g_boxSource, nullptr);
}

}  // namespace gtkb

namespace common {

// A ready time of 0 makes the source ready the next time the main context checks it.
void WakeForBoxes() { g_source_set_ready_time(g_boxSource, 0); }

}  // namespace common

// With no display, the box goes to stderr instead. The main thread asks GDK directly, while other
// threads read the flag that Init sets.
void MessageBox(Window* owner, const char* text, const char* caption, BoxIcon icon) {
    const bool mainThread = OnMainThread();
    if (mainThread ? !gdk_display_get_default() : !DisplayOpen()) {
        std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
        return;
    }
    if (!mainThread) {
        AskMainThreadForBox(owner, text, caption, icon);
        return;
    }
    // Any icon other than Error or Information gets GTK_MESSAGE_OTHER and no image.
    const GtkMessageType type = icon == BoxIcon::Error         ? GTK_MESSAGE_ERROR
                                : icon == BoxIcon::Information ? GTK_MESSAGE_INFO
                                                               : GTK_MESSAGE_OTHER;
    // The box is parented only to a live main window; otherwise it has no parent.
    GtkWindow* parent = IsLive(owner) && owner->kind == WindowKind::Main
                            ? GTK_WINDOW(owner->widget)
                            : nullptr;
    // The text is passed as an argument to "%s", so any '%' in it is shown as written.
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK,
                                               "%s", text ? text : "");
    gtk_window_set_title(GTK_WINDOW(dialog), caption ? caption : "");
    const char* iconName = icon == BoxIcon::Error         ? "dialog-error"
                           : icon == BoxIcon::Information ? "dialog-information"
                                                          : nullptr;
    if (iconName) {
        GtkWidget* image = gtk_image_new_from_icon_name(iconName, GTK_ICON_SIZE_DIALOG);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), image);
        G_GNUC_END_IGNORE_DEPRECATIONS
        gtk_widget_show(image);
    }
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    // Blocks the main thread until the box is closed; the dialog is modal.
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

void MessageBeep() {
    // Does nothing when there is no display.
    if (GdkDisplay* d = gdk_display_get_default()) gdk_display_beep(d);
}

// Only the main thread copies, and an empty surface copies nothing.
void CopyToClipboard(Window*, Surface* s) {
    if (!OnMainThread()) return;
    int width = 0, height = 0;
    const std::vector<uint32_t> px = SurfaceCopy(s, &width, &height);
    if (px.empty()) return;
    GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    if (!image) {
        Fail(kErrNoMemory);
        return;
    }
    // A pixbuf row may be longer than width * 3 bytes, so each row starts at its rowstride.
    const int stride = gdk_pixbuf_get_rowstride(image);
    guchar* rows = gdk_pixbuf_get_pixels(image);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t p = px[static_cast<size_t>(y) * width + x];
            guchar* out = rows + y * stride + x * 3;
            // Bits 16-23, 8-15 and 0-7 of each pixel become the red, green and blue bytes; the top
            // byte is dropped.
            out[0] = static_cast<guchar>(p >> 16);
            out[1] = static_cast<guchar>(p >> 8);
            out[2] = static_cast<guchar>(p);
        }
    gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), image);
    // Releases this function's reference once the image has been handed to the clipboard.
    g_object_unref(image);
}

}  // namespace plat
