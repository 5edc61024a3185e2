// kv_test_util.h: fixtures shared by the kernel tests: kernel start-up, a
// spline built straight from a knot vector and control points, an
// evaluator written independently of the kernel (de Boor on plain arrays),
// and capture of the print callback.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kv/object/topology/kv_ring.h"
#include "kv/object/kv_types.h"
#include "support/globals_guard.h"

namespace kvtest {

// Knots t[-(m-1) .. n+m-1] in order, equal neighbouring values sharing one
// double; points P_0 .. P_(n+m-1), dim (+1 when rat) values each.
KV_SPLINE* make_spline(int dim, int m, const std::vector<double>& knots,
                       const std::vector<double>& points, int rat = 0, int form = 0);

// The knot values of the node list, first node to last.
std::vector<double> knots_of(KV_SPLINE* bs);
// Lengths of the runs of shared knot pointers, first node to last.
std::vector<int> runs_of(KV_SPLINE* bs);
// Control points from node0 on, flattened.
std::vector<double> points_of(KV_SPLINE* bs);

// The Euclidean point of the spline at x (x inside the domain; at an
// interior knot the span starting there is used), by de Boor's algorithm on
// copies of the knots and points.
std::vector<double> eval(KV_SPLINE* bs, double x);

// The k-th derivative at x of the spline's homogeneous curve (the stored
// points, a Euclidean rational point taken as (w x, w)) by the direct sum
// over all basis functions, each from the Cox-de Boor definition on the full
// knot vector: side +1 takes the half-open spans [t_i, t_(i+1)), side -1
// the spans (t_i, t_(i+1)].  Values dim (+1 when rational).
std::vector<double> sum_eval(KV_SPLINE* bs, double x, int side, int k);
// The k-th derivative of basis function i (i counted from the first node)
// of degree p over the knots t, from the recursions themselves.
double basis_value(const std::vector<double>& t, int i, int p, double x, int side, int k);
// The Euclidean point and derivatives 0 .. n from sum_eval by the quotient
// rule written out independently (Leibniz solved for the Euclidean terms).
std::vector<std::vector<double>> sum_derivs(KV_SPLINE* bs, double x, int side, int n);

// Largest distance between the two splines' points at `samples` parameters
// spread over [a, b].
double max_deviation(KV_SPLINE* a, KV_SPLINE* b, double from, double to, int samples = 97);

// Structural invariants of a node list: node count n + 2m - 1, node0 and
// noden n steps apart, knots ascending, runs no longer than m, control
// points exactly from node0 on.  Empty string when all hold.
std::string node_list_problems(KV_SPLINE* bs);

// Collects everything printed through the kernel's print callback while
// alive, then puts the previous callback back.
class PrintCapture {
public:
    PrintCapture();
    ~PrintCapture();
    const std::string& text() const;
    void clear();

private:
    int (*saved_)(const char*);
};

// A valid small instance of a registered class: a fresh object for the
// classes whose empty record is valid, a representative one for the others
// (a planar cubic spline of two spans).
KV_OB* make_sample(int type);

// A KV_POINT with the given coordinates.
KV_POINT* make_point(const std::vector<double>& coords);
// A KV_CP_LIST with the given points (dim coordinates each).
KV_CP_LIST* make_cp_list(int dim, const std::vector<double>& coords);

int kv_delete_ob(KV_OB** ob);

// The kernel's process-wide settings: tolerances, check mode, the stream,
// print, error and drawing callbacks, the iso density.  Every kernel test
// that ends with one of them changed fails (the watch puts it back).
const testsupport::Globals& kernel_globals();
// Puts the kernel's settings back at the end of a scope.
class KernelGuard : public testsupport::GlobalsGuard {
public:
    KernelGuard() : GlobalsGuard(kernel_globals()) {}
};

// Writes ob to a buffer and reads it back: the copy compares equal and
// checks as ob does, writing it again gives the same bytes, and every
// `stride`-th shorter prefix is refused cleanly.  `more` looks at the copy
// as it was read.
void expect_stream_round_trip(KV_OB* ob, const std::function<void(KV_OB*)>& more = {},
                              int32_t stride = 1);

// kv_delete for any record pointer type.
template <class T> int del(T*& p)
{
    KV_OB* ob = p;
    int r = kv_delete_ob(&ob);
    p = static_cast<T*>(ob);
    return r;
}

// Deletes a kernel object when the scope ends (null is fine).
struct Held {
    KV_OB* ob = nullptr;
    explicit Held(KV_OB* o) : ob(o) {}
    ~Held()
    {
        if (ob) kv_delete_ob(&ob);
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};

// The members of a ring, in ring order.
template <class T> std::vector<T*> ring(T* first)
{
    std::vector<T*> v;
    kv_ring_each(first, [&v](T* m) {
        v.push_back(m);
        return 0;
    });
    return v;
}

}  // namespace kvtest
