#include "platform/pins/OWOperations.h"

#include <atomic>

namespace qv {

namespace {
std::atomic<std::uint64_t> gNextOperationID{1};
}

TOWNotifyOperation::TOWNotifyOperation()
    : FOperationID(gNextOperationID.fetch_add(1, std::memory_order_relaxed)) {}

}  // namespace qv
