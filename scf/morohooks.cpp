// The decomposition hooks of the SCF and guess codes: sizes and counts of a stage's SCF and guess,
// the monomer's $VEC group, and the steps of a constrained SCF in the reference-orbital basis
// (the constrained Fock matrix, the start from the reference orbitals and the back-transformation
// of the orbitals to the AOs).
#include "scf/morohooks.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/records/moinfo.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "scf/guess.h"
#include "scf/scf.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

int nocc(int m) { return MOINFO.nel[m] / 2; }

// The name of monomer m's $VEC group: " $VEC", the character '0' + m and two blanks.
Word8 vec_group(int m) {
    std::string name = " $VEC";
    name += char('0' + m);
    name += "  ";
    return Word8(name);
}

// Position blocks of the reference-orbital basis: the block (0 occupied, 1 virtual) and monomer
// of position p (1-based).
struct Slot {
    int vir, mon;
};
Slot slot_of(int p) {
    const int n = MOINFO.nmono;
    int pos = 0;
    for (int i = 1; i <= n; ++i) {
        pos += MOINFO.nel[i] / 2;
        if (p <= pos) return {0, i};
    }
    for (int i = 1; i <= n; ++i) {
        pos += MOINFO.nbf[i] - MOINFO.nel[i] / 2;
        if (p <= pos) return {1, i};
    }
    return {1, n};
}

bool rvs_stage(int stage) {
    const int n = MOINFO.nmono;
    return stage > 1000 + 2 * n && stage <= 1000 + 3 * n ? true : stage > 1200 + n && stage <= 1200 + 2 * n;
}

}  // namespace

bool moro_constrained_stage(int stage) {
    const int n = MOINFO.nmono;
    return (stage > 2 * n && stage <= 5 * n) || stage > 1000;
}

void strhf(int32_t& num, int32_t& na, int32_t& nb, int32_t& ne, int& ifirst, int& l1s, int& l2s, int& l3s,
           int& constrained) {
    const int stage = MOINFO.nmoro, n = MOINFO.nmono;
    ifirst = 1;
    constrained = 0;
    if (stage == 0 || stage > 1000) {
        num = SVINFO.num, na = SVINFO.na, nb = SVINFO.nb, ne = SVINFO.ne;
    } else if (stage >= 1 && stage <= 5 * n) {
        const int m = moro_monomer(stage, n);
        num = stage <= n ? MOINFO.nbf[m] : SVINFO.num;
        na = nb = nocc(m);
        ne = MOINFO.nel[m];
    }
    if (stage > 2 * n && stage <= 5 * n) {
        constrained = 1;
        const int m = moro_monomer(stage, n);
        for (int k = 1; k < m; ++k) ifirst += nocc(k);
    }
    if (stage > 1000) constrained = 1;
    l1s = SVINFO.num;
    l2s = l1s * (l1s + 1) / 2;
    l3s = l1s * l1s;
}

void stguss(int32_t& na, int& l1, int& l2, int& l3, Word8& guess, int32_t& norder) {
    const int stage = MOINFO.nmoro, n = MOINFO.nmono;
    if (stage == 0) return;
    int m = stage;
    if (stage >= 1 && stage <= n) {
        na = nocc(m);
        l1 = MOINFO.nbf[m];
        l2 = l1 * (l1 + 1) / 2;
        l3 = l1 * l1;
    } else if (stage > n) {
        m = stage - n;
        if (m >= 1 && m <= n) na = nocc(m);
    }
    guess = Word8("HCORE");
    int32_t ieof = 0;
    if (master()) card_rewind(IOFILE.ir);
    fndgrp(IOFILE.ir, vec_group(m), ieof);
    if (ieof == 0) guess = Word8("MOREAD");
    if (norder == 1) {
        norder = 0;
        if (master())
            fwrite(IOFILE.iw, "(' WARNING, MOROKUMA ANALYSIS DOES NOT PERMIT ORBITAL SWITCHING FOR EACH INDIVIDAUL "
                              "MOLECULE.',/,' NORDER IS TURNED OFF')");
    }
}

