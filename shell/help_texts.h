// help_texts.h - the help text behind every topic of the Help finder.
//
// Every command a user can type gets a text: the kernel family's commands
// the text of their own help rows (under the qm names, and under the plain
// names the application does not take over), the application's commands a
// line or two each on what they do, what they ask and their options.
#pragma once

struct HELPTEXT {
    const char* name;
    const char* text;
};

// The application's commands, one row per name (alias names included).
extern const HELPTEXT ApplicationHelpTexts[];
extern const int ApplicationHelpTextCount;

// The texts for the family's help rows that carry none of their own.
extern const HELPTEXT FamilyHelpFills[];
extern const int FamilyHelpFillCount;

// The family's text of `name` (a plain family name, letter case ignored):
// its help row's text, or the fill for an empty row; null for a name that
// is no family command.
const char* FamilyHelpText(const char* name);

// Sets the text of every topic (RegisterCommandHelp): first the family's,
// then the application's, so that a plain name the application takes over
// gets the application's text.  Called once the command table is
// registered.
void RegisterHelpTexts();
