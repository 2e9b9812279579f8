#include "app/terra_source.h"
#include "app/terra_source_test_seam.h"

#include <algorithm>

#include "app/messages.h"
#include "app/terra_pages.h"
#include "net/page_fetch.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/replace_file.h"
#include "speech/settings.h"

namespace {

constexpr char kSection[] = "LIGAFALA";
// The standings service and the portal, both reached over TLS.
constexpr char kDefaultServiceSite[] = "https://p1.trrsf.com";
constexpr char kDefaultPortalSite[] = "https://www.terra.com.br";

constexpr std::string_view kPortalPaths[] = {
    "/esportes/futebol/brasileiro-serie-a/tabela/",
    "/esportes/futebol/brasileiro-serie-b/tabela/",
    "/esportes/futebol/brasileiro-serie-c/tabela/",
};
constexpr std::string_view kTablePath = "/api/musa-soccer/ms-standings-light";
constexpr std::string_view kRoundPath = "/api/musa-soccer/ms-standings-games-light";
constexpr std::string_view kQueryRest = "&idPhase=&language=pt-BR&country=BR&nav=N&timezone=BR";

// The pages are fragments that end when the server closes the connection;
// no compression is asked for, since none is decoded.
constexpr std::string_view kRequestHeaders =
    "User-Agent: Mozilla/5.0 (compatible; Ligafala/3.3)\r\n"
    "Accept: text/html, */*\r\n"
    "Accept-Language: pt-BR\r\n"
    "Accept-Encoding: identity\r\n"
    "Connection: close\r\n";

constexpr char kStoredSection[] = "CAMPEONATOS";
constexpr std::size_t kMaxStoredChars = 16;

struct TerraSourceState {
  int found[3] = {0, 0, 0};             // numbers found on the portal during this run
  bool portalAsked[3] = {false, false, false};  // the portal was asked during this run
};
TerraSourceState terra;

int SeriesIndex(int series) { return std::clamp(series, 1, 3) - 1; }
char SeriesLetter(int series) { return static_cast<char>('A' + SeriesIndex(series)); }

int PositiveInteger(std::string_view text) {
  const ParsedInteger parsed = ParseInteger(text);
  return parsed.valid && parsed.value > 0 ? parsed.value : 0;
}

std::string SiteOr(const char* key, const char* fallback) {
  std::string site = ReadSetting(kSection, key);
  return site.empty() ? fallback : site;
}

std::string Request(std::string_view path, std::string_view hostHeader) {
  std::string request = "GET ";
  request += path;
  request += " HTTP/1.1\r\nHost: ";
  request += hostHeader;
  request += "\r\n";
  request += kRequestHeaders;
  return request;
}

std::string ServiceRequest(std::string_view path, int championship, std::string_view hostHeader) {
  std::string target(path);
  target += "?idChampionship=";
  target += std::to_string(championship);
  target += kQueryRest;
  return Request(target, hostHeader);
}

// Keeps `id` as the series' number, beside the others' numbers. A Windows
// folder that cannot be written keeps nothing; the number still serves
// this run.
void StoreChampionshipId(int series, int id) {
  if (StoredChampionshipId(series) == id) return;
  const auto path = platform::HostPath(platform::WindowsFolder() + "\\" +
                                       std::string(kChampionshipFile));
  if (!path) return;
  std::string contents =
      "; O \xFAltimo n\xFAmero de cada campeonato achado pelo Ligafala no portal.\r\n[";
  contents += kStoredSection;
  contents += "]\r\n";
  for (int s = 1; s <= 3; ++s) {
    const int value = s == series ? id : StoredChampionshipId(s);
    if (value == 0) continue;
    contents += SeriesLetter(s);
    contents += '=';
    contents += std::to_string(value);
    contents += "\r\n";
  }
  platform::ReplaceFile(*path, contents);
}

// The number on the portal's table page of the series; 0 when the page
// could not be fetched (the failure has been said) or holds none.
int DiscoverChampionshipId(int series) {
  const std::string site = TerraPortalSite();
  std::string page;
  if (!FetchBody(site, TerraPortalRequest(series, ParseSite(site).hostHeader), page)) return 0;
  return FindChampionshipId(page);
}

// Fetches one page of the standings service and reads it into lines; the
// error sentence `errorKey` is said on every failure but Esc, unless it is
// empty.
bool FetchServicePage(int series, const std::string& site,
                      std::string (*request)(int, std::string_view),
                      bool (*scrape)(std::string_view, std::vector<std::string>&),
                      std::string_view errorKey, std::vector<std::string>& lines) {
  const int championship = TerraChampionshipId(series);
  // Esc while the number was looked for ends it all, without a word more.
  if (FetchCancelled()) return false;
  std::string page;
  if (championship == 0 ||
      !FetchBody(site, request(championship, ParseSite(site).hostHeader), page) ||
      !scrape(page, lines)) {
    if (!FetchCancelled() && !errorKey.empty()) SayMessage(errorKey, 1);
    return false;
  }
  return true;
}

}  // namespace

