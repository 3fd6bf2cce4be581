// The sound-card backend against a real sound server: each test starts a JACK
// server with its dummy driver under a private name, points PortAudio at it,
// and wires the layer's playback ports to its capture ports. The server plays
// in real time, so the tone test takes the five seconds it checks.
#include <fftw3.h>
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <poll.h>
#include <portaudio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/ALAudioIn.h"
#include "audio/audio_probe.h"
#include "audio/device_error_recorder.h"
#include "platform/MainThread.h"
#include "platform/wave/WaveSamples.h"
#include "tests/platform/wave/WaveTestSupport.h"
#include "tests/support/jack_server.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using jacktest::Ended;
using jacktest::StartJackd;
using wavetest::kNumberedFlags;
using wavetest::TBuffer;
using wavetest::TCapture;
using wavetest::TCloser;
using wavetest::TRecorder;
using TClock = std::chrono::steady_clock;

// First in the program: nothing has asked for a device yet.
TEST(WaveSoundCards, AreNotProbedBeforeTheDeviceLayerIsFirstAskedForThem) {
  EXPECT_EQ(Pa_GetDeviceCount(), paNotInitialized) << "PortAudio was started with the program";
}

TEST(WaveJackServer, DiesWithTheProgramThatStartedIt) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  // Made before the fork: the child of a program with threads does not allocate.
  const std::string name = "qvorphan" + std::to_string(getpid());
  const pid_t starter = fork();
  ASSERT_GE(starter, 0);
  if (starter == 0) {
    // A test program that dies without its clean-up.
    const pid_t server = StartJackd(name);
    (void)!write(pipeFds[1], &server, sizeof server);
    // Real time: the server gets a moment to start before its starter dies.
    std::this_thread::sleep_for(1s);
    _exit(0);
  }
  close(pipeFds[1]);
  pid_t server = -1;
  ASSERT_EQ(read(pipeFds[0], &server, sizeof server), static_cast<ssize_t>(sizeof server));
  close(pipeFds[0]);
  waitpid(starter, nullptr, 0);
  ASSERT_GT(server, 0);
  const auto deadline = TClock::now() + 10s;
  while (!Ended(server) && TClock::now() < deadline) std::this_thread::sleep_for(10ms);
  const bool ended = Ended(server);
  if (!ended) kill(server, SIGTERM);
  EXPECT_TRUE(ended) << "jackd outlived the program that started it";
}

class WaveJack : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> serial{0};
    FName = "qvtest" + std::to_string(getpid()) + "_" + std::to_string(serial++);
    if (const char* hide = std::getenv("QV_HIDE_DEVICES")) FHide = hide;
    unsetenv("QV_HIDE_DEVICES");
    ASSERT_NO_FATAL_FAILURE(StartServer());
    setenv("JACK_DEFAULT_SERVER", FName.c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(RescanUntilListed());
  }

  // Starts the server and connects the test's own client to it.
  void StartServer() {
    FPid = StartJackd(FName, FRate);
    ASSERT_GE(FPid, 0);
    ASSERT_NO_FATAL_FAILURE(jacktest::Connect(FName, FPid, FClient));
  }

  // Ends the server with SIGTERM (see StartJackd) and waits for it.
  void StopServer() {
    jacktest::End(FPid);
    FPid = -1;
    if (FClient) jack_client_close(FClient);
    FClient = nullptr;
  }

  // Until the layer lists the server's devices.
  void RescanUntilListed() {
    const auto deadline = TClock::now() + 30s;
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
    if (FPid > 0) jacktest::End(FPid);
    jacktest::RemoveLeftovers(FName);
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
    return jacktest::Ports(FClient, "^PortAudio", flags);
  }

  // Plays the layer's output into its input, instead of the dummy card.
  void Wire() { ASSERT_NO_FATAL_FAILURE(jacktest::Wire(FClient)); }

  // A sound input as the window sets one up, capturing at 48000 Hz from the
  // card by its name into probe, with its errors going to errors; started.
  static ComponentPtr<TALAudioIn> StartCardInput(testing::AudioProbe& probe,
                                                 const testing::DeviceErrorRecorder& errors) {
    auto in = CreateComponent<TALAudioIn>();
    in->AudioFormat().SetSampleRate(48000);
    in->AudioFormat().SetBufferSize(1024);
    in->OutputPin().Connect(probe.In);
    in->SetOnError(errors.Handler());
    in->Device().SetDeviceName("system");
    in->SetEnabled(true);
    return in;
  }

  std::string FName, FHide;
  std::string FRate = "48000";  // the server's
  pid_t FPid = -1;
  jack_client_t* FClient = nullptr;
};

