#pragma once
// The signal stream types. A pin derives from the streams it can receive.
#include "platform/pins/OWStreams.h"

namespace qv {

QV_OW_STREAM(IOWSLGenericStream, IOWDataStream, "{20ACBC6D-DA0D-4359-8C78-CE0067D009A0}", "");
QV_OW_STREAM(IOWSLUniversalStream, IOWSLGenericStream, "{949B7FD0-421F-4F1B-B8D2-87969D3E66E0}",
             "SL Universal Buffer");
QV_OW_STREAM(IOWSLChannelStream, IOWSLGenericStream, "{DB6DD866-611D-4DC4-B46F-459CF8F02ECD}", "SL Generic Buffer");
QV_OW_STREAM(IOWSLBinaryStream, IOWSLChannelStream, "{BD807B57-05AE-44E0-A99F-3D9BAD83395E}", "SL Binary Buffer");
QV_OW_STREAM(IOWSLRealStream, IOWSLChannelStream, "{58041272-EF20-4696-87E6-9EE46ABFBD89}", "SL Real Buffer");
QV_OW_STREAM(IOWSLRealRangedStream, IOWSLChannelStream, "{028C4122-5C0A-466D-AB78-3CCC06118B16}",
             "SL Ranged Real Buffer");
QV_OW_STREAM(IOWSLIntegerStream, IOWSLChannelStream, "{473B965F-AB43-4493-B9E3-BEE9CF0803D4}", "SL Integer Buffer");
QV_OW_STREAM(IOWSLComplexStream, IOWSLChannelStream, "{BD797143-D7C6-4033-B686-9ABA658346CF}", "SL Complex Buffer");
QV_OW_STREAM(IOWSLPairedStream, IOWSLChannelStream, "{F4D70F89-B478-4D08-990F-AD03759D0E31}", "SL Paired Buffers");
QV_OW_STREAM(IOWSLRealMatrixStream, IOWSLChannelStream, "{3A3BA3E1-0184-41DA-AA08-5412DD5F2B83}", "SL Real Matrix");
QV_OW_STREAM(IOWSLUserControlStream, IOWDataStream, "{9E7972F6-919B-491D-A094-18722B974429}", "User Control");
QV_OW_STREAM(IOWGDIPlusImageStream, IOWDataStream, "{8B0246A8-E0BA-432A-A00A-ACCB86C69C09}", "GDI+ Image");

}  // namespace qv

#include <optional>

#include "buffers/SLGenericBuffer.h"

namespace qv {

// One entry of the stream-type entry list: bytes per element and how to make
// and refresh a buffer of the stream.
using TSLOWCreateBufferFunction = IntfPtr<ISLDataBuffer> (*)(Cardinal ASize);
using TSLOWUpdateBufferFunction = void (*)(const IntfPtr<ISLDataBuffer>& ABuffer);

struct TSLOWStreamTypeEntry {
  TGUID ID;
  std::int32_t SampleSize;
  TSLOWCreateBufferFunction CreateFunction;
  TSLOWUpdateBufferFunction UpdateFunction;
};

// Any thread. An entry for an ID already listed takes the new functions and
// keeps its element size; otherwise the entry is appended.
void RegisterStreamTypeEntry(const TGUID& ID, std::int32_t SampleSize, TSLOWCreateBufferFunction CreateFunction,
                             TSLOWUpdateBufferFunction UpdateFunction);
// A copy of the entry for ID, if there is one.
std::optional<TSLOWStreamTypeEntry> FindStreamTypeEntry(const TGUID& ID);
std::vector<TSLOWStreamTypeEntry> StreamTypeEntries();

}  // namespace qv
