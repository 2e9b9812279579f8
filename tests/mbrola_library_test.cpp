// Our MBROLA-compatible library through its real shared object, opened by
// name at run time as the engine opens it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mbrola_tts/mbrola/pitch.h"
#include "mbrola_test_voice.h"
#include "test_support.h"

namespace {

using testing_support::TempDir;
using testing_support::TestVoiceBytes;
using testing_support::WriteFile;

constexpr const char* kEntryPoints[] = {
    "init_MBR",        "init_rename_MBR",     "write_MBR",          "flush_MBR",
    "read_MBR",        "readtype_MBR",        "close_MBR",          "reset_MBR",
    "lastError_MBR",   "lastErrorStr_MBR",    "setNoError_MBR",     "getNoError_MBR",
    "setFreq_MBR",     "getFreq_MBR",         "setVolumeRatio_MBR", "getVolumeRatio_MBR",
    "getVersion_MBR",  "getDatabaseInfo_MBR", "setParser_MBR",      "init_Phone",
    "reset_Phone",     "close_Phone",         "appendf0_Phone"};

class MbrolaLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = dlopen(MBROLA_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    Bind(&init_, "init_MBR");
    Bind(&write_, "write_MBR");
    Bind(&flush_, "flush_MBR");
    Bind(&read_, "read_MBR");
    Bind(&reset_, "reset_MBR");
    Bind(&lastError_, "lastError_MBR");
    Bind(&setNoError_, "setNoError_MBR");
    Bind(&close_, "close_MBR");
    database_ = dir_ / "voice";
    WriteFile(database_, TestVoiceBytes());
    ASSERT_EQ(init_(database_.c_str()), 0);
    setNoError_(1);
  }
  void TearDown() override {
    if (handle_ != nullptr) {
      if (close_ != nullptr) close_();
      dlclose(handle_);
    }
  }
  template <typename F>
  void Bind(F** f, const char* name) {
    *f = reinterpret_cast<F*>(dlsym(handle_, name));
    ASSERT_NE(*f, nullptr) << name;
  }
  void Write(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) write_((line + "\r\n").c_str());
  }
  std::vector<int16_t> ReadAll() {
    std::vector<int16_t> all;
    short buffer[1000];
    for (int n; (n = read_(buffer, 1000)) > 0;) all.insert(all.end(), buffer, buffer + n);
    return all;
  }
  std::vector<int16_t> Say(const std::vector<std::string>& lines) {
    reset_();
    Write(lines);
    flush_();
    return ReadAll();
  }

  TempDir dir_;
  std::string database_;
  void* handle_ = nullptr;
  int (*init_)(const char*) = nullptr;
  int (*write_)(const char*) = nullptr;
  int (*flush_)() = nullptr;
  int (*read_)(short*, int) = nullptr;
  int (*reset_)() = nullptr;
  int (*lastError_)() = nullptr;
  void (*setNoError_)(int) = nullptr;
  void (*close_)() = nullptr;
};

TEST_F(MbrolaLibrary, ExportsEveryEntryPoint) {
  for (const char* name : kEntryPoints) EXPECT_NE(dlsym(handle_, name), nullptr) << name;
}

// Each phoneme lasts its duration: the samples add up to the sum of the
// durations, within one pitch period, whatever the pitch and however the
// reads are interleaved with the writes.
TEST_F(MbrolaLibrary, HonoursDurations) {
  const struct {
    std::vector<std::string> lines;
    int totalMs;
  } cases[] = {
      {{"_ 50", "a 120 50 180", "s 90", "i 200 0 250 100 150", "_ 100"}, 560},
      {{"a 33.3", "i 33.3", "a 33.4"}, 100},
      {{"s 10", "a 7 50 300", "_ 1"}, 18},
      {{"_ 40", "a 500 10 120 90 280", "a 300", "_ 40"}, 880},
  };
  for (const auto& c : cases) {
    const std::vector<int16_t> samples = Say(c.lines);
    EXPECT_NEAR(static_cast<double>(samples.size()), c.totalMs * 16.0, 80.0) << c.lines[1];
  }
}

TEST_F(MbrolaLibrary, ProducesSamplesWhileLaterLinesAreWritten) {
  reset_();
  Write({"_ 50 50 200", "a 300 50 200", "s 100 50 200", "a 300 50 200", "i 300 50 200"});
  const std::vector<int16_t> early = ReadAll();
  EXPECT_GT(early.size(), 16u * 300);
  Write({"_ 100 50 200"});
  flush_();
  EXPECT_NEAR(static_cast<double>(early.size() + ReadAll().size()), 1150 * 16.0, 80.0);
}

