#pragma once
// The parsed form of a stored window description: objects with their stored
// values in stored order, each with the position it was read at, so that any
// later failure can name the line and column.
//
// The text syntax (see FormParser.h):
//
//   object fmMain: TfmMain                        an object: name, class
//     Caption = 'Quorvane'                        quoted UTF-8 string ('' for ')
//     ClientWidth = 698                           integer (also $2A hexadecimal)
//     Font.Height = -11                           dotted property path
//     BorderIcons = [biSystemMenu, biMinimize]    set of identifiers
//     OnCreate = FormCreate                       identifier (enums, True/False,
//                                                 handler names)
//     object ALSignalGen1: TALSignalGen           nested object
//       Frequency = 1000.000000000000000000       float, read without the locale
//       OutputPin.SinkPins = (                    list (nestable)
//         'fmMain.ALAudioMixer1.InputPins._Pin0')
//     end
//     object ALAudioMixer1: TALAudioMixer
//       Channels = <                              collection of items
//         item
//           InputPin.SourcePin = 'fmMain.ALSignalGen1.OutputPin'
//         end>
//     end
//   end
//
// Properties come before the nested objects of an object. `//` starts a
// comment that runs to the end of the line.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Exceptions.h"

namespace qv {

// 1-based line and column (columns count bytes).
struct TFormPosition {
  int Line = 0;
  int Column = 0;
};

// Every failure of parsing or loading a description that can be pinned to a
// place in the text. The message reads "Line 12, column 5: <reason>".
class EFormError : public EReadError {
 public:
  EFormError(TFormPosition position, const std::string& reason);
  TFormPosition Position() const { return FPosition; }
  // The message without the position.
  const std::string& Reason() const { return FReason; }

 private:
  TFormPosition FPosition;
  std::string FReason;
};

struct TFormProperty;

// One item of a collection value.
struct TFormItem {
  TFormPosition Position;
  std::vector<TFormProperty> Properties;
};

enum class TFormValueKind { Integer, Float, String, Identifier, Set, List, Collection };

struct TFormValue {
  TFormValueKind Kind = TFormValueKind::Integer;
  TFormPosition Position;
  std::int64_t Integer = 0;
  double Float = 0.0;
  std::string Text;                  // String (UTF-8) or Identifier
  std::vector<TFormValue> Elements;  // Set (identifiers) or List members
  std::vector<TFormItem> Items;      // Collection

  bool IsIdentifier(const char* text) const { return Kind == TFormValueKind::Identifier && Text == text; }
  // "integer", "float", "string", "identifier", "set", "list", "collection".
  const char* KindName() const;
  // Raises EFormError at this value's position.
  [[noreturn]] void Fail(const std::string& reason) const;
};

struct TFormProperty {
  TFormPosition Position;  // of the path
  std::string Path;        // "Font.Height"
  TFormValue Value;
};

struct TFormNode {
  TFormPosition Position;  // of the keyword "object"
  std::string Name;
  TFormPosition NamePosition;
  std::string ClassName;
  TFormPosition ClassPosition;
  std::vector<TFormProperty> Properties;
  std::vector<TFormNode> Children;
};

}  // namespace qv
