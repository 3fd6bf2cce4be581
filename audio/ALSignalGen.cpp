#include "audio/ALSignalGen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/vector/Copy.h"
#include "platform/vector/Generate.h"

namespace qv {
namespace {

// The constants of the saw-tooth's phase bookkeeping, used as written: the
// running phase is stored in these units, so changing them would move it.
constexpr double kHalfTurn = 3.141592621;
constexpr double kTurn = 6.283185242;

// Samples per period, nearest(rate / frequency) with halves to even; 0 when
// there is no period (no rate, Frequency 0, or above twice the rate), and
// saturated for periods beyond the integer range.
std::int32_t CycleLength(double frequency, double rate) {
  if (!(rate > 0.0) || !(frequency > 0.0)) return 0;
  const double p = std::nearbyint(rate / frequency);
  if (!(p < static_cast<double>(std::numeric_limits<std::int32_t>::max())))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(p);
}

Ipp16s Saturate16(double v) {
  if (v <= -32768.0) return -32768;
  if (v >= 32767.0) return 32767;
  return static_cast<Ipp16s>(std::nearbyint(v));
}

}  // namespace

std::int32_t TALSignalGen::GetAmplitude() const {
  LockSection s = FLock->ReadLock();
  return FAmplitude;
}

void TALSignalGen::SetAmplitude(std::int32_t value) {
  SetField(FAmplitude, std::clamp<std::int32_t>(value, 0, 32767));
}

double TALSignalGen::GetFrequency() const {
  LockSection s = FLock->ReadLock();
  return FFrequency;
}

void TALSignalGen::SetFrequency(double value) { SetField(FFrequency, value >= 0.0 ? value : 0.0); }

float TALSignalGen::GetPhase() const {
  LockSection s = FLock->ReadLock();
  return FPhase;
}

void TALSignalGen::SetPhase(float value) {
  SetField(FPhase, value, false, std::function<void()>([this] { FIntPhase = FPhase; }));
}

double TALSignalGen::GetAsymmetry() const {
  LockSection s = FLock->ReadLock();
  return FAsymmetry;
}

void TALSignalGen::SetAsymmetry(double value) {
  if (std::isnan(value)) value = -kAsymmetryLimit;
  SetField(FAsymmetry, std::clamp(value, -kAsymmetryLimit, kAsymmetryLimit));
}

TALSignalType TALSignalGen::GetSignalType() const {
  LockSection s = FLock->ReadLock();
  return FSignalType;
}

void TALSignalGen::SetSignalType(TALSignalType value) { SetField(FSignalType, value); }

float TALSignalGen::RunningPhase() const {
  LockSection s = FLock->ReadLock();
  return FIntPhase;
}

std::int32_t TALSignalGen::SamplesPerCycle() const {
  LockSection s = FLock->ReadLock();
  return FSamplesPerCycle;
}

void TALSignalGen::StreamStart() {
  LockSection s = FLock->WriteLock();
  if (!s) return;
  FRampError = 0.0;
  FIntPhase = FPhase;
  TALCommonGen::StreamStart();
}

void TALSignalGen::SetRate(double rate) {
  SetField(FIntRate, rate > 0.0 ? rate : 0.0, false,
           std::function<void()>([this] { FSamplesPerCycle = CycleLength(FFrequency, FIntRate); }));
}

void TALSignalGen::FillBuffer(const IntfPtr<TALAudioBuffer>& buffer, bool&, bool&) {
  const std::uint32_t frames = buffer->GetSize();
  FSamplesPerCycle = CycleLength(FFrequency, FIntRate);
  Ipp16s* block = WorkBlock(frames);
  if (frames == 0) return;
  const int n = static_cast<int>(frames);
  // Only defined with a period: Frequency 0 (or no rate) gives silence.
  bool silent = FSamplesPerCycle <= 0;
  if (!silent) {
    const double v = FFrequency / FIntRate;
    const auto f = static_cast<float>(v);
    const auto a = static_cast<Ipp16s>(FAmplitude);  // 0 .. 32767 by the setter
    switch (FSignalType) {
      case atTone:
        silent = ippsTone_Direct_16s(block, n, a, f, &FIntPhase, ippAlgHintNone) != ippStsNoErr;
        break;
      case atTriangle:
        silent = ippsTriangle_Direct_16s(block, n, a, f, static_cast<float>(FAsymmetry), &FIntPhase) !=
                 ippStsNoErr;
        break;
      case atSquare:
        FillSquare(block, n, a, f);
        break;
      case atSawToothUp:
        FillSawTooth(block, n, std::abs(FAmplitude), v);
        break;
      case atSawToothDown:
        FillSawTooth(block, n, -std::abs(FAmplitude), v);
        break;
    }
  }
  if (silent) ippsZero_16s(block, n);
  CopyBlockToChannels(buffer, frames);
}

void TALSignalGen::FillSquare(Ipp16s* block, int n, Ipp16s a, float f) {
  // A frequency or phase the triangle refuses gives silence, not a constant
  // level at one side of the threshold.
  if (ippsTriangle_Direct_16s(block, n, 32767, f, 0.0f, &FIntPhase) != ippStsNoErr) {
    ippsZero_16s(block, n);
    return;
  }
  const Ipp16s level = Saturate16(FAsymmetry * 32767.0);
  ippsThreshold_LTValGTVal_16s_I(block, n, level, static_cast<Ipp16s>(-a), level, a);
  // Samples exactly at the level keep the triangle's value, which may lie
  // outside the square's two levels.
  for (int i = 0; i < n; ++i) block[i] = std::clamp<Ipp16s>(block[i], static_cast<Ipp16s>(-a), a);
}

void TALSignalGen::FillSawTooth(Ipp16s* block, int n, double a, double v) {
  const std::int64_t p = FSamplesPerCycle;  // at least 1 here
  const double slope = 2.0 * a / static_cast<double>(p);
  auto ramp = [&](std::int64_t at, std::int64_t length, double offset) {
    ippsVectorRamp_16s(block + at, static_cast<int>(length), static_cast<float>(offset),
                       static_cast<float>(slope));
  };

  // The position in the current cycle, in samples. A phase set beyond one
  // turn (or below 0) counts from the start of its own turn.
  double phase = FIntPhase;
  if (!std::isfinite(phase)) phase = 0.0;
  phase = std::fmod(phase, kTurn);
  if (phase < 0.0) phase += kTurn;
  const double position = std::nearbyint(phase * 0.5 / kHalfTurn / v);
  const std::int64_t d = position <= 0.0                      ? 0
                         : position >= static_cast<double>(p) ? p
                                                              : static_cast<std::int64_t>(position);

  std::int64_t m = p - d;
  bool partial = false;
  if (m + 1 > n) {
    m = n - 1;
    partial = true;
  }
  // The period error, carried once per buffer; it never exceeds one cycle,
  // so a correction can never reach beyond the block.
  FRampError = std::clamp(FRampError + (static_cast<double>(p) - 1.0 / v), -static_cast<double>(p + 1),
                          static_cast<double>(p + 1));

  std::int64_t written = 0;
  std::int64_t k = 0;
  if (d > 0 || partial) {
    // A block that ends inside this ramp defers the correction to the block
    // in which the cycle ends, so the next block continues where this one
    // stopped.
    if (!partial && !(std::fabs(FRampError) < 1.0)) {
      k = static_cast<std::int64_t>(std::trunc(FRampError));
      FRampError -= static_cast<double>(k);
    }
    std::int64_t length = m + 1 + k;
    if (length > n) {  // the lengthened cycle outlasts the block
      length = n;
      partial = true;
    }
    if (length > 0) {
      ramp(0, length, static_cast<double>(d - k) * slope - a);
      if (!partial) block[length - 1] = static_cast<Ipp16s>(a);
      written = length;
    }
  }
  const std::int64_t cycles = (n - written) / (p + 1);
  for (std::int64_t c = 0; c < cycles; ++c) {
    ramp(written, p + 1, -a);
    block[written + p] = static_cast<Ipp16s>(a);
    written += p + 1;
  }
  std::int64_t next;
  if (partial) {
    next = d - k + n;
  } else {
    next = n - written;
    if (next > 0) ramp(written, next, -a);
  }
  next = std::clamp<std::int64_t>(next, 0, p);
  FIntPhase = static_cast<float>(static_cast<double>(next) * kTurn / static_cast<double>(p));
}

}  // namespace qv
