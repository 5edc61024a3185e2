// gk_slc.cpp - the SLC slice-file writer (see gk_slc.h for the layout).
//
// Everything is written as it comes; the table's count, each layer's
// boundary count and the extents line are placeholders patched by seeking
// once they are known.  Write failures do not stop the writer (the file is
// useless anyway), but the first one is kept and GK_SLC_End returns it.
#include "gk/gk_slc.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "gk/error.h"
#include "gk/flatten.h"
#include "gk/gk_alloc.h"

namespace {

// Produces a slice file in one forward pass over a caller's stream, going back only to fill in
// values that were not known when their place was written. GK_SLC_Begin must come first, then the
// table entries, then for each layer GK_SLC_BeginLayer and its contours, and last GK_SLC_End. A
// contour is gathered by GK_SLC_AddCurve, whose flattener callback appends to the record's point
// buffer, and is then handed to GK_SLC_WriteBoundary. The offsets in GK_SLC_INFO are both seek
// targets and state: zero means that the placeholder does not exist yet or is already closed.
constexpr int kGrowVertices = 2500;
constexpr int kMaxTableEntries = 254;
constexpr int kExtentsWidth = 11;

void keep_error(GK_SLC_INFO* pInfo, int rc)
{
    if (rc < 0 && pInfo->write_error == 0) pInfo->write_error = rc;
}

// Shifting the bytes out makes the file order independent of the host: 0x01020304 is written as 04
// 03 02 01.
int write_u32(std::uint32_t v, GK_SLC_INFO* pInfo)
{
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 24)};
    return GK_SLC_WriteByte(4, b, pInfo);
}

int write_float(double v, GK_SLC_INFO* pInfo)
{
    const float f = static_cast<float>(v);
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return write_u32(bits, pInfo);
}

// Returns the result of the line ending only; a failed write of the text is still found in
// write_error.
int write_line(const char* s, GK_SLC_INFO* pInfo)
{
    GK_SLC_WriteString(s, pInfo);
    return GK_SLC_WriteCRLF(pInfo);
}

// Goes towards minus infinity, not towards zero, so a minimum never moves inwards: 1.234 gives
// 1.23 and -1.234 gives -1.24.
double round_down(double v)
{
    return std::floor(v * 100.0) * 0.01;
}

double round_up(double v)
{
    return std::ceil(v * 100.0) * 0.01;
}

// Whether v, rounded either way, fits the fixed width of the extents line:
// a wider number would run into the next header line when the line is
// rewritten.
bool fits_extents(double v)
{
    if (!std::isfinite(v)) return false;
    char s[64];
    // snprintf returns the length the number needs, and 11 is only the minimum width, so a longer
    // result means overflow. 99999999.99 and -9999999.99 just fit; 100000000.00 needs 12
    // characters.
    for (const double r : {round_down(v), round_up(v)})
        if (std::snprintf(s, sizeof s, "%11.2f", r) != kExtentsWidth) return false;
    return true;
}

// Writes value at the absolute offset and comes back.
void patch(long offset, int size, std::uint32_t value, GK_SLC_INFO* pInfo)
{
    long back = 0;
    // Without a successful seek the value would land in the middle of the current output, so
    // nothing is written. The failure is already in write_error, which is why this function needs
    // no result.
    if (GK_SLC_Seek(pInfo, offset, &back) != 0) return;
    if (size == 1) {
        const unsigned char b = static_cast<unsigned char>(value);
        GK_SLC_WriteByte(1, &b, pInfo);
    } else {
        write_u32(value, pInfo);
    }
    // Later output has to continue at the end of the file, not just behind the patched field.
    GK_SLC_Seek(pInfo, back, nullptr);
}

}  // namespace

