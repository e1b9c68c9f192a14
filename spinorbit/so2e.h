// The two-electron spin-orbit integral files of the effective-charge path: one sequential file
// per Cartesian component, written quartet by quartet, with the labels of four AO indices.
//
// After the caller's header record, each flush writes a record holding a 32-bit count n and,
// when n > 0, a record of n doubles: per integral its value and one label word. Label size 1:
// the second 32-bit half of the word holds i | j << 8 | k << 16 | l << 24 (AO indices up to
// 255); label size 2: the first half i | j << 16, the second k | l << 16.
//
// A file written through reflections of the molecule (So2eImageMap) holds only one integral of
// each set of mirror images. Its header record is longer by two 32-bit words (the number of maps
// and of functions) and followed by a record of the maps; its count records hold n and a mask:
// each integral of the record stands for itself and for its image under every map whose bit
// (1 << m) is set.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

namespace korvid {

// The label size the files use for nbf functions: PCKLAB's, raised to 2 beyond 255 functions.
int so2e_label_size(int nbf);
double so2e_pack_label(int labsiz, int i, int j, int k, int l);
void so2e_unpack_label(int labsiz, double word, int& i, int& j, int& k, int& l);

// The process of nproc that computes shell quartet number q (0-based, in loop order). Dealt out
// cyclically with the start turning by one each round: a plain q mod nproc would give a process
// the same positions within every shell row, and the shells of a molecule repeat (C C H H ...),
// so an even process count took the costlier shells on the even processes.
inline int so2e_quartet_owner(int64_t q, int nproc) { return int((q % nproc + q / nproc) % nproc); }

// The reflections through the coordinate planes and their products (x -> -x, the rotation about z
// x, y -> -x, -y, the inversion, ...) that carry the basis onto itself: every atom onto an atom at
// the reflected place with the same shells, primitive for primitive. sign holds the factor of
// each coordinate, shell[s] the image of shell s (1-based, shell[0] unused). Only reflections
// that move some shell are listed (one for each distinct image of the shells).
struct So2eReflection {
    int sign[3];
    std::vector<int> shell;
};
std::vector<So2eReflection> so2e_reflections();

// A reflection of the functions: sign holds the factor of each coordinate, image[mu] (mu 0-based)
// is +-(mu' + 1) for the function mu' that mu goes to and the sign of its powers; the operator
// component x takes the factor so2e_axial (the operator is an axial vector: s_y s_z for x).
struct So2eImageMap {
    int32_t sign[3] = {1, 1, 1};
    std::vector<int32_t> image;
};
std::vector<So2eImageMap> so2e_image_maps(const std::vector<So2eReflection>& refl);
double so2e_axial(const So2eImageMap& m, int x);  // x 0, 1, 2

// The image of integral (i, j, k, l) (1-based labels) of value v under map m: the labels mapped,
// the value times the signs, and a pair that the map turns round put back in its order (the bra
// pair with a change of sign), so that every integral keeps the place the quartet loop gives it.
void so2e_apply_image(const So2eImageMap& m, int x, double& v, int& i, int& j, int& k, int& l);

// Writes the integrals over all shell quartets of this process (quartets dealt out by
// so2e_quartet_owner when distribute is set) to units[0..2] for the components whose allowed
// flag is set; nb is the buffer length in doubles, totals gain the doubles written per component
// (two an integral; an integral written for its images counts once for each). onecnt >= 1 keeps
// one-centre quartets only. With reflections (refl not empty, the maps of the files' headers,
// so2e_image_maps of the same list) the quartets that are images of one another are computed
// once and only the first of each set in loop order is written, with the mask of its distinct
// images; processes are dealt whole sets. Without, the files hold every quartet's integrals.
// With distribute on several processes every process must call this together: the screening
// bounds are computed in shares and summed.
void so2e_integrals(const int* units, const int32_t* allowed, bool distribute, int onecnt, int64_t nb, int labsiz,
                    int64_t* totals, const std::vector<So2eReflection>& refl = {});

// Reads the records of one component file from its current position, to the end or until nexpect
// doubles are read (nexpect > 0, images counted), handing each integral to f(value, i, j, k, l)
// and, for a file written with maps (those its header gave), each of its images; returns the
// number of doubles read, images counted. letter (X, Y or Z) names the component, whose factor
// the images take. A record longer than bufmax stops the run with "INSUFFICIENT BUFFER IN
// TMOINT2"; a damaged record with "ERROR READING INTEGRAL FILE L" and the letter.
int64_t so2e_read(int unit, int labsiz, int64_t bufmax, const std::function<void(double, int, int, int, int)>& f,
                  int64_t nexpect = 0, char letter = '?', const std::vector<So2eImageMap>& maps = {});
// The same, handing each record whole: f(words, n, mask) with n doubles, value and label word in
// turn; masked: the count records hold the image mask (a file with maps).
int64_t so2e_read_records(int unit, int64_t bufmax, const std::function<void(const double*, int64_t, uint32_t)>& f,
                          int64_t nexpect, char letter, bool masked = false);

// The header record of a component file: integers per word, label size, packed matrix length,
// record buffer length, one-centre option, and the check value of a reused file. With maps, the
// longer header and the record of the maps (the file then holds masked records). The header is
// read from the start of the file; maps receives those of the file (empty without).
struct So2eHeader {
    int32_t intsperword = 2, labsiz = 1, lpack = 0, buflen = 0, onecnt = 0;
    double check = 0;
};
void so2e_write_header(int unit, const So2eHeader& h, const std::vector<So2eImageMap>& maps = {});
bool so2e_read_header(int unit, So2eHeader& h, std::vector<So2eImageMap>* maps = nullptr);

// One component's two-electron integrals over orbitals and its core operators (the Breit-Pauli
// mean field of doubly occupied cores). With mode 2, v4 (nact^4, (pq|rs) at p + nact (q + nact
// (r + nact s))) receives the active integrals, electron 1 in p, q: p with cmo, q with cmo2, r with
// cmo3 (cmo2 and cmo3: cmo when null), the first quarter (s) with cao. With core set, every density dcore[k] (nbf x nbf, symmetric)
// gives the operator lcore[k] (antisymmetric) and its orbital form lmo[k] = cbra^T lcore[k] cket (ncmo x ncmo).
struct Tmoint2Args {
    int comp = 1;  // 1, 2, 3 for X, Y, Z
    int unit = 0;
    int nbf = 0, nact = 0, ncmo = 0, nbatch = 1, mode = 2;
    int64_t nexpect = 0, bufmax = 0;
    bool haveint = true, core = false, gsum = false, print = false;
    int nden = 0;
    // fromdict > 0: the first core operator starts from the NBF x NBF dictionary record `record`
    // (the model-core-potential matrices); fromdict = 1 reads no integral file.
    int fromdict = 0, record = 0;
    const double* cao = nullptr;
    const double* cmo = nullptr;
    const double* cmo2 = nullptr;
    const double* cmo3 = nullptr;
    const double* cbra = nullptr;
    const double* cket = nullptr;
    const double* dcore = nullptr;
    double* lcore = nullptr;
    double* lmo = nullptr;
    double* v4 = nullptr;
    // The half-transformed integrals of mode 2 go here when set, so that a caller transforming
    // several components keeps one block (tens of megabytes) instead of a fresh one per call.
    std::vector<double>* work = nullptr;
};
void tmoint2(const Tmoint2Args& a);

// The packed-triangle offsets offsets[i-1] = i(i-1)/2 for i = 1..n and, when flag is not 0, the
// packed core density P(mu, nu) = sum over the ncore first orbitals of C(mu, k) C(nu, k), nu <= mu,
// at offsets[mu-1] + nu (no factor 2); c is n x ncore or wider, leading dimension n.
void preinit(int n, const double* c, int ncore, double* p, int32_t* offsets, int flag);

}  // namespace korvid
