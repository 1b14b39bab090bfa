/*
 * Fetches the data-as-of pages and the data archives from the publisher, a mirror or a shared
 * folder, and puts ready-made databases in place. A TAcisSvr holds proxy settings copied from
 * OptionData and the outcome of its last Download (status, error, Last-Modified), which callers
 * read right after each call. A checked page first lands under a pending name beside the saved
 * page: CurrentPagePath prefers it, CommitPendingPage renames it over the saved page and
 * DiscardPendingPage drops it. Fetched or copied archives go to UnpackDatabase, which places a
 * database only when it is whole. The text helpers read data dates from page lines in the cp932
 * code page.
 */
#include "engine/AcisSvr.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/DbCheck.h"
#include "engine/ShfOperation.h"
#include "engine/TextHelpers.h"
#include "engine/UiServices.h"
#include "engine/options.h"
#include "engine/plArchiever7ZIP.h"
#include "platform/cp932.h"
#include "platform/fspath.h"
#include "platform/inet.h"

using namespace cp932::literals;
namespace fs = std::filesystem;

namespace {

// Every occurrence of from, matched on character boundaries only.
std::string Replace(std::string text, std::string_view from, std::string_view to) {
  std::size_t p = 0;
  // FindSjis searches from p, so a match never starts inside a double-byte character; p then skips
  // the inserted text, so a replacement that contains from is not replaced again, e.g. "a" to "aa"
  // in "a" gives "aa" and stops.
  while ((p = FindSjis(text, from, p)) != std::string_view::npos) {
    text.replace(p, from.size(), to);
    p += to.size();
  }
  return text;
}

bool Contains(std::string_view text, std::string_view sub) {
  return FindSjis(text, sub) != std::string_view::npos;
}

std::string DataFolder() { return OptionData->DownloadFolder; }

// The data-as-of page of source kind 0, 1 or 2 as the data folder keeps it.
const char *PageName(int kind) {
  // An out-of-range kind falls to index 2, the kind 2 page: kind 3 and kind -1 both give
  // update.txt.
  static const char *const kPages[] = {"update2.htm", "update.htm", "update.txt"};
  return kPages[kind < 0 || kind > 2 ? 2 : kind];
}

std::vector<std::string> SplitOn(const std::string &text, char sep) {
  // Empty pieces are kept: "a;;b" gives "a", "", "b", and an empty text gives one empty piece.
  std::vector<std::string> parts;
  std::size_t p = 0;
  for (;;) {
    std::size_t e = text.find(sep, p);
    parts.push_back(text.substr(p, e == std::string::npos ? std::string::npos : e - p));
    if (e == std::string::npos) break;
    p = e + 1;
  }
  return parts;
}

// Lines of a text file, each converted from UTF-8 (a leading byte-order mark dropped).
std::vector<std::string> ReadUtf8Lines(const std::string &path) {
  std::vector<std::string> lines;
  // A file that cannot be opened reads as no lines, since the first getline fails.
  std::ifstream f(FsPath(path), std::ios::binary);
  std::string line;
  bool first = true;
  while (std::getline(f, line)) {
    // getline strips only the '\n', so the '\r' of a CRLF line is taken off here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The byte-order mark is looked for on the first line only.
    if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    first = false;
    lines.push_back(cp932::FromUtf8(line));
  }
  return lines;
}

}  // namespace

// ---- sites

TDataSites &DataSites() {
  // Built on the first call and shared by all later ones; the environment is read only then, so
  // later changes to it are not seen.
  static TDataSites sites = [] {
    TDataSites s;
    s.PublisherHost = "https://www.acis.famic.go.jp";
    for (int i = 0; i < 4; ++i) s.TorvLabel[i] = "Torv "_sj + std::to_string(i + 1);
    if (const char *e = std::getenv("QUILLMAR_PUBLISHER_HOST")) s.PublisherHost = e;
    // Blanks and tabs count as separators like ';' and empty pieces are skipped, so "a  b;c" gives
    // mirrors a, b and c; pieces past the fourth are dropped, and slots not given keep the
    // TDataSites default.
    if (const char *e = std::getenv("QUILLMAR_TORV_MIRRORS")) {
      std::string list = e;
      for (char &c : list)
        if (c == ' ' || c == '\t') c = ';';
      std::size_t i = 0;
      for (const std::string &part : SplitOn(list, ';'))
        if (!part.empty() && i < 4) s.TorvMirror[i++] = part;
    }
    return s;
  }();
  return sites;
}

std::string GetTorvSiteUrl(int index) {
  // Any index outside 0 to 2 reads the fourth slot, e.g. DownSiteTorvDB 5 gives TorvMirror[3].
  if (index < 0 || index > 2) index = 3;
  return DataSites().TorvMirror[index];
}

