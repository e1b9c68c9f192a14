// Effective fragments as a fixed classical environment of a fragment molecular orbital run. The
// interactions of the fragments among themselves do not depend on the n-mer being computed, so
// they are made once per FMO layer here; every n-mer's SCF adds only its own interaction with the
// fragments (one-electron integrals, nuclear terms, polarisation).
#include "efp/efpfmo.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/gpxj.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/records/efp.h"
#include "core/records/fmoinf.h"
#include "core/run.h"
#include "efp/efp.h"
#include "integrals/integrals.h"
#include "input/off_forms.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

bool parallel() { return PAR.goparr() && PAR.nproc > 1; }

// XX YY ZZ XY XZ YZ YX ZX ZY: row a, column b.
void tensor_times(const double* t, const double* f, double* out, bool transpose) {
    const double m[3][3] = {{t[0], t[3], t[4]}, {t[6], t[1], t[5]}, {t[7], t[8], t[2]}};
    for (int a = 0; a < 3; ++a) {
        out[a] = 0;
        for (int b = 0; b < 3; ++b) out[a] += (transpose ? m[b][a] : m[a][b]) * f[b];
    }
}

// Largest of a per-fragment count, plus one (the fit tables hold one row more).
int max_plus_one(const int32_t* n) {
    int m = 0;
    for (int i = 1; i <= FRGINF.nfrag; ++i) m = std::max(m, int(n[i]));
    return m + 1;
}

// The words of the five saved records, as their readers take them.
void record_sizes(Effmio& io) {
    const Frginf& f = FRGINF;
    const int nt = FRGTYP.n_types;
    const int64_t p2 = int64_t(nt) * (nt + 1) / 2;
    const int64_t r = max_plus_one(&f.n_rep_pts[0]);
    const int64_t d = max_plus_one(&POLTMP.n_disp_pts[0]);
    io.n_rep_pairs = f.nfrag >= 2 && f.has_repulsion == 1 ? 2 * r * r * p2 : 0;
    io.n_disp_pairs = f.nfrag >= 2 && PAULMO.total_lmo == 0 && POLTMP.fragtyp_mp2 == 1 ? 6 * d * d * p2 : 0;
    if (PAULMO.total_lmo > 0) {
        int l = 0;
        for (int i = 1; i <= f.nfrag; ++i) l = std::max(l, int(PAULMO.n_lmo[i]));
        io.n_lmo = efp_lmo_words();
        io.n_lmo_fock = int64_t(f.nfrag) * (int64_t(l) * (l + 1) / 2);
        io.n_canon = efp_canon_words();
    } else {
        io.n_lmo = io.n_lmo_fock = io.n_canon = 0;
    }
}

}  // namespace

void effmo() {
    Efpfmo& e = EFPFMO;
    e.fmoefp_on = 0;
    e.efp_pair_terms = 1;
    if (!group_present("EFRAG") || !group_present("FMO")) return;
    e.fmoefp_on = 1;
    e.efp_pair_terms = 0;
    if (RUNOPT.runtyp == "OPTFMO") {
        // Every process says it: the stop may be met before the processes exchange anything.
        fwrite(6, "(/,3X,'EFP/FMO TO USE FMO GEOMETRY OPTIMIZATION ENGINE ',/,'IS UNDER CONSTRUCTION')");
        abrt();
    }
    // Other run types are refused by the fragment run's own checks, as without $EFRAG.
    if (PAR.maswrk)
        fwrite(6, "(/,3X,44('-'),/,3X,'   ***** FMO/EFP CALCULATION STARTS *****   ',/,3X,44('-'))");
}

