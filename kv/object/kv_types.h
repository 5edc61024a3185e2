// kv_types.h: the kernel's records, one definition for the whole kernel.
//
// Every kernel object starts with the KV_OB header (class number and the
// application's back-pointer); classes append their own fields after it.  The
// records are plain data: they are allocated with kv_alloc, filled field by
// field and released with kv_free, never constructed or destroyed by C++.
// Derived records inherit the header so that a KV_SPLINE* converts to a KV_OB*
// without casts; the memory layout is the header followed by the fields below.
//
// Ownership, in brief (each class file states the details):
//  - an object owns its box, its property list and every member it "owns"
//    (curves own their splines, faces their surface and boundaries, ...);
//  - ring members link through next/prev; the owner breaks the ring before it
//    deletes the members;
//  - knot doubles are shared by equal neighbouring knots and released with the
//    last node of their run.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Class numbers.  Types 33 to 63 are free; 0 is never a valid type.
enum : int32_t {
    KV_OB_ID = 1,
    KV_GOB_ID = 2,
    KV_POB_ID = 3,
    KV_POB1_ID = 4,
    KV_POB2_ID = 5,
    KV_LIST_ID = 6,
    KV_POINT_ID = 7,
    KV_CP_LIST_ID = 8,
    KV_CPL_LIST_ID = 9,
    KV_SP_ARRAY_ID = 10,
    KV_SPLINE_ID = 11,
    KV_CURVE_ID = 12,
    KV_CRVS_LIST_ID = 13,
    KV_XCC_HEADER_ID = 14,
    KV_MESH_ID = 15,
    KV_MESHVERTEX_ID = 16,
    KV_MESHEDGE_ID = 17,
    KV_MESHFACE_ID = 18,
    KV_TRIBEZIER_ID = 19,
    KV_SURFACE_ID = 20,
    KV_SRFS_LIST_ID = 21,
    KV_XCS_HEADER_ID = 22,
    KV_XSS_3D_HEADER_ID = 23,
    KV_XSS_HEADER_ID = 24,
    KV_TEDGE_ID = 25,
    KV_BOUNDARY_ID = 26,
    KV_FACE_ID = 27,
    KV_SHELL_ID = 28,
    KV_PART_ID = 29,
    KV_ASSEMBLY_ID = 30,
    KV_XFF_HEADER_ID = 31,
    KV_PLATE_ID = 32,
};

constexpr int KV_CLASS_TABLE_SIZE = 64;

// Limits applied to counts read from object streams (and to what the writers
// accept), so that a damaged or hostile stream cannot ask for absurd amounts
// of memory or work before the reader notices the damage.
constexpr int KV_MAX_STREAM_DIM = 256;        // coordinates of a point
constexpr int KV_MAX_STREAM_DEGREE = 64;      // degree of a spline or surface
constexpr int KV_MAX_STREAM_COUNT = 1 << 24;  // points, spans, members
constexpr int KV_MAX_STREAM_DEPTH = 64;       // nesting of member objects

// Curve types of KV_SPLINE (ctype).
enum : int32_t {
    KV_BS_GENERAL = 0,
    KV_BS_LINE = 1,
    KV_BS_PARABOLA = 2,
    KV_BS_CIRCLE = 3,
    KV_BS_ELLIPSE = 4,
    KV_BS_HYPERBOLA = 5,
    KV_BS_C2_CUBIC = 10,
    KV_BS_POWER = 101,
    KV_BS_POWER01 = 102,
    KV_BS_BEZIER = 103,
    KV_BS_BEZIER01 = 104,
    KV_BS_POWER_STD = 105,
};

// Property keys (the property list of splines and surfaces).
enum : int32_t {
    KV_PROP_LENGTH = 21,  // KV_LEN_PROP
    KV_PROP_BS_PRC = 23,  // KV_BS_PRC
    KV_PROP_PLANE = 32,
    KV_PROP_CYLINDER = 33,
    KV_PROP_CONE = 34,
    KV_PROP_SPHERE = 35,
    KV_PROP_TORUS = 36,
    KV_PROP_REVOLVE = 37,
    KV_PROP_SRF_PRC = 38,         // KV_SRF_PRC
    KV_PROP_SPAN_INDEX = 40,      // KV_SPAN_INDEX, the span lookup of a spline
    KV_PROP_CLOSEST = 41,         // the closest-point search boxes of a spline
    KV_PROP_SPAN_POLY = 42,       // the polynomial forms of a spline's spans
    KV_PROP_SRF_SPAN_INDEX = 43,  // the span lookup of a surface
    KV_PROP_SRF_CLOSEST = 45,     // the spans and control boxes of a surface's nearest-point search
    KV_PROP_SRF_SPAN_POLY = 47,   // the Bezier patches of a surface's spans
    // 48: the hulls of a surface's knot iso-curves (kept by the curve-surface step)
};

// ---------------------------------------------------------------------------
// Small records shared by many classes.

