#include "platform/profile.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "platform/cp1252.h"
#include "platform/paths.h"

namespace platform {
namespace {

// A line longer than this keeps only its beginning. Values are used up to
// 255 characters, so nothing real is lost.
constexpr std::size_t kMaxLineBytes = 64 * 1024;
// Settings files are a few kilobytes; one that has grown far past that (a
// log pasted in, a runaway tool) is read up to this bound, so that it cannot
// hold the program up or fill its memory, and the keys inside it still
// count. Sixteen megabytes read and scanned take a few tens of
// milliseconds; the settings are read a few dozen times in a run.
constexpr std::size_t kMaxFileBytes = 16 * 1024 * 1024;

// Section and key names match without regard to letter case, accented
// letters included.
unsigned char FoldByte(unsigned char c) { return FoldCp1252Case(c); }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldByte(static_cast<unsigned char>(a[i])) != FoldByte(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// The file's text as Windows-1252, read up to kMaxFileBytes: a file
// saved as UTF-8 or UTF-16 is converted (platform/cp1252). A file cut at
// the bound is said once on standard error.
std::optional<std::string> ReadSettingsText(const std::string& hostPath) {
  std::FILE* in = std::fopen(hostPath.c_str(), "rb");
  if (in == nullptr) return std::nullopt;
  std::string bytes;
  char buffer[64 * 1024];
  bool cut = false;
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, in);
    if (got == 0) break;
    const std::size_t room = kMaxFileBytes - bytes.size();
    bytes.append(buffer, std::min(got, room));
    if (got > room) {
      cut = true;
      break;
    }
    if (bytes.size() == kMaxFileBytes) {
      cut = std::fread(buffer, 1, 1, in) == 1;
      break;
    }
  }
  std::fclose(in);
  static bool cutSaid = false;
  if (cut && !cutSaid) {
    cutSaid = true;
    std::fprintf(stderr, "ligafala: %s is larger than %zu MB; only its beginning is read\n",
                 hostPath.c_str(), kMaxFileBytes / (1024 * 1024));
  }
  return TextFileToCp1252(bytes, cut);
}

// The next line of `text` from `pos`, without its line end: CR LF, LF or a
// bare CR (as old Macintosh editors save) each end a line. False at the end.
bool NextLine(std::string_view text, std::size_t& pos, std::string_view& line) {
  if (pos >= text.size()) return false;
  const std::size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
  line = text.substr(pos, std::min(end - pos, kMaxLineBytes));
  pos = end;
  if (pos < text.size() && text[pos] == '\r') ++pos;
  if (pos < text.size() && text[pos] == '\n' && (pos == end || text[pos - 1] == '\r')) ++pos;
  return true;
}

std::string Limit(std::string_view text, std::size_t maxChars) {
  return std::string(text.substr(0, maxChars));
}

// The host path of a settings file; a bare name lies in the Windows folder.
std::optional<std::string> SettingsFileHostPath(std::string_view file) {
  if (file.find_first_of("\\/:") == std::string_view::npos) {
    return HostPath(WindowsFolder() + "\\" + std::string(file));
  }
  return HostPath(file);
}

}  // namespace

std::string GetProfileString(std::string_view section, std::string_view key,
                             std::string_view fallback, std::size_t maxChars,
                             std::string_view file) {
  if (key.empty()) return Limit(fallback, maxChars);
  const auto hostPath = SettingsFileHostPath(file);
  if (!hostPath) return Limit(fallback, maxChars);
  const std::optional<std::string> text = ReadSettingsText(*hostPath);
  if (!text) return Limit(fallback, maxChars);

  std::string result(fallback);
  std::size_t pos = 0;
  std::string_view line;
  bool inSection = false;
  while (NextLine(*text, pos, line)) {
    const std::string_view trimmed = Trim(line);
    if (!trimmed.empty() && trimmed.front() == '[') {
      const std::size_t close = trimmed.find(']');
      if (close == std::string_view::npos) continue;
      // Only the first section of the name is searched: a key that appears
      // only in a later section of the same name is not found.
      if (inSection) break;
      inSection = SameName(Trim(trimmed.substr(1, close - 1)), section);
      continue;
    }
    if (!inSection) continue;
    const std::size_t equals = trimmed.find('=');
    if (equals == std::string_view::npos) continue;
    if (!SameName(Trim(trimmed.substr(0, equals)), key)) continue;
    result = Unquote(Trim(trimmed.substr(equals + 1)));
    break;
  }
  return Limit(result, maxChars);
}

}  // namespace platform
