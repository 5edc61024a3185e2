// tree.cpp - building and freeing Bezier trees.
//
// Each tree is one heap block.  Leaves are paired level by level into inner
// nodes (an odd one is carried up), which keeps the depth within one of
// log2 of the leaf count.
#include "gk/tree.h"

#include <cstdlib>
#include <cstring>

#include "gk/bez.h"
#include "gk/bez_ev.h"
#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/knot.h"
#include "gk/nurb.h"
#include "gk/nurb_knot.h"

namespace {

// Builds binary trees of bounding boxes over the Bezier pieces of a curve: one leaf per non-empty
// knot span for a NURB, or equal parameter intervals found by repeated halving for a single
// Bezier. In both, leaf_box fills the leaf boxes from their CVs and union_box merges them upward,
// so children must be complete before their parent. Nodes, leaves and CVs share one allocation
// that begins with the root, and failures after that allocation release it before returning.
constexpr int kMaxBezierTreeDepth = 20;

void union_box(GK_TREE_NODE* node)
{
    const GK_TREE_BOX* l = node->left;
    const GK_TREE_BOX* r = node->right;
    for (int i = 0; i < 3; ++i) {
        // At least one child must be set. A missing right child is normal for the header of a
        // curve with a single span.
        double lo = l ? l->min[i] : r->min[i];
        double hi = l ? l->max[i] : r->max[i];
        if (r) {
            if (r->min[i] < lo) lo = r->min[i];
            if (r->max[i] > hi) hi = r->max[i];
        }
        node->box.min[i] = lo;
        node->box.max[i] = hi;
    }
}

// Box of a Bezier into a 3-D tree box.
int leaf_box(int dim, int is_rat, int order, const double* cv, GK_TREE_BOX* box)
{
    // Starting from zero gives the coordinates beyond dim a flat extent of 0 to 0, so curves of
    // dim 1 and 2 can use the same 3-D boxes.
    double mn[3] = {0.0, 0.0, 0.0}, mx[3] = {0.0, 0.0, 0.0};
    const int rc = GK_GetBezierBox(dim, is_rat, order, cv, mn, mx);
    for (int i = 0; i < 3; ++i) {
        box->min[i] = mn[i];
        box->max[i] = mx[i];
    }
    return rc;
}

}  // namespace

