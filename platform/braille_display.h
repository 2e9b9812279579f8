// A refreshable Braille display: one line of cells the program writes to,
// and keys (line up and down, routing keys over the cells, the display's
// own keyboard) that come back as the program's own key messages. The real
// one talks to BRLTTY's BrlAPI server on a thread of its own, so nothing the
// server does, slow, gone or never there, ever holds up the program's
// thread; a test puts a recorder in its place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class BrailleDisplay {
 public:
  virtual ~BrailleDisplay() = default;

  // Asks for `line` (Windows-1252, one console row) to be shown from its
  // first column, with the cursor's cell marked at 0-based `cursorColumn`
  // (-1: no cursor). `newLine` says the user moved to another line: the
  // display shows its start again (or the part holding the cursor) instead
  // of the part the user panned to. Returns at once; when lines come faster
  // than the display takes them, only the latest is shown.
  virtual void Show(std::string_view line, int cursorColumn, bool newLine) = 0;

  // Takes the display for the program (true) or gives it back to BRLTTY
  // and the programs beneath (false), as the console comes to the front or
  // leaves it. Returns at once.
  virtual void Hold(bool hold) = 0;

  // True while the user reads the program on the display: connected, held,
  // and the server not gone.
  virtual bool Showing() const = 0;

  // Waits up to `waitMs` for the first connection attempt to end; true when
  // a display was found.
  virtual bool WaitConnected(int waitMs) = 0;

  // Gives the display back and closes the connection, waiting at most
  // `waitMs` for the server; the program's end never waits longer.
  virtual void Close(int waitMs) = 0;
};

// Connects to the BrlAPI server of BRLTTY's default connection
// (BRLAPI_HOST, or the local server) in the background and takes the
// display as soon as it is there (Hold(false) gives it back); keys the
// display sends are posted to the window as key and character messages.
// Null when this build has no BrlAPI.
std::unique_ptr<BrailleDisplay> OpenBrailleDisplay();

// What one key of the display does.
struct BrailleKeyAction {
  enum class Kind {
    kNone,       // not for the program (and not asked for)
    kKey,        // a key press: `vk` with `mods`
    kCharacter,  // a typed character: `character` (Windows-1252)
    kPanLeft,    // the display's own panning over the line
    kPanRight,
    kPanStart,
    kPanEnd,
  };
  Kind kind = Kind::kNone;
  uint16_t vk = 0;
  uint8_t mods = 0;
  uint8_t character = 0;
};

// The action of a BrlAPI key code, in BRLTTY's command form: line up and
// down are Up and Down, top and bottom Home and End, every routing key
// Enter; keys of the display's keyboard are the same keys of ours, and its
// characters typed characters. Only meaningful in builds with BrlAPI.
BrailleKeyAction TranslateBrailleKey(uint64_t code);

}  // namespace platform
