// The SS(V)PE work of one SCF iteration: by the update schedule, move the cavity onto the density
// contour, evaluate the solute's potential and field on it, solve for new surface charges or
// dipoles, measure their change, form the solvation energies and return the one-electron
// Hamiltonian with the reaction field.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "solvation/svp.h"

namespace korvid {

namespace {

// Carries the reaction field through one SCF iteration, steered by a flag: 2 solves for a new
// surface field, after moving the cavity if ISHAPE is 0; 1 keeps the current field; 0 uses the one
// stored in SVPPR0; a negative value applies none. svp_update_flag picks the flag and svpchg
// follows it in a fixed order: cavity, potential and field, solver, energies, Hamiltonian. svpqv
// converts solved charges when NVLPL is on, and svpenr sums the energies. Work arrays are laid out
// by hand in the pool words from iaddr to ilast.
constexpr double kTwoPi = 6.283185307179586;
constexpr double kInvTwoPi = 0.15915494309189535;

void short_of(const char* what, int64_t iaddr, int64_t ilast, int64_t last, bool extra) {
    const int iw = IOFILE.iw;
    lwrite(iw, what);
    if (extra) lwrite(iw, "ADDITIONAL WORDS NEEDED =", last - ilast);
    lwrite(iw, "IADDR = ", iaddr);
    lwrite(iw, "ILAST = ", ilast);
    lwrite(iw, "I10   = ", iaddr);
    lwrite(iw, "LAST  = ", last);
    abrt();
}

}  // namespace

// Chooses the flag from the schedule ifrqup, the iteration and the convergence signs. The restart
// schedules hold the stored field for a while before solving: iterations 0 and 1 for schedule 1,
// up to 3 for schedule 2, and until conv2 is set for schedule 3. A negative result can come only
// from the caller's own iuprxn.
int32_t svp_update_flag(int32_t ifrqup, int32_t irdrf, int32_t iter, int32_t conv1, int32_t conv2, int32_t near,
                        int32_t iuprxn) {
    const int32_t k = iter;
    if (irdrf == 2) return iuprxn;
    const bool restart = irdrf == 1;
    // Solves on multiples of the period and on any iteration with near set. Period 4 gives 2 at
    // iterations 0, 4 and 8, and 1 in between.
    auto every = [&](int32_t period) { return k % period == 0 ? 2 : (near != 0 ? 2 : 1); };
    switch (ifrqup) {
        case 0:
            if (!restart) return 2;
            return k == 0 ? 0 : k > 0 ? 2 : iuprxn;
        case 1:
            if (restart && k <= 1) return 0;
            return every(2);
        case 2:
            if (restart && k <= 3) return 0;
            return every(4);
        case 3:
            if (restart && conv2 == 0) return 0;
            if (restart) return k <= 0 ? 2 : (conv1 != 0 ? 2 : 1);
            return k < 1 ? 2 : k == 1 ? 1 : (conv1 != 0 ? 2 : 1);
        // Solves once at the start and then keeps the field. svpchg reports convgd = 1 for this
        // schedule from the outset, as no later change is to be waited for.
        case 4:
            if (restart) return 0;
            return k > 0 ? 1 : 2;
        default:
            return iuprxn;
    }
}

// Reads surface charges from qv and writes the converted charges to q. The sums need densities, so
// qv is divided by the weights first and multiplied back at the end. q must be a separate array,
// since each point reads all of qv; weights must be nonzero and points distinct.
void svpqv(int32_t ncav, const double* cavc, const double* cavw, const double* cavn, double eps, const double* elf,
           double* qv, double* q) {
    const double g = (eps - 1) / (2 * eps);
    for (int32_t i = 0; i < ncav; ++i) qv[i] /= cavw[i];
    for (int32_t i = 0; i < ncav; ++i) {
        const double* ri = cavc + 3 * i;
        const double* ni = cavn + 3 * i;
        double s = 0, t = 0;
        for (int32_t j = 0; j < ncav; ++j) {
            if (j == i) continue;
            const double* rj = cavc + 3 * j;
            const double* nj = cavn + 3 * j;
            const double d[3] = {rj[0] - ri[0], rj[1] - ri[1], rj[2] - ri[2]};
            const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), r3 = r * r * r;
            s += cavw[j] * qv[j] * (d[0] * ni[0] + d[1] * ni[1] + d[2] * ni[2]) / r3;
            t -= cavw[j] * (d[0] * nj[0] + d[1] * nj[1] + d[2] * nj[2]) / r3;
        }
        // A point on a smooth closed surface sees it under a solid angle of 2 pi, so kTwoPi + t is
        // the part that the sum over other points leaves for the element itself. On a sphere with
        // uniform density this term and s cancel qv[i], leaving -cavw * g * elf / (2 pi).
        q[i] = cavw[i] * g * (qv[i] + (s - (kTwoPi + t) * qv[i]) * kInvTwoPi - elf[i] * kInvTwoPi);
    }
    for (int32_t i = 0; i < ncav; ++i) qv[i] *= cavw[i];
}

