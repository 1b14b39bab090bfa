/*
 * Registers the program's SQL functions on a connection and supplies the kana, case and width
 * folding that they and the preconv macro use. StrConv and StrConvToUtf8 turn a flags string into
 * a Folding, read the UTF-8 input as CP932 and map it through one table per flag set, built on
 * first use from FoldSlowly, which runs the steps in order. The functions read SQLite values as
 * UTF-8 or UTF-16 text; regexp, re_replace and extnum share the connection's TPcreRegEx, which
 * they get as user data at registration. RegisterSqlFunctions installs each entry of kFunctions
 * once per encoding, each wrapped by the guard templates. ToSqliteText converts SQL text to UTF-8
 * and replaces each preconv('text'[, 'flags']) call with its folded text as a quoted literal.
 */
#include "engine/SqlFunctions.h"

#include <sqlite3.h>

#include <array>
#include <charconv>
#include <cmath>
#include <memory>
#include <mutex>

#include "engine/PcreRegEx.h"
#include "engine/SQLite.h"
#include "engine/TextHelpers.h"
#include "platform/LocaleMap.h"
#include "platform/cp932.h"

namespace {

using namespace localemap;

// ---------------------------------------------------------------------------------------
// Folding

// The V fold of hiragana, all in the row of lead byte 0x82: trail byte to trail byte (0
// when the kana stays).
struct KanaFold {
  // Indexed by trail byte; an entry of 0 leaves the character as it is.
  std::array<unsigned char, 256> to{};
  KanaFold() {
    // Each kana string is converted to CP932 and read two bytes per character; only the trail byte
    // of the shifted code is stored, so every shift must stay inside the 0x82 row.
    auto add = [this](const char *kana_utf8, int delta) {
      const std::string s = cp932::FromUtf8(kana_utf8);
      for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
        unsigned plain = cp932::EncodeChar(cp932::DecodeChar(s, i) + delta);
        to[static_cast<unsigned char>(s[i + 1])] = static_cast<unsigned char>(plain & 0xFF);
      }
    };
    // A small kana maps to the code after it, for example ぁ to あ.
    add("ぁぃぅぇぉっゃゅょゎ", +1);                        // small kana
    // A voiced kana maps to the code before it, for example が to か.
    add("がぎぐげござじずぜぞだぢづでどばびぶべぼ", -1);  // voiced
    // A semi-voiced kana sits two codes after its plain one, for example ぱ to は.
    add("ぱぴぷぺぽ", -2);                                   // semi-voiced
  }
};

// A function-local static, so the table is built once, on first use, and its initialisation is
// thread-safe.
const KanaFold &Fold() {
  static const KanaFold fold;
  return fold;
}

// Removes every occurrence of the double-byte character code.
void RemoveChar(std::string &s, unsigned code) {
  const char lead = static_cast<char>(code >> 8), trail = static_cast<char>(code & 0xFF);
  // Compacts in place: w is the write position and never passes i.
  std::size_t w = 0;
  for (std::size_t i = 0; i < s.size();) {
    // Stepping by whole characters keeps a trail byte that equals the lead byte from being taken
    // for the start of the character.
    const std::size_t n = cp932::CharLen(s, i);
    if (!(n == 2 && s[i] == lead && s[i + 1] == trail))
      for (std::size_t k = 0; k < n; ++k) s[w++] = s[i + k];
    i += n;
  }
  s.resize(w);
}

void FoldHiragana(std::string &s) {
  const KanaFold &fold = Fold();
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = cp932::CharLen(s, i);
    // Only two-byte characters with lead byte 0x82 are looked up; stepping by CharLen keeps trail
    // bytes from being read as leads.
    if (n == 2 && static_cast<unsigned char>(s[i]) == 0x82) {
      unsigned char to = fold.to[static_cast<unsigned char>(s[i + 1])];
      if (to) s[i + 1] = static_cast<char>(to);
    }
    i += n;
  }
}

// ---------------------------------------------------------------------------------------
// Helpers over SQLite values

std::string_view Text(sqlite3_value *v) {
  // sqlite3_value_text is called before sqlite3_value_bytes, so the length is that of the UTF-8
  // form; a NULL value gives an empty view.
  const unsigned char *p = sqlite3_value_text(v);
  if (!p) return {};
  return {reinterpret_cast<const char *>(p), static_cast<std::size_t>(sqlite3_value_bytes(v))};
}

