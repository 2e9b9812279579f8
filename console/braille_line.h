// The console on a refreshable Braille display: the display shows the
// console row that speech is about (the current option of a menu, the line
// of a list, the sentence just written), from its first column, and follows
// that row as its cells change. While a line is typed the cursor's cell is
// marked. The display's keys come back through the window as the program's
// own keys. The display is held while the console is in front and given
// back when it is not (the manual's reader has it then) and at the end.
// Settings: section "BRAILLE", "LINHA" (use a display when one is there)
// and "FALA" (keep speaking while the display shows the program).
#pragma once

#include <string_view>

// Module start; also the tests' fresh start. With `lookForDisplay` false no
// display is looked for unless a test gives one.
void BrailleLineStart(bool lookForDisplay);
// The console window has been created and shown: when the settings ask for
// it, the display is looked for (a short, bounded wait) and takes the
// current line.
void BrailleLineOpen();
// Gives the display back and lets it go; runs when the program ends.
void BrailleLineClose();

// Speech is about to say `text` (empty: a recording): the console row it is
// about becomes the display's line. Where the text stands on the console
// beginning or ending at the cursor (an option just highlighted, a sentence
// just written), the line is the row it begins on, from the first column,
// and reaches on over the rows it wraps onto. Otherwise it is the cursor's
// row, or, when the cursor has just gone on to an empty row, the nearest
// row above it with text.
void BrailleLineFollowSpeech(std::string_view text);
// The console's cells changed: the line is shown again if its row did.
void BrailleLineRefresh();
// The console scrolled up one row; the line moves with its text.
void BrailleLineScrolled();
// A line of typing begins (true) or ends: the cursor's row is shown with
// the cursor's cell marked.
void BrailleLineTyping(bool typing);
// The console window came to the front (true) or left it.
void BrailleLineFront(bool front);

// True when speech is to stay silent: "FALA" says so and the display is
// showing the program. Without a display the program always speaks.
bool BrailleLineSilencesSpeech();
