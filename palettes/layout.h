// layout.h - dividing the main window's client area among its children.
#pragma once

// The status bar across the bottom, the command pane across the full width
// (at the top when ConsoleOnTop is set, else directly above the status bar),
// then the shown docked toolboxes in ascending dock order, each taking a
// strip off its side of what is left; the viewport frame gets the rest,
// never a negative size.  Nothing happens while the main window is
// minimised or missing.  Called whenever the main window changes size and
// after every change of a docked toolbox.
void LayoutMainWindow();
