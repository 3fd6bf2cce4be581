#include "analysis/SLStatsAnalyzer.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <istream>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <string_view>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "analysis/SLNoiseStats.h"
#include "analysis/SLNoiseStatsEngine.h"
#include "analysis/SLStatsAnalyzerJson.h"
#include "buffers/SLOWPins.h"
#include "buffers/SLOperations.h"
#include "buffers/SLRealBuffer.h"
#include "platform/AvailableMemory.h"
#include "platform/Exceptions.h"

namespace qv {
namespace {

// The capture's buffer: lines come out in the order a feed of this many frames
// at a time gives them. The tool sends several such blocks at once.
constexpr std::size_t kBlockFrames = 1024;
constexpr std::size_t kBlocksPerBuffer = 16;
constexpr double kMinRate = 1, kMaxRate = 10e6;
constexpr const char* kWriteErrorMessage = "error writing the results";
// What the process itself takes besides the statistics: code, libraries and
// the tool's own buffers (a run at order 12 peaks near 11 MB).
constexpr double kProcessBytes = 24.0 * 1048576;
// The refinement of the fundamental keeps the window's main lobe interpolated
// to 1/u of a bin (u = 4 x harmonics): per interpolated value 16 bytes, its
// zero-padded time form 8, and the plans of a transform of that length, about
// 48 in all. The lobes of the windows offered span at most 143 bins
// (Bartlett's) or about sqrt(N)/2 (Kaiser's, which widens with the frame).
constexpr double kBytesPerLobeValue = 48;
constexpr double kMinLobeBins = 160;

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
// harmonic-width bins around it. A default the user never typed says so.
void CheckWidth(const char* flag, std::uint32_t width, bool given, int order) {
  const std::int64_t most = (std::int64_t{1} << order) / 2 - 2;
  if (width > most)
    throw EArgumentError(std::string(flag) + ": " + std::to_string(width) + (given ? "" : " (the default)") +
                         " leaves no bin to search in frames of " + std::to_string(std::int64_t{1} << order) +
                         " samples (at most " + std::to_string(most) + ")");
}

// Megabytes, rounded, for messages.
std::string Megabytes(double bytes) { return std::to_string(static_cast<std::int64_t>(bytes / 1048576 + 0.5)) + " MB"; }

}  // namespace

double StatsAnalyzerMemoryNeed(const TSLStatsAnalyzerOptions& o) {
  const double samples = std::ldexp(1.0, o.Order);
  double perChannel = kStatsAnalyzerBytesPerFrameSample * samples;
  if (StatsWindowTraits(o.WindowType).Refine) {
    const double u = 4.0 * std::max<std::uint32_t>(o.NumHarmonics, 1);
    perChannel += kBytesPerLobeValue * u * std::max(kMinLobeBins, std::sqrt(samples));
  }
  return kProcessBytes + perChannel * o.Channels;
}

namespace {

// Refuses frames too large for the memory at hand before the statistics
// allocate them: the system would otherwise grant the memory on paper and end
// the process (or another one) once it is used.
void CheckMemory(const TSLStatsAnalyzerOptions& o) {
  const double samples = std::ldexp(1.0, o.Order);
  const double need = StatsAnalyzerMemoryNeed(o);
  const double available = AvailableMemoryBytes(o.SystemRoot);
  if (need > available)
    throw EOutOfMemory("out of memory: frames of " + std::to_string(static_cast<std::int64_t>(samples)) +
                       " samples need at least " + Megabytes(need) + " for " + std::to_string(o.Channels) +
                       (o.Channels == 1 ? " channel" : " channels") + ", " + Megabytes(std::max(available, 0.0)) +
                       " are available");
}

// The message of a failure of the statistics, composed in room reserved
// before anything is measured: once memory has run out for good, naming the
// failure must take none. What does not fit is cut off.
class TFailureMessage {
 public:
  static constexpr std::size_t kRoom = 512;
  TFailureMessage() { FText.reserve(kRoom); }
  TFailureMessage& operator<<(std::string_view text) {
    FText.append(text.substr(0, FText.capacity() - FText.size()));
    return *this;
  }
  TFailureMessage& operator<<(std::int64_t v) {
    char digits[24];
    const char* end = std::to_chars(digits, digits + 24, v).ptr;
    return *this << std::string_view(digits, static_cast<std::size_t>(end - digits));
  }
  // The text, moved out (the exception takes it without a copy).
  std::string Take() { return std::move(FText); }

