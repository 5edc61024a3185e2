// shell_resources.h - the pictures the program loads by name: its icon
// "bront" and the cursors "crosshair" (point input), "invalid", "hand"
// (pan drags) and "mag" (zoom drags).
#pragma once

// Registers them with the platform; called at start-up before they are loaded.
void RegisterShellResources();
