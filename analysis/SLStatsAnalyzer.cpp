#include "analysis/SLStatsAnalyzer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <istream>
#include <memory>
#include <ostream>

#include "analysis/SLNoiseStats.h"
#include "buffers/SLOWPins.h"
#include "buffers/SLRealBuffer.h"
#include "platform/Exceptions.h"

namespace qv {
namespace {

constexpr std::size_t kBufferFrames = 1024;

struct TWindowName {
  const char* Name;
  TSLExtendedWindowType Type;
};
constexpr TWindowName kWindowNames[] = {
    {"none", TSLExtendedWindowType::xwtNone},         {"rect", TSLExtendedWindowType::xwtRect},
    {"bartlett", TSLExtendedWindowType::xwtBartlett}, {"blackman", TSLExtendedWindowType::xwtBlackman},
    {"hamming", TSLExtendedWindowType::xwtHamming},   {"hanning", TSLExtendedWindowType::xwtHanning},
    {"kaiser", TSLExtendedWindowType::xwtKaiser},     {"cossum", TSLExtendedWindowType::xwtCosSum},
    {"flattop", TSLExtendedWindowType::xwtFlatTop},
};

std::int64_t ParseInteger(const std::string& flag, const std::string& text, std::int64_t min,
                          std::int64_t max) {
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < min || v > max)
    throw EArgumentError(flag + ": expected a whole number from " + std::to_string(min) + " to " +
                         std::to_string(max) + ", got \"" + text + "\"");
  return v;
}

// Shortest text that reads back as the same double; null for what JSON cannot hold.
void Number(std::string& s, double v) {
  if (!std::isfinite(v)) {
    s += "null";
    return;
  }
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  s.append(buf, r.ptr);
}

void WriteResult(std::string& s, int channel, std::int64_t frame, const TSLNoiseStatResults& r, double peak);

// One channel: a statistics component, fed through a pin as the capture feeds
// the window's own, whose result is written once its peak frequency follows.
class TChannel : public TLockComponent {
 public:
  TChannel(const TSLStatsAnalyzerOptions& o, int channel, std::ostream& out, std::int64_t& lines)
      : Out(this, nullptr, nullptr, nullptr, FLock), Stats(CreateComponent<TSLNoiseStats>()) {
    const double full = o.Bits == 24 ? 8388607 : 32767;
    Stats->SetMinDataVal(-full);
    Stats->SetMaxDataVal(full);
    Stats->SetWindowType(o.WindowType);
    Stats->SetOrder(o.Order);
    Stats->SetNumHarmonics(o.NumHarmonics);
    Stats->SetDCBinWidth(o.DCBinWidth);
    Stats->SetHarmonicBinWidth(o.HarmonicBinWidth);
    Stats->SetSynchronize(false);
    Stats->SetOnStatsAvailable(
        [this](TSLNoiseStats*, TSLNoiseStatResults& r) { Result = TSLNoiseStatResults::CreateCopy(r); });
    Stats->SetOnFrequencyResult([this, channel, &out, &lines](TComponent*, double frequency, double) {
      if (!Result) return;
      Line.clear();
      WriteResult(Line, channel, Frames++, *Result, frequency);
      out << Line;
      ++lines;
      Result.reset();
    });
    if (!Out.Connect(Stats->InputPin())) throw EInvalidOperation("cannot link the statistics input");
  }
  TSLOWRealSourcePin Out;
  ComponentPtr<TSLNoiseStats> Stats;
  std::vector<double> Input;

 private:
  std::unique_ptr<TSLNoiseStatResults> Result;
  std::string Line;
  std::int64_t Frames = 0;
};

void WriteResult(std::string& s, int channel, std::int64_t frame, const TSLNoiseStatResults& r, double peak) {
  s += "{\"channel\":";
  s += std::to_string(channel);
  s += ",\"frame\":";
  s += std::to_string(frame);
  auto field = [&](const char* name, double v) {
    s += ",\"";
    s += name;
    s += "\":";
    Number(s, v);
  };
  field("FundBin", r.FundBin());
  field("FundBinFractional", r.FundBinFractional());
  s += ",\"HarmonicBin\":[";
  for (std::uint32_t i = 0; i < r.NumHarmonics(); ++i) {
    if (i) s += ',';
    s += std::to_string(r.HarmonicBin(i));
  }
  s += ']';
  field("Fundamental", r.Fundamental());
  s += ",\"Harmonic\":[";
  for (std::uint32_t i = 0; i < r.NumHarmonics(); ++i) {
    if (i) s += ',';
    Number(s, r.Harmonic(i));
  }
  s += ']';
  field("SINAD", r.SINAD());
  field("SNR", r.SNR());
  field("THD", r.THD());
  field("ENOB", r.ENOB());
  field("IntNoiseFloor", r.IntNoiseFloor());
  field("AvgNoise", r.AvgNoise());
  field("SFDR", r.SFDR());
  field("SFDRBin", r.SFDRBin());
  field("DataMean", r.DataMean());
  field("DCDataOffset", r.DCDataOffset());
  field("PeakFrequency", peak);
  s += "}\n";
}

}  // namespace

std::string StatsAnalyzerUsage() {
  return "usage: quorvane-analyze --rate HZ [--bits 16|24] [--channels 1|2] [--window NAME] [--order 2..30]\n"
         "                        [--harmonics N] [--dc-width N] [--harmonic-width N] [FILE|-]\n"
         "Reads raw little-endian PCM (16-bit, or 24-bit in the low three bytes of 32-bit words;\n"
         "mono or interleaved stereo) and prints one JSON line per statistics result.\n"
         "Windows: none rect bartlett blackman hamming hanning kaiser cossum flattop.\n"
         "Defaults: 16 bits, 1 channel, rect, order 10, 7 harmonics, widths 5.\n";
}

