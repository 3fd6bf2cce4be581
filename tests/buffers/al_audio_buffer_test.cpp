// Audio buffers: format header in the block, constructors and the mask rule,
// raw sample access, copy-on-write, resizing, copies between formats, the
// time stamp, serialization, and the arithmetic as seen through sharing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "buffers/ALSimpleAudioBuffer.h"
#include "buffers/SampleWidth.h"
#include "platform/Exceptions.h"

using namespace qv;

namespace {

using Buffer = IntfPtr<TALAudioBuffer>;

// An empty speaker mask with two channels is stored as 3, as the mask test below shows.
Buffer Stereo16(std::int32_t frames) { return TALAudioBuffer::CreateSizeEx(48000, 16, 2, frames, {}); }

// Fills channel c of frame i with f(i, c).
template <class F>
void FillWith(const Buffer& b, F f) {
  for (std::uint32_t i = 0; i < b->GetSize(); ++i)
    for (std::uint32_t c = 0; c < b->GetChannels(); ++c) b->SetSample(i, c, f(i, c));
}

// The same container pointer means both views still share one block and no copy has been made.
bool SameBlock(const Buffer& a, const Buffer& b) { return a->DataContainer() == b->DataContainer(); }

}  // namespace

TEST(AudioBuffer, CreateGivesAnEmptyMonoEightBitBuffer) {
  Buffer b = TALAudioBuffer::Create();
  EXPECT_EQ(b->GetSize(), 0u);
  EXPECT_EQ(b->GetByteSize(), 0u);
  EXPECT_EQ(b->GetChannels(), 1u);
  EXPECT_EQ(b->GetBitsPerSample(), 8u);
  EXPECT_EQ(b->GetSampleBitWidth(), 8u);
  // The defaults are 11025 Hz, mono and 8 bits, so the average byte rate is 11025·1·1. The frames
  // start after the 40-byte header.
  EXPECT_EQ(b->GetSampleRate(), 11025u);
  EXPECT_EQ(b->GetChannelMask().Mask, 1u);
  EXPECT_EQ(b->GetWaveFormat().Format.nAvgBytesPerSec, 11025u);
  EXPECT_EQ(b->GetDataOffset(), 40u);
}

TEST(AudioBuffer, SizedBufferCarriesItsHeaderInFrontOfTheFrames) {
  Buffer b = TALAudioBuffer::CreateSizeEx(48000, 24, 2, 1024, spFrontLeft | spFrontRight);
  // Two 24-bit channels give a 6-byte step and 1024·6 = 6144 bytes. The header brings the block to
  // 6184, and 48000·6 = 288000 bytes per second.
  EXPECT_EQ(b->pBuffer()->AllocatedSize(), 6184u);
  EXPECT_EQ(b->GetDataStep(), 6u);
  EXPECT_EQ(b->GetWaveFormat().Format.nAvgBytesPerSec, 288000u);
  EXPECT_EQ(b->GetSampleBitWidth(), 24u);
  EXPECT_EQ(b->GetBitsPerSample(), 24u);
  EXPECT_EQ(b->GetChannelMask().Mask, 3u);
  EXPECT_EQ(b->GetByteSize(), 6144u);
  EXPECT_EQ(b->GetSize(), 1024u);
  EXPECT_EQ(b->GetDataSize(), 6144u);
  EXPECT_EQ(b->Read(), b->pBuffer()->GetData() + 40);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b->pBuffer()->GetData()) % 32, 0u);
  // The header in the block is the record the buffer reports.
  const TALWaveFormatExtensible h = b->GetWaveFormat();
  EXPECT_EQ(std::memcmp(&h, b->pBuffer()->GetData(), 40), 0);
  EXPECT_EQ(h.SubFormat, KSDATAFORMAT_SUBTYPE_PCM);
}

