// The gradient of a system with effective fragments: the nuclei with the fragment multipoles, the
// QM density on the QM centres and on the fragment points, and each fragment's translational
// gradient and torque about its centre of mass.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/printers.h"
#include "core/records/contrl.h"
#include "core/records/efp.h"
#include "core/records/efpfmo.h"
#include "core/records/molecule.h"
#include "core/records/pcm.h"
#include "core/run.h"
#include "efp/dual.h"
#include "efp/efp.h"
#include "efp/efp2.h"
#include "efp/efprec.h"
#include "integrals/integrals.h"
#include "integrals/off_forms.h"
#include "pxj/pxj.h"
#include "solvation/pcm.h"

namespace korvid {

namespace {

using D6 = Dual<6>;

const int kQ[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};
const int kO[10][3] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {0, 0, 1}, {0, 0, 2},
                       {0, 1, 1}, {1, 1, 2}, {0, 2, 2}, {1, 2, 2}, {0, 1, 2}};

// The stored moments of point g turned by the small rotation whose components are the dual
// directions 3, 4, 5 (v -> v + w x v on every index).
void turned_moments(int g, D6* mu, D6* q, D6* o) {
    D6 w[3];
    for (int a = 0; a < 3; ++a) w[a] = D6::var(0.0, 3 + a);
    D6 W[3][3];
    W[0][1] = -w[2];
    W[0][2] = w[1];
    W[1][0] = w[2];
    W[1][2] = -w[0];
    W[2][0] = -w[1];
    W[2][1] = w[0];
    const double* m = EFMULT.mult_dipole[g].data();
    for (int a = 0; a < 3; ++a) {
        mu[a] = m[a];
        for (int b = 0; b < 3; ++b) mu[a] += W[a][b] * m[b];
    }
    double t2[3][3];
    for (int c = 0; c < 6; ++c) t2[kQ[c][0]][kQ[c][1]] = t2[kQ[c][1]][kQ[c][0]] = EFMULT.mult_quad[g][c];
    for (int c = 0; c < 6; ++c) {
        const int i = kQ[c][0], j = kQ[c][1];
        q[c] = t2[i][j];
        for (int b = 0; b < 3; ++b) q[c] += W[i][b] * t2[b][j] + W[j][b] * t2[i][b];
    }
    double t3[3][3][3];
    for (int c = 0; c < 10; ++c) {
        const int i = kO[c][0], j = kO[c][1], k = kO[c][2];
        t3[i][j][k] = t3[i][k][j] = t3[j][i][k] = t3[j][k][i] = t3[k][i][j] = t3[k][j][i] = EFMULT.mult_oct[g][c];
    }
    for (int c = 0; c < 10; ++c) {
        const int i = kO[c][0], j = kO[c][1], k = kO[c][2];
        o[c] = t3[i][j][k];
        for (int b = 0; b < 3; ++b) o[c] += W[i][b] * t3[b][j][k] + W[j][b] * t3[i][b][k] + W[k][b] * t3[i][j][b];
    }
}

// The turned moments of a point (turned_moments), made once for all the nuclei.
struct TurnedMoments {
    D6 mu[3], q[6], o[10];
};

// The energy of a nucleus of charge z at x = nucleus - point with the orders of point g that are
// on, in the forms of the nuclear energy (the damping S = 1 - B exp(-alpha r^2) of the point); m
// holds the point's turned moments.
D6 nucleus_point(int g, double z, const D6* x, const bool* on, const TurnedMoments& m) {
    const D6 r2 = x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
    const D6 r = sqrt(r2);
    const double a = EFMULT.screen_bmult[g];
    const D6 s = std::fabs(a) > 1.0e-7 ? 1.0 - EFMULT.screen_amult[g] * exp(-a * r2) : D6(1.0);
    const D6 *mu = m.mu, *q = m.q, *o = m.o;
    D6 e = 0.0;
    if (on[0]) e += z * (s * EFMULT.mult_charge[g][0] + EFMULT.mult_charge[g][1]) / r;
    if (on[1]) e += z * s * (mu[0] * x[0] + mu[1] * x[1] + mu[2] * x[2]) / (r * r2);
    if (on[2]) {
        const D6 tr = q[0] + q[1] + q[2];
        D6 t[6];
        for (int c = 0; c < 3; ++c) t[c] = (3.0 * q[c] - tr) * 0.5;
        for (int c = 3; c < 6; ++c) t[c] = 1.5 * q[c];
        const D6 num = 3.0 * (t[0] * x[0] * x[0] + t[1] * x[1] * x[1] + t[2] * x[2] * x[2]) +
                       6.0 * (t[3] * x[0] * x[1] + t[4] * x[0] * x[2] + t[5] * x[1] * x[2]);
        e += z * s * num / (r2 * r2 * r * 3.0);
    }
    if (on[3]) {
        D6 h[10];
        for (int k = 0; k < 10; ++k) h[k] = 0.5 * o[k];
        const D6 tx = o[0] + o[5] + o[7], ty = o[3] + o[1] + o[8], tz = o[4] + o[6] + o[2];
        const D6 w[10] = {5.0 * h[0] - 3.0 * (tx * 0.5), 5.0 * h[1] - 3.0 * (ty * 0.5), 5.0 * h[2] - 3.0 * (tz * 0.5),
                          5.0 * h[3] - ty * 0.5,         5.0 * h[4] - tz * 0.5,         5.0 * h[5] - tx * 0.5,
                          5.0 * h[6] - tz * 0.5,         5.0 * h[7] - tx * 0.5,         5.0 * h[8] - ty * 0.5,
                          5.0 * h[9]};
        const D6 &X = x[0], &Y = x[1], &Z = x[2];
        const D6 num = w[0] * (5.0 * X * X * X - 3.0 * r2 * X) + w[1] * (5.0 * Y * Y * Y - 3.0 * r2 * Y) +
                       w[2] * (5.0 * Z * Z * Z - 3.0 * r2 * Z) +
                       3.0 * (w[3] * (5.0 * X * X * Y - r2 * Y) + w[4] * (5.0 * X * X * Z - r2 * Z) +
                              w[5] * (5.0 * X * Y * Y - r2 * X) + w[6] * (5.0 * Y * Y * Z - r2 * Z) +
                              w[7] * (5.0 * X * Z * Z - r2 * X) + w[8] * (5.0 * Y * Z * Z - r2 * Y)) +
                       6.0 * w[9] * 5.0 * X * Y * Z;
        e += z * s * num / (r2 * r2 * r2 * r * 5.0);
    }
    return e;
}

int fragment_of_point(int g) {
    int last = 0;
    for (int i = 1; i <= FRGINF.nfrag; ++i) {
        last += FRGINF.n_mult_pts[i];
        if (g <= last) return i;
    }
    return FRGINF.nfrag;
}

int points_of_fgrad() {
    int n = efp_second_model_point0();
    if (PAULMO.total_lmo > 0)
        for (int i = 1; i <= FRGINF.nfrag; ++i) n += EFPBAS.n_ao_centers[FRGTYP.frag_type[i]] + PAULMO.n_lmo[i];
    return n;
}

bool master_prints() { return PAR.maswrk && simdat_word9_off() != 2; }

}  // namespace

