#include <archive.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "engine/plArchiever7ZIP.h"
#include "platform/archive.h"
#include "platform/cp932.h"
#include "support/testutil.h"

namespace fs = std::filesystem;
using qmtest::ReadFile;
using qmtest::TempDir;
using qmtest::WriteFile;

namespace {

const std::string kBook = "登録基本部.xls";     // UTF-8
const std::string kSub = "sub/①㍑ソ表.txt";    // NEC row, IBM row, trail byte 0x5C
const std::string kLzhSub = "sub/ソ表能.txt";   // the LZH archiver writes JIS X 0208 only

void Shell(const std::string &cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }

// Files to pack, in a folder: with CP932 names on disk for the archivers that store the
// names' bytes as they are (zip), with UTF-8 names for those that convert.
fs::path Tree(const fs::path &dir, bool cp932_names) {
  auto name = [&](const std::string &utf8) {
    return cp932_names ? fs::path(cp932::FromUtf8(utf8)) : fs::path(utf8);
  };
  WriteFile(dir / name(kBook), "book");
  WriteFile(dir / name(kSub), "sub file");
  WriteFile(dir / name(kLzhSub), "sub file");
  return dir;
}

std::string Quoted(const fs::path &p) { return "'" + p.string() + "'"; }

struct Made {
  const char *kind;
  fs::path archive;
  std::string sub;
};

// Archives made by the real tools, the way the sources publish them.
std::vector<Made> MakeArchives(const fs::path &work) {
  std::vector<Made> out;
  fs::path zsrc = Tree(work / "zsrc", true);
  fs::path usrc = Tree(work / "usrc", false);
  fs::remove(zsrc / cp932::FromUtf8(kLzhSub));
  Shell("cd " + Quoted(zsrc) + " && LANG=C LC_ALL=C zip -qr " + Quoted(work / "cp932.zip") + " .");
  out.push_back({"zip", work / "cp932.zip", kSub});
  Shell("cd " + Quoted(usrc) + " && LC_ALL=C.UTF-8 7z a -bd -bso0 " + Quoted(work / "a.7z") +
      " '" + kBook + "' '" + kSub + "' >/dev/null");
  out.push_back({"7z", work / "a.7z", kSub});
  // Names marked as UTF-8 (Python's zipfile sets the mark for names beyond ASCII).
  Shell("python3 -c \"import zipfile; z = zipfile.ZipFile('" + (work / "utf8.zip").string() +
        "', 'w'); z.writestr('" + kBook + "', 'book'); z.writestr('" + kSub +
        "', 'sub file'); z.close()\"");
  out.push_back({"zip-utf8", work / "utf8.zip", kSub});
  // LZH with CP932 header names, stored under a ".zip" name as the publisher's parts are.
  Shell("cd " + Quoted(usrc) + " && LC_ALL=C.UTF-8 JAVA_TOOL_OPTIONS='-Dfile.encoding=UTF-8 "
      "-Dsun.jnu.encoding=UTF-8' jlha cyq " + Quoted(work / "lzh.zip") + " '" + kBook + "' '" +
      kLzhSub + "' >/dev/null 2>&1");
  out.push_back({"lzh", work / "lzh.zip", kLzhSub});
  return out;
}

std::string P(const fs::path &p) { return cp932::FromUtf8(p.string()); }

std::string Hex(const std::string &bytes) {
  std::string out;
  for (unsigned char b : bytes) out += "0123456789abcdef"[b >> 4], out += "0123456789abcdef"[b & 15];
  return out;
}

}  // namespace

TEST(Archiver, ExtractsZip7zAndLzhWithJapaneseNamesOverwriting) {
  TempDir work;
  for (const Made &m : MakeArchives(work.path())) {
    SCOPED_TRACE(m.kind);
    fs::path out = work / (std::string("out-") + m.kind);
    WriteFile(out / kBook, "old contents");
    TplArchiever7ZIP arc;
    std::string output;
    EXPECT_TRUE(arc.Extract(P(m.archive), P(out) + "/", output)) << cp932::ToUtf8(output);
    EXPECT_EQ(ReadFile(out / kBook), "book");
    EXPECT_EQ(ReadFile(out / m.sub), "sub file");
    EXPECT_NE(output.find(cp932::FromUtf8(m.sub)), std::string::npos) << cp932::ToUtf8(output);
    // Nothing but the two files and the folder: no stray temporary files.
    int count = 0;
    for (auto &e : fs::recursive_directory_iterator(out)) count += e.is_regular_file();
    EXPECT_EQ(count, 2);
  }
}

