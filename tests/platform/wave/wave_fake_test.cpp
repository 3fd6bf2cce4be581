// The sound device layer's rules, exercised on the scripted fake: result codes,
// header states, message order and thread, reset and close, the journal and
// injected failures.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <functional>

#include "platform/Exceptions.h"
#include "platform/wave/WaveFake.h"
#include "tests/platform/wave/WaveTestSupport.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using wavetest::kDefaultFlags;
using wavetest::kNumberedFlags;
using wavetest::TBuffer;
using wavetest::TRecorder;

// Stereo 16-bit at 48 kHz takes 4 bytes per frame, so a 4000-byte buffer holds 1000 frames. The
// timing arithmetic in the tests below relies on this.
const auto kStereo16 = MakeWaveFormat(48000, 16, 2, 3);

TEST(WaveFake, ListsItsDevicesWithNamesCutTo31Characters) {
  // The fake takes its input device names, then its output names. It has one input and two outputs
  // here.
  TWaveFake fake({{"In A"}, {"Out A", "An output device with a very long product name"}});
  EXPECT_EQ(WaveInGetNumDevs(), 1u);
  ASSERT_EQ(WaveOutGetNumDevs(), 2u);
  TWaveCaps caps;
  ASSERT_EQ(WaveOutGetDevCaps(1, &caps), wrOk);
  // The long name is kept to its first 31 characters.
  EXPECT_EQ(caps.ProductName, "An output device with a very lo");
  // kWaveMapper reports the first output device.
  ASSERT_EQ(WaveOutGetDevCaps(kWaveMapper, &caps), wrOk);
  EXPECT_EQ(caps.ProductName, "Out A");
  EXPECT_EQ(WaveOutGetDevCaps(2, &caps), wrBadDeviceId);
  // -2 lies outside the device range, like id 2; only the mapper value is accepted below zero.
  EXPECT_EQ(WaveInGetDevCaps(-2, &caps), wrBadDeviceId);
}

TEST(WaveFake, NamesAreCutAtCharactersNotBytes) {
  // The name is 32 characters long; the cut to 31 keeps one é whole rather than counting bytes.
  TWaveFake fake({{std::string(30, 'x') + "éé"}, {}});
  TWaveCaps caps;
  ASSERT_EQ(WaveInGetDevCaps(0, &caps), wrOk);
  EXPECT_EQ(caps.ProductName, std::string(30, 'x') + "é");
}

TEST(WaveFake, BadFormatsAreRefusedWith32) {
  TWaveFake fake;
  struct TCase {
    const char* What;
    std::function<void(std::array<std::uint8_t, 40>&)> Spoil;
  };
  // Each case spoils one field of an otherwise valid record, either by patching a byte at the
  // offset its label names or by building a record with a bad parameter.
  const TCase cases[] = {
      {"plain PCM tag", [](auto& r) { r[0] = 1, r[1] = 0; }},
      {"no extension", [](auto& r) { r[16] = 0; }},
      {"12-bit container", [](auto& r) { r = MakeWaveFormat(48000, 12, 2); }},
      {"valid bits above container", [](auto& r) { r[18] = 24; }},
      {"no valid bits", [](auto& r) { r[18] = 0; }},
      {"float sub-format", [](auto& r) { r[24] = 3; }},
      {"no channels", [](auto& r) { r = MakeWaveFormat(48000, 16, 0); }},
      {"33 channels", [](auto& r) { r = MakeWaveFormat(48000, 16, 33); }},
      {"rate 0", [](auto& r) { r = MakeWaveFormat(0, 16, 2); }},
      {"block align wrong", [](auto& r) { r[12] = 3; }},
      {"bytes per second wrong", [](auto& r) { r[8] ^= 1; }},
  };
  for (const auto& c : cases) {
    auto record = kStereo16;
    c.Spoil(record);
    // h starts nonzero, so the check can show that a refused open writes 0 to it.
    TWaveHandle h = 99;
    EXPECT_EQ(WaveOutOpen(&h, 0, record.data(), nullptr, nullptr, 0), wrBadFormat) << c.What;
    EXPECT_EQ(h, 0) << c.What;
    // The same spoiled record must also be refused by the input side.
    EXPECT_EQ(WaveInOpen(&h, 0, record.data(), nullptr, nullptr, 0), wrBadFormat) << c.What;
  }
  // The limits themselves are accepted.
  for (const auto& ok :
       {MakeWaveFormat(1, 8, 1), MakeWaveFormat(384000, 24, 32), MakeWaveFormat(8000, 32, 3)}) {
    // The boundary formats open: rate 1 with 8 bits mono, 384000 Hz with 24 bits and 32 channels,
    // and 32 bits with 3 channels.
    TWaveHandle h = 0;
    ASSERT_EQ(WaveInOpen(&h, 0, ok.data(), nullptr, nullptr, 0), wrOk);
    EXPECT_EQ(WaveInClose(h), wrOk);
  }
}

