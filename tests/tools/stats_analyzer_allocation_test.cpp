// The analysis tool when the statistics fail in the middle of a stream: this
// program replaces the global allocation functions (so it runs apart from the
// other tool tests) and fails one allocation of a run at a time, or one and
// every later one.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <numbers>
#include <regex>
#include <set>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "analysis/SLStatsAnalyzer.h"
#include "platform/Exceptions.h"
#include "support/FailingAllocations.h"
#include "support/FakeSystem.h"

using qv::test::Allocations;
using qv::test::Armed;
using qv::test::Failed;
using qv::test::FailAt;
using qv::test::FailOnward;

using namespace qv;

namespace {

// Takes the lines into room reserved beforehand: its own allocations would
// otherwise be among those failed.
class TReservedSink : public std::streambuf {
 public:
  explicit TReservedSink(std::size_t room) { Text.reserve(room); }
  std::string Text;
  std::int64_t AllocationsAtLastWrite = 0;

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (Text.size() + static_cast<std::size_t>(n) > Text.capacity()) return 0;
    AllocationsAtLastWrite = Allocations;
    Text.append(s, static_cast<std::size_t>(n));
    return n;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
  }
};

// Hands out the input and notes the allocations made before the first read:
// those of the set-up.
class TCountingSource : public std::streambuf {
 public:
  explicit TCountingSource(const std::string& data) {
    char* begin = const_cast<char*>(data.data());
    setg(begin, begin, begin + data.size());
  }
  std::int64_t AllocationsAtFirstRead = -1;

 protected:
  std::streamsize xsgetn(char* s, std::streamsize n) override {
    if (AllocationsAtFirstRead < 0) AllocationsAtFirstRead = Allocations;
    return std::streambuf::xsgetn(s, n);
  }
};

struct TOutcome {
  std::string Lines;
  std::string Error;  // empty: the run returned
  std::int64_t AllocationsAtFirstRead = 0;
  std::int64_t AllocationsAtLastWrite = 0;
  std::int64_t Allocations = 0;  // of the whole run, its stop and release included
  bool OutOfMemory = false;
};

// Fails allocation `failAt` of the run (none when negative), and with
// `onward` every later one too.
TOutcome Analyse(const TSLStatsAnalyzerOptions& o, const std::string& pcm, std::int64_t failAt,
                 bool onward = false) {
  TCountingSource source(pcm);
  std::istream in(&source);
  TReservedSink sink(1 << 20);
  std::ostream out(&sink);
  TOutcome r;
  Allocations = 0;
  FailAt = failAt;
  FailOnward = onward;
  Failed = false;
  Armed = true;
  std::exception_ptr error;
  try {
    RunStatsAnalyzer(o, in, out);
  } catch (...) {
    error = std::current_exception();
  }
  // Taking the message apart allocates.
  Armed = false;
  FailOnward = false;
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const EOutOfMemory& e) {
      r.Error = e.what();
      r.OutOfMemory = true;
    } catch (const std::bad_alloc& e) {
      r.Error = e.what();
      r.OutOfMemory = true;
    } catch (const std::exception& e) {
      r.Error = e.what();
    }
  }
  r.Allocations = Allocations;
  r.Lines = sink.Text;
  r.AllocationsAtFirstRead = source.AllocationsAtFirstRead;
  r.AllocationsAtLastWrite = sink.AllocationsAtLastWrite;
  return r;
}

// Stereo PCM: silence, then on each channel a tone from its own frame on, so
// that the measurements that only a tone needs first run in a later frame.
std::string Pcm(std::size_t samples, std::size_t frameSize, std::size_t toneFrom0, std::size_t toneFrom1) {
  std::string s;
  for (std::size_t i = 0; i < samples; ++i)
    for (std::size_t toneFrom : {toneFrom0, toneFrom1}) {
      const double x =
          i < toneFrom * frameSize ? 0 : 12000 * std::sin(2 * std::numbers::pi * 0.0123 * double(i));
      const auto v = static_cast<std::int16_t>(std::lround(x));
      s += static_cast<char>(v & 0xFF);
      s += static_cast<char>((v >> 8) & 0xFF);
    }
  return s;
}

