// aifile.cpp - the Illustrator path reader.
#include "files/aifile.h"

#include "core/console.h"
#include "core/parse.h"
#include "document/kvobject.h"
#include "files/textio.h"
#include "gk/gk_types.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "platform/sysfile.h"
#include "view/viewport.h"

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A longer line is no path line: it is passed over whole.
constexpr size_t kAiLineCap = 4096;

bool AiBlank(char c)
{
    // Unlike isspace, this does not depend on the locale and takes negative char values.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The line's operator, or 0 when the line has none.
char AiOperator(std::string_view line)
{
    // AiReadPaths trims its lines, so the last character is never a blank. "n" alone is an
    // operator, "10 20 m" gives 'm', and "10 20 re" gives 0 because no blank stands before its
    // last character.
    if (line.size() == 1) return line[0];
    if (line.size() >= 2 && AiBlank(line[line.size() - 2])) return line.back();
    return 0;
}

int AiPointCount(char op)
{
    // The count is in points, two numbers each, so 'c' needs six numbers. Zero also tells
    // AiReadPaths that the line is not a path line.
    switch (op) {
    case 'm':
    case 'l':
    case 'L': return 1;
    case 'c':
    case 'C': return 3;
    case 'v':
    case 'V':
    case 'y':
    case 'Y': return 2;
    default: return 0;
    }
}

bool AiPaintOperator(char op)
{
    // The test of op is needed: strchr also finds the terminator, so a line without an operator
    // (0) would otherwise pass as a paint operator.
    return op && strchr("bBfFnNsS", op);
}

// The first 2 x points numbers of the line.
bool AiOperands(std::string_view line, int points, double* out)
{
    for (int i = 0; i < 2 * points; ++i) {
        const size_t start = line.find_first_not_of(" \t\f\v");
        if (start == std::string_view::npos) return false;
        line.remove_prefix(start);
        size_t end = line.find_first_of(" \t\f\v");
        if (end == std::string_view::npos) end = line.size();
        // With too few numbers the operator letter itself is reached and refused: "10 m" reads 10,
        // then fails on "m". out may be partly filled by then.
        if (!ParseFiniteDouble(line.substr(0, end), &out[i])) return false;
        line.remove_prefix(end);
    }
    return true;
}

bool AiNear(const double* a, const double* b)
{
    // Each axis is compared by itself, so this is a square around the point and not a circle.
    return std::fabs(a[0] - b[0]) <= kv_tol_dist && std::fabs(a[1] - b[1]) <= kv_tol_dist;
}

// Builds the curves of one painted path.
class AiPath {
public:
    AiPath(AICURVEFN callback, void* value) : callback_(callback), value_(value) {}
    // Frees a curve left unfinished when Build stops early; after a full run curve_ is already
    // null.
    ~AiPath() { Drop(); }
    // Not copyable, since two copies would free the same curve.
    AiPath(const AiPath&) = delete;
    AiPath& operator=(const AiPath&) = delete;

    // false when a piece could not be made or the callback stopped.
    bool Build(const std::vector<std::string>& lines, char paint);

private:
    bool Line(const double* to);
    bool Bezier(double (*p)[2]);
    bool Add(KV_SPLINE* bs);
    bool Emit();
    void Drop()
    {
        if (curve_) kv_crv_free(&curve_);
    }

    AICURVEFN callback_;
    void* value_;
    // The curve being built, owned here until Emit hands it over; null between curves.
    KV_CURVE* curve_ = nullptr;
    // The current point, where the next segment starts.
    double at_[2] = {0, 0};
    // The point of the last move, to which a closing operator draws its line.
    double start_[2] = {0, 0};
};

bool AiPath::Build(const std::vector<std::string>& lines, char paint)
{
    // These operators end a path without painting it, so its lines yield no curve.
    if (paint == 'n' || paint == 'N') return true;
    for (const std::string& text : lines) {
        const char op = AiOperator(text);
        const int count = AiPointCount(op);
        // Room for three points, the most AiPointCount asks for.
        double v[6];
        // A line with unreadable numbers is skipped, and the next segment starts from the last
        // good point.
        if (!AiOperands(text, count, v)) continue;
        if (op == 'm') {
            // A move after drawn segments begins the next curve.
            if (curve_ && !Emit()) return false;
            at_[0] = start_[0] = v[0];
            at_[1] = start_[1] = v[1];
            continue;
        }
        if (op == 'l' || op == 'L') {
            if (!Line(v)) return false;
            continue;
        }
        double p[4][2] = {{at_[0], at_[1]}, {0, 0}, {0, 0}, {0, 0}};
        if (op == 'c' || op == 'C') {
            // The rows of p lie one after another, so the six numbers fill p[1], p[2] and p[3].
            memcpy(p[1], v, sizeof(double) * 6);
        } else if (op == 'v' || op == 'V') {
            // Only the second control point and the end are given; the current point serves as the
            // first control point.
            p[1][0] = at_[0], p[1][1] = at_[1];
            memcpy(p[2], v, sizeof(double) * 4);
        } else {
            // The first control point and the end are given, and the end serves as the second
            // control point too: "3 4 9 9 y" gives p[1] = (3, 4) and p[2] = p[3] = (9, 9).
            memcpy(p[1], v, sizeof(double) * 4);
            p[3][0] = v[2], p[3][1] = v[3];
        }
        if (!Bezier(p)) return false;
    }
    // The closing operators close the path with a line when it is open.
    if ((paint == 'b' || paint == 'f' || paint == 's') && curve_ && !Line(start_)) return false;
    // A path made of moves alone leaves no curve and still counts as success.
    return !curve_ || Emit();
}

bool AiPath::Line(const double* to)
{
    const double a[3] = {at_[0], at_[1], 0}, b[3] = {to[0], to[1], 0};
    // The current point moves on even when the segment is too short to be made. A closing line on
    // a path already back at its start ends that way, as success.
    at_[0] = to[0], at_[1] = to[1];
    KV_SPLINE* bs = kv_bs_line(a, b, 3);
    // Below the tolerance there is no segment; any other refusal is memory.
    if (!bs) return kv_v_dist(a, b, 3) < kv_tol_dist;
    return Add(bs);
}

bool AiPath::Bezier(double (*p)[2])
{
    // Inner control points on their end points give no tangent there: they
    // are moved a little inwards.
    bool moved = false;
    if (AiNear(p[1], p[0])) {
        // With p[0] = p[1] = (0, 0) and p[2] = (10, 0) the control point becomes (0.5, 0).
        p[1][0] = p[0][0] + 0.05 * (p[2][0] - p[0][0]);
        p[1][1] = p[0][1] + 0.05 * (p[2][1] - p[0][1]);
        moved = true;
    }
    if (AiNear(p[2], p[3])) {
        // Aiming at the start itself once p[1] has moved keeps both ends alike: for a straight
        // piece from 0 to 10 the control points become 0.5 and 9.5, where aiming at the moved
        // point would give 9.525.
        const double* toward = moved ? p[0] : p[1];
        p[2][0] = p[3][0] + 0.05 * (toward[0] - p[3][0]);
        p[2][1] = p[3][1] + 0.05 * (toward[1] - p[3][1]);
    }
    // Four control points of order 4 take 4 + 4 - 2 = 6 knots here; three equal ones at each end
    // make a single Bezier piece.
    double cv[12], knot[6] = {0, 0, 0, 1, 1, 1};
    for (int i = 0; i < 4; ++i) {
        cv[3 * i] = p[i][0];
        cv[3 * i + 1] = p[i][1];
        cv[3 * i + 2] = 0;
    }
    GK_NURB nurb{3, 0, 4, 4, cv, knot};
    // Only p[1] and p[2] were shifted, so p[3] is still the end point from the file and the next
    // segment joins there.
    at_[0] = p[3][0], at_[1] = p[3][1];
    KV_SPLINE* bs = nullptr;
    if (GK_ConvertNurbToKV_SPLINE(&nurb, &bs) != 0 || !bs) return false;
    // A segment that comes back to its start is a closed loop, which a
    // curve of several members cannot hold: it becomes a curve of its own.
    const double a[3] = {p[0][0], p[0][1], 0}, b[3] = {p[3][0], p[3][1], 0};
    if (kv_v_dist(a, b, 3) < kv_tol_dist) {
        // The curve drawn so far goes out first, which keeps the file's order. The new segment
        // belongs to no curve yet, so it is deleted here on failure.
        if (curve_ && !Emit()) {
            KV_OB* ob = bs;
            kv_delete(&ob);
            return false;
        }
        return Add(bs) && Emit();
    }
    return Add(bs);
}

bool AiPath::Add(KV_SPLINE* bs)
{
    // Add takes bs over in every case: it goes into the curve or is deleted here, so callers must
    // not free it afterwards.
    if (!curve_) {
        curve_ = kv_crv_from_bs(bs);
        if (!curve_) {
            KV_OB* ob = bs;
            kv_delete(&ob);
            return false;
        }
        return true;
    }
    kv_crv_add_bs(curve_, bs);
    return true;
}

bool AiPath::Emit()
{
    KV_CURVE* c = curve_;
    // Cleared before the callback runs, because the callback takes the curve over even when it
    // answers stop; otherwise the destructor would free it again.
    curve_ = nullptr;
    kv_crv_merge_bs(c);
    // The form is set after the merge, so that it describes the final segments.
    kv_crv_set_form(c);
    c->bs = c->bs0;
    return callback_(c, value_) == 1;
}

// The reading itself; *setup tells whether "%%EndSetup" was met.
int AiReadPaths(FILE* file, AICURVEFN callback, void* value, bool* setup)
{
    *setup = false;
    TextLineReader lines(file, kAiLineCap);
    std::string raw;
    // Answers 1 with a trimmed line that is not empty, 0 at the end and -1 when reading failed.
    // The view points into raw and holds only until the next call.
    auto next = [&](std::string_view* line) {
        for (;;) {
            const TextLineReader::Result r = lines.Next(raw);
            if (r == TextLineReader::kTooLong) continue;
            if (r != TextLineReader::kLine) return r == TextLineReader::kEnd ? 0 : -1;
            *line = TrimBlanks(raw);
            if (!line->empty()) return 1;
        }
    };
    std::string_view line;
    int r;
    // The length is tested first because the comparison gets a bare pointer without a length.
    while ((r = next(&line)) == 1)
        if (line.size() >= 10 && SamePrefixIgnoringCase(line.data(), "%%EndSetup", 10)) break;
    if (r != 1) {
        *setup = r < 0;  // a failed read is damage, not a file without paths
        return -1;
    }
    *setup = true;
    // Path lines wait here until a paint operator arrives, since only that operator tells whether
    // the path is drawn and whether it is closed.
    std::vector<std::string> stack;
    while ((r = next(&line)) == 1) {
        if (line.size() >= 13 && SamePrefixIgnoringCase(line.data(), "%%PageTrailer", 13)) break;
        if (line[0] == '%') continue;
        const char op = AiOperator(line);
        if (AiPointCount(op)) {
            // Stored as a copy, as the view dies with the next line.
            stack.emplace_back(line);
        } else if (AiPaintOperator(op)) {
            // A fresh builder for each path, so no current point or curve carries over from the
            // one before.
            AiPath path(callback, value);
            if (!path.Build(stack, op)) return -1;
            stack.clear();
        }
    }
    // Path lines still waiting without a paint operator are dropped.
    return r < 0 ? -1 : 0;
}

}  // namespace

int ReadAiPaths(FILE* file, AICURVEFN callback, void* value)
{
    bool setup;
    return AiReadPaths(file, callback, value, &setup);
}

int AddAiCurve(KV_CURVE* curve, void* value)
{
    HEADER* h = NewKvObject(reinterpret_cast<KV_OB*>(curve));
    return h && StageObject(static_cast<IMPORTSTAGE*>(value), h) == 1;
}

int StageAiFile(const char* path, IMPORTSTAGE* stage)
{
    *stage = IMPORTSTAGE{};
    FILE* f = plat::OpenFile(path, "rb");
    if (!f) {
        ConsolePrintf("Unable to open file %s.\n", path ? path : "");
        return 0;
    }
    bool setup;
    const int rc = AiReadPaths(f, AddAiCurve, stage, &setup);
    fclose(f);
    // A file that merely lacks the setup line (rc -1, setup false) is not passed on as damaged; a
    // read error, a failed curve or a refused one after the setup is.
    return FinishStage(path, stage, !(rc != 0 && setup));
}

int ReadAiFile(const char* path)
{
    if (!ReadThroughStage(path, StageAiFile)) return 0;
    UpdateViewports();
    return 1;
}