std::string GetDataSiteUrl() {
  // Only sites 3 and 4 have a data site address; every other DownSite gives an empty prefix to the
  // archive names callers append.
  switch (OptionData->DownSite) {
    case 3: return GetTorvSiteUrl(OptionData->DownSiteTorvDB);
    case 4: return OptionData->UserSite;
    default: return std::string();
  }
}

std::string GetPublisherUrl(const std::string &path) { return DataSites().PublisherHost + path; }

std::string JoinPath(const std::string &folder, const std::string &name) {
  // An empty folder leaves the name as it is, a relative path.
  if (folder.empty()) return name;
  char last = folder.back();
  // A trailing backslash counts as a separator only when it is not the trail byte of a double-byte
  // character, since in cp932 a trail byte can have the backslash's value; a folder ending in such
  // a character gets '/' added.
  bool sep = last == '/' || (last == '\\' && !cp932::IsLeadByte(folder[cp932::CharStart(folder, folder.size() - 1)]));
  return sep ? folder + name : folder + "/" + name;
}

// ---- the service

TAcisSvr::TAcisSvr() {
  // The proxy settings are copied only when proxy authentication is on; otherwise the members keep
  // their initial values.
  if (OptionData->UseProxyAuth) {
    ProxyUsername = OptionData->ProxyUsername;
    ProxyPassword = OptionData->ProxyPassword;
    ProxyManual = OptionData->ProxyManual;
    ProxyName = OptionData->ProxyName;
    ProxyBypass = OptionData->ProxyBypass;
  }
}

TAcisSvr::~TAcisSvr() = default;

void TAcisSvr::Log(const std::string &line) {
  // Log lines are dropped when no log target is set.
  if (LogMemo) LogMemo->AddLine(line);
}

// Called by the download at each progress step: it shows the progress, lets the UI handle pending
// messages so that a cancel can be pressed, and hands Cancel back through cancel.
void TAcisSvr::OnProgress(std::uint32_t progress, std::uint32_t max, std::uint32_t code,
                          const std::string &text, bool &cancel) {
  if (ProgressBar) {
    ProgressBar->SetRange(0, static_cast<int>(max));
    ProgressBar->SetPosition(static_cast<int>(progress));
  }
  ProgressStatusCode = code;
  ProgressStatusText = text;
  UiServices().ProcessMessages();
  cancel = Cancel;
}

std::string TAcisSvr::DownloadOutcome(bool ok) const {
  // After a success, or after a failure that brought an HTTP status but no error text, the outcome
  // is status code and text, e.g. "304 Not Modified"; otherwise it is the error text, which may be
  // empty.
  if (ok || (ErrorText.empty() && !StatusCode.empty())) return StatusCode + " " + StatusText;
  return ErrorText;
}

// since names a local file; when it is given, its time goes out as If-Modified-Since, so an
// unchanged page can come back as status 304.
bool TAcisSvr::Download(const std::string &url, const std::string &file, const std::string &since) {
  THttpDownload d;
  if (ProxyManual) {
    d.ProxyName = ProxyName;
    d.ProxyBypass = ProxyBypass;
  }
  if (!ProxyUsername.empty()) {
    d.ProxyUsername = ProxyUsername;
    d.ProxyPassword = ProxyPassword;
  }
  d.OnDownloadProgress = [this](TInetDownload *, std::uint32_t p, std::uint32_t m,
                                std::uint32_t c, const std::string &t, bool &cancel) {
    OnProgress(p, m, c, t, cancel);
  };
  // Negative timeouts from the options become 0.
  d.ConnectTimeout = static_cast<unsigned>(std::max(0, OptionData->ReadTimeout));
  d.ReceiveTimeout = static_cast<unsigned>(std::max(0, OptionData->ReceiveTimeout));
  d.OfflineOption = OptionData->OoConnect ? ooConnect : ooNormal;
  // Option 0 picks the large buffer, 2 the small one and any other value the medium one.
  switch (OptionData->RecvBufferSize) {
    case 0: d.BufferSize = bsLarge; break;
    case 2: d.BufferSize = bsSmall; break;
    default: d.BufferSize = bsMedium; break;
  }
  d.AdjustTimeStamp = true;
  d.ProgressInterval = 10;
  d.SetUrl(url);
  d.SetFileName(file);
  if (!since.empty()) d.IfModifiedSince = FileTimeToHttpDate(since);
  bool result = d.Execute();
  // The outcome is kept in members for the caller; each Download overwrites the previous one's.
  LastError = d.LastError;
  ErrorText = d.ErrorText;
  StatusCode = d.ResponseHeaders.Values("StatusCode");
  StatusText = d.ResponseHeaders.Values("StatusText");
  LastModified = d.ResponseHeaders.Values("Last-Modified");
  return result;
}

