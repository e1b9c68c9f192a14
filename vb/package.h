// The valence-bond package: its shared records and the small services every routine of the
// package uses (unit map, keyword search, control values, error stop, clock, random numbers,
// binomial tables, paths).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace korvid {

// Logical-unit map: twelve unit numbers, then the package directory (named apart from the force
// field's unit record IOUNIT: two definitions of one name would be one object to the linker).
struct Vbunit {
    std::array<int32_t, 12> unit{};  // IAO1E IAO2E IOHFORB IOVBORB IVBO2E IOMAP IOHES IOVBOLIB IOENGI IOTEMP IOTEMPA IOTEMPB
    std::string path;                // package directory (80 characters as read)
};
inline Vbunit VBUNIT;

// Job name and the extensions of the package files.
struct Filnam {
    std::string jobnam;              // job name, 64 characters
    std::string locnam;              // job name followed by ".loc"
    int32_t lenjob = 0;              // job-name length
    std::array<std::string, 10> ext{};  // V81 ... V89, V80
};
inline Filnam FILNAM;

// The energy hand-back between host and package.
struct Vbintf {
    double evb = 0.0;     // VB energy
    int32_t numgrd = 0;   // NUMGRD of $CONTRL at input time
};
inline Vbintf VBINTF;

// Control values and the part of the group data the package reads from the route line.
struct Genctl {
    int32_t ng = 0;        // group count
    int32_t maxmac = 12;   // macro-iteration limit
    int32_t nreact = 0;    // reaction-point counter
    int32_t nitrot = 1;    // second-order rotation steps per macro-iteration
    int32_t intsrc = 2;    // integral source: 2 host, 3 package files
    int32_t frozen = 0;    // FROZEN
    int32_t lcionly = 0;   // CIONLY
    int32_t prtall = 0;    // PRINTALL
    int32_t hybrid = 0;    // HYBRID
    int32_t nobias = 0;    // NOBIAS
    int32_t iconv = 6;     // convergence exponent
    int32_t test = 0;      // TEST
    int32_t irest = 0;     // restart mode
    int32_t mtype = 0;     // method type of the route line
    int32_t ngmeth = 0;    // group count of the method word
    std::array<int32_t, 100> ctl{};  // control-value table, entries 1..99
    std::array<int32_t, 100> method{};   // method of group k: 1 HF core, 2 VB, 3 SCVB, 4 CASVB
    std::array<int32_t, 100> mele{};     // electrons of group k
    std::array<int32_t, 100> mlorbit{};  // VB orbitals of group k
};
inline Genctl GENCTL;

// The molecule as the package sees it.
struct Geninf {
    double enuc = 0;                          // nuclear repulsion energy
    std::vector<std::array<double, 3>> xyz;   // per atom x, y, z in angstrom
    int32_t nat = 0, nelec = 0, nunp = 0, nbasis = 0;
    std::vector<int32_t> ian;                 // per atom its atomic number
    std::vector<int32_t> nbfat;               // per atom its basis-function count
    std::vector<std::string> label;           // per basis function its 12-character label
    std::string basnam;                       // basis-set name from the route line, 20 characters
};
inline Geninf GENINF;

// Nuclear charges and atomic numbers.
struct Atmch {
    std::vector<double> zan;
    std::vector<int32_t> ian;
};
inline Atmch ATMCH;

// The package's 12-character label of a basis function from the host's 8-character one.
std::string vb_basis_label(const std::string& host);
// Hands the molecule over from the host; prints charge, multiplicity, atoms, host energy, basis.
void conyrv();
// The AO two-electron integrals of one buffer of the host's integral file into the array packed
// over pairs of pairs (1-based), each value scaled as the package keeps it.
void ryrv2e_buffer(const double* values, const int32_t* labels, int32_t count, std::vector<double>& packed);
// The whole AO integral file (host unit) into the packed array, then the file rewound.
void ryrv2e(std::vector<double>& packed);
// Overlap and bare-nucleus Hamiltonian (packed) from the dictionary file.
void ryrv1e(std::vector<double>& s, std::vector<double>& h, int n);

