// The distributed multipole analysis: the $STONE reader, which builds the expansion points, and
// the driver, which forms the density and hands both to the expansion.
#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/records/efp.h"
#include "core/records/fmoinf.h"
#include "core/records/local.h"
#include "core/records/pcm.h"
#include "core/run.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "input/contrl.h"
#include "input/masses.h"
#include "input/molecule.h"
#include "input/nameio.h"
#include "input/off_forms.h"
#include "properties/dma.h"
#include "properties/edcomp.h"
#include "properties/esp.h"
#include "properties/local.h"
#include "properties/off_forms.h"
#include "properties/points.h"
#include "properties/properties.h"
#include "properties/work.h"
#include "scf/mofrz.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

// The message appears once, from the master, but abrt is reached on all processes, so none runs on
// with bad input.
[[noreturn]] void stop(const std::string& first, const std::string& second) {
    if (master()) lwrite(IOFILE.iw, first, second);
    abrt();
}

// Atom number of an ATOM or BOND card, checked against the molecule.
int read_atom(int nat) {
    // Takes the next number on the current card, so a BOND card calls it twice and the order of
    // the calls is the order of the fields.
    int32_t ierr = 0;
    const int32_t n = ifind(Word8("LATM"), ierr);
    if (ierr != 0) abrt();
    if (n < 1 || n > nat) {
        if (master()) fwrite(IOFILE.iw, "(1X,'$STONE: ATOM NUMBER',I8,' IS NOT BETWEEN 1 AND',I6)", n, nat);
        abrt();
    }
    return n;
}

// The optional name that ends a point card; blank when none follows.
Word8 read_name() {
    std::string w;
    int32_t n = -8;
    gstrng(w, n);
    return Word8(w);
}

// "BO" and the two atom numbers, the larger first.
Word8 bond_name(int i, int j) { return Word8(("BO" + std::to_string(i) + std::to_string(j)).substr(0, 8)); }

// Hands out the point numbers. Names, positions and the count go to the shared STNBUF, while
// charges and masses go to the caller's two arrays, which are not owned here. Numbers start at 1,
// so those arrays need MXSTNP + 1 entries and must outlive the list.
class PointList {
  public:
    PointList(double* zpt, double* mass) : zpt_(zpt), mass_(mass) {}
    // Adds a point; returns its number.
    int add(const Word8& name, double x, double y, double z, double charge, double m) {
        Stnbuf& b = STNBUF;
        // The limit is tested before the count is raised, so the last number given out is MXSTNP.
        if (b.npts >= MXSTNP) {
            if (master())
                fwrite(IOFILE.iw, "(1X,'$STONE: MORE THAN',I6,' EXPANSION POINTS ARE NOT POSSIBLE')", MXSTNP);
            abrt();
        }
        const int k = ++b.npts;
        b.name[k] = name;
        b.xyz[k] = {x, y, z};
        zpt_[k] = charge;
        mass_[k] = m;
        return k;
    }

  private:
    double* zpt_;
    double* mass_;
};

bool listed(const std::array<int32_t, MXSTNP + 1>& list, int atom) {
    // The list counts from 1 and ends at its first entry below 1; anything after a gap is ignored.
    // The -1 preset from prefin is what ends it. in_list, in contrast, skips gaps.
    for (int i = 1; i <= MXSTNP && list[i] > 0; ++i)
        if (list[i] == atom) return true;
    return false;
}

// The name an atom's point takes. A fragment potential finds its points by name, so in a MAKEFP
// run an atom whose $DATA name another atom shares (O, H, H) gets its atom number appended
// (H2, H3); elsewhere the names are only printed and stay as given.
Word8 atom_point_name(int i, bool unique) {
    const Word8& name = RUNLAB.anam[i];
    if (!unique) return name;
    bool shared = false;
    for (int j = 1; j <= INFOA.nat && !shared; ++j) shared = j != i && RUNLAB.anam[j] == name;
    if (!shared) return name;
    const std::string num = std::to_string(i);
    std::string base = name.str();
    while (!base.empty() && base.back() == ' ') base.pop_back();
    // The name is shortened to make room for the number within eight characters: HYDROGEN as atom
    // 12 becomes HYDROG12.
    return Word8(base.substr(0, 8 - std::min<size_t>(8, num.size())) + num);
}

// Besides adding the point, this links it to the $PRTEFP input: whether it is suppressed, whether
// a connection group collects it, and whether it stands for a connection atom. prefin must have
// filled those lists. The charge is copied from INFOA.zan now, so changes to it have to be made
// before the call.
void add_atom_point(PointList& pts, int i, bool unique) {
    const double m = MASSES.zmass[i];
    const int k = pts.add(atom_point_name(i, unique), INFOA.c[i][0], INFOA.c[i][1], INFOA.c[i][2], INFOA.zan[i], m);
    Efpprt& e = EFPPRT;
    if (listed(e.noprt, i)) e.iprt[k] = 1;
    for (int c = 1; c <= e.nconn; ++c) {
        if (listed(e.conn[c].collected, i)) e.conn[c].flag[k] = 1;
        if (e.conn[c].atom == i) e.conn[c].point = k;
    }
}

