// palettes_table.h - the palettes' share of start-up and shutdown.
#pragma once

#include "core/registry.h"

extern const FOLDERTABLE PalettesTable;