void efpparl() {
    const int32_t nfrag = FRGINF.nfrag;
    if (nfrag <= 0) return;
    const bool par = PAR.goparr();
    const int32_t nproc = par ? PAR.nproc : 1, me = par ? PAR.me : 0;
    if (par && nproc > MXCPUEFP) {
        if (PAR.maswrk) lwrite(6, "ERROR IN PARALLEL EFP, MXCPUEFP,NPROC=", MXCPUEFP, nproc);
        abrt();
    }
    efp_split(nfrag, nproc, me, EFPAR.count, EFPAR.first, EFPAR.last);
    Efpar2& t = EFPAR2;
    if (!par) {
        t.nfrag_of_proc[0] = nfrag;
        t.first_frag_of_proc[0] = 1;
        t.last_frag_of_proc[0] = nfrag;
        return;
    }
    t.nfrag_of_proc.fill(0);
    t.first_frag_of_proc.fill(0);
    t.last_frag_of_proc.fill(0);
    t.nfrag_of_proc[size_t(me)] = EFPAR.count;
    t.first_frag_of_proc[size_t(me)] = EFPAR.first;
    t.last_frag_of_proc[size_t(me)] = EFPAR.last;
    pxj_gsumi(1701, t.nfrag_of_proc.data(), nproc);
    pxj_gsumi(1702, t.first_frag_of_proc.data(), nproc);
    pxj_gsumi(1703, t.last_frag_of_proc.data(), nproc);
}

void efpmem(int32_t nder, int64_t& end, int64_t& len) {
    Effmop& m = EFFMOP;
    const int64_t s = end;
    m.npol = FRGINF.total_pol_pts;
    m.nfrg = FRGINF.nfrag;
    m.nb = std::max(2, int(FMOINF.nbody));
    const int64_t p3 = 3 * int64_t(m.npol);
    int64_t at = s;
    for (int64_t* o : {&m.static_field, &m.induced_field, &m.ind_dip, &m.ind_dip_conj, &m.ind_dip2, &m.ind_dip2_conj}) {
        *o = at;
        at += p3;
    }
    m.pol_grad = at;
    if (nder > 0) {
        at += 6 * int64_t(m.nfrg);
        m.fmo_force = at;
        at += 3 * int64_t(m.nfrg) * m.nb;
        m.fmo_torque = at;
        at += 3 * int64_t(m.nfrg) * m.nb;
    } else {
        m.fmo_force = m.fmo_torque = at;
    }
    Effmio& io = EFFMIO;
    record_sizes(io);
    io.sav_rep_pairs = at;
    at += io.n_rep_pairs;
    io.sav_lmo = at;
    at += io.n_lmo;
    io.sav_lmo_fock = at;
    at += io.n_lmo_fock;
    io.sav_canon = at;
    at += io.n_canon;
    io.sav_disp_pairs = at;
    at += io.n_disp_pairs;
    end = at;
    len = end - s;
    m.laid_out = true;
}

// A record is saved only when the run wrote it: its readers take it on the same conditions.
void efpfmoio(int32_t iopt) {
    const Effmio& io = EFFMIO;
    auto move = [&](int64_t at, int64_t n, int rec) {
        if (n <= 0) return;
        if (iopt == 1)
            dawrit(IOFILE.idaf, IOFILE.dir(), FMCOM.x(at), n, rec, 0);
        else
            daread(IOFILE.idaf, IOFILE.dir(), FMCOM.x(at), n, rec, 0);
    };
    move(io.sav_lmo, io.n_lmo, 267);
    move(io.sav_lmo_fock, io.n_lmo_fock, 268);
    move(io.sav_canon, io.n_canon, 269);
    move(io.sav_rep_pairs, io.n_rep_pairs, 75);
    move(io.sav_disp_pairs, io.n_disp_pairs, 81);
}

void efpfmokeep(int32_t iopt) {
    static std::vector<double> kept;
    Effmio io;
    record_sizes(io);
    const std::pair<int64_t, int> recs[] = {
        {io.n_lmo, 267}, {io.n_lmo_fock, 268}, {io.n_canon, 269}, {io.n_rep_pairs, 75}, {io.n_disp_pairs, 81}};
    if (iopt == 0) kept.clear();
    size_t at = 0;
    for (const auto& [n, rec] : recs) {
        if (n <= 0) continue;
        if (iopt == 0) {
            kept.resize(at + size_t(n));
            daread(IOFILE.idaf, IOFILE.dir(), kept.data() + at, n, rec, 0);
        } else {
            dawrit(IOFILE.idaf, IOFILE.dir(), kept.data() + at, n, rec, 0);
        }
        at += size_t(n);
    }
    if (iopt != 0) kept.clear();
}

