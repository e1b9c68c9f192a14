// What the files of the fragment molecular orbital area share: the driver's keywords, the pool
// array access, the readers, the tables and the n-mer builder.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/pool.h"
#include "core/records/fmoinf.h"
#include "core/run.h"
#include "core/word.h"

namespace korvid {

// List-directed and formatted lines of the master (every process meets the same conditions, as
// they share the deck and the tables).
template <class... A>
void fmo_say(const A&... items) {
    if (PAR.maswrk) lwrite(6, items...);
}
template <class... A>
void fmo_fsay(std::string_view format, const A&... items) {
    if (PAR.maswrk) fwrite(6, format, items...);
}

// ---------------------------------------------------------------- Pool arrays of FMOPNT
inline int32_t* fmo_i(int w) { return FMCOM.ix(FMOPNT[w]); }
inline double* fmo_d(int w) { return FMCOM.x(FMOPNT[w]); }
inline Word8* fmo_w(int w) { return reinterpret_cast<Word8*>(FMCOM.x(FMOPNT[w])); }

// Lays out one reservation of the pool: arrays take their words in the order asked for, and
// reserve() takes the whole block at once.
class PoolLayout {
  public:
    PoolLayout();
    int64_t ints(int64_t n);  // 32-bit integers, two to a word
    int64_t dbls(int64_t n);  // doubles or 8-character words
    int64_t reserve();        // returns the words taken
    int64_t words() const { return next_ - first_; }

  private:
    int64_t first_, next_;
};

// ---------------------------------------------------------------- Keywords held by the driver
inline constexpr int NELEM = 137;
struct FmoKeys {
    // $FMO
    int32_t nacut = 0;
    int32_t modmol = 0;
    double orshft = 1.0e6;
    std::array<int32_t, 5> nbody{-1, -1, -1, -1, -1};
    int32_t corrflag = 0;
    int32_t dimchg = 0;
    std::array<int32_t, 5> iexcit{};
    double exfid = 0;
    std::vector<int32_t> mplevl;  // per layer
    std::vector<Word8> dfttyp, scftyp, cityp, cctyp, tddft;  // per layer
    std::vector<int32_t> molfrg, nopfrg;                     // per fragment
    // $FMOPRP
    std::array<int32_t, 10> mconv{};
    std::array<int32_t, 2> ncvscf{9999, 9999};
    std::array<double, 3> prtdst{0.0, 0.5, 0.6};
    std::vector<int32_t> ijvec, ngrfmo, mannod, mconfg, ibfcon, mapcon, loadbf, loadgr;
    int32_t naodir = 0;
    std::array<int32_t, 3> ngrid{};
    std::array<double, NELEM + 1> vdwrad{};  // by atomic number, angstrom as read, bohr after set-up
    double grdpad = 2.0;
    int32_t npcmit = 30;
    double cnvpcm = 1.0e-7;
    double pcmoff = 0;
    int32_t imect = 4;
    int32_t n0bda = 0;
    int32_t bdaslot = 0;  // the scan point of the pass that runs (0-based)
    std::vector<double> r0bda, e0bda, efmo0, epl0ds;
    std::array<double, 4> eint0{};
    std::array<double, 3> rappri{};
    int32_t irestl = 0;
    int32_t grdrst = 0;  // IREST held 1024: restart the gradient from dimers
    // The integral label size and in-memory capacity of $INTGRL, kept while n-mers resize them.
    int32_t labsiz0 = 1;
    int64_t nintic0 = 0;
    // What the set-up derives for the steps.
    int32_t stone = 0;        // the deck holds $STONE
    int32_t hastd = 0;        // some layer runs TDDFT (the TDDFT summary)
    int32_t estri = 0;        // electrostatic trimers
    int32_t loadsw = 0;       // groups take n-mers from a shared counter, heavy ones by the load settings
    int32_t mulliken = 0;     // Mulliken charges are printed
    int32_t nmom = 0;         // moment components per fragment
    int32_t centre = -1;      // centre of the moments: -1 none, 0 mass, 1 charge
    std::array<double, 3> center{};
    std::vector<Word8> lmonames;  // hybrid-orbital set names
    std::vector<int32_t> layflg;  // per layer: 1 correlated beyond MP2, 2 MCSCF
    std::vector<int32_t> lenfrg, iordim, iortri, mastid;
    int64_t edim_at = 0, dist_at = 0;  // pool positions of the dimer table and the distance points
    Word8 runtyp_steps{"ENERGY"};      // run type the steps compute
    int32_t cmode = 0;                 // the driver's mode: 1 for a point of the main geometry search
    int32_t frag0 = 0;                 // the free monomer a zero-body call computes (0 otherwise)
    std::vector<double> grad;          // the gradient handed on (3 per atom), empty in energy runs
};
inline FmoKeys FMOKEY;
// The status the layer loop ended with (2: the monomers did not converge), for the end of fmox.
inline int FMO_LAYER_STATUS = 0;

// Bohr per angstrom, and the angstrom of the NFRND bit value 1 (a Bohr radius of 0.529177249).
inline constexpr double FMO_TOBOHR = 1.8897259877218677;
inline constexpr double FMO_TOBOHR_OLD = 1.8897259885789233;
inline constexpr double FMO_BOHR = 0.52917724924, FMO_BOHR_OLD = 0.529177249;
double fmo_tobohr();  // by the NFRND in force

// The van der Waals radii (angstrom) by atomic number before $FMOPRP changes them.
double vdw_default(int z);

// ---------------------------------------------------------------- $FMO and $FMOPRP
// Storage of the $FMO arrays; the size pass points them at scratch.
struct FmoInpArrays {
    int32_t* icharg;
    int32_t* mult;
    Word8* frgnam;
    int32_t* layer;
    int32_t* indat;
    Word8* scffrg;
    Word8* scftyp;
    Word8* cityp;
    Word8* dfttyp;
    Word8* cctyp;
    int32_t* mplevl;
    Word8* tddft;
    int32_t* molfrg;
    int32_t* nopfrg;
};
void fmominp(int task, int nder, int fmo0frag, const FmoInpArrays& a);

// Storage of the $FMOPRP arrays (the scalars go to FMOOPT and FMOKEY).
struct FmoPrpArrays {
    int32_t* mannod;
    int32_t* mconfg;
    int32_t* ijvec;
    int32_t* ibfcon;
    int32_t* mapcon;
    double* r0bda;
    double* e0bda;
    double* efmo0;
    double* epl0ds;
};
void fmopinp(int task, int nshl, int naoc, int np, int nbda, int nepl, const FmoPrpArrays& a);

// ---------------------------------------------------------------- Geometry, bonds, text
// Element label of atomic number 1..137 (upper case, up to 4 characters).
std::string element_label(int iz);
// Atomic number of an element field ("6", "6.0", "C", "c"); stops with "Unknown element: ".
int zsymnum(const std::string& symbol);
// The card with apostrophes around the words whose flag is set.
std::string convsf77(int n, const std::string& line, int nwords, const int* iquote);
// Position (1..n) of name in list; stops with "name not found in the stored area.".
int ifndtxt(int n, const Word8* list, const Word8& name);
int ifndchr(const std::string& text, int len, char ch);
bool dolend(const std::string& card);

// One list-directed read: items taken in turn from the text, which may run over several cards
// when a card source is given. Returns false on a conversion error or when the items run out.
struct ListTarget {
    enum Kind { integer, real, text } kind;
    void* p;
    ListTarget(int32_t* v) : kind(integer), p(v) {}
    ListTarget(double* v) : kind(real), p(v) {}
    ListTarget(std::string* v) : kind(text), p(v) {}
};
class ListInput {
  public:
    // Reads from one record (an internal read); running out of it is an error.
    explicit ListInput(std::string record);
    // Reads cards through next as it needs them.
    explicit ListInput(bool (*next)(std::string&));
    bool read(std::vector<ListTarget> targets);