// Checks whether the page of the chosen source kind is newer than the saved one and leaves a new
// page under the pending name; kinds above 2 are not checked here. CheckFailed tells a failed
// check apart from a page that was simply not newer.
bool TAcisSvr::CheckUpdate() {
  CheckFailed = false;
  int kind = OptionData->DownSite;
  if (kind > 2) return false;
  const std::string page = PageName(kind);
  const std::string saved = SavedPagePath(kind), pending = PendingPagePath(kind);
  // A page an earlier check fetched and no update took in is asked for again.
  DiscardPendingPage(kind);

  // A page that arrived but tells no date is no answer either; a saved page of that kind
  // goes, so that the next check fetches the page again.
  auto damaged = [&](const std::string &source) {
    const std::string current = CurrentPagePath(kind);
    const std::string why = PageDamage(current, kind);
    if (why.empty()) return false;
    CheckFailed = true;
    ErrorText = source + ": " + why;
    std::error_code ec;
    // CurrentPagePath prefers the pending page, so this removes the page just fetched when there
    // is one, else the saved page.
    fs::remove(FsPath(current), ec);
    return true;
  };

  // With a shared folder the page is copied, not fetched, and only when IsNewerFile finds it newer
  // or different at an equal time.
  if (OptionData->UseLAN) {
    std::string source = JoinPath(OptionData->dirLAN, page);
    if (fs::exists(FsPath(source))) {
      std::string message;
      bool newer = IsNewerFile(source, saved, message);
      bool result = newer && CopyFileToFolder(source, pending);
      // A page that was not newer is no failure; only a failed copy of a newer page is.
      CheckFailed = newer && !result;
      Log("共有フォルダ "_sj + source + " 更新確認 "_sj + message);
      if (!CheckFailed && damaged("共有フォルダ "_sj + source)) return false;
      return result;
    }
    CheckFailed = true;
    // The missing page is logged only for kinds 0 and 2, though every kind counts as failed.
    if (kind == 0 || kind == 2) Log("共有フォルダ "_sj + source + " 検索失敗..."_sj);
    return false;
  }

  // The fetches of missing archives that follow must not hide how the page's request ended.
  struct PageResult {
    TAcisSvr &svr;
    std::uint32_t error;
    std::string code, text, modified, cause;
    explicit PageResult(TAcisSvr &s)
        : svr(s),
          error(s.LastError),
          code(s.StatusCode),
          text(s.StatusText),
          modified(s.LastModified),
          cause(s.ErrorText) {}
    // Runs when CheckUpdate returns, after the archive fetches, so the caller sees the page
    // request's status and error rather than the last archive's.
    ~PageResult() {
      svr.LastError = error;
      svr.ErrorText = cause;
      svr.StatusCode = code;
      svr.StatusText = text;
      svr.LastModified = modified;
    }
  };

  if (kind == 2) {
    std::string mirror = GetTorvSiteUrl(OptionData->DownSiteTorvDB);
    bool result = Download(mirror + "update.txt", pending, saved);
    // A 304 answer means the saved page is current, not that the check failed.
    CheckFailed = !result && StatusCode != "304";
    if (!CheckFailed && damaged(mirror + "update.txt")) return false;
    PageResult keep(*this);
    std::string toroku = JoinPath(DataFolder(), "toroku.zip");
    // The archive is fetched only when no page was fetched and no local copy is at hand.
    if (!result && !fs::exists(FsPath(toroku))) Download(mirror + "toroku.zip", toroku);
    return result;
  }

  // A saved page that cannot be stat'ed gives time 0, so any readable Last-Modified counts as
  // newer.
  std::time_t old_time = GetFileWriteTime(saved);
  const std::string address = GetPublisherUrl(kind == 0 ? "/ddata/index2.htm" : "/ddata/index.htm");
  bool fetched = Download(address, pending, saved);
  // A fetched page counts as newer only when its Last-Modified is later than the saved page's
  // write time, e.g. saved at 10:00 UTC and Last-Modified 09:00 UTC gives false.
  bool result = fetched && HttpDateToDateTime(LastModified) > old_time;
  CheckFailed = !fetched && StatusCode != "304";
  if (!CheckFailed && damaged(address)) return false;
  PageResult keep(*this);

  // For kind 0 the CSV archive names are read from the current page, the pending one first; names
  // left empty are skipped and each missing archive is fetched.
  if (kind == 0) {
    TCsvFileNames names;
    ReadCsvFileNames(names);
    for (const std::string *name : {&names.Kihon, &names.Tekiyo1, &names.Tekiyo2}) {
      if (name->empty()) continue;
      std::string target = JoinPath(DataFolder(), *name);
      if (!fs::exists(FsPath(target))) Download(GetPublisherUrl("/ddata/datacsv/" + *name), target);
    }
  } else {
    // For three parts the remote name has another extension than the local one; each is saved
    // under the local .zip name.
    struct Part {
      const char *name, *remote;
    } parts[] = {
        {"登録基本部.zip", "登録基本部.zip"},
        {"登録適用部一.zip", "登録適用部一.lzh"},
        {"登録適用部二.zip", "登録適用部二.lzh"},
        {"登録適用部三.zip", "登録適用部三.lzh"},
        {"登録適用部四.zip", "登録適用部四.zip"},
    };
    for (const Part &p : parts) {
      // The part names are written in UTF-8 and converted to cp932 like the other text here.
      std::string target = JoinPath(DataFolder(), cp932::FromUtf8(p.name));
      if (!fs::exists(FsPath(target)))
        Download(GetPublisherUrl("/ddata/data/"_sj + cp932::FromUtf8(p.remote)), target);
    }
  }
  return result;
}

