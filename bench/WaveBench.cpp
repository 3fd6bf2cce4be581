// The sound device layer: the sound card's real-time callback per period, the
// loopback's processor time per second of sound, how long after a buffer's
// last sample its completion message comes, and the conversion of a sound
// card at another rate (its processor time and the latency it adds).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/wave/WaveAudio.h"
#include "platform/wave/WaveFormat.h"
#include "platform/wave/WaveRatePipe.h"
#include "platform/wave/WaveResampler.h"
#include "platform/wave/WaveRtPipe.h"

namespace {

using TClock = std::chrono::steady_clock;

// One period of 512 frames through the callback's work: headers of 16-bit
// stereo converted to or from 32-bit floats.
void BM_SoundCardCallback512(benchmark::State& state) {
  const bool input = state.range(0) != 0;
  const auto record = qv::MakeWaveFormat(48000, 16, 2, 3);
  const qv::TWaveFormatInfo format = qv::ReadWaveFormat(record.data());
  qv::TWaveRtPipe pipe(format, input);
  constexpr std::size_t kPeriod = 512, kPeriodsPerHeader = 64, kHeaders = 8;
  std::vector<std::vector<std::uint8_t>> data(kHeaders,
                                              std::vector<std::uint8_t>(kPeriod * kPeriodsPerHeader * 4, 1));
  std::vector<qv::TWaveHeader> headers(kHeaders);
  for (std::size_t i = 0; i < kHeaders; ++i) {
    headers[i].Data = data[i].data();
    headers[i].BufferLength = static_cast<std::uint32_t>(data[i].size());
    pipe.Submit(&headers[i]);
  }
  std::vector<float> in(kPeriod * 2, 0.25f), out(kPeriod * 2);
  for (auto _ : state) {
    if (pipe.Process(in.data(), out.data(), kPeriod))
      pipe.TakeFinished([&](qv::TWaveHeader* h, std::uint32_t) { pipe.Submit(h); });
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kPeriod));
}
BENCHMARK(BM_SoundCardCallback512)->Arg(0)->Arg(1)->ArgName("input");

struct TMessages {
  std::mutex Mutex;
  std::condition_variable Cond;
  std::vector<std::pair<qv::TWaveHeader*, TClock::time_point>> Done;

  static void Callback(qv::TWaveHandle, std::uint32_t msg, void* instance, qv::TWaveHeader* h) {
    if (msg != qv::kWaveOutDoneMsg && msg != qv::kWaveInDataMsg) return;
    auto* self = static_cast<TMessages*>(instance);
    std::lock_guard g(self->Mutex);
    self->Done.emplace_back(h, TClock::now());
    self->Cond.notify_all();
  }
};

double CpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Context switches (voluntary and forced) of every thread of the process
// but the calling one, from /proc: each is a wake-up of that thread.
double OtherThreadsSwitches() {
  const std::string own = std::to_string(syscall(SYS_gettid));
  double sum = 0;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return 0;
  while (const dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.' || own == e->d_name) continue;
    std::ifstream status(std::string("/proc/self/task/") + e->d_name + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.find("ctxt_switches:") != std::string::npos) sum += std::stod(line.substr(line.find(':') + 1));
  }
  closedir(dir);
  return sum;
}

int LoopbackId(bool input) {
  return static_cast<int>(input ? qv::WaveInGetNumDevs() : qv::WaveOutGetNumDevs()) - 1;
}

// Four seconds of 48000 Hz stereo played and recorded through the loopback,
// 20 ms buffers kept queued on both ends; the processor time of the layer's
// threads (pacing threads, message threads, callbacks) per second of sound,
// and their wake-ups per second.
void BM_LoopbackCpuPerSecond(benchmark::State& state) {
  setenv("QV_HIDE_DEVICES", "cards", 1);
  const auto f = qv::MakeWaveFormat(48000, 16, 2, 3);
  for (auto _ : state) {
    TMessages outMsgs, inMsgs;
    qv::TWaveHandle out = 0, in = 0;
    qv::WaveOutOpen(&out, LoopbackId(false), f.data(), &TMessages::Callback, &outMsgs, 0x30006);
    qv::WaveInOpen(&in, LoopbackId(true), f.data(), &TMessages::Callback, &inMsgs, 0x30006);
    constexpr std::size_t kBuffers = 6, kBytes = 960 * 4;
    std::vector<std::vector<std::uint8_t>> data(2 * kBuffers, std::vector<std::uint8_t>(kBytes, 3));
    std::vector<qv::TWaveHeader> headers(2 * kBuffers);
    for (std::size_t i = 0; i < headers.size(); ++i) {
      headers[i].Data = data[i].data();
      headers[i].BufferLength = kBytes;
      const bool isIn = i >= kBuffers;
      isIn ? qv::WaveInPrepareHeader(in, &headers[i]) : qv::WaveOutPrepareHeader(out, &headers[i]);
      isIn ? qv::WaveInAddBuffer(in, &headers[i]) : qv::WaveOutWrite(out, &headers[i]);
    }
    qv::WaveInStart(in);
    const double cpu0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID), own0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double switches0 = OtherThreadsSwitches();
    const auto t0 = TClock::now();
    std::size_t outSeen = 0, inSeen = 0;
    while (TClock::now() - t0 < std::chrono::seconds(4)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::vector<qv::TWaveHeader*> again[2];
      for (int side = 0; side < 2; ++side) {
        TMessages& m = side ? inMsgs : outMsgs;
        std::size_t& seen = side ? inSeen : outSeen;
        std::lock_guard g(m.Mutex);
        for (; seen < m.Done.size(); ++seen) again[side].push_back(m.Done[seen].first);
      }
      for (auto* h : again[0]) qv::WaveOutWrite(out, h);
      for (auto* h : again[1]) qv::WaveInAddBuffer(in, h);
    }
    // The benchmark's own thread (which takes buffers back) does not count.
    const double cpu =
        CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0 - (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - own0);
    const double switches = OtherThreadsSwitches() - switches0;
    const double wall = std::chrono::duration<double>(TClock::now() - t0).count();
    qv::WaveInReset(in);
    qv::WaveOutReset(out);
    qv::WaveInClose(in);
    qv::WaveOutClose(out);
    state.counters["cpu_percent_of_a_core"] = 100.0 * cpu / wall;
    state.counters["wakeups_per_second"] = switches / wall;
  }
  unsetenv("QV_HIDE_DEVICES");
}
BENCHMARK(BM_LoopbackCpuPerSecond)->Iterations(1)->Unit(benchmark::kMillisecond);

