// The one-electron operator of the apparent charges with distant sphere regions in multipole form
// (IMGASC=1 of the iterative solver): the tesserae of regions near the box of the quantum nuclei
// act one by one, farther regions through their total charge at the sphere centre, and within
// bands beyond the box also through their dipole and traceless quadrupole. And the image of the
// solute potential (IMGABI=1): distant tesserae take the potential of the distributed multipoles
// of the density instead of its integrals.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/printers.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/records/pcm.h"
#include "core/run.h"
#include "integrals/integrals.h"
#include "integrals/prcalc.h"
#include "properties/dma.h"
#include "properties/points.h"
#include "pxj/pxj.h"
#include "solvation/pcm.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }
int64_t l2size() { return int64_t(INFOA.num) * (INFOA.num + 1) / 2; }

// The field (order 1, 3 components) or field and field-gradient (order 2, 9 components) integrals
// at c, every element (each process then keeps its share of nothing: the caller decides).
void field_integrals(const double* c, int order, std::vector<double>& out) {
    const int64_t l2 = l2size();
    const int ncomp = order == 1 ? 3 : 9;
    out.assign(size_t(ncomp) * l2, 0.0);
    std::vector<double> work(size_t(784) * ncomp);
    XYZPRP.c = {c[0], c[1], c[2]};
    prcalc_order(Word8("ELFLD"), order, out.data(), work.data(), ncomp, l2, 0);
}

bool in_band(const double* c, const double* box, double u, double width) {
    for (int a = 0; a < 3; ++a) {
        const double hi = box[2 * a], lo = box[2 * a + 1];
        if ((c[a] >= hi + u && c[a] <= hi + width) || (c[a] >= lo - width && c[a] <= lo - u)) return true;
    }
    return false;
}

}  // namespace

void pcm_dipole_operator(double* f, const double* c, const double* mu) {
    const int64_t l2 = l2size();
    std::vector<double> e;
    field_integrals(c, 1, e);
    // The electron's energy in the potential mu.(r - c)/|r - c|**3 of the dipole.
    for (int64_t k = 0; k < l2; ++k) f[k] += mu[0] * e[k] + mu[1] * e[l2 + k] + mu[2] * e[2 * l2 + k];
}

void pcm_quadrupole_operator(double* f, const double* c, const double* m) {
    const int64_t l2 = l2size();
    // The traceless quadrupole of the second moments (xx, yy, zz, xy, xz, yz).
    const double tr = m[0] + m[1] + m[2];
    const double th[6] = {
        0.5 * (3 * m[0] - tr), 0.5 * (3 * m[1] - tr), 0.5 * (3 * m[2] - tr), 1.5 * m[3], 1.5 * m[4], 1.5 * m[5]};
    std::vector<double> e;
    field_integrals(c, 2, e);
    const double w[6] = {th[0], th[1], th[2], 2 * th[3], 2 * th[4], 2 * th[5]};
    for (int64_t k = 0; k < l2; ++k) {
        double s = 0;
        for (int g = 0; g < 6; ++g) s += w[g] * e[size_t(3 + g) * l2 + k];
        f[k] += s;
    }
}

void pcm_region_moments(const double* q, std::vector<double>& moments) {
    const PcmCavity& cav = PCMCAV;
    const int32_t nreg = PCMITR.nreg;
    moments.assign(size_t(13) * std::max(nreg, 1), 0.0);
    for (int32_t r = 0; r < nreg; ++r) {
        double* m = &moments[size_t(13) * r];
        const int32_t t0 = cav.region[r] - 1, t1 = cav.region[r + 1] - 1;
        const int k = cav.tsph[t0] - 1;
        m[0] = cav.xe[k];
        m[1] = cav.ye[k];
        m[2] = cav.ze[k];
        for (int32_t t = t0; t < t1; ++t) {
            const double d[3] = {cav.xt[t] - cav.xe[cav.tsph[t] - 1], cav.yt[t] - cav.ye[cav.tsph[t] - 1],
                                 cav.zt[t] - cav.ze[cav.tsph[t] - 1]};
            m[3] += q[t];
            for (int a = 0; a < 3; ++a) m[4 + a] += q[t] * d[a];
            m[7] += q[t] * d[0] * d[0];
            m[8] += q[t] * d[1] * d[1];
            m[9] += q[t] * d[2] * d[2];
            m[10] += q[t] * d[0] * d[1];
            m[11] += q[t] * d[0] * d[2];
            m[12] += q[t] * d[1] * d[2];
        }
    }
}

