// The JACK guard alone (platform/wave/WaveJackGuard.cpp), in front of a
// stand-in for libjack (support/fakejack) that plays PortAudio's client: the
// moments at which a real server goes away that no test can bring about on
// demand, and the names libjack gives a client's wake-up file. The sequences
// on a real server are in wave_portaudio_test.cpp and the window's
// ProgramWaveJack tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

#include "platform/wave/WaveJackGuard.h"
#include "tests/support/fakejack/FakeJack.h"

namespace {

using namespace std::chrono_literals;

// Made-up handles: the fake knows clients by their handle only.
char gPortAudio, gStarting, gOther, gPort;
jack_client_t* const kPortAudio = reinterpret_cast<jack_client_t*>(&gPortAudio);
jack_client_t* const kStarting = reinterpret_cast<jack_client_t*>(&gStarting);
jack_client_t* const kOther = reinterpret_cast<jack_client_t*>(&gOther);
jack_port_t* const kPort = reinterpret_cast<jack_port_t*>(&gPort);

class JackGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    fakejack::Reset();
    if (const char* server = std::getenv("JACK_DEFAULT_SERVER")) FServer = server;
  }

  void TearDown() override {
    // PortAudio lets go of its client: the guard forgets it.
    fakejack::Client(kPortAudio).Answer = nullptr;
    jack_client_close(kPortAudio);
    if (FServer.empty())
      unsetenv("JACK_DEFAULT_SERVER");
    else
      setenv("JACK_DEFAULT_SERVER", FServer.c_str(), 1);
  }

  // PortAudio's start: its client's shutdown handler, then its process
  // callback, registered as Pa_Initialize registers them.
  void StartPortAudio() {
    const qv::jackguard::TPortAudioStartup startup;
    jack_on_shutdown(kPortAudio, &PortAudioShutdown, this);
    ASSERT_EQ(jack_set_process_callback(kPortAudio, &PortAudioProcess, this), 0);
  }

  // libjack's notification thread, told that the client's server went away.
  static void ServerGoes() {
    const fakejack::TClient& c = fakejack::Client(kPortAudio);
    ASSERT_NE(c.Shutdown, nullptr);
    c.Shutdown(c.ShutdownArg);
  }

  // PortAudio's shutdown handler; it waits while FHold is set.
  static void PortAudioShutdown(void* arg) {
    auto* self = static_cast<JackGuard*>(arg);
    std::unique_lock lock(self->FMutex);
    ++self->FShutdowns;
    self->FChanged.notify_all();
    self->FChanged.wait(lock, [self] { return !self->FHold; });
  }
  static int PortAudioProcess(jack_nframes_t, void* arg) {
    ++static_cast<JackGuard*>(arg)->FPeriods;
    return 0;
  }

  std::mutex FMutex;
  std::condition_variable FChanged;
  int FShutdowns = 0;  // under FMutex
  bool FHold = false;  // under FMutex
  std::atomic<int> FPeriods{0};
  std::string FServer;
};

// PortAudio ends the program on an assertion when one of its clean-up calls
// on its client fails, and a server that goes away during one makes it fail
// before libjack's notification thread has told the guard (or at all: before
// PortAudio registered its handler, or once the close stopped that thread).
// libjack lets go of the client whatever the server answers, so PortAudio's
// calls report success; another client's get libjack's answer.
TEST_F(JackGuard, PortAudiosCleanUpCallsOnItsClientSucceedAlsoWhenTheServerGoesAwayDuringThem) {
  const auto serverGoneMeanwhile = [](const char*) { return -1; };
  ASSERT_NO_FATAL_FAILURE(StartPortAudio());
  fakejack::Client(kPortAudio).Answer = serverGoneMeanwhile;
  EXPECT_EQ(jack_port_unregister(kPortAudio, kPort), 0) << "Pa_CloseStream";
  EXPECT_EQ(jack_deactivate(kPortAudio), 0) << "Pa_Terminate";
  EXPECT_EQ(jack_client_close(kPortAudio), 0) << "Pa_Terminate";
  {
    // A start that fails before PortAudio registered its handler.
    const qv::jackguard::TPortAudioStartup startup;
    fakejack::Client(kStarting).Answer = serverGoneMeanwhile;
    EXPECT_EQ(jack_client_close(kStarting), 0) << "Pa_Initialize";
  }
  fakejack::Client(kOther).Answer = serverGoneMeanwhile;
  EXPECT_EQ(jack_port_unregister(kOther, kPort), -1);
  EXPECT_EQ(jack_deactivate(kOther), -1);
  EXPECT_EQ(jack_client_close(kOther), -1);
}

// Pa_Terminate destroys the lock its shutdown handler takes right after it
// deactivates its client, and libjack stops the notification thread only in
// the close that follows: a handler run in between ends the program on an
// assertion. So once PortAudio deactivates its client the handler is never
// run again, and one under way is waited for. The loss still counts.
TEST_F(JackGuard, PortAudiosShutdownHandlerIsNotRunOnceItDeactivatesItsClient) {
  ASSERT_NO_FATAL_FAILURE(StartPortAudio());
  EXPECT_EQ(jack_deactivate(kPortAudio), 0);
  ASSERT_NO_FATAL_FAILURE(ServerGoes());
  EXPECT_EQ(FShutdowns, 0);
  EXPECT_TRUE(qv::jackguard::ServerGone());
}

