// The loopback pair plays and records in real time, so these tests take real
// time: the long one checks ten seconds of sound for gaps and pace, as the
// loopback's contract asks.
#include <dirent.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/wave/WaveSamples.h"
#include "tests/platform/wave/WaveTestSupport.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using wavetest::kDefaultFlags;
using wavetest::TBuffer;
using wavetest::TCapture;
using wavetest::TCloser;
using wavetest::TRecorder;
using TClock = std::chrono::steady_clock;

// Sets QV_HIDE_DEVICES for one test and puts the old value back.
class THide {
 public:
  explicit THide(const char* value) {
    if (const char* old = std::getenv("QV_HIDE_DEVICES")) FOld = old, FHad = true;
    setenv("QV_HIDE_DEVICES", value, 1);
  }
  ~THide() {
    if (FHad)
      setenv("QV_HIDE_DEVICES", FOld.c_str(), 1);
    else
      unsetenv("QV_HIDE_DEVICES");
  }

 private:
  std::string FOld;
  bool FHad = false;
};

// The loopback's device id: the last device of each direction.
int LoopbackId(bool input) {
  return static_cast<int>((input ? WaveInGetNumDevs() : WaveOutGetNumDevs())) - 1;
}

TEST(WaveLoopback, IsListedLastAsLoopbackAndHiddenOnRequest) {
  TWaveCaps caps;
  ASSERT_EQ(WaveInGetDevCaps(LoopbackId(true), &caps), wrOk);
  EXPECT_EQ(caps.ProductName, "Loopback");
  ASSERT_EQ(WaveOutGetDevCaps(LoopbackId(false), &caps), wrOk);
  EXPECT_EQ(caps.ProductName, "Loopback");
  {
    THide hide("cards");
    EXPECT_EQ(WaveInGetNumDevs(), 1u);
    EXPECT_EQ(WaveOutGetNumDevs(), 1u);
    // Without a sound card the default device is the loopback.
    ASSERT_EQ(WaveInGetDevCaps(kWaveMapper, &caps), wrOk);
    EXPECT_EQ(caps.ProductName, "Loopback");
  }
  const std::uint32_t all = WaveInGetNumDevs();
  {
    THide hide("loopback");
    EXPECT_EQ(WaveInGetNumDevs(), all - 1);
  }
  {
    THide hide("all");
    EXPECT_EQ(WaveInGetNumDevs(), 0u);
    EXPECT_EQ(WaveOutGetNumDevs(), 0u);
    TWaveHandle h = 0;
    const auto f = MakeWaveFormat(48000, 16, 2);
    EXPECT_EQ(WaveInOpen(&h, kWaveMapper, f.data(), nullptr, nullptr, kDefaultFlags), wrBadDeviceId);
  }
}

TEST(WaveLoopback, EachEndOpensOnceAtATime) {
  THide hide("cards");
  const auto f = MakeWaveFormat(48000, 16, 2);
  TWaveHandle a = 0, b = 0;
  ASSERT_EQ(WaveOutOpen(&a, 0, f.data(), nullptr, nullptr, kDefaultFlags), wrOk);
  EXPECT_EQ(WaveOutOpen(&b, 0, f.data(), nullptr, nullptr, kDefaultFlags), wrAllocated);
  EXPECT_EQ(b, 0);
  ASSERT_EQ(WaveOutClose(a), wrOk);
  ASSERT_EQ(WaveOutOpen(&b, 0, f.data(), nullptr, nullptr, kDefaultFlags), wrOk);
  EXPECT_EQ(WaveOutClose(b), wrOk);
}

