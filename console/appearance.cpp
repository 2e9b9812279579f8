/*
 * Reads the console's look from the "VIDEO" and "BRAILLE" sections of SONTRA.INI into one
 * file-wide state. AppearanceStart resets that state and gives it an identity colour map.
 * ConsoleReadAppearance then overwrites it key by key, sets ConsoleTextAttr and selects the font
 * on the window backend. The accessors at the end only return that state, so until the settings
 * are read they give the start values. Font fields are read only while they are still empty or
 * zero, so a second read keeps the font found by the first.
 */
#include "console/appearance.h"

#include <algorithm>
#include <cctype>

#include "console/console.h"
#include "platform/profile.h"
#include "platform/text_trim.h"
#include "platform/window.h"
#include "speech/settings.h"

namespace {

// The sixteen screen colours that a colour-map entry selects; ConsoleColourOf reads it only with
// entries 0..15.
constexpr platform::Rgb kPalette[16] = {
    {0, 0, 0},       {0, 0, 255},     {0, 255, 0},     {0, 255, 255},
    {255, 0, 0},     {142, 0, 142},   {68, 34, 34},    {192, 192, 192},
    {128, 128, 128}, {128, 128, 255}, {128, 255, 128}, {128, 255, 255},
    {255, 128, 128}, {255, 128, 255}, {255, 255, 0},   {255, 255, 255},
};

struct AppearanceState {
  // Maps a colour index to a palette entry; after AppearanceStart it is the identity, so index 4
  // shows palette colour 4.
  uint8_t colourMap[16] = {};
  bool colourLock = false;
  bool slowScroll = false;
  bool maximised = false;
  int foreground = 7;
  int background = 0;
  int brailleMode = 0;
  bool brailleLine = true;
  bool speechWithBrailleLine = true;
  int magnifierFactor = 2;
  platform::FontRequest font;
};
AppearanceState appearance;

// maxChars bounds how much of the value is read; AMPLIF passes 1, so only its first character is
// ever seen.
std::string ReadVideoKey(std::string_view section, std::string_view key, std::string_view fallback,
                         std::size_t maxChars = 80) {
  return platform::GetProfileString(section, key, fallback, maxChars, "SONTRA.INI");
}

// True for any value whose first character is s or S, such as "Sim" or "sn"; "N", a digit or
// anything else gives false.
bool FirstIsS(const std::string& value) {
  return !value.empty() && std::toupper(static_cast<unsigned char>(value[0])) == 'S';
}

}  // namespace

void AppearanceStart() {
  appearance = AppearanceState{};
  for (int i = 0; i < 16; ++i) appearance.colourMap[i] = static_cast<uint8_t>(i);
}

void ParseColourMap(std::string_view text) {
  // The appended comma gives the last entry a comma of its own, so "1,2" is read as "1,2," and
  // both entries are reached.
  std::string rest = std::string(text) + ",";
  for (int i = 0; i < 16; ++i) {
    const std::size_t comma = rest.find(',');
    if (comma == std::string::npos) return;
    // The comma's place is taken before the blanks are removed, so a
    // leading blank shifts the cut; values written without blanks parse as
    // written.
    const std::string_view trimmed = platform::TrimBlanksAndControls(rest);
    const ParsedInteger entry = ParseInteger(trimmed.substr(0, comma));
    // Only the low eight bits of an entry are kept, so 260 becomes 4. The first entry that does
    // not parse ends the reading, and the entries after it keep their values.
    appearance.colourMap[i] = static_cast<uint8_t>(entry.value & 0xFF);
    if (!entry.valid) return;
    rest.erase(0, comma + 1);
  }
}

// The mask keeps any index within the sixteen entries; 17 reads entry 1.
uint8_t ColourMapEntry(int colourIndex) { return appearance.colourMap[colourIndex & 15]; }

