#pragma once
// Sample-rate conversion of interleaved 32-bit floats for the sound cards that
// run at another rate than a device was opened with: libsoxr at its very high
// quality setting (linear phase). The output is delay-compensated: output
// frame k stands for input time k / output rate, so the first frames come only
// once the filter has seen enough input.
//
// Made and freed off the real-time path (it allocates); Process never blocks
// but is not meant for the real-time thread either. One thread at a time.
#include <cstddef>
#include <memory>

namespace qv {

class TWaveResampler {
 public:
  // Whether a device format at deviceRate can be served by a stream running
  // at streamRate (both rates in Hz). False when built without libsoxr.
  static bool Serves(double deviceRate, double streamRate);

  // From inRate to outRate, channels interleaved. Throws std::runtime_error
  // when the converter cannot be made.
  TWaveResampler(double inRate, double outRate, int channels);
  ~TWaveResampler();
  TWaveResampler(TWaveResampler&&) noexcept;
  TWaveResampler& operator=(TWaveResampler&&) noexcept;

  // Converts up to inFrames frames into at most outFrames; `used` is set to
  // the input frames taken (fewer only when the output space ran out).
  // Answers the frames written.
  std::size_t Process(const float* in, std::size_t inFrames, std::size_t& used, float* out,
                      std::size_t outFrames);
  // Forgets every frame held, as if just made.
  void Clear();
  // The output frames the converter would still give for the input taken.
  double Delay() const;

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

}  // namespace qv