// Axis-aligned box of n coordinates; n is the owner's dimension and is not
// stored.  Stale (to be recomputed) when max[0] < min[0].
struct KV_BOX {
    double* min;
    double* max;
};

// One entry of a property list; the list head is the object's `props`.
struct KV_PROP {
    KV_PROP* next;
    int32_t key;
    int32_t size;  // bytes of data, used when the data is freed plainly
    void* data;    // owned by the entry
};

// One knot of a spline's node list.  `t` points to a heap double shared by
// the run of nodes that carry an equal knot; `Pw` is null on knot-only nodes.
struct KV_NODE {
    KV_NODE* next;
    KV_NODE* prev;
    double* Pw;
    double* t;
};

// One node of a surface's control grid; `u` and `v` are shared knot cells.
struct KV_SNODE {
    KV_SNODE* unext;
    KV_SNODE* uprev;
    KV_SNODE* vnext;
    KV_SNODE* vprev;
    double* Pw;
    double* u;
    double* v;
};

// One point of a chain: control-point lists, curve-point derivative chains.
struct KV_CPOINT {
    KV_CPOINT* next;
    KV_CPOINT* prev;
    double* P;
};

// A node of a two-way grid.  Point grids (KV_SP_ARRAY) name the links by the
// grid directions, derivative grids of evaluators by the derivative order
// (right = one more u derivative, down = one more v derivative); both views
// share the one layout.
struct KV_SPOINT {
    union {
        struct {
            KV_SPOINT* unext;
            KV_SPOINT* uprev;
            KV_SPOINT* vnext;
            KV_SPOINT* vprev;
        };
        struct {
            KV_SPOINT* right;
            KV_SPOINT* left;
            KV_SPOINT* down;
            KV_SPOINT* up;
        };
    };
    double* P;
};

struct KV_SURFACE;
// A surface point with its partials and normal, on the caller's stack;
// spt's point, u- and v-partial nodes write into P, Pu and Pv.
struct KV_SRFPT {
    KV_SURFACE* srf;
    double* uv;
    double* P;
    double* Pu;
    double* Pv;
    double* N;
    KV_SPOINT* spt;
    void* extra;  // parameter box of an iteration, or null for the domain
};

// A serialised object in memory: nbytes of stream data in a heap block
// whose size is nbytes rounded up to a multiple of 1024.
struct KV_MEMBUF {
    int32_t nbytes;
    unsigned char* data;
};

// ---------------------------------------------------------------------------
// The object header and the class record.

struct KV_OB {
    int32_t rec;       // class number (type)
    void* ksm_hanger;  // the application's wrapper record; the kernel never reads it
};

struct KV_CLASS;

// Operation slots.  The numbers are the same in every class; a record only
// fills the slots of its level (0-16 any object, 17-25 geometric, 30-33
// parametric, 37-43 one- and two-parameter objects).
typedef int (*KV_CHECK_FN)(KV_OB* ob);
typedef int (*KV_COMPARE_FN)(KV_OB* a, KV_OB* b);
typedef KV_OB* (*KV_COPY_FN)(KV_OB* ob);
typedef KV_OB* (*KV_CREATE_FN)(void);
typedef int (*KV_DELETE_FN)(KV_OB** ob);
typedef int (*KV_PRINT_FN)(KV_OB* ob, int level);
typedef int (*KV_READ_FN)(void* stream, KV_OB* ob);
typedef int (*KV_WRITE_FN)(KV_OB* ob, void* stream);
typedef KV_OB* (*KV_LINK_FN)(KV_OB* ob);
typedef KV_OB* (*KV_COMPONENT_FN)(KV_OB* ob, int i);
typedef int (*KV_COUNT_FN)(KV_OB* ob);
typedef size_t (*KV_MEMSIZE_FN)(KV_OB* ob);
typedef int (*KV_DRAW_FN)(KV_OB* ob);
typedef KV_BOX* (*KV_BOX_FN)(KV_OB* ob);
typedef int (*KV_UPDATE_BOX_FN)(KV_OB* ob);
typedef int (*KV_GET_BOX_FN)(KV_OB* ob, double* min, double* max);
typedef int (*KV_PUT_BOX_FN)(KV_OB* ob, const double* min, const double* max);
typedef int (*KV_DIM_FN)(KV_OB* ob);
typedef int (*KV_MIRROR_FN)(KV_OB* ob, const double* point, const double* normal);
typedef int (*KV_SCALE_FN)(KV_OB* ob, const double* point, double s);
typedef int (*KV_TRANSFORM_FN)(KV_OB* ob, double** rows);
typedef int (*KV_TRANSLATE_FN)(KV_OB* ob, const double* v);
typedef int (*KV_CLOSEST_FN)(KV_OB* ob, const double* point, double* params);
typedef int (*KV_DOMAIN_FN)(KV_OB* ob, double* out);
typedef int (*KV_PT_ON_FN)(KV_OB* ob, const double* point, double tol, double* params);
typedef int (*KV_PARAM_POS_FN)(KV_OB* ob, double t);
typedef int (*KV_EVAL1_FN)(double t, KV_OB* ob, int side, int nd, double** P);
typedef int (*KV_EVAL2_FN)(double u, double v, KV_OB* ob, int quadrant, int n, double** P);
typedef int (*KV_SPAN_COUNT1_FN)(KV_OB* ob);
typedef int (*KV_SPAN_COUNT2_FN)(KV_OB* ob, int* nu, int* nv);
typedef int (*KV_SPAN_BREAKS1_FN)(KV_OB* ob, double* out);
typedef int (*KV_SPAN_BREAKS2_FN)(KV_OB* ob, double* ubreaks, double* vbreaks);
typedef KV_OB* (*KV_SPLIT_FN)(KV_OB* ob, double t);
typedef KV_OB* (*KV_ISO_FN)(KV_OB* ob, double t, int index);
typedef void (*KV_EMPTY_SLOT)(void);

