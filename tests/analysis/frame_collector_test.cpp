// Framing of a sample stream: back to back, overlapping and spaced frames,
// across supplied buffers of any size.
#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

#include "analysis/SLFrameCollector.h"

using namespace qv;

namespace {

// Feeds the stream 0, 1, 2, ... in buffers of the given sizes (the last size
// repeats until `total` samples are fed) and returns the first sample of every
// frame, checking that each frame is the contiguous run that starts there.
std::vector<double> FrameStarts(std::int64_t n, std::uint32_t step, std::vector<std::int64_t> sizes, std::int64_t total) {
  TSLFrameCollector<double> c;
  c.Start(n);
  std::vector<double> starts;
  double next = 0;
  std::size_t i = 0;
  while (next < static_cast<double>(total)) {
    const std::int64_t size = sizes[std::min(i++, sizes.size() - 1)];
    std::vector<double> buf(static_cast<std::size_t>(size));
    std::iota(buf.begin(), buf.end(), next);
    next += static_cast<double>(size);
    c.Collect(std::span<const double>(buf), step, [&](std::span<const double> frame) {
      EXPECT_EQ(static_cast<std::int64_t>(frame.size()), n);
      for (std::size_t k = 1; k < frame.size(); ++k) EXPECT_EQ(frame[k], frame[0] + static_cast<double>(k));
      starts.push_back(frame[0]);
      return true;
    });
  }
  return starts;
}

std::vector<double> Every(double first, double step, int count) {
  std::vector<double> v;
  for (int k = 0; k < count; ++k) v.push_back(first + step * k);
  return v;
}

TEST(FrameCollector, BackToBackFramesFollowTheStreamWhateverTheBufferSize) {
  EXPECT_EQ(FrameStarts(1024, 0, {1024}, 4096), Every(0, 1024, 4));
  EXPECT_EQ(FrameStarts(1024, 0, {1000}, 5000), Every(0, 1024, 4));
  EXPECT_EQ(FrameStarts(8, 0, {3, 50, 1, 1, 7}, 104), Every(0, 8, 13));
}

TEST(FrameCollector, OverlappingFramesStartEveryStepOnceTheFirstFrameIsComplete) {
  // The first call completes frame 0 back to back; from the next buffer on a
  // frame follows every 256 samples, each handed over once.
  EXPECT_EQ(FrameStarts(1024, 256, {1024, 100, 1000, 37, 300}, 1024 + 2000), Every(0, 256, 8));
  // Within the call that completes the first frame, frames follow back to
  // back; a frame begun there is completed before the overlap applies.
  EXPECT_EQ(FrameStarts(16, 4, {40, 3, 5, 9}, 40 + 17), (std::vector<double>{0, 16, 32, 36, 40}));
}

TEST(FrameCollector, SpacedFramesKeepASkipThatRunsIntoTheNextBuffer) {
  // Frame 0 completes in the first call, where frames follow back to back; the
  // frame begun after it (at 1024) is the first one spaced from the next.
  EXPECT_EQ(FrameStarts(1024, 3000, {1024, 700}, 1024 + 7100), (std::vector<double>{0, 1024, 4024, 7024}));
  // A step equal to the frame size is back to back.
  EXPECT_EQ(FrameStarts(16, 16, {16, 5}, 80), Every(0, 16, 5));
}

TEST(FrameCollector, WholeFramesInTheInputAreHandedOverWhereTheyLie) {
  TSLFrameCollector<double> c;
  c.Start(8);
  std::vector<const double*> at;
  const auto record = [&](std::span<const double> frame) {
    at.push_back(frame.data());
    return true;
  };
  auto first = std::make_unique<std::vector<double>>(20);
  std::iota(first->begin(), first->end(), 0.0);
  c.Collect(std::span<const double>(*first), 0, record);
  // Frames 0 and 8 from the input itself; the frame begun at 16 is collected.
  EXPECT_EQ(at, (std::vector<const double*>{first->data(), first->data() + 8}));
  first.reset();  // nothing of the input is kept
  std::vector<double> second(4);
  std::iota(second.begin(), second.end(), 20.0);
  std::vector<double> last;
  c.Collect(std::span<const double>(second), 0, [&](std::span<const double> frame) {
    last.assign(frame.begin(), frame.end());
    return true;
  });
  EXPECT_EQ(last, (std::vector<double>{16, 17, 18, 19, 20, 21, 22, 23}));
}

TEST(FrameCollector, ResizingAtAFrameEndTakesEffectForTheNextFrame) {
  TSLFrameCollector<double> c;
  c.Start(8);
  std::vector<std::size_t> sizes;
  std::vector<double> buf(40);
  std::iota(buf.begin(), buf.end(), 0.0);
  c.Collect(std::span<const double>(buf), 0, [&](std::span<const double> frame) {
    sizes.push_back(frame.size());
    if (frame.size() == 8) c.Resize(4);
    EXPECT_TRUE(c.AtFrameBoundary());
    return true;
  });
  EXPECT_EQ(sizes, (std::vector<std::size_t>{8, 4, 4, 4, 4, 4, 4, 4, 4}));
  EXPECT_TRUE(c.Filled());
}

TEST(FrameCollector, ComplexSamplesAreFramedAlike) {
  TSLFrameCollector<TOWRealComplex> c;
  c.Start(4);
  std::vector<TOWRealComplex> buf = {{1, -1}, {2, -2}, {3, -3}, {4, -4}, {5, -5}};
  int frames = 0;
  c.Collect(std::span<const TOWRealComplex>(buf), 0, [&](std::span<const TOWRealComplex> f) {
    ++frames;
    EXPECT_EQ(f[3], (TOWRealComplex{4, -4}));
    return true;
  });
  EXPECT_EQ(frames, 1);
  EXPECT_FALSE(c.AtFrameBoundary());
}

}  // namespace

namespace {

TEST(FrameCollector, ACallbackThatStopsDropsTheRestOfTheInput) {
  TSLFrameCollector<double> c;
  c.Start(4);
  std::vector<double> buf(20, 1.0);
  int frames = 0;
  c.Collect(std::span<const double>(buf), 0, [&](std::span<const double>) { return ++frames < 2; });
  EXPECT_EQ(frames, 2);
  EXPECT_TRUE(c.AtFrameBoundary());
}

}  // namespace
