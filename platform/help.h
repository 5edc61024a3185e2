// help.h - the help engine's start and end, private to the layer.
#pragma once

#include "platform/win.h"

namespace plat {

// Registers the help window's class.
void HelpInit();
// Forgets every help file's topics (their window goes with the others).
void HelpShutdown();
// The help window while it is open, else null.
HWND HelpWindow();

}  // namespace plat
