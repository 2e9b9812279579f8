/*
 * Checks the headless window backend and the files a headless run leaves behind.
 * HeadlessWindowTest writes a key script into a temporary folder, points TALMAR_KEYS at it and
 * builds a window with MakeHeadlessWindow. Each test then calls Poll into a RecordingSink and
 * compares the drained messages, as (id, wparam, mods) triples, with lists built by Press, Close
 * and Focused. Poll's second argument tells a key wait from a busy poll, and the tests pin down
 * which script lines run in each. ObservationTest sets the trace, audio log and screen paths,
 * resets the observation state through the test seam, and reads the files back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/keys.h"
#include "platform/message.h"
#include "platform/observe.h"
#include "platform/observe_test_seam.h"
#include "platform/window_backend.h"
#include "tests/test_support.h"

namespace platform {
namespace {

// Keeps every posted message in order; Take drains it, so each check sees only what the Poll calls
// since the last Take produced.
struct RecordingSink : MessageSink {
  std::vector<Message> messages;
  void Post(const Message& message) override { messages.push_back(message); }
  // Everything posted since the last call, as (id, wparam, mods).
  std::vector<std::tuple<uint32_t, uint64_t, uint8_t>> Take() {
    std::vector<std::tuple<uint32_t, uint64_t, uint8_t>> taken;
    // Only id, wparam and mods are kept, so other Message fields never affect a comparison.
    for (const Message& m : messages) taken.emplace_back(m.id, m.wparam, m.mods);
    messages.clear();
    return taken;
  }
};

using Seen = std::vector<std::tuple<uint32_t, uint64_t, uint8_t>>;

// A headless window playing `script`, created and shown.
class HeadlessWindowTest : public ::testing::Test {
 protected:
  std::unique_ptr<WindowBackend> Start(const std::string& script, bool show = true) {
    testing_support::WriteFile(dir_ / "keys", script);
    testing_support::ScopedEnv env({{"TALMAR_KEYS", dir_ / "keys"}});
    std::string why;
    auto window = MakeHeadlessWindow(&why);
    if (window && show) {
      // Shown with false, the client rect keeps the 640 asked for; the second window in the focus
      // test, shown with true, gets a window rect as wide as the 1024-pixel screen.
      window->CreateWindow("t", 640, 480);
      window->ShowWindow(false);
    }
    return window;
  }

  testing_support::TempDir dir_;
  RecordingSink sink_;
};

// Builds one key press: key down, a character message only when character is 0 or more, then key
// up, all with the same mods. Press(kVkA, 'a') gives three messages and Press(kVkReturn) gives
// two.
Seen Press(uint16_t vk, int character = -1, uint8_t mods = 0) {
  Seen seen{{kMsgKeyDown, vk, mods}};
  if (character >= 0) seen.emplace_back(kMsgChar, character, mods);
  seen.emplace_back(kMsgKeyUp, vk, mods);
  return seen;
}

Seen Close() { return {{kMsgClose, 0, 0}}; }

// The focus message a shown window gets first, then `rest`.
Seen Focused(const Seen& rest) {
  Seen seen{{kMsgSetFocus, 0, 0}};
  seen.insert(seen.end(), rest.begin(), rest.end());
  return seen;
}

// The headless screen is 1024 by 768 whatever size the window asks for. The work area is 30 pixels
// shorter and there is no caption.
TEST_F(HeadlessWindowTest, FixedScreenAndFontsThatAlwaysFit) {
  auto window = Start("", false);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->ScreenRect().Width(), 1024);
  EXPECT_EQ(window->ScreenRect().Height(), 768);
  EXPECT_EQ(window->WorkArea().Height(), 738);
  EXPECT_EQ(window->Frame().captionHeight, 0);

  // Every font request succeeds. A height of 28 gives an ascent of 22, and a zero width asked with
  // that height still reports 13.
  EXPECT_TRUE(window->SelectFont({"Courier New", 28, 13, 700}));
  EXPECT_EQ(window->FontMetrics().height, 28);
  EXPECT_EQ(window->FontMetrics().aveCharWidth, 13);
  EXPECT_EQ(window->FontMetrics().ascent, 22);
  EXPECT_EQ(window->FontMetrics().externalLeading, 0);
  EXPECT_TRUE(window->SelectFont({"", 28, 0, 0}));
  EXPECT_EQ(window->FontMetrics().aveCharWidth, 13);
  EXPECT_TRUE(window->SelectFont({}));
  EXPECT_EQ(window->FontMetrics().height, 16);
  EXPECT_EQ(window->FontMetrics().aveCharWidth, 8);
  // A 40-by-20 font followed by the stock font shows that the stock font replaces whatever was
  // selected before it.
  window->SelectFont({"", 40, 20, 0});
  window->SelectStockFont();
  EXPECT_EQ(window->FontMetrics().height, 16);
  EXPECT_EQ(window->FontMetrics().aveCharWidth, 8);
}

TEST_F(HeadlessWindowTest, ShowingGivesFocusAndTheScriptCanTakeItAway) {
  auto window = Start("focus:out\nfocus:in\nEnter", false);
  // Nothing happens before the window exists.
  window->Poll(sink_, true);
  EXPECT_TRUE(sink_.Take().empty());
  window->CreateWindow("t", 640, 480);
  // A created window is not active until it is shown.
  EXPECT_FALSE(window->IsActive());
  window->ShowWindow(false);
  EXPECT_EQ(window->ClientRect().Width(), 640);
  EXPECT_TRUE(window->IsActive());
  // Focus lines run while the program is busy, not only at key waits.
  window->Poll(sink_, false);
  // Showing queues a set-focus first; focus:out and focus:in then follow in the same busy poll,
  // while Enter is held back for a key wait.
  EXPECT_EQ(sink_.Take(), (Seen{{kMsgSetFocus, 0, 0}, {kMsgKillFocus, 0, 0}, {kMsgSetFocus, 0, 0}}));
  EXPECT_TRUE(window->IsActive());
  EXPECT_TRUE(window->IsForeground());

  auto second = Start("focus:out\nEnter", false);
  second->CreateWindow("t", 640, 480);
  second->ShowWindow(true);
  second->Poll(sink_, false);
  // With focus taken away, the window reports itself neither active nor foreground.
  EXPECT_EQ(sink_.Take(), (Seen{{kMsgSetFocus, 0, 0}, {kMsgKillFocus, 0, 0}}));
  EXPECT_FALSE(second->IsActive());
  EXPECT_FALSE(second->IsForeground());
  EXPECT_EQ(second->WindowRect().Width(), 1024);
}

// Each key line is delivered only by a Poll that waits for keys, one line per wait; a busy poll
// delivers nothing. Once the script is spent, the next key wait posts a close, and after that
// nothing more comes.
TEST_F(HeadlessWindowTest, KeysWaitForTheProgramOneAtATimeThenTheWindowCloses) {
  auto window = Start("a\nb\n");
  window->Poll(sink_, false);
  EXPECT_EQ(sink_.Take(), Focused({}));
  window->Poll(sink_, true);
  EXPECT_EQ(sink_.Take(), Press(kVkA, 'a'));
  window->Poll(sink_, true);
  EXPECT_EQ(sink_.Take(), Press(kVkA + 1, 'b'));
  window->Poll(sink_, false);
  EXPECT_TRUE(sink_.Take().empty());
  window->Poll(sink_, true);
  EXPECT_EQ(sink_.Take(), Close());
  window->Poll(sink_, true);
  EXPECT_TRUE(sink_.Take().empty());
}

// A line starting with ! follows the line before it without a wait: !Down comes out in the first
// busy poll, and !Esc and !Up come along with the a of the first key wait.
TEST_F(HeadlessWindowTest, BangKeysFollowAtOnceWhateverTheProgramDoes) {
  auto window = Start("!Down\na\n!Esc\n!Up\nb");
  window->Poll(sink_, false);
  EXPECT_EQ(sink_.Take(), Focused(Press(kVkDown)));
  window->Poll(sink_, true);
  Seen expected = Press(kVkA, 'a');
  for (const auto& part : {Press(kVkEscape), Press(kVkUp)}) {
    expected.insert(expected.end(), part.begin(), part.end());
  }
  EXPECT_EQ(sink_.Take(), expected);
  window->Poll(sink_, true);
  EXPECT_EQ(sink_.Take(), Press(kVkA + 1, 'b'));
}

// close does not wait for a key wait: it comes in the next poll, even a busy one, and Esc still
// needs the wait after that.
TEST_F(HeadlessWindowTest, CloseRunsAtOnceButAfterTheKeyBeforeIt) {
  auto window = Start("Enter\nclose\nEsc");
  window->Poll(sink_, true);
  EXPECT_EQ(sink_.Take(), Focused(Press(kVkReturn)));
  window->Poll(sink_, false);
  EXPECT_EQ(sink_.Take(), Close());
  window->Poll(sink_, true);
  EXPECT_EQ(sink_.Take(), Press(kVkEscape));
}

// sleep:40 holds back the lines behind it, so the key wait right after a yields nothing. Once the
// sleep is over, !b and close come in busy polls.
TEST_F(HeadlessWindowTest, SleepHoldsTheLinesBehindItAndBoundsTheWait) {
  auto window = Start("a\nsleep:40\n!b\nclose");
  window->Poll(sink_, true);
  EXPECT_EQ(sink_.Take(), Focused(Press(kVkA, 'a')));
  window->Poll(sink_, true);
  EXPECT_TRUE(sink_.Take().empty());
  // No limit of its own: only the script's sleep can end this wait.
  window->WaitNative(-1);
  window->Poll(sink_, false);
  EXPECT_EQ(sink_.Take(), Press(kVkA + 1, 'b'));
  window->Poll(sink_, false);
  EXPECT_EQ(sink_.Take(), Close());
}

TEST_F(HeadlessWindowTest, PressesMakeTheMessagesOfARealKeyboard) {
  struct Case {
    const char* line;
    Seen seen;
  };
  // Each entry is a whole script. Ctrl and Alt presses give no character message, Alt uses the
  // system key messages, text: sends its character with kVkOther, Break is Cancel with Ctrl, and
  // down: and up: send only one half of a press.
  const Case cases[] = {
      {"Enter", Press(kVkReturn)},
      {"Ctrl+a", Press(kVkA, -1, kModCtrl)},
      {"Shift+6", Press(kVk0 + 6, 0xA8, kModShift)},
      {"text:\xC3\xA9", Press(kVkOther, 0xE9)},
      {"Break", Press(kVkCancel, -1, kModCtrl)},
      {"Alt+x", {{kMsgSysKeyDown, kVkA + 23, kModAlt}, {kMsgSysKeyUp, kVkA + 23, kModAlt}}},
      {"down:F", {{kMsgKeyDown, kVkA + 5, 0}}},
      {"up:F", {{kMsgKeyUp, kVkA + 5, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto window = Start(c.line);
    window->Poll(sink_, true);
    EXPECT_EQ(sink_.Take(), Focused(c.seen));
  }
}

// An empty TALMAR_KEYS acts like a path to a file that does not exist. The busy poll gives
// nothing, not even a focus message, because the window is only created and not shown, and the
// first key wait closes.
TEST_F(HeadlessWindowTest, WithoutAUsableScriptTheFirstKeyWaitCloses) {
  for (const char* keys : {"", "missing-file"}) {
    SCOPED_TRACE(keys);
    // *keys is false for the empty string, so that case gives the variable an empty value instead
    // of the folder's path.
    testing_support::ScopedEnv env({{"TALMAR_KEYS", *keys ? dir_ / keys : ""}});
    std::string why;
    auto window = MakeHeadlessWindow(&why);
    ASSERT_TRUE(window);
    window->CreateWindow("t", 640, 480);
    window->Poll(sink_, false);
    EXPECT_TRUE(sink_.Take().empty());
    window->Poll(sink_, true);
    EXPECT_EQ(sink_.Take(), Close());
  }
}

// A Wake before WaitNative is remembered, so the first wait returns at once; the second wait can
// end only through the other thread's Wake after about 20 ms. The script is untouched by all this.
TEST_F(HeadlessWindowTest, WakeEndsAWaitFromAnotherThreadAndIsNotLost) {
  auto window = Start("a");
  window->Wake();
  window->WaitNative(-1);  // the earlier wake counts
  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    window->Wake();
  });
  window->WaitNative(-1);
  waker.join();
  window->WaitNative(0);
  window->Poll(sink_, true);
  EXPECT_EQ(sink_.Take(), Focused(Press(kVkA, 'a')));
}

// What a headless run leaves for checks to read: the trace, the sound
// device log and the screen file.
class ObservationTest : public ::testing::Test {
 protected:
  // Resetting after each test keeps state opened on these paths from carrying into the next test.
  void TearDown() override { observe_test_seam::Reset(); }
  testing_support::TempDir dir_;
};

// "MS REST" with a number first; returns REST.
std::string AfterMillis(const std::string& line) {
  // Returns the text after the first blank only when everything before it is digits. An empty
  // prefix, a non-digit or a missing blank gives the marker, so the expectation fails visibly.
  // "125 say x" gives "say x".
  const std::size_t blank = line.find(' ');
  if (blank == 0 || blank == std::string::npos) return "<no time>";
  for (std::size_t i = 0; i < blank; ++i) {
    if (line[i] < '0' || line[i] > '9') return "<no time>";
  }
  return line.substr(blank + 1);
}

TEST_F(ObservationTest, TraceAndAudioLogAppendOneLineEach) {
  testing_support::ScopedEnv env({{"TALMAR_TRACE", dir_ / "trace"},
                                  {"TALMAR_AUDIO_LOG", dir_ / "audio"},
                                  {"TALMAR_SCREEN", dir_ / "no-such-folder/screen"}});
  observe_test_seam::Reset();
  TraceEvent("say", "Ol\xE1 \x80\r\nfim");
  TraceEvent("stop", "");
  AudioLog("open 22050 16 1");
  AudioLog("done");
  // A screen file that cannot be written is given up, not fatal.
  std::vector<uint8_t> cells(80 * 25, ' ');
  PublishScreen(cells.data(), cells.data());
  // Publishing twice shows that a screen path that failed once does not stop later calls.
  PublishScreen(cells.data(), cells.data());

  const auto trace = testing_support::ReadLines(dir_ / "trace");
  ASSERT_EQ(trace.size(), 2u);
  // Windows-1252 in the program, UTF-8 in the file; a line break inside a
  // text must not split the event.
  EXPECT_EQ(AfterMillis(trace[0]), "say Olá €  fim");
  EXPECT_EQ(AfterMillis(trace[1]), "stop");
  const auto audio = testing_support::ReadLines(dir_ / "audio");
  ASSERT_EQ(audio.size(), 2u);
  EXPECT_EQ(AfterMillis(audio[0]), "open 22050 16 1");
  EXPECT_EQ(AfterMillis(audio[1]), "done");
}

// The screen file holds 25 text lines, one empty line, then 25 lines of attributes at two hex
// digits per cell, 51 lines in all.
TEST_F(ObservationTest, ScreenFileHoldsTextThenAttributesAndIsWrittenOnChange) {
  const std::string path = dir_ / "screen";
  testing_support::ScopedEnv env({{"TALMAR_SCREEN", path}});
  observe_test_seam::Reset();
  std::vector<uint8_t> chars(80 * 25, ' ');
  std::vector<uint8_t> attrs(80 * 25, 0x1F);
  chars[0] = 'G';
  chars[1] = 0xE1;  // á
  chars[80 * 25 - 1] = '!';
  attrs[1] = 0xA0;
  PublishScreen(chars.data(), attrs.data());

  const auto lines = testing_support::ReadLines(path);
  ASSERT_EQ(lines.size(), 51u);
  EXPECT_EQ(lines[0], "Gá" + std::string(78, ' '));
  EXPECT_EQ(lines[24], std::string(79, ' ') + "!");
  EXPECT_EQ(lines[25], "");
  std::string firstAttrs = "1FA0";
  for (int i = 2; i < 80; ++i) firstAttrs += "1F";
  EXPECT_EQ(lines[26], firstAttrs);
  // 80 cells at two hex digits each make 160 characters.
  EXPECT_EQ(lines[50].size(), 160u);

  // The same screen again is not written; a changed one is.
  std::filesystem::remove(path);
  PublishScreen(chars.data(), attrs.data());
  EXPECT_FALSE(std::filesystem::exists(path));
  attrs[80 * 25 - 1] = 0x07;
  PublishScreen(chars.data(), attrs.data());
  std::string lastAttrs;
  for (int i = 0; i < 79; ++i) lastAttrs += "1F";
  EXPECT_EQ(testing_support::ReadLines(path).back(), lastAttrs + "07");
  // No .tmp file is left next to the screen file.
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

}  // namespace
}  // namespace platform
