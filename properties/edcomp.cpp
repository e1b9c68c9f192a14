// Energy decomposition over localized charge distributions (LCDs): an LMO with its electrons and
// the nuclear charge the identification gave it, plus bare charges for the IPROT atoms and for
// the atoms with a core potential. Each LCD gets its kinetic, nuclear-electron, electron-electron
// and nuclear-nuclear energy, and every pair of LCDs its interaction.
#include "properties/edcomp.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/ecp.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/printers.h"
#include "core/records/contrl.h"
#include "core/records/local.h"
#include "core/records/optloc.h"
#include "core/run.h"
#include "input/cardio.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/ecp.h"
#include "properties/local.h"
#include "properties/local_internal.h"
#include "properties/work.h"
#include "pxj/pxj.h"
#include "scf/guess.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }
void rd(double* v, int64_t len, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }
void wr(const double* v, int64_t len, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }

using loc::tri;

// Prints a packed symmetric matrix over n LCDs as a square.
void print_square(const double* p, int n, std::vector<double>& sq) {
    sq.assign(size_t(n) * n, 0.0);
    prop::unpack(p, sq.data(), n, n);
    prsq(sq.data(), n, n, n);
}

}  // namespace

int lcd_count(int na, int& necp) {
    necp = 0;
    if (ECPKIND.kind > 0)
        for (int a = 1; a <= INFOA.nat; ++a)
            if (ECP2.nonpot[a] != 1) ++necp;
    return na + EDCMP.nprot + necp;
}

void lcd_two_electron(const double* packed, int nloc, int na, int nlcd, double* out) {
    // Localized orbital k is the k-th occupied orbital (of 1..na) that took part; the others and
    // the bare charges beyond na have no integrals over them.
    std::vector<int> pos;  // 0-based LCD position, in the record-71 order before any sort
    const int32_t* out_list = OPTLOC.moouta.data();
    for (int i = 1; i <= na && int(pos.size()) < nloc; ++i) {
        bool excluded = false;
        for (int n = 1; n <= OPTLOC.nouta; ++n) excluded = excluded || out_list[n] == i;
        if (!excluded) pos.push_back(i - 1);
    }
    const int64_t l2 = int64_t(nlcd) * (nlcd + 1) / 2;
    std::fill(out, out + l2, 0.0);
    std::vector<double> full(size_t(na) * na, 0.0);
    for (int a = 0; a < int(pos.size()); ++a)
        for (int b = 0; b <= a; ++b)
            full[pos[a] + size_t(na) * pos[b]] = full[pos[b] + size_t(na) * pos[a]] = packed[tri(a, b)];
    // The identification's sort: new LMO k is old LMO IORDER(k).
    const bool sorted = GSSORD.norder == 1;
    for (int i = 0; i < na; ++i)
        for (int j = 0; j <= i; ++j) {
            const int oi = sorted ? GSSORD.iorder[i + 1] - 1 : i, oj = sorted ? GSSORD.iorder[j + 1] - 1 : j;
            double v = (oi >= 0 && oi < na && oj >= 0 && oj < na) ? full[oi + size_t(na) * oj] : 0.0;
            if (sorted && std::abs(v) < 1.0e-10) v = 0.0;
            out[tri(i, j)] = v;
        }
}

void tweiin(double* coul, double* exch, int64_t n) {
    const int ir = IOFILE.ir;
    int32_t status = 0;
    if (master()) {
        std::string line;
        for (double* target : {coul, exch}) {
            for (int64_t first = 0; first < n && status == 0; first += 5) {
                const int cnt = int(std::min<int64_t>(5, n - first));
                if (!card_read_line(ir, line) ||
                    !fread_record(card_image(line), "(1X,5E15.8)", {std::span<double>(target + first, cnt)})) {
                    fwrite(IOFILE.iw,
                           "(/1X,'*** ERROR: THE $TWOEI GROUP CANNOT BE READ: ',A,' INTEGRAL',I8,' OF',I8,"
                           "' IS MISSING OR NOT IN THE FORMAT (1X,5E15.8)')",
                           std::string(target == coul ? "COULOMB" : "EXCHANGE"), first + 1, n);
                    status = 1;
                }
            }
        }
    }
    if (PAR.nproc > 1) pxj_bcast(1330, 'I', &status, 1, 0);
    if (status != 0) abrt();
    wr(coul, n, locrec::COUL);
    wr(exch, n, locrec::EXCH);
}

