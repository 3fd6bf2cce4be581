#pragma once
// A stand-in for libjack, for the tests of the JACK guard alone
// (platform/wave/WaveJackGuard.cpp): the functions the guard takes over or
// calls, each doing what the test asks of it. A program linked with this
// library instead of libjack has the guard find these as it finds libjack's,
// next after the program in the lookup order.
#include <jack/jack.h>

#include <functional>
#include <string>

namespace fakejack {

// What the fake keeps of one client handle; handles are made up by the test.
struct TClient {
  std::string Name = "PortAudio";
  // As registered with the fake (by the guard, for PortAudio's client).
  JackShutdownCallback Shutdown = nullptr;
  void* ShutdownArg = nullptr;
  JackProcessCallback Process = nullptr;
  void* ProcessArg = nullptr;
  // What jack_port_unregister, jack_deactivate and jack_client_close answer,
  // given the function's name; 0 when unset.
  std::function<int(const char*)> Answer;
};

// The client of that handle, made on first use. Not for use across threads
// while a test changes it.
TClient& Client(jack_client_t* handle);
// Forgets every client.
void Reset();

}  // namespace fakejack