TEST(AudioBuffer, MasksFollowTheMaskRuleExceptForRawData) {
  const struct {
    TALSpeakers Given;
    std::uint32_t Stored;
  } cases[] = {{{}, 3}, {spFrontLeft | spFrontRight | spFrontCenter, 3}, {spFrontCenter, 4}};
  for (auto c : cases) EXPECT_EQ(TALAudioBuffer::CreateSizeEx(8000, 16, 2, 4, c.Given)->GetChannelMask().Mask, c.Stored);
  EXPECT_EQ(TALAudioBuffer::CreateSize(8000, 16, 3, 4)->GetChannelMask().Mask, 7u);
  const std::vector<std::uint8_t> data(16, 0);
  // Buffers built from raw data keep mask 0. A 12-bit format reports 12 bits per sample but uses a
  // 16-bit container.
  EXPECT_EQ(TALAudioBuffer::CreateDataEx(data.data(), 8000, 16, 2, 4, {})->GetChannelMask().Mask, 0u);
  Buffer twelve = TALAudioBuffer::CreateSizeEx(8000, 12, 2, 4, {});
  EXPECT_EQ(twelve->GetBitsPerSample(), 12u);
  EXPECT_EQ(twelve->GetSampleBitWidth(), 16u);
}

TEST(AudioBuffer, ConstructorsRefuseBadArguments) {
  // Negative frame or channel counts are refused before anything is allocated. The null sources
  // below are caught by assertions instead.
  EXPECT_THROW(TALAudioBuffer::CreateSize(48000, 16, 2, -1), EArgumentError);
  EXPECT_THROW(TALAudioBuffer::CreateSize(48000, 16, -2, 10), EArgumentError);
  EXPECT_THROW(TALAudioBuffer::CreateSize(48000, 32, 20000, 1), EArgumentError);  // block align wraps
  EXPECT_THROW(TALAudioBuffer::CreateSize(48000, 32, 2, 1 << 29), EArgumentError);  // block beyond 32 bits
  EXPECT_THROW(TALAudioBuffer::CreateData(nullptr, 48000, 16, 2, 4), EAssertionFailed);
  EXPECT_THROW(TALAudioBuffer::CreateWaveFormat(nullptr, 4), EAssertionFailed);
  EXPECT_THROW(TALAudioBuffer::CreateCopy(nullptr), EAssertionFailed);
  // Many channels ask for all 32 mask bits instead of an undefined shift.
  EXPECT_EQ(TALAudioBuffer::CreateSize(8000, 8, 40, 1)->GetChannelMask().Mask, 0xFFFFFFFFu);
}

TEST(AudioBuffer, CreateWaveFormatTakesRateBitsChannelsAndMaskFromTheRecord) {
  TALWaveFormatExtensible f = AudioHeader(44100, 24, 3, spFrontLeft | spFrontRight | spSubwoofer);
  Buffer b = TALAudioBuffer::CreateWaveFormat(&f, 10);
  EXPECT_EQ(b->GetSampleRate(), 44100u);
  EXPECT_EQ(b->GetChannels(), 3u);
  EXPECT_EQ(b->GetChannelMask(), TALSpeakers(spFrontLeft | spFrontRight | spSubwoofer));
  // Three 24-bit channels need 9 bytes per frame, so 10 frames give 90 bytes.
  EXPECT_EQ(b->GetByteSize(), 90u);
}

TEST(AudioBuffer, CreateDataCopiesTheFrames) {
  const std::int16_t samples[] = {1, -2, 3, -4};
  Buffer b = TALAudioBuffer::CreateData(samples, 8000, 16, 2, 2);
  // The four samples form two stereo frames. Frame 1, channel 1 is the fourth sample, −4.
  EXPECT_EQ(b->GetSample(1, 1), -4);
  EXPECT_EQ(std::memcmp(b->Read(), samples, sizeof samples), 0);
}

