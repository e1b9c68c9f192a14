// The orbital-plot input of MIRVEN and, with GRID3D in $MOLGRF, the molecular orbitals on a
// 3-D grid for a 3-D graphics program (MOGRID).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/pool.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/nameio.h"
#include "properties/export.h"

namespace korvid {

namespace {

// Punches a plotting deck with atoms, bonds and contracted shells and, when grid3d is set, samples
// chosen orbitals on a rectangular grid. Control runs from pltmem, which reads and checks the
// group and reserves memory, to mirven and then plt3d. The shell blocks are built once per run of
// mirven and serve both the punched text and the grid. plt3d first stores each basis function on
// the grid in a scratch file, then sums those records with the orbital coefficients, one plot at a
// time. The grid work is done by the master process alone.
constexpr double kAngstromPerBohr = 0.52917724924;
constexpr int kMogrid = 30;
constexpr int kPrgrid = 28;  // scratch: every primitive on the grid
constexpr int kCogrid = 29;  // scratch: every contracted basis function on the grid
constexpr double kPi = 3.14159265358979323846;

// Powers of the Cartesian components 1..35.
constexpr int kPow[36][3] = {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 0}, {0, 2, 0}, {0, 0, 2},
                             {1, 1, 0}, {1, 0, 1}, {0, 1, 1}, {3, 0, 0}, {0, 3, 0}, {0, 0, 3}, {2, 1, 0}, {2, 0, 1},
                             {1, 2, 0}, {0, 2, 1}, {1, 0, 2}, {0, 1, 2}, {1, 1, 1}, {4, 0, 0}, {0, 4, 0}, {0, 0, 4},
                             {3, 1, 0}, {3, 0, 1}, {1, 3, 0}, {0, 3, 1}, {1, 0, 3}, {0, 1, 3}, {2, 2, 0}, {2, 0, 2},
                             {0, 2, 2}, {2, 1, 1}, {1, 2, 1}, {1, 1, 2}};

// The loop is empty for k = 0 and k = 1, which gives 1; k = 3 gives 5 * 3 = 15.
double dfact(int k) {  // (2k-1)!!
    double r = 1;
    for (int i = 2 * k - 1; i > 1; i -= 2) r *= i;
    return r;
}

// One shell block as MIRVEN sees it: letter, angular type 1..5, exponents and coefficients.
struct Block {
    char letter = 'S';
    int l = 0;  // 0 s .. 4 g
    // kmin to kmax is a range of rows in kPow, and kloc is the basis function number of component
    // kmin: component c is function kloc + c - kmin.
    int kmin = 1, kmax = 1, kloc = 1;
    // The two run in parallel, one entry per primitive; co holds the values that mirven_coef
    // returned, not those of the shell table.
    std::vector<double> ex, co;
};

// Contraction coefficient of a shell of angular type l, turned into that of normalised primitives.
double mirven_coef(int l, double c, double ex) {
    if (OUTPUT.normp == 1) return c;
    // f[l] is the self-overlap of the bare primitive x^l exp(-ex r^2). Multiplying by its root
    // cancels the factor that cnorm later gives the x^l component: for l = 0 and ex = 0.5 the root
    // is 2.360 and cnorm is 0.424, with product 1. When normp is 1 the coefficient is passed on as
    // it stands.
    const double a = 2 * ex, u = std::pow(kPi, 1.5) / (a * std::sqrt(a));
    const double f[5] = {u, u / (2 * a), 3 * u / (4 * a * a), 15 * u / (8 * a * a * a), 105 * u / (16 * a * a * a * a)};
    return c * std::sqrt(f[l]);
}

// Sorts the shells by atom, keeping their order within each atom; entry 0 stays empty because
// atoms count from 1. A shell with components 1 to 4 becomes two blocks, S before P, and a
// component range not listed here stops the run.
std::vector<std::vector<Block>> atom_blocks() {
    std::vector<std::vector<Block>> atoms(INFOA.nat + 1);
    for (int s = 1; s <= NSHEL.nshell; ++s) {
        const int kmin = NSHEL.kmin[s], kmax = NSHEL.kmax[s];
        std::vector<std::pair<char, int>> parts;
        if (kmin == 1 && kmax == 1) parts = {{'S', 0}};
        else if (kmin == 2 && kmax == 4) parts = {{'P', 1}};
        else if (kmin == 5 && kmax == 10) parts = {{'D', 2}};
        else if (kmin == 11 && kmax == 20) parts = {{'F', 3}};
        else if (kmin == 21 && kmax == 35) parts = {{'G', 4}};
        else if (kmin == 1 && kmax == 4) parts = {{'S', 0}, {'P', 1}};
        else {
            if (PAR.maswrk) lwrite(6, "MIRVEN KNOWS S,P,D,F,G SHELLS");
            abrt();
        }
        for (auto [letter, l] : parts) {
            Block b;
            b.letter = letter;
            b.l = l;
            b.kmin = l == 0 ? 1 : l == 1 ? 2 : kmin;
            b.kmax = l == 0 ? 1 : l == 1 ? 4 : kmax;
            // The P part of a shared shell starts one function after its S part: with kloc = 5, S
            // is function 5 and P is functions 6 to 8. For the other shells b.kmin equals kmin and
            // the shift is zero.
            b.kloc = NSHEL.kloc[s] + b.kmin - kmin;
            for (int p = NSHEL.kstart[s]; p < NSHEL.kstart[s] + NSHEL.kng[s]; ++p) {
                // Indexed by l, so that the S and P blocks of a shared shell take different
                // coefficients for the same exponents.
                const double c[5] = {NSHEL.cs[p], NSHEL.cp[p], NSHEL.cd[p], NSHEL.cf[p], NSHEL.cg[p]};
                b.ex.push_back(NSHEL.ex[p]);
                b.co.push_back(mirven_coef(l, c[l], NSHEL.ex[p]));
            }
            atoms[NSHEL.katom[s]].push_back(b);
        }
    }
    return atoms;
}

// Labels are used from index 1 and are cut or padded to exactly four characters, which keeps the
// A4 columns aligned.
std::vector<std::string> atom_labels() {
    std::vector<Word8> names(INFOA.nat + 1);
    setlab(2, names.data());
    std::vector<std::string> lab(INFOA.nat + 1);
    for (int i = 1; i <= INFOA.nat; ++i) lab[i] = names[i].str().substr(0, 4), lab[i].resize(4, ' ');
    return lab;
}

// bound holds a minimum and maximum pair for x, y and z in turn, and point numbers run from 1 to
// n[d]. With bounds -3 and 3 and 21 points, at gives -3 for i = 1, 0 for i = 11 and 3 for i = 21.
struct Grid {
    int n[3] = {21, 21, 21};
    double bound[6] = {0, 0, 0, 0, 0, 0};
    double at(int d, int i) const { return bound[2 * d] + (i - 1) * (bound[2 * d + 1] - bound[2 * d]) / (n[d] - 1); }
};

// Declared ahead because mirven calls it before its definition.
void plt3d(const Molgrf& m, const std::vector<std::vector<Block>>& blocks);

// A grid printed plane by plane (z outermost), 21 x columns at a time: the x indices, then one
// row per y.
void print_grid(const std::vector<double>& v, const Grid& g) {
    // v is ordered with x running fastest, then y, then z, as plt3d fills it.
    const int nx = g.n[0], ny = g.n[1];
    for (int k = 0; k < g.n[2]; ++k)
        for (int i0 = 0; i0 < nx; i0 += 21) {
            // The last strip takes what is left: 50 points in x give strips of 21, 21 and 8
            // columns.
            const int w = std::min(21, nx - i0);
            std::vector<int32_t> cols(w);
            for (int i = 0; i < w; ++i) cols[i] = i0 + i + 1;
            fwrite(6, "(5X,21I6)", cols);
            for (int j = 0; j < ny; ++j)
                fwrite(6, "(1X,I2,2X,21F6.2)", j + 1,
                       std::span<const double>(v.data() + (size_t(k) * ny + j) * nx + i0, size_t(w)));
        }
}

}  // namespace

