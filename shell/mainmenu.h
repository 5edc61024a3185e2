// mainmenu.h - the main window's menu bar "MENU_1": its outline, what each
// item does, the popups' states before they open, and the recent files at
// the end of the File popup.
//
// Nearly every item queues command text, so a menu choice behaves exactly
// like the typed command.  Items that start a command cancel a running one
// first ("!" then the text); answer items queue their word without it, so it
// answers the running command (a snap, a selection choice, Enter) or, when
// nothing runs, names a command.  A word that names no command gets the
// unknown-command message, as a typed one does.  A few items act directly on
// the active viewport or toggle an option.  Popups are found by position, so
// their order in the outline is binding.
#pragma once

#include "platform/win.h"

// Menu identifiers of the recent files: 120 + entry index.
constexpr int kFirstRecentFileItem = 120;
constexpr int kLastRecentFileItem = 130;

// Registers the resource "MENU_1" (before the main window's class is).
void RegisterMainMenu();
// The main window's menu command.
void MenuCommand(int number);
// Sets the items of a popup of the main window's bar before it opens.
void InitMenuPopup(HMENU popup);
// The text an item queues and whether it is an answer; null for items that
// queue nothing.
const char* MenuItemText(int number, int* answer);
// The Menu command: the bar loaded again.  1.
int Menu();