TEST(AudioBuffer, RawSamplesReadByTheirWidthsRule) {
  Buffer b24 = TALAudioBuffer::CreateSize(8000, 24, 1, 2);
  b24->SetSample(0, 0, -1);
  // GetSample returns a 24-bit sample unsigned: −1 reads back as 0xFFFFFF. ReadSample24
  // sign-extends the same bytes.
  EXPECT_EQ(b24->GetSample(0, 0), 16777215);  // not sign-extended
  EXPECT_EQ(ReadSample24(b24->Read()), -1);
  Buffer b16 = TALAudioBuffer::CreateSize(8000, 16, 1, 1);
  b16->SetSample(0, 0, -1);
  std::uint16_t raw;
  std::memcpy(&raw, b16->Read(), 2);
  EXPECT_EQ(raw, 0xFFFF);
  EXPECT_EQ(b16->GetSample(0, 0), -1);
  Buffer b8 = TALAudioBuffer::CreateSize(8000, 8, 1, 1);
  b8->SetSample(0, 0, 300);
  // Writing 300 into an 8-bit sample keeps only the low byte: 300 − 256 = 44.
  EXPECT_EQ(b8->GetSample(0, 0), 44);
}

TEST(AudioBuffer, ChannelIsCheckedBeforeIndexAndNothingDetaches) {
  Buffer b = Stereo16(1024);
  Buffer view = TALAudioBuffer::CreateEx(*b);
  try {
    // Both the frame and the channel are out of range. The message names the channel, so the
    // channel is checked first.
    b->GetSample(5000, 2);
    FAIL() << "no range error";
  } catch (const ERangeError& e) {
    EXPECT_STREQ(e.what(), "Channel out of range = 2");
  }
  try {
    b->SetSample(1024, 1, 0);
    FAIL() << "no range error";
  } catch (const ERangeError& e) {
    EXPECT_STREQ(e.what(), "Index out of range = 1024");
  }
  // Neither failed access detached the shared block.
  EXPECT_TRUE(SameBlock(b, view));
}

TEST(AudioBuffer, WriteGivesASharedViewFreshFramesAndModifyAnExactCopy) {
  Buffer a = Stereo16(8);
  FillWith(a, [](std::uint32_t i, std::uint32_t c) { return static_cast<std::int32_t>(i * 10 + c); });
  Buffer b = TALAudioBuffer::CreateCopy(a);
  ASSERT_TRUE(SameBlock(a, b));
  std::vector<std::uint8_t> before(a->Read(), a->Read() + a->GetByteSize());

  // Write gives b a fresh block with the same header and frame count and leaves a's samples
  // untouched. The test does not check what the fresh frames contain.
  b->Write();
  EXPECT_FALSE(SameBlock(a, b));
  EXPECT_EQ(std::memcmp(a->Read(), before.data(), before.size()), 0);
  const TALWaveFormatExtensible fa = a->GetWaveFormat(), fb = b->GetWaveFormat();
  EXPECT_EQ(std::memcmp(&fa, &fb, 40), 0);
  EXPECT_EQ(b->GetSize(), 8u);

  Buffer c = TALAudioBuffer::CreateCopy(a);
  // Modify also detaches, but copies the frames exactly, so changes to c no longer reach a.
  c->Modify();
  EXPECT_FALSE(SameBlock(a, c));
  EXPECT_EQ(std::memcmp(c->Read(), before.data(), before.size()), 0);
  c->SetSample(0, 0, 999);
  EXPECT_EQ(a->GetSample(0, 0), 0);
}

TEST(AudioBuffer, CreateUniversalSharesAudioAndRefusesOtherPackets) {
  Buffer a = Stereo16(4);
  // Wrapping an audio packet or copying one keeps the same block. A generic buffer made from an
  // audio packet is refused with EIntfCastError.
  Buffer u = TALAudioBuffer::CreateUniversal(IntfPtr<ISLData>(a));
  EXPECT_TRUE(SameBlock(a, u));
  IntfPtr<ISLData> copy = a->MakeCopy();
  EXPECT_TRUE(SameBlock(a, Buffer(AudioBufferObjectOf(copy))));
  IntfPtr<ISLData> plain = TSLGenericBuffer::CreateUniversal(IntfPtr<ISLData>(a));
  EXPECT_THROW(TALAudioBuffer::CreateUniversal(plain), EIntfCastError);
}