TEST_F(WaveJack, ListsTheServersDevicesAndRefusesWhatNoConversionServes) {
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
  const auto f4k = MakeWaveFormat(4000, 16, 2, 3);
  EXPECT_EQ(WaveOutOpen(&h, 0, f4k.data(), nullptr, nullptr, kNumberedFlags), wrBadFormat);
  EXPECT_EQ(WaveInOpen(&h, 0, f4k.data(), nullptr, nullptr, kNumberedFlags), wrBadFormat);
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
  std::vector<std::unique_ptr<TBuffer>> played;
  std::optional<TCapture> capture;
  const TCloser closer(out, in);
  ASSERT_EQ(WaveOutOpen(&out, FindDevice(false), f.data(), &TRecorder::Callback, &outRec, kNumberedFlags),
            wrOk);
  ASSERT_EQ(WaveOutPause(out), wrOk);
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
  capture.emplace(in, kBuffer * 4, 8);
  ASSERT_EQ(WaveInStart(in), wrOk);
  Wire();
  ASSERT_EQ(WaveOutRestart(out), wrOk);
  capture->RecordWhilePlaying(inRec, outRec, played.size(), 300ms);
  ASSERT_EQ(WaveInClose(in), wrOk);
  ASSERT_EQ(WaveOutReset(out), wrOk);
  ASSERT_EQ(WaveOutClose(out), wrOk);

  // Align: the tone's first sample is 0, its second is the first that is not.
  const auto& b = capture->Bytes;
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
  TBuffer a(4800 * 4, 1), b(4800 * 4, 2), c(4800 * 4, 3);  // 0.1 s each, full of sound
  std::optional<TCapture> capture;
  const TCloser closer(out, in);
  ASSERT_EQ(WaveOutOpen(&out, FindDevice(false), f.data(), &TRecorder::Callback, &outRec, kNumberedFlags),
            wrOk);
  ASSERT_EQ(WaveOutPause(out), wrOk);
  for (TBuffer* x : {&a, &b, &c}) {
    for (std::size_t i = 0; i < x->Bytes.size(); i += 2)
      WriteSampleI32(&x->Bytes[i], 2, ToneSample(i / 4 + 7));
    ASSERT_EQ(WaveOutPrepareHeader(out, &x->Header), wrOk);
    ASSERT_EQ(WaveOutWrite(out, &x->Header), wrOk);
  }
  ASSERT_EQ(WaveInOpen(&in, FindDevice(true), f.data(), &TRecorder::Callback, &inRec, kNumberedFlags), wrOk);
  capture.emplace(in, 2400 * 4, 8);
  ASSERT_EQ(WaveInStart(in), wrOk);
  Wire();
  // Paused for 0.3 s: silence comes in, and the written buffers stay.
  for (const auto until = TClock::now() + 300ms; TClock::now() < until; std::this_thread::sleep_for(10ms))
    capture->Pump(inRec);
  ASSERT_GT(capture->Bytes.size(), 0u);
  EXPECT_TRUE(
      std::all_of(capture->Bytes.begin(), capture->Bytes.end(), [](std::uint8_t v) { return v == 0; }));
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
  capture->Stop();
  ASSERT_EQ(WaveInReset(in), wrOk);
  capture->Pump(inRec);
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

// Opens the layer's input and output on the server, each with buffers queued,
// and starts both.
struct TRunningPair {
  explicit TRunningPair(int outId, int inId) : Closer(Out, In) {
    const auto f = MakeWaveFormat(48000, 16, 2, 3);
    EXPECT_EQ(WaveOutOpen(&Out, outId, f.data(), &TRecorder::Callback, &OutRec, kNumberedFlags), wrOk);
    EXPECT_EQ(WaveInOpen(&In, inId, f.data(), &TRecorder::Callback, &InRec, kNumberedFlags), wrOk);
    EXPECT_EQ(WaveOutPrepareHeader(Out, &Played.Header), wrOk);
    EXPECT_EQ(WaveOutWrite(Out, &Played.Header), wrOk);
    for (TBuffer* x : {&A, &B}) {
      EXPECT_EQ(WaveInPrepareHeader(In, &x->Header), wrOk);
      EXPECT_EQ(WaveInAddBuffer(In, &x->Header), wrOk);
    }
    EXPECT_EQ(WaveInStart(In), wrOk);
    EXPECT_TRUE(InRec.WaitFor(kWaveInDataMsg, 1)) << "the streams do not run";
  }
  TRecorder OutRec, InRec;
  TWaveHandle Out = 0, In = 0;
  TBuffer Played{48000 * 4 * 10}, A{4800 * 4}, B{4800 * 4};  // 10 s to play, 0.1 s to record each
  const TCloser Closer;
};

TEST_F(WaveJack, AStoppedServerHoldsNoCallForLongAndTheDevicesAreToldTheyAreLost) {
  TRunningPair pair(FindDevice(false), FindDevice(true));
  kill(FPid, SIGSTOP);
  // Resumed however the test ends: the fixture must end it with SIGTERM.
  struct TResume {
    pid_t Pid;
    ~TResume() { kill(Pid, SIGCONT); }
  } resume{FPid};
  // The watch sees no period for 2 s; the devices are told.
  EXPECT_TRUE(pair.InRec.WaitFor(kWaveInLostMsg, 1, 20s));
  EXPECT_TRUE(pair.OutRec.WaitFor(kWaveOutLostMsg, 1, 20s));
  // A reset waits for the stopped server at most 2 s: the buffers come back.
  const auto start = TClock::now();
  EXPECT_EQ(WaveInReset(pair.In), wrNoDriver);
  EXPECT_EQ(WaveOutReset(pair.Out), wrNoDriver);
  EXPECT_EQ(WaveInClose(pair.In), wrOk);
  EXPECT_EQ(WaveOutClose(pair.Out), wrOk);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start);
  RecordProperty("reset_and_close_ms", static_cast<int>(took.count()));
  EXPECT_LT(took, 10s);
  EXPECT_EQ(pair.InRec.Headers(kWaveInDataMsg).size(), 2u);
  EXPECT_EQ(pair.OutRec.Headers(kWaveOutDoneMsg), std::vector<TWaveHeader*>{&pair.Played.Header});
  // Each lost message came once.
  EXPECT_EQ(pair.InRec.Headers(kWaveInLostMsg).size(), 1u);
  EXPECT_EQ(pair.OutRec.Headers(kWaveOutLostMsg).size(), 1u);
  // Resumed, the server ends what was left waiting on it, and the sound
  // cards can be listed afresh.
  kill(FPid, SIGCONT);
  const auto deadline = TClock::now() + 60s;
  while (WaveRescanSoundCards() != wrOk) {
    ASSERT_LT(TClock::now(), deadline) << "PortAudio did not come back";
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(FindDevice(true), 0);
}

// A reset leaves the output stream stopped until it is needed again (most
// resets precede a close): the next write plays all the same.
TEST_F(WaveJack, AnOutputPlaysWhatIsWrittenAfterAReset) {
  TBuffer next(4800 * 4);  // outlives the pair's closing
  TRunningPair pair(FindDevice(false), FindDevice(true));
  ASSERT_EQ(WaveOutReset(pair.Out), wrOk);
  ASSERT_EQ(pair.OutRec.Headers(kWaveOutDoneMsg), std::vector<TWaveHeader*>{&pair.Played.Header});
  ASSERT_EQ(WaveOutPrepareHeader(pair.Out, &next.Header), wrOk);
  ASSERT_EQ(WaveOutWrite(pair.Out, &next.Header), wrOk);
  ASSERT_TRUE(pair.OutRec.WaitFor(kWaveOutDoneMsg, 2));
  EXPECT_EQ(next.Header.BytesRecorded, next.Header.BufferLength);
  EXPECT_TRUE(pair.OutRec.Headers(kWaveOutLostMsg).empty());
}

TEST_F(WaveJack, ARescanOnAStoppedServerGivesUpWithinItsBoundAndTheCardsComeBackWithTheServer) {
  kill(FPid, SIGSTOP);
  struct TResume {
    pid_t Pid;
    ~TResume() { kill(Pid, SIGCONT); }
  } resume{FPid};
  const auto start = TClock::now();
  EXPECT_EQ(WaveRescanSoundCards(), wrNoDriver);
  EXPECT_LT(TClock::now() - start, 10s);
  kill(FPid, SIGCONT);
  const auto deadline = TClock::now() + 60s;
  while (WaveRescanSoundCards() != wrOk || FindDevice(true) < 0) {
    ASSERT_LT(TClock::now(), deadline) << "the cards did not come back";
    std::this_thread::sleep_for(100ms);
  }
}

// Once the program is ending, a reset no longer waits for the sound server.
// A stream it could not stop must be let go of all the same: left running,
// it would go on filling the buffers the reset handed back, and those added
// after it, while the device counts as stopped. The end cannot be undone, so
// this runs in a process of its own.
TEST_F(WaveJack, OnceTheProgramIsEndingAResetThatCannotStopTheStreamStillStopsIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto resetWhileEnding = [this] {
    const auto f = MakeWaveFormat(48000, 16, 2, 3);
    TRecorder rec;
    TWaveHandle in = 0;
    TBuffer first(480 * 4), later(480 * 4);  // 10 ms each
    bool ok =
        WaveInOpen(&in, FindDevice(true), f.data(), &TRecorder::Callback, &rec, kNumberedFlags) == wrOk &&
        WaveInPrepareHeader(in, &first.Header) == wrOk && WaveInAddBuffer(in, &first.Header) == wrOk &&
        WaveInStart(in) == wrOk && rec.WaitFor(kWaveInDataMsg, 1);
    WaveEndWithin(0ms);
    const TWaveResult reset = WaveInReset(in);
    // Reset and not started again: what is added now stays queued.
    ok = ok && WaveInPrepareHeader(in, &later.Header) == wrOk && WaveInAddBuffer(in, &later.Header) == wrOk;
    std::this_thread::sleep_for(300ms);
    const auto filled = rec.Headers(kWaveInDataMsg);
    const bool laterFilled = std::find(filled.begin(), filled.end(), &later.Header) != filled.end();
    std::fprintf(stderr, "reset: %u, filled after it: %d\n", reset, laterFilled ? 1 : 0);
    // The server this process started is ended and waited for: one left to
    // end with its starter keeps its place in JACK's registry of servers.
    jacktest::End(FPid);
    jacktest::RemoveLeftovers(FName);  // this process has no tear-down
    std::_Exit(ok && !laterFilled ? 0 : 1);
  };
  EXPECT_EXIT(resetWhileEnding(), ::testing::ExitedWithCode(0), "");
}

// Once both devices of the pair are told they are lost, resets and closes
// them as the window does with a lost device.
void CloseLostPair(TRunningPair& pair) {
  ASSERT_TRUE(pair.InRec.WaitFor(kWaveInLostMsg, 1, 20s));
  ASSERT_TRUE(pair.OutRec.WaitFor(kWaveOutLostMsg, 1, 20s));
  EXPECT_EQ(WaveInReset(pair.In), wrNoDriver);
  EXPECT_EQ(WaveInClose(pair.In), wrOk);
  EXPECT_EQ(WaveOutReset(pair.Out), wrNoDriver);
  EXPECT_EQ(WaveOutClose(pair.Out), wrOk);
}

// The program's end while its server hangs, in a program of its own: the
// parent runs it, stops the server under it, and resumes the server once the
// program's modules are finalised, while it exits.
class WaveJackExitChild : public WaveJack {
 public:
  static constexpr const char* kSwitch = "QV_TEST_EXIT_CHILD";

 protected:
  void SetUp() override {
    if (!std::getenv(kSwitch)) GTEST_SKIP() << "run by AtExitNothingLeftForAHungServerRunsWhenItAnswersAgain";
  }
  void TearDown() override {}
};

TEST_F(WaveJackExitChild, EndsWhileItsServerHangs) {
  ASSERT_EQ(WaveRescanSoundCards(), wrOk);
  TRunningPair pair(FindDevice(false), FindDevice(true));
  std::printf("@@running\n");
  std::fflush(stdout);
  // Their closes wait on the stopped server, one after the other.
  ASSERT_NO_FATAL_FAILURE(CloseLostPair(pair));
  // Runs after the modules are finalised, before the libraries are torn down.
  std::atexit([] {
    std::printf("@@exiting\n");
    std::fflush(stdout);
    char go;
    (void)!read(0, &go, 1);
  });
}

TEST_F(WaveJack, AtExitNothingLeftForAHungServerRunsWhenItAnswersAgain) {
  // Made before the fork: the child of a program with threads does not allocate.
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::string filter = "--gtest_filter=WaveJackExitChild.*";
  std::vector<std::string> env{std::string(WaveJackExitChild::kSwitch) + "=1"};
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {self, const_cast<char*>(filter.c_str()), nullptr};
  int toChild[2], fromChild[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(fromChild), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) close(fd);
    execve(self, argv, envp.data());
    _exit(127);
  }
  close(toChild[0]);
  close(fromChild[1]);
  // However the test ends: the server resumed (the fixture ends it with
  // SIGTERM), the child gone.
  struct TEnd {
    pid_t Child, Server;
    int In, Out;
    ~TEnd() {
      kill(Server, SIGCONT);
      close(In);
      close(Out);
      if (Child > 0) kill(Child, SIGKILL);
      if (Child > 0) waitpid(Child, nullptr, 0);
    }
  } end{child, FPid, toChild[1], fromChild[0]};
  std::string out;
  // Reads the child's output until it holds marker (false past 30 s).
  const auto until = [&](const char* marker) {
    const auto deadline = TClock::now() + 30s;
    while (out.find(marker) == std::string::npos) {
      pollfd p{fromChild[0], POLLIN, 0};
      if (TClock::now() > deadline || poll(&p, 1, 100) < 0) return false;
      char buf[512];
      if (p.revents) {
        const ssize_t n = read(fromChild[0], buf, sizeof buf);
        if (n <= 0) return false;
        out.append(buf, static_cast<std::size_t>(n));
      }
    }
    return true;
  };
  ASSERT_TRUE(until("@@running")) << out;
  // This program makes no call that could wait on the server from here on.
  jack_client_close(FClient);
  FClient = nullptr;
  kill(FPid, SIGSTOP);
  ASSERT_TRUE(until("@@exiting")) << out;
  kill(FPid, SIGCONT);
  // The close that waited on the server returns now; nothing may follow it:
  // the child's streams keep their ports until the child is gone.
  const auto deadline = TClock::now() + 3s;
  while (jacktest::CountPortsApart(FName, "PortAudio") > 0 && TClock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  EXPECT_GT(jacktest::CountPortsApart(FName, "PortAudio"), 0)
      << "a stream was closed after the program began to exit";
  ASSERT_EQ(write(toChild[1], "g", 1), 1);
  int status = 0;
  const auto exitBy = TClock::now() + 30s;
  while (waitpid(child, &status, WNOHANG) == 0) {
    ASSERT_LT(TClock::now(), exitBy) << "the child did not end";
    std::this_thread::sleep_for(20ms);
  }
  end.Child = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out;
}

// Holds the device's message thread in the delivery of the first filled
// buffer until let go: meanwhile the device takes in nothing more that the
// stream finished.
struct TGate {
  static void Callback(TWaveHandle h, std::uint32_t msg, void* instance, TWaveHeader* header) {
    auto* self = static_cast<TGate*>(instance);
    if (msg == kWaveInDataMsg) {
      std::unique_lock lk(self->Mutex);
      if (!self->Held) {
        self->Held = true;
        self->Cond.notify_all();
        self->Cond.wait(lk, [&] { return self->Open; });
      }
    }
    TRecorder::Callback(h, msg, &self->Rec, header);
  }
  void WaitHeld() {
    std::unique_lock lk(Mutex);
    ASSERT_TRUE(Cond.wait_for(lk, 30s, [&] { return Held; })) << "the stream does not run";
  }
  void Release() {
    std::lock_guard g(Mutex);
    Open = true;
    Cond.notify_all();
  }
  TRecorder Rec;
  std::mutex Mutex;
  std::condition_variable Cond;
  bool Held = false, Open = false;
};

// The stream finished one buffer and is in the next when its server stops;
// the reset lets it go as lost. Each buffer comes back with its own count.
TEST_F(WaveJack, AResetOfAStreamLetGoOfAsLostHandsBackEachBufferWithItsOwnByteCount) {
  const auto f = MakeWaveFormat(48000, 16, 2, 3);
  TGate gate;
  TWaveHandle in = 0, none = 0;
  // 10 ms, 10 ms and 1 s: the last is in work for many periods.
  TBuffer a(480 * 4), b(480 * 4), c(48000 * 4);
  std::fill(c.Bytes.begin(), c.Bytes.end(), std::uint8_t{0x55});
  const TCloser closer(none, in);
  // Before the closer's reset, which waits for the message thread.
  struct TLetGo {
    TGate& Gate;
    ~TLetGo() { Gate.Release(); }
  } letGo{gate};
  ASSERT_EQ(WaveInOpen(&in, FindDevice(true), f.data(), &TGate::Callback, &gate, kNumberedFlags), wrOk);
  for (TBuffer* x : {&a, &b, &c}) {
    ASSERT_EQ(WaveInPrepareHeader(in, &x->Header), wrOk);
    ASSERT_EQ(WaveInAddBuffer(in, &x->Header), wrOk);
  }
  ASSERT_EQ(WaveInStart(in), wrOk);
  ASSERT_NO_FATAL_FAILURE(gate.WaitHeld());
  // The server's silence reaches the third buffer: the second is finished.
  const auto deadline = TClock::now() + 30s;
  while (*static_cast<volatile std::uint8_t*>(c.Bytes.data()) != 0) {
    ASSERT_LT(TClock::now(), deadline) << "the third buffer is not filled";
    std::this_thread::sleep_for(1ms);
  }
  kill(FPid, SIGSTOP);
  struct TResume {
    pid_t Pid;
    ~TResume() { kill(Pid, SIGCONT); }
  } resume{FPid};
  TWaveResult reset = wrOk;
  std::thread resetter([&] { reset = WaveInReset(in); });
  // The reset takes the device (and gives up on the stopped server, 2 s)
  // before the message thread is let go.
  std::this_thread::sleep_for(500ms);
  gate.Release();
  resetter.join();
  EXPECT_EQ(reset, wrNoDriver);
  EXPECT_EQ(gate.Rec.Headers(kWaveInDataMsg), (std::vector<TWaveHeader*>{&a.Header, &b.Header, &c.Header}));
  EXPECT_EQ(b.Header.BytesRecorded, b.Header.BufferLength);
  EXPECT_GT(c.Header.BytesRecorded, 0u);
  EXPECT_LT(c.Header.BytesRecorded, c.Header.BufferLength);
  EXPECT_EQ(WaveInClose(in), wrOk);
  // Resumed, the server ends the stop left waiting on it.
  kill(FPid, SIGCONT);
  const auto back = TClock::now() + 60s;
  while (WaveRescanSoundCards() != wrOk) {
    ASSERT_LT(TClock::now(), back) << "PortAudio did not come back";
    std::this_thread::sleep_for(100ms);
  }
}

// A server that goes away under open devices.
class WaveJackLost : public WaveJack {};

TEST_F(WaveJackLost, ResetAndCloseReturnAfterTheServerWentAwayUnderOpenDevices) {
  const auto f = MakeWaveFormat(48000, 16, 2, 3);
  TRecorder outRec, inRec;
  TWaveHandle out = 0, in = 0;
  TBuffer played(48000 * 4), a(4800 * 4), b(4800 * 4);  // 1 s to play, 0.1 s to record each
  const TCloser closer(out, in);
  ASSERT_EQ(WaveOutOpen(&out, FindDevice(false), f.data(), &TRecorder::Callback, &outRec, kNumberedFlags),
            wrOk);
  ASSERT_EQ(WaveInOpen(&in, FindDevice(true), f.data(), &TRecorder::Callback, &inRec, kNumberedFlags), wrOk);
  ASSERT_EQ(WaveOutPrepareHeader(out, &played.Header), wrOk);
  ASSERT_EQ(WaveOutWrite(out, &played.Header), wrOk);
  for (TBuffer* x : {&a, &b}) {
    ASSERT_EQ(WaveInPrepareHeader(in, &x->Header), wrOk);
    ASSERT_EQ(WaveInAddBuffer(in, &x->Header), wrOk);
  }
  ASSERT_EQ(WaveInStart(in), wrOk);
  ASSERT_TRUE(inRec.WaitFor(kWaveInDataMsg, 1));  // the streams run
  kill(FPid, SIGTERM);
  waitpid(FPid, nullptr, 0);
  FPid = -1;
  // Real time: PortAudio learns of the server's end through its client.
  std::this_thread::sleep_for(500ms);
  const auto start = TClock::now();
  EXPECT_NE(WaveOutReset(out), wrOk);
  EXPECT_NE(WaveInReset(in), wrOk);
  EXPECT_EQ(outRec.Headers(kWaveOutDoneMsg), std::vector<TWaveHeader*>{&played.Header});
  EXPECT_EQ(inRec.Headers(kWaveInDataMsg), (std::vector<TWaveHeader*>{&a.Header, &b.Header}));
  EXPECT_EQ(WaveOutClose(out), wrOk);
  EXPECT_EQ(WaveInClose(in), wrOk);
  EXPECT_LT(TClock::now() - start, 20s);
}

TEST_F(WaveJackLost, TheOpenDevicesAreToldWhenTheServerGoesAway) {
  TRunningPair pair(FindDevice(false), FindDevice(true));
  kill(FPid, SIGTERM);
  waitpid(FPid, nullptr, 0);
  FPid = -1;
  EXPECT_TRUE(pair.InRec.WaitFor(kWaveInLostMsg, 1, 20s));
  EXPECT_TRUE(pair.OutRec.WaitFor(kWaveOutLostMsg, 1, 20s));
  EXPECT_EQ(WaveInReset(pair.In), wrNoDriver);
  EXPECT_EQ(WaveOutReset(pair.Out), wrNoDriver);
}

TEST_F(WaveJackLost, ACardChosenAgainFailsWhileItsServerIsGoneAndWorksOnceItIsBack) {
  const auto f = MakeWaveFormat(48000, 16, 2, 3);
  const int outId = FindDevice(false), inId = FindDevice(true);
  {
    TRunningPair pair(outId, inId);
    StopServer();
    ASSERT_TRUE(pair.InRec.WaitFor(kWaveInLostMsg, 1, 20s));
    ASSERT_TRUE(pair.OutRec.WaitFor(kWaveOutLostMsg, 1, 20s));
    // The lost devices are still open: the list stays, and its cards say
    // they cannot be opened instead of some other device answering.
    EXPECT_EQ(WaveRescanSoundCards(), wrAllocated);
    EXPECT_EQ(FindDevice(true), inId);
    TWaveHandle h = 0;
    EXPECT_EQ(WaveInOpen(&h, inId, f.data(), nullptr, nullptr, kNumberedFlags), wrNoDriver);
    EXPECT_EQ(WaveOutOpen(&h, outId, f.data(), nullptr, nullptr, kNumberedFlags), wrNoDriver);
    const auto start = TClock::now();
    EXPECT_EQ(WaveInReset(pair.In), wrNoDriver);
    EXPECT_EQ(WaveOutReset(pair.Out), wrNoDriver);
    EXPECT_EQ(WaveInClose(pair.In), wrOk);
    EXPECT_EQ(WaveOutClose(pair.Out), wrOk);
    EXPECT_LT(TClock::now() - start, 10s);
  }
  // Gone and not back: the cards are no longer listed.
  EXPECT_EQ(WaveRescanSoundCards(), wrOk);
  EXPECT_EQ(FindDevice(true), -1);
  ASSERT_NO_FATAL_FAILURE(StartServer());
  ASSERT_NO_FATAL_FAILURE(RescanUntilListed());
  TRunningPair again(FindDevice(false), FindDevice(true));
  EXPECT_EQ(again.InRec.Headers(kWaveInLostMsg).size(), 0u);
}

TEST_F(WaveJackLost, ASoundInputStoppedByTheLossCapturesFromTheCardAgainWhenItIsChosenOnceTheServerIsBack) {
  DefaultMainThread().SetMainThread(std::this_thread::get_id());
  testing::DeviceErrorRecorder errors;
  auto probe = CreateComponent<testing::AudioProbe>();
  const auto in = StartCardInput(*probe, errors);
  ASSERT_TRUE(testing::WaitUntil([&] { return probe->Buffers() >= 2; }));
  StopServer();
  ASSERT_TRUE(errors.PumpUntilReported());
  EXPECT_EQ(errors.Texts(), std::vector<std::string>{"Can't restart audio device. - 6 - 6"});
  EXPECT_FALSE(in->GetEnabled());
  // The lost stream is closed on the sound cards' worker; the test's own
  // JACK client opens only after that (libjack's state is shared by the
  // clients of a program, and the program itself makes its JACK calls on
  // that worker only).
  EXPECT_EQ(WaveRescanSoundCards(), wrOk);
  ASSERT_NO_FATAL_FAILURE(StartServer());
  // Chosen again as the window chooses it: stopped, named, started.
  in->SetEnabled(false);
  in->Device().SetDeviceName("system");
  in->SetEnabled(true);
  const int before = probe->Buffers();
  EXPECT_TRUE(testing::WaitUntil([&] { return probe->Buffers() >= before + 2; }));
  EXPECT_FALSE(Ports(JackPortIsInput).empty()) << "captured from another device than the card";
  EXPECT_EQ(errors.Texts().size(), 1u);
  in->SetEnabled(false);
}

// The user picks the card again from a list made while its server ran: the
// loopback, the only device left, must not answer under the card's name.
TEST_F(WaveJackLost, OnceTheGoneServersCardsAreNoLongerListedTheLoopbackDoesNotStandInForThem) {
  DefaultMainThread().SetMainThread(std::this_thread::get_id());
  const auto f = MakeWaveFormat(48000, 16, 2, 3);
  {
    TRunningPair pair(FindDevice(false), FindDevice(true));
    StopServer();
    ASSERT_TRUE(pair.InRec.WaitFor(kWaveInLostMsg, 1, 20s));
  }
  ASSERT_EQ(WaveRescanSoundCards(), wrOk);
  ASSERT_EQ(FindDevice(true), -1);
  ASSERT_GT(WaveInGetNumDevs(), 0u) << "the loopback is listed";
  TWaveHandle h = 0;
  TWaveCaps caps;
  EXPECT_EQ(WaveInOpen(&h, kWaveMapper, f.data(), nullptr, nullptr, wavetest::kDefaultFlags), wrNoDriver);
  EXPECT_EQ(WaveOutOpen(&h, kWaveMapper, f.data(), nullptr, nullptr, wavetest::kDefaultFlags), wrNoDriver);
  EXPECT_EQ(WaveInGetDevCaps(kWaveMapper, &caps), wrNoDriver);

  testing::DeviceErrorRecorder errors;
  auto probe = CreateComponent<testing::AudioProbe>();
  const auto in = StartCardInput(*probe, errors);
  EXPECT_EQ(errors.Texts(), std::vector<std::string>{"Can't open audio device. - 6 - 6"});
  EXPECT_FALSE(in->GetEnabled());
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(probe->Buffers(), 0) << "captured from another device than the card";

  // The loopback chosen by its own name still opens.
  ASSERT_EQ(WaveInGetDevCaps(0, &caps), wrOk);
  EXPECT_EQ(caps.ProductName, "Loopback");
  ASSERT_EQ(WaveInOpen(&h, 0, f.data(), nullptr, nullptr, kNumberedFlags), wrOk);
  EXPECT_EQ(WaveInClose(h), wrOk);

  // With the server back, the default device is its card again.
  ASSERT_NO_FATAL_FAILURE(StartServer());
  ASSERT_NO_FATAL_FAILURE(RescanUntilListed());
  ASSERT_EQ(WaveInOpen(&h, kWaveMapper, f.data(), nullptr, nullptr, wavetest::kDefaultFlags), wrOk);
  EXPECT_FALSE(Ports(JackPortIsInput).empty());
  EXPECT_EQ(WaveInClose(h), wrOk);
}

// The loss is counted against the cards listed when it came, and only those:
// once a server's cards were listed again, their clean removal later (here
// the program is pointed at another server, which does not run) leaves the
// loopback standing in for the default device.
TEST_F(WaveJackLost, AnEarlierLossDoesNotRefuseTheDefaultDeviceOnceTheCardsWereListedAgain) {
  const auto f = MakeWaveFormat(48000, 16, 2, 3);
  const int inId = FindDevice(true);
  {
    TRunningPair pair(FindDevice(false), inId);
    StopServer();
    ASSERT_TRUE(pair.InRec.WaitFor(kWaveInLostMsg, 1, 20s));
    ASSERT_TRUE(pair.OutRec.WaitFor(kWaveOutLostMsg, 1, 20s));
  }
  // Back before PortAudio lets go of its dead client, so the first rescan
  // lists the cards again. The test opens no client of its own meanwhile.
  FPid = StartJackd(FName, FRate);
  ASSERT_GE(FPid, 0);
  ASSERT_NO_FATAL_FAILURE(jacktest::WaitForPortsApart(FName, FPid));
  ASSERT_EQ(WaveRescanSoundCards(), wrOk);
  ASSERT_EQ(FindDevice(true), inId);
  setenv("JACK_DEFAULT_SERVER", (FName + "_none").c_str(), 1);
  ASSERT_EQ(WaveRescanSoundCards(), wrOk);
  ASSERT_EQ(FindDevice(true), -1);
  TWaveHandle h = 0;
  EXPECT_EQ(WaveInOpen(&h, kWaveMapper, f.data(), nullptr, nullptr, wavetest::kDefaultFlags), wrOk);
  EXPECT_EQ(WaveInClose(h), wrOk);
}

// A server killed while PortAudio opens a stream on it (the open waited on
// the stopped server past the bound): its lost devices are closed as the
// window closes them, and the server is started again under its name. Another
// PortAudio program joining it must find the card, and this one must live on:
// the dead client it keeps must never run for the newcomer. PortAudio may not
// be let go of afterwards, so this runs in a process of its own.
TEST_F(WaveJackLost, AServerKilledWhileAStreamOpensLeavesTheProgramRunningWhenAnotherProgramJoinsItsSuccessor) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto openWhileTheServerDies = [this] {
    bool ok = false;
    std::string listed;
    {
      TRunningPair pair(FindDevice(false), FindDevice(true));
      // No client of this program's but PortAudio's is on the server from here on.
      jack_client_close(FClient);
      FClient = nullptr;
      kill(FPid, SIGSTOP);
      ok = pair.InRec.WaitFor(kWaveInLostMsg, 1, 20s);
      const auto f = MakeWaveFormat(48000, 16, 2, 3);
      TWaveHandle late = 0;
      // Given up on after the bound; the open goes on waiting on the worker.
      ok = WaveInOpen(&late, FindDevice(true), f.data(), nullptr, nullptr, 0) == wrNoDriver && ok;
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
      CloseLostPair(pair);
      // Their streams are given up on the sound cards' worker meanwhile.
      std::this_thread::sleep_for(500ms);
      FPid = StartJackd(FName, FRate);
      jacktest::WaitForPortsApart(FName, FPid);
      if (FILE* tool = popen(QV_DEVICES_TOOL " 2>/dev/null", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, tool)) listed += line;
        ok = pclose(tool) == 0 && ok;
      }
      // The newcomer's periods would have woken the dead client by now.
      std::this_thread::sleep_for(500ms);
    }
    std::fprintf(stderr, "the devices tool listed:\n%s", listed.c_str());
    ok = ok && listed.find(": system,") != std::string::npos;
    // Ended and waited for: it frees the place the killed one kept in JACK's
    // registry of servers.
    jacktest::End(FPid);
    jacktest::RemoveLeftovers(FName);  // this process has no tear-down
    std::_Exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(openWhileTheServerDies(), ::testing::ExitedWithCode(0), "");
}

