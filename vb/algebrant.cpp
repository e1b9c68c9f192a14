/*
 * Runs a valence bond calculation whose electrons are divided into groups, each with its own
 * orbitals and method. algebrant reads the keyword sections and the host's integrals and orbitals,
 * localises and labels the occupied orbitals, assigns them to groups and builds start orbitals;
 * vb_start_basis turns these into the orbital matrix, and vb_macro then solves the groups in turn
 * and rotates them against each other. All stages share a VbRun, whose matrix c holds the group
 * orbitals first and an orthonormal complement behind them, and the keyword values in GENCTL and
 * GENINF. Symmetric matrices are packed triangles counted from 1 with slot 0 unused, while squares
 * are stored by columns from 0.
 */
#include "vb/algebrant.h"
#include "vb/canon.h"
#include "vb/lmotran.h"
#include "vb/restart.h"
#include "vb/spden.h"
#include "vb/vbolib.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <sstream>

#include "core/blas.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "vb/driver.h"
#include "vb/groups.h"
#include "vb/inputvb.h"
#include "vb/kernels.h"
#include "vb/mapfile.h"
#include "vb/package.h"
#include "vb/printers.h"
#include "vb/structure.h"
#include "vb/structures.h"
#include "vb/transform.h"
#include "vb/vbscf.h"
#include "vb/vbogen.h"
#include "vb/visual.h"
#include "vb/hybrids.h"
#include "vb/directions.h"
#include "vb/vbocode.h"

namespace korvid {

namespace {

using Vec = std::vector<double>;

// Elements (1,2) and (2,1) both come from packed slot 2, since ij00 takes its arguments in either
// order.
Vec full_square(int n, const Vec& packed) {
    Vec f(size_t(n) * n);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) f[(i - 1) + size_t(j - 1) * n] = packed[ij00(i, j)];
    return f;
}

// S v for a column v (full square S).
Vec times_s(int n, const Vec& sf, const double* v) {
    Vec t(n, 0.0);
    for (int j = 0; j < n; ++j) {
        const double x = v[j];
        if (x == 0) continue;
        for (int i = 0; i < n; ++i) t[i] += sf[i + size_t(j) * n] * x;
    }
    return t;
}

double dot(int n, const double* a, const double* b) {
    double s = 0;
    for (int i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}

// Gram-Schmidt with dropping of the m columns of v (n x m) in the metric sf; the kept orthonormal
// columns come back.
Vec shmidt2(int n, int m, const Vec& v, const Vec& sf, int& kept, bool warn) {
    // A column whose remainder is shorter than 1e-10 is dropped, so kept can be less than m. If
    // the second of three columns repeats the first, the third input becomes the second output;
    // callers that need the output columns to match the input must check kept == m.
    Vec out;
    kept = 0;
    for (int k = 0; k < m; ++k) {
        Vec w(v.begin() + size_t(k) * n, v.begin() + size_t(k + 1) * n);
        // The projections use the product of S with the original column, not with the partly
        // reduced one, so one product serves all kept columns. The norm is taken from a fresh
        // product afterwards.
        const Vec t = times_s(n, sf, &v[size_t(k) * n]);
        for (int i = 0; i < kept; ++i) {
            const double p = dot(n, &out[size_t(i) * n], t.data());
            for (int a = 0; a < n; ++a) w[a] -= p * out[a + size_t(i) * n];
        }
        const Vec tw = times_s(n, sf, w.data());
        const double s = dot(n, w.data(), tw.data());
        if (s > 0 && std::sqrt(s) >= 1e-10) {
            for (double& x : w) x /= std::sqrt(s);
            out.insert(out.end(), w.begin(), w.end());
            ++kept;
        } else if (warn) {
            lwrite(6, "LINEAR DEPENDENT VECTOR IDENTIFIED");
        }
    }
    return out;
}

// Each of the k columns of b made orthogonal to the span of the orthonormal columns w (m of them).
void project_out(int n, const Vec& w, int m, const Vec& sf, double* b, int k) {
    for (int c = 0; c < k; ++c) {
        double* x = b + size_t(c) * n;
        const Vec t = times_s(n, sf, x);
        Vec p(m);
        // All coefficients are taken from the unchanged column before anything is subtracted,
        // which is right only when the columns of w are orthonormal. The result is not normalised
        // and may be close to zero.
        for (int i = 0; i < m; ++i) p[i] = dot(n, &w[size_t(i) * n], t.data());
        for (int i = 0; i < m; ++i)
            for (int a = 0; a < n; ++a) x[a] -= p[i] * w[a + size_t(i) * n];
    }
}

// Packed AO density C P C^T (1-based) of the m columns at c with the packed density p over them.
Vec ao_density(int n, const double* c, int m, const Vec& p) {
    Vec d(size_t(n) * (n + 1) / 2 + 1, 0.0);
    // A group without orbitals keeps the zero density.
    if (m > 0) matran2(m, n, c, p.data(), d.data(), 0);
    return d;
}

double packed_trace(int n, const Vec& a, const Vec& b) {
    double s = 0;
    // An element below the diagonal stands for two of the full matrix, so for n = 2 the sum is a1
    // b1 + 2 a2 b2 + a3 b3.
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) s += (i == j ? 1.0 : 2.0) * a[ij00(i, j)] * b[ij00(i, j)];
    return s;
}

// Two-electron field G(D) = J - K/2 of a packed density (both 1-based).
Vec field_of(const VbRun& run, const Vec& d) {
    // fkengi_entries counts the packed elements from 0, so slot 0 is taken off on the way in and
    // put back on the way out. run.list is dereferenced here and must be set before any density is
    // turned into a field.
    Vec p(d.begin() + 1, d.end()), g;
    fkengi_entries(g, p, run.n, 1, *run.list);
    g.insert(g.begin(), 0.0);
    return g;
}

}  // namespace

// Localises m orthonormal orbitals by rotating pairs until each orbital's gross population gathers
// on few atoms. c, e and pop are replaced together, in the same new order: by energy, with the
// one-centre orbitals first. Rotations among orbitals keep their span, so a closed-shell density
// over them does not change. The energies in e must come in ascending order, because the last
// minus the first is taken as their whole range.
void locapm(int n, int m, int nat, const std::vector<int>& atom_of, const Vec& s, Vec& c, Vec& e, Vec& pop,
            double onecentre) {
    if (n > 5000) abort0("LOCAPM01");
    const Vec sf = full_square(n, s);
    const Vec e_in = e;
    // T collects every rotation applied to the orbitals, so that the energies of the new ones can
    // be had at the end from those of the old.
    Vec T(size_t(m) * m, 0.0);
    for (int i = 0; i < m; ++i) T[i + size_t(i) * m] = 1.0;
    auto col = [&](int i) { return &c[size_t(i) * n]; };
    auto rotate = [&](int i, int j, double g) {
        const double cs = std::cos(g), sn = std::sin(g);
        for (int a = 0; a < n; ++a) {
            const double x = col(i)[a], y = col(j)[a];
            col(i)[a] = cs * x + sn * y;
            col(j)[a] = cs * y - sn * x;
        }
        for (int a = 0; a < m; ++a) {
            const double x = T[a + size_t(i) * m], y = T[a + size_t(j) * m];
            T[a + size_t(i) * m] = cs * x + sn * y;
            T[a + size_t(j) * m] = cs * y - sn * x;
        }
    };
    // Gross-population measure of one orbital, normalised first.
    auto measure = [&](Vec v) {
        // The result is 1 for an orbital on one atom and 0.5 for one shared equally by two.
        const Vec t = times_s(n, sf, v.data());
        const double nn = dot(n, v.data(), t.data());
        Vec q(nat + 1, 0.0);
        for (int a = 0; a < n; ++a) q[atom_of[a]] += v[a] * t[a] / nn;
        double s2 = 0, s1 = 0;
        for (int k = 1; k <= nat; ++k) {
            s2 += q[k] * q[k];
            s1 += q[k];
        }
        return s2 / (s1 * s1);
    };
    // Pre-rotation of every pair by a small angle (or its best of three trial angles).
    for (int i = 0; i < m; ++i)
        for (int j = i + 1; j < m; ++j) {
            double best = -1, best_t = 0, at0 = 0;
            for (double t : {-0.01, 0.0, 0.01}) {
                Vec a(n), b(n);
                for (int k = 0; k < n; ++k) {
                    a[k] = std::cos(t) * col(i)[k] + std::sin(t) * col(j)[k];
                    b[k] = std::cos(t) * col(j)[k] - std::sin(t) * col(i)[k];
                }
                const double f = measure(a) + measure(b);
                if (t == 0.0) at0 = f;
                if (f > best) {
                    best = f;
                    best_t = t;
                }
            }
            // When no trial angle gains more than 1e-6 over no rotation, the pair is still turned
            // by 1e-5. A pair that symmetry holds at a stationary point has B = 0 and would be
            // passed over by every sweep; the small turn lets it move away.
            if (std::abs(best - at0) < 1.0e-4 * 0.01) best_t = 1.0e-5;
            rotate(i, j, best_t);
        }
    double w = 1.0;
    // Pairs whose start energies differ by more than w wait. Each sweep without a rotation doubles
    // w, up to twice the energy range: for a range of 20 the sweeps run with 1, 2, 4, 8, 16 and
    // 32, and at 32 every pair has had its turn. In all, 151 sweeps are the most.
    const double wmax = m > 0 ? 2.0 * (std::abs(e_in[m - 1] - e_in[0]) + 1e-5) : 0.0;
    for (int sweep = 0; sweep < 151;) {
        int rotations = 0;
        ++sweep;
        for (int i = 0; i < m; ++i)
            for (int j = i + 1; j < m; ++j) {
                if (std::abs(e_in[i] - e_in[j]) > w) continue;
                const Vec a = times_s(n, sf, col(i)), b = times_s(n, sf, col(j));
                Vec qii(nat + 1, 0.0), qjj(nat + 1, 0.0), qij(nat + 1, 0.0);
                for (int k = 0; k < n; ++k) {
                    const int at = atom_of[k];
                    qii[at] += col(i)[k] * a[k];
                    qjj[at] += col(j)[k] * b[k];
                    qij[at] += 0.5 * (a[k] * col(j)[k] + b[k] * col(i)[k]);
                }
                // A and B give the change of the summed squared populations with the angle g,
                // which goes as the cosine and sine of 4 g. B is its slope at zero angle, so a
                // small B means there is nothing to follow.
                double A = 0, B = 0;
                for (int at = 1; at <= nat; ++at) {
                    const double d = qii[at] - qjj[at];
                    A += qij[at] * qij[at] - d * d / 4;
                    B += qij[at] * d;
                }
                if (std::abs(B) <= 5.0e-7) continue;
                // The test on B also keeps the root from being zero. The arcsine limits g to 22.5
                // degrees either way, so a pair further from its best angle gets there over
                // several sweeps.
                const double g = std::asin(B / std::sqrt(A * A + B * B)) / 4;
                if (std::abs(g) <= 5.0e-7) continue;
                rotate(i, j, g);
                ++rotations;
            }
        if (rotations > 0) continue;
        w *= 2;
        if (w > wmax) break;
    }
    // The diagonal of the energy matrix after the rotation: each new orbital has the old energies
    // weighted by its squared coefficients in T. With equal shares of orbitals at -1.0 and -0.5 it
    // gets -0.75.
    Vec elmo(m, 0.0);
    for (int i = 0; i < m; ++i)
        for (int k = 0; k < m; ++k) elmo[i] += T[k + size_t(i) * m] * T[k + size_t(i) * m] * e_in[k];
    // Twice the gross populations.
    pop.assign(size_t(nat) * m, 0.0);
    for (int i = 0; i < m; ++i) {
        const Vec t = times_s(n, sf, col(i));
        for (int a = 0; a < n; ++a) pop[(atom_of[a] - 1) + size_t(i) * nat] += 2 * col(i)[a] * t[a];
    }
    // Energy order, then one-centre LMOs first.
    std::vector<int> order(m);
    std::iota(order.begin(), order.end(), 0);
    // The sort comes first and the partition after it. Both are stable, so energy order survives
    // inside the one-centre part and inside the rest; canlmo numbers the orbitals of an atom in
    // this order.
    std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return elmo[x] < elmo[y]; });
    auto is_one_centre = [&](int i) {
        double p1 = 0, p2 = 0;
        for (int at = 0; at < nat; ++at) {
            const double p = std::abs(pop[at + size_t(i) * nat]);
            if (p > p1) {
                p2 = p1;
                p1 = p;
            } else if (p > p2) {
                p2 = p;
            }
        }
        // Populations of 1.8 and 0.2 give 0.11, which is one-centre at a limit of 0.15; a bond
        // with 1.0 and 0.95 is not.
        return p1 > 0 && p2 / p1 < onecentre;
    };
    std::stable_partition(order.begin(), order.end(), is_one_centre);
    // The columns are permuted from copies, since writing in place would overwrite columns still
    // to be moved.
    const Vec c0 = c, p0 = pop;
    for (int k = 0; k < m; ++k) {
        std::copy(c0.begin() + size_t(order[k]) * n, c0.begin() + size_t(order[k] + 1) * n, c.begin() + size_t(k) * n);
        std::copy(p0.begin() + size_t(order[k]) * nat, p0.begin() + size_t(order[k] + 1) * nat,
                  pop.begin() + size_t(k) * nat);
        e[k] = elmo[order[k]];
    }
}