// Sums the surface field's interaction with the solute: charges with the potential for iqp 0,
// dipoles with the field for iqp 1, both for 2. Arrays of a kind that iqp does not select are not
// read, so svpchg may pass a dummy for them.
void svpenr(int32_t ncav, int32_t iqp, const double* cavc, const double* q, const double* cavn, const double* p,
            const double* elp, const double* elf, double& eatm, double& eelc, double& esurf, double& erxn) {
    double a = 0;
    eatm = 0;
    double es = 0;
    auto dist = [&](int i, int j) {
        const double x = cavc[3 * i] - cavc[3 * j], y = cavc[3 * i + 1] - cavc[3 * j + 1],
                     z = cavc[3 * i + 2] - cavc[3 * j + 2];
        return std::sqrt(x * x + y * y + z * z);
    };
    if (iqp == 0 || iqp == 2) {
        for (int32_t i = 0; i < ncav; ++i) {
            a += q[i] * elp[i];
            const double* c = cavc + 3 * i;
            for (int at = 1; at <= INFOA.nat; ++at) {
                const double x = c[0] - INFOA.c[at][0], y = c[1] - INFOA.c[at][1], z = c[2] - INFOA.c[at][2];
                eatm += q[i] * INFOA.zan[at] / std::sqrt(x * x + y * y + z * z);
            }
            // Visits each pair twice, which the factor of one half on esurf undoes.
            for (int32_t j = 0; j < ncav; ++j)
                if (j != i) es += q[i] * q[j] / dist(i, j);
        }
    }
    if (iqp == 1 || iqp == 2) {
        for (int32_t i = 0; i < ncav; ++i) {
            a -= p[i] * elf[i];
            const double* c = cavc + 3 * i;
            const double* n = cavn + 3 * i;
            for (int at = 1; at <= INFOA.nat; ++at) {
                const double x = c[0] - INFOA.c[at][0], y = c[1] - INFOA.c[at][1], z = c[2] - INFOA.c[at][2];
                const double r = std::sqrt(x * x + y * y + z * z);
                // The nuclear field grows as 1/r^2 and is formed with a division by r^3, so a
                // nucleus practically on the surface point is left out.
                if (r < 0.001) {
                    if (PAR.maswrk)
                        fwrite(IOFILE.iw,
                               "(' --- WARNING - ELECTRIC FIELD AT ',3F10.5,' . CONTRIBUTION FROM  -IAT-  ',I3,' "
                               "IGNORED')",
                               c[0], c[1], c[2], at);
                    continue;
                }
                eatm -= INFOA.zan[at] * p[i] * (x * n[0] + y * n[1] + z * n[2]) / (r * r * r);
            }
            for (int32_t j = 0; j < ncav; ++j)
                if (j != i) es += p[i] * p[j] / dist(i, j);
        }
    }
    // a covers the whole solute, so the electronic part is what remains after the nuclei. Only
    // half of a counts as reaction energy, because polarising a linear dielectric costs the other
    // half.
    eelc = a - eatm;
    erxn = 0.5 * a;
    esurf = 0.5 * es;
}

