#include "analysis/SLStatsAnalyzer.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <istream>
#include <memory>
#include <new>
#include <ostream>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "analysis/SLNoiseStats.h"
#include "analysis/SLStatsAnalyzerJson.h"
#include "buffers/SLOWPins.h"
#include "buffers/SLRealBuffer.h"
#include "platform/Exceptions.h"

namespace qv {
namespace {

constexpr std::size_t kBufferFrames = 1024;
constexpr double kMinRate = 1, kMaxRate = 10e6;
// What each sample of a frame takes at least in one channel's statistics: the
// frame, the spectrum and the work arrays of the calculation (FFTW's plans
// come on top). Used to refuse what cannot fit before anything is allocated.
constexpr double kMinBytesPerFrameSample = 96;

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

// A width is refused when it leaves no bin to search: the fundamental is
// looked for in bins dc-width + 1 ... N/2 - 1, and the spur outside the band of
// harmonic-width bins around it.
void CheckWidth(const char* flag, std::uint32_t width, int order) {
  const std::int64_t most = (std::int64_t{1} << order) / 2 - 2;
  if (width > most)
    throw EArgumentError(std::string(flag) + ": " + std::to_string(width) + " leaves no bin to search in frames of " +
                         std::to_string(std::int64_t{1} << order) + " samples (at most " + std::to_string(most) +
                         ")");
}

// Megabytes, rounded, for messages.
std::string Megabytes(double bytes) { return std::to_string(static_cast<std::int64_t>(bytes / 1048576 + 0.5)) + " MB"; }

// What the system can still give this process, as far as it tells: the room
// under the address-space limit and the memory available without swapping
// anything out (plus free swap). Infinite when nothing can be read.
double AvailableBytes() {
  double available = INFINITY;
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    std::ifstream statm("/proc/self/statm");
    double pages = 0;
    if (statm >> pages) available = static_cast<double>(limit.rlim_cur) - pages * static_cast<double>(sysconf(_SC_PAGESIZE));
  }
  std::ifstream meminfo("/proc/meminfo");
  double memory = -1, swap = 0;
  std::string key, unit;
  for (double kb = 0; meminfo >> key >> kb >> unit;) {
    if (key == "MemAvailable:") memory = kb * 1024;
    if (key == "SwapFree:") swap = kb * 1024;
  }
  if (memory >= 0) available = std::min(available, memory + swap);
  return available;
}

// Refuses frames too large for the memory at hand before the statistics
// allocate them: the system would otherwise grant the memory on paper and end
// the process (or another one) once it is used.
void CheckMemory(const TSLStatsAnalyzerOptions& o) {
  const double samples = std::ldexp(1.0, o.Order);
  const double need = kMinBytesPerFrameSample * samples * o.Channels;
  const double available = AvailableBytes();
  if (need > available)
    throw EOutOfMemory("out of memory: frames of " + std::to_string(static_cast<std::int64_t>(samples)) +
                       " samples need at least " + Megabytes(need) + " for " + std::to_string(o.Channels) +
                       (o.Channels == 1 ? " channel" : " channels") + ", " + Megabytes(std::max(available, 0.0)) +
                       " are available");
}

// Re-raises a failure of the statistics with the step it happened in; an
// allocation that failed reads "out of memory".
[[noreturn]] void RaiseStep(const std::exception_ptr& failure, const std::string& step) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory("out of memory " + step);
  } catch (const EOutOfMemory&) {
    throw EOutOfMemory("out of memory " + step);
  } catch (const std::exception& e) {
    throw EInvalidOperation(std::string(e.what()) + " (" + step + ")");
  }
}

