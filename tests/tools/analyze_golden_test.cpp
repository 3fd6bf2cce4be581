// The analysis tool's numbers stay what they were: deterministic recordings
// (tones with harmonics and noise, 16 and 24 bits, mono and stereo, silence,
// DC offset, clipping) are measured with every window and a few orders and
// widths, and every field is compared with the output the tool gave when the
// golden files were recorded. The comparison reads the JSON lines itself and
// uses nothing of the library, so a change to the measurement cannot hide in it.
//
// To record the golden files again (only when a change of the numbers is
// intended), build the tool whose output is the reference and run
//   QV_GOLDEN_TOOL=path/to/quorvane-analyze qv_tools_tests --gtest_also_run_disabled_tests
//     --gtest_filter='*RecordGolden*'
// which writes them into tests/data/analyze_golden of the source tree.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------- recordings

// xorshift64*: the same numbers on every platform, unlike the standard
// library's distributions.
class TRandom {
 public:
  // The seed is scrambled into the state; seed 0 gives state 1, since an all-zero xorshift state
  // would stay zero for ever.
  explicit TRandom(std::uint64_t seed) : FState(seed * 0x9E3779B97F4A7C15ULL + 1) {}
  std::uint64_t Next() {
    FState ^= FState >> 12;
    FState ^= FState << 25;
    FState ^= FState >> 27;
    return FState * 0x2545F4914F6CDD1DULL;
  }
  // Roughly normal, unit variance: the sum of four uniforms, centred.
  double Noise() {
    double s = 0;
    // The top 53 bits times 2^-53 give a uniform in [0, 1) that a double holds exactly.
    for (int i = 0; i < 4; ++i) s += static_cast<double>(Next() >> 11) * 0x1.0p-53;
    // Four such uniforms sum to mean 2 and variance 4/12 = 1/3, so subtracting 2 and scaling by
    // sqrt(3) gives mean 0 and variance 1.
    return (s - 2) * std::sqrt(3.0);
  }

 private:
  std::uint64_t FState;
};

struct TTone {
  double Frequency;
  double Amplitude;  // in sample units
  double Phase = 0;
};

// One channel: its tones summed, plus noise scaled to NoiseRms and a constant Offset, all in
// sample units.
struct TChannelSignal {
  std::vector<TTone> Tones;
  double NoiseRms = 0;
  double Offset = 0;
  double SilentSeconds = 0;  // exact zeros at the start
};

// Name keys both the manifest and the cases; Bits is 16 or 24; Channels are interleaved frame by
// frame in Pcm.
struct TRecording {
  const char* Name;
  int Bits;
  double Seconds;
  std::vector<TChannelSignal> Channels;
};

constexpr double kRate = 48000;
// The largest positive sample of each width, the peak of a 0 dBFS tone.
constexpr double kFull16 = 32767, kFull24 = 8388607;

TTone Tone(double frequency, double dbfs, double full, double phase = 0) {
  // dbfs is the peak level below full scale: -6 dBFS of kFull16 gives 32767 * 10^(-6/20), about
  // 16422.
  return {frequency, full * std::pow(10.0, dbfs / 20), phase};
}

// A tone with harmonics at the given levels below it.
std::vector<TTone> Harmonic(double frequency, double dbfs, double full, std::initializer_list<double> below) {
  // With {70, 80, 95} below 1000 Hz at -1 dBFS, this adds 2000 Hz at -71, 3000 Hz at -81 and 4000
  // Hz at -96 dBFS, each harmonic h with phase 0.3 * h.
  std::vector<TTone> tones{Tone(frequency, dbfs, full)};
  double h = 2;
  for (double db : below) {
    tones.push_back(Tone(frequency * h, dbfs - db, full, 0.3 * h));
    h += 1;
  }
  return tones;
}

