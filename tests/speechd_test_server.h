// A private speech-dispatcher for tests and benchmarks: its own
// configuration and socket in a folder of the caller's, the espeak-ng output
// module, and ALSA told to write the sound into a file through its null
// device, or to a private PulseAudio that keeps time. It never meets the user's own server: clients reach it through
// SPEECHD_ADDRESS. ALSA's null device takes sound as fast as it comes, so
// the server "speaks" as fast as it synthesizes. Tests and the benchmark
// share it, so it needs nothing of GoogleTest.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace testing_support {

struct PrivateSpeechdOptions {
  // PULSE_SERVER of a sound server to play to (tests/pulse_fixture.h), in
  // real time; empty: ALSA's null device, through a file.
  std::string pulseServer;
  // Every voice of espeak-ng's data, its thirteen thousand variants
  // included, as a stock installation lists them; else about a hundred.
  bool allVoices = false;
};

// Starts the server in `folder` (which must exist) and waits until it
// listens, at most ten seconds. Returns its process, the leader of a group
// of its own, or -1 with the reason in `why`.
pid_t StartPrivateSpeechd(const std::filesystem::path& folder, std::string* why,
                          const PrivateSpeechdOptions& options = {});
// The value of SPEECHD_ADDRESS that reaches the server started in `folder`.
std::string PrivateSpeechdAddress(const std::filesystem::path& folder);
// The file the server's sound goes to.
std::filesystem::path PrivateSpeechdSound(const std::filesystem::path& folder);

}  // namespace testing_support
