// Any bytes as the shared settings file: every read gives a value within
// its length limit.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <string>

#include "platform/paths.h"
#include "platform/paths_test_seam.h"
#include "platform/profile.h"
#include "speech/settings.h"

namespace {

// Sets up the drive on the first call only, since the lambda runs once per process; the drive
// variable is set before the paths seam is reset and before SettingsStart.
std::string Drive() {
  static const std::string drive = [] {
    char pattern[] = "/tmp/profile-fuzz-XXXXXX";
    std::string path = mkdtemp(pattern);
    std::string windows = path + "/windows";
    mkdir(windows.c_str(), 0755);
    setenv("TALMAR_DRIVE_C", path.c_str(), 1);
    paths_test_seam::Reset();
    SettingsStart();
    return path;
  }();
  return drive;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // Every input overwrites the same file, so each read sees only this input's bytes.
  const std::string file = Drive() + "/windows/SONTRA.INI";
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) return 0;
  std::fwrite(data, 1, size, out);
  std::fclose(out);
  // An empty key and a one-letter key are tried too; 80 is both the size passed and the bound
  // checked.
  for (const char* key : {"TABCORES", "FONTE", "x", ""}) {
    if (platform::GetProfileString("VIDEO", key, "fallback", 80, "SONTRA.INI").size() > 80) {
      std::abort();
    }
  }
  if (ReadSetting("TRADUTOR", "DIRLETRAS").size() > 4096) std::abort();
  // Its result is not checked, so only a crash or a sanitizer report fails here.
  ReadSynthSettings(3);
  return 0;
}