std::string TerraTableSite() { return SiteOr("SITETABELA", kDefaultServiceSite); }
std::string TerraRoundSite() { return SiteOr("SITERODADA", kDefaultServiceSite); }
std::string TerraPortalSite() { return SiteOr("SITEPORTAL", kDefaultPortalSite); }

std::string TerraTableRequest(int championship, std::string_view hostHeader) {
  return ServiceRequest(kTablePath, championship, hostHeader);
}

std::string TerraRoundRequest(int championship, std::string_view hostHeader) {
  return ServiceRequest(kRoundPath, championship, hostHeader);
}

std::string TerraPortalRequest(int series, std::string_view hostHeader) {
  return Request(kPortalPaths[SeriesIndex(series)], hostHeader);
}

int StoredChampionshipId(int series) {
  const std::string key(1, SeriesLetter(series));
  return PositiveInteger(platform::GetProfileString(kStoredSection, key, "", kMaxStoredChars,
                                                    kChampionshipFile));
}

int TerraChampionshipId(int series) {
  const std::string key = std::string("CAMPEONATO") + SeriesLetter(series);
  if (const int configured = PositiveInteger(ReadSetting(kSection, key))) return configured;
  int& found = terra.found[SeriesIndex(series)];
  if (found != 0) return found;
  const int stored = StoredChampionshipId(series);
  // The portal is asked once a run when a stored number can stand in for
  // it, and its failure then goes unsaid: the stored number serves. With
  // nothing stored, every visit asks it again, and its failure is said.
  bool& asked = terra.portalAsked[SeriesIndex(series)];
  if (asked && stored != 0) return stored;
  asked = true;
  {
    QuietFetches quiet(stored != 0, /*keep=*/stored == 0);
    found = DiscoverChampionshipId(series);
  }
  if (found != 0) StoreChampionshipId(series, found);
  return found != 0 ? found : stored;
}

bool FetchTerraTable(int series, std::vector<std::string>& lines) {
  return FetchServicePage(series, TerraTableSite(), TerraTableRequest, ScrapeTerraTable, "LFTABERR",
                          lines);
}

bool FetchTerraRound(int series, std::vector<std::string>& lines) {
  return FetchServicePage(series, TerraRoundSite(), TerraRoundRequest, ScrapeTerraRound, "LFRDERR",
                          lines);
}

bool TryTerraTable(int series, std::vector<std::string>& lines) {
  return FetchServicePage(series, TerraTableSite(), TerraTableRequest, ScrapeTerraTable, "", lines);
}

bool TryTerraRound(int series, std::vector<std::string>& lines) {
  return FetchServicePage(series, TerraRoundSite(), TerraRoundRequest, ScrapeTerraRound, "", lines);
}

namespace terra_source_test_seam {

void Reset() { terra = TerraSourceState{}; }

}  // namespace terra_source_test_seam