void efp_nuclear_gradient(int nat, const double* zan, const double* c, double* grad) {
    efp_multipole_nuclear_gradient(nat, zan, c, grad);
    dnucp(nat, zan, c, grad);
}

void efp_multipole_nuclear_gradient(int nat, const double* zan, const double* c, double* grad) {
    const Frginf& f = FRGINF;
    const bool order[4] = {f.has_charges == 1, f.has_dipoles == 1, f.has_quadrupoles == 1, f.has_octupoles == 1};
    if (!(order[0] || order[1] || order[2] || order[3])) return;
    const std::vector<std::pair<int, double>> nuclei = efp_nuclei(nat, zan);
    // The listed buffer charges come after the atoms proper.
    const size_t listed = EFPBUF.nbuffmo > 0 ? size_t(nat - EFPBUF.n_buffer_atoms) : nuclei.size();
    for (int g = 1; g <= f.total_mult_pts; ++g) {
        const bool on[4] = {order[0] && DOMULT.mult_has_charge[g] != 0, order[1] && DOMULT.mult_has_dipole[g] != 0,
                            order[2] && DOMULT.mult_has_quad[g] != 0, order[3] && DOMULT.mult_has_oct[g] != 0};
        if (!(on[0] || on[1] || on[2] || on[3])) continue;
        const int fr = fragment_of_point(g);
        TurnedMoments m;
        turned_moments(g, m.mu, m.q, m.o);
        // With a covalent boundary the buffer atoms enter through their listed charges alone.
        for (size_t i = 0; i < nuclei.size(); ++i) {
            const auto [a, z] = nuclei[i];
            if (z == 0) continue;
            double d[3], r2 = 0;
            for (int k = 0; k < 3; ++k) {
                d[k] = c[3 * (a - 1) + k] - EFMULT.mult_xyz[g][k];
                r2 += d[k] * d[k];
            }
            // The energy leaves out a nucleus on a point; its gradient there has no value.
            if (r2 < 1.0e-14) {
                if (!(on[0] || on[1] || on[2])) continue;  // octupoles alone: left out as in the energy
                // A buffer atom on the point of the fragment made with it: the pair is left out
                // as in the energy (the buffer stays where the fragment was made).
                if (i >= listed) continue;
                efp_stop(fformat("(1X,'*** ERROR *** ATOM',I5,' LIES ON MULTIPOLE POINT ',A,' (',I5,') OF FRAGMENT',I5,"
                                 "'.',/,1X,'THE NUCLEUS-FRAGMENT GRADIENT THERE IS SINGULAR.')",
                                 {a, EFMULT.mult_name[g].trimmed(), g, fr}));
            }
            D6 x[3];
            for (int k = 0; k < 3; ++k) x[k] = D6::var(d[k], k);
            const D6 e = nucleus_point(g, z, x, on, m);
            for (int k = 0; k < 3; ++k) {
                grad[3 * (a - 1) + k] += e.d[k];
                FGRAD.ptforc[g][k] -= e.d[k];
                FGRAD.torqac[fr][k] += e.d[3 + k];
            }
        }
    }
}