TEST(AudioBuffer, ResizeKeepsTheFormatAndTheBlockWhenItCan) {
  Buffer b = Stereo16(1024);
  FillWith(b, [](std::uint32_t i, std::uint32_t c) { return static_cast<std::int32_t>(i + c); });
  TSLSmartBuffer* block = b->DataContainer();
  int notified = 0;
  b->ChangeNotify().Subscribe([&] { ++notified; });
  // Shrinking and then growing within the allocation keeps the block and its samples: frame 1023,
  // channel 1 still holds 1023 + 1 = 1024. Each change of size notifies once.
  b->Resize(512, false);
  EXPECT_EQ(b->GetSize(), 512u);
  b->Resize(1024, false);
  EXPECT_EQ(b->DataContainer(), block);
  EXPECT_EQ(b->GetSample(1023, 1), 1024);
  EXPECT_EQ(notified, 2);
  // Resize(0, true) leaves the size at 1024 and sends no notification.
  b->Resize(0, true);
  EXPECT_EQ(b->GetSize(), 1024u);
  EXPECT_EQ(notified, 2);

  // Growing beyond the allocation keeps the samples only when asked to.
  b->Resize(2048, true);
  EXPECT_NE(b->DataContainer(), block);
  EXPECT_EQ(b->GetSample(1023, 1), 1024);
  EXPECT_EQ(b->GetSampleRate(), 48000u);

  Buffer shared = TALAudioBuffer::CreateEx(*b);
  // Resizing a shared view moves only that view to a new block, keeping its format. b stays at
  // 2048 frames.
  shared->Resize(4096, false);
  EXPECT_FALSE(SameBlock(b, shared));
  EXPECT_EQ(shared->GetSize(), 4096u);
  EXPECT_EQ(shared->GetChannels(), 2u);
  EXPECT_EQ(shared->GetSampleRate(), 48000u);
  EXPECT_EQ(b->GetSize(), 2048u);
}

TEST(AudioBuffer, CopyDataMatchesSpeakersConvertsWidthsAndZeroesUnfedChannels) {
  Buffer src = TALAudioBuffer::CreateSizeEx(48000, 16, 2, 4, spFrontLeft | spFrontRight);
  FillWith(src, [](std::uint32_t i, std::uint32_t c) { return c == 0 ? 32767 : -16384; });
  Buffer dst = TALAudioBuffer::CreateSizeEx(48000, 24, 3, 6, spFrontLeft | spFrontRight | spFrontCenter);
  dst->SetValue(77);
  Buffer dstView = TALAudioBuffer::CreateEx(*dst);
  // Three frames from source frame 1 go to destination frames 2 to 4, each 9 bytes wide. Left and
  // right are matched by speaker and widened: 32767 becomes 8388607 and −16384 becomes −4194431.
  // The centre has no source and is zeroed, and frames 0, 1 and 5 keep 77.
  src->CopyData(1, dst->GetDataBufferIntf(), 2, 3);
  for (std::uint32_t i = 0; i < 6; ++i) {
    const bool copied = i >= 2 && i < 5;
    EXPECT_EQ(ReadSample24(dst->Read() + i * 9), copied ? 8388607 : 77) << i;
    EXPECT_EQ(ReadSample24(dst->Read() + i * 9 + 3), copied ? -4194431 : 77) << i;
    EXPECT_EQ(ReadSample24(dst->Read() + i * 9 + 6), copied ? 0 : 77) << i;
  }
  EXPECT_EQ(ReadSample24(dstView->Read()), 77);  // the destination detached with a copy
  // A source start of 2 plus 3 frames passes the source's 4 frames. A destination start of 4 plus
  // 3 passes the destination's 6.
  EXPECT_THROW(src->CopyData(2, dst->GetDataBufferIntf(), 0, 3), ERangeError);
  EXPECT_THROW(src->CopyData(0, dst->GetDataBufferIntf(), 4, 3), ERangeError);
  EXPECT_THROW(src->CopyData(0, nullptr, 0, 1), EAssertionFailed);
}