// The point sits halfway between the atoms with no charge or mass. Its connection part can replace
// the collecting point that add_atom_point chose, so atoms have to be added before bonds; the
// other way round, the atom's point would overwrite it.
void add_bond_point(PointList& pts, int i, int j) {
    const auto& a = INFOA.c[i];
    const auto& b = INFOA.c[j];
    const int k = pts.add(bond_name(i, j), 0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1]), 0.5 * (a[2] + b[2]), 0.0, 0.0);
    Efpprt& e = EFPPRT;
    if (listed(e.noprt, i) || listed(e.noprt, j)) e.iprt[k] = 1;
    // This follows the NOPRT test on purpose of order: when an atom of the bond is in both lists,
    // the midpoint is kept.
    if (listed(e.midprt, i) || listed(e.midprt, j)) e.iprt[k] = -1;
    for (int c = 1; c <= e.nconn; ++c) {
        Efpprt::Conn& cn = e.conn[c];
        // The midpoint's charge is collected only if the midpoint itself is suppressed. One that
        // stays, with -1, keeps its charge.
        if (listed(cn.collected, i) || listed(cn.collected, j)) cn.flag[k] = e.iprt[k];
        // The far end of a bond that starts at the connection atom, or 0 if the bond does not
        // touch it. For connection atom 5, bond 5-6 gives 6 and bond 6-7 gives 0.
        const int other = cn.atom == i ? j : (cn.atom == j ? i : 0);
        if (other == 0 || !listed(cn.collected, other)) continue;
        // A suppressed midpoint becomes the reference position for the collected dipole, and the
        // charge goes to the connection atom's point. A midpoint that is kept takes over as the
        // collecting point, with the removed atom's position as the reference.
        if (e.iprt[k] >= 0) {
            cn.ref = STNBUF.xyz[k];
        } else {
            cn.ref = INFOA.c[other];
            cn.point = k;
        }
    }
}

void add_bonds(PointList& pts) {
    // Two atom numbers per bond, with room for MXSTBD bonds; gtbond is given that limit and
    // returns the number found.
    std::vector<int32_t> pairs(2 * MXSTBD);
    int32_t nbond = 0;
    gtbond(pairs.data(), MXSTBD, nbond, 0);
    for (int b = 0; b < nbond; ++b) add_bond_point(pts, pairs[2 * b], pairs[2 * b + 1]);
}

// Whether atom a stands among the positive entries of a $LOCAL atom list.
template <size_t N>
bool in_list(const std::array<int32_t, N>& list, int a) {
    for (size_t i = 1; i < N; ++i)
        if (list[i] > 0 && list[i] == a) return true;
    return false;
}

// Sum of the charge shares that orbitals 1..n of the identification table give atom a.
double shares(int n, int a) {
    const Edcmp& e = EDCMP;
    double s = 0;
    // The loop bounds are clipped to the table size as well as to the recorded counts, so passing
    // MXLCD as n sums over the whole table.
    for (int k = 1; k <= std::min(n, MXLCD); ++k)
        for (int m = 1; m <= std::min<int>(e.natm[k], MXLCDAT); ++m)
            if (e.iatm[k][m] == a) s += e.zatm[k][m];
    return s;
}

// The localized orbitals of the wave function just computed and their atoms. The buffer is read
// off them here, before a MAKEFP run's own localisation, which comes after the multipoles; it
// localizes the same orbitals again with the same options.
void localize_for_buffer(int nbuf) {
    if (CTLOPT.loccod <= 0) {
        if (master())
            fwrite(IOFILE.iw,
                   "(/,1X,'$STONE: THE QM/MM BUFFER (QMMMBUF) NEEDS LOCALIZED ORBITALS,',/,1X,"
                   "'CHOOSE ONE WITH LOCAL IN $CONTRL')");
        abrt();
    }
    // Code 2 goes through loceng and counts as stored whenever it returns; the other codes report
    // through lmoloc whether orbitals were saved.
    const bool stored = CTLOPT.loccod == 2 ? (loceng(), true) : lmoloc(CTLOPT.loccod);
    // A CHECK run ends here, before any orbital is read back and before moidm.
    if (RUNOPT.exetyp == "CHECK") return;
    if (!stored) {
        if (master())
            fwrite(IOFILE.iw,
                   "(/,1X,'$STONE: THE LOCALIZATION STORED NO LOCALIZED ORBITALS,',/,1X,"
                   "'SO THE QM/MM BUFFER (QMMMBUF) CANNOT BE BUILT')");
        abrt();
    }
    // The buffer orbitals are the frozen ones, which stand first; a localisation that mixed
    // them with the others would make the first localized orbitals something else.
    const int num = INFOA.num;
    if (nbuf > 0) {
        std::vector<double> lmo(size_t(num) * num), mo(size_t(num) * num);
        daread(IOFILE.idaf, IOFILE.dir(), lmo.data(), int64_t(num) * num, locrec::LMOA, 0);
        daread(IOFILE.idaf, IOFILE.dir(), mo.data(), int64_t(num) * num, 15, 0);
        double dev = 0;
        // Orbitals lie column after column, num numbers each, so the first num * nbuf entries are
        // the buffer orbitals. The comparison is element by element: even a changed sign or order
        // counts as a change.
        for (size_t i = 0; i < size_t(num) * nbuf; ++i) dev = std::max(dev, std::fabs(lmo[i] - mo[i]));
        if (dev > 1e-10) {
            if (master())
                fwrite(IOFILE.iw,
                       "(/,1X,'$STONE: THE LOCALIZATION CHANGED THE',I4,' BUFFER MO-S (THE FIRST FROZEN MO-S),',/,1X,"
                       "'KEEP THEM OUT OF IT WITH NOUTA AND MOOUTA IN $LOCAL (AND EDCOMP OFF)')",
                       nbuf);
            abrt();
        }
    }
    // This comes last because the orbital-to-atom table that qmmmbuf reads next has to describe
    // the localized orbitals.
    moidm();
}