TEST(Archiver, RefusesEntriesOutsideTheFolderAndLinks) {
  TempDir work;
  fs::path evil = work / "evil.zip";
  // Names a careless extractor would follow out of the folder, and a link entry.
  Shell("python3 - <<'EOF'\n"
      "import zipfile, stat\n"
      "z = zipfile.ZipFile(" + Quoted(evil) + ", 'w')\n"
      "z.writestr('ok.txt', 'fine')\n"
      "z.writestr('../up.txt', 'x')\n"
      "z.writestr('a/../../up2.txt', 'x')\n"
      "z.writestr('..\\\\up3.txt', 'x')\n"
      "z.writestr('/tmp/qm-abs-" + std::to_string(::getpid()) + ".txt', 'x')\n"
      "i = zipfile.ZipInfo('link')\n"
      "i.external_attr = (stat.S_IFLNK | 0o777) << 16\n"
      "z.writestr(i, '/etc')\n"
      "i = zipfile.ZipInfo('link/passwd-copy')\n"
      "z.writestr(i, 'x')\n"
      "z.close()\n"
      "EOF");
  fs::path out = work / "deep" / "out";
  TplArchiever7ZIP arc;
  std::string output;
  EXPECT_FALSE(arc.Extract(P(evil), P(out), output));
  EXPECT_FALSE(fs::exists(out / "ok.txt")) << "nothing of a refused archive is kept";
  EXPECT_FALSE(fs::exists(work / "deep" / "up.txt"));
  EXPECT_FALSE(fs::exists(work / "deep" / "up2.txt"));
  EXPECT_FALSE(fs::exists(work / "deep" / "up3.txt"));
  EXPECT_FALSE(fs::exists("/tmp/qm-abs-" + std::to_string(::getpid()) + ".txt"));
  EXPECT_FALSE(fs::is_symlink(out / "link"));
  EXPECT_NE(output.find("ERROR"), std::string::npos);
}

