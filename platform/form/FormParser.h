#pragma once
// Reads the text of a stored window description (syntax: FormValue.h) into its
// parsed form. Pure: any thread.
#include <string_view>

#include "platform/form/FormValue.h"

namespace qv {

// Objects, lists, sets and collections nest at most this deep together; deeper
// text is refused rather than risking the reader's stack.
inline constexpr int kMaxFormNesting = 64;

// The one root object of the text. EFormError, with the line and column, for
// text that is not a well-formed description: unknown characters, unterminated
// strings or lists, numbers out of range, text after the root's "end".
TFormNode ParseForm(std::string_view text);

}  // namespace qv