// ---- start-up refresh of the ready-made databases

namespace {

// Puts the database of a fetched archive in place: unpacked beside the database folder, it
// takes the old one's place only when it is whole; whatever else the archive holds stays
// unplaced. A failed extraction or a database that is not whole is logged and the archive
// removed, so that the next check fetches it again instead of finding the local copy
// current; the database in place stays as it was.
void UnpackDatabase(TAcisSvr &svr, const std::string &archive, const char *database) {
  std::string failure;
  {
    TDatabaseStaging staging(OptionData->DbFolder, database);
    std::string output;
    const bool extracted = staging.Extract(archive, output);
    // Entries left unplaced are logged whether or not the extraction succeeded.
    for (const std::string &line : staging.Unplaced(archive)) svr.Log(line);
    if (!extracted)
      failure = archive + ": " + output;
    else if (const std::string defect = staging.Defect(); !defect.empty())
      failure = archive + ": " + defect;
    else if (staging.Place(failure)) {
      for (const std::string &line : staging.Carried()) svr.Log(line);
      return;
    }
  }
  svr.Log(failure);
  svr.Log(archive + " 解凍失敗"_sj);
  std::error_code ec;
  fs::remove(FsPath(archive), ec);
}

// Fetches one ready-made archive and puts its database in place; the log says how the fetch
// ended. no_answer leads the line for a fetch that got no answer at all.
void FetchDatabase(TAcisSvr &svr, const std::string &address, const std::string &local, const char *database,
                   const std::string &no_answer) {
  const bool fetched = svr.Download(address, local);
  // An empty outcome means neither a status nor an error text came back, so the log names the
  // internet error code instead.
  if (const std::string outcome = svr.DownloadOutcome(fetched); !outcome.empty())
    svr.Log(outcome);
  else
    svr.Log(no_answer + InetErrorName(svr.LastError) + " サーバー接続失敗!"_sj);
  if (fetched) {
    svr.Log(std::string(database) + " 更新"_sj);
    UnpackDatabase(svr, local, database);
  }
}

}  // namespace