// F0 measured on a held vowel is within 3 % of the target, for a pitch
// below, at and above the database's own; between two targets it moves
// linearly, also across a phoneme boundary.
TEST_F(MbrolaLibrary, FollowsPitchTargets) {
  for (const int hz : {120, 200, 310}) {
    const std::string target = " 0 " + std::to_string(hz) + " 100 " + std::to_string(hz);
    const std::vector<int16_t> s = Say({"_ 50", "a 600" + target, "_ 50"});
    ASSERT_GT(s.size(), 16000u * 500 / 1000);
    const double f0 = mbr::EstimateF0(s.data() + 16 * 250, 16 * 200, 16000);
    EXPECT_NEAR(f0, hz, hz * 0.03) << hz;
  }
  const std::vector<int16_t> s = Say({"_ 50", "a 400 50 150", "i 400 50 250", "_ 50"});
  // Halfway between the two targets lies the boundary between a and i.
  const double f0 = mbr::EstimateF0(s.data() + 16 * 410, 16 * 80, 16000);
  EXPECT_NEAR(f0, 200.0, 6.0);
  // Two targets on one line (a stressed last syllable that also ends the
  // word's fall or rise): the pitch holds to the first and then moves to
  // the second within the phoneme.
  const std::vector<int16_t> rise = Say({"_ 50", "a 600 30 150 100 250", "_ 50"});
  EXPECT_NEAR(mbr::EstimateF0(rise.data() + 16 * 90, 16 * 80, 16000), 150.0, 6.0);
  EXPECT_NEAR(mbr::EstimateF0(rise.data() + 16 * 410, 16 * 80, 16000), 200.0, 8.0);
}

// The test voice's vowels are smooth waves whose steepest step between two
// samples is below 2600; a join that clicks would step much further. (The
// voice's own onset after silence is abrupt, so only the vowels count.)
TEST_F(MbrolaLibrary, JoinsWithoutClicks) {
  const std::vector<int16_t> s = Say({"_ 30", "a 170 0 140 100 190", "i 130 50 260", "a 90 50 170",
                                      "a 210 20 300 80 120", "i 60", "_ 40"});
  ASSERT_GT(s.size(), 16u * 600);
  int steepest = 0;
  for (std::size_t i = 16 * 60; i < s.size() - 16 * 80; ++i) {
    steepest = std::max(steepest, std::abs(s[i] - s[i - 1]));
  }
  EXPECT_LT(steepest, 2600 * 3 / 2);
}

TEST_F(MbrolaLibrary, ReplacesUnknownPhonemesAndMissingDiphones) {
  // "i-s" is not in the database; "zz" is no phoneme of it.
  const std::vector<int16_t> s = Say({"_ 50", "i 100", "s 100", "zz 100", "a 100", "_ 50"});
  EXPECT_EQ(lastError_(), 0);
  EXPECT_NEAR(static_cast<double>(s.size()), 500 * 16.0, 80.0);
  // Without the replacement switch both are errors, and the text still
  // comes out whole.
  setNoError_(0);
  const std::vector<int16_t> strict = Say({"_ 50", "i 100", "s 100", "_ 50"});
  EXPECT_NE(lastError_(), 0);
  EXPECT_NEAR(static_cast<double>(strict.size()), 300 * 16.0, 80.0);
  reset_();
  EXPECT_EQ(lastError_(), 0);
  Write({"zz 100"});
  EXPECT_NE(lastError_(), 0);
}

TEST_F(MbrolaLibrary, ResetForgetsEverythingPending) {
  reset_();
  Write({"_ 50 50 200", "a 300 50 200", "s 100 50 200", "a 300 50 200"});
  short buffer[100];
  ASSERT_GT(read_(buffer, 100), 0);
  reset_();
  EXPECT_EQ(read_(buffer, 100), 0);
  flush_();
  EXPECT_EQ(read_(buffer, 100), 0);
}

TEST_F(MbrolaLibrary, CommentsFlushMarksAndBadLines) {
  reset_();
  Write({"; a comment", "", "a 100 50 200 ; and another", "_ 50 #"});
  EXPECT_NEAR(static_cast<double>(ReadAll().size()), 150 * 16.0, 80.0);
  for (const char* bad : {"a", "a x", "a 100 50", "a 100 50 -3", "a -5", "a 1e999"}) {
    reset_();
    write_(bad);
    EXPECT_NE(lastError_(), 0) << bad;
  }
  // A huge duration is capped, not allocated.
  const std::vector<int16_t> s = Say({"s 1e12"});
  EXPECT_LE(s.size(), 16000u * 61);
}

TEST_F(MbrolaLibrary, RefusesDamagedDatabases) {
  const std::string good = TestVoiceBytes();
  std::string flipped = good;
  flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x40);
  std::string badCount = good;
  badCount[16] = static_cast<char>(0xFF);  // the phoneme count
  const std::string cases[] = {"", "LFDIFONE", good.substr(0, good.size() / 3),
                               good.substr(0, good.size() - 1), flipped, badCount,
                               std::string(5000, 'x')};
  for (const std::string& bytes : cases) {
    WriteFile(database_, bytes);
    EXPECT_LT(init_(database_.c_str()), 0) << bytes.size();
    EXPECT_EQ(write_("a 100"), -1);
    short buffer[10];
    EXPECT_EQ(read_(buffer, 10), 0);
  }
  EXPECT_LT(init_((dir_ / "missing").c_str()), 0);
  WriteFile(database_, good);
  EXPECT_EQ(init_(database_.c_str()), 0);
}

}  // namespace