 private:
  std::string FText;
};

// The step a failure of the statistics happened in: "<what> of channel C
// (frames of N samples)", what naming the frame when there is one.
struct TFailureStep {
  const char* What;
  std::int64_t Frame;  // -1: none
  std::size_t Channel;
  std::int64_t FrameSize;
};

TFailureMessage& operator<<(TFailureMessage& m, const TFailureStep& step) {
  m << step.What;
  if (step.Frame >= 0) m << " " << step.Frame;
  return m << " of channel " << static_cast<std::int64_t>(step.Channel) << " (frames of " << step.FrameSize
           << " samples)";
}

// Re-raises a failure of the statistics with the step it happened in; an
// allocation that failed reads "out of memory".
[[noreturn]] void RaiseStep(const std::exception_ptr& failure, TFailureMessage& message, const TFailureStep& step) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
  } catch (const EOutOfMemory&) {
  } catch (const std::exception& e) {
    message << e.what() << " (" << step << ")";
    throw EInvalidOperation(message.Take());
  }
  message << "out of memory " << step;
  throw EOutOfMemory(message.Take());
}

// Samples of one channel of interleaved little-endian PCM, as doubles:
// 16-bit samples, or 24-bit ones in the low three bytes of 32-bit words. The
// vector forms below do the frames they can; this does the rest, from `f`.
void DeinterleaveTail(const unsigned char* bytes, std::size_t f, std::size_t frames, int bits, std::size_t channels,
                      std::size_t channel, double* out) {
  if (bits == 16) {
    for (const unsigned char* s = bytes + 2 * (f * channels + channel); f < frames; ++f, s += 2 * channels)
      out[f] = static_cast<std::int16_t>(static_cast<std::uint16_t>(s[0] | (s[1] << 8)));
    return;
  }
  for (const unsigned char* s = bytes + 4 * (f * channels + channel); f < frames; ++f, s += 4 * channels) {
    const std::uint32_t word = s[0] | (s[1] << 8) | (static_cast<std::uint32_t>(s[2]) << 16);
    out[f] = static_cast<double>(static_cast<std::int32_t>(word << 8) >> 8);
  }
}

#if defined(__SSE2__)
// Four samples of the channel, sign-extended to 32 bits, from 16 bytes of
// little-endian PCM: four 16-bit stereo frames (the left sample in the low
// half of each 32-bit lane), or four 24-bit words.
template <int kBits, int kChannel>
__m128i FourSamples(__m128i v) {
  if constexpr (kBits == 16) return kChannel == 0 ? _mm_srai_epi32(_mm_slli_epi32(v, 16), 16) : _mm_srai_epi32(v, 16);
  // The top byte of each word is dropped by the shifts, which sign-extend bit 23.
  return _mm_srai_epi32(_mm_slli_epi32(v, 8), 8);
}

