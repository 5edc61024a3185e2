// Copies of shells and faces with their twins re-made among the copies, the
// stream bodies of boundaries and trimmed edges (byte-exact round trips,
// truncated and hostile bodies refused, the revedge a writer stores), and
// the allocation-failure sweep of the builders and copies.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/face/kv_topo_copy.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_stream.h"
#include "kv/object/topology/kv_tedge.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace topo_copy_test {

using namespace kvtest;

namespace {

// A closed shell of two faces on the plane square [0, 1]^2: the top face
// holds the 3-D edges, the bottom face (flipped) twins each of its edges
// with the top face's edge along the same side.
KV_SHELL* pillow()
{
    KV_FACE* top = natural_face(plane_srf(0, 1, 0, 1), 1);
    KV_SURFACE* srf = plane_srf(0, 1, 0, 1);
    KV_BOUNDARY* bb = kv_srf_natural_bnd(srf, 0);
    kv_bld_face(top, nullptr, nullptr, srf, 1, 0, bb);
    std::vector<KV_TEDGE*> t = edges_of(top->ob), b = edges_of(bb);
    for (int s = 0; s < 4; ++s) {
        b[s]->revedge = 0;
        b[s]->twin = t[s];
        t[s]->twin = b[s];
        b[s]->gcon = t[s]->gcon = 0;
    }
    return kv_bld_shell(nullptr, nullptr, nullptr, 1, top);
}

// Every edge of the shell with its face, boundary and edge places.
struct Place {
    KV_TEDGE* te;
    int f, b, e;
};
std::vector<Place> places(KV_SHELL* sh)
{
    std::vector<Place> v;
    KV_FACE* f = sh->face0;
    for (int fi = 0; f && fi < 100; ++fi) {
        int bi = 0;
        for (KV_BOUNDARY* b : bnds_of(f)) {
            int ei = 0;
            for (KV_TEDGE* te : edges_of(b)) v.push_back({te, fi, bi, ei++});
            ++bi;
        }
        f = f->next;
        if (f == sh->face0) break;
    }
    return v;
}

int index_of(const std::vector<Place>& v, KV_TEDGE* te)
{
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i].te == te) return static_cast<int>(i);
    return -1;
}

TEST(TopologyCopy, ShellCopyTwinsOnlyAmongTheCopies)
{
    kv_init();
    KV_SHELL* sh = pillow();
    for (KV_FACE* f : {sh->face0, sh->face0->next}) EXPECT_TRUE(face_checks(f));
    std::vector<Place> src = places(sh);
    ASSERT_EQ(src.size(), 8u);
    std::vector<KV_TEDGE*> twins_before;
    for (const Place& p : src) twins_before.push_back(p.te->twin);
    KV_SHELL* copy = kv_shell_copy(sh);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->outer, 1);
    std::vector<Place> dst = places(copy);
    ASSERT_EQ(dst.size(), src.size());
    for (size_t i = 0; i < src.size(); ++i) {
        EXPECT_EQ(src[i].te->twin, twins_before[i]);
        KV_TEDGE* ct = dst[i].te->twin;
        ASSERT_NE(ct, nullptr);
        // The copy's twin is the copy of the source's twin.
        EXPECT_EQ(index_of(dst, ct), index_of(src, src[i].te->twin));
        EXPECT_EQ(ct->twin, dst[i].te);
        EXPECT_EQ(index_of(src, ct), -1);
        EXPECT_NE(dst[i].te->pedge, src[i].te->pedge);
        EXPECT_EQ(kv_compare(dst[i].te, src[i].te), 0);
    }
    KV_FACE* cf = copy->face0;
    KV_FACE* sf = sh->face0;
    for (int k = 0; k < 2; ++k, cf = cf->next, sf = sf->next) {
        EXPECT_EQ(cf->owner, copy);
        EXPECT_NE(cf->srf, sf->srf);
        EXPECT_EQ(kv_compare(cf->srf, sf->srf), 0);
        EXPECT_EQ(cf->flipnorm, sf->flipnorm);
        EXPECT_EQ(kv_compare(cf->ob, sf->ob), 0);
        EXPECT_TRUE(face_checks(cf));
    }
    EXPECT_EQ(cf, copy->face0);
    // Through the class slot as well.
    KV_OB* again = kv_copy(sh);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(places(static_cast<KV_SHELL*>(again)).size(), 8u);
    del(again);
    del(copy);
    del(sh);
}