void efp_pair_gradient() {
    const Frginf& f = FRGINF;
    for (int i = 1; i <= f.nfrag; ++i) EFPGCX.xrgrad[i] = EFPGCX.ctgrad[i] = {0, 0, 0, 0, 0, 0};
    if (f.nfrag < 2) return;
    if (PAULMO.total_lmo > 0) efp_exrep_gradient();
    bool closed = true;
    for (int i = 1; i <= f.nfrag; ++i) closed = closed && (EFPIO.frag_mult[i] == 1 || EFPIO.frag_mult[i] == 0);
    if (EFPCMO.total_ao > 0 && closed) efp_chgtrn_gradient();
    // Fragments alone take these derivatives with their energy (efsp); beside a molecule the
    // nuclear energy takes the energy alone.
    if (CTLOPT.coordcod != 4 && closed && f.total_dyn_pts > 0) efpdyn(true);
    const int nt = FRGTYP.n_types, pairs = nt * (nt + 1) / 2;
    if (f.has_polarizability == 1 && f.total_pol_pts > 0) efp_pol_gradient();
    if (EFPOTD.polmethd > 3) return;
    if (f.has_repulsion == 1) {
        int m = 0;
        for (int i = 1; i <= f.nfrag; ++i) m = std::max(m, f.n_rep_pts[i]);
        ++m;
        const int64_t s = int64_t(m) * m * pairs;
        std::vector<double> fit(2 * s);
        daread(IOFILE.idaf, IOFILE.dir(), fit.data(), 2 * s, 75, 0);
        drepul(fit.data(), fit.data() + s, m);
    }
    if (POLTMP.fragtyp_mp2 == 1 || EFPMP2.fragtyp_mp2new == 1) {
        int m = 0;
        for (int i = 1; i <= f.nfrag; ++i) m = std::max(m, POLTMP.n_disp_pts[i]);
        ++m;
        const int64_t g = int64_t(m) * m * pairs;
        std::vector<double> t(6 * g);
        daread(IOFILE.idaf, IOFILE.dir(), t.data(), 6 * g, 81, 0);
        ddispr(t.data(), t.data() + g, t.data() + 2 * g, m, 6.0);
        ddispr(t.data() + 3 * g, t.data() + 4 * g, t.data() + 5 * g, m, 8.0);
    }
}