void viam(const double* c, double* en, double* ao, int num, int64_t nx, int nlcd, int necp, int na) {
    if (necp <= 0) return;
    const Edcmp& e = EDCMP;
    int m = nlcd - necp;
    for (int a = 1; a <= INFOA.nat; ++a) {
        if (ECP2.nonpot[a] == 1) continue;
        ecp_matrix(ao, nx, a);
        ++m;
        for (int i = 1; i <= na; ++i) {
            double& x = en[tri(m - 1, i - 1)];
            x = 0.5 * e.occ[i] * (x + lmo_expectation(c + int64_t(num) * (i - 1), ao, num));
        }
    }
}

void lmoeng(int nlcd, int num, int na, int necp, int nloc, EdcompTables* out) {
    Edcmp& e = EDCMP;
    const int iw = IOFILE.iw, nat = INFOA.nat;
    const int64_t nx = int64_t(num) * (num + 1) / 2, l2 = int64_t(nlcd) * (nlcd + 1) / 2;
    const bool talk = master(), dep = e.deprnt != 0;
    if (out) *out = EdcompTables{};
    std::vector<double> c(size_t(num) * nlcd, 0.0), ao(nx), coul(l2), exch(l2), nre(l2, 0.0), ovl, sq, t(nlcd, 0.0);
    rd(c.data(), int64_t(num) * na, locrec::LMOA);
    auto occ = [&](int i) { return i <= MXLCD ? e.occ[i] : 0.0; };  // 1-based

    // ZDO: the overlaps of the LCDs, to leave out exchange between LCDs of different fragments.
    if (e.zdo) {
        rd(ao.data(), nx, 12);
        ovl.assign(l2, 0.0);
        std::vector<double> s(size_t(num) * num), w(size_t(num) * nlcd), g(size_t(nlcd) * nlcd);
        prop::unpack(ao.data(), s.data(), num, num);
        dgemm('N', 'N', num, nlcd, num, s.data(), num, c.data(), num, w.data(), num);
        dgemm('T', 'N', nlcd, nlcd, num, c.data(), num, w.data(), num, g.data(), nlcd);
        prop::pack(g.data(), ovl.data(), nlcd, nlcd);
        if (talk) {
            fwrite(iw, "(A)", "");
            lwrite(iw, " OVERLAP MATRIX");
            print_square(ovl.data(), nlcd, sq);
        }
    }

    // Records 59 and 60 hold the integrals of the localized orbitals only; the LCDs without an
    // orbital of the localisation get zeros, and nothing is read past a record.
    const int64_t nrec = int64_t(nloc) * (nloc + 1) / 2;
    std::vector<double> rec(nrec);
    if (talk && dep) {
        fwrite(iw, "(A)", "");
        lwrite(iw, " COULOMB AND EXCHANGE INTEGRALS IN LMOENG");
        fwrite(iw, "(A)", "");
    }
    for (int pass = 0; pass < 2; ++pass) {
        double* m = pass == 0 ? coul.data() : exch.data();
        rd(rec.data(), nrec, pass == 0 ? locrec::COUL : locrec::EXCH);
        lcd_two_electron(rec.data(), nloc, na, nlcd, m);
        for (int i = 1; i <= nlcd; ++i)
            if (occ(i) == 1.0) m[tri(i - 1, i - 1)] = 0.0;
        if (talk && dep) {
            fwrite(iw, "(/,1X,A8,' INTEGRAL MATRIX')", std::string(pass == 0 ? "COULOMB " : "EXCHANGE"));
            print_square(m, nlcd, sq);
        }
    }

    // Electron-electron energy: a diagonal entry is the whole repulsion inside an LCD, an
    // off-diagonal one half the repulsion of two LCDs.
    for (int i = 1; i <= nlcd; ++i)
        for (int j = 1; j <= i; ++j) {
            const int64_t k = tri(i - 1, j - 1);
            double kx = exch[k];
            if (e.zdo && i != j && std::abs(ovl[k]) > 1.0e-6) {
                exch[k] = 0.0;
                kx = 0.0;
            }
            const double cf = (occ(i) == 1.0 && occ(j) == 1.0) ? 1.0 : 0.5;
            coul[k] = 0.5 * occ(i) * occ(j) * (coul[k] - cf * kx);
        }
    if (talk && dep) {
        fwrite(iw, "(A)", "");
        lwrite(iw, "ELECTRON-ELECTRON REPULSION ENERGY");
        if (e.zdo) lwrite(iw, "ZDO OPTION SELECTED: INTERFRAGMENT EXCHANGE IS OMITTED");
        print_square(coul.data(), nlcd, sq);
    }

    // Bare charges of the IPROT atoms.
    for (int k = 1; k <= e.nprot; ++k) {
        const int l = na + k;
        e.occ[l] = 0.0;
        e.natm[l] = 1;
        e.iatm[l] = {};
        e.zatm[l] = {};
        e.iatm[l][1] = e.iprot[k];
        e.zatm[l][1] = 1.0;
    }
    auto natm = [&](int i) { return i <= MXLCD ? e.natm[i] : 0; };

    // Nuclear repulsion; pairs of different atoms inside one LCD count in both orders.
    for (int i = 1; i <= nlcd; ++i)
        for (int j = 1; j <= i; ++j) {
            double x = 0;
            for (int p = 1; p <= natm(i); ++p)
                for (int q = 1; q <= natm(j); ++q) {
                    const int a = e.iatm[i][p], b = e.iatm[j][q];
                    if (a == b || a < 1 || b < 1) continue;
                    double r2 = 0;
                    for (int d = 0; d < 3; ++d) r2 += (INFOA.c[a][d] - INFOA.c[b][d]) * (INFOA.c[a][d] - INFOA.c[b][d]);
                    x += e.zatm[i][p] * e.zatm[j][q] / (2.0 * std::sqrt(r2));
                }
            nre[tri(i - 1, j - 1)] = x;
        }
    if (talk && dep) {
        fwrite(iw, "(A)", "");
        lwrite(iw, " NRE FOR LCD I AND J");
        print_square(nre.data(), nlcd, sq);
    }

    // Kinetic energy of each LMO.
    rd(ao.data(), nx, 13);
    if (dep) {
        std::vector<double> kec(size_t(nlcd) * 4), o(nlcd);
        for (int i = 1; i <= nlcd; ++i) o[i - 1] = occ(i);
        txyz(c.data(), kec.data(), o.data(), num, nlcd, na);
    }
    if (talk) fwrite(iw, "(A)", "");
    for (int i = 1; i <= na; ++i)
        t[i - 1] = occ(i) * lmo_expectation(c.data() + int64_t(num) * (i - 1), ao.data(), num);

    // Attraction of each LMO's electrons to each nucleus of unit charge, w(i, A) = n(i) <i|A>; an
    // atom without nuclear charge (a ghost) attracts nothing, whatever charge the table gives it.
    std::vector<double> w(size_t(nlcd) * nat, 0.0);
    for (int a = 1; a <= nat; ++a) {
        if (INFOA.zan[a] == 0.0) continue;
        vijint(ao.data(), a, num, nx);
        for (int i = 1; i <= na; ++i)
            w[(i - 1) + size_t(nlcd) * (a - 1)] =
                occ(i) * lmo_expectation(c.data() + int64_t(num) * (i - 1), ao.data(), num);
    }
    if (talk && dep) {
        std::vector<double> v(w);
        for (int a = 1; a <= nat; ++a)
            for (int i = 0; i < nlcd; ++i) v[i + size_t(nlcd) * (a - 1)] *= INFOA.zan[a];
        lwrite(iw, " LMO-NUCLEAR PE: ROWS=LMOS, COLUMNS=ATOMS ");
        prsq(v.data(), nat, nlcd, nlcd);
    }
    // The charges of LCD l attracting the electrons of LMO k, halved.
    auto share = [&](int k, int l) {
        double x = 0;
        for (int p = 1; p <= natm(l); ++p) {
            const int a = e.iatm[l][p];
            if (a >= 1 && a <= nat) x += w[(k - 1) + size_t(nlcd) * (a - 1)] * e.zatm[l][p];
        }
        return 0.5 * x;
    };
    std::vector<double>& en = exch;
    for (int i = 1; i <= nlcd; ++i)
        for (int j = 1; j <= i; ++j) {
            double x = 0;
            if (j <= na) {
                x = share(j, i);
                if (i <= na) x += share(i, j);
            }
            en[tri(i - 1, j - 1)] = x;
        }
    if (talk && dep) {
        fwrite(iw, "(A)", "");
        lwrite(iw, " ELECTRON-NUCLEAR ATTRATIONS");
        print_square(en.data(), nlcd, sq);
    }
    viam(c.data(), en.data(), ao.data(), num, nx, nlcd, necp, na);

    // Summary: the row sums of the symmetric matrices.
    if (talk) {
        fwrite(iw, "(A)", "");
        fwrite(iw, "(A)", "  ENERGY DECOMPOSITION INTO LCDS ");
        fwrite(iw, "(A)", "");
        fwrite(iw, "(1X,'LMO',8X,'KE',10X,'N-E PE',8X,'E-E PE',9X,'N-N PE',7X,'TOTAL E')");
    }
    double sum[5] = {0, 0, 0, 0, 0};
    for (int i = 1; i <= nlcd; ++i) {
        const double ke = i <= na ? t[i - 1] : 0.0;
        double ee = 0, ne = 0, nn = 0;
        for (int j = 1; j <= nlcd; ++j) {
            const int64_t k = tri(i - 1, j - 1);
            ee += coul[k];
            ne += en[k];
            nn += nre[k];
        }
        en[tri(i - 1, i - 1)] += ke;
        t[i - 1] = nn + ne + ke + ee;
        const double row[5] = {ke, ne, ee, nn, t[i - 1]};
        if (out) {
            out->ke.push_back(ke);
            out->ne.push_back(ne);
            out->ee.push_back(ee);
            out->nn.push_back(nn);
            out->total.push_back(t[i - 1]);
        }
        for (int q = 0; q < 5; ++q) sum[q] += row[q];
        if (talk) fwrite(iw, "(1X,I3,5(2X,F12.6))", i, ke, ne, ee, nn, t[i - 1]);
    }
    if (talk) {
        fwrite(iw, "(A)", "");
        fwrite(iw, "(4X,5(2X,F12.6))", sum[0], sum[1], sum[2], sum[3], sum[4]);
    }
    for (int64_t k = 0; k < l2; ++k) coul[k] += en[k] + nre[k];
    if (out) out->pair = coul;
    if (talk) {
        fwrite(iw, "(A)", "");
        lwrite(iw, " INTRA- AND INTER-LCD ENERGY");
        print_square(coul.data(), nlcd, sq);
    }
}