TEST(Archiver, DamagedOrMissingArchiveFailsAndKeepsOldFiles) {
  TempDir work;
  // An archive cut short in the middle of an entry's data.
  std::string noise;
  for (unsigned x = 1; noise.size() < 200000;) noise += static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  WriteFile(work / "src" / "big.bin", noise);
  Shell("cd " + Quoted(work / "src") + " && zip -q ../whole.zip big.bin");
  std::string zip = ReadFile(work / "whole.zip");
  struct Case {
    const char *name;
    std::string bytes;
  } cases[] = {
      {"cut.zip", zip.substr(0, zip.size() / 2)},
      {"text.zip", "<html>not an archive</html>"},
      {"empty.zip", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(work / c.name, c.bytes);
    fs::path out = work / "out";
    WriteFile(out / kBook, "old contents");
    TplArchiever7ZIP arc;
    std::string output;
    EXPECT_FALSE(arc.Extract(P(work / c.name), P(out), output)) << cp932::ToUtf8(output);
    EXPECT_EQ(ReadFile(out / kBook), "old contents");
    EXPECT_FALSE(fs::exists(out / "big.bin")) << "no half-written file";
  }
  TplArchiever7ZIP arc;
  std::string output;
  EXPECT_FALSE(arc.Extract(P(work / "missing.zip"), P(work / "out"), output));
  EXPECT_FALSE(output.empty());
  EXPECT_FALSE(arc.Execute("a \"x.zip\" *", output)) << "only extraction is understood";
}

// Nothing past the size limit is unpacked, whatever the archive's headers announce: an
// entry that would pass it, or would take the archive's entries together past it, is
// refused, nothing of it stays behind, and the archive stops there. The real limit refuses
// the announced 1 GiB entry from its headers alone; the small limits show the edges, a bomb
// whose headers lie, and the running total.
TEST(Archiver, RefusesWhatWouldPassTheSizeLimit) {
  TempDir work;
  const std::string script = (qmtest::SourceDir() / "tests/support/oversized_zip.py").string();
  const std::uint64_t kSmall = 1 << 20;
  auto zeros = [&](const char *name, const std::vector<std::pair<std::string, std::size_t>> &entries) {
    std::string code = "import zipfile\nz = zipfile.ZipFile('" + (work / name).string() + "', 'w')\n";
    for (const auto &[entry, size] : entries)
      code += "z.writestr('" + entry + "', bytes(" + std::to_string(size) + "))\n";
    Shell("python3 -c \"" + code + "z.close()\"");
    return work / name;
  };
  Shell("python3 '" + script + "' '" + (work / "announced.zip").string() + "' big.csv announce 1073741824");
  Shell("python3 '" + script + "' '" + (work / "bomb.zip").string() + "' big.csv bomb 8388608");
  struct Case {
    const char *what;
    fs::path archive;
    std::uint64_t limit;
    std::vector<std::string> unpacked, refused;  // a refused archive keeps none of its entries
  } cases[] = {
      {"announced 1 GiB, the real limit", work / "announced.zip", sevenzip::kMaxUnpackBytes, {}, {"big.csv"}},
      {"a bomb whose headers say 1000 bytes", work / "bomb.zip", kSmall, {}, {"big.csv"}},
      {"exactly the limit", zeros("edge.zip", {{"a.bin", kSmall}}), kSmall, {"a.bin"}, {}},
      {"one byte past it", zeros("past.zip", {{"a.bin", kSmall + 1}, {"b.txt", 1}}), kSmall, {}, {"a.bin", "b.txt"}},
      {"together past it", zeros("sum.zip", {{"a.bin", 600 << 10}, {"b.bin", 600 << 10}, {"c.txt", 1}}), kSmall,
       {}, {"b.bin", "c.txt"}},
  };
  std::error_code ec;  // a refused archive leaves no folder to look into
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint64_t saved = sevenzip::SetUnpackLimit(c.limit);
    const fs::path out = work / (std::string("out-") + c.what);
    TplArchiever7ZIP arc;
    std::string output;
    const bool ok = arc.Extract(P(c.archive), P(out), output);
    sevenzip::SetUnpackLimit(saved);
    EXPECT_EQ(ok, c.refused.empty()) << cp932::ToUtf8(output);
    for (const std::string &name : c.unpacked) EXPECT_TRUE(fs::exists(out / name)) << name;
    for (const std::string &name : c.refused) EXPECT_FALSE(fs::exists(out / name)) << name;
    std::size_t files = 0;
    for (auto &e : fs::recursive_directory_iterator(out, fs::directory_options::none, ec)) files += e.is_regular_file();
    EXPECT_EQ(files, c.unpacked.size()) << "nothing half-written";
    if (!c.refused.empty()) {
      EXPECT_NE(output.find(cp932::FromUtf8(c.refused[0] + ": 展開すると上限の " + std::to_string(c.limit))),
                std::string::npos)
          << cp932::ToUtf8(output);
    }
  }
}

