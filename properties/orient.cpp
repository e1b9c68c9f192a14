// Orientation of the localized orbitals of each atom into quasi-atomic orbitals, and the bonding
// analysis of the density matrix over them.
#include "properties/orient.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/matrix.h"
#include "core/printers.h"
#include "core/records/molecule.h"
#include "core/records/optloc.h"
#include "core/run.h"
#include "input/contrl.h"
#include "properties/local.h"
#include "properties/work.h"

namespace korvid {

namespace orient {

// The packed triangle holds each off-diagonal element once, so turning rows and columns together
// takes one pass over the other orbitals k and a separate update of the corner formed by a and b,
// which must differ. The sum of the two diagonal elements is kept: with c = s = 0.7071, diagonals
// 2 and 0 and no coupling, both diagonals become 1 and the coupling becomes 1.
void rot1int(int n, int a, int b, double c, double s, double* p) {
    for (int k = 1; k <= n; ++k) {
        // Elements with one index in the pair turn like a vector. The three elements with both
        // indices in the pair need the two-sided formula after the loop.
        if (k == a || k == b) continue;
        double& pa = p[ltpos(a, k) - 1];
        double& pb = p[ltpos(b, k) - 1];
        const double x = pa, y = pb;
        pa = c * x - s * y;
        pb = s * x + c * y;
    }
    double& aa = p[ltpos(a, a) - 1];
    double& bb = p[ltpos(b, b) - 1];
    double& ab = p[ltpos(a, b) - 1];
    // aa, bb and ab are references into p, so the old values are copied before the first of them
    // is overwritten.
    const double xaa = aa, xbb = bb, xab = ab;
    aa = c * c * xaa - 2 * c * s * xab + s * s * xbb;
    bb = s * s * xaa + 2 * c * s * xab + c * c * xbb;
    ab = c * s * (xaa - xbb) + (c * c - s * s) * xab;
}

void initt(double* t, int n) {
    std::fill(t, t + int64_t(n) * n, 0.0);
    for (int i = 0; i < n; ++i) t[i + int64_t(n) * i] = 1.0;
}

// Linear scan for the first block whose successor starts after i. With first = {1, 3, 4}, position
// 3 fails 3 < 3 and passes 3 < 4, giving block 1. A position past the end falls into the last
// block, and with no blocks the result is -1.
int Blocks::block_of(int i) const {
    for (int k = 0; k < nblock(); ++k)
        if (i < first[size_t(k + 1)]) return k;
    return nblock() - 1;
}

// The list of an orbital decides its fate in atom_order: exactly one atom puts it into that atom's
// block, while two or more atoms, or none, make it a multi-centre orbital. Atoms are numbered from
// 1 in the lists although pop is indexed from 0.
std::vector<std::vector<int32_t>> major_atoms(const double* pop, int nloc, int nat, bool one_atom) {
    std::vector<std::vector<int32_t>> major(static_cast<size_t>(nloc));
    for (int k = 0; k < nloc; ++k) {
        if (one_atom) {
            // The strict comparison keeps the lower-numbered atom on a tie. Without atoms the list
            // stays empty.
            int best = 0;
            for (int a = 1; a < nat; ++a)
                if (std::abs(pop[k + int64_t(nloc) * a]) > std::abs(pop[k + int64_t(nloc) * best])) best = a;
            if (nat > 0) major[size_t(k)].push_back(best + 1);
        } else {
            // The signed population is tested here, so a large negative one does not count.
            // Populations 0.55, 0.40 and 0.05 give atoms 1 and 2; 0.25 on each of four atoms gives
            // an empty list.
            for (int a = 0; a < nat; ++a)
                if (pop[k + int64_t(nloc) * a] > 0.3) major[size_t(k)].push_back(a + 1);
        }
    }
    return major;
}

// Example with two atoms and major = {2}, {1}, {1,2}, {1}: atom 1 takes orbitals 2 and 4, atom 2
// takes orbital 1, and orbital 3 goes last. That gives order = 2, 4, 1, 3, first = 1, 3, 4, 5,
// atom = 1, 2, 0, one angle and one multi-centre orbital.
void atom_order(const std::vector<std::vector<int32_t>>& major, int nat, std::vector<int32_t>& order, Blocks& b) {
    const int nloc = int(major.size());
    order.clear();
    b = Blocks{};
    for (int a = 1; a <= nat; ++a) {
        const int before = int(order.size());
        for (int k = 0; k < nloc; ++k)
            if (major[size_t(k)].size() == 1 && major[size_t(k)][0] == a) order.push_back(k + 1);
        const int n = int(order.size()) - before;
        // An atom without orbitals of its own gets no block, so block numbers and atom numbers
        // differ in general and atom[k] must be used to go from one to the other.
        if (n > 0) {
            b.first.push_back(before + 1);
            b.atom.push_back(a);
            b.nangles += n * (n - 1) / 2;
        }
    }
    for (int k = 0; k < nloc; ++k)
        if (major[size_t(k)].size() != 1) {
            // The size after the push is the position from 1 of the orbital just added, which is
            // where its one-orbital block starts.
            order.push_back(k + 1);
            b.first.push_back(int32_t(order.size()));
            b.atom.push_back(0);
            ++b.nmulti;
        }
    // The closing entry lets the end of each block be read as first[k + 1] - 1, the last block
    // included.
    b.first.push_back(nloc + 1);
}

// The new matrix is built in q because an element of p may still be needed after its place has
// been refilled. ltpos orders its two indices itself, so order may reverse a pair.
void permute_packed(double* p, int n, const std::vector<int32_t>& order) {
    std::vector<double> q(size_t(n) * (n + 1) / 2);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j)
            q[size_t(ltpos(i, j) - 1)] = p[ltpos(order[size_t(i - 1)], order[size_t(j - 1)]) - 1];
    std::copy(q.begin(), q.end(), p);
}

namespace {

// Exchanges two orbitals in p and the matching columns of t, so that t still describes how the
// orbitals of p arise from the starting ones.
void swap_orbitals(int nloc, int a, int b, double* p, double* t) {
    if (a == b) return;
    std::vector<int32_t> order(static_cast<size_t>(nloc));
    for (int i = 0; i < nloc; ++i) order[size_t(i)] = i + 1;
    std::swap(order[size_t(a - 1)], order[size_t(b - 1)]);
    permute_packed(p, nloc, order);
    std::swap_ranges(t + int64_t(nloc) * (a - 1), t + int64_t(nloc) * a, t + int64_t(nloc) * (b - 1));
}

}  // namespace

// Throughout, p equals t(transposed) * p0 * t, with p0 the matrix passed in; every rotation, swap
// and sign change is therefore made on both. Multi-centre orbitals sit in blocks of one, so they
// are not rotated, but their couplings still count in the sums that steer the others.
int orien(const Blocks& b, int nloc, double* p, double* t, double cvgloc, int limit) {
    initt(t, nloc);
    const int nb = b.nblock();
    int sweeps = 0;
    for (;;) {
        // The count includes the last sweep, which finds nothing to rotate, so orbitals that are
        // already converged return 1. When the limit is passed, p and t are left partly rotated.
        if (++sweeps > limit) return -1;
        bool rotated = false;
        for (int k = 0; k < nb; ++k) {
            const int lo = b.first[size_t(k)], hi = b.first[size_t(k + 1)] - 1;
            for (int f = lo; f < hi; ++f)
                for (int l = f + 1; l <= hi; ++l) {
                    // For x = p(f,i) and y = p(l,i), s4 is the real part of (x + iy)^4 and s3 a
                    // quarter of its imaginary part, summed over orbitals outside the block. A
                    // turn by theta multiplies that sum by a phase of 4 theta, and the sum of x^4
                    // + y^4 is largest when the result is real and positive.
                    double s4 = 0, s3 = 0;
                    for (int i = 1; i <= nloc; ++i) {
                        if (i >= lo && i <= hi) continue;
                        const double x = p[ltpos(f, i) - 1], y = p[ltpos(l, i) - 1];
                        s4 += x * x * x * x - 6 * x * x * y * y + y * y * y * y;
                        s3 += x * y * (x * x - y * y);
                    }
                    const double o = s4 / 4, r = std::sqrt(s3 * s3 + o * o);
                    // Here the fourth-power sum does not depend on the angle, or the couplings are
                    // negligible, so the direction would be numerical noise.
                    if (r < 1.0e-8) continue;
                    // Example with one coupling pair x = y = 1: s4 = -4, s3 = 0, o = -1, r = 1, so
                    // theta = pi/4. The couplings become 1.414 and 0, and the fourth-power sum
                    // rises from 2 to 4. The quarter keeps theta between -pi/4 and pi/4.
                    const double theta = 0.25 * std::atan2(s3 / r, o / r);
                    if (std::abs(theta) < cvgloc) continue;
                    rotated = true;
                    // rot1int forms c x - s y, so the minus sign in s turns this into cos(theta) x
                    // + sin(theta) y, the direction that theta was derived for.
                    const double c = std::cos(theta), s = -std::sin(theta);
                    rot1int(nloc, f, l, c, s, p);
                    double* tf = t + int64_t(nloc) * (f - 1);
                    double* tl = t + int64_t(nloc) * (l - 1);
                    for (int i = 0; i < nloc; ++i) {
                        const double x = tf[i], y = tl[i];
                        tf[i] = c * x - s * y;
                        tl[i] = s * x + c * y;
                    }
                }
        }
        if (!rotated) break;
    }
    // Within a block the most populated orbital comes first.
    for (int k = 0; k < nb; ++k) {
        const int lo = b.first[size_t(k)], hi = b.first[size_t(k + 1)] - 1;
        for (int i = lo; i < hi; ++i) {
            int best = i;
            // A selection sort on the diagonal of p, which is read afresh after each swap. Equal
            // populations keep their order because the comparison is strict.
            for (int j = i + 1; j <= hi; ++j)
                if (p[ltpos(j, j) - 1] > p[ltpos(best, best) - 1]) best = j;
            swap_orbitals(nloc, i, best, p, t);
        }
    }
    // Phases: the largest coupling of each orbital to another block is made positive by turning the
    // other orbital round.
    for (int k = 0; k < nb; ++k) {
        const int lo = b.first[size_t(k)], hi = b.first[size_t(k + 1)] - 1;
        for (int e = lo; e <= hi; ++e) {
            int g = 0;
            // Starting below zero makes sure that some g is chosen even if all outside couplings
            // vanish. g stays 0 only when there is no orbital outside the block.
            double big = -1;
            for (int i = 1; i <= nloc; ++i) {
                if (i >= lo && i <= hi) continue;
                if (std::abs(p[ltpos(e, i) - 1]) > big) big = std::abs(p[ltpos(e, i) - 1]), g = i;
            }
            if (g == 0 || p[ltpos(e, g) - 1] >= 0) continue;
            // Turning g round changes the sign of its row and column but not of its diagonal
            // element, which would change sign twice. Couplings of g inside its own block change
            // as well, so the signs reached depend on the order in which e runs.
            for (int i = 1; i <= nloc; ++i)
                if (i != g) p[ltpos(g, i) - 1] = -p[ltpos(g, i) - 1];
            double* tg = t + int64_t(nloc) * (g - 1);
            for (int i = 0; i < nloc; ++i) tg[i] = -tg[i];
        }
    }
    return sweeps;
}

// Reduces the bonding of orbital i to a two-orbital problem. Its partner is the normalized sum of
// all orbitals outside its block, weighted by their couplings to i. The 2 x 2 density has pop and
// comp on the diagonal and acbo off it, and the remaining columns follow from its eigenvalues and
// bounds.
BondRow bond_row(const Blocks& b, int nloc, const double* p, int i) {
    const int k0 = b.block_of(i);
    const int lo = b.first[size_t(k0)], hi = b.first[size_t(k0 + 1)] - 1;
    auto outside = [&](int k) { return k < lo || k > hi; };
    BondRow r;
    r.pop = p[ltpos(i, i) - 1];
    double s = 0, rr = 0;
    for (int k = 1; k <= nloc; ++k) {
        if (!outside(k)) continue;
        const double pik = p[ltpos(i, k) - 1], a = std::abs(pik);
        if (a > 0.5)
            ++r.nb1;
        else if (a > 0.2)
            ++r.nb2;
        s += pik * pik;
        // rr / s is the population of the partner orbital: the outside part of the density taken
        // between the coupling vector and itself, divided by that vector's squared length s.
        for (int m = 1; m <= nloc; ++m)
            if (outside(m)) rr += pik * p[ltpos(k, m) - 1] * p[ltpos(m, i) - 1];
    }
    double f = 0, x = 0;
    // Below this limit the partner orbital has no defined direction and rr / s would divide by
    // almost nothing, so comp and acbo keep their zeros.
    if (s >= 1.0e-8) {
        r.comp = rr / s;
        r.acbo = std::sqrt(s);
        f = 0.25 * (r.pop - r.comp) * (r.pop - r.comp);
        x = r.acbo / std::sqrt(r.acbo * r.acbo + f);
    }
    // g is the mean of the two populations and f the square of half their difference, so the
    // eigenvalues are g + w and g - w. Keeping them between 0 and 2 requires acbo^2 <= g^2 - f and
    // acbo^2 <= (2 - g)^2 - f, which is where mxbo comes from. For pop = comp = 1 and acbo = 0.9:
    // mxbo = 1, 90 percent, t11 = t21 = 0.7071, occupations 1.9 and 0.1.
    const double g = 0.5 * (r.pop + r.comp);
    // A lone orbital (no coupling) has no bond to form: its bound and percentage are zero.
    r.mxbo = std::sqrt(std::max(0.0, std::min(g * g - f, (2 - g) * (2 - g) - f)));
    r.percent = r.mxbo > 0 ? 100 * r.acbo / r.mxbo : 0.0;
    // Rounding can lift x just above 1, where asin would give NaN.
    const double half = 0.5 * std::asin(std::min(1.0, x));
    r.t11 = std::cos(half);
    r.t21 = std::sin(half);
    const double w = std::sqrt(f + r.acbo * r.acbo);
    r.nplus = g + w;
    r.nminus = g - w;
    return r;
}

}  // namespace orient