void dipitfmo(double* static_field, double* induced_field, double* ind_dip, double* ind_dip2, double* ind_dip_conj,
              double* ind_dip2_conj) {
    const int npol = FRGINF.total_pol_pts;
    // The points each process iterates.
    Efpar2& t = EFPAR2;
    const bool par = parallel();
    const int32_t nproc = par ? PAR.nproc : 1, me = par ? PAR.me : 0;
    {
        int32_t n = 0;
        for (int fi = EFPAR.first; fi <= EFPAR.last; ++fi) n += FRGINF.n_pol_pts[fi];
        std::fill(t.npol_of_proc.begin(), t.npol_of_proc.begin() + nproc, 0);
        t.npol_of_proc[size_t(me)] = n;
        if (par) pxj_gsumi(1704, t.npol_of_proc.data(), nproc);
    }
    // The plain solver on the fragments' own static field; at most 31 sweeps.
    dipit(static_field, induced_field, 30, "DIPITFMO");
    if (EFPSIM.dipit_failed == 1) return;
    const bool second = POLTMP.fragtyp_mp2 == 1 && POLTMP.pol_second_pass == 1;
    for (int i = 1; i <= npol; ++i)
        for (int a = 0; a < 3; ++a) {
            const size_t k = 3 * size_t(i - 1) + a;
            if (second) {
                ind_dip2[k] = POL2.induced_dipole2[i][a];
                ind_dip2_conj[k] = POL2.induced_dipole2_conj[i][a];
            } else {
                ind_dip[k] = EFPPAR.induced_dipole[i][a];
                ind_dip_conj[k] = EFPPAR.induced_dipole_conj[i][a];
            }
        }
}

void efefcl() {
    const Effmop& m = EFFMOP;
    const int npol = FRGINF.total_pol_pts;
    const int64_t p3 = 3 * int64_t(npol);
    double* fs = FMCOM.x(m.static_field);
    double* fi = FMCOM.x(m.induced_field);
    for (int64_t o : {m.static_field, m.induced_field, m.ind_dip, m.ind_dip_conj, m.ind_dip2, m.ind_dip2_conj})
        std::fill(FMCOM.x(o), FMCOM.x(o) + p3, 0.0);
    for (int i = 1; i <= npol; ++i)
        for (int a = 0; a < 3; ++a) fs[3 * (i - 1) + a] = FRFD.f[i][a];
    // NOPOL empties the points but leaves each fragment its count, which the iteration walks:
    // its field would land past these (empty) arrays, on the saved records.
    if (npol > 0)
        dipitfmo(fs, fi, FMCOM.x(m.ind_dip), FMCOM.x(m.ind_dip2), FMCOM.x(m.ind_dip_conj), FMCOM.x(m.ind_dip2_conj));
    // E = -1/2 sum [a Fs + (a - a^T) Fi] . (Fs + Fi); the points go round the processes.
    const bool par = parallel();
    double e = 0;
    for (int p = 1; p <= npol; ++p) {
        if (par && (PAR.me + p - 1) % PAR.nproc != 0) continue;
        const double* t = EFPPAR.pol_tensor[p].data();
        const double* s = fs + 3 * (p - 1);
        const double* d = fi + 3 * (p - 1);
        double as[3], ad[3], atd[3];
        tensor_times(t, s, as, false);
        tensor_times(t, d, ad, false);
        tensor_times(t, d, atd, true);
        for (int a = 0; a < 3; ++a) e += (as[a] + ad[a] - atd[a]) * (s[a] + d[a]);
    }
    e *= -0.5;
    if (par) pxj_gsumf(1705, &e, 1);
    EFPFMO.efp_pol_energy = e;
    EFPFMO.efp_pair_energy += e;
    if (PAR.maswrk) fwrite(6, "(A,F16.8)", std::string(" PURE EFP-EFP CONTRIBUTION"), EFPFMO.efp_pair_energy);
}

