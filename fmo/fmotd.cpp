// The excited states of an FMO-TDDFT run: the excited fragment's monomer states, the matching of
// each of its pairs' states to them, the pairs' corrections and the summary.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/records/molecule.h"
#include "core/records/tddft.h"
#include "core/run.h"
#include "fmo/fmo_internal.h"
#include "scf/scf.h"

namespace korvid {

namespace {

// The summary's own conversion factor, kept as it prints.
constexpr double kEv = 27.212;

bool td_master() { return PAR.maswrk != 0; }

// States the current molecule's TDDFT computed, at most the tables' count.
int current_states() {
    // With 5 occupied and 7 orbitals in all there are 5 * 2 = 10 single excitations, so no more
    // than 10 states can exist whatever nstate asks for.
    const int nov = INFOA.na * (INFOA.nqmt - INFOA.na);
    return std::max(0, std::min({INFOTD.nstate, nov, FmoTd::MXS}));
}

// Gives the 1-based axis of the largest component by magnitude. The comparison is strict, so a tie
// goes to the earlier axis: (0.1, -0.7, 0.7) gives 2.
int dominant(const double* d) {
    int m = 0;
    for (int k = 1; k < 3; ++k)
        if (std::fabs(d[k]) > std::fabs(d[m])) m = k;
    return m + 1;
}

// A dictionary read of the master alone, as the TDDFT step writes its records on the master.
void master_read(double* v, int64_t n, int rec) {
    // The parallel flag is cleared just for this read and put back, so the caller sees its own
    // setting again.
    const int32_t parall = PAR.parall;
    PAR.parall = 0;
    daread(IOFILE.idaf, IOFILE.dir(), v, n, rec, 0);
    PAR.parall = parall;
}

}  // namespace

// Stores the excited fragment's states as the reference for all pair corrections. The first MXS
// slots of etd and dtd keep the monomer values, and the second MXS slots start as a copy to which
// tdesum adds. It must therefore run before any pair is summed.
void tdmono(FmoTd& t) {
    if (!td_master()) return;
    const int s = current_states();
    t.s = s;
    for (int st = 1; st <= s; ++st) {
        const double* d = &INFOTD.trdip[size_t(3 * (st - 1))];
        const int m = dominant(d);
        t.imax[size_t(st - 1)] = m;
        // The overall sign of a transition dipole is arbitrary, so each is turned to make its
        // dominant component positive. For (0.1, -0.5, 0.2) the axis is 2, the sign -1, and (-0.1,
        // 0.5, -0.2) is stored.
        const double sg = d[m - 1] >= 0 ? 1.0 : -1.0;
        for (int k = 0; k < 3; ++k) {
            t.dtd[size_t(3 * (st - 1) + k)] = sg * d[k];
            t.dtd[size_t(3 * (FmoTd::MXS + st - 1) + k)] = sg * d[k];
        }
        t.etd[size_t(st - 1)] = t.etd[size_t(FmoTd::MXS + st - 1)] = ENRGYS.w[size_t(14 + st)];
        t.moccm[size_t(st - 1)] = INFOTD.mocc[size_t(st - 1)];
        t.mvirm[size_t(st - 1)] = INFOTD.mvir[size_t(st - 1)];
    }
}

// Keeps the monomer's excitation vectors for the later comparison in exmatch, with the occupied
// index running fastest, then the virtual, then the state.
void tdvectors(FmoTd& t) {
    if (!td_master()) return;
    const int nov = INFOA.na * (INFOA.nqmt - INFOA.na);
    // Not capped at MXS, unlike current_states, because this count sizes the whole record being
    // read. The matching applies the table limit itself.
    const int ns = std::max(0, std::min(INFOTD.nstate, nov));
    t.nom = INFOA.na;
    t.nvm = INFOA.nqmt - INFOA.na;
    t.nxm = ns;
    t.xm.assign(size_t(nov) * size_t(ns), 0.0);
    if (!t.xm.empty()) master_read(t.xm.data(), int64_t(t.xm.size()), 471);
}

// Finds the dimer orbital that overlaps most with monomer orbital i. Both sets must be expanded in
// the same n basis functions, and w needs room for n values. The overlap x keeps its sign, which
// exmatch needs, and j stays 0 if every overlap is zero.
void orbchck(const double* vm, const double* vd, const double* sm, double* w, int i, int& j, int norbd, int n,
             double& x) {
    const double* v = vm + size_t(i - 1) * size_t(n);
    // The product S v is formed once, so each candidate orbital then costs a single dot product.
    for (int a = 0; a < n; ++a) {
        double sum = 0;
        for (int b = 0; b < n; ++b) {
            const int hi = std::max(a, b), lo = std::min(a, b);
            // The overlap matrix is a packed lower triangle, hence the larger index goes first: a
            // = 1, b = 3 reads element 3 * 4 / 2 + 1 = 7.
            sum += sm[size_t(hi) * (hi + 1) / 2 + lo] * v[b];
        }
        w[a] = sum;
    }
    x = 0;
    j = 0;
    for (int c = 1; c <= norbd; ++c) {
        const double* u = vd + size_t(c - 1) * size_t(n);
        double y = 0;
        for (int a = 0; a < n; ++a) y += u[a] * w[a];
        if (std::fabs(y) > std::fabs(x)) x = y, j = c;
    }
    if (td_master()) fwrite(6, "(1X,'Orbital',I4,' has overlap',F8.4,' with',I4)", i, x, j);
}

// Compares monomer state s with each of the nd dimer states by projecting its excitation vector
// through the orbital map. Each amplitude product is weighted by the overlaps of its occupied and
// virtual orbitals. The largest magnitude wins, since the sign of a state vector is arbitrary.
void exmatch(int nom, int nvm, int nod, int nvd, int nd, const double* xm, const double* xd, const int32_t* map,
             const double* xo, int s, int& t, double& c) {
    const double* xs = xm + size_t(nom) * size_t(nvm) * size_t(s - 1);
    t = 0;
    c = 0;
    // Starting below zero lets the first dimer state be taken even when its overlap is 0, so t
    // stays 0 when there are no dimer states.
    double best = -1;
    for (int u = 1; u <= nd; ++u) {
        const double* xu = xd + size_t(nod) * size_t(nvd) * size_t(u - 1);
        double a = 0;
        for (int i = 1; i <= nom; ++i) {
            const int m = map[i - 1];
            // An occupied orbital counts if it maps to an occupied one of the dimer, and a virtual
            // if it maps to a virtual. With nod = 10, a virtual mapped to orbital 12 uses the
            // dimer's second virtual, while one mapped to 9 is dropped.
            if (m == 0 || m > nod) continue;
            for (int jv = 1; jv <= nvm; ++jv) {
                const int w = map[nom + jv - 1];
                if (w == 0 || w <= nod || w - nod > nvd) continue;
                a += xo[i - 1] * xs[size_t(i - 1) + size_t(nom) * size_t(jv - 1)] * xo[nom + jv - 1] *
                     xu[size_t(m - 1) + size_t(nod) * size_t(w - nod - 1)];
            }
        }
        if (std::fabs(a) > best) best = std::fabs(a), t = u;
    }
    c = t == 0 ? 0.0 : best;
}

// Fills match so that match[s - 1] is the dimer state that continues monomer state s, or 0 for
// none. Mode 0 pairs states by number, mode 1 by their leading orbital pair, and other modes by
// the overlap of the full vectors. The monomer orbitals in vm must already be in the dimer's
// basis.
void excheck(const double* vm, int norbd, int n, FmoTd& t, std::array<int32_t, FmoTd::MXS>& match, int mode, int k,
             int nod, int nvd, double exfid) {
    std::vector<double> sm(size_t(n) * (n + 1) / 2), vd(size_t(n) * n, 0.0);
    master_read(sm.data(), int64_t(sm.size()), scfrec::OVERLAP);
    master_read(vd.data(), int64_t(vd.size()), scfrec::VECA);
    if (mode == 0) {
        for (int s = 1; s <= FmoTd::MXS; ++s) match[size_t(s - 1)] = s;
        return;
    }
    match.fill(0);
    const int sm_n = std::min(t.s, FmoTd::MXS);
    const int nov = nod * nvd;
    // Two counts are needed: nsd gives the length of the vector record, while sd limits the
    // candidates to those the tables can hold.
    const int nsd = std::max(0, std::min(INFOTD.nstate, nov));
    const int sd = std::min(nsd, FmoTd::MXS);
    if (td_master()) lwrite(6, "Dimer -> monomer excitation matching...");
    std::vector<double> w(size_t(n) + size_t(t.nom + t.nvm));
    if (mode == 1) {
        for (int s = 1; s <= sm_n; ++s) {
            int o = 0, v = 0;
            double x = 0;
            orbchck(vm, vd.data(), sm.data(), w.data(), t.moccm[size_t(s - 1)], o, norbd, n, x);
            orbchck(vm, vd.data(), sm.data(), w.data(), t.mvirm[size_t(s - 1)], v, norbd, n, x);
            for (int u = 1; u <= sd; ++u)
                if (INFOTD.mocc[size_t(u - 1)] == o && INFOTD.mvir[size_t(u - 1)] == v) {
                    // The scan goes on after a hit, so if several dimer states share the orbital
                    // pair the last one is kept.
                    match[size_t(s - 1)] = u;
                    if (td_master()) fwrite(6, "(1X,'Monomer state',I4,' matched to dimer state',I4)", s, u);
                }
        }
        return;
    }
    const int no = t.nom + t.nvm;
    std::vector<int32_t> map(size_t(no), 0);
    std::vector<double> xo(size_t(no), 0.0);
    // Occupied orbitals come first and virtuals follow from nom + 1, the order in which exmatch
    // reads map and xo.
    for (int i = 1; i <= no; ++i) {
        int j = 0;
        double x = 0;
        orbchck(vm, vd.data(), sm.data(), w.data(), i, j, norbd, n, x);
        map[size_t(i - 1)] = j;
        xo[size_t(i - 1)] = x;
    }
    std::vector<double> xd(size_t(nov) * size_t(nsd), 0.0);
    if (!xd.empty()) master_read(xd.data(), int64_t(xd.size()), 471);
    for (int s = 1; s <= std::min(sm_n, t.nxm); ++s) {
        int u = 0;
        double c = 0;
        exmatch(t.nom, t.nvm, nod, nvd, sd, t.xm.data(), xd.data(), map.data(), xo.data(), s, u, c);
        // A best overlap under exfid leaves the state unmatched, and tdesum then adds nothing for
        // it. Each monomer state chooses independently, so two of them may take the same dimer
        // state.
        if (u != 0 && c >= exfid) {
            match[size_t(s - 1)] = u;
            if (td_master()) fwrite(6, "(1X,'Monomer state',I4,' matched to dimer state',I4)", s, u);
            t.at(2, k, s) = c;
        }
    }
}

// Adds one pair's changes to the corrected half of the tables. The records must hold the dimer's
// results at this point, and match must come from excheck for the same pair.
void tdesum(FmoTd& t, const std::array<int32_t, FmoTd::MXS>& match, int i, int j, int k, double r) {
    if (!td_master()) return;
    // The last counter holds all pairs seen and the others the pairs matched per state; the
    // summary prints the two side by side.
    t.ncorr[FmoTd::MXS] += 1;
    for (int s = 1; s <= std::min(t.s, FmoTd::MXS); ++s) {
        const int u = match[size_t(s - 1)];
        if (u == 0) continue;
        t.ncorr[size_t(s - 1)] += 1;
        // The difference is taken against the uncorrected monomer energy, so a pair's contribution
        // does not depend on the pairs added before it.
        const double de = ENRGYS.w[size_t(14 + u)] - t.etd[size_t(s - 1)];
        t.at(1, k, s) = de;
        const double* d = &INFOTD.trdip[size_t(3 * (u - 1))];
        const int m = t.imax[size_t(s - 1)];
        // The sign is fixed on the monomer's dominant axis, not the dimer's own, so both vectors
        // point the same way before subtraction. With monomer (0.1, 0.5, 0) and dimer (0, -0.6,
        // 0.1), the dimer is flipped and the change is (-0.1, 0.1, -0.1).
        const double sg = d[m - 1] >= 0 ? 1.0 : -1.0;
        std::array<double, 3> dt{};
        for (int q = 0; q < 3; ++q) dt[size_t(q)] = sg * d[q] - t.dtd[size_t(3 * (s - 1) + q)];
        lwrite(6);
        fwrite(6, "(1X,' dimer',2I5,' IST=',I4,' RIJ=',F8.3,' dEIJ=',F12.6,' dTIJ=',3F8.4)", i, j, s, r, kEv * de,
               dt[0], dt[1], dt[2]);
        t.etd[size_t(FmoTd::MXS + s - 1)] += de;
        for (int q = 0; q < 3; ++q) t.dtd[size_t(3 * (FmoTd::MXS + s - 1) + q)] += dt[size_t(q)];
    }
}

void fmotdprnt(const Word8* frgnam, FmoTd& t, const std::array<int32_t, 5>& iexcit, int dist, bool print) {
    const int s = std::min(t.s, FmoTd::MXS);
    auto strength = [&](int at) {
        const double* d = &t.dtd[size_t(3 * at)];
        // An energy of 0.2 with dipole (0, 1.5, 0) gives 2/3 * 0.2 * 2.25 = 0.3.
        return 2.0 / 3.0 * t.etd[size_t(at)] * (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    };
    for (int st = 0; st < s; ++st) {
        t.ftd[size_t(st)] = strength(st);
        t.ftd[size_t(FmoTd::MXS + st)] = strength(FmoTd::MXS + st);
    }
    // The strengths are stored before this return, so ftd is filled even when nothing is printed.
    if (!print) return;
    const char* header =
        "(/,3X,'STATE',2X,'EXCITATION',6X,'TRANSITION DIPOLE',4X,'OSCILLATOR',/,14X,'eV',10X,'X',7X,'Y',7X,'Z',5X,"
        "'STRENGTH')";
    const char* row = "(3X,I3,4X,F8.3,3X,3F8.4,1X,F8.3)";
    auto rows = [&](int off) {
        fwrite(6, header);
        for (int st = 1; st <= s; ++st) {
            const size_t a = size_t(off + st - 1);
            fwrite(6, row, st, kEv * t.etd[a], t.dtd[3 * a], t.dtd[3 * a + 1], t.dtd[3 * a + 2], t.ftd[a]);
        }
    };
    lwrite(6);
    lwrite(6);
    lwrite(6, "RESULTS OF FMO-TDDFT");
    lwrite(6, "====================");
    fwrite(6, "(/,T14,'SUMMARY OF FMO1-TDDFT RESULTS',/,T14,29('-'))");
    fwrite(6,
           "(1X,'The states of the excited fragment computed alone in the',/,1X,"
           "'electrostatic field of all other fragments (FMO1-TDDFT).')");
    rows(0);
    if (iexcit[1] <= 1) {
        lwrite(6);
        return;
    }
    fwrite(6, "(/,T14,'SUMMARY OF FMO2-TDDFT RESULTS',/,T14,29('-'))");
    fwrite(6,
           "(1X,'The monomer states corrected by the change each pair holding',/,1X,"
           "'the excited fragment makes to them (FMO2-TDDFT).')");
    // The low bit governs just this table; the breakdown by fragment below is printed either way.
    if (iexcit[4] & 1) rows(FmoTd::MXS);
    const int ex = iexcit[0];
    for (int st = 1; st <= s; ++st) {
        fwrite(6, "(/,1X,'STATE',I3,' , EXCITATION ENERGY =',F8.3,' eV (',I5,' corrections out of',I5,')')", st,
               kEv * t.etd[size_t(FmoTd::MXS + st - 1)], t.ncorr[size_t(st - 1)], t.ncorr[FmoTd::MXS]);
        fwrite(6, "(3X,'IFG',3X,'NAME',6X,'RIJ',1X,'confidence,%',1X,'contribution,eV')");
        const char* frow = "(1X,I5,1X,A8,F8.3,3X,F6.1,F13.3)";
        fwrite(6, frow, ex, frgnam[ex - 1], 0.0, 100.0, kEv * t.etd[size_t(st - 1)]);
        for (int b = 1; b <= t.nfrag; ++b) {
            const double c = kEv * t.at(1, b, st);
            // Contributions of at most 0.001 eV are left out of the list but are part of the
            // total, so the printed rows need not add up to it exactly.
            if (std::fabs(c) <= 0.001) continue;
            // A distance of -1 marks a run without distances.
            const double r = dist != 0 ? fmodist(b, 0, 0, ex) : -1.0;
            fwrite(6, frow, b, frgnam[b - 1], r, 100.0 * t.at(2, b, st), c);
        }
    }
    lwrite(6);
}

}  // namespace korvid
