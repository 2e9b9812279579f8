// The pages of the championship portal (the "terra" source): its league
// tables and rounds, served as fragments of HTML, read as markup in one
// pass (app/page_markup.h) instead of cut at fixed markers, so that
// attribute order, whitespace, extra wrappers and extra classes do not
// matter, and so that time and memory stay linear in the page whatever it
// holds. The lines have the same shapes as those of the other source:
// "NAME Nº colocado P pontos", group headings on lines of their own, and
// one line per match.
//
// Pages are UTF-8 (Windows-1252 when they are not valid UTF-8); the lines
// are Windows-1252 and pass through the accent repair. A page that cannot
// be read whole (a NUL byte in it, elements nested too deep) gives no line
// at all, never the part before the fault.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/page_markup.h"

// A page whose elements nest deeper than this is not read at all.
constexpr int kMaxTerraPageDepth = kMaxMarkupDepth;

// One line per team row of the page's tables. When the page holds several
// tables (the groups of a later phase), each group's teams are preceded by
// its heading. False, with no line appended, when no team was found or the
// page could not be read.
bool ScrapeTerraTable(std::string_view page, std::vector<std::string>& lines);

// The current round: its title ("38ª Rodada") as a line, then one line per
// match: teams, date with the weekday in words, stadium, and the score or
// "partida não realisada". False, with no line appended, when the current
// round holds no match or the page could not be read.
bool ScrapeTerraRound(std::string_view page, std::vector<std::string>& lines);

// The first "idChampionship=NNNN" of a page; 0 when there is none.
int FindChampionshipId(std::string_view page);

// A date of a match with its weekday written in words: the first weekday
// abbreviation (Dom, Seg, Ter, Qua, Qui, Sex, Sáb, in any letter case, with
// or without a full stop) is written out; a date with none but with a full
// day/month/year gets its weekday in front. Windows-1252.
std::string WeekdayInWords(std::string_view date);