// Samples of one channel of interleaved little-endian PCM, as doubles:
// 16-bit samples, or 24-bit ones in the low three bytes of 32-bit words.
void Deinterleave(const unsigned char* bytes, std::size_t frames, int bits, std::size_t channels, std::size_t channel,
                  double* out) {
  std::size_t f = 0;
  if (bits == 16) {
    const unsigned char* p = bytes + 2 * channel;
    const std::size_t step = 2 * channels;
#if defined(__SSE2__)
    // Little-endian words, sign-extended to 32 bits.
    const auto convert = [&](__m128i words, std::size_t at) {
      const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(words, words), 16);
      const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(words, words), 16);
      _mm_storeu_pd(out + at, _mm_cvtepi32_pd(lo));
      _mm_storeu_pd(out + at + 2, _mm_cvtepi32_pd(_mm_shuffle_epi32(lo, 0x4E)));
      _mm_storeu_pd(out + at + 4, _mm_cvtepi32_pd(hi));
      _mm_storeu_pd(out + at + 6, _mm_cvtepi32_pd(_mm_shuffle_epi32(hi, 0x4E)));
    };
    if (channels == 1) {
      for (; f + 8 <= frames; f += 8) convert(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * f)), f);
    } else if (channels == 2) {
      // Each 32-bit lane is one frame: the left sample low, the right one high.
      for (; f + 4 <= frames; f += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 4 * f));
        const __m128i s = channel == 0 ? _mm_srai_epi32(_mm_slli_epi32(v, 16), 16) : _mm_srai_epi32(v, 16);
        _mm_storeu_pd(out + f, _mm_cvtepi32_pd(s));
        _mm_storeu_pd(out + f + 2, _mm_cvtepi32_pd(_mm_shuffle_epi32(s, 0x4E)));
      }
    }
#endif
    for (; f < frames; ++f) {
      const unsigned char* s = p + f * step;
      out[f] = static_cast<std::int16_t>(static_cast<std::uint16_t>(s[0] | (s[1] << 8)));
    }
    return;
  }
  const unsigned char* p = bytes + 4 * channel;
  const std::size_t step = 4 * channels;
#if defined(__SSE2__)
  // The top byte of each word is dropped by the shifts, which sign-extend bit 23.
  for (; channels <= 2 && f + 4 <= frames; f += 4) {
    __m128i w;
    if (channels == 1) {
      w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 4 * f));
    } else {
      const __m128i a = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 8 * f)), 0xD8);
      const __m128i b = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 8 * f + 16)), 0xD8);
      w = channel == 0 ? _mm_unpacklo_epi64(a, b) : _mm_unpackhi_epi64(a, b);
    }
    w = _mm_srai_epi32(_mm_slli_epi32(w, 8), 8);
    _mm_storeu_pd(out + f, _mm_cvtepi32_pd(w));
    _mm_storeu_pd(out + f + 2, _mm_cvtepi32_pd(_mm_shuffle_epi32(w, 0x4E)));
  }
#endif
  for (; f < frames; ++f) {
    const unsigned char* s = p + f * step;
    const std::uint32_t word = s[0] | (s[1] << 8) | (static_cast<std::uint32_t>(s[2]) << 16);
    out[f] = static_cast<double>(static_cast<std::int32_t>(word << 8) >> 8);
  }
}

// One channel: a statistics component, fed through a pin as the capture feeds
// the window's own. Its result is written once its peak frequency follows.
class TChannel : public TLockComponent {
 public:
  TChannel(const TSLStatsAnalyzerOptions& o, int channel, std::ostream& out)
      : Out(this, nullptr, nullptr, nullptr, FLock),
        Stats(CreateComponent<TSLNoiseStats>()),
        FChannel(channel),
        FOut(out) {
    const double full = o.Bits == 24 ? 8388607 : 32767;
    Stats->SetMinDataVal(-full);
    Stats->SetMaxDataVal(full);
    Stats->SetWindowType(o.WindowType);
    Stats->SetOrder(o.Order);
    Stats->SetNumHarmonics(o.NumHarmonics);
    Stats->SetDCBinWidth(o.DCBinWidth);
    Stats->SetHarmonicBinWidth(o.HarmonicBinWidth);
    Stats->SetSynchronize(false);
    Stats->SetOnStatsAvailable([this](TSLNoiseStats*, TSLNoiseStatResults& r) {
      FLine.clear();
      AppendJsonResult(FLine, FChannel, Frames, r);
      FPending = true;
    });
    Stats->SetOnFrequencyResult([this](TComponent*, double frequency, double) {
      if (!FPending) return;
      AppendJsonPeakFrequency(FLine, frequency);
      FOut.write(FLine.data(), static_cast<std::streamsize>(FLine.size()));
      ++Frames;
      FPending = false;
    });
    if (!Out.Connect(Stats->InputPin())) throw EInvalidOperation("cannot link the statistics input");
  }

  // Room for `frames` samples, in a buffer nobody else holds any more.
  double* Prepare(std::size_t frames) {
    if (!FBuffer || FBuffer->RefCount() != 1 || FBuffer->GetSize() != frames)
      FBuffer = TSLRealBuffer::CreateSize(static_cast<Cardinal>(frames));
    return FBuffer->Write();
  }
  void Submit() { Out.SubmitBuffer(FBuffer); }