int GK_SLC_WriteByte(int count, const void* ptr, GK_SLC_INFO* pInfo)
{
    if (count <= 0 || !ptr || !pInfo || !pInfo->pFile) {
        GK_ERROR("ILLEGAL INPUT: !count || !ptr || !pInfo || !pInfo->pFile");
        return GK_ILLEGAL_INPUT;
    }
    // Only a short write is kept in write_error; refused arguments are reported and returned but
    // leave the record unchanged.
    if (std::fwrite(ptr, 1, static_cast<size_t>(count), pInfo->pFile) !=
        static_cast<size_t>(count)) {
        GK_ERROR("GK_SLC_WriteByte");
        keep_error(pInfo, GK_UNABLE_TO_WRITE);
        return GK_UNABLE_TO_WRITE;
    }
    return 0;
}

int GK_SLC_WriteString(const char* s, GK_SLC_INFO* pInfo)
{
    if (!s) {
        GK_ERROR("ILLEGAL INPUT: !s");
        return GK_ILLEGAL_INPUT;
    }
    if (!*s) {
        GK_ERROR("ILLEGAL INPUT: !(*s)");
        return GK_ILLEGAL_INPUT;
    }
    return GK_SLC_WriteByte(static_cast<int>(std::strlen(s)), s, pInfo);
}

int GK_SLC_WriteCRLF(GK_SLC_INFO* pInfo)
{
    int rc = GK_SLC_WriteByte(1, "\r", pInfo);
    if (rc == 0) rc = GK_SLC_WriteByte(1, "\n", pInfo);
    return rc;
}

int GK_SLC_Seek(GK_SLC_INFO* pInfo, long offset, long* old_position)
{
    // Offset 0 is refused because the record uses it for "no position".
    if (offset <= 0 || !pInfo || !pInfo->pFile) {
        GK_ERROR("ILLEGAL INPUT: offset <= 0 || !pInfo || !pInfo->pFile");
        return GK_ILLEGAL_INPUT;
    }
    const long here = std::ftell(pInfo->pFile);
    if (here < 1 || std::fseek(pInfo->pFile, offset, SEEK_SET) != 0) {
        keep_error(pInfo, GK_UNABLE_TO_SEEK);
        return GK_UNABLE_TO_SEEK;
    }
    if (old_position) *old_position = here;
    return 0;
}

int GK_SLC_WriteExtents(GK_SLC_INFO* pInfo)
{
    if (!pInfo) {
        GK_ERROR("ILLEGAL INPUT: !pInfo");
        return GK_ILLEGAL_INPUT;
    }
    long back = 0;
    // The first call after GK_SLC_Begin cleared the offset remembers the position and writes in
    // place; later calls go back there and then return to the end.
    if (pInfo->offset_extents) {
        const int rc = GK_SLC_Seek(pInfo, pInfo->offset_extents, &back);
        if (rc != 0) return rc;
    } else {
        pInfo->offset_extents = pInfo->pFile ? std::ftell(pInfo->pFile) : 0;
    }
    const float* e = pInfo->extents;
    char line[160];
    // The array holds the three minima and then the three maxima, but the line pairs them by axis,
    // hence e[0] with e[3]. No line ending is written here: GK_SLC_Begin adds it once, and a
    // rewrite covers exactly the same 80 characters.
    std::snprintf(line, sizeof line, "-EXTENTS %11.2f,%11.2f %11.2f,%11.2f %11.2f,%11.2f",
                  round_down(e[0]), round_up(e[3]), round_down(e[1]), round_up(e[4]),
                  round_down(e[2]), round_up(e[5]));
    int rc = GK_SLC_WriteString(line, pInfo);
    if (back > 0) {
        const int seek = GK_SLC_Seek(pInfo, back, nullptr);
        if (rc == 0) rc = seek;
    }
    return rc;
}