// A box's twelve twin pairs across six faces come back among the copies,
// each copy's twin the copy of its source's twin; a twin in another shell
// is left out (and the copy's continuity code with it).
TEST(TopologyCopy, ShellCopyTwinsAcrossFacesAndNotOutOfTheShell)
{
    kv_init();
    const double P[3] = {0, 0, 0}, D[3] = {1, 2, 3};
    KV_SHELL* sh = nullptr;
    ASSERT_EQ(kv_block_corner_diag(P, D, &sh), 0);
    for (int outside = 0; outside < 2; ++outside) {
        SCOPED_TRACE(outside ? "one twin in another shell" : "all twins inside");
        std::vector<Place> src = places(sh);
        ASSERT_EQ(src.size(), 24u);
        KV_SHELL* other = outside ? pillow() : nullptr;
        KV_TEDGE* moved = src[5].te;
        KV_TEDGE* left = moved->twin;
        KV_TEDGE* far = other ? edges_of(other->face0->ob)[0] : nullptr;
        KV_TEDGE* far_twin = far ? far->twin : nullptr;
        if (outside) {
            moved->twin = far;
            left->twin = nullptr;
        }
        KV_SHELL* copy = kv_shell_copy(sh);
        ASSERT_NE(copy, nullptr);
        std::vector<Place> dst = places(copy);
        ASSERT_EQ(dst.size(), src.size());
        for (size_t i = 0; i < src.size(); ++i) {
            KV_TEDGE* st = src[i].te->twin;
            KV_TEDGE* ct = dst[i].te->twin;
            if (!st || index_of(src, st) < 0) {
                EXPECT_EQ(ct, nullptr) << i;
                EXPECT_EQ(dst[i].te->gcon, -1) << i;
                continue;
            }
            ASSERT_NE(ct, nullptr) << i;
            EXPECT_EQ(index_of(dst, ct), index_of(src, st)) << i;
            EXPECT_EQ(ct->twin, dst[i].te) << i;
        }
        if (outside) {
            moved->twin = left;
            left->twin = moved;
            far->twin = far_twin;
            del(other);
        }
        del(copy);
    }
    del(sh);
}

// The single-edge twinning answers whether it linked: 1 for a copied edge
// whose twin's copy is free, 0 once linked, for an edge without a twin, or
// when the edge's twin lies outside the source.
TEST(TopologyCopy, CopyTwinAnswersWhetherItLinked)
{
    kv_init();
    KV_SHELL* sh = pillow();
    KV_SHELL* copy = kv_shell_copy(sh);
    ASSERT_NE(copy, nullptr);
    std::vector<Place> src = places(sh), dst = places(copy);
    ASSERT_EQ(dst.size(), 8u);
    KV_TEDGE* c0 = dst[0].te;
    KV_TEDGE* cw = c0->twin;
    ASSERT_NE(cw, nullptr);
    c0->twin = cw->twin = nullptr;
    EXPECT_EQ(kv_copy_twin(sh, copy, src[0].te, c0), 1);
    EXPECT_EQ(c0->twin, cw);
    EXPECT_EQ(cw->twin, c0);
    EXPECT_EQ(kv_copy_twin(sh, copy, src[0].te, c0), 0);

    KV_FACE* face = natural_face(make_srf(cylinder_data(1, 2)), 1);
    KV_FACE* fc = static_cast<KV_FACE*>(kv_copy(face));
    ASSERT_NE(fc, nullptr);
    std::vector<KV_TEDGE*> s = edges_of(face->ob), c = edges_of(fc->ob);
    ASSERT_EQ(c.size(), 4u);
    c[1]->twin = c[3]->twin = nullptr;
    EXPECT_EQ(kv_face_copy_twin(face, fc, s[0], c[0]), 0);  // no twin
    EXPECT_EQ(kv_face_copy_twin(face, fc, s[1], c[1]), 1);
    EXPECT_EQ(c[1]->twin, c[3]);
    EXPECT_EQ(c[3]->twin, c[1]);
    EXPECT_EQ(kv_face_copy_twin(face, fc, s[3], c[3]), 0);  // already linked
    // A twin on another face is outside the source face.
    c0->twin = cw->twin = nullptr;
    EXPECT_EQ(kv_face_copy_twin(sh->face0, copy->face0, src[0].te, c0), 0);
    EXPECT_EQ(c0->twin, nullptr);
    EXPECT_EQ(kv_copy_twin(sh, copy, src[0].te, c0), 1);
    del(fc);
    del(face);
    del(copy);
    del(sh);
}

