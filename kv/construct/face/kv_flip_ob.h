// kv_flip_ob.h: reversing any kernel object in place, and the positions of
// faces, boundaries and trimmed edges inside their shell, recorded as ring
// positions so that the same element can be found again in a copy.
#pragma once

#include <cstdint>

#include "kv/object/kv_types.h"

// Reverses the object *ob in place by its class: splines and curves keep
// their domains, a surface has u and v exchanged, a face is reversed with
// its boundaries, a shell's faces turn their normals over, a part or an
// assembly has every shell turned, a list (or curve list) every member
// (members of other classes stay as they are).  0 done, -1 a null object,
// -2 a class that cannot be reversed.  *ob itself is not changed.
int kv_flip_ob(KV_OB** ob);

// The topmost owner of ob (ob itself without an owner); null for null.
KV_OB* kv_root_owner(KV_OB* ob);
// The path index of a class: trimmed edge 5, boundary 4, face 3, shell 2,
// any other -1.
int kv_topo_level(KV_OB* ob);
// Records in path[7] the 1-based ring position of ob and of each owner up to
// (not including) top, each at its class's index; the other entries 0.  0,
// or -1 when ob has no owner or level, a ring does not hold its member, or
// top is not among the owners.
int kv_topo_path(KV_OB* top, KV_OB* ob, int32_t* path);
// The object the path leads to from top (a shell, face or boundary): 0
// with *result set, or -1 with *result null when the path does not fit top
// or a position does not exist.
int kv_topo_from_path(KV_OB* top, const int32_t* path, KV_OB** result);
