// Intersection header classes: check and compare messages reached by the
// field they name, copies, deletes that leave the intersected objects
// alone, dumps written out in full, and draws recorded through the class
// draw slots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "kv/construct/curve/kv_line.h"
#include "kv/eval/curve/kv_small_bld.h"
#include "kv/intersect/curve/kv_xcc_header.h"
#include "kv/intersect/curve/kv_xcs_pts.h"
#include "kv/intersect/face/kv_tedl.h"
#include "kv/intersect/ssi/kv_ssi_types.h"
#include "kv/intersect/ssi/kv_xss_header.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/curve/kv_crvs_list.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_stream.h"
#include "kv/object/topology/kv_tedge.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace xheader_test {

using kvtest::del;
using kvtest::PrintCapture;

namespace {

// Prints the address through the C library's own %p, so an expected dump matches the platform's
// spelling of pointers. The null case counts as well: DumpsAtEachLevel compares against
// ptr(nullptr).
std::string ptr(const void* p)
{
    char s[64];
    std::snprintf(s, sizeof s, "%p", p);
    return s;
}

// The attribute sits on a separate declaration because GCC does not accept it after the declarator
// of a function definition. It makes the compiler check the arguments from the second one on
// against the format in the first.
std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* f, ...)
{
    char s[512];
    va_list a;
    va_start(a, f);
    // Output past 511 characters is cut off without notice. Callers therefore format one short
    // line at a time and join the pieces as std::string.
    std::vsnprintf(s, sizeof s, f, a);
    va_end(a);
    return s;
}

// A straight 3-D curve over the parameter range 0 to 1, so the point at t is start + t * (end -
// start). The result has to be given an owner: Objects deletes its two lines itself, while the
// lines put into segments and curve lists go when their header is deleted.
KV_CURVE* line3(double x0, double y0, double z0, double x1, double y1, double z1)
{
    const double a[3] = {x0, y0, z0}, b[3] = {x1, y1, z1};
    return kv_crv_line_t(0, 1, a, b, 3);
}

// Records come from the kernel's allocator because the header deletes release them. The zero fill
// matters too: the builders below set only a few fields, and the expected comparisons and dumps
// count on the rest being 0 or null.
template <class T> T* node()
{
    return static_cast<T*>(kv_alloc_zero(1, sizeof(T)));
}

// Appends n at the tail of a circular doubly linked ring and leaves the head where it was, so
// records keep the order in which they were pushed. With an empty head, n becomes the whole ring,
// linked to itself. Any links n already had are overwritten, so it must not belong to another
// ring.
template <class T> void push(T** head, T* n)
{
    if (!*head) {
        *head = n->next = n->prev = n;
        return;
    }
    // The old tail is read from the head before the head's prev is overwritten. Pushing c onto a,
    // b gives c->prev = b, c->next = a, then b->next = c and a->prev = c. Doing the last step
    // first would lose b.
    n->prev = (*head)->prev;
    n->next = *head;
    (*head)->prev->next = n;
    (*head)->prev = n;
}

// A curve-surface point on the plane z = 0: S = (u, v, 0), C straight above
// it at height dist.
KV_CSXD* csxd(double t, double u, double v, double dist)
{
    // S[2] is left at the allocator's zero, which is what puts the foot point on the plane.
    KV_CSXD* p = node<KV_CSXD>();
    p->t = t;
    p->uv[0] = u;
    p->uv[1] = v;
    p->S[0] = p->C[0] = u;
    p->S[1] = p->C[1] = v;
    p->C[2] = dist;
    // The distance has to agree with C and S, since the header's check compares |C - S| with it
    // and gives 5 when they differ by 1e-9. C and S differ only in z here, so the two agree as
    // long as dist is not negative.
    p->dist = dist;
    // A lone record is linked to itself and so is already a valid ring of one. push overwrites
    // these links when the record joins a longer ring.
    return p->next = p->prev = p;
}

// Builds a curve-curve record whose dist is worked out from A and B, so the three cannot disagree.
// For A = (1, 0, -0.5) and B = (1, 0.5, -0.5) the sum of squares is 0.25 and dist is 0.5. Both
// vectors must hold at least three numbers, because they are indexed without a size check.
KV_CCXD* ccxd(double s, double t, const std::vector<double>& A, const std::vector<double>& B)
{
    KV_CCXD* p = node<KV_CCXD>();
    p->s = s;
    p->t = t;
    double d = 0;
    for (int i = 0; i < 3; ++i) {
        p->A[i] = A[i];
        p->B[i] = B[i];
        d += (A[i] - B[i]) * (A[i] - B[i]);
    }
    p->dist = std::sqrt(d);
    return p->next = p->prev = p;
}

// The objects a header refers to, kept by the test.
struct Objects {
    // The headers only point at these four objects, so an Objects must be declared before the
    // headers built on it and outlive them. This line starts at z = -1 and ends at z = 1, which
    // puts its crossing of the plane at t = 1/2.
    KV_CURVE* crv = line3(0, 0, -1, 4, 0, 1);
    KV_CURVE* crv2 = line3(0, 1, 0, 4, 1, 1);
    KV_SURFACE* srf = kvtest::plane_srf(0, 4, 0, 2);
    KV_SURFACE* srf2 = kvtest::plane_srf(0, 4, 0, 3);
    ~Objects()
    {
        // Each object is checked before it is deleted, so a header that freed or changed one of
        // them shows up here, at the end of whichever test did it. kv_delete clears just the
        // loop's own copy of the pointer, and the members are not used again.
        for (KV_OB* ob : {(KV_OB*)crv, (KV_OB*)crv2, (KV_OB*)srf, (KV_OB*)srf2}) {
            EXPECT_EQ(kv_check(ob), 0) << "an intersected object was touched";
            kv_delete(&ob);
        }
    }
};

// Two points: the line (4t, 0, 2t - 1) crosses z = 0 at t = 1/2, and at t =
// 3/4 it is 1/2 above (2, 0): C and its foot S apart.
KV_XCS_HEADER* xcs(Objects& o)
{
    // The ring is built first and then handed to kv_bld_xcs_header. The test does not free it
    // afterwards, because deleting the header does.
    KV_CSXD* ring = nullptr;
    push(&ring, csxd(0.5, 2, 0, 0));
    KV_CSXD* p = csxd(0.75, 3, 0, 0.5);
    // The flags differ from the first point's so that both forms of the dump appear: this one
    // prints "(knot)" after t and the extra line about the tangent.
    p->at_t_knot = 1;
    p->parallel = 1;
    // In the dump, 0 reads as within the surface, -1 as below it and 1 as above it. The value -2
    // is an end of the curve: the left end in from and the right end in to.
    p->from = 0;
    p->to = -2;
    push(&ring, p);
    // ring is still the first point, at t = 0.5, because push never moves a head that is set. Its
    // to of 0 followed by the next point's from of 0 makes the overlap run that the draw test
    // expects as a piece of curve.
    ring->from = -1;
    ring->to = 0;
    return kv_bld_xcs_header(o.crv, o.srf, 0.001, ring);
}

// Two records, the first with A and B half a unit apart and the second with them together, so a
// draw shows B for the first alone. The coordinates are test values: crv2 lies at y = 1 and the B
// points do not lie on it, yet kv_check still returns 0 for this header.
KV_XCC_HEADER* xcc(Objects& o)
{
    KV_XCC_HEADER* h = static_cast<KV_XCC_HEADER*>(kv_new(KV_XCC_HEADER_ID));
    h->crvA = o.crv;
    h->crvB = o.crv2;
    // A new curve-curve header starts with eps = -1, so the value is set here for the dumps and
    // copies to have something to show.
    h->eps = 1e-6;
    push(&h->ccxd0, ccxd(0.25, 0.5, {1, 0, -0.5}, {1, 0.5, -0.5}));
    push(&h->ccxd0, ccxd(0.5, 0.5, {2, 0, 0}, {2, 0, 0}));
    return h;
}

// Va and Vb are half a unit apart in z, which agrees with dist = 0.5. Their midpoint (x, 0, 0.25)
// is the point the draw test looks for. The record has no links until push joins it to a ring.
KV_XSS_REFPT* refpt(int id, double x)
{
    KV_XSS_REFPT* r = node<KV_XSS_REFPT>();
    r->V_id = id;
    r->Va[0] = x;
    r->Vb[0] = x;
    r->Vb[2] = 0.5;
    r->pVa[0] = r->pVb[0] = x;
    r->dist = 0.5;
    r->ptype = 1;
    return r;
}

// One segment along y = const on the plane z = 0. The same 2-D line serves both surfaces, but each
// p-curve is a curve of its own, because the segment owns all three curves and they are deleted
// with the header.
KV_XSS_CSEG* cseg(int id0, int id1, double y)
{
    KV_XSS_CSEG* s = node<KV_XSS_CSEG>();
    s->V_id0 = id0;
    s->V_id1 = id1;
    s->crv = line3(0, y, 0, 4, y, 0);
    const double a[2] = {0, y}, b[2] = {4, y};
    s->pcrvA = kv_crv_line_t(0, 1, a, b, 2);
    s->pcrvB = kv_crv_line_t(0, 1, a, b, 2);
    // These are set to nonzero values so that a comparison row can change them, tan0 to 0 and lhsA
    // to -10. The other tangent and side fields stay 0 and their rows set them to something else.
    s->tan0 = 1;
    s->lhsA = 10;
    return s;
}

// A point segment with n trace points.
KV_XSS_PSEG* pseg(int n)
{
    KV_XSS_PSEG* s = node<KV_XSS_PSEG>();
    KV_SSI_TPT* first = nullptr;
    // The trace points form a ring of their own, so the last one is found as the first one's prev.
    // With n = 0 no ring is made and both first and last are null.
    for (int i = 0; i < n; ++i) push(&first, node<KV_SSI_TPT>());
    s->first = first;
    s->last = first ? first->prev : nullptr;
    return s;
}

