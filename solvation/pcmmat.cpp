// What stays fixed during the SCF at one geometry: the inverted D-PCM and C-PCM matrices, the
// normal-field and potential integrals on PCMINTS, the nuclear apparent charges with their Gauss
// check, their interaction with the nuclei, and the one-electron matrix J of the nuclear charges.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/printers.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "integrals/prcalc.h"
#include "properties/points.h"
#include "pxj/pxj.h"
#include "solvation/pcm.h"

namespace korvid {

namespace {

// Builds and inverts the tessera matrices and turns the field or potential of the nuclei into
// apparent charges on the cavity. ddmm prepares the matrix for ccvebf, which works from the normal
// field, while icvev multiplies its matrix into the nuclear potential; both end in
// pcm_renormalise_nuclear. The charges pass on through qnuc in PCMCAV, so vnn and jmat must run
// after one of these two. ccvebf and elepot write to the same unit from its start, so the later
// call decides what it holds. Matrices are in Fortran order, element (i, j) at j * n + i.
bool master() { return PAR.maswrk != 0; }

int64_t l2size() { return int64_t(INFOA.num) * (INFOA.num + 1) / 2; }

// Replaces the n x n matrix m by its inverse; false when it is singular.
bool invert(std::vector<double>& m, int n) {
    // LAPACK wants a leading dimension of at least 1 and would report an empty matrix as an
    // argument error.
    if (n == 0) return true;
    std::vector<int> ipiv(n);
    int info = 0;
    dgetrf_(&n, &n, m.data(), &n, ipiv.data(), &info);
    if (info != 0) return false;
    // A length of -1 only asks dgetri for its best workspace size, returned in query; the LU
    // factors stay untouched until the second call.
    int lwork = -1;
    double query = 0;
    dgetri_(&n, m.data(), &n, ipiv.data(), &query, &lwork, &info);
    lwork = std::max(n, int(query));
    std::vector<double> work(lwork);
    dgetri_(&n, m.data(), &n, ipiv.data(), work.data(), &lwork, &info);
    return info == 0;
}

void print_matrix(const char* title, const std::vector<double>& m, int n) {
    if (!master()) return;
    lwrite(IOFILE.iw, title);
    prsq(m.data(), n, n, n);
}

double total_nuclear_charge() {
    double z = 0;
    for (int a = 1; a <= INFOA.nat; ++a) z += INFOA.zan[a];
    return z;
}

}  // namespace

// Makes the nuclear charges, whose present sum is q, add up to qth. Mode 1 adds a share by area,
// modes 2 and 3 multiply by one factor kept in fn, and otherwise the charges stay as they are. For
// q = -9.8 and qth = -10 the factor is 1.0204, while mode 1 spreads -0.2 over the surface.
void pcm_renormalise_nuclear(double q, double qth, int32_t prt) {
    PcmCavity& cav = PCMCAV;
    const int32_t nts = PCMDIM.nts;
    const int32_t icomp = PCMOPT.icomp;
    PCMCHG.fn = 1.0;
    double qr = 0;
    if (icomp == 1) {
        // The cavity area is kept in square angstroms but the tessera areas in square bohr; with
        // the conversion the weights add up to 1.
        for (int32_t i = 0; i < nts; ++i) cav.qnuc[i] += cav.at[i] * (qth - q) / (PCMPLY.area * PCM_TOBOHR2);
        for (int32_t i = 0; i < nts; ++i) qr += cav.qnuc[i];
    } else if (icomp == 2 || icomp == 3) {
        // Without solvent response (EPS = 1) both sums vanish: the charges stay zero.
        const double f = q != 0 ? qth / q : 1.0;
        PCMCHG.fn = f;
        for (int32_t i = 0; i < nts; ++i) {
            cav.qnuc[i] *= f;
            qr += cav.qnuc[i];
        }
    }
    if (prt != 0 && master()) {
        if (icomp != 0)
            fwrite(IOFILE.iw, "(1X,'NUCLEAR APPARENT CHARGE',F10.5,' THEORETICAL',F10.5,' RENORMALIZED',F10.5)", q, qth,
                   qr);
        else
            fwrite(IOFILE.iw, "(1X,'NUCLEAR APPARENT CHARGE',F10.5,' THEORETICAL',F10.5,' NOT RENORMALIZED',F10.5)", q,
                   qth);
    }
}

namespace {

double nuclear_potential(double x, double y, double z) {
    double v = 0;
    for (int a = 1; a <= INFOA.nat; ++a) {
        const double dx = x - INFOA.c[a][0], dy = y - INFOA.c[a][1], dz = z - INFOA.c[a][2];
        v += INFOA.zan[a] / std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    return v;
}

}  // namespace

// Holds dskwrk at 1 while the object lives; the destructor restores the former value when the
// scope ends, after the last rewind.
PcmintsAccess::PcmintsAccess() : saved(PAR.dskwrk) { PAR.dskwrk = 1; }
PcmintsAccess::~PcmintsAccess() { PAR.dskwrk = saved; }

// Deals the tesserae out in turn: with 4 processes tessera 6 belongs to process 2. Records carry
// no tessera number, so a reader has to walk the tesserae in ascending order with this same test.
bool pcm_own_tessera(int32_t k) { return !PAR.goparr() || k % std::max(1, int(PAR.nproc)) == PAR.me; }

// Fills m with the inverse D-PCM matrix, or with zeros when EPS is 1. Row i takes the normal at
// tessera i and column j the area of tessera j, so the matrix is not symmetric and the index order
// matters.
void ddmm(std::vector<double>& m) {
    const PcmCavity& cav = PCMCAV;
    const int n = PCMDIM.nts;
    const double eps = PCMOPT.eps, dr = PCMOPT.dr;
    const bool prt = PCMOPT.iprint == 1;
    if (prt && master()) {
        lwrite(IOFILE.iw, " -------------------");
        lwrite(IOFILE.iw, " -- MATRIX D^(-1) --");
        lwrite(IOFILE.iw, " -------------------");
    }
    m.assign(size_t(n) * n, 0.0);
    // Without a dielectric (EPS = 1) the diagonal is infinite and the inverse vanishes: no
    // apparent charge at all, the gas-phase limit.
    if (eps == 1.0) return;
    for (int i = 0; i < n; ++i) {
        const double r = cav.re[cav.tsph[i] - 1];
        const double ni[3] = {(cav.xt[i] - cav.xip[i]) / dr, (cav.yt[i] - cav.yip[i]) / dr,
                              (cav.zt[i] - cav.zip[i]) / dr};
        for (int j = 0; j < n; ++j) {
            if (j == i) {
                // The self term: for EPS = 2 and a tessera covering 1 % of its sphere it is 2 pi *
                // 0.9 - 8 pi, about -19.48. The last quotient diverges at EPS = 1, hence the early
                // return.
                m[size_t(i) * n + i] =
                    PCM_TWOPI * (1 - std::sqrt(cav.at[i] / (PCM_FOURPI * r * r))) - PCM_FOURPI * eps / (eps - 1);
                continue;
            }
            const double dx = cav.xt[i] - cav.xt[j], dy = cav.yt[i] - cav.yt[j], dz = cav.zt[i] - cav.zt[j];
            const double rij = std::sqrt(dx * dx + dy * dy + dz * dz);
            // Nearly coincident points keep the zero from assign; the inverse cube of a tiny
            // distance would swamp the other elements.
            if (rij < 0.026) continue;
            m[size_t(j) * n + i] = -cav.at[j] * (ni[0] * dx + ni[1] * dy + ni[2] * dz) / (rij * rij * rij);
        }
    }
    if (prt) print_matrix(" DDMM: THE D MATRIX IS", m, n);
    if (!invert(m, n)) {
        if (master()) lwrite(IOFILE.iw, " THE D MATRIX IS SINGULAR");
        abrt();
    }
    if (prt) print_matrix(" DDMM: THE D INVERSE MATRIX IS", m, n);
}

// Fills m with the inverse C-PCM matrix. EPS does not enter here: icvev scales the charges by (eps
// - 1) / eps when ief is 10. The product with a potential is a charge density, still to be
// multiplied by area.
void cpcmmv(std::vector<double>& m) {
    const PcmCavity& cav = PCMCAV;
    const int n = PCMDIM.nts;
    const int iw = IOFILE.iw;
    const bool prt = PCMOPT.iprint == 1;
    if (master()) {
        lwrite(iw, " -------------------");
        lwrite(iw, " -- MATRIX C^(-1) --");
        lwrite(iw, " -------------------");
        lwrite(iw);
        timit(1);
        lwrite(iw, "STEP 1: COMPUTING MATRIX C ");
    }
    m.assign(size_t(n) * n, 0.0);
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            if (i == j) {
                m[size_t(j) * n + i] = -1.07 * std::sqrt(PCM_FOURPI * cav.at[i]);
                continue;
            }
            const double dx = cav.xt[i] - cav.xt[j], dy = cav.yt[i] - cav.yt[j], dz = cav.zt[i] - cav.zt[j];
            m[size_t(j) * n + i] = -cav.at[j] / std::sqrt(dx * dx + dy * dy + dz * dz);
        }
    }
    if (prt) print_matrix(" CPCMMV: THE C MATRIX IS", m, n);
    if (master()) {
        lwrite(iw);
        timit(1);
        lwrite(iw, "STEP 2: COMPUTING MATRIX C^(-1) ");
    }
    if (!invert(m, n)) {
        if (master()) lwrite(iw, " THE C MATRIX IS SINGULAR");
        abrt();
    }
    if (prt) print_matrix(" CPCMMV: THE C INVERSE MATRIX IS", m, n);
}