int GK_NewNurbTree(const GK_NURB* pNurb, GK_NURB_TREE** ppNurbTree)
{
    if (ppNurbTree) *ppNurbTree = nullptr;
    if (!ppNurbTree || !pNurb) return GK_ILLEGAL("!ppNurbTree || !pNurb");
    if (pNurb->dim > 3) return GK_ILLEGAL("pNurb->dim > 3");
    const int span_count = GK_GetNurbSpanCount(pNurb->order, pNurb->cv_count, pNurb->knot);
    if (span_count < 0) return span_count;
    if (span_count == 0) return GK_ILLEGAL("bad knot vector");
    const int order = pNurb->order, dim = pNurb->dim, is_rat = pNurb->is_rat;
    const int cvdim = dim + is_rat;
    // Joining n leaves takes n - 1 nodes, and the header is one of them, which leaves n - 2. Five
    // spans need 3: two pairs and an odd one, then one pair and an odd one, then the header.
    const int inner = span_count >= 3 ? span_count - 2 : 0;
    // Neighbouring pieces share their end CV, so each span adds order - 1 CVs and one closes the
    // row. Three cubic spans need 10 CVs, with the leaves starting at 0, 3 and 6.
    const std::size_t cvs = (static_cast<std::size_t>(span_count) * (order - 1) + 1) * cvdim;
    const std::size_t size = sizeof(GK_NURB_TREE) + span_count * sizeof(GK_TREE_SPAN) +
                             inner * sizeof(GK_TREE_NODE) + cvs * sizeof(double);
    char* block = static_cast<char*>(gk_alloc_zero(1, size));
    if (!block) return GK_OUT_OF_MEMORY;
    GK_NURB_TREE* tree = reinterpret_cast<GK_NURB_TREE*>(block);
    GK_TREE_SPAN* leaves = reinterpret_cast<GK_TREE_SPAN*>(block + sizeof(GK_NURB_TREE));
    GK_TREE_NODE* nodes = reinterpret_cast<GK_TREE_NODE*>(leaves + span_count);
    double* cv_store = reinterpret_cast<double*>(nodes + inner);

    int found = 0, last_span = -1;
    for (int s = 0; s <= pNurb->cv_count - order; ++s) {
        const double* k = pNurb->knot + s;
        // Span s runs from k[order - 2] to k[order - 1] and uses the CVs s to s + order - 1.
        // Repeated knots make it empty, and it gets no leaf.
        if (!(k[order - 2] < k[order - 1])) continue;
        // Keeps the writes inside the block should this loop find more spans than were counted.
        // Leaving early makes the last_span test below fail.
        if (found >= span_count) break;
        GK_TREE_SPAN* leaf = &leaves[found];
        double* cv = cv_store + static_cast<std::size_t>(found) * (order - 1) * cvdim;
        std::memcpy(cv, pNurb->cv + static_cast<std::size_t>(s) * cvdim,
                    static_cast<std::size_t>(order) * cvdim * sizeof(double));
        // The conversion treats a rational CV as a plain point of cvdim coordinates. The box must
        // come second, as it needs the Bezier CVs and not the B-spline ones copied in above.
        if (GK_ConvertSpanToBezier(cvdim, order, cv, k, k[order - 2], k[order - 1]) != 0 ||
            leaf_box(dim, is_rat, order, cv, &leaf->box) != 0) {
            gk_free(block);
            return GK_FAILURE;
        }
        leaf->box.type = GK_TREE_SPAN_LEAF;
        leaf->t0 = k[order - 2];
        leaf->t1 = k[order - 1];
        leaf->cv = cv;
        leaf->span = s;
        leaf->data = nullptr;
        ++found;
        last_span = s;
    }
    if (found != span_count || last_span != pNurb->cv_count - order) {
        gk_free(block);
        GK_ERROR("bad knot vector");
        return GK_ILLEGAL_INPUT;
    }

    // Pair the leaves level by level; the header takes the last two.
    GK_TREE_BOX** level = static_cast<GK_TREE_BOX**>(gk_alloc(span_count * sizeof(GK_TREE_BOX*)));
    if (!level) {
        gk_free(block);
        return GK_OUT_OF_MEMORY;
    }
    for (int i = 0; i < span_count; ++i) level[i] = &leaves[i].box;
    int count = span_count, used = 0;
    // The loop stops at two boxes or fewer because the header itself is the root that joins them.
    while (count > 2) {
        int next = 0;
        for (int i = 0; i + 1 < count; i += 2) {
            GK_TREE_NODE* node = &nodes[used++];
            node->box.type = GK_TREE_INNER;
            node->left = level[i];
            node->right = level[i + 1];
            union_box(node);
            level[next++] = &node->box;
        }
        // The odd box goes to the end of the next level, which keeps the leaves in parameter order
        // from left to right.
        if (count % 2) level[next++] = level[count - 1];
        count = next;
    }
    tree->node.box.type = GK_TREE_NURB_HEADER;
    tree->node.left = level[0];
    tree->node.right = count > 1 ? level[1] : nullptr;
    union_box(&tree->node);
    gk_free(level);
    tree->span_count = span_count;
    tree->leaf = leaves;
    tree->closed = GK_IsNurbClosed(pNurb);
    // The curve is referenced, not copied, so it has to outlive any use of this pointer. The
    // leaves have their own CVs.
    tree->nurb = pNurb;
    *ppNurbTree = tree;
    return GK_SUCCESS;
}

