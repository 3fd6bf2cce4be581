#pragma once
// Input pins for lists of numbers. A list arrives as a typed supplied operation
// carrying a std::vector; the pin hands each list to its data handler, with a
// flag set when the list came as part of making a new link (nsNewLink). Other
// operations go to the dispatch closure; supplied operations of another kind
// are dropped.
#include <vector>

#include "platform/pins/OWPin.h"

namespace qv {

template <class T, class Stream>
class TOWTypedListSinkPin : public TOWDispatchSinkPin, public virtual Stream {
 public:
  using TListOperation = TOWTypedSuppliedOperation<std::vector<T>>;
  // Runs on the delivering thread; no lock is taken for the owner.
  using TDataChangeEvent = std::function<void(const std::vector<T>& value, bool newLink)>;

  TOWTypedListSinkPin(TComponent* owner, TOWBasicPinNotificationEvent dispatch, TDataChangeEvent onDataChange,
                      IntfPtr<IBasicLock> ownerLock)
      : TOWDispatchSinkPin(
            owner,
            [this, dispatch = std::move(dispatch)](TOWPin& pin, const TGUID& id, TOWNotifyState state,
                                                   const OWOperation& op) {
              if (auto* list = op->As<TListOperation>()) {
                if (FOnDataChange) FOnDataChange(list->Value, (state & nsNewLink) != 0);
                return false;
              }
              if (op->IsType<TOWSuppliedOperation>()) return false;
              return dispatch ? dispatch(pin, id, state, op) : false;
            },
            std::move(ownerLock)),
        FOnDataChange(std::move(onDataChange)) {
    RegisterType<Stream>(nullptr);
  }

 private:
  TDataChangeEvent FOnDataChange;
};

using TOWRealListSinkPin = TOWTypedListSinkPin<double, IOWRealListStream>;
using TOWIntegerListSinkPin = TOWTypedListSinkPin<std::int32_t, IOWIntegerListStream>;

}  // namespace qv
