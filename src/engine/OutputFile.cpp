#include "engine/OutputFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "platform/cp932.h"
#include "platform/fspath.h"

namespace {

// Bytes gathered before they go to the file.
constexpr std::size_t kBlock = std::size_t{1} << 20;

}  // namespace

TFileReplacement::TFileReplacement(const std::string &FileName)
    : target_(ReplacedFile(FsPath(FileName))), part_(PartBeside(target_)) {
  // A file that is there is replaced only where it could be written into, as a write into it
  // would be refused.
  struct stat st{};
  const bool existed = ::stat(target_.c_str(), &st) == 0;
  if (existed && (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0 || ::access(target_.c_str(), W_OK) != 0))
    return;
  out_.open(part_, std::ios::binary | std::ios::trunc);
  if (!out_) return;
  open_ = true;
  KeepPermissions(target_, part_);
}

TFileReplacement::~TFileReplacement() {
  if (!open_ || committed_) return;
  if (out_.is_open()) out_.close();
  std::error_code ec;
  std::filesystem::remove(part_, ec);
}

bool TFileReplacement::Commit() {
  if (!open_ || committed_) return committed_;
  out_.close();
  // The part goes in the destructor where it does not take the name.
  committed_ = out_ && ReplaceFile(part_, target_);
  return committed_;
}

std::chrono::milliseconds TOutputFile::Interval{50};

TOutputFile::TOutputFile(const std::string &FileName, std::uint64_t Total) : file_(FileName), total_(Total) {
  if (!file_.IsOpen()) return;
  buffer_.reserve(kBlock);
  item_ = FromFsPath(file_.Target().filename());
  window_ = UiServices().OpenProgress(item_ + cp932::FromUtf8("を保存しています"));
  if (window_) cancelled_ = !window_->Progress(0, total_, item_);
}

void TOutputFile::ShowProgressNow() {
  if (window_) window_->Show();
}

TOutputFile::~TOutputFile() = default;

void TOutputFile::Write(std::string_view Bytes) {
  buffer_.append(Bytes);
  if (buffer_.size() >= kBlock) Flush();
}

void TOutputFile::Flush() {
  if (file_.IsOpen()) file_.Out().write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  buffer_.clear();
}

bool TOutputFile::Step(std::uint64_t Done) {
  if (!window_) {
    pump_.Tick();
  } else if (Clock::now() - last_ >= Interval) {
    if (!window_->Progress(Done, total_, item_)) cancelled_ = true;
    last_ = Clock::now();
  }
  return !Cancelled();
}

bool TOutputFile::Cancelled() const { return cancelled_ || RunStopRequested(); }

bool TOutputFile::Commit() {
  if (!file_.IsOpen() || Cancelled()) return false;
  // The bar reaches its end; キャンセル pressed at the last moment still counts.
  if (window_ && !window_->Progress(total_, total_, item_)) cancelled_ = true;
  if (cancelled_) return false;
  Flush();
  return file_.Commit();
}
