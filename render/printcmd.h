// printcmd.h - printing the views and the display window's picture.
//
// Print puts the active viewport on the whole page, or every viewport at its
// place in the main window's layout scaled to the page, drawn by the
// classes' transformed drawing with black pens chosen by the printer's
// resolution.  PrintSetup only changes the remembered printer set-up.
#pragma once

#include "core/view_types.h"
#include "platform/print.h"
#include "render/dib.h"

// The device mode and names of the last print or set-up dialog (null at
// start), shared by every print of the run.
struct PRINTERSETUP {
    HGLOBAL devmode;
    HGLOBAL devnames;
};
PRINTERSETUP* PrinterSetupBlocks();

// 1 when a document was printed; 0 when cancelled, refused or failed
// ("Printing failed.\n" for a job abandoned on the way).
int Print();
// Always 1.
int PrintSetup();
// FALSE (abandon) for an error; otherwise every waiting message is
// dispatched and the answer is TRUE.
BOOL PrintAbortProc(HDC dc, int error);
// The construction grid and axes of a view copy on its device.
void PrintGrid(VIEWPORT* copy, HPEN thin, HPEN thick);
// The range chosen last: 1 all viewports, 0 the active one.
int PrintRangeFlag();
// The print dialog, then the 24-bit picture centred on each page at the
// largest scale that fits: 1 printed, 0 otherwise.
int PrintDIB(const DIB* dib);
// The "Print" dialog template of the program.
void RegisterPrintDialog();
// Back to the start-up state (handles freed, range 0).
void EndPrinting();
