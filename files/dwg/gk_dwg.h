// gk_dwg.h - a drawing's entities as GK geometry records: the converter,
// its options, the record handed to the caller's callback, the entity
// handler that filters, colours and dispatches entities, the transform
// stack carrying block insertions, and the single-entity converters.
// Follows the GK conventions (GK codes, reports counted, nothing printed).
#pragma once

#include "files/dwg/dwg.h"
#include "files/dwg/dwg_entity.h"
#include "gk/gk_types.h"

#include <cstddef>

struct GK_Export;
using GK_DwgCallback = int (*)(void* user_data, GK_Export* record);

struct GK_DwgOptions {
    double tolerance;
    GK_DwgCallback callback;
    void* user_data;
    int keep_frozen_layers;
    int keep_off_layers;
    int fit_plain_polylines;
    int fit_bulged_polylines;
    int reserved1[2];
    int keep_untransformed;
    int expand_tagged_blocks;
    int reserved2[2];
    int skip_solid_data;
    int reserved3;
};

enum : int {
    GK_EXPORT_NOTHING = 0,
    GK_EXPORT_POINT,
    GK_EXPORT_LINE,
    GK_EXPORT_TRIANGLE,
    GK_EXPORT_QUADRANGLE,
    GK_EXPORT_NURB,
    GK_EXPORT_NURBSRF,
    GK_EXPORT_WEDGE,
    GK_EXPORT_BLOCK,
    GK_EXPORT_SPHERE,
    GK_EXPORT_FRUSTRUM,
    GK_EXPORT_TORUS,
    GK_EXPORT_SLAB,
    GK_EXPORT_MESH,
    GK_EXPORT_FILLET,
    GK_EXPORT_CHAMFER,
    GK_EXPORT_REVOLUTION,
    GK_EXPORT_BOOLEAN,
    GK_EXPORT_TEXT,
    GK_EXPORT_BEGIN_GROUP,
    GK_EXPORT_END_GROUP,
};

struct GK_ExportMesh {
    int vertex_count;
    int face_count;
    double (*vertices)[3];
    int (*faces)[4];  // -1 for a missing corner
};
struct GK_ExportBoolean {
    GK_XFORM xform;
    int operation;  // 0 none, 1 difference, 2 union, 3 intersection
    char handle0[17];
    char handle1[17];
};
struct GK_ExportText {
    double insertion[3];
    double alignment[3];
    double direction[3];
    double up[3];
    double size[2];  // height, width factor
    int backward;
    int upside_down;
    const char* text;  // the entity's own text, valid during the callback
};

struct GK_Export {
    int kind;
    int colour;
    int red, green, blue;
    char layer_name[256];
    char handle[28];
    GK_XFORM xform;
    union {
        double point[3];
        double line[2][3];
        double triangle[3][3];
        double quadrangle[4][3];
        GK_NURB nurb;
        GK_NURBSRF nurbsrf;  // NURBSRF and REVOLUTION
        GK_Wedge wedge;
        GK_Block box;
        GK_Sphere sphere;
        GK_Frustrum frustrum;
        GK_Torus torus;
        GK_Slab slab;
        GK_ExportMesh mesh;
        GK_Fillet fillet;
        GK_Chamfer chamfer;
        GK_ExportBoolean boolean;
        GK_ExportText text;
        char group_name[256];
    } geometry;
    void* block;  // the geometry's arrays (AllocExport); owned until delivery
};

// The polyline being collected between a POLYLINE and its SEQEND.
struct GK_DwgPolyline {
    int reading;
    DwgEntity entity;  // the POLYLINE's head and body (its texts and data not kept)
    int polygon_mesh, polyface_mesh, two_d;
    int smooth_type;
    int pushed;  // a 2-D polyline pushed its coordinate system
    int capacity, count, bulge_count, width_count;
    double (*points)[3];
    double* bulges;
    double (*widths)[2];
    int face_capacity, face_count;
    int (*faces)[4];
};

constexpr int GK_DWG_MAX_INSERT_DEPTH = 64;

struct GK_DwgConverter {
    GK_DwgCallback callback;
    void* user_data;
    double tolerance;
    int apply_xforms;
    int skip_frozen_layers;
    int skip_solid_data;
    long entity_count;
    int frozen_solid;  // the current entity lies on the frozen layer "AME_FRZ"
    int xform_capacity;
    int xform_count;
    GK_XFORM* xforms;
    GK_DwgPolyline pline;
    DwgContext* reader;
    int drawing_id;
    // The blocks being expanded, outermost first.
    int insert_depth;
    int insert_path[GK_DWG_MAX_INSERT_DEPTH];
    int failure;       // a conversion-ending code of its own (0: none)
    long stopped_at;   // the entity whose handling ended the pass (0: none)
    GK_DwgOptions options;
};

GK_DwgConverter* NewDwgConverter(const GK_DwgOptions* options);
void InitDwgConverter(GK_DwgConverter* converter, const GK_DwgOptions* options);
void GetDwgConverterOptions(const GK_DwgConverter* converter, GK_DwgOptions* options);
void FreeDwgConverter(GK_DwgConverter** converter);

// 0 for a whole drawing; GK_ILLEGAL_INPUT; GK_UNEXPECTED_VALUE for blocks
// inserting themselves or nested too deep; GK_FAILURE when the reader or a
// callback ended the pass early.
int ConvertDwgDrawing(GK_DwgConverter* converter, DwgContext* reader, int drawing_id);
int ConvertDwgEntity(DwgEntityEvent* event);

