/*
 * Drives the MBROLA library through one global Engine, which holds the library handle, its
 * resolved entry points, the output file and the sample buffers. The caller first binds the
 * library and opens the database and data files with TavineInit. Then each TavineSpeak writes
 * phoneme lines to MBROLA, reads back 16-bit mono samples at 16 kHz, and either appends them to a
 * WAV file or gathers them into chunks for the wave device. TavineDone patches the file's header
 * with the real data size and releases everything. Calls through Call need a bound library, since
 * the entries are null otherwise.
 */
#include "mbrola_tts/tavine.h"
#include "mbrola_tts/tavine_test_seam.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "mbrola_tts/front_end.h"
#include "mbrola_tts/letters.h"
#include "mbrola_tts/letter_to_sound.h"
#include "mbrola_tts/normalize.h"
#include "mbrola_tts/prosody.h"
#include "platform/library.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/riff_wave.h"
#include "speech/wave_output.h"

namespace {

// The library's file name on this system, and the 23 names it must have.
constexpr const char* kLibraryName = "libmbrola.so";
constexpr std::array<const char*, 23> kEntryNames = {
    "init_MBR",        "init_rename_MBR",     "write_MBR",          "flush_MBR",
    "read_MBR",        "readtype_MBR",        "close_MBR",          "reset_MBR",
    "lastError_MBR",   "lastErrorStr_MBR",    "setNoError_MBR",     "getNoError_MBR",
    "setFreq_MBR",     "getFreq_MBR",         "setVolumeRatio_MBR", "getVolumeRatio_MBR",
    "getVersion_MBR",  "getDatabaseInfo_MBR", "setParser_MBR",      "init_Phone",
    "reset_Phone",     "close_Phone",         "appendf0_Phone"};
// Indices into kEntryNames, and so into Engine::entries: kWrite is 2 because "write_MBR" is the
// third name.
enum Entry { kInit = 0, kWrite = 2, kFlush = 3, kRead = 4, kClose = 6, kReset = 7, kLastError = 8, kSetNoError = 10 };

// At this rate one kReadSamples read is one second of sound, and kChunkBytes (16000 samples of 2
// bytes) holds exactly that second.
constexpr uint32_t kRate = 16000;
constexpr int kReadSamples = 16000;
constexpr uint32_t kChunkBytes = 32000;
// Samples go to the device as soon as the next batch would make the chunk
// half a second or longer.
constexpr uint32_t kChunkThreshold = 16000;
// A chunk shorter than this is padded with silence, so that the device is
// never handed a sliver too short to play.
constexpr uint32_t kMinChunkBytes = 256;
// SetLastError cuts any message to this many characters.
constexpr std::size_t kLastErrorCapacity = 255;

constexpr const char* kDefaultDatabase = "br4";
constexpr const char* kDatabaseFallback = "c:\\talmar\\tavinetts\\br4";
constexpr const char* kDatabaseKey = "SOFTWARE\\TCTS\\Mbrola\\databases\\";

// The single state of the module; TavineStart rebuilds it, keeping only libraryOverride.
struct Engine {
  void* library = nullptr;
  // Filled by MbrolaLoad in kEntryNames order; all null while no library is bound.
  std::array<void*, 23> entries{};
  std::string lastError;
  std::string outputName;
  // True only after TavineInit has opened the output file and written its placeholder header; it
  // sends samples to the file instead of the device.
  bool writingToFile = false;
  std::FILE* output = nullptr;
  // Kept so that TavineDone can reopen the closed file and rewrite its header.
  std::string outputHostPath;
  double pitchFactor = 1.0;
  double durationFactor = 1.0;
  std::string libraryOverride;
  std::string databaseForTest;
  // The read buffer and the play buffer (header and data), allocated once.
  std::array<int16_t, kReadSamples> readBuffer{};
  // The first 44 bytes are rewritten for each chunk by PlayChunk; the samples follow them.
  std::array<uint8_t, 44 + kChunkBytes> playBuffer{};
};
Engine engine;

template <typename F>
F Call(Entry e) {
  // Casts the stored entry to the signature the caller gives; the caller must name the right one
  // for that entry.
  return reinterpret_cast<F>(engine.entries[e]);
}

void SetLastError(const char* text) { engine.lastError = std::string(text).substr(0, kLastErrorCapacity); }

// The program's own folder as a host path.
std::string ProgramFolder() {
  std::string file = platform::ProgramFilePath();
  // A path that does not start with '/' is taken as a Windows path; if it has no host form, the
  // folder comes out empty and MbrolaLoad skips this search.
  if (!file.empty() && file[0] != '/') file = platform::HostPath(file).value_or("");
  const std::size_t slash = file.rfind('/');
  return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

// Where init_MBR gets the database: a Windows path that names an existing
// file becomes its host path; anything else goes as it is, for the library
// to find by name.
std::string DatabaseArgument(const std::string& database) {
  // The conversion and the existence test both run on the Windows form; otherwise the name is
  // passed on unchanged.
  const std::optional<std::string> host = platform::HostPath(database);
  if (host && platform::FileExists(database)) return *host;
  return database;
}

void PlayChunk(uint32_t dataBytes) {
  // Writes a header whose size is the chunk's data bytes, then plays header and data as one WAV
  // image.
  TavineWaveHeader(dataBytes, kRate, 16, 1, engine.playBuffer.data());
  WavePlay(engine.playBuffer.data(), 44 + dataBytes);
}

}  // namespace

void TavineStart() {
  // The file is closed without patching its header, and the library without calling close_MBR.
  if (engine.output != nullptr) std::fclose(engine.output);
  if (engine.library != nullptr) platform::FreeLibraryHandle(engine.library);
  const std::string override = engine.libraryOverride;
  engine = Engine{};
  engine.libraryOverride = override;
}

void TavineEnd() {
  if (engine.output != nullptr) {
    std::fclose(engine.output);
    engine.output = nullptr;
  }
  MbrolaUnload();
}

bool MbrolaLoad() {
  MbrolaUnload();
  void* library = nullptr;
  // An override set through the test seam replaces the program-folder search; the bare name is
  // still tried as a last resort.
  if (!engine.libraryOverride.empty()) {
    library = platform::LoadLibraryFile(engine.libraryOverride);
  } else {
    const std::string folder = ProgramFolder();
    if (!folder.empty()) library = platform::LoadLibraryFile(folder + "/" + kLibraryName);
  }
  if (library == nullptr) library = platform::LoadLibraryFile(kLibraryName);
  if (library == nullptr) return false;
  std::array<void*, 23> entries{};
  // All 23 names must resolve: the first one missing frees the library and leaves the engine
  // unbound.
  for (std::size_t i = 0; i < kEntryNames.size(); ++i) {
    entries[i] = platform::LibraryEntryPoint(library, kEntryNames[i]);
    if (entries[i] == nullptr) {
      platform::FreeLibraryHandle(library);
      return false;
    }
  }
  // Stored only on full success, so a failed load leaves the engine in the unloaded state.
  engine.library = library;
  engine.entries = entries;
  return true;
}

void MbrolaUnload() {
  if (engine.library != nullptr) platform::FreeLibraryHandle(engine.library);
  engine.library = nullptr;
  engine.entries.fill(nullptr);
}

bool MbrolaLoaded() { return engine.library != nullptr; }

bool ReadRegistryString(RegistryKey root, std::string_view path, std::string* text) {
  // Everything before the last backslash is the key; the rest, possibly empty, is the value name.
  // "A\B\" reads the default value of key "A\B".
  const std::size_t slash = path.rfind('\\');
  if (slash == std::string_view::npos) return false;
  const std::optional<std::string> value = platform::RegistryReadString(
      root == RegistryKey::kLocalMachine ? platform::RegistryRoot::kLocalMachine
                                         : platform::RegistryRoot::kCurrentUser,
      path.substr(0, slash), path.substr(slash + 1));
  if (!value) return false;
  *text = *value;
  return true;
}

void TavineSetOutputFile(std::string_view windowsPath) { engine.outputName = std::string(windowsPath); }

bool TavineInit(std::string_view database, std::string_view rulesPath, std::string_view exceptionsPath,
                std::string_view abbreviationsPath, std::string_view prosodyPath,
                std::string_view diphoneListPath) {
  if (engine.output != nullptr) {
    std::fclose(engine.output);
    engine.output = nullptr;
  }
  engine.writingToFile = false;
  if (!MbrolaLoad()) return false;
  auto orDefault = [](std::string_view given, const char* fallback) {
    return given.empty() ? std::string(fallback) : std::string(given);
  };
  std::string name = orDefault(database, kDefaultDatabase);
  const std::string rules = orDefault(rulesPath, "portug.nrl");
  const std::string exceptions = orDefault(exceptionsPath, "portug.exc");
  const std::string abbreviations = orDefault(abbreviationsPath, "portug.abr");
  const std::string prosody = orDefault(prosodyPath, "portug.pro");
  const std::string diphones = orDefault(diphoneListPath, "portug.dfn");

  // The path ends in a backslash, so the key's default value is read; when it is not found, name
  // keeps the database name. A found but empty value falls back to kDatabaseFallback.
  ReadRegistryString(RegistryKey::kLocalMachine, std::string(kDatabaseKey) + name + "\\", &name);
  if (name.empty()) name = kDatabaseFallback;
  const std::string argument = DatabaseArgument(name);
  engine.databaseForTest = argument;
  // A negative result from init_MBR counts as failure and unbinds the library again.
  if (Call<int (*)(const char*)>(kInit)(argument.c_str()) < 0) {
    MbrolaUnload();
    return false;
  }
  // Passes 1 to setNoError_MBR before any synthesis.
  Call<void (*)(int)>(kSetNoError)(1);

  // Frees any tables from an earlier initialization before loading the new ones.
  FreeRuleTable();
  FreeDiphoneList();
  // These failures set a message but leave the library bound.
  if (!LoadRulesAndExceptions(rules, exceptions)) {
    SetLastError("Erro na base de dados de portugu\xEAs");
    return false;
  }
  if (!LoadAbbreviations(abbreviations)) {
    SetLastError("Erro no arquivo de abreviaturas");
    return false;
  }
  if (!LoadProsody(prosody) || !LoadDiphoneList(diphones)) {
    SetLastError("Erro no arquivo de pros\xF3" "dia");
    return false;
  }
  // With no output name, samples go to the wave device.
  if (engine.outputName.empty()) return true;

  const std::optional<std::string> host = platform::HostPath(engine.outputName);
  engine.output = host ? std::fopen(host->c_str(), "wb") : nullptr;
  if (engine.output == nullptr) return false;
  uint8_t header[44];
  // A placeholder header with a data size of 0; TavineDone writes the real one later.
  TavineWaveHeader(0, kRate, 16, 1, header);
  if (std::fwrite(header, 1, sizeof header, engine.output) != sizeof header || std::fflush(engine.output) != 0) {
    SetLastError("Arquivo de sa\xED" "da n\xE3o pode ser criado");
    std::fclose(engine.output);
    engine.output = nullptr;
    return false;
  }
  engine.outputHostPath = *host;
  engine.writingToFile = true;
  return true;
}

void TavineSetFactors(double pitchFactor, double durationFactor) {
  engine.pitchFactor = pitchFactor;
  engine.durationFactor = durationFactor;
}

void TavineDone() {
  if (engine.writingToFile && engine.output != nullptr) {
    std::fclose(engine.output);
    engine.output = nullptr;
    // Reopened after closing, so the size seen by ftell covers all flushed writes. For a file of
    // 32044 bytes, the header gets 32000; a file shorter than 44 bytes gets 0.
    if (std::FILE* file = std::fopen(engine.outputHostPath.c_str(), "r+b")) {
      std::fseek(file, 0, SEEK_END);
      const long size = std::ftell(file);
      uint8_t header[44];
      TavineWaveHeader(static_cast<uint32_t>(std::max(0L, size - 44)), kRate, 16, 1, header);
      std::fseek(file, 0, SEEK_SET);
      std::fwrite(header, 1, sizeof header, file);
      std::fclose(file);
    }
  }
  engine.writingToFile = false;
  FreeRuleTable();
  FreeDiphoneList();
  // close_MBR runs before the library is freed.
  if (engine.library != nullptr) Call<void (*)()>(kClose)();
  MbrolaUnload();
}

bool TavineSpeak(std::string_view text) {
  // Blank text, or no bound library, does nothing and still counts as success.
  if (tavine::TrimBlanks(text).empty() || engine.library == nullptr) return true;
  const std::vector<std::string> lines = TextToMbrolaLines(text, engine.pitchFactor, engine.durationFactor);
  const bool speedUp = WaveSpeedUp();
  const bool cut = WaveCut();
  // Speed-up and cut are turned off while this text plays and restored at the end.
  WaveSetSpeedUp(false);
  WaveSetCut(false);
  const auto reset = Call<int (*)()>(kReset);
  const auto write = Call<int (*)(const char*)>(kWrite);
  const auto flush = Call<int (*)()>(kFlush);
  const auto read = Call<int (*)(short*, int)>(kRead);
  const auto lastError = Call<int (*)()>(kLastError);
  reset();
  uint32_t buffered = 0;
  bool result = true;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const bool last = i + 1 == lines.size();
    // Empty lines are skipped, except the last one, which must still go through so that the flush
    // below happens.
    if (lines[i].empty() && !last) continue;
    write((lines[i] + "\r\n").c_str());
    // An error resets MBROLA and marks the result false, but the remaining lines are still sent.
    if (lastError() != 0) {
      reset();
      result = false;
    }
    // Only the last line flushes MBROLA, so its final samples come out in the reads below.
    if (last) flush();
    // Reads repeat until MBROLA returns no samples. A negative count is treated as zero, once its
    // error has been checked.
    int samples = read(engine.readBuffer.data(), kReadSamples);
    if (samples < 0) {
      samples = 0;
      if (lastError() != 0) {
        reset();
        result = false;
      }
    }
    // Byte count; min guards against a count above the buffer size.
    auto n = static_cast<uint32_t>(std::min(samples, kReadSamples)) * 2;
    while (n > 0) {
      if (engine.writingToFile) {
        if (engine.output == nullptr || std::fwrite(engine.readBuffer.data(), 1, n, engine.output) != n) {
          result = false;
        }
      } else {
        // Flushing first keeps the chunk within kChunkBytes: either buffered + n is below 16000
        // bytes, or the chunk is emptied and n is at most 32000.
        if (buffered + n >= kChunkThreshold) {
          PlayChunk(buffered);
          buffered = 0;
        }
        std::memcpy(engine.playBuffer.data() + 44 + buffered, engine.readBuffer.data(), n);
        buffered += n;
      }
      samples = std::max(0, read(engine.readBuffer.data(), kReadSamples));
      n = static_cast<uint32_t>(std::min(samples, kReadSamples)) * 2;
    }
  }
  if (!engine.writingToFile && buffered > 0) {
    // For example, 100 buffered bytes get 156 zero bytes, and a 256-byte chunk is played.
    if (buffered < kMinChunkBytes) {
      std::memset(engine.playBuffer.data() + 44 + buffered, 0, kMinChunkBytes - buffered);
      buffered = kMinChunkBytes;
    }
    PlayChunk(buffered);
  }
  if (engine.writingToFile && engine.output != nullptr) std::fflush(engine.output);
  WaveSetSpeedUp(speedUp);
  WaveSetCut(cut);
  return result;
}

// With file output nothing plays, so it is never busy.
bool TavineBusy() { return engine.writingToFile ? false : WaveBusy(); }

void TavineStop() {
  if (!engine.writingToFile) WaveStop();
}

void TavineWaveHeader(uint32_t dataSize, uint32_t rate, uint16_t bits, uint16_t channels,
                      uint8_t* destination) {
  // The platform call takes its arguments in a different order from this function's.
  platform::WriteRiffWaveHeader(destination, channels, static_cast<int>(rate), bits, dataSize);
}

std::string TavineLastError() { return engine.lastError; }
double TavinePitchFactor() { return engine.pitchFactor; }
double TavineDurationFactor() { return engine.durationFactor; }
namespace tavine_test_seam {

void UseLibraryFile(std::string_view hostPath) { engine.libraryOverride = std::string(hostPath); }
std::string DatabasePath() { return engine.databaseForTest; }

}  // namespace tavine_test_seam
