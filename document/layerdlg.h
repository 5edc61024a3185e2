// layerdlg.h - the layer chooser, the Edit Layers dialog on the grid
// control, and the layer commands that choose a layer.
//
// The Edit Layers dialog works on a copy of the layer table that replaces
// the document's table when the user presses OK.  Deleting a layer is the
// exception: it changes the document's table (and the objects' indexes) at
// once and stays when the dialog is cancelled.
#pragma once

// Registers the dialogs "QUICKLAYER" and "LAYER" (at start-up).
void RegisterLayerDialogs();
// The chosen layer's index, or -1 when cancelled.  A null title shows
// "Choose a layer".
int ChooseLayer(const char* title);
// Deletes a row of the Edit Layers dialog's working copy (and, for a layer
// that existed before the dialog opened, of the document's table).
void DeleteLayerRow(int row);

// Commands.
int SetLayer();
int ChangeLayer();
int FreezeAll();
int HideAll();
int Layer();