// Free-format scanners over fixed-length texts; positions are 1-based columns.
void convcase(std::string& text, int len, int mode);
int isnumber(char c);
void readwd(const std::string& text, std::string& word, int& len, int& pos, int last);
void readwdm(const std::string& text, std::string& word, int& len, int& pos, int last);
void readwds(const std::string& text, std::vector<std::string>& words, int& pos, int last, int& count);
void readnum(const std::string& text, int& value, int& ndig, int& pos, int last);
// Atomic number of the element block opened by "-Xx" in the first three columns, 0 when none.
int lkelem_number(const std::string& line);

// Route line: control values, method word, basis-set name.
void setkeyval(const std::vector<std::string>& words);
int searchfor(const std::string& key, int n, const std::vector<std::string>& words);
void parmthd(const std::string& word, int& mtype, int& ngroups, int& pos);
// Reads the route line, its continuation lines and the title block of the package input.
void precalc();
inline constexpr int VB_MAX_ROUTE_WORDS = 100;

// Binomial triangle YANG(a, b) = C(a+b-2, b-1), a = 1..200, b = 1..20.
struct Yang {
    std::array<std::array<int32_t, 21>, 201> y{};
};
inline Yang YANG;

// Binomial table B(i, j) = C(i + j, j + 1), i = 1..200, j = 0..3.
struct Nfact {
    std::array<std::array<double, 4>, 201> b{};
};
inline Nfact NFACT;

// 1/k for k = -64..64 (0 for k = 0): index k + 64.
struct Invers {
    std::array<double, 129> v{};
    double of(int k) const { return v[k + 64]; }
};
inline Invers INVERS;

// Orbital-code multipliers.
struct Agcode {
    int32_t k1 = 64, k2 = 4096, k3 = 262144;
};
inline Agcode AGCODE;

// Unit numbers of the logical names (fixed for the whole run).
enum : int32_t {
    IAO1E_UNIT = 81, IAO2E_UNIT = 82, IOHFORB_UNIT = 83, IOVBORB_UNIT = 84, IVBO2E_UNIT = 85, IOMAP_UNIT = 79,
    IOHES_UNIT = 88, IOVBOLIB_UNIT = 89, IOENGI_UNIT = 80, IOTEMP_UNIT = 78, IOTEMPA_UNIT = 86, IOTEMPB_UNIT = 87
};

void iovbinit();
// Unit of a logical name; an unknown name leaves `unit` unchanged.
void getiounit(const std::string& name, int32_t& unit);

// The first line of `lines` holding the first L characters of `text` at a column 1..80-L, or -1.
// A match that would end exactly in column 80 is not tested.
int loctor_index(const std::vector<std::string>& lines, const std::string& text, int len);

// Package text files: formatted sequential files bound to a unit, read line by line.
bool vbopen_text(int32_t unit, const std::string& path);
void vbclose(int32_t unit);
void vbrewind(int32_t unit);
bool vbread_line(int32_t unit, std::string& line);
void vbwrite_line(int32_t unit, const std::string& line);
// Path of the file open on the unit, empty when none.
std::string vbfile_path(int32_t unit);

// Positions the text file after the first line holding the text; found 1/0. With print > 0 a
// missing text is reported.
void loctor(int32_t unit, const std::string& text, int len, int32_t& found, int32_t print);
void loctor2(int32_t unit, const std::string& text, int len, int32_t& found, int32_t print, std::string& line);

// LCIONLY, SPINDEN or DIIS; any other name stops the run.
int32_t getctlval(const std::string& name);
[[noreturn]] void abort0(const std::string& code);
void banner_vb();
double xclock();
double vbrand(int32_t seed);
void vbrand_reset();
void setabl();
double binomi(int n, int k);
void yanghui();
int32_t ncombi(int n, int k);
// Joins directory, sub-directory and the first len characters of name into an 80-character path.
void pathst(std::string& out, const std::string& dir, const std::string& sub, const std::string& name, int len);
void setvbpath(const std::string& path);
std::string getvbpath();
// Clears the per-run tables: INVERS, AGCODE.
void vb_fill_invers();

}  // namespace korvid
