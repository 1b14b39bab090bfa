/*
 * Builds SQL clause fragments from user words and list items, and converts date texts and counts
 * file lines for the database build. Word lists pass through SplitWordList, and JoinQuoted then
 * pastes each word after a head, through SqlQuoted, joined by a separator. Crop conditions clean
 * their list once with WithoutEmptyListItems and feed it to CropRegexLiteral twice, with '%' for
 * the inclusion and '!' for the exclusion. Both date functions return their result through DotDate
 * and raise Exception on bad input. No function keeps state between calls.
 */
#include "engine/acdb_clauses.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string_view>
#include <system_error>

#include "engine/Exception.h"
#include "engine/SQLite.h"
#include "engine/SakuUtil.h"
#include "engine/TextHelpers.h"
#include "platform/cp932.h"
#include "platform/fspath.h"

using namespace cp932::literals;

namespace {

// Each word as head + the literal of (open + word + close), joined by sep.
std::string JoinQuoted(const std::vector<std::string> &words, const std::string &head,
                       const std::string &open, const std::string &close, const std::string &sep) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += sep;
    out += head + SqlQuoted(open + words[i] + close);
  }
  return out;
}

// An item that names nothing: blanks alone (the full-width one too) and quote marks, which
// every crop pattern drops.
bool IsEmptyListItem(std::string_view item) {
  // Stepping by CharLen tests only the first byte of each character, so the trail byte of a
  // double-byte character is never mistaken for a blank or a quote.
  for (std::size_t i = 0; i < item.size(); i += cp932::CharLen(item, i)) {
    if (item.substr(i, 2) == "\x81\x40") continue;  // the full-width blank
    const char c = item[i];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\'' && c != '"') return false;
  }
  return true;
}

// Include and exclude conditions of the crops: the inclusion over the included text, the
// exclusion (with the open-field switch) over the excluded one.
std::string CropIncludeExclude(const std::string &included, bool sw, const std::string &excluded,
                               const std::string &list) {
  // The list is cleaned once, so the inclusion and exclusion patterns are built from the same
  // items.
  const std::string crops = WithoutEmptyListItems(list);
  return " " + included + " REGEXP " + CropRegexLiteral(crops, '%', sw) + " AND " + excluded +
         " NOT REGEXP " + CropRegexLiteral(crops, '!', true);
}

}  // namespace

std::string WithoutEmptyListItems(const std::string &list) {
  std::string out;
  bool dropped = false, quoted = false;
  std::size_t start = 0;
  // The loop runs up to i == size so that the item after the last comma is judged too; past the
  // end it steps by 1, which ends the loop.
  for (std::size_t i = 0; i <= list.size(); i += i < list.size() ? cp932::CharLen(list, i) : 1) {
    // A doubled quote toggles twice and leaves the state unchanged, so in "'a,b',c" the first
    // comma stays inside its item.
    if (i < list.size() && list[i] == '\'') quoted = !quoted;
    if (i < list.size() && (quoted || list[i] != ',')) continue;
    const std::string_view item = std::string_view(list).substr(start, i - start);
    start = i + 1;
    // For example, "a,,b" gives the items "a", "" and "b"; the empty one is dropped and "a,b"
    // comes back.
    if (IsEmptyListItem(item)) {
      dropped = true;
      continue;
    }
    if (!out.empty()) out += ',';
    out += item;
  }
  return dropped ? out : list;
}

std::vector<std::string> SplitWordList(const std::string &words) {
  // Both kinds of blank become commas before the split, so SplitDelimitedText only has to handle
  // commas.
  std::string s = ReplaceAllText(words, " ", ",");
  s = ReplaceAllText(s, "　"_sj, ",");
  return SplitDelimitedText(s);
}

std::string AndIfBoth(const std::string &a, const std::string &b) {
  return !a.empty() && !b.empty() ? " AND " : "";
}

std::string WhereIfNotEmpty(const std::string &a) { return a.empty() ? "" : " WHERE "; }

std::string LikeOrCond(const std::string &words, const std::string &field) {
  return JoinQuoted(SplitWordList(words), field + " LIKE ", "", "", " or ");
}

std::string SakumotsuBetsumeiMatchOr(const std::string &words, const std::string &field) {
  // Each word is wrapped in % on both sides inside its quotes; the word w gives
  // concat('、',field,betsumei) MATCH '%w%'.
  return JoinQuoted(SplitWordList(words), "concat('、',"_sj + field + ",betsumei) MATCH ", "%", "%",
                    " or ");
}

std::string SakumotsuMatchOr(const std::string &words) {
  return JoinQuoted(SplitWordList(words), "sakumotsu MATCH ", "", "", " or ");
}

std::string QuotedCommaList(const std::string &words) {
  return JoinQuoted(SplitWordList(words), "", "", "", ",");
}

std::string RegexpAlternation(const std::string &words) {
  const std::vector<std::string> list = SplitWordList(words);
  std::string alternation;
  // The words are joined unquoted and the whole group is quoted once, so ["a","b"] gives '(a|b)'.
  for (std::size_t i = 0; i < list.size(); ++i) alternation += (i > 0 ? "|" : "") + list[i];
  return SqlQuoted("(" + alternation + ")");
}

std::string InListCond(const std::string &commaText, const std::string &field) {
  if (commaText.empty() || commaText == "全て"_sj) return "";
  // The items are split on commas alone, not with SplitWordList, so blanks stay inside an item;
  // "A,B" over field f gives " f IN ('A','B')".
  return " " + field + " IN (" + JoinQuoted(SplitDelimitedText(commaText), "", "", "", ",") + ")";
}

