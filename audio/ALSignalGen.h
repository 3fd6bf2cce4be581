#pragma once
// The periodic test-signal source: tone (sine), triangle, square, and rising
// or falling saw-tooth, of a set amplitude (16-bit sample units) and
// frequency. Every buffer is computed as 16-bit mono samples and copied into
// every channel; the running phase carries over from buffer to buffer, so
// consecutive buffers join without a step, and every start begins at Phase.
//
// Silence (a block of zeros) rather than an error for what the signal cannot
// be made of: Amplitude 0, Frequency 0 or at or above half the sample rate,
// a Phase outside 0 .. 2 pi (tone, triangle, square).
//
// Setters: any thread, under the component's write lock; a change takes
// effect with the next buffer. Changing Phase moves the running phase at once.
#include <cstdint>

#include "audio/ALCommonGen.h"

namespace qv {

enum TALSignalType { atTone, atTriangle, atSquare, atSawToothUp, atSawToothDown };

class TALSignalGen : public TALCommonGen {
 public:
  using TALCommonGen::TALCommonGen;

  // Kept to -kAsymmetryLimit .. kAsymmetryLimit (used as written, just below pi).
  static constexpr double kAsymmetryLimit = 3.141592621;

  // Stored clamped to 0 .. 32767.
  std::int32_t GetAmplitude() const;
  void SetAmplitude(std::int32_t value);
  // In Hz; below 0, and not a number, become 0.
  double GetFrequency() const;
  void SetFrequency(double value);
  // In radians; stored as given. The running phase jumps to it at once.
  float GetPhase() const;
  void SetPhase(float value);
  // In radians; moves the triangle's peak, and sets the square's duty cycle
  // (the part of the period in which the full-scale triangle lies above
  // Asymmetry x 32767). Not a number becomes the minimum.
  double GetAsymmetry() const;
  void SetAsymmetry(double value);
  TALSignalType GetSignalType() const;
  void SetSignalType(TALSignalType value);

  // Read section; for the window and tests.
  float RunningPhase() const;
  std::int32_t SamplesPerCycle() const;

 protected:
  // Resets the running phase to Phase and the saw-tooth's carried error.
  void StreamStart() override;
  void SetRate(double rate) override;
  void FillBuffer(const IntfPtr<TALAudioBuffer>& buffer, bool& send, bool& stop) override;

 private:
  // Square: the full-scale triangle cut at the asymmetry level.
  void FillSquare(Ipp16s* block, int n, Ipp16s a, float f);
  // Rising saw-tooth for a > 0, falling for a < 0; P + 1 samples a cycle.
  void FillSawTooth(Ipp16s* block, int n, double a, double v);

  float FIntPhase = 0.0f;
  float FPhase = 0.0f;
  std::int32_t FAmplitude = 20000;
  double FFrequency = 500.0;
  double FAsymmetry = 0.0;
  double FIntRate = 0.0;
  double FRampError = 0.0;
  std::int32_t FSamplesPerCycle = 0;
  TALSignalType FSignalType = atTone;
};

}  // namespace qv