// The QM/MM buffer: the atoms of the first nbuf localized orbitals lose their nuclear charge and
// their points, or keep a capping charge when those orbitals leave part of it unbalanced; the
// overlap-region atoms go too, the no-density atoms keep their points without a charge, and the
// bonds of removed atoms are left out.
void qmmmbuf(PointList& pts, bool makefp) {
    // The order of work matters: localize, read off the buffer atoms, work out the capping charges
    // from the full nuclear charges, and only then change INFOA.zan and add points. The changed
    // charges stay in INFOA until stone returns and restores them.
    const int nat = INFOA.nat, iw = IOFILE.iw;
    int32_t nbuf = 0;
    {
        std::string w;
        int32_t n = -8;
        gstrng(w, n);
        if (!Word8(w).blank()) {
            // The number on the card is optional. The field is first read as text to see whether
            // it is there, then put back and read as an integer.
            reread();
            int32_t ierr = 0;
            nbuf = ifind(Word8("QMMMBUF"), ierr);
            if (ierr != 0) abrt();
        }
    }
    const int nfrz = MFRPAR.frz != 0 ? MFRPAR.nfrz : 0;
    // A missing number and an explicit 0 both mean all frozen orbitals; with freezing off that is
    // 0.
    if (nbuf == 0) nbuf = nfrz;
    if (master()) fwrite(iw, "(/,1X,'THE NUMBER OF BUFFER MO-S IS ',I3)", nbuf);
    if (nbuf > nfrz) stop(" BUFMO HAS TO BE LESS OR EQUAL ", "TO THE NUMBER OF FROZEN MO-S IN $MOFRZ");
    if (nbuf < 0) stop(" BUFMO HAS TO BE LARGER OR EQUAL ", "TO ZERO");
    // The monomer's moments are copied one point per atom in atom order, and the buffer's zeroed
    // and capping charges would stay in the n-mer's molecule.
    if (FMOINF.nfg != 0) {
        if (master()) {
            lwrite(IOFILE.iw,
                   "THE QM/MM BUFFER (QMMMBUF) OF $STONE IS NOT MADE IN AN FMO RUN: IT REMOVES ATOM POINTS "
                   "AND NUCLEAR CHARGES");
            lwrite(IOFILE.iw, "THAT THE FMO MONOMER MULTIPOLES COUNT ON.");
        }
        abrt();
    }
    STNBUF.nbuf = nbuf;
    // Set before the localization, which ends by building the orbital-to-atom table.
    EDCMP.moidon = 1;
    localize_for_buffer(nbuf);

    std::vector<char> buffer(size_t(nat) + 1, 0), overlap(size_t(nat) + 1, 0), nodens(size_t(nat) + 1, 0);
    std::vector<int32_t> bufat, ovlat, xtrat;
    // Flags are set first and the list made from them, so an atom shared by two buffer orbitals
    // appears once and the list is in rising atom order.
    for (int k = 1; k <= std::min(nbuf, MXLCD); ++k)
        for (int m = 1; m <= std::min<int>(EDCMP.natm[k], MXLCDAT); ++m) {
            const int a = EDCMP.iatm[k][m];
            if (a >= 1 && a <= nat) buffer[size_t(a)] = 1;
        }
    for (int a = 1; a <= nat; ++a) {
        if (buffer[size_t(a)]) bufat.push_back(a);
        if (in_list(NOPOL.nopatm, a)) {
            overlap[size_t(a)] = 1;
            ovlat.push_back(a);
        }
        if (in_list(NOPOL.nodens, a)) {
            nodens[size_t(a)] = 1;
            xtrat.push_back(a);
        }
    }
    if (int(bufat.size()) > MXSTBF) {
        if (master())
            fwrite(iw, "(1X,'$STONE: MORE THAN',I5,' ATOMS IN THE QM/MM BUFFER REGION ARE NOT POSSIBLE')", MXSTBF);
        abrt();
    }
    if (master()) {
        fwrite(iw, "(1X,'THE NUMBER OF ATOMS IN THE QM/MM BUFFER REGION IS ',I3,:,/,3X,'THEIR NUMBERS ARE:',(10I3))",
               int64_t(bufat.size()), std::span<const int32_t>(bufat));
        fwrite(iw, "(1X,'THE NUMBER OF ATOMS IN THE OVERLAP REGION IS',I3,:,/,3X,'THEIR NUMBERS ARE:',(10I3))",
               int64_t(ovlat.size()), std::span<const int32_t>(ovlat));
        fwrite(iw, "(1X,'NUMXTR=',I6,/,(1X,15I5,/))", int64_t(xtrat.size()), std::span<const int32_t>(xtrat));
    }

    // Capping charges: the nuclear charge of a buffer atom that its buffer orbitals' shares
    // leave over.
    EFPBF2 = EfpBf2{};
    std::vector<double> cap(size_t(nat) + 1, 0.0);
    for (size_t p = 0; p < bufat.size(); ++p) {
        const int b = bufat[p];
        const double z = INFOA.zan[b];
        double sbuf = shares(nbuf, b);
        const double sall = shares(MXLCD, b);
        // When an atom's shares over all orbitals miss its nuclear charge and less than 1.5 lies
        // outside the buffer, the gap is put on the buffer side, and the cap becomes exactly the
        // share outside. With z = 6, sbuf = 5 and sall = 5.9, sbuf becomes 5.1 and the cap 0.9.
        if (std::fabs(sall - z) > 1e-5 && sall - sbuf < 1.5) sbuf -= sall - z;
        const double c = std::fabs(sbuf - z) > 1e-5 ? z - sbuf : 0.0;
        cap[size_t(b)] = c;
        // This array follows the position in the buffer list, not the atom number; the check
        // against MXSTBF above limits how far it is filled.
        EFPBF2.charge[p + 1] = c;
        if (c > 1e-5 && master())
            fwrite(iw,
                   "(1X,'ATOM ',I3,' IS A CAPPING (FRONTIER) ATOM',/,3X,' WITH A FORMAL NUCLEAR CHARGE IN MM REGION "
                   "',F4.2)",
                   b, c);
    }
    // A buffer atom goes only if nothing is left to cap, while an overlap atom goes even when it
    // has a capping charge. The same test drives both the atom loop and the bond loop, so no
    // midpoint is made next to a removed atom.
    auto removed = [&](int a) { return (buffer[size_t(a)] && cap[size_t(a)] < 1e-5) || overlap[size_t(a)]; };

    std::vector<int32_t> pairs(2 * MXSTBD);
    int32_t nbond = 0;
    // The bond list is taken while the nuclear charges are still whole; the next loop changes
    // them.
    gtbond(pairs.data(), MXSTBD, nbond, 0);

    for (int a = 1; a <= nat; ++a) {
        if (removed(a)) {
            INFOA.zan[a] = 0.0;
            continue;
        }
        // The cap is applied after the no-density zero, so an atom with both keeps its capping
        // charge. Both come before add_atom_point, which copies the charge into the point.
        if (nodens[size_t(a)]) INFOA.zan[a] = 0.0;
        if (cap[size_t(a)] > 1e-5) INFOA.zan[a] = cap[size_t(a)];
        add_atom_point(pts, a, makefp);
    }
    int left = 0;
    for (int b = 0; b < nbond; ++b) {
        const int i = pairs[2 * b], j = pairs[2 * b + 1];
        if (removed(i) || removed(j)) {
            ++left;
            continue;
        }
        add_bond_point(pts, i, j);
    }
    if (master())
        fwrite(iw,
               "(1X,'PROGRAM ORIGINALLY FOUND ',I4,' TWO-CENTER BONDS,',/,3X,'OUT OF WHICH ',I4,' BELONG TO THE "
               "BUFFER REGION',/,3X,'AND/OR THE OVERLAPPING REGION OF THE EFP FRAGMENT',/,3X,'AND WILL BE EXCLUDED "
               "FROM STONE EXPANSION CENTERS LIST.',/)",
               nbond, left);
}

}  // namespace