void CheckDbUpdate(ILogTarget *log) {
  TBusyCursor busy;
  if (DebugMode && log) log->AddLine("SQLiteDbDownload  start...");
  TAcisSvr svr;
  svr.LogMemo = log;
  svr.Log("SQLiteDB データ更新確認..."_sj);
  if (DebugMode) {
    svr.Log("ProxyUsername " + svr.ProxyUsername);
    // The password itself never goes into a log that may be saved to a file.
    svr.Log("ProxyPassword " + std::string(svr.ProxyPassword.empty() ? "" : "********"));
    svr.Log("ProxyManual " + BoolTo01(svr.ProxyManual));
    svr.Log("ProxyName " + svr.ProxyName);
    svr.Log("ProxyBypass " + svr.ProxyBypass);
  }
  if (!IsInternetConnected()) {
    svr.Log("インターネット接続なし。更新確認省略..."_sj);
    return;
  }
  std::string local = JoinPath(DataFolder(), "acis.zip");
  std::string address = GetDataSiteUrl() + "acis.zip";
  svr.Log(address);
  std::string message;
  bool go = true;
  if (fs::exists(FsPath(local))) {
    if (CheckHttpModified(address, local, message)) {
      svr.Log(message);
      // NoUpdateCheck skips the question and updates at once.
      go = OptionData->NoUpdateCheck ||
           UiServices().MessageBox("新しい acis.db があります。\r\nデータを更新します"_sj, "確認"_sj,
                           MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
    } else {
      svr.Log(message);
      go = false;
    }
  }
  if (go) FetchDatabase(svr, address, local, "acis.db", "Status -> ");
  // message is empty when there was no local acis.zip, so then spec.zip is always fetched.
  if (message == "StatusCode なし サーバ接続失敗!"_sj) return;

  std::string spec_local = JoinPath(DataFolder(), "spec.zip");
  std::string spec_address = GetDataSiteUrl() + "spec.zip";
  svr.Log(spec_address);
  FetchDatabase(svr, spec_address, spec_local, "spec.db", "Status");
}

// Copies acis.zip and spec.zip from the shared folder when the share holds one newer than the
// local copy, or there is no local copy, and puts each database in place; a file missing from the
// share is logged as no update.
void UpdateFromSharedFolder(ILogTarget *log) {
  TBusyCursor busy;
  TAcisSvr svr;
  svr.LogMemo = log;
  for (const auto &[file, database] : {std::pair{"acis.zip", "acis.db"}, std::pair{"spec.zip", "spec.db"}}) {
    std::string source = JoinPath(OptionData->dirLAN, file);
    std::string target = JoinPath(DataFolder(), file);
    std::string message;
    bool newer = fs::exists(FsPath(source)) &&
                 (!fs::exists(FsPath(target)) || IsNewerFile(source, target, message));
    if (newer) {
      svr.Log(std::string(file) + " 更新あり"_sj);
      if (CopyFileToFolder(source, target)) UnpackDatabase(svr, target, database);
    } else {
      svr.Log(std::string(file) + " 更新なし"_sj);
    }
  }
}

// ---- free operations

bool IsInternetConnected() {
  // flags receives the kind of connection, which is not used here.
  unsigned flags = 0;
  return GetConnectedState(flags);
}

// Codes not listed give an empty name.
std::string InetErrorName(std::uint32_t code) {
  switch (code) {
    case INET_ERROR_NOT_CONNECTED: return "INET_ERROR_NOT_CONNECTED";
    case INET_ERROR_OFFLINE: return "INET_ERROR_OFFLINE";
    case INET_ERROR_INTERNET_OPEN: return "INET_ERROR_INTERNET_OPEN";
    case INET_ERROR_OPEN_URL: return "INET_ERROR_OPEN_URL";
    case INET_ERROR_HTTP_QUERY_INFO: return "INET_ERROR_HTTP_QUERY_INFO";
    case INET_ERROR_READ_FILE: return "INET_ERROR_READ_FILE";
    case INET_ERROR_HTTP_STATUS_CODE: return "INET_ERROR_HTTP_STATUS_CODE";
    default: return std::string();
  }
}

// Read by position, "Wed, 09 Dec 2026 01:02:03 GMT". The result is UTC, like the file
// times it is compared with.
std::time_t HttpDateToDateTime(const std::string &text) {
  static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  auto number = [&](std::size_t pos, std::size_t len, int &out) {
    if (pos + len > text.size()) return false;
    out = 0;
    for (std::size_t i = pos; i < pos + len; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      out = out * 10 + (text[i] - '0');
    }
    return true;
  };
  std::tm tm{};
  // Fields sit at fixed places: day at 5, month name at 8, year at 12, hour, minute and second at
  // 17, 20 and 23; in "Wed, 09 Dec 2026 01:02:03 GMT" the bytes from 8 are "Dec".
  int day, year, hour, minute, second, month = -1;
  if (text.size() >= 11)
    for (int m = 0; m < 12; ++m)
      if (text.compare(8, 3, kMonths[m]) == 0) month = m;
  // A text that does not read, an empty one included, gives the current time; a second of 60 is
  // allowed for a leap second.
  if (month < 0 || !number(5, 2, day) || !number(12, 4, year) || !number(17, 2, hour) ||
      !number(20, 2, minute) || !number(23, 2, second) || day < 1 || day > 31 || hour > 23 ||
      minute > 59 || second > 60)
    return std::time(nullptr);
  tm.tm_mday = day;
  tm.tm_mon = month;
  tm.tm_year = year - 1900;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // timegm reads the fields as UTC, so the local time zone does not shift the result.
  return timegm(&tm);
}

// Turns a page's date sentence into the short form stored as the data date, or the not-known text
// when neither form matches; when both match, the second form wins.
std::string ExtractDataAsOfText(const std::string &text) {
  std::string result = "更新日不明"_sj;
  if (Contains(text, "分を反映した農薬登録情報です"_sj)) {
    std::string t = text;
    t = Replace(t, "本ファイルは、"_sj, "");
    t = Replace(t, "「"_sj, "");
    t = Replace(t, "」"_sj, "");
    t = Replace(t, "分を反映した農薬登録情報です。"_sj, "反映"_sj);
    // Era years become Western years by adding the year before the era's first: Heisei 25 to 31
    // gives 2013 to 2019, Reiwa 2 to 12 gives 2020 to 2030, and the first Reiwa year, written with
    // 元, gives 2019.
    for (int y = 25; y <= 31; ++y)
      t = Replace(t, "平成"_sj + std::to_string(y), std::to_string(1988 + y));
    t = Replace(t, "令和元"_sj, "2019");
    for (int y = 2; y <= 12; ++y)
      t = Replace(t, "令和"_sj + std::to_string(y), std::to_string(2018 + y));
    t = Replace(t, "'", "");
    result = t;
  }
  // The line of the other form, outside an HTML comment, loses its tags; the opening full-width
  // bracket becomes a joining word and the closing one goes.
  if (Contains(text, "反映分"_sj) && !Contains(text, "<!--")) {
    std::string t = StripTags(text);
    t = Replace(t, "反映分"_sj, "反映"_sj);
    t = Replace(t, "）"_sj, "");
    t = Replace(t, "（"_sj, "及び"_sj);
    t = Replace(t, "失効も反映しています"_sj, "失効反映"_sj);
    result = t;
  }
  return result;
}

// Double-byte characters pass whole, so their trail bytes are never read as separators; single
// bytes must not be control characters or any of the listed path, wildcard and address characters.
// "x.zip" passes, "a..b.zip" fails for its "..".
bool IsPlainFileName(const std::string &name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (std::size_t i = 0; i < name.size(); i = cp932::NextChar(name, i)) {
    if (cp932::CharLen(name, i) == 2) continue;
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F || std::string_view("/\\:*?\"<>|#%&").find(static_cast<char>(c)) !=
                                     std::string_view::npos)
      return false;
  }
  return name.find("..") == std::string::npos;
}

