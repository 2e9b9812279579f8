#include "tests/brltty_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/process_group.h"

extern char** environ;

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;

// BrlAPI numbers its ports from this one: "host:K" is TCP port 4101 + K.
constexpr int kBrlapiFirstPort = 4101;
constexpr int kStartWaitMs = 10000;
constexpr int kStopWaitMs = 3000;

std::string FindBrltty() {
  for (const char* path : {"/usr/sbin/brltty", "/usr/bin/brltty", "/sbin/brltty", "/bin/brltty"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

// A TCP port of 127.0.0.1 that nobody listens on now, or 0.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// True when the server greets a client: it sends its protocol version
// first, but only once it has finished starting (up to a second after it
// listens), and a client connecting before that waits as long.
bool Answers(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  bool greeted = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    pollfd wait{fd, POLLIN, 0};
    char byte = 0;
    greeted = poll(&wait, 1, 200) == 1 && recv(fd, &byte, 1, 0) == 1;
  }
  close(fd);
  return greeted;
}

}  // namespace

void DriverTerminal::Feed(std::string_view bytes) {
  for (const char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    if (!sequence_.empty()) {
      sequence_ += byte;
      // ESC [ parameters final; ESC ( or ) and a charset; ESC and one byte.
      const bool csi = sequence_.size() >= 2 && sequence_[1] == '[';
      const bool charset = sequence_.size() >= 2 && (sequence_[1] == '(' || sequence_[1] == ')');
      if (csi ? (sequence_.size() > 2 && c >= 0x40 && c <= 0x7E)
              : (charset ? sequence_.size() == 3 : sequence_.size() == 2)) {
        if (csi) Control(sequence_.substr(2, sequence_.size() - 3), byte);
        sequence_.clear();
      }
      continue;
    }
    if (c == 0x1B) {
      sequence_ = "\x1b";
    } else if (c == '\r') {
      column_ = 0;
    } else if (c == '\n') {
      ++row_;
    } else if (c == '\b') {
      if (column_ > 0) --column_;
    } else if (c < 0x20) {
      // shift in and out, bells: nothing to show
    } else if (c >= 0x80 && c < 0xC0 && !character_.empty()) {
      character_ += byte;  // the rest of a UTF-8 character
      if (character_.size() == expected_) Put();
    } else {
      character_.assign(1, byte);
      expected_ = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      if (expected_ == 1) Put();
    }
  }
}

void DriverTerminal::Put() {
  if (row_ == 0 && column_ < kColumns) cells_[static_cast<std::size_t>(column_)] = character_;
  ++column_;
  character_.clear();
}

void DriverTerminal::Control(const std::string& parameters, char final) {
  const int count = parameters.empty() || parameters[0] == '?' ? 1 : std::max(1, std::atoi(parameters.c_str()));
  switch (final) {
    case 'H': {
      // Rows and columns counted from 1.
      const std::size_t semicolon = parameters.find(';');
      row_ = parameters.empty() ? 0 : std::max(0, std::atoi(parameters.c_str()) - 1);
      column_ = semicolon == std::string::npos ? 0 : std::max(0, std::atoi(parameters.c_str() + semicolon + 1) - 1);
      break;
    }
    case 'J':
      // From the cursor to the end of the screen.
      if (row_ == 0) {
        for (int i = column_; i < kColumns; ++i) cells_[static_cast<std::size_t>(i)] = " ";
      }
      break;
    case 'K':
      if (row_ == 0) {
        for (int i = column_; i < kColumns; ++i) cells_[static_cast<std::size_t>(i)] = " ";
      }
      break;
    case 'A': row_ = std::max(0, row_ - count); break;
    case 'B': row_ += count; break;
    case 'C': column_ += count; break;
    case 'D': column_ = std::max(0, column_ - count); break;
    case 'G': column_ = count - 1; break;
    default: break;  // modes, colours, scrolling region
  }
}

std::string DriverTerminal::FirstRow() const {
  std::string row;
  for (const std::string& cell : cells_) row += cell;
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

BrlttyTestServer::BrlttyTestServer(int columns, int rows) {
  const std::string brltty = FindBrltty();
  if (brltty.empty()) {
    problem_ = "brltty is not installed (Debian package brltty)";
    return;
  }
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 || ptsname(master_) == nullptr) {
    problem_ = "no pseudo-terminal can be opened here";
    return;
  }
  const std::string device = std::string(ptsname(master_)).substr(std::string("/dev/").size());
  const int port = FreePort();
  if (port <= kBrlapiFirstPort) {
    problem_ = "no free local port";
    return;
  }
  host_ = "127.0.0.1:" + std::to_string(port - kBrlapiFirstPort);

  // Everything the server would keep goes to a folder of its own; the
  // system's configuration is not read.
  std::string pattern = (std::filesystem::temp_directory_path() / "brltty-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    problem_ = "no temporary folder";
    return;
  }
  folder_ = pattern;
  const std::string folder = folder_;
  std::string driver = "term=vt100";
  if (columns > 0) driver += ",columns=" + std::to_string(columns);
  if (rows > 0) driver += ",lines=" + std::to_string(rows);
  std::vector<std::string> arguments = {
      brltty, "-n", "-q", "-e", "-f", "/dev/null", "-F", folder + "/preferences", "-W", folder,
      "-U", folder, "-b", "tt", "-B", driver, "-d", "serial:" + device, "-s", "no",
      "-x", "no", "-A", "host=" + host_ + ",auth=none"};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // The driver writes UTF-8 only in a UTF-8 locale (else every accented
  // letter is a blank). A lone Esc typed on the terminal reaches the server
  // after 200 ms instead of curses' usual second; the rest of a key's
  // sequence still counts as one key on a busy machine.
  std::vector<std::string> variables = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8", "ESCDELAY=200",
                                        "PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  const std::string log = folder + "/log";
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // Only calls that are safe after a fork from here on. A group of its
    // own, so that stopping it stops whatever it started; and it ends with
    // the test even when the test is killed before it can stop it.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    const int input = open("/dev/null", O_RDONLY);
    const int output = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (input < 0 || output < 0 || dup2(input, 0) < 0 || dup2(output, 1) < 0 || dup2(output, 2) < 0) {
      _exit(127);
    }
    execve(brltty.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  if (pid < 0) {
    problem_ = "brltty could not be started";
    return;
  }
  pid_ = pid;
  reader_ = std::thread([this] { ReadLoop(); });

  const auto deadline = Clock::now() + std::chrono::milliseconds(kStartWaitMs);
  while (!Answers(port)) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      problem_ = "brltty ended at once: " + Log();
      return;
    }
    if (Clock::now() > deadline) {
      problem_ = "brltty's API did not greet a client within 10 s: " + Log();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The API listens before the driver is up; the driver's first words say
  // it is.
  if (WaitForLine(kNoScreen, 0, kStartWaitMs) < 0) {
    problem_ = "brltty's display did not come up within 10 s: " + Log();
  }
}

BrlttyTestServer::~BrlttyTestServer() { Stop(); }

void BrlttyTestServer::Stop() {
  StopProcessGroup(pid_, kStopWaitMs);
  pid_ = -1;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  if (reader_.joinable()) reader_.join();
  if (master_ >= 0) close(master_);
  master_ = -1;
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

void BrlttyTestServer::Kill() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

void BrlttyTestServer::ReadLoop() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
    }
    pollfd wait{master_, POLLIN, 0};
    const int ready = poll(&wait, 1, 50);
    if (ready <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(master_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // The driver's side is closed: the server ended.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    terminal_.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
    const std::string line = terminal_.FirstRow();
    if (lines_.empty() || line != lines_.back()) {
      lines_.push_back(line);
      arrivals_.push_back(now);
    }
    changed_.notify_all();
  }
}

std::vector<std::string> BrlttyTestServer::Lines() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

int BrlttyTestServer::WaitForLine(std::string_view text, std::size_t from, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  int found = -1;
  changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    for (std::size_t i = from; i < lines_.size(); ++i) {
      if (lines_[i].find(text) != std::string::npos) {
        found = static_cast<int>(i);
        return true;
      }
    }
    return false;
  });
  return found;
}

std::chrono::steady_clock::time_point BrlttyTestServer::ArrivalOf(std::size_t line) {
  std::lock_guard<std::mutex> lock(mutex_);
  return line < arrivals_.size() ? arrivals_[line] : Clock::time_point{};
}

void BrlttyTestServer::Type(std::string_view bytes) {
  while (!bytes.empty() && master_ >= 0) {
    const ssize_t written = write(master_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::string BrlttyTestServer::Log() {
  std::ifstream in(folder_ + "/log", std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

}  // namespace testing_support
