// Trimming 8-bit text: blanks and control characters (every byte up to and
// with 20h) off both ends. Names, settings values, titles and texts handed
// to a voice are all cut this way before they are used.
#pragma once

#include <string_view>

namespace platform {

// The text without the bytes 00h..20h at its start and end; a view into
// `text`, empty when nothing else is there.
std::string_view TrimBlanksAndControls(std::string_view text);

}  // namespace platform
