#pragma once
// An ordered list of real buffers, each with its own size. The list holds the
// buffer objects themselves: a change made through the list is seen by every
// other holder of the same buffer. Not locked: a list must not be changed on
// one thread while another uses the same buffer objects.
#include <cstdint>
#include <vector>

#include "buffers/SLRealBufferArray.h"

namespace qv {

class TSLRealBufferList : public TSLData, public virtual ISLRealBufferDynamicArray {
 public:
  static IntfPtr<TSLRealBufferList> Create();
  // A new view (sharing storage, detaching on write) of each buffer, in order.
  static IntfPtr<TSLRealBufferList> CreateData(const std::vector<IntfPtr<ISLRealBuffer>>& AData);
  // AOther's custom items, then a new view of each of its buffers.
  static IntfPtr<TSLRealBufferList> CreateCopy(const IntfPtr<ISLRealBufferArray>& AOther);

  std::string ClassName() const override { return "TSLRealBufferList"; }
  IntfPtr<ISLData> MakeCopy() override;

  // Buffer indices outside 0..GetCount()-1 raise EArgumentOutOfRangeException
  // ("Argument hors limites") before anything changes.
  void Assign(const IntfPtr<ISLRealBufferArray>& Other) override;
  bool IsEqualArray(const IntfPtr<ISLRealBufferArray>& AOther) override;
  std::int32_t GetMaxSize() override;
  std::int32_t GetCount() override { return static_cast<std::int32_t>(FList.size()); }
  std::int32_t GetBufferSize(std::int32_t AIndex) override;
  IntfPtr<ISLRealBuffer> GetBuffer(std::int32_t AIndex) override;
  void SetBuffer(std::int32_t AIndex, const IntfPtr<ISLRealBuffer>& ABuffer) override;
  double GetElement(std::int32_t ABufferIndex, std::int32_t AIndex) override;
  void SetElement(std::int32_t ABufferIndex, std::int32_t AIndex, double AValue) override;
  void Add(const IntfPtr<ISLRealBufferArray>& Other) override;
  void Subtract(const IntfPtr<ISLRealBufferArray>& Other) override;
  void Multiply(const IntfPtr<ISLRealBufferArray>& Other) override;
  void Divide(const IntfPtr<ISLRealBufferArray>& Other) override;
  void SetValue(double AValue) override;
  void AddValue(double AValue) override;
  void SubtractValue(double AValue) override;
  void MultiplyValue(double AValue) override;
  void DivideValue(double AValue) override;
  void Zero() override;
  // Drops buffers from the end, resizes the rest, appends new ones (contents
  // undefined). Negative counts or sizes raise "Argument hors limites".
  bool Resize(std::int32_t ACount, std::int32_t ASize, bool PreserveData) override;
  void Append(const IntfPtr<ISLRealBuffer>& AValue) override;
  void Delete(std::int32_t AIndex);

 protected:
  TSLRealBufferList() = default;

 private:
  IntfPtr<ISLRealBuffer>& At(std::int32_t AIndex);
  template <class Op>
  void Pairwise(ISLRealBufferArray& Other, Op op);
  template <class Op>
  void Each(Op op);
  std::vector<IntfPtr<ISLRealBuffer>> FList;
};

}  // namespace qv
