// The COSMO pass of the closed-shell SCF: atomic multipoles of the current density, the surface
// (once per geometry), the segment matrices and the screening charges, whose potential joins the
// one-electron Hamiltonian and whose interaction with the nuclei joins the nuclear energy; after
// the SCF the segment report and the energy in solvent.
//
// The pass runs in every iteration, so the charges are those of the converged density (not of
// the starting orbitals).
//
// In a NEO run the quantum nuclei belong to the solute: their density (that of the last nuclear
// step) adds its moments to the atoms' and its potential to the report's, and the charges'
// potential on the nuclear basis is left for the nuclear step of the same iteration.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/neo_steps.h"
#include "core/records/contrl.h"
#include "core/records/cosmo.h"
#include "core/records/mp2par.h"
#include "core/run.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "properties/dma.h"
#include "pxj/pxj.h"
#include "scf/cosmo_hook.h"
#include "scf/scf.h"
#include "solvation/cosmo.h"
#include "solvation/pcm.h"

namespace korvid {

namespace {

struct CosmoScf {
    std::vector<double> h0, vq, qd;
    std::vector<double> x, y, z;  // segment positions (bohr)
    bool pcmdata = false;         // PCMDATA open
};
CosmoScf S;

constexpr double kToBohr = 1.8897259877218677;

// The potential of the charges: vq = -sum_s q_s <mu|1/|r - s||nu>, the segments dealt over the
// processes.
void charge_potential(int64_t l2) {
    const int nps = SOLV.nps;
    S.vq.assign(size_t(l2), 0.0);
    S.x.resize(size_t(nps));
    S.y.resize(size_t(nps));
    S.z.resize(size_t(nps));
    for (int i = 0; i < nps; ++i) {
        S.x[i] = COSMO3.pos[i][0];
        S.y[i] = COSMO3.pos[i][1];
        S.z[i] = COSMO3.pos[i][2];
    }
    pcm_charge_matrix(S.vq.data(), COSMO3.q.data(), S.x.data(), S.y.data(), S.z.data(), nps, PAR.me, PAR.nproc);
    if (PAR.goparr()) pxj_gsumf(2441, S.vq.data(), l2);
}

void cosmo_begin(const double* h, int64_t l2) {
    S.h0.assign(h, h + l2);
    COSMO_NEO = CosmoNeo{};
}

// A NEO run: the quantum nuclei are part of the solute the charges screen.
bool neo_solute() { return NEOJOB.neorun == 1 && NEO_STEPS.on_nuclear_basis != nullptr; }

// Runs fn(p) with the nuclear shell table in place and p the current nuclear density.
template <class Fn>
void on_nuclear_basis(Fn&& fn) {
    NEO_STEPS.on_nuclear_basis([](void* ctx, const double* p) { (*static_cast<Fn*>(ctx))(p); }, &fn);
}

// The potential energy of the quantum nuclei in the charges, +sum_s q_s <mu|1/|r - s||nu> over
// the nuclear basis, for the nuclear step of this iteration.
void nuclear_charge_potential() {
    const int nps = SOLV.nps;
    on_nuclear_basis([&](const double*) {
        const int64_t l2n = int64_t(INFOA.num) * (INFOA.num + 1) / 2;
        std::vector<double> v(size_t(l2n), 0.0);
        pcm_charge_matrix(v.data(), COSMO3.q.data(), S.x.data(), S.y.data(), S.z.data(), nps, PAR.me, PAR.nproc);
        if (PAR.goparr()) pxj_gsumf(2443, v.data(), l2n);
        for (double& x : v) x = -x;
        COSMO_NEO.vn = std::move(v);
    });
}

// Gauss-Hermite rule of n points for exp(-t^2): nodes t and weights w, from the eigenpairs of
// the Jacobi matrix of the Hermite polynomials.
void gauss_hermite(int n, double* t, double* w) {
    std::vector<double> a(size_t(n) * n, 0.0), work(size_t(3) * n + 1);
    for (int k = 1; k < n; ++k) a[size_t(k) * n + k - 1] = a[size_t(k - 1) * n + k] = std::sqrt(0.5 * k);
    int info = 0, lwork = int(work.size());
    dsyev_("V", "U", &n, a.data(), &n, t, work.data(), &lwork, &info);
    const double sqpi = 1.7724538509055160273;
    for (int k = 0; k < n; ++k) w[k] = sqpi * a[size_t(k) * n] * a[size_t(k) * n];
}

// The interaction of the nuclei with the charges, into COSMO1 and the nuclear energy.
void nuclear_term() {
    double en = 0;
    for (int i = 0; i < SOLV.nps; ++i)
        for (int a = 1; a <= INFOA.nat; ++a) {
            double r2 = 0;
            for (int k = 0; k < 3; ++k) {
                const double t = COSMO3.pos[i][k] - INFOA.c[a][k];
                r2 += t * t;
            }
            en += COSMO3.q[i] * INFOA.zan[a] / std::sqrt(r2);
        }
    COSMO1.enucq = en;
    CONV.enucr = enuc_molecule();
}

// The distribution table of the density d (packed, total).
void multipoles(const double* d) {
    const int nat = INFOA.nat;
    std::vector<double> radii(size_t(nat) + 1);
    for (int a = 1; a <= nat; ++a) radii[a] = bragg_radius(element_charge(a));
    std::vector<std::array<double, 26>> atom;
    std::array<double, 26> mol{};
    int dropped = 0;
    numprop_integrate(d, radii.data(), atom, mol, dropped, false);
    // The quantum nuclei carry their positive charge in a density of their own.
    if (neo_solute()) on_nuclear_basis([&](const double* p) { cosmo_density_moments(p, atom); });
    S.qd.assign(size_t(NCOSDST) * nat, 0.0);
    for (int a = 1; a <= nat; ++a) {
        std::array<double, 25> blk{};
        cosmo_block_of(atom[a], blk);
        std::copy(blk.begin(), blk.end(), S.qd.begin() + size_t(a - 1) * NCOSDST);
    }
}

constexpr int kPcmdata = 26;

// PCMDATA holds the three matrices of the surface in this order: the packed inverse A
// (NPS(NPS+1)/2 words), B (NPS*D) and C (D(D+1)/2), D = 25 per atom.
void open_pcmdata() {
    if (S.pcmdata) return;
    seqopn(kPcmdata, "PCMDATA", "UNKNOWN", false, "UNFORMATTED");
    S.pcmdata = true;
}

int64_t record_length(int r) {
    const int64_t nps = SOLV.nps, nd = int64_t(NCOSDST) * INFOA.nat;
    return r == 1 ? nps * (nps + 1) / 2 : r == 2 ? nps * nd : nd * (nd + 1) / 2;
}

// The next record of PCMDATA, which must be record r of the surface at hand; a short or missing
// record stops the run.
void read_record(int r, std::vector<double>& into) {
    const int64_t want = record_length(r);
    into.assign(size_t(want), 0.0);
    int64_t len = want;
    sqread(kPcmdata, into.data(), len);
    if (len != want) {
        if (PAR.maswrk)
            lwrite(IOFILE.iw, " THE COSMO MATRICES ON PCMDATA ARE MISSING OR OF THE WRONG SIZE, RECORD", r);
        abrt();
    }
}

// The same three read back.
void read_matrices(std::vector<double>& ainv, std::vector<double>& b, std::vector<double>& cmat) {
    open_pcmdata();
    seqrew(kPcmdata);
    read_record(1, ainv);
    read_record(2, b);
    read_record(3, cmat);
    seqrew(kPcmdata);
}

// The exact potential (e/bohr) of the density d (packed) and the nuclei at the segments.
std::vector<double> exact_potential(const double* d) {
    const int nps = SOLV.nps;
    std::vector<double> pel(static_cast<size_t>(nps), 0.0);
    pcm_density_potential(d, pel.data(), S.x.data(), S.y.data(), S.z.data(), nps, PAR.me, PAR.nproc);
    if (PAR.goparr()) pxj_gsumf(2442, pel.data(), nps);
    // The quantum nuclei's density adds its (positive) potential.
    if (neo_solute())
        on_nuclear_basis([&](const double* p) {
            std::vector<double> pn(static_cast<size_t>(nps), 0.0);
            pcm_density_potential(p, pn.data(), S.x.data(), S.y.data(), S.z.data(), nps, PAR.me, PAR.nproc);
            if (PAR.goparr()) pxj_gsumf(2444, pn.data(), nps);
            for (int i = 0; i < nps; ++i) pel[i] -= pn[i];
        });
    std::vector<double> pot(static_cast<size_t>(nps));
    for (int i = 0; i < nps; ++i) {
        double v = 0;
        for (int a = 1; a <= INFOA.nat; ++a) {
            double r2 = 0;
            for (int k = 0; k < 3; ++k) {
                const double t = COSMO3.pos[i][k] - INFOA.c[a][k];
                r2 += t * t;
            }
            v += INFOA.zan[a] / std::sqrt(r2);
        }
        pot[i] = v - pel[i];
    }
    return pot;
}

// The segment table: number, atom, position (angstrom), charge, area, charge/area; with the
// potentials (pot, e/bohr) also the multipole and exact potentials and their ratio.
void segment_rows(const std::vector<double>* pot) {
    const int iw = IOFILE.iw;
    for (int i = 0; i < SOLV.nps; ++i) {
        const double q = COSMO3.q[i], a = SOLV.ar[i];
        const double xa = COSMO3.pos[i][0] / kToBohr, ya = COSMO3.pos[i][1] / kToBohr, za = COSMO3.pos[i][2] / kToBohr;
        if (pot) {
            const double pk = (*pot)[size_t(i)] * kToBohr;
            fwrite(iw, "(2I5,9F15.9)", i + 1, SOLVI.iatsp[i], xa, ya, za, q, a, q / a, COSMO1.phi[i], pk,
                   COSMO1.phi[i] / pk);
        } else {
            fwrite(iw, "(2I4,6F10.5)", i + 1, SOLVI.iatsp[i], xa, ya, za, q, a, q / a);
        }
    }
}

void cosmo_step(const double* d, double* h, int64_t l2) {
    // An SCF of the COSMO-MP2 cycle keeps the charges of the MP2 density.
    if (COSMO2.mp2pass == 1) {
        if (S.vq.empty()) {
            charge_potential(l2);
            if (neo_solute()) nuclear_charge_potential();
            nuclear_term();
        }
        for (int64_t i = 0; i < l2; ++i) h[i] = S.h0[size_t(i)] + S.vq[size_t(i)];
        COSMO_NEO.h_set = 1;
        return;
    }
    const int nat = INFOA.nat;
    const int iw = IOFILE.iw;
    const bool pr = PAR.maswrk != 0;
    if (pr && COSMO1.built == 0) {
        fwrite(iw, "(2X,'***************************************************','**************')");
        lwrite(iw, "              ADD IN COSMO SOLVENT EFFECTS    ");
        fwrite(iw, "(2X,'***************************************************','**************')");
        lwrite(iw, " GRAB MULTIPOLES AND SET UP SOLVENT SURFACE.");
        lwrite(iw, " NUMERICAL DISTRIBUTED MULTIPOLES OF THE DENSITY (BRAGG CELLS)");
        lwrite(iw, "      -- CALLING FROM RHFCL --");
    }
    // Atomic multipoles of the density of this iteration.
    multipoles(d);
    // The inverse A comes with a new surface (first pass at a geometry) or from PCMDATA record
    // 1; B and C follow it there.
    std::vector<double> ainv, b, cmat;
    open_pcmdata();
    seqrew(kPcmdata);
    if (COSMO1.built == 0) {
        // The cavity follows the elements: a quantum proton's atom keeps its hydrogen sphere.
        std::vector<double> zel(size_t(nat) + 1, 0.0);
        for (int a = 1; a <= nat; ++a) zel[a] = element_charge(a);
        consts(nat, zel.data(), INFOA.c.data(), ainv);
        sqwrit(kPcmdata, ainv.data(), int64_t(ainv.size()));
    } else {
        read_record(1, ainv);
    }
    btoc(nat, INFOA.c.data(), ainv, b, cmat);
    sqwrit(kPcmdata, b.data(), int64_t(b.size()));
    sqwrit(kPcmdata, cmat.data(), int64_t(cmat.size()));
    seqrew(kPcmdata);
    COSMO1.built = 1;
    decorr(nat, ainv, b, cmat, S.qd.data());
    ISEPS.charges = 1;
    charge_potential(l2);
    for (int64_t i = 0; i < l2; ++i) h[i] = S.h0[size_t(i)] + S.vq[size_t(i)];
    COSMO_NEO.h_set = 1;
    if (neo_solute()) nuclear_charge_potential();
    nuclear_term();
}

double cosmo_report(double e, const double* d) {
    const int iw = IOFILE.iw;
    const bool pr = PAR.maswrk != 0;
    const int nps = SOLV.nps;
    // Exact potential of the final density at the segments (e/bohr), nuclei included.
    const std::vector<double> pot = exact_potential(d);
    double qvk = 0, area = 0;
    for (int i = 0; i < nps; ++i) {
        qvk += COSMO3.q[i] * pot[i];
        area += SOLV.ar[i];
    }
    const double ediel = COSMO1.ediel, qvc = COSMO1.qv;
    if (pr) {
        lwrite(iw);
        lwrite(iw, "**********COSMO INFORMATION**RHFCL**************");
        lwrite(iw);
        lwrite(iw, "  NUMBER OF SURFACE SEGMENTS IS", nps);
        lwrite(iw);
        segment_rows(nullptr);
        lwrite(iw);
        lwrite(iw, "  TOTAL SURFACE AREA OF CAVITY (A**2)     =", area);
        lwrite(iw, "  SECORR                       = ", ediel);
        lwrite(iw, "  SECORR (KCAL)                = ", ediel * 627.517);
        // The polarised solute alone: the SCF energy less its interaction with the charges.
        lwrite(iw, "  FINAL RHF SOLUTE             = ", e - qvk);
    }
    double etot = e;
    const bool correlated = WFNOPT.mplevl != 0;
    const double oce = correlated ? 0.0 : qvc - qvk;
    if (pr && !correlated) {
        lwrite(iw);
        lwrite(iw, "**********COSMO INFORMATION**RHFCL**************");
        lwrite(iw, "  NUMBER OF SURFACE SEGMENTS IS", nps);
        segment_rows(&pot);
        lwrite(iw, "QV (KORVID): QVCORR = ", qvk);
        lwrite(iw, "QV (COSMO) : ", qvc);
        lwrite(iw, "-QV(KORVID)+QV(COSMO):", qvc - qvk);
        lwrite(iw, "POTENTIAL NORM DIFFERENCE :", qvk * qvk - qvc * qvc);
        lwrite(iw, "QVCOSMO/QVKORVID:", qvk != 0 ? qvc / qvk : 0.0);
        lwrite(iw, "ENERGY CORRECTION:", qvc - qvk - ediel);
    }
    etot = e + oce - ediel;
    if (pr) {
        fwrite(iw, "(2X,'***************************************************','**************')");
        fwrite(iw, "(/,1X,'FINAL TOTAL ENERGY =',F20.10,/)", etot);
        if (correlated) {
            lwrite(iw, "  = E(SCF) - .5QV(COSMO)");
        } else {
            lwrite(iw, "  = E(SCF) - QV(KORVID) + QV(COSMO) - .5QV(COSMO)");
            lwrite(iw, "  OUTLYING CHARGE EFFECT (A.U.)      =", oce);
            lwrite(iw, "  OUTLYING CHARGE EFFECT (KCAL/MOL)  =", oce * 627.517);
        }
        fwrite(iw, "(2X,'***************************************************','**************')");
    }
    return etot;
}

void cosmo_end() {
    S.h0.clear();
    S.vq.clear();
    COSMO_NEO = CosmoNeo{};
}

// After each MP2 energy with its relaxed density: the cycle test; then the multipoles of that
// density and, while the cycle goes on, the charges from them (matrices read back from PCMDATA);
// at the end the outlying-charge correction of the MP2 energy and the results.
bool cosmo_mp2_pass(double emp2, double e0, double e2) {
    const int iw = IOFILE.iw;
    const bool pr = PAR.maswrk != 0;
    Cosmo2& c2 = COSMO2;
    if (c2.mp2pass == 0) c2.ediel_rhf = COSMO1.ediel;
    const double last = c2.emp2_last, de = std::abs(emp2 - last);
    if (pr) {
        lwrite(iw);
        lwrite(iw, "    ---------------------------------");
        lwrite(iw, "    CONVERGENCE WITHIN MP2 ITERATIONS");
        lwrite(iw, "    ---------------------------------");
        lwrite(iw);
        fwrite(iw, "('      E(MP2)        =',F20.10)", emp2);
        fwrite(iw, "('      E(MP2-LAST)   =',F20.10)", last);
        fwrite(iw, "('      DELTA-E       =',F20.10)", de);
        lwrite(iw);
    }
    const int iter = de > 1.0e-5 ? 1 : 0;
    if (iter == 1) {
        c2.emp2_last = emp2;
    } else {
        c2.emp2_last = 0;
        if (pr) {
            lwrite(iw, "    CONVERGENCE WITHIN MP2 ACHIEVED");
            lwrite(iw);
        }
    }
    const int64_t l2 = int64_t(INFOA.num) * (INFOA.num + 1) / 2;
    std::vector<double> d(static_cast<size_t>(l2));
    daread(IOFILE.idaf, IOFILE.dir(), d.data(), l2, 16, 0);
    if (pr) {
        lwrite(iw, "MP2ITER IN MP2GRD = ", iter);
        lwrite(iw);
        lwrite(iw, " NUMERICAL DISTRIBUTED MULTIPOLES OF THE RELAXED MP2 DENSITY (BRAGG CELLS)");
        lwrite(iw, "      -- CALLING FROM MP2GRD --");
        lwrite(iw);
    }
    multipoles(d.data());
    if (pr) lwrite(iw, "NEW SURFACE CHARGES/SCREENING E FOR MP2", iter);
    double oce = 0;
    if (iter == 1) {
        // New charges from the relaxed MP2 density; the next SCF keeps them.
        std::vector<double> ainv, b, cmat;
        read_matrices(ainv, b, cmat);
        decorr(INFOA.nat, ainv, b, cmat, S.qd.data());
    } else {
        // The charges of this pass against the exact potential of the relaxed density.
        const std::vector<double> pot = exact_potential(d.data());
        double qv = 0;
        for (int i = 0; i < SOLV.nps; ++i) qv += COSMO3.q[i] * pot[size_t(i)];
        const double qvc = COSMO1.qv;
        oce = qvc - qv;
        if (pr) {
            lwrite(iw, "QV (KORVID,MP2): QVCORR = ", qv);
            lwrite(iw, "QV (COSMO,MP2) : QVCOSMO= ", qvc);
            lwrite(iw, "-QV(KORVID,MP2)+QV(COSMO,MP2):", oce);
            lwrite(iw, "POTENTIAL NORM DIFFERENCE :", qv * qv - qvc * qvc);
            lwrite(iw, "QVCOSMO/QVKORVID:", qv != 0 ? qvc / qv : 0.0);
            lwrite(iw);
            fwrite(iw, "(2X,'***************************************************','**************')");
            lwrite(iw, "  OUTLYING CHARGE EFFECT (A.U.)      =", oce);
            lwrite(iw, "  OUTLYING CHARGE EFFECT (KCAL/MOL)  =", oce * 627.517);
            fwrite(iw, "(2X,'***************************************************','**************')");
        }
    }
    if (pr)
        fwrite(iw,
               "(/,1X,'RESULTS OF MOLLER-PLESSET 2ND ORDER CORRECTION ARE',/,8X,'  ECOSMO(0)                      =',"
               "1X,F20.10,/,8X,'  RHF SECORR                     =',1X,F20.10,/,8X,'  MP2 SECORR                     "
               "=',1X,F20.10,/,8X,'DELTA SECORR                     =',1X,F20.10,/,8X,'  E(2)                         "
               "  =',1X,F20.10,/,8X,'E(COSMO-MP2)                     =',1X,F20.10,/,8X,"
               "'E(COSMO-MP2,OCE-CORRECTED)       =',1X,F20.10,/)",
               e0, c2.ediel_rhf, COSMO1.ediel, COSMO1.ediel - c2.ediel_rhf, e2, emp2, emp2 + oce);
    ENRGMP.empt2 = emp2 + oce;
    if (pr) {
        if (iter == 1) lwrite(iw, " 1 ELECTRON CONTRIBUTION FROM MP2 CHARGES:");
        double area = 0;
        for (int i = 0; i < SOLV.nps; ++i) area += SOLV.ar[i];
        lwrite(iw);
        lwrite(iw, "**********COSMO INFORMATION**MP2GRD**************");
        lwrite(iw);
        lwrite(iw, "  NUMBER OF SURFACE SEGMENTS IS ", SOLV.nps);
        lwrite(iw);
        segment_rows(nullptr);
        lwrite(iw);
        lwrite(iw, " TOTAL SURFACE AREA OF CAVITY (A**2)     = ", area);
        lwrite(iw);
        lwrite(iw, "***********************************************");
        lwrite(iw);
        if (iter == 1) lwrite(iw, "RETURNING FROM MP2GRD, MP2ITER=", iter);
    }
    if (iter == 1) {
        // The next SCF starts from the SCF density and keeps these charges.
        daread(IOFILE.idaf, IOFILE.dir(), d.data(), l2, 308, 0);
        dawrit(IOFILE.idaf, IOFILE.dir(), d.data(), l2, 16, 0);
        c2.mp2pass = 1;
        return true;
    }
    return false;
}

}  // namespace

// A pair of functions on one atom goes to it; a pair on two atoms half to each. The integrals are
// exact: a product Gaussian times polynomials, by a Gauss-Hermite rule of enough points.
void cosmo_density_moments(const double* p, std::vector<std::array<double, 26>>& atom) {
    double f[26];
    numprop_moment_functions(0, 0, 0, f);  // sets the constants of the moment functions
    for (int ii = 1; ii <= NSHEL.nshell; ++ii) {
        const int ia = NSHEL.katom[ii];
        const double* A = INFOA.c[ia].data();
        const int mini = NSHEL.kmin[ii], maxi = NSHEL.kmax[ii], loci = NSHEL.kloc[ii] - mini;
        for (int jj = 1; jj <= ii; ++jj) {
            const int ib = NSHEL.katom[jj];
            const double* B = INFOA.c[ib].data();
            const int minj = NSHEL.kmin[jj], maxj = NSHEL.kmax[jj], locj = NSHEL.kloc[jj] - minj;
            const bool same = ii == jj;
            struct Comp {
                int i, j;
                double w;  // density weight of the pair: p, twice off the diagonal
            };
            std::vector<Comp> comps;
            int lsum = 0;
            for (int i = mini; i <= maxi; ++i)
                for (int j = minj; j <= (same ? i : maxj); ++j) {
                    const int mu = loci + i, nu = locj + j;
                    const int hi = std::max(mu, nu), lo = std::min(mu, nu);
                    const double pw = (mu == nu ? 1.0 : 2.0) * p[int64_t(hi) * (hi - 1) / 2 + lo - 1] *
                                      component_norm(i) * component_norm(j);
                    if (pw == 0) continue;
                    comps.push_back({i, j, pw});
                    const CartPow &pi = cart_powers(i), &pj = cart_powers(j);
                    lsum = std::max(lsum, pi.lx + pi.ly + pi.lz + pj.lx + pj.ly + pj.lz);
                }
            if (comps.empty()) continue;
            // Exact for a polynomial of degree lsum + 4 in each direction.
            const int ng = (lsum + 4) / 2 + 1;
            double t[12], wt[12];  // up to i shells: lsum 12, 9 points
            gauss_hermite(ng, t, wt);
            double ab2 = 0;
            for (int k = 0; k < 3; ++k) ab2 += (A[k] - B[k]) * (A[k] - B[k]);
            std::array<double, 26> ma{}, mb{};
            for (int pg = NSHEL.kstart[ii]; pg < NSHEL.kstart[ii] + NSHEL.kng[ii]; ++pg)
                for (int ph = NSHEL.kstart[jj]; ph < NSHEL.kstart[jj] + NSHEL.kng[jj]; ++ph) {
                    const double al = NSHEL.ex[pg], be = NSHEL.ex[ph], pe = al + be;
                    const double pre = std::exp(-al * be * ab2 / pe) / (pe * std::sqrt(pe));
                    double P[3];
                    for (int k = 0; k < 3; ++k) P[k] = (al * A[k] + be * B[k]) / pe;
                    const double sc = 1 / std::sqrt(pe);
                    for (int gx = 0; gx < ng; ++gx)
                        for (int gy = 0; gy < ng; ++gy)
                            for (int gz = 0; gz < ng; ++gz) {
                                const double r[3] = {P[0] + sc * t[gx], P[1] + sc * t[gy], P[2] + sc * t[gz]};
                                double rho = 0;
                                for (const Comp& c : comps) {
                                    const CartPow &pi = cart_powers(c.i), &pj = cart_powers(c.j);
                                    const double v = std::pow(r[0] - A[0], pi.lx) * std::pow(r[1] - A[1], pi.ly) *
                                                     std::pow(r[2] - A[2], pi.lz) * std::pow(r[0] - B[0], pj.lx) *
                                                     std::pow(r[1] - B[1], pj.ly) * std::pow(r[2] - B[2], pj.lz);
                                    rho += c.w * component_coef(c.i, pg) * component_coef(c.j, ph) * v;
                                }
                                rho *= pre * wt[gx] * wt[gy] * wt[gz];
                                if (rho == 0) continue;
                                numprop_moment_functions(r[0] - A[0], r[1] - A[1], r[2] - A[2], f);
                                for (int k = 0; k < 26; ++k) ma[k] += rho * f[k];
                                if (ib != ia) {
                                    numprop_moment_functions(r[0] - B[0], r[1] - B[1], r[2] - B[2], f);
                                    for (int k = 0; k < 26; ++k) mb[k] += rho * f[k];
                                }
                            }
                }
            const double share = ib == ia ? 1.0 : 0.5;
            for (int k = 0; k < 26; ++k) {
                atom[ia][k] += share * ma[k];
                if (ib != ia) atom[ib][k] += share * mb[k];
            }
        }
    }
}

void cosmo_install_hooks() {
    COSMO_HOOKS.begin = cosmo_begin;
    COSMO_HOOKS.step = cosmo_step;
    COSMO_HOOKS.report = cosmo_report;
    COSMO_HOOKS.end = cosmo_end;
    COSMO_HOOKS.mp2_pass = cosmo_mp2_pass;
}

}  // namespace korvid