void ccvebf(const std::vector<double>& m, int32_t prt) {
    PcmCavity& cav = PCMCAV;
    const int32_t n = PCMDIM.nts, unit = PCMPAR.ipcmint;
    const int64_t l2 = l2size();
    const double eps = PCMOPT.eps, dr = PCMOPT.dr;
    // 1. The normal-field integrals of every tessera.
    const int32_t save = ELPROP.iefld;
    ELPROP.iefld = 1;
    const PcmintsAccess io;
    seqrew(unit);
    std::vector<double> f(3 * l2), g(l2), work(3 * 784);
    for (int32_t i = 0; i < n; ++i) {
        if (!pcm_own_tessera(i)) continue;
        XYZPRP.c = {cav.xt[i], cav.yt[i], cav.zt[i]};
        prcalc(Word8("ELFLD"), f.data(), work.data(), 3, l2, 0);
        const double nx = (cav.xt[i] - cav.xip[i]) / dr, ny = (cav.yt[i] - cav.yip[i]) / dr,
                     nz = (cav.zt[i] - cav.zip[i]) / dr;
        // prcalc leaves the x, y and z components as three packed triangles in a row; only their
        // combination along the outward normal is written.
        for (int64_t k = 0; k < l2; ++k) g[k] = nx * f[k] + ny * f[l2 + k] + nz * f[2 * l2 + k];
        sqwrit(unit, g.data(), l2);
    }
    seqrew(unit);
    ELPROP.iefld = save;
    // 2, 3. The nuclear normal field and the nuclear charges.
    std::vector<double> e(n);
    // By Gauss's law the flux over 4 pi estimates the enclosed nuclear charge. A proton at the
    // centre of a sphere of radius 2 gives a field of 0.25 on an area of 50.27, so a flux of 12.57
    // and an estimate of 1.
    double flux = 0;
    for (int32_t i = 0; i < n; ++i) {
        const double nx = (cav.xt[i] - cav.xip[i]) / dr, ny = (cav.yt[i] - cav.yip[i]) / dr,
                     nz = (cav.zt[i] - cav.zip[i]) / dr;
        double s = 0;
        for (int a = 1; a <= INFOA.nat; ++a) {
            const double dx = cav.xt[i] - INFOA.c[a][0], dy = cav.yt[i] - INFOA.c[a][1], dz = cav.zt[i] - INFOA.c[a][2];
            const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
            s += INFOA.zan[a] * (nx * dx + ny * dy + nz * dz) / (r * r * r);
        }
        e[i] = s;
        flux += cav.at[i] * s;
    }
    double q = 0;
    for (int32_t i = 0; i < n; ++i) {
        double s = 0;
        for (int32_t j = 0; j < n; ++j) s += m[size_t(j) * n + i] * e[j];
        cav.qnuc[i] = cav.at[i] * s;
        q += cav.qnuc[i];
    }
    if (prt != 0 && master()) fwrite(IOFILE.iw, "(/,1X,'ESTIMATE OF NUCLEAR CHARGE',F15.5)", flux / PCM_FOURPI);
    // 4 - 6. Gauss's law.
    pcm_renormalise_nuclear(q, (1 - eps) * total_nuclear_charge() / eps, prt);
}

