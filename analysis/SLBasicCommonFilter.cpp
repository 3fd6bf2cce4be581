#include "analysis/SLBasicCommonFilter.h"

#include <cstring>
#include <typeinfo>

namespace qv {
namespace {
// A new view of the buffer's storage, of the class the buffer's copies have.
IntfPtr<TSLGenericBuffer> CopyOf(TSLGenericBuffer& buffer) {
  return IntfPtr<TSLGenericBuffer>(static_cast<TSLGenericBuffer*>(buffer.MakeCopy()->GetInstance()));
}
}  // namespace

bool TSLBasicCommonFilter::ProcessBuffer(const IntfPtr<ISLDataBuffer>& buffer) {
  if (!buffer) return false;
  return ProcessInOut(buffer, IntfCast<ISLDataBuffer>(buffer->MakeCopy()));
}

bool TSLBasicCommonFilter::SuppliedBuffer(const OWOperation& op, TOWNotifyState flags) {
  if (auto t = FilterThread()) {
    t->PushOperation(op);
    return false;
  }
  const IntfPtr<ISLData> packet = SuppliedPacket(op);
  TSLGenericBuffer* source = BufferObjectOf(packet);
  IntfPtr<ISLDataBuffer> input, output;
  if (!source) {
    // Not a buffer of ours: the copies are made as the packet's class makes them.
    input = PacketCopy(op);
    if (!input) return false;
    output = IntfCast<ISLDataBuffer>(input->MakeCopy());
  }
  LockSection s = FOutputLock->WriteLock();
  if (!s) return false;
  if (source) {
    // The views are kept for the next buffers (they belong to the component,
    // hence made under its section).
    const IntfPtr<TSLGenericBuffer> view = InputView(*source);
    input = view;
    output = OutputView(*view);
  }
  if ((flags & nsLastIteration) && CanPassOwnership()) {
    if (auto* generic = dynamic_cast<TSLGenericBuffer*>(output.get())) generic->RemoveOwnerShip();
  }
  return ProcessInOut(input, output);
}

IntfPtr<TSLGenericBuffer> TSLBasicCommonFilter::InputView(TSLGenericBuffer& source) {
  const std::type_info& kind = typeid(source);
  IntfPtr<TSLGenericBuffer> view = FInputViews.TakeView(
      [&kind](TSLGenericBuffer& b) { return typeid(b) == kind; }, [&source] { return CopyOf(source); });
  // A kept view moves onto the packet's storage: the same as a fresh copy
  // (same block, size and custom items), only the object is not new.
  view->Assign(IntfPtr<ISLDataBuffer>(&source));
  return view;
}

IntfPtr<ISLDataBuffer> TSLBasicCommonFilter::OutputView(TSLGenericBuffer& input) {
  const std::type_info& kind = typeid(input);
  const Cardinal bytes = input.GetByteSize();
  // A kept output with storage of its own that nobody else sees looks as a
  // fresh copy of the input: its custom items, and its samples unless the
  // kernel writes them all anyway. Writing it then needs no new storage.
  if (IntfPtr<TSLGenericBuffer> owned = FOutputs.Find([&](TSLGenericBuffer& b) {
        return HeldOnlyByCaller(b) && typeid(b) == kind && b.GetByteSize() == bytes;
      })) {
    ResetForReuse(*owned);
    if (input.GetCustomCount() > 0) owned->AssignData(IntfPtr<ISLData>(&input));
    if (bytes && !KernelOverwritesOutput()) std::memcpy(owned->ByteWrite(), input.ByteRead(), bytes);
    return IntfPtr<ISLDataBuffer>(owned);
  }
  // Otherwise a view sharing the input's storage, as a fresh copy would be.
  // While there is room a new one is made and kept: a kernel that writes
  // gives it storage of its own, and the outputs then take turns while the
  // next filter's views still see the last one. Once full, a kept view nobody
  // holds (its storage may still be seen elsewhere, as a trigger's history
  // sees the input) is pointed at the input.
  const bool full = FOutputs.Full();
  bool fresh = false;
  IntfPtr<TSLGenericBuffer> view =
      FOutputs.TakeView([&](TSLGenericBuffer& b) { return full && typeid(b) == kind; },
                        [&] {
                          fresh = true;
                          return CopyOf(input);
                        });
  if (!fresh) view->Assign(IntfPtr<ISLDataBuffer>(&input));
  return IntfPtr<ISLDataBuffer>(view);
}

}  // namespace qv
