#include "platform/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/cp932.h"
#include "platform/fspath.h"

namespace fs = std::filesystem;

namespace sevenzip {
namespace {

// The environment variable QUILLMAR_UNPACK_LIMIT (bytes) lowers the limit, for the tests
// of the program that would otherwise write hundreds of megabytes to reach it; it never
// raises it.
std::uint64_t InitialUnpackLimit() {
  const char *env = std::getenv("QUILLMAR_UNPACK_LIMIT");
  if (!env || !*env) return kMaxUnpackBytes;
  char *end = nullptr;
  const unsigned long long bytes = std::strtoull(env, &end, 10);
  return *end == '\0' && bytes > 0 && bytes < kMaxUnpackBytes ? bytes : kMaxUnpackBytes;
}

std::atomic<std::uint64_t> g_unpack_limit{InitialUnpackLimit()};

struct Command {
  std::string archive, folder;  // UTF-8
};

std::vector<std::string> Tokens(const std::string &cmd) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false, any = false;
  for (char c : cmd) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (any) out.push_back(cur);
      cur.clear();
      any = false;
    } else {
      cur += c;
      any = true;
    }
  }
  if (any) out.push_back(cur);
  return out;
}

bool ParseCommand(const std::string &text, Command &cmd, std::string &error) {
  std::vector<std::string> t = Tokens(text);
  if (t.empty() || t[0] != "x") {
    error = "unknown command";
    return false;
  }
  std::vector<std::string> names;
  bool have_folder = false;
  for (std::size_t i = 1; i < t.size(); ++i) {
    const std::string &s = t[i];
    if (s == "-r" || s == "-hide" || s == "-aoa" || s == "-y") continue;
    if (s.compare(0, 2, "-o") == 0) {
      cmd.folder = cp932::ToUtf8(s.substr(2));
      have_folder = true;
    } else if (!s.empty() && s[0] == '-') {
      error = "unknown switch " + s;
      return false;
    } else {
      names.push_back(s);
    }
  }
  if (names.size() != 1) {
    error = "one archive expected";
    return false;
  }
  cmd.archive = cp932::ToUtf8(names[0]);
  if (!have_folder || cmd.folder.empty()) cmd.folder = ".";
  return true;
}

// The entry's path below the target folder, or empty when the name would leave it.
fs::path SafeRelative(std::string name) {
  for (char &c : name)
    if (c == '\\') c = '/';
  if (name.empty() || name[0] == '/') return {};
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
    return {};
  fs::path rel;
  std::size_t p = 0;
  while (p <= name.size()) {
    std::size_t e = name.find('/', p);
    if (e == std::string::npos) e = name.size();
    std::string part = name.substr(p, e - p);
    p = e + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return {};
    rel /= part;
  }
  return rel;
}

bool Within(const fs::path &root, const fs::path &p) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(p, ec);
  if (ec) return false;
  auto r = root.begin(), x = c.begin();
  for (; r != root.end(); ++r, ++x)
    if (x == c.end() || *r != *x) return false;
  return true;
}

// An entry's file written beside its target: closed however the entry ends, and removed
// unless it is kept to be put in place.
class TPartFile {
 public:
  // The part's name does not grow with the target's: a name as long as the folder takes
  // leaves no room for more.
  explicit TPartFile(const fs::path &target) : fd_(CreatePartBeside(target, path_)), error_(fd_ < 0 ? errno : 0) {}
  ~TPartFile() {
    const bool made = fd_ >= 0 || closed_;
    if (fd_ >= 0) ::close(fd_);
    std::error_code ec;
    if (made && !kept_) fs::remove(path_, ec);
  }
  TPartFile(const TPartFile &) = delete;
  TPartFile &operator=(const TPartFile &) = delete;

  int fd() const { return fd_; }
  const fs::path &path() const { return path_; }
  // Why the file could not be made.
  int error() const { return error_; }
  // The system's reason when the written file could not be closed whole, else 0.
  int Close() {
    const int r = ::close(fd_);
    fd_ = -1;
    closed_ = true;
    return r == 0 ? 0 : errno;
  }
  void Keep() { kept_ = true; }

 private:
  fs::path path_;
  int fd_;
  int error_;
  bool closed_ = false, kept_ = false;
};

