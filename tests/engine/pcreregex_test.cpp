/*
 * Tests of the regular-expression wrapper, driven through its setters: a pattern, options and a
 * subject are set, then Match, MatchNext, Replace, ReplaceAll, Split or ExpandReplacement work
 * from the last successful match. The tests check that a new subject or a changed pattern or
 * option set drops that match, while setting the same values again keeps it. They also check that
 * Start and Stop bound the searched range, and that templates and case changes step over CP932
 * double-byte and UTF-8 characters whole. Japanese subjects are built as CP932 bytes through S.
 */
#include "engine/PcreRegEx.h"

#include <gtest/gtest.h>

#include "platform/cp932.h"
#include "support/testutil.h"

namespace {

// Converts a UTF-8 literal to CP932, so the test data holds the bytes the engine is given.
std::string S(const char *utf8) { return cp932::FromUtf8(utf8); }

// The first match of pattern in subject, or "<none>".
std::string FirstMatch(const std::string &pattern, TPcreRegExOptions options, const std::string &subject) {
  TPcreRegEx re;
  re.SetRegEx(pattern);
  re.SetOptions(options);
  re.SetSubject(subject);
  if (!re.Match()) return "<none>";
  return re.SubExpression(0) + "@" + std::to_string(re.MatchedOffset());
}

// The "x*" row shows that a zero-length match counts as no match, and "a*" on "baa" skips the
// empty match at the start to report "aa@2".
TEST(PcreRegEx, OptionsChangeWhatMatches) {
  struct Case {
    const char *pattern;
    TPcreRegExOptions options;
    const char *subject;
    const char *expected;
  } cases[] = {
      {"abc", {}, "xABCabc", "abc@5"},
      {"abc", {preCaseLess}, "xABCabc", "ABC@2"},
      {"^b", {}, "a\nb", "<none>"},
      {"^b", {preMultiLine}, "a\nb", "b@3"},
      {"a.b", {}, "a\nb", "<none>"},
      {"a.b", {preSingleLine}, "a\nb", "a\nb@1"},
      {"a b # note", {preExtended}, "xab", "ab@2"},
      {"b", {preAnchored}, "ab", "<none>"},
      {"a", {preAnchored}, "ab", "a@1"},
      {"a$", {}, "a\n", "a@1"},
      {"a$", {preDollarEndOnly}, "a\n", "<none>"},
      {"a+", {preUnGreedy}, "aaa", "a@1"},
      {"a+", {}, "aaa", "aaa@1"},
      {"\\q", {}, "pq", "q@2"},  // an unknown escape is the letter itself
      {"x*", {}, "abc", "<none>"},  // empty matches are refused
      {"a*", {}, "baa", "aa@2"},
      {"\\w+", {}, "\xE3\x81\x82z", "z@4"},  // bytes above 0x7F are never word characters
      {"[[:alpha:]]+", {preCaseLess}, "\xE0\xC0q", "q@3"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(FirstMatch(c.pattern, c.options, c.subject), c.expected) << c.pattern << " on " << c.subject;
}

// Match with no pattern compiles first and throws. Compile errors carry the wrapper's prefix and
// the offset the library reports. With preExtra, an unknown escape, which otherwise matches its
// own letter, becomes an error.
TEST(PcreRegEx, CompileErrorsNameOffsetAndText) {
  TPcreRegEx re;
  try {
    re.Match();
    FAIL();
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), "TPcreRegEx.Compile() - Please specify a regular expression in RegEx first");
  }
  re.SetRegEx("ab(c");
  try {
    re.Compile();
    FAIL();
  } catch (const Exception &e) {
    EXPECT_STREQ(e.ClassName(), "Exception");
    EXPECT_EQ(e.Message(), "TPcreRegEx.Compile() - Error in regex at offset 4: missing closing parenthesis");
  }
  re.SetRegEx("\\q");
  re.SetOptions({preExtra});  // strict escapes
  try {
    re.Compile();
    FAIL();
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), "TPcreRegEx.Compile() - Error in regex at offset 1: unrecognized character follows \\");
  }
}

