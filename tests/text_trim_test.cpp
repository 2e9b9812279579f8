#include "platform/text_trim.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

TEST(TextTrimTest, BlanksAndControlsGoFromBothEndsOnly) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    std::string_view expected;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"\0\x01\x1F "s, ""},                          // NUL and the other controls too
      {"  Ligafala 3.3 ", "Ligafala 3.3"},           // inner blanks stay
      {"\tvalor\r\n", "valor"},
      {"\x7F" "a\x7F", "\x7F" "a\x7F"},              // DEL is not a control here
      {"\xA0" "ol\xE1\xA0", "\xA0" "ol\xE1\xA0"},    // nor the 8-bit no-break space
      {"!", "!"},                                    // 21h is the first byte kept
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::TrimBlanksAndControls(c.text), c.expected)
        << "text of " << c.text.size() << " bytes";
  }
}

}  // namespace
