// The championship portal as a source of the league tables and rounds,
// named "terra" in [LIGAFALA] FONTE. Its standings service is asked for
// the pages of one championship, whose number changes every season: it is
// taken from the settings (CAMPEONATOA, CAMPEONATOB, CAMPEONATOC), else
// found on the portal's table page of the series, else the last one found
// before, kept in a small file in the Windows folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The same contracts as the other source's fetchers, for series 1, 2 or 3:
// true with the lines appended; false after the failure has been said,
// including a page that holds no team or no match, and a championship whose
// number is nowhere to be had.
bool FetchTerraTable(int series, std::vector<std::string>& lines);
bool FetchTerraRound(int series, std::vector<std::string>& lines);
// The same, saying nothing of their own when they fail (the fetches say
// what they say: nothing while they are quiet).
bool TryTerraTable(int series, std::vector<std::string>& lines);
bool TryTerraRound(int series, std::vector<std::string>& lines);

// The championship number of a series (0 when none is to be had): the
// setting, else the portal's table page, else the stored one. A number
// found on the portal is stored and kept for the rest of the run. When a
// stored number stands in, the portal is asked once a run at most and its
// failure is not said; with none stored, its failure is said like any
// other.
int TerraChampionshipId(int series);

// The sites: SITETABELA (table pages), SITERODADA (round pages) and
// SITEPORTAL (the portal's table pages), each with its public default.
std::string TerraTableSite();
std::string TerraRoundSite();
std::string TerraPortalSite();

// The requests; `hostHeader` is what "Host: " carries.
std::string TerraTableRequest(int championship, std::string_view hostHeader);
std::string TerraRoundRequest(int championship, std::string_view hostHeader);
std::string TerraPortalRequest(int series, std::string_view hostHeader);

// The file in the Windows folder that keeps the last number found for each
// series, and the number kept there for a series (0 when none).
inline constexpr std::string_view kChampionshipFile = "LIGAFALA.CAM";
int StoredChampionshipId(int series);
