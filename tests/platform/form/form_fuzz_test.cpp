// Mutated descriptions: whatever the text, loading either succeeds or fails
// with a load error naming a line and column, and leaves nothing behind (the
// sanitizer build reports leaks and bad accesses).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/platform/form/form_fixture.h"
#include "tests/platform/form/form_mutator.h"

namespace qv::formtest {
namespace {

// Every feature of the loader, with links stored on both ends, placeholders,
// pin lists, a collection, a sub-object, custom values and events.
constexpr const char* kBase = R"(object fmTest: TTestForm
  Caption = 'Fenêtre ''test'''
  OnCreate = FormPing
  object A: TProbe
    Level = 3
    Gain = -2.5E-3
    Title = 'a'#233
    Mode = pmFast
    Modes = [pmFast, pmSlow]
    Tags = ('x' 'y')
    Filter.Values = (
      (0.8200371127758072 -1.64007422555161 0.8200371127758072 1.0 -1.62195648998632 0.6581919611169101)
      (1 2 3 4 5 6))
    Shape.Width = 4
    OnPing = FormPing
    OutputPin.SinkPins = (
      'fmTest.C.InputPin'
      'fmTest.B.InputPin')
    OutputPins.Sinks = (
      _Pin0 ('fmTest.C.InputPins._Pin0')
      _Pin1 ())
  end
  object B: TProbe
    InputPin.SourcePin = 'fmTest.A.OutputPin'
    OutputCount = 1
    Channels = <
      item
      end>
    object C: TAudioProbe
      InputPin.SourcePin = 'fmTest.A.OutputPin'
      Channels = <
        item
          Title = 'one'
          InputPin.SourcePin = 'fmTest.A.OutputPins._Pin0'
        end
        item
        end>
      AudioOutputPin.SinkPins = ('fmTest.B.InputPins._Pin0' 'fmTest.A.InputPin')
    end
  end
end
)";

// Tokens the mutator splices into the text: the grammar's keywords and punctuation, quote forms,
// out-of-range and boundary numbers, real and unknown class names, component, pin and property
// names, and pin paths, so mutations reach both the parser and the linking step.
const std::vector<std::string>& Dictionary() {
  static const std::vector<std::string> d = {"end",
                                             "object",
                                             "item",
                                             "=",
                                             "(",
                                             ")",
                                             "[",
                                             "]",
                                             "<",
                                             ">",
                                             "'",
                                             "''",
                                             "#",
                                             "#1114112",
                                             "$",
                                             "$FFFFFFFFFFFFFFFFF",
                                             ".",
                                             ":",
                                             ",",
                                             "+",
                                             "-",
                                             "1e308",
                                             "1e-400",
                                             "-9223372036854775808",
                                             "4294967296",
                                             "0.5",
                                             "True",
                                             "False",
                                             "\n",
                                             " ",
                                             "_Pin0",
                                             "_Pin1",
                                             "_Pin7",
                                             "_Pin01",
                                             "TProbe",
                                             "TAudioProbe",
                                             "TMissing",
                                             "A",
                                             "B",
                                             "C",
                                             "D",
                                             "fmTest",
                                             "OutputPin",
                                             "InputPin",
                                             "SinkPins",
                                             "SourcePin",
                                             "Sinks",
                                             "Channels",
                                             "OnPing",
                                             "FormPing",
                                             "Plain",
                                             "Level",
                                             "OutputCount",
                                             "Shape",
                                             "Filter.Values",
                                             "\xC3",
                                             "'fmTest.A.OutputPin'",
                                             "'fmTest.C.AudioOutputPin'",
                                             "'fmTest.B.OutputPins._Pin0'",
                                             "//"};
  return d;
}

int Iterations() {
  // The environment variable overrides the count, e.g. to run a short pass locally.
  if (const char* n = std::getenv("QV_FORM_FUZZ_COUNT")) return std::atoi(n);
#if defined(__SANITIZE_ADDRESS__)
  return 10000;  // the full count takes about 40 s in the sanitizer build
#else
  return 100000;
#endif
}

TEST(FormLoaderFuzz, MutatedDescriptionsLoadOrFailWithAPositionAndLeaveNothing) {
  {
    TTestForm form({"A", "B", "C"});
    // The untouched text must load, so any failure later comes from a mutation.
    LoadForm(form, kBase);  // the unmutated text loads
    // A, B and C, the three named components, are all created.
    ASSERT_EQ(form.FormInstances().Count(), 3);
  }
  // The fixed seed makes the sequence of texts repeatable, and each assertion prints the failing
  // text.
  std::mt19937 rng(20);
  const int n = Iterations();
  int loaded = 0;
  for (int i = 0; i < n; ++i) {
    const std::string text = MutateDescription(kBase, Dictionary(), rng);
    {
      TTestForm form({"A", "B", "C"});
      try {
        LoadForm(form, text);
        ++loaded;
      } catch (const EFormError& e) {
        // Line and column are 1-based, so a failure must point inside the text.
        ASSERT_GE(e.Position().Line, 1) << text;
        ASSERT_GE(e.Position().Column, 1) << e.what() << "\n" << text;
        // A failed load leaves no instances and resets every field the window exposed to null.
        ASSERT_EQ(form.FormInstances().Count(), 0) << text;
        for (const auto& [name, probe] : form.Probes) ASSERT_EQ(probe, nullptr) << name << "\n" << text;
      } catch (const std::exception& e) {
        // Any other exception type fails the test, so every error the loader raises must arrive as
        // EFormError.
        FAIL() << "not a load error: " << e.what() << "\n" << text;
      }
    }
    // Zero means every probe created during the attempt was freed, whether or not the load
    // succeeded.
    ASSERT_EQ(Alive(), 0) << text;
    // Clears the shared log so it does not grow across iterations.
    Log().clear();
  }
  // The mutations reach the loader, not only the parser.
  EXPECT_GT(loaded, n / 100);
}

}  // namespace
}  // namespace qv::formtest
