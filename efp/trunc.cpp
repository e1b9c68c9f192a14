// $TRUNCN: the input of the truncation of localized orbitals to the buffer atoms of a covalent
// boundary, read and checked after the run.
#include "efp/trunc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/ecp.h"
#include "core/eigen.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/matrix.h"
#include "core/orthog.h"
#include "core/printers.h"
#include "core/records/contrl.h"
#include "core/records/efp.h"
#include "core/records/local.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "efp/off_forms.h"
#include "input/nameio.h"
#include "input/off_forms.h"
#include "properties/driver.h"
#include "scf/mofrz.h"

namespace korvid {

namespace {
// The master process alone prints, but each process that gets here goes on to abrt. Callers use
// this as a guard and continue on the assumption that the tested condition does not hold.
[[noreturn]] void stop(const char* text) {
    if (PAR.maswrk) fwrite(IOFILE.iw, "(/,1X,A)", std::string(text));
    abrt();
}
// Core orbitals of an element (true atomic number z, 1..103).
int core_of(int z) {
    // The two tables go in step: the first zmax not below z picks the core count. For z = 26 the
    // first such limit is 30, which gives 9 orbitals; for z = 8 it is 10, which gives 1.
    static const int zmax[] = {2, 10, 18, 30, 36, 48, 54, 70, 80, 86, 102, 103};
    static const int core[] = {0, 1, 5, 9, 14, 18, 23, 27, 34, 39, 43, 50};
    for (int i = 0; i < 12; ++i)
        if (z <= zmax[i]) return core[i];
    return 0;
}

// Core count of atoms first..last: the element is the nuclear charge plus the electrons a core
// potential removed, whose orbitals are gone.
int core_count(int first, int last) {
    int n = 0;
    for (int a = first; a <= last; ++a) {
        // Atoms past the end of the core potential table count as having no potential.
        const int c = a <= ECP_MAX_ATOMS ? ECP2.izcore[size_t(a)] : 0;
        const int z = int(INFOA.zan[size_t(a)]) + c;
        if (z <= 0) continue;
        if (z > 103) {
            if (PAR.maswrk) lwrite(IOFILE.iw, "Z.GT.103 IN SETTING CORE COUNT");
            abrt();
        }
        // The removed electrons leave c/2 fewer core orbitals. A nuclear charge of 7 with 10
        // electrons removed is element 17, whose 5 core orbitals less 10/2 leave 0. Centres with
        // no charge were skipped above.
        n += core_of(z) - c / 2;
    }
    return n;
}
// Atom lists of the occupied orbitals 1..na of c (n by n): atoms holding at least 0.15 of the
// orbital's Mulliken population, with the atom and count corrections of $LOCAL; shares (when
// given) receives each listed atom's share of the orbital's electrons.
std::vector<std::vector<int>> orbital_atoms(const std::vector<double>& c, int n, int na,
                                            std::vector<std::vector<double>>* shares = nullptr) {
    const int nat = INFOA.nat;
    std::vector<double> sp(size_t(n) * (n + 1) / 2), s(size_t(n) * n), sc(n), pop(size_t(nat) + 1);
    // Record 12 is read as the packed overlap matrix and unpacked to a square. The function limits
    // in ATLIM are refreshed by aolim before the population loops use them.
    daread(IOFILE.idaf, IOFILE.dir(), sp.data(), int64_t(sp.size()), 12, 0);
    expnd(sp.data(), s.data(), n, 0);
    aolim();
    std::vector<std::array<int, MXLCDAT + 1>> a(size_t(na) + 1);
    std::vector<int> cnt(size_t(na) + 1, 0);
    for (int k = 1; k <= na; ++k) {
        const double* ck = &c[size_t(k - 1) * n];
        // sc is S times the orbital, and an atom's population is the sum of c times sc over its
        // own functions. For a normalised orbital the populations over the atoms add up to 1.
        for (int mu = 0; mu < n; ++mu) {
            double x = 0;
            for (int nu = 0; nu < n; ++nu) x += s[size_t(nu) * n + mu] * ck[nu];
            sc[mu] = x;
        }
        std::fill(pop.begin(), pop.end(), 0.0);
        for (int at = 1; at <= nat; ++at)
            for (int mu = ATLIM.limlow[at]; mu <= ATLIM.limsup[at]; ++mu) pop[at] += ck[mu - 1] * sc[mu - 1];
        a[k].fill(0);
        for (int at = 1; at <= nat; ++at) {
            // Populations of 0.50, 0.47 and 0.03 list the first two atoms only. Atoms are entered
            // in increasing order from slot 1, and an orbital that needs more slots than the table
            // has stops the run instead of losing an atom.
            if (pop[at] < 0.15) continue;
            if (cnt[k] == MXLCDAT) {
                if (PAR.maswrk)
                    fwrite(IOFILE.iw,
                           "(/,1X,'MOIDBF: ORBITAL ',I4,' HAS MORE THAN',I2,' ATOMS; THE TABLE HOLDS NO MORE')",
                           int64_t(k), int64_t(MXLCDAT));
                abrt();
            }
            a[k][++cnt[k]] = at;
        }
    }
    const Word8& scftyp = WFNOPT.scftyp;
    std::vector<std::array<double, MXLCDAT + 1>> z(size_t(na) + 1);
    for (int k = 1; k <= na; ++k) {
        // UHF and GVB count a beta electron in each alpha orbital up to NB, as ROHF does: without
        // it a buffer atom bonded to the ab initio region would lose the charge the other orbitals
        // leave on it. An MCSCF's orbitals read in count as its leading determinant's.
        const bool open = scftyp == "ROHF" || scftyp == "UHF" || scftyp == "GVB" || scftyp == "MCSCF";
        // Wave functions not named here get occupation 0, so their shares are zero unless $LOCAL
        // supplies them.
        const double occ = scftyp == "RHF" ? 2.0 : open ? (k <= INFOA.nb ? 2.0 : 1.0) : 0.0;
        z[k].fill(0.0);
        // The electrons are split evenly over the listed atoms, not by population: a doubly
        // occupied orbital on two atoms gives 1.0 to each. An orbital without atoms never reaches
        // the division.
        for (int m = 1; m <= cnt[k]; ++m) z[k][m] = occ / cnt[k];
    }
    const Edcmp& t = EDCMP;
    // Entry j of moij and zij is aimed by the pair ijmo(2j-1), ijmo(2j), read as slot and orbital,
    // whereas nmoij(j) is the atom count of orbital j itself. A negative zij or nmoij changes
    // nothing, but zero is a real value. Shares are not split again after a count changes: an
    // orbital raised from two atoms to three has share 0 in the third slot unless zij fills it.
    for (int j = 1; j <= MXLCD; ++j) {
        const int slot = t.ijmo[2 * j - 1], k = t.ijmo[2 * j];
        if (slot >= 1 && slot <= MXLCDAT && k >= 1 && k <= na) {
            if (t.moij[j] > 0) a[k][slot] = t.moij[j];
            if (t.zij[j] >= 0) z[k][slot] = t.zij[j];
        }
        if (t.nmoij[j] >= 0 && j <= na) cnt[j] = std::min(t.nmoij[j], MXLCDAT);
    }
    std::vector<std::vector<int>> out(size_t(na) + 1);
    if (shares) shares->assign(size_t(na) + 1, {});
    for (int k = 1; k <= na; ++k) {
        // Element 0 of the result stays empty, so the lists are indexed by orbital number from 1,
        // while the atoms within a list start at 0.
        out[k].assign(a[k].begin() + 1, a[k].begin() + 1 + cnt[k]);
        if (shares) (*shares)[k].assign(z[k].begin() + 1, z[k].begin() + 1 + cnt[k]);
    }
    return out;
}
}  // namespace

namespace {

// Buffer mode: the buffer atoms are those of the buffer orbitals (the first nbuf columns); the
// ones bonded to the quantum region keep the charge that the other orbitals leave on them.
void moidbf_buffer(const std::vector<std::vector<int>>& atoms, const std::vector<std::vector<double>>& shares, int na) {
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw, nat = INFOA.nat;
    Efpbuf& b = EFPBUF;
    // NBUFFMO may exceed the number of occupied orbitals; the atom lists end at na, so the count
    // is cut there.
    const int nbuf = std::min(b.nbuffmo, na);
    std::vector<int> buf;
    // An atom shared by several buffer orbitals is entered once. The tail test below needs the
    // list both sorted and free of duplicates.
    for (int k = 1; k <= nbuf; ++k)
        for (int a : atoms[size_t(k)])
            if (std::find(buf.begin(), buf.end(), a) == buf.end()) buf.push_back(a);
    std::sort(buf.begin(), buf.end());
    b.buffer_atom.fill(0);
    for (size_t i = 0; i < buf.size(); ++i) b.buffer_atom[int(i) + 1] = buf[i];
    b.n_buffer_atoms = int32_t(buf.size());
    // The ab initio atoms come first: the buffer is the unbroken tail of the atom list.
    const bool tail = !buf.empty() && buf.back() == nat && buf.back() - buf.front() + 1 == int(buf.size());
    // With 10 atoms the buffer 8, 9, 10 passes, as it ends at 10 and 10 - 8 + 1 equals its size of
    // 3. The buffer 7, 9, 10 spans 4 places with 3 atoms and stops the run, as does an empty one.
    if (!tail) {
        if (master) {
            lwrite(iw, " NUMBER OF BUFFER ATOMS  ", int64_t(buf.size()));
            lwrite(iw, " THE FIRST BUFFER ATOM IS CENTER NUMBER  ", int64_t(buf.empty() ? 0 : buf.front()));
            lwrite(iw, " THE LAST BUFFER ATOM IS CENTER NUMBER  ", int64_t(buf.empty() ? 0 : buf.back()));
            lwrite(iw, " TOTAL NUMBER OF ATOMS  ", int64_t(nat));
            lwrite(iw, " ALL OF 'AB INITIO' ATOMS ", "MUST PRECEDE 'BUFFER' ATOMS. HASTA LA VISTA!");
        }
        abrt();
    }
    // Sums the electrons that orbitals 1 to last place on atom a. Calling it with nbuf and then
    // with na separates the buffer orbitals from the whole occupied set.
    auto share_of = [&](int a, int last) {
        double x = 0;
        for (int k = 1; k <= last; ++k)
            for (size_t m = 0; m < atoms[size_t(k)].size(); ++m)
                if (atoms[size_t(k)][m] == a) x += shares[size_t(k)][m];
        return x;
    };
    std::vector<int> bonded;
    std::vector<double> charge;
    for (int a : buf) {
        const double za = INFOA.zan[size_t(a)];
        const double h = za - share_of(a, nbuf);
        const double r = za - share_of(a, na);
        // h is the nuclear charge left by the buffer orbitals and r the charge left by all
        // occupied ones. If r is zero, h is taken: charge 6 with 5 electrons in buffer orbitals
        // and 1 outside gives 1. If r is not zero, the outside electrons h - r are taken while
        // they are fewer than 1.5: 3 in the buffer and 1 outside gives h = 3, r = 2 and x = 1.
        // With 2 outside, x falls back to h = 3.
        const double x = std::fabs(r) <= 1.0e-5 ? h : (std::fabs(r - h) >= 1.5 ? h : h - r);
        // A buffer atom with no charge left over is not bonded to the quantum region and gets no
        // entry.
        if (std::fabs(x) <= 1.0e-5) continue;
        // The record holds ten bonded buffer atoms.
        if (bonded.size() == b.bonded_buffer_atom.size()) {
            if (master)
                fwrite(iw, "(/,1X,'MOIDBF: MORE THAN',I3,' BUFFER ATOMS ARE BONDED TO THE AB INITIO REGION')",
                       int64_t(b.bonded_buffer_atom.size()));
            abrt();
        }
        bonded.push_back(a);
        charge.push_back(x);
    }
    b.n_bonded_buffer = int32_t(bonded.size());
    b.bonded_buffer_atom.fill(0);
    b.buffer_charge.fill(0.0);
    for (size_t i = 0; i < bonded.size(); ++i) {
        // The bonded atoms and their charges are stored from index 0, unlike buffer_atom above,
        // which is filled from 1.
        b.bonded_buffer_atom[i] = bonded[i];
        b.buffer_charge[i] = charge[i];
    }
    // The shared record is complete on each process by now; what follows is printing only.
    if (!master) return;
    if (RUNOPT.exetyp == "DEBUG") {
        fwrite(iw, "(/,1X,A,A)", std::string("ATOMS ARE ASSIGNED TO THE MOS BASED ON THEIR "),
               std::string("MULLIKEN POPULATION.  LMO NUCLEAR CHARGE IS IN ()"));
        for (int k = 1; k <= na; ++k) {
            char head[40];
            std::snprintf(head, sizeof head, " ORBITAL %3d BELONGS TO ATOM(S) ", k);
            std::string line = head;
            for (size_t m = 0; m < atoms[size_t(k)].size(); ++m) {
                // Three atoms go on a line. The fourth, at m = 3, first writes out the full line
                // and then starts a blank one indented by 30 columns.
                if (m > 0 && m % 3 == 0) {
                    fwrite(iw, "(A)", line);
                    line = std::string(30, ' ');
                }
                char buf2[32];
                std::snprintf(buf2, sizeof buf2, "%3d (%4.2f) ", atoms[size_t(k)][m], shares[size_t(k)][m]);
                line += buf2;
            }
            fwrite(iw, "(A)", line);
        }
    }
    fwrite(iw, "(/,1X,'THE PROGRAM FOUND THERE ARE ',I3,' ATOMS ','IN THE BUFFER ZONE:')", int64_t(buf.size()));
    std::vector<int64_t> bl(buf.begin(), buf.end()), cl(bonded.begin(), bonded.end());
    fwrite(iw, "(10I4)", std::span<const int64_t>(bl.data(), bl.size()));
    fwrite(iw, "(1X,'THEY WILL BE EXCLUDED FROM THE EFP-NUCLEI ','INTERACTIONS.')");
    fwrite(iw,
           "(/,1X,'PLEASE VERIFY THESE ATOMIC CENTER ASSIGMENTS.',/,1X,'IF THEY ARE INCORRECT YOU PROBABLY FOR "
           "SOME REASON',' ARE USING NON-LOCALIZED MO-S.')");
    fwrite(iw,
           "(/,1X,'THE PROGRAM FOUND THERE ARE ',I3,' ATOM(S)',/,1X,'IN THE BUFFER WHICH ARE CONNECTED TO AB "
           "INITIO REGION:')",
           int64_t(bonded.size()));
    if (!cl.empty()) fwrite(iw, "(10I4)", std::span<const int64_t>(cl.data(), cl.size()));
    fwrite(iw, "(/,1X,'THEIR CHARGES OUTSIDE BUFFER LMO-S ARE',' RESPECTIVELY:')");
    if (!charge.empty()) fwrite(iw, "(10F6.3)", std::span<const double>(charge.data(), charge.size()));
}

}  // namespace

// Works in one of two ways on the orbitals of the given record. With buffer orbitals set it only
// fills the buffer record and returns, leaving the orbitals as they are. Otherwise it sorts the
// occupied orbitals by the zone they reach, punches the ones for the QM/fragment run and stores a
// second ordering in record 71, which punch_decks reads back for the fragment-making deck.
void moidbm(int record) {
    const int n = INFOA.num, na = INFOA.na;
    const bool master = PAR.maswrk != 0;
    const Proj& p = PROJ;
    // The buffer orbitals are the first orbitals read from $VEC; without them there is no buffer.
    if (EFPBUF.nbuffmo >= 1 && IOFILE.ioda[size_t(record)] == -1) {
        if (master)
            fwrite(IOFILE.iw,
                   "(/,1X,'NBUFFMO=',I4,': THE BUFFER ORBITALS ARE THE FIRST ORBITALS OF $VEC,',/,1X,"
                   "'BUT NO $VEC ORBITALS WERE READ (USE GUESS=MOREAD)')",
                   int64_t(EFPBUF.nbuffmo));
        abrt();
    }
    std::vector<double> c(size_t(n) * n);
    daread(IOFILE.idaf, IOFILE.dir(), c.data(), int64_t(c.size()), record, 0);
    if (EFPBUF.nbuffmo >= 1) {
        std::vector<std::vector<double>> shares;
        const std::vector<std::vector<int>> atoms = orbital_atoms(c, n, na, &shares);
        moidbf_buffer(atoms, shares, na);
        return;
    }
    const std::vector<std::vector<int>> atoms = orbital_atoms(c, n, na);
    const int nt = p.natab + p.natbf;
    // The orbitals of the QM/fragment run first (no atom beyond its last atom), then the rest.
    std::vector<int> order;
    // With nt = 8 an orbital on atoms 7 and 8 is inside and one on 8 and 9 is not. An orbital with
    // no listed atom counts as inside.
    for (int k = 1; k <= na; ++k) {
        bool inside = true;
        for (int a : atoms[k]) inside = inside && a <= nt;
        if (!inside) continue;
        order.push_back(k);
        if (master) lwrite(IOFILE.iw, "PUNCHING TRUNCATED ORBITAL", k, "TO QM/MM INPUT");
    }
    // q is fixed before the remaining orbitals are appended, so it marks where the inside orbitals
    // end. Afterwards order names each occupied orbital once, as permute needs.
    const int q = int(order.size());
    for (int k = 1; k <= na; ++k)
        if (std::find(order.begin(), order.end(), k) == order.end()) order.push_back(k);
    // Column j receives the old column ord[j], numbered from 1. The occupied columns are copied
    // first because a column may be overwritten before it is read; the virtual ones behind them do
    // not move.
    auto permute = [&](const std::vector<int>& ord) {
        std::vector<double> old(c.begin(), c.begin() + size_t(na) * n);
        for (int j = 0; j < na; ++j) std::copy_n(&old[size_t(ord[j] - 1) * n], n, &c[size_t(j) * n]);
    };
    permute(order);
    aolim();
    // nb is the last basis function of atom nt. Only the first nb rows of each column are punched,
    // so coefficients on the fragment zone are cut off rather than written as zeros.
    const int nb = ATLIM.limsup[nt];
    if (master) {
        fwrite(IOFILE.ip,
               "(1X,'TRUNCATED AND CHOPPED ORBITALS TO INPUT INTO EFP RUN,',' NMOPR=',I3,' NBAS=',I3,' NMOS=',I3)",
               int64_t(p.nmopr), int64_t(nb), int64_t(q));
        fwrite(IOFILE.ip, "(A)", std::string(" $VEC"));
        pusql(c.data(), q, nb, n);
        fwrite(IOFILE.ip, "(A)", std::string(" $END"));
    }
    // Truncated orbitals first, then those reaching the fragment zone, then the rest of the
    // quantum region.
    std::vector<int> second;
    // The numbers are positions in the order just made, which relies on the truncated orbitals
    // standing first in it. With 6 occupied orbitals, 2 truncated and q = 4, the result is 1, 2,
    // 5, 6, 3, 4.
    for (int k = 1; k <= p.nmopr; ++k) second.push_back(k);
    for (int k = q + 1; k <= na; ++k) second.push_back(k);
    for (int k = p.nmopr + 1; k <= q; ++k) second.push_back(k);
    permute(second);
    // The write comes after the punch because the two runs need different orders: record 71 now
    // has the truncated orbitals in front for the second deck.
    dawrit(IOFILE.idaf, IOFILE.dir(), c.data(), int64_t(c.size()), 71, 0);
}

// Fills the shared orbital-to-atom table EDCMP from the orbitals of a record, by the same
// population rule as orbital_atoms. trncin later picks orbitals and works out buffer charges from
// this table.
void moidsm(int record) {
    const int n = INFOA.num, na = INFOA.na, nat = INFOA.nat;
    // The table holds 500 orbitals of 5 atoms each.
    if (na > MXLCD) {
        if (PAR.maswrk)
            fwrite(IOFILE.iw, "(/,1X,'MOIDSM: ',I6,' OCCUPIED ORBITALS, MORE THAN THE',I4,' THE ORBITAL-TO-ATOM TABLE "
                              "HOLDS')",
                   int64_t(na), int64_t(MXLCD));
        abrt();
    }
    std::vector<double> c(size_t(n) * n), sp(size_t(n) * (n + 1) / 2), s(size_t(n) * n), sc(n), pop(size_t(nat) + 1);
    daread(IOFILE.idaf, IOFILE.dir(), c.data(), int64_t(c.size()), record, 0);
    daread(IOFILE.idaf, IOFILE.dir(), sp.data(), int64_t(sp.size()), 12, 0);
    expnd(sp.data(), s.data(), n, 0);
    aolim();
    const Word8& scftyp = WFNOPT.scftyp;
    Edcmp& t = EDCMP;
    for (int k = 1; k <= na; ++k) {
        // Occupations are known here for RHF and ROHF only. With any other wave function the
        // shares are zero until $LOCAL gives them.
        t.occ[k] = scftyp == "RHF" ? 2.0 : scftyp == "ROHF" ? (k <= INFOA.nb ? 2.0 : 1.0) : 0.0;
        const double* ck = &c[size_t(k - 1) * n];
        for (int mu = 0; mu < n; ++mu) {
            double x = 0;
            for (int nu = 0; nu < n; ++nu) x += s[size_t(nu) * n + mu] * ck[nu];
            sc[mu] = x;
        }
        std::fill(pop.begin(), pop.end(), 0.0);
        // The Mulliken sum runs over the functions of atom a. limlow and limsup count from 1 and
        // the arrays from 0, hence the shift.
        for (int a = 1; a <= nat; ++a)
            for (int mu = ATLIM.limlow[a]; mu <= ATLIM.limsup[a]; ++mu) pop[a] += ck[mu - 1] * sc[mu - 1];
        int m = 0;
        for (int a = 1; a <= nat; ++a) {
            if (pop[a] < 0.15) continue;
            if (m == MXLCDAT) {
                if (PAR.maswrk)
                    fwrite(IOFILE.iw, "(/,1X,'MOIDSM: ORBITAL ',I4,' HAS MORE THAN',I2,' ATOMS; THE TABLE HOLDS NO MORE')",
                           int64_t(k), int64_t(MXLCDAT));
                abrt();
            }
            t.iatm[k][++m] = a;
        }
        t.natm[k] = m;
        // Slots past the last atom are cleared, and with no atom at all each slot takes the zero
        // branch, so nothing is divided by m = 0.
        for (int j = 1; j <= MXLCDAT; ++j) t.zatm[k][j] = j <= m ? t.occ[k] / m : 0.0;
        if (PAR.maswrk && RUNOPT.exetyp == "DEBUG") {
            if (k == 1) lwrite(IOFILE.iw, "NORMALIZED MULL. POP. FOR EACH LMO");
            std::vector<double> row(pop.begin() + 1, pop.end());
            fwrite(IOFILE.iw, "(1X,I3,2X,11F6.3)", int64_t(k), std::span<const double>(row.data(), std::min<size_t>(11, row.size())));
            // Populations are listed eleven to a line; only the first line carries the orbital
            // number.
            for (size_t i = 11; i < row.size(); i += 11)
                fwrite(IOFILE.iw, "(6X,11F6.3)", std::span<const double>(row.data() + i, std::min<size_t>(11, row.size() - i)));
        }
    }
    // The corrections of $LOCAL, entry by entry.
    for (int j = 1; j <= MXLCD; ++j) {
        const int slot = t.ijmo[2 * j - 1], k = t.ijmo[2 * j];
        // The orbital may be any row of the table here, not just an occupied one. Shares already
        // set stay as they are when a count changes, so a correction of the atoms usually needs
        // its shares as well.
        if (slot >= 1 && slot <= MXLCDAT && k >= 1 && k <= MXLCD) {
            if (t.moij[j] > 0) t.iatm[k][slot] = t.moij[j];
            if (t.zij[j] >= 0) t.zatm[k][slot] = t.zij[j];
        }
        if (t.nmoij[j] >= 0) t.natm[j] = std::min(t.nmoij[j], MXLCDAT);
    }
}

// Counts the positive entries and turns negative ones into zero without closing the gaps. The list
// 3, -1, 5, 0 becomes 3, 0, 5, 0 with a count of 2, so its first two entries now include a zero,
// which arrchk reports.
void cntnz(int32_t* list, int32_t& count, int n) {
    count = 0;
    for (int i = 0; i < n; ++i) {
        if (list[i] > 0) ++count;
        if (list[i] < 0) list[i] = 0;
    }
}

// Demands that the first n entries are nonzero and differ from one another. Each entry is compared
// with those before it, and the element number printed counts from 1.
void arrchk(const int32_t* list, int n) {
    for (int i = 0; i < n; ++i) {
        if (list[i] == 0) {
            if (PAR.maswrk) fwrite(IOFILE.iw, "(/,1X,'ERROR IN ARRCHK: ELEMENT NUMBER ',I4,' IS ZERO')", int64_t(i + 1));
            abrt();
        }
        for (int j = 0; j < i; ++j)
            if (list[j] == list[i]) stop("ERROR IN ARRCHK: REPETITIVE ELEMENTS");
    }
}

// Reads the group, turns either form of input into the lists IZAT (atoms that lose coefficients)
// and ILAT (atoms that keep them), then chooses the orbitals and, for a split molecule, the buffer
// charges and capping atoms. Later steps use the results of earlier ones, so the order matters.
// Every process does this work and the master alone prints the summary.
void trncin() {
    const int iw = IOFILE.iw;
    const bool master = PAR.maswrk != 0;
    Proj& p = PROJ;
    // A fresh record keeps lists and counts of an earlier call from mixing with this input.
    p = Proj{};
    int32_t autoid = 0;
    std::array<int32_t, 501> ixcorl{}, ixlone{};
    static const Word8 names[13] = {"DOPROJ", "IZAT",   "IMOPR",  "NPUNOP", "ILAT",   "PLAIN", "NATAB",
                                    "NATBF",  "ICAPBK", "ICAPFR", "AUTOID", "IXCORL", "IXLONE"};
    // Names, types and variables match by position. The array codes go with the lengths, 5001 with
    // 500 entries, 81921 with 8192 and 101 with 10, so a new length must be changed in the code,
    // the array and the cntnz call together.
    static const int32_t types[13] = {0, 5001, 81921, 1, 5001, 0, 1, 1, 101, 101, 0, 5001, 5001};
    void* const vars[13] = {&p.doproj, &p.izat[1],   &p.imopr[1],  &p.npunop, &p.ilat[1], &p.plain,    &p.natab,
                            &p.natbf,  &p.icapbk[1], &p.icapfr[1], &autoid,   &ixcorl[1], &ixlone[1]};
    if (nameio(IOFILE.ir, Word8("TRUNCN"), 13, names, types, vars) == 2) stop("ERROR IN $TRUNCN INPUT - STOP");
    // Without DOPROJ nothing else is checked, and trunc returns on the same flag.
    if (p.doproj == 0) return;
    // Any other punch option would punch decks from an orbital set that is never assembled.
    if (p.npunop < 1 || p.npunop > 3) stop("ERROR IN $TRUNCN INPUT: NPUNOP MUST BE 1, 2 OR 3");
    int32_t nxcorl = 0, nxlone = 0;
    // The counts are not read from the input; they follow from how many entries are positive.
    cntnz(&p.izat[1], p.nzat, 500);
    cntnz(&p.ilat[1], p.nlat, 500);
    cntnz(&p.imopr[1], p.nmopr, 8192);
    cntnz(&p.icapbk[1], p.ncapbk, 10);
    cntnz(&p.icapfr[1], p.ncapfr, 10);
    cntnz(&ixcorl[1], nxcorl, 500);
    cntnz(&ixlone[1], nxlone, 500);
    if ((p.natab == 0) != (p.natbf == 0)) stop("ERROR IN $TRUNCN INPUT: ONE OF NATAB AND NATBF IS EQUAL TO ZERO");
    if (p.natab < 0 || p.natbf < 0) stop("ERROR IN $TRUNCN INPUT: NATAB OR NATBF IS NEGATIVE");
    const int nat = INFOA.nat;
    // The first NATAB atoms are the quantum region, the next NATBF the buffer and the rest the
    // fragment zone. With 4 and 3 out of 10 atoms, ILAT becomes 5, 6, 7 and IZAT becomes 1 to 4
    // and 8 to 10, both already in increasing order.
    if (p.natab + p.natbf > 0) {
        if (p.nzat > 0 || p.nlat > 0) {
            if (master) fwrite(iw, "(/,1X,'IN $TRUNCN, EITHER CHOOSE NATAB & NATBF KEYWORDS,',/,1X,' OR ILAT & IZAT !!!')");
            abrt();
        }
        if (p.natab + p.natbf > nat) {
            if (master)
                fwrite(iw, "(/,1X,'ERROR IN $TRUNCN INPUT: NATAB+NATBF (',I2,') IS GREATER THAN THE TOTAL NUMBER OF "
                           "ATOMS (',I2,')')",
                       int64_t(p.natab + p.natbf), int64_t(nat));
            abrt();
        }
        if (p.natab + p.natbf == nat && master)
            fwrite(iw, "(/,1X,'NATAB+NATBF IS EQUAL TO THE TOTAL NUMBER OF ATOMS.',/,1X,'NO ''EFP'' ZONE ATOM REMOVAL "
                       "WILL BE PERFORMED')");
        p.nlat = p.natbf;
        for (int i = 1; i <= p.natbf; ++i) p.ilat[i] = p.natab + i;
        p.nzat = 0;
        for (int a = 1; a <= nat; ++a)
            if (a <= p.natab || a > p.natab + p.natbf) p.izat[++p.nzat] = a;
    } else {
        // The comparison is true both when the two lists are given and when neither is.
        if ((p.nzat > 0) == (p.nlat > 0)) stop("ERROR: EXACTLY ONE OF IZAT OR ILAT ARRAYS SHOULD BE PRESENT IN $TRUNCN");
        // The missing list is the complement of the given one.
        auto complement = [nat](const std::array<int32_t, 501>& given, std::array<int32_t, 501>& out, int32_t& n) {
            // Takes the atoms missing from the given list in increasing order, up to 500. With 5
            // atoms, IZAT = 2, 5 yields ILAT = 1, 3, 4. The unused zeros of the given list match
            // no atom, as a starts at 1.
            n = 0;
            for (int a = 1; a <= nat && n < 500; ++a)
                if (std::find(given.begin() + 1, given.end(), a) == given.end()) out[++n] = a;
        };
        if (p.nzat > 0)
            complement(p.izat, p.ilat, p.nlat);
        else
            complement(p.ilat, p.izat, p.nzat);
        // Without a choice of orbitals and without localisation, all occupied orbitals are taken.
        if (p.nmopr == 0 && CTLOPT.loccod == 0) {
            p.nmopr = std::min(INFOA.na, 8192);
            for (int i = 1; i <= p.nmopr; ++i) p.imopr[i] = i;
        }
        if (p.nzat > 0) arrchk(&p.izat[1], p.nzat);
        if (p.nlat > 0) arrchk(&p.ilat[1], p.nlat);
        if (p.nmopr > 0) arrchk(&p.imopr[1], p.nmopr);
        if (p.ncapbk > 0) arrchk(&p.icapbk[1], p.ncapbk);
        if (p.ncapfr > 0) arrchk(&p.icapfr[1], p.ncapfr);
        if (nxcorl > 0) arrchk(&ixcorl[1], nxcorl);
        if (nxlone > 0) arrchk(&ixlone[1], nxlone);
        // The atom lists are sorted so that their last entry is the largest, which the range tests
        // below use. IMOPR stays in input order, because that order sets the columns of the
        // truncated orbitals; its largest entry is therefore searched for.
        std::sort(p.izat.begin() + 1, p.izat.begin() + 1 + p.nzat);
        std::sort(p.ilat.begin() + 1, p.ilat.begin() + 1 + p.nlat);
        std::sort(p.icapbk.begin() + 1, p.icapbk.begin() + 1 + p.ncapbk);
        std::sort(p.icapfr.begin() + 1, p.icapfr.begin() + 1 + p.ncapfr);
        if (p.nzat > 0 && p.izat[p.nzat] > nat) stop("THE LARGEST ELEMENT IN IZAT IS GREATER THAN THE NUMBER OF ATOMS");
        if (p.nmopr > 0 && p.imopr[inamax(p.nmopr, &p.imopr[1], 1)] > INFOA.num)
            stop("THE LARGEST ELEMENT IN IMOPR IS GREATER THAN THE NUMBER OF MO-S");
        if (p.nlat > 0 && p.ilat[p.nlat] > nat) stop("THE LARGEST ELEMENT IN ILAT IS GREATER THAN THE NUMBER OF ATOMS");
    }
    if (EDCMP.edcomp != 0) stop("TO PERFORM TRUNCATION, YOU MUST SWITCH OFF EDCOMP IN $LOCAL");
    const bool localized = CTLOPT.loccod > 0;
    // A localisation that failed stored no orbitals: there is nothing to assign or truncate.
    if (localized && IOFILE.ioda[71] == -1)
        stop("TRUNCATION: THE LOCALIZATION STORED NO LOCALIZED ORBITALS (DID IT FAIL?); NOTHING CAN BE TRUNCATED");
    const bool given = p.nmopr > 0;
    // A given IMOPR list stands as it is when NATBF is set. Without NATBF it is replaced as soon
    // as a localisation or AUTOID makes the table available.
    if (!(given && p.natbf > 0)) {
        // The orbitals to truncate from the orbital-to-atom table: those all of whose atoms keep
        // their coefficients.
        if (localized && EDCMP.moidon == 0 && autoid == 0) {
            if (master)
                fwrite(iw, "(/,1X,'THE LOCALIZATION IS ON, BUT MOID IS OFF ',/,1X,'THEREFORE AUTOID WILL BE SWITCHED ON')");
            autoid = 1;
            moidsm(71);
        } else if (!localized && autoid != 0) {
            moidsm(15);
        }
        const int ncore = core_count(1, nat);
        if (localized || autoid != 0) {
            // Searches entries 1 to nv only, so unused zeros behind them and the spare element 0
            // cannot match.
            auto in = [](const auto& v, int nv, int a) { return std::find(v.begin() + 1, v.begin() + 1 + nv, a) != v.begin() + 1 + nv; };
            p.imopr.fill(0);
            p.nmopr = 0;
            for (int k = 1; k <= std::min(INFOA.na, MXLCD); ++k) {
                const int nk = EDCMP.natm[k];
                bool all = true;
                // One atom outside ILAT is enough to leave the orbital whole: with ILAT = 5, 6, 7
                // an orbital on 6 and 7 is chosen and one on 4 and 5 is not.
                for (int m = 1; m <= nk; ++m) all = all && in(p.ilat, p.nlat, EDCMP.iatm[k][m]);
                if (!all) continue;
                if (nk == 1 && in(ixcorl, nxcorl, EDCMP.iatm[k][1])) continue;
                // IXCORL drops any one-atom orbital on its atoms, while IXLONE spares the first
                // ncore orbitals. With ncore = 3, orbital 3 on an IXLONE atom stays chosen and
                // orbital 4 is dropped.
                if (nk == 1 && k > ncore && in(ixlone, nxlone, EDCMP.iatm[k][1])) continue;
                p.imopr[++p.nmopr] = k;
            }
        }
    }
    EfpBf2& q = EFPBF2;
    if (p.natbf > 0) {
        // Effective charges of the buffer atoms: what the chosen orbitals hold of each, unless the
        // table does not account for the whole nucleus.
        auto share = [&](int k, int a) {
            double x = 0;
            // The count is capped at the width of the table before the slots are read.
            for (int m = 1; m <= std::min<int>(EDCMP.natm[k], MXLCDAT); ++m)
                if (EDCMP.iatm[k][m] == a) x += EDCMP.zatm[k][m];
            return x;
        };
        // The charges are cleared first, since a nonzero charge is what later marks an atom as a
        // candidate for capping.
        q = EfpBf2{};
        // ILAT is an unbroken range when NATBF is set, so its first and last entries bound the
        // buffer.
        for (int i = p.ilat[1]; i <= p.ilat[p.natbf]; ++i) {
            double sum = 0, tot = 0;
            // Orbitals numbered past the table have no row in it and add nothing.
            for (int j = 1; j <= p.nmopr; ++j)
                if (p.imopr[j] <= MXLCD) sum += share(p.imopr[j], i);
            for (int k = 1; k <= MXLCD; ++k) tot += share(k, i);
            const double z = INFOA.zan[size_t(i)];
            double x = sum;
            // sum is what the chosen orbitals hold of the atom and tot what the whole table holds.
            // Charge 6 with sum 5 and tot 6 keeps x = 5. With sum 3 and tot 4 the table misses 2
            // electrons and only 1 lies outside the chosen orbitals, so x = 3 - (4 - 6) = 5. If
            // 1.5 or more lie outside, sum is kept.
            if (std::abs(tot - z) > 1.0e-5 && tot - sum < 1.5) x = sum - (tot - z);
            // An atom whose full charge sits in the chosen orbitals has no bond out of the buffer,
            // and its entry stays zero.
            if (std::abs(x - z) > 1.0e-5 && i <= 500) q.charge[size_t(i)] = x;
        }
        // Capping atoms: a charged buffer atom bonded (through its first such orbital) to the
        // ab initio region caps the fragment-making run, one bonded to the fragment zone the
        // QM/fragment run.
        if (p.ncapbk == 0 && p.ncapfr == 0) {
            const int last_buffer = p.natab + p.natbf;
            for (int i = 1; i <= std::min(nat, 500); ++i) {
                if (q.charge[size_t(i)] < 1.0e-5) continue;
                // The first orbital that joins atom i to an atom outside the buffer decides its
                // side, and the search ends there. With NATAB = 4 and the buffer ending at 7, an
                // orbital on 4 and 5 puts atom 5 in ICAPFR, and one on 7 and 8 puts atom 7 in
                // ICAPBK.
                for (int k = 1; k <= std::min(INFOA.na, MXLCD); ++k) {
                    const int nk = std::min<int>(EDCMP.natm[k], MXLCDAT);
                    bool has = false, abinitio = false, zone = false;
                    for (int m = 1; m <= nk; ++m) {
                        const int a = EDCMP.iatm[k][m];
                        has = has || a == i;
                        abinitio = abinitio || (a != i && a <= p.natab);
                        zone = zone || (a != i && a > last_buffer);
                    }
                    if (!has || !(abinitio || zone)) continue;
                    // This looks at a single orbital that reaches both regions at once; such an
                    // atom cannot be assigned to one run.
                    if (abinitio && zone) {
                        if (master)
                            fwrite(iw, "(/,1X,'IN TRNCIN: THE CAPPING ATOM ',I3,'IS CONNECTED TO BOTH AB INITIO AND EFP "
                                       "REGIONS. ABORTING.')",
                                   int64_t(i));
                        abrt();
                    }
                    // Ten capping atoms a side fit the lists; dropping one would punch a wrong deck.
                    if ((abinitio && p.ncapfr == 10) || (zone && p.ncapbk == 10)) {
                        if (master)
                            fwrite(iw,
                                   "(/,1X,'IN TRNCIN: MORE THAN 10 CAPPING ATOMS ARE FOUND FOR ONE OF THE TWO RUNS ',"
                                   "'(ATOM ',I4,'); THE LISTS HOLD 10')",
                                   int64_t(i));
                        abrt();
                    }
                    if (abinitio) p.icapfr[++p.ncapfr] = i;
                    if (zone) p.icapbk[++p.ncapbk] = i;
                    break;
                }
            }
        }
    }

    if (!master) return;
    // Prints the count, then ten numbers a line with the name on the first line only. An empty
    // list prints just its count.
    auto list = [iw](const char* count, int32_t n, const char* name, const int32_t* v) {
        fwrite(iw, std::string("(10X,'") + count + "',I4)", int64_t(n));
        for (int i = 0; i < n; i += 10)
            fwrite(iw, i == 0 ? std::string("(10X,'") + name + "',10I4)" : std::string("(17X,10I4)"),
                   std::span<const int32_t>(v + i, size_t(std::min(10, n - i))));
    };
    fwrite(iw, "(/,10X,60(1H*),/,10X,'TRUNCATION (PARTIAL ZEROING OUT) OF THE SELECTED MO-S.')");
    if (p.plain != 0)
        fwrite(iw, "(10X,'''THE TAIL'' IS SIMPLY ZEROED OUT')");
    else
        fwrite(iw, "(10X,'''THE TAIL'' IS PROJECTED ONTO THE REST OF THE MO')");
    fwrite(iw, "(10X,60(1H*))");
    fwrite(iw, "(/,10X,'TRUNCATION/PROJECTION PARAMETERS:')");
    fwrite(iw, "(10X,'PLAIN=',L5)", p.plain != 0);
    fwrite(iw, "(10X,'NPUNOP=',I4)", int64_t(p.npunop));
    list("NMOPR =", p.nmopr, "IMOPR =", &p.imopr[1]);
    list("NZAT  =", p.nzat, "IZAT  =", &p.izat[1]);
    list("NLAT  =", p.nlat, "ILAT  =", &p.ilat[1]);
    if (nxcorl > 0) list("NXCORL=", nxcorl, "IXCORL=", &ixcorl[1]);
    if (nxlone > 0) list("NXLONE=", nxlone, "IXLONE=", &ixlone[1]);
    if (p.natab > 0) {
        fwrite(iw, "(10X,'NATAB =',I4)", int64_t(p.natab));
        fwrite(iw, "(10X,'NATBF =',I4)", int64_t(p.natbf));
        if (p.ncapbk > 0) list("NCAPBK=", p.ncapbk, "ICAPBK=", &p.icapbk[1]);
        if (p.ncapfr > 0) list("NCAPFR=", p.ncapfr, "ICAPFR=", &p.icapfr[1]);
        if (p.natbf > 0) {
            fwrite(iw, "(10X,'THE FOLLOWING ''EFFECTIVE CHARGES'' INSIDE THE BUFFER',/,10X,'WERE FOUND ON THE CAPPING "
                       "ATOMS:')");
            for (int i = 1; i <= std::min(nat, 500); ++i)
                if (std::abs(q.charge[size_t(i)]) > 1.0e-5)
                    fwrite(iw, "(10X,'ATOM =',I4,'  CHARGE=',F7.3)", int64_t(i), q.charge[size_t(i)]);
            fwrite(iw, "(10X,'KORVID WILL PUNCH OUT INPUT DECKS',' TO PERFORM QM/MM (EFP) AND MAKEFP RUNS')");
        }
    }
    if (localized) {
        fwrite(iw, "(10X,'LOCALIZATION IS ON')");
    } else {
        fwrite(iw, "(10X,'LOCALIZATION IS OFF')");
        if (autoid != 0)
            fwrite(iw, "(10X,'BUT YOU ARE ASKING TO PERFORM MO AUTOIDENTIFICATION.',/,10X,'PLEASE MAKE SURE YOUR GUESS "
                       "MO-S ARE ALREADY LOCALIZED')");
    }
}

namespace {

// Integers of a deck card after its text, ten a card (later cards hold only numbers).
void punch_list(const std::string& text, const std::vector<int64_t>& v, const char* item) {
    if (!PAR.maswrk) return;
    // The colon ends the output when the numbers run out, so no empty card follows. Twelve numbers
    // give ten behind the text and two on a second card.
    const std::string f = std::string("(A,10") + item + ",:,/,(10" + item + "))";
    fwrite(IOFILE.ip, f.c_str(), text, std::span<const int64_t>(v.data(), v.size()));
}

void punch_text(const std::string& text, size_t width = 0) {
    if (!PAR.maswrk) return;
    std::string t = text;
    // Short texts are padded with blanks to the width; longer ones are never cut.
    if (t.size() < width) t.resize(width, ' ');
    fwrite(IOFILE.ip, "(A)", t);
}

// The QM/fragment deck and the fragment-making deck of a split molecule, each with its $DATA
// group and orbitals. c: the record the orbitals came from; set: the assembled set (na columns).
void punch_decks(const std::vector<double>& c, const std::vector<double>& set, int n, int na, int m) {
    const Proj& p = PROJ;
    const int nat = INFOA.nat;
    const int nt = p.natab + p.natbf;
    // Both decks are produced in one pass whose order matters: this check, the first deck, the
    // assembled set into record 71, moidbm to punch and reorder it, then the second deck from the
    // reordered record. The calls are made on each process, while the punching here is limited to
    // the master.
    moltwo_check(-1);
    // The orbitals left uncorrelated are the cores of the quantum region plus the m frozen buffer
    // orbitals: one carbon and m = 5 give NCORE = 6.
    const int ncore = core_count(1, p.natab) + m;
    core_count(nt + 1, nat);  // only the Z > 103 check
    std::vector<int64_t> frz;
    for (int k = 1; k <= m; ++k) frz.push_back(k);
    const std::string eq(60, '=');

    punch_text(eq);
    punch_text("!BELOW ARE SOME INPUT CARDS FOR THE QM/MM RUN", 45);
    punch_text(" $CONTRL SCFTYP=RHF UNITS=ANGS MAXIT=70", 45);
    punch_text("  ICHARG=? RUNTYP=OPTIMIZE $END", 45);
    punch_text(" $SYSTEM MWORDS=100                   $END", 45);
    if (PAR.maswrk) fwrite(IOFILE.ip, "(A,I3,A)", " $MP2 NCORE=", int64_t(ncore), " $END");
    punch_list(" $MOFRZ FRZ=.T. IFRZ(1)=", frz, "I3");
    punch_text("         $END");
    punch_text(" $GUESS GUESS=MOREAD $END", 45);
    punch_text(" $SCF DIIS=.T. SOSCF=.F. NPUNCH=1 DIRSCF=.T. FDIFF=.F. $END");
    punch_text(" $EFRAG");
    if (PAR.maswrk) fwrite(IOFILE.ip, "(A,I2)", " POSITION=FIXED NBUFFMO=", int64_t(m));
    punch_text(" FRAGNAME=XXXX");
    // The last three atoms of the molecule stand in as the fragment's position cards, or fewer if
    // the molecule is smaller. Coordinates are kept in bohr and converted to angstrom for the
    // card.
    for (int a = std::max(1, nat - 2); a <= nat; ++a)
        if (PAR.maswrk)
            fwrite(IOFILE.ip, "('<',A1,I2,'>',3F18.10)", RUNLAB.anam[size_t(a)].str().substr(0, 1), int64_t(a),
                   INFOA.c[size_t(a)][0] * 0.52917724924, INFOA.c[size_t(a)][1] * 0.52917724924,
                   INFOA.c[size_t(a)][2] * 0.52917724924);
    punch_text(" $END");
    punch_text("!**ATTENTION** REPLACE BRACKETS ABOVE WITH", 45);
    punch_text("! THE CENTERS FROM THE EFP LIST", 45);
    punch_text("! (COORDINATES SHOULD BE IN ANGSTROMS)", 45);
    std::vector<int64_t> frozen_xyz;
    for (int k = 1; k <= p.nlat; ++k)
        for (int d = 2; d >= 0; --d) frozen_xyz.push_back(3 * int64_t(p.ilat[size_t(k)]) - d);
    punch_list(" $STATPT IFREEZ(1)=", frozen_xyz, "I4");
    punch_text(" NSTEP=200 NPUN=-2 NPRT=-2  $END", 45);
    punch_text("!IF YOU HAVE ECP-S ON THE CAPPING ATOM(S), YOU HAVE TO INPUT THEM MANUALLY IN THE $ECP GROUP!");
    moltwo(-1, -1, 1);

    // The assembled set as record 71 (the virtual orbitals of the record behind it), reordered
    // and punched for the QM/fragment run. Both decks freeze orbitals 1..NMOPR, so the truncated
    // orbitals go first even when they were put back in place (NPUNOP=1).
    std::vector<double> full(c);
    // The set has all n columns here with the truncated orbitals in their old places. They are
    // moved to the front and the others follow in order: with n = 5 and IMOPR = 2, 4 the columns
    // become 2, 4, 1, 3, 5.
    if (p.npunop == 1) {
        int col = 0;
        for (int j = 1; j <= m; ++j) std::copy_n(&set[size_t(p.imopr[size_t(j)] - 1) * n], n, &full[size_t(col++) * n]);
        for (int k = 1; k <= n; ++k)
            if (std::find(&p.imopr[1], &p.imopr[1] + m, k) == &p.imopr[1] + m)
                std::copy_n(&set[size_t(k - 1) * n], n, &full[size_t(col++) * n]);
    } else {
        // The set already begins with the truncated orbitals. At most na columns are copied, so
        // the virtual orbitals of the input record stay behind them.
        std::copy_n(set.begin(), size_t(std::min<int64_t>(na, int64_t(set.size() / n))) * n, full.begin());
    }
    // The record must be written first, because moidbm takes its orbitals from there and not from
    // memory.
    dawrit(IOFILE.idaf, IOFILE.dir(), full.data(), int64_t(full.size()), 71, 0);
    moidbm(71);

    punch_text(eq);
    punch_text("!BELOW ARE A FEW INPUT CARDS FOR THE MAKEFP RUN");
    punch_text(" $CONTRL SCFTYP=RHF UNITS=ANGS RUNTYP=MAKEFP");
    punch_text(" ICHARG=? LOCAL=?    MAXIT=70 $END");
    punch_text(" $SYSTEM MWORDS=100                   $END");
    punch_text(" $LOCAL FCORE=.T. POLNUM=.T. POLDYN=.F.");
    punch_text(" $END");
    if (PAR.maswrk) fwrite(IOFILE.ip, "(A,I3,A)", " $GUESS GUESS=HUCKEL INSORB=", int64_t(m), " $END");
    punch_list(" $MOFRZ FRZ=.T. IFRZ(1)=", frz, "I3");
    punch_text(" $END");
    punch_text(" $SCF DIIS=.T. SOSCF=.F. NPUNCH=1 DIRSCF=.T. FDIFF=.F. $END");
    punch_text(" $STONE");
    punch_text(std::string(9, ' '));
    punch_text("  QMMMBUF");
    punch_text(" $END");
    moltwo(-1, -1, 2);

    // The truncated orbitals over the basis of the fragment-making molecule.
    std::vector<double> r(size_t(n) * n);
    // moidbm has rewritten the record, so the array full no longer shows its order; the first m
    // columns read here are the truncated orbitals.
    daread(IOFILE.idaf, IOFILE.dir(), r.data(), int64_t(r.size()), 71, 0);
    aolim();
    // The last function of the quantum region, counted from 1, is also the offset of the first one
    // after it: with 20 functions on the first NATAB atoms the rows punched start at index 20,
    // function 21, and n - 20 of them follow.
    const int first = ATLIM.limsup[size_t(p.natab)];
    if (PAR.maswrk) {
        lwrite(IOFILE.ip, "--VECTORS FOR THE MAKEFP RUN--");
        fwrite(IOFILE.ip, "(A)", std::string(" $VEC"));
        pusql(r.data() + first, m, n - first, n);
        fwrite(IOFILE.ip, "(A)", std::string(" $END"));
    }
}

}  // namespace

// Builds the truncated form of the chosen orbitals from the given record, either by projection
// onto the functions of the atoms that keep them or by plain zeroing. It then prints and punches
// them alone or within the occupied set, as NPUNOP says. trncin must have filled PROJ before.
void truncx(int record) {
    const int iw = IOFILE.iw, ip = IOFILE.ip, idaf = IOFILE.idaf;
    const bool master = PAR.maswrk != 0;
    const Proj& p = PROJ;
    const int n = INFOA.num, na = INFOA.na, nat = INFOA.nat, m = p.nmopr;
    const size_t nn = size_t(n) * n;
    // Nothing chosen (no IMOPR and no orbital found on the ILAT atoms alone): nothing to truncate,
    // and no set to assemble.
    if (m == 0) stop("TRUNCATION: NO ORBITAL IS CHOSEN TO TRUNCATE (NMOPR=0)");
    aolim();
    // Kept functions: those on no atom of IZAT, in increasing order.
    std::vector<char> removed(size_t(n) + 1, 0);
    for (int k = 1; k <= p.nzat; ++k) {
        const int a = p.izat[k];
        // The flags and the kept list use function numbers from 1. Three atoms with two functions
        // each and IZAT = 2 leave 1, 2, 5, 6, so l = 4.
        for (int mu = ATLIM.limlow[a]; mu <= ATLIM.limsup[a]; ++mu) removed[mu] = 1;
    }
    std::vector<int> kept;
    for (int mu = 1; mu <= n; ++mu)
        if (!removed[mu]) kept.push_back(mu);
    const int l = int(kept.size());
    if (l == 0) stop("TRUNCATION: NO BASIS FUNCTION IS LEFT ON THE ATOMS THAT KEEP THE ORBITALS");

    std::vector<double> c(nn);
    daread(idaf, IOFILE.dir(), c.data(), int64_t(nn), record, 0);
    std::vector<double> v(size_t(n) * m);
    // Columns of v follow the order of IMOPR, and t and ck keep that order.
    for (int j = 0; j < m; ++j) std::copy_n(&c[size_t(p.imopr[j + 1] - 1) * n], n, &v[size_t(j) * n]);

    // ck: the truncated orbitals over the kept functions (l by m); t: the same over all n.
    std::vector<double> ck(size_t(l) * m, 0.0), t(size_t(n) * m, 0.0);
    if (p.plain == 0) {
        std::vector<double> sp(size_t(n) * (n + 1) / 2), s(nn);
        daread(idaf, IOFILE.dir(), sp.data(), int64_t(sp.size()), 12, 0);
        expnd(sp.data(), s.data(), n, 0);
        // Canonical orthonormal basis q (l by l) of the kept functions.
        std::vector<double> skk(size_t(l) * (l + 1) / 2), q(size_t(l) * l), e(l), wrk(8 * size_t(l));
        std::vector<int> iwrk(l);
        for (int i = 0; i < l; ++i)
            for (int j = 0; j <= i; ++j) skk[size_t(i) * (i + 1) / 2 + j] = s[size_t(kept[j] - 1) * n + kept[i] - 1];
        int nq = 0;
        // nq is the number of orthonormal vectors returned. The arrays after this point are sized
        // by it and not by l.
        qmatrx(skk.data(), q.data(), e.data(), wrk.data(), iwrk.data(), nq, l, l, false);
        // D = Q^T S_KA V: the orbitals' components on the kept space, in its orthonormal basis.
        std::vector<double> ska(size_t(l) * n), pq(size_t(nq) * n), d(size_t(nq) * m);
        // The columns cover all n functions, so the coefficients on the removed atoms still count
        // through their overlap with the kept functions. This is how the tail is projected and not
        // just lost.
        for (int mu = 0; mu < n; ++mu)
            for (int i = 0; i < l; ++i) ska[size_t(mu) * l + i] = s[size_t(mu) * n + kept[i] - 1];
        dgemm('T', 'N', nq, n, l, q.data(), l, ska.data(), l, pq.data(), nq);
        dgemm('N', 'N', nq, m, n, pq.data(), nq, v.data(), n, d.data(), nq);
        // Symmetric orthonormalisation of the projected set: U = D (D^T D)^-1/2.
        std::vector<double> mp(size_t(m) * (m + 1) / 2), w(size_t(m) * m), lam(m), wk(8 * size_t(m));
        std::vector<int> iw2(m);
        for (int i = 0; i < m; ++i)
            for (int j = 0; j <= i; ++j) {
                // Element (i, j) is the overlap of two projected orbitals; it differs from the
                // unit matrix by what the projection took away.
                double x = 0;
                for (int r = 0; r < nq; ++r) x += d[size_t(i) * nq + r] * d[size_t(j) * nq + r];
                mp[size_t(i) * (i + 1) / 2 + j] = x;
            }
        int ierr = 0;
        gldiag(m, m, m, mp.data(), wk.data(), lam.data(), w.data(), ierr, iw2.data());
        if (ierr != 0) abrt();
        // An orbital without weight on the kept atoms (or a dependent set) cannot be normalised.
        if (m > 0 && lam[0] < 1.0e-10) {
            if (master)
                fwrite(iw, "(/,1X,'TRUNCATION: THE CHOSEN ORBITALS HAVE (NEARLY) NO INDEPENDENT WEIGHT ON THE KEPT ',"
                           "'ATOMS;',/,1X,'THE SMALLEST EIGENVALUE OF D-DAGGER*D IS',1P,E12.4)",
                       lam[0]);
            abrt();
        }
        std::vector<double> mh(size_t(m) * m, 0.0), u(size_t(nq) * m);
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < m; ++j) {
                double x = 0;
                // The inverse square root is built from the eigenvectors, which is why tiny
                // eigenvalues were refused above. For a single orbital of squared length 0.81 it
                // is 1/0.9. Treating the orbitals alike this way changes them least and favours
                // none by its place in the list.
                for (int k = 0; k < m; ++k) x += w[size_t(k) * m + i] * w[size_t(k) * m + j] / std::sqrt(lam[k]);
                mh[size_t(j) * m + i] = x;
            }
        dgemm('N', 'N', nq, m, m, d.data(), nq, mh.data(), m, u.data(), nq);
        // Multiplying by q returns from the orthonormal basis to coefficients over the kept
        // functions.
        dgemm('N', 'N', l, m, nq, q.data(), l, u.data(), nq, ck.data(), l);
        // The rows of the removed functions are never written and keep the zeros t started with.
        for (int j = 0; j < m; ++j)
            for (int i = 0; i < l; ++i) t[size_t(j) * n + kept[i] - 1] = ck[size_t(j) * l + i];
    } else {
        // The orbitals are neither renormalised nor made orthogonal after the tail is cleared.
        t = v;
        for (int j = 0; j < m; ++j)
            for (int mu = 1; mu <= n; ++mu)
                if (removed[mu]) t[size_t(j) * n + mu - 1] = 0.0;
        // The coefficients on the ILAT atoms, in list order.
        ck.clear();
        for (int j = 0; j < m; ++j)
            for (int k = 1; k <= p.nlat; ++k) {
                const int a = p.ilat[k];
                for (int mu = ATLIM.limlow[a]; mu <= ATLIM.limsup[a]; ++mu) ck.push_back(v[size_t(j) * n + mu - 1]);
            }
    }
    // The two branches fill ck from different lists, all kept functions or those of the ILAT
    // atoms, so the column length is taken from what was stored.
    const int lk = m > 0 ? int(ck.size()) / m : 0;

