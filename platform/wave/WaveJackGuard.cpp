#include "platform/wave/WaveJackGuard.h"

#if defined(QV_HAVE_PORTAUDIO) && defined(QV_HAVE_JACK)

#include <dlfcn.h>
#include <jack/jack.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace qv::jackguard {
namespace {

// What libjack runs on a PortAudio client's process thread, in front of
// PortAudio's callback. Once the client's server went away the callback is
// never run again: its ports are gone (jack_port_get_buffer gives null), and
// the thread can still be woken, by a new server of the same name whose
// client of the same name shares the old wake-up (see TWakeUpFile).
struct TProcessGate {
  JackProcessCallback Process = nullptr;
  void* Arg = nullptr;
  std::atomic<bool> Gone{false};
};

// The shared-memory file through which the server wakes the client's process
// thread. libjack names it after the user, the server and the client, and a
// server opens the file of that name that is already there. So a server
// started again under the same name would give the new client of a lost
// one's name (any PortAudio program's first) the lost client's wake-up, and
// every period would wake the lost client's thread too, taking the period
// from the new client. The file is taken away as soon as its server is gone;
// it is known by its inode, so a new server's file of the same name is never
// taken.
struct TWakeUpFile {
  // Fixed, so that the client's record stays trivial to copy and is never
  // destroyed under JACK's thread at exit. Empty: none known.
  char Path[512] = {};
  dev_t Device = 0;
  ino_t Inode = 0;
};

// PortAudio's client, its shutdown handler and its process gate. The handler
// and its argument live as long as PortAudio is initialised, which outlasts
// every use here: PortAudio is terminated on the thread that asks for the
// wake-ups.
struct TClient {
  jack_client_t* Client = nullptr;
  JackShutdownCallback Handler = nullptr;
  void* Arg = nullptr;
  TProcessGate* Gate = nullptr;
  TWakeUpFile WakeUp;
};

std::mutex gMutex;
TClient gClient;  // under gMutex
// Held while PortAudio's shutdown handler runs on JACK's thread, so that
// PortAudio's termination can wait for it (see jack_deactivate). Taken
// before gMutex.
std::mutex gHandlerMutex;
// One per PortAudio client ever made, never freed (nor destroyed at exit): a
// lost client's thread may still read its gate until libjack ends the
// thread. A few dozen bytes for each start of PortAudio.
std::deque<TProcessGate>& Gates() {  // under gMutex
  static auto* gates = new std::deque<TProcessGate>;
  return *gates;
}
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

// Where libjack's file named `name` is mapped into this process: a file of
// that name mapped by anything else would be no business of ours.
std::string MappedPath(const std::string& name) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    const std::size_t at = line.find('/');
    if (at == std::string::npos) continue;
    const std::string path = line.substr(at);
    if (path.size() > name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0 &&
        path[path.size() - name.size() - 1] == '/')
      return path;
  }
  return {};
}

// The wake-up file of PortAudio's freshly opened client (of the server
// PortAudio asks for, by libjack's spelling of the names, the user's or the
// promiscuous one), or none when it cannot be told for sure.
TWakeUpFile FindWakeUpFile(jack_client_t* client) {
  TWakeUpFile file;
  const char* own = jack_get_client_name(client);
  if (!own) return file;
  std::string clientName = own;
  for (char& c : clientName)
    if (c == '/' || c == '\\') c = '_';
  const char* server = std::getenv("JACK_DEFAULT_SERVER");
  const std::string serverName = server ? server : "default";
  for (const std::string& name : {"jack_sem." + std::to_string(geteuid()) + "_" + serverName + "_" + clientName,
                                  "jack_sem." + serverName + "_" + clientName}) {
    const std::string path = MappedPath(name);
    struct stat st {};
    if (path.empty() || path.size() >= sizeof file.Path || stat(path.c_str(), &st) != 0) continue;
    path.copy(file.Path, path.size());
    file.Device = st.st_dev;
    file.Inode = st.st_ino;
    return file;
  }
  return file;
}

void TakeAway(const TWakeUpFile& file) {
  struct stat st {};
  if (!file.Path[0] || stat(file.Path, &st) != 0) return;
  if (st.st_dev == file.Device && st.st_ino == file.Inode) unlink(file.Path);
}

// Runs on a lost client's process thread, instead of PortAudio's callback,
// until libjack ends the thread (it cancels it at the client's close): it
// must neither touch the stream nor go back to libjack, which would signal
// the clients after it in the graph of whichever server now owns the names.
[[noreturn]] void Park() {
  pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
  for (;;) pause();
}

