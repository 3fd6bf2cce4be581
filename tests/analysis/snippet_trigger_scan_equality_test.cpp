// The engine scans each buffer's new samples once and carries the state it
// needs across calls. Here it runs side by side with the plain rule it
// replaces, a rescan of the whole history with every buffer, over random
// streams: every snippet and every description must come out the same, bit
// for bit, whatever the buffer sizes, settings changes, external trigger
// points and restarts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <span>
#include <vector>

#include "analysis/SnippetTriggerEngine.h"
#include "analysis/TriggerScan.h"

namespace qv {
namespace {

using Engine = SnippetTriggerEngine;

// Holds the same fields as a snippet and its data from the engine, so that both can be compared
// bit for bit.
struct RefSnippet {
  std::vector<double> Samples;
  bool External;
  std::int64_t Position;
  std::int32_t SamplesBefore;
  std::int32_t SampleInBuffer;
  double Level;
  TSLTriggerEdge Edge;
};

// An external trigger point waiting for its samples, with the level and edge it came with.
struct RefQueued {
  std::int64_t Position;
  double Level;
  TSLTriggerEdge Edge;
};

// The full rescan: every call scans the whole history from its oldest sample.
class Reference {
 public:
  // Resetting is just assigning a newly built instance: no history, no queue, and no last accepted
  // position.
  void Reset() { *this = Reference(); }

  // Same order as the engine: ignore an empty buffer, append the buffer with its start position,
  // trim at most one old buffer, then either serve complete queued points or rescan the history.
  std::vector<RefSnippet> Process(const std::vector<double>& buffer, const Engine::Settings& s) {
    std::vector<RefSnippet> out;
    if (buffer.empty()) return out;
    FBuffers.push_back({buffer, FStartSample});
    FStartSample += static_cast<std::int64_t>(buffer.size());
    FCollected += static_cast<std::int64_t>(buffer.size());
    Trim(s);
    if (s.ExternalInput) {
      std::vector<RefQueued> waiting;
      // Complete points are cut in queue order; the rest keep their places.
      for (const auto& t : FTriggers) {
        if (TriggerSnippetComplete(t.Position, FStartSample, s.Size, s.SamplesBefore))
          Serve(true, t.Position, t.Level, t.Edge, s, out);
        else
          waiting.push_back(t);
      }
      FTriggers = waiting;
      return out;
    }
    // Scanning starts only once the history holds more than one snippet's worth of samples.
    if (FCollected <= s.Size) return out;
    const auto views = Views();
    // This is the last history index a crossing may sit at. With size 128, 64 samples before and
    // 1024 held, that is min(1023, 960) = 960, so all 64 samples after it are present. When
    // samples before exceeds the size, the first term wins.
    const std::int64_t lastIndex =
        std::min(FCollected - 1, FCollected - (static_cast<std::int64_t>(s.Size) - s.SamplesBefore));
    const bool rising = s.Edge == TSLTriggerEdge::teRising;
    // With 50 and 64 the spacing is 114. A negative minimal distance can shrink the spacing, or
    // make it negative.
    const std::int64_t spacing = static_cast<std::int64_t>(s.MinimalDistance) + s.SamplesBefore;
    std::vector<std::int64_t> found;
    // Because the scan starts from false, a rising crossing at index 0 would be possible, but the
    // index test below excludes it.
    bool prevHigh = false;
    std::int64_t i = 0;
    for (const auto& b : views) {
      for (std::int32_t j = 0; j < b.Size && i <= lastIndex; ++j, ++i) {
        const bool high = b.Data[j] > s.Level;
        // The index i counts from the oldest held sample. Crossings at or before index
        // SamplesBefore are skipped.
        if (i > s.SamplesBefore && (rising ? high && !prevHigh : !high && prevHigh)) {
          const std::int64_t pos = b.StartSample + j;
          // FLast and FWasDetected survive between calls, so rescanning the same history rejects
          // every crossing up to the last accepted one plus the spacing, and earlier crossings are
          // not cut twice.
          if (!FWasDetected || pos > FLast + spacing) {
            FLast = pos;
            FWasDetected = true;
            found.push_back(pos);
          }
        }
        prevHigh = high;
      }
    }
    // Snippets are cut only after the scan, in the order the crossings were found.
    for (std::int64_t pos : found) Serve(false, pos, s.Level, s.Edge, s, out);
    return out;
  }

  std::vector<RefSnippet> ExternalTrigger(std::int64_t position, double level, TSLTriggerEdge edge,
                                          const Engine::Settings& s) {
    std::vector<RefSnippet> out;
    // A point is cut at once only when the history already holds more than Size samples and all of
    // the point's samples have arrived; otherwise it is queued.
    if (FCollected > s.Size && TriggerSnippetComplete(position, FStartSample, s.Size, s.SamplesBefore))
      Serve(true, position, level, edge, s, out);
    else
      FTriggers.push_back({position, level, edge});
    return out;
  }

