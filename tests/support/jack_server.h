#pragma once
// A private JACK server for the tests that need a real sound server: its dummy
// card under a name of the test's own, and a libjack client of the test's to
// see and wire the ports. Only one such server runs at a time on the machine
// (the tests that start one share a lock), and it is always ended with SIGTERM.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace jacktest {

using TClock = std::chrono::steady_clock;

// Starts a JACK server with the dummy card under a private name; -1 when it
// cannot fork. The server is told to end when the thread that started it ends,
// so a test program that crashes or is killed by a time limit leaves no server.
// A server is always ended with SIGTERM: one killed outright keeps its entry in
// JACK's registry of servers, and once eight are kept no server starts on the
// machine.
inline pid_t StartJackd(const std::string& name, const std::string& rate = "48000") {
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(126);  // the starter ended before the line above
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  dup2(null, 2);
  const char* argv[] = {"jackd", "-n",         name.c_str(), "--no-realtime", "-d",   "dummy",
                        "-r",    rate.c_str(), "-p",         "512",           nullptr};
  execvp("jackd", const_cast<char* const*>(argv));
  _exit(127);
}

// True once pid has ended (gone, or a zombie nobody reaps).
inline bool Ended(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return true;
  char state = 0;
  const int n = std::fscanf(f, "%*d (%*[^)]) %c", &state);
  std::fclose(f);
  return n == 1 && (state == 'Z' || state == 'X');
}

// The names of the ports matching pattern, sorted.
inline std::vector<std::string> Ports(jack_client_t* client, const char* pattern, unsigned long flags = 0) {
  std::vector<std::string> names;
  if (const char** ports = jack_get_ports(client, pattern, JACK_DEFAULT_AUDIO_TYPE, flags)) {
    for (const char** p = ports; *p; ++p) names.emplace_back(*p);
    jack_free(ports);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Connects a client of the test's own to the server started as pid under
// name, once it answers and its dummy card's ports are all there.
inline void Connect(const std::string& name, pid_t pid, jack_client_t*& client) {
  using namespace std::chrono_literals;
  const auto deadline = TClock::now() + 30s;
  while (!client) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "jackd could not start";
    ASSERT_LT(TClock::now(), deadline) << "jackd did not answer";
    jack_status_t js;
    client = jack_client_open("qvtest", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &js,
                              name.c_str());
    if (!client) std::this_thread::sleep_for(20ms);
  }
  // The server answers before its dummy card's ports are all there.
  while (Ports(client, "^system:").size() < 4) {
    ASSERT_LT(TClock::now(), deadline) << "jackd has no ports";
    std::this_thread::sleep_for(20ms);
  }
}

// The ports of the server `name` whose names contain `filter`, counted by
// another process (jack_lsp, given 5 s): for a test whose program must not
// open a client of its own now, since libjack's state is shared by the
// clients of a program, or that must not wait on a server without bound.
inline int CountPortsApart(const std::string& name, const std::string& filter) {
  const std::string command =
      "JACK_NO_START_SERVER=1 timeout 5 jack_lsp -s '" + name + "' '" + filter + "' 2>/dev/null";
  int ports = 0;
  if (FILE* lsp = popen(command.c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, lsp)) ++ports;
    pclose(lsp);
  }
  return ports;
}

// As Connect, but seen from another process (CountPortsApart).
inline void WaitForPortsApart(const std::string& name, pid_t pid) {
  using namespace std::chrono_literals;
  const auto deadline = TClock::now() + 30s;
  for (;;) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "jackd could not start";
    if (CountPortsApart(name, "system:") >= 4) return;
    ASSERT_LT(TClock::now(), deadline) << "jackd has no ports";
    std::this_thread::sleep_for(20ms);
  }
}

// Plays the sound-card layer's output into its input, instead of the dummy
// card: each of its playback ports into the capture port of the same rank.
inline void Wire(jack_client_t* client) {
  const auto outs = Ports(client, "^PortAudio", JackPortIsOutput);
  const auto ins = Ports(client, "^PortAudio", JackPortIsInput);
  ASSERT_EQ(outs.size(), ins.size());
  for (std::size_t i = 0; i < outs.size(); ++i) {
    for (const char* sys : {"system:capture_1", "system:capture_2"})
      jack_disconnect(client, sys, ins[i].c_str());
    ASSERT_EQ(jack_connect(client, outs[i].c_str(), ins[i].c_str()), 0) << outs[i] << " -> " << ins[i];
  }
}

// Ends the server with SIGTERM (see StartJackd) and reaps it; SIGKILL only
// for one that has not ended 10 s later.
inline void End(pid_t pid) {
  using namespace std::chrono_literals;
  kill(pid, SIGTERM);
  const auto deadline = TClock::now() + 10s;
  while (waitpid(pid, nullptr, WNOHANG) == 0) {
    if (TClock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return;
    }
    std::this_thread::sleep_for(10ms);
  }
}

// Removes the wake-up files libjack left in /dev/shm for the clients of the
// private server `name`: a server that goes away under a client (killed, or
// ended while the client was open) leaves that client's file behind, and each
// test run would add to them.
inline void RemoveLeftovers(const std::string& name) {
  const std::string prefix = "jack_sem." + std::to_string(geteuid()) + "_" + name + "_";
  DIR* shm = opendir("/dev/shm");
  if (!shm) return;
  std::vector<std::string> left;
  while (const dirent* e = readdir(shm))
    if (std::string_view(e->d_name).starts_with(prefix)) left.emplace_back(e->d_name);
  closedir(shm);
  for (const auto& f : left) unlink(("/dev/shm/" + f).c_str());
}

}  // namespace jacktest
