// The FMO energy of one layer at the RHF level: the initial monomer densities, the monomer
// self-consistent-charge loop, the dimers (SCF dimers in the embedding potential, far pairs by
// the electrostatic approximation), the embedding potential the one-electron driver adds for
// every n-mer, and the energy summary.
//
// Every n-mer runs the single-molecule road again (integrals, guess, SCF) in this process. What
// the road leaves behind is renewed for each one: the dictionary file is deleted and opened empty,
// the molecule, its basis and integral set-up are rebuilt, the restart switch and the energy
// record start from zero, and the starting orbitals come only from the fragment data kept here,
// so that no n-mer sees what the n-mer before it left.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/drivers.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/gpxj.h"
#include "core/matrix.h"
#include "core/printers.h"
#include "core/records/contrl.h"
#include "core/records/efpfmo.h"
#include "core/records/detwfn.h"
#include "core/records/mcscf.h"
#include "core/records/molecule.h"
#include "core/records/nlrc.h"
#include "core/run.h"
#include "cc/ccrec.h"
#include "cc/mm23/mm23.h"
#include "ci/trans.h"
#include "derivatives/derivatives.h"
#include "derivatives/vibrations.h"
#include "dft/dft.h"
#include "dft/tddft.h"
#include "fmo/fmo_internal.h"
#include "input/molecule.h"
#include "input/off_forms.h"
#include "integrals/boys.h"
#include "integrals/integrals.h"
#include "integrals/off_forms.h"
#include "integrals/prcalc.h"
#include "integrals/quartet_walk.h"
#include "integrals/rys2e.h"
#include "properties/points.h"
#include "pxj/pxj.h"
#include "scf/guess.h"
#include "scf/off_forms.h"
#include "scf/scf.h"
#include "solvation/pcm.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

int64_t tri(int64_t n) { return n * (n + 1) / 2; }

// Tr(A B) of two packed symmetric matrices.
double tracep(const double* a, const double* b, int n) {
    double s = 0;
    int64_t k = 0;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < i; ++j, ++k) s += 2 * a[k] * b[k];
        s += a[k] * b[k];
        ++k;
    }
    return s;
}

// A point charge of the embedding field.
struct Charge {
    double x, y, z, q;
};

// What the loops keep of one monomer: its size, its atoms with their nuclear charges, and per
// bank (two banks alternate between sweeps) its density, orbitals, Mulliken atomic charges and
// gross orbital populations.
struct Monomer {
    int n = 0, na = 0;
    int nca = 0;                // an MCSCF monomer: its core and active orbitals
    std::vector<Charge> nuclei;
    std::vector<int64_t> fkey;  // per basis function: its system atom and place on it (atom_key)
    std::array<std::vector<double>, 2> d, c, eig, q, pop;
    std::vector<double> v;      // the embedding potential of its last SCF (MODESP bit value 4)
    bool start = false;         // a later layer starts it from the orbitals of the layer before
};

struct Scc {
    std::vector<Monomer> mon;
    int bank = 0;               // the bank the embedding potential reads
    std::vector<double> esp;    // embedding potential of the current n-mer (packed)
    std::vector<double> efmo;   // internal monomer energies (correlated in a correlated layer)
    std::vector<double> efmou;  // their SCF parts (the same as efmo without correlation)
    // Per layer: the monomer energies (and their SCF parts) the layer left, and its sweeps.
    std::vector<std::vector<double>> efmol, efmoul;
    std::vector<std::vector<double>> efreel, efreeul;  // the same of the free monomers (NBSSE 3)
    std::vector<int> sweeps;
    std::vector<bool> lcorr;  // per layer: correlated
    bool anycorr = false, anycc = false;  // some layer is correlated, runs coupled cluster
    bool x64 = false;                     // the two-layer FMO3-RHF/FMO2-MP2 mode
    bool anydft = false;                  // some layer is Kohn-Sham
    bool lastdft = false;                 // the last layer computed is (the summary's DFT lines)
    // The layer's correlated method: MP2, coupled cluster or excited states; its words stay off
    // during the monomer sweeps and come back for the extra sweep and the pairs.
    bool corr = false;
    int32_t mplevl = 0;
    Word8 cctyp{"NONE"}, cityp{"NONE"}, tddft{"NONE"};
    // Coupled cluster: per monomer and per pair the second-order, the iterated and the six
    // triples correlation energies, the seven quadruples ones, the two CR-CCL corrections of the
    // ground state, and (last) 1 when the n-mer ran coupled cluster.
    static constexpr int NCC = 18;
    bool quad = false, crq = false, crccl = false;  // some n-mer ran these (the summary's lines)
    std::vector<double> eccm, eccd, ecct;  // ecct: per trimer
    std::vector<std::vector<double>> eccml;  // the monomers' as each layer left them
    // Several layers with trimers: per layer, those of the pairs it computed for its trimers only.
    std::vector<std::vector<double>> eccdx;
    // Kohn-Sham runs: per monomer, pair and trimer the exchange-correlation energy and the
    // electron count on the grid (the pair's 0 when it was not computed).
    std::vector<double> xcm, xcd, xct;
    std::vector<std::vector<double>> xcml;  // several layers: the monomers' as each layer left them
    std::vector<std::vector<double>> xcdl;  // several layers with trimers: the pairs' as each layer left them
    std::vector<double> efree;  // energies of the free monomers (NGUESS odd or NBSSE 3), else 0
    std::vector<double> efreeu;  // their SCF parts (a correlated layer's with NBSSE 3), else as efree
    // Pair table, column c of row p at c*NDIM + p: the energy, the density term and, with
    // counterpoise, columns 5 and 6 (3 and 4 stay for the correlated values).
    std::vector<double> edim;
    int nv = 2;
    // Several layers with trimers: the pair table as each layer left it. A layer with trimers
    // computes there also the pairs of the layers above that its trimers hold, so that each
    // trimer's increment takes every term at its own level (its own layer computes the pair
    // again for the pair sums).
    std::vector<std::vector<double>> ediml;
    // A restart of such a run: per layer, the pairs of $FMOEND that layer computed for its trimers.
    std::vector<std::vector<double>> edimx;
    // Trimer table, column c of row t at c*NTRI + t: the energy (1.0 when its SCF failed, 0.0
    // when it was left out) and the density term. Empty without trimer arrays.
    std::vector<double> etri;
    // The dimer-charge mode: each SCF pair's density change (its basis, packed), and the pair
    // energies the interactions of those changes add.
    std::vector<std::vector<double>> dd;
    std::vector<std::vector<int64_t>> ddkey;  // the pairs' function keys (electrostatic trimers)
    std::vector<double> xpair;
    int tcol = 2;  // columns of the trimer table: 3 with the electrostatic-trimer option
    int iterations = 0;         // monomer sweeps of the layer
    int status = 0;             // 0 converged, 1 time, 2 iteration limit
    bool free = false;          // the monomers start from their free SCF
    bool start = false;         // the first sweep has orbitals to start from
    int k0 = 1;                 // the number of the first sweep (above 1 in a restart)
    bool older = false;         // a restart holds the densities of the sweep before the last too
    bool noorbs = false;        // a restart without the monomers' orbitals (densities only)
    int saved = 0, lost = 0;    // SCFs rescued and not rescued by the alternative converger
    // A gradient run: the n-mer SCFs of the extra sweep, the pairs and the trimers are followed
    // by their gradients (while `gradnow` is set), kept on the whole system's atoms (3 per atom):
    // each monomer's, the sum of the SCF pairs' and of the trimers', each pair's own when trimers
    // follow, and the counts the many-body weights need (SCF pairs and trimers per fragment,
    // trimers per pair).
    bool grad = false, gradnow = false;
    std::vector<double> gmon, gpair, g2, g3, npairs, ntrims, ntripair;
    std::vector<double> gsep;  // the separated pairs' interaction gradients
    // A correlated run's pairs left uncorrelated (beyond RCORSD or by the selection) subtract the
    // monomers' SCF energies: their count per fragment, and the SCF gradient of each correlated
    // monomer that has such pairs (with a flag per fragment that it was computed).
    std::vector<double> npairsu, gmonu, hasu;
    std::vector<double> ghop;  // the last n-mer's gradient from the turn of its hybrid orbitals
    // Several layers: per layer l before the last, each fragment of a higher layer's monomer
    // gradient and SCF pair count of layer l (the pairs of layer l subtract that layer's monomers),
    // and the same of the pairs that layer left uncorrelated, with its monomers' SCF gradients.
    std::vector<std::vector<double>> gmonl, npairsl, npairsul, gmonul, hasul;
    // The pair sums (g2, gsep) the layers below the current one left: a restart of a later layer
    // that computes its pairs again starts from them; so (several layers with trimers) does one
    // that computes its trimers again from their sum g3low.
    std::vector<double> g2low, gseplow, g3low;
    // Several layers with trimers: each trimer's increment takes the monomers and pairs of its own
    // layer, so the trimer counts are kept per layer (per fragment and per pair), and so is the
    // gradient of each pair a layer computed for its trimers only (layers before the last).
    std::vector<std::vector<double>> ntrimsl, ntripairl, gpairx;
    std::vector<double> pairdone;  // 1 for a pair whose gradient is in the sums (restart file)
    std::vector<double> tridone;   // the same for each triple of the trimer table
    // The electric moments of each monomer's last SCF and of each SCF pair (NMOM_SLOT per n-mer:
    // the 19 components of the property step about the moment point, then 1 when they are set),
    // written by the process that ran the n-mer (the master of its group).
    static constexpr int NMOM_SLOT = 20;
    std::vector<double> mmom, dmom, tmom;
    // Several layers with trimers: the monomers' moments each layer left (mmoml), and those of the
    // pairs a layer computed for its trimers only (dmomx), per layer.
    std::vector<std::vector<double>> mmoml, dmomx;
    // Dense cubes (MODPRP bit value 4): each monomer's last density on the grid, the sum of the
    // SCF pairs' density changes and that of the trimers' terms, held as the moments are.
    // Sparse cubes (bit value 8) hold in each fragment's box its monomer's density and its share
    // of the pairs' changes, so that the boxes add up to the whole (mgrid and pgrid are then one
    // sparse array each).
    bool cube = false, sparse = false;
    int64_t npts = 0;
    std::vector<double> mgrid, pgrid, tgrid;  // tgrid: the trimers' terms
    // The charge analysis (Mulliken charges asked for with point charges, RESPPC and NPRINT bit
    // value 8): per slot of the fragment slot table its Mulliken population in its monomer's last
    // SCF (complete on every process once the monomers of a layer have converged), per system atom
    // the sum of the SCF pairs' changes and the trimers' terms, and per pair the charge moved onto
    // its first fragment.
    bool charges = false;
    std::vector<double> spop, apop2, apop3, ct;
    // With trimers: per pair the trimers of the current layer that hold it. Each trimer's term of
    // the charges (and, with several layers, of the cube and the continuum) is its own with its
    // monomers' of its layer, less its pairs as that layer computed them: each pair the layer
    // computes (also for its trimers only) takes itself off those sums that many times.
    std::vector<double> ntri3;
    bool ml3 = false;  // several layers with trimers
    bool nomon = false;  // the monomer step was not run (a restart): no moment sums
    // The free-state pass of the pair decomposition: one sweep from the free monomers' densities
    // (a restart of a zero-body run), whose pairs are then computed from those densities.
    bool freepass = false;
    std::vector<double> efree0;  // its free monomers' (SCF) energies (the zero-body run's)
    std::vector<double> efree0c;  // the same with the polarised monomer's correlation energy
    // This process (the master of its group) computed the excited monomer's states in the
    // current layer's monomer loop.
    bool tdmine = false;
};
Scc SCC;

// Monomer i's part of the cube arrays: a whole grid of its own for a dense cube, its box in the
// one sparse array for a sparse cube.
int64_t cube_slot(int i) { return SCC.sparse ? FMOSCUBE.ioff[size_t(i - 1)] - 1 : SCC.npts * (i - 1); }
int64_t cube_slot_len(int i) { return SCC.sparse ? box_points(&FMOSCUBE.ibox[size_t(6) * (i - 1)]) : SCC.npts; }

int64_t pair_row(int i, int j) { return int64_t(i - 1) * (i - 2) / 2 + j; }  // i > j, from 1

int layer_of(int i);
bool trimer_kept(int i, int j, int k);
bool trimer_uncorrelated(int i, int j, int k);
bool summary_master();

// The layer whose basis the density of the n-mer of fragments q and r (r = 0: the monomer q) is
// written in: a fragment of a lower layer keeps the density of its own layer, and a pair is
// computed in the lower layer of its two fragments.
int density_layer(int q, int r) {
    int l = std::min<int>(layer_of(q), FMORUN.ilayer);
    if (r != 0) l = std::min(l, layer_of(r));
    return l;
}

// A free monomer's call of a zero-body run is a whole run of its own inside one group.
bool groups() { return GPXJ.grprun != 0 && FMOKEY.frag0 == 0; }

// The moments of the current n-mer's density about the moment point (the last of the point
// list), into XYZPRP (dipole, quadrupole, octopole, in the order of the summaries), and on the
// process that keeps them into slot (NMOM_SLOT words) with its set mark. Every process of the
// scope takes part; nothing is printed or punched (the property step itself does not run at
// NPRINT=-5).
void keep_moments(double* slot) {
    const int32_t imout = ELPROP.imout;
    ELPROP.imout = -1;
    elmomc();
    ELPROP.imout = imout;
    if (groups() && !PAR.maswrk) return;
    for (int q = 0; q < 3; ++q) slot[q] = XYZPRP.dm[size_t(q)];
    for (int q = 0; q < 6; ++q) slot[3 + q] = XYZPRP.qm[size_t(q)];
    for (int q = 0; q < 10; ++q) slot[9 + q] = XYZPRP.om[size_t(q)];
    slot[19] = 1.0;
}

// The atom of each basis function of the current molecule (1-based functions).
std::vector<int> function_atoms() {
    std::vector<int> at(size_t(INFOA.num) + 1, 0);
    for (int s = 1; s <= NSHEL.nshell; ++s)
        for (int f = NSHEL.kloc[s]; f <= NSHEL.kloc[s] + NSHEL.kmax[s] - NSHEL.kmin[s]; ++f) at[size_t(f)] = NSHEL.katom[s];
    return at;
}

// Per basis function of the current molecule: its atom in the whole system and its place among
// that atom's functions, one number, so that the functions of two n-mers can be matched.
std::vector<int64_t> function_keys() {
    const int32_t* iatmol = fmo_i(FMO_IATMOL);
    std::vector<int64_t> key(size_t(INFOA.num), 0);
    std::vector<int> seen(size_t(INFOA.nat) + 1, 0);
    for (int s = 1; s <= NSHEL.nshell; ++s) {
        const int at = NSHEL.katom[s];
        for (int f = NSHEL.kloc[s]; f <= NSHEL.kloc[s] + NSHEL.kmax[s] - NSHEL.kmin[s]; ++f)
            key[size_t(f - 1)] = int64_t(iatmol[at - 1]) * 1000 + seen[size_t(at)]++;
    }
    return key;
}

// ---------------------------------------------------------------- The embedding potential

// Attraction of the current molecule's electrons to the given charges (packed, l2): the nuclei of
// the molecule are set aside for the call and the charges put in their place.
void attraction(const std::vector<Charge>& charges, double* v, int64_t l2) {
    std::fill(v, v + l2, 0.0);
    if (charges.empty()) return;
    const int nat = INFOA.nat;
    if (nat + int(charges.size()) > MXATM) {
        fmo_fsay("(1X,'KORVID must be recompiled with a larger MXATM',2I7)", nat + int(charges.size()), MXATM);
        abrt();
    }
    std::vector<double> zsave(size_t(nat) + 1);
    for (int a = 1; a <= nat; ++a) zsave[size_t(a)] = INFOA.zan[a], INFOA.zan[a] = 0;
    for (size_t k = 0; k < charges.size(); ++k) {
        const int a = nat + 1 + int(k);
        INFOA.zan[a] = charges[k].q;
        INFOA.c[a][0] = charges[k].x, INFOA.c[a][1] = charges[k].y, INFOA.c[a][2] = charges[k].z;
    }
    INFOA.nat = nat + int(charges.size());
    std::vector<double> h(static_cast<size_t>(l2)), s(static_cast<size_t>(l2)), t(static_cast<size_t>(l2));
    one_electron_matrices(h.data(), s.data(), t.data(), nullptr, l2);
    INFOA.nat = nat;
    for (int a = 1; a <= nat; ++a) INFOA.zan[a] = zsave[size_t(a)];
    for (int64_t k = 0; k < l2; ++k) v[k] = h[size_t(k)] - t[size_t(k)];
}

// The integral start-up of the current basis (cut-offs, coefficient maxima), without prints and
// without any integral file: the quartets below are computed on the fly.
void integral_setup() {
    const int32_t keep = OUTPUT.nprint;
    OUTPUT.nprint = -5;
    debut(true, nullptr, nullptr, nullptr, 0, 0, false);
    OUTPUT.nprint = keep;
    set_quartet_layout();
}

// The quartet options of the on-the-fly Coulomb fields (no exchange, no shifted origins, unit
// scale) and the Schwarz bound sqrt(max |(ij|ij)|) of a shell pair, computed in block.
struct CoulombQuartets {
    std::vector<double> block;
    CoulombQuartets() {
        const int nang = SHLEXC.nangm;
        block.assign(size_t(nang) * nang * nang * nang, 0.0);
        SHLEXC.iexch = 1;
        SHLEXC.norgsh[0] = SHLEXC.norgsh[1] = SHLEXC.norgsh[2] = 0;
        SHLNOS.qq4 = 1.0;
    }
    double bound(int i, int j) {
        shellquart(i, j, i, j, block.data());
        double m = 0;
        for_unique_integrals(block.data(), 0.0, [&](double v, int, int, int, int) { m = std::max(m, std::fabs(v)); });
        return std::sqrt(m);
    }
};

// Adds the Coulomb field of fragment q's electrons, U(mu nu) = sum D(la si) (mu nu|la si), to u
// over the current molecule's basis; with pop set the gross populations stand for the density
// (only the diagonal la = si enters). Fragment q's shells are appended to the molecule for the
// call and taken away again; only quartets that join a shell pair of q with one of the molecule
// are computed, the pairs of q dealt out over the processes.
// The same for the density dq of the n-mer of fragments q and r (r = 0: the monomer q).
void coulomb_nmer(int q, int r, const std::vector<double>& dq, bool pop, double* u) {
    // Save the molecule.
    const auto saved = INFOA;
    const int nsh0 = NSHEL.nshell, n0 = INFOA.num;
    const int32_t nprim0 = FMORUN.nprim, labsiz0 = PCKLAB.labsiz, flabsiz0 = FILELINKS.labsiz;
    const Int2ic ic0 = INT2IC;
    const double enuc0 = ENRGYS.w[1];
    makemol(q, r, 0, density_layer(q, r), 0, INFOA.nat, nsh0, FMORUN.nprim, 0, 0, 0, 0);
    const int nsh = NSHEL.nshell;
    // A density of other functions than those appended would be read out of its bounds.
    const int64_t nq = INFOA.num - n0;
    if (int64_t(dq.size()) != (pop ? nq : tri(nq))) {
        fmo_say("ESP: the density of fragment", q, "does not fit its basis functions", int(nq));
        abrt();
    }
    int lmax = 0;
    baschk(lmax);
    if (lmax > 4) {
        fmo_say("fmo has not been reviewed for h,i");
        abrt();
    }
    integral_setup();
    CoulombQuartets cq;
    std::vector<double>& block = cq.block;
    const double cutoff = SHLT.cutoff;
    const int nproc = PAR.goparr() ? std::max(1, int(PAR.nproc)) : 1;
    // Schwarz bounds of the shell pairs and the largest density element of every pair of q: a
    // quartet whose bound times that element stays below the cut-off is skipped.
    auto bound = [&](int i, int j) { return cq.bound(i, j); };
    auto idx = [](int i, int j) { return size_t(i) * (i - 1) / 2 + j - 1; };
    std::vector<double> sn(size_t(nsh0) * (nsh0 + 1) / 2);
    double snmax = 0;
    for (int kk = 1; kk <= nsh0; ++kk)
        for (int ll = 1; ll <= kk; ++ll) snmax = std::max(snmax, sn[idx(kk, ll)] = bound(kk, ll));
    auto first = [](int sh) { return NSHEL.kloc[sh]; };
    auto last = [](int sh) { return NSHEL.kloc[sh] + NSHEL.kmax[sh] - NSHEL.kmin[sh]; };
    int64_t turn = -1;
    // Integrals contracted, quartets and whole pairs of q skipped by the screening.
    double count[3] = {0, 0, 0};
    for (int ii = nsh0 + 1; ii <= nsh; ++ii)
        for (int jj = pop ? ii : nsh0 + 1; jj <= ii; ++jj) {
            if ((++turn + PAR.me) % nproc != 0) continue;
            double dmax = 0;
            for (int a = first(ii); a <= last(ii); ++a)
                for (int b = first(jj); b <= last(jj); ++b) {
                    const int la = std::max(a, b) - n0, si = std::min(a, b) - n0;
                    const double x = pop ? (la == si ? dq[size_t(la - 1)] : 0.0)
                                         : dq[size_t(int64_t(la) * (la - 1) / 2 + si - 1)];
                    dmax = std::max(dmax, 2 * std::fabs(x));
                }
            const double sq = bound(ii, jj) * dmax;
            if (sq * snmax < cutoff) {
                ++count[2];
                continue;
            }
            for (int kk = 1; kk <= nsh0; ++kk)
                for (int ll = 1; ll <= kk; ++ll) {
                    if (sq * sn[idx(kk, ll)] < cutoff) {
                        ++count[1];
                        continue;
                    }
                    shellquart(ii, jj, kk, ll, block.data());
                    for_unique_integrals(block.data(), cutoff, [&](double v, int a, int b, int c, int d) {
                        ++count[0];
                        if (a <= n0) std::swap(a, c), std::swap(b, d);
                        int la = a - n0, si = b - n0;
                        if (la < si) std::swap(la, si);
                        if (c < d) std::swap(c, d);
                        const int64_t mn = int64_t(c) * (c - 1) / 2 + d - 1;
                        if (pop) {
                            if (la == si) u[mn] += v * dq[size_t(la - 1)];
                        } else {
                            u[mn] += v * dq[size_t(int64_t(la) * (la - 1) / 2 + si - 1)] * (la == si ? 1.0 : 2.0);
                        }
                    });
                }
        }
    // The statistics line of the fragment, with the two lowest bits of the FMO NPRINT clear (and
    // not with $CONTRL NPRINT=-5).
    if ((FMOOPT.nprint & 3) == 0 && OUTPUT.nprint != -5) {
        if (PAR.goparr()) pxj_gsumf(2432, count, 3);
        if (master()) {
            fwrite(6, "(1X)");
            if (count[2] == 0)
                fwrite(6, "(1X,'ESP lfg=',I5,': NZ',I12,' skipped',I10,' blocks.')", q, int64_t(count[0]),
                       int64_t(count[1]));
            else
                fwrite(6, "(1X,'ESP lfg=',I5,': NZ',I12,' skipped',I10,' blocks',I8,' superblocks.')", q,
                       int64_t(count[0]), int64_t(count[1]), int64_t(count[2]));
        }
    }
    // Back to the n-mer, with its own integral start-up.
    INFOA = saved;
    NSHEL.nshell = nsh0;
    FMORUN.nprim = nprim0;
    PCKLAB.labsiz = labsiz0;
    FILELINKS.labsiz = flabsiz0;
    INT2IC = ic0;
    ENRGYS.w[1] = enuc0;
    integral_setup();
}

void coulomb(int q, bool pop, double* u) {
    const Monomer& m = SCC.mon[size_t(q - 1)];
    coulomb_nmer(q, 0, pop ? m.pop[size_t(SCC.bank)] : m.d[size_t(SCC.bank)], pop, u);
}

bool in_nmer(int q, int i, int j, int k) { return q == i || (j != 0 && q == j) || (k != 0 && q == k); }

// The distance of fragment q from the n-mer, or 0 when no distances are kept.
double distance(int i, int j, int k, int q) { return FMORUN.iapprx == 1 ? fmodist(i, j, k, q) : 0.0; }

// V of the current n-mer (fragments I, J, K of FMORUN): the attraction to the nuclei of every other
// fragment and the Coulomb field of its electrons, or beyond RESPPC(1) its Mulliken charges alone;
// beyond RESPAP(1) the field of the electrons comes from the populations. Scaled by the factor of
// the sweep and added to the bare-nucleus Hamiltonian (record 11).
// The embedding potential of the fragments outside the current n-mer (I, J, K), or of fragment
// `only` alone when it is not 0, on the functions of the current molecule (packed, unscaled).
std::vector<double> embedding(int i, int j, int k, int only) {
    const int n = INFOA.num;
    const int64_t l2 = tri(n);
    const double pc = FMOOPT.resppc[0], pa = FMOOPT.respap[0];
    std::vector<Charge> charges;
    std::vector<std::pair<int, bool>> near;
    for (int q = 1; q <= FMOINF.nfg; ++q) {
        if (in_nmer(q, i, j, k) || (only != 0 && q != only)) continue;
        const double d = distance(i, j, k, q);
        const Monomer& m = SCC.mon[size_t(q - 1)];
        if (pc != 0 && d > pc) {
            const std::vector<double>& qm = m.q[size_t(SCC.bank)];
            for (size_t a = 0; a < m.nuclei.size(); ++a)
                charges.push_back({m.nuclei[a].x, m.nuclei[a].y, m.nuclei[a].z, qm[a]});
            continue;
        }
        charges.insert(charges.end(), m.nuclei.begin(), m.nuclei.end());
        near.emplace_back(q, pa != 0 && d > pa);
    }
    std::vector<double> v1(static_cast<size_t>(l2)), u(static_cast<size_t>(l2), 0.0);
    attraction(charges, v1.data(), l2);
    for (const auto& [q, pop] : near) coulomb(q, pop, u.data());
    if (PAR.goparr()) pxj_gsumf(2430, u.data(), l2);
    for (int64_t p = 0; p < l2; ++p) u[size_t(p)] += v1[size_t(p)];
    return u;
}

// A pair potential assembled from the two monomers' (MODESP bit value 4), used in place of the
// embedding potential of the current pair.
const std::vector<double>* PAIR_POTENTIAL = nullptr;

void fmoesp() {
    if (FMORUN.ifrun == 0) return;
    fmo_pcm_potential();
    fmohop();
    const bool cp = FMORUN.istepf == 5;  // a counterpoise step: monomer I in the pair's basis
    if (FMORUN.istepf == 1 || (cp && FMOOPT.nbsse == 3)) return;
    // With NBSSE 2 the ghost fragment J acts as any outside fragment, on I's functions only.
    const bool onlyi = cp && FMOOPT.nbsse == 2;
    const int i = FMORUN.ifrun, j = onlyi ? 0 : FMORUN.jfrun, k = FMORUN.kfrun;
    const int n = INFOA.num;
    const int64_t l2 = tri(n);
    const double s = FMORUN.frunam;
    if (PAIR_POTENTIAL != nullptr && FMORUN.istepf == 4) {
        SCC.esp = *PAIR_POTENTIAL;
    } else {
        const std::vector<double> u = embedding(i, j, k, 0);
        SCC.esp.assign(size_t(l2), 0.0);
        for (int64_t p = 0; p < l2; ++p) SCC.esp[size_t(p)] = s * u[size_t(p)];
    }
    if (onlyi) {
        const int32_t* iatmol = fmo_i(FMO_IATMOL);
        const int32_t* indat = fmo_i(FMO_INDAT);
        const std::vector<int> at = function_atoms();
        for (int a = 1; a <= n; ++a)
            for (int b = 1; b <= a; ++b)
                if (indat[iatmol[at[size_t(a)] - 1] - 1] != i || indat[iatmol[at[size_t(b)] - 1] - 1] != i)
                    SCC.esp[size_t(int64_t(a) * (a - 1) / 2 + b - 1)] = 0;
    }
    std::vector<double> h(static_cast<size_t>(l2));
    daread(IOFILE.idaf, IOFILE.dir(), h.data(), l2, scfrec::HCORE, 0);
    for (int64_t p = 0; p < l2; ++p) h[size_t(p)] += SCC.esp[size_t(p)];
    dawrit(IOFILE.idaf, IOFILE.dir(), h.data(), l2, scfrec::HCORE, 0);
}

// Whether the current n-mer runs a correlated or excited-state method: its gradient then leaves
// the SCF density on record 308 and its relaxed density on the SCF density's record.
bool correlated_now() { return WFNOPT.mplevl > 0 || !(WFNOPT.tddft == "NONE") || !(WFNOPT.cityp == "NONE"); }

// Whether the pair (i, j) of a TDDFT layer holds the excited fragment but computes no excited state
// (IEXCIT(2) below 2): its ground-state energy is measured from the excited monomer's SCF energy,
// else each such pair would take the excitation off again.
bool excitation_left_out(int i, int j) {
    const int lp = std::min(layer_of(i), layer_of(j));
    const int ex = FMOKEY.iexcit[0];
    return !(FMOKEY.tddft[size_t(lp - 1)] == "NONE") && (i == ex || j == ex) && FMOKEY.iexcit[1] < 2;
}

// Whether the SCF pair (i, j) of a correlated run is one the totals measure from the monomers' SCF
// energies: within RESDIM but beyond RCORSD, left out of correlation by the MOLFRG selection, or
// without the excited state of its excited fragment.
bool uncorrelated_pair(int i, int j) {
    if (SCC.anycorr && excitation_left_out(i, j)) return true;
    if (!SCC.anycorr || FMOOPT.resdim == 0 || FMOOPT.rcorsd == 0) return false;
    const double r = FMORUN.iapprx == 1 ? fmodist(i, 0, 0, j) : -1.0;
    if (r > FMOOPT.resdim) return false;
    const std::vector<int32_t>& mf = FMOKEY.molfrg;
    if (!mf.empty() && mf[0] != -1) {
        const int sm = mf[size_t(i - 1)] + mf[size_t(j - 1)];
        if ((FMOKEY.modmol & 2) ? (sm == 0 || sm == 1) : (sm == 0 || sm == 2)) return true;
    }
    return r > FMOOPT.rcorsd;
}

// The n-mer's energy-weighted density without its embedding potential V: W += D V D / 2 (W
// carries the sign of the gradient code), D the n-mer's SCF density (record 308 once a correlated
// or excited gradient has put its relaxed density in the SCF density's place). With MODGRD bit
// value 1 the potential stays in. Across cut bonds the projectors' derivative is added as well (its
// turn part kept in SCC.ghop for add_gradient).
void fmolag(double* w, int num) {
    const int s = FMORUN.istepf;
    SCC.ghop.clear();
    // A trimer is computed with the step code 9.
    if (FMORUN.ifrun == 0 || !(s == 2 || s == 4 || s == 8 || s == 9)) return;
    const bool corr = correlated_now();
    std::vector<double> dp(size_t(tri(num)));
    daread(IOFILE.idaf, IOFILE.dir(), dp.data(), tri(num), corr ? 308 : scfrec::DENA, 0);
    // The cut bonds' projectors belong to the n-mer's energy: their derivative is kept in full,
    // with the density the one-electron gradient takes (a correlated gradient leaves its relaxed
    // density there).
    if (FMOINF.nbdfmo != 0) fmohop_lagrangian(w, num, SCC.ghop);
    if (FMOOPT.modgrd & 1) return;
    if (int64_t(SCC.esp.size()) != tri(num)) return;
    const size_t n = size_t(num);
    std::vector<double> d(n * n), v(n * n), t(n * n), r(n * n);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j <= i; ++j) {
            const size_t q = i * (i + 1) / 2 + j;
            d[i * n + j] = d[j * n + i] = dp[q];
            v[i * n + j] = v[j * n + i] = SCC.esp[q];
        }
    dgemm('N', 'N', num, num, num, d.data(), num, v.data(), num, t.data(), num);
    dgemm('N', 'N', num, num, num, t.data(), num, d.data(), num, r.data(), num);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j <= i; ++j) w[i * (i + 1) / 2 + j] += 0.5 * r[i * n + j];
}

// The first-iteration energy of an SCF pair less its embedding term, for the exchange term of the
// pair decomposition: the energy of the two monomers' occupied orbitals made orthonormal.
// In the free-state pass a monomer's first iteration is its free density in the embedding: its
// energy less the embedding term (the free monomer's own) and that term.
void fmo_first_energy(double etot, const double* d, int n) {
    if (FMOOPT.ipieda == 0) return;
    if (FMORUN.istepf == 4) {
        FMORUN.frune1 = etot - tracep(d, SCC.esp.data(), n);
    } else if (FMORUN.istepf == 2 && SCC.freepass) {
        FMORUN.frune2 = tracep(d, SCC.esp.data(), n);
        FMORUN.frune1 = etot - FMORUN.frune2;
    }
}

// The exchange-correlation energy and grid electron count of the n-mer just computed (0 when its
// SCF failed).
void keep_xc(double* x, double etot) {
    // An n-mer of a layer without DFT has none (the record holds the last Kohn-Sham n-mer's).
    const bool none = etot == 0 || WFNOPT.dfttyp == "NONE";
    x[0] = none ? 0.0 : ENRGYS.w[116];
    x[1] = none ? 0.0 : ENRGYS.w[117];
}

// The coupled-cluster energies the n-mer just computed into e[0..NCC).
void keep_cc(double* e) {
    // A fragment computed again in a later layer keeps nothing of the earlier layer's type.
    std::fill(e, e + Scc::NCC, 0.0);
    if (SCC.cctyp == "NONE" || WFNOPT.cctyp == "NONE") return;
    e[0] = CCENGY.embpt2;
    e[1] = CCENGY.eiter;
    for (int k = 0; k < 6; ++k) e[2 + k] = CCENGY.ecor3[size_t(k)];
    if (QUADRUPLE.quad != 0) {
        for (int k = 0; k < 7; ++k) e[8 + k] = T4TOT.t4[size_t(14 + k)];
        SCC.quad = true;
        SCC.crq = SCC.crq || QUADRUPLE.crq != 0;
    }
    if (WFNOPT.cctyp == "CR-CCL") {
        // The ground state's CCSD(2)_T and CR-CCSD(T)_L corrections to the CCSD energy.
        e[15] = EOMTRP(NUMIA, 1);
        e[16] = EOMTRP(NUMID, 1);
        SCC.crccl = true;
    }
    e[Scc::NCC - 1] = 1;
}

// The coupled-cluster lines of many-body level n: ec the correlation energies of the level, summed
// by the summary as it sums the energies, and the totals on the uncorrelated energy eref of the
// level.
void fmoccp(int n, double eref, const std::vector<double>& ec) {
    CCENGY.eref = eref;
    CCENGY.embpt2 = ec[0];
    CCENGY.eiter = ec[1];
    for (int k = 0; k < 6; ++k) CCENGY.ecor3[size_t(k)] = ec[size_t(2 + k)];
    if (SCC.quad)
        for (int k = 0; k < 7; ++k) T4TOT.t4[size_t(14 + k)] = ec[size_t(8 + k)];
    const int32_t method = CCPAR.method;
    auto line = [&](const char* what, double e) {
        std::string label(what);
        label.resize(13, ' ');
        fwrite(6, "(1X,'FMO',I1,'-',A13,' corr. energy=',F15.9,' total E=',F19.9)", n, label, e, e + eref);
    };
    fwrite(6, "(1X)");
    line("MP2,", ec[0]);
    line(method == 0 ? "LCCD," : method == 1 ? "CCD," : "CCSD,", ec[1]);
    if (method > 2) line("CCSD[T],", ec[2]), line("CCSD(T),", ec[3]);
    if (method > 3) line("R-CCSD[T],", ec[4]), line("R-CCSD(T),", ec[5]);
    if (method > 4 && (!SCC.quad || SCC.crq)) line("CR-CCSD[T],", ec[6]), line("CR-CCSD(T),", ec[7]);
    if (SCC.quad) {
        static const char* const q[7] = {"CCSD(TQ),B",    "R1-CCSD(TQ),A", "R1-CCSD(TQ),B", "R2-CCSD(TQ),A",
                                         "R2-CCSD(TQ),B", "CR-CCSD(TQ),A", "CR-CCSD(TQ),B"};
        for (int k = 0; k < (SCC.crq ? 7 : 5); ++k) line(q[k], ec[size_t(8 + k)]);
    }
    if (SCC.crccl) line("CCSD(2)_T,", ec[1] + ec[15]), line("CR-CCSD(T)_L,", ec[1] + ec[16]);
    fwrite(6, "(1X)");
}

// ---------------------------------------------------------------- One n-mer through the road

// A fresh dictionary for the next n-mer: nothing of the one before stays.
void renew_dictionary() {
    closda("DELETE");
    openda(0);
    GIVEN_Q = GivenQ{};
    // The effective fragments' records go into every n-mer's dictionary.
    if (EFPFMO.fmoefp_on == 1) EFP_FMO_HOOKS.efpfmoio(1);
}

// The fragment-fragment step of layer: over the whole run, then the split of the group again.
// The fragments' forces among themselves do not depend on the layer: the first one makes them.
void efp_layer_step(bool forces) {
    const EfpFmoHooks& h = EFP_FMO_HOOKS;
    if (h.efpfmoder == nullptr) not_connected_off("EFFECTIVE FRAGMENTS IN FMO RUNS");
    h.efpfmoio(0);
    if (groups()) gpxj_scope(0);
    h.efpparl();
    h.efpfmoder(SCC.grad && forces ? 1 : 0);
    if (groups()) gpxj_scope(1);
    h.efpparl();
}

// Orthonormal columns in the metric of the packed overlap s, in their order (so the occupied
// orbitals stay first); a column that the ones before it (nearly) span is replaced by the first
// basis function that is not.
void orthonormalize(std::vector<double>& c, const std::vector<double>& s, int n) {
    auto sq = [&](int i, int j) {  // S(i, j), 0-based
        return i >= j ? s[size_t(tri(i) + j)] : s[size_t(tri(j) + i)];
    };
    std::vector<double> sc(static_cast<size_t>(n));
    auto take = [&](double* v, int k) {  // v less its part in columns 0..k-1, normalized; its norm
        for (int pass = 0; pass < 2; ++pass)
            for (int j = 0; j < k; ++j) {
                const double* w = &c[size_t(j) * n];
                for (int a = 0; a < n; ++a) {
                    double x = 0;
                    for (int b = 0; b < n; ++b) x += sq(a, b) * v[b];
                    sc[size_t(a)] = x;
                }
                double o = 0;
                for (int a = 0; a < n; ++a) o += w[a] * sc[size_t(a)];
                for (int a = 0; a < n; ++a) v[a] -= o * w[a];
            }
        double nn = 0;
        for (int a = 0; a < n; ++a)
            for (int b = 0; b < n; ++b) nn += v[a] * sq(a, b) * v[b];
        nn = std::sqrt(std::max(nn, 0.0));
        if (nn > 1.0e-6)
            for (int a = 0; a < n; ++a) v[a] /= nn;
        return nn;
    };
    for (int k = 0; k < n; ++k) {
        double* v = &c[size_t(k) * n];
        if (take(v, k) > 1.0e-6) continue;
        for (int mu = 0; mu < n; ++mu) {
            std::fill(v, v + n, 0.0);
            v[mu] = 1;
            if (take(v, k) > 1.0e-6) break;
        }
    }
}

// The guess of the current n-mer with the hybrid orbitals of its cut bonds projected out of its
// orbitals (NGUESS bit value 4), made orthonormal again, as the starting orbitals (records 15,
// 16, 17) of the SCF that follows with a nonzero evaluation count.
void projected_guess() {
    const int n = INFOA.num;
    DRIVER_STEPS.oneei();
    double ehf = 0;
    RUNOPT.nevals = 0;
    DRIVER_STEPS.guesmo(ehf);
    std::vector<double> c(size_t(n) * n), s(size_t(tri(n))), d(size_t(tri(n)));
    daread(IOFILE.idaf, IOFILE.dir(), c.data(), int64_t(n) * n, scfrec::VECA, 0);
    daread(IOFILE.idaf, IOFILE.dir(), s.data(), tri(n), scfrec::OVERLAP, 0);
    fmohop_orbitals(c.data(), n);
    orthonormalize(c, s, n);
    dmtx2(d.data(), c.data(), INFOA.na, n, n);
    dawrit(IOFILE.idaf, IOFILE.dir(), c.data(), int64_t(n) * n, scfrec::VECA, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), d.data(), tri(n), scfrec::DENA, 0);
}

bool project_guess() { return FMOINF.nbdfmo != 0 && (FMOOPT.nguess & 4) != 0; }

// A starting density that replaces the one the orbitals give (NGUESS bit value 4096), written
// after the starting orbitals have been made orthonormal, which is where the SCF reads it.
const std::vector<double>* START_DENSITY = nullptr;
void (*plain_orthdn)() = nullptr;
void (*plain_guesmo)(double&) = nullptr;
void write_start_density() {
    if (START_DENSITY != nullptr)
        dawrit(IOFILE.idaf, IOFILE.dir(), START_DENSITY->data(), int64_t(START_DENSITY->size()), scfrec::DENA, 0);
}
void orthdn_with_density() {
    plain_orthdn();
    write_start_density();
}
void guesmo_with_density(double& ehf) {
    plain_guesmo(ehf);
    write_start_density();
}

// Monomer integral files kept between SCC sweeps. The sweeps change only the embedding field
// (a one-electron term), so a monomer's two-electron integrals are those of its last sweep as long
// as its basis, geometry and integral switches are; writing the kept records back costs a small
// part of computing them again (a tenth for glycylglycine's 80 functions). Every process keeps its own share of the file, and the decision
// to keep depends only on data every process of a group shares, so a group replays together.
struct KeptIntegrals {
    std::vector<double> key;  // what the file depends on, compared exactly
    std::vector<std::vector<unsigned char>> recs;
    int64_t total = 0;   // integral count printed, summed over the processes
    int32_t nrec = 0;    // record count printed, summed over the processes
    int64_t bound = 0;   // the bytes the file can take at most
    Restar restar{};
    Shlt shlt{};
    int32_t inttyp = 0;
    bool valid = false;
};
std::vector<KeptIntegrals> KEPT_INTS;
int KEPT_FRAG = 0;        // the monomer whose SCF runs now (0: none, plain integrals)
int64_t KEPT_BOUND = 0;   // bytes of the kept files at most, all monomers
constexpr int64_t KEPT_LIMIT = int64_t(512) << 20;
void (*plain_jandk)() = nullptr;

// Stored integrals written by the plain path and shown in the short form only.
bool integrals_keepable() {
    return NLRC.lc == 0 && NLRC.lrcop == 0 && INTDIR.dirscf == 0 && INTDIR.dirtrf == 0 && !dirscf_off() &&
           !dirtrf_off() && !(RUNOPT.exetyp == "CHECK") && INT2IC.nintic == 0 && ORDOPT.norder != 1 &&
           OUTPUT.nprint == -5 && RESTAR.irest == 0 && std::string(WFNOPT.semi, 4) == "NONE";
}

std::vector<double> integral_key() {
    std::vector<double> k;
    const int ns = NSHEL.nshell;
    for (double v : {double(INFOA.num), double(INFOA.nat), double(ns), double(OUTPUT.icut), double(OUTPUT.itol),
                     double(PKFIL.pk), double(PKFIL.pandk), double(PCKLAB.labsiz), double(INTFIL.nintmx),
                     double(INTFIL.inttyp), double(INTOPT.schwrz), double(SYMTRY.nt), double(PAR.me),
                     double(PAR.nproc), double(GPXJ.mygroup)})
        k.push_back(v);
    for (char ch : WFNOPT.scftyp.str()) k.push_back(double(ch));
    for (int a = 1; a <= INFOA.nat; ++a)
        for (int x = 0; x < 3; ++x) k.push_back(INFOA.c[size_t(a)][size_t(x)]);
    for (int sh = 1; sh <= ns; ++sh) {
        for (int32_t v : {NSHEL.katom[sh], NSHEL.ktype[sh], NSHEL.kng[sh], NSHEL.kstart[sh], NSHEL.kloc[sh],
                          NSHEL.kmin[sh], NSHEL.kmax[sh]})
            k.push_back(double(v));
        for (int p = NSHEL.kstart[sh]; p < NSHEL.kstart[sh] + NSHEL.kng[sh]; ++p)
            for (double v : {NSHEL.ex[p], NSHEL.cs[p], NSHEL.cp[p], NSHEL.cd[p], NSHEL.cf[p], NSHEL.cg[p],
                             NSHEL.ch[p], NSHEL.ci[p]})
                k.push_back(v);
    }
    return k;
}

// The end of an integral run as the plain path prints it.
void integrals_done(const KeptIntegrals& k) {
    if (!PAR.maswrk) return;
    fwrite(IOFILE.iw, "(1X,'TOTAL NUMBER OF NONZERO TWO-ELECTRON INTEGRALS =',I20)", k.total);
    fwrite(IOFILE.iw, "(1X,I10,' INTEGRAL RECORDS WERE STORED ON DISK FILE',I3,'.')", k.nrec, IOFILE.is);
    if (simdat_word9_off() != 2) lwrite(IOFILE.iw, " ...... END OF TWO-ELECTRON INTEGRALS .....");
    texit(1, 1);
}

void jandk_kept() {
    if (KEPT_FRAG == 0 || !integrals_keepable()) {
        plain_jandk();
        return;
    }
    KeptIntegrals& k = KEPT_INTS[size_t(KEPT_FRAG - 1)];
    std::vector<double> key = integral_key();
    const int unit = IOFILE.is;
    const int32_t dskwrk = PAR.dskwrk;
    if (k.valid && k.key == key) {
        const double timlim = RESTAR.timlim;
        RESTAR = k.restar;
        RESTAR.timlim = timlim;
        SHLT = k.shlt;
        INTFIL.inttyp = k.inttyp;
        eripre();
        PAR.dskwrk = 1;
        seqrew(unit);
        for (const auto& r : k.recs) sqwrit_parts(unit, {{r.data(), int64_t(r.size())}});
        PAR.dskwrk = dskwrk;
        integrals_done(k);
        return;
    }
    plain_jandk();
    if (RESTAR.irest != 0) return;
    const int64_t n2 = tri(INFOA.num);
    const int64_t bound = tri(n2) * (4 * PCKLAB.labsiz + (PKFIL.pandk ? 16 : 8));
    if (k.valid) KEPT_BOUND -= k.bound;
    k = KeptIntegrals{};
    if (KEPT_BOUND + bound > KEPT_LIMIT) return;
    k.key = std::move(key);
    k.bound = bound;
    k.restar = RESTAR;
    k.shlt = SHLT;
    k.inttyp = INTFIL.inttyp;
    PAR.dskwrk = 1;
    seqrew(unit);
    std::vector<unsigned char> rec;
    int64_t total = 0;
    int32_t nrec = 0;
    while (sqread_record(unit, rec)) {
        int32_t count = 0;
        if (rec.size() >= 4) std::memcpy(&count, rec.data(), 4);
        total += count < 0 ? -int64_t(count) : int64_t(count);
        ++nrec;
        k.recs.push_back(rec);
    }
    PAR.dskwrk = dskwrk;
    if (PAR.goparr()) {
        int32_t parts[2] = {int32_t(total % 1000000000), int32_t(total / 1000000000)};
        pxj_gsumi(1056, parts, 2);
        total = int64_t(parts[1]) * 1000000000 + parts[0];
        pxj_gsumi(1057, &nrec, 1);
    }
    k.total = total;
    k.nrec = nrec;
    k.valid = true;
    KEPT_BOUND += bound;
}

void forget_kept_integrals() {
    KEPT_INTS.clear();
    KEPT_BOUND = 0;
    KEPT_FRAG = 0;
}

// The SCF energy of the last n-mer run (its total energy when no correlated step followed).
double LAST_ESCF = 0;

// The SCF of the current n-mer from the given starting orbitals (n x n), or from the guess when
// none are given; returns the total energy (0 when the SCF did not converge) and leaves the
// density and orbitals in d and c.
double run_scf(const std::vector<double>* start, const std::vector<double>* eig, std::vector<double>& d,
               std::vector<double>& c, std::vector<double>& e) {
    const int n = INFOA.num;
    RESTAR.irest = 0;
    ENRGYS.w[3] = 0;
    if (start != nullptr) {
        dawrit(IOFILE.idaf, IOFILE.dir(), start->data(), int64_t(n) * n, scfrec::VECA, 0);
        // The second-order converger scales its first step by the orbital energies.
        dawrit(IOFILE.idaf, IOFILE.dir(), eig->data(), n, scfrec::EIGA, 0);
        RUNOPT.nevals = 1;
    } else if (project_guess()) {
        projected_guess();
        RUNOPT.nevals = 1;
    } else {
        RUNOPT.nevals = 0;
    }
    plain_orthdn = DRIVER_STEPS.orthdn;
    plain_guesmo = DRIVER_STEPS.guesmo;
    if (START_DENSITY != nullptr) {
        DRIVER_STEPS.orthdn = orthdn_with_density;
        DRIVER_STEPS.guesmo = guesmo_with_density;
    }
    // The correlated steps turn in-core integrals into direct ones for themselves; the next n-mer
    // starts with the run's choice again.
    const int32_t dirscf = OPTSCF.dirscf, dirtrf = TRFOPT.dirtrf, idirscf = INTDIR.dirscf, idirtrf = INTDIR.dirtrf;
    if (SCC.gradnow)
        DRIVER_STEPS.gradx();
    else
        DRIVER_STEPS.energx();
    OPTSCF.dirscf = dirscf, TRFOPT.dirtrf = dirtrf, INTDIR.dirscf = idirscf, INTDIR.dirtrf = idirtrf;
    DRIVER_STEPS.orthdn = plain_orthdn;
    DRIVER_STEPS.guesmo = plain_guesmo;
    // A correlated energy that is not a number, or a correlated step that gave up after a
    // converged SCF (it leaves 0), is a failed n-mer as an unconverged SCF is.
    // In a continuum the n-mer's energy in solvent: half of the charges' interaction with its
    // electrons and nuclei in place of the whole electronic part the SCF counted.
    if (SCFSTATE.converged && fmo_pcm_acts()) {
        std::vector<double> dp(size_t(tri(INFOA.num)));
        daread(IOFILE.idaf, IOFILE.dir(), dp.data(), tri(INFOA.num), scfrec::DENA, 0);
        const double g = fmo_pcm_energy(dp.data(), INFOA.num);
        ENRGYS.w[3] += g;
        ENRGYS.w[7] += g;
    }
    double etot = SCFSTATE.converged ? ENRGYS.w[3] : 0.0;
    if (!std::isfinite(etot)) etot = 0.0;
    // Excited states that did not converge leave the reference's energy in place of the state's.
    if (etot != 0.0 && !(WFNOPT.tddft == "NONE") && !tddft_converged()) etot = 0.0;
    LAST_ESCF = etot == 0.0 ? 0.0 : ENRGYS.w[7];
    d.assign(size_t(tri(n)), 0.0);
    c.assign(size_t(n) * n, 0.0);
    e.assign(size_t(n), 0.0);
    daread(IOFILE.idaf, IOFILE.dir(), e.data(), n, scfrec::EIGA, 0);
    daread(IOFILE.idaf, IOFILE.dir(), d.data(), tri(n), scfrec::DENA, 0);
    daread(IOFILE.idaf, IOFILE.dir(), c.data(), int64_t(n) * n, scfrec::VECA, 0);
    return etot;
}

// Adds w times the gradient of the current n-mer (FUNCT) into g, on the whole system's atoms.
void add_gradient(std::vector<double>& g, size_t at, double w) {
    const int32_t* iatmol = fmo_i(FMO_IATMOL);
    for (int a = 1; a <= INFOA.nat; ++a) {
        const size_t s = size_t(iatmol[a - 1] - 1);
        for (int x = 0; x < 3; ++x) g[at + 3 * s + size_t(x)] += w * FUNCT.de[3 * (a - 1) + x + 1];
    }
    // The turn of the cut bonds' hybrid orbitals also moves atoms outside the n-mer.
    for (size_t q = 0; q < SCC.ghop.size(); ++q) g[at + q] += w * SCC.ghop[q];
}

// The gradient restart file (unit 38, one per process): every gradient sum this process holds,
// in one record, rewritten as the monomers and each pair finish; read back by a run that resumes
// at the pairs (IREST above 2 with the 1024 bit), which computes no monomer and skips the pairs
// of its $FMOEND. With several layers the record has the sums of the layer it was written in and
// what each layer before left, so it fits only a run resumed in that layer.
std::vector<std::vector<double>*> restart_parts() {
    std::vector<std::vector<double>*> v{&SCC.gmon,     &SCC.g2,       &SCC.g3,       &SCC.gsep,
                                        &SCC.gpair,    &SCC.npairs,   &SCC.ntrims,   &SCC.ntripair,
                                        &SCC.pairdone, &SCC.npairsu,  &SCC.gmonu,    &SCC.hasu,
                                        &SCC.tridone,  &SCC.g2low,    &SCC.gseplow,  &SCC.g3low};
    // Several layers: what each layer before the current one left of the fragments above it.
    for (auto* vs : {&SCC.gmonl, &SCC.npairsl, &SCC.npairsul, &SCC.gmonul, &SCC.hasul})
        for (std::vector<double>& x : *vs) v.push_back(&x);
    for (auto* vs : {&SCC.ntrimsl, &SCC.ntripairl, &SCC.gpairx})
        for (std::vector<double>& x : *vs) v.push_back(&x);
    return v;
}
void gradient_restart(int mode) {
    std::vector<double> all;
    for (const std::vector<double>* v : restart_parts()) all.insert(all.end(), v->begin(), v->end());
    const int32_t n1 = int32_t(all.size());
    if (mode == 1) {
        grdrst(1, 38, n1, all.data(), 0, nullptr, 0, nullptr, 0);
        return;
    }
    grdrst(0, 38, n1, all.data(), 0, nullptr, 0, nullptr, 0);
    size_t at = 0;
    for (std::vector<double>* v : restart_parts()) {
        std::copy(all.begin() + int64_t(at), all.begin() + int64_t(at + v->size()), v->begin());
        at += v->size();
    }
    // Each process's file marks the pairs (and trimers) its group ran: one is done when some
    // file says so.
    for (std::vector<double>* v : {&SCC.pairdone, &SCC.tridone}) {
        if (v->empty()) continue;  // the same on every process
        std::vector<double> done = *v;
        if (groups()) {
            gpxj_scope(0);
            pxj_gsumf(2416, done.data(), int64_t(done.size()));
            gpxj_scope(1);
        } else if (PAR.goparr()) {
            pxj_gsumf(2416, done.data(), int64_t(done.size()));
        }
        for (double& x : done) x = x != 0 ? 1.0 : 0.0;
        *v = done;
    }
}

// A gradient needs every n-mer's SCF converged: a zero energy ends the run.
void gradient_needs_scf(double etot, bool pair) {
    if (etot != 0) return;
    if (pair) {
        fwrite(6, "(/,1X,'Gradient requires converged SCF.',/)");
        lwrite(6, "zero energy?", PAR.me, FMOKEY.runtyp_steps.trimmed(), etot);
    } else if (master()) {
        lwrite(6, "Gradient requires converged SCF.");
    }
    abrt();
}

// The converger of the coming SCF: the code of FMO step `step` (1 free monomer, 2 monomer, 4
// dimer, 5 counterpoise) or the override when it is not negative; direct when the in-core
// integrals of the group cannot hold the n-mer.
void set_converger(int step, int32_t override, bool print, bool switchover) {
    int32_t code = FMOKEY.mconv[size_t(step - 1)];
    const int64_t nint = int64_t(PAR.goparr() ? std::max(1, int(PAR.nproc)) : 1) * INT2IC.nintic;
    const bool forced = step != 1 && forcedir(nint, FMOKEY.naodir, INFOA.num, PAR.maswrk != 0);
    fmoconv(code, override, print, switchover, forced);
}

// A failed SCF tried once more with the alternative converger (NGUESS bit value 256): from the
// same start, or with bit value 2048 from where the failed SCF stopped. Returns the new energy
// (0 when it failed again) and counts the outcome.
double desperate(int step, int32_t override, bool print, const std::vector<double>* start,
                 const std::vector<double>* eig, std::vector<double>& d, std::vector<double>& c,
                 std::vector<double>& e) {
    if (master()) {
        fwrite(6, "(1X)");
        fwrite(6, "(1X,'Trying desperately the alternative SCF converger.')");
    }
    const int32_t icut = OUTPUT.icut;
    if (OPTSCF.dirscf != 0 && OPTSCF.fdiff != 0) OUTPUT.icut += 1;
    const bool restore = (FMOOPT.nguess & 2048) == 0;
    if (restore && (FMOOPT.modorb & 1) != 0) {
        lwrite(6, "Not ready yet");
        abrt();
    }
    const std::vector<double> c1(c), e1(e);
    set_converger(step, override, print, true);
    const double etot = restore ? run_scf(start, eig, d, c, e) : run_scf(&c1, &e1, d, c, e);
    OUTPUT.icut = icut;
    if (!master()) return etot;
    if (etot != 0) {
        ++SCC.saved;
    } else {
        fwrite(6, "(1X)");
        fwrite(6, "(1X,'Despite trying desperately, SCF did not converge.')");
        ++SCC.lost;
    }
    return etot;
}

// The rescue counts of the alternative converger, summed over the groups, for "monomers" or
// "dimers".
void desperate_counts(const char* what) {
    if ((FMOOPT.nguess & 256) == 0) return;
    int32_t n[2] = {SCC.saved, SCC.lost};
    if (groups()) {
        gpxj_scope(0);
        pxj_gsumi(2423, n, 2);
        gpxj_scope(1);
    }
    if (!master()) return;
    fwrite(6, "(1X)");
    fwrite(6, "(1X,'Desperately converged',I5,', diverged',I5,' ',A,'.')", n[0], n[1], std::string(what));
    fwrite(6, "(1X)");
}

double maxdiff(const std::vector<double>& a, const std::vector<double>& b) {
    double m = 0;
    for (size_t p = 0; p < a.size() && p < b.size(); ++p) m = std::max(m, std::fabs(a[p] - b[p]));
    return m;
}

// Mulliken atomic charges (one per atom of the molecule) and gross orbital populations of the
// density d of the current molecule.
void mulliken(const std::vector<double>& d, std::vector<double>& q, std::vector<double>& pop) {
    const int n = INFOA.num;
    std::vector<double> s(size_t(tri(n)));
    daread(IOFILE.idaf, IOFILE.dir(), s.data(), tri(n), scfrec::OVERLAP, 0);
    pop.assign(size_t(n), 0.0);
    for (int a = 1; a <= n; ++a)
        for (int b = 1; b <= n; ++b) {
            const int64_t p = a >= b ? int64_t(a) * (a - 1) / 2 + b - 1 : int64_t(b) * (b - 1) / 2 + a - 1;
            pop[size_t(a - 1)] += d[size_t(p)] * s[size_t(p)];
        }
    const std::vector<int> at = function_atoms();
    q.assign(size_t(INFOA.nat), 0.0);
    for (int a = 1; a <= INFOA.nat; ++a) q[size_t(a - 1)] = INFOA.zan[a];
    for (int f = 1; f <= n; ++f) q[size_t(at[size_t(f)] - 1)] -= pop[size_t(f - 1)];
}

// The correlated method words of the layer on (the extra sweep, correlated pairs) or off (the
// monomer sweeps, pairs left uncorrelated).
void correlation(bool on) {
    WFNOPT.mplevl = on ? SCC.mplevl : 0;
    WFNOPT.cctyp = on ? SCC.cctyp : Word8("NONE");
    WFNOPT.cityp = on ? SCC.cityp : Word8("NONE");
    WFNOPT.tddft = on ? SCC.tddft : Word8("NONE");
}

// The SCF type of fragment i in layer ilay: its own, except that an MCSCF fragment in a layer
// that is not MCSCF takes the layer's.
void fragment_scftyp(int i, int ilay) {
    const Word8& own = fmo_w(FMO_SCFFRG)[i - 1];
    const Word8& layer = FMOKEY.scftyp[size_t(ilay - 1)];
    WFNOPT.scftyp = own == "MCSCF" && !(layer == "MCSCF") ? layer : own;
}

void build_monomer(int i, int ilay) {
    renew_dictionary();
    FMORUN.ifrun = FMORUN.jfrun = FMORUN.kfrun = 0;
    makemol(i, 0, 0, ilay, 0, 0, 0, 0, 0, 0, 0, 1);
    FMORUN.ifrun = i;
}

int layer_of(int i) { return fmo_i(FMO_LAYER)[i - 1]; }

// ---------------------------------------------------------------- Process groups


// The fragment at position p of a sweep: by decreasing load with MODPAR bit value 1 (the heavy
// ones first, so that the groups that take the last ones wait least), else by number.
int frag_at(int p) { return (FMOOPT.modpar & 1) ? fmo_i(FMO_IORMON)[p - 1] : p; }

// Whether the next task of a phase shared among the groups is this group's (always without groups).
bool my_task() {
    if (!groups()) return true;
    int32_t owner = 0, mine = 0;
    gpxjcount(0, owner, mine);
    return mine != 0;
}

void start_share() {
    if (!groups()) return;
    int32_t owner = 0, mine = 0;
    gpxjcount(1, owner, mine);
}

// The n-mers of the restart groups ($FMOEND, $FMOENT). With groups the reader leaves the values
// with the first master of the run and markers everywhere else (the other groups mark a line
// read as failed, 0, too); the first master's table then goes to every process, so that every
// group skips the same n-mers and the exchange after the loop meets each row whole everywhere.
void read_nmers(int body, int64_t nrows, int nv, std::vector<double>& table,
                std::vector<std::vector<double>>* below = nullptr) {
    fmo_read_nmers(body, nrows, nv, table, below);
    if (!groups() || table.empty()) return;
    gpxj_scope(0);
    pxj_bcast(2422, 'F', table.data(), int64_t(table.size()), PAR.master);
    gpxj_scope(1);
}

// An n-mer table seen by rows: value c of row r at r * rs + c * cs (ncol values a row).
struct RowTable {
    std::vector<double>* v;
    int64_t rs, cs;
    int64_t ncol;
};
// Column-major tables (the pair and trimer tables) and those that keep a row's values together.
RowTable by_columns(std::vector<double>& v, int64_t nrows) {
    return {&v, 1, nrows, nrows > 0 ? int64_t(v.size()) / nrows : 0};
}
RowTable by_rows(std::vector<double>& v, int64_t nrows) {
    const int64_t w = nrows > 0 ? int64_t(v.size()) / nrows : 0;
    return {&v, w, 1, w};
}

// The exchange after an n-mer loop the groups shared (world scope). Each row that the master of
// some group marked in `ran` (its group computed the n-mer) goes from that master to every
// process; every other row stays as each process holds it, whole already (the layers before, the
// restart groups). The row is copied, not summed onto what the others held: a row read from the
// restart groups and computed again in another group counts once. Returns the words moved.
int64_t share_rows(const std::vector<char>& ran, std::initializer_list<RowTable> tables) {
    const int64_t n = int64_t(ran.size());
    std::vector<int32_t> who(size_t(n), 0);
    for (int64_t r = 0; r < n; ++r) who[size_t(r)] = ran[size_t(r)] != 0 ? 1 : 0;
    pxj_gsumi(2414, who.data(), n);
    int64_t words = 0;
    for (const RowTable& t : tables) {
        std::vector<double>& v = *t.v;
        if (v.empty()) continue;
        std::vector<double> w(v.size(), 0.0);
        for (int64_t r = 0; r < n; ++r)
            if (ran[size_t(r)] != 0)
                for (int64_t c = 0; c < t.ncol; ++c) w[size_t(r * t.rs + c * t.cs)] = v[size_t(r * t.rs + c * t.cs)];
        pxj_gsumf(2415, w.data(), int64_t(w.size()));
        for (int64_t r = 0; r < n; ++r)
            if (who[size_t(r)] != 0)
                for (int64_t c = 0; c < t.ncol; ++c) v[size_t(r * t.rs + c * t.cs)] = w[size_t(r * t.rs + c * t.cs)];
        words += int64_t(w.size());
    }
    return words;
}

// The group data exchange after a monomer sweep: the group that computed fragment i (jobs, known
// to its master) sends its new density, orbitals, orbital energies, charges and populations and
// the energy to every process of the run. Collective over the whole run; prints the words moved.
void dmexch(std::vector<int32_t>& jobs, int bank) {
    const int nf = FMOINF.nfg;
    double c0 = 0, t0 = 0;
    tsecnd_wall(c0, t0);
    // Each group's master gives the energies of its own fragments only.
    const bool gmaster = PAR.maswrk != 0;
    std::vector<double> e(SCC.efmo);
    e.insert(e.end(), SCC.efmou.begin(), SCC.efmou.end());
    e.insert(e.end(), SCC.eccm.begin(), SCC.eccm.end());
    const size_t xc0 = e.size();
    e.insert(e.end(), SCC.xcm.begin(), SCC.xcm.end());
    // The core and active counts of an MCSCF monomer go with it (its pairs order their start).
    const size_t nc0 = e.size();
    for (int i = 0; i < nf; ++i) e.push_back(double(SCC.mon[size_t(i)].nca));
    for (int i = 0; i < nf; ++i)
        if (!gmaster || jobs[size_t(i)] == 0) {
            e[nc0 + size_t(i)] = 0;
            e[size_t(i)] = e[size_t(nf + i)] = 0;
            for (int k = 0; k < Scc::NCC && !SCC.eccm.empty(); ++k) e[size_t(2 * nf + Scc::NCC * i + k)] = 0;
            for (int k = 0; k < 2 && !SCC.xcm.empty(); ++k) e[xc0 + size_t(2 * i + k)] = 0;
        }
    if (!gmaster) std::fill(jobs.begin(), jobs.end(), 0);
    gpxj_scope(0);
    pxj_gsumi(2414, jobs.data(), int64_t(jobs.size()));
    pxj_gsumf(2422, e.data(), int64_t(e.size()));
    // The fragments of lower layers were not computed: every process keeps what it has.
    for (int i = 0; i < nf; ++i) {
        if (jobs[size_t(i)] != 0) SCC.mon[size_t(i)].nca = int(e[nc0 + size_t(i)]);
    }
    e.resize(nc0);
    for (int i = 0; i < nf; ++i)
        if (jobs[size_t(i)] == 0) {
            e[size_t(i)] = SCC.efmo[size_t(i)], e[size_t(nf + i)] = SCC.efmou[size_t(i)];
            for (int k = 0; k < Scc::NCC && !SCC.eccm.empty(); ++k)
                e[size_t(2 * nf + Scc::NCC * i + k)] = SCC.eccm[size_t(Scc::NCC * i + k)];
            for (int k = 0; k < 2 && !SCC.xcm.empty(); ++k) e[xc0 + size_t(2 * i + k)] = SCC.xcm[size_t(2 * i + k)];
        }
    SCC.efmo.assign(e.begin(), e.begin() + nf);
    SCC.efmou.assign(e.begin() + nf, e.begin() + 2 * nf);
    SCC.eccm.assign(e.begin() + 2 * nf, e.begin() + 2 * nf + int64_t(SCC.eccm.size()));
    SCC.xcm.assign(e.begin() + 2 * nf + int64_t(SCC.eccm.size()), e.end());
    int64_t words = int64_t(e.size());
    for (int i = 1; i <= nf; ++i) {
        if (jobs[size_t(i - 1)] == 0) continue;
        Monomer& m = SCC.mon[size_t(i - 1)];
        const int root = FMOKEY.mastid[size_t(jobs[size_t(i - 1)] - 1)];
        for (std::vector<double>* v : {&m.d[size_t(bank)], &m.c[size_t(bank)], &m.eig[size_t(bank)], &m.q[size_t(bank)],
                                       &m.pop[size_t(bank)]}) {
            int64_t n = int64_t(v->size());
            pxj_bcast(2419, 'I', &n, 1, root);
            v->resize(size_t(n));
            pxj_bcast(2420, 'F', v->data(), n, root);
            words += n;
        }
    }
    gpxj_scope(1);
    double c1 = 0, t1 = 0;
    tsecnd_wall(c1, t1);
    if (PAR.maswrk) fwrite(6, "(1X,'Data exchange of',I11,' words took',F8.1,' s.')", words, t1 - t0);
}

// ---------------------------------------------------------------- Steps of the layer

// The master's lines on the pairs and triples of layer ilay, counted as the dimer and trimer
// steps will treat them: separated (beyond RESDIM) or SCF, correlated (within RCORSD and kept by
// the MOLFRG and excited-fragment rules), MCSCF, and the pairs large enough for the static share
// of the groups. Every group runs every fragment's start here: only the run's master prints.
void nmer_counts(int ilay) {
    if (!summary_master()) return;
    const int nf = FMOINF.nfg, nbody = FMOINF.nbody;
    const FmoKeys& k = FMOKEY;
    const Word8* scffrg = fmo_w(FMO_SCFFRG);
    const bool mclayer = k.scftyp[size_t(ilay - 1)] == "MCSCF";
    const bool select = !k.molfrg.empty() && k.molfrg[0] != -1;
    const bool td = !(SCC.tddft == "NONE");
    const int ex = k.iexcit[0];
    const size_t at = size_t((ilay - 1) * 10 + 1);
    const int32_t sd = at < k.loadbf.size() ? k.loadbf[at] : 0, gd = at < k.loadgr.size() ? k.loadgr[at] : 0;
    const bool share = k.loadsw && sd != 0 && gd != 0;
    auto in_layer = [&](std::initializer_list<int> fs) {
        bool one = false;
        for (int f : fs) {
            if (layer_of(f) < ilay) return false;
            one = one || layer_of(f) == ilay;
        }
        return one;
    };
    int64_t nsep = 0, nscf = 0, ncor = 0, nmc = 0, nlarge = 0;
    for (int i = 2; nbody > 1 && i <= nf; ++i)
        for (int j = 1; j < i; ++j) {
            if (!in_layer({i, j})) continue;
            if (k.modmol & 1) {
                const int sm = k.molfrg[size_t(i - 1)] + k.molfrg[size_t(j - 1)];
                if ((k.modmol & 2) ? !(sm == 2 || sm < 0) : (sm == 0 || sm == 2)) continue;
            }
            if (td && k.iexcit[2] == 0 && i != ex && j != ex) continue;
            const double r = FMORUN.iapprx == 1 ? rfrag(i, j) : 0.0;
            if (FMOOPT.resdim != 0 && r > FMOOPT.resdim) {
                ++nsep;
                continue;
            }
            ++nscf;
            if (mclayer && (scffrg[i - 1] == "MCSCF" || scffrg[j - 1] == "MCSCF")) ++nmc;
            if (share && SCC.mon[size_t(i - 1)].n + SCC.mon[size_t(j - 1)].n >= sd) ++nlarge;
            if (!SCC.corr) continue;
            bool excluded = false;
            if (select) {
                const int sm = k.molfrg[size_t(i - 1)] + k.molfrg[size_t(j - 1)];
                excluded = (k.modmol & 2) ? (sm >= 0 && sm != 2) : (sm == 0 || sm == 2);
            }
            if (td && ((i != ex && j != ex) || k.iexcit[1] < 2)) excluded = true;
            if (!excluded && (FMOOPT.resdim == 0 || r <= FMOOPT.rcorsd)) ++ncor;
        }
    int64_t n3 = 0, n3cor = 0;
    for (int i = 3; nbody > 2 && i <= nf; ++i)
        for (int j = 2; j < i; ++j)
            for (int kk = 1; kk < j; ++kk) {
                if (!in_layer({i, j, kk}) || !trimer_kept(i, j, kk)) continue;
                ++n3;
                if (SCC.corr && !trimer_uncorrelated(i, j, kk)) ++n3cor;
            }
    if (nmc > 0)
        fwrite(6, "(/,1X,'There are',I8,' separated and',I7,' SCF (',I6,' of them MCSCF) dimers.')", nsep, nscf, nmc);
    else
        fwrite(6, "(/,1X,'There are',I8,' separated and',I7,' SCF (',I6,' of them correlated) dimers.')", nsep, nscf,
               ncor);
    if (nbody > 2) fwrite(6, "(/,1X,'There are',I7,' SCF (',I6,' of them correlated) trimers.')", n3, n3cor);
    if (nlarge > 0)
        fwrite(6, "(/,1X,'Layer',I2,' static LB for',I6,A8,'(s) larger than ',I5,' on',I5,' group(s).',/)", ilay,
               nlarge, std::string("   dimer"), sd, gd);
}

// The fragment distances and the close pairs, after each layer's start: two fragments that look
// bonded without a cut bond in $FMOBND are named there. The report asks for no stop.
void distance_report() {
    if (FMORUN.iapprx != 1 || !summary_master()) return;
    const std::array<double, 3>& pr = FMOKEY.prtdst;
    const bool table = (FMOOPT.nprint & 4) != 0;
    if (table || pr[0] != 0 || pr[1] != 0 || pr[2] >= 0) fmoprr(table ? 1 : 0);
}

// Initial monomer densities: the guess of every fragment without embedding.
void inidfmo(int ilay) {
    FMORUN.istepf = 1;
    // A restart from the densities of the FMO file: sweep R resumes, reading the bank the sweep
    // before it wrote.
    const int nf = FMOINF.nfg;
    const bool restart = FMOOPT.irest >= 2 && FMORUN.irstag > 0;
    const int rbank = restart ? (FMORUN.irstag - 1) % 2 : 0;
    if (restart) fmo_say("Monomer restart dens record is", FMORUN.irstag - 1);
    SCC.k0 = restart ? FMORUN.irstag : 1;
    // NGUESS bit value 4096 starts the resumed sweep from the mean of the last two sweeps'
    // densities: the other bank is read as well, when the run before wrote it (it has not when it
    // stopped after its first sweep).
    SCC.older = restart && (FMOOPT.nguess & 4096) && (FMOOPT.modorb & 1) == 0;
    SCC.noorbs = restart && (FMOOPT.modorb & 1) == 0;
    const int32_t mplevl0 = WFNOPT.mplevl;
    const Word8 cctyp0 = WFNOPT.cctyp, cityp0 = WFNOPT.cityp, tddft0 = WFNOPT.tddft;
    for (int i = 1; SCC.older && i <= nf; ++i)
        if (!fmo_record_written(2 * nf * (1 - rbank) + 1 + i)) SCC.older = false;
    // A later layer: every fragment's data goes to bank 0; those of the layer start from the
    // orbitals the layer before left when their basis is the same, else from the guess.
    if (ilay > 1)
        for (Monomer& m : SCC.mon)
            if (SCC.bank != 0)
                for (auto* v : {&m.d, &m.c, &m.eig, &m.q, &m.pop}) (*v)[0] = (*v)[size_t(SCC.bank)];
    for (int pos = 1; pos <= nf; ++pos) {
        const int i = frag_at(pos);
        Monomer& m = SCC.mon[size_t(i - 1)];
        m.start = false;
        // A restart from a later layer reads the fragments of the layers below too, in the basis
        // of their own layer, as the file's bank holds them.
        if (layer_of(i) < ilay && !(restart && m.n == 0)) continue;
        const int li = std::min(layer_of(i), ilay);
        const int nold = m.n;
        if (layer_of(i) >= ilay && summary_master()) fwrite(6, "(/,1X,'Running initial guess for monomer ',I4,/)", i);
        fragment_scftyp(i, li);
        // The vacuum counterpoise measures each pair's correlated correction from the free
        // monomer's correlated energy: the layer's method runs for it, set up (as every n-mer's)
        // when the monomer is built.
        if (SCC.free) correlation(FMOOPT.nbsse == 3 && SCC.corr);
        build_monomer(i, li);
        // The vacuum counterpoise needs the free monomer of every layer (its method may differ).
        if (ilay > 1 && INFOA.num == nold && !m.c[0].empty() && FMOOPT.nbsse != 3) {
            m.start = true;
            continue;
        }
        m.n = INFOA.num;
        m.na = INFOA.na;
        m.nuclei.clear();
        for (int a = 1; a <= INFOA.nat; ++a) m.nuclei.push_back({INFOA.c[a][0], INFOA.c[a][1], INFOA.c[a][2], INFOA.zan[a]});
        m.fkey = function_keys();
        const int n = m.n;
        for (int b = 0; b < 2; ++b) {
            m.d[size_t(b)].assign(size_t(tri(n)), 0.0);
            m.c[size_t(b)].assign(size_t(n) * n, 0.0);
            m.eig[size_t(b)].assign(size_t(n), 0.0);
        }
        if (restart) {
            DRIVER_STEPS.oneei();
            const int rb = rbank;
            fmo_read_monomer(2 * nf * rb + 1 + i, n, m.na, m.d[size_t(rb)].data(), m.c[size_t(rb)].data(),
                             m.eig[size_t(rb)].data());
            if (SCC.older)
                fmo_read_monomer(2 * nf * (1 - rb) + 1 + i, n, m.na, m.d[size_t(1 - rb)].data(),
                                 m.c[size_t(1 - rb)].data(), m.eig[size_t(1 - rb)].data());
            mulliken(m.d[size_t(rb)], m.q[size_t(rb)], m.pop[size_t(rb)]);
            const int vrec = 4 * nf + 1 + nf * rb + i;
            if ((FMOOPT.modesp & 4) && fmo_record_written(vrec)) fmo_read_potential(vrec, n, m.v);
            continue;
        }
        if (SCC.free) {
            // The SCF of the monomer alone: its energy is the reference of the vacuum counterpoise,
            // its orbitals the start of the first sweep.
            if (master()) {
                fwrite(6, "(1X)");
                fwrite(6, "(1X,'Running free monomer SCF for monomer',I5)", i);
                fwrite(6, "(1X)");
            }
            set_converger(1, FMOKEY.mconfg[size_t(i - 1)], true, false);
            SCC.efree[size_t(i - 1)] = run_scf(nullptr, nullptr, m.d[0], m.c[0], m.eig[0]);
            SCC.efreeu[size_t(i - 1)] = LAST_ESCF;
        } else {
            if (project_guess()) {
                projected_guess();
            } else {
                DRIVER_STEPS.oneei();
                double ehf = 0;
                RUNOPT.nevals = 0;
                DRIVER_STEPS.guesmo(ehf);
            }
            daread(IOFILE.idaf, IOFILE.dir(), m.d[0].data(), tri(n), scfrec::DENA, 0);
            daread(IOFILE.idaf, IOFILE.dir(), m.c[0].data(), int64_t(n) * n, scfrec::VECA, 0);
        }
        mulliken(m.d[0], m.q[0], m.pop[0]);
    }
    if (SCC.free) WFNOPT.mplevl = mplevl0, WFNOPT.cctyp = cctyp0, WFNOPT.cityp = cityp0, WFNOPT.tddft = tddft0;
    SCC.bank = rbank;
    // Orbitals to start the first sweep from: those of the free monomers (not computed in a
    // restart), or of the file when it keeps both orbitals and their energies.
    SCC.start = (SCC.free && !restart) || (restart && (FMOOPT.modorb & 3) == 3);
    nmer_counts(ilay);
    distance_report();
}

void fmoesder(int i, int j, const std::vector<double>& d0, std::vector<double>& g);

// The monomer self-consistent-charge loop: every sweep computes all monomers in the field of the
// densities of the sweep before (so the order of the monomers within a sweep changes nothing),
// until no monomer energy changes by CONV.
// The SCF gradient of the correlated monomer i just computed (its orbitals in bank out), when some
// pair of it is left uncorrelated: those pairs subtract the monomer's SCF energy, so its SCF
// gradient. The monomer's tables are left as the correlated step set them.
void uncorrelated_monomer_gradient(int i, const Monomer& m, int out) {
    // Only the pairs of this layer: a pair with a fragment of a lower layer belongs to that one.
    const int l = FMORUN.ilayer;
    bool needed = false;
    for (int j = 1; j <= FMOINF.nfg && !needed; ++j)
        needed = j != i && FMOINF.nbody >= 2 && layer_of(j) >= l && (layer_of(i) == l || layer_of(j) == l) &&
                 uncorrelated_pair(i, j);
    if (!needed) return;
    const int32_t mplevl = WFNOPT.mplevl;
    const Word8 cctyp = WFNOPT.cctyp, cityp = WFNOPT.cityp, tddft = WFNOPT.tddft;
    correlation(false);
    if (master()) {
        fwrite(6, "(1X)");
        fwrite(6, "(1X,'Running ',A8,' gradient without correlation for monomer',I5)", WFNOPT.scftyp, i);
        fwrite(6, "(1X)");
    }
    build_monomer(i, FMORUN.ilayer);
    const std::vector<double> c0 = m.c[size_t(out)], e0 = m.eig[size_t(out)];
    std::vector<double> d, c, e;
    SCC.gradnow = true;
    const double etot = run_scf(&c0, &e0, d, c, e);
    SCC.gradnow = false;
    gradient_needs_scf(etot, false);
    const size_t na3 = SCC.gmonu.size() / size_t(FMOINF.nfg);
    if (!groups() || PAR.maswrk) {
        add_gradient(SCC.gmonu, size_t(i - 1) * na3, 1.0);
        SCC.hasu[size_t(i - 1)] = 1;
    }
    WFNOPT.mplevl = mplevl, WFNOPT.cctyp = cctyp, WFNOPT.cityp = cityp, WFNOPT.tddft = tddft;
}

void monoscf(int ilay) {
    const int nf = FMOINF.nfg;
    FMORUN.istepf = 2;
    SCC.tdmine = false;
    if (ilay == 1) {
        SCC.efmo.assign(size_t(nf), 0.0);
        SCC.efmou.assign(size_t(nf), 0.0);
        SCC.eccm.assign(size_t(Scc::NCC * nf), 0.0);
        SCC.xcm.assign(SCC.anydft ? size_t(2 * nf) : 0, 0.0);
    } else {
        // A fragment of this layer keeps no coupled-cluster energy of the layer below.
        for (int i = 1; i <= nf; ++i)
            if (layer_of(i) >= ilay) std::fill_n(SCC.eccm.begin() + int64_t(Scc::NCC) * (i - 1), Scc::NCC, 0.0);
    }
    int nlay = 0;
    for (int i = 1; i <= nf; ++i) nlay += layer_of(i) >= ilay ? 1 : 0;
    SCC.status = 0;
    // Correlation stays off during the sweeps; once they have converged one extra sweep computes
    // every monomer with it, in the field of the converged densities.
    correlation(false);
    bool extra = false;
    int sweeps = 0;
    // The free-state pass makes its one sweep with the full method.
    if (SCC.freepass && SCC.corr) {
        extra = true;
        sweeps = 1;
        correlation(true);
    }
    const int maxit = FMOOPT.maxit;
    int iter = 1;
    bool all = false;
    // CNVDMP: the SCF thresholds of the first sweeps are loosened and tighten with the largest
    // density change of the sweep before, never beyond the user's; once every monomer has
    // converged under loosened ones the user's come back, and only a sweep run with them counts.
    const bool damp = FMOOPT.cnvdmp != 0;
    int32_t itols = OUTPUT.itol, icuts = OUTPUT.icut;
    double convs = SCFOPT.conv, dmax = 0;
    int reset = 0;
    bool unscaled = false;
    auto thresholds_loose = [&] { return damp && (OUTPUT.itol != itols || OUTPUT.icut != icuts || SCFOPT.conv != convs); };
    SCC.saved = SCC.lost = 0;
    forget_kept_integrals();
    KEPT_INTS.resize(size_t(nf));
    plain_jandk = DRIVER_STEPS.jandk;
    DRIVER_STEPS.jandk = jandk_kept;
    // Several layers in a continuum: the charges are solved only between the sweeps of layer 1 in
    // the first pass (later passes solve them after all layers); the extra sweep of every layer
    // adds the potential of the fragments whose own layer it is, so that after the last layer the
    // potential is that of each fragment's highest-layer density.
    const bool pcm_layers = FMOPCM.on && FMOINF.nlayer > 1;
    const bool pcm_solving = FMOPCM.on && FMOPCM.pass <= 1 && !FMOPCM.fixed && (!pcm_layers || ilay == 1);
    // PCMOFF: the continuum stays off for the sweeps whose energies still change by more than it;
    // once on, it stays on.
    bool pcm_latch = false;
    double maxe_prev = 0;
    for (;;) {
        const int in = SCC.bank, out = 1 - SCC.bank;
        bool pcm_off = false, pcm_first = false;
        // Whether this sweep's monomers add their potentials at the surface points.
        const bool pcm_adds = !pcm_layers || extra || pcm_solving;
        if (pcm_solving && !extra && FMOKEY.pcmoff != 0 && !pcm_latch) {
            if (iter == 1 || maxe_prev > FMOKEY.pcmoff) {
                pcm_off = true;
                if (master()) lwrite(6, "PCM is swithed off!");
            } else {
                pcm_latch = pcm_first = true;
            }
        }
        if (pcm_off) FMOPCM.on = false;
        if (damp && !extra) adjconv(iter, iter == 1 ? 0.0 : std::max(dmax, 1.0e-300), itols, icuts, convs, reset);
        SCC.saved = SCC.lost = 0;
        // ESPSCA scales the potential of the first nine sweeps, until every monomer has converged
        // under a scaled one; from then on the potential is whole.
        if (reset != 0) unscaled = true;
        FMORUN.frunam = extra || unscaled || iter > 9 ? 1.0 : FMOOPT.espsca[size_t(iter - 1)];
        const double s = FMORUN.frunam;
        if (s != 1.0 && master()) {
            fwrite(6, "(1X)");
            fwrite(6, "(1X,'Warning: ESPs for all fragments are scaled by the ','factor',F9.6)", s);
        }
        const std::vector<double> eold = SCC.efmo;
        // Only the moments of this sweep stay, whichever group computed the monomer last time.
        for (int i = 1; i <= nf; ++i)
            if (layer_of(i) >= ilay) {
                std::fill_n(SCC.mmom.begin() + int64_t(Scc::NMOM_SLOT) * (i - 1), Scc::NMOM_SLOT, 0.0);
                if (SCC.cube) std::fill_n(SCC.mgrid.begin() + cube_slot(i), cube_slot_len(i), 0.0);
                if (SCC.charges)
                    std::fill_n(SCC.spop.begin() + (fmo_i(FMO_LATFRG)[i - 1] - 1), fmo_i(FMO_NATFRG)[i - 1], 0.0);
            }
        if (FMOPCM.on) {
            // Layers above the first add to what layer 1 left.
            if (pcm_adds && ilay == 1) std::fill(FMOPCM.ve.begin(), FMOPCM.ve.end(), 0.0);
            if (ilay == 1) std::fill(FMOPCM.vn.begin(), FMOPCM.vn.end(), 0.0);
            for (int i = 1; i <= nf; ++i)
                if (layer_of(i) >= ilay) FMOPCM.ges[size_t(i - 1)] = 0;
        }
        std::vector<int32_t> jobs(size_t(nf), 0);
        start_share();
        for (int pos = 1; pos <= nf; ++pos) {
            const int i = frag_at(pos);
            if (layer_of(i) < ilay) continue;
            if (!my_task()) continue;
            jobs[size_t(i - 1)] = GPXJ.mygroup + 1;
            Monomer& m = SCC.mon[size_t(i - 1)];
            fragment_scftyp(i, ilay);
            // Of a TDDFT layer only the excited fragment computes its states.
            const bool excited = extra && !(SCC.tddft == "NONE") && i == FMOKEY.iexcit[0];
            if (extra && !(SCC.tddft == "NONE")) WFNOPT.tddft = excited ? SCC.tddft : Word8("NONE");
            if (master()) {
                fwrite(6, "(1X)");
                fwrite(6, "(1X,'Running ',A8,' energy for monomer',I5,', L1=',I5)", WFNOPT.scftyp, i, m.n);
                fwrite(6, "(1X)");
            }
            build_monomer(i, ilay);
            // The first sweep starts from the guess (or the free monomer), later ones from the
            // orbitals of the sweep before.
            const bool guess = iter == 1 && !SCC.start && !m.start;
            // The converger: the fragment's own code for the first NCVSCF(2) sweeps, the
            // alternative one from sweep NCVSCF(1) + 1 on.
            const int32_t own = iter - 1 < FMOKEY.ncvscf[1] ? FMOKEY.mconfg[size_t(i - 1)] : -1;
            const bool other = iter - 1 >= FMOKEY.ncvscf[0];
            set_converger(2, own, iter == 1, other);
            // NGUESS bit value 4096, without stored orbitals: from the second sweep on (in a
            // restart, from its first sweep when the file holds the two sweeps before it), the
            // start is the mean of the densities of the last two sweeps. Otherwise a resumed
            // sweep without orbitals starts from the density of the file.
            std::vector<double> mean;
            if ((FMOOPT.nguess & 4096) && (FMOOPT.modorb & 1) == 0 && (iter >= 2 ? !guess : SCC.older)) {
                if (master()) lwrite(6, "Scaling densities");
                mean = m.d[size_t(in)];
                for (size_t q = 0; q < mean.size(); ++q) mean[q] = 0.5 * (mean[q] + m.d[size_t(out)][q]);
                START_DENSITY = &mean;
            } else if (guess && SCC.k0 > 1) {
                START_DENSITY = &m.d[size_t(in)];
            }
            const std::vector<double> c_in = guess ? std::vector<double>{} : m.c[size_t(in)];
            if (FMOPCM.on)
                pcmnup(ilay == 1 ? 1 : 0, FMOPCM.vn.data(), FMOPCM.q.data(), PCMCAV.xt.data(), PCMCAV.yt.data(),
                       PCMCAV.zt.data());
            SCC.gradnow = extra && SCC.grad;
            // The sweep with correlation or gradients computes its integrals as a plain run does.
            KEPT_FRAG = extra ? 0 : i;
            double etot = run_scf(guess ? nullptr : &c_in, &m.eig[size_t(in)], m.d[size_t(out)], m.c[size_t(out)],
                                  m.eig[size_t(out)]);
            if (etot == 0 && (FMOOPT.nguess & 256))
                etot = desperate(2, own, iter == 1, guess ? nullptr : &c_in, &m.eig[size_t(in)], m.d[size_t(out)],
                                 m.c[size_t(out)], m.eig[size_t(out)]);
            START_DENSITY = nullptr;
            KEPT_FRAG = 0;
            // A correlated or excited gradient leaves its relaxed density where the SCF density
            // was and the SCF density on record 308: the monomer keeps its SCF density, as in an
            // energy run, so that the pairs' embedding and the monomer's trace are those of the
            // SCF densities (the relaxed one enters through the embedding derivative).
            if (SCC.gradnow && etot != 0 && correlated_now())
                daread(IOFILE.idaf, IOFILE.dir(), m.d[size_t(out)].data(), tri(m.n), 308, 0);
            if (WFNOPT.scftyp == "MCSCF") m.nca = DETWFN.ncore + DETWFN.nact;
            if (excited && etot != 0) {
                tdmono(FMOTD);
                if (FMOKEY.iexcit[3] == 2) tdvectors(FMOTD);
                SCC.tdmine = PAR.maswrk != 0;
            }
            const bool correlated_gradient = SCC.gradnow && correlated_now();
            if (SCC.gradnow) {
                SCC.gradnow = false;
                gradient_needs_scf(etot, false);
                // With groups the master of the group that ran the monomer keeps its gradient.
                if (!groups() || PAR.maswrk) {
                    add_gradient(SCC.gmon, size_t(i - 1) * SCC.gmon.size() / size_t(nf), 1.0);
                    if (EFPFMO.fmoefp_on == 1) EFP_FMO_HOOKS.efpdeg(1, 1, i);
                }
                if (FMOOPT.modgrd & 2) {
                    const size_t na3 = SCC.gmon.size() / size_t(nf);
                    std::vector<double> ge(na3, 0.0);
                    fmoesder(i, 0, m.d[size_t(out)], ge);
                    if (!groups() || PAR.maswrk)
                        for (size_t q = 0; q < na3; ++q) SCC.gmon[size_t(i - 1) * na3 + q] += ge[q];
                }
            }
            // The monomer's own method word stays for its gradient terms above (a ground-state
            // monomer of a TDDFT layer has no excited density).
            if (extra && !(SCC.tddft == "NONE")) WFNOPT.tddft = SCC.tddft;
            if (etot != 0 && FMOKEY.nmom != 0) keep_moments(&SCC.mmom[size_t(Scc::NMOM_SLOT) * size_t(i - 1)]);
            if (etot != 0 && SCC.cube && (!groups() || PAR.maswrk)) {
                const std::vector<int32_t> pts = SCC.sparse ? fmo_box_points(i) : std::vector<int32_t>{};
                fmo_grid_density(m.d[size_t(out)].data(), &SCC.mgrid[size_t(cube_slot(i))],
                                 SCC.sparse ? &pts : nullptr);
            }
            if (FMOPCM.on && etot != 0) {
                // With several layers the extra sweep weighs a fragment by whether this is its
                // own layer; the sweeps that solve the charges take every fragment whole.
                const double h = !pcm_layers || !extra ? 1.0 : layer_of(i) == ilay ? 1.0 : 0.0;
                if (pcm_adds) fmo_pcm_electronic(m.d[size_t(out)].data(), h);
                if (PAR.maswrk) FMOPCM.ges[size_t(i - 1)] = 0.5 * (PCMCHG.pc - PCMCHG.px);
            }
            const double t = tracep(m.d[size_t(out)].data(), SCC.esp.data(), m.n);
            if (FMOOPT.modesp & 4) m.v = SCC.esp;
            const double e = etot == 0 ? 0.0 : etot - t;
            // Atoms placed absurdly far (or hybrid orbitals of absurd size) give a monomer energy
            // that no printed field holds; it is no result to sum.
            if (!(std::abs(etot) < 1e7 && std::abs(e) < 1e7)) {
                if (PAR.maswrk)
                    fwrite(6, "(/,1X,'*** ERROR *** THE ENERGY OF FRAGMENT',I6,' IS',1P,E14.6,': NO FINITE ENERGY.',/,"
                              "1X,'CHECK ITS ATOMS IN $FMOXYZ AND ITS BOND CARDS IN $FMOBND AND $FMOHYB.')", i, e);
                abrt();
            }
            // The free-state pass: the monomer's polarisation in the free monomers' field, the
            // rise of its own (SCF) energy (destabilising) and the fall of its embedding term.
            if (SCC.freepass && etot != 0) {
                if (master()) {
                    FMOKEY.epl0ds[size_t(i - 1)] = LAST_ESCF - t - FMORUN.frune1;
                    FMOKEY.epl0ds[size_t(nf + i - 1)] = t - FMORUN.frune2;
                }
                if (master() && std::fabs(FMORUN.frune1 - SCC.efree0[size_t(i - 1)]) > 1.0e-6)
                    lwrite(6, "Mismatch in E0DFT", i, FMORUN.frune1, SCC.efree0[size_t(i - 1)]);
            }
            SCC.efmo[size_t(i - 1)] = e;
            SCC.efmou[size_t(i - 1)] = etot == 0 ? 0.0 : LAST_ESCF - t;
            if (extra && etot != 0) keep_cc(&SCC.eccm[size_t(Scc::NCC * (i - 1))]);
            if (!SCC.xcm.empty()) keep_xc(&SCC.xcm[size_t(2 * (i - 1))], etot);
            mulliken(m.d[size_t(out)], m.q[size_t(out)], m.pop[size_t(out)]);
            // The monomer's atoms are its slots in order.
            if (SCC.charges && etot != 0 && (!groups() || PAR.maswrk))
                for (int a = 1; a <= INFOA.nat; ++a)
                    SCC.spop[size_t(fmo_i(FMO_LATFRG)[i - 1] - 1 + a - 1)] = INFOA.zan[a] - m.q[size_t(out)][size_t(a - 1)];
            if (master()) {
                fwrite(6, "(1X)");
                fwrite(6, "(1X,'Iter=',I3,' iFrag=',I5,' EFMO=',F16.9,', DD=',F12.9,', DE=',F12.9)", iter, i, e,
                       maxdiff(m.d[size_t(out)], m.d[size_t(in)]), e - eold[size_t(i - 1)]);
                fwrite(6, "(1X)");
            }
            if (correlated_gradient && etot != 0) uncorrelated_monomer_gradient(i, m, out);
        }
        start_share();
        if (groups()) dmexch(jobs, out);
        // Each group's master holds the terms of its own monomers.
        if (SCC.freepass && groups()) {
            gpxj_scope(0);
            pxj_gsumf(2415, FMOKEY.epl0ds.data(), int64_t(2 * nf));
            gpxj_scope(1);
        }
        // With correlation the free-state pass also measures what the polarisation does to each
        // monomer's correlation energy (EPL0DI), and the monomer's free energy with the polarised
        // correlation energy is what its pairs' dispersion is measured from.
        if (SCC.freepass)
            for (int i = 1; i <= nf; ++i) {
                const size_t q = size_t(i - 1);
                const double c = SCC.corr && SCC.efmo[q] != 0 ? SCC.efmo[q] - SCC.efmou[q] : 0.0;
                SCC.efree0c[q] = SCC.efree0[q] + c;
                if (SCC.corr && FMOKEY.epl0ds.size() >= size_t(3 * nf))
                    FMOKEY.epl0ds[size_t(2 * nf) + q] = c - (FMOKEY.efmo0[q] - FMOKEY.efmo0[size_t(nf) + q]);
            }
        // The fragments of lower layers keep their data in the new bank too.
        for (int i = 1; i <= nf; ++i)
            if (layer_of(i) < ilay) {
                Monomer& m = SCC.mon[size_t(i - 1)];
                for (auto* v : {&m.d, &m.c, &m.eig, &m.q, &m.pop}) (*v)[size_t(out)] = (*v)[size_t(in)];
            }
        // Every process keeps the new bank in its own copy of the FMO file, and the restart block
        // says which sweep a later run resumes with.
        const int k = SCC.k0 + iter - 1;
        for (int i = 1; i <= nf; ++i) {
            const Monomer& m = SCC.mon[size_t(i - 1)];
            fmo_write_monomer(2 * nf * (k % 2) + 1 + i, m.n, m.d[size_t(out)].data(), m.c[size_t(out)].data(),
                              m.eig[size_t(out)].data());
            // A restart at the pairs needs them too.
            if ((FMOOPT.modesp & 4) && !m.v.empty()) fmo_write_potential(4 * nf + 1 + nf * (k % 2) + i, m.v);
        }
        fmo_restart_block(ilay, k + 1, 2 * nf * (k % 2) + 1);
        // The free-state pass keeps the free densities and orbitals for the pairs. A file without
        // orbital energies (MODORB 1) leaves the pairs' converger those of this sweep's monomers.
        if (!SCC.freepass) {
            SCC.bank = out;
        } else if ((FMOOPT.modorb & 2) == 0) {
            for (Monomer& m : SCC.mon) m.eig[size_t(in)] = m.eig[size_t(out)];
        }
        if (extra) {
            // A monomer whose correlated step failed has no energy: the totals will say so.
            all = true;
            break;
        }
        // The verdict of the sweep, the same on every process once the groups have exchanged.
        int nconv = 0;
        double maxd = 0, maxe = 0;
        for (int i = 1; i <= nf; ++i) {
            const Monomer& m = SCC.mon[size_t(i - 1)];
            const double e = SCC.efmo[size_t(i - 1)], de = e - eold[size_t(i - 1)];
            maxd = std::max(maxd, maxdiff(m.d[size_t(out)], m.d[size_t(in)]));
            maxe = std::max(maxe, std::fabs(de));
            // A lone monomer converges at once, but not in a continuum whose charges it moves.
            if (layer_of(i) >= ilay && e != 0 &&
                (std::fabs(de) < FMOOPT.conv || SCC.freepass ||
                 (nlay == 1 && !(FMOPCM.on && (!pcm_layers || pcm_solving)))))
                ++nconv;
        }
        // A sweep without its continuum does not count as converged, nor the sweep that switched it
        // on (its monomers did not see charges yet).
        all = nconv == nlay && s == 1.0 && !thresholds_loose() && !pcm_off && !pcm_first;
        // The charges answer this sweep's densities unless the sweep ended the loop.
        // With PCM[2] only the first pass does so; later passes keep the charges of the pass before.
        // With several layers the converged sweep solves them too: the extra sweep follows in them.
        if (FMOPCM.on && pcm_solving && (!all || pcm_layers)) fmo_pcm_solve(iter == 1 || pcm_first ? 1 : 2);
        if (pcm_off) FMOPCM.on = true;
        maxe_prev = maxe;
        dmax = maxd;
        reset = nconv == nlay && (thresholds_loose() || s != 1.0) ? 1 : 0;
        if (master()) {
            fwrite(6, "(/,/,1X,77('-'))");
            fwrite(6, "(1X,'FMO iter',I3,', ',I4,' fragment(s) converged, maxD',F13.10,', maxE',F13.10)", iter, nconv,
                   maxd, maxe);
            fwrite(6, "(1X,77('-'))");
        }
        ++iter;
        if (all && (SCC.corr || SCC.grad || pcm_layers)) {
            sweeps = iter - 1;
            extra = true;
            correlation(true);
            if (master()) {
                fwrite(6, "(1X)");
                fwrite(6, "(1X,'-Monomer SCF converging: one extra iteration ','to do correlation or properties.-')");
            }
            continue;
        }
        if (all) break;
        if (iter > maxit) {
            if (master()) lwrite(6, "Two many iterations: monomer SCF is not converged.");
            SCC.status = 2;
            break;
        }
    }
    DRIVER_STEPS.jandk = plain_jandk;
    forget_kept_integrals();
    if (FMOPCM.on) {
        std::vector<char> mine(static_cast<size_t>(nf), 0);
        for (int i = 1; i <= nf; ++i) mine[size_t(i - 1)] = layer_of(i) >= ilay;
        fmo_pcm_gather(0, nf, &mine);
        FMOPCM.gesl.resize(size_t(FMOINF.nlayer));
        FMOPCM.gesl[size_t(ilay - 1)].assign(FMOPCM.ges.begin(), FMOPCM.ges.begin() + nf);
    }
    if (damp) {
        OUTPUT.itol = itols;
        OUTPUT.icut = icuts;
        SCFOPT.conv = convs;
    }
    if (extra) iter = sweeps + 1;
    SCC.iterations = SCC.k0 - 1 + (all ? iter - 1 : iter);
    // The free-state pass resumes a zero-body run with its one sweep.
    if (SCC.freepass && all) SCC.iterations = std::min(SCC.iterations, int(FMOOPT.maxit));
    if (master()) {
        fwrite(6, "(1X)");
        if (all)
            fwrite(6, "(1X,12('-'),'Monomer SCF for layer',I2,' converged in',I3,' iterations!',12('-'))", ilay,
                   iter - 1);
        else
            fwrite(6, "(1X,9('-'),'Monomer SCF for layer',I2,' did not converge',' in',I3,' iterations!',9('-'))",
                   ilay, iter - 1);
    }
    desperate_counts("monomers");
}

// ---------------------------------------------------------------- Excited states

// The excited monomer's states reach every process from the master of the process (group) that
// computed it in this layer. The others put in zeros: a layer before may have left its states
// (and the pairs' corrections to them) everywhere.
void share_td_monomer() {
    FmoTd& t = FMOTD;
    if (groups()) gpxj_scope(0);
    if (!PAR.goparr()) {
        if (groups()) gpxj_scope(1);
        return;
    }
    if (!SCC.tdmine) {
        t.s = t.nom = t.nvm = t.nxm = 0;
        t.imax.fill(0), t.moccm.fill(0), t.mvirm.fill(0);
        std::fill(t.etd.begin(), t.etd.end(), 0.0);
        std::fill(t.dtd.begin(), t.dtd.end(), 0.0);
        t.xm.clear();
    }
    std::array<int32_t, 4 + 3 * FmoTd::MXS> iv{};
    iv[0] = t.s, iv[1] = t.nom, iv[2] = t.nvm, iv[3] = t.nxm;
    for (int q = 0; q < FmoTd::MXS; ++q)
        iv[size_t(4 + q)] = t.imax[size_t(q)], iv[size_t(4 + FmoTd::MXS + q)] = t.moccm[size_t(q)],
                     iv[size_t(4 + 2 * FmoTd::MXS + q)] = t.mvirm[size_t(q)];
    pxj_gsumi(2426, iv.data(), int64_t(iv.size()));
    t.s = iv[0], t.nom = iv[1], t.nvm = iv[2], t.nxm = iv[3];
    for (int q = 0; q < FmoTd::MXS; ++q)
        t.imax[size_t(q)] = iv[size_t(4 + q)], t.moccm[size_t(q)] = iv[size_t(4 + FmoTd::MXS + q)],
        t.mvirm[size_t(q)] = iv[size_t(4 + 2 * FmoTd::MXS + q)];
    t.xm.resize(size_t(t.nom) * size_t(t.nvm) * size_t(t.nxm), 0.0);
    pxj_gsumf(2426, t.etd.data(), int64_t(t.etd.size()));
    pxj_gsumf(2426, t.dtd.data(), int64_t(t.dtd.size()));
    if (!t.xm.empty()) pxj_gsumf(2426, t.xm.data(), int64_t(t.xm.size()));
    if (groups()) gpxj_scope(1);
}

// The excited monomer's orbitals on the functions of the current pair (columns beyond its
// orbitals empty), for the matching of the pair's states.
std::vector<double> monovec(const Monomer& m) {
    if ((FMOOPT.modorb & 1) == 0) {
        lwrite(6, "FMO-TD CALCULATION REQUIRES MODORB>0, STOP");
        abrt();
    }
    const int n = INFOA.num, b = SCC.bank;
    const std::vector<int64_t> key = function_keys();
    std::vector<double> v(size_t(n) * n, 0.0);
    std::vector<int> at(size_t(m.n), -1);
    for (int f = 0; f < m.n; ++f)
        for (int g = 0; g < n && at[size_t(f)] < 0; ++g)
            if (key[size_t(g)] == m.fkey[size_t(f)]) at[size_t(f)] = g;
    for (int o = 0; o < m.n && o < n; ++o)
        for (int f = 0; f < m.n; ++f)
            if (at[size_t(f)] >= 0) v[size_t(o) * n + at[size_t(f)]] = m.c[size_t(b)][size_t(o) * m.n + f];
    return v;
}

// The states of the current pair (i, j) at distance r matched to the excited monomer's and its
// corrections added (the master's work).
void pair_states(int i, int j, double r) {
    const int ex = FMOKEY.iexcit[0], mode = FMOKEY.iexcit[3];
    const int k = i == ex ? j : i;
    std::vector<double> vm;
    if (mode > 0) vm = monovec(SCC.mon[size_t(ex - 1)]);
    else vm.assign(size_t(INFOA.num) * INFOA.num, 0.0);
    if (!master()) return;
    const int32_t parall = PAR.parall;
    PAR.parall = 0;
    std::array<int32_t, FmoTd::MXS> match{};
    excheck(vm.data(), INFOA.nqmt, INFOA.num, FMOTD, match, mode, k, INFOA.na, INFOA.nqmt - INFOA.na, FMOKEY.exfid);
    tdesum(FMOTD, match, i, j, k, r);
    PAR.parall = parall;
}

// What the pairs added to the excited-state tables, from the masters that ran them, to every
// process.
void share_td_pairs(const FmoTd& before) {
    FmoTd& t = FMOTD;
    if (groups()) gpxj_scope(0);
    if (PAR.goparr()) {
        std::vector<double> d;
        for (int q = FmoTd::MXS; q < 2 * FmoTd::MXS; ++q) d.push_back(t.etd[size_t(q)] - before.etd[size_t(q)]);
        for (int q = 3 * FmoTd::MXS; q < 6 * FmoTd::MXS; ++q) d.push_back(t.dtd[size_t(q)] - before.dtd[size_t(q)]);
        for (size_t q = 0; q < t.tab.size(); ++q) d.push_back(t.tab[q] - before.tab[q]);
        std::array<int32_t, FmoTd::MXS + 1> n{};
        for (size_t q = 0; q < n.size(); ++q) n[q] = t.ncorr[q] - before.ncorr[q];
        pxj_gsumf(2427, d.data(), int64_t(d.size()));
        pxj_gsumi(2427, n.data(), int64_t(n.size()));
        size_t at = 0;
        for (int q = FmoTd::MXS; q < 2 * FmoTd::MXS; ++q) t.etd[size_t(q)] = before.etd[size_t(q)] + d[at++];
        for (int q = 3 * FmoTd::MXS; q < 6 * FmoTd::MXS; ++q) t.dtd[size_t(q)] = before.dtd[size_t(q)] + d[at++];
        for (size_t q = 0; q < t.tab.size(); ++q) t.tab[q] = before.tab[q] + d[at++];
        for (size_t q = 0; q < n.size(); ++q) t.ncorr[q] = before.ncorr[q] + n[q];
    }
    if (groups()) gpxj_scope(1);
}

// The forms of a separated pair's interaction at distance r: within both RESPAP(2) and RESPPC(2)
// (each unlimited when 0) the exact one; beyond RESPPC(2) point charges; else beyond RESPAP(2)
// the populations.
enum class SepForm { exact, populations, charges };
SepForm sep_form(double r) {
    const double pa = FMOOPT.respap[1], pc = FMOOPT.resppc[1];
    if (pc != 0 && r > pc) return SepForm::charges;
    if (pa != 0 && r > pa) return SepForm::populations;
    return SepForm::exact;
}

// Beyond RESPPC(2) the other side acts through its nuclei and half of its electrons, these as
// point charges on its atoms: Z + (q - Z)/2 = (Z + q)/2 with q its Mulliken charge.
std::vector<Charge> half_charges(const Monomer& m) {
    std::vector<Charge> c = m.nuclei;
    const std::vector<double>& q = m.q[size_t(SCC.bank)];
    for (size_t a = 0; a < c.size(); ++a) c[a].q = 0.5 * (c[a].q + q[a]);
    return c;
}

// The electrostatic energy of the separated pair (i, j) from the two frozen monomer densities:
// E_I + E_J + Tr(D_I [(B1/2) U(J->I) + V1(J->I)]) + Tr(D_J [(B2/2) U(I->J) + V1(I->J)]) + the
// repulsion of the two sets of nuclei. In the exact form the Coulomb term enters once (B1 = 0,
// B2 = 2); in the population form each direction with half weight; beyond RESPPC(2) there is no
// U, and V1 holds the other side's half charges.
double esdim(int i, int j, int ilay, double r) {
    const SepForm form = sep_form(r);
    const bool exact = form == SepForm::exact, pop = form == SepForm::populations;
    if (form == SepForm::charges && FMOINF.nbdfmo != 0) {
        fmo_say("fmoptc is not programmed for resppc(2) yet");
        abrt();
    }
    const double w[2] = {exact ? 0.0 : 1.0, exact ? 2.0 : 1.0};
    // A separated pair is never correlated: it is built on the monomers' SCF energies (in the
    // free-state pass on the free monomers', whose densities it takes).
    const std::vector<double>& em = SCC.freepass ? SCC.efree0 : FMOOPT.rcorsd != 0 ? SCC.efmou : SCC.efmo;
    double e = em[size_t(i - 1)] + em[size_t(j - 1)];
    FMORUN.istepf = 6;
    const int pair[2][2] = {{i, j}, {j, i}};
    for (int dir = 0; dir < 2; ++dir) {
        const int a = pair[dir][0], b = pair[dir][1];
        const Monomer& ma = SCC.mon[size_t(a - 1)];
        const Monomer& mb = SCC.mon[size_t(b - 1)];
        build_monomer(a, ilay);
        const int64_t l2 = tri(INFOA.num);
        std::vector<double> v(static_cast<size_t>(l2)), u(static_cast<size_t>(l2), 0.0);
        if (form == SepForm::charges) {
            attraction(half_charges(mb), v.data(), l2);
        } else {
            attraction(mb.nuclei, v.data(), l2);
            if (w[dir] != 0) {
                coulomb(b, pop, u.data());
                if (PAR.goparr()) pxj_gsumf(2431, u.data(), l2);
            }
        }
        for (int64_t p = 0; p < l2; ++p) v[size_t(p)] += 0.5 * w[dir] * u[size_t(p)];
        e += tracep(ma.d[size_t(SCC.bank)].data(), v.data(), ma.n);
    }
    const Monomer& mi = SCC.mon[size_t(i - 1)];
    const Monomer& mj = SCC.mon[size_t(j - 1)];
    double en = 0;
    // Across a cut bond the two parts of the detached atom's charge sit on one point: together
    // they are one nucleus of the pair, so there is no repulsion between them.
    for (const Charge& x : mi.nuclei)
        for (const Charge& y : mj.nuclei) {
            const double r2 = (x.x - y.x) * (x.x - y.x) + (x.y - y.y) * (x.y - y.y) + (x.z - y.z) * (x.z - y.z);
            if (r2 > 1.0e-12) en += x.q * y.q / std::sqrt(r2);
        }
    return e + en;
}

// ---------------------------------------------------------------- The embedding-potential derivative

// Fragment q (with r, the pair q, r) appended to the current molecule (its shells after the
// molecule's) while the object lives; the molecule and its integral start-up come back when it goes.
struct Appended {
    const Infoa infoa = INFOA;
    const int nsh0 = NSHEL.nshell;
    const int32_t nprim0 = FMORUN.nprim, labsiz0 = PCKLAB.labsiz, flabsiz0 = FILELINKS.labsiz;
    const Int2ic ic0 = INT2IC;
    const double enuc0 = ENRGYS.w[1];
    explicit Appended(int q, int r = 0) {
        makemol(q, r, 0, density_layer(q, r), 0, INFOA.nat, nsh0, FMORUN.nprim, 0, 0, 0, 0);
        int lmax = 0;
        baschk(lmax);
        if (lmax > 4) {
            fmo_say("fmo has not been reviewed for h,i");
            abrt();
        }
        integral_setup();
    }
    ~Appended() {
        INFOA = infoa;
        NSHEL.nshell = nsh0;
        FMORUN.nprim = nprim0;
        PCKLAB.labsiz = labsiz0;
        FILELINKS.labsiz = flabsiz0;
        INT2IC = ic0;
        ENRGYS.w[1] = enuc0;
        integral_setup();
    }
    Appended(const Appended&) = delete;
    Appended& operator=(const Appended&) = delete;
};

// With fragment q appended to the n-mer (functions 1..n0 the n-mer's): the Coulomb potential of
// the n-mer density p on q's functions, U(la si) = sum p(mu nu) (mu nu|la si), packed over q's
// functions. Each process computes its share of q's shell pairs; the caller sums.
std::vector<double> coulomb_on_appended(const std::vector<double>& p, int n0, int nsh0) {
    const int nsh = NSHEL.nshell, nq = INFOA.num - n0;
    std::vector<double> u(size_t(tri(nq)), 0.0);
    CoulombQuartets cq;
    std::vector<double>& block = cq.block;
    const double cutoff = SHLT.cutoff;
    const int nproc = PAR.goparr() ? std::max(1, int(PAR.nproc)) : 1;
    auto bound = [&](int i, int j) { return cq.bound(i, j); };
    auto first = [](int sh) { return NSHEL.kloc[sh]; };
    auto last = [](int sh) { return NSHEL.kloc[sh] + NSHEL.kmax[sh] - NSHEL.kmin[sh]; };
    auto idx = [](int i, int j) { return size_t(i) * (i - 1) / 2 + j - 1; };
    // Per n-mer shell pair: its Schwarz bound times the largest density element it meets.
    std::vector<double> sp(size_t(nsh0) * (nsh0 + 1) / 2);
    double spmax = 0;
    for (int kk = 1; kk <= nsh0; ++kk)
        for (int ll = 1; ll <= kk; ++ll) {
            double dmax = 0;
            for (int a = first(kk); a <= last(kk); ++a)
                for (int b = first(ll); b <= last(ll); ++b)
                    dmax = std::max(dmax, 2 * std::fabs(p[size_t(tri(std::max(a, b) - 1) + std::min(a, b) - 1)]));
            spmax = std::max(spmax, sp[idx(kk, ll)] = bound(kk, ll) * dmax);
        }
    int64_t turn = -1;
    for (int ii = nsh0 + 1; ii <= nsh; ++ii)
        for (int jj = nsh0 + 1; jj <= ii; ++jj) {
            if ((++turn + PAR.me) % nproc != 0) continue;
            const double sq = bound(ii, jj);
            if (sq * spmax < cutoff) continue;
            for (int kk = 1; kk <= nsh0; ++kk)
                for (int ll = 1; ll <= kk; ++ll) {
                    if (sq * sp[idx(kk, ll)] < cutoff) continue;
                    shellquart(ii, jj, kk, ll, block.data());
                    for_unique_integrals(block.data(), cutoff, [&](double v, int a, int b, int c, int d) {
                        if (a <= n0) std::swap(a, c), std::swap(b, d);
                        int la = a - n0, si = b - n0;
                        if (la < si) std::swap(la, si);
                        if (c < d) std::swap(c, d);
                        u[size_t(tri(la - 1) + si - 1)] += v * p[size_t(tri(c - 1) + d - 1)] * (c == d ? 1.0 : 2.0);
                    });
                }
        }
    return u;
}

// W = f D A D on packed symmetric matrices of order n.
std::vector<double> sandwich(const double* d, const double* a, int n, double f) {
    const size_t nn = size_t(n);
    std::vector<double> ds(nn * nn), as(nn * nn), t(nn * nn), r(nn * nn), w(size_t(tri(n)));
    for (size_t x = 0; x < nn; ++x)
        for (size_t y = 0; y <= x; ++y) {
            const size_t q = x * (x + 1) / 2 + y;
            ds[x * nn + y] = ds[y * nn + x] = d[q];
            as[x * nn + y] = as[y * nn + x] = a[q];
        }
    dgemm('N', 'N', n, n, n, ds.data(), n, as.data(), n, t.data(), n);
    dgemm('N', 'N', n, n, n, t.data(), n, ds.data(), n, r.data(), n);
    for (size_t x = 0; x < nn; ++x)
        for (size_t y = 0; y <= x; ++y) w[x * (x + 1) / 2 + y] = f * r[x * nn + y];
    return w;
}

// sder(w) over the current molecule, summed over the processes, added on the whole system's atoms
// with weight f.
void add_overlap_force(const std::vector<double>& w, double f, std::vector<double>& g) {
    const int nat = INFOA.nat;
    const int32_t* iatmol = fmo_i(FMO_IATMOL);
    std::fill(GRAD.de.begin(), GRAD.de.begin() + 3 * nat, 0.0);
    sder(w.data());
    std::vector<double> part(GRAD.de.begin(), GRAD.de.begin() + 3 * nat);
    if (PAR.goparr()) pxj_gsumf(2435, part.data(), int64_t(part.size()));
    for (int a = 1; a <= nat; ++a)
        for (int k = 0; k < 3; ++k) g[size_t(3 * (iatmol[a - 1] - 1) + k)] += f * part[size_t(3 * (a - 1) + k)];
}

// Whether system atom b is the detached atom of a cut bond whose partner lies in fragment k.
bool cut_partner(int b, int k) {
    const int32_t* lbda = fmo_i(FMO_LBDA);
    const int32_t* lbaa = fmo_i(FMO_LBAA);
    const int32_t* indat = fmo_i(FMO_INDAT);
    for (int c = 0; c < FMOINF.nbdfmo; ++c) {
        const int e1 = lbda[c], e2 = lbaa[c];
        const int d = std::abs(e1 < 0 ? e1 : e2), a = std::abs(e1 < 0 ? e2 : e1);
        if (d == b && indat[a - 1] == k) return true;
    }
    return false;
}

std::vector<double> start_density(const std::vector<const Monomer*>& ms, bool& joined);

// The derivative of the embedding terms of the n-mer (i, j) (j = 0: the monomer i) that its own
// gradient leaves out (MODGRD bit value 2), with the n-mer the current molecule, its SCF and
// gradient done, its embedding potential V in SCC.esp, and dref the density its energy takes the
// embedding term of: the two monomer densities on a pair's functions, a monomer's own SCF
// density. With P = D_X - dref (D_X the relaxed density of a correlated or excited n-mer), the
// energy holds Tr(P V): its derivative with P and the other fragments' densities D_K held is the
// attraction of P to their nuclei (or beyond RESPPC(1) their Mulliken charges), the Coulomb
// interaction of P with each D_K, the force of D_K's orthonormality in P's potential, and the
// orthonormality forces of D_X and of each monomer density of dref in V. A pair's P is its density
// change; a correlated or excited monomer's is its relaxed density less its SCF density, whose
// terms the many-body sums need as well (an SCF monomer has none). The orbital responses are left out. Added on the
// whole system's atoms to g; every process of the group takes part and ends with the whole sum.
void fmoesder(int i, int j, const std::vector<double>& d0, std::vector<double>& g) {
    const int n = INFOA.num, nsh0 = NSHEL.nshell, nat0 = INFOA.nat;
    const int64_t l2 = tri(n);
    const double s = FMORUN.frunam;
    const double pc = FMOOPT.resppc[0];
    const bool corr = correlated_now();
    if (j == 0 && !corr) return;
    const auto gsave = GRAD.de;
    // P from the relaxed density (on the SCF density's record after a correlated gradient); the
    // orthonormality force below takes the SCF density, as the energy-weighted term left out of
    // the n-mer's own gradient did (fmolag).
    std::vector<double> dx(static_cast<size_t>(l2));
    daread(IOFILE.idaf, IOFILE.dir(), dx.data(), l2, corr ? 308 : scfrec::DENA, 0);
    std::vector<double> p(static_cast<size_t>(l2));
    daread(IOFILE.idaf, IOFILE.dir(), p.data(), l2, scfrec::DENA, 0);
    for (int64_t q = 0; q < l2; ++q) p[size_t(q)] -= d0[size_t(q)];

    // The orthonormality forces in V: -1/2 D_IJ V D_IJ over the pair, +1/2 D_M V D_M of each
    // monomer's density on the pair's functions (across a cut bond a monomer also holds functions
    // of the detached atom, which belongs to the other fragment).
    {
        std::vector<double> w = sandwich(dx.data(), SCC.esp.data(), n, -0.5);
        std::vector<std::vector<double>> dm;
        if (j == 0) {
            dm.push_back(d0);
        } else {
            bool joined = false;
            for (int m : {i, j}) dm.push_back(start_density({&SCC.mon[size_t(m - 1)]}, joined));
        }
        for (const std::vector<double>& x : dm) {
            const std::vector<double> w0 = sandwich(x.data(), SCC.esp.data(), n, 0.5);
            for (int64_t q = 0; q < l2; ++q) w[size_t(q)] += w0[size_t(q)];
        }
        add_overlap_force(w, 1.0, g);
    }

    // The pair-potential mode: the pair's potential is each monomer's own (less the partner's
    // part) on its diagonal block, with the fragments beyond RESPPC(1) of that monomer as charges,
    // and nothing between the two monomers' functions. So Tr(P V) is the sum of P's two diagonal
    // blocks, each in its monomer's field. Across a cut bond between the two both hold the
    // detached atom's functions, where the pair took J's potential: that block is J's alone.
    struct Part {
        std::vector<double> p;
        int a, b;
    };
    std::vector<Part> parts;
    if (j != 0 && PAIR_POTENTIAL != nullptr) {
        const std::vector<int64_t> key = function_keys();
        std::vector<char> in[2];
        for (int side = 0; side < 2; ++side) {
            const Monomer& mm = SCC.mon[size_t((side == 0 ? i : j) - 1)];
            in[side].assign(size_t(n), 0);
            for (int x = 0; x < n; ++x)
                for (int f = 0; f < mm.n && !in[side][size_t(x)]; ++f)
                    in[side][size_t(x)] = key[size_t(x)] == mm.fkey[size_t(f)];
        }
        for (int side = 0; side < 2; ++side) {
            Part pt{std::vector<double>(size_t(l2), 0.0), side == 0 ? i : j, 0};
            for (int x = 0; x < n; ++x)
                for (int y = 0; y <= x; ++y) {
                    const bool inj = in[1][size_t(x)] && in[1][size_t(y)];
                    const bool mine = side == 1 ? inj : in[0][size_t(x)] && in[0][size_t(y)] && !inj;
                    if (mine) pt.p[size_t(tri(x) + y)] = p[size_t(tri(x) + y)];
                }
            parts.push_back(std::move(pt));
        }
    } else {
        parts.push_back({p, i, j});
    }
    for (const Part& part : parts) {
        const std::vector<double>& p = part.p;
        // The charges of the other fragments, with their atoms in the whole system (found by place).
        const int32_t* indat = fmo_i(FMO_INDAT);
        const double* cfmo = fmo_d(FMO_CFMO);
        std::vector<double> cq, cpos;
        std::vector<int> catom;
        for (int k = 1; k <= FMOINF.nfg; ++k) {
            if (in_nmer(k, i, j, 0)) continue;
            const Monomer& mk = SCC.mon[size_t(k - 1)];
            const bool far = pc != 0 && distance(part.a, part.b, 0, k) > pc;
            for (size_t a = 0; a < mk.nuclei.size(); ++a) {
                const Charge& x = mk.nuclei[a];
                // A unit charge at a detached atom's place (the fragment across a cut bond) moves
                // with that atom of the other fragment.
                int best = 0;
                double r2best = 1.0e-10;
                for (int b = 1; b <= FMOINF.natfmo; ++b) {
                    if (indat[b - 1] != k && !cut_partner(b, k)) continue;
                    const double* c = cfmo + 3 * (b - 1);
                    const double r2 =
                        (c[0] - x.x) * (c[0] - x.x) + (c[1] - x.y) * (c[1] - x.y) + (c[2] - x.z) * (c[2] - x.z);
                    if (r2 < r2best) best = b, r2best = r2;
                }
                if (best == 0) {
                    fmo_say("No atom of fragment", k, "at its charge", int(a + 1));
                    abrt();
                }
                cq.push_back(far ? mk.q[size_t(SCC.bank)][a] : x.q);
                cpos.insert(cpos.end(), {x.x, x.y, x.z});
                catom.push_back(best);
            }
            if (far) continue;
            const Appended appended(k);
            const int32_t* iatmol = fmo_i(FMO_IATMOL);
            // Fragment k with its full density: the Coulomb interaction of P with D_K, and the force
            // of D_K's orthonormality in P's potential.
            const int ntot = INFOA.num, nk = ntot - n;
            const std::vector<double>& dk = mk.d[size_t(SCC.bank)];
            std::vector<double> u = coulomb_on_appended(p, n, nsh0);
            if (PAR.goparr()) pxj_gsumf(2436, u.data(), int64_t(u.size()));
            const std::vector<double> wk = sandwich(dk.data(), u.data(), nk, -0.5);
            std::vector<double> w(size_t(tri(ntot)), 0.0), pp(size_t(tri(ntot)), 0.0), qq(size_t(tri(ntot)), 0.0);
            for (int x = 1; x <= nk; ++x)
                for (int y = 1; y <= x; ++y) {
                    const size_t t = size_t(tri(n + x - 1) + n + y - 1), f = size_t(tri(x - 1) + y - 1);
                    w[t] = wk[f];
                    qq[t] = dk[f];
                }
            std::copy(p.begin(), p.end(), pp.begin());
            add_overlap_force(w, s, g);
            std::vector<double> g2(size_t(3 * INFOA.nat), 0.0);
            coulomb_pair_der(pp.data(), qq.data(), n, g2.data());
            for (int a = 1; a <= INFOA.nat; ++a)
                for (int c = 0; c < 3; ++c) g[size_t(3 * (iatmol[a - 1] - 1) + c)] += s * g2[size_t(3 * (a - 1) + c)];
        }

        // The attraction of P to the charges: on the centres of the pair's functions and on the
        // charges' atoms.
        const int nq = int(cq.size());
        std::vector<double> gb(size_t(3 * nat0), 0.0), gq(size_t(3 * nq), 0.0);
        charge_attraction_der(p.data(), nq, cq.data(), cpos.data(), gb.data(), gq.data());
        if (PAR.goparr()) {
            pxj_gsumf(2437, gb.data(), int64_t(gb.size()));
            pxj_gsumf(2437, gq.data(), int64_t(gq.size()));
        }
        const int32_t* iatmol = fmo_i(FMO_IATMOL);
        for (int a = 1; a <= nat0; ++a)
            for (int c = 0; c < 3; ++c) g[size_t(3 * (iatmol[a - 1] - 1) + c)] += s * gb[size_t(3 * (a - 1) + c)];
        for (int q = 0; q < nq; ++q)
            for (int c = 0; c < 3; ++c) g[size_t(3 * (catom[size_t(q)] - 1) + c)] += s * gq[size_t(3 * q + c)];
    }
    GRAD.de = gsave;
}

// The gradient of the interaction of the separated pair (i, j) at distance r, with both monomer
// densities frozen as the monomer loop left them (the form of esdim). For each side a in the field
// of the other side b: the attraction of D_a to b's charges (b's nuclei, or beyond RESPPC(2) b's
// half charges (Z + q)/2), on the centres of a's functions and on b's atoms; the force of D_a's
// orthonormality in b's potential U_a (W = -D_a U_a D_a / 2 on a's overlap derivative). Then the
// Coulomb interaction of the two densities (exact form; in the population form each direction's
// D_a with b's populations, at half weight), the repulsion of the two sets of nuclei, and, for the
// approximate forms, the change of b's Mulliken populations with the geometry (their overlap and
// D_b's orthonormality). Added, on the whole system's atoms, to g.
void esdgrad(int i, int j, int ilay, double r, std::vector<double>& g) {
    const SepForm form = sep_form(r);
    const int32_t* iatmol = fmo_i(FMO_IATMOL);
    struct Side {
        std::vector<double> q, pos;
        std::vector<int> atom;
    };
    auto atoms_of = [&](int f) {
        build_monomer(f, ilay);
        Side s;
        for (int a = 1; a <= INFOA.nat; ++a) {
            s.q.push_back(INFOA.zan[a]);
            for (int k = 0; k < 3; ++k) s.pos.push_back(INFOA.c[a][k]);
            s.atom.push_back(iatmol[a - 1]);
        }
        return s;
    };
    const Side si = atoms_of(i), sj = atoms_of(j);
    auto add_current = [&](const double* v) {
        for (int a = 1; a <= INFOA.nat; ++a)
            for (int k = 0; k < 3; ++k) g[size_t(3 * (iatmol[a - 1] - 1) + k)] += v[3 * (a - 1) + k];
    };
    // Per direction, dE/d(population) of b's functions (populations) or of b's atoms (charges).
    std::vector<double> dpop[2];
    const int pair[2][2] = {{i, j}, {j, i}};
    for (int dir = 0; dir < 2; ++dir) {
        const int a = pair[dir][0], b = pair[dir][1];
        const Side& other = dir == 0 ? sj : si;
        const Monomer& ma = SCC.mon[size_t(a - 1)];
        const Monomer& mb = SCC.mon[size_t(b - 1)];
        const std::vector<double>& da = ma.d[size_t(SCC.bank)];
        build_monomer(a, ilay);
        const int nat = INFOA.nat, n = INFOA.num;
        const int64_t l2 = tri(n);
        const int nq = int(other.q.size());
        std::vector<double> cq = other.q;
        if (form == SepForm::charges)
            for (int c = 0; c < nq; ++c) cq[size_t(c)] = 0.5 * (cq[size_t(c)] + mb.q[size_t(SCC.bank)][size_t(c)]);
        std::vector<double> gb(size_t(3 * nat), 0.0), gq(size_t(3 * nq), 0.0);
        charge_attraction_der(da.data(), nq, cq.data(), other.pos.data(), gb.data(), gq.data());
        // The other side's potential on a's functions, and the overlap force it puts on D_a.
        std::vector<double> u(static_cast<size_t>(l2)), v(static_cast<size_t>(l2), 0.0);
        attraction(form == SepForm::charges ? half_charges(mb) : mb.nuclei, u.data(), l2);
        if (form != SepForm::charges) {
            coulomb(b, form == SepForm::populations, v.data());
            if (PAR.goparr()) pxj_gsumf(2431, v.data(), l2);
        }
        const double wu = form == SepForm::populations ? 0.5 : 1.0;
        for (int64_t p = 0; p < l2; ++p) u[size_t(p)] += wu * v[size_t(p)];
        const std::vector<double> w = sandwich(da.data(), u.data(), n, -0.5);
        std::fill(GRAD.de.begin(), GRAD.de.begin() + 3 * nat, 0.0);
        sder(w.data());
        for (int k = 0; k < 3 * nat; ++k) gb[size_t(k)] += GRAD.de[size_t(k)];
        if (PAR.goparr()) {
            pxj_gsumf(2434, gb.data(), int64_t(gb.size()));
            pxj_gsumf(2434, gq.data(), int64_t(gq.size()));
        }
        add_current(gb.data());
        for (int c = 0; c < nq; ++c)
            for (int k = 0; k < 3; ++k) g[size_t(3 * (other.atom[size_t(c)] - 1) + k)] += gq[size_t(3 * c + k)];
        if (form == SepForm::charges) {
            // dE/dq of b's atoms is half of D_a's attraction to a unit charge there; a charge
            // falls as the population of its atom grows.
            dpop[dir].assign(size_t(nq), 0.0);
            for (int c = 0; c < nq; ++c) {
                std::vector<double> t(static_cast<size_t>(l2));
                attraction({{other.pos[size_t(3 * c)], other.pos[size_t(3 * c + 1)], other.pos[size_t(3 * c + 2)], 1.0}},
                           t.data(), l2);
                dpop[dir][size_t(c)] = -0.5 * tracep(da.data(), t.data(), n);
            }
            continue;
        }
        if (form == SepForm::exact && dir != 0) continue;
        // The Coulomb interaction of the two densities (or of D_a with b's populations), on a's
        // functions followed by b's.
        const Appended appended(b);
        const int ntot = INFOA.num, nb = ntot - n;
        std::vector<double> pp(size_t(tri(ntot)), 0.0), qq(size_t(tri(ntot)), 0.0);
        std::copy(da.begin(), da.end(), pp.begin());
        if (form == SepForm::exact) {
            const std::vector<double>& db = mb.d[size_t(SCC.bank)];
            for (int x = 1; x <= nb; ++x)
                for (int y = 1; y <= x; ++y)
                    qq[size_t(tri(n + x - 1) + n + y - 1)] = db[size_t(tri(x - 1) + y - 1)];
        } else {
            for (int x = 1; x <= nb; ++x) qq[size_t(tri(n + x - 1) + n + x - 1)] = 0.5 * mb.pop[size_t(SCC.bank)][size_t(x - 1)];
            // dE/dp of b's functions: half of D_a's Coulomb potential on their diagonal.
            std::vector<double> ub = coulomb_on_appended(da, n, appended.nsh0);
            if (PAR.goparr()) pxj_gsumf(2438, ub.data(), int64_t(ub.size()));
            dpop[dir].assign(size_t(nb), 0.0);
            for (int x = 1; x <= nb; ++x) dpop[dir][size_t(x - 1)] = 0.5 * ub[size_t(tri(x - 1) + x - 1)];
        }
        std::vector<double> g2(size_t(3 * INFOA.nat), 0.0);
        coulomb_pair_der(pp.data(), qq.data(), n, g2.data());
        add_current(g2.data());
    }
    // b's populations p = diag(D_b S_b) move with b's overlap and with D_b's orthonormality
    // (dD_b = -D_b dS D_b / 2): sum O dp = Tr(dS sym(O D_b - D_b S_b O D_b / 2)), O the diagonal of
    // dE/dp.
    if (form != SepForm::exact)
        for (int dir = 0; dir < 2; ++dir) {
            const int b = pair[dir][1];
            const std::vector<double>& db = SCC.mon[size_t(b - 1)].d[size_t(SCC.bank)];
            build_monomer(b, ilay);
            const int n = INFOA.num;
            const size_t nn = size_t(n);
            const int64_t l2 = tri(n);
            std::vector<double> h(static_cast<size_t>(l2)), s(static_cast<size_t>(l2)), t(static_cast<size_t>(l2));
            one_electron_matrices(h.data(), s.data(), t.data(), nullptr, l2);
            const std::vector<int> at = function_atoms();
            std::vector<double> om(nn), dsq(nn * nn), ssq(nn * nn), x(nn * nn), y(nn * nn);
            for (size_t f = 0; f < nn; ++f)
                om[f] = form == SepForm::charges ? dpop[dir][size_t(at[f + 1] - 1)] : dpop[dir][f];
            for (size_t e = 0; e < nn; ++e)
                for (size_t f = 0; f <= e; ++f) {
                    const size_t q = e * (e + 1) / 2 + f;
                    dsq[e * nn + f] = dsq[f * nn + e] = db[q];
                    ssq[e * nn + f] = ssq[f * nn + e] = s[q];
                }
            // x = D S O, y = x D (column-major products of symmetric matrices).
            dgemm('N', 'N', n, n, n, dsq.data(), n, ssq.data(), n, x.data(), n);
            for (size_t e = 0; e < nn; ++e)
                for (size_t f = 0; f < nn; ++f) x[e * nn + f] *= om[e];
            dgemm('N', 'N', n, n, n, x.data(), n, dsq.data(), n, y.data(), n);
            std::vector<double> w(static_cast<size_t>(l2));
            for (size_t e = 0; e < nn; ++e)
                for (size_t f = 0; f <= e; ++f) {
                    const double od = 0.5 * (om[e] + om[f]) * dsq[e * nn + f];
                    const double dsod = 0.5 * (y[e * nn + f] + y[f * nn + e]);
                    w[e * (e + 1) / 2 + f] = od - 0.5 * dsod;
                }
            add_overlap_force(w, 1.0, g);
        }
    // The repulsion of the two sets of nuclei.
    for (size_t x = 0; x < si.q.size(); ++x)
        for (size_t y = 0; y < sj.q.size(); ++y) {
            double d[3], r2 = 0;
            for (int k = 0; k < 3; ++k) d[k] = si.pos[3 * x + size_t(k)] - sj.pos[3 * y + size_t(k)], r2 += d[k] * d[k];
            if (r2 < 1.0e-12) continue;
            const double f = si.q[x] * sj.q[y] / (r2 * std::sqrt(r2));
            for (int k = 0; k < 3; ++k) {
                g[size_t(3 * (si.atom[x] - 1) + k)] -= f * d[k];
                g[size_t(3 * (sj.atom[y] - 1) + k)] += f * d[k];
            }
        }
}

// The starting orbitals of the current dimer from the stored orbitals of both monomers, placed on
// its functions by atom: the occupied orbitals of both, then their virtuals.
void start_orbitals(const std::vector<const Monomer*>& ms, std::vector<double>& c0, std::vector<double>& e0,
                    const std::vector<int>& nocc = {}) {
    const int n = INFOA.num, b = SCC.bank;
    const std::vector<int64_t> key = function_keys();
    c0.assign(size_t(n) * n, 0.0);
    e0.assign(size_t(n), 0.0);
    int col = 0;
    auto put = [&](const Monomer& m, int from, int to) {
        std::vector<int> at(size_t(m.n), -1);
        for (int f = 0; f < m.n; ++f)
            for (int g = 0; g < n && at[size_t(f)] < 0; ++g)
                if (key[size_t(g)] == m.fkey[size_t(f)]) at[size_t(f)] = g;
        for (int o = from; o < to && col < n; ++o, ++col) {
            // Columns outside the monomer's orbital space (hybrid orbitals left out) are empty.
            const double* mo = &m.c[size_t(b)][size_t(o) * m.n];
            if (std::all_of(mo, mo + m.n, [](double x) { return x == 0.0; })) {
                --col;
                continue;
            }
            for (int f = 0; f < m.n; ++f)
                if (at[size_t(f)] >= 0) c0[size_t(col) * n + at[size_t(f)]] = m.c[size_t(b)][size_t(o) * m.n + f];
            e0[size_t(col)] = m.eig[size_t(b)][size_t(o)];
        }
    };
    // The occupied block of each monomer: its doubly occupied orbitals, or the count given.
    auto occ = [&](size_t q) { return q < nocc.size() ? nocc[q] : ms[q]->na; };
    for (size_t q = 0; q < ms.size(); ++q) put(*ms[q], 0, occ(q));
    for (size_t q = 0; q < ms.size(); ++q) put(*ms[q], occ(q), ms[q]->n);
}

// The starting density D0 of the current n-mer: the monomer densities placed on its functions by
// atom (across a cut bond both add on the detached atom's functions). Whether two of the monomers
// share functions (a cut bond between them) goes to joined.
std::vector<double> start_density(const std::vector<const Monomer*>& ms, bool& joined) {
    const int n = INFOA.num, b = SCC.bank;
    const std::vector<int64_t> key = function_keys();
    std::vector<double> d0(size_t(tri(n)), 0.0);
    for (const Monomer* m : ms) {
        std::vector<int> to(size_t(m->n), -1);
        for (int f = 0; f < m->n; ++f)
            for (int g = 0; g < n && to[size_t(f)] < 0; ++g)
                if (key[size_t(g)] == m->fkey[size_t(f)]) to[size_t(f)] = g;
        for (int f = 0; f < m->n; ++f)
            for (int g = 0; g <= f; ++g) {
                int u = to[size_t(f)], v = to[size_t(g)];
                if (u < 0 || v < 0) continue;
                if (u < v) std::swap(u, v);
                d0[size_t(tri(u) + v)] += m->d[size_t(b)][size_t(tri(f) + g)];
            }
    }
    joined = false;
    for (size_t x = 0; x < ms.size(); ++x)
        for (size_t y = 0; y < x; ++y)
            for (int f = 0; f < ms[x]->n && !joined; ++f)
                for (int g = 0; g < ms[y]->n && !joined; ++g) joined = ms[x]->fkey[size_t(f)] == ms[y]->fkey[size_t(g)];
    return d0;
}

// The two counterpoise steps of the SCF pair (i, j) whose density is dij: each monomer in the
// pair's basis, the other's atoms made ghosts. NBSSE 3: column 5 = the sum of both energies in
// vacuum. Otherwise column 5 = column 1 less both internal energies, and column 6 = the trace of
// what the pair's density holds beyond both monomer densities with the potential of step 2.
// Each step runs the pair's method: in a correlated run columns 7 and 8 are the same values from
// the steps' SCF energies and densities (dscf the pair's SCF density), beside column 3.
// A step that fails leaves the pair without energy (column 1 = 0): a correction from a step's
// missing energy would be summed as if the monomer had none.
void counterpoise(int i, int j, int ilay, int64_t p, const std::vector<double>& dij,
                  const std::vector<double>& dscf, bool keep) {
    const int64_t ndim = int64_t(SCC.edim.size()) / SCC.nv;
    double* col5 = &SCC.edim[size_t(4 * ndim + p)];
    double* col6 = &SCC.edim[size_t(5 * ndim + p)];
    const bool corr = SCC.anycorr;
    double* col7 = corr ? &SCC.edim[size_t(6 * ndim + p)] : nullptr;
    double* col8 = corr ? &SCC.edim[size_t(7 * ndim + p)] : nullptr;
    const bool vacuum = FMOOPT.nbsse == 3;
    FMORUN.istepf = 5;
    std::vector<double> rest(dij), restu(dscf);
    if (keep) *col5 = vacuum ? 0.0 : SCC.edim[size_t(p)];
    if (keep && corr) *col7 = vacuum ? 0.0 : SCC.edim[size_t(2 * ndim + p)];
    bool failed = false;
    const int steps[2][2] = {{j, i}, {i, j}};  // the monomer computed, the ghost fragment
    for (const auto& st : steps) {
        const int a = st[0], g = st[1];
        if (master()) {
            fwrite(6, "(1X)");
            fwrite(6, "(1X,'Running ',A8,' energy for monomer',I5,' including the basis set for fragment',I5)",
                   WFNOPT.scftyp, a, g);
            fwrite(6, "(1X)");
        }
        renew_dictionary();
        FMORUN.ifrun = FMORUN.jfrun = FMORUN.kfrun = 0;
        makemol(i, j, 0, ilay, 0, 0, 0, 0, 0, 0, 0, 1);
        std::vector<double> zsave(size_t(INFOA.nat));
        int32_t nesave = 0;
        makesbs(1, a, zsave.data(), nesave);
        FMORUN.ifrun = a, FMORUN.jfrun = g;
        const int n = INFOA.num;
        // From the guess: the monomer's own orbitals beside the ghost's (which must go empty)
        // converged in 25 to 30 iterations or not at all where the guess takes 10 or 11.
        std::vector<double> d, c, e;
        set_converger(5, -1, false, false);
        // In a continuum the monomer's own nuclei meet the charges (the ghosts carry none): the
        // pair's nuclear term would count the other fragment's nuclei in its energy.
        if (FMOPCM.on)
            pcmnup(0, FMOPCM.vn.data(), FMOPCM.q.data(), PCMCAV.xt.data(), PCMCAV.yt.data(), PCMCAV.zt.data());
        const double etot = run_scf(nullptr, nullptr, d, c, e);
        const double escf = LAST_ESCF;
        failed = failed || etot == 0;
        if (vacuum) {
            if (keep) *col5 += etot;
            if (keep && corr) *col7 += escf;
            continue;
        }
        const double t = tracep(d.data(), SCC.esp.data(), n);
        if (keep) *col5 -= etot - t;
        if (keep && corr) *col7 -= escf - t;
        for (size_t q = 0; q < rest.size(); ++q) rest[q] -= d[q], restu[q] -= d[q];
    }
    if (!vacuum && (FMOOPT.ixesp & 2) == 0 && keep) {
        *col6 = tracep(rest.data(), SCC.esp.data(), INFOA.num);
        if (corr) *col8 = tracep(restu.data(), SCC.esp.data(), INFOA.num);
    }
    if (failed && keep) {
        for (int c = 0; c < SCC.nv; ++c) SCC.edim[size_t(c * ndim + p)] = 0.0;
        if (master()) fmo_say("A counterpoise step of pair", i, j, "failed: the pair has no energy.");
    }
}

// One line of the dimer restart group: I, J, the layer and the pair's row of the table.
void punch_pair(int i, int j, int ilay, int64_t p, const std::vector<double>* table = nullptr) {
    if (!master()) return;
    const std::vector<double>& t = table != nullptr ? *table : SCC.edim;
    const int64_t ndim = int64_t(t.size()) / SCC.nv;
    std::vector<double> row;
    for (int c = 0; c < SCC.nv; ++c) row.push_back(t[size_t(c * ndim + p)]);
    fwrite(7, "(1X,2I5,I3,3F22.10,:,/,(14X,3F22.10))", i, j, ilay, row);
}

// The layer of fragment i as the input gives it (the two-layer FMO3-RHF/FMO2-MP2 mode puts every
// fragment in layer 1 while that layer runs).
int layer0(int i) { return fmo_i(FMO_LAYER)[FMOINF.nfg + i - 1]; }

// A pair of two fragments above this layer that one of its trimers holds: computed here for
// the trimers' increments only (its own layer computes it again for the pair sums), so that a
// trimer's increment is measured with every term of its own level. So are, in layer 1 of the
// two-layer FMO3-RHF/FMO2-MP2 mode, the pairs of layer 2.
bool for_trimers(int i, int j, int ilay) {
    if (FMOINF.nlayer < 2 || FMOINF.nbody < 3 || layer_of(i) <= ilay || layer_of(j) <= ilay) return false;
    for (int k = 1; k <= FMOINF.nfg; ++k) {
        if (layer_of(k) != ilay) continue;
        std::array<int, 3> f{i, j, k};
        std::sort(f.begin(), f.end(), std::greater<int>());
        if (trimer_kept(f[0], f[1], f[2])) return true;
    }
    return false;
}

// The population of fragment f's slots on system atom g (from 1) in its monomer.
double slot_pop(int f, int g) {
    const int32_t *latfrg = fmo_i(FMO_LATFRG), *natfrg = fmo_i(FMO_NATFRG), *iatslt = fmo_i(FMO_IATSLT);
    double x = 0;
    for (int s = latfrg[f - 1]; s < latfrg[f - 1] + natfrg[f - 1]; ++s)
        if (iatslt[s - 1] == g) x += SCC.spop[size_t(s - 1)];
    return x;
}

// a(system atom) += w times each slot population of fragment f.
void add_slot_pops(int f, double w, std::vector<double>& a) {
    const int32_t *latfrg = fmo_i(FMO_LATFRG), *natfrg = fmo_i(FMO_NATFRG), *iatslt = fmo_i(FMO_IATSLT);
    for (int s = latfrg[f - 1]; s < latfrg[f - 1] + natfrg[f - 1]; ++s)
        a[size_t(iatslt[s - 1] - 1)] += w * SCC.spop[size_t(s - 1)];
}

// The atomic populations of an n-mer (its atoms' nuclear charges z, from 1) at $CONTRL NPRINT=-5.
void print_pops(const std::vector<double>& pop, const double* z) {
    if (!master() || OUTPUT.nprint != -5 || pop.empty()) return;
    fwrite(6, "(/,1X,'Atomic populations')");
    fwrite(6, "(5X,'I',4X,'Z',6X,'Q')");
    for (size_t a = 0; a < pop.size(); ++a) fwrite(6, "(1X,I5,F6.1,F12.7)", int(a + 1), z[a + 1], pop[a]);
}

// The charge moved onto fragment i in the current pair of i and j: the change of the pair's
// Mulliken populations qd (per atom of the pair) on the atoms of i against its monomer's. An atom a
// cut bond between the two shares, its two monomers holding a part each, has its change split by
// scheme (IMECT).
double ctpair(int i, int j, const std::vector<double>& qd, int scheme) {
    const int32_t *iatmol = fmo_i(FMO_IATMOL), *indat = fmo_i(FMO_INDAT), *ifsfmo = fmo_i(FMO_IFSFMO);
    const int32_t* latfrg = fmo_i(FMO_LATFRG);
    const int32_t* ibdat = FMOINF.nbdfmo != 0 ? fmo_i(FMO_IBDAT) : nullptr;
    const int maxabd = FMODIM.maxabd;
    auto qm = [&](int f, int s) { return SCC.spop[size_t(latfrg[f - 1] - 1 + s - 1)]; };
    double ct = 0;
    for (int a = 1; a <= INFOA.nat; ++a) {
        const int g = iatmol[a - 1], f = indat[g - 1], s = ifsfmo[g - 1] % 65536;
        const double q = qd[size_t(a - 1)];
        if (ibdat == nullptr) {
            if (f == i) ct += q - qm(f, s);
            continue;
        }
        const int32_t* bonds = ibdat + size_t(maxabd) * size_t(g - 1);
        if (maxabd > 1 && bonds[1] != 0) {
            fmo_say("Warning: CT algorithm confused.");
            return 0.0;
        }
        const int b = bonds[0];
        const int32_t x = b != 0 ? ifsfmo[FMOINF.natfmo + b - 1] : 0;
        const int f2 = x / 65536, s2 = x % 65536;
        if (b != 0 && ((f == i && f2 == j) || (f == j && f2 == i))) {
            const double qa = qm(f, s), qb = qm(f2, s2), z = INFOA.zan[a];
            // The change, the atom's net charge in the pair and those of its two monomer parts,
            // the part of i.
            const double dx = q - qa - qb, y = z - q, pp = 1 - qb, rr = z - qa - 1, sp = f == j ? pp : rr;
            double den = 0, term = 0;
            const char* warn = nullptr;
            switch (scheme) {
                case 0:
                    term = dx / 2;
                    break;
                case 1:
                    den = pp + rr, warn = den < 0.001 ? "Warning1 in CT:" : nullptr, term = dx * sp / den;
                    break;
                case 2:
                    den = std::fabs(pp) + std::fabs(rr), warn = den < 0.001 ? "Warning2 in CT:" : nullptr;
                    term = dx * std::fabs(sp) / den;
                    break;
                case 3:
                    den = 2 * y - pp - rr, warn = std::fabs(den) < 0.001 ? "Warning in CT:" : nullptr;
                    term = dx * (y - sp) / den;
                    break;
                case 4:
                    den = std::fabs(y - pp) + std::fabs(y - rr), warn = den < 0.001 ? "Warning3 in CT:" : nullptr;
                    term = dx * std::fabs(y - sp) / den;
                    break;
                default:
                    fmo_say("unknown scheme in CT", scheme);
                    abrt();
            }
            if (warn != nullptr) fmo_say(warn, den);
            // A vanishing denominator leaves no share to add.
            if (std::isfinite(term)) ct += term;
        } else if (f == i) {
            ct += q - qm(f, s);
        } else if (b != 0 && f2 == i) {
            ct += q - qm(f2, s2);
        }
    }
    return ct;
}

// The dimer loop: pairs within RESDIM (or all with RESDIM 0) by SCF in the embedding potential
// of the other fragments, from the two monomers' orbitals; the others by the electrostatic
// approximation.
void edimer(int ilay) {
    const int nf = FMOINF.nfg;
    const int64_t ndim = int64_t(nf) * (nf - 1) / 2;
    // Each pair is computed in one layer, the lower one of its two fragments. A restart from a
    // later layer starts the table there.
    const bool fresh = ilay == 1 || SCC.edim.empty();
    if (fresh) {
        SCC.edim.assign(size_t(SCC.nv * ndim), 0.0);
        SCC.eccd.assign(SCC.anycc ? size_t(Scc::NCC * ndim) : 0, 0.0);
        SCC.xcd.assign(SCC.xcm.empty() ? 0 : size_t(2 * ndim), 0.0);
    }
    // The pairs this layer computes: those whose lower fragment layer it is.
    std::vector<char> pcm_mine;
    if (FMOPCM.on) {
        pcm_mine.assign(FMOPCM.ges.size() - size_t(nf), 0);
        for (int i = 2, q = 0; i <= nf; ++i)
            for (int j = 1; j < i; ++j, ++q) pcm_mine[size_t(q)] = std::min(layer_of(i), layer_of(j)) == ilay;
        for (size_t q = 0; q < pcm_mine.size(); ++q)
            if (pcm_mine[q] || ilay == 1) FMOPCM.ges[size_t(nf) + q] = 0;
        // Those it computes for its trimers only, apart.
        FMOPCM.gesx.resize(size_t(FMOINF.nlayer));
        FMOPCM.gesx[size_t(ilay - 1)].assign(size_t(ndim), 0.0);
    }
    // A three-body cube takes each trimer's density less its three pairs' changes.
    const bool cube3 = SCC.cube && FMOINF.nbody >= 3;
    // PCM[3] takes each trimer's density less its pairs' changes too.
    const bool pcm3 = FMOPCM.on && PCMPAR.ifmo >= 3 && FMOINF.nbody >= 3;
    // (With several layers those terms take each pair as its own layer computes it, below, also
    // in a layer without trimers of its own.)
    const bool dd3 = (cube3 || pcm3) && !SCC.ml3;
    const bool cube3l = SCC.ml3 && SCC.cube && !SCC.sparse && !SCC.tgrid.empty();
    const bool pcm3l = SCC.ml3 && FMOPCM.on && PCMPAR.ifmo >= 3;
    SCC.dd.assign(FMOKEY.dimchg != 0 || FMOKEY.estri != 0 || dd3 ? size_t(ndim) : 0, {});
    SCC.ddkey.assign(FMOKEY.estri != 0 || dd3 ? size_t(ndim) : 0, {});
    // With groups: the pairs this group's master computes here, which the exchange after the loop
    // takes from it.
    std::vector<char> ran(size_t(ndim), 0);
    // A restart from the pair step or later reads the pairs already done from $FMOEND (in a
    // restart from a later layer, those of the layers below too).
    const int irest = FMOOPT.irest;
    // A later layer resumed before its pairs (IREST 2 or 3) reads those of the layers below only.
    const bool lower = irest >= 2 && irest < 4 && ilay > 1;
    const bool read = irest > 3 || lower;
    if (read) {
        read_nmers(2, ndim, SCC.nv, SCC.edim, &SCC.edimx);
        // The pairs of later layers are computed there again.
        for (int64_t row = 1; row <= ndim; ++row) {
            int i = 0, j = 0;
            tribrk(int(row), 0, i, j);
            if (std::min(layer_of(i), layer_of(j)) > (lower ? ilay - 1 : ilay))
                for (int c = 0; c < SCC.nv; ++c) SCC.edim[size_t(c * ndim + row - 1)] = 0;
        }
    }
    // With groups only the master of the group that ran a pair keeps its values, and the sum over
    // the run after the loop brings every pair to every process.
    const bool keep = !groups() || PAR.maswrk;
    const bool select = !FMOKEY.molfrg.empty() && FMOKEY.molfrg[0] != -1;
    const FmoTd td0 = FMOTD;
    if (master()) fwrite(7, "(A8)", std::string(" $FMOEND"));
    // A restart from a later layer: the pairs the layers below computed for their trimers only,
    // read beside the others, are punched again with their layer.
    for (int lb = 1; read && lb < ilay && size_t(lb) <= SCC.edimx.size(); ++lb)
        for (int64_t row = 1; row <= ndim; ++row) {
            if (SCC.edimx[size_t(lb - 1)][size_t(row - 1)] == 0) continue;
            int i = 0, j = 0;
            tribrk(int(row), 0, i, j);
            punch_pair(i, j, lb, row - 1, &SCC.edimx[size_t(lb - 1)]);
        }
    start_share();
    SCC.saved = SCC.lost = 0;
    bool first = true;
    // Pairs by decreasing load with MODPAR bit value 1, else in the order of the table.
    const bool ordered = (FMOOPT.modpar & 1) != 0;
    for (int64_t pos = 1; pos <= ndim; ++pos) {
        const int64_t row = ordered ? FMOKEY.iordim[size_t(pos - 1)] : pos;
        int i = 0, j = 0;
        tribrk(int(row), 0, i, j);
        const int64_t p = row - 1;
        // A gradient restart needs the pairs of $FMOEND and those of the restart file to agree.
        if (SCC.grad && FMOKEY.grdrst != 0 && read &&
            (SCC.edim[size_t(p)] != 0) != (SCC.pairdone[size_t(p)] != 0)) {
            fmo_say("Pair", i, j, SCC.edim[size_t(p)] != 0 ? "is in $FMOEND but not in the gradient restart file."
                                                            : "is in the gradient restart file but not in $FMOEND.");
            abrt();
        }
        const int li = layer_of(i), lj = layer_of(j);
        // IREST=5 computes the counterpoise steps of this layer's SCF pairs read again (a
        // separated pair has none), from the energies read.
        const bool cp_again = read && irest == 5 && FMOOPT.nbsse != 0 && SCC.edim[size_t(p)] != 0 &&
                              std::min(li, lj) == ilay &&
                              !(FMOOPT.resdim != 0 && FMORUN.iapprx == 1 && rfrag(i, j) > FMOOPT.resdim);
        std::vector<double> row_read;
        if (cp_again) {
            for (int c = 0; c < SCC.nv; ++c) row_read.push_back(SCC.edim[size_t(c * ndim + p)]);
            for (int c = 4; c < std::min(SCC.nv, SCC.anycorr ? 8 : 6); ++c) SCC.edim[size_t(c * ndim + p)] = 0;
        }
        // A pair read is punched again with the layer that computed it.
        if (read && SCC.edim[size_t(p)] != 0 && !cp_again) {
            punch_pair(i, j, std::min(li, lj), p);
            continue;
        }
        // Pairs of whole molecules only (MODMOL bit value 1).
        if (FMOKEY.modmol & 1) {
            const int sm = FMOKEY.molfrg[size_t(i - 1)] + FMOKEY.molfrg[size_t(j - 1)];
            if ((FMOKEY.modmol & 2) ? !(sm == 2 || sm < 0) : (sm == 0 || sm == 2)) continue;
        }
        // A restart from a later layer computes none of the pairs of the layers below.
        if (read && ilay > 1 && std::min(li, lj) < ilay) {
            fmo_say("Pair", i, j, "of layer", std::min(li, lj),
                    "is not in $FMOEND: a restart from a later layer takes the pairs of the layers below from it.");
            abrt();
        }
        const bool extra = for_trimers(i, j, ilay) || (SCC.x64 && ilay == 1 && std::min(layer0(i), layer0(j)) > 1);
        if (!extra && !((li == ilay || lj == ilay) && li >= ilay && lj >= ilay)) continue;
        // Excited states without their energy in the totals: only the pairs of the excited fragment.
        const int ex = FMOKEY.iexcit[0];
        if (!(SCC.tddft == "NONE") && FMOKEY.iexcit[2] == 0 && i != ex && j != ex) continue;
        if (!my_task()) continue;
        if (keep) ran[size_t(p)] = 1;
        const double r = FMORUN.iapprx == 1 ? rfrag(i, j) : 0.0;
        const Monomer& mi = SCC.mon[size_t(i - 1)];
        const Monomer& mj = SCC.mon[size_t(j - 1)];
        const int ll1 = mi.n + mj.n;
        // The decomposition needs the electrostatic energy of every pair, from the frozen monomer
        // densities: column ES (the pair's energy less both monomers'), EX 0 until the SCF.
        const bool pieda = FMOOPT.ipieda != 0;
        const int64_t escol = SCC.nv - 2, excol = SCC.nv - 1;
        const bool separated = FMOOPT.resdim != 0 && r > FMOOPT.resdim;
        // The monomer energies the decomposition measures from: in the free-state pass those of
        // the free monomers, whose densities and orbitals the pair starts from (their
        // polarisation would otherwise count as exchange).
        const std::vector<double>& emono = SCC.freepass ? SCC.efree0 : SCC.anycorr ? SCC.efmou : SCC.efmo;
        const double eij0 = emono[size_t(i - 1)] + emono[size_t(j - 1)];
        if (pieda && !separated) {
            const double e = esdim(i, j, ilay, r);
            if (keep) SCC.edim[size_t(escol * ndim + p)] = e - eij0, SCC.edim[size_t(excol * ndim + p)] = 0;
            if (master()) {
                fwrite(6, "(1X)");
                fwrite(6, "(1X,'energy of the separated ',A1,'imer',2I5,', L1=',I5,' is',F20.9)", std::string("d"),
                       j, i, ll1, e);
                fwrite(6, "(1X)");
            }
        }
        if (separated) {
            // The frozen-density interaction of a separated pair has no derivative here: a
            // gradient without it would be reported as whole.
            const double e = esdim(i, j, ilay, r);
            // Its gradient is that of the frozen-density interaction (none with IXESP bit value
            // 32); it is built for the exact electrostatic form only. One computed for the
            // trimers only enters no pair sum (nor, as in one layer, the trimers' terms).
            if (SCC.grad && !(FMOOPT.ixesp & 32) && !extra) {
                std::vector<double> gs(SCC.g2.size(), 0.0);
                esdgrad(i, j, ilay, r, gs);
                if (keep)
                    for (size_t q = 0; q < gs.size(); ++q) SCC.gsep[q] += gs[q];
                SCC.pairdone[size_t(p)] = 1;
                if (FMOKEY.grdrst != 0) gradient_restart(1);
            }
            if (keep) SCC.edim[size_t(p)] = e;
            if (keep && SCC.anycorr) SCC.edim[size_t(2 * ndim + p)] = e;
            // Its densities and populations are its two monomers': the trimers holding it take
            // those off.
            const double w3 = SCC.ntri3.empty() ? 0.0 : SCC.ntri3[size_t(p)];
            if (w3 != 0 && SCC.charges && keep) add_slot_pops(i, -w3, SCC.apop3), add_slot_pops(j, -w3, SCC.apop3);
            if (w3 != 0 && ((cube3l && keep) || pcm3l))
                for (int a : {i, j}) {
                    build_monomer(a, ilay);
                    std::vector<double> dm(SCC.mon[size_t(a - 1)].d[size_t(SCC.bank)]);
                    if (pcm3l) fmo_pcm_electronic(dm.data(), -w3);
                    if (cube3l && keep) {
                        for (double& x : dm) x *= -w3;
                        fmo_grid_density(dm.data(), SCC.tgrid.data());
                    }
                }
            if (keep && pieda) SCC.edim[size_t(escol * ndim + p)] = e - eij0, SCC.edim[size_t(excol * ndim + p)] = 0;
            if (master()) {
                fwrite(6, "(1X)");
                fwrite(6, "(1X,'energy of the separated ',A1,'imer',2I5,', L1=',I5,' is',F20.9)", std::string("d"),
                       j, i, ll1, e);
                fwrite(6, "(1X)");
            }
            punch_pair(i, j, ilay, p);
            continue;
        }
        // The pair-potential mode (MODESP bit value 4): the pair's embedding potential is made of
        // the two monomers' last ones, each less the part of its partner, on the diagonal blocks.
        std::vector<double> vpair;
        const bool ppair = (FMOOPT.modesp & 4) && (r > 0 || (FMOOPT.modesp & 8) || FMORUN.iapprx == 0);
        FMORUN.ireuse = ppair ? 1 : 0;
        std::vector<double> vi, vj;
        if (ppair) {
            const int base = 2 * nf * SCC.bank + 1;
            for (int side = 0; side < 2; ++side) {
                const int a = side == 0 ? i : j, o = side == 0 ? j : i;
                const Monomer& ma = SCC.mon[size_t(a - 1)];
                build_monomer(a, ilay);
                FMORUN.istepf = 4;
                const std::vector<double> part = embedding(a, 0, 0, o);
                std::vector<double>& va = side == 0 ? vi : vj;
                if (ma.v.size() != size_t(tri(ma.n))) {
                    fmo_say("The embedding potential of monomer", a,
                            "is not in the FMO file: a restart computing pairs in the pair-potential mode needs the "
                            "monomers' potentials of the run before.");
                    abrt();
                }
                va = ma.v;
                for (size_t q = 0; q < va.size() && q < part.size(); ++q) va[q] -= FMORUN.frunam * part[q];
                if (master()) {
                    lwrite(6, side == 0 ? "VI" : "VJ", (base - 1) / 2 + 1 + 4 * nf + a);
                    prtril(va.data(), ma.n);
                }
            }
        }
        FMORUN.istepf = 4;
        // A pair with the MCSCF fragment in an MCSCF layer runs MCSCF: its core holds the
        // fragment's core and the partner's occupied orbitals (FMORUN.irohff, read by the
        // determinant input), its active space is the fragment's.
        int mcside = -1;
        FMORUN.irohff = 0;
        {
            const Word8* scffrg = fmo_w(FMO_SCFFRG);
            if (scffrg[i - 1] == "MCSCF" || scffrg[j - 1] == "MCSCF") {
                // The method check refuses a second MCSCF fragment: the other one is RHF.
                if (FMOKEY.scftyp[size_t(ilay - 1)] == "MCSCF") {
                    mcside = scffrg[i - 1] == "MCSCF" ? 0 : 1;
                    FMORUN.irohff = mcside == 0 ? mj.na : mi.na;
                }
                WFNOPT.scftyp = FMOKEY.scftyp[size_t(ilay - 1)];
            } else {
                WFNOPT.scftyp = Word8("RHF");
            }
        }
        // Correlation for the pairs within RCORSD that the MOLFRG selection does not leave out;
        // the others are SCF pairs of the correlated layer.
        if (SCC.corr) {
            bool excluded = false;
            if (select) {
                const int sm = FMOKEY.molfrg[size_t(i - 1)] + FMOKEY.molfrg[size_t(j - 1)];
                excluded = (FMOKEY.modmol & 2) ? (sm >= 0 && sm != 2) : (sm == 0 || sm == 2);
            }
            // A pair computes excited states only when it holds the excited fragment and the
            // excitation goes to two bodies.
            if (!(SCC.tddft == "NONE") && ((i != ex && j != ex) || FMOKEY.iexcit[1] < 2)) excluded = true;
            // With RESDIM 0 every pair is an SCF pair whatever its distance, and a correlated one.
            const bool on = !excluded && (FMOOPT.resdim == 0 || r <= FMOOPT.rcorsd);
            correlation(on);
            if (excluded && master()) {
                fwrite(6, "(1X)");
                fwrite(6, "(1X,'No electron correlation for the dimer',2I5)", i, j);
                fwrite(6, "(1X)");
            }
        }
        // The vacuum counterpoise, and one without the density term (IXESP bit value 2), take
        // nothing of the pair's SCF: the steps alone, from the energy read.
        if (cp_again && (FMOOPT.nbsse == 3 || (FMOOPT.ixesp & 2))) {
            counterpoise(i, j, ilay, p, {}, {}, keep);
            punch_pair(i, j, ilay, p);
            continue;
        }
        if (master()) {
            fwrite(6, "(1X)");
            fwrite(6, "(1X,A8,' dimer',2I5,', LL1=',I4,' (MP',I1,', CC=',A8,', CI=',A8,', TD=',A8,').')",
                   WFNOPT.scftyp, i, j, ll1, WFNOPT.mplevl, WFNOPT.cctyp, WFNOPT.cityp, WFNOPT.tddft);
            fwrite(6, "(1X)");
        }
        renew_dictionary();
        FMORUN.ifrun = FMORUN.jfrun = FMORUN.kfrun = 0;
        makemol(i, j, 0, ilay, 0, 0, 0, 0, 0, 0, 0, 1);
        FMORUN.ifrun = i, FMORUN.jfrun = j;
        const int n = INFOA.num;
        // The starting density D0: the two monomer densities placed on the dimer's functions by
        // atom (across a cut bond both add on the detached atom's functions); the density term
        // is measured from it. Without a cut bond between them the starting orbitals are the
        // occupied orbitals of both monomers, then their virtuals; across one, the guess.
        std::vector<double> c0, e0;
        bool joined = false;
        const std::vector<double> d0 = start_density({&mi, &mj}, joined);
        if (ppair) {
            // Each block from its monomer by atom keys; on functions both monomers hold (a cut
            // bond) J's value replaces I's; between the two monomers' functions nothing.
            const std::vector<int64_t> key = function_keys();
            vpair.assign(size_t(tri(n)), 0.0);
            for (int side = 0; side < 2; ++side) {
                const Monomer& ma = side == 0 ? mi : mj;
                const std::vector<double>& va = side == 0 ? vi : vj;
                std::vector<int> to(size_t(n), -1);
                for (int g = 0; g < n; ++g)
                    for (int f = 0; f < ma.n && to[size_t(g)] < 0; ++f)
                        if (key[size_t(g)] == ma.fkey[size_t(f)]) to[size_t(g)] = f;
                for (int g = 0; g < n; ++g)
                    for (int h = 0; h <= g; ++h) {
                        const int a = to[size_t(g)], b = to[size_t(h)];
                        if (a < 0 || b < 0) continue;
                        vpair[size_t(tri(g) + h)] = va[size_t(tri(std::max(a, b)) + std::min(a, b))];
                    }
            }
            PAIR_POTENTIAL = &vpair;
        }
        // Without the monomers' orbitals (a restart from densities) the pair starts from the guess
        // and the two monomer densities.
        joined = joined || SCC.noorbs;
        if (!joined && mcside >= 0) {
            // The partner's occupied orbitals first, then the fragment's core and active ones:
            // the active space follows the dimer's core.
            const Monomer& mc = mcside == 0 ? mi : mj;
            const Monomer& mp = mcside == 0 ? mj : mi;
            start_orbitals({&mp, &mc}, c0, e0, {mp.na, mc.nca});
        } else if (!joined) {
            start_orbitals({&mi, &mj}, c0, e0);
        }
        // The decomposition's exchange term is the energy of the two frozen monomers' orbitals
        // in the pair. With cut bonds they are taken (also across a bond between the two) cleared
        // of the hybrid orbitals the pair shifts away, which neither monomer met: a neighbour's
        // hybrid in the other monomer's orbitals would add ORSHFT times its overlap. That energy
        // comes from a first iteration of its own; the pair's SCF then starts as it always does
        // (from those orbitals its second-order steps, scaled by the monomers' orbital energies,
        // run away).
        const bool frozen = pieda && FMOINF.nbdfmo != 0 && !SCC.noorbs;
        double efrozen = 0;
        if (frozen) {
            std::vector<double> cf, ef;
            start_orbitals({&mi, &mj}, cf, ef);
            DRIVER_STEPS.oneei();
            std::vector<double> s(size_t(tri(n)));
            daread(IOFILE.idaf, IOFILE.dir(), s.data(), tri(n), scfrec::OVERLAP, 0);
            // One pass takes out of each column its overlap with the hybrid orbitals times their
            // own norm in the overlap (below 1: the library's orbitals reach onto other atoms), so
            // the passes repeat until the columns no longer change.
            for (int pass = 0; pass < 500; ++pass) {
                const std::vector<double> before(cf);
                fmohop_orbitals(cf.data(), n);
                double change = 0;
                for (size_t q = 0; q < cf.size(); ++q) change = std::max(change, std::fabs(cf[q] - before[q]));
                if (change < 1.0e-12) break;
            }
            orthonormalize(cf, s, n);
            const int32_t maxit = SCFOPT.maxit;
            SCFOPT.maxit = 1;
            FMORUN.frune1 = 0;
            std::vector<double> d1, c1, e1;
            run_scf(&cf, &ef, d1, c1, e1);
            SCFOPT.maxit = maxit;
            efrozen = FMORUN.frune1;
        }
        if (SCC.noorbs) START_DENSITY = &d0;
        // The pair's converger: a $FMOPRP MCONFG line (I, J, 0, code) in place of the dimer
        // step's code.
        int32_t own = -1;
        fmocvij(i, j, 0, 10, FMOKEY.mconfg.data() + nf, own);
        const bool print = first || FMOOPT.irest <= 3;
        first = false;
        set_converger(4, own, print, false);
        std::vector<double> d, c, e;
        FMORUN.frune1 = 0;
        SCC.gradnow = SCC.grad;
        if (FMOPCM.on)
            pcmnup(0, FMOPCM.vn.data(), FMOPCM.q.data(), PCMCAV.xt.data(), PCMCAV.yt.data(), PCMCAV.zt.data());
        double etot = run_scf(joined ? nullptr : &c0, &e0, d, c, e);
        if (etot == 0 && (FMOOPT.nguess & 256)) etot = desperate(4, own, print, joined ? nullptr : &c0, &e0, d, c, e);
        START_DENSITY = nullptr;
        if (FMOPCM.on && etot != 0 && PAR.maswrk)
            (extra ? FMOPCM.gesx[size_t(ilay - 1)][size_t(p)] : FMOPCM.ges[size_t(nf + p)]) =
                0.5 * (PCMCHG.pc - PCMCHG.px);
        if (etot != 0 && !(WFNOPT.tddft == "NONE")) pair_states(i, j, r);
        if (SCC.gradnow) {
            SCC.gradnow = false;
            gradient_needs_scf(etot, true);
            // A pair computed for this layer's trimers only: its gradient enters their increments,
            // not the pair sums (its own layer computes it again for those).
            const bool only3 = extra && !SCC.gpairx.empty();
            if (only3) {
                if (keep) add_gradient(SCC.gpairx[size_t(ilay - 1)], size_t(p) * SCC.g2.size(), 1.0);
                if (keep && EFPFMO.fmoefp_on == 1) EFP_FMO_HOOKS.efp_fmo_pair_aside(ilay, int32_t(p + 1));
            } else if (keep) {
                add_gradient(SCC.g2, 0, 1.0);
                if (EFPFMO.fmoefp_on == 1) EFP_FMO_HOOKS.efpdeg(1, 2, int32_t(p + 1));
                std::vector<double>& count = uncorrelated_pair(i, j) ? SCC.npairsu : SCC.npairs;
                count[size_t(i - 1)] += 1;
                count[size_t(j - 1)] += 1;
                if (!SCC.gpair.empty()) add_gradient(SCC.gpair, size_t(p) * SCC.g2.size(), 1.0);
            }
            if ((FMOOPT.modgrd & 2) && !only3) {
                std::vector<double> ge(SCC.g2.size(), 0.0);
                fmoesder(i, j, d0, ge);
                if (keep) {
                    for (size_t q = 0; q < ge.size(); ++q) SCC.g2[q] += ge[q];
                    if (!SCC.gpair.empty())
                        for (size_t q = 0; q < ge.size(); ++q) SCC.gpair[size_t(p) * ge.size() + q] += ge[q];
                }
            }
            if (!only3) SCC.pairdone[size_t(p)] = 1;
            if (FMOKEY.grdrst != 0) gradient_restart(1);
        }
        PAIR_POTENTIAL = nullptr;
        FMORUN.ireuse = 0;
        // EX: the first-iteration energy less both monomers' and the electrostatic term.
        if (frozen) FMORUN.frune1 = efrozen;
        if (keep && pieda)
            SCC.edim[size_t(excol * ndim + p)] = FMORUN.frune1 - eij0 - SCC.edim[size_t(escol * ndim + p)];
        const double t = tracep(d.data(), SCC.esp.data(), n);
        std::vector<double> dd(d);
        for (size_t k = 0; k < dd.size(); ++k) dd[k] -= d0[k];
        const double tr = tracep(dd.data(), SCC.esp.data(), n);
        // PCM[2]: the charges answer the pairs' density changes too (each pair's of its own layer).
        if (FMOPCM.on && PCMPAR.ifmo >= 2 && etot != 0 && !extra) fmo_pcm_electronic(dd.data(), 1.0);
        if (!SCC.dd.empty()) SCC.dd[size_t(p)] = dd;
        if (SCC.cube && keep && etot != 0 && !extra) {
            if (SCC.sparse)
                fmo_sparse_pair(dd.data(), i, j, SCC.pgrid.data());
            else
                fmo_grid_density(dd.data(), SCC.pgrid.data());
        }
        // Several layers: this layer's trimers holding the pair take its density off (see ntri3).
        const double w3 = SCC.ntri3.empty() ? 0.0 : SCC.ntri3[size_t(p)];
        if (w3 != 0 && etot != 0) {
            if (pcm3l) fmo_pcm_electronic(d.data(), -w3);
            if (cube3l && keep) {
                std::vector<double> dw(d);
                for (double& x : dw) x *= -w3;
                fmo_grid_density(dw.data(), SCC.tgrid.data());
            }
        }
        // The populations read the overlap of the dictionary: every process of the group takes part,
        // the master of the group keeps the result. The pair's change of each atom's population is
        // measured against the monomers of this layer.
        std::vector<double> qd;
        if (SCC.charges && etot != 0) {
            std::vector<double> q, pop;
            mulliken(d, q, pop);
            qd.assign(size_t(INFOA.nat), 0.0);
            for (int a = 1; a <= INFOA.nat; ++a) qd[size_t(a - 1)] = INFOA.zan[a] - q[size_t(a - 1)];
            for (int a = 1; a <= INFOA.nat && keep; ++a) {
                const int g = fmo_i(FMO_IATMOL)[a - 1];
                if (!extra) SCC.apop2[size_t(g - 1)] += qd[size_t(a - 1)] - slot_pop(i, g) - slot_pop(j, g);
                SCC.apop3[size_t(g - 1)] -= w3 * qd[size_t(a - 1)];
            }
            if (keep && !extra) SCC.ct[size_t(p)] = ctpair(i, j, qd, FMOKEY.imect);
        }
        if (!SCC.ddkey.empty()) SCC.ddkey[size_t(p)] = function_keys();
        const double e1 = etot == 0 ? 0.0 : etot - t, e2 = etot == 0 ? 0.0 : tr;
        const double eu = etot == 0 ? 0.0 : LAST_ESCF - t;
        if (keep) SCC.edim[size_t(p)] = e1, SCC.edim[size_t(ndim + p)] = e2;
        if (etot != 0 && FMOKEY.nmom != 0)
            keep_moments(extra ? &SCC.dmomx[size_t(ilay - 1)][size_t(Scc::NMOM_SLOT) * size_t(p)]
                               : &SCC.dmom[size_t(Scc::NMOM_SLOT) * size_t(p)]);
        if (keep && SCC.anycorr) SCC.edim[size_t(2 * ndim + p)] = eu;
        if (keep && etot != 0 && !SCC.eccd.empty())
            keep_cc(extra ? &SCC.eccdx[size_t(ilay - 1)][size_t(Scc::NCC * p)] : &SCC.eccd[size_t(Scc::NCC * p)]);
        if (keep && !SCC.xcd.empty()) keep_xc(&SCC.xcd[size_t(2 * p)], etot);
        if (master()) {
            if (SCC.corr) {
                fwrite(6, "(1X)");
                fwrite(6, "(1X,' iFrag=',I5,' jFrag=',I5,' EFMOc=',F16.9)", i, j, e1);
            }
            fwrite(6, "(1X)");
            fwrite(6, "(1X,' iFrag=',I5,' jFrag=',I5,' EFMOu=',F16.9,' Tr=',F12.9)", i, j, SCC.corr ? eu : e1, e2);
        }
        print_pops(qd, &INFOA.zan[0]);
        // Punched with the layer it serves: a restart from a later layer takes it from there.
        if (extra) {
            punch_pair(i, j, ilay, p);
            continue;
        }
        if (FMOOPT.nbsse != 0) {
            // The pair computed again for its density only: its energies are those read.
            if (cp_again && keep)
                for (int c = 0; c < 4 && c < SCC.nv; ++c) SCC.edim[size_t(c * ndim + p)] = row_read[size_t(c)];
            // A correlated gradient leaves the relaxed density on record 16, the SCF one on 308.
            std::vector<double> dscf(d);
            if (SCC.grad && correlated_now() && etot != 0)
                daread(IOFILE.idaf, IOFILE.dir(), dscf.data(), tri(n), 308, 0);
            counterpoise(i, j, ilay, p, d, dscf, keep);
        }
        punch_pair(i, j, ilay, p);
    }
    FMORUN.irohff = 0;
    start_share();
    if (SCC.corr) correlation(true);
    if (FMOKEY.hastd) share_td_pairs(td0);
    if (master()) fwrite(7, "(A8)", std::string(" $END   "));
    desperate_counts("dimers");
    if (FMOPCM.on) {
        fmo_pcm_gather(nf, int(FMOPCM.ges.size()) - nf, &pcm_mine);
        fmo_pcm_gather_all(FMOPCM.gesx[size_t(ilay - 1)]);
    }
    if (groups()) {
        double c0 = 0, t0 = 0, c1 = 0, t1 = 0;
        tsecnd_wall(c0, t0);
        const bool gmaster = PAR.maswrk != 0;  // of this group, before the scope becomes the run's
        gpxj_scope(0);
        // The pairs of this layer (and those it computed for its trimers only) from their masters.
        std::vector<double> none;
        std::vector<double>& eccdx = size_t(ilay) <= SCC.eccdx.size() ? SCC.eccdx[size_t(ilay - 1)] : none;
        int64_t words = share_rows(ran, {by_columns(SCC.edim, ndim), by_rows(SCC.xcd, ndim),
                                         by_rows(SCC.eccd, ndim), by_rows(eccdx, ndim)});
        // The dimer-charge mode and the electrostatic trimers need every SCF pair's density
        // change (and, for the trimers, its function keys) on every process: each goes from the
        // master of the group that ran the pair to all.
        if (!SCC.dd.empty()) {
            const int64_t np = int64_t(SCC.dd.size());
            std::vector<int32_t> owner(size_t(np), 0);
            if (gmaster)
                for (int64_t q = 0; q < np; ++q)
                    if (!SCC.dd[size_t(q)].empty()) owner[size_t(q)] = GPXJ.mygroup + 1;
            pxj_gsumi(2417, owner.data(), np);
            for (int64_t q = 0; q < np; ++q) {
                if (owner[size_t(q)] == 0) continue;
                const int root = FMOKEY.mastid[size_t(owner[size_t(q)] - 1)];
                std::vector<double>& v = SCC.dd[size_t(q)];
                int64_t n = int64_t(v.size());
                pxj_bcast(2418, 'I', &n, 1, root);
                v.resize(size_t(n));
                pxj_bcast(2423, 'F', v.data(), n, root);
                words += n;
                if (SCC.ddkey.empty()) continue;
                std::vector<int64_t>& key = SCC.ddkey[size_t(q)];
                int64_t nk = int64_t(key.size());
                pxj_bcast(2424, 'I', &nk, 1, root);
                std::vector<double> kd(key.begin(), key.end());
                kd.resize(size_t(nk));
                pxj_bcast(2425, 'F', kd.data(), nk, root);
                key.assign(size_t(nk), 0);
                for (int64_t a = 0; a < nk; ++a) key[size_t(a)] = int64_t(std::llround(kd[size_t(a)]));
                words += nk;
            }
        }
        gpxj_scope(1);
        tsecnd_wall(c1, t1);
        if (PAR.maswrk) fwrite(6, "(1X,'Data exchange of',I11,' words took',F8.1,' s.')", words, t1 - t0);
    }
}

// The dimer-charge mode (NBODY given as -2): the Coulomb interaction of every two SCF pairs'
// density changes, half of it to each pair's energy. Pair p = (I, J) is made the current molecule
// and meets the density change of every SCF pair c < p appended to it.
// With the embedding-potential derivative (MODGRD bit value 2) the gradient takes the derivative of
// those energies with the pairs' and monomers' orbitals held: for every two pairs the Coulomb
// derivative of their density changes (pair c appended to p), and for each pair the orthonormality
// forces of its density change dD_p = D_IJ - D_I - D_J in the field U of all the other changes:
// -1/2 D_IJ U D_IJ + 1/2 D_M U D_M (M = I, J). Added to the pair level.
void efmoq(int ilay) {
    const int nf = FMOINF.nfg;
    const int64_t ndim = int64_t(nf) * (nf - 1) / 2;
    SCC.xpair.assign(size_t(ndim), 0.0);
    const bool der = SCC.grad && (FMOOPT.modgrd & 2);
    // In groups every group computes every pair here: one keeps the gradient.
    const bool keep = !groups() || (PAR.maswrk && GPXJ.mygroup == 0);
    std::vector<double> g(der ? SCC.g2.size() : 0, 0.0);
    auto scf_pair = [&](int i, int j) {
        if (SCC.dd[size_t(pair_row(i, j) - 1)].empty()) return false;
        return FMOOPT.resdim == 0 || fmodist(i, 0, 0, j) <= FMOOPT.resdim;
    };
    for (int i = 2; i <= nf; ++i)
        for (int j = 1; j < i; ++j) {
            if (!scf_pair(i, j)) continue;
            const int64_t p = pair_row(i, j) - 1;
            renew_dictionary();
            FMORUN.ifrun = FMORUN.jfrun = FMORUN.kfrun = 0;
            makemol(i, j, 0, ilay, 0, 0, 0, 0, 0, 0, 0, 1);
            FMORUN.ifrun = i, FMORUN.jfrun = j;
            const int n = INFOA.num;
            if (master()) {
                fwrite(6, "(1X)");
                fwrite(6, "(1X,'Running dimer',2I5,', LL1=',I4)", i, j, n);
            }
            integral_setup();
            const std::vector<double>& dp = SCC.dd[size_t(p)];
            std::vector<double> uall(der ? size_t(tri(n)) : 0, 0.0);
            for (int a = 2; a <= nf; ++a)
                for (int b = 1; b < a; ++b) {
                    const int64_t c = pair_row(a, b) - 1;
                    if (c == p || (!der && c > p) || !scf_pair(a, b)) continue;
                    if (FMOOPT.resdim != 0 && FMOOPT.respct != 0 &&
                        FMOOPT.respct < std::min({fmodist(i, 0, 0, a), fmodist(i, 0, 0, b), fmodist(j, 0, 0, a),
                                                  fmodist(j, 0, 0, b)}))
                        continue;
                    std::vector<double> u(size_t(tri(n)), 0.0);
                    coulomb_nmer(a, b, SCC.dd[size_t(c)], false, u.data());
                    if (PAR.goparr()) pxj_gsumf(2433, u.data(), int64_t(u.size()));
                    if (der)
                        for (size_t q = 0; q < u.size(); ++q) uall[q] += u[q];
                    if (c > p) continue;
                    const double e = tracep(dp.data(), u.data(), n);
                    SCC.xpair[size_t(p)] += 0.5 * e;
                    SCC.xpair[size_t(c)] += 0.5 * e;
                    if (!der) continue;
                    const Appended appended(a, b);
                    const int ntot = INFOA.num, nc = ntot - n;
                    const std::vector<double>& dc = SCC.dd[size_t(c)];
                    std::vector<double> pp(size_t(tri(ntot)), 0.0), qq(size_t(tri(ntot)), 0.0);
                    std::copy(dp.begin(), dp.end(), pp.begin());
                    for (int x = 1; x <= nc; ++x)
                        for (int y = 1; y <= x; ++y)
                            qq[size_t(tri(n + x - 1) + n + y - 1)] = dc[size_t(tri(x - 1) + y - 1)];
                    std::vector<double> g2(size_t(3 * INFOA.nat), 0.0);
                    coulomb_pair_der(pp.data(), qq.data(), n, g2.data());
                    const int32_t* iatmol = fmo_i(FMO_IATMOL);
                    for (int at = 1; at <= INFOA.nat; ++at)
                        for (int k = 0; k < 3; ++k) g[size_t(3 * (iatmol[at - 1] - 1) + k)] += g2[size_t(3 * (at - 1) + k)];
                }
            if (!der) continue;
            bool joined = false;
            const Monomer &mi = SCC.mon[size_t(i - 1)], &mj = SCC.mon[size_t(j - 1)];
            std::vector<double> dij = start_density({&mi, &mj}, joined);
            for (size_t q = 0; q < dij.size(); ++q) dij[q] += dp[q];
            std::vector<double> w = sandwich(dij.data(), uall.data(), n, -0.5);
            for (const Monomer* m : {&mi, &mj}) {
                const std::vector<double> dm = start_density({m}, joined);
                const std::vector<double> wm = sandwich(dm.data(), uall.data(), n, 0.5);
                for (size_t q = 0; q < w.size(); ++q) w[q] += wm[q];
            }
            add_overlap_force(w, 1.0, g);
        }
    if (der && keep)
        for (size_t q = 0; q < g.size(); ++q) SCC.g2[q] += g[q];
}

// The trimer loop: every triple I > J > K that the RITRIM distances keep, by SCF in the
// embedding potential of the other fragments, from the three monomers' orbitals. Row t of the
// trimer table, in the order of the loop, holds E'_IJK (1.0 when the SCF failed) and
// Tr(dD_IJK V_IJK), dD_IJK measured from the three monomer densities. Without trimer arrays the
// trimers are still computed but nothing is kept.
// A triple of a correlated run computed without correlation: left out by the MOLFRG selection,
// or with RITRIM(4) its second-smallest pair distance beyond it.
bool trimer_uncorrelated(int i, int j, int k) {
    const FmoKeys& fk = FMOKEY;
    if (!fk.molfrg.empty() && fk.molfrg[0] != -1) {
        const int sm = fk.molfrg[size_t(i - 1)] + fk.molfrg[size_t(j - 1)] + fk.molfrg[size_t(k - 1)];
        if (sm >= 0 && sm != ((fk.modmol & 2) ? 3 : 1)) return true;
    }
    if (FMOOPT.ritrim[3] != 0 && FMORUN.iapprx == 1) {
        double rmin = 0, rsec = 0;
        fmodist3(i, j, k, rmin, rsec);
        if (rsec > FMOOPT.ritrim[3]) return true;
    }
    return false;
}

// The triples the trimer step computes (of any layer): with MODMOL bit value 1 those of whole
// molecules only (none, or one of the three, three with bit value 2, belongs to a molecule); with
// RITRIM(1) those the distance rule keeps.
bool trimer_kept(int i, int j, int k) {
    const FmoKeys& fk = FMOKEY;
    if (fk.modmol & 1) {
        const int sm = fk.molfrg[size_t(i - 1)] + fk.molfrg[size_t(j - 1)] + fk.molfrg[size_t(k - 1)];
        if (sm >= 0 && sm != ((fk.modmol & 2) ? 3 : 1)) return false;
    }
    const std::array<double, 4>& rt = FMOOPT.ritrim;
    if (FMORUN.iapprx == 1 && rt[0] != 0) {
        double rmin = 0, rsec = 0;
        fmodist3(i, j, k, rmin, rsec);
        if (rmin > rt[0] && rsec > rt[1]) return false;
        if (rt[2] != 0 && rsec > rt[2]) return false;
    }
    return true;
}

// Per pair (pair order) the trimers of layer lay that hold it: those its NBODY and the distance
// and selection rules keep, whose lowest fragment layer it is (every one is layer 1's in the
// two-layer FMO3-RHF/FMO2-MP2 mode).
std::vector<double> trimer_counts(int lay) {
    const int nf = FMOINF.nfg;
    std::vector<double> c(size_t(nf) * (nf - 1) / 2, 0.0);
    for (int i = 3; i <= nf; ++i)
        for (int j = 2; j < i; ++j)
            for (int k = 1; k < j; ++k) {
                const int lt = SCC.x64 ? 1 : std::min({layer0(i), layer0(j), layer0(k)});
                if (lt != lay || FMOKEY.nbody[size_t(lt - 1)] < 3 || !trimer_kept(i, j, k)) continue;
                for (const auto& [a, b] : {std::pair{i, j}, std::pair{i, k}, std::pair{j, k}})
                    c[size_t(pair_row(a, b) - 1)] += 1;
            }
    return c;
}

// A restart from layer ilay, above 1: the layers below run nothing, their trimers come from
// $FMOENT (every one of them must be there; this layer's are computed again below IREST=9).
void lower_trimers(int ilay) {
    const int nf = FMOINF.nfg;
    const int64_t ntri = int64_t(SCC.etri.size()) / SCC.tcol;
    if (ntri == 0) return;
    read_nmers(3, ntri, SCC.tcol, SCC.etri);
    int64_t r = -1;
    for (int i = 3; i <= nf; ++i)
        for (int j = 2; j < i; ++j)
            for (int k = 1; k < j; ++k) {
                ++r;
                const int lt = SCC.x64 ? 1 : std::min({layer_of(i), layer_of(j), layer_of(k)});
                if (lt >= ilay || FMOKEY.nbody[size_t(lt - 1)] < 3 || !trimer_kept(i, j, k) || SCC.etri[size_t(r)] != 0)
                    continue;
                fmo_fsay("(/,1X,'Trimer',3I5,' of layer',I2,' is not in $FMOENT: a restart from a later layer',"
                         "' takes the trimers of the layers below from it.')",
                         i, j, k, lt);
                abrt();
            }
}

void etrimer(int ilay) {
    const int nf = FMOINF.nfg;
    const int tc = SCC.tcol;
    const int64_t ntri = int64_t(SCC.etri.size()) / tc;
    // The trimers this layer computes: those whose lowest fragment layer it is (every one in
    // layer 1 of the two-layer FMO3-RHF/FMO2-MP2 mode); the solvent values of the others stay.
    const int64_t at3 = nf + int64_t(nf) * (nf - 1) / 2;
    std::vector<char> pcm_mine;
    if (FMOPCM.on) {
        pcm_mine.assign(FMOPCM.ges.size() - size_t(at3), 0);
        for (int i = 3, q = 0; i <= nf; ++i)
            for (int j = 2; j < i; ++j)
                for (int k = 1; k < j; ++k, ++q)
                    pcm_mine[size_t(q)] = std::min({layer_of(i), layer_of(j), layer_of(k)}) == ilay;
        for (size_t q = 0; q < pcm_mine.size(); ++q)
            if (pcm_mine[q] || ilay == 1) FMOPCM.ges[size_t(at3) + q] = 0;
    }
    FMORUN.istepf = 8;
    const bool keep = ntri > 0 && (!groups() || PAR.maswrk);
    // A restart from the trimer step reads the trimers already done from $FMOENT.
    const int irest = FMOOPT.irest;
    if (irest > 8 && ntri > 0) read_nmers(3, ntri, tc, SCC.etri);
    if (master()) fwrite(7, "(A8)", std::string(" $FMOENT"));
    start_share();
    SCC.saved = SCC.lost = 0;
    bool first = true;
    // With groups: the trimers this group's master computes here (for the exchange after the loop).
    std::vector<char> ran(size_t(ntri), 0);
    int64_t t = -1;
    for (int i = 3; i <= nf; ++i)
        for (int j = 2; j < i; ++j)
            for (int k = 1; k < j; ++k) {
                ++t;
                // A gradient restart needs the trimers of $FMOENT and those of the restart file to
                // agree.
                if (SCC.grad && FMOKEY.grdrst != 0 && irest >= 9 && ntri > 0 &&
                    (SCC.etri[size_t(t)] != 0) != (SCC.tridone[size_t(t)] != 0)) {
                    if (master())
                        fwrite(6, "(/,1X,'Trimer',3I5,1X,A)", i, j, k,
                               std::string(SCC.etri[size_t(t)] != 0
                                               ? "is in $FMOENT but not in the gradient restart file."
                                               : "is in the gradient restart file but not in $FMOENT."));
                    abrt();
                }
                if (ntri > 0 && irest >= 9 && SCC.etri[size_t(t)] != 0) continue;
                // The trimers of this layer: one of the three is in it, none below.
                const int li = layer_of(i), lj = layer_of(j), lk = layer_of(k);
                if (!((li == ilay || lj == ilay || lk == ilay) && li >= ilay && lj >= ilay && lk >= ilay)) continue;
                if (!trimer_kept(i, j, k)) continue;
                if (!my_task()) continue;
                if (keep) ran[size_t(t)] = 1;
                const Monomer& mi = SCC.mon[size_t(i - 1)];
                const Monomer& mj = SCC.mon[size_t(j - 1)];
                const Monomer& mk = SCC.mon[size_t(k - 1)];
                FMORUN.istepf = 8;
                // Correlation for the triples the MOLFRG selection keeps and, with RITRIM(4),
                // whose second distance stays within it.
                if (SCC.corr) correlation(!trimer_uncorrelated(i, j, k));
                if (master()) {
                    fwrite(6, "(1X)");
                    fwrite(6, "(1X,A8,' trimer ',3I4,', LL1=',I4,' (MP',I1,', CC=',A8,', CI=',A8,', TD=',A8,').')",
                           WFNOPT.scftyp, i, j, k, mi.n + mj.n + mk.n, WFNOPT.mplevl, WFNOPT.cctyp, WFNOPT.cityp,
                           WFNOPT.tddft);
                    fwrite(6, "(1X)");
                }
                renew_dictionary();
                FMORUN.ifrun = FMORUN.jfrun = FMORUN.kfrun = 0;
                makemol(i, j, k, ilay, 0, 0, 0, 0, 0, 0, 0, 1);
                FMORUN.istepf = 9;
                FMORUN.ifrun = i, FMORUN.jfrun = j, FMORUN.kfrun = k;
                const int n = INFOA.num;
                bool joined = false;
                const std::vector<double> d0 = start_density({&mi, &mj, &mk}, joined);
                std::vector<double> c0, e0;
                joined = joined || SCC.noorbs;
                if (!joined) start_orbitals({&mi, &mj, &mk}, c0, e0);
                if (SCC.noorbs) START_DENSITY = &d0;
                int32_t own = -1;
                fmocvij(i, j, k, 10, FMOKEY.mconfg.data() + nf, own);
                const bool print = first || FMOOPT.irest < 4;
                first = false;
                set_converger(9, own, print, false);
                std::vector<double> d, c, e;
                SCC.gradnow = SCC.grad;
                if (FMOPCM.on)
                    pcmnup(0, FMOPCM.vn.data(), FMOPCM.q.data(), PCMCAV.xt.data(), PCMCAV.yt.data(),
                           PCMCAV.zt.data());
                double etot = run_scf(joined ? nullptr : &c0, &e0, d, c, e);
                if (etot == 0 && (FMOOPT.nguess & 256))
                    etot = desperate(9, own, print, joined ? nullptr : &c0, &e0, d, c, e);
                START_DENSITY = nullptr;
                if (FMOPCM.on && etot != 0 && PAR.maswrk)
                    FMOPCM.ges[size_t(nf + int64_t(nf) * (nf - 1) / 2 + t)] = 0.5 * (PCMCHG.pc - PCMCHG.px);
                if (etot != 0 && FMOKEY.nmom != 0 && !SCC.tmom.empty())
                    keep_moments(&SCC.tmom[size_t(Scc::NMOM_SLOT) * size_t(t)]);
                // A trimer that failed counts as diverged in the totals, which then hand on no
                // energy; its gradient is left out with it.
                // The embedding-potential derivative has no rule for a trimer's monomer terms.
                if (SCC.gradnow && etot != 0 && (FMOOPT.modgrd & 2)) {
                    lwrite(6, "ESLAGRN MUST BE CALLED IN ESD");
                    abrt();
                }
                if (SCC.gradnow && etot != 0 && (!groups() || PAR.maswrk)) {
                    add_gradient(SCC.g3, 0, 1.0);
                    if (EFPFMO.fmoefp_on == 1) EFP_FMO_HOOKS.efpdeg(1, 3, 0);
                    const bool perlayer = !SCC.ntrimsl.empty();
                    std::vector<double>& nt = perlayer ? SCC.ntrimsl[size_t(ilay - 1)] : SCC.ntrims;
                    std::vector<double>& ntp = perlayer ? SCC.ntripairl[size_t(ilay - 1)] : SCC.ntripair;
                    for (int f : {i, j, k}) nt[size_t(f - 1)] += 1;
                    for (const auto& [a, b] : {std::pair{i, j}, std::pair{i, k}, std::pair{j, k}})
                        ntp[size_t(pair_row(a, b) - 1)] += 1;
                }
                // A failed trimer is done too: $FMOENT holds it, and a restart takes it as failed.
                if (SCC.gradnow && ntri > 0) {
                    SCC.tridone[size_t(t)] = 1;
                    if (FMOKEY.grdrst != 0) gradient_restart(1);
                }
                SCC.gradnow = false;
                std::vector<double> dd(d);
                for (size_t q = 0; q < dd.size(); ++q) dd[q] -= d0[q];
                const double tr = tracep(d.data(), SCC.esp.data(), n);
                const double e1 = etot == 0 ? 1.0 : etot - tr;
                // The electrostatic-trimer option: the three pairs' stored density changes, placed
                // on the trimer's functions by atom keys, in the trimer's potential.
                double trd = 0;
                const bool cube3 = SCC.cube && keep && etot != 0;
                const bool pcm3 = FMOPCM.on && PCMPAR.ifmo >= 3 && etot != 0;
                // Several layers: the trimer's density with its monomers' of this layer; its pairs
                // take themselves off as their layers compute them.
                if (SCC.ml3 && ((cube3 && !SCC.sparse) || pcm3)) {
                    std::vector<double> g(d);
                    for (size_t q = 0; q < g.size(); ++q) g[q] += d0[q];
                    if (cube3 && !SCC.sparse) fmo_grid_density(g.data(), SCC.tgrid.data());
                    if (pcm3) fmo_pcm_electronic(g.data(), 1.0);
                }
                std::vector<double> qt;
                if (SCC.charges && etot != 0) {
                    std::vector<double> q, pop;
                    mulliken(d, q, pop);
                    for (int a = 1; a <= INFOA.nat; ++a) qt.push_back(INFOA.zan[a] - q[size_t(a - 1)]);
                    if (!groups() || PAR.maswrk) {
                        for (int a = 1; a <= INFOA.nat; ++a)
                            SCC.apop3[size_t(fmo_i(FMO_IATMOL)[a - 1] - 1)] += qt[size_t(a - 1)];
                        for (int f : {i, j, k}) add_slot_pops(f, 1.0, SCC.apop3);
                    }
                }
                if (FMOKEY.estri != 0 || ((cube3 || pcm3) && !SCC.ml3)) {
                    const std::vector<int64_t> key = function_keys();
                    std::vector<double> acc(size_t(tri(n)), 0.0);
                    bool found = false;
                    for (const auto& [a, b] : {std::pair{i, j}, std::pair{i, k}, std::pair{j, k}}) {
                        const size_t pr = size_t(pair_row(a, b) - 1);
                        if (SCC.dd[pr].empty()) continue;
                        found = true;
                        const std::vector<int64_t>& pk = SCC.ddkey[pr];
                        std::vector<int> to(pk.size(), -1);
                        for (size_t f = 0; f < pk.size(); ++f)
                            for (int g = 0; g < n && to[f] < 0; ++g)
                                if (key[size_t(g)] == pk[f]) to[f] = g;
                        for (size_t f = 0; f < pk.size(); ++f)
                            for (size_t g = 0; g <= f; ++g) {
                                int u = to[f], v = to[g];
                                if (u < 0 || v < 0) continue;
                                if (u < v) std::swap(u, v);
                                acc[size_t(tri(u) + v)] += SCC.dd[pr][size_t(tri(int(f)) + int(g))];
                            }
                    }
                    if (found && FMOKEY.estri != 0) trd = tracep(acc.data(), SCC.esp.data(), n);
                    // The trimer's term of the density: its own less its monomers' (dd) less the
                    // three pairs' changes.
                    if ((cube3 || pcm3) && !SCC.ml3) {
                        std::vector<double> g(dd);
                        for (size_t q = 0; q < g.size(); ++q) g[q] -= acc[q];
                        if (cube3) fmo_grid_density(g.data(), SCC.tgrid.data());
                        if (pcm3) fmo_pcm_electronic(g.data(), 1.0);
                    }
                }
                const double x = tracep(dd.data(), SCC.esp.data(), n) - trd;
                const double e2 = trd + x;
                if (keep && !SCC.xct.empty()) keep_xc(&SCC.xct[size_t(2 * t)], etot);
                if (keep && etot != 0 && !SCC.ecct.empty()) keep_cc(&SCC.ecct[size_t(Scc::NCC * t)]);
                const double eu = etot == 0 ? 0.0 : LAST_ESCF - tr;
                if (keep) {
                    SCC.etri[size_t(t)] = e1, SCC.etri[size_t(ntri + t)] = e2;
                    if (FMOKEY.estri != 0) SCC.etri[size_t(2 * ntri + t)] = x;
                    if (SCC.anycorr) SCC.etri[size_t((tc - 1) * ntri + t)] = eu;
                }
                if (master()) {
                    // A correlated layer prints the correlated energy first, then the SCF one.
                    if (SCC.corr) {
                        fwrite(6, "(1X)");
                        fwrite(6, "(1X,' iFrag=',I5,' jFrag=',I5,' kFrag=',I5,' EFMOc=',F16.9)", i, j, k, e1);
                    }
                    fwrite(6, "(1X)");
                    fwrite(6, "(1X,' iFrag=',I5,' jFrag=',I5,' kFrag=',I5,' EFMOu=',F16.9,' Tr=',F12.9)", i, j, k,
                           SCC.corr ? eu : e1, e2);
                    // The whole row: a correlated run's restart reads the trimer's SCF energy too.
                    if (ntri > 0) {
                        std::vector<double> row;
                        for (int c = 0; c < tc; ++c) row.push_back(SCC.etri[size_t(c * ntri + t)]);
                        fwrite(7, "(1X,3I5,I3,2F22.10,2F16.10)", i, j, k, ilay, row);
                    }
                }
                print_pops(qt, &INFOA.zan[0]);
            }
    start_share();
    if (SCC.corr) correlation(true);
    if (master()) fwrite(7, "(A8)", std::string(" $END   "));
    desperate_counts("trimers");
    if (FMOPCM.on) fmo_pcm_gather(int(at3), int(FMOPCM.ges.size() - size_t(at3)), &pcm_mine);
    if (groups() && ntri > 0) {
        double c0 = 0, t0 = 0, c1 = 0, t1 = 0;
        tsecnd_wall(c0, t0);
        gpxj_scope(0);
        const int64_t words =
            share_rows(ran, {by_columns(SCC.etri, ntri), by_rows(SCC.xct, ntri), by_rows(SCC.ecct, ntri)});
        gpxj_scope(1);
        tsecnd_wall(c1, t1);
        if (PAR.maswrk) fwrite(6, "(1X,'Data exchange of',I11,' words took',F8.1,' s.')", words, t1 - t0);
    }
}

// The distance histogram of the summary: the energies of the pairs (or trimers) summed into
// bins of R (RAPPRI of $FMOPRP: R0, R1, DR), then printed cumulatively, each line the total with
// only the n-mers up to its distance.
struct Histogram {
    int nbin = 0;
    double r0 = 0, dr = 0;
    std::vector<double> e;
    std::vector<int32_t> n;
    Histogram() {
        const std::array<double, 3>& ra = FMOKEY.rappri;
        r0 = ra[0], dr = ra[2];
        nbin = dr != 0 ? int((ra[1] - ra[0]) / dr) + 1 : 0;
        e.assign(size_t(2 * nbin), 0.0);
        n.assign(size_t(2 * nbin), 0);
    }
    void add(double r, double de) {
        if (nbin == 0) return;
        const int b = r <= r0 ? 1 : int((r - r0) / dr) + 2;
        if (b > nbin) return;
        // The second halves hold the uncorrelated energies and the count of correlated n-mers:
        // the same energies and no count without correlation.
        e[size_t(b - 1)] += de, e[size_t(nbin + b - 1)] += de;
        n[size_t(b - 1)] += 1;
    }
    void print(double rmax, int level, double base) {
        if (nbin == 0) return;
        for (int b = 2; b <= nbin; ++b) {
            e[size_t(b - 1)] += e[size_t(b - 2)];
            n[size_t(b - 1)] += n[size_t(b - 2)];
        }
        fwrite(6, "(1X)");
        if (rmax != 0)
            for (int b = 1; b <= nbin; ++b) {
                const double rb = (b - 1) * dr + r0;
                double lab = rb;
                if (rb > rmax) {
                    if (rb - dr > rmax) continue;
                    lab = rmax;
                }
                fwrite(6, "(1X,'R=',F6.2,' N=',I6,' (N) ',I1,'-body E=',F19.9)", lab, n[size_t(b - 1)], level,
                       base + e[size_t(b - 1)]);
            }
        fwrite(6, "(1X)");
    }
};

// The summary: the one-, two- and three-body tables and totals, into ENRGYS (0 when some pair or
// trimer failed). The rows are printed with the two low bits of the FMO NPRINT below 2 (in groups
// by the first process of the run only); the totals are the same either way.
// The many-body gradients: level 1 the monomers', level 2 with each SCF pair's less its two
// monomers', level 3 with each trimer's increment (whole system, 3 per atom).
std::array<std::vector<double>, 3> level_gradients() {
    const int nf = FMOINF.nfg;
    const size_t na3 = SCC.g2.size();
    std::array<std::vector<double>, 3> g;
    for (auto& v : g) v.assign(na3, 0.0);
    for (int i = 0; i < nf; ++i) {
        const double* gi = &SCC.gmon[size_t(i) * na3];
        const double c2 = 1.0 - SCC.npairs[size_t(i)], c3 = c2 + SCC.ntrims[size_t(i)];
        // The pairs left uncorrelated take the monomer's SCF gradient off (its own when the
        // monomer had no correlation).
        const double cu = SCC.npairsu.empty() ? 0.0 : SCC.npairsu[size_t(i)];
        const double* gu = cu != 0 && SCC.hasu[size_t(i)] != 0 ? &SCC.gmonu[size_t(i) * na3] : gi;
        for (size_t q = 0; q < na3; ++q) {
            g[0][q] += gi[q];
            g[1][q] += c2 * gi[q] - cu * gu[q];
            g[2][q] += c3 * gi[q] - cu * gu[q];
        }
    }
    // A fragment of a higher layer: the pairs of a lower layer took that layer's monomer off.
    for (size_t l = 0; l < SCC.gmonl.size(); ++l)
        for (int i = 0; i < nf; ++i) {
            const double c = -SCC.npairsl[l][size_t(i)], cu = -SCC.npairsul[l][size_t(i)];
            const double* gi = &SCC.gmonl[l][size_t(i) * na3];
            const double* gu = SCC.hasul[l][size_t(i)] != 0 ? &SCC.gmonul[l][size_t(i) * na3] : gi;
            for (size_t q = 0; q < na3 && (c != 0 || cu != 0); ++q) {
                const double x = c * gi[q] + cu * gu[q];
                g[1][q] += x, g[2][q] += x;
            }
        }
    for (size_t q = 0; q < na3; ++q) {
        g[1][q] += SCC.g2[q] + SCC.gsep[q];
        g[2][q] += SCC.g3[q] + SCC.gsep[q];
    }
    if (SCC.gpair.empty()) {
        for (size_t q = 0; q < na3; ++q) g[2][q] += SCC.g2[q];
    } else {
        for (size_t p = 0; p < SCC.ntripair.size(); ++p) {
            const double w = 1.0 - SCC.ntripair[p];
            for (size_t q = 0; q < na3; ++q) g[2][q] += w * SCC.gpair[p * na3 + q];
        }
    }
    // Several layers: the trimers of layer l take off the pairs and add back the monomers of
    // layer l: a fragment's own layer left its gradient in gmon, a layer below it in gmonl; a
    // pair's own layer in gpair, a layer below it (for the trimers only) in gpairx.
    for (size_t l = 0; l < SCC.ntrimsl.size(); ++l) {
        const int lay = int(l) + 1;
        for (int i = 1; i <= nf; ++i) {
            const double c = SCC.ntrimsl[l][size_t(i - 1)];
            if (c == 0) continue;
            const double* gi = layer_of(i) == lay ? &SCC.gmon[size_t(i - 1) * na3] : &SCC.gmonl[l][size_t(i - 1) * na3];
            for (size_t q = 0; q < na3; ++q) g[2][q] += c * gi[q];
        }
        for (size_t p = 0; p < SCC.ntripairl[l].size(); ++p) {
            const double c = SCC.ntripairl[l][p];
            if (c == 0) continue;
            int i = 0, j = 0;
            tribrk(int(p + 1), 0, i, j);
            const double* gp = std::min(layer_of(i), layer_of(j)) == lay ? &SCC.gpair[p * na3] : &SCC.gpairx[l][p * na3];
            for (size_t q = 0; q < na3; ++q) g[2][q] -= c * gp[q];
        }
    }
    return g;
}

// A Kohn-Sham gradient carries the grid's small net force and torque: the rigid translations and
// rotations of the whole system are projected out of every level computed (mass weighted).
void dftgprj(std::array<std::vector<double>, 3>& glev) {
    double c0 = 0, t0 = 0;
    tsecnd_wall(c0, t0);
    const int na = FMOINF.natfmo, n3 = 3 * na;
    const double* cfmo = fmo_d(FMO_CFMO);
    const double* mass = fmo_d(FMO_AMSFMO);
    const size_t m3 = static_cast<size_t>(n3);
    std::vector<double> c(cfmo, cfmo + n3), x(m3), wg(m3), w(m3), p(m3 * m3);
    std::vector<double> m(mass, mass + na);
    const int nat = INFOA.nat;
    INFOA.nat = na;
    for (int n = 0; n < std::min(3, int(FMOINF.nbody)); ++n) {
        for (int a = 0; a < na; ++a) {
            const double f = m[size_t(a)] > 0 ? 1.0 / std::sqrt(m[size_t(a)]) : 1.0;
            w[size_t(3 * a)] = w[size_t(3 * a + 1)] = w[size_t(3 * a + 2)] = f;
        }
        prjgrd(glev[size_t(n)].data(), c.data(), x.data(), wg.data(), w.data(), p.data(), m.data(), na, n3, n3);
    }
    INFOA.nat = nat;
    double c1 = 0, t1 = 0;
    tsecnd_wall(c1, t1);
    if (master()) fwrite(6, "(1X,'DFT gradient projection took',F8.1,' s.')", t1 - t0);
}

// The gradient of many-body level n, with its largest component and root mean square; the
// atom rows when `rows` is set.
// The summary of a grouped run is printed once, by the master of the whole run: every group's
// master holds the gathered values, but their copies would interleave in the one output.
bool summary_master() { return master() && (!groups() || GPXJ.meglob == 0); }

void fmogout(int n, bool rows, const std::vector<double>& g) {
    if (!summary_master()) return;
    const int na = FMOINF.natfmo;
    fwrite(6, "(/,1X,'Energy gradient (hartree/bohr), no BSSE: G(',I1,')')", n);
    if (rows) {
        fwrite(6, "(/,2X,'ATOM# FRG#   Z',12X,A4,13X,A4,13X,A4)", std::string("E'X"), std::string("E'Y"),
               std::string("E'Z"));
        const double* zan = fmo_d(FMO_ZANFMO);
        const int32_t* indat = fmo_i(FMO_INDAT);
        for (int a = 1; a <= na; ++a)
            fwrite(6, "(1X,2I5,F6.1,3F18.9)", a, indat[a - 1], zan[a - 1], g[size_t(3 * (a - 1))],
                   g[size_t(3 * (a - 1) + 1)], g[size_t(3 * (a - 1) + 2)]);
    }
    double gmax = 0, ss = 0;
    for (double x : g) gmax = std::max(gmax, std::fabs(x)), ss += x * x;
    const double grms = g.empty() ? 0.0 : std::sqrt(ss / double(g.size()));
    fwrite(6, "(/,6X,'(',I1,') ','MAXIMUM GRADIENT = ',F10.7,4X,'RMS GRADIENT =',F10.7)", n, gmax, grms);
}

// The moments of the whole system at level n (Debye, Buckingham and 10**-34 esu cm**3), as many
// as the moment level asks for.
void print_moments(int n, const double* m) {
    if (!summary_master()) return;
    const int lvl = ELPROP.iemom;
    if (lvl >= 1)
        fwrite(6, "(1X,'Dipole moment D(xyz),DA(',I1,')=',4F13.7)", n, m[0], m[1], m[2],
               std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]));
    if (lvl >= 2) {
        fwrite(6, "(1X,'Quadrupole moment Q(XX,YY,ZZ)=',3F12.7)", m[3], m[4], m[5]);
        fwrite(6, "(1X,'                   (XY,XZ,YZ)=',3F12.7)", m[6], m[7], m[8]);
    }
    if (lvl >= 3) {
        fwrite(6, "(1X,'Octopole moment O(XXX,XXY,XXZ,XYY)=',4F11.6)", m[9], m[10], m[11], m[12]);
        fwrite(6, "(1X,'                 (YYY,YYZ,XZZ,YZZ)=',4F11.6)", m[13], m[14], m[15], m[16]);
        fwrite(6, "(1X,'                         (ZZZ,XYZ)=',2F11.6)", m[17], m[18]);
    }
}

// The pair decomposition's summary text with its values (hartree): the free-state pass gives the
// first ten, the normal pass all seventeen.
void pieda_summary(const std::vector<double>& v) {
    auto val = [&](const char* f, size_t q) { fwrite(6, f, v[q] * 627.51); };
    fwrite(6, "(/,1X,'PIEDA summary')");
    fwrite(6, "(5X,'Main relations:')");
    fwrite(6, "(5X,'EIB0 = EPL0 + EPL0DI + EES0 + EEX0 + ECTmix0 + EDI0')");
    fwrite(6, "(5X,'EIB  = EIB0 + EPL*EX + EPL*CTmix + EPL*DI')");
    fwrite(6, "(5X,'EIB  = Eint + EPL0d + EPL0DI + EPLd*PLd + EPLd*DI')");
    fwrite(6, "(5X,'EIB  = E(FMO2) - E(FMO0) - E(BDA)')");
    fwrite(6, "(5X,'EIB0 - interaction relative to free state using free',' state densities,')");
    fwrite(6, "(5X,'EIB  - interaction relative to free state using PL ','state densities,')");
    fwrite(6, "(1X)");
    val("(1X,'Polarisation (destabilisation)  EPL0d',F12.3)", 0);
    val("(1X,'Polarisation (stabilisation)    EPL0s',F12.3)", 1);
    val("(5X,'Polarisation (total, free state)    EPL0   ',F12.3)", 2);
    val("(5X,'Pol.-induced dispersion(free state) EPL0DI ',F12.3)", 3);
    val("(5X,'Electrostatic (free state)          EES0   ',F12.3)", 4);
    val("(5X,'Exchange (free state)               EEX0   ',F12.3)", 5);
    val("(5X,'Charge transfer+all mixing(free s.) ECTmix0',F12.3)", 6);
    val("(5X,'Dispersion (free state)             EDI0   ',F12.3)", 7);
    val("(9X,'Internal binding (free state)        EIB0     ',F12.3)", 8);
    val("(9X,'(Uncorr. int. bind.,free s.) EIB0-EPL0DI-EDI0 ',F12.3,')')", 9);
    if (v.size() < 17) return;
    fwrite(6, "(1X)");
    val("(9X,'Polarisation-exchange                EPL*EX   ',F12.3)", 10);
    val("(9X,'Polarisation-charge transfer         EPL*CTmix',F12.3)", 11);
    val("(5X,'Polarisation-dispersion (destab)    EPLd*DI',F12.3)", 12);
    val("(5X,'Polarisation-dispersion (stab)      EPLs*DI',F12.3)", 13);
    val("(9X,'Polarisation-dispersion (total)      EPL*DI   ',F12.3)", 14);
    val("(13X,'Internal binding                     EIB      ',F12.3)", 15);
    val("(13X,'(Uncorr. int. bind.) EIB-EPL0DI-EDI0-EPL*DI   ',F12.3,')')", 16);
    fwrite(6, "(1X)");
}

// The total PIEDA energy and, with correlation, its uncorrelated part and their difference.
void pieda_totals(const Word8& label, const Word8& labelu, const Word8& labeld, bool corr, double e, double eu,
                  double ed) {
    const char* f = "(/,1X,'The total PIEDA energy E',A6,'(',I1,')=',F19.9)";
    fwrite(6, f, label, 2, e);
    if (!corr) return;
    fwrite(6, f, labelu, 2, eu);
    fwrite(6, f, labeld, 2, ed);
}

void fmoprop() {
    const int nf = FMOINF.nfg;
    const int64_t ndim = int64_t(nf) * (nf - 1) / 2;
    // With correlation the totals are printed three times: correlated, SCF and their difference.
    const bool corr = SCC.anycorr;
    const int nl = FMOINF.nlayer;
    const FmoKeys& fk = FMOKEY;
    // An excited-state run prints the excited, ground and excitation totals.
    const bool excited = fk.hastd != 0;
    const Word8 label(excited ? "exc   " : corr ? "corr  " : "uncorr"), labelu(excited ? "ground" : "uncorr"),
        labeld(excited ? "excit " : "delta ");
    // Excited states without their energy (IEXCIT(3) 0): the monomers' sum is left out.
    const bool one = FMOINF.nbody >= 1 && !(excited && fk.iexcit[2] == 0);
    const bool prtab = master() && (FMOOPT.nprint & 3) < 2 && (!groups() || GPXJ.meglob == 0);
    // The charge moved onto the first fragment of pair row p, 0 when not computed.
    auto qct = [&](int64_t p) { return SCC.ct.empty() ? 0.0 : SCC.ct[size_t(p)]; };
    const bool dist = FMORUN.iapprx == 1;
    const Word8* names = fmo_w(FMO_FRGNAM);
    const int32_t* icharg = fmo_i(FMO_ICHARG);
    const Word8* names_scf = fmo_w(FMO_SCFFRG);
    // The selection of MOLFRG: a pair with both fragments on the same side of it (with MODMOL bit
    // value 2: not both selected) is marked, and with MODMOL bit value 1 left out.
    const bool select = !fk.molfrg.empty() && fk.molfrg[0] != -1;
    auto marked = [&](int i, int j) {
        if (!select) return false;
        const int sm = fk.molfrg[size_t(i - 1)] + fk.molfrg[size_t(j - 1)];
        return (fk.modmol & 2) ? (sm == 0 || sm == 1) : (sm == 0 || sm == 2);
    };
    const bool binding = select && (fk.modmol & 2) == 0;
    std::vector<double> be(size_t(3 * nf), 0.0);
    // The pair decomposition: the sums of the electrostatic, exchange, charge-transfer and
    // dispersion terms over the pairs.
    const bool pieda = FMOOPT.ipieda != 0;
    double ses = 0, sex = 0, sct = 0, sdi = 0;
    // With cut bonds: the pairs no cut bond joins (unconnected), and what the bond energies of
    // E0BDA take from the others.
    double ues = 0, uex = 0, uct = 0, udi = 0, bes = 0, bex = 0, bct = 0, bdi = 0, ebda = 0, ebdau = 0;
    const bool bda = pieda && FMOINF.nbdfmo > 0 && fk.n0bda == 0;
    double e1 = 0, e2 = 0, b2 = 0, b2u = 0, dsum2 = 0, bb = 0;
    int nbad = 0;
    // Counterpoise of a correlated run: the pair table carries the uncorrelated values too.
    const bool cpu = FMOOPT.nbsse != 0 && corr && SCC.nv > 6;
    // A counterpoise value the pair step did not compute (the marker of a restart) counts as 0.
    auto cpvalue = [&](int c, int64_t p) {
        const double v = SCC.edim[size_t(c * ndim + p)];
        return v == 1.0e-25 ? 0.0 : v;
    };
    if (summary_master()) {
        fwrite(6, "(/,9X,'FMO properties',/,9X,15('#'),/)");
        for (int l = 1; l <= nl; ++l) {
            const int it = SCC.sweeps[size_t(l - 1)];
            if (it == 0)
                fwrite(6, "(1X,'No monomer SCF done in layer',I2)", l);
            else if (it > FMOOPT.maxit)
                fwrite(6, "(1X,'Layer',I2,' DIVERGED (max iterations',I3,', conv ',E7.2,').')", l, FMOOPT.maxit,
                       FMOOPT.conv);
            else
                fwrite(6, "(1X,'Layer',I2,' converged in',I3,' iterations (max',I3,', conv ',E7.2,').')", l, it,
                       FMOOPT.maxit, FMOOPT.conv);
        }
        fwrite(6, "(1X)");
    }
    // The nuclear repulsion of the whole system.
    double enuc = 0;
    {
        const double* c = fmo_d(FMO_CFMO);
        const double* z = fmo_d(FMO_ZANFMO);
        for (int a = 1; a < FMOINF.natfmo; ++a)
            for (int b = 0; b < a; ++b) {
                double r2 = 0;
                for (int x = 0; x < 3; ++x) r2 += (c[3 * a + x] - c[3 * b + x]) * (c[3 * a + x] - c[3 * b + x]);
                enuc += z[a] * z[b] / std::sqrt(r2);
            }
    }
    int nelec = 0, nbf = 0;
    for (int i = 1; i <= nf; ++i) nbf += SCC.mon[size_t(i - 1)].n, nelec += 2 * SCC.mon[size_t(i - 1)].na;
    if (summary_master()) {
        fwrite(6, "(1X,'Nuclear repulsion energy:   ',F22.9)", enuc);
        fwrite(6, "(1X,'Total number of atoms:             ',I9)", FMOINF.natfmo);
        fwrite(6, "(1X,'Total number of electrons:         ',I9)", nelec);
        fwrite(6, "(1X,'Total charge:                      ',I9)", FMOFILL.ichtot);
        fwrite(6, "(1X,'Total number of basis functions:   ',I9)", nbf);
        fwrite(6, "(1X,'Total number of molecular orbitals:',I9)", nbf);
        fwrite(6, "(/,1X,'Energy values (E) are given with ','external ESP subtracted.')");
        if (corr) {
            fwrite(6, "(/,1X,'Both uncorrelated and correlated energies are printed.')");
            fwrite(6, "(1X,'Gradient is printed only as correlated values. ')");
            fwrite(6, "(1X,'Other properties correspond to',A3,'correlated ','wavefunction.')", std::string("   "));
            if (SCC.anycc)
                fwrite(6, "(1X,'For FMO-CC all values labelled \"correlated\" are for ','the highest CC level.')");
        }
        if (fk.nmom > 0 && !SCC.nomon) {
            const int np = std::max(1, int(POINTS.npoint));
            fwrite(6, "(/,1X,'D(dipole), Q(quadrupole) and O(octopole) moments are',' printed in the order:')");
            fwrite(6, "(1X,'X,Y,Z; XX,YY,ZZ,XY,XZ,YZ; XXX,XXY,XXZ,XYY,YYY,YYZ,','XZZ,YZZ,ZZZ,XYZ,')");
            fwrite(6, "(1X,'computed at the point: ',3F13.8)", POINTS.x[size_t(np)], POINTS.y[size_t(np)],
                   POINTS.z[size_t(np)]);
        }
    }
    // The one-body moments: the sum of the monomers'; the two-body ones add each SCF pair's
    // moments less those of its two monomers (a separated pair adds nothing).
    constexpr int NS = Scc::NMOM_SLOT;
    std::array<double, 19> mom1{}, mom2{};
    for (int i = 1; i <= nf; ++i)
        for (int q = 0; q < 19; ++q) mom1[size_t(q)] += SCC.mmom[size_t(NS * (i - 1) + q)];
    mom2 = mom1;
    for (int i = 2; i <= nf && !SCC.dmom.empty(); ++i)
        for (int j = 1; j < i; ++j) {
            const double* d = &SCC.dmom[size_t(NS * (pair_row(i, j) - 1))];
            if (d[19] == 0) continue;
            for (int q = 0; q < 19; ++q)
                mom2[size_t(q)] += d[q] - SCC.mmom[size_t(NS * (i - 1) + q)] - SCC.mmom[size_t(NS * (j - 1) + q)];
        }
    // The free-state analysis (IPIEDA=2): each monomer's polarisation from its free state, that of
    // the free-state pass (EPL0DS) and, in the normal pass, what the pairs' densities add to it.
    const bool full = FMOOPT.ipieda == 2;
    const bool freep = SCC.freepass;
    const double* epl = fk.epl0ds.data();
    // The free monomer's energy of fragment i in layer l (the zero-body run's).
    // (A bond-detachment scan lays EFMO0 and EPL0DS out by its points instead: none there.)
    // Kind 1 is the final energy, kind 2 the SCF one (the same list without correlation).
    auto efree0 = [&](int i, int l, int kind = 1) {
        const size_t q = size_t(2 * nf * (l - 1) + (corr && kind == 2 ? nf : 0) + i - 1);
        return fk.n0bda == 0 && q < fk.efmo0.size() ? fk.efmo0[q] : 0.0;
    };
    // The dispersion terms: the correlation energy of the pairs and what the polarisation does to
    // the monomers' correlation energies (none without correlation).
    double spl0d = 0, spl0s = 0, splpl = 0, e0 = 0, e0u = 0, spl0di = 0, spldi = 0;
    // Each fragment's own moments (its highest layer's) on its last row, when moments are printed.
    const bool moms = fk.nmom > 0 && !SCC.nomon;
    auto own_mom = [&](int i) { return std::span<const double>(&SCC.mmom[size_t(NS * (i - 1))], 19); };
    if (one && prtab) {
        fwrite(6, "(/,1X,'One-body FMO properties.',/,1X,23('='),/)");
        if (!full && corr)
            fwrite(6, "(26X,'Ecorr',11X,'Euncorr',8X,'DX',8X,'DY',8X,'DZ')");
        else if (!full && moms)
            fwrite(6, "(28X,'E',11X,'DX',7X,'DY',7X,'DZ')");
        else if (full && freep)
            fwrite(6, "(22X,'EPL0d',4X,'EPL0s',4X,'EPL0',4X,'EPL0DI',5X,'DX',8X,'DY',8X,'DZ')");
        else if (full && corr)
            fwrite(6, "(22X,'EPL0d',4X,'EPL0s',4X,'EPL0',4X,'EPL0DI',2X,'EPLd*PLd',2X,'EPLd*DI',4X,'DX',8X,'DY',8X,"
                      "'DZ')");
        else if (full && fk.nmom > 0 && !SCC.nomon)
            fwrite(6, "(22X,'EPL0d',5X,'EPL0s',5X,'EPL0',5X,'EPLd*PLd',8X,'DX',7X,'DY',7X,'DZ')");
    }
    for (int i = 1; i <= nf && one; ++i)
        for (int l = 1; l <= layer_of(i); ++l) {
            const double ef = SCC.efmol[size_t(l - 1)][size_t(i - 1)];
            const double efu = SCC.efmoul[size_t(l - 1)][size_t(i - 1)];
            // The free-state energy of the whole system and the monomers' polarisation, for the
            // totals (the free-state pass's also with IPIEDA=1, whose table is the plain one).
            double pl0d = 0, pl0s = 0, plpl = 0, pl0di = 0, pldi = 0;
            if (pieda && fk.n0bda == 0) {
                if (l == layer_of(i)) e0 += efree0(i, l), e0u += efree0(i, l, 2);
                pl0d = epl[size_t(i - 1)], pl0s = epl[size_t(nf + i - 1)];
                // What the polarised pairs' field adds to the monomer's destabilisation, and with
                // correlation to its correlation energy beyond that of the free-state pass.
                if (corr) {
                    if (fk.epl0ds.size() >= size_t(3 * nf)) pl0di = epl[size_t(2 * nf + i - 1)];
                    plpl = efu - efree0(i, l, 2);
                    pldi = (ef - efree0(i, l)) - plpl - pl0di;
                } else {
                    plpl = ef - efree0(i, l);
                }
                plpl -= pl0d;
                spl0s += pl0s, spl0d += pl0d, splpl += plpl, spl0di += pl0di, spldi += pldi;
            }
            if (!prtab) continue;
            const bool last = l == layer_of(i);
            const std::span<const double> dip = own_mom(i).first(moms && last ? 3 : 0);
            const std::string tail = moms && last ? ",3F10.5)" : ")";
            const double k = 627.51;
            if (!full && corr)
                fwrite(6, "(1X,I4,'(',A8,',L',I1,')',2F17.9" + tail, i, names[i - 1], l, ef, efu, dip);
            else if (!full)
                fwrite(6, "(1X,I4,'(',A8,',L',I1,')',F17.9" + tail, i, names[i - 1], l, ef, dip);
            else if (freep)
                fwrite(6, "(1X,I4,'(',A8,',L',I1,')',4F9.3" + tail, i, names[i - 1], l, pl0d * k, pl0s * k,
                       (pl0d + pl0s) * k, pl0di * k, dip);
            else if (corr)
                fwrite(6, "(1X,I4,'(',A8,',L',I1,')',6F9.3" + tail, i, names[i - 1], l, pl0d * k, pl0s * k,
                       (pl0d + pl0s) * k, pl0di * k, plpl * k, pldi * k, dip);
            else
                fwrite(6, "(1X,I4,'(',A8,',L',I1,')',4F9.3" + tail, i, names[i - 1], l, pl0d * k, pl0s * k,
                       (pl0d + pl0s) * k, plpl * k, dip);
            // After the fragment's last row its quadrupole and octopole, as many as are printed.
            if (!(moms && last)) continue;
            const std::span<const double> m = own_mom(i);
            if (ELPROP.iemom >= 2) fwrite(6, "(8X,'Q=',6F10.5)", m.subspan(3, 6));
            if (ELPROP.iemom >= 3) fwrite(6, "(8X,'O=',5F10.5,/,10X,5F10.5)", m.subspan(9, 10));
        }
    // A monomer whose correlated step failed after its SCF has no energy either.
    int nbad1 = 0;
    double e1u = 0;
    // Each monomer with the energies of its own layer, each pair with those of the lower layer of
    // its two fragments (the layer that computed it).
    auto emon = [&](int l, bool scf) -> const std::vector<double>& {
        return scf ? SCC.efmoul[size_t(l - 1)] : SCC.efmol[size_t(l - 1)];
    };
    // Coupled cluster: the correlation energies of each level, summed as the energies are: each
    // monomer of its own layer, each pair less its monomers of its layer, each trimer less its
    // pairs plus its monomers of its layer (an n-mer without coupled cluster has none of its own).
    constexpr int NC = Scc::NCC;
    std::vector<double> cc1(size_t(NC), 0.0), cc2, cc3;
    // A restart from the energy groups has the coupled-cluster energies of the n-mers it computes
    // only: the groups keep each n-mer's total and SCF energies.
    const bool ccrest = SCC.anycc && (FMOOPT.irest > 2 || (FMOOPT.irest == 2 && FMOOPT.laybeg > 1));
    if (ccrest && summary_master())
        fwrite(6, "(/,1X,'No coupled-cluster lines in a restart from the energy groups, which keep',"
                  "' each n-mer''s',/,1X,'total and SCF energies only.')");
    auto ccm = [&](int a, int l, int q) {
        const std::vector<double>& v =
            SCC.eccml.size() == size_t(nl) && !SCC.eccml[size_t(l - 1)].empty() ? SCC.eccml[size_t(l - 1)] : SCC.eccm;
        return v.empty() ? 0.0 : v[size_t(NC * (a - 1) + q)];
    };
    auto ccp = [&](int a, int b, int q) {
        const double* d = SCC.eccd.empty() ? nullptr : &SCC.eccd[size_t(NC * (pair_row(a, b) - 1))];
        return d != nullptr && d[NC - 1] != 0 ? d[q] : 0.0;
    };
    for (int i = 1; i <= nf && one; ++i) {
        const double e = emon(layer_of(i), false)[size_t(i - 1)];
        e1 += e;
        e1u += emon(layer_of(i), true)[size_t(i - 1)];
        if (corr && e == 0.0) ++nbad1;
        for (int q = 0; q < NC - 1 && !SCC.eccm.empty(); ++q) cc1[size_t(q)] += SCC.eccm[size_t(NC * (i - 1) + q)];
    }
    cc2 = cc1;
    // The effective fragments among themselves, once for the whole system.
    if (one && EFPFMO.fmoefp_on == 1) e1 += EFPFMO.efp_pair_energy, e1u += EFPFMO.efp_pair_energy;
    auto totals = [&](int n, double e, double eu) {
        if (!summary_master()) return;
        fwrite(6, "(/,1X,'Total energy of the molecule: E',A6,'(',I1,')=',F19.9)", label, n, e);
        if (!corr || FMOOPT.rcorsd == 0) return;
        fwrite(6, "(/,1X,'Total energy of the molecule: E',A6,'(',I1,')=',F19.9)", labelu, n, eu);
        fwrite(6, "(/,1X,'Total energy of the molecule: E',A6,'(',I1,')=',F19.9)", labeld, n, e - eu);
        if (SCC.anycc && !ccrest) fmoccp(n, eu, n == 1 ? cc1 : n == 2 ? cc2 : cc3);
    };
    if (summary_master() && nbad1 > 0 && !(RUNOPT.exetyp == "CHECK"))
        fwrite(6, "(/,1X,I6,' of ',I1,'-body energies diverged!!!',' The total properties are not meaningful.')",
               nbad1, 1);
    if (one && full && summary_master()) {
        fwrite(6, "(/,1X,'Total energy of the molecule: E',A6,'(',I1,')=',F19.9)", label, 0, e0);
        if (corr) {
            fwrite(6, "(/,1X,'Total energy of the molecule: E',A6,'(',I1,')=',F19.9)", labelu, 0, e0u);
            fwrite(6, "(/,1X,'Total energy of the molecule: E',A6,'(',I1,')=',F19.9)", labeld, 0, e0 - e0u);
        }
    }
    if (one) totals(1, e1, e1u);
    if (one && fk.nmom > 0 && !SCC.nomon) print_moments(1, mom1.data());
    std::array<std::vector<double>, 3> glev;
    const bool gprint = SCC.grad && FMOKEY.cmode != 1;
    if (SCC.grad) glev = level_gradients();
    // The effective fragments weigh each monomer by all of its SCF pairs (of each layer).
    if (SCC.grad && EFPFMO.fmoefp_on == 1) {
        EfpFmoWeights w;
        std::vector<double> npairs_all(SCC.npairs);
        for (size_t q = 0; q < SCC.npairsu.size() && q < npairs_all.size(); ++q) npairs_all[q] += SCC.npairsu[q];
        w.nbody = FMOINF.nbody;
        w.groups = groups() ? 1 : 0;
        w.npairs = npairs_all.data();
        w.ntrims = SCC.ntrims.data();
        w.ntripair = SCC.ntripair.data();
        w.npairs_low = SCC.npairsl;
        for (size_t l = 0; l < w.npairs_low.size() && l < SCC.npairsul.size(); ++l)
            for (size_t q = 0; q < w.npairs_low[l].size() && q < SCC.npairsul[l].size(); ++q)
                w.npairs_low[l][q] += SCC.npairsul[l][q];
        if (!SCC.ntrimsl.empty()) {
            w.ntrims_layer = &SCC.ntrimsl;
            w.ntripair_layer = &SCC.ntripairl;
        }
        for (int i = 1; i <= nf; ++i) w.layer.push_back(layer_of(i));
        for (int64_t row = 1; row <= int64_t(SCC.ntripair.size()); ++row) {
            int i = 0, j = 0;
            tribrk(int(row), 0, i, j);
            w.pair_layer.push_back(std::min(layer_of(i), layer_of(j)));
        }
        EFP_FMO_HOOKS.efp_fmo_forces(w);
    }
    // Any Kohn-Sham layer brings the grid's net force, whatever the run's own functional.
    if (SCC.grad && SCC.anydft) dftgprj(glev);
    if (one && gprint) fmogout(1, prtab, glev[0]);
    e2 = e1;
    double e2u = e1u;
    const bool two = FMOINF.nbody >= 2;
    double rmax2 = 0;
    Histogram h2;
    if (two && prtab) {
        fwrite(6, "(/,1X,'Two-body FMO properties.',/,1X,24('='),/)");
        fwrite(6, "(1X,'DL: D=C dynamically correlated (MP2,CI), D=N not ','dynamically correlated')");
        fwrite(6, "(1X,'(RHF,DFT). D=S separated',' dimer: semiclassical ','interaction (ES), D=M MCSCF.')");
        fwrite(6, "(1X,'L stands for layer, Z is the monomer charge product,',' R is the interfragment')");
        fwrite(6, "(1X,'distance relative to ','van-der-Waals radii (-1.00 is printed if distances are')");
        fwrite(6, "(1X,'not computed). dDIJ*VIJ is the density polarisation ','contribution.')");
        fwrite(6, "(1X,'Q(I->J) is the charge transfer ','amount, printed as zero if not available.')");
        fwrite(6, "(1X,'Positive values correspond to I in IJ having extra ','negative charge.')");
        if (FMOOPT.ipieda != 0 && freep && corr)
            fwrite(6,
                   "(/,4X,'I    J DL  Z    R   Q(I->J)  EIJ-EI-EJ dDIJ*VIJ',4X,'total',3X,'EPL0I+J',4X,'Ees0',5X,"
                   "'Eex0',4X,'Ectmix0',3X,'Edisp0',/,1X,103('-'))");
        else if (FMOOPT.ipieda != 0 && freep)
            fwrite(6,
                   "(/,4X,'I    J DL  Z    R   Q(I->J)  EIJ-EI-EJ dDIJ*VIJ',4X,'total',3X,'EPL0I+J',4X,'Ees0',5X,"
                   "'Eex0',4X,'Ectmix0',/,1X,94('-'))");
        else if (FMOOPT.ipieda != 0 && corr)
            fwrite(6, "(/,4X,'I    J DL  Z    R   Q(I->J)  EIJ-EI-EJ dDIJ*VIJ',4X,'total',5X,'Ees ',5X,'Eex ',3X,"
                      "'Ect+mix ',3X,'Edisp ',/,1X,93('-'))");
        else if (FMOOPT.ipieda != 0)
            fwrite(6, "(/,4X,'I    J DL  Z    R   Q(I->J)  EIJ-EI-EJ dDIJ*VIJ',4X,'total',5X,'Ees ',5X,'Eex ',3X,"
                      "'Ect+mix ',/,1X,84('-'))");
        else if (FMOOPT.nbsse == 0)
            fwrite(6, "(/,4X,'I    J DL  Z    R   Q(I->J)',8X,'E',11X,'EIJ-EI-EJ   dDIJ*VIJ',6X,'tot',/,1X,81('-'))");
        else if (FMOOPT.nbsse == 3 && cpu)
            fwrite(6, "(/,4X,'I   J DL    R',11X,'E',9X,'EIJ-EI-EJ corr/uncorr ','dDIJ*VIJ',4X,'BSSE corr/uncorr',4X,"
                      "'tot',/,1X,88('-'))");
        else if (FMOOPT.nbsse == 3)
            fwrite(6, "(/,4X,'I   J DL    R',11X,'E',9X,'EIJ-EI-EJ   dDIJ*VIJ',4X,'BSSE corr.',4X,'tot',/,1X,79('-'))");
        else
            fwrite(6, "(/,'Notation: BSSE corr. is a sum of int columns 3+4-1-2',8X,'/--- mon basis ---\\ /+++ dim basis "
                      "+++\\ ',4X,'I   J DL',10X,'E',9X,'EIJ-EI-EJ   dDIJ*VIJ    EIJ-EI-EJ',' dDIJ*VIJ BSSE corr.',4X,"
                      "'tot',/,1X,93('-'))");
    }
    if (two)
        for (int i = 2; i <= nf; ++i)
            for (int j = 1; j < i; ++j) {
                if ((fk.modmol & 1) && marked(i, j)) continue;
                const int64_t p = pair_row(i, j) - 1;
                const double e = SCC.edim[size_t(p)], d = SCC.edim[size_t(ndim + p)];
                const double x = SCC.xpair.empty() ? 0.0 : SCC.xpair[size_t(p)];
                const double r = dist ? fmodist(i, 0, 0, j) : -1.0;
                // A pair of a correlated run left without correlation (beyond RCORSD, or by the
                // selection) is measured from the monomers' SCF energies.
                const int lp = std::min(layer_of(i), layer_of(j));
                const bool scfpair = corr && ((FMOOPT.resdim != 0 && FMOOPT.rcorsd != 0 &&
                                               (r > FMOOPT.rcorsd || marked(i, j))) ||
                                              excitation_left_out(i, j));
                const std::vector<double>& em = emon(lp, scfpair);
                const std::vector<double>& emu = emon(lp, true);
                const double de = e - em[size_t(i - 1)] - em[size_t(j - 1)];
                const double deu = corr ? SCC.edim[size_t(2 * ndim + p)] - emu[size_t(i - 1)] - emu[size_t(j - 1)] : de;
                rmax2 = std::max(rmax2, r);
                const bool sep = FMOOPT.resdim != 0 && r > FMOOPT.resdim;
                const bool mcpair = (names_scf[i - 1] == "MCSCF" || names_scf[j - 1] == "MCSCF") &&
                                    FMOKEY.scftyp[size_t(lp - 1)] == "MCSCF";
                const std::string letter = sep ? "S" : mcpair ? "M" : SCC.lcorr[size_t(lp - 1)] && !scfpair ? "C" : "N";
                if (e == 0.0) ++nbad;
                if (ccp(i, j, NC - 1) != 0)
                    for (int q = 0; q < NC - 1; ++q)
                        cc2[size_t(q)] += ccp(i, j, q) - ccm(i, lp, q) - ccm(j, lp, q);
                dsum2 += d;
                // The free-state pass measures its pairs from the free monomers; the sums take
                // the monomers of the pass itself, but for a separated pair.
                // (With correlation the free monomers' SCF energies and, for a correlated pair,
                // their energies with the polarised correlation energies.)
                const std::vector<double>& ef0 = scfpair ? SCC.efree0 : SCC.efree0c;
                const bool f0 = freep && pieda && ef0.size() == size_t(nf);
                const double dfree = f0 ? e - ef0[size_t(i - 1)] - ef0[size_t(j - 1)] : de;
                const double dfreeu = !f0 ? deu
                                      : corr ? SCC.edim[size_t(2 * ndim + p)] - SCC.efree0[size_t(i - 1)] -
                                                   SCC.efree0[size_t(j - 1)]
                                             : dfree;
                e2 += (sep ? dfree : de) + d + x;
                e2u += (sep ? dfreeu : deu) + d + x;
                // The pairs joined by a cut bond (distance zero) make up the backbone.
                if (dist && std::abs(r) < 1e-8) bb += de + d + x;
                h2.add(r, de + d + x);
                double tot = de + d + x, b = 0;
                if (FMOOPT.nbsse != 0) {
                    // The counterpoise correction of the pair; a pair without counterpoise values
                    // (a separated one) has none. With correlation columns 7 and 8 hold the same
                    // values from the SCF energies, for the uncorrelated correction; a pair left
                    // uncorrelated is measured from the SCF energies of the free monomers.
                    const double a5 = cpvalue(4, p), a6 = cpvalue(5, p);
                    const double a7 = cpu ? cpvalue(6, p) : 0.0, a8 = cpu ? cpvalue(7, p) : 0.0;
                    double bu = 0;
                    if (FMOOPT.nbsse == 3) {
                        // The free monomers of the pair's layer (its method and basis).
                        const std::vector<double>& efu = SCC.efreeul[size_t(lp - 1)];
                        const std::vector<double>& ef = scfpair ? efu : SCC.efreel[size_t(lp - 1)];
                        b = a5 == 0 ? 0.0 : ef[size_t(i - 1)] + ef[size_t(j - 1)] - a5;
                        if (cpu && a5 != 0) bu = efu[size_t(i - 1)] + efu[size_t(j - 1)] - a7;
                    } else {
                        b = a5 + a6 == 0 ? 0.0 : a5 + a6 - de - d;
                        if (cpu && a7 + a8 != 0) bu = a7 + a8 - deu - d;
                    }
                    b2 += b;
                    b2u += bu;
                    tot += b;
                    if (prtab && FMOOPT.nbsse == 3 && cpu)
                        fwrite(6, "(2I5,1X,A1,I1,I7,F17.9,5F12.8,F9.3)", i, j, letter, lp, int(100 * r), e, de, deu, d, b,
                               bu, tot * 627.51);
                    else if (prtab && FMOOPT.nbsse == 3)
                        fwrite(6, "(2I5,1X,A1,I1,I7,F17.9,3F12.8,F9.3)", i, j, letter, lp, int(100 * r), e, de, d, b,
                               tot * 627.51);
                    else if (prtab)
                        fwrite(6, "(2I5,1X,A1,I1,1X,F17.9,5F12.8,F9.3)", i, j, letter, lp, e, de, d, a5, a6, b,
                               tot * 627.51);
                } else if (pieda) {
                    double es = SCC.edim[size_t((SCC.nv - 2) * ndim + p)], ex = SCC.edim[size_t((SCC.nv - 1) * ndim + p)];
                    double dep = dfree;
                    tot = dep + d + x;
                    double di = corr && FMOOPT.rcorsd != 0 ? dep - dfreeu : 0.0, ct = tot - es - ex - di;
                    // The free-state pass: the two monomers' polarisation is not charge transfer.
                    const double epl0ij = freep && !sep ? epl[size_t(i - 1)] + epl[size_t(nf + i - 1)] +
                                                              epl[size_t(j - 1)] + epl[size_t(nf + j - 1)]
                                                        : 0.0;
                    ct -= epl0ij;
                    double totu = dfreeu + d + x;
                    if (bda) {
                        const double was[4] = {es, ex, ct, di};
                        const bool conn = bdasub(i, j, corr, dep, tot, totu, es, ex, ct, di, ebda, ebdau,
                                                 fmo_i(FMO_INDAT), fmo_i(FMO_LBDA), fmo_i(FMO_LBAA), fk.e0bda.data());
                        bes += was[0] - es, bex += was[1] - ex, bct += was[2] - ct, bdi += was[3] - di;
                        if (!conn) ues += es, uex += ex, uct += ct, udi += di;
                    }
                    // The scan keeps the terms of its one pair as the bond energies of its point.
                    if (fk.n0bda != 0) {
                        double* slot = &FMOKEY.e0bda[size_t(4 * fk.bdaslot)];
                        slot[0] = es, slot[1] = ex, slot[2] = ct, slot[3] = di;
                    }
                    ses += es, sex += ex, sct += ct, sdi += di;
                    if (binding && fk.molfrg[size_t(i - 1)] + fk.molfrg[size_t(j - 1)] == 1)
                        for (int f : {i, j})
                            if (fk.molfrg[size_t(f - 1)] > 0) be[size_t(2 * nf + f - 1)] += es;
                    if (prtab && freep && corr)
                        fwrite(6, "(2I5,1X,A1,I1,I3,F7.2,F8.4,F10.3,F9.3,F10.3,F9.3,F10.3,F9.3,F9.3,F9.3)", i, j, letter,
                               lp, icharg[i - 1] * icharg[j - 1], r, qct(p), dep * 627.51, d * 627.51, tot * 627.51,
                               epl0ij * 627.51, es * 627.51, ex * 627.51, ct * 627.51, di * 627.51);
                    else if (prtab && freep)
                        fwrite(6, "(2I5,1X,A1,I1,I3,F7.2,F8.4,F10.3,F9.3,F10.3,F9.3,F10.3,F9.3,F9.3)", i, j, letter, lp,
                               icharg[i - 1] * icharg[j - 1], r, qct(p), dep * 627.51, d * 627.51, tot * 627.51,
                               epl0ij * 627.51, es * 627.51, ex * 627.51, ct * 627.51);
                    else if (prtab && corr)
                        fwrite(6, "(2I5,1X,A1,I1,I3,F7.2,F8.4,F10.3,F9.3,F10.3,F10.3,F9.3,F9.3,F9.3)", i, j, letter,
                               lp, icharg[i - 1] * icharg[j - 1], r, qct(p), dep * 627.51, d * 627.51, tot * 627.51,
                               es * 627.51, ex * 627.51, ct * 627.51, di * 627.51);
                    else if (prtab)
                        fwrite(6, "(2I5,1X,A1,I1,I3,F7.2,F8.4,F10.3,F9.3,F10.3,F10.3,F9.3,F9.3)", i, j, letter, lp,
                               icharg[i - 1] * icharg[j - 1], r, qct(p), dep * 627.51, d * 627.51, tot * 627.51, es * 627.51,
                               ex * 627.51, ct * 627.51);
                } else {
                    // A bonded pair shows its density term alone in the total column.
                    const bool bonded = dist ? r == 0.0 : de < -10.0;
                    if (bonded) tot = d + x;
                    if (prtab)
                        fwrite(6, "(2I5,1X,A1,I1,I3,F7.2,F8.4,F17.9,F13.8,F12.8,F9.3)", i, j, letter, lp,
                               icharg[i - 1] * icharg[j - 1], r, qct(p), e, de, d, tot * 627.51);
                }
                if (binding && fk.molfrg[size_t(i - 1)] + fk.molfrg[size_t(j - 1)] == 1)
                    for (int f : {i, j})
                        if (fk.molfrg[size_t(f - 1)] > 0) be[size_t(2 * (f - 1))] += tot, be[size_t(2 * (f - 1) + 1)] += tot;
            }
    // Three body: dE_IJK (E_IJK less the monomer energies and the three pair corrections) and the
    // density term less those of the three pairs. A trimer whose SCF failed counts as failed and
    // adds no energy.
    double s3 = 0, t3 = 0, s3u = 0;
    int nbad3 = 0;
    const bool three = two && !binding && FMOINF.nbody >= 3 && !SCC.etri.empty();
    if (two && !binding && summary_master()) {
        if (nbad > 0 && !(RUNOPT.exetyp == "CHECK"))
            fwrite(6, "(/,1X,I6,' of ',I1,'-body energies diverged!!!',' The total properties are not meaningful.')",
                   nbad, 2);
        if (bda && ebda != 0) {
            fwrite(6, "(/,1X,'Total energy, BDA corrected E',A6,'(',I1,')=',F19.9)", label, 1, ebda + e1);
            if (corr && FMOOPT.rcorsd != 0) {
                fwrite(6, "(/,1X,'Total energy, BDA corrected E',A6,'(',I1,')=',F19.9)", labelu, 1, ebdau + e1u);
                fwrite(6, "(/,1X,'Total energy, BDA corrected E',A6,'(',I1,')=',F19.9)", labeld, 1,
                       (e1 - e1u) + (ebda - ebdau));
            }
        }
        if (FMOOPT.nbsse == 0) {
            totals(2, e2, e2u);
            if (gprint) fmogout(2, prtab, glev[1]);
        } else {
            fwrite(6, "(/,/,1X,'Total energy E',A6,'(2) without BSSE correction: ',F19.9)", label, e2);
            fwrite(6, "(1X,24X,'with    BSSE correction: ',F19.9)", e2 + b2);
            if (cpu) {
                fwrite(6, "(/,/,1X,'Total energy E',A6,'(2) without BSSE correction: ',F19.9)", labelu, e2u);
                fwrite(6, "(1X,24X,'with    BSSE correction: ',F19.9)", e2u + b2u);
            }
            if (gprint) fmogout(2, prtab, glev[1]);
        }
        if (FMOINF.nbdfmo > 0 && dist)
            fwrite(6, "(/,1X,'The backbone energy EBB',A6,'(',I1,')=',F19.9)", label, 2, e1 + bb);
        h2.print(rmax2, 2, e1);
        if (pieda && freep) {
            // The free-state sums, for the normal pass (EINT0).
            FMOKEY.eint0 = {ses, sex, sct, sdi};
            const double eib0 = sct + sex + spl0d + spl0s + spl0di + ses + sdi;
            pieda_totals(label, labelu, labeld, corr, ebda + e0 + eib0, ((ebdau + e0u + eib0) - spl0di) - sdi,
                         (((ebda + e0) - e0u) - ebdau) + spl0di + sdi);
            if (full)
                pieda_summary({spl0d, spl0s, spl0d + spl0s, spl0di, ses, sex, sct, sdi, eib0, eib0 - spl0di - sdi});
        } else if (pieda) {
            if (full) {
                const double ees0 = fk.eint0[0], eex0 = fk.eint0[1], ect0 = fk.eint0[2], edi0 = fk.eint0[3];
                const double epl0 = spl0d + spl0s;
                const double eplspls = (ses - ees0) - spl0s, eplpl = splpl + eplspls;
                const double eplct = (sct + eplpl) - ect0;
                const double eib0 = edi0 + epl0 + spl0di + ees0 + eex0 + ect0;
                const double epldi = spldi + (sdi - edi0);
                const double eib = eib0 + (sex - eex0) + eplct + epldi;
                pieda_totals(label, labelu, labeld, corr, ebda + e0 + eib0, ((ebdau + e0u + eib0) - spl0di) - edi0,
                             (((ebda + e0) - e0u) - ebdau) + spl0di + edi0);
                pieda_summary({spl0d, spl0s, epl0, spl0di, ees0, eex0, ect0, edi0, eib0, eib0 - spl0di - edi0,
                               sex - eex0, eplct, spldi, sdi - edi0, epldi, eib, eib - spl0di - edi0 - epldi});
                fwrite(6, "(/,1X,'Polarisation-polarisation (destab)  EPLd*PLd',F12.3)", splpl * 627.51);
                fwrite(6, "(1X,'Polarisation-polarisation (stab)    EPLs*PLs',F12.3)", eplspls * 627.51);
                fwrite(6, "(1X,'Polarisation-polarisation (total)    EPL*PL ',F12.3)", eplpl * 627.51);
                fwrite(6, "(5X,'Polarisation (total)        EPL=EPL0+EPL*PL ',F12.3)", (epl0 + eplpl) * 627.51);
                fwrite(6, "(1X,'(EPL*PL up to two-body terms is included in ECTmix0,')");
                fwrite(6, "(1X,'the rest of EPL*PL is in EPL*CTmix. E(CT+mix) does',' not include any of EPL*PL.)')");
                fwrite(6, "(1X,'Estimate of free state CT without PL*PL, E(CT0+mix0)',F12.3)", (ect0 - eplpl) * 627.51);
                fwrite(6, "(1X,'Total monomer destabilisation,   E(PLd+corr)',F12.3)",
                       (spl0d + splpl + spl0di + spldi) * 627.51);
            }
            fwrite(6, "(/,1X,'Interaction energy relative to PL state:')");
            fwrite(6, "(1X,'Eint = EES + EEX + E(CT+mix) + EDI')");
            fwrite(6, "(1X,'Eint = E(FMO2) - E(FMO1) - E(BDA)')");
            fwrite(6, "(1X,'Eint - interaction relative to PL state using PL ','state densities.',/)");
            fwrite(6, "(5X,'Electrostatic (PL state, incl. EPLs)  EES  ',F12.3)", ses * 627.51);
            fwrite(6, "(5X,'Exchange (PL state)                   EEX  ',F12.3)", sex * 627.51);
            fwrite(6, "(5X,'Charge transfer (PL state)        E(CT+mix)',F12.3)", sct * 627.51);
            fwrite(6, "(5X,'Dispersion (PL state)                 EDI  ',F12.3)", sdi * 627.51);
            fwrite(6, "(9X,'Total interaction (PL state)         Eint  ',F12.3,/)", (ses + sex + sct + sdi) * 627.51);
        }
        if (pieda) {
            if (FMOINF.nbdfmo > 0) {
                fwrite(6, "(/,1X,'Unconnected interaction energy relative to PL state:')");
                fwrite(6, "(1X,'E''int = E''ES + E''EX + E''(CT+mix) + E''DI')");
                fwrite(6, "(1X,'E''int = E''(FMO2) - E''(FMO1)')");
                fwrite(6, "(1X,'E''int - interaction relative to PL state using PL ','state densities, ')");
                fwrite(6, "(1X,'excluding contributions from dimers between which ')");
                fwrite(6, "(1X,'a covalent bond is fractioned.',/)");
                fwrite(6, "(5X,'Electrostatic (PL state, incl. EPLs)  E''ES ',F12.3)", ues * 627.51);
                fwrite(6, "(5X,'Exchange (PL state)                   E''EX ',F12.3)", uex * 627.51);
                fwrite(6, "(5X,'Charge transfer (PL state)      E''(CT+mix) ',F12.3)", uct * 627.51);
                fwrite(6, "(5X,'Dispersion (PL state)                 E''DI ',F12.3)", udi * 627.51);
                fwrite(6, "(9X,'Total interaction (PL state)         E''int ',F12.3,/)", (ues + uex + uct + udi) * 627.51);
                fwrite(6, "(1X,'BDA energies')");
                fwrite(6, "(5X,'Electrostatic (BDA)              EESBDA',F16.3)", bes * 627.51);
                fwrite(6, "(5X,'Exchange (BDA)                   EEXBDA',F16.3)", bex * 627.51);
                fwrite(6, "(5X,'Charge transfer (BDA)      E(CT+mix)BDA',F16.3)", bct * 627.51);
                fwrite(6, "(5X,'Dispersion (BDA)                 EDIBDA',F16.3)", bdi * 627.51);
                fwrite(6, "(9X,'Total interaction (BDA)         EintBDA',F16.3,/)", ebda * 627.51);
            }
        }
        if (fk.nmom > 0 && !SCC.nomon) print_moments(2, mom2.data());
        if (SCC.charges && !SCC.ct.empty()) {
            // Each fragment's net charge change and the (up to four) largest pair shares of it.
            fwrite(6, "(/,1X,'Charge transfer for each fragment:',/)");
            fwrite(6, "(2X,'IFG QFG  DeltaQ     and its contributions from JFG, ','Q(JFG->IFG).')");
            fwrite(6, "(1X,78('-'))");
            const int nbest = std::min(4, nf - 1);
            double tdq = 0, tabs = 0;
            for (int i = 1; i <= nf; ++i) {
                double dq = 0;
                std::vector<double> val(static_cast<size_t>(nbest), 0.0);
                std::vector<int> who(static_cast<size_t>(nbest), 0);
                for (int j = 1; j <= nf; ++j) {
                    if (j == i) continue;
                    double q = 0;
                    if (j < i) {
                        q = -qct(pair_row(i, j) - 1);
                        tabs += std::fabs(q);
                    } else {
                        q = qct(pair_row(j, i) - 1);
                    }
                    dq += q;
                    int lo = 0;
                    for (int b = 1; b < nbest; ++b)
                        if (std::fabs(val[size_t(b)]) < std::fabs(val[size_t(lo)])) lo = b;
                    if (nbest > 0 && std::fabs(q) > std::fabs(val[size_t(lo)])) val[size_t(lo)] = q, who[size_t(lo)] = j;
                }
                std::vector<int> order(static_cast<size_t>(nbest));
                for (int b = 0; b < nbest; ++b) order[size_t(b)] = b;
                std::stable_sort(order.begin(), order.end(),
                                 [&](int x, int y) { return std::fabs(val[size_t(x)]) > std::fabs(val[size_t(y)]); });
                char buf[64];
                std::snprintf(buf, sizeof buf, "%5d%3d%9.4f =", i, icharg[i - 1], dq);
                std::string line = buf;
                for (int b : order) {
                    std::snprintf(buf, sizeof buf, "%5d->%8.4f", who[size_t(b)], val[size_t(b)]);
                    line += buf;
                }
                fwrite(6, "(A)", line);
                tdq += std::fabs(dq);
            }
            fwrite(6, "(/,1X,'Total absolute monomer transf. charge   =',F12.6)", tdq);
            fwrite(6, "(1X,'Total amount of absolute transf. charge =',F12.6)", tabs);
        }
    }
    if (binding && summary_master()) {
        fwrite(6, "(/,1X,'Binding (BE) to the selected fragments in kcal/mol',' (final is correlated or SCF).',/)");
        for (int i = 1; i <= nf; ++i)
            if (fk.molfrg[size_t(i - 1)] > 0 && pieda)
                fwrite(6, "(1X,I5,'(',A8,'): ES',F11.4,', SCF',F11.4,', final BE',F11.4)", i, names[i - 1],
                       be[size_t(2 * nf + i - 1)] * 627.51, be[size_t(2 * (i - 1) + 1)] * 627.51,
                       be[size_t(2 * (i - 1))] * 627.51);
            else if (fk.molfrg[size_t(i - 1)] > 0)
                fwrite(6, "(1X,I5,'(',A8,'): SCF',F11.4,', final BE',F11.4)", i, names[i - 1],
                       be[size_t(2 * (i - 1) + 1)] * 627.51, be[size_t(2 * (i - 1))] * 627.51);
    }
    e2 += b2;
    if (three) {
        const int64_t ntri = int64_t(SCC.etri.size()) / SCC.tcol;
        const bool d23 = FMOKEY.estri != 0;
        // Each trimer's increment is measured in its layer, the lowest of its three fragments:
        // from that layer's monomers and pairs, a pair of two fragments above it computed there for
        // the trimers only (with one layer, the last ones). Taking a pair of a higher layer, of
        // another method or basis, into the increment of a lower layer's trimer would leave that
        // level's difference in E(3).
        int lt = 1;
        auto ef_of = [&](bool scf) -> const std::vector<double>& {
            return nl > 1 ? emon(lt, scf) : scf ? SCC.efmou : SCC.efmo;
        };
        auto edl = [&]() -> const std::vector<double>& {
            return SCC.ediml.size() == size_t(nl) && !SCC.ediml[size_t(lt - 1)].empty() ? SCC.ediml[size_t(lt - 1)]
                                                                                        : SCC.edim;
        };
        const int64_t tucol = SCC.tcol - 1;
        auto pe = [&](int a, int b) { return edl()[size_t(pair_row(a, b) - 1)]; };
        auto peu = [&](int a, int b) { return edl()[size_t(2 * ndim + pair_row(a, b) - 1)]; };
        // The coupled-cluster energies of a pair of layer lt.
        auto ccpl = [&](int a, int b, int q) {
            if (nl == 1 || std::min(layer_of(a), layer_of(b)) == lt) return ccp(a, b, q);
            const std::vector<double>& x = SCC.eccdx.size() == size_t(nl) ? SCC.eccdx[size_t(lt - 1)] : SCC.eccd;
            const double* d = x.empty() ? nullptr : &x[size_t(NC * (pair_row(a, b) - 1))];
            return d != nullptr && d[NC - 1] != 0 ? d[q] : 0.0;
        };
        // With correlation a pair inside a triple is taken without it when the triple is, when
        // it lies beyond RCORSD, or when the selection leaves it out.
        auto pair_scf = [&](int a, int b, bool triple_scf) {
            if (triple_scf) return true;
            if (FMOOPT.rcorsd != 0 && FMOOPT.resdim != 0 && fmodist(a, 0, 0, b) > FMOOPT.rcorsd) return true;
            return marked(a, b);
        };
        auto pd = [&](int a, int b) { return edl()[size_t(ndim + pair_row(a, b) - 1)]; };
        if (prtab) {
            fwrite(6, "(/,1X,'Three-body FMO properties.',/,1X,24('='),/)");
            if (d23)
                fwrite(6, "(/,4X,'I   J   K DL   RMIN   RMAX       Ecorr',7X,'deltaEIJK',',corr/uncorr',3X,'dDIJK*VIJK',"
                          "2X,'ddDIJK*VIJK',3X,'tot',/,1X,102('-'))");
            else
                fwrite(6, "(/,4X,'I   J   K DL   RMIN   RMAX       Ecorr',7X,'deltaEIJK',',corr/uncorr',3X,'dDIJK*VIJK',4X,"
                          "'tot',/,1X,91('-'))");
        }
        double tt3 = 0;
        cc3 = cc2;
        Histogram h3;
        double rmax3 = 0;
        int64_t t = -1;
        for (int i = 3; i <= nf; ++i)
            for (int j = 2; j < i; ++j)
                for (int k = 1; k < j; ++k) {
                    ++t;
                    double e = SCC.etri[size_t(t)];
                    if (e == 1.0) {
                        ++nbad3;
                        e = 0.0;
                    } else if (e == 0.0 && (FMOOPT.ixesp & 2) == 0) {
                        continue;
                    }
                    double rmin = -1.0, rsec = -1.0;
                    if (dist) fmodist3(i, j, k, rmin, rsec);
                    rmax3 = std::max(rmax3, rsec);
                    // The two-layer FMO3-RHF/FMO2-MP2 mode computes every trimer in layer 1.
                    lt = SCC.x64 ? 1 : std::min({layer_of(i), layer_of(j), layer_of(k)});
                    const std::vector<double>& ef = ef_of(false);
                    const std::vector<double>& efu = ef_of(true);
                    // A pair its layer computed for the trimers only and that failed there leaves
                    // the trimer without its increment (its own layer's value is another level's).
                    for (const auto& [a, b] : {std::pair{i, j}, std::pair{i, k}, std::pair{j, k}})
                        if (nl > 1 && std::min(layer_of(a), layer_of(b)) > lt && pe(a, b) == 0.0 && e != 0.0) {
                            ++nbad3;
                            e = 0.0;
                        }
                    double de = 0, deu = 0;
                    // The trimers of the two-layer FMO3-RHF/FMO2-MP2 mode are SCF ones with their
                    // energy in column 1.
                    const bool tscf = corr && (SCC.x64 || trimer_uncorrelated(i, j, k));
                    if (corr) {
                        const double eu = SCC.etri[size_t(tucol * ntri + t)];
                        const double et = tscf && !SCC.x64 ? eu : e;
                        auto mon = [&](int a, bool scf) { return scf ? efu[size_t(a - 1)] : ef[size_t(a - 1)]; };
                        de = et - mon(i, tscf) - mon(j, tscf) - mon(k, tscf);
                        for (const auto& [a, b] : {std::pair{i, j}, std::pair{i, k}, std::pair{j, k}}) {
                            const bool ps = pair_scf(a, b, tscf);
                            de -= (ps ? peu(a, b) : pe(a, b)) - mon(a, ps) - mon(b, ps);
                        }
                        deu = eu + efu[size_t(i - 1)] + efu[size_t(j - 1)] + efu[size_t(k - 1)] - peu(i, j) - peu(i, k) -
                              peu(j, k);
                        // Its coupled-cluster energies by the same terms.
                        const double* ct = SCC.ecct.empty() ? nullptr : &SCC.ecct[size_t(NC * t)];
                        for (int q = 0; q < NC - 1 && SCC.anycc; ++q) {
                            double c = tscf || ct == nullptr || ct[NC - 1] == 0 ? 0.0 : ct[q];
                            if (!tscf) c -= ccm(i, lt, q) + ccm(j, lt, q) + ccm(k, lt, q);
                            for (const auto& [a, b] : {std::pair{i, j}, std::pair{i, k}, std::pair{j, k}})
                                if (!pair_scf(a, b, tscf)) c -= ccpl(a, b, q) - ccm(a, lt, q) - ccm(b, lt, q);
                            cc3[size_t(q)] += c;
                        }
                    } else {
                        const double ei = ef[size_t(i - 1)], ej = ef[size_t(j - 1)], ek = ef[size_t(k - 1)];
                        de = e - (ei + ej + ek) - (pe(i, j) - ei - ej) - (pe(i, k) - ei - ek) - (pe(j, k) - ej - ek);
                        deu = de;
                    }
                    const double tt = SCC.etri[size_t(ntri + t)] - pd(i, j) - pd(i, k) - pd(j, k);
                    s3u += deu;
                    s3 += de;
                    t3 += tt;
                    if (d23) tt3 += SCC.etri[size_t(2 * ntri + t)];
                    h3.add(rsec, de + tt);
                    const std::string tl = corr && SCC.lcorr[size_t(lt - 1)] && !tscf ? "C" : "N";
                    if (prtab && d23)
                        fwrite(6, "(1X,3I4,1X,A1,I1,2F7.2,F17.9,4F12.8,F9.3)", i, j, k, tl, lt, rmin, rsec, e, de, deu,
                               tt, SCC.etri[size_t(2 * ntri + t)], (de + tt) * 627.51);
                    else if (prtab)
                        fwrite(6, "(1X,3I4,1X,A1,I1,2F7.2,F17.9,3F12.8,F9.3)", i, j, k, tl, lt, rmin, rsec, e, de, deu,
                               tt, (de + tt) * 627.51);
                }
        if (FMOOPT.ritrim[2] != 0) rmax3 = std::min(rmax3, FMOOPT.ritrim[2]);
        if (summary_master()) {
            if (nbad3 > 0 && !(RUNOPT.exetyp == "CHECK"))
                fwrite(6, "(/,1X,I6,' of ',I1,'-body energies diverged!!!',' The total properties are not meaningful.')",
                       nbad3, 3);
            if (d23) {
                // The pairs' density terms taken out, the trimers' second density terms in.
                fwrite(6, "(/,1X,'Total energy of the molecule: E',A6,'(',I1,')=',F19.9)", label, 3,
                       e2 - dsum2 + s3 + tt3);
                fwrite(6, "(/,1X,'Total energy of the molecule: E',A6,'(',I1,')=',F19.9)", Word8(" no D "), 3,
                       e2 - dsum2 + s3);
                fwrite(6, "(/,1X,'Total energy of the molecule: E',A6,'(',I1,')=',F19.9)", Word8(" D23  "), 3,
                       e2 + s3 + t3);
                if (gprint) fmogout(3, prtab, glev[2]);
            } else {
                totals(3, e2 + s3 + t3, e2u + s3u + t3);
                if (gprint) fmogout(3, prtab, glev[2]);
            }
            h3.print(rmax3, 3, d23 ? e2 - dsum2 : e2);
            if (fk.nmom > 0 && !SCC.nomon) {
                // The three-body moments add each computed trimer's moments less those of its
                // pairs (a pair without SCF counting as its two monomers) plus its monomers'.
                // Several layers: each trimer's in its layer, with the monomers that layer left and
                // the pairs it computed (for its trimers only when both fragments lie above it).
                std::array<double, 19> mom3 = mom2;
                int lm = 1;
                auto mon = [&](int a, int q) {
                    const std::vector<double>& m = SCC.mmoml.empty() ? SCC.mmom : SCC.mmoml[size_t(lm - 1)];
                    return m[size_t(NS * (a - 1) + q)];
                };
                auto pairm = [&](int a, int b, int q) {
                    const std::vector<double>& dm = !SCC.dmomx.empty() && std::min(layer_of(a), layer_of(b)) > lm
                                                        ? SCC.dmomx[size_t(lm - 1)]
                                                        : SCC.dmom;
                    const double* d = dm.empty() ? nullptr : &dm[size_t(NS * (pair_row(a, b) - 1))];
                    return d != nullptr && d[19] != 0 ? d[q] : mon(a, q) + mon(b, q);
                };
                int64_t tt = -1;
                for (int i = 3; i <= nf && !SCC.tmom.empty(); ++i)
                    for (int j = 2; j < i; ++j)
                        for (int k = 1; k < j; ++k) {
                            const double* m3 = &SCC.tmom[size_t(NS * ++tt)];
                            if (m3[19] == 0) continue;
                            lm = SCC.x64 ? 1 : std::min({layer_of(i), layer_of(j), layer_of(k)});
                            for (int q = 0; q < 19; ++q)
                                mom3[size_t(q)] += m3[q] - pairm(i, j, q) - pairm(i, k, q) - pairm(j, k, q) + mon(i, q) +
                                                   mon(j, q) + mon(k, q);
                        }
                print_moments(3, mom3.data());
            }
        }
        if (d23) t3 = tt3 - dsum2;
    }
    // The continuum: the solvent summary and the non-electrostatic terms of the total (only the
    // one-body level is built in a continuum).
    if (FMOPCM.on && summary_master()) {
        std::vector<char> sep(size_t(nf) * (nf - 1) / 2, 0);
        for (int i = 2, q = 0; i <= nf && two; ++i)
            for (int j = 1; j < i; ++j, ++q)
                sep[size_t(q)] = FMORUN.iapprx == 1 && FMOOPT.resdim != 0 && fmodist(i, 0, 0, j) > FMOOPT.resdim;
        const bool c2 = corr && FMOOPT.rcorsd != 0;
        // The solvent terms go onto the highest level's totals (the three-body ones are formed
        // from the two-body ones below).
        double& et = two && !binding ? e2 : e1;
        double& eu = two && !binding ? e2u : e1u;
        double top = three ? e2 + s3 + t3 : et, topu = three ? e2u + s3u + t3 : eu;
        const double before = top, beforeu = topu;
        fmo_pcm_summary(names, sep, top, topu, c2);
        et += top - before;
        eu += topu - beforeu;
    }
    // Kohn-Sham: the exchange-correlation energy and the grid electron count of the whole system by
    // the same expansion as the energy: each monomer of its own layer, each pair less its monomers of
    // its layer, each trimer less its pairs plus its monomers, all of the trimer's layer (a pair not
    // computed counts as its two monomers of the layer it is taken in).
    if (!SCC.xcm.empty() && SCC.lastdft && summary_master()) {
        for (int q = 0; q < 2; ++q) {
            auto monl = [&](int a, int l) {
                const std::vector<double>& v = SCC.xcml.size() == size_t(nl) && !SCC.xcml[size_t(l - 1)].empty()
                                                   ? SCC.xcml[size_t(l - 1)]
                                                   : SCC.xcm;
                return v[size_t(2 * (a - 1) + q)];
            };
            auto lay2 = [&](int a, int b) { return std::min(layer_of(a), layer_of(b)); };
            auto pairl = [&](int a, int b) {
                const double* v = SCC.xcd.empty() ? nullptr : &SCC.xcd[size_t(2 * (pair_row(a, b) - 1))];
                return v != nullptr && v[1] != 0 ? v[q] : monl(a, lay2(a, b)) + monl(b, lay2(a, b));
            };
            double x = 0;
            for (int i = 1; i <= nf; ++i) x += SCC.xcm[size_t(2 * (i - 1) + q)];
            if (two && !binding)
                for (int i = 2; i <= nf; ++i)
                    for (int j = 1; j < i; ++j) x += pairl(i, j) - monl(i, lay2(i, j)) - monl(j, lay2(i, j));
            if (three && !SCC.xct.empty()) {
                // A pair of the trimer's layer lx: as that layer left it.
                auto pairx = [&](int a, int b, int lx) {
                    const std::vector<double>& d =
                        SCC.xcdl.size() == size_t(nl) && !SCC.xcdl[size_t(lx - 1)].empty() ? SCC.xcdl[size_t(lx - 1)]
                                                                                            : SCC.xcd;
                    const double* v = d.empty() ? nullptr : &d[size_t(2 * (pair_row(a, b) - 1))];
                    return v != nullptr && v[1] != 0 ? v[q] : monl(a, lx) + monl(b, lx);
                };
                int64_t t = -1;
                for (int i = 3; i <= nf; ++i)
                    for (int j = 2; j < i; ++j)
                        for (int k = 1; k < j; ++k) {
                            ++t;
                            const double* xt = &SCC.xct[size_t(2 * t)];
                            if (xt[1] == 0) continue;
                            const int lx = SCC.x64 ? 1 : std::min({layer_of(i), layer_of(j), layer_of(k)});
                            x += xt[q] - pairx(i, j, lx) - pairx(i, k, lx) - pairx(j, k, lx) + monl(i, lx) +
                                 monl(j, lx) + monl(k, lx);
                        }
            }
            if (q == 0)
                fwrite(6, "(/,1X,'DFT exchange+correlation energy=',F19.9)", x);
            else
                fwrite(6, "(1X,'Total electron number          =',F19.9)", x);
        }
    }
    // The n-body atomic charges: each atom's nuclear charge less its one-body population (the sum
    // over the monomer slots on it, a bond-detached atom's two parts together) and, at two and
    // three bodies, the pairs' changes and the trimers' terms of it.
    if (SCC.charges && FMOINF.nbody >= 1 && summary_master()) {
        fwrite(6, "(/,1X,'n-body ',A8,' atomic charges Q(n)',/)", Word8("Mulliken"));
        fwrite(6, "(4X,'IAT  IFG   Z',7X,'Q(1)',8X,'Q(2)',8X,'Q(3)')");
        const double* zan = fmo_d(FMO_ZANFMO);
        const int32_t* indat = fmo_i(FMO_INDAT);
        for (int a = 0; a < FMOINF.natfmo; ++a) {
            double pop = 0;
            for (int f = 1; f <= nf; ++f) pop += slot_pop(f, a + 1);
            std::vector<double> q{zan[a] - pop};
            if (FMOINF.nbody >= 2) q.push_back(q.back() - SCC.apop2[size_t(a)]);
            if (FMOINF.nbody >= 3 && three) q.push_back(q.back() - SCC.apop3[size_t(a)]);
            fwrite(6, "(1X,2I5,F6.1,3F12.6)", a + 1, indat[a], zan[a], q);
        }
    }
    if (FMOKEY.hastd) fmotdprnt(names, FMOTD, FMOKEY.iexcit, FMORUN.iapprx, summary_master());
    const double e3 = e2 + s3 + t3;
    ENRGYS.w[1] = enuc;
    ENRGYS.w[3] = ENRGYS.w[7] = three ? e3 : two && !binding ? e2 : e1;
    if (nbad1 + nbad + nbad3 > 0) ENRGYS.w[3] = ENRGYS.w[7] = 0.0;
    // A free monomer's call: its result is the fragment's own (fragment 1; the others are its caps).
    if (fk.frag0 != 0) {
        FmoZero& z = FMOZERO;
        z.e = ENRGYS.w[3] = emon(layer_of(1), false)[0];
        z.eu = ENRGYS.w[7] = emon(layer_of(1), true)[0];
        z.name = names[0];
        z.layer = layer_of(1);
        z.scf = fmo_w(FMO_SCFFRG)[0];
        z.nao = SCC.mon[0].n;
        z.nat = int32_t(SCC.mon[0].nuclei.size());
        z.ntr = 0;
        for (int a = 0; a < FMOINF.natfmo; ++a) z.ntr += fmo_i(FMO_INDAT)[a] == 1 ? 1 : 0;
        for (int q = 0; q < 19; ++q) z.mom[size_t(q)] = SCC.mmom[size_t(q)];
        for (int q = 0; q < 3; ++q) XYZPRP.dm[size_t(q)] = z.mom[size_t(q)];
        for (int q = 0; q < 6; ++q) XYZPRP.qm[size_t(q)] = z.mom[size_t(3 + q)];
        for (int q = 0; q < 10; ++q) XYZPRP.om[size_t(q)] = z.mom[size_t(9 + q)];
        // The free-monomer density file: the monomer's last density (or orbitals) as record 1 +
        // its number, in every process's own copy.
        if (FMOZEROFILE.dir != nullptr) {
            const Monomer& m = SCC.mon[0];
            const size_t b = size_t(SCC.bank);
            if (m.n > FMOOPT.maxaoc) {
                // A longer record would run into the next monomer's.
                fmo_say("Free monomer", fk.frag0, "has", m.n, "basis functions, more than MAXAOC=", FMOOPT.maxaoc);
                abrt();
            }
            fmo_write_monomer_on(30, FMOZEROFILE.dir, FMOZEROFILE.lrec, 1 + fk.frag0, m.n, m.d[b].data(),
                                 m.c[b].data(), m.eig[b].data());
        }
    }
    if (PAR.goparr()) {
        double w[3] = {ENRGYS.w[3], ENRGYS.w[7], ENRGYS.w[1]};
        pxj_bcast(2421, 'F', w, 3, PAR.master);
        ENRGYS.w[3] = w[0], ENRGYS.w[7] = w[1], ENRGYS.w[1] = w[2];
    }
    FUNCT.e = ENRGYS.w[3];
    // The gradient of the level whose energy is handed on (none when that energy is 0).
    if (SCC.grad) {
        const std::vector<double>& g = glev[size_t(three ? 2 : two && !binding ? 1 : 0)];
        FMOKEY.grad = g;
        if (ENRGYS.w[3] == 0.0) std::fill(FMOKEY.grad.begin(), FMOKEY.grad.end(), 0.0);
    } else {
        FMOKEY.grad.clear();
    }
    if (summary_master()) fwrite(6, "(/,1X,'Done with FMO properties.')");
}

}  // namespace

// FMO/PCM: per layer, the monomers as that layer left them in the pass before (bank 0).
std::vector<std::vector<Monomer>> PCM_KEPT;

// The layer loop of an RHF run of one layer.
void fmo_layers() {
    FMO_ONEEI.fmoesp = fmoesp;
    FMO_ONEEI.first_energy = fmo_first_energy;
    FMO_ONEEI.lagrangian = fmolag;
    const int nf = FMOINF.nfg, nl = FMOINF.nlayer;
    const FmoKeys& k = FMOKEY;
    // A later pass of FMO/PCM starts each layer's monomers from the orbitals that layer left in
    // the pass before, not from the guess: the charges moved a little, the fixed point is the same.
    if (!FMOPCM.on || FMOPCM.pass <= 1) PCM_KEPT.clear();
    const bool kept_start = FMOPCM.on && FMOPCM.pass > 1 && PCM_KEPT.size() == size_t(nl) &&
                            std::all_of(PCM_KEPT.begin(), PCM_KEPT.end(),
                                        [&](const std::vector<Monomer>& k) { return k.size() == size_t(nf); });
    std::vector<double> kept_efree, kept_efreeu;
    if (kept_start) kept_efree = std::move(SCC.efree), kept_efreeu = std::move(SCC.efreeu);
    SCC = Scc{};
    // A gradient run: every n-mer's gradient goes into the many-body sums. The embedding enters
    // through the n-mer densities, and with MODGRD bit value 2 through the derivative of each SCF
    // pair's embedding terms; the modes below have no gradient yet.
    SCC.grad = !(k.runtyp_steps == "ENERGY");
    SCC.x64 = (FMOOPT.ixesp & 64) != 0;
    if (SCC.grad) {
        // No coupled-cluster gradient is made, and the MP2 gradient is that of Hartree-Fock
        // orbitals: the n-mers of such a layer would hand on the gradient of another energy.
        for (int l = 0; l < nl; ++l) {
            if (!(k.cctyp[size_t(l)] == "NONE")) {
                if (master()) fwrite(6, "(/,1X,'CCTYP HAS NO ANALYTIC NUCLEAR GRADIENT PROGRAMMED.')");
                abrt();
            }
            if (k.mplevl[size_t(l)] != 0 && !(k.dfttyp[size_t(l)] == "NONE")) {
                if (master())
                    lwrite(6, "THE MP2 GRADIENT OF KOHN-SHAM FRAGMENTS (MPLEVL AND DFTTYP IN ONE LAYER) IS NOT PART OF "
                              "KORVID: ITS ORBITAL TERMS ARE THOSE OF HARTREE-FOCK ORBITALS.");
                abrt();
            }
        }
        // Cut bonds: the level-shifted projectors are differentiated (with each layer's hybrid
        // set), and so is the orthogonality to the hybrid orbitals taken out of the orbital space
        // of an SCF, MP2 or excited (TDDFT) n-mer (also the hybrid-orbital basis, whose space is
        // that one).
        const bool removed = FMOINF.nbdfmo != 0 && (FMOOPT.ixesp & (128 | 256));
        TD_ORBITAL_DERIVATIVE.wanted = removed;
        // Counterpoise: the gradient is that of the uncorrected energy ("no BSSE"), while the
        // energy handed on is corrected, so a search would follow a gradient of another energy.
        if (FMOOPT.nbsse != 0 && !(RUNOPT.runtyp == "GRADIENT")) {
            if (master()) {
                lwrite(6, "A GEOMETRY SEARCH OF AN FMO RUN WITH COUNTERPOISE (NBSSE) IS NOT PART OF KORVID: THE "
                          "GRADIENT IS THAT OF THE ENERGY WITHOUT");
                lwrite(6, "THE CORRECTION (\"no BSSE\"), THE ENERGY HANDED ON THE CORRECTED ONE. SEARCH WITHOUT "
                          "NBSSE, THEN CORRECT THE ENERGY THERE.");
            }
            abrt();
        }
        // The electrostatic-trimer option changes embedding terms only, whose derivative comes
        // with MODGRD=2 (which trimers refuse): its G(3) is that of the run without it. So are the
        // dimer-charge terms (NBODY=-2, the Coulomb energy of the pairs' density changes), whose
        // derivative MODGRD=2 takes for SCF and Kohn-Sham pairs (the density change of a
        // correlated pair is not that of its orbitals).
        bool corr_layer = false;
        for (int l = 0; l < nl; ++l)
            corr_layer = corr_layer || k.mplevl[size_t(l)] != 0 || !(k.cctyp[size_t(l)] == "NONE") ||
                         !(k.cityp[size_t(l)] == "NONE") || !(k.tddft[size_t(l)] == "NONE");
        if (k.dimchg != 0 && (FMOOPT.modgrd & 2) && corr_layer) {
            if (master()) {
                lwrite(6, "THE DERIVATIVE OF THE DIMER-CHARGE TERMS (NBODY=-2) OF CORRELATED OR EXCITED PAIRS IS NOT "
                          "PART OF KORVID: THEIR DENSITY CHANGE");
                lwrite(6, "IS NOT THAT OF THEIR ORBITALS. WITH MODGRD=0 THE GRADIENT LEAVES THE TERMS' DERIVATIVE "
                          "OUT FOR EVERY PAIR.");
            }
            abrt();
        }
        const size_t na3 = size_t(3 * FMOINF.natfmo);
        const size_t npair = size_t(nf) * size_t(nf - 1) / 2;
        SCC.gmon.assign(size_t(nf) * na3, 0.0);
        SCC.g2.assign(na3, 0.0);
        SCC.g3.assign(na3, 0.0);
        SCC.gsep.assign(na3, 0.0);
        SCC.npairsu.assign(size_t(nf), 0.0);
        SCC.gmonu.assign(size_t(nf) * na3, 0.0);
        SCC.hasu.assign(size_t(nf), 0.0);
        SCC.gpair.assign(FMOINF.nbody >= 3 ? npair * na3 : 0, 0.0);
        SCC.npairs.assign(size_t(nf), 0.0);
        SCC.ntrims.assign(size_t(nf), 0.0);
        SCC.ntripair.assign(npair, 0.0);
        SCC.pairdone.assign(npair, 0.0);
        SCC.tridone.assign(FMOINF.nbody >= 3 ? size_t(nf) * (nf - 1) * (nf - 2) / 6 : 0, 0.0);
        // Several layers with trimers: the counts per layer, and the gradients of the pairs each
        // layer below the last computes for its trimers only.
        if (nl > 1 && FMOINF.nbody >= 3) {
            SCC.ntrimsl.assign(size_t(nl), std::vector<double>(size_t(nf), 0.0));
            SCC.ntripairl.assign(size_t(nl), std::vector<double>(npair, 0.0));
            SCC.gpairx.assign(size_t(nl - 1), std::vector<double>(npair * na3, 0.0));
        }
    }
    // Closed-shell fragments, RHF or Kohn-Sham, with MP2, coupled cluster or excited states, in
    // one layer or several (each with its own method and basis), and the MCSCF fragment. Other SCF
    // types of a layer (ROHF among them) were refused by the method checks of the input.
    for (int l = 0; l < nl; ++l) {
        const Word8& cc = k.cctyp[size_t(l)];
        // A layer takes the run's functional, none, or another one on the run's grid (read for a
        // fragment run without a functional too) or of the run's grid-free method, whose table has
        // fewer functionals: one it lacks stops here, before any layer runs.
        const Word8& dl = k.dfttyp[size_t(l)];
        if (DFTPAR.gfmeth != 0 && !(dl == "NONE") && !gridfree_has(dl)) {
            if (master())
                fwrite(6, "(/,1X,'THE GRID-FREE DFT HAS NO FUNCTIONAL DFTTYP=',A8,' (LAYER',I2,')')", dl, l + 1);
            abrt();
        }
        SCC.anydft = SCC.anydft || !(dl == "NONE");
        const bool c = k.mplevl[size_t(l)] != 0 || !(cc == "NONE") || !(k.cityp[size_t(l)] == "NONE");
        // Excited states count as correlation: the pairs keep their ground-state energies beside.
        SCC.anycorr = SCC.anycorr || c || !(k.tddft[size_t(l)] == "NONE");
        SCC.anycc = SCC.anycc || !(cc == "NONE");
        // Correlated pairs beyond RESDIM would be separated ones, computed without correlation.
        if ((c || !(k.tddft[size_t(l)] == "NONE")) && !(FMOOPT.ixesp & 64) && FMOOPT.resdim != 0 &&
            (FMOOPT.resdim < FMOOPT.rcorsd || FMOOPT.rcorsd == 0)) {
            if (master()) lwrite(6, "Invalid rcorsd and resdim", FMOOPT.rcorsd, FMOOPT.resdim);
            abrt();
        }
    }
    // The dimer-charge terms join the pairs of one layer only: pairs in different layers would
    // lose their mutual terms, and E(2) would change with the layers even at one method.
    if (k.dimchg != 0 && nl > 1)
        for (int i = 2; i <= nf; ++i)
            if (layer_of(i) != layer_of(1)) {
                fmo_say("The dimer-charge mode (NBODY=-2) needs all fragments in one layer: pairs of different "
                        "layers have no term between them.");
                abrt();
            }
    // The counterpoise steps of an excited pair would excite both monomers in the pair's basis,
    // and the pairs' shifts of the excitation energies take no correction. With the excited state
    // at the first level (IEXCIT(2) 1) every pair is a ground-state pair.
    if (FMOOPT.nbsse != 0 && k.iexcit[1] >= 2)
        for (int l = 0; l < nl; ++l)
            if (!(k.tddft[size_t(l)] == "NONE")) {
                if (master()) {
                    fwrite(6, "(/,1X,'COUNTERPOISE (NBSSE) OF EXCITED PAIRS (IEXCIT(2) ABOVE 1) IN AN FMO-TDDFT',"
                              "' RUN IS NOT PART OF KORVID:')");
                    fwrite(6, "(1X,'ITS STEPS WOULD EXCITE BOTH MONOMERS IN THE PAIR''S BASIS. RUN THE PAIRS IN',"
                              "' THEIR GROUND STATE',/,1X,'(IEXCIT(2)=1) OR WITHOUT NBSSE.')");
                }
                abrt();
            }
    // The free-state pass of the pair decomposition: its terms are computed afresh.
    SCC.freepass = FMOOPT.ipieda != 0 && FMOOPT.irest == 2 && FMOOPT.maxit == 1 && k.n0bda == 0;
    // A correlated run measures the free state from the free monomers' SCF energies too, the second
    // half of the list a correlated zero-body run punches: a list without it would take zeros.
    const int nf0 = FMOINF.nfg;
    const auto from0 = FMOKEY.efmo0.begin() + (SCC.anycorr ? nf0 : 0);
    if (SCC.anycorr && k.n0bda == 0 && (SCC.freepass || FMOOPT.ipieda == 2) &&
        (FMOKEY.efmo0.size() < size_t(2 * nf0) || std::all_of(from0, from0 + nf0, [](double x) { return x == 0.0; }))) {
        fmo_say("The pair decomposition of a correlated run needs EFMO0 with the correlated and the uncorrelated "
                "energies of the free monomers (the list of a correlated zero-body run).");
        abrt();
    }
    if (SCC.freepass) {
        std::fill(FMOKEY.epl0ds.begin(), FMOKEY.epl0ds.end(), 0.0);
        SCC.efree0.assign(from0, from0 + nf0);
        SCC.efree0c = SCC.efree0;
    }
    // The scan's bond energies are the decomposed terms of its pair; without the decomposition it
    // would punch zeros.
    if (k.n0bda != 0 && FMOOPT.ipieda == 0) {
        fmo_say("The bond-detached-atom scan (N0BDA) needs the pair decomposition: set IPIEDA=1.");
        abrt();
    }
    const int32_t nevals = RUNOPT.nevals;
    const Word8 scftyp0 = WFNOPT.scftyp;
    if (FMOOPT.nbsse != 0 && FMOINF.nbdfmo != 0) {
        // The counterpoise steps have no rule for the charges a cut bond moves.
        fmo_say("bad nbsse", FMOOPT.nbsse);
        abrt();
    }
    // The steps set the SCF converger of every n-mer; the run's own comes back afterwards.
    const int32_t accsel = SCFOPT.accsel;
    const Optscf optscf = OPTSCF;
    const Casopt casopt = CASOPT;
    const Mcinp mcinp = MCINP;
    const Jacobi jacobi = JACOBI;
    const Qudmc qudmc = QUDMC;
    SCC.mon.assign(size_t(nf), Monomer{});
    FMOTD.clear(nf);
    SCC.mmom.assign(size_t(Scc::NMOM_SLOT) * nf, 0.0);
    // The cube's density: the monomers' plus the pairs' changes plus the trimers' terms.
    SCC.sparse = (FMOOPT.modprp & 8) != 0;
    SCC.cube = (FMOOPT.modprp & 4) != 0 || SCC.sparse;
    if (SCC.sparse) {
        SCC.npts = FMOSCUBE.nsparse;
    } else if (SCC.cube) {
        SCC.npts = fmo_grid_points();
    }
    if (SCC.cube) {
        if (!SCC.sparse && SCC.npts <= 0) {
            fmo_say("An FMO density cube needs a three-dimensional $GRID (ORIGIN, XVEC, YVEC and ZVEC).");
            abrt();
        }
        // Several layers: each monomer's slot keeps its density of the highest layer that computes
        // it and each pair adds its change once, in the lower layer of its two fragments, so the cube
        // is the whole system's as the energy is combined (not only the last layer's n-mers). Each
        // trimer adds its term in its own layer, less the changes of its three pairs of that layer.
        SCC.mgrid.assign(size_t(SCC.sparse ? SCC.npts : SCC.npts * nf), 0.0);
        SCC.pgrid.assign(size_t(SCC.npts), 0.0);
        SCC.tgrid.assign(FMOINF.nbody >= 3 ? size_t(SCC.npts) : 0, 0.0);
    }
    SCC.charges = FMOKEY.mulliken != 0;
    if (SCC.charges) {
        SCC.spop.assign(size_t(FMOINF.natfmo + FMOINF.nbdfmo), 0.0);
        SCC.apop2.assign(size_t(FMOINF.natfmo), 0.0);
        SCC.apop3.assign(size_t(FMOINF.natfmo), 0.0);
        SCC.ct.assign(FMOINF.nbody >= 2 ? size_t(nf) * (nf - 1) / 2 : 0, 0.0);
    }
    SCC.dmom.assign(size_t(Scc::NMOM_SLOT) * (FMOINF.nbody >= 2 ? size_t(nf) * (nf - 1) / 2 : 0), 0.0);
    SCC.tmom.assign(size_t(Scc::NMOM_SLOT) * (FMOINF.nbody >= 3 ? size_t(nf) * (nf - 1) * (nf - 2) / 6 : 0), 0.0);
    if (nl > 1 && FMOINF.nbody >= 3 && FMOKEY.nmom != 0) {
        SCC.dmomx.assign(size_t(nl), std::vector<double>(SCC.dmom.size(), 0.0));
        SCC.mmoml.assign(size_t(nl), {});
    }
    SCC.eccdx.assign(nl > 1 && FMOINF.nbody >= 3 ? size_t(nl) : 0,
                     std::vector<double>(SCC.anycc ? size_t(Scc::NCC) * size_t(nf) * (nf - 1) / 2 : 0, 0.0));
    SCC.nv = (FMOOPT.nbsse != 0 ? (SCC.anycorr ? 8 : 6) : SCC.anycorr ? 4 : 2) + (FMOOPT.ipieda != 0 ? 2 : 0);
    SCC.free = (FMOOPT.nguess & 1) != 0 || FMOOPT.nbsse == 3;
    SCC.efree.assign(size_t(nf), 0.0);
    SCC.efreeu.assign(size_t(nf), 0.0);
    SCC.efmol.assign(size_t(nl), {});
    SCC.efreel.assign(size_t(nl), {});
    SCC.efreeul.assign(size_t(nl), {});
    SCC.efmoul.assign(size_t(nl), {});
    SCC.sweeps.assign(size_t(nl), 0);
    SCC.lcorr.assign(size_t(nl), false);
    const int nbody = FMOINF.nbody;
    // The Kohn-Sham set-up of the run: a layer without DFT switches it off for its n-mers, one with
    // another functional sets that one up from it.
    const Word8 dft0 = WFNOPT.dfttyp;
    const Dftpar dftpar0 = DFTPAR;
    const Dfgrid dfgrid0 = DFGRID;
    const Metgga metgga0 = METGGA;
    const Dftexc dftexc0 = DFTEXC;
    const Cx3lyp cx3lyp0 = CX3LYP;
    const Cpbe0 cpbe00 = CPBE0;
    const Cpw91l cpw91l0 = CPW91L;
    const Cm05 cm050 = CM05;
    const Cm06 cm060 = CM06;
    const Exfact exfact0 = EXFACT;
    const int32_t lc0 = NLRC.lc, links_dft0 = SCFLINKS.dft, links_lrc0 = SCFLINKS.lrc;
    const double hfscale0 = SCFLINKS.hfscale;
    auto dft_layer = [&](const Word8& dl) {
        DFTPAR = dftpar0, DFGRID = dfgrid0, METGGA = metgga0, DFTEXC = dftexc0, CX3LYP = cx3lyp0, CPBE0 = cpbe00;
        CPW91L = cpw91l0, CM05 = cm050, CM06 = cm060, EXFACT = exfact0;
        NLRC.lc = lc0, SCFLINKS.dft = links_dft0, SCFLINKS.lrc = links_lrc0, SCFLINKS.hfscale = hfscale0;
        WFNOPT.dfttyp = dl;
        if (dl == "NONE") {
            DFGRID.gridon = 0;
            DFTPAR.hfxfrc = 1.0;
            // Nor the grid-free method's integral phase and potential.
            DFTPAR.gfkind = DFTPAR.xlwgt = 0;
            NLRC.lc = SCFLINKS.dft = SCFLINKS.lrc = 0;
            SCFLINKS.hfscale = 1.0;
        } else if (!(dl == dft0) && dftpar0.gfmeth != 0) {
            gridfree_functional(dl);
        } else if (!(dl == dft0)) {
            // The kinetic-energy density is computed for a meta-GGA layer (or when $DFT asks to
            // print it), not for the others. The long-range switch starts from $DFT's, not from
            // the run's functional (which may set its own), as a plain run of the layer's would.
            METGGA.tauon = METGGA.prttau ? 1 : 0;
            NLRC.lc = NLRC.lcin;
            inpgdft(dl, Word8("NONE"));
            SCFLINKS.hfscale = DFTPAR.hfxfrc;
            SCFLINKS.dft = 1;
            SCFLINKS.lrc = NLRC.lc;
        }
    };
    const int32_t irest0 = FMOOPT.irest, irstag0 = FMORUN.irstag;
    int reached = nbody;
    int keep_last = 0;  // 1 + the bank of the last layer's monomers, to keep for the next pass
    // A restart from the pair step or later runs no monomer SCF in its first layer: the energies
    // are those of $FMOENM (each layer's in turn), the densities those of the FMO file. A restart
    // from a later layer (the one the file was left in, or IRESTL) runs no step in the layers below
    // it either: their pairs come from $FMOEND and, in a gradient run, every sum from the
    // gradient restart file, which the file's last bank of densities was written with.
    const int laybeg = FMOOPT.irest >= 2 ? std::max(1, int(FMOOPT.laybeg)) : 1;
    // The gradient restart record holds the atoms' sums only: the forces and torques the n-mers
    // done before the restart left on the effective fragments are not in it.
    if (SCC.grad && EFPFMO.fmoefp_on == 1 && FMOKEY.grdrst != 0 && (FMOOPT.irest > 2 || laybeg > 1)) {
        if (master()) {
            fwrite(6, "(/,1X,'AN FMO GRADIENT RESTART (IREST WITH 1024) BESIDE EFFECTIVE FRAGMENTS IS NOT PART',"
                      "' OF KORVID:')");
            fwrite(6, "(1X,'THE GRADIENT RESTART FILE HOLDS NO FORCES OR TORQUES ON THE FRAGMENTS, WHICH WOULD',"
                      "' MISS THE N-MERS',/,1X,'DONE BEFORE THE RESTART. RUN THE GRADIENT AGAIN WITHOUT IREST.')");
        }
        abrt();
    }
    // The layers below run no trimer either: theirs come from $FMOENT (the trimer step of layer
    // LAYBEG reads it).
    std::array<std::vector<double>, 4> eread;
    // The vacuum counterpoise measures from the free monomers, which a restart from the densities
    // does not compute again: their energies come from $FMOENM too.
    const bool free_read = FMOOPT.irest == 2 && FMOOPT.nbsse == 3;
    if (FMOOPT.irest > 2 || laybeg > 1 || free_read) fmo_read_monomers(eread);
    const std::vector<double>&e1read = eread[0], &efreeread = eread[2];
    // A correlated run takes the SCF parts from the group too: the pairs left uncorrelated and
    // the uncorrelated totals are measured from them.
    const std::vector<double>&e1uread = SCC.anycorr ? eread[1] : eread[0],
                             &efreeuread = SCC.anycorr ? eread[3] : eread[2];
    // The monomer energies layer l leaves: its own of its fragments, those of the layers below of
    // the others.
    auto restored_monomers = [&](int l) {
        if (l == 1) {
            SCC.efmo.assign(size_t(nf), 0.0);
            SCC.efmou.assign(size_t(nf), 0.0);
            SCC.eccm.assign(size_t(Scc::NCC * nf), 0.0);
        }
        for (int i = 1; i <= nf; ++i) {
            if (layer_of(i) < l) continue;
            const size_t at = size_t(l - 1) * size_t(nf) + size_t(i - 1);
            // Without its line the monomer would enter the totals with no energy.
            if (e1read[at] == 0) {
                fmo_say("Monomer", i, "of layer", l, "is not in $FMOENM.");
                abrt();
            }
            if (e1uread[at] == 0) {
                fmo_say("Monomer", i, "of layer", l, "has no SCF energy in $FMOENM (column 2).");
                abrt();
            }
            SCC.efmo[size_t(i - 1)] = e1read[at];
            SCC.efmou[size_t(i - 1)] = e1uread[at];
            if (SCC.free) SCC.efree[size_t(i - 1)] = efreeread[at], SCC.efreeu[size_t(i - 1)] = efreeuread[at];
        }
    };
    // The pair table a layer below the restart layer left: the final values of its own pairs, those
    // of the pairs its trimers needed from the layers above as it computed them.
    auto restored_pairs = [&](int lb) {
        const int64_t ndim = int64_t(nf) * (nf - 1) / 2;
        std::vector<double>& t = SCC.ediml[size_t(lb - 1)];
        t = SCC.edim;
        const std::vector<double>* x = SCC.edimx.size() == size_t(nl) ? &SCC.edimx[size_t(lb - 1)] : nullptr;
        const int nb = FMOINF.nbody;
        FMOINF.nbody = k.nbody[size_t(lb - 1)];
        for (int64_t row = 1; row <= ndim; ++row) {
            int i = 0, j = 0;
            tribrk(int(row), 0, i, j);
            if (!for_trimers(i, j, lb) && !(SCC.x64 && lb == 1 && std::min(layer0(i), layer0(j)) > 1)) continue;
            if (x == nullptr || (*x)[size_t(row - 1)] == 0) {
                fmo_say("Pair", i, j, "of layer", lb,
                        "is not in $FMOEND: a restart from a later layer takes the pairs the trimers of the layers "
                        "below hold from it.");
                abrt();
            }
            for (int c = 0; c < SCC.nv; ++c) t[size_t(c * ndim + row - 1)] = (*x)[size_t(c * ndim + row - 1)];
        }
        FMOINF.nbody = nb;
    };
    // The two-layer FMO3-RHF/FMO2-MP2 mode (IXESP bit value 64): layer 1 computes every fragment,
    // pair and trimer, layer 2 the fragments of its own and their pairs again (none separated).
    // The fragments' layers are kept in the second half of the table meanwhile.
    int32_t* lay = fmo_i(FMO_LAYER);
    std::copy_n(lay, nf, lay + nf);
    // One trimer table for every layer: each trimer is computed in one of them (no table in the
    // economy mode, MODMOL bit values 2 and 4 together).
    auto trimer_table = [&] {
        SCC.tcol = (k.estri != 0 ? 3 : 2) + (SCC.anycorr ? 1 : 0);
        if ((k.modmol & 6) != 6 && SCC.etri.empty())
            SCC.etri.assign(size_t(nf) * (nf - 1) * (nf - 2) / 6 * SCC.tcol, 0.0);
    };
    SCC.ml3 = nl > 1 && nbody >= 3;
    const double resdim0 = FMOOPT.resdim;
    for (int l = 1; l <= nl; ++l) {
        FMORUN.ilayer = l;
        if (SCC.x64) {
            if (l == 1)
                std::fill_n(lay, nf, 1);
            else
                std::copy_n(lay + nf, nf, lay), FMOOPT.resdim = 1.0e6;
        }
        // The fragments of this layer and above are computed again: what the layer before left
        // of them is kept aside, and their sums start anew.
        if (SCC.grad) {
            SCC.g2low = l > 1 ? SCC.g2 : std::vector<double>{};
            SCC.g3low = l > 1 && nbody >= 3 ? SCC.g3 : std::vector<double>{};
            SCC.gseplow = l > 1 ? SCC.gsep : std::vector<double>{};
        }
        if (SCC.grad && l > 1) {
            const size_t na3 = SCC.g2.size();
            for (auto* vs : {&SCC.gmonl, &SCC.gmonul}) vs->push_back(std::vector<double>(SCC.gmon.size(), 0.0));
            for (auto* vs : {&SCC.npairsl, &SCC.npairsul, &SCC.hasul})
                vs->push_back(std::vector<double>(size_t(nf), 0.0));
            for (int i = 1; i <= nf; ++i) {
                if (layer_of(i) < l) continue;
                const size_t at = size_t(i - 1) * na3;
                for (const auto& [from, to] : {std::pair{&SCC.gmon, &SCC.gmonl}, std::pair{&SCC.gmonu, &SCC.gmonul}}) {
                    std::copy_n(from->begin() + std::ptrdiff_t(at), na3, to->back().begin() + std::ptrdiff_t(at));
                    std::fill_n(from->begin() + std::ptrdiff_t(at), na3, 0.0);
                }
                for (const auto& [from, to] :
                     {std::pair{&SCC.npairs, &SCC.npairsl}, std::pair{&SCC.npairsu, &SCC.npairsul},
                      std::pair{&SCC.hasu, &SCC.hasul}}) {
                    to->back()[size_t(i - 1)] = (*from)[size_t(i - 1)];
                    (*from)[size_t(i - 1)] = 0;
                }
            }
            // The effective fragments keep the same monomers aside.
            if (EFPFMO.fmoefp_on == 1) {
                std::vector<int32_t> again(size_t(nf), 0);
                for (int i = 1; i <= nf; ++i) again[size_t(i - 1)] = layer_of(i) >= l ? 1 : 0;
                EFP_FMO_HOOKS.efp_fmo_layer(l, again.data());
            }
        }
        // The sums as the run before left them, in the layer it was in. A restart that computes
        // every pair again (IREST=3) keeps the monomers' part only; one that computes every
        // trimer again (IREST below 9, or no trimer table to skip them by) drops the trimers'.
        if (SCC.grad && l == laybeg && FMOKEY.grdrst != 0 && (FMOOPT.irest > 2 || laybeg > 1)) {
            gradient_restart(0);
            if (laybeg > 1 && FMOOPT.irest < 4) {
                // A later layer that computes its pairs again (and with IREST=2 its monomers):
                // the sums of the layers below are kept, those of this layer start anew.
                SCC.g2 = SCC.g2low;
                SCC.gsep = SCC.gseplow;
                const size_t na3 = SCC.g2.size();
                for (int i = 1; i <= nf; ++i) {
                    if (layer_of(i) < l) continue;
                    SCC.npairs[size_t(i - 1)] = SCC.npairsu[size_t(i - 1)] = 0;
                    if (FMOOPT.irest == 2) {
                        SCC.hasu[size_t(i - 1)] = 0;
                        for (auto* v : {&SCC.gmon, &SCC.gmonu})
                            std::fill_n(v->begin() + std::ptrdiff_t(size_t(i - 1) * na3), na3, 0.0);
                    }
                }
                for (int64_t row = 1; row <= int64_t(SCC.pairdone.size()); ++row) {
                    int i = 0, j = 0;
                    tribrk(int(row), 0, i, j);
                    if (std::min(layer_of(i), layer_of(j)) < l) continue;
                    SCC.pairdone[size_t(row - 1)] = 0;
                    if (!SCC.gpair.empty())
                        std::fill_n(SCC.gpair.begin() + std::ptrdiff_t(size_t(row - 1) * na3), na3, 0.0);
                }
            } else if (FMOOPT.irest == 3)
                for (std::vector<double>* v :
                     {&SCC.g2, &SCC.g3, &SCC.gsep, &SCC.gpair, &SCC.npairs, &SCC.ntrims, &SCC.ntripair, &SCC.pairdone})
                    std::fill(v->begin(), v->end(), 0.0);
            // The trimers of this layer computed again: their sum starts from what the layers below
            // left (their trimers are read from $FMOENT), their counts (kept per layer with
            // several layers) and marks go.
            if (FMOOPT.irest < 9 || (k.modmol & 6) == 6) {
                if (SCC.g3low.size() == SCC.g3.size())
                    SCC.g3 = SCC.g3low;
                else
                    std::fill(SCC.g3.begin(), SCC.g3.end(), 0.0);
                for (std::vector<double>* v : {&SCC.ntrims, &SCC.ntripair}) std::fill(v->begin(), v->end(), 0.0);
                for (int i = 3, t = 0; i <= nf; ++i)
                    for (int j = 2; j < i; ++j)
                        for (int kk = 1; kk < j; ++kk, ++t) {
                            const int lt = SCC.x64 ? 1 : std::min({layer_of(i), layer_of(j), layer_of(kk)});
                            if (lt >= l && size_t(t) < SCC.tridone.size()) SCC.tridone[size_t(t)] = 0;
                        }
                for (auto* vs : {&SCC.ntrimsl, &SCC.ntripairl})
                    if (!vs->empty()) std::fill((*vs)[size_t(l - 1)].begin(), (*vs)[size_t(l - 1)].end(), 0.0);
            }
            // The pairs this layer computes for its trimers only are computed again (the energy
            // groups do not skip them).
            if (size_t(l - 1) < SCC.gpairx.size())
                std::fill(SCC.gpairx[size_t(l - 1)].begin(), SCC.gpairx[size_t(l - 1)].end(), 0.0);
        }
        dft_layer(k.dfttyp[size_t(l - 1)]);
        SCC.lastdft = !(k.dfttyp[size_t(l - 1)] == "NONE");
        SCC.mplevl = k.mplevl[size_t(l - 1)];
        SCC.cctyp = k.cctyp[size_t(l - 1)];
        SCC.cityp = k.cityp[size_t(l - 1)];
        SCC.tddft = k.tddft[size_t(l - 1)];
        SCC.corr = SCC.mplevl != 0 || !(SCC.cctyp == "NONE") || !(SCC.cityp == "NONE") || !(SCC.tddft == "NONE");
        SCC.lcorr[size_t(l - 1)] = SCC.corr;
        // The summary's coupled-cluster lines are those of the last layer's type.
        SCC.quad = SCC.crq = SCC.crccl = false;
        FMOINF.nbody = std::min(reached, int(k.nbody[size_t(l - 1)]));
        if (nl > 1 && master()) {
            fwrite(6, "(/,1X,'Starting layer',I2,' nbody=',I1,/,1X,'SCFTYP=',A8,'MPLEVL=',I1,' DFTTYP=',A8,'CITYP=',A8,"
                      "'CCTYP=',A8,'TDDFT=',A8)",
                   l, FMOINF.nbody, k.scftyp[size_t(l - 1)], SCC.mplevl, k.dfttyp[size_t(l - 1)], SCC.cityp, SCC.cctyp,
                   SCC.tddft);
        }
        if (!(SCC.cityp == "NONE") && SCC.grad && master()) lwrite(6, "FMO-CI gradient is not finished yet.");
        if (l < laybeg) {
            restored_monomers(l);
            SCC.efmol[size_t(l - 1)] = SCC.efmo;
            SCC.efmoul[size_t(l - 1)] = SCC.efmou;
            SCC.efreel[size_t(l - 1)] = SCC.efree, SCC.efreeul[size_t(l - 1)] = SCC.efreeu;
            SCC.sweeps[size_t(l - 1)] = 0;
            continue;
        }
        if (EFPFMO.fmoefp_on == 1) efp_layer_step(l == 1);
        const bool skip = FMOOPT.irest > 2 && l == laybeg;
        // Moments, cubes and charges are sums over the monomers, which a restart from the pairs
        // does not compute, nor one from a later layer those of the layers below: they are left
        // out rather than summed without them.
        if ((skip || (l == laybeg && laybeg > 1)) && (FMOKEY.nmom != 0 || SCC.cube || SCC.charges)) {
            if (master())
                fwrite(6, "(/,1X,'No moments, density cubes or n-body charges in a restart ','without the monomer "
                          "step.',/)");
            SCC.nomon = true;
            SCC.cube = SCC.charges = false;
        }
        if (kept_start) {
            // Every fragment's data in bank 0, those of this layer as this layer left them.
            for (int i = 1; i <= nf; ++i) {
                Monomer& m = SCC.mon[size_t(i - 1)];
                if (layer_of(i) >= l) {
                    m = std::move(PCM_KEPT[size_t(l - 1)][size_t(i - 1)]);
                } else if (SCC.bank != 0) {
                    for (auto* v : {&m.d, &m.c, &m.eig, &m.q, &m.pop}) (*v)[0] = (*v)[size_t(SCC.bank)];
                }
                m.start = false;
            }
            SCC.k0 = 1;
            SCC.bank = 0;
            SCC.start = true;
            SCC.efree = kept_efree;
            SCC.efreeu = kept_efreeu;
        } else {
            inidfmo(l);
            if (free_read && l == laybeg && FMORUN.irstag > 0)
                for (int i = 1; i <= nf; ++i) {
                    if (layer_of(i) < l) continue;
                    const size_t at = size_t(l - 1) * size_t(nf) + size_t(i - 1);
                    if (efreeread[at] == 0 || efreeuread[at] == 0) {
                        fmo_say("Monomer", i, "of layer", l,
                                "has no free-monomer energy in $FMOENM (columns 3 and 4), which the vacuum "
                                "counterpoise (NBSSE=3) of a restart from the densities takes.");
                        abrt();
                    }
                    SCC.efree[size_t(i - 1)] = efreeread[at], SCC.efreeu[size_t(i - 1)] = efreeuread[at];
                }
        }
        if (skip) {
            if (master()) lwrite(6, "Dimer restart density record is", FMORUN.irstag - 1);
            restored_monomers(l);
            SCC.status = 0;
            SCC.iterations = 0;
        } else {
            monoscf(l);
            if (!(SCC.tddft == "NONE")) share_td_monomer();
            if (SCC.status == 0)
                fmo_punch_monomers(l, SCC.efmo, SCC.efree, FMOKEY.frag0, SCC.anycorr ? SCC.efmou : std::vector<double>{},
                                   SCC.anycorr ? SCC.efreeu : std::vector<double>{});
            // The pairs measure their populations from every monomer's: those of this layer's
            // monomers are summed over the groups (the layers below left theirs whole everywhere).
            if (SCC.charges && groups()) {
                std::vector<double> mine(SCC.spop.size(), 0.0);
                const int32_t *latfrg = fmo_i(FMO_LATFRG), *natfrg = fmo_i(FMO_NATFRG);
                for (int i = 1; i <= nf; ++i)
                    if (layer_of(i) >= l)
                        for (int s = latfrg[i - 1]; s < latfrg[i - 1] + natfrg[i - 1]; ++s)
                            std::swap(mine[size_t(s - 1)], SCC.spop[size_t(s - 1)]);
                gpxj_scope(0);
                pxj_gsumf(2416, mine.data(), int64_t(mine.size()));
                gpxj_scope(1);
                for (int i = 1; i <= nf; ++i)
                    if (layer_of(i) >= l)
                        for (int s = latfrg[i - 1]; s < latfrg[i - 1] + natfrg[i - 1]; ++s)
                            SCC.spop[size_t(s - 1)] = mine[size_t(s - 1)];
            }
            // Each monomer's populations, its atoms in slot order (a bond-detached atom's own part
            // with its charge less one, the other side's part with charge 1).
            for (int i = 1; i <= nf && SCC.charges && SCC.status == 0 && OUTPUT.nprint == -5; ++i) {
                if (layer_of(i) < l) continue;
                const int32_t f0 = fmo_i(FMO_LATFRG)[i - 1] - 1, ns = fmo_i(FMO_NATFRG)[i - 1];
                fmo_fsay("(/,1X,'Monomer',I5,' of layer',I2)", i, l);
                print_pops(std::vector<double>(SCC.spop.begin() + f0, SCC.spop.begin() + f0 + ns),
                           fmo_d(FMO_ZANSLT) + f0 - 1);
            }
            if (SCC.grad && FMOKEY.grdrst != 0) gradient_restart(1);
        }
        if (FMOPCM.on && !skip) {
            // What this layer leaves of its fragments, in bank 0, for the next pass (the last
            // layer's are moved there once the pass is done with them).
            PCM_KEPT.resize(size_t(nl));
            std::vector<Monomer>& kept = PCM_KEPT[size_t(l - 1)];
            kept.assign(size_t(nf), Monomer{});
            keep_last = l == nl ? SCC.bank + 1 : 0;
            for (int i = 1; i <= nf && l < nl; ++i) {
                if (layer_of(i) < l) continue;
                Monomer& k = kept[size_t(i - 1)];
                k = SCC.mon[size_t(i - 1)];
                if (SCC.bank != 0)
                    for (auto* v : {&k.d, &k.c, &k.eig, &k.q, &k.pop}) std::swap((*v)[0], (*v)[1]);
            }
        }
        SCC.efmol[size_t(l - 1)] = SCC.efmo;
        SCC.efmoul[size_t(l - 1)] = SCC.efmou;
        SCC.efreel[size_t(l - 1)] = SCC.efree, SCC.efreeul[size_t(l - 1)] = SCC.efreeu;
        if (nl > 1) {
            SCC.eccml.resize(size_t(nl));
            SCC.eccml[size_t(l - 1)] = SCC.eccm;
            SCC.xcml.resize(size_t(nl));
            SCC.xcml[size_t(l - 1)] = SCC.xcm;
        }
        SCC.sweeps[size_t(l - 1)] = SCC.iterations;
        if (SCC.status != 0) reached = std::min(reached, 1);
        if (SCC.status == 0 && FMOINF.nbody >= 2) {
            // The trimers of this layer that hold each pair, for the trimers' terms of the
            // properties.
            SCC.ntri3 = FMOINF.nbody >= 3 && (SCC.ml3 || SCC.charges) ? trimer_counts(l) : std::vector<double>{};
            edimer(l);
            if (k.dimchg != 0) efmoq(l);
            // The pairs as this layer left them, for the trimers of this layer's increments.
            if (SCC.ml3) {
                SCC.ediml.resize(size_t(nl));
                SCC.ediml[size_t(l - 1)] = SCC.edim;
                // A restart from this layer: the layers below ran nothing, their pairs are those of
                // $FMOEND, with the pairs they computed for their trimers read beside.
                for (int lb = 1; lb < l && l == laybeg; ++lb) restored_pairs(lb);
                SCC.xcdl.resize(size_t(nl));
                SCC.xcdl[size_t(l - 1)] = SCC.xcd;
            }
        } else if (FMOINF.nbody >= 2) {
            FMOINF.nbody = 1;
        }
        if (l == laybeg && laybeg > 1 && nbody >= 3 && SCC.status == 0) {
            trimer_table();
            lower_trimers(l);
        }
        if (FMOINF.nbody >= 3) {
            trimer_table();
            if (SCC.xct.empty())
                SCC.xct.assign(SCC.xcm.empty() || SCC.etri.empty() ? 0 : size_t(nf) * (nf - 1) * (nf - 2) / 3, 0.0);
            if (SCC.ecct.empty() && SCC.anycc && !SCC.etri.empty())
                SCC.ecct.assign(size_t(Scc::NCC) * size_t(nf) * (nf - 1) * (nf - 2) / 6, 0.0);
            etrimer(l);
        }
        // A restart is one of the first layer; the next layer starts from the orbitals this one
        // left (of the fragments whose basis stays) or from the guess.
        if (l < nl) FMOOPT.irest = 0, FMORUN.irstag = 0;
        if (!SCC.mmoml.empty()) SCC.mmoml[size_t(l - 1)] = SCC.mmom;
        if (EFPFMO.fmoefp_on == 1) EFP_FMO_HOOKS.efpfmoio(1);
        if (SCC.status != 0) break;
    }
    FMOOPT.irest = irest0, FMORUN.irstag = irstag0;
    std::copy_n(lay + nf, nf, lay);
    FMO_LAYER_STATUS = SCC.status;
    dft_layer(dft0);
    FMOINF.nbody = std::min(nbody, reached);
    FMORUN.istepf = 0;
    FMORUN.ifrun = FMORUN.jfrun = FMORUN.kfrun = 0;
    if (SCC.anycorr) correlation(true);
    WFNOPT.scftyp = scftyp0;
    RUNOPT.nevals = nevals;
    SCFOPT.accsel = accsel;
    OPTSCF = optscf;
    CASOPT = casopt;
    MCINP = mcinp;
    JACOBI = jacobi;
    QUDMC = qudmc;
    // With groups each n-mer's gradient is held by the master of the group that ran it.
    if (SCC.grad && groups()) {
        gpxj_scope(0);
        for (std::vector<double>* v :
             {&SCC.gmon, &SCC.g2, &SCC.g3, &SCC.gsep, &SCC.gpair, &SCC.npairs, &SCC.ntrims, &SCC.ntripair,
              &SCC.npairsu, &SCC.gmonu, &SCC.hasu})
            if (!v->empty()) pxj_gsumf(2416, v->data(), int64_t(v->size()));
        for (auto* vs : {&SCC.gmonl, &SCC.npairsl, &SCC.npairsul, &SCC.gmonul, &SCC.hasul, &SCC.ntrimsl,
                         &SCC.ntripairl, &SCC.gpairx})
            for (std::vector<double>& v : *vs) pxj_gsumf(2416, v.data(), int64_t(v.size()));
        gpxj_scope(1);
    }
    // Each n-mer's moments are held by the master of the group that ran it, zeros elsewhere.
    if (FMOKEY.nmom != 0 && groups()) {
        gpxj_scope(0);
        for (std::vector<double>* v : {&SCC.mmom, &SCC.dmom, &SCC.tmom})
            if (!v->empty()) pxj_gsumf(2416, v->data(), int64_t(v->size()));
        for (auto* vs : {&SCC.mmoml, &SCC.dmomx})
            for (std::vector<double>& v : *vs)
                if (!v.empty()) pxj_gsumf(2416, v.data(), int64_t(v.size()));
        gpxj_scope(1);
    }
    if (SCC.charges && groups()) {
        gpxj_scope(0);
        for (std::vector<double>* v : {&SCC.apop2, &SCC.apop3, &SCC.ct})
            if (!v->empty()) pxj_gsumf(2416, v->data(), int64_t(v->size()));
        gpxj_scope(1);
    }
    if (SCC.cube && groups()) {
        gpxj_scope(0);
        for (std::vector<double>* v : {&SCC.mgrid, &SCC.pgrid, &SCC.tgrid})
            if (!v->empty()) pxj_gsumf(2416, v->data(), int64_t(v->size()));
        gpxj_scope(1);
    }
    fmoprop();
    FMOOPT.resdim = resdim0;
    if (SCC.sparse && FMOKEY.frag0 != 0) {
        // The free monomer is fragment 1, its box the first.
        FmoZero& z = FMOZERO;
        std::copy_n(FMOSCUBE.ibox.begin(), 6, z.box.begin());
        z.boxlayer = fmo_i(FMO_LAYER)[0];
        z.boxvals.assign(SCC.mgrid.begin(), SCC.mgrid.begin() + box_points(z.box.data()));
        z.sparse = true;
    } else if (SCC.cube && FMOKEY.frag0 != 0) {
        FMOZERO.grid.assign(SCC.mgrid.begin(), SCC.mgrid.begin() + SCC.npts);
    } else if (SCC.sparse) {
        // One group a many-body level: the monomers' densities, then with the pairs' changes.
        std::vector<double> total(SCC.mgrid);
        const bool punch = master() && (!groups() || GPXJ.meglob == 0);
        if (punch) fwrite(6, "(/,1X,'Punching sparse cube data...')");
        for (int n = 1; n <= std::max(1, FMOINF.nbody); ++n) {
            if (n == 2)
                for (int64_t q = 0; q < SCC.npts; ++q) total[size_t(q)] += SCC.pgrid[size_t(q)];
            if (punch)
                makescube(1, 0, FMOINF.nbody == 0 ? 0 : n, fmo_i(FMO_LAYER), fmo_i(FMO_INDAT), fmo_d(FMO_ZANFMO),
                          fmo_d(FMO_CFMO), total.data(), FMOSCUBE.ioff.data(), FMOSCUBE.ibox.data(),
                          FMOSCUBE.maxbox.data());
        }
    } else if (SCC.cube) {
        std::vector<double> total(SCC.pgrid);
        if (FMOINF.nbody < 2) std::fill(total.begin(), total.end(), 0.0);
        for (size_t q = 0; q < SCC.tgrid.size(); ++q) total[q] += SCC.tgrid[q];
        for (int i = 0; i < nf; ++i)
            for (int64_t q = 0; q < SCC.npts; ++q) total[size_t(q)] += SCC.mgrid[size_t(SCC.npts * i + q)];
        if (master() && (!groups() || GPXJ.meglob == 0)) {
            fwrite(6, "(/,1X,'Punching cube data...')");
            makecube(0, FMOINF.nbody, FMOINF.natfmo, fmo_d(FMO_ZANFMO), fmo_d(FMO_CFMO), total.data());
        }
    }
    if (keep_last != 0) {
        std::vector<Monomer>& kept = PCM_KEPT[size_t(nl - 1)];
        for (int i = 1; i <= nf; ++i) {
            if (layer_of(i) < nl) continue;
            Monomer& k = kept[size_t(i - 1)];
            k = std::move(SCC.mon[size_t(i - 1)]);
            if (keep_last != 1)
                for (auto* v : {&k.d, &k.c, &k.eig, &k.q, &k.pop}) std::swap((*v)[0], (*v)[1]);
        }
    }
}

}  // namespace korvid
