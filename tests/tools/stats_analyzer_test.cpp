// The analysis tool: PCM decoding, per-channel results, JSON lines and flags.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "analysis/SLStatsAnalyzer.h"
#include "platform/Exceptions.h"
#include "support/FakeSystem.h"

using namespace qv;

namespace {

// Interleaved little-endian PCM: 16-bit, or 24-bit values in 32-bit words
// whose top byte is garbage the reader must ignore.
std::string Pcm(int bits, const std::vector<std::vector<double>>& channels) {
  // Bytes go out frame by frame and, within a frame, channel by channel, so channel c of frame i
  // starts at (i × channels + c) times 2 or 4 bytes. The frame count comes from the first channel,
  // so the list must not be empty and every channel must hold at least that many values.
  std::string s;
  for (std::size_t i = 0; i < channels[0].size(); ++i)
    for (const auto& ch : channels) {
      // Values are rounded to the nearest integer and cut to their low bytes with no clamping. For
      // example, −1000 is 0xFFFFFC18: it is written as 18 FC in 16 bits, and as 18 FC FF 5A in 24
      // bits.
      const auto v = static_cast<std::int32_t>(std::nearbyint(ch[i]));
      s += static_cast<char>(v & 0xFF);
      s += static_cast<char>((v >> 8) & 0xFF);
      if (bits == 24) {
        s += static_cast<char>((v >> 16) & 0xFF);
        s += static_cast<char>(0x5A);
      }
    }
  return s;
}

// Phase starts at zero. At 21 × 48000 / 1024 = 984.375 Hz, exactly 21 cycles fit in 1024 samples
// at 48000 Hz, so under the default rectangular window the tone lands on one bin.
std::vector<double> Sine(std::size_t n, double frequency, double rate, double amplitude) {
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = amplitude * std::sin(2 * std::numbers::pi * frequency * double(i) / rate);
  return x;
}

// Runs the parsed options over an in-memory input and splits the text output into lines. The check
// holds RunStatsAnalyzer's return value to the number of lines it wrote.
std::vector<std::string> Analyse(const std::vector<std::string>& args, const std::string& pcm) {
  std::istringstream in(pcm);
  std::ostringstream out;
  const auto count = RunStatsAnalyzer(ParseStatsAnalyzerArguments(args), in, out);
  std::vector<std::string> lines;
  std::istringstream text(out.str());
  for (std::string l; std::getline(text, l);) lines.push_back(l);
  EXPECT_EQ(count, static_cast<std::int64_t>(lines.size()));
  return lines;
}

// The closing quote in the pattern keeps "FundBin" from matching "FundBinFractional". The number
// is read right after the two quotes and the colon, hence key.size() + 3. A missing key records a
// failure and returns NaN, which fails any comparison made with it.
double Field(const std::string& line, const std::string& key) {
  const auto pos = line.find("\"" + key + "\":");
  if (pos == std::string::npos) ADD_FAILURE() << key << " missing in " << line;
  return pos == std::string::npos ? NAN : std::strtod(line.c_str() + pos + key.size() + 3, nullptr);
}

// 2560 samples at the default frame of 2^10 are two whole frames plus a half frame that gives no
// line. Two channels therefore make four lines, ordered frame by frame with channel 0 first.
TEST(StatsAnalyzer, StereoLinesCarryEveryFieldPerChannelAndFrame) {
  // Left: a full-scale sine exactly at bin 21; right: silence. 2.5 frames.
  const std::string pcm = Pcm(16, {Sine(2560, 21 * 48000.0 / 1024, 48000, 32767), std::vector<double>(2560, 0.0)});
  const auto lines = Analyse({"--rate", "48000", "--channels", "2"}, pcm);
  ASSERT_EQ(lines.size(), 4u);
  for (int frame = 0; frame < 2; ++frame) {
    const std::string& left = lines[std::size_t(2 * frame)];
    const std::string& right = lines[std::size_t(2 * frame + 1)];
    EXPECT_EQ(Field(left, "channel"), 0);
    EXPECT_EQ(Field(left, "frame"), frame);
    EXPECT_EQ(Field(left, "FundBin"), 21);
    EXPECT_EQ(Field(left, "FundBinFractional"), 21.0);
    EXPECT_NEAR(Field(left, "Fundamental"), 0.0, 1e-4);
    // Harmonics 2 to 8 of bin 21 give seven bins, which is the default NumHarmonics.
    EXPECT_NE(left.find("\"HarmonicBin\":[42,63,84,105,126,147,168]"), std::string::npos) << left;
    EXPECT_NEAR(Field(left, "SNR"), 98, 1.0);
    EXPECT_EQ(Field(left, "PeakFrequency"), 984.375);
    for (const char* key : {"Harmonic", "SINAD", "THD", "ENOB", "IntNoiseFloor", "AvgNoise", "SFDR", "SFDRBin",
                            "DataMean", "DCDataOffset"})
      EXPECT_NE(left.find(std::string("\"") + key + "\":"), std::string::npos) << key;
    EXPECT_EQ(Field(right, "channel"), 1);
    // The silent channel still gets its line in every frame, carrying these fixed values.
    EXPECT_EQ(Field(right, "Fundamental"), 55555);
    EXPECT_EQ(Field(right, "SNR"), -55555);
  }
}

// A 1000 Hz tone in 1024 samples peaks at the bin nearest to it, and that bin's centre is printed.
// At 44100 Hz the width is 43.07 Hz, so 1000 Hz falls at bin 23.22 and bin 23, at 990.53 Hz,
// prints "991". At 96000 Hz the tone falls at bin 10.67, which rounds up to bin 11 at 1031.25 Hz.
TEST(StatsAnalyzer, ThousandHertzPeaksAtItsBinForEachRate) {
  struct Case {
    double Rate;
    const char* Shown;  // as the window's "Max à %.0f Hz" label prints it
  } cases[] = {{48000, "984"}, {44100, "991"}, {96000, "1031"}, {192000, "938"}};
  for (const Case& c : cases) {
    // std::to_string gives the rate as "48000.000000", so the parser is held to accept a decimal
    // form of the rate too.
    const auto lines = Analyse({"--rate", std::to_string(c.Rate)}, Pcm(16, {Sine(1024, 1000, c.Rate, 20000)}));
    ASSERT_EQ(lines.size(), 1u);
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.0f", Field(lines[0], "PeakFrequency"));
    EXPECT_STREQ(shown, c.Shown) << c.Rate;
  }
}

TEST(StatsAnalyzer, TwentyFourBitWordsUseTheirLowThreeBytes) {
  // With the 1000 offset the samples still stay inside the 24-bit range in both directions. The 21
  // whole cycles average to zero, so the offset is all that DataMean sees.
  auto x = Sine(1024, 21 * 48000.0 / 1024, 48000, 8380000);
  for (double& v : x) v -= 1000;  // negative samples exercise the sign extension
  // Pcm fills each word's top byte with 0x5A, which the reading has to drop while extending the
  // sign from bit 23.
  const auto lines = Analyse({"--rate", "48000", "--bits", "24"}, Pcm(24, {x}));
  ASSERT_EQ(lines.size(), 1u);
  // The expected level is 20·log10(8380000 / 8388607) ≈ −0.0089 dB, with full scale taken as 2^23
  // − 1.
  EXPECT_NEAR(Field(lines[0], "Fundamental"), 20 * std::log10(8380000 / 8388607.0), 1e-6);
  EXPECT_NEAR(Field(lines[0], "DataMean"), 1000, 1e-6);
  EXPECT_GT(Field(lines[0], "SNR"), 130);  // 24-bit quantisation, far below 16-bit
}

TEST(StatsAnalyzer, FlagsOverrideTheWindowSettings) {
  // The tone sits at 40⅓ bins of width 48000 / 2048 = 23.4375 Hz, between two bins. The 4096 + 3
  // samples give two frames of 2^11.
  const std::string pcm = Pcm(16, {Sine(4096 + 3, (40 + 1.0 / 3) * 48000 / 2048, 48000, 16000)});
  const auto lines = Analyse({"--rate", "48000", "--order", "11", "--window", "hanning", "--harmonics", "1",
                          "--harmonic-width", "0", "--dc-width", "2"},
                         pcm);
  ASSERT_EQ(lines.size(), 2u);  // 2048-sample frames; the odd tail is no frame
  // One harmonic refines in steps of 1/4 bin: 40.25, whose double 80.5 rounds
  // to the even bin.
  EXPECT_EQ(Field(lines[0], "FundBinFractional"), 40.25);
  EXPECT_NE(lines[0].find("\"HarmonicBin\":[80]"), std::string::npos) << lines[0];
}

// Every length (the vector forms leave a tail), both channels, the extremes
// of each width and a top byte the 24-bit reading must ignore, on every path.
TEST(StatsAnalyzer, DeinterleavingGivesEachChannelsSamplesOnEveryPath) {
  // A fixed seed makes the random samples the same on every run.
  std::mt19937 gen(4);
  for (int bits : {16, 24}) {
    const std::int32_t lo = bits == 16 ? -32768 : -8388608, hi = bits == 16 ? 32767 : 8388607;
    std::uniform_int_distribution<std::int32_t> value(lo, hi);
    for (std::size_t channels : {1, 2}) {
      // The lengths include zero, counts just below, at and above 4, 8 and 16, and 1024 and 1029.
      for (std::size_t frames : {0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 1024, 1029}) {
        std::vector<std::vector<double>> expected(channels, std::vector<double>(frames));
        for (std::size_t f = 0; f < frames; ++f)
          for (std::size_t c = 0; c < channels; ++c)
            expected[c][f] = f % 5 == 0 ? (f % 10 == 0 ? lo : hi) : value(gen);
        std::string pcm = Pcm(bits, expected.size() == 1 ? std::vector<std::vector<double>>{expected[0]} : expected);
        if (bits == 24)
          for (std::size_t i = 3; i < pcm.size(); i += 4) pcm[i] = static_cast<char>(0xA5);
        for (TSLVectorPath path : {TSLVectorPath::Baseline, TSLVectorPath::Avx}) {
          for (std::size_t c = 0; c < channels; ++c) {
            // One extra slot, preset to −1.5, catches a write past the last frame, since no
            // integer sample can equal that value.
            std::vector<double> out(frames + 1, -1.5);
            // The arguments are the bytes, frame count, bits, channel count, the channel to take,
            // the destination and the code path. Both paths must give equal results.
            DeinterleavePcm(reinterpret_cast<const unsigned char*>(pcm.data()), frames, bits, channels, c, out.data(),
                            path);
            EXPECT_EQ(out.back(), -1.5) << "wrote past the frames";
            out.pop_back();
            EXPECT_EQ(out, expected[c]) << bits << " bits, " << channels << " channels, " << frames << " frames, channel "
                                        << c << ", path " << static_cast<int>(path);
          }
        }
      }
    }
  }
}

TEST(StatsAnalyzer, MalformedArgumentsAreRefusedWithTheirReason) {
  // Each set breaks one rule: a missing or unparsable rate, an unsupported width, channel count,
  // order, window, harmonic count or DC width, an unknown option, a second input file, or --rate
  // with no value.
  const std::vector<std::vector<std::string>> bad = {
      {},                                       // no rate
      {"--rate", "0"},                          {"--rate", "48k"},
      {"--rate", "48000", "--bits", "20"},      {"--rate", "48000", "--channels", "3"},
      {"--rate", "48000", "--order", "1"},      {"--rate", "48000", "--order", "31"},
      {"--rate", "48000", "--window", "gauss"}, {"--rate", "48000", "--harmonics", "0"},
      {"--rate", "48000", "--dc-width", "-1"},  {"--rate", "48000", "--frobnicate", "1"},
      {"--rate", "48000", "a.raw", "b.raw"},    {"--rate"},
  };
  for (const auto& args : bad) EXPECT_THROW(ParseStatsAnalyzerArguments(args), EArgumentError) << args.size();
  try {
    ParseStatsAnalyzerArguments({"--rate", "48000", "--frob"});
    ADD_FAILURE();
  } catch (const EArgumentError& e) {
    // The message quotes the unknown option itself.
    EXPECT_STREQ(e.what(), "unknown option \"--frob\"");
  }
  // A lone non-option argument becomes the input. The remaining checks show the defaults: order
  // 10, seven harmonics and the rectangular window.
  const auto o = ParseStatsAnalyzerArguments({"--rate", "44100", "in.raw"});
  EXPECT_EQ(o.Input, "in.raw");
  EXPECT_EQ(o.Order, 10);
  EXPECT_EQ(o.NumHarmonics, 7u);
  EXPECT_EQ(o.WindowType, TSLExtendedWindowType::xwtRect);
}

TEST(StatsAnalyzer, FramesBeyondTheControlGroupsRoomAreRefusedBeforeAnythingIsMeasured) {
  // 50 MB of room: enough for frames of 2^12 samples, not for 2^20.
  const std::string root =
      test::FakeSystem("refusal", {{"/proc/meminfo", "MemAvailable: 50000000 kB\nSwapFree: 0 kB\n"},
                                   {"/proc/self/cgroup", "0::/job\n"},
                                   {"/sys/fs/cgroup/job/memory.max", "150000000\n"},
                                   {"/sys/fs/cgroup/job/memory.current", "100000000\n"}});
  // At order 12, 2^20 samples make 256 frames of 2^12, which is the count checked below; at order
  // 20 they make exactly one frame.
  const std::string pcm = Pcm(16, {Sine(std::size_t{1} << 20, 1000, 48000, 16000)});
  for (const int order : {12, 20}) {
    TSLStatsAnalyzerOptions o = ParseStatsAnalyzerArguments({"--rate", "48000", "--order", std::to_string(order)});
    // Points the analyzer at the fake files made above.
    o.SystemRoot = root;
    std::istringstream in(pcm);
    std::ostringstream out;
    if (order == 12) {
      EXPECT_EQ(RunStatsAnalyzer(o, in, out), 256);
      continue;
    }
    try {
      RunStatsAnalyzer(o, in, out);
      ADD_FAILURE() << "frames of 2^20 samples were measured in 50 MB";
    } catch (const EOutOfMemory& e) {
      EXPECT_EQ(std::string(e.what()).rfind("out of memory: frames of 1048576 samples need at least", 0), 0u)
          << e.what();
      // The 48 MB comes from the group's room, 150000000 − 100000000 = 50000000 bytes, and
      // 50000000 / 2^20 ≈ 47.7 rounds to 48. MemAvailable's 50000000 kB is far larger, so the
      // group limit is the one reached.
      EXPECT_NE(std::string(e.what()).find(", 48 MB are available"), std::string::npos) << e.what();
    }
    // Nothing is printed when the frames are refused.
    EXPECT_EQ(out.str(), "");
  }
  std::filesystem::remove_all(root);
}

// Output that fails from its first byte on.
class TFailingSink : public std::streambuf {
 protected:
  // Both ways of writing fail, so the stream's first write sets its bad bit.
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
  int_type overflow(int_type) override { return traits_type::eof(); }
};

// A recording piped in may never end: a failed write ends the run at once
// rather than after all of the input was measured.
TEST(StatsAnalyzer, AFailedWriteEndsTheRunBeforeTheRestOfTheInputIsRead) {
  // 2^21 16-bit samples make 4194304 bytes.
  const std::string pcm = Pcm(16, {Sine(std::size_t{1} << 21, 1000, 48000, 16000)});
  std::istringstream in(pcm);
  TFailingSink sink;
  std::ostream out(&sink);
  EXPECT_THROW(RunStatsAnalyzer(ParseStatsAnalyzerArguments({"--rate", "48000"}), in, out), EWriteError);
  // Where the reading stopped, whatever state the stream was left in.
  const std::streamoff read = in.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in);
  // One eighth of the input is 524288 bytes, or 256 frames of 1024 samples, and the run must stop
  // before reaching it.
  EXPECT_LT(read, static_cast<std::streamoff>(pcm.size() / 8)) << "read on after the write failed";
}