std::u16string_view Text16(sqlite3_value *v) {
  const void *p = sqlite3_value_text16(v);
  if (!p) return {};
  // The byte count is halved to give UTF-16 code units.
  return {static_cast<const char16_t *>(p), static_cast<std::size_t>(sqlite3_value_bytes16(v)) / 2};
}

void ResultText(sqlite3_context *ctx, std::string_view utf8) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go away afterwards.
  sqlite3_result_text(ctx, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

void ResultText16(sqlite3_context *ctx, std::u16string_view s) {
  sqlite3_result_text16(ctx, s.data(), static_cast<int>(s.size() * 2), SQLITE_TRANSIENT);
}

// Reports a failure of the function; the statement fails with this text (program text).
void ResultError(sqlite3_context *ctx, const std::string &message) {
  // The message is program text and is converted to UTF-8 before SQLite sees it.
  const std::string utf8 = cp932::ToUtf8(message);
  sqlite3_result_error(ctx, utf8.data(), static_cast<int>(utf8.size()));
}

// Valid only in functions registered with regex set; every other function gets null user data.
TPcreRegEx &RegEx(sqlite3_context *ctx) { return *static_cast<TPcreRegEx *>(sqlite3_user_data(ctx)); }

// A pattern argument folded once while it stays the same (SQLite keeps the data attached
// to a constant argument between rows).
struct FoldedPattern {
  // raw and flags are the key compared against the current arguments.
  std::string raw, flags;
  std::string folded;  // CP932 for match, UTF-8 for regexp
  bool leading = false, trailing = false;
};

template <typename Make>
const FoldedPattern &CachedPattern(sqlite3_context *ctx, std::string_view raw, std::string_view flags,
                                   std::unique_ptr<FoldedPattern> &fresh, Make make) {
  // Auxiliary data slot 0 belongs to argument 0, the pattern; a cached entry is reused only when
  // the flags match as well.
  auto *cached = static_cast<FoldedPattern *>(sqlite3_get_auxdata(ctx, 0));
  if (cached && cached->raw == raw && cached->flags == flags) return *cached;
  // A new entry is owned by the caller's fresh until KeepPattern hands it over.
  fresh = std::make_unique<FoldedPattern>();
  fresh->raw = raw;
  fresh->flags = flags;
  make(*fresh);
  return *fresh;
}

// Hands a freshly folded pattern to SQLite; call last, since SQLite may free it at once.
void KeepPattern(sqlite3_context *ctx, std::unique_ptr<FoldedPattern> &fresh) {
  // SQLite takes ownership and may run the deleter at once, for instance when the argument is not
  // constant, so the pattern reference must not be used after this call.
  if (fresh) sqlite3_set_auxdata(ctx, 0, fresh.release(), [](void *p) { delete static_cast<FoldedPattern *>(p); });
}

std::string_view FlagsArg(int argc, sqlite3_value **argv, int index) {
  // A missing flags argument gives an empty view, which ParseFlags reads as "KCWV".
  return argc > index ? Text(argv[index]) : std::string_view();
}

// ---------------------------------------------------------------------------------------
// strconv, match, regexp

void FnStrConv(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  // strconv(text[, flags]) returns the folded text as UTF-8.
  ResultText(ctx, StrConvToUtf8(Text(argv[0]), FlagsArg(argc, argv, 1)));
}

void FnMatch(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  std::unique_ptr<FoldedPattern> fresh;
  // match(pattern, subject[, flags]); the trailing % is stripped before the leading one, so
  // "%abc%" sets both and leaves "abc", while "%" alone sets only trailing and leaves an empty
  // pattern.
  const FoldedPattern &p = CachedPattern(ctx, Text(argv[0]), FlagsArg(argc, argv, 2), fresh, [](FoldedPattern &f) {
    std::string_view pat = f.raw;
    if (!pat.empty() && pat.back() == '%') {
      f.trailing = true;
      pat.remove_suffix(1);
    }
    if (!pat.empty() && pat.front() == '%') {
      f.leading = true;
      pat.remove_prefix(1);
    }
    f.folded = StrConv(pat, f.flags);
  });
  bool hit = false;
  // An empty folded pattern, such as that of "%", never matches.
  if (!p.folded.empty()) {
    // The subject is folded with the pattern's flags into CP932, so both sides compare in the same
    // form.
    const std::string subject = StrConv(Text(argv[1]), p.flags);
    const std::string &pat = p.folded;
    if (p.leading && p.trailing) {
      hit = FindSjis(subject, pat) != std::string::npos;
    } else if (p.trailing) {
      // A prefix comparison starts at byte 0, so it always starts on a character.
      hit = subject.compare(0, pat.size(), pat) == 0;
    } else if (p.leading) {
      // The suffix must also begin on a character boundary, so a pattern cannot match the trail
      // byte of a double-byte character together with the bytes after it.
      hit = subject.size() >= pat.size() && subject.compare(subject.size() - pat.size(), pat.size(), pat) == 0 &&
            cp932::IsCharBoundary(subject, subject.size() - pat.size());
    } else {
      hit = subject == pat;
    }
  }
  sqlite3_result_int(ctx, hit ? 1 : 0);
  // Runs after the result has been set, because p may refer to fresh.
  KeepPattern(ctx, fresh);
}

void FnRegExp(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  std::unique_ptr<FoldedPattern> fresh;
  // regexp(pattern, subject[, flags]): both pattern and subject are folded to UTF-8 with the same
  // flags.
  const FoldedPattern &p = CachedPattern(ctx, Text(argv[0]), FlagsArg(argc, argv, 2), fresh, [](FoldedPattern &f) {
    f.folded = StrConvToUtf8(f.raw, f.flags);
  });
  TPcreRegEx &re = RegEx(ctx);
  try {
    // The connection's regex object is shared with re_replace and extnum, so its options are reset
    // on every call.
    re.SetOptions({});
    re.SetRegEx(p.folded);
    re.SetSubject(StrConvToUtf8(Text(argv[1]), p.flags));
    sqlite3_result_int(ctx, re.Match() ? 1 : 0);
  } catch (const Exception &e) {
    // A failure becomes the statement's error here instead of leaving the function, and
    // KeepPattern still runs.
    ResultError(ctx, e.Message());
  }
  KeepPattern(ctx, fresh);
}

// ---------------------------------------------------------------------------------------
// concat and concat2

constexpr std::size_t kMaxUtf8 = 65535;
// kMaxUtf8 counts bytes, kMaxUtf16 counts code units.
constexpr std::size_t kMaxUtf16 = 32767;
const char *const kConcatTooFew = "CONCAT parameters are too few";

// Appends and keeps the text within the limit, never cutting a character in half.
void AppendCapped(std::string &result, std::string_view piece) {
  // Once the cap is reached, every further piece is ignored.
  if (result.size() >= kMaxUtf8) return;
  result.append(piece);
  if (result.size() <= kMaxUtf8) return;
  std::size_t n = kMaxUtf8;
  while (n > 0 && (static_cast<unsigned char>(result[n]) & 0xC0) == 0x80) --n;
  result.resize(n);
}

void AppendCapped(std::u16string &result, std::u16string_view piece) {
  if (result.size() >= kMaxUtf16) return;
  result.append(piece);
  if (result.size() <= kMaxUtf16) return;
  std::size_t n = kMaxUtf16;
  // A low surrogate at the cut means its high surrogate is at n-1, so both are dropped.
  if (result[n] >= 0xDC00 && result[n] <= 0xDFFF) --n;  // keep a surrogate pair whole
  result.resize(n);
}

// Adds the items of value that the result does not hold yet.
void ConcatJoin(std::string &result, std::string_view value, std::string_view sep) {
  // With a separator, the value is split into items and each item is added unless sep+item+sep
  // occurs in sep+result+sep: result "a,b" with value "b,c" and sep "," gives "a,b,c". Items
  // repeated within one value are each added, since existing is built once before the loop.
  if (value.empty()) return;
  if (sep.empty()) {
    // Without a separator, the whole value is added unless it occurs anywhere in the result.
    if (result.find(value) == std::string::npos) AppendCapped(result, value);
    return;
  }
  const std::string existing = std::string(sep) + result + std::string(sep);
  std::string probe;
  std::size_t p = 0;
  for (int pieces = 1;; ++pieces) {
    // From the 2048th item on, the rest of the value is taken as one item.
    std::size_t e = pieces < 2048 ? value.find(sep, p) : std::string_view::npos;
    std::string_view piece = value.substr(p, e == std::string_view::npos ? std::string_view::npos : e - p);
    probe.assign(sep).append(piece).append(sep);
    if (existing.find(probe) == std::string::npos) {
      // The separator goes only between items, never before the first.
      if (!result.empty()) AppendCapped(result, sep);
      AppendCapped(result, piece);
    }
    if (e == std::string_view::npos) break;
    p = e + sep.size();
  }
}

void ConcatJoin16(std::u16string &result, std::u16string_view value, std::u16string_view sep) {
  // The value is not split; it is added whole unless value+sep occurs in result+sep: result
  // "ab,cd" with value "cd" and sep "," finds "cd," in "ab,cd," and adds nothing.
  if (value.empty()) return;
  std::u16string probe(value), hay(result);
  probe.append(sep);
  hay.append(sep);
  if (hay.find(probe) != std::u16string::npos) return;
  if (!sep.empty() && !result.empty()) AppendCapped(result, sep);
  AppendCapped(result, value);
}

template <typename Str, typename View>
void Concat2Join(Str &result, View value, View sep) {
  // concat2 checks for no duplicates: every non-empty value is appended.
  if (value.empty()) return;
  if (!sep.empty() && !result.empty()) AppendCapped(result, sep);
  AppendCapped(result, value);
}

// The aggregate step ignores NULL and blob values.
bool Skipped(sqlite3_value *v) {
  int t = sqlite3_value_type(v);
  return t == SQLITE_NULL || t == SQLITE_BLOB;
}

// The two text encodings of the registrations: how values are read, joined and returned.
struct Utf8 {
  using Str = std::string;
  static std::string_view Get(sqlite3_value *v) { return Text(v); }
  static void Put(sqlite3_context *ctx, const Str &s) { ResultText(ctx, s); }
  static void Join(Str &r, std::string_view v, std::string_view sep) { ConcatJoin(r, v, sep); }
};
struct Utf16 {
  using Str = std::u16string;
  static std::u16string_view Get(sqlite3_value *v) { return Text16(v); }
  static void Put(sqlite3_context *ctx, const Str &s) { ResultText16(ctx, s); }
  static void Join(Str &r, std::u16string_view v, std::u16string_view sep) { ConcatJoin16(r, v, sep); }
};

template <typename E, bool kConcat2>
void Join(typename E::Str &result, sqlite3_value *value, sqlite3_value *sep) {
  if constexpr (kConcat2)
    Concat2Join(result, E::Get(value), E::Get(sep));
  else
    E::Join(result, E::Get(value), E::Get(sep));
}

template <typename E, bool kConcat2>
void FnConcat(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  // concat(sep, v1, v2, ...): argv[0] is the separator, and at least two values are needed because
  // the two-argument form is the aggregate. NULL values are skipped, and a result with none left
  // is empty text.
  if (argc < 3) return sqlite3_result_error(ctx, kConcatTooFew, -1);
  typename E::Str result;
  for (int i = 1; i < argc; ++i)
    if (sqlite3_value_type(argv[i]) != SQLITE_NULL) Join<E, kConcat2>(result, argv[i], argv[0]);
  E::Put(ctx, result);
}

// The group's text, made when the group receives its first value.
template <typename E>
struct Group {
  typename E::Str *text;
};

template <typename E, bool kConcat2>
void StepConcat(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (Skipped(argv[1])) return;
  // The first call allocates the zeroed context; a null return means SQLite is out of memory.
  auto *g = static_cast<Group<E> *>(sqlite3_aggregate_context(ctx, sizeof(Group<E>)));
  if (!g) return sqlite3_result_error_nomem(ctx);
  if (!g->text) g->text = new typename E::Str();
  Join<E, kConcat2>(*g->text, argv[1], argv[0]);
}

template <typename E>
void FinalConcat(sqlite3_context *ctx) {
  auto *g = static_cast<Group<E> *>(sqlite3_aggregate_context(ctx, 0));
  // A group whose every value was skipped never allocated its context and gives NULL, where the
  // scalar concat gives empty text.
  if (!g || !g->text) return sqlite3_result_null(ctx);
  E::Put(ctx, *g->text);
  delete g->text;
  g->text = nullptr;
}

// ---------------------------------------------------------------------------------------
// re_replace, extnum

// A pattern that does not compile fails the statement with its message (through the guard).
void FnReReplace(sqlite3_context *ctx, int, sqlite3_value **argv) {
  // re_replace(pattern, subject, replacement) works on the raw UTF-8 text without folding.
  TPcreRegEx &re = RegEx(ctx);
  re.SetOptions({});
  re.SetRegEx(std::string(Text(argv[0])));
  re.Replacement = std::string(Text(argv[2]));
  re.SetSubject(std::string(Text(argv[1])));
  re.ReplaceAll();
  ResultText(ctx, re.Subject());
}

// extnum(unit, text[, default]) returns the number that stands before the unit, whitespace allowed
// between: extnum('kg', 'weight 12.5 kg') gives 12.5.
void FnExtNum(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  TPcreRegEx &re = RegEx(ctx);
  re.SetOptions({});
  // The unit is inserted as regex text, so its metacharacters act as pattern; an exponent is read
  // only after a fraction, as in 1.5E3.
  re.SetRegEx("([\\+\\-]?[0-9]+(\\.[0-9]+([Ee][\\+\\-]?[0-9]+)?)?)\\s*(" + std::string(Text(argv[0])) + ")");
  re.SetSubject(std::string(Text(argv[1])));
  if (re.Match()) {
    std::string number = re.SubExpression(1);
    const char *b = number.data();
    // std::from_chars accepts a leading '-' but not '+', so the plus is skipped.
    if (*b == '+') ++b;
    double value = 0;
    // std::from_chars ignores the process locale, so the decimal point is always '.'.
    std::from_chars(b, number.data() + number.size(), value);
    return sqlite3_result_double(ctx, value);
  }
  // Without a match the result is the default argument, or 0.0 when there is none.
  sqlite3_result_double(ctx, argc > 2 ? sqlite3_value_double(argv[2]) : 0.0);
}

// ---------------------------------------------------------------------------------------
// ifnullstr, if, explode, like_in

void FnIfNullStr(sqlite3_context *ctx, int, sqlite3_value **argv) {
  // NULL or empty text picks the second argument; the chosen value is returned with its own type.
  const bool empty = sqlite3_value_type(argv[0]) == SQLITE_NULL || Text(argv[0]).empty();
  sqlite3_result_value(ctx, argv[empty ? 1 : 0]);
}

// if(cond, then[, else]): integers and floats are true when non-zero (NaN is false), blobs when
// non-empty, and text whenever non-empty, so '0' is true; NULL is false.
void FnIf(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  bool truth = false;
  switch (sqlite3_value_type(argv[0])) {
    case SQLITE_INTEGER: truth = sqlite3_value_int64(argv[0]) != 0; break;
    case SQLITE_FLOAT: {
      double d = sqlite3_value_double(argv[0]);
      truth = d != 0 && !std::isnan(d);
      break;
    }
    case SQLITE_BLOB: truth = sqlite3_value_bytes(argv[0]) > 0; break;
    case SQLITE_TEXT: truth = !Text(argv[0]).empty(); break;
    default: break;
  }
  if (truth)
    sqlite3_result_value(ctx, argv[1]);
  else if (argc > 2)
    sqlite3_result_value(ctx, argv[2]);
  else
    sqlite3_result_null(ctx);
}

void FnExplode(sqlite3_context *ctx, int, sqlite3_value **argv) {
  // explode(sep, text, index) counts from 1: for 'a,,b' with ',' index 2 gives NULL (empty items
  // are NULL), 3 gives 'b' and 4 gives NULL.
  const std::string_view sep = Text(argv[0]), text = Text(argv[1]);
  const sqlite3_int64 index = sqlite3_value_int64(argv[2]);
  // An index of 0 or less returns the whole text.
  if (index <= 0) return ResultText(ctx, text);
  if (sep.empty()) {
    // Without a separator, the whole text is item 1.
    if (index == 1 && !text.empty()) return ResultText(ctx, text);
    return sqlite3_result_null(ctx);
  }
  std::size_t p = 0;
  for (sqlite3_int64 i = 1;; ++i) {
    const std::size_t e = text.find(sep, p);
    if (i == index) {
      std::string_view item = text.substr(p, e == std::string_view::npos ? std::string_view::npos : e - p);
      if (item.empty()) return sqlite3_result_null(ctx);
      return ResultText(ctx, item);
    }
    if (e == std::string_view::npos) return sqlite3_result_null(ctx);
    p = e + sep.size();
  }
}

// Whether a pattern x, x%, %x or %x% fits the value; other places of % never fit. Texts
// are UTF-8, so a byte-wise match always starts and ends on a character.
bool LikeFits(std::string_view value, std::string_view pattern) {
  // No '_' wildcard and no case folding here; "%" and "%%" leave an empty pattern and fit every
  // value, unlike in match.
  const bool trailing = !pattern.empty() && pattern.back() == '%';
  if (trailing) pattern.remove_suffix(1);
  const bool leading = !pattern.empty() && pattern.front() == '%';
  if (leading) pattern.remove_prefix(1);
  if (pattern.find('%') != std::string_view::npos) return false;
  if (leading && trailing) return value.find(pattern) != std::string_view::npos;
  if (trailing) return value.starts_with(pattern);
  if (leading) return value.ends_with(pattern);
  return value == pattern;
}

void FnLikeIn(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  // like_in(value, p1, p2, ...) gives 1 when any non-NULL pattern fits; an empty or NULL value
  // gives 0.
  if (argc < 2) return sqlite3_result_error(ctx, "LIKE_IN parameters are too few", -1);
  const std::string_view value = Text(argv[0]);
  if (!value.empty())
    for (int i = 1; i < argc; ++i)
      if (sqlite3_value_type(argv[i]) != SQLITE_NULL && LikeFits(value, Text(argv[i])))
        return sqlite3_result_int(ctx, 1);
  sqlite3_result_int(ctx, 0);
}

// ---------------------------------------------------------------------------------------
// Registration

using Scalar = void (*)(sqlite3_context *, int, sqlite3_value **);
using Final = void (*)(sqlite3_context *);

// Every entry of kFunctions goes through these guards.
template <Scalar Fn>
constexpr Scalar Safe = GuardedSqlFunction<Fn>;
template <Final Fn>
constexpr Final SafeFinal = GuardedSqlFinal<Fn>;

// args -1 is any count; SQLite prefers an entry with the exact count, so concat with two arguments
// runs the aggregate and every other count the scalar.
struct Registration {
  const char *name;
  int args;
  // Set for the functions that receive the connection's TPcreRegEx as user data.
  bool regex;
  Scalar utf8, utf16;                      // the scalar, or the step of an aggregate
  Final final8 = nullptr, final16 = nullptr;  // set for an aggregate
};

const Registration kFunctions[] = {
    {"strconv", 1, false, Safe<FnStrConv>, Safe<FnStrConv>},
    {"strconv", 2, false, Safe<FnStrConv>, Safe<FnStrConv>},
    {"match", 2, false, Safe<FnMatch>, Safe<FnMatch>},
    {"match", 3, false, Safe<FnMatch>, Safe<FnMatch>},
    {"regexp", 2, true, Safe<FnRegExp>, Safe<FnRegExp>},
    {"regexp", 3, true, Safe<FnRegExp>, Safe<FnRegExp>},
    {"concat", -1, false, Safe<FnConcat<Utf8, false>>, Safe<FnConcat<Utf16, false>>},
    {"concat", 2, false, Safe<StepConcat<Utf8, false>>, Safe<StepConcat<Utf16, false>>, SafeFinal<FinalConcat<Utf8>>, SafeFinal<FinalConcat<Utf16>>},
    {"concat2", -1, false, Safe<FnConcat<Utf8, true>>, Safe<FnConcat<Utf16, true>>},
    {"concat2", 2, false, Safe<StepConcat<Utf8, true>>, Safe<StepConcat<Utf16, true>>, SafeFinal<FinalConcat<Utf8>>, SafeFinal<FinalConcat<Utf16>>},
    {"re_replace", 3, true, Safe<FnReReplace>, Safe<FnReReplace>},
    {"extnum", 2, true, Safe<FnExtNum>, Safe<FnExtNum>},
    {"extnum", 3, true, Safe<FnExtNum>, Safe<FnExtNum>},
    {"ifnullstr", 2, false, Safe<FnIfNullStr>, Safe<FnIfNullStr>},
    {"if", 2, false, Safe<FnIf>, Safe<FnIf>},
    {"if", 3, false, Safe<FnIf>, Safe<FnIf>},
    {"explode", 3, false, Safe<FnExplode>, Safe<FnExplode>},
    {"like_in", -1, false, Safe<FnLikeIn>, Safe<FnLikeIn>},
};

}  // namespace