namespace {

// The atoms of the three largest populations of LMO o and their values.
void largest_shares(int nat, const Vec& pop, int o, int atom[3], double share[3]) {
    // The three slots are kept sorted by insertion. An empty slot takes any value, even a negative
    // one, and with equal values the lower atom number stays ahead. In a molecule of fewer than
    // three atoms the spare slots keep atom 0 and share 0.
    for (int k = 0; k < 3; ++k) {
        atom[k] = 0;
        share[k] = 0;
    }
    for (int a = 1; a <= nat; ++a) {
        const double p = pop[(a - 1) + size_t(o) * nat];
        for (int k = 0; k < 3; ++k)
            if (atom[k] == 0 || p > share[k]) {
                for (int q = 2; q > k; --q) {
                    atom[q] = atom[q - 1];
                    share[q] = share[q - 1];
                }
                atom[k] = a;
                share[k] = p;
                break;
            }
    }
}

// The order of the atoms does not matter: (1,3) and (3,1) both give 3 * 2 / 2 + 1 = 4. An atom
// paired with itself gives the diagonal a(a + 1)/2, the mark of a one-centre LMO.
int packed_pair(int i, int j) { return std::max(i, j) * (std::max(i, j) - 1) / 2 + std::min(i, j); }

}  // namespace

// Labels each LMO in two passes. The first sets its pair code from the atoms with the largest
// populations: a diagonal code for one centre, an off-diagonal one for two, 0 for more. The second
// numbers the LMOs that share a code, in their present order, so the numbers mean what they should
// only when the orbitals come energy-ordered from locapm.
std::vector<LmoLabel> canlmo(int nocc, int nat, const Vec& pop, const std::vector<int32_t>& ian, double split) {
    if (nat > 1000) abort0("CANLMO01");
    std::vector<LmoLabel> lab(nocc);
    int nmc = 0;
    for (int o = nocc - 1; o >= 0; --o) {
        int at[3];
        double sh[3];
        largest_shares(nat, pop, o, at, sh);
        // With a limit of 0.15, shares of 1.9 and 0.1 are one centre, 1.0 and 0.9 a bond, and 0.7,
        // 0.7 and 0.6 a multi-centre LMO.
        if (sh[0] == 0 || std::abs(sh[1] / sh[0]) < split) {
            lab[o].pair = at[0] * (at[0] + 1) / 2;
        } else if (nat > 2 && std::abs(sh[2] / sh[0]) >= split) {
            lab[o].pair = 0;
            // The loop runs from the last orbital down, so multi-centre LMO number 1 is the last
            // of them in the list.
            lab[o].kind = ++nmc;
            if (nmc > 10) {
                lwrite(6, "MORE THAN 10 MULTI-CENTRE LMOS: THE TABLE OF MULTI-CENTRE BONDS IS FULL");
                abort0("CANLMO02");
            }
        } else {
            lab[o].pair = packed_pair(at[0], at[1]);
        }
    }
    // Expected lone pairs: N O F P S Cl Br I keep 4 minus their two-centre LMOs.
    std::vector<int> bonds(nat + 1, 0), lone(nat + 1, 0), core(nat + 1, 0);
    auto atoms_of = [](int pair, int& i, int& j) {
        // Inverts packed_pair: code 4 passes the diagonals 1 and 3 and stops at 6, so i = 3 and j
        // = 4 - 3 = 1. i is the larger atom, and i == j marks one centre.
        i = 1;
        while (i * (i + 1) / 2 < pair) ++i;
        j = pair - i * (i - 1) / 2;
    };
    for (const auto& l : lab) {
        if (l.pair == 0) continue;
        int i, j;
        atoms_of(l.pair, i, j);
        if (i != j) {
            ++bonds[i];
            ++bonds[j];
        }
    }
    for (int a = 1; a <= nat; ++a) {
        const int z = ian[a];
        if (z == 7 || z == 8 || z == 9 || z == 15 || z == 16 || z == 17 || z == 35 || z == 53)
            lone[a] = std::max(0, 4 - bonds[a]);
        int one = 0;
        for (const auto& l : lab)
            if (l.pair == a * (a + 1) / 2) ++one;
        // One-centre LMOs beyond the expected lone pairs count as core. An oxygen with two bonds
        // expects 4 - 2 = 2 lone pairs; with three one-centre LMOs, one is core.
        core[a] = one - lone[a];
    }
    for (int t = 1; t <= nat * (nat + 1) / 2; ++t) {
        int i, j;
        atoms_of(t, i, j);
        int run = 0;
        for (auto& l : lab) {
            if (l.pair != t) continue;
            ++run;
            // Core LMOs get kind 0 and the lone pairs after them 1, 2 and so on: for the oxygen
            // above the runs 1, 2, 3 less one core give 0, 1, 2. LMOs of a bond are numbered from
            // 1, which vbgrpa reads as sigma first, then pi.
            l.kind = i == j ? std::max(0, run - core[i]) : run;
        }
    }
    return lab;
}

// Labels fill eight columns from the right: "3:(1)" is lone pair 1 on atom 3, "2-5(1)" the first
// LMO of the bond between atoms 2 and 5 with the smaller atom in front, "MC(1)" a multi-centre
// LMO. Two digits an atom and one for the kind make "12-34(5)" the longest form.
std::string clmolab(const LmoLabel& l) {
    std::string t;
    if (l.pair == 0) {
        t = "MC(" + std::to_string(l.kind % 10) + ")";
    } else {
        int i = 1;
        while (i * (i + 1) / 2 < l.pair) ++i;
        const int j = l.pair - i * (i - 1) / 2;
        if (i >= 100 || j >= 100) lwrite(6, "WARNING: LMO LABEL TRUNCATED!");
        const std::string k = "(" + std::to_string(l.kind % 10) + ")";
        t = i == j ? std::to_string(i % 100) + ":" + k : std::to_string(j % 100) + "-" + std::to_string(i % 100) + k;
    }
    return std::string(t.size() < 8 ? 8 - t.size() : 0, ' ') + t.substr(0, 8);
}

int looklmodx(int i, int j, int kind, const std::vector<LmoLabel>& labels, int count) {
    // The result is the number of the LMO counted from 1, and 0 means none. The atoms of a bond
    // may come in either order.
    const int pair = i == j ? i * (i + 1) / 2 : packed_pair(i, j);
    for (int o = 0; o < count && o < int(labels.size()); ++o)
        if (labels[o].pair == pair && labels[o].kind == kind) return o + 1;
    return 0;
}

// Sharpens the orbitals of one group on their atoms by adding to each a multiple of the others
// that belong to different atoms. Unlike locapm it does not rotate: the orbitals stay normalised,
// but their overlaps change, so structure coefficients found before the call no longer belong to
// them. The section $NOLOCVBO turns it off and leaves c as it was.
void locanvbo(int n, int m, int nat, const std::vector<int>& atom_of, const Vec& s, Vec& c) {
    int32_t found = 0;
    loctor(IOENGI_UNIT, "$NOLOCVBO", 9, found, 0);
    if (found == 1) {
        lwrite(6, "VBO LOCALIZATION FOR IS DISABLED FOR CASVB");
        return;
    }
    if (m > 200) abort0("LOCANVBO01");
    if (n > 5000) abort0("LOCALI01");
    const Vec sf = full_square(n, s);
    // Dominant atom of each orbital from its gross populations.
    std::vector<int> dominant(m, 0);
    for (int i = 0; i < m; ++i) {
        const Vec t = times_s(n, sf, &c[size_t(i) * n]);
        Vec q(nat + 1, 0.0);
        for (int a = 0; a < n; ++a) q[atom_of[a]] += c[a + size_t(i) * n] * t[a];
        int best = 1;
        // With equal populations the atom of higher number wins. The choice is made once and is
        // not renewed as the orbitals change.
        for (int at = 1; at <= nat; ++at)
            if (q[at] >= q[best]) best = at;
        dominant[i] = best;
    }
    // Net-population measure of a normalised trial orbital.
    auto measure = [&](const Vec& v) {
        double nn = 0;
        // Net populations count products of functions on the same atom only. The overlap between
        // atoms enters the norm but no atom's share, so an orbital cannot gain by spreading over a
        // bond.
        Vec net(nat + 1, 0.0);
        for (int a = 0; a < n; ++a)
            for (int b = 0; b < n; ++b) {
                const double x = v[a] * v[b] * sf[a + size_t(b) * n];
                nn += x;
                if (atom_of[a] == atom_of[b]) net[atom_of[a]] += x;
            }
        double s1 = 0, s2 = 0;
        for (int at = 1; at <= nat; ++at) {
            s1 += net[at] / nn;
            s2 += (net[at] / nn) * (net[at] / nn);
        }
        return s1 != 0 ? s2 / (s1 * s1) : 0.0;
    };
    auto normalised = [&](Vec v) {
        const Vec t = times_s(n, sf, v.data());
        const double nn = std::sqrt(dot(n, v.data(), t.data()));
        for (double& x : v) x /= nn;
        return v;
    };
    // Each range is searched at 21 points, first in steps of 0.1 from -1 to 1, last in steps of
    // 0.0001. Zero is among the points, so a pair that cannot gain is left nearly as it is.
    for (double range : {1.0, 0.1, 0.01, 0.001}) {
        // The partners are taken from c, which stays fixed during a pass, while the improved
        // orbitals gather in the copy. The outcome for one orbital therefore does not depend on
        // whether its partners were treated before it.
        Vec copy = c;
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < m; ++j) {
                if (i == j || dominant[i] == dominant[j]) continue;
                Vec ci(copy.begin() + size_t(i) * n, copy.begin() + size_t(i + 1) * n);
                const double* d = &c[size_t(j) * n];
                double best = -1, best_t = 0;
                for (int k = 0; k <= 20; ++k) {
                    const double t = -range + k * 2 * range / 20;
                    Vec v = ci;
                    for (int a = 0; a < n; ++a) v[a] += t * d[a];
                    const double f = measure(normalised(v));
                    if (f > best) {
                        best = f;
                        best_t = t;
                    }
                }
                for (int a = 0; a < n; ++a) ci[a] += best_t * d[a];
                ci = normalised(ci);
                std::copy(ci.begin(), ci.end(), copy.begin() + size_t(i) * n);
            }
        c = copy;
    }
}

// Decides which LMOs are split in two so that a group gets the number of orbitals it asks for. The
// lists are counted from 1, and a 0 in start means the LMO is in no group.
std::vector<int32_t> inigdm(int ng, const std::vector<int32_t>& start, int nat, bool print) {
    std::vector<int32_t> split(start.size(), 0);
    for (int k = 1; k <= ng; ++k) {
        int b = 0;
        for (size_t o = 1; o < start.size(); ++o)
            if (start[o] == k) ++b;
        int i = 0;
        for (size_t o = 1; o < start.size(); ++o)
            if (start[o] == k) {
                ++i;
                // With b LMOs for M orbitals, the first 2b - M stay whole and the others give two
                // each: 3 LMOs for 5 orbitals keep one and split two, 1 + 4 = 5. A single atom has
                // no second centre to split to, so nothing is split there.
                split[o] = (i > 2 * b - GENCTL.mlorbit[k] && nat > 1) ? 1 : 0;
            }
    }
    if (print) {
        lwrite(6, "");
        fwrite(6, "(A)", std::string_view(" PARTITIONING OF LMOs INTO GROUPS ($LMOGRP)"));
        fwrite(6, "(1X,A)", std::string(71, '='));
        int nlmo = 0;
        for (size_t o = 1; o < start.size(); ++o)
            if (start[o] != 0) nlmo = int(o);
        for (int o0 = 1; o0 <= nlmo; o0 += 20) {
            std::string a = " LMO#   ", b = " Group# ", s = " Split  ";
            char buf[16];
            for (int o = o0; o < std::min(nlmo + 1, o0 + 20); ++o) {
                std::snprintf(buf, sizeof buf, "%3d", o);
                a += buf;
                std::snprintf(buf, sizeof buf, "%3d", start[o]);
                b += buf;
                std::snprintf(buf, sizeof buf, "%3d", split[o]);
                s += buf;
            }
            fwrite(6, "(A)", a);
            fwrite(6, "(A)", b);
            fwrite(6, "(A)", s);
            lwrite(6, "");
        }
        fwrite(6, "(A)", std::string_view(""));
    }
    return split;
}

