// The analysis tool as a user runs it: a failure to read or write is never a
// success, and every refusal says what was wrong.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "analysis/SLStatsAnalyzer.h"
#include "platform/AvailableMemory.h"

namespace {

struct TRun {
  int Exit;
  std::string Err;
};

// Runs the tool through the shell with `redirections`, stderr captured; with
// an address-space limit in kilobytes when one is given.
TRun RunTool(const std::string& args, int limitKb = 0) {
  // One file per test process: ctest runs the tests of this file side by side.
  const std::string err = testing::TempDir() + "analyze_tool_stderr_" + std::to_string(getpid()) + ".txt";
  const std::string limit = limitKb > 0 ? "ulimit -v " + std::to_string(limitKb) + "; " : "";
  const std::string command = limit + "'" + QV_ANALYZE_TOOL + "' " + args + " 2>'" + err + "'";
  const int status = std::system(command.c_str());
  std::ifstream in(err);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(err.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

std::string WriteInput(const std::string& name, std::size_t bytes) {
  const std::string path = testing::TempDir() + name;
  std::ofstream out(path, std::ios::binary);
  for (std::size_t i = 0; i < bytes; ++i) out.put(static_cast<char>(i * 37));
  return path;
}

struct TExpected {
  std::string Args;
  int Exit;
  std::string Message;  // must appear on stderr; empty: stderr stays empty
};

void ExpectRuns(const std::vector<TExpected>& cases) {
  for (const TExpected& c : cases) {
    const TRun r = RunTool(c.Args);
    EXPECT_EQ(r.Exit, c.Exit) << c.Args << "\n" << r.Err;
    if (c.Message.empty())
      EXPECT_EQ(r.Err, "") << c.Args;
    else
      EXPECT_NE(r.Err.find(c.Message), std::string::npos) << c.Args << "\n" << r.Err;
  }
}

TEST(AnalyzeTool, FailuresAndRefusalsExitNonZeroAndSayWhat) {
  const std::string whole = WriteInput("analyze_whole.raw", 4096 * 4);
  const std::string odd = WriteInput("analyze_odd.raw", 4096 * 2 + 1);
  const std::string partialStereo = WriteInput("analyze_partial.raw", 4096 * 4 + 2);
  ExpectRuns({
      {"--rate 48000 '" + testing::TempDir() + "'", 1, "error reading the input"},
      {"--rate 48000 <&-", 1, "error reading the input"},
      {"--rate 48000 '" + whole + "' >/dev/full", 1, "error writing the results"},
      {"--rate 48000 '" + whole + "' >&-", 1, "error writing the results"},
      {"--help >/dev/full", 1, "error writing the usage"},
      {"--rate 48000 '" + whole + "' >/dev/null", 0, ""},
      {"--rate 48000 '" + odd + "' >/dev/null", 0,
       "warning: 1 trailing byte(s) not measured: a frame is 2 bytes"},
      {"--rate 48000 --channels 2 '" + partialStereo + "' >/dev/null", 0,
       "warning: 2 trailing byte(s) not measured: a frame is 4 bytes"},
      {"--rate 48000 -x >/dev/null", 2, "unknown option \"-x\""},
      {"--rate 0x10 '" + whole + "' >/dev/null", 2, "--rate: expected a positive number, got \"0x10\""},
      {"--rate ' 48000' '" + whole + "' >/dev/null", 2, "--rate: expected a positive number"},
      {"--rate inf '" + whole + "' >/dev/null", 2, "--rate: expected a positive number"},
      {"--rate 44100.5 - <'" + whole + "' >/dev/null", 0, ""},
      {"--rate 48000 '" + testing::TempDir() + "no-such-file.raw'", 1, "cannot open"},
  });
}

TEST(AnalyzeTool, NumbersThatGiveNoMeaningfulResultAreRefused) {
  const std::string whole = WriteInput("analyze_refusals.raw", 4096 * 2);
  const std::string rate = "--rate: expected a rate from 1 Hz to 10 MHz";
  const std::string width = "leaves no bin to search";
  ExpectRuns({
      {"--rate 1e308 '" + whole + "'", 2, rate},
      {"--rate 0.999 '" + whole + "'", 2, rate},
      {"--rate 10000000.001 '" + whole + "'", 2, rate},
      {"--rate 1 '" + whole + "' >/dev/null", 0, ""},
      {"--rate 1e7 '" + whole + "' >/dev/null", 0, ""},
      {"--rate 48000 --dc-width 4294967295 '" + whole + "'", 2, "--dc-width: 4294967295 " + width},
      {"--rate 48000 --harmonic-width 4294967295 '" + whole + "'", 2, "--harmonic-width: 4294967295 " + width},
      {"--rate 48000 --dc-width 511 '" + whole + "'", 2, "(at most 510)"},
      {"--rate 48000 --dc-width 510 --harmonic-width 510 '" + whole + "' >/dev/null", 0, ""},
      // The widths are checked against the order, whichever comes first.
      {"--rate 48000 --dc-width 1000 --order 11 '" + whole + "' >/dev/null", 0, ""},
      {"--rate 48000 --order 11 --harmonic-width 1023 '" + whole + "'", 2, "(at most 1022)"},
      // A default the user never typed is named as such.
      {"--rate 48000 --order 2 '" + whole + "'", 2, "--dc-width: 5 (the default) " + width},
      {"--rate 48000 --order 3 --dc-width 2 '" + whole + "'", 2, "--harmonic-width: 5 (the default) " + width},
      {"--rate 48000 --order 3 --dc-width 5 '" + whole + "'", 2, "--dc-width: 5 " + width},
      {"--rate 48000 --order 2 --dc-width 0 --harmonic-width 0 '" + whole + "' >/dev/null", 0, ""},
  });
}

TEST(AnalyzeTool, InputWithoutACompleteFrameIsNamedInAWarning) {
  const std::string shortStereo = WriteInput("analyze_short.raw", 1023 * 4 + 3);
  ExpectRuns({
      {"--rate 48000 - </dev/null", 0, "warning: no complete frame: 0 bytes, a frame is 2048 bytes"},
      {"--rate 48000 --channels 2 '" + shortStereo + "'", 0,
       "warning: no complete frame: 4095 bytes, a frame is 4096 bytes"},
      {"--rate 48000 --bits 24 --order 12 - </dev/null", 0, "a frame is 16384 bytes"},
  });
  // Nothing on standard output.
  EXPECT_EQ(RunTool("--rate 48000 - </dev/null 2>/dev/null | wc -c | grep -qx 0").Exit, 0);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kAddressSpaceLimitsWork = false;  // the sanitizers reserve terabytes of their own
constexpr bool kResidentMemoryMeansOurs = false;  // their shadow memory grows with every allocation
constexpr int kStartUpStride = 4;                 // a start of the tool takes them about 0.1 s
#else
constexpr bool kAddressSpaceLimitsWork = true;
constexpr bool kResidentMemoryMeansOurs = true;
constexpr int kStartUpStride = 1;
#endif

// 46 s of mono at order 21 (2^21-sample frames need a few hundred megabytes)
// under address-space limits, and orders that no memory here can hold: each
// run measures its one frame or says it ran out of memory, and never crashes.
TEST(AnalyzeTool, RunningShortOfMemoryEndsWithAnErrorNeverACrash) {
  if (!kAddressSpaceLimitsWork) GTEST_SKIP() << "address-space limits do not mix with the sanitizers";
  const std::string path = testing::TempDir() + "analyze_46s.raw";
  {
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < 46 * 48000; ++i) {
      const auto v = static_cast<std::int16_t>(std::lround(20000 * std::sin(0.1309 * static_cast<double>(i))));
      out.put(static_cast<char>(v & 0xFF)).put(static_cast<char>((v >> 8) & 0xFF));
    }
  }
  const std::string out = testing::TempDir() + "analyze_46s.jsonl";
  for (int limit : {60000, 80000, 120000, 150000, 200000, 250000, 300000, 350000, 450000}) {
    const TRun run = RunTool("--rate 48000 --order 21 '" + path + "' >'" + out + "'", limit);
    std::ifstream lines(out);
    const auto count = std::count(std::istreambuf_iterator<char>(lines), std::istreambuf_iterator<char>(), '\n');
    const bool measured = run.Exit == 0 && run.Err.empty() && count == 1;
    const bool refused = run.Exit == 1 && run.Err.find("out of memory") != std::string::npos && count == 0;
    EXPECT_TRUE(measured || refused) << "ulimit -v " << limit << ": exit " << run.Exit << ", " << count
                                     << " line(s)\n" << run.Err;
  }
  // Beyond the memory at hand (a few gigabytes here) the tool refuses before
  // it allocates anything.
  for (const char* order : {"26", "30"}) {
    const TRun run = RunTool(std::string("--rate 48000 --channels 2 --order ") + order + " '" + path + "'", 3000000);
    EXPECT_EQ(run.Exit, 1) << order;
    EXPECT_NE(run.Err.find("out of memory"), std::string::npos) << order << "\n" << run.Err;
  }
  std::remove(out.c_str());
  std::remove(path.c_str());
}

// One frame of a 1 kHz sine at 48 kHz, 16-bit, in every channel.
std::string WriteFrame(const std::string& name, int order, int channels) {
  const std::string path = testing::TempDir() + name + "_" + std::to_string(getpid()) + ".raw";
  std::string bytes;
  bytes.reserve((std::size_t{2} << order) * static_cast<std::size_t>(channels));
  for (std::size_t i = 0; i < (std::size_t{1} << order); ++i) {
    const auto v = static_cast<std::uint16_t>(std::lround(20000 * std::sin(0.1309 * static_cast<double>(i))));
    for (int c = 0; c < channels; ++c) bytes.append({static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)});
  }
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Starts `tool` with `args`, without a shell (a fork of this process would
// copy the sanitizers' mappings), standard output and error to the files
// `out` and `err`, and the variables `environment` added to ours. Returns its
// wait status, or -1 when it could not be started.
int Spawn(const std::string& tool, const std::vector<std::string>& args, const std::string& out,
          const std::string& err, const std::vector<std::string>& environment = {}, rusage* usage = nullptr) {
  std::vector<std::string> all = {tool};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables = environment;
  std::vector<char*> envp;
  for (std::string& v : variables) envp.push_back(v.data());
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  rusage ignored{};
  return wait4(pid, &status, 0, usage ? usage : &ignored) == pid ? status : -1;
}

// The tool's own peak resident memory in bytes for a run over `input` (its
// output discarded); -1 when it did not exit 0.
double PeakBytes(const std::vector<std::string>& args, const std::string& input) {
  std::vector<std::string> all = args;
  all.push_back(input);
  rusage usage{};
  const int status = Spawn(QV_ANALYZE_TOOL, all, "/dev/null", "/dev/null", {}, &usage);
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return static_cast<double>(usage.ru_maxrss) * 1024;  // kilobytes
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A test build of the tool whose allocations fail from allocation k on, as on
// a machine whose memory ran out for good. Through the start-up (modules,
// arguments, streams, the statistics' set-up) every k (every fourth under the
// sanitizers); once it measures, every fifth (the in-process tests fail every
// allocation of the measuring). Each run
// ends with exit code 1 and one line, "out of memory" or naming the step or
// the frame, after the lines of the frames before the one named. Failures
// that come only after the last frame (the stop, the release) leave a
// complete run.
TEST(AnalyzeTool, MemoryRunningOutForGoodEndsWithOutOfMemoryNeverAnAbort) {
  const std::string input = WriteInput("analyze_oom_" + std::to_string(getpid()) + ".raw", 3 * 2048);
  const std::string out = testing::TempDir() + "analyze_oom_" + std::to_string(getpid()) + ".jsonl";
  const std::string err = testing::TempDir() + "analyze_oom_" + std::to_string(getpid()) + ".txt";
  const std::vector<std::string> args = {"--rate", "48000", input};
  ASSERT_EQ(Spawn(QV_ANALYZE_TOOL, args, out, err), 0);
  const std::string reference = ReadFile(out);
  ASSERT_EQ(std::count(reference.begin(), reference.end(), '\n'), 3);
  // Without the variable the test build is the tool as shipped.
  EXPECT_EQ(Spawn(QV_ANALYZE_FAILING_TOOL, args, out, err), 0);
  EXPECT_EQ(ReadFile(err), "");
  EXPECT_EQ(ReadFile(out), reference);
  const std::regex message(
      "quorvane-analyze: out of memory( (setting up the statistics|measuring frame (\\d+)) of channel 0 "
      "\\(frames of 1024 samples\\))?\n");
  bool measuring = false;
  std::int64_t k = 0;
  for (;; k += measuring ? 5 : kStartUpStride) {
    const std::string where = "allocations from " + std::to_string(k) + " on: ";
    const int status =
        Spawn(QV_ANALYZE_FAILING_TOOL, args, out, err, {"QV_FAIL_ALLOCATIONS_FROM=" + std::to_string(k)});
    const std::string lines = ReadFile(out), text = ReadFile(err);
    ASSERT_TRUE(WIFEXITED(status)) << where << "status " << status << "\n" << text;
    if (WEXITSTATUS(status) == 0) {
      EXPECT_EQ(text, "") << where;
      EXPECT_EQ(lines, reference) << where;
      break;
    }
    std::smatch m;
    ASSERT_EQ(WEXITSTATUS(status), 1) << where << text;
    ASSERT_TRUE(std::regex_match(text, m, message)) << where << text;
    ASSERT_TRUE(reference.compare(0, lines.size(), lines) == 0 && (lines.empty() || lines.back() == '\n'))
        << where << "not whole lines of a run without failures:\n" << lines;
    EXPECT_TRUE(m[3].matched || !measuring) << where << "after a frame, no frame named";
    if (m[3].matched) {
      measuring = true;
      const auto frame = std::stoul(m[3]);
      EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), frame) << where << text;
    }
    ASSERT_LT(k, 100000) << "never a complete run";
  }
  EXPECT_TRUE(measuring) << "no run failed while measuring";
  std::remove(out.c_str());
  std::remove(err.c_str());
  std::remove(input.c_str());
}

// Frames of 2^21 and 2^22 samples against 2^12: what a channel takes per frame
// sample stays within what the pre-check counts, and the whole peak within
// its need (the refinement's lobe, whose size is not proportional to the
// frame, included). The cosine-sum window takes the most.
TEST(AnalyzeTool, PeakMemoryStaysWithinWhatThePreCheckCounts) {
  if (!kResidentMemoryMeansOurs) GTEST_SKIP() << "resident memory under the sanitizers is mostly their own";
  struct TCase {
    std::vector<std::string> Args;
    int Channels;
    int Order;
    bool PerSample;  // the growth is all per frame sample
  };
  const std::vector<TCase> cases = {
      {{"--window", "cossum"}, 1, 22, true},
      {{"--channels", "2"}, 2, 21, true},
      {{"--window", "kaiser", "--harmonics", "1000"}, 1, 21, false},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> args = {"--rate", "48000"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const std::string what = c.Args[0] + " " + c.Args[1] + ", order " + std::to_string(c.Order);
    const auto withOrder = [&](int order) {
      std::vector<std::string> a = args;
      a.insert(a.end(), {"--order", std::to_string(order)});
      return a;
    };
    const double need = qv::StatsAnalyzerMemoryNeed(qv::ParseStatsAnalyzerArguments(withOrder(c.Order)));
    if (qv::AvailableMemoryBytes() < 2 * need) GTEST_SKIP() << "too little memory at hand for " << what;
    const std::string small = WriteFrame("analyze_small", 12, c.Channels);
    const std::string large = WriteFrame("analyze_large", c.Order, c.Channels);
    const double base = PeakBytes(withOrder(12), small);
    const double peak = PeakBytes(withOrder(c.Order), large);
    std::remove(small.c_str());
    std::remove(large.c_str());
    ASSERT_GT(base, 0) << what;
    ASSERT_GT(peak, 0) << what;
    EXPECT_LE(peak, need) << what;
    const double perSample = (peak - base) / (std::ldexp(1.0, c.Order) - 4096) / c.Channels;
    if (c.PerSample) {
      EXPECT_LE(perSample, qv::kStatsAnalyzerBytesPerFrameSample) << what;
    }
    std::printf("%s, %d channel(s): peak %.0f MB, %.1f bytes per frame sample and channel\n", what.c_str(),
                c.Channels, peak / 1048576, perSample);
  }
}

// Under an address-space limit just short of what the run needs, the tool
// refuses before it measures anything; with some room above it, the run fits.
TEST(AnalyzeTool, ThePreCheckRefusesWhatTheMemoryLimitCannotHold) {
  if (!kAddressSpaceLimitsWork) GTEST_SKIP() << "address-space limits do not mix with the sanitizers";
  const std::string out = testing::TempDir() + "analyze_limit_" + std::to_string(getpid()) + ".jsonl";
  const std::string args = "--rate 48000 --window cossum --order 21";
  const double need = qv::StatsAnalyzerMemoryNeed(qv::ParseStatsAnalyzerArguments(
      {"--rate", "48000", "--window", "cossum", "--order", "21"}));
  if (qv::AvailableMemoryBytes() < 2 * need) GTEST_SKIP() << "too little memory at hand";
  const std::string input = WriteFrame("analyze_limit", 21, 1);
  const auto lines = [&] {
    std::ifstream in(out);
    return std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
  };
  const TRun refused = RunTool(args + " '" + input + "' >'" + out + "'", static_cast<int>(need / 1024));
  EXPECT_EQ(refused.Exit, 1) << refused.Err;
  EXPECT_NE(refused.Err.find("out of memory: frames of 2097152 samples need at least"), std::string::npos)
      << refused.Err;
  EXPECT_EQ(lines(), 0);
  const TRun fits = RunTool(args + " '" + input + "' >'" + out + "'", static_cast<int>(need / 1024) + 65536);
  EXPECT_EQ(fits.Exit, 0) << fits.Err;
  EXPECT_EQ(lines(), 1);
  std::remove(out.c_str());
  std::remove(input.c_str());
}

}  // namespace
