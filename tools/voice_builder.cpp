// Builds the built-in synthesizer's installation data with espeak-ng's
// Brazilian Portuguese voice:
//   voice_builder database OUTDIR NAME RULES EXCEPTIONS CORPUS...
//     the voice database NAME.IND / NAME.DIF (8-bit unsigned mono, 11025 Hz)
//     holding every segment the rules ask for on the corpus, and the usual
//     syllables besides;
//   voice_builder recordings LETTERSDIR MESSAGESDIR
//     the letter, character and number-word recordings (8-bit unsigned mono,
//     11025 Hz) and the sentence recordings (16-bit mono, 22050 Hz);
//   voice_builder segment NAME
//     how one segment is spoken and cut, for looking at a segment.
#include <fstream>
#include <iostream>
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

int BuildDatabase(int argc, char** argv) {
  if (argc < 7) return 2;
  const std::string folder = argv[2], name = argv[3];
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
  // The index is read by bisection: the set's byte order is the order it needs.
  std::string index, data;
  std::size_t count = 0;
  for (const std::string& segment : names) {
    const std::string samples = voice::SegmentSamples(voice::ScriptFor(segment));
    if (samples.empty() || samples.size() > 0xFFFF || data.size() + samples.size() > 0xFFFFFFFFu) continue;
    index += VoiceIndexRecord(segment, static_cast<uint32_t>(samples.size()), static_cast<uint32_t>(data.size()));
    data += samples;
    ++count;
  }
  if (!Write(folder + "/" + name + ".IND", index) || !Write(folder + "/" + name + ".DIF", data)) {
    std::cerr << "voice_builder: cannot write the voice database in " << folder << "\n";
    return 1;
  }
  std::cout << "voice_builder: " << count << " segments, " << data.size() << " bytes\n";
  return 0;
}

int BuildRecordings(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string letters = argv[2], messages = argv[3];
  std::size_t count = 0;
  for (const voice::Recording& recording : voice::Recordings()) {
    const std::string wave = voice::RecordingWave(recording);
    const std::string path = (recording.sentence ? messages : letters) + "/" + recording.file;
    if (!wave.empty() && Write(path, wave)) ++count;
  }
  std::cout << "voice_builder: " << count << " recordings\n";
  return 0;
}

int ShowSegment(const std::string& name) {
  const voice::SegmentScript script = voice::ScriptFor(name);
  const voice::Speech speech = voice::Speak("[[" + script.phonemes + "]]", 160);
  std::cout << name << ": [[" << script.phonemes << "]]" << (script.cutConsonant ? " cut" : "") << "\n";
  for (const voice::PhonemeMark& mark : speech.marks) {
    std::cout << "  " << mark.name << " at " << mark.sample << "\n";
  }
  std::cout << "  " << speech.samples.size() << " samples at " << speech.rate << ", "
            << voice::SegmentSamples(script).size() << " kept at 11025\n";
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
  if (what == "segment" && argc > 2) result = ShowSegment(argv[2]);
  voice::StopSpeaker();
  if (result == 2) {
    std::cerr << "usage: voice_builder database OUTDIR NAME RULES EXCEPTIONS CORPUS...\n"
                 "       voice_builder recordings LETTERSDIR MESSAGESDIR\n"
                 "       voice_builder segment NAME\n";
  }
  return result;
}
