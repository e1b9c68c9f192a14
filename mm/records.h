// Shared records of the molecular-mechanics package: structure, topology, parameter tables, the
// assigned terms and the energy accumulators. Arrays are 1-based (slot 0 unused) so that atom,
// bond and table numbers read as they print.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/lazy_table.h"
#include "core/records/qmmm.h"
#include "core/zero_pages.h"

namespace korvid {

constexpr int MAXATM = 1000;   // atoms
constexpr int MAXVAL = 6;      // bonded atoms per atom
constexpr int MAXBND = 2000;   // bonds
constexpr int MAXANG = 4000;   // angles
constexpr int MAXTORS = 8000;  // torsions
constexpr int MAXKEY = 5000;   // keyword lines
constexpr int MAXTYP = 500;    // atom types
constexpr int MAXCLASS = 250;  // atom classes
constexpr int MAXGRP = 100;    // atom groups
constexpr int MAXRING = 500;   // rings of each size
constexpr int MAXIMP = 8000;   // improper terms

// The structure: coordinates in Angstrom, atom count, force-field atom type.
struct Atomst {
    std::array<double, MAXATM + 1> x{}, y{}, z{};
    int32_t n = 0;
    std::array<int32_t, MAXATM + 1> type{};
};
inline Atomst ATOMST;

// Each atom's force-field identity.
struct Atmtyp {
    std::array<double, MAXATM + 1> mass{};
    std::array<int32_t, MAXATM + 1> tag{};  // atom number as read
    std::array<int32_t, MAXATM + 1> cls{};
    std::array<int32_t, MAXATM + 1> atomic{};
    std::array<int32_t, MAXATM + 1> valence{};
    LazyTable<std::string, MAXATM + 1> name;      // 10 characters
    LazyTable<std::string, MAXATM + 1> describe;  // 20 characters
};
inline Atmtyp ATMTYP;

// Bonded, 1-3 and 1-4 neighbours.
struct Couple {
    std::array<int32_t, MAXATM + 1> n12{};
    std::array<std::array<int32_t, MAXVAL + 1>, MAXATM + 1> i12{};
    std::array<std::vector<int32_t>, MAXATM + 1> i13, i14;
};
inline Couple COUPLE;

struct Titles {
    int32_t ltitle = 0;
    std::string title = std::string(80, ' ');
};
inline Titles TITLES;

// Names of a stand-alone run: cycle count, directory end, base length, file name, output name.
struct Files {
    int32_t nprior = 0, ldir = 0, leng = 0;
    std::string filename = std::string(60, ' '), outfile = std::string(60, ' ');
};
inline Files FILES;

// Command-line arguments 0 to 20 (0 the program's name) and whether each is still to be handed out.
constexpr int MAXARG = 20;
struct Argue {
    int32_t narg = 0;
    std::array<bool, MAXARG + 1> listarg{};
    std::array<std::string, MAXARG + 1> arg{};
};
inline Argue ARGUE;

// The CPU time (seconds) recorded by setime.
struct Chrono {
    double cputim = 0;
};
inline Chrono CHRONO;

// Keyword lines of the run.
struct Keys {
    int32_t nkey = 0;
    std::vector<std::string> keyline;  // 0-based, 80 characters each
};
inline Keys KEYS;

struct Iounit {
    int32_t iout = 6;
    int32_t input = 5;
};
inline Iounit IOUNIT;

struct Inform {
    bool verbose = false, debug = false, abort = false;
};
inline Inform INFORM;

struct Outputt {
    bool archive = true;  // versions switch
    bool savecycle = false;
    std::string coordtype = "none";
};
inline Outputt OUTPUTT;

// Active atoms.
struct Usage {
    int32_t nuse = 0;
    std::array<bool, MAXATM + 1> use{};
};
inline Usage USAGE;

// Atom groups and their pair weights.
struct Group {
    std::array<std::array<double, MAXGRP + 1>, MAXGRP + 1> wgrp{};
    std::array<int32_t, MAXGRP + 1> grpnum{};
    int32_t ngrp = 0;
    std::array<int32_t, MAXATM + 1> grplist{};  // internal group of each atom
    bool use_group = false;
};
inline Group GROUP;

struct Bond {
    std::array<double, MAXBND + 1> bk{}, bl{};
    int32_t nbond = 0;
    std::array<std::array<int32_t, 2>, MAXBND + 1> ibnd{};
};
inline Bond BOND;

struct Angle {
    std::array<double, MAXANG + 1> anat{}, acon{};
    int32_t nangle = 0;
    std::array<std::array<int32_t, 4>, MAXANG + 1> iang{};
    std::array<bool, MAXANG + 1> angin{};  // in-plane flag
};
inline Angle ANGLE;

// The large tables below are fixed arrays, constant-initialised: every process of every run (the
// data servers too) would otherwise allocate and fill some 10 MB of them before main.
// Torsions: per periodicity amplitude, phase (degrees), cosine and sine of the phase.
struct Fourier {
    double v = 0, phase = 0, c = 1, s = 0;
};
struct Torst {
    std::array<std::array<Fourier, 7>, MAXTORS + 1> t{};
    int32_t ntors = 0;
    std::array<std::array<int32_t, 4>, MAXTORS + 1> itors{};
};
inline constinit Torst TORST;

// Each atom's bonds and centred angles.
struct Atmlst {
    std::array<std::array<int32_t, MAXVAL + 1>, MAXATM + 1> bndlist{};
    std::array<std::vector<int32_t>, MAXATM + 1> anglist;
};
inline Atmlst ATMLST;

// Molecules: each molecule's atoms (ascending) in kmol from imol[m][0] to imol[m][1].
struct Molcul {
    int32_t nmol = 0;
    std::array<int32_t, MAXATM + 1> molcule{};
    std::array<double, MAXATM + 1> molmass{};
    double totmass = 0;
    std::array<int32_t, MAXATM + 1> kmol{};
    std::array<std::array<int32_t, 2>, MAXATM + 1> imol{};
};
inline Molcul MOLCUL;

// 3- to 6-membered rings.
struct Ring {
    std::vector<std::array<int32_t, 3>> r3;
    std::vector<std::array<int32_t, 4>> r4;
    std::vector<std::array<int32_t, 5>> r5;
    std::vector<std::array<int32_t, 6>> r6;
};
inline Ring RING;

// Geometric restraints: basin, wall, position, distance and torsion restraints (at most MAXFIX
// of each kind).
constexpr int MAXFIX = 500;
struct Restrn {
    double depth = 0, width = 0, rwall = 0;
    std::vector<std::array<double, 4>> xyzpos;  // target x, y, z and force constant
    std::vector<int32_t> ipfix;
    std::vector<std::array<double, 3>> dfix, tfix;  // lower, upper target and force constant
    std::vector<std::array<int32_t, 2>> idfix;
    std::vector<std::array<int32_t, 4>> itfix;
    bool use_basin = false, use_wall = false;
};
inline Restrn RESTRN;

// The atoms that move in a rotation about one bond.
struct Rotatet {
    int32_t nrot = 0;
    std::vector<int32_t> rot;
};
inline Rotatet ROTATET;

// Mutated atoms: the coupling parameter, each mutation's atom with its initial (lambda 0) and
// final (lambda 1) type and class, and a per-atom flag.
struct Mutant {
    double lambda = 0;
    int32_t nmut = 0;
    std::array<int32_t, MAXATM + 1> imut{}, type0{}, class0{}, type1{}, class1{};
    std::array<bool, MAXATM + 1> mut{};
};
inline Mutant MUTANT;

// Dynamics state: per atom the velocity (Angstrom/s), the current and the previous acceleration.
struct Moldyn {
    std::array<std::array<double, 3>, MAXATM + 1> v{}, a{}, aold{};
};
inline constinit Moldyn MOLDYN;

// Distance constraints of dynamics: target distance and atom pair of each, whether the pair lies
// in different molecules (minimum image), and the RATTLE switch.
constexpr int MAXFIX_RATTLE = 2000;
struct Shake {
    std::vector<double> krat;
    std::vector<std::array<int32_t, 2>> irat;
    std::vector<bool> ratimage;
    bool use_rattle = false;
};
inline Shake SHAKE;

// One switch per potential term, in the energy-component order (slot 20 generalized Born, 23 pi).
enum Term : int {
    T_BOND = 1, T_ANGLE, T_STRBND, T_UREY, T_ANGANG, T_OPBEND, T_IMPROP, T_IMPTOR, T_TORSION, T_STRTOR,
    T_TORTOR, T_VDW, T_CHARGE, T_CHGDPL, T_DIPOLE, T_MPOLE, T_POLAR, T_RXNFLD, T_SOLV, T_BORN, T_GEOM,
    T_EXTRA, T_ORBIT
};
struct Potent {
    std::array<bool, 24> use{};
};
inline Potent POTENT;

struct Bndpot {
    double bndunit = 1.0, cbnd = 0.0, qbnd = 0.0;
    std::string bndtyp = "TAYLOR";
};
inline Bndpot BNDPOT;

struct Angpot {
    double angunit = 3.0461741978670857e-4, cang = 0, qang = 0, pang = 0, sang = 0;
    double aaunit = 3.0461741978670857e-4, opbunit = 3.0461741978670857e-4, stbnunit = 1.0;
    std::string angtyp = "HARMONIC";
};
inline Angpot ANGPOT;

struct Urypot {
    double ureyunit = 1.0;
};
inline Urypot URYPOT;

struct Torpot {
    double torsunit = 1.0, storunit = 1.0;
};
inline Torpot TORPOT;

struct Vdwpot {
    double aterm = 0, bterm = 0, cterm = 0, v14scale = 1.0;
    int32_t v2scale = 1, v3scale = 1, v4scale = -1;
    std::string vdwtyp = "LENNARD-JONES", radtyp = "R-MIN", radsiz = "RADIUS", radrule = "ARITHMETIC",
                epsrule = "GEOMETRIC", gausstyp = "NONE";
    std::array<double, 5> ga{}, gb{};  // Gaussian coefficients 1..4
    int32_t ngauss = 0;
};
inline Vdwpot VDWPOT;

struct Electr {
    double dielec = 1.0, c14scale = 1.0;
    int32_t c2scale = 1, c3scale = 1, c4scale = -1, neutnbr = 0, neutcut = 0;
};
inline Electr ELECTR;

struct Polpot {
    double poleps = 0.000001, pdamp = 1.662, pdamp2 = 1.0;
    std::string poltyp = "MUTUAL";
};
inline Polpot POLPOT;

struct Rxnpot {
    double rfsize = 1000000.0, rfbulkd = 80.0;
    int32_t rfterms = 1;
};
inline Rxnpot RXNPOT;

// Parameter tables; an empty key ends a keyed table.
struct Katoms {
    std::array<double, MAXTYP + 1> weight{};
    std::array<int32_t, MAXTYP + 1> atmcls{}, atmnum{}, ligand{};
    LazyTable<std::string, MAXTYP + 1> symbol, describe;
};
inline Katoms KATOMS;

struct BondEntry {
    std::string key;
    double k = 0, len = 0;
};
struct AngleEntry {
    std::string key;
    double k = 0;
    std::array<double, 3> ang{};
};
struct TorsEntry {
    std::string key;
    std::array<double, 7> v{}, ph{};  // by periodicity 1..6
};
struct ImpropEntry {
    std::string key;
    double k = 0, ang = 0;
};
struct PairEntry {  // VDWPR, HBOND, DIPOLE, PIBOND, OPBEND, STRTORS: two or three values
    std::string key;
    std::array<double, 3> v{};
};
struct TripleEntry {  // UREYBRAD
    std::string key;
    double k = 0, d = 0;
};
struct MultiEntry {
    std::string key;
    std::array<double, 13> pole{};
    std::string frame;
};
// A keyed table: entries from the first, at most cap of them.
template <class E>
struct Keyed {
    size_t cap = 0;
    std::vector<E> e;
    explicit Keyed(size_t c = 0) : cap(c) {}
};

struct Params {
    // per class
    std::array<std::array<double, 3>, MAXCLASS + 1> vdw{}, stbn{}, anan{}, piatom{};
    std::array<double, MAXTYP + 1> chg{}, polr{};
    std::array<int32_t, MAXTYP + 1> biotyp{};
    Keyed<PairEntry> vdwpr{200}, hbond{200};
    Keyed<BondEntry> bond[4] = {Keyed<BondEntry>{300}, Keyed<BondEntry>{100}, Keyed<BondEntry>{100},
                                Keyed<BondEntry>{100}};  // general, 5-, 4-, 3-ring
    Keyed<AngleEntry> angle[4] = {Keyed<AngleEntry>{800}, Keyed<AngleEntry>{200}, Keyed<AngleEntry>{100},
                                  Keyed<AngleEntry>{100}};
    Keyed<PairEntry> opbend{200};
    Keyed<TripleEntry> urey{200};
    Keyed<ImpropEntry> improp{200};
    Keyed<TorsEntry> imptors{200};
    Keyed<TorsEntry> tors[3] = {Keyed<TorsEntry>{1500}, Keyed<TorsEntry>{600}, Keyed<TorsEntry>{100}};  // general, 5, 4
    Keyed<PairEntry> strtors{50};
    Keyed<PairEntry> dipole[4] = {Keyed<PairEntry>{300}, Keyed<PairEntry>{100}, Keyed<PairEntry>{100},
                                  Keyed<PairEntry>{100}};
    Keyed<MultiEntry> multi{500};
    Keyed<PairEntry> pibond{100};
    std::string forcefield;
};
inline Params PARAMS;

// Improper dihedral and improper torsion terms.
struct Improp {
    std::array<double, MAXIMP + 1> kprop{}, vprop{};
    int32_t niprop = 0;
    std::array<std::array<int32_t, 4>, MAXIMP + 1> iiprop{};
};
inline constinit Improp IMPROP;
struct Imptor {
    std::array<std::array<Fourier, 4>, MAXIMP + 1> t{};
    int32_t nitors = 0;
    std::array<std::array<int32_t, 4>, MAXIMP + 1> iitors{};
};
inline constinit Imptor IMPTOR;

// The cross terms built from the parameter tables: stretch-bend (angle, bond a-b, bond b-c),
// Urey-Bradley (the two ends of an angle), angle-angle (two angles at one centre), out-of-plane
// bending (an angle whose fourth atom is bent out of the plane) and stretch-torsion (torsion,
// central bond; 1-, 2- and 3-fold constants).
struct Strbnd {
    std::vector<double> ksb;
    std::vector<std::array<int32_t, 3>> isb;
    int32_t nstrbnd = 0;
};
inline Strbnd STRBND;
struct Urey {
    std::vector<double> uk, ul;
    std::vector<std::array<int32_t, 2>> iury;
    int32_t nurey = 0;
};
inline Urey UREY;
struct Angang {
    std::vector<double> kaa;
    std::vector<std::array<int32_t, 2>> iaa;
    int32_t nangang = 0;
};
inline Angang ANGANG;
struct Opbend {
    std::vector<double> kopb;
    std::vector<int32_t> iopb;
    int32_t nopbend = 0;
};
inline Opbend OPBEND;
struct Strtor {
    std::vector<std::array<double, 3>> kst;
    std::vector<std::array<int32_t, 2>> ist;
    int32_t nstrtor = 0;
};
inline Strtor STRTOR;

// The pi system: its atoms (ascending), the three atoms fixing each p-orbital plane, its bonds
// (bond number, positions of the two atoms in the atom list) and the torsions about them
// (torsion number, position of the central pi bond); the pi parameters of its atoms (electrons,
// ionisation and one-centre repulsion in hartree, filled orbitals) and the base values of the
// rescaled bond and torsion parameters; the bond orders of the last pi-SCF.
constexpr int MAXPI = 50, MAXPIB = 60, MAXPIT = 200;
struct Pistuf {
    int32_t norbit = 0;
    std::array<int32_t, MAXPI + 1> iorbit{};
    std::array<std::array<int32_t, 3>, MAXPI + 1> piperp{};
    int32_t nbpi = 0;
    std::array<std::array<int32_t, 3>, MAXPIB + 1> bpi{};
    int32_t ntpi = 0;
    std::array<std::array<int32_t, 2>, MAXPIT + 1> tpi{};
    std::array<bool, MAXATM + 1> listpi{};
};
inline Pistuf PISTUF;
struct Picalc {
    std::array<double, MAXPI + 1> q{}, w{}, em{};
    int32_t nfill = 0;
};
inline Picalc PICALC;
struct Piterm {
    std::array<double, MAXPIB + 1> bkpi{}, blpi{}, kslope{}, lslope{};
    std::array<double, MAXPIT + 1> torsp2{};
};
inline Piterm PITERM;
struct Pibond {
    std::array<double, MAXPIB + 1> pbpl{}, pnpl{};
};
inline Pibond PIBOND;

// Energy components (kcal/mol), their derivatives, interaction counts and the per-atom partition.
constexpr int NCOMP = 22;
struct Energi {
    std::array<double, NCOMP + 1> e{};
};
inline Energi ENERGI;
struct Deriv {
    ZeroTable<std::array<double, 3>> d[NCOMP + 1];
    Deriv() {
        for (auto& a : d) a.resize(MAXATM + 1);
    }
};
inline Deriv DERIV;
// The Hessian rows of the current atom: h[r][k][c] is the second derivative of the energy with
// respect to coordinate r (x, y, z) of the current atom and coordinate c of atom k.
struct Hessn {
    std::array<ZeroTable<std::array<double, 3>>, 3> h;
    Hessn() {
        for (auto& a : h) a.resize(MAXATM + 1);
    }
};
inline Hessn HESSN;
struct Action {
    std::array<int32_t, NCOMP + 1> n{};
};
inline Action ACTION;
struct Analyz {
    // Every component's row of atoms in one table, a[c][i]: mapped zero pages that only an
    // analysis touches (rows of their own are small enough to come from calloc, which clears
    // them at start-up).
    struct Rows {
        ZeroTable<double> v = ZeroTable<double>(size_t(NCOMP + 1) * (MAXATM + 1));
        double* operator[](size_t c) { return v.data() + c * (MAXATM + 1); }
        const double* operator[](size_t c) const { return v.data() + c * (MAXATM + 1); }
    } a;
};
inline Analyz ANALYZ;

// Cutoff and taper distances (a taper below 1 is read as a fraction of its cutoff).
struct Cutoff {
    double vdwcut = 1.0e8, vdwtaper = 0.9, chgcut = 1.0e8, chgtaper = 0.65, dplcut = 1.0e8, dpltaper = 0.75;
    bool use_lights = false;
    double hesscut = 0.0;
};
inline Cutoff CUTOFF;

// The window of the interaction class last passed to switch_: the taper polynomial c0..c5
// and the additive polynomial f0..f7 of the charge terms.
struct Shunt {
    double off = 0, off2 = 0, cut = 0, cut2 = 0;
    std::array<double, 6> c{};
    std::array<double, 8> f{};
};
inline Shunt SHUNT;

// Van der Waals pair tables by class (indexed [k * (MAXCLASS + 1) + i]), reduction and sites.
struct Vdw {
    std::array<double, size_t(MAXCLASS + 1) * (MAXCLASS + 1)> radmin{}, epsilon{}, radhbnd{}, epshbnd{};
    std::array<double, MAXATM + 1> kred{};
    std::array<int32_t, MAXATM + 1> ired{};
    int32_t nvdw = 0;
    std::array<int32_t, MAXATM + 1> ivdw{};
    static size_t at(int k, int i) { return size_t(k) * (MAXCLASS + 1) + size_t(i); }
};
inline constinit Vdw VDW;

// Partial-charge sites: charge, atom, neighbour (exclusion) site and neutral-group (cutoff) site.
struct Charge {
    std::array<double, MAXATM + 1> pchg{};
    int32_t nion = 0;
    std::array<int32_t, MAXATM + 1> iion{}, jion{}, kion{};
};
inline Charge CHARGE;

// Bond dipoles: moment (debye, from the first atom toward the second), position along the bond.
struct Dipolet {
    std::array<double, MAXBND + 1> bdpl{}, sdpl{};
    int32_t ndipole = 0;
    std::array<std::array<int32_t, 2>, MAXBND + 1> idpl{};
};
inline constinit Dipolet DIPOLET;

// The periodic box.
struct Boxes {
    double xbox = 0, ybox = 0, zbox = 0, alpha = 0, beta = 0, gamma = 0;
    double xbox2 = 0, ybox2 = 0, zbox2 = 0, box34 = 0;
    double beta_sin = 1, beta_cos = 0, gamma_sin = 1, gamma_cos = 0, beta_term = 0, gamma_term = 1;
    bool orthogonal = false, monoclinic = false, triclinic = false, octahedron = false;
    std::string spacegrp = std::string(10, ' ');
};
inline Boxes BOXES;

constexpr int MAXCELL = 500;
struct Cell {
    double xcell = 0, ycell = 0, zcell = 0, xcell2 = 0, ycell2 = 0, zcell2 = 0;
    int32_t ncell = 0;
    std::array<std::array<int32_t, 3>, MAXCELL + 1> icell{};
};
inline Cell CELL;

struct Bound {
    bool use_bounds = false, use_image = false, use_replica = false;
};
inline Bound BOUND;

// Method-of-lights tables (1-based): per site its windows of sorted positions along x, y, z;
// per sorted position the entry there; per entry its sorted position along each axis.
struct Light {
    int32_t nlight = 0;
    std::vector<int32_t> kbx, kby, kbz, kex, key, kez;
    std::vector<int32_t> locx, locy, locz;  // entry at each sorted position
    std::vector<int32_t> rgx, rgy, rgz;     // sorted position of each entry
};
inline Light LIGHT;

// Atomic multipole sites: local and global components (charge; dipole x, y, z; quadrupole by
// rows), the derivatives of the global components with respect to the frame atoms' coordinates
// (component fastest, then frame atom: site, z-axis, x-axis atom; then coordinate), and per site
// its atom, component count (0, 1, 4 or 13), frame atoms and frame type.
// The one object of this record has static storage, so its plain arrays start as zeros without
// an initialiser (one would make every process write them at start-up).
struct Mpole {
    std::array<std::array<double, 13>, MAXATM + 1> pole, rpole;
    ZeroTable<std::array<double, 117>> dpole = ZeroTable<std::array<double, 117>>(MAXATM + 1);
    int32_t npole = 0;
    std::array<int32_t, MAXATM + 1> ipole, polsiz, zaxis, xaxis;
    std::array<std::string, MAXATM + 1> polaxe{};
};
inline Mpole MPOLE;
// Polarizable sites, indexed like the multipole sites: polarizability (cubic Angstrom), damping
// factor, induced dipole (electron Angstrom) and the number of sites with a polarizability.
struct Polar {
    std::array<double, MAXATM + 1> polarity{}, pdamp{};
    std::array<std::array<double, 3>, MAXATM + 1> uind{};
    int32_t npolar = 0;
};
inline Polar POLAR;

// Intermolecular part of the non-bonded energy; net charge and dipole moment (debye).
struct Intert {
    double einter = 0;
};
inline Intert INTERT;

// The temperature and pressure bath: target temperature (K) and pressure (atm), the two coupling
// times (ps), the compressibility, and the isothermal and isobaric switches (nothing sets them
// in a QM/MM run).
struct Bath {
    double kelvin = 0, atmsph = 0, tautemp = 0, taupres = 0, compress = 0;
    bool isothermal = false, isobaric = false;
};
inline Bath BATH;
// The diagonal xx, yy, zz of the internal virial of the MM terms (kcal/mol), formed by the
// first-derivative forms under the isobaric switch. It is a record of its own: the SCF's
// virial-scaling words must not be overwritten by MM sums.
struct MmVirial {
    std::array<double, 3> vir{};
};
inline MmVirial MMVIRIAL;
struct Moment {
    double netchg = 0, xdpl = 0, ydpl = 0, zdpl = 0;
};
inline Moment MOMENT;

// Minimiser settings; zero (and -1 for the two intervals) lets the minimiser choose its default.
struct Minima {
    double fctmin = 0, hguess = 0;
    int32_t maxiter = 0, nextiter = 0, iprint = -1, iwrite = -1;
};
inline Minima MINIMA;
// Line-search settings; zero lets the caller choose its default.
struct Linmin {
    double cappa = 0, stpmin = 0, stpmax = 0, angmax = 0;
    int32_t intmax = 0;
};
inline Linmin LINMIN;

// The total MM gradient of every atom of the last relaxed structure (kcal/mol/Angstrom, 3 per
// atom from index 0) and whether that relaxation reached its criterion.
struct Tgrad {
    std::vector<double> g;
    bool converged = false;
};
inline Tgrad TGRAD;

// The Z-matrix of the MM model: per atom the bond length (Angstrom), bond angle and third
// coordinate (degrees: a dihedral when the chirality value is 0, else a second bond angle), and
// iz[i] = {_, first, second, third defining atom, chirality value}.
struct Zcoord {
    std::array<double, MAXATM + 1> zbond{}, zang{}, ztors{};
    std::array<std::array<int32_t, 5>, MAXATM + 1> iz{};
};
inline Zcoord ZCOORD;
// Ring closures of the Z-matrix: bonds to add and bonds to delete (pairs from index 1).
constexpr int MAXCLOSE = 1000;
struct Zclose {
    int32_t nadd = 0;
    std::array<std::array<int32_t, 2>, MAXCLOSE + 1> iadd{};
    int32_t ndel = 0;
    std::array<std::array<int32_t, 2>, MAXCLOSE + 1> idel{};
};
inline Zclose ZCLOSE;
// A biopolymer sequence: residues, chains (first and last residue of each), residue types (the
// position of the code in the residue-code table), one-letter codes and chain names.
constexpr int MAXRES = 500;
struct Sequen {
    int32_t nseq = 0, nchain = 0;
    std::array<std::array<int32_t, 2>, MAXRES + 1> ichain{};
    std::array<int32_t, MAXRES + 1> seqtyp{};
    std::array<char, MAXRES + 1> seq{};
    std::array<char, MAXRES + 1> chnnam{};
};
inline Sequen SEQUEN;
// Torsional coordinates of an internal-coordinate optimisation: values (radians) and the
// Z-matrix line each belongs to.
struct Omega {
    int32_t nomega = 0;
    std::array<double, MAXATM + 1> dihed{};
    std::array<int32_t, MAXATM + 1> zline{};
    std::array<std::array<int32_t, 2>, MAXATM + 1> iomega{};  // the rotatable bond, moving side first
};
inline Omega OMEGA;
// Scale factors of the optimisation variables (from index 1) and whether they are set.
struct Scales {
    std::array<double, 3 * MAXATM + 1> scale{};
    bool set_scale = false;
};
inline Scales SCALES;

// Superposition pairs: the weight of each fitted pair, their count (0 until a fit is set up) and
// for each pair the atom of the first and of the second structure (all from index 1).
constexpr int MAXALIGN = 1000;
struct Align {
    std::array<double, MAXALIGN + 1> wfit{};
    int32_t nfit = 0;
    std::array<std::array<int32_t, 2>, MAXALIGN + 1> ifit{};
};
inline Align ALIGN;
// Potential smoothing and density annealing: per-atom mean squared Gaussian widths, the
// deformation and the diffusion coefficients of the terms; the smoothing and annealing switches.
struct Warp {
    std::array<double, MAXATM + 1> m2{};
    double deform = 0.0, difft = 0.000156, diffv = 0.0014, diffi = 0.0225, difftors = 0.0225, diffvdw = 1.0,
           diffc = 1.0;
    bool use_smooth = false, use_dem = false;
};
inline Warp WARP;

// Protein Data Bank records: coordinates, count, residue number (0 for HETATM), connections
// (at most 6 record numbers each), the record of each model atom, record type (6 characters),
// atom name (4) and residue name (3); all from index 1.
constexpr int MAXPDB = 1000;
struct Pdb {
    std::array<double, MAXPDB + 1> xpdb{}, ypdb{}, zpdb{};
    int32_t npdb = 0;
    std::array<int32_t, MAXPDB + 1> resnum{}, npdb12{};
    std::array<std::array<int32_t, 7>, MAXPDB + 1> ipdb12{};
    std::array<int32_t, MAXATM + 1> pdblist{};
    LazyTable<std::string, MAXPDB + 1> pdbtyp, atmnam, resnam;
};
inline Pdb PDB;

// Distance geometry: the bounds matrix (MAXGEO x MAXGEO, column-major from index 0; for atoms
// i < j the element (i, j) is the upper and (j, i) the lower bound), hard-sphere radii, chirality
// constraints with their target volumes, the expansion/compaction index of the last structure,
// the path-length scale and the mirror-image and annealing switches.
constexpr int MAXGEO = 500;
struct Disgeo {
    ZeroTable<double> bnd = ZeroTable<double>(size_t(MAXGEO) * MAXGEO);
    std::array<double, MAXATM + 1> georad{}, vchir{};
    double compact = 0, pathmax = 0;
    int32_t nchir = 0;
    std::array<std::array<int32_t, 4>, MAXATM + 1> ichir{};
    bool use_invert = false, use_anneal = false;
    double& b(int i, int j) { return bnd[size_t(i - 1) + size_t(j - 1) * MAXGEO]; }
};
inline Disgeo DISGEO;
// The reference structure kept for superposition.
struct Refert {
    int32_t nref = 0;
    std::array<double, MAXATM + 1> xref{}, yref{}, zref{};
};
inline Refert REFERT;

// Rigid bodies: each atom's position in its group's principal-axis frame, and each group's
// centre of mass (Angstrom) and Euler angles phi, theta, psi (radians), from index 1.
struct Rigid {
    std::array<double, MAXATM + 1> xrb{}, yrb{}, zrb{};
    std::array<std::array<double, 6>, MAXGRP + 1> rbc{};
};
inline Rigid RIGID;
// Derivatives of each energy component (1..22) with respect to each rotatable torsion.
constexpr int MAXROT = 500;
struct Domega {
    std::array<std::array<double, MAXROT + 1>, 23> d{};
};
inline Domega DOMEGA;

}  // namespace korvid