void frgder(const double* da, double* grad) {
    if (RUNOPT.exetyp == "CHECK") return;
    const Frginf& f = FRGINF;
    const bool parallel = PAR.goparr() && PAR.nproc > 1;
    const int npts = points_of_fgrad();
    // The accumulators are complete on every process; the sum below adds the shares of the QM
    // density's terms to them once.
    if (parallel) {
        const double s = 1.0 / PAR.nproc;
        for (int k = 1; k <= npts; ++k)
            for (int c = 0; c < 3; ++c) FGRAD.ptforc[k][c] *= s;
        for (int i = 1; i <= f.nfrag; ++i)
            for (int c = 0; c < 3; ++c) FGRAD.torqac[i][c] *= s;
    }
    const bool move = EFPOTD.position != 0;
    if (move && master_prints()) lwrite(6, "READY TO DO 1E- PART OF GRAD WRT FRAGMENT");
    efp_multipole_gradient(da, move, grad);
    efpder(da, move, grad);
    repder(da, move, grad);
    // The exchange repulsion's response density (added to da) moves the induced dipoles too.
    if (PAULMO.total_lmo > 0 && INFOA.nat > 0 && f.has_polarizability == 1 && f.total_pol_pts > 0 &&
        EFPBUF.nbuffmo == 0) {
        const int64_t l2 = int64_t(INFOA.num) * (INFOA.num + 1) / 2;
        std::vector<double> pz(l2), dens(da, da + l2);
        daread(IOFILE.idaf, IOFILE.dir(), pz.data(), l2, 79, 0);
        for (int64_t k = 0; k < l2; ++k) dens[k] -= pz[k];
        // The exchange repulsion's own density of the dipoles' operator: its derivatives with
        // the dipoles held, and with the response density the dipoles' answer.
        if (int64_t(EFP_PAULI_DQ.size()) == l2) {
            efpder(EFP_PAULI_DQ.data(), move, grad);
            for (int64_t k = 0; k < l2; ++k) pz[k] += EFP_PAULI_DQ[k];
        }
        efp_pol_response_gradient(dens.data(), pz.data(), grad);
    }
    if (parallel) {
        if (npts > 0) pxj_gsumf(1505, FGRAD.ptforc[1].data(), 3 * int64_t(npts));
        if (f.nfrag > 0) pxj_gsumf(1506, FGRAD.torqac[1].data(), 3 * int64_t(f.nfrag));
    }
}