// Each entry gives name, bits and seconds, then per channel its tones, noise RMS, offset and
// silent seconds. Any change here changes the PCM and its hash, so the golden files must be
// recorded again.
std::vector<TRecording> Recordings() {
  return {
      {"tone16-mono", 16, 1, {{Harmonic(1000, -1, kFull16, {70, 80, 95}), 2.0}}},
      {"tone16-stereo",
       16,
       1,
       {{Harmonic(997, -3, kFull16, {60, 75}), 1.5},
        {Harmonic(1234.5, -20, kFull16, {50}), 4.0, 300}}},
      {"tone24-stereo",
       24,
       1,
       {{Harmonic(1000, -1, kFull24, {100, 110, 120}), 8.0},
        {{Tone(440, -6, kFull24), Tone(5000, -40, kFull24)}, 30.0, -12345}}},
      {"silence16-mono", 16, 2, {{{}, 0.4, 0, 0.75}}},
      {"silence24-stereo", 24, 2, {{{Tone(1000, -140, kFull24)}, 0.6, 0, 0.5}, {{}, 0, 0, 2}}},
      {"dc16-mono", 16, 2, {{{Tone(1500, -10, kFull16)}, 3.0, 5000}}},
      {"clip16-stereo", 16, 2, {{{Tone(1000, 3, kFull16)}, 1.0}, {{Tone(3000, 12, kFull16, 1)}, 5.0, -2000}}},
  };
}

std::string Pcm(const TRecording& r) {
  // Truncated: 1 s gives 48000 frames, 2 s gives 96000.
  const auto frames = static_cast<std::size_t>(r.Seconds * kRate);
  // Clamping bounds of the sample width, the negative end one further than the positive.
  const double lo = r.Bits == 24 ? -8388608 : -32768, hi = r.Bits == 24 ? 8388607 : 32767;
  std::vector<TRandom> noise;
  // One generator per channel, seeded from channel and bits (channel 1 of a 16-bit recording gets
  // 1 + 17 * 16 = 273), so one channel's draws never shift another's.
  for (std::size_t c = 0; c < r.Channels.size(); ++c) noise.emplace_back(c + 17 * r.Bits);
  std::string pcm;
  pcm.reserve(frames * r.Channels.size() * (r.Bits == 24 ? 4 : 2));
  for (std::size_t i = 0; i < frames; ++i)
    for (std::size_t c = 0; c < r.Channels.size(); ++c) {
      const TChannelSignal& ch = r.Channels[c];
      double v = 0;
      // During the silence no noise is drawn, so the noise sequence starts at the first non-silent
      // sample.
      if (static_cast<double>(i) >= ch.SilentSeconds * kRate) {
        v = ch.Offset + ch.NoiseRms * noise[c].Noise();
        for (const TTone& t : ch.Tones)
          v += t.Amplitude * std::sin(2 * std::numbers::pi * t.Frequency * static_cast<double>(i) / kRate + t.Phase);
      }
      // Clamped to the width's range before rounding with nearbyint, so tones above 0 dBFS, as in
      // clip16-stereo, are flat at the rails.
      const auto s = static_cast<std::int32_t>(std::nearbyint(std::min(std::max(v, lo), hi)));
      pcm += static_cast<char>(s & 0xFF);
      pcm += static_cast<char>((s >> 8) & 0xFF);
      if (r.Bits == 24) {
        // A 24-bit sample fills three bytes and a fourth zero byte, not sign-extended.
        pcm += static_cast<char>((s >> 16) & 0xFF);
        pcm += static_cast<char>(0);
      }
    }
  return pcm;
}

// Fingerprints the PCM bytes for the manifest, so a generator that drifted is caught before any
// output is compared.
std::uint64_t Fnv1a(const std::string& s) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ULL;
  return h;
}

// ---------------------------------------------------------------- cases

struct TCase {
  std::string Name;  // also the golden file's name
  std::string Recording;
  std::string Options;
};