  std::int64_t FStartSample = 0;
  std::int64_t FCollected = 0;
  std::vector<RefQueued> FTriggers;
  struct Held {
    std::vector<double> Data;
    std::int64_t StartSample;
  };
  std::vector<Held> FBuffers;

 private:
  // The views point into FBuffers' vectors and stay valid only until FBuffers changes.
  std::vector<TriggerHistoryBuffer> Views() const {
    std::vector<TriggerHistoryBuffer> v;
    for (const auto& b : FBuffers)
      v.push_back({b.Data.data(), static_cast<std::int32_t>(b.Data.size()), b.StartSample});
    return v;
  }
  // keepFrom is the earliest snippet start among queued points, or the largest int64 when none are
  // queued. It lets the drop rule keep the history those points need.
  void Trim(const Engine::Settings& s) {
    std::int64_t keepFrom = std::numeric_limits<std::int64_t>::max();
    for (const auto& t : FTriggers) keepFrom = std::min(keepFrom, t.Position - s.SamplesBefore);
    const auto views = Views();
    // Trim runs right after a buffer is appended, so FBuffers is never empty here.
    if (TriggerHistoryDropsOldest(s.Size, s.SynchronizeTollerance, FCollected, views.front(), views.size(),
                                  keepFrom)) {
      FCollected -= views.front().Size;
      FBuffers.erase(FBuffers.begin());
    }
  }
  // The last position is recorded before copying, so a point whose samples are gone still moves
  // FLast even though it yields no snippet.
  void Serve(bool external, std::int64_t position, double level, TSLTriggerEdge edge,
             const Engine::Settings& s, std::vector<RefSnippet>& out) {
    FLast = position;
    FExternal = external;
    if (external) {
      FExternalLevel = level;
      FExternalEdge = edge;
    }
    std::vector<double> snippet(static_cast<std::size_t>(s.Size));
    if (!CopyTriggerSnippet(Views(), FLast - s.SamplesBefore, snippet)) return;
    // External snippets carry the level and edge they came with; detected ones carry the current
    // settings.
    out.push_back({snippet, FExternal, FLast, s.SamplesBefore, s.SamplesBefore,
                   FExternal ? FExternalLevel : s.Level, FExternal ? FExternalEdge : s.Edge});
  }

  // These persist across calls, just as the engine's scan state does.
  std::int64_t FLast = 0;
  bool FExternal = false;
  double FExternalLevel = 0.0;
  TSLTriggerEdge FExternalEdge = TSLTriggerEdge::teRising;
  bool FWasDetected = false;
};

// Samples and levels go through memcmp, so 0.0 and -0.0 count as different.
void ExpectSame(const std::vector<Engine::Snippet>& got, const std::vector<RefSnippet>& want, int stream,
                int step) {
  ASSERT_EQ(got.size(), want.size()) << "stream " << stream << " step " << step;
  for (std::size_t k = 0; k < got.size(); ++k) {
    const auto& g = got[k];
    const auto& w = want[k];
    ASSERT_EQ(g.Buffer->GetSize(), w.Samples.size());
    EXPECT_EQ(std::memcmp(g.Buffer->Read(), w.Samples.data(), w.Samples.size() * sizeof(double)), 0)
        << "stream " << stream << " step " << step << " snippet " << k;
    EXPECT_EQ(g.Data->GetWasTriggeredExternally(), w.External);
    EXPECT_EQ(g.Data->GetTriggerPosition(), w.Position) << "stream " << stream << " step " << step;
    EXPECT_EQ(g.Data->GetSamplesBefore(), w.SamplesBefore);
    EXPECT_EQ(g.Data->GetSampleInBuffer(), w.SampleInBuffer);
    const double gl = g.Data->GetLevel();
    EXPECT_EQ(std::memcmp(&gl, &w.Level, sizeof gl), 0);
    EXPECT_EQ(g.Data->GetEdge(), w.Edge);
  }
}

// Seeding with the stream number makes each stream repeatable.
class Stream {
 public:
  explicit Stream(unsigned seed) : FRandom(seed) {}
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(FRandom); }
  template <class T>
  T PickOf(std::initializer_list<T> list) {
    return list.begin()[Pick(static_cast<int>(list.size()))];
  }

  // Sizes from empty to several snippets; contents that cross the level often,
  // sit exactly on it, or turn right at the buffer's first sample.
  std::vector<double> NextBuffer(double level) {
    // Sizes cluster around the 128-sample snippet so that snippets start and end on every side of
    // buffer boundaries.
    const int n = PickOf({0, 1, 2, 3, 7, 64, 127, 128, 129, 200, 1024});
    std::vector<double> b(static_cast<std::size_t>(n));
    const int kind = Pick(4);
    for (int i = 0; i < n; ++i) {
      switch (kind) {
        case 0:
          b[static_cast<std::size_t>(i)] = PickOf({-1.0, 0.0, 0.5, 1.0, level});
          break;
        case 1:
          b[static_cast<std::size_t>(i)] = std::sin(FPhase += 0.13);
          break;
        case 2:
          b[static_cast<std::size_t>(i)] = ((FSquare++ / 37) % 2) ? 1.0 : -1.0;
          break;
        default:
          // If the previous sample lies above the level, this one sits on it; otherwise this one
          // is one above. So every sample crosses the level, starting from the last sample of the
          // previous buffer.
          b[static_cast<std::size_t>(i)] = FLastSample > level ? level : level + 1.0;
          break;
      }
    }
    // Only a non-empty buffer updates the carried sample.
    if (n > 0) FLastSample = b.back();
    return b;
  }

