/*
 * Checks that form descriptions load into a TTestForm and covers property values, stored order,
 * the loading steps, pin links, and the position and cleanup of each failure. The probe classes
 * are registered once through a module pair, and only the two classes given with Register are
 * removed again. The FormLoader fixture clears the shared Log before each test and filters it by
 * prefix. SinkNames reads a source pin's sinks as owner names. Bad-input cases are parameterized:
 * each appends its text after a fixed object A whose output is already linked to B's input.
 */
#include <gtest/gtest.h>

#include "platform/Modules.h"
#include "tests/platform/form/form_fixture.h"

namespace qv::formtest {
namespace {

// Describes the classes the descriptions name: enum names, nested object types and TProbe's
// properties, custom path, sub-object, collection, event, pins and pin lists. TAudioProbe takes
// all of TProbe's entries through Inherits and adds one pin of its own.
void RegisterTestClasses() {
  TFormEnum<TProbeMode>::Define({{"pmSlow", TProbeMode::pmSlow}, {"pmFast", TProbeMode::pmFast}});
  TFormClass<TProbeShape>::Describe("TProbeShape")
      .Property<int>("Width", [](TProbeShape& s, int v) { s.Width = v; })
      .Property<int>("Height", [](TProbeShape& s, int v) { s.Height = v; });
  TFormClass<TProbeChannel>::Describe("TProbeChannel")
      .Property<std::string>("Title", [](TProbeChannel& c, std::string v) { c.Title = std::move(v); })
      .Pin("InputPin", [](TProbeChannel& c) -> TOWPin& { return *c.InputPin; });
  TFormClass<TProbe>::Register("TProbe")
      .Property("Level", &TProbe::SetLevel)
      .Property("Gain", &TProbe::SetGain)
      .Property("Title", &TProbe::SetTitle)
      .Property("Mode", &TProbe::SetMode)
      .Property("Tags", &TProbe::SetTags)
      .Property("Modes", &TProbe::SetModes)
      .Property("OutputCount", &TProbe::SetOutputCount)
      .Property<bool>("FailOnLoaded", [](TProbe& p, bool v) { p.FailOnLoaded = v; })
      .Custom(
          "Filter.Values",
          [](TProbe& p, const TFormValue& v) { p.Values = FormValueAs<std::vector<std::vector<double>>>(v); })
      .Object<TProbeShape>("Shape", [](TProbe& p) -> TProbeShape& { return p.Shape; })
      .Collection<TProbeChannel>("Channels", &TProbe::ClearChannels, &TProbe::AddChannel)
      .Event("OnPing", &TProbe::SetOnPing)
      .Pin("OutputPin", [](TProbe& p) -> TOWPin& { return p.OutputPin; })
      .Pin("InputPin", [](TProbe& p) -> TOWPin& { return p.InputPin; })
      .PinList("OutputPins", [](TProbe& p) -> TOWPinList& { return p.OutputPins; })
      .PinList("InputPins", [](TProbe& p) -> TOWPinList& { return p.InputPins; });
  TFormClass<TAudioProbe>::Register("TAudioProbe")
      .Inherits<TProbe>()
      .Pin("AudioOutputPin", [](TAudioProbe& p) -> TOWPin& { return p.AudioOutputPin; });
  TFormClass<TTestForm>::Describe("TTestForm")
      .Property<std::string>("Caption", [](TTestForm& f, std::string v) { f.Caption = std::move(v); })
      .Event<TPingEvent>("OnCreate", [](TTestForm& f, TPingEvent e) { f.OnCreate = std::move(e); });
}
void UnregisterTestClasses() {
  TFormClasses::Unregister("TProbe");
  TFormClasses::Unregister("TAudioProbe");
}
QV_MODULE(900, "loader test classes", RegisterTestClasses, UnregisterTestClasses);

class FormLoader : public ::testing::Test {
 protected:
  void SetUp() override { Log().clear(); }
  // Keeps the log entries that start with prefix, because rfind at position 0 only matches there.
  // For example, "A.Level=3 loading" is kept for the prefix "A.Level".
  std::vector<std::string> Logged(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : Log())
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
};

// The pin must be a TOWDispatchSourcePin, or the cast on a reference throws std::bad_cast. Each
// sink shows as its owner's name, plus "." and the pin name when that name is not empty: a probe's
// InputPin gives "C", while the first pin of C's InputPins gives "C._Pin0".
std::vector<std::string> SinkNames(const TOWPin& pin) {
  std::vector<std::string> names;
  for (TOWDispatchSinkPin* s : dynamic_cast<const TOWDispatchSourcePin&>(pin).SinkPins())
    names.push_back(s->Owner()->Name() + (s->Name().empty() ? "" : "." + s->Name()));
  return names;
}

// Properties are applied in the order stored, so the second Level (4) wins and both setter calls
// are logged. Values that are not stored keep the class defaults, as B shows with Level 1 and
// Title "none". A doubled quote inside a string reads as a single quote.
TEST_F(FormLoader, StoredValuesGoOverClassDefaultsInStoredOrder) {
  TTestForm form({"A", "B"});
  LoadForm(form, R"(
object fmTest: TTestForm
  Caption = 'Mesure à 1020 Hz'
  OnCreate = FormPing
  object A: TProbe
    Level = 3
    Gain = 2
    Title = 'it''s'
    Mode = pmFast
    Tags = ('x' 'y')
    Modes = [pmFast, pmSlow]
    Filter.Values = (
      (0.8200371127758072 -1.64007422555161)
      (1.0 -2.5e-3))
    Shape.Height = 7
    Channels = <
      item
        Title = 'first'
      end
      item
        Title = 'second'
      end>
    OnPing = FormPing
    Level = 4
  end
  object B: TProbe
  end
end)");
  TProbe& a = *form["A"];
  TProbe& b = *form["B"];
  EXPECT_EQ(form.Caption, "Mesure à 1020 Hz");
  ASSERT_TRUE(form.OnCreate);
  EXPECT_EQ(form.FormOwner().Name(), "fmTest");
  EXPECT_EQ(a.Name(), "A");
  EXPECT_EQ(a.Owner(), &form.FormOwner());
  EXPECT_EQ(a.Level, 4);
  EXPECT_EQ(a.Gain, 2.0);
  EXPECT_EQ(a.Title, "it's");
  EXPECT_EQ(a.Mode, TProbeMode::pmFast);
  EXPECT_EQ(a.Tags, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(a.Modes, (std::vector<TProbeMode>{TProbeMode::pmFast, TProbeMode::pmSlow}));
  EXPECT_EQ(a.Values,
            (std::vector<std::vector<double>>{{0.8200371127758072, -1.64007422555161}, {1.0, -2.5e-3}}));
  EXPECT_EQ(a.Shape.Width, 10);  // not stored: the class default
  EXPECT_EQ(a.Shape.Height, 7);
  ASSERT_EQ(a.Channels.size(), 2u);
  EXPECT_EQ(a.Channels[1]->Title, "second");
  // The handler named FormPing on the form receives the argument, so Pings records the 5.
  a.OnPing(5);
  EXPECT_EQ(form.Pings, std::vector<int>{5});
  EXPECT_EQ(Logged("A.Level"), (std::vector<std::string>{"A.Level=3 loading", "A.Level=4 loading"}));
  EXPECT_EQ(b.Level, 1);
  EXPECT_EQ(b.Title, "none");
}

// Setters run while loading, and each then logs "loading". After the whole text is read, each
// component gets "start" and then "loaded" in stored order, with the nested C after its parent B.
// Destruction frees the components in reverse order.
TEST_F(FormLoader, ComponentsLoadQuietlyThenRunTheirStepsInStoredOrderAndGoInReverse) {
  {
    TTestForm form({"A", "B", "C"});
    LoadForm(form, R"(
object fmTest: TTestForm
  object A: TProbe
    Level = 1
  end
  object B: TProbe
    object C: TProbe
      Level = 2
    end
  end
end)");
    // Nothing started while reading; each step sees its component out of loading.
    EXPECT_EQ(Log(), (std::vector<std::string>{"A.Level=1 loading", "C.Level=2 loading", "start A",
                                               "loaded A", "start B", "loaded B", "start C", "loaded C"}));
    EXPECT_FALSE(form.FormOwner().IsLoading());
    EXPECT_EQ(form.FormInstances().Count(), 3);
    // Clears the log so that only the frees made when the form goes out of scope remain.
    Log().clear();
  }
  EXPECT_EQ(Log(), (std::vector<std::string>{"free C", "free B", "free A"}));
}

// A's sink order follows A's own list (C, B, D), even though B's link to A was read before A. A
// link stored on both of its ends counts once, so LinkCount is 3.
TEST_F(FormLoader, OutputPinsDeliverInStoredOrderWithLaterPinsHoldingTheirSlots) {
  TTestForm form({"A", "B", "C", "D"});
  // A's list names C and D, read after A, around B, read before it. Links are
  // stored on both ends (made once), on the input end only (C <- B's second
  // output) and through a collection item; _Pin1 of D's outputs has none.
  LoadForm(form, R"(
object fmTest: TTestForm
  object B: TProbe
    InputPin.SourcePin = 'fmTest.A.OutputPin'
    OutputPins.Sinks = (
      _Pin0 ('fmTest.D.InputPins._Pin0')
      _Pin1 ())
  end
  object A: TProbe
    OutputPin.SinkPins = (
      'fmTest.C.InputPin'
      'fmTest.B.InputPin'
      'fmTest.D.InputPin')
  end
  object C: TProbe
    InputPin.SourcePin = 'fmTest.A.OutputPin'
    Channels = <
      item
      end>
    InputPins._Pin0.SourcePin = 'fmTest.B.OutputPins._Pin1'
  end
  object D: TProbe
    InputPin.SourcePin = 'fmTest.A.OutputPin'
    Channels = <
      item
        InputPin.SourcePin = 'fmTest.B.OutputPins._Pin0'
      end>
  end
end)");
  EXPECT_EQ(SinkNames(form["A"]->OutputPin), (std::vector<std::string>{"C", "B", "D"}));
  EXPECT_EQ(form["A"]->OutputPin.LinkCount(), 3);
  EXPECT_EQ(SinkNames(form["B"]->OutputPins.Pin(0)), std::vector<std::string>{"D._Pin0"});
  EXPECT_EQ(SinkNames(form["B"]->OutputPins.Pin(1)), std::vector<std::string>{"C._Pin0"});
  // D's single Channels item gives it exactly one input pin, the one B's first output links to.
  EXPECT_EQ(form["D"]->InputPins.Count(), 1);
  // Submitting one buffer on A's output yields one arrival at each of its three sinks.
  form["A"]->OutputPin.SubmitBuffer(MakeIntf<TSLData>());
  EXPECT_EQ(form["B"]->Arrivals.size() + form["C"]->Arrivals.size() + form["D"]->Arrivals.size(), 3u);
}

// A link stored on a pin is kept by the pin's name: when a collection stored
// again replaces the pin, the link goes to the pin that now has that name,
// wherever the allocator put the old and new pins.
TEST_F(FormLoader, ALinkStoredOnAReplacedPinFollowsItsName) {
  TTestForm form({"A", "B"});
  LoadForm(form, R"(
object fmTest: TTestForm
  object A: TProbe
  end
  object B: TProbe
    Channels = <
      item
      end
      item
        InputPin.SourcePin = 'fmTest.A.OutputPin'
      end>
    Channels = <
      item
      end
      item
      end>
  end
end)");
  // The link is checked by address, so it must end on the pin object that the second Channels list
  // created.
  const auto sinks = form["A"]->OutputPin.SinkPins();
  ASSERT_EQ(sinks.size(), 1u);
  EXPECT_EQ(static_cast<TOWPin*>(sinks[0]), &form["B"]->InputPins.Pin(1));
}

// The three sinks of the audio output are reached through a single shared converter, so the pin
// itself holds one link. The sinks are still listed in stored order B, A, C.
TEST_F(FormLoader, SinksReachedThroughAConverterShareOneConverterInStoredOrder) {
  TTestForm form({"S", "A", "B", "C"});
  LoadForm(form, R"(
object fmTest: TTestForm
  object S: TAudioProbe
    AudioOutputPin.SinkPins = ('fmTest.B.InputPin' 'fmTest.A.InputPin' 'fmTest.C.InputPin')
  end
  object A: TProbe
  end
  object B: TProbe
  end
  object C: TProbe
  end
end)");
  auto& out = dynamic_cast<TAudioProbe*>(form["S"])->AudioOutputPin;
  EXPECT_EQ(out.Converters().size(), 1u);
  EXPECT_EQ(out.LinkCount(), 1);
  EXPECT_EQ(SinkNames(out), (std::vector<std::string>{"B", "A", "C"}));
}

struct BadCase {
  const char* Text;
  int Line;
  int Column;
  const char* Reason;
};

class FormLoaderBadInput : public FormLoader, public ::testing::WithParamInterface<BadCase> {};

TEST_P(FormLoaderBadInput, FailsAtItsPositionAndFreesEverything) {
  const BadCase& c = GetParam();
  TTestForm form({"A", "B"});
  std::string text =
      std::string(
          "object fmTest: TTestForm\n  object A: TProbe\n    OutputPin.SinkPins = ('fmTest.B.InputPin')\n"
          "  end\n") +
      c.Text + "end\n";
  try {
    LoadForm(form, text);
    FAIL() << "loaded";
  } catch (const EFormError& e) {
    EXPECT_EQ(e.Position().Line, c.Line) << e.what();
    EXPECT_EQ(e.Position().Column, c.Column) << e.what();
    // Reason is matched as a substring, so each case gives only its telling part.
    EXPECT_NE(e.Reason().find(c.Reason), std::string::npos) << e.what();
  }
  // After any failure, every component is freed and both fields are null. Neither "start" nor
  // "loaded" was logged, so no end-of-loading step ran.
  EXPECT_EQ(form.FormInstances().Count(), 0);
  EXPECT_EQ(form.Probes["A"], nullptr);
  EXPECT_EQ(form.Probes["B"], nullptr);
  EXPECT_EQ(Alive(), 0);
  EXPECT_TRUE(Logged("loaded").empty());
  EXPECT_TRUE(Logged("start").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Names, FormLoaderBadInput,
    ::testing::Values(
        BadCase{"  object B: TMissing\n  end\n", 5, 13, "Class TMissing not found"},
        BadCase{"  object B: TProbe\n    Colour = 3\n  end\n", 6, 5, "Unknown property Colour of TProbe"},
        BadCase{"  object B: TProbe\n    Shape.Depth = 3\n  end\n", 6, 5,
                "Unknown property Depth of TProbeShape"},
        BadCase{"  object B: TProbe\n    Mode = pmMedium\n  end\n", 6, 12, "Invalid property value pmMedium"},
        BadCase{"  object B: TProbe\n    OnPing = FormPong\n  end\n", 6, 14, "Handler FormPong not found"},
        BadCase{"  object B: TProbe\n    OnPing = Plain\n  end\n", 6, 14, "does not fit OnPing"},
        BadCase{"  object B: TProbe\n    Level = 3000000000\n  end\n", 6, 13, "out of range"},
        BadCase{"  object B: TProbe\n    Level = '3'\n  end\n", 6, 13, "Integer expected"},
        BadCase{"  object B: TProbe\n  end\n  object Z: TProbe\n  end\n", 7, 10, "no field Z"},
        BadCase{"  object A: TProbe\n  end\n", 5, 10, "named A already exists"},
        BadCase{"", 1, 1, "Field B is not loaded"},
        BadCase{"  object B: TProbe\n    InputPin.SourcePin = 'fmTest.A.Out'\n  end\n", 6, 26,
                "Pin fmTest.A.Out not found"},
        BadCase{"  object B: TProbe\n    OutputPins.Sinks = (_Pin2 ())\n  end\n", 6, 25,
                "OutputPins._Pin2 not found"},
        BadCase{"  object B: TProbe\n    InputPin.SinkPins = ()\n  end\n", 6, 5, "not an output pin"},
        BadCase{"  object B: TProbe\n    OutputPin = 3\n  end\n", 6, 5, "takes no value"},
        // The link from B's second output was stored, then the pin went.
        BadCase{"  object B: TProbe\n    OutputPins._Pin1.SinkPins = ('fmTest.A.InputPin')\n    OutputCount "
                "= 1\n  end\n",
                6, 5, "no longer exists"},
        // A's input is linked from B's output and from A's output.
        BadCase{
            "  object B: TProbe\n    OutputPin.SinkPins = ('fmTest.B.InputPin')\n    InputPin.SourcePin = "
            "'fmTest.A.OutputPin'\n  end\n",
            6, 27, "already linked"},
        BadCase{"  object B: TProbe\n    Level = \n  end\n", 7, 3, "Value expected"}));

// B's end-of-loading step throws EInvalidOperation, and it reaches the caller as itself, not as an
// EFormError. C never starts, and all three components are freed in reverse order.
TEST_F(FormLoader, AFailingEndOfLoadingStepStopsThePassAndLeavesUnwrapped) {
  TTestForm form({"A", "B", "C"});
  try {
    LoadForm(form, R"(
object fmTest: TTestForm
  object A: TProbe
    OutputPin.SinkPins = ('fmTest.C.InputPin')
  end
  object B: TProbe
    FailOnLoaded = True
  end
  object C: TProbe
  end
end)");
    FAIL() << "loaded";
  } catch (const EFormError& e) {
    FAIL() << e.what();
  } catch (const EInvalidOperation& e) {
    EXPECT_STREQ(e.what(), "step of B failed");
  }
  EXPECT_EQ(Log(), (std::vector<std::string>{"start A", "loaded A", "start B", "loaded B", "free C", "free B",
                                             "free A"}));
  EXPECT_EQ(form.FormInstances().Count(), 0);
  EXPECT_EQ(form.Probes["C"], nullptr);
}

// A component freed on a failed load may still run its queued window tasks,
// which reach the other components through the window's fields: as when the
// window itself is freed, the fields stay set until every component is gone.
TEST_F(FormLoader, AFailedLoadFreesTheComponentsBeforeItClearsTheFields) {
  TTestForm form({"A", "B"});
  std::vector<std::string> seen;
  // For each component freed, records whether both form fields were still set at that moment.
  OnProbeFree() = [&](const std::string& name) {
    seen.push_back(name + (form.Probes["A"] && form.Probes["B"] ? " fields set" : " fields cleared"));
  };
  EXPECT_THROW(LoadForm(form, R"(
object fmTest: TTestForm
  object A: TProbe
  end
  object B: TProbe
    FailOnLoaded = True
  end
end)"),
               EInvalidOperation);
  // Resets the hook, because it captures form and seen by reference and would outlive them.
  OnProbeFree() = nullptr;
  EXPECT_EQ(seen, (std::vector<std::string>{"B fields set", "A fields set"}));
  EXPECT_EQ(form.Probes["A"], nullptr);
  EXPECT_EQ(form.Probes["B"], nullptr);
}

}  // namespace
}  // namespace qv::formtest