// Slots 38 to 40 take one or two parameters according to the class level;
// the dispatcher knows which member is meant from kv_is_a.
union KV_EVAL_SLOT {
    KV_EVAL1_FN one;
    KV_EVAL2_FN two;
};
union KV_SPAN_COUNT_SLOT {
    KV_SPAN_COUNT1_FN one;
    KV_SPAN_COUNT2_FN two;
};
union KV_SPAN_BREAKS_SLOT {
    KV_SPAN_BREAKS1_FN one;
    KV_SPAN_BREAKS2_FN two;
};

// Element 0 of each array states the count ("0: %d ..."), element n is the
// text of message n.
struct KV_MESSAGES {
    const char* const* check;
    const char* const* compare;
};

// One static record per class.  Fields and slots in this fixed order.
struct KV_CLASS {
    int32_t parent = 0;  // type of the parent class, stored by the register function
    const char* name = nullptr;
    int32_t reserved = 0;
    int32_t size = 0;  // instance size in bytes; only kv_check_class reads it
    const KV_MESSAGES* messages = nullptr;
    KV_CHECK_FN check = nullptr;               // 0
    KV_COMPARE_FN compare = nullptr;           // 1
    KV_COPY_FN copy = nullptr;                 // 2
    KV_CREATE_FN create = nullptr;             // 3
    KV_DELETE_FN del = nullptr;                // 4
    KV_PRINT_FN print = nullptr;               // 5
    KV_READ_FN read = nullptr;                 // 6
    KV_WRITE_FN write = nullptr;               // 7
    KV_LINK_FN next = nullptr;                 // 8
    KV_LINK_FN prev = nullptr;                 // 9
    KV_LINK_FN owner = nullptr;                // 10
    KV_COMPONENT_FN component = nullptr;       // 11
    KV_COUNT_FN num_components = nullptr;      // 12
    KV_MEMSIZE_FN mem_size = nullptr;          // 13
    KV_DRAW_FN draw = nullptr;                 // 14
    KV_EMPTY_SLOT slot15 = nullptr;            // 15
    KV_EMPTY_SLOT slot16 = nullptr;            // 16
    KV_BOX_FN box = nullptr;                   // 17
    KV_UPDATE_BOX_FN update_box = nullptr;     // 18
    KV_GET_BOX_FN get_box = nullptr;           // 19
    KV_PUT_BOX_FN put_box = nullptr;           // 20
    KV_DIM_FN dim = nullptr;                   // 21
    KV_MIRROR_FN mirror = nullptr;             // 22
    KV_SCALE_FN scale = nullptr;               // 23
    KV_TRANSFORM_FN transform = nullptr;       // 24
    KV_TRANSLATE_FN translate = nullptr;       // 25
    KV_EMPTY_SLOT slot26 = nullptr;            // 26
    KV_EMPTY_SLOT slot27 = nullptr;            // 27
    KV_EMPTY_SLOT slot28 = nullptr;            // 28
    KV_EMPTY_SLOT slot29 = nullptr;            // 29
    KV_CLOSEST_FN closest_param = nullptr;     // 30
    KV_DOMAIN_FN domain = nullptr;             // 31
    intptr_t num_params = 0;                   // 32: a value, not an operation
    KV_PT_ON_FN pt_on = nullptr;               // 33
    KV_EMPTY_SLOT slot34 = nullptr;            // 34
    KV_EMPTY_SLOT slot35 = nullptr;            // 35
    KV_EMPTY_SLOT slot36 = nullptr;            // 36
    KV_PARAM_POS_FN param_position = nullptr;  // 37
    KV_EVAL_SLOT eval = {};                    // 38
    KV_SPAN_COUNT_SLOT span_count = {};        // 39
    KV_SPAN_BREAKS_SLOT span_breaks = {};      // 40
    KV_EMPTY_SLOT slot41 = nullptr;            // 41
    KV_SPLIT_FN split = nullptr;               // 42
    KV_ISO_FN iso_curve = nullptr;             // 43
};