namespace {

struct Folding {
  // LCMAP flags for the final MapString step; hiragana and v_steps choose the steps before it.
  unsigned options = 0;  // the mapping options of the final call
  bool hiragana = false, v_steps = false;
};

Folding ParseFlags(std::string_view flags) {
  // Empty flags mean "KCWV"; unknown letters are ignored. K and V both add hiragana and
  // half-width, and V also adds the removal and fold steps.
  if (flags.empty()) flags = "KCWV";
  Folding f;
  for (char c : flags) {
    switch (c) {
      case 'C': case 'c': f.options |= LCMAP_LOWERCASE; break;
      case 'W': case 'w': f.options |= LCMAP_HALFWIDTH; break;
      case 'K': case 'k': f.options |= LCMAP_HIRAGANA | LCMAP_HALFWIDTH; f.hiragana = true; break;
      case 'V': case 'v': f.options |= LCMAP_HIRAGANA | LCMAP_HALFWIDTH; f.hiragana = f.v_steps = true; break;
      default: break;
    }
  }
  return f;
}

// The folding steps one after the other over program text.
std::string FoldSlowly(std::string s, const Folding &f) {
  if (s.empty()) return s;
  // With hiragana, V first removes －, then the whole text becomes full-width hiragana so that
  // half-width kana join their marks; V then removes ー and folds small, voiced and semi-voiced
  // kana to plain ones.
  if (f.hiragana) {
    if (f.v_steps) RemoveChar(s, 0x817C);  // －
    s = MapString(s, LCMAP_FULLWIDTH | LCMAP_HIRAGANA);
    if (f.v_steps) {
      RemoveChar(s, 0x815B);  // ー
      FoldHiragana(s);
    }
  }
  // The flags' own mapping comes last.
  if (f.options) s = MapString(s, f.options);
  // A half-width mark left by the half-width step becomes full-width ー; under V the marks were
  // already removed.
  if (!f.v_steps) {
    // A half-width long-vowel mark becomes the full-width one.
    std::string out;
    out.reserve(s.size() + 8);
    for (std::size_t i = 0; i < s.size();) {
      const std::size_t n = cp932::CharLen(s, i);
      if (n == 1 && static_cast<unsigned char>(s[i]) == 0xB0)
        out.append("\x81\x5B");
      else
        out.append(s, i, n);
      i += n;
    }
    s.swap(out);
  }
  return s;
}

// Every step works on each character alone (once a half-width kana has joined its mark),
// so each set of flags folds by one table made on first use.
const TCharMap &FoldTable(const Folding &f) {
  static std::array<std::once_flag, 16> once;
  static std::array<std::unique_ptr<TCharMap>, 16> tables;
  // The four bits determine the whole Folding, since LCMAP_HIRAGANA is set only together with
  // hiragana: "KCWV" takes slot 15 and "K" slot 6.
  const unsigned slot = (f.options & LCMAP_LOWERCASE ? 1 : 0) | (f.options & LCMAP_HALFWIDTH ? 2 : 0) |
                        (f.hiragana ? 4 : 0) | (f.v_steps ? 8 : 0);
  // call_once builds each slot's table only once even under concurrent first use; f is captured by
  // value because the table outlives this call.
  std::call_once(once[slot], [&] {
    tables[slot] = std::make_unique<TCharMap>([f](std::string_view s) { return FoldSlowly(std::string(s), f); },
                                              f.hiragana);
  });
  return *tables[slot];
}

}  // namespace