TEST(WaveLoopback, AnOutputTooLargeForMemoryIsRefusedAndLeavesTheEndFree) {
  THide hide("cards");
  // A valid format whose two seconds of played sound would take 34 GB.
  const auto huge = MakeWaveFormat(4294967295u, 8, 1);
  TWaveHandle h = 5;
  EXPECT_EQ(WaveOutOpen(&h, 0, huge.data(), nullptr, nullptr, kDefaultFlags), wrNoMemory);
  EXPECT_EQ(h, 0);
  const auto f = MakeWaveFormat(48000, 16, 2);
  ASSERT_EQ(WaveOutOpen(&h, 0, f.data(), nullptr, nullptr, kDefaultFlags), wrOk);
  EXPECT_EQ(WaveOutClose(h), wrOk);
}

// A frame of the counter signal: left counts up, right counts down.
void PutCounter(std::uint8_t* p, std::uint32_t n) {
  WriteSampleI32(p, 2, static_cast<std::int32_t>(n << 16));
  WriteSampleI32(p + 2, 2, static_cast<std::int32_t>(~n << 16));
}

TEST(WaveLoopback, TenSecondsOfACounterComeBackBitExactWithoutGapAtRealTime) {
  THide hide("cards");
  const auto f = MakeWaveFormat(48000, 16, 2, 3);
  constexpr std::uint32_t kFrames = 480000, kBuffer = 4800;
  TRecorder outRec, inRec;
  TWaveHandle out = 0, in = 0;
  ASSERT_EQ(WaveOutOpen(&out, 0, f.data(), &TRecorder::Callback, &outRec, kDefaultFlags), wrOk);
  ASSERT_EQ(WaveOutPause(out), wrOk);
  std::vector<std::unique_ptr<TBuffer>> played;
  for (std::uint32_t start = 0; start < kFrames; start += kBuffer) {
    played.push_back(std::make_unique<TBuffer>(kBuffer * 4));
    for (std::uint32_t i = 0; i < kBuffer; ++i) PutCounter(played.back()->Bytes.data() + i * 4, start + i);
    ASSERT_EQ(WaveOutPrepareHeader(out, &played.back()->Header), wrOk);
    ASSERT_EQ(WaveOutWrite(out, &played.back()->Header), wrOk);
  }
  ASSERT_EQ(WaveInOpen(&in, 0, f.data(), &TRecorder::Callback, &inRec, kDefaultFlags), wrOk);
  TCapture capture(in, kBuffer * 4, 8);
  ASSERT_EQ(WaveInStart(in), wrOk);
  ASSERT_EQ(WaveOutRestart(out), wrOk);
  // A little more than the counter, so that its end is recorded.
  capture.RecordWhilePlaying(inRec, outRec, played.size(), 300ms);
  ASSERT_EQ(WaveInClose(in), wrOk);
  ASSERT_EQ(WaveOutClose(out), wrOk);

  const auto& bytes = capture.Bytes;
  const std::size_t frames = bytes.size() / 4;
  std::size_t first = 0;
  while (first < frames &&
         (ReadSampleI32(&bytes[first * 4], 2) != 0 || ReadSampleI32(&bytes[first * 4 + 2], 2) == 0))
    ++first;
  std::size_t nz = 0;
  while (nz < frames && (bytes[nz * 4] | bytes[nz * 4 + 1] | bytes[nz * 4 + 2] | bytes[nz * 4 + 3]) == 0)
    ++nz;
  ASSERT_GE(frames, first + kFrames) << "the counter did not come back whole; sound from frame " << nz << ": "
                                     << ReadSampleI32(&bytes[nz * 4], 2) / 65536 << " "
                                     << ReadSampleI32(&bytes[nz * 4 + 2], 2) / 65536;
  for (std::size_t i = 0; i < first; ++i) ASSERT_EQ(bytes[i * 4] | bytes[i * 4 + 1] | bytes[i * 4 + 2], 0);
  std::uint8_t expect[4];
  for (std::uint32_t n = 0; n < kFrames; ++n) {
    PutCounter(expect, n);
    ASSERT_EQ(std::memcmp(&bytes[(first + n) * 4], expect, 4), 0) << "frame " << n;
  }
  // Pace: frames recorded against the time their buffers came back, as the
  // slope of a least-squares line, so that the jitter of single messages on a
  // busy machine averages out. The last buffer (cut by the reset) is left out.
  const auto& t = capture.Times;
  ASSERT_GT(t.size(), 50u);
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, recorded = 0;
  for (std::size_t i = 0; i + 1 < t.size(); ++i) {
    recorded += t[i].second / 4.0;
    const double x = std::chrono::duration<double>(t[i].first - t[0].first).count();
    n += 1, sx += x, sy += recorded, sxx += x * x, sxy += x * recorded;
  }
  const double rate = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  EXPECT_NEAR(rate, 48000.0, 48000.0 * 0.005);
}