// ---------------------------------------------------------------------------
// Concrete classes.  Records of ring members begin with next and prev.

struct KV_SPLINE;
struct KV_CURVE;
struct KV_SURFACE;
struct KV_TEDGE;
struct KV_BOUNDARY;
struct KV_FACE;
struct KV_SHELL;
struct KV_PART;
struct KV_ASSEMBLY;
struct KV_CP_LIST;
struct KV_CRVS_LIST;
struct KV_MESHVERTEX;
struct KV_MESHEDGE;
struct KV_MESHFACE;

// Records owned by the plate class; its layout belongs to the code that
// builds it.
struct KV_PLATE_BND;

// B-spline curve.  Node list of n + 2m - 1 nodes: m - 1 knot-only nodes, then
// node0 .. noden (n steps) and m - 1 more; n + m control points from node0.
struct KV_SPLINE : KV_OB {
    KV_SPLINE* next;  // ring of sibling splines; a lone spline links to itself
    KV_SPLINE* prev;
    int32_t ctype;   // curve type (KV_BS_...)
    int32_t dim;     // Euclidean coordinates per control point
    int32_t m;       // degree
    int32_t n;       // spans from node0 to noden, empty ones included
    int32_t rat;     // 0 polynomial, 1 weight beside Euclidean coordinates, -1 homogeneous
    int32_t form;    // 0 open, 1 closed, 2 periodic
    KV_NODE* node0;  // first control point; its knot starts the domain
    KV_NODE* noden;  // its knot ends the domain
    KV_NODE* node;   // cursor: the span last evaluated or edited
    KV_BOX* box;     // dim coordinates, or null
    KV_PROP* props;  // cached data, dropped on every geometric change
};

// A curve made of a ring of splines parametrised end to end.
struct KV_CURVE : KV_OB {
    KV_OB* owner;
    int32_t dim;
    int32_t nbs;     // member splines
    int32_t form;    // -1 not connected, 0 open, 1 closed, 2 periodic
    KV_SPLINE* bs0;  // first member; bs0->prev is the last
    KV_SPLINE* bs;   // current member, or null
    KV_BOX* box;
};

struct KV_LIST_LINK {
    KV_LIST_LINK* next;  // circular
    KV_LIST_LINK* prev;
    KV_OB* ob;      // the member, may be null
    int32_t owned;  // 1 when the list deletes the member with the link
};

struct KV_LIST : KV_OB {
    int32_t dim;  // largest member dimension so far
    KV_BOX* box;
    KV_LIST_LINK* link0;
    KV_LIST_LINK* link;  // current link
    int32_t length;
};

// A point; its box, when made, refers to the point's own coordinates.
struct KV_POINT : KV_OB {
    int32_t dim;
    KV_BOX* box;    // only the record is owned, not the arrays it points to
    double* array;  // dim coordinates, null when dim is 0
};

// A chain of n points of dim coordinates.
struct KV_CP_LIST : KV_OB {
    KV_CP_LIST* next;  // place in the chain of a KV_CPL_LIST, else null
    KV_CP_LIST* prev;
    int32_t dim;
    int32_t n;
    KV_CPOINT* cp1;
    KV_CPOINT* cpn;
    KV_BOX* box;
};

struct KV_CPL_LIST : KV_OB {
    int32_t n;
    KV_CP_LIST* cpl1;
    KV_CP_LIST* cpln;
    KV_BOX* box;  // 3 coordinates
};

// nu columns by nv rows of points; sp1 bottom left, spn top right.
struct KV_SP_ARRAY : KV_OB {
    int32_t dim;
    int32_t nu;
    int32_t nv;
    KV_SPOINT* sp1;
    KV_SPOINT* spn;
    KV_BOX* box;
};

struct KV_CRVS {
    KV_CRVS* next;  // a chain, not a ring
    KV_CRVS* prev;
    KV_CURVE* crv;  // owned
};

struct KV_CRVS_LIST : KV_OB {
    int32_t n;
    KV_CRVS* crvs0;
    KV_CRVS* crvs;  // cursor
};

struct KV_SRFS {
    KV_SRFS* next;
    KV_SRFS* prev;
    KV_SURFACE* srf;  // owned
};

struct KV_SRFS_LIST : KV_OB {
    int32_t n;
    KV_SRFS* srfs0;
    KV_SRFS* srfs;
};

// B-spline surface on a full rectangular grid of KV_SNODEs:
// 2 mu + nu - 1 columns, 2 mv + nv - 1 rows; node0 at column mu - 1, row mv - 1.
struct KV_SURFACE : KV_OB {
    int32_t dim;
    int32_t stype;
    int32_t mu, mv;
    int32_t nu, nv;
    int32_t ratu, ratv;
    int32_t formu, formv;
    int32_t poleu, polev;  // 1 start side collapsed, 2 end side, 3 both
    KV_SNODE* node0;
    KV_SNODE* noden;
    KV_SNODE* node;  // span cache
    KV_BOX* box;
    KV_PROP* props;
};

