#include "platform/form/FormValue.h"

namespace qv {

// Builds EFormError messages as "Line N, column M: reason" while keeping the position and reason
// separately, and names value kinds for use in messages.
EFormError::EFormError(TFormPosition position, const std::string& reason)
    : EReadError("Line " + std::to_string(position.Line) + ", column " + std::to_string(position.Column) +
                 ": " + reason),
      FPosition(position),
      FReason(reason) {}

const char* TFormValue::KindName() const {
  switch (Kind) {
    case TFormValueKind::Integer:
      return "integer";
    case TFormValueKind::Float:
      return "float";
    case TFormValueKind::String:
      return "string";
    case TFormValueKind::Identifier:
      return "identifier";
    case TFormValueKind::Set:
      return "set";
    case TFormValueKind::List:
      return "list";
    case TFormValueKind::Collection:
      return "collection";
  }
  // Reached only for a Kind value outside the enumerators.
  return "value";
}

// Lets later loading steps fail at the value's stored position.
void TFormValue::Fail(const std::string& reason) const { throw EFormError(Position, reason); }

}  // namespace qv
