// The Braille display through BRLTTY's BrlAPI. Every call into the library
// is made on one thread of the display's own: connecting, taking and giving
// back the display, writing the line and reading keys. The program's thread
// only leaves the line it wants shown in a mailbox and wakes that thread,
// so a server that is slow, stopped or gone never holds the program up.
#include <brlapi.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/braille_display.h"
#include "platform/cp1252.h"
#include "platform/keys.h"
#include "platform/message.h"
#include "platform/window.h"

namespace platform {
namespace {

// BRLTTY's commands the program answers; every other key of the display
// stays BRLTTY's own (its preferences menu, its help, speech commands).
constexpr brlapi_keyCode_t kAcceptedCommands[] = {
    BRLAPI_KEY_TYPE_CMD | BRLAPI_KEY_CMD_LNUP,       BRLAPI_KEY_TYPE_CMD | BRLAPI_KEY_CMD_LNDN,
    BRLAPI_KEY_TYPE_CMD | BRLAPI_KEY_CMD_TOP,        BRLAPI_KEY_TYPE_CMD | BRLAPI_KEY_CMD_BOT,
    BRLAPI_KEY_TYPE_CMD | BRLAPI_KEY_CMD_TOP_LEFT,   BRLAPI_KEY_TYPE_CMD | BRLAPI_KEY_CMD_BOT_LEFT,
    BRLAPI_KEY_TYPE_CMD | BRLAPI_KEY_CMD_FWINLT,     BRLAPI_KEY_TYPE_CMD | BRLAPI_KEY_CMD_FWINRT,
    BRLAPI_KEY_TYPE_CMD | BRLAPI_KEY_CMD_FWINLTSKIP, BRLAPI_KEY_TYPE_CMD | BRLAPI_KEY_CMD_FWINRTSKIP,
    BRLAPI_KEY_TYPE_CMD | BRLAPI_KEY_CMD_LNBEG,      BRLAPI_KEY_TYPE_CMD | BRLAPI_KEY_CMD_LNEND,
};

enum class Link { kConnecting, kConnected, kAbsent, kGone, kClosed };

// Everything the program's thread and the display's thread share. It lives
// as long as either of them needs it: the display's thread may still be in
// a connect that never ends when the program has long stopped waiting.
struct Mailbox {
  std::mutex mutex;
  std::condition_variable changed;
  // What the program wants.
  std::string line;
  int cursor = -1;
  uint64_t serial = 0;  // counts the lines asked for
  bool newLine = true;
  // The display is opened as the console window comes up in front.
  bool hold = true;
  bool closing = false;
  // What the display's thread reports.
  Link link = Link::kConnecting;
  std::atomic<bool> showing{false};
  int wakeFd = -1;