TEST(WaveFake, OpenRefusesBadIdsFlagsAndArguments) {
  TWaveFake fake;
  TWaveHandle h = 0;
  // The default fake has no output device 1.
  EXPECT_EQ(WaveOutOpen(&h, 1, kStereo16.data(), nullptr, nullptr, kNumberedFlags), wrBadDeviceId);
  EXPECT_EQ(WaveOutOpen(&h, -2, kStereo16.data(), nullptr, nullptr, kDefaultFlags), wrBadDeviceId);
  // An unknown flag bit makes the call an invalid parameter, even with a valid device.
  EXPECT_EQ(WaveOutOpen(&h, 0, kStereo16.data(), nullptr, nullptr, 0x80000), wrInvalidParam);
  EXPECT_EQ(WaveOutOpen(&h, 0, nullptr, nullptr, nullptr, 0), wrInvalidParam);
  EXPECT_EQ(WaveOutOpen(nullptr, 0, kStereo16.data(), nullptr, nullptr, 0), wrInvalidParam);
}

TEST(WaveFake, NoDeviceAtAllRefusesTheDefault) {
  // With empty device lists, even kWaveMapper has nothing to map to.
  TWaveFake fake({{}, {}});
  TWaveHandle h = 0;
  EXPECT_EQ(WaveInOpen(&h, kWaveMapper, kStereo16.data(), nullptr, nullptr, kDefaultFlags), wrBadDeviceId);
  EXPECT_EQ(WaveInGetNumDevs(), 0u);
}

TEST(WaveFake, CallsOnZeroClosedOrUnknownHandlesReturn5) {
  TWaveFake fake;
  TWaveHandle in = 0, out = 0;
  ASSERT_EQ(WaveInOpen(&in, 0, kStereo16.data(), nullptr, nullptr, kDefaultFlags), wrOk);
  ASSERT_EQ(WaveOutOpen(&out, 0, kStereo16.data(), nullptr, nullptr, kDefaultFlags), wrOk);
  EXPECT_NE(in, out);
  // A handle of the other direction is unknown too.
  TBuffer b(64);
  // Handles belong to one direction, so an input handle is unknown to output calls.
  EXPECT_EQ(WaveOutWrite(in, &b.Header), wrInvalidHandle);
  EXPECT_EQ(WaveInAddBuffer(out, &b.Header), wrInvalidHandle);
  ASSERT_EQ(WaveInClose(in), wrOk);
  ASSERT_EQ(WaveOutClose(out), wrOk);
  // The loop covers zero, the two closed handles and a value never issued. Every call on each of
  // them gives wrInvalidHandle.
  for (TWaveHandle h : {TWaveHandle{0}, in, out, TWaveHandle{123456789}}) {
    EXPECT_EQ(WaveOutClose(h), wrInvalidHandle);
    EXPECT_EQ(WaveOutPrepareHeader(h, &b.Header), wrInvalidHandle);
    EXPECT_EQ(WaveOutUnprepareHeader(h, &b.Header), wrInvalidHandle);
    EXPECT_EQ(WaveOutWrite(h, &b.Header), wrInvalidHandle);
    EXPECT_EQ(WaveOutPause(h), wrInvalidHandle);
    EXPECT_EQ(WaveOutRestart(h), wrInvalidHandle);
    EXPECT_EQ(WaveOutReset(h), wrInvalidHandle);
    EXPECT_EQ(WaveInClose(h), wrInvalidHandle);
    EXPECT_EQ(WaveInPrepareHeader(h, &b.Header), wrInvalidHandle);
    EXPECT_EQ(WaveInUnprepareHeader(h, &b.Header), wrInvalidHandle);
    EXPECT_EQ(WaveInAddBuffer(h, &b.Header), wrInvalidHandle);
    EXPECT_EQ(WaveInStart(h), wrInvalidHandle);
    EXPECT_EQ(WaveInReset(h), wrInvalidHandle);
  }
  // Handles are never reused.
  TWaveHandle again = 0;
  ASSERT_EQ(WaveInOpen(&again, 0, kStereo16.data(), nullptr, nullptr, kDefaultFlags), wrOk);
  EXPECT_NE(again, in);
  EXPECT_NE(again, out);
  EXPECT_EQ(WaveInClose(again), wrOk);
}

