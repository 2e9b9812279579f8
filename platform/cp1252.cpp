#include "platform/cp1252.h"

namespace platform {
namespace {

// Code points of bytes 80h..9Fh; the rest of the code page equals Latin-1.
constexpr char32_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

uint8_t FoldCp1252Case(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 0x20);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<uint8_t>(c - 0x20);
  switch (c) {
    case 0x9A: return 0x8A;  // s caron
    case 0x9C: return 0x8C;  // oe
    case 0x9E: return 0x8E;  // z caron
    case 0xFF: return 0x9F;  // y diaeresis
    default: return c;
  }
}

char32_t Cp1252ToCodePoint(uint8_t byte) {
  if (byte >= 0x80 && byte < 0xA0) return kHighControls[byte - 0x80];
  return byte;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) AppendUtf8(out, Cp1252ToCodePoint(static_cast<uint8_t>(c)));
  return out;
}

int CodePointToCp1252(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i) {
    if (kHighControls[i] == cp) return 0x80 + i;
  }
  return -1;
}

namespace {

// The length of the well-formed UTF-8 character at text[i], with its code
// point in `cp`; 0 when the bytes there are malformed (a stray or missing
// continuation byte, a cut-off character, an overlong form, a surrogate or
// a code point past U+10FFFF).
std::size_t DecodeUtf8At(std::string_view text, std::size_t i, char32_t& cp) {
  const auto lead = static_cast<uint8_t>(text[i]);
  std::size_t length = 0;
  if (lead < 0x80) {
    cp = lead;
    return 1;
  }
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    cp = lead & 0x1Fu;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    cp = lead & 0x0Fu;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    cp = lead & 0x07u;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<uint8_t>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (next & 0x3Fu);
  }
  if ((length == 2 && cp < 0x80) || (length == 3 && cp < 0x800) ||
      (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  return length;
}

}  // namespace

std::string Utf8ToCp1252(std::string_view text, char replacement) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp = 0;
    const std::size_t length = DecodeUtf8At(text, i, cp);
    if (length == 0) {
      out += replacement;
      ++i;
      continue;
    }
    const int byte = CodePointToCp1252(cp);
    out += byte >= 0 ? static_cast<char>(byte) : replacement;
    i += length;
  }
  return out;
}

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp = 0;
    const std::size_t length = DecodeUtf8At(text, i, cp);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

namespace {

// Whether the bytes are UTF-8 holding a character beyond ASCII: well-formed
// throughout, but, with `cutShort`, for a character the end cut off.
bool LooksLikeUtf8(std::string_view bytes, bool cutShort) {
  bool beyondAscii = false;
  std::size_t i = 0;
  while (i < bytes.size()) {
    char32_t cp = 0;
    const std::size_t length = DecodeUtf8At(bytes, i, cp);
    if (length == 0) {
      // A lead byte whose continuation bytes the end cut off.
      const auto lead = static_cast<uint8_t>(bytes[i]);
      const std::size_t wanted = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
      if (!cutShort || wanted == 0 || i + wanted <= bytes.size()) return false;
      for (std::size_t k = i + 1; k < bytes.size(); ++k) {
        if ((static_cast<uint8_t>(bytes[k]) & 0xC0) != 0x80) return false;
      }
      return beyondAscii;
    }
    if (length > 1) beyondAscii = true;
    i += length;
  }
  return beyondAscii;
}

std::string Utf16ToCp1252(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size() / 2);
  const auto unit = [&bytes, bigEndian](std::size_t at) -> char32_t {
    const auto first = static_cast<uint8_t>(bytes[at]);
    const auto second = static_cast<uint8_t>(bytes[at + 1]);
    return bigEndian ? (char32_t{first} << 8) | second : (char32_t{second} << 8) | first;
  };
  // An odd last byte is half a character: dropped.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t cp = unit(i);
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < bytes.size()) {
      const char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    const int byte = CodePointToCp1252(cp);
    out += byte >= 0 ? static_cast<char>(byte) : '?';
  }
  return out;
}

}  // namespace

std::string TextFileToCp1252(std::string_view bytes, bool cutShort) {
  const auto at = [&bytes](std::size_t i) { return i < bytes.size() ? static_cast<uint8_t>(bytes[i]) : 0x100; };
  if (at(0) == 0xFF && at(1) == 0xFE) return Utf16ToCp1252(bytes.substr(2), false);
  if (at(0) == 0xFE && at(1) == 0xFF) return Utf16ToCp1252(bytes.substr(2), true);
  if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) return Utf8ToCp1252(bytes.substr(3));
  // Windows-1252 text holds no NUL: one beside an ASCII character is the
  // other half of a UTF-16 character saved without its mark.
  if (at(0) != 0 && at(0) < 0x80 && at(1) == 0) return Utf16ToCp1252(bytes, false);
  if (at(0) == 0 && at(1) != 0 && at(1) < 0x80) return Utf16ToCp1252(bytes, true);
  if (LooksLikeUtf8(bytes, cutShort)) return Utf8ToCp1252(bytes);
  return std::string(bytes);
}

}  // namespace platform
