// gk_dwg_pline.cpp - collecting a polyline: its head, its vertices and
// faces from the POLYLINE up to the SEQEND.  Building the polyline's record
// from what was collected is not done here yet: a finished polyline
// delivers nothing.
#include "files/dwg/gk_dwg.h"

#include "gk/error.h"
#include "gk/gk_acad.h"
#include "gk/transfrm.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

const char* const kGkDwgPlineSource = "gk_dwg";

int GrowVerticesGkDwgPline(GK_DwgPolyline& p)
{
    if (p.capacity > p.count + 1) return 0;
    const int length = p.capacity + 512;
    void* a = p.points;
    int rc = Grow_Array(&a, length, 3 * sizeof(double));
    if (rc) return rc;
    p.points = static_cast<double(*)[3]>(a);
    a = p.bulges;
    rc = Grow_Array(&a, length, sizeof(double));
    if (rc) return rc;
    p.bulges = static_cast<double*>(a);
    a = p.widths;
    rc = Grow_Array(&a, length, 2 * sizeof(double));
    if (rc) return rc;
    p.widths = static_cast<double(*)[2]>(a);
    p.capacity = length;
    return 0;
}

}  // namespace

int StartPolyline(GK_DwgConverter* converter, DwgEntityEvent* event)
{
    GK_DwgPolyline& p = converter->pline;
    if (p.reading) {
        GK_ReportError(kGkDwgPlineSource, __LINE__, "StartPolyline: already reading a polyline");
        return -1;
    }
    const DwgEntity* e = event->entity;
    std::memcpy(&p.entity, e, sizeof(DwgEntity) < DwgEntityTypeSize(DWG_POLYLINE) ? sizeof(DwgEntity)
                                                                                   : DwgEntityTypeSize(DWG_POLYLINE));
    p.entity.xdata = nullptr;
    p.entity.xdata_length = 0;
    if (std::fabs(p.entity.thickness) <= converter->tolerance) p.entity.thickness = 0.0;
    p.count = p.bulge_count = p.width_count = p.face_count = 0;
    const unsigned flags = e->body.polyline.flags;
    p.polygon_mesh = (flags & 16) != 0;
    p.polyface_mesh = !p.polygon_mesh && (flags & 64) != 0;
    p.two_d = (flags & (8 | 16 | 64)) == 0;
    const int st = e->body.polyline.surface_type;
    p.smooth_type = (flags & 4) && (st == 5 || st == 6 || st == 8) ? st : 0;
    p.pushed = 0;
    if (p.two_d) {
        GK_XFORM m, ocs;
        GK_ACAD_GetOCSXform(e->extrusion, ocs);
        if (converter->xform_count > 0) GK_MultiplyXform(converter->xforms[converter->xform_count - 1], ocs, m);
        else std::memcpy(m, ocs, sizeof(GK_XFORM));
        const int rc = PushXform(converter, m);
        if (rc) return rc;
        p.pushed = 1;
    }
    p.reading = 1;
    DwgSetEntityHandler(converter->reader, PolylineVertexCallback);
    DwgSetUserData(converter->reader, converter);
    return 0;
}

int PolylineVertexCallback(DwgEntityEvent* event)
{
    if (!event || !event->entity) return -1;
    auto* c = static_cast<GK_DwgConverter*>(event->user_data);
    if (!c) return -1;
    const DwgEntity* e = event->entity;
    if (e->type == DWG_SEQEND) {
        ++c->entity_count;
        return FinishPolyline(c, event);
    }
    if (e->type != DWG_VERTEX) {
        // A polyline without its SEQEND ends here; the entity is then an
        // entity like any other.
        const int rc = FinishPolyline(c, event);
        if (rc) return rc;
        return ConvertDwgEntity(event);
    }
    ++c->entity_count;
    const GK_DwgPolyline& p = c->pline;
    const int32_t f = e->body.vertex.flags;
    if (f & (1 | 2 | 8)) return 0;
    int rc = 0;
    if (!(f & 128)) {
        if (p.smooth_type == 0) {
            if (f & 16) return 0;
            if ((f & 64) && !p.polygon_mesh) return 0;
        } else if (!(f & 16)) {
            return 0;
        }
        rc = AddPolylineVertex(c, e);
    } else {
        if (!p.polyface_mesh) return 0;
        rc = (f & 64) ? AddPolylineVertex(c, e) : AddPolylineFace(c, e);
    }
    if (rc) c->stopped_at = c->entity_count;
    return rc;
}

int AddPolylineVertex(GK_DwgConverter* converter, const DwgEntity* vertex)
{
    GK_DwgPolyline& p = converter->pline;
    const int rc = GrowVerticesGkDwgPline(p);
    if (rc) return rc;
    const DwgVertexBody& v = vertex->body.vertex;
    std::memcpy(p.points[p.count], v.point, 3 * sizeof(double));
    p.bulges[p.count] = 0.0;
    p.widths[p.count][0] = p.widths[p.count][1] = 0.0;
    if (p.two_d) {
        if (p.smooth_type == 0) {
            p.bulges[p.count] = v.bulge;
            if (v.bulge != 0.0) ++p.bulge_count;
        }
        p.widths[p.count][0] = v.start_width;
        p.widths[p.count][1] = v.end_width;
        if (v.start_width > 0.0 || v.end_width > 0.0) ++p.width_count;
    }
    ++p.count;
    return 0;
}

int AddPolylineFace(GK_DwgConverter* converter, const DwgEntity* vertex)
{
    GK_DwgPolyline& p = converter->pline;
    const DwgVertexBody& v = vertex->body.vertex;
    if (v.indices[0] == 0 || v.indices[1] == 0) return 0;
    if (p.face_capacity <= p.face_count + 1) {
        void* a = p.faces;
        const int rc = Grow_Array(&a, p.face_capacity + 512, 4 * sizeof(int));
        if (rc) return rc;
        p.faces = static_cast<int(*)[4]>(a);
        p.face_capacity += 512;
    }
    int* face = p.faces[p.face_count++];
    bool ended = false;
    for (int i = 0; i < 4; ++i) {
        if (v.indices[i] == 0) ended = true;
        face[i] = ended ? -1 : std::abs(v.indices[i]) - 1;
    }
    return 0;
}

int FinishPolyline(GK_DwgConverter* converter, DwgEntityEvent* event)
{
    (void)event;
    if (converter->reader) {
        DwgSetEntityHandler(converter->reader, ConvertDwgEntity);
        DwgSetUserData(converter->reader, converter);
    }
    GK_DwgPolyline& p = converter->pline;
    if (!p.reading) {
        GK_ReportError(kGkDwgPlineSource, __LINE__, "FinishPolyline: not reading pline");
        return -1;
    }
    if (p.pushed) PopXform(converter);
    p.pushed = 0;
    p.reading = 0;
    return 0;
}
