// The polarisable points of the fragments inside the SCF of a QM molecule: the field of the QM
// nuclei at the points, the field integrals of every point (the file EFPIND), and the step of
// every SCF iteration that makes the induced dipoles self-consistent in the total field and turns
// them into a one-electron operator and an energy term.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/printers.h"
#include "core/records/efp.h"
#include "core/records/efpfmo.h"
#include "core/records/molecule.h"
#include "core/records/zrfpar.h"
#include "core/run.h"
#include "efp/efp.h"
#include "efp/efprec.h"
#include "input/contrl.h"
#include "integrals/integrals.h"
#include "integrals/prcalc.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

constexpr int kEfpind = 25;
constexpr double kDebye = 2.541766;

// Whether this process takes polarisable point i (1-based): the points go round the processes.
bool handled(int i) {
    if (!(PAR.goparr() && PAR.nproc > 1)) return true;
    return (PAR.me + i - 1) % PAR.nproc == 0;
}

// Up to this many points every process of a parallel run sweeps all the induced dipoles itself:
// a sweep over 500 points takes some 0.3 ms on one core, less than the thirteen exchanges of a
// shared sweep (the sweeps of 100 waters took 8 ms an iteration shared by 4 processes, 2 ms on
// one).
constexpr int kWholeSweepPoints = 1000;

const char* const kShellLabel[8] = {"", "S", "P", "D", "F", "G", "H", "I"};

// The field integrals of this process's points as polint wrote them to EFPIND, kept in memory as
// well while they take no more than kCacheWords: every SCF iteration reads them twice, and a read
// from the file costs a copy through the system per word. The step is bound by those reads, so
// only the rows of basis-function pairs with some nonzero integral are kept (in a molecule some
// tens of bohr long about a third of the pairs fall below the primitive-pair cut-off at every
// point): column j of w holds point j's rows[] in order.
constexpr int64_t kCacheWords = int64_t(64) << 20;
struct FieldCache {
    std::vector<double> w;
    std::vector<int64_t> rows;
    int64_t l2 = 0, ncol = 0;
    bool valid = false;
    // Full columns of l2 words in w: drops the rows that are zero in every column.
    void compact() {
        ncol = l2 > 0 ? int64_t(w.size()) / l2 : 0;
        std::vector<uint8_t> any(size_t(l2), 0);
        for (int64_t j = 0; j < ncol; ++j)
            for (int64_t r = 0; r < l2; ++r)
                if (w[size_t(j * l2 + r)] != 0.0) any[size_t(r)] = 1;
        rows.clear();
        for (int64_t r = 0; r < l2; ++r)
            if (any[size_t(r)]) rows.push_back(r);
        const int64_t nk = int64_t(rows.size());
        // Column j's kept words land at or before where they stood.
        for (int64_t j = 0; j < ncol; ++j)
            for (int64_t k = 0; k < nk; ++k) w[size_t(j * nk + k)] = w[size_t(j * l2 + rows[size_t(k)])];
        w.resize(size_t(ncol * nk));
        w.shrink_to_fit();
    }
};
FieldCache field_cache;

}  // namespace

void efp_check_shells(const char* what) {
    for (int s = 1; s <= NSHEL.nshell; ++s) {
        const int t = NSHEL.ktype[s];
        if (t > 4)
            efp_stop(fformat("(1X,'THE EFFECTIVE FRAGMENT ',A,' INTEGRALS TAKE SHELLS UP TO F ONLY: SHELL',I6,' IS OF "
                             "TYPE ',A,'.')",
                             {std::string(what), s, t <= 7 ? kShellLabel[t] : "?"}));
    }
}

