// The analytic NEO Hartree-Fock gradient: after the electronic terms (whose hcore, overlap and
// two-electron parts already see the quantum nuclei through the converged electronic orbitals and
// the zero classical charge of their atoms), the nuclear one-particle terms (overlap with the
// nuclear energy-weighted density, kinetic over the mass, the repulsion from the classical
// charges), the nucleus-nucleus two-particle term and the electron-nucleus attraction term.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/drivers.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/printers.h"
#include "core/records/cosmo.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "derivatives/derivatives.h"
#include "derivatives/grad2e.h"
#include "derivatives/grad_internal.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "neo/neo_internal.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

inline int64_t tri0(int64_t a, int64_t b) { return a >= b ? a * (a - 1) / 2 + b - 1 : b * (b - 1) / 2 + a - 1; }

// The densities the two-particle factors read: the nuclear density (packed, nuclear numbering)
// and the total electronic density (alpha plus beta for open shells).
struct NeoDensities {
    const double* pn = nullptr;
    const double* pe = nullptr;
    int nsh = 0;  // electronic shells; nuclear shells follow
    int kind = 0;  // 0 nucleus-nucleus, 1 electron-nucleus
};
NeoDensities NEO_DENS;

// Factors of one quartet of the combined shell table. Only (nuclear nuclear | electronic
// electronic) quartets in the electron-nucleus pass and all-nuclear quartets in the nucleus-
// nucleus pass carry any; every other quartet of the loop gets zeros and is screened out.
double neo_factors(const DerQuartet& q, const double* norm, double* dab) {
    const size_t n = q.list.size();
    const bool en = NEO_DENS.kind == 1;
    if (!neo_quartet_carries(NEO_DENS.kind, NEO_DENS.nsh, q.sh)) {
        std::fill(dab, dab + n, 0.0);
        return 0.0;
    }
    const double* pn = NEO_DENS.pn;
    const double* pe = NEO_DENS.pe;
    double dmax = 0;
    for (size_t e = 0; e < n; ++e) {
        const CompQuartet& c = q.list[e];
        const int i = c.i, j = c.j, k = c.k, l = c.l;
        double f;
        if (en) {
            // E = -sum Pn(ij) Pe(kl) (ij|kl) over all indices; each listed (ij|kl) stands for the
            // swaps within its two pairs.
            f = -4 * pn[tri0(i, j)] * pe[tri0(k, l)];
            if (i == j) f *= 0.5;
            if (k == l) f *= 0.5;
        } else {
            // E = 1/2 sum [Pn(ij) Pn(kl) - Pn(ik) Pn(jl)] (ij|kl): the quantum nuclei of one kind
            // occupy their orbitals singly with parallel spins.
            f = 4 * pn[tri0(i, j)] * pn[tri0(k, l)] -
                2 * (pn[tri0(i, k)] * pn[tri0(j, l)] + pn[tri0(i, l)] * pn[tri0(j, k)]);
            if (i == j) f *= 0.5;
            if (k == l) f *= 0.5;
            if (std::max(i, j) == std::max(k, l) && std::min(i, j) == std::min(k, l)) f *= 0.5;
        }
        dmax = std::max(dmax, std::fabs(f));
        dab[e] = f * norm[i - q.loc[0]] * norm[j - q.loc[1]] * norm[k - q.loc[2]] * norm[l - q.loc[3]];
    }
    return dmax;
}

bool out_of_time() {
    double cpu = 0;
    tsecnd(cpu);
    return cpu >= RESTAR.timlim;
}

// A NEO gradient missing a term must not pass for a complete one: at the time limit the run ends
// with the time-limit report instead.
void stop_at_time_limit() {
    if (!out_of_time()) return;
    TMVALS.ti = std::max(TMVALS.ti, RESTAR.timlim);
    texit(1, RESTAR.irest);
    abrt();
}

// The nuclear orbital occupations of the nuclear step.
std::vector<double> nuclear_occupations(int n) {
    std::vector<double> occ(n, 0.0);
    if (NEOMTD.neoscf == "DIAGZN") {
        if (NUCMOI.nucst >= 1 && NUCMOI.nucst <= n) occ[NUCMOI.nucst - 1] = 1.0;
    } else {
        for (int k = 0; k < std::min(NUCMOI.nqnalp, n); ++k) occ[k] = 1.0;
    }
    return occ;
}

