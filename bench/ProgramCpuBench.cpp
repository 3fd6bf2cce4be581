// The whole program's processor use while it measures: the real window,
// offscreen, playing and capturing 48000 Hz on the loopback device (goal:
// under 2.5 % of one core and 500 wake-ups a second). The program is started
// as its own process; its user and system time over a few seconds of
// measuring, after the start-up, is reported as the share of one core, and
// the context switches of all its threads as wake-ups per second.
// scripts/cpu prints the same per thread.
#include <benchmark/benchmark.h>

#ifdef QV_PROGRAM_PATH
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// User plus system time of a process so far, in seconds.
double ProcessCpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The fields after the command name (which may hold spaces) start at ") ".
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stod(field);
    if (i == 15) stime = std::stod(field);
  }
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Context switches (voluntary and forced) of all the process's threads so far.
double ProcessSwitches(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  double sum = 0;
  DIR* dir = opendir(tasks.c_str());
  if (!dir) return 0;
  while (const dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream status(tasks + "/" + e->d_name + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.find("ctxt_switches:") != std::string::npos) sum += std::stod(line.substr(line.find(':') + 1));
  }
  closedir(dir);
  return sum;
}

void BM_ProgramCpuWhileMeasuring(benchmark::State& state) {
  std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "QV_HIDE_DEVICES=cards"};
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("QT_QPA_PLATFORM=", 0) != 0 &&
        std::string(*e).rfind("QV_HIDE_DEVICES=", 0) != 0)
      env.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = QV_PROGRAM_PATH;
  char* argv[] = {path.data(), nullptr};

  double share = 0, wakeups = 0;
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
      state.SkipWithError("cannot start the program");
      return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));  // start-up and first measurements
    const double before = ProcessCpuSeconds(pid), switchesBefore = ProcessSwitches(pid);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double after = ProcessCpuSeconds(pid), switchesAfter = ProcessSwitches(pid);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    share = (after - before) / wall;
    wakeups = (switchesAfter - switchesBefore) / wall;
  }
  state.counters["core_percent"] = 100.0 * share;
  state.counters["wakeups_per_second"] = wakeups;
}
BENCHMARK(BM_ProgramCpuWhileMeasuring)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
#endif
