#pragma once
// The stored description of the main window (frmMain.qvd), embedded into the
// program when it is built.
#include <string_view>

namespace qv {

// The text, UTF-8; static storage. Any thread.
std::string_view MainWindowDescription();

}  // namespace qv