void efft() {
    const Frginf& f = FRGINF;
    Fgrad& g = FGRAD;
    double ft[3] = {0, 0, 0};
    for (int i = 1; i <= f.nfrag; ++i) g.force[i] = g.torq[i] = {0, 0, 0};
    int k = 0;
    auto add = [&](int i, const double* x) {
        ++k;
        const double* p = g.ptforc[k].data();
        double d[3];
        for (int a = 0; a < 3; ++a) d[a] = x[a] - g.efcent[i][a];
        g.torq[i][0] += d[1] * p[2] - d[2] * p[1];
        g.torq[i][1] += d[2] * p[0] - d[0] * p[2];
        g.torq[i][2] += d[0] * p[1] - d[1] * p[0];
        for (int a = 0; a < 3; ++a) g.force[i][a] += p[a];
    };
    // A group a switch-off option emptied (NOELEC, NOPOL, NOEXREP) has no points in the order,
    // though each fragment keeps its counts.
    if (f.total_mult_pts > 0)
        for (int i = 1, n = 0; i <= f.nfrag; ++i)
            for (int j = 0; j < f.n_mult_pts[i]; ++j) add(i, EFMULT.mult_xyz[++n].data());
    if (f.total_pol_pts > 0)
        for (int i = 1, n = 0; i <= f.nfrag; ++i)
            for (int j = 0; j < f.n_pol_pts[i]; ++j) add(i, EFPPAR.pol_xyz[++n].data());
    if (f.total_rep_pts > 0)
        for (int i = 1, n = 0; i <= f.nfrag; ++i)
            for (int j = 0; j < f.n_rep_pts[i]; ++j) add(i, REPPAR.rep_xyz[++n].data());
    if (POLTMP.fragtyp_mp2 == 1)
        for (int i = 1, n = 0; i <= f.nfrag; ++i)
            for (int j = 0; j < POLTMP.n_disp_pts[i]; ++j) add(i, POL2.disp_xyz[++n].data());
    // The second-model basis centres and LMO centroids, fragment by fragment.
    if (PAULMO.total_lmo > 0)
        for (int i = 1, nc = 0, nl = 0; i <= f.nfrag; ++i) {
            for (int j = 0; j < EFPBAS.n_ao_centers[FRGTYP.frag_type[i]]; ++j) add(i, EFPBAS.ao_center_xyz[++nc].data());
            for (int j = 0; j < PAULMO.n_lmo[i]; ++j) add(i, PAULMO.lmo_centroid[++nl].data());
        }
    for (int i = 1; i <= f.nfrag; ++i)
        for (int a = 0; a < 3; ++a) ft[a] += g.force[i][a];
    for (int i = 1; i <= f.nfrag; ++i)
        for (int a = 0; a < 3; ++a) {
            g.torqac[i][a] += g.torq[i][a];
            g.torq[i][a] = g.torqac[i][a];
        }
    if (PAR.goparr() && PAR.nproc > 1) pxj_gsumf(778, EFPGES.ffgrad[1].data(), 6 * int64_t(MXFRG));
    const bool qm = INFOA.nat > 0;
    // The continuum's turns come about the laboratory origin: about the centre of mass here.
    double pcm[MXFRG + 1][6] = {};
    if (PCMPAR.iefpcm == 1)
        for (int i = 1; i <= f.nfrag; ++i) {
            const double* p = &PCMTMP.gfrg[6 * size_t(i - 1)];
            const double* c = g.efcent[i].data();
            for (int a = 0; a < 3; ++a) pcm[i][a] = p[a];
            pcm[i][3] = p[3] - (c[1] * p[2] - c[2] * p[1]);
            pcm[i][4] = p[4] - (c[2] * p[0] - c[0] * p[2]);
            pcm[i][5] = p[5] - (c[0] * p[1] - c[1] * p[0]);
        }
    for (int i = 1; i <= f.nfrag; ++i)
        for (int a = 0; a < 3; ++a) {
            if (!qm) g.force[i][a] = g.torq[i][a] = 0;
            g.force[i][a] += EFPGES.ffgrad[i][a] + EFPGCX.xrgrad[i][a] + EFPGCX.ctgrad[i][a] + pcm[i][a];
            g.torq[i][a] += EFPGES.ffgrad[i][3 + a] + EFPGCX.xrgrad[i][3 + a] + EFPGCX.ctgrad[i][3 + a] + pcm[i][3 + a];
        }
    const Word8& rt = RUNOPT.runtyp;
    // The energy driver has counted this point already; the FMO driver counts it when it ends.
    const int32_t done = EFPFMO.fmoefp_on == 1 ? 0 : 1;
    const bool later = (rt == "OPTIMIZE" || rt == "SADPOINT" || rt == "HESSIAN" || rt == "IRC") && RUNOPT.nevals > done;
    if (later || rt == "MD" || !master_prints()) return;
    fwrite(6, "(/,21X,29('-'),/,21X,'FRAGMENT GRADIENT INFORMATION',/,21X,29('-'),/)");
    efout(&g.force[1][0], ft, &g.torq[1][0]);
}

