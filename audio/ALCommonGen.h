#pragma once
// The audio side of a generator: its audio format, its audio output pin and
// the making of one audio buffer per tick. A descendant fills a 16-bit mono
// work block and hands it to CopyBlockToChannels, which puts it into every
// channel at the format's sample width, so the level relative to full scale
// is that of the 16-bit block whatever the bit depth.
#include <memory>

#include "audio/SLBasicCommonGen.h"
#include "buffers/ALAudioFormat.h"
#include "buffers/ALOWPins.h"
#include "buffers/ALSimpleAudioBuffer.h"
#include "buffers/SLBlockBuffer.h"

namespace qv {

class TALCommonGen : public TSLBasicCommonGen {
 public:
  explicit TALCommonGen(TComponent* owner = nullptr);
  ~TALCommonGen() override;

  // Owned; live as long as the component. The format's setters take the
  // component lock; a change re-creates the work block. A running stream
  // keeps the clock interval and the format it announced.
  TALAudioFormat& AudioFormat() { return *FAudioFormat; }
  const TALAudioFormat& AudioFormat() const { return *FAudioFormat; }
  // Copies every setting of source into this generator's format.
  void SetAudioFormat(const TALAudioFormat& source) { FAudioFormat->Assign(source); }
  TALOWAudioSourcePin& OutputPin() { return *FOutputPin; }

  // The own clock's interval for a rate and buffer size, in 100 ns: 9999999
  // divided by the buffers per second, to the nearest integer (halves to
  // even), at least 1. Both arguments must be above 0.
  static std::int64_t ClockInterval(double sampleRate, std::uint32_t bufferSize);

 protected:
  // Delivers on the output pin; see the base class.
  bool SendOperation(const OWOperation& op) override;
  // ResetGenerator, SetRate, then the start-wave with the format.
  bool StartOutputStream() override;
  // Creates the own clock when this generator runs, is the pump, is not
  // externally clocked and has none yet. Its ticks make buffers only while
  // that still holds.
  void StartPump() override;
  std::uint32_t GetBufferSize() const override;
  double GetSampleRate() const override;
  // One audio buffer of the current format: filled, stamped as having no
  // time, submitted unless the fill cleared send; a fill that sets stop
  // stops the generator. Write section; nothing while stopping or stopped.
  // Errors of the fill are not caught here: on the own clock they end the
  // clock's thread (caught at its top frame), and the generator stays
  // silent until it is stopped and started again.
  void GenerateBuffer() override;

  // Called at every stream start with the format's buffer size; nothing here.
  virtual void ResetGenerator(std::uint32_t bufferSize) {}
  // Fills buffer (a fresh block of the current format). Write section.
  virtual void FillBuffer(const IntfPtr<TALAudioBuffer>& buffer, bool& send, bool& stop) = 0;

  // The work block as 16-bit samples, re-created first unless it holds
  // exactly frames samples. Write section.
  Ipp16s* WorkBlock(std::uint32_t frames);
  // Copies the first frames samples of the work block into every channel of
  // buffer, converted to its container width. Write section.
  void CopyBlockToChannels(const IntfPtr<TALAudioBuffer>& buffer, std::uint32_t frames);

 private:
  void FormatChanged();

  std::unique_ptr<TALOWAudioSourcePin> FOutputPin;
  IntfPtr<ISLBlockBuffer> FIntVarBuffer;
  std::unique_ptr<TALAudioFormat> FAudioFormat;
};

}  // namespace qv
