// A cap on the size of the files this process writes, as a full disk or a quota stops a
// write, for as long as it lasts: a write past it fails with EFBIG instead of raising the
// signal that would end the process. Only the soft limit is lowered, so that it can be raised
// again by any user, the administrator too.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace qmtest {

class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t Bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    signal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit low = saved_;
    low.rlim_cur = Bytes;
    ::setrlimit(RLIMIT_FSIZE, &low);
  }
  ~TFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, signal_);
  }
  TFileSizeLimit(const TFileSizeLimit &) = delete;
  TFileSizeLimit &operator=(const TFileSizeLimit &) = delete;

 private:
  rlimit saved_{};
  void (*signal_)(int) = SIG_DFL;
};

}  // namespace qmtest
