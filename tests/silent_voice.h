// A small valid voice for the built-in synthesizer, for the tests and
// benchmarks that need the synthesizer to start but do not listen to its
// words. An empty voice database is a damaged one and fails to start, so
// this voice holds a short stretch of silence for every letter: whatever a
// word is split into is found, or falls back to letters that are, and
// nothing becomes a noise burst.
// It needs no test framework, so the benchmarks use it too.
#pragma once

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>

#include "synth/diphone_synth.h"

namespace testing_support {

// The ".IND" and ".DIF" images of a database holding `segments` (name to
// samples), the index sorted by name.
inline std::pair<std::string, std::string> MakeVoiceDatabase(
    const std::map<std::string, std::string>& segments) {
  std::string index, data;
  for (const auto& [name, samples] : segments) {
    index += VoiceIndexRecord(name, static_cast<uint32_t>(samples.size()),
                              static_cast<uint32_t>(data.size()));
    data += samples;
  }
  return {index, data};
}

// The silent voice's segments: "$A" to "$Z", each 20 samples of silence.
inline std::map<std::string, std::string> SilentVoiceSegments() {
  std::map<std::string, std::string> segments;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    segments[std::string("$") + letter] = std::string(20, '\x80');
  }
  return segments;
}

// Installs on a drive (its host folder) what the built-in synthesizer needs
// to start: the letters and diphones folders, empty rule and exception
// files, and the silent voice database under `name`, by default the empty
// name that missing settings give.
// An installation folder already there keeps the letter case of its name.
inline void InstallSilentVoice(const std::filesystem::path& driveFolder,
                               const std::string& name = "") {
  namespace fs = std::filesystem;
  fs::path installation = driveFolder / "talmar";
  fs::create_directories(driveFolder);
  for (const auto& entry : fs::directory_iterator(driveFolder)) {
    std::string folder = entry.path().filename().string();
    for (char& c : folder) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (folder == "talmar") installation = entry.path();
  }
  fs::create_directories(installation / "som/letras");
  fs::create_directories(installation / "som/difones");
  const auto [index, data] = MakeVoiceDatabase(SilentVoiceSegments());
  const std::pair<std::string, std::string> files[] = {
      {name + ".IND", index}, {name + ".DIF", data}, {"regras.rgr", ""}, {"portug.exc", ""}};
  for (const auto& [file, bytes] : files) {
    std::ofstream(installation / "som/difones" / file, std::ios::binary) << bytes;
  }
}

}  // namespace testing_support
