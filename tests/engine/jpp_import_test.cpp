#include <gtest/gtest.h>

#include <vector>

#include "engine/UiServices.h"
#include "engine/acdb.h"
#include "engine/options.h"
#include "platform/cp932.h"
#include "support/enginefixture.h"
#include "support/testutil.h"

namespace {

std::string S(const std::string &utf8) { return cp932::FromUtf8(utf8); }

const char *kSeizaiHeader =
    "#登録番号,混合数,登録種類名,商品名,登録会社名コード,登録会社名,登録会社連絡先,農薬用途コード,用途,"
    "物理化学的性状,初登録年月日,登録有効期限,失効,失効日,剤型コード,剤型名,人畜毒性(製剤としての),登録(更新)日,"
    "JPP農薬種類コード,JPP農薬種類名,失効理由,屋号抜き商品名,有機JASでの使用（注釈）※「使用できる」とは別表2に"
    "掲載されている農薬をいう,水産動植物への影響に係る使用上の注意事項,作用機構分類コード(IRAC),"
    "作用機構分類コード(FRAC),作用機構分類コード(HRAC)";
const char *kSeibunHeader =
    "#登録番号,有効成分コード,登録種類名,出力順,含有量,含有量(注釈),有効成分,有効成分種類,化学名,有効成分用途,"
    "人畜毒性(成分としての),毒劇除外1,毒劇除外2,失効日,系統コード,系統名,JPP農薬種類コード,JPP農薬種類名,"
    "作用機構分類コード,作用機構分類名";

// One CSV line of n fields: the given ones first, then "v<index>", or the index itself in
// fields 1 and 3, which are integer columns (混合数; 有効成分コード, 出力順).
std::string Line(std::vector<std::string> fields, std::size_t n) {
  for (std::size_t i = fields.size(); i < n; ++i)
    fields.push_back((i == 1 || i == 3 ? "" : "v") + std::to_string(i));
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) out += (i ? "," : "") + fields[i];
  return out;
}

struct Bar : IProgressTarget {
  int min = -1, max = -1, pos = -1;
  std::vector<int> positions;
  void SetRange(int a, int b) override { min = a, max = b; }
  void SetPosition(int p) override { positions.push_back(pos = p); }
  int Position() const override { return pos; }
};

class JppImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = std::make_unique<TAcisDB>((dir_ / "acis.db").string(), nullptr);
    db_->SetProgressBar(&bar_);
  }
  void TearDown() override { db_.reset(); }
  std::string Write(const char *name, const std::vector<std::string> &lines_utf8) {
    std::string text;
    for (const auto &l : lines_utf8) text += S(l) + "\r\n";
    qmtest::WriteFile(dir_ / name, text);
    return (dir_ / name).string();
  }
  // Rows of a query as UTF-8 cells joined with "|".
  std::vector<std::string> Rows(const std::string &sql) {
    auto t = db_->Db().GetTable(sql);
    std::vector<std::string> out;
    for (; !t->Eof(); t->Next()) {
      std::string row;
      for (int c = 0; c < t->ColCount(); ++c) row += (c ? "|" : "") + cp932::ToUtf8(t->FieldAsString(c));
      out.push_back(row);
    }
    return out;
  }

  qmtest::TempDir dir_;
  // The database folder here and no reference refresh at the opening, the program's own
  // back afterwards.
  qmtest::ScopedEngineState engine_{dir_.path()};
  TScopedRecordingUi ui_;
  Bar bar_;
  std::unique_ptr<TAcisDB> db_;
};

}  // namespace

