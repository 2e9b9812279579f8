// The window facade: the one window, its message queue, painting and
// drawing, over whichever backend was chosen. Messages are handled on the
// program's one thread; PostMessage may be called from any thread (the
// sound device posts its buffer-done messages that way).
#pragma once

#include <cstdint>
#include <string>

#include "platform/geometry.h"
#include "platform/message.h"
#include "platform/window_backend.h"

namespace platform {

using WindowProc = int64_t (*)(const Message& message);

// Chooses and starts the backend from TALMAR_VIDEO (sdl, terminal,
// headless; by default sdl where a display is reachable). Idempotent.
WindowBackend& Backend();

// Creates the window: sends kMsgGetMinMaxInfo and kMsgCreate to `proc`
// before returning. The window is hidden until ShowWindow.
bool CreateWindow(const std::string& title, int width, int height, WindowProc proc);
void ShowWindow(bool maximised);
// Sends kMsgDestroy to the window procedure, then removes the window.
void DestroyWindow();
bool WindowExists();
// Replaces the window procedure (null: default processing only).
void SetWindowProc(WindowProc proc);
void SetWindowTitle(const std::string& title);

// The message queue.
void PostMessage(const Message& message);
void PostQuitMessage(int exitCode);
// Removes the next message into *message, or returns false when none is
// waiting. A pending paint is returned when nothing else is. With
// `windowOnly`, thread messages are left alone... except quit, which every
// pump must see.
bool PeekMessage(Message* message, bool windowOnly);
// Blocks until a message is waiting (or a posted wake-up arrives).
void WaitMessage();
// The same, for at most `timeoutMs` milliseconds.
void WaitMessageFor(int timeoutMs);
// Ends a WaitMessage or WaitMessageFor in progress without posting
// anything. Safe from any thread.
void WakeMessageWait();

// Thread messages (toWindow false) that belong to no window are handed to
// the handler registered for their id when they are dispatched, on the
// program's thread; a thread message without one is dropped. Libraries
// whose notifications arrive on threads of their own post them this way.
using ThreadMessageHandler = void (*)(const Message& message);
// Null removes the handler.
void SetThreadMessageHandler(uint32_t id, ThreadMessageHandler handler);
// Posts the character message a key-down produces, as the system's message
// translation does: Enter 13, Esc 27, Backspace 8, Tab 9, Ctrl+letter 1-26,
// Ctrl+Break 3. Printable characters come from the backend itself.
void TranslateMessage(const Message& message);
int64_t DispatchMessage(const Message& message);
int64_t SendMessage(const Message& message);
int64_t DefaultWindowProc(const Message& message);

// Tells the backend the program is waiting for a key with an empty queue.
void SetAwaitingKey(bool awaiting);

// Painting. Invalidate marks part of the client area (all of it when
// `rect` is null) for a paint message; UpdateWindow sends that message now
// when anything is marked. BeginPaint returns the marked rectangle, clears
// it, and fills it with the window's black background when erasing was
// asked for.
void InvalidateRect(const Rect* rect, bool erase);
void UpdateWindow();
Rect BeginPaint();
void EndPaint();

// Whether the window is in front and has the keyboard (false when no window).
bool IsWindowActive();
bool IsWindowForeground();

// The system's default beep.
void DefaultBeep();

// Tells the backend that the program started another program.
void NoteChildStarted(int processId);

// Tells the backend where the program's text cursor stands, in client
// pixels: a backend that shows only part of the window keeps it in sight.
void NoteTextCursor(int x, int y);

// A sentence the platform has for the user about the screen (a terminal too
// small to show the whole console), in Windows-1252: the console says it
// through the speech core the next time it waits for a key. Posting wakes
// a wait for messages. Any thread.
void PostSpokenNotice(const std::string& text);
// Removes the oldest such sentence into *text; false when none waits.
bool TakeSpokenNotice(std::string* text);

}  // namespace platform