// The text of the lines before the one of `frame` on `channel`.
std::string LinesBefore(const std::string& lines, std::int64_t frame, std::int64_t channel) {
  const std::string key =
      "\"channel\":" + std::to_string(channel) + ",\"frame\":" + std::to_string(frame) + ",";
  const std::size_t at = lines.find(key);
  if (at == std::string::npos) return "<no line for frame " + std::to_string(frame) + ">";
  return lines.substr(0, lines.rfind('\n', at) + 1);
}

// The number of the first line where two texts differ, counted from 0.
std::string FirstDifference(const std::string& a, const std::string& b) {
  const auto at = std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
  return std::to_string(std::count(a.begin(), a.begin() + at, '\n'));
}

// Every allocation of a run fails in turn, alone or with every one after it.
// A failure while measuring names its frame and channel and leaves exactly the
// lines a run without it writes before that frame's line; any other failure
// leaves a part of them, whole lines only; a run that returns wrote them all.
void ExpectEveryFailureKeepsTheLinesBeforeIt(bool onward) {
  struct TCase {
    int Order;
    std::size_t Frames, ToneFrom0, ToneFrom1;
    bool FailSetUp;  // also the allocations before the input is read
    std::set<std::pair<std::int64_t, std::int64_t>> MustFail;  // (frame, channel) among the failures seen
  };
  // Frames of one block: a middle frame of channel 1, after channel 0's line
  // of the same frame. Frames of four blocks, 40 blocks read 16 at a time:
  // frame 5 ends inside the second buffer read, in block 23. Frames of two
  // reads: a failure while a frame is collected belongs to the block where the
  // frame ends, which may lie past the read; the later channel is still fed no
  // more than was read, the earlier one is fed on up to that block. (The set-up
  // is as at the smaller orders, and slow to fail allocation by allocation
  // under the address sanitizer.)
  const std::vector<TCase> cases = {
      {10, 8, 0, 3, true, {{0, 0}, {0, 1}, {4, 1}}},
      {12, 10, 2, 5, true, {{2, 1}, {5, 1}}},
      {15, 2, 0, 1, false, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}},
  };
  for (const TCase& c : cases) {
    const std::size_t frameSize = std::size_t{1} << c.Order;
    const std::string pcm = Pcm(c.Frames * frameSize, frameSize, c.ToneFrom0, c.ToneFrom1);
    const auto o = ParseStatsAnalyzerArguments(
        {"--rate", "48000", "--channels", "2", "--order", std::to_string(c.Order), "--window", "hanning"});
    Analyse(o, pcm, -1);  // what is made once per process is made here, not counted below
    const TOutcome reference = Analyse(o, pcm, -1);
    ASSERT_EQ(reference.Error, "");
    // Those of the set-up, the measuring, the stop and the release.
    const std::int64_t total = reference.Allocations;
    ASSERT_GT(total, reference.AllocationsAtLastWrite);
    const std::regex measuring("^out of memory measuring frame (\\d+) of channel (\\d+) \\(frames of " +
                               std::to_string(frameSize) + " samples\\)$");
    std::set<std::pair<std::int64_t, std::int64_t>> seen;
    std::vector<std::string> faults;
    ASSERT_GT(reference.AllocationsAtFirstRead, 0);
    for (std::int64_t k = c.FailSetUp ? 0 : reference.AllocationsAtFirstRead; k < total; ++k) {
      const TOutcome r = Analyse(o, pcm, k, onward);
      const std::string where = "order " + std::to_string(c.Order) + ", allocation " + std::to_string(k) +
                                (onward ? " and on" : "") + ": ";
      ASSERT_TRUE(Failed) << where << "not reached";
      if (r.Error.empty()) {
        if (r.Lines != reference.Lines)
          faults.push_back(where + "returned with other lines, from line " +
                           FirstDifference(r.Lines, reference.Lines));
        continue;
      }
      if (!r.OutOfMemory) faults.push_back(where + "not named as out of memory: " + r.Error);
      if (reference.Lines.compare(0, r.Lines.size(), r.Lines) != 0 ||
          (!r.Lines.empty() && r.Lines.back() != '\n'))
        faults.push_back(where + "lines not a part of those without the failure, from line " +
                         FirstDifference(r.Lines, reference.Lines) + ": " + r.Error);
      std::smatch m;
      if (!std::regex_match(r.Error, m, measuring)) {
        // Between the first read and the last write every allocation serves
        // the measuring of some frame.
        if (k >= reference.AllocationsAtFirstRead && k < reference.AllocationsAtLastWrite)
          faults.push_back(where + "no frame named: " + r.Error);
        continue;
      }
      const std::int64_t frame = std::stoll(m[1]), channel = std::stoll(m[2]);
      seen.insert({frame, channel});
      if (r.Lines != LinesBefore(reference.Lines, frame, channel))
        faults.push_back(where + "not the lines before the failing frame: " + r.Error);
    }
    EXPECT_EQ(faults.size(), 0u);
    for (std::size_t i = 0; i < faults.size() && i < 10; ++i) ADD_FAILURE() << faults[i];
    for (const auto& [frame, channel] : c.MustFail)
      EXPECT_TRUE(seen.count({frame, channel}))
          << "order " << c.Order << ": no failure measuring frame " << frame << " of channel " << channel
          << " (" << seen.size() << " frames seen)";
  }
}