namespace {

// The text in program text, with V's "－" gone before the table sees it: a half-width kana
// and the mark that a "－" parted join as they do in the steps one after the other.
std::string FoldInput(std::string_view text_utf8, const Folding &f) {
  // The input is UTF-8 and the folding works on CP932.
  std::string s = cp932::FromUtf8(text_utf8);
  if (f.v_steps) RemoveChar(s, 0x817C);  // －
  return s;
}

}  // namespace

// Returns CP932, the form match compares in.
std::string StrConv(std::string_view text_utf8, std::string_view flags) {
  const Folding f = ParseFlags(flags);
  const std::string s = FoldInput(text_utf8, f);
  // Empty text returns at once, without building a table.
  if (s.empty()) return s;
  return FoldTable(f).Map(s);
}

// Returns UTF-8, as strconv, regexp and preconv need.
std::string StrConvToUtf8(std::string_view text_utf8, std::string_view flags) {
  const Folding f = ParseFlags(flags);
  const std::string s = FoldInput(text_utf8, f);
  if (s.empty()) return s;
  return FoldTable(f).MapToUtf8(s);
}

std::string FromSqliteText(std::string_view text_utf8) { return cp932::FromUtf8(text_utf8); }

// The default SqlTextFilter: the whole SQL is converted to UTF-8 first, then the macro is
// expanded.
std::string ToSqliteText(const std::string &sql) { return ExpandPreconv(cp932::ToUtf8(sql)); }