// 100 buffers of 7 ms (ending between the pacing ticks) written to a paused loopback output, then restarted:
// buffer k's last sample is due (k + 1) x 7 ms after the restart; the
// message's delay after that moment.
void BM_LoopbackCompletionDelay(benchmark::State& state) {
  setenv("QV_HIDE_DEVICES", "cards", 1);
  const auto f = qv::MakeWaveFormat(48000, 16, 2, 3);
  for (auto _ : state) {
    TMessages msgs;
    qv::TWaveHandle out = 0;
    qv::WaveOutOpen(&out, LoopbackId(false), f.data(), &TMessages::Callback, &msgs, 0x30006);
    qv::WaveOutPause(out);
    constexpr std::size_t kBuffers = 100, kBytes = 336 * 4;
    std::vector<std::vector<std::uint8_t>> data(kBuffers, std::vector<std::uint8_t>(kBytes, 5));
    std::vector<qv::TWaveHeader> headers(kBuffers);
    for (std::size_t i = 0; i < kBuffers; ++i) {
      headers[i].Data = data[i].data();
      headers[i].BufferLength = kBytes;
      qv::WaveOutPrepareHeader(out, &headers[i]);
      qv::WaveOutWrite(out, &headers[i]);
    }
    const auto t0 = TClock::now();
    qv::WaveOutRestart(out);
    {
      std::unique_lock lk(msgs.Mutex);
      msgs.Cond.wait(lk, [&] { return msgs.Done.size() == kBuffers; });
    }
    double sum = 0, worst = 0;
    for (std::size_t k = 0; k < kBuffers; ++k) {
      const auto due = t0 + std::chrono::microseconds(7000 * (k + 1));
      const double ms = std::chrono::duration<double, std::milli>(msgs.Done[k].second - due).count();
      sum += ms;
      worst = std::max(worst, ms);
    }
    qv::WaveOutClose(out);
    state.counters["mean_ms"] = sum / kBuffers;
    state.counters["max_ms"] = worst;
  }
  unsetenv("QV_HIDE_DEVICES");
}
BENCHMARK(BM_LoopbackCompletionDelay)->Iterations(3)->Unit(benchmark::kMillisecond);

// One second of stereo sound converted as a sound card at another rate does
// it, in steps of the pipe's size: from 48000 Hz to a card at 44100 Hz (an
// output) or back (an input). The time per iteration is the processor time
// per second of sound; the counter is the converter's delay once running
// (its filter and what a step leaves held).
void BM_ResampleStereoSecond(benchmark::State& state) {
  const bool input = state.range(0) != 0;
  const double from = input ? 44100 : 48000, to = input ? 48000 : 44100;
  qv::TWaveResampler resampler(from, to, 2);
  const std::size_t frames = static_cast<std::size_t>(from), step = qv::TWaveRatePipe::kStep;
  std::vector<float> in(frames * 2), out(4 * step * 2);
  for (std::size_t i = 0; i < frames; ++i)
    in[2 * i] = in[2 * i + 1] =
        static_cast<float>(0.5 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / from));
  for (auto _ : state) {
    for (std::size_t done = 0; done < frames;) {
      std::size_t used = 0;
      resampler.Process(&in[2 * done], std::min(step, frames - done), used, out.data(), out.size() / 2);
      done += used;
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.counters["added_latency_ms"] = 1000.0 * resampler.Delay() / to;
}
BENCHMARK(BM_ResampleStereoSecond)->Arg(0)->Arg(1)->ArgName("input")->Unit(benchmark::kMillisecond);

}  // namespace
