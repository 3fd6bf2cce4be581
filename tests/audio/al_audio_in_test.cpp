/*
 * Checks TALAudioIn against a fake wave device that journals every call, with a probe downstream
 * that records each arriving operation and the journal length at that moment. The tests cover
 * enabling and loading, how the device name picks the device and open flags, and the start order:
 * pump request, start-wave, open, device start, then 40 queued buffers. They also cover recycling
 * each completed buffer, the stop sequence, stops and reopens sent from downstream, a downstream
 * pump, and the error paths (exceptions, handled errors, design mode, a lost device). Calls
 * filters the journal by operation, and Handle() reads 0 whenever no device is open.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "audio/ALAudioIn.h"
#include "capture_fixture.h"
#include "device_error_recorder.h"
#include "platform/MainThread.h"

namespace qv {
namespace {

using testing::AudioProbe;
using testing::CaptureFixture;
using testing::IndexOf;
using testing::WaitUntil;

using SoundInput = CaptureFixture;

// A component made in code starts disabled, and a Stop then reaches neither the device nor
// downstream.
TEST_F(SoundInput, CreatedInCodeItIsDisabledAndOpensNothing) {
  EXPECT_FALSE(in->GetEnabled());
  EXPECT_TRUE(fake.Journal().empty());
  in->Stop();  // a stop while stopped sends nothing
  EXPECT_TRUE(probe->Arrivals().empty());
}

// While the owner loads, SetEnabled only stores the value. EndLoading then starts the capture,
// which queues the 40 buffers.
TEST_F(SoundInput, LoadedEnabledItStartsWhenLoadingEnds) {
  TLockComponent root;
  root.BeginLoading();
  auto* loaded = CreateOwnedComponent<TALAudioIn>(&root);
  loaded->SetEnabled(true);
  EXPECT_TRUE(fake.Journal().empty()) << "only stored while loading";
  root.EndLoading();
  EXPECT_TRUE(loaded->GetEnabled());
  EXPECT_EQ(loaded->QueuedBufferCount(), 40u);
}

// Any case of "default" opens device -1 with flags 0x30002. An exact name opens its own index with
// 0x30006. A wrong-case name falls back to -1.
TEST_F(SoundInput, DeviceNameChoosesTheDeviceAndTheOpenFlags) {
  struct Case {
    const char* Name;
    int Id;
    std::uint32_t Flags;
  };
  for (const Case& c :
       {Case{"default", -1, 0x30002}, Case{"DEFAULT", -1, 0x30002}, Case{"Default", -1, 0x30002},
        Case{"Second Input", 1, 0x30006}, Case{"second input", -1, 0x30002}}) {
    // Clearing the journal per case leaves only this case's open in opens, and the Stop lets the
    // next Start open again.
    fake.ClearJournal();
    in->Device().SetDeviceName(c.Name);
    in->Start();
    in->Stop();
    const auto opens = Calls(TWaveOp::Open);
    ASSERT_EQ(opens.size(), 1u) << c.Name;
    EXPECT_EQ(opens[0].DeviceId, c.Id) << c.Name;
    EXPECT_EQ(opens[0].Flags, c.Flags) << c.Name;
  }
}

// The capabilities query for input device 1 fails, so the lookup stops and opens device 0. The
// flags are still those of a named device, and OnWarning gets the component as sender.
TEST_F(SoundInput, AFailedQueryDuringTheLookupOpensTheFirstDeviceWithAWarning) {
  std::vector<std::int32_t> warnings;
  in->SetOnWarning([&](TComponent* sender, const std::string& text, std::int32_t code) {
    EXPECT_EQ(sender, in.get());
    EXPECT_EQ(text, kCantGetDeviceCapabilities);
    warnings.push_back(code);
  });
  fake.FailCaps(TWaveDirection::Input, 1, wrNoDriver);
  in->Device().SetDeviceName("Second Input");
  in->Start();
  const auto opens = Calls(TWaveOp::Open);
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].DeviceId, 0);
  EXPECT_EQ(opens[0].Flags, 0x30006u);
  EXPECT_EQ(warnings, std::vector<std::int32_t>{wrNoDriver});
}

TEST_F(SoundInput, StartAnnouncesTheStreamBeforeTheDeviceOpensThenQueuesFortyBuffers) {
  in->SetEnabled(true);
  EXPECT_TRUE(in->GetEnabled());
  const auto journal = fake.Journal();
  const auto arrivals = probe->Arrivals();
  ASSERT_EQ(arrivals.size(), 2u);
  EXPECT_TRUE(arrivals[0].Op->IsType<TOWPumpRequestOperation>());
  auto* start = arrivals[1].Op->As<TOWStartWaveOperation>();
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->WaveFormat.Format.nSamplesPerSec, 48000u);
  EXPECT_EQ(start->WaveFormat.Format.nChannels, 2u);
  EXPECT_EQ(start->WaveFormat.Format.wBitsPerSample, 16u);
  EXPECT_FALSE(start->Paused);
  const int open = IndexOf(journal, TWaveOp::Open);
  const int started = IndexOf(journal, TWaveOp::Start);
  ASSERT_GE(open, 0);
  // JournalLength is the journal size when the start-wave arrived. Being no larger than the open's
  // index means the open had not been journaled yet.
  EXPECT_LE(arrivals[1].JournalLength, static_cast<std::size_t>(open)) << "start-wave after the open";
  EXPECT_EQ(journal[open].Format.SampleRate, 48000u);
  ASSERT_GT(started, open);
  EXPECT_LT(started, IndexOf(journal, TWaveOp::Queue)) << "the device starts before its buffers are queued";
  EXPECT_EQ(Calls(TWaveOp::Queue).size(), 40u);
  EXPECT_EQ(in->QueuedBufferCount(), 40u);
}

// Each completed buffer is sent downstream and replaced by one newly queued buffer. After 3
// completions, 43 queue calls have been made while 40 stay queued.
TEST_F(SoundInput, EachCompletionSendsOneFreshBufferAndQueuesAnother) {
  in->Start();
  // Every byte of a buffer carries the buffer's capture number.
  fake.SetInputSource([](int, std::uint8_t* bytes, std::size_t count, std::uint64_t offset) {
    // Each byte gets offset / 4096, so every byte of the n-th 4096-byte buffer holds n (mod 256).
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>((offset + i) / 4096);
  });
  Complete(3);
  EXPECT_TRUE(WaitUntil([&] { return Calls(TWaveOp::Queue).size() == 43; }));
  EXPECT_EQ(in->QueuedBufferCount(), 40u);
  // Far more completions than buffers: a buffer already sent must never be filled again.
  for (int round = 0; round < 10; ++round) {
    Complete(10);
    ASSERT_TRUE(WaitUntil([&] { return in->QueuedBufferCount() == 40; }));
  }
  std::vector<IntfPtr<TALAudioBuffer>> buffers;
  for (auto& a : probe->Arrivals())
    if (a.Op->IsType<TOWSuppliedBufferOperation>()) buffers.push_back(AudioProbe::BufferOf(a.Op));
  // 3 + 10 × 10 = 103 completions give 103 supplied buffers. Buffer i holding i at both ends shows
  // capture order and that no sent buffer was refilled.
  ASSERT_EQ(buffers.size(), 103u);
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    ASSERT_EQ(buffers[i]->GetByteSize(), 4096u);
    ASSERT_EQ(buffers[i]->GetSampleRate(), 48000u);
    const std::uint8_t* bytes = buffers[i]->Read();
    ASSERT_EQ(bytes[0], static_cast<std::uint8_t>(i)) << "capture order";
    ASSERT_EQ(bytes[4095], static_cast<std::uint8_t>(i));
  }
}

// Stop closes the device and then sends the end-stop. 41 unprepares match the 40 first queued
// buffers plus the one queued after the completion.
TEST_F(SoundInput, StopClosesThenSendsTheEndStopAndLetsNoReturnedBufferThrough) {
  in->Start();
  Complete(1);
  in->Stop();
  EXPECT_FALSE(in->GetEnabled());
  EXPECT_EQ(Handle(), 0);
  const auto journal = fake.Journal();
  const auto arrivals = probe->Arrivals();
  ASSERT_TRUE(arrivals.back().Op->IsType<TOWEndStopOperation>());
  EXPECT_GT(arrivals.back().JournalLength, static_cast<std::size_t>(IndexOf(journal, TWaveOp::Close)));
  EXPECT_EQ(Calls(TWaveOp::Reset).size(), 2u);
  EXPECT_EQ(Calls(TWaveOp::Unprepare).size(), 41u);
  // The 40 buffers the reset returned never reach the sink, now or later.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Only the one completed buffer got through. The 20 ms wait gives any buffer returned by the
  // reset time to show up.
  EXPECT_EQ(probe->Buffers(), 1);
  EXPECT_EQ(in->QueuedBufferCount(), 0u);

  const std::size_t seen = probe->Arrivals().size();
  in->Stop();
  EXPECT_EQ(probe->Arrivals().size(), seen) << "a second stop sends nothing";
}

// A Start or SetEnabled(true) while running makes no device call at all.
TEST_F(SoundInput, ASecondStartWhileRunningDoesNothing) {
  in->Start();
  const std::size_t calls = fake.Journal().size();
  in->Start();
  in->SetEnabled(true);
  EXPECT_EQ(fake.Journal().size(), calls);
}

// A stop from downstream ends the capture. After the Clear, the probe sees two stops and one
// end-stop.
TEST_F(SoundInput, AStopFromDownstreamStopsAndPassesTwoStopsOn) {
  in->Start();
  probe->Clear();
  probe->In.Notify(MakeOperation<TOWStopOperation>());
  EXPECT_FALSE(in->GetEnabled());
  EXPECT_EQ(Handle(), 0);
  EXPECT_EQ(probe->Count<TOWStopOperation>(), 2);
  EXPECT_EQ(probe->Count<TOWEndStopOperation>(), 1);
}

// A start-wave from downstream closes the device and reopens it at 44100 without starting it or
// queueing buffers, and Notify returns false.
TEST_F(SoundInput, AStartWaveFromDownstreamReopensWithItsFormatUnstarted) {
  in->Start();
  fake.ClearJournal();
  TALWaveFormatExtensible format = in->AudioFormat().GetWaveFormat();
  format.Format.nSamplesPerSec = 44100;
  UpdateWaveFormat(format);
  EXPECT_FALSE(probe->In.Notify(MakeOperation<TOWStartWaveOperation>(format, false)));
  const auto journal = fake.Journal();
  ASSERT_EQ(testing::CallsOf(journal, TWaveOp::Open).size(), 1u);
  EXPECT_EQ(testing::CallsOf(journal, TWaveOp::Open)[0].Format.SampleRate, 44100u);
  EXPECT_LT(IndexOf(journal, TWaveOp::Close), IndexOf(journal, TWaveOp::Open));
  EXPECT_EQ(IndexOf(journal, TWaveOp::Start), -1);
  EXPECT_EQ(IndexOf(journal, TWaveOp::Queue), -1);
  // Enabled is False now, yet the device is open: destruction closes it all the same.
  EXPECT_FALSE(in->GetEnabled());
  in.reset();
  EXPECT_EQ(Handle(), 0);
}

// The start-wave is sent inside the delivery of the first buffer. The reopen frees every record,
// the delivered one too, so queued count falls to 0 and the queue calls stay at the first 40.
TEST_F(SoundInput, AReopenFromDownstreamDuringADeliveryLeavesTheFreedRecordAlone) {
  in->Start();
  std::atomic<bool> asked{false};
  probe->OnArrival = [&](const OWOperation& op) {
    // On the message thread, inside the delivery of the first buffer.
    if (op->IsType<TOWSuppliedBufferOperation>() && !asked.exchange(true))
      probe->In.Notify(MakeOperation<TOWStartWaveOperation>(in->AudioFormat().GetWaveFormat(), false));
  };
  ASSERT_EQ(fake.CompleteNext(Handle(), 1), 1);
  ASSERT_TRUE(WaitUntil([&] { return asked.load() && Calls(TWaveOp::Open).size() == 2; }));
  probe->OnArrival = nullptr;
  // The stop freed every record, the one being delivered too; the reopened
  // device has none and no buffer was queued for the old run.
  EXPECT_TRUE(WaitUntil([&] { return in->QueuedBufferCount() == 0; }));
  EXPECT_EQ(Calls(TWaveOp::Queue).size(), 40u);
  EXPECT_TRUE(in->IsOpen());
}

// A probe that answers the pump request with itself gets a started device with no buffers queued.
TEST_F(SoundInput, WhenDownstreamTakesThePumpTheDeviceRunsWithoutBuffers) {
  probe->OnArrival = [&](const OWOperation& op) {
    if (auto* request = op->As<TOWPumpRequestOperation>()) request->Pump = probe.get();
  };
  in->Start();
  EXPECT_TRUE(in->GetEnabled());
  EXPECT_EQ(Calls(TWaveOp::Start).size(), 1u);
  EXPECT_EQ(Calls(TWaveOp::Queue).size(), 0u);
}

TEST_F(SoundInput, AnOpenFailureRaisesLeavesItDisabledAndTheNextStartWorks) {
  fake.FailNext(TWaveOp::Open, wrBadFormat);
  try {
    in->SetEnabled(true);
    FAIL() << "no exception";
  } catch (const ESLException& e) {
    // The text carries the code in decimal and in hex: 32 is 0x20.
    EXPECT_STREQ(e.what(), "Can't open audio device. - 32 - 20");
  }
  EXPECT_FALSE(in->GetEnabled());
  EXPECT_FALSE(in->IsOpen());
  EXPECT_TRUE(probe->Arrivals().back().Op->IsType<TOWEndStopOperation>()) << "downstream is not left started";
  in->SetEnabled(true);
  EXPECT_TRUE(in->GetEnabled());
  EXPECT_EQ(in->QueuedBufferCount(), 40u);
}

// 0xFFFFFFFF is printed unsigned, as 4294967295 and FFFFFFFF, and otherwise handled like any
// failure.
TEST_F(SoundInput, AnOpenResultOfAllOnesIsReportedLikeAnyOther) {
  fake.FailNext(TWaveOp::Open, 0xFFFFFFFFu);
  try {
    in->Start();
    FAIL() << "no exception";
  } catch (const ESLException& e) {
    EXPECT_STREQ(e.what(), "Can't open audio device. - 4294967295 - FFFFFFFF");
  }
  EXPECT_FALSE(in->GetEnabled());
  EXPECT_TRUE(probe->Arrivals().back().Op->IsType<TOWEndStopOperation>()) << "downstream is not left started";
}

// In design mode, both the open failure and the reset failure during Stop go to OnError without a
// throw. The failed open leaves the component disabled, and the stop still closes the device.
TEST_F(SoundInput, BeingDesignedItOffersDeviceErrorsToTheHandlerButNeverRaises) {
  in->SetDesigning(true);
  std::vector<std::int32_t> offered;
  in->SetOnError([&](TComponent*, const std::string&, std::int32_t code, bool&) { offered.push_back(code); });
  fake.FailNext(TWaveOp::Open, wrBadFormat);
  EXPECT_NO_THROW(in->Start());
  EXPECT_FALSE(in->GetEnabled());
  in->Start();
  fake.FailNext(TWaveOp::Reset, wrNoDriver);
  EXPECT_NO_THROW(in->Stop());
  EXPECT_EQ(offered, (std::vector<std::int32_t>{wrBadFormat, wrNoDriver}));
  EXPECT_FALSE(in->IsOpen());
}

// Setting handled to true swallows the exception. The start is abandoned before the device is
// started.
TEST_F(SoundInput, AHandledOpenFailureAbandonsTheStartQuietly) {
  int errors = 0;
  in->SetOnError([&](TComponent*, const std::string&, std::int32_t code, bool& handled) {
    ++errors;
    handled = true;
  });
  fake.FailNext(TWaveOp::Open, wrBadFormat);
  in->Start();
  EXPECT_EQ(errors, 1);
  EXPECT_FALSE(in->GetEnabled());
  EXPECT_EQ(Calls(TWaveOp::Start).size(), 0u);
}

// A failed device start closes the device (one close, handle 0) before the throw, so the next
// Start can open it again.
TEST_F(SoundInput, AStartFailureClosesTheDeviceBeforeItIsReported) {
  fake.FailNext(TWaveOp::Start, wrNoMemory);
  EXPECT_THROW(in->Start(), ESLException);
  EXPECT_FALSE(in->GetEnabled());
  EXPECT_EQ(Handle(), 0);
  EXPECT_EQ(Calls(TWaveOp::Close).size(), 1u);
  in->Start();
  EXPECT_TRUE(in->GetEnabled());
}

// The test thread is made the main thread, so PumpUntilReported can run the queued report there.
// The lost device ends disabled, closed, without buffers and with an end-stop sent downstream. The
// next Start opens a new handle and raises no second error.
TEST_F(SoundInput, ALostDeviceStopsTheCaptureAndIsReportedOnTheGuiThread) {
  DefaultMainThread().SetMainThread(std::this_thread::get_id());
  testing::DeviceErrorRecorder errors;
  in->SetOnError(errors.Handler());
  in->Start();
  Complete(2);
  const TWaveHandle lost = Handle();
  ASSERT_TRUE(fake.Lose(lost));
  ASSERT_TRUE(errors.PumpUntilReported());
  EXPECT_EQ(errors.Texts(), std::vector<std::string>{"Can't restart audio device. - 6 - 6"});
  EXPECT_EQ(errors.Recorded->Thread, std::this_thread::get_id());
  EXPECT_FALSE(in->GetEnabled());
  EXPECT_EQ(Handle(), 0) << "the lost device is closed";
  EXPECT_EQ(in->QueuedBufferCount(), 0u);
  EXPECT_TRUE(probe->Arrivals().back().Op->IsType<TOWEndStopOperation>())
      << "downstream knows the stream ended";
  // Usable again: the next start opens a device.
  in->Start();
  EXPECT_TRUE(in->GetEnabled());
  EXPECT_NE(Handle(), 0);
  EXPECT_NE(Handle(), lost);
  EXPECT_EQ(errors.Texts().size(), 1u);
}

// A failed reset in Stop still closes the device, frees the buffers and sends the end-stop before
// throwing. Code 11 shows as "B" in hex.
TEST_F(SoundInput, AResetFailureFinishesTheCleanUpFirst) {
  in->Start();
  fake.FailNext(TWaveOp::Reset, wrInvalidParam);
  try {
    in->Stop();
    FAIL() << "no exception";
  } catch (const ESLException& e) {
    EXPECT_STREQ(e.what(), "Can't restart audio device. - 11 - B");
  }
  EXPECT_FALSE(in->GetEnabled());
  EXPECT_EQ(Handle(), 0);
  EXPECT_EQ(in->QueuedBufferCount(), 0u);
  EXPECT_TRUE(probe->Arrivals().back().Op->IsType<TOWEndStopOperation>());
  in->Start();
  EXPECT_TRUE(in->GetEnabled());
}

}  // namespace
}  // namespace qv