std::string CropRegexpCond(const std::string &crops) {
  return CropIncludeExclude("concat('、', sakumotsu, betsumei)"_sj, true,
                            "concat('、', sakumotsu, betsumei)"_sj, crops);
}

std::string SakumotsuRegexpCond(const std::string &crops) {
  return CropIncludeExclude("sakumotsu", false, "sakumotsu", crops);
}

std::string CropRubyRegexpCond(const std::string &crops) {
  // Only the inclusion text adds the reading, so a match by reading can include a row, while the
  // exclusion still tests the names alone.
  return CropIncludeExclude("concat('、', sakumotsu, betsumei, ruby)"_sj, true,
                            "concat('、', sakumotsu, betsumei)"_sj, crops);
}

std::string ComboItemCode(const std::string &item) {
  if (item.size() <= 5) return "";
  // The code is the first five bytes with leading blanks removed; "   12 x" gives "12", and five
  // blanks give "".
  std::string code = item.substr(0, 5);
  std::size_t first = code.find_first_not_of(' ');
  return first == std::string::npos ? "" : code.substr(first);
}

std::string ComboItemText(const std::string &item) {
  if (item.size() <= 5) return "";
  // Byte 5 is the separator and is skipped; an item of exactly six bytes has an empty name.
  return item.size() > 6 ? item.substr(6) : "";
}

std::string ToZenkakuKana(const std::string &text) {
  return text.empty() ? "" : HankakuKanaToZenkaku(text);
}

namespace {

using namespace std::chrono;

constexpr long long kFirstDay = -693593;  // 0001-01-01
constexpr long long kLastDay = 2958465;   // 9999-12-31

std::string DotDate(const year_month_day &ymd) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d.%02u.%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return buf;
}

[[noreturn]] void NotADate(const std::string &text) {
  throw Exception("'" + text + "' is not a valid date");
}

bool AllDigits(const std::string &s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

std::string SerialToDateText(const std::string &dayNumber) {
  std::size_t i = dayNumber.find_first_not_of(' ');
  std::string digits = i == std::string::npos ? "" : dayNumber.substr(i);
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.erase(0, 1);
  }
  // At most nine digits keeps std::stoll far from overflow, so the range test below always runs; a
  // trailing blank fails AllDigits.
  if (!AllDigits(digits) || digits.size() > 9)
    throw Exception("'" + dayNumber + "' is not a valid integer value");
  long long n = std::stoll(digits) * (negative ? -1 : 1);
  if (n < kFirstDay || n > kLastDay) NotADate(dayNumber);
  // Day 0 is 1899-12-30, so "1" gives "1899.12.31" and "-2" gives "1899.12.28".
  return DotDate(year_month_day{sys_days{1899y / December / 30} + days{n}});
}

std::string DateTextNormalize(const std::string &dateText) {
  std::size_t b = dateText.find_first_not_of(' ');
  std::size_t e = dateText.find_last_not_of(' ');
  if (b == std::string::npos) NotADate(dateText);
  std::string s = dateText.substr(b, e - b + 1);
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = s.find('/', start);
    // When no slash is left, slash - start reaches past the end, so the last part runs to the end
    // of the text; "5/" yields an empty part, which fails AllDigits below.
    parts.push_back(s.substr(start, slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (parts.size() < 2 || parts.size() > 3) NotADate(dateText);
  for (const std::string &p : parts)
    if (!AllDigits(p) || p.size() > 4) NotADate(dateText);
  // The current year comes from the system clock's date, counted in UTC.
  const int today = static_cast<int>(year_month_day{floor<days>(system_clock::now())}.year());
  int y = today;
  std::size_t k = 0;
  if (parts.size() == 3) {
    y = std::stoi(parts[0]);
    // A one- or two-digit year gets the century of T = current year - 50 and is moved up a century
    // if it falls below T. With T = 1975, "30" gives 2030 and "80" gives 1980.
    if (parts[0].size() <= 2) {  // within fifty years of today
      int threshold = today - 50;
      y += threshold / 100 * 100;
      if (y < threshold) y += 100;
    }
    k = 1;
  }
  year_month_day ymd{year{y}, month{static_cast<unsigned>(std::stoi(parts[k]))},
                     day{static_cast<unsigned>(std::stoi(parts[k + 1]))}};
  // ok() rejects a month of 0 or 13 and day numbers such as 2/30; the year test catches "0" and a
  // year pushed past 9999.
  if (y < 1 || y > 9999 || !ymd.ok()) NotADate(dateText);
  return DotDate(ymd);
}

int CountTextLines(const std::string &path) {
  std::error_code ec;
  std::filesystem::path p = FsPath(path);
  // An exists() check that fails with an error code also counts as a missing file and returns -1.
  if (!std::filesystem::exists(p, ec)) return -1;
  std::ifstream in(p, std::ios::binary);
  if (!in) throw Exception("Cannot open file \"" + path + "\"");
  int lines = 0;
  bool open_line = false;  // characters seen since the last line end
  char prev = 0;
  char buf[65536];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i) {
      char c = buf[i];
      if (c == '\n') {
        // A CR counts its line at once, so the LF of a CRLF pair adds nothing; prev carries over
        // between reads, so a pair split across two buffers still counts once. "a\r\nb" gives 2.
        if (prev != '\r') ++lines;
        open_line = false;
      } else if (c == '\r') {
        ++lines;
        open_line = false;
      } else {
        open_line = true;
      }
      prev = c;
    }
    if (in.eof()) break;
  }
  if (in.bad()) throw Exception("Read error in file \"" + path + "\"");
  return lines + (open_line ? 1 : 0);
}