void strdmo(int& norbs, Word8& group, double* v, int& row_offset, int& nrow, int64_t len) {
    const int stage = MOINFO.nmoro, n = MOINFO.nmono;
    if (stage <= 0 || stage > 2 * n) return;
    const int m = stage <= n ? stage : stage - n;
    norbs = nocc(m);
    nrow = MOINFO.nbf[m];
    row_offset = stage <= n + 1 ? 0 : MOINFO.ioff[m];
    std::fill(v, v + len, 0.0);
    group = vec_group(m);
}

void indden(int l1, int na, int ifirst) {
    std::vector<double> v(size_t(l1) * l1, 0.0), e(l1, 0.0);
    for (int k = 0; k < l1; ++k) v[size_t(k) * l1 + k] = 1;
    dawrit(IOFILE.idaf, IOFILE.dir(), v.data(), int64_t(l1) * l1, scfrec::VECA, 0);
    GuessSwitches quiet;
    iniden(Word8("MOSAVED"), e.data(), 0, &GSSORD.iorder[1], &GSSORD.jorder[1], quiet, na, ifirst);
}

void trmoao(double* d, double* v, const double* c, double* r, int l1) {
    const int rec = rvs_stage(MOINFO.nmoro) ? morec::RVS_ORBITALS : morec::REFERENCE_ORBITALS;
    const int64_t l3 = int64_t(l1) * l1;
    daread(IOFILE.idaf, IOFILE.dir(), v, l3, rec, 0);
    std::copy_n(c, l3, r);
    const double one = 1, zero = 0;
    dgemm_("N", "N", &l1, &l1, &l1, &one, v, &l1, r, &l1, &zero, d, &l1);
    std::copy_n(d, l3, r);
}

void dnmoao(double* d, double* v, const double* c, double* r, const double* occ, int norb, int l1) {
    trmoao(d, v, c, r, l1);
    dmtx(d, r, occ, norb, l1, l1);
}

void edrhf(int32_t& num, int32_t& na, int32_t& nb, int32_t& ne, double e1) {
    if (MOINFO.nmoro != 0) num = SVINFO.num, ne = SVINFO.ne, na = SVINFO.na, nb = SVINFO.nb;
    SVINFO.e1st = e1;
}

// ---- constraints in the reference-orbital basis ---------------------------------------------------

bool ctkeep(int stage, int p, int q) {
    const int n = MOINFO.nmono;
    if (stage <= 2 * n || stage == 100 || stage == 200) return true;
    const int m = moro_stage_monomer(stage, n);
    const Slot a = slot_of(p), b = slot_of(q);
    const bool diag = p == q;
    const bool oo = a.vir == 0 && b.vir == 0, vv = a.vir == 1 && b.vir == 1;
    const bool same = a.mon == b.mon;
    // virtual-occupied: the virtual orbital is a (rows follow the occupied ones).
    if (stage > 2 * n && stage <= 3 * n) {  // mixing into the partners' virtual orbitals
        if (oo) return same;
        if (vv) return same || (a.mon != m && b.mon != m);
        return b.mon == m && a.mon != m;
    }
    if (stage > 3 * n && stage <= 4 * n) {  // rotations among the occupied orbitals
        if (oo) return true;
        if (vv) return diag;
        return false;
    }
    if (stage > 4 * n && stage <= 5 * n) {  // mixing into every virtual orbital
        if (oo) return same;
        if (vv) return true;
        return b.mon == m;
    }
    if (stage == 1000 + m) {  // charge transfer from m, no polarisation
        if (oo) return same && (a.mon == m || diag);
        if (vv) return same ? (a.mon != m || diag) : (a.mon != m && b.mon != m);
        return b.mon == m && a.mon != m;
    }
    if (stage == 1000 + n + m) {  // every occupied orbital into m's virtual ones
        if (oo) return true;
        if (vv) return diag || (a.mon == m && b.mon == m);
        return a.mon == m;
    }
    if (stage == 1000 + 2 * n + m) {  // m's occupied orbitals into every virtual one (RVS)
        if (oo) return diag || (a.mon == m && b.mon == m);
        if (vv) return true;
        return b.mon == m;
    }
    if (stage == 1200 + m) {  // polarisation of m alone
        if (oo || vv) return same && (a.mon == m || diag);
        return a.mon == m && b.mon == m;
    }
    if (stage == 1200 + n + m) {  // relaxation of m alone (RVS)
        if (oo || vv) return diag || (a.mon == m && b.mon == m);
        return a.mon == m && b.mon == m;
    }
    return true;
}

