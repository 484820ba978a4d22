// The dialog opened as a user opens it under X: the program started with "/C", its about
// message closed with Enter once the message has the keyboard, and the dialog holding the
// keyboard again.
#pragma once

#include "Geometry.h"
#include "Process.h"

#include <memory>
#include <optional>

namespace e2e {

class ProgramDir;
class XServer;

// Starts the dialog of dir's program on server: run is its process, dialog its window. A step
// that does not come fails the test; the caller tells by ASSERT_NO_FATAL_FAILURE.
void openDialog(XServer& server, ProgramDir& dir, std::unique_ptr<Process>& run,
                std::optional<Window>& dialog);

} // namespace e2e
