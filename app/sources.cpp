/*
 * Picks where a league table or a round list comes from and fetches it. ChosenSources turns the
 * FONTE setting into an ordered list with no repeats. FetchList tries those sources in that order
 * inside a QuietFetches scope and stores the first success with KeepList and the current time.
 * When every source fails, it falls back to a list kept earlier, and only without one does it say
 * the failure. Without FONTE it calls the sites' own fetchers, which speak their failures
 * themselves.
 */
#include "app/sources.h"

#include <algorithm>
#include <ctime>

#include "app/espn_source.h"
#include "app/league_table.h"
#include "app/menus.h"
#include "app/messages.h"
#include "app/round_info.h"
#include "app/terra_source.h"
#include "net/page_fetch.h"
#include "speech/settings.h"
#include "speech/speech.h"

namespace {

// Drops every blank and tab, not only those at the ends, and lowers only ASCII capitals, so " E
// spn" gives "espn".
std::string LowerTrimmed(std::string_view word) {
  std::string text;
  for (char c : word) {
    if (c == ' ' || c == '\t') continue;
    text += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return text;
}

// One source's try; says nothing of its own.
bool TrySource(Source source, KeptKind kind, int series, ListLines& list) {
  switch (source) {
    case Source::kEspn:
      return kind == KeptKind::kTable ? FetchEspnTable(series, list)
                                      : FetchEspnRound(series, list);
    case Source::kTerra:
      return kind == KeptKind::kTable ? TryTerraTable(series, list.lines)
                                      : TryTerraRound(series, list.lines);
    case Source::kSites:
      return kind == KeptKind::kTable ? TryLeagueTable(series, list.lines)
                                      : TryRoundInfo(RoundPagePath(series), list.lines);
  }
  return false;
}

// The error sentence of a list that could not be had.
std::string_view ErrorKey(KeptKind kind) {
  return kind == KeptKind::kTable ? "LFTABERR" : "LFRDERR";
}

// Without FONTE: the sites, their failures said as they always were.
bool FetchFromTheSites(KeptKind kind, int series, ListLines& list) {
  return kind == KeptKind::kTable ? FetchLeagueTable(series, list.lines)
                                  : FetchRoundInfo(RoundPagePath(series), list.lines);
}

}  // namespace

std::vector<Source> ChosenSources() {
  const std::string setting = ReadSetting("LIGAFALA", "FONTE");
  std::vector<Source> sources;
  std::size_t from = 0;
  // The test is <= so that the word after the last comma is read too. An empty setting runs once
  // with an empty word and gives nothing. Example: "Terra, ESPN,terra,x" gives terra, espn, sites.
  while (from <= setting.size()) {
    const std::size_t comma = std::min(setting.find(',', from), setting.size());
    const std::string word = LowerTrimmed(std::string_view(setting).substr(from, comma - from));
    from = comma + 1;
    if (word.empty()) continue;
    const Source source = word == "terra" ? Source::kTerra
                          : word == "espn" ? Source::kEspn
                                           : Source::kSites;
    if (std::find(sources.begin(), sources.end(), source) == sources.end()) {
      sources.push_back(source);
    }
  }
  return sources;
}

bool FetchList(KeptKind kind, int series, ListLines& list) {
  const std::vector<Source> sources = ChosenSources();
  if (sources.empty()) {
    if (!FetchFromTheSites(kind, series, list)) return false;
    // A round list has no rows, so it gets one empty row per line, which keeps rows and lines the
    // same length.
    list.rows = kind == KeptKind::kTable ? RowsOfLines(list.lines)
                                         : std::vector<std::string>(list.lines.size());
    return true;
  }
  {
    QuietFetches quiet;
    for (const Source source : sources) {
      // Each try fills its own ListLines, so a failed or cancelled try leaves `list` as it was.
      ListLines fetched;
      const bool ok = TrySource(source, kind, series, fetched);
      // Esc ends the whole attempt; the fetch has said "Cancelado".
      if (TakeFetchCancel()) return false;
      if (!ok) continue;
      // A source that filled only its lines gets its rows made here, the same way as on the path
      // without FONTE.
      if (fetched.rows.size() != fetched.lines.size()) {
        fetched.rows = kind == KeptKind::kTable ? RowsOfLines(fetched.lines)
                                                : std::vector<std::string>(fetched.lines.size());
      }
      KeepList(kind, series, fetched, static_cast<int64_t>(std::time(nullptr)));
      list = std::move(fetched);
      return true;
    }
  }
  // Reached when every source failed; a list kept from an earlier success is handed back with its
  // fetch time and counts as success.
  if (std::optional<KeptList> kept = KeptListOf(kind, series)) {
    SayMessage("LFSEMCON", 1);
    SayMessage(kind == KeptKind::kTable ? "LFTABGUARD" : "LFRODGUARD", 0);
    WriteLineAndSpeak(KeptTimeWords(kept->fetchedAt));
    list = std::move(kept->list);
    return true;
  }
  SayQuietFetchFailure();
  SayMessage(ErrorKey(kind), 1);
  return false;
}
