// objfile.cpp - Wavefront OBJ free-form writer (see objfile.h).
#include "files/objfile.h"

#include "core/console.h"
#include "document/kvutil.h"
#include "document/object.h"
#include "gk/gk_types.h"
#include "gk/meshin.h"
#include "gk/polyline.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/bridge/gk_kvmesh.h"
#include "kv/object/base/kv_ob.h"
#include "platform/sysfile.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A statement built number by number: once the line holds 71 characters
// or more, a blank and a backslash end the part written out so far.
class ObjStatement {
public:
    // The keyword opens the line and nothing reaches the file yet: a statement never closed with
    // End() loses whatever is still held in line_.
    ObjStatement(FILE* file, const char* keyword) : file_(file), line_(keyword) {}
    void Add(const char* number)
    {
        // The length is tested before the number goes in, so a line can run past 71 characters by
        // one number, but a number is never split. The continuation line starts with the blank
        // added below, which keeps the tokens apart once a reader joins the lines.
        if (line_.size() >= 71) {
            line_ += " \\\n";
            Flush();
            line_.clear();
        }
        line_ += ' ';
        line_ += number;
    }
    void AddReal(double x)
    {
        char b[40];
        // 17 significant digits let a double be read back to the same value.
        std::snprintf(b, sizeof b, "%.17g", x);
        Add(b);
    }
    void AddInt(int i)
    {
        char b[16];
        std::snprintf(b, sizeof b, "%d", i);
        Add(b);
    }
    // Ends the statement: true when every part was written.
    bool End()
    {
        line_ += '\n';
        Flush();
        return ok_;
    }

private:
    void Flush()
    {
        // ok_ only ever goes to false, so End() also reports a failure in a part flushed earlier
        // by Add.
        if (std::fwrite(line_.data(), 1, line_.size(), file_) != line_.size()) ok_ = false;
    }
    FILE* file_;
    std::string line_;
    bool ok_ = true;
};

bool put_objfile(FILE* file, const char* text) { return std::fputs(text, file) >= 0; }

// The parameter-space polyline of one boundary, edges in ring order, each
// joint once; u and v exchanged when swap is set.
bool boundary_points_objfile(KV_BOUNDARY* bnd, double angle, int swap, std::vector<double>* uv)
{
    GK_MESH_PARAMS params{};
    params.angle_unit = 0;
    params.angle = angle;
    // For an arc of 3 degrees, height over chord is (1 - cos h) / (2 sin h) with h the half angle
    // of 1.5 degrees, which gives about 0.00655.
    const double half = 1.5 * 3.14159265358979323846 / 180.0;
    params.height_ratio = (1.0 - std::cos(half)) / std::sin(half) * 0.5;
    bool first = true;
    KV_TEDGE* te = bnd->te0;
    // The ring normally ends on coming back to te0; a null next also ends it, and the guard stops
    // a damaged ring that never returns.
    for (int guard = 0; te && guard < 1000000; ++guard) {
        if (te->pedge) {
            GK_POLYLINE pl;
            GK_InitPolyline(2, &pl);
            // Only the first edge that has a curve asks for its start point; later edges begin
            // where the one before ended, and a repeated point would make a segment of no length.
            const int rc = GK_KvCurveToPolyline(te->pedge, &params, first ? 1 : 0, &pl);
            if (rc == 0 && pl.P) {
                for (int i = 0; i < pl.count; ++i) {
                    uv->push_back(pl.P[2 * i + (swap ? 1 : 0)]);
                    uv->push_back(pl.P[2 * i + (swap ? 0 : 1)]);
                }
            }
            GK_FreePolyline(&pl);
            if (rc != 0) return false;
            first = false;
        }
        te = te->next;
        if (te == bnd->te0) break;
    }
    return true;
}

