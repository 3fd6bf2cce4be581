/*
 * Keeps the process-wide list of stream-type entries and registers the signal streams at module
 * start. Each entry maps a stream interface ID to its element size and to functions that create
 * and refresh a buffer of that stream; all access to the list goes through its mutex, and lookups
 * hand out copies so no caller holds a reference into the vector.
 */
#include "buffers/SLStreamTypes.h"

#include <mutex>

#include "buffers/SLBlockBuffer.h"
#include "buffers/SLComplexBuffer.h"
#include "buffers/SLFormatConverters.h"
#include "buffers/SLIntegerBuffer.h"
#include "buffers/SLOWPins.h"
#include "buffers/SLRealBuffer.h"
#include "platform/Modules.h"

namespace qv {

namespace {

struct EntryList {
  std::mutex Mutex;
  std::vector<TSLOWStreamTypeEntry> Entries;
};

// A function-local static, built on first use, so registration from any module start finds it
// constructed.
EntryList& Entries() {
  static EntryList list;
  return list;
}

// Adapts a buffer class's CreateSize to the plain function pointer an entry stores.
template <class Buffer>
IntfPtr<ISLDataBuffer> CreateBuffer(Cardinal ASize) {
  return Buffer::CreateSize(ASize);
}

void UpdateNothing(const IntfPtr<ISLDataBuffer>&) {}

void RegisterSignalStreams() {
  OWRegisterStreams<IOWSLBinaryStream, IOWSLRealStream, IOWSLRealRangedStream, IOWSLIntegerStream,
                    IOWSLComplexStream, IOWSLUniversalStream, IOWSLChannelStream, IOWSLPairedStream,
                    IOWSLRealMatrixStream, IOWSLUserControlStream, IOWGDIPlusImageStream>();
  // Dispatchers go to eight of the registered streams; the universal, user control and image
  // streams get none.
  for (const TGUID& id : {IOWSLBinaryStream::IID, IOWSLRealStream::IID, IOWSLRealRangedStream::IID,
                          IOWSLIntegerStream::IID, IOWSLComplexStream::IID, IOWSLChannelStream::IID,
                          IOWSLPairedStream::IID, IOWSLRealMatrixStream::IID})
    OWRegisterStreamDispatcher(id, &StreamDefaultDispatcher);
  // Element sizes in bytes: the channel and binary streams use block buffers of 1-byte units, real
  // 8, integer 4, complex 16.
  RegisterStreamTypeEntry(IOWSLChannelStream::IID, 1, &CreateBuffer<TSLBlockBuffer>, &UpdateNothing);
  RegisterStreamTypeEntry(IOWSLBinaryStream::IID, 1, &CreateBuffer<TSLBlockBuffer>, &UpdateNothing);
  RegisterStreamTypeEntry(IOWSLRealStream::IID, 8, &CreateBuffer<TSLRealBuffer>, &UpdateNothing);
  RegisterStreamTypeEntry(IOWSLIntegerStream::IID, 4, &CreateBuffer<TSLIntegerBuffer>, &UpdateNothing);
  RegisterStreamTypeEntry(IOWSLComplexStream::IID, 16, &CreateBuffer<TSLComplexBuffer>, &UpdateNothing);
  RegisterSignalConverters();
}

// Nothing is loaded at run time, so no entry ever points into a module that goes
// away before the end: the list is simply emptied.
void ReleaseEntries() {
  auto& list = Entries();
  std::lock_guard g(list.Mutex);
  list.Entries.clear();
}

}  // namespace

void RegisterStreamTypeEntry(const TGUID& ID, std::int32_t SampleSize, TSLOWCreateBufferFunction CreateFunction,
                             TSLOWUpdateBufferFunction UpdateFunction) {
  auto& list = Entries();
  std::lock_guard g(list.Mutex);
  // Registering an ID again replaces only its functions, so the first element size given stays.
  for (auto& e : list.Entries)
    if (e.ID == ID) {
      e.CreateFunction = CreateFunction;
      e.UpdateFunction = UpdateFunction;
      return;
    }
  list.Entries.push_back({ID, SampleSize, CreateFunction, UpdateFunction});
}

std::optional<TSLOWStreamTypeEntry> FindStreamTypeEntry(const TGUID& ID) {
  auto& list = Entries();
  std::lock_guard g(list.Mutex);
  for (auto& e : list.Entries)
    if (e.ID == ID) return e;
  return std::nullopt;
}

std::vector<TSLOWStreamTypeEntry> StreamTypeEntries() {
  auto& list = Entries();
  std::lock_guard g(list.Mutex);
  return list.Entries;
}

// After the buffer classes, before the audio stream types.
QV_MODULE(150, "signal stream types", RegisterSignalStreams, ReleaseEntries);

}  // namespace qv
