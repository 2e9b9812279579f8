// Where the league tables and rounds come from. [LIGAFALA] FONTE lists the
// sources to try, in order, separated by commas: "terra" (the championship
// portal), "espn" (the sports JSON service), and any other word for the
// league-table and match-information sites. A source that fails is left
// without a word and the next is tried at once; only when all have failed
// is the failure said, once, or, when a list was kept from an earlier
// visit, "Sem conexão" and that list with the day and time it was fetched.
// Esc cancels the whole attempt. Without FONTE, only the two sites are
// asked, and their failures are said as they always were.
#pragma once

#include <string>
#include <vector>

#include "app/kept_data.h"
#include "app/list_lines.h"

enum class Source { kTerra, kEspn, kSites };

// The sources FONTE names, in its order (a source named twice is tried
// once); empty without FONTE.
std::vector<Source> ChosenSources();

// Fetches series 1, 2 or 3's list for a list view. True with the lines
// (and, for a table, the rows beside them) in `list`; false after the
// failure has been said.
bool FetchList(KeptKind kind, int series, ListLines& list);