void ConsoleReadAppearance() {
  std::string value = ReadVideoKey("VIDEO", "TABCORES", "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15");
  if (!value.empty()) ParseColourMap(value);
  value = ReadVideoKey("VIDEO", "CORESFIXAS", "N");
  if (!value.empty()) appearance.colourLock = FirstIsS(value);
  value = ReadVideoKey("VIDEO", "LENTO", "N");
  if (!value.empty()) appearance.slowScroll = FirstIsS(value);
  value = ReadVideoKey("VIDEO", "CORFUNDO", "0");
  if (!value.empty()) appearance.background = ParseInteger(value).value;
  value = ReadVideoKey("VIDEO", "CORLETRA", "15");
  if (!value.empty()) appearance.foreground = ParseInteger(value).value;
  value = ReadVideoKey("BRAILLE", "MODO", "0");
  // Takes the low two bits of the first character's code: "0" (48) gives 0, "3" gives 3 and "4"
  // (52) gives 0 again.
  if (!value.empty()) appearance.brailleMode = static_cast<unsigned char>(value[0]) & 3;
  value = ReadVideoKey("BRAILLE", "LINHA", "S");
  if (!value.empty()) appearance.brailleLine = FirstIsS(value);
  value = ReadVideoKey("BRAILLE", "FALA", "S");
  if (!value.empty()) appearance.speechWithBrailleLine = FirstIsS(value);
  value = ReadVideoKey("VIDEO", "AMPLIF", "2", 1);
  if (!value.empty()) {
    // A factor of 0 (the digits 0 and 8 among others) would divide by zero;
    // it keeps the usual factor instead.
    const int factor = static_cast<unsigned char>(value[0]) & 7;
    appearance.magnifierFactor = factor != 0 ? factor : 2;
  }
  platform::FontRequest& font = appearance.font;
  if (font.face.empty()) font.face = ReadVideoKey("VIDEO", "FONTE", "Lucida Console");
  const platform::Rect work = platform::Backend().WorkArea();
  if (font.width == 0) {
    value = ReadVideoKey("VIDEO", "LARGURALETRA", "");
    // Without a setting, the width scales with the work area: a width of 1024 gives 13, and a
    // width of 1920 gives 24.
    font.width = !value.empty() ? ParseInteger(value).value : work.Width() * 13 / 1024;
  }
  if (font.height == 0) {
    value = ReadVideoKey("VIDEO", "ALTURALETRA", "");
    // Without a setting, the height scales the same way: a work-area height of 734 gives 28, and a
    // height of 1040 gives 39.
    font.height = !value.empty() ? ParseInteger(value).value : work.Height() * 28 / 734;
  }
  if (font.weight == 0) {
    value = ReadVideoKey("VIDEO", "PESOLETRA", "700");
    if (!value.empty()) font.weight = ParseInteger(value).value;
  }
  value = ReadVideoKey("VIDEO", "CANTOTELA", "SIM");
  // A value starting with S (the default "SIM") keeps the window unmaximised; any other value
  // makes it start maximised.
  if (!value.empty()) appearance.maximised = !FirstIsS(value);

  // A text colour above 15 would spill into the background bits; it is kept
  // to its four bits so a mistyped colour cannot change the background.
  ConsoleTextAttr =
      static_cast<uint8_t>(((appearance.background * 16) + (appearance.foreground & 15)) & 0xFF);

  platform::WindowBackend& backend = platform::Backend();
  // When the requested font cannot be selected, the backend's stock font is used so the console
  // still has one.
  if (!backend.SelectFont(font)) backend.SelectStockFont();
}

platform::Rgb ConsoleColourOf(int colourIndex) {
  const uint8_t entry = appearance.colourMap[colourIndex & 15];
  // ParseColourMap can store entries up to 255; any entry above 15 is shown as black.
  return entry <= 15 ? kPalette[entry] : platform::Rgb{0, 0, 0};
}

bool ConsoleColoursLocked() { return appearance.colourLock; }
bool ConsoleSlowScroll() { return appearance.slowScroll; }
bool ConsoleStartMaximised() { return appearance.maximised; }
int ConfiguredBrailleMode() { return appearance.brailleMode; }
bool ConsoleBrailleLineWanted() { return appearance.brailleLine; }
bool ConsoleSpeechWithBrailleLine() { return appearance.speechWithBrailleLine; }
int MagnifierFactor() { return appearance.magnifierFactor; }
const platform::FontRequest& ConsoleFontRequest() { return appearance.font; }
