/*
 * Keeps small tab-separated records, one line per key, in named files under the user's cache
 * folder. Recall reads at most kMaxKeys lines and returns the fields after the first line whose
 * first field matches the key. Remember puts the new line first, then copies other keys' lines
 * behind it, so the newest key leads and the oldest fall off the end.
 */
#include "platform/sdl_memory.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "platform/replace_file.h"

namespace platform {
namespace {

// A handful of displays and fonts is all one user has; older lines go.
constexpr std::size_t kMaxKeys = 8;
// Longer lines are skipped on reading, so Recall never returns them and Remember does not carry
// them over.
constexpr std::size_t kMaxLineLength = 1024;

// Only absolute paths count; with no absolute HOME either, the empty result turns the cache off.
std::string CacheFolder() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && cache[0] == '/') return std::string(cache) + "/ligafala";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return "";
  return std::string(home) + "/.cache/ligafala";
}

// Always returns at least one field, so fields[0] is safe; "k\ta\t" gives {"k", "a", ""}.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

std::vector<std::string> ReadLines(const std::string& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  std::string line;
  // Skipped overlong lines do not count towards the limit.
  while (lines.size() < kMaxKeys && std::getline(in, line)) {
    if (line.size() <= kMaxLineLength) lines.push_back(line);
  }
  return lines;
}

bool Clean(const std::string& text) { return text.find_first_of("\t\r\n") == std::string::npos; }

}  // namespace

std::string MemoryFile(const std::string& name) {
  const std::string folder = CacheFolder();
  return folder.empty() ? "" : folder + "/" + name;
}

std::optional<std::vector<std::string>> Recall(const std::string& name, const std::string& key) {
  const std::string file = MemoryFile(name);
  if (file.empty()) return std::nullopt;
  for (const std::string& line : ReadLines(file)) {
    std::vector<std::string> fields = Fields(line);
    if (fields[0] != key) continue;
    fields.erase(fields.begin());
    return fields;
  }
  return std::nullopt;
}

void Remember(const std::string& name, const std::string& key,
              const std::vector<std::string>& fields) {
  const std::string file = MemoryFile(name);
  if (file.empty() || !Clean(key)) return;
  std::string contents = key;
  for (const std::string& field : fields) {
    if (!Clean(field)) return;
    contents += "\t" + field;
  }
  contents += "\n";
  // The new line counts as one, so at most kMaxKeys - 1 older lines stay.
  std::size_t kept = 1;
  for (const std::string& line : ReadLines(file)) {
    if (kept >= kMaxKeys) break;
    if (Fields(line)[0] == key) continue;
    contents += line + "\n";
    ++kept;
  }
  const std::string folder = CacheFolder();
  // Return values are ignored: a folder that already exists just makes mkdir fail.
  mkdir(folder.substr(0, folder.rfind('/')).c_str(), 0700);
  mkdir(folder.c_str(), 0700);
  // A cache: no need to wait for the disk.
  ReplaceFile(file, contents, false);
}

}  // namespace platform
