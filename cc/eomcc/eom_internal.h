// Helpers shared by the sigma builders of the EOM programs: one dgemm call with the empty cases
// handled, and work arrays kept from one product to the next.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "cc/ccio.h"
#include "cc/ccrec.h"
#include "core/blas.h"

namespace korvid::eomk {

inline void gemm(char ta, char tb, int64_t m, int64_t n, int64_t k, double alpha, const double* a, int64_t lda,
                 const double* b, int64_t ldb, double beta, double* c, int64_t ldc) {
    if (m <= 0 || n <= 0) return;
    if (k <= 0) {
        if (beta == 0.0)
            for (int64_t j = 0; j < n; ++j)
                for (int64_t i = 0; i < m; ++i) c[i + ldc * j] = 0.0;
        return;
    }
    const int im = int(m), in = int(n), ik = int(k), ia = int(lda), ib = int(ldb), ic = int(ldc);
    dgemm_(&ta, &tb, &im, &in, &ik, &alpha, a, &ia, b, &ib, &beta, c, &ic);
}

using Vec = std::vector<double>;
// Work arrays kept from one sigma product to the next: the solvers call the builders every
// iteration on the same sizes, and fresh large arrays would cost a page fault per page each time.
// make() hands out a zeroed array; a Scratch returns all arrays handed out during its lifetime.
inline std::deque<Vec>& store() {
    static std::deque<Vec> s;
    return s;
}
inline size_t& top() {
    static size_t t = 0;
    return t;
}
struct Scratch {
    size_t mark = top();
    Scratch() = default;
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() { top() = mark; }
};
inline Vec& make(int64_t n) {
    if (top() == store().size()) store().emplace_back();
    Vec& v = store()[top()++];
    v.assign(static_cast<size_t>(n), 0.0);
    return v;
}

struct Sizes {
    int64_t o, u, ou, o2, u2, o3, u3, n2;
    Sizes(int no, int nu) : o(no), u(nu), ou(o * u), o2(o * o), u2(u * u), o3(o2 * o), u3(u2 * u), n2(ou * ou) {}
    size_t d(int64_t i, int64_t a, int64_t b, int64_t j) const { return size_t(i + o * (a + u * (b + u * j))); }
};

// Foo(m,i) and Fvv(e,a) of EOMHHHH with the orbital energies on their diagonals.
inline void one_body(const Sizes& z, const double* eo, const double* ev, Vec& foo, Vec& fvv) {
    foo = make(z.o2);
    fvv = make(z.u2);
    rccfl(EOMFIL.unit[5], 1, z.o2, foo.data());
    rccfl(EOMFIL.unit[5], 2, z.u2, fvv.data());
    for (int64_t i = 0; i < z.o; ++i) foo[size_t(i + z.o * i)] += eo[i];
    for (int64_t a = 0; a < z.u; ++a) fvv[size_t(a + z.u * a)] += ev[a];
}

// One kind of stored EOM vector (singles and doubles records on two work files), with a copy of
// each record in memory once cache() was called (when the subspace fits in the free pool); the
// files stay complete, since the sigma builders read their input from them.
struct Store {
    int u1, u2;
    int64_t n1, n2, n;
    bool cached = false;
    mutable std::vector<Vec> mem;
    Store(int a, int b, int64_t s1, int64_t s2) : u1(a), u2(b), n1(s1), n2(s2), n(s1 + s2) {}
    void cache(int64_t nrec) {
        cached = true;
        mem.assign(size_t(nrec + 1), Vec());
    }
    // Record rec: in memory when kept there, else read into scratch (n values).
    const double* at(int64_t rec, Vec& scratch) const {
        Vec* m = cached && rec < int64_t(mem.size()) ? &mem[size_t(rec)] : nullptr;
        double* dst = scratch.data();
        if (m != nullptr) {
            if (!m->empty()) return m->data();
            m->resize(size_t(n));
            dst = m->data();
        }
        rccfl(u1, rec, n1, dst);
        rccfl(u2, rec, n2, dst + n1);
        return dst;
    }
    void read(int64_t rec, double* v) const {
        rccfl(u1, rec, n1, v);
        rccfl(u2, rec, n2, v + n1);
    }
    void write(int64_t rec, const double* v) const {
        wccfl(u1, rec, n1, v);
        wccfl(u2, rec, n2, v + n1);
        if (cached && rec < int64_t(mem.size())) mem[size_t(rec)].assign(v, v + n);
    }
    // After a sigma builder rewrote record rec on the files.
    void forget(int64_t rec) const {
        if (cached && rec < int64_t(mem.size())) mem[size_t(rec)].clear();
    }
};

// The ground-state row of H-bar the weights r0 need: F1 and the spin-combined integrals
// 2 v(i,a,b,j) - v(i,b,a,j); r0 of a right vector r at excitation energy omega.
struct GroundRow {
    int no, nu;
    Vec f1, vc;
    GroundRow(int no, int nu);
    double r0(const double* r, double omega) const;
};

// biortf1: r0 of r, then (r0, r) scaled so that r0^2 + <r|r> = 1; returns the scaled r0. biortf2:
// the same, then l scaled so that <l|r> = 1.
double biortf1(const GroundRow& row, Vec& r, double omega);
double biortf2(const GroundRow& row, Vec& r, Vec& l, double omega);

// v(p) /= (shift - diag(p)); an element whose denominator vanishes is left out (set to 0) and
// counted; skipped_note prints the count when there was any.
int64_t precondition(int64_t n, double shift, const double* diag, double* v);
void skipped_note(int64_t skipped);

// The sigma builders' work arrays go back when a solver ends, on any path.
struct SigmaRelease {
    SigmaRelease();
    SigmaRelease(const SigmaRelease&) = delete;
    SigmaRelease& operator=(const SigmaRelease&) = delete;
    ~SigmaRelease();
};

// The R1/R2 (or L1/L2, LA1/LA2) listing of the elements above 0.05 of a vector, orbitals counted
// from the first correlated one, virtual a as a + NO.
void list_amplitudes(int no, int nu, const double* x, const char* s1, const char* s2);

// The stop for a vector of zero norm.
[[noreturn]] void zero_norm();

}  // namespace korvid::eomk