// One direction's full knot vector: the record's knots with the outermost
// one of each end again.
void add_knots_objfile(ObjStatement& s, int order, int count, const double* knot)
{
    // The record holds order + count - 2 knots, while OBJ wants order + count. With order 4 and
    // count 4, the record's 0 0 0 1 1 1 is written as 0 0 0 0 1 1 1 1.
    const int n = order + count - 2;
    s.AddReal(knot[0]);
    for (int i = 0; i < n; ++i) s.AddReal(knot[i]);
    s.AddReal(knot[n - 1]);
}

// Writes the vertices and the surf element but no "end": the caller adds the trim and hole lines
// to the open element and closes it. With transpose set, the record's second direction is written
// as u, which reverses the surface normal.
bool write_surface_objfile(KV_SURFACE* srf, int transpose, FILE* file)
{
    GK_NURBSRF s{};
    if (GK_ConvertKV_SURFACEToNurbSrf(srf, &s) != 0) {
        std::free(s.cv);
        std::free(s.knot[0]);
        std::free(s.knot[1]);
        return false;
    }
    const int du = transpose ? 1 : 0, dv = 1 - du;
    const int stride = 3 + s.is_rat;
    bool ok = put_objfile(file, "# --- surface ---\n");
    // OBJ expects the control points with u running fastest, whereas the record stores its second
    // index fastest, so the position is worked out from idx for each point.
    for (int j = 0; ok && j < s.cv_count[dv]; ++j)
        for (int i = 0; ok && i < s.cv_count[du]; ++i) {
            int idx[2];
            idx[du] = i;
            idx[dv] = j;
            const double* c = s.cv + (static_cast<size_t>(idx[0]) * s.cv_count[1] + idx[1]) * stride;
            const double w = s.is_rat ? c[3] : 1.0;
            ObjStatement v(file, "v");
            // A rational record holds coordinates already multiplied by the weight; OBJ wants the
            // plain point followed by its weight.
            for (int a = 0; a < 3; ++a) v.AddReal(c[a] / w);
            if (s.is_rat) v.AddReal(w);
            ok = v.End();
        }
    if (ok) ok = put_objfile(file, s.is_rat ? "cstype rat bspline\n" : "cstype bspline\n");
    if (ok) {
        char line[64];
        std::snprintf(line, sizeof line, "deg %d %d\n", s.order[du] - 1, s.order[dv] - 1);
        ok = put_objfile(file, line);
    }
    if (ok) {
        ObjStatement surf(file, "surf");
        for (int d : {du, dv}) {
            // The domain runs from knot[order - 2] to knot[count - 1]. With order 4, count 5 and
            // knots 0 0 0 0.5 1 1 1, those are indices 2 and 4, giving 0 to 1.
            surf.AddReal(s.knot[d][s.order[d] - 2]);
            surf.AddReal(s.knot[d][s.cv_count[d] - 1]);
        }
        const int N = s.cv_count[0] * s.cv_count[1];
        // Negative references count back from the latest vertex, so -N is the first one written
        // above and no running vertex total is needed. No other "v" may come between the vertices
        // and this statement.
        for (int k = N; k >= 1; --k) surf.AddInt(-k);
        ok = surf.End();
    }
    for (int d : {du, dv}) {
        if (!ok) break;
        ObjStatement parm(file, d == du ? "parm u" : "parm v");
        add_knots_objfile(parm, s.order[d], s.cv_count[d], s.knot[d]);
        ok = parm.End();
    }
    std::free(s.cv);
    std::free(s.knot[0]);
    std::free(s.knot[1]);
    return ok;
}

}  // namespace

