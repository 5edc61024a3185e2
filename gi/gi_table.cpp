// gi_table.cpp - the family's registry rows.  Each command's handler joins
// kGiCommands as it is built, plain name first, then its qm alias, in the
// family's order.
#include "gi/gi_table.h"

#include "gi/gi_align.h"
#include "gi/gi_bez.h"
#include "gi/gi_c2view.h"
#include "gi/gi_blendc.h"
#include "gi/gi_blndf.h"
#include "gi/gi_bool.h"
#include "gi/gi_cof.h"
#include "gi/gi_conic.h"
#include "gi/gi_contour.h"
#include "gi/gi_corner.h"
#include "gi/gi_diag.h"
#include "gi/gi_edges.h"
#include "gi/gi_ffb.h"
#include "gi/gi_ffc.h"
#include "gi/gi_ffp.h"
#include "gi/gi_fillet.h"
#include "gi/gi_helix.h"
#include "gi/gi_flatsrf.h"
#include "gi/gi_fltc.h"
#include "gi/gi_help.h"
#include "gi/gi_join.h"
#include "gi/gi_loft.h"
#include "gi/gi_mass.h"
#include "gi/gi_offset.h"
#include "gi/gi_measure.h"
#include "gi/gi_patch_cmd.h"
#include "gi/gi_pooch.h"
#include "gi/gi_qmmod.h"
#include "gi/gi_qmsplit.h"
#include "gi/gi_rb.h"
#include "gi/gi_readiges.h"
#include "gi/gi_refit.h"
#include "gi/gi_slc.h"
#include "gi/gi_srfcloud.h"
#include "gi/gi_srfmerge.h"
#include "gi/gi_sweep.h"
#include "gi/gi_tanpt.h"
#include "gi/gi_vrb.h"
#include "gi/gi_vrb_cmds.h"
#include "gi/gi_vrbfs_cmd.h"
#include "gi/gi_writeobj.h"
#include "gi/gi_xtra.h"
#include "gi/gi_xface.h"

#include <iterator>

