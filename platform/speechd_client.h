// Our client of speech-dispatcher, the speech server of the Linux desktop,
// through its library libspeechd: one connection, found the way every
// client finds the server (libspeechd's own address lookup, so
// SPEECHD_ADDRESS points it elsewhere), its voices across output modules,
// and texts spoken, cancelled and followed through the server's
// notifications.
//
// The server's notifications arrive on libspeechd's own thread. The client
// keeps the count of unfinished texts itself (for WaitIdle) and hands each
// notification to the program's thread as a kMsgSpeechdEvent thread
// message; nothing else of the program is touched from that thread.
//
// Every call that waits for the server's answer is bounded: a server that
// stops answering has its connection cut, and the client reports itself
// lost from then on, as it does when the server goes away.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/message.h"

namespace platform {

// What a kMsgSpeechdEvent carries: wparam = SpeechdEventWord(connection,
// event), lparam = the server's message id.
enum class SpeechdEvent : uint8_t { kBegin = 1, kEnd = 2, kCancel = 3 };
inline uint64_t SpeechdEventWord(uint32_t connection, SpeechdEvent event) {
  return (uint64_t{connection} << 8) | static_cast<uint8_t>(event);
}
inline uint32_t SpeechdEventConnection(uint64_t word) { return static_cast<uint32_t>(word >> 8); }
inline SpeechdEvent SpeechdEventOf(uint64_t word) { return static_cast<SpeechdEvent>(word & 0xFF); }

struct SpeechdVoice {
  std::string module;    // the output module that speaks it
  std::string name;      // the synthesis voice's name in that module
  std::string language;  // as the module gives it, such as "pt-BR"
  std::string variant;
};

// Whether this build has libspeechd.
bool SpeechdBuilt();

class SpeechdClient {
 public:
  virtual ~SpeechdClient() = default;

  // Tells the server's notifications apart from a previous connection's.
  virtual uint32_t Connection() const = 0;

  // The synthesis voices of every output module, in the server's order of
  // modules and voices but with the Brazilian Portuguese ones first.
  // Listed once per server address and process: a server can have
  // thousands, and listing them takes it seconds.
  virtual const std::vector<SpeechdVoice>& Voices() = 0;
  virtual bool SelectVoice(const SpeechdVoice& voice) = 0;
  // The server's scales, -100..100 with 0 the voice's normal.
  virtual bool SetRate(int rate) = 0;
  virtual bool SetPitch(int pitch) = 0;
  // Keeps the user's own output module, voice type, rate and pitch, and
  // asks for Brazilian Portuguese by language unless the user's language
  // already is that (then the user's own voice is left exactly as it is).
  // Nothing is listed.
  virtual bool UseUsersVoiceInBrazilianPortuguese() = 0;

  // Queues a UTF-8 text behind the ones still being spoken; false when the
  // server refused it or is gone.
  virtual bool Say(std::string_view utf8) = 0;
  // Silences the text being spoken and discards the queued ones, and waits
  // (boundedly) for the server to confirm every text cancelled. A cancel
  // that is not confirmed in time leaves the client lost: the server or its
  // voice no longer speaks.
  virtual bool Cancel() = 0;

  // Waits at most `timeoutMs` until every text said has begun and ended or
  // been cancelled; true when none is left. A lost server has none left.
  virtual bool WaitIdle(int timeoutMs) = 0;
  // The server went away, stopped answering, refused a text, or its voice
  // stalled: a text handed over did not begin within 3 s while nothing
  // else was being spoken, a text that began has gone on far longer than
  // it can take to say, or a cancel was not confirmed.
  virtual bool Lost() = 0;
};

// Connects to the server (libspeechd starts one when none runs, as for any
// client of the desktop's). Null, with the reason in *why, when there is
// none to be had. One client at a time.
std::unique_ptr<SpeechdClient> SpeechdConnect(std::string* why);

// When the last cancel notification arrived from the server, on the steady
// clock (0: none yet); for the latency benchmark.
int64_t SpeechdLastCancelNanos();

// Whether a voice's language is Brazilian Portuguese ("pt-BR", "pt_br", ...).
bool IsBrazilianPortuguese(std::string_view language);

}  // namespace platform