// Trimmed edge: a curve in the face's parameter plane and, held by one of a
// twin pair, its 3-D curve.
struct KV_TEDGE : KV_OB {
    KV_TEDGE* next;
    KV_TEDGE* prev;
    KV_BOUNDARY* owner;
    KV_OB* edge;  // KV_SPLINE or KV_CURVE of dimension 3, owned, or null
    double e_tol;
    int32_t revedge;  // 1 when the 3-D curve runs against the pedge
    int32_t gcon;     // continuity with the twin's face, -1 unknown
    KV_CURVE* pedge;  // 2-D curve, owned
    int32_t mono;
    double pe_tol;
    KV_TEDGE* twin;  // not owned
};

struct KV_BOUNDARY : KV_OB {
    KV_BOUNDARY* next;
    KV_BOUNDARY* prev;
    KV_FACE* owner;
    int32_t btype;  // 0 outer, 1 inner
    KV_TEDGE* te0;
    KV_BOX* box;  // 2-D, parameter plane
};

struct KV_FACE : KV_OB {
    KV_FACE* next;
    KV_FACE* prev;
    KV_SHELL* owner;
    KV_SURFACE* srf;   // owned
    int32_t flipnorm;  // 1 when the outward normal opposes the surface normal
    int32_t ftype;
    KV_PROP* props;
    KV_BOUNDARY* ob;  // ring of boundaries, the first the outer one
    KV_BOX* box;      // 3-D
};

struct KV_SHELL : KV_OB {
    KV_SHELL* next;
    KV_SHELL* prev;
    KV_PART* owner;
    int32_t outer;  // 0 open, +1 / -1 closed with its orientation
    KV_FACE* face0;
    KV_BOX* box;
};

struct KV_PART : KV_OB {
    KV_PART* next;
    KV_PART* prev;
    KV_ASSEMBLY* owner;
    KV_SHELL* oshell;
};

struct KV_ASSEMBLY : KV_OB {
    KV_PART* part0;
    KV_BOX* box;
};

// Triangular Bezier patch; its box lives inside the record.
struct KV_TRIBEZIER : KV_OB {
    double* P;
    double min[3];
    double max[3];
    uint32_t degree : 8;
    uint32_t dim : 4;
    uint32_t rat : 1;
    uint32_t : 19;
    uint32_t type : 8;
    uint32_t : 24;
};

struct KV_MESH : KV_OB {
    KV_MESHVERTEX* vertices;
    KV_MESHEDGE* edges;
    KV_MESHFACE* faces;
    KV_BOX* box;
};

struct KV_MESHVERTEX : KV_OB {
    KV_MESHVERTEX* next;
    KV_MESHVERTEX* prev;
    int32_t label;
    uint32_t edgecnt : 16;
    uint32_t type : 2;  // 0 free, 1 on a curve, 2 on a surface
    uint32_t singular : 3;
    uint32_t on_seam : 2;
    uint32_t flag : 1;
    uint32_t : 8;
    KV_MESHEDGE** edge;  // edgecnt entries, capacity a multiple of 8
    double coordinates[3];
    KV_OB* object;  // source object of a vertex of type 1 or 2
    double parameter[2];
};

struct KV_MESHEDGE : KV_OB {
    KV_MESHEDGE* next;
    KV_MESHEDGE* prev;
    int32_t label;
    uint32_t facecnt : 16;
    uint32_t radial : 1;
    uint32_t on_tedge : 1;
    uint32_t crease : 1;
    uint32_t at_end0 : 2;
    uint32_t at_end1 : 2;
    uint32_t tangent0 : 1;
    uint32_t tangent1 : 1;
    uint32_t flag : 1;
    uint32_t : 6;
    KV_MESHVERTEX* vertex[2];
    KV_MESHFACE** face;  // facecnt entries, capacity a multiple of 2
    double tangent[2][3];
};

struct KV_MESHFACE : KV_OB {
    KV_MESHFACE* next;
    KV_MESHFACE* prev;
    int32_t label;
    uint32_t reverse0 : 1;
    uint32_t reverse1 : 1;
    uint32_t reverse2 : 1;
    uint32_t flag : 1;
    uint32_t : 28;
    KV_MESHEDGE* edge[3];
};

// ---------------------------------------------------------------------------
// Intersection records.  Every ring is circular and doubly linked through
// its first two fields; a ring of one points to itself both ways.