using Reader = std::unique_ptr<archive, int (*)(archive *)>;

// A reader of the formats the sources publish. Names without the UTF-8 mark are CP932, or,
// when cp932_names is false, taken as the bytes they are.
Reader NewReader(bool cp932_names) {
  Reader reader(archive_read_new(), archive_read_free);
  archive *a = reader.get();
  archive_read_support_format_zip(a);
  archive_read_support_format_7zip(a);
  archive_read_support_format_lha(a);
  if (cp932_names) archive_read_set_options(a, "zip:hdrcharset=CP932,lha:hdrcharset=CP932");
  return reader;
}

// Bytes in hexadecimal, for a name that is no text to show.
std::string Hex(std::string_view bytes) {
  std::string hex;
  for (const unsigned char b : bytes) {
    char byte[4];
    std::snprintf(byte, sizeof byte, "%s%02X", hex.empty() ? "" : " ", b);
    hex += byte;
  }
  return hex;
}

// An entry of an archive by its number (from 1) and the bytes of its name, for the message
// that refuses a name the entry cannot be told by.
std::string Numbered(int index, std::string_view name) {
  return "entry " + std::to_string(index + 1) + ", name bytes " + (name.empty() ? "(none)" : Hex(name));
}

// The number of an n-byte little-endian field at b[at].
std::uint64_t Le(std::string_view b, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

// The first entry of a ZIP archive a name of which holds a NUL (the index, from 0, in the
// order of the archive's directory, and the name's bytes). The library reads a name only as
// far as a NUL in it and says nothing: "a<NUL>b" would be written as "a". The names are read
// as the library reads them, from the header before each entry's data, and from the
// directory as well. None when the archive holds no such name, or when its directory cannot
// be read: the library then reads the entries one after the other, and the names are not
// looked at here.
std::optional<std::pair<int, std::string>> ZipNameWithNul(const std::string &path) {
  const struct File {
    int fd;
    ~File() {
      if (fd >= 0) ::close(fd);
    }
  } file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  const int fd = file.fd;
  struct stat st{};
  if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size < 22) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // n bytes at offset, or none where the file does not hold them.
  const auto at = [&](std::uint64_t offset, std::uint64_t n) {
    std::string b;
    if (offset > size || n > size - offset) return b;
    b.resize(static_cast<std::size_t>(n));
    if (::pread(fd, b.data(), b.size(), static_cast<off_t>(offset)) != static_cast<ssize_t>(n)) b.clear();
    return b;
  };
  // The directory's end record: the last one in the bytes a comment after it can take.
  const std::uint64_t tail_at = size > 22 + 0xFFFF ? size - 22 - 0xFFFF : 0;
  const std::string tail = at(tail_at, size - tail_at);
  const std::size_t end = tail.size() < 22 ? std::string::npos : tail.rfind("PK\5\6", tail.size() - 22);
  if (end == std::string::npos) return std::nullopt;
  std::uint64_t end_at = tail_at + end, dir_size = Le(tail, end + 12, 4), dir_offset = Le(tail, end + 16, 4);
  // An archive of more entries or bytes than the record counts has a larger record before
  // it, found through the locator just in front of it.
  if (const std::string locator = end_at >= 20 ? at(end_at - 20, 20) : ""; locator.starts_with("PK\6\7")) {
    const std::uint64_t record_at = Le(locator, 8, 8);
    if (const std::string record = at(record_at, 56); record.starts_with("PK\6\6")) {
      dir_size = Le(record, 40, 8);
      dir_offset = Le(record, 48, 8);
      end_at = record_at;
    }
  }
  // An archive behind something else (a self-extracting program) may count its offsets from
  // its own start: the directory then ends where the end record begins.
  std::uint64_t base = 0;
  std::string dir = at(dir_offset, dir_size);
  if (!dir.starts_with("PK\1\2") && end_at >= dir_size && end_at - dir_size > dir_offset) {
    base = end_at - dir_size - dir_offset;
    dir = at(end_at - dir_size, dir_size);
  }
  int index = 0;
  for (std::size_t p = 0; p + 46 <= dir.size() && dir.compare(p, 4, "PK\1\2", 4) == 0; ++index) {
    const std::size_t n = Le(dir, p + 28, 2), extra = Le(dir, p + 30, 2), comment = Le(dir, p + 32, 2);
    if (p + 46 + n + extra > dir.size()) break;
    const std::string central = dir.substr(p + 46, n);
    // The header's offset; where it does not fit in its field, in the ZIP64 extra field after
    // the sizes that do not fit in theirs either.
    std::uint64_t header_at = Le(dir, p + 42, 4);
    if (header_at == 0xFFFFFFFF) {
      std::size_t skip = (Le(dir, p + 24, 4) == 0xFFFFFFFF ? 8 : 0) + (Le(dir, p + 20, 4) == 0xFFFFFFFF ? 8 : 0);
      for (std::size_t e = p + 46 + n; e + 4 <= p + 46 + n + extra;) {
        const std::size_t id = Le(dir, e, 2), len = Le(dir, e + 2, 2);
        if (id == 1 && skip + 8 <= len && e + 4 + len <= p + 46 + n + extra) header_at = Le(dir, e + 4 + skip, 8);
        e += 4 + len;
      }
    }
    std::string local;
    if (const std::string header = at(base + header_at, 30); header.starts_with("PK\3\4"))
      local = at(base + header_at + 30, Le(header, 26, 2));
    if (local.find('\0') != std::string::npos) return std::make_pair(index, local);
    if (central.find('\0') != std::string::npos) return std::make_pair(index, central);
    p += 46 + n + extra + comment;
  }
  return std::nullopt;
}

