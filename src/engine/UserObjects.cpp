#include "engine/UserObjects.h"

#include <sqlite3.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <set>

#include "engine/DbCheck.h"
#include "engine/SQLite.h"
#include "engine/TextHelpers.h"
#include "platform/cp932.h"

using namespace cp932::literals;

std::string ShownName(std::string_view utf8) {
  std::string shown;
  char code[16];
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    // The length of the sequence the byte begins, and its value.
    std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > utf8.size() || !cp932::IsValidUtf8(utf8.substr(i, n))) {
      std::snprintf(code, sizeof code, "<0x%02X>", c);
      shown += code;
      ++i;
      continue;
    }
    const std::string_view one = utf8.substr(i, n);
    const std::string sjis = cp932::FromUtf8(one);
    if (one != "<" && cp932::ToUtf8(sjis) == one) {
      shown += sjis;
    } else {
      char32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
      for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(one[k]) & 0x3F);
      std::snprintf(code, sizeof code, "<U+%04X>", static_cast<unsigned>(cp));
      shown += code;
    }
    i += n;
  }
  return shown;
}

namespace {

// A failure of SQLite, in its own words (UTF-8).
struct ESqlite {
  std::string words;
  int code = 0;  // SQLite's primary result code; 0 when the refusal is the carry's own
};

// A connection's statements in the database's own text (UTF-8). Each text is prepared as the
// one statement it must be (a text with another statement after it is refused, as the
// program's own SQL text handling would run it too) and run by SQLite alone, with its values
// bound: no macro, no conversion. A failure raises ESqlite.
class TRaw {
 public:
  explicit TRaw(sqlite3 *db) : db_(db) {}

  // Runs sql, values bound to ?1, ?2 ...; row, when given, is called on each row.
  void Run(std::string_view sql, std::initializer_list<std::string_view> values = {},
           const std::function<void(sqlite3_stmt *)> &row = nullptr) {
    const char *tail = nullptr;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, &tail) != SQLITE_OK) Fail();
    struct TFinal {
      sqlite3_stmt *st;
      ~TFinal() { sqlite3_finalize(st); }
    } final{st};
    if (!st) throw ESqlite{"no statement"};
    if (tail && tail < sql.data() + sql.size()) {
      // Blanks and comments may follow; another statement (or what does not even prepare) may not.
      sqlite3_stmt *next = nullptr;
      const int rc = sqlite3_prepare_v2(db_, tail, static_cast<int>(sql.data() + sql.size() - tail), &next, nullptr);
      sqlite3_finalize(next);
      if (rc != SQLITE_OK || next) throw ESqlite{cp932::ToUtf8("定義の文のあとに別の文があります"_sj)};
    }
    int index = 0;
    for (const std::string_view v : values)
      sqlite3_bind_text(st, ++index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
      if (row) row(st);
    if (rc != SQLITE_DONE) Fail();
  }
  // The text of the first column of each row.
  std::vector<std::string> Column(std::string_view sql, std::initializer_list<std::string_view> values = {}) {
    std::vector<std::string> out;
    Run(sql, values, [&](sqlite3_stmt *st) { out.push_back(Text(st, 0)); });
    return out;
  }
  // The first column of the first row; none: the empty text.
  std::string One(std::string_view sql, std::initializer_list<std::string_view> values = {}) {
    const std::vector<std::string> rows = Column(sql, values);
    return rows.empty() ? std::string() : rows.front();
  }
  long long Changes() const { return sqlite3_changes64(db_); }

  static std::string Text(sqlite3_stmt *st, int i) {
    const unsigned char *t = sqlite3_column_text(st, i);
    return t ? std::string(reinterpret_cast<const char *>(t), static_cast<std::size_t>(sqlite3_column_bytes(st, i)))
             : std::string();
  }

 private:
  [[noreturn]] void Fail() { throw ESqlite{sqlite3_errmsg(db_), sqlite3_errcode(db_) & 0xFF}; }
  sqlite3 *db_;
};