// Reads the archive names from the kind 0 page, the pending one first, by finding "zip" followed
// by the link's end and the part's title, then taking the text back to the nearest "datacsv/"; a
// later matching line overwrites an earlier one's name.
void ReadCsvFileNames(TCsvFileNames &names) {
  std::string path = CurrentPagePath(0);
  if (!fs::exists(FsPath(path))) return;
  const std::string link = "\" target =\"_blank\">";
  struct Target {
    std::string part;
    std::string *name;
  } targets[] = {{"登録基本部"_sj, &names.Kihon},
                 {"登録適用部一"_sj, &names.Tekiyo1},
                 {"登録適用部二"_sj, &names.Tekiyo2}};
  for (const std::string &line : ReadUtf8Lines(path)) {
    for (const Target &t : targets) {
      std::size_t hit = FindSjis(line, "zip" + link + t.part);
      if (hit == std::string::npos) continue;
      // The name runs from just after "datacsv/" to just before the quote, so "datacsv/k.zip\"
      // target ..." gives "k.zip".
      std::size_t end = hit + 3;  // the link's closing quote
      std::size_t start = line.rfind("datacsv/", hit);
      if (start == std::string::npos) continue;
      start += 8;
      std::string name = line.substr(start, end - start);
      // The name goes into a path and an address: only a plain file name will do.
      if (IsPlainFileName(name)) *t.name = name;
    }
  }
}

namespace {

// The number of ASCII digits from at on, at most max.
std::size_t DigitsAt(std::string_view text, std::size_t at, std::size_t max) {
  std::size_t n = 0;
  while (at + n < text.size() && n < max && text[at + n] >= '0' && text[at + n] <= '9') ++n;
  return n;
}

// The text as the date check reads it: full-width digits and blanks as their ASCII forms,
// and a blank dropped unless it parts two digits ("令和 8年" reads as "令和8年").
std::string DateReading(const std::string &text) {
  const std::string wide_blank = "　"_sj, wide_zero = "０"_sj;
  std::string read;
  for (std::size_t i = 0; i < text.size(); i = cp932::NextChar(text, i)) {
    if (cp932::CharLen(text, i) == 2) {
      const std::string c = text.substr(i, 2);
      if (c == wide_blank) {
        read += ' ';
        continue;
      }
      // ０ to ９ are one run of second bytes after the same lead byte.
      if (c[0] == wide_zero[0] && c[1] >= wide_zero[1] && c[1] <= wide_zero[1] + 9) {
        read += static_cast<char>('0' + (c[1] - wide_zero[1]));
        continue;
      }
      read += c;
      continue;
    }
    read += text[i];
  }
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::string kept;
  for (std::size_t i = 0; i < read.size(); ++i) {
    // A blank is kept only between two digits: "2026 年" reads "2026年", while "1 2" stays.
    if (read[i] == ' ' && !(i > 0 && digit(read[i - 1]) && i + 1 < read.size() && digit(read[i + 1]))) continue;
    kept += read[i];
  }
  return kept;
}

}  // namespace