class Extractor {
 public:
  std::string out;  // program text
  int rc = ARC_OK;

  void Line(const std::string &utf8) { out += cp932::FromUtf8(utf8) + "\r\n"; }
  void Fail(int code, const std::string &utf8) {
    if (rc == ARC_OK) rc = code;
    Line("ERROR: " + utf8);
  }

  void Run(const Command &cmd) {
    Line(cmd.archive);
    std::error_code ec;
    const int made = MakeFolders(cmd.folder);
    if (fs::is_directory(cmd.folder, ec)) root_ = fs::canonical(cmd.folder, ec);
    if (root_.empty()) {
      Discard();
      Fail(ARC_ERROR_FOLDER, Reason("cannot make folder " + cmd.folder, made ? made : ec.value()));
      return;
    }
    // The limits of the file system the folder is on (where it says none: the common ones).
    const long name_max = ::pathconf(root_.c_str(), _PC_NAME_MAX), path_max = ::pathconf(root_.c_str(), _PC_PATH_MAX);
    name_max_ = name_max > 0 ? static_cast<std::size_t>(name_max) : 255;
    path_max_ = path_max > 0 ? static_cast<std::size_t>(path_max) : PATH_MAX;
    // The archive's file is closed however the reading ends.
    const Reader reader = NewReader(true);
    archive *a = reader.get();
    if (archive_read_open_filename(a, cmd.archive.c_str(), 65536) != ARCHIVE_OK) {
      Discard();
      Fail(ARC_ERROR_OPEN, Err(a));
      return;
    }
    archive_entry *entry = nullptr;
    for (int index = 0;; ++index) {
      int r = archive_read_next_header(a, &entry);
      if (r == ARCHIVE_EOF) break;
      if (r < ARCHIVE_WARN) {
        Fail(ARC_ERROR_DATA, Err(a));
        break;
      }
      // The library read the header but not all of it as it stands: an entry whose name is
      // no text in its code page comes without a name, and would be passed over as the
      // folder's own entry while the extraction says OK. Whatever the warning, the entry is
      // not taken whole; a name that is lost is shown by its bytes.
      if (r == ARCHIVE_WARN) {
        const std::string name = Name(entry);
        Fail(ARC_ERROR_ENTRY,
             "refused (" + Err(a) + "): " + (name.empty() ? "name bytes " + RawName(cmd.archive, index) : name));
        break;
      }
      // A name with a NUL in it comes cut short at the NUL; it is no text, and the archive is
      // refused before anything of it is written.
      if (index == 0 && (archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP) {
        if (const auto nul = ZipNameWithNul(cmd.archive)) {
          Fail(ARC_ERROR_ENTRY, "refused (a NUL in the name): " + Numbered(nul->first, nul->second));
          break;
        }
      }
      // Whatever an entry meets is its failure, so that what the archive wrote goes again.
      try {
        if (!Entry(a, entry, index) && stop_) break;
      } catch (const std::exception &e) {
        Fail(ARC_ERROR_ENTRY, "cannot write " + Name(entry) + ": " + e.what());
        break;
      }
    }
    if (rc == ARC_OK)
      Commit();
    else
      Discard();
    Line(std::to_string(files_) + " file(s), " + std::to_string(bytes_) + " byte(s)");
    Line(rc == ARC_OK ? "OK" : "ERROR");
  }

 private:
  // An entry unpacked beside its target, put in place when the whole archive has been read.
  struct Pending {
    fs::path temp, target, rel;
    bool existed;  // target was there before this extraction
  };

  fs::path root_;
  std::vector<Pending> pending_;
  // Where in pending_ each target is: an archive of some ten thousand entries asks for each
  // entry and each of its folders whether a file of the archive goes there.
  std::unordered_map<std::string, std::size_t> pending_at_;
  std::vector<fs::path> made_;  // folders this extraction created, outer ones first
  long long files_ = 0, bytes_ = 0;  // placed
  long long unpacked_ = 0;           // bytes unpacked so far, for the limit
  std::uint64_t limit_ = g_unpack_limit.load();
  std::size_t name_max_ = 255, path_max_ = PATH_MAX;  // bytes of a name part; of a path with its NUL
  bool stop_ = false;  // the rest of the archive is not read

  // The entry would pass the limit: it is refused and the archive stops.
  bool TooLarge(const std::string &name) {
    stop_ = true;
    Fail(ARC_ERROR_SIZE, name + ": 展開すると上限の " + std::to_string(limit_) +
                             " バイトを超えます。公開されるファイルの大きさではないため展開を中止しました。"
                             "取り直してから再実行してください");
    return false;
  }
  // What failed, with the system's reason when there is one.
  static std::string Reason(std::string text, int error) {
    if (error) text += ": " + std::string(std::strerror(error));
    return text;
  }
  // Why a file could not be written, with what the user can do about a full disk.
  static std::string WriteError(const std::string &name, int error) {
    std::string text = Reason("cannot write " + name, error);
    if (error == ENOSPC || error == EFBIG || error == EDQUOT)
      text += " (ディスクの空きが足りません。空きを作ってから再実行してください)";
    return text;
  }

  // A folder the archive wants where one of its own files is to go (entries "x" and "x/",
  // or "x" and "x/y"): the file could not be put in place once the folder was made, and by
  // then the files before it would have replaced what they replace. Refused while reading,
  // before anything is put in place.
  bool FileAtOrAbove(const fs::path &dir) const {
    for (fs::path at = dir; at != root_ && at.has_relative_path(); at = at.parent_path())
      if (pending_at_.count(at.native())) return true;
    return false;
  }
  bool Clash(const std::string &name) {
    Fail(ARC_ERROR_ENTRY, "refused (a file and a folder of the same name): " + name);
    return false;
  }

  static std::string Err(archive *a) {
    const char *e = archive_error_string(a);
    return e ? e : "archive error";
  }

  // The bytes of the name of the archive's index-th entry as the archive holds them, in
  // hexadecimal, read again without converting them: for the message, when the name is no
  // text to show.
  static std::string RawName(const std::string &path, int index) {
    const Reader reader = NewReader(false);
    archive *a = reader.get();
    archive_entry *entry = nullptr;
    const char *name = nullptr;
    if (archive_read_open_filename(a, path.c_str(), 65536) == ARCHIVE_OK) {
      for (int i = 0; i <= index && archive_read_next_header(a, &entry) >= ARCHIVE_WARN; ++i)
        if (i == index) name = archive_entry_pathname(entry);
    }
    return name ? Hex(name) : "(entry " + std::to_string(index + 1) + ")";
  }

  // A name the file system cannot take: a part longer than it takes, or a path longer than
  // the system passes. The part file beside it has a short name, so without the check the
  // name would be met only when the files are put in place, after the entries before it have
  // replaced what they replace.
  bool TooLong(const fs::path &rel, const fs::path &target) const {
    if (target.native().size() >= path_max_) return true;
    return std::any_of(rel.begin(), rel.end(), [&](const fs::path &part) { return part.native().size() > name_max_; });
  }

  // Makes dir with the folders above it, noting each one made. The system's reason when a
  // folder could not be made (a name the file system cannot take), else 0.
  int MakeFolders(fs::path dir) {
    if (!dir.has_filename()) dir = dir.parent_path();  // "out/" is "out"
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path at = dir; !at.empty() && !fs::exists(fs::symlink_status(at, ec)); at = at.parent_path()) {
      missing.push_back(at);
      if (at == at.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      if (!fs::create_directory(*it, ec)) return ec.value();
      made_.push_back(*it);
    }
    return 0;
  }

  static std::string Name(archive_entry *entry) {
    const char *n = archive_entry_pathname_utf8(entry);
    if (!n) n = archive_entry_pathname(entry);
    return n ? n : "";
  }

  // Every entry goes in place only when the whole archive was read and written: an
  // extraction that fails leaves the folder as it found it, the files it would have replaced
  // included, so that no later step takes a part of a refused archive for data.
  void Commit() {
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      const Pending &p = pending_[i];
      std::error_code ec;
      fs::rename(p.temp, p.target, ec);
      if (ec) {
        Fail(ARC_ERROR_ENTRY, WriteError(p.rel.string(), ec.value()));
        // What is already in place goes again where it is new; a file it replaced is gone
        // already, and its successor is whole, so it stays.
        for (std::size_t j = 0; j < i; ++j)
          if (!pending_[j].existed) fs::remove(pending_[j].target, ec);
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(i));
        Discard();
        return;
      }
      ++files_;
      Line("- " + p.rel.string());
    }
    bytes_ = unpacked_;
    pending_.clear();
    pending_at_.clear();
  }

  // Removes what this extraction wrote: the unpacked entries not yet in place and the
  // folders it made, as far as they are empty. Nothing else is touched.
  void Discard() {
    std::error_code ec;
    for (const Pending &p : pending_) fs::remove(p.temp, ec);
    pending_.clear();
    pending_at_.clear();
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) fs::remove(*it, ec);
    made_.clear();
    files_ = bytes_ = 0;
  }

  bool Entry(archive *a, archive_entry *entry, int index) {
    const std::string name = Name(entry);
    const mode_t type = archive_entry_filetype(entry);
    fs::path rel = SafeRelative(name);
    if (rel.empty()) {
      // A folder entry may stand for the folder itself; a file has nowhere to go, and
      // passing it over would lose its data while the extraction says OK.
      if (name.empty() || name == "." || name == "./") {
        if (type == AE_IFDIR) return true;
        Fail(ARC_ERROR_ENTRY, "refused (a file without a name): " + Numbered(index, name));
        return false;
      }
      Fail(ARC_ERROR_ENTRY, "refused (outside the folder): " + name);
      return false;
    }
    fs::path target = root_ / rel;
    if (archive_entry_hardlink(entry) || (type != AE_IFREG && type != AE_IFDIR)) {
      Fail(ARC_ERROR_ENTRY, "refused (link or special file): " + name);
      return false;
    }
    // A name the file system cannot take (a part over its length, a path over its limit)
    // fails here, as the system would say, like any entry that cannot be written.
    if (TooLong(rel, target)) {
      Fail(ARC_ERROR_ENTRY, WriteError(name, ENAMETOOLONG));
      return false;
    }
    std::error_code ec;
    if (type == AE_IFDIR) {
      if (FileAtOrAbove(target)) return Clash(name);
      const int made = MakeFolders(target);
      if (!fs::is_directory(target, ec) || !Within(root_, target)) {
        Fail(ARC_ERROR_ENTRY, Reason("cannot make folder " + name, made));
        return false;
      }
      return true;
    }
    fs::path folder = target.parent_path();
    if (FileAtOrAbove(folder)) return Clash(name);
    const int made = MakeFolders(folder);
    if (made || !fs::is_directory(folder, ec) || !Within(root_, folder) || fs::is_symlink(target, ec) ||
        fs::is_directory(target, ec)) {
      Fail(ARC_ERROR_ENTRY, WriteError(name, made));
      return false;
    }
    // What the headers announce is refused before a byte is written; what they hide is
    // counted as it comes.
    const std::uint64_t room = limit_ - std::min<std::uint64_t>(limit_, static_cast<std::uint64_t>(unpacked_));
    if (archive_entry_size_is_set(entry) && static_cast<std::uint64_t>(archive_entry_size(entry)) > room)
      return TooLarge(name);
    TPartFile part(target);
    if (part.fd() < 0) {
      Fail(ARC_ERROR_ENTRY, WriteError(name, part.error()));
      return false;
    }
    char buf[65536];
    long long size = 0;
    bool ok = true;
    int write_error = 0;
    for (;;) {
      la_ssize_t got = archive_read_data(a, buf, sizeof buf);
      if (got == 0) break;
      if (got > 0 && static_cast<std::uint64_t>(size + got) > room) return TooLarge(name);
      if (got < 0) {
        stop_ = true;
        Fail(ARC_ERROR_DATA, name + ": " + Err(a));
        return false;
      }
      for (la_ssize_t done = 0; done < got && ok;) {
        ssize_t w = ::write(part.fd(), buf + done, static_cast<std::size_t>(got - done));
        if (w <= 0) {
          ok = false;
          write_error = w < 0 ? errno : ENOSPC;
        } else {
          done += w;
        }
      }
      if (!ok) break;
      size += got;
    }
    if (const int closed = part.Close(); closed && ok) {
      ok = false;
      write_error = closed;
    }
    if (ok && archive_entry_mtime_is_set(entry)) {
      struct timespec times[2];
      times[0].tv_sec = 0;
      times[0].tv_nsec = UTIME_OMIT;
      times[1].tv_sec = archive_entry_mtime(entry);
      times[1].tv_nsec = archive_entry_mtime_nsec(entry);
      utimensat(AT_FDCWD, part.path().c_str(), times, 0);
    }
    if (!ok) {
      Fail(ARC_ERROR_ENTRY, WriteError(name, write_error));
      return false;
    }
    unpacked_ += size;
    // An entry named twice: the later one is the one kept.
    if (const auto same = pending_at_.find(target.native()); same != pending_at_.end()) {
      Pending &p = pending_[same->second];
      fs::remove(p.temp, ec);
      p.temp = part.path();
    } else {
      pending_at_.emplace(target.native(), pending_.size());
      pending_.push_back({part.path(), target, rel, fs::exists(fs::symlink_status(target, ec))});
    }
    part.Keep();
    return true;
  }
};