TEST(TopologyCopy, FaceCopyRetwinsSeamsAndUnsetsLoneGcon)
{
    kv_init();
    KV_FACE* face = natural_face(make_srf(cylinder_data(1, 2)), 1);
    std::vector<KV_TEDGE*> s = edges_of(face->ob);
    s[1]->gcon = s[3]->gcon = 1;
    s[0]->gcon = 0;  // no twin: the copy resets it
    KV_FACE* copy = static_cast<KV_FACE*>(kv_copy(face));
    ASSERT_NE(copy, nullptr);
    std::vector<KV_TEDGE*> c = edges_of(copy->ob);
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[3]->twin, c[1]);
    EXPECT_EQ(c[1]->twin, c[3]);
    EXPECT_EQ(c[1]->gcon, 1);
    EXPECT_EQ(c[0]->gcon, -1);
    EXPECT_EQ(s[0]->gcon, 0);
    EXPECT_EQ(s[3]->twin, s[1]);
    EXPECT_EQ(copy->next, copy);
    EXPECT_EQ(copy->owner, nullptr);
    EXPECT_TRUE(face_checks(copy));
    del(copy);

    // With the flag, an edge whose twin lies on another face gets a copy of
    // the twin's curve.
    KV_SHELL* sh = pillow();
    KV_FACE* bottom = sh->face0->next;
    KV_FACE* alone = kv_face_copy(bottom, 1);
    KV_FACE* bare = kv_face_copy(bottom, 0);
    for (KV_TEDGE* te : edges_of(alone->ob)) {
        EXPECT_NE(te->edge, nullptr);
        EXPECT_EQ(te->twin, nullptr);
        EXPECT_EQ(te->gcon, -1);
    }
    for (KV_TEDGE* te : edges_of(bare->ob)) EXPECT_EQ(te->edge, nullptr);
    EXPECT_TRUE(face_checks(alone));
    del(alone);
    del(bare);
    del(sh);
    del(face);
}

std::vector<unsigned char> bytes_of(KV_OB* ob)
{
    KV_MEMBUF* buf = kv_write_to_buf(ob);
    if (!buf) return {};
    std::vector<unsigned char> v(buf->data, buf->data + buf->nbytes);
    kv_buf_free(&buf);
    return v;
}

KV_OB* read_bytes(std::vector<unsigned char> v)
{
    KV_MEMBUF buf{static_cast<int32_t>(v.size()), v.data()};
    return kv_read_from_buf(&buf);
}

// Natural boundaries inside their faces, for the stream tests and seeds.
std::vector<KV_FACE*> stream_faces()
{
    const double c[3] = {0, 0, 0};
    return {natural_face(plane_srf(0, 2, 0, 1), 1), natural_face(make_srf(cylinder_data(1, 2)), 1),
            natural_face(make_srf(sphere_data(1, c)), 1)};
}

TEST(TopologyStream, RoundTripsByteForByte)
{
    kv_init();
    for (KV_FACE* face : stream_faces()) {
        std::vector<unsigned char> a = bytes_of(face->ob);
        ASSERT_FALSE(a.empty());
        KV_OB* back = read_bytes(a);
        ASSERT_NE(back, nullptr);
        // Twins are the face's and the shell's to restore: a seam edge
        // read alone has no 3-D curve to compare.
        bool seams = false;
        for (KV_TEDGE* te : edges_of(face->ob)) seams = seams || te->twin;
        EXPECT_EQ(kv_compare(back, face->ob), seams ? 503 : 0);
        EXPECT_EQ(bytes_of(back), a);
        KV_BOUNDARY* b = static_cast<KV_BOUNDARY*>(back);
        EXPECT_EQ(b->next, b);
        for (KV_TEDGE* te : edges_of(b)) {
            EXPECT_EQ(te->owner, b);
            EXPECT_EQ(te->twin, nullptr);
        }
        EXPECT_EQ(kv_num_components(b), 4);
        // Big-endian through a file as well.
        FILE* f = std::tmpfile();
        ASSERT_EQ(kv_write(face->ob, f), 0);
        std::rewind(f);
        KV_OB* from_file = kv_read(f);
        std::fclose(f);
        ASSERT_NE(from_file, nullptr);
        EXPECT_EQ(bytes_of(from_file), a);
        // Every truncated prefix fails cleanly.
        for (size_t n = 0; n < a.size(); n += (n < 64 ? 1 : 7)) {
            std::vector<unsigned char> cut(a.begin(), a.begin() + static_cast<long>(n));
            KV_OB* bad = cut.empty() ? nullptr : read_bytes(cut);
            EXPECT_EQ(bad, nullptr) << n;
            del(bad);
        }
        del(from_file);
        del(back);
        del(face);
    }
}