TEST(PcreRegEx, GroupsByNumberAndName) {
  TPcreRegEx re;
  re.SetRegEx("(?<year>\\d{4})-(?<mon>\\d\\d)(x)?(-(\\d\\d))?");
  re.SetSubject("on 2024-05 and");
  ASSERT_TRUE(re.Match());
  // Groups 3 to 5 did not take part, so the count is 2 although the pattern has five groups. Group
  // 3 reads as empty, but asking its offset throws.
  EXPECT_EQ(re.SubExpressionCount(), 2);  // up to the highest group that took part
  EXPECT_EQ(re.SubExpression(1), "2024");
  EXPECT_EQ(re.SubExpression(2), "05");
  EXPECT_EQ(re.SubExpression(3), "");
  EXPECT_EQ(re.SubExpressionOffset(2), 9);
  EXPECT_EQ(re.SubExpressionLength(2), 2);
  EXPECT_EQ(re.MatchedOffset(), 4);
  EXPECT_EQ(re.MatchedLength(), 7);
  EXPECT_EQ(re.NamedSubExpression("mon"), 2);
  EXPECT_LT(re.NamedSubExpression("day"), 0);
  EXPECT_THROW(re.SubExpressionOffset(3), EAssertionFailed);

  re.SetRegEx("(a)|(b)(c)?");
  re.SetSubject("zbc");
  ASSERT_TRUE(re.Match());
  EXPECT_EQ(re.SubExpressionCount(), 3);
  EXPECT_EQ(re.SubExpression(1), "");  // did not take part
  // A group inside the count that did not take part reports offset 0 and length 0.
  EXPECT_EQ(re.SubExpressionOffset(1), 0);
  EXPECT_EQ(re.SubExpressionLength(1), 0);
  EXPECT_EQ(re.SubExpression(3), "c");

  re.SetSubject("zbc");  // a new subject forgets the match
  EXPECT_FALSE(re.HasMatch());
  try {
    re.SubExpression(0);
    FAIL();
  } catch (const EAssertionFailed &e) {
    EXPECT_EQ(e.Message(), "REQUIRE: There must be a successful match first");
  }
}

// One hundred groups are reported as no match rather than an error; ninety-nine match and are all
// counted.
TEST(PcreRegEx, MoreGroupsThanTheVectorHoldsIsNoMatch) {
  std::string pattern;
  for (int i = 0; i < 100; ++i) pattern += "(a)";
  TPcreRegEx re;
  re.SetRegEx(pattern);
  re.SetSubject(std::string(100, 'a'));
  EXPECT_FALSE(re.Match());
  re.SetRegEx(pattern.substr(3));  // 99 groups fit
  re.SetSubject(std::string(99, 'a'));
  ASSERT_TRUE(re.Match());
  EXPECT_EQ(re.SubExpressionCount(), 99);
}

TEST(PcreRegEx, MatchNextWalksBetweenStartAndStop) {
  TPcreRegEx re;
  re.SetRegEx("\\d+");
  re.SetSubject("a1b22c333");
  std::vector<std::string> found;
  // MatchNext resumes after the previous match, so the loop collects every run of digits.
  for (bool ok = re.Match(); ok; ok = re.MatchNext())
    found.push_back(re.SubExpression(0) + "@" + std::to_string(re.MatchedOffset()));
  EXPECT_EQ(found, (std::vector<std::string>{"1@2", "22@4", "333@7"}));

  re.SetSubject("a1b22c333");
  // Stop is a length from the start of the subject; Start is a 1-based position. Start 5 is the
  // second "2" of "a1b22", and after that match Start moves to 6. Stop 8 cuts the final "3", so
  // the next match is "33".
  re.Stop = 8;  // sees "a1b22c33"
  re.Start = 5;
  ASSERT_TRUE(re.MatchNext());
  EXPECT_EQ(re.SubExpression(0), "2");
  EXPECT_EQ(re.Start, 6);
  ASSERT_TRUE(re.MatchNext());
  EXPECT_EQ(re.SubExpression(0), "33");
  EXPECT_FALSE(re.MatchNext());
  re.Start = 5;
  ASSERT_TRUE(re.Match());  // Match starts from the beginning whatever Start says
  EXPECT_EQ(re.SubExpression(0), "1");

  // With Start past Stop, both calls fail, and the count then reads -2 instead of a group number.
  re.Start = 9;
  re.Stop = 8;
  EXPECT_FALSE(re.MatchNext());
  EXPECT_FALSE(re.Match());
  EXPECT_EQ(re.SubExpressionCount(), -2);
}

// Setting options or a pattern equal to the current ones keeps the match; a different option set
// drops it.
TEST(PcreRegEx, UnchangedOptionsOrPatternKeepTheCompiledState) {
  TPcreRegEx re;
  re.SetRegEx("b");
  re.SetOptions({preCaseLess});
  re.SetSubject("abc");
  ASSERT_TRUE(re.Match());
  re.SetOptions({preCaseLess});
  re.SetRegEx("b");
  EXPECT_TRUE(re.HasMatch());
  re.SetOptions({preCaseLess, preMultiLine});
  EXPECT_FALSE(re.HasMatch());
}