// Each ring holds exactly two records. The repair step in the check test depends on that, as do
// the segment, point and byte counts in the later tests, so a change here has to be carried
// through to them.
KV_XSS_HEADER* xss(Objects& o)
{
    KV_XSS_HEADER* h = static_cast<KV_XSS_HEADER*>(kv_new(KV_XSS_HEADER_ID));
    h->srfA = o.srf;
    h->srfB = o.srf2;
    h->eps = 1e-6;
    h->ftol = 1e-3;
    // The ids, heights and trace point counts differ between the records, so a walk that stopped
    // at the first record or met one twice would give other dumps and sizes.
    push(&h->cseg0, cseg(1, 2, 0.5));
    push(&h->cseg0, cseg(3, 4, 1.5));
    push(&h->pseg0, pseg(2));
    push(&h->pseg0, pseg(3));
    push(&h->refpt0, refpt(7, 1));
    push(&h->refpt0, refpt(8, 2));
    return h;
}

// Holds 2 curves, 2 points and 1 overlap curve. The check test writes these same counts back after
// damaging them, and the dump prints them. The lists belong to the header, while srfA and srfB
// stay with Objects.
KV_XSS_3D_HEADER* xss3d(Objects& o)
{
    KV_XSS_3D_HEADER* h = static_cast<KV_XSS_3D_HEADER*>(kv_new(KV_XSS_3D_HEADER_ID));
    h->srfA = o.srf;
    h->srfB = o.srf2;
    h->ftol = 0.01;
    h->x_crvs = kv_bld_crvl(line3(0, 0, 0, 1, 0, 0));
    kv_crvl_add(h->x_crvs, line3(0, 1, 0, 1, 1, 0));
    const double pts[6] = {1, 2, 3, 4, 5, 6};
    // The list comes back through the pointer argument. The six numbers are two points of three
    // coordinates, (1, 2, 3) and (4, 5, 6).
    kv_cp_list_from_pts3(2, pts, &h->x_pts);
    h->x_crvs_ov = kv_bld_crvl(line3(0, 0, 1, 1, 0, 1));
    return h;
}

// A record with a horizontal trimmed edge in parameter space, from (0, y) to (1, y). The record
// owns the edge, and both go when its ring is freed.
KV_TEDL* tedl(int id0, int id1, double y)
{
    const double a[2] = {0, y}, b[2] = {1, y};
    KV_TEDL* r = node<KV_TEDL>();
    r->V_id0 = id0;
    r->V_id1 = id1;
    r->lhs = 1;
    r->rhs = -1;
    r->te = kvtest::line_edge(a, b, nullptr);
    return r;
}

// Two faces that the face-face headers point at without owning. Like Objects, it has to outlive
// those headers and checks the faces when it goes, so damage done by a delete is reported here.
struct Faces {
    KV_FACE* fA = kvtest::natural_face(kvtest::plane_srf(0, 1, 0, 1), 1);
    KV_FACE* fB = kvtest::natural_face(kvtest::plane_srf(0, 2, 0, 1), 1);
    ~Faces()
    {
        EXPECT_EQ(kv_check(fA), 0);
        EXPECT_EQ(kv_check(fB), 0);
        del(fA);
        del(fB);
    }
};

KV_XFF_HEADER* xff(Faces& f)
{
    KV_XFF_HEADER* h = static_cast<KV_XFF_HEADER*>(kv_new(KV_XFF_HEADER_ID));
    h->fA = f.fA;
    h->fB = f.fB;
    h->ftol = 0.01;
    // The rings are given different lengths, two records for face A and one for face B, so that a
    // mix-up between them changes the printed counts and section contents.
    push(&h->nteAdp, tedl(1, 2, 0.25));
    push(&h->nteAdp, tedl(2, 3, 0.5));
    push(&h->nteBdp, tedl(1, 2, 0.75));
    return h;
}

// An object that fails its check (a point of dimension 0 with an array).
KV_OB* broken_point()
{
    // The array is still allocated when dim becomes 0. The point can therefore not be deleted in
    // the usual way and has to go through free_broken.
    KV_POINT* p = kvtest::make_point({1, 2});
    p->dim = 0;
    return p;
}

void free_broken(KV_OB* ob)
{
    // Puts back the dimension that broken_point took away, 2 for the point (1, 2), so that the
    // delete meets a sound object.
    static_cast<KV_POINT*>(ob)->dim = 2;
    kv_delete(&ob);
}

// Returns the text that kv_print produces for h while the capture is alive. The return code of
// kv_print is dropped, so tests that care about it make their own capture and call kv_print
// directly.
template <class H> std::string dump(H* h, int level)
{
    PrintCapture cap;
    kv_print(h, level);
    return cap.text();
}

}  // namespace

// ---------------------------------------------------------------------------