// A straight edge of the plane face, alone, as a stream: name, presence
// flags and curves, then revedge, gcon, mono (int32) and the two tolerances.
TEST(TopologyStream, HostileTrimmedEdgeBodiesFail)
{
    kv_init();
    KV_FACE* face = natural_face(plane_srf(0, 2, 0, 1), 1);
    KV_TEDGE* te = face->ob->te0;
    std::vector<unsigned char> a = bytes_of(te);
    ASSERT_GT(a.size(), 40u);
    const size_t n = a.size();
    auto patch_i32 = [&](size_t at, int32_t v) {
        std::vector<unsigned char> b = a;
        std::memcpy(&b[at], &v, 4);
        return b;
    };
    auto patch_f64 = [&](size_t at, double v) {
        std::vector<unsigned char> b = a;
        std::memcpy(&b[at], &v, 8);
        return b;
    };
    const size_t flag_at = std::strlen("KV_TEDGE") + 1;
    const std::vector<std::pair<const char*, std::vector<unsigned char>>> bad = {
        {"presence flag 2", patch_i32(flag_at, 2)},
        {"revedge 2", patch_i32(n - 28, 2)},
        {"revedge -1", patch_i32(n - 28, -1)},
        {"gcon 4", patch_i32(n - 24, 4)},
        {"mono 2", patch_i32(n - 20, 2)},
        {"negative e_tol", patch_f64(n - 16, -1e-3)},
        {"negative pe_tol", patch_f64(n - 8, -1.0)},
    };
    for (const auto& b : bad) {
        KV_OB* ob = read_bytes(b.second);
        EXPECT_EQ(ob, nullptr) << b.first;
        del(ob);
    }
    // gcon 3 is written and read, and fails the check.
    KV_OB* g3 = read_bytes(patch_i32(n - 24, 3));
    ASSERT_NE(g3, nullptr);
    EXPECT_EQ(static_cast<KV_TEDGE*>(g3)->gcon, 3);
    del(g3);

    // Members of the wrong class: a 2-D curve as the 3-D edge, a spline as
    // the pedge.
    const double p0[3] = {0, 0, 0}, p1[3] = {1, 0, 0};
    KV_TEDGE* odd = kv_bld_tedge(nullptr, nullptr, nullptr, kv_crv_line_t(0, 1, p0, p1, 2), 0, 0,
                                 -1, 1, nullptr, 0, nullptr);
    std::vector<unsigned char> w = bytes_of(odd);
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(read_bytes(w), nullptr);
    kv_delete(&odd->edge);
    odd->pedge = reinterpret_cast<KV_CURVE*>(kv_bs_line_t(0, 1, p0, p1, 2));
    w = bytes_of(odd);
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(read_bytes(w), nullptr);
    del(odd);

    // Writers refuse what no reader takes.
    te->e_tol = -1;
    EXPECT_TRUE(bytes_of(te).empty());
    te->e_tol = 0;
    te->gcon = 4;
    EXPECT_TRUE(bytes_of(te).empty());
    te->gcon = -1;
    te->revedge = 2;
    EXPECT_TRUE(bytes_of(te).empty());
    te->revedge = 0;
    face->ob->btype = 2;
    EXPECT_TRUE(bytes_of(face->ob).empty());
    face->ob->btype = 0;
    del(face);
}

