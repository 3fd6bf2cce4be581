#pragma once
// Loads a stored window description into its root (the window).
//
// The loading rules:
//  - The root line's class must be the root's class; the root's owner component
//    is named after the root and is loading until reading ends.
//  - Each nested object is created through the class registry, owned by the
//    root's owner (components), named, loading, set up with its stored values
//    in stored order on top of its class defaults, kept in the root's instance
//    list and assigned to the root's field of its name. A name the root has no
//    field for, a field left unassigned, or a name used twice is a load error.
//  - Unknown classes, properties, enumeration values, handlers and pins, and
//    values that do not fit, are load errors (EFormError with line and column).
//    An exception of a setter is reported the same way, with its message.
//  - Links stored on both ends are made once. An output pin's links are made in
//    the order of its stored list, whatever order the pins were loaded in: a
//    name of a pin read later holds its slot until that pin exists (a
//    placeholder); every link is made once reading has ended. A link stored on
//    the input pin only comes after the output pin's listed ones. Both ends are
//    kept by name: a pin a later setting replaces passes its links to the pin
//    that then has its name, and a pin gone by then is a load error. Format
//    converters are put in by the pin framework, one per output pin and
//    conversion. A name still unresolved at the end is a load error.
//  - Then the owner leaves the loading state and each object runs its
//    end-of-loading step in stored order; a component leaves its own loading
//    state in its step. An exception there stops the pass (later objects never
//    run their step) and leaves LoadForm as it is, unwrapped.
//  - On any failure every object created is freed, last created first (which
//    unlinks its pins), the fields assigned are cleared, and the exception is
//    raised again.
// GUI thread.
#include <string_view>

#include "platform/form/FormRoot.h"
#include "platform/form/FormValue.h"

namespace qv {

void LoadForm(IFormRoot& root, std::string_view text);
void LoadForm(IFormRoot& root, const TFormNode& description);

}  // namespace qv