double RmsDb(const std::vector<double>& x) {
  double s = 0;
  for (double v : x) s += v * v;
  return 10 * std::log10(s / static_cast<double>(x.size()));
}

TEST(WaveLoopback, AnInputAtAnotherRateGetsAResampledSineAtTheSameLevel) {
  THide hide("cards");
  const auto fo = MakeWaveFormat(48000, 16, 2, 3), fi = MakeWaveFormat(44100, 16, 2, 3);
  TRecorder outRec, inRec;
  TWaveHandle out = 0, in = 0;
  ASSERT_EQ(WaveOutOpen(&out, 0, fo.data(), &TRecorder::Callback, &outRec, kDefaultFlags), wrOk);
  ASSERT_EQ(WaveOutPause(out), wrOk);
  constexpr std::uint32_t kFrames = 48000;  // one second of a 1000 Hz sine at half scale
  TBuffer tone(kFrames * 4);
  std::vector<double> sent;
  for (std::uint32_t i = 0; i < kFrames; ++i) {
    const double v = 0.5 * std::sin(2 * M_PI * 1000.0 * i / 48000.0);
    const auto s = static_cast<std::int32_t>(std::lround(v * 32767)) << 16;
    WriteSampleI32(&tone.Bytes[i * 4], 2, s);
    WriteSampleI32(&tone.Bytes[i * 4 + 2], 2, s);
    sent.push_back(s / kI32Scale);
  }
  ASSERT_EQ(WaveOutPrepareHeader(out, &tone.Header), wrOk);
  ASSERT_EQ(WaveOutWrite(out, &tone.Header), wrOk);
  ASSERT_EQ(WaveInOpen(&in, 0, fi.data(), &TRecorder::Callback, &inRec, kDefaultFlags), wrOk);
  TCapture capture(in, 4410 * 4, 8);
  ASSERT_EQ(WaveInStart(in), wrOk);
  ASSERT_EQ(WaveOutRestart(out), wrOk);
  capture.RecordWhilePlaying(inRec, outRec, 1, 0ms);
  ASSERT_EQ(WaveInClose(in), wrOk);
  ASSERT_EQ(WaveOutClose(out), wrOk);

  std::vector<double> left, right;
  for (std::size_t i = 0; i + 4 <= capture.Bytes.size(); i += 4) {
    left.push_back(ReadSampleI32(&capture.Bytes[i], 2) / kI32Scale);
    right.push_back(ReadSampleI32(&capture.Bytes[i + 2], 2) / kI32Scale);
  }
  // The middle of the tone: whole periods (44.1 samples) over 0.5 s.
  std::size_t first = 0;
  while (first < left.size() && left[first] == 0) ++first;
  ASSERT_GT(left.size(), first + 44100 / 4 + 22050);
  const std::vector<double> mid(left.begin() + static_cast<long>(first + 44100 / 4),
                                left.begin() + static_cast<long>(first + 44100 / 4 + 22050));
  EXPECT_NEAR(RmsDb(mid), RmsDb(sent), 0.1);
  EXPECT_EQ(left, right);
}