std::vector<TCase> Cases() {
  // One case per recording with no --window option, named -rect, then window sweeps over the two
  // stereo tones, then single cases for order and widths; each name is one golden file, so names
  // must stay unique.
  std::vector<TCase> cases;
  for (const TRecording& r : Recordings()) {
    std::string options = "--bits " + std::to_string(r.Bits) + " --channels " + std::to_string(r.Channels.size());
    cases.push_back({std::string(r.Name) + "-rect", r.Name, options});
  }
  for (const char* window : {"none", "bartlett", "blackman", "hamming", "hanning", "kaiser", "cossum", "flattop"})
    cases.push_back({std::string("tone16-stereo-") + window, "tone16-stereo",
                     std::string("--bits 16 --channels 2 --window ") + window});
  for (const char* window : {"hanning", "kaiser", "cossum", "flattop"})
    cases.push_back({std::string("tone24-stereo-") + window, "tone24-stereo",
                     std::string("--bits 24 --channels 2 --window ") + window});
  // The mono cases pass neither --bits nor --channels, so they run with the tool's defaults.
  cases.push_back({"tone16-mono-order8", "tone16-mono", "--order 8"});
  cases.push_back({"tone16-mono-order12-hanning", "tone16-mono", "--order 12 --window hanning"});
  cases.push_back({"tone16-mono-order11-blackman-widths", "tone16-mono",
                   "--order 11 --window blackman --harmonics 3 --dc-width 2 --harmonic-width 10"});
  cases.push_back({"tone16-stereo-order12-flattop-narrow", "tone16-stereo",
                   "--bits 16 --channels 2 --order 12 --window flattop --harmonics 1 --dc-width 0 --harmonic-width 0"});
  cases.push_back({"dc16-mono-kaiser-widths", "dc16-mono", "--window kaiser --harmonics 12 --dc-width 8 --harmonic-width 1"});
  cases.push_back({"silence24-stereo-cossum-order9", "silence24-stereo", "--bits 24 --channels 2 --order 9 --window cossum"});
  cases.push_back({"clip16-stereo-hamming-order13", "clip16-stereo", "--bits 16 --channels 2 --order 13 --window hamming"});
  return cases;
}

// ---------------------------------------------------------------- running

std::string DataDir() { return QV_ANALYZE_GOLDEN_DIR; }

// Single quotes keep a path with spaces as one shell word.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Runs a shell command and returns its standard output; fails the test on a
// non-zero exit.
std::string Capture(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) {
    ADD_FAILURE() << "cannot run " << command;
    return out;
  }
  char buf[65536];
  // Reads until fread gives 0 at the end of the output.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  // pclose gives a wait status; a tool killed by a signal fails the check as well as one exiting
  // non-zero.
  const int status = pclose(p);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  return out;
}

std::string WriteRecording(const TRecording& r) {
  const std::string path = testing::TempDir() + "golden-" + r.Name + ".raw";
  // The temporary stream is closed at the end of this statement, so the file is complete once the
  // path is returned.
  std::ofstream(path, std::ios::binary) << Pcm(r);
  return path;
}

std::string RunTool(const std::string& tool, const TCase& c, const std::string& recording) {
  // The rate always matches kRate, the rate the recordings were made at.
  return Capture(Quote(tool) + " --rate 48000 " + c.Options + " " + Quote(recording));
}

std::map<std::string, std::string> ReadManifest() {
  std::map<std::string, std::string> m;
  std::ifstream in(DataDir() + "recordings.txt");
  // Whitespace-separated name and hash pairs; a missing file gives an empty map, which the
  // comparing test refuses.
  for (std::string name, hash; in >> name >> hash;) m[name] = hash;
  return m;
}

std::string Hex(std::uint64_t v) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// ---------------------------------------------------------------- comparing

// One JSON line of the tool: numbers, nulls and arrays of them, in order.
struct TValue {
  std::string Key;
  bool Null = false;
  double Number = 0;
  std::size_t Index = 0;  // within an array
};

// Accepts only a flat object without spaces, {"key":value,...}, whose values are numbers, nulls or
// arrays of them; each array element becomes its own TValue with its index, an empty array adds
// none, and anything else returns false.
bool ParseLine(const std::string& line, std::vector<TValue>& out) {
  out.clear();
  std::size_t i = 0;
  auto expect = [&](char c) {
    if (i < line.size() && line[i] == c) {
      ++i;
      return true;
    }
    return false;
  };
  auto value = [&](const std::string& key, std::size_t index) {
    TValue v{key, false, 0, index};
    if (line.compare(i, 4, "null") == 0) {
      v.Null = true;
      i += 4;
    } else {
      const char* start = line.c_str() + i;
      char* end = nullptr;
      // strtod reads as much of a number as it can; end == start means there was none.
      v.Number = std::strtod(start, &end);
      if (end == start) return false;
      i += static_cast<std::size_t>(end - start);
    }
    out.push_back(v);
    return true;
  };
  if (!expect('{')) return false;
  while (true) {
    if (!expect('"')) return false;
    // A key runs to the next quote, with no escapes.
    const std::size_t close = line.find('"', i);
    if (close == std::string::npos) return false;
    const std::string key = line.substr(i, close - i);
    i = close + 1;
    if (!expect(':')) return false;
    if (expect('[')) {
      std::size_t index = 0;
      if (!expect(']')) {
        do {
          if (!value(key, index++)) return false;
        } while (expect(','));
        if (!expect(']')) return false;
      }
    } else if (!value(key, 0)) {
      return false;
    }
    // The brace must end the line.
    if (expect('}')) return i == line.size();
    if (!expect(',')) return false;
  }
}