  TSLOWRealSourcePin Out;
  ComponentPtr<TSLNoiseStats> Stats;
  std::int64_t Frames = 0;  // results written

 private:
  IntfPtr<TSLRealBuffer> FBuffer;
  int FChannel;
  std::ostream& FOut;
  std::string FLine;
  bool FPending = false;
};

}  // namespace

std::string StatsAnalyzerUsage() {
  return "usage: quorvane-analyze --rate HZ [--bits 16|24] [--channels 1|2] [--window NAME] [--order 2..30]\n"
         "                        [--harmonics N] [--dc-width N] [--harmonic-width N] [FILE|-]\n"
         "Reads raw little-endian PCM (16-bit, or 24-bit in the low three bytes of 32-bit words;\n"
         "mono or interleaved stereo) and prints one JSON line per statistics result.\n"
         "Rates from 1 Hz to 10 MHz. Windows: none rect bartlett blackman hamming hanning kaiser cossum flattop.\n"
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
      if (o.SampleRate < kMinRate || o.SampleRate > kMaxRate)
        throw EArgumentError("--rate: expected a rate from 1 Hz to 10 MHz, got \"" + v + "\"");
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
  // The widths against the order, whichever came first.
  CheckWidth("--dc-width", o.DCBinWidth, o.Order);
  CheckWidth("--harmonic-width", o.HarmonicBinWidth, o.Order);
  return o;
}

std::int64_t RunStatsAnalyzer(const TSLStatsAnalyzerOptions& o, std::istream& in, std::ostream& out,
                              std::ostream* warnings) {
  const std::size_t sampleBytes = o.Bits == 24 ? 4 : 2;
  const auto channelCount = static_cast<std::size_t>(o.Channels);
  const std::size_t frameBytes = sampleBytes * channelCount;
  const std::int64_t frameSize = std::int64_t{1} << o.Order;
  CheckMemory(o);
  std::vector<ComponentPtr<TChannel>> channels;
  for (std::size_t c = 0; c < channelCount; ++c) channels.push_back(CreateComponent<TChannel>(o, static_cast<int>(c), out));
  const auto step = [&](std::size_t c, const char* what) {
    return what + std::string(" of channel ") + std::to_string(c) + " (frames of " + std::to_string(frameSize) +
           " samples)";
  };
  for (std::size_t c = 0; c < channelCount; ++c) {
    channels[c]->Out.Notify(MakeOperation<TOWStartSampleRateOperation>(o.SampleRate));
    if (auto failure = channels[c]->Stats->StreamFailure()) RaiseStep(failure, step(c, "setting up the statistics"));
  }
  std::vector<unsigned char> bytes(kBufferFrames * frameBytes);
  std::int64_t fed = 0;  // samples per channel
  std::size_t total = 0, leftover = 0;
  while (in) {
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    total += got;
    const std::size_t frames = got / frameBytes;
    // Only the last read can come short, so this is the stream's tail.
    leftover = got % frameBytes;
    if (frames == 0) break;
    fed += static_cast<std::int64_t>(frames);
    for (std::size_t c = 0; c < channelCount; ++c) {
      TChannel& ch = *channels[c];
      Deinterleave(bytes.data(), frames, o.Bits, channelCount, c, ch.Prepare(frames));
      ch.Submit();
      // Frames follow back to back: every completed one must have given a line.
      if (ch.Frames != fed >> o.Order) {
        const std::string what = "measuring frame " + std::to_string(ch.Frames);
        if (auto failure = ch.Stats->StreamFailure()) RaiseStep(failure, step(c, what.c_str()));
        throw EInvalidOperation("no result " + step(c, what.c_str()));
      }
    }
  }
  for (auto& ch : channels) ch->Out.Stop();
  if (in.bad()) throw EReadError("error reading the input; the results above stop where the reading failed");
  if (warnings) {
    if (fed < frameSize)
      *warnings << "warning: no complete frame: " << total << " bytes, a frame is "
                << static_cast<std::uint64_t>(frameSize) * frameBytes << " bytes\n";
    else if (leftover != 0)
      *warnings << "warning: " << leftover << " trailing byte(s) not measured: a frame is " << frameBytes
                << " bytes\n";
  }
  out.flush();
  if (!out) throw EWriteError("error writing the results");
  std::int64_t lines = 0;
  for (auto& ch : channels) lines += ch->Frames;
  return lines;
}

}  // namespace qv