  private:
    bool token(std::string& tok, bool& quoted, bool& null, bool& slash);
    bool more();
    std::string buf_;
    size_t pos_ = 0;
    bool (*next_)(std::string&) = nullptr;
    int repeat_ = 0;
    std::string rtok_;
    bool rquoted_ = false, rnull_ = false;
    bool ended_ = false;
};

// mode 1 counts (NATFMO, NFMOBS); mode 0 reads the atoms into zan, c (3 per atom), ibas.
void fmoxyz(const Word8& group, int mode, int32_t& nat, double* zan, double* c, int32_t* ibas);
void fmolmo(const Word8& group1, const Word8& group2, Word8* names, int32_t* flag1, int32_t* flag2, double* coef,
            double* aux, int32_t* naot, int32_t* nmot, double* shift, double shift0, int convert);
void fmobon(const Word8& group, const Word8* names, int32_t* ia, int32_t* ib, int32_t* ityp);

// $FMOLAT: present returns 1 when the group was read.
void fmocinp(const double* zan, double* c, const double* ams, int32_t& present);
bool txctox(double x[9]);
double cellvol(const std::array<double, 3>& abc, const std::array<double, 3>& ang);
void symolcc(int k, int l, int m, int s, int n, const double* c, double* cout, double r[9]);
void chksymop(int n, const double* c);

// ---------------------------------------------------------------- Checks and the basis library
void fmocheck(int nder, const int32_t* mult, const Word8* scffrg, const Word8* scftyp, const Word8* cityp,
              const Word8* dfttyp, const Word8* cctyp, const int32_t* mplevl, const Word8* tddft, int32_t* layflg,
              int32_t& hasmp2, int32_t& hastd);
// Element (z, b, l) of the library index tables, 0-based.
inline int64_t libidx(int z, int b, int l) {
    return (z - 1) + int64_t(NELEM) * (b - 1) + int64_t(NELEM) * FMODIM.nfmobs * (l - 1);
}
void fmosavb(int mode, int32_t* lbslib, int32_t* nshlib, int32_t* nprlib);
int nsphel(int iat, int ilay);
// Header entries of a restart layout after the first n of hdr; returns the basis size recorded.
int32_t bconvrec(const double* zan, const int32_t* ibas, const int32_t* lbda, int n, int32_t* hdr, int32_t count,
                 int unit, const int32_t* pairs, int correct);

// ---------------------------------------------------------------- Index tables
void fmoauto(int nacut, int32_t* indat);
void fmogind(int len, int32_t* indat);
void makefg(const int32_t* indat, const int32_t* lbda, const int32_t* lbaa, const double* zanfmo, const double* cfmo,
            int32_t* ifsfmo, int32_t* iatslt, int32_t* latfrg, int32_t* lexfrg, int32_t* natfrg, int32_t* nowfrg,
            int32_t* ianslt, double* zanslt, double* cslt);
void setindbd(const int32_t* lbda, const int32_t* lbaa, int32_t* ibdat);
void indsort(int n, const double* key, int32_t* idx);
// What fillind hands back besides the tables it fills.
struct FillindOut {
    int32_t ichtot = 0;       // total charge
    int32_t netot = 0;        // electrons of the fragments in their layers
    int32_t naosys = 0;       // basis of the system less the hybrid-orbital functions
    int32_t nmosys = 0;
    int32_t mcscf = 0;        // some fragment is MCSCF
    int32_t nocc_ex = 0;      // occupied and virtual counts of the excited fragment
    int32_t nvir_ex = 0;
    int32_t nheavym = 0;      // monomers and dimers made heavy by the load settings
    int32_t nheavyd = 0;
    int32_t ngridt = 0;       // grid points of all fragment boxes
};
inline FillindOut FMOFILL;
void fillind(int ndim, int ntri, int order, int32_t* lenfrg, int32_t* iordim, int32_t* iortri, FillindOut& out,
             int loadsw, int iexcit1, int prt);
void fmoord(double* v, double* e, int f1, int f2, int f3, const int32_t* map1, const int32_t* map2,
            const int32_t* map3, int ieval, int n, int n1, int n2, int n3, int ldv);

// ---------------------------------------------------------------- N-mer construction
void makemol(int ifg, int jfg, int kfg, int ilay, int nobas, int nat0, int nsh0, int ng0, int ne0, int ich0, int mul0,
             int ifull);
void addfrg(int n, int i0);
void addgho(int n, int i0, int n1, const int32_t* l1, int o1, int n2, const int32_t* l2, int o2);
void makesbs(int mode, int ifg, double* zsave, int32_t& nesave);
void moldim(int32_t* molfrg);
void mod2ei();
void convorb(int ifg, int l1s, int square, const double* src, int32_t& l1t, double* dst, const int32_t* pairs,
             const int32_t* map);
int mapcheck(const int32_t* map, int n, int m);

// ---------------------------------------------------------------- Free monomers
// The whole-system arrays the capping of a free monomer rewrites (the pool arrays of the driver),
// and the bond-type table that follows the bonds (maxbnd rows, ntypcol columns).
struct PullfrgArrays {
    int32_t* indat;
    int32_t* lbda;
    int32_t* lbaa;
    double* zanfmo;
    double* cfmo;
    int32_t* ibsfmo;
    int32_t* icharg;
    int32_t* mult;
    Word8* frgnam;
    int32_t* layer;
    Word8* scffrg;
    int32_t* mconfg;
    int32_t* molfrg;
    int32_t* nopfrg;
    int32_t* lbdtyp = nullptr;
    int maxbnd = 0, ntypcol = 0;
};
// Density cubes: the points of the $GRID grid (axis 1 by 2 by 3), the density of the packed d of
// the current molecule added at every point (axis 3 fastest, then 2, then 1), and the $CUBE group
// of the punch file (fragment 0: the whole system; icube the n-body level; nat atoms with their
// charges and coordinates, 3 per atom).
int64_t fmo_grid_points();
// Adds the density d (packed, current molecule) at every grid point, or at the listed points
// (three 0-based grid indices each).
void fmo_grid_density(const double* d, double* grid, const std::vector<int32_t>* pts = nullptr);
// Sparse cubes: each fragment's box in the whole-system grid and its first value (from 1) in the
// sparse arrays, which hold the boxes one after another.
struct Fmoscube {
    std::vector<int32_t> ibox;  // 6 a fragment: first and last index along axes 1, 2, 3
    std::vector<int32_t> ioff;
    std::array<int32_t, 3> maxbox{};
    int64_t nsparse = 0;  // values of one sparse density
};
inline Fmoscube FMOSCUBE;
void grdbox(int32_t* box, const double* radii, double scale);
// The same box for the listed atoms (atomic numbers, coordinates 3 an atom); print: the
// "Reduced grid to" line.
void grdbox_atoms(int32_t* box, int nat, const int32_t* ian, const double* c, const double* radii, double scale,
                  bool print);
int64_t box_points(const int32_t* box);
void fmo_sparse_boxes_begin(int nfrag);
void fmo_sparse_box(int ifg, const double* radii, double scale);  // the current molecule is fragment ifg
std::vector<int32_t> fmo_box_points(int ifg);  // three 0-based grid indices a point
// A sparse cube takes an n-mer's density once at every point of its fragments' boxes: pair (i, j)
// on j's box, and on the points of i's box outside j's, so that the boxes add up.
void fmo_sparse_pair(const double* d, int i, int j, double* sparse);
void makescube(int iflag, int num, int icube, const int32_t* layer, const int32_t* iatfrg, const double* zan,
               const double* c, const double* dens, const int32_t* ioff, const int32_t* ibox, const int32_t* maxbox);
void makecube(int ifrag, int icube, int nat, const double* zan, const double* c, const double* dens);
// The whole-system grid of GRDPAR from the atoms' radii (bohr, by atomic number) times scale, with
// the spacing SIZE of GRDPAR along x, y and z.
void totgrid(const double* zan, const double* c, const double* radii, double scale);

// What a free monomer's call of a zero-body run leaves for that run: the fragment's final and
// SCF energies, its moments (the 19 components of the summaries), name, layer, SCF type, basis
// size, atom count of its molecule and of its own atoms.
struct FmoZero {
    double e = 0, eu = 0;
    std::array<double, 19> mom{};
    Word8 name, scf;
    int32_t layer = 0, nao = 0, nat = 0, ntr = 0;
    std::vector<double> grid;  // its density on the cube grid (dense cubes only)
    // Sparse cubes: the whole system's atom-to-fragment map, the fragments' layers and the
    // largest box extents (taken before capping), and the free monomer's box, layer and values.
    std::vector<int32_t> iatfrg, layers;
    std::array<int32_t, 3> maxbox{};
    std::array<int32_t, 6> box{};
    int32_t boxlayer = 0;
    std::vector<double> boxvals;
    bool sparse = false;  // the entries above are set
};
inline FmoZero FMOZERO;
// The free-monomer density file of a zero-body run (MAXAOC nonzero): unit 30, opened by the
// zero-body driver; each fragment call writes its monomer's record (1 + the monomer's number).
struct FmoZeroFile {
    int32_t* dir = nullptr;  // the file's directory; null when there is no file
    int64_t lrec = 0;        // the logical record length
};
inline FmoZeroFile FMOZEROFILE;
// Rewrites the system to hold fragment ifg alone, each cut bond closed by a methyl cap on the
// atom across it (which must be a carbon): fragment 1 is ifg, then one fragment per cap in bond
// order; the atoms are ifg's own, then each cap's carbon and its three hydrogens. NFRAG, NATFMO,
// NBDFMO and the current molecule follow.
void pullfrg(int ifg, const PullfrgArrays& a);

// ---------------------------------------------------------------- Distances
double rfrag(int i, int j);  // the packed table, 0 for i == j
double fmodist(int i, int j, int k, int l);
void fmodist3(int i, int j, int k, double& rmin, double& rsec);
double fmosdist(int a, int b, const int32_t* la, const int32_t* lb, int i, int j, int k, int l, const int join[3]);
// Weights of the nuclear attraction of nucleus u for a shell pair on atoms s1, s2 of the n-mer.
struct AtFrg {
    int ifrag;
    double charge, x, y, z, wint, wext;
};
AtFrg fmoatfrg(int u, const double* qpc, int s1, int s2);
void setvskip(int32_t* iskip);
int32_t fmoprr(int iprt);
// Two cut bonds of one fragment m whose hybrid orbitals sit close together: the detached atoms d1
// and d2 of bonds b1 < b2 are one atom (apart 0), bonded (1) or bonded to one atom (2). The pair
// p > q of the bonds' other fragments holds both bonds' projectors without m, each pushing the
// other fragment's electrons out of its hybrid orbitals: only the trimer p, m, q gives that back.
struct CloseCuts {
    int b1, b2, d1, d2, apart, m, p, q;
};
std::vector<CloseCuts> close_cuts();
// Warns of each such pair of bonds at set-up (master); returns their number.
int32_t warn_close_cuts();
// Fills RFRAG from the slot table: the smallest scaled distance of each fragment pair.
void fmorfrag();

// The hybrid-orbital projector of the cut bonds of the current n-mer, added to record 11.
void fmohop();
// The orbitals c (n x nmo) of the current n-mer with the hybrid orbitals of its cut bonds
// projected out: (1 - sum_j |h_j><h_j| S) c.
void fmohop_orbitals(double* c, int nmo);
// The projectors' derivative for the gradient of the current n-mer at the packed density d: the
// overlap part into the Lagrangian w, the turn of the hybrid orbitals with their bond into g (3
// per atom of the whole system).
void fmohop_gradient(const double* d, double* w, std::vector<double>& g);
// The same at the density the one-electron gradient takes (a correlated gradient leaves its
// relaxed density there), g set to the whole system's size first.
void fmohop_lagrangian(double* w, int num, std::vector<double>& g);
// With the hybrid orbitals taken out of the orbital space (IXESP bit value 256, or the hybrid-orbital
// basis of bit value 128, which spans the same space): the derivative of that constraint, into w
// and g as above, at M = Y C^T (n x n, column-major; Y half the energy's derivative by the
// orbitals kept, so F D for an SCF n-mer).
void fmohop_removed_gradient(const double* m, double* w, std::vector<double>& g);
bool bdasub(int i, int j, bool corr, double& de, double& tot, double& totu, double& es, double& ex, double& ct,
            double& di, double& ebda, double& ebdau, const int32_t* indat, const int32_t* bond1,
            const int32_t* bond2, const double* e0);
// W(f-1+i, j) += sum_l P(i, l) S(f-1+l, j), P square nao x nao, S packed, W square n x n.
void madtrap(int nao, const double* p, int n, int f, const double* s, double* w);
// Set t of the hybrid-orbital table as the two sets of the hybrid-orbital basis (IXESP bit value
// 128), from the carbon of the basis library (the current molecule).
void convlmo(int t);

// ---------------------------------------------------------------- Run-control utilities
void tribrk(int p, int m, int& i, int& j);
void cubbrk(int p, int m, int& i, int& j, int& k);
void dmtx2(double* d, const double* v, int nocc, int n, int ldv);
void fmosdir(int mode, int32_t& s1, int32_t& s2);
void nzcopy(int n, const double* a, double* b);
void fmomul();
void adjconv(int iter, double dmax, int32_t& itols, int32_t& icuts, double& convs, int reset);
bool forcedir(int64_t nint, int naodir, int l1, bool prt);
void fmopre(int ilay, int istep, const int32_t* ngrfmo, const int32_t* mannod, int32_t* mastid);
void fmocvij(int i, int j, int k, int nq, const int32_t* table, int32_t& code);
// The converger of an n-mer's SCF from a step's code (the $FMOPRP MCONV entry) or, when it is not
// negative, a per-fragment override: bit values 1 to 512 become the $SCF converger word (EXTRAP,
// DAMP, SHIFT, RSTRCT, DIIS, DEM, SOSCF, -, FDIFF, DIRSCF), codes from 1024 up also set the eleven
// MCSCF converger switches. switchover exchanges DIIS and SOSCF (the alternative converger);
// forced makes the SCF direct. Code -1 is only answered with the default (fmoconv_default).
void fmoconv(int32_t& code, int32_t override, bool print, bool switchover, bool forced);
int32_t fmoconv_default();
void storemul(int putpos, int ifg, int na, int nc, double* posb, double* mulb, const int32_t* nats, const double* pos,
              const double* mul);
void fmolag(double* w, double* dsq, double* wrk, int n, int64_t l2);
void fndcntr(const double* w1, const double* c, const double* w0, int mode, double& x, double& y, double& z);
void glolat(int32_t* laofmo);

// ---------------------------------------------------------------- Restart records
// The information block of record 1 of the FMO random-access file.
struct FmoFile {
    int nrec = 0;       // logical records
    int64_t lrec = 0;   // logical record length
    int64_t ldir = 0;   // directory length (words)
    int maxbff = 0;      // the largest fragment's basis, and whether records keep both layouts
    bool needorb = false;
};
inline FmoFile FMOFILE;
void fmo_open_file(int nfrag, int nlayer, int maxbff, int modorb, int modesp, int needorb);
void fmorst(int32_t l1, int fresh, int forced);
void grdrst(int mode, int unit, int32_t n1, double* a1, int32_t n2, double* a2, int32_t n3, int32_t* a3, int upddir);
void readmond(double* d, int modorbb, int ismc, int nocc, int n, int32_t* dir, int rec);
void readumond(double* d, double* wrk, int modorbb, int ismc, int nocc, int n, int nimg, int32_t* dir, int rec);
void writmond(const double* d, int modorbb, int ismc, int n, int32_t* dir, int rec);
// The monomer records of the two banks (record b + I, b = 2*NFRAG*(k mod 2) + 1 for sweep k) and
// the restart block of record 1.
void fmo_write_monomer(int rec, int n, const double* d, const double* c, const double* eig);
// The same record on another random-access unit (the free-monomer density file of a zero-body
// run), and its length in words for a monomer of n basis functions.
void fmo_write_monomer_on(int unit, int32_t* dir, int64_t lrec, int rec, int n, const double* d, const double* c,
                          const double* eig);
int64_t fmo_monomer_words(int n);
void fmo_read_monomer(int rec, int n, int nocc, double* d, double* c, double* eig);
// Whether record rec of the FMO file has been written (in this run or the one it restarts).
bool fmo_record_written(int rec);
// A monomer's embedding potential of its last SCF (packed, n functions), kept for the pair-potential
// mode (MODESP bit value 4) in record 4N+1+N*bank+i of fragment i.
void fmo_write_potential(int rec, const std::vector<double>& v);
void fmo_read_potential(int rec, int n, std::vector<double>& v);
// The energy restart groups of the input deck and the punch file: $FMOENM (the monomer energies e1
// and the free-monomer energies, into the first and third of its four values; false when absent;
// a free monomer's call, frag0 nonzero, writes its one line; read, e1 and efree hold NFRAG values
// for each layer in turn, as the lines' layer numbers place them),
// and $FMOEND (body 2) or $FMOENT (body 3) into the rows of the pair or trimer table (nrows rows
// of nv columns, column-major).
// The monomer energy group of layer ilay: per fragment its energy, its SCF part (empty: 0), the
// free monomer's energy and its SCF part (empty: 0).
void fmo_punch_monomers(int ilay, const std::vector<double>& e1, const std::vector<double>& efree, int frag0 = 0,
                        const std::vector<double>& e1u = {}, const std::vector<double>& efreeu = {});
// Reads it back: the four values, each NFRAG per layer, layer after layer.
bool fmo_read_monomers(std::array<std::vector<double>, 4>& e);
// A line of an n-mer from a layer below all of its fragments' is not the n-mer's own; with
// below (pairs only) such lines are kept per layer (the pairs a multilayer FMO3 layer computes
// for its trimers), whole on every process, and otherwise passed over.
void fmo_read_nmers(int body, int64_t nrows, int nv, std::vector<double>& table,
                    std::vector<std::vector<double>>* below = nullptr);
void fmo_restart_block(int ilay, int knext, int bankbase);

// ---------------------------------------------------------------- Group exchange of pair records
// After the dimer loop, called together by every process in the group scope: the pair table
// (pairs(p) = n * world processes + group for pair record p of n functions, 0 for none), set by
// the masters of the computing groups, is summed over the run, and every record goes from the
// master of its group to every other process's copy of the file. nchk1 and nchk2 must agree (a
// difference stops the run after printing both); buf holds the largest record.
void ddexch(int nchk1, int npair, int32_t* pairs, int nchk2, int unit, int32_t* dir, const int32_t* mastid,
            double* buf);

// ---------------------------------------------------------------- Geometry exchange
void yrvxyz(int mode, int ihss, int nh, int32_t& na, double* zan, double* c, int32_t* ibas, int rec, int noprt,
            int saveh, int32_t& copied);
void yrvprop(int mode, int ihss, int nh, const double* g, int rec, int haveh);
void fmorams(int na, const double* zan, const double* mass, double* out, int mode);
void stuff123(int nb, int na2, int off, const int32_t* mb1, const int32_t* mb2, const int32_t* ma1,
              const int32_t* ma2, int32_t* work, const double* b, double* a);

// ---------------------------------------------------------------- Run header
struct FmooutArgs {
    int64_t memory = 0;
    const int32_t* nbody = nullptr;
    int32_t ichtot = 0;
    int32_t nstatic = 0;    // statically balanced monomers
    int32_t mapcon = 0;     // gradient restart dumped to unit 38
    std::array<int32_t, 3> ngridt{};  // whole-system grid points
    int32_t sparse = 0;
    int64_t nsparse = 0;
    int32_t frag0 = 0;
};
void fmoout(const FmooutArgs& a);
void vdwrout(const double* zan, const double* radii);

// ---------------------------------------------------------------- Stops of what later work builds
[[noreturn]] void fmo_not_available(const char* what);

// ---------------------------------------------------------------- Model core potentials
// The switch (1 in an FMO run with model core potentials) and the pool offsets of the arrays
// that carry them: core electrons and flag per system atom, flag and core electrons per slot,
// the flags summed per fragment.
struct Mcpfmo {
    int32_t on = 0;
    int64_t cored = 0, mmpf = 0, mmpslt = 0, nmpfrg = 0, ncrslt = 0;
};
inline Mcpfmo MCPFMO;
// The model-potential atoms of the basis library: per atom its flag (0 none), core electrons
// and atomic number.
struct McpLibrary {
    int nat = 0;
    std::vector<int32_t> flag, z;
    std::vector<double> core;
};
// The library as the $DATA reader left it (the library molecule current).
McpLibrary mcp_library();
// The switch: on with PP=MCP when the input holds a $FMO group.
void mcpfmock();
// Lays the five arrays out from pool word l (l after them on return); without the switch only
// the first three offsets are set, to l.
void mcpfaloc(int64_t& l, int natfmo, int nbdfmo, int nfrag);
// Fills the arrays from the library: per system atom (zanfmo, NATFMO), per slot of the fragment
// slot table (nowfrg own and natfrg all slots of each fragment, iatslt the system atom of each
// slot, from 1) and per fragment.
void mcpprpr(const McpLibrary& lib, int natfmo, int nbdfmo, int nfrag, const double* zanfmo, const int32_t* nowfrg,
             const int32_t* natfrg, const int32_t* iatslt, double* cored, int32_t* ncrslt, int32_t* mmpf,
             int32_t* mmpslt, int32_t* nmpfrg);

// ---------------------------------------------------------------- Excited states of an FMO-TDDFT run
// The states of the excited fragment IEXCIT(1): its monomer's (FMO1) and those corrected by the
// pairs that hold it (FMO2), at most MXS states. The tables live for the whole run.
struct FmoTd {
    static constexpr int MXS = 100;
    std::array<double, 2 * MXS> etd{};      // excitation energies (hartree): FMO1, then FMO2 from MXS
    std::array<double, 6 * MXS> dtd{};      // transition dipoles x, y, z: FMO1, then FMO2 from 3*MXS
    std::array<double, 2 * MXS> ftd{};      // oscillator strengths (filled by the summary)
    std::array<int32_t, MXS> imax{};        // per monomer state: the dominant dipole component (1-3)
    std::array<int32_t, MXS> moccm{}, mvirm{};  // its occupied and virtual orbital of largest amplitude
    std::array<int32_t, MXS + 1> ncorr{};   // pairs that corrected each state; the last: pairs examined
    std::vector<double> tab;                // (2, NFRAG, MXS): a partner's correction and the match's confidence
    int32_t s = 0;                          // monomer states recorded
    // The excited monomer's excitation vectors (occupied x virtual x states) for the vector matching.
    std::vector<double> xm;
    int32_t nom = 0, nvm = 0, nxm = 0;
    int32_t nfrag = 0;
    void clear(int n) {
        *this = FmoTd{};
        nfrag = n;
        tab.assign(size_t(2) * size_t(n) * MXS, 0.0);
    }
    // TAB(what, k, st), what 1 the correction, 2 the confidence.
    double& at(int what, int k, int st) {
        return tab[size_t(what - 1) + 2 * (size_t(k - 1) + size_t(nfrag) * size_t(st - 1))];
    }
};
inline FmoTd FMOTD;

// The states of the current molecule (the excited fragment's monomer, just after its TDDFT).
void tdmono(FmoTd& t);
// Its excitation vectors (dictionary record 471), for the vector matching of its pairs.
void tdvectors(FmoTd& t);
// Within the overlap sm (packed, n functions): the dimer orbital j = 1..norbd of vd (n x n) that
// overlaps monomer orbital i of vm (n x n, in the dimer's functions) most, with that overlap x.
void orbchck(const double* vm, const double* vd, const double* sm, double* w, int i, int& j, int norbd, int n,
             double& x);
// The dimer state t (1..nd) that best carries monomer state s, with the measure c.
void exmatch(int nom, int nvm, int nod, int nvd, int nd, const double* xm, const double* xd, const int32_t* map,
             const double* xo, int s, int& t, double& c);
// The dimer states matched to the monomer's (match(s): the dimer state, 0 none), for the current
// dimer whose partner of the excited fragment is k; mode is IEXCIT(4). Reads the dimer's overlap,
// orbitals and excitation vectors from the dictionary.
void excheck(const double* vm, int norbd, int n, FmoTd& t, std::array<int32_t, FmoTd::MXS>& match, int mode, int k,
             int nod, int nvd, double exfid);
// Adds the corrections of dimer (i, j), partner k at distance r, from the current molecule's states.
void tdesum(FmoTd& t, const std::array<int32_t, FmoTd::MXS>& match, int i, int j, int k, double r);
// The excited-state summary (every process fills the oscillator strengths; the master prints).
void fmotdprnt(const Word8* frgnam, FmoTd& t, const std::array<int32_t, 5>& iexcit, int dist, bool print);

// ---------------------------------------------------------------- FMO in a continuum
// Stops the run when the current molecule has shells above g (the potential integrals take at
// most five Rys roots).
void pcm_potential_shells();
// V := sum_t q_t <mu| 1/|r - s_t| |nu> (packed, l2 words) over the PCMDIM.nts tesserae at
// (sx, sy, sz) with q_t != 0. Mode 0 also writes V as record 311 and adds it to the bare-nucleus
// Hamiltonian (record 11, through work); mode 1 only returns V. Every process returns the whole V.
void pcmpot(double* work, double* v, const double* q, const double* sx, const double* sy, const double* sz, int64_t l2,
            int mode);
// The current molecule's nuclear potential on the tesserae: vn(t) += mode * V(t) for this
// process's tesserae (t mod NPROC = rank), and PCMCHG.pc := sum_t q(t) V(t) over all of them.
void pcmnup(int mode, double* vn, const double* q, const double* sx, const double* sy, const double* sz);
// Words the charge solve takes above its load point, for a share of nshare tesserae a process and
// a caller's array of nsolv words; borrowed: the solver's history store fits in the in-memory
// integral buffer and is taken from it (not counted).
int64_t calcasc_need(int32_t nshare, int64_t nsolv, bool& borrowed);
// The tessera charges q of the whole system from the potentials of all its electrons (ve) and
// nuclei (vn) on the tesserae; net and nel are the system's charge and electron count. Mode 0
// plans only; mode 1, the first solve, also solves the nuclear charges qn when ICOMP is on; a
// later mode reuses qn. ICOMP 1 and 2 correct the totals to Gauss's law (PCMCHG.fn, fe).
void calcasc(int mode, int32_t nshare, double net, double nel, int64_t nsolv, const double* ve, const double* vn,
             double* q, double* qn);

// The continuum of an FMO run: the whole system's cavity, its tessera charges q (and the nuclear
// part qn), the potentials of all electrons (ve) and nuclei (vn) on the tesserae gathered during a
// monomer sweep, the charge and electron count of the system, each n-mer's solvent energy Ges
// (monomers, then pairs) and each fragment's cavitation, dispersion and repulsion terms.
struct FmoPcmRun {
    bool on = false;
    std::vector<double> q, qn, ve, vn, ges, solv3;
    // Several layers: the monomers' solvent energies of each layer, for the pairs that layer
    // computed (a pair's change is taken against its monomers in the pair's own layer).
    std::vector<std::vector<double>> gesl;
    // Several layers with trimers: per layer, the solvent energies of the pairs it computed for
    // its trimers only.
    std::vector<std::vector<double>> gesx;
    int32_t nshare = 0;
    double net = 0, nel = 0;
    int pass = 0;  // the pass of PCM[2] (0 with PCM[1])
    bool fixed = false;  // the last stage of a lowered NBODY: the charges of the passes kept
};
inline FmoPcmRun FMOPCM;
// PCM[2]: the layer loop and summary repeated, the charges solved after each pass from the
// monomers' and pairs' densities, until the total changes less than CNVPCM (or NPCMIT passes);
// with IFMO below NBODY the passes run at IFMO's level and one last pass adds the trimers.
void fmo_pcm_passes();
// Set-up of the driver: the cavity of the whole system and the tables above.
void fmo_pcm_setup();
// The charge and electron count the charges are scaled to (ICOMP): those of the system the
// driver computes (in a zero-body fragment call, the capped free monomer in the whole cavity).
void fmo_pcm_counts();
// The end of a driver pass: the continuum's pool blocks given back (after the driver's own later
// blocks), the continuum off until the next set-up.
void fmo_pcm_release();
// Whether the charges act on the current step's n-mer: the monomer, pair, counterpoise and trimer
// steps, not the free monomers (nor the counterpoise steps measured against them).
bool fmo_pcm_acts();
// While an n-mer's one-electron integrals are built (monomer, dimer, counterpoise and trimer
// steps): the matrix of the tessera charges joins the Hamiltonian (record 11) and record 311.
void fmo_pcm_potential();
// After an n-mer's SCF with density d (packed, n functions): PCMCHG.px := -tr(D R311); returns
// the term (px + pc)/2 that turns the SCF energy into the energy in solvent (pc from pcmnup).
double fmo_pcm_energy(const double* d, int n);
// ve -= h times the electronic potential of d on this process's tesserae.
void fmo_pcm_electronic(const double* d, double h);
// After a sweep: the potentials summed over all processes and the charges solved (calcasc).
void fmo_pcm_solve(int iter);
// After an n-mer loop: count solvent energies from first on gathered from the group masters that
// computed them; with mine, only the entries it marks (those of the n-mers this layer computed:
// the others were gathered by the layer before).
void fmo_pcm_gather(int first, int count, const std::vector<char>* mine = nullptr);
// The same for a table of values each held by one master only (the pairs a layer computed for
// its trimers only).
void fmo_pcm_gather_all(std::vector<double>& v);
// The "FMO-PCM properties." block of the summary (the printing process calls it); etot (and
// euncorr when correlated) get the non-electrostatic terms.
// separated: per pair (pair order), whether it was left to the electrostatic approximation.
void fmo_pcm_summary(const Word8* frgnam, const std::vector<char>& separated, double& etot, double& euncorr,
                     bool correlated);

// The layer loop the driver runs once its set-up and header are done, with the tables of the run
// in place: the monomer loop, the dimers and the energy summary. A test program may put its own
// step in its place.
void fmo_layers();
struct FmoSteps {
    void (*layers)() = fmo_layers;
};
inline FmoSteps FMO_STEPS;

}  // namespace korvid
