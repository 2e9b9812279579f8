#include "platform/cp1252.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Well-formed text and each kind of malformed byte run: validation and
// conversion must agree on which is which.
TEST(Cp1252Test, Utf8ValidityAndConversionAgree) {
  struct Case {
    std::string utf8;
    bool valid;
    std::string cp1252;
  };
  const Case cases[] = {
      {"", true, ""},
      {"Gr\xC3\xAAmio", true, "Gr\xEAmio"},
      {"\xE2\x82\xAC 5", true, "\x80 5"},               // euro sign
      {"\xF0\x9F\x98\x80", true, "?"},                  // not in the code page
      {"Gr\xEAmio", false, "Gr?mio"},                   // a Windows-1252 byte
      {"\xC3", false, "?"},                             // cut off
      {"\xC0\xAF", false, "??"},                        // overlong
      {"\xE0\x80\xAF", false, "???"},                   // overlong
      {"\xED\xA0\x80", false, "???"},                   // surrogate
      {"\xF4\x90\x80\x80", false, "????"},              // past U+10FFFF
      {"\x80", false, "?"},                             // stray continuation
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(platform::IsValidUtf8(c.utf8), c.valid);
    EXPECT_EQ(platform::Utf8ToCp1252(c.utf8), c.cp1252);
  }
}

}  // namespace
