// iges_sol.cpp - the solid primitives 150-168, the solid assembly and the
// B-rep object, the structure entities (subfigures, colours,
// associativities) and the B-rep topology 502-514.
#include <cmath>
#include <cstring>

#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/gkmath.h"
#include "gk/iges/iges_read.h"
#include "gk/transfrm.h"

namespace {

// For failures after MallocEntity: releases the half-filled record attached to the entry and
// passes rc through, so a reader can clean up and return in one statement. Failures before the
// allocation return rc directly, as nothing is attached yet.
int drop_iges_sol(GK_IGES_DE* pDE, int rc)
{
    GK_IGESR_FreeEntity(pDE);
    return rc;
}

// The placement of the round primitives: the rotation taking z to the
// axis, then the translation to the centre.
int round_placement_iges_sol(const double* centre, const double* axis, GK_XFORM place)
{
    double unit[3];
    if (GK_UnitVector(3, axis, unit) != 0) return GK_UNEXPECTED_VALUE;
    const double z[3] = {0, 0, 1};
    GK_XFORM rot, move;
    if (unit[0] == 0.0 && unit[1] == 0.0) {
        // Along z the rotation has no axis of its own (the general routine
        // answers the identity, for -z too): a half turn about x.
        GK_IdentityXform(rot);
        // Negating y and z together keeps this a proper rotation; negating z alone would give a
        // mirror image.
        if (unit[2] < 0.0) rot[1][1] = rot[2][2] = -1.0;
    } else {
        GK_GetVectorToVectorXform(z, unit, rot);
    }
    GK_GetTranslationXform(centre, move);
    // The rotation has to act first. In the other order the centre itself would be swung about the
    // origin.
    GK_MultiplyXform(move, rot, place);
    return 0;
}

// The optional corner, X axis and Z axis of blocks, wedges and ellipsoids
// (read only when the list goes on), normalized, Y = Z x X.
int read_frame_iges_sol(IgesParams& p, double* P, double* X, double* Y, double* Z)
{
    // Three triples in file order: the corner at the origin, the X axis (1, 0, 0) and the Z axis
    // (0, 0, 1). Values left out keep these defaults one by one.
    double v[9] = {0, 0, 0, 1, 0, 0, 0, 0, 1};
    bool more = false;
    int rc = p.goes_on(&more);
    if (rc == 0 && more) rc = p.opt_reals(9, v);
    if (rc != 0) return rc;
    std::memcpy(P, v, 3 * sizeof(double));
    // X and Z are normalized separately and are not made perpendicular to each other. An axis that
    // cannot be normalized counts as bad file data.
    if (GK_UnitVector(3, v + 3, X) != 0 || GK_UnitVector(3, v + 6, Z) != 0) return GK_UNEXPECTED_VALUE;
    double y[3];
    GK_CrossProduct(Z, X, y, nullptr);
    // Y needs its own normalization, since the cross product of unit vectors that are not
    // perpendicular is shorter than 1.
    return GK_UnitVector(3, y, Y) != 0 ? GK_UNEXPECTED_VALUE : 0;
}

// Scaled axes made right-handed: when (X x Y).Z is negative the corner
// moves by Z and Z turns round.
void right_handed_iges_sol(const double* X, const double* Y, double* Z, double* P)
{
    // The solid covers the same space afterwards, because an edge Z from P is also the edge -Z
    // from P + Z. With P at the origin, X and Y along their axes and Z = (0, 0, -2), P becomes (0,
    // 0, -2) and Z becomes (0, 0, 2).
    double xy[3];
    GK_CrossProduct(X, Y, xy, nullptr);
    if (GK_DotProduct(3, xy, Z) < 0.0)
        for (int i = 0; i < 3; ++i) {
            P[i] += Z[i];
            Z[i] = -Z[i];
        }
}

// The optional base centre and axis of cylinders, cones and tori.
int read_axis_iges_sol(IgesParams& p, GK_XFORM place)
{
    // Base centre in 0..2 and axis in 3..5; the defaults are the origin and +z.
    double v[6] = {0, 0, 0, 0, 0, 1};
    bool more = false;
    int rc = p.goes_on(&more);
    if (rc == 0 && more) rc = p.opt_reals(6, v);
    if (rc != 0) return rc;
    return round_placement_iges_sol(v, v + 3, place);
}

// Shared by cylinders and cones: equal rx and ry make both ends circular, with r0 at index 0 and
// r1 at index 1. The placement goes into the frustrum's own xform; the entity's xform keeps the
// identity that MallocEntity gave it.
int frustrum_iges_sol(GK_IGES_DE* pDE, const GK_XFORM place, double h, double r0, double r1)
{
    GK_IGES_ENTITY* e = MallocEntity(pDE, 0, nullptr);
    if (!e) return GK_OUT_OF_MEMORY;
    std::memcpy(e->frustrum.xform, place, sizeof(GK_XFORM));
    e->frustrum.height = h;
    e->frustrum.rx[0] = e->frustrum.ry[0] = r0;
    e->frustrum.rx[1] = e->frustrum.ry[1] = r1;
    return GK_SUCCESS;
}

// Reads count pointers into out. When checked, the first one that names no entry ends the read
// with an error; otherwise any integer is stored. After a failure out is partly filled, and the
// callers drop the record.
int read_pointers_iges_sol(IgesParams& p, int count, int* out, bool checked)
{
    for (int i = 0; i < count; ++i) {
        const int rc = checked ? p.req_pointer(&out[i]) : p.req_int(&out[i]);
        if (rc != 0) return rc;
        // The result is ignored on purpose: the call is made for its side effect of marking the
        // entry as named, which root finding relies on.
        if (!checked) igesr_names(p.f, out[i]);
    }
    return 0;
}

// A pointer that must name an entry of the given type (the entry's type
// and form are looked at; nothing is read).
bool names_type_iges_sol(GK_IGESR_FILE* f, int pointer, int type)
{
    // The validity test must come first, because igesr_entry indexes the table without checking.
    // An entry of the wrong type has already been marked as named when this answers false.
    return igesr_names(f, pointer) && igesr_entry(f, pointer)->type == type;
}

// The warnings of the B-rep entities; reading goes on after each.
void brep_warnings_iges_sol(const GK_IGES_DE* pDE, const char* what, const char* hierarchy)
{
    // A null hierarchy skips that test, for entities whose hierarchy flag does not matter to the
    // reader.
    if (GK_IGES_SubordinateSwitch(pDE) != 1) GK_WARNING("%s is not flagged as physically subordinate. Continuing.", what);
    if (hierarchy && GK_IGES_Hierarchy(pDE) != 1) GK_WARNING("%s", hierarchy);
    if (pDE->xform != 0) GK_WARNING("%s has nonzero transformation. Continuing.", what);
}

}  // namespace

