// The last league table and round heard for each series, kept on the
// user's drive (in the Windows folder, beside the settings) with the time
// they were fetched, so that they can still be heard when every source
// fails. Each is written whole or not at all: a program stopped while
// writing leaves the old copy or the new one, never a part of either.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/list_lines.h"

enum class KeptKind { kTable, kRound };

struct KeptList {
  int64_t fetchedAt = 0;  // seconds since 1970, UTC
  ListLines list;
};

// A kept file is never read beyond this size.
constexpr std::size_t kMaxKeptFileBytes = 4u << 20;

// "LIGAFALA.TBA" (table of Série A) ... "LIGAFALA.RDC" (round of Série C).
std::string KeptFileName(KeptKind kind, int series);

// Keeps the lines (and the rows beside them) of a list just fetched; false
// when the Windows folder cannot be written (nothing is said: the list
// still serves this visit).
bool KeepList(KeptKind kind, int series, const ListLines& list, int64_t fetchedAt);
// What was kept; nothing when no whole kept file is there.
std::optional<KeptList> KeptListOf(KeptKind kind, int series);

// The file's text, and its reading (nothing for anything but a whole file
// of this shape).
std::string KeptFileText(const KeptList& kept);
std::optional<KeptList> ParseKeptFile(std::string_view text);

// When it was fetched, in the local time: "sábado, 13 de dezembro, às
// 21:30".
std::string KeptTimeWords(int64_t fetchedAt);