// Values that would break or extend an SQL statement pasted together (quotes, a
// statement of their own) are stored exactly as they are.
TEST_F(JppImportTest, ProductFileRowsAreStoredAsTheyStand) {
  std::string path = Write(
      "seizai.csv",
      {std::string(kSeizaiHeader) + ",追加の列",
       Line({"52", "1", "殺虫剤", "\"ｷﾝﾁｮｰ 除虫菊乳剤3, 500ml\"", "K01", "O'Brien化学",
             "\"x'); DROP TABLE jpp.jppSeizai; --\"", "\"say \"\"hi\"\"\""},
            27),
       Line({"90", "2", "殺菌剤", "クロールピクリン"}, 27), std::string(kSeizaiHeader),
       Line({"100", "1", "除草剤", "preconv('ア')"}, 27)});
  ASSERT_TRUE(db_->ImportJppSeizai(S(path)));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "jpp.db"));
  EXPECT_TRUE(ui_.boxes.empty());
  EXPECT_TRUE(ui_.reports.empty());
  EXPECT_EQ(Rows("SELECT bango, typeof(bango), kongo, shurui, shohinmei, kaisya, tel, idyoto, hrac FROM jpp.jppSeizai"),
            (std::vector<std::string>{
                "52|integer|1|殺虫剤|ｷﾝﾁｮｰ 除虫菊乳剤3, 500ml|O'Brien化学|x'); DROP TABLE jpp.jppSeizai; --|say \"hi\"|v26",
                "90|integer|2|殺菌剤|クロールピクリン|v5|v6|v7|v26", "100|integer|1|除草剤|preconv('ア')|v5|v6|v7|v26"}));
  // One pump per line, the bar over all lines.
  EXPECT_EQ(ui_.pumps, 5);
  EXPECT_EQ(bar_.max, 5);
  EXPECT_EQ(bar_.positions, (std::vector<int>{0, 1, 2, 3, 4}));

  // A second import replaces the table's rows.
  ASSERT_TRUE(db_->ImportJppSeizai(S(path)));
  EXPECT_EQ(Rows("SELECT count(*) FROM jpp.jppSeizai"), std::vector<std::string>{"3"});
}

TEST_F(JppImportTest, IngredientFileConvertsItsNameColumns) {
  std::string path = Write(
      "seibun.csv",
      {kSeibunHeader,
       Line({"52", "1001", "ＡＢＣ殺虫剤", "1", "3.0%", "（注）", "ピレトリン", "ｶﾀｶﾅ", "\"2,2'-ジクロロ\"", "O'Neil"}, 20),
       Line({"52", "1002", "殺虫剤", "2", "1.0%"}, 20)});
  ASSERT_TRUE(db_->ImportJppSeibun(S(path)));
  EXPECT_EQ(Rows("SELECT typeof(bango), typeof(idseibun), shurui, typeof(idsub), nodo, nodochu, ippanmei, seibun, "
                 "kagakumei, yoto, sayokikobunrui FROM jpp.jppSeibun ORDER BY idsub"),
            (std::vector<std::string>{"integer|integer|ABC殺虫剤|integer|3.0%|(注)|ピレトリン|カタカナ|2,2’-ジクロロ|O'Neil|v19",
                                      "integer|integer|殺虫剤|integer|1.0%|v5|v6|v7|v8|v9|v19"}));
}

TEST_F(JppImportTest, WrongOrMissingFileTouchesNothing) {
  // Neither makes jpp.db where there was none.
  for (bool seibun : {false, true}) {
    const std::string path = Write("wrong0.csv", {seibun ? kSeizaiHeader : kSeibunHeader, Line({"90", "2"}, 27)});
    EXPECT_FALSE(seibun ? db_->ImportJppSeibun(S(path)) : db_->ImportJppSeizai(S(path)));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "jpp.db")) << seibun;
  }
  ui_.boxes.clear();
  ASSERT_TRUE(db_->ImportJppSeizai(S(Write("good.csv", {kSeizaiHeader, Line({"52", "1"}, 27)}))));
  struct Case {
    bool seibun;
    std::string first_line;
    const char *box;
  } cases[] = {
      {false, kSeibunHeader, "剤の概要CSVファイルではありません"},
      {false, "", "剤の概要CSVファイルではありません"},
      {true, kSeizaiHeader, "JPP-NET 有効成分CSVファイルではありません"},
  };
  qmtest::EachCase(cases, [&](const Case &c) {
    ui_.boxes.clear();
    std::string path = Write("wrong.csv", {c.first_line, Line({"90", "2"}, 27)});
    EXPECT_FALSE(c.seibun ? db_->ImportJppSeibun(S(path)) : db_->ImportJppSeizai(S(path)));
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(cp932::ToUtf8(ui_.boxes[0].text), c.box);
    EXPECT_EQ(ui_.boxes[0].flags, MB_OK | MB_ICONERROR);
  });
  ui_.boxes.clear();
  EXPECT_FALSE(db_->ImportJppSeizai(S((dir_ / "none.csv").string())));
  EXPECT_FALSE(db_->ImportJppSeibun(S((dir_ / "none.csv").string())));
  EXPECT_TRUE(ui_.boxes.empty());
  EXPECT_EQ(Rows("SELECT bango FROM jpp.jppSeizai"), std::vector<std::string>{"52"});
}