// -------------------------------------------------------------- primitives

int igesr_read_block(GK_IGESR_FILE* f, GK_IGES_DE* pDE)
{
    IgesParams p(f);
    double l[3], P[3], X[3], Y[3], Z[3];
    int rc = p.req_reals(3, l);
    if (rc != 0) return rc;
    // A zero length would give a flat block. Negative lengths are accepted: they turn an edge
    // round, and right_handed_iges_sol puts the orientation right.
    if (l[0] == 0.0 || l[1] == 0.0 || l[2] == 0.0) return GK_UNEXPECTED_VALUE;
    if ((rc = read_frame_iges_sol(p, P, X, Y, Z)) != 0) return rc;
    // From here on X, Y and Z are full edge vectors, no longer unit axes.
    for (int i = 0; i < 3; ++i) {
        X[i] *= l[0];
        Y[i] *= l[1];
        Z[i] *= l[2];
    }
    right_handed_iges_sol(X, Y, Z, P);
    GK_IGES_ENTITY* e = MallocEntity(pDE, 0, nullptr);
    if (!e) return GK_OUT_OF_MEMORY;
    std::memset(e->block.xform, 0, sizeof(GK_XFORM));
    for (int i = 0; i < 3; ++i) {
        // The corners are addressed as 24 doubles in a row, corner k starting at 3 * k. Corners 0
        // to 3 go round the base as P, P + X, P + X + Y and P + Y.
        double* c = &e->block.corner[0][0];
        c[0 + i] = P[i];
        c[3 + i] = P[i] + X[i];
        c[6 + i] = P[i] + X[i] + Y[i];
        c[9 + i] = P[i] + Y[i];
        // Corners 4 to 7 are the base corners moved by Z, so the base must be filled first. For
        // lengths 2, 3, 4 at the origin with default axes, corner 2 is (2, 3, 0) and corner 6 is
        // (2, 3, 4).
        for (int k = 0; k < 4; ++k) c[12 + 3 * k + i] = c[3 * k + i] + Z[i];
    }
    return GK_SUCCESS;
}

