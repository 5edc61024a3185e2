// render_table.h - the render folder's commands, resources and start-up.
#pragma once

#include "core/registry.h"

extern const FOLDERTABLE RenderTable;