// An archive that is refused part-way leaves the folder as it found it: the entries it had
// unpacked before the refusal and the folders it made go again, a file it would have
// replaced keeps its old contents, and what was there besides stays untouched.
TEST(Archiver, RefusedArchiveLeavesTheFolderAsItWas) {
  TempDir work;
  const std::uint64_t kSmall = 1 << 20;
  // Entries written in order: a replacement for a file already there, an entry in a new
  // folder, then the fault.
  const auto archive = [&](const char *name, const std::string &fault) {
    Shell("python3 - <<'EOF'\n"
        "import os, zipfile\n"
        "z = zipfile.ZipFile(" + Quoted(work / name) + ", 'w', zipfile.ZIP_DEFLATED)\n"
        "z.writestr('kihon.csv', 'new contents')\n"
        "z.writestr('sub/deeper/a.bin', bytes(600 << 10))\n" + fault +
        "z.close()\n"
        "EOF");
    return work / name;
  };
  fs::path cut = archive("cut.zip", "z.writestr('noise.bin', os.urandom(200000))\n");
  std::string bytes = ReadFile(cut);
  bytes.resize(bytes.size() - 100000);  // into the last entry's data
  WriteFile(cut, bytes);
  const struct {
    const char *what;
    fs::path archive;
  } cases[] = {
      {"together past the limit", archive("sum.zip", "z.writestr('b.bin', bytes(600 << 10))\n")},
      {"one entry past the limit", archive("big.zip", "z.writestr('b.bin', bytes((1 << 20) + 1))\n")},
      {"damaged in its last entry", cut},
      {"an entry outside the folder", archive("evil.zip", "z.writestr('../up.txt', 'x')\n")},
  };
  const std::uint64_t saved = sevenzip::SetUnpackLimit(kSmall);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = work / (std::string("out-") + c.what);
    const fs::path out = folder / "Download";
    WriteFile(out / "kihon.csv", "old contents");
    WriteFile(out / "notes.txt", "mine");
    fs::create_directories(out / "empty");
    TplArchiever7ZIP arc;
    std::string output;
    EXPECT_FALSE(arc.Extract(P(c.archive), P(out) + "/", output));
    EXPECT_NE(output.find("ERROR: "), std::string::npos) << cp932::ToUtf8(output);
    std::vector<std::string> left;
    for (auto &e : fs::recursive_directory_iterator(folder)) left.push_back(e.path().lexically_relative(folder));
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Download", "Download/empty", "Download/kihon.csv", "Download/notes.txt"}));
    EXPECT_EQ(ReadFile(out / "kihon.csv"), "old contents");
    EXPECT_EQ(ReadFile(out / "notes.txt"), "mine");
    // Into a folder that was not there, nothing is left at all.
    const fs::path fresh = folder / "new" / "Download";
    EXPECT_FALSE(arc.Extract(P(c.archive), P(fresh), output));
    EXPECT_FALSE(fs::exists(folder / "new"));
  }
  sevenzip::SetUnpackLimit(saved);
}

// The descriptors the process holds open.
std::size_t OpenDescriptors() {
  std::size_t n = 0;
  for (auto it = fs::directory_iterator("/proc/self/fd"); it != fs::directory_iterator(); ++it) ++n;
  return n;
}

// An entry whose name the file system cannot take fails the extraction like any refused
// entry: the library's own code and a line naming the entry, nothing of the archive left in
// the folder (the folders made for it included), and no descriptor left open. The control
// holds long names the file system can take.
TEST(Archiver, NameTheFileSystemCannotTakeFailsAndLeavesNothing) {
  TempDir work;
  const std::string part(300, 'a');  // one name part over 255 bytes
  std::string deep;                  // a path over 4096 bytes of parts that fit
  while (deep.size() < 5000) deep += std::string(200, 'd') + "/";
  deep += "f.txt";
  const struct {
    const char *what;
    std::string entry;
    int code;
  } cases[] = {
      {"a file name over 255 bytes", "sub/" + part + ".txt", sevenzip::ARC_ERROR_ENTRY},
      {"a folder name over 255 bytes", "sub/" + part + "/f.txt", sevenzip::ARC_ERROR_ENTRY},
      {"a path over the limit", deep, sevenzip::ARC_ERROR_ENTRY},
      {"control: long names that fit", "sub/" + std::string(200, 'a') + "/" + std::string(200, 'b') + ".txt",
       sevenzip::ARC_OK},
  };
  int i = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path zip = work / ("n" + std::to_string(i) + ".zip");
    const fs::path out = work / ("out" + std::to_string(i++));
    fs::create_directories(out);
    Shell("python3 -c \"import zipfile; z = zipfile.ZipFile('" + zip.string() +
          "', 'w'); z.writestr('ok.txt', 'fine'); z.writestr('" + c.entry + "', 'x'); z.close()\"");
    const std::size_t before = OpenDescriptors();
    char output[TplArchiever7ZIP::kOutputSize] = {};
    const std::string command = "x -r -hide -aoa -y " + TplArchiever7ZIP::Quote(P(zip)) + " -o" +
                                TplArchiever7ZIP::Quote(P(out));
    int rc = -1;
    EXPECT_NO_THROW(rc = sevenzip::SevenZip(nullptr, command.c_str(), output, sizeof output));
    EXPECT_EQ(rc, c.code) << output;
    EXPECT_EQ(OpenDescriptors(), before);
    if (c.code == sevenzip::ARC_OK) {
      EXPECT_EQ(ReadFile(out / c.entry), "x");
      continue;
    }
    EXPECT_NE(std::string(output).find("ERROR: cannot write " + c.entry), std::string::npos) << output;
    EXPECT_TRUE(fs::is_empty(out)) << "nothing of the archive stays";
    TplArchiever7ZIP arc;
    std::string text;
    EXPECT_FALSE(arc.Extract(P(zip), P(out), text));
    EXPECT_TRUE(fs::is_empty(out));
  }
}