void defpclr() {
    for (int i = 1; i <= MXFRG; ++i) {
        EFPGES.ffgrad[i] = {0, 0, 0, 0, 0, 0};
        EFPGCX.xrgrad[i] = EFPGCX.ctgrad[i] = {0, 0, 0, 0, 0, 0};
    }
}

namespace {

// Each monomer's derivatives on the fragments (6 per fragment), for the weights of orders 2 and 3,
// and in a three-body run each pair's, for the weights of order 3.
std::vector<double> monomer_forces, pair_forces;

// Several layers, entry l for layer l + 1: the monomers it computed for the fragments above it
// (their own layer computes them again), and the pairs of two such fragments it computed for its
// trimers only.
std::vector<std::vector<double>> monomer_forces_low, pair_forces_low;

// The layer's fragment-fragment polarisation derivatives (6 per fragment, summed over the
// processes) with the fragments-only dipoles: the part every n-mer's energy takes out again.
std::vector<double> layer_pol_forces;

bool polarisable_pairs() { return FRGINF.nfrag >= 2 && FRGINF.has_polarizability == 1 && FRGINF.total_pol_pts > 0; }

double* force_block(int iord) { return FMCOM.x(EFFMOP.fmo_force) + 3 * int64_t(EFFMOP.nfrg) * (iord - 1); }
double* torque_block(int iord) { return FMCOM.x(EFFMOP.fmo_torque) + 3 * int64_t(EFFMOP.nfrg) * (iord - 1); }

// The fragment-fragment forces and torques of the layer into every order's block (master).
void fragment_pair_forces() {
    const Effmop& m = EFFMOP;
    const int nf = m.nfrg;
    for (int o = 1; o <= m.nb; ++o) {
        std::fill(force_block(o), force_block(o) + 3 * nf, 0.0);
        std::fill(torque_block(o), torque_block(o) + 3 * nf, 0.0);
    }
    const size_t nfmo = size_t(std::max(1, int(FMOINF.nfg)));
    // The trimers of any layer need their pairs' own terms (the run's NBODY is the largest).
    const size_t npair = m.nb >= 3 ? size_t(6) * nf * (nfmo * (nfmo - 1) / 2) : 0;
    monomer_forces.assign(size_t(6) * nf * nfmo, 0.0);
    pair_forces.assign(npair, 0.0);
    monomer_forces_low.clear();
    pair_forces_low.assign(FMOINF.nlayer > 1 && npair > 0 ? size_t(FMOINF.nlayer - 1) : 0,
                           std::vector<double>(npair, 0.0));
    layer_pol_forces.assign(size_t(6) * nf, 0.0);
    if (nf <= 1) return;
    if (polarisable_pairs()) {
        // The dipoles are still the layer's own (dipitfmo); this share apart, then the whole set.
        std::vector<double> before(EFPGES.ffgrad[1].data(), EFPGES.ffgrad[1].data() + 6 * size_t(MXFRG));
        efp_pol_gradient();
        for (int i = 1; i <= nf; ++i)
            for (int k = 0; k < 6; ++k) {
                layer_pol_forces[6 * size_t(i - 1) + k] = EFPGES.ffgrad[i][k] - before[6 * size_t(i - 1) + k];
                EFPGES.ffgrad[i][k] = before[6 * size_t(i - 1) + k];
            }
        if (parallel()) pxj_gsumf(1710, layer_pol_forces.data(), 6 * int64_t(nf));
    }
    efp_pair_gradient();
    if (parallel()) pxj_gsumf(1706, EFPGES.ffgrad[1].data(), 6 * int64_t(MXFRG));
    if (!PAR.maswrk) return;
    double* f1 = force_block(1);
    double* t1 = torque_block(1);
    for (int i = 1; i <= nf; ++i)
        for (int k = 0; k < 3; ++k) {
            f1[3 * (i - 1) + k] += EFPGCX.xrgrad[i][k] + EFPGCX.ctgrad[i][k] + EFPGES.ffgrad[i][k];
            t1[3 * (i - 1) + k] += EFPGCX.xrgrad[i][3 + k] + EFPGCX.ctgrad[i][3 + k] + EFPGES.ffgrad[i][3 + k];
        }
    for (int o = 2; o <= m.nb; ++o) {
        std::copy(f1, f1 + 3 * nf, force_block(o));
        std::copy(t1, t1 + 3 * nf, torque_block(o));
    }
}

}  // namespace