// Builds the start orbitals of the groups from their LMOs, group after group, mlorbit columns
// each. A whole LMO fills one column unchanged; a split one fills two, each enlarged on a
// different atom. The columns come back neither normalised nor orthogonal between groups, which
// vb_start_basis sees to. LMOs beyond the columns a group wants are left out.
Vec dislmo(int n, int ng, const std::vector<int32_t>& split, const std::vector<int32_t>& start, int nat,
           const std::vector<int>& atom_of, const Vec& lmo, int nlmo, const Vec& pop, double delta) {
    if (nat > 1000) abort0("DISLMO01");
    if (int64_t(nat) * n > 10000) {
        lwrite(6, "NATOMS*NBASIS .GT. 10000");
        abort0("DISLMO02");
    }
    int total = 0;
    for (int g = 1; g <= ng; ++g) total += GENCTL.mlorbit[g];
    struct Slot {
        int lmo = -1;
        std::vector<double> factor;  // per atom 1..nat
    };
    std::vector<Slot> slots(total);
    int first = 0;
    for (int g = 1; g <= ng; ++g) {
        const int want = GENCTL.mlorbit[g];
        int filled = 0;
        for (int o = 1; o <= nlmo && filled < want; ++o) {
            if (start[o] != g) continue;
            const int s = split[o];
            if (s == 0) {
                slots[first + filled].lmo = o;
                slots[first + filled].factor.assign(nat + 1, 1.0);
                ++filled;
                continue;
            }
            std::vector<int> atoms(nat);
            std::iota(atoms.begin(), atoms.end(), 1);
            auto p = [&](int at) { return pop[(at - 1) + size_t(o - 1) * nat]; };
            std::stable_sort(atoms.begin(), atoms.end(), [&](int x, int y) { return p(x) > p(y); });
            std::vector<int> rank(nat + 1, 0);
            int pos = 0;
            rank[atoms[pos++]] = 1;
            // When the atoms second and third in population are nearly equal, as 0.70 and 0.68,
            // they share rank 2, and the second half of the LMO stands on both. Choosing one of
            // them would break the symmetry of the bond.
            if (nat > 2 && p(atoms[1]) > 0.3 && p(atoms[2]) > 0.95 * p(atoms[1])) {
                rank[atoms[pos++]] = 2;
                rank[atoms[pos++]] = 2;
            } else if (pos < nat) {
                rank[atoms[pos++]] = 2;
            }
            for (int r = 3; r <= 4 && pos < nat; ++r) rank[atoms[pos++]] = r;
            for (int k = 1; k <= s + 1 && filled < want; ++k) {
                Slot& sl = slots[first + filled];
                sl.lmo = o;
                // The half's own atoms are scaled by 1 + delta and the others by 1 - delta. With
                // delta = 1 that is 2 and 0, so each half keeps only the part of the LMO on its
                // atoms; with 0.3 it is 1.3 and 0.7.
                sl.factor.assign(nat + 1, 1.0 - delta);
                for (int at = 1; at <= nat; ++at)
                    if (rank[at] == k) sl.factor[at] = 1.0 + delta;
                ++filled;
            }
            if (s + 1 <= nat && p(atoms[0]) != 0 && p(atoms[s]) / p(atoms[0]) < 0.1)
                fwrite(6, "(' WARNING: you are splitting a lone-pair LMO(',I3,')')", o);
        }
        first += want;
    }
    Vec out(size_t(n) * total, 0.0);
    for (int k = 0; k < total; ++k) {
        // A group with too few LMOs still needs all its columns, or the offsets of the groups
        // after it would no longer fit. The gap gets a random vector, and the warning says which
        // column it is.
        if (slots[k].lmo < 0) {
            fwrite(6, "(' WARNING: Initial orbital',I3,' undefined from DISLMO')", k + 1);
            fwrite(6, "(' Initial orbital',I3,' by an arbitrary vector')", k + 1);
            for (int a = 0; a < n; ++a) out[a + size_t(k) * n] = vbrand(0);
            continue;
        }
        for (int a = 0; a < n; ++a)
            out[a + size_t(k) * n] = lmo[a + size_t(slots[k].lmo - 1) * n] * slots[k].factor[atom_of[a]];
    }
    return out;
}

// Turns rough start orbitals into run.c, where orbitals of different groups are orthogonal, those
// within a VB group may overlap, and the last n - N columns are an orthonormal complement. Each
// group's span gets an orthonormal basis, these bases are made orthogonal to each other, and the
// orbitals are then projected on their own group's basis. run.n, run.ng, run.s, run.first and
// run.count must be set before.
void vb_start_basis(VbRun& run, const Vec& start) {
    const int n = run.n, ng = run.ng;
    const Vec sf = full_square(n, run.s);
    int N = 0;
    for (int g = 1; g <= ng; ++g) N += run.count[g];
    Vec orb = start;
    // Complement candidates: random vectors.
    Vec cand(size_t(n) * n);
    // n random vectors are more than the complement needs; the surplus makes up for those that
    // shmidt2 drops once the group parts are projected out.
    for (double& x : cand) x = vbrand(0);
    // HF-group orbitals orthonormalised (in a copy); every other column made orthogonal to them.
    Vec hf;
    int nhf = 0;
    for (int g = 1; g <= ng; ++g)
        if (GENCTL.method[g] == 1)
            hf.insert(hf.end(), orb.begin() + size_t(run.first[g]) * n,
                      orb.begin() + size_t(run.first[g] + run.count[g]) * n);
    if (!hf.empty()) {
        // The closed-shell spans are taken out of the other groups before the symmetric
        // orthogonalisation below, so the mixing there touches the closed shells as little as
        // possible. start itself is not changed.
        const Vec w = shmidt2(n, int(hf.size()) / n, hf, sf, nhf, false);
        for (int g = 1; g <= ng; ++g)
            if (GENCTL.method[g] != 1) project_out(n, w, nhf, sf, &orb[size_t(run.first[g]) * n], run.count[g]);
        project_out(n, w, nhf, sf, cand.data(), n);
    }
    // Each group's span, orthonormal, group after group.
    Vec basis;
    std::vector<int> indep(ng + 1, 0);
    for (int g = 1; g <= ng; ++g) {
        const Vec v(orb.begin() + size_t(run.first[g]) * n, orb.begin() + size_t(run.first[g] + run.count[g]) * n);
        // A dependent orbital gives no basis vector, so indep[g] may be less than the group's
        // count. The bases then lie closer together than the orbitals do, which is why q further
        // down runs on its own and not by run.first.
        const Vec k = shmidt2(n, run.count[g], v, sf, indep[g], true);
        basis.insert(basis.end(), k.begin(), k.end());
    }
    const int I = int(basis.size()) / n, r = n - N;
    // The group bases together (Lowdin), the candidates orthogonal to them.
    Vec basis_l;
    // If the symmetric form cannot be made, the bases are used as they stand, each orthonormal in
    // itself.
    if (!lowd(n, I, sf, basis, basis_l)) {
        lwrite(6, "ERROR in LOWD IN INIBAS01");
        basis_l = basis;
    }
    {
        int kept = 0;
        // project_out needs orthonormal columns, and after a failed lowd the bases of different
        // groups are not orthogonal to each other, so they pass through shmidt2 once more.
        const Vec w = shmidt2(n, I, basis_l, sf, kept, false);
        project_out(n, w, kept, sf, cand.data(), n);
    }
    run.c.assign(size_t(n) * n, 0.0);
    int q = 0;
    for (int g = 1; g <= ng; ++g) {
        const int m = run.count[g];
        for (int k = 0; k < m; ++k) {
            double* dst = &run.c[size_t(run.first[g] + k) * n];
            // Any orthonormal set in its span serves a closed shell, so the basis vectors
            // themselves become its orbitals. A column beyond the independent ones has no basis
            // vector and is projected like a VB orbital.
            if (GENCTL.method[g] == 1 && k < indep[g]) {
                std::copy(&basis_l[size_t(q + k) * n], &basis_l[size_t(q + k + 1) * n], dst);
                continue;
            }
            // Projection on the group's basis: B B^T S c.
            const double* src = &orb[size_t(run.first[g] + k) * n];
            const Vec t = times_s(n, sf, src);
            // The orbital becomes the part of itself that lies in its own group's basis. It keeps
            // its overlaps with the others of the group nearly as they were and loses those with
            // the other groups.
            for (int b = 0; b < indep[g]; ++b) {
                const double p = dot(n, &basis_l[size_t(q + b) * n], t.data());
                for (int a = 0; a < n; ++a) dst[a] += p * basis_l[a + size_t(q + b) * n];
            }
        }
        q += indep[g];
    }
    // Normalised group orbitals.
    for (int k = 0; k < N; ++k) {
        double* v = &run.c[size_t(k) * n];
        const Vec t = times_s(n, sf, v);
        const double nn = std::sqrt(dot(n, v, t.data()));
        // A column that the projection left empty stays zero instead of being divided by zero.
        if (nn > 0)
            for (int a = 0; a < n; ++a) v[a] /= nn;
    }
    if (r > 0) {
        int kept = 0;
        const Vec comp = shmidt2(n, n, cand, sf, kept, false);
        // The run cannot go on with fewer than r vectors, since later code takes the columns from
        // N to n as a full complement.
        if (kept < r) {
            lwrite(6, "THE COMPLEMENT OF THE GROUP ORBITALS HAS TOO FEW INDEPENDENT VECTORS:", kept, r);
            abort0("INIBAS02");
        }
        std::copy(comp.begin(), comp.begin() + size_t(r) * n, run.c.begin() + size_t(N) * n);
    }
}

// Makes the last n - N columns of run.c orthonormal and orthogonal to the group orbitals as they
// now are; the group columns are not touched. It has to run after a change of group orbitals and
// before the complement is used in a window or a rotation. With no complement it returns at once.
void vb_rebuild_complement(VbRun& run) {
    const int n = run.n;
    int N = 0;
    for (int g = 1; g <= run.ng; ++g) N += run.count[g];
    const int r = n - N;
    if (r <= 0) return;
    const Vec sf = full_square(n, run.s);
    int kept = 0;
    const Vec w = shmidt2(n, N, Vec(run.c.begin(), run.c.begin() + size_t(N) * n), sf, kept, false);
    // Candidates: the present complement, then the basis functions themselves.
    Vec cand(run.c.begin() + size_t(N) * n, run.c.end());
    for (int a = 0; a < n; ++a) {
        Vec u(n, 0.0);
        u[a] = 1.0;
        cand.insert(cand.end(), u.begin(), u.end());
    }
    const int nc = int(cand.size()) / n;
    project_out(n, w, kept, sf, cand.data(), nc);
    int got = 0;
    // shmidt2 keeps the earliest independent columns. The old complement stands in front, so its
    // directions are kept as far as they go; the unit vectors behind it span the whole space and
    // fill what is lacking.
    const Vec comp = shmidt2(n, nc, cand, sf, got, false);
    if (got < r) abort0("INIBAS02");
    std::copy(comp.begin(), comp.begin() + size_t(r) * n, run.c.begin() + size_t(N) * n);
}

