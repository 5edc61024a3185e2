// kv_init.cpp: kernel start-up, tolerances, check mode and the clean-up list.
#include "kv/object/base/kv_init.h"

#include <cmath>

#include "kv/construct/kv_plate.h"
#include "kv/intersect/curve/kv_xcc_header.h"
#include "kv/intersect/curve/kv_xcs_header.h"
#include "kv/intersect/face/kv_xff_header.h"
#include "kv/intersect/ssi/kv_xss_header.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/topology/kv_boundary.h"
#include "kv/object/base/kv_cp_list.h"
#include "kv/object/base/kv_cpl_list.h"
#include "kv/object/curve/kv_crvs_list.h"
#include "kv/object/curve/kv_curve.h"
#include "kv/object/topology/kv_face.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/mesh/kv_mesh.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_point.h"
#include "kv/object/topology/kv_shell.h"
#include "kv/object/base/kv_sp_array.h"
#include "kv/object/curve/kv_spline.h"
#include "kv/object/surface/kv_srfs_list.h"
#include "kv/object/surface/kv_surface.h"
#include "kv/object/surface/kv_tribez.h"
#include "kv/object/base/kv_stream.h"
#include "kv/object/topology/kv_tedge.h"

// Every number also starts with its value so that nothing reads a zero
// tolerance by accident; kv_init_globals sets them again.
double kv_tol_dist = 1e-6;
double kv_tol_rel = 1e-10;
// Six powers of ten below kv_tol_dist, since it is multiplied by a length: on a domain of length
// 100 it gives 1e-8.
double kv_tol_tiny = 1e-12;
double kv_tol_small = 9.999999999999999e-06;
double kv_tol_zero = 1e-20;
double kv_eps = 2.220446049250313e-16;
double kv_eps10 = 2.220446049250313e-15;
double kv_eps_sq = 4.930380657631324e-32;
double kv_sqrt_eps = 1.4901161193847656e-08;
// Held in degrees, while the three numbers after it come from the same angle in radians. set_angle
// changes the four together; writing this one alone would leave the cosine and sines at the old
// angle.
double kv_angle_tol = 0.5;
double kv_cos_angle_tol = 0.9999619230641713;
double kv_sin_angle_tol = 0.008726535498373935;
double kv_sin2_angle_tol = 0.008726535498373935 * 0.008726535498373935;
double kv_tol_coarse = 0.01;
double kv_tol_fine = 0.001;
int kv_check_on = 1;
int kv_flag2 = 1;

// Row pointers into binomial_data, null until kv_init_globals has run, so no binomial may be
// looked up before start-up.
int64_t* kv_binomial[KV_BINOMIAL_ROWS];

namespace {

constexpr double kDegree = 0.017453292519943295;

// Rows 0 .. 65 stored one after the other: 66 * 67 / 2 entries.
int64_t binomial_data[KV_BINOMIAL_ROWS * (KV_BINOMIAL_ROWS + 1) / 2];

// One registered function in a singly linked queue: kv_cleanup takes nodes from the head and
// kv_add_cleanup appends at the tail, which keeps the order of registration. Both pointers are
// null when the queue is empty.
struct CleanupNode {
    void (*function)();
    CleanupNode* next;
};
CleanupNode* cleanup_head = nullptr;
CleanupNode* cleanup_tail = nullptr;

// Does no range test; kv_set_angle_tol does that before calling. For 0.5 degrees the radians are
// about 0.008727, the cosine 0.99996 and the squared sine about 7.6e-5.
void set_angle(double degrees)
{
    const double radians = degrees * kDegree;
    kv_angle_tol = degrees;
    kv_cos_angle_tol = std::cos(radians);
    kv_sin_angle_tol = std::sin(radians);
    kv_sin2_angle_tol = kv_sin_angle_tol * kv_sin_angle_tol;
}

}  // namespace