// Forms the charges from the nuclear potential instead of the normal field. The field is still
// computed, but only for the printed Gauss estimate, and its normal comes from the sphere centre,
// not from the inner points.
void icvev(const std::vector<double>& m, int32_t prt) {
    PcmCavity& cav = PCMCAV;
    const int32_t n = PCMDIM.nts;
    const double eps = PCMOPT.eps;
    // 1. Potential integrals of every tessera; the nuclear potential and normal field.
    elepot();
    std::vector<double> vn(n);
    double flux = 0;
    for (int32_t i = 0; i < n; ++i) {
        vn[i] = nuclear_potential(cav.xt[i], cav.yt[i], cav.zt[i]);
        const int32_t s = cav.tsph[i] - 1;
        const double r = cav.re[s];
        const double nx = (cav.xt[i] - cav.xe[s]) / r, ny = (cav.yt[i] - cav.ye[s]) / r,
                     nz = (cav.zt[i] - cav.ze[s]) / r;
        double en = 0;
        for (int a = 1; a <= INFOA.nat; ++a) {
            const double dx = cav.xt[i] - INFOA.c[a][0], dy = cav.yt[i] - INFOA.c[a][1], dz = cav.zt[i] - INFOA.c[a][2];
            const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
            en += INFOA.zan[a] * (nx * dx + ny * dy + nz * dz) / (d * d * d);
        }
        flux += cav.at[i] * en;
    }
    // 2, 3. The nuclear charges (with the potential of the slow charges out of equilibrium);
    // C-PCM scales them by (eps - 1)/eps.
    const bool slow = PCMPAR.ief == 5 || PCMPAR.ief == 8;
    // The target must cover the same sources as the potential: where the slow charges add to vn,
    // their sum adds to ztot.
    double ztot = total_nuclear_charge();
    if (slow)
        for (int32_t k = 0; k < n; ++k) {
            vn[k] += cav.vslow[k];
            ztot += cav.qslow[k];
        }
    double q = 0;
    {
        // q = Ad Q V as one matrix-vector product.
        const char no = 'N';
        const int nn = n, one = 1;
        const double alpha = 1, beta = 0;
        std::vector<double> s(n, 0.0);
        // With no tesserae the call is skipped, since dgemv too rejects a leading dimension of 0,
        // and s stays zero.
        if (n > 0) dgemv_(&no, &nn, &nn, &alpha, m.data(), &nn, vn.data(), &one, &beta, s.data(), &one);
        for (int32_t i = 0; i < n; ++i) {
            cav.qnuc[i] = cav.at[i] * s[i];
            q += cav.qnuc[i];
        }
    }
    double gauss = flux / PCM_FOURPI;
    if (PCMPAR.ief == 10) {
        const double f = (eps - 1) / eps;
        // Charges and sum are scaled together; with q left unscaled, the renormalisation would
        // correct a difference that does not exist.
        for (int32_t i = 0; i < n; ++i) cav.qnuc[i] *= f;
        q *= f;
        gauss *= f;
    }
    if (prt != 0 && master()) fwrite(IOFILE.iw, "(/,1X,'ESTIMATE OF NUCLEAR CHARGE',F15.5)", gauss);
    // 4 - 6.
    pcm_renormalise_nuclear(q, ztot * (1 - eps) / eps, prt);
}