bool Ascii(const std::string &name) {
  for (const char c : name)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Whether a build or a reference script makes the object of that name (UTF-8): their names are
// ASCII, so a name that is not is the user's.
bool DataOwn(const std::string &name) { return Ascii(name) && MadeForAcisDb(name); }

bool SqliteOwn(const std::string &name) { return AsciiLower(name.substr(0, 7)) == "sqlite_"; }

// The kinds of object in the words the log uses.
std::string KindWord(const std::string &type) {
  if (type == "table") return "テーブル"_sj;
  if (type == "view") return "ビュー"_sj;
  if (type == "index") return "インデックス"_sj;
  return "トリガー"_sj;
}

const char *const kOld = "carried_from";

// Copies the rows of the old file's table into the new file's table of that name, each with its
// rowid where the table has one (an external-content full-text index finds its rows by them,
// and whatever else the user keeps by rowid). Returns the rows copied.
long long CopyRows(TRaw &db, const std::string &name) {
  std::set<std::string> lower;
  std::string columns;
  // The columns that hold values: a generated one is computed again, and is not listed here.
  db.Run("SELECT name FROM pragma_table_info(?1, ?2)", {name, kOld}, [&](sqlite3_stmt *st) {
    const std::string column = TRaw::Text(st, 0);
    lower.insert(AsciiLower(column));
    columns += (columns.empty() ? "" : ", ") + SqlIdentifier(column);
  });
  if (db.One("SELECT wr FROM pragma_table_list(?1) WHERE schema = ?2", {name, kOld}) != "1") {
    // The rowid by one of its names that no column takes (an INTEGER PRIMARY KEY is that
    // column too: both carry the same value).
    for (const char *alias : {"rowid", "oid", "_rowid_"})
      if (!lower.count(alias)) {
        columns = alias + (", " + columns);
        break;
      }
  }
  db.Run("INSERT INTO main." + SqlIdentifier(name) + " (" + columns + ") SELECT " + columns + " FROM " + kOld + "." +
         SqlIdentifier(name));
  return db.Changes();
}

struct TObject {
  std::string type, name, table, sql;
  bool is_virtual = false;
};

// The tokens of a definition as SQLite reads them: a quoted name or literal whole ('', "",
// ``, [] with what they enclose), a word, or one other character; blanks and comments fall
// between them.
std::vector<std::string_view> Tokens(std::string_view sql) {
  std::vector<std::string_view> tokens;
  auto word = [](unsigned char c) { return c >= 0x80 || c == '_' || c == '$' || std::isalnum(c); };
  for (std::size_t i = 0; i < sql.size();) {
    const char c = sql[i];
    std::size_t end = i + 1;
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    } else if (sql.substr(i, 2) == "--") {
      end = sql.find('\n', i);
      i = end == std::string_view::npos ? sql.size() : end + 1;
      continue;
    } else if (sql.substr(i, 2) == "/*") {
      end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? sql.size() : end + 2;
      continue;
    } else if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      // A doubled quote stands for one and goes on.
      for (end = sql.find(close, i + 1); end != std::string_view::npos && close != ']' && end + 1 < sql.size() &&
                                          sql[end + 1] == close;
           end = sql.find(close, end + 2)) {
      }
      end = end == std::string_view::npos ? sql.size() : end + 1;
    } else if (word(static_cast<unsigned char>(c))) {
      while (end < sql.size() && word(static_cast<unsigned char>(sql[end]))) ++end;
    }
    tokens.push_back(sql.substr(i, end - i));
    i = end;
  }
  return tokens;
}

// A name or value as it stands between its quotes.
std::string Unquoted(std::string_view token) {
  if (token.size() < 2 || !(token[0] == '\'' || token[0] == '"' || token[0] == '`' || token[0] == '['))
    return std::string(token);
  const char close = token[0] == '[' ? ']' : token[0];
  std::string text;
  for (std::size_t i = 1; i + 1 < token.size(); ++i) {
    text += token[i];
    if (token[i] == close && close != ']') ++i;
  }
  return text;
}