// Value of a primitive without its norm at a point measured from its centre. l, mm and n are the
// powers of x, y and z, and lmn has to be their sum, since the value at the centre is chosen by
// it.
double psi(double ex, int l, int mm, int n, double x, double y, double z, bool slater, int nprin, int lmn) {
    if (std::fabs(x) <= 0.00005) x = 0;
    if (std::fabs(y) <= 0.00005) y = 0;
    if (std::fabs(z) <= 0.00005) z = 0;
    double r = std::sqrt(x * x + y * y + z * z);
    if (r <= 0.00005) r = 0;
    // At the centre only a function without powers is nonzero: exp(0) = 1 for s, and 0 for the
    // rest because at least one factor x, y or z is zero.
    if (r == 0) return lmn == 0 ? 1.0 : 0.0;
    const double arg = slater ? ex * r : ex * r * r;
    // exp(-50) is about 2e-22, so such distant points are set to zero without evaluating the
    // powers.
    if (arg > 50) return 0.0;
    double v = std::exp(-arg) * std::pow(x, l) * std::pow(y, mm) * std::pow(z, n);
    if (slater) v *= std::pow(r, nprin - lmn);
    return v;
}

double cnorm(double ex, int component, bool slater, int nprin) {
    if (slater) {
        double fact = 1;
        for (int k = 2; k <= 2 * nprin; ++k) fact *= k;
        double v = std::pow(ex, nprin + 0.5) * std::sqrt(std::pow(2.0, nprin + 1) / (4 * kPi * fact));
        if (component >= 2 && component <= 4) v *= std::sqrt(3.0);
        return v;
    }
    // The norm belongs to the single component, not to the shell: xx has d = 3 and xy has d = 1,
    // so xy gets a factor larger by sqrt(3).
    const int* p = kPow[component];
    const int l = p[0] + p[1] + p[2];
    const double d = dfact(p[0]) * dfact(p[1]) * dfact(p[2]);
    return std::sqrt(std::pow(2.0, 2 * l + 1.5) * std::pow(ex, l + 1.5) / (d * std::pow(kPi, 1.5)));
}