TEST_F(JackGuard, AShutdownHandlerUnderWayEndsBeforePortAudioDeactivatesItsClient) {
  ASSERT_NO_FATAL_FAILURE(StartPortAudio());
  {
    std::lock_guard g(FMutex);
    FHold = true;
  }
  std::thread notice([] { ServerGoes(); });
  {
    std::unique_lock lock(FMutex);
    EXPECT_TRUE(FChanged.wait_for(lock, 5s, [this] { return FShutdowns == 1; })) << "the handler was not run";
  }
  std::atomic<bool> deactivated{false};
  std::thread terminate([&] {
    jack_deactivate(kPortAudio);
    deactivated = true;
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(deactivated) << "deactivated while PortAudio's shutdown handler ran";
  {
    std::lock_guard g(FMutex);
    FHold = false;
  }
  FChanged.notify_all();
  notice.join();
  terminate.join();
  EXPECT_TRUE(deactivated);
}

// A process thread as libjack runs one: cancellation asynchronous, as
// libjack's Kill (at jack_deactivate and jack_client_close) expects.
struct TProcessThread {
  static void* Run(void* arg) {
    pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
    auto* self = static_cast<TProcessThread*>(arg);
    const fakejack::TClient& c = fakejack::Client(kPortAudio);
    c.Process(512, c.ProcessArg);
    self->Returned = true;
    return nullptr;
  }
  std::atomic<bool> Returned{false};
};

// Once its server went away PortAudio's callback is never run again: a
// process thread woken then (by a new server of the same name) parks, and
// ends when libjack cancels it.
TEST_F(JackGuard, AProcessThreadWokenOnceTheServerWentAwayParksUntilLibjackCancelsIt) {
  ASSERT_NO_FATAL_FAILURE(StartPortAudio());
  const fakejack::TClient& c = fakejack::Client(kPortAudio);
  EXPECT_EQ(c.Process(512, c.ProcessArg), 0);
  EXPECT_EQ(FPeriods, 1);
  ASSERT_NO_FATAL_FAILURE(ServerGoes());
  TProcessThread woken;
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, nullptr, &TProcessThread::Run, &woken), 0);
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(woken.Returned) << "went back to libjack, which would signal the new server's clients";
  EXPECT_EQ(FPeriods, 1) << "PortAudio's callback ran on a client whose server is gone";
  ASSERT_EQ(pthread_cancel(thread), 0);
  timespec by{};
  clock_gettime(CLOCK_REALTIME, &by);
  by.tv_sec += 10;
  void* result = nullptr;
  ASSERT_EQ(pthread_timedjoin_np(thread, &result, &by), 0) << "the parked thread outlived its cancellation";
  EXPECT_EQ(result, PTHREAD_CANCELED);
}

// The file through which a server wakes PortAudio's client goes with the
// server, however libjack spells its name, but only the one this process
// mapped for that client: never a file of the same name that was not mapped
// here, nor the one a new server made since.
struct TWakeUpCase {
  const char* What;
  const char* Client;
  bool Promiscuous;     // libjack leaves the user out of the name
  const char* Spelled;  // the client's name in the file's
  bool Mapped;
  bool Replaced;  // by the file a new server made under the same name
  bool Goes;
};

class JackGuardWakeUp : public JackGuard, public ::testing::WithParamInterface<TWakeUpCase> {};

TEST_P(JackGuardWakeUp, GoesWithTheServerOnlyWhenItIsTheClientsOwn) {
  const TWakeUpCase& t = GetParam();
  const std::string server = "qvguard" + std::to_string(getpid());
  setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
  const std::string name = std::string("/jack_sem.") +
                           (t.Promiscuous ? "" : std::to_string(geteuid()) + "_") + server + "_" + t.Spelled;
  const int fd = shm_open(name.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
  ASSERT_GE(fd, 0) << name;
  ASSERT_EQ(ftruncate(fd, 64), 0);
  void* mapped = t.Mapped ? mmap(nullptr, 64, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : nullptr;
  close(fd);
  ASSERT_NE(mapped, MAP_FAILED);
  fakejack::Client(kPortAudio).Name = t.Client;
  ASSERT_NO_FATAL_FAILURE(StartPortAudio());
  if (t.Replaced) {
    shm_unlink(name.c_str());
    const int again = shm_open(name.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(again, 0);
    close(again);
  }
  ASSERT_NO_FATAL_FAILURE(ServerGoes());
  const bool left = access(("/dev/shm" + name).c_str(), F_OK) == 0;
  shm_unlink(name.c_str());
  if (mapped) munmap(mapped, 64);
  EXPECT_EQ(!left, t.Goes) << t.What;
}

INSTANTIATE_TEST_SUITE_P(
    Names, JackGuardWakeUp,
    ::testing::Values(
        TWakeUpCase{"PortAudio's first client", "PortAudio", false, "PortAudio", true, false, true},
        TWakeUpCase{"a second program's client", "PortAudio-01", false, "PortAudio-01", true, false, true},
        TWakeUpCase{"slashes spelled as libjack does", "Port/Audio\\x", false, "Port_Audio_x", true, false,
                    true},
        TWakeUpCase{"a promiscuous server's", "PortAudio", true, "PortAudio", true, false, true},
        TWakeUpCase{"not mapped here", "PortAudio", false, "PortAudio", false, false, false},
        TWakeUpCase{"a new server's", "PortAudio", false, "PortAudio", true, true, false}));

}  // namespace