// Options set by code rather than parsed (benchmarks, tests) outside the
// ranges the arguments allow would divide by zero, shift past the word or
// read past the samples; they are refused.
TEST(StatsAnalyzer, OptionsTheArgumentsNeverGiveAreRefused) {
  struct TCase {
    const char* Name;
    int Bits, Channels, Order;
  };
  const TCase cases[] = {
      {"no channel", 16, 0, 10}, {"three channels", 16, 3, 10}, {"8 bits", 8, 1, 10},
      {"order 1", 16, 1, 1},     {"order 31", 16, 1, 31},       {"order -1", 16, 1, -1},
  };
  const std::string pcm = Pcm(16, {Sine(4096, 1000, 48000, 16000)});
  for (const TCase& c : cases) {
    TSLStatsAnalyzerOptions o;
    o.Bits = c.Bits;
    o.Channels = c.Channels;
    o.Order = c.Order;
    o.DCBinWidth = o.HarmonicBinWidth = 0;
    std::istringstream in(pcm);
    std::ostringstream out;
    // Options outside the argument ranges raise EAssertionFailed rather than EArgumentError, and
    // nothing is written.
    EXPECT_THROW(RunStatsAnalyzer(o, in, out), EAssertionFailed) << c.Name;
    EXPECT_EQ(out.str(), "") << c.Name;
  }
  // Channel index 2 of 2, no channels at all, and 32 bits each break a precondition of the
  // deinterleaver itself.
  const auto* bytes = reinterpret_cast<const unsigned char*>(pcm.data());
  std::vector<double> samples(16);
  EXPECT_THROW(DeinterleavePcm(bytes, 16, 16, 2, 2, samples.data(), TSLVectorPath::Baseline), EAssertionFailed)
      << "a channel past the frame";
  EXPECT_THROW(DeinterleavePcm(bytes, 16, 16, 0, 0, samples.data(), TSLVectorPath::Baseline), EAssertionFailed)
      << "frames of no channel";
  EXPECT_THROW(DeinterleavePcm(bytes, 16, 32, 1, 0, samples.data(), TSLVectorPath::Baseline), EAssertionFailed)
      << "32-bit samples";
}

}  // namespace