std::string ExpandPreconv(const std::string &sql_utf8) {
  // Texts without the macro go back as they came.
  static constexpr std::string_view kWord = "preconv";
  bool present = false;
  // A cheap scan before any regex is compiled: OR with 0x20 lowers ASCII letters, and since kWord
  // is all lowercase letters only exact case-insensitive matches count.
  for (std::size_t i = 0; !present && i + kWord.size() <= sql_utf8.size(); ++i) {
    std::size_t k = 0;
    while (k < kWord.size() && (sql_utf8[i + k] | 0x20) == kWord[k]) ++k;
    present = k == kWord.size();
  }
  if (!present) return sql_utf8;

  TPcreRegEx re;
  re.SetOptions({preCaseLess});
  // The literal may hold doubled quotes, as every quoted user word does.
  re.SetRegEx("preconv\\(\\s*'((?:[^']|'')+)'\\s*(,\\s*'([kcwv]+)'\\s*)?\\)");
  re.SetSubject(sql_utf8);
  std::string out;
  std::size_t done = 0;
  for (bool found = re.Match(); found; found = re.MatchNext()) {
    // MatchedOffset counts from 1, so one is subtracted to get a string index.
    const std::size_t at = static_cast<std::size_t>(re.MatchedOffset() - 1);
    out.append(sql_utf8, done, at - done);
    std::string text = re.SubExpression(1);
    // Undoubles the quotes: "''''" becomes "''", since the search resumes just after each kept
    // quote.
    for (std::size_t q = text.find("''"); q != std::string::npos; q = text.find("''", q + 1)) text.erase(q, 1);
    // SqlQuoted doubles the quotes again; with no flags group ParseFlags uses "KCWV".
    out += SqlQuoted(StrConvToUtf8(text, re.SubExpression(3)));
    // done moves past the whole call, so the next copy starts after it.
    done = at + static_cast<std::size_t>(re.MatchedLength());
  }
  out.append(sql_utf8, done, std::string::npos);
  return out;
}