int igesr_read_wedge(GK_IGESR_FILE* f, GK_IGES_DE* pDE)
{
    IgesParams p(f);
    double l[4], P[3], X[3], Y[3], Z[3];
    int rc = p.req_reals(4, l);
    if (rc != 0) return rc;
    // l[0] is the length along X at the base edge and l[3] the length at the far Y side. They may
    // not have opposite signs, or the side faces would cross; l[3] = 0 is allowed.
    if (l[0] == 0.0 || l[1] == 0.0 || l[2] == 0.0 || l[0] * l[3] < 0.0) return GK_UNEXPECTED_VALUE;
    if ((rc = read_frame_iges_sol(p, P, X, Y, Z)) != 0) return rc;
    // A negative l[0] is moved into the direction of X, so the code below can count on l[0] > 0.
    // Lengths -4 and -1 along (1, 0, 0) become 4 and 1 along (-1, 0, 0). Y was derived from the
    // old X and stays, so the handedness test below sees the change.
    if (l[0] < 0.0) {
        for (double& x : X) x = -x;
        l[0] = -l[0];
        l[3] = -l[3];
    }
    for (int i = 0; i < 3; ++i) {
        Y[i] *= l[1];
        Z[i] *= l[2];
    }
    // X is still a unit vector here, unlike in igesr_read_block. That is enough, since the test
    // looks at a sign alone and l[0] is positive by now.
    right_handed_iges_sol(X, Y, Z, P);
    GK_IGES_ENTITY* e = MallocEntity(pDE, 0, nullptr);
    if (!e) return GK_OUT_OF_MEMORY;
    std::memset(e->block.xform, 0, sizeof(GK_XFORM));
    // Negating a zero l[3] above leaves -0.0, which this turns into plain 0.
    const double ltx = l[3] > 0.0 ? l[3] : 0.0;
    for (int i = 0; i < 3; ++i) {
        double* c = &e->block.corner[0][0];
        c[0 + i] = P[i];
        c[3 + i] = P[i] + l[0] * X[i];
        // The far side is shortened to ltx: lengths 4, 2, 1 with l[3] = 1 and default axes put
        // corner 1 at (4, 0, 0) and corner 2 at (1, 2, 0). With ltx = 0 corner 2 falls on corner 3
        // and the base is a triangle, still stored as four corners.
        c[6 + i] = P[i] + Y[i] + ltx * X[i];
        c[9 + i] = P[i] + Y[i];
        for (int k = 0; k < 4; ++k) c[12 + 3 * k + i] = c[3 * k + i] + Z[i];
    }
    return GK_SUCCESS;
}

int igesr_read_cylinder(GK_IGESR_FILE* f, GK_IGES_DE* pDE)
{
    IgesParams p(f);
    double hr[2];
    GK_XFORM place;
    int rc = p.req_reals(2, hr);
    if (rc != 0) return rc;
    // Height, then radius. Written as !(x > 0.0) so that a NaN is refused along with zero and
    // negative values.
    if (!(hr[0] > 0.0) || !(hr[1] > 0.0)) return GK_UNEXPECTED_VALUE;
    if ((rc = read_axis_iges_sol(p, place)) != 0) return rc;
    return frustrum_iges_sol(pDE, place, hr[0], hr[1], hr[1]);
}

int igesr_read_cone(GK_IGESR_FILE* f, GK_IGES_DE* pDE)
{
    IgesParams p(f);
    double hr[2], r2 = 0.0;
    GK_XFORM place;
    int rc = p.req_reals(2, hr);
    if (rc != 0) return rc;
    // The list must reach R2, even as an empty parameter.
    if ((rc = p.advance()) != 0) return rc;
    if (p.ended) return GK_UNEXPECTED_VALUE;
    // igesr_read_real is called directly because advance() has already stepped to the value, and
    // because opt_real would turn the result 1 into 0 and hide it from the next line.
    if ((rc = igesr_read_real(f, &r2, false)) < 0) return rc;
    // Marking the list as ended makes goes_on() answer no in read_axis_iges_sol, so the base
    // centre and axis take their defaults.
    if (rc == 1) p.ended = true;
    // The second radius may be 0, which closes the cone to a point; the height and the first
    // radius may not.
    if (!(hr[0] > 0.0) || !(hr[1] > 0.0) || r2 < 0.0) return GK_UNEXPECTED_VALUE;
    if ((rc = read_axis_iges_sol(p, place)) != 0) return rc;
    return frustrum_iges_sol(pDE, place, hr[0], hr[1], r2);
}

int igesr_read_sphere(GK_IGESR_FILE* f, GK_IGES_DE* pDE)
{
    IgesParams p(f);
    double r = 0.0, c[3] = {0, 0, 0};
    bool more = false;
    int rc = p.req_real(&r);
    if (rc == 0) rc = p.goes_on(&more);
    if (rc == 0 && more) rc = p.opt_reals(3, c);
    if (rc != 0) return rc;
    if (!(r > 0.0)) return GK_UNEXPECTED_VALUE;
    GK_IGES_ENTITY* e = MallocEntity(pDE, 0, nullptr);
    if (!e) return GK_OUT_OF_MEMORY;
    // A sphere needs no axes, so its placement is a pure translation to the centre, the origin
    // when none is given.
    GK_GetTranslationXform(c, e->sphere.xform);
    e->sphere.radius = r;
    return GK_SUCCESS;
}

int igesr_read_torus(GK_IGESR_FILE* f, GK_IGES_DE* pDE)
{
    IgesParams p(f);
    double r[2];
    GK_XFORM place;
    int rc = p.req_reals(2, r);
    if (rc != 0) return rc;
    // Signs are dropped before the comparison, so radii 5 and -2 are read as 5 and 2.
    r[0] = std::fabs(r[0]);
    r[1] = std::fabs(r[1]);
    // The tube must be thinner than the ring, or the surface would meet itself. This also excludes
    // a major radius of 0, since no absolute value lies below it.
    if (!(r[1] < r[0]) || r[1] == 0.0) return GK_UNEXPECTED_VALUE;
    if ((rc = read_axis_iges_sol(p, place)) != 0) return rc;
    GK_IGES_ENTITY* e = MallocEntity(pDE, 0, nullptr);
    if (!e) return GK_OUT_OF_MEMORY;
    std::memcpy(e->torus.xform, place, sizeof place);
    e->torus.maj_radius = r[0];
    e->torus.min_radius = r[1];
    return GK_SUCCESS;
}

