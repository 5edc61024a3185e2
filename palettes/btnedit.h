// btnedit.h - the command button editor.
#pragma once

struct TOOLBUTTON;

// Its dialog template.
void RegisterButtonEditorResources();
// Runs the editor modally over the main window: 1 confirmed, 0 cancelled
// (the picture put back as it was at opening).
int EditButton(TOOLBUTTON* button);