// A header moves from none, to prepared, to prepared plus queued, to prepared plus done, and
// finally to done alone after unprepare.
TEST(WaveFake, HeaderStatesAndTheirCodes) {
  TWaveFake fake;
  TRecorder rec;
  TWaveHandle h = 0;
  ASSERT_EQ(WaveOutOpen(&h, 0, kStereo16.data(), &TRecorder::Callback, &rec, kDefaultFlags), wrOk);
  TBuffer a(400), other(400);
  EXPECT_EQ(WaveOutWrite(h, &a.Header), wrUnprepared);
  EXPECT_EQ(WaveOutWrite(h, nullptr), wrInvalidParam);
  EXPECT_EQ(WaveOutPrepareHeader(h, nullptr), wrInvalidParam);
  ASSERT_EQ(WaveOutPrepareHeader(h, &a.Header), wrOk);
  EXPECT_EQ(a.Header.Flags, kWaveHeaderPrepared);
  ASSERT_EQ(WaveOutWrite(h, &a.Header), wrOk);
  EXPECT_EQ(a.Header.Flags, kWaveHeaderPrepared | kWaveHeaderInQueue);
  // While the header is queued, writing it again, unpreparing it or closing the device all give
  // wrStillPlaying.
  EXPECT_EQ(WaveOutWrite(h, &a.Header), wrStillPlaying);
  EXPECT_EQ(WaveOutUnprepareHeader(h, &a.Header), wrStillPlaying);
  EXPECT_EQ(WaveOutClose(h), wrStillPlaying);
  // A header prepared on another device is unprepared for this one.
  TWaveHandle h2 = 0;
  ASSERT_EQ(WaveOutOpen(&h2, 0, kStereo16.data(), nullptr, nullptr, kDefaultFlags), wrOk);
  ASSERT_EQ(WaveOutPrepareHeader(h2, &other.Header), wrOk);
  EXPECT_EQ(WaveOutWrite(h, &other.Header), wrUnprepared);
  EXPECT_EQ(WaveOutClose(h2), wrOk);

  // CompleteNext finishes the head buffer without advancing time, and returns how many it
  // completed.
  EXPECT_EQ(fake.CompleteNext(h), 1);
  EXPECT_EQ(a.Header.Flags, kWaveHeaderPrepared | kWaveHeaderDone);
  EXPECT_EQ(WaveOutUnprepareHeader(h, &a.Header), wrOk);
  // Unprepare clears only the prepared bit; the done bit stays.
  EXPECT_EQ(a.Header.Flags, kWaveHeaderDone);
  EXPECT_EQ(WaveOutClose(h), wrOk);
}

