// chooser.h - the small modeless dialog that steps through candidates that
// are equally near a click (Prev, Next, OK), shared by object selection and
// object picking.  Each user says what becoming and ceasing to be the
// current candidate means (selecting, highlighting) and writes its texts.
#pragma once

#include "platform/win.h"

constexpr int kChooserPrev = 101;
constexpr int kChooserNext = 102;
constexpr int kChooserText1 = 103;
constexpr int kChooserText2 = 104;

struct CHOOSER {
    int n;
    int current;
    void (*enter)(CHOOSER* c, int i);  // i becomes current
    void (*leave)(CHOOSER* c, int i);  // i stops being current (Prev, Next, Cancel)
    void (*label)(CHOOSER* c, HWND dialog);
    void* data;
};

// The window of the chooser that runs, else null.
extern HWND ChooserWindow;

// Runs the dialog (the large template on screens at least 800 pixels wide)
// from the first candidate: the index chosen with OK; -1 for Cancel and
// closing (the current one left), and for Escape and the quit message
// (re-posted; the current one stays).  A left click in a viewport meanwhile
// only makes that viewport active.
int RunChooser(CHOOSER* c, const char* large, const char* compact);