void pcm_image_operator(const double* q, const double* box, double* f) {
    const PcmCavity& cav = PCMCAV;
    const int32_t nreg = PCMITR.nreg;
    const int64_t l2 = l2size();
    int32_t lmax = 0;
    baschk(lmax);
    if (lmax > 4) {
        if (master()) lwrite(IOFILE.iw, "CHGINT: CODE IS SPDFG LIMITED");
        abrt();
    }
    std::vector<double> mom;
    pcm_region_moments(q, mom);
    const double u = PCMOPT.rasc * 1.8897259877218677, u2 = PCMOPT.rasc * 3.7794519754437355,
                 u3 = PCMOPT.rasc * 5.669177963165604;
    // The point charges: the tesserae of near regions, the totals of far ones.
    std::vector<double> px, py, pz, pq;
    for (int32_t r = 0; r < nreg; ++r) {
        const double* m = &mom[size_t(13) * r];
        bool near = true;
        for (int a = 0; a < 3; ++a) near = near && m[a] > box[2 * a + 1] - u && m[a] < box[2 * a] + u;
        if (near) {
            for (int32_t t = cav.region[r] - 1; t < cav.region[r + 1] - 1; ++t) {
                px.push_back(cav.xt[t]);
                py.push_back(cav.yt[t]);
                pz.push_back(cav.zt[t]);
                pq.push_back(q[t]);
            }
        } else {
            px.push_back(m[0]);
            py.push_back(m[1]);
            pz.push_back(m[2]);
            pq.push_back(m[3]);
        }
    }
    std::fill(f, f + l2, 0.0);
    const int nproc = std::max(1, int(PAR.nproc));
    const bool par = PAR.goparr();
    pcm_charge_matrix(f, pq.data(), px.data(), py.data(), pz.data(), int32_t(pq.size()), par ? PAR.me : 0,
                      par ? nproc : 1);
    // The dipoles and quadrupoles of the regions in their bands, dealt to the processes in turn.
    int32_t turn = 0;
    for (int32_t r = 0; r < nreg; ++r) {
        const double* m = &mom[size_t(13) * r];
        const bool dip = in_band(m, box, u, u3), quad = in_band(m, box, u, u2);
        if (!dip && !quad) continue;
        if (par && turn++ % nproc != PAR.me) continue;
        // The dipole and quadrupole of the charges act on an electron of charge -1.
        if (dip) {
            const double mu[3] = {-m[4], -m[5], -m[6]};
            pcm_dipole_operator(f, m, mu);
        }
        if (quad) {
            const double sm[6] = {-m[7], -m[8], -m[9], -m[10], -m[11], -m[12]};
            pcm_quadrupole_operator(f, m, sm);
        }
    }
    if (par) pxj_gsumf(2452, f, l2);
    if ((OUTPUT.nprint == 3 || RUNOPT.exetyp == "INT1") && master()) {
        lwrite(IOFILE.iw, "EFC INTEGRALS");
        prtril(f, INFOA.num);
        fwrite(IOFILE.iw, "(1X,'...... END OF ASCCHG INTEGRALS ......')");
    }
}

void imabix() {
    Abiimg& img = ABIIMG;
    const int32_t nat = INFOA.nat;
    if (nat > 0) {
        img.box = {INFOA.c[1][0], INFOA.c[1][0], INFOA.c[1][1], INFOA.c[1][1], INFOA.c[1][2], INFOA.c[1][2]};
        for (int32_t a = 2; a <= nat; ++a)
            for (int c = 0; c < 3; ++c) {
                img.box[2 * c] = std::max(img.box[2 * c], INFOA.c[a][c]);
                img.box[2 * c + 1] = std::min(img.box[2 * c + 1], INFOA.c[a][c]);
            }
    }
    stone(IOFILE.ip, "NONE");
}

double potimg(double x, double y, double z) {
    const Abiimg& img = ABIIMG;
    double u = 0;
    for (int32_t k = 0; k < img.nsite; ++k) {
        const double d[3] = {x - img.xyz[3 * size_t(k)], y - img.xyz[3 * size_t(k) + 1], z - img.xyz[3 * size_t(k) + 2]};
        const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2], r = std::sqrt(r2);
        const double* mu = &img.dipole[3 * size_t(k)];
        const double* q2 = &img.second[6 * size_t(k)];
        // Theta = 3 Q - tr(Q) 1 from the second moments (xx, yy, zz, xy, xz, yz).
        const double tr = q2[0] + q2[1] + q2[2];
        const double txx = 3 * q2[0] - tr, tyy = 3 * q2[1] - tr, tzz = 3 * q2[2] - tr;
        const double txy = 3 * q2[3], txz = 3 * q2[4], tyz = 3 * q2[5];
        const double dtd = txx * d[0] * d[0] + tyy * d[1] * d[1] + tzz * d[2] * d[2] +
                           2 * (txy * d[0] * d[1] + txz * d[0] * d[2] + tyz * d[1] * d[2]);
        u += img.charge[size_t(k)] / r + (mu[0] * d[0] + mu[1] * d[1] + mu[2] * d[2]) / (r2 * r) +
             0.5 * dtd / (r2 * r2 * r);
    }
    return u;
}

}  // namespace korvid
