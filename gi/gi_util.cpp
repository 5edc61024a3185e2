// gi_util.cpp - the shared operations of the kernel commands.
#include "gi/gi_util.h"

#include "core/console.h"
#include "kv/construct/kv_flip_ob.h"
#include "kv/object/kv_init.h"
#include "kv/object/kv_ob.h"
#include "kv/object/kv_param.h"
#include "view/getobj.h"
#include "view/giobjects.h"
#include "view/giprompts.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

int GI_Printf(const char* format, ...)
{
    if (!format) return -1;
    char buffer[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0 || n > 1022) return -1;
    ConsolePrintf("%s\n", buffer);
    GI_Flush();
    return 0;
}

namespace {

// Descends into the members of a faulty object.
void ReportMembers(KV_OB* ob, int indent, const char* label)
{
    const int n = kv_num_components(ob);
    KV_OB* member = n > 0 ? kv_get_component(ob, 0) : nullptr;
    for (int i = 0; i < n && member; ++i, member = kv_next(member))
        GI_ReportCheck(member, indent, label, i);
}

}  // namespace

int GI_ReportCheck(KV_OB* ob, int indent, const char* label, int index)
{
    if (indent > 40) indent = 40;
    if (indent < 0) indent = 0;
    char blanks[41];
    std::memset(blanks, ' ', (size_t)indent);
    blanks[indent] = 0;
    if (!ob) return 1;
    const int r = kv_check(ob);
    if (r == 0) return 0;
    const int type = kv_type(ob);
    if ((type == KV_TEDGE_ID && r == 16) || (type == KV_SURFACE_ID && r == 51)) return 0;
    const char* text = r > 0 ? kv_message(type, r) : nullptr;
    if (!text) text = "";
    if (!label) label = "";
    if (indent == 0)
        ConsolePrintf("\nERROR IN %s DATA: %s\n", kv_type_to_name(type), text);
    else if (index < 0)
        ConsolePrintf("%s%s: %s\n", blanks, label, text);
    else
        ConsolePrintf("%s%s %d: %s\n", blanks, label, index, text);
    const int deeper = indent + 2;
    switch (type) {
    case KV_CURVE_ID:
        if (r >= 8 && r <= 10) ReportMembers(ob, deeper, "Bspline");
        break;
    case KV_TEDGE_ID:
        if (r == 13) GI_ReportCheck(reinterpret_cast<KV_TEDGE*>(ob)->edge, deeper, "3D Edge", -1);
        break;
    case KV_BOUNDARY_ID:
        if (r == 2) ReportMembers(ob, deeper, "Tedge");
        break;
    case KV_FACE_ID: {
        auto* f = reinterpret_cast<KV_FACE*>(ob);
        if (r == 2 || r == 11) GI_ReportCheck(f->srf, deeper, "Surface", -1);
        if (r == 2) ReportMembers(ob, deeper, "Boundary");
        break;
    }
    case KV_SHELL_ID:
        if ((r >= 2 && r <= 6) || (r >= 15 && r <= 17)) ReportMembers(ob, deeper, "Face");
        break;
    case KV_PART_ID:
        if (r == 2) ReportMembers(ob, deeper, "Shell");
        break;
    case KV_ASSEMBLY_ID:
        if (r == 2) ReportMembers(ob, deeper, "Part");
        break;
    default: break;
    }
    return 1;
}

int GI_CheckObject(KV_OB* ob)
{
    return GI_ReportCheck(ob, 0, "", -1) ? -1 : 0;
}

const char* GI_OrdinalWord(int i)
{
    static const char* const words[] = {"First",   "Second", "Third", "Fourth", "Fifth", "Sixth",
                                        "Seventh", "Eighth", "Ninth", "Tenth",  "Next"};
    if (i < 0) i = 0;
    if (i > 10) i = 10;
    return words[i];
}

int GI_AskFitTolerance()
{
    static const int ask = 1;
    return ask;
}

int GI_UnhighlightObjects(int n, KV_OB** objects)
{
    if (n < 1 || !objects) return -1;
    for (int i = n - 1; i >= 0; --i) GI_UnhighlightObject(objects[i]);
    return 0;
}

