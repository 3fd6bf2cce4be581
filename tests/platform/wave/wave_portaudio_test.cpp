// The sound-card backend against a real sound server: each test starts a JACK
// server with its dummy driver under a private name, points PortAudio at it,
// and wires the layer's playback ports to its capture ports. The server plays
// in real time, so the tone test takes the five seconds it checks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/wave/WaveSamples.h"
#include "tests/platform/wave/WaveTestSupport.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using wavetest::kNumberedFlags;
using wavetest::TBuffer;
using wavetest::TCapture;
using wavetest::TRecorder;
using TClock = std::chrono::steady_clock;

class WaveJack : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> serial{0};
    FName = "qvtest" + std::to_string(getpid()) + "_" + std::to_string(serial++);
    if (const char* hide = std::getenv("QV_HIDE_DEVICES")) FHide = hide;
    unsetenv("QV_HIDE_DEVICES");
    FPid = fork();
    ASSERT_GE(FPid, 0);
    if (FPid == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      const char* argv[] = {"jackd", "-n",    FName.c_str(), "--no-realtime", "-d",   "dummy",
                            "-r",    "48000", "-p",          "512",           nullptr};
      execvp("jackd", const_cast<char* const*>(argv));
      _exit(127);
    }
    const auto deadline = TClock::now() + 30s;
    while (!FClient) {
      int status = 0;
      ASSERT_EQ(waitpid(FPid, &status, WNOHANG), 0) << "jackd could not start";
      ASSERT_LT(TClock::now(), deadline) << "jackd did not answer";
      jack_status_t js;
      FClient = jack_client_open("qvtest", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                 &js, FName.c_str());
      if (!FClient) std::this_thread::sleep_for(20ms);
    }
    // The server answers before its dummy card's ports are all there.
    while (SystemPorts() < 4) {
      ASSERT_LT(TClock::now(), deadline) << "jackd has no ports";
      std::this_thread::sleep_for(20ms);
    }
    setenv("JACK_DEFAULT_SERVER", FName.c_str(), 1);
    for (;;) {
      ASSERT_EQ(WaveRescanSoundCards(), wrOk);
      if (FindDevice(true) >= 0) break;
      ASSERT_LT(TClock::now(), deadline) << "PortAudio does not see the JACK server";
      std::this_thread::sleep_for(50ms);
    }
  }

  void TearDown() override {
    if (FClient) jack_client_close(FClient);
    unsetenv("JACK_DEFAULT_SERVER");
    // PortAudio lets go of the server before the server ends.
    EXPECT_EQ(WaveRescanSoundCards(), wrOk);
    if (!FHide.empty()) setenv("QV_HIDE_DEVICES", FHide.c_str(), 1);
    if (FPid <= 0) return;
    kill(FPid, SIGTERM);
    const auto deadline = TClock::now() + 10s;
    while (waitpid(FPid, nullptr, WNOHANG) == 0) {
      if (TClock::now() > deadline) {
        kill(FPid, SIGKILL);
        waitpid(FPid, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
  }

  std::size_t SystemPorts() {
    std::size_t n = 0;
    if (const char** ports = jack_get_ports(FClient, "^system:", JACK_DEFAULT_AUDIO_TYPE, 0)) {
      while (ports[n]) ++n;
      jack_free(ports);
    }
    return n;
  }

  // The layer's id of the JACK device, or -1.
  static int FindDevice(bool input) {
    const int n = static_cast<int>(input ? WaveInGetNumDevs() : WaveOutGetNumDevs());
    for (int id = 0; id < n; ++id) {
      TWaveCaps caps;
      if ((input ? WaveInGetDevCaps(id, &caps) : WaveOutGetDevCaps(id, &caps)) == wrOk &&
          caps.ProductName == "system")
        return id;
    }
    return -1;
  }

  std::vector<std::string> Ports(unsigned long flags) {
    std::vector<std::string> names;
    if (const char** ports = jack_get_ports(FClient, "^PortAudio", JACK_DEFAULT_AUDIO_TYPE, flags)) {
      for (const char** p = ports; *p; ++p) names.emplace_back(*p);
      jack_free(ports);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Plays the layer's output into its input, instead of the dummy card.
  void Wire() {
    const auto outs = Ports(JackPortIsOutput), ins = Ports(JackPortIsInput);
    ASSERT_EQ(outs.size(), ins.size());
    for (std::size_t i = 0; i < outs.size(); ++i) {
      for (const char* sys : {"system:capture_1", "system:capture_2"})
        jack_disconnect(FClient, sys, ins[i].c_str());
      ASSERT_EQ(jack_connect(FClient, outs[i].c_str(), ins[i].c_str()), 0) << outs[i] << " -> " << ins[i];
    }
  }

  std::string FName, FHide;
  pid_t FPid = -1;
  jack_client_t* FClient = nullptr;
};

TEST_F(WaveJack, ListsTheServersDevicesAndRefusesARateItDoesNotRun) {
  for (bool input : {true, false}) {
    const int n = static_cast<int>(input ? WaveInGetNumDevs() : WaveOutGetNumDevs());
    for (int id = 0; id < n; ++id) {
      TWaveCaps caps;
      ASSERT_EQ(input ? WaveInGetDevCaps(id, &caps) : WaveOutGetDevCaps(id, &caps), wrOk);
      EXPECT_LE(caps.ProductName.size(), 31u);
    }
    // The sound card comes first and is the default.
    EXPECT_EQ(FindDevice(input), 0);
    TWaveCaps caps;
    ASSERT_EQ(input ? WaveInGetDevCaps(kWaveMapper, &caps) : WaveOutGetDevCaps(kWaveMapper, &caps), wrOk);
    EXPECT_EQ(caps.ProductName, "system");
  }
  TWaveHandle h = 0;
  const auto f44 = MakeWaveFormat(44100, 16, 2, 3);
  EXPECT_EQ(WaveOutOpen(&h, 0, f44.data(), nullptr, nullptr, kNumberedFlags), wrBadFormat);
  EXPECT_EQ(WaveInOpen(&h, 0, f44.data(), nullptr, nullptr, kNumberedFlags), wrBadFormat);
  const auto f8ch = MakeWaveFormat(48000, 16, 8, 0xFF);
  EXPECT_EQ(WaveInOpen(&h, 0, f8ch.data(), nullptr, nullptr, kNumberedFlags), wrBadFormat);
  const auto f48 = MakeWaveFormat(48000, 24, 2, 3);
  ASSERT_EQ(WaveInOpen(&h, 0, f48.data(), nullptr, nullptr, kNumberedFlags), wrOk);
  // A stream is open: the list cannot change under it.
  EXPECT_EQ(WaveRescanSoundCards(), wrAllocated);
  EXPECT_EQ(WaveInClose(h), wrOk);
}

std::int32_t ToneSample(std::uint32_t i) {
  return static_cast<std::int32_t>(std::lround(0.5 * 32767 * std::sin(2 * M_PI * 1000.0 * i / 48000.0)))
         << 16;
}

TEST_F(WaveJack, AToneComesBackSampleForSample) {
  const auto f = MakeWaveFormat(48000, 16, 2, 3);
  constexpr std::uint32_t kFrames = 5 * 48000, kBuffer = 4800;
  TRecorder outRec, inRec;
  TWaveHandle out = 0, in = 0;
  ASSERT_EQ(WaveOutOpen(&out, FindDevice(false), f.data(), &TRecorder::Callback, &outRec, kNumberedFlags),
            wrOk);
  ASSERT_EQ(WaveOutPause(out), wrOk);
  std::vector<std::unique_ptr<TBuffer>> played;
  for (std::uint32_t start = 0; start < kFrames; start += kBuffer) {
    played.push_back(std::make_unique<TBuffer>(kBuffer * 4));
    for (std::uint32_t i = 0; i < kBuffer; ++i) {
      WriteSampleI32(&played.back()->Bytes[i * 4], 2, ToneSample(start + i));
      WriteSampleI32(&played.back()->Bytes[i * 4 + 2], 2, -ToneSample(start + i));
    }
    ASSERT_EQ(WaveOutPrepareHeader(out, &played.back()->Header), wrOk);
    ASSERT_EQ(WaveOutWrite(out, &played.back()->Header), wrOk);
  }
  ASSERT_EQ(WaveInOpen(&in, FindDevice(true), f.data(), &TRecorder::Callback, &inRec, kNumberedFlags), wrOk);
  TCapture capture(in, kBuffer * 4, 8);
  ASSERT_EQ(WaveInStart(in), wrOk);
  Wire();
  ASSERT_EQ(WaveOutRestart(out), wrOk);
  capture.RecordWhilePlaying(inRec, outRec, played.size(), 300ms);
  ASSERT_EQ(WaveInClose(in), wrOk);
  ASSERT_EQ(WaveOutReset(out), wrOk);
  ASSERT_EQ(WaveOutClose(out), wrOk);

  // Align: the tone's first sample is 0, its second is the first that is not.
  const auto& b = capture.Bytes;
  const std::size_t frames = b.size() / 4;
  std::size_t first = 0;
  while (first < frames && ReadSampleI32(&b[first * 4], 2) == 0) ++first;
  ASSERT_GE(first, 1u);
  ASSERT_GE(frames, first - 1 + kFrames) << "the tone did not come back whole";
  double signal = 0, residual = 0;
  for (std::uint32_t n = 0; n < kFrames; ++n) {
    const std::uint8_t* p = &b[(first - 1 + n) * 4];
    const double l = ToneSample(n) / kI32Scale, r = -ToneSample(n) / kI32Scale;
    const double dl = ReadSampleI32(p, 2) / kI32Scale - l, dr = ReadSampleI32(p + 2, 2) / kI32Scale - r;
    signal += l * l + r * r;
    residual += dl * dl + dr * dr;
  }
  const double db = residual == 0 ? -400 : 10 * std::log10(residual / signal);
  EXPECT_LT(db, -90.0);
}

TEST_F(WaveJack, PauseGivesSilenceResetReturnsThePendingBuffersAndCloseEndsTheStream) {
  const auto f = MakeWaveFormat(48000, 16, 2, 3);
  TRecorder outRec, inRec;
  TWaveHandle out = 0, in = 0;
  ASSERT_EQ(WaveOutOpen(&out, FindDevice(false), f.data(), &TRecorder::Callback, &outRec, kNumberedFlags),
            wrOk);
  ASSERT_EQ(WaveOutPause(out), wrOk);
  TBuffer a(4800 * 4, 1), b(4800 * 4, 2), c(4800 * 4, 3);  // 0.1 s each, full of sound
  for (TBuffer* x : {&a, &b, &c}) {
    for (std::size_t i = 0; i < x->Bytes.size(); i += 2)
      WriteSampleI32(&x->Bytes[i], 2, ToneSample(i / 4 + 7));
    ASSERT_EQ(WaveOutPrepareHeader(out, &x->Header), wrOk);
    ASSERT_EQ(WaveOutWrite(out, &x->Header), wrOk);
  }
  ASSERT_EQ(WaveInOpen(&in, FindDevice(true), f.data(), &TRecorder::Callback, &inRec, kNumberedFlags), wrOk);
  TCapture capture(in, 2400 * 4, 8);
  ASSERT_EQ(WaveInStart(in), wrOk);
  Wire();
  // Paused for 0.3 s: silence comes in, and the written buffers stay.
  for (const auto until = TClock::now() + 300ms; TClock::now() < until; std::this_thread::sleep_for(10ms))
    capture.Pump(inRec);
  ASSERT_GT(capture.Bytes.size(), 0u);
  EXPECT_TRUE(std::all_of(capture.Bytes.begin(), capture.Bytes.end(), [](std::uint8_t v) { return v == 0; }));
  EXPECT_TRUE(outRec.Headers(kWaveOutDoneMsg).empty());

  // Restarted, the first buffer plays; a reset then returns the others in
  // order, with what was played of each.
  ASSERT_EQ(WaveOutRestart(out), wrOk);
  ASSERT_TRUE(outRec.WaitFor(kWaveOutDoneMsg, 1));
  ASSERT_EQ(WaveOutPause(out), wrOk);
  ASSERT_EQ(WaveOutReset(out), wrOk);
  const auto done = outRec.Messages();
  std::vector<TWaveHeader*> order;
  for (const auto& m : done)
    if (m.Msg == kWaveOutDoneMsg) order.push_back(m.Header);
  EXPECT_EQ(order, (std::vector<TWaveHeader*>{&a.Header, &b.Header, &c.Header}));
  EXPECT_EQ(a.Header.BytesRecorded, a.Header.BufferLength);
  EXPECT_LT(c.Header.BytesRecorded, c.Header.BufferLength);
  for (TBuffer* x : {&a, &b, &c}) EXPECT_EQ(x->Header.Flags, kWaveHeaderPrepared | kWaveHeaderDone);

  // The input's reset hands back its buffers with the bytes recorded.
  capture.Stop();
  ASSERT_EQ(WaveInReset(in), wrOk);
  capture.Pump(inRec);
  const std::size_t before = Ports(JackPortIsInput).size();
  ASSERT_EQ(WaveInClose(in), wrOk);
  EXPECT_LT(Ports(JackPortIsInput).size(), before);
  ASSERT_EQ(WaveOutClose(out), wrOk);
  EXPECT_TRUE(Ports(JackPortIsOutput).empty());
  const std::size_t messages = inRec.Messages().size() + outRec.Messages().size();
  EXPECT_EQ(inRec.Messages().back().Msg, kWaveInCloseMsg);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(inRec.Messages().size() + outRec.Messages().size(), messages);
}

}  // namespace
}  // namespace qv
