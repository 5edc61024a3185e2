// gi_table.h - the kernel command family's folder table.  The family
// registers before the application's own commands, so an application
// command of an equal name hides the plain name; the "qm" alias always
// reaches the family.
#pragma once

#include "core/registry.h"

// Registers each built command under its plain name, then at once under
// "qm" and that name, with one handler.  A command not built yet stays
// unknown.
void GI_RegisterCommands();

extern const FOLDERTABLE GiTable;