// Mono 16-bit: eight samples from 16 bytes; stereo and 24-bit: four at a time
// (24-bit stereo first gathers the channel's words of two loads).
template <int kBits, int kChannels, int kChannel>
std::size_t DeinterleaveSse2(const unsigned char* bytes, std::size_t frames, double* out) {
  std::size_t f = 0;
  const auto load = [bytes](std::size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at)); };
  const auto store4 = [out](std::size_t at, __m128i s) {
    _mm_storeu_pd(out + at, _mm_cvtepi32_pd(s));
    _mm_storeu_pd(out + at + 2, _mm_cvtepi32_pd(_mm_shuffle_epi32(s, 0x4E)));
  };
  if constexpr (kBits == 16 && kChannels == 1) {
    for (; f + 8 <= frames; f += 8) {
      const __m128i w = load(2 * f);
      store4(f, _mm_srai_epi32(_mm_unpacklo_epi16(w, w), 16));
      store4(f + 4, _mm_srai_epi32(_mm_unpackhi_epi16(w, w), 16));
    }
  } else if constexpr (kBits == 24 && kChannels == 2) {
    for (; f + 4 <= frames; f += 4) {
      const __m128i a = _mm_shuffle_epi32(load(8 * f), 0xD8), b = _mm_shuffle_epi32(load(8 * f + 16), 0xD8);
      store4(f, FourSamples<24, kChannel>(kChannel == 0 ? _mm_unpacklo_epi64(a, b) : _mm_unpackhi_epi64(a, b)));
    }
  } else {
    for (; f + 4 <= frames; f += 4) store4(f, FourSamples<kBits, kChannel>(load(4 * f)));
  }
  return f;
}
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QV_ANALYZER_AVX 1
// 16-bit stereo, the common recording, four frames per conversion to doubles.
template <int kChannel>
__attribute__((target("avx"))) std::size_t DeinterleaveStereo16Avx(const unsigned char* bytes, std::size_t frames,
                                                                     double* out) {
  std::size_t f = 0;
  for (; f + 8 <= frames; f += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 4 * f));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 4 * f + 16));
    if constexpr (kChannel == 0) {
      _mm256_storeu_pd(out + f, _mm256_cvtepi32_pd(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16)));
      _mm256_storeu_pd(out + f + 4, _mm256_cvtepi32_pd(_mm_srai_epi32(_mm_slli_epi32(b, 16), 16)));
    } else {
      _mm256_storeu_pd(out + f, _mm256_cvtepi32_pd(_mm_srai_epi32(a, 16)));
      _mm256_storeu_pd(out + f + 4, _mm256_cvtepi32_pd(_mm_srai_epi32(b, 16)));
    }
  }
  return f;
}
#endif

}  // namespace

void DeinterleavePcm(const unsigned char* bytes, std::size_t frames, int bits, std::size_t channels,
                     std::size_t channel, double* out, TSLVectorPath path) {
  Check((bits == 16 || bits == 24) && channel < channels, "no such samples in the PCM");
  std::size_t f = 0;
#if defined(QV_ANALYZER_AVX)
  if (bits == 16 && channels == 2 && path == TSLVectorPath::Avx && VectorPathAvailable(path))
    f = channel == 0 ? DeinterleaveStereo16Avx<0>(bytes, frames, out) : DeinterleaveStereo16Avx<1>(bytes, frames, out);
  else
#endif
#if defined(__SSE2__)
  if (channels == 1)
    f = bits == 16 ? DeinterleaveSse2<16, 1, 0>(bytes, frames, out) : DeinterleaveSse2<24, 1, 0>(bytes, frames, out);
  else if (channels == 2 && bits == 16)
    f = channel == 0 ? DeinterleaveSse2<16, 2, 0>(bytes, frames, out) : DeinterleaveSse2<16, 2, 1>(bytes, frames, out);
  else if (channels == 2)
    f = channel == 0 ? DeinterleaveSse2<24, 2, 0>(bytes, frames, out) : DeinterleaveSse2<24, 2, 1>(bytes, frames, out);
#endif
  (void)path;
  DeinterleaveTail(bytes, f, frames, bits, channels, channel, out);
}

