// Small facts the window backend keeps between starts, in the user's cache
// folder ($XDG_CACHE_HOME/ligafala, else ~/.cache/ligafala), so that the
// next start finds them without asking slow services again: the screen's
// size (SDL's video part takes tens of milliseconds to start) and the font
// file fontconfig chose (its configuration takes milliseconds to read).
// Each file holds one line per key, tab-separated; a line that does not
// hold what is asked is as good as none, and the service is asked again.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The path of the cache file `name`; "" when there is no home folder.
std::string MemoryFile(const std::string& name);

// The fields kept under `key` in the cache file `name` (key excluded).
std::optional<std::vector<std::string>> Recall(const std::string& name, const std::string& key);

// Keeps `fields` under `key` in the cache file `name`, in place of what
// was kept there before; a few other keys are kept beside it. Keys and
// fields hold no tab or line end (such a call keeps nothing). A cache that
// cannot be written is left alone.
void Remember(const std::string& name, const std::string& key,
              const std::vector<std::string>& fields);

}  // namespace platform