// Whether an extraction goes through or fails, the folder holds afterwards just what it
// should: a name the archive gives both a file and a folder, a name that is no CP932 text
// and a name longer than the file system takes are refused before anything is put in place
// (the file already there keeps its bytes), an archive that cannot be opened leaves no
// folder made for it, and a name as long as the file system takes extracts (the file
// written first beside it must not need a longer one).
TEST(Archiver, WhatAnExtractionLeavesInTheFolder) {
  TempDir work;
  // Name (its bytes as the archive holds them: without the UTF-8 mark they read as CP932),
  // contents; a name ending in "/" is a folder.
  using Entries = std::vector<std::pair<std::string, std::string>>;
  std::string kanji85;  // 170 bytes in the archive, 255 on the disk
  for (int i = 0; i < 85; ++i) kanji85 += cp932::FromUtf8("漢");
  const std::string kanji86 = kanji85 + cp932::FromUtf8("漢");
  const struct Case {
    const char *what;
    std::optional<Entries> entries;  // none: no archive; empty: a file that is no archive
    const char *into;
    int code;
    std::vector<std::string> left;  // below the case's folder, besides "out" and "out/k"
    std::string says = {};          // what the output names
  } cases[] = {
      {"a file and a folder x", Entries{{"k", "new"}, {"x", "file"}, {"x/", ""}}, "out",
       sevenzip::ARC_ERROR_ENTRY, {}},
      {"a file x and a file below x", Entries{{"k", "new"}, {"x", "file"}, {"x/y", "below"}}, "out",
       sevenzip::ARC_ERROR_ENTRY, {}},
      {"a folder x, then a file x", Entries{{"k", "new"}, {"x/", ""}, {"x", "file"}}, "out",
       sevenzip::ARC_ERROR_ENTRY, {}},
      {"a missing archive", std::nullopt, "new/deeper", sevenzip::ARC_ERROR_OPEN, {}},
      {"no archive", Entries{}, "new/deeper", sevenzip::ARC_ERROR_OPEN, {}},
      {"a name of 239 bytes", Entries{{std::string(239, 'a'), "long"}}, "out", sevenzip::ARC_OK,
       {"out/" + std::string(239, 'a')}},
      {"a name of 246 bytes", Entries{{std::string(246, 'b'), "long"}}, "new/deeper", sevenzip::ARC_OK,
       {"new", "new/deeper", "new/deeper/" + std::string(246, 'b')}},
      {"a name of 255 bytes", Entries{{"d/" + std::string(255, 'c'), "long"}}, "out", sevenzip::ARC_OK,
       {"out/d", "out/d/" + std::string(255, 'c')}},
      // Names the library cannot convert come without a name; they are no folder entry.
      {"a lead byte without its trail byte in a name", Entries{{"k", "new"}, {"ok", "fine"}, {"ab\x95", "x"}}, "out",
       sevenzip::ARC_ERROR_ENTRY, {}, "): name bytes 61 62 95"},
      {"a byte pair that is no character in a name", Entries{{"k", "new"}, {"c\x85\x40" "d", "x"}, {"ok", "fine"}},
       "out", sevenzip::ARC_ERROR_ENTRY, {}, "): name bytes 63 85 40 64"},
      // The file written first beside a long name has a short one: the name's length is met
      // while reading, before "k" is replaced.
      {"k, then a name of 256 bytes", Entries{{"k", "new"}, {std::string(256, 'e'), "long"}}, "out",
       sevenzip::ARC_ERROR_ENTRY, {}, "cannot write " + std::string(256, 'e') + ": File name too long"},
      {"k, then 86 kanji, 258 bytes on the disk", Entries{{"k", "new"}, {kanji86, "long"}}, "out",
       sevenzip::ARC_ERROR_ENTRY, {}, "cannot write " + kanji86 + ": File name too long"},
      {"85 kanji, 255 bytes on the disk", Entries{{kanji85, "long"}}, "out", sevenzip::ARC_OK,
       {"out/" + cp932::ToUtf8(kanji85)}},
      // A file entry without a name has nowhere to go, and a name with a NUL in it is no text:
      // neither is passed over or written under a name cut short. Only a folder entry stands
      // for the folder.
      {"a file with an empty name", Entries{{"", "x"}, {"k", "new"}, {"ok", "fine"}}, "out",
       sevenzip::ARC_ERROR_ENTRY, {}, "refused (a file without a name): entry 1, name bytes (none)"},
      {"a file named \".\"", Entries{{".", "x"}, {"k", "new"}, {"ok", "fine"}}, "out", sevenzip::ARC_ERROR_ENTRY, {},
       "refused (a file without a name): entry 1, name bytes 2E"},
      {"a NUL in a name", Entries{{"k", "new"}, {std::string("a\0b", 3), "x"}, {"ok", "fine"}}, "out",
       sevenzip::ARC_ERROR_ENTRY, {}, "refused (a NUL in the name): entry 2, name bytes 61 00 62"},
      {"a folder entry \"./\" and a file", Entries{{"./", ""}, {"ok", "long"}}, "out", sevenzip::ARC_OK, {"out/ok"}},
  };
  int n = 0;
  qmtest::EachCase(cases, [&](const Case &c) {
    SCOPED_TRACE(c.what);
    const fs::path folder = work / ("case" + std::to_string(n++));
    const fs::path zip = folder.string() + ".zip";
    if (c.entries && c.entries->empty()) WriteFile(zip, "<html>not an archive</html>");
    if (c.entries && !c.entries->empty()) {
      // An ASCII name goes in as it is, any other as its bytes without the UTF-8 mark: zipfile
      // would mark it and write it as UTF-8 (and cut it at a NUL), so its name encoder gives the
      // bytes instead.
      std::string code =
          "import zipfile\n"
          "class Raw(zipfile.ZipInfo):\n"
          "    def _encodeFilenameFlags(self): return self.raw, self.flag_bits\n"
          "def w(name, data):\n"
          "    if name.isascii() and name and 0 not in name: return z.writestr(name.decode(), data)\n"
          "    i = Raw(name.decode('latin-1')); i.raw = name; z.writestr(i, data)\n"
          "z = zipfile.ZipFile('" + zip.string() + "', 'w')\n";
      for (const auto &[name, contents] : *c.entries)
        code += "w(bytes.fromhex('" + Hex(name) + "'), '" + contents + "')\n";
      Shell("python3 - <<'EOF'\n" + code + "z.close()\nEOF");
    }
    WriteFile(folder / "out" / "k", "mine");
    const std::string command =
        "x -r -hide -aoa -y " + TplArchiever7ZIP::Quote(P(zip)) + " -o" + TplArchiever7ZIP::Quote(P(folder / c.into));
    char text[TplArchiever7ZIP::kOutputSize] = {};
    EXPECT_EQ(sevenzip::SevenZip(nullptr, command.c_str(), text, sizeof text), c.code) << text;
    EXPECT_NE(std::string(text).find(c.says), std::string::npos) << text;
    std::vector<std::string> left;
    for (auto &e : fs::recursive_directory_iterator(folder)) left.push_back(e.path().lexically_relative(folder));
    std::sort(left.begin(), left.end());
    std::vector<std::string> want = c.left;
    want.insert(want.end(), {"out", "out/k"});
    std::sort(want.begin(), want.end());
    EXPECT_EQ(left, want);
    // A file that is not there ends this row alone, not the table.
    const auto contents = [](const fs::path &p) { return fs::exists(p) ? ReadFile(p) : "(none)"; };
    EXPECT_EQ(contents(folder / "out" / "k"), "mine");
    if (c.code == sevenzip::ARC_OK) {
      EXPECT_EQ(contents(folder / c.left.back()), "long");
    }
  });
}