int WriteObjFace(KV_FACE* face, int* counter, FILE* file, double angle)
{
    if (!face || !face->srf || !counter || !file) return -1;
    // Curves and surface must be swapped together: exchanging u and v in only one of them would
    // put the trims in the wrong place on the surface.
    const int flip = face->flipnorm ? 1 : 0;
    struct Loop {
        int outer, number, count;
    };
    std::vector<Loop> loops;
    bool ok = true;
    KV_BOUNDARY* b = face->ob;
    for (int guard = 0; b && ok && guard < 1000000; ++guard) {
        // Trim lines name curves by their absolute position in the file, so the counter must go up
        // once for each curv2 and carry on from face to face.
        const int number = ++*counter;
        const bool outer = b == face->ob;
        char line[96];
        std::snprintf(line, sizeof line, "# ----- %s curve %d --- \n", outer ? "trim" : "hole", number);
        put_objfile(file, line);
        std::vector<double> uv;
        ok = boundary_points_objfile(b, angle, flip, &uv);
        const int n = static_cast<int>(uv.size() / 2);
        for (int i = 0; ok && i < n; ++i) {
            ObjStatement vp(file, "vp");
            vp.AddReal(uv[2 * i]);
            vp.AddReal(uv[2 * i + 1]);
            ok = vp.End();
        }
        if (ok) ok = put_objfile(file, "cstype bezier\n") && put_objfile(file, "deg 1\n");
        if (ok) {
            ObjStatement c(file, "curv2");
            for (int k = n; k >= 1; --k) c.AddInt(-k);
            ok = c.End();
        }
        if (ok) {
            ObjStatement p(file, "parm u");
            // A degree 1 curve through n points takes the parameters 0 to n - 1; five points give
            // 0 1 2 3 4, and the trim line below then uses the range 0 to 4.
            for (int k = 0; k < n; ++k) p.AddInt(k);
            ok = p.End();
        }
        if (ok) ok = put_objfile(file, "end\n");
        loops.push_back({outer ? 1 : 0, number, n});
        b = b->next;
        if (b == face->ob) break;
    }
    // The surface follows its curves because the trim and hole lines inside it refer to curves
    // already defined.
    if (ok) ok = write_surface_objfile(face->srf, flip, file);
    if (ok) {
        for (const Loop& l : loops) {
            char line[96];
            std::snprintf(line, sizeof line, "%s %d %d %d\n", l.outer ? "trim" : "hole", 0, l.count - 1,
                          l.number);
            put_objfile(file, line);
        }
        ok = put_objfile(file, "end\n");
    }
    return ok ? 0 : -1;
}

// Null and objects other than faces and shells return 0, so they are passed over without counting
// as failures. A shell is written face by face and stops at the first one that fails.
int WriteObjObject(KV_OB* ob, int* counter, FILE* file, double angle)
{
    if (!ob) return 0;
    if (kv_type(ob) == KV_FACE_ID) return WriteObjFace(static_cast<KV_FACE*>(ob), counter, file, angle);
    if (kv_type(ob) != KV_SHELL_ID) return 0;
    KV_SHELL* sh = static_cast<KV_SHELL*>(ob);
    int rc = 0;
    KV_FACE* f = sh->face0;
    for (int guard = 0; f && guard < 1000000; ++guard) {
        rc = WriteObjFace(f, counter, file, angle);
        if (rc != 0) break;
        f = f->next;
        if (f == sh->face0) break;
    }
    return rc;
}

int WriteObjFile(const char* path, int selected_only)
{
    FILE* file = plat::OpenFile(path, "wb");
    if (!file) {
        ConsolePrintf("Cannot create file named %s - OBJ file not created.\n", path);
        return 0;
    }
    // The counter starts at 0 and is raised before use, so the first curve is number 1, as OBJ
    // numbering begins. One counter serves the whole file.
    int counter = 0, result = 1;
    const double angle = 3.0 * 3.14159265358979323846 / 180.0;
    for (HEADER* h = FirstHeader; h; h = h->next) {
        if (selected_only && (!(h->flags & kHeaderSelected) || ObjectPointsAreOn(h))) continue;
        KV_OB* ob = GetObjectKvObject(h);
        if (!ob) continue;
        if (WriteObjObject(ob, &counter, file, angle) != 0) {
            ConsolePrintf("Problem writing obj file.\n");
            result = 0;
            break;
        }
    }
    // Buffered output may only reach the disk here, so a full disk can first show up as a failed
    // close. After a failure the partial file stays on disk.
    if (std::fclose(file) != 0) result = 0;
    return result;
}
