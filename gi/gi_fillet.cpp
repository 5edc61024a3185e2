// gi_fillet.cpp - the radius prompt of the rolling-ball fillets and the
// crease test of their edges.
#include "gi/gi_fillet.h"

#include "gi/gi_util.h"
#include "kv/construct/face/kv_gcon.h"
#include "kv/object/base/kv_init.h"
#include "view/giprompts.h"

#include <cstdio>
#include <cstring>
#include <string>

// Asks for a fillet radius in a loop that also lets the user switch options, and tests whether a
// mated edge lies on a crease. Each round builds the option words from the current switches, and
// the prompt's answer either ends the loop or changes one setting before the radius is asked
// again. The accepted radius is the one value kept between calls; switches and tolerances start
// afresh each time.
double GI_FilletRadius = 0.0;

namespace {

// Below this a fitting tolerance means nothing to the kernel.
constexpr double kFilletTolFloor = 1e-6;
constexpr double kFilletAngleFloor = 0.1;

// The words must match the comparisons in GI_AskFilletOptions letter for letter. With both choices
// offered and trim on, the text is "noTrim Extend Tolerance Angletolerance ?".
std::string FilletOptionText(int trim_offered, int trim, int extend_offered, int extend)
{
    std::string text;
    if (trim_offered) text += trim ? "noTrim " : "Trim ";
    if (extend_offered) text += extend ? "noExtend " : "Extend ";
    return text + "Tolerance Angletolerance ?";
}

void FilletSummary(int count, int trim_offered, int trim, int extend_offered, int extend,
                   double radius, double tol, double angle)
{
    if (count > 1) GI_Printf("Create %d fillets.", count);
    if (trim_offered) GI_Printf("%sutomatically trim faces.", trim ? "A" : "Do not a");
    if (extend_offered)
        GI_Printf("%sutomatically extend %s to faces' edges.", extend ? "A" : "Do not a",
                  count > 1 ? "fillets" : "fillet");
    GI_Printf("Fillet radius:     %g", radius);
    GI_Printf("Fitting tolerance: %g", tol);
    GI_Printf("Angle tolerance:   %g %s", angle, angle == 1.0 ? "degree" : "degrees");
}

}  // namespace

int GI_AskFilletOptions(int count, int trim_offered, int extend_offered, double* radius,
                        int* trim, int* extend, double* tol, double* angle)
{
    if (!radius || !trim || !extend || !tol || !angle) return -1;
    double r = GI_FilletRadius;
    *trim = *extend = 0;
    kv_get_tol_coarse(tol);
    kv_get_angle_tol(angle);
    for (;;) {
        const std::string text = FilletOptionText(trim_offered, *trim, extend_offered, *extend);
        char options[64];
        std::snprintf(options, sizeof options, "%s", text.c_str());
        // Worked out anew each round because the tolerance may have changed. At tolerance 0.01 the
        // limit is 0.02 and a radius of 0.05 is offered as default; raise the tolerance to 0.03
        // and the limit becomes 0.06, so it no longer is.
        const double low = 2 * *tol;
        const int rc = GI_GetDistanceOpt("Radius", nullptr, 2, low, 0, 0.0, 0, r > low ? 1 : -1,
                                         options, &r);
        if (rc == 0) {
            // Stored only on acceptance, so a cancelled prompt leaves the remembered radius alone.
            GI_FilletRadius = *radius = r;
            return 0;
        }
        if (rc != 3) return rc;
        if (std::strcmp(options, "Trim") == 0) {
            *trim = 1;
            *extend = 0;
        } else if (std::strcmp(options, "noTrim") == 0) {
            *trim = 0;
        } else if (std::strcmp(options, "Extend") == 0) {
            *extend = 1;
            *trim = 0;
        } else if (std::strcmp(options, "noExtend") == 0) {
            *extend = 0;
        } else if (std::strcmp(options, "Tolerance") == 0) {
            // Edits the caller's tolerance in place, which the next round's lower limit then
            // reads.
            const int sub = GI_GetNumber("Fitting tolerance", 2, kFilletTolFloor, 0, 0.0, 0, 0, 1, tol);
            if (sub != 0) return sub;
        } else if (std::strcmp(options, "Angletolerance") == 0) {
            const int sub =
                GI_GetNumber("Angle tolerance (degrees)", 1, kFilletAngleFloor, 0, 0.0, 0, 0, 1, angle);
            if (sub != 0) return sub;
        } else if (std::strcmp(options, "?") == 0) {
            FilletSummary(count, trim_offered, *trim, extend_offered, *extend, r, *tol, *angle);
        }
    }
}

int GI_IsCreasedEdge(KV_TEDGE** edge)
{
    KV_TEDGE* te = edge ? *edge : nullptr;
    if (!te || !te->twin) return 0;
    KV_TEDGE* tw = te->twin;
    // An edge's owner is its boundary and that boundary's owner is the face; both levels must
    // exist on both sides.
    if (!te->owner || !te->owner->owner || !tw->owner || !tw->owner->owner) return 0;
    // Either edge of the pair may hold the 3-D curve, and the continuity is computed from the one
    // that does.
    KV_TEDGE* held = te->edge ? te : tw;
    if (!held->edge) return 0;
    // A cached value may predate a change of either face.
    te->gcon = tw->gcon = -1;
    int status = 0;
    const int gcon = kv_te_gcon(held, &status);
    te->gcon = tw->gcon = gcon;
    // The caller's pointer is changed only past this test, though both cached values have been
    // renewed by now.
    if (gcon != 0) return 0;
    *edge = held;
    return 1;
}