TEST(TopologyStream, HostileBoundaryBodiesFail)
{
    kv_init();
    // A boundary whose member is a spline, and one with no members.
    const double p0[2] = {0, 0}, p1[2] = {1, 0};
    KV_SPLINE* bs = kv_bs_line_t(0, 1, p0, p1, 2);
    for (int members : {1, 0, -3}) {
        FILE* f = std::tmpfile();
        std::fwrite("KV_BOUNDARY", 1, 12, f);
        kv_write_i32(f, members);
        if (members == 1) kv_write(bs, f);
        kv_write_i32(f, 0);
        kv_write_i32(f, 0);
        std::rewind(f);
        EXPECT_EQ(kv_read(f), nullptr) << members;
        std::fclose(f);
    }
    del(bs);
    // btype 2 as read.
    KV_FACE* face = natural_face(plane_srf(0, 1, 0, 1), 1);
    std::vector<unsigned char> a = bytes_of(face->ob);
    // The btype follows the last edge and precedes the box (int32 2 and
    // 2 x 2 doubles).
    const size_t at = a.size() - 4 - 4 - 32;
    int32_t v = 0;
    std::memcpy(&v, &a[at], 4);
    ASSERT_EQ(v, 0);
    v = 2;
    std::memcpy(&a[at], &v, 4);
    EXPECT_EQ(read_bytes(a), nullptr);
    del(face);
}

TEST(TopologyStream, UnsetRevedgeIsWrittenAsItsGeometryShows)
{
    kv_init();
    // Without curves: 0, and memory keeps -1.
    KV_SURFACE* srf = plane_srf(0, 1, 0, 1);
    KV_BOUNDARY* bnd = kv_srf_natural_bnd(srf, 0);
    KV_OB* back = read_bytes(bytes_of(bnd));
    ASSERT_NE(back, nullptr);
    for (KV_TEDGE* te : edges_of(static_cast<KV_BOUNDARY*>(back))) EXPECT_EQ(te->revedge, 0);
    for (KV_TEDGE* te : edges_of(bnd)) EXPECT_EQ(te->revedge, -1);
    del(back);
    del(bnd);
    // With a curve running against the pedge: 1; along it: 0.
    KV_FACE* face = kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, nullptr);
    KV_BOUNDARY* sq = polygon_bnd({0, 0, 1, 0, 1, 1, 0, 1}, 0, face);
    KV_TEDGE* te = sq->te0;
    te->revedge = -1;
    EXPECT_EQ(kv_te_revedge_to_write(te), 0);
    const double A[3] = {1, 0, 0}, B[3] = {0, 0, 0};
    KV_OB* along = te->edge;
    te->edge = kv_crv_line_t(-1, 0, A, B, 3);
    EXPECT_EQ(kv_te_revedge_to_write(te), 1);
    KV_OB* one = read_bytes(bytes_of(te));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(static_cast<KV_TEDGE*>(one)->revedge, 1);
    EXPECT_EQ(te->revedge, -1);
    del(one);
    // Without a face the domains decide.
    te->owner = nullptr;
    EXPECT_EQ(kv_te_revedge_to_write(te), 1);
    te->owner = sq;
    kv_delete(&te->edge);
    te->edge = along;
    te->revedge = 0;
    del(face);
}

