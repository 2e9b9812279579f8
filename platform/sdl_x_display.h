// Whether the X server the session names can be used, asked directly of
// the server: a connection is opened and closed at once. It costs a
// millisecond where starting SDL's whole video part costs tens, so the
// window backend can promise a window before it takes that time.
#pragma once
#include <string>

namespace platform {

// True when DISPLAY names an X server that accepts us, with the size of
// its root window (the whole screen) in *rootWidth and *rootHeight. False,
// with the reason in *why, when it refuses or cannot be reached; false
// with *why left alone when DISPLAY is not set or the build has no X
// library (a Wayland session alone), where only SDL itself can tell.
bool XDisplayOpens(std::string* why, int* rootWidth, int* rootHeight);

}  // namespace platform