void kv_init_globals()
{
    // Unsigned 64-bit sums: rows up to 65 stay below 2^63, so every entry is
    // exact (32-bit entries would wrap from row 34 on).
    int64_t* row = binomial_data;
    // Row i starts at entry i(i + 1)/2 of the flat array, so row 4 starts at 10. Rows must be
    // filled in rising order, because each inner entry adds two of the row before: C(5, 2) = C(4,
    // 1) + C(4, 2) = 4 + 6 = 10.
    for (int i = 0; i < KV_BINOMIAL_ROWS; ++i) {
        kv_binomial[i] = row;
        row[0] = 1;
        // In row 0 this is the same entry as row[0], and the inner loop does not run for rows 0
        // and 1.
        row[i] = 1;
        for (int j = 1; j < i; ++j)
            row[j] = static_cast<int64_t>(static_cast<uint64_t>(kv_binomial[i - 1][j - 1]) +
                                          static_cast<uint64_t>(kv_binomial[i - 1][j]));
        row += i + 1;
    }
    kv_tol_dist = 1e-6;
    kv_tol_rel = 1e-10;
    kv_tol_tiny = 1e-12;
    kv_tol_small = std::nextafter(1e-5, 0.0);
    kv_tol_zero = 1e-20;
    kv_eps = std::ldexp(1.0, -52);
    kv_eps10 = 10.0 * kv_eps;
    kv_eps_sq = kv_eps * kv_eps;
    // Exactly the square root of kv_eps, as half of the exponent -52 is -26; no rounding is
    // involved.
    kv_sqrt_eps = std::ldexp(1.0, -26);
    const double angle = kv_angle_tol;
    set_angle(0.5);
    kv_angle_tol = angle;
}

int kv_init()
{
    kv_init_globals();
    // The base classes come first because this call supplies the table that every registration
    // below receives.
    KV_CLASS** table = kv_init_base_classes();
    // The concrete classes in type order; each is registered by the file
    // that defines it.
    kv_register_list(table);
    kv_register_point(table);
    kv_register_cp_list(table);
    kv_register_cpl_list(table);
    kv_register_sp_array(table);
    kv_register_spline(table);
    kv_register_curve(table);
    kv_register_crvs_list(table);
    kv_register_xcc_header(table);
    kv_register_mesh(table);
    kv_register_mvert(table);
    kv_register_medge(table);
    kv_register_mface(table);
    kv_register_tribez(table);
    kv_register_surface(table);
    kv_register_srfs_list(table);
    kv_register_xcs_header(table);
    kv_register_xss_3d_header(table);
    kv_register_xss_header(table);
    kv_register_tedge(table);
    kv_register_boundary(table);
    kv_register_face(table);
    kv_register_shell(table);
    kv_register_part(table);
    kv_register_assembly(table);
    kv_register_xff_header(table);
    kv_register_plate(table);
    kv_set_read_fn(kv_file_read_items);
    kv_set_write_fn(kv_file_write_items);
    kv_set_print_fn(kv_default_print);
    return 0;
}

int kv_set_angle_tol(double degrees)
{
    // A NaN passes this test, since any comparison with it is false; the negated test that follows
    // catches it. Both refusals return before set_angle, so the earlier tolerance stays whole.
    if (degrees > 5.0 + kv_eps) return -1;
    if (!(degrees >= 0.1 - kv_eps))
        return -2;  // also refuses a NaN, which would poison every angle test
    set_angle(degrees);
    return 0;
}

int kv_get_angle_tol(double* out)
{
    if (out) *out = kv_angle_tol;
    return 0;
}

int kv_get_tol_coarse(double* out)
{
    if (out) *out = kv_tol_coarse;
    return 0;
}

int kv_get_tol_fine(double* out)
{
    if (out) *out = kv_tol_fine;
    return 0;
}

void kv_check_mode_on()
{
    kv_check_on = 1;
}
void kv_check_mode_off()
{
    kv_check_on = 0;
}
int kv_check_mode()
{
    return kv_check_on ? 1 : 0;
}
void kv_clear_flag2()
{
    kv_flag2 = 0;
}

// Duplicates are not looked for: a function added twice runs twice. A null function is accepted
// and takes a node, which kv_cleanup frees without calling anything.
int kv_add_cleanup(void (*function)())
{
    CleanupNode* node = static_cast<CleanupNode*>(kv_alloc(sizeof(CleanupNode)));
    if (!node) return -1;
    node->function = function;
    node->next = nullptr;
    if (cleanup_tail)
        cleanup_tail->next = node;
    else
        cleanup_head = node;
    cleanup_tail = node;
    return 0;
}

void kv_cleanup()
{
    // A function may register again while it runs; it then lands on the
    // fresh list and waits for the next clean-up.
    CleanupNode* node = cleanup_head;
    // The queue is detached before the first call, so a function that itself calls kv_cleanup
    // cannot run or free the nodes being walked here.
    cleanup_head = cleanup_tail = nullptr;
    while (node) {
        // Read before the function runs and the node is freed, as the node's memory is gone by the
        // time the loop moves on.
        CleanupNode* next = node->next;
        if (node->function) node->function();
        kv_free(&node, sizeof(CleanupNode));
        node = next;
    }
}