TEST(WaveLoopback, ConvertsWidthAndChannelsAndRecordsSilenceWhenNothingPlays) {
  THide hide("cards");
  const auto fo = MakeWaveFormat(8000, 16, 1, 4), fi = MakeWaveFormat(8000, 24, 3, 7);
  TRecorder outRec, inRec;
  TWaveHandle out = 0, in = 0;
  ASSERT_EQ(WaveInOpen(&in, 0, fi.data(), &TRecorder::Callback, &inRec, kDefaultFlags), wrOk);
  // 10 ms buffers, a second of them queued: a busy machine may hold this
  // thread back for a while, and a starved input drops what plays meanwhile.
  TCapture capture(in, 80 * 9, 100);
  ASSERT_EQ(WaveInStart(in), wrOk);
  // Nothing plays yet: silence.
  ASSERT_TRUE(inRec.WaitFor(kWaveInDataMsg, 3));
  capture.Pump(inRec);
  for (std::uint8_t b : capture.Bytes) ASSERT_EQ(b, 0);

  ASSERT_EQ(WaveOutOpen(&out, 0, fo.data(), &TRecorder::Callback, &outRec, kDefaultFlags), wrOk);
  TBuffer tone(800 * 2);  // 0.1 s of a pattern that is never 0
  for (std::uint32_t i = 0; i < 800; ++i)
    WriteSampleI32(&tone.Bytes[i * 2], 2, static_cast<std::int32_t>((i % 500 + 1) * 37) << 16);
  ASSERT_EQ(WaveOutPrepareHeader(out, &tone.Header), wrOk);
  ASSERT_EQ(WaveOutWrite(out, &tone.Header), wrOk);
  capture.RecordWhilePlaying(inRec, outRec, 1, 100ms);
  ASSERT_EQ(WaveInClose(in), wrOk);
  ASSERT_EQ(WaveOutClose(out), wrOk);

  const auto& b = capture.Bytes;
  std::size_t first = 0;
  while (first * 9 < b.size() && ReadSampleI32(&b[first * 9], 3) == 0) ++first;
  ASSERT_GE(b.size() / 9, first + 800);
  for (std::uint32_t i = 0; i < 800; ++i) {
    const std::uint8_t* p = &b[(first + i) * 9];
    ASSERT_EQ(ReadSampleI32(p, 3), static_cast<std::int32_t>((i % 500 + 1) * 37) << 16) << i;
    ASSERT_EQ(ReadSampleI32(p + 3, 3), 0);
    ASSERT_EQ(ReadSampleI32(p + 6, 3), 0);
  }
}

TEST(WaveLoopback, EachEndKeepsItsPaceWhileTheOtherOpensAndCloses) {
  THide hide("cards");
  const auto f = MakeWaveFormat(8000, 16, 1);
  auto waitCaptured = [](TCapture& capture, TRecorder& rec, std::size_t more) {
    std::size_t got = 0;
    for (const auto end = TClock::now() + 20s; got < more && TClock::now() < end;
         std::this_thread::sleep_for(5ms))
      got += capture.Pump(rec);
    return got >= more;
  };
  // The input records on while an output comes and goes beside it.
  TRecorder inRec;
  TWaveHandle in = 0;
  ASSERT_EQ(WaveInOpen(&in, 0, f.data(), &TRecorder::Callback, &inRec, kDefaultFlags), wrOk);
  TCapture capture(in, 160, 20);  // 10 ms buffers
  ASSERT_EQ(WaveInStart(in), wrOk);
  for (int round = 0; round < 3; ++round) {
    TRecorder outRec;
    TWaveHandle out = 0;
    ASSERT_EQ(WaveOutOpen(&out, 0, f.data(), &TRecorder::Callback, &outRec, kDefaultFlags), wrOk);
    TBuffer tone(160);
    ASSERT_EQ(WaveOutPrepareHeader(out, &tone.Header), wrOk);
    ASSERT_EQ(WaveOutWrite(out, &tone.Header), wrOk);
    ASSERT_TRUE(outRec.WaitFor(kWaveOutDoneMsg, 1));
    ASSERT_EQ(WaveOutClose(out), wrOk);
    ASSERT_TRUE(waitCaptured(capture, inRec, 3)) << "round " << round;
  }
  // The output plays on while the input closes and opens again.
  TRecorder outRec;
  TWaveHandle out = 0;
  ASSERT_EQ(WaveOutOpen(&out, 0, f.data(), &TRecorder::Callback, &outRec, kDefaultFlags), wrOk);
  TBuffer half(8000);  // half a second
  ASSERT_EQ(WaveOutPrepareHeader(out, &half.Header), wrOk);
  ASSERT_EQ(WaveOutWrite(out, &half.Header), wrOk);
  capture.Stop();
  ASSERT_EQ(WaveInReset(in), wrOk);
  ASSERT_EQ(WaveInClose(in), wrOk);
  ASSERT_TRUE(outRec.WaitFor(kWaveOutDoneMsg, 1));
  TRecorder againRec;
  ASSERT_EQ(WaveInOpen(&in, 0, f.data(), &TRecorder::Callback, &againRec, kDefaultFlags), wrOk);
  TCapture again(in, 160, 20);
  ASSERT_EQ(WaveInStart(in), wrOk);
  EXPECT_TRUE(waitCaptured(again, againRec, 3));
  again.Stop();
  ASSERT_EQ(WaveInReset(in), wrOk);
  ASSERT_EQ(WaveInClose(in), wrOk);
  ASSERT_EQ(WaveOutClose(out), wrOk);
}

