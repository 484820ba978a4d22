// The connection to the display that Qt's application object makes when it is created. Qt
// reports a missing display through several warnings and a fatal message that aborts; here
// that becomes one line on standard error and exit code 1. Only the layer's own sources
// include it.
#pragma once

#include <functional>
#include <string>

// Runs create (which makes Qt's application object) with Qt's messages held back; a failure to
// reach the display ends the program there, named as program. Qt's messages pass to Qt's own
// handler afterwards.
void ConnectToDisplay(const std::string& program, const std::function<void()>& create);