int igesr_read_ellipsoid(GK_IGESR_FILE* f, GK_IGES_DE* pDE)
{
    IgesParams p(f);
    double l[3], P[3], X[3], Y[3], Z[3];
    int rc = p.req_reals(3, l);
    if (rc != 0) return rc;
    // Unlike the lengths of a block, negative values are refused here.
    if (!(l[0] > 0.0) || !(l[1] > 0.0) || !(l[2] > 0.0)) return GK_UNEXPECTED_VALUE;
    if ((rc = read_frame_iges_sol(p, P, X, Y, Z)) != 0) return rc;
    GK_IGES_ENTITY* e = MallocEntity(pDE, 0, nullptr);
    if (!e) return GK_OUT_OF_MEMORY;
    GK_IdentityXform(e->sphere.xform);
    // The ellipsoid is stored as a unit sphere under a scaling transformation: the columns are the
    // axes times their half lengths, then the centre. With l[0] = 2 the sphere's point (1, 0, 0)
    // goes to P + 2X. The transformation is therefore not rigid in general, and the radius of 1
    // means little without it.
    for (int i = 0; i < 3; ++i) {
        e->sphere.xform[i][0] = X[i] * l[0];
        e->sphere.xform[i][1] = Y[i] * l[1];
        e->sphere.xform[i][2] = Z[i] * l[2];
        e->sphere.xform[i][3] = P[i];
    }
    e->sphere.radius = 1.0;
    return GK_SUCCESS;
}

// -------------------------------------------------------------- structures

int igesr_read_assembly(GK_IGESR_FILE* f, GK_IGES_DE* pDE)
{
    if (pDE->form != 0) return GK_NOT_SUPPORTED;
    IgesParams p(f);
    int n = 0;
    int rc = p.req_int(&n);
    if (rc != 0) return rc;
    // Each member takes at least one character, so a larger count cannot be true; checking it here
    // keeps a damaged count from driving the allocation.
    if (n < 1 || n > igesr_values_left(f)) return GK_UNEXPECTED_VALUE;
    void* extra = nullptr;
    // One allocation holds two arrays of n ints, the members and then their matrices, so freeing
    // the entity releases both.
    GK_IGES_ENTITY* e = MallocEntity(pDE, 2 * sizeof(int) * static_cast<size_t>(n), &extra);
    if (!e) return GK_OUT_OF_MEMORY;
    GK_IGES_ASSEMBLY& a = e->assembly;
    a.count = n;
    a.items = static_cast<int*>(extra);
    a.matrices = a.items + n;
    if ((rc = read_pointers_iges_sol(p, n, a.items, true)) != 0) return drop_iges_sol(pDE, rc);
    for (int i = 0; i < n; ++i) {
        // Matrices are optional. Once the list has ended, opt_int leaves its target alone, and the
        // zeroed block already says 0, no matrix, for the remaining members.
        if ((rc = p.opt_int(&a.matrices[i])) != 0) return drop_iges_sol(pDE, rc);
        if (a.matrices[i] != 0 && !igesr_names(f, a.matrices[i]))
            return drop_iges_sol(pDE, GK_UNEXPECTED_VALUE);
    }
    return GK_SUCCESS;
}

int igesr_read_brep_object(GK_IGESR_FILE* f, GK_IGES_DE* pDE)
{
    IgesParams p(f);
    int shell = 0, sof = 0, n = 0;
    int rc = p.req_pointer(&shell);
    if (rc == 0) rc = p.req_int(&sof);
    if (rc == 0) rc = p.req_int(&n);
    if (rc != 0) return rc;
    // The product is formed in 64 bits so that a huge n cannot wrap round and pass. n may be 0, a
    // solid without voids.
    if (n < 0 || int64_t{2} * n > igesr_values_left(f)) return GK_UNEXPECTED_VALUE;
    const int count = n + 1;
    void* extra = nullptr;
    GK_IGES_ENTITY* e = MallocEntity(pDE, 2 * sizeof(int) * static_cast<size_t>(count), &extra);
    if (!e) return GK_OUT_OF_MEMORY;
    GK_IGES_BREP_OBJECT& b = e->brep;
    b.count = count;
    b.items = static_cast<int*>(extra);
    b.reversed = b.items + count;
    b.items[0] = shell;
    // The file's flag is nonzero for agreement, so its sense is inverted for storage. The list
    // 3,1,1,5,0 gives items 3, 5 and reversed 0, 1.
    b.reversed[0] = sof == 0;
    for (int i = 1; i < count; ++i) {
        int of = 0;
        if ((rc = p.req_pointer(&b.items[i])) != 0 || (rc = p.req_int(&of)) != 0) return drop_iges_sol(pDE, rc);
        b.reversed[i] = of == 0;
    }
    return GK_SUCCESS;
}