namespace {

// One channel: a statistics component, fed through a pin as the capture feeds
// the window's own. Its lines are kept until they are written in order: each
// result is complete once its peak frequency follows.
class TChannel : public TLockComponent {
 public:
  TChannel(const TSLStatsAnalyzerOptions& o, int channel)
      : Out(this, nullptr, nullptr, nullptr, FLock),
        Stats(CreateComponent<TSLNoiseStats>()),
        FChannel(channel),
        FOrder(o.Order) {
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
      FLineStart = FLines.size();
      AppendJsonResult(FLines, FChannel, Frames, r);
      FPending = true;
    });
    Stats->SetOnFrequencyResult([this](TComponent*, double frequency, double) {
      if (!FPending) return;
      AppendJsonPeakFrequency(FLines, frequency);
      FEnds.push_back({BlockOf(Frames), FLines.size()});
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
  // The operation is made here rather than by SubmitBuffer, which would
  // swallow a failure to make it: the buffer would go unmeasured unsaid.
  void Submit() { Out.Notify(MakeOperation<TOWSuppliedBufferOperation>(FBuffer)); }

  // The block of kBlockFrames input frames in which frame `frame` of this
  // channel ends.
  std::int64_t BlockOf(std::int64_t frame) const {
    return (((frame + 1) << FOrder) - 1) / static_cast<std::int64_t>(kBlockFrames);
  }
  // The lines kept, each with the block its frame ended in, ascending.
  struct TLineEnd {
    std::int64_t Block;
    std::size_t End;  // in Lines()
  };
  const std::string& Lines() const { return FLines; }
  const std::vector<TLineEnd>& Ends() const { return FEnds; }
  void ForgetLines() {
    // A result still waiting for its peak frequency keeps its start.
    FLines.erase(0, FPending ? FLineStart : FLines.size());
    FLineStart = 0;
    FEnds.clear();
    Written = 0;
  }

  std::size_t Written = 0;  // lines of Ends() written out

  TSLOWRealSourcePin Out;
  ComponentPtr<TSLNoiseStats> Stats;
  std::int64_t Frames = 0;  // results completed
  bool Failed = false;      // fed no more once its statistics failed

 private:
  IntfPtr<TSLRealBuffer> FBuffer;
  int FChannel;
  int FOrder;
  std::string FLines;
  std::size_t FLineStart = 0;
  std::vector<TLineEnd> FEnds;
  bool FPending = false;
};

// Writes the lines kept by the channels in the order a feed of kBlockFrames at
// a time, channel by channel, gives them: by the block each frame ended in,
// then by channel. Lines of blocks after `lastBlock`, and of `lastBlock` for
// channels after `lastChannel`, are not written (a channel failed there).
// Allocates nothing, so the lines before a failure reach `out` also when
// memory has run out; a channel's lines that follow each other go out in one
// write.
void WriteLines(std::vector<ComponentPtr<TChannel>>& channels, std::ostream& out,
                std::int64_t lastBlock = INT64_MAX, std::size_t lastChannel = SIZE_MAX) {
  // The channel whose next line comes first, or channels.size() when none is left.
  const auto nextLine = [&] {
    std::size_t pick = channels.size();
    std::int64_t block = INT64_MAX;
    for (std::size_t c = 0; c < channels.size(); ++c) {
      const TChannel& ch = *channels[c];
      if (ch.Written < ch.Ends().size() && ch.Ends()[ch.Written].Block < block) {
        block = ch.Ends()[ch.Written].Block;
        pick = c;
      }
    }
    return pick == channels.size() || block > lastBlock || (block == lastBlock && pick > lastChannel)
               ? channels.size()
               : pick;
  };
  for (std::size_t pick = nextLine(); pick != channels.size();) {
    TChannel& ch = *channels[pick];
    const std::size_t begin = ch.Written == 0 ? 0 : ch.Ends()[ch.Written - 1].End;
    std::size_t next;
    do {
      ++ch.Written;
    } while ((next = nextLine()) == pick);
    out.write(ch.Lines().data() + begin, static_cast<std::streamsize>(ch.Ends()[ch.Written - 1].End - begin));
    pick = next;
  }
  for (auto& ch : channels) ch->ForgetLines();
}

// A failure of the statistics met while a read was fed: the channel and the
// frame it was measuring, and the block of kBlockFrames input frames that
// frame ends in, where a feed block by block would have met it.
struct TFeedFailure {
  std::int64_t Block;
  std::size_t Channel;
  std::int64_t Frame;
  std::exception_ptr Error;  // null when the statistics only gave no result

  // Met first by a feed block by block, channel by channel.
  bool Before(const TFeedFailure& other) const {
    return Block != other.Block ? Block < other.Block : Channel < other.Channel;
  }
};

// How many frames of a read channel `channel` is fed once `failure` was met:
// what a feed block by block gives it before the failing frame's line, that is
// the blocks up to and including the failure's for the channels before the
// failing one, the blocks before it for those after, none for the failing one.
// The read holds frames `start` on of the stream, `frames` of them. Assumes
// reads start on a block boundary and the failure's block is not before the
// read's first (the failing frame ends after what its channel was fed before).
// That block may lie past the read (frames longer than a read, a failure while
// the first part of one was collected): the others then get the whole read,
// and the next reads up to it. Never more than `frames`: a channel is fed no
// more than was read.
std::size_t FramesBeforeFailure(const TFeedFailure& failure, std::size_t channel, std::int64_t start,
                                std::size_t frames) {
  const auto blockFrames = static_cast<std::int64_t>(kBlockFrames);
  Check(start >= 0 && start % blockFrames == 0 && failure.Block >= start / blockFrames,
        "a failure placed before the read it was met in");
  if (channel == failure.Channel) return 0;
  const std::int64_t blocks = failure.Block - start / blockFrames + (channel < failure.Channel ? 1 : 0);
  const auto blocksRead = static_cast<std::int64_t>((frames + kBlockFrames - 1) / kBlockFrames);
  const std::size_t before = blocks >= blocksRead ? frames : static_cast<std::size_t>(blocks) * kBlockFrames;
  Check(before <= frames, "a channel fed more than was read");
  return before;
}

}  // namespace

const char* StatsAnalyzerUsage() {
  return "usage: quorvane-analyze --rate HZ [--bits 16|24] [--channels 1|2] [--window NAME] [--order 2..30]\n"
         "                        [--harmonics N] [--dc-width N] [--harmonic-width N] [FILE|-]\n"
         "Reads raw little-endian PCM (16-bit, or 24-bit in the low three bytes of 32-bit words;\n"
         "mono or interleaved stereo) and prints one JSON line per statistics result.\n"
         "Rates from 1 Hz to 10 MHz. Windows: none rect bartlett blackman hamming hanning kaiser cossum flattop.\n"
         "Defaults: 16 bits, 1 channel, rect, order 10, 7 harmonics, widths 5.\n";
}

TSLStatsAnalyzerOptions ParseStatsAnalyzerArguments(const std::vector<std::string>& args) {
  TSLStatsAnalyzerOptions o;
  bool haveRate = false, haveInput = false, haveDCWidth = false, haveHarmonicWidth = false;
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
      haveDCWidth = true;
    } else if (a == "--harmonic-width") {
      o.HarmonicBinWidth = static_cast<std::uint32_t>(ParseInteger(a, v, 0, 0xFFFFFFFFLL));
      haveHarmonicWidth = true;
    } else {
      throw EArgumentError("unknown option \"" + a + "\"");
    }
  }
  if (!haveRate) throw EArgumentError("--rate is required");
  // The widths against the order, whichever came first.
  CheckWidth("--dc-width", o.DCBinWidth, haveDCWidth, o.Order);
  CheckWidth("--harmonic-width", o.HarmonicBinWidth, haveHarmonicWidth, o.Order);
  return o;
}