int GK_SLC_Begin(GK_SLC_INFO* pInfo)
{
    if (!pInfo || !pInfo->pFile) {
        GK_ERROR("ILLEGAL INPUT: !pInfo || !pInfo->pFile");
        return GK_ILLEGAL_INPUT;
    }
    write_line("-SLCVER 2.0", pInfo);
    write_line(pInfo->units == 2 ? "-UNIT MM" : "-UNIT INCH", pInfo);
    write_line("-TYPE PART", pInfo);
    // The bounded length copes with a package array that has no terminator. An empty name, or one
    // longer than 30 characters, is replaced by "Unknown".
    const size_t name_length = strnlen(pInfo->package, sizeof pInfo->package);
    char line[96];
    std::snprintf(line, sizeof line, "-PACKAGE %.30s",
                  name_length >= 1 && name_length <= 30 ? pInfo->package : "Unknown");
    write_line(line, pInfo);

    std::memset(pInfo->extents, 0, sizeof pInfo->extents);
    pInfo->extents_valid = 0;
    pInfo->offset_extents = 0;
    GK_SLC_WriteExtents(pInfo);
    GK_SLC_WriteCRLF(pInfo);

    std::snprintf(line, sizeof line, "-CHORDDEV %f", pInfo->chord_deviation);
    write_line(line, pInfo);
    for (const char* constant :
         {"-ARCRES 0.0", "-SURFTOL 0.0", "-GAPTOL 0.0", "-MAXGAPFOUND 0.0", "-EXTLWC 0.0"})
        write_line(constant, pInfo);

    const unsigned char end = 0x1A;
    GK_SLC_WriteByte(1, &end, pInfo);
    const unsigned char reserved[256] = {};
    GK_SLC_WriteByte(sizeof reserved, reserved, pInfo);

    pInfo->table_size = 0;
    // The position must be taken before the count byte is written. Being non-zero, it also marks
    // the table as open for GK_SLC_AddTableEntry.
    pInfo->offset_table_size = std::ftell(pInfo->pFile);
    const unsigned char count = 0;
    GK_SLC_WriteByte(1, &count, pInfo);

    pInfo->boundary_count = 0;
    pInfo->offset_boundary_count = 0;
    pInfo->layer_open = 0;
    return 0;
}

int GK_SLC_AddTableEntry(double min_z, double layer_thickness, double line_width_comp,
                         GK_SLC_INFO* pInfo)
{
    // The count is patched into a single byte, so the limit keeps it from being truncated.
    if (!pInfo || pInfo->table_size < 0 || pInfo->table_size >= kMaxTableEntries) {
        GK_ERROR("ILLEGAL INPUT: !pInfo || pInfo->table_size < 0 || pInfo->table_size >= 254");
        return GK_ILLEGAL_INPUT;
    }
    // Once a layer started, the count byte is patched and the bytes here
    // are layer data.
    if (pInfo->offset_table_size <= 0) {
        GK_ERROR("ILLEGAL INPUT: !pInfo->offset_table_size");
        return GK_ILLEGAL_INPUT;
    }
    write_float(min_z, pInfo);
    write_float(layer_thickness, pInfo);
    write_float(line_width_comp, pInfo);
    write_float(0.0, pInfo);
    pInfo->table_size++;
    return 0;
}

int GK_SLC_BeginLayer(double z, GK_SLC_INFO* pInfo)
{
    if (!pInfo || !pInfo->pFile) {
        GK_ERROR("ILLEGAL INPUT: !pInfo || !pInfo->pFile");
        return GK_ILLEGAL_INPUT;
    }
    // Checked before anything is patched, so a refused z leaves the table and the current layer
    // open as they were.
    if (!fits_extents(z)) {
        GK_ERROR("ILLEGAL INPUT: z does not fit the extents (%g)", z);
        return GK_ILLEGAL_INPUT;
    }
    // With no entries the placeholder is already the right count, 0.
    if (pInfo->offset_table_size > 0 && pInfo->table_size > 0)
        patch(pInfo->offset_table_size, 1, static_cast<std::uint32_t>(pInfo->table_size), pInfo);
    pInfo->offset_table_size = 0;
    pInfo->table_size = 0;

    // A layer with boundaries has a placeholder to patch; one without never reserved it, so its
    // zero is appended now, directly behind its z. Before the first layer neither case applies.
    if (pInfo->boundary_count > 0 && pInfo->offset_boundary_count > 0) {
        patch(pInfo->offset_boundary_count, 4, static_cast<std::uint32_t>(pInfo->boundary_count),
              pInfo);
    } else if (pInfo->layer_open) {
        // Every layer's z is followed by its count, also when it got no
        // boundary.
        write_u32(0, pInfo);
    }
    pInfo->boundary_count = 0;
    pInfo->offset_boundary_count = 0;
    pInfo->layer_open = 1;
    write_float(z, pInfo);

    const float zf = static_cast<float>(z);
    if (pInfo->extents_valid) {
        if (zf < pInfo->extents[2]) pInfo->extents[2] = zf;
        if (zf > pInfo->extents[5]) pInfo->extents[5] = zf;
    } else {
        pInfo->extents[2] = zf;
        pInfo->extents[5] = zf;
    }
    return 0;
}