std::vector<double> ctmotr(int stage, const std::vector<double>& f, const std::vector<double>& v, int n) {
    std::vector<double> fv(size_t(n) * n), w(size_t(n) * n);
    const double one = 1, zero = 0;
    dgemm_("N", "N", &n, &n, &n, &one, f.data(), &n, v.data(), &n, &zero, fv.data(), &n);
    dgemm_("T", "N", &n, &n, &n, &one, v.data(), &n, fv.data(), &n, &zero, w.data(), &n);
    const int nm = MOINFO.nmono;
    const int m = moro_stage_monomer(stage, nm);
    const bool split = stage == 1000 + m || stage == 1200 + m;
    for (int p = 1; p <= n; ++p)
        for (int q = 1; q <= p; ++q) {
            double x = 0.5 * (w[size_t(p - 1) + size_t(q - 1) * n] + w[size_t(q - 1) + size_t(p - 1) * n]);
            if (!ctkeep(stage, p, q)) x = 0;
            // The single-monomer blocks of the split stages drop what is below 1e-11.
            if (split && std::fabs(x) < 1e-11 && slot_of(p).mon == slot_of(q).mon) x = 0;
            w[size_t(p - 1) + size_t(q - 1) * n] = w[size_t(q - 1) + size_t(p - 1) * n] = x;
        }
    return w;
}

