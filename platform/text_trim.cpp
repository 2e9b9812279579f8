/*
 * Trims a view by moving its bounds inward, one byte at a time, without copying the text.
 */
#include "platform/text_trim.h"

#include <cstdint>

namespace platform {

namespace {

// The unsigned cast keeps bytes 80h and above, which are negative as signed char, from counting as
// controls.
bool IsBlankOrControl(char c) { return static_cast<uint8_t>(c) <= ' '; }

}  // namespace

std::string_view TrimBlanksAndControls(std::string_view text) {
  while (!text.empty() && IsBlankOrControl(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace platform
