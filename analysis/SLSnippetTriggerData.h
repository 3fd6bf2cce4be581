#pragma once
// What a snippet trigger tells about each trigger point: the description
// attached to the trigger event, the operation that carries a trigger point
// from one trigger to another, and the stream type their pins join.
#include <cstdint>
#include <string>

#include "buffers/SLData.h"
#include "buffers/SLStreamTypes.h"
#include "platform/pins/OWOperations.h"

namespace qv {

enum class TSLTriggerEdge { teRising, teFalling };

// The stream of trigger-data operations, joined by the trigger pins;
// registered once at start-up.
QV_OW_STREAM(IOWSLTriggerDataStream, IOWSLGenericStream, "{449D861E-3D0C-4816-B8DA-3C05865F88B4}",
             "SL Trigger Data");

class ISLSnippetTriggerData : public virtual ISLData {
 public:
  static constexpr TGUID IID = TGUID::Parse("{6A14D745-D64B-4525-93BB-17EBEAF9C2E8}");
  virtual bool GetWasTriggeredExternally() const = 0;
  virtual std::int64_t GetTriggerPosition() const = 0;
  virtual std::int32_t GetSamplesBefore() const = 0;
  virtual std::int32_t GetSampleInBuffer() const = 0;
  virtual double GetLevel() const = 0;
  virtual TSLTriggerEdge GetEdge() const = 0;
};

// The description of one snippet. Not changed while anyone but its maker holds
// it, so it may be read on any thread; its maker may refill one that nobody
// else holds any more instead of making another.
class TSLSnippetTriggerData : public TSLData, public virtual ISLSnippetTriggerData {
 public:
  TSLSnippetTriggerData(bool AWasTriggeredExternally, std::int64_t ATriggerPosition, std::int32_t ASamplesBefore,
                        std::int32_t ASampleInBuffer, double ALevel, TSLTriggerEdge AEdge);
  // CreateCopy: the six values (and copies of the custom items) of AOther.
  explicit TSLSnippetTriggerData(const IntfPtr<ISLSnippetTriggerData>& AOther);

  IntfPtr<ISLData> MakeCopy() override;
  // The values of another trigger point; only while the caller's reference is
  // the only one (OnlyReferenceIsCallers).
  void Refill(bool AWasTriggeredExternally, std::int64_t ATriggerPosition, std::int32_t ASamplesBefore,
              std::int32_t ASampleInBuffer, double ALevel, TSLTriggerEdge AEdge);
  std::string ClassName() const override { return "TSLSnippetTriggerData"; }

  bool GetWasTriggeredExternally() const override { return FWasTriggeredExternally; }
  std::int64_t GetTriggerPosition() const override { return FTriggerPosition; }
  std::int32_t GetSamplesBefore() const override { return FSamplesBefore; }
  std::int32_t GetSampleInBuffer() const override { return FSampleInBuffer; }
  double GetLevel() const override { return FLevel; }
  TSLTriggerEdge GetEdge() const override { return FEdge; }

 protected:
  ~TSLSnippetTriggerData() override = default;

 private:
  bool FWasTriggeredExternally;
  std::int64_t FTriggerPosition;
  std::int32_t FSamplesBefore;
  std::int32_t FSampleInBuffer;
  double FLevel;
  TSLTriggerEdge FEdge;
};

// A description the caller alone holds, with its custom items dropped; the
// recycler's rule for descriptions.
bool HeldOnlyByCaller(TSLSnippetTriggerData& data);
void ResetForReuse(TSLSnippetTriggerData& data);

// One trigger point sent from a trigger's trigger output to other triggers.
// Sender is the sending component (weak; for identification only).
class TOWSLSuppliedTriggerDataOperation : public TOWSuppliedOperation {
 public:
  TOWSLSuppliedTriggerDataOperation(TComponent* ASender, std::int64_t ATriggerSample, std::int32_t ASamplesBefore,
                                    std::int32_t ASampleInBuffer, double ALevel, TSLTriggerEdge AEdge,
                                    bool AWasTriggeredExternally)
      : Sender(ASender),
        TriggerSample(ATriggerSample),
        SamplesBefore(ASamplesBefore),
        SampleInBuffer(ASampleInBuffer),
        Level(ALevel),
        Edge(AEdge),
        WasTriggeredExternally(AWasTriggeredExternally) {}
  TComponent* const Sender;
  const std::int64_t TriggerSample;
  const std::int32_t SamplesBefore;
  const std::int32_t SampleInBuffer;
  const double Level;
  const TSLTriggerEdge Edge;
  const bool WasTriggeredExternally;
};

}  // namespace qv