namespace {

using orient::Blocks;
using orient::ltpos;

bool master() { return PAR.maswrk != 0; }
void rd(double* v, int64_t len, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }
void wr(const double* v, int64_t len, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }

std::string symbol(int a) {
    // Blanks are stripped from both ends before the cut to two characters, so a padded name still
    // yields its leading letters. The index a counts from 1.
    std::string s = RUNLAB.anam[size_t(a)].str();
    while (!s.empty() && s.back() == ' ') s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    return s.substr(0, 2);
}

// The head of a block: the atom's symbol and number, or BD and the position of a multi-centre orbital.
std::string block_head(const Blocks& b, int k) {
    // Both forms are five characters wide, the width that oripri leaves blank on the further rows
    // of a block. A multi-centre block holds one orbital, so its first position names it.
    if (b.atom[size_t(k)] == 0) return fformat("('BD',I3)", {b.first[size_t(k)]});
    return fformat("(A2,I3)", {symbol(b.atom[size_t(k)]), b.atom[size_t(k)]});
}

// The density over the oriented orbitals in bands of whole blocks, each at most 85 characters wide.
void oripri(int iw, const Blocks& b, const double* p) {
    const int nb = b.nblock();
    auto width = [&](int k) { return 3 + 6 * (b.first[size_t(k + 1)] - b.first[size_t(k)]); };
    int k0 = 0;
    while (k0 < nb) {
        // The first block goes into the band whatever its width, which guarantees that k0
        // advances. With blocks of four orbitals, each 27 wide, the band grows 35, 62 and would
        // reach 89, so two blocks share a band.
        int k1 = k0, w = 8 + width(k0);
        while (k1 + 1 < nb && w + width(k1 + 1) <= 85) w += width(++k1);
        std::string head(8, ' '), rule(8, ' '), pos(8, ' ');
        for (int k = k0; k <= k1; ++k) {
            const int n = b.first[size_t(k + 1)] - b.first[size_t(k)];
            std::string h = block_head(b, k);
            h.resize(size_t(6 * n), ' ');
            head += " | " + h;
            rule += "-+-" + std::string(size_t(6 * n), '=');
            for (int i = b.first[size_t(k)]; i < b.first[size_t(k + 1)]; ++i)
                pos += (i == b.first[size_t(k)] ? " | " : "") + fformat("(I5,1X)", {i});
        }
        fwrite(iw, "(/A)", head);
        fwrite(iw, "(A)", pos);
        fwrite(iw, "(A)", rule);
        for (int r = 0; r < nb; ++r) {
            for (int i = b.first[size_t(r)]; i < b.first[size_t(r + 1)]; ++i) {
                std::string line =
                    (i == b.first[size_t(r)] ? block_head(b, r) : std::string(5, ' ')) + fformat("(I3)", {i});
                for (int k = k0; k <= k1; ++k) {
                    line += " | ";
                    for (int j = b.first[size_t(k)]; j < b.first[size_t(k + 1)]; ++j) {
                        const double x = p[ltpos(i, j) - 1];
                        // Small elements become six blanks, the width of a printed number, to keep
                        // the columns aligned. The limit 0.02 is also stated in the heading that
                        // dirlmo prints, so the two must change together.
                        line += std::abs(x) >= 0.02 ? fformat("(F5.2,1X)", {x}) : std::string(6, ' ');
                    }
                }
                while (!line.empty() && line.back() == ' ') line.pop_back();
                fwrite(iw, "(A)", line);
            }
            if (r + 1 < nb) fwrite(iw, "(A)", std::string(size_t(8), '-'));
        }
        k0 = k1 + 1;
    }
}

void orianal(int iw, const Blocks& b, int nloc, const double* p) {
    const int nb = b.nblock();
    fwrite(iw, "(/1X,'BONDING CHARACTERISTICS OF ORIENTED LOCALIZED MOS')");
    fwrite(iw,
           "(/1X,'OLMO,COMP: POPULATION OF THE ORIENTED ORBITAL AND OF ITS COMPLEMENTARY ORBITAL'/"
           "1X,'MXBO     : LARGEST BOND ORDER THESE POPULATIONS ALLOW'/"
           "1X,'ACBO     : ACTUAL BOND ORDER, THE ROOT OF THE SUMMED SQUARED COUPLINGS'/"
           "1X,'%        : ACBO AS A PERCENTAGE OF MXBO'/"
           "1X,'NOBDS    : NUMBER OF COUPLINGS ABOVE 0.5 / BETWEEN 0.2 AND 0.5'/"
           "1X,'T11,T21  : COEFFICIENTS OF THE ORBITAL AND ITS COMPLEMENT IN THE BONDING ORBITAL'/"
           "1X,'N+,N-    : OCCUPATIONS OF THE BONDING AND ANTIBONDING ORBITALS')");
    // Multi-centre orbitals belong to no single atom. With any present, sums over atom blocks
    // would leave out their electrons, so the atomic table is printed only without them.
    if (b.nmulti == 0) {
        fwrite(iw, "(/1X,'ATOM   POPULATION')");
        for (int k = 0; k < nb; ++k) {
            double sum = 0;
            for (int i = b.first[size_t(k)]; i < b.first[size_t(k + 1)]; ++i) sum += p[ltpos(i, i) - 1];
            fwrite(iw, "(1X,I3,1X,A2,F10.4)", b.atom[size_t(k)], symbol(b.atom[size_t(k)]), sum);
        }
    }
    fwrite(iw, "(/1X,'  ORBITAL  OLMO   COMP |  MXBO   ACBO     %   NOBDS | T11   T21   N+    N-')");
    for (int k = 0; k < nb; ++k)
        for (int i = b.first[size_t(k)]; i < b.first[size_t(k + 1)]; ++i) {
            const orient::BondRow r = orient::bond_row(b, nloc, p, i);
            // Both labels are seven characters wide, which keeps the columns under the heading.
            const std::string label = b.atom[size_t(k)] == 0
                                          ? std::string(" BD    ")
                                          : fformat("(1X,I3,1X,A2)", {b.atom[size_t(k)], symbol(b.atom[size_t(k)])});
            fwrite(
                iw, "(A,I3,A)", label, i,
                fformat("(1X,F4.2,3X,F4.2,1X,' |  ',F4.2,3X,F4.2,1X,'  ',F4.1,' ',2X,I1,'/',I1,2X,'| ',F4.2,2X,F4.2,2X,"
                        "F4.2,2X,F4.2)",
                        {r.pop, r.comp, r.mxbo, r.acbo, r.percent, r.nb1, r.nb2, r.t11, r.t21, r.nplus, r.nminus}));
        }
}

}  // namespace

