// iges_ent.cpp - the entity record block and the table of entity readers,
// with the readers of lines, points, directions and transformation
// matrices (the others: iges_crv.cpp, iges_srf.cpp, iges_sol.cpp).
#include "gk/iges/iges_ent.h"

#include <cstring>

#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/iges/iges_read.h"
#include "gk/iges/igesr_cursor.h"
#include "gk/transfrm.h"

namespace {

// The record's size rounded up so that the variable data after it is
// aligned for any field.
constexpr size_t HEADER_BYTES =
    (sizeof(GK_IGES_ENTITY) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
    alignof(std::max_align_t);

// The six values are required, so any nonzero result ends the read before MallocEntity and leaves
// no record on pDE. v holds the start in 0..2 and the end in 3..5.
int read_line(GK_IGESR_FILE* f, GK_IGES_DE* pDE)
{
    double v[6];
    const int rc = igesr_read_reals(f, 6, v, true);
    if (rc != 0) return rc;
    GK_IGES_ENTITY* e = MallocEntity(pDE, 0, nullptr);
    if (!e) return GK_OUT_OF_MEMORY;
    std::memcpy(e->line.start, v, sizeof e->line.start);
    std::memcpy(e->line.end, v + 3, sizeof e->line.end);
    return GK_SUCCESS;
}

int read_point(GK_IGESR_FILE* f, GK_IGES_DE* pDE)
{
    // The zeros are what a point keeps for coordinates the list leaves out: a list holding just
    // 4.0 gives (4, 0, 0).
    double v[3] = {0.0, 0.0, 0.0};
    const int rc = igesr_read_reals(f, 3, v, false);
    if (rc < 0) return rc;  // a list ended early keeps the defaults
    GK_IGES_ENTITY* e = MallocEntity(pDE, 0, nullptr);
    if (!e) return GK_OUT_OF_MEMORY;
    std::memcpy(e->point.point, v, sizeof v);
    return GK_SUCCESS;
}

int read_direction(GK_IGESR_FILE* f, GK_IGES_DE* pDE)
{
    double v[3];
    const int rc = igesr_read_reals(f, 3, v, true);
    if (rc != 0) return rc;
    GK_IGES_ENTITY* e = MallocEntity(pDE, 0, nullptr);
    if (!e) return GK_OUT_OF_MEMORY;
    std::memcpy(e->direction.direction, v, sizeof v);
    return GK_SUCCESS;
}

// Twelve optional values, each defaulting to the identity's entry; a list
// that ends early still makes the record and answers 1.
int read_matrix(GK_IGESR_FILE* f, GK_IGES_DE* pDE)
{
    double v[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    const int rc = igesr_read_reals(f, 12, v, false);
    if (rc < 0) return rc;
    GK_IGES_ENTITY* e = MallocEntity(pDE, 0, nullptr);
    if (!e) return GK_OUT_OF_MEMORY;
    // The twelve values cover the three upper rows; the identity supplies the bottom row 0 0 0 1.
    // Value 4 * r + c lands in row r, column c, so v[7] becomes the second row's translation.
    GK_IdentityXform(e->matrix.matrix);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) e->matrix.matrix[r][c] = v[4 * r + c];
    // The result 1 is recorded in the entity as well as returned, so later users of the matrix can
    // still tell that its list was short.
    e->matrix.cut_short = rc == 1;
    return rc;
}

typedef int (*ENTITY_READER)(GK_IGESR_FILE*, GK_IGES_DE*);

// Pairs an entity type with its reader. The table is searched from the front for an exact match,
// so the order of rows carries no meaning, but a type listed twice would use its first row.
struct TYPE_ROW {
    int type;
    ENTITY_READER reader;
};

// Every type the library reads.  Other types from 101 to 999 are valid
// IGES types without a reader.
const TYPE_ROW kTypes[] = {
    {100, igesr_read_arc},
    {102, igesr_read_composite},
    {104, igesr_read_conic},
    {106, igesr_read_copious},
    {108, igesr_read_plane},
    {110, read_line},
    {112, igesr_read_spline_curve},
    {114, igesr_read_spline_surface},
    {116, read_point},
    {118, igesr_read_ruled},
    {120, igesr_read_revolution},
    {122, igesr_read_tabulated},
    {123, read_direction},
    {124, read_matrix},
    {126, igesr_read_bspline_curve},
    {128, igesr_read_bspline_surface},
    {130, igesr_read_offset_curve},
    {140, igesr_read_offset_surface},
    {141, igesr_read_boundary},
    {142, igesr_read_curve_on_surface},
    {143, igesr_read_bounded_surface},
    {144, igesr_read_trimmed_surface},
    {150, igesr_read_block},
    {152, igesr_read_wedge},
    {154, igesr_read_cylinder},
    {156, igesr_read_cone},
    {158, igesr_read_sphere},
    {160, igesr_read_torus},
    {168, igesr_read_ellipsoid},
    {184, igesr_read_assembly},
    {186, igesr_read_brep_object},
    {190, igesr_read_analytic_surface},
    {192, igesr_read_analytic_surface},
    {194, igesr_read_analytic_surface},
    {196, igesr_read_analytic_surface},
    {198, igesr_read_analytic_surface},
    {308, igesr_read_subfigure},
    {314, igesr_read_color},
    {402, igesr_read_associativity},
    {408, igesr_read_instance},
    {502, ReadEntity502},
    {504, ReadEntity504},
    {508, ReadEntity508},
    {510, ReadEntity510},
    {514, ReadEntity514},
};

}  // namespace

// The old value of pDE->entity is overwritten without being released, so the entry must hold no
// record when this is called. A reader that fails after this point has to free the attached record
// itself.
GK_IGES_ENTITY* MallocEntity(GK_IGES_DE* pDE, size_t extra, void** ppExtra)
{
    // Cleared before the allocation, so the caller's pointer is null on failure too.
    if (ppExtra) *ppExtra = nullptr;
    auto* block = static_cast<unsigned char*>(gk_alloc_zero(1, HEADER_BYTES + extra));
    if (!block) {
        GK_ERROR("MallocEntity: out of memory");
        return nullptr;
    }
    auto* e = reinterpret_cast<GK_IGES_ENTITY*>(block);
    GK_IdentityXform(e->xform);
    // Without variable data the caller gets null, not an address just past the block.
    if (ppExtra) *ppExtra = extra ? block + HEADER_BYTES : nullptr;
    pDE->entity = e;
    return e;
}

bool GK_IGES_IsValidDEPointer(const GK_IGESR_FILE* pIGESRfile, int DE_Pointer)
{
    // Entry k is named by pointer 2k + 1, hence the index pointer / 2. With three entries, 1, 3
    // and 5 map to 0, 1 and 2, while 7 gives 3 and is refused.
    return DE_Pointer > 0 && DE_Pointer % 2 == 1 && pIGESRfile->DE_count > DE_Pointer / 2;
}

int GK_IGES_ReadEntityParameters(GK_IGESR_FILE* pIGESRfile, GK_IGES_DE* pDE)
{
    const int type = pDE->type;
    // Tested apart because 0 would otherwise fall through to GK_ILLEGAL_INPUT.
    if (type == 0) return GK_NOT_SUPPORTED;
    for (const TYPE_ROW& row : kTypes)
        if (row.type == type) return row.reader(pIGESRfile, pDE);
    // Reached when no row matched, so 100, which has a row, need not be in the range.
    if (type >= 101 && type <= 999) return GK_NOT_SUPPORTED;
    return GK_ILLEGAL_INPUT;
}
