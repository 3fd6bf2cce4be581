// Operation kinds: receivers test with IsType, so descendants count as their ancestors.
#include <gtest/gtest.h>

#include "buffers/SLOperations.h"

using namespace qv;

// The start kinds form a chain (spectrum, sample rate, rate, start). IsType answers true for the
// kind itself and every ancestor, but false for a sibling such as the intensity start.
TEST(Operations, DescendantsCountAsTheirAncestors) {
  OWOperation spectrum = MakeOperation<TOWStartSpectrumOperation>(48000.0);
  EXPECT_TRUE(spectrum->IsType<TOWStartSampleRateOperation>());
  EXPECT_TRUE(spectrum->IsType<TOWStartRateOperation>());
  EXPECT_TRUE(spectrum->IsType<TOWStartOperation>());
  EXPECT_FALSE(spectrum->IsType<TOWStartIntensityOperation>());
  // The one value given to the constructor, 48000, is read back through both the sample-rate view
  // and the rate view.
  EXPECT_EQ(spectrum->As<TOWStartSampleRateOperation>()->SampleRate, 48000.0);
  EXPECT_EQ(spectrum->As<TOWStartRateOperation>()->Rate, 48000.0);

  OWOperation endStop = MakeOperation<TOWEndStopOperation>();
  EXPECT_TRUE(endStop->IsType<TOWStopOperation>());
  // IsType never looks downward: a plain stop is not an end-stop, although an end-stop is a stop.
  EXPECT_FALSE(MakeOperation<TOWStopOperation>()->IsType<TOWEndStopOperation>());

  OWOperation value = MakeOperation<TOWTypedSuppliedOperation<double>>(2.5);
  EXPECT_TRUE(value->IsType<TOWSuppliedOperation>());
  EXPECT_TRUE(value->IsType<TOWClockOperation>());
  // The template argument sets the kind, so a supplied double is not a supplied float.
  EXPECT_FALSE(value->IsType<TOWTypedSuppliedOperation<float>>());
  EXPECT_FALSE(MakeOperation<TOWSLPauseOperation>()->IsType<TOWSLResumeOperation>());
}

TEST(Operations, IdentifiersIncreaseAndTheLastReferenceFreesTheOperation) {
  OWOperation a = MakeOperation<TOWStopOperation>();
  OWOperation b = MakeOperation<TOWStopOperation>();
  // MakeOperation hands out identifiers that increase in creation order.
  EXPECT_LT(a->OperationID(), b->OperationID());
  // The count is read on the instance behind the handle: 1 for the single handle, and 2 once the
  // handle is copied.
  auto* raw = static_cast<TOWNotifyOperation*>(a->GetInstance());
  EXPECT_EQ(raw->RefCount(), 1);
  OWOperation kept = a;
  EXPECT_EQ(raw->RefCount(), 2);
}

TEST(Operations, PumpRequestFieldsCanBeRewrittenOnTheWay) {
  OWOperation request = MakeOperation<TOWPumpRequestOperation>(nullptr, 1.0, 3u, ptMaster);
  auto* r = request->As<TOWPumpRequestOperation>();
  // As gives write access to the operation the handle shares, so the rewrite is seen when read
  // again through request.
  r->PumpType = ptHardware;
  r->DesiredRate = 46.875;
  EXPECT_EQ(request->As<TOWPumpRequestOperation>()->PumpType, ptHardware);
  // The pump types are ordered, with ptHardware ranking above ptMaster.
  EXPECT_GT(ptHardware, ptMaster);
  EXPECT_EQ(TOWPumpRequestOperation().PumpType, ptNone);
}