// Gives the first date in the text that reads as year, month and day, as YYYY-MM-DD, or empty when
// none does; each 年 is tried in turn from the start.
std::string DataDay(const std::string &written) {
  const std::string text = DateReading(written);
  const std::string year = "年"_sj, month = "月"_sj, day = "日"_sj, first = "元"_sj;
  auto number = [&](std::size_t at, std::size_t digits) { return std::stoi(text.substr(at, digits)); };
  for (std::size_t y = FindSjis(text, year); y != std::string::npos; y = FindSjis(text, year, y + year.size())) {
    std::size_t digits = 0;
    while (digits < y && text[y - digits - 1] >= '0' && text[y - digits - 1] <= '9') ++digits;
    int year_number = 0;
    if (digits == 4) {
      year_number = number(y - 4, 4);
    } else if (digits <= 2) {
      std::size_t era = y - digits;
      int in_era = digits > 0 ? number(era, digits) : 0;
      // 元 with no digits stands for the first year of the era.
      if (digits == 0 && era >= first.size() && cp932::IsCharBoundary(text, era - first.size()) &&
          text.compare(era - first.size(), first.size(), first) == 0) {
        era -= first.size();
        in_era = 1;
      }
      // The eras the publisher's dates are written in, by the year before their first.
      if (in_era > 0 && era >= 4 && cp932::IsCharBoundary(text, era - 4)) {
        if (text.compare(era - 4, 4, "令和"_sj) == 0) year_number = 2018 + in_era;
        if (text.compare(era - 4, 4, "平成"_sj) == 0) year_number = 1988 + in_era;
      }
    }
    if (year_number == 0) continue;
    std::size_t at = y + year.size();
    const std::size_t m = DigitsAt(text, at, 2);
    if (m == 0 || text.compare(at + m, month.size(), month) != 0) continue;
    const int month_number = number(at, m);
    // Month and day must follow at once with one or two digits each; day 31 is taken in any month.
    if (month_number < 1 || month_number > 12) continue;
    at += m + month.size();
    const std::size_t d = DigitsAt(text, at, 2);
    if (d == 0 || text.compare(at + d, day.size(), day) != 0) continue;
    const int day_number = number(at, d);
    if (day_number < 1 || day_number > 31) continue;
    char buffer[16];
    // "令和8年3月5日" gives year 2018 + 8 and prints as "2026-03-05".
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year_number, month_number, day_number);
    return buffer;
  }
  return {};
}

std::string StoredText(const std::string &text) { return cp932::FromUtf8(cp932::ToUtf8(text)); }

std::string PageDataAsOf(const std::string &page, int kind) {
  std::string result;
  // For kind 0 the last dated line outside a comment wins; kind 1 and other kinds give an empty
  // date.
  if (kind == 0) {
    // As the build reads the publisher's CSV page: the last dated line outside a comment.
    for (const std::string &line : ReadUtf8Lines(page))
      if (FindSjis(line, "反映分"_sj) != std::string::npos && FindSjis(line, "<!--") == std::string::npos)
        result = ExtractDataAsOfText(line);
  } else if (kind == 2) {
    // The kind 2 page is read as its first line only, without the UTF-8 conversion ReadUtf8Lines
    // makes.
    std::ifstream f(FsPath(page), std::ios::binary);
    std::string line;
    if (std::getline(f, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      result = ExtractDataAsOfText(line);
    }
  }
  return StoredText(result);
}

// Unlike PageDataAsOf, kinds 0 and 1 take the first dated line and only strip its tags, so the
// date shown can differ from the stored one; an empty result shows as the not-known text.
std::string OfferedDataDate(const std::string &page, int kind) {
  std::string result;
  if (kind == 0 || kind == 1) {
    // The publisher's date line as the page shows it: the first one outside a comment.
    for (const std::string &line : ReadUtf8Lines(page))
      if (Contains(line, "反映分"_sj) && !Contains(line, "<!--")) {
        result = Replace(StripTags(line), "反映分"_sj, "反映"_sj);
        break;
      }
  } else {
    result = PageDataAsOf(page, 2);
  }
  return result.empty() ? "不明"_sj : result;
}

std::string SavedPagePath(int kind) { return JoinPath(DataFolder(), PageName(kind)); }

// The pending page is a dot-named sibling of the saved one: update.htm has .update.htm.new beside
// it.
std::string PendingPagePath(int kind) { return JoinPath(DataFolder(), "." + std::string(PageName(kind)) + ".new"); }

std::string CurrentPagePath(int kind) {
  const std::string pending = PendingPagePath(kind);
  std::error_code ec;
  // The error_code keeps a failed check from throwing; the saved path is then given.
  return fs::is_regular_file(FsPath(pending), ec) ? pending : SavedPagePath(kind);
}

void CommitPendingPage(int kind) {
  const std::string pending = PendingPagePath(kind);
  std::error_code ec;
  // Errors are not reported: a failed rename leaves the pending page, which the next CheckUpdate
  // discards.
  if (fs::is_regular_file(FsPath(pending), ec)) fs::rename(FsPath(pending), FsPath(SavedPagePath(kind)), ec);
}

void DiscardPendingPage(int kind) {
  std::error_code ec;
  fs::remove(FsPath(PendingPagePath(kind)), ec);
}

// Gives an empty text for a page that is missing or reads well, otherwise the reason to show; kind
// 1 pages get only the empty-file test.
std::string PageDamage(const std::string &page, int kind) {
  std::error_code ec;
  if (!fs::is_regular_file(FsPath(page), ec)) return {};
  std::string head;
  {
    std::ifstream f(FsPath(page), std::ios::binary);
    head.resize(4096);
    f.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(f.gcount()));
  }
  // Only the first 4096 bytes are read; whole tells whether they are all the file, so a longer
  // file whose head is all blanks is not called empty. A size that cannot be read comes back as
  // the largest value, and the page is then not whole.
  const bool whole = fs::file_size(FsPath(page), ec) <= head.size();
  if (head.rfind("\xEF\xBB\xBF", 0) == 0) head.erase(0, 3);
  if (whole && head.find_first_not_of(" \t\r\n") == std::string::npos)
    return "ファイルが空です。ダウンロード元のファイルを確かめ、しばらくしてから再実行してください"_sj;
  if (kind == 0 || kind == 2) {
    const std::string date = PageDataAsOf(page, kind);
    if (date.empty() || date == "更新日不明"_sj)
      return "データの日付が書かれていません。ページが別物か壊れています。ダウンロード元のファイルを確かめ、しばらくしてから再実行してください"_sj;
    // A date damaged on its way would be stored as the data date and shown as one.
    if (DataDay(date).empty())
      return "データの日付が読めません("_sj + date +
             ")。ページが壊れています。ダウンロード元のファイルを確かめ、しばらくしてから再実行してください"_sj;
  }
  return {};
}

