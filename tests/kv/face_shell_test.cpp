// The face, shell, part and assembly classes: every check message fired by
// a small corruption of a valid cube or sphere shell, the compares, stream
// round trips with their twins, hostile stream bodies, copies, deletes,
// transforms and boxes, and the iso-curve drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "face_shell_fixtures.h"
#include "kv/construct/face/kv_face_edges.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_srf_kn.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/topology/kv_face.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_pob2.h"
#include "kv/object/base/kv_pob2_draw.h"
#include "kv/object/topology/kv_shell.h"
#include "kv/object/base/kv_stream.h"
#include "kv/topology/kv_face_natural.h"
#include "kv/topology/kv_shell_outer.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace face_shell_test {

using namespace kvtest;

namespace {

// Sets field to value, runs f while the change is in force, then puts the old value back and
// returns f's result. T is deduced from both field and value, so a null pointer needs the type
// spelled out, as in with<KV_FACE*>(f0->prev, nullptr, ...). Calls can be nested, since an inner
// one restores its field before the outer one does.
template <class T> int with(T& field, T value, const std::function<int()>& f)
{
    T old = field;
    field = value;
    const int r = f();
    field = old;
    return r;
}

// Writes ob to a memory buffer and copies the bytes out, so the buffer can be freed here. An empty
// vector means that the writer gave no buffer, which is why callers assert that the result is not
// empty.
std::vector<unsigned char> bytes_of(KV_OB* ob)
{
    KV_MEMBUF* buf = kv_write_to_buf(ob);
    if (!buf) return {};
    std::vector<unsigned char> v(buf->data, buf->data + buf->nbytes);
    kv_buf_free(&buf);
    return v;
}

// Takes the bytes by value because KV_MEMBUF wants a writable data pointer. The buffer record
// lives on the stack and borrows v's storage, so it must not go to kv_buf_free. The result belongs
// to the caller and is null when the stream is refused.
KV_OB* read_bytes(std::vector<unsigned char> v)
{
    KV_MEMBUF buf{static_cast<int32_t>(v.size()), v.data()};
    return kv_read_from_buf(&buf);
}

// The int32 at byte offset `at` of a native-order buffer.
void put_i32(std::vector<unsigned char>& v, size_t at, int32_t x)
{
    // Copied bytewise because the offset need not be a multiple of four: the first marker of a
    // KV_SHELL stream lies at byte 9, after the eight letters and the closing zero.
    std::memcpy(v.data() + at, &x, 4);
}
int32_t get_i32(const std::vector<unsigned char>& v, size_t at)
{
    int32_t x;
    std::memcpy(&x, v.data() + at, 4);
    return x;
}

// A 3-D box in the stream: int32 3 and six doubles.
constexpr size_t kBoxBytes = 4 + 6 * 8;

// A plane face over [0, 3]^2 with a clockwise square hole.
KV_FACE* holed_face()
{
    KV_FACE* f = natural_face(plane_srf(0, 3, 0, 3), 1);
    // The corners run (1,1), (1,2), (2,2), (2,1), which gives a signed area of -1, hence
    // clockwise. That fits the type 1 of an inner loop. Passing f links the loop into the face's
    // ring, where the tests find it as ob->next.
    polygon_bnd({1, 1, 1, 2, 2, 2, 2, 1}, 1, f);
    return f;
}

// One table row: run makes its corruption or comparison when it is called, not when the table is
// built, and its result is compared with expected.
struct Case {
    int expected;
    std::function<int()> run;
};

// ---------------------------------------------------------------------------
// Checks

TEST(FaceCheck, EveryMessageFromACorruption)
{
    kv_init();
    KV_FACE* f = holed_face();
    KV_BOUNDARY* outer = f->ob;
    KV_BOUNDARY* hole = outer->next;
    // A second valid face that serves as the wrong owner for the hole in the case for message 7.
    KV_FACE* other = natural_face(plane_srf(0, 3, 0, 3), 1);
    KV_SURFACE* bent = nullptr;
    {
        // Degree 1 in u with a fold at u = 1: not tangent-continuous.
        // The loop stays on the flat half, where S(u, v) = (u, v, 0).
        SrfData d;
        d.nu = 2;
        d.ku = {0, 1, 2};
        d.kv = {0, 1};
        // Three points per row of v, with u running fastest. The first row goes (0,0,0), (1,0,0),
        // (1,0,1), so the u direction turns from x to z at the middle knot.
        d.pts = {0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 1, 1, 0, 1, 1, 1};
        bent = make_srf(d);
    }
    KV_FACE* folded =
        kv_bld_face(nullptr, nullptr, nullptr, bent, 0, 0,
                    polygon_bnd({0.2, 0.2, 0.8, 0.2, 0.8, 0.8, 0.2, 0.8}, 0, nullptr));
    auto chk = [&] { return kv_check(f); };
    // The class record is shared by the faces, so the changed size in the case for message 1 has
    // to be put back before another face is checked.
    KV_CLASS* cls = kv_get_class(KV_FACE_ID);
    // kv_check returns the number of the message that fired, 0 for a valid face. Message 9 is not
    // in the table because it needs a face with a different second loop, built after the table has
    // run. The rows can stand in any order since each restores what it changed.
    const Case cases[] = {
        {0, chk},
        {1, [&] { return with(cls->size, cls->size + 1, chk); }},
        {2, [&] { return with(outer->te0->mono, 0, chk); }},
        {3, [&] { return with<KV_BOUNDARY*>(outer->prev, nullptr, chk); }},
        {4, [&] { return with<KV_BOUNDARY*>(outer->next, nullptr, chk); }},
        {5, [&] { return with(outer->prev, outer, chk); }},
        {6, [&] { return with(outer->next, outer, chk); }},
        {7, [&] { return with(hole->owner, other, chk); }},
        // The hole first: a clockwise loop marked inner passes its own
        // check but cannot lead the ring.
        {8, [&] { return with(f->ob, hole, chk); }},
        {10, [&] { return with<KV_BOUNDARY*>(f->ob, nullptr, chk); }},
        {11, [&] { return with(f->srf->stype, 300, chk); }},
        {12, [&] { return with(f->flipnorm, 2, chk); }},
        {13, [&] { return with(f->ftype, -1, chk); }},
        // A folded 3-D surface fails its own tangent-continuity test first,
        // so the face's message 14 is not reached through it.
        {11, [&] { return kv_check(folded); }},
    };
    for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << "message " << c.expected;
    // A counter-clockwise second loop marked outer.
    KV_FACE* two = natural_face(plane_srf(0, 3, 0, 3), 1);
    // The corners (1,1), (2,1), (2,2), (1,2) run counter-clockwise with type 0. The loop is sound
    // as an outer one, so the fault lies in its place as second in the ring, which is message 9.
    polygon_bnd({1, 1, 2, 1, 2, 2, 1, 2}, 0, two);
    EXPECT_EQ(kv_check(two), 9);
    // The face has to be valid again after the whole table, which shows that the corruptions were
    // undone.
    EXPECT_EQ(kv_check(f), 0);
    // Entry 0 of a message table holds the count of its messages, not a message. These strings are
    // compared letter for letter, so a change of wording or of the number of checks has to be made
    // here too.
    EXPECT_STREQ(cls->messages->check[0], "0: 14 (number of valid KV_FACE kv_check() messages)");
    EXPECT_STREQ(kv_message(KV_FACE_ID, 5),
                 "5: The face has a boundary with bnd->prev->next != bndt");
    // Numbers above 500 pick the compare messages: 506 is number 6 of that table and prints with
    // the prefix "6:".
    EXPECT_STREQ(kv_message(KV_FACE_ID, 9), "9: Tne face has an inner boundary with ->btype != 1.");
    EXPECT_STREQ(kv_message(KV_FACE_ID, 506), "6: different ->box values");
    del(two);
    del(folded);
    del(other);
    del(f);
}

TEST(ShellCheck, EveryMessageFromACorruption)
{
    kv_init();
    KV_SHELL* cube = cube_shell();
    KV_SHELL* sphere = sphere_shell();
    KV_SHELL* sheet = sheet_shell(0);
    std::vector<KV_FACE*> fc = faces_of(cube);
    KV_FACE* f0 = fc[0];
    KV_FACE* f1 = fc[1];
    KV_TEDGE* twinned = nullptr;  // an edge reading its twin's curve
    // Keeps the first match in stream order. Such an edge has no 3-D curve of its own and reads
    // its twin's backwards, so its revedge of 1 is what the case for message 14 upsets.
    for (KV_TEDGE* te : shell_edges(cube))
        if (!twinned && !te->edge && te->twin) twinned = te;
    ASSERT_NE(twinned, nullptr);
    // Makes a check bound to one shell, so the same corruption helper can serve the cube, the
    // sphere and the sheet.
    auto chk = [](KV_SHELL* s) { return [s] { return kv_check(s); }; };
    KV_CLASS* cls = kv_get_class(KV_SHELL_ID);
    // The rows for outer fix its rule: values beyond -1 and 1 are refused (8 for -2, 9 for 2), an
    // open shell must hold 0 (10 and 11 for the sheet), and a closed one must not (12 for the cube
    // and the sphere). Rows 2, 15 and 16 damage the face itself, its boundary and an edge, and
    // each depth has its own number.
    const Case cases[] = {
        {0, chk(cube)},
        {0, chk(sphere)},
        {0, chk(sheet)},
        {1, [&] { return with(cls->size, cls->size + 1, chk(cube)); }},
        {2, [&] { return with(f1->ftype, -1, chk(cube)); }},
        {3, [&] { return with<KV_FACE*>(f0->prev, nullptr, chk(cube)); }},
        {4, [&] { return with<KV_FACE*>(f0->next, nullptr, chk(cube)); }},
        {5, [&] { return with(f0->prev, f0, chk(cube)); }},
        {6, [&] { return with(f0->next, f0, chk(cube)); }},
        {7, [&] { return with<KV_SHELL*>(f1->owner, nullptr, chk(cube)); }},
        {8, [&] { return with(cube->outer, -2, chk(cube)); }},
        {9, [&] { return with(cube->outer, 2, chk(cube)); }},
        {10, [&] { return with(sheet->outer, 1, chk(sheet)); }},
        {11, [&] { return with(sheet->outer, -1, chk(sheet)); }},
        {12, [&] { return with(cube->outer, 0, chk(cube)); }},
        {12, [&] { return with(sphere->outer, 0, chk(sphere)); }},
        {13, [&] { return with(cube->box->max[0], -5.0, chk(cube)); }},
        // The edge and its twin then run the same way.
        {14, [&] { return with(twinned->revedge, 0, chk(cube)); }},
        {15, [&] { return with(f1->ob->btype, 2, chk(cube)); }},
        {16, [&] { return with(f1->ob->te0->mono, 0, chk(cube)); }},
    };
    for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << "message " << c.expected;
    // A bad curve shared by an edge and its twin fails the shell whichever
    // of its two edges is read first (the faces' order turned through all
    // six), and a clean check just before does not let it pass.
    KV_CURVE* shared = static_cast<KV_CURVE*>(twinned->twin->edge);
    ASSERT_NE(shared, nullptr);
    KV_FACE* first = cube->face0;
    for (KV_FACE* start : fc) {
        // Moving face0 along the ring changes which face is read first without relinking anything,
        // so in some turns the curve's holder comes first and in others the edge that borrows it.
        cube->face0 = start;
        EXPECT_EQ(kv_check(cube), 0);
        EXPECT_EQ(with(shared->nbs, 0, chk(cube)), 16);
        EXPECT_EQ(with(shared->form, 3, chk(cube)), 16);
        EXPECT_EQ(kv_check(cube), 0);
    }
    // The loop leaves face0 at the last face; the cube is handed back as it was built.
    cube->face0 = first;
    EXPECT_STREQ(kv_message(KV_SHELL_ID, 14), "14: The shell's faces have inconsistant normals.");
    EXPECT_STREQ(cls->messages->check[0], "0: 17 (number of valid KV_SHELL kv_check() messages)");
    del(cube);
    del(sphere);
    del(sheet);
}

TEST(PartAssemblyCheck, MessagesAndEmptyPart)
{
    kv_init();
    // The part takes the cube over, and the assembly below takes the part, so deleting the
    // assembly at the end frees all three. The empty part stays outside and is deleted on its own.
    KV_PART* part = kv_bld_part(nullptr, nullptr, nullptr, cube_shell());
    KV_PART* empty = kv_bld_part(nullptr, nullptr, nullptr, nullptr);
    KV_ASSEMBLY* asy = static_cast<KV_ASSEMBLY*>(kv_new(KV_ASSEMBLY_ID));
    // Both directions are linked by hand: part0 leads down to the member and owner leads back up.
    asy->part0 = part;
    part->owner = asy;
    ASSERT_EQ(kv_check(part), 0);
    EXPECT_EQ(kv_check(empty), 0);
    EXPECT_EQ(kv_check(asy), 0);
    KV_CLASS* pc = kv_get_class(KV_PART_ID);
    KV_CLASS* ac = kv_get_class(KV_ASSEMBLY_ID);
    // A fault lower down is reported by each level under its own number. An outer of 0 on the
    // closed cube is message 12 for the shell itself, but 2 for the part that holds it and again 2
    // for the assembly above.
    const Case cases[] = {
        {1, [&] { return with(pc->size, pc->size + 1, [&] { return kv_check(part); }); }},
        {2, [&] { return with(part->oshell->outer, 0, [&] { return kv_check(part); }); }},
        {3,
         [&] {
             return with<KV_PART*>(part->oshell->owner, empty, [&] { return kv_check(part); });
         }},
        {1, [&] { return with(ac->size, ac->size + 1, [&] { return kv_check(asy); }); }},
        {2, [&] { return with(part->oshell->outer, 0, [&] { return kv_check(asy); }); }},
    };
    for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << "message " << c.expected;
    // Cleared so that kv_obj_box has to make the box anew. The next check then has a fresh box to
    // accept before it is damaged.
    asy->box = nullptr;
    kv_obj_box(asy);
    EXPECT_EQ(kv_check(asy), 0);
    // The cube reaches y = 1, so a stored maximum of -9 cannot agree with the part inside. It is
    // not restored, as the assembly is deleted right after.
    asy->box->max[1] = -9;
    EXPECT_EQ(kv_check(asy), 3);
    EXPECT_STREQ(kv_message(KV_PART_ID, 3), "3: The KV_PART has a shell with shell->owner != part");
    EXPECT_STREQ(kv_message(KV_ASSEMBLY_ID, 503),
                 "3: The KV_ASSEMBLYs have different bounding boxes.");
    del(asy);
    del(empty);
}

// ---------------------------------------------------------------------------
// Compares

TEST(TopologyCompare, Tables)
{
    kv_init();
    KV_SHELL* a = cube_shell();
    KV_SHELL* b = cube_shell();
    KV_SHELL* sphere = sphere_shell();
    KV_FACE* fa = a->face0;
    KV_FACE* fb = b->face0;
    KV_FACE* holed = holed_face();
    KV_FACE* plain = natural_face(plane_srf(0, 3, 0, 3), 1);
    KV_FACE* wider = natural_face(plane_srf(0, 4, 0, 3), 1);
    // The lowest numbered difference is the one returned. The plain and the wider face differ in
    // surface, edges and box and give 501; the cube and the sphere differ in face count and box
    // and give 502. So a row for a later number has to keep the earlier properties equal, as the
    // single-field changes on b do.
    const Case cases[] = {
        {0, [&] { return kv_compare(a, b); }},
        {0, [&] { return kv_compare(fa, fb); }},
        {501, [&] { return kv_compare(plain, wider); }},
        {502, [&] { return kv_compare(holed, plain); }},
        {503,
         [&] {
             return with(holed->ob->next->btype, 0, [&] {
                 return with(plain->ob->btype, 0, [&] {
                     // Built inside the run, so it exists just for this comparison. It has two
                     // boundaries like holed, which carries the compare past 502 to the boundaries
                     // themselves.
                     KV_FACE* h2 = holed_face();
                     // Together with the type changed by the enclosing call, this makes the two
                     // holes differ in mono and in btype, while surfaces and loop counts stay
                     // equal.
                     h2->ob->next->te0->mono = 0;
                     // Kept in a variable because h2 has to be deleted before the lambda returns.
                     const int r = kv_compare(holed, h2);
                     del(h2);
                     return r;
                 });
             });
         }},
        {504, [&] { return with(fb->flipnorm, 1, [&] { return kv_compare(fa, fb); }); }},
        {505, [&] { return with(fb->ftype, 3, [&] { return kv_compare(fa, fb); }); }},
        {506, [&] { return with(fb->box->max[2], 7.0, [&] { return kv_compare(fa, fb); }); }},
        {501, [&] { return with(b->outer, -1, [&] { return kv_compare(a, b); }); }},
        {502, [&] { return kv_compare(a, sphere); }},
        {503, [&] { return with(fb->ftype, 3, [&] { return kv_compare(a, b); }); }},
        {504, [&] { return with(b->box->max[0], 9.0, [&] { return kv_compare(a, b); }); }},
    };
    for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << "expected " << c.expected;

    // From here on the shells belong to the parts, and later to the assemblies, so a and b are not
    // deleted by themselves below.
    KV_PART* pa = kv_bld_part(nullptr, nullptr, nullptr, a);
    KV_PART* pb = kv_bld_part(nullptr, nullptr, nullptr, b);
    KV_PART* pe = kv_bld_part(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(kv_compare(pa, pb), 0);
    EXPECT_EQ(kv_compare(pa, pe), 501);
    // A difference anywhere in the shell shows up as 502 at the part, whereas 501 above stands for
    // a differing number of shells.
    EXPECT_EQ(with(b->outer, -1, [&] { return kv_compare(pa, pb); }), 502);
    KV_ASSEMBLY* xa = static_cast<KV_ASSEMBLY*>(kv_new(KV_ASSEMBLY_ID));
    KV_ASSEMBLY* xb = static_cast<KV_ASSEMBLY*>(kv_new(KV_ASSEMBLY_ID));
    KV_ASSEMBLY* xe = static_cast<KV_ASSEMBLY*>(kv_new(KV_ASSEMBLY_ID));
    xa->part0 = pa, pa->owner = xa;
    xb->part0 = pb, pb->owner = xb;
    // Both assemblies need a stored box here, since the case for 503 changes one of them through
    // its pointer.
    kv_obj_box(xa);
    kv_obj_box(xb);
    EXPECT_EQ(kv_compare(xa, xb), 0);
    EXPECT_EQ(kv_compare(xa, xe), 501);
    EXPECT_EQ(with(b->outer, -1, [&] { return kv_compare(xa, xb); }), 502);
    EXPECT_EQ(with(xb->box->max[0], 9.0, [&] { return kv_compare(xa, xb); }), 503);
    // Takes the part, its shell and the faces along. The assembly xe has no part, and pe was not
    // linked to any owner, so each of those needs its own delete.
    del(xa);
    del(xb);
    del(xe);
    del(pe);
    del(sphere);
    del(holed);
    del(plain);
    del(wider);
}

// ---------------------------------------------------------------------------
// Streams

// The twin of every edge as a place in the shell's stream order (0 none).
std::vector<int> twin_places(KV_SHELL* sh)
{
    std::vector<KV_TEDGE*> e = shell_edges(sh);
    std::vector<int> v;
    for (KV_TEDGE* te : e) {
        // Places count from 1 so that 0 can mean no twin, and -1 marks a twin that is not among
        // this shell's edges. On the sphere the second and fourth edges are twins, so places 2 and
        // 4 of the result hold 4 and 2.
        auto it = std::find(e.begin(), e.end(), te->twin);
        v.push_back(te->twin ? (it == e.end() ? -1 : static_cast<int>(it - e.begin()) + 1) : 0);
    }
    return v;
}

// A snapshot in stream order, taken before and after a write to show that writing leaves the edges
// as they were.
std::vector<int> revedges(KV_SHELL* sh)
{
    std::vector<int> v;
    for (KV_TEDGE* te : shell_edges(sh)) v.push_back(te->revedge);
    return v;
}

TEST(ShellStream, RoundTripsWithTwinsAndLeavesTheShell)
{
    kv_init();
    // The cube pairs edges of different faces and the sphere pairs two edges of one face, so both
    // kinds of twin go through the stream.
    for (KV_SHELL* sh : {cube_shell(), sphere_shell()}) {
        // An unset revedge on an edge with its own curve is written by the
        // edge's rule and left unset in memory.
        KV_TEDGE* own = nullptr;
        for (KV_TEDGE* te : shell_edges(sh))
            if (!own && te->edge && te->twin) own = te;
        ASSERT_NE(own, nullptr);
        // Both snapshots come before the first write, so a change made by the writer itself would
        // show in the comparisons.
        const std::vector<int> rev = revedges(sh);
        const std::vector<int> twins = twin_places(sh);
        std::vector<unsigned char> a = bytes_of(sh);
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(revedges(sh), rev);
        KV_OB* back = read_bytes(a);
        ASSERT_NE(back, nullptr);
        KV_SHELL* bs = static_cast<KV_SHELL*>(back);
        EXPECT_EQ(kv_check(back), 0);
        EXPECT_EQ(kv_compare(back, sh), 0);
        EXPECT_EQ(twin_places(bs), twins);
        for (KV_TEDGE* te : shell_edges(bs))
            if (te->twin) {
                EXPECT_EQ(te->twin->twin, te);
            }
        // Writing the copy again has to give the same bytes, which also covers values that a
        // compare might pass over.
        EXPECT_EQ(bytes_of(back), a);
        // A shell read on its own is a ring of one, linked to itself and not to null. Its faces
        // must point to the new shell as their owner.
        EXPECT_EQ(bs->next, bs);
        for (KV_FACE* f : faces_of(bs)) EXPECT_EQ(f->owner, bs);
        // Through a file, big-endian.
        FILE* file = std::tmpfile();
        ASSERT_EQ(kv_write(sh, file), 0);
        // C requires a repositioning call between writing to a stream and reading from it, and the
        // read has to start at the first byte.
        std::rewind(file);
        KV_OB* from_file = kv_read(file);
        std::fclose(file);
        ASSERT_NE(from_file, nullptr);
        // Both sides are native-order buffers, so the byte order used in the file does not enter
        // the comparison.
        EXPECT_EQ(bytes_of(from_file), a);
        // Every truncated prefix fails cleanly.
        for (size_t n = 1; n < a.size(); n += (n < 80 ? 1 : 13)) {
            // Lengths below 80 are tried one by one, where the header fields lie close together,
            // and later ones in steps of 13. The full length is left out because it is valid.
            KV_OB* bad = read_bytes(std::vector<unsigned char>(a.begin(), a.begin() + long(n)));
            EXPECT_EQ(bad, nullptr) << n;
            // Null when the test passes; the delete is there for a prefix that was accepted after
            // all.
            del(bad);
        }
        del(from_file);
        del(back);
        del(sh);
    }
}

TEST(ShellStream, UnsetRevedgeStaysUnsetAfterAWrite)
{
    kv_init();
    KV_SHELL* sh = sheet_shell(0);
    KV_TEDGE* te = sh->face0->ob->te0;
    // -1 stands for a direction that is not set. The shell and then the face alone are written, as
    // each has its own writer to leave the value untouched.
    te->revedge = -1;
    std::vector<unsigned char> a = bytes_of(sh);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(te->revedge, -1);
    std::vector<unsigned char> f = bytes_of(sh->face0);
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(te->revedge, -1);
    del(sh);
}

TEST(ShellStream, TwinInAnotherShellComesBackUnpaired)
{
    kv_init();
    KV_SHELL* a = sheet_shell(0);
    KV_SHELL* b = sheet_shell(0);
    KV_TEDGE* ta = a->face0->ob->te0;
    KV_TEDGE* tb = b->face0->ob->te0;
    // The pair spans two shells, so a's stream has no edge number for the partner. The edge has to
    // come back as if it had no twin, not with a stray link.
    ta->twin = tb;
    tb->twin = ta;
    KV_OB* back = read_bytes(bytes_of(a));
    ASSERT_NE(back, nullptr);
    for (KV_TEDGE* te : shell_edges(static_cast<KV_SHELL*>(back))) EXPECT_EQ(te->twin, nullptr);
    // Cut on both sides before the deletes: once a is gone, tb would otherwise point into freed
    // memory while b is deleted.
    ta->twin = tb->twin = nullptr;
    del(back);
    del(a);
    del(b);
}

TEST(ShellStream, HostileBodiesFail)
{
    kv_init();
    KV_SHELL* sh = cube_shell();
    const std::vector<unsigned char> a = bytes_of(sh);
    // Six faces with four edges each give the 24 twin numbers that the offsets below count on.
    const size_t t_count = shell_edges(sh).size();
    ASSERT_EQ(t_count, 24u);
    // From the end: box, outer, T twin numbers, T.
    const size_t outer_at = a.size() - kBoxBytes - 4;
    const size_t nums_at = outer_at - 4 * t_count;
    const size_t t_at = nums_at - 4;
    ASSERT_EQ(get_i32(a, t_at), 24);
    // The stream opens with the class name and its closing zero, so the marker of the first face
    // is at byte 9.
    const size_t first_marker = std::strlen("KV_SHELL") + 1;
    // Twin numbers count from 1, so the partner's own entry sits at index k0 - 1. Zeroing that
    // entry leaves edge 1 naming a partner that does not name it back.
    int k0 = get_i32(a, nums_at);  // edge 1's twin
    ASSERT_GT(k0, 0);
    struct Hostile {
        const char* what;
        std::function<void(std::vector<unsigned char>&)> edit;
    };
    // Each row changes one int32 of a valid stream. The bounds are tried from both sides: with T =
    // 24 a twin number of 25 is one too many, -3 is negative, and 1 in the first slot makes edge 1
    // its own twin. The row for T zero leaves the numbers in place, so what follows no longer
    // lines up.
    const Hostile cases[] = {
        {"first marker 2", [&](auto& v) { put_i32(v, first_marker, 2); }},
        {"first marker 0", [&](auto& v) { put_i32(v, first_marker, 0); }},
        {"end marker 5", [&](auto& v) { put_i32(v, t_at - 4, 5); }},
        {"T one short", [&](auto& v) { put_i32(v, t_at, 23); }},
        {"T huge", [&](auto& v) { put_i32(v, t_at, 1 << 30); }},
        {"T zero", [&](auto& v) { put_i32(v, t_at, 0); }},
        {"twin number past T", [&](auto& v) { put_i32(v, nums_at, 25); }},
        {"negative twin number", [&](auto& v) { put_i32(v, nums_at, -3); }},
        {"edge its own twin", [&](auto& v) { put_i32(v, nums_at, 1); }},
        {"one-way pair", [&](auto& v) { put_i32(v, nums_at + 4 * size_t(k0 - 1), 0); }},
        {"outer 2", [&](auto& v) { put_i32(v, outer_at, 2); }},
        {"outer -2", [&](auto& v) { put_i32(v, outer_at, -2); }},
    };
    for (const Hostile& h : cases) {
        // A new copy for each row, so that one edit cannot hide behind another.
        std::vector<unsigned char> v = a;
        h.edit(v);
        KV_OB* bad = read_bytes(v);
        EXPECT_EQ(bad, nullptr) << h.what;
        del(bad);
    }
    // A member of the wrong class: a boundary where a face belongs, a face
    // where a shell belongs, a shell where a part belongs.
    KV_PART* part = kv_bld_part(nullptr, nullptr, nullptr, sh);
    struct Wrong {
        const char* name;
        KV_OB* member;
    } wrong[] = {{"KV_SHELL", sh->face0->ob}, {"KV_PART", sh->face0}, {"KV_ASSEMBLY", sh}};
    for (const Wrong& w : wrong) {
        // The stream is put together by hand: the container's name with its closing zero, a marker
        // of 1 announcing a member, then the complete stream of an object of the wrong class.
        std::vector<unsigned char> v(w.name, w.name + std::strlen(w.name) + 1);
        const int32_t one = 1;
        v.insert(v.end(), reinterpret_cast<const unsigned char*>(&one),
                 reinterpret_cast<const unsigned char*>(&one) + 4);
        std::vector<unsigned char> m = bytes_of(w.member);
        v.insert(v.end(), m.begin(), m.end());
        // The zeros keep the input from ending right behind the member, so that the refusal does
        // not come merely from missing bytes.
        v.resize(v.size() + 64, 0);
        KV_OB* bad = read_bytes(v);
        EXPECT_EQ(bad, nullptr) << w.name;
        del(bad);
    }
    // The part has owned sh since it was built, so this one delete frees the cube as well.
    del(part);
}

TEST(FaceStream, SeamTwinsRoundTripAndHostileIndicesFail)
{
    kv_init();
    const double c[3] = {0, 0, 0};
    KV_FACE* face = natural_face(make_srf(sphere_data(1, c)), 1);
    const std::vector<unsigned char> a = bytes_of(face);
    ASSERT_FALSE(a.empty());
    KV_OB* back = read_bytes(a);
    ASSERT_NE(back, nullptr);
    KV_FACE* bf = static_cast<KV_FACE*>(back);
    EXPECT_EQ(kv_compare(back, face), 0);
    EXPECT_EQ(kv_check(back), 0);
    EXPECT_EQ(bytes_of(back), a);
    EXPECT_EQ(bf->next, bf);
    std::vector<KV_TEDGE*> e = edges_of(bf->ob);
    ASSERT_EQ(e.size(), 4u);
    // The seam is met twice by the loop, as its second and fourth edge, and these are twins of
    // each other. The first edge has no partner.
    EXPECT_EQ(e[1]->twin, e[3]);
    EXPECT_EQ(e[3]->twin, e[1]);
    EXPECT_EQ(e[0]->twin, nullptr);
    // From the end: box, ftype, flipnorm, four indices, N.
    const size_t idx_at = a.size() - kBoxBytes - 8 - 16;
    ASSERT_EQ(get_i32(a, idx_at - 4), 4);
    ASSERT_EQ(get_i32(a, idx_at + 4), 4);
    // The second slot, at idx_at + 4, belongs to edge 2: a 5 there is past N = 4, and a 2 names
    // the edge itself. Zeroing the fourth slot breaks the pair from the other side, as edge 2
    // still names edge 4.
    struct Hostile {
        const char* what;
        size_t at;
        int32_t value;
    } cases[] = {
        {"N not the edge count", idx_at - 4, 3}, {"N huge", idx_at - 4, 1 << 30},
        {"N negative", idx_at - 4, -1},          {"index past N", idx_at + 4, 5},
        {"edge its own twin", idx_at + 4, 2},    {"one-way pair", idx_at + 12, 0},
    };
    for (const Hostile& h : cases) {
        std::vector<unsigned char> v = a;
        put_i32(v, h.at, h.value);
        KV_OB* bad = read_bytes(v);
        EXPECT_EQ(bad, nullptr) << h.what;
        del(bad);
    }
    for (size_t n = 1; n < a.size(); n += (n < 40 ? 1 : 29)) {
        KV_OB* bad = read_bytes(std::vector<unsigned char>(a.begin(), a.begin() + long(n)));
        EXPECT_EQ(bad, nullptr) << n;
        del(bad);
    }
    // A face without a boundary is not written.
    KV_FACE* bare = static_cast<KV_FACE*>(kv_new(KV_FACE_ID));
    // A fresh face has no loop to write, and the writer answers with a null buffer instead of a
    // partial stream.
    EXPECT_EQ(kv_write_to_buf(bare), nullptr);
    del(bare);
    del(back);
    del(face);
}

TEST(PartAssemblyStream, RoundTrip)
{
    kv_init();
    KV_SHELL* s1 = cube_shell();
    KV_SHELL* s2 = sphere_shell();
    // The two shells are made a ring before the part is built on the first, so the part holds
    // both. The check below would give message 3 for a shell whose owner is not the part.
    s1->next = s2, s1->prev = s2, s2->next = s1, s2->prev = s1;
    KV_PART* part = kv_bld_part(nullptr, nullptr, nullptr, s1);
    KV_ASSEMBLY* asy = static_cast<KV_ASSEMBLY*>(kv_new(KV_ASSEMBLY_ID));
    asy->part0 = part, part->owner = asy;
    kv_obj_box(asy);
    ASSERT_EQ(kv_check(asy), 0);
    for (KV_OB* ob : {static_cast<KV_OB*>(part), static_cast<KV_OB*>(asy)}) {
        std::vector<unsigned char> a = bytes_of(ob);
        ASSERT_FALSE(a.empty());
        KV_OB* back = read_bytes(a);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(kv_check(back), 0);
        EXPECT_EQ(kv_compare(back, ob), 0);
        EXPECT_EQ(bytes_of(back), a);
        // The comparison adds one for the part: it holds two shells, while the assembly holds one
        // part.
        EXPECT_EQ(kv_num_components(back), 1 + (ob == part));
        for (size_t n = 1; n < a.size(); n += (n < 40 ? 1 : 97)) {
            KV_OB* bad = read_bytes(std::vector<unsigned char>(a.begin(), a.begin() + long(n)));
            EXPECT_EQ(bad, nullptr) << n;
            del(bad);
        }
        del(back);
    }
    del(asy);
}

// ---------------------------------------------------------------------------
// Copies and deletes

// Every record reachable from a shell: faces, surfaces, boundaries, edges
// and their curves, boxes.
void collect(KV_SHELL* sh, std::set<const void*>& out)
{
    // The set holds bare addresses, so two objects share a record exactly when their sets overlap.
    out.insert(sh);
    out.insert(sh->box);
    for (KV_FACE* f : faces_of(sh)) {
        out.insert({f, f->srf, f->box});
        for (KV_BOUNDARY* b : bnds_of(f)) {
            out.insert({b, b->box});
            for (KV_TEDGE* te : edges_of(b)) out.insert({te, te->edge, te->pedge});
        }
    }
    // Edges that read their twin's curve have a null edge of their own. Without this, null would
    // be in both sets and count as a shared record.
    out.erase(nullptr);
}

TEST(TopologyCopy, PartsAndAssembliesShareNothingWithTheSource)
{
    kv_init();
    KV_SHELL* s1 = cube_shell();
    KV_SHELL* s2 = sphere_shell();
    s1->next = s1->prev = s2, s2->next = s2->prev = s1;
    KV_PART* part = kv_bld_part(nullptr, nullptr, nullptr, s1);
    KV_ASSEMBLY* asy = static_cast<KV_ASSEMBLY*>(kv_new(KV_ASSEMBLY_ID));
    asy->part0 = part, part->owner = asy;
    kv_obj_box(asy);
    // Nothing of the source may be reachable from the copy, so twins have to be paired anew among
    // the copied edges.
    KV_ASSEMBLY* copy = static_cast<KV_ASSEMBLY*>(kv_copy(asy));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(kv_compare(copy, asy), 0);
    EXPECT_EQ(kv_check(copy), 0);
    KV_PART* cp = copy->part0;
    EXPECT_EQ(cp->owner, copy);
    EXPECT_EQ(cp->next, cp);
    ASSERT_EQ(kv_num_components(cp), 2);
    std::set<const void*> src, dst;
    collect(s1, src);
    collect(s2, src);
    for (int i = 0; i < 2; ++i) {
        KV_SHELL* cs = static_cast<KV_SHELL*>(kv_get_component(cp, i));
        EXPECT_EQ(cs->owner, cp);
        // The whole shell is collected before its twins are looked up, because a twin may sit on a
        // face that comes later in the ring.
        collect(cs, dst);
        for (KV_TEDGE* te : shell_edges(cs))
            if (te->twin) {
                EXPECT_TRUE(dst.count(te->twin)) << "twin leads out of the copy";
            }
    }
    for (const void* p : dst) EXPECT_EQ(src.count(p), 0u);
    EXPECT_NE(copy->box, asy->box);
    // The source part has an owner, but its copy is made alone and must not claim a place in that
    // assembly.
    KV_OB* pc = kv_copy(part);
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(kv_compare(pc, part), 0);
    EXPECT_EQ(kv_owner(pc), nullptr);
    del(pc);
    del(copy);
    del(asy);
}

TEST(TopologyDelete, RingsAndOwnersRepaired)
{
    kv_init();
    struct Row {
        const char* what;
        int victim;       // index in the ring
        int first_after;  // index (before deletion) of the new first member, -1 none
        int count_after;
    };
    // Removing the first face moves face0 on to the old second one, f[1]; for the middle and last
    // faces the start stays at f[0]. Five faces are left each time.
    const Row rows[] = {
        {"middle face", 2, 0, 5},
        {"first face", 0, 1, 5},
        {"last face", 5, 0, 5},
    };
    for (const Row& r : rows) {
        KV_SHELL* sh = cube_shell();
        std::vector<KV_FACE*> f = faces_of(sh);
        // A copy of the pointer, so that del sets just this variable to null and the addresses
        // saved in f stay available for the comparisons.
        KV_FACE* victim = f[size_t(r.victim)];
        ASSERT_EQ(del(victim), 0);
        EXPECT_EQ(victim, nullptr);
        EXPECT_EQ(sh->face0, f[size_t(r.first_after)]) << r.what;
        EXPECT_EQ(kv_num_components(sh), r.count_after) << r.what;
        std::vector<KV_FACE*> left = faces_of(sh);
        for (KV_FACE* x : left) {
            EXPECT_EQ(x->next->prev, x);
            EXPECT_EQ(x->prev->next, x);
        }
        // The twins of the deleted face's edges are left for the caller to
        // mend; the remaining faces are whole.
        for (KV_TEDGE* te : shell_edges(sh)) {
            bool partner_alive = false;
            // The twin's address is compared but not followed, since it may point to a freed edge.
            // Of the 20 edges left on the cube, the four that bordered the deleted face lose their
            // twin this way.
            for (KV_TEDGE* o : shell_edges(sh)) partner_alive = partner_alive || o == te->twin;
            if (!partner_alive) te->twin = nullptr;
        }
        del(sh);
    }
    // Shells of a part and parts of an assembly.
    KV_PART* part = kv_bld_part(nullptr, nullptr, nullptr, sheet_shell(0));
    // Built with the first shell as its neighbour and the part as its owner, which puts it next in
    // the ring. It has no faces.
    KV_SHELL* second = kv_bld_shell(nullptr, part->oshell, part, 0, nullptr);
    KV_SHELL* first = part->oshell;
    ASSERT_EQ(first->next, second);
    // Deleting the first member has to move the owner's pointer to the next one, and deleting the
    // last member has to set it to null. The parts of the assembly below go through the same two
    // steps.
    ASSERT_EQ(del(first), 0);
    EXPECT_EQ(part->oshell, second);
    EXPECT_EQ(second->next, second);
    ASSERT_EQ(del(second), 0);
    EXPECT_EQ(part->oshell, nullptr);
    KV_ASSEMBLY* asy = static_cast<KV_ASSEMBLY*>(kv_new(KV_ASSEMBLY_ID));
    part->owner = asy;
    asy->part0 = part;
    KV_PART* p2 = kv_bld_part(nullptr, part, asy, nullptr);
    ASSERT_EQ(del(part), 0);
    EXPECT_EQ(asy->part0, p2);
    EXPECT_EQ(p2->next, p2);
    ASSERT_EQ(del(p2), 0);
    EXPECT_EQ(asy->part0, nullptr);
    del(asy);
    // Made by create: null links are not followed.
    for (int type : {KV_FACE_ID, KV_SHELL_ID, KV_PART_ID, KV_ASSEMBLY_ID}) {
        // A new object has null members and counts none, and deleting it has to cope with that.
        KV_OB* ob = kv_new(type);
        ASSERT_NE(ob, nullptr);
        EXPECT_EQ(kv_num_components(ob), 0);
        EXPECT_EQ(kv_delete(&ob), 0);
    }
}

// ---------------------------------------------------------------------------
// Transforms and boxes

// Every stored box of the shell equals one recomputed from scratch.
void expect_fresh_boxes(KV_SHELL* sh)
{
    double lo[3], hi[3];
    // The box record just points at the two local arrays, so it owns nothing and needs no delete.
    KV_BOX shell_box = {lo, hi};
    bool first = true;
    for (KV_FACE* f : faces_of(sh)) {
        double slo[3], shi[3];
        // The reference is the box of the surface, which is what a face's stored box is made from.
        // A failed assert leaves this helper but not the test that called it.
        ASSERT_EQ(kv_get_box(f->srf, slo, shi), 0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(f->box->min[i], slo[i], 1e-12);
            EXPECT_NEAR(f->box->max[i], shi[i], 1e-12);
        }
        KV_BOX fb = {slo, shi};
        // The first face is copied instead of joined, because lo and hi hold no values yet.
        if (first)
            kv_box_copy(&fb, &shell_box, 3);
        else
            kv_box_union(&shell_box, &fb, &shell_box, 3);
        first = false;
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(sh->box->min[i], lo[i], 1e-12);
        EXPECT_NEAR(sh->box->max[i], hi[i], 1e-12);
    }
}

TEST(ShellTransform, OuterFollowsOrientation)
{
    kv_init();
    const double p[3] = {0.5, 0.5, 0.5}, nx[3] = {1, 0, 0}, v[3] = {2, -1, 3};
    // The matrices are stored by rows with the translation in the fourth column. This one is a
    // quarter turn about z with a shift by (1, 2, 3), which keeps orientation.
    const double rot[16] = {0, -1, 0, 1, 1, 0, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1};
    const double refl[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The last row makes the weight 1 + 0.1x, which runs from 1 to 1.1 over the cube.
    const double persp[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.1, 0, 0, 1};
    struct Row {
        const char* what;
        std::function<int(KV_SHELL*)> op;
        int outer_after;  // from outer 1
    };
    // The sign of the determinant decides. A scale by -2 has (-2)^3 = -8 and turns the shell
    // inside out, as a mirror does, so outer goes from 1 to -1. A scale by 3 has 27 and keeps it,
    // whatever the signs of the centre's coordinates.
    const Row rows[] = {
        {"mirror", [&](KV_SHELL* s) { return kv_mirror(s, p, nx); }, -1},
        {"scale -2", [&](KV_SHELL* s) { return kv_scale(s, p, -2); }, -1},
        {"scale 3 about a negative centre",
         [&](KV_SHELL* s) {
             const double q[3] = {-1, -2, -3};
             return kv_scale(s, q, 3);
         },
         1},
        {"translate", [&](KV_SHELL* s) { return kv_translate(s, v); }, 1},
        {"rotate", [&](KV_SHELL* s) { return kv_transform_4x4(s, rot); }, 1},
        {"reflecting matrix", [&](KV_SHELL* s) { return kv_transform_4x4(s, refl); }, -1},
        // Only a projective map asks the outer test again; its weights
        // stay positive over the cube, so the normals still point out.
        {"projective matrix", [&](KV_SHELL* s) { return kv_transform_4x4(s, persp); }, 1},
    };
    for (const Row& r : rows) {
        // Each row starts from a new cube, so outer is 1 before the operation.
        KV_SHELL* sh = cube_shell();
        ASSERT_EQ(r.op(sh), 0) << r.what;
        EXPECT_EQ(sh->outer, r.outer_after) << r.what;
        if (r.outer_after != 0) {
            EXPECT_EQ(kv_check(sh), 0) << r.what;
            expect_fresh_boxes(sh);
        }
        del(sh);
    }
    // A shell without faces is left alone by all four.
    KV_SHELL* empty = static_cast<KV_SHELL*>(kv_new(KV_SHELL_ID));
    // (through the slots: the generic calls refuse an object without a
    // dimension before they get there).
    KV_CLASS* sc = kv_get_class(KV_SHELL_ID);
    EXPECT_EQ(sc->mirror(empty, p, nx), 0);
    EXPECT_EQ(sc->scale(empty, p, 2), 0);
    EXPECT_EQ(sc->translate(empty, v), 0);
    // This goes through the generic call, which refuses the empty shell with -1, while the slots
    // above answer 0.
    EXPECT_EQ(kv_transform_4x4(empty, rot), -1);
    del(empty);
    // Parts and assemblies without members refuse.
    KV_PART* part = kv_bld_part(nullptr, nullptr, nullptr, nullptr);
    KV_ASSEMBLY* asy = static_cast<KV_ASSEMBLY*>(kv_new(KV_ASSEMBLY_ID));
    EXPECT_EQ(kv_translate(part, v), -1);
    EXPECT_EQ(kv_translate(asy, v), -1);
    EXPECT_EQ(kv_mirror(asy, p, nx), -1);
    // The sevens are markers. For an empty part the call reports success but writes no box, so the
    // caller's values must still be there.
    double lo[3] = {7, 7, 7}, hi[3] = {7, 7, 7};
    EXPECT_EQ(kv_get_box(part, lo, hi), 0);
    EXPECT_EQ(lo[0], 7);
    EXPECT_EQ(kv_dim(part), -1);
    del(part);
    del(asy);
}

TEST(ShellTransform, FaceBoxesAndDomains)
{
    kv_init();
    KV_SHELL* sh = cube_shell();
    const double v[3] = {1, 2, 3};
    KV_PART* part = kv_bld_part(nullptr, nullptr, nullptr, sh);
    KV_ASSEMBLY* asy = static_cast<KV_ASSEMBLY*>(kv_new(KV_ASSEMBLY_ID));
    asy->part0 = part, part->owner = asy;
    // The box has to exist before the move, so that the transform has a stored box to carry along.
    ASSERT_NE(kv_obj_box(asy), nullptr);
    ASSERT_EQ(kv_translate(asy, v), 0);
    expect_fresh_boxes(sh);
    // Moving the unit cube by (1, 2, 3) gives [1, 2] x [2, 3] x [3, 4]. Doubling it about the
    // origin then takes the upper z from 4 to 8.
    EXPECT_DOUBLE_EQ(asy->box->min[2], 3);
    EXPECT_DOUBLE_EQ(asy->box->max[0], 2);
    double lo[3], hi[3];
    ASSERT_EQ(kv_get_box(part, lo, hi), 0);
    EXPECT_DOUBLE_EQ(lo[1], 2);
    EXPECT_DOUBLE_EQ(hi[1], 3);
    const double p[3] = {0, 0, 0};
    ASSERT_EQ(kv_scale(asy, p, 2), 0);
    expect_fresh_boxes(sh);
    EXPECT_DOUBLE_EQ(asy->box->max[2], 8);
    // kv_shell_box and kv_asm_box from the stored boxes.
    kv_box_set_stale(sh->box);
    kv_shell_box(sh);
    expect_fresh_boxes(sh);
    kv_box_set_stale(asy->box);
    kv_asm_box(asy);
    EXPECT_DOUBLE_EQ(asy->box->max[2], 8);
    // A face's domain is its outer loop's parameter box.
    KV_FACE* holed = holed_face();
    double d[4];
    ASSERT_EQ(kv_domain(holed, d), 0);
    // The low corner comes first and then the high one. The hole from 1 to 2 has no influence.
    EXPECT_EQ(std::vector<double>(d, d + 4), (std::vector<double>{0, 0, 3, 3}));
    EXPECT_EQ(kv_dim(holed), 3);
    EXPECT_EQ(kv_dim(sh), 3);
    del(holed);
    del(asy);
}

// ---------------------------------------------------------------------------
// Natural faces and iso drawing

TEST(NaturalFace, Test)
{
    kv_init();
    KV_SHELL* sphere = sphere_shell();
    KV_FACE* plane = natural_face(plane_srf(0, 2, 0, 1), 1);
    KV_FACE* holed = holed_face();
    // The answer has three values: 1 for a natural face, -1 for a natural face with its normal
    // flipped, and 0 for anything else, a null face included.
    EXPECT_EQ(kv_face_is_natural(plane), 1);
    EXPECT_EQ(kv_face_is_natural(sphere->face0), 1);
    EXPECT_EQ(kv_face_is_natural(holed), 0);
    EXPECT_EQ(kv_face_is_natural(nullptr), 0);
    plane->flipnorm = 1;
    EXPECT_EQ(kv_face_is_natural(plane), -1);
    // Starting at the second edge breaks the side order.
    plane->ob->te0 = plane->ob->te0->next;
    // The face is still flipped here, so the wrong starting edge outweighs the -1 of the line
    // above.
    EXPECT_EQ(kv_face_is_natural(plane), 0);
    plane->ob->te0 = plane->ob->te0->prev;
    // A loop inside the domain is not natural.
    KV_FACE* inner = natural_face(plane_srf(0, 3, 0, 3), 1);
    KV_BOUNDARY* sq = polygon_bnd({1, 1, 2, 1, 2, 2, 1, 2}, 0, nullptr);
    // Exchanges the edge rings of the two loops, leaving the face with a loop on [1, 2] x [1, 2]
    // inside its domain [0, 3] x [0, 3]. The owners are then set to match, so each boundary is
    // deleted with the edges it now holds.
    std::swap(inner->ob->te0, sq->te0);
    for (KV_TEDGE* te : edges_of(inner->ob)) te->owner = inner->ob;
    for (KV_TEDGE* te : edges_of(sq)) te->owner = sq;
    EXPECT_EQ(kv_face_is_natural(inner), 0);
    del(sq);
    del(inner);
    del(holed);
    del(plane);
    del(sphere);
}

// The natural-face test takes a side as the side code does: exactly.  One
// end of edge k of a natural face on [0, 2] x [0, 1] moves by delta: across
// the side (the segment slants), along it (its running end leaves the
// domain), or both ends across it (the side moves parallel: the constant
// coordinate is not compared with the domain).  1e-13 lies within any
// relative tolerance of these sides, 1e-4 beyond.
TEST(NaturalFace, JudgesSidesAsTheSideCodeDoes)
{
    kv_init();
    enum Move { kAcross, kAlong, kParallel };
    const struct Case {
        Move move;
        double delta;
        bool coded;  // the side code stays k + 1
        int natural;
    } cases[] = {
        {kAcross, 0, true, 1},       {kAcross, 1e-13, false, 0},  {kAcross, 1e-4, false, 0},
        {kAlong, 0, true, 1},        {kAlong, 1e-13, true, 0},    {kAlong, 1e-4, true, 0},
        {kParallel, 0, true, 1},     {kParallel, 1e-13, true, 1}, {kParallel, 1e-4, true, 1},
        {kAcross, -1e-13, false, 0}, {kAlong, -1e-13, true, 0},
    };
    KV_FACE* face = natural_face(plane_srf(0, 2, 0, 1), 1);
    ASSERT_EQ(kv_face_is_natural(face), 1);
    const std::vector<KV_TEDGE*> edges = edges_of(face->ob);
    ASSERT_EQ(edges.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        // The p-curve of a side is a straight segment given by two nodes, whose first two
        // coordinates are u and v. Moving a node moves that end of the side.
        KV_NODE* a = edges[k]->pedge->bs0->node0;
        KV_NODE* b = a->next;
        // Sides run in the order bottom, right, top, left, so the even ones run along u and the
        // odd ones along v.
        const int run = k % 2 == 0 ? 0 : 1;
        const int across = 1 - run;
        for (const Case& c : cases) {
            // The exact values are saved and copied back later. Subtracting delta again could
            // leave a rounding error, which this exact test would notice in the next row.
            const double a0[2] = {a->Pw[0], a->Pw[1]}, b0[2] = {b->Pw[0], b->Pw[1]};
            // For k = 0 the end (2, 0) goes to (2 + 1e-13, 0). The shift is far above the spacing
            // of doubles near 2, about 4.4e-16, so it is not lost. The row with -1e-13 shows that
            // an end just short of the corner fails too.
            if (c.move == kAlong) b->Pw[run] += c.delta;
            if (c.move != kAlong) b->Pw[across] += c.delta;
            // Both ends get the same delta, so their constant coordinates stay exactly equal and
            // the side keeps its code.
            if (c.move == kParallel) a->Pw[across] += c.delta;
            const int code = kv_pcrv_side_code(edges[k]->pedge);
            EXPECT_EQ(code, c.coded ? k + 1 : 0)
                << "edge " << k << " move " << c.move << " by " << c.delta;
            EXPECT_EQ(kv_face_is_natural(face), c.natural)
                << "edge " << k << " move " << c.move << " by " << c.delta;
            std::copy(a0, a0 + 2, a->Pw);
            std::copy(b0, b0 + 2, b->Pw);
        }
    }
    // With the nodes copied back the face must be natural again, or an earlier row has leaked into
    // later ones.
    EXPECT_EQ(kv_face_is_natural(face), 1);
    del(face);
}

// The iso-curves drawn, each as (direction, parameter): a u-iso of the
// plane (u, v, 0) starts at (t, v0), a v-iso at (u0, t).
std::vector<std::pair<int, double>>* g_drawn = nullptr;

// Draws nothing and notes where the curve starts. The list is reached through g_drawn because a
// draw function is a plain function pointer and cannot carry state, so g_drawn has to be set
// before anything is drawn.
int record_draw(KV_OB* ob)
{
    // A curve in pieces (a trimmed face's iso-curve) starts where its first
    // member does.
    if (kv_type(ob) == KV_CURVE_ID && static_cast<KV_CURVE*>(ob)->bs0)
        ob = static_cast<KV_CURVE*>(ob)->bs0;
    double d[2], P[3];
    if (kv_domain(ob, d) != 0 || kv_eval1_0(d[0], ob, P) < 0) return -1;
    // Tells the directions apart by the start point, which works because the test surfaces begin
    // at u = 0 and v = 0: a u-iso at t starts at (t, 0), a v-iso at (0, t). An iso-curve at u = 0
    // itself would be taken for the other kind, but none is expected.
    if (P[0] != 0)
        g_drawn->push_back({1, P[0]});
    else
        g_drawn->push_back({2, P[1]});
    return 0;
}

TEST(IsoDrawing, DensityRulesOverSpanCounts)
{
    kv_init();
    std::vector<std::pair<int, double>> drawn;
    g_drawn = &drawn;
    // Both classes are hooked, since an iso-curve may arrive as a single spline or as a curve made
    // of pieces.
    KV_DRAW_FN old_bs = kv_set_draw_fn(KV_SPLINE_ID, record_draw);
    KV_DRAW_FN old_crv = kv_set_draw_fn(KV_CURVE_ID, record_draw);
    const int old_density = kv_get_iso_density();
    for (int ku = 1; ku <= 3; ++ku)
        for (int kv = 1; kv <= 3; kv += 2)
            for (int density = -1; density <= 3; ++density) {
                KV_SURFACE* srf = plane_srf(0, ku, 0, kv);
                // A knot at each inner integer cuts [0, ku] into ku spans of length 1, so the
                // expected parameters are simple fractions.
                for (int i = 1; i < ku; ++i) ASSERT_EQ(kv_srf_ins_knot_u(i, 1, srf, 1e-10), 1);
                for (int i = 1; i < kv; ++i) ASSERT_EQ(kv_srf_ins_knot_v(i, 1, srf, 1e-10), 1);
                KV_FACE* face = natural_face(srf, 1);
                std::vector<std::pair<int, double>> want;
                for (int dir = 1; dir <= 2 && density >= 0; ++dir) {
                    const int k = dir == 1 ? ku : kv;
                    if (density == 0 && k == 1) continue;
                    // The number of parts per span. Density 0 gives the inner knot lines, 1 does
                    // the same but halves a direction with a single span, and a higher density is
                    // the number itself. For ku = 3 and density 2 the lines are at 0.5, 1, 1.5, 2
                    // and 2.5; for ku = 1 and density 1 there is one at 0.5.
                    const int c = density == 0 ? 1 : density == 1 ? (k == 1 ? 2 : 1) : density;
                    for (int i = 0; i < k; ++i)
                        for (int j = 0; j < c; ++j)
                            if (i || j) want.push_back({dir, i + double(j) / c});
                }
                kv_set_iso_density(density);
                drawn.clear();
                EXPECT_EQ(kv_draw_isos(face), 0);
                // Has to stop the test on a mismatch, because the loop below reads both lists by
                // the same index. The order counts as well: u-isos first, then v-isos, each
                // rising.
                ASSERT_EQ(drawn.size(), want.size())
                    << "spans " << ku << "x" << kv << " density " << density;
                for (size_t i = 0; i < want.size(); ++i) {
                    EXPECT_EQ(drawn[i].first, want[i].first);
                    EXPECT_NEAR(drawn[i].second, want[i].second, 1e-12);
                }
                del(face);
            }
    // A trimmed face's iso-curves are cut to it: u = 1.5 and v = 1.5, each
    // in two pieces around the square hole, after the eight edges' curves.
    kv_set_iso_density(1);
    KV_FACE* holed = holed_face();
    drawn.clear();
    EXPECT_EQ(kv_draw(holed), 0);
    // The domain [0, 3] is a single span both ways, so density 1 gives one line each at 1.5. Four
    // outer edges, four hole edges and two iso-curves make 10, and the two pieces of an iso-curve
    // count as one curve.
    EXPECT_EQ(drawn.size(), 10u);
    KV_OB* iso = kv_iso_crv(holed, 1.5, 1);
    EXPECT_NE(iso, nullptr);
    if (iso) {
        EXPECT_EQ(static_cast<KV_CURVE*>(iso)->nbs, 2);
    }
    kv_delete(&iso);
    kv_set_iso_density(-1);
    EXPECT_EQ(kv_draw(holed), 0);
    del(holed);
    // Density and draw functions are global settings, so they are put back for the tests that
    // follow. The pointer to the local list is cleared once no hook uses it.
    kv_set_iso_density(old_density);
    kv_set_draw_fn(KV_SPLINE_ID, old_bs);
    kv_set_draw_fn(KV_CURVE_ID, old_crv);
    g_drawn = nullptr;
}

TEST(RingDraw, MembersInOrderAndEmptyRingsRefused)
{
    kv_init();
    // Static because the lambda has to convert to a plain function pointer and so cannot capture.
    // It is set to 0 separately, as its value would last into a repeated run in the same process.
    static int faces_drawn;
    faces_drawn = 0;
    KV_DRAW_FN old = kv_set_draw_fn(KV_FACE_ID, [](KV_OB*) {
        ++faces_drawn;
        return 0;
    });
    KV_SHELL* cube = cube_shell();
    KV_PART* part = kv_bld_part(nullptr, nullptr, nullptr, cube);
    KV_ASSEMBLY* asy = static_cast<KV_ASSEMBLY*>(kv_new(KV_ASSEMBLY_ID));
    asy->part0 = part, part->owner = asy;
    EXPECT_EQ(kv_draw(asy), 0);
    EXPECT_EQ(faces_drawn, 6);
    KV_FACE* f2 = cube->face0->next->next;
    // A ring broken after its third face makes the draw fail instead of ending early with success.
    // The link is restored in time for the delete at the end.
    EXPECT_EQ(with<KV_FACE*>(f2->next, nullptr, [&] { return kv_draw(cube); }), -1);
    KV_OB* empty_shell = kv_new(KV_SHELL_ID);
    KV_OB* empty_part = kv_new(KV_PART_ID);
    KV_OB* empty_asy = kv_new(KV_ASSEMBLY_ID);
    EXPECT_EQ(kv_draw(empty_shell), -1);
    EXPECT_EQ(kv_draw(empty_part), -1);
    EXPECT_EQ(kv_draw(empty_asy), -1);
    kv_set_draw_fn(KV_FACE_ID, old);
    del(empty_shell);
    del(empty_part);
    del(empty_asy);
    del(asy);
}

TEST(TopologyDumps, CountLinesAndLevels)
{
    kv_init();
    std::string out;
    // Gives the capture-free print function a way to the local string. The old function is put
    // back before that string goes out of scope.
    static std::string* sink;
    sink = &out;
    KV_PRINT_LINE_FN old = kv_set_print_fn([](const char* t) {
        *sink += t;
        return 0;
    });
    KV_SHELL* sheet = sheet_shell(0);
    KV_SHELL* cube = cube_shell();
    EXPECT_EQ(kv_print(sheet, 1), 0);
    EXPECT_NE(out.find("Shell has 1 face.\n"), std::string::npos) << out;
    // Emptied between dumps, so that a line found below must come from the latest one.
    out.clear();
    EXPECT_EQ(kv_print(cube, 3), 0);
    EXPECT_NE(out.find("Shell has 6 faces.\n"), std::string::npos);
    EXPECT_NE(out.find("\nShell Face 6 of 6: "), std::string::npos);
    EXPECT_NE(out.find("Face has 1 boundary component.\n"), std::string::npos);
    out.clear();
    KV_PART* empty = kv_bld_part(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(kv_print(empty, 5), 0);
    EXPECT_NE(out.find("Part has 0 shell(s)\n"), std::string::npos);
    // Even at level 5 a part without shells prints its count of 0 and no shell dump.
    EXPECT_EQ(out.find("CLASS: KV_SHELL"), std::string::npos);
    out.clear();
    KV_FACE* holed = holed_face();
    EXPECT_EQ(kv_print(holed, 3), 0);
    EXPECT_NE(out.find("Face has 2 boundary components.\n"), std::string::npos);
    EXPECT_NE(out.find("\nFace Boundary 2 of 2 (inner): "), std::string::npos);
    EXPECT_NE(out.find("\nFace Surface: "), std::string::npos);
    kv_set_print_fn(old);
    del(holed);
    del(empty);
    del(sheet);
    del(cube);
}

TEST(ShellOuter, LeastOuterTest)
{
    kv_init();
    KV_SHELL* sheet = sheet_shell(1);
    // The stored 1 does not survive on an open sheet, so naked edges count before an already
    // decided value does. On the closed cube below the decided -1 is kept.
    EXPECT_EQ(kv_shell_set_outer(sheet), 0);
    EXPECT_EQ(sheet->outer, 0);
    KV_SHELL* cube = cube_shell();
    cube->outer = -1;
    EXPECT_EQ(kv_shell_set_outer(cube), -1);  // a decided value stays
    // A singular edge at a pole is no naked edge: the sphere stays closed.
    KV_SHELL* sphere = sphere_shell();
    EXPECT_EQ(kv_shell_set_outer(sphere), 1);
    KV_SHELL* empty = static_cast<KV_SHELL*>(kv_new(KV_SHELL_ID));
    // A shell without faces gives 0 even when it claims to be an outer one, and so does a null
    // shell.
    empty->outer = 1;
    EXPECT_EQ(kv_shell_set_outer(empty), 0);
    EXPECT_EQ(kv_shell_set_outer(nullptr), 0);
    del(empty);
    del(sphere);
    del(cube);
    del(sheet);
}

TEST(FaceBox, FromSurfaceAndSlots)
{
    kv_init();
    KV_FACE* face = natural_face(plane_srf(1, 4, 2, 3), 1);
    // Spoils the stored box first, so that the values checked below can only come from the
    // surface's corners (1, 2, 0) and (4, 3, 0).
    face->box->min[0] = face->box->max[0] = 0;
    kv_face_box_from_srf(face);
    double lo[3], hi[3];
    ASSERT_EQ(kv_get_box(face, lo, hi), 0);
    EXPECT_EQ(std::vector<double>(lo, lo + 3), (std::vector<double>{1, 2, 0}));
    EXPECT_EQ(std::vector<double>(hi, hi + 3), (std::vector<double>{4, 3, 0}));
    // A box that is put in is stored as given, even when it is too large. The update then works it
    // out again, which brings the upper y from 9 back to 3.
    const double m[3] = {-1, -1, -1}, M[3] = {9, 9, 9};
    ASSERT_EQ(kv_put_box(face, m, M), 0);
    EXPECT_EQ(face->box->max[1], 9);
    ASSERT_EQ(kv_update_box(face), 0);
    EXPECT_EQ(face->box->max[1], 3);
    del(face);
}

// A face answers the point-on question by its surface, trimming aside;
// the nearest-parameter question is left to the surface.
TEST(FaceParams, PointOnIsTheSurfaceTest)
{
    kv_init();
    KV_FACE* face = natural_face(plane_srf(1, 4, 2, 3), 1);
    // The point 0.01 above the plane is a miss at a tolerance of 0.001 and a hit at 0.1. The last
    // point lies in the plane, but a whole unit past the edge at x = 4.
    struct Case {
        double P[3];
        double tol;
        int want;
    } cases[] = {
        {{2.5, 2.25, 0}, 1e-6, 1},
        {{1, 3, 0}, 1e-6, 1},          // a corner
        {{2.5, 2.25, 0.01}, 1e-3, 0},  // above it
        {{2.5, 2.25, 0.01}, 0.1, 1},
        {{5, 2.5, 0}, 1e-3, 0},  // beside it
    };
    for (const Case& c : cases) {
        double uv[2] = {-9, -9};
        EXPECT_EQ(kv_pt_on_pob(face, c.P, c.tol, uv), c.want) << c.P[0] << " " << c.P[2];
        // The parameters are used just for a hit. Only x and y are compared after evaluating them,
        // since a raised point maps to the foot below it.
        if (c.want != 1) continue;
        double Q[3];
        ASSERT_EQ(kv_eval2_0(uv[0], uv[1], face, Q), 0);
        EXPECT_NEAR(Q[0], c.P[0], 1e-9);
        EXPECT_NEAR(Q[1], c.P[1], 1e-9);
    }
    double uv[2];
    const double P[3] = {2, 2.5, 0};
    EXPECT_EQ(kv_closest_param(face, P, uv), -1);
    del(face);
    KV_SHELL* sphere = sphere_shell();
    KV_FACE* round = sphere->face0;
    // The first point has length 1, as 0.36 + 0.64 = 1. The second is the same direction times
    // 1.1, so it lies 0.1 off the sphere: outside a tolerance of 0.001 and inside 0.2.
    const double on[3] = {0.6, 0, 0.8}, off[3] = {0.66, 0, 0.88};
    ASSERT_EQ(kv_pt_on_pob(round, on, 1e-6, uv), 1);
    double Q[3];
    ASSERT_EQ(kv_eval2_0(uv[0], uv[1], round, Q), 0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(Q[k], on[k], 1e-7);
    EXPECT_EQ(kv_pt_on_pob(round, off, 1e-3, uv), 0);
    EXPECT_EQ(kv_pt_on_pob(round, off, 0.2, uv), 1);
    del(sphere);
}

// With BRONT_WRITE_SEEDS set to a folder, writes faces, shells, a part and
// an assembly as seeds of the object-stream fuzz target (memory and file
// forms).
TEST(FaceShellStream, FuzzSeeds)
{
    const char* dir = std::getenv("BRONT_WRITE_SEEDS");
    if (!dir) GTEST_SKIP() << "BRONT_WRITE_SEEDS not set";
    kv_init();
    KV_SHELL* cube = cube_shell();
    KV_SHELL* sphere = sphere_shell();
    KV_SHELL* sheet = sheet_shell(0);
    KV_FACE* holed = holed_face();
    KV_SHELL* s1 = cube_shell();
    KV_SHELL* s2 = sphere_shell();
    s1->next = s1->prev = s2, s2->next = s2->prev = s1;
    KV_PART* part = kv_bld_part(nullptr, nullptr, nullptr, s1);
    KV_ASSEMBLY* asy = static_cast<KV_ASSEMBLY*>(kv_new(KV_ASSEMBLY_ID));
    asy->part0 = part, part->owner = asy;
    kv_obj_box(asy);
    // The pointers are borrowed. The sphere's face still belongs to its shell and the part to the
    // assembly, so the deletes at the end name just the owners, and s1 and s2 go with the
    // assembly.
    const std::vector<std::pair<std::string, KV_OB*>> obs = {
        {"face_sphere", sphere->face0}, {"face_holed", holed}, {"shell_cube", cube},
        {"shell_sheet", sheet},         {"part", part},        {"assembly", asy},
    };
    for (const auto& o : obs) {
        std::vector<unsigned char> a = bytes_of(o.second);
        ASSERT_FALSE(a.empty()) << o.first;
        FILE* f = std::fopen((std::string(dir) + "/buf_" + o.first).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // The leading byte tells the two forms apart: 0 before a memory buffer, 1 before the form
        // written by kv_write.
        std::fputc(0, f);
        std::fwrite(a.data(), 1, a.size(), f);
        std::fclose(f);
        f = std::fopen((std::string(dir) + "/file_" + o.first).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputc(1, f);
        ASSERT_EQ(kv_write(o.second, f), 0);
        std::fclose(f);
    }
    del(asy);
    del(holed);
    del(sheet);
    del(sphere);
    del(cube);
}

}  // namespace

}  // namespace face_shell_test