int GatedProcess(jack_nframes_t frames, void* arg) {
  auto* gate = static_cast<TProcessGate*>(arg);
  if (gate->Gone.load()) Park();
  return gate->Process(frames, gate->Arg);
}

// The client PortAudio is opening now (inside Pa_Initialize) as the current one.
TClient& Starting(jack_client_t* client) {
  if (gClient.Client != client) {
    gClient = TClient{};
    gClient.Client = client;
  }
  return gClient;
}

// PortAudio's own client: the current one, or one opened by the Pa_Initialize
// running on this thread (which closes it again when its start fails).
bool IsPortAudiosClient(jack_client_t* client) {
  if (tStartingPortAudio) return true;
  std::lock_guard g(gMutex);
  return client != nullptr && client == gClient.Client;
}

void NoteShutdown(void* arg) {
  gGone.store(true);
  if (gStreamCalls.load() > 0) gUnsafe.store(true);
  const TClient c = Current();
  if (c.Arg != arg) return;
  if (c.Gate) c.Gate->Gone.store(true);
  TakeAway(c.WakeUp);
  // Not once PortAudio has begun to let go of the client (see jack_deactivate).
  std::lock_guard h(gHandlerMutex);
  const TClient now = Current();
  if (now.Arg == arg && now.Handler) now.Handler(arg);
}

// Runs on JACK's thread when PortAudio's server went away. libjack cancels
// that thread asynchronously when the client closes, which may be now (the
// server went away during the close): never half-way through, holding a lock.
void OnShutdown(void* arg) {
  int state = PTHREAD_CANCEL_ENABLE;
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
  NoteShutdown(arg);
  pthread_setcancelstate(state, nullptr);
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
  const TWakeUpFile wakeUp = FindWakeUpFile(client);
  {
    std::lock_guard g(gMutex);
    TClient& c = Starting(client);
    c.Handler = handler;
    c.Arg = arg;
    c.WakeUp = wakeUp;
  }
  // A fresh client: its server is there.
  gGone.store(false);
  gUnsafe.store(false);
  next(client, &OnShutdown, arg);
}

int jack_set_process_callback(jack_client_t* client, JackProcessCallback process, void* arg) {
  using namespace qv::jackguard;
  static const auto next = Next<int (*)(jack_client_t*, JackProcessCallback, void*)>("jack_set_process_callback");
  if (!next) return -1;
  if (!tStartingPortAudio || !process) return next(client, process, arg);
  TProcessGate* gate;
  {
    std::lock_guard g(gMutex);
    gate = &Gates().emplace_back();
    gate->Process = process;
    gate->Arg = arg;
    Starting(client).Gate = gate;
  }
  return next(client, &GatedProcess, gate);
}

// PortAudio's three clean-up calls on its own client report success
// whatever libjack answers: PortAudio ends the program on an assertion when
// one fails, and one fails when the server goes away during it, which may be
// before libjack's thread has told PortAudio's shutdown handler, or without
// it ever being told (before Pa_Initialize registered it, or once the close
// stopped that thread). libjack lets go of what it can all the same.
int jack_port_unregister(jack_client_t* client, jack_port_t* port) {
  using namespace qv::jackguard;
  static const auto next = Next<int (*)(jack_client_t*, jack_port_t*)>("jack_port_unregister");
  const int r = next ? next(client, port) : -1;
  return IsPortAudiosClient(client) ? 0 : r;
}

int jack_deactivate(jack_client_t* client) {
  using namespace qv::jackguard;
  static const auto next = Next<int (*)(jack_client_t*)>("jack_deactivate");
  const bool own = IsPortAudiosClient(client);
  if (own) {
    // Pa_Terminate (its only call) destroys the lock its shutdown handler
    // takes right after this, and libjack stops the thread that runs the
    // handler only in the close that follows: the handler is not run from
    // here on, and one under way is waited for.
    std::lock_guard h(gHandlerMutex);
    std::lock_guard g(gMutex);
    if (client == gClient.Client) gClient.Handler = nullptr;
  }
  const int r = next ? next(client) : -1;
  return own ? 0 : r;
}

int jack_client_close(jack_client_t* client) {
  using namespace qv::jackguard;
  static const auto next = Next<int (*)(jack_client_t*)>("jack_client_close");
  const bool own = IsPortAudiosClient(client);
  const int r = next ? next(client) : -1;
  std::lock_guard g(gMutex);
  if (client == gClient.Client) {
    // PortAudio is terminating: it has no client until it starts again.
    gClient = {};
    gGone.store(false);
  }
  return own ? 0 : r;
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