int GK_NewBezierTree(int dim, int is_rat, int order, const double* cv, int depth,
                     GK_BEZIER_TREE** ppBezierTree)
{
    if (ppBezierTree) *ppBezierTree = nullptr;
    const double* pBezCV = cv;
    if (!ppBezierTree || !pBezCV || dim < 1 || order < 2 || is_rat < 0 || is_rat > 1)
        return GK_ILLEGAL(
            "!ppBezierTree || !pBezCV || dim < 1 || order < 2 || is_rat < 0 || is_rat > 1");
    if (dim > 3) return GK_ILLEGAL("dim > 3");
    // A depth below 1 asks for a default that grows with the order: a cubic, order 4, gets depth 3
    // and so 8 leaves, each 1/8 wide.
    if (depth < 1) depth = (order == 2) ? 1 : (order == 3) ? 2 : (order <= 5) ? 3 : 4;
    if (depth > kMaxBezierTreeDepth) return GK_ILLEGAL("depth > 20");
    const int cvdim = dim + is_rat;
    const int leaves_n = 1 << depth, inner = leaves_n - 1;
    const std::size_t seg_doubles = static_cast<std::size_t>(order) * cvdim;
    const std::size_t size = inner * sizeof(GK_TREE_NODE) + leaves_n * sizeof(GK_TREE_SEGMENT) +
                             leaves_n * seg_doubles * sizeof(double);
    char* block = static_cast<char*>(gk_alloc_zero(1, size));
    if (!block) return GK_OUT_OF_MEMORY;
    GK_TREE_NODE* nodes = reinterpret_cast<GK_TREE_NODE*>(block);
    GK_TREE_SEGMENT* leaves = reinterpret_cast<GK_TREE_SEGMENT*>(nodes + inner);
    double* cvs = reinterpret_cast<double*>(leaves + leaves_n);

    // Halve level by level: at level L the 2^L segments sit 2^(depth-L)
    // slots apart, each split into its own slot and the one half-way on.
    std::memcpy(cvs, cv, seg_doubles * sizeof(double));
    // With depth 2, slot 0 is first split into slots 0 and 2, then these into 0, 1 and 2, 3. The
    // right half goes to a slot not yet in use, and the pieces finish in parameter order.
    for (int lvl = 0; lvl < depth; ++lvl) {
        const int step = leaves_n >> lvl, half = step >> 1;
        for (int i = 0; i < leaves_n; i += step) {
            double* seg = cvs + static_cast<std::size_t>(i) * seg_doubles;
            double* right = cvs + static_cast<std::size_t>(i + half) * seg_doubles;
            if (GK_SplitBezier(cvdim, order, seg, 0.5, seg, right) != 0) {
                gk_free(block);
                return GK_OUT_OF_MEMORY;
            }
        }
    }
    const double width = 1.0 / leaves_n;
    for (int i = 0; i < leaves_n; ++i) {
        GK_TREE_SEGMENT* leaf = &leaves[i];
        double* seg = cvs + static_cast<std::size_t>(i) * seg_doubles;
        // Negating all homogeneous coordinates leaves the points unchanged, so the first CV's
        // weight can be made positive before the box is taken.
        if (is_rat && seg[dim] < 0.0)
            for (std::size_t j = 0; j < seg_doubles; ++j) seg[j] = -seg[j];
        if (leaf_box(dim, is_rat, order, seg, &leaf->box) != 0) {
            gk_free(block);
            return GK_FAILURE;
        }
        leaf->box.type = GK_TREE_SEGMENT_LEAF;
        // Taking the previous leaf's end as the start makes neighbours meet at the identical
        // value, and the last end is set to 1 exactly.
        leaf->t0 = (i == 0) ? 0.0 : leaves[i - 1].t1;
        leaf->t1 = (i == leaves_n - 1) ? 1.0 : leaf->t0 + width;
        leaf->cv = seg;
    }
    // A perfect tree in heap order: node i has children 2i+1 and 2i+2, the
    // last level being the leaves in parameter order.
    for (int i = inner - 1; i >= 0; --i) {
        GK_TREE_NODE* node = &nodes[i];
        node->box.type = GK_TREE_INNER;
        const int c[2] = {2 * i + 1, 2 * i + 2};
        GK_TREE_BOX* child[2];
        for (int k = 0; k < 2; ++k)
            child[k] = (c[k] < inner) ? &nodes[c[k]].box : &leaves[c[k] - inner].box;
        node->left = child[0];
        node->right = child[1];
        union_box(node);
    }
    *ppBezierTree = nodes;
    return GK_SUCCESS;
}

void GK_FreeNurbTree(GK_NURB_TREE** ppNurbTree)
{
    if (!ppNurbTree || !*ppNurbTree) return;
    GK_NURB_TREE* tree = *ppNurbTree;
    *ppNurbTree = nullptr;
    // The data blocks hung on leaves are separate allocations that the tree owns. They must go
    // first, since the pointers to them lie inside the block freed below. The curve is left alone.
    for (int i = tree->span_count - 1; i >= 0; --i)
        if (tree->leaf[i].data) gk_free(tree->leaf[i].data);
    gk_free(tree);
}