namespace {

struct WindowIntegrals {
    Vec s, h, eri;  // packed over the window (1-based)
};

WindowIntegrals window_integrals(const VbRun& run, const Vec& win, int m, const Vec& denv) {
    WindowIntegrals w;
    // The field of the other groups' density enters the one-electron integrals, so the group is
    // solved as if it were alone in an outer potential. tran1e wants that field counted from 0.
    const Vec g = field_of(run, denv);
    Vec field(g.begin() + 1, g.end());
    tran1e(run.n, m, run.s, run.h, win.data(), &field, w.s, w.h);
    const int J = m * (m + 1) / 2;
    // Filled with zeros first, so an integral that trann2e does not return counts as zero. A
    // window of 31 orbitals has 496 pairs and 123256 elements.
    w.eri.assign(size_t(J) * (J + 1) / 2 + 1, 0.0);
    for (const auto& [k, v] : trann2e(run.n, m, run.eri, win)) w.eri[k] = v;
    return w;
}

// The group's orbitals followed by the complement.
Vec gather_window(const VbRun& run, int g, int& m) {
    const int n = run.n;
    int N = 0;
    for (int k = 1; k <= run.ng; ++k) N += run.count[k];
    Vec win(run.c.begin() + size_t(run.first[g]) * n, run.c.begin() + size_t(run.first[g] + run.count[g]) * n);
    win.insert(win.end(), run.c.begin() + size_t(N) * n, run.c.end());
    // m becomes the group's count plus the size of the complement. scatter_window puts the columns
    // back by the same layout, so nothing may reorder them in between.
    m = int(win.size()) / n;
    return win;
}

void scatter_window(VbRun& run, int g, const Vec& win) {
    const int n = run.n;
    int N = 0;
    for (int k = 1; k <= run.ng; ++k) N += run.count[k];
    std::copy(win.begin(), win.begin() + size_t(run.count[g]) * n, run.c.begin() + size_t(run.first[g]) * n);
    // A window cut to the group's own columns ends here and leaves the complement in run.c as it
    // was.
    if (win.size() > size_t(run.count[g]) * n)
        std::copy(win.begin() + size_t(run.count[g]) * n, win.end(), run.c.begin() + size_t(N) * n);
}

// The window C carried by T (m x m): C T.
Vec apply_t(int n, int m, const Vec& c, const Vec& t) {
    Vec out(size_t(n) * m, 0.0);
    for (int q = 0; q < m; ++q)
        for (int p = 0; p < m; ++p) {
            const double x = t[p + size_t(q) * m];
            if (x == 0) continue;
            for (int a = 0; a < n; ++a) out[a + size_t(q) * n] += c[a + size_t(p) * n] * x;
        }
    return out;
}

// Structure list of a VB group by its method.
GroupStructures group_structures(int method, int nel, int twos, int m, int macro, int group) {
    const std::string tag = group_tag(group);
    if (method == 2) return setvb(nel, twos, m, macro, group, tag);
    if (method == 3) return setscvb(nel, twos, m, macro, group, tag, macro == 1);
    return setcasvb(nel, twos, m, group, tag, macro == 1 && GENCTL.prtall == 1);
}

// One VB group (codes 2-4): its structure coefficients and, for VBSCF, its orbitals. Returns the
// group's energy in the field of the rest.
double solve_vb_group(VbRun& run, int g, int macro, bool last, const Vec& denv, const std::vector<int>& spins) {
    // Solves one group for fixed other groups, whose summed density is denv, and leaves its
    // structures, coefficients and density in run. With method 4 or LCIONLY only the structure
    // coefficients are found; otherwise the VBSCF step also changes the group's orbitals and, with
    // an uncut window, the complement.
    const int method = GENCTL.method[g], nel = GENCTL.mele[g], twos = spins[g], mg = run.count[g];
    const GroupStructures st = group_structures(method, nel, twos, mg, macro, g);
    if (st.count == 0) {
        lwrite(6, "THE GROUP HAS NO VB STRUCTURE:", g);
        abort0("GENSCF01");
    }
    if (int64_t(st.count) * nel > VB_MAX_STRUCTURE_ENTRIES) abort0("SETSTR0001");
    Vec& coef = run.coef[g];
    // The coefficients of the previous macro-iteration serve as the start. When the number of
    // structures differs, which includes the first call, they all begin at 1.
    if (int(coef.size()) != st.count) coef.assign(st.count, 1.0);
    run.str[g] = st.table;
    const int n = run.n;
    Vec group_c(run.c.begin() + size_t(run.first[g]) * n, run.c.begin() + size_t(run.first[g] + mg) * n);
    GroupIntegrals gi;
    gi.nbf = n;
    gi.s = run.s;
    gi.h = run.h;
    gi.eri = run.eri;
    gi.list = run.list;
    const bool print = last || GENCTL.prtall == 1;
    const bool cionly = method == 4 || getctlval("LCIONLY") == 1;
    // In the first macro-iteration there are no coefficients to go on, so VBSCF starts from those
    // found with the start orbitals held fixed.
    if (macro == 1 && !cionly) {
        if (GENCTL.prtall == 1 && st.count >= 2) fwrite(6, "(A)", std::string_view(" CALCULATE INITIAL STRUCTURE COEFFICIENTS"));
        coef = resona_core(nel, twos, mg, st.count, st.table, group_c, gi, denv, g, 0).c;
    }
    if (method == 4) {
        // The enhancement of $nnLENHANCE: only whether it is positive matters.
        double enhance = 0;
        int32_t found = 0;
        loctor(IOENGI_UNIT, group_tag(g) + "LENHANCE", 11, found, 0);
        std::string line;
        if (found == 1 && vbread_line(IOENGI_UNIT, line)) {
            std::istringstream in(line);
            int unused = 0;
            in >> unused >> enhance;
        }
        // Localisation changes the orbitals and their overlaps, so they are written back to run.c
        // and the coefficients found again for the new ones. By default this happens in the first
        // and the last macro-iteration, with a positive enhancement in every one.
        if (macro == 1 || last || enhance > 0) {
            std::vector<int> atom_of;
            for (int a = 1; a <= GENINF.nat; ++a)
                for (int k = 0; k < GENINF.nbfat[a]; ++k) atom_of.push_back(a);
            locanvbo(n, mg, GENINF.nat, atom_of, run.s, group_c);
            std::copy(group_c.begin(), group_c.end(), run.c.begin() + size_t(run.first[g]) * n);
            coef = resona_core(nel, twos, mg, st.count, st.table, group_c, gi, denv, g, 0).c;
        }
    }
    if (cionly) {
        // The orbitals stay as they are here. The density kept in run.d1 is the one of these
        // coefficients, and vb_macro builds the field for the other groups from it.
        const ResonaResult r = resona_core(nel, twos, mg, st.count, st.table, group_c, gi, denv, g, print ? 1 : 0);
        coef = r.c;
        if (method == 4) strsym(coef, group_prefix(g));
        run.d1[g] = r.d1;
        return r.energy;
    }
    int m = 0;
    Vec win = gather_window(run, g, m);
    // The VBSCF routines hold at most 31 orbitals (500 pairs): a larger window is cut to the
    // group's own orbitals, and their rotations with the virtual space go to the update between
    // the macro-iterations.
    if (run.virtual_in_update.size() <= size_t(g)) run.virtual_in_update.resize(g + 1, false);
    run.virtual_in_update[g] = m > VB_MAX_WINDOW;
    if (run.virtual_in_update[g]) {
        if (macro == 1)
            fwrite(6, "(1X,'GROUP',I3,': WINDOW OF',I5,' ORBITALS ABOVE',I3,'; VIRTUAL ROTATIONS MADE BETWEEN THE MACROITERATIONS')",
                   g, m, VB_MAX_WINDOW);
        // The group's own columns stand first in the window, so shortening it drops exactly the
        // complement.
        m = mg;
        win.resize(size_t(n) * m);
    }
    const WindowIntegrals w = window_integrals(run, win, m, denv);
    const bool diis = getctlval("DIIS") != 0;
    const VbscfResult r = vbscf_core(nel, twos, m, st.count, st.table, coef, w.s, w.h, w.eri, st.threshold, st.maxit,
                                     diis, g);
    // r.t expresses the new window in the old one. Group and complement columns are carried by the
    // same matrix, so the complement follows what the group has taken from it.
    win = apply_t(n, m, win, r.t);
    scatter_window(run, g, win);
    coef = r.c;
    // The density over the group's own orbitals.
    Vec d(size_t(mg) * (mg + 1) / 2 + 1, 0.0);
    // Packed positions do not depend on the size of the window: element (i, j) of the group has
    // the same slot in the large density, so the group's block is copied slot by slot.
    for (int i = 1; i <= mg; ++i)
        for (int j = 1; j <= i; ++j) d[ij00(i, j)] = r.d1[ij00(i, j)];
    run.d1[g] = d;
    if (print) {
        // Weights and matrices of the final structures on the final orbitals.
        Vec cg(run.c.begin() + size_t(run.first[g]) * n, run.c.begin() + size_t(run.first[g] + mg) * n);
        const ResonaResult fin = resona_core(nel, twos, mg, st.count, st.table, cg, gi, denv, g, 1);
        (void)fin;
    }
    return r.energy;
}

// The closed-shell core of group g in the field of the rest; its orbitals stay as they are in the
// first macro-iteration of group 1 and with a frozen core.
void solve_hf_group(VbRun& run, int g, int macro, const Vec& denv, const std::vector<int>& spins) {
    run.coef[g].assign(1, 1.0);
    const int nocc = run.count[g];
    if (nocc == 0 || (macro == 1 && g == 1) || GENCTL.frozen == 1) return;
    int m = 0;
    Vec win = gather_window(run, g, m);
    GroupIntegrals gi;
    gi.nbf = run.n;
    gi.s = run.s;
    gi.h = run.h;
    gi.eri = run.eri;
    gi.list = run.list;
    // win comes back with the new occupied orbitals in its first nocc columns and the rest of the
    // window behind them.
    projhf_core(nocc, m, GENCTL.mele[g], spins[g], win, gi, denv);
    // The occupied orbitals localised.
    std::vector<int> atom_of;
    for (int a = 1; a <= GENINF.nat; ++a)
        for (int k = 0; k < GENINF.nbfat[a]; ++k) atom_of.push_back(a);
    Vec occ(win.begin(), win.begin() + size_t(nocc) * run.n), e(nocc, 0.0), pop;
    // All energies are zero here, so no pair waits for the energy window to open and the final
    // order changes only by one-centre orbitals going first. Both are harmless, because the
    // density of a closed shell does not depend on the order or the mixing of its orbitals.
    locapm(run.n, nocc, GENINF.nat, atom_of, run.s, occ, e, pop, 0.15);
    std::copy(occ.begin(), occ.end(), win.begin());
    scatter_window(run, g, win);
}

// The first half of the transformation for few orbitals: half(pq, kl) = sum over AO pairs ab of
// (pq|ab) D(ab, kl), with D(ab, kl) = c_ak c_bl + c_bk c_al (a > b) or c_ak c_al (a = b), read
// once along the packed triangle. The rotations of a cut window (two orbitals against fifty
// functions) transform thousands of times, and unpacking every row to a square cost far more.
void half_packed(int n, int m, const Vec& g, const double* c, Vec& half) {
    const int64_t P = int64_t(n) * (n + 1) / 2, Q = int64_t(m) * (m + 1) / 2;
    // D and the half (P x Q, column-major): row pq of the triangle gives element (pq, kl) a dot
    // product with the first pq rows of D, and the rows above it a rank-one update.
    Vec d(size_t(P) * Q);
    for (int a = 1; a <= n; ++a)
        for (int b = 1; b <= a; ++b) {
            const size_t ab = size_t(ij00(a, b) - 1);
            for (int k = 1; k <= m; ++k)
                for (int l = 1; l <= k; ++l) {
                    const double cak = c[(a - 1) + size_t(k - 1) * n], cbl = c[(b - 1) + size_t(l - 1) * n];
                    const double cbk = c[(b - 1) + size_t(k - 1) * n], cal = c[(a - 1) + size_t(l - 1) * n];
                    // Below the diagonal the two terms stand for the pairs ab and ba, of which the
                    // packed triangle holds one. On the diagonal there is one such pair, and the
                    // two-term form would count it twice.
                    d[ab + size_t(ij00(k, l) - 1) * P] = a == b ? cak * cal : cak * cbl + cbk * cal;
                }
        }
    // The loop below adds to half, so whatever the caller left in it must go.
    std::fill(half.begin(), half.end(), 0.0);
    Vec dots(static_cast<size_t>(Q));
    const int lda = int(P), q = int(Q), one_i = 1;
    const double one = 1.0, zero = 0.0;
    for (int64_t pq = 1; pq <= P; ++pq) {
        // Row pq of the triangle holds (pq|1) to (pq|pq) and begins at slot pq(pq - 1)/2 + 1: row
        // 3 begins at slot 4.
        const double* row = &g[size_t(pq * (pq - 1) / 2 + 1)];
        const int len = int(pq);
        dgemv_("T", &len, &q, &one, d.data(), &lda, row, &one_i, &zero, dots.data(), &one_i);
        for (int64_t kl = 0; kl < Q; ++kl) half[size_t(pq - 1) + size_t(kl) * P] += dots[size_t(kl)];
        const int above = len - 1;
        // Element (pq|rs) is stored once but belongs to two rows of the result. dgemv has used it
        // for row pq; this update uses it for row rs. The diagonal element is left out, having
        // been counted already: element (3|2) goes to row 3 with D of pair 2, then to row 2 with D
        // of pair 3.
        if (above > 0) dger_(&above, &q, &one, row, &one_i, &d[size_t(pq - 1)], &lda, half.data(), &lda);
    }
}

}  // namespace