TEST(WaveFake, MessagesComeInOrderOnALayerThreadAndEndWithClose) {
  TWaveFake fake;
  TRecorder rec;
  TWaveHandle h = 0;
  ASSERT_EQ(WaveOutOpen(&h, kWaveMapper, kStereo16.data(), &TRecorder::Callback, &rec, kDefaultFlags), wrOk);
  // The user values 1 to 3 make each header distinct.
  TBuffer a(4000, 1), b(4000, 2), c(4000, 3);
  for (TBuffer* x : {&a, &b, &c}) {
    ASSERT_EQ(WaveOutPrepareHeader(h, &x->Header), wrOk);
    ASSERT_EQ(WaveOutWrite(h, &x->Header), wrOk);
  }
  // 1000 frames per buffer: 2500 frames complete the first two.
  fake.Advance(std::chrono::nanoseconds(2500LL * 1000000000 / 48000 + 1));
  // The done messages are in when Advance returns, in queue order; c is only half played.
  EXPECT_EQ(rec.Headers(kWaveOutDoneMsg), (std::vector<TWaveHeader*>{&a.Header, &b.Header}));
  fake.Advance(1s);
  ASSERT_EQ(WaveOutClose(h), wrOk);
  const auto msgs = rec.Messages();
  // The five messages are open, the three buffers done, then close.
  ASSERT_EQ(msgs.size(), 5u);
  EXPECT_EQ(msgs[0].Msg, kWaveOutOpenMsg);
  EXPECT_EQ(msgs[0].Header, nullptr);
  EXPECT_EQ(msgs[3].Header, &c.Header);
  EXPECT_EQ(msgs[4].Msg, kWaveOutCloseMsg);
  for (const auto& m : msgs) {
    EXPECT_EQ(m.Handle, h);
    // All callbacks run on one thread, and it is not the test thread.
    EXPECT_NE(m.Thread, std::this_thread::get_id());
    EXPECT_EQ(m.Thread, msgs[0].Thread);
  }
}

// The two byte patterns differ, so the played stream shows the order. Pausing before any write
// means nothing may play until the restart.
TEST(WaveFake, PlaysBufferBytesInOrderAndHoldsThemWhilePaused) {
  TWaveFake fake;
  TWaveHandle h = 0;
  ASSERT_EQ(WaveOutOpen(&h, 0, kStereo16.data(), nullptr, nullptr, kDefaultFlags), wrOk);
  TBuffer a(4800), b(4800);
  for (std::size_t i = 0; i < 4800; ++i) {
    a.Bytes[i] = static_cast<std::uint8_t>(i);
    b.Bytes[i] = static_cast<std::uint8_t>(i * 3 + 1);
  }
  ASSERT_EQ(WaveOutPause(h), wrOk);
  for (TBuffer* x : {&a, &b}) {
    ASSERT_EQ(WaveOutPrepareHeader(h, &x->Header), wrOk);
    ASSERT_EQ(WaveOutWrite(h, &x->Header), wrOk);
  }
  fake.Advance(1s);
  EXPECT_TRUE(fake.Played(0).empty());
  ASSERT_EQ(WaveOutRestart(h), wrOk);
  fake.Advance(1s);
  std::vector<std::uint8_t> expected(a.Bytes);
  expected.insert(expected.end(), b.Bytes.begin(), b.Bytes.end());
  EXPECT_EQ(fake.Played(0), expected);
  EXPECT_EQ(WaveOutClose(h), wrOk);
}

