// Degenerate orbital sets and their representation matrices, from the orbitals themselves:
// each orbital is carried through every operation of the group and projected on the rows of
// the irreps.
#include "core/serep.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/format.h"
#include "core/frames.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/records/symmetry.h"
#include "core/run.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

// Cartesian components per shell type, indexed from 1 (s) to 5 (g). Entry 0 only fills the unused
// place.
constexpr int NCMP[6] = {0, 1, 3, 6, 10, 15};

// Component matrix of shell type t (1 s .. 5 g) under operation g, 1-based (m, n).
double rmat(int t, int g, int m, int n) {
    // Each operation holds one n x n block, first index fastest, and the blocks follow each other
    // in operation order. For a p shell, (m, n) = (1, 3) under g = 2 is element 0 + 3*2 + 9*1 =
    // 15.
    switch (t) {
        case 1:
            return 1.0;
        case 2:
            return SYMSPD.ptr[size_t(m - 1) + 3 * (n - 1) + 9 * (g - 1)];
        case 3:
            return SYMSPD.dtr[size_t(m - 1) + 6 * (n - 1) + 36 * (g - 1)];
        case 4:
            return SYMSPD.ftr[size_t(m - 1) + 10 * (n - 1) + 100 * (g - 1)];
        default:
            return SYMSPD.gtr[size_t(m - 1) + 15 * (n - 1) + 225 * (g - 1)];
    }
}

// First element of each irrep's matrices among the representation-matrix elements.
int first_element(int irrep) {
    // The result is 1-based, because irrep r takes dim*dim consecutive elements. With dimensions
    // 1, 1, 2 the third irrep starts at element 3 and a fourth at 7.
    int e = 1;
    for (int r = 1; r < irrep; ++r) e += SYMREP.dim[size_t(r)] * SYMREP.dim[size_t(r)];
    return e;
}
// D(i, j) of an irrep under operation g, 1-based.
double dmat(int irrep, int g, int i, int j) {
    const int d = SYMREP.dim[size_t(irrep)];
    // Within a block the row i runs fastest, so j steps by d.
    return SOSYM.repmat(g, first_element(irrep) + (j - 1) * d + (i - 1));
}

std::string label_of(int irrep) { return std::string(SYMREP.label[size_t(irrep)].sv()); }

}  // namespace

// Shell s of x is multiplied by its component matrix and added into the place of its image shell.
// y is cleared before x is read, so the two must not overlap.
void symop_vector(int g, const double* x, double* y, int num) {
    std::fill(y, y + num, 0.0);
    for (int s = 1; s <= NSHEL.nshell; ++s) {
        const int img = SYMSHL.mapshl[size_t(s)][size_t(g)];
        // A shell without an image contributes nothing to y.
        if (img <= 0) continue;
        const int ty = NSHEL.ktype[size_t(s)];
        const bool lsh = ty == 2 && NSHEL.kmin[size_t(s)] == 1;
        // An L shell is its s part followed by its p part.
        for (int t : {lsh ? 1 : ty, lsh ? 2 : 0}) {
            // Drops the 0 that stands for "no second part" in the list above, and keeps t inside
            // NCMP and the matrices that rmat knows.
            if (t <= 0 || t > 5) continue;
            // The p functions of an L shell start one place after its s function, in the source
            // shell and in the image alike.
            const int off = lsh && t == 2 ? 1 : 0;
            const int from = NSHEL.kloc[size_t(s)] + off - 1, to = NSHEL.kloc[size_t(img)] + off - 1;
            for (int f = 1; f <= NCMP[t]; ++f) {
                double v = 0;
                for (int m = 1; m <= NCMP[t]; ++m) v += rmat(t, g, f, m) * x[from + m - 1];
                y[to + f - 1] += v;
            }
        }
    }
}

// The character is the trace of D. Places past the group's own operations and irreps stay zero,
// since the leading dimension is MXOPS, not the group order.
std::vector<double> group_characters() {
    std::vector<double> chr(size_t(MXOPS) * MXIRP, 0.0);
    for (int r = 1; r <= SYMBLK.nirred && r <= MXIRP; ++r)
        for (int g = 1; g <= SYMTRY.nt; ++g) {
            double tr = 0;
            for (int i = 1; i <= SYMREP.dim[size_t(r)]; ++i) tr += dmat(r, g, i, i);
            chr[size_t(g - 1) + MXOPS * (r - 1)] = tr;
        }
    return chr;
}

