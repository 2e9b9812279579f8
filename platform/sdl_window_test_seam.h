// The SDL window's test seam: what the tests reach inside the module and the
// program itself never uses.
#pragma once

#include <cstdint>
#include <string>

#include "platform/geometry.h"
#include "platform/window_backend.h"

namespace sdl_window_test_seam {

// The colour of a pixel of the client image of an SDL backend. False when
// `backend` is not one, has no window, or (x, y) lies outside.
bool ClientPixel(platform::WindowBackend& backend, int x, int y, platform::Rgb* colour);

// SDL's id of the backend's window (0 when none), so that events can be
// made for it.
uint32_t WindowId(platform::WindowBackend& backend);

// Whether SDL's video part has started, and whether the system's window
// promised by CreateWindow has been made, without making it.
bool VideoStarted(platform::WindowBackend& backend);
bool WindowMade(platform::WindowBackend& backend);

// The file of the font the backend draws with ("" when none).
std::string FontFile(platform::WindowBackend& backend);

}  // namespace sdl_window_test_seam