int PushXform(GK_DwgConverter* converter, const GK_XFORM xform);
int PopXform(GK_DwgConverter* converter);
int Grow_Array(void** pointer_address, int length, int element_size);
int AllocExport(GK_Export* record);
int EmitExport(GK_DwgConverter* converter, GK_Export* record);

int GetEntityColor(GK_DwgConverter* converter, DwgEntityEvent* event, const DwgEntity* entity, int* colour);
int GetEntityLayerName(GK_DwgConverter* converter, const DwgEntity* entity, char* out);
void GetEntityHandle(const DwgEntity* entity, char* out);
void HandleToHex(const unsigned char bytes[8], char* out);
void GetEntityXform(GK_DwgConverter* converter, const DwgEntity* entity, GK_XFORM xform);
void GetInsertXform(GK_DwgConverter* converter, const DwgEntity* insert, GK_XFORM xform);
// The first application named by the extended data (name: 32 bytes) and
// the position after its item; 0 found, -1 not.
int FindEedApplication(GK_DwgConverter* converter, const DwgEntity* entity, char* name, size_t* after);

// The single-entity converters: 0 deliver, 1 drop, negative failure.
int ExportPoint(GK_DwgConverter* converter, const DwgEntity* entity, GK_Export* record);
int ExportLine(GK_DwgConverter* converter, const DwgEntity* entity, GK_Export* record);
int Export3DLine(GK_DwgConverter* converter, const DwgEntity* entity, GK_Export* record);
int ExportCircle(GK_DwgConverter* converter, const DwgEntity* entity, GK_Export* record);
int ExportArc(GK_DwgConverter* converter, const DwgEntity* entity, GK_Export* record);
int ExportTraceSolid(GK_DwgConverter* converter, const DwgEntity* entity, GK_Export* record);
int Export3DFace(GK_DwgConverter* converter, const DwgEntity* entity, GK_Export* record);
int ExportText(GK_DwgConverter* converter, const DwgEntity* entity, GK_Export* record);
int ExportThickCurve(GK_DwgConverter* converter, double thickness, const double* widths, const double* extrusion,
                     const GK_NURB* curve, GK_Export* record);
int OffsetWidthPoints(int is_rat, double width, const double* previous, const double* point, const double* next,
                      double* left, double* right);

// Polyline collecting.
int StartPolyline(GK_DwgConverter* converter, DwgEntityEvent* event);
int PolylineVertexCallback(DwgEntityEvent* event);
int AddPolylineVertex(GK_DwgConverter* converter, const DwgEntity* vertex);
int AddPolylineFace(GK_DwgConverter* converter, const DwgEntity* vertex);
int FinishPolyline(GK_DwgConverter* converter, DwgEntityEvent* event);

// The arc a bulge makes between two vertices: centre and middle point at the
// start's z, the 2-D radius, the signed sweep 4 atan(bulge), the index of
// its first vertex (set by the caller).
struct GK_DwgArc {
    double centre[3];
    double middle[3];
    double radius;
    double sweep;
    int index;
};
// 0, or the GK circle routines' failure (the sweep is set even then).
int BulgeToArc(const double* start, const double* end, double bulge, GK_DwgArc* arc);

// Solid-modeling data: the extended-data items ("AME_SOL") of a solid
// primitive or Boolean, read into a description and made a record.

// Item readers over data[0, end): one code byte (group code - 1000) and the
// value.  0 (position advanced), -2 another code, -1 the item does not fit.
int ReadEedShort(const unsigned char* data, size_t end, size_t* position, int* value);
int ReadEedLong(const unsigned char* data, size_t end, size_t* position, int* value);
int ReadEedReal(const unsigned char* data, size_t end, size_t* position, double* value);
int ReadEedPoint(const unsigned char* data, size_t end, size_t* position, double* point);
int ReadEedHandle(const unsigned char* data, size_t end, size_t* position, unsigned char* handle);

struct AMEPRIM {
    int code;   // 0 box .. 10 wedge
    int flags;  // the type item's higher bits (unused)
    double d[6];
    int kind;  // fillets and chamfers: 0 straight, 1 revolved
    double A[3], B[3];
    double length;  // a straight chamfer's length
    int point_count;
    double (*points)[3];  // x, y and the arc flag
    int operation;
    unsigned char handle[2][8];
};

// 0 the record filled, 1 the description or its conversion failed; -1 no
// data after the application item, -1 or -2 a header item unreadable, -3 a
// code of 11 or more; GK_OUT_OF_MEMORY.
int ReadAMESolid(GK_DwgConverter* converter, const DwgEntity* insert, size_t after, GK_Export* record);
int ExportAMESolid(GK_DwgConverter* converter, AMEPRIM* description, GK_Export* record);
int ExportAMEFillet(const AMEPRIM* fillet, GK_Export* record);
int ExportAMEChamfer(const AMEPRIM* chamfer, GK_Export* record);
// The capacities a profile of n points needs, counted backwards.
void CountProfileSegments(int n, const double (*points)[3], int* segment_count, int* point_count);
// The profile counter-clockwise: points (x, y) and a flag per segment (1
// an arc: centre, middle, end), its last point made its first.  0, or -3
// when it needs more than the capacities.
int BuildProfileCurve(double tolerance, int n, const double (*points)[3], int point_capacity,
                      int segment_capacity, double (*out)[2], unsigned char* is_arc, int* point_count,
                      int* segment_count);
int UnitizeVector(const double* vector, double* unit);
