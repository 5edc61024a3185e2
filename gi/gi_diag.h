// gi_diag.h - explode, qmprint, check, testfilter, ssx and ffx: objects
// taken apart into copies of their components, the kernel's dump and check
// of an object, the pick filter run over every flag of an object's kind,
// and the untrimmed and trimmed surface intersections of two faces.
#pragma once

#include "kv/object/kv_types.h"

// Handlers: 1 done, 0 cancelled or failed.
int explode();
int qmprint();
int check();
int testfilter();
int ssx();
int ffx();

// The kernel's print callback for the console: the line as it is; 0.
int GI_PrintLine(const char* text);
// FilterKVObject with 0, each single flag of the object's kind and the
// top-level flag, over the object and each of its components.
void GI_TestFilterBits(KV_OB* ob);
// The surfaces' intersection request run at the accuracy and fitting
// tolerance: the request with its rings, or null (after the debug line)
// when the intersection reported an error.
KV_XSS_HEADER* GI_IntersectSurfaces(KV_SURFACE* a, KV_SURFACE* b, double accuracy, double ftol);
