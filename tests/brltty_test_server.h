// A private BRLTTY for tests and benchmarks: its text-terminal Braille
// driver on a pseudo-terminal we hold, BrlAPI on a free local port without
// authentication, no speech and no screen of its own. What the display
// shows is read back from the pseudo-terminal, and keys are typed into it
// as the driver reads them from its terminal. The server and everything it
// started are stopped when the object goes. Tests and the benchmark share
// it, so it needs nothing of GoogleTest.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testing_support {

// The terminal the driver writes to, as far as the tests need it: the first
// row, where the driver writes the display's text (the second holds the
// same as Braille cells). Its curses output moves, clears and overwrites.
class DriverTerminal {
 public:
  void Feed(std::string_view bytes);
  // The first row without its trailing blanks.
  std::string FirstRow() const;

 private:
  static constexpr int kColumns = 256;
  void Put();
  void Control(const std::string& parameters, char final);

  std::vector<std::string> cells_ = std::vector<std::string>(kColumns, " ");
  int row_ = 0;
  int column_ = 0;
  std::string sequence_;   // an escape sequence begun
  std::string character_;  // a UTF-8 character begun
  std::size_t expected_ = 0;
};

class BrlttyTestServer {
 public:
  // Keys of the display as the text-terminal driver reads them (a VT100's
  // application cursor keys): line up and down, panning left and right.
  // Enter, Esc and characters are typed as themselves.
  static constexpr std::string_view kLineUp = "\x1bOA";
  static constexpr std::string_view kLineDown = "\x1bOB";
  static constexpr std::string_view kPanRight = "\x1bOC";
  static constexpr std::string_view kPanLeft = "\x1bOD";
  // What the display shows while no program holds it.
  static constexpr std::string_view kNoScreen = "no screen";

  // Starts the server and waits (bounded) until its display is up. The
  // display is 40 cells by 1 row unless a size is given.
  BrlttyTestServer(int columns = 0, int rows = 0);
  ~BrlttyTestServer();
  BrlttyTestServer(const BrlttyTestServer&) = delete;
  BrlttyTestServer& operator=(const BrlttyTestServer&) = delete;

  // Empty when the server runs; else why it could not be started.
  const std::string& problem() const { return problem_; }
  // The value of BRLAPI_HOST that reaches it.
  const std::string& host() const { return host_; }

  // Every text line the display showed so far, in order (UTF-8), each as
  // the driver's terminal showed it once a piece of output was written.
  std::vector<std::string> Lines();
  // Waits until a line holding `text` is shown as line `from` or later;
  // returns its number, or -1 when `timeoutMs` passed first.
  int WaitForLine(std::string_view text, std::size_t from, int timeoutMs);
  // When line number `line` was read from the terminal (steady clock).
  std::chrono::steady_clock::time_point ArrivalOf(std::size_t line);

  // Types bytes on the driver's terminal.
  void Type(std::string_view bytes);
  // Ends the server at once, as a crash would.
  void Kill();
  // The server's own log, for a failure's message.
  std::string Log();

 private:
  void ReadLoop();
  void Stop();

  std::string problem_;
  std::string host_;
  std::string folder_;  // the server's own files, removed at the end
  int master_ = -1;
  int pid_ = -1;
  std::thread reader_;
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  DriverTerminal terminal_;
  std::vector<std::string> lines_;
  std::vector<std::chrono::steady_clock::time_point> arrivals_;
};

}  // namespace testing_support
