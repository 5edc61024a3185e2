// gi_offset.h - qmoffset and xtndf: offsets of a picked curve (in its
// plane), face or shell (each face offset, the offsets joined again), and a
// lone untrimmed face extended across the side of a picked naked edge.
#pragma once

#include "kv/object/kv_types.h"

// Handlers: 1 done, 0 cancelled or failed.
int offset();
int xtndf();

// Joins the n faces (loose, each its own ring) into one shell at twice the
// coarse tolerance: a shell of faces[0], then min(n - 1, 5) passes adding
// every face still in the array (flipnorm toggled for a second try, and
// back when that fails too); joined faces leave the array, which is then
// compacted (the rest in order, nulls after them).  *shell is null when
// fewer than two faces joined (a lone face back in faces[0]).  The number
// of faces left in the array; -1 for null arguments.
int GI_JoinOffsetFaces(int n, KV_FACE** faces, KV_SHELL** shell);