// The one-particle nuclear terms: -sum Wn dS + sum Pn (dT/M - dV), dV with the charge-centre
// (Hellmann-Feynman) part; the matrices are whole on every process.
// The debugging print of the NEO gradient so far (EXETYP=GRD1 or DEBUG, or NPRINT=-3).
bool debug_print() {
    return PAR.maswrk && (RUNOPT.exetyp == "DEBUG" || RUNOPT.exetyp == "GRD1" || OUTPUT.nprint == -3);
}

// The COSMO charges' pull on the nuclear density (charge +1, so each segment acts with minus its
// charge): at fixed charges, each segment moving with its atom, what the nuclear basis's atoms gain
// the segments' atoms lose. Whole on every process.
std::vector<double> nuclear_segment_term(const double* pn) {
    const int nat = INFOA.nat, nps = SOLV.nps;
    std::vector<double> g(3 * size_t(nat), 0.0);
    if (ISEPS.on == 0 || ISEPS.charges == 0 || nps == 0) return g;
    std::vector<double> q(nps, 0.0), pos(3 * size_t(nps), 0.0), gq(3 * size_t(nps), 0.0);
    for (int s = 0; s < nps; ++s) {
        q[s] = -COSMO3.q[s];
        for (int k = 0; k < 3; ++k) pos[3 * s + k] = COSMO3.pos[s][k];
    }
    with_nuclear_shells([&] { charge_attraction_der(pn, nps, q.data(), pos.data(), g.data(), gq.data()); });
    for (int s = 0; s < nps; ++s)
        for (int k = 0; k < 3; ++k) g[3 * (SOLVI.iatsp[s] - 1) + k] += gq[3 * s + k];
    if (PAR.goparr()) pxj_gsumf(1651, g.data(), 3 * nat);
    return g;
}

void nuclear_one_particle(const double* pn, const double* wn, double* g) {
    const int nat = INFOA.nat, n = NUCMOI.nnucbf;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> ds(3 * nat * l2), dt(3 * nat * l2), dv(3 * nat * l2);
    with_nuclear_shells([&] { stv_derivative_matrices(ds.data(), dt.data(), dv.data(), l2); });
    const std::vector<double> gs = nuclear_segment_term(pn);
    const double rm = 1.0 / NUCMOR.qmnucm[1];
    // The overlap term, then the kinetic and attraction terms (the attraction with its
    // charge-centre part).
    for (int pass = 0; pass < 2; ++pass) {
        for (int a = 0; a < 3 * nat; ++a) {
            const double* s = ds.data() + a * l2;
            const double* t = dt.data() + a * l2;
            const double* v = dv.data() + a * l2;
            double sum = 0;
            for (int i = 1; i <= n; ++i)
                for (int j = 1; j <= i; ++j) {
                    const int64_t e = tri0(i, j);
                    const double w = i == j ? 1.0 : 2.0;
                    sum += pass == 0 ? -w * wn[e] * s[e] : w * pn[e] * (rm * t[e] - v[e]);
                }
            g[a] += sum + (pass == 1 ? gs[a] : 0.0);
        }
        if (debug_print()) {
            lwrite(6, pass == 0 ? "ENERGY GRADIENT VECTOR AFTER SDERNU" : "PRINT THE ENERGY GRADIENT VECTOR AFTER TVDER_NEO");
            egout(g, nat);
        }
    }
}

