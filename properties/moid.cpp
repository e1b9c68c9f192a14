// Identification of the localized orbitals: each LMO is given the atoms on which its normalised
// Mulliken gross population reaches VMTOL, and a nuclear charge equal to its electrons shared
// evenly over them. With EDCOMP the LMOs are also sorted by their atoms.
#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/records/local.h"
#include "core/records/optloc.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "properties/local.h"
#include "properties/work.h"
#include "scf/guess.h"

namespace korvid {

namespace {

// Assigns atoms and nuclear charges to the localized orbitals and, if asked, renumbers the
// orbitals by those atoms. moidm works out the dimensions, reserves one scratch block and hands
// its pieces to moid, which reads the orbitals, overlap and rotation from the direct access file
// and fills the shared EDCMP tables. Sorting carries the table entries through get and put, and
// the same permutation is then applied to the stored orbitals and rotation. Values set by hand go
// in last, so they refer to the final numbering.
bool master() { return PAR.maswrk != 0; }

void rd(double* v, int64_t len, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }
void wr(const double* v, int64_t len, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }

// The table entries of one LMO, as the sort carries them.
struct Lcd {
    double occ = 0;
    int32_t natm = 0;
    // Slots count from 1, hence the extra element.
    std::array<int32_t, MXLCDAT + 1> iatm{};
    std::array<double, MXLCDAT + 1> zatm{};
    int32_t from = 0;   // the LMO number before the sort
    bool more = false;  // more atoms reached VMTOL than the table keeps
};

// Leaves more at false, since EDCMP has no such flag; the caller fills it in.
Lcd get(int k) {
    const Edcmp& e = EDCMP;
    Lcd l;
    l.occ = e.occ[k];
    l.natm = e.natm[k];
    l.iatm = e.iatm[k];
    l.zatm = e.zatm[k];
    l.from = k;
    return l;
}

void put(int k, const Lcd& l) {
    Edcmp& e = EDCMP;
    e.occ[k] = l.occ;
    e.natm[k] = l.natm;
    e.iatm[k] = l.iatm;
    e.zatm[k] = l.zatm;
}

// The pairs in ijmo are packed as slot, then LMO: entry 1 uses ijmo[1] and ijmo[2]. A zero in zij
// is a real charge and only a negative one means not given, while moij must be positive to count.
// nmoij is indexed by the LMO itself, not by the pair.
void overrides(int na) {
    Edcmp& e = EDCMP;
    for (int k = 1; k <= MXLCD; ++k) {
        const int slot = e.ijmo[2 * k - 1], lmo = e.ijmo[2 * k];
        if (e.moij[k] > 0) e.iatm[lmo][slot] = e.moij[k];
        if (e.zij[k] >= 0.0) e.zatm[lmo][slot] = e.zij[k];
        if (e.nmoij[k] >= 0 && k <= na) e.natm[k] = e.nmoij[k];
    }
    // An atom count raised by hand must name an atom in every slot it counts.
    int nerr = 0;
    for (int k = 1; k <= na; ++k)
        for (int p = 1; p <= e.natm[k]; ++p)
            if (e.iatm[k][p] < 1 || e.iatm[k][p] > INFOA.nat) {
                if (master())
                    fwrite(IOFILE.iw, "(1X,'ERROR! LMO',I4,' COUNTS',I2,' ATOMS, BUT ITS ATOM SLOT',I2,' HOLDS',I5)", k,
                           e.natm[k], p, e.iatm[k][p]);
                // Counted on every process, though only the master prints, so all of them reach
                // the abort, and only after every bad slot has been listed.
                ++nerr;
            }
    if (nerr > 0) abrt();
}

void moid(double* s, double* c, double* spack, double* pop, double* t, int num, int nx, int na, int nat, int nloc,
          int nfz) {
    Edcmp& e = EDCMP;
    const int iw = IOFILE.iw;
    const double vmtol = LOCHYP.vmtol;
    rd(c, int64_t(num) * num, locrec::LMOA);
    rd(spack, nx, 12);
    // The file holds the overlap as a packed triangle; the population loop needs it square.
    cpytsq(spack, s, num, 1);
    rd(t, int64_t(nloc) * nloc, locrec::ROTA);

    std::fill(e.occ.begin(), e.occ.end(), 0.0);
    for (int k = 1; k <= na; ++k) {
        // With nb = 4 and na = 5 an ROHF case gives LMOs 1 to 4 two electrons and LMO 5 one. Other
        // SCF types keep 0, so their computed charges are 0.
        if (WFNOPT.scftyp == "RHF")
            e.occ[k] = 2.0;
        else if (WFNOPT.scftyp == "ROHF")
            e.occ[k] = k <= INFOA.nb ? 2.0 : 1.0;
    }
    if (master()) lwrite(iw, "NORMALIZED MULL. POP. FOR EACH LMO");
    std::vector<double> sc(num);
    std::vector<char> more(size_t(na) + 1, 0);
    // The population of an atom is the sum of c(mu) (S c)(mu) over its basis functions, so for a
    // normalised orbital the atoms add up to 1.
    for (int i = 1; i <= na; ++i) {
        const double* ci = c + int64_t(i - 1) * num;
        std::fill(pop, pop + nat, 0.0);
        for (int mu = 0; mu < num; ++mu) {
            double x = 0;
            for (int nu = 0; nu < num; ++nu) x += s[mu + int64_t(nu) * num] * ci[nu];
            sc[mu] = x;
        }
        for (int sh = 1; sh <= NSHEL.nshell; ++sh) {
            const int a = NSHEL.katom[sh] - 1;
            // Converts to 0-based, inclusive bounds: a p shell with kloc 3, kmin 2 and kmax 4
            // covers functions 2 to 4.
            const int first = NSHEL.kloc[sh] - 1, last = first + NSHEL.kmax[sh] - NSHEL.kmin[sh];
            for (int mu = first; mu <= last; ++mu) pop[a] += ci[mu] * sc[mu];
        }
        if (master()) {
            fwrite(iw, "(1X,I3,2X,11F6.3)", i, std::span<const double>(pop, std::min(nat, 11)));
            if (nat > 11) fwrite(iw, "(6X,11F6.3)", std::span<const double>(pop + 11, nat - 11));
        }
        // At most five atoms are kept: those with the largest populations, in atom order.
        std::vector<int> on;
        for (int a = 0; a < nat; ++a)
            if (pop[a] >= vmtol) on.push_back(a);
        if (int(on.size()) > MXLCDAT) {
            more[i] = 1;
            // Stable, so of equal populations the lower atom number is kept.
            std::stable_sort(on.begin(), on.end(), [&](int x, int y) { return pop[x] > pop[y]; });
            on.resize(MXLCDAT);
            std::sort(on.begin(), on.end());
        }
        e.natm[i] = int32_t(on.size());
        e.iatm[i].fill(0);
        e.zatm[i].fill(0.0);
        for (size_t p = 0; p < on.size(); ++p) {
            e.iatm[i][p + 1] = on[p] + 1;
            // Two electrons on two atoms give 1.0 each. An LMO with no atom at the threshold skips
            // this loop, so nothing is divided by zero.
            e.zatm[i][p + 1] = e.occ[i] / double(on.size());
        }
    }

    auto line = [&](int i, bool charges) {
        std::string text = fformat("(1X,'ORBITAL ',I3,' BELONGS TO ATOM(S) ')", {i});
        for (int p = 1; p <= std::min(e.natm[i], MXLCDAT); ++p)
            text += charges ? fformat("(I3,' (',F4.2,') ')", {e.iatm[i][p], e.zatm[i][p]})
                            : fformat("(I3)", {e.iatm[i][p]});
        // The dots show that atoms were cut off; they disappear if a hand-set count replaced the
        // full one.
        if (more[i] && e.natm[i] == MXLCDAT) text += " ...";
        fwrite(iw, "(A)", text);
    };

    // Without sorting, the orbital and rotation records stay as they were read.
    if (e.edcomp == 0) {
        overrides(na);
        LOCHYP.nlmo = na;
        if (master()) {
            fwrite(iw,
                   "(/,1X,'ATOMS ARE ASSIGNED TO THE LMOS BASED ON THEIR ','MULLIKEN POPULATION.',/,1X,"
                   "'(MULLIKEN POP. THRESHOLD(VMTOL)=',F5.3,' WAS USED)')",
                   vmtol);
            for (int i = 1; i <= na; ++i) line(i, false);
        }
        return;
    }

    // Canonical order by atoms: first atom, then second ..., an empty slot before any atom; the
    // first nfz LMOs stay where they are.
    Gssord& g = GSSORD;
    g.norder = 1;
    // Starting from the identity keeps the frozen LMOs and the orbitals above na in place.
    for (int k = 1; k <= 8192; ++k) g.iorder[k] = k;
    std::vector<Lcd> lcd;
    for (int k = nfz + 1; k <= na; ++k) {
        lcd.push_back(get(k));
        lcd.back().more = more[k] != 0;
    }
    auto key = [](const Lcd& l, int p) { return p <= l.natm ? l.iatm[p] : 0; };
    // Sorting stably from the last slot to the first gives the order by first atom, then second.
    // For {1,3}, {1}, {2}, slot 2 gives {1}, {2}, {1,3} and slot 1 then gives {1}, {1,3}, {2}.
    // LMOs with the same atoms keep their relative order.
    for (int p = MXLCDAT; p >= 1; --p)
        std::stable_sort(lcd.begin(), lcd.end(), [&](const Lcd& x, const Lcd& y) { return key(x, p) < key(y, p); });
    for (size_t n = 0; n < lcd.size(); ++n) {
        const int k = nfz + 1 + int(n);
        put(k, lcd[n]);
        g.iorder[k] = lcd[n].from;
        more[k] = lcd[n].more;
    }
    // reordr gets a copy because iorder is read again below for the rotation.
    std::copy(g.iorder.begin() + 1, g.iorder.begin() + 1 + num, g.jorder.begin() + 1);
    reordr(c, &g.jorder[1], num, num);
    wr(c, int64_t(num) * num, locrec::LMOA);
    int nj = 0;
    for (int k = 1; k <= na; ++k) {
        // The rotation covers just the last nloc of the na LMOs. With na = 10 and nloc = 8, old
        // LMO 5 is its number 3, and LMOs 1 and 2 fall out.
        const int old = g.iorder[k] - (na - nloc);
        if (old > 0) g.jorder[++nj] = old;
    }
    if (nj == nloc && nloc > 0) {
        reordr(t, &g.jorder[1], nloc, nloc);
        wr(t, int64_t(nloc) * nloc, locrec::ROTA);
    }
    overrides(na);
    LOCHYP.nlmo = na;
    if (master()) {
        fwrite(iw,
               "(/,1X,'ATOMS ARE ASSIGNED TO THE LMOS BASED ON THEIR',' MULLIKEN POPULATION.',/,1X,"
               "'(MULLIKEN POP. THRESHOLD(VMTOL)=',F5.3,' WAS USED)',/,1X,'LMO NUCLEAR CHARGE IS IN (). THE LMOS "
               "HAVE BEEN',' REORDERED BASED ON THEIR',/,1X,'CONNECTIVITY. (SEE THE MANUAL FOR FURTHER DETAILS)',/)",
               vmtol);
        for (int i = 1; i <= na; ++i) line(i, true);
    }
}

}  // namespace

void moidm() {
    const int num = INFOA.num, nx = num * (num + 1) / 2, nat = INFOA.nat, na = INFOA.na;
    int ncore = 0, nclosed = 0, nopen = 0, ntot = 0;
    lmopsi(0, ncore, nclosed, nopen, ntot);
    const int nloc = ntot - OPTLOC.nouta;
    const int nfz = OPTLOC.fcore != 0 ? ncore : 0;
    // Must come before moid, which indexes the EDCMP tables up to na.
    if (na > MXLCD) {
        if (master())
            fwrite(IOFILE.iw,
                   "(/1X,'ERROR! THE LMO IDENTIFICATION HOLDS AT MOST',I4,' LOCALIZED ORBITALS; THIS ',"
                   "'WAVE FUNCTION HAS',I6,'.')",
                   MXLCD, na);
        abrt();
    }
    // The size must match the pieces laid out below: two squares, the packed overlap, the
    // populations and the rotation. Reserving it ahead of the CHECK return lets a check run make
    // the same memory request.
    prop::PoolWork pool(2 * int64_t(num) * num + nx + nat + int64_t(nloc) * nloc);
    if (RUNOPT.exetyp == "CHECK") return;
    double* s = pool.at(0);
    double* c = s + int64_t(num) * num;
    double* spack = c + int64_t(num) * num;
    double* pop = spack + nx;
    double* t = pop + nat;
    moid(s, c, spack, pop, t, num, nx, na, nat, nloc, nfz);
}

}  // namespace korvid
