/*
 * Asks the X server named by DISPLAY whether it accepts a connection, reading the default screen's
 * size; builds without the X library answer false.
 */
#include "platform/sdl_x_display.h"

#include <cstdlib>

#ifdef TALMAR_HAVE_X11
#include <X11/Xlib.h>
#endif

namespace platform {

// why may be null; rootWidth and rootHeight must point to storage.
bool XDisplayOpens(std::string* why, int* rootWidth, int* rootHeight) {
#ifdef TALMAR_HAVE_X11
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return false;
  Display* display = XOpenDisplay(name);
  if (display == nullptr) {
    if (why) *why = std::string("the X display ") + name + " cannot be opened";
    return false;
  }
  *rootWidth = DisplayWidth(display, DefaultScreen(display));
  *rootHeight = DisplayHeight(display, DefaultScreen(display));
  // Only the answer and the size are wanted, so the connection ends here.
  XCloseDisplay(display);
  return true;
#else
  (void)why;
  (void)rootWidth;
  (void)rootHeight;
  return false;
#endif
}

}  // namespace platform