// The derivative work space of a two-particle pass, taken from the pool (NSHEL.nshell holds the
// combined count): the nuclear and electronic densities ahead, the primitive pairs of the pass
// (every pair of the combined table for the electron-nucleus pass, the nuclear pairs for the
// nucleus-nucleus one) twice, and the memory lines of the electronic two-electron gradient.
// Returns the words taken.
int64_t jkdmem_neo(int kind, int nsh, int nshtot) {
    int lmax = 0;
    baschk(lmax);
    if (lmax > 4) {
        lwrite(6, " GRADIENTS ARE LIMITED TO G AND LOWER FUNCTIONS ");
        abrt();
    }
    const int n = NUCMOI.nnucbf, num = INFOA.num;
    const int64_t need = int64_t(n) * (n + 1) / 2 + (kind == 1 ? int64_t(num) * (num + 1) / 2 : 0);
    int64_t npp = 0;
    for (int i = kind == 1 ? 1 : nsh + 1; i <= nshtot; ++i)
        for (int j = kind == 1 ? 1 : nsh + 1; j <= i; ++j) npp += int64_t(NSHEL.kng[i]) * NSHEL.kng[j];
    const bool dprint = RUNOPT.exetyp == "GRD2" || OUTPUT.nprint == -4;
    const JkdLayout lay = jkdmem_layout(1, lmax, int64_t(nshtot) * (nshtot + 1) / 2, 2 * npp, need, gotfm(), dprint,
                                        !(CTLOPT.grdtyp == "RYSQUAD"), false);
    if (!lay.special && lay.v == 0) {
        if (PAR.maswrk)
            fwrite(6, "(/,1X,'NOT ENOUGH MEMORY FOR THE TWO-ELECTRON GRADIENT',/,1X,'YOU WILL NEED AT LEAST ',I10,"
                      "' WORDS.')",
                   lay.wmin);
        abrt();
    }
    if (PAR.maswrk && OUTPUT.nprint != -5 && !lay.special) {
        fwrite(6, "(/,' THE MINIMUM MEMORY REQUIRED FOR THIS RUN IS ',I10,' WORDS.')", lay.wmin);
        fwrite(6, "(' USING ',I10,' WORDS OF MEMORY.')", lay.words);
    }
    getfm(lay.words);
    return lay.words;
}

// One two-particle pass over the combined shell table into g (this process's share).
bool two_particle_pass(int kind, const double* pn, const double* pe, double* g, JkCounts& counts) {
    const int nsh = NSHEL.nshell, nshtot = NEOSHL.nshtot;
    NEO_DENS = NeoDensities{pn, pe, nsh, kind};
    const int32_t schwrz = INTOPT.schwrz;
    INTOPT.schwrz = 0;  // the stored bounds cover the electronic pairs only
    const DensityFactors saved = JKD_FACTORS;
    JKD_FACTORS = neo_factors;
    NSHEL.nshell = nshtot;
    // Bounds of 0 keep the loop from setting up the quartets the factors would zero; the others
    // see x = 1 and the loop's own cut, as without bounds, so the kept terms are the same.
    const std::vector<double> bounds = neo_pair_bounds(kind, nsh, nshtot);
    jkd_set_bounds(bounds.data(), CTLOPT.grdtyp == "RYSQUAD" ? 1.0e-10 : 1.0e-9);
    // The quartets go to the processes in turn: a pair of nuclear shells is less work than a
    // fetch from the load balancer would cost.
    const int32_t ibtyp = PAR.ibtyp;
    PAR.ibtyp = 0;
    bool complete = false;
    struct Restore {
        int nsh;
        int32_t schwrz;
        DensityFactors f;
        int32_t ibtyp;
        ~Restore() {
            NSHEL.nshell = nsh;
            INTOPT.schwrz = schwrz;
            JKD_FACTORS = f;
            PAR.ibtyp = ibtyp;
            jkd_set_bounds(nullptr, 0.0);
        }
    } restore{nsh, schwrz, saved, ibtyp};
    const int64_t words = jkdmem_neo(kind, nsh, nshtot);
    complete = jkder_quartets(nullptr, nullptr, false, g, counts, nsh + 1, 1, 1, 1);
    retfm(words);
    return complete;
}

void heading(const char* first, int rule) {
    if (!(PAR.maswrk && OUTPUT.nprint != -5)) return;
    const std::string text = std::string(first) + "CONTRIBUTION";
    fwrite(6, "(/,10X,A,/,10X,A,/,10X,A)", std::string(rule, '-'), text, std::string(rule, '-'));
}

}  // namespace

bool neo_quartet_carries(int kind, int nsh, const int sh[4]) {
    const bool nuc[4] = {sh[0] > nsh, sh[1] > nsh, sh[2] > nsh, sh[3] > nsh};
    if (kind == 1) return nuc[0] && nuc[1] && !nuc[2] && !nuc[3];
    return nuc[0] && nuc[1] && nuc[2] && nuc[3];
}

