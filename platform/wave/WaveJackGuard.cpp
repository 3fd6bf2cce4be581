#include "platform/wave/WaveJackGuard.h"

#if defined(QV_HAVE_PORTAUDIO) && defined(QV_HAVE_JACK)

#include <dlfcn.h>
#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace qv::jackguard {
namespace {

// PortAudio's client and its shutdown handler. The handler and its argument
// live as long as PortAudio is initialised, which outlasts every use here:
// PortAudio is terminated on the thread that asks for the wake-ups.
struct TClient {
  jack_client_t* Client = nullptr;
  JackShutdownCallback Handler = nullptr;
  void* Arg = nullptr;
};

std::mutex gMutex;
TClient gClient;  // under gMutex
thread_local bool tStartingPortAudio = false;
// Sequentially consistent, so that a server going away and a stream call
// starting always see one another (the one that comes second notices).
std::atomic<bool> gGone{false};
std::atomic<int> gStreamCalls{0};
std::atomic<bool> gUnsafe{false};

// libjack's own function of that name (null only without libjack).
template <class F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

TClient Current() {
  std::lock_guard g(gMutex);
  return gClient;
}

bool IsGoneClient(jack_client_t* client) {
  if (!gGone.load()) return false;
  std::lock_guard g(gMutex);
  return client == gClient.Client;
}

// Runs on JACK's thread when PortAudio's server went away.
void OnShutdown(void* arg) {
  gGone.store(true);
  if (gStreamCalls.load() > 0) gUnsafe.store(true);
  TClient c = Current();
  if (c.Handler && c.Arg == arg) c.Handler(arg);
}

}  // namespace

TPortAudioStartup::TPortAudioStartup() { tStartingPortAudio = true; }
TPortAudioStartup::~TPortAudioStartup() { tStartingPortAudio = false; }

TStreamCall::TStreamCall() {
  gStreamCalls.fetch_add(1);
  if (gGone.load()) gUnsafe.store(true);
}
TStreamCall::~TStreamCall() { gStreamCalls.fetch_sub(1); }

bool ServerGone() { return gGone.load(); }

bool WakeWhile(const std::function<void()>& waiting) {
  if (!gGone.load() || gUnsafe.load()) return false;
  const TClient c = Current();
  if (!c.Handler) return false;
  std::atomic<bool> done{false};
  std::thread waker([&] {
    while (!done.load()) {
      c.Handler(c.Arg);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  waiting();
  done.store(true);
  waker.join();
  return true;
}

}  // namespace qv::jackguard

// The JACK functions PortAudio calls, taken over in front of libjack.
extern "C" {

void jack_on_shutdown(jack_client_t* client, JackShutdownCallback handler, void* arg) {
  using namespace qv::jackguard;
  static const auto next = Next<void (*)(jack_client_t*, JackShutdownCallback, void*)>("jack_on_shutdown");
  if (!next) return;
  if (!tStartingPortAudio) {
    next(client, handler, arg);
    return;
  }
  {
    std::lock_guard g(gMutex);
    gClient = {client, handler, arg};
  }
  // A fresh client: its server is there.
  gGone.store(false);
  gUnsafe.store(false);
  next(client, &OnShutdown, arg);
}

int jack_port_unregister(jack_client_t* client, jack_port_t* port) {
  using namespace qv::jackguard;
  static const auto next = Next<int (*)(jack_client_t*, jack_port_t*)>("jack_port_unregister");
  const int r = next ? next(client, port) : -1;
  return IsGoneClient(client) ? 0 : r;
}

int jack_deactivate(jack_client_t* client) {
  using namespace qv::jackguard;
  static const auto next = Next<int (*)(jack_client_t*)>("jack_deactivate");
  const int r = next ? next(client) : -1;
  return IsGoneClient(client) ? 0 : r;
}

int jack_client_close(jack_client_t* client) {
  using namespace qv::jackguard;
  static const auto next = Next<int (*)(jack_client_t*)>("jack_client_close");
  const bool gone = IsGoneClient(client);
  const int r = next ? next(client) : -1;
  std::lock_guard g(gMutex);
  if (client == gClient.Client) {
    // PortAudio is terminating: it has no client until it starts again.
    gClient = {};
    gGone.store(false);
  }
  return gone ? 0 : r;
}

}  // extern "C"

#else

namespace qv::jackguard {
TPortAudioStartup::TPortAudioStartup() = default;
TPortAudioStartup::~TPortAudioStartup() = default;
TStreamCall::TStreamCall() = default;
TStreamCall::~TStreamCall() = default;
bool ServerGone() { return false; }
bool WakeWhile(const std::function<void()>&) { return false; }
}  // namespace qv::jackguard

#endif