// A new trimmed edge found on a face: the cut `te` (owned) and what is known
// of its two ends.  `ote0`, `ote1` are not owned.
struct KV_TEDL {
    KV_TEDL* next;
    KV_TEDL* prev;
    int32_t V_id0;
    int32_t V_id1;
    int32_t eonf0;
    int32_t eonf1;
    KV_TEDGE* te;
    int32_t ff_tan0;
    int32_t ff_tan1;
    int32_t lhs;
    int32_t rhs;
    KV_TEDGE* ote0;
    double ps0;
    double t0;
    double tps0;
    double tuv0[2];
    KV_TEDGE* ote1;
    double ps1;
    double t1;
    double tps1;
    double tuv1[2];
};

// Where a trimmed edge meets a face: the point on the edge and, in `hits`
// (owned), what it is on each face it was found on.  The records of one
// edge form a ring in ascending `t`.  Unset doubles are 1e11 (1e20 where
// the builder was given no array), `id` -999 before classification.
struct KV_XSS_SING_PT;
struct KV_TEFXD_HIT;
struct KV_TEFXD {
    KV_TEFXD* next;
    KV_TEFXD* prev;
    KV_XSS_SING_PT* sing;  // branch record at a pole, owned, or null
    int32_t id;
    double pt[3];
    double V0[3];
    double uv[2];       // on the edge's own face's surface
    double uv_twin[2];  // on the twin's face's surface
    double K[3];
    double V2[3];
    double t;          // on the edge's 3-D curve
    double t_pe;       // on the own p-curve
    double t_pe_twin;  // on the twin's p-curve
    KV_TEDGE* te_end;
    KV_TEFXD_HIT* hits;
};

// One face a KV_TEFXD point lies on.  Side codes: +-1 the edge lies on that
// side of the surface before (side0) / after (side1) the point, +-2 the
// same where it runs parallel, 3 on the surface, 4 along a boundary edge,
// 0 nothing, 100 not yet known.  Meeting classes 11111 when not computed.
struct KV_TEFXD_HIT {
    KV_TEFXD_HIT* next;
    KV_TEFXD_HIT* prev;
    KV_FACE* face;
    double uv[2];
    double N[3];
    int32_t tan_own;
    int32_t tan_twin;
    int32_t side0;
    int32_t side1;
    KV_TEDGE* bte;  // the boundary edge of `face` the point lies on, or null
    double dist;
    double bte_t;
};

// The records of one trimmed edge; `recs` owned.
struct KV_TEFXD_GROUP {
    KV_TEFXD_GROUP* next;
    KV_TEFXD_GROUP* prev;
    KV_TEDGE* te;
    KV_TEFXD* recs;
};

// The groups of one operation, ordered by the address of their edge.
struct KV_TEFXD_HEAD {
    KV_TEFXD_GROUP* groups;
};

// A point of a curve-curve intersection: parameters s on A and t on B.
struct KV_CCXD {
    KV_CCXD* next;
    KV_CCXD* prev;
    double s;
    double t;
    double A[3];
    double B[3];
    double dist;
    int32_t at_s_knot;
    int32_t at_t_knot;
    int32_t md_A_to_B;
    int32_t md_B_to_A;
    int32_t parallel;
    int32_t from;
    int32_t to;
};

// A point of a curve-surface intersection.  Side codes `from`, `to`: 1
// above the surface, 0 within eps, -1 below, -2 an end of the curve, 2
// outside the surface's domain; the insertion also meets codes of
// magnitude above 2 (weak codes of the finders).
struct KV_CSXD {
    KV_CSXD* next;
    KV_CSXD* prev;
    double t;
    double uv[2];
    double C[3];
    double S[3];
    double dist;
    int32_t at_t_knot;
    int32_t at_u_knot;
    int32_t at_v_knot;
    int32_t md_C_to_su;
    int32_t md_C_to_sv;
    int32_t md_S_to_C;
    int32_t parallel;
    int32_t from;
    int32_t to;
};

// A trace point of the surface-surface marching; its rings link through the
// first two words like every other ring.
struct KV_SSI_TPT;

// A traced run of trace points: `first` owns the run's ring.
struct KV_XSS_PSEG {
    KV_XSS_PSEG* next;
    KV_XSS_PSEG* prev;
    KV_SSI_TPT* first;
    KV_SSI_TPT* last;
    int32_t lhsA;
    int32_t rhsA;
    int32_t lhsB;
    int32_t rhsB;
};

// A fitted intersection curve: `crv` in space, `pcrvA`, `pcrvB` in the
// parameter planes of the two surfaces; all three owned.
struct KV_XSS_CSEG {
    KV_XSS_CSEG* next;
    KV_XSS_CSEG* prev;
    int32_t V_id0;
    int32_t V_id1;
    KV_CURVE* crv;
    KV_CURVE* pcrvA;
    KV_CURVE* pcrvB;
    int32_t tan0;
    int32_t tan1;
    int32_t lhsA;
    int32_t rhsA;
    int32_t lhsB;
    int32_t rhsB;
};

