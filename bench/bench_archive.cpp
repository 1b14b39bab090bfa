// Extracting ZIP archives of many empty files in one folder ("d/000000" ...), of 4,000 and
// 16,000 entries, against Python's zipfile extracting the same archives, in the same run.
// Each extraction goes into a fresh folder; only the extraction itself is timed (for Python,
// from opening the archive to the end of extractall, without the interpreter's start).
// Prints how the time grows from 4,000 entries to 16,000 (near 4 when it grows with the
// entries, 16 when it grows with their square) and the ratio to the reference.
//
//   build/bench/bench_archive
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/archive.h"
#include "platform/cp932.h"
#include "ratio.h"

namespace fs = std::filesystem;

namespace {

fs::path g_dir;

fs::path Archive(long entries) { return g_dir / ("d" + std::to_string(entries) + ".zip"); }

void Run(const std::string &cmd) {
  if (std::system(cmd.c_str()) != 0) qmbench::Fail("failed: " + cmd);
}

// The archives, made by Python's zipfile.
void MakeArchives() {
  g_dir = fs::temp_directory_path() / ("qm-bench-archive-" + std::to_string(::getpid()));
  fs::create_directories(g_dir);
  qmbench::RemoveOnFailure(g_dir);
  for (long n : {4000L, 16000L})
    Run("python3 -c \"import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    for i in range(int(sys.argv[2])): z.writestr('d/%06d' % i, b'')\" '" +
        Archive(n).string() + "' " + std::to_string(n));
}

// A folder of its own for each extraction, gone before the next one is timed.
fs::path FreshFolder() {
  const fs::path out = g_dir / "out";
  fs::remove_all(out);
  return out;
}

void BM_Extract(benchmark::State &state) {
  const fs::path zip = Archive(state.range(0));
  for (auto _ : state) {
    const fs::path out = FreshFolder();
    const std::string command = "x -r -hide -aoa -y \"" + cp932::FromUtf8(zip.string()) + "\" -o\"" +
                                cp932::FromUtf8(out.string()) + "\"";
    char text[8192];
    const auto start = std::chrono::steady_clock::now();
    const int rc = sevenzip::SevenZip(nullptr, command.c_str(), text, sizeof text);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (rc != sevenzip::ARC_OK) state.SkipWithError(("extraction failed: " + cp932::ToUtf8(text)).c_str());
  }
}

void BM_PythonZipfile(benchmark::State &state) {
  const fs::path zip = Archive(state.range(0));
  for (auto _ : state) {
    const fs::path out = FreshFolder();
    const std::string cmd =
        "python3 -c \"import sys, time, zipfile\nt = time.perf_counter()\n"
        "with zipfile.ZipFile(sys.argv[1]) as z: z.extractall(sys.argv[2])\n"
        "print(time.perf_counter() - t)\" '" + zip.string() + "' '" + out.string() + "'";
    FILE *p = ::popen(cmd.c_str(), "r");
    double seconds = -1;
    if (p && std::fscanf(p, "%lf", &seconds) != 1) seconds = -1;
    if ((p ? ::pclose(p) : -1) != 0 || seconds < 0) {
      state.SkipWithError("Python's zipfile failed");
      break;
    }
    state.SetIterationTime(seconds);
  }
}

BENCHMARK(BM_Extract)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_PythonZipfile)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char **argv) {
  MakeArchives();
  auto times = qmbench::RunBenchmarks(&argc, argv);
  const auto t = [&](const char *name, long n) { return times[std::string(name) + "/" + std::to_string(n) + "/manual_time"]; };
  const double small = t("BM_Extract", 4000), large = t("BM_Extract", 16000);
  const double ref_small = t("BM_PythonZipfile", 4000), ref_large = t("BM_PythonZipfile", 16000);
  if (small > 0 && large > 0) {
    std::printf("\nextraction, 16,000 entries / 4,000: %.2f (near 4 when linear; Python's zipfile: %.2f)\n",
                large / small, ref_small > 0 ? ref_large / ref_small : 0.0);
    std::printf("extraction / Python's zipfile: %.2f at 4,000 entries, %.2f at 16,000\n",
                ref_small > 0 ? small / ref_small : 0.0, ref_large > 0 ? large / ref_large : 0.0);
  }
  std::error_code ec;
  fs::remove_all(g_dir, ec);
  return 0;
}
