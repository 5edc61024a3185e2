// kv_te_seam.cpp: seam edges inside one loop.
#include "kv/topology/kv_te_seam.h"

int kv_te_is_seam(KV_TEDGE* te)
{
    return te && te->gcon == -2 && te->twin && te->twin->owner == te->owner ? 1 : 0;
}
