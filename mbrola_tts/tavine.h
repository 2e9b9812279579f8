// The MBROLA engine: its set-up and shut-down, the run-time binding of the
// MBROLA library, and the synthesis loop that writes each text's phoneme
// lines to MBROLA and plays (or records) the samples that come back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Module start: the engine's state back to its start values; the library
// is unbound. Tests call it to start afresh.
void TavineStart();
void TavineEnd();

// The name used by the next TavineInit; empty plays through the
// loudspeaker, otherwise all speech is written to that WAV file.
void TavineSetOutputFile(std::string_view windowsPath);
// Binds the library, opens the voice database and loads the five data
// files; empty arguments take the default names. False when the engine is
// not ready; the reason is in TavineLastError for the data files.
bool TavineInit(std::string_view database, std::string_view rulesPath, std::string_view exceptionsPath,
                std::string_view abbreviationsPath, std::string_view prosodyPath,
                std::string_view diphoneListPath);
void TavineSetFactors(double pitchFactor, double durationFactor);
void TavineDone();

// Speaks one text: returns when it has all been written to MBROLA (the
// last chunks may still be playing). False when MBROLA reported an error
// or the output file could not be written.
bool TavineSpeak(std::string_view text);
// Playing: false when writing to a file, else whether sound is playing.
bool TavineBusy();
// Cuts playing sound short (nothing when writing to a file).
void TavineStop();

// The 44-byte WAV header the engine writes: data size, rate, bits,
// channels, with the block align that belongs to them.
void TavineWaveHeader(uint32_t dataSize, uint32_t rate, uint16_t bits, uint16_t channels,
                      uint8_t* destination);

// Loads the MBROLA library, first from the program's own folder and then
// through the system's normal search, and finds its 23 entry points; a
// library that lacks any one of them is freed again.
bool MbrolaLoad();
void MbrolaUnload();
bool MbrolaLoaded();

// Root keys of ReadRegistryString.
enum class RegistryKey { kLocalMachine, kCurrentUser };
// The plain string value named by `path` ("KEY\...\VALUE"; after the last
// backslash the value's name, empty for the key's default value). Leaves
// `text` unchanged and returns false when not found.
bool ReadRegistryString(RegistryKey root, std::string_view path, std::string* text);

// Why the last TavineInit failed ("Erro no arquivo de prosódia" ...).
std::string TavineLastError();
double TavinePitchFactor();
double TavineDurationFactor();
