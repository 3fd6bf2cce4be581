#pragma once
// The measurement of a recording, for the developer tool quorvane-analyze and
// the tests and benchmarks that drive it: raw little-endian PCM (16-bit, or
// 24-bit in the low three bytes of 32-bit words; mono or interleaved stereo)
// is fed through pins to one statistics component per channel, set up as the
// main window sets up its own; every result becomes one JSON line with every
// field of the result and the peak frequency. The lines come in the order a
// feed of 1024 frames at a time, channel by channel, gives them (the tool
// sends several such blocks per buffer).
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "analysis/SLNoiseStatsKernels.h"
#include "analysis/SLWindowCalculator.h"

namespace qv {

struct TSLStatsAnalyzerOptions {
  double SampleRate = 48000;
  int Bits = 16;     // 16 or 24
  int Channels = 1;  // 1 or 2
  TSLExtendedWindowType WindowType = TSLExtendedWindowType::xwtRect;
  int Order = 10;  // 2 ... 30
  std::uint32_t NumHarmonics = 7;
  std::uint32_t DCBinWidth = 5;
  std::uint32_t HarmonicBinWidth = 5;
  std::string Input = "-";  // a file, or "-" for standard input
  // Where /proc and /sys are read from for the memory at hand: empty for this
  // system's own; tests give a tree of their own.
  std::string SystemRoot;
};

// What one channel's statistics take at their peak per sample of a frame
// (frames of 2^order samples), the refinement of the fundamental aside:
//   the frame being collected                                         8
//   its spectrum (complex)                                            16
//   engine: windowed frame 8, squares 4, rectangular window's spectrum 16   28
//   calculator: scaled half spectrum 8, main-lobe and level masks 16 + 16,
//     their time forms 8 + 8, own and pair powers 4 + 4, guard flags 0.5    64.5
//   spectral window: time factors 8, spectrum 16                      24
//   passing, once all of the above is held: the cosine-sum window's
//     scratch 16 (an inverse transform's copy of its input, 8, comes later) 16
//   FFTW's plans for the frame length, shared by the channels (measured) ~36
// about 193 in all; runs peak at 177 (rectangular) to 192 (cosine sum) for
// one channel at order 22, 154 per channel for two. The result objects hold
// no per-sample arrays, and the planner's trial allocation (48, released
// before the plans are made) is never touched and comes before most of the
// arrays.
inline constexpr double kStatsAnalyzerBytesPerFrameSample = 224;

// The most memory a run with these options takes, in bytes: every channel's
// statistics, the refinement's interpolated lobe where the window refines,
// and the process itself. Any thread.
double StatsAnalyzerMemoryNeed(const TSLStatsAnalyzerOptions& options);

// The samples of one channel (0-based) of `frames` frames of interleaved
// little-endian PCM as doubles: 16-bit samples, or 24-bit ones in the low three
// bytes of 32-bit words (the top byte ignored). Every path gives the same
// values; other widths, or a channel past `channels`, raise EAssertionFailed.
// Any thread.
void DeinterleavePcm(const unsigned char* bytes, std::size_t frames, int bits, std::size_t channels,
                     std::size_t channel, double* out, TSLVectorPath path);

// The usage text of the tool (static: printing it takes no memory).
const char* StatsAnalyzerUsage();
// Reads the command-line arguments (without the program name); an unknown or
// malformed argument raises EArgumentError with the reason.
TSLStatsAnalyzerOptions ParseStatsAnalyzerArguments(const std::vector<std::string>& args);
// Analyses everything the stream holds. A trailing partial frame of samples is
// not measured; it is named on `warnings` when given, as is input without one
// complete statistics frame. Options outside the ranges of the arguments
// raise EAssertionFailed. A read error of `in` or a write error of `out`
// raises EReadError or EWriteError (a write error as soon as it shows, not at
// the end of the input); frames too large for the memory at hand raise
// EOutOfMemory before anything is measured, and a failure of the statistics
// raises after the lines before it were written (EOutOfMemory for an
// allocation, "out of memory ..."). Returns the number of lines written.
std::int64_t RunStatsAnalyzer(const TSLStatsAnalyzerOptions& options, std::istream& in, std::ostream& out,
                              std::ostream* warnings = nullptr);

}  // namespace qv
