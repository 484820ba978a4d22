// Drives the built program from outside, as a user would: an X server of its own (with or
// without a window manager, with several monitors, or under a Wayland compositor), a fresh
// directory holding a copy of the program, the program's processes, real input through the
// XTest extension, screenshots, and the windows on the screen. The one header a test includes.
#pragma once

#include "BareXServer.h"
#include "ColourWindow.h"
#include "DummyXorg.h"
#include "FileOpenWatch.h"
#include "FileState.h"
#include "Geometry.h"
#include "GnomeSession.h"
#include "GnomeSessionManager.h"
#include "KWinSession.h"
#include "OpenDialog.h"
#include "Process.h"
#include "ProgramDir.h"
#include "Screenshot.h"
#include "SwaySession.h"
#include "Wait.h"
#include "WindowList.h"
#include "XInput.h"
#include "XServer.h"
#include "support/Captions.h"
#include "support/DefaultSettings.h"
