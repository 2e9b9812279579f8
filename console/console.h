// The console window: an 80 x 25 grid of Windows-1252 characters with a
// colour attribute per cell, a cursor that wraps and scrolls, and the key
// queue that every key the user presses goes through. The window procedure
// here is the program's one message target.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/message.h"

constexpr int kConsoleColumns = 80;
constexpr int kConsoleRows = 25;
constexpr int kKeyQueueSize = 64;

// The current attribute: low four bits the text colour index, high four
// bits the background index. Others may read and assign it directly; a
// direct assignment is not subject to the colour lock.
extern uint8_t ConsoleTextAttr;

// Positions are 1-based: columns 1..80, rows 1..25.
void ConsoleWrite(const char* bytes, uint16_t count);
void ConsoleWriteChar(char byte);
void ConsoleGotoXY(int column, int row);
int ConsoleWhereX();
int ConsoleWhereY();
void ConsoleClearScreen();
void ConsoleSetTextColor(int colourIndex);
void ConsoleSetBackColor(int colourIndex);
uint8_t ConsoleCharAt(int column, int row);
uint8_t ConsoleAttrAt(int column, int row);
// True when a key waits in the queue, after the window's messages have been
// pumped so that a key just typed is counted. Speech and playback ask here
// whether a key ends them.
bool ConsoleKeyPressed();
uint8_t ConsoleReadKey();
// Where the key queue holds `key` as a key of its own (not the second
// byte of an extended key): the number of entries up to and with it; 0
// when it is not there. Does not pump messages.
int ConsoleQueuedThrough(uint8_t key);
// Line input with echo; returns the bytes stored (the text, then 13 and 10).
int ConsoleReadLine(char* buffer, int capacity);
// Waits `milliseconds` while handling the window's messages; a key typed
// meanwhile ends the wait early.
void ConsoleDelay(uint16_t milliseconds);
void ConsolePumpMessages();
void ConsolePumpWindowMessages();
void ConsoleSetTitle(std::string_view title);
// Takes the window down and ends the program with `status` (0: it ran as
// it should).
[[noreturn]] void ConsoleClose(int status = 0);

// The window the sound device reports to and the speech parts wake. True
// once the window exists.
bool ConsoleWindowExists();
using WaveDoneHandler = void (*)(uint64_t device, int64_t header);
void ConsoleSetWaveDoneHandler(WaveDoneHandler handler);

// Module start: binds the exit hook and gives the appearance its start
// values. Runs before the program's main code.
void ConsoleStart();

// The number of entries in the key queue (an extended key takes two), and
// appending one entry as the key handlers do; the caller checks for room.
// The Braille keyboard queues its chords' characters through here.
int ConsoleKeyQueueCount();
void ConsoleQueueKey(uint8_t key);