namespace {

// The split stages (1000+m: charge transfer from m without polarisation; 1200+m: m polarised
// alone) built block by block from the compact reference orbitals of record 315, each vector over
// its own monomer's functions only: no full transformation, and only the diagonal of a block that
// stays diagonal. Elements of a monomer's own (AO-diagonal) blocks below 1e-11 are stored as 0.
void ctmot_split(int stage, double* f, int l1) {
    const int n = MOINFO.nmono, m = moro_stage_monomer(stage, n);
    const bool transfer = stage == 1000 + m;
    int64_t words = 0;
    for (int i = 1; i <= n; ++i) words += int64_t(MOINFO.nbf[i]) * MOINFO.nbf[i];
    std::vector<double> compact(words);
    daread(IOFILE.idaf, IOFILE.dir(), compact.data(), words, morec::COMPACT_ORBITALS, 0);
    // Where each monomer's occupied and virtual vectors and positions begin.
    std::vector<const double*> occ(n + 1), vir(n + 1);
    std::vector<int> pocc(n + 1), pvir(n + 1);
    {
        int64_t at = 0;
        int pos = 0;
        for (int i = 1; i <= n; ++i) {
            occ[i] = compact.data() + at, pocc[i] = pos;
            at += int64_t(MOINFO.nbf[i]) * nocc(i), pos += nocc(i);
        }
        for (int i = 1; i <= n; ++i) {
            vir[i] = compact.data() + at, pvir[i] = pos;
            at += int64_t(MOINFO.nbf[i]) * (MOINFO.nbf[i] - nocc(i)), pos += MOINFO.nbf[i] - nocc(i);
        }
    }
    const int64_t l2 = int64_t(l1) * (l1 + 1) / 2;
    std::vector<double> w(l2, 0.0);
    auto fao = [&](int a, int b) { return a >= b ? f[int64_t(a) * (a + 1) / 2 + b] : f[int64_t(b) * (b + 1) / 2 + a]; };
    // (vectors a of monomer i)^T F(i,k) (vectors b of monomer k) into W at rows pa.., columns pb..;
    // shape 0: every pair (a block below the diagonal of W), 1: the lower triangle of a block on
    // it, 2: its diagonal only.
    auto block = [&](const double* a, int na, int pa, int i, const double* b, int nb, int pb, int k, int shape) {
        const int ni = MOINFO.nbf[i], nk = MOINFO.nbf[k], oi = MOINFO.ioff[i], ok = MOINFO.ioff[k];
        std::vector<double> y(ni);
        for (int c = 0; c < nb; ++c) {
            const double* bc = b + size_t(c) * nk;
            for (int r = 0; r < ni; ++r) {
                double x = 0;
                for (int t = 0; t < nk; ++t) x += fao(oi + r, ok + t) * bc[t];
                y[r] = x;
            }
            const int lo = shape == 0 ? 0 : c, hi = shape == 2 ? c + 1 : na;
            for (int l = lo; l < hi; ++l) {
                const double* al = a + size_t(l) * ni;
                double x = 0;
                for (int r = 0; r < ni; ++r) x += al[r] * y[r];
                if (i == k && std::fabs(x) < 1e-11) x = 0;
                const int p = pa + l, q = pb + c;
                w[int64_t(p) * (p + 1) / 2 + q] = x;
            }
        }
    };
    for (int i = 1; i <= n; ++i) {
        const int no = nocc(i), nv = MOINFO.nbf[i] - no;
        const bool own = i == m;
        block(occ[i], no, pocc[i], i, occ[i], no, pocc[i], i, own ? 1 : 2);
        block(vir[i], nv, pvir[i], i, vir[i], nv, pvir[i], i, (transfer ? !own : own) ? 1 : 2);
    }
    const int nvm = MOINFO.nbf[m] - nocc(m);
    if (!transfer) {
        block(vir[m], nvm, pvir[m], m, occ[m], nocc(m), pocc[m], m, 0);
    } else {
        for (int j = 1; j <= n; ++j) {
            if (j == m) continue;
            block(vir[j], MOINFO.nbf[j] - nocc(j), pvir[j], j, occ[m], nocc(m), pocc[m], m, 0);
            for (int k = 1; k < j; ++k)
                if (k != m) block(vir[j], MOINFO.nbf[j] - nocc(j), pvir[j], j, vir[k], MOINFO.nbf[k] - nocc(k), pvir[k], k, 0);
        }
    }
    std::copy(w.begin(), w.end(), f);
}

}  // namespace

void ctmotr(double* /*w*/, double* f, double* v, double* /*r*/, int l1) {
    const int stage = MOINFO.nmoro;
    if (!moro_constrained_stage(stage)) return;
    const int m = moro_stage_monomer(stage, MOINFO.nmono);
    if (stage == 1000 + m || stage == 1200 + m) {
        ctmot_split(stage, f, l1);
        return;
    }
    const int64_t l3 = int64_t(l1) * l1;
    const int rec = rvs_stage(stage) ? morec::RVS_ORBITALS : morec::REFERENCE_ORBITALS;
    std::vector<double> fs(l3);
    daread(IOFILE.idaf, IOFILE.dir(), v, l3, rec, 0);
    const std::vector<double> vv(v, v + l3);
    for (int i = 0, k = 0; i < l1; ++i)
        for (int j = 0; j <= i; ++j, ++k) fs[i + size_t(j) * l1] = fs[j + size_t(i) * l1] = f[k];
    const std::vector<double> c = ctmotr(stage, fs, vv, l1);
    for (int i = 0, k = 0; i < l1; ++i)
        for (int j = 0; j <= i; ++j, ++k) f[k] = c[i + size_t(j) * l1];
}

}  // namespace korvid
