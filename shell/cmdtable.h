// cmdtable.h - the command table: every word a user can type at the idle
// prompt, registered once at start-up.
#pragma once

void RegisterCommandTable();