// Carries the packed two-electron integrals from n functions to m orbitals in two halves, first
// the ket pair and then the bra pair. g and the result are packed pairs of pairs counted from 1. c
// holds n x m coefficients, and nothing requires its columns to be orthogonal.
Vec vb_transform_eri(int n, int m, const Vec& g, const double* c) {
    const int64_t P = int64_t(n) * (n + 1) / 2, Q = int64_t(m) * (m + 1) / 2;
    Vec half(size_t(P) * Q), M(size_t(n) * n), T(size_t(n) * m), R(size_t(m) * m);
    // First half. For few orbitals along the packed triangle (about P*P*Q products against
    // P*(n*n*m + n*m*m) for the square form, and its unpacking of every row, counted as 4*n*n).
    const bool packed = double(m) * (m + 1) / 4 <= m + 4 + double(m) * m / n;
    if (packed) half_packed(n, m, g, c, half);
    // Otherwise for each AO pair, its row carried to the orbital pairs. The rows are gathered
    // from the packed triangle a block of pairs at a time: past the diagonal a row is a column of
    // the triangle, whose elements of neighbouring pairs share a cache line.
    const int64_t rows = std::clamp<int64_t>((int64_t(1) << 19) / (int64_t(n) * n), 1, 32);
    Vec Mb(packed ? 0 : size_t(rows) * n * n);
    // The condition on packed skips the loop altogether when half_packed has done the work; Mb is
    // empty in that case.
    for (int64_t pq0 = 1; !packed && pq0 <= P; pq0 += rows) {
        const int64_t nb = std::min(rows, P - pq0 + 1);
        for (int a = 1; a <= n; ++a)
            for (int b = 1; b <= a; ++b) {
                const int64_t ab = ij00(a, b);
                const size_t at = (a - 1) + size_t(b - 1) * n, ta = (b - 1) + size_t(a - 1) * n;
                for (int64_t r = 0; r < nb; ++r) {
                    double* Mr = &Mb[size_t(r) * n * n];
                    Mr[at] = Mr[ta] = g[ij00(pq0 + r, ab)];
                }
            }
        for (int64_t r = 0; r < nb; ++r) {
            const int64_t pq = pq0 + r;
            dgemm('N', 'N', n, m, n, &Mb[size_t(r) * n * n], n, c, n, T.data(), n);
            dgemm('T', 'N', m, m, n, c, n, T.data(), n, R.data(), m);
            for (int k = 1; k <= m; ++k)
                for (int l = 1; l <= k; ++l) half[(pq - 1) + size_t(ij00(k, l) - 1) * P] = R[(k - 1) + size_t(l - 1) * m];
        }
    }
    // Second half.
    Vec out(size_t(Q) * (Q + 1) / 2 + 1, 0.0);
    for (int64_t kl = 1; kl <= Q; ++kl) {
        // half is stored with the AO pairs running fastest, so the AO triangle for one orbital
        // pair kl lies in one piece.
        const double* col = &half[size_t(kl - 1) * P];
        for (int a = 1; a <= n; ++a)
            for (int b = 1; b <= a; ++b) M[(a - 1) + size_t(b - 1) * n] = M[(b - 1) + size_t(a - 1) * n] = col[ij00(a, b) - 1];
        dgemm('N', 'N', n, m, n, M.data(), n, c, n, T.data(), n);
        dgemm('T', 'N', m, m, n, c, n, T.data(), n, R.data(), m);
        // R holds the integrals of all pairs ij with this kl. The result is symmetric in ij and
        // kl, so those with ij >= kl fill the triangle once.
        for (int i = 1; i <= m; ++i)
            for (int j = 1; j <= i; ++j)
                if (ij00(i, j) >= kl) out[ij00(ij00(i, j), kl)] = R[(i - 1) + size_t(j - 1) * m];
    }
    return out;
}

namespace {

// The one- and two-particle densities of a VB group over its orbitals, as vbmatr leaves them:
// the energy is sum w_ij d1_ij h_ij + sum d2_P (pair of pairs P). They depend on the structure
// coefficients and the orbital overlaps only, so they stay while rigid rotations carry the
// orbitals, whose overlaps they keep.
struct GroupRdm {
    Vec d1, d2;
};

// Needs run.coef, run.str and run.twos of the group, so it can be called only after solve_vb_group
// has set the structures. The one-electron integrals go in without any field, since the energy
// between the groups is added by product_energy.
GroupRdm group_rdm(const VbRun& run, int g, const double* cg) {
    const int n = run.n, m = run.count[g];
    Vec s, h;
    tran1e(n, m, run.s, run.h, cg, nullptr, s, h);
    const Vec eri = vb_transform_eri(n, m, run.eri, cg);
    const int nstr = int(run.coef[g].size());
    const auto r = vbmatr(GENCTL.mele[g], run.twos[g], m, nstr, run.str[g], run.coef[g], s, h, eri, 4000000);
    return {r.d1, r.d2};
}

// Adds the nuclear energy, each group's own energy and the interaction of each pair of groups.
// With rdm null the densities of the VB groups are made anew for the orbitals c. Densities handed
// in are right only when c has the same overlaps within each group as the orbitals they were made
// for.
double product_energy(const VbRun& run, const Vec& c, const std::vector<GroupRdm>* rdm) {
    const int n = run.n, ng = run.ng;
    std::vector<Vec> dg(ng + 1);
    double energy = run.enuc;
    for (int g = 1; g <= ng; ++g) {
        const int m = run.count[g];
        const double* cg = &c[size_t(run.first[g]) * n];
        if (GENCTL.method[g] == 1) {
            Vec p(size_t(m) * (m + 1) / 2 + 1, 0.0);
            for (int i = 1; i <= m; ++i) p[ij00(i, i)] = 2.0;
            dg[g] = ao_density(n, cg, m, p);
            const Vec gd = field_of(run, dg[g]);
            Vec hx = run.h;
            // The field of a closed shell's own density counts each electron pair twice, hence the
            // half. Between two groups below, each pair g < h comes once and needs no factor.
            for (size_t k = 1; k < hx.size(); ++k) hx[k] += 0.5 * gd[k];
            energy += packed_trace(n, dg[g], hx);
            continue;
        }
        const GroupRdm d = rdm ? (*rdm)[g] : group_rdm(run, g, cg);
        Vec s, h;
        tran1e(n, m, run.s, run.h, cg, nullptr, s, h);
        const Vec eri = vb_transform_eri(n, m, run.eri, cg);
        for (int i = 1; i <= m; ++i)
            for (int j = 1; j <= i; ++j) energy += (i == j ? 1.0 : 2.0) * d.d1[ij00(i, j)] * h[ij00(i, j)];
        // d2 already carries the weights of the packed form, so no factor 2 for unequal pairs is
        // applied, unlike in the one-electron sum.
        for (size_t P = 1; P < d.d2.size() && P < eri.size(); ++P) energy += d.d2[P] * eri[P];
        dg[g] = ao_density(n, cg, m, d.d1);
    }
    for (int g = 1; g <= ng; ++g)
        for (int h = g + 1; h <= ng; ++h) energy += packed_trace(n, dg[g], field_of(run, dg[h]));
    return energy;
}

}  // namespace

double vb_product_energy(const VbRun& run, const Vec& c) { return product_energy(run, c, nullptr); }

// Lowers the energy by rotating orbitals of different groups, and some of them with the
// complement, while each group stays rigid inside. Derivatives are taken numerically from
// product_energy, and each of the at most steps rounds makes one damped Newton step. run.c is
// replaced by the best orbitals found, and their energy is returned.
double vb_rigid_rotations(VbRun& run, int steps) {
    const int n = run.n, ng = run.ng;
    // The rotation parameters: orbital pairs (a of g, b of h) of groups g < h that rotate.
    struct Par {
        int a, b;  // columns of the basis matrix (0-based)
    };
    std::vector<Par> par;
    for (int h = 2; h <= ng; ++h)
        for (int g = 1; g < h; ++g) {
            // Pairs of groups are numbered like a triangle without its diagonal: (1,2) is 1, (1,3)
            // is 2, (2,3) is 3. A non-zero entry of notrot forbids the rotation, and a number
            // beyond its end is free.
            const size_t k = size_t(h - 1) * (h - 2) / 2 + g;
            if (k < run.notrot.size() && run.notrot[k] != 0) continue;
            for (int a = 0; a < run.count[g]; ++a)
                for (int b = 0; b < run.count[h]; ++b) par.push_back({run.first[g] + a, run.first[h] + b});
        }
    // A CASVB group keeps its orbitals while its structures are solved, and a VB group whose window
    // was cut optimises them only among themselves: their rotations with the virtual space are
    // made here.
    int N = 0;
    for (int g = 1; g <= ng; ++g) N += run.count[g];
    vb_rebuild_complement(run);
    for (int g = 1; g <= ng; ++g) {
        // The rotations of each group with the complement are numbered after all pairs of groups:
        // with three groups they are 4, 5 and 6.
        const size_t k = size_t(ng) * (ng - 1) / 2 + g;
        const bool in_update = GENCTL.method[g] == 4 || (size_t(g) < run.virtual_in_update.size() && run.virtual_in_update[g]);
        if (!in_update || (k < run.notrot.size() && run.notrot[k] != 0)) continue;
        for (int a = 0; a < run.count[g]; ++a)
            for (int v = N; v < n; ++v) par.push_back({run.first[g] + a, v});
    }
    // Nothing to rotate still needs an energy, because the macro-iterations test it for
    // convergence. This call makes the group densities anew; the name is taken by a local function
    // further down.
    if (par.empty() || steps <= 0) return vb_product_energy(run, run.c);
    if (par.size() > 10000) {
        lwrite(6, "HESSIAN MATRIX FOR RIGID ROTATION IS TOO LARGE");
        abort0("ROTRAN01");
    }
    const Vec sf = full_square(n, run.s);
    // Orthonormal group bases B and each group's orbitals in them, T (count x count); the
    // complement behind them.
    Vec basis(size_t(n) * n, 0.0);
    // The complement enters the basis as it is. vb_rebuild_complement has just made it orthonormal
    // and orthogonal to the groups, which the plane rotations below rely on.
    std::copy(run.c.begin() + size_t(N) * n, run.c.end(), basis.begin() + size_t(N) * n);
    std::vector<Vec> tg(ng + 1);
    for (int g = 1; g <= ng; ++g) {
        const int m = run.count[g];
        const Vec cg(run.c.begin() + size_t(run.first[g]) * n, run.c.begin() + size_t(run.first[g] + m) * n);
        int kept = 0;
        const Vec b = shmidt2(n, m, cg, sf, kept, false);
        // Every orbital must be recovered as basis times T with a square T, so a dropped column
        // cannot be tolerated here.
        if (kept != m) {
            lwrite(6, "THE ORBITALS OF GROUP", g, "ARE LINEARLY DEPENDENT:", kept, "OF", m);
            abort0("SETNORB201");
        }
        Vec t(size_t(m) * m, 0.0);
        for (int q = 0; q < m; ++q) {
            // Element (p, q) of T is the overlap of basis vector p with orbital q, so that the
            // group's orbitals are b times T.
            const Vec sq = times_s(n, sf, &cg[size_t(q) * n]);
            for (int p = 0; p < m; ++p) t[p + size_t(q) * m] = dot(n, &b[size_t(p) * n], sq.data());
        }
        Vec bn = b;
        if (GENCTL.method[g] != 1 && m > 1) {
            // The group's natural orbitals as its basis: rotations of orbitals with different
            // occupations hardly couple, which the diagonal form of the update's Hessian needs.
            const GroupRdm d = group_rdm(run, g, cg.data());
            Vec db(size_t(m) * m, 0.0), v(size_t(m) * m), e(m);
            for (int p = 0; p < m; ++p)
                for (int q = 0; q < m; ++q) {
                    double x = 0;
                    // The density is given over the overlapping orbitals; T D T^T turns it to the
                    // orthonormal basis, where its eigenvectors are the natural orbitals.
                    for (int i = 0; i < m; ++i)
                        for (int j = 0; j < m; ++j) x += t[p + size_t(i) * m] * d.d1[ij00(i + 1, j + 1)] * t[q + size_t(j) * m];
                    db[p + size_t(q) * m] = x;
                }
            diag(db.data(), v.data(), e.data(), m, m);
            bn.assign(size_t(n) * m, 0.0);
            for (int k = 0; k < m; ++k)
                for (int p = 0; p < m; ++p)
                    for (int a = 0; a < n; ++a) bn[a + size_t(k) * n] += b[a + size_t(p) * n] * v[p + size_t(k) * m];
            // The basis is turned by v and T by its transpose, so the product, the orbitals
            // themselves, stays the same. Changing one without the other would move the group.
            Vec tn(size_t(m) * m, 0.0);
            for (int k = 0; k < m; ++k)
                for (int q = 0; q < m; ++q)
                    for (int p = 0; p < m; ++p) tn[k + size_t(q) * m] += v[p + size_t(k) * m] * t[p + size_t(q) * m];
            t = tn;
        }
        std::copy(bn.begin(), bn.end(), basis.begin() + size_t(run.first[g]) * n);
        tg[g] = t;
    }
    // Gives the full orbital matrix for the angles x, counted from the fixed basis and not from
    // the last step. Plane rotations keep the basis orthonormal, so the overlaps inside a group
    // stay T^T T for any x, and the densities made once below remain right. The rotations are
    // applied in the order of par; since they do not commute, that order is part of what x means.
    auto orbitals = [&](const Vec& x) {
        Vec b = basis;
        for (size_t t = 0; t < par.size(); ++t) {
            if (x[t] == 0) continue;
            const double cs = std::cos(x[t]), sn = std::sin(x[t]);
            double* p = &b[size_t(par[t].a) * n];
            double* q = &b[size_t(par[t].b) * n];
            for (int k = 0; k < n; ++k) {
                // Both old values are taken before either is overwritten.
                const double u = p[k], v = q[k];
                p[k] = cs * u + sn * v;
                q[k] = cs * v - sn * u;
            }
        }
        Vec c = run.c;
        for (int g = 1; g <= ng; ++g) {
            const int m = run.count[g];
            const Vec bg(b.begin() + size_t(run.first[g]) * n, b.begin() + size_t(run.first[g] + m) * n);
            const Vec cg = apply_t(n, m, bg, tg[g]);
            std::copy(cg.begin(), cg.end(), c.begin() + size_t(run.first[g]) * n);
        }
        std::copy(b.begin() + size_t(N) * n, b.end(), c.begin() + size_t(N) * n);
        return c;
    };
    std::vector<GroupRdm> rdm(ng + 1);
    for (int g = 1; g <= ng; ++g)
        if (GENCTL.method[g] != 1) rdm[g] = group_rdm(run, g, &run.c[size_t(run.first[g]) * n]);
    // From here on the name means the energy with fixed group densities. It saves solving for them
    // at each of the many trial points and hides the function of the same name.
    auto vb_product_energy = [&](const VbRun& r, const Vec& c) { return product_energy(r, c, &rdm); };
    const int np = int(par.size());
    // Mixed derivatives cost two energies for each pair of parameters, 1560 for 40 of them. Above
    // that only the diagonal is made, which is why the bases were chosen to keep the coupling
    // small.
    const bool full = np <= 40;
    const double dh = 1e-4;
    Vec x(np, 0.0);
    double e0 = vb_product_energy(run, orbitals(x));
    for (int step = 0; step < steps; ++step) {
        auto energy_at = [&](const std::vector<std::pair<int, double>>& d) {
            Vec y = x;
            for (const auto& [i, v] : d) y[i] += v;
            return vb_product_energy(run, orbitals(y));
        };
        Vec g(np), ep(np), em(np);
        for (int i = 0; i < np; ++i) {
            ep[i] = energy_at({{i, dh}});
            em[i] = energy_at({{i, -dh}});
            // A central difference, whose two energies are used again for the diagonal of the
            // Hessian and for its mixed elements.
            g[i] = (ep[i] - em[i]) / (2 * dh);
        }
        Vec hp(size_t(np) * (np + 1) / 2 + 1, 0.0);
        for (int i = 0; i < np; ++i) {
            hp[ij00(i + 1, i + 1)] = (ep[i] - 2 * e0 + em[i]) / (dh * dh);
            if (!full) continue;
            for (int j = 0; j < i; ++j) {
                const double pp = energy_at({{i, dh}, {j, dh}}), mm = energy_at({{i, -dh}, {j, -dh}});
                // For a function x y the two corner energies are dh^2 each and all the others 0,
                // so the formula gives 2 dh^2 / (2 dh^2) = 1. It takes two new energies where the
                // usual four-corner form takes four.
                hp[ij00(i + 1, j + 1)] = (pp + mm - ep[i] - em[i] - ep[j] - em[j] + 2 * e0) / (2 * dh * dh);
            }
        }
        double gmax = 0;
        for (double v : g) gmax = std::max(gmax, std::abs(v));
        if (gmax < 1e-9) break;
        // A shifted, capped Newton step on the positive-definite form of the Hessian.
        Vec gg(np + 1, 0.0);
        for (int i = 0; i < np; ++i) gg[i + 1] = g[i];
        diagher(hp, np, gg, true, !full);
        // Newton step of the block (a shift only while pivots are not positive), capped at 0.1.
        Vec step_x(np, 0.0);
        // The first trial has no shift, the next ones add 0.1, 0.2, 0.4 and so on to the diagonal
        // until gausse reports no bad pivot. The matrix and the right-hand side are made anew from
        // hp and gg for every trial.
        for (double sigma = 0.0;; sigma = sigma == 0.0 ? 0.05 * 2 : 2 * sigma) {
            Vec a(size_t(np) * np), rhs(np);
            for (int i = 1; i <= np; ++i) {
                rhs[i - 1] = -gg[i];
                for (int j = 1; j <= np; ++j) a[(i - 1) + size_t(j - 1) * np] = hp[ij00(i, j)] + (i == j ? sigma : 0.0);
            }
            const int bad = gausse(np, a, rhs, 1);
            if (bad == 0) {
                solvea(np, a, rhs, step_x, 1);
                break;
            }
            fwrite(6, "(1X,'NEGATIVE EIG. OF HESS. NFC=',2I5,F12.6)", bad, np, 2 * std::max(sigma, 0.05));
        }
        erchek(np, 0.1, step_x.data());
        Vec xt = x;
        for (int i = 0; i < np; ++i) xt[i] += step_x[i];
        double e1 = vb_product_energy(run, orbitals(xt));
        // A step that raises the energy is halved up to ten times, down to 1/1024 of its length.
        // If it still raises it, the old angles stay, so a step never ends above the energy it
        // began with.
        for (int half = 0; half < 10 && e1 > e0; ++half) {
            for (int i = 0; i < np; ++i) xt[i] = x[i] + 0.5 * (xt[i] - x[i]);
            e1 = vb_product_energy(run, orbitals(xt));
        }
        if (e1 > e0) break;
        x = xt;
        e0 = e1;
    }
    run.c = orbitals(x);
    return e0;
}