// The library reads an entry's name from the header before its data, only as far as a NUL,
// and says nothing. Wherever the archive keeps the name (in that header alone; behind a
// program stub with offsets counted from the archive's own start; with the large end
// record of an archive of very many entries), a NUL in it refuses the archive and the folder
// stays as it was.
TEST(Archiver, ANulInANameRefusesTheArchiveWhereverTheNameIsKept) {
  TempDir work;
  Shell("cd " + Quoted(work.path()) + " && python3 - <<'EOF'\n"
        "import io, struct, zipfile\n"
        "class Raw(zipfile.ZipInfo):\n"
        "    def _encodeFilenameFlags(self): return self.raw, self.flag_bits\n"
        "b = io.BytesIO(); z = zipfile.ZipFile(b, 'w')\n"
        "for name, data in [(b'k', 'new'), (b'a\\0b', 'x'), (b'ok', 'fine')]:\n"
        "    i = Raw(name.decode()); i.raw = name; z.writestr(i, data)\n"
        "z.close(); d = b.getvalue()\n"
        "open('plain.zip', 'wb').write(d)\n"
        "c = d.rindex(b'a\\0b')\n"
        "open('local.zip', 'wb').write(d[:c] + b'axb' + d[c + 3:])\n"
        "open('stub.zip', 'wb').write(b'#!stub' + bytes(1000) + d)\n"
        "e = d.rindex(b'PK\\5\\6'); n = d[e + 10:e + 12]; size = d[e + 12:e + 16]; at = d[e + 16:e + 20]\n"
        "r = b'PK\\6\\6' + struct.pack('<QHHII', 44, 45, 45, 0, 0) + n + bytes(6) + n + bytes(6) + size + bytes(4) + at + bytes(4)\n"
        "l = b'PK\\6\\7' + struct.pack('<IQI', 0, e, 1)\n"
        "open('zip64.zip', 'wb').write(d[:e] + r + l + d[e:e + 8] + struct.pack('<HHII', 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF) + d[e + 20:])\n"
        "EOF");
  for (const char *name : {"plain.zip", "local.zip", "stub.zip", "zip64.zip"}) {
    SCOPED_TRACE(name);
    const fs::path out = work / (std::string("out-") + name);
    WriteFile(out / "k", "mine");
    const std::string command =
        "x -r -hide -aoa -y " + TplArchiever7ZIP::Quote(P(work / name)) + " -o" + TplArchiever7ZIP::Quote(P(out));
    char text[TplArchiever7ZIP::kOutputSize] = {};
    EXPECT_EQ(sevenzip::SevenZip(nullptr, command.c_str(), text, sizeof text), sevenzip::ARC_ERROR_ENTRY) << text;
    EXPECT_NE(std::string(text).find("refused (a NUL in the name): entry 2, name bytes 61 00 62"), std::string::npos)
        << text;
    std::vector<std::string> left;
    for (auto &e : fs::recursive_directory_iterator(out)) left.push_back(e.path().lexically_relative(out));
    EXPECT_EQ(left, std::vector<std::string>{"k"});
    EXPECT_EQ(ReadFile(out / "k"), "mine");
  }
}

TEST(Archiver, VersionTextAndQuote) {
  int v = archive_version_number();
  std::string want = "Ver. " + std::to_string(v / 1000000) + "." + std::to_string(v / 1000 % 1000) +
                     "." + std::to_string(v % 1000);
  EXPECT_EQ(TplArchiever7ZIP().GetVersionText(), want);
  EXPECT_EQ(TplArchiever7ZIP::Quote("C:/d/acis.zip"), "\"C:/d/acis.zip\"");
}
