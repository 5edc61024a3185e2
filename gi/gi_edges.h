// gi_edges.h - the trimmed-edge commands: two naked edges mated into a
// seam (ejoin), two successive naked edges merged (emerge), an edge split
// in two (esplit), and naked, all or broken edges highlighted (enaked,
// eshow, ebroken).  The modifying ones work on a copy of the top-level
// object, added before the original goes.
#pragma once

#include "kv/object/kv_types.h"

// Handlers: 1 done, 0 cancelled or failed.
int ejoin();
int emerge();
int esplit();
// Their edge highlights stay until the next action ends.
int enaked();
int eshow();
int ebroken();

// Highlights the 3-D curves of the object's trimmed edges: mode 0 the
// naked ones, 1 all, 2 those whose check fails.  Boundaries, faces,
// shells, parts and assemblies are walked through their components;
// other objects highlight nothing.  The viewports are not updated.  0.
int GI_HighlightEdges(int mode, KV_OB* ob);
