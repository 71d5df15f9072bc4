// Prints "shown" when the X pointer's current image has a visible pixel, "hidden" when the
// image is blank.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cstdio>

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cursor_shown: cannot open the display\n");
        return 1;
    }
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    if (!image) {
        std::fprintf(stderr, "cursor_shown: no cursor image\n");
        return 1;
    }
    bool visible = false;
    for (int i = 0; i < image->width * image->height; ++i)
        if (image->pixels[i] >> 24) visible = true;
    std::puts(visible ? "shown" : "hidden");
    XFree(image);
    XCloseDisplay(display);
    return 0;
}
