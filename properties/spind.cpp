// Alpha, beta and spin densities at the nuclei.
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/pool.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "properties/bonds.h"
#include "pxj/pxj.h"
#include "scf/scf.h"

namespace korvid {

namespace {

// The highest type handled is i, whose six powers may all fall on one axis, as in x to the sixth.
constexpr int kMaxPow = 6;

// Coefficient of primitive ig for angular type 1 (s) .. 7 (i).
double shell_coef(int type, int ig) {
    const double* sets[] = {NSHEL.cs.data(), NSHEL.cp.data(), NSHEL.cd.data(), NSHEL.cf.data(),
                            NSHEL.cg.data(), NSHEL.ch.data(), NSHEL.ci.data()};
    return sets[type - 1][ig];
}
// Coefficient of component k of primitive ig: the component's own angular type picks the
// coefficient set, so an L shell takes its s coefficient for component 1.
double comp_coef(int k, int ig) {
    // The limits are running totals of the Cartesian component counts 1, 3, 6, 10, 15, 21:
    // component 5 is the first d (type 3) and component 21 the first g (type 5).
    const int type = k == 1 ? 1 : k <= 4 ? 2 : k <= 10 ? 3 : k <= 20 ? 4 : k <= 35 ? 5 : k <= 56 ? 6 : 7;
    return shell_coef(type, ig) * component_norm(k);
}

// Powers 0..kMaxPow of the three components of d.
void powers(const double d[3], double pw[3][kMaxPow + 1]) {
    for (int x = 0; x < 3; ++x) {
        // The zeroth power is 1 even when the distance is 0, so an s function on the nucleus
        // itself keeps its full value there.
        pw[x][0] = 1;
        for (int m = 1; m <= kMaxPow; ++m) pw[x][m] = pw[x][m - 1] * d[x];
    }
}

std::string atom_label(int i) { return RUNLAB.anam[i].str() + RUNLAB.bnam[i].str().substr(0, 2); }

}  // namespace

// Element (mu, nu) is the product of the two basis functions' values at point c; nothing is
// integrated. m is a packed lower triangle and must hold num * (num + 1) / 2 numbers. Its trace
// with a density matrix is that density at c, which is how spind uses it.
void spin_contact_matrix(const double c[3], double* m) {
    const int num = INFOA.num;
    std::fill(m, m + int64_t(num) * (num + 1) / 2, 0.0);
    // 2.30258 is ln 10, so a primitive pair is dropped once its exponential falls below 10 to the
    // power -itol. With itol = 20 the limit is 46.05.
    const double cutoff = OUTPUT.itol * 2.30258;
    std::vector<double> blk;
    for (int ii = 1; ii <= NSHEL.nshell; ++ii) {
        const int ia = NSHEL.katom[ii];
        const double* a = INFOA.c[ia].data();
        const double da[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        double pa[3][kMaxPow + 1];
        powers(da, pa);
        // Taking off mini lets loci + k give the basis function number directly: a p shell with
        // kloc = 6 and kmin = 2 maps k = 2 to function 6.
        const int mini = NSHEL.kmin[ii], maxi = NSHEL.kmax[ii], loci = NSHEL.kloc[ii] - mini;
        for (int jj = 1; jj <= ii; ++jj) {
            const int jb = NSHEL.katom[jj];
            const double* b = INFOA.c[jb].data();
            const double db[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
            double pb[3][kMaxPow + 1];
            powers(db, pb);
            double ab2 = 0;
            for (int x = 0; x < 3; ++x) ab2 += (a[x] - b[x]) * (a[x] - b[x]);
            const int minj = NSHEL.kmin[jj], maxj = NSHEL.kmax[jj], locj = NSHEL.kloc[jj] - minj;
            // Component values of this pair, accumulated over its primitive pairs.
            blk.assign(size_t(maxi - mini + 1) * (maxj - minj + 1), 0.0);
            for (int ig = NSHEL.kstart[ii]; ig < NSHEL.kstart[ii] + NSHEL.kng[ii]; ++ig) {
                const double ai = NSHEL.ex[ig];
                // Every primitive pair of a shell with itself is taken: the s and p coefficients
                // of an L shell differ, so (ig,jg) and (jg,ig) give different s-p terms.
                for (int jg = NSHEL.kstart[jj]; jg < NSHEL.kstart[jj] + NSHEL.kng[jj]; ++jg) {
                    const double aj = NSHEL.ex[jg], aa = ai + aj;
                    double cp2 = 0;
                    for (int x = 0; x < 3; ++x) {
                        const double px = (ai * a[x] + aj * b[x]) / aa;
                        cp2 += (c[x] - px) * (c[x] - px);
                    }
                    // By the Gaussian product rule this equals ai times the squared distance from
                    // c to a plus aj times that from c to b. With ai = aj = 1, a at 0, b at 2 and
                    // c at 0 it is 1 * 4 / 2 + 2 * 1 = 4, the same as 0 + 4.
                    const double arg = ai * aj * ab2 / aa + aa * cp2;
                    if (arg > cutoff) continue;
                    const double e = std::exp(-arg);
                    for (int k = mini; k <= maxi; ++k) {
                        const CartPow& pk = cart_powers(k);
                        const double ck = comp_coef(k, ig) * e;
                        for (int l = minj; l <= maxj; ++l) {
                            const CartPow& pl = cart_powers(l);
                            // The polynomial parts use the distances from c to the two shell
                            // centres, not to the product centre; only the exponential was merged.
                            blk[size_t(k - mini) * (maxj - minj + 1) + (l - minj)] +=
                                ck * comp_coef(l, jg) * pa[0][pk.lx] * pb[0][pl.lx] * pa[1][pk.ly] * pb[1][pl.ly] *
                                pa[2][pk.lz] * pb[2][pl.lz];
                        }
                    }
                }
            }
            for (int k = mini; k <= maxi; ++k)
                for (int l = minj; l <= maxj; ++l) {
                    const int mu = loci + k, nu = locj + l;
                    if (nu > mu) continue;  // the diagonal block's upper half repeats its lower one
                    // Plain assignment is enough because blk already holds the sum over primitives
                    // and a function pair belongs to one shell pair. Row mu = 3, nu = 2 lands at
                    // index 3 + 2 - 1 = 4.
                    m[int64_t(mu) * (mu - 1) / 2 + nu - 1] = blk[size_t(k - mini) * (maxj - minj + 1) + (l - minj)];
                }
        }
    }
}

// Returns without output for RHF, for MCSCF or CI when detsw is 0, and for the GVB and ROHF cases
// tested below. Otherwise it contracts the alpha and beta densities with the contact matrix of
// each nucleus and prints the results; detsw is only read.
void spind(int32_t& detsw) {
    const Word8& scftyp = WFNOPT.scftyp;
    if (scftyp == "RHF") return;
    if (scftyp == "MCSCF" && detsw == 0) return;
    if (!(WFNOPT.cityp == "NONE") && detsw == 0) return;
    if (scftyp == "GVB") {
        // Only a high-spin GVB function, whose open shells all carry alpha spin.
        const int nopen = GVBWFN.nopen;
        // All open shells being alpha means multiplicity nopen + 1: two open shells must form a
        // triplet.
        if (nopen == 0 || INFOA.mul != nopen + 1) return;
    }
    if (scftyp == "ROHF" && PSILVL.level >= 1 && PSILVL.level <= 3) return;

    if (PAR.maswrk) fwrite(6, "(/10X,41(1H-)/10X,'ATOMIC SPIN DENSITY AT THE NUCLEUS (A.U.)'/10X,41(1H-))");
    const int num = INFOA.num, nat = INFOA.nat;
    const int64_t l2 = int64_t(num) * (num + 1) / 2;
    // Six blocks lie end to end in the pool: three packed triangles, then three vectors of length
    // nat. For num = 10 and nat = 3 that is 3 * 55 + 3 * 3 = 174 words. A CHECK run requests and
    // returns them, then stops before reading anything.
    const int64_t la = valfm() + 1, lb = la + l2, lm = lb + l2, lsp = lm + l2, lal = lsp + nat, lbe = lal + nat,
                  last = lbe + nat;
    const int64_t need = last - la;
    getfm(need);
    if (RUNOPT.exetyp == "CHECK") {
        retfm(need);
        return;
    }
    double *da = FMCOM.x(la), *db = FMCOM.x(lb), *cm = FMCOM.x(lm);
    double *spin = FMCOM.x(lsp), *alpha = FMCOM.x(lal), *beta = FMCOM.x(lbe);
    daread(IOFILE.idaf, IOFILE.dir(), da, l2, 16, 0);
    daread(IOFILE.idaf, IOFILE.dir(), db, l2, 20, 0);
    const bool par = PAR.goparr();
    // Nuclei handled by other processes must stay at zero here, since the global sums below add
    // the arrays of all processes.
    for (int k = 0; k < nat; ++k) spin[k] = alpha[k] = beta[k] = 0;
    for (int k = 1; k <= nat; ++k) {
        // Nuclei are dealt out in turn. With two processes, process 0 takes atoms 1, 3, 5 and
        // process 1 takes 2, 4, 6.
        if (par && (PAR.me + k - 1) % PAR.nproc != 0) continue;
        const double at[3] = {INFOA.c[k][0], INFOA.c[k][1], INFOA.c[k][2]};
        spin_contact_matrix(at, cm);
        if (OUTPUT.nprint == 3 && PAR.maswrk) {
            fwrite(6, "(/10X,22(1H-)/10X,'SPIN DENSITY INTEGRALS',' ATOM',I5/10X,22(1H-))", k);
            prtril(cm, num);
        }
        alpha[k - 1] = tracep(da, cm, num);
        beta[k - 1] = tracep(db, cm, num);
        spin[k - 1] = alpha[k - 1] - beta[k - 1];
    }
    if (par) {
        pxj_gsumf(2512, spin, nat);
        pxj_gsumf(2513, alpha, nat);
        pxj_gsumf(2514, beta, nat);
    }
    if (PAR.maswrk) {
        fwrite(6, "(28X,'SPIN DENS',4X,'ALPHA DENS',5X,'BETA DENS')");
        // Centres with no nuclear charge take part in the calculation but get no printed row.
        for (int k = 1; k <= nat; ++k)
            if (INFOA.zan[k] > 0)
                fwrite(6, "(1X,I4,2X,A10,F6.1,F14.7,2F14.5)", k, atom_label(k), INFOA.zan[k], spin[k - 1], alpha[k - 1],
                       beta[k - 1]);
    }
    retfm(need);
}

}  // namespace korvid
