// Stream types and format converters: what links between buffer types carry.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "buffers/SLBlockBuffer.h"
#include "buffers/SLFormatConverters.h"
#include "buffers/SLIntegerBuffer.h"
#include "buffers/SLRealBuffer.h"
#include "buffers/SLRealMatrixBuffer.h"
#include "buffers/SLStreamTypes.h"
#include "pin_fixture.h"

using namespace qv;
using namespace qv::testing;

namespace {

class BinarySinkPin : public TSLOWSinkPin, public virtual IOWSLBinaryStream {
 public:
  using TSLOWSinkPin::TSLOWSinkPin;
};

template <class Pin>
class Source : public TLockComponent {
 public:
  Source() : Out(this, nullptr, nullptr, nullptr, FLock) {}
  Pin Out;
};

template <class T>
IntfPtr<ISLData> SuppliedPacket(const Arrival& a) {
  auto* op = a.Op->As<TOWSuppliedBufferOperation>();
  return op ? op->Value : IntfPtr<ISLData>();
}

}  // namespace

// Four doubles of 8 bytes each give a 32-byte block, and memcmp checks the exact bit patterns of
// values such as -0.5 and 1e300.
TEST(FormatConverters, RealsBecomeTheirBytesInAnIndependentByteBuffer) {
  auto src = CreateComponent<Source<TSLOWRealSourcePin>>();
  auto bytes = CreateComponent<Receiver<BinarySinkPin>>();
  ASSERT_TRUE(src->Out.Connect(bytes->In));
  ASSERT_EQ(src->Out.Converters().size(), 1u);
  const double values[] = {1.0, -0.5, 1e300, 0.0};
  auto reals = TSLRealBuffer::CreateData(values, 4);
  src->Out.SubmitBuffer(reals);
  ASSERT_EQ(bytes->Arrivals.size(), 1u);
  auto block = IntfCast<ISLBlockBuffer>(SuppliedPacket<ISLBlockBuffer>(bytes->Arrivals[0]));
  ASSERT_EQ(block->GetSize(), 32u);
  EXPECT_EQ(std::memcmp(block->Read(), values, sizeof values), 0);
  // Overwriting the first byte of the converted block must leave the source reals at 1.0, so the
  // byte buffer cannot share storage with the buffer that was submitted.
  block->Modify()[0] = 0xFF;
  EXPECT_EQ(reals->GetItem(0), 1.0);
}

// INT_MIN and INT_MAX are exactly representable as doubles, so the converted values can be
// compared with plain equality and no tolerance.
TEST(FormatConverters, IntegersArriveAsExactlyTheSameReals) {
  auto src = CreateComponent<Source<TSLOWIntegerSourcePin>>();
  auto real = CreateComponent<Receiver<TSLOWRealSinkPin>>();
  ASSERT_TRUE(src->Out.Connect(real->In));
  const std::int32_t values[] = {INT_MIN, 0, INT_MAX};
  src->Out.SubmitBuffer(TSLIntegerBuffer::CreateData(values, 3));
  ASSERT_EQ(real->Arrivals.size(), 1u);
  auto reals = IntfCast<ISLRealBuffer>(SuppliedPacket<ISLRealBuffer>(real->Arrivals[0]));
  ASSERT_EQ(reals->GetSize(), 3u);
  EXPECT_EQ(reals->GetItem(0), -2147483648.0);
  EXPECT_EQ(reals->GetItem(1), 0.0);
  EXPECT_EQ(reals->GetItem(2), 2147483647.0);
}

