// Set-up pieces of the coupled-perturbed MCSCF driver: the orbital-rotation index, the block
// distribution of determinants and rotations over the processes, the selection of the states
// that take part, and the active two-particle density read from its integral-style file.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "ci/detci.h"
#include "core/daf.h"
#include "core/ecp.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/pool.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"
#include "response/cpmcscf.h"

namespace korvid {

// Only active-core and virtual-occupied pairs get a number. Core-core, active-active and diagonal
// entries, and orbitals above nqmt, stay 0, so a reader must treat 0 as no rotation. With ncore 1,
// nact 2, nqmt 4 the pairs (2,1), (3,1), (4,1), (4,2), (4,3) become 1 to 5, and 5 is returned.
int fmpair(std::vector<int32_t>& irot, int num, int ncore, int nact, int nqmt) {
    irot.assign(size_t(num) * num, 0);
    const int norb = ncore + nact;
    int n = 0;
    auto put = [&](int p, int q) {
        ++n;
        irot[size_t(p - 1) + size_t(num) * (q - 1)] = n;
        irot[size_t(q - 1) + size_t(num) * (p - 1)] = -n;
    };
    for (int p = ncore + 1; p <= norb; ++p)
        for (int q = 1; q <= ncore; ++q) put(p, q);
    for (int p = norb + 1; p <= nqmt; ++p)
        for (int q = 1; q <= norb; ++q) put(p, q);
    return n;
}

// The first n % nproc ranks take one item more than the rest. For n = 10 on 4 processes the blocks
// are 1..3, 4..6, 7..8 and 9..10, with largest 3. When n < nproc, the later ranks get last = first
// - 1, an empty block.
ItemRange block_range(int n, int nproc, int rank) {
    ItemRange r;
    const int q = n / nproc, m = n % nproc;
    if (rank < m) {
        r.first = rank * q + rank + 1;
        r.last = r.first + q;
    } else {
        r.first = m * (q + 1) + q * (rank - m) + 1;
        r.last = m * (q + 1) + q * (rank - m + 1);
    }
    r.largest = m > 0 ? q + 1 : q;
    return r;
}

StateSelection select_states(int nstate, int iroot, bool pures, const double* wstate, const double* spin,
                             double target_spin) {
    StateSelection s;
    int taking = 0;
    for (int root = 1; root <= nstate; ++root) {
        // A root of the wrong spin is passed over before the count goes up, so it uses up no
        // weight.
        if (pures && std::abs(spin[root - 1] - target_spin) > 0.03) continue;
        ++taking;
        // With pures set, weights follow the order of the matching roots, not the root number:
        // spins 0, 1, 0 with target 0 and weights 0.5, 0.5, 0 select roots 1 and 3 at 0.5 each.
        const double w = wstate[pures ? taking - 1 : root - 1];
        if (w == 0.0) continue;
        s.roots.push_back(root);
        s.weights.push_back(w);
        // iroot counts the roots taking part, zero-weight ones included, while iroot_pos counts
        // selected roots only. If iroot itself has zero weight, the position stays 0.
        if (taking == iroot) s.iroot_pos = int(s.roots.size());
    }
    return s;
}

void gttpdm(int unit, int nact, int nintmx, int labsiz, double* gam) {
    const int64_t nact2 = int64_t(nact) * (nact + 1) / 2, nact4 = nact2 * (nact2 + 1) / 2;
    std::fill(gam, gam + nact4, 0.0);
    // Packs two indices from 1 in either order: (2,3) and (3,2) both give 5. Applied twice, it
    // addresses a pair of pairs.
    auto pair = [](int64_t a, int64_t b) { return a >= b ? a * (a - 1) / 2 + b : b * (b - 1) / 2 + a; };
    if (PAR.maswrk) {
        // The flag is shared by the whole run, so its value is kept here and put back after the
        // last rewind.
        const int32_t dsk = PAR.dskwrk;
        PAR.dskwrk = 0;
        seqrew(unit);
        std::vector<double> vbuf(static_cast<size_t>(nintmx));
        // Room for the labels of either label size: the record reader takes the size of the run.
        std::vector<int32_t> lbuf(static_cast<size_t>(std::max<int64_t>(label_count(2, nintmx, MACHIN.nwdvar), 1)));
        for (;;) {
            int32_t cnt = 0;
            pread(unit, vbuf.data(), lbuf.data(), cnt, nintmx);
            if (cnt == 0) break;
            // The loop below indexes vbuf up to this count. Widening before abs keeps the most
            // negative 32-bit count defined.
            if (std::abs(int64_t(cnt)) > nintmx) {
                fwrite(IOFILE.iw,
                       "(/,1X,'GTTPDM: A RECORD OF THE TWO-PARTICLE DENSITY FILE ON UNIT',I4,' HOLDS',I12,' VALUES, "
                       "MORE THAN NINTMX =',I10)",
                       unit, std::abs(int64_t(cnt)), int64_t(nintmx));
                abrt();
            }
            const int32_t nv = std::abs(cnt);
            for (int32_t e = 0; e < nv; ++e) {
                int i, j, k, l;
                unpack_label(lbuf.data(), e, labsiz, i, j, k, l);
                // Values are assigned, not added, so a repeated label keeps the last value and
                // labels not on file stay zero.
                gam[pair(pair(i, j), pair(k, l)) - 1] = vbuf[size_t(e)];
            }
            // A negative count marks the last record, whose values still had to be stored first; a
            // zero count ends the file without values.
            if (cnt < 0) break;
        }
        seqrew(unit);
        PAR.dskwrk = dsk;
    }
    // Until this broadcast the other processes hold only zeros, so in a parallel run every process
    // has to make the call with the same nact.
    if (PAR.goparr()) pxj_bcast(2960, 'F', gam, nact4, PAR.master);
}

}  // namespace korvid