std::vector<double> neo_pair_bounds(int kind, int nsh, int nshtot) {
    std::vector<double> b(size_t(nshtot) * (nshtot + 1) / 2, 0.0);
    for (int a = 1; a <= nshtot; ++a)
        for (int c = 1; c <= a; ++c) {
            const bool nn = a > nsh && c > nsh, ee = a <= nsh && c <= nsh;
            if (nn || (kind == 1 && ee)) b[size_t(pair_index(a, c) - 1)] = 1.0;
        }
    return b;
}

// The NEO terms added to the electronic gradient of FUNCT and record 3.
void neograd() {
    const int nat = INFOA.nat, n = NUCMOI.nnucbf, num = INFOA.num;
    const int64_t l2n = int64_t(n) * (n + 1) / 2, l2e = int64_t(num) * (num + 1) / 2;
    const bool master = PAR.maswrk;
    const bool par = PAR.goparr();
    std::vector<double> g(3 * size_t(nat), 0.0);
    stop_at_time_limit();
    if (master && OUTPUT.nprint != -5) fwrite(6, "(/,1X,'BEGINNING ONE NUCLEUS GRADIENT...')");
    std::vector<double> pn(l2n), wn(l2n, 0.0);
    if (!(RUNOPT.exetyp == "CHECK")) {
        std::vector<double> c(size_t(n) * n), eig(n);
        daread(IOFILE.idaf, IOFILE.dir(), c.data(), int64_t(n) * n, neorec::VNUC, 0);
        daread(IOFILE.idaf, IOFILE.dir(), eig.data(), n, neorec::ENUC, 0);
        daread(IOFILE.idaf, IOFILE.dir(), pn.data(), l2n, neorec::DNUC, 0);
        const std::vector<double> occ = nuclear_occupations(n);
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= i; ++j) {
                double s = 0;
                for (int k = 0; k < n; ++k)
                    if (occ[k] != 0) s += occ[k] * eig[k] * c[(i - 1) + size_t(k) * n] * c[(j - 1) + size_t(k) * n];
                wn[tri0(i, j)] = s;
            }
        if (debug_print()) {
            lwrite(6, "THE LAGRANGIAN MATRIX IS");
            prtri(wn.data(), n);
            lwrite(6, "THE DENSITY MATRIX IS");
            prtri(pn.data(), n);
        }
        nuclear_one_particle(pn.data(), wn.data(), g.data());
        // The matrices are whole on every process: the master alone keeps the term for the sum.
        if (par && !master) std::fill(g.begin(), g.end(), 0.0);
    }
    if (master) fwrite(6, "(1X,'..... END OF 1-NUCLEUS GRADIENT ......')");
    stop_at_time_limit();
    if (!(RUNOPT.exetyp == "CHECK")) {
        std::vector<double> pe(l2e), pb;
        daread(IOFILE.idaf, IOFILE.dir(), pe.data(), l2e, 16, 0);
        if (WFNOPT.scftyp == "UHF" || WFNOPT.scftyp == "ROHF") {
            // The beta density joins the alpha one: the attraction sees every electron.
            pb.resize(l2e);
            daread(IOFILE.idaf, IOFILE.dir(), pb.data(), l2e, 20, 0);
            for (int64_t k = 0; k < l2e; ++k) pe[k] += pb[k];
        }
        JkCounts counts;
        heading("NUCLEAR-NUCLEAR GRADIENT ", 37);
        if (!two_particle_pass(0, pn.data(), pe.data(), g.data(), counts)) stop_at_time_limit();
        stop_at_time_limit();
        heading("ELECTRON-NUCLEAR GRADIENT ", 38);
        if (!two_particle_pass(1, pn.data(), pe.data(), g.data(), counts)) stop_at_time_limit();
        stop_at_time_limit();
    }
    if (par) pxj_gsumf(1650, g.data(), 3 * nat);
    symeg(g.data());
    for (int k = 0; k < 3 * nat; ++k) {
        FUNCT.de[k + 1] += g[k];
        GRAD.de[k] = FUNCT.de[k + 1];
    }
    dawrit(IOFILE.idaf, IOFILE.dir(), &FUNCT.de[1], 3 * nat, 3, 0);
}

}  // namespace korvid
