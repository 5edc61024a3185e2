// kvobject.cpp - display nodes of kernel objects and their highlight.
#include "document/kvobject.h"

#include "kv/object/kv_ob.h"

int KvObjectClassIndex()
{
    return FindObjectClass("kv_object");
}

DISPLAYOBJ* KvObjectNode(KV_OB* ob)
{
    return ob ? static_cast<DISPLAYOBJ*>(ob->ksm_hanger) : nullptr;
}

namespace {

// The node and its following siblings with their subtrees.
void SetPlainly(DISPLAYOBJ* node, int value)
{
    for (; node; node = node->next) {
        node->highlight = value;
        SetPlainly(node->child, value);
    }
}

// Redraws the object that holds the node.
void Redraw(DISPLAYOBJ* node)
{
    if (node && node->header) PaintObject(node->header);
}

void SetAndRedraw(DISPLAYOBJ* node, int value)
{
    node->highlight = value;
    Redraw(node);
}

}  // namespace

void SetNodeHighlight(DISPLAYOBJ* node, int value)
{
    if (!node) return;
    node->highlight = value;
    if (node->kvobp && kv_type(node->kvobp) == KV_FACE_ID && node->child) {
        DISPLAYOBJ* first = node->child;
        first->highlight = value;
        if (first->twin && first->twin->child) first->twin->child->highlight = value;
        SetPlainly(first->child, value);
        SetPlainly(first->next, value);
        return;
    }
    SetPlainly(node->child, value);
}

void SetKvObjectHighlight(KV_OB* ob, int value)
{
    SetNodeHighlight(KvObjectNode(ob), value);
}

void HighlightKvObject(KV_OB* ob, int value)
{
    if (!ob) return;
    DISPLAYOBJ* node = KvObjectNode(ob);
    switch (kv_type(ob)) {
    case KV_BOUNDARY_ID: {
        KV_OB* first = kv_get_component(ob, 0);
        for (KV_OB* e = first; e;) {
            HighlightKvObject(e, value);
            e = kv_next(e);
            if (e == first) break;
        }
        break;
    }
    case KV_TEDGE_ID:
        if (!node) break;
        SetAndRedraw(node, value);
        if (node->child) SetAndRedraw(node->child, value);
        if (node->twin) {
            node->twin->highlight = value;
            if (node->twin->child) SetAndRedraw(node->twin->child, value);
        }
        break;
    case KV_CURVE_ID:
        if (node) SetAndRedraw(node, value);
        break;
    case KV_FACE_ID:
        if (!node) break;
        SetAndRedraw(node, value);
        for (DISPLAYOBJ* c = node->child; c; c = c->next) HighlightKvObject(c->kvobp, value);
        break;
    case KV_SHELL_ID:
        if (!node) break;
        node->highlight = value;
        for (DISPLAYOBJ* c = node->child; c; c = c->next) HighlightKvObject(c->kvobp, value);
        break;
    default: break;
    }
}

namespace {

int ClearTree(DISPLAYOBJ* node)
{
    int any = 0;
    for (; node; node = node->next) {
        if (node->highlight) {
            node->highlight = 0;
            any = 1;
        }
        any |= ClearTree(node->child);
    }
    return any;
}

}  // namespace

int UnhighlightAllObjects()
{
    int kv = KvObjectClassIndex();
    if (kv < 0) return 0;
    int any = 0;
    for (HEADER* h = FirstHeader; h; h = h->next) {
        if (h->class_index != kv) continue;
        if (ClearTree(reinterpret_cast<KVOBJHEADER*>(h)->kvobject)) {
            any = 1;
            PaintObject(h);
        }
    }
    return any;
}