// An isolated intersection or contact point of two surfaces.
struct KV_XSS_REFPT {
    KV_XSS_REFPT* next;
    KV_XSS_REFPT* prev;
    int32_t V_id;
    double Va[3];
    double Vb[3];
    double pVa[2];
    double pVb[2];
    double dist;
    int32_t ptype;
};

// Intersection result headers (not geometric objects).
struct KV_XFF_HEADER : KV_OB {
    KV_FACE* fA;
    KV_FACE* fB;
    double ftol;
    KV_TEDL* nteAdp;
    KV_TEDL* nteBdp;
};

struct KV_XSS_HEADER : KV_OB {
    KV_SURFACE* srfA;
    KV_SURFACE* srfB;
    double eps;
    double ftol;
    KV_XSS_PSEG* pseg0;
    KV_XSS_CSEG* cseg0;
    KV_XSS_REFPT* refpt0;
};

struct KV_XSS_3D_HEADER : KV_OB {
    KV_SURFACE* srfA;
    KV_SURFACE* srfB;
    double ftol;
    KV_CRVS_LIST* x_crvs;
    KV_CP_LIST* x_pts;
    KV_CRVS_LIST* x_crvs_ov;
};

struct KV_XCS_HEADER : KV_OB {
    double eps;
    KV_OB* crv;
    KV_SURFACE* srf;
    KV_CSXD* csxd0;
};

struct KV_XCC_HEADER : KV_OB {
    double eps;
    KV_CURVE* crvA;
    KV_CURVE* crvB;
    KV_CCXD* ccxd0;
};

// Flat plate of constant thickness bounded by planar loops.
struct KV_PLATE : KV_OB {
    double P00[3];
    double P10[3];
    double P01[3];
    double shift;
    double thickness;
    int32_t boundary_count;
    KV_PLATE_BND** boundary;
    KV_OB* nurbs_representation;
};

// ---------------------------------------------------------------------------
// The interactive curve edit: a point or tangent of a spline moved at one
// parameter by recomputing the control points that carry it.

// A control point that carries the edit: its coordinates become
// cp P + ct T + cst (kind 1: cp P + cst, the point alone).
struct KV_BS_EDIT_CARRIER {
    double* Pw;
    int32_t kind;
    double cp;
    double ct;
    double cst[3];
};

// Control points around a knot of full multiplicity at an end of the edit
// span: across the knot, at it, and on the edited side, with their weights;
// `flag` set when the curve was tangent-continuous there.
struct KV_BS_EDIT_KNOT {
    double* Pw[3];
    double w[3];
    int32_t flag;
};

struct KV_BS_EDIT {
    KV_SPLINE* bs;
    int32_t dim;
    int32_t editable[3];  // point, first tangent, second tangent
    double P[3];
    double T1[3];
    double T2[3];
    int32_t ncarriers;
    KV_BS_EDIT_CARRIER carrier[3];
    int32_t nknots;
    KV_BS_EDIT_KNOT knot[2];
    int32_t homogenised;  // the spline was made homogeneous for the edit
};

struct KV_CRV_EDIT {
    KV_CURVE* crv;  // null when a bare spline is edited
    KV_BS_EDIT* bs_edit;
    void* spare;  // always null
};

// ---------------------------------------------------------------------------
// Records kept in property lists.

struct KV_BS_PRC;
struct KV_SRF_PRC;

// Operations of a procedural curve; a null slot means the generic routine.
struct KV_BS_PRC_METHODS {
    int (*eval)(double t, int nd, KV_SPLINE* bs, double** out);
    int (*copy)(KV_SPLINE* src, KV_SPLINE* dst, int flag);
    int (*bound)(KV_SPLINE* bs, int mode, KV_BOX* box);
    int (*chord_bound)(KV_SPLINE* bs, double t0, double t1, void* record);
    int (*foot_params)(const double* P, KV_SPLINE* bs, double t0, double t1, double* out, int max);
    int (*plane_params)(const double* p, const double* q, KV_SPLINE* bs, double* out, int max);
    void (*free)(KV_BS_PRC* record);  // releases the procedure's data
};

// Procedural-curve record (property key 23).
struct KV_BS_PRC {
    KV_SPLINE* owner;
    void* spare;
    double param;
    int32_t option;
    KV_BS_PRC* master;  // the record that owns data; itself when built
    void* data;
    KV_BS_PRC_METHODS* methods;  // owned
    KV_BS_PRC* share;            // next record sharing data (a ring); null when alone
};

struct KV_SRF_PRC_METHODS {
    KV_SPLINE* (*iso_curve)(KV_SURFACE* srf, KV_SPLINE* bs, int dir, double value);
    int (*eval)(double u, double v, int nu, int nv, KV_SURFACE* srf, double** out);
    int (*copy)(KV_SURFACE* src, KV_SURFACE* dst, int flag);
    void (*spare)(void);
    int (*bound)(KV_SURFACE* srf, int mode, KV_BOX* box);
    int (*patch_bound)(KV_SURFACE* srf, void* bound);
    void (*free)(KV_SRF_PRC** record);  // releases the procedure's data
};