int igesr_read_subfigure(GK_IGESR_FILE* f, GK_IGES_DE* pDE)
{
    IgesParams p(f);
    // A length of -1 means that no name was given, which stays distinct from a name of length 0.
    int depth = 0, n = 0, length = -1;
    // The name comes before the member count, and the block's size depends on both, so the name
    // waits here until the block exists.
    char name[256];
    int rc = p.req_int(&depth);
    if (rc == 0) rc = p.advance();
    if (rc != 0) return rc;
    if (p.ended) return GK_UNEXPECTED_VALUE;
    // A delimiter right here is an empty parameter: the name is left out and length stays -1.
    if (igesr_peek(f) != f->param_delimiter) {
        if ((rc = igesr_read_hollerith_count(f, &length)) != 0) return rc;
        // 255 characters and the terminator just fill the buffer.
        if (length > 255) return GK_UNEXPECTED_VALUE;
        if ((rc = igesr_read_chars(f, length, name, sizeof name)) != 0) return rc;
    }
    if ((rc = p.req_int(&n)) != 0) return rc;
    if (n < 1 || n > igesr_values_left(f)) return GK_UNEXPECTED_VALUE;
    const size_t name_bytes = length >= 0 ? static_cast<size_t>(length) + 1 : 0;
    void* extra = nullptr;
    GK_IGES_ENTITY* e = MallocEntity(pDE, sizeof(int) * static_cast<size_t>(n) + name_bytes, &extra);
    if (!e) return GK_OUT_OF_MEMORY;
    GK_IGES_SUBFIGURE& s = e->subfigure;
    s.depth = depth;
    s.count = n;
    s.members = static_cast<int*>(extra);
    if (length >= 0) {
        // The name sits behind the members because chars can start at any address, whereas ints
        // placed after a name of odd length could be misaligned.
        s.name = reinterpret_cast<char*>(s.members + n);
        std::memcpy(s.name, name, name_bytes);
    }
    // Members are not checked: a subfigure may name entities of any kind.
    if ((rc = read_pointers_iges_sol(p, n, s.members, false)) != 0) return drop_iges_sol(pDE, rc);
    return GK_SUCCESS;
}

int igesr_read_color(GK_IGESR_FILE* f, GK_IGES_DE* pDE)
{
    if (pDE->form != 0) return GK_NOT_SUPPORTED;
    IgesParams p(f);
    double c[3];
    int length = -1;
    bool more = false;
    int rc = p.req_reals(3, c);
    if (rc == 0) rc = p.goes_on(&more);
    if (rc == 0 && more) rc = p.advance();
    if (rc != 0) return rc;
    // The name is left out in three ways: the list stops after blue, it ends right after a
    // delimiter, or the parameter is empty. Each leaves length at -1 and the name null.
    if (more && !p.ended && igesr_peek(f) != f->param_delimiter &&
        (rc = igesr_read_hollerith_count(f, &length)) != 0)
        return rc;
    void* extra = nullptr;
    GK_IGES_ENTITY* e = MallocEntity(pDE, length >= 0 ? static_cast<size_t>(length) + 1 : 0, &extra);
    if (!e) return GK_OUT_OF_MEMORY;
    // The file gives percentages: 50 is stored as 0.5.
    e->color.red = static_cast<float>(c[0] / 100.0);
    e->color.green = static_cast<float>(c[1] / 100.0);
    e->color.blue = static_cast<float>(c[2] / 100.0);
    if (length >= 0) {
        e->color.name = static_cast<char*>(extra);
        // The name is the last thing read, so its length is known before the allocation and it can
        // go straight into the block, without the buffer a subfigure needs.
        if ((rc = igesr_read_chars(f, length, e->color.name, length + 1)) != 0) return drop_iges_sol(pDE, rc);
    }
    return GK_SUCCESS;
}

int igesr_read_associativity(GK_IGESR_FILE* f, GK_IGES_DE* pDE)
{
    const int form = pDE->form;
    // The four forms accepted share one layout, a count followed by that many pointers.
    if (form != 1 && form != 7 && form != 14 && form != 15) return GK_NOT_SUPPORTED;
    IgesParams p(f);
    int n = 0;
    int rc = p.req_int(&n);
    if (rc != 0) return rc;
    if (n < 1 || n > igesr_values_left(f)) return GK_UNEXPECTED_VALUE;
    void* extra = nullptr;
    GK_IGES_ENTITY* e = MallocEntity(pDE, sizeof(int) * static_cast<size_t>(n), &extra);
    if (!e) return GK_OUT_OF_MEMORY;
    e->associativity.count = n;
    e->associativity.members = static_cast<int*>(extra);
    // Unlike the members of a subfigure, each of these must name an entry, or the whole record is
    // dropped.
    if ((rc = read_pointers_iges_sol(p, n, e->associativity.members, true)) != 0) return drop_iges_sol(pDE, rc);
    return GK_SUCCESS;
}

