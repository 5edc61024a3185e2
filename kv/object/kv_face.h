// kv_face.h: the face class KV_FACE (type 27, parent KV_POB2): a surface
// trimmed by a ring of boundaries, the first the outer one.
//
// The record so far holds the life cycle (create, copy, delete with its
// ring and owner), the links and components and the dimension; the check,
// compare, dump, stream, boxes, transforms and evaluation come with the
// rest of the topology classes.
#pragma once

#include "kv/object/kv_types.h"

KV_CLASS** kv_register_face(KV_CLASS** table);