// Each search resumes after the inserted text, so "a" to "aa" on "aaa" gives six a's without
// looping. Stop grows with each insert: "x1y2" has Stop 4, and two replacements adding 2 bytes
// each make it 8.
TEST(PcreRegEx, ReplaceAllNeverSearchesInsertedTextAndKeepsTheStop) {
  TPcreRegEx re;
  re.SetRegEx("a");
  re.Replacement = "aa";
  re.SetSubject("aaa");
  EXPECT_TRUE(re.ReplaceAll());
  EXPECT_EQ(re.Subject(), "aaaaaa");

  re.SetRegEx("\\d");
  re.Replacement = "<$0>";
  re.SetSubject("x1y2z3");
  re.Stop = 4;  // "x1y2"
  EXPECT_TRUE(re.ReplaceAll());
  EXPECT_EQ(re.Subject(), "x<1>y<2>z3");
  EXPECT_EQ(re.Stop, 8);

  re.SetSubject("xyz");
  EXPECT_FALSE(re.ReplaceAll());
  EXPECT_EQ(re.Subject(), "xyz");
}

// OnMatch fires for a, b and c (3 times). OnReplace may edit the text to insert: clearing it for
// "b" deletes the "b". Replace drops the match and moves Start past the insert: "[a]" is 3 bytes,
// so Start becomes 4, at "b".
TEST(PcreRegEx, EventsSeeEveryMatchAndMayChangeTheReplacement) {
  TPcreRegEx re;
  int matches = 0;
  re.OnMatch = [&](TPcreRegEx *) { ++matches; };
  re.OnReplace = [&](TPcreRegEx *sender, std::string &with) {
    if (sender->SubExpression(0) == "b") with.clear();
  };
  re.SetRegEx("[a-c]");
  re.Replacement = "[$0]";
  re.SetSubject("abcd");
  ASSERT_TRUE(re.Match());
  EXPECT_EQ(re.Replace(), "[a]");
  EXPECT_FALSE(re.HasMatch());
  EXPECT_EQ(re.Start, 4);
  while (re.MatchNext()) re.Replace();
  EXPECT_EQ(re.Subject(), "[a][c]d");
  EXPECT_EQ(matches, 3);
}

// Split appends to the vector without clearing it, so the "kept" entry is removed before
// comparing. A positive limit caps the number of pieces, with the rest of the subject in the last
// piece; 0 or a negative limit sets no cap; 1 gives the whole subject.
TEST(PcreRegEx, SplitHonoursTheLimit) {
  struct Case {
    const char *pattern;
    const char *subject;
    int limit;
    std::vector<std::string> pieces;
  } cases[] = {
      {",", "a,b,c", 2, {"a", "b,c"}},
      {",", "a,b,c", 0, {"a", "b", "c"}},
      {",", "a,b,c", -1, {"a", "b", "c"}},
      {",", "a,b,c", 3, {"a", "b", "c"}},
      {",", "a,b,c", 9, {"a", "b", "c"}},
      {",", "a,b,c", 1, {"a,b,c"}},
      {";", "a,b,c", 0, {"a,b,c"}},
      {",", ",a,", 0, {"", "a", ""}},
      {"(,)", "a,b", 0, {"a", "b"}},  // group texts are not added
  };
  for (const auto &c : cases) {
    TPcreRegEx re;
    re.SetRegEx(c.pattern);
    re.SetSubject(c.subject);
    std::vector<std::string> pieces{"kept"};
    re.Split(&pieces, c.limit);
    pieces.erase(pieces.begin());
    EXPECT_EQ(pieces, c.pieces) << c.subject << " limit " << c.limit;
  }
  TPcreRegEx re;
  re.SetRegEx(",");
  EXPECT_THROW(re.Split(nullptr, 0), EAssertionFailed);
}