    std::vector<double> set;
    int ncol = 0;
    // The orbitals are shown over lk functions only, and set stays empty because no occupied set
    // is assembled.
    if (p.npunop == 3) {
        if (master) {
            fwrite(iw, "(/,30X,18(1H-),/,30X,'TRUNCATED ORBITALS',/,30X,18(1H-))");
            std::vector<double> zero(size_t(std::max(m, 1)), 0.0);
            prev(ck.data(), zero.data(), m, lk, lk);
        }
    } else {
        // The truncated orbitals put back among the occupied ones: in place (1), or first (2).
        if (p.npunop == 1) {
            set = c;
            for (int j = 0; j < m; ++j) {
                const int col = p.imopr[j + 1];
                // A chosen orbital beyond the occupied ones is not put back; its column keeps the
                // coefficients from the record.
                if (col <= na) std::copy_n(&t[size_t(j) * n], n, &set[size_t(col - 1) * n]);
            }
        } else {
            set = t;
            // With 5 occupied orbitals and IMOPR = 2, 4 the set is truncated 2, truncated 4, then
            // 1, 3 and 5 unchanged.
            for (int col = 1; col <= na; ++col)
                if (std::find(&p.imopr[1], &p.imopr[1] + m, col) == &p.imopr[1] + m)
                    set.insert(set.end(), &c[size_t(col - 1) * n], &c[size_t(col) * n]);
        }
        // In the first form set also carries the virtual orbitals; the limit keeps them out of the
        // printed and punched columns.
        ncol = std::min(na, int(set.size() / n));
        if (master) {
            fwrite(iw, "(/,30X,18(1H-),/,30X,'TRUNCATED ORBITALS',/,30X,18(1H-))");
            std::vector<double> zero(size_t(std::max(ncol, 1)), 0.0);
            prev(set.data(), zero.data(), ncol, n, n);
        }
    }
    // A molecule split by NATAB and NATBF gets two full decks, which punch their own orbitals, so
    // the single $VEC group below is skipped.
    if (p.npunop != 3 && p.natab + p.natbf > 0) {
        punch_decks(c, set, n, na, m);
        if (master) fwrite(iw, "(/,1X,' ....... DONE TRUNCATING MO TAIL ........')");
        timit(1);
        return;
    }
    if (master) {
        fwrite(ip, "(1X,'TRUNCATED ORBITALS, NPUNOP=',I2,', NMOPR=',I3)", int64_t(p.npunop), int64_t(m));
        fwrite(ip, "(A)", std::string(" $VEC"));
        if (p.npunop == 3)
            pusql(ck.data(), m, lk, lk);
        else
            pusql(set.data(), ncol, n, n);
        fwrite(ip, "(A)", std::string(" $END"));
        fwrite(iw, "(/,1X,' ....... DONE TRUNCATING MO TAIL ........')");
    }
    (void)nat;
    timit(1);
}

// trncin runs first, since DOPROJ is known only after the input is read. The orbitals come from
// record 71 after a localisation and from record 15 otherwise, the same choice trncin makes for
// its table, so the orbital numbers agree.
void trunc() {
    trncin();
    if (PROJ.doproj == 0) return;
    if (derchk_off() > 0) stop("USE RUNTYP=ENERGY OR PROP, IF POSSIBLE IF YOU ARE DOING TRUNCATION");
    truncx(CTLOPT.loccod > 0 ? 71 : 15);
}

}  // namespace korvid
