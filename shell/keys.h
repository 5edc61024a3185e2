// keys.h - the main window's handling of navigation and debug keys.
#pragma once

#include "platform/win.h"

// Called by the main window for every key-down.
void ProcessKeyDown(int vk, LPARAM key_data);