TSLStatsAnalyzerOptions ParseStatsAnalyzerArguments(const std::vector<std::string>& args) {
  TSLStatsAnalyzerOptions o;
  bool haveRate = false, haveInput = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // "-" alone is standard input; anything else that starts with "-" is meant as an option.
    if (a.empty() || a[0] != '-' || a == "-") {
      if (haveInput) throw EArgumentError("more than one input: \"" + a + "\"");
      o.Input = a;
      haveInput = true;
      continue;
    }
    static const char* const kFlags[] = {"--rate",  "--bits",      "--channels", "--window",
                                         "--order", "--harmonics", "--dc-width", "--harmonic-width"};
    if (std::find(std::begin(kFlags), std::end(kFlags), a) == std::end(kFlags))
      throw EArgumentError("unknown option \"" + a + "\"");
    if (i + 1 >= args.size()) throw EArgumentError(a + ": missing value");
    const std::string& v = args[++i];
    if (a == "--rate") {
      // Plain decimal only: no hexadecimal, no blanks, no "inf".
      const auto [end, ec] =
          std::from_chars(v.data(), v.data() + v.size(), o.SampleRate, std::chars_format::general);
      if (v.empty() || ec != std::errc() || end != v.data() + v.size() || !(o.SampleRate > 0) ||
          !std::isfinite(o.SampleRate))
        throw EArgumentError("--rate: expected a positive number, got \"" + v + "\"");
      haveRate = true;
    } else if (a == "--bits") {
      o.Bits = static_cast<int>(ParseInteger(a, v, 16, 24));
      if (o.Bits != 16 && o.Bits != 24) throw EArgumentError("--bits: expected 16 or 24, got \"" + v + "\"");
    } else if (a == "--channels") {
      o.Channels = static_cast<int>(ParseInteger(a, v, 1, 2));
    } else if (a == "--window") {
      bool found = false;
      for (const TWindowName& w : kWindowNames)
        if (v == w.Name) {
          o.WindowType = w.Type;
          found = true;
        }
      if (!found) throw EArgumentError("--window: unknown window \"" + v + "\"");
    } else if (a == "--order") {
      o.Order = static_cast<int>(ParseInteger(a, v, 2, 30));
    } else if (a == "--harmonics") {
      o.NumHarmonics = static_cast<std::uint32_t>(ParseInteger(a, v, 1, 1000));
    } else if (a == "--dc-width") {
      o.DCBinWidth = static_cast<std::uint32_t>(ParseInteger(a, v, 0, 0xFFFFFFFFLL));
    } else if (a == "--harmonic-width") {
      o.HarmonicBinWidth = static_cast<std::uint32_t>(ParseInteger(a, v, 0, 0xFFFFFFFFLL));
    } else {
      throw EArgumentError("unknown option \"" + a + "\"");
    }
  }
  if (!haveRate) throw EArgumentError("--rate is required");
  return o;
}

std::int64_t RunStatsAnalyzer(const TSLStatsAnalyzerOptions& o, std::istream& in, std::ostream& out,
                              std::ostream* warnings) {
  const std::size_t sampleBytes = o.Bits == 24 ? 4 : 2;
  const auto channelCount = static_cast<std::size_t>(o.Channels);
  const std::size_t frameBytes = sampleBytes * channelCount;
  std::int64_t lines = 0;
  std::vector<ComponentPtr<TChannel>> channels;
  for (std::size_t c = 0; c < channelCount; ++c)
    channels.push_back(CreateComponent<TChannel>(o, static_cast<int>(c), out, lines));
  for (auto& ch : channels) ch->Out.Notify(MakeOperation<TOWStartSampleRateOperation>(o.SampleRate));
  std::vector<unsigned char> bytes(kBufferFrames * frameBytes);
  std::size_t leftover = 0;
  while (in) {
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    const std::size_t frames = got / frameBytes;
    // Only the last read can come short, so this is the stream's tail.
    leftover = got % frameBytes;
    if (frames == 0) break;
    for (std::size_t c = 0; c < channelCount; ++c) {
      TChannel& ch = *channels[c];
      ch.Input.resize(frames);
      for (std::size_t f = 0; f < frames; ++f) {
        const unsigned char* p = &bytes[f * frameBytes + c * sampleBytes];
        if (sampleBytes == 2) {
          ch.Input[f] = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
        } else {
          const std::uint32_t word = p[0] | (p[1] << 8) | (static_cast<std::uint32_t>(p[2]) << 16);
          ch.Input[f] = static_cast<double>(static_cast<std::int32_t>(word << 8) >> 8);
        }
      }
      ch.Out.SubmitBuffer(TSLRealBuffer::CreateData(ch.Input.data(), static_cast<Cardinal>(frames)));
    }
  }
  for (auto& ch : channels) ch->Out.Stop();
  if (in.bad()) throw EReadError("error reading the input; the results above stop where the reading failed");
  if (leftover != 0 && warnings)
    *warnings << "warning: " << leftover << " trailing byte(s) not measured: a frame is " << frameBytes
              << " bytes\n";
  out.flush();
  if (!out) throw EWriteError("error writing the results");
  return lines;
}

}  // namespace qv