TEST(WaveFake, ResetReturnsEveryPendingHeaderInOrderWithItsBytesRecorded) {
  TWaveFake fake;
  // Each input byte is the low byte of its stream offset, so a byte's value tells where in the
  // stream it came from.
  fake.SetInputSource([](int, std::uint8_t* p, std::size_t n, std::uint64_t offset) {
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(offset + i);
  });
  TRecorder rec;
  TWaveHandle h = 0;
  ASSERT_EQ(WaveInOpen(&h, 0, kStereo16.data(), &TRecorder::Callback, &rec, kDefaultFlags), wrOk);
  TBuffer a(4000), b(4000), c(4000);
  for (TBuffer* x : {&a, &b, &c}) {
    ASSERT_EQ(WaveInPrepareHeader(h, &x->Header), wrOk);
    ASSERT_EQ(WaveInAddBuffer(h, &x->Header), wrOk);
  }
  fake.Advance(1s);  // not started: nothing is filled
  EXPECT_TRUE(rec.Headers(kWaveInDataMsg).empty());
  ASSERT_EQ(WaveInStart(h), wrOk);
  // 1500 frames are 6000 bytes: a takes 4000 and b takes the remaining 2000.
  fake.Advance(std::chrono::nanoseconds(1500LL * 1000000000 / 48000));  // 1500 frames: a full, b half
  ASSERT_EQ(rec.Headers(kWaveInDataMsg).size(), 1u);
  ASSERT_EQ(WaveInReset(h), wrOk);  // synchronous: every message is in when it returns
  const auto data = rec.Headers(kWaveInDataMsg);
  // The reset hands back all three in queue order, including c with nothing recorded.
  EXPECT_EQ(data, (std::vector<TWaveHeader*>{&a.Header, &b.Header, &c.Header}));
  EXPECT_EQ(a.Header.BytesRecorded, 4000u);
  EXPECT_EQ(b.Header.BytesRecorded, 2000u);
  EXPECT_EQ(c.Header.BytesRecorded, 0u);
  // b continues the stream right after a's 4000 bytes.
  for (std::size_t i = 0; i < 2000; ++i) ASSERT_EQ(b.Bytes[i], static_cast<std::uint8_t>(4000 + i));
  // The reset stopped the input: a new buffer is not filled until a new start.
  ASSERT_EQ(WaveInUnprepareHeader(h, &a.Header), wrOk);
  ASSERT_EQ(WaveInPrepareHeader(h, &a.Header), wrOk);
  ASSERT_EQ(WaveInAddBuffer(h, &a.Header), wrOk);
  fake.Advance(1s);
  // One second later a is still queued, because no start followed the reset.
  EXPECT_EQ(a.Header.Flags & kWaveHeaderInQueue, kWaveHeaderInQueue);
  EXPECT_EQ(WaveInReset(h), wrOk);
  EXPECT_EQ(WaveInClose(h), wrOk);
}

TEST(WaveFake, StartWithNoBufferLosesDataUntilOneIsAdded) {
  TWaveFake fake;
  fake.SetInputSource([](int, std::uint8_t* p, std::size_t n, std::uint64_t offset) {
    // Each byte is the stream offset divided by 4, which is its frame index, so the first captured
    // byte shows how many frames went by.
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>((offset + i) / 4);
  });
  TWaveHandle h = 0;
  ASSERT_EQ(WaveInOpen(&h, 0, kStereo16.data(), nullptr, nullptr, kDefaultFlags), wrOk);
  ASSERT_EQ(WaveInStart(h), wrOk);
  // The time is rounded up so that exactly 10 frames pass with no buffer queued.
  fake.Advance(std::chrono::nanoseconds((10LL * 1000000000 + 47999) / 48000));  // 10 frames lost
  TBuffer a(40);
  ASSERT_EQ(WaveInPrepareHeader(h, &a.Header), wrOk);
  ASSERT_EQ(WaveInAddBuffer(h, &a.Header), wrOk);
  fake.Advance(1s);
  // A first byte of 10 shows those 10 frames were dropped rather than held for the later buffer.
  EXPECT_EQ(a.Bytes[0], 10);
  EXPECT_EQ(WaveInClose(h), wrOk);
}

TEST(WaveFake, AfterCloseNoCallbackComesAndANullInstanceIsAllowed) {
  TWaveFake fake;
  TWaveHandle h = 0;
  // The lambda checks that a null instance is passed through to the callback unchanged.
  ASSERT_EQ(WaveOutOpen(
                &h, 0, kStereo16.data(),
                [](TWaveHandle, std::uint32_t, void* inst, TWaveHeader*) { EXPECT_EQ(inst, nullptr); },
                nullptr, kDefaultFlags),
            wrOk);
  EXPECT_EQ(WaveOutClose(h), wrOk);
  TRecorder rec;
  ASSERT_EQ(WaveOutOpen(&h, 0, kStereo16.data(), &TRecorder::Callback, &rec, kDefaultFlags), wrOk);
  TBuffer a(400);
  ASSERT_EQ(WaveOutPrepareHeader(h, &a.Header), wrOk);
  ASSERT_EQ(WaveOutWrite(h, &a.Header), wrOk);
  ASSERT_EQ(WaveOutReset(h), wrOk);
  ASSERT_EQ(WaveOutClose(h), wrOk);
  // The message count is taken right after close. Advancing time and calling CompleteNext, which
  // returns 0 for the closed handle, must leave it unchanged.
  const std::size_t n = rec.Messages().size();
  EXPECT_EQ(rec.Messages().back().Msg, kWaveOutCloseMsg);
  fake.Advance(1s);
  EXPECT_EQ(fake.CompleteNext(h), 0);
  EXPECT_EQ(rec.Messages().size(), n);
}