TEST(StatsAnalyzerFailure, AFailedAllocationMidStreamKeepsTheLinesBeforeItAndNamesTheFrame) {
  ExpectEveryFailureKeepsTheLinesBeforeIt(false);
}

// Memory that ran out for good: the clean-up after the first failure, and
// the message naming it, fail to allocate too.
TEST(StatsAnalyzerFailure, AllocationsFailingForGoodKeepTheLinesBeforeTheFailureAndNameTheFrame) {
  ExpectEveryFailureKeepsTheLinesBeforeIt(true);
}

// The pre-check reads the memory limits with allocations of its own. One that
// fails must not read as "no limit": frames the limits cannot hold are still
// refused, whichever allocation fails, alone or for good.
TEST(StatsAnalyzerFailure, AFailedAllocationWhileReadingTheLimitsLetsNoOversizedFramesThrough) {
  // 48 MB of room under the control group's limit, far more in the system.
  const std::string root =
      test::FakeSystem("allocation", {{"/proc/meminfo", "MemAvailable: 50000000 kB\nSwapFree: 0 kB\n"},
                                      {"/proc/self/mountinfo", "30 20 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
                                      {"/proc/self/cgroup", "0::/job\n"},
                                      {"/sys/fs/cgroup/job/memory.max", "150000000\n"},
                                      {"/sys/fs/cgroup/job/memory.current", "100000000\n"},
                                      {"/sys/fs/cgroup/job/memory.stat", "inactive_file 0\n"}});
  auto o = ParseStatsAnalyzerArguments({"--rate", "48000", "--order", "20"});
  o.SystemRoot = root;
  const TOutcome reference = Analyse(o, "", -1);
  ASSERT_TRUE(reference.OutOfMemory) << reference.Error;
  ASSERT_EQ(reference.Error.rfind("out of memory: frames of 1048576 samples", 0), 0u) << reference.Error;
  std::vector<std::string> faults;
  for (bool onward : {false, true})
    for (std::int64_t k = 0; k < reference.Allocations; ++k) {
      const TOutcome r = Analyse(o, "", k, onward);
      if (!r.OutOfMemory)
        faults.push_back("allocation " + std::to_string(k) + (onward ? " and on" : "") + ": " +
                         (r.Error.empty() ? "the frames were let through" : r.Error));
    }
  EXPECT_EQ(faults.size(), 0u);
  for (std::size_t i = 0; i < faults.size() && i < 10; ++i) ADD_FAILURE() << faults[i];
  std::filesystem::remove_all(root);
}

}  // namespace
