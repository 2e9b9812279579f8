// The notification-driven speech-server backend over speech-dispatcher: the
// voice is chosen by number from the server's voices, texts are handed over
// without waiting, and the server's begin and end notifications, handled on
// the program's thread, say which texts are unfinished and whether sound
// is playing.
#pragma once

#include <string>
#include <string_view>

bool Sapi4Init(int voice, int rate, int pitch, std::string_view outputFile);
void Sapi4Done();
void Sapi4Speak(std::string_view text);
bool Sapi4Busy(bool queuedOnly);
void Sapi4Stop();
// The server went away or stopped answering.
bool Sapi4Lost();
// Lets the voice go at once, without waiting for anything; for the end of
// the program.
void Sapi4Release();

// The settings' numbers on speech-dispatcher's scales (-100..100), where 0
// is the voice's normal: a rate in words per minute, a pitch in hertz. The
// adapter leaves the server's own setting where the settings say 0.
int Sapi4RateToServer(int wordsPerMinute);
int Sapi4PitchToServer(int hertz);
