#include "platform/wave/WaveResampler.h"

#include <stdexcept>
#include <string>

#ifdef QV_HAVE_SOXR
#include <soxr.h>
#endif

namespace qv {

namespace {
// The device formats that are converted: the standard rates and what lies
// between them. Farther rates are refused as a bad format.
constexpr double kLowestRate = 8000, kHighestRate = 384000;
}  // namespace

#ifdef QV_HAVE_SOXR

struct TWaveResampler::TState {
  soxr_t Soxr = nullptr;
  ~TState() {
    if (Soxr) soxr_delete(Soxr);
  }
};

bool TWaveResampler::Serves(double deviceRate, double streamRate) {
  return deviceRate >= kLowestRate && deviceRate <= kHighestRate && streamRate >= kLowestRate &&
         streamRate <= kHighestRate;
}

TWaveResampler::TWaveResampler(double inRate, double outRate, int channels)
    : FState(std::make_unique<TState>()) {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
  // One thread: the conversion runs on the device's message thread.
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  FState->Soxr =
      soxr_create(inRate, outRate, static_cast<unsigned>(channels), &error, &io, &quality, &runtime);
  if (error || !FState->Soxr)
    throw std::runtime_error(std::string("resampler: ") + (error ? error : "not made"));
}

std::size_t TWaveResampler::Process(const float* in, std::size_t inFrames, std::size_t& used, float* out,
                                    std::size_t outFrames) {
  std::size_t done = 0;
  used = 0;
  // A zero-length input with a null pointer would end the stream (soxr's
  // flush), so nothing is asked for then.
  if (inFrames == 0 || outFrames == 0) return 0;
  soxr_process(FState->Soxr, in, inFrames, &used, out, outFrames, &done);
  return done;
}

void TWaveResampler::Clear() { soxr_clear(FState->Soxr); }

double TWaveResampler::Delay() const { return soxr_delay(FState->Soxr); }

#else

struct TWaveResampler::TState {};

bool TWaveResampler::Serves(double, double) { return false; }

TWaveResampler::TWaveResampler(double, double, int) { throw std::runtime_error("resampler: not built"); }

std::size_t TWaveResampler::Process(const float*, std::size_t, std::size_t& used, float*, std::size_t) {
  used = 0;
  return 0;
}
void TWaveResampler::Clear() {}
double TWaveResampler::Delay() const { return 0; }

#endif

TWaveResampler::~TWaveResampler() = default;
TWaveResampler::TWaveResampler(TWaveResampler&&) noexcept = default;
TWaveResampler& TWaveResampler::operator=(TWaveResampler&&) noexcept = default;

}  // namespace qv
