// kv_pob2.h: the abstract class of two-parameter objects (surfaces, faces,
// mesh faces, triangular patches) and the iso-curve density it keeps.
#pragma once

#include "kv/object/kv_types.h"

KV_CLASS** kv_register_pob2(KV_CLASS** table);

// The iso-curve density for drawing two-parameter objects: at least -1,
// initially 1.
void kv_set_iso_density(int k);
int kv_get_iso_density();