int GK_SLC_AddPoint(void* context, double /*t*/, const double* Point)
{
    auto* pInfo = static_cast<GK_SLC_INFO*>(context);
    // Capacity grows in steps of 2500 vertices, each two floats: from 0 to 2500 (20000 bytes),
    // then to 5000.
    if (pInfo->point_count >= pInfo->point_capacity) {
        const int capacity = pInfo->point_capacity + kGrowVertices;
        void* grown =
            gk_realloc(pInfo->points, static_cast<size_t>(capacity) * 2 * sizeof(float));
        // The result is held apart from points, so on failure the record keeps its old pointer and
        // capacity and GK_SLC_End can still free the buffer.
        if (!grown) return GK_OUT_OF_MEMORY;
        pInfo->points = static_cast<float*>(grown);
        pInfo->point_capacity = capacity;
    }
    float* v = pInfo->points + 2 * pInfo->point_count;
    v[0] = static_cast<float>(Point[0]);
    v[1] = static_cast<float>(Point[1]);
    pInfo->point_count++;
    return 0;
}

int GK_SLC_NoOp(void* /*pInfo*/)
{
    return 0;
}

int GK_SLC_AddCurve(const GK_NURB* pNurb, GK_SLC_INFO* pInfo)
{
    if (!pNurb || !pInfo) {
        GK_ERROR("ILLEGAL INPUT: !pNurb || !pInfo");
        return GK_ILLEGAL_INPUT;
    }
    const int rc = GK_FlattenNurb(pNurb, pInfo->min_chord, pInfo->max_chord,
                                  pInfo->chord_deviation, pInfo->max_relative_deviation,
                                  pInfo->max_depth, pInfo, GK_SLC_AddPoint, GK_SLC_AddPoint,
                                  GK_SLC_NoOp);
    // Joints are stored once this way. Curves giving A, B, C and then C, D, A leave A, B, C, D in
    // the buffer; GK_SLC_WriteBoundary adds the closing A. After a negative result nothing is
    // dropped, and the gathered points stay until the buffer is emptied.
    if (rc >= 0 && pInfo->point_count > 0) pInfo->point_count--;
    return rc;
}

