// help.h - the Help command and the help texts commands register.
//
// The program carries no help file: at each Help it hands the platform's
// help engine one topic per registered command name (keyword "NAME
// command", the title NAME, and the text the command registered, or a note
// that none is written), under the help file's name, then opens that file.
#pragma once

// Sets the help text of the command `name` (letter case ignored), replacing
// any set before; the text is copied.  0 for a null or empty name or text.
int RegisterCommandHelp(const char* name, const char* text);
// The text set for `name`, or null.
const char* CommandHelp(const char* name);
// Forgets every help text.
void FreeCommandHelp();

// The help file's name: the program folder followed by "bronthlp.hlp".
void HelpFileName(char* buffer, int size);

// Transparent.  Typed while another command waits for input, opens the help
// at that command's topic; otherwise at the finder.  1.
int Help();
