#include "analysis/SLBasicCommonFilter.h"

#include <cstring>
#include <typeinfo>

namespace qv {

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
      [&kind](TSLGenericBuffer& b) { return typeid(b) == kind; },
      [&source] { return IntfPtr<TSLGenericBuffer>(static_cast<TSLGenericBuffer*>(source.MakeCopy()->GetInstance())); });
  // A kept view moves onto the packet's storage: the same as a fresh copy
  // (same block, size and custom items), only the object is not new.
  view->Assign(IntfPtr<ISLDataBuffer>(&source));
  return view;
}

IntfPtr<ISLDataBuffer> TSLBasicCommonFilter::OutputView(TSLGenericBuffer& input) {
  const std::type_info& kind = typeid(input);
  const Cardinal bytes = input.GetByteSize();
  bool fresh = false;
  IntfPtr<TSLGenericBuffer> view = FOutputs.Take(
      [&](TSLGenericBuffer& b) { return typeid(b) == kind && b.GetByteSize() == bytes && input.GetCustomCount() == 0; },
      [&] {
        fresh = true;
        return IntfPtr<TSLGenericBuffer>(static_cast<TSLGenericBuffer*>(input.MakeCopy()->GetInstance()));
      });
  // A kept output has storage of its own that nobody else sees: it gets the
  // input's samples, so the kernel starts from a copy of the input as it
  // would on a shared copy, and writing it needs no new storage.
  if (!fresh && bytes) std::memcpy(view->ByteWrite(), input.ByteRead(), bytes);
  return IntfPtr<ISLDataBuffer>(view);
}

}  // namespace qv
