// The sports JSON service many community tools read, as a source of the
// league tables and rounds: its standings and scoreboard answers, read with
// nlohmann-json within bounds of size and nesting, give lines of the same
// shapes as the other sources ("NAME Nº colocado P pontos", group headings,
// the round's title and one line per match), and each team's whole row for
// the space bar. Text arrives as UTF-8 and leaves as Windows-1252.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/list_lines.h"

// Objects and arrays nested deeper than this are left out of an answer
// (no answer of the service comes near it).
constexpr int kMaxEspnDepth = 32;
// An answer whose used parts hold more values than this is refused: a real
// table or round holds a few thousand, an answer of the fetch's full size
// made of real entries some 500,000, and one made of nothing but tiny
// values would otherwise take fifty times its size in memory.
constexpr std::size_t kMaxEspnValues = 1000000;

// [LIGAFALA] SITEESPN, or the public service.
std::string EspnSite();
// Requests for series 1, 2 or 3; `hostHeader` is what "Host: " carries.
std::string EspnTableRequest(int series, std::string_view hostHeader);
std::string EspnRoundRequest(int series, std::string_view hostHeader);

// A standings answer: one line and one row per team, ranked; several
// groups each under its heading. False, with nothing appended, when it
// holds no team or is no JSON at all.
bool ReadEspnTable(std::string_view answer, ListLines& out);
// A scoreboard answer: the round's title (its number, else the dates of its
// matches), then one line per match with the weekday, day and time in
// Brasília, the stadium, and the score or "partida não realisada". False,
// with nothing appended, when it holds no match.
bool ReadEspnRound(std::string_view answer, std::vector<std::string>& lines);

// Fetch and read; a failure says nothing of its own beyond the fetch's.
bool FetchEspnTable(int series, ListLines& out);
bool FetchEspnRound(int series, ListLines& out);

// "quarta-feira 12/03 16:00" for an ISO 8601 instant
// ("2025-03-12T19:00Z", seconds and an offset optional) in Brasília time;
// empty when it is no such instant.
std::string EspnMatchDate(std::string_view instant);