// Solves each group in the field of the others, rotates the groups against each other, and repeats
// under the control of macro_iterations until the total energy settles or maxmac is reached.
// run.d1 must hold a start density for every group, as the field of the first group is built from
// the others before they have been solved.
MacroEnergy vb_macro(VbRun& run) {
    const int n = run.n, ng = run.ng;
    std::vector<int> spins(ng + 1, 0);
    {
        const auto sp = vb_group_spins(ng, GENINF.nunp);
        for (int g = 1; g <= ng; ++g) spins[g] = sp[g];
    }
    auto group_density = [&](int g) {
        return ao_density(n, &run.c[size_t(run.first[g]) * n], run.count[g], run.d1[g]);
    };
    // The keyword gives the exponent: 6 asks for 1e-6.
    const double threshold = std::pow(10.0, -GENCTL.iconv);
    const MacroResult mr = macro_iterations(GENCTL.maxmac, threshold, [&](int macro, bool last) {
        std::vector<Vec> dg(ng + 1);
        // Made anew in every macro-iteration, because the rotations at the end of the last one
        // moved the orbitals under the densities.
        for (int g = 1; g <= ng; ++g) dg[g] = group_density(g);
        for (int g = 1; g <= ng; ++g) {
            if (GENCTL.method[g] < 1) continue;
            if (GENCTL.method[g] > 4) {
                lwrite(6, "Method >4 is not implemented, STOP");
                abrt();
            }
            // The group before may have changed its orbitals, and a window needs a complement
            // orthogonal to all groups as they are now.
            vb_rebuild_complement(run);
            Vec denv(size_t(n) * (n + 1) / 2 + 1, 0.0);
            // Groups already solved in this round enter with their new densities, the others with
            // those of the round before, so the order of the groups affects the path of the
            // iterations.
            for (int h = 1; h <= ng; ++h)
                if (h != g)
                    for (size_t k = 1; k < denv.size(); ++k) denv[k] += dg[h][k];
            if (GENCTL.method[g] == 1) {
                solve_hf_group(run, g, macro, denv, spins);
                Vec d(size_t(run.count[g]) * (run.count[g] + 1) / 2 + 1, 0.0);
                // A closed shell has two electrons in each orbital and nothing between them. This
                // stands even when solve_hf_group returned early.
                for (int i = 1; i <= run.count[g]; ++i) d[ij00(i, i)] = 2.0;
                run.d1[g] = d;
            } else {
                solve_vb_group(run, g, macro, last, denv, spins);
            }
            // The orbitals and run.d1 have both changed, and the groups that follow must see the
            // new density.
            dg[g] = group_density(g);
        }
        // The rotations between the groups, and the energy of the whole wave function.
        return vb_rigid_rotations(run, GENCTL.nitrot);
    });
    MacroEnergy out;
    out.energy = mr.energy;
    out.converged = mr.converged;
    out.iterations = mr.iterations;
    return out;
}