namespace {

const COMMANDROW kGiCommands[] = {
    {"bu", bu, 0},
    {"qmbu", bu, 0},
    {"bi", bi, 0},
    {"qmbi", bi, 0},
    {"bd", bd, 0},
    {"qmbd", bd, 0},
    {"bt", bt, 0},
    {"qmbt", bt, 0},
    {"help", help, 0},
    {"qmhelp", help, 0},
    {"writehelp", writehelp, 0},
    {"qmwritehelp", writehelp, 0},
    {"measure", measure, 0},
    {"qmmeasure", measure, 0},
    {"divide", divide, 0},
    {"qmdivide", divide, 0},
    {"rule", rule, 0},
    {"qmrule", rule, 0},
    {"loft", loft, 0},
    {"qmloft", loft, 0},
    {"cloft", cloft, 0},
    {"qmcloft", cloft, 0},
    {"cintrp", cintrp, 0},
    {"qmcintrp", cintrp, 0},
    {"sweep1", sweep1, 0},
    {"qmsweep1", sweep1, 0},
    {"sweep2", sweep2, 0},
    {"qmsweep2", sweep2, 0},
    {"join", join, 0},
    {"qmjoin", join, 0},
    {"ffb", ffb, 0},
    {"qmffb", ffb, 0},
    {"ss", ss, 0},
    {"qmss", ss, 0},
    {"fltc", fltc, 0},
    {"qmfltc", fltc, 0},
    {"flatsrf", flatsrf, 0},
    {"qmflatsrf", flatsrf, 0},
    {"tan", tan, 0},
    {"qmtan", tan, 0},
    {"perp", perp, 0},
    {"qmperp", perp, 0},
    {"ctan", ctan, 0},
    {"qmctan", ctan, 0},
    {"clspt", clspt, 0},
    {"qmclspt", clspt, 0},
    {"blndc", blndc, 0},
    {"qmblndc", blndc, 0},
    {"cbf", cbf, 0},
    {"qmcbf", cbf, 0},
    {"cxfillet", cxfillet, 0},
    {"qmcxfillet", cxfillet, 0},
    // The application's own Align keeps the plain name.
    {"qmalign", align, 0},
    {"flatten", flatten, 0},
    {"qmflatten", flatten, 0},
    {"cxtnd", cxtnd, 0},
    {"qmcxtnd", cxtnd, 0},
    {"xtndb", xtndb, 0},
    {"qmxtndb", xtndb, 0},
    {"showpoints", showpoints, 0},
    {"qmshowpoints", showpoints, 0},
    {"autotrim", autotrim, 0},
    {"qmautotrim", autotrim, 0},
    {"expoints", expoints, 0},
    {"qmexpoints", expoints, 0},
    {"exnormals", exnormals, 0},
    {"qmexnormals", exnormals, 0},
    {"srfcloud", srfcloud, 0},
    {"qmsrfcloud", srfcloud, 0},
    // The application's own Helix, Ellipse and Conic commands keep the
    // plain names.
    {"qmhelix", helix, 0},
    {"torhelix", torhelix, 0},
    {"qmtorhelix", torhelix, 0},
    {"qmellipse", ellipse, 0},
    {"qmconic", conic, 0},
    {"xtrdc", xtrdc, 0},
    {"qmxtrdc", xtrdc, 0},
    {"rev", rev, 0},
    {"qmrev", rev, 0},
    {"fcone", fcone, 0},
    {"qmfcone", fcone, 0},
    {"ffp", ffp, 0},
    {"qmffp", ffp, 0},
    {"readiges", readiges, 0},
    {"qmreadiges", readiges, 0},
    {"writeOBJFile", writeOBJFile, 0},
    {"qmwriteOBJFile", writeOBJFile, 0},
    {"flip", flip, 0},
    {"qmflip", flip, 0},
    {"int", intersect, 0},
    {"qmint", intersect, 0},
    {"sxtrd", sxtrd, 0},
    {"qmsxtrd", sxtrd, 0},
    // The application's Scale and Print keep the plain names.
    {"qmscale", qmscale, 0},
    {"volume", volume, 0},
    {"qmvolume", volume, 0},
    {"polyvolume", polyvolume, 0},
    {"qmpolyvolume", polyvolume, 0},
    {"area", area, 0},
    {"qmarea", area, 0},
    {"length", length, 0},
    {"qmlength", length, 0},
    {"explode", explode, 0},
    {"qmexplode", explode, 0},
    {"qmprint", qmprint, 0},
    {"check", check, 0},
    {"qmcheck", check, 0},
    {"testfilter", testfilter, 0},
    {"qmtestfilter", testfilter, 0},
    {"ssx", ssx, 0},
    {"qmssx", ssx, 0},
    {"corner", corner, 0},
    {"qmcorner", corner, 0},
    {"patch", patch, 0},
    {"qmpatch", patch, 0},
    {"ffc", ffc, 0},
    {"qmffc", ffc, 0},
    {"pull", pull, 0},
    {"qmpull", pull, 0},
    {"ffx", ffx, 0},
    {"qmffx", ffx, 0},
    // The application's Split, Trim, Dir and Mesh keep the plain names.
    {"qmsplit", qmsplit, 0},
    {"qmtrim", qmtrim, 0},
    {"untrim", untrim, 0},
    {"qmuntrim", untrim, 0},
    {"qmdir", qmdir, 0},
    {"qmmesh", qmmesh, 0},
    {"unmesh", unmesh, 0},
    {"qmunmesh", unmesh, 0},
    {"writestl", writestl, 0},
    {"qmwritestl", writestl, 0},
    {"xtra", xtra, 0},
    {"qmxtra", xtra, 0},
    {"dup", dup, 0},
    {"qmdup", dup, 0},
    {"testcp", testcp, 0},
    {"qmtestcp", testcp, 0},
    {"testaddkn", testaddkn, 0},
    {"qmtestaddkn", testaddkn, 0},
    {"ejoin", ejoin, 0},
    {"qmejoin", ejoin, 0},
    {"emerge", emerge, 0},
    {"qmemerge", emerge, 0},
    {"esplit", esplit, 0},
    {"qmesplit", esplit, 0},
    {"enaked", enaked, 0},
    {"qmenaked", enaked, 0},
    {"eshow", eshow, 0},
    {"qmeshow", eshow, 0},
    {"ebroken", ebroken, 0},
    {"qmebroken", ebroken, 0},
    // Curves from faces and shells, and the slice export.
    {"contour", contour, 0},
    {"qmcontour", contour, 0},
    {"sect", sect, 0},
    {"qmsect", sect, 0},
    {"refl", refl, 0},
    {"qmrefl", refl, 0},
    {"horizon", horizon, 0},
    {"qmhorizon", horizon, 0},
    {"cob", cob, 0},
    {"qmcob", cob, 0},
    {"proj", proj, 0},
    {"qmproj", proj, 0},
    {"writeslc", writeslc, 0},
    {"qmwriteslc", writeslc, 0},
    // Offsets, extension and merge; the application's Offset keeps the
    // plain name.
    {"qmoffset", offset, 0},
    {"xtndf", xtndf, 0},
    {"qmxtndf", xtndf, 0},
    {"srfmerge", srfmerge, 0},
    {"qmsrfmerge", srfmerge, 0},
    // Settings of the variable-radius blends.
    {"vrbmode", vrbmode, 0},
    {"qmvrbmode", vrbmode, 0},
    {"vrbdebug", vrbdebug, 0},
    {"qmvrbdebug", vrbdebug, 0},
    // Variable-radius blends along a mated edge and between faces.
    {"vrbe", vrbe, 0},
    {"qmvrbe", vrbe, 0},
    {"vrbf", vrbf, 0},
    {"qmvrbf", vrbf, 0},
    // The variable-radius blend between faces as a two-rail sweep.
    {"vrbfs", vrbfs, 0},
    {"qmvrbfs", vrbfs, 0},
    // Curve and surface refits.
    {"improve", improve, 0},
    {"qmimprove", improve, 0},
    {"smooth", smooth, 0},
    {"qmsmooth", smooth, 0},
    {"beaut", beaut, 0},
    {"qmbeaut", beaut, 0},
    {"updeg", updeg, 0},
    {"qmupdeg", updeg, 0},
    // Face fillets, blends and caps.
    {"fltf", fltf, 0},
    {"qmfltf", fltf, 0},
    {"flte", flte, 0},
    {"qmflte", flte, 0},
    {"blndf", blndf, 0},
    {"qmblndf", blndf, 0},
    {"cap", cap, 0},
    {"qmcap", cap, 0},
    // Rolling-ball blends along a face's mated edges and between two faces.
    {"rb", rb, 0},
    {"qmrb", rb, 0},
    {"ffblend", ffblend, 0},
    {"qmffblend", ffblend, 0},
    // The family has every command under both names; the application's
    // commands of these names hide the plain ones, so the qm aliases above
    // are what reaches them.
    {"align", align, 0},
    {"helix", helix, 0},
    {"ellipse", ellipse, 0},
    {"conic", conic, 0},
    {"scale", qmscale, 0},
    {"print", qmprint, 0},
    {"split", qmsplit, 0},
    {"trim", qmtrim, 0},
    {"dir", qmdir, 0},
    {"mesh", qmmesh, 0},
    {"offset", offset, 0},
    // Bezier through points and the curve from two views.
    {"bez", bez, 0},
    {"qmbez", bez, 0},
    {"c2view", c2view, 0},
    {"qmc2view", c2view, 0},
    // Curves on faces; the application's Flowline hides the plain name.
    {"cof", cof, 0},
    {"qmcof", cof, 0},
    {"cofoff", cofoff, 0},
    {"qmcofoff", cofoff, 0},
    {"flowline", flowline, 0},
    {"qmflowline", flowline, 0},
};

}  // namespace

void GI_RegisterCommands()
{
    RegisterCommandRows(kGiCommands, (int)std::size(kGiCommands));
}

// The family registers itself from the table's first hook, ahead of every
// other folder's commands.
const FOLDERTABLE GiTable = {
    "gi",    GI_RegisterCommands, nullptr, 0, nullptr, nullptr, nullptr, GI_FreeTestCurve,
    nullptr,
};
