// The window over time, in real time (these take seconds by nature: they
// watch the running capture and playback threads, not a simulation).
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "app/AdvComboBox.h"
#include "app/Label.h"
#include "app/frmMain.h"
#include "window_support.h"

namespace {

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

TEST(WindowSoak, SixtySecondsOfMeasuringGrowTheResidentMemoryByLessThanTwoMegabytes) {
  qv::TfmMain form;
  form.show();
  // Warm-up: queues, charts and caches reach their working size.
  qvtest::RunFor(5000);
  const long before = ResidentKiB();
  qvtest::RunFor(60000);
  const long after = ResidentKiB();
  RecordProperty("rss_growth_kib", static_cast<int>(after - before));
  EXPECT_LT(after - before, 2048) << before << " KiB -> " << after << " KiB";
  // Still measuring: a fresh result comes.
  form.lblFondamental_L->SetCaption("");
  EXPECT_TRUE(qvtest::WaitUntil([&] { return form.lblFondamental_L->Caption() == "-12 dB"; }, 15000));
}

// Device and format changes every half second while the threads deliver; the
// ThreadSanitizer build runs this too.
TEST(WindowSoak, DeviceAndFormatChangesEveryHalfSecondForTenSeconds) {
  qv::TfmMain form;
  form.show();
  qv::TAdvComboBox* const lists[] = {form.lstAudioInDevices, form.lstAudioOutDevices,
                                     form.cbAudioInBits,     form.cbAudioInSampleRate,
                                     form.cbAudioGenBits,    form.cbAudioGenSampleRate};
  for (int round = 0; round < 20; ++round) {
    qv::TAdvComboBox* list = lists[round % 6];
    const int count = static_cast<int>(list->Items().size());
    if (count > 0) qvtest::Choose(list, (round / 6 + 1) % count);
    qvtest::RunFor(500);
  }
  // Back to the start-up settings: the measurement comes back.
  qvtest::Choose(form.cbAudioInSampleRate, 1);
  qvtest::Choose(form.cbAudioGenSampleRate, 1);
  qvtest::Choose(form.cbAudioInBits, 0);
  qvtest::Choose(form.cbAudioGenBits, 0);
  qvtest::Choose(form.lstAudioInDevices, 0);
  qvtest::Choose(form.lstAudioOutDevices, 0);
  form.lblFondamental_L->SetCaption("");
  EXPECT_TRUE(qvtest::WaitUntil([&] { return form.lblFondamental_L->Caption() == "-12 dB"; }, 15000))
      << form.lblFondamental_L->Caption();
}

}  // namespace
