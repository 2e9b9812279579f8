/*
 * Tests wave playback through the SpeechTest fixture: a sound is installed as a file on the
 * simulated drive or passed from memory, played, and the fixture's audio log of open, write, done,
 * reset and close events is compared with what the device should have been given. The cases cover
 * splitting sounds into blocks, speeding up and cutting, compression, stopping on a key, reopening
 * on a change of format, refusing bad files, the tone image and a pulled-out sound device.
 * Speed-up and cut are switched on and off inside the tests that use them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/observe_test_seam.h"
#include "speech/wave_header.h"
#include "speech/wave_output_test_seam.h"
#include "tests/pulled_sound_device.h"
#include "tests/speech_fixture.h"

using testing_support::MakeWave;
using testing_support::ReadFile;
using testing_support::SpeechTest;
using testing_support::TempDir;

namespace {

class WaveOutputTest : public SpeechTest {
 protected:
  // Installs the bytes as som/test.wav and plays them through the C: path; the result is
  // WavePlayFile's code, which the tests expect to be 0, -1 or kWaveBadFormat.
  int PlayFile(const std::string& bytes) {
    Install("som/test.wav", bytes);
    return WavePlayFile("C:\\som\\test.wav");
  }
  // Keeps only the open and write events, so done, reset and close do not disturb comparisons;
  // rfind(prefix, 0) == 0 is a prefix test.
  std::vector<std::string> Writes() {
    std::vector<std::string> writes;
    for (const std::string& event : AudioLog()) {
      if (event.rfind("write ", 0) == 0 || event.rfind("open ", 0) == 0) writes.push_back(event);
    }
    return writes;
  }
};

}  // namespace

// The 100 samples go out as one 256-byte block: the last sample is replaced by 128, the 8-bit
// silence value, and 156 more silent bytes follow (100 + 156 = 256).
TEST_F(WaveOutputTest, AShortSoundIsOneBlockEndingInSilence) {
  TempDir capture;
  setenv("TALMAR_AUDIO_CAPTURE", capture.path().c_str(), 1);
  observe_test_seam::Reset();
  platform::ResetAudio();
  std::string samples;
  for (int i = 0; i < 100; ++i) samples += static_cast<char>(10 + i);
  EXPECT_EQ(PlayFile(MakeWave(samples, 11025, 8, 1)), 0);
  unsetenv("TALMAR_AUDIO_CAPTURE");
  platform::ResetAudio();
  EXPECT_EQ(Writes(), (std::vector<std::string>{"open 11025 8 1", "write 256"}));
  // substr(44) skips the 44-byte RIFF header of the captured file.
  const std::string played = ReadFile(capture / "0001.wav").substr(44);
  std::string expected = samples;
  expected[99] = static_cast<char>(128);
  expected += std::string(156, static_cast<char>(128));
  EXPECT_EQ(played, expected);
}

// With 65600 bytes, a plain 65534-byte cut would leave 66 bytes, under 256, so the first block is
// 256 shorter: 65278 + 322. With 200000 bytes, three 65534-byte blocks leave 3398, which is long
// enough to stay as it is.
TEST_F(WaveOutputTest, LongSoundsAreCutSoNoBlockIsShorterThan256Bytes) {
  EXPECT_EQ(PlayFile(MakeWave(std::string(65600, '\x80'), 11025, 8, 1)), 0);
  EXPECT_EQ(Writes(), (std::vector<std::string>{"open 11025 8 1", "write 65278", "write 322"}));
  ClearLogs();
  EXPECT_EQ(PlayFile(MakeWave(std::string(200000, '\x80'), 11025, 8, 1)), 0);
  EXPECT_EQ(Writes(), (std::vector<std::string>{"open 11025 8 1", "write 65534", "write 65534",
                                                "write 65534", "write 3398"}));
  // After play returns, no block may still be outstanding and the device is closed.
  EXPECT_EQ(wave_output_test_seam::InFlight(), 0);
  EXPECT_EQ(AudioLog().back(), "close");
}

TEST_F(WaveOutputTest, SpeedUpAndCut) {
  WaveSetSpeedUp(true);
  PlayFile(MakeWave(std::string(300, '\x80'), 11025, 8, 1));
  // Speed-up opens at 11025 × 1.5 = 16537.5, truncated to 16537.
  EXPECT_EQ(Writes().front(), "open 16537 8 1");
  WaveSetSpeedUp(false);

  // A voiced 16-bit mono sound: a pulse every 100 samples.
  std::string voiced;
  // 20000 little-endian 16-bit samples make 40000 bytes; cutting also turns them into 8-bit mono,
  // so the write counts samples.
  for (int i = 0; i < 20000; ++i) {
    const int16_t sample = i % 100 == 0 ? 20000 : (i % 100 < 50 ? 500 : -500);
    voiced += static_cast<char>(sample & 0xFF);
    voiced += static_cast<char>((sample >> 8) & 0xFF);
  }
  WaveSetCut(true);
  ClearLogs();
  PlayFile(MakeWave(voiced, 16000, 16, 1));
  std::vector<std::string> writes = Writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0], "open 16000 8 1");
  // substr(6) skips "write " to read the length, which must be between 8000 and 14000 bytes.
  const int shortened = std::stoi(writes[1].substr(6));
  EXPECT_GT(shortened, 20000 * 4 / 10);
  EXPECT_LT(shortened, 20000 * 7 / 10);
  // Stereo is played as it is.
  ClearLogs();
  // Stereo 16-bit stays untouched even with cut on: same format and all 4000 bytes.
  PlayFile(MakeWave(std::string(4000, '\0'), 16000, 16, 2));
  EXPECT_EQ(Writes(), (std::vector<std::string>{"open 16000 16 2", "write 4000"}));
  WaveSetCut(false);
}

TEST_F(WaveOutputTest, CompressionAlwaysEndsAndKeepsShortBlocks) {
  std::vector<uint8_t> silent(5000, 0);  // no peak anywhere
  // Silence has no peak to cut at; compression must still return, and never with more than it was
  // given.
  EXPECT_LE(WaveCompress(silent.data(), 5000, 8, 11025), 5000u);
  std::vector<uint8_t> shortBlock(999, 200);
  EXPECT_EQ(WaveCompress(shortBlock.data(), 999, 8, 11025), 999u);
  std::vector<uint8_t> wide(1998, 0);  // 999 samples of 16 bits
  // 16-bit input comes back as one byte per sample, and a zero sample becomes 0x80, unsigned 8-bit
  // silence.
  EXPECT_EQ(WaveCompress(wide.data(), 1998, 16, 11025), 999u);
  EXPECT_EQ(wide[0], 0x80);
}

TEST_F(WaveOutputTest, KeysStopPlayback) {
  const std::string second = MakeWave(std::string(11025, '\x90'), 11025, 8, 1);
  // A key already queued stops the sound before any block is written, and the key stays in the
  // queue for the caller.
  ConsoleQueueKey('k');
  EXPECT_EQ(PlayFile(second), 0);
  EXPECT_TRUE(Writes().empty());
  EXPECT_EQ(ConsoleKeyQueueCount(), 1);
  DrainQueue();

  // Real time: a key arriving while the first block plays stops it at once.
  SetPace("1");
  bool typed = false;
  // Posts one key press, once only, as soon as a block is in flight, standing in for a key typed
  // during playback.
  window_->onPoll = [&typed](platform::MessageSink& sink) {
    if (!typed && wave_output_test_seam::InFlight() > 0) {
      typed = true;
      for (const platform::Message& m : testing_support::KeyPress('Z', 0, 'z')) sink.Post(m);
    }
  };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(PlayFile(MakeWave(std::string(5 * 11025, '\x90'), 11025, 8, 1)), 0);
  // The sound lasts five seconds, so ending within four shows that the key cut it short.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  window_->onPoll = nullptr;
  EXPECT_EQ(ConsoleKeyQueueCount(), 1);
  const std::vector<std::string> audio = AudioLog();
  EXPECT_NE(std::find(audio.begin(), audio.end(), "reset"), audio.end());
  EXPECT_EQ(audio.back(), "close");
  EXPECT_EQ(wave_output_test_seam::InFlight(), 0);
}

TEST_F(WaveOutputTest, AChangeOfFormatWaitsAndReopens) {
  const std::string first = MakeWave(std::string(2000, '\x90'), 11025, 8, 1);
  const std::string second = MakeWave(std::string(2000, '\0'), 16000, 16, 1);
  SetPace("20");
  WavePlay(reinterpret_cast<const uint8_t*>(first.data()), first.size());
  WavePlay(reinterpret_cast<const uint8_t*>(second.data()), second.size());
  while (WaveBusy()) platform::WaitMessage();
  EXPECT_EQ(AudioLog(), (std::vector<std::string>{"open 11025 8 1", "write 2000", "done", "close",
                                                  "open 16000 16 1", "write 2000", "done",
                                                  "close"}));
}

// A file that cannot be played whole is refused before any of it is heard,
// so that the caller can say it another way; an image plays nothing either.
TEST_F(WaveOutputTest, BadImagesAndFilesPlayNothing) {
  EXPECT_EQ(WavePlayFile("C:\\som\\missing.wav"), -1);
  const std::string good = MakeWave(std::string(300, '\x90'), 11025, 8, 1);
  const struct {
    const char* why;
    std::string bytes;
    int result;
  } files[] = {
      {"empty", "", -1},
      {"not RIFF", "RIFX" + good.substr(4), -1},
      {"no fmt", good.substr(0, 12) + "junk" + good.substr(16), -1},
      {"format body beyond the file", good.substr(0, 16) + std::string("\xFF\xFF\x00\x00", 4), -1},
      {"no data chunk", good.substr(0, 36), -1},
      {"data longer than the file", good.substr(0, 44 + 100), -1},
      {"no samples", MakeWave("", 11025, 8, 1), -1},
      {"a chunk longer than anything before data",
       good.substr(0, 36) + std::string("LIST\xF0\xFF\xFF\x7F", 8) + good.substr(36), -1},
      {"a format the device cannot play", MakeWave(std::string(300, '\x90'), 11025, 12, 1),
       platform::kWaveBadFormat},
  };
  for (const auto& f : files) {
    ClearLogs();
    EXPECT_EQ(PlayFile(f.bytes), f.result) << f.why;
    // Each file is also played from memory; neither path may log a write.
    WavePlay(reinterpret_cast<const uint8_t*>(f.bytes.data()), f.bytes.size());
    while (WaveBusy()) platform::WaitMessage();
    for (const std::string& event : AudioLog()) EXPECT_NE(event.rfind("write", 0), 0u) << f.why;
  }
}

TEST_F(WaveOutputTest, ToneOf800HzHasItsPeriodLayout) {
  TonePlay(800);
  std::size_t size = 0;
  const uint8_t* tone = wave_output_test_seam::ToneImage(&size);
  ASSERT_NE(tone, nullptr);
  // Periods start at 44, 57, 71 and 85, so they are 13, 14 and 14 bytes long; each begins with 6
  // bytes of 96 and continues at 160. The fourth start only bounds the third period.
  const int starts[] = {44, 57, 71, 85};
  for (int i = 0; i < 3; ++i) {
    const int start = starts[i];
    for (int j = 0; j < 6; ++j) ASSERT_EQ(tone[start + j], 96) << start + j;
    for (int j = start + 6; j < starts[i + 1]; ++j) ASSERT_EQ(tone[j], 160) << j;
  }
  EXPECT_EQ(tone[size - 1], 128);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(tone), 4), "RIFF");
  ToneStop();
  // Stopping the tone frees its image.
  EXPECT_EQ(wave_output_test_seam::ToneImage(&size), nullptr);
  EXPECT_EQ(AudioLog(), (std::vector<std::string>{"tone 800", "tone-stop"}));
}

#ifdef TALMAR_HAVE_SDL
// A sound device pulled out in the middle of a thirty-second recording:
// the wait for it ends long before the recording would have, and the next
// sound is heard on the device SDL offers then.
TEST_F(WaveOutputTest, SoundGoesOnAfterTheDeviceIsPulledOut) {
  testing_support::PulledSoundDevice device(logs_ / "device.pipe");
  if (!device.ready()) GTEST_SKIP() << "no pipe can be made here";
  platform::ResetAudio();
  std::chrono::steady_clock::time_point pulledAt;
  bool played = false;
  // Waits on its own thread until the device is heard, notes the time, then pulls the device.
  std::thread puller([&] {
    played = device.WaitAudible();
    pulledAt = std::chrono::steady_clock::now();
    device.Pull();
  });
  EXPECT_EQ(PlayFile(MakeWave(std::string(30 * 11025, '\x40'), 11025, 8, 1)), 0);
  const auto ended = std::chrono::steady_clock::now();
  puller.join();
  // If nothing was ever heard, the driver could not run, and no timing is judged.
  if (!played) GTEST_SKIP() << "SDL's disk audio driver cannot run here";
  EXPECT_LT(ended - pulledAt, std::chrono::seconds(10))
      << "the recording was waited for to its end";
  EXPECT_EQ(wave_output_test_seam::InFlight(), 0);

  const std::string next = logs_ / "next.raw";
  testing_support::PulledSoundDevice::NextDeviceWritesTo(next);
  ClearLogs();
  EXPECT_EQ(PlayFile(MakeWave(std::string(2205, '\x40'), 11025, 8, 1)), 0);
  platform::ResetAudio();
  EXPECT_EQ(AudioLog(),
            (std::vector<std::string>{"open 11025 8 1", "write 2205", "done", "close"}));
  // At least one non-zero byte shows the second sound reached the new device.
  EXPECT_NE(ReadFile(next).find_first_not_of('\0'), std::string::npos)
      << "nothing heard on the new device";
}
#endif
