// The cell font of the SDL window: a face found through fontconfig, opened
// with SDL2_ttf, and each of the 256 Windows-1252 characters rendered once,
// when first drawn, into a coverage map of exactly one cell, so the text
// grid is exact whatever the proportions of the face.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/geometry.h"

struct _TTF_Font;

namespace platform {

// The largest cell either side may have. A settings file asking for more
// gets the stock font instead of hundreds of megabytes of glyphs.
constexpr int kMaxCellSide = 256;

struct CellFont {
  int cellWidth = 0;
  int cellHeight = 0;
  int ascent = 0;
  std::string file;    // the font file the glyphs came from; empty: none
  std::string family;  // its family name as fontconfig reports it
  // The coverage map of one character: cellWidth x cellHeight bytes (0 =
  // background, 255 = text colour), row-major. A character is rendered the
  // first time it is asked for, so a window shows its first text without
  // waiting for the 224 others.
  const uint8_t* Glyph(uint8_t character) const;

  // The face the glyphs are rendered from, open while any is still to be
  // rendered; with none, every glyph is blank.
  std::shared_ptr<_TTF_Font> face;
  // 256 glyphs, glyph after glyph, and which of them are rendered yet.
  mutable std::vector<uint8_t> coverage;
  mutable std::bitset<256> rendered;
};

// Builds the cell font for `request`. The face is looked up through
// fontconfig; when its match is not that family or is not fixed-pitch, the
// monospaced faces Debian ships are used instead. Returns false, with the
// reason in *why, when no usable face is found or the sizes are out of range.
// Needs SDL2_ttf started.
bool LoadCellFont(const FontRequest& request, CellFont* font, std::string* why);

// The font drawing falls back to: a fixed-pitch face of 8 x 16 pixels. When
// no font file can be opened at all the cells stay blank, at that size.
void LoadStockCellFont(CellFont* font);

// Releases what the face lookup keeps between calls; the next lookup starts
// it again. Called when the window backend ends.
void EndCellFonts();

}  // namespace platform
