// The kernel of s, p and L quartets with long primitive lists: the density factors are gathered
// once per call (only the factors that are not zero, with their components), folded with the IJ
// pair's coefficients once per IJ pair and with the K coefficients once per K primitive; each
// primitive quartet then contracts its auxiliary integrals with that list, its L coefficients and
// prefactor applied on the way.
#include "core/format.h"
#include "core/run.h"
#include "derivatives/grd80.h"
#include "derivatives/grd80_frame.h"

namespace korvid {

namespace {

struct Folded {
    const double* gsp;
    int jtype;
    int na, nb, nc, nd;
    // Level 1: the factors that are not zero, their entries and K, L component kinds.
    bool level1 = false;
    int nz = 0;
    int ent[256];
    unsigned char kc[256];
    double dz[256];
    // Level 2: the same list times the IJ coefficients.
    bool level2 = false;
    int oi = 0, oj = 0;
    double dij[256];
    int ok = 0;
    bool kdone = false;
    double w[256];

    void first_quartet() {
        nz = 0;
        for (int d = 0; d < nd; ++d)
            for (int c = 0; c < nc; ++c)
                for (int b = 0; b < nb; ++b)
                    for (int a = 0; a < na; ++a) {
                        const int e = a + 4 * b + 16 * c + 64 * d;
                        if (gsp[e] == 0) continue;
                        ent[nz] = e;
                        kc[nz] = c ? 1 : 0;
                        dz[nz] = gsp[e];
                        ++nz;
                    }
        for (int e = 0; e < 256; ++e) w[e] = 0;
        level1 = true;
    }
    void pair_sums() {
        const Jmsg80& m = JMSG80;
        const double ci[2] = {m.cs[0][oi], m.cp[0][oi]}, cj[2] = {m.cs[1][oj], m.cp[1][oj]};
        for (int z = 0; z < nz; ++z) {
            const int e = ent[z];
            dij[z] = dz[z] * ci[(e & 3) ? 1 : 0] * cj[((e >> 2) & 3) ? 1 : 0];
        }
        level2 = true;
    }
    void ij(int i, int j) {
        oi = i - JMSG80.first[0];
        oj = j - JMSG80.first[1];
        level2 = false;
    }
    void k(int k) {
        ok = k - JMSG80.first[2];
        kdone = false;
    }
    void eval(int l, double s, const grd80::Geo& g, grd80::Idv& p0, grd80::Idv& p1) {
        if (!level1) first_quartet();
        if (!level2) pair_sums();
        const Jmsg80& m = JMSG80;
        if (!kdone) {
            const double ck[2] = {m.cs[2][ok], m.cp[2][ok]};
            for (int z = 0; z < nz; ++z) w[ent[z]] = dij[z] * ck[kc[z]];
            kdone = true;
        }
        const int ol = l - m.first[3];
        grd80::eval_class(jtype, g, w, s * m.cs[3][ol], s * m.cp[3][ol], p0, p1);
    }
};

}  // namespace

void grdper(const double* gsp, int jtype, int n) {
    if (jtype < 3 || jtype > 6) {
        if (DSHLT.print) fwrite(6, "(1X,A)", "GRDPER ONLY VALID FOR JTYPE= 3, 4, 5 OR 6");
        abrt();
    }
    Folded k;
    k.gsp = gsp;
    k.jtype = jtype;
    const int* nc = grd80::kNcomp[jtype];
    k.na = nc[0], k.nb = nc[1], k.nc = nc[2], k.nd = nc[3];
    grd80::frame(n, k);
}

}  // namespace korvid
