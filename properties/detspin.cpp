// Alpha and beta densities of determinant CI and MCSCF wave functions, formed from the CI
// vectors for the spin-resolved analyses, and the fold back into the total density.
#include <cmath>
#include <cstring>
#include <vector>

#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "properties/bonds.h"
#include "core/records/detwfn.h"

namespace korvid {

namespace {

// The larger index is taken as the row, so (i,j) and (j,i) share one word: (2,3) becomes (3,2) and
// gives 3*2/2 + 2 - 1 = 4.
int64_t packed_at(int i, int j) {  // 0-based word of (i,j), 1-based indices
    if (i < j) std::swap(i, j);
    return int64_t(i) * (i - 1) / 2 + j - 1;
}

// The table is read with n running fastest, nmax + 1 entries for each k; a k outside 0..n gives 0
// without a look-up.
int choose(const int32_t* table, int nmax, int n, int k) {
    if (n < 0 || k < 0 || k > n) return 0;
    return table[n + (nmax + 1) * k];
}

}  // namespace

// Both determinants must have the same electron counts, so two differing places within one spin
// mean one moved electron. An early return leaves kind 0 although p or q may already be set, so
// test kind before using them.
void detcmp(int nact, int& p, int& q, int& kind, int& count, const int32_t* occai, const int32_t* occbi,
            const int32_t* occaj, const int32_t* occbj) {
    kind = 0;
    count = 0;
    p = q = 0;
    // Position (1-based) of orbital o among the occupied orbitals of occ.
    auto position = [](const int32_t* occ, int o) {
        int n = 0;
        for (int i = 0; i <= o; ++i) n += occ[i];
        return n;
    };
    int nalp = 0, a = 0, b = 0;
    for (int o = 0; o < nact; ++o) {
        if (occai[o] == occaj[o]) continue;
        if (++nalp == 3) return;
        // A differing orbital is occupied in just one of the two strings, and its position is
        // counted there. For 110 against 011, orbital 1 is first in one string and orbital 3
        // second in the other: count 3, phase -1, for the one electron passed.
        const int32_t* has = occai[o] ? occai : occaj;
        if (nalp == 1)
            p = o + 1, b = position(has, o);
        else
            q = o + 1, a = position(has, o);
    }
    int nbet = 0, ab = 0, bb = 0;
    for (int o = 0; o < nact; ++o) {
        if (occbi[o] == occbj[o]) continue;
        // A beta difference on top of an alpha one is more than a single excitation, so kind stays
        // 0.
        if (nalp > 0 || ++nbet == 3) return;
        const int32_t* has = occbi[o] ? occbi : occbj;
        if (nbet == 1)
            p = o + 1, bb = position(has, o);
        else
            q = o + 1, ab = position(has, o);
    }
    if (nbet == 2) {
        kind = 2;
        count = ab + bb;
    } else if (nalp == 2) {
        kind = 1;
        count = a + b;
    }
}

// Builds both densities over core and active orbitals, the diagonal from single determinants and
// the rest from string pairs, then carries them to the basis functions. Coefficients are addressed
// by (alpha string - 1) * nbstr + beta string: with nbstr = 3, alpha string 2 starts at
// determinant 4.
void detspd(const double* c, int ist, int mode) {
    const Detwfn& d = DETWFN;
    const int nact = d.nact, ncore = d.ncore, no = ncore + nact, num = INFOA.num;
    const int64_t l2 = int64_t(num) * (num + 1) / 2, lmo = int64_t(no) * (no + 1) / 2;
    std::vector<int32_t> table((nact + 1) * (nact + 1));
    binom6(table.data(), nact);
    const int nastr = choose(table.data(), nact, nact, d.nalact), nbstr = choose(table.data(), nact, nact, d.nbeact);
    std::vector<double> da(lmo, 0.0), db(lmo, 0.0);
    for (int i = 1; i <= ncore; ++i) da[packed_at(i, i)] = db[packed_at(i, i)] = 1;

    std::vector<int32_t> sa(nact + 1), sb(nact + 1), oai(nact), obi(nact), oaj(nact), obj(nact);
    for (int k = 1; k <= d.ndetsy; ++k) {
        detval(k, d.nalact, d.nbeact, nact, sa.data(), sb.data(), oai.data(), obi.data(), table.data());
        // For a normalised vector these weights sum to 1, so the trace of da becomes ncore +
        // nalact and that of db ncore + nbeact.
        const double w = c[k - 1] * c[k - 1];
        for (int o = 1; o <= nact; ++o) {
            if (oai[o - 1]) da[packed_at(ncore + o, ncore + o)] += w;
            if (obi[o - 1]) db[packed_at(ncore + o, ncore + o)] += w;
        }
    }
    // Alpha strings I < J, each with the first beta string.
    for (int i = 1; i <= nastr; ++i)
        for (int j = i + 1; j <= nastr; ++j) {
            detval((i - 1) * nbstr + 1, d.nalact, d.nbeact, nact, sa.data(), sb.data(), oai.data(), obi.data(),
                   table.data());
            detval((j - 1) * nbstr + 1, d.nalact, d.nbeact, nact, sa.data(), sb.data(), oaj.data(), obj.data(),
                   table.data());
            int p, q, kind, count;
            detcmp(nact, p, q, kind, count, oai.data(), obi.data(), oaj.data(), obj.data());
            if (kind != 1) continue;
            double x = 0;
            // The phase depends on the alpha strings alone, so one comparison serves all beta
            // strings and only the coefficient products are summed.
            for (int b = 1; b <= nbstr; ++b) x += c[(i - 1) * nbstr + b - 1] * c[(j - 1) * nbstr + b - 1];
            // Each unordered pair is met once, and the packed word stands for (p,q) and (q,p)
            // alike, so no factor 2 enters.
            da[packed_at(ncore + p, ncore + q)] += (count % 2 ? -x : x);
        }
    // Beta strings I < J, each with the first alpha string.
    for (int i = 1; i <= nbstr; ++i)
        for (int j = i + 1; j <= nbstr; ++j) {
            // Determinants 1 to nbstr share alpha string 1, so i is here both the determinant and
            // the beta string number.
            detval(i, d.nalact, d.nbeact, nact, sa.data(), sb.data(), oai.data(), obi.data(), table.data());
            detval(j, d.nalact, d.nbeact, nact, sa.data(), sb.data(), oaj.data(), obj.data(), table.data());
            int p, q, kind, count;
            detcmp(nact, p, q, kind, count, oai.data(), obi.data(), oaj.data(), obj.data());
            if (kind != 2) continue;
            double x = 0;
            for (int a = 1; a <= nastr; ++a) x += c[(a - 1) * nbstr + i - 1] * c[(a - 1) * nbstr + j - 1];
            db[packed_at(ncore + p, ncore + q)] += (count % 2 ? -x : x);
        }

    std::vector<double> v(size_t(num) * num), wrk(size_t(num) * num);
    daread(IOFILE.idaf, IOFILE.dir(), v.data(), int64_t(num) * num, PSILVL.level == 0 ? 325 : 15, 0);
    // The transpose puts the orbital index first, as needed to go from no orbitals back to num
    // basis functions.
    trposq(v.data(), num);
    std::vector<double> aoa(l2), aob(l2);
    tftri(aoa.data(), da.data(), v.data(), wrk.data(), num, no, num);
    tftri(aob.data(), db.data(), v.data(), wrk.data(), num, no, num);
    // Adding relies on what records 16 and 20 already hold, so they must be zeroed before the
    // first state, as detspm does.
    if (mode == 1) {
        std::vector<double> old(l2);
        const double wt = d.wstate[ist];
        daread(IOFILE.idaf, IOFILE.dir(), old.data(), l2, 16, 0);
        for (int64_t k = 0; k < l2; ++k) aoa[k] = old[k] + wt * aoa[k];
        daread(IOFILE.idaf, IOFILE.dir(), old.data(), l2, 20, 0);
        for (int64_t k = 0; k < l2; ++k) aob[k] = old[k] + wt * aob[k];
    }
    dawrit(IOFILE.idaf, IOFILE.dir(), aoa.data(), l2, 16, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), aob.data(), l2, 20, 0);
}