namespace {

void print_orbitals(const VbRun& run) {
    const int n = run.n;
    int N = 0;
    for (int g = 1; g <= run.ng; ++g) N += run.count[g];
    lwrite(6, "");
    fwrite(6, "(A)", std::string_view("ORBITALS OF EACH ELECTRON GROUP IN AO BASIS: ORBITAL(GROUP)"));
    for (int o0 = 0; o0 < N; o0 += 6) {
        const int o1 = std::min(N, o0 + 6);
        fwrite(6, "(A)", std::string(75, '='));
        std::string a = "    Orbital#    ", b = "      Group#    ";
        char buf[16];
        for (int o = o0; o < o1; ++o) {
            // The group is found from the column ranges of the groups. The loop stops at N, so the
            // complement is not printed.
            int grp = 0;
            for (int g = 1; g <= run.ng; ++g)
                if (o >= run.first[g] && o < run.first[g] + run.count[g]) grp = g;
            std::snprintf(buf, sizeof buf, "%10d", o + 1);
            a += buf;
            std::snprintf(buf, sizeof buf, "%10d", grp);
            b += buf;
        }
        fwrite(6, "(A)", a);
        fwrite(6, "(A)", b);
        fwrite(6, "(A)", std::string(75, '-'));
        fwrite(6, "(A)", std::string_view("  AO# LABELS"));
        for (int mu = 0; mu < n; ++mu) {
            std::snprintf(buf, sizeof buf, "%4d", mu + 1);
            std::string line = buf + GENINF.label[mu + 1];
            for (int o = o0; o < o1; ++o) {
                std::snprintf(buf, sizeof buf, "%10.5f", run.c[mu + size_t(o) * n]);
                line += buf;
            }
            fwrite(6, "(A)", line);
        }
        lwrite(6, "");
    }
}

// The restart and orbital file: groups, labels, orbitals and the one-particle densities.
void write_vborb(const VbRun& run) {
    // Four records in fixed order: sizes and group data, labels, orbitals, densities. When the
    // file cannot be opened nothing is written and the run goes on.
    const std::string path = FILNAM.jobnam.substr(0, FILNAM.lenjob) + ".V84";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    const int32_t G = run.ng;
    int32_t L = 0;
    // The number of density elements of all groups without the unused slot 0: groups of 3 and 2
    // orbitals give 6 + 3 = 9. With two groups the first record has 2 + 3 * 2 = 8 integers, or 32
    // bytes.
    for (int g = 1; g <= G; ++g) L += int32_t(run.d1[g].size() - 1);
    std::vector<int32_t> r1{G, L};
    for (int g = 1; g <= G; ++g) r1.push_back(GENCTL.mele[g]);
    for (int g = 1; g <= G; ++g) r1.push_back(run.count[g]);
    for (int g = 1; g <= G; ++g) r1.push_back(GENCTL.method[g]);
    vb_write_record(f, r1.data(), int64_t(r1.size()) * 4);
    // The first eight bytes are n and the number of atoms as raw 32-bit integers; the labels
    // follow without separators, at most 12 characters each.
    std::string r2(8, '\0');
    const int32_t nn = run.n, nat = GENINF.nat;
    std::memcpy(&r2[0], &nn, 4);
    std::memcpy(&r2[4], &nat, 4);
    for (int mu = 1; mu <= run.n; ++mu) r2 += GENINF.label[mu].substr(0, 12);
    vb_write_record(f, r2.data(), int64_t(r2.size()));
    vb_write_record(f, run.c.data(), int64_t(run.c.size()) * 8);
    Vec d;
    for (int g = 1; g <= G; ++g) d.insert(d.end(), run.d1[g].begin() + 1, run.d1[g].end());
    vb_write_record(f, d.data(), int64_t(d.size()) * 8);
    std::fclose(f);
}

// Orbitals and orbital energies of the host (dictionary records 15 and 17).
void rdmorb(int n, Vec& c, Vec& e) {
    c.assign(size_t(n) * n, 0.0);
    e.assign(n, 0.0);
    daread(IOFILE.idaf, IOFILE.dir(), c.data(), int64_t(n) * n, 15, 0);
    daread(IOFILE.idaf, IOFILE.dir(), e.data(), n, 17, 0);
}

// $LMOGROUP: a bond (by its atoms and kind) or an LMO (by number) to a group; then
// $LMOGRPMODIFY, LMO numbers and groups.
void lmogroup(std::vector<int32_t>& start, int nocc, int ng, const std::vector<LmoLabel>& labels, int nlabels) {
    // LMO numbers come from the user and index start directly, so each is checked before it is
    // used. A number outside the run stops it.
    auto check = [&](int i, int g, const char* code) {
        if (i < 1 || i > nocc || g < 1 || g > ng) {
            lwrite(6, "THE LMO OR GROUP NAMED IS OUTSIDE THE RUN: LMO", i, "GROUP", g);
            abort0(code);
        }
    };
    int32_t found = 0;
    loctor(IOENGI_UNIT, "$LMOGROUP", 9, found, 0);
    std::string line;
    if (found == 1) {
        while (vbread_line(IOENGI_UNIT, line)) {
            std::string l = line;
            convcase(l, int(l.size()), 1);
            std::istringstream in(l);
            std::string word;
            in >> word;
            if (word == "BOND") {
                int i = 0, j = 0, g = 0, m = 0;
                in >> i >> j >> g;
                // The last field counts the LMOs of the bond from 0 and may be missing: "BOND 1 2
                // 3" puts the first LMO of bond 1-2 into group 3, "BOND 1 2 3 1" the second.
                if (!(in >> m)) m = 0;
                if (i <= 0 || j <= 0 || g <= 0) abort0("INPUTVBIJK");
                const int o = looklmodx(i, j, m + 1, labels, nlabels);
                // A bond that the LMOs do not contain is skipped with a message; missing or
                // non-positive numbers stop the run.
                if (o == 0) {
                    lwrite(6, "invalide bond specification, discard it");
                    continue;
                }
                check(o, g, "INPUTVBIJK");
                start[o] = g;
            } else if (word == "LMO") {
                int i = 0, g = 0;
                in >> i >> g;
                if (i <= 0 || g <= 0) abort0("INPUTVBIK ");
                check(i, g, "INPUTVBIK ");
                start[i] = g;
            } else {
                // The first line with another word ends the section.
                break;
            }
        }
    }
    // Read after $LMOGROUP, so its assignments replace those made there. Its first line gives the
    // number of lines to follow, each with an LMO and a group.
    loctor(IOENGI_UNIT, "$LMOGRPMODIFY", 13, found, 0);
    if (found == 1) {
        int c = 0;
        if (!vbread_line(IOENGI_UNIT, line) || std::sscanf(line.c_str(), "%d", &c) != 1) {
            lwrite(6, "ERROR IN $LMOGRPMODIFY");
            abort0("INPUTVB10");
        }
        lwrite(6, "MODIFICATION OF LMO GROUP ASSIGNMENT:");
        for (int q = 0; q < c; ++q) {
            int i = 0, g = 0;
            if (!vbread_line(IOENGI_UNIT, line) || std::sscanf(line.c_str(), "%d %d", &i, &g) != 2) {
                lwrite(6, "ERROR IN $LMOGRPMODIFY");
                abort0("INPUTVB10");
            }
            check(i, g, "INPUTVB10");
            start[i] = g;
            fwrite(6, "(1X,'LMO# =',I2,' GROUP# =',I2)", i, g);
        }
    }
}

// $VBGROUPASSIGNMENT (or $VBGA): LMOs put into groups by their chemical names, "1=2 => 2" the
// sigma and pi LMOs of the C=C bond into group 2; every other LMO goes to group 1.
void vbgrpa(std::vector<int32_t>& start, int ng, const std::vector<LmoLabel>& labels, int nlabels) {
    int32_t found = 0;
    loctor(IOENGI_UNIT, "$VBGROUPASSIGNMENT", 18, found, 0);
    // The short name is looked for only when the long one is absent.
    if (found == 0) loctor(IOENGI_UNIT, "$VBGA", 5, found, 0);
    if (found == 0) return;
    // The default wipes what $LMOGROUP and $LMOGRPMODIFY have assigned: once this section is
    // present, it alone decides.
    for (int o = 1; o <= nlabels && o < int(start.size()); ++o) start[o] = 1;
    std::string line;
    while (vbread_line(IOENGI_UNIT, line)) {
        std::string card = line.substr(0, std::min<size_t>(line.size(), 80));
        // Padded to 80 so that every position from 1 to 80 can be read without a length check.
        card.resize(80, ' ');
        convcase(card, 80, 1);
        int pos = 1, err = 0;
        VboItem item;
        vbocrd(card, pos, 80, item, err);
        // A line that is no assignment ends the section; one with "=>" whose designation or group
        // cannot be read (a sign, a stray character) is a slip, not the section's end.
        const bool assigns = card.find("=>") != std::string::npos;
        auto refuse = [&] {
            lwrite(6, line);
            lwrite(6, "ERROR IN VB GROUP ASSIGNMENT");
            abort0("VBGRPA01");
        };
        if (err != 0) {
            if (assigns) refuse();
            break;
        }
        // The search starts behind the designation. pos counts from 1 and find from 0.
        const size_t arrow = card.find("=>", size_t(pos - 1));
        if (arrow == std::string::npos) {
            if (assigns) refuse();
            break;
        }
        // arrow counts from 0, so the two characters "=>" stand in columns arrow + 1 and arrow + 2
        // and the text after them begins at arrow + 3.
        int q = int(arrow) + 3, kind = -1;
        double value = 0;
        while (q <= 80 && card[q - 1] == ' ') ++q;
        rnumrd(card, value, q, 80, kind, err);
        if (err != 0 || kind < 0) {
            if (assigns) refuse();
            break;
        }
        // Nothing follows the group number (1E30 is no group 1).
        const bool to_end = q == 80 && card[79] >= '0' && card[79] <= '9';
        if (!to_end && card.find_first_not_of(' ', size_t(q - 1)) != std::string::npos) refuse();
        // The range is tested while the value is still a double, because converting one too large
        // for an int is undefined; such a value becomes ng + 1 and is refused below. The small
        // addend absorbs rounding: 1.9999999 gives 2 and not 1.
        const int g = value + 0.000001 < ng + 1 ? int(value + 0.000001) : ng + 1;
        if (g < 1 || g > ng) {
            lwrite(6, "THE GROUP NAMED IS OUTSIDE THE RUN:", g);
            abort0("VBGRPA02");
        }
        // i = 0 asks for a multi-centre LMO by its number, anything else for an LMO on atoms i and
        // j. One that is not found is reported and the rest of the line still counts, so a triple
        // bond with one pi LMO missing assigns the other two.
        auto put = [&](int i, int j, int k, const char* missing) {
            int o = 0;
            if (i == 0) {
                for (int m = 0; m < nlabels && m < int(labels.size()); ++m)
                    if (labels[m].pair == 0 && labels[m].kind == k) {
                        o = m + 1;
                        break;
                    }
            } else {
                o = looklmodx(i, j, k, labels, nlabels);
            }
            if (o == 0) {
                lwrite(6, missing);
                lwrite(6, line);
                return;
            }
            start[o] = g;
        };
        // The designation decides how many LMOs move: a lone pair, a single LMO of a bond or a
        // multi-centre LMO is one, a double bond two (kinds 1 and 2), a triple bond three (kinds 1
        // to 3).
        switch (item.kind) {
            case 3: put(item.a, item.a, item.sub, "!!! NO LP IS FOUND ON THIS ATOM !!!"); break;
            case 4: put(item.a, item.b, item.sub, "!!! NO BOND FOUND ON THE ATOM PAIR !!!"); break;
            case 5:
                put(item.a, item.b, 1, "!!! NO SIGMA BOND FOUND ON THE ATOM PAIR !!!");
                put(item.a, item.b, 2, "!!! NO PI BOND FOUND ON THE ATOM PAIR !!!");
                break;
            case 6:
                put(item.a, item.b, 1, "!!! NO SIGMA FOUND ON THE ATOM PAIR !!!");
                put(item.a, item.b, 2, "!!! NO FIRST PI BOND FOUND ON THE ATOM PAIR !!!");
                put(item.a, item.b, 3, "!!! NO SECOND PI BOND FOUND ON THE ATOM PAIR !!!");
                break;
            case 7: put(0, 0, item.sub, "!!! NO MC BOND FOUND !!!"); break;
            default:
                lwrite(6, "ERROR IN VB GROUP ASSIGNMENT");
                abort0("VBGRPA01");
        }
    }
}

}  // namespace

namespace {

// The VBO library of the run's basis set, opened on the IOTEMP unit; 0 when the basis set has no
// library file (the code groups then keep their localised start orbitals).
int32_t vb_open_library() {
    std::string name = GENINF.basnam;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    // The name must match an entry exactly once its outer blanks are gone. Several names may share
    // a file, as MIDIX and MIDI! do.
    static const std::vector<std::pair<const char*, const char*>> files{
        {"D95", "D95"},          {"MIDIX", "MIDIX"},           {"MIDI!", "MIDIX"},
        {"STO-3G", "STO-3G"},    {"STO-4G", "STO-4G"},         {"STO-6G", "STO-6G"},
        {"3-21G", "3-21G"},      {"3-21GSTAR", "3-21GSTAR"},   {"6-31G", "6-31G"},
        {"6-31G*", "6-31GSTAR"}, {"6-31GSTAR", "6-31GSTAR"},   {"6-31G2STAR", "6-31G2STAR"},
        {"6-31PGSTAR", "6-31PGSTAR"}, {"6-31PPG2STAR", "6-31PPG2STAR"}, {"CC-PVDZ", "CCPVDZ"},
        {"AUG-CC-PVDZ", "AUG-CC-PVDZ"}, {"TZVP", "TZVP"}};
    std::string file;
    for (const auto& [b, f] : files)
        if (name == b) file = f;
    if (!file.empty()) {
        std::string path;
        pathst(path, getvbpath(), "/VBOLIB/VBOLIB", file, int(file.size()));
        while (!path.empty() && path.back() == ' ') path.pop_back();
        lwrite(6, " VBO LIB IS: " + path);
        // Opened and closed once just to see that it can be read, before it is given to the unit.
        // A caller that gets a unit other than 0 must close it with vbclose.
        std::FILE* f = std::fopen(path.c_str(), "r");
        if (f != nullptr) {
            std::fclose(f);
            if (vbopen_text(IOTEMP_UNIT, path)) return IOTEMP_UNIT;
        }
    }
    lwrite(6, " VBO LIB NOT AVAILABLE FOR BASIS SET " + name);
    lwrite(6, " ALL FUNCTIONALITY RELATED TO LIB VBO WILL BE DISABLED");
    return 0;
}

// Groups described by VBO codes ($nnVBORB): their orbitals generated from the library, from the
// group's first orbital on.
void vbolib(int n, Vec& orb, const std::vector<int>& first, int32_t unit, int ng) {
    if (unit == 0) return;
    for (int g = 1; g <= ng; ++g) {
        char key[24];
        // The group number takes two digits, so group 3 is "$03VBORB", eight characters as loctor
        // is told.
        std::snprintf(key, sizeof key, "$%02dVBORB", g);
        int32_t found = 0;
        loctor(IOENGI_UNIT, key, 8, found, 0);
        if (found == 0) continue;
        int nvbo = 0, nitems = 0;
        std::vector<VboItem> items;
        std::vector<double> coefs;
        vbocode(IOENGI_UNIT, nvbo, items, coefs, nitems);
        std::vector<std::string> olab(nvbo);
        // The generated orbitals overwrite the start orbitals of the group from its first column
        // on. The group must have room for nvbo columns, which scanvbo arranges by setting the
        // counts before the offsets are made.
        vbogen(nvbo, items, coefs, nitems, n, orb.data() + size_t(first[g]) * n, olab, unit, GENINF.nbfat, GENINF.label);
        std::string line = " GROUP " + std::to_string(g) + " ORBITALS FROM VBO CODES:";
        for (const auto& l : olab) line += " " + l;
        lwrite(6, line);
    }
}

}  // namespace

