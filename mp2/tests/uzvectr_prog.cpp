// Run under pxjkick by uzvectr_parallel_test: the distributed UMP2 Z-vector solver on small
// made-up integral sets (several label patterns, an empty beta side, a zero right-hand side)
// against a dense solve of the same equations over every rotation. The master prints "CASE <name>"
// before each solve so that the test can read each iteration table; every process prints
// "FAIL ..." for each broken expectation and "DONE <rank>" at the end.
// With the argument "maxitc" one case runs with too few iterations allowed and must stop.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/lu.h"
#include "core/records/mp2par.h"
#include "core/records/trfdms.h"
#include "core/run.h"
#include "core/tests/pxj_prog.h"
#include "mp2/mp2pxj.h"
#include "pxj/pxj.h"

using namespace korvid;
using namespace korvid::pxj_prog;

namespace {

inline int64_t T(int64_t n) { return n * (n + 1) / 2; }
inline int64_t pk(int64_t p, int64_t q) { return p >= q ? p * (p - 1) / 2 + q : q * (q - 1) / 2 + p; }

struct Case {
    const char* name;
    int o, ob, m;   // occupied of each spin, MOs
    int labels;     // number of label classes (1, 2 or 4; products by exclusive or)
    bool zero_rhs;  // right-hand side exactly zero
    unsigned seed;
    int maxitc;
};

// (pq|rs) of spins s, t = sum_k B_s^k(p, q) B_t^k(r, s): every index symmetry of real integrals,
// and zero unless the labels' products agree, because B^k lives only on pairs of product k.
struct Integrals {
    int m = 0, nk = 0;
    std::vector<double> b[2];  // b[s][(k * m + q) * m + p]
    double operator()(int s, int t, int p, int q, int r, int u) const {
        double sum = 0;
        for (int k = 0; k < nk; ++k) sum += b[s][(size_t(k) * m + q) * m + p] * b[t][(size_t(k) * m + u) * m + r];
        return sum;
    }
};

void run_case(const Case& c) {
    const int m = c.m, o = c.o, ob = c.ob, v = m - o, vb = m - ob;
    std::mt19937 gen(c.seed);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    std::vector<int32_t> la(static_cast<size_t>(m)), lb(static_cast<size_t>(m));
    for (int p = 0; p < m; ++p) la[size_t(p)] = int32_t(gen() % unsigned(c.labels));
    for (int p = 0; p < m; ++p) lb[size_t(p)] = int32_t(gen() % unsigned(c.labels));
    std::vector<double> ea(static_cast<size_t>(m)), eb(static_cast<size_t>(m));
    for (int p = 0; p < m; ++p) {
        ea[size_t(p)] = p < o ? -1.5 + 0.5 * uni(gen) : 0.9 + 0.6 * uni(gen);
        eb[size_t(p)] = p < ob ? -1.4 + 0.5 * uni(gen) : 1.0 + 0.6 * uni(gen);
    }
    Integrals g;
    g.m = m, g.nk = 7;
    for (int s = 0; s < 2; ++s) {
        const auto& lab = s ? lb : la;
        g.b[s].assign(size_t(g.nk) * m * m, 0.0);
        for (int k = 0; k < g.nk; ++k)
            for (int p = 0; p < m; ++p)
                for (int q = 0; q <= p; ++q)
                    if ((lab[size_t(p)] ^ lab[size_t(q)]) == k % c.labels) {
                        const double x = 0.3 * uni(gen);
                        g.b[s][(size_t(k) * m + q) * m + p] = g.b[s][(size_t(k) * m + p) * m + q] = x;
                    }
    }
    // The arrays in the layouts of the transformation.
    UZvecIn u;
    u.o = o, u.ob = ob, u.m = m, u.ea = ea.data(), u.eb = eb.data(), u.la = la.data(), u.lb = lb.data();
    u.maxitc = c.maxitc;
    auto make = [](int64_t rows, int64_t cols) {
        int h = -1;
        pxj_create(int(std::max<int64_t>(rows, 1)), int(std::max<int64_t>(cols, 1)), h);
        return h;
    };
    u.hx = make(int64_t(v) * v, T(o));
    u.hbb = make(int64_t(vb) * vb, T(ob));
    u.hab = make(int64_t(vb) * v, int64_t(o) * ob);
    u.hvv = make(T(v), T(o));
    u.hvvb = make(T(vb), T(ob));
    if (me == 0) {
        for (int s = 0; s < 2; ++s) {
            const int oc = s ? ob : o, vc = s ? vb : v;
            if (vc == 0) continue;
            std::vector<double> x(size_t(vc) * vc), pack(static_cast<size_t>(T(vc)));
            for (int i = 1; i <= oc; ++i)
                for (int j = 1; j <= i; ++j) {
                    for (int b = 0; b < vc; ++b)
                        for (int a = 0; a < vc; ++a)
                            x[size_t(a) + size_t(vc) * b] = g(s, s, oc + a, i - 1, oc + b, j - 1);
                    for (int a = 1; a <= vc; ++a)
                        for (int b = 1; b <= a; ++b)
                            pack[size_t(pk(a, b) - 1)] = g(s, s, oc + a - 1, oc + b - 1, i - 1, j - 1);
                    const int col = int(pk(i, j));
                    pxj_put(s ? u.hbb : u.hx, 1, vc * vc, col, col, x.data());
                    pxj_put(s ? u.hvvb : u.hvv, 1, int(T(vc)), col, col, pack.data());
                }
        }
        if (v > 0 && vb > 0) {
            std::vector<double> y(size_t(vb) * v);
            for (int i = 1; i <= o; ++i)
                for (int j = 1; j <= ob; ++j) {
                    for (int a = 0; a < v; ++a)
                        for (int b = 0; b < vb; ++b)
                            y[size_t(b) + size_t(vb) * a] = g(0, 1, o + a, i - 1, ob + b, j - 1);
                    const int col = (i - 1) * ob + j;
                    pxj_put(u.hab, 1, vb * v, col, col, y.data());
                }
        }
    }
    pxj_sync(7001);

    // Right-hand sides: zero where the labels of i and a differ, as for a symmetric Lagrangian.
    std::vector<double> ra(size_t(v) * o, 0.0), rb(size_t(vb) * ob, 0.0);
    for (int i = 0; i < o; ++i)
        for (int a = 0; a < v; ++a)
            if (!c.zero_rhs && la[size_t(i)] == la[size_t(o + a)]) ra[size_t(a) + size_t(v) * i] = uni(gen);
    for (int i = 0; i < ob; ++i)
        for (int a = 0; a < vb; ++a)
            if (!c.zero_rhs && lb[size_t(i)] == lb[size_t(ob + a)]) rb[size_t(a) + size_t(vb) * i] = uni(gen);

    if (me == 0) {
        std::printf("CASE %s\n", c.name);
        std::fflush(stdout);
    }
    std::vector<double> za(ra.size() + 1, 7.0), zb(rb.size() + 1, 7.0);
    uzvectr_full(u, ra.data(), rb.data(), za.data(), zb.data());
    const std::string tag = std::string(" [") + c.name + "]";
    check(za.back() == 7.0 && zb.back() == 7.0, "written past the end of the solution" + tag);
    for (int k = 17; k <= 20; ++k) check(TRFDMS.handle[size_t(k)] == -1, "history handle left in its slot" + tag);

    // Dense reference over every rotation of both spins: alpha (i, a) first, then beta.
    const int na = o * v, nb = ob * vb, nt = na + nb;
    std::vector<double> a(size_t(nt) * nt, 0.0), x(static_cast<size_t>(nt));
    auto idx = [&](int s, int i, int aa) { return s ? na + i * vb + aa : i * v + aa; };
    for (int s = 0; s < 2; ++s)
        for (int t = 0; t < 2; ++t) {
            const int os = s ? ob : o, vs = s ? vb : v, ot = t ? ob : o, vt = t ? vb : v;
            const auto& e = s ? eb : ea;
            for (int i = 0; i < os; ++i)
                for (int aa = 0; aa < vs; ++aa)
                    for (int j = 0; j < ot; ++j)
                        for (int bb = 0; bb < vt; ++bb) {
                            const int A = os + aa, B = ot + bb;
                            double h = 2 * g(s, t, A, i, B, j);
                            if (s == t) h -= g(s, s, A, j, B, i) + g(s, s, A, B, i, j);
                            if (s == t && i == j && aa == bb) h += e[size_t(A)] - e[size_t(i)];
                            a[size_t(idx(s, i, aa)) + size_t(nt) * idx(t, j, bb)] = h;
                        }
        }
    for (int q = 0; q < na; ++q) x[size_t(q)] = ra[size_t(q)];
    for (int q = 0; q < nb; ++q) x[size_t(na + q)] = rb[size_t(q)];
    if (nt > 0) {
        std::vector<int> piv(static_cast<size_t>(nt));
        int info = 0;
        dgefa(a.data(), nt, nt, piv.data(), info);
        check(info == 0, "reference matrix singular" + tag);
        dgesl(a.data(), nt, nt, piv.data(), x.data(), 0);
    }
    double worst = 0, big = 0;
    bool forbidden_zero = true;
    for (int s = 0; s < 2; ++s) {
        const int os = s ? ob : o, vs = s ? vb : v;
        const auto& lab = s ? lb : la;
        const auto& z = s ? zb : za;
        for (int i = 0; i < os; ++i)
            for (int aa = 0; aa < vs; ++aa) {
                const double got = z[size_t(aa) + size_t(vs) * i], want = x[size_t(idx(s, i, aa))];
                worst = std::max(worst, std::fabs(got - want));
                big = std::max(big, std::fabs(want));
                if (lab[size_t(i)] != lab[size_t(os + aa)] && got != 0.0) forbidden_zero = false;
            }
    }
    check(worst <= 1e-8, "solution off the dense solve by " + std::to_string(worst) + tag);
    check(forbidden_zero, "nonzero element where the labels differ" + tag);
    if (c.zero_rhs) {
        check(big == 0.0, "zero right-hand side gave a nonzero reference" + tag);
        check(std::all_of(za.begin(), za.end() - 1, [](double q) { return q == 0.0; }) &&
                  std::all_of(zb.begin(), zb.end() - 1, [](double q) { return q == 0.0; }),
              "zero right-hand side gave a nonzero solution" + tag);
    } else {
        check(big > 1e-3, "the case has next to no solution to compare" + tag);
    }
    // Every process holds the master's solution bit for bit.
    std::vector<double> both(za.begin(), za.end() - 1);
    both.insert(both.end(), zb.begin(), zb.end() - 1);
    std::vector<double> master = both;
    if (!master.empty()) pxj_bcast(7002, 'F', master.data(), int64_t(master.size()), 0);
    check(std::memcmp(master.data(), both.data(), both.size() * sizeof(double)) == 0,
          "solution differs from the master's" + tag);
    for (int h : {u.hvvb, u.hvv, u.hab, u.hbb, u.hx}) pxj_destroy(h);
}

}  // namespace

int main(int argc, char** argv) {
    pxj_prog::begin(argc, argv);
    pxj_memory(1.0);
    PAR.nproc = np;
    PAR.me = me;
    PAR.parall = np > 1 ? 1 : 0;
    PAR.maswrk = me == 0 ? 1 : 0;
    const bool stop = argc > 1 && std::strcmp(argv[1], "maxitc") == 0;
    static const Case cases[] = {
        {"one label", 4, 2, 11, 1, false, 11u, 50},      {"two labels", 5, 3, 12, 2, false, 12u, 50},
        {"four labels", 6, 4, 15, 4, false, 13u, 50},    {"no beta electron", 3, 0, 9, 2, false, 14u, 50},
        {"no beta virtual", 3, 8, 8, 2, false, 15u, 50}, {"zero right-hand side", 4, 3, 10, 2, true, 16u, 50},
    };
    if (stop) {
        const Case few = {"three iterations allowed", 5, 3, 12, 2, false, 12u, 3};
        run_case(few);
        check(false, "the solver returned without converging");
    } else {
        for (const Case& c : cases) run_case(c);
    }
    return pxj_prog::done();
}