// Must be called from inside a catch handler, because the bare throw rethrows the current
// exception; bad_alloc becomes SQLite's out-of-memory error.
void FailSqlFunction(sqlite3_context *ctx) noexcept {
  try {
    throw;
  } catch (const std::bad_alloc &) {
    sqlite3_result_error_nomem(ctx);
  } catch (const std::exception &e) {
    try {
      // The message is taken as program text and converted; if that fails, the result is the
      // out-of-memory error.
      ResultError(ctx, e.what());
    } catch (...) {
      sqlite3_result_error_nomem(ctx);
    }
  } catch (...) {
    sqlite3_result_error(ctx, "unknown error", -1);
  }
}

// Each entry is registered for UTF-8 and UTF-16; an entry with a final function is an aggregate
// whose step is in utf8 or utf16.
void RegisterSqlFunctions(sqlite3 *db, TPcreRegEx *regex) {
  for (const Registration &r : kFunctions) {
    void *data = r.regex ? regex : nullptr;
    for (int enc : {SQLITE_UTF8, SQLITE_UTF16}) {
      const bool wide = enc == SQLITE_UTF16;
      Scalar fn = wide ? r.utf16 : r.utf8;
      Final final = wide ? r.final16 : r.final8;
      const int rc = final ? sqlite3_create_function_v2(db, r.name, r.args, enc, data, nullptr, fn, final, nullptr)
                           : sqlite3_create_function_v2(db, r.name, r.args, enc, data, fn, nullptr, nullptr, nullptr);
      // A failed registration raises with SQLite's message in program text and ErrorCode 0;
      // functions registered before it stay registered.
      if (rc != SQLITE_OK)
        throw ESQLiteException(std::string("Failed to register SQL function \"") + r.name + "\" : " +
                               FromSqliteText(sqlite3_errmsg(db)));
    }
  }
}