  ~Mailbox() {
    if (wakeFd >= 0) close(wakeFd);
  }
  void Wake() {
    if (wakeFd < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wakeFd, &one, sizeof one);
  }
  void Report(Link state) {
    std::lock_guard<std::mutex> lock(mutex);
    link = state;
    changed.notify_all();
  }
};

// Forwards the key messages of the display to the window's queue, which
// other threads may post to.
struct WindowQueue final : MessageSink {
  void Post(const Message& message) override { PostMessage(message); }
};

// An error the server reports about an earlier request (a write while the
// display was being given back, say) is no reason to end the program, which
// is what the library's own handler does.
void IgnoreException(brlapi_handle_t* /*handle*/, int /*error*/, brlapi_packetType_t /*type*/,
                     const void* /*packet*/, size_t /*size*/) {}

// The display's thread: one connection, from connect to close.
class Session {
 public:
  explicit Session(std::shared_ptr<Mailbox> mailbox)
      : mailbox_(std::move(mailbox)),
        handle_(static_cast<brlapi_handle_t*>(std::calloc(1, brlapi_getHandleSize()))) {}
  ~Session() { std::free(handle_); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void Run() {
    if (handle_ == nullptr || !Connect()) {
      mailbox_->Report(Link::kAbsent);
      return;
    }
    const bool lost = !Serve();
    mailbox_->showing = false;
    if (lost) {
      // The one line the user is told; the program carries on as it was.
      std::fputs("ligafala: the Braille display was lost (BrlAPI); going on without it\n", stderr);
    } else if (inTtyMode_) {
      brlapi__leaveTtyMode(handle_);
    }
    brlapi__closeConnection(handle_);
    mailbox_->Report(lost ? Link::kGone : Link::kClosed);
  }

 private:
  bool Connect() {
    // BrlAPI's default connection: BRLAPI_HOST and BRLAPI_AUTH, or the
    // local server with its key file.
    fd_ = brlapi__openConnection(handle_, nullptr, nullptr);
    if (fd_ < 0) return false;
    // A program started from here (the manual's reader) must not keep the
    // connection open after this one ends.
    fcntl(fd_, F_SETFD, FD_CLOEXEC);
    brlapi__setExceptionHandler(handle_, IgnoreException);
    unsigned int columns = 0;
    unsigned int rows = 0;
    if (brlapi__getDisplaySize(handle_, &columns, &rows) < 0 || columns == 0) {
      // A server whose driver has no display (none attached yet).
      brlapi__closeConnection(handle_);
      return false;
    }
    width_ = static_cast<int>(columns);
    return true;
  }

  // Returns false when the server went away (or would not give the
  // display), true when the program closed.
  bool Serve() {
    for (;;) {
      bool wantHold = false;
      {
        std::lock_guard<std::mutex> lock(mailbox_->mutex);
        if (mailbox_->closing) return true;
        wantHold = mailbox_->hold;
        if (mailbox_->serial != shownSerial_) {
          const bool moved = mailbox_->newLine || mailbox_->line.empty();
          line_ = mailbox_->line;
          cursor_ = mailbox_->cursor;
          shownSerial_ = mailbox_->serial;
          mailbox_->newLine = false;
          if (moved) offset_ = StartOffset();
          dirty_ = true;
        }
      }
      if (wantHold != inTtyMode_ && !(wantHold ? Take() : GiveBack())) return false;
      if (!reported_) {
        // Connected, and the display taken when the program wants it: from
        // here on the program knows whether the user reads it there.
        reported_ = true;
        mailbox_->Report(Link::kConnected);
      }
      if (inTtyMode_ && dirty_ && !Write()) return false;
      if (!ReadKeys()) return false;
      if (inTtyMode_ && dirty_) continue;  // panned: show it at once
      if (!WaitForWork()) return false;
    }
  }

  bool Take() {
    // The terminal the program runs in, where BrlAPI can tell which it is
    // (a Linux console); else the root of BRLTTY's tree, as a program with
    // no terminal of its own (a window, a headless run) has.
    if (brlapi__enterTtyMode(handle_, BRLAPI_TTY_DEFAULT, nullptr) < 0 &&
        brlapi__enterTtyModeWithPath(handle_, nullptr, 0, nullptr) < 0) {
      return false;
    }
    brlapi__ignoreAllKeys(handle_);
    brlapi__acceptKeys(handle_, brlapi_rangeType_key, kAcceptedCommands,
                       sizeof kAcceptedCommands / sizeof kAcceptedCommands[0]);
    const brlapi_keyCode_t routing = BRLAPI_KEY_TYPE_CMD | BRLAPI_KEY_CMD_ROUTE;
    brlapi__acceptKeys(handle_, brlapi_rangeType_command, &routing, 1);
    const brlapi_keyCode_t keyboard = BRLAPI_KEY_TYPE_SYM;
    brlapi__acceptKeys(handle_, brlapi_rangeType_type, &keyboard, 1);
    inTtyMode_ = true;
    dirty_ = true;
    mailbox_->showing = true;
    return true;
  }

  bool GiveBack() {
    mailbox_->showing = false;
    inTtyMode_ = false;
    return brlapi__leaveTtyMode(handle_) >= 0;
  }

  // The text the line ends with; trailing blanks are no place to pan to.
  int UsedLength() const {
    int length = static_cast<int>(line_.size());
    while (length > 0 && line_[static_cast<std::size_t>(length - 1)] == ' ') --length;
    return std::max(length, cursor_ + 1);
  }

  // A new line is shown from its start, or from the window that holds the
  // cursor when the program waits for typing beyond the first window.
  int StartOffset() const { return cursor_ >= width_ ? cursor_ / width_ * width_ : 0; }

  bool Write() {
    dirty_ = false;
    offset_ = std::clamp(offset_, 0, std::max(0, (UsedLength() - 1) / width_ * width_));
    std::string window;
    for (int i = 0; i < width_; ++i) {
      const std::size_t at = static_cast<std::size_t>(offset_ + i);
      const uint8_t c = at < line_.size() ? static_cast<uint8_t>(line_[at]) : ' ';
      // Control codes have no cell; the console never shows them either.
      AppendUtf8(window, c < ' ' ? U' ' : Cp1252ToCodePoint(c));
    }
    brlapi_writeArguments_t arguments = BRLAPI_WRITEARGUMENTS_INITIALIZER;
    arguments.regionBegin = 1;
    // Negative: the rest of a display of several rows is cleared.
    arguments.regionSize = -width_;
    arguments.text = window.c_str();
    arguments.textSize = static_cast<int>(window.size());
    arguments.charset = "UTF-8";
    const bool cursorHere = cursor_ >= offset_ && cursor_ < offset_ + width_;
    arguments.cursor = cursorHere ? cursor_ - offset_ + 1 : BRLAPI_CURSOR_OFF;
    return brlapi__write(handle_, &arguments) >= 0;
  }

  void Pan(BrailleKeyAction::Kind kind) {
    const int last = std::max(0, (UsedLength() - 1) / width_ * width_);
    int offset = offset_;
    switch (kind) {
      case BrailleKeyAction::Kind::kPanLeft:
        offset = std::max(0, offset_ - width_);
        break;
      case BrailleKeyAction::Kind::kPanRight:
        offset = std::min(last, offset_ + width_);
        break;
      case BrailleKeyAction::Kind::kPanStart:
        offset = 0;
        break;
      default:
        offset = last;
        break;
    }
    if (offset != offset_) {
      offset_ = offset;
      dirty_ = true;
    }
  }

  // Takes every key the library holds; false when the server is gone.
  // Keys are read only in tty mode: the server refuses the request else.
  bool ReadKeys() {
    if (!inTtyMode_) return true;
    for (;;) {
      brlapi_keyCode_t code = 0;
      const int got = brlapi__readKeyWithTimeout(handle_, 0, &code);
      if (got == 0) return true;
      if (got < 0) {
        if (brlapi_errno == BRLAPI_ERROR_LIBCERR && brlapi_libcerrno == EINTR) continue;
        return false;
      }
      const BrailleKeyAction action = TranslateBrailleKey(code);
      WindowQueue window;
      switch (action.kind) {
        case BrailleKeyAction::Kind::kNone:
          break;
        case BrailleKeyAction::Kind::kKey:
          PostKeyDown(window, action.vk, action.mods);
          PostKeyUp(window, action.vk, action.mods);
          break;
        case BrailleKeyAction::Kind::kCharacter:
          PostChar(window, action.character, action.mods);
          break;
        default:
          Pan(action.kind);
          break;
      }
    }
  }

  // Sleeps until the server sends something or the program asks for
  // something; false when the server is gone.
  bool WaitForWork() {
    // In tty mode a closed connection reads as the end of the stream in
    // ReadKeys; while the display is given back, nothing is read, and only
    // the connection's end is looked for.
    const short server = inTtyMode_ ? POLLIN : POLLRDHUP;
    pollfd waits[2] = {{fd_, server, 0}, {mailbox_->wakeFd, POLLIN, 0}};
    for (;;) {
      const int ready = poll(waits, 2, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return false;
      break;
    }
    if ((waits[1].revents & POLLIN) != 0) {
      uint64_t count = 0;
      [[maybe_unused]] const ssize_t got = read(mailbox_->wakeFd, &count, sizeof count);
    }
    return inTtyMode_ || (waits[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0;
  }

  std::shared_ptr<Mailbox> mailbox_;
  brlapi_handle_t* handle_;
  int fd_ = -1;
  int width_ = 0;
  bool inTtyMode_ = false;
  bool reported_ = false;
  std::string line_;
  int cursor_ = -1;
  uint64_t shownSerial_ = 0;
  int offset_ = 0;
  bool dirty_ = false;
};

class BrlapiDisplay final : public BrailleDisplay {
 public:
  BrlapiDisplay() : mailbox_(std::make_shared<Mailbox>()) {
    mailbox_->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The thread takes no signals: they belong to the program's thread
    // (a terminal is restored from there), and a write to a server that
    // has gone fails with an error instead of raising SIGPIPE.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    thread_ = std::thread([mailbox = mailbox_] { Session(mailbox).Run(); });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  ~BrlapiDisplay() override { Close(kCloseWaitMs); }

  void Show(std::string_view line, int cursorColumn, bool newLine) override {
    {
      std::lock_guard<std::mutex> lock(mailbox_->mutex);
      if (mailbox_->closing) return;
      mailbox_->line.assign(line);
      mailbox_->cursor = cursorColumn;
      mailbox_->newLine = mailbox_->newLine || newLine;
      ++mailbox_->serial;
    }
    mailbox_->Wake();
  }

  void Hold(bool hold) override {
    {
      std::lock_guard<std::mutex> lock(mailbox_->mutex);
      if (mailbox_->closing || mailbox_->hold == hold) return;
      mailbox_->hold = hold;
    }
    mailbox_->Wake();
  }

  bool Showing() const override { return mailbox_->showing; }

  bool WaitConnected(int waitMs) override {
    std::unique_lock<std::mutex> lock(mailbox_->mutex);
    mailbox_->changed.wait_for(lock, std::chrono::milliseconds(waitMs),
                               [this] { return mailbox_->link != Link::kConnecting; });
    return mailbox_->link == Link::kConnected;
  }

  void Close(int waitMs) override {
    if (!thread_.joinable()) return;
    bool finished = false;
    {
      std::unique_lock<std::mutex> lock(mailbox_->mutex);
      mailbox_->closing = true;
      mailbox_->Wake();
      finished = mailbox_->changed.wait_for(lock, std::chrono::milliseconds(waitMs), [this] {
        return mailbox_->link != Link::kConnecting && mailbox_->link != Link::kConnected;
      });
    }
    // A thread still in a connect that does not end is left to it; the
    // mailbox stays alive for it.
    if (finished) {
      thread_.join();
    } else {
      thread_.detach();
    }
    mailbox_->showing = false;
  }

 private:
  static constexpr int kCloseWaitMs = 500;
  std::shared_ptr<Mailbox> mailbox_;
  std::thread thread_;
};

uint8_t ModsOf(brlapi_keyCode_t code) {
  uint8_t mods = 0;
  if ((code & BRLAPI_KEY_FLG_SHIFT) != 0) mods |= kModShift;
  if ((code & BRLAPI_KEY_FLG_CONTROL) != 0) mods |= kModCtrl;
  if ((code & BRLAPI_KEY_FLG_META) != 0) mods |= kModAlt;
  return mods;
}

BrailleKeyAction Key(uint16_t vk, uint8_t mods = 0) {
  BrailleKeyAction action;
  action.kind = BrailleKeyAction::Kind::kKey;
  action.vk = vk;
  action.mods = mods;
  return action;
}

BrailleKeyAction Pan(BrailleKeyAction::Kind kind) {
  BrailleKeyAction action;
  action.kind = kind;
  return action;
}

// A key of the display's own keyboard: named keys as keysyms, characters
// as Latin-1 or Unicode keysyms.
BrailleKeyAction KeyboardKey(brlapi_keyCode_t code) {
  const uint8_t mods = ModsOf(code);
  const brlapi_keyCode_t sym = code & BRLAPI_KEY_CODE_MASK;
  switch (sym) {
    case BRLAPI_KEY_SYM_BACKSPACE: return Key(kVkBack, mods);
    case BRLAPI_KEY_SYM_TAB: return Key(kVkTab, mods);
    case BRLAPI_KEY_SYM_LINEFEED: return Key(kVkReturn, mods);
    case BRLAPI_KEY_SYM_ESCAPE: return Key(kVkEscape, mods);
    case BRLAPI_KEY_SYM_HOME: return Key(kVkHome, mods);
    case BRLAPI_KEY_SYM_LEFT: return Key(kVkLeft, mods);
    case BRLAPI_KEY_SYM_UP: return Key(kVkUp, mods);
    case BRLAPI_KEY_SYM_RIGHT: return Key(kVkRight, mods);
    case BRLAPI_KEY_SYM_DOWN: return Key(kVkDown, mods);
    case BRLAPI_KEY_SYM_PAGE_UP: return Key(kVkPrior, mods);
    case BRLAPI_KEY_SYM_PAGE_DOWN: return Key(kVkNext, mods);
    case BRLAPI_KEY_SYM_END: return Key(kVkEnd, mods);
    case BRLAPI_KEY_SYM_INSERT: return Key(kVkInsert, mods);
    case BRLAPI_KEY_SYM_DELETE: return Key(kVkDelete, mods);
    default: break;
  }
  if (sym >= BRLAPI_KEY_SYM_FUNCTION && sym < BRLAPI_KEY_SYM_FUNCTION + 12) {
    return Key(static_cast<uint16_t>(kVkF1 + (sym - BRLAPI_KEY_SYM_FUNCTION)), mods);
  }
  char32_t codePoint = 0;
  if ((sym & BRLAPI_KEY_SYM_UNICODE) != 0) {
    codePoint = static_cast<char32_t>(sym & (BRLAPI_KEY_SYM_UNICODE - 1));
  } else if (sym <= 0xFF) {
    codePoint = static_cast<char32_t>(sym);
  } else {
    return {};
  }
  // A text terminal's keyboard sends the control characters themselves.
  switch (codePoint) {
    case 0x08:
    case 0x7F: return Key(kVkBack, mods);
    case 0x09: return Key(kVkTab, mods);
    case 0x0A:
    case 0x0D: return Key(kVkReturn, mods);
    case 0x1B: return Key(kVkEscape, mods);
    default: break;
  }
  // Ctrl with a letter is that letter's key, which gives the control code.
  if ((mods & kModCtrl) != 0 && codePoint < 0x80 && std::isalpha(static_cast<int>(codePoint))) {
    return Key(static_cast<uint16_t>(kVkA + (std::toupper(static_cast<int>(codePoint)) - 'A')), mods);
  }
  const int byte = CodePointToCp1252(codePoint);
  if (codePoint < 0x20 || (codePoint >= 0x80 && codePoint < 0xA0) || byte < 0) return {};
  BrailleKeyAction action;
  action.kind = BrailleKeyAction::Kind::kCharacter;
  action.character = static_cast<uint8_t>(byte);
  action.mods = mods;
  return action;
}

}  // namespace

std::unique_ptr<BrailleDisplay> OpenBrailleDisplay() { return std::make_unique<BrlapiDisplay>(); }

BrailleKeyAction TranslateBrailleKey(uint64_t code) {
  if ((code & BRLAPI_KEY_TYPE_MASK) == BRLAPI_KEY_TYPE_SYM) return KeyboardKey(code);
  if ((code & BRLAPI_KEY_TYPE_MASK) != BRLAPI_KEY_TYPE_CMD) return {};
  const brlapi_keyCode_t block = code & BRLAPI_KEY_CMD_BLK_MASK;
  if (block == BRLAPI_KEY_CMD_ROUTE) return Key(kVkReturn);
  if (block != 0) return {};
  switch (code & BRLAPI_KEY_CODE_MASK) {
    case BRLAPI_KEY_CMD_LNUP: return Key(kVkUp);
    case BRLAPI_KEY_CMD_LNDN: return Key(kVkDown);
    case BRLAPI_KEY_CMD_TOP:
    case BRLAPI_KEY_CMD_TOP_LEFT: return Key(kVkHome);
    case BRLAPI_KEY_CMD_BOT:
    case BRLAPI_KEY_CMD_BOT_LEFT: return Key(kVkEnd);
    case BRLAPI_KEY_CMD_FWINLT:
    case BRLAPI_KEY_CMD_FWINLTSKIP: return Pan(BrailleKeyAction::Kind::kPanLeft);
    case BRLAPI_KEY_CMD_FWINRT:
    case BRLAPI_KEY_CMD_FWINRTSKIP: return Pan(BrailleKeyAction::Kind::kPanRight);
    case BRLAPI_KEY_CMD_LNBEG: return Pan(BrailleKeyAction::Kind::kPanStart);
    case BRLAPI_KEY_CMD_LNEND: return Pan(BrailleKeyAction::Kind::kPanEnd);
    default: return {};
  }
}

}  // namespace platform