void efout(const double* f, const double* ft, const double* t) {
    const int n = FRGINF.nfrag;
    if (EFPOTD.polmethd > 3) {
        const double k = 1185.8210096923553;
        fwrite(6, "(/,1X,'GRADIENTS (KCAL/MOL*ANG) WRT. ELECTROSTATIC',' TERM...')");
        for (int i = 0; i < n; ++i) {
            fwrite(6,
                   "(/,1X,'FRAGMENT: ',I3,/,25X,'   DE/DX   ',5X,'   DE/DY   ',5X,'   DE/DZ   ',/,25X,'-----------',5X,"
                   "'-----------',5X,'-----------')",
                   i + 1);
            fwrite(6, "(5X,'TRANSLATIONAL :     ',F11.7,5X,F11.7,5X,F11.7)", f[3 * i] * k, f[3 * i + 1] * k,
                   f[3 * i + 2] * k);
            fwrite(6, "(5X,'   ROTATIONAL :     ',F11.7,5X,F11.7,5X,F11.7)", t[3 * i] * k, t[3 * i + 1] * k,
                   t[3 * i + 2] * k);
        }
        return;
    }
    for (int i = 0; i < n; ++i) {
        fwrite(6, "(/,6X,'FRAGMENT NO.',I5,5X,A4,14X,A4,14X,A4)", i + 1, std::string("E'X "), std::string("E'Y "),
               std::string("E'Z "));
        fwrite(6, "(6X,'TOTALS',4X,3F18.9)", f[3 * i], f[3 * i + 1], f[3 * i + 2]);
        fwrite(6, "(6X,'TORQUE',4X,3F18.9)", t[3 * i], t[3 * i + 1], t[3 * i + 2]);
    }
    fwrite(6, "(/,6X,'TOTAL FORCE ON ALL FRAGMENTS')");
    fwrite(6, "(6X,'FORCE ',4X,3F18.9)", ft[0], ft[1], ft[2]);
}

void efgrad() {
    if (RUNOPT.numgrd != 0) efp_stop_list("NO NUMERICAL GRADIENT WITH FRAGMENTS");
    const Frginf& f = FRGINF;
    efcm();
    for (int k = 1; k <= MXFGPT; ++k) FGRAD.ptforc[k] = {0, 0, 0};
    for (int i = 1; i <= f.nfrag; ++i) FGRAD.torqac[i] = {0, 0, 0};
    efp_pair_gradient();
    // Fragments alone in a continuum: its forces and torques on them.
    if (PCMPAR.iefpcm == 1 && INFOA.nat == 0) pcm_gradient(0);
    efft();
}

void prefp(int unit) {
    if (!PAR.maswrk) return;
    for (int i = 1; i <= FRGINF.nfrag; ++i) {
        fwrite(unit, "('FRAGMENT #',I6,'  ',A6)", i, FRAGMT.potential_name[i].str().substr(0, 6));
        fwrite(unit, "('    EFCENT',3F16.10)", FGRAD.efcent[i][0], FGRAD.efcent[i][1], FGRAD.efcent[i][2]);
        fwrite(unit, "('     FORCE',3F16.10)", FGRAD.force[i][0], FGRAD.force[i][1], FGRAD.force[i][2]);
        fwrite(unit, "('      TORQ',3F16.10)", FGRAD.torq[i][0], FGRAD.torq[i][1], FGRAD.torq[i][2]);
        fwrite(unit, "('    ')");
    }
}

}  // namespace korvid