// The table or view whose rows an external-content full-text table (FTS4 or FTS5, content=
// naming one) indexes, by the name its definition gives (UTF-8); empty for any other virtual
// table, a contentless one (content='') among them.
std::string IndexedContent(const std::string &sql) {
  const std::vector<std::string_view> t = Tokens(sql);
  std::size_t at = 0;
  while (at + 2 < t.size() && !(AsciiLower(std::string(t[at])) == "using" && t[at + 2] == "(")) ++at;
  if (at + 2 >= t.size()) return {};
  const std::string module = AsciiLower(Unquoted(t[at + 1]));
  if (module != "fts4" && module != "fts5") return {};
  // The arguments are split at the commas outside parentheses; the one wanted is content = value.
  std::vector<std::string_view> argument;
  int depth = 0;
  for (std::size_t i = at + 3; i < t.size(); ++i) {
    const bool end = depth == 0 && (t[i] == "," || t[i] == ")");
    if (end && argument.size() == 3 && AsciiLower(std::string(argument[0])) == "content" && argument[1] == "=")
      return Unquoted(argument[2]);
    if (end && t[i] == ")") break;
    if (end) {
      argument.clear();
      continue;
    }
    depth += t[i] == "(" ? 1 : t[i] == ")" ? -1 : 0;
    argument.push_back(t[i]);
  }
  return {};
}

}  // namespace