void svpchg(double* d, const double* db, double* h, double* v, int64_t iaddr, int64_t ilast, int64_t l2, int32_t l1,
            double& esvp, int32_t iter, int32_t conv1, int32_t conv2, int32_t near, int32_t& iuprxn, double& dq,
            int32_t& convgd) {
    static bool first_update = true;
    (void)l1;
    Svptgr& o = SVPTGR;
    const Svpflt& f = SVPFLT;
    Svppar& s = SVPPAR;
    Svpnrg& e = SVPNRG;
    const int iw = IOFILE.iw;
    const int32_t n = s.ncav;
    if (n < 1) {
        lwrite(iw, "NO -SVP- SURFACE POINTS. STOP.");
        abrt();
    }
    seqopn(26, "SVPWRK1", "UNKNOWN", false, "UNFORMATTED");
    seqopn(27, "SVPWRK2", "UNKNOWN", false, "UNFORMATTED");
    iuprxn = svp_update_flag(o.ifrqup, o.irdrf, iter, conv1, conv2, near, iuprxn);
    convgd = o.ifrqup == 4 ? 1 : 0;
    e.erxn = e.evol = e.efree = 0;
    esvp = 0;
    if (WFNOPT.mplevl != 0 || !(WFNOPT.cityp == "NONE") || !(WFNOPT.cctyp == "NONE")) {
        lwrite(iw, "SVP MODEL: THIS IS NOT AN SCF CASE?");
        abrt();
    }
    const bool open = WFNOPT.scftyp == "UHF" || WFNOPT.scftyp == "ROHF";
    // The potential needs the total density, so the beta part is added into the caller's array and
    // subtracted again at the end. A return in between would leave d altered.
    if (open)
        for (int64_t k = 0; k < l2; ++k) d[k] += db[k];
    double* fgam = FMCOM.x(iaddr);
    if (iuprxn == 2) {
        for (int32_t i = 0; i < n; ++i) fgam[i] = f.csdiag;
        if (o.ishape == 0) {
            // The contour search works in words that later hold ELP, ELF and Q. Only fgam, in the
            // first n words, has to survive it.
            const int64_t last = iaddr + 8LL * n + 2;
            if (last > ilast) short_of("NOT ENOUGH MEMORY TO UPDATE CAVITY. STOP", iaddr, ilast, last, true);
            svpiso(s.cen.data(), s.wang.data(), s.cavc.data(), s.cavw.data(), s.cavn.data(), n, f.rhoiso, o.itrcav,
                   f.tolcav, o.ndrcav, d, fgam, FMCOM.x(iaddr + n), FMCOM.x(iaddr + 2LL * n));
            if (o.icvick > 0)
                svpick(s.cen.data(), s.cavc.data(), FMCOM.x(iaddr + 5LL * n), n, f.rhoiso, d, FMCOM.x(iaddr + 3LL * n),
                       f.rstart, f.rspace);
        }
    }
    bool want_elp = o.iqorp == 0, want_elf = o.iqorp == 1;
    // Energies need the potential for charges and the field for dipoles; a solver may need the
    // other one as well. Methods 0 and 1 work from the potential, 2 from the field and 3 from
    // both.
    if (iuprxn == 2) {
        if (o.iqorp == 1 && (o.mthsvp == 0 || o.mthsvp == 1 || o.mthsvp == 3)) want_elp = true;
        if (o.iqorp == 0 && (o.mthsvp == 2 || o.mthsvp == 3)) want_elf = true;
    }
    if (o.nvlpl > 0) want_elp = want_elf = true;
    int64_t at = iaddr + n;
    double* elp = want_elp ? FMCOM.x(at) : nullptr;
    if (want_elp) at += n;
    double* elf = want_elf ? FMCOM.x(at) : nullptr;
    if (want_elf) at += n;
    const int64_t iq = at;
    double* q = FMCOM.x(iq);
    at += n;
    double* qv = o.nvlpl > 0 ? FMCOM.x(at) : nullptr;
    if (o.nvlpl > 0) at += n;
    const int64_t last = at - 1;
    if (last > ilast) short_of("NOT ENOUGH MEMORY FOR FGAM,ELP,ELF,Q. STOP", iaddr, ilast, last, false);
    double dummy = 0;
    // Picks the cavity and field together, so a stored field is never combined with the current
    // surface points.
    const Svppar& src = iuprxn == 0 ? SVPPR0 : s;
    if (iuprxn >= 0)
        svpepf(d, iq, ilast, src.ncav, src.cavc.data(), src.cavn.data(), want_elp ? 1 : 0, elp ? elp : &dummy,
               want_elf ? 1 : 0, elf ? elf : &dummy);
    const double eps = o.irdrf == 2 ? f.dielop : f.dielst;
    if (iuprxn == 2) {
        // The iterative solvers start from what Q holds: the stored field of the last update, never
        // whatever the pool words held before.
        const double* start = o.iqorp == 1 ? s.p.data() : s.q.data();
        // Has to follow svpepf, which was given the pool words from iq onward and may use them.
        std::copy(start, start + n, q);
        // Solver scratch begins where QV lies when NVLPL is on. That works because QV is filled
        // only after the solver has finished.
        int64_t scratch = iq + n;
        const double *c = s.cavc.data(), *w = s.cavw.data(), *nr = s.cavn.data();
        if (o.iqorp == 0) {
            if (o.mthsvp == 0)
                svpq0(scratch, ilast, eps, n, o.iopprd, c, w, nr, o.nstage, fgam, o.lineq, f.cvglin, elp, q);
            if (o.mthsvp == 1) svpq1(scratch, ilast, eps, n, c, w, fgam, o.lineq, f.cvglin, elp, q);
            if (o.mthsvp == 2) svpq2(scratch, ilast, eps, n, c, w, nr, o.irenrm, fgam, o.lineq, f.cvglin, elf, q);
            if (o.mthsvp == 3)
                svpq3(scratch, ilast, eps, n, o.iopprd, c, w, nr, o.nstage, fgam, o.lineq, f.cvglin, elp, elf, q);
            if (o.mthsvp == 0 && o.nvlpl > 0) {
                std::copy(q, q + n, qv);
                svpqv(n, c, w, nr, eps, elf, qv, q);
            }
        } else if (o.iqorp == 1) {
            if (o.mthsvp == 0) svpp0(scratch, ilast, eps, n, c, w, nr, o.lineq, f.cvglin, elp, q);
            if (o.mthsvp == 1) svpp1(scratch, ilast, eps, n, c, w, nr, o.lineq, f.cvglin, elp, q);
            if (o.mthsvp == 2)
                svpp2(scratch, ilast, eps, n, o.iopprd, c, w, nr, o.nstage, fgam, o.lineq, f.cvglin, elf, q);
            if (o.mthsvp == 3)
                svpp3(scratch, ilast, eps, n, o.iopprd, c, w, nr, o.nstage, fgam, o.lineq, f.cvglin, elp, elf, q);
        }
        if (o.iqorp == 0 || o.iqorp == 1) {
            double* field = o.iqorp == 0 ? s.q.data() : s.p.data();
            dq = 0;
            for (int32_t i = 0; i < n; ++i) {
                // The first update of the run is measured against zero, so dq is then the largest
                // magnitude itself. Later, old values 0.10 and -0.20 with new ones 0.12 and -0.25
                // give dq = 0.05. Without an update dq keeps the caller's value.
                const double old = first_update ? 0.0 : field[i];
                dq = std::max(dq, std::fabs(q[i] - old));
                field[i] = q[i];
            }
            first_update = false;
            SVPCVG.dqmax = dq;
            if (dq <= f.tolchg) convgd = 1;
        }
    }
    if (iuprxn >= 0) {
        double esurf = 0;
        svpenr(src.ncav, src.iqp, src.cavc.data(), src.q.data(), src.cavn.data(), src.p.data(), elp ? elp : &dummy,
               elf ? elf : &dummy, e.eatm, e.eelc, esurf, e.erxn);
        e.unused = esurf;
        e.efree = esvp = e.erxn;
    }
    // Read afresh on each call, so a reaction field left in h by an earlier iteration does not
    // pile up. With a negative flag h is returned as read.
    daread(IOFILE.idaf, IOFILE.dir(), h, l2, 87, 0);
    if (iuprxn >= 0) {
        const int32_t nvl = iuprxn == 0 ? SVPPR0.nvl : o.nvlpl;
        double eatmv = 0, eelcv = 0;
        svpham(d, iaddr, ilast, src.ncav, s.cen.data(), src.cavc.data(), src.q.data(), src.cavn.data(), src.p.data(),
               src.iqp, h, v, iuprxn, nvl, src.wang.data(), eps, SVPPRP.qvol, eatmv, eelcv, e.evol1, e.evol);
        if (o.nvlpl > 0) {
            e.eatm += eatmv;
            e.eelc += eelcv;
            e.efree += e.evol;
            esvp += e.evol;
        }
    }
    if (open)
        for (int64_t k = 0; k < l2; ++k) d[k] -= db[k];
}

}  // namespace korvid
