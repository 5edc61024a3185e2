// document_table.h - the document's share of start-up: the layer commands
// and the dialogs they open.
#pragma once

struct FOLDERTABLE;

extern const FOLDERTABLE DocumentTable;