int GI_PickPointOnFace(const char* prompt, int, double* point, KV_OB** face, double* uv)
{
    if (!face) return -2;
    GETOBJ request;
    InitGetObj(&request);
    request.prompt = prompt;
    request.typefilter = 8;
    GetObj(&request);
    *face = request.object;
    if (!*face) return -1;
    double p[3], param[2];
    if (GI_GetPointOnObjectNoOpt("Point on face", *face, param, p) != 0) return -1;
    if (point)
        for (int c = 0; c < 3; ++c) point[c] = p[c];
    if (uv) uv[0] = param[0], uv[1] = param[1];
    return 0;
}

int GI_ShowDirection(KV_OB* ob, int reverse, int count)
{
    if (!ob || count < 1) return -1;
    const int type = kv_type(ob);
    if (type == KV_SURFACE_ID || type == KV_FACE_ID) return -1;
    if (type == KV_SPLINE_ID || type == KV_CURVE_ID || type == KV_TEDGE_ID) {
        double d[2], P0[3] = {}, P1[3] = {}, coarse = 0.0;
        if (kv_domain(ob, d) != 0) return 0;
        kv_eval1_0(d[0], ob, P0);
        kv_eval1_0(d[1], ob, P1);
        kv_get_tol_coarse(&coarse);
        double gap = 0.0;
        for (int c = 0; c < 3; ++c) gap += (P1[c] - P0[c]) * (P1[c] - P0[c]);
        const int intervals = count + (gap <= coarse * coarse ? 1 : 0);
        const double step = (d[1] - d[0]) / intervals;
        for (int i = 0; i < count; ++i) {
            double P[3], T[3], K[3];
            if (kv_eval1_tan_curv(d[0] + i * step, ob, 1, P, T, K) < 0) break;
            GI_DrawArrow(P, T, reverse);
        }
        return 0;
    }
    KV_OB* first = kv_get_component(ob, 0);
    for (KV_OB* m = first; m;) {
        const int r = GI_ShowDirection(m, reverse, count);
        if (r != 0) return r;
        m = kv_next(m);
        if (m == first) break;
    }
    return 0;
}

int GI_Cancel()
{
    GI_Printf("*Cancel*");
    GI_EndAction();
    return 0;
}

void GI_DebugInfo(const char* call, int result, const char* source, int line)
{
    GI_Printf("\nDebug Info: %s=%d (%s line %d)", call, result, source, line);
}

int GI_ReplaceSubObject(KV_OB* sub, int (*change)(KV_OB* sub_in_copy, void* data), void* data)
{
    if (!sub || !change) return -1;
    KV_OB* top = sub;
    while (KV_OB* up = kv_owner(top)) top = up;
    int32_t path[7] = {};
    if (top == sub || kv_topo_path(top, sub, path) != 0) return -1;
    KV_OB* copy = kv_copy(top);
    KV_OB* same = nullptr;
    if (!copy || kv_topo_from_path(copy, path, &same) != 0 || change(same, data) != 0) {
        if (copy) kv_delete(&copy);
        return -1;
    }
    GI_DeleteObject(&top);
    GI_AddObjectAndDraw(&copy);
    return 0;
}

// Hooks ---------------------------------------------------------------------

int GI_GetPointOpt(const char*, char*, const double*, int, double*, int, int)
{
    return -1;
}

int GI_DrawSegment(const double*, const double*, int, int)
{
    return 0;
}

int GI_DrawArrow(const double*, const double* direction, int)
{
    if (!direction) return -1;
    const double len = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                                 direction[2] * direction[2]);
    return len > 0.0 && std::isfinite(len) ? 0 : -1;
}

int GI_DrawPolyline(void*, int, int)
{
    return 0;
}

int GI_ChooseFromList(int, int, int, KV_OB**, KV_OB**)
{
    return -1;
}

int GI_ChooseEdge(KV_TEDGE** out)
{
    // Never a stray address in the caller's edge slot.
    if (out) *out = nullptr;
    return -1;
}

int GI_ShowSample(int, const int* record)
{
    return record ? record[0] : 0;
}

int GI_Flush()
{
    return 0;
}
