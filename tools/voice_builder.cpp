// Builds the built-in synthesizer's installation data with espeak-ng's
// Brazilian Portuguese voice:
//   voice_builder database OUTDIR NAME[:WPM][,NAME[:WPM]...] RULES EXCEPTIONS CORPUS...
//     the voice databases NAME.IND / NAME.DIF (8-bit unsigned mono,
//     11025 Hz) holding every segment the rules ask for on the corpus, and
//     the usual syllables besides, each said at WPM words a minute (160
//     when not given): one database for each speed of the settings;
//   voice_builder recordings LETTERSDIR MESSAGESDIR [WPM]
//     the letter, character and number-word recordings (8-bit unsigned mono,
//     11025 Hz, said at WPM words a minute, 165 when not given) and the
//     sentence recordings (16-bit mono, 22050 Hz, always at 165);
//   voice_builder segment NAME [WPM]
//     how one segment is spoken and cut, for looking at a segment;
//   voice_builder pitch
//     the sentences' pitch and the monotone the segments are said on.
//
// The sentences are espeak-ng's own voice with its own intonation. Every
// piece the synthesizer joins (segments, letters, number words) is said on
// a monotone at the sentences' median pitch: the same speaker, and no pitch
// falling inside a piece to jump back up at the next one.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

#include "platform/cp1252.h"
#include "synth/diphone_synth.h"
#include "synth/translator.h"
#include "tools/voice_source.h"
#include "tools/voice_speaker.h"

namespace {

bool Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}

constexpr int kDefaultSegmentSpeed = 160;
constexpr int kDefaultSplicedSpeed = 165;

// Puts espeak-ng on the monotone at the program's sentences' median pitch.
// It must come before anything else changes espeak-ng's pitch, so that the
// sentences are measured in its own voice.
int UseSentencesMonotone(bool tell) {
  std::vector<int16_t> all;
  int rate = 0;
  for (const voice::Recording& recording : voice::Recordings()) {
    if (!recording.sentence) continue;
    const voice::Speech speech = voice::Speak(recording.text, 165);
    all.insert(all.end(), speech.samples.begin(), speech.samples.end());
    rate = speech.rate;
  }
  const double hz = voice::MedianPitch(all, rate);
  const int base = hz > 0 ? voice::MonotoneBaseFor(hz) : voice::kOwnPitchBase;
  voice::SetPitch(base, 0);
  if (tell) {
    std::cout << "voice_builder: the sentences' median pitch is " << hz << " Hz; the monotone's base is "
              << base << "\n";
  }
  return base;
}

// "NAME" or "NAME:WPM".
std::pair<std::string, int> NameAndSpeed(const std::string& item) {
  const std::size_t colon = item.find(':');
  if (colon == std::string::npos) return {item, kDefaultSegmentSpeed};
  const int speed = std::atoi(item.c_str() + colon + 1);
  return {item.substr(0, colon), speed > 0 ? speed : kDefaultSegmentSpeed};
}

