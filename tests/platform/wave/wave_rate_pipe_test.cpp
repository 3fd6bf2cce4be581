// A sound card at another rate without a sound card: the conversion between
// a device at 48000 Hz and a stream at 44100 Hz, driven period by period as
// the stream's callback and the device's message thread drive it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/wave/WaveDevice.h"
#include "platform/wave/WaveRatePipe.h"
#include "platform/wave/WaveSamples.h"

namespace qv {
namespace {

constexpr std::uint32_t kDeviceRate = 48000, kStreamRate = 44100;
constexpr std::size_t kPeriod = 512;

// The device a pipe completes headers on; its stream does nothing.
struct TIdleStream : TWaveStream {
  void Close() override {}
};

class WaveRatePipe : public ::testing::Test {
 protected:
  void Open(bool input) {
    const auto record = MakeWaveFormat(kDeviceRate, 16, 1);
    const TWaveFormatInfo format = ReadWaveFormat(record.data());
    FDevice = std::make_shared<TWaveDevice>(1, input ? TWaveDirection::Input : TWaveDirection::Output, 0,
                                            format, nullptr, nullptr);
    FDevice->Attach(std::make_unique<TIdleStream>());
    FPipe = std::make_unique<TWaveRatePipe>(format, input, kStreamRate);
  }
  // Queues a header of `frames` silent frames with `value` on frame `at`.
  TWaveHeader& Queue(std::size_t frames, std::size_t at, std::int32_t value) {
    FData.push_back(std::make_unique<std::vector<std::uint8_t>>(frames * 2, 0));
    if (value != 0) WriteSampleI32(FData.back()->data() + at * 2, 2, value);
    FHeaders.push_back(std::make_unique<TWaveHeader>());
    TWaveHeader& h = *FHeaders.back();
    h.Data = FData.back()->data();
    h.BufferLength = static_cast<std::uint32_t>(frames * 2);
    EXPECT_EQ(FDevice->Prepare(&h), wrOk);
    EXPECT_EQ(FDevice->Queue(&h), wrOk);
    EXPECT_TRUE(FPipe->Submit(&h));
    return h;
  }
  // The device's messages so far beyond its open message: the headers done.
  std::uint64_t Done() {
    std::lock_guard g(FDevice->Mutex());
    return FDevice->PostedLocked() - 1;
  }
  void Collect(bool fill = true) {
    std::lock_guard g(FDevice->Mutex());
    FPipe->Collect(*FDevice, fill);
  }

  std::shared_ptr<TWaveDevice> FDevice;
  std::unique_ptr<TWaveRatePipe> FPipe;
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> FData;
  std::vector<std::unique_ptr<TWaveHeader>> FHeaders;
};

TEST_F(WaveRatePipe, AnOutputBufferIsDoneOnceItsLastFramePlayedNotWhenConverted) {
  Open(false);
  // Its last frame stands out; everything else is silence.
  constexpr std::size_t kFrames = 4800;
  Queue(kFrames, kFrames - 1, 1 << 30);
  std::vector<float> out(kPeriod);
  std::size_t played = 0, peakAt = 0, doneAt = 0;
  float peak = 0;
  for (int period = 0; period < 100 && doneAt == 0; ++period) {
    Collect();
    if (Done() == 1) doneAt = played;
    FPipe->Process(nullptr, out.data(), kPeriod);
    for (std::size_t i = 0; i < kPeriod; ++i)
      if (std::fabs(out[i]) > peak) {
        peak = std::fabs(out[i]);
        peakAt = played + i;
      }
    played += kPeriod;
  }
  ASSERT_GT(doneAt, 0u) << "never done";
  // Band-limited: it comes back lower and spread, its peak at its place.
  EXPECT_GT(peak, 0.3);
  // The last frame plays where the rate puts it, and the buffer is done in
  // the first collection after that period, not before.
  EXPECT_NEAR(static_cast<double>(peakAt), (kFrames - 1) * double(kStreamRate) / kDeviceRate, 1.0);
  EXPECT_GT(doneAt, peakAt);
  EXPECT_LE(doneAt, peakAt + kPeriod);
}

TEST_F(WaveRatePipe, APausedOutputPlaysSilenceKeepsItsPlaceAndAResetTellsWhatWasPlayed) {
  Open(false);
  constexpr std::size_t kFrames = 48000;
  TWaveHeader& first = Queue(kFrames, 0, 0);
  Queue(kFrames, 0, 0);
  // A tone, so that silence stands out.
  for (std::size_t i = 0; i < kFrames; ++i)
    WriteSampleI32(
        first.Data + 2 * i, 2,
        static_cast<std::int32_t>(1e9 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / kDeviceRate)));
  std::vector<float> out(kPeriod);
  std::size_t played = 0;
  for (int period = 0; period < 40; ++period) {
    Collect();
    FPipe->Process(nullptr, out.data(), kPeriod);
    played += kPeriod;
  }
  FPipe->SetPaused(true);
  Collect();
  FPipe->Process(nullptr, out.data(), kPeriod);
  for (float v : out) EXPECT_EQ(v, 0.0f);
  FPipe->SetPaused(false);
  Collect();
  FPipe->Process(nullptr, out.data(), kPeriod);
  double energy = 0;
  for (float v : out) energy += double(v) * v;
  EXPECT_GT(energy, 1.0) << "the tone goes on where it stopped";
  played += kPeriod;
  EXPECT_EQ(Done(), 0u);
  // The stream's frames played, back at the device's rate, are what the
  // reset tells of the first buffer (within a frame either way).
  const double expected = static_cast<double>(played) * kDeviceRate / kStreamRate * 2;
  EXPECT_NEAR(FPipe->TakeBack(), expected, 4.0);
}

TEST_F(WaveRatePipe, AnInputFillsItsBuffersAtTheDevicesRateWithEachFrameInItsPlace) {
  Open(true);
  constexpr std::size_t kFrames = 4800;
  TWaveHeader& first = Queue(kFrames, 0, 0);
  Queue(kFrames, 0, 0);
  // One frame stands out at stream frame 2000.
  std::vector<float> in(kPeriod, 0.0f);
  std::size_t recorded = 0;
  for (int period = 0; period < 30 && Done() < 2; ++period) {
    for (std::size_t i = 0; i < kPeriod; ++i) in[i] = recorded + i == 2000 ? 0.5f : 0.0f;
    EXPECT_TRUE(FPipe->Process(in.data(), nullptr, kPeriod));
    Collect();
    recorded += kPeriod;
  }
  ASSERT_EQ(Done(), 2u);
  EXPECT_EQ(first.BytesRecorded, kFrames * 2);
  std::size_t peakAt = 0;
  for (std::size_t i = 0; i < kFrames; ++i)
    if (std::abs(ReadSampleI32(first.Data + 2 * i, 2)) > std::abs(ReadSampleI32(first.Data + 2 * peakAt, 2)))
      peakAt = i;
  EXPECT_NEAR(static_cast<double>(peakAt), 2000.0 * kDeviceRate / kStreamRate, 1.0);
  EXPECT_GT(ReadSampleI32(first.Data + 2 * peakAt, 2) / kI32Scale, 0.3);
}

}  // namespace
}  // namespace qv