bool CopyFileToFolder(const std::string &source, const std::string &target) {
  TBusyCursor busy;
  TShfOperation op;
  // Copies with no confirmation prompts; a zero result from the operation is success.
  op.OperationF = foCOPY;
  op.Options.FILESONLY = true;
  op.Options.NOCONFIRMATION = true;
  op.FromFFList = {source};
  op.ToFolder = target;
  op.ProgressTitle = source + "をコピーしています"_sj;
  return op.Execute() == 0;
}

std::time_t GetFileWriteTime(const std::string &path) {
  struct stat st {};
  // A file that cannot be stat'ed gives 0; the nanosecond part of the time is dropped.
  if (::stat(FsPath(path).c_str(), &st) != 0) return 0;
  return st.st_mtim.tv_sec;
}

namespace {

// True when both files can be read and hold the same bytes.
bool SameBytes(const std::string &a, const std::string &b) {
  std::error_code ec1, ec2;
  const auto size_a = fs::file_size(FsPath(a), ec1), size_b = fs::file_size(FsPath(b), ec2);
  if (ec1 || ec2 || size_a != size_b) return false;
  std::ifstream fa(FsPath(a), std::ios::binary), fb(FsPath(b), std::ios::binary);
  if (!fa || !fb) return false;
  // Sizes already match, so both reads return equal counts until the read that returns 0 bytes,
  // where a read error still makes the answer false.
  std::vector<char> ba(1 << 16), bb(1 << 16);
  for (;;) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    const std::streamsize na = fa.gcount(), nb = fb.gcount();
    if (na != nb || !std::equal(ba.begin(), ba.begin() + na, bb.begin())) return false;
    if (na == 0) return !fa.bad() && !fb.bad();
  }
}

}  // namespace

bool IsNewerFile(const std::string &source, const std::string &target, std::string &message) {
  // A missing source is never newer; a missing target always makes the source newer.
  if (!fs::exists(FsPath(source))) {
    message = "コピー元:"_sj + source + " なし"_sj;
    return false;
  }
  if (!fs::exists(FsPath(target))) {
    message = "コピー先:"_sj + target + " なし"_sj;
    return true;
  }
  const std::time_t source_time = GetFileWriteTime(source), target_time = GetFileWriteTime(target);
  // Source time 1000 against target 999 is newer, 1000 against 1000 depends on the bytes, and 999
  // against 1000 is not newer.
  if (source_time > target_time) {
    message = source + " > " + target;
    return true;
  }
  // An equal time says nothing where the share's clock or time resolution is coarse, or a
  // copy kept its time: a file that differs from the copy at hand is then a new one. An older
  // file is a source that went back, and the newer copy at hand stays.
  if (source_time == target_time && !SameBytes(source, target)) {
    message = source + " <> " + target + " (内容が異なります)"_sj;
    return true;
  }
  message = "更新なし"_sj;
  return false;
}

bool ExtractArchive(const std::string &archive, const std::string &folder, std::string &output) {
  TplArchiever7ZIP arc(nullptr);
  return arc.Extract(archive, folder, output);
}

// A temporary folder beside the given path, made on construction and removed with its contents on
// destruction; errors in either step are ignored.
TUnpackFolder::TUnpackFolder(const std::string &beside) : FPath(TempBeside(FsPath(beside))) {
  std::error_code ec;
  fs::create_directories(FPath, ec);
}

TUnpackFolder::~TUnpackFolder() {
  std::error_code ec;
  fs::remove_all(FPath, ec);
}

bool TUnpackFolder::Extract(const std::string &archive, std::string &output) {
  return ExtractArchive(archive, FromFsPath(FPath), output);
}

bool TUnpackFolder::Holds(const std::string &name) const {
  std::error_code ec;
  const fs::path file = FPath / FsPath(name);
  // is_regular_file follows links, so a link is refused on its own: an archive entry linking
  // elsewhere is not taken as the database.
  return fs::is_regular_file(file, ec) && !fs::is_symlink(file, ec);
}

std::string MissingEntryText(const std::string &name) {
  return name + " が書庫に入っていません。書庫が別物か壊れています"_sj;
}