double efnucp(int nat, const double* zan, const double* c) {
    const int npol = FRGINF.total_pol_pts;
    double esum = 0;
    for (int p = 1; p <= npol; ++p) {
        const double* r = EFPPAR.pol_xyz[p].data();
        double e[3] = {0, 0, 0};
        for (const auto& [atom, z] : efp_nuclei(nat, zan)) {
            const int a = atom - 1;
            const double d[3] = {r[0] - c[3 * a], r[1] - c[3 * a + 1], r[2] - c[3 * a + 2]};
            const double d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            // A nucleus on the point would have its field dropped without a word; the point's
            // energy would then be wrong, so the run stops instead.
            if (d2 < 0.001) {
                if (PAR.maswrk)
                    fwrite(6,
                           "(/,1X,'*** ERROR *** POLARIZABLE POINT ',A8,' (',I5,') LIES',F10.6,' BOHR FROM QM ATOM',I5,"
                           "':',/,1X,'CLOSER THAN SQRT(0.001) BOHR THE FIELD OF THE NUCLEUS AT THE POINT IS NOT "
                           "DEFINED.')",
                           EFPPAR.pol_name[p], p, std::sqrt(d2), a + 1);
                abrt();
            }
            const double r3 = d2 * std::sqrt(d2);
            for (int k = 0; k < 3; ++k) e[k] += z * d[k] / r3;
        }
        EFP_PNUC.f[p] = {e[0], e[1], e[2]};
        const double* t = EFPPAR.pol_tensor[p].data();
        esum -= t[0] * e[0] * e[0] + t[1] * e[1] * e[1] + t[2] * e[2] * e[2] + (t[3] + t[6]) * e[0] * e[1] +
                (t[4] + t[7]) * e[0] * e[2] + (t[5] + t[8]) * e[1] * e[2];
    }
    return esum;
}

void polint(double* x, double* y, double* z, int64_t l2) {
    const int npol = FRGINF.total_pol_pts;
    efp_check_shells("FIELD");
    const int32_t dsk = PAR.dskwrk;
    PAR.dskwrk = 1;
    seqrew(kEfpind);
    // The points in blocks, each block's integrals made together (they share every primitive
    // pair's factors): up to 32 points and some 4 M words (a large molecule takes fewer).
    const int kBlock = int(std::clamp<int64_t>((int64_t(4) << 20) / std::max<int64_t>(3 * l2, 1), 1, 32));
    std::vector<double> block(static_cast<size_t>(3 * l2) * kBlock);
    std::vector<std::array<double, 3>> at;
    std::vector<double*> into;
    const bool dbg = OUTPUT.nprint == 3 || RUNOPT.exetyp == "INT1";
    int64_t mine = 0;
    for (int i = 1; i <= npol; ++i) mine += handled(i) ? 1 : 0;
    FieldCache& fc = field_cache;
    fc.valid = 3 * mine * l2 <= kCacheWords;
    fc.l2 = l2;
    fc.w.clear();
    if (fc.valid) fc.w.reserve(size_t(3 * mine * l2));
    std::vector<int> mine_pts;
    for (int i = 1; i <= npol; ++i)
        if (handled(i)) mine_pts.push_back(i);
    for (size_t b = 0; b < mine_pts.size(); b += kBlock) {
        const size_t nb = std::min(mine_pts.size() - b, size_t(kBlock));
        at.clear();
        into.clear();
        for (size_t k = 0; k < nb; ++k) {
            at.push_back(EFPPAR.pol_xyz[mine_pts[b + k]]);
            into.push_back(block.data() + 3 * l2 * int64_t(k));
        }
        prcalc_field_points(int(nb), at.data(), into.data(), l2);
        for (size_t k = 0; k < nb; ++k) {
            const double* prop = into[k];
            std::copy_n(prop, l2, x);
            std::copy_n(prop + l2, l2, y);
            std::copy_n(prop + 2 * l2, l2, z);
            sqwrit(kEfpind, x, l2);
            sqwrit(kEfpind, y, l2);
            sqwrit(kEfpind, z, l2);
            if (fc.valid) fc.w.insert(fc.w.end(), prop, prop + 3 * l2);
            if (dbg && PAR.maswrk) {
                fwrite(6, "(/,1X,'X, Y, AND Z COMPONENTS OF THE INDUCED DIPOLE',' ONE ELECTRON INTEGRALS')");
                prtril(x, INFOA.num);
                prtril(y, INFOA.num);
                prtril(z, INFOA.num);
            }
        }
    }
    seqrew(kEfpind);
    PAR.dskwrk = dsk;
    if (fc.valid) fc.compact();
}

