// The allocation-failure sweep: each public builder, reader, copy and edit
// of the kernel is run with its N-th allocation failing, for N = 1, 2, ...
// until a run makes fewer than N allocations.  A run whose allocation
// failed must report its documented failure and leave its input as it was
// (or, when it got round the failure, give the same result as a clean run);
// LeakSanitizer checks at the end that nothing failed half-way leaks.
// Later entry points add a row to kSweeps.
#include "bront_test_paths.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/bridge/gk_kvio.h"
#include "kv/construct/bridge/gk_kvprim.h"
#include "kv/construct/bridge/gk_kviges.h"
#include "../gk/iges_fixture.h"
#include "kv/construct/kv_plate.h"
#include "kv/construct/face/kv_face_srf.h"
#include "gk/transfrm.h"
#include "kv/construct/face/kv_crv_face_iso.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/kv_convert.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_extrude_face.h"
#include "kv/construct/face/kv_face_edges.h"
#include "kv/construct/face/kv_face_crvs.h"
#include "kv/construct/surface/kv_srf_coons.h"
#include "kv/construct/surface/kv_srf_ruled.h"
#include "kv/construct/surface/kv_rail_fit.h"
#include "kv/construct/surface/kv_srf_ary.h"
#include "kv/construct/surface/kv_tube.h"
#include "kv/construct/surface/kv_srf_join.h"
#include "kv/construct/surface/kv_srf_raise.h"
#include "kv/construct/surface/kv_srf_sub.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/face/kv_plane_face.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/boolean/kv_bool.h"
#include "kv/boolean/kv_sh_csec.h"
#include "kv/boolean/kv_split_shell.h"
#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/construct/kv_pts_arr.h"
#include "kv/construct/curve/kv_crv_split_x.h"
#include "kv/construct/surface/kv_srf_bcub.h"
#include "kv/intersect/face/kv_x_ob_ob.h"
#include "kv/construct/surface/kv_srf_rev.h"
#include "kv/construct/surface/kv_srf_revolve.h"
#include "kv/construct/surface/kv_srf_cloud_fit.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_crv_uv.h"
#include "kv/construct/curve/kv_crv_ext.h"
#include "kv/construct/curve/kv_crv_on_face.h"
#include "kv/construct/curve/kv_crv_offset.h"
#include "kv/construct/curve/kv_crv_trim.h"
#include "kv/construct/face/kv_te_split.h"
#include "kv/construct/face/kv_te_twin.h"
#include "kv/construct/face/kv_face_tools.h"
#include "kv/intersect/curve/kv_crv_pt_tan.h"
#include "kv/topology/kv_te_pedge.h"
#include "kv/topology/kv_act_fac_pt.h"
#include "kv/intersect/face/kv_segs_te.h"
#include "kv/intersect/face/kv_segs_coinc.h"
#include "kv/intersect/face/kv_tefxd.h"
#include "kv/intersect/face/kv_x_te_faces.h"
#include "kv/intersect/face/kv_tefxd_stage.h"
#include "kv/intersect/face/kv_tefxd_refine.h"
#include "kv/intersect/face/kv_x_te_fac.h"
#include "kv/intersect/face/kv_tedl.h"
#include "kv/intersect/face/kv_tedl_cos.h"
#include "cos_fixtures.h"
#include "kv/object/topology/kv_te_sing.h"
#include "kv/topology/kv_shell_outer.h"
#include "kv/eval/locate/kv_x_te_bnd.h"
#include "kv/object/topology/kv_access.h"
#include "kv/construct/fit/kv_fit.h"
#include "kv/construct/fit/kv_fit_eval.h"
#include "kv/construct/fit/kv_crv_refit.h"
#include "kv/construct/curve/kv_pcrv_fit.h"
#include "kv/eval/surface/kv_fit_ssx.h"
#include "kv/eval/surface/kv_srf_dir.h"
#include "kv/eval/locate/kv_pt_on_crv.h"
#include "kv/intersect/ssi/kv_plane_newton.h"
#include "kv/construct/fit/kv_hermite.h"
#include "kv/construct/fit/kv_interp.h"
#include "kv/construct/curve/kv_join.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_patch_tree.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/eval/surface/kv_cake_util.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/curve/kv_ply.h"
#include "kv/intersect/curve/kv_ccxd.h"
#include "kv/intersect/ssi/kv_span_grid.h"
#include "kv/intersect/curve/kv_ply2.h"
#include "kv/intersect/curve/kv_xcc.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/surface/kv_srf_prc.h"
#include "kv/eval/curve/kv_bs_prc.h"
#include "kv/eval/curve/kv_cp_sorted.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/intersect/ssi/kv_bisp.h"
#include "kv/intersect/curve/kv_bs_tree.h"
#include "kv/intersect/curve/kv_pt_biply.h"
#include "kv/intersect/ssi/kv_srf_span_side.h"
#include "kv/intersect/ssi/kv_sbx.h"
#include "kv/intersect/ssi/kv_ssi_bnd.h"
#include "kv/intersect/ssi/kv_ssi_cnor.h"
#include "kv/intersect/ssi/kv_ssi_cnor_search.h"
#include "kv/intersect/ssi/kv_ssi_cnpt.h"
#include "kv/intersect/ssi/kv_ssi_connect.h"
#include "kv/intersect/ssi/kv_ssi_exbi.h"
#include "kv/object/topology/kv_ring.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/intersect/ssi/kv_ssi_resolve.h"
#include "kv/intersect/ssi/kv_ssi_split.h"
#include "kv/intersect/ssi/kv_ssi_util.h"
#include "kv/intersect/ssi/kv_xss_drive.h"
#include "kv/intersect/ssi/kv_ssi_link.h"
#include "kv/intersect/ssi/kv_ssi_pseg.h"
#include "kv/intersect/ssi/kv_xss_fit.h"
#include "kv/intersect/ssi/kv_x_srf_srf.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "kv/intersect/face/kv_x_bnd_line.h"
#include "kv/intersect/curve/kv_x_cs_anl.h"
#include "kv/intersect/curve/kv_x_cs_eps.h"
#include "kv/intersect/face/kv_f_pln_pln.h"
#include "kv/intersect/face/kv_loop_tree.h"
#include "kv/intersect/face/kv_item_list.h"
#include "kv/intersect/face/kv_tedl.h"
#include "kv/intersect/face/kv_face_chains.h"
#include "kv/intersect/face/kv_face_tedls.h"
#include "kv/intersect/face/kv_segs_link.h"
#include "kv/topology/kv_te_util.h"
#include "kv/object/topology/kv_shell.h"
#include "kv/intersect/face/kv_te_seg.h"
#include "kv/intersect/analytic/kv_xss_circle.h"
#include "kv/intersect/face/kv_xff_circle.h"
#include "kv/intersect/face/kv_xff_conic.h"
#include "kv/intersect/face/kv_xff_tools.h"
#include "kv/intersect/face/kv_f_sph_cne.h"
#include "kv/eval/surface/kv_xf_fit.h"
#include "kv/eval/locate/kv_pt_on_srf.h"
#include "kv/intersect/face/kv_face_line.h"
#include "kv/intersect/face/kv_face_track.h"
#include "kv/intersect/analytic/kv_x_ss_anl.h"
#include "kv/intersect/analytic/kv_xss_seeds.h"
#include "kv/intersect/analytic/kv_xss_sing.h"
#include "kv/intersect/ssi/kv_xss_ovl.h"
#include "kv/intersect/analytic/kv_xss_util.h"
#include "kv/intersect/analytic/kv_x_ss_quad.h"
#include "kv/intersect/analytic/kv_x_pln_section.h"
#include "kv/intersect/analytic/kv_x_ss_sweep.h"
#include "kv/intersect/curve/kv_xcs_analytic.h"
#include "kv/intersect/curve/kv_xcs_pts.h"
#include "kv/construct/surface/kv_srf_iso.h"
#include "kv/construct/surface/kv_srf_kn.h"
#include "kv/construct/surface/kv_srf_approx.h"
#include "kv/construct/surface/kv_srf_offset.h"
#include "kv/construct/surface/kv_srf_proc_fit.h"
#include "kv/construct/surface/kv_pcrv_srf3d.h"
#include "kv/construct/surface/kv_srf_off.h"
#include "kv/construct/fillet/kv_fil_fit.h"
#include "kv/construct/surface/kv_srf_copy.h"
#include "kv/construct/fillet/kv_fil_srf.h"
#include "kv/construct/fillet/kv_fil_trace.h"
#include "kv/construct/fillet/kv_fil_sh.h"
#include "kv/construct/fillet/kv_fillet_faces.h"
#include "kv/topology/kv_bnd_remove.h"
#include "kv/construct/face/kv_face_tools.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/intersect/ssi/kv_xss_header.h"
#include "kv/construct/face/kv_face_offset.h"
#include "kv/construct/face/kv_cap.h"
#include "kv/construct/face/kv_cap2.h"
#include "kv/topology/kv_bnd_from_crvs.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/construct/surface/kv_srf_xtd.h"
#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/surface/kv_bibez.h"
#include "kv/construct/surface/kv_srf_entry.h"
#include "kv/construct/surface/kv_srf_planar_crv.h"
#include "kv/eval/surface/kv_zero_set.h"
#include "kv/eval/surface/kv_zero_srf_fn.h"
#include "kv/eval/surface/kv_zero_face_fn.h"
#include "kv/construct/curve/kv_ob_func_crvs.h"
#include "kv/object/base/kv_list.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/curve/kv_bs_fun.h"
#include "kv/eval/curve/kv_dir_ext.h"
#include "kv/eval/curve/kv_fn_zeros.h"
#include "kv/eval/locate/kv_gen_iter.h"
#include "kv/eval/locate/kv_pt_to_srf.h"
#include "kv/eval/surface/kv_bld_spt.h"
#include "kv/eval/curve/kv_knot.h"
#include "kv/eval/curve/kv_len.h"
#include "kv/eval/curve/kv_small_bld.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/eval/surface/kv_srf_prc_iso.h"
#include "kv/eval/surface/kv_srf_prc_ops.h"
#include "kv/object/surface/kv_srf_setup.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_cpl_list.h"
#include "kv/intersect/analytic/kv_cnor.h"
#include "kv/intersect/ssi/kv_xss_header.h"
#include "kv/object/curve/kv_bs_join.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/curve/kv_crvs_list.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/mesh/kv_mesh.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/surface/kv_srf_split.h"
#include "kv/object/surface/kv_srfs_list.h"
#include "kv/eval/surface/kv_srf_span_index.h"
#include "kv/eval/surface/kv_srf_span_poly.h"
#include "kv/object/base/kv_stream.h"
#include "kv/topology/kv_sh_join.h"
#include "kv/topology/kv_bnd_from_crvs.h"
#include "kv/eval/mesh/kv_shtri.h"
#include "kv/eval/mesh/kv_mrefi.h"
#include "kv/eval/mesh/kv_tess.h"
#include "gk/gk_alloc.h"
#include "gk/gk_io.h"
#include "gk/igesw.h"
#include "kv/construct/bridge/gk_kvigesw.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/object/curve/kv_crv_join.h"
#include "face_shell_fixtures.h"
#include "kv/eval/mass/kv_mass_props.h"
#include "kv/object/curve/kv_spline_geo.h"
#include "mesh_fixtures.h"
#include "tribez_fixtures.h"
#include "kv_srf_util.h"
#include "srf_test_grid.h"
#include "kv_test_util.h"
#include "span_fixtures.h"
#include "ob_func_fixtures.h"
#include "kv/intersect/ssi/kv_ssi_fit.h"
#include "kv/eval/locate/kv_srf_closest.h"
#include "prim_util.h"
#include "kv_topo_util.h"
#include "te_face_fixtures.h"
#include "shtri_fixtures.h"
#include "ssi_link_fixtures.h"
#include "xss_chain_fixture.h"
#include "xss_drive_fixtures.h"
#include "cos_fixtures.h"
#include "kv/intersect/ssi/kv_cos_pts.h"
#include "kv/intersect/ssi/kv_prj_crv_srf.h"
#include "kv/eval/surface/kv_bibez.h"
#include "support/row_name.h"
#include "sweep_rails_fixtures.h"
#include "smat_sweep_fixtures.h"
#include "kv/intersect/face/kv_face_tedls_chain.h"
#include "kv/intersect/face/kv_tedl_link.h"
#include "tedl_link_fixtures.h"
#include "kv/intersect/face/kv_x_shell_faces.h"
#include "kv/intersect/face/kv_xff.h"
#include "kv/intersect/face/kv_xff_header.h"
#include "kv/topology/kv_fsplit_cut.h"
#include "kv/topology/kv_pt_class.h"
#include "kv/intersect/face/kv_fsplit_tedl.h"
#include "kv/construct/split/kv_split_face.h"
#include "kv/construct/split/kv_split_ob.h"
#include "kv/construct/surface/kv_prim_srf.h"

namespace kv_alloc_sweep_test {

using kvtest::make_spline;

namespace {

KV_SPLINE* clamped_cubic()
{
    return make_spline(2, 3, {0, 0, 0, 1, 2, 2, 3, 4, 4, 4},
                       {0, 0, 1, 2, 2, 3, 3, 1, 4, 0, 5, 2, 6, 2, 7, 0});
}

KV_SPLINE* periodic_cubic()
{
    std::vector<double> knots, pts;
    for (int i = -2; i <= 4 + 2; ++i) knots.push_back(i);
    for (int i = 0; i < 4 + 3; ++i) {
        pts.push_back((i % 4) * 1.5);
        pts.push_back((i % 4) * (i % 4) * 0.5);
    }
    return make_spline(2, 3, knots, pts, 0, 2);
}

// A clamped bicubic by biquadratic on [0, 4] x [0, 3], curved in z.
KV_OB* grid_srf()
{
    int st = -1;
    KV_SURFACE* s = kv_bld_srf_data(3, 4, nullptr, 2, 3, nullptr, 0, 0, nullptr, 3, 0, &st);
    if (!s) return nullptr;
    for (KV_SNODE* row = s->node0; row; row = row->vnext)
        for (KV_SNODE* x = row; x; x = x->unext) x->Pw[2] = 0.1 * x->Pw[0] * x->Pw[1];
    return (KV_OB*)s;
}

// A bicubic quarter dome, side v = 0 collapsed to the apex.
KV_OB* pole_dome()
{
    std::vector<double> pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            const double a = 0.5 * M_PI * i / 3, r = j / 3.0;
            pts.insert(pts.end(), {r * std::cos(a), r * std::sin(a), 1 - 0.6 * r * r});
        }
    int st = -1;
    return (KV_OB*)kv_bld_srf_data(3, 1, nullptr, 3, 1, nullptr, 0, 0, pts.data(), 3, 0, &st);
}

// The unit circle about the origin at z = 0 in three members (a closed
// curve), for the loops made on the plane square [-2, 2]^2.
KV_OB* circle_in_thirds()
{
    const double A[3] = {1, 0, 0}, B[3] = {0, 1, 0}, C[3] = {-1, 0, 0};
    int st = 0;
    KV_CURVE* c = kv_crv_circle_3pt(A, B, C, 3, &st);
    double d[2];
    if (!c || kv_domain((KV_OB*)c, d) != 0) return (KV_OB*)c;
    KV_CURVE* a = kv_crv_split(c, d[0] + (d[1] - d[0]) / 3);
    KV_CURVE* b = kv_crv_split(c, d[0] + 2 * (d[1] - d[0]) / 3);
    kv_crv_append(a, b);
    kv_crv_append(a, c);
    kv_delete(reinterpret_cast<KV_OB**>(&b));
    kv_delete(reinterpret_cast<KV_OB**>(&c));
    return (KV_OB*)a;
}

// The rational cylinder closed around u, and a curve on it across the seam
// (through several cells).
KV_SURFACE* seam_cylinder()
{
    kvtest::SrfData d = kvtest::cylinder_data(2.0, 3.0);
    d.formu = 1;
    return kvtest::make_srf(d);
}
KV_OB* seam_curve()
{
    KV_SURFACE* s = seam_cylinder();
    KV_SPLINE* uv = make_spline(2, 1, {0, 1}, {2.6, 0.2, 5.3, 0.9});
    KV_SPLINE* out = nullptr;
    if (s && uv) kv_crv_to_srf_uv((KV_OB*)uv, s, 0, nullptr, nullptr, 1, nullptr, nullptr, 1e-8, 16, &out);
    kv_delete(reinterpret_cast<KV_OB**>(&uv));
    kv_delete(reinterpret_cast<KV_OB**>(&s));
    return (KV_OB*)out;
}

// Writes the object as a kernel-object chunk and reads it back, straight
// from the stream or staged in memory (as the model reader reads).
KV_OB* through_chunk_read(KV_OB* in, bool staged)
{
    FILE* f = std::tmpfile();
    if (!f) return nullptr;
    KV_OB* out = nullptr;
    GK_IO_HEADER h{};
    GK_SetKvIOHooks(nullptr, nullptr, nullptr);
    if (GK_WriteKvObject(in, f) == 0) {
        std::rewind(f);
        if (!staged || GK_IO_StageReads(f) == 0) {
            if (GK_IO_ReadChunkHeader(&h, f) != 0 || GK_ReadKvObject(&h, 0, &out) != 0) out = nullptr;
            if (staged) GK_IO_EndReads(f);
        }
    }
    std::fclose(f);
    return out;
}
KV_OB* through_chunk(KV_OB* in)
{
    return through_chunk_read(in, false);
}
KV_OB* through_staged_chunk(KV_OB* in)
{
    return through_chunk_read(in, true);
}

// The object written gathered (its body in a kernel block when it is over a
// kilobyte, field by field when that block cannot be had) must give the
// bytes written field by field; then it is read back.
KV_OB* written_gathered(KV_OB* in)
{
    std::vector<unsigned char> got[2];
    for (int whole = 0; whole < 2; ++whole) {
        FILE* f = std::tmpfile();
        if (!f) return nullptr;
        GK_SetKvIOHooks(nullptr, nullptr, nullptr);
        GK_SetKvWriteWhole(whole);
        const int rc = GK_WriteKvObject(in, f);
        GK_SetKvWriteWhole(1);
        got[whole].resize(static_cast<size_t>(std::ftell(f)));
        std::rewind(f);
        const bool ok = rc == 0 && std::fread(got[whole].data(), 1, got[whole].size(), f) ==
                                       got[whole].size();
        std::fclose(f);
        if (!ok) return nullptr;
    }
    EXPECT_EQ(got[1], got[0]);
    return through_chunk(in);
}

// A rational cubic of 20 control points (more than one step of the reader).
KV_OB* long_rational_curve()
{
    std::vector<double> knots = {0, 0, 0}, pts;
    for (int i = 1; i <= 16; ++i) knots.push_back(i);
    knots.insert(knots.end(), 3, 17.0);
    for (int i = 0; i < 20; ++i) pts.insert(pts.end(), {0.5 * i, 0.25 * i * i, 1.0, 1 + 0.125 * i});
    return (KV_OB*)kv_crv_from_bs(kvtest::make_spline(3, 3, knots, pts, 1));
}

// A rational cubic of 40 control points: a data chunk over a kilobyte.
KV_OB* long_rational_spline()
{
    std::vector<double> knots = {0, 0, 0}, pts;
    for (int i = 1; i <= 36; ++i) knots.push_back(i);
    knots.insert(knots.end(), 3, 37.0);
    for (int i = 0; i < 40; ++i) pts.insert(pts.end(), {0.5 * i, 0.25 * i * i, 1.0, 1 + 0.125 * i});
    return (KV_OB*)kvtest::make_spline(3, 3, knots, pts, 1);
}

// The flat patch (u, v, 3 u) over [0, 2]^2 and a parameter curve of two
// members for edge variables.
kvtest::SrfData flat_patch()
{
    kvtest::SrfData d;
    d.ku = {0, 2};
    d.kv = {0, 2};
    d.pts = {0, 0, 0, 2, 0, 6, 0, 2, 0, 2, 2, 6};
    return d;
}

KV_OB* edge_curve()
{
    KV_CURVE* c = kv_crv_new(2);
    KV_SPLINE* a = make_spline(2, 2, {0, 0, 1, 2, 2}, {0, 0, 1, 1, 2, 0, 3, 1});
    KV_SPLINE* b = make_spline(2, 2, {2, 2, 3, 4, 4}, {3, 1, 4, 0, 5, 1, 6, 0});
    if (!c || !a || !b) {
        if (a) kv_delete(reinterpret_cast<KV_OB**>(&a));
        if (b) kv_delete(reinterpret_cast<KV_OB**>(&b));
        if (c) kv_delete(reinterpret_cast<KV_OB**>(&c));
        return nullptr;
    }
    kv_crv_add_bs(c, a);
    kv_crv_add_bs(c, b);
    c->form = 0;
    return (KV_OB*)c;
}

// Three edge variables on the curve pulled towards 3.3 by exact Newton
// targets; true when the iteration ran (0 or 1).
bool edge_iteration(KV_CURVE* crv)
{
    struct P {
        KV_ITER_CTX it;
        KV_TEDGE te[3];
        KV_TEDGE* tp[3];
        int closed[3] = {0, 0, 0};
        double t[3] = {0.2, 1.5, 2.5}, g[3] = {};
    } p{};
    for (int i = 0; i < 3; ++i) {
        p.te[i] = KV_TEDGE{};
        p.te[i].pedge = crv;
        p.tp[i] = &p.te[i];
        p.t[i] = 0.2 + 1.1 * i;
        p.closed[i] = 0;
    }
    p.it.n_edge = 3;
    p.it.edge = p.tp;
    p.it.edge_closed = p.closed;
    p.it.edge_t = p.t;
    p.it.edge_target = p.g;
    p.it.step = [](KV_ITER_CTX* c) {
        for (int i = 0; i < 3; ++i) c->edge_target[i] = 3.3;
    };
    p.it.eval = [](KV_ITER_CTX* c) {
        double e = 0.0;
        for (int i = 0; i < 3; ++i) e += std::fabs(c->edge_t[i] - 3.3) * 1e9;
        c->error = e;
    };
    p.it.max_iter = 20;
    p.it.polish = 2;
    const int r = kv_gen_iter(&p.it);
    if (r >= 0) {
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(p.t[i], 3.3, 1e-12);
    }
    return r >= 0;
}

struct SWEEP {
    const char* name;
    std::function<KV_OB*()> input;
    // Runs the entry point on `in`; true when it reported success.  `out`
    // receives a new object it made (freed by the sweep).
    std::function<bool(KV_OB* in, KV_OB** out)> run;
    bool input_unchanged_on_failure;
    // False where the result holds memory the builder leaves unfilled, or
    // where a failed cache leads to another record of the same result.
    bool compare_result = true;
};

int free_ob(KV_OB** ob)
{
    return *ob ? kv_delete(ob) : 0;
}

// An input made once and copied for each run of its row.  Some inputs are
// fits and splits themselves, and making them anew at every failure point
// cost more than the runs; only for inputs that a copy reproduces whole
// and that their run knows by nothing but the object it is given.
std::function<KV_OB*()> made_once(std::function<KV_OB*()> make)
{
    struct MASTER {
        KV_OB* ob = nullptr;
        ~MASTER() { free_ob(&ob); }
    };
    auto master = std::make_shared<MASTER>();
    return [make, master]() -> KV_OB* {
        if (!master->ob) master->ob = make();
        return master->ob ? kv_copy(master->ob) : nullptr;
    };
}

// A builder that takes no input object: the sweep's input is a spline
// the run leaves alone.
KV_OB* any_input()
{
    return (KV_OB*)clamped_cubic();
}

// The object through a file of the default (big-endian) stream.
KV_OB* through_file(KV_OB* in)
{
    FILE* f = std::tmpfile();
    if (!f) return nullptr;
    KV_OB* out = nullptr;
    if (kv_write(in, f) == 0) {
        std::rewind(f);
        out = kv_read(f);
    }
    std::fclose(f);
    return out;
}

// A rational cylinder (the wavy fixture is C0 on purpose and fails the
// check before any run).
KV_OB* cylinder_surface()
{
    return (KV_OB*)kvtest::make_srf(kvtest::cylinder_data(2.0, 3.0));
}

// A cylinder of radius 2 about the z axis, (2 cos u, 2 sin u, v), as a
// surface procedure (static data, nothing to release).
int sweep_cylinder(double u, double v, int nu, int nv, KV_SURFACE*, double** out)
{
    const int top = nu > nv ? nu : nv;
    int k = 0;
    for (int i = 0; i <= nv; ++i)
        for (int j = 0; j <= (nu < top - i ? nu : top - i); ++j, ++k) {
            if (!out[k]) continue;
            const double c[4] = {std::cos(u), -std::sin(u), -std::cos(u), std::sin(u)};
            const double a = i == 0 ? 2.0 : 0.0;
            out[k][0] = a * c[j % 4];
            out[k][1] = a * c[(j + 3) % 4];
            out[k][2] = j > 0 ? 0.0 : (i == 0 ? v : (i == 1 ? 1.0 : 0.0));
        }
    return nv + 1;
}

// The surface carrying the cylinder procedure (null when s is).
KV_OB* with_cylinder_procedure(KV_SURFACE* s)
{
    if (!s) return nullptr;
    KV_SRF_PRC* r = kv_bld_srf_prc(s, 0, 0, nullptr, nullptr, sweep_cylinder, nullptr, nullptr);
    if (r && kv_prop_set(&s->props, r, KV_PROP_SRF_PRC, sizeof(KV_SRF_PRC), 1) == 1)
        return (KV_OB*)s;
    kv_srf_prc_free(&r);
    kv_free_srf(&s);
    return nullptr;
}

// A one-patch bicubic near a quarter of that cylinder, procedural.
KV_OB* cylinder_patch()
{
    KV_SURFACE* s = kv_bld_srf_bez(3, 0, 3, 3, 0, 0, 0, 0);
    if (!s) return nullptr;
    int j = 0;
    for (KV_SNODE* row = s->node0; row; row = row->vnext, ++j) {
        int i = 0;
        for (KV_SNODE* x = row; x; x = x->unext, ++i) {
            x->Pw[0] = 2 * std::cos(i * 0.5);
            x->Pw[1] = 2 * std::sin(i * 0.5);
            x->Pw[2] = j / 3.0;
        }
    }
    kv_srf_set_box(s);
    return with_cylinder_procedure(s);
}

KV_OB* through_buffer(KV_OB* in)
{
    KV_MEMBUF* buf = kv_write_to_buf(in);
    if (!buf) return nullptr;
    KV_OB* out = kv_read_from_buf(buf);
    kv_buf_free(&buf);
    return out;
}

// A part of the cube and sphere shells, and an assembly holding it.
KV_OB* two_shell_part()
{
    KV_SHELL* a = kvtest::cube_shell();
    KV_SHELL* b = kvtest::sphere_shell();
    a->next = a->prev = b;
    b->next = b->prev = a;
    return (KV_OB*)kv_bld_part(nullptr, nullptr, nullptr, a);
}

KV_OB* assembly()
{
    KV_PART* part = (KV_PART*)two_shell_part();
    KV_ASSEMBLY* asy = (KV_ASSEMBLY*)kv_new(KV_ASSEMBLY_ID);
    asy->part0 = part;
    part->owner = asy;
    kv_obj_box(asy);
    return (KV_OB*)asy;
}

// A 3-D cubic Bezier.
KV_SPLINE* cubic3(double y)
{
    return make_spline(3, 3, {0, 0, 0, 1, 1, 1}, {0, y, 0, 1, y + 1, 1, 2, y - 1, 0, 3, y, 0.5});
}

KV_OB* cubic3_input()
{
    return (KV_OB*)cubic3(0);
}

// A circle of radius 2 in the xy plane as a curve.
KV_OB* circle_curve()
{
    const double c[3] = {1, 1, 0}, n[3] = {0, 0, 1};
    int err = 0;
    return (KV_OB*)kv_crv_from_bs(kv_bs_circle_cr(c, 2, n, 3, &err));
}

// A list of two 3-D lines meeting end to end, the second reversed.
KV_OB* two_lines()
{
    const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {2, 1, 0};
    auto* list = static_cast<KV_LIST*>(kv_new(KV_LIST_ID));
    kv_list_add(list, (KV_OB*)kv_crv_line(a, b, 3), 1);
    kv_list_add(list, (KV_OB*)kv_crv_line(c, b, 3), 1);
    return list;
}

KV_OB* plane_face()
{
    return (KV_OB*)kvtest::natural_face(kvtest::plane_srf(0, 2, 0, 1), 1);
}

// An L-shaped wall, degree 1 with a kink at u = 1: it splits into two faces.
KV_OB* kinked_wall()
{
    kvtest::SrfData d;
    d.mu = d.mv = 1;
    d.nu = 2;
    d.nv = 1;
    d.ku = {0, 1, 2};
    d.kv = {0, 1};
    d.pts = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1};
    return (KV_OB*)kvtest::make_srf(d);
}

KV_OB* sphere_face()
{
    const double c[3] = {0, 0, 0};
    return (KV_OB*)kvtest::natural_face(kvtest::make_srf(kvtest::sphere_data(1, c)), 1);
}

const double kP1[3] = {1, 0, 0}, kP2[3] = {0, 1, 0.5}, kP3[3] = {-1, 0, 1};

// A biquadratic patch of two by two spans on the integer grid.
KV_OB* grid_patch()
{
    int st = 0;
    return (KV_OB*)kv_bld_srf_data(2, 2, nullptr, 2, 2, nullptr, 0, 0, nullptr, 3, 0, &st);
}

// A 4 x 3 grid of 3-D points with its box.
KV_OB* point_grid()
{
    KV_SP_ARRAY* a = kv_sp_array_new(4, 3, 3);
    if (!a) return nullptr;
    double x = 0.5;
    for (KV_SPOINT* row = a->sp1; row; row = row->vnext)
        for (KV_SPOINT* n = row; n; n = n->unext)
            for (int c = 0; c < 3; ++c) n->P[c] = (x *= -1.25);
    kv_obj_box(a);
    return a;
}

// Two point lists of 2 and 3 points in a list, its box made.
KV_OB* point_lists()
{
    KV_CPL_LIST* l = static_cast<KV_CPL_LIST*>(kv_new(KV_CPL_LIST_ID));
    const double pts[] = {0, 1, 2, 3, 4, 5, -1, 0, 6};
    for (int n : {2, 3}) {
        KV_CP_LIST* cp = nullptr;
        kv_cp_list_from_pts3(n, pts, &cp);
        kv_cpl_list_add(l, cp);
    }
    kv_obj_box(l);
    return l;
}

// Two one-spline curves in a curve list.
KV_OB* curve_list()
{
    KV_CRVS_LIST* l = kv_bld_crvl(kv_crv_from_bs(clamped_cubic()));
    kv_crvl_add(l, kv_crv_from_bs(periodic_cubic()));
    return l;
}

// A plane patch and the cylinder in a surface list.
KV_OB* surface_list()
{
    KV_SRFS_LIST* l = static_cast<KV_SRFS_LIST*>(kv_new(KV_SRFS_LIST_ID));
    kv_srfl_add(l, static_cast<KV_SURFACE*>(grid_patch()));
    kv_srfl_add(l, static_cast<KV_SURFACE*>(cylinder_surface()));
    return l;
}

// A torus and a surface of revolution (a circular arc swept in four
// quarter spans), rational, about the z axis.
KV_OB* swept(int stype)
{
    const double s = std::sqrt(0.5);
    const double cx[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1}, cy[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
    kvtest::SrfData d;
    d.mu = 2, d.nu = 7, d.ku = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4};
    d.mv = 2, d.rat = 1;
    std::vector<double> pr, pz, pw;
    if (stype == 5) {
        d.nv = 7, d.kv = d.ku;
        for (int j = 0; j < 9; ++j)
            pr.push_back(3 + cx[j]), pz.push_back(cy[j]), pw.push_back(j % 2 ? s : 1);
    } else {
        d.nv = 1, d.kv = {0, 0, 1, 1};
        pr = {3.5, 5, 3.5}, pz = {-std::sqrt(0.75), 0, std::sqrt(0.75)}, pw = {1, 0.5, 1};
    }
    for (size_t j = 0; j < pr.size(); ++j)
        for (int i = 0; i < 9; ++i)
            d.pts.insert(d.pts.end(),
                         {pr[j] * cx[i], pr[j] * cy[i], pz[j], pw[j] * (i % 2 ? s : 1)});
    KV_SURFACE* srf = kvtest::make_srf(d);
    if (srf) srf->stype = stype;
    return (KV_OB*)srf;
}

// Points along a wavy curve as a list: n points, closed onto the first when
// asked.
KV_OB* wavy_points(int n, bool closed)
{
    std::vector<double> pts;
    for (int i = 0; i < n; ++i) {
        const double a = (closed ? 2 * M_PI / (n - 1) : 0.37) * i;
        pts.insert(pts.end(), {3 * std::cos(a) + 0.2 * std::sin(7 * a), 3 * std::sin(a), 0.1 * i});
    }
    if (closed)
        pts[3 * (n - 1)] = pts[0], pts[3 * (n - 1) + 1] = pts[1], pts[3 * (n - 1) + 2] = pts[2];
    KV_CP_LIST* l = nullptr;
    kv_cp_list_from_pts3(n, pts.data(), &l);
    return l;
}

// A Hermite interpolant through three sites with first derivatives.
KV_SPLINE* hermite3()
{
    KV_SP_ARRAY* a = kv_sp_array_new(2, 3, 2);
    if (!a) return nullptr;
    double x = 0.5;
    for (KV_SPOINT* row = a->sp1; row; row = row->vnext)
        for (KV_SPOINT* n = row; n; n = n->unext)
            for (int c = 0; c < 2; ++c) n->P[c] = (x *= -1.5);
    const double t[3] = {0, 1, 2.5};
    KV_SPLINE* bs = kv_bs_hermite(3, 1, 2, t, a);
    KV_OB* ob = a;
    kv_delete(&ob);
    return bs;
}

// A list owning the grid surface and a cubic rail inside its domain, for
// the tube.
KV_OB* surface_and_rail()
{
    KV_LIST* list = (KV_LIST*)kv_new(KV_LIST_ID);
    kv_list_add(list, grid_srf(), 1);
    kv_list_add(list,
                (KV_OB*)make_spline(2, 3, {0, 0, 0, 1, 2, 2, 2},
                                    {0.5, 0.5, 1.5, 2.5, 2.0, 0.4, 3.2, 1.8, 3.6, 2.7}),
                1);
    return list;
}

// A list owning two unit sheets side by side along x = 1, for the joins.
KV_OB* two_sheets()
{
    KV_LIST* list = (KV_LIST*)kv_new(KV_LIST_ID);
    KV_SHELL* left = kvtest::sheet_shell(0);
    KV_SHELL* right = kvtest::sheet_shell(0);
    const double v[3] = {1, 0, 0};
    kv_translate(right, v);
    kv_update_box(right);
    kv_list_add(list, left, 1);
    kv_list_add(list, right, 1);
    return list;
}

KV_OB* cubic_input()
{
    return (KV_OB*)clamped_cubic();
}

KV_OB* periodic_input()
{
    return (KV_OB*)periodic_cubic();
}

KV_OB* cube_input()
{
    return (KV_OB*)kvtest::cube_shell();
}

// A 3-D Euclidean rational quadratic with a double knot: tangent
// continuous there (a valid spline) but its homogeneous curve, weight
// included, turns, so that its derivative comes in two pieces.
KV_OB* rational_corner()
{
    return (KV_OB*)make_spline(3, 2, {0, 0, 0.5, 0.5, 1, 1},
                               {0, 0, 0, 1, 1, 1, 0.5, 0.6, 2, 1, 0.5, 1, 3, 1, 0.5, 1.5, 4, 0, 1, 1}, 1);
}

// A 1-D function with three simple zeros over three spans.
KV_OB* sign_changes()
{
    return (KV_OB*)make_spline(1, 3, {0, 0, 0, 1, 2, 3, 3, 3}, {1, -2, 0.5, 3, -1, 2});
}

// The run's count of records must match the clean run's (the first).
bool same_count(int* clean, int count)
{
    if (*clean < 0) *clean = count;
    EXPECT_EQ(count, *clean);
    return count == *clean;
}

// One segment pair through kv_ply2_eps: its inputs made inside the run (a
// failure there is a failed run); success must give the clean run's points.
bool ply2_pair_run(const kvtest::SpanData& a, const kvtest::SpanData& b, int ctA, double eps,
                   int* clean)
{
    KV_PLY* pa = kv_ply_new(a.dim);
    KV_PLY* pb = kv_ply_new(b.dim);
    if (pa) pa->bez_form = kvtest::make_bez(a);
    if (pb) pb->bez_form = kvtest::make_bez(b);
    bool ok = pa && pb && pa->bez_form && pb->bez_form;
    int count = 0;
    if (ok) {
        pa->bez_form->ctype = ctA;
        KV_PLY2_X rec{eps, pa, pb, nullptr};
        int32_t err = 0;
        kv_ply2_eps(&rec, &err);
        ok = err == 0;
        if (rec.ring) {
            KV_CCXD* x = rec.ring;
            do {
                ++count;
                x = x->next;
            } while (x != rec.ring);
        }
        kv_free_ccxd(&rec.ring);
    }
    kv_ply_free(&pa);
    kv_ply_free(&pb);
    return ok && same_count(clean, count);
}

// Two curves intersected by kv_xcc_eps, both made inside the run (a failure
// there is a failed run); success must give the clean run's points, and a
// failure must be reported by the status.
bool xcc_pair_run(const std::function<KV_CURVE*()>& make_a,
                  const std::function<KV_CURVE*()>& make_b, double eps, int* clean)
{
    KV_CURVE* a = make_a();
    KV_CURVE* b = a ? make_b() : nullptr;
    bool ok = b != nullptr;
    int count = 0;
    if (ok) {
        KV_XCC_HEADER* h = kv_bld_xcc_header(a, b, eps, nullptr);
        ok = h != nullptr;
        if (h) {
            int32_t st = 0;
            kv_xcc_eps(h, &st);
            ok = st == 0;
            for (KV_CCXD* x = h->ccxd0; x; x = x->next) {
                ++count;
                if (x->next == h->ccxd0) break;
            }
            kv_free_xcc_header(&h);
        }
    }
    for (KV_CURVE* c : {a, b})
        if (c) kv_delete(reinterpret_cast<KV_OB**>(&c));
    return ok && same_count(clean, count);
}

// A planar cubic of the given spans through alternating heights h, -h;
// null when the heap fails.
KV_CURVE* xcc_wave(int spans, double h, double shift)
{
    KV_SPLINE* bs = kv_bld_bs_knots(2, nullptr, nullptr, KV_BS_GENERAL, 3, spans, 0, 0, 1);
    if (!bs) return nullptr;
    KV_NODE* x = bs->node0;
    for (int i = 0; i < spans + 3; ++i, x = x->next) {
        x->Pw[0] = i + shift;
        x->Pw[1] = i % 2 ? h : -h;
    }
    KV_CURVE* c = kv_bs_set_box(bs) == 0 ? kv_crv_from_bs(bs) : nullptr;
    if (!c) kv_delete(reinterpret_cast<KV_OB**>(&bs));
    return c;
}

kvtest::SpanData ply2_cubic(double y0, double y1, double y2, double y3)
{
    return kvtest::span_of(3, {-1, y0, -1.0 / 3, y1, 1.0 / 3, y2, 1, y3}, {}, 0, 1, 2);
}

void placement_sweep(GK_XFORM x)
{
    GK_XFORM R, T;
    const double axis[3] = {0, 0.6, 0.8}, d[3] = {1, -2, 3};
    GK_GetRotationXform(axis, nullptr, std::sin(0.7), std::cos(0.7), R);
    GK_GetTranslationXform(d, T);
    GK_MultiplyXform(T, R, x);
}

// An open cone: its base circle is one naked edge, for the planar cap.
KV_OB* open_cone_sweep()
{
    GK_Frustrum F{};
    GK_IdentityXform(F.xform);
    F.height = 2;
    F.rx[0] = F.ry[0] = 1.5;
    KV_SURFACE* srf = nullptr;
    if (GK_ConvertFrustrumToKV_SURFACE(&F, &srf) != 0) return nullptr;
    KV_FACE* f = kv_face_from_srf(srf);
    return f ? (KV_OB*)kv_shell_from_faces(f) : nullptr;
}

// A plate of a square loop and a loop with an arc.
KV_OB* plate_sweep()
{
    KV_PLATE* p = (KV_PLATE*)kv_new(KV_PLATE_ID);
    const double P00[3] = {1, 2, 3}, P10[3] = {3, 2, 3}, P01[3] = {1, 2, 6};
    std::memcpy(p->P00, P00, sizeof P00);
    std::memcpy(p->P10, P10, sizeof P10);
    std::memcpy(p->P01, P01, sizeof P01);
    p->thickness = 0.5;
    p->shift = 0.25;
    static const unsigned char sq[] = {1, 1, 1, 1}, arc[] = {1, 2, 1, 1};
    static const double sqp[] = {0, 0, 4, 0, 4, 4, 0, 4}, arcp[] = {0, 0, 2, 0, 2, 2, 4, 2, 4, 4};
    p->boundary = (KV_PLATE_BND**)kv_alloc_zero(2, sizeof(KV_PLATE_BND*));
    p->boundary_count = 2;
    p->boundary[0] = kv_plate_bnd_new(4, sq, sqp);
    p->boundary[1] = kv_plate_bnd_new(4, arc, arcp);
    return p;
}

// A converter of a primitive record run as a sweep row (no input object).
// compare_result false: where a failed allocation inside the natural
// boundary of a rational surface leaves a side's 3-D curve in another form
// (the run still succeeds), the result is not the clean run's.
template <class R> SWEEP primitive_sweep(const char* name, int (*convert)(const R*, KV_SHELL**),
                                        std::function<R()> record, bool compare_result = true)
{
    return {name, any_input,
            [convert, record](KV_OB*, KV_OB** out) {
                const R r = record();
                return convert(&r, (KV_SHELL**)out) == 0;
            },
            true, compare_result};
}

GK_Block block_sweep(int kind)
{
    GK_Block B{};
    placement_sweep(B.xform);
    const double box[8][3] = {{0, 0, 0}, {2, 0, 0}, {2, 3, 0}, {0, 3, 0},
                              {0, 0, 4}, {2, 0, 4}, {2, 3, 4}, {0, 3, 4}};
    std::memcpy(B.corner, box, sizeof box);
    if (kind == 1) std::memcpy(B.corner[2], B.corner[1], 3 * sizeof(double)),
                   std::memcpy(B.corner[6], B.corner[5], 3 * sizeof(double));
    if (kind == 2) B.corner[6][0] = 1.5;  // no translate of the bottom
    return B;
}

// A row whose run makes a new object from its input with one call.
SWEEP made_by(const char* name, std::function<KV_OB*()> input, KV_OB* (*make)(KV_OB*))
{
    return {name, std::move(input),
            [make](KV_OB* in, KV_OB** out) { return (*out = make(in)) != nullptr; }, true};
}

// The same for the natural boundary (with edges) of the input surface.
SWEEP of_boundary(const char* name, KV_OB* (*make)(KV_OB*))
{
    return {name, grid_patch,
            [make](KV_OB* in, KV_OB** out) {
                KV_OB* bnd = kv_srf_natural_bnd((KV_SURFACE*)in, 1);
                if (!bnd) return false;
                *out = make(bnd);
                kv_delete(&bnd);
                return *out != nullptr;
            },
            true};
}

// kv_srf_form of a swept surface of the given type: it finds that type.
SWEEP form_of(const char* name, int stype)
{
    return {name, [stype] { return swept(stype); },
            [stype](KV_OB* in, KV_OB**) {
                KV_SURFACE* s = (KV_SURFACE*)in;
                const int form = kv_srf_form(s);
                // Evaluation caches (patches, span index) are not the form's record.
                kv_srf_poly_drop(s);
                kv_srf_span_index_drop(s);
                EXPECT_EQ(form == 0, s->props == nullptr) << "a failed build caches nothing";
                return form == stype;
            },
            true};
}

SWEEP knot_inserted(const char* name, KV_SPLINE* (*input)(), double t, int times)
{
    return {name, [input] { return (KV_OB*)input(); },
            [t, times](KV_OB* in, KV_OB**) {
                const int r = kv_bs_insert_knot(t, times, (KV_SPLINE*)in, 1e-10);
                EXPECT_TRUE(r > 0 || r == KV_INSERT_NO_MEMORY) << r;
                return r > 0;
            },
            true};
}

// A builder of a surface from the input cubic and a copy of it moved by
// (0, 4, 1).
SWEEP from_two_cubics(const char* name, KV_SURFACE* (*make)(KV_SPLINE* a, KV_SPLINE* b))
{
    return {name, cubic3_input,
            [make](KV_OB* in, KV_OB** out) {
                KV_SPLINE* b = (KV_SPLINE*)kv_copy(in);
                const double up[3] = {0, 4, 1};
                if (!b || kv_translate(b, up) != 0) return kv_delete((KV_OB**)&b), false;
                *out = make((KV_SPLINE*)in, b);
                kv_delete((KV_OB**)&b);
                return *out != nullptr;
            },
            true};
}

// kv_shell_from_srf of a copy of the surface (it takes the copy over).
bool shell_of_copy(KV_OB* srf_in, KV_OB** out)
{
    KV_OB* srf = kv_copy(srf_in);
    if (!srf) return false;
    *out = kv_shell_from_srf(&srf);
    if (srf) kv_delete(&srf);
    return *out != nullptr;
}

// The objects the intersection headers below refer to; headers never own
// them, so they live for the whole program.
struct XObjects {
    KV_CURVE* crv = kv_crv_from_bs(cubic3(0));
    KV_CURVE* crv2 = kv_crv_from_bs(cubic3(1));
    KV_SURFACE* srf = static_cast<KV_SURFACE*>(grid_patch());
};
XObjects& xobjects()
{
    static XObjects* o = new XObjects;
    return *o;
}

KV_CSXD* xcs_point(double t, double u, double v, double dist)
{
    KV_CSXD* p = static_cast<KV_CSXD*>(kv_alloc_zero(1, sizeof(KV_CSXD)));
    if (!p) return nullptr;
    p->t = t;
    p->uv[0] = u;
    p->uv[1] = v;
    p->S[0] = p->C[0] = u;
    p->S[1] = p->C[1] = v;
    p->C[2] = p->dist = dist;
    p->md_S_to_C = 1;
    return p->next = p->prev = p;
}

// A curve-surface header with three points (made without failures).
KV_OB* xcs_input()
{
    XObjects& o = xobjects();
    KV_XCS_HEADER* h = kv_bld_xcs_header(o.crv, o.srf, 1e-3, nullptr);
    for (double t : {0.5, 1.5, 2.5}) kv_xcs_add_pt(xcs_point(t, t / 4, 0.5, 0), h);
    return h;
}

// The analytic curve-surface route: a rational cubic across a cylinder and
// a rational degree-7 spline (scratch on the heap) across a torus, the
// surfaces' forms cached once.
struct XcsAnlObjects {
    KV_SPLINE* cubic = nullptr;
    KV_SPLINE* seventh = nullptr;
    KV_SURFACE* cyl = nullptr;
    KV_SURFACE* tor = nullptr;
};
XcsAnlObjects& xcs_anl_objects()
{
    static XcsAnlObjects* o = [] {
        auto* x = new XcsAnlObjects;
        int st = 0;
        const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 4}, N[3] = {0, 0, 1};
        x->cyl = kv_srf_cylinder(P, Q, 1.0, &st);
        x->tor = kv_srf_torus(P, N, 2.0, 0.5, &st);
        kv_srf_form(x->cyl);
        kv_srf_form(x->tor);
        x->cubic = kvtest::make_spline(
            3, 3, {0, 0, 0, 1, 2, 2, 2},
            {-2, 0.3, 1, 1, -0.5, 0.2, 1.5, 2, 0.4, -0.1, 2, 0.5, 1.1, 0.4, 2.5, 1, 2, -0.2, 3, 1}, 1);
        std::vector<double> pts, knots(7, 0.0);
        knots.insert(knots.end(), 7, 1.0);
        for (int i = 0; i <= 7; ++i) {
            const double a = 0.7 * i;
            pts.insert(pts.end(), {2.6 * std::cos(a), 2.6 * std::sin(a), 0.9 - 0.25 * i, 1.0 + 0.1 * (i % 3)});
        }
        x->seventh = kvtest::make_spline(3, 7, knots, pts, 1);
        return x;
    }();
    return *o;
}

// Common normals in closed form over two fixed surfaces whose forms are
// cached once: a failure leaves the state at 1 and only whole records, as
// many as the clean run's at most; a run that gets round every failure
// makes the clean run's number.
SWEEP cnor_row(const char* name, bool tori)
{
    return {name, any_input,
            [tori](KV_OB*, KV_OB**) {
                static KV_SURFACE* srf[2][2] = {};
                static int clean[2] = {-1, -1};
                KV_SURFACE** s = srf[tori ? 1 : 0];
                if (!s[0]) {
                    int st = 0;
                    const double C[3] = {0, 0, 0}, Z[3] = {0, 0, 1}, C2[3] = {2.24, -0.28, 0.2},
                                 N2[3] = {0.18, 1, -0.03}, P[3] = {0, 0, 3}, Q[3] = {0.84, -0.81, 1.93},
                                 R[3] = {0.63, 0.69, 2.31};
                    s[0] = tori ? kv_srf_torus(C, Z, 3, 0.3, &st) : kv_srf_cone(C, P, 0.5, 2, &st);
                    s[1] = tori ? kv_srf_torus(C2, N2, 3.44, 0.3, &st) : kv_srf_cone(Q, R, 0.3, 1.5, &st);
                    kv_srf_form(s[0]);
                    kv_srf_form(s[1]);
                }
                KV_SSI_WORK w{};
                w.srfA = s[0];
                w.srfB = s[1];
                if (kv_ssi_cnlist_init(&w) != 0) return false;
                int ids = 0, err = 0;
                kv_cnor_spec(&w, &ids, &err);
                int n = 0;
                KV_SSI_CNPT* p = w.cnlist->cnpts;
                if (p) do {
                        EXPECT_EQ(p->V_id, ++n);
                        EXPECT_NEAR(kv_v_len(p->nA, 3), 1.0, 1e-12);
                        EXPECT_NEAR(kv_v_len(p->nB, 3), 1.0, 1e-12);
                        p = p->next;
                    } while (p != w.cnlist->cnpts);
                EXPECT_EQ(w.cnlist->state, 1);
                EXPECT_EQ(n, ids);
                int& c = clean[tori ? 1 : 0];
                if (c < 0) c = n;
                if (err) {
                    EXPECT_LE(n, c);
                } else {
                    EXPECT_EQ(n, c);
                    EXPECT_GT(n, 0);
                }
                kv_free_ssi_work(&w);
                return err == 0;
            },
            true};
}

SWEEP xcs_anl_row(const char* name, bool torus)
{
    return {name,
            [torus] {
                XcsAnlObjects& o = xcs_anl_objects();
                return (KV_OB*)kv_bld_xcs_header(torus ? o.seventh : o.cubic, torus ? o.tor : o.cyl,
                                                 1e-6, nullptr);
            },
            [torus](KV_OB* in, KV_OB**) {
                XcsAnlObjects& o = xcs_anl_objects();
                int failed = 0;
                kv_x_cs_bs_spans(torus ? o.seventh : o.cubic, (KV_XCS_HEADER*)in, &failed);
                return failed == 0 && ((KV_XCS_HEADER*)in)->csxd0 != nullptr;
            },
            false};
}

// A cubic across a bicubic net (subdivision) and across the cylinder
// (closed forms); with slots the trees must come back whole or not at all.
SWEEP xcs_eps_row(const char* name, bool cylinder, bool slots)
{
    return {name,
            [cylinder] {
                static KV_SURFACE* net = kvtest::make_srf(kvtest::wave_data());
                static KV_CURVE* crv = kv_crv_from_bs(kvtest::make_spline(
                    3, 3, {0, 0, 0, 1, 2, 2, 2},
                    {0.2, 0.2, -1, 0.8, 0.4, 0.8, 1.5, 0.6, -0.8, 2.2, 0.8, 0.9, 2.8, 1, -1}));
                XcsAnlObjects& o = xcs_anl_objects();
                return cylinder ? (KV_OB*)kv_bld_xcs_header(o.cubic, o.cyl, 1e-6, nullptr)
                                : (KV_OB*)kv_bld_xcs_header(crv, net, 1e-6, nullptr);
            },
            [slots](KV_OB* in, KV_OB**) {
                KV_XCS_HEADER* h = (KV_XCS_HEADER*)in;
                KV_BS_TREE* ct = nullptr;
                KV_PATCH_NODE* pt = nullptr;
                int st = -1;
                if (slots)
                    kv_x_cs_eps_tree(h, &st, &ct, &pt);
                else
                    kv_x_cs_eps(h, &st);
                EXPECT_TRUE(!ct || ct->refs == 0);
                EXPECT_TRUE(!pt || pt->use == 0);
                kv_bs_tree_free(ct, 3);
                kv_patch_tree_free(&pt);
                for (KV_CSXD* p = h->csxd0; p; p = p->next == h->csxd0 ? nullptr : p->next) {
                    EXPECT_TRUE(p->from >= -2 && p->from <= 2);
                    EXPECT_TRUE(p->to >= -2 && p->to <= 2);
                }
                return st == 0 && h->csxd0 != nullptr;
            },
            false};
}

// A circle through a sphere in closed form: a failed record leaves the
// header as it was, for the span-by-span route.
SWEEP xcs_closed_row(const char* name)
{
    return {name,
            [] {
                static KV_SURFACE* sph = nullptr;
                static KV_CURVE* crv = nullptr;
                if (!sph) {
                    int st = 0;
                    const double O[3] = {0, 0, 0}, C[3] = {0.9, 0.4, 0}, N[3] = {-0.4, 0.9, 0},
                                 S[3] = {0.9, 0.4, 2};
                    sph = kv_srf_sphere(O, 2, &st);
                    kv_srf_form(sph);
                    crv = kv_crv_from_bs(kv_bs_arc(C, N, 2, S, 0, 2 * M_PI, 3));
                }
                return (KV_OB*)kv_bld_xcs_header((KV_OB*)crv, sph, 1e-6, nullptr);
            },
            [](KV_OB* in, KV_OB**) {
                KV_XCS_HEADER* h = (KV_XCS_HEADER*)in;
                const int done = kv_x_cs_closed(h);
                int n = 0;
                kv_ring_each(h->csxd0, [&](KV_CSXD*) { return ++n, 0; });
                EXPECT_EQ(n, done ? 2 : 0);
                return done == 1;
            },
            true};
}

// A cubic of four spans through a sphere four times in closed form:
// x = -3 + 6t, y = 0.3, z = -6.1 + 36t - 42t^2 + 8t^3.
SWEEP xcs_closed_cubic_row(const char* name)
{
    return {name,
            [] {
                static KV_SURFACE* sph = nullptr;
                static KV_CURVE* crv = nullptr;
                if (!sph) {
                    int st = 0;
                    const double O[3] = {0, 0, 0};
                    sph = kv_srf_sphere(O, 2, &st);
                    kv_srf_form(sph);
                    crv = kv_crv_from_bs(make_spline(3, 3, {0, 0, 0, 0.25, 0.5, 0.75, 1, 1, 1},
                                                     {-3, 0.3, -6.1, -2.5, 0.3, -3.1, -1.5, 0.3, 1.15, 0, 0.3,
                                                      3.025, 1.5, 0.3, 1.15, 2.5, 0.3, -2.1, 3, 0.3, -4.1}));
                }
                return (KV_OB*)kv_bld_xcs_header((KV_OB*)crv, sph, 1e-6, nullptr);
            },
            [](KV_OB* in, KV_OB**) {
                KV_XCS_HEADER* h = (KV_XCS_HEADER*)in;
                const int done = kv_x_cs_closed(h);
                int n = 0;
                kv_ring_each(h->csxd0, [&](KV_CSXD*) { return ++n, 0; });
                EXPECT_EQ(n, done ? 4 : 0);
                return done == 1;
            },
            true};
}

// Two coplanar quads overlapping in the square [1, 2]^2.
KV_SURFACE* const* coplanar_quads()
{
    static KV_SURFACE* q[2] = {nullptr, nullptr};
    if (!q[0]) {
        const double a[3][3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
        const double b[3][3] = {{1, 1, 0}, {3, 1, 0}, {1, 3, 0}};
        q[0] = kv_srf_plane_3pt(a[0], a[1], a[2]);
        q[1] = kv_srf_plane_3pt(b[0], b[1], b[2]);
    }
    return q;
}

// The coplanar quads: the outline goes to x_crvs_ov.
SWEEP xss_pln_row()
{
    return {"kv_x_pln_pln, coplanar quads",
            [] {
                KV_SURFACE* const* q = coplanar_quads();
                KV_XSS_3D_HEADER* h = static_cast<KV_XSS_3D_HEADER*>(kv_new(KV_XSS_3D_HEADER_ID));
                h->srfA = q[0];
                h->srfB = q[1];
                h->x_crvs = kv_bld_crvl(nullptr);
                h->x_crvs_ov = kv_bld_crvl(nullptr);
                return (KV_OB*)h;
            },
            [](KV_OB* in, KV_OB**) {
                int err = 0;
                KV_XSS_3D_HEADER* h = (KV_XSS_3D_HEADER*)in;
                return kv_x_pln_pln(h, &err) != 0 && h->x_crvs_ov->n == 1;
            },
            true};
}

// The coplanar quads' common square as four overlap curves after an
// earlier one (3-D header).  A failure leaves the earlier curve alone.
SWEEP xss_ovl_row()
{
    return {"kv_xss_overlap, overlapping quads",
            [] {
                KV_SURFACE* const* q = coplanar_quads();
                KV_XSS_3D_HEADER* h = static_cast<KV_XSS_3D_HEADER*>(kv_new(KV_XSS_3D_HEADER_ID));
                h->srfA = q[0];
                h->srfB = q[1];
                const double p0[3] = {0, 0, 9}, p1[3] = {1, 0, 9};
                h->x_crvs_ov = kv_bld_crvl(kv_crv_line(p0, p1, 3));
                return (KV_OB*)h;
            },
            [](KV_OB* in, KV_OB**) {
                int st = 0;
                KV_XSS_3D_HEADER* h = (KV_XSS_3D_HEADER*)in;
                return kv_xss_overlap(h, 1e-6, &st) == 1 && st == 0 && h->x_crvs_ov->n == 5;
            },
            true};
}

// The same square as four segments of a working header after an earlier
// reference point.  The header cannot be copied, so the run makes it and
// checks it: a failure leaves only the earlier point; a success hands out
// the segments' curves for comparison with the clean run.
SWEEP xss_ovl_hdr_row()
{
    return {"kv_xss_overlap_hdr, overlapping quads", any_input,
            [](KV_OB*, KV_OB** out) {
                KV_SURFACE* const* q = coplanar_quads();
                const double V[3] = {9, 9, 9}, p[2] = {0, 0};
                KV_XSS_REFPT* r = kv_bld_xss_refpt(nullptr, 7, V, V, p, p, 0.0, 0);
                KV_XSS_HEADER* h = r ? kv_bld_xss_header(q[0], q[1], 1e-6, 1e-5, nullptr, nullptr, r) : nullptr;
                if (!h) {
                    kv_free_xss_refpt_list(&r);
                    return false;
                }
                int st = 0;
                kv_xss_overlap_hdr(h, &st);
                bool ok = st == 0 && h->cseg0 && kv_ring_count(h->cseg0) == 4;
                if (st) {
                    EXPECT_EQ(h->pseg0, nullptr);
                    EXPECT_EQ(h->cseg0, nullptr);
                    EXPECT_TRUE(h->refpt0 && kv_ring_count(h->refpt0) == 1 && h->refpt0->V_id == 7);
                } else if (ok) {
                    KV_CRVS_LIST* l = kv_bld_crvl(nullptr);
                    KV_XSS_CSEG* c = h->cseg0;
                    for (int i = 0; l && i < 4; ++i, c = c->next) {
                        KV_CURVE* k = kv_crv_copy(c->crv, nullptr);
                        if (k) kv_crvl_add(l, k);
                        if (!k || l->n != i + 1) {
                            kv_crv_free(&k);
                            kv_crvl_free(&l);
                        }
                    }
                    ok = l != nullptr;
                    *out = (KV_OB*)l;
                }
                KV_OB* ob = h;
                kv_delete(&ob);
                return ok;
            },
            true};
}

// A sphere against a quad holding half of the cut circle: breaks at the
// quad's edge and the sphere's knot lines, spans filtered.
SWEEP xss_sph_row()
{
    return {"kv_x_sph_pln, circle cut at knot lines",
            [] {
                static KV_SURFACE* s[2] = {nullptr, nullptr};
                if (!s[0]) {
                    int st = 0;
                    const double C[3] = {0.3, -0.2, 0.1};
                    const double a[3][3] = {{-3, -0.2, 0.5}, {3, -0.2, 0.5}, {-3, 2.8, 0.5}};
                    s[0] = kv_srf_sphere(C, 1.5, &st);
                    s[1] = kv_srf_plane_3pt(a[0], a[1], a[2]);
                    kv_srf_form(s[0]);
                    kv_srf_form(s[1]);
                }
                KV_XSS_3D_HEADER* h = static_cast<KV_XSS_3D_HEADER*>(kv_new(KV_XSS_3D_HEADER_ID));
                h->srfA = s[0];
                h->srfB = s[1];
                h->x_crvs = kv_bld_crvl(nullptr);
                return (KV_OB*)h;
            },
            [](KV_OB* in, KV_OB**) {
                int err = 0;
                KV_XSS_3D_HEADER* h = (KV_XSS_3D_HEADER*)in;
                return kv_x_sph_pln(h, 0, &err) != 0 && h->x_crvs->n == 1;
            },
            true};
}

// A cone's apex on a plane through it, and two cones apex to apex: the
// branch chains (freed in the run).
SWEEP xss_sing_row(bool pole_pole)
{
    return {pole_pole ? "kv_xss_sing_pole_pole, two cones" : "kv_xss_sing, cone apex on a plane",
            [] {
                const double O[3] = {0, 0, 0}, Z[3] = {0, 0, 1};
                int st = 0;
                return (KV_OB*)kv_srf_cone(O, Z, 0.0, 1.0, &st);
            },
            [pole_pole](KV_OB* in, KV_OB**) {
                static KV_SURFACE* other[2] = {nullptr, nullptr};
                if (!other[0]) {
                    // The plane x = 0.3 z, the apex at (2, 2) on it.
                    const double l = std::hypot(0.3, 1.0), e[3] = {0.3 / l, 0, 1 / l};
                    const double O[3] = {0, 0, 0}, W[3] = {std::sin(0.7), 0, std::cos(0.7)};
                    double a[3][3];
                    for (int c = 0; c < 3; ++c) {
                        a[0][c] = -2 * e[c] - (c == 1 ? 2 : 0);
                        a[1][c] = a[0][c] + 4 * e[c];
                        a[2][c] = a[0][c] + (c == 1 ? 4 : 0);
                    }
                    int st = 0;
                    other[0] = kv_srf_plane_3pt(a[0], a[1], a[2]);
                    other[1] = kv_srf_cone(O, W, 0.0, 0.6, &st);
                }
                int st = 0;
                KV_XSS_SING_PT* c = nullptr;
                if (pole_pole) {
                    c = kv_xss_sing_pole_pole((KV_SURFACE*)in, 3, other[1], 3, &st);
                } else {
                    kv_srf_find_span(2, 2, other[0]);
                    c = kv_xss_sing((KV_SURFACE*)in, 3, other[0], 2, 2, &st);
                }
                const bool ok = st == 0 && c && c->next && !c->next->next;
                // Both fixtures have two branches: no branch is a failure
                // and must say so.
                EXPECT_TRUE(ok || st != 0) << "a failure reported as success";
                kv_free_sing_pts(&c);
                return ok;
            },
            true};
}

// The analytic pairs that write several curves: a header holding one
// earlier curve, so that a failure must leave it alone.
SWEEP xss_pair_row(const char* name, KV_SURFACE* (*a)(), KV_SURFACE* (*b)(),
                   int (*fn)(KV_XSS_3D_HEADER*, int*), int want)
{
    return {name,
            [a, b] {
                KV_XSS_3D_HEADER* h = static_cast<KV_XSS_3D_HEADER*>(kv_new(KV_XSS_3D_HEADER_ID));
                h->srfA = a();
                h->srfB = b();
                h->ftol = 1e-4;
                const double p0[3] = {0, 0, 9}, p1[3] = {1, 0, 9};
                h->x_crvs = kv_bld_crvl(kv_crv_line(p0, p1, 3));
                return (KV_OB*)h;
            },
            [fn, want](KV_OB* in, KV_OB**) {
                int err = 0;
                KV_XSS_3D_HEADER* h = (KV_XSS_3D_HEADER*)in;
                return fn(h, &err) != 0 && h->x_crvs->n >= want;
            },
            true};
}

template <int I> KV_SURFACE* xss_srf()
{
    static KV_SURFACE* s = nullptr;
    if (!s) {
        int st = 0;
        const double z0[3] = {0, 0, -3}, z1[3] = {0, 0, 3}, c[3] = {0, 0, 1.5}, o[3] = {0, 0, 0};
        const double q0[3] = {-5, -5, 0.5}, q1[3] = {5, -5, 2.0}, q2[3] = {-5, 5, 0.5};
        const double k0[3] = {0, 0, 0}, k1[3] = {0, 0, 3};
        switch (I) {
        case 0: s = kv_srf_cylinder(z0, z1, 1.0, &st); break;
        case 1: s = kv_srf_sphere(o, 1.5, &st); break;
        case 2: s = kv_srf_plane_3pt(q0, q1, q2); break;
        case 3: s = kv_srf_cone(k0, k1, 0.5, 2.0, &st); break;
        default: s = kv_srf_sphere(c, 1.5, &st); break;
        }
        kv_srf_form(s);
    }
    return s;
}

// The knot-line seeds of a cylinder with 40 knot circles against a steep
// plane (34 of them crossing it, and the knot rulings): more seeds than the seed list first holds, so that its growth
// fails in turn.  A run that gets round a failure finds them all.  By the
// general route or the closed forms (seeds).
using SeedFn = int (*)(KV_SURFACE*, KV_SURFACE*, KV_XSS_PTS*, int*);
int seeds_quad(KV_SURFACE* a, KV_SURFACE* b, KV_XSS_PTS* pts, int* st)
{
    return kv_xss_knot_iso_pts_quad(a, b, pts, st);
}
template <SeedFn seeds> SWEEP knot_iso_pts_row(const char* name)
{
    return {name,
            [] {
                int st = 0;
                const double a[3] = {0, 0, -3}, b[3] = {0, 0, 3};
                KV_SURFACE* s = kv_srf_cylinder(a, b, 1.0, &st);
                const double u0 = *s->node0->u, u1 = *s->noden->u;
                for (int i = 1; i <= 40; ++i) kv_srf_ins_knot_u(u0 + (u1 - u0) * i / 41, 1, s, 1e-10);
                return (KV_OB*)s;
            },
            [](KV_OB* in, KV_OB**) {
                static KV_SURFACE* plane = nullptr;
                if (!plane) {
                    // x = -0.4 z, a 20 x 20 square about the origin.
                    const double n = std::sqrt(1.16), e2[3] = {-0.4 / n, 0, 1 / n};
                    const double p0[3] = {-10 * e2[0], -10, -10 * e2[2]};
                    const double p1[3] = {p0[0], 10, p0[2]}, p2[3] = {10 * e2[0], -10, 10 * e2[2]};
                    plane = kv_srf_plane_3pt(p0, p1, p2);
                    kv_srf_form(plane);
                }
                KV_XSS_PTS pts;
                int st = 0;
                const int n = seeds((KV_SURFACE*)in, plane, &pts, &st);
                kv_xss_pts_free(&pts);
                if (st != 0) return false;
                static int clean = -1;
                if (clean < 0) clean = n;
                EXPECT_GT(n, 64);
                EXPECT_EQ(n, clean);
                return true;
            },
            true};
}


KV_OB* xcc_input()
{
    XObjects& o = xobjects();
    KV_XCC_HEADER* h = static_cast<KV_XCC_HEADER*>(kv_new(KV_XCC_HEADER_ID));
    h->crvA = o.crv;
    h->crvB = o.crv2;
    for (double s : {0.5, 1.5}) {
        KV_CCXD* p = static_cast<KV_CCXD*>(kv_alloc_zero(1, sizeof(KV_CCXD)));
        p->s = p->t = s;
        if (!h->ccxd0) {
            h->ccxd0 = p->next = p->prev = p;
        } else {
            p->prev = h->ccxd0->prev, p->next = h->ccxd0;
            h->ccxd0->prev->next = p, h->ccxd0->prev = p;
        }
    }
    return h;
}

KV_OB* xss3d_input()
{
    XObjects& o = xobjects();
    KV_XSS_3D_HEADER* h = static_cast<KV_XSS_3D_HEADER*>(kv_new(KV_XSS_3D_HEADER_ID));
    h->srfA = h->srfB = o.srf;
    h->ftol = 0.01;
    h->x_crvs = static_cast<KV_CRVS_LIST*>(curve_list());
    const double pts[6] = {1, 2, 3, 4, 5, 6};
    kv_cp_list_from_pts3(2, pts, &h->x_pts);
    h->x_crvs_ov = kv_bld_crvl(kv_crv_from_bs(cubic3(0)));
    return h;
}

// A copy of the header takes a ring of new finds: one duplicate (merged
// and freed), two new points.
bool merged_finds(KV_OB* in, KV_OB** out)
{
    KV_OB* copy = kv_copy(in);
    if (!copy) return false;
    KV_CSXD* ring = nullptr;
    for (double t : {1.5, 2.0, 3.0}) {
        KV_CSXD* p = xcs_point(t, t / 4, 0.5, t == 1.5 ? 0 : 1e-7);
        if (!p) {
            kv_free_xcs_pts(&ring);
            kv_delete(&copy);
            return false;
        }
        if (!ring) {
            ring = p;
        } else {
            p->prev = ring->prev, p->next = ring;
            ring->prev->next = p, ring->prev = p;
        }
    }
    kv_xcs_merge_pts(static_cast<KV_XCS_HEADER*>(copy), &ring);
    EXPECT_EQ(ring, nullptr);
    EXPECT_EQ(kv_num_components(copy), 5);
    *out = copy;
    return true;
}

// Procedural records on the heap data they share: a unit circle in z = 0
// and a surface lifted to height *data.
int circle_prc(double t, int nd, KV_SPLINE*, double** out)
{
    for (int k = 0; k <= nd; ++k)
        if (out[k]) {
            out[k][0] = std::cos(t + k * M_PI / 2);
            out[k][1] = std::sin(t + k * M_PI / 2);
            out[k][2] = 0;
        }
    return 0;
}
void circle_prc_free(KV_BS_PRC* rec)
{
    kv_free(&rec->data, sizeof(double));
}
// The plane (u, v, *data): entries in the evaluator's row order.
int lifted_prc(double u, double v, int nu, int nv, KV_SURFACE* srf, double** out)
{
    KV_SRF_PRC* rec = static_cast<KV_SRF_PRC*>(kv_prop_get(&srf->props, KV_PROP_SRF_PRC));
    const int top = std::max(nu, nv);
    int k = 0;
    for (int i = 0; i <= nv; ++i)
        for (int j = 0; j <= std::min(nu, top - i); ++j, ++k) {
            if (!out[k]) continue;
            const bool p = i == 0 && j == 0;
            out[k][0] = p ? u : (i == 0 && j == 1 ? 1 : 0);
            out[k][1] = p ? v : (i == 1 && j == 0 ? 1 : 0);
            out[k][2] = p ? *static_cast<double*>(rec->data) : 0;
        }
    return nv + 1;
}
void lifted_prc_free(KV_SRF_PRC** rec)
{
    kv_free(&(*rec)->data, sizeof(double));
}

KV_OB* procedural_spline()
{
    KV_SPLINE* bs = cubic3(0);
    KV_BS_PRC* rec =
        kv_bld_bs_prc(bs, 0, 0, nullptr, kv_alloc_zero(1, sizeof(double)), circle_prc, circle_prc_free);
    kv_prop_set(&bs->props, rec, KV_PROP_BS_PRC, sizeof(KV_BS_PRC), 0);
    return (KV_OB*)bs;
}

// The record as the surface builder leaves it: zero-filled, then filled.
KV_OB* procedural_surface()
{
    KV_SURFACE* srf = (KV_SURFACE*)cylinder_surface();
    auto* rec = static_cast<KV_SRF_PRC*>(kv_alloc_zero(1, sizeof(KV_SRF_PRC)));
    rec->methods = static_cast<KV_SRF_PRC_METHODS*>(kv_alloc_zero(1, sizeof(KV_SRF_PRC_METHODS)));
    rec->methods->eval = lifted_prc;
    rec->methods->free = lifted_prc_free;
    rec->owner = srf;
    rec->master = rec;
    rec->data = kv_alloc_zero(1, sizeof(double));
    kv_prop_set(&srf->props, rec, KV_PROP_SRF_PRC, sizeof(KV_SRF_PRC), 1);
    return (KV_OB*)srf;
}

// Two surfaces of other degrees and knots as a list (made compatible or
// arrayed in place).
KV_OB* surface_pair()
{
    KV_SRFS_LIST* l = static_cast<KV_SRFS_LIST*>(kv_new(KV_SRFS_LIST_ID));
    kv_srfl_add(l, static_cast<KV_SURFACE*>(grid_srf()));
    kvtest::SrfData d = kvtest::patch_data(1);
    d.mu = 2;
    d.ku = {0, 0, 0.6, 1, 1};
    d.pts.resize(static_cast<size_t>(4 * 4 * 4));
    kv_srfl_add(l, kvtest::make_srf(d));
    return l;
}

KV_SURFACE** pair_member(KV_OB* in, int k)
{
    KV_SRFS* n = static_cast<KV_SRFS_LIST*>(in)->srfs0;
    return k == 0 ? &n->srf : &n->next->srf;
}

// The part of the grid surface over [u0, u1] in u.
KV_SURFACE* grid_piece(double u0, double u1)
{
    KV_SURFACE* s = static_cast<KV_SURFACE*>(grid_srf());
    if (!s) return nullptr;
    const double a[2] = {u0, 0}, b[2] = {u1, 3};
    KV_SURFACE* p = kv_srf_sub_copy(a, b, s);
    kv_delete(reinterpret_cast<KV_OB**>(&s));
    return p;
}


// Surfaces the mapping rows map onto, made once in a clean run and kept.
KV_SURFACE* sweep_cylinder()
{
    static KV_SURFACE* s = kvtest::make_srf(kvtest::cylinder_data(1.0, 2.0));
    return s;
}

KV_SURFACE* sweep_plane()
{
    static KV_SURFACE* s = kvtest::plane_srf(0, 4, 0, 4);
    return s;
}

// An arc through three points of the cylinder at mid height.
KV_OB* arc_on_cylinder()
{
    KV_SURFACE* s = sweep_cylinder();
    double d[4], P[3][3];
    kv_domain((KV_OB*)s, d);
    for (int i = 0; i < 3; ++i)
        kv_eval2_0(d[0] + (0.2 + 0.25 * i) * (d[2] - d[0]), 0.5 * (d[1] + d[3]), (KV_OB*)s, P[i]);
    int st = 0;
    return (KV_OB*)kv_bs_arc_3pt(P[0], P[1], P[2], 3, &st);
}

// A line, then an arc leaving it at 90 degrees, as a curve of two members
// (dim 3: in z = 0 on the plane; dim 2: in the cylinder's parameter plane).
KV_OB* line_then_arc(int dim)
{
    double d[4] = {0, 0, 4, 4};
    if (dim == 2) kv_domain((KV_OB*)sweep_cylinder(), d);
    auto X = [&d](double x, double y) {
        return std::vector<double>{d[0] + x * (d[2] - d[0]), d[1] + y * (d[3] - d[1]), 0.0};
    };
    const auto a = X(0.2, 0.2), b = X(0.5, 0.2), c = X(0.6, 0.5), e = X(0.5, 0.8);
    KV_SPLINE* line = kv_bs_line_t(0, 1, a.data(), b.data(), dim);
    int st = 0;
    KV_SPLINE* arc = kv_bs_arc_3pt(b.data(), c.data(), e.data(), dim, &st);
    KV_CURVE* crv = kv_crv_new(dim);
    if (!line || !arc || !crv) return nullptr;
    kv_bs_reparam(arc, 1, 2);
    kv_crv_add_bs(crv, line);
    kv_crv_add_bs(crv, arc);
    crv->form = 0;
    kv_set_box((KV_OB*)crv);
    return (KV_OB*)crv;
}

// A smooth 2-D curve in the inner part of the cylinder's parameter plane.
KV_OB* uv_on_cylinder()
{
    double d[4];
    kv_domain((KV_OB*)sweep_cylinder(), d);
    std::vector<double> pts;
    const double xy[5][2] = {{0.2, 0.2}, {0.4, 0.3}, {0.5, 0.5}, {0.6, 0.7}, {0.8, 0.8}};
    for (const auto& p : xy) {
        pts.push_back(d[0] + p[0] * (d[2] - d[0]));
        pts.push_back(d[1] + p[1] * (d[3] - d[1]));
    }
    return (KV_OB*)make_spline(2, 2, {0, 0, 1, 1, 2, 2}, pts);
}

// A segment of constant v on the cylinder, across three of its double
// knots: the mapping takes the iso-curve, cut out and raised.
KV_OB* iso_on_cylinder()
{
    return (KV_OB*)make_spline(2, 1, {0, 1}, {0.3, 0.5, 3.5, 0.5});
}

// A segment of constant u on the cylinder: one straight span of the
// iso-curve, which maps to the line between its ends.
KV_OB* straight_iso_on_cylinder()
{
    return (KV_OB*)make_spline(2, 1, {0, 1}, {1.3, 0.1, 1.3, 0.9});
}

// Runs a mapping into *out: true when it reported 0; the result of any
// other code is dropped.
bool mapped(int rc, KV_SPLINE* res, KV_OB** out)
{
    if (rc != 0) {
        if (res) kv_delete(reinterpret_cast<KV_OB**>(&res));
        return false;
    }
    *out = (KV_OB*)res;
    return res != nullptr;
}

bool face_uv_run(KV_SURFACE* s, KV_OB* in, KV_OB** out)
{
    double d[2];
    kv_domain(in, d);
    KV_SPLINE* res = nullptr;
    const int rc = kv_crv_to_face_uv((KV_OB*)s, in, d[0], nullptr, nullptr, d[1], nullptr, nullptr,
                                     1e-6, 10, &res);
    return mapped(rc, res, out);
}

bool srf_uv_run(KV_OB* in, KV_OB** out)
{
    double d[2];
    kv_domain(in, d);
    KV_SPLINE* res = nullptr;
    const int rc = kv_crv_to_srf_uv(in, sweep_cylinder(), d[0], nullptr, nullptr, d[1], nullptr, nullptr,
                                    1e-5, 10, &res);
    return mapped(rc, res, out);
}


// Evaluators for the fitters: a circle of radius 2 in the xy plane (point
// and tangent), and the same with its angle and xy as two parameter curves.
void sweep_circle_eval(double t, void*, double* P, double* T)
{
    P[0] = 2 * std::cos(t), P[1] = 2 * std::sin(t), P[2] = 0;
    T[0] = -std::sin(t), T[1] = std::cos(t), T[2] = 0;
}

void sweep_x3_pt(double t, double* P, double* D)
{
    const double v[7] = {2 * std::cos(t), 2 * std::sin(t), 0.3 * t, t, 0.3 * t,
                         2 * std::cos(t), 2 * std::sin(t)};
    const double d[7] = {-2 * std::sin(t), 2 * std::cos(t), 0.3, 1, 0.3,
                         -2 * std::sin(t), 2 * std::cos(t)};
    for (int i = 0; i < 7; ++i) P[i] = v[i], D[i] = d[i];
    for (int o : {0, 3, 5}) {
        const int n = o == 0 ? 3 : 2;
        double l = 0;
        for (int i = o; i < o + n; ++i) l += D[i] * D[i];
        for (int i = o; i < o + n; ++i) D[i] /= std::sqrt(l);
    }
}

int sweep_fit_eval(int, int, void*, int, const int*, const KV_FIT_PT*, const KV_FIT_PT*,
                   double* tm, double* Pm, double* Dm)
{
    sweep_x3_pt(tm[0], Pm, Dm);
    return 0;
}

int sweep_fit_test(int, int, void*, int, const int* dims, const double* X, const double* S)
{
    double s = 0;
    for (int i = 0; i < dims[0]; ++i) s += (X[i] - S[i]) * (X[i] - S[i]);
    return s > 1e-6;
}

// kv_fit_crv_evaluator over [0, 3] on the helix alone (general mode) or
// with its parameter curves (intersection mode); the first spline is the
// result.  A failure leaves no spline and the accumulator empty.
bool sweep_fit_crv(bool x3, KV_OB** out)
{
    double t[3][3] = {{0, 0, 0}, {1.5, 1.5, 1.5}, {3, 3, 3}};
    double P[3][7], D[3][7];
    for (int i = 0; i < 3; ++i) sweep_x3_pt(t[i][0], P[i], D[i]);
    KV_FIT_PT s{t[0], P[0], D[0]}, m{t[1], P[1], D[1]}, e{t[2], P[2], D[2]};
    const int dims3[3] = {3, 2, 2}, dims1[1] = {3};
    KV_SPLINE* res[3] = {nullptr, nullptr, nullptr};
    const int r = kv_fit_crv_evaluator(sweep_fit_test, sweep_fit_eval, nullptr, x3 ? 3 : 1,
                                       x3 ? dims3 : dims1, nullptr, nullptr, &s, &m, &e, 8,
                                       x3 ? -3 : 0, res);
    EXPECT_EQ(kv_fit_accum_count(), 0);
    if (r < 0) {
        for (KV_SPLINE* b : res) EXPECT_EQ(b, nullptr);
        return false;
    }
    kv_bs_free(&res[1]);
    kv_bs_free(&res[2]);
    *out = res[0];
    return res[0] != nullptr;
}

// A run on the sphere x^2 + y^2 + z^2 = 1 cut by z = 0.6 (or by the
// plane z = 0.25 + 0.5 x against z = 0.25): trace points made once.
struct SWEEP_RUN {
    KV_SURFACE* A;
    KV_SURFACE* B;
    std::vector<KV_SSI_TPT> pts;
};

SWEEP_RUN& sweep_run(bool circle)
{
    static SWEEP_RUN runs[2] = {};
    SWEEP_RUN& r = runs[circle ? 1 : 0];
    if (r.A) return r;
    int st = 0;
    const double C[3] = {0, 0, 0};
    const double w = 4.0;
    const double h = circle ? 0.6 : 0.25;
    const double a[3] = {-w, -w, h}, b[3] = {w, -w, h}, c[3] = {-w, w, h};
    const double d[3] = {-w, -w, -0.5 * w}, e[3] = {w, -w, 0.5 * w}, f[3] = {-w, w, -0.5 * w};
    r.A = circle ? kv_srf_sphere(C, 1.0, &st) : kv_srf_plane_3pt(d, e, f);
    r.B = kv_srf_plane_3pt(a, b, c);
    const int n = circle ? 2 : 4;
    const int types[4] = {-1, 0, 0, 1};
    r.pts.resize(n);
    for (int i = 0; i < n; ++i) {
        KV_SSI_TPT& p = r.pts[i];
        p = KV_SSI_TPT{};
        p.type = circle ? (i == 0 ? -1 : 1) : types[i];
        const double s = circle ? 0.4 + 0.8 * i : -1.0 + 0.8 * i;
        if (circle) {
            const double P[3] = {0.8 * std::cos(s), 0.8 * std::sin(s), 0.6};
            const double T[3] = {-std::sin(s), std::cos(s), 0};
            kv_v_copy(P, p.P, 3), kv_v_copy(T, p.T, 3);
        } else {
            const double P[3] = {0.5, s, 0.25}, T[3] = {0, 1, 0};
            kv_v_copy(P, p.P, 3), kv_v_copy(T, p.T, 3);
        }
        KV_SURFACE* srf[2] = {r.A, r.B};
        KV_SSI_TPT_SIDE* side[2] = {&p.sideA, &p.sideB};
        for (int k = 0; k < 2; ++k) {
            int err = 0;
            kv_srf_closest_pt(srf[k], p.P, side[k]->uv, &err);
            kv_srf_uv_tangent(p.P, p.T, srf[k], -1, side[k]->uv, side[k]->duv);
        }
    }
    for (int i = 0; i < n; ++i) {
        r.pts[i].next = &r.pts[(i + 1) % n];
        r.pts[i].prev = &r.pts[(i + n - 1) % n];
    }
    return r;
}

// The fit of a run (three sections through interior points) or of one
// branch of the circle; the 3-D curve is the result.  A failure leaves
// nothing behind and the trace points as they were.
bool sweep_ssi_fit(bool branch, KV_OB** out)
{
    SWEEP_RUN& r = sweep_run(branch);
    const std::vector<KV_SSI_TPT> before = r.pts;
    KV_CURVE* c[3] = {nullptr, nullptr, nullptr};
    double e[3];
    bool ok = false;
    if (branch) {
        const KV_SSI_TPT& p = r.pts[0];
        const KV_SSI_TPT& q = r.pts[1];
        const double domA[4] = {*r.A->node0->u, *r.A->node0->v, *r.A->noden->u, *r.A->noden->v};
        const double domB[4] = {*r.B->node0->u, *r.B->node0->v, *r.B->noden->u, *r.B->noden->v};
        const int res = kv_ssi_fit_branch(p.P, p.T, q.P, q.T, p.sideA.uv, p.sideA.duv, q.sideA.uv,
                                          q.sideA.duv, p.sideB.uv, p.sideB.duv, q.sideB.uv,
                                          q.sideB.duv, r.A, r.B, domA, domB, 1e-3, &c[0], &c[1],
                                          &c[2], &e[0], &e[1], &e[2]);
        ok = res == 0 && c[0] && c[1] && c[2];
        if (!ok) {
            // A heap failure loses every curve together.
            for (KV_CURVE* x : c) EXPECT_EQ(x, nullptr);
        }
    } else {
        KV_SRFPT ra{r.A, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        KV_SRFPT rb{r.B, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        int status = 0;
        ok = kv_ssi_fit_trace(&ra, &rb, nullptr, nullptr, nullptr, nullptr, 1e-4, nullptr, nullptr,
                              &r.pts[0], &r.pts[3], &c[0], &c[1], &c[2], &e[0], &e[1], &e[2],
                              &status) == 1;
        EXPECT_EQ(status, 0);
        if (!ok) {
            for (KV_CURVE* x : c) EXPECT_EQ(x, nullptr);
        }
    }
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(std::memcmp(&before[i], &r.pts[i], sizeof before[i]), 0);
    kv_crv_free(&c[1]);
    kv_crv_free(&c[2]);
    if (!ok) kv_crv_free(&c[0]);
    *out = c[0];
    return ok;
}

bool sweep_pcrv_fit(bool conic, double t1, KV_OB** out)
{
    int st = -1;
    const double N[3] = {0, 0, 1};
    KV_SPLINE* bs = conic ? kv_pcrv_fit_conic(0, t1, sweep_circle_eval, nullptr, N, 1e-4, &st)
                          : kv_pcrv_fit_cubic(0, t1, sweep_circle_eval, nullptr, 1e-4, &st);
    *out = bs;
    return bs != nullptr;
}

// Half of the circle where the plane z = 1 cuts the cylinder `in` (radius
// 2): one span made and refined once (two levels).
bool sweep_fit_ssx(KV_OB* in, KV_OB** out)
{
    *out = nullptr;
    const double c0[3] = {-3, -3, 1}, c1[3] = {3, -3, 1}, c2[3] = {-3, 3, 1};
    KV_OB* pln = kv_srf_plane_3pt(c0, c1, c2);
    if (!pln) return false;
    KV_SURFACE* srf[2] = {(KV_SURFACE*)pln, (KV_SURFACE*)in};
    KV_FIT_SSX sp{};
    const double X[2][3] = {{2, 0, 1}, {-2, 0, 1}}, T[2][3] = {{0, 1, 0}, {0, -1, 0}};
    double rec[2][14];
    bool ok = true;
    for (int k = 0; k < 2 && ok; ++k) {
        kv_v_copy(X[k], rec[k], 3);
        kv_v_copy(T[k], rec[k] + 3, 3);
        for (int s = 0; s < 2 && ok; ++s) {
            double* uv = rec[k] + 6 + 4 * s;
            double P[3], Su[3], Sv[3];
            int err = 0, st = 0;
            ok = kv_srf_closest_pt(srf[s], X[k], uv, &err) > 0 &&
                 kv_eval_srf_d1(uv[0], uv[1], srf[s], P, Su, Sv) >= 0;
            if (ok) kv_srf_dir_uv(T[k], Su, Sv, uv + 2, &st);
            ok = ok && st == 0;
        }
    }
    KV_SPLINE* bs = nullptr;
    if (ok) {
        kv_fit_set_span_ends(rec[0], rec[1], &sp);
        KV_SRF_EVAL A{srf[0], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        KV_SRF_EVAL B{srf[1], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        int st = 0;
        bs = kv_fit_ssx_first_span(&A, &B, &sp, 1e-4, &st);
        if (bs) {
            bs->node = bs->node0;
            if (!kv_fit_ssx_refine(0, bs, &A, &B, 1e-4, &sp, &st) || bs->n != 4) kv_bs_free(&bs);
        }
    }
    kv_delete(&pln);
    *out = (KV_OB*)bs;
    return bs != nullptr;
}

// The unit cylinder about z over z in [0, 2], periodic in u.
KV_OB* periodic_cylinder()
{
    kvtest::SrfData d = kvtest::cylinder_data(1.0, 2.0);
    d.formu = 2;
    return (KV_OB*)kvtest::make_srf(d);
}

// Three arcs of the ellipse where the plane z = 1 + x / 2 cuts the periodic
// cylinder `in`, the last across its seam, traced as psegs and fitted with
// refinement; the three curves' members gathered in one curve.
bool sweep_xss_fit(KV_OB* in, KV_OB** out)
{
    *out = nullptr;
    KV_SURFACE* A = (KV_SURFACE*)in;
    const double c0[3] = {-2, -2, 0}, c1[3] = {2, -2, 2}, c2[3] = {-2, 2, 0};
    KV_OB* pln = kv_srf_plane_3pt(c0, c1, c2);
    if (!pln) return false;
    KV_SURFACE* B = (KV_SURFACE*)pln;
    bool ok = false;
    {
        xsstest::Work w(A, B, 1e-4);
        KV_XSS_HEADER* h = w.ok ? kv_bld_xss_header(A, B, 1e-6, 1e-4, nullptr, nullptr, nullptr)
                                : nullptr;
        ok = h != nullptr;
        const double pi = 3.14159265358979323846;
        int vid = 1;
        for (int k = 0; k < 3 && ok; ++k) {
            const double a = (22.5 + 135 * k) * pi / 180;
            KV_SSI_TPT* c = xsstest::trace_chain(
                A, B,
                [](double f, double* X) {
                    X[0] = std::cos(f), X[1] = std::sin(f), X[2] = 1 + 0.5 * X[0];
                },
                xsstest::steps(a, a + pi / 2, 4), &vid);
            KV_XSS_PSEG* s = c ? kv_bld_xss_pseg(h->pseg0, c, c->prev, 0, 0, 0, 0) : nullptr;
            if (!s) kv_free_ssi_pt_ring(&c);
            if (!h->pseg0) h->pseg0 = s;
            ok = s != nullptr;
        }
        int err = 0;
        ok = ok && kv_xss_fit_chains(&w.w, h, 1, &err) == 3 && err == 0;
        EXPECT_EQ(A->formu, 2);
        KV_CURVE* all = nullptr;
        if (ok) {
            KV_XSS_CSEG* cs = h->cseg0;
            do {
                if (!all) {
                    all = cs->crv;
                    cs->crv = nullptr;
                } else {
                    kv_crv_append(all, cs->crv);
                }
                cs = cs->next;
            } while (cs != h->cseg0);
        }
        *out = (KV_OB*)all;
        KV_OB* ob = h;
        if (ob) kv_delete(&ob);
    }
    kv_delete(&pln);
    return ok;
}

// Meshes (besides the tetrahedron of mesh_fixtures.h, numbered 1..n in
// ring order so that copying, which renumbers, leaves it as it was): a hub
// with spokes, and free vertices above the 1024 entries of the copy's
// stack tables.
// The hub is the first vertex; `spokes` edges to rim vertices, and one
// more vertex without edges at the end of the ring.
KV_MESH* hub_mesh(int spokes)
{
    KV_MESH* m = static_cast<KV_MESH*>(kv_new(KV_MESH_ID));
    KV_MESHVERTEX* hub = kv_bld_mvert(nullptr);
    kv_mesh_add_vertex(hub, 0, m);
    for (int i = 0; i <= spokes; ++i) {
        const double P[3] = {std::cos(i), std::sin(i), 0};
        KV_MESHVERTEX* r = kv_bld_mvert(P);
        kv_mesh_add_vertex(r, 0, m);
        if (i < spokes) kv_mesh_add_edge(kv_bld_medge(hub, r), 0, m);
    }
    kv_mesh_label(m, "vef");
    return m;
}

KV_MESH* wide_mesh()
{
    KV_MESH* m = hub_mesh(3);
    for (int i = 0; i < 1030; ++i) {
        const double P[3] = {double(i), 1, 0};
        kv_mesh_add_vertex(kv_bld_mvert(P), 0, m);
    }
    kv_mesh_label(m, "vef");
    return m;
}

// Triangulation steps: a run whose allocation failed left fewer interior
// points, fewer faces or an open front (the documented outcomes); it must
// leave a sound mesh, and is then counted as failed.
KV_OB* holed_face()
{
    return (KV_OB*)kvtest::plane_face(4, 3, {0, 0, 4, 0, 4, 3, 0, 3},
                                      {{1, 1, 1, 2, 2, 2, 2, 1}, {2.6, 1, 2.6, 2, 3.4, 2, 3.4, 1}});
}

bool tri_outcome(KV_MESH* m, bool same, KV_OB** out)
{
    if (same) {
        *out = (KV_OB*)m;
        return true;
    }
    EXPECT_EQ(kv_check(m), 0);
    KV_OB* ob = (KV_OB*)m;
    kv_delete(&ob);
    return false;
}

bool polygon_run(KV_OB* in, KV_OB** out)
{
    return (*out = (KV_OB*)kv_tri_bnd_polygon((KV_FACE*)in, 0)) != nullptr;
}

bool interior_run(KV_OB* in, KV_OB** out)
{
    static int clean = -1;
    KV_FACE* f = (KV_FACE*)in;
    KV_MESH* m = kv_tri_bnd_polygon(f, 0);
    if (!m) return false;
    const int before = kv_mesh_count(m, 0);
    EXPECT_EQ(kv_tri_interior_pts(m, f, 0), 0);
    const int points = kv_mesh_count(m, 0) - before;
    if (clean < 0) clean = points;
    EXPECT_LE(points, clean);
    return tri_outcome(m, points == clean, out);
}

bool fill_run(KV_OB* in, KV_OB** out)
{
    static int clean = -1;
    KV_FACE* f = (KV_FACE*)in;
    KV_MESH* m = kv_tri_bnd_polygon(f, 0);
    if (!m) return false;
    const int open = kv_tri_face_fill(m, f);
    const int faces = kv_mesh_count(m, 2);
    if (clean < 0) clean = faces;
    return tri_outcome(m, open == 0 && faces == clean, out);
}

bool shell_run(KV_OB* in, KV_OB** out)
{
    static int clean = -1;
    KV_MESH* m = kv_tri_shell((KV_SHELL*)in);
    if (!m) return false;
    const int faces = kv_mesh_count(m, 2);
    if (clean < 0) clean = faces;
    return tri_outcome(m, faces == clean, out);
}

// A unit circle (closed) for the cuts across the seam.
KV_OB* sweep_circle()
{
    const double a[3] = {1, 0, 0}, b[3] = {0, 1, 0}, c[3] = {-1, 0, 0};
    int st = 0;
    return (KV_OB*)kv_crv_circle_3pt(a, b, c, 3, &st);
}

// Extension of line_then_arc's start up to the line x = -1 (made per run).
bool extend_to_run(KV_OB* in, int type, KV_OB** out)
{
    const double p[3] = {-1, -5, 0}, q[3] = {-1, 5, 0};
    KV_OB* wall = (KV_OB*)kv_crv_line(p, q, 3);
    if (!wall) return false;
    KV_CURVE* ext = nullptr;
    const int rc = kv_crv_extend_to(in, wall, type, 0, nullptr, &ext);
    kv_delete(&wall);
    *out = ext;
    return rc == 0;
}

// kv_tess_crude on the input, then with a length one level of
// kv_refine_mesh (edge and face splits): success only with a mesh of the
// clean run's counts (a list skips a member that fails, the triangulation
// may go round a failure); a failed run leaves no mesh or a sound partial
// one, a failed refinement an empty one.
bool tess_run(KV_OB* in, KV_OB** out, std::array<int, 3>* clean, double length)
{
    KV_MESH* m = nullptr;
    int r = kv_tess_crude(in, &m);
    auto counts = [&m] {
        return std::array<int, 3>{kv_mesh_count(m, 0), kv_mesh_count(m, 1), kv_mesh_count(m, 2)};
    };
    if (r == 0 && m && length > 0) {
        // A refinement of the clean crude mesh that reports success must
        // give the clean result: an edge left unsplit is a failure.
        const bool clean_start = counts() == clean[1] || clean[1][0] < 0;
        if (clean[1][0] < 0) clean[1] = counts();
        r = kv_refine_mesh(m, 0, 0, length, 1, 0) - 1;
        if (r == -2) {
            for (int k = 0; k < 3; ++k) EXPECT_EQ(kv_mesh_count(m, k), 0);
        }
        if (r == 0 && clean_start && clean[0][0] >= 0) {
            EXPECT_EQ(counts(), clean[0]);
        }
    }
    if (r == 0 && m) {
        const std::array<int, 3> n = counts();
        if ((*clean)[0] < 0) *clean = n;
        if (n == *clean) {
            *out = (KV_OB*)m;
            return true;
        }
    }
    KV_OB* ob = (KV_OB*)m;
    if (ob) {
        EXPECT_EQ(kv_check(ob), 0);
        kv_delete(&ob);
    }
    return false;
}

std::function<bool(KV_OB*, KV_OB**)> tess_counted(double refine_length = 0)
{
    // The clean result's counts, then the clean crude mesh's.
    auto clean = std::make_shared<std::array<std::array<int, 3>, 2>>();
    for (auto& c : *clean) c = {-1, -1, -1};
    return [clean, refine_length](KV_OB* in, KV_OB** out) {
        return tess_run(in, out, clean->data(), refine_length);
    };
}

KV_OB* tess_sphere()
{
    const double c[3] = {0, 0, 0};
    return (KV_OB*)kvtest::make_srf(kvtest::sphere_data(1, c));
}

KV_OB* tess_list()
{
    KV_LIST* list = (KV_LIST*)kv_new(KV_LIST_ID);
    if (!list) return nullptr;
    kv_list_add(list, sweep_circle(), 1);
    kv_list_add(list, grid_srf(), 1);
    kv_list_add(list, tess_sphere(), 1);
    return (KV_OB*)list;
}

// kv_te_twin_overlap on the first edges of the shell's two faces: one pair.
bool twin_first_edges(KV_OB* in, KV_OB**)
{
    KV_SHELL* sh = (KV_SHELL*)in;
    int32_t st = 0;
    return kv_te_twin_overlap(sh->face0->ob->te0, sh->face0->next->ob->te0, 1e-6, &st) == 1 && st == 0;
}

// kv_bs_split at 0.4 of the domain, the left part unlinked into *out; a
// failure must say so through err.
bool split_run(KV_OB* in, KV_OB** out)
{
    KV_SPLINE* bs = (KV_SPLINE*)in;
    double d[2];
    if (kv_domain(in, d) != 0) return false;
    int err = 0;
    KV_SPLINE* left = kv_bs_split(bs, d[0] + 0.4 * (d[1] - d[0]), &err);
    if (!left || left == bs) {
        EXPECT_EQ(err, 1);
        return false;
    }
    EXPECT_EQ(err, 0);
    bs->next = bs->prev = bs;
    left->next = left->prev = left;
    *out = (KV_OB*)left;
    return true;
}

// The seeded working record of the boundary-stage row.
KV_SSI_WORK g_bnd_work;

KV_OB* bnd_input()
{
    g_bnd_work = KV_SSI_WORK{};
    KV_SURFACE* a = kvtest::make_srf(kvtest::wave_net(3));
    KV_SURFACE* b = kvtest::make_srf(kvtest::wall_net(3));
    g_bnd_work.srfA = a;
    g_bnd_work.srfB = b;
    g_bnd_work.eps = 1e-3;
    int st = 0;
    if (a && b) kv_ssi_seeds(a, b, nullptr, 1e-3, &g_bnd_work.treeA, &g_bnd_work.treeB, &st);
    EXPECT_TRUE(st == 0 && g_bnd_work.treeA && g_bnd_work.treeB);
    return (KV_OB*)a;
}

// Hits of every partner entry of the tree: whole rings whose points lie
// within tol of each other.
int bnd_hits(KV_SBX_NODE* tree, double tol)
{
    int n = 0;
    for (KV_SBX_NODE* L = kv_sbx_first_leaf(tree); L; L = kv_sbx_next_leaf(L))
        for (KV_SBX_PARTNER* E = L->partners; E; E = E->next)
            for (KV_CSXD* h : E->hits) {
                KV_CSXD* p = h;
                while (p) {
                    EXPECT_EQ(p->next->prev, p);
                    EXPECT_LE(kv_v_dist(p->C, p->S, 3), tol);
                    ++n;
                    p = p->next == h ? nullptr : p->next;
                }
            }
    return n;
}

// The end of a marching-stage row: the first success sets the count of
// records a success must give (one that lost records would be a failure
// reported as success); the work record and B are released.
bool stage_end(KV_SSI_WORK& w, int st, int n, int& clean)
{
    if (st == 0 && clean < 0) clean = n;
    if (st == 0) {
        EXPECT_EQ(n, clean);
    }
    kv_free_ssi_work(&w);
    kv_delete((KV_OB**)&w.srfB);
    return st == 0 && clean > 0;
}

bool bnd_run(KV_OB*, KV_OB**)
{
    static int clean = -1;
    KV_SSI_WORK& w = g_bnd_work;
    int st = 0;
    kv_ssi_get(&w, 1e-3, &st);
    EXPECT_TRUE(st == 0 || st == 1) << st;
    const int n = bnd_hits(w.treeA, 1e-3 + kv_tol_dist) + bnd_hits(w.treeB, 1e-3 + kv_tol_dist);
    return stage_end(w, st, n, clean);
}

// The marching stages' work record on A and B, seeded and through the
// boundary stage without failures; A is the row's input.
KV_OB* staged_work(KV_SURFACE* a, KV_SURFACE* b)
{
    g_bnd_work = KV_SSI_WORK{};
    EXPECT_EQ(kvtest::seed_ssi_work(&g_bnd_work, a, b, 1e-3), 0);
    return (KV_OB*)a;
}

// The patch-side row: two bicubic sheets meeting at a corner of four spans
// of each, seeded and through the boundary stage without failures.
KV_OB* exbi_input()
{
    return staged_work(kvtest::make_srf(kvtest::corner_sheet(false)),
                       kvtest::make_srf(kvtest::corner_sheet(true)));
}

// Boundary and trace points of the work record: pair nodes' and loose.
int exbi_records(KV_SSI_WORK& w)
{
    int n = kv_ring_count(w.pts);
    kv_ring_each(w.patches, [&](KV_SSI_PATCH_NODE* g) {
        return kv_ring_each(g->pairs, [&](KV_SSI_PAIR_NODE* p) {
            n += kv_ring_count(p->bpts) + kv_ring_count(p->pts);
            return 0;
        });
    });
    return n;
}

// A failure sets the heap status; a success files every record.
bool exbi_run(KV_OB*, KV_OB**)
{
    static int clean = -1;
    KV_SSI_WORK& w = g_bnd_work;
    int st = 0;
    int32_t counter = 0;
    kv_ssi_exbi(&w, 1e-3, &counter, &st);
    EXPECT_TRUE(st == 0 || st == KV_BISP_HEAP) << st;
    const int n = exbi_records(w);
    return stage_end(w, st, n, clean);
}

// The common-normal points filed in the pair nodes.
int filed_cnpts(KV_SSI_WORK& w)
{
    int n = 0;
    kv_ring_each(w.patches, [&](KV_SSI_PATCH_NODE* g) {
        return kv_ring_each(g->pairs, [&](KV_SSI_PAIR_NODE* p) {
            n += kv_ring_count(p->cnpts);
            return 0;
        });
    });
    return n;
}

// The common-normal row: z = 0.8 (x^2 - x + 3/16)(y - 0.5) over the unit
// square (one bicubic span, exact: the control values of x^2 are 0, 0,
// 1/3, 1) has two saddle points, (0.25, 0.5) and (0.75, 0.5), both touching
// the plane z = 0: two points in the one pair's ring.
KV_OB* cnor_input()
{
    const double g[4] = {3.0 / 16, -7.0 / 48, -7.0 / 48, 3.0 / 16};
    kvtest::SrfData d;
    d.mu = d.mv = 3;
    d.ku = d.kv = {0, 0, 0, 1, 1, 1};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            d.pts.insert(d.pts.end(), {i / 3.0, j / 3.0, 0.8 * g[i] * (j / 3.0 - 0.5)});
    const double P0[3] = {-1, -1, 0}, P1[3] = {2, -1, 0}, P2[3] = {-1, 2, 0};
    return staged_work(kvtest::make_srf(d), kv_srf_plane_3pt(P0, P1, P2));
}

// A failure sets the status and ends the stage; a success makes for each
// contact its reference point, its four branch points and its filed copy.
bool cnor_run(KV_OB*, KV_OB**)
{
    static int clean = -1;
    KV_SSI_WORK& w = g_bnd_work;
    KV_XSS_HEADER res{};
    int st = 0;
    int32_t counter = 0;
    kv_ssi_cnor(&w, &res, 1e-3, &counter, &st);
    const int n = kv_ring_count(res.refpt0) + kv_ring_count(w.pts) + filed_cnpts(w);
    if (st == 0) {
        EXPECT_EQ(n, 12);
    }
    kv_free_xss_refpt_list(&res.refpt0);
    return stage_end(w, st, n, clean);
}

// The resolution row: two crossing bicubics of 2 x 2 spans, seeded and
// through the boundary, common-normal and patch-side stages without
// failures.
KV_OB* resolve_input()
{
    KV_OB* a = staged_work(kvtest::make_srf(kvtest::wave_net(2)),
                           kvtest::make_srf(kvtest::wall_net(2)));
    KV_XSS_HEADER res{};
    int st = 0;
    int32_t counter = 1;
    kv_ssi_cnor(&g_bnd_work, &res, 1e-3, &counter, &st);
    EXPECT_EQ(st, 0);
    kv_free_xss_refpt_list(&res.refpt0);
    kv_ssi_exbi(&g_bnd_work, 1e-3, &counter, &st);
    EXPECT_EQ(st, 0);
    return a;
}

// A failure sets the heap status and stops the stage, the psegs made by
// then staying in the result; a success traces every point into psegs.
bool resolve_run(KV_OB*, KV_OB**)
{
    static int clean = -1;
    KV_SSI_WORK& w = g_bnd_work;
    KV_XSS_HEADER res{};
    int st = 0;
    int32_t counter = 1000;
    kv_ssi_resolve(&w, &res, 1e-3, &counter, &st);
    EXPECT_TRUE(st == 0 || st == KV_BISP_HEAP) << st;
    int n = 0;
    kv_ring_each(res.pseg0, [&](KV_XSS_PSEG* s) {
        n += kv_ring_count(s->first);
        return 0;
    });
    kv_free_xss_pseg_list(&res.pseg0);
    kv_free_xss_refpt_list(&res.refpt0);
    return stage_end(w, st, n, clean);
}

// The pole row: two sphere nets resting on each other pole to pole (A's
// south pole on B's north pole), seeded (the filing reads only the trees).
KV_OB* pole_spread_input()
{
    const double CA[3] = {0, 0, 0}, CB[3] = {0, 0, -2};
    KV_SURFACE* a = kvtest::make_srf(kvtest::sphere_data(1, CA));
    g_bnd_work = KV_SSI_WORK{};
    g_bnd_work.srfA = a;
    g_bnd_work.srfB = kvtest::make_srf(kvtest::sphere_data(1, CB));
    int st = 0;
    kv_ssi_seeds(a, g_bnd_work.srfB, nullptr, 1e-3, &g_bnd_work.treeA, &g_bnd_work.treeB, &st);
    EXPECT_TRUE(st == 0 && g_bnd_work.treeA && g_bnd_work.treeB);
    return (KV_OB*)a;
}

// Files a point at both poles (4 x 4 copies) and one at A's pole over the
// inside of a span of B (4 copies); a failure answers -1 with the heap
// status, and the pair nodes release what was filed by then.
bool pole_spread_run(KV_OB*, KV_OB**)
{
    static int clean = -1;
    KV_SSI_WORK& w = g_bnd_work;
    const double pole[3] = {0, 0, -1}, nA[3] = {0, 0, -1}, nB[3] = {0, 0, 1};
    const double uvA[2] = {1.3, 0}, uvB[2][2] = {{2.6, 2}, {0.5, 1.5}};
    double inB[3];
    kv_eval_srf_pt(uvB[1][0], uvB[1][1], w.srfB, inB);
    int st = 0, r = 0;
    for (int k = 0; k < 2 && r == 0; ++k) {
        KV_SSI_CNPT* pt = kv_bld_ssi_cnpt(nullptr, 0, k + 1, pole, k ? inB : pole, nA, nB, uvA,
                                          uvB[k], uvA, uvB[k]);
        r = pt ? kv_ssi_cnpt_spread(&w, pt, &st) : -1;
        if (!pt) st = KV_BISP_HEAP;
        kv_free_ssi_cnpt_ring(&pt);
    }
    EXPECT_EQ(r != 0, st == KV_BISP_HEAP) << st;
    const int n = filed_cnpts(w);
    if (st == 0) {
        EXPECT_EQ(n, 20);
    }
    return stage_end(w, st, n, clean);
}

// Four chains radiating at 0, 20, 40 and 60 degrees, strictly matched:
// each chain becomes a pseg; a failed pseg sets the error and every point
// stays in the ring or a pseg.
bool match_four_run()
{
    KV_SSI_PAIR_NODE pair{};
    std::vector<KV_SSI_TPT> protos;
    for (int i = 0; i < 8; ++i) {
        const double a = (i % 4) * M_PI / 9;
        KV_SSI_TPT t{};
        const bool exit = i >= 4;
        t.P[0] = exit ? std::cos(a) : 0;
        t.P[1] = 10.0 * (i % 4) + (exit ? std::sin(a) : 0);
        t.T[0] = std::cos(a), t.T[1] = std::sin(a);
        t.type = exit ? 1 : -1;
        t.tan = exit ? 0 : 1;
        t.V_id = i;
        t.owner = &pair;
        protos.push_back(t);
    }
    KV_SSI_TPT* ring = xsstest::dup_ring(protos);
    if (!ring) return false;
    KV_SSI_WORK work{};
    KV_SSI_SUBPATCH X{}, Y{};
    KV_XSS_PSEG* psegs = nullptr;
    int error = 0;
    KV_SSI_CONNECT c{1, 6, &work, &X, &Y, &ring, 0.0, &pair, &psegs, &error};
    const int r = kv_ssi_match_pts(&c, 4, 1);
    EXPECT_EQ(r == 1, error == 0);
    size_t n = 0;
    for (KV_SSI_TPT* p = ring; p; p = p->next == ring ? nullptr : p->next) ++n;
    for (KV_XSS_PSEG* s = psegs; s; s = s->next == psegs ? nullptr : s->next)
        for (KV_SSI_TPT* p = s->first; p; p = p == s->last ? nullptr : p->next) ++n;
    EXPECT_EQ(n, 8u);
    kv_ssi_return_borrowed(&ring, &work.pts);
    EXPECT_EQ(work.pts, nullptr);
    kv_free_ssi_pt_ring(&ring);
    kv_free_xss_pseg_list(&psegs);
    return r == 1;
}

// A patch of a rational sphere split in u, then its upper half split in v
// (through the half's own homogeneous copy): a failure leaves both halves
// empty with the heap status.
bool split_subpatch_run(KV_OB* in)
{
    auto* S = reinterpret_cast<KV_SURFACE*>(in);
    kv_bibez_pool_release();  // every patch from the heap
    kv_srf_find_span(1.5, 1.5, S);
    KV_SSI_SUBPATCH X{}, h1{}, h2{}, g1{}, g2{};
    kv_ssi_subpatch_init(&X, S, S->node);
    int err = 0;
    X.bez = kv_srf_span_to_bibez(S, nullptr, &err);
    int st = 0;
    const bool first = X.bez && kv_ssi_split_subpatch(0, 0, 1.3, &X, &X, &h1, &h2, &st) == 0;
    const bool ok = first && kv_ssi_split_subpatch(1, 1, 1.6, &X, &h2, &g1, &g2, &st) == 0;
    if (!ok && X.bez) {
        EXPECT_EQ(st, KV_BISP_HEAP);
        KV_SSI_SUBPATCH* failed[2] = {first ? &g1 : &h1, first ? &g2 : &h2};
        for (KV_SSI_SUBPATCH* h : failed) EXPECT_TRUE(!h->bez && !h->hom);
    }
    for (KV_SSI_SUBPATCH* h : {&X, &h1, &h2, &g1, &g2}) kv_ssi_subpatch_free(h);
    return ok;
}

// Three traces along the arch's sides fitted into three csegs, positive
// forms put back whatever happens.
// Roots 0.2, 0.5 and 0.8 times (t - 3)^37 in Bernstein form (products of
// linear factors): degree 40, past the roots' stack work space.  A refused
// allocation must be reported (-1), never a silent count.
bool bern_roots_deg40_run()
{
    std::vector<double> c = {1.0};
    std::vector<double> factors = {0.2, 0.5, 0.8};
    factors.insert(factors.end(), 37, 3.0);
    for (double x : factors) {
        const size_t n = c.size() - 1;
        std::vector<double> q(n + 2, 0.0);
        for (size_t i = 0; i <= n + 1; ++i) {
            if (i <= n) q[i] += double(n + 1 - i) / double(n + 1) * c[i] * (0 - x);
            if (i >= 1) q[i] += double(i) / double(n + 1) * c[i - 1] * (1 - x);
        }
        c = q;
    }
    std::vector<double> roots(c.size());
    const int n = kv_bern_roots(c.data(), static_cast<int>(c.size()) - 1, 0.0, 0, 1.0, 0, roots.data());
    if (n == -1) return false;
    EXPECT_EQ(n, 3);
    return n == 3;
}

bool fit_psegs_run()
{
    xssdrive::Arch F;
    if (!F.ok || !F.trace(0, 0, 1, 0, 2, true, 10) || !F.trace(0, 0, 0, 1, 2, false, 20) ||
        !F.trace(1, 1, 1, 0, 2, false, 30))
        return false;
    F.B->formu = 1;
    int st = 0;
    kv_xss_fit_psegs(&F.w, &F.h, nullptr, &st);
    EXPECT_EQ(F.B->formu, 1);
    F.B->formu = 0;
    EXPECT_EQ(kv_ring_count(F.h.pseg0), 3);
    return st == 0 && kv_ring_count(F.h.cseg0) == 3;
}

// Three csegs and two refpts moved into a 3-D header holding an earlier
// curve: a failure leaves its lists as they were.
bool to_3d_header_run()
{
    xssdrive::Results R;
    KV_XSS_3D_HEADER* d = R.ok ? kv_bld_xss3d(nullptr, nullptr, nullptr, nullptr, nullptr, 1e-4) : nullptr;
    if (!d) return false;
    const int r = kv_xss_to_3d_header(d, &R.h, 1);
    if (r != 0) {
        EXPECT_EQ(d->x_crvs->n, 0);
        EXPECT_EQ(d->x_crvs_ov->n, 0);
        EXPECT_EQ(d->x_pts->n, 0);
    }
    const bool ok = r == 0 && d->x_crvs->n == 1 && d->x_crvs_ov->n == 2 && d->x_pts->n == 2;
    kv_free_xss3d(&d);
    return ok;
}

// Two psegs along the seam of a cylinder closed in u, the upper one made at
// u max by a pair of the last span: tidying snaps it to u min and joins
// them into one.
bool tidy_seam_run()
{
    struct Protos {
        ssilink::Seam f;
        std::vector<KV_SSI_TPT> hi, lo;
        Protos()
        {
            for (auto [z, type, key] : {std::tuple{1.6, -1, 1}, {1.0, 1, 2}}) {
                KV_SSI_TPT* t = f.pt(z, true, type, key);
                hi.push_back(*t);
                kv_free_ssi_pt_ring(&t);
            }
            for (auto [z, type, key] : {std::tuple{1.0, -1, 2}, {0.4, 1, 3}}) {
                KV_SSI_TPT* t = f.pt(z, false, type, key);
                lo.push_back(*t);
                kv_free_ssi_pt_ring(&t);
            }
        }
    };
    static Protos P;
    KV_SSI_WORK w{};
    w.srfA = P.f.A;
    w.srfB = P.f.B;
    KV_XSS_HEADER res{};
    bool ok = false;
    KV_SSI_TPT* hi = xsstest::dup_ring(P.hi);
    KV_SSI_TPT* lo = hi ? xsstest::dup_ring(P.lo) : nullptr;
    KV_SSI_PAIR_NODE* pair = nullptr;
    kv_srf_find_span(P.f.u1, P.f.va(1.3), P.f.A);
    if (lo && kv_ssi_pair(&w, P.f.A->node, P.f.B->node0, &pair) == 0) {
        for (KV_SSI_TPT* t : ssilink::ring_of(hi)) t->owner = pair;
        res.pseg0 = kv_bld_xss_pseg(nullptr, lo, lo->prev, 0, 0, 0, 0);
        if (res.pseg0) lo = nullptr;
        if (res.pseg0 && kv_bld_xss_pseg(res.pseg0, hi, hi->prev, 0, 0, 0, 0)) {
            hi = nullptr;
            int st = 0;
            kv_ssi_tidy_psegs(&w, &res, &st);
            ok = st == 0 && ssilink::segs_of(res.pseg0).size() == 1;
        }
    }
    kv_free_ssi_pt_ring(&hi);
    kv_free_ssi_pt_ring(&lo);
    kv_free_xss_pseg_list(&res.pseg0);
    kv_free_ssi_work(&w);
    return ok;
}

// The drivers' pairs, made once and kept (headers never own their
// surfaces): 0 two crossing bicubics of 2 x 2 spans; 1 the cylinder and an
// oblique plane through it; 2 the rational cylinder net (closed around)
// and a tilted planar net of one span across it; 3 two overlapping planar
// nets in z = 0 (their common square's outline, one chain); 4 a one-span
// bump touching the plane z = 0 at its top (marching's one point); 5 the
// unit sphere touching the plane z = 1 (the analytic route's one point).
KV_SURFACE* const* driver_pair(int which)
{
    static KV_SURFACE* s[6][2] = {};
    KV_SURFACE** p = s[which];
    if (!p[0]) {
        int st = 0;
        const double c0[3] = {0, 0, -2}, c1[3] = {0, 0, 2};
        const double q0[3] = {-4, -4, -2}, q1[3] = {4, -4, 1}, q2[3] = {-4, 4, -2};
        kvtest::SrfData tilt;
        tilt.ku = tilt.kv = {-2, 2};
        for (double y : {-2.0, 2.0})
            for (double x : {-2.0, 2.0}) tilt.pts.insert(tilt.pts.end(), {x, y, 1 + 0.3 * x});
        switch (which) {
        case 0:
            p[0] = kvtest::make_srf(kvtest::wave_net(2));
            p[1] = kvtest::make_srf(kvtest::wall_net(2));
            break;
        case 1:
            p[0] = kv_srf_cylinder(c0, c1, 1.0, &st);
            p[1] = kv_srf_plane_3pt(q0, q1, q2);
            break;
        case 2:
            p[0] = kvtest::make_srf(kvtest::cylinder_data(1, 2));
            p[1] = kvtest::make_srf(tilt);
            break;
        case 3:
            for (int k = 0; k < 2; ++k) {
                const double a[3] = {0.5 * k, 0.5 * k, 0}, b[3] = {1 + 0.5 * k, 0.5 * k, 0},
                             c[3] = {0.5 * k, 1 + 0.5 * k, 0};
                p[k] = kv_srf_plane_3pt(a, b, c);
                p[k]->stype = KV_BS_GENERAL;
            }
            break;
        case 4: {
            // z = -0.3 ((x - 1/2)^2 + (y - 1/2)^2), exact.
            kvtest::SrfData d = kvtest::cubic_data(1, 1);
            const double g[4] = {0.25, -1.0 / 12, -1.0 / 12, 0.25};
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i)
                    d.pts.insert(d.pts.end(), {i / 3.0, j / 3.0, -0.3 * (g[i] + g[j])});
            const double a[3] = {-1, -1, 0}, b[3] = {2, -1, 0}, c[3] = {-1, 2, 0};
            p[0] = kvtest::make_srf(d);
            p[1] = kv_srf_plane_3pt(a, b, c);
            break;
        }
        default: {
            const double o[3] = {0, 0, 0}, a[3] = {-2, -2, 1}, b[3] = {2, -2, 1}, c[3] = {-2, 2, 1};
            p[0] = kv_srf_sphere(o, 1.0, &st);
            p[1] = kv_srf_plane_3pt(a, b, c);
            break;
        }
        }
    }
    return p;
}

// The surfaces' forms, which the drivers put back on every way out.
std::array<int, 4> forms_of(KV_SURFACE* const* p)
{
    return {p[0]->formu, p[0]->formv, p[1]->formu, p[1]->formv};
}

// kv_x_srf_srf on a header holding an earlier curve in x_crvs, in
// x_crvs_ov (an open chain of two members) unless the pair's outline is to
// stay one chain, and an earlier
// point (pts 1), an empty point list (0) or none (-1): a failure sets the
// status and leaves the header as it was (the sweep compares it, and
// LeakSanitizer what a failure put back); a success gives the clean run's
// header.
SWEEP x_srf_srf_row(const char* name, int which, int pts = 1)
{
    return {name,
            [which, pts] {
                KV_SURFACE* const* p = driver_pair(which);
                const double a[3] = {40, 40, 40}, b[3] = {41, 40, 40}, c[3] = {40, 41, 40},
                             d[3] = {40, 41, 41}, P[3] = {9, 9, 9};
                KV_CURVE* ov = nullptr;
                if (which != 3) {
                    ov = kv_crv_line(a, c, 3);
                    KV_OB* cd = (KV_OB*)kv_crv_line(c, d, 3);
                    kv_crv_append(ov, (KV_CURVE*)cd);
                    kv_delete(&cd);
                }
                KV_XSS_3D_HEADER* h = kv_bld_xss3d(p[0], p[1], kv_bld_crvl(kv_crv_line(a, b, 3)),
                                                   nullptr, ov ? kv_bld_crvl(ov) : nullptr, 1e-4);
                if (pts > 0) kv_cp_list_append(h->x_pts, P, 3);
                if (pts < 0) kv_cp_list_free(&h->x_pts);
                return (KV_OB*)h;
            },
            [which](KV_OB* in, KV_OB**) {
                KV_SURFACE* const* p = driver_pair(which);
                const std::array<int, 4> forms = forms_of(p);
                int st = 0;
                kv_x_srf_srf((KV_XSS_3D_HEADER*)in, 0, nullptr, 1, &st);
                EXPECT_EQ(forms_of(p), forms);
                return st == 0;
            },
            true};
}

// kv_x_srf_srf_eps on the cylinder net and the tilted net: a failure sets
// the status and leaves the trace points it kept without owners; a success
// hands out the fitted curves (3-D and both p-curves) and finds the clean
// run's reference points.  The forms come back either way.
bool x_srf_srf_eps_run(KV_OB*, KV_OB** out)
{
    static int clean = -1;
    KV_SURFACE* const* p = driver_pair(2);
    const std::array<int, 4> forms = forms_of(p);
    KV_XSS_HEADER h{};
    h.srfA = p[0];
    h.srfB = p[1];
    h.eps = 1e-6;
    h.ftol = 1e-4;
    int st = 0;
    kv_x_srf_srf_eps(&h, nullptr, 1, &st);
    EXPECT_EQ(forms_of(p), forms);
    kv_ring_each(h.pseg0, [](KV_XSS_PSEG* s) {
        return kv_ring_each(s->first, [](KV_SSI_TPT* t) {
            EXPECT_EQ(t->owner, nullptr);
            return 0;
        });
    });
    bool ok = st == 0 && h.cseg0;
    if (ok) {
        const int n = kv_ring_count(h.refpt0);
        if (clean < 0) clean = n;
        EXPECT_EQ(n, clean);
        KV_CRVS_LIST* l = kv_bld_crvl(nullptr);
        kv_ring_each(h.cseg0, [&](KV_XSS_CSEG* c) {
            for (KV_CURVE* crv : {c->crv, c->pcrvA, c->pcrvB}) {
                KV_CURVE* k = l ? kv_crv_copy(crv, nullptr) : nullptr;
                const int before = l ? l->n : 0;
                if (k) kv_crvl_add(l, k);
                if (!k || l->n == before) {
                    kv_crv_free(&k);
                    kv_crvl_free(&l);
                }
            }
            return 0;
        });
        ok = l != nullptr;
        *out = (KV_OB*)l;
    }
    kv_free_xss_lists(&h);
    return ok;
}

// Face-face records: rings of trimmed-edge entries and segment ends, sets
// of face pairs, the end snap, faces rebuilt from loop trees, planar pairs.
// A failed build leaves every ring closed and frees what it made.
bool ffr_tedl_run(KV_OB*, KV_OB**)
{
    KV_TEDL* head = nullptr;
    bool ok = true;
    for (int i = 0; i < 3 && ok; ++i) {
        KV_TEDL* t = kv_bld_tedl(head, head ? head->prev : nullptr, i + 1, i + 2, nullptr, 0, 0, 1, -1);
        if (!t) ok = false;
        if (!head) head = t;
    }
    KV_TEDL* empty = ok ? kv_bld_tedl_empty() : nullptr;
    ok = ok && empty && kvtest::ring(head).size() == 3;
    EXPECT_TRUE(!head || kv_ring_closes(head));
    kv_free_tedl_list(&head);
    kv_free_tedl_list(&empty);
    return ok;
}

// Trimmed-edge/face records: a ring of records with two hits each, built
// hit by hit; any failure frees what was built.
bool tefxd_ring_run(KV_OB*, KV_OB**)
{
    KV_TEFXD* ring = nullptr;
    bool ok = true;
    for (int i = 0; i < 3 && ok; ++i) {
        const double uv[2] = {0.1 * i, 0.2};
        KV_TEFXD_HIT* h = kv_bld_tefxd_hit(nullptr, nullptr, uv, nullptr, nullptr, nullptr, 1e11);
        KV_TEFXD_HIT* h2 = h ? kv_bld_tefxd_hit(h, nullptr, uv, nullptr, nullptr, nullptr, 1e11) : nullptr;
        KV_TEFXD* r = h2 ? kv_bld_tefxd(ring, -999, nullptr, nullptr, 0.1 * i, 1e11, 1e11, nullptr, h)
                         : nullptr;
        if (!r) {
            if (h2) kv_free_tefxd_hit(&h2);
            kv_free_tefxd_hit(&h);
            ok = false;
        } else if (!ring) {
            ring = r;
        }
    }
    ok = ok && kvtest::ring(ring).size() == 3 && kvtest::ring(ring->prev->hits).size() == 2;
    EXPECT_TRUE(!ring || kv_ring_closes(ring));
    kv_free_tefxd_ring(&ring);
    return ok;
}

// Two rings merged into the groups of two edges of a holder: a group that
// cannot be made reports 6896 and leaves the ring to the caller.
bool tefxd_insert_run(KV_OB* in, KV_OB**)
{
    KV_TEDGE* te = ((KV_FACE*)in)->ob->te0;
    KV_TEFXD_HEAD* head = kv_bld_tefxd_head(nullptr);
    if (!head) return false;
    bool ok = true;
    for (KV_TEDGE* e : {te, te->next}) {
        for (int pass = 0; pass < 2 && ok; ++pass) {
            KV_TEFXD* ring = nullptr;
            for (int i = 0; i < 2 && ok; ++i) {
                const double t = 0.25 * i + (pass ? 1e-9 : 0.1);
                KV_TEFXD* r = kv_bld_tefxd(ring, 0, nullptr, nullptr, t, t, -t, nullptr, nullptr);
                if (!r) ok = false;
                else if (!ring) ring = r;
            }
            int st = 0;
            if (ok) kv_tefxd_insert(e, &ring, head, &st);
            if (st) {
                EXPECT_EQ(st, 6896);
                EXPECT_NE(ring, nullptr);
                ok = false;
            }
            kv_free_tefxd_ring(&ring);
        }
    }
    if (ok) {
        KV_TEFXD_GROUP* g = kv_tefxd_group_find(te, head);
        ok = g && kvtest::ring(g->recs).size() == 4;
    }
    kv_free_tefxd(&head);
    return ok;
}

// Records from the points where a line crosses a planar face: a failure
// leaves the group's ring as it was.
bool tefxd_xcs_run(KV_OB* in, KV_OB**)
{
    KV_FACE* f = (KV_FACE*)in;
    const double a[3] = {-1, 1, -1}, b[3] = {7, 1, 3};
    KV_CURVE* line = kv_crv_line(a, b, 3);
    if (!line) return false;
    KV_XCS_HEADER* xcs = kv_bld_xcs_header((KV_OB*)line, f->srf, 1e-6, nullptr);
    bool ok = xcs != nullptr;
    int st = 0;
    if (ok) kv_x_cs_eps(xcs, &st);
    ok = ok && st == 0 && xcs->csxd0;
    KV_TEFXD_GROUP g{};
    g.next = g.prev = &g;
    if (ok) {
        const int r = kv_tefxd_from_xcs(f, xcs, &g);
        if (r) {
            EXPECT_EQ(g.recs, nullptr);
        }
        ok = r == 0 && kvtest::ring(g.recs).size() == 1;
    }
    kv_free_tefxd_ring(&g.recs);
    kv_free_xcs_header(&xcs);
    KV_OB* l = line;
    kv_delete(&l);
    return ok;
}

// Points classified on a copy of a trimmed bicubic: the codes, distances
// and edge parameters go out as a point list; the copy or the list failing
// is the failure.
bool act_fac_pt_run(KV_OB* in, KV_OB** out)
{
    KV_OB* copy = kv_copy(in);
    if (!copy) return false;
    KV_FACE* f = (KV_FACE*)copy;
    std::vector<double> res;
    for (double u : {0.3, 0.5 + 0.004, 1.5, 2.5 - 1e-3, 2.8})
        for (double v : {0.6 - 0.003, 1.4, 2.4 + 0.02}) {
            const double uv[2] = {u, v};
            int code = 0, flag = 0;
            double dist = 0, t = 0, tpe = 0, P[3] = {0, 0, 0};
            KV_TEDGE* te = nullptr;
            kv_act_fac_pt(f, uv, 0.01, &code, P, &te, &t, &tpe, &dist, &flag);
            res.insert(res.end(), {double(code), dist, double(flag), te ? t : 0.0});
        }
    KV_CP_LIST* list = nullptr;
    kv_cp_list_from_array(4, (int)res.size() / 4, res.data(), &list);
    kv_delete(&copy);
    *out = (KV_OB*)list;
    return list != nullptr;
}

// The records as a point list: t, the point, the first hit's side codes.
KV_OB* tefxd_list_sweep(KV_TEFXD* ring)
{
    std::vector<double> res;
    for (KV_TEFXD* r : kvtest::ring(ring))
        res.insert(res.end(), {r->t, r->pt[0], r->pt[1], r->pt[2], r->hits ? double(r->hits->side0) : 0.0,
                               r->hits ? double(r->hits->side1) : 0.0});
    KV_CP_LIST* list = nullptr;
    if (!res.empty()) kv_cp_list_from_array(6, (int)res.size() / 6, res.data(), &list);
    return (KV_OB*)list;
}

// An iso-curve of a trimmed bicubic's surface (a B-spline edge of no face)
// crossing the face's bottom and top edges: status 2 and nothing, or both
// records.
bool te_x_bnd_run(KV_OB* in, KV_OB** out)
{
    KV_OB* copy = kv_copy(in);
    if (!copy) return false;
    KV_FACE* f = (KV_FACE*)copy;
    KV_OB* iso = kv_iso_crv((KV_OB*)f->srf, 1.5, 1);
    KV_TEDGE* te = iso ? kv_bld_tedge(nullptr, nullptr, nullptr, iso, 0, 0, -1, 1, nullptr, 0, nullptr)
                       : nullptr;
    if (!te && iso) kv_delete(&iso);
    bool ok = te != nullptr;
    if (ok) {
        KV_TEFXD* ring = nullptr;
        int32_t st = 0, err = 0;
        kv_te_x_bnd(te, f, kv_tol_dist, &ring, &st, &err);
        if (st != 0) {
            EXPECT_EQ(ring, nullptr);
            EXPECT_EQ(err, 4347);
        }
        ok = st == 0 && kvtest::ring(ring).size() == 2;
        if (ok) {
            *out = tefxd_list_sweep(ring);
            ok = *out != nullptr;
        }
        kv_free_tefxd_ring(&ring);
        KV_OB* t = te;
        kv_delete(&t);
    }
    kv_delete(&copy);
    return ok;
}

// A group of two records of an edge lying on the plane of a square face
// and the face's boundary: the stage (bnd) or the merge of a hand-made
// boundary record (merge).  On a failure the group's ring stays whole.
bool tefxd_bnd_run(KV_OB* in, KV_OB** out, bool stage)
{
    KV_OB* copy = kv_copy(in);
    if (!copy) return false;
    KV_SHELL* sh = (KV_SHELL*)copy;
    KV_FACE* fa = sh->face0;
    KV_FACE* fb = fa->next;
    KV_TEDGE* E = fa->ob->te0;
    KV_TEFXD_GROUP g{}, b{};
    g.next = g.prev = &g;
    b.next = b.prev = &b;
    g.te = b.te = E;
    const double P0[3] = {-3, 1, 0}, P1[3] = {2, 1, 0}, uv0[2] = {-3, 1}, uv1[2] = {2, 1};
    const int tan[2] = {11111, 11111}, s0[2] = {100, 3}, s1[2] = {3, 100}, sb[2] = {100, 100};
    auto add = [](KV_TEFXD_GROUP* grp, KV_FACE* f, const double* P, double t, const double* uv,
                  const int* tn, const int* sd, KV_TEDGE* bte) {
        KV_TEFXD_HIT* h = kv_bld_tefxd_hit(nullptr, f, uv, tn, sd, bte, bte ? 0.75 : 1e11);
        KV_TEFXD* r = h ? kv_bld_tefxd(grp->recs, 0, P, nullptr, t, 1e11, 1e11, nullptr, h) : nullptr;
        if (!r) kv_free_tefxd_hit(&h);
        if (r && !grp->recs) grp->recs = r;
        return r != nullptr;
    };
    bool ok = add(&g, fb, P0, 0, uv0, tan, s0, nullptr) && add(&g, fb, P1, 1, uv1, tan, s1, nullptr);
    const double Pc[3] = {0, 1, 0}, uvc[2] = {0, 1};
    if (ok && !stage) ok = add(&b, fb, Pc, 0.6, uvc, tan, sb, fb->ob->te0->prev);
    if (ok) {
        int state = 0, err = 0;
        if (stage)
            kv_tefxd_bnd_stage(E, fb, &g, kv_tol_dist, &state, &err);
        else
            kv_tefxd_merge_bnd(&b, &g, kv_tol_dist, &state, &err);
        const size_t n = kvtest::ring(g.recs).size();
        if (state != 0 || err != 0) {
            EXPECT_EQ(n, 2u);
            ok = false;
        } else {
            EXPECT_EQ(n, 3u);
            *out = tefxd_list_sweep(g.recs);
            ok = *out != nullptr;
        }
    }
    kv_free_tefxd_ring(&g.recs);
    kv_free_tefxd_ring(&b.recs);
    kv_delete(&copy);
    return ok;
}

// kv_x_te_fac of edge te against face: a failure reports a status or an
// error and returns no records; the edge's tolerance comes back as it was.
// With none_fails, no records at all count as a failure (the sweep then
// demands that an allocation failed).
bool x_te_fac_sweep_run(KV_TEDGE* te, KV_FACE* f, size_t want, KV_OB** out, bool none_fails = false)
{
    KV_TEDGE* E = te->edge ? te : te->twin;
    const double e_tol = E ? E->e_tol : 0;
    KV_TEFXD* ring = nullptr;
    int st = 0, err = 0;
    kv_x_te_fac(te, f, 1e-6, &ring, &st, &err);
    if (E) {
        EXPECT_EQ(E->e_tol, e_tol);
    }
    bool ok = st == 0 && err == 0;
    if (!ok) {
        EXPECT_EQ(ring, nullptr);
    }
    if (ok && none_fails && !ring) ok = false;
    if (ok) {
        EXPECT_EQ(kvtest::ring(ring).size(), want);
        *out = tefxd_list_sweep(ring);
        ok = *out != nullptr;
    }
    kv_free_tefxd_ring(&ring);
    return ok;
}

// The cubic of the next row, made once outside the sweep (the test
// helper that builds it is not made for a failing heap).
KV_SPLINE* x_te_fac_cubic()
{
    static KV_SPLINE* cubic = kvtest::make_spline(3, 3, {0, 0, 0, 1, 1, 1},
                                                  {0.7, 1.0, 3, 1.2, 1.3, -6, 1.8, 1.7, 6, 2.3, 2.0, -3});
    return cubic;
}

// A cubic edge (e_tol 1e-7) across the trimmed bicubic: three crossings.
bool x_te_fac_cubic_run(KV_OB* in, KV_OB** out)
{
    KV_OB* copy = kv_copy(in);
    if (!copy) return false;
    KV_OB* c = kv_copy((KV_OB*)x_te_fac_cubic());
    KV_TEDGE* te = c ? kv_bld_tedge(nullptr, nullptr, nullptr, c, 1e-7, 0, -1, 1, nullptr, 0, nullptr) : nullptr;
    if (!te && c) {
        KV_OB* o = c;
        kv_delete(&o);
    }
    const bool ok = te && x_te_fac_sweep_run(te, (KV_FACE*)copy, 3, out);
    if (te) {
        KV_OB* t = te;
        kv_delete(&t);
    }
    kv_delete(&copy);
    return ok;
}

// A line (e_tol 1e-7) through the square [0, 4]^2 of a plane pair's second
// face: the straight route, one record.
bool x_te_fac_line_run(KV_OB* in, KV_OB** out)
{
    KV_OB* copy = kv_copy(in);
    if (!copy) return false;
    const double a[3] = {1, 2, -1}, b[3] = {3, 2, 1};
    KV_CURVE* c = kv_crv_line(a, b, 3);
    KV_TEDGE* te = c ? kv_bld_tedge(nullptr, nullptr, nullptr, c, 1e-7, 0, -1, 1, nullptr, 0, nullptr) : nullptr;
    if (!te && c) {
        KV_OB* o = c;
        kv_delete(&o);
    }
    const bool ok = te && x_te_fac_sweep_run(te, ((KV_SHELL*)copy)->face0->next, 1, out);
    if (te) {
        KV_OB* t = te;
        kv_delete(&t);
    }
    kv_delete(&copy);
    return ok;
}

// The unit sphere about (2, 2, 0) (axis x, turned about it) and the square [0, 4]^2 of the
// plane z = 0 holding its poles: two branch records from a pole edge.
KV_OB* x_te_fac_pole_input()
{
    int st = 0;
    const double C[3] = {2, 2, 0};
    KV_SURFACE* s = kv_srf_sphere(C, 1, &st);
    const double X[3] = {1, 0, 0};
    if (s) kv_rotate(s, C, X, 45);  // the seam off the plane
    KV_FACE* sph = s ? kvtest::natural_face(s, 1) : nullptr;
    KV_SHELL* pair = kvtest::plane_pair_shell({-3, 1, -2, 1, -2, 3, -3, 3}, {0, 0, 4, 0, 4, 4, 0, 4});
    if (!sph || !pair) return nullptr;
    KV_FACE* sq = pair->face0->next;
    kv_shell_remove_face(pair, sq);
    kv_delete(reinterpret_cast<KV_OB**>(&pair));
    sph->next = sph->prev = sq;
    sq->next = sq->prev = sph;
    KV_SHELL* sh = kv_bld_shell(nullptr, nullptr, nullptr, 0, sph);
    if (sh) kv_update_box((KV_OB*)sh);
    return (KV_OB*)sh;
}

bool x_te_fac_pole_run(KV_OB* in, KV_OB** out)
{
    if (!in) return false;
    KV_OB* copy = kv_copy(in);
    if (!copy) return false;
    KV_FACE* sph = ((KV_SHELL*)copy)->face0;
    KV_TEDGE* pole = nullptr;
    for (KV_TEDGE* te : kvtest::edges_of(sph->ob))
        if (!pole && kv_q_te_sing(te, 1, nullptr)) pole = te;
    // The branch finder's zeros of the direction function answer none when
    // the heap fails, so no records without a status is counted as a
    // failure here.
    const bool ok = pole && x_te_fac_sweep_run(pole, sph->next, 2, out, true);
    kv_delete(&copy);
    return ok;
}

// The outer test on a box decided afresh: the clean run's +1, or 2 (or 0
// when no face gave a point to shoot from), never the opposite sign.
bool shell_outer_sweep_run(KV_OB* in, KV_OB** out)
{
    KV_OB* copy = kv_copy(in);
    if (!copy) return false;
    KV_SHELL* sh = (KV_SHELL*)copy;
    sh->outer = 0;
    const int o = kv_shell_set_outer(sh);
    EXPECT_NE(o, -1);
    EXPECT_EQ(o, sh->outer);
    kv_delete(&copy);
    if (o != 1) return false;
    const double v = o;
    KV_CP_LIST* list = nullptr;
    kv_cp_list_from_array(1, 1, &v, &list);
    *out = (KV_OB*)list;
    return list != nullptr;
}

// Boxes [0,1]^3 (the input) and [0.5,1.5]^3, or with a shared floor:
// the edge/face pass both ways, then the segments (or the stretch
// contacts).  The result lists the record or segment points.
bool segs_te_sweep_run(KV_OB* in, KV_OB** out, int what)
{
    KV_OB* copy = kv_copy(in);
    if (!copy) return false;
    // The second box is made once, by the clean run: the box builder does
    // not always report a failure it got round with a different shell.
    static KV_SHELL* boxes[3] = {};
    if (!boxes[what]) {
        const double P[3] = {0.5, 0.5, what == 2 ? 0.0 : 0.5}, D[3] = {1, 1, 1};
        if (kv_block_corner_diag(P, D, &boxes[what]) != 0) boxes[what] = nullptr;
    }
    KV_SHELL* B = boxes[what];
    KV_TEFXD_HEAD* h1 = B ? kv_bld_tefxd_head(nullptr) : nullptr;
    KV_TEFXD_HEAD* h2 = h1 ? kv_bld_tefxd_head(nullptr) : nullptr;
    KV_FPSEG_SET** sets = h2 ? kv_bld_fpsegs_head(nullptr) : nullptr;
    bool ok = sets != nullptr;
    int s1 = 0, s2 = 0;
    if (ok) kv_x_te_faces(copy, B, 0, 1, h1, &s1);
    if (ok && s1 == 0) kv_x_te_faces(B, copy, 0, 1, h2, &s2);
    ok = ok && s1 == 0 && s2 == 0;
    std::vector<double> v;
    if (ok && what == 0) {
        for (KV_TEFXD_HEAD* h : {h1, h2})
            if (h->groups)
                for (KV_TEFXD_GROUP* g : kvtest::ring(h->groups))
                    for (KV_TEFXD* r : kvtest::ring(g->recs)) v.insert(v.end(), r->pt, r->pt + 3);
    } else if (ok) {
        int counter = 0, st = 0;
        if (what == 1)
            ok = kv_segs_build_te(h1, h2, &counter, sets, 1) == 0;
        else
            ok = kv_segs_bnd_contacts(h1, h2, &counter, sets, 0, &st) == 0 && st == 0;
        if (ok && *sets)
            for (KV_FPSEG_SET* s : kvtest::ring(*sets))
                for (KV_TE_SEG* g : kvtest::ring(s->segs)) {
                    v.insert(v.end(), g->pt, g->pt + 3);
                    v.insert(v.end(), g->tan, g->tan + 3);
                    v.push_back(g->stype);
                }
        ok = ok && !v.empty();
    }
    kv_free_fpsegs(&sets);
    kv_free_tefxd(&h1);
    kv_free_tefxd(&h2);
    kv_delete(&copy);
    if (!ok || v.empty()) return false;
    // Groups and sets are kept in the order of addresses: compare the
    // entries as a sorted list.
    const size_t w = what == 0 ? 3 : 7;
    std::vector<std::vector<double>> rows;
    for (size_t i = 0; i + w <= v.size(); i += w) rows.emplace_back(v.begin() + i, v.begin() + i + w);
    std::sort(rows.begin(), rows.end());
    v.clear();
    for (const auto& r : rows) v.insert(v.end(), r.begin(), r.end());
    KV_CP_LIST* list = nullptr;
    kv_cp_list_from_array(1, static_cast<int>(v.size()), v.data(), &list);
    *out = (KV_OB*)list;
    return list != nullptr;
}

KV_OB* segs_te_sweep_input()
{
    const double P[3] = {0, 0, 0}, D[3] = {1, 1, 1};
    KV_SHELL* sh = nullptr;
    kv_block_corner_diag(P, D, &sh);
    return (KV_OB*)sh;
}

// Segments at a touching contact and at poles: the saddle z = x^2 - y^2
// touching a plane face through its edge at O (what 0), the unit sphere
// with a plane face through both poles (what 1).  The input is the curved
// shell; the plane face is made once.  The result lists the segments.
KV_OB* segs_tan_sweep_input(int what)
{
    KV_OB* srf = nullptr;
    if (what == 0) {
        const double s00[3] = {0, -1, -1}, s10[3] = {1, 0, 1}, s11[3] = {0, 1, -1}, s01[3] = {-1, 0, 1};
        srf = kv_srf_bilinear_4pt(s00, s10, s11, s01);
    } else {
        const double C[3] = {0, 0, 0};
        int st = 0;
        srf = kv_srf_sphere(C, 1, &st);
    }
    return srf ? (KV_OB*)kv_shell_from_srf(&srf) : nullptr;
}

bool segs_tan_sweep_run(KV_OB* in, KV_OB** out, int what)
{
    KV_OB* copy = kv_copy(in);
    if (!copy) return false;
    static KV_SHELL* planes[2] = {};
    if (!planes[what]) {
        KV_OB* pl = what == 0 ? kvtest::plane_srf(0, 2, -2, 2) : kvtest::plane_srf(-2, 2, -2, 2);
        planes[what] = pl ? kv_shell_from_srf(&pl) : nullptr;
    }
    KV_SHELL* B = planes[what];
    KV_TEFXD_HEAD* h1 = B ? kv_bld_tefxd_head(nullptr) : nullptr;
    KV_TEFXD_HEAD* h2 = h1 ? kv_bld_tefxd_head(nullptr) : nullptr;
    KV_FPSEG_SET** sets = h2 ? kv_bld_fpsegs_head(nullptr) : nullptr;
    bool ok = sets != nullptr;
    int s1 = 0, s2 = 0, counter = 0;
    if (ok) kv_x_te_faces(copy, B, 0, 1, h1, &s1);
    if (ok && s1 == 0) kv_x_te_faces(B, copy, 0, 1, h2, &s2);
    ok = ok && s1 == 0 && s2 == 0;
    if (ok) kv_segs_sort_on_edge(h1, h2);
    ok = ok && kv_segs_build_te(h1, h2, &counter, sets, 1) == 0;
    std::vector<std::vector<double>> rows;
    if (ok && *sets)
        for (KV_FPSEG_SET* st : kvtest::ring(*sets))
            for (KV_TE_SEG* g : kvtest::ring(st->segs)) {
                std::vector<double> r(g->pt, g->pt + 3);
                r.insert(r.end(), g->tan, g->tan + 3);
                r.push_back(g->stype);
                r.push_back(g->side);
                rows.push_back(r);
            }
    kv_free_fpsegs(&sets);
    kv_free_tefxd(&h1);
    kv_free_tefxd(&h2);
    kv_delete(&copy);
    if (!ok || rows.empty()) return false;
    std::sort(rows.begin(), rows.end());
    std::vector<double> v;
    for (const auto& r : rows) v.insert(v.end(), r.begin(), r.end());
    KV_CP_LIST* list = nullptr;
    kv_cp_list_from_array(1, static_cast<int>(v.size()), v.data(), &list);
    *out = (KV_OB*)list;
    return list != nullptr;
}

// The segments of a box's complement against a prism lying in it along
// its roof edge, through the touching stretches and their joins (the
// faces beyond the edge both run along get a segment pair), flattened.
KV_OB* touch_joins_sweep_input()
{
    GK_Block B{};
    for (int i = 0; i < 4; ++i) B.xform[i][i] = 1;
    const double yz[4][2] = {{2, 2}, {1.2, 1.6}, {1.5, 1}, {2, 1}};
    for (int k = 0; k < 8; ++k) {
        B.corner[k][0] = k < 4 ? 0.5 : 1.5;
        B.corner[k][1] = yz[k % 4][0];
        B.corner[k][2] = yz[k % 4][1];
    }
    KV_SHELL* s = nullptr;
    GK_ConvertBlockToKV_SHELL(&B, &s);
    if (s) {
        s->outer = 0;
        kv_shell_set_outer(s);
    }
    return (KV_OB*)s;
}

bool touch_joins_sweep_run(KV_OB* in, KV_OB** out)
{
    static KV_SHELL* outside = nullptr;
    if (!outside) {
        const double P[3] = {0, 0, 0}, D[3] = {2, 2, 2};
        kv_block_corner_diag(P, D, &outside);
        if (outside) kv_shell_flip(outside);
    }
    KV_OB* copy = kv_copy(in);
    KV_TEFXD_HEAD* h1 = outside && copy ? kv_bld_tefxd_head(nullptr) : nullptr;
    KV_TEFXD_HEAD* h2 = h1 ? kv_bld_tefxd_head(nullptr) : nullptr;
    KV_FPSEG_SET** sets = h2 ? kv_bld_fpsegs_head(nullptr) : nullptr;
    int st = 0, counter = 0;
    bool ok = sets != nullptr;
    if (ok) kv_x_te_faces((KV_OB*)outside, copy, 0, 0, h1, &st);
    if (ok && st == 0) kv_x_te_faces(copy, (KV_OB*)outside, 0, 0, h2, &st);
    ok = ok && st == 0;
    if (ok) kv_segs_sort_on_edge(h1, h2);
    ok = ok && kv_segs_build_te(h1, h2, &counter, sets, 1) == 0;
    if (ok) kv_segs_touch_stretches(h1, h2, &counter, sets, 0, 0, &st);
    if (ok && st == 0) kv_segs_touch_stretches(h2, h1, &counter, sets, 1, 0, &st);
    ok = ok && st == 0;
    if (ok) {
        // The heap's failure is the status, never a quiet return.
        const int rc = kv_segs_touch_joins(h1, h2, &counter, sets, &st);
        EXPECT_EQ(rc != 0, st != 0);
        ok = st == 0;
    }
    std::vector<std::vector<double>> rows;
    if (ok && *sets)
        for (KV_FPSEG_SET* set : kvtest::ring(*sets))
            for (KV_TE_SEG* g : kvtest::ring(set->segs)) {
                std::vector<double> r(g->pt, g->pt + 3);
                r.insert(r.end(), g->tan, g->tan + 3);
                for (int v : {g->stype, g->side, g->contA, g->contB}) r.push_back(v);
                rows.push_back(r);
            }
    kv_free_fpsegs(&sets);
    kv_free_tefxd(&h1);
    kv_free_tefxd(&h2);
    kv_delete(&copy);
    if (!ok || rows.empty()) return false;
    std::sort(rows.begin(), rows.end());
    std::vector<double> v;
    for (const auto& r : rows) v.insert(v.end(), r.begin(), r.end());
    KV_CP_LIST* list = nullptr;
    kv_cp_list_from_array(1, static_cast<int>(v.size()), v.data(), &list);
    *out = (KV_OB*)list;
    return list != nullptr;
}

bool ffr_seg_run(KV_OB*, KV_OB**)
{
    KV_TE_SEG* ring = nullptr;
    bool ok = true;
    const double pt[3] = {1, 2, 3};
    for (int i = 0; i < 4 && ok; ++i) {
        KV_TE_SEG* g = kv_bld_te_seg(ring, i + 1, i + 1, pt, pt, -2, 0, nullptr, nullptr, nullptr,
                                     nullptr, 0, 0, nullptr, nullptr, 0, 0, 0, 0);
        if (!g) ok = false;
        if (!ring) ring = g;
    }
    EXPECT_TRUE(!ring || kv_ring_closes(ring));
    kv_free_te_segs(&ring);
    return ok;
}

bool ffr_set_run(KV_OB*, KV_OB**)
{
    KV_FPSEG_SET** holder = kv_bld_fpsegs_head(nullptr);
    if (!holder) return false;
    bool ok = true;
    const uintptr_t keys[] = {0x300, 0x100, 0x200, 0x100, 0x400};
    for (uintptr_t a : keys)
        for (uintptr_t b : {uintptr_t{0x20}, uintptr_t{0x10}})
            if (ok && !kv_fpsegs_get_set(reinterpret_cast<KV_FACE*>(a), reinterpret_cast<KV_FACE*>(b),
                                         holder))
                ok = false;
    EXPECT_TRUE(!*holder || kv_ring_closes(*holder));
    // Ascending whatever failed on the way.
    std::vector<std::pair<uintptr_t, uintptr_t>> got;
    kv_ring_each(*holder, [&got](KV_FPSEG_SET* s) {
        got.push_back({reinterpret_cast<uintptr_t>(s->faceA), reinterpret_cast<uintptr_t>(s->faceB)});
        return 0;
    });
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    ok = ok && got.size() == 8;
    kv_free_fpsegs(&holder);
    return ok;
}

KV_OB* ffr_snap_input()
{
    return (KV_OB*)kv_crv_from_bs(kvtest::make_spline(
        3, 3, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 0, 1, 2, 0, 2, 3, 1, 3, 1, 2, 4, 0, 0, 5, 1, 1}));
}

bool ffr_snap_run(KV_OB* in, KV_OB**)
{
    const double target[3] = {6, 0, 1};
    return kv_crv_snap_end((KV_CURVE*)in, 1, 0, target) == 1;
}

// Two plane faces over [0, 10]^2 in a shell: a square holding a square
// hole, and a second square beside them in a face of its own.  The run
// moves the second loop into the first face, as a face split leaves its
// loops, sorts them into faces, and moves it back when it fails.
KV_OB* ffr_rebuild_input()
{
    KV_FACE* f[2];
    for (KV_FACE*& g : f) {
        g = kvtest::natural_face(kvtest::plane_srf(0, 10, 0, 10), 0);
        KV_OB* nat = g->ob;
        g->ob = nullptr;
        kv_delete(&nat);
    }
    kvtest::polygon_bnd({0.5, 0.5, 4, 0.5, 4, 4, 0.5, 4}, 0, f[0]);
    kvtest::polygon_bnd({1, 1, 1, 2, 2, 2, 2, 1}, 1, f[0]);
    kvtest::polygon_bnd({6, 6, 9, 6, 9, 9, 6, 9}, 0, f[1]);
    f[0]->next = f[0]->prev = f[1];
    f[1]->next = f[1]->prev = f[0];
    KV_SHELL* sh = kv_bld_shell(nullptr, nullptr, nullptr, 0, f[0]);
    kv_update_box((KV_OB*)sh);
    return (KV_OB*)sh;
}

void ffr_free_tree(KV_LOOP_NODE** ring)
{
    if (!*ring) return;
    KV_LOOP_NODE* n = *ring;
    n->prev->next = nullptr;
    while (n) {
        KV_LOOP_NODE* next = n->next;
        ffr_free_tree(&n->children);
        kv_free(&n, sizeof(KV_LOOP_NODE));
        n = next;
    }
    *ring = nullptr;
}

bool ffr_rebuild_run(KV_OB* in, KV_OB**)
{
    KV_FACE* f = ((KV_SHELL*)in)->face0;
    KV_FACE* g = f->next;
    KV_BOUNDARY* b2 = g->ob;
    g->ob = nullptr;
    b2->owner = f;
    b2->prev = f->ob->prev;
    b2->next = f->ob;
    f->ob->prev->next = b2;
    f->ob->prev = b2;
    auto give_back = [&] {
        b2->prev->next = b2->next;
        b2->next->prev = b2->prev;
        b2->next = b2->prev = b2;
        b2->owner = g;
        g->ob = b2;
    };
    std::vector<KV_BOUNDARY*> bnds;
    kv_ring_each(f->ob, [&bnds](KV_BOUNDARY* b) {
        bnds.push_back(b);
        return 0;
    });
    KV_LOOP_NODE* roots = nullptr;
    int st = 0;
    bool ok = true;
    for (KV_BOUNDARY* b : bnds) {
        if (b->btype != 0) continue;
        KV_LOOP_NODE* x = kv_bld_loop_node(roots, nullptr, 1, b, nullptr);
        if (!x) ok = false;
        if (!roots) roots = x;
    }
    KV_ITEM_NODE *db = nullptr, *de = nullptr;
    if (ok) kv_loop_tree_add_holes(f->ob, roots, &db, &de, &st);
    EXPECT_TRUE(!db && !de);
    if (!ok || st != 0) {
        ffr_free_tree(&roots);
        give_back();
        return false;
    }
    kv_face_rebuild(f, kv_loop_tree_pick(roots, f->srf), 0, &st);
    if (st != 0) {
        ffr_free_tree(&roots);
        EXPECT_EQ(f->next, g) << "a face made before the failure";
        give_back();
        return false;
    }
    EXPECT_EQ(kvtest::bnds_of(f).size(), 2u);
    KV_FACE* made = f->next;
    EXPECT_TRUE(made != g && kvtest::bnds_of(made).size() == 1u);
    EXPECT_EQ(kv_check(made), 0);
    EXPECT_EQ(kv_check(f), 0);
    return true;
}

// The unit square in z = 0 (PLANE) against the twisted quad through the
// line y = 0.5 (PLNQUAD, standing in x = const... tilted), with the pair's
// segment ends on their common line.
struct FFR_PAIR {
    KV_FACE* A;
    KV_FACE* B;
    KV_FPSEG_SET* set;
};

FFR_PAIR& ffr_pair()
{
    static FFR_PAIR p = {};
    if (p.A) return p;
    kvtest::SrfData d;
    d.ku = {0, 1};
    d.kv = {0, 1};
    d.pts = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    KV_SURFACE* sa = kvtest::make_srf(d);
    sa->stype = 1;
    p.A = kvtest::natural_face(sa, 1);
    // A planar non-parallelogram quad in the plane y = 0.5 + 0.5 z.
    const double P00[3] = {-0.5, 0, -1}, P10[3] = {1.5, 0, -1}, P11[3] = {1.0, 1.5, 2},
                 P01[3] = {0.0, 1.5, 2};
    double Q[4][3];
    for (int c = 0; c < 3; ++c) {
        Q[0][c] = P00[c];
        Q[1][c] = P10[c];
        Q[2][c] = P11[c];
        Q[3][c] = P01[c];
    }
    for (auto& q : Q) q[1] = 0.5 + 0.5 * q[2];
    KV_SURFACE* sb = kv_srf_bilinear_4pt_kn(Q[0], Q[1], Q[2], Q[3], 2, 3);
    p.B = kvtest::natural_face(sb, 1);
    // The line y = 0.5, z = 0 crosses B where its parameters map there.
    double uvB[2][2];
    const double X[2][3] = {{0.8, 0.5, 0}, {0.2, 0.5, 0}};
    double NA[3], NB[3], P[3], T[3];
    kv_eval_srf_mid_normal(sa, P, NA);
    kv_eval_srf_mid_normal(sb, P, NB);
    kv_v_cross(NB, NA, T);
    kv_v_unit(T, 3);
    KV_TE_SEG* segs = nullptr;
    for (int i = 0; i < 2; ++i) {
        double x[3] = {X[i][0], X[i][1], X[i][2]};
        kv_pt_on_plnquad(sb, x, &uvB[i][0], &uvB[i][1], 1e-9);
        const double uvA[2] = {X[i][0], X[i][1]};
        const bool leaving = (i == 0) == (T[0] < 0);
        KV_TE_SEG* g = kv_bld_te_seg(segs, i + 1, i + 1, X[i], T, leaving ? -2 : 2, 0, uvA, uvB[i],
                                     nullptr, nullptr, 0, 0, nullptr, nullptr, 0, 0, 0, 0);
        if (!segs) segs = g;
    }
    p.set = kv_bld_fpseg_set(nullptr, p.A, p.B, segs);
    return p;
}

bool ffr_pln_run(KV_OB*, KV_OB**)
{
    FFR_PAIR& p = ffr_pair();
    KV_TEDL *ra = nullptr, *rb = nullptr;
    const int r = kv_f_pln_pln(p.set, 1e-6, &ra, &rb);
    for (KV_TEDL* ring : {ra, rb})
        EXPECT_TRUE(!ring || kv_ring_closes(ring));
    EXPECT_EQ(kvtest::ring(ra).size(), kvtest::ring(rb).size());
    const bool ok = r == 1 && ra && ra->te && ra->te->twin == rb->te;
    if (r < 0) {
        EXPECT_TRUE(!ra && !rb) << "a failed pair left an entry";
    }
    kv_free_tedl_list(&ra);
    kv_free_tedl_list(&rb);
    EXPECT_EQ(kv_check(p.A), 0);
    EXPECT_EQ(kv_check(p.B), 0);
    return ok;
}

// Curves put onto faces.  The kernel's pools are emptied first so that the
// searches allocate inside the run.
void cos_pools_release()
{
    kv_bez_pool_release();
    kv_box_pool_release();
    kv_bibez_pool_release();
}

// The first stretch of a line hovering over a bicubic and leaving it: a
// run that got round a failure must find the clean run's stretch.
bool prj_step_run(KV_OB* in, KV_OB** out)
{
    *out = nullptr;
    static double clean[2] = {-1, -1};
    cos_pools_release();
    KV_SURFACE* srf = (KV_SURFACE*)in;
    const double a[3] = {0.5, 1.5, 2}, b[3] = {4.5, 1.7, 2.5};
    KV_CURVE* crv = kv_crv_line_t(0, 1, a, b, 3);
    if (!crv) return false;
    double t0 = 0, t1 = 0, uv0[2], uv1[2];
    const int r = kv_prj_crv_srf_step(crv, srf, 1e-6, &t0, &t1, uv0, uv1);
    KV_OB* ob = crv;
    kv_delete(&ob);
    if (r != 1) return false;
    if (clean[0] < 0) clean[0] = t0, clean[1] = t1;
    return std::fabs(t0 - clean[0]) < 1e-12 && std::fabs(t1 - clean[1]) < 1e-12;
}

// One edge of the input face against curves made inside the run: success
// must give the clean run's samples (count, parameters, codes).
bool cos_x_run(KV_OB* in, int loop, int index, const std::function<KV_CURVE*()>& make_p,
               const std::function<KV_CURVE*()>& make_c, std::vector<double>* clean)
{
    cos_pools_release();
    KV_CURVE* pc = make_p ? make_p() : nullptr;
    KV_CURVE* c = make_c ? make_c() : nullptr;
    bool ok = (!make_p || pc) && (!make_c || c);
    std::vector<double> got;
    if (ok) {
        KV_TEDGE* te = kvtest::cos_edge((KV_FACE*)in, loop, index);
        KV_COS_PT* ring = kv_cos_x_tedge(pc, c, te, 1e-6);
        for (KV_COS_PT* x = ring; x; x = x->next == ring ? nullptr : x->next)
            got.insert(got.end(), {x->t_pcrv, x->t_crv, (double)x->before, (double)x->after});
        kv_free_cos_pts(&ring);
        ok = !got.empty();
    }
    for (KV_CURVE* x : {pc, c}) {
        KV_OB* ob = x;
        if (ob) kv_delete(&ob);
    }
    if (!ok) return false;
    if (clean->empty()) *clean = got;
    if (got.size() != clean->size()) return false;
    for (size_t i = 0; i < got.size(); ++i)
        if (std::fabs(got[i] - (*clean)[i]) > 1e-12) return false;
    return true;
}

KV_CURVE* cos_boxed(KV_CURVE* c)
{
    if (c && !kv_obj_box(c)) {
        KV_OB* ob = c;
        kv_delete(&ob);
        return nullptr;
    }
    return c;
}

// A ring with a stretch merged into it: the samples are made inside the
// run; the merge itself makes nothing.
bool cos_merge_run()
{
    KV_COS_PT* target = nullptr;
    KV_COS_PT* source = nullptr;
    const double t[4] = {0.1, 0.4, 0.5, 0.9};
    const int code[4][2] = {{-1, 1}, {1, 1}, {1, 1}, {1, -1}};
    bool ok = true;
    for (int i = 0; i < 4 && ok; ++i)
        ok = kv_bld_cos_pt(&target, nullptr, nullptr, t[i], nullptr, t[i], nullptr, 0, nullptr, 0,
                           nullptr, 0, nullptr, 0, 0.5, code[i][0], code[i][1], 1) != nullptr;
    ok = ok && kv_bld_cos_pt(&source, nullptr, nullptr, 0.3, nullptr, 0.3, nullptr, 0, nullptr, 0,
                             nullptr, 0, nullptr, 0, 0.5, 1, 0, 0) != nullptr;
    ok = ok && kv_bld_cos_pt(&source, nullptr, nullptr, 0.6, nullptr, 0.6, nullptr, 0, nullptr, 0,
                             nullptr, 0, nullptr, 0, 0.5, 0, 1, 0) != nullptr;
    if (ok) kv_cos_merge(&source, &target, nullptr, nullptr, 1e-6);
    std::vector<double> got;
    for (KV_COS_PT* x = target; x; x = x->next == target ? nullptr : x->next)
        got.insert(got.end(), {x->t_pcrv, (double)x->before, (double)x->after});
    kv_free_cos_pts(&source);
    kv_free_cos_pts(&target);
    const std::vector<double> want = {0.1, -1, 1, 0.3, 1, 0, 0.6, 0, 1, 0.9, 1, -1};
    return ok && got == want;
}

// Zero sets on the plane [-2, 2]^2 of 4 x 4 degree-1 spans (x = u, y = v):
// a circle of radius 1.5 about (cx, cy) (sign 1) or the saddle
// (x - cx)^2 - (y - cy)^2 (sign -1), as degree-2 function patches.
struct ZeroQuad {
    double cx, cy, r2, sign;
};

KV_SURFACE* zero_quad_fn(KV_SURFACE* span, void* data)
{
    const ZeroQuad& q = *static_cast<ZeroQuad*>(data);
    double d[4];
    if (kv_domain(span, d) != 0) return nullptr;
    KV_SURFACE* fp = kv_bibez_new(2, 2, 0, 0, 1);
    if (!fp) return nullptr;
    const double a = d[0] - q.cx, b = d[2] - q.cx, c = d[1] - q.cy, e = d[3] - q.cy;
    const double X[3] = {a * a, a * b, b * b}, Y[3] = {c * c, c * e, e * e};
    KV_SNODE* col = fp->node0;
    for (int i = 0; i <= 2; ++i, col = col->unext) {
        KV_SNODE* x = col;
        for (int j = 0; j <= 2; ++j, x = x->vnext) x->Pw[0] = X[i] + q.sign * Y[j] - q.r2;
    }
    return fp;
}

KV_OB* zero_plane()
{
    const double k[5] = {-2, -1, 0, 1, 2};
    std::vector<double> p;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) p.insert(p.end(), {k[c], k[r], 0.0});
    int st = 0;
    return (KV_OB*)kv_bld_srf_data(1, 4, k, 1, 4, k, 0, 0, p.data(), 3, 0, &st);
}

// The run: true with the first curve (the others freed) when it made
// `curves` curves (any number when negative) and no status.
bool zero_run(KV_OB* in, KV_OB** out, ZeroQuad q, int curves)
{
    KV_ZD_FN fn{zero_quad_fn, &q};
    KV_XSS_HEADER* h = kv_bld_xss_header((KV_SURFACE*)&fn, (KV_SURFACE*)in, kv_tol_dist, 1e-5,
                                         nullptr, nullptr, nullptr);
    if (!h) return false;
    int status = 0;
    const int n = kv_zero_srf_run(h, 1, &status);
    const bool ok = (curves < 0 ? n >= 1 : n == curves) && status == 0 && h->cseg0;
    if (ok) {
        *out = h->cseg0->crv;
        h->cseg0->crv = nullptr;
    }
    h->srfA = h->srfB = nullptr;
    KV_OB* ob = h;
    kv_delete(&ob);
    return ok;
}


// Function patches of one rational biquadratic patch (fixed homogeneous
// control points): the callback (or the normal patch) run on it; true when
// it gave a patch.
bool zero_fn_patch_run(KV_ZD_PATCH_FN fn, void* data, bool normal)
{
    // Pooled patches would hide the callbacks' own allocations.
    kv_bibez_pool_release();
    KV_SURFACE* P = kv_bibez_new(2, 2, 1, 1, 3);
    if (!P) return false;
    int k = 0;
    for (KV_SNODE* col = P->node0; col; col = col->unext)
        for (KV_SNODE* x = col; x; x = x->vnext, ++k) {
            const double w = 1.0 + 0.1 * (k % 3);
            const double c[4] = {(k / 3) * w, (k % 3) * w, 0.2 * ((k * 7) % 5) * w, w};
            for (int i = 0; i < 4; ++i) x->Pw[i] = c[i];
        }
    KV_SURFACE* R = normal ? kv_srf_normal_patch(P) : fn(P, data);
    const bool ok = R != nullptr;
    if (R) kv_bibez_free(&R);
    kv_bibez_free(&P);
    return ok;
}

KV_OB* zero_fn_cylinder()
{
    const double P[3] = {0, 0, -1}, Q[3] = {0, 0, 1};
    int st = 0;
    return (KV_OB*)kv_srf_cylinder(P, Q, 1.0, &st);
}

// The oblique section z = 0.4 x + 0.1 of the cylinder (one ellipse): true
// with the curve when one was made and no status was set.
bool zero_srf_fn_run(KV_OB* in, KV_OB** out)
{
    KV_XSS_3D_HEADER* h = kv_bld_xss3d(nullptr, (KV_SURFACE*)in, nullptr, nullptr, nullptr, 1e-5);
    if (!h) return false;
    double pl[4] = {-0.4, 0, 1, -0.1};
    int status = 0;
    kv_zero_srf_fn(h, kv_zd_plane_fn, pl, 1, &status);
    bool ok = status == 0 && h->x_crvs && h->x_crvs->n == 1 && h->x_crvs->crvs0->crv;
    if (ok) {
        *out = h->x_crvs->crvs0->crv;
        h->x_crvs->crvs0->crv = nullptr;
    }
    h->srfB = nullptr;
    kv_free_xss3d(&h);
    return ok;
}

// The same section as a curve pair: true with the 3-D curve when one cseg
// with both curves was made and no status was set.
bool zero_face_fn_run(KV_OB* in, KV_OB** out)
{
    KV_XSS_HEADER* h = kv_bld_xss_header(nullptr, (KV_SURFACE*)in, 1e-5, 1e-5, nullptr, nullptr, nullptr);
    if (!h) return false;
    double pl[4] = {-0.4, 0, 1, -0.1};
    int status = 0;
    kv_zero_face_fn(h, kv_zd_plane_fn, pl, 1, &status);
    const bool ok = status == 0 && h->cseg0 && h->cseg0->next == h->cseg0 && h->cseg0->crv &&
                    h->cseg0->pcrvA;
    if (ok) {
        *out = h->cseg0->crv;
        h->cseg0->crv = nullptr;
    }
    h->srfB = nullptr;
    KV_OB* ob = h;
    kv_delete(&ob);
    return ok;
}

// The section of a list holding the cylinder: true with the list when no
// member failed and one curve came.
bool ob_plane_section_run(KV_OB* in, KV_OB** out)
{
    KV_LIST* box = (KV_LIST*)kv_new(KV_LIST_ID);
    if (!box) return false;
    kv_list_add(box, in, 0);
    const double p[3] = {0, 0, 0.1}, n[3] = {-0.4, 0, 1};
    KV_LIST* l = nullptr;
    const int r = kv_ob_plane_section((KV_OB*)box, p, n, 1e-5, &l);
    const bool ok = r == 0 && l && l->length == 1;
    KV_OB* ob = box;
    kv_delete(&ob);
    if (ok)
        *out = l;
    else if (l) {
        ob = l;
        kv_delete(&ob);
    }
    return ok;
}

// The summed length of a list's curves by chords over dense samples.
double listed_length(KV_LIST* l)
{
    double len = 0;
    l->link = l->link0;
    for (int i = 0; i < l->length; ++i) {
        KV_OB* c = kv_list_next_ob(l);
        double d[2], P[3], Q[3];
        if (kv_domain(c, d) != 0 || kv_eval1_0(d[0], c, P) < 0) return -1;
        constexpr int kN = 2000;
        for (int k = 1; k <= kN; ++k) {
            if (kv_eval1_0(d[0] + (d[1] - d[0]) * k / kN, c, Q) < 0) return -1;
            len += std::sqrt((Q[0] - P[0]) * (Q[0] - P[0]) + (Q[1] - P[1]) * (Q[1] - P[1]) +
                             (Q[2] - P[2]) * (Q[2] - P[2]));
            std::copy(Q, Q + 3, P);
        }
    }
    return len;
}

// The section of a shell at z 0.3: true with the list when no member
// failed and `count` curves came, of summed length `want` when that is
// positive (a clip that lost a crossing keeps a piece outside its face).
// The curves themselves are not compared with the clean run's: where a
// piece's copy is refused the clip rebuilds it from its parameter curve,
// another curve on the same section.
bool shell_section_run(KV_OB* in, KV_OB** out, int count, double want = -1)
{
    const double p[3] = {0, 0, 0.3}, n[3] = {0, 0, 1};
    KV_LIST* l = nullptr;
    const int r = kv_ob_plane_section(in, p, n, 1e-4, &l);
    // A member whose run failed is counted, never an empty success.
    if (r == 0) {
        EXPECT_EQ(l ? l->length : -1, count);
        if (want > 0 && l) {
            EXPECT_NEAR(listed_length(l), want, 1e-3 * want);
        }
    }
    const bool ok = r == 0 && l && l->length == count;
    if (ok)
        *out = l;
    else if (l) {
        KV_OB* ob = l;
        kv_delete(&ob);
    }
    return ok;
}

// The second surface of the analytic handlers' pairs: the sphere of radius
// 0.5 about (0, -1, 0) against the unit sphere, the plane through the origin
// normal to (cos 30, sin 30, 0) against the cylinder about the x axis of
// radius 1 (an ellipse through the cylinder's seam).
KV_SURFACE* xff_other_srf(bool ellipse)
{
    int st = 0;
    if (!ellipse) {
        const double B[3] = {0, -1, 0};
        return kv_srf_sphere(B, 0.5, &st);
    }
    const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
    const double P0[3] = {3 * s, -3 * c, -3}, P1[3] = {3 * s, -3 * c, 3}, P2[3] = {-3 * s, 3 * c, -3};
    return kv_srf_plane_3pt(P0, P1, P2);
}

// Runs a handler on a copy of the pair within `tol`; the records (0 or the
// seam pair of the ellipse) are made here.  Success: no error; the result
// is the first edge's 3-D curve when ring A holds `edges` entries.
bool xff_handler_run(KV_OB* in, KV_OB** out, bool ellipse, int edges, double tol)
{
    // Face B is made once (in the clean run, before any failure is armed)
    // and kept; face A is the copy of the input.
    static KV_FACE* other[2] = {nullptr, nullptr};
    KV_FACE*& fb = other[ellipse ? 1 : 0];
    if (!fb) fb = kvtest::natural_face(xff_other_srf(ellipse), 1);
    KV_FACE* fa = (KV_FACE*)kv_copy(in);
    if (!fa || !fb) {
        KV_OB* o = fa;
        if (fa) kv_delete(&o);
        return false;
    }
    KV_TE_SEG* ring = nullptr;
    bool ok = true;
    if (ellipse) {
        // The seam point (x, 0, 1) of the plane: one id at both sides.
        const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
        const double X[3] = {0, 0, 1};
        double d[4], uvb[2] = {0, 0};
        kv_domain(fa->srf, d);
        int st = 0;
        kv_pt_on_srf(fb->srf, X, &uvb[0], &uvb[1], 1e-7, &st);
        double t[3] = {s / c, -1, 0};  // along the ellipse at the seam
        kv_v_unit(t, 3);
        const double uv0[2] = {0.5 * (d[0] + d[2]), d[1]}, uv1[2] = {0.5 * (d[0] + d[2]), d[3]};
        ring = kv_bld_te_seg(nullptr, 1, 1, X, t, -2, 0, uv0, uvb, nullptr, nullptr, 0, 0, nullptr,
                             nullptr, 0, 0, 0, 0);
        ok = ring && kv_bld_te_seg(ring, 1, 1, X, t, 2, 0, uv1, uvb, nullptr, nullptr, 0, 0,
                                   nullptr, nullptr, 0, 0, 0, 0);
    }
    KV_FPSEG_SET* set = ok ? kv_bld_fpseg_set(nullptr, fa, fb, ring) : nullptr;
    if (!set) kv_free_te_segs(&ring);
    KV_TEDL *ra = nullptr, *rb = nullptr;
    int err = 0, vctr = 0;
    if (set) {
        if (ellipse)
            kv_f_cyl_pln(&vctr, set, tol, &ra, &rb, &err);
        else
            kv_f_sph_sph(&vctr, set, tol, &ra, &rb, &err);
    }
    const bool done = set && err == 0;
    int n = 0;
    for (KV_TEDL* e = ra; e && (n == 0 || e != ra); e = e->next) ++n;
    if (done && n == edges) *out = kv_copy(ra->te->edge);
    kv_free_tedl_list(&ra);
    kv_free_tedl_list(&rb);
    if (set) kv_free_fpseg_set(&set);
    KV_OB* o = fa;
    kv_delete(&o);
    return done && (n != edges || *out);
}

// Two temporary line edges handed to the rings.
bool xff_tmp_rings_run(KV_OB*, KV_OB** out)
{
    KV_XFF_TMP_EDGE* list = nullptr;
    for (int k = 0; k < 2; ++k) {
        const double P0[3] = {double(k), 0, 0}, P1[3] = {double(k) + 1, 0, 0};
        const double u0[2] = {double(k), 0}, u1[2] = {double(k) + 1, 0};
        KV_SPLINE* c = kv_bs_line(P0, P1, 3);
        KV_SPLINE* a = kv_bs_line(u0, u1, 2);
        KV_SPLINE* b = kv_bs_line(u0, u1, 2);
        if (!c || !a || !b || !kv_xff_tmp_edge_new(c, a, b, k, k + 1, 0, 0, 1, -1, 0, 0, 0, 0, &list)) {
            for (KV_SPLINE* x : {c, a, b}) {
                KV_OB* o = x;
                if (x) kv_delete(&o);
            }
            kv_xff_tmp_edges_free(&list);
            return false;
        }
    }
    KV_TEDL *ra = nullptr, *rb = nullptr;
    const bool ok = kv_xff_tmp_edges_to_rings(&list, &ra, &rb) == 0;
    if (ok) *out = kv_copy(ra->te->edge);
    kv_free_tedl_list(&ra);
    kv_free_tedl_list(&rb);
    return ok && *out;
}

// A graph bicubic over [0, 2]^2: z = h(x, y) (b false) or x = h(y, z).
KV_SURFACE* xff_seed_graph(bool b)
{
    const double k[7] = {0, 0, 0, 1, 2, 2, 2}, g[5] = {0, 1.0 / 3, 1, 5.0 / 3, 2};
    std::vector<double> p;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i) {
            const double h = b ? 0.9 + 0.15 * std::cos(0.9 * j) + 0.05 * i
                               : 0.4 * std::sin(1.3 * i + 0.7 * j) + 0.1 * i * j;
            p.push_back(b ? h : g[i]);
            p.push_back(g[j]);
            p.push_back(b ? 2 * g[i] - 1 : h);
        }
    int st = 0;
    return kv_bld_srf_data(3, 2, k, 3, 2, k, 0, 0, p.data(), 3, 0, &st);
}

// The knot seeds of the bicubic against a second one (made in the clean
// run): an error, or the clean run's count.
bool xff_knot_seeds_run(KV_OB* in, KV_OB**)
{
    static KV_SURFACE* other = nullptr;
    static int clean = -1;
    if (!other) other = xff_seed_graph(true);
    if (!other) return false;
    double pts[3 * 32], uva[2 * 32], uvb[2 * 32];
    int err = 0;
    const int n = kv_xff_knot_seeds((KV_SURFACE*)in, other, pts, uva, uvb, nullptr, 32, &err);
    if (err || n < 0) return false;
    if (clean < 0) clean = n;
    EXPECT_EQ(n, clean) << "a failure passed off as fewer seeds";
    return n == clean;
}

// The p-curve of a tilted circle on a sphere, patch by patch.
bool xff_pcrv_patches_run(KV_OB* in, KV_OB** out)
{
    const double c[3] = {0, 0, 0.3}, n[3] = {0.3, 0.2, 1};
    double q[3] = {n[0], n[1], n[2]};
    kv_v_unit(q, 3);
    double C[3];
    kv_v_add_scaled(c, 0, q, C, 3);
    const double r = std::sqrt(1 - 0.3 * q[2] * 0.3 * q[2]);
    double w[3], x[3], y[3], S[3];
    kv_v_perp_frame(q, w, x, y);
    double cc[3];
    kv_v_scale(0.3 * q[2], q, cc, 3);
    kv_v_add_scaled(cc, r, x, S, 3);
    KV_CURVE* arc = kv_crv_circle_split(cc, q, r, S, 5.0, nullptr);
    if (!arc) return false;
    int err = 0;
    KV_CURVE* pc = kv_pcrv_by_patches(arc, (KV_SURFACE*)in, 1e-7, &err);
    KV_OB* o = arc;
    kv_delete(&o);
    (void)C;
    *out = pc;
    return pc != nullptr;
}

// A ball of radius 0.6 about the origin (the input's face) resting in the
// cone of apex (-1, 0, 0) along x, half-angle tangent 0.75 (made once):
// the contact circle's edges.  Success: no error and the clean run's edge
// count; the result is the first edge's 3-D curve.
bool xff_sph_cne_run(KV_OB* in, KV_OB** out)
{
    static KV_FACE* cone = nullptr;
    static int clean = -1;
    if (!cone) {
        const double P[3] = {-0.7, 0, 0}, Q[3] = {0.5, 0, 0};
        int st = 0;
        cone = kvtest::natural_face(kv_srf_cone(P, Q, 0.225, 1.125, &st), 1);
    }
    KV_FACE* fa = (KV_FACE*)kv_copy(in);
    KV_FPSEG_SET* set = fa && cone ? kv_bld_fpseg_set(nullptr, fa, cone, nullptr) : nullptr;
    KV_TEDL *ra = nullptr, *rb = nullptr;
    int err = 0, vctr = 0;
    // Declined only with an error (the surfaces' records refused).
    if (set) {
        const int r = kv_f_sph_cne(&vctr, set, 1e-6, &ra, &rb, &err);
        EXPECT_TRUE(r == 1 || err != 0);
    }
    const bool done = set && err == 0;
    int n = 0;
    for (KV_TEDL* e = ra; e && (n == 0 || e != ra); e = e->next) ++n;
    if (done && clean < 0) clean = n;
    if (done && n > 0 && n == clean) *out = kv_copy(ra->te->edge);
    EXPECT_TRUE(!done || n == clean) << "a failure passed off as fewer edges";
    kv_free_tedl_list(&ra);
    kv_free_tedl_list(&rb);
    if (set) kv_free_fpseg_set(&set);
    KV_OB* o = fa;
    if (fa) kv_delete(&o);
    return done && n == clean && *out;
}

// The ellipse where the plane x = -tan 30 z cuts the cylinder about x of
// radius 1 (the input), from 1 to 3 radians past the cylinder's seam.
struct XfSweepData {
    KV_SURFACE* srf[2];
    double seam;
};
int xf_sweep_crv(double t, void*, double* P, double* T)
{
    const double k = std::tan(M_PI / 6);
    P[0] = -k * std::sin(t);
    P[1] = std::cos(t);
    P[2] = std::sin(t);
    T[0] = -k * std::cos(t);
    T[1] = -std::sin(t);
    T[2] = std::cos(t);
    return 0;
}
void xf_sweep_uv(double t, void* data, int sel, double* uv, double* duv, int* status)
{
    auto* d = static_cast<XfSweepData*>(data);
    double P[3], T[3], X[3], Su[3], Sv[3];
    xf_sweep_crv(t, nullptr, P, T);
    int st = 0;
    if (!kv_pt_on_srf(d->srf[sel], P, &uv[0], &uv[1], 1e-7, &st) ||
        kv_eval_srf_d1(uv[0], uv[1], d->srf[sel], X, Su, Sv) < 0) {
        *status = st ? st : 1;
        return;
    }
    const double a = kv_v_dot(Su, Su, 3), b = kv_v_dot(Su, Sv, 3), c = kv_v_dot(Sv, Sv, 3);
    const double p = kv_v_dot(Su, T, 3), q = kv_v_dot(Sv, T, 3);
    duv[0] = (c * p - b * q) / (a * c - b * b);
    duv[1] = (a * q - b * p) / (a * c - b * b);
}
bool xf_fit_sweep_run(KV_OB* in, KV_OB** out)
{
    static KV_SURFACE* plane = nullptr;
    if (!plane) {
        const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
        const double P0[3] = {3 * s, -3, -3 * c}, P1[3] = {3 * s, 3, -3 * c}, P2[3] = {-3 * s, -3, 3 * c};
        plane = kv_srf_plane_3pt(P0, P1, P2);
    }
    KV_SURFACE* cyl = (KV_SURFACE*)in;
    double d[4], S[3];
    kv_domain(cyl, d);
    kv_eval_srf_pt(d[0], d[1], cyl, S);
    XfSweepData data{{cyl, plane}, std::atan2(S[2], S[1])};
    KV_SPLINE *crv = nullptr, *pa = nullptr, *pb = nullptr;
    int st = 0;
    const bool ok = plane && kv_xf_fit_curves(data.seam + 1, data.seam + 3, xf_sweep_crv, &data,
                                              xf_sweep_uv, 0, xf_sweep_uv, 1, &crv, &pa, &pb,
                                              cyl, plane, 1e-7, &st) == 1;
    if (ok) *out = kv_copy(crv);
    for (KV_SPLINE* bs : {crv, pa, pb}) {
        KV_OB* o = bs;
        if (bs) kv_delete(&o);
    }
    return ok && *out;
}

// Boxes [0,1]^3 (the input) and [0.5,1.5]^2 x [0,1] sharing floor and
// roof: the segments of the whole pass, the side-2 ones among them.
bool segs_coinc_sweep_run(KV_OB* in, KV_OB** out)
{
    KV_OB* copy = kv_copy(in);
    if (!copy) return false;
    static KV_SHELL* B = nullptr;
    if (!B) {
        const double P[3] = {0.5, 0.5, 0}, D[3] = {1, 1, 1};
        if (kv_block_corner_diag(P, D, &B) != 0) B = nullptr;
    }
    KV_TEFXD_HEAD* h1 = B ? kv_bld_tefxd_head(nullptr) : nullptr;
    KV_TEFXD_HEAD* h2 = h1 ? kv_bld_tefxd_head(nullptr) : nullptr;
    KV_FPSEG_SET** sets = h2 ? kv_bld_fpsegs_head(nullptr) : nullptr;
    bool ok = sets != nullptr;
    int s1 = 0, s2 = 0, counter = 0;
    if (ok) kv_x_te_faces(copy, B, 0, 1, h1, &s1);
    if (ok && s1 == 0) kv_x_te_faces(B, copy, 0, 1, h2, &s2);
    ok = ok && s1 == 0 && s2 == 0;
    if (ok) kv_segs_sort_on_edge(h1, h2);
    ok = ok && kv_segs_build_te(h1, h2, &counter, sets, 1) == 0;
    std::vector<std::vector<double>> rows;
    int side2 = 0;
    if (ok && *sets)
        for (KV_FPSEG_SET* s : kvtest::ring(*sets))
            for (KV_TE_SEG* g : kvtest::ring(s->segs)) {
                std::vector<double> r(g->pt, g->pt + 3);
                r.insert(r.end(), g->tan, g->tan + 3);
                r.push_back(g->stype);
                r.push_back(g->side);
                rows.push_back(r);
                if (g->side == 2) ++side2;
            }
    kv_free_fpsegs(&sets);
    kv_free_tefxd(&h1);
    kv_free_tefxd(&h2);
    kv_delete(&copy);
    if (!ok || side2 == 0) return false;
    std::sort(rows.begin(), rows.end());
    std::vector<double> v;
    for (const auto& r : rows) v.insert(v.end(), r.begin(), r.end());
    KV_CP_LIST* list = nullptr;
    kv_cp_list_from_array(1, static_cast<int>(v.size()), v.data(), &list);
    *out = (KV_OB*)list;
    return list != nullptr;
}

// End linking and chaining on the plane-face fixtures.  The records are
// made with the input (before the failing allocation is armed) and handed
// to the run through this slot; each run frees them.
struct TedlSweepSlot {
    KV_FACE_TEDLS* rec = nullptr;
    std::vector<KV_TEDL*> pieces;
    KV_TEDL* rings[8] = {};
    int nrings = 0;
    KV_FACE* face = nullptr;  // the end-linking rows' face, freed by the run
};
TedlSweepSlot g_tedl_slot;

// kind 0: six chains at a point of the bottom side and four at an interior
// point; 1: a seam point; 2: two ends at one point of a pole.  The face
// stays in the slot (a pole face without 3-D curves is not one kv_check
// passes); the sweep's input is a plane the run leaves alone.
KV_OB* tedl_link_input(int kind)
{
    namespace fx = tedl_link_fixtures;
    TedlSweepSlot& s = g_tedl_slot;
    s = TedlSweepSlot{};
    std::vector<KV_TEDL_CHAIN*> cs;
    KV_FACE* f = nullptr;
    auto add = [&](KV_TEDL* d) {
        s.pieces.push_back(d);
        cs.push_back(fx::chain_of({d}));
    };
    if (kind == 0) {
        f = fx::poly_face(fx::halved_square(), 0);
        const double V[2] = {0.5, 0}, W[2] = {0.5, 0.6};
        const double deg[6] = {170, 135, 100, 80, 45, 10};
        for (int i = 0; i < 6; ++i) {
            KV_TEDL* d = fx::spoke(V, deg[i], i % 2, 1, 100 + i);
            if (i % 2) {
                d->ote1 = fx::edge_at(f, 1);
            } else {
                d->ote0 = fx::edge_at(f, 0);
                d->t0 = 1;
            }
            add(d);
        }
        for (int i = 0; i < 4; ++i) add(fx::spoke(W, 20 + 90 * i, i % 2, 2, 200 + i, 0.2));
    } else if (kind == 1) {
        f = fx::poly_face({0, 0, 1, 0, 1, 0.5, 1, 1, 0, 1, 0, 0.5}, 0);
        f->srf->formu = 1;
        const double a0[2] = {0.6, 0.5}, a1[2] = {1, 0.5}, b0[2] = {0, 0.5}, b1[2] = {0.4, 0.5};
        KV_TEDL* A = fx::piece(a0, a1, 10, 1);
        A->ote1 = fx::edge_at(f, 1);
        A->t1 = 1;
        KV_TEDL* B = fx::piece(b0, b1, 1, 11);
        B->ote0 = fx::edge_at(f, 4);
        B->t0 = 1;
        add(B);
        add(A);
    } else {
        f = fx::poly_face({0, 0, 0.5, 0, 1, 0, 1, 1, 0, 1}, 0);
        for (int i = 0; i < 2; ++i) kv_delete(&fx::edge_at(f, i)->edge);
        const double V[2] = {0.5, 0};
        KV_TEDL* L = fx::spoke(V, 112, 0, 1, 10);
        L->ote0 = fx::edge_at(f, 0);
        L->t0 = 1;
        KV_TEDL* R = fx::spoke(V, 68, 1, 1, 11);
        R->ote1 = fx::edge_at(f, 0);
        R->t1 = 1;
        add(R);
        add(L);
    }
    s.rec = fx::record_of(f, cs);
    s.face = f;
    return (KV_OB*)kvtest::plane_srf(0, 1, 0, 1);
}

// Where each piece's ote and next point, as indices (-1 none).
std::vector<long> tedl_link_signature(KV_FACE* f)
{
    std::vector<long> sig;
    auto edge_index = [&](KV_TEDGE* te) {
        long i = 0;
        for (KV_TEDGE* e = f->ob->te0; te; e = e->next, ++i) {
            if (e == te) return i;
            if (e->next == f->ob->te0) break;
        }
        return -1L;
    };
    const auto& ps = g_tedl_slot.pieces;
    for (KV_TEDL* d : ps) {
        sig.push_back(edge_index(d->ote0));
        sig.push_back(edge_index(d->ote1));
        sig.push_back(std::find(ps.begin(), ps.end(), d->next) - ps.begin());
    }
    return sig;
}

// Every chain a run from first to last within the pieces made.
bool tedl_chains_sound(KV_FACE_TEDLS* rec, size_t pieces)
{
    for (KV_TEDL_CHAIN* c = rec->chains; c; c = c->next) {
        if (c->next && c->next->prev != c) return false;
        size_t k = 0;
        KV_TEDL* d = c->first;
        while (d && d != c->last && k <= pieces) {
            d = d->next;
            ++k;
        }
        if (d != c->last) return false;
    }
    return true;
}

bool tedl_link_run(int kind)
{
    static std::vector<long> clean[3];
    TedlSweepSlot& s = g_tedl_slot;
    int unmatched = 1, status = 0;
    kv_tedl_link_ends(&s.rec, &unmatched, &status);
    EXPECT_TRUE(tedl_chains_sound(s.rec, s.pieces.size())) << "kind " << kind;
    if (status == 0) {
        const auto sig = tedl_link_signature(s.face);
        if (clean[kind].empty()) clean[kind] = sig;
        EXPECT_EQ(sig, clean[kind]) << "kind " << kind;
    }
    kv_free_face_tedls(&s.rec, 1);
    KV_OB* o = s.face;
    kv_delete(&o);
    s.face = nullptr;
    return status == 0;
}

// Pieces 1 -> 2, 3 -> 4, 2 -> 3 (each its own face pair) and a ring of
// three pieces, chained on one face.
KV_OB* tedl_chain_input()
{
    namespace fx = tedl_link_fixtures;
    TedlSweepSlot& s = g_tedl_slot;
    s = TedlSweepSlot{};
    KV_FACE* f = fx::poly_face(fx::halved_square(), 0);
    const int ids[3][2] = {{1, 2}, {3, 4}, {2, 3}};
    for (const auto& v : ids) {
        const double a[2] = {0.1 * v[0], 0.5}, b[2] = {0.1 * v[1], 0.5};
        s.rings[s.nrings++] =
            kv_bld_tedl(nullptr, nullptr, v[0], v[1], kvtest::line_edge(a, b, nullptr), 0, 0, 1, -1);
    }
    const double p[3][2] = {{0.2, 0.2}, {0.8, 0.2}, {0.5, 0.8}};
    KV_TEDL* r = nullptr;
    for (int i = 0; i < 3; ++i) {
        KV_TEDL* d = kv_bld_tedl(r, r ? r->prev : nullptr, 7 + i, i < 2 ? 8 + i : 7,
                                 kvtest::line_edge(p[i], p[(i + 1) % 3], nullptr), 0, 0, 1, -1);
        if (!r) r = d;
    }
    s.rings[s.nrings++] = r;
    return (KV_OB*)f;
}

bool tedl_chain_run(KV_OB* in)
{
    static std::vector<std::vector<int>> clean;
    TedlSweepSlot& s = g_tedl_slot;
    KV_FACE_TEDLS* ring = nullptr;
    bool ok = true;
    for (int i = 0; i < s.nrings; ++i) {
        KV_FACE_TEDLS* rec = ok ? kv_face_tedls_get(&ring, (KV_FACE*)in) : nullptr;
        if (!rec || kv_face_tedls_collect(rec, s.rings[i]) != 0) {
            ok = false;
            kv_free_tedl_list(&s.rings[i]);
        }
    }
    if (ok && ring) ok = kv_face_tedls_chain_all(ring) == 0;
    std::vector<std::vector<int>> got;
    if (ring) {
        EXPECT_TRUE(tedl_chains_sound(ring, 6));
        for (KV_TEDL_CHAIN* c = ring->chains; c; c = c->next) {
            std::vector<int> ids = {c->first->V_id0};
            for (KV_TEDL* d = c->first; d; d = d == c->last ? nullptr : d->next)
                ids.push_back(d->V_id1);
            got.push_back(ids);
        }
    }
    std::sort(got.begin(), got.end());
    if (ok) {
        if (clean.empty()) clean = got;
        EXPECT_EQ(got, clean);
    }
    kv_free_face_tedls(&ring, 1);
    return ok;
}

// Boundary edges split where cuts land and chains spliced into faces: the
// boxes' edge/face pass, then the split of the first box's edges (on a
// copy); a square cut in half around a hole; a pair of faces losing the one
// across the discarded edge; two sheets merged into one shell.
bool segs_link_sweep_run(KV_OB* in, KV_OB** out)
{
    KV_OB* copy = kv_copy(in);
    if (!copy) return false;
    static KV_SHELL* other = nullptr;
    if (!other) {
        const double P[3] = {0.5, 0.5, 0.5}, D[3] = {1, 1, 1};
        if (kv_block_corner_diag(P, D, &other) != 0) other = nullptr;
    }
    KV_TEFXD_HEAD* h1 = other ? kv_bld_tefxd_head(nullptr) : nullptr;
    KV_TEFXD_HEAD* h2 = h1 ? kv_bld_tefxd_head(nullptr) : nullptr;
    KV_FPSEG_SET** sets = h2 ? kv_bld_fpsegs_head(nullptr) : nullptr;
    int s1 = 0, s2 = 0, st = 0, counter = 0;
    bool ok = sets != nullptr;
    if (ok) kv_x_te_faces(copy, (KV_OB*)other, 0, 1, h1, &s1);
    if (ok && s1 == 0) kv_x_te_faces((KV_OB*)other, copy, 0, 1, h2, &s2);
    ok = ok && s1 == 0 && s2 == 0 && kv_segs_build_te(h1, h2, &counter, sets, 1) == 0;
    if (ok) kv_segs_link_edges(h1, &st);
    ok = ok && st == 0;
    kv_free_fpsegs(&sets);
    kv_free_tefxd(&h1);
    kv_free_tefxd(&h2);
    if (!ok) {
        kv_delete(&copy);
        return false;
    }
    *out = copy;
    return true;
}

// A chain of the given (free) edges; every edge is the chain's or freed.
KV_TEDL_CHAIN* sweep_chain_of(std::vector<KV_TEDGE*> edges, KV_TEDGE* ote0, KV_TEDGE* ote1)
{
    KV_TEDL_CHAIN* c = static_cast<KV_TEDL_CHAIN*>(kv_alloc_zero(1, sizeof(KV_TEDL_CHAIN)));
    bool ok = c != nullptr;
    for (KV_TEDGE* te : edges) {
        // A closed chain starts and ends on one vertex.
        const int id1 = ote0 ? 2 : 1;
        KV_TEDL* d = ok ? kv_bld_tedl(nullptr, nullptr, 1, id1, nullptr, 0, 0, 0, 0) : nullptr;
        if (!d) {
            KV_OB* o = te;
            kv_delete(&o);
            ok = false;
            continue;
        }
        d->te = te;
        d->next = d->prev = nullptr;
        te->next = te->prev = nullptr;
        if (c->last) {
            c->last->next = d;
            d->prev = c->last;
            c->last->te->next = te;
            te->prev = c->last->te;
        } else {
            c->first = d;
        }
        c->last = d;
    }
    if (!ok) {
        kv_free_tedl_chain(&c, 1);
        return nullptr;
    }
    c->first->ote0 = ote0;
    c->last->ote1 = ote1;
    return c;
}

KV_TEDGE* sweep_edge_at(KV_FACE* f, double u, double v, double end)
{
    KV_TEDGE* found = nullptr;
    kv_ring_each(f->ob, [&](KV_BOUNDARY* b) {
        kv_ring_each(b->te0, [&](KV_TEDGE* te) {
            double P[2];
            kv_eval1_0(end, (KV_OB*)te->pedge, P);
            if (std::hypot(P[0] - u, P[1] - v) < 1e-12) found = te;
            return found ? 1 : 0;
        });
        return found ? 1 : 0;
    });
    return found;
}

// A free copy of the edge (no links); null when the heap fails.
KV_TEDGE* sweep_edge_copy(KV_TEDGE* proto)
{
    KV_TEDGE* te = (KV_TEDGE*)kv_copy(proto);
    if (te) te->next = te->prev = nullptr;
    return te;
}

// Prototypes made once, outside the failing runs: the cut x = x0 + 0.5 up
// the square [x0, x0 + 1] x [0, 1] and the clockwise circle about
// (x0 + 0.25, 0.5) of radius 0.1.
KV_TEDGE* sweep_cut_proto(double x0, bool circle)
{
    // Plain statics: still reachable when the leak check runs at exit.
    static KV_TEDGE* made[2][2] = {};
    KV_TEDGE*& te = made[x0 > 0 ? 1 : 0][circle ? 1 : 0];
    if (te) return te;
    if (!circle) {
        const double a[2] = {x0 + 0.5, 0}, b[2] = {x0 + 0.5, 1};
        te = kvtest::line_edge(a, b, nullptr);
        return te;
    }
    const double C2[2] = {x0 + 0.25, 0.5}, C3[3] = {x0 + 0.25, 0.5, 0}, N[3] = {0, 0, 1};
    int e1 = 0, e2 = 0;
    KV_CURVE* p = kv_crv_from_bs(kv_bs_circle_cr(C2, 0.1, N, 2, &e1));
    KV_CURVE* e = kv_crv_from_bs(kv_bs_circle_cr(C3, 0.1, N, 3, &e2));
    kv_te_crv_negate((KV_OB*)p);
    kv_te_crv_negate((KV_OB*)e);
    te = kv_bld_tedge(nullptr, nullptr, nullptr, (KV_OB*)e, 0, 0, -1, 0, p, 0, nullptr);
    return te;
}

// The chains that keep the left half of the square [x0, x0 + 1] x [0, 1]
// (vertices at x0 + 0.5 on its bottom and top) and, with hole set, a
// clockwise circle there.  Null when the heap fails (nothing kept).
KV_FACE_TEDLS* sweep_half_cut(KV_FACE* f, double x0, bool hole)
{
    KV_FACE_TEDLS* fr = static_cast<KV_FACE_TEDLS*>(kv_alloc_zero(1, sizeof(KV_FACE_TEDLS)));
    if (!fr) return nullptr;
    fr->next = fr->prev = fr;
    fr->face = f;
    KV_TEDGE* cut = sweep_edge_copy(sweep_cut_proto(x0, false));
    fr->chains = cut ? sweep_chain_of({cut}, sweep_edge_at(f, x0 + 0.5, 0, 1),
                                      sweep_edge_at(f, x0 + 0.5, 1, 0))
                     : nullptr;
    if (fr->chains && hole) {
        KV_TEDGE* te = sweep_edge_copy(sweep_cut_proto(x0, true));
        KV_TEDL_CHAIN* c = te ? sweep_chain_of({te}, nullptr, nullptr) : nullptr;
        if (c) {
            fr->chains->next = c;
            c->prev = fr->chains;
        } else {
            kv_free_face_tedls(&fr, 1);
        }
    }
    if (fr && !fr->chains) kv_free_face_tedls(&fr, 1);
    return fr;
}

KV_FACE* sweep_square(double x0)
{
    KV_FACE* f = kv_bld_face(nullptr, nullptr, nullptr, kvtest::plane_srf(x0, x0 + 1, 0, 1), 0, 0,
                             nullptr);
    if (f) kvtest::polygon_bnd({x0, 0, x0 + 0.5, 0, x0 + 1, 0, x0 + 1, 1, x0 + 0.5, 1, x0, 1}, 0, f);
    return f;
}

// Splices the half cut into the copied face (and the hole when asked);
// the copy, or the copied shell, is the result.
bool apply_chains_sweep_run(KV_OB* in, KV_OB** out, bool hole)
{
    KV_OB* copy = kv_copy(in);
    if (!copy) return false;
    KV_FACE* f = kv_type(copy) == KV_SHELL_ID ? ((KV_SHELL*)copy)->face0 : (KV_FACE*)copy;
    KV_FACE_TEDLS* fr = sweep_half_cut(f, 0, hole);
    int st = 0;
    bool ok = fr != nullptr;
    if (ok) kv_face_apply_chains(&fr, &st);
    ok = ok && st == 0;
    kv_free_face_tedls(&fr, ok ? 0 : 1);
    if (!ok) {
        if (kv_type(copy) == KV_FACE_ID && f->next && f->next != f) {
            KV_FACE* g = f->next;
            g->next = g->prev = g;
            KV_OB* o = g;
            kv_delete(&o);
            f->next = f->prev = f;
        }
        kv_delete(&copy);
        return false;
    }
    *out = copy;
    return true;
}

// Two sheets, each cut in half, merged; the copies left without faces.
bool merge_split_sweep_run(KV_OB* in, KV_OB** out)
{
    static KV_FACE* proto = nullptr;
    if (!proto) proto = sweep_square(3);
    KV_SHELL* A = (KV_SHELL*)kv_copy(in);
    KV_FACE* fb = A ? (KV_FACE*)kv_copy(proto) : nullptr;
    if (fb) fb->next = fb->prev = fb;
    KV_SHELL* B = fb ? kv_bld_shell(nullptr, nullptr, nullptr, 0, fb) : nullptr;
    if (!B) {
        KV_OB* o[2] = {(KV_OB*)A, (KV_OB*)fb};
        for (KV_OB*& x : o) kv_delete(&x);
        return false;
    }
    KV_FACE_TEDLS* ra = sweep_half_cut(A->face0, 0, false);
    KV_FACE_TEDLS* rb = sweep_half_cut(B->face0, 3, false);
    int st = 0;
    const bool ok = ra && rb;
    KV_SHELL* S = ok ? kv_sh_merge_split_faces(A, B, &ra, &rb, &st) : nullptr;
    kv_free_face_tedls(&ra, S ? 0 : 1);
    kv_free_face_tedls(&rb, S ? 0 : 1);
    KV_OB* o[2] = {(KV_OB*)A, (KV_OB*)B};
    for (KV_OB*& x : o) kv_delete(&x);
    *out = S;
    return S != nullptr;
}

// Faces from boundary curves: a rational quarter arc (the input) with a
// quadratic of two spans, a line and a diagonal closing the loop; or the
// arc and a second one above it running the other way.
KV_SPLINE* face_crvs_arc(double z, bool back)
{
    const double w = std::sqrt(0.5);
    std::vector<double> p = {1, 0, z, 1, 1, 1, z, w, 0, 1, z, 1};
    if (back) {
        std::swap_ranges(p.begin(), p.begin() + 4, p.begin() + 8);
    }
    return kvtest::make_spline(3, 2, {0, 0, 1, 1}, p, 1);
}

bool face_4crvs_run(KV_OB* in, KV_OB** out)
{
    static KV_SPLINE* side[3] = {};
    if (!side[0]) {
        side[0] = kvtest::make_spline(3, 2, {0, 0, 0.4, 1, 1}, {0, 1, 0, 0, 1.5, 0, 0, 2.5, 0, 0, 3, 0});
        side[1] = kvtest::make_spline(3, 1, {0, 1}, {3, 3, 0, 0, 3, 0});
        side[2] = kvtest::make_spline(3, 1, {0, 1}, {3, 3, 0, 1, 0, 0});
    }
    return kv_face_from_4crvs(0, in, side[1], side[2], side[0], out) == 0;
}

bool face_2crvs_run(KV_OB* in, KV_OB** out)
{
    static KV_SPLINE* other = nullptr;
    if (!other) other = face_crvs_arc(1, true);
    return kv_face_from_2crvs(1, in, other, out) == 0;
}

// Three curves refitted together (the input, the arc above it and a
// quadratic of two spans); the fits come back as one list.
bool refit_compatible_run(KV_OB* in, KV_OB** out)
{
    static KV_SPLINE* other[2] = {};
    if (!other[0]) {
        other[0] = face_crvs_arc(1, true);
        other[1] = kvtest::make_spline(3, 2, {0, 0, 0.4, 1, 1}, {0, 1, 0, 0, 1.5, 0, 0, 2.5, 0, 1, 3, 0});
    }
    KV_OB* group[3] = {in, other[0], other[1]};
    KV_SPLINE* fits[3] = {};
    const int rc = kv_crvs_refit_compatible(3, group, 1e-4, 6, fits);
    if (rc != 0) {
        for (KV_SPLINE* f : fits) EXPECT_EQ(f, nullptr) << "a fit left behind";
        return false;
    }
    KV_CURVE* crv = kv_crv_new(3);
    if (!crv) {
        for (KV_SPLINE*& f : fits) kv_delete(reinterpret_cast<KV_OB**>(&f));
        return false;
    }
    crv->form = -1;  // not chained: three separate fits
    for (KV_SPLINE* f : fits) kv_crv_add_bs(crv, f);
    *out = crv;
    return true;
}

// A bicubic fitted to a tilted bowl of 36 points: with two hard normals
// (the general solver) or with the v = vmin row held (the point solver).
bool cloud_fit_run(bool hard_normals, KV_OB** out)
{
    KV_SURFACE* srf = kv_srf_fit_start(3, 3, -1.2, 1.2, -1.2, 1.2);
    if (!srf) return false;
    std::vector<double> uv, pts;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) {
            const double x = -1 + 0.4 * i, y = -1 + 0.4 * j;
            uv.insert(uv.end(), {x, y});
            pts.insert(pts.end(), {x, y, x * x + 0.5 * y * y + 0.2 * x * y});
        }
    const double nuv[4] = {0.2, 0.1, -0.4, 0.6}, nrm[6] = {0.1, 0.2, 1, -0.3, 0, 1};
    const int held[4] = {1, 0, 0, 0};
    const KSM_FIT_SET none = {0, nullptr, nullptr};
    const KSM_FIT_SET hard = hard_normals ? KSM_FIT_SET{2, nuv, nrm} : none;
    const int rc = ksm_srf_fit_points_and_normals(srf, hard_normals ? nullptr : held,
                                                  {36, uv.data(), pts.data()}, none, none, hard,
                                                  0.01, 0.001, 1e-4, 1, 1);
    if (rc != 0) {
        KV_OB* o = srf;
        kv_delete(&o);
        return false;
    }
    *out = srf;
    return true;
}

// The face-face driver: the plane z = 0.5 (made once, in the clean run,
// and kept) across the unit sphere face `in`, the sphere first or the plane
// first (through the swapped handler), within 1e-5: a tighter tolerance
// fits more pieces through the same allocations at every failure point.
// A failure sets the status and leaves the header's rings freeable; a run
// that got round every failure gives the clean run's number of pieces.
KV_FACE* xff_sweep_plane()
{
    static KV_FACE* f = nullptr;
    if (!f) {
        const double o[3] = {-2, -2, 0.5}, p1[3] = {2, -2, 0.5}, p3[3] = {-2, 2, 0.5};
        f = kvtest::natural_face(kv_srf_plane_3pt(o, p1, p3), 1);
    }
    return f;
}

KV_OB* xff_sweep_sphere()
{
    const double C[3] = {0, 0, 0};
    int st = 0;
    return (KV_OB*)kvtest::natural_face(kv_srf_sphere(C, 1, &st), 1);
}

bool xff_sweep_run(KV_OB* in, int plane_first)
{
    static int clean[2] = {-1, -1};
    KV_FACE* pl = xff_sweep_plane();
    KV_FACE* sp = (KV_FACE*)in;
    KV_XFF_HEADER* h =
        kv_bld_xff_header(plane_first ? pl : sp, plane_first ? sp : pl, nullptr, nullptr, 1e-5);
    if (!h) return false;
    int st = 0;
    kv_xff(h, &st);
    if (!st) {
        const int n = static_cast<int>(kvtest::ring(h->nteAdp).size());
        EXPECT_EQ(kvtest::ring(h->nteBdp).size(), static_cast<size_t>(n));
        if (clean[plane_first] < 0) clean[plane_first] = n;
        EXPECT_EQ(n, clean[plane_first]);
        EXPECT_GT(n, 0);
    }
    kv_free_xff_header(&h);
    return st == 0;
}

// The shell order up to the face pairs on the boxes [0, 1]^3 (`in`) and
// [0.5, 1.5]^3 (made once and kept): a failure anywhere sets a status and
// leaves nothing behind; a run that got round every failure gives six
// records of one chain of two entries.
bool shell_faces_sweep_run(KV_OB* in)
{
    static KV_SHELL* other = nullptr;
    if (!other) {
        const double P[3] = {0.5, 0.5, 0.5}, D[3] = {1, 1, 1};
        kv_block_corner_diag(P, D, &other);
    }
    KV_SHELL* A = (KV_SHELL*)in;
    KV_TEFXD_HEAD* h1 = kv_bld_tefxd_head(nullptr);
    KV_TEFXD_HEAD* h2 = h1 ? kv_bld_tefxd_head(nullptr) : nullptr;
    KV_FPSEG_SET** sets = h2 ? kv_bld_fpsegs_head(nullptr) : nullptr;
    int st = sets ? 0 : 2;
    if (!st) kv_x_te_faces((KV_OB*)A, (KV_OB*)other, 0, 0, h1, &st);
    if (!st) kv_x_te_faces((KV_OB*)other, (KV_OB*)A, 0, 0, h2, &st);
    int counter = 0;
    if (!st) {
        kv_segs_sort_on_edge(h1, h2);
        if (kv_segs_build_te(h1, h2, &counter, sets, 1)) st = -2;
    }
    KV_FACE_TEDLS* ra = nullptr;
    KV_FACE_TEDLS* rb = nullptr;
    if (!st) kv_x_shell_faces(A, other, sets, &counter, 1e-7, &ra, &rb, &st);
    if (!st) {
        int recs = 0;
        for (KV_FACE_TEDLS* ring : {ra, rb})
            for (KV_FACE_TEDLS* r : kvtest::ring(ring)) {
                ++recs;
                EXPECT_TRUE(r->chains && !r->chains->next && r->chains->first &&
                            r->chains->first->next == r->chains->last && !r->chains->last->next);
            }
        EXPECT_EQ(recs, 6);
    }
    kv_free_face_tedls(&ra, 1);
    kv_free_face_tedls(&rb, 1);
    if (sets) kv_free_fpsegs(&sets);
    if (h2) kv_free_tefxd(&h2);
    if (h1) kv_free_tefxd(&h1);
    return st == 0;
}

// One IGES entity of a hand-written file through the bridge (the reader
// takes only GK memory): true with the single object it hands out.
int keep_one_iges(GK_IGESR_FILE*, void* value, GK_IGES_DE*, GK_IGES_DE*, int, const float*, KV_OB* ob)
{
    auto* got = static_cast<std::vector<KV_OB*>*>(value);
    got->push_back(ob);
    return 0;
}

bool iges_sweep_run(const std::vector<igestest::Entity>& entities, int pointer, KV_OB** out)
{
    igestest::Reader reader(igestest::make_file({}, igestest::standard_global(), entities));
    GK_IGES_DE* de = nullptr;
    if (reader.begin() != GK_SUCCESS || GK_IGESR_GetDE(reader.get(), pointer, &de) != 0) return false;
    std::vector<KV_OB*> got;
    const int rc = GK_ConvertIGESEntityToKV(reader.get(), de, &got, keep_one_iges);
    if (rc != 0 || got.size() != 1) {
        for (KV_OB* ob : got) free_ob(&ob);
        return false;
    }
    *out = got[0];
    return true;
}

// Curves on faces: a line across the holed square (two records, both ends
// on edges) built from a 3-D curve, a p-curve or both; an intersection
// line on the square and a vertical plane (two rings).  A run succeeds
// when no stretch failed.
namespace tedl_cos_sweep {

std::vector<double> signature(KV_TEDL* r)
{
    std::vector<double> v;
    for (KV_TEDL* n = r; n; n = n->next == r ? nullptr : n->next) {
        double d[2], P[3];
        if (!n->te || !n->te->edge || kv_domain(n->te->edge, d) != 0) {
            v.push_back(-1);
            continue;
        }
        for (double t : d) {
            kv_eval1_0(t, n->te->edge, P);
            v.insert(v.end(), P, P + 3);
        }
        v.push_back(n->ote0 ? 1 : 0);
        v.push_back(n->ote1 ? 1 : 0);
    }
    return v;
}

// kind 1 3-D only, 2 p-curve only, 3 both; 4 the two-face intersection;
// 5 a cut curve split at its corner.
bool run(int kind, KV_OB* in)
{
    // The curves and face B are made once, by the clean run, before any
    // allocation is made to fail.
    static KV_CURVE* pc = kvtest::cos_line2(-1, 2.5, 5, 2.5);
    static KV_CURVE* c3 = kvtest::cos_line3(-1, 2.5, 0, 5, 2.5, 0);
    static KV_CURVE* pb = kvtest::cos_line2(-1, 0, 5, 0);
    static KV_FACE* B = [] {
        // The plane y = 2.5: (u, v) -> (u, 2.5, v).
        kvtest::SrfData d;
        d.ku = {0.5, 3.5};
        d.kv = {-1, 1};
        d.pts = {0.5, 2.5, -1, 3.5, 2.5, -1, 0.5, 2.5, 1, 3.5, 2.5, 1};
        return kvtest::natural_face(kvtest::make_srf(d), 1);
    }();
    KV_FACE* face = static_cast<KV_FACE*>(in);
    int failed = 0;
    std::vector<double> sig;
    if (kind == 5) {
        // A polyline clear of the hole with a 30 degree corner at (2, 0.5):
        // two records.
        static KV_CURVE* kinked = [] {
            KV_CURVE* c = kv_crv_from_bs(kvtest::make_spline(
                3, 1, {0, 1, 2}, {0.5, 0.5, 0, 2, 0.5, 0, 2 + 1.5 * std::sqrt(0.75), 1.25, 0}));
            kv_obj_box(c);
            return c;
        }();
        KV_TEDL* r = nullptr;
        kv_tedl_from_crvs(face, nullptr, kinked, 1e-6, 1, &r, &failed);
        const std::vector<double> all = signature(r);
        kv_free_tedl_list(&r);
        if (failed) return false;
        EXPECT_EQ(all.size(), 16u);
        return true;
    }
    if (kind < 4 || kind == 6) {
        KV_TEDL* r = kind == 6 ? kv_bld_tedl_zero_crv(face, pc, c3, 1e-6, &failed)
                               : kv_bld_tedl_crv_on_srf(face, (kind & 2) ? pc : nullptr,
                                                        (kind & 1) ? c3 : nullptr, 1e-6, 1, &failed);
        sig = signature(r);
        kv_free_tedl_list(&r);
    } else {
        KV_TEDL *ra = nullptr, *rb = nullptr;
        kv_bld_tedl_xcrv_2srf(face, B, c3, pc, pb, 1e-6, &ra, &rb, &failed);
        sig = signature(ra);
        const std::vector<double> sb = signature(rb);
        sig.insert(sig.end(), sb.begin(), sb.end());
        kv_free_tedl_list(&ra);
        kv_free_tedl_list(&rb);
    }
    if (failed) return false;
    // The edge crossing search drops a crossing silently when the heap
    // fails, so a run may lose records or join two; what it makes must
    // still lie on the line, each record whole.
    EXPECT_EQ(sig.size() % 8, 0u) << "kind " << kind;
    for (size_t i = 0; i + 8 <= sig.size(); i += 8) {
        EXPECT_NEAR(sig[i + 1], 2.5, 1e-6) << "kind " << kind;
        EXPECT_NEAR(sig[i + 4], 2.5, 1e-6) << "kind " << kind;
        EXPECT_NEAR(sig[i + 2], 0, 1e-6) << "kind " << kind;
        EXPECT_NEAR(sig[i + 5], 0, 1e-6) << "kind " << kind;
        EXPECT_LT(sig[i], sig[i + 3]) << "kind " << kind;
    }
    return true;
}

}  // namespace tedl_cos_sweep

// The general face-face method through kv_xff on crossed cylinders: r 1
// about x cut to x in [-0.3, 0.3] (`in`) and r 0.5 about y (made once and
// kept).  A failure sets a status; a run that got round every failure
// gives the clean run's four arcs; both surfaces keep their forms.
KV_FACE* xff_sweep_cyl_y()
{
    static KV_FACE* f = nullptr;
    if (!f) {
        const double P[3] = {0, -2, 0}, Q[3] = {0, 2, 0};
        int st = 0;
        f = kvtest::natural_face(kv_srf_cylinder(P, Q, 0.5, &st), 1);
    }
    return f;
}

KV_OB* xff_sweep_cyl_x()
{
    const double P[3] = {-0.3, 0, 0}, Q[3] = {0.3, 0, 0};
    int st = 0;
    return (KV_OB*)kvtest::natural_face(kv_srf_cylinder(P, Q, 1, &st), 1);
}

bool xff_general_sweep_run(KV_OB* in)
{
    KV_FACE* A = (KV_FACE*)in;
    KV_FACE* B = xff_sweep_cyl_y();
    const int forms[4] = {A->srf->formu, A->srf->formv, B->srf->formu, B->srf->formv};
    KV_XFF_HEADER* h = kv_bld_xff_header(A, B, nullptr, nullptr, 1e-6);
    if (!h) return false;
    int st = 0;
    kv_xff(h, &st);
    const size_t n = kvtest::ring(h->nteAdp).size();
    EXPECT_EQ(kvtest::ring(h->nteBdp).size(), n);
    if (!st) {
        EXPECT_EQ(n, 4u);
    }
    EXPECT_TRUE(A->srf->formu == forms[0] && A->srf->formv == forms[1] && B->srf->formu == forms[2] &&
                B->srf->formv == forms[3]);
    kv_free_xff_header(&h);
    return st == 0;
}

// The general method through kv_xff on a bicubic graph over the unit
// square (`in`) and the plane x - 0.2 y = 0.37 (made once and kept): a
// failure sets a status; a run that got round every failure gives the
// clean run's one curve.
KV_FACE* xff_sweep_slant_plane()
{
    static KV_FACE* f = nullptr;
    if (!f) {
        const double o[3] = {0.27, -0.5, -2}, p1[3] = {0.67, 1.5, -2}, p3[3] = {0.27, -0.5, 2};
        f = kvtest::natural_face(kv_srf_plane_3pt(o, p1, p3), 1);
    }
    return f;
}

KV_OB* xff_sweep_bicubic()
{
    const double k[6] = {0, 0, 0, 1, 1, 1};
    std::vector<double> p;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            p.push_back(i / 3.0);
            p.push_back(j / 3.0);
            p.push_back(0.3 * std::sin(1.1 * i + 0.6 * j) + 0.05 * i * j);
        }
    int st = 0;
    return (KV_OB*)kvtest::natural_face(kv_bld_srf_data(3, 1, k, 3, 1, k, 0, 0, p.data(), 3, 0, &st), 1);
}

bool xff_bicubic_sweep_run(KV_OB* in)
{
    KV_XFF_HEADER* h = kv_bld_xff_header((KV_FACE*)in, xff_sweep_slant_plane(), nullptr, nullptr, 1e-6);
    if (!h) return false;
    int st = 0;
    kv_xff(h, &st);
    const size_t n = kvtest::ring(h->nteAdp).size();
    EXPECT_EQ(kvtest::ring(h->nteBdp).size(), n);
    if (!st) {
        EXPECT_EQ(n, 1u);
    }
    kv_free_xff_header(&h);
    return st == 0;
}

// The general method on two crossing bicubics: the graph over the unit
// square (`in`) and the sheet x = g(y, z), cut to the window s in
// [0.25, 0.75] of its parameters (made once and kept), so the curve ends on
// the window's sides.  A failure sets a status; a run that got round every
// failure gives the clean run's one curve.
KV_FACE* xff_sweep_sheet()
{
    static KV_FACE* f = nullptr;
    if (!f) {
        const double k[6] = {0, 0, 0, 1, 1, 1};
        std::vector<double> p;
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) {
                p.push_back(0.45 + 0.1 * std::sin(1.7 * i - 0.9 * j) + 0.03 * i * j);
                p.push_back(i / 3.0);
                p.push_back(-1 + 2 * j / 3.0);
            }
        int st = 0;
        KV_SURFACE* whole = kv_bld_srf_data(3, 1, k, 3, 1, k, 0, 0, p.data(), 3, 0, &st);
        const double a[2] = {0.25, 0}, b[2] = {0.75, 1};
        f = kvtest::natural_face(kv_srf_sub_copy(a, b, whole), 1);
        KV_OB* o = (KV_OB*)whole;
        kv_delete(&o);
    }
    return f;
}

bool xff_bicubics_sweep_run(KV_OB* in)
{
    KV_XFF_HEADER* h = kv_bld_xff_header((KV_FACE*)in, xff_sweep_sheet(), nullptr, nullptr, 1e-6);
    if (!h) return false;
    int st = 0;
    kv_xff(h, &st);
    const size_t n = kvtest::ring(h->nteAdp).size();
    EXPECT_EQ(kvtest::ring(h->nteBdp).size(), n);
    if (!st) {
        EXPECT_EQ(n, 1u);
    }
    kv_free_xff_header(&h);
    return st == 0;
}

// Faces on coincident surfaces through kv_xff: their boundary stretches
// inside each other.  `in` is the first face, the second is made once (in
// the clean run) and kept.  A failure sets the status and leaves the rings
// freeable; a run that got round every failure gives the clean run's
// pieces (four for both rows), each A entry with its 3-D curve.
KV_FACE* coinc_sweep_square()
{
    static KV_FACE* f = nullptr;
    if (!f) {
        const double o[3] = {0.5, 0.25, 0}, p1[3] = {1.5, 0.25, 0}, p3[3] = {0.5, 1.25, 0};
        f = kvtest::natural_face(kv_srf_plane_3pt(o, p1, p3), 1);
    }
    return f;
}

KV_OB* coinc_sweep_unit_square()
{
    const double o[3] = {0, 0, 0}, p1[3] = {1, 0, 0}, p3[3] = {0, 1, 0};
    return (KV_OB*)kvtest::natural_face(kv_srf_plane_3pt(o, p1, p3), 1);
}

// The cylinder r 0.5 about x over x in [-1, 1], half its angular range,
// turned by deg about the axis.
KV_FACE* coinc_sweep_half_cyl(double deg)
{
    const double P[3] = {-1, 0, 0}, Q[3] = {1, 0, 0};
    int st = 0;
    KV_SURFACE* full = kv_srf_cylinder(P, Q, 0.5, &st);
    double d[4];
    kv_domain(full, d);
    const double a[2] = {d[0], d[1]}, b[2] = {d[2], 0.5 * (d[1] + d[3])};
    KV_SURFACE* half = kv_srf_sub_copy(a, b, full);
    KV_OB* o = full;
    kv_delete(&o);
    if (deg != 0) {
        const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0};
        kv_rotate(half, O, X, deg);
    }
    return kvtest::natural_face(half, 1);
}

bool coinc_sweep_run(KV_OB* in, int cyl)
{
    static int clean[2] = {-1, -1};
    static KV_FACE* turned = nullptr;
    if (cyl && !turned) turned = coinc_sweep_half_cyl(90);
    KV_XFF_HEADER* h =
        kv_bld_xff_header((KV_FACE*)in, cyl ? turned : coinc_sweep_square(), nullptr, nullptr, 1e-7);
    if (!h) return false;
    int st = 0;
    kv_xff(h, &st);
    if (!st) {
        const std::vector<KV_TEDL*> a = kvtest::ring(h->nteAdp);
        EXPECT_EQ(kvtest::ring(h->nteBdp).size(), a.size());
        if (clean[cyl] < 0) clean[cyl] = static_cast<int>(a.size());
        EXPECT_EQ(static_cast<int>(a.size()), clean[cyl]);
        EXPECT_EQ(a.size(), 4u);
        for (KV_TEDL* e : a) EXPECT_TRUE(e->te && e->te->edge && e->te->twin);
    }
    kv_free_xff_header(&h);
    return st == 0;
}

// Boxes [0, 1]^3 (`in`) and [0.5, 1.5]^2 x [0, 1] (made once and kept)
// sharing floor and roof, through the shell order up to kv_x_shell_faces:
// a failure sets a status and leaves nothing behind; a run that got round
// every failure gives the clean run's records and pieces.
bool coinc_shell_sweep_run(KV_OB* in)
{
    static KV_SHELL* other = nullptr;
    static int clean = -1;
    if (!other) {
        const double P[3] = {0.5, 0.5, 0}, D[3] = {1, 1, 1};
        kv_block_corner_diag(P, D, &other);
    }
    KV_SHELL* A = (KV_SHELL*)in;
    KV_TEFXD_HEAD* h1 = kv_bld_tefxd_head(nullptr);
    KV_TEFXD_HEAD* h2 = h1 ? kv_bld_tefxd_head(nullptr) : nullptr;
    KV_FPSEG_SET** sets = h2 ? kv_bld_fpsegs_head(nullptr) : nullptr;
    int st = sets ? 0 : 2;
    if (!st) kv_x_te_faces((KV_OB*)A, (KV_OB*)other, 0, 0, h1, &st);
    if (!st) kv_x_te_faces((KV_OB*)other, (KV_OB*)A, 0, 0, h2, &st);
    int counter = 0;
    if (!st) {
        kv_segs_sort_on_edge(h1, h2);
        if (kv_segs_build_te(h1, h2, &counter, sets, 1)) st = -2;
    }
    KV_FACE_TEDLS* ra = nullptr;
    KV_FACE_TEDLS* rb = nullptr;
    if (!st) kv_x_shell_faces(A, other, sets, &counter, 1e-7, &ra, &rb, &st);
    if (!st) {
        int n = 0;
        for (KV_FACE_TEDLS* ring : {ra, rb})
            for (KV_FACE_TEDLS* r : kvtest::ring(ring))
                for (KV_TEDL_CHAIN* ch = r->chains; ch; ch = ch->next)
                    for (KV_TEDL* e = ch->first; e; e = e == ch->last ? nullptr : e->next) ++n;
        if (clean < 0) clean = n;
        EXPECT_EQ(n, clean);
        EXPECT_GT(n, 0);
    }
    kv_free_face_tedls(&ra, 1);
    kv_free_face_tedls(&rb, 1);
    if (sets) kv_free_fpsegs(&sets);
    if (h2) kv_free_tefxd(&h2);
    if (h1) kv_free_tefxd(&h1);
    return st == 0;
}

// Two objects held by a list (owned), for the pair entries.
KV_OB* pair_of(KV_OB* x, KV_OB* y)
{
    auto* l = (KV_LIST*)kv_new(KV_LIST_ID);
    kv_list_add(l, x, 1);
    kv_list_add(l, y, 1);
    return (KV_OB*)l;
}

KV_OB* pair_first(KV_OB* in)
{
    return ((KV_LIST*)in)->link0->ob;
}

KV_OB* pair_second(KV_OB* in)
{
    return ((KV_LIST*)in)->link0->next->ob;
}

KV_OB* pair_line(double x0, double y0, double z0, double x1, double y1, double z1)
{
    const double a[3] = {x0, y0, z0}, b[3] = {x1, y1, z1};
    return (KV_OB*)kv_crv_line(a, b, 3);
}

KV_OB* pair_sphere_srf()
{
    const double c[3] = {0, 0, 0};
    int st = 0;
    return (KV_OB*)kv_srf_sphere(c, 1, &st);
}

KV_OB* pair_plane_srf(double h)
{
    const double a[3] = {-2, -2, h}, b[3] = {2, -2, h}, c[3] = {-2, 2, h};
    return (KV_OB*)kv_srf_plane_3pt(a, b, c);
}

// kv_x_ob_ob on the pair: a success gives exactly the closed form's points
// (any order, 1e-6) and a result object exactly when curves are expected;
// the result goes out to be compared with the clean run's.
SWEEP x_ob_ob_row(const char* name, std::function<KV_OB*()> pair,
                  std::vector<std::array<double, 3>> want, bool curves, bool compare = true)
{
    return {name, std::move(pair),
            [want, curves](KV_OB* in, KV_OB** out) {
                int n = 0;
                double* p = nullptr;
                KV_OB* r = nullptr;
                const int rc = kv_x_ob_ob(pair_first(in), pair_second(in), &n, &p, &r);
                bool ok = rc == 0 && n == (int)want.size() && (r != nullptr) == curves;
                for (size_t i = 0; ok && i < want.size(); ++i) {
                    bool found = false;
                    for (int k = 0; k < n && !found; ++k)
                        found = std::hypot(p[3 * k] - want[i][0], p[3 * k + 1] - want[i][1],
                                           p[3 * k + 2] - want[i][2]) < 1e-6;
                    ok = found;
                }
                kv_release(p);
                if (rc != 0) {
                    EXPECT_EQ(r, nullptr);
                }
                *out = r;
                return ok;
            },
            true, compare};
}

// A split whose list must hold `parts` parts.  For a curve list a member
// whose intersection fails on the heap cannot be told from one the cutter
// misses: it enters whole, so only the code counts there.
SWEEP split_row(const char* name, std::function<KV_OB*()> pair, bool list_of_curves, int parts)
{
    return {name, std::move(pair),
            [list_of_curves, parts](KV_OB* in, KV_OB** out) {
                KV_LIST* l = nullptr;
                const int rc = list_of_curves ? kv_crvs_split_at_x(pair_first(in), pair_second(in), &l)
                                              : kv_crv_split_at_x(pair_first(in), pair_second(in), &l);
                if (rc != 0) {
                    EXPECT_EQ(l, nullptr);
                }
                *out = (KV_OB*)l;
                return rc == 0 && l && (list_of_curves || l->length == parts);
            },
            true, !list_of_curves};
}

// The plane face [0, 8] x [0, 8] of z = 0 (natural loop, 3-D edges).
KV_OB* cof_plane_face()
{
    return (KV_OB*)kvtest::natural_face(kvtest::plane_srf(0, 8, 0, 8), 1);
}

// The line from (1, 2) to (6, 2) on z = 0 over [0, 5], in 3-D or as its
// p-curve on cof_plane_face.
KV_CURVE* cof_line(int dim)
{
    const double a[3] = {1, 2, 0}, b[3] = {6, 2, 0};
    return kv_crv_line_t(0, 5, a, b, dim);
}

// The line's offset by 0.5 to its left on the face (curves made per run).
bool cof_offset_run(KV_OB* in, KV_OB** out)
{
    KV_CURVE* G = cof_line(3);
    KV_CURVE* g = cof_line(2);
    int st = 1;
    KV_CURVE* res = G && g ? kv_crv_offset_on_face((KV_FACE*)in, G, g, 0, nullptr, 0.5, 1e-6, &st, nullptr)
                           : nullptr;
    KV_OB* o = G;
    if (o) kv_delete(&o);
    o = g;
    if (o) kv_delete(&o);
    *out = res;
    return st == 0 && res;
}

// The line extended at its end on the face (the input) or at both ends
// through the face-boundary entry (line made per run).
bool cof_extend_run(KV_OB* in, bool entry, KV_OB** out)
{
    KV_CURVE* c = cof_line(3);
    if (!c) return false;
    bool ok;
    if (entry) {
        KV_CURVE* res = nullptr;
        ok = Kv_extend_crv_face_bnd(c, in, 2, &res) == 0;
        *out = res;
    } else {
        ok = kv_crv_extend_on_face((KV_FACE*)in, &c, 1, 1e-6, nullptr) == 0;
        if (ok) {
            *out = c;
            c = nullptr;
        }
    }
    KV_OB* o = c;
    if (o) kv_delete(&o);
    return ok;
}

// Blend fits between quarter circles about (1.5, 1.5): rail A on z = 0 (or
// the same arc as a free 3-D curve), rail B on the input plane z = 1.  At
// 1e-9 the 128 segments outgrow the first 256 rows of the store.
SWEEP rail_fit_sweep(const char* name, bool free_curve, double tol)
{
    return {name,
            [] {
                const double P0[3] = {0, 0, 1}, P1[3] = {3, 0, 1}, P2[3] = {0, 3, 1};
                return (KV_OB*)kv_srf_plane_3pt(P0, P1, P2);
            },
            [free_curve, tol](KV_OB* in, KV_OB** out) {
                static KV_SURFACE* A = nullptr;
                static KV_CURVE* arc2 = nullptr;
                static KV_CURVE* arc3 = nullptr;
                if (!A) {
                    const double P0[3] = {0, 0, 0}, P1[3] = {3, 0, 0}, P2[3] = {0, 3, 0};
                    const double r = std::sqrt(0.5);
                    const double a[3] = {2.5, 1.5, 0}, b[3] = {1.5 + r, 1.5 + r, 0}, c[3] = {1.5, 2.5, 0};
                    int st = 0;
                    A = kv_srf_plane_3pt(P0, P1, P2);
                    arc2 = kv_crv_arc_3pt(a, b, c, 2, &st);
                    arc3 = kv_crv_arc_3pt(a, b, c, 3, &st);
                }
                KV_SURFACE* B = (KV_SURFACE*)in;
                *out = free_curve ? (KV_OB*)kv_rail_fit_free(arc3, B, arc2, 1, tol, 0.5)
                                  : (KV_OB*)kv_rail_fit(A, B, arc2, arc2, 0, 1, tol, 0.1);
                return *out != nullptr;
            },
            true};
}

// Rolling-ball fillets: two faces with their offsets towards the fillet
// (the fixtures are built outside the swept run where a row says so).
struct FIL_SWEEP {
    KV_FACE* fA = nullptr;
    KV_FACE* fB = nullptr;
    KV_FIL_DATA d{};
    ~FIL_SWEEP()
    {
        kv_fil_free_list(&d.pieces);
        for (KV_OB* o : {(KV_OB*)d.offA, (KV_OB*)d.offB, (KV_OB*)fA, (KV_OB*)fB})
            if (o) kv_delete(&o);
    }
};

// kind 0: the square wedge of two plane faces; 1: a cylinder of radius 2
// on a plane, ball 0.5; 2: the wedge with face A the triangle
// x / 5 + y / 10 <= 1 (the fillet leaves it at y = 8).  Null when a
// record could not be made.
FIL_SWEEP* fil_fixture(int kind)
{
    auto* F = new FIL_SWEEP;
    const double O[3] = {0, 0, 0}, X[3] = {5, 0, 0}, Y[3] = {0, 10, 0}, Z[3] = {0, 0, 5};
    double r = 1;
    if (kind == 1) {
        const double Q[3] = {0, 0, 5}, P0[3] = {-6, -6, 0}, P1[3] = {6, -6, 0}, P2[3] = {-6, 6, 0};
        int st = 0;
        KV_SURFACE* C = kv_srf_cylinder(O, Q, 2, &st);
        KV_SURFACE* A = kv_srf_plane_3pt(P0, P1, P2);
        F->fA = C ? kv_face_from_srf(C) : nullptr;
        F->fB = A ? kv_face_from_srf(A) : nullptr;
        if (!F->fA && C) kv_free_srf(&C);
        if (!F->fB && A) kv_free_srf(&A);
        r = 0.5;
    } else {
        const double T0[3] = {5, 0, 0};
        KV_SURFACE* B = kv_srf_plane_3pt(O, Y, Z);
        if (kind == 2) {
            F->fA = kv_face_triangle(T0, O, Y);
        } else {
            KV_SURFACE* A = kv_srf_plane_3pt(O, X, Y);
            F->fA = A ? kv_face_from_srf(A) : nullptr;
            if (!F->fA && A) kv_free_srf(&A);
        }
        F->fB = B ? kv_face_from_srf(B) : nullptr;
        if (!F->fB && B) kv_free_srf(&B);
    }
    if (!F->fA || !F->fB) {
        delete F;
        return nullptr;
    }
    F->d.srfA = F->fA->srf;
    F->d.srfB = F->fB->srf;
    // Normals towards the fillet: out of the cylinder, up, into the wedge.
    auto sign = [](KV_SURFACE* s, const double* want) {
        double dom[4], P[3], N[3], w[3];
        kv_domain(s, dom);
        const double u = 0.5 * (dom[0] + dom[2]), v = 0.5 * (dom[1] + dom[3]);
        kv_eval2_0(u, v, s, P);
        kv_srf_normal(u, v, s, 0, N);
        if (want) kv_v_copy(want, w, 3);
        else kv_v_set3(P[0], P[1], 0, w);
        return kv_v_dot(N, w, 3) > 0 ? 1.0 : -1.0;
    };
    const double up[3] = {0, 0, 1}, in[3] = {1, 0, 0};
    const double sA = kind == 1 ? sign(F->d.srfA, nullptr) : sign(F->d.srfA, up);
    const double sB = kind == 1 ? sign(F->d.srfB, up) : sign(F->d.srfB, in);
    F->d.offA = kv_bld_srf_off(F->d.srfA, r * sA, 1);
    F->d.offB = kv_bld_srf_off(F->d.srfB, r * sB, 1);
    F->d.tol = kv_tol_dist;
    F->d.ftol = 1e-4;
    if (!F->d.offA || !F->d.offB) {
        delete F;
        return nullptr;
    }
    return F;
}

// The ring's links agree both ways (a failed run leaves a valid ring).
void expect_fil_ring(const FIL_SWEEP* F)
{
    KV_FIL_PIECE* p = F->d.pieces;
    if (!p) return;
    int n = 0;
    do {
        EXPECT_EQ(p->next->prev, p);
        p = p->next;
    } while (p != F->d.pieces && ++n < 10000);
}

// The first piece's surface, copied out as the run's result.
bool fil_result(FIL_SWEEP* F, bool ok, KV_OB** out)
{
    if (!ok) expect_fil_ring(F);
    KV_SURFACE* s = ok && F->d.pieces && F->d.pieces->srf ? kv_srf_copy(F->d.pieces->srf, nullptr)
                                                       : nullptr;
    *out = s;
    delete F;
    return ok && s;
}

// The whole worker (fixtures built inside the run).
bool fil_srf_srf_run(int kind, KV_OB** out)
{
    FIL_SWEEP* F = fil_fixture(kind);
    if (!F) return false;
    int err = 0;
    const int n = kv_fil_srf_srf(F->fA, F->fB, &F->d, 1, 0.01, &err);
    return fil_result(F, n >= 1 && err == 0, out);
}

// A traced (kind, fit) fixture made outside the swept run.
FIL_SWEEP* g_fil_ready = nullptr;
// fit: 0 traced only, 1 fitted and finished, 2 also made planar.
KV_OB* fil_ready_input(int kind, int fit)
{
    delete g_fil_ready;
    g_fil_ready = fil_fixture(kind);
    KV_SSI_WORK work;
    KV_XSS_HEADER hdr;
    int err = 0;
    kv_fil_trace_spine(&g_fil_ready->d, 1, &work, &hdr, &err);
    kv_free_ssi_work(&work);
    kv_free_xss_lists(&hdr);
    if (fit) {
        kv_fil_fit(&g_fil_ready->d, 1, 0.01, &err);
        kv_fil_finish_srfs(&g_fil_ready->d, 0, &err);
        if (fit > 1) kv_fil_planar_pieces(&g_fil_ready->d, &err);
    }
    return any_input();
}

// Every piece of the ring holds all its curves and its surface.
void expect_whole_pieces(const KV_FIL_DATA& d)
{
    KV_FIL_PIECE* p = d.pieces;
    if (!p) return;
    do {
        EXPECT_TRUE(p->spine && p->cA && p->cB && p->pcA && p->pcB && p->srf)
            << !!p->spine << !!p->cA << !!p->cB << !!p->pcA << !!p->pcB << !!p->srf;
        p = p->next;
    } while (p != d.pieces);
}

bool fil_fit_piece_run(KV_OB** out)
{
    FIL_SWEEP* F = g_fil_ready;
    g_fil_ready = nullptr;
    int err = 0;
    const int ok = kv_fil_fit_piece(&F->d, F->d.pieces, 1, 0.01, &err);
    if (ok == 1) expect_whole_pieces(F->d);
    return fil_result(F, ok == 1 && err == 0, out);
}

bool fil_clip_piece_run(KV_OB** out)
{
    FIL_SWEEP* F = g_fil_ready;
    g_fil_ready = nullptr;
    int err = 0;
    KV_FIL_PIECE* before = F->d.pieces;
    const int n = kv_fil_clip_piece(F->fA, F->fB, &F->d, before, 1, &err);
    if (err) {  // a failed cut keeps the piece whole
        EXPECT_EQ(n, 0);
        EXPECT_EQ(F->d.pieces, before);
    } else if (n >= 1) {
        expect_whole_pieces(F->d);
    }
    return fil_result(F, n == 1 && err == 0, out);
}

// The planar replacement: the heap's failure is -1 with the error -1.
bool fil_planar_run(KV_OB** out)
{
    FIL_SWEEP* F = g_fil_ready;
    g_fil_ready = nullptr;
    int err = 0;
    const int rc = kv_fil_planar_pieces(&F->d, &err);
    if (rc != 0) {
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(err, -1);
    } else {
        EXPECT_EQ(err, 0);
    }
    return fil_result(F, rc == 0, out);
}

// The closed-form plane section: the patch (centre origin, unit normal N,
// half side h, x along X) is the input; want pieces of the static surface.
SWEEP pln_section_row(const char* name, KV_SURFACE* (*srf)(), std::array<double, 3> N,
                      std::array<double, 3> X, double h, int want)
{
    return {name,
            [N, X, h] {
                const double y[3] = {N[1] * X[2] - N[2] * X[1], N[2] * X[0] - N[0] * X[2],
                                     N[0] * X[1] - N[1] * X[0]};
                double c[4][3];
                const int su[4] = {1, 1, -1, -1}, sv[4] = {1, -1, -1, 1};
                for (int i = 0; i < 4; ++i)
                    for (int k = 0; k < 3; ++k) c[i][k] = h * (su[i] * X[k] + sv[i] * y[k]);
                return (KV_OB*)kv_srf_bilinear_4pt(c[0], c[1], c[2], c[3]);
            },
            [srf, want](KV_OB* in, KV_OB** out) {
                KV_CURVE* c[8] = {};
                const int n = kv_x_pln_section(srf(), (KV_SURFACE*)in, 0.01, c, 8);
                for (int i = 1; i < 8; ++i) free_ob((KV_OB**)&c[i]);
                *out = c[0];
                return n == want;
            },
            true};
}

const SWEEP kSweeps[] = {
    {"kv_crv_trim across members", [] { return line_then_arc(3); },
     [](KV_OB* in, KV_OB** out) {
         return kv_crv_trim(in, nullptr, nullptr, 1.5, 0.5, (KV_CURVE**)out) == 0;
     },
     true},
    {"kv_crv_trim across the seam", sweep_circle,
     [](KV_OB* in, KV_OB** out) {
         double d[2];
         kv_domain(in, d);
         return kv_crv_trim(in, nullptr, nullptr, d[0] + 0.75 * (d[1] - d[0]),
                            d[0] + 0.25 * (d[1] - d[0]), (KV_CURVE**)out) == 0;
     },
     true},
    {"kv_split_crv_pt", [] { return line_then_arc(3); },
     [](KV_OB* in, KV_OB** out) {
         const double t = 1.5;
         return kv_split_crv_pt((KV_CURVE*)in, nullptr, &t, (KV_LIST**)out) == 0;
     },
     true},
    // Cuts inside the second member and inside the first: a cut that failed
    // on the heap must not pass for a cut at a member's start.
    {"kv_crv_split in a later member", [] { return line_then_arc(3); },
     [](KV_OB* in, KV_OB** out) {
         KV_CURVE* head = kv_crv_split((KV_CURVE*)in, 1.5);
         if (head != (KV_CURVE*)in) *out = head;
         return head && head != (KV_CURVE*)in;
     },
     true},
    // A failed cut reports itself apart from a cut at the start and leaves
    // the spline as it was: clamped (in place) and periodic (clamped on a copy).
    {"kv_bs_split", [] { return (KV_OB*)clamped_cubic(); },
     [](KV_OB* in, KV_OB** out) { return split_run(in, out); }, true},
    {"kv_bs_split, periodic", periodic_input, [](KV_OB* in, KV_OB** out) { return split_run(in, out); },
     true},
    {"kv_crv_sub across members", [] { return line_then_arc(3); },
     [](KV_OB* in, KV_OB** out) { return (*out = kv_crv_sub((KV_CURVE*)in, 0.5, 1.5)) != nullptr; },
     true},
    {"kv_crv_sub_own across members, on a copy", [] { return line_then_arc(3); },
     [](KV_OB* in, KV_OB** out) {
         KV_CURVE* c = kv_crv_copy((KV_CURVE*)in, nullptr);
         return c && (*out = kv_crv_sub_own(&c, 0.5, 1.5)) != nullptr;
     },
     true},
    {"kv_crv_extend, arc", [] { return line_then_arc(3); },
     [](KV_OB* in, KV_OB** out) { return kv_crv_extend(in, 1, 0.5, 1, (KV_SPLINE**)out) == 0; },
     true},
    {"kv_crv_extend, smooth", [] { return line_then_arc(3); },
     [](KV_OB* in, KV_OB** out) { return kv_crv_extend(in, 2, 0.5, 1, (KV_SPLINE**)out) == 0; },
     true},
    {"kv_crv_extend_to, line", [] { return line_then_arc(3); },
     [](KV_OB* in, KV_OB** out) { return extend_to_run(in, 0, out); }, true},
    {"kv_crv_extend_to, smooth", [] { return line_then_arc(3); },
     [](KV_OB* in, KV_OB** out) { return extend_to_run(in, 2, out); }, true},
    {"kv_crv_extend_smooth", [] { return line_then_arc(3); },
     [](KV_OB* in, KV_OB** out) { return kv_crv_extend_smooth(in, 0.5, 1, (KV_SPLINE**)out) == 0; },
     true},
    {"kv_crv_extend_arc", [] { return line_then_arc(3); },
     [](KV_OB* in, KV_OB** out) { return kv_crv_extend_arc(in, 0.5, 1, (KV_SPLINE**)out) == 0; },
     true},
    {"kv_crv_extrude_dir across a kink", [] { return line_then_arc(3); },
     [](KV_OB* in, KV_OB** out) {
         const double up[3] = {0, 0, 1};
         return kv_crv_extrude_dir(in, up, 2, out) == 0;
     },
     true},
    // Offsets of a line and an arc meeting at a kink: a corner arc, kept or
    // made sharp.
    {"kv_crv_offset", [] { return line_then_arc(3); },
     [](KV_OB* in, KV_OB** out) {
         const double P[3] = {3, 0, 0};
         return kv_crv_offset(in, nullptr, 0.3, P, 0, 0, out) == 0;
     },
     true},
    {"kv_crv_offset, sharp corners", [] { return line_then_arc(3); },
     [](KV_OB* in, KV_OB** out) {
         const double P[3] = {3, 0, 0};
         return kv_crv_offset(in, nullptr, 0.3, P, 1, 0, out) == 0;
     },
     true},
    {"kv_crv_offset, ring face", sweep_circle,
     [](KV_OB* in, KV_OB** out) {
         const double P[3] = {0, 0.6, 0};
         return kv_crv_offset(in, nullptr, 0, P, 0, 1, out) == 0;
     },
     true},
    // The centre comes back as a short line from it, so that runs compare.
    {"kv_fillet_crv_crv", sweep_circle,
     [](KV_OB* in, KV_OB** out) {
         const double a[3] = {-3, 1.2, 0}, b[3] = {3, 1.2, 0};
         KV_OB* line = kv_bs_line(a, b, 3);
         const double pa[3] = {0.6, 0.8, 0}, pb[3] = {1, 1.2, 0};
         double C[3] = {}, s = 0, t = 0;
         const bool ok = line && kv_fillet_crv_crv(in, line, nullptr, 0.25, pa, pb, C, &s, &t) == 0;
         if (line) kv_delete(&line);
         if (!ok) return false;
         const double E[3] = {C[0] + 1, C[1], C[2]};
         *out = kv_bs_line(C, E, 3);
         return *out != nullptr;
     },
     true},
    // Two cubics: the offsets' crossing sharpened by local searches.
    {"kv_fillet_crv_crv, two cubics",
     [] { return (KV_OB*)make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 1.5, 0.5, 3, 0.5, 4.5, 0}); },
     [](KV_OB* in, KV_OB** out) {
         // Made under the sweep too: a failed build is a failed run.
         KV_SPLINE* bs = kv_bld_bs_knots(2, nullptr, nullptr, KV_BS_GENERAL, 3, 1, 0, 0, 1);
         if (!bs) return false;
         const double P[4][2] = {{0, 0}, {0.6, 1.5}, {0.2, 3}, {1, 4.5}};
         KV_NODE* x = bs->node0;
         for (int i = 0; i < 4; ++i, x = x->next) x->Pw[0] = P[i][0], x->Pw[1] = P[i][1];
         kv_bs_set_box(bs);
         KV_OB* other = bs;
         const double pa[3] = {2.7, 0.36, 0}, pb[3] = {0.4752, 2.7, 0};
         double C[3] = {}, s = 0, t = 0;
         const bool ok = other && kv_fillet_crv_crv(in, other, nullptr, 0.5, pa, pb, C, &s, &t) == 0;
         if (other) kv_delete(&other);
         if (!ok) return false;
         const double E[3] = {C[0] + 1, C[1], C[2]};
         *out = kv_bs_line(C, E, 3);
         return *out != nullptr;
     },
     true},
    // Knot removal takes a failed allocation for a refusal: a run may keep a
    // knot the clean run removed, so results are not compared.
    {"kv_crv_to_face_uv", arc_on_cylinder,
     [](KV_OB* in, KV_OB** out) { return face_uv_run(sweep_cylinder(), in, out); }, true, false},
    {"kv_crv_to_face_uv across a kink", [] { return line_then_arc(3); },
     [](KV_OB* in, KV_OB** out) { return face_uv_run(sweep_plane(), in, out); }, true, false},
    {"kv_crv_to_srf_uv", uv_on_cylinder, srf_uv_run, true, false},
    {"kv_crv_to_srf_uv across a kink", [] { return line_then_arc(2); }, srf_uv_run, true, false},
    {"kv_crv_to_srf_uv, an iso-line", iso_on_cylinder, srf_uv_run, true, true},
    {"kv_crv_to_srf_uv, a straight iso-line", straight_iso_on_cylinder, srf_uv_run, true, true},
    {"kv_te_split on an edge with a twin", [] { return (KV_OB*)kvtest::cube_shell(); },
     [](KV_OB* in, KV_OB**) {
         KV_TEDGE* te = nullptr;
         for (KV_TEDGE* e : kvtest::shell_edges((KV_SHELL*)in))
             if (e->edge && e->twin) {
                 te = e;
                 break;
             }
         double d[2];
         kv_domain(te->edge, d);
         const double t = d[0] + 0.4 * (d[1] - d[0]);
         double to = 0, tt = 0;
         if (kv_te_pedge_param(te, t, &to, &tt) != 0) return false;
         return kv_te_split(te, t, to, tt) == 0;
     },
     true},
    // Both edges split, one pair: a failure leaves both faces as they were.
    {"kv_te_twin_overlap",
     [] {
         return (KV_OB*)kvtest::plane_pair_shell({0, 0, 2, 0, 2, 1, 0, 1}, {3, 0, 1, 0, 1, -1, 3, -1});
     },
     twin_first_edges,
     true},
    // A's curves of two members each (cut at different places), B along
    // A's middle third: A split twice, once inside each member.
    {"kv_te_twin_overlap, members",
     [] {
         KV_SHELL* sh = kvtest::plane_pair_shell({0, 0, 3, 0, 3, 1, 0, 1}, {2, 0, 1, 0, 1, -1, 2, -1});
         KV_TEDGE* a = sh->face0->ob->te0;
         const double p0[3] = {0, 0, 0}, p1[3] = {3, 0, 0};
         KV_OB* old[2] = {a->edge, (KV_OB*)a->pedge};
         KV_CURVE* c[2] = {};
         for (int k = 0; k < 2; ++k) {
             KV_OB* rest = (KV_OB*)kv_crv_line_t(0, 1, p0, p1, 3 - k);
             c[k] = kv_crv_append(kv_crv_split((KV_CURVE*)rest, k ? 0.4 : 0.55), (KV_CURVE*)rest);
             kv_delete(&rest);
             kv_obj_box((KV_OB*)c[k]);
             kv_delete(&old[k]);
         }
         a->edge = (KV_OB*)c[0];
         a->pedge = c[1];
         return (KV_OB*)sh;
     },
     twin_first_edges,
     true},
    {"kv_face_triangle", any_input,
     [](KV_OB*, KV_OB** out) {
         const double p0[3] = {0, 0, 0}, p1[3] = {2, 0.5, 0}, p2[3] = {1, 2, 1};
         return (*out = (KV_OB*)kv_face_triangle(p0, p1, p2)) != nullptr;
     },
     true},
    {"kv_shell_wedge", any_input,
     [](KV_OB*, KV_OB** out) {
         const double b0[3] = {0, 0, 0}, b1[3] = {1, 0, 0}, b2[3] = {0, 1, 0};
         const double t0[3] = {0, 0, 1}, t1[3] = {1, 0, 1.2}, t2[3] = {0, 1, 0.9};
         const double* p[6] = {b0, b1, b2, t0, t1, t2};
         return (*out = (KV_OB*)kv_shell_wedge(p)) != nullptr;
     },
     true},
    {"kv_shell_prism_sides, heap array", any_input,
     [](KV_OB*, KV_OB** out) {
         double pb[3 * 17], pt[3 * 17];
         const double* base[17];
         const double* top[17];
         for (int i = 0; i < 17; ++i) {
             const double a = 0.3695 * i;
             pb[3 * i] = std::cos(a);
             pb[3 * i + 1] = std::sin(a);
             pb[3 * i + 2] = 0;
             pt[3 * i] = pb[3 * i];
             pt[3 * i + 1] = pb[3 * i + 1];
             pt[3 * i + 2] = 1 + 0.01 * i;
             base[i] = pb + 3 * i;
             top[i] = pt + 3 * i;
         }
         return (*out = (KV_OB*)kv_shell_prism_sides(17, base, top)) != nullptr;
     },
     true},
    {"kv_crv_set_pt_tan_at at a joint",
     [] {
         KV_CURVE* c = kv_crv_from_bs(
             make_spline(2, 3, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 1, 2, 2, 2, 3, 0, 4, 1}));
         kv_crv_add_bs(c, make_spline(2, 3, {2, 2, 2, 3, 4, 4, 4},
                                      {4, 1, 5, 2, 6, 1, 7, 0, 8, 1}));
         return (KV_OB*)c;
     },
     [](KV_OB* in, KV_OB**) {
         const double P[2] = {4.2, 1.4}, U[2] = {1, 1}, W[2] = {1, -1};
         double t = 2;
         return kv_crv_set_pt_tan_at((KV_CURVE*)in, &t, P, U, W) == 0;
     },
     true},
    {"kv_fit_ssx_refine, half circle in two levels", cylinder_surface, sweep_fit_ssx, true},
    {"kv_xss_fit_chains with three chains", periodic_cylinder, sweep_xss_fit, true},
    {"kv_pcrv_fit_cubic, arc", any_input,
     [](KV_OB*, KV_OB** out) { return sweep_pcrv_fit(false, 2.5, out); }, true},
    {"kv_pcrv_fit_cubic, closed circle", any_input,
     [](KV_OB*, KV_OB** out) { return sweep_pcrv_fit(false, 2 * 3.141592653589793, out); }, true},
    {"kv_pcrv_fit_conic, arc", any_input,
     [](KV_OB*, KV_OB** out) { return sweep_pcrv_fit(true, 2.5, out); }, true},
    {"kv_pcrv_fit_conic, closed circle", any_input,
     [](KV_OB*, KV_OB** out) { return sweep_pcrv_fit(true, 2 * 3.141592653589793, out); }, true},
    {"kv_fit_crv_evaluator, general", any_input,
     [](KV_OB*, KV_OB** out) { return sweep_fit_crv(false, out); }, true},
    {"kv_fit_crv_evaluator, intersection mode", any_input,
     [](KV_OB*, KV_OB** out) { return sweep_fit_crv(true, out); }, true},
    {"kv_ssi_fit_trace, run of three sections", any_input,
     [](KV_OB*, KV_OB** out) { return sweep_ssi_fit(false, out); }, true},
    {"kv_ssi_fit_branch, circle arc", any_input,
     [](KV_OB*, KV_OB** out) { return sweep_ssi_fit(true, out); }, true},
    {"kv_sp_array_new", any_input,
     [](KV_OB*, KV_OB** out) { return (*out = kv_sp_array_new(4, 3, 2)) != nullptr; }, true},
    made_by("kv_copy of a point grid", point_grid, kv_copy),
    made_by("write to and read from a memory buffer, point grid", point_grid, through_buffer),
    {"kv_cp_list_from_pts3", any_input,
     [](KV_OB*, KV_OB** out) {
         const double pts[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
         KV_CP_LIST* l = nullptr;
         const int r = kv_cp_list_from_pts3(3, pts, &l);
         *out = l;
         return r == 0;
     },
     true},
    {"kv_cp_list_add_sorted", any_input,
     [](KV_OB*, KV_OB** out) {
         KV_CP_LIST* l = nullptr;
         for (double x : {1.0, 3.0, 2.0})
             if (kv_cp_list_add_sorted(x, &l) != 0) {
                 kv_cp_list_free(&l);
                 return false;
             }
         *out = l;
         return true;
     },
     true},
    {"kv_x_bnd_uline",
     [] { return (KV_OB*)kvtest::natural_face(kvtest::plane_srf(0, 2, 0, 1), 1); },
     [](KV_OB* in, KV_OB** out) {
         KV_CP_LIST* cross = nullptr;
         int flag = 0;
         kv_x_bnd_uline(0.5, static_cast<KV_FACE*>(in)->ob, &cross, nullptr, &flag);
         if (flag || !cross || cross->n != 2) {
             kv_cp_list_free(&cross);
             return false;
         }
         *out = cross;
         return true;
     },
     true},
    {"kv_crv_uface",
     [] { return (KV_OB*)kvtest::natural_face(kvtest::plane_srf(0, 4, 0, 4), 1); },
     [](KV_OB* in, KV_OB** out) {
         KV_FACE* face = static_cast<KV_FACE*>(in);
         int status = 0;
         KV_CURVE* crv = kv_crv_uface(1.5, face->srf, face->ob, &status);
         if (!crv) {
             EXPECT_NE(status, 0);
             return false;
         }
         EXPECT_EQ(crv->nbs, 1);
         *out = crv;
         return true;
     },
     true},
    {"kv_bld_point", any_input,
     [](KV_OB*, KV_OB** out) { return (*out = kv_bld_point(3, nullptr)) != nullptr; }, true},
    made_by("kv_copy of a list of point lists", point_lists, kv_copy),
    made_by("write to and read from a file, list of point lists", point_lists, through_file),
    made_by("kv_copy of a curve list", curve_list, kv_copy),
    made_by("kv_copy of a surface-surface final header", xss3d_input, kv_copy),
    made_by("kv_copy of a curve-surface header", xcs_input, kv_copy),
    made_by("kv_copy of a curve-curve header", xcc_input, kv_copy),
    {"kv_xcs_merge_pts into a copied header", xcs_input, merged_finds, true},
    xcs_anl_row("kv_x_cs_bs_spans, rational cubic across a cylinder", false),
    xcs_anl_row("kv_x_cs_bs_spans, rational degree 7 across a torus", true),
    cnor_row("kv_cnor_spec, torus and torus", true),
    cnor_row("kv_cnor_spec, cone and cone", false),
    // A failing curve-surface intersection stops the seeds with 0.
    {"kv_xss_knot_iso_pts", any_input,
     [](KV_OB*, KV_OB**) {
         static KV_SURFACE* s[2] = {};
         if (!s[0]) {
             int st = 0;
             const double P[3] = {0, 0, -1}, Q[3] = {0, 0, 2}, a[3] = {-2, -2, 0.5}, b[3] = {2, -2, 0.5},
                          c[3] = {-2, 2, 0.5};
             s[0] = kv_srf_cylinder(P, Q, 1, &st);
             s[1] = kv_srf_plane_3pt(a, b, c);
         }
         KV_XSS_PTS pts;
         int status = 0;
         const int n = kv_xss_knot_iso_pts(s[0], s[1], &pts, &status);
         if (status) {
             EXPECT_EQ(n, 0);
         } else {
             EXPECT_GT(n, 0);
             EXPECT_EQ(n, pts.n);
         }
         kv_xss_pts_free(&pts);
         return status == 0;
     },
     true},
    // Two equal spheres, the first one's form not yet cached: a failed
    // cache leaves the second-order test to find the overlap (-1).
    {"kv_xss_local_overlap, equal spheres",
     [] {
         int st = 0;
         const double C[3] = {0.2, 0.1, -0.3};
         return (KV_OB*)kv_srf_sphere(C, 1.5, &st);
     },
     [](KV_OB* in, KV_OB**) {
         static KV_SURFACE* b = nullptr;
         if (!b) {
             int st = 0;
             const double C[3] = {0.2, 0.1, -0.3};
             b = kv_srf_sphere(C, 1.5, &st);
             kv_srf_form(b);
         }
         const double uv[2] = {0.7, 0.4};
         int st = 0;
         const int r = kv_xss_local_overlap(uv, (KV_SURFACE*)in, uv, b, 1e-6, &st);
         EXPECT_EQ(st, 0);
         EXPECT_NE(r, 0);
         return r == 1;
     },
     false},
    {"kv_bld_xss3d", any_input,
     [](KV_OB*, KV_OB**) {
         static KV_SURFACE* a = nullptr;
         if (!a) {
             int st = 0;
             const double C[3] = {0, 0, 0};
             a = kv_srf_sphere(C, 1, &st);
         }
         KV_CRVS_LIST* given = kv_bld_crvl(nullptr);
         if (!given) return false;
         KV_XSS_3D_HEADER* h = kv_bld_xss3d(a, a, nullptr, nullptr, given, 0.5);
         if (!h) {
             KV_OB* g = given;
             kv_delete(&g);
             return false;
         }
         const bool ok = h->x_crvs && h->x_pts && h->x_crvs_ov == given && h->x_pts->dim == 3;
         EXPECT_TRUE(ok);
         kv_free_xss3d(&h);
         return ok;
     },
     true},
    xss_pln_row(),
    xss_ovl_row(),
    xss_ovl_hdr_row(),
    xss_sph_row(),
    xss_sing_row(false),
    xss_sing_row(true),
    xss_pair_row("kv_x_sph_cyl, coaxial: two circles", xss_srf<1>, xss_srf<0>,
                 [](KV_XSS_3D_HEADER* h, int* e) { return kv_x_sph_cyl(h, 0, e); }, 3),
    xss_pair_row("kv_x_cyl_pln, oblique plane: ellipse arcs", xss_srf<0>, xss_srf<2>,
                 [](KV_XSS_3D_HEADER* h, int* e) { return kv_x_cyl_pln(h, 0, e); }, 2),
    xss_pair_row("kv_x_sph_cne, sphere on the axis: two circles", xss_srf<3>, xss_srf<4>,
                 [](KV_XSS_3D_HEADER* h, int* e) { return kv_x_sph_cne(h, 1, e); }, 2),
    knot_iso_pts_row<kv_xss_knot_iso_pts>("kv_xss_knot_iso_pts, more seeds than the first allocation"),
    knot_iso_pts_row<seeds_quad>("kv_xss_knot_iso_pts_quad, more seeds than the first allocation"),
    {"kv_bs_arc_chain, three arcs round the circle", any_input,
     [](KV_OB*, KV_OB** out) {
         const double P[3] = {1, 2, 3}, N[3] = {0, 0, 1}, S[3] = {3, 2, 3}, ends[3] = {0.5, 2.0, 6.283185307179586};
         return (*out = (KV_OB*)kv_bs_arc_chain(P, N, 2, S, ends, 3)) != nullptr;
     },
     true},
    made_by("kv_copy of a surface list", surface_list, kv_copy),
    made_by("write to and read from a memory buffer, surface list", surface_list, through_buffer),
    form_of("kv_srf_form, surface of revolution", 6),
    form_of("kv_srf_form, torus", 5),
    made_by("kv_copy of a spline", cubic_input, kv_copy),
    // Record, box and both members in one block: the block failing fails
    // the copy, with nothing left behind.
    made_by("kv_copy of a curve of two members", [] { return line_then_arc(3); }, kv_copy),
    // The pooled copy carries a record sharing the data; it goes back to
    // the pool here.
    {"kv_bez_copy of a procedural spline", procedural_spline,
     [](KV_OB* in, KV_OB**) {
         KV_SPLINE* b = kv_bez_copy((KV_SPLINE*)in, nullptr);
         const bool ok = b && kv_bs_is_prc(b);
         kv_bez_free(&b);
         return ok;
     },
     true},
    made_by("kv_copy of a procedural surface", procedural_surface, kv_copy),
    made_by("write to and read from a memory buffer", cubic_input, through_buffer),
    knot_inserted("kv_bs_insert_knot, open", clamped_cubic, 1.5, 3),
    knot_inserted("kv_bs_insert_knot, periodic", periodic_cubic, 0.25, 2),
    made_by("kv_copy of a periodic spline", periodic_input, kv_copy),
    {"kv_bs_copy", periodic_input,
     [](KV_OB* in, KV_OB** out) {
         return (*out = kv_bs_copy((KV_SPLINE*)in, nullptr, nullptr)) != nullptr;
     },
     true},
    {"kv_bs_sub", [] { return (KV_OB*)clamped_cubic(); },
     [](KV_OB* in, KV_OB** out) { return (*out = kv_bs_sub(0.5, 3.5, (KV_SPLINE*)in)) != nullptr; },
     true},
    {"kv_bs_same_knots", [] { return (KV_OB*)clamped_cubic(); },
     [](KV_OB* in, KV_OB** out) {
         return (*out = kv_bs_same_knots((KV_SPLINE*)in, 3, nullptr, nullptr, 0, 0, 0, 1e-10)) !=
                nullptr;
     },
     true, false},
    {"kv_bld_bs_knots", any_input,
     [](KV_OB*, KV_OB** out) {
         return (*out = kv_bld_bs_knots(3, nullptr, nullptr, 0, 3, 5, 1, 0, 1)) != nullptr;
     },
     true},
    {"kv_bld_bs_knots, periodic", any_input,
     [](KV_OB*, KV_OB** out) {
         return (*out = kv_bld_bs_knots(2, nullptr, nullptr, 0, 2, 4, 0, 2, 1)) != nullptr;
     },
     true},
    {"kv_bs_interp_cub", [] { return wavy_points(9, false); },
     [](KV_OB* in, KV_OB** out) {
         int err = 0;
         return (*out = kv_bs_interp_cub((KV_CP_LIST*)in, nullptr, 1, nullptr, 3, 2, &err)) !=
                nullptr;
     },
     true},
    {"kv_bs_interp_cub_per", [] { return wavy_points(9, true); },
     [](KV_OB* in, KV_OB** out) {
         int err = 0;
         return (*out = kv_bs_interp_cub_per((KV_CP_LIST*)in, 0, &err)) != nullptr;
     },
     true},
    {"kv_bld_cubic_bez", any_input,
     [](KV_OB*, KV_OB** out) {
         KV_CUBIC_BEZ r = {kP1, kP2, kP3, kP1, 0.5, 2.0, 0.0, 1.5, 3};
         return (*out = kv_bld_cubic_bez(&r)) != nullptr;
     },
     true},
    {"kv_bs_fit_pts", [] { return wavy_points(40, false); },
     [](KV_OB* in, KV_OB** out) {
         int err = 0;
         return (*out = kv_bs_fit_pts((KV_CP_LIST*)in, 0.01, nullptr, 0, nullptr, 0, 0, &err)) !=
                nullptr;
     },
     true},
    {"kv_bs_fit_pts_per", [] { return wavy_points(40, true); },
     [](KV_OB* in, KV_OB** out) {
         int err = 0;
         return (*out = kv_bs_fit_pts_per((KV_CP_LIST*)in, 0.01, 0, &err)) != nullptr;
     },
     true},
    {"kv_bs_refit", [] { return (KV_OB*)clamped_cubic(); },
     [](KV_OB* in, KV_OB** out) {
         int err = 0;
         return (*out = kv_bs_refit((KV_SPLINE*)in, 0.05, &err)) != nullptr;
     },
     true},
    // A tolerance fine enough that the refit checks its result between the
    // samples (a failed check must fail the refit, not pass it unchecked).
    {"kv_bs_refit, a 2-D arc at 1e-3",
     [] {
         const double A[2] = {1, 0}, B[2] = {0.7071067811865476, 0.7071067811865476}, C[2] = {0, 1};
         int st = 0;
         return (KV_OB*)kv_bs_arc_3pt(A, B, C, 2, &st);
     },
     [](KV_OB* in, KV_OB** out) {
         int err = 0;
         return (*out = kv_bs_refit((KV_SPLINE*)in, 1e-3, &err)) != nullptr;
     },
     true},
    {"kv_bs_hermite", any_input, [](KV_OB*, KV_OB** out) { return (*out = hermite3()) != nullptr; },
     true},
    {"kv_bs_line", any_input,
     [](KV_OB*, KV_OB** out) { return (*out = kv_bs_line(kP1, kP2, 3)) != nullptr; }, true},
    {"kv_crv_line", any_input,
     [](KV_OB*, KV_OB** out) { return (*out = kv_crv_line(kP1, kP3, 3)) != nullptr; }, true},
    {"kv_line", any_input,
     [](KV_OB*, KV_OB** out) {
         KV_SPLINE* bs = nullptr;
         const bool ok = kv_line(kP1, kP2, &bs) == 0;
         *out = bs;
         return ok;
     },
     true},
    {"kv_arc_center_deg", any_input,
     [](KV_OB*, KV_OB** out) {
         const double O[3] = {0, 0, 0}, N[3] = {0, 0, 1};
         KV_SPLINE* bs = nullptr;
         const bool ok = kv_arc_center_deg(O, kP1, N, 0, 200, &bs) == 0;
         *out = bs;
         return ok;
     },
     true},
    {"kv_crv_arc_3pt", any_input,
     [](KV_OB*, KV_OB** out) {
         int st = -1;
         *out = kv_crv_arc_3pt(kP1, kP2, kP3, 3, &st);
         return *out != nullptr;
     },
     true},
    {"kv_crv_circle_3pt", any_input,
     [](KV_OB*, KV_OB** out) {
         int st = -1;
         *out = kv_crv_circle_3pt(kP1, kP2, kP3, 2, &st);
         return *out != nullptr;
     },
     true},
    {"kv_bs_conic_arc", any_input,
     [](KV_OB*, KV_OB** out) {
         return (*out = kv_bs_conic_arc(kP1, kP2, kP3, 0.4, nullptr, nullptr, 3, -1)) != nullptr;
     },
     true},
    {"kv_bld_srf", any_input,
     [](KV_OB*, KV_OB** out) {
         return (*out = kv_bld_srf(3, 0, 3, 2, 4, 3, 1, 0, 0, 0)) != nullptr;
     },
     true, false},
    {"kv_bld_srf_bez", any_input,
     [](KV_OB*, KV_OB** out) { return (*out = kv_bld_srf_bez(3, 0, 3, 3, 0, 0, 0, 0)) != nullptr; },
     true, false},
    {"kv_bld_srf_data", any_input,
     [](KV_OB*, KV_OB** out) {
         int st = 1;
         *out = kv_bld_srf_data(3, 4, nullptr, 2, 3, nullptr, 0, 0, nullptr, 3, 0, &st);
         EXPECT_TRUE(*out ? st == 0 : st == -8) << st;
         return *out != nullptr;
     },
     true, false},
    {"kv_bld_srf_kn_2bs", [] { return (KV_OB*)periodic_cubic(); },
     [](KV_OB* in, KV_OB** out) {
         return (*out = kv_bld_srf_kn_2bs(3, (KV_SPLINE*)in, (KV_SPLINE*)in)) != nullptr;
     },
     true, false},
    made_by("kv_copy of a surface", cylinder_surface, kv_copy),
    made_by("write to and read from a memory buffer, surface", cylinder_surface, through_buffer),
    made_by(
        "write to and read from a file, sphere",
        [] {
            const double c[3] = {1, 2, 3};
            return (KV_OB*)kvtest::make_srf(kvtest::sphere_data(2.0, c));
        },
        through_file),
    {"kv_srf_ins_knot_u", grid_srf,
     [](KV_OB* in, KV_OB**) {
         const int r = kv_srf_ins_knot_u(1.5, 1, (KV_SURFACE*)in, 1e-10);
         EXPECT_TRUE(r == 1 || r == KV_SRF_INSERT_NO_MEMORY) << r;
         return r == 1;
     },
     true},
    {"kv_srf_set_vknots_uniform", grid_srf,
     [](KV_OB* in, KV_OB**) { return kv_srf_set_vknots_uniform((KV_SURFACE*)in) == 3.0; }, true},
    {"kv_srf_iso_bs_u", grid_srf,
     [](KV_OB* in, KV_OB** out) {
         return (*out = kv_srf_iso_bs_u(1.3, (KV_SURFACE*)in, nullptr)) != nullptr;
     },
     true},
    {"kv_srf_side_bs", grid_srf,
     [](KV_OB* in, KV_OB** out) { return (*out = kv_srf_side_bs((KV_SURFACE*)in, 2)) != nullptr; },
     true},
    {"kv_srf_side_uvcrv", grid_srf,
     [](KV_OB* in, KV_OB** out) {
         return (*out = kv_srf_side_uvcrv((KV_SURFACE*)in, 3)) != nullptr;
     },
     true},
    {"kv_bld_srf_tube", surface_and_rail,
     [](KV_OB* in, KV_OB** out) {
         *out = (KV_OB*)kv_bld_srf_tube((KV_SURFACE*)kv_get_component(in, 0),
                                        (KV_SPLINE*)kv_get_component(in, 1), 0, nullptr, 0.25,
                                        0, 6.283185307179586, nullptr);
         return *out != nullptr;
     },
     true},
    {"kv_bld_srf_tube, side of the surface", grid_srf,
     [](KV_OB* in, KV_OB** out) {
         *out = (KV_OB*)kv_bld_srf_tube((KV_SURFACE*)in, nullptr, 1, nullptr, 0.25, 0, 3.0,
                                        nullptr);
         return *out != nullptr;
     },
     true},
    {"kv_bld_srf_prc", grid_srf,
     [](KV_OB* in, KV_OB**) {
         KV_SURFACE* s = (KV_SURFACE*)in;
         KV_SRF_PRC* r =
             kv_bld_srf_prc(s, 0, 0, nullptr, nullptr, sweep_cylinder, nullptr, nullptr);
         if (!r) return false;
         if (kv_prop_set(&s->props, r, KV_PROP_SRF_PRC, sizeof(KV_SRF_PRC), 1) != 1) {
             kv_srf_prc_free(&r);
             return false;
         }
         return true;
     },
     true},
    {"kv_srf_prc_iso_crv", [] { return with_cylinder_procedure((KV_SURFACE*)grid_srf()); },
     [](KV_OB* in, KV_OB** out) {
         return (*out = kv_srf_prc_iso_crv((KV_SURFACE*)in, nullptr, 0, 1.3)) != nullptr;
     },
     true},
    // The second surface's build is part of the run.
    {"kv_srf_prc_split", cylinder_patch,
     [](KV_OB* in, KV_OB** out) {
         KV_SURFACE* second = kv_bld_srf_bez(3, 0, 3, 3, 0, 0, 0, 0);
         if (!second) return false;
         if (kv_srf_prc_split((KV_SURFACE*)in, 0, 0.4, second) != 0) {
             kv_free_srf(&second);
             return false;
         }
         *out = (KV_OB*)second;
         return true;
     },
     true},
    {"kv_srf_split", grid_srf,
     [](KV_OB* in, KV_OB** out) {
         KV_SURFACE* s = (KV_SURFACE*)in;
         KV_SURFACE* high = nullptr;
         const int r = kv_srf_split(2.5, 1, &s, &high);
         *out = high;
         return r == 0 && high;
     },
     false},
    made_by("write to and read from a file, periodic spline", periodic_input, through_file),
    made_by(
        "write to and read from a memory buffer, curve",
        [] {
            int st = -1;
            return (KV_OB*)kv_crv_circle_3pt(kP1, kP2, kP3, 2, &st);
        },
        through_buffer),
    made_by("kv_srf_natural_bnd with edges", grid_patch,
            [](KV_OB* in) -> KV_OB* { return kv_srf_natural_bnd((KV_SURFACE*)in, 1); }),
    made_by("kv_srf_natural_bnd without edges", grid_patch,
            [](KV_OB* in) -> KV_OB* { return kv_srf_natural_bnd((KV_SURFACE*)in, 0); }),
    of_boundary("kv_copy of a boundary", kv_copy),
    of_boundary("write to and read from a file, boundary", through_file),
    made_by("kv_copy of a face, sphere", sphere_face, kv_copy),
    made_by("kv_copy of a shell, cube", cube_input, kv_copy),
    made_by("kv_copy of a part", two_shell_part, kv_copy),
    made_by("kv_copy of an assembly", assembly, kv_copy),
    made_by("write to and read from a memory buffer, face", sphere_face, through_buffer),
    made_by("write to and read from a memory buffer, shell", cube_input, through_buffer),
    made_by("write to and read from a file, assembly", assembly, through_file),
    made_by("GK_ReadKvObject of a shell, cube", cube_input, through_chunk),
    made_by(
        "GK_ReadKvObject of a shell, sphere", [] { return (KV_OB*)kvtest::sphere_shell(); },
        through_chunk),
    made_by(
        "GK_ReadKvObject of a curve", [] { return (KV_OB*)kv_crv_from_bs(clamped_cubic()); },
        through_chunk),
    made_by("GK_ReadKvObject of a surface", grid_patch, through_chunk),
    made_by("GK_ReadKvObject of a long rational curve, staged", long_rational_curve,
            through_staged_chunk),
    made_by("GK_ReadKvObject of a shell, cube, staged", cube_input, through_staged_chunk),
    made_by("GK_ReadKvObject of a spline read whole from a heap block", long_rational_spline,
            through_chunk),
    made_by("GK_WriteKvObject of a spline gathered in a heap block", long_rational_spline,
            written_gathered),
    {"GK_ConvertBezierToKV_SPLINE", any_input,
     [](KV_OB*, KV_OB** out) {
         static double cv[] = {0, 0, 1, 1, 2, 2, 2, 0, 1};
         return GK_ConvertBezierToKV_SPLINE(2, 1, 3, cv, (KV_SPLINE**)out) == 0;
     },
     true},
    primitive_sweep<GK_Block>("GK_ConvertBlockToKV_SHELL, extruded", GK_ConvertBlockToKV_SHELL,
                              [] { return block_sweep(0); }),
    primitive_sweep<GK_Block>("GK_ConvertBlockToKV_SHELL, collapsed side",
                              GK_ConvertBlockToKV_SHELL, [] { return block_sweep(1); }),
    primitive_sweep<GK_Block>("GK_ConvertBlockToKV_SHELL, hexahedron", GK_ConvertBlockToKV_SHELL,
                              [] { return block_sweep(2); }),
    primitive_sweep<GK_Frustrum>("GK_ConvertFrustrumToKV_SHELL", GK_ConvertFrustrumToKV_SHELL,
                                 [] {
                                     GK_Frustrum F{};
                                     placement_sweep(F.xform);
                                     F.height = 3;
                                     F.rx[0] = F.ry[0] = 2;
                                     F.rx[1] = F.ry[1] = 1;
                                     return F;
                                 },
                                 false),
    primitive_sweep<GK_Slab>("GK_ConvertSlabToKV_SHELL", GK_ConvertSlabToKV_SHELL,
                             [] {
                                 static double pts[7][2] = {{0, 0}, {4, 0}, {4, 1}, {5, 1},
                                                            {4, 2}, {0, 2}, {0, 0}};
                                 static unsigned char arcs[4] = {0, 1, 0, 0};
                                 GK_Slab S{};
                                 placement_sweep(S.xform);
                                 S.height = 2;
                                 S.segment_count = 4;
                                 S.point_count = 7;
                                 S.point = pts;
                                 S.is_arc = arcs;
                                 return S;
                             }),
    primitive_sweep<GK_Fillet>("GK_ConvertFilletToKV_SHELL, revolved with caps",
                               GK_ConvertFilletToKV_SHELL,
                               [] {
                                   const double w = std::sqrt(0.5);
                                   static double cv[12] = {3, 0, 0, 1, 2 * w, 0, 0, w, 2, 0, 1, 1};
                                   static double knot[4] = {0, 0, 1.5707963267948966, 1.5707963267948966};
                                   GK_Fillet F{};
                                   placement_sweep(F.xform);
                                   F.a = 1.5707963267948966;
                                   F.revolve = 1;
                                   F.start_normal[2] = -1;
                                   F.end_normal[2] = 1;
                                   F.corner[0] = 2;
                                   F.profile = GK_NURB{3, 1, 3, 3, cv, knot};
                                   return F;
                               },
                               false),
    {"AddPlanarCapKV_FACE", open_cone_sweep,
     [](KV_OB* in, KV_OB**) {
         KV_TEDGE* te = ((KV_SHELL*)in)->face0->ob->te0;
         return AddPlanarCapKV_FACE(1, &te) == 0;
     },
     true},
    made_by("kv_copy of a plate", plate_sweep, kv_copy),
    made_by("write to and read from a memory buffer, plate", plate_sweep, through_buffer),
    made_by("write to and read from a file, plate", plate_sweep, through_file),
    {"GK_ConvertNurbToKV_SPLINE", any_input,
     [](KV_OB*, KV_OB** out) {
         static double cv[] = {0, 0, 0, 1, 2, 4, 0, 2, 4, 0, 2, 2, 6, 3, 1, 1};
         static double knot[] = {0, 0, 1, 2, 2};
         const GK_NURB n = {3, 1, 3, 4, cv, knot};
         return GK_ConvertNurbToKV_SPLINE(&n, (KV_SPLINE**)out) == 0;
     },
     true},
    {"GK_ConvertPointsToNurb", any_input,
     [](KV_OB*, KV_OB** out) {
         static const double pts[] = {0, 0, 0, 1, 2, 0, 3, 1, 1, 4, -1, 0, 6, 0, 2, 7, 2, 1};
         static const double T0[] = {0, 1, 0};
         GK_NURB* n = nullptr;
         if (GK_ConvertPointsToNurb(3, 6, pts, 0.001, 0, T0, nullptr, 2, &n) != 0) return false;
         const int rc = GK_ConvertNurbToKV_SPLINE(n, (KV_SPLINE**)out);
         free(n->cv);
         free(n->knot);
         free(n);
         return rc == 0;
     },
     true},
    {"GK_ConvertNurbSrfToKV_SURFACE", any_input,
     [](KV_OB*, KV_OB** out) {
         static double cv[] = {0, 0, 0, 0, 1, 0, 0, 2, 1, 1, 0, 0, 1, 1, 1, 1, 2, 0};
         static double ku[] = {0, 1}, kv[] = {0, 0, 1, 1};
         const GK_NURBSRF s = {3, 0, {2, 3}, {2, 3}, {ku, kv}, cv};
         return GK_ConvertNurbSrfToKV_SURFACE(&s, (KV_SURFACE**)out) == 0;
     },
     true},
    {"kv_convert_to_crv of a spline", [] { return (KV_OB*)clamped_cubic(); },
     [](KV_OB* in, KV_OB** out) { return kv_convert_to_crv(in, out) == 0; }, true},
    // A kink cut refused for memory fails the conversion: a run that
    // succeeds has every member the clean run has.
    {"kv_convert_spline_to_crv of a copy with two kinks",
     [] { return (KV_OB*)make_spline(2, 1, {0, 1, 2, 3}, {0, 0, 1, 0, 1, 1, 2, 1}); },
     [](KV_OB* in, KV_OB** out) {
         auto* taken = (KV_SPLINE*)kv_copy(in);
         if (!taken) return false;
         const int rc = kv_convert_spline_to_crv(&taken, out);
         if (taken) kv_delete((KV_OB**)&taken);
         return rc == 0;
     },
     true},
    {"kv_convert_to_face of a surface", grid_patch,
     [](KV_OB* in, KV_OB** out) { return kv_convert_to_face(in, (KV_FACE**)out) == 0; }, true,
     false},
    {"kv_shell_from_srf", grid_patch, shell_of_copy, true, false},
    {"kv_crv_to_crvl of a connected curve", [] { return (KV_OB*)kv_crv_from_bs(clamped_cubic()); },
     [](KV_OB* in, KV_OB** out) {
         KV_CRVS_LIST* list = nullptr;
         const bool ok = kv_crv_to_crvl(0, (KV_CURVE*)in, 0, &list) == list && list && list->n == 1;
         if (!ok) kv_crvl_free(&list);  // made before the failure: the caller's
         *out = list;
         return ok;
     },
     true},
    {"kv_crv_join2", [] { return (KV_OB*)kv_crv_from_bs(clamped_cubic()); },
     [](KV_OB* in, KV_OB** out) {
         const double a[2] = {7, 0}, b[2] = {9, 3};
         KV_OB* line = (KV_OB*)kv_crv_line_t(0, 1, a, b, 2);
         if (!line) return false;
         const int rc = kv_crv_join2(in, line, out);
         kv_delete(&line);
         return rc == 0;
     },
     true},
    {"kv_mirror_ob into a copy", [] { return (KV_OB*)kvtest::cube_shell(); },
     [](KV_OB* in, KV_OB** out) {
         const double p[3] = {0, 0, 0}, n[3] = {1, 0, 0};
         return kv_mirror_ob(in, p, n, out) == 0;
     },
     true},
    from_two_cubics("kv_srf_sum", kv_srf_sum),
    from_two_cubics("kv_srf_ruled",
                    [](KV_SPLINE* a, KV_SPLINE* b) { return kv_srf_ruled(a, b, 0, 1, 1); }),
    {"kv_srf_to_pt", cubic3_input,
     [](KV_OB* in, KV_OB** out) {
         const double P[3] = {1, 1, 5};
         return (*out = kv_srf_to_pt((KV_SPLINE*)in, P, 0, 1, 0, 1)) != nullptr;
     },
     true},
    {"kv_srf_extrude", cubic3_input,
     [](KV_OB* in, KV_OB** out) {
         const double D[3] = {0, 0, 1};
         return (*out = kv_srf_extrude((KV_SPLINE*)in, D, 2, 0, 0)) != nullptr;
     },
     true},
    {"kv_srf_4bs", cubic3_input,
     [](KV_OB* in, KV_OB** out) {
         KV_SPLINE* c0 = (KV_SPLINE*)in;
         const double a[3] = {0, 0, 0}, b[3] = {3, 0, 0.5}, c[3] = {3, 4, 0.5}, d[3] = {0, 4, 0};
         KV_SPLINE* c1 = kv_bs_line(b, c, 3);
         KV_SPLINE* c2 = kv_bs_line(d, c, 3);
         KV_SPLINE* c3 = kv_bs_line(a, d, 3);
         *out = kv_srf_4bs(c0, c1, c2, c3);
         KV_SPLINE* x[3] = {c1, c2, c3};
         for (KV_SPLINE* o : x) kv_delete((KV_OB**)&o);
         return *out != nullptr;
     },
     true},
    {"kv_convert_to_crv of a list", two_lines,
     [](KV_OB* in, KV_OB** out) { return kv_convert_to_crv(in, out) == 0; }, true},
    {"kv_convert_to_crv of a boundary", plane_face,
     [](KV_OB* in, KV_OB** out) { return kv_convert_to_crv(((KV_FACE*)in)->ob, out) == 0; },
     true},
    {"kv_convert_to_bs of a trimmed edge", plane_face,
     [](KV_OB* in, KV_OB** out) {
         return kv_convert_to_bs(((KV_FACE*)in)->ob->te0, (KV_SPLINE**)out) == 0;
     },
     true},
    {"kv_convert_to_srf of a face", plane_face,
     [](KV_OB* in, KV_OB** out) { return kv_convert_to_srf(in, (KV_SURFACE**)out) == 0; }, true},
    {"kv_extrude_face", plane_face,
     [](KV_OB* in, KV_OB** out) {
         const double D[3] = {0, 0, 1};
         return kv_extrude_face(in, D, (KV_SHELL**)out) == 0;
     },
     true},
    // The creased surface fails its own check (not tangent-continuous), so
    // it is not the sweep's input: the first, clean run makes it.
    {"kv_shell_from_srf with a crease", any_input,
     [](KV_OB*, KV_OB** out) {
         static KV_OB* const wall = kinked_wall();
         return shell_of_copy(wall, out);
     },
     true, false},
    {"kv_convert_to_shell of a face",
     [] { return (KV_OB*)kvtest::natural_face(kvtest::plane_srf(0, 1, 0, 1), 1); },
     [](KV_OB* in, KV_OB** out) { return kv_convert_to_shell(in, (KV_SHELL**)out) == 0; }, true},
    {"kv_sh_join_sh", two_sheets,
     [](KV_OB* in, KV_OB** out) {
         return kv_sh_join_sh(kv_get_component(in, 0), kv_get_component(in, 1),
                              (KV_SHELL**)out) == 0;
     },
     true},
    {"kv_sh_join_face", two_sheets,
     [](KV_OB* in, KV_OB** out) {
         KV_SHELL* right = (KV_SHELL*)kv_get_component(in, 1);
         return kv_sh_join_face(right->face0, kv_get_component(in, 0), (KV_SHELL**)out) == 0;
     },
     true},
    // An edit in place: every new curve is made before any is installed.
    {"kv_face_rebuild_edges",
     [] {
         // Its seam edges are twins on the face itself.
         return (KV_OB*)kvtest::natural_face(kvtest::make_srf(kvtest::cylinder_data(2, 3)), 1);
     },
     [](KV_OB* in, KV_OB**) { return kv_face_rebuild_edges((KV_FACE*)in, 0.01) == 0; }, true},
    {"kv_face_rebuild_edges, fitted triangle",
     [] {
         // The hypotenuse is fitted.
         const double p0[3] = {0, 0, 0}, p1[3] = {2, 0.5, 0}, p2[3] = {1, 2, 1};
         return (KV_OB*)kv_face_triangle(p0, p1, p2);
     },
     // On a copy: a fit that got round a failure may keep a knot the clean
     // run removed, so only a failure is compared (the copy unchanged).
     [](KV_OB* in, KV_OB** out) {
         KV_OB* copy = kv_copy(in);
         if (!copy) return false;
         if (kv_face_rebuild_edges((KV_FACE*)copy, 0.01) == 0) {
             *out = copy;
             return true;
         }
         EXPECT_EQ(kv_compare(copy, in), 0);
         kv_delete(&copy);
         return false;
     },
     true, false},
    // The slab record is the only heap the build takes: the homogeneous net
    // is read in place.
    {"kv_patch_bound_new and kv_bld_patch_bound, homogeneous patch",
     [] {
         kvtest::SrfData d;
         d.mu = d.mv = 3;
         d.ku = d.kv = {0, 0, 0, 1, 1, 1};
         d.rat = -1;
         for (int j = 0; j <= 3; ++j)
             for (int i = 0; i <= 3; ++i) {
                 const double w = 1 + 0.25 * ((i + j) % 3);
                 d.pts.insert(d.pts.end(), {w * i, w * j, w * 0.1 * i * j, w});
             }
         return (KV_OB*)kvtest::make_srf(d);
     },
     [](KV_OB* in, KV_OB**) {
         KV_PATCH_BOUND* b = kv_patch_bound_new();
         if (!b) return false;
         int err = 0;
         const int r = kv_bld_patch_bound((KV_SURFACE*)in, b, &err);
         kv_patch_bound_free(&b);
         return r == 0;
     },
     true},
    // A fresh record makes bez, then hom, then pow.
    {"kv_bisp_get_pow from a fresh rational span",
     [] {
         const double c[3] = {0, 0, 0};
         return (KV_OB*)kvtest::make_srf(kvtest::sphere_data(1, c));
     },
     [](KV_OB* in, KV_OB**) {
         KV_SURFACE* srf = (KV_SURFACE*)in;
         kv_srf_find_span(0.5, 0.5, srf);
         KV_BISP* rec = nullptr;
         int err = 0;
         kv_bisp_from_span(srf, &rec, &err);
         const bool ok = kv_bisp_get_pow(rec) != nullptr;
         kv_bisp_free(&rec);
         return ok;
     },
     true},
    {"kv_bisp_tree_split", cylinder_surface,
     [](KV_OB* in, KV_OB**) {
         KV_SURFACE* srf = (KV_SURFACE*)in;
         kv_srf_find_span(1.5, 0.5, srf);
         KV_BISP* rec = nullptr;
         int err = 0;
         kv_bisp_from_span(srf, &rec, &err);
         KV_BISP_NODE* root = rec && rec->bez ? kv_bisp_tree_new(rec->bez, &err) : nullptr;
         const int r = root ? kv_bisp_tree_split(root, rec->bez, &err) : -1;
         if (root && r != 1) {
             for (KV_BISP_NODE* k : root->child) EXPECT_EQ(k, nullptr);
         }
         kv_free_bisp_tree(&root);
         kv_bisp_free(&rec);
         return r == 1;
     },
     true},
    // A fresh record: forms, box, root and splits all made by the search.
    {"kv_pt_on_bip on a fresh record",
     [] {
         const double c[3] = {0, 0, 0};
         return (KV_OB*)kvtest::make_srf(kvtest::sphere_data(1, c));
     },
     [](KV_OB* in, KV_OB**) {
         KV_SURFACE* srf = (KV_SURFACE*)in;
         kv_srf_find_span(2.5, 1.5, srf);
         KV_BISP* rec = nullptr;
         int err = 0;
         kv_bisp_from_span(srf, &rec, &err);
         if (!rec || err) {
             kv_bisp_free(&rec);
             return false;
         }
         double P[3];
         kv_eval_srf_pt(2.7, 1.3, srf, P);
         KV_PT_PATCH out{};
         const int r = kv_pt_on_bip(P, rec, 1e-6, &out, &err);
         EXPECT_TRUE(r == 1 || err != 0);
         kv_bisp_free(&rec);
         return r == 1 && err == 0;
     },
     true},
    xcs_eps_row("kv_x_cs_eps, cubic across a bicubic", false, false),
    xcs_eps_row("kv_x_cs_eps, cubic across a bicubic, tree slots", false, true),
    xcs_eps_row("kv_x_cs_eps, cubic across a cylinder", true, false),
    xcs_eps_row("kv_x_cs_eps, cubic across a cylinder, tree slots", true, true),
    xcs_closed_row("kv_x_cs_closed, circle through a sphere"),
    xcs_closed_cubic_row("kv_x_cs_closed, cubic through a sphere"),
    {"kv_face_line_isect on a bicubic, cached line and tree",
     [] { return (KV_OB*)kvtest::make_srf(kvtest::wave_data()); },
     [](KV_OB* in, KV_OB**) {
         const double P[3] = {1.1, 0.6, 2}, D[3] = {0.05, 0.02, -1};
         KV_CURVE* line = nullptr;
         KV_PATCH_NODE* tree = nullptr;
         KV_CSXD* ring = nullptr;
         int st = -1;
         const int n = kv_face_line_isect(P, D, in, 0, 1e-6, 0, &line, &tree, &st, &ring);
         kv_free_xcs_pts(&ring);
         EXPECT_TRUE(!line || kv_check(line) == 0);
         kv_delete((KV_OB**)&line);
         kv_patch_tree_free(&tree);
         return st == 0 && n == 1;
     },
     true},
    // Queries 1 and 2 are swept; a third must find the hit through the
    // record whatever failed before.
    {"kv_face_track_pt, first and repeated query",
     [] { return (KV_OB*)kvtest::make_srf(kvtest::wave_data()); },
     [](KV_OB* in, KV_OB**) {
         KV_FACE_TRACK* rec = nullptr;
         if (!*kv_face_track_new(in, &rec)) return false;
         const double P[3] = {1.1, 0.6, 2}, Q[3] = {1.3, 0.7, 2}, D[3] = {0, 0, -1};
         double uv[2];
         const int a = kv_face_track_pt(P, D, 0, rec, nullptr, uv, nullptr);
         const int b = kv_face_track_pt(Q, D, 0, rec, nullptr, uv, nullptr);
         // The failed allocation is behind us when a query failed.
         EXPECT_TRUE((a && b) || kv_face_track_pt(P, D, 0, rec, nullptr, uv, nullptr) == 1);
         kv_face_track_free(&rec);
         return a == 1 && b == 1;
     },
     true},
    {"kv_ssi_tpt_dup", any_input,
     [](KV_OB*, KV_OB**) {
         KV_SSI_TPT p{};
         p.V_id = 5;
         KV_SSI_TPT* d = kv_ssi_tpt_dup(&p);
         const bool ok = d && d->V_id == 5 && d->next == d;
         kv_free_ssi_pt_ring(&d);
         return ok;
     },
     true},
    // A chain that matches nothing becomes a new pseg.
    {"kv_ssi_add_pseg_piece making a new pseg", any_input,
     [](KV_OB*, KV_OB**) {
         KV_SSI_TPT a{}, b{};
         a.type = -1, a.V_id = 1, b.type = 1, b.V_id = 2;
         KV_SSI_TPT* chain = xsstest::dup_ring({a, b});
         if (!chain) return false;
         KV_XSS_PSEG* ring = nullptr;
         const bool ok = kv_ssi_add_pseg_piece(&ring, chain) == 0;
         if (!ok) kv_free_ssi_pt_ring(&chain);
         EXPECT_EQ(ring != nullptr, ok);
         kv_free_xss_pseg_list(&ring);
         return ok;
     },
     true},
    {"kv_ssi_tidy_psegs joining across a seam", any_input, [](KV_OB*, KV_OB**) { return tidy_seam_run(); },
     true},
    {"kv_ssi_match_pts with four pairs", any_input, [](KV_OB*, KV_OB**) { return match_four_run(); },
     true},
    {"kv_ssi_split_subpatch on a rational patch",
     [] {
         const double c[3] = {0, 0, 0};
         return (KV_OB*)kvtest::make_srf(kvtest::sphere_data(1, c));
     },
     [](KV_OB* in, KV_OB**) { return split_subpatch_run(in); }, true},
    {"kv_xss_fit_psegs along the arch's sides", any_input, [](KV_OB*, KV_OB**) { return fit_psegs_run(); },
     true},
    {"kv_xss_to_3d_header", any_input, [](KV_OB*, KV_OB**) { return to_3d_header_run(); }, true},
    {"kv_bern_roots past degree 32", any_input, [](KV_OB*, KV_OB**) { return bern_roots_deg40_run(); }, true},
    {"kv_ssi_pair", any_input,
     [](KV_OB*, KV_OB**) {
         static double knots[3] = {0, 1, 2};
         static KV_SNODE a{nullptr, nullptr, nullptr, nullptr, nullptr, &knots[1], &knots[0]};
         static KV_SNODE b{nullptr, nullptr, nullptr, nullptr, nullptr, &knots[0], &knots[2]};
         KV_SSI_WORK work{};
         KV_SSI_PAIR_NODE* p = nullptr;
         bool ok = kv_ssi_pair(&work, &a, &b, &p) == 0 && kv_ssi_pair(&work, &b, &a, &p) == 0 &&
                   kv_ssi_pair(&work, &a, &a, &p) == 0;
         kv_ssi_patches_free(&work.patches);
         return ok;
     },
     true},
    // A plane against a bicubic bump through it: seeds, side hits, then the
    // search of the one leaf pair (centre and four plane-grid starts).
    {"kv_ssi_cnor_general", any_input,
     [](KV_OB*, KV_OB**) {
         kvtest::SrfData d;
         d.mu = d.mv = 3;
         d.ku = d.kv = {0, 0, 0, 1, 1, 1};
         for (int j = 0; j < 4; ++j)
             for (int i = 0; i < 4; ++i)
                 d.pts.insert(d.pts.end(), {i / 3.0, j / 3.0,
                                            i % 3 && j % 3 ? 1.0 : -0.5});
         const double P0[3] = {-1, -1, 0}, P1[3] = {2, -1, 0}, P2[3] = {-1, 2, 0};
         KV_SSI_WORK w{};
         w.srfA = kv_srf_plane_3pt(P0, P1, P2);
         w.srfB = w.srfA ? kvtest::make_srf(d) : nullptr;
         int st = 0, err = 0, ids = 0, n = 0;
         KV_SSI_CNPT* ring = nullptr;
         if (w.srfB && kv_ssi_seeds(w.srfA, w.srfB, nullptr, 1e-3, &w.treeA, &w.treeB, &st) == 0 &&
             w.treeA && w.treeB && kv_ssi_get(&w, 1e-3, &st) == 0) {
             KV_SSI_PAIR_NODE* p = nullptr;
             if (kv_ssi_pair(&w, w.treeA->span, w.treeB->span, &p) == 0)
                 n = kv_ssi_cnor_general(&w, p, &ring, &ids, &err);
             else
                 err = 1;
         } else {
             err = 1;
         }
         // A failure ends the search with 0; only whole records stay, and
         // the counter counts them.
         if (err) {
             EXPECT_EQ(n, 0);
         }
         int k = 0;
         for (KV_SSI_CNPT* q = ring; q; q = q->next == ring ? nullptr : q->next) ++k;
         EXPECT_EQ(k, ids);
         kv_free_ssi_cnpt_ring(&ring);
         KV_SURFACE* a = w.srfA;
         KV_SURFACE* b = w.srfB;
         kv_free_ssi_work(&w);
         if (a) kv_delete((KV_OB**)&a);
         if (b) kv_delete((KV_OB**)&b);
         return err == 0 && n >= 1;
     },
     true},
    // The cylinder against itself at spans a quarter turn apart.
    {"kv_ssi_bnd_trace_pt", cylinder_surface,
     [](KV_OB* in, KV_OB**) {
         KV_SURFACE* srf = (KV_SURFACE*)in;
         kv_srf_find_span(0.5, 0.5, srf);
         KV_SNODE* x = srf->node;
         kv_srf_find_span(1.5, 0.5, srf);
         KV_SNODE* y = srf->node;
         const double ux[2] = {0.5, 0.5}, uy[2] = {1.5, 0.5};
         int err = 0;
         KV_SSI_TPT* p =
             kv_ssi_bnd_trace_pt(srf, srf, x, y, -1, -1, nullptr, ux, uy, nullptr, 1, &err);
         EXPECT_EQ(p ? 0 : 1, err);
         const bool ok = p != nullptr;
         kv_ssi_tpts_free(&p);
         return ok;
     },
     true},
    // Two records, then a copy between them (which makes both records'
    // parameter boxes, from the heap once the pool is empty).
    {"kv_bld_ssi_cnpt with kv_ssi_cnpt_copy", any_input,
     [](KV_OB*, KV_OB**) {
         kv_box_pool_release();
         const double V[3] = {1, 2, 3}, W[3] = {1, 2, 4}, n[3] = {0, 0, 1}, p[2] = {0.5, 0.25};
         KV_SSI_CNPT* ring = kv_bld_ssi_cnpt(nullptr, 1, 2, V, W, n, n, p, p, p, p);
         KV_SSI_CNPT* b = ring ? kv_bld_ssi_cnpt(ring, 0, -1, W, V, n, n, p, p, p, p) : nullptr;
         const bool ok = b && kv_ssi_cnpt_copy(ring, b) == 0;
         if (ok) {
             EXPECT_EQ(b->V_id, 2);
             EXPECT_EQ(b->dist, 1.0);
             EXPECT_TRUE(b->boxA && b->boxB);
         }
         kv_free_ssi_cnpt_ring(&ring);
         return ok;
     },
     true},
    // The curves pass to the segment only when it is made.
    {"kv_bld_xss_cseg", any_input,
     [](KV_OB*, KV_OB**) {
         KV_XSS_CSEG* ring = nullptr;
         bool ok = true;
         for (int i = 0; i < 2 && ok; ++i) {
             const double a[3] = {0, double(i), 0}, b[3] = {1, double(i), 0};
             KV_CURVE* c[3] = {kv_crv_line_t(0, 1, a, b, 3), kv_crv_line_t(0, 1, a, b, 2),
                               kv_crv_line_t(0, 1, a, b, 2)};
             KV_XSS_CSEG* s = c[0] && c[1] && c[2] ? kv_bld_xss_cseg(ring, i, i + 1, c[0], c[1], c[2],
                                                                     0, 0, 0, 0, 0, 0)
                                                   : nullptr;
             if (!s) {
                 for (KV_CURVE* k : c) {
                     KV_OB* ob = k;
                     kv_delete(&ob);
                 }
                 ok = false;
             } else if (!ring) {
                 ring = s;
             }
         }
         kv_free_xss_cseg_list(&ring);
         return ok;
     },
     true},
    {"kv_sbx_build", [] { return (KV_OB*)kvtest::make_srf(kvtest::wave_data()); },
     [](KV_OB* in, KV_OB**) {
         int err = 0;
         KV_SBX_NODE* root = kv_sbx_build((KV_SURFACE*)in, nullptr, 0, &err);
         EXPECT_EQ(root == nullptr, err != 0);
         const bool ok = root && kv_sbx_count_leaves(root) == 6;
         kv_sbx_free(&root);
         return ok;
     },
     true},
    // A failing seed stage leaves its trees to the work record's release.
    {"kv_ssi_seeds on two bicubic surfaces", [] { return (KV_OB*)kvtest::make_srf(kvtest::wave_data()); },
     [](KV_OB* in, KV_OB**) {
         KV_OB* wall = (KV_OB*)kvtest::make_srf(kvtest::wall_data());
         if (!wall) return false;
         KV_SSI_WORK w{};
         int st = 0;
         kv_ssi_seeds((KV_SURFACE*)in, (KV_SURFACE*)wall, nullptr, 1e-3, &w.treeA, &w.treeB, &st);
         const bool ok = st == 0 && w.treeA && w.treeB;
         kv_free_ssi_work(&w);
         kv_delete(&wall);
         return ok;
     },
     true},
    // The boundary stage on seeded trees made with the input (only the
    // stage's own allocations are swept): a failure reports status 1, the
    // hits stored by then are whole rings on both surfaces, and the trees
    // and the cache release everything.
    {"kv_ssi_get on two crossing bicubics of 3 x 3 spans", bnd_input, bnd_run, true},
    // The patch-side stage on the boundary stage's hits at a corner of both
    // surfaces: a failure sets the heap status and the work record
    // releases everything filed by then.
    {"kv_ssi_exbi on two crossing bicubics with a corner hit", exbi_input, exbi_run, true},
    // The common-normal stage on a surface touching a plane at two saddle
    // points: a failure sets the status, and the work record and the
    // reference points release everything made by then.
    {"kv_ssi_cnor with two touching saddle points", cnor_input, cnor_run, true},
    // The resolution stage on two crossing bicubics: a failure sets the
    // heap status, and the result's psegs and the work record release
    // everything made by then.
    {"kv_ssi_resolve on crossing bicubics", resolve_input, resolve_run, true},
    x_srf_srf_row("kv_x_srf_srf on crossing bicubics", 0),
    x_srf_srf_row("kv_x_srf_srf, an oblique plane through a cylinder", 1),
    x_srf_srf_row("kv_x_srf_srf, overlapping planar nets", 3),
    x_srf_srf_row("kv_x_srf_srf, a bump touching a plane", 4),
    x_srf_srf_row("kv_x_srf_srf, a sphere touching a plane", 5, 0),
    x_srf_srf_row("kv_x_srf_srf, a sphere touching a plane, no point list", 5, -1),
    {"kv_x_srf_srf_eps, a tilted net across a cylinder net", any_input, x_srf_srf_eps_run, true},
    {"kv_ssi_cnpt_spread along the poles of two spheres", pole_spread_input, pole_spread_run,
     true},
    {"kv_srf_edge_crv_u",
     [] {
         kvtest::SrfData d;
         d.mu = d.mv = 3;
         d.ku = d.kv = {0, 0, 0, 1, 1, 1};
         d.rat = 1;
         for (int j = 0; j <= 3; ++j)
             for (int i = 0; i <= 3; ++i)
                 d.pts.insert(d.pts.end(), {1.0 * i, 1.0 * j, 0.1 * i * j, 1 + 0.25 * ((i + j) % 3)});
         return (KV_OB*)kvtest::make_srf(d);
     },
     [](KV_OB* in, KV_OB** out) {
         // Pooled curves would hide the allocations.
         kv_bez_pool_release();
         KV_SPLINE* e = kv_srf_edge_crv_u(1, (KV_SURFACE*)in, nullptr);
         *out = e;
         return e != nullptr;
     },
     true},
    {"kv_bld_box_shell", any_input,
     [](KV_OB*, KV_OB** out) {
         const double P[3] = {1, 1, 1}, D[3] = {-1, 2, 3};
         return (*out = kv_bld_box_shell(P, D)) != nullptr;
     },
     true},
    // The cache record and its span ring: a run that cannot make them still
    // measures, and leaves no record.
    {"kv_bs_length", any_input,
     [](KV_OB* in, KV_OB**) {
         KV_SPLINE* bs = (KV_SPLINE*)in;
         static const double clean = [] {
             KV_OB* c = any_input();
             int f = 0;
             const double len = kv_bs_length((KV_SPLINE*)c, 1e-8, &f);
             kv_delete(&c);
             return len;
         }();
         int f = -1;
         EXPECT_NEAR(kv_bs_length(bs, 1e-8, &f), clean, 1e-9);
         EXPECT_EQ(f, 0);
         return kv_prop_get(&bs->props, KV_PROP_LENGTH) != nullptr;
     },
     true},
    {"kv_sphere_shell", any_input,
     [](KV_OB*, KV_OB** out) {
         const double C[3] = {1, 2, 3};
         return (*out = kv_sphere_shell(C, -2)) != nullptr;
     },
     true},
    {"kv_sphere_shell scaled by axes", any_input,
     [](KV_OB*, KV_OB** out) {
         KV_SHELL* sh = kv_sphere_shell(nullptr, 1);
         double r[4][4] = {{1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, 1}};
         double* rows[4] = {r[0], r[1], r[2], r[3]};
         if (sh && kv_transform(sh, rows) != 0) {
             KV_OB* ob = sh;
             kv_delete(&ob);
             sh = nullptr;
         }
         return (*out = sh) != nullptr;
     },
     true},
    {"kv_block_base_height", any_input,
     [](KV_OB*, KV_OB** out) {
         const double B[4][3] = {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {0, 3, 0}}, H[3] = {0, 0, 2};
         KV_SHELL* sh = nullptr;
         const bool ok = kv_block_base_height(B[0], B[1], B[2], B[3], H, &sh) == 0;
         *out = sh;
         return ok;
     },
     true},
    {"kv_bld_srf_rev", cubic3_input,
     [](KV_OB* in, KV_OB** out) {
         const double A[3] = {0, 0, 0}, d[3] = {0, 0, 1};
         int st = 0;
         return (*out = kv_bld_srf_rev((KV_SPLINE*)in, A, d, 1, 0, &st)) != nullptr;
     },
     true},
    {"kv_bld_planar_face", circle_curve,
     [](KV_OB* in, KV_OB** out) {
         // The builder takes its curve over: it gets a copy, which must
         // come back unchanged when it fails.
         const double O[3] = {0, 0, 0}, N[3] = {0, 0, 1}, U[3] = {1, 0, 0}, V[3] = {0, 1, 0};
         KV_CURVE* crv = (KV_CURVE*)kv_copy(in);
         if (!crv) return false;
         *out = kv_bld_planar_face(&crv, O, N, U, V);
         if (crv) {
             EXPECT_EQ(kv_compare(crv, in), 0);
             KV_OB* c = crv;
             kv_delete(&c);
         }
         return *out != nullptr;
     },
     true},
    // The plane's form record is a cache: when its allocation fails the
    // plane is taken for a general surface and the diagonal's p-curve is
    // traced (pe_tol the coarse tolerance) instead of mapped exactly, so a
    // success is the same triangle but not the same record; its corners
    // are checked instead.
    {"kv_face_3pt", any_input,
     [](KV_OB*, KV_OB** out) {
         const double P0[3] = {0, 0, 0}, P1[3] = {2, 0, 1}, P2[3] = {0, 3, 0};
         KV_FACE* f = nullptr;
         const bool ok = kv_face_3pt(P0, P1, P2, &f) == 0;
         if (ok) {
             const double* want[3] = {P0, P1, P2};
             int k = 0;
             for (KV_TEDGE* te : kvtest::edges_of(f->ob)) {
                 double d[2], P[3];
                 KV_OB* E = kv_te_edge(te);
                 kv_domain(E, d);
                 kv_eval1_0(d[te->revedge == 1 ? 1 : 0], E, P);
                 EXPECT_LT(kv_v_dist(P, want[k++ % 3], 3), 1e-9);
             }
             EXPECT_EQ(k, 3);
         }
         *out = f;
         return ok;
     },
     true, false},
    {"kv_edge_srf_4crv", any_input,
     [](KV_OB*, KV_OB** out) {
         // A twisted quadrilateral of four lines, built and freed here.
         const double P[4][3] = {{0, 0, 0}, {4, 0, 0}, {4, 3, 2}, {0, 3, 0}};
         KV_OB* side[4] = {};
         bool made = true;
         for (int i = 0; i < 4; ++i) made = made && (side[i] = kv_bs_line(P[i], P[(i + 1) % 4], 3));
         const bool ok = made && kv_edge_srf_4crv(side[0], side[1], side[2], side[3], out) == 0;
         for (KV_OB*& c : side)
             if (c) kv_delete(&c);
         return ok;
     },
     true},
    {"kv_sum_srf", cubic3_input,
     [](KV_OB* in, KV_OB** out) { return kv_sum_srf(in, in, out) == 0; }, true},
    {"kv_extrude_to_pt", circle_curve,
     [](KV_OB* in, KV_OB** out) {
         const double Q[3] = {0, 0, 3};
         return kv_extrude_to_pt(in, Q, 1, 0, out) == 0;
     },
     true},
    {"kv_rev_profile_shell", any_input,
     [](KV_OB*, KV_OB** out) {
         const double P[3] = {0, 0, 4}, Q[3] = {0, 0, 0};
         KV_SHELL* sh = nullptr;
         const bool ok = kv_rev_profile_shell(P, Q, 1, 0.5, 1, &sh) == 0;
         *out = sh;
         return ok;
     },
     true},
    // A failed allocation may leave a side curve without its circle type
    // (a lookup that needs a copy), so results are not compared; a success
    // must still be the closed shell of three faces.
    {"kv_cylinder capped", any_input,
     [](KV_OB*, KV_OB** out) {
         // Capping that fails hands back the open surface with 1.
         const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 2};
         const int code = kv_cylinder(P, Q, 1, 1, out);
         if (code == 1) {
             EXPECT_EQ(kv_type(*out), KV_SURFACE_ID);
             kv_delete(out);
         }
         if (code == 0) {
             KV_SHELL* sh = (KV_SHELL*)*out;
             EXPECT_EQ(kvtest::faces_of(sh).size(), 3u);
             EXPECT_EQ(kvtest::naked_edges(sh), 0);
             EXPECT_EQ(sh->outer, 1);
         }
         return code == 0;
     },
     true, false},
    made_by("kv_srf_raise_degree_u", cylinder_surface,
            [](KV_OB* in) -> KV_OB* { return kv_srf_raise_degree_u((KV_SURFACE*)in); }),
    made_by(
        "kv_srf_sub_copy", grid_srf,
        [](KV_OB* in) -> KV_OB* {
            const double a[2] = {0.5, 0.2}, b[2] = {3.5, 2.9};
            return kv_srf_sub_copy(a, b, (KV_SURFACE*)in);
        }),
    {"kv_srf_span_copy", grid_srf,
     [](KV_OB* in, KV_OB** out) {
         KV_SURFACE* s = (KV_SURFACE*)in;
         s->node = s->node0->unext;
         *out = kv_srf_span_copy(3, 2, s);
         s->node = s->node0;
         return *out != nullptr;
     },
     true},
    {"kv_srf_join_u", [] { return (KV_OB*)grid_piece(0, 2.5); },
     [](KV_OB* in, KV_OB**) {
         KV_SURFACE* b = grid_piece(2.5, 4);
         if (!b) return false;
         kv_srf_join_u((KV_SURFACE*)in, &b);
         if (!b) return true;
         kv_delete(reinterpret_cast<KV_OB**>(&b));
         return false;
     },
     true},
    {"kv_srf_array_op -7", surface_pair,
     [](KV_OB* in, KV_OB**) {
         KV_SURFACE* row[2] = {*pair_member(in, 0), *pair_member(in, 1)};
         KV_SURFACE** rows[1] = {row};
         int st = -1;
         kv_srf_array_op(rows, 2, 1, -7, &st);
         EXPECT_TRUE(st == 0 || st == KV_SRFARY_RAISE_U || st == KV_SRFARY_RAISE_V ||
                     st == KV_SRFARY_RATIONAL || st == KV_SRFARY_MERGE_U ||
                     st == KV_SRFARY_MERGE_V)
             << st;
         return st == 0;
     },
     false},
    {"kv_srf_span_tree", grid_srf,
     [](KV_OB* in, KV_OB**) {
         KV_SPAN_CELL* g = kv_srf_span_tree((KV_SURFACE*)in);
         const bool ok = g != nullptr;
         kv_srf_span_tree_free(0, &g);
         return ok;
     },
     true},
    {"kv_bld_bnds_from_crvs with a three-member closed curve", circle_in_thirds,
     [](KV_OB* in, KV_OB** out) {
         const double P0[3] = {-2, -2, 0}, P1[3] = {2, -2, 0}, P2[3] = {-2, 2, 0};
         KV_SURFACE* s = kv_srf_plane_3pt(P0, P1, P2);
         // the plane known as one first (a heap failure there makes it a
         // general surface, traced instead of mapped)
         KV_FACE* f = s && kv_srf_form(s) == 1
                          ? kv_bld_face(nullptr, nullptr, nullptr, s, 0, 0, nullptr)
                          : nullptr;
         if (!f) {
             kv_delete(reinterpret_cast<KV_OB**>(&s));
             return false;
         }
         int st = 0;
         KV_BOUNDARY* b = kv_bld_bnds_from_crvs((KV_CURVE*)in, f, 1e-6, 1e-6, &st);
         if (b) b->owner = nullptr;
         *out = (KV_OB*)b;
         kv_delete(reinterpret_cast<KV_OB**>(&f));
         return b != nullptr;
     },
     true},
    {"kv_bs_to_pcrv across a seam", seam_curve,
     [](KV_OB* in, KV_OB** out) {
         KV_SURFACE* s = seam_cylinder();
         if (!s) return false;
         int err = 0;
         *out = (KV_OB*)kv_bs_to_pcrv((KV_SPLINE*)in, s, 1e-6, 1e-7, &err);
         kv_delete(reinterpret_cast<KV_OB**>(&s));
         return *out != nullptr;
     },
     true},
    {"kv_pcrv_on_plane",
     [] {
         return (KV_OB*)make_spline(3, 2, {0, 0, 1, 2, 2}, {1, 1, 3, 2, 1, 6, 3, 2, 9, 4, 3, 12});
     },
     [](KV_OB* in, KV_OB** out) {
         KV_SURFACE* plane = kvtest::make_srf(flat_patch());
         if (!plane) return false;
         KV_PLANE_UV_CTX ctx = {plane, {1, 0, 3}, {0, 1, 0}, {}, {}};
         int err = 0;
         *out = (KV_OB*)kv_pcrv_on_plane((KV_SPLINE*)in, &ctx, &err);
         kv_delete(reinterpret_cast<KV_OB**>(&plane));
         EXPECT_EQ(err, 0);
         return *out != nullptr;
     },
     true},
    {"kv_srf_foot_iter", grid_srf,
     [](KV_OB* in, KV_OB**) {
         const KV_FOOT_TARGET target = {{1.3, 1.1, 0.4}, 1e16};
         double u = 1.0, v = 1.5;
         return kv_srf_foot_iter((KV_SURFACE*)in, &target, &u, &v, nullptr) >= 0;
     },
     true},
    {"kv_gen_iter with edge variables", edge_curve, [](KV_OB* in, KV_OB**) { return edge_iteration((KV_CURVE*)in); },
     true},
    {"kv_srfs_make_compatible", surface_pair,
     [](KV_OB* in, KV_OB**) {
         int which = -1;
         const int r = kv_srfs_make_compatible(pair_member(in, 0), pair_member(in, 1), &which);
         EXPECT_EQ(r == 0, which == 0);
         return r == 0;
     },
     true},
    {"kv_bs_fn_product, dot of a rational spline with itself", rational_corner,
     [](KV_OB* in, KV_OB** out) {
         KV_SPLINE* bs = (KV_SPLINE*)in;
         return (*out = kv_bs_fn_product(bs, bs, KV_FN_DOT, nullptr, nullptr, 0)) != nullptr;
     },
     true},
    {"kv_bs_fn_combine, rational operands with other weights", rational_corner,
     [](KV_OB* in, KV_OB** out) {
         KV_SPLINE* b = kv_bs_copy((KV_SPLINE*)in, nullptr, nullptr);
         if (!b) return false;
         b->node0->next->Pw[3] = 1.7;
         *out = kv_bs_fn_sub((KV_SPLINE*)in, b);
         kv_bs_free(&b);
         return *out != nullptr;
     },
     true},
    {"kv_bs_deriv, rational spline with a corner", rational_corner,
     [](KV_OB* in, KV_OB**) {
         KV_SPLINE* d = kv_bs_deriv((KV_SPLINE*)in);
         if (!d) return false;
         const bool two = d->next != d && d->next->next == d;
         EXPECT_TRUE(two);
         kv_bs_free_list(&d);
         return two;
     },
     true},
    {"kv_bs_fn_zeros", sign_changes,
     [](KV_OB* in, KV_OB**) {
         static int clean = -1;
         int failed = 0;
         KV_FN_ZERO* z = kv_bs_fn_zeros((KV_SPLINE*)in, &failed);
         // The input changes sign: no zero at all is a failure.
         EXPECT_EQ(failed, z ? 0 : 1);
         if (!z) return false;
         int n = 0;
         for (KV_FN_ZERO* x = z; x; x = x->next) ++n;
         kv_fn_zeros_free(&z);
         return same_count(&clean, n);
     },
     true},
    {"kv_bs_dir_extrema", cubic_input,
     [](KV_OB* in, KV_OB**) {
         static int clean = -1;
         const double d[2] = {0.6, -0.8};
         KV_EXT_REC* ring = nullptr;
         int failed = 0;
         if (kv_bs_dir_extrema(d, (KV_SPLINE*)in, &ring, &failed) != 0) {
             EXPECT_EQ(failed, 1);
             EXPECT_EQ(ring, nullptr);
             return false;
         }
         int n = 0;
         KV_EXT_REC* r = ring;
         do {
             ++n;
             r = r->next;
         } while (r != ring);
         kv_ext_ring_free(&ring);
         return same_count(&clean, n);
     },
     true},
    // Polynomial segments: a failed step leaves the segment (or request) as
    // it was, and the next call may complete it.
    {"kv_ply_from_span", circle_curve,
     [](KV_OB* in, KV_OB**) {
         KV_SPLINE* bs = ((KV_CURVE*)in)->bs0;
         KV_PLY_REQ req{bs, bs->node0, 1, {0, 0, 0}, {0, 0, 0}};
         KV_PLY* p = nullptr;
         const int r = kv_ply_from_span(&req, &p);
         EXPECT_EQ(r == 1, p != nullptr);
         EXPECT_EQ(req.want_box, p ? 0 : 1);
         kv_ply_free(&p);
         return r == 1;
     },
     true},
    {"kv_ply forms and capsule tree", circle_curve,
     [](KV_OB* in, KV_OB**) {
         KV_SPLINE* bs = ((KV_CURVE*)in)->bs0;
         KV_PLY_REQ req{bs, bs->node0, 0, {0, 0, 0}, {0, 0, 0}};
         KV_PLY* p = nullptr;
         kv_ply_from_span(&req, &p);
         if (!p) return false;
         KV_SPLINE* pw = kv_ply_pow(p);
         KV_PLY* q = kv_ply_new(p->dim);
         bool ok = pw && q;
         EXPECT_EQ(p->pow_form, pw);
         if (ok) {
             q->pow_form = kv_bez_copy(pw, nullptr);
             ok = q->pow_form && kv_ply_bez(q) && kv_ply_homog(q);
         }
         int32_t err = 0;
         if (ok) {
             ok = kv_ply_captree(q, &err) != nullptr;
             EXPECT_EQ(ok, err == 0);
             EXPECT_EQ(ok, q->tree != nullptr);
         }
         kv_ply_free(&p);
         kv_ply_free(&q);
         return ok;
     },
     true},
    {"kv_ply_pt_on splitting the tree", circle_curve,
     [](KV_OB* in, KV_OB**) {
         KV_SPLINE* bs = ((KV_CURVE*)in)->bs0;
         // A point on the circle of radius 2 about (1, 1, 0) inside the span.
         double P[3];
         const double t = 0.3 * *bs->node0->t + 0.7 * *bs->node0->next->t;
         bs->node = bs->node0;
         if (kv_eval_bs_pt(t, bs, P) != 0) return false;
         bool ok = true;
         // A cached tree, then one handed to the search and freed by it.
         for (int keep : {1, 0}) {
             KV_PLY_REQ req{bs, bs->node0, 0, {0, 0, 0}, {0, 0, 0}};
             KV_PLY* p = nullptr;
             kv_ply_from_span(&req, &p);
             if (!p) return false;
             p->keep = keep;
             double s = 0;
             int32_t err = 0;
             const int r = kv_ply_pt_on(p, P, &s, &err);
             EXPECT_TRUE(r == 1 || err != 0 || !p->pow_form) << err;
             ok = ok && r == 1;
             kv_ply_free(&p);
         }
         return ok;
     },
     true},    made_by("kv_copy of a mesh", [] { return (KV_OB*)kvtest::tetra_mesh(); }, kv_copy),
    made_by("kv_copy of a mesh with heap tables", [] { return (KV_OB*)wide_mesh(); }, kv_copy),
    {"write to and read from a memory buffer, mesh vertex", [] { return (KV_OB*)kvtest::tetra_mesh(); },
     [](KV_OB* in, KV_OB** out) { return (*out = through_buffer(((KV_MESH*)in)->vertices)) != nullptr; },
     true},
    {"kv_bld_mvert", any_input,
     [](KV_OB*, KV_OB** out) {
         const double P[3] = {1, 2, 3};
         return (*out = kv_bld_mvert(P)) != nullptr;
     },
     true},
    {"kv_bld_mvert_crv",
     [] {
         const double A[3] = {0, 0, 0}, B[3] = {1, 2, 3};
         return (KV_OB*)kv_crv_line_t(0, 1, A, B, 3);
     },
     [](KV_OB* in, KV_OB** out) { return (*out = kv_bld_mvert_crv(in, 0.25)) != nullptr; }, true},
    {"kv_bld_mvert_srf", grid_srf,
     [](KV_OB* in, KV_OB** out) { return (*out = kv_bld_mvert_srf(in, 1.5, 2)) != nullptr; }, true},
    // The ninth edge at the hub grows its array; the spare vertex gets its
    // first one.
    {"kv_bld_medge", [] { return (KV_OB*)hub_mesh(8); },
     [](KV_OB* in, KV_OB** out) {
         KV_MESH* m = (KV_MESH*)in;
         return (*out = kv_bld_medge(m->vertices, m->vertices->prev)) != nullptr;
     },
     true},
    {"kv_bld_medge, loop", [] { return (KV_OB*)hub_mesh(7); },
     [](KV_OB* in, KV_OB** out) {
         KV_MESH* m = (KV_MESH*)in;
         return (*out = kv_bld_medge(m->vertices, m->vertices)) != nullptr;
     },
     true},
    // A second face on the tetrahedron's first face's sides: three arrays
    // of two grow to four.
    {"kv_bld_mface", [] { return (KV_OB*)kvtest::tetra_mesh(); },
     [](KV_OB* in, KV_OB** out) {
         KV_MESHFACE* f = ((KV_MESH*)in)->faces;
         *out = kv_bld_mface(f->edge[0], 0, f->edge[1], 1, f->edge[2], 0);
         return *out != nullptr;
     },
     true},
    {"mesh face iso-curve", [] { return (KV_OB*)kvtest::tetra_mesh(); },
     [](KV_OB* in, KV_OB** out) {
         kv_bez_pool_release();
         kv_box_pool_release();
         return (*out = kv_iso_crv(((KV_MESH*)in)->faces->next, 0.25, 2)) != nullptr;
     },
     true},
    // Triangular patches: the copy, the reader, an evaluation whose net
    // lies on the heap, an iso-curve of degree 14 and the draw.
    {"tribezier copy", [] { return (KV_OB*)kvtest::make_tribez(4, 3, 1); },
     [](KV_OB* in, KV_OB** out) { return (*out = kv_copy(in)) != nullptr; }, true},
    {"tribezier read", [] { return (KV_OB*)kvtest::make_tribez(4, 3, 1); },
     [](KV_OB* in, KV_OB** out) { return (*out = through_file(in)) != nullptr; }, true},
    {"tribezier heap evaluation", [] { return (KV_OB*)kvtest::make_tribez(14, 3, 1); },
     [](KV_OB* in, KV_OB**) {
         double P[6][3];
         double* out[6] = {P[0], P[1], P[2], P[3], P[4], P[5]};
         // A refused net is -1, never an answer.
         const int r = kv_eval2(0.2, 0.3, in, 1, 2, out);
         EXPECT_TRUE(r == 2 || r == -1) << r;
         return r == 2;
     },
     true},
    {"tribezier iso-curve, degree 14", [] { return (KV_OB*)kvtest::make_tribez(14, 3, 1); },
     [](KV_OB* in, KV_OB** out) {
         kv_bez_pool_release();
         kv_box_pool_release();
         return (*out = kv_iso_crv(in, 0.3, 1)) != nullptr;
     },
     true},
    {"tribezier draw", [] { return (KV_OB*)kvtest::make_tribez(14, 3, 0); },
     [](KV_OB* in, KV_OB**) {
         kv_bez_pool_release();
         kv_box_pool_release();
         KV_BEZIER_CB old = kv_set_bezier_cb([](int, double*) { return 0; });
         const int r = kv_draw(in);
         kv_set_bezier_cb(old);
         return r == 0;
     },
     true},
    // Curve-curve driver: every failure is reported, never a shorter ring.
    {"kv_xcc_eps crossing cubics", any_input,
     [](KV_OB*, KV_OB**) {
         static int clean = -1;
         return xcc_pair_run([] { return xcc_wave(1, 1, 0); }, [] { return xcc_wave(1, -1, 0); },
                             1e-6, &clean);
     },
     true},
    {"kv_xcc_eps overlapping cubics", any_input,
     [](KV_OB*, KV_OB**) {
         static int clean = -1;
         return xcc_pair_run([] { return xcc_wave(3, 1, 0); }, [] { return xcc_wave(3, 1, 0); },
                             1e-6, &clean);
     },
     true},
    {"kv_xcc_eps line and circle", any_input,
     [](KV_OB*, KV_OB**) {
         static int clean = -1;
         return xcc_pair_run(
             [] {
                 const double P[3] = {0, 0, 0}, N[3] = {0, 0, 1}, S[3] = {1, 0, 0};
                 KV_SPLINE* bs = kv_bs_arc(P, N, 1, S, 0, 6.283185307179586, 2);
                 KV_CURVE* c = kv_crv_from_bs(bs);
                 if (!c && bs) kv_delete(reinterpret_cast<KV_OB**>(&bs));
                 return c;
             },
             [] {
                 const double a[2] = {-2, 0.5}, b[2] = {2, 0.5};
                 return kv_crv_line(a, b, 2);
             },
             1e-6, &clean);
     },
     true},
    {"kv_xcc_eps multi-span cubics", any_input,
     [](KV_OB*, KV_OB**) {
         static int clean = -1;
         return xcc_pair_run([] { return xcc_wave(5, 1, 0); }, [] { return xcc_wave(4, -1, 0.5); },
                             1e-6, &clean);
     },
     true},
    // Segment pairs: every failure is reported, never a shorter ring.
    {"kv_ply2_eps crossing cubics", any_input,
     [](KV_OB*, KV_OB**) {
         static int clean = -1;
         return ply2_pair_run(ply2_cubic(-1, 1, -1, 1), ply2_cubic(1, -1, 1, -1), KV_BS_BEZIER,
                              1e-6, &clean);
     },
     true},
    {"kv_ply2_eps tangent cubics", any_input,
     [](KV_OB*, KV_OB**) {
         static int clean = -1;
         const double t = 1.0 / 3;
         return ply2_pair_run(ply2_cubic(1, -t, -t, 1), ply2_cubic(-1, t, t, -1), KV_BS_BEZIER,
                              1e-6, &clean);
     },
     true},
    {"kv_ply2_eps overlapping cubics", any_input,
     [](KV_OB*, KV_OB**) {
         static int clean = -1;
         return ply2_pair_run(ply2_cubic(0, 1, -1, 0), ply2_cubic(0, 1, -1, 0), KV_BS_BEZIER, 1e-6,
                              &clean);
     },
     true},
    {"kv_ply2_eps line and cubic", any_input,
     [](KV_OB*, KV_OB**) {
         static int clean = -1;
         return ply2_pair_run(kvtest::span_of(1, {-1, 0.1, 1, 0.2}, {}, 0, 1, 2),
                              ply2_cubic(-1, 1, -1, 1), KV_BS_BEZIER, 1e-6, &clean);
     },
     true},
    {"kv_ply2_eps circle and cubic", any_input,
     [](KV_OB*, KV_OB**) {
         static int clean = -1;
         const double w = std::sqrt(0.5);
         return ply2_pair_run(kvtest::span_of(2, {1, 0, 1, 1, 0, 1}, {1, w, 1}, 0, 1, 2),
                              ply2_cubic(-1, 1, 1, 1), KV_BS_CIRCLE, 1e-6, &clean);
     },
     true},
    {"kv_tri_bnd_polygon", holed_face, polygon_run, true},
    {"kv_te_tri_params on the heap", [] { return (KV_OB*)kvtest::many_span_face(50); }, polygon_run,
     true},
    {"kv_tri_interior_pts", holed_face, interior_run, true},
    {"kv_tri_face_fill", holed_face, fill_run, true},
    // A vertex whose p-curve projection met the failure keeps its 3-D
    // parameter on the p-curve, so the fill may choose other triangles: the
    // counts are compared, not the meshes.
    {"kv_tri_shell joins", [] { return (KV_OB*)kvtest::cube_shell(); }, shell_run, true, false},
    {"kv_tess_crude, curve", sweep_circle, tess_counted(), true},
    {"kv_tess_crude, surface", grid_srf, tess_counted(), true},
    {"kv_tess_crude, surface with poles", tess_sphere, tess_counted(), true},
    {"kv_tess_crude, face", holed_face, tess_counted(), true, false},
    {"kv_tess_crude, shell", [] { return (KV_OB*)kvtest::cube_shell(); }, tess_counted(), true,
     false},
    {"kv_tess_crude, list", tess_list, tess_counted(), true, false},
    {"kv_refine_mesh, surface with poles", tess_sphere, tess_counted(0.5), true},
    {"kv_refine_mesh, face", holed_face, tess_counted(0.3), true, false},
    {"kv_bld_tedl, a ring of three", any_input, ffr_tedl_run, true},
    {"kv_bld_te_seg, a ring of four", any_input, ffr_seg_run, true},
    {"kv_fpsegs_get_set, shuffled pairs", any_input, ffr_set_run, true},
    {"kv_crv_snap_end on an unclamped cubic", ffr_snap_input, ffr_snap_run, true},
    {"kv_face_rebuild, two outer loops and a hole", ffr_rebuild_input, ffr_rebuild_run, true},
    {"kv_f_pln_pln, PLANE and PLNQUAD", any_input, ffr_pln_run, true},
    {"kv_prj_crv_srf_step on a bicubic",
     [] {
         return (KV_OB*)kvtest::make_srf(kvtest::greville_bicubic(3, 3, [](double x, double y, int, int) {
             return std::array<double, 3>{x, y, 0.2 * std::sin(x) * std::cos(y)};
         }));
     },
     prj_step_run, true},
    {"kv_cos_x_tedge crossing", [] { return (KV_OB*)kvtest::cos_holed_plane(); },
     [](KV_OB* in, KV_OB**) {
         static std::vector<double> clean;
         return cos_x_run(
             in, 1, 2,
             [] { return cos_boxed(kvtest::cos_line2(0.5, 2.5, 3.5, 2.5)); },
             [] { return cos_boxed(kvtest::cos_line3(0.5, 2.5, 0, 3.5, 2.5, 0)); }, &clean);
     },
     true},
    {"kv_cos_x_tedge overlap", [] { return (KV_OB*)kvtest::cos_holed_plane(); },
     [](KV_OB* in, KV_OB**) {
         static std::vector<double> clean;
         return cos_x_run(
             in, 0, 0, [] { return cos_boxed(kvtest::cos_line2(1, 0, 3, 0)); },
             [] { return cos_boxed(kvtest::cos_line3(1, 0, 0, 3, 0, 0)); }, &clean);
     },
     true},
    {"kv_cos_x_tedge collapsed edge", [] { return (KV_OB*)kvtest::cos_sphere_face(); },
     [](KV_OB* in, KV_OB**) {
         static std::vector<double> clean;
         return cos_x_run(in, 0, 2, {},
                          [] {
                              const double O[3] = {0, 0, 0}, N[3] = {1, 0, 0}, S[3] = {0, 1, 0};
                              KV_SPLINE* bs = kv_bs_arc(O, N, 1, S, 0, 2.0943951023931953, 3);
                              KV_CURVE* c = kv_crv_from_bs(bs);
                              if (!c && bs) kv_delete(reinterpret_cast<KV_OB**>(&bs));
                              return cos_boxed(c);
                          },
                          &clean);
     },
     true},
    {"kv_cos_merge with a stretch", any_input, [](KV_OB*, KV_OB**) { return cos_merge_run(); },
     true},
    {"kv_bld_tefxd and kv_bld_tefxd_hit, a ring of three", any_input, tefxd_ring_run, true},
    {"kv_tefxd_insert, two edges", [] { return (KV_OB*)kvtest::natural_face(kvtest::plane_srf(0, 1, 0, 1), 1); },
     tefxd_insert_run, true},
    {"kv_tefxd_from_xcs, a line through a square",
     [] { return (KV_OB*)kvtest::natural_face(kvtest::plane_srf(0, 4, 0, 4), 1); }, tefxd_xcs_run,
     true},
    {"kv_act_fac_pt on a trimmed bicubic", [] { return (KV_OB*)kvtest::trimmed_bicubic_face(); },
     act_fac_pt_run, true},
    {"kv_te_x_bnd, a B-spline edge across a trimmed bicubic",
     [] { return (KV_OB*)kvtest::trimmed_bicubic_face(); }, te_x_bnd_run, true},
    {"kv_tefxd_bnd_stage, an edge on the face's plane",
     [] { return (KV_OB*)kvtest::plane_pair_shell({-3, 1, 2, 1, 2, 3, -3, 3}, {0, 0, 4, 0, 4, 4, 0, 4}); },
     [](KV_OB* in, KV_OB** out) { return tefxd_bnd_run(in, out, true); }, true},
    {"kv_tefxd_merge_bnd, a crossing of the boundary",
     [] { return (KV_OB*)kvtest::plane_pair_shell({-3, 1, 2, 1, 2, 3, -3, 3}, {0, 0, 4, 0, 4, 4, 0, 4}); },
     [](KV_OB* in, KV_OB** out) { return tefxd_bnd_run(in, out, false); }, true},
    {"kv_x_te_fac, a cubic edge across a bicubic face",
     [] {
         x_te_fac_cubic();
         return (KV_OB*)kvtest::trimmed_bicubic_face();
     },
     x_te_fac_cubic_run, true},
    {"kv_x_te_fac, a sphere's pole edge on a planar face", x_te_fac_pole_input, x_te_fac_pole_run, true},
    {"kv_x_te_fac, a line across a planar face",
     [] { return (KV_OB*)kvtest::plane_pair_shell({-3, 1, -2, 1, -2, 3, -3, 3}, {0, 0, 4, 0, 4, 4, 0, 4}); },
     x_te_fac_line_run, true},
    {"kv_x_te_faces, two overlapping boxes both ways", segs_te_sweep_input,
     [](KV_OB* in, KV_OB** out) { return segs_te_sweep_run(in, out, 0); }, true},
    {"kv_segs_build_te, two overlapping boxes", segs_te_sweep_input,
     [](KV_OB* in, KV_OB** out) { return segs_te_sweep_run(in, out, 1); }, true},
    {"kv_segs_bnd_contacts, boxes on a shared floor", segs_te_sweep_input,
     [](KV_OB* in, KV_OB** out) { return segs_te_sweep_run(in, out, 2); }, true},
    {"kv_segs_build_te, a saddle touching a plane face at its edge",
     [] { return segs_tan_sweep_input(0); },
     [](KV_OB* in, KV_OB** out) { return segs_tan_sweep_run(in, out, 0); }, true},
    // The pole branch finder gets round some failures of its heap with
    // fewer branches (and so fewer segments): the segments are not
    // compared, every failure must still be clean.
    {"kv_segs_build_te, a sphere's poles on a plane face", [] { return segs_tan_sweep_input(1); },
     [](KV_OB* in, KV_OB** out) { return segs_tan_sweep_run(in, out, 1); }, true, false},
    {"kv_segs_touch_joins, a prism along a roof edge in the box's complement",
     touch_joins_sweep_input, touch_joins_sweep_run, true},
    {"kv_shell_set_outer on a box",
     [] {
         const double P[3] = {0, 0, 0}, D[3] = {1, 2, 3};
         KV_SHELL* sh = nullptr;
         kv_block_corner_diag(P, D, &sh);
         return (KV_OB*)sh;
     },
     shell_outer_sweep_run, true},
    {"kv_sweep_rails one rail and section", sweep_rails_fixtures::curved_rail,
     sweep_rails_fixtures::sweep_one, true},
    {"kv_sweep_rails two rails, three sections", sweep_rails_fixtures::straight_rail,
     sweep_rails_fixtures::sweep_three, true},
    {"kv_sweep_rails closed rail, open section", sweep_rails_fixtures::closed_rail,
     sweep_rails_fixtures::sweep_closed, true},
    {"kv_coons_srf", sweep_rails_fixtures::coons_rail, sweep_rails_fixtures::coons, true},
    {"kv_zero_srf_run, a circle through four cells", zero_plane,
     [](KV_OB* in, KV_OB** out) { return zero_run(in, out, {0.1, 0.2, 2.25, 1}, 1); }, true},
    {"kv_zero_srf_run, a small circle inside one span", zero_plane,
     [](KV_OB* in, KV_OB** out) { return zero_run(in, out, {0.5, 0.5, 0.09, 1}, 1); }, true},
    {"kv_zero_srf_run, a saddle", zero_plane,
     [](KV_OB* in, KV_OB** out) { return zero_run(in, out, {0.1, 0.2, 0.0, -1}, -1); }, true},
    {"kv_srf_normal_patch, a rational biquadratic", any_input,
     [](KV_OB*, KV_OB**) { return zero_fn_patch_run(nullptr, nullptr, true); }, true},
    {"kv_zd_horizon_fn from an eye point", any_input,
     [](KV_OB*, KV_OB**) {
         double E[4] = {3, 2, 5, 1};
         return zero_fn_patch_run(kv_zd_horizon_fn, E, false);
     },
     true},
    {"kv_zd_refl_fn", any_input,
     [](KV_OB*, KV_OB**) {
         const double a[3] = {1, 0, 0}, b[3] = {0, 1, 1}, c = 0.5;
         KV_ZD_REFL d{a, b, &c};
         return zero_fn_patch_run(kv_zd_refl_fn, &d, false);
     },
     true},
    {"kv_zero_srf_fn, an ellipse on a cylinder", zero_fn_cylinder, zero_srf_fn_run, true},
    {"kv_zero_face_fn, an ellipse on a cylinder", zero_fn_cylinder, zero_face_fn_run, true},
    {"kv_ob_plane_section, a list holding a general cylinder (marched)",
     [] {
         KV_OB* c = zero_fn_cylinder();
         if (c) ((KV_SURFACE*)c)->stype = 0;
         return c;
     },
     ob_plane_section_run, true},
    // The closed forms, their records cached first: a record the heap
    // refused would leave the surface to the march, another answer.
    {"kv_ob_plane_section, a list holding a cylinder: the ellipse in closed form",
     [] {
         KV_OB* c = zero_fn_cylinder();
         if (c) kv_srf_form((KV_SURFACE*)c);
         return c;
     },
     ob_plane_section_run, true},
    {"kv_ob_horizon, a sphere: the great circle in closed form",
     [] {
         const double C[3] = {0.5, 0, -1};
         int st = 0;
         KV_SURFACE* s = kv_srf_sphere(C, 2.0, &st);
         if (s) kv_srf_form(s);
         return (KV_OB*)s;
     },
     [](KV_OB* in, KV_OB** out) {
         const double V[3] = {1, 2, 3};
         KV_LIST* l = nullptr;
         const bool ok = kv_ob_horizon(in, V, 0, 1e-5, &l) == 0 && l && l->length == 1;
         if (ok)
             *out = l;
         else
             free_ob((KV_OB**)&l);
         return ok;
     },
     true},
    {"kv_ob_plane_section, a sphere shell",
     [] {
         const double O[3] = {0, 0, 0};
         return (KV_OB*)kv_sphere_shell(O, 1.0);
     },
     [](KV_OB* in, KV_OB** out) { return shell_section_run(in, out, 2, 2 * M_PI * std::sqrt(0.91)); },
     true, false},
    {"kv_ob_plane_section, a box with a hole", made_once(kvtest::holed_box),
     [](KV_OB* in, KV_OB** out) { return shell_section_run(in, out, 5); }, true, false},
    {"kv_f_sph_sph, a circle clear of the boundaries",
     [] {
         const double A[3] = {0, 0, 0};
         int st = 0;
         return (KV_OB*)kvtest::natural_face(kv_srf_sphere(A, 1, &st), 1);
     },
     // The p-curves are fitted within the tolerance: a tighter one only
     // makes more pieces, through the same allocations, for every failure
     // point to run through (so too below).
     [](KV_OB* in, KV_OB** out) { return xff_handler_run(in, out, false, 1, 1e-5); }, true},
    {"kv_f_cyl_pln, an ellipse through the seam",
     [] {
         const double P[3] = {-2, 0, 0}, Q[3] = {2, 0, 0};
         int st = 0;
         return (KV_OB*)kvtest::natural_face(kv_srf_cylinder(P, Q, 1, &st), 1);
     },
     [](KV_OB* in, KV_OB** out) { return xff_handler_run(in, out, true, 1, 1e-5); }, true},
    {"kv_xff_tmp_edges_to_rings", [] { return (KV_OB*)kvtest::plane_srf(0, 1, 0, 1); },
     xff_tmp_rings_run, true},
    {"kv_xff_knot_seeds, two bicubics", [] { return (KV_OB*)xff_seed_graph(false); },
     xff_knot_seeds_run, true},
    {"kv_pcrv_by_patches, a tilted circle on a sphere",
     [] {
         const double C[3] = {0, 0, 0};
         int st = 0;
         return (KV_OB*)kv_srf_sphere(C, 1, &st);
     },
     xff_pcrv_patches_run, true},
    {"kv_f_sph_cne, a ball resting in its cone",
     [] {
         const double C[3] = {0, 0, 0};
         int st = 0;
         return (KV_OB*)kvtest::natural_face(kv_srf_sphere(C, 0.6, &st), 1);
     },
     xff_sph_cne_run, true},
    {"kv_xf_fit_curves, an ellipse on a cylinder",
     [] {
         const double P[3] = {-2, 0, 0}, Q[3] = {2, 0, 0};
         int st = 0;
         return (KV_OB*)kv_srf_cylinder(P, Q, 1, &st);
     },
     xf_fit_sweep_run, true},
    {"kv_mvs_solve", [] { return (KV_OB*)clamped_cubic(); }, sweep_rails_fixtures::mvs_fit,
     true},
    {"kv_smat_convert", any_input, smat_sweep_fixtures::convert_run, true},
    {"kv_mvs_prepare with the auxiliary matrices", [] { return (KV_OB*)clamped_cubic(); },
     [](KV_OB* in, KV_OB** out) {
         *out = nullptr;
         return smat_sweep_fixtures::mvs_constrained_run(in, 1, true);
     },
     true},
    {"kv_mvs_commit_exact, mode 0 with a dot row", [] { return (KV_OB*)clamped_cubic(); },
     [](KV_OB* in, KV_OB** out) {
         *out = nullptr;
         return smat_sweep_fixtures::mvs_constrained_run(in, 0, false);
     },
     true},
    {"kv_mvs_solve with constraints", [] { return (KV_OB*)clamped_cubic(); },
     [](KV_OB* in, KV_OB** out) {
         *out = nullptr;
         return smat_sweep_fixtures::mvs_constrained_run(in, 1, false);
     },
     true},
    {"kv_smat_solve with fill-in", any_input, smat_sweep_fixtures::solve_run, true},
    {"kv_smat_solve on the dense copy", any_input, smat_sweep_fixtures::solve_dense_run, true},
    {"kv_segs_build_te, boxes sharing floor and roof", segs_te_sweep_input, segs_coinc_sweep_run,
     true},
    {"kv_tedl_link_ends, six ends at a boundary point, four inside",
     [] { return tedl_link_input(0); },
     [](KV_OB*, KV_OB** out) {
         *out = nullptr;
         return tedl_link_run(0);
     },
     true},
    {"kv_tedl_link_ends, a seam point", [] { return tedl_link_input(1); },
     [](KV_OB*, KV_OB** out) {
         *out = nullptr;
         return tedl_link_run(1);
     },
     true},
    {"kv_tedl_link_ends, two ends at a pole point", [] { return tedl_link_input(2); },
     [](KV_OB*, KV_OB** out) {
         *out = nullptr;
         return tedl_link_run(2);
     },
     true},
    {"kv_face_tedls_chain_all, a bridge and a ring", tedl_chain_input,
     [](KV_OB* in, KV_OB** out) {
         *out = nullptr;
         return tedl_chain_run(in);
     },
     true},
    {"kv_segs_link_edges, the first of two overlapping boxes",
     [] {
         const double P[3] = {0, 0, 0}, D[3] = {1, 1, 1};
         KV_SHELL* sh = nullptr;
         kv_block_corner_diag(P, D, &sh);
         return (KV_OB*)sh;
     },
     segs_link_sweep_run, true},
    {"kv_face_apply_chains, a square cut in half round a hole",
     [] { return (KV_OB*)sweep_square(0); },
     [](KV_OB* in, KV_OB** out) { return apply_chains_sweep_run(in, out, true); }, true},
    {"kv_face_apply_chains, the face across the discarded edge deleted",
     [] {
         KV_SHELL* sh = kvtest::plane_pair_shell({0, 0, 0.5, 0, 1, 0, 1, 1, 0.5, 1, 0, 1},
                                                 {1, 0, 2, 0, 2, 1, 1, 1});
         KV_TEDGE* a = sweep_edge_at(sh->face0, 1, 0, 0);
         KV_TEDGE* b = sweep_edge_at(sh->face0->next, 1, 1, 0);
         // One curve for the pair: b runs against it.
         kv_delete(&b->edge);
         kv_te_crv_reparam(b->pedge, -1, 0);
         b->revedge = 1;
         a->twin = b;
         b->twin = a;
         return (KV_OB*)sh;
     },
     [](KV_OB* in, KV_OB** out) { return apply_chains_sweep_run(in, out, false); }, true},
    {"kv_sh_merge_split_faces, two sheets cut in half",
     [] {
         KV_FACE* f = sweep_square(0);
         f->next = f->prev = f;
         KV_SHELL* sh = kv_bld_shell(nullptr, nullptr, nullptr, 0, f);
         kv_shell_box(sh);
         return (KV_OB*)sh;
     },
     merge_split_sweep_run, true},
    {"kv_edge_srf_4crv, creased: a shell",
     [] {
         // A roof's front edge: two lines turning at the ridge (2, 0, 1),
         // one curve.
         const double a[3] = {0, 0, 0}, m[3] = {2, 0, 1}, b[3] = {4, 0, 0};
         KV_OB* up = (KV_OB*)kv_crv_from_bs(kv_bs_line(a, m, 3));
         KV_OB* down = (KV_OB*)kv_crv_from_bs(kv_bs_line(m, b, 3));
         KV_OB* edge = nullptr;
         kv_crv_join2(up, down, &edge);
         kv_delete(&up);
         kv_delete(&down);
         return edge;
     },
     [](KV_OB* in, KV_OB** out) {
         // The back edge is the front moved 3 along y, the gable ends are
         // lines: the patch is creased along the ridge and comes back as
         // the shell of its smooth halves.
         const double P[4][3] = {{4, 0, 0}, {4, 3, 0}, {0, 3, 0}, {0, 0, 0}};
         const double back[3] = {0, 3, 0};
         KV_OB* side[4] = {in, kv_bs_line(P[0], P[1], 3), kv_copy(in), kv_bs_line(P[2], P[3], 3)};
         const bool made = side[1] && side[2] && side[3] && kv_translate(side[2], back) == 0;
         const bool ok = made && kv_edge_srf_4crv(side[0], side[1], side[2], side[3], out) == 0;
         if (ok) {
             EXPECT_EQ(kv_type(*out), KV_SHELL_ID);
         }
         for (int i = 1; i < 4; ++i)
             if (side[i]) kv_delete(&side[i]);
         return ok;
     },
     true},
    {"kv_face_from_4crvs, an arc among free curves", [] { return (KV_OB*)face_crvs_arc(0, false); },
     face_4crvs_run, true},
    {"kv_face_from_2crvs, two arcs", [] { return (KV_OB*)face_crvs_arc(0, false); }, face_2crvs_run,
     true},
    // The half cylinder's top edge (the input's, radius 2 at z = 3) with
    // two lines up to z = 5 and, opposite, the straight edge of a plane
    // face there (the rail fit between two faces) or a free line (the fit
    // from a free curve).
    {"kv_face_from_4crvs with an edge, opposite an edge",
     [] { return (KV_OB*)kvtest::natural_face(kvtest::half_cylinder_srf(), 1); },
     [](KV_OB* in, KV_OB** out) {
         static KV_FACE* plane = nullptr;
         static KV_SPLINE* crv[3] = {};
         if (!plane) {
             const double P00[3] = {-3, 0, 5}, P10[3] = {3, 0, 5}, P11[3] = {3, 2, 5}, P01[3] = {-3, 2, 5};
             plane = kvtest::natural_face(kv_srf_bilinear_4pt(P00, P10, P11, P01), 1);
             crv[0] = kvtest::make_spline(3, 1, {0, 1}, {2, 0, 3, 3, 0, 5});
             crv[1] = kvtest::make_spline(3, 1, {0, 1}, {-3, 0, 5, -2, 0, 3});
             crv[2] = kvtest::make_spline(3, 1, {0, 1}, {-3, 0, 5, 3, 0, 5});
         }
         KV_OB* top = nullptr;
         KV_OB* far = nullptr;
         for (int k = 0; k < 2; ++k)
             for (KV_TEDGE* te : kvtest::edges_of((k ? plane : (KV_FACE*)in)->ob)) {
                 double d[2], P[4] = {0, 0, 0, 0}, Q[4] = {0, 0, 0, 0};
                 if (kv_domain(te, d) != 0 || kv_eval1_0(d[0], te, P) < 0 || kv_eval1_0_left(d[1], te, Q) < 0) continue;
                 if (P[2] == Q[2] && P[1] == 0 && Q[1] == 0) (k ? far : top) = te;
             }
         EXPECT_TRUE(top && far);
         return kv_face_from_4crvs(0, top, crv[0], far, crv[1], out) == 0;
     },
     true},
    {"kv_face_from_4crvs with an edge, opposite a free line",
     [] { return (KV_OB*)kvtest::natural_face(kvtest::half_cylinder_srf(), 1); },
     [](KV_OB* in, KV_OB** out) {
         static KV_SPLINE* crv[3] = {};
         if (!crv[0]) {
             crv[0] = kvtest::make_spline(3, 1, {0, 1}, {2, 0, 3, 3, 0, 5});
             crv[1] = kvtest::make_spline(3, 1, {0, 1}, {-3, 0, 5, -2, 0, 3});
             crv[2] = kvtest::make_spline(3, 1, {0, 1}, {-3, 0, 5, 3, 0, 5});
         }
         KV_OB* top = nullptr;
         for (KV_TEDGE* te : kvtest::edges_of(((KV_FACE*)in)->ob)) {
             double d[2], P[4] = {0, 0, 0, 0}, Q[4] = {0, 0, 0, 0};
             if (kv_domain(te, d) != 0 || kv_eval1_0(d[0], te, P) < 0 || kv_eval1_0_left(d[1], te, Q) < 0) continue;
             if (P[2] == 3 && Q[2] == 3) top = te;
         }
         EXPECT_TRUE(top);
         return kv_face_from_4crvs(0, top, crv[1], crv[2], crv[0], out) == 0;
     },
     true},
    {"kv_crvs_refit_compatible, three curves", [] { return (KV_OB*)face_crvs_arc(0, false); },
     refit_compatible_run, true},
    {"kv_srf_revolve, exact through 0", cubic3_input,
     [](KV_OB* in, KV_OB** out) {
         const double O[3] = {0, 0, 0}, A[3] = {0, 0, 1};
         KV_SURFACE* srf = nullptr;
         const int rc = kv_srf_revolve((KV_SPLINE*)in, O, A, 350, 10, 0, &srf);
         *out = srf;
         return rc == 0 && srf != nullptr;
     },
     true},
    {"kv_srf_revolve, fitted", cubic3_input,
     [](KV_OB* in, KV_OB** out) {
         const double O[3] = {0, 0, 0}, A[3] = {0, 0, 1};
         KV_SURFACE* srf = nullptr;
         // At 1e-3 the refit itself gets round a failed allocation with
         // another spline; 0.05 keeps this row to the revolve's own path.
         const int rc = kv_srf_revolve((KV_SPLINE*)in, O, A, 0, 120, 0.05, &srf);
         *out = srf;
         return rc == 0 && srf != nullptr;
     },
     true},
    {"kv_srf_fit_start", any_input,
     [](KV_OB*, KV_OB** out) { return (*out = kv_srf_fit_start(5, 3, -1, 1, 0, 2)) != nullptr; },
     true},
    {"ksm_srf_fit_points_and_normals, hard normals", any_input,
     [](KV_OB*, KV_OB** out) { return cloud_fit_run(true, out); }, true},
    {"ksm_srf_fit_points_and_normals, held rows", any_input,
     [](KV_OB*, KV_OB** out) { return cloud_fit_run(false, out); }, true},
    {"kv_xff, a plane across a sphere", xff_sweep_sphere,
     [](KV_OB* in, KV_OB** out) {
         *out = nullptr;
         return xff_sweep_run(in, 0);
     },
     true},
    {"kv_xff, the plane first (a swapped handler)", xff_sweep_sphere,
     [](KV_OB* in, KV_OB** out) {
         *out = nullptr;
         return xff_sweep_run(in, 1);
     },
     true},
    {"kv_xff, crossed cylinders (the general method)", xff_sweep_cyl_x,
     [](KV_OB* in, KV_OB** out) {
         *out = nullptr;
         return xff_general_sweep_run(in);
     },
     true},
    {"kv_xff, a bicubic across a plane (the general method)", xff_sweep_bicubic,
     [](KV_OB* in, KV_OB** out) {
         *out = nullptr;
         return xff_bicubic_sweep_run(in);
     },
     true},
    {"kv_xff, crossing bicubics, one cut to a window (the general method)", xff_sweep_bicubic,
     [](KV_OB* in, KV_OB** out) {
         *out = nullptr;
         return xff_bicubics_sweep_run(in);
     },
     true},
    {"kv_x_shell_faces, overlapping boxes",
     [] {
         const double P[3] = {0, 0, 0}, D[3] = {1, 1, 1};
         KV_SHELL* sh = nullptr;
         kv_block_corner_diag(P, D, &sh);
         return (KV_OB*)sh;
     },
     [](KV_OB* in, KV_OB** out) {
         *out = nullptr;
         return shell_faces_sweep_run(in);
     },
     true},
    {"kv_srf_approx_offset", grid_srf,
     [](KV_OB* in, KV_OB** out) {
         double mx = 0, mean = 0;
         int n = 0, st = -1;
         *out = (KV_OB*)kv_srf_approx_offset((KV_SURFACE*)in, nullptr, nullptr, 0.25, 0, 0, 0.05,
                                             &mx, &mean, &n, &st);
         EXPECT_EQ(st, *out ? 0 : 1);
         return *out != nullptr;
     },
     true},
    // A heap failure in the analytic record makes the torus a fitted
    // offset (status 1): results differ from the clean run's.
    {"kv_srf_offset of a torus, option 0",
     [] {
         const double C[3] = {0, 0, 0}, Z[3] = {0, 0, 1};
         int st = 0;
         return (KV_OB*)kv_srf_torus(C, Z, 2.0, 0.5, &st);
     },
     [](KV_OB* in, KV_OB** out) {
         int st = -1;
         *out = (KV_OB*)kv_srf_offset((KV_SURFACE*)in, 0.2, 0.05, 0, &st);
         return *out != nullptr;
     },
     true, false},
    {"kv_srf_offset fitted, option 0", grid_srf,
     [](KV_OB* in, KV_OB** out) {
         int st = -1;
         *out = (KV_OB*)kv_srf_offset((KV_SURFACE*)in, -0.25, 0.05, 0, &st);
         EXPECT_EQ(st, *out ? 0 : 3);
         return *out != nullptr;
     },
     true},
    {"kv_srf_offset with a pole side cut back, option -1",
     pole_dome,
     [](KV_OB* in, KV_OB** out) {
         int st = -1;
         *out = (KV_OB*)kv_srf_offset((KV_SURFACE*)in, 0.2, 0.05, -1, &st);
         return *out != nullptr;
     },
     true},
    {"kv_srf_offset fitted, option 2", grid_srf,
     [](KV_OB* in, KV_OB** out) {
         int st = -1;
         *out = (KV_OB*)kv_srf_offset((KV_SURFACE*)in, -0.25, 0.01, 2, &st);
         EXPECT_TRUE(*out ? st == 0 : st == 2 || st == -1) << st;
         return *out != nullptr;
     },
     true},
    {"kv_srf_offset with a pole side cut back, option 2",
     pole_dome,
     [](KV_OB* in, KV_OB** out) {
         int st = -1;
         *out = (KV_OB*)kv_srf_offset((KV_SURFACE*)in, 0.2, 0.01, 2, &st);
         EXPECT_TRUE(*out ? st == 0 : st == 2 || st == -1) << st;
         return *out != nullptr;
     },
     true},
    {"kv_srf_proc_fit of an offset", grid_srf,
     [](KV_OB* in, KV_OB** out) {
         KV_SRF_OFF_EVAL e{(KV_SURFACE*)in, 0.3, 0};
         const double u[3] = {0, 2, 4}, v[2] = {0, 3};
         int iters = 0, st = 0;
         *out = (KV_OB*)kv_srf_proc_fit(kv_srf_offset_pt, kv_srf_offset_du, kv_srf_offset_dv,
                                        kv_srf_offset_twist, u, 3, v, 2, &e, 0.01, 3, &iters, &st);
         if (*out && e.failed) free_ob(out);
         EXPECT_TRUE(*out ? st == 0 : st == -1 || st == 4283) << st;
         return *out != nullptr;
     },
     true},
    {"IGES 102 of three members, two gaps joined",
     any_input,
     [](KV_OB*, KV_OB** out) {
         using igestest::entity_of;
         return iges_sweep_run({entity_of(110, "110,0.,0.,0.,1.,0.,0.;"),
                                entity_of(100, "100,0.,1.001,1.,1.001,0.,2.001,1.;"),
                                entity_of(110, "110,2.001,1.,0.,2.,3.,0.;"), entity_of(102, "102,3,1,3,5;")},
                               7, out);
     },
     // The members' merge cannot report a failed heap: a run may come back
     // with the same curve in more members.
     true, false},
    {"IGES 118 ruled between a point and a circle",
     any_input,
     [](KV_OB*, KV_OB** out) {
         using igestest::entity_of;
         return iges_sweep_run({entity_of(116, "116,0.,0.,3.;"), entity_of(100, "100,0.,0.,0.,1.,0.,1.,0.;"),
                                entity_of(118, "118,1,3,0,0;", 1)},
                               5, out);
     },
     true},
    {"IGES 118 ruled between a line and an arc",
     any_input,
     [](KV_OB*, KV_OB** out) {
         using igestest::entity_of;
         return iges_sweep_run({entity_of(110, "110,0.,0.,0.,1.,0.,0.;"), entity_of(100, "100,0.,0.,0.,1.,0.,0.,1.;"),
                                entity_of(118, "118,1,3,1,0;", 1)},
                               5, out);
     },
     true},
    {"IGES 120 a quarter turn of a segment",
     any_input,
     [](KV_OB*, KV_OB** out) {
         using igestest::entity_of;
         return iges_sweep_run({entity_of(110, "110,0.,0.,1.,0.,0.,0.;"), entity_of(110, "110,1.,0.,0.,2.,0.,1.;"),
                                entity_of(120, "120,1,3,4.71238898038469,6.28318530717959;")},
                               5, out);
     },
     true},
    {"IGES 130 offset of a composite",
     any_input,
     [](KV_OB*, KV_OB** out) {
         using igestest::entity_of;
         return iges_sweep_run({entity_of(110, "110,0.,0.,0.,2.,0.,0.;"), entity_of(110, "110,2.,0.,0.,2.,2.,0.;"),
                                entity_of(102, "102,2,1,3;"),
                                entity_of(130, "130,5,1,0,0,0,0.5,0.,0.5,1.,0.,0.,1.,0.,4.;")},
                               7, out);
     },
     true},
    {"IGES 402 group of a 122 tabulated cylinder",
     any_input,
     [](KV_OB*, KV_OB** out) {
         using igestest::entity_of;
         return iges_sweep_run({entity_of(110, "110,0.,0.,0.,1.,0.,0.;"), entity_of(122, "122,1,0.,0.,2.;"),
                                entity_of(402, "402,1,3;", 7)},
                               5, out);
     },
     true},
    {"IGES 108 plane bounded by a circle",
     any_input,
     [](KV_OB*, KV_OB** out) {
         using igestest::entity_of;
         return iges_sweep_run({entity_of(100, "100,0.,0.,0.,1.,0.,1.,0.;"),
                                entity_of(108, "108,0.,0.,1.,0.,1,0.,0.,0.;", 1)},
                               3, out);
     },
     // A plane whose face cannot be built hands out its bounding curve.
     true, false},
    {"kv_bld_tedl_crv_on_srf, a 3-D line across the hole",
     [] { return (KV_OB*)kvtest::cos_holed_plane(); },
     [](KV_OB* in, KV_OB** out) {
         *out = nullptr;
         return tedl_cos_sweep::run(1, in);
     },
     true},
    {"kv_bld_tedl_crv_on_srf, a p-curve across the hole",
     [] { return (KV_OB*)kvtest::cos_holed_plane(); },
     [](KV_OB* in, KV_OB** out) {
         *out = nullptr;
         return tedl_cos_sweep::run(2, in);
     },
     true},
    {"kv_bld_tedl_crv_on_srf, both curves across the hole",
     [] { return (KV_OB*)kvtest::cos_holed_plane(); },
     [](KV_OB* in, KV_OB** out) {
         *out = nullptr;
         return tedl_cos_sweep::run(3, in);
     },
     true},
    {"kv_bld_tedl_zero_crv, both curves across the hole",
     [] { return (KV_OB*)kvtest::cos_holed_plane(); },
     [](KV_OB* in, KV_OB** out) {
         *out = nullptr;
         return tedl_cos_sweep::run(6, in);
     },
     true},
    {"kv_tedl_from_crvs, a polyline with a corner",
     [] { return (KV_OB*)kvtest::cos_holed_plane(); },
     [](KV_OB* in, KV_OB** out) {
         *out = nullptr;
         return tedl_cos_sweep::run(5, in);
     },
     true},
    {"kv_bld_tedl_xcrv_2srf, a line on the holed square and a plane",
     [] { return (KV_OB*)kvtest::cos_holed_plane(); },
     [](KV_OB* in, KV_OB** out) {
         *out = nullptr;
         return tedl_cos_sweep::run(4, in);
     },
     true},
    {"kv_srf_planar_crv", circle_curve,
     [](KV_OB* in, KV_OB** out) {
         KV_FACE* f = nullptr;
         const bool ok = kv_srf_planar_crv(in, &f) == 0;
         *out = f;
         return ok;
     },
     true},
    x_ob_ob_row("kv_x_ob_ob, collinear segments overlapping",
                [] { return pair_of(pair_line(0, 0, 0, 2, 0, 0), pair_line(1, 0, 0, 3, 0, 0)); },
                {{1, 0, 0}, {2, 0, 0}}, true),
    x_ob_ob_row("kv_x_ob_ob, a line through a sphere surface",
                [] { return pair_of(pair_line(-2, 0.3, 0.2, 2, 0.3, 0.2), pair_sphere_srf()); },
                {{-std::sqrt(0.87), 0.3, 0.2}, {std::sqrt(0.87), 0.3, 0.2}}, false),
    x_ob_ob_row("kv_x_ob_ob, a line through a plane face",
                [] {
                    return pair_of(pair_line(0.5, 0.5, -1, 0.5, 0.5, 1),
                                   (KV_OB*)kvtest::natural_face(kvtest::plane_srf(0, 1, 0, 1), 1));
                },
                {{0.5, 0.5, 0}}, false),
    x_ob_ob_row("kv_x_ob_ob, a line through a ball shell",
                [] { return pair_of(pair_line(-2, 0.5, 0.5, 2, 0.5, 0.5), (KV_OB*)kv_sphere_shell(nullptr, 1)); },
                {{-std::sqrt(0.5), 0.5, 0.5}, {std::sqrt(0.5), 0.5, 0.5}}, false),
    x_ob_ob_row("kv_x_ob_ob, a list against a curve list",
                [] {
                    auto* l = (KV_LIST*)kv_new(KV_LIST_ID);
                    kv_list_add(l, pair_line(0, 0, 0, 2, 2, 0), 1);
                    return pair_of((KV_OB*)l, (KV_OB*)kv_bld_crvl((KV_CURVE*)pair_line(0, 2, 0, 2, 0, 0)));
                },
                {{1, 1, 0}}, false),
    x_ob_ob_row("kv_x_ob_ob, a plane face and a sphere face",
                [] {
                    return pair_of((KV_OB*)kvtest::natural_face((KV_SURFACE*)pair_plane_srf(0.5), 1),
                                   (KV_OB*)kvtest::natural_face((KV_SURFACE*)pair_sphere_srf(), 1));
                },
                // The joining of the face pair's pieces passes over a join
                // the heap refuses: the pieces then come back unjoined.
                {}, true, false),
    x_ob_ob_row("kv_x_ob_ob, a plane sheet and a ball shell",
                [] {
                    KV_SHELL* sheet = nullptr;
                    KV_OB* f = (KV_OB*)kvtest::natural_face((KV_SURFACE*)pair_plane_srf(0.5), 1);
                    kv_convert_to_shell(f, &sheet);
                    kv_delete(&f);
                    return pair_of((KV_OB*)sheet, (KV_OB*)kv_sphere_shell(nullptr, 1));
                },
                {}, true, false),
    x_ob_ob_row("kv_x_ob_ob, a plane and a sphere surface",
                [] { return pair_of(pair_plane_srf(0.5), pair_sphere_srf()); }, {}, true, false),
    split_row("kv_crv_split_at_x, a line by a sphere",
              [] { return pair_of(pair_line(-2, 0.3, 0.2, 2, 0.3, 0.2), pair_sphere_srf()); }, false, 3),
    split_row("kv_crvs_split_at_x, one member cut, one whole",
              [] {
                  KV_CRVS_LIST* cl = kv_bld_crvl((KV_CURVE*)pair_line(0, 0, 0, 1, 0, 0));
                  kv_crvl_add(cl, (KV_CURVE*)pair_line(0, 3, 0, 1, 3, 0));
                  return pair_of((KV_OB*)cl, pair_line(0.5, -1, 0, 0.5, 1, 0));
              },
              true, 3),
    {"kv_srf_bcub, a sphere on 3 x 4 samples",
     pair_sphere_srf,
     [](KV_OB* in, KV_OB** out) {
         *out = (KV_OB*)kv_srf_bcub((KV_SURFACE*)in, 3, 4);
         return *out != nullptr;
     },
     true},
    {"kv_pts_concat",
     any_input,
     [](KV_OB*, KV_OB**) {
         auto* a = (double*)kv_alloc_array(3, sizeof(double));
         auto* b = (double*)kv_alloc_array(6, sizeof(double));
         bool ok = false;
         if (a && b) {
             for (int k = 0; k < 3; ++k) a[k] = k;
             for (int k = 0; k < 6; ++k) b[k] = 3 + k;
             double* const old_a = a;
             double* const old_b = b;
             if (kv_pts_concat(1, &a, 2, &b) == 0) {
                 ok = b == nullptr;
                 for (int k = 0; k < 9; ++k) ok = ok && a[k] == k;
             } else {
                 // Both stay as they were.
                 EXPECT_EQ(a, old_a);
                 EXPECT_EQ(b, old_b);
                 EXPECT_EQ(b[5], 8);
             }
         }
         kv_release(a);
         kv_release(b);
         return ok;
     },
     true},
    {"kv_xff, coplanar squares overlapping (boundary stretches)", coinc_sweep_unit_square,
     [](KV_OB* in, KV_OB** out) {
         *out = nullptr;
         return coinc_sweep_run(in, 0);
     },
     true},
    {"kv_xff, turned cylinder halves (pulled-back p-curves)",
     [] { return (KV_OB*)coinc_sweep_half_cyl(0); },
     [](KV_OB* in, KV_OB** out) {
         *out = nullptr;
         return coinc_sweep_run(in, 1);
     },
     true},
    {"kv_x_shell_faces, boxes sharing floor and roof",
     [] {
         const double P[3] = {0, 0, 0}, D[3] = {1, 1, 1};
         KV_SHELL* sh = nullptr;
         kv_block_corner_diag(P, D, &sh);
         return (KV_OB*)sh;
     },
     [](KV_OB* in, KV_OB** out) {
         *out = nullptr;
         return coinc_shell_sweep_run(in);
     },
     true},
    {"kv_pcrv_on_srf_3d, a circle on a cylinder",
     [] {
         const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 4};
         int st = 0;
         return (KV_OB*)kv_srf_cylinder(P, Q, 2, &st);
     },
     [](KV_OB* in, KV_OB** out) {
         double d[4];
         kv_domain(in, d);
         const double C[2] = {0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3])}, S[2] = {C[0] + 1, C[1]};
         KV_SPLINE* pc =
             kv_bs_arc(C, nullptr, 0.2 * (d[3] - d[1]), S, 0, 2 * M_PI, 2);
         if (!pc) return false;
         int st = -1;
         // A coarse tolerance: a finer one refines the same spans further,
         // through the same allocations, at every failure point.
         *out = (KV_OB*)kv_pcrv_on_srf_3d(pc, (KV_SURFACE*)in, 1e-4, 0.5, &st);
         KV_OB* p = pc;
         kv_delete(&p);
         if (*out && st != 0) free_ob(out);
         return *out != nullptr;
     },
     true},
    {"kv_face_offset, a plane face with a hole",
     [] {
         const double a[3] = {0, 0, 0}, b[3] = {4, 0, 0}, c[3] = {0, 4, 0};
         KV_FACE* f = kv_face_from_srf(kv_srf_plane_3pt(a, b, c));
         const double C[3] = {1.5, 2, 0}, N[3] = {0, 0, 1}, S[3] = {2.5, 2, 0};
         KV_CURVE* circle = kv_crv_from_bs(kv_bs_arc(C, N, 1, S, 0, 2 * M_PI, 3));
         kv_crv_reverse(circle);
         int st = 0;
         EXPECT_EQ(kv_face_add_hole(circle, f, 1e-7, 1e-9, &st), 0);
         KV_OB* o = circle;
         kv_delete(&o);
         return (KV_OB*)f;
     },
     [](KV_OB* in, KV_OB** out) {
         int so = -1, st = -1;
         KV_FACE* g = kv_face_offset((KV_FACE*)in, 0.5, 1e-6, 1e-6, &so, &st);
         // a failed trim leaves the whole ring: freed here
         if (g && (so != 0 || st != 0 || g->next != g)) {
             while (g->next && g->next != g) {
                 KV_OB* o = g->next;
                 kv_delete(&o);
             }
             KV_OB* o = g;
             kv_delete(&o);
             g = nullptr;
         }
         *out = (KV_OB*)g;
         return g != nullptr;
     },
     true},
    {"kv_face_offset, a fitted face with a corner cut off",
     made_once([] {
         // the saddle z = 0.1 x y over [0, 4]^2 without the corner about
         // (u, v) = (1, 1) inside radius 0.25
         const double pts[12] = {0, 0, 0, 4, 0, 0, 0, 4, 0, 4, 4, 1.6};
         int st = 0;
         KV_SURFACE* s = kv_bld_srf_data(1, 1, nullptr, 1, 1, nullptr, 0, 0, pts, 3, 0, &st);
         KV_FACE* f = kv_face_from_srf(s);
         const double C[2] = {1, 1}, S[2] = {1.25, 1};
         KV_SPLINE* pc = kv_bs_arc(C, nullptr, 0.25, S, 0, 2 * M_PI, 2);
         KV_CURVE* cut = kv_pcrv_on_srf_3d(pc, f->srf, 1e-9, 0, &st);
         EXPECT_EQ(kv_face_split(f, cut, 1e-7, 1e-7, &st), 1);
         KV_OB* o = pc;
         kv_delete(&o);
         o = cut;
         kv_delete(&o);
         KV_FACE* keep = nullptr;
         for (KV_FACE* g = f, *next = nullptr; g; g = next) {
             next = g->next != f ? g->next : nullptr;
             double u = 0, v = 0;
             int flag = 0;
             kv_face_inner_uv(g, &u, &v, 1e-18, &flag);
             if (!keep && std::hypot(u - 1, v - 1) > 0.25) keep = g;
         }
         while (keep && keep->next != keep) {
             KV_OB* other = keep->next;
             kv_delete(&other);
         }
         return (KV_OB*)keep;
     }),
     [](KV_OB* in, KV_OB** out) {
         // a small distance: it meets the same allocations as a larger
         // one, and each run through them costs less
         int so = -1, st = -1;
         *out = (KV_OB*)kv_face_offset((KV_FACE*)in, 0.1, 1e-6, 1e-6, &so, &st);
         if (*out && (so != 0 || st != 0 || ((KV_FACE*)*out)->next != (KV_FACE*)*out)) {
             while (((KV_FACE*)*out)->next && ((KV_FACE*)*out)->next != (KV_FACE*)*out) {
                 KV_OB* other = ((KV_FACE*)*out)->next;
                 kv_delete(&other);
             }
             free_ob(out);
         }
         return *out != nullptr;
     },
     true},
    {"kv_face_offset, a fitted face with a hole",
     made_once([] {
         // the saddle z = 0.025 x y over [0, 4]^2 with a hole about
         // (u, v) = (0.5, 0.5) of radius 0.2: the hole's image is traced
         // on the fitted offset and cut out of it (a flatter saddle meets
         // the same allocations, and its trace costs each run less)
         const double pts[12] = {0, 0, 0, 4, 0, 0, 0, 4, 0, 4, 4, 0.4};
         int st = 0;
         KV_SURFACE* s = kv_bld_srf_data(1, 1, nullptr, 1, 1, nullptr, 0, 0, pts, 3, 0, &st);
         KV_FACE* f = kv_face_from_srf(s);
         const double C[2] = {0.5, 0.5}, S[2] = {0.7, 0.5};
         KV_SPLINE* pc = kv_bs_arc(C, nullptr, 0.2, S, 0, 2 * M_PI, 2);
         KV_CURVE* cut = kv_pcrv_on_srf_3d(pc, f->srf, 1e-9, 0, &st);
         EXPECT_EQ(kv_face_split(f, cut, 1e-7, 1e-7, &st), 1);
         KV_OB* o = pc;
         kv_delete(&o);
         o = cut;
         kv_delete(&o);
         KV_FACE* keep = nullptr;
         for (KV_FACE* g = f, *next = nullptr; g; g = next) {
             next = g->next != f ? g->next : nullptr;
             double u = 0, v = 0;
             int flag = 0;
             kv_face_inner_uv(g, &u, &v, 1e-18, &flag);
             if (!keep && std::hypot(u - 0.5, v - 0.5) > 0.2) keep = g;
         }
         while (keep && keep->next != keep) {
             KV_OB* other = keep->next;
             kv_delete(&other);
         }
         return (KV_OB*)keep;
     }),
     [](KV_OB* in, KV_OB** out) {
         int so = -1, st = -1;
         *out = (KV_OB*)kv_face_offset((KV_FACE*)in, 0.3, 1e-4, 1e-6, &so, &st);
         if (*out && (so != 0 || st != 0 || ((KV_FACE*)*out)->next != (KV_FACE*)*out)) {
             while (((KV_FACE*)*out)->next && ((KV_FACE*)*out)->next != (KV_FACE*)*out) {
                 KV_OB* other = ((KV_FACE*)*out)->next;
                 kv_delete(&other);
             }
             free_ob(out);
         }
         return *out != nullptr;
     },
     true},
    {"kv_face_offset, a sphere shell's trimmed face",
     [] {
         KV_SHELL* sh = kv_sphere_shell(nullptr, 5);
         KV_OB* f = sh ? kv_copy(sh->face0) : nullptr;
         KV_OB* o = sh;
         if (o) kv_delete(&o);
         return f;
     },
     [](KV_OB* in, KV_OB** out) {
         int so = -1, st = -1;
         *out = (KV_OB*)kv_face_offset((KV_FACE*)in, 0.5, 1e-6, 1e-6, &so, &st);
         if (*out && (so != 0 || st != 0)) free_ob(out);
         return *out != nullptr;
     },
     true},
    // The shell is built and capped inside the run: a failure the hole's
    // pull-back gets round can leave its twinned p-curve a rounding apart
    // from the clean run's, so the capped shell is checked for closure
    // rather than compared.
    {"kv_shell_cap_holes, a flat ring capped with a hole",
     any_input,
     [](KV_OB*, KV_OB** out) {
         const double A[3] = {0, 0, 0}, z[3] = {0, 0, 1}, r1[3] = {1, 0, 0}, r2[3] = {2, 0, 0};
         KV_SPLINE* radial = kv_bs_line(r1, r2, 3);
         int st = 0;
         KV_OB* ann = radial ? kv_bld_srf_rev(radial, A, z, 0, 0, &st) : nullptr;
         KV_OB* o = radial;
         if (o) kv_delete(&o);
         KV_SHELL* sh = ann ? kv_shell_from_srf(&ann) : nullptr;
         if (ann) kv_delete(&ann);
         if (!sh) return false;
         st = -1;
         const int n = kv_shell_cap_holes(sh, 1e-6, 1e-9, &st);
         EXPECT_EQ(st != 0, n < 0);
         if (n == 1) {
             EXPECT_EQ(kvtest::naked_edges(sh), 0);
             *out = (KV_OB*)sh;
             return true;
         }
         KV_OB* d = sh;
         kv_delete(&d);
         return false;
     },
     true, false},
    {"kv_bld_srf_off sampled, a cylinder offset onto its axis",
     [] {
         const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 3};
         int st = 0;
         return (KV_OB*)kv_srf_cylinder(P, Q, 2, &st);
     },
     [](KV_OB* in, KV_OB** out) {
         // both signs: the one that is refused exactly is sampled
         KV_SURFACE* a = kv_bld_srf_off((KV_SURFACE*)in, 2, 1);
         KV_SURFACE* b = a ? kv_bld_srf_off((KV_SURFACE*)in, -2, 1) : nullptr;
         const bool ok = a && b && (a->mu == 1 || b->mu == 1);
         KV_SURFACE* keep = a && a->mu == 1 ? a : b;
         for (KV_SURFACE* s : {a, b})
             if (s && (s != keep || !ok)) {
                 KV_OB* o = s;
                 kv_delete(&o);
             }
         *out = ok ? (KV_OB*)keep : nullptr;
         return ok;
     },
     true},
    {"kv_bld_srf_off_prc, a bicubic keeps its procedure", grid_srf,
     [](KV_OB* in, KV_OB** out) {
         KV_SURFACE* s = kv_bld_srf_off_prc((KV_SURFACE*)in, 0.5);
         *out = s;
         return s && kv_srf_is_prc(s) == 1;
     },
     true},
    {"kv_cap_face2, a ring from two circles",
     any_input,
     [](KV_OB*, KV_OB** out) {
         const double O[3] = {0, 0, 0}, z[3] = {0, 0, 1}, X[3] = {1, 0, 0};
         auto circle = [&](double r) {
             KV_SPLINE* bs = kv_bs_arc(O, z, r, X, 0, 2 * M_PI, 3);
             KV_CURVE* c = bs ? kv_crv_from_bs(bs) : nullptr;
             if (bs && !c) {
                 KV_OB* o = bs;
                 kv_delete(&o);
             }
             return c;
         };
         KV_CURVE* a = circle(1);
         KV_CURVE* b = circle(2);
         int so = -1, st = -1;
         if (a && b) *out = (KV_OB*)kv_cap_face2(a, b, 1e-7, 1e-9, &so, &st);
         if (*out && (so != 0 || st != 0)) free_ob(out);
         for (KV_CURVE* c : {a, b}) {
             KV_OB* o = c;
             if (o) kv_delete(&o);
         }
         return *out != nullptr;
     },
     true},
    {"kv_crv_offset_on_face", cof_plane_face, cof_offset_run, true},
    {"kv_crv_extend_on_face", cof_plane_face,
     [](KV_OB* in, KV_OB** out) { return cof_extend_run(in, false, out); }, true},
    {"Kv_extend_crv_face_bnd", cof_plane_face,
     [](KV_OB* in, KV_OB** out) { return cof_extend_run(in, true, out); }, true},
    {"IGES 144 on a 128 with a hole",
     any_input,
     [](KV_OB*, KV_OB** out) {
         using igestest::entity_of;
         return iges_sweep_run(
             {entity_of(128, "128,1,1,1,1,0,0,1,0,0,0.,0.,1.,1.,0.,0.,1.,1.,1.,1.,1.,1.,"
                             "0.,0.,0.,10.,0.,0.,0.,10.,0.,10.,10.,0.;"),
              entity_of(100, "100,0.,5.,5.,7.,5.,7.,5.;"),
              entity_of(100, "100,0.,0.5,0.5,0.7,0.5,0.7,0.5;", 0, "00010500"),
              entity_of(142, "142,1,1,5,3,2;"), entity_of(144, "144,1,0,1,7;")},
             9, out);
     },
     // The kernel calls behind a trim (split, projection, closest points)
     // cannot all report a failed heap: a loop may then trim another way.
     true, false},
    {"IGES 510 on a 192 in a 514",
     any_input,
     [](KV_OB*, KV_OB** out) {
         using igestest::entity_of;
         const char* sub = "00010001";
         return iges_sweep_run(
             {entity_of(116, "116,0.,0.,0.;"), entity_of(123, "123,0.,0.,1.;"), entity_of(192, "192,1,3,2.;"),
              entity_of(100, "100,0.,0.,0.,2.,0.,2.,0.;"), entity_of(100, "100,3.,0.,0.,2.,0.,2.,0.;"),
              entity_of(110, "110,2.,0.,0.,2.,0.,3.;"), entity_of(502, "502,2,2.,0.,0.,2.,0.,3.;", 1, sub),
              entity_of(504, "504,3,7,13,1,13,1,9,13,2,13,2,11,13,1,13,2;", 1, sub),
              entity_of(508, "508,4,0,15,1,1,0,0,15,3,1,0,0,15,2,0,0,0,15,3,0,0;", 1, sub),
              entity_of(510, "510,5,1,1,17;", 1, sub), entity_of(514, "514,1,19,0;", 1, sub)},
             21, out);
     },
     true, false},
    {"IGES 510 on a 194 in a 514, the face past the location",
     any_input,
     [](KV_OB*, KV_OB** out) {
         using igestest::entity_of;
         const char* sub = "00010001";
         return iges_sweep_run(
             {entity_of(116, "116,0.,0.,3.;"), entity_of(123, "123,0.,0.,1.;"), entity_of(194, "194,1,3,2.,45.;"),
              entity_of(100, "100,3.,0.,0.,2.,0.,2.,0.;"), entity_of(100, "100,5.,0.,0.,4.,0.,4.,0.;"),
              entity_of(110, "110,2.,0.,3.,4.,0.,5.;"), entity_of(502, "502,2,2.,0.,3.,4.,0.,5.;", 1, sub),
              entity_of(504, "504,3,7,13,1,13,1,9,13,2,13,2,11,13,1,13,2;", 1, sub),
              entity_of(508, "508,4,0,15,1,1,0,0,15,3,1,0,0,15,2,0,0,0,15,3,0,0;", 1, sub),
              entity_of(510, "510,5,1,1,17;", 1, sub), entity_of(514, "514,1,19,1;", 1, sub)},
             21, out);
     },
     true, false},
    {"IGES 510 of a ball, its loop through both poles",
     any_input,
     [](KV_OB*, KV_OB** out) {
         // The peer's box minus a ball: the ball's face (D117 on a 196),
         // whose great circle is projected piece by piece between its poles.
         std::ifstream in(std::string(BRONT_TEST_DATA) + "/iges/peer_cut_brep.igs", std::ios::binary);
         const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
         igestest::Reader reader(file);
         GK_IGES_DE* de = nullptr;
         if (reader.begin() != GK_SUCCESS || GK_IGESR_GetDE(reader.get(), 117, &de) != 0) return false;
         std::vector<KV_OB*> got;
         const int rc = GK_ConvertIGESEntityToKV(reader.get(), de, &got, keep_one_iges);
         if (rc != 0 || got.size() != 1 || reader->untrimmed_count != 0) {
             for (KV_OB* ob : got) free_ob(&ob);
             return false;
         }
         *out = got[0];
         return true;
     },
     true, false},
    {"IGES 158 sphere under a mirroring 124",
     any_input,
     [](KV_OB*, KV_OB** out) {
         using igestest::entity_of;
         igestest::Entity sphere = entity_of(158, "158,2.,1.,2.,3.;");
         sphere.xform = 1;
         return iges_sweep_run({entity_of(124, "124,-1.,0.,0.,0.,0.,1.,0.,0.,0.,0.,1.,0.;", 1), sphere}, 3, out);
     },
     true},
    {"IGES 160 torus",
     any_input,
     [](KV_OB*, KV_OB** out) {
         using igestest::entity_of;
         return iges_sweep_run({entity_of(160, "160,5.,1.,1.,2.,3.,1.,0.,0.;")}, 1, out);
     },
     true},
    {"IGES 168 ellipsoid",
     any_input,
     [](KV_OB*, KV_OB** out) {
         using igestest::entity_of;
         return iges_sweep_run({entity_of(168, "168,1.,2.,3.,1.,2.,3.,0.,1.,0.,0.,0.,1.;")}, 1, out);
     },
     true},
    // Mass properties take their span breaks from the heap: a refusal is
    // code 2, a success the clean numbers; the shell is lent to a part and
    // taken back.
    {"kv_volume_centroid", [] { return (KV_OB*)kvtest::cube_shell(); },
     [](KV_OB* in, KV_OB**) {
         KV_SHELL* sh = (KV_SHELL*)in;
         KV_PART* part = kv_part_from_shell(sh);
         if (!part) return false;
         double c[3] = {0, 0, 0}, V = 0, ce = 0, ve = 0;
         const int rc = kv_volume_centroid(part, 1e-6, c, &V, &ce, &ve);
         part->oshell = nullptr;
         sh->owner = nullptr;
         KV_OB* p = part;
         kv_delete(&p);
         if (rc == 2) return false;
         EXPECT_NEAR(V, 1, 1e-12);
         for (double x : c) EXPECT_NEAR(x, 0.5, 1e-12);
         return true;
     },
     true},
    // A cube's plane faces are integrated along their loops without the
    // heap; a capped cylinder's side keeps its knot breaks there.
    {"kv_area_shell, a cylinder",
     [] {
         const double P[3] = {0, 0, -1}, Q[3] = {0, 0, 2};
         KV_OB* o = nullptr;
         return kv_cylinder(P, Q, 1.5, 1, &o) == 0 ? o : nullptr;
     },
     [](KV_OB* in, KV_OB**) {
         double a = 0, e = 0;
         if (kv_area_shell((KV_SHELL*)in, 0, 1e-9, &a, &e) == 2) return false;
         EXPECT_NEAR(a, 2 * 3.14159265358979323846 * 1.5 * (3 + 1.5), 1e-8);
         return true;
     },
     true},
    // A ball's faces keep their boundary spans' rules on the heap, a whole
    // torus its knot breaks.
    {"kv_volume_centroid, a ball", [] { return (KV_OB*)kv_sphere_shell(nullptr, 1); },
     [](KV_OB* in, KV_OB**) {
         KV_SHELL* sh = (KV_SHELL*)in;
         KV_PART* part = kv_part_from_shell(sh);
         if (!part) return false;
         double c[3] = {0, 0, 0}, V = 0, ce = 0, ve = 0;
         const int rc = kv_volume_centroid(part, 1e-4, c, &V, &ce, &ve);
         part->oshell = nullptr;
         sh->owner = nullptr;
         KV_OB* p = part;
         kv_delete(&p);
         if (rc == 2) return false;
         EXPECT_NEAR(V, 4 * 3.14159265358979323846 / 3, 1e-4);
         for (double x : c) EXPECT_NEAR(x, 0, 1e-4);
         return true;
     },
     true},
    {"kv_area_shell, a torus",
     [] {
         const double C[3] = {0, 0, 0}, N[3] = {0, 0, 1};
         int st = 0;
         KV_OB* srf = kv_srf_torus(C, N, 3, 1, &st);
         KV_OB* sh = srf ? (KV_OB*)kv_shell_from_srf(&srf) : nullptr;
         if (srf) kv_delete(&srf);
         return sh;
     },
     [](KV_OB* in, KV_OB**) {
         double a = 0, e = 0;
         if (kv_area_shell((KV_SHELL*)in, 0, 1e-9, &a, &e) == 2) return false;
         EXPECT_NEAR(a, 12 * 3.14159265358979323846 * 3.14159265358979323846, 1e-8);
         return true;
     },
     true},
    rail_fit_sweep("kv_rail_fit, store grown", false, 1e-9),
    rail_fit_sweep("kv_rail_fit_free", true, 1e-4),
    {"kv_fil_srf_srf, two plane faces", any_input,
     [](KV_OB*, KV_OB** out) { return fil_srf_srf_run(0, out); }, true},
    {"kv_fil_srf_srf, a cylinder on a plane", any_input,
     [](KV_OB*, KV_OB** out) { return fil_srf_srf_run(1, out); }, true},
    {"kv_fil_fit_piece, a cylinder on a plane", [] { return fil_ready_input(1, 0); },
     [](KV_OB*, KV_OB** out) { return fil_fit_piece_run(out); }, true},
    {"kv_fil_clip_piece, a fillet leaving its face", [] { return fil_ready_input(2, 2); },
     [](KV_OB*, KV_OB** out) { return fil_clip_piece_run(out); }, true},
    {"kv_fil_planar_pieces, two plane faces", [] { return fil_ready_input(0, 1); },
     [](KV_OB*, KV_OB** out) { return fil_planar_run(out); }, true},
    // The face offset of a plane face with flipnorm set: the face copy, the
    // offset and its trim fail in turn and leave nothing behind.
    {"kv_offset_face, a flipped square",
     [] {
         const double a[3] = {0, 0, 0}, b[3] = {4, 0, 0}, c[3] = {0, 4, 0};
         KV_FACE* f = kv_face_from_srf(kv_srf_plane_3pt(a, b, c));
         if (f) f->flipnorm = 1;
         return (KV_OB*)f;
     },
     [](KV_OB* in, KV_OB** out) { return kv_offset_face(in, 0.5, out) == 0; }, true},
    // A ball's face offset as it is (check mode off: no copy of it), and the
    // ball offset whole with its twins.
    {"kv_offset_face, a ball's face as it is", [] { return (KV_OB*)kv_sphere_shell(nullptr, 2); },
     [](KV_OB* in, KV_OB** out) {
         kv_check_mode_off();
         const int rc = kv_offset_face(((KV_SHELL*)in)->face0, 0.5, out);
         kv_check_mode_on();
         return rc == 0;
     },
     true},
    {"kv_shell_offset_carried, a ball", [] { return (KV_OB*)kv_sphere_shell(nullptr, 2); },
     [](KV_OB* in, KV_OB** out) { return (*out = (KV_OB*)kv_shell_offset_carried((KV_SHELL*)in, 0.5)) != nullptr; },
     true},
    pln_section_row("kv_x_pln_section, a steep plane: two ellipse arcs", xss_srf<0>, {0, 0.96, 0.28},
                    {1, 0, 0}, 5, 2),
    pln_section_row("kv_x_pln_section, a plane along the axis: two rulings", xss_srf<0>, {0, 1, 0},
                    {1, 0, 0}, 4, 2),
    pln_section_row("kv_x_pln_section, two planes: a line", xss_srf<2>, {1, 0, 0}, {0, 1, 0}, 4, 1),
};

class AllocSweep : public ::testing::TestWithParam<SWEEP> {};

TEST_P(AllocSweep, FailsCleanlyAtEveryAllocation)
{
    const SWEEP& s = GetParam();
    // Patches, spans and boxes left pooled by tests run before would be
    // taken without an allocation: the row would sweep less, or nothing.
    kv_bez_pool_release();
    kv_box_pool_release();
    kv_bibez_pool_release();
    // A clean run: what a run that got round a failure must match.
    KV_OB* clean_in = s.input();
    KV_OB* clean_out = nullptr;
    ASSERT_TRUE(s.run(clean_in, &clean_out)) << s.name;
    int failures = 0;
    for (long n = 1; n < 100000; ++n) {
        KV_OB* in = s.input();
        KV_OB* before = kv_copy(in);
        ASSERT_TRUE(in && before);
        KV_OB* out = nullptr;
        kv_alloc_fail_at(n);
        const bool ok = s.run(in, &out);
        const long made = kv_alloc_count();
        kv_alloc_fail_at(0);
        const bool failed_alloc = made >= n;
        if (!ok) {
            ++failures;
            EXPECT_TRUE(failed_alloc) << s.name << ": failure without a failed allocation, n=" << n;
            EXPECT_EQ(out, nullptr) << s.name << ", n=" << n;
            if (s.input_unchanged_on_failure) {
                EXPECT_EQ(kv_compare(in, before), 0) << s.name << ": input changed, n=" << n;
            }
            EXPECT_EQ(kv_check(in), 0) << s.name << ", n=" << n;
        } else {
            EXPECT_EQ(kv_compare(in, clean_in), 0) << s.name << ", n=" << n;
            if (clean_out && s.compare_result) {
                EXPECT_EQ(kv_compare(out, clean_out), 0) << s.name << ", n=" << n;
            }
        }
        free_ob(&out);
        free_ob(&in);
        free_ob(&before);
        if (!failed_alloc) break;
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(failures, 0) << s.name << " never allocated: the row sweeps nothing";
    free_ob(&clean_out);
    free_ob(&clean_in);
}

// The exports to GK records take their arrays from GK's heap and, for a
// span in power form, a kernel copy: each allocation of either failing in
// turn gives the export's failure code with the record zeroed, and a run
// that succeeds gives the clean run's record.
struct EXPORT_SWEEP {
    const char* name;
    std::function<KV_OB*()> input;
    int fail_code;  // of the first failing array or copy
};

// The record the export made, flattened (empty when it failed).
std::vector<double> export_of(KV_OB* in, int* rc)
{
    std::vector<double> flat;
    if (kv_type(in) == KV_SURFACE_ID) {
        GK_NURBSRF r;
        std::memset(&r, 0x5a, sizeof r);
        *rc = GK_ConvertKV_SURFACEToNurbSrf((KV_SURFACE*)in, &r);
        if (*rc == 0) {
            flat.insert(flat.end(), r.knot[0], r.knot[0] + r.order[0] + r.cv_count[0] - 2);
            flat.insert(flat.end(), r.knot[1], r.knot[1] + r.order[1] + r.cv_count[1] - 2);
            flat.insert(flat.end(), r.cv,
                        r.cv + r.cv_count[0] * r.cv_count[1] * (r.dim + r.is_rat));
        } else if (r.cv || r.knot[0] || r.knot[1] || r.dim) {
            *rc = 99;  // not zeroed
        }
        free(r.cv);
        free(r.knot[0]);
        free(r.knot[1]);
        return flat;
    }
    GK_NURB r;
    std::memset(&r, 0x5a, sizeof r);
    *rc = GK_ConvertKV_OBToNurb(in, &r);
    if (*rc == 0) {
        flat.insert(flat.end(), r.knot, r.knot + r.order + r.cv_count - 2);
        flat.insert(flat.end(), r.cv, r.cv + r.cv_count * (r.dim + r.is_rat));
    } else if (r.cv || r.knot || r.dim) {
        *rc = 99;
    }
    free(r.cv);
    free(r.knot);
    return flat;
}

TEST(AllocSweepExport, FailsCleanlyAtEveryAllocation)
{
    const EXPORT_SWEEP rows[] = {
        {"spline", [] { return (KV_OB*)clamped_cubic(); }, -2},
        {"rational spline",
         [] {
             return (KV_OB*)make_spline(2, 2, {0, 0, 1, 2, 2}, {0, 0, 1, 1, 2, 2, 2, 0, 1.5, 4, 1, 1},
                                        1);
         },
         -2},
        {"span in power form",
         [] {
             KV_SPLINE* bs = make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 2, 3, 0, 4, 4});
             return (KV_OB*)kv_bez_to_pow(bs);
         },
         -3},
        {"curve of two splines",
         [] {
             KV_CURVE* c = kv_crv_from_bs(clamped_cubic());
             const double a[2] = {7, 0}, b[2] = {9, 3};
             KV_OB* line = (KV_OB*)kv_crv_line_t(0, 1, a, b, 2);
             KV_OB* joined = nullptr;
             kv_crv_join2((KV_OB*)c, line, &joined);
             KV_OB* co = (KV_OB*)c;
             kv_delete(&co);
             kv_delete(&line);
             return joined;
         },
         -2},
        {"surface", grid_srf, -2},
        {"rational surface", [] { return (KV_OB*)kvtest::make_srf(kvtest::wavy_data(1)); }, -2},
    };
    for (const EXPORT_SWEEP& row : rows) {
        KV_OB* in = row.input();
        ASSERT_NE(in, nullptr) << row.name;
        KV_OB* before = kv_copy(in);
        int rc = -1;
        const std::vector<double> clean = export_of(in, &rc);
        ASSERT_EQ(rc, 0) << row.name;
        for (int heap = 0; heap < 2; ++heap) {
            int failures = 0;
            for (long n = 1; n < 100000; ++n) {
                long made = 0;
                std::vector<double> got;
                if (heap == 0) {
                    gk_alloc_fail_at(n);
                    got = export_of(in, &rc);
                    made = gk_alloc_count();
                    gk_alloc_fail_at(0);
                } else {
                    kv_alloc_fail_at(n);
                    got = export_of(in, &rc);
                    made = kv_alloc_count();
                    kv_alloc_fail_at(0);
                }
                const bool failed_alloc = made >= n;
                if (rc != 0) {
                    ++failures;
                    EXPECT_TRUE(failed_alloc) << row.name << " heap " << heap << " n=" << n;
                    EXPECT_TRUE(rc == -2 || rc == -3) << row.name << " rc " << rc << " n=" << n;
                } else {
                    EXPECT_TRUE(got == clean) << row.name << " heap " << heap << " n=" << n;
                }
                EXPECT_EQ(kv_compare(in, before), 0) << row.name << " n=" << n;
                if (!failed_alloc || ::testing::Test::HasFailure()) break;
            }
            if (heap == 0) {
                EXPECT_GT(failures, 0) << row.name << ": no GK array taken";
            }
        }
        // The first failure is the first array's.
        gk_alloc_fail_at(1);
        export_of(in, &rc);
        gk_alloc_fail_at(0);
        if (std::string(row.name) != "span in power form") {
            EXPECT_EQ(rc, row.fail_code) << row.name;
        }
        kv_alloc_fail_at(1);
        export_of(in, &rc);
        kv_alloc_fail_at(0);
        if (std::string(row.name) == "span in power form") {
            EXPECT_EQ(rc, row.fail_code);
        }
        free_ob(&in);
        free_ob(&before);
    }
}

INSTANTIATE_TEST_SUITE_P(Kernel, AllocSweep, ::testing::ValuesIn(kSweeps),
                         testsupport::RowName());

}  // namespace

}  // namespace kv_alloc_sweep_test

namespace kv_alloc_sweep_test {

namespace {

// One object written as IGES into a fresh writer: the result and the bytes
// of both streams (D records, then the waiting P records).
std::string iges_bytes_of(KV_OB* ob, int face_type, int shell_type, int fail_heap, long n, int* rc,
                          long* made)
{
    GK_IGESW_FILE* w = static_cast<GK_IGESW_FILE*>(std::calloc(1, sizeof(GK_IGESW_FILE)));
    w->pFile = std::tmpfile();
    w->pTempFile = std::tmpfile();
    std::snprintf(w->file_name, sizeof w->file_name, "sweep.igs");
    w->unit_system = 10;
    w->scale = 1.0;
    w->tolerance = 1e-6;
    w->year = 2026;
    w->month = w->date = 1;
    w->face_type = face_type;
    w->shell_type = shell_type;
    std::string bytes;
    *made = 0;
    if (GK_IGESW_Begin(w) == GK_SUCCESS) {
        if (fail_heap == 0) gk_alloc_fail_at(n);
        if (fail_heap == 1) kv_alloc_fail_at(n);
        *rc = GK_ConvertKV_OBToIGES(ob, nullptr, 0, 1, 2, w);
        if (fail_heap == 0) *made = gk_alloc_count();
        if (fail_heap == 1) *made = kv_alloc_count();
        gk_alloc_fail_at(0);
        kv_alloc_fail_at(0);
        for (FILE* fp : {w->pFile, w->pTempFile}) {
            std::fflush(fp);
            std::rewind(fp);
            char buf[4096];
            size_t got = 0;
            while ((got = std::fread(buf, 1, sizeof buf, fp)) > 0) bytes.append(buf, got);
        }
    } else {
        *rc = -99999;
    }
    std::fclose(w->pFile);
    std::fclose(w->pTempFile);
    std::free(w);
    // From the first D record on: the Global section holds the time.
    const size_t d = bytes.find("D      1");
    return d == std::string::npos || d < 72 ? bytes : bytes.substr(d - 72);
}

// Two plane faces, each with two holes.
KV_OB* holed_shell_iges()
{
    KV_SHELL* sh = kvtest::plane_pair_shell({-9, -9, -1, -9, -1, 9, -9, 9}, {1, -9, 9, -9, 9, 9, 1, 9});
    std::vector<KV_FACE*> faces = kvtest::faces_of(sh);
    for (KV_FACE* f : faces) {
        const double x = f == faces[0] ? -8 : 2;
        kvtest::polygon_bnd({x, -8, x, -6, x + 2, -6, x + 2, -8}, 1, f);
        kvtest::polygon_bnd({x, 2, x, 4, x + 3, 4, x + 3, 2}, 1, f);
    }
    return (KV_OB*)sh;
}

KV_OB* curve_of_200_iges()
{
    KV_CURVE* crv = nullptr;
    for (int i = 0; i < 200; ++i) {
        const double A[3] = {double(i), 0.5 * i, 0}, B[3] = {double(i + 1), 0.5 * i, 1};
        KV_SPLINE* bs = kv_bs_line_t(i, i + 1, A, B, 3);
        if (!crv)
            crv = kv_crv_from_bs(bs);
        else
            kv_crv_add_bs(crv, bs);
    }
    return (KV_OB*)crv;
}

TEST(AllocSweepIges, WritesWholeOrStopsWithACode)
{
    struct Row {
        const char* name;
        KV_OB* (*input)();
        int face_type, shell_type;
    } rows[] = {
        {"holed shell as 143 under 184", holed_shell_iges, 143, 184},
        {"holed shell as 144", holed_shell_iges, 144, 0},
        {"102 of 200 members", curve_of_200_iges, 143, 0},
    };
    for (const Row& row : rows) {
        KV_OB* in = row.input();
        ASSERT_NE(in, nullptr) << row.name;
        KV_OB* before = kv_copy(in);
        int clean_rc = 0;
        long made = 0;
        const std::string clean = iges_bytes_of(in, row.face_type, row.shell_type, -1, 0, &clean_rc, &made);
        ASSERT_GE(clean_rc, 0) << row.name;
        for (int heap = 0; heap < 2; ++heap) {
            int failures = 0;
            for (long n = 1; n < 100000; ++n) {
                int rc = 0;
                const std::string got = iges_bytes_of(in, row.face_type, row.shell_type, heap, n, &rc, &made);
                const bool failed_alloc = made >= n;
                if (rc != clean_rc) {
                    ++failures;
                    EXPECT_TRUE(failed_alloc) << row.name << " heap " << heap << " n=" << n;
                    EXPECT_LT(rc, 0) << row.name << " heap " << heap << " n=" << n;
                } else {
                    EXPECT_TRUE(got == clean) << row.name << " heap " << heap << " n=" << n;
                }
                EXPECT_EQ(kv_compare(in, before), 0) << row.name << " n=" << n;
                if (!failed_alloc || ::testing::Test::HasFailure()) break;
            }
            if (heap == 0) {
                EXPECT_GT(failures, 0) << row.name << ": no GK array taken";
            }
        }
        kv_delete(&in);
        kv_delete(&before);
    }
}


// The face split along a curve: a failed allocation anywhere leaves the
// status set (or the clean result), every face of the ring passing its
// checks (a slit hole encloses no area: its turning check answers 12), and
// nothing leaked.
std::vector<KV_FACE*> fsplit_ring(KV_FACE* f)
{
    return kvtest::face_ring(f);
}

void fsplit_free(KV_FACE* f, KV_CURVE* k)
{
    kvtest::free_face_ring(f);
    KV_OB* o = k;
    kv_delete(&o);
}

TEST(AllocSweepFaceSplit, StatusSetFacesCheckedNothingLeaked)
{
    struct Row {
        const char* name;
        bool hole;
        std::vector<double> pts;  // a polyline; empty: the circle r 0.25
    } rows[] = {
        {"across", false, {0.5, -0.5, 0, 0.5, 1.5, 0}},
        {"closed", false, {}},
        {"slit", false, {0.3, 0.5, 0, 0.7, 0.5, 0}},
        {"bridge", true, {0.5, -0.5, 0, 0.5, 0.45, 0}},
        // Two cuts from one curve: losing the second must not pass for a
        // split.
        {"twice across", false, {0.2, -0.5, 0, 0.2, 1.5, 0, 0.8, 1.5, 0, 0.8, -0.5, 0}},
    };
    for (const Row& row : rows) {
        auto make = [&](KV_FACE** f, KV_CURVE** k) {
            *f = kvtest::natural_face(kvtest::plane_srf(0, 1, 0, 1), 1);
            if (row.hole) kvtest::polygon_bnd({0.4, 0.4, 0.4, 0.6, 0.6, 0.6, 0.6, 0.4}, 1, *f);
            *k = nullptr;
            if (row.pts.empty()) {
                const double A[3] = {0.75, 0.5, 0}, B[3] = {0.5, 0.75, 0}, C[3] = {0.25, 0.5, 0};
                int st = 0;
                *k = kv_crv_circle_3pt(A, B, C, 3, &st);
            } else {
                kv_polyline((int)row.pts.size() / 3, row.pts.data(), k);
            }
        };
        KV_FACE* f = nullptr;
        KV_CURVE* k = nullptr;
        make(&f, &k);
        int st = 0;
        const int clean = kv_face_split(f, k, 1e-6, 1e-6, &st);
        ASSERT_EQ(st, 0) << row.name;
        const size_t clean_faces = fsplit_ring(f).size();
        fsplit_free(f, k);
        int failures = 0;
        for (long n = 1; n < 100000; ++n) {
            make(&f, &k);
            st = 0;
            kv_alloc_fail_at(n);
            const int r = kv_face_split(f, k, 1e-6, 1e-6, &st);
            const long made = kv_alloc_count();
            kv_alloc_fail_at(0);
            const bool failed_alloc = made >= n;
            if (st != 0) {
                ++failures;
                EXPECT_TRUE(failed_alloc) << row.name << " n=" << n;
                EXPECT_EQ(r, 0) << row.name << " n=" << n;
            } else {
                EXPECT_EQ(r, clean) << row.name << " n=" << n;
                EXPECT_EQ(fsplit_ring(f).size(), clean_faces) << row.name << " n=" << n;
            }
            for (KV_FACE* g : fsplit_ring(f))
                for (KV_BOUNDARY* b : kvtest::bnds_of(g)) {
                    const int c = kv_check(b);
                    const bool slit = std::string(row.name) == "slit" && b->btype == 1 && c == 12;
                    EXPECT_TRUE(c == 0 || slit) << row.name << " n=" << n << " check " << c;
                }
            fsplit_free(f, k);
            if (!failed_alloc || ::testing::Test::HasFailure()) break;
        }
        EXPECT_GT(failures, 0) << row.name;
    }
}

// A met edge moved onto a cut's end where its 3-D curve is a spline, which
// is edited on a copy: at every failed allocation the move answers -1, and
// an answer of 0 has the 3-D curve through the new point.
TEST(AllocSweepFaceSplit, SplineEdgeMovedOrFailure)
{
    auto make = [](KV_FACE** f, KV_TEDGE** te) {
        *f = kvtest::natural_face(kvtest::plane_srf(0, 1, 0, 1), 1);
        *te = (*f)->ob->te0;
        KV_OB* X = (*te)->edge;
        double d[2], A[3], B[3];
        kv_domain(X, d);
        kv_eval1_0(d[0], X, A);
        kv_eval1_0(d[1], X, B);
        (*te)->edge = kv_bs_line_t(d[0], d[1], A, B, 3);
        kv_delete(&X);
    };
    KV_FACE* f = nullptr;
    KV_TEDGE* te = nullptr;
    make(&f, &te);
    ASSERT_NE(te->edge, nullptr);
    ASSERT_EQ(te->edge->rec, KV_SPLINE_ID);
    double d[2], uv[2];
    ASSERT_EQ(kv_domain(te->edge, d), 0);
    const double t = 0.5 * (d[0] + d[1]);
    ASSERT_GE(kv_eval1_0(te->revedge == 1 ? -t : t, (KV_OB*)te->pedge, uv), 0);
    // 1e-3 into the face: the surface point there, off the edge.
    uv[1] += 1e-3;
    double P[3];
    ASSERT_GE(kv_eval2_0(uv[0], uv[1], (KV_OB*)f->srf, P), 0);
    kvtest::free_face_ring(f);
    int failures = 0;
    for (long n = 1; n < 100000; ++n) {
        make(&f, &te);
        kv_alloc_fail_at(n);
        const int r = kv_te_move_end(te, t, uv, P);
        const long made = kv_alloc_count();
        kv_alloc_fail_at(0);
        const bool failed_alloc = made >= n;
        if (r != 0) {
            ++failures;
            EXPECT_EQ(r, -1) << n;
            EXPECT_TRUE(failed_alloc) << n;
        } else {
            double Q[3];
            ASSERT_GE(kv_eval1_0(t, kv_te_edge(te), Q), 0);
            EXPECT_LT(std::hypot(Q[0] - P[0], Q[1] - P[1], Q[2] - P[2]), 1e-12) << n;
        }
        kvtest::free_face_ring(f);
        if (!failed_alloc || ::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(failures, 0);
}

// The face split along given curves: a failed allocation anywhere gives
// the clean answer or -1, every face of the ring passing its checks, and
// nothing leaked.
TEST(AllocSweepFaceSplitCrvs, CleanAnswerOrMinusOneFacesChecked)
{
    struct Row {
        const char* name;
        bool hole;
        std::vector<double> pts;  // a polyline; empty: the circle r 0.25
    } rows[] = {
        {"across", false, {0.5, -0.5, 0, 0.5, 1.5, 0}},
        {"closed", false, {}},
        {"slit", false, {0.3, 0.5, 0, 0.7, 0.5, 0}},
        {"bridge", true, {0.5, -0.5, 0, 0.5, 0.45, 0}},
        // Two cuts from one curve: losing the second must not pass for a
        // split.
        {"twice across", false, {0.2, -0.5, 0, 0.2, 1.5, 0, 0.8, 1.5, 0, 0.8, -0.5, 0}},
    };
    for (const Row& row : rows) {
        auto make = [&](KV_FACE** f, KV_CURVE** k) {
            *f = kvtest::natural_face(kvtest::plane_srf(0, 1, 0, 1), 1);
            if (row.hole) kvtest::polygon_bnd({0.4, 0.4, 0.4, 0.6, 0.6, 0.6, 0.6, 0.4}, 1, *f);
            *k = nullptr;
            if (row.pts.empty()) {
                const double A[3] = {0.75, 0.5, 0}, B[3] = {0.5, 0.75, 0}, C[3] = {0.25, 0.5, 0};
                int st = 0;
                *k = kv_crv_circle_3pt(A, B, C, 3, &st);
            } else {
                kv_polyline((int)row.pts.size() / 3, row.pts.data(), k);
            }
        };
        KV_FACE* f = nullptr;
        KV_CURVE* k = nullptr;
        make(&f, &k);
        int nf = 0, ns = 0, err = 0;
        const int clean = kv_face_split_crvs_1(f, k, nullptr, 1e-6, 1, &nf, &ns, &err);
        ASSERT_GE(clean, 0) << row.name;
        const size_t clean_faces = fsplit_ring(f).size();
        fsplit_free(f, k);
        int failures = 0;
        for (long n = 1; n < 100000; ++n) {
            make(&f, &k);
            kv_alloc_fail_at(n);
            const int r = kv_face_split_crvs_1(f, k, nullptr, 1e-6, 1, &nf, &ns, &err);
            const long made = kv_alloc_count();
            kv_alloc_fail_at(0);
            const bool failed_alloc = made >= n;
            if (r != clean || fsplit_ring(f).size() != clean_faces) {
                ++failures;
                EXPECT_TRUE(failed_alloc) << row.name << " n=" << n;
                EXPECT_TRUE(r == -1 || r == -2) << row.name << " n=" << n << " r=" << r;
            }
            for (KV_FACE* g : fsplit_ring(f))
                for (KV_BOUNDARY* b : kvtest::bnds_of(g)) {
                    const int c = kv_check(b);
                    const bool slit = b->btype == 1 && c == 12;
                    EXPECT_TRUE(c == 0 || slit) << row.name << " n=" << n << " check " << c;
                }
            fsplit_free(f, k);
            if (!failed_alloc || ::testing::Test::HasFailure()) break;
        }
        EXPECT_GT(failures, 0) << row.name;
    }
}

// Faces split by cutting objects: a failed allocation anywhere gives a
// negative code or the clean answer, the input equal by kv_compare, check
// mode as it was, every part passing its check, nothing leaked.
TEST(AllocSweepSplitFace, CodeOrCleanInputKept)
{
    struct Row {
        const char* name;
        std::function<KV_OB*()> cutter;
        bool crv;  // kv_split_face_crv, else kv_split_face
    };
    auto line = [](double x) {
        KV_CURVE* c = nullptr;
        const double p[6] = {x, -0.5, 0, x, 1.5, 0};
        kv_polyline(2, p, &c);
        return (KV_OB*)c;
    };
    const std::vector<Row> rows = {
        {"kv_split_face, a line", [=] { return line(0.5); }, false},
        {"kv_split_face, a surface",
         [] {
             const double P[3] = {0.5, 0.5, -1}, Q[3] = {0.5, 0.5, 1};
             int st = 0;
             return (KV_OB*)kv_srf_cylinder(P, Q, 0.25, &st);
         },
         false},
        {"kv_split_face, a list of three",
         [=] {
             KV_LIST* l = (KV_LIST*)kv_new(KV_LIST_ID);
             for (double x : {0.2, 0.5, 0.8}) kv_list_add(l, line(x), 1);
             return (KV_OB*)l;
         },
         false},
        {"kv_split_face_crv, a line", [=] { return line(0.5); }, true},
    };
    for (const Row& row : rows) {
        KV_FACE* f = kvtest::natural_face(kvtest::plane_srf(0, 1, 0, 1), 1);
        KV_OB* cut = row.cutter();
        KV_OB* f_before = kv_copy(f);
        KV_OB* c_before = kv_copy(cut);
        ASSERT_TRUE(f_before && c_before) << row.name;
        auto run = [&](KV_LIST** l) { return row.crv ? kv_split_face_crv(f, cut, l) : kv_split_face(f, cut, l); };
        KV_LIST* list = nullptr;
        const int clean = run(&list);
        ASSERT_GE(clean, 0) << row.name;
        ASSERT_NE(list, nullptr) << row.name;
        const int clean_len = list->length;
        KV_OB* o = list;
        kv_delete(&o);
        const int check = kv_check_on;
        int failures = 0;
        for (long n = 1; n < 200000; ++n) {
            list = nullptr;
            kv_alloc_fail_at(n);
            const int r = run(&list);
            const long made = kv_alloc_count();
            kv_alloc_fail_at(0);
            const bool failed_alloc = made >= n;
            EXPECT_EQ(kv_check_on, check) << row.name << " n=" << n;
            EXPECT_EQ(kv_compare(f, f_before), 0) << row.name << " n=" << n;
            EXPECT_EQ(kv_compare(cut, c_before), 0) << row.name << " n=" << n;
            if (r < 0) {
                ++failures;
                EXPECT_TRUE(failed_alloc) << row.name << " n=" << n;
                EXPECT_EQ(list, nullptr) << row.name << " n=" << n;
            } else {
                ASSERT_NE(list, nullptr) << row.name << " n=" << n;
                if (r != clean || list->length != clean_len) ++failures;
                // The split along one curve answers whole or not at all.
                if (row.crv) {
                    EXPECT_EQ(r, clean) << row.name << " n=" << n;
                    EXPECT_EQ(list->length, clean_len) << row.name << " n=" << n;
                }
                list->link = list->link0;
                for (int i = 0; i < list->length; ++i) {
                    KV_OB* m = kv_list_next_ob(list);
                    for (KV_BOUNDARY* b : kvtest::bnds_of((KV_FACE*)m)) {
                        EXPECT_EQ(kv_check(b), 0) << row.name << " n=" << n;
                    }
                }
                o = list;
                kv_delete(&o);
            }
            if (!failed_alloc || ::testing::Test::HasFailure()) break;
        }
        EXPECT_GT(failures, 0) << row.name;
        for (KV_OB* x : {(KV_OB*)f, cut, f_before, c_before}) kv_delete(&x);
    }
}


// Shell booleans and sections: a failed allocation anywhere gives -6 (or
// -4 / -5 in a copy, -99 in the final check), the operands equal by kv_compare, nothing leaked; a
// success equals the clean run by kv_compare.
TEST(AllocSweepBoolean, CodeOrCleanOperandsKept)
{
    kv_init();
    auto cube = [](double x, double d) {
        const double P[3] = {x, x, x}, D[3] = {d, d, d};
        KV_SHELL* s = nullptr;
        kv_block_corner_diag(P, D, &s);
        return (KV_OB*)s;
    };
    auto bar = [] {
        const double P[3] = {1, 1, -1}, D[3] = {1, 1, 5};
        KV_SHELL* s = nullptr;
        kv_block_corner_diag(P, D, &s);
        return (KV_OB*)s;
    };
    // The cylinder's side is cut across its seam.
    auto box_2x2x1 = [] {
        const double P[3] = {-1, -1, 0}, D[3] = {2, 2, 1};
        KV_SHELL* s = nullptr;
        kv_block_corner_diag(P, D, &s);
        return (KV_OB*)s;
    };
    auto cylinder_z = [] {
        const double P[3] = {0, 0, -1}, Q[3] = {0, 0, 2};
        KV_OB* o = nullptr;
        kv_cylinder(P, Q, 0.5, 1, &o);
        return o;
    };
    struct Row {
        const char* name;
        std::function<KV_OB*()> a, b;
        int (*op)(KV_OB*, KV_OB*, KV_OB**);
        bool same_as_clean = true;  // else a success need only be valid
    };
    const std::vector<Row> rows = {
        {"kv_bool_union, boxes", [=] { return cube(0, 1); }, [=] { return cube(0.5, 1); },
         kv_bool_union},
        {"kv_bool_difference, cube minus a bar through it", [=] { return cube(0, 3); }, bar,
         kv_bool_difference},
        // A heap failure in the plane-cylinder handler sends the pair to the
        // general method: a success may hold marched cuts for exact ones.
        {"kv_bool_difference, box minus a cylinder through it", box_2x2x1, cylinder_z,
         kv_bool_difference, false},
        {"kv_bool_trim, boxes", [=] { return cube(0, 1); }, [=] { return cube(0.5, 1); },
         kv_bool_trim},
        // The touching stretches' segments and cuts.
        {"kv_bool_union, cubes touching over half a face", [=] { return cube(0, 1); },
         [] {
             const double P[3] = {1, 0.5, 0}, D[3] = {1, 1, 1};
             KV_SHELL* s = nullptr;
             kv_block_corner_diag(P, D, &s);
             return (KV_OB*)s;
         },
         kv_bool_union},
        // Faces on each other with normals the same way, cut where the
        // solids part: a bar through a side sharing floor, roof and front.
        // A heap failure in the plane-plane handler sends a pair to the
        // general method, as above.
        {"kv_bool_union, a bar through a side sharing three faces",
         [] {
             const double P[3] = {0, 0, 0}, D[3] = {2, 2, 1};
             KV_SHELL* s = nullptr;
             kv_block_corner_diag(P, D, &s);
             return (KV_OB*)s;
         },
         [] {
             const double P[3] = {1, 0, 0}, D[3] = {2, 1, 1};
             KV_SHELL* s = nullptr;
             kv_block_corner_diag(P, D, &s);
             return (KV_OB*)s;
         },
         kv_bool_union, false},
    };
    for (const Row& row : rows) {
        KV_OB* a = row.a();
        KV_OB* b = row.b();
        KV_OB* a0 = kv_copy(a);
        KV_OB* b0 = kv_copy(b);
        KV_OB* clean = nullptr;
        ASSERT_EQ(row.op(a, b, &clean), 0) << row.name;
        int failures = 0;
        for (long n = 1; n < 1000000; ++n) {
            KV_OB* res = nullptr;
            kv_alloc_fail_at(n);
            const int r = row.op(a, b, &res);
            const long made = kv_alloc_count();
            kv_alloc_fail_at(0);
            const bool failed_alloc = made >= n;
            EXPECT_EQ(kv_compare(a, a0), 0) << row.name << " n=" << n;
            EXPECT_EQ(kv_compare(b, b0), 0) << row.name << " n=" << n;
            if (r != 0) {
                ++failures;
                EXPECT_TRUE(failed_alloc) << row.name << " n=" << n;
                // -99: the result's check itself ran out (check mode is on).
                EXPECT_TRUE(r == -6 || r == -4 || r == -5 || r == -99)
                    << row.name << " n=" << n << " r=" << r;
                EXPECT_EQ(res, nullptr) << row.name << " n=" << n;
            } else if (row.same_as_clean) {
                EXPECT_EQ(kv_compare(res, clean), 0) << row.name << " n=" << n;
            } else {
                EXPECT_EQ(kv_check(res), 0) << row.name << " n=" << n;
            }
            if (res) kv_delete(&res);
            if (!failed_alloc || ::testing::Test::HasFailure()) break;
        }
        EXPECT_GT(failures, 0) << row.name;
        for (KV_OB* x : {a, b, a0, b0, clean}) kv_delete(&x);
    }
}

// The section and the worker on the shell layer: a failed allocation is a
// set status (the section) or a negative flag with both lists freed (the
// worker); nothing leaked.
TEST(AllocSweepBoolean, SectionAndWorkerFailWhole)
{
    kv_init();
    auto cube = [](double x) {
        const double P[3] = {x, x, x}, D[3] = {1, 1, 1};
        KV_SHELL* s = nullptr;
        kv_block_corner_diag(P, D, &s);
        return s;
    };
    for (int worker = 0; worker < 2; ++worker) {
        int failures = 0;
        for (long n = 1; n < 1000000; ++n) {
            KV_SHELL* a = cube(0);
            KV_SHELL* b = cube(0.5);
            int st = 0, flag = 0;
            KV_FACE_TEDLS* ra = nullptr;
            KV_FACE_TEDLS* rb = nullptr;
            KV_SHELL* r = nullptr;
            kv_alloc_fail_at(n);
            if (worker)
                kv_sh_csec_pieces(a, b, 0.01, &ra, &rb, &flag);
            else
                r = kv_sh_csec(a, b, 0.01, &st);
            const long made = kv_alloc_count();
            kv_alloc_fail_at(0);
            const bool failed_alloc = made >= n;
            const bool ok = worker ? flag == 0 && ra && rb : st == 0 && r;
            if (!ok) {
                ++failures;
                EXPECT_TRUE(failed_alloc) << worker << " n=" << n;
                EXPECT_EQ(r, nullptr) << n;
                EXPECT_EQ(ra, nullptr) << n;
                EXPECT_EQ(rb, nullptr) << n;
                EXPECT_TRUE(worker ? flag < 0 : st != 0) << worker << " n=" << n;
            }
            kv_free_face_tedls(&ra, 1);
            kv_free_face_tedls(&rb, 1);
            for (KV_OB* x : {(KV_OB*)r, (KV_OB*)a, (KV_OB*)b})
                if (x) kv_delete(&x);
            if (!failed_alloc || ::testing::Test::HasFailure()) break;
        }
        EXPECT_GT(failures, 0) << worker;
    }
}


// A cube split by a plane: -99 (or -3 / -4 / -6 in a copy) or the clean
// list, the inputs equal by kv_compare, nothing leaked.
TEST(AllocSweepBoolean, SplitShellCodeOrCleanList)
{
    kv_init();
    const double P[3] = {0, 0, -1}, D[3] = {2, 2, 2};
    KV_SHELL* c = nullptr;
    ASSERT_EQ(kv_block_corner_diag(P, D, &c), 0);
    KV_OB* plane = (KV_OB*)kvtest::plane_srf(-1, 3, -1, 3);
    KV_OB* c0 = kv_copy(c);
    KV_OB* p0 = kv_copy(plane);
    KV_LIST* clean = nullptr;
    ASSERT_EQ(kv_split_shell(c, plane, &clean), 0);
    ASSERT_NE(clean, nullptr);
    int failures = 0;
    for (long n = 1; n < 1000000; ++n) {
        KV_LIST* l = nullptr;
        kv_alloc_fail_at(n);
        const int r = kv_split_shell(c, plane, &l);
        const long made = kv_alloc_count();
        kv_alloc_fail_at(0);
        const bool failed_alloc = made >= n;
        EXPECT_EQ(kv_compare(c, c0), 0) << n;
        EXPECT_EQ(kv_compare(plane, p0), 0) << n;
        if (r != 0 || !l) {
            ++failures;
            EXPECT_TRUE(failed_alloc) << n;
            EXPECT_TRUE(r == -99 || r == -3 || r == -4 || r == -6) << n << " r=" << r;
            EXPECT_EQ(l, nullptr) << n;
        } else {
            EXPECT_EQ(kv_compare(l, clean), 0) << n;
        }
        if (l) {
            KV_OB* o = l;
            kv_delete(&o);
        }
        if (!failed_alloc || ::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(failures, 0);
    for (KV_OB* x : {(KV_OB*)c, plane, c0, p0, (KV_OB*)clean}) kv_delete(&x);
}

// A curve cut by cutters and a shell split in place: a failed allocation
// anywhere gives a code (or, in place, fewer faces split), the cutter
// and the curve equal by kv_compare, every face of the shell passing its
// boundary checks, nothing leaked.
TEST(AllocSweepSplitOb, CurveByObAndShellInPlace)
{
    auto line = [](double x0, double y0, double x1, double y1) {
        const double a[3] = {x0, y0, 0}, b[3] = {x1, y1, 0};
        return (KV_OB*)kv_crv_line_t(0, 1, a, b, 3);
    };
    {
        KV_OB* crv = line(0, 0.5, 1, 0.5);
        KV_LIST* cut = (KV_LIST*)kv_new(KV_LIST_ID);
        for (double x : {0.2, 0.5, 0.8}) kv_list_add(cut, line(x, 0, x, 1), 1);
        KV_OB* crv_before = kv_copy(crv);
        KV_OB* cut_before = kv_copy(cut);
        KV_LIST* list = nullptr;
        ASSERT_EQ(kv_crv_split_by_ob(crv, cut, &list), 0);
        ASSERT_EQ(list->length, 4);
        KV_OB* o = list;
        kv_delete(&o);
        int failures = 0;
        for (long n = 1; n < 200000; ++n) {
            list = nullptr;
            kv_alloc_fail_at(n);
            const int r = kv_crv_split_by_ob(crv, cut, &list);
            const long made = kv_alloc_count();
            kv_alloc_fail_at(0);
            const bool failed_alloc = made >= n;
            EXPECT_EQ(kv_compare(crv, crv_before), 0) << n;
            EXPECT_EQ(kv_compare(cut, cut_before), 0) << n;
            if (r != 0) {
                ++failures;
                EXPECT_TRUE(failed_alloc) << n;
                EXPECT_LT(r, 0) << n;
                EXPECT_EQ(list, nullptr) << n;
            } else {
                ASSERT_NE(list, nullptr) << n;
                if (list->length != 4) ++failures;
                o = list;
                kv_delete(&o);
            }
            if (!failed_alloc || ::testing::Test::HasFailure()) break;
        }
        EXPECT_GT(failures, 0);
        for (KV_OB* x : {crv, (KV_OB*)cut, crv_before, cut_before}) kv_delete(&x);
    }
    {
        KV_SURFACE* plane = kvtest::plane_srf(-1, 2, -1, 2);
        const double up[3] = {0, 0, 0.3};
        kv_translate(plane, up);
        KV_OB* plane_before = kv_copy(plane);
        KV_SHELL* cube = kvtest::cube_shell();
        KV_OB* work = kv_copy(cube);
        ASSERT_EQ(kv_split_ob_in_place(plane, &work), 4);
        kv_delete(&work);
        int failures = 0;
        for (long n = 1; n < 400000; ++n) {
            work = kv_copy(cube);
            ASSERT_NE(work, nullptr);
            KV_OB* target = work;
            kv_alloc_fail_at(n);
            const int r = kv_split_ob_in_place(plane, &target);
            const long made = kv_alloc_count();
            kv_alloc_fail_at(0);
            const bool failed_alloc = made >= n;
            EXPECT_EQ(target, work) << n;
            EXPECT_EQ(kv_compare(plane, plane_before), 0) << n;
            if (r != 4) {
                ++failures;
                EXPECT_TRUE(failed_alloc) << n;
                EXPECT_LT(r, 4) << n;
            }
            for (KV_FACE* f : kvtest::faces_of((KV_SHELL*)work))
                for (KV_BOUNDARY* b : kvtest::bnds_of(f)) {
                    const int c = kv_check(b);
                    EXPECT_TRUE(c == 0 || (b->btype == 1 && c == 12)) << n << " check " << c;
                }
            kv_delete(&work);
            if (!failed_alloc || ::testing::Test::HasFailure()) break;
        }
        EXPECT_GT(failures, 0);
        for (KV_OB* x : {(KV_OB*)plane, plane_before, (KV_OB*)cube}) kv_delete(&x);
    }
}

// Face fillets and boundary removal: a failed allocation anywhere gives one
// of the stated outcomes, the faces changed only as that outcome says (a
// face left untrimmed equal to its copy), a success the clean run's
// fillet and faces, nothing leaked.
struct FFIL_CASE {
    KV_FACE* A = nullptr;
    KV_FACE* B = nullptr;
    KV_OB* holder = nullptr;  // the shell the faces belong to, when any
    KV_OB* out = nullptr;
    KV_OB* taken = nullptr;  // a boundary handed back
    KV_OB* extra = nullptr;  // an input of the run besides the faces
};

// The wedge of two plane faces at a right angle along the y axis.
FFIL_CASE ffil_wedge()
{
    const double O[3] = {0, 0, 0}, X[3] = {5, 0, 0}, Y[3] = {0, 4, 0}, Z[3] = {0, 0, 5};
    FFIL_CASE c;
    c.A = kv_face_from_srf(kv_srf_plane_3pt(O, X, Y));
    c.B = kv_face_from_srf(kv_srf_plane_3pt(O, Y, Z));
    return c;
}

// The same with face A reaching 5 past B's end at y = 0: a one-face
// fillet there ends inside A and gets an end patch.
FFIL_CASE ffil_long_a()
{
    const double O[3] = {0, -5, 0}, X[3] = {20, -5, 0}, Y[3] = {0, 10, 0};
    const double O2[3] = {0, 0, 0}, Y2[3] = {0, 10, 0}, Z2[3] = {0, 0, 20};
    FFIL_CASE c;
    c.A = kv_face_from_srf(kv_srf_plane_3pt(O, X, Y));
    c.B = kv_face_from_srf(kv_srf_plane_3pt(O2, Y2, Z2));
    return c;
}

// The radius 1 of face f, signed to offset it along (x, y, z).
double ffil_r(KV_FACE* f, double x, double y, double z)
{
    double d[4], N[3];
    kv_domain(f->srf, d);
    kv_srf_normal(0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]), f->srf, 0, N);
    return N[0] * x + N[1] * y + N[2] * z > 0 ? 1 : -1;
}

void ffil_free(FFIL_CASE* c)
{
    for (KV_FACE* f : {c->A, c->B})
        if (f && !c->holder)
            for (KV_FACE* g : fsplit_ring(f)) {
                g->next = g->prev = g;
                g->owner = nullptr;
                KV_OB* o = g;
                kv_delete(&o);
            }
    for (KV_OB* o : {c->holder, c->out, c->taken, c->extra}) free_ob(&o);
    *c = FFIL_CASE{};
}

struct FFIL_ROW {
    const char* name;
    std::function<FFIL_CASE()> make;
    std::function<int(FFIL_CASE*)> run;
    std::vector<int> allowed;  // outcomes a failed allocation may give
    int keeps;                 // bit 1: face A (or the shell) stays as it was, bit 2: face B;
                               // for the driver's mode 2, by status instead
    // A run whose success is as good: capping is best effort, a patch that
    // could not be had leaves the fillet as it was.
    std::function<int(FFIL_CASE*)> also = nullptr;
};

// Whether the outcome r of the row leaves face A (bit 1) and B (bit 2)
// as they were (for the driver's trimming: with their regions).
int ffil_kept(const FFIL_ROW& row, int r)
{
    if (row.keeps >= 0) return row.keeps;
    // The driver in mode 2: nothing trimmed before status 5; 5 trims B only.
    if (r >= 1 && r <= 4) return 3;
    return r == 5 ? 1 : 0;
}

TEST(AllocSweepFaceFillet, StatedOutcomeFacesAsItSays)
{
    auto sh_run = [](int mode) {
        return [mode](FFIL_CASE* c) {
            int st = 0, err = 0;
            c->out = kv_fil_sh(&c->A, &c->B, ffil_r(c->A, 0, 0, 1), ffil_r(c->B, 1, 0, 0), 1e-4,
                               0.01, 1, mode, &st, &err);
            return st;
        };
    };
    auto faces_run = [](int trim, int cap) {
        return [trim, cap](FFIL_CASE* c) {
            return kv_fillet_faces(&c->A, ffil_r(c->A, 0, 0, 1), &c->B, ffil_r(c->B, 1, 0, 0), trim,
                                   cap, 1e-4, 0.5, &c->out);
        };
    };
    const FFIL_ROW rows[] = {
        {"kv_fil_sh mode 1", ffil_wedge, sh_run(1), {1, 2, 3, 4}, 3},
        {"kv_fil_sh mode 2", ffil_wedge, sh_run(2), {1, 2, 3, 4, 5, 6, 7}, -1},
        {"kv_fillet_faces trim", ffil_wedge, faces_run(1, 0), {1, 2, 3, 4, -2}, 0},
        {"kv_fillet_faces cap", ffil_long_a, faces_run(0, 1), {-2}, 3, faces_run(0, 0)},
        // Face B a twisted bilinear patch: its offset is sampled and keeps its
        // procedure.
        {"kv_fil_sh mode 1, a free-form face",
         [] {
             FFIL_CASE c = ffil_wedge();
             const double pts[12] = {0, 0, 0, 0, 4, 0, 0, 0, 5, 0.4, 4, 5};
             int st = 0;
             KV_FACE* b = kv_face_from_srf(
                 kv_bld_srf_data(1, 1, nullptr, 1, 1, nullptr, 0, 0, pts, 3, 0, &st));
             KV_OB* o = c.B;
             kv_delete(&o);
             c.B = b;
             return c;
         },
         sh_run(1), {1, 2, 3, 4}, 3},
        {"kv_fillet_end_patch",
         [] {
             FFIL_CASE c = ffil_long_a();
             int st = 0, err = 0;
             c.extra = kv_fil_sh(&c.A, &c.B, ffil_r(c.A, 0, 0, 1), ffil_r(c.B, 1, 0, 0), 1e-4, 0.01,
                                 1, 1, &st, &err);
             return c;
         },
         [](FFIL_CASE* c) {
             KV_SURFACE* fs = ((KV_SHELL*)c->extra)->face0->srf;
             KV_SURFACE* patch = nullptr;
             const int r = kv_fillet_end_patch(c->A, c->B, fs, ffil_r(c->A, 0, 0, 1),
                                               ffil_r(c->B, 1, 0, 0), 0.01, 0.01, 1, 1, &patch);
             c->out = patch;
             return r;
         },
         {-1}, 3},
        {"kv_fillet_edge, a box edge",
         [] {
             FFIL_CASE c;
             c.holder = kvtest::cube_shell();
             return c;
         },
         [](FFIL_CASE* c) {
             KV_SHELL* cube = (KV_SHELL*)c->holder;
             return kv_fillet_edge(cube->face0->ob->te0, 0.2, 0, 1e-4, 0.5, &c->out);
         },
         {-3}, 3},
        {"kv_bnd_remove, outer loop",
         [] {
             FFIL_CASE c;
             c.A = kvtest::natural_face(kvtest::plane_srf(0, 1, 0, 1), 1);
             kvtest::polygon_bnd({0.4, 0.4, 0.4, 0.6, 0.6, 0.6, 0.6, 0.4}, 1, c.A);
             return c;
         },
         [](FFIL_CASE* c) {
             KV_BOUNDARY* b = c->A->ob;
             const int r = kv_bnd_remove(b);
             if (r == 0) c->taken = b;
             return r;
         },
         {-8}, 1},
    };
    for (const FFIL_ROW& row : rows) {
        SCOPED_TRACE(row.name);
        FFIL_CASE clean = row.make();
        ASSERT_EQ(row.run(&clean), 0);
        FFIL_CASE plain;
        if (row.also) {
            plain = row.make();
            ASSERT_EQ(row.also(&plain), 0);
        }
        int failures = 0;
        for (long n = 1; n < 100000; ++n) {
            FFIL_CASE c = row.make();
            KV_OB* beforeA = kv_copy(c.holder ? c.holder : (KV_OB*)c.A);
            KV_OB* beforeB = c.B ? kv_copy(c.B) : nullptr;
            kv_alloc_fail_at(n);
            const int r = row.run(&c);
            const long made = kv_alloc_count();
            kv_alloc_fail_at(0);
            const bool failed_alloc = made >= n;
            if (r == 0) {
                const bool as_plain = plain.out && kv_compare(c.out, plain.out) == 0;
                if (!as_plain) {
                    EXPECT_EQ(kv_compare(c.out, clean.out), 0) << n;
                }
                EXPECT_EQ(!c.A, !clean.A) << n;
                EXPECT_EQ(!c.B, !clean.B) << n;
                if (c.A && clean.A) {
                    EXPECT_EQ(kv_compare(c.A, clean.A), 0) << n;
                }
                if (c.B && clean.B) {
                    EXPECT_EQ(kv_compare(c.B, clean.B), 0) << n;
                }
            } else {
                ++failures;
                EXPECT_TRUE(failed_alloc) << n;
                EXPECT_NE(std::find(row.allowed.begin(), row.allowed.end(), r), row.allowed.end())
                    << n << " r=" << r;
                const int kept = ffil_kept(row, r);
                KV_OB* a = c.holder ? c.holder : (KV_OB*)c.A;
                if ((kept & 1) && row.keeps >= 0) {
                    EXPECT_EQ(kv_compare(a, beforeA), 0) << n << " r=" << r;
                }
                if ((kept & 2) && row.keeps >= 0 && beforeB) {
                    EXPECT_EQ(kv_compare(c.B, beforeB), 0) << n << " r=" << r;
                }
                // An untrimmed face keeps its region (a split that failed
                // may have left its edges cut where the contact met them).
                if ((kept & 1) && row.keeps < 0) {
                    ASSERT_TRUE(c.A) << n;
                    EXPECT_NEAR(kvtest::face_uv_area(c.A), kvtest::face_uv_area((KV_FACE*)beforeA),
                                1e-9) << n << " r=" << r;
                    EXPECT_EQ(fsplit_ring(c.A).size(), 1u) << n << " r=" << r;
                }
                if ((kept & 2) && row.keeps < 0) {
                    ASSERT_TRUE(c.B) << n;
                    EXPECT_NEAR(kvtest::face_uv_area(c.B), kvtest::face_uv_area((KV_FACE*)beforeB),
                                1e-9) << n << " r=" << r;
                    EXPECT_EQ(fsplit_ring(c.B).size(), 1u) << n << " r=" << r;
                }
                // The face-face operation deletes what it could not use.
                if (row.keeps == 0) {
                    EXPECT_TRUE(!c.A || !c.B) << n << " r=" << r;
                }
            }
            for (KV_FACE* f : {c.A, c.B}) {
                if (!f) continue;
                for (KV_BOUNDARY* b : kvtest::bnds_of(f)) EXPECT_EQ(kv_check(b), 0) << n;
            }
            free_ob(&beforeA);
            free_ob(&beforeB);
            ffil_free(&c);
            if (!failed_alloc || ::testing::Test::HasFailure()) break;
        }
        EXPECT_GT(failures, 0);
        ffil_free(&clean);
        ffil_free(&plain);
    }
}

}  // namespace

}  // namespace kv_alloc_sweep_test