TEST(AudioBuffer, CopyDataWithinOneBufferReadsTheOldFrames) {
  Buffer b = TALAudioBuffer::CreateSize(8000, 16, 1, 5);
  for (std::uint32_t i = 0; i < 5; ++i) b->SetSample(i, 0, static_cast<std::int32_t>(i));
  // The copy shifts by one frame within one buffer. The result i − 1 shows that the old values
  // were read, not values already overwritten by the copy.
  b->CopyData(0, b->GetDataBufferIntf(), 1, 4);
  for (std::uint32_t i = 1; i < 5; ++i) EXPECT_EQ(b->GetSample(i, 0), static_cast<std::int32_t>(i - 1));
}

TEST(AudioBuffer, TimeStampBelongsToTheBlockAndTravelsWithADetach) {
  Buffer a = Stereo16(4);
  Buffer b = TALAudioBuffer::CreateEx(*a);
  auto stamp = a->GetTimeStamp();
  // A new block's stamp is not yet available.
  EXPECT_FALSE(stamp->GetAvailable());
  stamp->SetAvailable(true);
  stamp->SetBeginTime(100);
  stamp->SetEndTime(200);
  EXPECT_TRUE(SameBlock(a, b));  // setting never detaches
  EXPECT_TRUE(b->GetTimeStamp()->GetAvailable());
  EXPECT_EQ(b->GetTimeStamp()->GetEndTime(), 200);
  // Modify carries the stamp over to the new block. From then on, b's stamp and a's stamp change
  // independently.
  b->Modify();
  EXPECT_EQ(b->GetTimeStamp()->GetBeginTime(), 100);
  b->GetTimeStamp()->SetBeginTime(5);
  EXPECT_EQ(stamp->GetBeginTime(), 100);
  // Resizing past the allocation gives a fresh stamp: unavailable, with a begin time of 0.
  b->Resize(100, true);
  EXPECT_FALSE(b->GetTimeStamp()->GetAvailable());
  EXPECT_EQ(b->GetTimeStamp()->GetBeginTime(), 0);
  a.reset();
  EXPECT_FALSE(stamp->GetAvailable());  // the stamp outlived its buffer
}

TEST(AudioBuffer, SerializedHeaderKeepsAnEqualBlockAndRebuildsADifferentOne) {
  Buffer a = TALAudioBuffer::CreateSizeEx(44100, 24, 2, 3, spFrontLeft | spFrontRight);
  FillWith(a, [](std::uint32_t i, std::uint32_t c) { return static_cast<std::int32_t>(100 * i + c); });
  TSerialObjectPtr stored = SerializeObject(*a);
  std::vector<std::string> keys;
  for (auto& v : stored->Values) keys.push_back(v.first);
  // The keys are checked in this exact order.
  EXPECT_EQ(keys, (std::vector<std::string>{"Custom", "Size", "Channels", "BitsPerSample", "SampleRate", "ChannelMask",
                                            "SequenceStamp", "Data"}));

  Buffer same = TALAudioBuffer::CreateSizeEx(44100, 24, 2, 3, spFrontLeft | spFrontRight);
  TSLSmartBuffer* block = same->DataContainer();
  TSerialReader reader(*stored);
  // Reading into a buffer of the same format keeps its block and fills the samples: frame 2,
  // channel 1 = 100·2 + 1 = 201.
  same->SerializationRead(reader);
  EXPECT_EQ(same->DataContainer(), block);
  EXPECT_EQ(same->GetSample(2, 1), 201);

  // DeserializeObject builds a new TALAudioBuffer with the stored format and frames.
  IntfPtr<ISerializable> made = DeserializeObject(*stored);
  auto* rebuilt = dynamic_cast<TALAudioBuffer*>(made.get());
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(rebuilt->GetSampleRate(), 44100u);
  EXPECT_EQ(rebuilt->GetSampleBitWidth(), 24u);
  EXPECT_EQ(rebuilt->GetSize(), 3u);
  EXPECT_EQ(rebuilt->GetSample(2, 1), 201);
}

// ------------------------------------------------------------- arithmetic