// Entry names are converted for a UTF-8 locale, whatever the process's locale is.
class Utf8Locale {
 public:
  Utf8Locale() {
    loc_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (loc_) old_ = uselocale(loc_);
  }
  ~Utf8Locale() {
    if (loc_) {
      uselocale(old_);
      freelocale(loc_);
    }
  }

 private:
  locale_t loc_ = static_cast<locale_t>(0), old_ = static_cast<locale_t>(0);
};

}  // namespace

int SevenZip(void *, const char *command, char *output, std::size_t size) {
  Extractor x;
  Command cmd;
  std::string error;
  if (!command || !ParseCommand(command, cmd, error)) {
    x.Fail(ARC_ERROR_COMMAND, error.empty() ? "no command" : error);
  } else {
    Utf8Locale utf8;
    x.Run(cmd);
  }
  if (output && size) {
    std::size_t n = std::min(size - 1, x.out.size());
    std::memcpy(output, x.out.data(), n);
    output[n] = '\0';
  }
  return x.rc;
}

std::uint16_t SevenZipGetVersion() {
  int v = archive_version_number();  // major*1000000 + minor*1000 + patch
  int major = v / 1000000, minor = v / 1000 % 1000;
  return static_cast<std::uint16_t>(major * 100 + (minor < 10 ? minor * 10 : minor));
}

std::uint16_t SevenZipGetSubVersion() {
  return static_cast<std::uint16_t>(archive_version_number() % 1000);
}

bool SevenZipSetOwnerWindow(void *) { return true; }

std::uint64_t SetUnpackLimit(std::uint64_t bytes) { return g_unpack_limit.exchange(bytes); }

}  // namespace sevenzip