bool efp_field_cache_get(std::vector<double>& w, int64_t l2) {
    const FieldCache& fc = field_cache;
    if (!fc.valid || fc.l2 != l2) return false;
    const int64_t nk = int64_t(fc.rows.size());
    w.assign(size_t(fc.ncol * l2), 0.0);
    for (int64_t j = 0; j < fc.ncol; ++j)
        for (int64_t k = 0; k < nk; ++k) w[size_t(j * l2 + fc.rows[size_t(k)])] = fc.w[size_t(j * nk + k)];
    return true;
}

void efp_field_cache_put(const std::vector<double>& w, int64_t l2) {
    FieldCache& fc = field_cache;
    fc.w = w;
    fc.l2 = l2;
    fc.valid = true;
    fc.compact();
}

void efp_electron_field(const double* d, int n, int64_t l2, double* eel) {
    const int npol = FRGINF.total_pol_pts;
    std::fill(eel, eel + 3 * int64_t(npol), 0.0);
    const FieldCache& fc = field_cache;
    if (fc.valid && fc.l2 == l2) {
        const int64_t nk = int64_t(fc.rows.size());
        // The density's kept rows, off-diagonal elements counted twice.
        std::vector<double> full(d, d + l2), kept(static_cast<size_t>(nk));
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < i; ++j) full[size_t(i) * (i + 1) / 2 + j] *= 2.0;
        for (int64_t k = 0; k < nk; ++k) kept[size_t(k)] = full[size_t(fc.rows[size_t(k)])];
        int64_t col = 0;
        for (int i = 1; i <= npol; ++i) {
            if (!handled(i)) continue;
            for (int c = 0; c < 3; ++c, ++col) {
                const double* w = fc.w.data() + col * nk;
                double t = 0;
                for (int64_t k = 0; k < nk; ++k) t += w[k] * kept[size_t(k)];
                eel[3 * (i - 1) + c] = t;
            }
        }
    } else {
        const int32_t dsk = PAR.dskwrk;
        PAR.dskwrk = 1;
        std::vector<double> w(3 * size_t(l2));
        seqrew(kEfpind);
        for (int i = 1; i <= npol; ++i) {
            if (!handled(i)) continue;
            for (int c = 0; c < 3; ++c) {
                int64_t len = l2;
                sqread(kEfpind, w.data() + c * l2, len);
            }
            for (int c = 0; c < 3; ++c) eel[3 * (i - 1) + c] = tracep(d, w.data() + c * l2, n);
        }
        seqrew(kEfpind);
        PAR.dskwrk = dsk;
    }
    if (PAR.goparr() && PAR.nproc > 1) pxj_gsumf(1541, eel, 3 * int64_t(npol));
}

void efp_field_operator(const double* s, int n, int64_t l2, double* v) {
    (void)n;
    const int npol = FRGINF.total_pol_pts;
    std::fill(v, v + l2, 0.0);
    const FieldCache& fc = field_cache;
    if (fc.valid && fc.l2 == l2) {
        const int64_t nk = int64_t(fc.rows.size());
        int64_t col = 0;
        for (int i = 1; i <= npol; ++i) {
            if (!handled(i)) continue;
            for (int c = 0; c < 3; ++c, ++col) {
                const double* w = fc.w.data() + col * nk;
                const double f = s[3 * (i - 1) + c];
                for (int64_t k = 0; k < nk; ++k) v[fc.rows[size_t(k)]] += f * w[k];
            }
        }
    } else {
        const int32_t dsk = PAR.dskwrk;
        PAR.dskwrk = 1;
        std::vector<double> w(l2);
        seqrew(kEfpind);
        for (int i = 1; i <= npol; ++i) {
            if (!handled(i)) continue;
            for (int c = 0; c < 3; ++c) {
                int64_t len = l2;
                sqread(kEfpind, w.data(), len);
                const double f = s[3 * (i - 1) + c];
                for (int64_t k = 0; k < l2; ++k) v[k] += f * w[k];
            }
        }
        seqrew(kEfpind);
        PAR.dskwrk = dsk;
    }
    if (PAR.goparr() && PAR.nproc > 1) pxj_gsumf(1542, v, l2);
}