void detspm(int32_t& detsw) {
    const Detwfn& d = DETWFN;
    // Ten or more active orbitals clear detsw and leave both records untouched.
    if (d.nact >= 10) {
        detsw = 0;
        return;
    }
    const int num = INFOA.num;
    const int64_t l2 = int64_t(num) * (num + 1) / 2;
    // The total density, put back should no vector of the file give the densities.
    std::vector<double> total(l2), zero(l2, 0.0);
    daread(IOFILE.idaf, IOFILE.dir(), total.data(), l2, 16, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), zero.data(), l2, 16, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), zero.data(), l2, 20, 0);
    if (RUNOPT.exetyp == "CHECK") return;

    const int unit = CIFILS.nft12;
    const int32_t dskwrk = PAR.dskwrk;
    PAR.dskwrk = 0;
    seqrew(unit);
    double head = 0;
    int64_t len = 1;
    sqread(unit, &head, len);
    int32_t counts[2] = {0, 0};
    // The one 8-byte word carries both 32-bit counts. A record of another length leaves them 0,
    // which then fails the determinant count test below.
    if (len == 1) std::memcpy(counts, &head, sizeof counts);
    const int nvec = counts[0], ndets = counts[1];
    if (ndets != d.ndetsy) {
        if (PAR.maswrk) lwrite(6, "NDETS.NE.NCI IN -DETSPM-");
        abrt();
    }
    const bool mcscf = WFNOPT.scftyp == "MCSCF";
    // A triplet (mul = 3) gives S = 1. Possible spins of a given electron count are 1 apart, so
    // the 0.1 margin below separates them.
    const double target = (INFOA.mul - 1) / 2.0;
    std::vector<double> c(std::max(d.ndetsy, 1));
    int counted = 0, used = 0;
    for (int k = 1; k <= nvec; ++k) {
        // The read can change len, so it is set afresh for each vector.
        len = d.ndetsy;
        sqread(unit, c.data(), len);
        if (len == 0) break;
        if (mcscf) {
            if (d.pures != 0 && std::fabs(d.stspin[k] - target) > 0.1) continue;
            // Weights are indexed by the roots kept, not by file position: if spins 1, 0, 1 are
            // filtered for a triplet, vector 3 uses wstate[2].
            ++counted;
            if (d.wstate[counted] == 0) continue;
            detspd(c.data(), counted, 1);
            ++used;
        } else if (k == d.iroot) {
            detspd(c.data(), k, 2);
            ++used;
            break;
        }
    }
    seqrew(unit);
    PAR.dskwrk = dskwrk;
    if (used == 0) {
        // No vector of the file gave the densities: the total density stays as it was.
        dawrit(IOFILE.idaf, IOFILE.dir(), total.data(), l2, 16, 0);
        // Record 20 still holds zeros here, so the sum of both records remains the total density.
        detsw = 0;
    }
}

// Record 20 is not cleared, so a second call would add beta again: 1.5 and 0.5 give 2.0, then 2.5.
void detrst() {
    const int num = INFOA.num;
    const int64_t l2 = int64_t(num) * (num + 1) / 2;
    std::vector<double> a(l2), b(l2);
    daread(IOFILE.idaf, IOFILE.dir(), a.data(), l2, 16, 0);
    daread(IOFILE.idaf, IOFILE.dir(), b.data(), l2, 20, 0);
    for (int64_t k = 0; k < l2; ++k) a[k] += b[k];
    dawrit(IOFILE.idaf, IOFILE.dir(), a.data(), l2, 16, 0);
}

}  // namespace korvid
