// The MBROLA engine as a speech server: its settings (the voice database
// and the folder and base name of its five data files), and the five
// operations the speech-server dispatcher drives it with.
#pragma once

#include <string>
#include <string_view>

// Reads the section "TAVINETTS" of the settings: "MBROLA_DB" (default
// "br4"), "DIR" (default: the database's registry entry less its file
// name, else "\talmar\tavinetts\") and "BASE" (default "portug"). Module
// start.
void TavineLoadSettings();

// What TavineLoadSettings found: the database and the five data files.
struct TavineServerSettings {
  std::string database;
  std::string rulesPath;
  std::string exceptionsPath;
  std::string abbreviationsPath;
  std::string prosodyPath;
  std::string diphoneListPath;
};

// The speaking factors for the dispatcher's rate and pitch numbers.
double TavineDurationFactorFor(int rate);
double TavinePitchFactorFor(int pitch);

// The backend operations. Every Speak, Busy and Stop posts one wake-up
// message to the console window; Busy stops the sound and answers false
// when a key is waiting, leaving the key in the queue.
bool TavineServerInit(int voice, int rate, int pitch, std::string_view outputFile);
void TavineServerDone();
void TavineServerSpeak(std::string_view text);
bool TavineServerBusy(bool queuedOnly);
void TavineServerStop();