double efpcmp(const EfpPolCall& call) {
    const Frginf& f = FRGINF;
    const int npol = f.total_pol_pts;
    const int64_t l2 = call.l2;
    const bool parallel = PAR.goparr() && PAR.nproc > 1;
    EfpPolState& st = EFP_POL;
    const auto t0 = std::chrono::steady_clock::now();
    if (call.first) {
        st.seconds = 0;
        st.calls = 0;
        efnucp(INFOA.nat, &INFOA.zan[1], INFOA.c[1].data());
        // In an FMO run the fragment step of the layer made the static field already.
        if (EFPFMO.fmoefp_on == 0) frgfld();
        st.warned.assign(size_t(npol) + 1, 0);
        EFP_PCM.on = false;
        if (efp_pcm_on()) enuadd(l2);
    }
    const bool continuum = EFP_PCM.on;
    st.eel.assign(3 * size_t(npol), 0.0);
    st.efld.assign(3 * size_t(npol), 0.0);
    std::vector<double> w(3 * size_t(l2));
    double* buf[3] = {w.data(), w.data() + l2, w.data() + 2 * l2};
    const double* wc[3] = {buf[0], buf[1], buf[2]};
    const int32_t dsk = PAR.dskwrk;
    PAR.dskwrk = 1;
    const FieldCache& fc = field_cache;
    const bool cached = fc.valid && fc.l2 == l2;
    int64_t at = 0;  // this process's points taken so far in a pass
    auto read_point = [&] {
        for (int c = 0; c < 3; ++c) {
            int64_t len = l2;
            sqread(kEfpind, buf[c], len);
        }
    };
    // The matrices held in memory, one column of the kept rows each in the order of this
    // process's points: the traces are one product with the density's kept rows (off-diagonal
    // elements counted twice), and the operator one product with the weights of the points.
    const int ld = cached ? int(fc.rows.size()) : 0, ncol = cached ? int(fc.ncol) : 0;
    std::vector<double> y(static_cast<size_t>(ncol), 0.0), dd;
    // The field of the electrons: one trace per point and component.
    seqrew(kEfpind);
    at = 0;
    if (cached) {
        // The density's kept rows, off-diagonal elements counted twice.
        std::vector<double> full(call.d, call.d + l2);
        for (int i = 0; i < call.n; ++i)
            for (int j = 0; j < i; ++j) full[size_t(i) * (i + 1) / 2 + j] *= 2.0;
        dd.resize(size_t(ld));
        for (int k = 0; k < ld; ++k) dd[size_t(k)] = full[size_t(fc.rows[size_t(k)])];
        const double one = 1.0, zero = 0.0;
        const int inc1 = 1;
        if (ncol > 0 && ld > 0) dgemv_("T", &ld, &ncol, &one, fc.w.data(), &ld, dd.data(), &inc1, &zero, y.data(), &inc1);
        int64_t k = 0;
        for (int i = 1; i <= npol; ++i) {
            if (!handled(i)) continue;
            for (int c = 0; c < 3; ++c) st.eel[3 * size_t(i - 1) + c] = y[size_t(3 * k + c)];
            ++k;
        }
    }
    for (int i = 1; i <= npol && !cached; ++i) {
        if (!handled(i)) continue;
        read_point();
        for (int c = 0; c < 3; ++c) st.eel[3 * size_t(i - 1) + c] = tracep(call.d, wc[c], call.n);
    }
    if (parallel) pxj_gsumf(668, st.eel.data(), 3 * int64_t(npol));
    for (int i = 1; i <= npol; ++i)
        for (int c = 0; c < 3; ++c)
            st.efld[3 * size_t(i - 1) + c] = EFP_PNUC.f[i][c] + st.eel[3 * size_t(i - 1) + c] + FRFD.f[i][c];
    if (continuum) chgind_field(st.efld.data());
    if (npol > 0) dipit(st.efld.data(), nullptr, 60, "DIPIT", npol <= kWholeSweepPoints);

    // The operator and the energy of the points this process takes; summed afterwards.
    double* v = call.vnew;
    std::fill(v, v + l2, 0.0);
    double sums[5] = {0, 0, 0, 0, 0};  // total dipole, energy increment, largest |mu|
    st.large = 0;
    seqrew(kEfpind);
    at = 0;
    for (int i = 1; i <= npol; ++i) {
        if (!handled(i)) continue;
        const double* mu = EFPPAR.induced_dipole[i].data();
        const double* mut = EFPPAR.induced_dipole_conj[i].data();
        const double* eel = &st.eel[3 * size_t(i - 1)];
        const double amu = std::sqrt(mu[0] * mu[0] + mu[1] * mu[1] + mu[2] * mu[2]);
        // A dipole this large means a point too near the molecule for the model. It is kept (an
        // energy without it would disagree with the operator and the total dipole); the run says so
        // here and again in its summary.
        if (amu > 0.3) {
            ++st.large;
            if (!st.warned[size_t(i)] && PAR.maswrk)
                fwrite(6,
                       "(1X,'POINT ',I5,' HAS A LARGE INDUCED DIPOLE',' TOTAL: ',F9.4,' (ABOVE 0.3 A.U.): THE FRAGMENT "
                       "MODEL IS NOT VALID THIS CLOSE TO THE MOLECULE')",
                       i, amu);
            st.warned[size_t(i)] = 1;
        }
        // E = -1/2 mu.F_static with mu and mu~ self-consistent in the field of the electrons: its
        // derivative in the density is -(mu + mu~)/2 . W, the mutual induction adding nothing
        // more, so that is the operator (and the SCF is stationary in the energy it prints).
        double inc = 0;
        for (int c = 0; c < 3; ++c) inc += mut[c] * eel[c] - mu[c] * EFP_PNUC.f[i][c] - mu[c] * FRFD.f[i][c];
        sums[3] += 0.5 * inc;
        const double s[3] = {-0.5 * (mu[0] + mut[0]), -0.5 * (mu[1] + mut[1]), -0.5 * (mu[2] + mut[2])};
        if (cached) {
            for (int c = 0; c < 3; ++c) y[size_t(3 * at + c)] = s[c];
            ++at;
        } else {
            read_point();
            for (int64_t k = 0; k < l2; ++k) v[k] += s[0] * wc[0][k] + s[1] * wc[1][k] + s[2] * wc[2][k];
        }
        for (int c = 0; c < 3; ++c) sums[c] += mu[c];
    }
    if (cached && ncol > 0 && ld > 0) {
        const double one = 1.0, zero = 0.0;
        const int inc1 = 1;
        dgemv_("N", &ld, &ncol, &one, fc.w.data(), &ld, y.data(), &inc1, &zero, dd.data(), &inc1);
        for (int k = 0; k < ld; ++k) v[fc.rows[size_t(k)]] = dd[size_t(k)];
    }
    seqrew(kEfpind);
    PAR.dskwrk = dsk;
    if (parallel) {
        // The operator and the sums in one collective: each waits on the slowest process anyway.
        sums[4] = st.large;
        std::vector<double> both(size_t(l2) + 5);
        std::copy_n(v, l2, both.begin());
        std::copy_n(sums, 5, both.begin() + l2);
        pxj_gsumf(686, both.data(), l2 + 5);
        std::copy_n(both.begin(), l2, v);
        std::copy_n(both.begin() + l2, 5, sums);
        st.large = int(sums[4] + 0.5);
    }
    for (int c = 0; c < 3; ++c) {
        INDDIP.v[c] = sums[c];
        INDDIP.v[3 + c] = sums[c] * kDebye;
    }
    // The surface charges of the fragments' multipoles and induced dipoles join the operator.
    if (call.vcont != nullptr) std::copy_n(v, l2, call.vcont);
    const double epcm = continuum ? chgind_charges(v, call.d, call.n, l2) : 0.0;
    if (call.vcont != nullptr)
        for (int64_t k = 0; k < l2; ++k) call.vcont[k] = v[k] - call.vcont[k];
    for (int64_t k = 0; k < l2; ++k) call.h[k] += v[k];
    if (call.fa != nullptr) {
        // The Fock matrices of a difference build take the change of the operator.
        if (call.first) std::fill(call.vold, call.vold + l2, 0.0);
        for (int64_t k = 0; k < l2; ++k) {
            const double dv = v[k] - call.vold[k];
            call.fa[k] += dv;
            if (call.fb != nullptr) call.fb[k] += dv;
            call.vold[k] = v[k];
        }
    }
    dawrit(IOFILE.idaf, IOFILE.dir(), call.h, l2, 80, 0);
    if (call.write_h1) dawrit(IOFILE.idaf, IOFILE.dir(), call.h, l2, 11, 0);
    st.energy_increment = sums[3];
    st.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++st.calls;
    // In an FMO run the fragments' polarisation among themselves is counted once, by the fragment
    // step of the layer; every n-mer keeps only its own part (its forces lose that part too).
    if (EFPFMO.fmoefp_on == 1) return sums[3] - EFPFMO.efp_pol_energy;
    return sums[3] + epcm;
}