void dirlmo() {
    const int iw = IOFILE.iw, num = INFOA.num, nat = INFOA.nat;
    const bool m = master();
    if (m) fwrite(iw, "(/10X,50('-')/10X,'  ORIENTATION OF LOCALIZED ORBITALS: QUASI-ATOMIC'/10X,50('-'))");
    int ncore = 0, nclosed = 0, nopen = 0, nocc = 0;
    lmopsi(1, ncore, nclosed, nopen, nocc);
    const int nout = OPTLOC.nouta, nloc = std::max(0, nocc - nout);
    const int64_t n2 = int64_t(num) * num, l2 = prop::packed_size(num), lp = prop::packed_size(nloc);
    // The terms are the lengths of the eight work arrays carved from the pool further down: c, cm,
    // s, spack, p, t, pop and sc. A new array needs its length here as well as its pointer there.
    const int64_t words = 3 * n2 + l2 + lp + int64_t(nloc) * nloc + int64_t(nloc) * nat + num;
    if (m) fwrite(iw, "(/1X,'THIS ORIENTATION REQUIRES',I10,' WORDS OF MEMORY.')", words);
    prop::PoolWork pool(words);
    // A check run leaves after the memory request and before any record is read.
    if (RUNOPT.exetyp == "CHECK") return;
    if (m) {
        fwrite(iw, "(/1X,'THIS WAVEFUNCTION HAS',I4,' OCCUPIED ORBITALS',' OF WHICH',I4,' ARE CORE.')", nocc, ncore);
        if (WFNOPT.scftyp == "UHF") fwrite(iw, "(1X,'ONLY ALPHA LOCALIZED ORBITALS WILL BE ORIENTED')");
    }
    double* c = pool.at(0);
    double* cm = c + n2;
    double* s = cm + n2;
    double* spack = s + n2;
    double* p = spack + l2;
    double* t = p + lp;
    double* pop = t + int64_t(nloc) * nloc;
    double* sc = pop + int64_t(nloc) * nat;
    rd(c, n2, locrec::LMOA);
    rd(p, lp, 285);
    if (m && nout > 0) {
        fwrite(iw, "(/1X,'THERE WERE',I3,' ORBITALS FROZEN IN THE ','LOCALIZATION.  THESE ARE: ')", nout);
        fwrite(iw, "(1X,15I4)", std::span<const int32_t>(OPTLOC.moouta.data() + 1, size_t(nout)));
        fwrite(iw,
               "(1X,'THEY WILL BE MOVED TO THE BEGINNING OF THE ','ORBITAL LIST'/1X,"
               "'AND OMITTED FROM THE ORIENTATION ANALYSIS.')");
    }

    // The frozen orbitals first, in their list order, then the other occupied ones, then the rest.
    {
        // Columns are copied from c to cm, not moved in place, because the source order is needed
        // until the end. taken stops a frozen orbital from being copied again among the occupied
        // ones. moouta must therefore list distinct occupied orbitals, so that the columns fill cm
        // exactly.
        std::vector<char> taken(size_t(num) + 1, 0);
        int col = 0;
        auto put = [&](int k) {
            std::copy(c + int64_t(num) * (k - 1), c + int64_t(num) * k, cm + int64_t(num) * col++);
            taken[size_t(k)] = 1;
        };
        for (int n = 1; n <= nout; ++n) put(OPTLOC.moouta[size_t(n)]);
        for (int k = 1; k <= nocc; ++k)
            if (!taken[size_t(k)]) put(k);
        for (int k = nocc + 1; k <= num; ++k) put(k);
    }

    // Mulliken populations of each non-frozen orbital on each atom.
    rd(spack, l2, 12);
    // The overlap comes packed and is expanded to a square for dgemm. sc then holds S * c for one
    // orbital, and c(mu) * sc(mu) is the share of basis function mu, added to the atom that
    // carries its shell.
    cpytsq(spack, s, num, 1);
    for (int k = 0; k < nloc; ++k) {
        const double* ck = cm + int64_t(num) * (nout + k);
        dgemm('N', 'N', num, 1, num, s, num, ck, num, sc, num);
        for (int a = 0; a < nat; ++a) pop[k + int64_t(nloc) * a] = 0.0;
        for (int sh = 1; sh <= NSHEL.nshell; ++sh) {
            const int a = NSHEL.katom[size_t(sh)] - 1;
            // A shell covers kmax - kmin + 1 functions and last is inclusive: kloc = 5, kmin = 2,
            // kmax = 4 gives indices 4 to 6.
            const int first = NSHEL.kloc[size_t(sh)] - 1,
                      last = first + NSHEL.kmax[size_t(sh)] - NSHEL.kmin[size_t(sh)];
            for (int mu = first; mu <= last; ++mu) pop[k + int64_t(nloc) * a] += ck[mu] * sc[mu];
        }
    }
    if (m) {
        fwrite(iw,
               "(/1X,'** MULLIKEN ATOMIC POPULATIONS FOR EACH NON-FROZEN ','LOCALIZED ORBITAL **'/1X,"
               "'POPULATIONS SUM TO 1 E- PER ORBITAL, AND SO ARE',' STRICTLY FOR THE'/1X,"
               "'PURPOSE OF ASSIGNING ORBITALS TO ATOMS OR BONDS.')");
        for (int a0 = 0; a0 < nat; a0 += 9) {
            const int a1 = std::min(nat, a0 + 9);
            std::string head = " ATOM  ";
            for (int a = a0; a < a1; ++a) head += fformat("(I4,1X,A2)", {a + 1, symbol(a + 1)});
            fwrite(iw, "(/A)", head);
            for (int k = 0; k < nloc; ++k) {
                std::vector<double> row;
                for (int a = a0; a < a1; ++a) row.push_back(pop[k + int64_t(nloc) * a]);
                fwrite(iw, "(1X,I3,3X,100F7.3)", k + 1, row);
            }
        }
    }
    // For BONDANAL each orbital goes to one atom, so no multi-centre orbital arises and orianal
    // prints its atomic table.
    const auto major = orient::major_atoms(pop, nloc, nat, RUNOPT.runtyp == "BONDANAL");
    std::vector<int32_t> order;
    Blocks b;
    orient::atom_order(major, nat, order, b);
    if (m) {
        // The 0.30 printed here is a separate literal from the 0.3 that major_atoms tests.
        fwrite(iw, "(/1X,'** ATOMIC POPULATIONS GREATER THAN ',F4.2,' ARE CONSIDERED MAJOR **')", 0.30);
        fwrite(iw, "(/1X,'LMO',3X,'MAJOR CONTRIBUTIONS FROM ATOM(S)')");
        for (int k = 0; k < nloc; ++k) {
            std::string line = fformat("(1X,I3,3X)", {k + 1});
            for (int a : major[size_t(k)]) line += fformat("(I4,1X,A2)", {a, symbol(a)});
            fwrite(iw, "(A)", line);
        }
        fwrite(iw, "(/1X,'NO OF LMOS INVOLVING MORE THAN ONE ATOM =',I3)", b.nmulti);
        if (b.nmulti > 0) {
            std::vector<int32_t> multi;
            for (int k = 0; k < nloc; ++k)
                if (major[size_t(k)].size() != 1) multi.push_back(k + 1);
            fwrite(iw, "(1X,'THESE ARE LMOS :',20I4)", multi);
            fwrite(iw,
                   "(1X,'THESE WILL BE MOVED TO THE END OF THE NON-FROZEN LMO LIST'/1X,"
                   "'AND REMOVED FROM THE ORIENTATION PROCEDURE.'/1X,"
                   "'REMAINING ORBITALS WILL BE REORDERED ACCORDING TO WHICH ATOM'/1X,"
                   "'THEY BELONG TO, I.E. LMOS ON ATOM 1 COME FIRST, ETC..')");
        } else {
            fwrite(iw,
                   "(1X,'LMOS WILL BE REORDERED ACCORDING TO WHICH ATOM THEY BELONG TO'/1X,"
                   "'I.E. LMOS ON ATOM 1 COME FIRST, ETC..')");
        }
    }
    {
        // Source and target columns overlap within cm, hence the buffer. The orbitals and p get
        // the same order, so from here on position i of the blocks is row i of p and column nout +
        // i of cm.
        std::vector<double> cols(size_t(num) * nloc);
        for (int k = 0; k < nloc; ++k)
            std::copy(cm + int64_t(num) * (nout + order[size_t(k)] - 1), cm + int64_t(num) * (nout + order[size_t(k)]),
                      cols.begin() + int64_t(num) * k);
        std::copy(cols.begin(), cols.end(), cm + int64_t(num) * nout);
        orient::permute_packed(p, nloc, order);
    }

    const double cvgloc = OPTLOC.cvgloc;
    // A maxloc of exactly 250 becomes 100000 sweeps; other values pass unchanged, so 251 stays
    // 251.
    const int limit = OPTLOC.maxloc == 250 ? 100000 : OPTLOC.maxloc;
    if (m) {
        fwrite(iw, "(/1X,40('*')/1X,'ORIENTING FIRST ',I3,' NON-FROZEN ORBITALS'/1X,40('*'))", nloc - b.nmulti);
        fwrite(iw, "(1X,'ROTATION ANGLES WILL BE CONVERGED TO ',1P,E9.2)", cvgloc);
        fwrite(iw, "(1X,'NUMBER OF ANGLES IN A SWEEP = ',I6)", b.nangles);
    }
    // t refers to the reordered orbitals, so the columns of cm and p must already be in block
    // order at this point.
    const int sweeps = orient::orien(b, nloc, p, t, cvgloc, limit);
    if (sweeps < 0) {
        if (m) {
            fwrite(iw, "(1X,46('*'))");
            lwrite(iw, "ORBITALS NOT CONVERGED AFTER", limit, " ITERS.");
            fwrite(iw, "(1X,46('*'))");
        }
        abrt();
    }
    if (m) {
        fwrite(iw, "(1X,' -- NUMBER OF SWEEPS REQUIRED FOR CONVERGENCE =',I5)", sweeps);
        fwrite(iw,
               "(/1X,60('-')/1X,'DENSITY MATRIX FOR QUASI-ATOMIC AND BONDING ORBITALS'/1X,60('-')/1X,"
               "'ONLY ELEMENTS BIGGER THAN ',F4.2,' ARE PRINTED'/1X,"
               "'BE SURE TO CHECK ORBITAL PHASES OF THE -ORIENTED',' ORBITALS- USING GLAVENTOR.'/1X,"
               "'IF ANY ORBITAL HAS AN UNDESIRED PHASE, CHANGE THE',' SIGN OF ITS ENTIRE -ROW-'/1X,"
               "'AND -COLUMN- IN THE DENSITY MATRIX BELOW, THUS LEAVING',' DIAGONAL POPULATIONS'/1X,"
               "'AS POSITIVE NUMBERS.')",
               0.02);
        oripri(iw, b, p);
        fwrite(iw, "(/1X,60('-')/1X,'BONDING ANALYSIS'/1X,60('-'))");
        orianal(iw, b, nloc, p);
    }

    // The oriented orbitals replace the localized ones.
    if (nloc > 0) {
        // dgemm must not write over its own input, so the product goes through rot. t already
        // contains the sort by population and the phases, so these columns match p. The frozen and
        // the unoccupied columns stay as they are.
        std::vector<double> rot(size_t(num) * nloc);
        dgemm('N', 'N', num, nloc, nloc, cm + int64_t(num) * nout, num, t, nloc, rot.data(), num);
        std::copy(rot.begin(), rot.end(), cm + int64_t(num) * nout);
    }
    if (m) {
        fwrite(iw, "(/10X,'ORIENTED LOCALIZED ORBITALS')");
        prsql(cm, nocc, num, num);
        const int ip = IOFILE.ip;
        fwrite(ip, "(A)", "ORIENTED LOCALIZED ORBITALS");
        fwrite(ip, "(A)", " $VEC");
        pusql(cm, nocc, num, num);
        fwrite(ip, "(A)", " $END");
    }
    // Record 286 takes the full square, with frozen, oriented and remaining orbitals in that
    // order, while 287 holds the packed density over the non-frozen ones only. Both calls stand
    // outside the master test.
    wr(cm, n2, 286);
    wr(p, lp, 287);
    if (m) fwrite(iw, "(/1X,'... DONE WITH ORIENTATION ...')");
    timit(1);
}

}  // namespace korvid
