// dlist_picture.h - what a regeneration leaves in one viewport: the back
// buffer and every kernel object's display lines and boxes, taken and
// compared byte for byte.
#pragma once

#include "document/kvobject.h"
#include "document/object.h"
#include "view/dlist.h"
#include "view/viewport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace dlistpic {

inline DISPLAYOBJ* KvRoot(HEADER* h)
{
    return h->class_index == KvObjectClassIndex() ? reinterpret_cast<KVOBJHEADER*>(h)->kvobject
                                                  : nullptr;
}

// Every node's lines and box in tree order (the box is part of what a
// regeneration leaves: picks test it); with mark_missing, a node without a
// list in the viewport gives a marker line.
inline void NodeLines(DISPLAYOBJ* node, VIEWPORT* vp, std::vector<DLINE>& out,
                      bool mark_missing)
{
    for (; node; node = node->next) {
        if (DLIST* dl = FindDlist(node->dlists, vp)) {
            out.insert(out.end(), dl->lines, dl->lines + dl->numlines);
            out.push_back(DLINE{dl->rect.xmin, dl->rect.ymin, dl->rect.xmax,
                                (int16_t)(dl->rect.ymax + (dl->rect.valid ? 0 : -1000))});
        } else if (mark_missing) {
            out.push_back(DLINE{-1, -1, -1, -1});
        }
        NodeLines(node->child, vp, out, mark_missing);
    }
}

// Every list of the tree made to flatten again at its next regeneration.
inline void ForgetNodes(DISPLAYOBJ* node)
{
    for (; node; node = node->next) {
        ForgetKeptDlines(node->dlists);
        ForgetNodes(node->child);
    }
}

struct Picture {
    std::vector<uint8_t> bits;
    std::vector<DLINE> lines;
};

inline Picture Take(VIEWPORT* vp, bool mark_missing)
{
    Picture p{std::vector<uint8_t>(vp->bits, vp->bits + vp->imagesize), {}};
    for (HEADER* h = FirstHeader; h; h = h->next)
        if (DISPLAYOBJ* root = KvRoot(h)) NodeLines(root, vp, p.lines, mark_missing);
    return p;
}

inline bool SameLines(const std::vector<DLINE>& a, const std::vector<DLINE>& b)
{
    return a.size() == b.size() && memcmp(a.data(), b.data(), a.size() * sizeof(DLINE)) == 0;
}

// The number of pixels that differ, and the first that does.
inline ::testing::AssertionResult Same(const Picture& got, const Picture& want)
{
    if (got.bits.size() != want.bits.size())
        return ::testing::AssertionFailure() << "buffer sizes differ";
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < got.bits.size(); ++i)
        if (got.bits[i] != want.bits[i] && differ++ == 0) first = i;
    if (differ)
        return ::testing::AssertionFailure()
               << differ << " pixels differ, the first at byte " << first;
    if (!SameLines(got.lines, want.lines))
        return ::testing::AssertionFailure() << "the display lists differ";
    return ::testing::AssertionSuccess();
}

}  // namespace dlistpic
