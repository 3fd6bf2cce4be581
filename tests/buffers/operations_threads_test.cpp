// Operations made on one thread and dropped on another, as queued deliveries
// and the GUI thread's closures drop them.
#include <gtest/gtest.h>

#include <array>
#include <mutex>
#include <thread>
#include <vector>

#include "buffers/SLOperations.h"

using namespace qv;

namespace {
// Larger than the operations of the pins, to take the allocator's way.
class TBulkyOperation : public TOWNotifyOperation {
 public:
  explicit TBulkyOperation(int n) { Values.fill(n); }
  std::array<int, 100> Values{};
};
}  // namespace

TEST(OperationThreads, OperationsDroppedOnAnotherThreadKeepTheirContentsUntilThen) {
  std::mutex mutex;
  std::vector<OWOperation> handedOver;
  constexpr int kRounds = 20000;
  std::thread maker([&] {
    for (int i = 0; i < kRounds; ++i) {
      OWOperation op = i % 3 == 0 ? MakeOperation<TBulkyOperation>(i)
                                  : MakeOperation<TOWTypedSuppliedOperation<double>>(static_cast<double>(i));
      OWOperation local = MakeOperation<TOWStopOperation>();  // made and dropped here
      std::lock_guard g(mutex);
      handedOver.push_back(std::move(op));
    }
  });
  int checked = 0;
  bool intact = true;
  while (checked < kRounds) {
    std::vector<OWOperation> batch;
    {
      std::lock_guard g(mutex);
      batch.swap(handedOver);
    }
    for (auto& op : batch) {
      if (auto* bulky = op->As<TBulkyOperation>())
        intact = intact && bulky->Values.front() == checked && bulky->Values.back() == checked;
      else
        intact = intact && op->As<TOWTypedSuppliedOperation<double>>()->Value == checked;
      ++checked;
    }
    batch.clear();  // the last references go on this thread
    std::this_thread::yield();
  }
  maker.join();
  EXPECT_TRUE(intact);
}