bool read_molgrf(Molgrf& m) {
    // names, types and vars are parallel arrays, so a new keyword needs an entry at the same place
    // in each, and the count passed to nameio has to grow with them.
    Word8 names[7] = {Word8("GRID3D"), Word8("MESH"),  Word8("BOUND"), Word8("NPLOTS"),
                      Word8("NPLT"),   Word8("CHECK"), Word8("TOTAL")};
    const int32_t types[7] = {0, 31, 63, 1, 101, 0, 0};
    void* const vars[7] = {&m.grid3d, m.mesh, m.bound, &m.nplots, m.nplt, &m.check, &m.total};
    // Return values of 0 and 1 both count as success; on a higher one pltmem stops the run.
    return nameio(IOFILE.ir, Word8("MOLGRF"), 7, names, types, vars) < 2;
}

// Repairs the mesh, the box and the plot count, but stops the run on a bad orbital number. Without
// grid3d it returns at once and the values stay as they were read.
void check_molgrf(Molgrf& m) {
    const bool master = PAR.maswrk != 0;
    if (!m.grid3d) return;
    for (int d = 0; d < 3; ++d)
        if (m.mesh[d] > 61) {
            if (master) fwrite(6, "(1X,'NUMBER OF GRIDS HAS BEEN SET TO 61.  ',2I4,' IS TOO LARGE.')", d + 1, m.mesh[d]);
            m.mesh[d] = 61;
        }
    // One axis with equal bounds is enough to replace the box on all three. The new box is the
    // extent of the atoms plus 3 bohr on each side: atoms at z = 0 and z = 1.4 give -3 to 4.4.
    if (m.bound[0] == m.bound[1] || m.bound[2] == m.bound[3] || m.bound[4] == m.bound[5]) {
        for (int d = 0; d < 3; ++d) {
            double lo = INFOA.c[1][d], hi = lo;
            for (int i = 2; i <= INFOA.nat; ++i) lo = std::min(lo, INFOA.c[i][d]), hi = std::max(hi, INFOA.c[i][d]);
            m.bound[2 * d] = lo - 3.0;
            m.bound[2 * d + 1] = hi + 3.0;
        }
    }
    // An unusable count is replaced by a single plot, of orbital (ne + 1) / 2: both 9 and 10
    // electrons give orbital 5.
    if (m.nplots < 1 || m.nplots > 10) {
        if (master) fwrite(6, "(1X,'NUMBER OF ORBITALS IS NOT REASONABLE (.LT.11).','  NPLOTS=',I4)", m.nplots);
        m.nplots = 1;
        m.nplt[0] = (INFOA.ne + 1) / 2;
    }
    // A negative number is valid, since plt3d reads the sign as a request to flip the orbital.
    // Zero is refused, and the size has to lie within the num orbitals, as it is used to index
    // them.
    for (int i = 0; i < m.nplots; ++i)
        if (std::abs(m.nplt[i]) < 1 || std::abs(m.nplt[i]) > INFOA.num) {
            if (master) fwrite(6, "(1X,'NOT APPROPRIATE ORBITAL NUMBERS.',/,1X,' NPLT=',10I5)", std::span<const int32_t>(m.nplt, 10));
            abrt();
        }
}