// How a user ends a hung server: stopped past the bound, so the devices are
// lost and closed (the close then waits on the stopped server), killed, and
// started again under its name. Once the lost devices are closed, its cards
// open and run again.
TEST_F(WaveJackLost, AServerThatHungWasKilledAndStartedAgainHasItsCardsRunAgain) {
  {
    TRunningPair pair(FindDevice(false), FindDevice(true));
    Wire();
    // The program has no other client on the server, as when the user wires
    // it with jack_connect.
    jack_client_close(FClient);
    FClient = nullptr;
    kill(FPid, SIGSTOP);
    // Resumed if the test ends before the kill: the fixture must end it with
    // SIGTERM.
    struct TResume {
      const pid_t& Pid;
      ~TResume() {
        if (Pid > 0) kill(Pid, SIGCONT);
      }
    } resume{FPid};
    const auto stopped = TClock::now();
    ASSERT_NO_FATAL_FAILURE(CloseLostPair(pair));
    std::this_thread::sleep_until(stopped + 4s);
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
    FPid = -1;
  }
  // The lost streams are given up on the sound cards' worker, after their
  // closes: then PortAudio lets go of the dead client. Only then does the
  // test's own client open (libjack's state is shared by a program's clients).
  const auto deadline = TClock::now() + 20s;
  bool let = false;
  while (!(let = WaveRescanSoundCards() == wrOk) && TClock::now() < deadline)
    std::this_thread::sleep_for(100ms);
  // Started again under the same name, and ended with SIGTERM by the
  // fixture: that frees the place the killed one kept in JACK's registry.
  ASSERT_NO_FATAL_FAILURE(StartServer());
  ASSERT_TRUE(let) << "PortAudio still holds the dead server's streams";
  ASSERT_NO_FATAL_FAILURE(RescanUntilListed());
  TRunningPair again(FindDevice(false), FindDevice(true));
  EXPECT_FALSE(Ports(JackPortIsInput).empty());
  EXPECT_TRUE(again.InRec.Headers(kWaveInLostMsg).empty());
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// A server at the parameter's rate: devices opened at 48000 Hz are converted
// unless it is 48000 Hz too.
class WaveJackRate : public WaveJack, public ::testing::WithParamInterface<const char*> {
 protected:
  WaveJackRate() { FRate = GetParam(); }
};

// The level of each bin of a real signal in dB of full scale (a full-scale
// sine reads 0 in its bin): a 4-term Blackman-Harris window in its periodic
// form, so a tone with a whole number of cycles fills its bin and the three
// on each side, and nothing else.
std::vector<double> BinLevels(const std::vector<double>& x) {
  const std::size_t n = x.size();
  static constexpr double a[4] = {0.35875, 0.48829, 0.14128, 0.01168};
  double* in = fftw_alloc_real(n);
  fftw_complex* out = fftw_alloc_complex(n / 2 + 1);
  const fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), in, out, FFTW_ESTIMATE);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = 2 * M_PI * static_cast<double>(i) / static_cast<double>(n);
    in[i] = x[i] * (a[0] - a[1] * std::cos(t) + a[2] * std::cos(2 * t) - a[3] * std::cos(3 * t));
  }
  fftw_execute(plan);
  std::vector<double> levels(n / 2 + 1);
  for (std::size_t k = 0; k < levels.size(); ++k)
    levels[k] =
        20 * std::log10(std::hypot(out[k][0], out[k][1]) / (a[0] * static_cast<double>(n) / 2) + 1e-30);
  fftw_destroy_plan(plan);
  fftw_free(out);
  fftw_free(in);
  return levels;
}

