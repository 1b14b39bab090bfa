#include "platform/cp932.h"

#include <gtest/gtest.h>

namespace {

std::string B(std::initializer_list<unsigned> bytes) {
  std::string s;
  for (unsigned b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

TEST(Cp932, EverySingleByteAndEveryDoubleByteCodeRoundTrips) {
  int doubles = 0;
  for (unsigned b = 1; b < 0x100; ++b) {
    if (cp932::IsLeadByte(static_cast<unsigned char>(b))) continue;
    std::string s = B({b});
    EXPECT_EQ(cp932::FromUtf8(cp932::ToUtf8(s)), s) << std::hex << b;
    EXPECT_EQ(cp932::FromUtf16(cp932::ToUtf16(s)), s) << std::hex << b;
  }
  for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
    if (!cp932::IsLeadByte(static_cast<unsigned char>(lead))) continue;
    for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      std::string s = B({lead, trail});
      std::size_t n;
      char32_t u = cp932::DecodeChar(s, 0, &n);
      if (u == U'?') continue;  // not a character of the code page
      ++doubles;
      std::string back = cp932::FromUtf8(cp932::ToUtf8(s));
      // NEC and IBM duplicates come back as the one code Windows prefers; that one round-trips.
      EXPECT_EQ(cp932::FromUtf8(cp932::ToUtf8(back)), back);
      EXPECT_EQ(cp932::DecodeChar(back, 0), u);
    }
  }
  EXPECT_GT(doubles, 7700);  // JIS X 0208 with the NEC and IBM rows
}

TEST(Cp932, WindowsSpecificCharacters) {
  struct Case { const char *utf8; std::string sjis; };
  const Case cases[] = {
      {"㍑", B({0x87, 0x67})}, {"①", B({0x87, 0x40})}, {"～", B({0x81, 0x60})},
      {"－", B({0x81, 0x7C})}, {"∥", B({0x81, 0x61})}, {"￢", B({0x81, 0xCA})},
      {"\\", B({0x5C})},        {"~", B({0x7E})},        {"ｱ", B({0xB1})},
      {"ー", B({0x81, 0x5B})},  {"ソ", B({0x83, 0x5C})}, {"ダ", B({0x83, 0x5F})},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(cp932::FromUtf8(c.utf8), c.sjis) << c.utf8;
    EXPECT_EQ(cp932::ToUtf8(c.sjis), c.utf8) << c.utf8;
  }
}

TEST(Cp932, InvalidInputBecomesQuestionMarks) {
  struct Case { std::string in; std::string out_utf8; };
  const Case to_utf8[] = {
      {B({0x82}), "?"},                 // lead byte at the end
      {B({0x82, 0x20}), "? "},          // lead byte before a byte that cannot trail
      {B({0x85, 0x40}), "?"},           // unassigned pair
      {"a" + B({0x81}) + "", "a?"},
  };
  for (const Case &c : to_utf8) EXPECT_EQ(cp932::ToUtf8(c.in), c.out_utf8);
  EXPECT_EQ(cp932::FromUtf8("\xE2\x82"), "??");        // cut UTF-8 sequence
  EXPECT_EQ(cp932::FromUtf8("\xC0\xAF"), "??");        // overlong
  EXPECT_EQ(cp932::FromUtf8("\xF0\x9F\x98\x80"), "?");  // outside the BMP
  EXPECT_EQ(cp932::FromUtf8("한"), "?");                // no CP932 character
  EXPECT_EQ(cp932::FromUtf16(u"\xD800x"), "?x");        // lone surrogate
}

TEST(Cp932, WalkingRespectsTrailBytes) {
  // "ソA" : 83 5C 41 -- the "\" is a trail byte, not a character.
  std::string s = cp932::FromUtf8("ソA");
  ASSERT_EQ(s, B({0x83, 0x5C, 0x41}));
  EXPECT_TRUE(cp932::IsCharBoundary(s, 0));
  EXPECT_FALSE(cp932::IsCharBoundary(s, 1));
  EXPECT_TRUE(cp932::IsCharBoundary(s, 2));
  EXPECT_TRUE(cp932::IsCharBoundary(s, 3));
  EXPECT_EQ(cp932::NextChar(s, 0), 2u);
  EXPECT_EQ(cp932::CharStart(s, 1), 0u);
  EXPECT_EQ(cp932::PrevChar(s, 2), 0u);
  EXPECT_EQ(cp932::CharCount(s), 2u);
  EXPECT_EQ(cp932::ClampToChar(s, 1), 0u);
  EXPECT_EQ(cp932::ClampToChar(s, 2), 2u);
  std::string lone = B({'a', 0x83});
  EXPECT_EQ(cp932::NextChar(lone, 1), 2u);
}

TEST(Cp932, Utf8Utf16RoundTrip) {
  std::string u8 = "農薬😀ｶﾞ";
  EXPECT_EQ(cp932::Utf16ToUtf8(cp932::Utf8ToUtf16(u8)), u8);
}

// A text file from another editor: UTF-8 is told by its mark, or by being valid UTF-8 that
// is not plain ASCII where that reading is not in doubt; everything else is CP932 as it
// stands. Where both readings are text, the file is the CP932 the program writes unless its
// UTF-8 reading has a character of three bytes or more and none that CP932 lacks.
TEST(Cp932, FileTextTellsUtf8FromCp932) {
  const std::string sakumotsu = "\x8D\xEC\x95\xA8";  // 作物 in CP932
  struct Case {
    const char *what;
    std::string bytes, text;
    bool utf8;
    char32_t unmapped;
    std::size_t line, notUtf8Line;
  } cases[] = {
      {"UTF-8 with the mark", "\xEF\xBB\xBFSELECT \xE4\xBD\x9C\xE7\x89\xA9\r\n", "SELECT " + sakumotsu + "\r\n", true, 0, 0, 0},
      {"UTF-8 without it", "-- \xE4\xBD\x9C\xE7\x89\xA9\nSELECT 1", "-- " + sakumotsu + "\nSELECT 1", true, 0, 0, 0},
      {"ASCII with the mark", "\xEF\xBB\xBFSELECT 1", "SELECT 1", true, 0, 0, 0},
      {"ASCII alone is the same either way", "SELECT 1\r\n", "SELECT 1\r\n", false, 0, 0, 0},
      {"CP932 with Japanese", "SELECT '" + sakumotsu + "'", "SELECT '" + sakumotsu + "'", false, 0, 0, 0},
      {"CP932 with half-width kana", "\xB1\xB2\xB3", "\xB1\xB2\xB3", false, 0, 0, 0},
      // ﾃｷ and ﾅｽ are also UTF-8's "÷" and U+017D, ﾎｱ ﾂｱ ﾅｼ its "α", "±" and U+017C.
      {"half-width katakana pairs that are UTF-8 too", "SELECT '\xC3\xB7', '\xC5\xBD';\r\n'\xCE\xB1\xC2\xB1\xC5\xBC'",
       "SELECT '\xC3\xB7', '\xC5\xBD';\r\n'\xCE\xB1\xC2\xB1\xC5\xBC'", false, 0, 0, 0},
      // 燿ｱ is also UTF-8's U+0831, a character CP932 lacks: read so, the file would be refused.
      {"a kanji and a kana that are UTF-8 too, of a character CP932 lacks", "'\xE0\xA0\xB1'", "'\xE0\xA0\xB1'", false, 0, 0, 0},
      // The one meeting left to chance: 窶ｦ is also UTF-8's "…", which CP932 holds. UTF-8
      // Japanese is CP932 text by chance often enough (あい is 縺ゅ＞) and far the likelier.
      {"a kanji and a kana that are UTF-8 too, of a character CP932 holds", "'\xE2\x80\xA6'", "'\x81\x63'", true, 0, 0, 0},
      {"UTF-8 Japanese whose bytes are CP932 text too", "'\xE3\x81\x82\xE3\x81\x84'", "'\x82\xA0\x82\xA2'", true, 0, 0, 0},
      {"UTF-8 of two-byte characters only, no CP932 text", "10\xC3\x97" "20", "10\x81\x7E" "20", true, 0, 0, 0},
      // The third line under each kind of line end holds a character CP932 has not; だ on the
      // first makes the bytes no CP932 text.
      {"a character CP932 lacks", "\xE3\x81\xA0\r\nb\rc \xF0\x9F\x98\x80 caf\xC3\xA9\n", "\x82\xBE\r\nb\rc ? caf?\n", true,
       0x1F600, 3, 0},
      {"a malformed byte after the mark", "\xEF\xBB\xBF" "a\n\xFF", "a\n?", true, 0, 0, 2},
      {"CP932 after the mark", "\xEF\xBB\xBF" "a\r\nb\r\n\x82\xBE\x82\xA2", "a\r\nb\r\n????", true, 0, 0, 3},  // だい
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const cp932::FileText t = cp932::DecodeFileText(c.bytes);
    EXPECT_EQ(t.Text, c.text);
    EXPECT_EQ(t.Utf8, c.utf8);
    EXPECT_EQ(t.Unmapped, c.unmapped);
    EXPECT_EQ(t.UnmappedLine, c.line);
    EXPECT_EQ(t.NotUtf8Line, c.notUtf8Line);
  }
  EXPECT_TRUE(cp932::IsValidUtf8("\xEF\xBF\xBD"));  // U+FFFD itself
  for (const char *bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE4\xBD", "\x8D\xEC"})
    EXPECT_FALSE(cp932::IsValidUtf8(bad)) << cp932::ToUtf8(bad);
}

}  // namespace