// Resets the print and connection tables for any run type, then reads $PRTEFP only for MAKEFP. The
// reset matters even when nothing is read: -1 ends the atom lists, and the code that adds points
// looks at them for any run.
void prefin() {
    Efpprt& e = EFPPRT;
    e.iprt.fill(-1);
    e.noprt.fill(-1);
    e.midprt.fill(-1);
    e.nconn = 0;
    for (Efpprt::Conn& c : e.conn) {
        c.atom = 0;
        c.collected.fill(-1);
        c.flag.fill(-1);
        c.point = 0;
        c.ref = {0, 0, 0};
        c.monopole = 0;
        c.dipole = {0, 0, 0};
    }
    if (!(RUNOPT.runtyp == "MAKEFP")) return;

    // Entry 0 is unused here as in the other lists, which is why nameio is given the address of
    // entry 1.
    std::vector<int32_t> numffd(MXSTNP + 1, -1);
    const Word8 names[3] = {Word8("NOPRT"), Word8("MIDPRT"), Word8("NUMFFD")};
    // The type code packs the array length, times ten, with the kind of value.
    const int32_t types[3] = {10 * MXSTNP + NAMEIO_INTEGER, 10 * MXSTNP + NAMEIO_INTEGER, 10 * MXSTNP + NAMEIO_INTEGER};
    void* const vars[3] = {&e.noprt[1], &e.midprt[1], &numffd[1]};
    // Only the result 2 is treated as an error; with other results the run goes on, and values not
    // given keep their presets.
    if (nameio(IOFILE.ir, Word8("PRTEFP"), 3, names, types, vars) == 2) {
        if (master()) lwrite(IOFILE.iw, "**** ERROR IN $PRTEFP INPUT");
        abrt();
    }

    // An entry of 1 or more names an atom of the molecule (-1, the preset, is an empty entry).
    for (int i = 1; i <= MXSTNP; ++i)
        if (!((e.noprt[i] < 1 || keyword_in_range("PRTEFP", "NOPRT", i, e.noprt[i], 1, INFOA.nat)) &&
              (e.midprt[i] < 1 || keyword_in_range("PRTEFP", "MIDPRT", i, e.midprt[i], 1, INFOA.nat))))
            abrt();
    // Connection groups: the atom, the count n, then n collected atoms; a group follows another
    // while the next entry is an atom number.
    int pos = 1;
    while (pos <= MXSTNP && numffd[pos] < 1) ++pos;
    // Example: 5, 2, 6, 7, 9, 1, 10 holds two groups. Atom 5 collects 6 and 7, the next group
    // starts at position 2 + 2 + 1 = 5, and there atom 9 collects atom 10. The entry after that is
    // -1 and ends the loop.
    while (pos <= MXSTNP && numffd[pos] >= 1) {
        if (e.nconn == MXEFPC) {
            if (master()) lwrite(IOFILE.iw, " ERROR: NMDFFD MORE THAN", MXEFPC);
            abrt();
        }
        Efpprt::Conn& c = e.conn[++e.nconn];
        if (!keyword_in_range("PRTEFP", "NUMFFD", pos, numffd[pos], 1, INFOA.nat)) abrt();
        c.atom = numffd[pos];
        const int countpos = pos + 1;
        const int32_t n = countpos <= MXSTNP ? numffd[countpos] : -1;
        // The upper limit makes sure that all n entries after the count still lie inside the array
        // before they are read.
        if (n < 1 || n > MXSTNP - countpos) {
            if (master()) lwrite(IOFILE.iw, " ERROR: NUMFFD(", countpos, ") IS EMPTY CONNECTION ATOM");
            abrt();
        }
        for (int m = 1; m <= n; ++m) {
            const int32_t a = numffd[countpos + m];
            if (a < 1) {
                if (master()) lwrite(IOFILE.iw, " ERROR: NUMFFD(", countpos + m, ") IS EMPTY CONNECTION ATOM");
                abrt();
            }
            if (!keyword_in_range("PRTEFP", "NUMFFD", countpos + m, a, 1, INFOA.nat)) abrt();
            // Entries past n keep their -1, which marks the end of the group for listed and for
            // the printout below.
            c.collected[m] = a;
        }
        pos = countpos + n + 1;
    }

    bool effective = false;
    for (int i = 1; i <= MXSTNP; ++i)
        if (e.noprt[i] >= 1 || e.midprt[i] >= 1) effective = true;
    if (master() && effective) {
        lwrite(IOFILE.iw, "");
        lwrite(IOFILE.iw, "$PRTEFP INPUT IS EFFECTIVE...");
        lwrite(IOFILE.iw, "SOME EXPANSION AND POLARIZABLE POINTS WILL NOT BE PRINTED/PUNCHED OUT.");
    }
    if (master() && e.nconn > 0) {
        fwrite(IOFILE.iw,
               "(1X,'EFP/FORCE FIELD CONNECTION POINTS COLLECT ESCAPED',' CHARGES',/,1X,'SO THE EFP GENERATED HAS "
               "AN INTEGER CHARGE.')");
        for (int c = 1; c <= e.nconn; ++c) {
            const Efpprt::Conn& cn = e.conn[c];
            int n = 0;
            while (n < MXSTNP && cn.collected[n + 1] > 0) ++n;
            fwrite(IOFILE.iw, "(A,I5,A/18I5)", " CONNECTION ATOM", cn.atom,
                   " COLLECTS THE CHARGES ON ATOMS:", std::span<const int32_t>(&cn.collected[1], n));
        }
    }
}