void efp_pol_report() {
    const EfpPolState& st = EFP_POL;
    const double* t = INDDIP.v;
    if (PAR.maswrk)
        fwrite(6,
           "(/,17X,'INDUCED DIPOLE',4X,'ATOMIC UNITS',3X,'DEBYE',/,17X,14('-'),4X,12('-'),3X,5('-'),/,21X,"
           "'X(IND)',9X,F8.5,3X,F8.5,/,21X,'Y(IND)',9X,F8.5,3X,F8.5,/,21X,'Z(IND)',9X,F8.5,3X,F8.5)",
           t[0], t[3], t[1], t[4], t[2], t[5]);
    if (st.calls > 0 && PAR.maswrk)
        fwrite(6, "(1X,'WALL TIME OF THE FRAGMENTS'' INDUCED DIPOLES IN THE SCF=',F10.3,' SECONDS (',F9.4,' SEC/ITER)')",
               st.seconds, st.seconds / st.calls);
    if (EFP_PCM.on && !EFP_PCM.iterative) efp_pcm_sums();
    if (!PAR.maswrk) return;
    if (EFP_PCM.on && !EFP_PCM.iterative) {
        const EfpPcmState& p = EFP_PCM;
        fwrite(6,
               "(/,1X,'FRAGMENTS IN THE CONTINUUM: CHARGES OF THE MULTIPOLES',F14.8,', OF THE INDUCED DIPOLES',F14.8)",
               std::accumulate(p.qs.begin(), p.qs.end(), 0.0), std::accumulate(p.qi.begin(), p.qi.end(), 0.0));
        fwrite(6,
               "(1X,'ENERGY OF THE MULTIPOLES'' CHARGES',F20.10,/,1X,'ENERGY OF THE INDUCED DIPOLES'' CHARGES',F16.10)",
               p.e_static, 0.5 * (p.qi_vs + p.qi_vn + p.qi_el));
    }
    if (st.large > 0)
        fwrite(6,
               "(/,1X,'*** WARNING ***',I6,' POLARIZABLE POINTS END WITH INDUCED DIPOLES ABOVE 0.3 A.U.: THE FRAGMENTS "
               "ARE TOO CLOSE',/,1X,'TO THE MOLECULE FOR THE FRAGMENT MODEL, AND THE ENERGY ABOVE IS NOT TO BE "
               "TRUSTED.')",
               st.large);
}

}  // namespace korvid

