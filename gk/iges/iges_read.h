// iges_read.h - what the entity readers share: a walk over one entity's
// parameter list, the bound on counts read from the file, the knot-vector
// fix, check and repair of the spline entities, and the readers the type
// table calls.
#pragma once

#include <cstdint>

#include "gk/gk_types.h"
#include "gk/iges/iges_ent.h"
#include "gk/iges/igesr.h"
#include "gk/iges/igesr_cursor.h"

// Whether a DE pointer read from an entity's parameters names an entry;
// the entry named is marked so (GK_IGESR_FindRoots).
inline bool igesr_names(GK_IGESR_FILE* f, int pointer)
{
    if (!GK_IGES_IsValidDEPointer(f, pointer)) return false;
    f->DE[pointer / 2].named = 1;
    return true;
}

// The parameters after the entity type, one at a time.  Each read first
// steps over the delimiter before its value; at the record delimiter the
// list has ended: a required value is then GK_UNEXPECTED_VALUE and an
// optional one keeps its default.
struct IgesParams {
    GK_IGESR_FILE* f;
    bool first = true;
    bool ended = false;

    explicit IgesParams(GK_IGESR_FILE* file) : f(file) {}

    int advance()
    {
        if (ended) return 0;
        int rc = igesr_skip_blanks(f);
        if (rc != 0) return rc;
        if (igesr_is_end(f)) {
            ended = true;
            return 0;
        }
        if (!first && (rc = igesr_expect_delimiter(f)) != 0) return rc;
        first = false;
        // "1,;": the list ends after the delimiter.
        if ((rc = igesr_skip_blanks(f)) != 0) return rc;
        if (igesr_is_end(f)) ended = true;
        return 0;
    }
    // Whether another parameter follows (nothing is read).
    int goes_on(bool* yes)
    {
        *yes = false;
        if (ended) return 0;
        const int rc = igesr_skip_blanks(f);
        if (rc != 0) return rc;
        *yes = !igesr_is_end(f);
        return 0;
    }
    int req_int(int* v)
    {
        const int rc = advance();
        if (rc != 0) return rc;
        if (ended) return GK_UNEXPECTED_VALUE;
        return igesr_read_int(f, v, true);
    }
    int opt_int(int* v)
    {
        const int rc = advance();
        if (rc != 0 || ended) return rc;
        return igesr_read_int(f, v, false) < 0 ? GK_UNEXPECTED_VALUE : 0;
    }
    int req_real(double* v)
    {
        const int rc = advance();
        if (rc != 0) return rc;
        if (ended) return GK_UNEXPECTED_VALUE;
        return igesr_read_real(f, v, true);
    }
    int opt_real(double* v)
    {
        const int rc = advance();
        if (rc != 0 || ended) return rc;
        const int r = igesr_read_real(f, v, false);
        return r < 0 ? r : 0;
    }
    int req_reals(int n, double* v)
    {
        for (int i = 0; i < n; ++i) {
            const int rc = req_real(&v[i]);
            if (rc != 0) return rc;
        }
        return 0;
    }
    int opt_reals(int n, double* v)
    {
        for (int i = 0; i < n; ++i) {
            const int rc = opt_real(&v[i]);
            if (rc != 0) return rc;
        }
        return 0;
    }
    // A required DE pointer that names an entry.
    int req_pointer(int* v)
    {
        const int rc = req_int(v);
        if (rc != 0) return rc;
        return igesr_names(f, *v) ? 0 : GK_UNEXPECTED_VALUE;
    }
};

// At most how many values the P records from the cursor on can still hold
// (each takes at least one character): a count read from the file that
// asks for more is refused before anything is allocated.
inline int64_t igesr_values_left(const GK_IGESR_FILE* f)
{
    const int64_t records = (f->file_end - f->next_record) / f->record_length + 1;
    return records * f->data_columns;
}

// The entry a valid DE pointer names.
inline GK_IGES_DE* igesr_entry(GK_IGESR_FILE* f, int pointer) { return &f->DE[pointer / 2]; }

// Knot vectors of order + n - 2 knots (order, n control points).
// The fix after reading: ends clamped into the domain, decreasing knots
// lowered; GK_UNEXPECTED_VALUE when the domain is empty.
int igesr_fix_knots(int order, int n, double* knot);
// 0, or -2 to -7 (too few control points, empty first span, empty last
// span, empty domain, decreasing knots, an inner knot of full multiplicity).
int igesr_check_knots(int order, int n, const double* knot);
// Empty end spans and inner knots of full multiplicity removed with their
// control points, the check run again, then the curve trimmed to [a, b]
// clipped to its domain.  The curve's rows may be whole rows of a surface
// (dim the row's doubles, non-rational).  0, the check's code, or the
// trim's failure.
int igesr_repair_knots(double a, double b, GK_NURB* curve);

