// Files the buffer classes under their names at start-up, so the serializer
// can re-create a stored buffer of any of them.
#include "buffers/SLBlockBuffer.h"
#include "buffers/SLComplexBuffer.h"
#include "buffers/SLIntegerBuffer.h"
#include "buffers/SLRealBuffer.h"
#include "buffers/SLRealBufferList.h"
#include "buffers/SLRealMatrixBuffer.h"
#include "platform/Modules.h"

namespace qv {
namespace {

template <class T>
void RegisterBufferClass() {
  TSerializableRegistry::Instance().Register(T::Create()->ClassName(),
                                             [] { return IntfPtr<ISerializable>(T::Create()); });
}

void RegisterBufferClasses() {
  RegisterBufferClass<TSLBlockBuffer>();
  RegisterBufferClass<TSLRealBuffer>();
  RegisterBufferClass<TSLComplexBuffer>();
  RegisterBufferClass<TSLIntegerBuffer>();
  RegisterBufferClass<TSLRealMatrixBuffer>();
  RegisterBufferClass<TSLRealBufferList>();
}

void UnregisterBufferClasses() {
  for (const char* name : {"TSLBlockBuffer", "TSLRealBuffer", "TSLComplexBuffer", "TSLIntegerBuffer", "TSLRealMatrixBuffer",
                           "TSLRealBufferList"})
    TSerializableRegistry::Instance().Unregister(name);
}

}  // namespace

QV_MODULE(100, "buffer classes", RegisterBufferClasses, UnregisterBufferClasses);

}  // namespace qv