// A file that fails part way raises and leaves the previous table as it was; when there
// was no jpp.db, none is left behind.
TEST_F(JppImportTest, FailedImportKeepsThePreviousTable) {
  EXPECT_THROW(db_->ImportJppSeizai(S(Write("dup0.csv", {kSeizaiHeader, Line({"7"}, 27), Line({"7"}, 27)}))),
               EConvertError);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "jpp.db"));

  ASSERT_TRUE(db_->ImportJppSeizai(S(Write("good.csv", {kSeizaiHeader, Line({"52", "1", "旧"}, 27)}))));
  ASSERT_TRUE(db_->ImportJppSeibun(S(Write("good2.csv", {kSeibunHeader, Line({"52", "1", "旧"}, 20)}))));
  EXPECT_THROW(db_->ImportJppSeizai(S(Write("dup.csv", {kSeizaiHeader, Line({"60", "1", "新"}, 27),
                                                        Line({"60", "1", "新"}, 27)}))),
               EConvertError);
  EXPECT_THROW(db_->ImportJppSeibun(S(Write("short.csv", {kSeibunHeader, Line({"60", "1", "新"}, 20),
                                                          Line({"61", "1", "新"}, 12)}))),
               EConvertError);
  EXPECT_EQ(Rows("SELECT bango, shurui FROM jpp.jppSeizai"), std::vector<std::string>{"52|旧"});
  EXPECT_EQ(Rows("SELECT bango, shurui FROM jpp.jppSeibun"), std::vector<std::string>{"52|旧"});
  // The connection is usable afterwards, and a good file imports again.
  ASSERT_TRUE(db_->ImportJppSeizai(S(Write("good3.csv", {kSeizaiHeader, Line({"53", "1", "次"}, 27)}))));
  EXPECT_EQ(Rows("SELECT bango, shurui FROM jpp.jppSeizai"), std::vector<std::string>{"53|次"});
}

// jpp.db present at opening is attached then, and the imports do not attach it again.
TEST_F(JppImportTest, PresentJppDbIsNotAttachedAgain) {
  ASSERT_TRUE(db_->ImportJppSeizai(S(Write("a.csv", {kSeizaiHeader, Line({"52"}, 27)}))));
  db_ = std::make_unique<TAcisDB>((dir_ / "acis.db").string(), nullptr);
  ASSERT_TRUE(db_->ImportJppSeizai(S(Write("b.csv", {kSeizaiHeader, Line({"53"}, 27)}))));
  ASSERT_TRUE(db_->ImportJppSeibun(S(Write("c.csv", {kSeibunHeader, Line({"53"}, 20)}))));
  EXPECT_TRUE(ui_.reports.empty()) << (ui_.reports.empty() ? "" : cp932::ToUtf8(ui_.reports[0].text));
  EXPECT_EQ(Rows("SELECT bango FROM jpp.jppSeizai"), std::vector<std::string>{"53"});
}