TEST(XHeaders, RegisteredAsPlainObjectsWithoutStreamForm)
{
    // The type numbers are written out instead of using the ID constants, so that renumbering a
    // class is noticed here.
    struct Row {
        int type;
        const char* name;
    } rows[] = {{14, "KV_XCC_HEADER"},
                {22, "KV_XCS_HEADER"},
                {23, "KV_XSS_3D_HEADER"},
                {24, "KV_XSS_HEADER"},
                {31, "KV_XFF_HEADER"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // An ASSERT and not an EXPECT, because the lines below follow the class pointer.
        ASSERT_NE(kv_get_class(r.type), nullptr);
        EXPECT_STREQ(kv_type_to_name(r.type), r.name);
        EXPECT_EQ(kv_get_class(r.type)->parent, KV_OB_ID);
        EXPECT_FALSE(kv_is_a(r.type, KV_GOB_ID));
        // The header is fresh, with no curves, surfaces or rings attached, so these queries also
        // have to cope with empty members.
        KV_OB* h = kv_new(r.type);
        EXPECT_EQ(kv_dim(h), -1);
        EXPECT_EQ(kv_obj_box(h), nullptr);
        EXPECT_EQ(kv_next(h), nullptr);
        EXPECT_EQ(kv_prev(h), nullptr);
        EXPECT_EQ(kv_owner(h), nullptr);
        // Neither written nor read: the stream refuses the header.
        EXPECT_EQ(kv_write_to_buf(h), nullptr);
        // Calls the class slots directly, because the buffer functions above and below report
        // failure only as a null result and would hide the -2.
        EXPECT_EQ(kv_get_class(r.type)->write(h, nullptr), -2);
        EXPECT_EQ(kv_get_class(r.type)->read(nullptr, h), -2);
        KV_MEMBUF buf;
        // The buffer holds the class name and its closing zero and no more, 13 + 1 = 14 bytes for
        // KV_XCC_HEADER. The string keeps the memory and buf only points into it, so bytes must
        // stay alive and unchanged through the read.
        std::string bytes = std::string(r.name) + '\0';
        buf.nbytes = static_cast<int32_t>(bytes.size());
        buf.data = reinterpret_cast<unsigned char*>(bytes.data());
        EXPECT_EQ(kv_read_from_buf(&buf), nullptr);
        del(h);
    }
    // A header inside a list fails the list's write.
    KV_LIST* list = static_cast<KV_LIST*>(kv_new(KV_LIST_ID));
    // The list is then the sole holder of this header, so deleting the list has to release it too.
    kv_list_add(list, kv_new(KV_XCS_HEADER_ID), 1);
    EXPECT_EQ(kv_write_to_buf(list), nullptr);
    del(list);
}

// Each row builds a valid header, damages one thing and expects one particular number and text
// from the check. The lambdas capture o, f and bad by reference, which is sound because the table
// is used inside this function alone.
TEST(XHeaders, CheckMessagesReachedByTheFieldTheyName)
{
    Objects o;
    Faces f;
    // One broken object serves several rows. Headers do not own their curves and surfaces, so
    // deleting a header leaves it in place, and it is freed once after the loop.
    KV_OB* bad = broken_point();
    struct Row {
        const char* what;
        // make returns a new header for each row, so damage cannot carry over from one row to the
        // next. message is null in the rows that expect 0, where no text is looked up.
        std::function<KV_OB*()> make;
        std::function<void(KV_OB*)> spoil;
        int expected;
        const char* message;
    } rows[] = {
        {"xff valid", [&] { return (KV_OB*)xff(f); }, [](KV_OB*) {}, 0, nullptr},
        {"xff fA", [&] { return (KV_OB*)xff(f); }, [](KV_OB* h) { ((KV_XFF_HEADER*)h)->fA = nullptr; }, 2,
         "2: ->fA is bad"},
        {"xff fB", [&] { return (KV_OB*)xff(f); }, [](KV_OB* h) { ((KV_XFF_HEADER*)h)->fB = nullptr; }, 3,
         "3: ->fB is bad"},
        {"xff ftol", [&] { return (KV_OB*)xff(f); }, [](KV_OB* h) { ((KV_XFF_HEADER*)h)->ftol = -1e-9; }, 4,
         "4: ->ftol < 0.0"},
        {"xss valid", [&] { return (KV_OB*)xss(o); }, [](KV_OB*) {}, 0, nullptr},
        {"xss srfA", [&] { return (KV_OB*)xss(o); }, [&](KV_OB* h) { ((KV_XSS_HEADER*)h)->srfA = (KV_SURFACE*)bad; },
         2, "2: ->srfA is bad"},
        {"xss srfB", [&] { return (KV_OB*)xss(o); }, [](KV_OB* h) { ((KV_XSS_HEADER*)h)->srfB = nullptr; }, 3,
         "3: ->srfB is bad"},
        {"xss eps", [&] { return (KV_OB*)xss(o); }, [](KV_OB* h) { ((KV_XSS_HEADER*)h)->eps = -1; }, 4,
         "4: ->eps < 0.0"},
        {"xss ftol", [&] { return (KV_OB*)xss(o); }, [](KV_OB* h) { ((KV_XSS_HEADER*)h)->ftol = -1; }, 5,
         "5: ->ftol < 0"},
        {"xss cseg link", [&] { return (KV_OB*)xss(o); },
         [](KV_OB* h) { ((KV_XSS_HEADER*)h)->cseg0->next->prev = ((KV_XSS_HEADER*)h)->cseg0->next; }, 6,
         "6: ->cseg0 loop is corrupt"},
        {"xss 3-D curve", [&] { return (KV_OB*)xss(o); },
         [](KV_OB* h) {
             KV_XSS_CSEG* s = ((KV_XSS_HEADER*)h)->cseg0->next;
             KV_OB* c = s->crv;
             // The curve is freed before its pointer is cleared, since nothing else refers to it
             // and it would leak. The check has to report the missing 3-D curve as 7.
             kv_delete(&c);
             s->crv = nullptr;
         },
         7, "7: cseg loop has a bad 3D curve"},
        {"xss pcrvA", [&] { return (KV_OB*)xss(o); },
         [](KV_OB* h) { ((KV_XSS_HEADER*)h)->cseg0->pcrvA->dim = 0; }, 8, "8: cseg loop has a bad ->pcrvA"},
        {"xss cseg without p-curves (a fitted chain)", [&] { return (KV_OB*)xss(o); },
         [](KV_OB* h) {
             KV_XSS_CSEG* s = ((KV_XSS_HEADER*)h)->cseg0->next;
             // The loop goes over the addresses of the two members so that the nulls land in the
             // record and not in copies. A segment without p-curves passes the check, whereas a
             // p-curve that is present but broken gives 8 or 9.
             for (KV_CURVE** c : {&s->pcrvA, &s->pcrvB}) {
                 KV_OB* ob = *c;
                 kv_delete(&ob);
                 *c = nullptr;
             }
         },
         0, nullptr},
        {"xss pcrvB", [&] { return (KV_OB*)xss(o); },
         [](KV_OB* h) { ((KV_XSS_HEADER*)h)->cseg0->pcrvB->dim = 0; }, 9, "9: cseg loop has a bac ->pcrvB"},
        {"xss pseg link", [&] { return (KV_OB*)xss(o); },
         [](KV_OB* h) { ((KV_XSS_HEADER*)h)->pseg0->prev->next = ((KV_XSS_HEADER*)h)->pseg0->prev; }, 10,
         "10: pseg loop is corrupt"},
        {"xss refpt link", [&] { return (KV_OB*)xss(o); },
         [](KV_OB* h) { ((KV_XSS_HEADER*)h)->refpt0->prev = ((KV_XSS_HEADER*)h)->refpt0; }, 11,
         "11: refpt loop is corrupt"},
        {"3d valid", [&] { return (KV_OB*)xss3d(o); }, [](KV_OB*) {}, 0, nullptr},
        {"3d no members", [] { return kv_new(KV_XSS_3D_HEADER_ID); }, [](KV_OB*) {}, 0, nullptr},
        {"3d srfA", [&] { return (KV_OB*)xss3d(o); },
         [&](KV_OB* h) { ((KV_XSS_3D_HEADER*)h)->srfA = (KV_SURFACE*)bad; }, 2, "2: ->srfA is bad"},
        {"3d srfB", [&] { return (KV_OB*)xss3d(o); },
         [&](KV_OB* h) { ((KV_XSS_3D_HEADER*)h)->srfB = (KV_SURFACE*)bad; }, 3, "3: ->srfB is bad"},
        {"3d x_crvs", [&] { return (KV_OB*)xss3d(o); }, [](KV_OB* h) { ((KV_XSS_3D_HEADER*)h)->x_crvs->n = -1; }, 4,
         "4: ->x_crvs is bad"},
        {"3d x_pts", [&] { return (KV_OB*)xss3d(o); }, [](KV_OB* h) { ((KV_XSS_3D_HEADER*)h)->x_pts->n = -1; }, 5,
         "5: ->x_pts is bad"},
        {"3d x_crvs_ov", [&] { return (KV_OB*)xss3d(o); },
         [](KV_OB* h) { ((KV_XSS_3D_HEADER*)h)->x_crvs_ov->n = -1; }, 6, "6: ->x_crvs_ov is bad"},
        {"3d ftol", [&] { return (KV_OB*)xss3d(o); }, [](KV_OB* h) { ((KV_XSS_3D_HEADER*)h)->ftol = -0.5; }, 7,
         "7: ->ftol < 0.0"},
        {"xcs valid", [&] { return (KV_OB*)xcs(o); }, [](KV_OB*) {}, 0, nullptr},
        {"xcs crv", [&] { return (KV_OB*)xcs(o); }, [&](KV_OB* h) { ((KV_XCS_HEADER*)h)->crv = bad; }, 2,
         "2: ->crv is bad"},
        {"xcs srf", [&] { return (KV_OB*)xcs(o); }, [&](KV_OB* h) { ((KV_XCS_HEADER*)h)->srf = (KV_SURFACE*)bad; },
         3, "3: ->srf is bad"},
        {"xcs no objects", [&] { return (KV_OB*)xcs(o); },
         [](KV_OB* h) { ((KV_XCS_HEADER*)h)->crv = nullptr, ((KV_XCS_HEADER*)h)->srf = nullptr; }, 0, nullptr},
        {"xcs eps", [&] { return (KV_OB*)xcs(o); }, [](KV_OB* h) { ((KV_XCS_HEADER*)h)->eps = -1e-12; }, 4,
         "4: ->eps < 0.0"},
        {"xcs dist 1e-9 off", [&] { return (KV_OB*)xcs(o); },
         [](KV_OB* h) { ((KV_XCS_HEADER*)h)->csxd0->next->dist += 1e-9; }, 5, "5: |->C - ->S| != ->dist"},
        {"xcs dist one ulp off", [&] { return (KV_OB*)xcs(o); },
         [](KV_OB* h) {
             // nextafter moves 0.5 up by about 1.1e-16, which the check must accept as rounding,
             // while the row before adds 1e-9 and must be refused. The tolerance therefore lies
             // somewhere between the two.
             double& d = ((KV_XCS_HEADER*)h)->csxd0->next->dist;
             d = std::nextafter(d, 1.0);
         },
         0, nullptr},
        {"xcc valid", [&] { return (KV_OB*)xcc(o); }, [](KV_OB*) {}, 0, nullptr},
        {"xcc fresh", [] { return kv_new(KV_XCC_HEADER_ID); }, [](KV_OB*) {}, 2, "2: ->crvA is NULL"},
        {"xcc crvB", [&] { return (KV_OB*)xcc(o); }, [](KV_OB* h) { ((KV_XCC_HEADER*)h)->crvB = nullptr; }, 3,
         "3: ->crvB is NULL"},
        {"xcc no points", [&] { return (KV_OB*)xcc(o); },
         [](KV_OB* h) { kv_free_xcc_pts(&((KV_XCC_HEADER*)h)->ccxd0); }, 4, "4: ->ccxd0 is NULL"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        KV_OB* h = r.make();
        r.spoil(h);
        const int got = kv_check(h);
        EXPECT_EQ(got, r.expected);
        if (r.message) {
            // The message is looked up by the header's type together with the number, since the
            // same number has a different text in each class.
            EXPECT_STREQ(kv_message(kv_type(h), got), r.message);
        }
        // Repair what the row broke so that delete walks sound rings.
        if (kv_type(h) == KV_XSS_HEADER_ID) {
            // This runs for each surface-surface row, damaged or not, and on a sound ring it just
            // writes back the values already there. It relies on xss() making two records per
            // ring: with two, the record after the head is also the tail, so refpt0->next is the
            // right value for refpt0->prev.
            KV_XSS_HEADER* x = (KV_XSS_HEADER*)h;
            x->cseg0->next->prev = x->cseg0;
            x->pseg0->prev->next = x->pseg0;
            x->refpt0->prev = x->refpt0->next;
            // Only the first segment's p-curves are restored, and they exist in each row, because
            // the row that deletes p-curves takes them from the second segment.
            x->cseg0->pcrvA->dim = x->cseg0->pcrvB->dim = 2;
        }
        if (kv_type(h) == KV_XSS_3D_HEADER_ID) {
            KV_XSS_3D_HEADER* x = (KV_XSS_3D_HEADER*)h;
            // The null tests are for the row with a bare header. The counts 2, 2 and 1 are those
            // built by xss3d; leaving -1 in place would have the delete work on a corrupt list.
            if (x->x_crvs) x->x_crvs->n = 2;
            if (x->x_pts) x->x_pts->n = 2;
            if (x->x_crvs_ov) x->x_crvs_ov->n = 1;
        }
        del(h);
    }
    free_broken(bad);
    // Texts that no row above reaches: number 0, the corrupt class record at 1, and a number
    // without a message. Comparison results start after 500, so 501 is looked up as comparison
    // message 1, which the face-face class does not have.
    struct Text {
        int type;
        int number;
        const char* text;
    } texts[] = {
        {31, 0, "No errors or differences detected in KV_XFF_HEADER object.\n"},
        {31, 1, "1: The KV_XFF_HEADER object class record is corrupt."},
        {24, 1, "1: The KV_XSS_HEADER object class record is corrupt."},
        {23, 1, "1: The KV_XSS_3D_HEADER object class record is corrupt."},
        {22, 1, "1: The KV_XCS_HEADER object class record is corrupt."},
        {14, 1, "1: The KV_XCC_HEADER object class record is corrupt."},
        {31, 501, "No KV_XFF_HEADER message for number 1.\n"},
    };
    for (const Text& t : texts) EXPECT_STREQ(kv_message(t.type, t.number), t.text) << t.number;
}

namespace {
// These four shorten the member access in the table below. The casts are not checked, so a row
// must pair each one with the matching mk_ builder; a wrong pair would write through the wrong
// record layout.
KV_XCS_HEADER* X(KV_OB* h)
{
    return (KV_XCS_HEADER*)h;
}
KV_XCC_HEADER* C(KV_OB* h)
{
    return (KV_XCC_HEADER*)h;
}
KV_XSS_HEADER* S(KV_OB* h)
{
    return (KV_XSS_HEADER*)h;
}
KV_XSS_3D_HEADER* D(KV_OB* h)
{
    return (KV_XSS_3D_HEADER*)h;
}
}  // namespace

// Each row compares an untouched header with a second one that was built alike and then changed in
// one place. The results are 500 plus the message number, so 504 goes with the text beginning
// "4:".
TEST(XHeaders, CompareNumbersAndMessages)
{
    Objects o;
    Faces f;
    using Spoil = std::function<void(KV_OB*)>;
    struct Row {
        const char* what;
        std::function<KV_OB*()> make;
        Spoil spoil;
        int expected;  // from kv_compare
        const char* message;
    };
    // Both headers of a row come from the same builder and point at the same Objects. Equal
    // surfaces and curves are therefore equal addresses, until a row swaps one for another.
    auto mk_xcs = [&] { return (KV_OB*)xcs(o); };
    auto mk_xcc = [&] { return (KV_OB*)xcc(o); };
    auto mk_xss = [&] { return (KV_OB*)xss(o); };
    auto mk_3d = [&] { return (KV_OB*)xss3d(o); };
    // Rows just inside and just outside a limit fix the tolerances. For curve-surface points, t
    // may differ by 5e-11 but not by 2e-10, and C by 5e-7 but not by 2e-6. The curve-surface eps
    // is compared exactly, since one step of nextafter is reported, while the curve-curve eps is
    // not compared at all.
    const Row rows[] = {
        {"xcs same", mk_xcs, [](KV_OB*) {}, 0, nullptr},
        {"xcs crv", mk_xcs, [&](KV_OB* h) { X(h)->crv = o.crv2; }, 501, "1: different ->crv values"},
        {"xcs srf", mk_xcs, [&](KV_OB* h) { X(h)->srf = o.srf2; }, 502, "2: different ->srf values"},
        {"xcs count", mk_xcs, [](KV_OB* h) { push(&X(h)->csxd0, csxd(0.9, 3, 1, 0)); }, 503,
         "3: different numbers of data points"},
        {"xcs t", mk_xcs, [&](KV_OB* h) { X(h)->csxd0->next->t += 2e-10; }, 504,
         "4: data points have different ->t values"},
        {"xcs t within", mk_xcs, [&](KV_OB* h) { X(h)->csxd0->next->t += 5e-11; }, 0, nullptr},
        {"xcs u", mk_xcs, [&](KV_OB* h) { X(h)->csxd0->uv[0] += 2e-10; }, 505,
         "5: data points have different ->uv[0] values"},
        {"xcs v", mk_xcs, [&](KV_OB* h) { X(h)->csxd0->uv[1] -= 2e-10; }, 506,
         "6: data points have different ->uv[1] values"},
        {"xcs C", mk_xcs, [&](KV_OB* h) { X(h)->csxd0->C[2] += 2e-6; }, 507,
         "7: data points have different ->C values"},
        {"xcs C within", mk_xcs, [&](KV_OB* h) { X(h)->csxd0->C[2] += 5e-7; }, 0, nullptr},
        {"xcs S", mk_xcs, [&](KV_OB* h) { X(h)->csxd0->S[0] += 2e-6; }, 508,
         "8: data points have different ->S values"},
        {"xcs at_t_knot", mk_xcs, [&](KV_OB* h) { X(h)->csxd0->at_t_knot = 1; }, 509,
         "9: data points have different ->at_t_knot values"},
        {"xcs at_u_knot", mk_xcs, [&](KV_OB* h) { X(h)->csxd0->at_u_knot = 1; }, 510,
         "10: data points have different ->at_u_knot values"},
        {"xcs at_v_knot", mk_xcs, [&](KV_OB* h) { X(h)->csxd0->at_v_knot = 1; }, 511,
         "11: data points have different ->at_v_knot values"},
        {"xcs md_C_to_su", mk_xcs, [&](KV_OB* h) { X(h)->csxd0->md_C_to_su = 1; }, 512,
         "12: data points have different ->md_C_to_su values"},
        {"xcs md_C_to_sv", mk_xcs, [&](KV_OB* h) { X(h)->csxd0->next->md_C_to_sv = 1; }, 513,
         "13: data points have different ->md_C_to_sv values"},
        {"xcs md_S_to_C", mk_xcs, [&](KV_OB* h) { X(h)->csxd0->md_S_to_C = 1; }, 514,
         "14: data points have different ->md_S_to_C values"},
        {"xcs parallel", mk_xcs, [&](KV_OB* h) { X(h)->csxd0->next->parallel = 0; }, 515,
         "15: data points have different ->parallel values"},
        {"xcs from", mk_xcs, [&](KV_OB* h) { X(h)->csxd0->from = 1; }, 516,
         "16: data points have different ->from values"},
        {"xcs to", mk_xcs, [&](KV_OB* h) { X(h)->csxd0->next->to = 2; }, 517,
         "17: data points have different ->to values"},
        {"xcs eps", mk_xcs, [&](KV_OB* h) { X(h)->eps = std::nextafter(0.001, 1.0); }, 518,
         "18: different ->eps values"},
        {"xcc same", mk_xcc, [](KV_OB*) {}, 0, nullptr},
        {"xcc crvA", mk_xcc, [&](KV_OB* h) { C(h)->crvA = o.crv2; }, 501, "1: different ->crvA curves"},
        {"xcc crvB", mk_xcc, [&](KV_OB* h) { C(h)->crvB = o.crv; }, 502, "2: different ->crvB curves"},
        {"xcc fewer", mk_xcc, [](KV_OB* h) { push(&C(h)->ccxd0, ccxd(1, 1, {4, 0, 1}, {4, 1, 1})); }, 504,
         "4: The second header has more data points"},
        {"xcc s", mk_xcc, [&](KV_OB* h) { C(h)->ccxd0->s += 1e-6; }, 505, "5: different data point ->s values"},
        {"xcc t", mk_xcc, [&](KV_OB* h) { C(h)->ccxd0->next->t += 1e-6; }, 506,
         "6: different data point ->t values"},
        {"xcc A", mk_xcc, [&](KV_OB* h) { C(h)->ccxd0->A[1] += 1e-6; }, 507, "7: different data point ->A values"},
        {"xcc B", mk_xcc, [&](KV_OB* h) { C(h)->ccxd0->B[2] += 1e-6; }, 508, "8: different data point ->B values"},
        {"xcc dist", mk_xcc, [&](KV_OB* h) { C(h)->ccxd0->dist += 1e-6; }, 509,
         "9: different data point ->dist values"},
        {"xcc at_s_knot", mk_xcc, [&](KV_OB* h) { C(h)->ccxd0->at_s_knot = 1; }, 510,
         "10: different data point ->at_s_knot values"},
        {"xcc at_t_knot", mk_xcc, [&](KV_OB* h) { C(h)->ccxd0->at_t_knot = 1; }, 511,
         "11: different data point ->at_t_knot values"},
        {"xcc md_A_to_B", mk_xcc, [&](KV_OB* h) { C(h)->ccxd0->md_A_to_B = 1; }, 512,
         "12: different data point ->md_A_to_B values"},
        {"xcc md_B_to_A", mk_xcc, [&](KV_OB* h) { C(h)->ccxd0->md_B_to_A = 1; }, 513,
         "13: different data point ->md_B_to_A values"},
        {"xcc parallel", mk_xcc, [&](KV_OB* h) { C(h)->ccxd0->parallel = 1; }, 514,
         "14: different data point ->parallel values"},
        {"xcc from", mk_xcc, [&](KV_OB* h) { C(h)->ccxd0->next->from = -1; }, 515,
         "15: different data point ->from values"},
        {"xcc to", mk_xcc, [&](KV_OB* h) { C(h)->ccxd0->next->to = 1; }, 516,
         "16: different data point ->to values"},
        {"xcc eps not compared", mk_xcc, [&](KV_OB* h) { C(h)->eps = 5; }, 0, nullptr},
        {"xss same", mk_xss, [](KV_OB*) {}, 0, nullptr},
        {"xss srfA", mk_xss, [&](KV_OB* h) { S(h)->srfA = o.srf2; }, 501, "1: different ->srfA"},
        {"xss srfB", mk_xss, [&](KV_OB* h) { S(h)->srfB = o.srf; }, 502, "2: different ->srfB"},
        {"xss eps", mk_xss, [&](KV_OB* h) { S(h)->eps = 2e-6; }, 503, "3: different ->eps"},
        {"xss ftol", mk_xss, [&](KV_OB* h) { S(h)->ftol = 2e-3; }, 504, "4: different ->ftol"},
        {"xss longer cseg ring", mk_xss, [](KV_OB* h) { push(&S(h)->cseg0, cseg(5, 6, 1.75)); }, 505,
         "5: different number of cseg's"},
        {"xss V_id0", mk_xss, [](KV_OB* h) { S(h)->cseg0->next->V_id0 = 9; }, 508,
         "8: found csegs with different ->V_id0"},
        {"xss V_id1", mk_xss, [](KV_OB* h) { S(h)->cseg0->V_id1 = 9; }, 509, "9: found csegs with different ->V_id1"},
        {"xss 3-D curve", mk_xss,
         [](KV_OB* h) {
             // Lifts the segment's curve from z = 0 to z = 1. The p-curves stay as they were, so
             // the difference is found in the 3-D curves and gives 10.
             const double v[3] = {0, 0, 1};
             kv_translate(S(h)->cseg0->crv, v);
         },
         510, "10: found csegs with different 3D curves"},
        {"xss pcrvA", mk_xss,
         [](KV_OB* h) {
             // P-curves are two-dimensional, so the shift has two components here and not three.
             const double v[2] = {0, 1};
             kv_translate(S(h)->cseg0->pcrvA, v);
         },
         511, "11: found csegs with different ->pcrvA"},
        {"xss pcrvB", mk_xss,
         [](KV_OB* h) {
             const double v[2] = {1, 0};
             kv_translate(S(h)->cseg0->next->pcrvB, v);
         },
         512, "12: found csegs with different ->pcrvB"},
        {"xss tan0", mk_xss, [](KV_OB* h) { S(h)->cseg0->tan0 = 0; }, 513, "13: found csegs with different ->tan0"},
        {"xss tan1", mk_xss, [](KV_OB* h) { S(h)->cseg0->tan1 = 1; }, 514, "14: found csegs with different ->tan1"},
        {"xss lhsA", mk_xss, [](KV_OB* h) { S(h)->cseg0->lhsA = -10; }, 515, "15: found csegs with different ->lhsA"},
        {"xss rhsA", mk_xss, [](KV_OB* h) { S(h)->cseg0->rhsA = 1; }, 516, "16: found csegs with different ->rhsA"},
        {"xss lhsB", mk_xss, [](KV_OB* h) { S(h)->cseg0->lhsB = 1; }, 517, "17: found csegs with different ->lhsB"},
        {"xss rhsB", mk_xss, [](KV_OB* h) { S(h)->cseg0->rhsB = 1; }, 518, "18: found csegs with different ->rhsB"},
        {"xss pseg ring", mk_xss, [](KV_OB* h) { push(&S(h)->pseg0, pseg(1)); }, 506,
         "6: different number of pseg's"},
        {"xss refpt ring", mk_xss, [](KV_OB* h) { push(&S(h)->refpt0, refpt(9, 3)); }, 507,
         "7: different number of refpts's"},
        {"xss V_id", mk_xss, [](KV_OB* h) { S(h)->refpt0->V_id = 1; }, 519, "19: found refpts with different ->V_id"},
        {"xss Va", mk_xss, [](KV_OB* h) { S(h)->refpt0->next->Va[1] += 1e-6; }, 520,
         "20: found refpts with different ->Va"},
        {"xss Va within", mk_xss, [](KV_OB* h) { S(h)->refpt0->next->Va[1] += 1e-9; }, 0, nullptr},
        {"xss Vb", mk_xss, [](KV_OB* h) { S(h)->refpt0->Vb[0] += 1e-6; }, 521, "21: found refpts with different ->Vb"},
        {"xss pVa", mk_xss, [](KV_OB* h) { S(h)->refpt0->pVa[1] = 0.5; }, 522,
         "22: found refpts with different ->pVa"},
        {"xss pVb", mk_xss, [](KV_OB* h) { S(h)->refpt0->pVb[1] = 0.5; }, 523,
         "23: found refpts with different ->pVb"},
        {"xss dist", mk_xss, [](KV_OB* h) { S(h)->refpt0->dist = 0.25; }, 524,
         "24: found refpts with different ->dist"},
        {"xss ptype", mk_xss, [](KV_OB* h) { S(h)->refpt0->ptype = -1; }, 525,
         "25: found refpts with different ->ptype"},
        {"3d same", mk_3d, [](KV_OB*) {}, 0, nullptr},
        {"3d srfA", mk_3d, [&](KV_OB* h) { D(h)->srfA = o.srf2; }, 501, "1: different ->srfA values"},
        {"3d srfB", mk_3d, [&](KV_OB* h) { D(h)->srfB = o.srf; }, 502, "2: different ->srfB values"},
        {"3d x_crvs", mk_3d, [](KV_OB* h) { kv_crvl_add(D(h)->x_crvs, line3(0, 2, 0, 1, 2, 0)); }, 503,
         "3: different ->x_crvs values"},
        {"3d x_pts", mk_3d, [](KV_OB* h) { D(h)->x_pts->cp1->P[0] = 9; }, 504, "4: different ->x_xpts values"},
        {"3d x_crvs_ov", mk_3d, [](KV_OB* h) { kv_crvl_add(D(h)->x_crvs_ov, line3(0, 2, 0, 1, 2, 0)); }, 505,
         "5: different ->x_crvs_ov values"},
        {"3d ftol", mk_3d, [](KV_OB* h) { D(h)->ftol = 0.02; }, 506, "6: different ->ftol values"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        KV_OB* a = r.make();
        KV_OB* b = r.make();
        // Only the second header is changed. The order counts, because some results depend on
        // which side differs: an extra point in the second curve-curve header gives 504, and in
        // the first it gives 503.
        r.spoil(b);
        const int got = kv_compare(a, b);
        EXPECT_EQ(got, r.expected);
        if (r.message) {
            EXPECT_STREQ(kv_message(kv_type(a), got), r.message);
        }
        // Each header owns its own rings and curves, changed or not, so both are deleted in full
        // without touching the shared objects.
        del(a);
        del(b);
    }
}

TEST(XHeaders, CompareEdgeCases)
{
    Objects o;
    Faces f;
    // Face-face headers are not comparable.
    KV_OB* fa = xff(f);
    KV_OB* fb = xff(f);
    // A comparison that the class does not offer gives -2, which stays apart from 0 for equal and
    // from the 500 range for a difference.
    EXPECT_EQ(kv_compare(fa, fb), -2);
    del(fa);
    del(fb);
    // Curve segments that agree over the shorter ring: the lengths decide,
    // whichever header is the longer; one header without segments too.
    KV_XSS_HEADER* a = xss(o);
    KV_XSS_HEADER* b = xss(o);
    // The extra segment goes at the tail, so the first two pairs of segments agree and the ring
    // length is all that differs.
    push(&b->cseg0, cseg(5, 6, 1.75));
    EXPECT_EQ(kv_compare(a, b), 505);
    EXPECT_EQ(kv_compare(b, a), 505);
    // Surfaces and tolerances are set to match those of a, because a difference there would be
    // reported as 501 to 504 before the segment count came into play.
    KV_XSS_HEADER* none = static_cast<KV_XSS_HEADER*>(kv_new(KV_XSS_HEADER_ID));
    none->srfA = o.srf;
    none->srfB = o.srf2;
    none->eps = 1e-6;
    none->ftol = 1e-3;
    EXPECT_EQ(kv_compare(a, none), 505);
    EXPECT_EQ(kv_compare(none, a), 505);
    del(a);
    del(b);
    del(none);
    // The curve-curve walk: the first header with more points gives 3.
    KV_XCC_HEADER* x = xcc(o);
    KV_XCC_HEADER* y = xcc(o);
    push(&x->ccxd0, ccxd(1, 1, {4, 0, 1}, {4, 1, 1}));
    EXPECT_EQ(kv_compare(x, y), 503);
    del(x);
    del(y);
    // Final headers: only the members set in the first are compared.
    KV_XSS_3D_HEADER* full = xss3d(o);
    KV_XSS_3D_HEADER* empty = static_cast<KV_XSS_3D_HEADER*>(kv_new(KV_XSS_3D_HEADER_ID));
    // ftol is compared even when the first header has no other members set, and a difference would
    // give 506. With it equal, the empty header as first argument compares as 0 against the full
    // one, but the other way round it stops at srfA with 501. The comparison is not symmetric.
    empty->ftol = full->ftol;
    EXPECT_EQ(kv_compare(empty, full), 0);
    EXPECT_EQ(kv_compare(full, empty), 501);
    del(full);
    del(empty);
}

TEST(XHeaders, CopiesShareTheIntersectedObjects)
{
    Objects o;
    Faces f;
    // No copy of the face-face and working surface-surface headers.
    KV_OB* ff = xff(f);
    KV_OB* ss = xss(o);
    // A class without a copy gives null, and the source stays usable and is still deleted by the
    // caller.
    EXPECT_EQ(kv_copy(ff), nullptr);
    EXPECT_EQ(kv_copy(ss), nullptr);
    del(ff);
    del(ss);

    KV_XCS_HEADER* cs = xcs(o);
    KV_XCS_HEADER* csc = static_cast<KV_XCS_HEADER*>(kv_copy(cs));
    // Stops the test here when the copy failed, since the lines below read its members.
    ASSERT_NE(csc, nullptr);
    EXPECT_EQ(kv_compare(cs, csc), 0);
    // The copy holds the same addresses, not duplicates. That is why deleting both the source and
    // the copy must leave the curve and surface alone.
    EXPECT_EQ(csc->crv, (KV_OB*)o.crv);
    EXPECT_EQ(csc->srf, o.srf);
    EXPECT_EQ(csc->eps, 0.001);
    ASSERT_NE(csc->csxd0, cs->csxd0);
    // Two steps from the head lead back to it, so the copied ring is closed with two records. The
    // next line looks at the tail, which shows that the order was kept.
    EXPECT_EQ(csc->csxd0->next->next, csc->csxd0);
    EXPECT_EQ(csc->csxd0->prev->t, 0.75);
    EXPECT_EQ(kv_check(csc), 0);
    // The source is deleted while the copy is still in use. If the copy shared the points, the
    // check after this would read freed memory.
    del(cs);
    EXPECT_EQ(kv_check(csc), 0) << "the copy owns its own points";
    del(csc);

    // The curve-curve copy keeps create's -1 whatever the source had.
    for (double eps : {1e-6, 0.0, -1.0}) {
        KV_XCC_HEADER* cc = xcc(o);
        cc->eps = eps;
        KV_XCC_HEADER* ccc = static_cast<KV_XCC_HEADER*>(kv_copy(cc));
        ASSERT_NE(ccc, nullptr);
        EXPECT_EQ(ccc->eps, -1.0);
        EXPECT_EQ(ccc->crvA, o.crv);
        EXPECT_EQ(ccc->crvB, o.crv2);
        // The copies compare as equal even when eps differs, because the curve-curve comparison
        // leaves eps out.
        EXPECT_EQ(kv_compare(cc, ccc), 0);
        EXPECT_NE(ccc->ccxd0, cc->ccxd0);
        del(cc);
        del(ccc);
    }
    KV_XCC_HEADER* fresh = static_cast<KV_XCC_HEADER*>(kv_new(KV_XCC_HEADER_ID));
    EXPECT_EQ(fresh->eps, -1.0);
    del(fresh);

    KV_XSS_3D_HEADER* d = xss3d(o);
    KV_XSS_3D_HEADER* dc = static_cast<KV_XSS_3D_HEADER*>(kv_copy(d));
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(kv_compare(d, dc), 0);
    EXPECT_EQ(dc->srfA, o.srf);
    // The three lists must be copies of their own, since each header deletes its lists. A shared
    // list would be freed twice.
    EXPECT_NE(dc->x_crvs, d->x_crvs);
    EXPECT_NE(dc->x_pts, d->x_pts);
    EXPECT_NE(dc->x_crvs_ov, d->x_crvs_ov);
    del(d);
    EXPECT_EQ(kv_check(dc), 0);
    del(dc);
}

TEST(XHeaders, DeleteFreesResultsAndLeavesTheObjects)
{
    Objects o;
    Faces f;
    std::vector<KV_OB*> headers = {xff(f), xss(o), xss3d(o), xcs(o), xcc(o)};
    // The same five classes again, newly created and empty, so deletion is also tried with null
    // members.
    for (int t : {14, 22, 23, 24, 31}) headers.push_back(kv_new(t));
    // The loop variable is a reference, so kv_delete clears the pointer in the vector itself and
    // the second expectation looks at the caller's pointer.
    for (KV_OB*& h : headers) {
        SCOPED_TRACE(kv_type_to_name(kv_type(h)));
        EXPECT_EQ(kv_delete(&h), 0);
        EXPECT_EQ(h, nullptr);
    }
    // The faces' and objects' destructors check them; LeakSanitizer checks
    // that the rings, trace points, curves and trimmed edges went.
    KV_XCS_HEADER* h = xcs(o);
    kv_free_xcs_header(&h);
    EXPECT_EQ(h, nullptr);
    KV_XSS_HEADER* w = xss(o);
    // Frees the three rings with what they own and sets their heads to null, but keeps the header.
    // It can then be deleted normally at the end without meeting the freed records again.
    EXPECT_EQ(kv_free_xss_lists(w), 0);
    EXPECT_EQ(w->pseg0, nullptr);
    EXPECT_EQ(w->cseg0, nullptr);
    EXPECT_EQ(w->refpt0, nullptr);
    EXPECT_EQ(kv_free_xss_lists(nullptr), 0);
    del(w);
}

TEST(XHeaders, FreeingTrimmedEdgeLists)
{
    // Three records, each owning a trimmed edge: all go; the caller's head
    // keeps its stale value.
    KV_TEDL* head = nullptr;
    for (int i = 0; i < 3; ++i) push(&head, tedl(i, i + 1, 0.25 * i));
    // Keeps the address for the comparison below. After the call it points to freed memory, so
    // both it and head may be compared but not followed.
    KV_TEDL* const before = head;
    kv_free_tedl_list(&head);
    EXPECT_EQ(head, before);
    // One record out of a ring: the others close up.
    KV_TEDL* ring = nullptr;
    for (int i = 0; i < 3; ++i) push(&ring, tedl(i, i + 1, 0.25 * i));
    // The middle record is taken through a separate pointer because kv_free_tedl clears the
    // pointer it is given. ring has to stay valid for the checks that follow.
    KV_TEDL* mid = ring->next;
    EXPECT_EQ(kv_free_tedl(&mid), 0);
    EXPECT_EQ(mid, nullptr);
    EXPECT_EQ(ring->next->prev, ring);
    EXPECT_EQ(ring->prev->next, ring);
    // Of the records starting at ids 0, 1 and 2 the one with 1 is gone, so the head's neighbour on
    // both sides is now the one with 2.
    EXPECT_EQ(ring->next->V_id0, 2);
    EXPECT_EQ(kv_free_tedl(nullptr), 0);
    kv_free_tedl_list(&ring);
}

TEST(XHeaders, ComponentsAndMemorySizes)
{
    Objects o;
    Faces f;
    KV_XFF_HEADER* ff = xff(f);
    // The components are the trimmed edges of the first ring alone: the header has three edges in
    // its two rings, but the count is 2.
    EXPECT_EQ(kv_num_components(ff), 2);
    EXPECT_EQ(kv_get_component(ff, 0), (KV_OB*)ff->nteAdp->te);
    EXPECT_EQ(kv_get_component(ff, 1), (KV_OB*)ff->nteAdp->next->te);
    // An index of -1 counts back from the head and so reaches the last edge.
    EXPECT_EQ(kv_get_component(ff, -1), (KV_OB*)ff->nteAdp->prev->te);
    size_t tes = 0;
    for (KV_TEDL* r : {ff->nteAdp, ff->nteAdp->next, ff->nteBdp}) tes += kv_mem_size(r->te);
    EXPECT_GT(tes, 0u);
    // The size covers the header, the three records of both rings and the edges they own. The
    // faces are left out because the header does not own them.
    EXPECT_EQ(kv_mem_size(ff), sizeof(KV_XFF_HEADER) + 3 * sizeof(KV_TEDL) + tes);
    ff->nteAdp->next = nullptr;  // a broken walk ends the components
    EXPECT_EQ(kv_get_component(ff, 2), nullptr);
    // In a ring of two the head's prev is also its next, so the cut link can be restored from it.
    // This has to happen before the delete, which would otherwise walk a broken ring.
    ff->nteAdp->next = ff->nteAdp->prev;
    del(ff);

    KV_XSS_HEADER* ss = xss(o);
    EXPECT_EQ(kv_num_components(ss), 2);
    // For this class the components are the 3-D curves of the segments; the p-curves are not
    // counted, although they are part of the memory size below.
    EXPECT_EQ(kv_get_component(ss, 1), (KV_OB*)ss->cseg0->next->crv);
    size_t curves = 0;
    // Adds up three curves for each of the two segments. The expected total also includes five
    // trace points, two from the first point segment and three from the second.
    for (KV_XSS_CSEG* s : {ss->cseg0, ss->cseg0->next})
        curves += kv_mem_size(s->crv) + kv_mem_size(s->pcrvA) + kv_mem_size(s->pcrvB);
    EXPECT_EQ(kv_mem_size(ss), sizeof(KV_XSS_HEADER) + 2 * sizeof(KV_XSS_CSEG) + curves +
                                   2 * sizeof(KV_XSS_PSEG) + 5 * sizeof(KV_SSI_TPT) +
                                   2 * sizeof(KV_XSS_REFPT));
    del(ss);

    KV_XSS_3D_HEADER* d = xss3d(o);
    EXPECT_EQ(kv_num_components(d), 2);
    // The components come from x_crvs alone, so x_crvs_ov adds nothing to the count of 2. An index
    // past the end gives null and does not wrap round to the first curve.
    EXPECT_EQ(kv_get_component(d, 1), (KV_OB*)d->x_crvs->crvs0->next->crv);
    EXPECT_EQ(kv_get_component(d, 2), nullptr);
    EXPECT_EQ(kv_mem_size(d), sizeof(KV_XSS_3D_HEADER) + kv_mem_size(d->x_crvs) +
                                  kv_mem_size(d->x_pts) + kv_mem_size(d->x_crvs_ov));
    KV_OB* empty = kv_new(KV_XSS_3D_HEADER_ID);
    EXPECT_EQ(kv_num_components(empty), 0);
    EXPECT_EQ(kv_get_component(empty, 0), nullptr);
    del(empty);
    del(d);

    KV_XCS_HEADER* cs = xcs(o);
    EXPECT_EQ(kv_num_components(cs), 2);
    EXPECT_EQ(kv_get_component(cs, 0), nullptr);
    EXPECT_EQ(kv_mem_size(cs), sizeof(KV_XCS_HEADER) + 2 * sizeof(KV_CSXD));
    del(cs);
    KV_XCC_HEADER* cc = xcc(o);
    EXPECT_EQ(kv_num_components(cc), 0);
    EXPECT_EQ(kv_mem_size(cc), sizeof(KV_XCC_HEADER) + 2 * sizeof(KV_CCXD));
    del(cc);
    // The records grow from the 32-bit figures (128, 112, 136, 32, 52, 112)
    // only by their pointers.
    EXPECT_EQ(sizeof(KV_CSXD), 128 + 2 * (sizeof(void*) - 4));
    EXPECT_EQ(sizeof(KV_CCXD), 112 + 2 * (sizeof(void*) - 4));
    EXPECT_EQ(sizeof(KV_XSS_PSEG), 32 + 4 * (sizeof(void*) - 4));
    EXPECT_EQ(sizeof(KV_XSS_CSEG), 52 + 5 * (sizeof(void*) - 4));
    EXPECT_EQ(sizeof(KV_XSS_REFPT), 112 + 2 * (sizeof(void*) - 4));
}

TEST(XHeaders, DumpsAtEachLevel)
{
    Objects o;
    KV_XCS_HEADER* cs = xcs(o);
    // Expected texts are put together from the same values that the builders used and compared
    // whole, so a change in wording, spacing or number format in the printer has to be made here
    // as well.
    const std::string head = "CLASS: KV_XCS_HEADER  (" + ptr(cs) + ")\n";
    const std::string line1 =
        "eps = 0.001  crv = " + ptr(o.crv) + "  srf = " + ptr(o.srf) + "  2 intersection points.\n";
    const std::string points =
        "\nC = crv(0.5) = (2  0  0)\n"
        "S = srf(2  0) = (2  0  0)\n"
        "|C - S| = 0\n"
        "Curve is from below surface, to within surface.\n"
        "\nC = crv(0.75(knot)) = (3  0  0.5)\n"
        "S = srf(3  0) = (3  0  0)\n"
        "|C - S| = 0.5\n"
        "The curve's tangent is perpidicular to the surface's normal.\n"
        "Curve is from within surface, to right end of curve.\n";
    EXPECT_EQ(dump(cs, 1), head + line1);
    // Each level adds to the one below: level 1 gives the summary line, level 2 the points, and
    // level 3 the surface and then the curve, each as its own level 1 dump.
    EXPECT_EQ(dump(cs, 2), head + line1 + points);
    const std::string objects = dump(o.srf, 1) + dump(o.crv, 1);
    EXPECT_EQ(dump(cs, 3), head + line1 + points + objects);
    // Knots on the surface, the other side codes, and codes with no text.
    cs->csxd0->at_u_knot = cs->csxd0->at_v_knot = 1;
    // Together with the next lines this covers the codes that the default points do not show: the
    // left end, above on either side, and below as a destination.
    cs->csxd0->from = -2;
    cs->csxd0->to = 1;
    cs->csxd0->next->from = 1;
    cs->csxd0->next->to = -1;
    cs->csxd0->next->parallel = 0;
    std::string got = dump(cs, 2);
    EXPECT_NE(got.find("S = srf(2(knot)  0(knot)) = (2  0  0)\n"), std::string::npos) << got;
    EXPECT_NE(got.find("Curve is from left end of curve, to above surface.\n"), std::string::npos);
    EXPECT_NE(got.find("Curve is from above surface, to below surface.\n"), std::string::npos);
    cs->csxd0->from = 2;
    cs->csxd0->to = 2;
    got = dump(cs, 2);
    // A code without a text prints nothing, not even the line end that belongs to the known texts.
    // The newline seen here is the one that opens the next point's entry, which is why no blank
    // line follows.
    EXPECT_NE(got.find("|C - S| = 0\nCurve is from , to \nC = crv(0.75"), std::string::npos) << got;
    del(cs);

    KV_XCC_HEADER* cc = xcc(o);
    const std::string cc_head = "CLASS: KV_XCC_HEADER  (" + ptr(cc) + ")\n" + "eps = 1e-06  crvA = " +
                                ptr(o.crv) + "  crvB = " + ptr(o.crv2) + "  2 points.\n";
    EXPECT_EQ(dump(cc, 1), cc_head);
    {
        // The capture is there to keep the output out of the test log, while the return codes,
        // which dump drops, are checked.
        PrintCapture cap;
        EXPECT_EQ(kv_print(cc, 1), 0);
        EXPECT_EQ(kv_print(cc, 2), 0);
    }
    // Each record takes three lines, one per coordinate, with the x values on the line that also
    // carries the parameters and the distance. The column widths are part of the comparison.
    EXPECT_EQ(dump(cc, 2),
              cc_head +
                  "crvA(      0.25) =            1    crvB(       0.5) =            1    |A-B| =        0.5\n"
                  "                              0                                0.5\n"
                  "                           -0.5                               -0.5\n"
                  "crvA(       0.5) =            2    crvB(       0.5) =            2    |A-B| =          0\n"
                  "                              0                                  0\n"
                  "                              0                                  0\n");
    // Without both curves the points are not printed and level 2 gives the same text as level 1.
    // This still counts as success, and the summary goes on counting the records in the ring.
    cc->crvB = nullptr;
    {
        PrintCapture cap;
        EXPECT_EQ(kv_print(cc, 2), 0);
    }
    EXPECT_EQ(dump(cc, 2), "CLASS: KV_XCC_HEADER  (" + ptr(cc) + ")\n" + "eps = 1e-06  crvA = " + ptr(o.crv) +
                               "  crvB = " + ptr(nullptr) + "  2 points.\n");
    del(cc);

    KV_XSS_HEADER* ss = xss(o);
    const std::string ss_head = "CLASS: KV_XSS_HEADER  (" + ptr(ss) + ")\n" + "KV_XSS_SEGSHP:    " + ptr(ss) +
                                "\n" + "->srfA            " + ptr(o.srf) + "\n" + "->srfB            " +
                                ptr(o.srf2) + "\n" +
                                "->eps             1e-06\n"
                                "->ftol            0.001\n" +
                                "->pseg0           " + ptr(ss->pseg0) + "\n" + "->cseg0           " +
                                ptr(ss->cseg0) + "\n" + "->refpt0          " + ptr(ss->refpt0) + "\n" +
                                "Number of psegs:  2\n"
                                "Number of csegs:  2\n"
                                "Number of refpts: 2\n";
    EXPECT_EQ(dump(ss, 1), ss_head);
    // The first surface is printed without a caption and the second after "Surface B". Both use
    // their own level 1 dump, so changes in the surface printer do not disturb this test.
    std::string ss2 = ss_head + dump(o.srf, 1) + "\nSurface B\n" + dump(o.srf2, 1);
    int i = 0;
    for (KV_XSS_CSEG* s : {ss->cseg0, ss->cseg0->next}) {
        ss2 += fmt("\nCurve segment %d:\n", i++) + "3D curve:\n" + dump(s->crv, 1) +
               "srfA parameter space curve:\n" + dump(s->pcrvA, 1) + "srfB parameter space curve:\n" +
               dump(s->pcrvB, 1);
    }
    // The words are matched letter by letter as the printer writes them, spelling included, so the
    // two must be changed together. The numbers come from refpt: Vb is 0.5 above Va, for x = 1 and
    // x = 2.
    ss2 += "\nReferenct Point 0:\n  Va = ( 1  0  0 )\n  Vb = ( 1  0  0.5 )\n  |Va - Vb| = 0.5   ptype = 1\n"
           "\nReferenct Point 1:\n  Va = ( 2  0  0 )\n  Vb = ( 2  0  0.5 )\n  |Va - Vb| = 0.5   ptype = 1\n";
    EXPECT_EQ(dump(ss, 2), ss2);
    {
        PrintCapture cap;
        EXPECT_EQ(kv_print(ss, 2), 0);
        // Here a missing surface makes level 2 fail with -1, unlike the curve-curve header, where
        // a missing curve only shortens the output. The header can still be deleted afterwards,
        // because it does not own its surfaces.
        ss->srfA = nullptr;
        EXPECT_EQ(kv_print(ss, 2), -1) << "surface A could not be printed";
    }
    del(ss);

    KV_XSS_3D_HEADER* d = xss3d(o);
    const std::string d_head = "CLASS: KV_XSS_3D_HEADER  (" + ptr(d) + ")\n" + "ssx header ponter:  " + ptr(d) +
                               "\n" + "->ftol              0.01\n" + "->srfA              " + ptr(o.srf) + "\n" +
                               "->srfB              " + ptr(o.srf2) + "\n" + "->x_crvs            " +
                               ptr(d->x_crvs) + "  ( 2 curves )\n" + "->x_pts             " + ptr(d->x_pts) +
                               "  ( 2 points )\n" + "->x_crvs_ov         " + ptr(d->x_crvs_ov) +
                               "  ( 1 curves )\n";
    EXPECT_EQ(dump(d, 1), d_head);
    // The order is fixed: both surfaces, then the curves, the points and the overlap curves, each
    // at level 1 whatever the level of the header's own dump.
    EXPECT_EQ(dump(d, 3), d_head + dump(o.srf, 1) + dump(o.srf2, 1) + dump(d->x_crvs, 1) + dump(d->x_pts, 1) +
                              dump(d->x_crvs_ov, 1));
    del(d);
}

TEST(XHeaders, FaceFaceDump)
{
    Faces f;
    KV_XFF_HEADER* h = xff(f);
    // This edge belongs to the second record and is only lent to the first as ote0, which gives
    // the dump a record with another edge and a t0 to print.
    KV_TEDGE* ote = h->nteAdp->next->te;
    h->nteAdp->ote0 = ote;
    h->nteAdp->t0 = 0.5;
    h->nteAdp->eonf1 = -1;
    h->nteAdp->ff_tan0 = 2;
    const std::string head = "CLASS: KV_XFF_HEADER  (" + ptr(h) + ")\n" + "KV_FFXHP:  " + ptr(h) + "\n" +
                             "->fA       " + ptr(f.fA) + "\n" + "->fB       " + ptr(f.fB) + "\n" +
                             "->ftol     0.01\n" + "->nteAdp   " + ptr(h->nteAdp) + "\n" + "->nteBdp   " +
                             ptr(h->nteBdp) + "\n" +
                             "Number new face A tedges:  2\n"
                             "Number new face B tedges:  1\n";
    EXPECT_EQ(dump(h, 1), head);
    // te is one line at level 2, the edge's own dump at level - 2 above;
    // ote0's edge from level 4.
    auto record = [&](int i, KV_TEDL* r, int level) {
        std::string s = fmt("->nteAdp %3d:     V_id0 = %4d     V_id1 = %4d\n", i, r->V_id0, r->V_id1) +
                        fmt("                  eonf0 = %4d     eonf1 = %4d\n", r->eonf0, r->eonf1) +
                        fmt("                ff_tan0 = %4d   ff_tan1 = %4d\n", r->ff_tan0, r->ff_tan1) +
                        fmt("                    lhs = %4d       rhs = %4d\n", r->lhs, r->rhs);
        s += level == 2 ? "                ->te = " + ptr(r->te) + "\n" : dump(r->te, level - 2);
        s += "ote0: " + ptr(r->ote0) + "\n";
        // t0 is printed only when there is another edge for it to refer to. Without one an empty
        // line takes its place.
        if (r->ote0) {
            s += fmt("  (t0 = %g)\n", r->t0);
            if (level > 3) s += dump(r->ote0, level - 3);
        } else {
            s += "\n";
        }
        s += "ote1: " + ptr(r->ote1) + "\n\n";
        return s;
    };
    for (int level : {2, 3, 4}) {
        SCOPED_TRACE(level);
        std::string want = head + "\nList of KV_TEDLs in ->nteAdp\n" + record(0, h->nteAdp, level) +
                           record(1, h->nteAdp->next, level) + "\nList of KV_TEDLs in ->nteBdp\n" +
                           record(0, h->nteBdp, level);
        EXPECT_EQ(dump(h, level), want);
    }
    const std::string lines = dump(h, 2);
    // The same lines once more with the numbers written out. The text above is built from the
    // record's own fields, so it would not notice if the setup gave other values than intended.
    EXPECT_NE(lines.find("->nteAdp   0:     V_id0 =    1     V_id1 =    2\n"
                         "                  eonf0 =    0     eonf1 =   -1\n"
                         "                ff_tan0 =    2   ff_tan1 =    0\n"
                         "                    lhs =    1       rhs =   -1\n"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("ote0: " + ptr(ote) + "\n  (t0 = 0.5)\n"), std::string::npos);
    // The borrowed edge is taken out again so that the delete meets it only through the second
    // record, which owns it.
    h->nteAdp->ote0 = nullptr;
    del(h);
}

// ---------------------------------------------------------------------------
// Drawing: every draw the header makes lands in the recorded display list.

namespace {

// A copy of what was drawn, in plain numbers. The drawn object itself cannot be kept, since a
// header may draw through a temporary point that is gone or changed after the call.
struct Drawn {
    int type;
    std::vector<double> at;  // a point's coordinates; a curve's two ends
};
// A draw function receives the object and nothing else, so the list to fill has to be reached
// through a global. It is set only while a DrawList is alive.
std::vector<Drawn>* g_list = nullptr;

// Stands in for the real draw functions. It follows g_list without a test, so it must not be
// installed outside a DrawList. Types other than points and curves are recorded with no
// coordinates.
int record(KV_OB* ob)
{
    Drawn d{kv_type(ob), {}};
    if (d.type == KV_POINT_ID) {
        KV_POINT* p = static_cast<KV_POINT*>(ob);
        d.at.assign(p->array, p->array + p->dim);
    } else if (d.type == KV_CURVE_ID || d.type == KV_SPLINE_ID) {
        double dom[2], P[3] = {0, 0, 0};
        // When the domain can be read, a curve leaves six numbers, the start point followed by the
        // end point. When it cannot, the coordinates stay empty and the size checks in the test
        // show it.
        if (kv_domain(ob, dom) == 0)
            for (double t : dom) {
                kv_eval1_0(t, ob, P);
                d.at.insert(d.at.end(), P, P + 3);
            }
    }
    g_list->push_back(d);
    // Zero tells the caller that the draw worked; the last test shows that -1 from a draw function
    // is passed on by the header.
    return 0;
}

// Redirects the draw functions of five classes into list for as long as it lives, and puts the old
// ones back at the end. Only one may exist at a time, because they would share g_list.
struct DrawList {
    std::vector<Drawn> list;
    KV_DRAW_FN saved[5];
    const int types[5] = {KV_POINT_ID, KV_CURVE_ID, KV_TEDGE_ID, KV_CRVS_LIST_ID, KV_CP_LIST_ID};
    DrawList()
    {
        g_list = &list;
        for (int i = 0; i < 5; ++i) saved[i] = kv_set_draw_fn(types[i], record);
    }
    ~DrawList()
    {
        // The old functions return before g_list is cleared, so record is never installed with a
        // null list.
        for (int i = 0; i < 5; ++i) kv_set_draw_fn(types[i], saved[i]);
        g_list = nullptr;
    }
};

void expect_point(const Drawn& d, std::vector<double> p)
{
    EXPECT_EQ(d.type, KV_POINT_ID);
    // The size is asserted before the loop indexes both vectors. ASSERT returns from this helper
    // only, so the calling test goes on after a failure.
    ASSERT_EQ(d.at.size(), p.size());
    for (size_t i = 0; i < p.size(); ++i) EXPECT_NEAR(d.at[i], p[i], 1e-12);
}

}  // namespace

TEST(XHeaders, DrawsReachTheDisplayList)
{
    kvtest::KernelGuard guard;
    Objects o;
    Faces f;
    // Declared last and so destroyed first: the draw functions are back in place before the
    // objects, faces and guard are torn down.
    DrawList dl;

    // Curve-surface: each C, each S apart from it, and the curve over the
    // overlap run between a point going within and the next coming from
    // within: (4t, 0, 2t - 1) for t in [0.5, 0.75].
    KV_XCS_HEADER* cs = xcs(o);
    EXPECT_EQ(kv_draw(cs), 0);
    // The four draws are C at t = 0.5, the overlap piece, C at t = 0.75 and its foot S. The first
    // point has no separate S because its distance is 0.
    ASSERT_EQ(dl.list.size(), 4u);
    expect_point(dl.list[0], {2, 0, 0});
    EXPECT_EQ(dl.list[1].type, KV_CURVE_ID);
    ASSERT_EQ(dl.list[1].at.size(), 6u);
    const double ends[6] = {2, 0, 0, 3, 0, 0.5};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(dl.list[1].at[i], ends[i], 1e-12);
    expect_point(dl.list[2], {3, 0, 0.5});
    expect_point(dl.list[3], {3, 0, 0});
    // No piece when the next point lies before (the ring wraps) or either
    // side is not within.
    dl.list.clear();
    // The first point now leaves to above the surface, so the piece between the points is dropped
    // and 4 draws become 3. From the last point back to the first there is no piece in either
    // case.
    cs->csxd0->to = 1;
    EXPECT_EQ(kv_draw(cs), 0);
    EXPECT_EQ(dl.list.size(), 3u);
    del(cs);

    // Curve-curve: A, and B when apart.
    KV_XCC_HEADER* cc = xcc(o);
    dl.list.clear();
    EXPECT_EQ(kv_draw(cc), 0);
    ASSERT_EQ(dl.list.size(), 3u);
    expect_point(dl.list[0], {1, 0, -0.5});
    expect_point(dl.list[1], {1, 0.5, -0.5});
    expect_point(dl.list[2], {2, 0, 0});
    // Without room for the temporary point nothing is drawn.
    dl.list.clear();
    // Makes the next allocation fail. It is switched off again right after the one draw, because
    // the builders further down need the allocator.
    kv_alloc_fail_at(1);
    EXPECT_EQ(kv_draw(cc), -1);
    kv_alloc_fail_at(0);
    EXPECT_TRUE(dl.list.empty());
    // A missing curve also makes the draw fail before anything is recorded. The list has not been
    // cleared since the failed allocation, so it is empty for both reasons.
    cc->crvA = nullptr;
    EXPECT_EQ(kv_draw(cc), -1);
    EXPECT_TRUE(dl.list.empty());
    del(cc);

    // Working surface-surface: the reference points halfway, then the
    // 3-D curves.
    KV_XSS_HEADER* ss = xss(o);
    dl.list.clear();
    EXPECT_EQ(kv_draw(ss), 0);
    // Two reference points and two segment curves. The points come out at z = 0.25, halfway
    // between Va at 0 and Vb at 0.5; the point segments add nothing to the list.
    ASSERT_EQ(dl.list.size(), 4u);
    expect_point(dl.list[0], {1, 0, 0.25});
    expect_point(dl.list[1], {2, 0, 0.25});
    EXPECT_EQ(dl.list[2].type, KV_CURVE_ID);
    // Index 1 is the y of the curve's start point, and 1.5 marks it as the second segment, so the
    // curves are drawn in ring order.
    EXPECT_EQ(dl.list[3].at[1], 1.5);
    del(ss);

    // Final surface-surface: the three lists.
    KV_XSS_3D_HEADER* d = xss3d(o);
    dl.list.clear();
    EXPECT_EQ(kv_draw(d), 0);
    // A list is recorded as one entry because the draw functions of the list classes are replaced
    // too, so the curves and points inside are not drawn one by one here.
    ASSERT_EQ(dl.list.size(), 3u);
    EXPECT_EQ(dl.list[0].type, KV_CRVS_LIST_ID);
    EXPECT_EQ(dl.list[1].type, KV_CP_LIST_ID);
    EXPECT_EQ(dl.list[2].type, KV_CRVS_LIST_ID);
    del(d);

    // Face-face: the trimmed edges of both rings; a failing draw shows.
    KV_XFF_HEADER* ff = xff(f);
    dl.list.clear();
    EXPECT_EQ(kv_draw(ff), 0);
    EXPECT_EQ(dl.list.size(), 3u);
    // A lambda without captures converts to the plain function pointer the slot needs. record is
    // put back afterwards, and the DrawList destructor later restores the function that was there
    // before the test.
    kv_set_draw_fn(KV_TEDGE_ID, [](KV_OB*) { return -1; });
    EXPECT_EQ(kv_draw(ff), -1);
    kv_set_draw_fn(KV_TEDGE_ID, record);
    del(ff);
}

}  // namespace xheader_test