// The order of work is: images of the orbitals, an irrep for each, runs of degenerate orbitals,
// then row functions set by set. ifail is written only on failure, so the caller must set it
// before the call.
void serep(int l1, int l2, double* v, int num, const double* s, double tol, bool purify, int& ifail, OrbitalSets& os) {
    const int nt = SYMTRY.nt, nirr = SYMBLK.nirred, nact = l2 - l1 + 1;
    os = OrbitalSets{};
    // Element 0 of set, row, dim and rep is a placeholder, so that orbitals and sets both count
    // from 1. An empty range returns with just the placeholders.
    os.set.assign(size_t(std::max(nact, 0)) + 1, 0);
    os.row.assign(size_t(std::max(nact, 0)) + 1, 0);
    os.dim.assign(1, 0);
    os.rep.assign(1, {});
    if (nact <= 0) return;
    const std::vector<double> chr = group_characters();
    std::vector<double> sq(size_t(num) * num);
    // s is the upper triangle packed by columns, so (a, b) = (1, 2) is s[3 + 1]. It is unpacked to
    // a full square for the products below.
    for (int b = 0; b < num; ++b)
        for (int a = 0; a <= b; ++a) sq[a + size_t(num) * b] = sq[b + size_t(num) * a] = s[size_t(b) * (b + 1) / 2 + a];
    std::vector<double> sx(num);
    // The overlap product x'Sy. Calls share the scratch vector sx.
    auto dot = [&](const double* x, const double* y) {
        for (int a = 0; a < num; ++a) {
            double t = 0;
            for (int b = 0; b < num; ++b) t += sq[a + size_t(num) * b] * y[b];
            sx[a] = t;
        }
        double t = 0;
        for (int a = 0; a < num; ++a) t += x[a] * sx[a];
        return t;
    };
    // Every active orbital under every operation: img[(k * nt + g - 1) * num + a].
    std::vector<double> img(size_t(nact) * nt * num);
    auto orb = [&](int k) { return v + size_t(num) * (l1 - 1 + k); };
    auto image = [&](int k, int g) { return img.data() + (size_t(k) * nt + (g - 1)) * num; };
    for (int k = 0; k < nact; ++k)
        for (int g = 1; g <= nt; ++g) symop_vector(g, orb(k), image(k, g), num);
    // The irrep of each orbital: the largest weight of its character projection.
    std::vector<int> irr(nact, 1);
    // The weight (d/h) sum_g chi(g) <phi|R(g) phi> is the part of the orbital's norm lying in the
    // irrep. In a group of two operations with self = 1, -1, characters 1, 1 give 0 and characters
    // 1, -1 give 1. Starting best at -1 lets the first irrep in, and a tie keeps the lower number.
    for (int k = 0; k < nact; ++k) {
        std::vector<double> self(size_t(nt) + 1);
        for (int g = 1; g <= nt; ++g) self[size_t(g)] = dot(orb(k), image(k, g));
        double best = -1;
        for (int r = 1; r <= nirr; ++r) {
            double w = 0;
            for (int g = 1; g <= nt; ++g) w += chr[size_t(g - 1) + MXOPS * (r - 1)] * self[size_t(g)];
            w *= double(SYMREP.dim[size_t(r)]) / nt;
            if (w > best) best = w, irr[size_t(k)] = r;
        }
    }
    // Degenerate sets in adjacent runs.
    for (int k = 0; k < nact;) {
        const int r = irr[size_t(k)], d = SYMREP.dim[size_t(r)];
        for (int i = 1; i < d; ++i)
            if (k + i >= nact || irr[size_t(k + i)] != r) {
                // Names the first orbital that breaks the run, or the start of the run when the
                // range ends inside it.
                const int bad = k + i < nact ? k + i : k;
                fwrite(6, "(1X,'THE ACTIVE ORBITALS MUST BE ORDERED IN SUCH WAY')");
                fwrite(6, "(1X,' THAT DEGENERATE')");
                fwrite(6, "(1X,'ARE ADJACENT. THIS MO IS OUT OF ORDER',I5,2(1X,A4))", l1 + bad, label_of(r),
                       label_of(irr[size_t(bad)]));
                fwrite(6, "(1X,'PLEASE REORDER THE ORBITALS. NOTE THAT')");
                fwrite(6, "(1X,' $GUESS IS NOT READ BY RUNTYP=TRANSITN.')");
                abrt();
            }
        const int set = int(os.dim.size());
        os.dim.push_back(d);
        os.rep.emplace_back();
        for (int i = 0; i < d; ++i) os.set[size_t(k + i + 1)] = set, os.row[size_t(k + i + 1)] = i + 1;
        k += d;
    }
    if (master() && (RUNOPT.exetyp == "DEBUG" || RUNOPT.exetyp == "SALC")) {
        fwrite(6, "(1X,A,(1X,15I4,/))", std::string("ACTIVE ORB IRRID"), std::vector<int32_t>(os.set.begin() + 1, os.set.end()));
        fwrite(6, "(1X,A,(1X,15I4,/))", std::string("ACTIVE ORB IRROW"), std::vector<int32_t>(os.row.begin() + 1, os.row.end()));
    }
    const int nset = int(os.dim.size()) - 1;
    int first = 0;
    for (int set = 1; set <= nset; ++set) {
        // The run check above guarantees that the whole set shares the irrep of its first orbital.
        const int d = os.dim[size_t(set)], r = irr[size_t(first)];
        // Row functions from the set's first orbital, at most one kept per row. symop_vector carries
        // a function the way the atom images do, which is the inverse of the operation the
        // matrices D describe: P(i, j) phi = (d/h) sum_g D(j, i)(g) R(g) phi.
        std::vector<std::vector<double>> rows(static_cast<size_t>(d));
        int njolted = 0;
        // For a fixed j the functions i = 1..d are partners of each other, and their squared norm
        // is the orbital's weight on row j. A later j is needed only when that weight is too
        // small: with weights 0.04 and 0.96, j = 1 gives nothing and j = 2 fills both rows.
        for (int j = 1; j <= d && njolted < d; ++j)
            for (int i = 1; i <= d && njolted < d; ++i) {
                if (!rows[size_t(i - 1)].empty()) continue;
                std::vector<double> f(num, 0.0);
                for (int g = 1; g <= nt; ++g) {
                    const double c = dmat(r, g, j, i) * d / nt;
                    if (c == 0.0) continue;
                    const double* x = image(first, g);
                    for (int a = 0; a < num; ++a) f[size_t(a)] += c * x[a];
                }
                const double n2 = dot(f.data(), f.data());
                // Scaling up a tiny projection would mostly magnify numerical noise.
                if (n2 <= 0.09) continue;
                const double sc = 1 / std::sqrt(n2);
                for (double& x : f) x *= sc;
                bool independent = true;
                // Exact row functions of different rows are orthogonal, so a larger overlap
                // rejects the candidate and leaves row i open for the next j.
                for (const auto& kept : rows)
                    if (!kept.empty() && std::fabs(dot(kept.data(), f.data())) > tol) independent = false;
                if (!independent) continue;
                rows[size_t(i - 1)] = f;
                ++njolted;
            }
        if (njolted < d) {
            fwrite(6, "(1X,'ERROR IN SEREP: NJOLTED,LAM=',2I4,' FOR MO=',I4)", njolted, d, l1 + first);
            fwrite(6, "(1X,'NOT ALL LINEARLY INDEPENDENT FUNCTIONS FOUND.')");
            if (ifail != 0) abrt();
            // On this return the sets before this one are finished, so with purify their orbitals
            // are already overwritten. The matrices of this set and the later ones stay empty.
            ifail = 1;
            return;
        }
        // Fractions of each orbital on the rows; an orbital takes the row it lies on most, the
        // rows of a set going to different orbitals.
        std::vector<std::vector<double>> frac(size_t(d), std::vector<double>(size_t(d), 0.0));
        for (int k = 0; k < d; ++k)
            for (int i = 0; i < d; ++i) {
                // Both functions are normalised, so the squared overlap is a fraction: overlaps
                // 0.6 and 0.8 print as 36% and 64%.
                const double o = dot(rows[size_t(i)].data(), orb(first + k));
                frac[size_t(k)][size_t(i)] = o * o;
            }
        if (master())
            for (int k = 0; k < d; ++k) {
                std::vector<double> pc;
                // The format has five percentage fields.
                for (int i = 0; i < d && i < 5; ++i) pc.push_back(100 * frac[size_t(k)][size_t(i)]);
                fwrite(6, "(1X,'ORBITAL',I3,'(',A4,')',' HAS ROW FRACTIONS ',5(F4.0,'% '))", l1 + first + k,
                       label_of(r), pc);
            }
        if (purify) {
            // Earlier orbitals choose first. With fractions 0.9, 0.1 and then 0.6, 0.4, the second
            // orbital gets row 2 because row 1 is gone. There are as many rows as orbitals, so
            // pick always finds one.
            std::vector<int> used(size_t(d), 0);
            for (int k = 0; k < d; ++k) {
                int pick = -1;
                for (int i = 0; i < d; ++i)
                    if (!used[size_t(i)] && (pick < 0 || frac[size_t(k)][size_t(i)] > frac[size_t(k)][size_t(pick)]))
                        pick = i;
                used[size_t(pick)] = 1;
                double* o = orb(first + k);
                // Keep the orbital's phase.
                const double sign = dot(rows[size_t(pick)].data(), o) < 0 ? -1.0 : 1.0;
                // Overwrites the caller's v. The choices for the rest of the set rest on frac and
                // rows, which were computed beforehand.
                for (int a = 0; a < num; ++a) o[a] = sign * rows[size_t(pick)][size_t(a)];
            }
        } else {
            auto& rep = os.rep[size_t(set)];
            rep.assign(size_t(nt), std::vector<double>(size_t(d) * d));
            // Element (a, b) is <a|R(g) b> with a fastest. The images still match the orbitals
            // here, since this branch leaves v unchanged.
            for (int g = 1; g <= nt; ++g)
                for (int b = 0; b < d; ++b)
                    for (int a = 0; a < d; ++a) rep[size_t(g - 1)][size_t(b) * d + a] = dot(orb(first + a), image(first + b, g));
        }
        first += d;
    }
}

}  // namespace korvid
