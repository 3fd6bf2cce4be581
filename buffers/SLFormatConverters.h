#pragma once
// The format converters of the signal streams. The pin framework creates them
// when it links an output to an input of another buffer type; each runs on the
// delivering thread, takes no lock while converting and keeps no state between
// operations. A conversion that raises loses that buffer only.
#include <limits>

#include "buffers/SLIntegerBuffer.h"
#include "buffers/SLOWPins.h"
#include "buffers/SLRealBuffer.h"
#include "platform/pins/OWFormatConverter.h"
#include "platform/pins/OWListPins.h"

namespace qv {

// The output pin of a converter: operations from the converter's sinks go on
// upstream through its input pin.
template <class TOutPin>
class TSLOWConverterOutput : public TOWFormatConverter {
 protected:
  explicit TSLOWConverterOutput(TComponent* owner)
      : TOWFormatConverter(owner),
        FOutputPin(this, nullptr,
                   [this](TOWPin&, const TGUID&, TOWNotifyState, const OWOperation& op) { return InputPin().Notify(op); },
                   nullptr, FLock) {}

  TOutPin FOutputPin;
};

// A supplied buffer arriving at the input leaves converted on the output; every
// other operation passes unchanged.
template <class TInPin, class TOutPin, class Source, class Target>
class TSLOWBufferFormatConverter : public TSLOWConverterOutput<TOutPin> {
  using TSLOWConverterOutput<TOutPin>::FOutputPin;

 public:
  using SourceStream = Source;
  using TargetStream = Target;

  explicit TSLOWBufferFormatConverter(TComponent* owner = nullptr)
      : TSLOWConverterOutput<TOutPin>(owner),
        FInputPin(this, nullptr, nullptr,
                  [this](TOWPin&, const TGUID&, TOWNotifyState, const OWOperation& op) {
                    if (auto* supplied = op->As<TOWSuppliedBufferOperation>())
                      return FOutputPin.Notify(MakeOperation<TOWSuppliedBufferOperation>(Convert(supplied->Value)));
                    return FOutputPin.Notify(op);
                  },
                  this->FLock) {
    this->SetPins(FInputPin, FOutputPin);
  }

 protected:
  virtual IntfPtr<ISLData> Convert(const IntfPtr<ISLData>& packet) = 0;

  TInPin FInputPin;
};

#define QV_SL_BUFFER_CONVERTER(Name, In, Out, Source, Target)                                   \
  class Name : public TSLOWBufferFormatConverter<In, Out, Source, Target> {                     \
   public:                                                                                      \
    static constexpr const char* ClassName = #Name;                                             \
    using TSLOWBufferFormatConverter<In, Out, Source, Target>::TSLOWBufferFormatConverter;      \
                                                                                                \
   protected:                                                                                   \
    IntfPtr<ISLData> Convert(const IntfPtr<ISLData>& packet) override;                          \
  }

// A byte buffer holding a copy of the packet's bytes.
QV_SL_BUFFER_CONVERTER(TSLOWIntToBinaryFormatConverter, TSLOWIntegerSinkPin, TSLOWBinarySourcePin,
                       IOWSLIntegerStream, IOWSLBinaryStream);
QV_SL_BUFFER_CONVERTER(TSLOWRealToBinaryFormatConverter, TSLOWRealSinkPin, TSLOWBinarySourcePin, IOWSLRealStream,
                       IOWSLBinaryStream);
QV_SL_BUFFER_CONVERTER(TSLOWComplexToBinaryFormatConverter, TSLOWComplexSinkPin, TSLOWBinarySourcePin,
                       IOWSLComplexStream, IOWSLBinaryStream);
// A new real buffer with exactly the same values.
QV_SL_BUFFER_CONVERTER(TSLOWIntToRealFormatConverter, TSLOWIntegerSinkPin, TSLOWRealSourcePin, IOWSLIntegerStream,
                       IOWSLRealStream);
// A one-row real matrix on the packet's samples.
QV_SL_BUFFER_CONVERTER(TSLOWRealToRealMatrixFormatConverter, TSLOWRealSinkPin, TSLOWRealMatrixSourcePin,
                       IOWSLRealStream, IOWSLRealMatrixStream);

#undef QV_SL_BUFFER_CONVERTER

// Lists of numbers to buffers: each list becomes one buffer in list order; a
// list that arrives while its link is made is preceded by a start at rate 1.0.
template <class TListPin, class TOutPin, class Buffer, class Source, class Target>
class TOWListToBufferFormatConverter : public TSLOWConverterOutput<TOutPin> {
  using TSLOWConverterOutput<TOutPin>::FOutputPin;

 public:
  using SourceStream = Source;
  using TargetStream = Target;

  explicit TOWListToBufferFormatConverter(TComponent* owner = nullptr)
      : TSLOWConverterOutput<TOutPin>(owner),
        FInputPin(
            this, [this](TOWPin&, const TGUID&, TOWNotifyState, const OWOperation& op) { return FOutputPin.Notify(op); },
            [this](const auto& values, bool newLink) {
              if (values.size() > std::numeric_limits<Cardinal>::max())
                RaiseIndexOutOfRange(static_cast<std::int64_t>(values.size()));
              auto buffer = Buffer::CreateData(values.data(), static_cast<Cardinal>(values.size()));
              if (newLink) FOutputPin.Notify(MakeOperation<TOWStartSampleRateOperation>(1.0));
              FOutputPin.SubmitBuffer(buffer);
            },
            this->FLock) {
    this->SetPins(FInputPin, FOutputPin);
  }

 protected:
  TListPin FInputPin;
};

class TOWRealListToRealBufferFormatConverter
    : public TOWListToBufferFormatConverter<TOWRealListSinkPin, TSLOWRealSourcePin, TSLRealBuffer, IOWRealListStream,
                                            IOWSLRealStream> {
 public:
  static constexpr const char* ClassName = "TOWRealListToRealBufferFormatConverter";
  using TOWListToBufferFormatConverter::TOWListToBufferFormatConverter;
};

class TOWIntegerListToIntegerBufferFormatConverter
    : public TOWListToBufferFormatConverter<TOWIntegerListSinkPin, TSLOWIntegerSourcePin, TSLIntegerBuffer,
                                            IOWIntegerListStream, IOWSLIntegerStream> {
 public:
  static constexpr const char* ClassName = "TOWIntegerListToIntegerBufferFormatConverter";
  using TOWListToBufferFormatConverter::TOWListToBufferFormatConverter;
};

// Registers the converters above, in the order in which links try them.
void RegisterSignalConverters();

}  // namespace qv