// Curve entities a loop or an edge may name: 100, 102, 104, 110, 112, 126,
// 130 and the curve forms of 106.
bool igesr_is_curve_entry(const GK_IGES_DE* de);

// The boundary entries' own blocks of parameter curves.
void igesr_free_entry_pcurves(GK_IGES_BOUNDARY_ENTRY* entries, int count);
// K parameter-curve pointers for an entry: its room, or a block of its own.
int igesr_entry_pcurves(GK_IGES_BOUNDARY_ENTRY* entry, int count);

int igesr_read_arc(GK_IGESR_FILE* f, GK_IGES_DE* pDE);
int igesr_read_composite(GK_IGESR_FILE* f, GK_IGES_DE* pDE);
int igesr_read_conic(GK_IGESR_FILE* f, GK_IGES_DE* pDE);
int igesr_read_copious(GK_IGESR_FILE* f, GK_IGES_DE* pDE);
int igesr_read_spline_curve(GK_IGESR_FILE* f, GK_IGES_DE* pDE);
int igesr_read_bspline_curve(GK_IGESR_FILE* f, GK_IGES_DE* pDE);
int igesr_read_offset_curve(GK_IGESR_FILE* f, GK_IGES_DE* pDE);

int igesr_read_plane(GK_IGESR_FILE* f, GK_IGES_DE* pDE);
int igesr_read_spline_surface(GK_IGESR_FILE* f, GK_IGES_DE* pDE);
int igesr_read_ruled(GK_IGESR_FILE* f, GK_IGES_DE* pDE);
int igesr_read_revolution(GK_IGESR_FILE* f, GK_IGES_DE* pDE);
int igesr_read_tabulated(GK_IGESR_FILE* f, GK_IGES_DE* pDE);
int igesr_read_bspline_surface(GK_IGESR_FILE* f, GK_IGES_DE* pDE);
int igesr_read_offset_surface(GK_IGESR_FILE* f, GK_IGES_DE* pDE);
int igesr_read_boundary(GK_IGESR_FILE* f, GK_IGES_DE* pDE);
int igesr_read_curve_on_surface(GK_IGESR_FILE* f, GK_IGES_DE* pDE);
int igesr_read_bounded_surface(GK_IGESR_FILE* f, GK_IGES_DE* pDE);
int igesr_read_trimmed_surface(GK_IGESR_FILE* f, GK_IGES_DE* pDE);
int igesr_read_analytic_surface(GK_IGESR_FILE* f, GK_IGES_DE* pDE);

int igesr_read_block(GK_IGESR_FILE* f, GK_IGES_DE* pDE);
int igesr_read_wedge(GK_IGESR_FILE* f, GK_IGES_DE* pDE);
int igesr_read_cylinder(GK_IGESR_FILE* f, GK_IGES_DE* pDE);
int igesr_read_cone(GK_IGESR_FILE* f, GK_IGES_DE* pDE);
int igesr_read_sphere(GK_IGESR_FILE* f, GK_IGES_DE* pDE);
int igesr_read_torus(GK_IGESR_FILE* f, GK_IGES_DE* pDE);
int igesr_read_ellipsoid(GK_IGESR_FILE* f, GK_IGES_DE* pDE);
int igesr_read_assembly(GK_IGESR_FILE* f, GK_IGES_DE* pDE);
int igesr_read_brep_object(GK_IGESR_FILE* f, GK_IGES_DE* pDE);
int igesr_read_subfigure(GK_IGESR_FILE* f, GK_IGES_DE* pDE);
int igesr_read_color(GK_IGESR_FILE* f, GK_IGES_DE* pDE);
int igesr_read_associativity(GK_IGESR_FILE* f, GK_IGES_DE* pDE);
int igesr_read_instance(GK_IGESR_FILE* f, GK_IGES_DE* pDE);
int ReadEntity502(GK_IGESR_FILE* f, GK_IGES_DE* pDE);
int ReadEntity504(GK_IGESR_FILE* f, GK_IGES_DE* pDE);
int ReadEntity508(GK_IGESR_FILE* f, GK_IGES_DE* pDE);
int ReadEntity510(GK_IGESR_FILE* f, GK_IGES_DE* pDE);
int ReadEntity514(GK_IGESR_FILE* f, GK_IGES_DE* pDE);