// The scheduling policy of this process's thread of that name; -1 while
// there is none.
int PolicyOfThread(const std::string& name) {
  int policy = -1;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
      std::string threadName;
      if (std::getline(comm, threadName) && threadName == name)
        policy = sched_getscheduler(std::atoi(e->d_name));
    }
    closedir(dir);
  }
  return policy;
}

// Whether this process may run threads in real time (as root, in CI).
bool MayRunInRealTime() {
  bool may = false;
  std::thread probe([&] {
    const sched_param p{1};
    may = pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
  });
  probe.join();
  return may;
}

// Waits (generously) until the pacer runs with the given policy.
bool PacerPolicyBecomes(int policy) {
  for (const auto end = TClock::now() + 20s; TClock::now() < end; std::this_thread::sleep_for(20ms))
    if (PolicyOfThread("Loopback") == policy) return true;
  return false;
}

TEST(WaveLoopback, ThePacerRunsInRealTimeOnlyWhileItTakesLittleOfACore) {
  THide hide("cards");
  const int realTime = MayRunInRealTime() ? SCHED_FIFO : SCHED_OTHER;
  auto openPair = [](const auto& out, const auto& in, TWaveHandle& o, TWaveHandle& i) {
    ASSERT_EQ(WaveOutOpen(&o, 0, out.data(), nullptr, nullptr, kDefaultFlags), wrOk);
    ASSERT_EQ(WaveInOpen(&i, 0, in.data(), nullptr, nullptr, kDefaultFlags), wrOk);
    ASSERT_EQ(WaveInStart(i), wrOk);
  };
  {
    // The program's own format is light: real time stays past several
    // measuring windows.
    TWaveHandle out = 0, in = 0;
    TCloser closer(out, in);
    const auto f = MakeWaveFormat(48000, 16, 2);
    openPair(f, f, out, in);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(PacerPolicyBecomes(realTime));
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(PolicyOfThread("Loopback"), realTime);
  }
  // The heaviest pair there is, resampled: far more than the pacer's share
  // of a core, so it goes on as an ordinary thread instead of holding a core
  // ahead of everything else.
  TWaveHandle out = 0, in = 0;
  TCloser closer(out, in);
  openPair(MakeWaveFormat(1000000, 32, 32), MakeWaveFormat(999000, 32, 32), out, in);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(PacerPolicyBecomes(realTime));  // a new pacer starts as the first did
  EXPECT_TRUE(PacerPolicyBecomes(SCHED_OTHER));
}

}  // namespace
}  // namespace qv