// A real source connected to a matrix input receives a 1-by-3 matrix whose raw bytes are the three
// submitted doubles, in their original order.
TEST(FormatConverters, RealsReachAMatrixInputAsOneRowOnTheSameSamples) {
  class MatrixSinkPin : public TSLOWSinkPin, public virtual IOWSLRealMatrixStream {
   public:
    using TSLOWSinkPin::TSLOWSinkPin;
  };
  auto src = CreateComponent<Source<TSLOWRealSourcePin>>();
  auto matrix = CreateComponent<Receiver<MatrixSinkPin>>();
  ASSERT_TRUE(src->Out.Connect(matrix->In));
  const double values[] = {0.5, 1.5, 2.5};
  src->Out.SubmitBuffer(TSLRealBuffer::CreateData(values, 3));
  ASSERT_EQ(matrix->Arrivals.size(), 1u);
  auto m = IntfCast<ISLRealMatrixBuffer>(SuppliedPacket<ISLRealMatrixBuffer>(matrix->Arrivals[0]));
  EXPECT_EQ(m->GetRows(), 1);
  EXPECT_EQ(m->GetCols(), 3);
  // The same packet is read a second time through its data-buffer interface so that its raw bytes
  // can be compared with the source array.
  auto data = IntfCast<ISLDataBuffer>(SuppliedPacket<ISLDataBuffer>(matrix->Arrivals[0]));
  ASSERT_EQ(data->GetByteSize(), sizeof values);
  EXPECT_EQ(std::memcmp(data->ByteRead(), values, sizeof values), 0);
}