std::string CarryUsersOwn(TSQLiteDb &conn, const std::string &old_path, bool tables, std::vector<std::string> &carried,
                          TCarryFault *fault) {
  TCarryFault none;
  if (!fault) fault = &none;
  *fault = {};
  // SQLite's words for a failure, as program text; its code goes to the caller.
  auto Cause = [fault](const ESqlite &e) {
    fault->code = e.code;
    return ShownName(e.words);
  };
  sqlite3 *handle = conn.Handle();
  TRaw db(handle);
  // The tables a virtual table keeps its data in are written as it wrote them.
  sqlite3_db_config(handle, SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
  const std::string where = "acis.db の"_sj, own = " は利用者が作成したもので、"_sj,
                    kept = "。データベースは置き換えていません。"_sj;
  try {
    db.Run("ATTACH ?1 AS carried_from", {cp932::ToUtf8(old_path)});
  } catch (const ESqlite &e) {
    return where + "利用者が作成したものを読めません ("_sj + Cause(e) + ")" + kept + "再実行してください"_sj;
  }
  struct TDetach {
    sqlite3 *handle;
    ~TDetach() { sqlite3_exec(handle, "DETACH DATABASE carried_from", nullptr, nullptr, nullptr); }
  } detach{handle};

  std::vector<TObject> objects;
  bool sequence = false;
  try {
    // In the order they were made, so that what one names is there before it; a virtual table
    // first of all, since its own tables may come before it (a VACUUM puts them there).
    db.Run("SELECT type, name, tbl_name, sql, rootpage FROM carried_from.sqlite_master WHERE sql IS NOT NULL "
           "ORDER BY type = 'table' AND rootpage = 0 DESC, rowid",
           {}, [&](sqlite3_stmt *st) {
             TObject o{TRaw::Text(st, 0), TRaw::Text(st, 1), TRaw::Text(st, 2), TRaw::Text(st, 3)};
             o.is_virtual = o.type == "table" && sqlite3_column_int64(st, 4) == 0;
             objects.push_back(std::move(o));
           });
    sequence = !db.One("SELECT 1 FROM carried_from.sqlite_master WHERE name = 'sqlite_sequence'").empty();
  } catch (const ESqlite &e) {
    return where + "利用者が作成したものを読めません ("_sj + Cause(e) + ")" + kept + "再実行してください"_sj;
  }
  auto names_in_new = [&db] {
    std::set<std::string> names;
    for (const std::string &n : db.Column("SELECT name FROM main.sqlite_master")) names.insert(AsciiLower(n));
    return names;
  };
  // What a virtual table made along with it (the tables it keeps its data in), which comes
  // with it and not on its own.
  std::set<std::string> came_along;
  std::vector<std::string> views;
  std::vector<const TObject *> with_counter;
  // The external-content full-text tables made again from what they index in the new file,
  // with that table or view and the line of the log that names them.
  struct TRebuilt {
    const TObject *o;
    std::string content;
    std::size_t line;
  };
  std::vector<TRebuilt> rebuilt;
  auto Unfit = [&](const std::string &what, const std::string &why, const ESqlite &e) {
    return where + what + own + why + " ("_sj + Cause(e) + ")" + kept + "直すか削除してから再実行してください"_sj;
  };
  for (const TObject &o : objects) {
    if (SqliteOwn(o.name) || came_along.count(AsciiLower(o.name))) continue;
    const bool table_or_view = o.type == "table" || o.type == "view";
    if (table_or_view && (DataOwn(o.name) || !tables)) continue;
    const std::string what = KindWord(o.type) + " " + ShownName(o.name);
    std::string rows;
    try {
      const std::string there =
          db.One("SELECT type FROM main.sqlite_master WHERE name = ?1 COLLATE NOCASE", {o.name});
      if (!table_or_view && there == o.type) continue;  // the data's, made again
      // One on a table of the user's own goes with that table, which only a build carries.
      if (!table_or_view && !tables && !DataOwn(o.table)) continue;
      if (!there.empty())
        return where + what + own + "新しいデータに同じ名前の"_sj + KindWord(there) + "があるため移せません"_sj + kept +
               "名前を変えるか削除してから再実行してください"_sj;
      const std::set<std::string> names_before = o.type == "table" ? names_in_new() : std::set<std::string>();
      db.Run(o.sql);
      // A full-text index of the rows of another table or view: that of one of the user's own
      // tables, whose rows come with their rowids, stays true as it is; that of a table of the
      // data or of a view (which reads them) would find the old data's words at the new rows,
      // and is made again from them once all the user's objects are there. One of a table the
      // old file lacks has nothing to be made from, and comes as it is.
      std::string content = o.is_virtual ? IndexedContent(o.sql) : std::string();
      if (!content.empty()) {
        const std::string kind = db.One(
            "SELECT type FROM carried_from.sqlite_master WHERE name = ?1 COLLATE NOCASE AND type IN ('table', 'view')",
            {content});
        if (kind.empty() || (kind == "table" && !DataOwn(content))) content.clear();
      }
      if (o.is_virtual) {
        // Its index arrives whole, whatever kind it is (with its own text, external or none):
        // the rows of the tables it made, as the old file holds them. One made again keeps its
        // settings alone (those FTS5 keeps in a table of its own: rank, page size, merging).
        for (const std::string &n : names_in_new()) {
          if (names_before.count(n) || n == AsciiLower(o.name)) continue;
          came_along.insert(n);
          if (!content.empty() && n != AsciiLower(o.name + "_config")) continue;
          if (db.One("SELECT 1 FROM carried_from.sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE", {n})
                  .empty())
            continue;
          const std::string shadow = db.One("SELECT name FROM main.sqlite_master WHERE name = ?1 COLLATE NOCASE", {n});
          db.Run("DELETE FROM main." + SqlIdentifier(shadow));
          CopyRows(db, shadow);
        }
        if (!content.empty()) {
          rebuilt.push_back({&o, content, carried.size()});
        } else {
          try {
            rows = " (" + db.One("SELECT count(*) FROM carried_from." + SqlIdentifier(o.name)) + " 行)"_sj;
          } catch (const ESqlite &) {
            // Counted only where the old file can be read through it.
          }
        }
      } else if (o.type == "table") {
        rows = " (" + std::to_string(CopyRows(db, o.name)) + " 行)"_sj;
        if (sequence && !db.One("SELECT 1 FROM carried_from.sqlite_sequence WHERE name = ?1", {o.name}).empty())
          with_counter.push_back(&o);
      }
    } catch (const ESqlite &e) {
      fault->data = !table_or_view && DataOwn(o.table);
      return Unfit(what, "新しい acis.db に作れません"_sj, e);
    }
    if (o.type == "view") views.push_back(o.name);
    carried.push_back("利用者が作成した"_sj + what + rows + " を新しい acis.db に移しました"_sj);
  }
  // An AUTOINCREMENT table hands out the numbers after the last one it ever gave, which may be
  // past its rows (the last ones deleted).
  for (const TObject *o : with_counter) {
    try {
      db.Run("DELETE FROM main.sqlite_sequence WHERE name = ?1", {o->name});
      db.Run("INSERT INTO main.sqlite_sequence (name, seq) SELECT name, seq FROM carried_from.sqlite_sequence "
             "WHERE name = ?1",
             {o->name});
    } catch (const ESqlite &e) {
      return Unfit(KindWord(o->type) + " " + ShownName(o->name), "新しい acis.db に作れません"_sj, e);
    }
  }
  // A view reads what the new file holds, which may no longer be what it names.
  for (const std::string &view : views) {
    try {
      db.Run("SELECT 1 FROM main." + SqlIdentifier(view) + " LIMIT 1");
    } catch (const ESqlite &e) {
      return Unfit("ビュー "_sj + ShownName(view), "新しい acis.db では読めません"_sj, e);
    }
  }
  // Those that index the data are made again from the new file's rows.
  for (const TRebuilt &r : rebuilt) {
    const std::string what = KindWord("table") + " " + ShownName(r.o->name), name = SqlIdentifier(r.o->name),
                      content = ShownName(r.content);
    try {
      db.Run("INSERT INTO main." + name + " (" + name + ") VALUES ('rebuild')");
      carried[r.line] = "利用者が作成した"_sj + what + " (" + db.One("SELECT count(*) FROM main." + name) +
                        " 行) を新しい acis.db に移しました (索引は新しい "_sj + content + " から作り直しました)"_sj;
    } catch (const ESqlite &e) {
      return Unfit(what, "新しい acis.db では "_sj + content + " から作り直せません"_sj, e);
    }
  }
  return {};
}

std::string UsersOwnLeftBehind(const std::string &old_path, const std::string &fresh) {
  struct TConn {
    sqlite3 *db = nullptr;
    explicit TConn(const std::string &path) {
      sqlite3_open_v2(cp932::ToUtf8(path).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    }
    ~TConn() { sqlite3_close(db); }
  } old(old_path), now(fresh);
  TRaw in_old(old.db), in_new(now.db);
  std::string what;
  try {
    std::set<std::string> present;
    for (const std::string &n : in_new.Column("SELECT name FROM sqlite_master WHERE type IN ('table','view')"))
      present.insert(AsciiLower(n));
    in_old.Run("SELECT type, name FROM sqlite_master WHERE type IN ('table','view') ORDER BY type, name", {},
               [&](sqlite3_stmt *st) {
                 const std::string type = TRaw::Text(st, 0), name = TRaw::Text(st, 1);
                 if (!what.empty() || SqliteOwn(name) || DataOwn(name) || present.count(AsciiLower(name))) return;
                 what = KindWord(type) + " " + ShownName(name);
                 if (type != "table") return;
                 std::string rows;
                 try {
                   TRaw count(old.db);
                   rows = count.One("SELECT count(*) FROM " + SqlIdentifier(name));
                 } catch (const ESqlite &) {
                   // named without its rows
                 }
                 what += rows.empty() ? "" : rows == "0" ? "(空)"_sj : "(" + rows + " 行)"_sj;
               });
  } catch (const ESqlite &) {
    // A file that cannot be read is the check's to name.
    return {};
  }
  if (what.empty()) return {};
  return "acis.db の"_sj + what + " は利用者が作成したもので、データ提供元の acis.db にはありません。"_sj +
         "置き換えると失われるため更新しませんでした。別のデータベースへ移すか削除してから再実行してください"_sj;
}