namespace korvid {

namespace {

// The one-dimensional overlap integrals of STV at exponent a and centre q (powers from the
// caller's NI, NJ, XI, XJ), each scaled by a^-1/2.
inline void overlap_1d(double a, const double* q, double& x, double& y, double& z) {
    Stv& s = STV;
    s.t = std::sqrt(1.0 / a);
    s.x0 = q[0], s.y0 = q[1], s.z0 = q[2];
    stvint();
    x = s.xint * s.t;
    y = s.yint * s.t;
    z = s.zint * s.t;
}

}  // namespace

void repint(double* r, double* h) {
    const Frginf& f = FRGINF;
    const Reppar& rp = REPPAR;
    const int64_t num = INFOA.num, l2 = num * (num + 1) / 2;
    efp_check_shells("REPULSIVE-POTENTIAL");
    std::fill(r, r + l2, 0.0);
    const double tol = OUTPUT.itol * 2.30258;
    const bool parallel = PAR.goparr() && PAR.nproc > 1;
    constexpr double kTwoOverSqrtPi = 1.1283791670955125739;
    const int nsh = NSHEL.nshell;
    int64_t counter = PAR.me - 1;
    constexpr int kMax = 20 * 20;
    int ci[kMax], cj[kMax];
    double dij[kMax], blk[kMax];
    for (int ii = 1; ii <= nsh; ++ii) {
        const double* A = INFOA.c[NSHEL.katom[ii]].data();
        const int mini = NSHEL.kmin[ii], maxi = NSHEL.kmax[ii], loci = NSHEL.kloc[ii] - mini;
        const int i1 = NSHEL.kstart[ii], i2 = i1 + NSHEL.kng[ii] - 1;
        const int li = NSHEL.ktype[ii];
        for (int jj = 1; jj <= ii; ++jj) {
            ++counter;
            if (parallel && counter % PAR.nproc != 0) continue;
            const double* B = INFOA.c[NSHEL.katom[jj]].data();
            const int minj = NSHEL.kmin[jj], maxj = NSHEL.kmax[jj], locj = NSHEL.kloc[jj] - minj;
            const int j1 = NSHEL.kstart[jj], j2 = j1 + NSHEL.kng[jj] - 1;
            const int lj = NSHEL.ktype[jj];
            const bool same = ii == jj;
            // The Rys rule of the screened-Coulomb terms: one root per two powers of the pair.
            const int nroots = (li + lj - 2) / 2 + 1;
            if (nroots > 6) {
                if (PAR.maswrk) {
                    fwrite(6, "(1X)");
                    fwrite(6, "(1X,A,A)", " NUMBER OF POLYNOMIAL ROOTS NEEDED (NROOTS) IS GREATER",
                           " THAN 6 IN REPINT.  CALL A PROGRAMMER/QUANTUM CHEMIST.");
                }
                abrt();
            }
            int np = 0;
            for (int a = mini; a <= maxi; ++a)
                for (int b = minj; b <= (same ? a : maxj); ++b) ci[np] = a, cj[np] = b, ++np;
            std::fill(blk, blk + np, 0.0);
            const double rab = (A[0] - B[0]) * (A[0] - B[0]) + (A[1] - B[1]) * (A[1] - B[1]) + (A[2] - B[2]) * (A[2] - B[2]);
            STV.xi = A[0], STV.yi = A[1], STV.zi = A[2];
            STV.xj = B[0], STV.yj = B[1], STV.zj = B[2];
            // The one-dimensional overlaps of every pair of powers at exponent e and centre c.
            double tx[4][4], ty[4][4], tz[4][4];
            auto tables = [&](double e, const double* c) {
                for (int i = 0; i < li; ++i)
                    for (int j = 0; j < lj; ++j) {
                        STV.ni = i + 1, STV.nj = j + 1;
                        overlap_1d(e, c, tx[i][j], ty[i][j], tz[i][j]);
                    }
            };
            for (int g = i1; g <= i2; ++g) {
                const double ag = NSHEL.ex[g];
                for (int hh = j1; hh <= (same ? g : j2); ++hh) {
                    const double ah = NSHEL.ex[hh];
                    const double p = ag + ah, K = ag * ah * rab / p;
                    if (K > tol) continue;
                    const double P[3] = {(ag * A[0] + ah * B[0]) / p, (ag * A[1] + ah * B[1]) / p,
                                         (ag * A[2] + ah * B[2]) / p};
                    const double e = std::exp(-K);
                    for (int n = 0; n < np; ++n) {
                        double c = component_coef(ci[n], g) * component_coef(cj[n], hh);
                        // Within one shell the pair (h, g) is the same integral as (g, h).
                        if (same && g != hh) c += component_coef(ci[n], hh) * component_coef(cj[n], g);
                        dij[n] = e * c * component_norm(ci[n]) * component_norm(cj[n]);
                    }
                    for (int k = 1; k <= f.total_rep_pts; ++k) {
                        const double* C = rp.rep_xyz[k].data();
                        const double pc2 = (P[0] - C[0]) * (P[0] - C[0]) + (P[1] - C[1]) * (P[1] - C[1]) +
                                           (P[2] - C[2]) * (P[2] - C[2]);
                        for (int t = rp.rep_first_term[k]; t <= rp.rep_last_term[k]; ++t) {
                            const double zeta = rp.rep_zeta[t], q = p + zeta;
                            // A term whose Gaussian product with the pair is below the pairs' own
                            // cut-off adds nothing that shows (most repulsive points lie far from
                            // an n-mer among many fragments).
                            const double x = p * zeta * pc2 / q;
                            if (x > tol) continue;
                            const double fac = rp.rep_coef[t] * std::exp(-x);
                            if (rp.rep_power[t] == 2) {
                                // c exp(-zeta r^2): a three-centre overlap.
                                const double Q[3] = {(p * P[0] + zeta * C[0]) / q, (p * P[1] + zeta * C[1]) / q,
                                                     (p * P[2] + zeta * C[2]) / q};
                                tables(q, Q);
                                for (int n = 0; n < np; ++n) {
                                    const CartPow& pa = cart_powers(ci[n]);
                                    const CartPow& pb = cart_powers(cj[n]);
                                    blk[n] += fac * dij[n] * tx[pa.lx][pb.lx] * ty[pa.ly][pb.ly] * tz[pa.lz][pb.lz];
                                }
                            } else {
                                // c exp(-zeta r^2) / r: 1/r as (2/sqrt(pi)) int exp(-s^2 r^2) ds,
                                // s^2 = q u with u = t^2/(1 - t^2): Rys quadrature in t at
                                // T = p^2 |P - C|^2 / q.
                                ROOT.xx = p * p * pc2 / q;
                                ROOT.nroots = nroots;
                                rys_roots();
                                for (int m = 1; m <= nroots; ++m) {
                                    const double u = ROOT.u[m], w = ROOT.w[m];
                                    const double a = q * (1.0 + u);
                                    const double Q[3] = {(p * P[0] + (zeta + q * u) * C[0]) / a,
                                                         (p * P[1] + (zeta + q * u) * C[1]) / a,
                                                         (p * P[2] + (zeta + q * u) * C[2]) / a};
                                    // The overlaps below carry a^-3/2, which the change of
                                    // variable from the 1/r integral gives back.
                                    const double s = fac * w * kTwoOverSqrtPi / q * a * std::sqrt(a);
                                    tables(a, Q);
                                    for (int n = 0; n < np; ++n) {
                                        const CartPow& pa = cart_powers(ci[n]);
                                        const CartPow& pb = cart_powers(cj[n]);
                                        blk[n] += s * dij[n] * tx[pa.lx][pb.lx] * ty[pa.ly][pb.ly] * tz[pa.lz][pb.lz];
                                    }
                                }
                            }
                        }
                    }
                }
            }
            for (int n = 0; n < np; ++n) {
                int64_t a = loci + ci[n], b = locj + cj[n];
                if (a < b) std::swap(a, b);
                r[a * (a - 1) / 2 + b - 1] += blk[n];
            }
        }
    }
    if (parallel) pxj_gsumf(928, r, l2);
    daread(IOFILE.idaf, IOFILE.dir(), h, l2, 11, 0);
    for (int64_t k = 0; k < l2; ++k) h[k] += r[k];
    dawrit(IOFILE.idaf, IOFILE.dir(), h, l2, 11, 0);
    if (PAR.maswrk && (OUTPUT.nprint == 3 || RUNOPT.exetyp == "INT1")) {
        fwrite(6, "(10X,14(1H-),/,10X,14H   REP  MATRIX,/,10X,14(1H-))");
        prtril(r, int(num));
        fwrite(6, "(1X)");
        fwrite(6, "(1X,A)", " ...... END OF REP INTEGRALS....");
        timit(1);
    }
}

}  // namespace korvid
