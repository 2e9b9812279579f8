// The synthesizer behind the MBROLA-compatible library: phoneme lines in,
// 16-bit samples out, by diphone concatenation with pitch-synchronous
// overlap-add. Each phoneme is made of the second half of the diphone that
// leads into it and the first half of the diphone that leads out of it,
// stretched to its duration; the fundamental frequency follows the pitch
// targets, interpolated linearly between them across phoneme boundaries;
// the two halves of a phoneme are cross-faded period by period around their
// join. Samples come out as soon as a phoneme's successor and the pitch
// beyond it are known, so reading can go on while later lines are written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mbrola_tts/mbrola/voice_db.h"

namespace mbr {

enum SynthError : int {
  kNoError = 0,
  kErrorUnknownPhoneme = 1,
  kErrorMissingDiphone = 2,
  kErrorBadLine = 3,
  kErrorNoDatabase = 4,
};

struct SynthState;

struct Synth {
  Synth();
  ~Synth();
  Synth(const Synth&) = delete;
  Synth& operator=(const Synth&) = delete;

  // Takes the database; forgets all input and output.
  void Open(std::shared_ptr<const VoiceDb> db);
  void Close();
  bool IsOpen() const;

  // One line of the phoneme-line format: "NAME DURATION_MS [POS HZ]...".
  // ";" starts a comment, a "#" flushes, blank lines do nothing. False when
  // the line was refused (the error stays pending).
  bool Write(std::string_view line);
  // The end of the input so far: everything written is synthesised.
  void Flush();
  // Up to `wanted` samples; the number placed.
  int Read(int16_t* out, int wanted);
  std::size_t Ready() const;
  // Forgets all pending input and output and the pending error.
  void Reset();

  void SetNoError(bool on);
  bool NoError() const;
  void SetVolume(float ratio);
  float Volume() const;
  int LastError() const;
  const std::string& LastErrorText() const;
  void ClearError();
  int Rate() const;
  // The average pitch of the database's voiced marks.
  double DefaultPitch() const;

 private:
  std::unique_ptr<SynthState> s_;
};

}  // namespace mbr
