// The speech-server dispatcher: one external voice, chosen by kind, behind
// five operations. Kind 5 is the espeak-ng library played through our own
// sound device; kind 54 and every kind but 3 and 5 are speech-dispatcher
// (54 driven like 5, the others through begin and end notifications); kind
// 3 is the MBROLA engine, through its adapter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Posted to the console window by the busy tests of kinds 5 and 54 while
// their voice speaks, so a caller that waits for the next window message
// wakes and asks again.
inline constexpr uint32_t kServerWakeMessage = 2980;

// Starts the server of `kind` with the voice, rate and pitch; false when it
// cannot be started (the built-in synthesizer then speaks). A non-empty
// `outputFile` renders the speech into that WAV file (a Windows path)
// instead of the sound device, where the server can.
bool ServerInit(int voice, int rate, int pitch, int kind, std::string_view outputFile);
void ServerDone();
void ServerSpeak(std::string_view text);
// Pumps the window's messages, then asks the voice. With `queuedOnly` a
// server that tells texts from sound apart answers for the texts only.
bool ServerBusy(bool queuedOnly);
void ServerStop();

// Whether the started server has gone away or stopped answering since; its
// Busy then reports false, and the caller is to give it up (ServerDone).
bool ServerLost();

// The kind ServerInit stored (4 before the first).
int ServerKindInUse();

// The five operations of a server backend.
struct ServerBackend {
  bool (*init)(int voice, int rate, int pitch, std::string_view outputFile);
  void (*done)();
  void (*speak)(std::string_view text);
  bool (*busy)(bool queuedOnly);
  void (*stop)();
};