int igesr_read_instance(GK_IGESR_FILE* f, GK_IGES_DE* pDE)
{
    IgesParams p(f);
    int definition = 0;
    // The translation comes first and the scale last; left out, they mean no shift and a scale of
    // 1.
    double v[4] = {0, 0, 0, 1.0};
    bool more = false;
    int rc = p.req_int(&definition);
    if (rc == 0) rc = p.goes_on(&more);
    if (rc != 0) return rc;
    // The definition has to be a 308, and the list may not stop right after it, although the
    // values that follow can be empty.
    if (!names_type_iges_sol(f, definition, 308) || !more) return GK_UNEXPECTED_VALUE;
    if ((rc = p.opt_reals(4, v)) != 0) return rc;
    // A scale of 0 would shrink the whole instance to a point.
    if (v[3] == 0.0) return GK_UNEXPECTED_VALUE;
    GK_IGES_ENTITY* e = MallocEntity(pDE, 0, nullptr);
    if (!e) return GK_OUT_OF_MEMORY;
    e->instance.definition = definition;
    e->instance.scale = v[3];
    // Copies three doubles, the size of the translation; the scale in v[3] stays out.
    std::memcpy(e->instance.translation, v, sizeof e->instance.translation);
    return GK_SUCCESS;
}

// ------------------------------------------------------------ B-rep topology

int ReadEntity502(GK_IGESR_FILE* f, GK_IGES_DE* pDE)
{
    if (pDE->form != 1) return GK_NOT_SUPPORTED;
    brep_warnings_iges_sol(pDE, "ReadEntity502: Vertex list", nullptr);
    IgesParams p(f);
    int n = 0;
    int rc = p.req_int(&n);
    if (rc != 0) return rc;
    // A vertex takes three values, so the count is tested against a third of what the file can
    // still hold.
    if (n < 1 || int64_t{3} * n > igesr_values_left(f)) return GK_UNEXPECTED_VALUE;
    void* extra = nullptr;
    GK_IGES_ENTITY* e = MallocEntity(pDE, 3 * sizeof(double) * static_cast<size_t>(n), &extra);
    if (!e) return GK_OUT_OF_MEMORY;
    e->vertex_list.count = n;
    e->vertex_list.points = static_cast<double*>(extra);
    if ((rc = p.req_reals(3 * n, e->vertex_list.points)) != 0) return drop_iges_sol(pDE, rc);
    return GK_SUCCESS;
}

namespace {

// The vertex count of the 502 list a pointer names (the list is read).
int vertex_count_iges_sol(GK_IGESR_FILE* f, int pointer, int* count)
{
    // The pointer must already be known to name a 502, as the record is read through its
    // vertex_list fields. Running out of memory is passed on as it is, while any other failure to
    // read the list becomes an unexpected value in the entity that refers to it.
    GK_IGES_ENTITY* e = nullptr;
    const int rc = GK_IGESR_GetEntity(f, igesr_entry(f, pointer), &e);
    if (rc == GK_OUT_OF_MEMORY) return rc;
    if (rc != GK_SUCCESS || !e) return GK_UNEXPECTED_VALUE;
    *count = e->vertex_list.count;
    return 0;
}

}  // namespace

int ReadEntity504(GK_IGESR_FILE* f, GK_IGES_DE* pDE)
{
    brep_warnings_iges_sol(pDE, "ReadEntity504: Edge list",
                           "ReadEntity504: Edge list hieratchy flag is not 01. Continuing.");
    IgesParams p(f);
    int n = 0;
    int rc = p.req_int(&n);
    if (rc != 0) return rc;
    if (n < 1 || int64_t{5} * n > igesr_values_left(f)) return GK_UNEXPECTED_VALUE;
    void* extra = nullptr;
    GK_IGES_ENTITY* e = MallocEntity(pDE, sizeof(GK_IGES_EDGE) * static_cast<size_t>(n), &extra);
    if (!e) return GK_OUT_OF_MEMORY;
    e->edge_list.count = n;
    GK_IGES_EDGE* edges = e->edge_list.edges = static_cast<GK_IGES_EDGE*>(extra);
    for (int i = 0; i < n; ++i) {
        GK_IGES_EDGE& g = edges[i];
        // The targets in file order, so one loop can read all five.
        int* v[5] = {&g.curve, &g.start_list, &g.start_index, &g.end_list, &g.end_index};
        for (int k = 0; k < 5; ++k)
            if ((rc = p.req_int(v[k])) != 0) return drop_iges_sol(pDE, rc);
        // The entries are looked at by type alone here. The lists themselves are fetched after the
        // last edge, because fetching may read another entity through the same f while this one's
        // parameters are still being walked.
        if (!igesr_names(f, g.curve) || !igesr_is_curve_entry(igesr_entry(f, g.curve)) ||
            !names_type_iges_sol(f, g.start_list, 502) || !names_type_iges_sol(f, g.end_list, 502) ||
            g.start_index < 1 || g.end_index < 1)
            return drop_iges_sol(pDE, GK_UNEXPECTED_VALUE);
    }
    // Every vertex index within the list it names.
    for (int i = 0; i < n; ++i) {
        int count = 0;
        if ((rc = vertex_count_iges_sol(f, edges[i].start_list, &count)) != 0) return drop_iges_sol(pDE, rc);
        // Indices count from 1, so one equal to count is valid: a list of 8 vertices takes 1 to 8.
        if (edges[i].start_index > count) return drop_iges_sol(pDE, GK_UNEXPECTED_VALUE);
        if ((rc = vertex_count_iges_sol(f, edges[i].end_list, &count)) != 0) return drop_iges_sol(pDE, rc);
        if (edges[i].end_index > count) return drop_iges_sol(pDE, GK_UNEXPECTED_VALUE);
    }
    return GK_SUCCESS;
}