enum class TKind { Exact, Level, Linear };

// Keys are matched whole, so HarmonicBin is Exact though Harmonic is a Level.
TKind KindOf(const std::string& key) {
  for (const char* k : {"Fundamental", "Harmonic", "SINAD", "SNR", "THD", "ENOB", "IntNoiseFloor", "AvgNoise", "SFDR"})
    if (key == k) return TKind::Level;
  for (const char* k : {"FundBinFractional", "DataMean", "DCDataOffset", "PeakFrequency"})
    if (key == k) return TKind::Linear;
  return TKind::Exact;  // channel, frame, bins
}

// Levels within 1e-6 dB (ENOB, a level divided by 6.02, as well), linear
// values within 1e-9 of their size, everything else exactly.
bool Same(TKind kind, double a, double b) {
  // For example, levels -0.5 and -0.5000004 differ by 4e-7 and pass; linear values -0.125 and
  // -0.1250001 differ by 1e-7, beyond the allowed 1.25e-10, and fail.
  switch (kind) {
    case TKind::Exact: return a == b;
    case TKind::Level: return std::fabs(a - b) <= 1e-6;
    // Relative to the larger magnitude; two zeros pass since 0 <= 0.
    case TKind::Linear: return std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b));
  }
  return false;
}

// Compares every line and field; returns the first few differences.
std::vector<std::string> Compare(const std::string& expected, const std::string& actual) {
  // Lines are paired in order, at most five differences gathered. A line that does not parse or
  // has another field count counts once, and comparing goes on with the next line; fields are
  // matched by position.
  std::vector<std::string> diffs;
  std::istringstream e(expected), a(actual);
  std::string le, la;
  std::vector<TValue> ve, va;
  for (int line = 1; diffs.size() < 5; ++line) {
    // Both lines are read before either is checked, so a length difference is named at the first
    // line one side lacks.
    const bool he = static_cast<bool>(std::getline(e, le)), ha = static_cast<bool>(std::getline(a, la));
    if (!he || !ha) {
      if (he != ha) diffs.push_back("the outputs differ in length at line " + std::to_string(line));
      break;
    }
    if (!ParseLine(le, ve) || !ParseLine(la, va) || ve.size() != va.size()) {
      diffs.push_back("line " + std::to_string(line) + " differs in form:\n  golden: " + le + "\n  now:    " + la);
      continue;
    }
    for (std::size_t i = 0; i < ve.size() && diffs.size() < 5; ++i) {
      const TValue& x = ve[i];
      const TValue& y = va[i];
      const bool same = x.Key == y.Key && x.Index == y.Index && x.Null == y.Null &&
                        (x.Null || Same(KindOf(x.Key), x.Number, y.Number));
      if (!same) {
        char text[200];
        std::snprintf(text, sizeof text, "line %d field %s[%zu]: golden %.17g%s, now %.17g%s (%s)", line,
                      x.Key.c_str(), x.Index, x.Number, x.Null ? " (null)" : "", y.Number, y.Null ? " (null)" : "",
                      y.Key.c_str());
        diffs.push_back(text);
      }
    }
  }
  return diffs;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

std::string Decompress(const std::string& path) { return Capture("gzip -dc " + Quote(path)); }

// ---------------------------------------------------------------- tests

TEST(AnalyzeGolden, ComparisonAcceptsRoundingAndCatchesRealChanges) {
  // Eight keys, two of them arrays of two, give ten values; FundBin and HarmonicBin compare
  // exactly, Fundamental and Harmonic as levels, DataMean and DCDataOffset as linear values.
  const std::string base =
      "{\"channel\":0,\"frame\":3,\"FundBin\":21,\"HarmonicBin\":[42,63],\"Fundamental\":-0.5,"
      "\"Harmonic\":[-70.25,55558.01],\"DataMean\":-0.125,\"DCDataOffset\":null}\n";
  std::vector<TValue> v;
  // Without its newline, as getline gives it.
  ASSERT_TRUE(ParseLine(base.substr(0, base.size() - 1), v));
  EXPECT_EQ(v.size(), 10u);
  struct TProbe {
    std::string Now;
    bool Passes;
  };
  auto with = [&](const std::string& from, const std::string& to) {
    std::string s = base;
    // Replaces the first occurrence only; each from-string names one place in base.
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  const TProbe probes[] = {
      {base, true},
      {with("-0.5,", "-0.5000004,"), true},         // within 1e-6 dB
      {with("-0.5,", "-0.500002,"), false},         // beyond it
      {with("-0.125,", "-0.12500000000001,"), true},  // within 1e-9 relative
      {with("-0.125,", "-0.1250001,"), false},
      {with("[42,63]", "[42,64]"), false},          // bins exactly
      {with("null", "0"), false},                   // nulls exactly
      {with("\"frame\":3", "\"frame\":4"), false},
      {base + base, false},                         // line count
  };
  for (const TProbe& p : probes) EXPECT_EQ(Compare(base, p.Now).empty(), p.Passes) << p.Now;
}

TEST(AnalyzeGolden, EveryFieldMatchesTheRecordedOutput) {
  const auto manifest = ReadManifest();
  ASSERT_FALSE(manifest.empty()) << "no golden files in " << DataDir();
  std::map<std::string, std::string> paths;
  for (const TRecording& r : Recordings()) {
    const std::string pcm = Pcm(r);
    // A recording that came out differently would make every comparison moot.
    ASSERT_EQ(manifest.count(r.Name), 1u) << r.Name;
    ASSERT_EQ(manifest.at(r.Name), Hex(Fnv1a(pcm))) << r.Name << " is not the recording the golden files were made from";
    paths[r.Name] = WriteRecording(r);
  }
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    // The golden file's name is the case name plus .jsonl.gz; a missing file decompresses to
    // nothing and fails here.
    const std::string expected = Decompress(DataDir() + c.Name + ".jsonl.gz");
    ASSERT_FALSE(expected.empty()) << c.Name;
    // QV_ANALYZE_TOOL is the tool under test, a path fixed when this test is compiled.
    const auto diffs = Compare(expected, RunTool(QV_ANALYZE_TOOL, c, paths[c.Recording]));
    EXPECT_TRUE(diffs.empty()) << c.Name << ":\n" << Joined(diffs);
  }
  for (const auto& [name, path] : paths) std::remove(path.c_str());
}

// Writes the golden files with the tool named by QV_GOLDEN_TOOL (see the top).
TEST(AnalyzeGolden, DISABLED_RecordGoldenOutputs) {
  const char* tool = std::getenv("QV_GOLDEN_TOOL");
  ASSERT_NE(tool, nullptr) << "set QV_GOLDEN_TOOL to the reference tool";
  // Overwrites the manifest in the source tree with the hashes of the PCM as generated now.
  std::ofstream manifest(DataDir() + "recordings.txt");
  std::map<std::string, std::string> paths;
  for (const TRecording& r : Recordings()) {
    manifest << r.Name << " " << Hex(Fnv1a(Pcm(r))) << "\n";
    paths[r.Name] = WriteRecording(r);
  }
  for (const TCase& c : Cases()) {
    const std::string out = RunTool(tool, c, paths[c.Recording]);
    ASSERT_FALSE(out.empty()) << c.Name;
    const std::string raw = testing::TempDir() + c.Name + ".jsonl";
    std::ofstream(raw, std::ios::binary) << out;
    // gzip -n leaves out the name and time stamp, so the same output always gives the same
    // compressed bytes.
    Capture("gzip -9 -n -c " + Quote(raw) + " > " + Quote(DataDir() + c.Name + ".jsonl.gz"));
    std::remove(raw.c_str());
  }
  for (const auto& [name, path] : paths) std::remove(path.c_str());
}

}  // namespace
