#pragma once
// The inner loops of the statistics calculation. Each has a baseline form
// (SSE2 on x86-64, plain C++ elsewhere) and, on x86-64, an AVX form chosen at
// run time when the processor has it. Every form gives the same bits: each
// value goes through the same operations in the same order (no fused
// multiply-adds), only more values at a time. Any thread; nothing is shared.
#include <cstddef>
#include <cstdint>

#include "buffers/OWRealComplex.h"

namespace qv {

enum class TSLVectorPath { Baseline, Avx };

// The widest path this processor runs; the AVX one needs the processor's and
// the system's support.
TSLVectorPath BestVectorPath();
bool VectorPathAvailable(TSLVectorPath path);

// Bins per block of the block maxima: block b holds bins 1 + 16 b ... 16 + 16 b,
// and only blocks that end below N/2 exist.
inline constexpr std::int64_t kPowerBlock = 16;
inline std::int64_t PowerBlocks(std::int64_t halfSize) { return halfSize >= 1 ? (halfSize - 1) / kPowerBlock : 0; }

// The pass over the lower half (bins 0 ... H, H = N/2) of a real frame's
// transform: each bin scaled (x = half * scale), its power (own = re^2 + im^2),
// its power with its mirror's (pair = own + re^2 + im^2; own alone for bins 0
// and H), the largest own power of each block (NaNs never count; -1 for a
// block of NaNs) and, when Out is given, the whole two-sided spectrum with
// each scaled bin times OutScale. Out may be Half itself. N is a power of two
// (at least 2), so every block ends inside the vector loops.
struct TSLHalfSpectrumPass {
  const TOWRealComplex* Half = nullptr;
  double Scale = 1;
  std::int64_t N = 0;
  TOWRealComplex* X = nullptr;  // H + 1 values
  double* Own = nullptr;        // H + 1
  double* Pair = nullptr;       // H + 1
  double* BlockMax = nullptr;   // PowerBlocks(H)
  TOWRealComplex* Out = nullptr;  // N values, or null
  double OutScale = 1;
  // With Out: re^2 + im^2 of Out's bins 0 ... H - 1 (as SquaresAndLargest
  // gives them), or null.
  double* OutSquares = nullptr;  // H values
};
// Returns the largest of OutSquares (NaNs never count; -1 when there is none).
double ScaleHalfSpectrum(const TSLHalfSpectrumPass& pass);
double ScaleHalfSpectrum(const TSLHalfSpectrumPass& pass, TSLVectorPath path);

// The sum of power[lo ... hi - 1] in four chains, so the adds overlap: chain j
// takes lo + j, lo + j + 4, ...; what is left after the last four goes to
// chain 0; then (chain 0 + chain 1) + (chain 2 + chain 3).
double ChainedSum(const double* power, std::int64_t lo, std::int64_t hi);
double ChainedSum(const double* power, std::int64_t lo, std::int64_t hi, TSLVectorPath path);

// squares[k] := re^2 + im^2 of spectrum[k] for k = 0 ... n - 1; returns the
// largest of them (NaNs never count; -1 when there is none).
double SquaresAndLargest(const TOWRealComplex* spectrum, double* squares, std::size_t n);
double SquaresAndLargest(const TOWRealComplex* spectrum, double* squares, std::size_t n, TSLVectorPath path);

// The sum of x[0 ... n - 1] in two chains, even and odd indices (the odd
// last one goes to the even chain), then even + odd.
double PairedSum(const double* x, std::size_t n);
double PairedSum(const double* x, std::size_t n, TSLVectorPath path);

}  // namespace qv