// Procedural-surface record (property key 38), laid out like KV_BS_PRC.
struct KV_SRF_PRC {
    KV_SURFACE* owner;
    void* spare;
    double param;
    int32_t option;
    KV_SRF_PRC* master;
    void* data;
    KV_SRF_PRC_METHODS* methods;  // owned
    KV_SRF_PRC* share;            // next record sharing data (a ring); null when alone
};

struct KV_LEN_SPAN {
    KV_LEN_SPAN* next;  // ring
    KV_LEN_SPAN* prev;
    KV_NODE* node;  // node that starts the span
    double span_len;
};

// Cached length of a spline (property key 21).
struct KV_LEN_PROP {
    double tol;
    double total_len;
    KV_LEN_SPAN* spans;  // ring, null until a span was measured
};

// ---------------------------------------------------------------------------
// Conic spans and the analytic surface records.

// One quadratic span of a spline described as a conic.  P0..P2 hold the
// Euclidean coordinates and the weight last (1 when not rational).
struct KV_CONIC_PROP {
    int32_t type;  // 0 degenerate, 2 parabola, 3 circle, 4 ellipse, 5 hyperbola
    int32_t dim;
    KV_SPLINE* spline;  // the spline described; not to be followed later
    KV_NODE* node;      // its current node when the record was made
    double normal[3];   // unit normal of the conic's plane
    double P0[4], P1[4], P2[4];
    double a[3], b[3];  // P0 - P1, P2 - P1
    double w0, w1, w2;
    double aa, ab, bb;
    double s, s2;  // |P0 - P2|^2, |a + b|^2
    double k;      // w0 w2 / (4 w1^2)
    double e;      // 4k - 1
    double f, g, h;
    double t0, t1;  // knots of the span
    double disc;    // ab^2 - aa bb
};

// A spline laid over one u-line or v-line of a surface: its nodes point at
// the surface's own control points and knot cells.  Valid while the
// surface's net is unchanged; the node array belongs to whoever filled
// `nodes`, the box lives in the record (so the record is never copied).
struct KV_ISO_LINE {
    KV_SPLINE bs;
    KV_NODE* nodes;
    int32_t count;  // nodes in `nodes`
    KV_BOX box;
    double bmin[3], bmax[3];
};

struct KV_PLN_PROP {
    KV_SURFACE* srf;
    int32_t kind;  // always 1
    int32_t flag;  // 1 when the corners form a parallelogram
    double origin[3];
    double U[3], V[3];
    double N[3];
    double uu, vv, uv, det;
};

struct KV_CYL_PROP {
    KV_SURFACE* srf;
    int32_t pdir;    // 1 lines in u, circles in v; 2 the reverse
    int32_t orient;  // +1 normal away from the axis, -1 towards it
    int32_t narcs;
    double start[3], end[3], axis[3];
    double radius, length;
    KV_CONIC_PROP arcs[5];
};

struct KV_CNE_PROP {
    KV_SURFACE* srf;
    int32_t kind;  // 3, 1: lines in u, small circle at the u start, end; 0, 2 likewise in v
    int32_t orient;
    int32_t narcs;
    double c1[3], c2[3], axis[3];  // c1 the centre of the smaller circle
    double r1, r2, length;
    KV_CONIC_PROP arcs[5];
};

struct KV_SPH_PROP {
    KV_SURFACE* srf;
    int32_t pdir;  // 1 u runs around the axis, 2 v does
    int32_t orient;
    int32_t nuarcs, nvarcs;
    double centre[3], axis[3], ref[3];
    double cu[3], cv[3];
    double radius, ru, rv;
    KV_CONIC_PROP uarcs[5], varcs[5];
};

struct KV_TOR_PROP {
    KV_SURFACE* srf;
    int32_t pdir;  // 1 the major circles run in u, 2 in v
    int32_t orient;
    int32_t nuarcs, nvarcs;
    double centre[3], axis[3];
    double R, r;
    double ref[3];
    double cu[3], cv[3];
    double ru, rv;
    KV_CONIC_PROP uarcs[5], varcs[5];
};

// The node arrays of uline and vline are heap blocks owned by the record.
struct KV_REV_PROP {
    KV_SURFACE* srf;
    int32_t kind;  // 1 u runs around the axis, 2 v does
    int32_t spare;
    int32_t narcs;
    double axpt[3], axis[3], ref[3];
    double radius;
    KV_ISO_LINE uline, vline;
    KV_CONIC_PROP arcs[5];
};

// A caller's record for any analytic form: the stype, then its record.
struct KV_ANL_FORM {
    int32_t stype;
    union {
        KV_PLN_PROP pln;
        KV_CYL_PROP cyl;
        KV_CNE_PROP cne;
        KV_SPH_PROP sph;
        KV_TOR_PROP tor;
        KV_REV_PROP rev;
    };
};