namespace korvid {

namespace {

int64_t choose(int n, int k) {
    if (k < 0 || k > n) return 0;
    int64_t c = 1;
    // The division is exact at each step because c is then C(n-k+i, i): for C(4,2) it goes 3, then
    // 3*4/2 = 6.
    for (int i = 1; i <= k; ++i) c = c * (n - k + i) / i;
    return c;
}

int64_t ceil_div(int64_t a, int64_t b) { return (a + b - 1) / b; }

// phase is spliced into a quoted literal of the format, so it must not contain an apostrophe.
void table_head(const char* phase) {
    fwrite(
        IOFILE.iw,
        std::string("(/,1X,'") + phase +
            "',/,1X,'FOLLOWING TABLE ILLUSTRATES MEMORY REQUIREMENTS.',/,/,11X,'CONSTANT',7X,'SCALABLE',6X,'TOTAL',/,"
            "1X,'# CPUS',3X,'REPLICATED',5X,'REPLICATED',5X,'MWORDS',/,1X,6(1H-),3X,10(1H-),5X,10(1H-),5X,6(1H-))");
}

}  // namespace

DetCounts matmc2(int num, int nact, int na, int nb, int nirred) {
    DetCounts c;
    c.nstra = choose(nact, na), c.nstrb = choose(nact, nb), c.ndets = c.nstra * c.nstrb;
    const int64_t h = std::max<int64_t>(num, int64_t(nact) * (nact + 1) / 2);
    // Occupied-to-empty replacements of one string: 2 electrons in 4 orbitals give 4.
    const int64_t sa = int64_t(na) * (nact - na), sb = int64_t(nb) * (nact - nb);
    c.iwrk = nb + 3 * c.nstra + h * h + 3 * int64_t(na) + 5 * sa + int64_t(nirred) * (nirred + sa + 6) +
             c.nstrb * (sb + 4) + 45;
    return c;
}

void cpchk1(int64_t v, int nw, int ncoord, int64_t ndets) {
    if (!PAR.maswrk) return;
    table_head("SETTING UP RIGHT-HAND SIDE OF CPMCHF EQUATIONS.");
    // v counts all determinants on one process; what is left after the determinant part is the
    // same for every process count.
    const int64_t per = int64_t(nw) * (ncoord + 2), constant = v - per * ndets;
    for (int p : {1, 2, 4, 8, 16}) {
        const int64_t scalable = per * ceil_div(ndets, p);
        fwrite(IOFILE.iw, "(3X,I2,5X,I10,5X,I10,5X,I4)", p, constant, scalable, ceil_div(constant + scalable, 1000000));
    }
}

void cpchk2(int64_t v, int nw, int nresp, int ncoord, int64_t ndets, int64_t l3) {
    if (!PAR.maswrk) return;
    table_head("SOLVING CPMCHF EQUATIONS USING CG ALGORITHM.");
    for (int p : {1, 2, 4, 8, 16}) {
        const int64_t lp = ceil_div(ndets, p);
        // Words per determinant. The extra one applies only while the local CI block exceeds l3,
        // so f, and with it the constant column, can change from row to row.
        const int64_t f = 2 * int64_t(nresp) + ncoord + 1 + (int64_t(nw) * lp > l3 ? 1 : 0);
        const int64_t scalable = int64_t(nw) * lp * f, constant = v - int64_t(nw) * ndets * f;
        fwrite(IOFILE.iw, "(3X,I2,5X,I10,5X,I10,5X,I4)", p, constant, scalable, ceil_div(constant + scalable, 1000000));
    }
}

}  // namespace korvid