void efpfmoder(int32_t nder) {
    Efpfmo& e = EFPFMO;
    efp_operator_cache_clear();
    // The terms the nuclear-energy routine adds between fragments, kept apart from any molecule.
    e.efp_pair_terms = 1;
    e.efp_pair_energy = 0;
    e.efp_pol_energy = 0;
    if (nder > 0) defpclr();
    if (FRGINF.nfrag >= 2) {
        std::array<double, 12> ff{};
        efp_pair_terms(ff);
        for (double v : ff) e.efp_pair_energy += v;
    }
    e.efp_pair_terms = 0;
    if (FRGINF.nfrag >= 2) {
        frgfld();
        efefcl();
        efp_dipole_start_layer();
    }
    if (nder > 0) fragment_pair_forces();
}

void efp_fmo_nmer_pol_gradient() {
    const int nf = FRGINF.nfrag;
    if (!polarisable_pairs() || layer_pol_forces.size() != 6 * size_t(nf)) return;
    // The n-mer's energy carries -1/2 mu.F of its own dipoles, polarised by its electrons, less the
    // layer's fragments-only term: the same difference of derivatives. efft sums the processes'
    // shares, so the layer's term is taken out once.
    efp_pol_gradient();
    if (parallel() && PAR.me != 0) return;
    for (int i = 1; i <= nf; ++i)
        for (int k = 0; k < 6; ++k) EFPGES.ffgrad[i][k] -= layer_pol_forces[6 * size_t(i - 1) + k];
}

void efpdeg(int32_t iw, int32_t iord, int32_t nmer) {
    if (iw == 0 || EFPFMO.fmoefp_on == 0) return;
    const int nf = EFFMOP.nfrg;
    double* f = force_block(iord);
    double* t = torque_block(iord);
    // A monomer's or (three-body runs) a pair's own share, weighted at the end.
    double* own = nullptr;
    if (nmer > 0 && iord == 1) own = &monomer_forces[size_t(6) * nf * (nmer - 1)];
    if (nmer > 0 && iord == 2 && !pair_forces.empty()) own = &pair_forces[size_t(6) * nf * (nmer - 1)];
    for (int i = 1; i <= nf; ++i)
        for (int k = 0; k < 3; ++k) {
            f[3 * (i - 1) + k] += iw * FGRAD.force[i][k];
            t[3 * (i - 1) + k] += iw * FGRAD.torq[i][k];
            if (own) {
                own[6 * (i - 1) + k] += FGRAD.force[i][k];
                own[6 * (i - 1) + 3 + k] += FGRAD.torq[i][k];
            }
        }
}

void efp_fmo_layer(int32_t layer, const int32_t* again) {
    if (EFPFMO.fmoefp_on == 0 || layer < 2) return;
    const int nf = EFFMOP.nfrg, nfmo = FMOINF.nfg;
    const size_t w = size_t(6) * nf;
    if (monomer_forces.size() != w * size_t(nfmo)) return;
    monomer_forces_low.resize(size_t(layer - 1));
    std::vector<double>& low = monomer_forces_low[size_t(layer - 2)];
    low.assign(monomer_forces.size(), 0.0);
    // Order 1 takes each fragment's monomer of its own layer only.
    double* f1 = force_block(1);
    double* t1 = torque_block(1);
    for (int q = 0; q < nfmo; ++q) {
        if (again[q] == 0) continue;
        double* mf = &monomer_forces[w * size_t(q)];
        for (int i = 0; i < nf; ++i)
            for (int k = 0; k < 3; ++k) {
                f1[3 * i + k] -= mf[6 * i + k];
                t1[3 * i + k] -= mf[6 * i + 3 + k];
            }
        std::copy(mf, mf + w, &low[w * size_t(q)]);
        std::fill(mf, mf + w, 0.0);
    }
}