// Leaves the points in STNBUF and their charges and masses in zpt and mass. Without a $STONE group
// outside MAKEFP it returns with no points, which stone takes as nothing to do; debug and the grid
// settings then keep the caller's values. A MAKEFP run without the group goes on to the default
// points at the end.
void stnrd(int32_t& debug, double* zpt, double* mass, int32_t& nrad, int32_t& nang, int32_t& smooth, int32_t& smrad,
           const StoneMode& mode) {
    prefin();
    Stnbuf& b = STNBUF;
    b.npts = 0;
    b.nbuf = 0;
    std::fill(zpt, zpt + MXSTNP + 1, 0.0);
    std::fill(mass, mass + MXSTNP + 1, 0.0);
    PointList pts(zpt, mass);

    // The group may stand anywhere in the input, so the search starts from the top.
    seqrew(IOFILE.ir);
    int32_t ieof = 0;
    fndgrp(IOFILE.ir, Word8(" $STONE "), ieof);
    const bool absent = ieof != 0;
    if (absent && !mode.makefp) return;
    if (master()) fwrite(IOFILE.iw, "(/,1X,'PROCESSING $STONE INPUT...')");
    debug = 0;
    b.bigexp = 0;
    nrad = 1;
    nang = 0;
    smooth = 0;
    // -1 stands for not given, because 0 is a valid choice for SMRAD. With nrad at 1, stone sizes
    // the grid with nrad - 1 = 0 radial points, so the presets reserve no grid.
    smrad = -1;

    if (!absent) {
        rdcard(Word8("$STONE1"), ieof);
        if (ieof != 0) abrt();
        bool grid_given = false;
        // Keywords are taken from the one $STONE1 card until a blank field.
        for (;;) {
            std::string w;
            int32_t n = -8;
            gstrng(w, n);
            const Word8 key(w);
            if (key.blank()) break;
            int32_t ierr = 0;
            if (key == "DEBUG") {
                gstrng(w, n = -8);
                const Word8 v(w);
                debug = (v == ".TRUE." || v == ".T.") ? 1 : 0;
                continue;
            }
            if (!(key == "BIGEXP" || key == "NRAD" || key == "NANG" || key == "SMOOTH" || key == "SMRAD"))
                stop("$STONE: UNRECOGNIZED KEYWORD=", key.str());
            // The value is read as an integer, BIGEXP included, so fractional limits cannot be
            // given.
            const int32_t v = ifind(key, ierr);
            if (ierr != 0) abrt();
            if (key == "BIGEXP") {
                b.bigexp = v;
                if (v < 0) stop(" BIGEXP HAS TO BE LARGER OR EQUAL ", "TO ZERO");
            } else if (key == "NRAD") {
                nrad = v;
                grid_given = true;
                if (v <= 0) stop(" NUMBER OF RADIAL GRID POINTS ", "SHOULD BE LARGER THAN ZERO");
            } else if (key == "NANG") {
                nang = v;
                grid_given = true;
                if (v < 0) stop(" NUMBER OF ANGULAR GRID POINTS ", "SHOULD BE LARGER THAN ZERO");
            } else if (key == "SMOOTH") {
                smooth = v;
                grid_given = true;
                if (v < 0) stop(" BECKE SMOOTHING PARAMETER  ", "SHOULD BE EQUAL OR LARGER THAN ZERO");
            } else {
                smrad = v;
                grid_given = true;
                if (v != 0 && v != 1) stop(" SMRAD PARAMETER  ", "SHOULD BE SET TO 0 OR 1");
            }
        }
        // Grid defaults come in only when diffuse products are to be handled, and only for
        // settings still at their presets. An explicit NRAD of 1 or NANG of 0 looks the same as
        // none given and is replaced too, but an explicit SMRAD of 0 is kept.
        if (b.bigexp > 0) {
            if (nrad == 1) nrad = 100;
            if (nang == 0) nang = 590;
            if (smooth == 0) smooth = 2;
            if (smrad == -1) smrad = 1;
        }
        if ((b.bigexp > 0 || grid_given) && master()) {
            fwrite(IOFILE.iw,
                   "(/,1X,' BIGEXP ',F6.2,/,1X,' RADIAL GRID ',I4,'    ANGULAR GRID ',I4,/,1X,"
                   "' BECKE SMOOTHING PARAMETER ',I2)",
                   b.bigexp, nrad, nang, smooth);
            if (smrad == 1) fwrite(IOFILE.iw, "(1X,A)", "BRAGG-SLATER RADII WILL BE USED FOR SMOOTHING");
            if (smrad == 0) fwrite(IOFILE.iw, "(1X,A)", "CONSTANT RADII WILL BE USED FOR SMOOTHING");
        }

        const int nat = INFOA.nat;
        // One point card per round until $END. The cards are worked through in input order and
        // each adds to the same list, so an atom named on two cards gets two points.
        for (int card = 0;; ++card) {
            rdcard(Word8(card == 0 ? "$STONE2" : "$STONE3"), ieof);
            if (ieof != 0) abrt();
            std::string w;
            int32_t n = -8;
            gstrng(w, n);
            const Word8 type(w);
            if (type == "$END") break;
            if (master()) fwrite(IOFILE.iw, "(1X,'STONE INPUT KEYWORD=',A8)", type);
            if (type == "ATOM") {
                const int i = read_atom(nat);
                Word8 name = read_name();
                if (name.blank()) name = RUNLAB.anam[i];
                pts.add(name, INFOA.c[i][0], INFOA.c[i][1], INFOA.c[i][2], INFOA.zan[i], MASSES.zmass[i]);
            } else if (type == "ATOMS") {
                // In a MAKEFP run shared atom names are made distinct here; a name typed on an
                // ATOM card is taken as it stands and is checked with the rest at the end.
                for (int i = 1; i <= nat; ++i) add_atom_point(pts, i, mode.makefp);
            } else if (type == "BOND") {
                const int i = read_atom(nat);
                const int j = read_atom(nat);
                Word8 name = read_name();
                if (name.blank()) name = Word8("BOND");
                const auto& a = INFOA.c[i];
                const auto& c = INFOA.c[j];
                pts.add(name, 0.5 * (a[0] + c[0]), 0.5 * (a[1] + c[1]), 0.5 * (a[2] + c[2]), 0.0, 0.0);
            } else if (type == "BONDS") {
                add_bonds(pts);
            } else if (type == "POINT") {
                double x[3];
                // All three coordinates must be present. They are stored without conversion beside
                // positions taken from INFOA.c, so they have to be in the same unit.
                for (double& v : x) {
                    int32_t ierr = 0;
                    v = rfind(Word8("STNPNT"), ierr);
                    if (ierr != 0) abrt();
                }
                Word8 name = read_name();
                if (name.blank()) name = Word8("POINT");
                pts.add(name, x[0], x[1], x[2], 0.0, 0.0);
            } else if (type == "CMASS") {
                double x = 0, y = 0, z = 0;
                calcom(x, y, z);
                Word8 name = read_name();
                if (name.blank()) name = Word8("CMASS");
                pts.add(name, x, y, z, 0.0, 0.0);
            } else if (type == "QMMMBUF") {
                qmmmbuf(pts, mode.makefp);
            } else {
                if (master()) fwrite(IOFILE.iw, "(1X,'ILLEGAL STONE ANALYSIS EXPANSION POINT TYPE=',A8)", type);
                abrt();
            }
        }
    }
    // The default set for a fragment potential is the atoms followed by the bond midpoints, in
    // that order because add_bond_point may move the collecting point of a connection atom.
    if (b.npts == 0 && mode.makefp) {
        for (int i = 1; i <= INFOA.nat; ++i) add_atom_point(pts, i, true);
        add_bonds(pts);
    }
    // A name given twice would send the second point's multipoles to the first when the
    // potential is read back.
    if (mode.makefp)
        for (int k = 2; k <= b.npts; ++k)
            for (int j = 1; j < k; ++j)
                if (b.name[j] == b.name[k]) {
                    if (master())
                        fwrite(IOFILE.iw,
                               "(1X,'$STONE: EXPANSION POINTS',I6,' AND',I6,' ARE BOTH NAMED ',A8,/,1X,"
                               "'A FRAGMENT POTENTIAL FINDS ITS POINTS BY NAME: GIVE EACH POINT ITS OWN NAME')",
                               j, k, b.name[k]);
                    abrt();
                }
}