TEST(WaveFake, ResetAndCloseFromTheCallbackAreRefused) {
  TWaveFake fake;
  // A callback lambda must capture nothing to pass as a function pointer, so the results go to
  // statics.
  static TWaveResult resetResult, closeResult;
  TWaveHandle h = 0;
  ASSERT_EQ(WaveOutOpen(
                &h, 0, kStereo16.data(),
                [](TWaveHandle h, std::uint32_t msg, void*, TWaveHeader*) {
                  if (msg != kWaveOutOpenMsg) return;
                  resetResult = WaveOutReset(h);
                  closeResult = WaveOutClose(h);
                },
                nullptr, kDefaultFlags),
            wrOk);
  TBuffer a(0);  // an empty buffer completes at once and flushes the open message
  ASSERT_EQ(WaveOutPrepareHeader(h, &a.Header), wrOk);
  ASSERT_EQ(WaveOutWrite(h, &a.Header), wrOk);
  // Advancing lets the layer thread deliver the open message, and the callback then tries a reset
  // and a close.
  fake.Advance(1ms);
  // Both calls are refused from inside the callback, and the device stays open, so the close below
  // still succeeds.
  EXPECT_EQ(resetResult, wrInvalidParam);
  EXPECT_EQ(closeResult, wrInvalidParam);
  EXPECT_EQ(WaveOutClose(h), wrOk);
}

TEST(WaveFake, TheHandleIsValidInTheOpenMessageEveryTime) {
  // The open message may reach the callback before the open call returns; the
  // handle it carries must already be known then, or a reset from there is
  // taken for a bad handle (5) instead of a call from the callback (11).
  TWaveFake fake;
  // The counter is static for the same capture-free reason. It is reset because a static keeps its
  // value across runs of the test.
  static std::atomic<int> wrongResults;
  wrongResults = 0;
  // Three hundred rounds give the open message many chances to race the return of the open call.
  for (int round = 0; round < 300; ++round) {
    TWaveHandle h = 0;
    ASSERT_EQ(WaveOutOpen(
                  &h, 0, kStereo16.data(),
                  [](TWaveHandle h, std::uint32_t msg, void*, TWaveHeader*) {
                    if (msg == kWaveOutOpenMsg && WaveOutReset(h) != wrInvalidParam) ++wrongResults;
                  },
                  nullptr, kDefaultFlags),
              wrOk);
    ASSERT_EQ(WaveOutClose(h), wrOk);
  }
  EXPECT_EQ(wrongResults.load(), 0);
}

TEST(WaveFake, JournalsCallsWithDeviceFlagsAndFormat) {
  TWaveFake fake({{"In"}, {"Out 0", "Out 1"}});
  TWaveHandle a = 0, b = 0;
  ASSERT_EQ(WaveOutOpen(&a, kWaveMapper, kStereo16.data(), nullptr, nullptr, kDefaultFlags), wrOk);
  ASSERT_EQ(WaveOutOpen(&b, 1, kStereo16.data(), nullptr, nullptr, kNumberedFlags), wrOk);
  ASSERT_EQ(WaveOutPause(b), wrOk);
  ASSERT_EQ(WaveOutClose(a), wrOk);
  ASSERT_EQ(WaveOutClose(b), wrOk);
  const auto j = fake.Journal();
  // The five entries are two opens, the pause and two closes.
  ASSERT_EQ(j.size(), 5u);
  EXPECT_EQ(j[0].Op, TWaveOp::Open);
  // kWaveMapper is journaled as -1.
  EXPECT_EQ(j[0].DeviceId, -1);
  // The flags are recorded as passed, the value of kDefaultFlags.
  EXPECT_EQ(j[0].Flags, 0x30002u);
  EXPECT_EQ(j[0].Handle, a);
  EXPECT_EQ(j[0].Format.SampleRate, 48000u);
  EXPECT_EQ(j[0].Format.Channels, 2);
  EXPECT_EQ(j[0].Format.ValidBits, 16);
  EXPECT_EQ(j[1].DeviceId, 1);
  EXPECT_EQ(j[1].Flags, 0x30006u);
  EXPECT_EQ(j[2].Op, TWaveOp::Pause);
  EXPECT_EQ(j[2].Handle, b);
  // The pause entry carries the device id of the handle's device.
  EXPECT_EQ(j[2].DeviceId, 1);
  EXPECT_EQ(j[3].Op, TWaveOp::Close);
  EXPECT_EQ(j[4].Result, wrOk);
}