void pltmem() {
    Molgrf m;
    if (!read_molgrf(m)) {
        if (PAR.maswrk) fwrite(6, "(1X,'**** ERROR IN ',A8,' GROUP...HALTING.')", Word8("MOLGRF"));
        abrt();
    }
    check_molgrf(m);
    const int64_t num = INFOA.num;
    // Depends on the mesh and plot count, so it is computed after check_molgrf may have changed
    // them. 3 atoms and 7 functions need 15 + 150 + 1800 + 3 + 49 = 2017 words; one plot on a 21 x
    // 21 x 21 mesh adds 441 + 148176.
    int64_t need = 5 * int64_t(INFOA.nat) + 5 * 30 + 2 * 900 + INFOA.nat + num * num;
    if (m.grid3d) {
        const int64_t nxyz = int64_t(m.mesh[0]) * m.mesh[1] * m.mesh[2];
        need += int64_t(m.nplots) * m.mesh[1] * m.mesh[2] + 16 * nxyz;
    }
    const int64_t got = gotfm();
    if (got < need) {
        if (PAR.maswrk)
            fwrite(6, "(/,1X,'------------------------------',/,1X,'SORRY, PLEASE INCREASE MEMORY.',/,1X,"
                      "'------------------------------',/,1X,'NEED,NGOT=',2I20)",
                   need, got);
        abrt();
    }
    // The same need has to go to getfm and retfm, so that what is returned matches what was taken.
    getfm(need);
    mirven(m);
    retfm(need);
}

// With grid3d set, m has to have passed check_molgrf, because plt3d sizes its arrays from it
// without checking again. The labels, bonds and blocks are built on all processes, while the text
// is written by the master.
void mirven(const Molgrf& m) {
    const bool master = PAR.maswrk != 0;
    const int ip = IOFILE.ip;
    const std::vector<std::string> lab = atom_labels();
    const std::vector<std::array<int32_t, 2>> bonds = export_bonds();
    const std::vector<std::vector<Block>> blocks = atom_blocks();
    if (master) {
        fwrite(6, "(/,1X,'AN INPUT FILE FOR -MIRVEN- HAS BEEN PUNCHED.')");
        fwrite(ip, "('------ START OF -MIRVEN- INPUT FILE -------')");
        // The backslash in ?\? keeps two question marks followed by a quote from being read as a
        // trigraph; the punched text has plain question marks.
        fwrite(ip, "('NATOMS=',I4,'   NBONDS=',I4,'   NAOS=',I4,'   NMOS=??   NPLOTS=?\?',/,"
                   "'PLANE=????????  KOLOR=1  ANGSTROMS FORMAT (5X,5F15.10)')",
               INFOA.nat, int(bonds.size()), INFOA.num);
        // Positions are held in bohr and punched in angstroms, as the header above announces.
        for (int i = 1; i <= INFOA.nat; ++i)
            fwrite(ip, "(A4,1X,3F20.10)", lab[i], INFOA.c[i][0] * kAngstromPerBohr, INFOA.c[i][1] * kAngstromPerBohr,
                   INFOA.c[i][2] * kAngstromPerBohr);
        fwrite(ip, "('?\? DESIRED PLOTTING PLANE GOES HERE...',/,'?\? PLOTTING PLANE OFFSET GOES HERE...',/,"
                   "'?\? PLOTTING PLANE BOUNDARIES GO HERE...')");
        write_bondatoms(ip, bonds);
        fwrite(ip, "('PLOTMOS ?\?')");
    }
    if (m.grid3d && master) {
        seqopn(kMogrid, "MOGRID", "UNKNOWN", false, "UNFORMATTED");
        seqrew(kMogrid);
    }
    for (int i = 1; i <= INFOA.nat; ++i) {
        if (master) fwrite(ip, "(A4,I5)", lab[i], int(blocks[i].size()));
        // Two 30 x 30 halves, exponents first and coefficients from element 900, with one row per
        // block. The first primitive of the second block goes to elements 30 and 930.
        std::vector<double> table(2 * 900, 0.0);
        for (size_t b = 0; b < blocks[i].size(); ++b) {
            const Block& bl = blocks[i][b];
            if (master) {
                fwrite(ip, "(A1,2X,2I4)", std::string(1, bl.letter), int(bl.ex.size()), 1);
                fwrite(ip, "(1P,5E14.6,:,' >')", bl.ex);
                fwrite(ip, "(1P,5E14.6,:,' >')", bl.co);
            }
            // The bounds on p and b keep the fixed table from overflowing: entries past 30 are
            // left out of it, while the punched lines above carry them all.
            for (size_t p = 0; p < bl.ex.size() && p < 30 && b < 30; ++p) {
                table[b * 30 + p] = bl.ex[p];
                table[900 + b * 30 + p] = bl.co[p];
            }
        }
        if (m.grid3d && master) sqwrit(kMogrid, table.data(), 1800);
    }
    if (master) {
        if (m.check) fwrite(6, "(1X,'WRITTEN ZETA AND COEFFICIENTS ONTO ',I2,'-TH FILE.')", kMogrid);
        fwrite(ip, "('?\? ORBITAL TITLE CARDS GO HERE...')");
        fwrite(ip, "('------ END OF THE -MIRVEN- INPUT FILE ------')");
    }
    // Called on all processes, not just the master, because the orbital records are read inside
    // before the others are sent back.
    if (m.grid3d) plt3d(m, blocks);
    if (master) std::fflush(unit_stream(ip));
}

