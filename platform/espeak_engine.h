// The espeak-ng library as a voice the program drives itself: texts are
// synthesized on a thread of the engine's own (the library is used from
// that thread only) and the samples are played through our own sound
// device, so the device stays open between utterances only as long as the
// program keeps it, and TALMAR_AUDIO_LOG and TALMAR_AUDIO_CAPTURE see every
// sample (one device open per utterance). Or they go into a WAV file.
//
// The speak-complete event is set when the last sample of the last queued
// text has been played (or written to the file), or once a purge has made
// the engine let go of the sound device, and reset by Speak.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct EspeakVoice {
  std::string name;        // such as "Portuguese (Brazil)"
  std::string identifier;  // the voice file, such as "roa/pt-BR"
  std::string language;    // its first language, such as "pt-br"
};

// Whether this build has the espeak-ng library.
bool EspeakBuilt();

class EspeakEngine {
 public:
  virtual ~EspeakEngine() = default;

  // The library's voices with the Brazilian Portuguese ones first, then the
  // others in the library's order. Voices that need MBROLA's databases are
  // left out: they speak only where MBROLA is installed.
  virtual const std::vector<EspeakVoice>& Voices() = 0;
  virtual bool SelectVoice(const EspeakVoice& voice) = 0;
  // Words per minute, within the library's 80..450.
  virtual bool SetRate(int wordsPerMinute) = 0;

  // From now on the samples go into a WAV file at `hostPath` instead of the
  // sound device; false when the file cannot be made. CloseFile finishes it.
  virtual bool RenderToFile(const std::string& hostPath) = 0;
  virtual void CloseFile() = 0;

  // Queues a UTF-8 text behind the ones not yet spoken and resets the
  // speak-complete event; false when the engine has stopped.
  virtual bool Speak(std::string_view utf8) = 0;
  // Cancels the synthesis and drops every queued text and sample: the
  // device is silent when this returns.
  virtual void Purge() = 0;
  // Waits at most `timeoutMs` for the speak-complete event; true when set.
  virtual bool WaitComplete(int timeoutMs) = 0;
  // The engine's thread stopped getting on: speech is unfinished and for
  // 3 s no text was taken up, no samples made and none played, or a purge
  // could not reach the sound device. It stays so.
  virtual bool Stalled() = 0;
};

// Starts the library on its thread; null, with the reason in *why, when it
// cannot. One engine at a time.
std::unique_ptr<EspeakEngine> EspeakStart(std::string* why);

}  // namespace platform