// Fields end at commas only, in both files: a blank inside a name stays in it (the rest of the
// line stays in its columns), a quoted field holds its comma, an apostrophe is kept (the
// ingredient file's chemical name turns it typographic), blanks around a field go. A line a
// field short or a field long fails the import with the line named, and the table stays.
TEST_F(JppImportTest, FieldsEndAtCommasOnlyAndEveryLineHasTheHeadersWidth) {
  const struct Case {
    bool seibun;
    int width;
    std::vector<std::string> lines;  // after the header
    const char *columns;
    std::vector<std::string> stored;
  } cases[] = {
      {false, 27,
       {Line({"99999", "1", "テスト", "O'Brien 乳剤", "C01", "仮想化学", "", "01", "殺虫剤"}, 27),
        Line({"99998", "2", "殺菌剤", "\"ﾃｽﾄ 水和剤, 500g\"", " C02 "}, 27)},
       "SELECT bango, shohinmei, idkaisha, kaisya, tel, idyoto, yoto, hrac FROM jpp.jppSeizai ORDER BY bango",
       {"99998|ﾃｽﾄ 水和剤, 500g|C02|v5|v6|v7|v8|v26", "99999|O'Brien 乳剤|C01|仮想化学||01|殺虫剤|v26"}},
      {true, 20,
       {Line({"52", "1001", "殺虫剤", "1", "\"3,0%\"", "", "デュポン ピレトリン", "天然", "2'-ジ クロロ", "O'Neil 殺虫"}, 20)},
       "SELECT bango, idsub, nodo, nodochu, ippanmei, seibun, kagakumei, yoto, dokusei, sayokikobunrui "
       "FROM jpp.jppSeibun",
       {"52|1|3,0%||デュポン ピレトリン|天然|2’-ジ クロロ|O'Neil 殺虫|v10|v19"}},
  };
  qmtest::EachCase(cases, [&](const Case &c) {
    SCOPED_TRACE(c.seibun ? "ingredient file" : "product file");
    auto import = [&](std::vector<std::string> lines) {
      lines.insert(lines.begin(), c.seibun ? kSeibunHeader : kSeizaiHeader);
      const std::string path = Write("fields.csv", lines);
      return c.seibun ? db_->ImportJppSeibun(S(path)) : db_->ImportJppSeizai(S(path));
    };
    ASSERT_TRUE(import(c.lines));
    EXPECT_EQ(Rows(c.columns), c.stored);
    for (const int off : {-1, 1}) {
      std::vector<std::string> lines = c.lines;
      lines.push_back(Line({"777"}, static_cast<std::size_t>(c.width + off)));
      const std::string expected = (dir_ / "fields.csv").string() + " " + std::to_string(lines.size() + 1) +
                                   (off < 0 ? "行目の項目数が足りません (" : "行目の項目数が多すぎます (") +
                                   std::to_string(c.width + off) + "/" + std::to_string(c.width) + ")";
      try {
        import(lines);
        ADD_FAILURE() << "imported: " << expected;
      } catch (const EConvertError &e) {
        EXPECT_EQ(cp932::ToUtf8(e.what()), expected);
      }
      EXPECT_EQ(Rows(c.columns), c.stored);
    }
  });
}

// A NUL inside a field fails the import with the line named, and the table stays as it was;
// another control byte is data and is stored as it stands.
TEST_F(JppImportTest, NulInAFieldFailsNamingTheLineOtherControlBytesAreData) {
  const std::string kept = "殺虫\x01剤";
  ASSERT_TRUE(db_->ImportJppSeizai(S(Write("a.csv", {kSeizaiHeader, Line({"52", "1", kept}, 27)}))));
  EXPECT_EQ(Rows("SELECT bango, shurui FROM jpp.jppSeizai"), std::vector<std::string>{"52|" + kept});
  const std::string nul = std::string("殺虫") + '\0' + "剤";
  try {
    db_->ImportJppSeizai(S(Write("b.csv", {kSeizaiHeader, Line({"53"}, 27), Line({"54", "1", nul}, 27)})));
    ADD_FAILURE() << "imported";
  } catch (const EConvertError &e) {
    EXPECT_EQ(cp932::ToUtf8(e.what()), (dir_ / "b.csv").string() + " 3行目に CP932 の文字として読めないバイト 0x00 があります");
  }
  EXPECT_EQ(Rows("SELECT bango, shurui FROM jpp.jppSeizai"), std::vector<std::string>{"52|" + kept});
}