namespace {

// Works in stages: orbitals and occupations, printed settings, basis functions on the grid, then
// one pass over those functions for each plot. Keeping the functions on COGRID means that just
// three grids of npt values are in memory, however large the basis is.
void plt3d(const Molgrf& m, const std::vector<std::vector<Block>>& blocks) {
    const bool master = PAR.maswrk != 0;
    const int ip = IOFILE.ip, num = INFOA.num;
    if (master)
        fwrite(6, "(/,1X,'----------------------------------------',/,1X,'A CARTESIAN GAUSSIAN MO PLOTTING PROGRAM',"
                  "/,1X,'----------------------------------------')");
    // A request for the total density ends the run here, before any orbital is read.
    if (m.total) {
        if (master) {
            fwrite(6, "(/,1X,'GENERATE TOTAL-DENSITY GRIDS DATA',' FOR 3D CG PROGRAM.')");
            fwrite(6, "(1X,'UNFORTUNATELY, -MOGRID- HAS INCORRECT PROGRAMMING FOR',/,1X,'THE TOTAL ELECTRON "
                      "DENSITY, SO RUN IS HALTED.')");
        }
        abrt();
    }
    const bool natural = WFNOPT.cityp == "GUGA" || WFNOPT.scftyp == "MCSCF";
    const int nplots = m.nplots;
    std::vector<int32_t> nplt(m.nplt, m.nplt + nplots);
    if (master) {
        fwrite(6, "(/,1X,'GENERATE MO GRIDS DATA FOR 3D CG PROGRAM.')");
        fwrite(6, "(1X,'ORBITAL NUMBERS ARE ',10I5)", nplt);
    }
    std::vector<double> vec(size_t(num) * num), occ(num, 0.0);
    if (natural) {
        daread(IOFILE.idaf, IOFILE.dir(), vec.data(), int64_t(num) * num, 19, 0);
        daread(IOFILE.idaf, IOFILE.dir(), occ.data(), num, 21, 0);
    } else {
        daread(IOFILE.idaf, IOFILE.dir(), vec.data(), int64_t(num) * num, 15, 0);
        // Occupations follow from the electron counts: na = 5 and nb = 4 give four orbitals with
        // 2.0, one with 1.0 and zeros after that.
        for (int k = 0; k < num; ++k) occ[k] = k < INFOA.nb ? 2.0 : k < INFOA.na ? 1.0 : 0.0;
    }
    // The other processes leave here, after the record reads. Whatever follows runs on the master
    // alone, so a call that waits for all processes would hang.
    if (!master) return;
    if (natural)
        fwrite(6, "(/,1X,'NATURAL ORBITALS AND NOON ARE READ FROM THE DISK.')");
    else
        fwrite(6, "(/,1X,'HARTREE-FOCK ORBITALS ARE READ FROM THE DISK.')");
    {
        std::vector<int32_t> no;
        std::vector<double> oc;
        // The sign of nplt is kept for the printout but dropped for indexing, and 1 is taken off
        // because occ counts from 0.
        for (int k = 0; k < nplots; ++k) no.push_back(nplt[k]), oc.push_back(occ[std::abs(nplt[k]) - 1]);
        // (3X,5(I7,'=',F7.5)) per line of five.
        for (int k0 = 0; k0 < nplots; k0 += 5) {
            std::string l = "   ";
            for (int k = k0; k < std::min(nplots, k0 + 5); ++k) l += fformat("(I7,'=',F7.5)", {no[k], oc[k]});
            fwrite(6, "(A)", l);
        }
    }

    // Settings, the $MOLGRF group and the plotting box with its origin on a grid point.
    Grid g;
    for (int d = 0; d < 3; ++d) g.n[d] = m.mesh[d];
    for (int e = 0; e < 6; ++e) g.bound[e] = m.bound[e];
    fwrite(6, "(/,1X,'3D MOLGRF OPTION SETTINGS ARE',/,5X,'NATOMS=',I8,5X,'NAOS  =',I8,/,5X,'GRIDS =',3I8,/,5X,"
              "'NPLOTS=',I8,/,5X,'TOTAL =',L8,5X,'CHECK =',L8)",
           INFOA.nat, num, g.n[0], g.n[1], g.n[2], nplots, m.total != 0, m.check != 0);
    fwrite(6, "(5X,'ORBITAL NO.',10I4)", nplt);
    fwrite(ip, "(' $MOLGRF  GRID3D=.TRUE.   NATOMS=',I3,'  NAOS=',I4,/,'          MESH(1)=',I2,',',I2,',',I2,"
               "'  NPLOTS=',I2)",
           INFOA.nat, num, g.n[0], g.n[1], g.n[2], nplots);
    fwrite(ip, "('          NPLT(1)=',10(I4,','))", nplt);
    const std::vector<std::string> lab = atom_labels();
    fwrite(6, "(/,1X,'THE ATOMIC POSITIONS ARE',/,5X,'ATOM',6X,'X',11X,'Y',11X,'Z (BOHRS)')");
    for (int i = 1; i <= INFOA.nat; ++i) fwrite(6, "(5X,A4,3F12.7)", lab[i], INFOA.c[i][0], INFOA.c[i][1], INFOA.c[i][2]);
    // Finds the grid point closest to the coordinate origin. best < 0 marks that no point has been
    // seen yet, and the strict comparison keeps the first of equally close points.
    int origin[3] = {1, 1, 1};
    double best = -1;
    for (int k = 1; k <= g.n[2]; ++k)
        for (int j = 1; j <= g.n[1]; ++j)
            for (int i = 1; i <= g.n[0]; ++i) {
                const double x = g.at(0, i), y = g.at(1, j), z = g.at(2, k);
                const double r2 = x * x + y * y + z * z;
                if (best < 0 || r2 < best) best = r2, origin[0] = i, origin[1] = j, origin[2] = k;
            }
    // Moves the box so that the point found lies exactly at zero. Bounds -3 and 4.4 with 21 points
    // have a step of 0.37; point 9 lies at -0.04, so the box becomes -2.96 to 4.44.
    const double shift[3] = {g.at(0, origin[0]), g.at(1, origin[1]), g.at(2, origin[2])};
    for (int d = 0; d < 3; ++d) g.bound[2 * d] -= shift[d], g.bound[2 * d + 1] -= shift[d];
    fwrite(6, "(/,1X,'PLOTTING AREA:     X         Y         Z',/,1X,'          MIN=(',3F10.3,' )',/,1X,"
              "'          MAX=(',3F10.3,' )')",
           g.bound[0], g.bound[2], g.bound[4], g.bound[1], g.bound[3], g.bound[5]);
    fwrite(6, "(/,1X,'       ORIGIN= ',3(I6,4X))", origin[0], origin[1], origin[2]);
    fwrite(ip, "('          BOUND(1)=',6(F7.3,','),'  $END',/,'----- COORDINATES FOR MOLGRAPH ',39('-'))",
           std::span<const double>(g.bound, 6));
    for (int i = 1; i <= INFOA.nat; ++i)
        fwrite(ip, "(A4,F5.1,3F20.10)", lab[i], double(int(INFOA.zan[i])), INFOA.c[i][0], INFOA.c[i][1],
               INFOA.c[i][2]);
    fwrite(ip, "(70('-'))");
    fwrite(6, "(/,1X,'MOLECULAR BASIS SET (ONLY THE FIRST EIGHT',' CONTRACTIONS FIT ON THE PAGE)',/,5X,'ATOM',1X,"
              "'NSH',1X,'TYPE',8X,'ZETA',8X,'CONTR.COEFS')");
    for (int i = 1; i <= INFOA.nat; ++i)
        for (size_t b = 0; b < blocks[i].size(); ++b) {
            const Block& bl = blocks[i][b];
            for (size_t p = 0; p < bl.ex.size(); ++p) {
                if (p == 0)
                    fwrite(6, "(6X,A4,I3,2X,A4,1X,F15.7,3X,8F11.7)", lab[i], int(b + 1), std::string(1, bl.letter),
                           bl.ex[p], bl.co[p]);
                else
                    fwrite(6, "(20X,F15.7,3X,8F11.7)", bl.ex[p], bl.co[p]);
            }
        }
    fwrite(6, "(/,1X,'THE MO''S TO BE PLOTTED ARE')");
    fwrite(6, "(13X,10(I3,9X))", nplt);
    std::vector<double> noon, row(nplots);
    for (int k = 0; k < nplots; ++k) noon.push_back(occ[std::abs(nplt[k]) - 1]);
    fwrite(6, "(1X,'NOON',2X,10F12.7)", noon);
    for (int mu = 1; mu <= num; ++mu) {
        // Each orbital is a column of num coefficients in vec; orbital and function numbers count
        // from 1, hence both subtractions.
        for (int k = 0; k < nplots; ++k) row[k] = vec[size_t(std::abs(nplt[k]) - 1) * num + mu - 1];
        fwrite(6, "(1X,I4,2X,10F12.7)", mu, row);
    }

    // aogrid: every primitive on PRGRID, every contracted function on COGRID, one record each.
    const int nx = g.n[0], ny = g.n[1], nz = g.n[2];
    const size_t npt = size_t(nx) * ny * nz;
    seqopn(kPrgrid, "PRGRID", "UNKNOWN", false, "UNFORMATTED");
    seqopn(kCogrid, "COGRID", "UNKNOWN", false, "UNFORMATTED");
    seqrew(kPrgrid);
    seqrew(kCogrid);
    // COGRID is filled atom by atom, which need not be the order of the basis functions. This list
    // ties each record to its function number so that the right coefficient is used when the
    // records are read back.
    std::vector<int> order;  // basis function of each COGRID record
    std::vector<double> prim(npt), fun(npt);
    for (int i = 1; i <= INFOA.nat; ++i)
        for (size_t b = 0; b < blocks[i].size(); ++b) {
            const Block& bl = blocks[i][b];
            for (int c = bl.kmin; c <= bl.kmax; ++c) {
                const int* pw = kPow[c];
                const int lmn = pw[0] + pw[1] + pw[2];
                std::fill(fun.begin(), fun.end(), 0.0);
                for (size_t p = 0; p < bl.ex.size(); ++p) {
                    // Taken anew for each component, since components of one shell can differ in
                    // norm.
                    const double norm = cnorm(bl.ex[p], c, false, 0);
                    // at advances with x fastest, then y, then z, the layout that print_grid
                    // expects and in which the amplitudes are written.
                    size_t at = 0;
                    for (int k = 1; k <= nz; ++k)
                        for (int j = 1; j <= ny; ++j)
                            for (int ii = 1; ii <= nx; ++ii, ++at)
                                prim[at] = norm * psi(bl.ex[p], pw[0], pw[1], pw[2], g.at(0, ii) - INFOA.c[i][0],
                                                      g.at(1, j) - INFOA.c[i][1], g.at(2, k) - INFOA.c[i][2], false, 0,
                                                      lmn);
                    sqwrit(kPrgrid, prim.data(), int64_t(npt));
                    // prim already carries its norm and co refers to normalised primitives, so a
                    // plain sum gives the contracted function.
                    for (size_t e = 0; e < npt; ++e) fun[e] += bl.co[p] * prim[e];
                    if (m.check) {
                        fwrite(6, "(/,1X,'GRID FOR SUBSPECIES',I3,' FOR ',I3,'(',F11.5,') OF SHELL',I3,'(',A1,')',"
                                  "', ON ATOM',I3,'(',A4,')')",
                               c - bl.kmin + 1, int(p + 1), bl.ex[p], int(b + 1), std::string(1, bl.letter), i, lab[i]);
                        print_grid(prim, g);
                    }
                }
                sqwrit(kCogrid, fun.data(), int64_t(npt));
                // Pushed once for each record written to COGRID, so the list and the file have to
                // grow together.
                order.push_back(bl.kloc + c - bl.kmin);
                if (m.check) {
                    fwrite(6, "(/,1X,'GRID FOR SUBSPECIES',I3,' OF SHELL',I3,'(',A1,') ON ATOM',I3,'(',A4,')')",
                           c - bl.kmin + 1, int(b + 1), std::string(1, bl.letter), i, lab[i]);
                    print_grid(fun, g);
                }
            }
        }
    seqrew(kPrgrid);

    seqrew(kMogrid);
    const double dx[3] = {(g.bound[1] - g.bound[0]) / (nx - 1), (g.bound[3] - g.bound[2]) / (ny - 1),
                          (g.bound[5] - g.bound[4]) / (nz - 1)};
    std::vector<double> amp(npt);
    for (int p = 0; p < nplots; ++p) {
        // mogrid: the orbital from the contracted functions read back from COGRID.
        const int orb = std::abs(nplt[p]);
        std::fill(amp.begin(), amp.end(), 0.0);
        // Every plot needs all basis functions, so the file is read again from its first record.
        seqrew(kCogrid);
        for (int mu : order) {
            // Only the master is here: a read without the broadcast of sqread.
            if (!sqread_parts(kCogrid, {{fun.data(), int64_t(npt * sizeof(double))}})) {
                lwrite(6, "MIRVEN: THE BASIS FUNCTION GRIDS ON COGRID ARE INCOMPLETE");
                abrt();
            }
            // Each record adds one basis function, weighted by its coefficient in this orbital; mu
            // counts from 1.
            const double c = vec[size_t(orb - 1) * num + mu - 1];
            for (size_t e = 0; e < npt; ++e) amp[e] += c * fun[e];
        }
        // Both start at zero, so lo is never positive and hi never negative. If the deepest
        // negative value outweighs the highest positive one the orbital is flipped: a range of
        // -0.8 to 0.5 becomes -0.5 to 0.8.
        double lo = 0, hi = 0;
        for (double v : amp) lo = std::min(lo, v), hi = std::max(hi, v);
        if (-lo > hi) {
            for (double& v : amp) v = -v;
            fwrite(6, "(1X,'AUTOMATIC ORBITAL PHASE CHANGE PERFORMED FOR',' ORBITAL',I5)", orb);
        }
        // Comes after the automatic change, so a negative number in nplt makes the larger lobe
        // negative whatever sign the stored orbital had.
        if (nplt[p] < 0) {
            for (double& v : amp) v = -v;
            fwrite(6, "(1X,'REQUESTED PHASE CHANGE MADE FOR ORBITAL',I5)", orb);
        }
        if (m.check) {
            fwrite(6, "(/,1X,'AMPLITUDE GRID FOR MOLECULAR ORBITAL',I4,/,1X,'          NOON =',F10.5)", orb,
                   occ[orb - 1]);
            print_grid(amp, g);
            fwrite(6, "(1X,5I10)", nplt);
            fwrite(6, "(1X,5F10.5)", noon);
        }
        // Taken again because the flips above may have swapped and negated the extremes.
        lo = *std::min_element(amp.begin(), amp.end());
        hi = *std::max_element(amp.begin(), amp.end());
        const double box[3] = {g.bound[1] - g.bound[0], g.bound[3] - g.bound[2], g.bound[5] - g.bound[4]};
        const int32_t orbno = orb, n3[3] = {nx, ny, nz};
        const double noonk = occ[orb - 1];
        int32_t idx[6];
        for (int d = 0; d < 3; ++d) {
            // The box was shifted to put a grid point at zero, so this quotient is a whole number
            // up to rounding, which lround removes. For a lower bound of -2.96, a step of 0.37 and
            // 21 points, i0 = -8 and the index range is -9 to 11, again 21 values.
            const int i0 = int(std::lround(g.bound[2 * d] / dx[d]));
            idx[2 * d] = i0 - 1;
            idx[2 * d + 1] = g.n[d] + i0 - 2;
        }
        // The pieces in one call form one record, with lengths in bytes: 24 for three doubles, 12
        // for three 32-bit integers. A reader of the file depends on these three header records
        // and their order.
        sqwrit_parts(kMogrid, {{box, 24}, {&orbno, 4}});
        sqwrit_parts(kMogrid, {{n3, 12}, {&noonk, 8}});
        sqwrit_parts(kMogrid, {{idx, 24}});
        // Each amplitude is a record of its own, so a 21 x 21 x 21 grid adds 9261 records per
        // plot.
        for (size_t e = 0; e < npt; ++e) sqwrit(kMogrid, &amp[e], 1);
        fwrite(6, "(/,1X,'PLOT ',I2,' (ORBITAL NO.',I4,' NOON=',F10.5,')',/,1X,'ORBITAL AMPLITUDE MINIMUM,MAXIMUM=',"
                  "2F12.6)",
               p + 1, orb, noonk, lo, hi);
    }
    seqrew(kCogrid);
    seqrew(kMogrid);
    // The two scratch files are deleted once the last plot is done, while MOGRID is left rewound
    // and open.
    seqclo(kPrgrid, "DELETE");
    seqclo(kCogrid, "DELETE");
    fwrite(6, "(/,1X,'EXITING PROGRAM MIRVEN NORMALLY')");
}

}  // namespace

}  // namespace korvid