void edcmpm() {
    const int num = INFOA.num, na = INFOA.na;
    int necp = 0;
    const int nlcd = lcd_count(na, necp);
    if (nlcd > MXLCD) {
        if (master())
            fwrite(IOFILE.iw,
                   "(/1X,'ERROR! THE ENERGY DECOMPOSITION HOLDS AT MOST',I4,' LOCALIZED CHARGE ',"
                   "'DISTRIBUTIONS; THIS RUN NEEDS',I6,'.')",
                   MXLCD, nlcd);
        abrt();
    }
    int ncore = 0, nclosed = 0, nopen = 0, nocc = 0;
    lmopsi(1, ncore, nclosed, nopen, nocc);
    const int nloc = nocc - OPTLOC.nouta;
    const int64_t nx = int64_t(num) * (num + 1) / 2, l2 = int64_t(nlcd) * (nlcd + 1) / 2;
    const int64_t words = 3 * l2 + int64_t(num) * nlcd + nx + int64_t(nlcd) * std::max({nlcd, INFOA.nat, 4}) + nlcd;
    prop::PoolWork pool(words);
    if (RUNOPT.exetyp == "CHECK") return;
    // Only the Edmiston-Ruedenberg localisation (or its $TWOEI input) leaves the Coulomb and
    // exchange integrals of the LMOs; after Boys or population orbitals there are none to read.
    if (IOFILE.ioda[locrec::COUL] == -1 || IOFILE.ioda[locrec::EXCH] == -1) {
        if (master())
            fwrite(IOFILE.iw,
                   "(/1X,'ERROR! EDCOMP NEEDS THE COULOMB AND EXCHANGE INTEGRALS OF THE LOCALIZED ORBITALS,'/"
                   "1X,'WHICH ONLY LOCAL=RUEDNBRG (OR ITS $TWOEI GROUP) PROVIDES.')");
        abrt();
    }
    lmoeng(nlcd, num, na, necp, nloc);
}

}  // namespace korvid