namespace korvid {

int cpmc_skip_flags(std::vector<int32_t>& skip) {
    const int nat = INFOA.nat;
    skip.assign(size_t(3) * nat, 1);
    int nresp = 0;
    for (int i = 1; i <= nat; ++i) {
        // The 0.01 keeps truncation from turning a charge stored as 5.9999 into 5.
        if (int(INFOA.zan[size_t(i)] + 0.01) + ECP2.izcore[size_t(i)] == 0) continue;
        bool highest = true;
        // One atom of each symmetry-equivalent set remains: if atoms 2 and 3 are exchanged, 2 is
        // skipped and 3 solved.
        for (int k = 1; k <= SYMTRY.nt; ++k)
            if (SYMTRY.mapctr[size_t(i)][size_t(k)] > i) highest = false;
        if (!highest) continue;
        for (int x = 0; x < 3; ++x) skip[size_t(3 * (i - 1) + x)] = 0;
        nresp += 3;
    }
    return nresp;
}

}  // namespace korvid

namespace korvid {

void cpmc_check_states(const StateSelection& sel, bool hessian) {
    // A Hessian needs exactly one selected root, so an empty selection is refused too.
    if (sel.roots.size() == 1 || !hessian) return;
    if (PAR.maswrk) fwrite(IOFILE.iw, "(/,1X,'CANNOT PERFORM HESSIAN EVALUATION FOR STATE-','AVERAGED WAVEFUNCTION.')");
    abrt();
}

void cpmc_check_civec(int nstate_file, int64_t ndets_file, int nstate, int64_t ndets) {
    if (nstate_file == nstate && ndets_file == ndets) return;
    if (PAR.maswrk)
        fwrite(IOFILE.iw,
               "(/,1X,'***** ERROR IN -CPMCX- ROUTINE *****',/,1X,'CI EIGENVECTOR FILE HAS DATA FOR NSTATE,NDETS=',I3,"
               "I10,/,1X,'BUT THE PRESENT CALCULATION HAS NSTATE,NDETS=',I3,I10)",
               nstate_file, ndets_file, nstate, ndets);
    abrt();
}

// Both spaces must number their strings alike, since the same (ia, ib) addresses each. c is
// cleared first and so must not overlap v.
void cpmc_full_vector(const DetSpace& irrep, const DetSpace& full, const double* v, double* c) {
    std::fill(c, c + full.ndet, 0.0);
    for (int ia = 1; ia <= full.nstra; ++ia)
        for (int ib = 1; ib <= full.nstrb; ++ib) {
            // A negative address means the determinant is not in the irrep's space; its entry in c
            // stays zero.
            const int64_t at = irrep.at(ia, ib);
            if (at >= 0) c[size_t(full.at(ia, ib))] = v[size_t(at)];
        }
}

}  // namespace korvid
