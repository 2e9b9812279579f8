// The event-driven speech-server backend: the voice is chosen by number
// from its library's voice list, the rate is set, texts are spoken
// asynchronously, and the end of speech is learnt by polling the voice's
// speak-complete event. One design over two libraries: the espeak-ng
// library, played through our own sound device (server kind 5), and
// speech-dispatcher (kind 54). Each library keeps its own state.
#pragma once

#include <string>
#include <string_view>

enum class Sapi5Library { kEspeakNg, kSpeechDispatcher };

bool Sapi5Init(Sapi5Library library, int voice, int rate, int pitch, std::string_view outputFile);
void Sapi5Done(Sapi5Library library);
void Sapi5Speak(Sapi5Library library, std::string_view text);
bool Sapi5Busy(Sapi5Library library, bool queuedOnly);
void Sapi5Stop(Sapi5Library library);
// The library's server went away or stopped answering.
bool Sapi5Lost(Sapi5Library library);
// Lets the voice go at once, without waiting for anything; for the end of
// the program.
void Sapi5Release(Sapi5Library library);

// The settings' rate (-10..10) in the library's own terms: espeak-ng's
// words per minute, speech-dispatcher's -100..100.
int Sapi5RateToLibrary(Sapi5Library library, int rate);