// Reads the points, forms a density, runs the expansion and copies the result to ABIIMG. The
// density comes from the normal record unless some orbitals must be left out, in which case it is
// built from the localized orbitals.
void stone(int32_t unit, const char* frgnam) {
    StoneMode mode;
    mode.makefp = RUNOPT.runtyp == "MAKEFP";
    std::vector<double> zpt(MXSTNP + 1), mass(MXSTNP + 1);
    int32_t debug = 0;
    StoneGrid g;
    // The QM/MM buffer zeroes or caps nuclear charges for the expansion alone: the steps after
    // it (a MAKEFP run's finite-field polarisabilities, projection basis and screening fit, the
    // properties of an energy run) describe the whole molecule.
    struct KeepCharges {
        // The copy is taken when keep is defined, so that has to happen before stnrd, which may
        // change the charges through qmmmbuf. The destructor puts them back on the early return as
        // well.
        decltype(INFOA.zan) zan = INFOA.zan;
        ~KeepCharges() { INFOA.zan = zan; }
    } keep;
    stnrd(debug, zpt.data(), mass.data(), g.nrad, g.nang, g.smooth, g.smrad, mode);
    const int npts = STNBUF.npts;
    if (npts == 0) {
        // A count of 0 keeps sites from an earlier call from being taken as current.
        ABIIMG.nsite = 0;
        return;
    }

    // Orbitals left out of the density: the buffer orbitals, those on no-density atoms and the
    // one-centre orbitals of the boundary atoms, all read off the identification table.
    const int na = INFOA.na;
    const Edcmp& e = EDCMP;
    std::vector<int32_t> bound, zero;
    std::vector<double> occ(size_t(std::max(na, 0)) + 1, 0.0);
    for (int i = 1; i <= na; ++i) {
        // Orbitals past the end of the identification table get no atoms, so they can be dropped
        // only for being within the first nbuf.
        const int n = i <= MXLCD ? std::min<int>(e.natm[i], MXLCDAT) : 0;
        // A boundary core orbital sits on exactly one atom, and that atom must be in the KPOINT
        // list while kmidpt is on.
        const bool core = n == 1 && e.kmidpt != 0 && in_list(NOPOL.kpoint, e.iatm[i][1]);
        if (core) bound.push_back(i);
        bool none = i <= STNBUF.nbuf || core;
        for (int m = 1; m <= n && !none; ++m) none = in_list(NOPOL.nodens, e.iatm[i][m]);
        // An orbital that is left out keeps the preset 0. For ROHF with na = 6 and nb = 5, orbital
        // 6 gets 1 and the first five get 2.
        if (none)
            zero.push_back(i);
        else
            occ[size_t(i)] = WFNOPT.scftyp == "ROHF" && i > INFOA.nb ? 1.0 : 2.0;
    }
    if (master()) {
        fwrite(IOFILE.iw, "(1X,'THE NUMBER OF \"BOUNDARY\" CORE MOS IS',I3,:,/,3X,'THEIR NUMBERS ARE:',(10I3))",
               int64_t(bound.size()), std::span<const int32_t>(bound));
        fwrite(IOFILE.iw,
               "(1X,'THE NUMBER OF MOS WITH ZERO OCCUPATION NUMBER IS',I3,:,/,3X,'THEIR NUMBERS ARE:',(10I3))",
               int64_t(zero.size()), std::span<const int32_t>(zero));
    }
    // One dropped orbital is enough to leave the stored density unusable, since it contains them
    // all.
    const bool from_lmos = !zero.empty() || STNBUF.nbuf > 0;
    if (from_lmos && !(WFNOPT.scftyp == "RHF" || WFNOPT.scftyp == "ROHF")) {
        if (master()) {
            lwrite(IOFILE.iw,
                   "A $STONE DENSITY FROM LOCALIZED ORBITALS (QMMMBUF, NODENS OR A BOUNDARY CORE ORBITAL) "
                   "IS MADE ONLY FOR RHF AND ROHF:");
            lwrite(IOFILE.iw,
                   "ITS ORBITALS ARE DOUBLY OCCUPIED (ROHF: SINGLY BEYOND NB); UHF BETA ORBITALS AND GVB OR "
                   "MCSCF NATURAL OCCUPATIONS HAVE NO PLACE IN IT.");
        }
        abrt();
    }

    const int num = INFOA.num;
    const int64_t l2 = prop::packed_size(num);
    // Room for nrad - 1 radial times nang angular points around each expansion point: 100, 590 and
    // 10 points give 99 * 590 * 10 = 584100. Without a grid this is 0.
    const int64_t ngrid = int64_t(std::max(0, g.nrad - 1)) * g.nang * npts;
    // The block holds the 20 moments per point, two packed triangles (the density and the scratch
    // space for dendd1) and five numbers per grid point: x, y, z, weight and density. The pointers
    // below divide it in this order.
    prop::PoolWork work(20 * int64_t(npts) + 2 * l2 + 5 * ngrid);
    double* mom = work.at(0);
    double* d = work.at(20 * int64_t(npts));
    double* scratch = d + l2;
    g.grid = scratch + l2;
    g.rho = g.grid + 4 * ngrid;
    g.capacity = ngrid;
    if (!(RUNOPT.exetyp == "CHECK")) {
        if (from_lmos) {
            std::vector<double> c(size_t(num) * num);
            daread(IOFILE.idaf, IOFILE.dir(), c.data(), int64_t(num) * num, locrec::LMOA, 0);
            std::fill(d, d + l2, 0.0);
            for (int k = 1; k <= na; ++k) {
                if (occ[size_t(k)] == 0) continue;
                // Coefficients are stored orbital by orbital, so orbital k starts after (k - 1) *
                // num numbers. Its outer product, times the occupation, is added to the packed
                // lower triangle.
                const double* ck = &c[size_t(k - 1) * num];
                for (int i = 0, ij = 0; i < num; ++i)
                    for (int j = 0; j <= i; ++j) d[ij++] += occ[size_t(k)] * ck[i] * ck[j];
            }
        } else {
            dendd1(d, scratch, l2);
        }
        // stnmom visits each pair of functions once, so the off-diagonal elements must count for
        // both orders. The diagonal is left alone because j stops below i: for two functions only
        // element 1 of the three is doubled.
        for (int i = 1; i <= num; ++i)
            for (int j = 1; j < i; ++j) d[int64_t(i) * (i - 1) / 2 + j - 1] *= 2;
    }
    stnmom(d, mom, zpt.data(), mass.data(), g, unit, frgnam, mode);
    // The sites and their electronic moments, for the image of the potential in the continuum.
    Abiimg& img = ABIIMG;
    img.nsite = npts;
    img.xyz.assign(size_t(3) * npts, 0.0);
    img.charge.assign(size_t(npts), 0.0);
    img.dipole.assign(size_t(3) * npts, 0.0);
    img.second.assign(size_t(6) * npts, 0.0);
    img.third.assign(size_t(10) * npts, 0.0);
    // The order is turned round: mom runs over points within a component, while these arrays keep
    // all components of a site together. Second moments start at component 4 and third at 10.
    // Nuclear charges are not added as such, but in a MAKEFP run the charges collected at
    // connection points are already included.
    for (int k = 0; k < npts; ++k) {
        for (int c = 0; c < 3; ++c) img.xyz[size_t(3) * k + c] = STNBUF.xyz[k + 1][c];
        img.charge[size_t(k)] = mom[k];
        for (int c = 0; c < 3; ++c) img.dipole[size_t(3) * k + c] = mom[int64_t(1 + c) * npts + k];
        for (int c = 0; c < 6; ++c) img.second[size_t(6) * k + c] = mom[int64_t(4 + c) * npts + k];
        for (int c = 0; c < 10; ++c) img.third[size_t(10) * k + c] = mom[int64_t(10 + c) * npts + k];
    }
    if (master()) timit(1);
}

}  // namespace korvid