// With BRONT_WRITE_SEEDS set to a folder, writes boundaries and trimmed
// edges as seeds of the object-stream fuzz target (memory and file forms).
TEST(TopologyStream, FuzzSeeds)
{
    const char* dir = std::getenv("BRONT_WRITE_SEEDS");
    if (!dir) GTEST_SKIP() << "BRONT_WRITE_SEEDS not set";
    kv_init();
    const char* names[] = {"plane", "cylinder", "sphere"};
    int i = 0;
    for (KV_FACE* face : stream_faces()) {
        const std::string name = names[i++];
        std::vector<std::pair<std::string, KV_OB*>> obs = {{"bnd_" + name, face->ob},
                                                           {"tedge_" + name, face->ob->te0}};
        for (auto& o : obs) {
            std::vector<unsigned char> a = bytes_of(o.second);
            ASSERT_FALSE(a.empty());
            FILE* f = std::fopen((std::string(dir) + "/buf_" + o.first).c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fputc(0, f);
            std::fwrite(a.data(), 1, a.size(), f);
            std::fclose(f);
            f = std::fopen((std::string(dir) + "/file_" + o.first).c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fputc(1, f);
            ASSERT_EQ(kv_write(o.second, f), 0);
            std::fclose(f);
        }
        del(face);
    }
}

// Each builder and copy with its n-th allocation failing, n = 1, 2, ...:
// null and nothing changed, or the same result as a clean run; the leak
// checker sees what a failed run left.
struct TopoSweep {
    const char* name;
    std::function<KV_SHELL*()> input;
    std::function<KV_OB*(KV_SHELL*)> run;
};

// The edges of the shell with their twins' places, as text.
std::string shape(KV_SHELL* sh)
{
    std::string s;
    std::vector<Place> v = places(sh);
    for (const Place& p : v)
        s += std::to_string(p.f) + std::to_string(p.b) + std::to_string(p.e) + ":" +
             std::to_string(index_of(v, p.te->twin)) + " ";
    return s;
}

KV_SHELL* cylinder_shell()
{
    return kv_bld_shell(nullptr, nullptr, nullptr, 0,
                        natural_face(make_srf(cylinder_data(1, 2)), 1));
}

TEST(TopologyAllocSweep, FailsCleanlyAtEveryAllocation)
{
    kv_init();
    const TopoSweep sweeps[] = {
        {"kv_shell_copy", pillow, [](KV_SHELL* sh) -> KV_OB* { return kv_shell_copy(sh); }},
        {"kv_face_copy", cylinder_shell,
         [](KV_SHELL* sh) -> KV_OB* { return kv_face_copy(sh->face0, 1); }},
        {"kv_faces_copy", pillow, [](KV_SHELL* sh) -> KV_OB* { return kv_faces_copy(sh->face0); }},
        {"kv_srf_natural_bnd", cylinder_shell,
         [](KV_SHELL* sh) -> KV_OB* { return kv_srf_natural_bnd(sh->face0->srf, 1); }},
        {"kv_srf_natural_bnd, sphere",
         [] {
             const double c[3] = {0, 0, 0};
             return kv_bld_shell(nullptr, nullptr, nullptr, 0,
                                 natural_face(make_srf(sphere_data(1, c)), 0));
         },
         [](KV_SHELL* sh) -> KV_OB* { return kv_srf_natural_bnd(sh->face0->srf, 1); }},
        {"kv_bld_face", pillow,
         [](KV_SHELL* sh) -> KV_OB* {
             return kv_bld_face(nullptr, nullptr, nullptr, sh->face0->srf, 0, 0, nullptr);
         }},
        {"boundary through a stream", cylinder_shell,
         [](KV_SHELL* sh) -> KV_OB* {
             KV_MEMBUF* buf = kv_write_to_buf(sh->face0->ob);
             if (!buf) return nullptr;
             KV_OB* ob = kv_read_from_buf(buf);
             kv_buf_free(&buf);
             return ob;
         }},
    };
    for (const TopoSweep& s : sweeps) {
        KV_SHELL* clean_in = s.input();
        const std::string before = shape(clean_in);
        KV_OB* clean = s.run(clean_in);
        ASSERT_NE(clean, nullptr) << s.name;
        int failures = 0;
        for (long n = 1; n < 100000; ++n) {
            KV_SHELL* in = s.input();
            kv_alloc_fail_at(n);
            KV_OB* out = s.run(in);
            const long made = kv_alloc_count();
            kv_alloc_fail_at(0);
            EXPECT_EQ(shape(in), before) << s.name << ", n=" << n;
            if (!out) {
                ++failures;
                EXPECT_GE(made, n) << s.name << ": failure without a failed allocation";
            } else if (kv_type(out) != KV_SHELL_ID && kv_type(out) != KV_FACE_ID) {
                EXPECT_EQ(kv_compare(out, clean), 0) << s.name << ", n=" << n;
            } else {
                EXPECT_EQ(kv_num_components(out), kv_num_components(clean)) << s.name;
            }
            // A face built on the input's surface must not take it along.
            if (out && kv_type(out) == KV_FACE_ID &&
                static_cast<KV_FACE*>(out)->srf == in->face0->srf)
                static_cast<KV_FACE*>(out)->srf = nullptr;
            kv_free_bld_ring(&out);
            KV_OB* i = in;
            kv_delete(&i);
            if (made < n) break;
            if (::testing::Test::HasFailure()) break;
        }
        EXPECT_GT(failures, 0) << s.name;
        if (kv_type(clean) == KV_FACE_ID &&
            static_cast<KV_FACE*>(clean)->srf == clean_in->face0->srf)
            static_cast<KV_FACE*>(clean)->srf = nullptr;
        kv_free_bld_ring(&clean);
        KV_OB* ci = clean_in;
        kv_delete(&ci);
    }
}

}  // namespace

}  // namespace topo_copy_test
