/*
 * Exercises a sound output through a playback fixture whose fake device journals every wave call
 * (open, pause, queue, restart, reset, close) and can fail, lose or complete buffers on demand. A
 * sender pushes start-wave, buffers and stops into the output's input pin, and each test then
 * reads the journal to check which calls happened, in what order and with what arguments.
 * Completions arrive on the device's message thread and drive the clock pin, pumps and the
 * queue-empty callback. Work that must happen on the GUI thread is only posted there, and runs
 * when the test pumps the main thread.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "audio/ALAudioOut.h"
#include "device_error_recorder.h"
#include "playback_fixture.h"

namespace qv {
namespace {

using testing::IndexOf;
using testing::StereoBuffer;
using testing::WaitUntil;

using SoundOutput = testing::PlaybackFixture;

TEST_F(SoundOutput, OpensPausedAndStartsPlayingOnceThePrefillIsWritten) {
  struct Case {
    std::uint32_t Rate;
    int RestartAfter;
  };
  // RestartAfter is the number of buffers queued before the restart appears for that rate; one
  // buffer more is sent so the restart is bracketed on both sides.
  for (const Case& c : {Case{48000, 15}, Case{44100, 14}}) {
    SCOPED_TRACE(c.Rate);
    StopStream();  // the sender's pin would replay its start to the new output
    out.reset();
    fake.ClearJournal();
    out = CreateComponent<TALAudioOut>();
    sender->Out.Connect(out->InputPin());
    StartWave(c.Rate);
    for (int i = 0; i < c.RestartAfter + 1; ++i) Send(StereoBuffer(c.Rate, 1024));
    // The buffer after the restart waits for a completion.
    ASSERT_EQ(fake.CompleteNext(Handle(), 1), 1);
    ASSERT_TRUE(WaitUntil(
        [&] { return Calls(TWaveOp::Queue).size() == static_cast<std::size_t>(c.RestartAfter + 1); }));
    const auto journal = fake.Journal();
    const int open = IndexOf(journal, TWaveOp::Open);
    ASSERT_GE(open, 0);
    EXPECT_EQ(journal[open].Flags, 0x30002u);
    EXPECT_EQ(journal[open].DeviceId, -1);
    EXPECT_EQ(journal[open].Format.SampleRate, c.Rate);
    // Pause directly after open keeps the device silent until the prefill is written.
    EXPECT_EQ(IndexOf(journal, TWaveOp::Pause), open + 1);
    const int restart = IndexOf(journal, TWaveOp::Restart);
    // The restart must fall between queue call RestartAfter and the next one, which ties the
    // prefill length to this rate.
    EXPECT_GT(restart, testing::NthIndex(journal, TWaveOp::Queue, c.RestartAfter));
    EXPECT_LT(restart, testing::NthIndex(journal, TWaveOp::Queue, c.RestartAfter + 1));
  }
}

TEST_F(SoundOutput, BuffersShorterThanAMillisecondStillEndThePrefill) {
  StartWave(48000);
  // Sending stops at the first restart, with 400 sends as a bound. 362 buffers of 40 frames make
  // 14480 frames, about 301.7 ms at 48000 Hz.
  for (int i = 0; i < 400 && Calls(TWaveOp::Restart).empty(); ++i)
    Send(StereoBuffer(48000, 40));  // 0.83 ms each
  const auto queued = Calls(TWaveOp::Queue).size();
  EXPECT_EQ(Calls(TWaveOp::Restart).size(), 1u);
  EXPECT_EQ(queued, 362u) << "301 ms of 40-frame buffers";
}

TEST_F(SoundOutput, AStopDuringThePrefillStartsPlaybackAtOnce) {
  StartWave(48000);
  for (int i = 0; i < 3; ++i) Send(StereoBuffer(48000, 1024));
  EXPECT_TRUE(Calls(TWaveOp::Restart).empty());
  StopStream();
  // Three buffers are far short of the prefill, so only the stop can have caused this restart.
  EXPECT_EQ(Calls(TWaveOp::Restart).size(), 1u);
  EXPECT_TRUE(out->IsOpen()) << "a stop leaves the device open";
}

TEST_F(SoundOutput, ASecondStartWaveWithoutAStopIsConsumed) {
  StartWave(48000);
  Send(StereoBuffer(48000, 1024));
  // The second start-wave carries a different rate, yet the device is not reopened for it.
  StartWave(44100);
  Send(StereoBuffer(48000, 1024));
  EXPECT_EQ(Calls(TWaveOp::Open).size(), 1u);
}

TEST_F(SoundOutput, WhileDisabledOnlyTheFormatIsKeptAndEnablingOpensItPaused) {
  out->SetEnabled(false);
  StartWave(44100);
  for (int i = 0; i < 20; ++i) Send(StereoBuffer(44100, 1024));
  // With the output disabled, neither the start-wave nor the twenty buffers touch the device.
  EXPECT_TRUE(fake.Journal().empty());
  out->SetEnabled(true);
  const auto journal = fake.Journal();
  ASSERT_EQ(testing::CallsOf(journal, TWaveOp::Open).size(), 1u);
  EXPECT_EQ(testing::CallsOf(journal, TWaveOp::Open)[0].Format.SampleRate, 44100u);
  EXPECT_EQ(journal.back().Op, TWaveOp::Pause);
  // Enabling opens with the kept 44100 Hz format and ends on a pause, and the journal holds no
  // queue call.
  EXPECT_EQ(IndexOf(journal, TWaveOp::Queue), -1) << "buffers sent while disabled never reach the device";
}

TEST_F(SoundOutput, DisablingKeepsTheDeviceAndReEnablingOpensTheNewlyNamedOne) {
  StartWave(48000);
  out->SetEnabled(false);
  // Disabling alone closes nothing; the close happens only on the next enable, because the device
  // name changed.
  EXPECT_TRUE(Calls(TWaveOp::Close).empty());
  EXPECT_TRUE(out->IsOpen());
  out->Device().SetDeviceName("Second Output");
  fake.ClearJournal();
  out->SetEnabled(true);
  const auto journal = fake.Journal();
  const int close = IndexOf(journal, TWaveOp::Close);
  const int open = IndexOf(journal, TWaveOp::Open);
  ASSERT_GE(close, 0);
  ASSERT_GT(open, close);
  // The newly named device is opened with id 1, and its flags differ from the default open in the
  // first test.
  EXPECT_EQ(journal[open].DeviceId, 1);
  EXPECT_EQ(journal[open].Flags, 0x30006u);
  EXPECT_EQ(journal[open].Format.SampleRate, 48000u);
}

TEST_F(SoundOutput, AnOpenFailureReachesTheGuiCallerAndTheNextDeviceChangeWorks) {
  out->SetEnabled(false);
  StartWave(48000);
  fake.FailNext(TWaveOp::Open, wrBadFormat);
  try {
    out->SetEnabled(true);
    FAIL() << "no exception";
  } catch (const ESLException& e) {
    // The whole message text is compared, including both numbers the fake failure produced.
    EXPECT_STREQ(e.what(), "Can't open audio device. - 32 - 20");
  }
  EXPECT_FALSE(out->IsOpen());
  for (int i = 0; i < 5; ++i) Send(StereoBuffer(48000, 1024));
  // With no device open, sent buffers are not kept as written buffers.
  EXPECT_EQ(out->WrittenBufferCount(), 0u) << "nothing piles up without a device";
  out->SetEnabled(false);
  // A disable and enable pair retries the open, which makes two open calls in all.
  out->SetEnabled(true);
  EXPECT_TRUE(out->IsOpen());
  EXPECT_EQ(Calls(TWaveOp::Open).size(), 2u);
}

TEST_F(SoundOutput, BeingDesignedItNeverRaisesDeviceErrors) {
  out->SetDesigning(true);
  StartWave(48000);
  fake.FailNext(TWaveOp::Reset, wrNoDriver);
  // While designing, a failing reset during close and a failing open on enable both pass without
  // throwing.
  EXPECT_NO_THROW(out->Close());
  EXPECT_FALSE(out->IsOpen());
  out->SetEnabled(false);
  fake.FailNext(TWaveOp::Open, wrBadFormat);
  EXPECT_NO_THROW(out->SetEnabled(true));
  EXPECT_FALSE(out->IsOpen());
}

TEST_F(SoundOutput, ALostDeviceIsClosedAndReportedOnTheGuiThreadAndAnotherChoiceOpensAgain) {
  testing::DeviceErrorRecorder errors;
  out->SetOnError(errors.Handler());
  StartWave(48000);
  for (int i = 0; i < 3; ++i) Send(StereoBuffer(48000, 1024));
  const TWaveHandle lost = Handle();
  ASSERT_TRUE(fake.Lose(lost));
  ASSERT_TRUE(errors.PumpUntilReported());
  // The loss is reported once, through the error handler, as a failed restart, and only after the
  // GUI thread is pumped.
  EXPECT_EQ(errors.Texts(), std::vector<std::string>{"Can't restart audio device. - 6 - 6"});
  EXPECT_FALSE(out->IsOpen());
  EXPECT_EQ(Handle(), 0) << "the lost device is closed";
  EXPECT_EQ(out->WrittenBufferCount(), 0u);
  Send(StereoBuffer(48000, 1024));
  EXPECT_EQ(out->WrittenBufferCount(), 0u) << "nothing piles up without a device";
  // The window's device change: disable, name, enable.
  out->SetEnabled(false);
  out->Device().SetDeviceName("Second Output");
  out->SetEnabled(true);
  EXPECT_TRUE(out->IsOpen());
  EXPECT_NE(Handle(), 0);
  EXPECT_EQ(errors.Texts().size(), 1u);
}

TEST_F(SoundOutput, ThePauseFailureIsReported) {
  out->SetEnabled(false);
  StartWave(48000);
  fake.FailNext(TWaveOp::Pause, wrNoMemory);
  // Unlike the open failure, a failed pause throws but leaves the device open.
  EXPECT_THROW(out->SetEnabled(true), ESLException);
  EXPECT_TRUE(out->IsOpen());
}

TEST_F(SoundOutput, CloseThenOpenPlaysTheStoredFormatUnpaused) {
  StartWave(44100);
  out->Close();
  EXPECT_FALSE(out->IsOpen());
  EXPECT_TRUE(out->Open());
  const auto journal = fake.Journal();
  const int reopen = testing::NthIndex(journal, TWaveOp::Open, 2);
  ASSERT_GE(reopen, 0);
  EXPECT_EQ(journal[reopen].Format.SampleRate, 44100u);
  // When opened by hand, the output finds no pause after the second open, so playback is not held
  // for a prefill.
  EXPECT_EQ(IndexOf(journal, TWaveOp::Pause, reopen), -1);
  EXPECT_FALSE(out->Open()) << "already open";
}

TEST_F(SoundOutput, TheDeviceGetsAPrivateCopy) {
  StartWave(48000);
  auto buffer = StereoBuffer(48000, 1024, 0x11);
  std::uint8_t* samples = buffer->Write();
  Send(buffer);
  // The sender overwrites its buffer after sending. The device still plays the earlier bytes.
  std::memset(samples, 0x77, buffer->GetByteSize());  // the sender reuses its memory
  ASSERT_EQ(fake.CompleteNext(Handle(), 1), 1);
  const auto played = fake.Played(0);
  // 1024 stereo frames of 16-bit samples make 4096 bytes.
  ASSERT_EQ(played.size(), 4096u);
  EXPECT_EQ(played.front(), 0x11);
  EXPECT_EQ(played.back(), 0x11);
}

TEST_F(SoundOutput, ABufferAnnouncingZeroHertzIsDropped) {
  StartWave(48000);
  Send(StereoBuffer(0, 1024));
  EXPECT_TRUE(Calls(TWaveOp::Queue).empty());
}

TEST_F(SoundOutput, QueueEmptyRunsOnTheGuiThreadAfterTheLastCompletion) {
  std::vector<std::thread::id> calls;
  out->SetOnQueueEmpty([&](TComponent* sender) {
    EXPECT_EQ(sender, out.get());
    EXPECT_EQ(out->WrittenBufferCount(), 0u);
    calls.push_back(std::this_thread::get_id());
  });
  StartWave(48000);
  for (int i = 0; i < 3; ++i) Send(StereoBuffer(48000, 1024));
  StopStream();
  // Two of three buffers complete, which leaves one written buffer, so the callback must not fire
  // yet.
  ASSERT_EQ(fake.CompleteNext(Handle(), 2), 2);
  ASSERT_TRUE(WaitUntil([&] { return out->WrittenBufferCount() == 1; }));
  DefaultMainThread().Pump();
  EXPECT_TRUE(calls.empty()) << "not before the last buffer";
  ASSERT_EQ(fake.CompleteNext(Handle(), 1), 1);
  ASSERT_TRUE(WaitUntil([&] { return out->WrittenBufferCount() == 0; }));
  // After the last completion the callback is only queued. It runs when the test pumps the main
  // thread, on the test's thread.
  EXPECT_TRUE(calls.empty()) << "posted, never called on the message thread";
  DefaultMainThread().Pump();
  EXPECT_EQ(calls, std::vector<std::thread::id>{std::this_thread::get_id()});
}

// A clock input that, once armed, makes the mixer send a stop and a new
// start-wave from inside the output's message thread.
class ClockedRestarter : public TLockComponent {
 public:
  // Fires once per arming, because Armed.exchange(false) clears the flag. Inside the clock
  // notification it sends a stop and then a 44100 Hz start-wave, and sets Done only after both
  // have returned. Returning false is what the pin's handler returns here.
  ClockedRestarter(testing::PlaybackSender& sender)
      : In(
            this,
            [this, &sender](TOWPin&, const TGUID&, TOWNotifyState, const OWOperation& op) {
              if (op->IsType<TOWClockOperation>() && Armed.exchange(false)) {
                sender.Out.Notify(MakeOperation<TOWStopOperation>());
                sender.Out.Notify(MakeOperation<TOWStartWaveOperation>(testing::StereoFormat(44100), false));
                Done = true;
              }
              return false;
            },
            FLock) {}
  TOWClockMultiSinkPin In;
  std::atomic<bool> Armed{false};
  std::atomic<bool> Done{false};
};

TEST_F(SoundOutput, AReopenAskedForOnTheMessageThreadHappensOnTheGuiThread) {
  // Sixteen buffers take the output past the prefill, so a completion produces the clock operation
  // the restarter waits for.
  auto clock = CreateComponent<ClockedRestarter>(*sender);
  ASSERT_TRUE(out->ClockOutputPin().Connect(clock->In));
  StartWave(48000);
  for (int i = 0; i < 16; ++i) Send(StereoBuffer(48000, 1024));
  fake.ClearJournal();
  clock->Armed = true;
  ASSERT_EQ(fake.CompleteNext(Handle(), 1), 1);
  // The waiting ends once the restarter has run and the reopen is queued for the main thread, and
  // not before.
  ASSERT_TRUE(WaitUntil([&] { return clock->Done.load() && TMainThreadExecutor::Instance().Pending() > 0; }));
  EXPECT_TRUE(Calls(TWaveOp::Open).empty()) << "the message thread does not reopen its own device";
  DefaultMainThread().Pump();
  const auto opens = Calls(TWaveOp::Open);
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].Format.SampleRate, 44100u);
  // On the GUI thread the old device is closed before the new one is opened at 44100 Hz.
  EXPECT_LT(IndexOf(fake.Journal(), TWaveOp::Close), IndexOf(fake.Journal(), TWaveOp::Open));
  clock.reset();
}

// A clock input that closes the output from inside the completion that clocks it.
class ClockedCloser : public TLockComponent {
 public:
  // Closes the output at most once, from inside the clock notification sent during a completion;
  // Done.exchange(true) blocks a second close.
  explicit ClockedCloser(TALAudioOut& out)
      : In(
            this,
            [this, &out](TOWPin&, const TGUID&, TOWNotifyState, const OWOperation& op) {
              if (op->IsType<TOWClockOperation>() && !Done.exchange(true)) out.Close();
              return false;
            },
            FLock) {}
  TOWClockMultiSinkPin In;
  std::atomic<bool> Done{false};
};

TEST_F(SoundOutput, ACloseDuringACompletionLeavesItsFreedRecordAlone) {
  auto clock = CreateComponent<ClockedCloser>(*out);
  ASSERT_TRUE(out->ClockOutputPin().Connect(clock->In));
  StartWave(48000);
  for (int i = 0; i < 16; ++i) Send(StereoBuffer(48000, 1024));
  ASSERT_EQ(fake.CompleteNext(Handle(), 1), 1);
  // The close frees the records last.
  ASSERT_TRUE(WaitUntil([&] { return clock->Done.load() && out->WrittenBufferCount() == 0; }));
  EXPECT_FALSE(out->IsOpen());
  EXPECT_EQ(Calls(TWaveOp::Close).size(), 1u);
  clock.reset();
}

TEST_F(SoundOutput, APumpRequestTriesTheDeviceWithElevenKilohertzMono) {
  out->MasterPumping().SetEnabled(true);
  out->MasterPumping().SetPriority(5);
  // The request starts with no pump and priority 0, so the output may claim it.
  OWOperation request = MakeOperation<TOWPumpRequestOperation>(sender.get(), 1.0, 0u, ptNone);
  sender->Out.Notify(request);
  auto* r = request->As<TOWPumpRequestOperation>();
  // The output claims the pump as a hardware pump at its configured priority 5.
  EXPECT_EQ(r->Pump, out.get());
  EXPECT_EQ(r->PumpPriority, 5u);
  EXPECT_EQ(r->PumpType, ptHardware);
  const auto journal = fake.Journal();
  // Only an open and a close are journaled. The open is a mono 11025 Hz test with 2-byte blocks,
  // and the device is then released.
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0].Op, TWaveOp::Open);
  EXPECT_EQ(journal[0].Format.SampleRate, 11025u);
  EXPECT_EQ(journal[0].Format.Channels, 1u);
  EXPECT_EQ(journal[0].Format.BlockAlign, 2u);
  EXPECT_EQ(journal[1].Op, TWaveOp::Close);

  // A hardware pump of at least our priority keeps the chain.
  fake.ClearJournal();
  OWOperation stronger = MakeOperation<TOWPumpRequestOperation>(sender.get(), 1.0, 5u, ptHardware);
  sender->Out.Notify(stronger);
  // The existing hardware pump at priority 5 is left in place, and the device is never touched.
  EXPECT_EQ(stronger->As<TOWPumpRequestOperation>()->Pump, sender.get());
  EXPECT_TRUE(fake.Journal().empty());
}

TEST_F(SoundOutput, AsThePumpItClocksAndPumpsForEveryPlayedBuffer) {
  out->MasterPumping().SetEnabled(true);
  sender->Out.Notify(MakeOperation<TOWPumpRequestOperation>(sender.get(), 1.0, 0u, ptNone));
  StartWave(48000);
  for (int i = 0; i < 16; ++i) Send(StereoBuffer(48000, 1024));
  const int pumps = sender->Pumps;
  // Sixteen buffers give fourteen pumps, one for each buffer written while the prefill lasts.
  EXPECT_EQ(pumps, 14) << "one per buffer written while the prefill is not over";
  ASSERT_EQ(fake.CompleteNext(Handle(), 2), 2);
  // Each of the two completed buffers adds one pump.
  EXPECT_TRUE(WaitUntil([&] { return sender->Pumps == pumps + 2; }));
}

TEST_F(SoundOutput, FlushDropsEverythingAndPausesForANewPrefill) {
  StartWave(48000);
  for (int i = 0; i < 18; ++i) Send(StereoBuffer(48000, 1024));
  out->Flush();
  EXPECT_EQ(out->QueuedOperationCount(), 0);
  ASSERT_TRUE(WaitUntil([&] { return out->WrittenBufferCount() == 0; }));
  const auto journal = fake.Journal();
  // After the reset the next call is a pause, so playback stops until a new prefill.
  EXPECT_EQ(IndexOf(journal, TWaveOp::Pause, IndexOf(journal, TWaveOp::Reset)),
            IndexOf(journal, TWaveOp::Reset) + 1);
  fake.ClearJournal();
  // Fifteen buffers after the flush bring exactly one restart, the same count as a fresh start at
  // 48000 Hz.
  for (int i = 0; i < 15; ++i) Send(StereoBuffer(48000, 1024));
  EXPECT_EQ(Calls(TWaveOp::Restart).size(), 1u);
}

}  // namespace
}  // namespace qv