TEST(WaveFake, InjectedFailures) {
  TWaveFake fake({{"In 0", "In 1", "In 2"}, {"Out"}});
  TWaveHandle h = 7;
  // FailNext makes the next call of that operation return the given code. A failed open still
  // zeroes the handle and is journaled with its result.
  fake.FailNext(TWaveOp::Open, wrAllocated);
  EXPECT_EQ(WaveInOpen(&h, 0, kStereo16.data(), nullptr, nullptr, kNumberedFlags), wrAllocated);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(fake.Journal().back().Result, wrAllocated);
  ASSERT_EQ(WaveInOpen(&h, 0, kStereo16.data(), nullptr, nullptr, kNumberedFlags), wrOk);

  fake.FailNext(TWaveOp::Start, wrNoDriver);
  EXPECT_EQ(WaveInStart(h), wrNoDriver);

  // A failed reset still hands the buffers back, so the caller can clean up.
  TRecorder rec;
  TWaveHandle out = 0;
  ASSERT_EQ(WaveOutOpen(&out, 0, kStereo16.data(), &TRecorder::Callback, &rec, kDefaultFlags), wrOk);
  TBuffer a(400);
  ASSERT_EQ(WaveOutPrepareHeader(out, &a.Header), wrOk);
  ASSERT_EQ(WaveOutWrite(out, &a.Header), wrOk);
  fake.FailNext(TWaveOp::Reset, wrInvalidParam);
  // The count 2 makes the next two pauses fail, and the third succeeds.
  fake.FailNext(TWaveOp::Pause, wrNoMemory, 2);
  fake.FailNext(TWaveOp::Restart, wrNoDriver);
  EXPECT_EQ(WaveOutReset(out), wrInvalidParam);
  // The reset's failure status does not stop the queued buffer from coming back as done.
  EXPECT_EQ(rec.Headers(kWaveOutDoneMsg), std::vector<TWaveHeader*>{&a.Header});
  EXPECT_EQ(WaveOutPause(out), wrNoMemory);
  EXPECT_EQ(WaveOutPause(out), wrNoMemory);
  EXPECT_EQ(WaveOutPause(out), wrOk);
  EXPECT_EQ(WaveOutRestart(out), wrNoDriver);
  EXPECT_EQ(WaveOutRestart(out), wrOk);

  // Only input device 1 fails, and it keeps failing until ClearFailures.
  fake.FailCaps(TWaveDirection::Input, 1, wrNoDriver);
  TWaveCaps caps;
  EXPECT_EQ(WaveInGetDevCaps(0, &caps), wrOk);
  EXPECT_EQ(WaveInGetDevCaps(1, &caps), wrNoDriver);
  EXPECT_EQ(WaveInGetDevCaps(1, &caps), wrNoDriver);
  EXPECT_EQ(WaveInGetDevCaps(2, &caps), wrOk);
  fake.ClearFailures();
  EXPECT_EQ(WaveInGetDevCaps(1, &caps), wrOk);

  EXPECT_EQ(WaveInClose(h), wrOk);
  EXPECT_EQ(WaveOutClose(out), wrOk);
}

TEST(WaveFake, OnlyOneFakeAtATime) {
  TWaveFake fake;
  // Creating a second fake while one is alive throws EInvalidOperation.
  EXPECT_THROW(TWaveFake second, EInvalidOperation);
}

}  // namespace
}  // namespace qv