// 1 kHz at -6 dBFS, as a left-justified 32-bit sample.
std::int32_t HalfScaleTone(std::uint64_t i) {
  return static_cast<std::int32_t>(
      std::lround(0.5 * 2147483647.0 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / 48000.0)));
}

TEST_P(WaveJackRate, AToneConvertedToTheServersRateAndBackLeavesNothingElseAbove120dBFS) {
  const auto f = MakeWaveFormat(48000, 32, 2, 3);
  constexpr std::uint32_t kBuffer = 4800, kFrames = 12 * 48000;
  TRecorder outRec, inRec;
  TWaveHandle out = 0, in = 0;
  std::vector<std::unique_ptr<TBuffer>> played;
  std::optional<TCapture> capture;
  const TCloser closer(out, in);
  for (std::uint32_t start = 0; start < kFrames; start += kBuffer) {
    played.push_back(std::make_unique<TBuffer>(kBuffer * 8));
    for (std::uint32_t i = 0; i < kBuffer; ++i) {
      WriteSampleI32(&played.back()->Bytes[i * 8], 4, HalfScaleTone(start + i));
      WriteSampleI32(&played.back()->Bytes[i * 8 + 4], 4, -HalfScaleTone(start + i));
    }
  }
  // Both run a while (the output plays silence), then the tone is written.
  ASSERT_EQ(WaveOutOpen(&out, FindDevice(false), f.data(), &TRecorder::Callback, &outRec, kNumberedFlags),
            wrOk);
  ASSERT_EQ(WaveInOpen(&in, FindDevice(true), f.data(), &TRecorder::Callback, &inRec, kNumberedFlags), wrOk);
  capture.emplace(in, kBuffer * 8, 16);
  ASSERT_EQ(WaveInStart(in), wrOk);
  Wire();
  for (const auto until = TClock::now() + 1s; TClock::now() < until; std::this_thread::sleep_for(10ms))
    capture->Pump(inRec);
  const auto written = TClock::now();
  for (auto& buffer : played) {
    ASSERT_EQ(WaveOutPrepareHeader(out, &buffer->Header), wrOk);
    ASSERT_EQ(WaveOutWrite(out, &buffer->Header), wrOk);
  }
  capture->RecordWhilePlaying(inRec, outRec, played.size(), 300ms);

  // From 2 s after the tone's onset (past the converters' start), 8192
  // periods of it: a whole number of cycles, so it stays in its bins.
  const auto& b = capture->Bytes;
  const std::size_t frames = b.size() / 8;
  std::size_t onset = 0;
  while (onset < frames && std::abs(ReadSampleI32(&b[onset * 8], 4)) < (1 << 20)) ++onset;
  constexpr std::size_t kSkip = 2 * 48000, kN = 48 * 8192;
  ASSERT_GE(frames, onset + kSkip + kN) << "the tone did not come back whole";
  // The round trip: from the write until the onset was captured, told by
  // when the buffer holding it came (within about a server period).
  std::size_t filled = 0;
  for (const auto& [time, bytes] : capture->Times) {
    filled += bytes / 8;
    if (filled <= onset) continue;
    const double ms = std::chrono::duration<double, std::milli>(time - written).count() -
                      1000.0 * static_cast<double>(filled - onset) / 48000;
    RecordProperty("round_trip_ms", std::to_string(ms));
    break;
  }
  double worst = -400, tone = 0;
  std::size_t worstBin = 0;
  for (int channel = 0; channel < 2; ++channel) {
    std::vector<double> x(kN);
    for (std::size_t i = 0; i < kN; ++i)
      x[i] = ReadSampleI32(&b[(onset + kSkip + i) * 8 + channel * 4], 4) / kI32Scale;
    const auto levels = BinLevels(x);
    const std::size_t toneBin = kN / 48;
    tone = levels[toneBin];
    for (std::size_t k = 0; k < levels.size(); ++k) {
      if (k + 4 > toneBin && k < toneBin + 4) continue;
      if (levels[k] > worst) {
        worst = levels[k];
        worstBin = k;
      }
    }
  }
  RecordProperty("residual_dbfs", std::to_string(worst));
  RecordProperty("residual_hz", std::to_string(worstBin * 48000.0 / kN));
  EXPECT_NEAR(tone, -6.02, 0.05);
  EXPECT_LT(worst, -120.0) << "at " << worstBin * 48000.0 / kN << " Hz";
}

INSTANTIATE_TEST_SUITE_P(ServerRates, WaveJackRate, ::testing::Values("44100", "48000"));

}  // namespace
}  // namespace qv