TEST(AudioBuffer, ZeroWritesEachWidthsZeroLine) {
  for (std::int32_t bits : {8, 16, 24, 32}) {
    Buffer b = TALAudioBuffer::CreateSize(8000, bits, 2, 3);
    // Each byte is first set to 0x5A, so any byte that Zero misses would show. The 8-bit zero line
    // is the byte 127; wider formats use 0.
    std::memset(b->Write(), 0x5A, b->GetByteSize());
    b->Zero();
    const std::uint8_t expected = bits == 8 ? 127 : 0;
    for (Cardinal i = 0; i < b->GetByteSize(); ++i) ASSERT_EQ(b->Read()[i], expected) << bits;
  }
}

TEST(AudioBuffer, ScaleComputesASharedBufferFromItsOldSamples) {
  Buffer a = TALAudioBuffer::CreateSize(8000, 16, 1, 4);
  const std::int32_t in[] = {3, 5, -3, 20000};
  for (std::uint32_t i = 0; i < 4; ++i) a->SetSample(i, 0, in[i]);
  Buffer b = TALAudioBuffer::CreateEx(*a);
  // Scaling by 1.0 leaves a shared block alone, and 0.5 detaches b. 3·0.5 = 1.5 and 5·0.5 = 2.5
  // both give 2, and −1.5 gives −2, so halves go to the even neighbour.
  b->Scale(1.0);
  EXPECT_TRUE(SameBlock(a, b));
  b->Scale(0.5);
  EXPECT_FALSE(SameBlock(a, b));
  EXPECT_EQ(b->GetSample(0, 0), 2);
  EXPECT_EQ(b->GetSample(1, 0), 2);
  EXPECT_EQ(b->GetSample(2, 0), -2);
  EXPECT_EQ(a->GetSample(0, 0), 3);
  a->Scale(2.0);  // now single-owned: in place, no clipping
  // 20000·2 = 40000 does not fit in 16 bits and wraps to 40000 − 65536 = −25536.
  EXPECT_EQ(a->GetSample(3, 0), -25536);
}

TEST(AudioBuffer, RefusedDivisorsLeaveEvenASharedBufferAlone) {
  Buffer a16 = TALAudioBuffer::CreateSize(8000, 16, 1, 2);
  a16->SetValue(7);
  Buffer v16 = TALAudioBuffer::CreateEx(*a16);
  // For 16 bits, a divisor of 0 or 65536 is ignored, and ignoring it does not detach the view.
  v16->DivideValue(0);
  v16->DivideValue(65536);
  v16->DivideChannelValue(0, 0);
  EXPECT_TRUE(SameBlock(a16, v16));
  EXPECT_EQ(v16->GetSample(1, 0), 7);
  Buffer a8 = TALAudioBuffer::CreateSize(8000, 8, 1, 2);
  a8->DivideValue(256);  // single owner
  EXPECT_EQ(a8->GetSize(), 2u);

  for (std::int32_t bits : {24, 32}) {
    Buffer a = TALAudioBuffer::CreateSize(8000, bits, 1, 2);
    a->SetValue(9);
    Buffer v = TALAudioBuffer::CreateEx(*a);
    // For 24 and 32 bits, a zero divisor raises EDivByZero before the shared block is detached.
    EXPECT_THROW(v->DivideValue(0), EDivByZero);
    EXPECT_THROW(v->DivideChannelValue(0, 0), EDivByZero);
    EXPECT_TRUE(SameBlock(a, v));
    EXPECT_THROW(a->DivideValue(0), EDivByZero);  // single owner too
    EXPECT_EQ(a->GetSample(0, 0), 9);
    Buffer zero = TALAudioBuffer::CreateSize(8000, bits, 1, 2);
    zero->SetValue(3);
    zero->SetSample(1, 0, 0);
    // A divisor buffer with a zero sample in it also raises, and the view stays shared.
    EXPECT_THROW(v->Divide(zero), EDivByZero);
    EXPECT_TRUE(SameBlock(a, v));
  }
}

