// The analysis tool as a user runs it: a failure to read or write is never a
// success, and every refusal says what was wrong.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

struct TRun {
  int Exit;
  std::string Err;
};

// Runs the tool through the shell with `redirections`, stderr captured.
TRun RunTool(const std::string& args) {
  const std::string err = testing::TempDir() + "analyze_tool_stderr.txt";
  const std::string command = std::string("'") + QV_ANALYZE_TOOL + "' " + args + " 2>'" + err + "'";
  const int status = std::system(command.c_str());
  std::ifstream in(err);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(err.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

std::string WriteInput(const std::string& name, std::size_t bytes) {
  const std::string path = testing::TempDir() + name;
  std::ofstream out(path, std::ios::binary);
  for (std::size_t i = 0; i < bytes; ++i) out.put(static_cast<char>(i * 37));
  return path;
}

TEST(AnalyzeTool, FailuresAndRefusalsExitNonZeroAndSayWhat) {
  const std::string whole = WriteInput("analyze_whole.raw", 4096 * 4);
  const std::string odd = WriteInput("analyze_odd.raw", 4096 * 2 + 1);
  const std::string partialStereo = WriteInput("analyze_partial.raw", 4096 * 4 + 2);
  struct TCase {
    std::string Args;
    int Exit;
    std::string Message;  // must appear on stderr; empty: stderr stays empty
  };
  const TCase cases[] = {
      {"--rate 48000 '" + testing::TempDir() + "'", 1, "error reading the input"},
      {"--rate 48000 <&-", 1, "error reading the input"},
      {"--rate 48000 '" + whole + "' >/dev/full", 1, "error writing the results"},
      {"--rate 48000 '" + whole + "' >&-", 1, "error writing the results"},
      {"--help >/dev/full", 1, "error writing the usage"},
      {"--rate 48000 '" + whole + "' >/dev/null", 0, ""},
      {"--rate 48000 '" + odd + "' >/dev/null", 0,
       "warning: 1 trailing byte(s) not measured: a frame is 2 bytes"},
      {"--rate 48000 --channels 2 '" + partialStereo + "' >/dev/null", 0,
       "warning: 2 trailing byte(s) not measured: a frame is 4 bytes"},
      {"--rate 48000 -x >/dev/null", 2, "unknown option \"-x\""},
      {"--rate 0x10 '" + whole + "' >/dev/null", 2, "--rate: expected a positive number, got \"0x10\""},
      {"--rate ' 48000' '" + whole + "' >/dev/null", 2, "--rate: expected a positive number"},
      {"--rate inf '" + whole + "' >/dev/null", 2, "--rate: expected a positive number"},
      {"--rate 44100.5 - <'" + whole + "' >/dev/null", 0, ""},
      {"--rate 48000 '" + testing::TempDir() + "no-such-file.raw'", 1, "cannot open"},
  };
  for (const TCase& c : cases) {
    const TRun r = RunTool(c.Args);
    EXPECT_EQ(r.Exit, c.Exit) << c.Args << "\n" << r.Err;
    if (c.Message.empty())
      EXPECT_EQ(r.Err, "") << c.Args;
    else
      EXPECT_NE(r.Err.find(c.Message), std::string::npos) << c.Args << "\n" << r.Err;
  }
}

}  // namespace
