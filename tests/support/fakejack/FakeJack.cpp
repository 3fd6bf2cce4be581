/*
 * Keeps one TClient per made-up handle in a map built on first use. The C functions below store
 * the callbacks the guard registers, and they answer its teardown calls with what the client's
 * Answer gives for the function's name, or 0. Reset empties the map between tests.
 */
#include "FakeJack.h"

#include <map>

namespace fakejack {
namespace {
std::map<jack_client_t*, TClient>& Clients() {
  static std::map<jack_client_t*, TClient> clients;
  return clients;
}
int Answer(jack_client_t* client, const char* call) {
  const TClient& c = Client(client);
  return c.Answer ? c.Answer(call) : 0;
}
}  // namespace

TClient& Client(jack_client_t* handle) { return Clients()[handle]; }
void Reset() { Clients().clear(); }

}  // namespace fakejack

extern "C" {

// The name's buffer lives in the client's string, so the pointer holds until Reset or a change of
// Name.
char* jack_get_client_name(jack_client_t* client) { return fakejack::Client(client).Name.data(); }

void jack_on_shutdown(jack_client_t* client, JackShutdownCallback callback, void* arg) {
  fakejack::TClient& c = fakejack::Client(client);
  c.Shutdown = callback;
  c.ShutdownArg = arg;
}

int jack_set_process_callback(jack_client_t* client, JackProcessCallback callback, void* arg) {
  fakejack::TClient& c = fakejack::Client(client);
  c.Process = callback;
  c.ProcessArg = arg;
  return 0;
}

int jack_port_unregister(jack_client_t* client, jack_port_t*) {
  return fakejack::Answer(client, "jack_port_unregister");
}
int jack_deactivate(jack_client_t* client) { return fakejack::Answer(client, "jack_deactivate"); }
int jack_client_close(jack_client_t* client) { return fakejack::Answer(client, "jack_client_close"); }

}  // extern "C"
