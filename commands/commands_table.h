// commands_table.h - the modelling commands' share of start-up: their
// command table.
#pragma once

struct FOLDERTABLE;

extern const FOLDERTABLE CommandsTable;