// A line the table cannot take as it stands fails the import, naming the file and the line
// as the other imports do, and the table stays as it was: bytes that are no CP932 text (a
// byte pair included that the code page gives no character, which would be stored as "?"),
// a registration number that is no positive integer, a value of another integer column that
// is neither empty nor an integer (SQLite would keep a text as text and a number past 18
// digits as an approximate REAL), and in the product file (one row per product) a number an
// earlier line holds, however it is written. The ingredient file holds a line for each of a
// product's ingredients, so its numbers repeat.
TEST_F(JppImportTest, LineTheTableCannotTakeFailsNamingIt) {
  ASSERT_TRUE(db_->ImportJppSeizai(S(Write("a.csv", {kSeizaiHeader, Line({"52", "1", "旧"}, 27)}))));
  ASSERT_TRUE(db_->ImportJppSeibun(S(Write("b.csv", {kSeibunHeader, Line({"52", "1", "旧"}, 20)}))));
  // Lines as CP932 bytes; bytes that are no text are added to them, or put in place of the
  // "$" of a field (a byte no trail byte equals), as they are.
  const auto sj = [](const std::string &utf8) { return S(utf8); };
  const auto raw = [](const std::string &utf8, const std::string &bytes) {
    std::string line = S(utf8);
    return line.replace(line.find('$'), 1, bytes);
  };
  const struct Case {
    const char *what;
    bool seibun;
    std::vector<std::string> lines;  // after the header, as CP932 bytes
    const char *error;               // UTF-8; nullptr: imported
    const char *query = nullptr;     // when imported: what the table holds
    std::vector<std::string> rows = {};
  } cases[] = {
      {"a byte no character begins with", false, {sj(Line({"60"}, 27)), sj(Line({"61", "1", "殺"}, 27)) + "\x80"},
       "3行目に CP932 の文字として読めないバイト 0x80 があります"},
      {"a byte past the code page", true, {sj(Line({"60", "1", "a"}, 20)) + "\xFF"},
       "2行目に CP932 の文字として読めないバイト 0xFF があります"},
      {"a lead byte without its trail byte", false, {sj(Line({"60"}, 27)) + "\x81"},
       "2行目に CP932 の文字として読めないバイト 0x81 があります"},
      {"a lead byte before a control byte", true, {sj(Line({"60", "1", "x"}, 20)) + "\x81\x09"},
       "2行目に CP932 の文字として読めないバイト 0x81 があります"},
      {"a pair in a row the code page leaves empty", false, {raw(Line({"60", "1", "殺$剤"}, 27), "\x85\x40")},
       "2行目に CP932 の文字として読めないバイト 0x85 0x40 があります"},
      {"a pair between the NEC-selected rows and the user-defined ones", true,
       {sj(Line({"60"}, 20)), raw(Line({"61", "1", "x", "1", "$"}, 20), "\xEB\x40")},
       "3行目に CP932 の文字として読めないバイト 0xEB 0x40 があります"},
      {"a pair past the end of a row", false, {raw(Line({"60", "1", "殺$"}, 27), "\x84\xBF")},
       "2行目に CP932 の文字として読めないバイト 0x84 0xBF があります"},
      {"control: the NEC and IBM rows and the user-defined area are characters", false,
       {raw(Line({"60", "1", "①ⅰ$"}, 27), "\xF0\x40\xF9\xFC")}, nullptr,
       "SELECT bango, hex(shurui) FROM jpp.jppSeizai", {"60|E291A0E285B0EE8080EE9D97"}},
      {"no number", false, {sj(Line({""}, 27))}, "2行目の登録番号がありません"},
      {"a text for the number", true, {sj(Line({"60"}, 20)), sj(Line({"登録"}, 20))},
       "3行目の登録番号 '登録' が正の整数ではありません"},
      {"a decimal number", false, {sj(Line({"60.5"}, 27))}, "2行目の登録番号 '60.5' が正の整数ではありません"},
      {"a negative number", true, {sj(Line({"-60"}, 20))}, "2行目の登録番号 '-60' が正の整数ではありません"},
      {"zero", false, {sj(Line({"000"}, 27))}, "2行目の登録番号 '000' が正の整数ではありません"},
      {"a number of 19 digits, past what the other imports take", false, {sj(Line({"1234567890123456789"}, 27))},
       "2行目の登録番号 '1234567890123456789' が正の整数ではありません"},
      {"a text for the number of ingredients", false, {sj(Line({"60", "1"}, 27)), sj(Line({"61", "abc"}, 27))},
       "3行目の混合数 'abc' が整数ではありません"},
      {"a number of ingredients past 18 digits", false, {sj(Line({"60", "12345678901234567890"}, 27))},
       "2行目の混合数 '12345678901234567890' が整数ではありません"},
      {"an ingredient code past 18 digits", true, {sj(Line({"60", "12345678901234567890"}, 20))},
       "2行目の有効成分コード '12345678901234567890' が整数ではありません"},
      {"a text for the ingredient code", true, {sj(Line({"60", "abc"}, 20))},
       "2行目の有効成分コード 'abc' が整数ではありません"},
      {"a text for the output order", true, {sj(Line({"60", "1", "x", "1"}, 20)), sj(Line({"60", "2", "x", "abc"}, 20))},
       "3行目の出力順 'abc' が整数ではありません"},
      {"a decimal for the output order", true, {sj(Line({"60", "1", "x", "1.5"}, 20))},
       "2行目の出力順 '1.5' が整数ではありません"},
      {"control: integer columns empty, at 18 digits and with leading zeros", true,
       {sj(Line({"60", "000123456789012345678", "x", ""}, 20)), sj(Line({"60", "", "x", "007"}, 20))}, nullptr,
       "SELECT bango, idseibun, typeof(idseibun), quote(idsub) FROM jpp.jppSeibun",
       {"60|123456789012345678|integer|''", "60||text|7"}},
      {"a repeated product", false, {sj(Line({"60"}, 27)), sj(Line({"61"}, 27)), sj(Line({"60"}, 27))},
       "4行目の登録番号 60 は 2 行目にもあります"},
      {"a repeated product with a leading zero", false, {sj(Line({"60"}, 27)), sj(Line({"060"}, 27))},
       "3行目の登録番号 60 は 2 行目にもあります"},
      {"control: an ingredient file repeats its numbers", true,
       {sj(Line({"60", "1"}, 20)), sj(Line({"60", "2"}, 20)), sj(Line({"0061", "1"}, 20))}, nullptr,
       "SELECT bango, idseibun FROM jpp.jppSeibun", {"60|1", "60|2", "61|1"}},
  };
  qmtest::EachCase(cases, [&](const Case &c) {
    SCOPED_TRACE(c.what);
    std::string text = S(c.seibun ? kSeibunHeader : kSeizaiHeader) + "\r\n";
    for (const std::string &l : c.lines) text += l + "\r\n";
    qmtest::WriteFile(dir_ / "bad.csv", text);
    const std::string path = S((dir_ / "bad.csv").string());
    const std::string table = c.seibun ? "jpp.jppSeibun" : "jpp.jppSeizai";
    try {
      EXPECT_TRUE(c.seibun ? db_->ImportJppSeibun(path) : db_->ImportJppSeizai(path));
      EXPECT_EQ(c.error, nullptr) << "imported";
      if (!c.error) {
        EXPECT_EQ(Rows(c.query), c.rows);
        ASSERT_TRUE(c.seibun ? db_->ImportJppSeibun(S(Write("b.csv", {kSeibunHeader, Line({"52", "1", "旧"}, 20)})))
                             : db_->ImportJppSeizai(S(Write("a.csv", {kSeizaiHeader, Line({"52", "1", "旧"}, 27)}))));
      }
    } catch (const EConvertError &e) {
      EXPECT_EQ(cp932::ToUtf8(e.what()), (dir_ / "bad.csv").string() + " " + (c.error ? c.error : "imported"));
    } catch (const std::exception &e) {
      ADD_FAILURE() << "a failure that names no line: " << cp932::ToUtf8(e.what());
    }
    EXPECT_EQ(Rows("SELECT bango, shurui FROM " + table), std::vector<std::string>{"52|旧"});
  });
}
