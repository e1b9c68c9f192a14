// The default kernel of the s, p and L quartets: per primitive quartet the auxiliary integrals of
// the class by the vertical recursion, contracted with the density factors folded with the
// contraction coefficients level by level (IJ pair, K primitive, then the L primitive with the
// prefactor inside the contraction).
#include "derivatives/grd80.h"
#include "derivatives/grd80_frame.h"

namespace korvid {

namespace {

struct Direct {
    const double* gsp;
    int jtype;
    int na, nb, nc, nd;
    double wij[256], wijk[256];
    void ij(int i, int j) {
        const Jmsg80& m = JMSG80;
        const int oi = i - m.first[0], oj = j - m.first[1];
        const double ci[4] = {m.cs[0][oi], m.cp[0][oi], m.cp[0][oi], m.cp[0][oi]};
        const double cj[4] = {m.cs[1][oj], m.cp[1][oj], m.cp[1][oj], m.cp[1][oj]};
        for (int d = 0; d < nd; ++d)
            for (int c = 0; c < nc; ++c)
                for (int b = 0; b < nb; ++b)
                    for (int a = 0; a < na; ++a) {
                        const int e = a + 4 * b + 16 * c + 64 * d;
                        wij[e] = gsp[e] * ci[a] * cj[b];
                    }
    }
    void k(int k) {
        const Jmsg80& m = JMSG80;
        const int ok = k - m.first[2];
        for (int c = 0; c < nc; ++c) {
            const double ck = c ? m.cp[2][ok] : m.cs[2][ok];
            for (int d = 0; d < nd; ++d)
                for (int b = 0; b < nb; ++b)
                    for (int a = 0; a < na; ++a) {
                        const int e = a + 4 * b + 16 * c + 64 * d;
                        wijk[e] = wij[e] * ck;
                    }
        }
    }
    void eval(int l, double s, const grd80::Geo& g, grd80::Idv& p0, grd80::Idv& p1) {
        const Jmsg80& m = JMSG80;
        const int ol = l - m.first[3];
        grd80::eval_class(jtype, g, wijk, s * m.cs[3][ol], s * m.cp[3][ol], p0, p1);
    }
};

}  // namespace

void grdg80(const double* gsp, int jtype, int n) {
    Direct k;
    k.gsp = gsp;
    k.jtype = jtype;
    const int* nc = grd80::kNcomp[jtype];
    k.na = nc[0], k.nb = nc[1], k.nc = nc[2], k.nd = nc[3];
    grd80::frame(n, k);
}

}  // namespace korvid
