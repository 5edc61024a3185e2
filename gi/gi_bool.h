// gi_bool.h - bu, bi, bd and bt: two solids or surfaces of the document
// combined by the kernel's shell booleans, the inputs replaced by the
// result (bt keeps the trimming object).
#pragma once

#include "kv/object/kv_types.h"

// Handlers: 1 when a result was added, 0 otherwise.
int bu();
int bi();
int bd();
int bt();

// The kernel operation of a boolean command: (first, second, result out)
// -> a code; only the result object counts.
using GI_BOOLOP = int (*)(KV_OB* a, KV_OB* b, KV_OB** result);

// The shared body: two distinct picks (shells or top-level faces), the
// operation, the result added and then the inputs the flags name deleted.
// 0 added; -1 no usable result (a part counts as none; the failure message
// printed) or the result could not be added (nothing printed, both inputs
// kept); else the non-zero code of a pick that ended without an object.
int GI_BooleanPick(const char* prompt1, const char* prompt2, const char* failure, GI_BOOLOP op,
                   int remove_first, int remove_second);