std::int64_t RunStatsAnalyzer(const TSLStatsAnalyzerOptions& o, std::istream& in, std::ostream& out,
                              std::ostream* warnings) {
  // Options set by code rather than parsed could otherwise divide by zero or
  // shift past the word.
  Check((o.Bits == 16 || o.Bits == 24) && (o.Channels == 1 || o.Channels == 2) && o.Order >= 2 && o.Order <= 30,
        "analyzer options outside the ranges of its arguments");
  const std::size_t sampleBytes = o.Bits == 24 ? 4 : 2;
  const auto channelCount = static_cast<std::size_t>(o.Channels);
  const std::size_t frameBytes = sampleBytes * channelCount;
  const std::int64_t frameSize = std::int64_t{1} << o.Order;
  CheckMemory(o);
  TFailureMessage message;
  std::vector<ComponentPtr<TChannel>> channels;
  for (std::size_t c = 0; c < channelCount; ++c) channels.push_back(CreateComponent<TChannel>(o, static_cast<int>(c)));
  for (std::size_t c = 0; c < channelCount; ++c) {
    channels[c]->Out.Notify(MakeOperation<TOWStartSampleRateOperation>(o.SampleRate));
    if (auto failure = channels[c]->Stats->StreamFailure())
      RaiseStep(failure, message, {"setting up the statistics", -1, c, frameSize});
  }
  // Several blocks per buffer sent: the lines come out as for one block at a
  // time, at a fraction of the cost of each delivery.
  std::vector<unsigned char> bytes(kBlockFrames * kBlocksPerBuffer * frameBytes);
  std::int64_t fed = 0;  // samples per channel
  std::size_t total = 0, leftover = 0;
  // Feeds the first `frames` frames read to channel c. Frames follow back to
  // back, so every frame completed by then must have given a line; the first
  // one that did not is the failure, placed at the block it ends in.
  const auto feed = [&](std::size_t c, std::size_t frames,
                        std::int64_t fedAfter) -> std::optional<TFeedFailure> {
    TChannel& ch = *channels[c];
    try {
      // Room for the samples is part of measuring the frame being collected.
      DeinterleavePcm(bytes.data(), frames, o.Bits, channelCount, c, ch.Prepare(frames), BestVectorPath());
      ch.Submit();
    } catch (...) {
      ch.Failed = true;
      return TFeedFailure{ch.BlockOf(ch.Frames), c, ch.Frames, std::current_exception()};
    }
    if (ch.Frames == fedAfter >> o.Order) return std::nullopt;
    ch.Failed = true;
    return TFeedFailure{ch.BlockOf(ch.Frames), c, ch.Frames, ch.Stats->StreamFailure()};
  };
  // Once a failure was met the other channels are fed on, past the read if
  // need be, until they have what a feed block by block gives them before it;
  // one of them may fail earlier still.
  std::optional<TFeedFailure> failure;
  while (in) {
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    total += got;
    const std::size_t frames = got / frameBytes;
    // Only the last read can come short, so this is the stream's tail.
    leftover = got % frameBytes;
    if (frames == 0) break;
    const std::int64_t start = fed;
    fed += static_cast<std::int64_t>(frames);
    for (std::size_t c = 0; c < channelCount; ++c) {
      // Fed less than the whole read, a channel is never fed again: the
      // failure's block then ends within the read, and the reading stops.
      const std::size_t count = failure ? FramesBeforeFailure(*failure, c, start, frames) : frames;
      if (count == 0 || channels[c]->Failed) continue;
      std::optional<TFeedFailure> met = feed(c, count, start + static_cast<std::int64_t>(count));
      if (met && (!failure || met->Before(*failure))) failure = std::move(met);
    }
    if (!failure) {
      WriteLines(channels, out);
      // The input may never end (a recording piped in).
      if (!out) throw EWriteError(kWriteErrorMessage);
    } else if (failure->Block < fed / static_cast<std::int64_t>(kBlockFrames))
      break;
  }
  if (failure) {
    // The lines a feed block by block would have written before it failed.
    WriteLines(channels, out, failure->Block, failure->Channel);
    out.flush();
    const TFailureStep step{"measuring frame", failure->Frame, failure->Channel, frameSize};
    if (failure->Error) RaiseStep(failure->Error, message, step);
    message << "no result " << step;
    throw EInvalidOperation(message.Take());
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
  if (!out) throw EWriteError(kWriteErrorMessage);
  std::int64_t lines = 0;
  for (auto& ch : channels) lines += ch->Frames;
  return lines;
}

}  // namespace qv