void elepot() {
    const PcmCavity& cav = PCMCAV;
    const int32_t n = PCMDIM.nts, unit = PCMPAR.ipcmint;
    const int64_t l2 = l2size();
    std::vector<double> v(l2);
    const PcmintsAccess io;
    seqrew(unit);
    for (int32_t i = 0; i < n; ++i) {
        if (!pcm_own_tessera(i)) continue;
        intmep(v.data(), cav.xt[i], cav.yt[i], cav.zt[i]);
        sqwrit(unit, v.data(), l2);
    }
    seqrew(unit);
}

// Needs the renormalised qnuc. The factor one half accounts for the work spent on polarising the
// medium.
void vnn() {
    const PcmCavity& cav = PCMCAV;
    double s = 0;
    for (int32_t i = 0; i < PCMDIM.nts; ++i) s += cav.qnuc[i] * nuclear_potential(cav.xt[i], cav.yt[i], cav.zt[i]);
    PCMCHG.unz = 0.5 * s;
}

// Returns the matrix of the nuclear charges in j and also adds it to the one-electron matrix on
// file. That update reads, adds and writes back, so a second call on the same record would count J
// twice.
void jmat(std::vector<double>& j) {
    const PcmCavity& cav = PCMCAV;
    const int64_t l2 = l2size();
    const int32_t n = PCMDIM.nts;
    j.assign(l2, 0.0);
    std::vector<double> w(cav.qnuc.begin(), cav.qnuc.begin() + n);
    if (PCMPAR.ief == 5 || PCMPAR.ief == 8)
        for (int32_t i = 0; i < n; ++i) w[i] += cav.qslow[i];
    const int nproc = std::max(1, int(PAR.nproc));
    pcm_charge_matrix(j.data(), w.data(), cav.xt.data(), cav.yt.data(), cav.zt.data(), n, PAR.goparr() ? PAR.me : 0,
                      PAR.goparr() ? nproc : 1);
    if (PAR.goparr()) pxj_gsumf(2453, j.data(), l2);
    // The solvent repulsion: K (T/4 pi + B S), T the normal field summed over the escaped-charge
    // surface (record 330), B its enclosed nuclear charge per electron.
    if (PCMPAR.irep == 1) {
        // Added after the global sum, because each process computes the full term; before it, the
        // term would be multiplied by the number of processes.
        std::vector<double> s(l2), t(l2);
        daread(IOFILE.idaf, IOFILE.dir(), s.data(), l2, 12, 0);
        daread(IOFILE.idaf, IOFILE.dir(), t.data(), l2, 330, 0);
        const Pcmopt& o = PCMOPT;
        const double k = 0.063 * o.neval * o.rhow / o.pm, b = PCMCHG.qfe / (INFOA.ich + INFOA.ne);
        const double fourpi = 4 * 3.141592653589793;
        for (int64_t e = 0; e < l2; ++e) j[e] += k * (t[e] / fourpi + b * s[e]);
    }
    const bool gvb = WFNOPT.scftyp == "MCSCF" || WFNOPT.scftyp == "GVB";
    const int rec = gvb ? 87 : 11;
    std::vector<double> v(l2);
    daread(IOFILE.idaf, IOFILE.dir(), v.data(), l2, rec, 0);
    for (int64_t k = 0; k < l2; ++k) v[k] += j[k];
    dawrit(IOFILE.idaf, IOFILE.dir(), v.data(), l2, rec, 0);
}

}  // namespace korvid