namespace {

// The loop's elements as read: TYPE, EDGE, NDX, OF, K, then K curves
// (the ISOP flags are not kept), in a list grown 512 ints at a time.
struct LOOP_SCRATCH_IGES_SOL {
    int* v = nullptr;
    int64_t count = 0;
    int64_t room = 0;
    // Frees the list on every way out of ReadEntity508, including the early error returns.
    ~LOOP_SCRATCH_IGES_SOL() { gk_free(v); }
    bool push(int x)
    {
        if (count == room) {
            // The result goes into a separate pointer: when growing fails, v still owns the old
            // list and the destructor releases it.
            auto* grown = static_cast<int*>(gk_realloc(v, sizeof(int) * static_cast<size_t>(room + 512)));
            if (!grown) return false;
            v = grown;
            room += 512;
        }
        v[count++] = x;
        return true;
    }
};

}  // namespace

// Works in two passes. The first reads and checks the whole parameter list into scratch, since the
// number of curves per element is not known beforehand; the second builds the entries and fetches
// the edge and vertex lists they refer to. Fetching waits until this loop's own parameters are
// done, because it uses the same f.
int ReadEntity508(GK_IGESR_FILE* f, GK_IGES_DE* pDE)
{
    brep_warnings_iges_sol(pDE, "ReadEntity508: Loop", nullptr);
    IgesParams p(f);
    int n = 0;
    int rc = p.req_int(&n);
    if (rc != 0) return rc;
    if (n < 1 || int64_t{5} * n > igesr_values_left(f)) return GK_UNEXPECTED_VALUE;
    LOOP_SCRATCH_IGES_SOL list;
    for (int i = 0; i < n; ++i) {
        int v[5];
        for (int k = 0; k < 5; ++k)
            if ((rc = p.req_int(&v[k])) != 0) return rc;
        const int type = v[0], edge = v[1], ndx = v[2], K = v[4];
        // Type 0 takes an edge from a 504 list and type 1 a vertex from a 502 list; any other type
        // gives 0 and is refused.
        const int wanted = type == 0 ? 504 : (type == 1 ? 502 : 0);
        // Just the lower bound of ndx can be tested now; the upper one needs the named list and is
        // left to the second pass. K is bounded by two values per curve, a flag and a pointer.
        if (!wanted || !names_type_iges_sol(f, edge, wanted) || ndx < 1 || K < 0 ||
            int64_t{2} * K > igesr_values_left(f))
            return GK_UNEXPECTED_VALUE;
        for (int k = 0; k < 5; ++k)
            if (!list.push(v[k])) return GK_OUT_OF_MEMORY;
        for (int k = 0; k < K; ++k) {
            int isop = 0, curve = 0;
            // The flag is read to get past it and then dropped.
            if ((rc = p.req_int(&isop)) != 0 || (rc = p.req_int(&curve)) != 0) return rc;
            if (!igesr_names(f, curve) || !igesr_is_curve_entry(igesr_entry(f, curve)))
                return GK_UNEXPECTED_VALUE;
            if (!list.push(curve)) return GK_OUT_OF_MEMORY;
        }
    }
    void* extra = nullptr;
    GK_IGES_ENTITY* e = MallocEntity(pDE, sizeof(GK_IGES_BOUNDARY_ENTRY) * static_cast<size_t>(n), &extra);
    if (!e) return GK_OUT_OF_MEMORY;
    e->loop.count = n;
    e->loop.entries = static_cast<GK_IGES_BOUNDARY_ENTRY*>(extra);
    const int* at = list.v;
    for (int i = 0; i < n; ++i) {
        GK_IGES_BOUNDARY_ENTRY* b = &e->loop.entries[i];
        const int type = at[0], edge = at[1], ndx = at[2], of = at[3], K = at[4];
        const int* curves = at + 5;
        // Elements differ in length, so the walk steps by 5 + K. If the first element has one
        // curve, the second starts at int 6. The step relies on the first pass having stored
        // exactly K curves.
        at += 5 + K;
        GK_IGES_ENTITY* named = nullptr;
        rc = GK_IGESR_GetEntity(f, igesr_entry(f, edge), &named);
        if (rc == GK_OUT_OF_MEMORY) return drop_iges_sol(pDE, rc);
        if (rc != GK_SUCCESS || !named) return drop_iges_sol(pDE, GK_UNEXPECTED_VALUE);
        if (type == 1) {
            if (ndx > named->vertex_list.count) return drop_iges_sol(pDE, GK_UNEXPECTED_VALUE);
            b->is_vertex = 1;
            // A vertex is copied by value, so the loop does not depend on the list's storage
            // later. Index 2 reads doubles 3 to 5.
            std::memcpy(b->vertex, named->vertex_list.points + 3 * static_cast<size_t>(ndx - 1), sizeof b->vertex);
        } else {
            if (ndx > named->edge_list.count) return drop_iges_sol(pDE, GK_UNEXPECTED_VALUE);
            // The edge is resolved to its curve here; the entry keeps the curve's DE pointer, not
            // the edge list or the index.
            b->curve = named->edge_list.edges[ndx - 1].curve;
            b->reversed = of == 0;
        }
        // Entries not reached yet are still zero from the allocation, so dropping the record
        // halfway finds no stray curve blocks in them.
        if ((rc = igesr_entry_pcurves(b, K)) != 0) return drop_iges_sol(pDE, rc);
        if (K) std::memcpy(b->pcurves, curves, sizeof(int) * static_cast<size_t>(K));
        // Without parameter curves the model-space side is all there is, so it is marked as
        // preferred; otherwise the entry keeps 0, no preference.
        if (K == 0) b->preference = 1;
    }
    return GK_SUCCESS;
}

