// layout.h - dividing the main window's client area among its children.
#pragma once

// The status bar across the bottom, the command pane across the full width
// (at the top when ConsoleOnTop is set, else directly above the status bar),
// the viewport frame in the rest.  Each child is
// placed only when it exists; nothing happens while the main window is
// minimised or missing.  Called whenever the main window changes size.
void LayoutMainWindow();
