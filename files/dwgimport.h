// dwgimport.h - the program's drawing reader context, made at start-up and
// destroyed at shutdown.
#pragma once

struct DwgContext;

// The program-wide reader context; null before start-up, after shutdown, or
// when it could not be made.
extern DwgContext* DwgProgramContext;

// Makes the context (kept in DwgProgramContext) and returns it; null when
// memory is short.
DwgContext* CreateDwgContext();
// Frees the context and every drawing still open in it; clears the global.
void DestroyDwgContext();

// The files folder's start-up step: the context after the command table.
// A context that cannot be made does not end start-up: drawings then fail
// to open.
int StartDwgReader();