int BuildDatabase(int argc, char** argv) {
  if (argc < 7) return 2;
  const std::string folder = argv[2];
  std::vector<std::pair<std::string, int>> databases;
  std::stringstream list(argv[3]);
  for (std::string item; std::getline(list, item, ',');) {
    if (!item.empty()) databases.push_back(NameAndSpeed(item));
  }
  if (!LoadRules(argv[4]) || !LoadExceptions(argv[5])) {
    std::cerr << "voice_builder: cannot read the rules or the exceptions\n";
    return 1;
  }
  std::vector<std::string> lines;
  for (int a = 6; a < argc; ++a) {
    std::ifstream in(argv[a]);
    for (std::string line; std::getline(in, line);) lines.push_back(platform::Utf8ToCp1252(line));
  }
  std::set<std::string> names = voice::SegmentsAskedFor(lines);
  names.merge(voice::UsualSegments());
  UseSentencesMonotone(true);
  for (const auto& [name, speed] : databases) {
    // The index is read by bisection: the set's byte order is the order it needs.
    std::string index, data;
    std::size_t count = 0;
    for (const std::string& segment : names) {
      const std::string samples = voice::SegmentSamples(voice::ScriptFor(segment), speed);
      if (samples.empty() || samples.size() > 0xFFFF || data.size() + samples.size() > 0xFFFFFFFFu) continue;
      index += VoiceIndexRecord(segment, static_cast<uint32_t>(samples.size()), static_cast<uint32_t>(data.size()));
      data += samples;
      ++count;
    }
    if (!Write(folder + "/" + name + ".IND", index) || !Write(folder + "/" + name + ".DIF", data)) {
      std::cerr << "voice_builder: cannot write the voice database in " << folder << "\n";
      return 1;
    }
    std::cout << "voice_builder: " << name << " at " << speed << " words a minute, " << count << " segments, "
              << data.size() << " bytes\n";
  }
  return 0;
}

int BuildRecordings(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string letters = argv[2], messages = argv[3];
  const int spliced = argc > 4 && std::atoi(argv[4]) > 0 ? std::atoi(argv[4]) : kDefaultSplicedSpeed;
  std::size_t count = 0;
  // The sentences first, in espeak-ng's own voice and intonation, as they
  // have always been made: espeak-ng's output depends a little on what it
  // said before, so everything is said in the same order as always and only
  // the sentences are kept. Then the pieces to splice, on the monotone.
  for (const bool sentences : {true, false}) {
    if (!sentences) UseSentencesMonotone(true);
    for (const voice::Recording& recording : voice::Recordings()) {
      if (!sentences && recording.sentence) continue;
      const std::string wave = sentences ? voice::RecordingWave(recording) : voice::RecordingWave(recording, spliced);
      if (recording.sentence != sentences) continue;
      const std::string path = (recording.sentence ? messages : letters) + "/" + recording.file;
      if (!wave.empty() && Write(path, wave)) ++count;
    }
  }
  std::cout << "voice_builder: " << count << " recordings\n";
  return 0;
}

int ShowSegment(const std::string& name, int speed) {
  UseSentencesMonotone(false);
  const voice::SegmentScript script = voice::ScriptFor(name);
  const voice::Speech speech = voice::Speak("[[" + script.phonemes + "]]", speed);
  std::cout << name << ": [[" << script.phonemes << "]]" << (script.cutConsonant ? " cut" : "") << "\n";
  for (const voice::PhonemeMark& mark : speech.marks) {
    std::cout << "  " << mark.name << " at " << mark.sample << "\n";
  }
  std::cout << "  " << speech.samples.size() << " samples at " << speech.rate << ", "
            << voice::SegmentSamples(script, speed).size() << " kept at 11025\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (!voice::StartSpeaker()) {
    std::cerr << "voice_builder: espeak-ng's pt-br voice does not start\n";
    return 1;
  }
  int result = 2;
  if (what == "database") result = BuildDatabase(argc, argv);
  if (what == "recordings") result = BuildRecordings(argc, argv);
  if (what == "segment" && argc > 2) {
    result = ShowSegment(argv[2], argc > 3 && std::atoi(argv[3]) > 0 ? std::atoi(argv[3]) : kDefaultSegmentSpeed);
  }
  if (what == "pitch") result = UseSentencesMonotone(true) >= 0 ? 0 : 1;
  voice::StopSpeaker();
  if (result == 2) {
    std::cerr << "usage: voice_builder database OUTDIR NAME[:WPM][,NAME[:WPM]...] RULES EXCEPTIONS CORPUS...\n"
                 "       voice_builder recordings LETTERSDIR MESSAGESDIR [WPM]\n"
                 "       voice_builder segment NAME [WPM]\n"
                 "       voice_builder pitch\n";
  }
  return result;
}
