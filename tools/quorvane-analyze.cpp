// Measures a raw PCM recording as the meter's statistics do and prints one JSON
// line per result; see StatsAnalyzerUsage for the options.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "analysis/SLStatsAnalyzer.h"
#include "platform/Exceptions.h"
#include "platform/Modules.h"

int main(int argc, char** argv) {
  // The modules and the copy of the arguments allocate too: a machine out of
  // memory gets its one line and exit code 1 from the handlers below, which
  // allocate nothing.
  try {
    qv::TModuleSystem modules;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
      std::fputs(qv::StatsAnalyzerUsage(), stdout);
      if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "quorvane-analyze: error writing the usage\n");
        return 1;
      }
      return 0;
    }
    const qv::TSLStatsAnalyzerOptions options = qv::ParseStatsAnalyzerArguments(args);
    std::ios::sync_with_stdio(false);
    if (options.Input == "-") {
      qv::RunStatsAnalyzer(options, std::cin, std::cout, &std::cerr);
    } else {
      std::ifstream file(options.Input, std::ios::binary);
      if (!file) {
        std::fprintf(stderr, "quorvane-analyze: cannot open \"%s\": %s\n", options.Input.c_str(),
                     std::strerror(errno));
        return 1;
      }
      qv::RunStatsAnalyzer(options, file, std::cout, &std::cerr);
    }
  } catch (const qv::EArgumentError& e) {
    std::fprintf(stderr, "quorvane-analyze: %s\n%s", e.what(), qv::StatsAnalyzerUsage());
    return 2;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "quorvane-analyze: out of memory\n");
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvane-analyze: %s\n", e.what());
    return 1;
  }
  return 0;
}