// Drives the whole run, from the keyword sections to the final density for the host. It returns
// the converged energy, 0 when there is no VB work or only localised orbitals are wanted, and 1
// for a test run, so the value is an energy only in the full case.
double algebrant() {
    if (GENCTL.mtype == 1) return 0.0;
    LTAB = Ltab{};
    vb_fill_invers();
    yanghui();
    setabl();
    const double t0 = xclock();
    // Package input: groups, the LMO start, orbitals.
    GENCTL.intsrc = 2;
    GENCTL.maxmac = 12;
    GENCTL.iconv = 6;
    conyrv();
    const int n = GENINF.nbasis, nat = GENINF.nat, nelec = GENINF.nelec, nunp = GENINF.nunp;
    if (GENCTL.nitrot < 0) GENCTL.nitrot = 1;
    // One limit serves three places: what locapm and canlmo call one-centre, and how
    // vb_group_orbitals judges the population ratios.
    double split = 0.15;
    {
        int32_t found = 0;
        loctor(IOENGI_UNIT, "$SPLITRATIO", 11, found, 0);
        std::string line;
        if (found == 1) {
            char* end = nullptr;
            if (vbread_line(IOENGI_UNIT, line)) split = std::strtod(line.c_str(), &end);
            // end is still null when the line after the keyword is missing and equals the line's
            // start when it holds no number; both stop the run.
            if (end == nullptr || end == line.c_str()) {
                lwrite(6, "ERROR IN $CSPLITRATIO");
                abort0("INPUTVB05");
            }
        }
    }
    // The limit on packed pairs lets through 446 basis functions (99681 pairs) and stops 447
    // (100128).
    if (int64_t(n) * (n + 1) / 2 > 100000) abort0("INPUTVB01");
    vb_check_restart(n, nat);
    // For each basis function, counted from 0, the number of its atom, counted from 1. Functions
    // must be grouped by atom in the order of nbfat.
    std::vector<int> atom_of;
    for (int a = 1; a <= nat; ++a)
        for (int k = 0; k < GENINF.nbfat[a]; ++k) atom_of.push_back(a);
    VbRun run;
    run.n = n;
    ryrv1e(run.s, run.h, n);
    Vec mo, eps;
    rdmorb(n, mo, eps);
    if (GENCTL.prtall == 1) {
        std::vector<std::string> rows(n), cols(n, std::string(8, ' '));
        for (int mu = 0; mu < n; ++mu) rows[mu] = GENINF.label[mu + 1];
        mprint(mo, eps, n, n, 1, rows, cols);
    }
    // Singly occupied orbitals count as well: 9 electrons with 1 unpaired give 5.
    const int nocc = (nelec + nunp) / 2;
    Vec lmo(mo.begin(), mo.begin() + size_t(nocc) * n), elmo(eps.begin(), eps.begin() + nocc), pop;
    locapm(n, nocc, nat, atom_of, run.s, lmo, elmo, pop, split);
    {
        // The writer zeroes small coefficients of the orbitals it writes: a copy keeps the LMOs whole.
        Vec c = lmo;
        vbolgny(nat, n, GENINF.ian, GENINF.xyz, GENINF.nbfat, GENINF.label, c, 2);
    }
    std::vector<double> ratio(nocc + 1, 0.0);
    // For each LMO the second largest atomic population over the largest: near 0 for a lone pair,
    // near 1 for an even bond.
    auto share_ratios = [&] {
        for (int o = 1; o <= nocc; ++o) {
            double p1 = 0, p2 = 0;
            for (int a = 0; a < nat; ++a) {
                const double p = pop[a + size_t(o - 1) * nat];
                if (p > p1) {
                    p2 = p1;
                    p1 = p;
                } else if (p > p2) {
                    p2 = p;
                }
            }
            ratio[o] = p1 > 0 ? p2 / p1 : 0;
        }
    };
    share_ratios();
    std::vector<LmoLabel> labels = canlmo(nocc, nat, pop, GENINF.ian, split);
    {
        // Canonical lone pairs and bonds follow library orbitals placed by the topology.
        int32_t want_lp = 0, want_pi = 0;
        loctor(IOENGI_UNIT, "$CANONLP", 8, want_lp, 0);
        loctor(IOENGI_UNIT, "$CANONPI", 8, want_pi, 0);
        if (want_lp == 1 || want_pi == 1) {
            inimoltopol();
            const int32_t lib = vb_open_library();
            if (want_lp == 1) canonlp(nat, nocc, labels, GENINF.ian, lmo, n, run.s, GENINF.label, GENINF.nbfat, lib);
            if (want_pi == 1) {
                int fail = 0;
                canonpi(nat, nocc, labels, lmo, n, run.s, lib, GENINF.nbfat, GENINF.label, fail);
            }
            if (lib != 0) vbclose(lib);
            // canonlp and canonpi have changed the LMOs, so populations and ratios must be made
            // again before the groups are set up from them.
            pop = lmo_populations(n, nocc, nat, atom_of, lmo, run.s);
            share_ratios();
        }
    }
    if (GENCTL.prtall == 1) {
        std::vector<std::string> rows(n), cols(nocc);
        for (int mu = 0; mu < n; ++mu) rows[mu] = GENINF.label[mu + 1];
        for (int o = 0; o < nocc; ++o) cols[o] = clmolab(labels[o]);
        mprint(lmo, elmo, n, nocc, 1, rows, cols);
    }
    // 99 atoms give 14850 and pass; 100 give 15150 and stop.
    if (3 * int64_t(nat) * (nat + 1) / 2 > 15000) {
        lwrite(6, "MORE THAN 99 ATOMS");
        abort0("INPUTVB02");
    }
    // The order matters: vb_groups sets the number of groups that sizes all that follows, the
    // assignment sections complete start, and the orbital counts are then taken from the finished
    // list.
    vb_groups(nelec);
    const int ng = GENCTL.ng;
    const std::vector<int32_t> spins = vb_group_spins(ng, nunp);
    std::vector<int32_t> start = vb_lmo_start(nocc, n, ng, spins);
    lmogroup(start, nocc, ng, labels, (nelec + 1) / 2);
    vbgrpa(start, ng, labels, nocc);
    vb_group_orbitals(ng, nocc, start, ratio, split);
    vb_group_lmo_counts(ng, nocc, start, spins);
    vb_group_keywords(ng);
    {
        // Groups described by VBO codes take as many orbitals as their codes name.
        std::vector<int32_t> ml(GENCTL.mlorbit.begin(), GENCTL.mlorbit.end());
        // Must come before the column offsets are made from mlorbit, or the generated orbitals of
        // a group would not fit its columns.
        scanvbo(ng, ml);
        std::copy(ml.begin(), ml.end(), GENCTL.mlorbit.begin());
    }
    vb_pass_keywords();
    const std::vector<int32_t> notrot = vb_rotation_pairs(ng);
    std::vector<int32_t> group_of, kind;
    vb_orbital_tables(ng, nelec, nunp, n, spins, group_of, kind);
    // The partition tables (ROTADD); the arrays themselves are held by the run, so no memory
    // limit applies here.
    vb_partition(ng, n, 1000000000);
    // Initial guess from the distorted LMOs.
    double delta = 1.0;
    {
        int32_t found = 0;
        loctor(IOENGI_UNIT, "$LMODISTORTION", 14, found, 0);
        // The older or shorter name is tried only when the first is absent. Without either, delta
        // stays 1 and a split LMO falls into its atomic parts.
        if (found == 0) loctor(IOENGI_UNIT, "$DISCON", 7, found, 0);
        std::string line;
        if (found == 1 && vbread_line(IOENGI_UNIT, line)) delta = std::strtod(line.c_str(), nullptr);
    }
    // $LMOTRAN recombines the LMOs before they are split and distorted.
    if (GENCTL.irest <= 0 && GENCTL.hybrid != 1) lmotrn(n, lmo, nat, pop, elmo, nocc);
    const std::vector<int32_t> splitf = inigdm(ng, start, nat, GENCTL.irest <= 0);
    Vec st0;
    if (GENCTL.hybrid != 1 && GENCTL.irest <= 0) st0 = dislmo(n, ng, splitf, start, nat, atom_of, lmo, nocc, pop, delta);
    run.ng = ng;
    run.first.assign(ng + 2, 0);
    run.count.assign(ng + 2, 0);
    int N = 0;
    for (int g = 1; g <= ng; ++g) {
        // Groups lie one after the other in the orbital matrix: counts of 3 and 2 give first
        // columns 0 and 3 and N = 5.
        run.first[g] = N;
        run.count[g] = GENCTL.mlorbit[g];
        N += GENCTL.mlorbit[g];
    }
    if (N > n) {
        lwrite(6, "THE GROUPS HAVE MORE ORBITALS THAN BASIS FUNCTIONS:", N, n);
        abort0("INPUTVB09");
    }
    std::vector<Vec> restart_density;
    if (GENCTL.irest > 0) {
        // The orbitals and group densities of an earlier run, in place of every other start.
        Vec cr;
        std::vector<int32_t> ml(ng + 1, 0), meth(ng + 1, 0);
        for (int g = 1; g <= ng; ++g) {
            ml[g] = GENCTL.mlorbit[g];
            meth[g] = GENCTL.method[g];
        }
        restard(nat, ng, ml, meth, n, cr, restart_density);
        // Only the group orbitals are taken over; vb_start_basis makes a new complement for them.
        st0.assign(cr.begin(), cr.begin() + size_t(N) * n);
        fwrite(6, "(A,A)", std::string_view(" START ORBITALS AND GROUP DENSITIES FROM THE RESTART FILE "),
               vb_restart_path());
    } else if (GENCTL.hybrid == 1) {
        // Atom-centred hybrids from the HF density, in their order, for the group orbitals.
        int K = 0;
        const std::string loc = vb_viewer_dir() + "/" + FILNAM.jobnam.substr(0, FILNAM.lenjob) + ".loc";
        const Vec hyb = guess2(nat, GENINF.nbfat, n, mo, run.s, nelec, loc, &K);
        st0.assign(hyb.begin(), hyb.begin() + size_t(N) * n);
        // Group orbitals beyond the hybrids would be zero and be lost to the group.
        for (int k = K; k < N; ++k) {
            fwrite(6, "(' WARNING: Initial orbital',I3,' undefined from the hybrids')", k + 1);
            fwrite(6, "(' Initial orbital',I3,' by an arbitrary vector')", k + 1);
            for (int a = 0; a < n; ++a) st0[a + size_t(k) * n] = vbrand(0);
        }
        fwrite(6, "(A,A)", std::string_view(" HYBRID ORBITALS LISTED IN "), loc);
    } else {
        // Orbitals that are single basis functions, in place of the distorted LMOs.
        pivbo(n, st0, ng, run.first, run.count);
        inimoltopol();
        const int32_t lib = vb_open_library();
        lpivbo(n, st0, run.first, run.count, lib, ng, GENINF.nbfat, GENINF.label);
        vbolib(n, st0, run.first, lib, ng);
        if (lib != 0) vbclose(lib);
    }
    if (GENCTL.irest <= 0) {
        // A guess file replaces its first orbitals; the start goes to $WRITEGUESS.
        st0.resize(size_t(n) * n, 0.0);
        rdgues(n, st0);
        wtgues(n, st0, N);
        st0.resize(size_t(N) * n);
    }
    locvbo(n, st0, N, nat, atom_of, run.s);
    vb_start_basis(run, st0);
    run.d1.assign(ng + 1, {});
    run.coef.assign(ng + 1, {});
    run.str.assign(ng + 1, {});
    run.twos.assign(ng + 1, 0);
    for (int g = 1; g <= ng; ++g) run.twos[g] = spins[g];
    run.notrot = notrot;
    run.virtual_in_update.assign(ng + 1, false);
    for (int g = 1; g <= ng; ++g) {
        const int m = run.count[g];
        run.d1[g].assign(size_t(m) * (m + 1) / 2 + 1, 0.0);
        // The electrons are spread evenly over the group, so 2 electrons in 3 orbitals start with
        // 0.667 each. This serves only the first fields; a restart puts its own densities in
        // place.
        for (int i = 1; i <= m; ++i) run.d1[g][ij00(i, i)] = m > 0 ? double(GENCTL.mele[g]) / m : 0.0;
        if (GENCTL.irest > 0) run.d1[g] = restart_density[g];
    }
    vb_print_controls(ng, spins);
    // LMONLY: the localised orbitals are all that is asked for.
    if (GENCTL.irest < 0) return 0.0;
    if (GENCTL.test == 1) {
        fwrite(6, "(A)", std::string_view(" TEST RUN ONLY - ENDING"));
        lwrite(6, "");
        return 1.0;
    }
    // The integrals over the basis functions.
    ryrv2e(run.eri);
    std::vector<AoIntegral> list;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j)
            for (int k = 1; k <= i; ++k)
                for (int l = 1; l <= k; ++l) {
                    // Each distinct integral enters the list once: i >= j, k >= l and pair kl not
                    // after pair ij. Zeros are left out, so the list is shorter than the packed
                    // array whenever there are any.
                    if (ij00(k, l) > ij00(i, j)) continue;
                    const double v = run.eri[ij00(ij00(i, j), ij00(k, l))];
                    if (v != 0) list.push_back({i, j, k, l, v});
                }
    // run points at a local list, so run must not be used for fields after this function ends.
    run.list = &list;
    run.enuc = GENINF.enuc;
    const double t1 = xclock();
    const MacroEnergy me = vb_macro(run);
    // Written before the convergence test at the end, so a run that does not converge still leaves
    // its orbitals and densities.
    write_vborb(run);
    wtgues(n, run.c, n);
    {
        // SPDEN: the spin density of the open-shell groups, for the host's properties.
        int32_t found = 0;
        loctor(IOENGI_UNIT, "$SPDEN", 6, found, 0);
        if ((found == 1 || getctlval("SPINDEN") == 1) && nunp > 0) vb_spin_density(run, atom_of);
    }
    // The density of the groups to the host.
    std::vector<GroupDensity> dens;
    for (int g = 1; g <= ng; ++g) {
        GroupDensity d;
        d.m = run.count[g];
        // The group orbitals may overlap each other, so each density is handed over with the
        // columns it refers to.
        d.c.assign(run.c.begin() + size_t(run.first[g]) * n, run.c.begin() + size_t(run.first[g] + d.m) * n);
        d.p = run.d1[g];
        dens.push_back(d);
    }
    vbdens(n, dens, INFOA.mul);
    print_orbitals(run);
    {
        int total = 0;
        std::vector<int> group_of;
        for (int g = 1; g <= ng; ++g) {
            total += run.count[g];
            group_of.insert(group_of.end(), run.count[g], g);
        }
        // The complement is left out: visual gets the group orbitals alone, each with the number
        // of its group.
        const Vec cg(run.c.begin(), run.c.begin() + size_t(total) * n);
        visual(cg, n, total, group_of);
        Vec c = cg;
        vbolgny(nat, n, GENINF.ian, GENINF.xyz, GENINF.nbfat, GENINF.label, c, 1);
    }
    const double t2 = xclock();
    lwrite(6, "");
    fwrite(6, "(A)", std::string_view("STATISTICS OF CPU TIMES (SECONDS)"));
    fwrite(6, "(A,F10.3)", std::string_view("CPU TIME FOR INITIALIZATION "), t1 - t0);
    fwrite(6, "(A,F10.3)", std::string_view("CPU TIME FOR MACROITERATION "), t2 - t1);
    fwrite(6, "(A,F10.3)", std::string_view("TOTAL CPU TIME              "), t2 - t0);
    // The test comes last on purpose of order: files, density and printout are complete by now,
    // and no energy is returned for an unconverged run.
    if (!me.converged) {
        lwrite(6, "THE VB ENERGY IS NOT CONVERGED: THE RUN STOPS RATHER THAN REPORT IT AS A RESULT.");
        abort0("ALGEBRANT2");
    }
    return me.energy;
}

}  // namespace korvid