TEST(AudioBuffer, ConstantsOnASharedBufferLeaveTheOtherViewAlone) {
  Buffer a = TALAudioBuffer::CreateSize(8000, 8, 1, 3);
  a->SetValue(0);  // bytes 127
  Buffer b = TALAudioBuffer::CreateEx(*a);
  b->AddValue(300);
  // b detaches before adding, so a still reads 127.
  EXPECT_EQ(b->GetSample(0, 0), 171);
  EXPECT_EQ(a->GetSample(0, 0), 127);
  b->AddValue(-1);
  EXPECT_EQ(b->GetSample(2, 0), 255);
}

TEST(AudioBuffer, ChannelOperationsKeepTheOtherChannelsAlsoWhenShared) {
  Buffer a = Stereo16(3);
  FillWith(a, [](std::uint32_t, std::uint32_t c) { return c == 0 ? 10 : 20; });
  Buffer b = TALAudioBuffer::CreateEx(*a);
  // Each channel operation detaches b once and leaves the other channel as it was. Channel 2 does
  // not exist in a stereo buffer.
  b->AddChannelValue(1, 100);
  b->SetChannelValue(0, -5);
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(b->GetSample(i, 0), -5);
    EXPECT_EQ(b->GetSample(i, 1), 120);
    EXPECT_EQ(a->GetSample(i, 1), 20);
  }
  EXPECT_THROW(b->AddChannelValue(2, 1), ERangeError);
  EXPECT_THROW(b->SetChannelValue(2, 1), ERangeError);
}

TEST(AudioBuffer, AddCombinesTheShorterLengthAndNeedsEqualWidths) {
  Buffer a = Stereo16(1024), b = Stereo16(512);
  a->SetValue(30000);
  b->SetValue(10000);
  Buffer view = TALAudioBuffer::CreateEx(*a);
  // Only the 512 frames that both buffers have are added: 30000 + 10000 saturates at 32767, and
  // frame 512 keeps 30000. The untouched view shows that a detached first.
  a->Add(b);
  EXPECT_EQ(a->GetSample(511, 1), 32767);
  EXPECT_EQ(a->GetSample(512, 0), 30000);
  EXPECT_EQ(view->GetSample(0, 0), 30000);  // modified through a copy
  EXPECT_THROW(a->Add(TALAudioBuffer::CreateSize(48000, 24, 2, 4)), EArgumentError);
  EXPECT_THROW(a->Add(nullptr), EAssertionFailed);

  Buffer w = TALAudioBuffer::CreateSize(8000, 24, 1, 1), one = TALAudioBuffer::CreateSize(8000, 24, 1, 1);
  w->SetSample(0, 0, 8388607);
  one->SetSample(0, 0, 1);
  w->Add(one);
  // For 24 bits, 8388607 + 1 ends as the bytes 00 00 80, that is 0x800000.
  EXPECT_EQ(std::vector<std::uint8_t>(w->Read(), w->Read() + 3), (std::vector<std::uint8_t>{0, 0, 0x80}));
  // Frame 600 held 30000, and adding it to itself saturates at 32767.
  a->Add(a);  // a buffer combined with itself
  EXPECT_EQ(a->GetSample(600, 0), 32767);
}

TEST(AudioBuffer, EqualityToAValueComparesRawSamples) {
  Buffer b = Stereo16(3);
  b->SetValue(-4);
  EXPECT_TRUE(b->IsEqualToValue(-4));
  b->SetSample(2, 1, 0);
  EXPECT_FALSE(b->IsEqualToValue(-4));
  EXPECT_TRUE(b->IsChannelEqualToValue(0, -4));
  EXPECT_FALSE(b->IsChannelEqualToValue(1, -4));
  // An empty buffer equals any value, because there is no sample to differ.
  EXPECT_TRUE(TALAudioBuffer::Create()->IsEqualToValue(12345));
  EXPECT_THROW(b->IsChannelEqualToValue(2, 0), ERangeError);
}

