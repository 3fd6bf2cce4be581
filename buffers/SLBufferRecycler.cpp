#include "buffers/SLBufferRecycler.h"

namespace qv {

bool OnlyReferenceIsCallers(TInterfacedObject& object) {
  if (object.RefCount() != 1) return false;
  // The count was read without ordering. A reference taken and given back
  // reads it again in an acquiring step, which orders this thread after the
  // release of the last other reference, and with it after all that its
  // holder did with the object (and a buffer's data).
  object._AddRef();
  object._Release();
  return true;
}

bool ViewHeldOnlyByCaller(TSLGenericBuffer& buffer) {
  return OnlyReferenceIsCallers(buffer) && buffer.OwnsData();
}

bool HeldOnlyByCaller(TSLGenericBuffer& buffer) {
  // The block's counts are read under its lock: another view on it (a copy a
  // sink made and kept) keeps the storage shared.
  return ViewHeldOnlyByCaller(buffer) && buffer.DataContainer()->CountTransports() == 1;
}

void ResetViewForReuse(TSLGenericBuffer& buffer) { buffer.ChangeNotify().Clear(); }

void ResetForReuse(TSLGenericBuffer& buffer) {
  ResetViewForReuse(buffer);
  if (buffer.GetCustomCount() > 0) buffer.AssignData(IntfPtr<ISLData>());
  buffer.DataContainer()->ResetStamps();
}

}  // namespace qv