TEST(PcreRegEx, ReplacementTemplates) {
  const char *ten = "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)";
  struct Case {
    const char *pattern;
    const char *subject;
    const char *replacement;
    const char *expected;
  } cases[] = {
      {"(\\w+) (\\w+)", "ab cd", "$2-$1", "cd-ab"},
      {"(\\w+) (\\w+)", "ab cd", "\\2\\1", "cdab"},
      {"(\\w+) (\\w+)", "ab cd", "$0!", "ab cd!"},
      {"(x)", "x", "$10", "x0"},  // one group: group 1, then the digit
      {ten, "abcdefghij", "$10", "j"},
      {ten, "abcdefghij", "\\10\\11", "ja1"},
      {"(x)", "x", "${1}0", "x0"},
      {"(x)", "x", "[${10}][$3]", "[][]"},  // groups beyond the count insert nothing
      {"(?<w>x)", "x", "${w}${no}${1x}${", "x${no}${1x}${"},
      {"(?<w>x)", "x", "\\g<w>\\G<w>[\\g<no>]\\g<w", "xx[]\\g<w"},
      {"(\\w+)-(\\w+)", "abc-DEF", "\\U1-\\L2", "ABC-def"},
      {"(\\w+)", "hELLO", "\\f1 \\Fhello \\U{1} \\U$1", "Hello \\Fhello \\U{1} \\UhELLO"},
      {"(.+)", "o'neil-smith jr.", "\\I1", "O'neil-Smith Jr."},
      {"(x)", "x", "$$5 \\$1 \\\\1 a$", "$5 $1 \\1 a$"},
      {"(x)", "x", "a\\", "a\\"},
      {"(x)", "x", "$x \\q \\", "$x \\q \\"},
      {"(a)|(b)", "a", "[$2]", "[]"},
  };
  qmtest::EachCase(cases, [&](const auto &c) {
    TPcreRegEx re;
    re.SetRegEx(c.pattern);
    re.SetSubject(c.subject);
    re.Replacement = c.replacement;
    ASSERT_TRUE(re.Match()) << c.pattern;
    EXPECT_EQ(re.ExpandReplacement(), c.expected) << c.replacement;
  });
}

TEST(PcreRegEx, DoubleByteTextIsWalkedByCharacter) {
  // ソ is 83 5C ("\" as trail byte), ア 83 41 ("A"), ヂ 83 61 ("a").
  TPcreRegEx re;
  re.SetRegEx("(.+)=(.+)");
  re.SetSubject(S("ソアヂb=aア"));
  ASSERT_TRUE(re.Match());
  struct Case {
    const char *replacement, *expected;
  } cases[] = {
      {"ソ1", "ソ1"},  // the trail byte does not start a group reference
      {"ソ$2", "ソaア"},
      {"\\U1", "ソアヂB"},
      {"\\L2", "aア"},
      {"\\F2", "Aア"},
      {"\\I1", "ソアヂB"},  // double-byte characters leave the word start as it was
  };
  for (const auto &c : cases) {
    re.Replacement = S(c.replacement);
    EXPECT_EQ(re.ExpandReplacement(), S(c.expected)) << c.replacement;
  }

  // UTF-8 text (as SQLite gives it) is walked by UTF-8 sequences: あ is E3 81 82, ぷ E3 81 B7.
  re.SetSubject("あb=cぷd");
  ASSERT_TRUE(re.Match());
  const Case utf8_cases[] = {
      {"あ\\1", "ああb"},
      {"\\U1", "あB"},
      {"\\I2", "Cぷd"},
      {"\\F1", "あb"},
  };
  for (const auto &c : utf8_cases) {
    re.Replacement = c.replacement;
    EXPECT_EQ(re.ExpandReplacement(), c.expected) << c.replacement;
  }

  // Each piece is one double-byte character and comes out whole, with no split inside a character.
  re.SetRegEx(",");
  re.SetSubject(S("ソ,表,能"));
  std::vector<std::string> pieces;
  re.Split(&pieces, 0);
  EXPECT_EQ(pieces, (std::vector<std::string>{S("ソ"), S("表"), S("能")}));
}

// CapitalizeFirst lowers the rest. In CapitalizeWords an apostrophe inside a word continues it
// ("O'neil"), while "-", "(", ")", a space and byte B7 start a new word. A double-byte character
// leaves a word start pending, so the ASCII letter after ソ or 漢 is capitalized.
TEST(PcreRegEx, CapitalizeHelpers) {
  EXPECT_EQ(CapitalizeFirst("hELLO wORLD"), "Hello world");
  EXPECT_EQ(CapitalizeFirst(S("ヂABC")), S("ヂabc"));
  EXPECT_EQ(CapitalizeWords("o'neil-smith jr."), "O'neil-Smith Jr.");
  EXPECT_EQ(CapitalizeWords("'tis a(b)c"), "'Tis A(B)C");
  EXPECT_EQ(CapitalizeWords(S("トマト ab 漢x")), S("トマト Ab 漢X"));
  EXPECT_EQ(CapitalizeWords(S("ソa")), S("ソA"));
  EXPECT_EQ(CapitalizeWords("x\xB7y"), "X\xB7Y");
}

}  // namespace