TEST(AudioBuffer, OneChannelBecomesRawIntegersAndRealsWithoutDetaching) {
  Buffer b = Stereo16(1024);
  FillWith(b, [](std::uint32_t i, std::uint32_t c) { return c == 0 ? -32768 + static_cast<std::int32_t>(i) : 7; });
  Buffer view = TALAudioBuffer::CreateEx(*b);
  // The conversions read one channel and leave the shared block alone. A channel index of 2 is
  // refused on stereo.
  IntfPtr<ISLRealBuffer> left = b->ToRealBuffer(0);
  ASSERT_EQ(left->GetSize(), 1024u);
  EXPECT_EQ(left->Read()[0], -32768.0);
  EXPECT_EQ(left->Read()[1023], -32768.0 + 1023);
  IntfPtr<ISLIntegerBuffer> right = b->ToIntegerBuffer(1);
  EXPECT_EQ(right->GetSize(), 1024u);
  EXPECT_EQ(right->Read()[5], 7);
  EXPECT_TRUE(SameBlock(b, view));
  EXPECT_THROW(b->ToRealBuffer(2), ERangeError);

  Buffer b8 = TALAudioBuffer::CreateSize(8000, 8, 1, 3);
  const std::uint8_t bytes[] = {127, 255, 0};
  std::memcpy(b8->Write(), bytes, 3);
  left = b8->ToRealBuffer(0);
  // 8-bit bytes become the byte minus 127: 127 → 0, 255 → 128, 0 → −127.
  EXPECT_EQ(left->Read()[0], 0.0);
  EXPECT_EQ(left->Read()[1], 128.0);
  EXPECT_EQ(left->Read()[2], -127.0);

  Buffer b24 = TALAudioBuffer::CreateSize(8000, 24, 1, 2);
  WriteSample24(-8388608, b24->Write());
  WriteSample24(8388607, b24->Write() + 3);
  right = b24->ToIntegerBuffer(0);
  // Unlike GetSample, the 24-bit integer conversion keeps the sign, so −8388608 comes through.
  EXPECT_EQ(right->Read()[0], -8388608);
  EXPECT_EQ(right->Read()[1], 8388607);
  // No conversion is offered for 40-bit containers, so the result is null.
  EXPECT_EQ(TALAudioBuffer::CreateSize(8000, 40, 1, 2)->ToRealBuffer(0), nullptr);  // 40-bit containers
}

TEST(AudioBuffer, NoChannelsOrNoBlockAlignNeverDividesByZero) {
  // With no channels or no bits, each frame is 0 bytes. Every size reads 0, every operation leaves
  // the buffer empty, and the empty buffer equals any value.
  for (auto b : {TALAudioBuffer::CreateSize(8000, 16, 0, 10), TALAudioBuffer::CreateSize(8000, 0, 2, 10)}) {
    EXPECT_EQ(b->GetSize(), 0u);
    EXPECT_EQ(b->GetByteSize(), 0u);
    b->AddValue(1);
    b->Scale(0.5);
    b->Zero();
    b->Resize(20, true);
    EXPECT_EQ(b->GetSize(), 0u);
    EXPECT_TRUE(b->IsEqualToValue(1));
  }
  EXPECT_THROW(TALAudioBuffer::CreateSize(8000, 16, 0, 10)->ToRealBuffer(0), ERangeError);
}

TEST(AudioBuffer, AssignTakesTheOtherBuffersBlockAndFormat) {
  Buffer a = TALAudioBuffer::CreateSizeEx(44100, 24, 3, 5, {});
  Buffer b = Stereo16(8);
  // Assign shares a's block and takes its rate, width, channels and frame count.
  b->Assign(a->GetDataBufferIntf());
  EXPECT_TRUE(SameBlock(a, b));
  EXPECT_EQ(b->GetChannels(), 3u);
  EXPECT_EQ(b->GetSampleBitWidth(), 24u);
  EXPECT_EQ(b->GetSize(), 5u);
  EXPECT_EQ(b->GetSampleRate(), 44100u);
  // A block without a header is refused and the view stays as it was.
  auto plain = TSLRealBuffer::CreateSize(4);
  EXPECT_THROW(b->Assign(plain->GetDataBufferIntf()), EAssertionFailed);
  EXPECT_TRUE(SameBlock(a, b));
  EXPECT_EQ(b->GetChannels(), 3u);
}
