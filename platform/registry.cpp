#include "platform/registry.h"

#include <cctype>
#include <fstream>

#include "platform/cp1252.h"
#include "platform/paths.h"

namespace platform {

namespace {

// A registry file larger than this is not read: a damaged or hostile file
// must not cost unbounded time or memory.
constexpr std::streamoff kMaxRegistryFile = 64 << 20;

std::string Folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(FoldCp1252Case(static_cast<uint8_t>(c)));
  return out;
}

// Reads a quoted string from `line` at `pos` (just after the opening
// quote), undoing the file's escapes; the text is UTF-8 in the file and
// comes back as 8-bit text. None when the quote is not closed.
std::optional<std::string> QuotedString(std::string_view line, std::size_t* pos) {
  std::string utf8;
  std::size_t i = *pos;
  while (i < line.size() && line[i] != '"') {
    if (line[i] != '\\' || i + 1 >= line.size()) {
      utf8 += line[i++];
      continue;
    }
    const char e = line[i + 1];
    i += 2;
    switch (e) {
      case 'n': utf8 += '\n'; break;
      case 'r': utf8 += '\r'; break;
      case 't': utf8 += '\t'; break;
      case '0': utf8 += '\0'; break;
      case 'x': {
        char32_t code = 0;
        int digits = 0;
        while (digits < 4 && i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i]))) {
          const char h = static_cast<char>(std::tolower(static_cast<unsigned char>(line[i])));
          code = code * 16 + static_cast<char32_t>(h <= '9' ? h - '0' : h - 'a' + 10);
          ++i;
          ++digits;
        }
        AppendUtf8(utf8, code);
        break;
      }
      default: utf8 += e; break;
    }
  }
  if (i >= line.size()) return std::nullopt;
  *pos = i + 1;
  return Utf8ToCp1252(utf8);
}

// The key name of a "[...]" line, with the file's doubled backslashes
// made single, folded for comparison.
std::optional<std::string> KeyOfLine(std::string_view line) {
  if (line.empty() || line[0] != '[') return std::nullopt;
  const std::size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  std::string key;
  for (std::size_t i = 1; i < close; ++i) {
    if (line[i] == '\\' && i + 1 < close && line[i + 1] == '\\') ++i;
    key += line[i];
  }
  return Folded(Utf8ToCp1252(key));
}

}  // namespace

std::string RegistryFilePath(RegistryRoot root) {
  std::string drive = HostPath("C:\\").value_or("");
  while (drive.size() > 1 && drive.back() == '/') drive.pop_back();
  const std::size_t slash = drive.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : drive.substr(0, slash == 0 ? 1 : slash);
  return folder + (folder == "/" ? "" : "/") + (root == RegistryRoot::kLocalMachine ? "system.reg" : "user.reg");
}

std::optional<std::string> RegistryReadString(RegistryRoot root, std::string_view keyPath,
                                              std::string_view valueName) {
  std::ifstream file(RegistryFilePath(root), std::ios::binary);
  if (!file) return std::nullopt;
  file.seekg(0, std::ios::end);
  if (file.tellg() > kMaxRegistryFile) return std::nullopt;
  file.seekg(0);
  std::string wantedKey(keyPath);
  while (!wantedKey.empty() && wantedKey.back() == '\\') wantedKey.pop_back();
  wantedKey = Folded(wantedKey);
  const std::string wantedValue = Folded(valueName);
  bool inKey = false;
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (const std::optional<std::string> key = KeyOfLine(line)) {
      inKey = *key == wantedKey;
      continue;
    }
    if (!inKey || line.empty()) continue;
    std::size_t pos = 0;
    std::string name;
    if (line[0] == '@') {
      pos = 1;
    } else if (line[0] == '"') {
      pos = 1;
      const std::optional<std::string> quoted = QuotedString(line, &pos);
      if (!quoted) continue;
      name = *quoted;
    } else {
      continue;
    }
    if (Folded(name) != wantedValue) continue;
    // Only a plain string, ="...", is a string value.
    if (pos + 1 >= line.size() || line[pos] != '=' || line[pos + 1] != '"') return std::nullopt;
    pos += 2;
    return QuotedString(line, &pos);
  }
  return std::nullopt;
}

}  // namespace platform