 private:
  std::mt19937 FRandom;
  double FPhase = 0;
  int FSquare = 0;
  double FLastSample = 0;
};

TEST(SnippetTriggerScanEquality, IncrementalScanCutsTheSameSnippetsAsAFullRescan) {
  std::size_t snippets = 0;
  for (int stream = 0; stream < 400; ++stream) {
    Stream r(static_cast<unsigned>(stream));
    Engine::Settings s{128, 64, 0.0, TSLTriggerEdge::teRising, 50, 50, false};
    Engine e;
    Reference ref;
    for (int step = 0; step < 150; ++step) {
      // Out of 40 draws: 1 restarts both, 3 change a setting, 3 send an external point, and 33
      // send a buffer.
      const int what = r.Pick(40);
      if (what == 0) {
        e.Reset();
        ref.Reset();
      } else if (what <= 3) {
        switch (r.Pick(7)) {
          case 0:
            s.Level = r.PickOf({0.0, -0.0, 0.5, -1.0, 1.0});
            break;
          case 1:
            s.Edge = r.Pick(2) ? TSLTriggerEdge::teRising : TSLTriggerEdge::teFalling;
            break;
          case 2:
            // Negative distances take the spacing below the samples-before count.
            s.MinimalDistance = r.PickOf({-300, -65, -1, 0, 1, 50, 500});
            break;
          case 3:
            s.Size = r.PickOf({1, 2, 16, 128, 300});
            break;
          case 4:
            // 400 before a 300-sample snippet puts the crossing past the snippet's end.
            s.SamplesBefore = r.PickOf({0, 1, 15, 64, 127, 400});
            break;
          case 5:
            s.SynchronizeTollerance = r.PickOf({0, 1, 3, 50});
            break;
          default:
            s.ExternalInput = !s.ExternalInput;
            break;
        }
      } else if (what <= 6) {
        // Points are taken relative to the end of the stream, from long gone to not yet arrived.
        const std::int64_t at = e.StartSample() + r.PickOf<std::int64_t>({-2000, -300, -64, -1, 0, 5, 300});
        const double level = r.PickOf({0.25, -0.5});
        const auto edge = r.Pick(2) ? TSLTriggerEdge::teRising : TSLTriggerEdge::teFalling;
        const auto got = e.ExternalTrigger(false, at, 0, 0, level, edge, s);
        const auto want = ref.ExternalTrigger(at, level, edge, s);
        ExpectSame(got, want, stream, step);
        snippets += got.size();
      } else {
        const auto b = r.NextBuffer(s.Level);
        const auto got = e.Process(
            IntfPtr<ISLRealBuffer>(TSLRealBuffer::CreateData(b.data(), static_cast<Cardinal>(b.size()))), s);
        const auto want = ref.Process(b, s);
        ExpectSame(got, want, stream, step);
        snippets += got.size();
      }
      // The counters must also agree after each step, not only the snippets.
      ASSERT_EQ(e.StartSample(), ref.FStartSample);
      ASSERT_EQ(e.CollectedSamples(), ref.FCollected);
      ASSERT_EQ(e.HistoryBuffers(), ref.FBuffers.size());
      ASSERT_EQ(e.QueuedTriggers(), ref.FTriggers.size());
      // Stopping at the first failure keeps one mismatch from flooding the output.
      if (HasFailure()) return;
    }
  }
  // The streams must have cut plenty, or the comparison proves nothing.
  EXPECT_GT(snippets, 20000u);
}

// The window's case: a steady tone whose crossings fall on every buffer
// boundary offset as the buffers go by, over a full history and beyond.
TEST(SnippetTriggerScanEquality, TheWindowsToneOverManyBuffers) {
  // The tone is the scan test's defaults played continuously.
  const Engine::Settings s{128, 64, 0.0, TSLTriggerEdge::teRising, 50, 50, false};
  Engine e;
  Reference ref;
  std::size_t snippets = 0;
  for (int k = 0; k < 120; ++k) {
    std::vector<double> b(1024);
    for (int i = 0; i < 1024; ++i)
      b[static_cast<std::size_t>(i)] = std::sin(2 * 3.141592653589793 * (k * 1024 + i) / 47.0);
    const auto got = e.Process(
        IntfPtr<ISLRealBuffer>(TSLRealBuffer::CreateData(b.data(), static_cast<Cardinal>(b.size()))), s);
    ExpectSame(got, ref.Process(b, s), 0, k);
    snippets += got.size();
  }
  EXPECT_GT(snippets, 800u);
}

}  // namespace
}  // namespace qv