void efp_fmo_pair_aside(int32_t layer, int32_t pair) {
    if (EFPFMO.fmoefp_on == 0 || layer < 1 || size_t(layer) > pair_forces_low.size()) return;
    const int nf = EFFMOP.nfrg;
    std::vector<double>& low = pair_forces_low[size_t(layer - 1)];
    if (pair < 1 || size_t(6) * nf * size_t(pair) > low.size()) return;
    double* own = &low[size_t(6) * nf * size_t(pair - 1)];
    for (int i = 1; i <= nf; ++i)
        for (int k = 0; k < 3; ++k) {
            own[6 * (i - 1) + k] += FGRAD.force[i][k];
            own[6 * (i - 1) + 3 + k] += FGRAD.torq[i][k];
        }
}

void efp_fmo_forces(const EfpFmoWeights& wt) {
    const Effmop& m = EFFMOP;
    const int nf = m.nfrg, nfmo = FMOINF.nfg;
    const int top = std::clamp(int(wt.nbody), 1, int(m.nb));
    const size_t w6 = size_t(6) * nf;
    // With groups each n-mer's terms sit on the master of the group that ran it.
    // The sums and the print over the whole run (its master prints).
    if (wt.groups != 0) {
        gpxj_scope(0);
        pxj_gsumf(1707, FMCOM.x(m.fmo_force), 3 * int64_t(nf) * m.nb);
        pxj_gsumf(1708, FMCOM.x(m.fmo_torque), 3 * int64_t(nf) * m.nb);
        pxj_gsumf(1709, monomer_forces.data(), int64_t(monomer_forces.size()));
        if (!pair_forces.empty()) pxj_gsumf(1711, pair_forces.data(), int64_t(pair_forces.size()));
        for (std::vector<double>& v : monomer_forces_low) pxj_gsumf(1714, v.data(), int64_t(v.size()));
        for (std::vector<double>& v : pair_forces_low) pxj_gsumf(1715, v.data(), int64_t(v.size()));
    }
    // The monomer a layer below computed for fragment q (its row of that layer's kept set).
    auto low_monomer = [&](size_t l, int q) -> const double* {
        if (l >= monomer_forces_low.size() || monomer_forces_low[l].size() < w6 * size_t(q + 1)) return nullptr;
        return &monomer_forces_low[l][w6 * size_t(q)];
    };
    auto adder = [&](int iord) {
        double* f = force_block(iord);
        double* t = torque_block(iord);
        return [f, t, nf](const double* v, double w) {
            if (v == nullptr || w == 0) return;
            for (int i = 1; i <= nf; ++i)
                for (int k = 0; k < 3; ++k) {
                    f[3 * (i - 1) + k] += w * v[6 * (i - 1) + k];
                    t[3 * (i - 1) + k] += w * v[6 * (i - 1) + 3 + k];
                }
        };
    };
    // A pair of a layer below takes off that layer's monomers of its fragments above it.
    auto lower_pairs = [&](auto& add) {
        for (size_t l = 0; l < wt.npairs_low.size(); ++l)
            for (int q = 0; q < nfmo && size_t(q) < wt.npairs_low[l].size(); ++q)
                add(low_monomer(l, q), -wt.npairs_low[l][size_t(q)]);
    };
    if (top >= 2) {
        double* f = force_block(2);
        double* t = torque_block(2);
        for (int q = 1; q <= nfmo; ++q) {
            const double w = 1.0 - wt.npairs[q - 1];
            const double* mf = &monomer_forces[size_t(6) * nf * (q - 1)];
            for (int i = 1; i <= nf; ++i)
                for (int k = 0; k < 3; ++k) {
                    f[3 * (i - 1) + k] += w * mf[6 * (i - 1) + k];
                    t[3 * (i - 1) + k] += w * mf[6 * (i - 1) + 3 + k];
                }
        }
        auto add = adder(2);
        lower_pairs(add);
    }
    // Order 3: the layer's terms and the trimers' sum are in the block already; each monomer with
    // 1 - (its SCF pairs) + (its trimers), each pair with 1 - (its trimers).
    if (top >= 3) {
        auto add = adder(3);
        for (int q = 1; q <= nfmo; ++q)
            add(&monomer_forces[size_t(6) * nf * (q - 1)], 1.0 - wt.npairs[q - 1] + wt.ntrims[q - 1]);
        const size_t npair = size_t(nfmo) * size_t(nfmo - 1) / 2;
        for (size_t p = 0; p < npair && !pair_forces.empty(); ++p)
            add(&pair_forces[size_t(6) * nf * p], 1.0 - wt.ntripair[p]);
        lower_pairs(add);
        // Several layers: each layer's trimers add back the monomers and take off the pairs of
        // that layer, a fragment's or a pair's own where that is the layer, else the layer's set.
        const size_t nl = wt.ntrims_layer != nullptr ? wt.ntrims_layer->size() : 0;
        for (size_t l = 0; l < nl; ++l) {
            const int32_t lay = int32_t(l) + 1;
            const std::vector<double>& nt = (*wt.ntrims_layer)[l];
            for (int q = 0; q < nfmo && size_t(q) < nt.size(); ++q)
                add(wt.layer[size_t(q)] == lay ? &monomer_forces[w6 * size_t(q)] : low_monomer(l, q), nt[size_t(q)]);
            if (wt.ntripair_layer == nullptr || l >= wt.ntripair_layer->size() || pair_forces.empty()) continue;
            const std::vector<double>& ntp = (*wt.ntripair_layer)[l];
            for (size_t p = 0; p < npair && p < ntp.size(); ++p) {
                if (ntp[p] == 0) continue;
                const double* own = wt.pair_layer[p] == lay ? &pair_forces[w6 * p]
                                    : l < pair_forces_low.size() ? &pair_forces_low[l][w6 * p]
                                                                 : nullptr;
                add(own, -ntp[p]);
            }
        }
    }
    const double* f = force_block(top);
    const double* t = torque_block(top);
    double ft[3] = {0, 0, 0};
    for (int i = 1; i <= nf; ++i)
        for (int k = 0; k < 3; ++k) {
            FGRAD.force[i][k] = f[3 * (i - 1) + k];
            FGRAD.torq[i][k] = t[3 * (i - 1) + k];
            ft[k] += f[3 * (i - 1) + k];
        }
    // Without groups the layer's terms are in the master's blocks only; a search steps on every
    // process with the same forces.
    if (wt.groups == 0 && parallel() && nf > 0) {
        pxj_bcast(1712, 'F', &FGRAD.force[1][0], 3 * int64_t(nf), 0);
        pxj_bcast(1713, 'F', &FGRAD.torq[1][0], 3 * int64_t(nf), 0);
    }
    // A search prints the table of its first point only; the driver counts a point when it ends.
    const bool later = RUNOPT.runtyp == "OPTIMIZE" && RUNOPT.nevals > 0;
    if (PAR.maswrk && nf > 0 && !later) {
        fwrite(6, "(/,21X,29('-'),/,21X,'FRAGMENT GRADIENT INFORMATION',/,21X,29('-'),/)");
        efout(&FGRAD.force[1][0], ft, &FGRAD.torq[1][0]);
    }
    if (wt.groups != 0) gpxj_scope(1);
}

}  // namespace korvid
