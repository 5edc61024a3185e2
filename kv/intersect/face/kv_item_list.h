// kv_item_list.h: the lists a shell operation keeps while it splices,
// rebuilds and deletes faces (faces, boundaries, or the first trimmed edge
// of a ring of trimmed edges), and the deletion of faces reached across
// twin edges.  A list is a ring of KV_ITEM_NODE held by its head, null
// when empty; the items are never owned by the list.
#pragma once

#include "kv/intersect/face/kv_xff_types.h"

// A node for the item right after the head (a ring of one for an empty
// list); null when the heap fails.
KV_ITEM_NODE* kv_item_add(KV_ITEM_NODE** list, KV_OB* item);
// The node holding the item; a new one at the end of the list when none
// does.  Null when the heap fails.
KV_ITEM_NODE* kv_item_add_once(KV_ITEM_NODE** list, KV_OB* item);
// Removes and frees the node holding the item; the head moves to a
// remaining node (null when none is left).  Nothing when absent.
void kv_item_remove(KV_ITEM_NODE** list, KV_OB* item);
// Frees every node (items untouched); the list becomes null.
void kv_item_list_free(KV_ITEM_NODE** list);

// Deletes every trimmed edge of the ring each item starts, frees the nodes;
// the list becomes null.
void kv_edge_rings_free(KV_ITEM_NODE** list);
// Removes every node whose item lies in the edge ring of an earlier node.
void kv_edge_rings_dedup(KV_ITEM_NODE** list);
// 1 when an item of `items` lies in an edge ring of `rings`, 2 when a ring
// of `rings` is broken (a node's next does not point back), else 0; the
// rings are walked in list order and the first finding answers.
int kv_edge_rings_check(KV_ITEM_NODE* rings, KV_ITEM_NODE* items);

// Every face of the list and every face reached from it across twin edges
// (added to the list on the way and visited too) loses its twin links,
// is unlinked from its shell's face ring (the shell's head moving to the
// previous face, null when the last face goes) and is deleted; the list is
// freed.  0; -1 when the heap failed while faces were gathered: then
// nothing is unlinked or deleted (the list holds what was reached).
int kv_faces_delete_reached(KV_ITEM_NODE** faces);
// Adds to the face list every face across a twin of an edge of the listed
// rings, clearing the twin's link back to the edge.  A twin in the edge's
// own face (a seam of a closed surface) only loses its link: that face is
// the one being cut.  0; -1 when the heap failed (the links of the faces
// not added are kept).
int kv_faces_seed_from_edges(KV_ITEM_NODE* rings, KV_ITEM_NODE** faces);