int ReadEntity510(GK_IGESR_FILE* f, GK_IGES_DE* pDE)
{
    brep_warnings_iges_sol(pDE, "ReadEntity510: Face", nullptr);
    IgesParams p(f);
    int surface = 0, n = 0, of = 0;
    int rc = p.req_int(&surface);
    if (rc == 0) rc = p.req_int(&n);
    if (rc == 0) rc = p.req_int(&of);
    if (rc != 0) return rc;
    if (!igesr_names(f, surface)) return GK_UNEXPECTED_VALUE;
    const GK_IGES_DE* s = igesr_entry(f, surface);
    // Surface types a face may lie on. A ruled surface is accepted in form 1 but not in form 0,
    // and a type 108 plane is refused where the 190 plane surface is taken.
    switch (s->type) {
    case 114: case 120: case 122: case 128: case 140: case 190: case 192: case 194: case 196: case 198: break;
    case 118:
        if (s->form == 1) break;
        return GK_UNEXPECTED_VALUE;
    default: return GK_UNEXPECTED_VALUE;
    }
    if (n < 1 || n > igesr_values_left(f)) return GK_UNEXPECTED_VALUE;
    void* extra = nullptr;
    GK_IGES_ENTITY* e = MallocEntity(pDE, sizeof(int) * static_cast<size_t>(n), &extra);
    if (!e) return GK_OUT_OF_MEMORY;
    GK_IGES_TRIMMED_FACE& face = e->face;
    face.tag = 510;
    face.surface = surface;
    // A flag other than 1 becomes 2, no outer loop marked. The value 0 would say something else,
    // that the surface's own boundary bounds the face.
    face.outer = of == 1 ? 1 : 2;
    face.count = n;
    face.boundaries = static_cast<int*>(extra);
    for (int i = 0; i < n; ++i) {
        if ((rc = p.req_int(&face.boundaries[i])) != 0) return drop_iges_sol(pDE, rc);
        // Checks that the pointer names a 508 entry; the loop itself is not read here.
        if (!names_type_iges_sol(f, face.boundaries[i], 508)) return drop_iges_sol(pDE, GK_UNEXPECTED_VALUE);
    }
    return GK_SUCCESS;
}

int ReadEntity514(GK_IGESR_FILE* f, GK_IGES_DE* pDE)
{
    brep_warnings_iges_sol(pDE, "ReadEntity514: Shell", nullptr);
    IgesParams p(f);
    int n = 0;
    int rc = p.req_int(&n);
    if (rc != 0) return rc;
    if (n < 1 || int64_t{2} * n > igesr_values_left(f)) return GK_UNEXPECTED_VALUE;
    void* extra = nullptr;
    GK_IGES_ENTITY* e = MallocEntity(pDE, 2 * sizeof(int) * static_cast<size_t>(n), &extra);
    if (!e) return GK_OUT_OF_MEMORY;
    // Shares the record of the solid assembly. matrices is not set and stays null from the zeroed
    // block.
    GK_IGES_ASSEMBLY& a = e->assembly;
    a.count = n;
    a.items = static_cast<int*>(extra);
    a.reversed = a.items + n;
    // Faces and flags alternate in the file but are kept in two arrays: 2,7,1,9,0 gives items 7, 9
    // and reversed 0, 1.
    for (int i = 0; i < n; ++i) {
        int of = 0;
        if ((rc = p.req_int(&a.items[i])) != 0 || (rc = p.req_int(&of)) != 0) return drop_iges_sol(pDE, rc);
        if (!names_type_iges_sol(f, a.items[i], 510)) return drop_iges_sol(pDE, GK_UNEXPECTED_VALUE);
        a.reversed[i] = of == 0;
    }
    return GK_SUCCESS;
}
