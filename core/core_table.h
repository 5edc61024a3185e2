// core_table.h - the shared services' share of start-up: the undo commands
// and the libraries' interrupt hooks.
#pragma once

struct FOLDERTABLE;

extern const FOLDERTABLE CoreTable;