// Checks everything before writing the first byte, then writes the contour and widens the x and y
// extents. aVertex may be the record's own points buffer: emptying it resets only the count and
// leaves the coordinates in place.
int GK_SLC_WriteBoundary(int vertex_count, const float* aVertex, GK_SLC_INFO* pInfo)
{
    if (!pInfo || !pInfo->pFile) {
        GK_ERROR("ILLEGAL INPUT: !pInfo || !pInfo->pFile");
        return GK_ILLEGAL_INPUT;
    }
    // Whatever happens, the gathered points belong to this contour only:
    // left over, they would open the next one.
    pInfo->point_count = 0;
    if (vertex_count < 3 || !aVertex) {
        GK_ERROR("ILLEGAL INPUT: vertex_count < 3 || !aVertex");
        return GK_ILLEGAL_INPUT;
    }
    for (int i = 0; i < 2 * vertex_count; i++)
        if (!fits_extents(aVertex[i])) {
            GK_ERROR("ILLEGAL INPUT: vertex does not fit the extents (%g)",
                     static_cast<double>(aVertex[i]));
            return GK_ILLEGAL_INPUT;
        }
    if (!pInfo->layer_open) {
        GK_ERROR("ILLEGAL INPUT: !pInfo->layer_open");
        return GK_ILLEGAL_INPUT;
    }
    // Within a layer the placeholder's position and the boundary count are either both zero or
    // both set. This test and the next refuse a record in which they disagree, since
    // GK_SLC_BeginLayer could not patch its count properly.
    if (!pInfo->offset_boundary_count && pInfo->boundary_count) {
        GK_ERROR("ILLEGAL INPUT: !pInfo->offset_boundary_count");
        return GK_ILLEGAL_INPUT;
    }
    if (pInfo->offset_boundary_count && !pInfo->boundary_count) {
        GK_ERROR("ILLEGAL INPUT: !pInfo->boundary_count");
        return GK_ILLEGAL_INPUT;
    }
    // Only the first boundary of a layer reserves the count; later ones follow directly behind the
    // previous contour.
    if (!pInfo->offset_boundary_count) {
        pInfo->offset_boundary_count = std::ftell(pInfo->pFile);
        write_u32(0, pInfo);
    }
    pInfo->boundary_count++;
    // A triangle passed as 3 vertices is stored with count 4, a zero and 4 pairs: 4 + 4 + 32 = 40
    // bytes.
    write_u32(static_cast<std::uint32_t>(vertex_count + 1), pInfo);
    write_u32(0, pInfo);
    for (int i = 0; i < vertex_count; i++) {
        write_float(aVertex[2 * i], pInfo);
        write_float(aVertex[2 * i + 1], pInfo);
    }
    write_float(aVertex[0], pInfo);
    write_float(aVertex[1], pInfo);

    float lo[2] = {aVertex[0], aVertex[1]};
    float hi[2] = {aVertex[0], aVertex[1]};
    for (int i = 1; i < vertex_count; i++)
        for (int c = 0; c < 2; c++) {
            const float v = aVertex[2 * i + c];
            // Both limits start at the first vertex, so lo never exceeds hi and one value cannot
            // move both.
            if (v < lo[c])
                lo[c] = v;
            else if (v > hi[c])
                hi[c] = v;
        }
    float* e = pInfo->extents;
    // The first boundary replaces the zeros set by GK_SLC_Begin. Merging with them would pull the
    // box to the origin: a contour from x = 5 to 9 would give 0 to 9.
    if (!pInfo->extents_valid) {
        e[0] = lo[0];
        e[1] = lo[1];
        e[3] = hi[0];
        e[4] = hi[1];
        pInfo->extents_valid = 1;
    } else {
        for (int c = 0; c < 2; c++) {
            if (lo[c] < e[c]) e[c] = lo[c];
            if (hi[c] > e[3 + c]) e[3 + c] = hi[c];
        }
    }
    return 0;
}

int GK_SLC_End(double z, GK_SLC_INFO* pInfo)
{
    if (!pInfo || !pInfo->pFile) {
        GK_ERROR("ILLEGAL INPUT: !pInfo || !pInfo->pFile");
        return GK_ILLEGAL_INPUT;
    }
    // Closes the last layer and writes the final z. This has to precede the extents line, because
    // the final z counts towards the extents too.
    int rc = GK_SLC_BeginLayer(z, pInfo);
    GK_SLC_WriteExtents(pInfo);
    // The terminator stands where a further layer would have its boundary count. It is left out
    // when the final z was refused.
    if (rc == 0) rc = write_u32(0xFFFFFFFFu, pInfo);
    // Buffered output may fail only when it is flushed, so this must happen before write_error is
    // read for the result.
    if (rc == 0 && std::fflush(pInfo->pFile) != 0) keep_error(pInfo, GK_UNABLE_TO_WRITE);
    if (rc == 0) rc = pInfo->write_error;
    // The buffer is released even when an earlier step failed, and the cleared fields leave no
    // stale pointer in the record.
    gk_free(pInfo->points);
    pInfo->points = nullptr;
    pInfo->point_count = 0;
    pInfo->point_capacity = 0;
    return rc;
}