// Each control operation arrives at the real sink as the very same operation object that was sent,
// in the same order, even though an int-to-real converter sits between the two pins.
TEST(FormatConverters, ControlOperationsPassUnchanged) {
  auto src = CreateComponent<Source<TSLOWIntegerSourcePin>>();
  auto real = CreateComponent<Receiver<TSLOWRealSinkPin>>();
  src->Out.Connect(real->In);
  std::vector<OWOperation> sent = {MakeOperation<TOWStartSampleRateOperation>(48000.0),
                                   MakeOperation<TOWSLPauseOperation>(), MakeOperation<TOWSLResumeOperation>(),
                                   MakeOperation<TOWStopOperation>()};
  for (auto& op : sent) src->Out.Notify(op);
  ASSERT_EQ(real->Arrivals.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(real->Arrivals[i].Op, sent[i]);
}

// The three real sinks hang behind a single converter, so the source has two links: one direct and
// one to the converter.
TEST(FormatConverters, SinksBehindOneConverterShareEachConvertedPacketInTheConvertersOrder) {
  std::vector<int> order;  // outlives the receivers, which log their final stop
  auto src = CreateComponent<Source<TSLOWIntegerSourcePin>>();
  auto direct = CreateComponent<Receiver<TSLOWIntegerSinkPin>>();
  std::vector<ComponentPtr<Receiver<TSLOWRealSinkPin>>> reals;
  src->Out.Connect(direct->In);
  direct->OnArrival = [&](const OWOperation&) { order.push_back(-1); };
  for (int i = 0; i < 3; ++i) {
    reals.push_back(CreateComponent<Receiver<TSLOWRealSinkPin>>());
    reals.back()->OnArrival = [&order, i](const OWOperation&) { order.push_back(i); };
    ASSERT_TRUE(src->Out.Connect(reals.back()->In));
  }
  // The direct integer sink is served first (-1), then the converter hands its single converted
  // packet to the real sinks 0, 1 and 2 in the order they were connected.
  EXPECT_EQ(src->Out.Converters().size(), 1u);
  EXPECT_EQ(src->Out.LinkCount(), 2);
  src->Out.SubmitBuffer(TSLIntegerBuffer::CreateValue(7, 5));
  EXPECT_EQ(order, (std::vector<int>{-1, 0, 1, 2}));
  auto first = SuppliedPacket<ISLRealBuffer>(reals[0]->Arrivals[0]);
  for (auto& r : reals) {
    ASSERT_EQ(r->Arrivals.size(), 1u);
    EXPECT_EQ(SuppliedPacket<ISLRealBuffer>(r->Arrivals[0]), first);  // converted once
    EXPECT_EQ(r->Arrivals[0].Op, reals[0]->Arrivals[0].Op);
  }
  // Behind the converter, only the last sink's arrival carries nsLastIteration; the first sink's
  // arrival carries no state flags.
  EXPECT_EQ(reals[2]->Arrivals[0].State, nsLastIteration);
  EXPECT_EQ(reals[0]->Arrivals[0].State, 0u);
}

// SubmitBuffer returns false when the packet is not an integer buffer, and nothing reaches the
// sink; the next valid buffer still converts, and its second item reads 3.0.
TEST(FormatConverters, ABufferWhoseConversionFailsIsLostAndTheNextIsDelivered) {
  auto src = CreateComponent<Source<TSLOWIntegerSourcePin>>();
  auto real = CreateComponent<Receiver<TSLOWRealSinkPin>>();
  src->Out.Connect(real->In);
  EXPECT_FALSE(src->Out.SubmitBuffer(Packet()));  // not an integer buffer
  src->Out.SubmitBuffer(TSLIntegerBuffer::CreateValue(3, 2));
  ASSERT_EQ(real->Arrivals.size(), 1u);
  EXPECT_EQ(IntfCast<ISLRealBuffer>(SuppliedPacket<ISLRealBuffer>(real->Arrivals[0]))->GetItem(1), 3.0);
}

// The start is notified before any sink exists, yet each sink connected afterwards receives it
// through the converter as its first and only arrival.
TEST(FormatConverters, LateSinksGetTheStartThroughTheConverterAndTheLastRemovalFreesIt) {
  auto src = CreateComponent<Source<TSLOWIntegerSourcePin>>();
  auto a = CreateComponent<Receiver<TSLOWRealSinkPin>>(), b = CreateComponent<Receiver<TSLOWRealSinkPin>>();
  OWOperation start = MakeOperation<TOWStartSampleRateOperation>(44100.0);
  src->Out.Notify(start);
  src->Out.Connect(a->In);
  src->Out.Connect(b->In);
  for (auto* r : {a.get(), b.get()}) {
    ASSERT_EQ(r->Arrivals.size(), 1u);
    EXPECT_EQ(r->Arrivals[0].Op, start);
  }
  // SinkPins lists the real sinks themselves, in connection order, rather than the converter that
  // sits in front of them.
  EXPECT_EQ(src->Out.SinkPins(), (std::vector<TOWDispatchSinkPin*>{&a->In, &b->In}));
  // Disconnecting a from the source side sends a stop to a alone, while b, still linked, receives
  // nothing.
  src->Out.Disconnect(a->In);
  EXPECT_EQ(a->Count<TOWStopOperation>(), 1);
  EXPECT_EQ(b->Count<TOWStopOperation>(), 0);
  // Disconnecting from the sink's own side also delivers a stop; after this last removal the
  // source is no longer connected.
  b->In.Disconnect();
  EXPECT_EQ(b->Count<TOWStopOperation>(), 1);
  EXPECT_FALSE(src->Out.IsConnected());
  // A buffer submitted with no sinks connected must not bring the converter back.
  src->Out.SubmitBuffer(TSLIntegerBuffer::CreateValue(1, 1));
  EXPECT_TRUE(src->Out.Converters().empty());
}

// The list converter is driven directly through its input pin, with no source component attached.
TEST(FormatConverters, ListsBecomeBuffersAndAListSentWhileLinkingIsPrecededByAStart) {
  auto converter = ComponentPtr<TOWFormatConverter>(CreateOwnedComponent<TOWRealListToRealBufferFormatConverter>());
  auto real = CreateComponent<Receiver<TSLOWRealSinkPin>>();
  converter->OutputPin().Connect(real->In);
  using List = TOWTypedSuppliedOperation<std::vector<double>>;
  // Because the first list carries nsNewLink, the converter sends a start ahead of that list's
  // buffer; its sample rate reads 1.0. So the sink sees three arrivals: the start, a three-item
  // buffer and a one-item buffer. The scalar double operation that follows is dropped.
  converter->InputPin().DeliverStream(IOWRealListStream::IID, MakeOperation<List>(std::vector{1.0, 2.0, 3.0}),
                                      nsNewLink);
  converter->InputPin().DeliverStream(IOWRealListStream::IID, MakeOperation<List>(std::vector{4.0}), 0);
  converter->InputPin().DeliverStream(IOWRealListStream::IID, MakeOperation<TOWTypedSuppliedOperation<double>>(1.0),
                                      0);  // another kind of value: not passed on
  ASSERT_EQ(real->Arrivals.size(), 3u);
  EXPECT_EQ(real->Arrivals[0].Op->As<TOWStartSampleRateOperation>()->SampleRate, 1.0);
  auto first = IntfCast<ISLRealBuffer>(SuppliedPacket<ISLRealBuffer>(real->Arrivals[1]));
  ASSERT_EQ(first->GetSize(), 3u);
  EXPECT_EQ(first->GetItem(2), 3.0);
  EXPECT_EQ(IntfCast<ISLRealBuffer>(SuppliedPacket<ISLRealBuffer>(real->Arrivals[2]))->GetSize(), 1u);
}

// The assertions at fixed positions pin the registration order, for example the binary stream
// before the real stream.
TEST(StreamTypes, RegisteredAtStartUpInOrderWithTheirEntries) {
  auto streams = OWRegisteredStreams();
  auto pos = [&](const TGUID& id) {
    for (std::size_t i = 0; i < streams.size(); ++i)
      if (streams[i]->ID == id) return static_cast<int>(i);
    return -1;
  };
  EXPECT_GE(pos(IOWSLBinaryStream::IID), 0);
  EXPECT_LT(pos(IOWSLBinaryStream::IID), pos(IOWSLRealStream::IID));
  EXPECT_LT(pos(IOWSLRealMatrixStream::IID), pos(IOWGDIPlusImageStream::IID));
  EXPECT_STREQ(OWFindStreamType(IOWSLRealStream::IID)->Name, "SL Real Buffer");
  // The real stream's registered base is the channel stream.
  EXPECT_EQ(OWFindStreamType(IOWSLRealStream::IID)->Base->ID, IOWSLChannelStream::IID);
  // The paired stream is served by the default dispatcher, while the universal stream has no
  // dispatcher registered at all.
  EXPECT_EQ(OWFindStreamDispatcher(IOWSLPairedStream::IID), &StreamDefaultDispatcher);
  EXPECT_EQ(OWFindStreamDispatcher(IOWSLUniversalStream::IID), nullptr);

  // Each entry's factory, asked for 3 samples, must return 3 times the sample size in bytes; for
  // the complex stream that is 3 × 16 = 48.
  for (auto [id, size] : {std::pair{IOWSLChannelStream::IID, 1}, {IOWSLBinaryStream::IID, 1},
                          {IOWSLRealStream::IID, 8}, {IOWSLIntegerStream::IID, 4}, {IOWSLComplexStream::IID, 16}}) {
    auto entry = FindStreamTypeEntry(id);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->SampleSize, size);
    EXPECT_EQ(IntfPtr<ISLDataBuffer>(entry->CreateFunction(3))->GetByteSize(), static_cast<Cardinal>(3 * size));
  }
  auto converters = OWRegisteredConverters();
  // Converter names are checked by index, so any change in the order of registration fails this
  // test.
  ASSERT_GE(converters.size(), 7u);
  EXPECT_STREQ(converters[0].Name, "TSLOWIntToBinaryFormatConverter");
  EXPECT_STREQ(converters[3].Name, "TSLOWIntToRealFormatConverter");
  EXPECT_STREQ(converters[4].Name, "TSLOWRealToRealMatrixFormatConverter");
  EXPECT_STREQ(converters[6].Name, "TOWIntegerListToIntegerBufferFormatConverter");
}

// After the same id is registered twice, the entry keeps the first sample size of 8 but uses the
// second factory. That factory builds a byte block, so 4 samples give 4 bytes rather than 32.
TEST(StreamTypes, RegisteringAnEntryAgainKeepsTheSizeAndTakesTheNewFactory) {
  constexpr TGUID id = TGUID::Parse("{0D8E6A1B-2C3D-4E5F-8A9B-0C1D2E3F4A5B}");
  auto makeReal = [](Cardinal n) -> IntfPtr<ISLDataBuffer> { return TSLRealBuffer::CreateSize(n); };
  auto makeBytes = [](Cardinal n) -> IntfPtr<ISLDataBuffer> { return TSLBlockBuffer::CreateSize(n); };
  RegisterStreamTypeEntry(id, 8, makeReal, nullptr);
  RegisterStreamTypeEntry(id, 1, makeBytes, nullptr);
  auto entry = FindStreamTypeEntry(id);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->SampleSize, 8);
  EXPECT_EQ(entry->CreateFunction(4)->GetByteSize(), 4u);
}
