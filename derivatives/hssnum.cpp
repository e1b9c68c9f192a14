// The semi-numerical Hessian: analytic gradients at geometries displaced along every Cartesian
// coordinate of the symmetry-unique atoms, differenced into force constants; the dipoles of the
// same points give the dipole derivatives. Every point goes to IRCDATA as a $VIB entry.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <functional>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "core/records/qmmm.h"
#include "core/daf.h"
#include "core/drivers.h"
#include "core/records/efp.h"
#include "core/records/pcm.h"
#include "core/records/froznc.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/linalg.h"
#include "core/run.h"
#include "derivatives/derivatives.h"
#include "derivatives/efp_hook.h"
#include "derivatives/hessian.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "input/contrl.h"
#include "input/efield.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "integrals/prcalc.h"
#include "properties/points.h"
#include "pxj/pxj.h"

namespace korvid {

// A frozen list in a Hessian run asks for a partial Hessian.
bool partial_hessian() { return RUNOPT.runtyp == "HESSIAN" && FROZNC.ifreez[1] != 0; }

namespace {
constexpr double kAngstrom = 0.52917724924;
}  // namespace

// The 3x3 matrix of operation k acting on Cartesian displacements: the p-function matrix or its
// transpose, whichever carries the atoms onto their images.
std::array<double, 9> displacement_matrix(int k) {
    std::array<double, 9> m{}, t{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            m[3 * r + c] = SYMSPD.ptr[r + 3 * c + 9 * (k - 1)];
            t[3 * c + r] = m[3 * r + c];
        }
    auto error = [&](const std::array<double, 9>& a) {
        double e = 0;
        const int nat = INFOA.nat;
        const int g1 = SYMTRY.mapctr[1][k];
        for (int i = 2; i <= nat; ++i) {
            const int gi = SYMTRY.mapctr[i][k];
            for (int r = 0; r < 3; ++r) {
                double v = 0;
                for (int c = 0; c < 3; ++c) v += a[3 * r + c] * (INFOA.c[i][c] - INFOA.c[1][c]);
                e += std::abs(INFOA.c[gi][r] - INFOA.c[g1][r] - v);
            }
        }
        return e;
    };
    return error(m) <= error(t) ? m : t;
}

bool is_symmetry_image(int i) {
    for (int k = 1; k <= SYMTRY.nt; ++k)
        if (SYMTRY.mapctr[i][k] > i) return true;
    return false;
}

namespace {

// A dictionary record copied whole to another; one never written is left alone.
void copy_record(int from, int to) {
    if (IOFILE.ioda[from] < 0) return;
    const int64_t len = DAIOLN.ifilen[from];
    std::vector<double> v(len);
    daread(IOFILE.idaf, IOFILE.dir(), v.data(), len, from, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), v.data(), len, to, 0);
}

void copy_pairs(std::initializer_list<std::pair<int, int>> pairs, bool back) {
    for (const auto& [a, b] : pairs) back ? copy_record(b, a) : copy_record(a, b);
}

}  // namespace

void ffsvmo(int mode) {
    copy_pairs({{15, 30}, {16, 32}}, mode >= 1);
    if (!(WFNOPT.scftyp == "RHF" || WFNOPT.scftyp == "MCSCF")) copy_pairs({{19, 31}, {20, 33}}, mode >= 1);
}

bool ffsv_civectors() { return WFNOPT.scftyp == "MCSCF" || WFNOPT.cityp == "GUGA"; }

void ffsvci(int mode) {
    constexpr int kSave = 17;
    const int civ = CIFILS.nft12;
    const int32_t dskwrk = PAR.dskwrk;
    PAR.dskwrk = 0;  // the master alone holds the copy
    if (!OPNNFT.iopen[size_t(kSave)]) seqopn(kSave, "CSFSAVE", "UNKNOWN", false, "UNFORMATTED");
    if (!OPNNFT.iopen[size_t(civ)]) seqopn(civ, "CIVECTR", "UNKNOWN", false, "UNFORMATTED");
    seqrew(civ);
    seqrew(kSave);
    std::vector<unsigned char> rec;
    if (mode == 0) {
        // A header of the record count and the longest record, then the records as they stand.
        std::vector<std::vector<unsigned char>> all;
        int64_t longest = 0;
        while (sqread_record(civ, rec)) {
            longest = std::max<int64_t>(longest, int64_t(rec.size()));
            all.push_back(rec);
        }
        const int64_t head[2] = {int64_t(all.size()), longest};
        sqwrit_parts(kSave, {{head, 16}});
        for (const auto& r : all) sqwrit_parts(kSave, {{r.data(), int64_t(r.size())}});
    } else if (sqread_record(kSave, rec) && rec.size() == 16) {
        int64_t head[2];
        std::memcpy(head, rec.data(), 16);
        for (int64_t k = 0; k < head[0] && sqread_record(kSave, rec); ++k)
            sqwrit_parts(civ, {{rec.data(), int64_t(rec.size())}});
    }
    seqrew(civ);
    seqrew(kSave);
    PAR.dskwrk = dskwrk;
}

void save_one_electron(bool restore) {
    copy_pairs({{45, 276}, {11, 277}, {12, 278}}, restore);
    if (std::string(WFNOPT.semi, 4) == "NONE") copy_pairs({{13, 279}}, restore);
}

namespace {

// Fragments displaced by the Hessian: all of them when they carry forces (POSITION not FIXED).
int hessian_fragments() { return EFPOTD.position != 0 ? FILELINKS.nfrg : 0; }
// Fragments without a QM region: their own energy and gradient.
bool fragments_alone() { return FILELINKS.nfrg > 0 && (INFOA.num == 0 || INFOA.nat == 0); }

// Each displaced fragment's translational gradient and torque after the 3 NAT atom components.
void fragment_columns(double* de, int nat, int nf) {
    for (int f = 1; f <= nf; ++f)
        for (int a = 0; a < 3; ++a) {
            de[3 * nat + 6 * (f - 1) + a] = FGRAD.force[f][a];
            de[3 * nat + 6 * (f - 1) + 3 + a] = FGRAD.torq[f][a];
        }
}

// The header of a point of a Hessian with fragments: the undisplaced geometry (ivib 0) or the
// displaced fragment, then the atoms and every massive multipole point of the fragments.
void efpeng_header(int ivib, int iatom, int icoord) {
    if (!PAR.maswrk) return;
    const int iw = IOFILE.iw, nat = INFOA.nat;
    if (ivib == 0) {
        fwrite(iw,
               "(1H1,9H     ATOM,I3,20X,20(1H-),/,9H    COORD,I3,20X,'UNDISPLACED GEOMETRY',/,9H      VIB,I3,20X,"
               "20(1H-))",
               0, 0, 0);
    } else {
        const int frag = (iatom - nat + 1) / 2;
        const bool trans = (iatom - nat) % 2 == 1;
        fwrite(iw,
               "(1H1,9H FRAGMENT,I3,20X,19(1H-),/,5X,A5,I3,20X,'NUCLEAR COORDINATES',/,9H      VIB,I3,20X,19(1H-))",
               frag, std::string(trans ? "TRANS" : "  ROT"), icoord, ivib);
    }
    if (nat > 0) {
        fwrite(iw, "(/,5X,'ATOM',17X,'X',19X,'Y',19X,'Z')");
        for (int i = 1; i <= nat; ++i)
            fwrite(iw, "(1X,A8,A2,3F20.10)", atom_name8(i), atom_name2(i), INFOA.c[i][0], INFOA.c[i][1], INFOA.c[i][2]);
    }
    fwrite(iw, "(/,1X,'COORDINATES OF FRAGMENT MULTIPOLE CENTERS (BOHR)',/,1X,'MULTIPOLE NAME',8X,'X',14X,'Y',14X,"
               "'Z',/,1X,60(1H-))");
    for (int f = 1, g = 0; f <= FRGINF.nfrag; ++f) {
        fwrite(iw, "(1X,'FRAGNAME=',A6)", FRAGMT.potential_name[f].str().substr(0, 6));
        for (int j = 0; j < FRGINF.n_mult_pts[f]; ++j) {
            ++g;
            if (FRGMSS.mult_mass[g] > 0)
                fwrite(iw, "(1X,A8,3F15.10)", EFMULT.mult_name[g].str().substr(0, 8), EFMULT.mult_xyz[g][0],
                       EFMULT.mult_xyz[g][1], EFMULT.mult_xyz[g][2]);
        }
    }
}

// Energy at the current geometry: the fragments' own for fragments alone, otherwise the wave
// function. A zero energy is a failed SCF; at the undisplaced point it ends the run.
void point_energy(int ivib, bool& converged) {
    FUNCT.e = 0;
    if (fragments_alone()) {
        DRIVER_STEPS.efsp();
        // energx arms the $VIB punch; without it the points of fragments alone never reached
        // IRCDATA, and the Hessian could not be restarted.
        FILELINKS.simdat9 = 1;
        return;
    }
    // With relaxed quantum-nucleus centres every point, the reference one included, is the energy
    // of the centres optimised at its classical geometry: a reference with the centres where the
    // input put them would not lie on the surface the displaced points sample.
    if (NEO_HESSIAN.on && NEO_HESSIAN.relax)
        NEO_HESSIAN.relax_centres();
    else
        HESSIAN_STEPS.energx();
    if (FUNCT.e == 0) {
        converged = false;
        if (ivib == 0 && !(RUNOPT.exetyp == "CHECK")) {
            if (PAR.maswrk) {
                if (FILELINKS.nfrg > 0)
                    fwrite(IOFILE.iw, "(/,/,1X,'*** NO FORCE FIELD, THE SCF DID NOT CONVERGE AT THE',' VIB 0 POINT')");
                else
                    lwrite(IOFILE.iw, " *** NO FORCE FIELD, SCF DOES NOT CONVERGE AT VIB0 POINT");
            }
            abrt();
        }
    }
}

// The dipole of the current wave function (zero for fragments alone).
void point_dipole(double* dipole) {
    if (fragments_alone()) {
        for (int a = 0; a < 3; ++a) dipole[a] = 0;
        return;
    }
    const int32_t keep = OUTPUT.nprint;
    OUTPUT.nprint = -5;
    if (!(RUNOPT.exetyp == "CHECK")) elmomc();
    OUTPUT.nprint = keep;
    for (int a = 0; a < 3; ++a) dipole[a] = XYZPRP.dm[a];
}

// Energy, gradient and dipole at the current geometry; the gradient of the ncoord coordinates
// (atoms, then the displaced fragments' translations and rotations) in FUNCT.
void valfor(int ncoord, int ivib, int iatom, int icoord, bool& converged, double* dipole) {
    const int nat = INFOA.nat, nf = hessian_fragments();
    if (PAR.maswrk && ivib > 0 && OUTPUT.nprint != -5 && iatom <= nat) {
        fwrite(IOFILE.iw,
               "(1H1,7H   ATOM,I3,/,40X,19(1H-),/,8H   COORD,I3,29X,19HNUCLEAR COORDINATES,/,40X,19(1H-),/,8H     "
               "VIB,I3,/,/,22X,5H ATOM,13X,1HX,14X,1HY,14X,1HZ,/)",
               iatom, icoord, ivib);
    }
    if (FILELINKS.nfrg > 0 && (ivib == 0 || iatom > nat)) efpeng_header(ivib, iatom, icoord);
    for (int k = 1; k <= ncoord; ++k) FUNCT.de[k] = 0;
    // A displaced point starts from the reference orbitals the caller has put back in record 15.
    point_energy(ivib, converged);
    for (int k = 1; k <= ncoord; ++k) FUNCT.de[k] = 0;
    if (NEO_HESSIAN.on && NEO_HESSIAN.relax) NEO_HESSIAN.freeze_centres();
    if (fragments_alone())
        DRIVER_STEPS.efgrad();
    else
        HESSIAN_STEPS.hfgrad();
    if (FELOPT.qmmm != 0 && !fragments_alone() && MM_HOOKS.toys) MM_HOOKS.toys();
    fragment_columns(&FUNCT.de[1], nat, nf);
    for (int k = 1; k <= ncoord; ++k)
        if (std::abs(FUNCT.de[k]) < 1e-8) FUNCT.de[k] = 0;
    point_dipole(dipole);
}

bool find_vib() {
    int32_t ieof = 0;
    if (PAR.maswrk) card_rewind(IOFILE.ir);
    fndgrp(IOFILE.ir, Word8(" $VIB   "), ieof);
    return ieof == 0;
}

// One $VIB entry, read on the master and shared: false at the group's end card.
bool rdvib(int ncoord, int ivib, int iatom, int icoord, double& e, double* g, double* d) {
    int32_t status = 0;  // 0 entry, 1 end of group, 2 stop
    std::vector<double> buf(ncoord + 4, 0.0);
    if (PAR.maswrk) {
        const int iw = IOFILE.iw;
        std::string card;
        if (!card_read_line(IOFILE.ir, card)) {
            fwrite(iw, "(1X,'**** ERROR, UNEXPECTED END OF FILE READING $VIB GROUP')");
            status = 2;
        } else {
            card = card_image(card);
            std::string head = card.substr(0, 8);
            for (char& c : head) c = char(std::toupper(static_cast<unsigned char>(c)));
            if (head == " $END   ") {
                status = 1;
            } else {
                std::string word;
                int32_t jvib = 0, jatom = 0, jcoord = 0;
                double en = 0;
                if (!fread_record(card, "(A8,6X,I4,7X,I4,8X,I4,3X,F20.10)", {&word, &jvib, &jatom, &jcoord, &en})) {
                    fwrite(iw, "(1X,'**** ERROR, READING $VIB GROUP.')");
                    status = 2;
                } else if (jvib != ivib || jatom != iatom || jcoord != icoord) {
                    fwrite(iw,
                           "(1X,'**** ERROR, EXPECTING IVIB,IATOM,ICOORD=',3I10,/,20X,'GOT JVIB,JATOM,JCOORD=',3I10,/,"
                           "1X,'INSPECT YOUR $VIB GROUP.')",
                           ivib, iatom, icoord, jvib, jatom, jcoord);
                    status = 2;
                } else {
                    fwrite(iw, "(1X,'IVIB=',I4,' IATOM=',I4,' ICOORD=',I4,' E=',F20.10)", jvib, jatom, jcoord, en);
                    buf[0] = en;
                    auto values = [&](double* out, int count) {
                        for (int k = 0; k < count; k += 5) {
                            double v[5] = {0, 0, 0, 0, 0};
                            if (!card_read_line(IOFILE.ir, card) ||
                                !fread_record(card_image(card), "(5E16.9)", {std::span<double>(v, 5)}))
                                return false;
                            for (int m = 0; m < 5 && k + m < count; ++m) out[k + m] = v[m];
                        }
                        return true;
                    };
                    if (!values(&buf[1], ncoord) || !values(&buf[1 + ncoord], 3)) {
                        fwrite(iw, "(1X,'**** ERROR, UNEXPECTED END OF FILE READING $VIB GROUP')");
                        status = 2;
                    }
                }
            }
        }
    }
    if (PAR.nproc > 1) pxj_bcast(1720, 'I', &status, 1, 0);
    if (status == 2) abrt();
    if (status == 1) return false;
    if (PAR.nproc > 1) pxj_bcast(1721, 'F', buf.data(), ncoord + 4, 0);
    e = buf[0];
    for (int k = 0; k < ncoord; ++k) g[k] = buf[1 + k];
    for (int a = 0; a < 3; ++a) d[a] = buf[1 + ncoord + a];
    return true;
}

// The master's clock decides for every process: true when the run must stop before the next
// displaced point (the time is used up, or less is left than the average point has taken).
bool no_time_for_next_point(double t0, int done) {
    int32_t stop = 0;
    if (PAR.maswrk) {
        double t = 0;
        tsecnd(t);
        stop = t >= RESTAR.timlim || (done > 0 && RESTAR.timlim - t < (t - t0) / done);
    }
    if (PAR.nproc > 1) pxj_bcast(1722, 'I', &stop, 1, 0);
    if (stop && PAR.maswrk)
        fwrite(IOFILE.iw,
               "(/,/,1X,'*** INTERNAL TIME LIMIT REACHED ****',/,1X,'THERE IS NOT ENOUGH TIME LEFT TO START THE NEXT',"
               "' NUMERICAL DISPLACEMENT.',/,1X,'THIS RUN MUST BE RESTARTED WITH A $VIB GROUP.',/,/)");
    return stop != 0;
}

}  // namespace

void symfcm(double* h, const double* g0, int ncoord, int nat, double vibsiz, int nvib) {
    const int n = ncoord;
    if (nvib != 2)
        for (int k = 0; k < n; ++k)
            for (int r = 0; r < n; ++r) h[r + size_t(k) * n] -= g0[r];
    const double f = 1.0 / (nvib * vibsiz);
    for (size_t i = 0; i < size_t(n) * n; ++i) h[i] *= f;
    if (SYMTRY.nt > 1) {
        std::vector<char> filled(size_t(nat + 1) * (nat + 1), 0);
        for (int i = 1; i <= nat; ++i)
            for (int j = 1; j <= nat; ++j) filled[i + size_t(j) * (nat + 1)] = !is_symmetry_image(j);
        std::vector<std::array<double, 9>> rm(SYMTRY.nt + 1);
        for (int k = 1; k <= SYMTRY.nt; ++k) rm[k] = displacement_matrix(k);
        for (int j = 1; j <= nat; ++j)
            for (int i = 1; i <= nat; ++i) {
                if (filled[i + size_t(j) * (nat + 1)]) continue;
                for (int k = 1; k <= SYMTRY.nt; ++k) {
                    const int gi = SYMTRY.mapctr[i][k], gj = SYMTRY.mapctr[j][k];
                    if (!filled[gi + size_t(gj) * (nat + 1)]) continue;
                    const auto& R = rm[k];
                    // H_ij = R^T H_(gi,gj) R
                    for (int a = 0; a < 3; ++a)
                        for (int b = 0; b < 3; ++b) {
                            double s = 0;
                            for (int c = 0; c < 3; ++c)
                                for (int d = 0; d < 3; ++d)
                                    s += R[3 * c + a] * h[3 * (gi - 1) + c + size_t(3 * (gj - 1) + d) * n] * R[3 * d + b];
                            h[3 * (i - 1) + a + size_t(3 * (j - 1) + b) * n] = s;
                        }
                    filled[i + size_t(j) * (nat + 1)] = 1;
                    break;
                }
            }
    }
    for (int c = 0; c < n; ++c)
        for (int r = 0; r < c; ++r) {
            const double v = 0.5 * (h[r + size_t(c) * n] + h[c + size_t(r) * n]);
            h[r + size_t(c) * n] = h[c + size_t(r) * n] = v;
        }
    // Frozen coordinates: their rows and columns vanish but for a tiny diagonal.
    for (int f = 1; f <= n; ++f) {
        if (!frozen_component(f)) continue;
        for (int k = 0; k < n; ++k) h[f - 1 + size_t(k) * n] = h[k + size_t(f - 1) * n] = 0;
        h[f - 1 + size_t(f - 1) * n] = 1.0e-08;
    }
}

void symddm(double* dd, int nat) {
    if (SYMTRY.nt > 1) {
        std::vector<char> known(nat + 1, 0);
        for (int i = 1; i <= nat; ++i) known[i] = !is_symmetry_image(i);
        std::vector<std::array<double, 9>> rm(SYMTRY.nt + 1);
        for (int k = 1; k <= SYMTRY.nt; ++k) rm[k] = displacement_matrix(k);
        for (int i = 1; i <= nat; ++i) {
            if (!known[i] || is_symmetry_image(i)) continue;
            for (int k = 1; k <= SYMTRY.nt; ++k) {
                const int gi = SYMTRY.mapctr[i][k];
                if (known[gi]) continue;
                const auto& R = rm[k];
                // D(dipole a, coordinate b) of atom i sits at dd[9(i-1) + 3b + a].
                for (int a = 0; a < 3; ++a)
                    for (int b = 0; b < 3; ++b) {
                        double s = 0;
                        for (int c = 0; c < 3; ++c)
                            for (int d = 0; d < 3; ++d) s += R[3 * a + c] * dd[9 * (i - 1) + 3 * d + c] * R[3 * b + d];
                        dd[9 * (gi - 1) + 3 * b + a] = s;
                    }
                known[gi] = 1;
            }
        }
    }
    for (int k = 0; k < 9 * nat; ++k)
        if (std::abs(dd[k]) < 1e-9) dd[k] = 0;
}


namespace {

// A displaced fragment point of the Hessian: step ivib, fragment f (from 1), translation (rot
// false) or rotation, component icoord (1 to 3). Its IATOM is that of the $VIB entries.
struct FragmentPoint {
    int ivib = 1, frag = 1, icoord = 1;
    bool rot = false;
    int iatom(int nat) const { return nat + 2 * (frag - 1) + (rot ? 2 : 1); }
    int column(int nat) const { return 3 * nat + 6 * (frag - 1) + (rot ? 3 : 0) + icoord - 1; }
};

std::vector<FragmentPoint> fragment_walk(int nvib, int nf) {
    std::vector<FragmentPoint> pts;
    for (int ivib = 1; ivib <= nvib; ++ivib)
        for (int f = 1; f <= nf; ++f)
            for (int r = 0; r < 2; ++r)
                for (int c = 1; c <= 3; ++c) pts.push_back({ivib, f, c, r == 1});
    return pts;
}

// The rigid move of a point, or its undoing.
void move_fragment(const FragmentPoint& p, double step, double sign) {
    double t[3] = {0, 0, 0}, th[3] = {0, 0, 0};
    (p.rot ? th : t)[p.icoord - 1] = sign * step;
    EFP_GRADIENT.move(p.frag, t, th);
}

// The closed-shell path that leaves the two-electron gradients of all fragment points to one
// pass over the quartets: an RHF wave function and nothing beyond its own gradient terms.
bool special_rhf_path(int nf) {
    if (nf == 0 || INFOA.nat == 0 || INFOA.num == 0) return false;
    return WFNOPT.scftyp == "RHF" && WFNOPT.cityp == "NONE" && WFNOPT.dfttyp == "NONE" && WFNOPT.mplevl == 0 &&
           WFNOPT.tddft == "NONE" && std::string(WFNOPT.semi, 4) == "NONE" && PCMPAR.ipcm == 0 &&
           RUNOPT.numgrd == 0 && EFLDC.ifield == 0;
}

// The fragment part of a semi-numerical Hessian: its points, their completion flags, the store of
// a finished column into the force constants, and the saved points of the one-pass route.
struct FragmentHessian {
    int nat = 0, nf = 0, ncoord = 0, nvib = 1;
    double vibsiz = 0;
    bool special = false, alone = false, civectors = false;
    std::function<void(int, int, const double*, const double*)> store;
    std::vector<FragmentPoint> walk;
    std::vector<char> complete;
    struct Saved {
        size_t point;
        std::vector<double> density, grad;
        double e, dip[3];
        // The exchange-repulsion response density of second-model fragments (empty without).
        std::vector<double> response;
    };
    std::vector<Saved> saved;
};

// The energy of a displaced fragment point with its header.
void efpeng(int ivib, int iatom, int icoord, bool& converged) {
    efpeng_header(ivib, iatom, icoord);
    point_energy(ivib, converged);
}

// A gradient column: the QM atoms' gradient of record 3 (none for fragments alone), then each
// fragment's translational gradient and torque.
void grdsav(double* column, int nat, int nf, bool alone) {
    if (!alone && nat > 0) daread(IOFILE.idaf, IOFILE.dir(), column, 3 * int64_t(nat), 3, 0);
    fragment_columns(column, nat, nf);
}

// The fragment points and their restart: the points read from $VIB are stored and marked done;
// one stored with energy 0 is computed again when the recalculation switch is on. Returns the
// count of points still to compute. Frozen coordinates in $STATPT leave the fragments in place.
int efprst(FragmentHessian& fh, bool& restart, bool redovb, bool& converged) {
    fh.walk = FROZNC.ifreez[1] != 0 ? std::vector<FragmentPoint>{} : fragment_walk(fh.nvib, fh.nf);
    fh.complete.assign(fh.walk.size(), 0);
    int nftodo = int(fh.walk.size());
    double dip[3];
    if (restart)
        for (size_t p = 0; p < fh.walk.size(); ++p) {
            const FragmentPoint& fp = fh.walk[p];
            double e = 0;
            if (!rdvib(fh.ncoord, fp.ivib, fp.iatom(fh.nat), fp.icoord, e, &FUNCT.de[1], dip)) {
                restart = false;
                break;
            }
            if (std::abs(e) >= 1.0e-6 || !redovb) {
                FUNCT.e = e;
                if (e == 0) converged = false;
                puvib(4, IOFILE.iw, 1, fh.ncoord, fp.ivib, fp.iatom(fh.nat), fp.icoord, e, &FUNCT.de[1], dip);
                fh.store(fp.column(fh.nat), fp.ivib, &FUNCT.de[1], dip);
                fh.complete[p] = 1;
                --nftodo;
            } else {
                fwrite(IOFILE.iw, "(1X,'MUST RECALCULATE GRADIENT FOR THIS POINT SINCE THE',/,1X,"
                                  "'ENERGY WAS NOT CONVERGED IN THE PREVIOUS RUN.')");
            }
        }
    if (nftodo < 0) {
        if (PAR.maswrk) lwrite(IOFILE.iw, " WRONG VALUE FOR NFTODO");
        abrt();
    }
    return nftodo;
}

// The walk over the fragment points still to compute: move the fragment, its energy and gradient
// (complete, or on the one-pass route the one-electron and fragment terms with the density kept
// for later), move it back and restore the reference orbitals.
void efpvib(FragmentHessian& fh, bool& converged, const std::function<void()>& after_point) {
    const int nat = fh.nat;
    const int64_t l2 = int64_t(INFOA.num) * (INFOA.num + 1) / 2;
    double dip[3];
    fh.saved.clear();
    for (size_t p = 0; p < fh.walk.size(); ++p) {
        if (fh.complete[p]) continue;
        const FragmentPoint& fp = fh.walk[p];
        const int iatom = fp.iatom(nat);
        move_fragment(fp, fh.vibsiz, fp.ivib == 1 ? 1.0 : -1.0);
        if (fh.special) {
            efpeng(fp.ivib, iatom, fp.icoord, converged);
            point_dipole(dip);
            stvder();
            // The next point's energy starts afresh, not at the two-electron gradient.
            RESTAR.irest = 0;
            FragmentHessian::Saved sv{p, std::vector<double>(l2), std::vector<double>(fh.ncoord, 0.0), FUNCT.e,
                                      {dip[0], dip[1], dip[2]}, {}};
            daread(IOFILE.idaf, IOFILE.dir(), sv.density.data(), l2, 16, 0);
            // The point's exchange repulsion answers its own orbitals: its two-electron terms need
            // the response density that stvder left beside the density.
            if (PAULMO.total_lmo > 0) {
                sv.response.resize(size_t(l2));
                daread(IOFILE.idaf, IOFILE.dir(), sv.response.data(), l2, 79, 0);
            }
            grdsav(sv.grad.data(), nat, fh.nf, fh.alone);
            fh.saved.push_back(std::move(sv));
        } else {
            valfor(fh.ncoord, fp.ivib, iatom, fp.icoord, converged, dip);
            fh.store(fp.column(nat), fp.ivib, &FUNCT.de[1], dip);
            puvib(4, IOFILE.iw, 1, fh.ncoord, fp.ivib, iatom, fp.icoord, FUNCT.e, &FUNCT.de[1], dip);
        }
        move_fragment(fp, fh.vibsiz, fp.ivib == 1 ? -1.0 : 1.0);
        if (!fh.alone) ffsvmo(fp.ivib);
        if (fh.civectors) ffsvci(1);
        after_point();
    }
}

// The one-pass route's end: the two-electron gradients of every saved point (efjkd), then each
// point punched and stored as its force-constant column.
void efpgrd(FragmentHessian& fh) {
    if (fh.saved.empty()) return;
    std::vector<const double*> dens(fh.saved.size()), resp(fh.saved.size(), nullptr);
    std::vector<double*> cols(fh.saved.size());
    bool response = false;
    for (size_t s = 0; s < fh.saved.size(); ++s) {
        dens[s] = fh.saved[s].density.data();
        cols[s] = fh.saved[s].grad.data();
        if (!fh.saved[s].response.empty()) resp[s] = fh.saved[s].response.data(), response = true;
    }
    efjkd(int(fh.saved.size()), dens.data(), cols.data(), fh.ncoord, response ? resp.data() : nullptr);
    for (FragmentHessian::Saved& sv : fh.saved) {
        const FragmentPoint& fp = fh.walk[sv.point];
        for (double& v : sv.grad)
            if (std::abs(v) < 1.0e-8) v = 0;
        FUNCT.e = sv.e;
        puvib(4, IOFILE.iw, 1, fh.ncoord, fp.ivib, fp.iatom(fh.nat), fp.icoord, sv.e, sv.grad.data(), sv.dip);
        fh.store(fp.column(fh.nat), fp.ivib, sv.grad.data(), sv.dip);
    }
    fh.saved.clear();
}

}  // namespace

void hssnum(double* h, double* dd, int n, int nvib, double vibsiz, bool& converged, bool redovb) {
    const int nat = INFOA.nat, n3 = 3 * nat, nf = hessian_fragments(), ncoord = n3 + 6 * nf;
    const int iw = IOFILE.iw;
    if (n != ncoord) {
        if (PAR.maswrk) lwrite(iw, "HSSNUM: FORCE CONSTANT MATRIX OF", n, "COORDINATES FOR", ncoord);
        abrt();
    }
    converged = true;
    const bool special = special_rhf_path(nf);
    if (special) {
        if (PAR.maswrk)
            fwrite(iw, "(/,1X,'SPECIAL CODE WILL BE USED FOR RHF + FRAGMENT DISPLACEMENTS:',/,1X,'THEIR TWO-ELECTRON',"
                       "' GRADIENTS ARE DONE IN ONE PASS AFTER ALL WAVE FUNCTIONS.')");
        // Found now rather than after every displaced wave function.
        int lmax = 0;
        baschk(lmax);
        if (lmax > 3) {
            if (PAR.maswrk) lwrite(iw, "EFP INTEGRALS ARE SPDF FUNCTIONS ONLY");
            abrt();
        }
    }
    if (PAR.maswrk) {
        seqopn(4, "IRCDATA", "UNKNOWN", false, "FORMATTED");
        std::vector<std::string> title;
        for (int i = 1; i <= 10; ++i) title.push_back(std::string(RUNLAB.title[i].str()).substr(0, 8));
        fwrite(4, "('ENERGY/GRADIENT/DIPOLE RESTART DATA FOR RUNTYP=HESSIAN',/,10A8)", title);
    }
    bool restart = find_vib();
    if (restart && PAR.maswrk)
        fwrite(iw, "(/,5X,'A $VIB GROUP WAS FOUND IN YOUR INPUT.',/,5X,'THEREFORE, THIS IS A NUMERICAL HESSIAN RESTART.')");
    double d0[3], dip[3];
    valfor(ncoord, 0, 0, 0, converged, d0);
    std::vector<double> g0(FUNCT.de.begin() + 1, FUNCT.de.begin() + 1 + ncoord);
    double e0 = FUNCT.e;
    // The reference geometry with its optimised centres: a displaced point moves the centres too,
    // so it is put back whole.
    const bool neo_relax = NEO_HESSIAN.on && NEO_HESSIAN.relax;
    std::vector<double> c0;
    if (neo_relax)
        for (int i = 1; i <= nat; ++i)
            for (int k = 0; k < 3; ++k) c0.push_back(INFOA.c[i][k]);
    // The nuclear orbitals of the reference too: every displaced point starts from them, whatever
    // points were computed or read before it.
    if (neo_relax && NEO_HESSIAN.keep_nuclear) NEO_HESSIAN.keep_nuclear(false);
    if (restart) {
        find_vib();
        if (PAR.maswrk) fwrite(iw, "(/,5X,'READING $VIB RESTART DATA FROM $VIB CARDS...')");
        if (!rdvib(ncoord, 0, 0, 0, e0, g0.data(), d0)) {
            if (PAR.maswrk) lwrite(iw, "PROBLEM EXTRACTING VIB0 GRADIENT");
            abrt();
        }
        FUNCT.e = e0;
    }
    // The undisplaced fragments' gradients, given back at the end.
    std::vector<double> fgrol(6 * size_t(nf));
    for (int f = 0; f < nf; ++f)
        for (int a = 0; a < 3; ++a) {
            fgrol[6 * f + a] = FGRAD.force[f + 1][a];
            fgrol[6 * f + 3 + a] = FGRAD.torq[f + 1][a];
        }
    const bool alone = fragments_alone();
    const auto enrgys = ENRGYS;
    if (!alone) {
        ffsvmo(0);
        save_one_electron(false);
    }
    const bool civectors = !alone && ffsv_civectors();
    if (civectors) ffsvci(0);
    if (PAR.maswrk) {
        fwrite(iw, "(/,1X,'THE VIB 0 GEOMETRY GRADIENT IS')");
        egout(g0.data(), nat);
    }
    puvib(4, iw, restart ? 1 : 0, ncoord, 0, 0, 0, e0, g0.data(), d0);
    std::fill(h, h + size_t(n) * n, 0.0);
    std::fill(dd, dd + 3 * size_t(n), 0.0);
    if (RUNOPT.exetyp == "CHECK") {
        for (int k = 0; k < n; ++k) h[k + size_t(k) * n] = k + 1;
    } else {
        const int32_t keep_print = OUTPUT.nprint;
        OUTPUT.nprint = -5;
        double t0 = 0;
        tsecnd(t0);
        int done = 0;
        // The points written so far stay in IRCDATA for the $VIB restart.
        auto out_of_time = [&] {
            if (!no_time_for_next_point(t0, done)) return;
            if (PAR.maswrk) seqclo(4, "KEEP");
            abrt();
        };
        out_of_time();
        const int32_t nt = SYMTRY.nt;
        const double step = nvib * vibsiz * kAngstrom;
        // One displaced point's gradient column and dipole into the force constants.
        auto store = [&](int k, int ivib, const double* grad, const double* d) {
            for (int r = 0; r < ncoord; ++r) h[r + size_t(k) * n] += (ivib == 1 ? 1 : -1) * grad[r];
            for (int a = 0; a < 3; ++a) {
                double& v = dd[3 * size_t(k) + a];
                if (nvib == 1) v = (d[a] - d0[a]) / step;
                else if (ivib == 1) v = d[a];
                else v = (v - d[a]) / step;
            }
        };
        symoff();
        // The entries of the points met so far, in loop order: a computed point whose centre search
        // reads $STATPT leaves the input elsewhere, and a restart that goes on reading $VIB must
        // find its place again.
        std::vector<std::array<int, 3>> met;
        auto reposition = [&] {
            if (PAR.maswrk) fwrite(iw, "(/,1X,'REPOSITIONING TO THE CORRECT POINT IN $VIB GROUP...')");
            if (!find_vib()) abrt();
            double e = 0, dsk[3];
            std::vector<double> gsk(ncoord);
            if (!rdvib(ncoord, 0, 0, 0, e, gsk.data(), dsk)) {
                if (PAR.maswrk) lwrite(iw, "REPOS TO VIB0 PROBLEM");
                abrt();
            }
            for (const auto& m : met)
                if (!rdvib(ncoord, m[0], m[1], m[2], e, gsk.data(), dsk)) {
                    if (PAR.maswrk) lwrite(iw, "VIB REPOSITION PROBLEM");
                    abrt();
                }
            if (PAR.maswrk) fwrite(iw, "(1X,'CORRECT POSITION IN $VIB GROUP IS NOW RELOCATED.')");
        };
        for (int ivib = 1; ivib <= nvib; ++ivib)
            for (int iatom = 1; iatom <= nat; ++iatom) {
                if (nt > 1 && [&] {
                        for (int k = 1; k <= nt; ++k)
                            if (SYMTRY.mapctr[iatom][k] > iatom) return true;
                        return false;
                    }())
                    continue;
                // An atom with a frozen component is not displaced (a partial Hessian).
                if (frozen_component(3 * iatom - 2) || frozen_component(3 * iatom - 1) || frozen_component(3 * iatom))
                    continue;
                // Quantum-nucleus centres follow the classical atoms instead.
                if (neo_relax && NEO_HESSIAN.is_centre(iatom)) continue;
                for (int icoord = 1; icoord <= 3; ++icoord) {
                    const int k = 3 * (iatom - 1) + icoord - 1;
                    const double disp = ivib == 1 ? vibsiz : -vibsiz;
                    bool compute = true;
                    if (restart) {
                        double e = 0;
                        if (!rdvib(ncoord, ivib, iatom, icoord, e, &FUNCT.de[1], dip)) {
                            restart = false;
                        } else if (std::abs(e) < 1e-6 && redovb) {
                            if (PAR.maswrk)
                                fwrite(iw,
                                       "(1X,'RECALCULATING THE GRADIENT FOR THIS POINT SINCE THE',' ENERGY WAS',/,1X,"
                                       "'NOT CONVERGED IN THE PREVIOUS RUN')");
                        } else {
                            FUNCT.e = e;
                            if (e == 0) converged = false;
                            compute = false;
                        }
                    }
                    if (compute) {
                        if (neo_relax && NEO_HESSIAN.keep_nuclear) NEO_HESSIAN.keep_nuclear(true);
                        INFOA.c[iatom][icoord - 1] += disp;
                        valfor(ncoord, ivib, iatom, icoord, converged, dip);
                        ffsvmo(ivib);
                        if (civectors) ffsvci(1);
                        if (neo_relax) {
                            for (int i = 1; i <= nat; ++i)
                                for (int q = 0; q < 3; ++q) INFOA.c[i][q] = c0[3 * (i - 1) + q];
                        } else {
                            INFOA.c[iatom][icoord - 1] -= disp;
                        }
                    }
                    puvib(4, iw, 1, ncoord, ivib, iatom, icoord, FUNCT.e, &FUNCT.de[1], dip);
                    met.push_back({ivib, iatom, icoord});
                    if (compute && restart && neo_relax) reposition();
                    if (compute) {
                        ++done;
                        out_of_time();
                    }
                    store(k, ivib, &FUNCT.de[1], dip);
                }
            }

        // The fragments, each as a rigid body: three translations and three rotations about its
        // centre of mass, after the atoms.
        FragmentHessian fh;
        fh.nat = nat, fh.nf = nf, fh.ncoord = ncoord, fh.nvib = nvib, fh.vibsiz = vibsiz;
        fh.special = special, fh.alone = alone, fh.civectors = civectors;
        fh.store = store;
        efprst(fh, restart, redovb, converged);
        efpvib(fh, converged, [&] {
            ++done;
            if (!special) out_of_time();
        });
        efpgrd(fh);
        symon();
        OUTPUT.nprint = keep_print;
        if (!alone) {
            ffsvmo(3);
            save_one_electron(true);
        }
        if (civectors) ffsvci(1);
        // Each displaced point's coupling step left the B matrix of its own geometry.
        if (FELOPT.qmmm != 0 && MM_HOOKS.bmatrix) MM_HOOKS.bmatrix();
        symfcm(h, g0.data(), ncoord, nat, vibsiz, nvib);
        // The centres are no coordinates of the surface: zero rows and columns.
        for (int a = 1; a <= nat && neo_relax; ++a)
            if (NEO_HESSIAN.is_centre(a))
                for (int q = 3 * (a - 1); q < 3 * a; ++q)
                    for (int k = 0; k < n3; ++k) h[q + size_t(k) * n] = h[k + size_t(q) * n] = 0;
        // Fragments left in place by frozen coordinates: their rows and columns as those of
        // frozen atoms.
        if (FROZNC.ifreez[1] != 0)
            for (int f = n3; f < ncoord; ++f) {
                for (int k = 0; k < n; ++k) h[f + size_t(k) * n] = h[k + size_t(f) * n] = 0;
                h[f + size_t(f) * n] = 1.0e-08;
            }
        symddm(dd, nat);
    }
    FUNCT.e = e0;
    for (int k = 0; k < ncoord; ++k) FUNCT.de[k + 1] = g0[k];
    for (int f = 0; f < nf; ++f)
        for (int a = 0; a < 3; ++a) {
            FGRAD.force[f + 1][a] = fgrol[6 * f + a];
            FGRAD.torq[f + 1][a] = fgrol[6 * f + 3 + a];
        }
    ENRGYS = enrgys;
    dawrit(IOFILE.idaf, IOFILE.dir(), &ENRGYS.w[1], 115, 2, 0);
    if (nat > 0) {
        std::vector<double> g3(g0.begin(), g0.begin() + n3);
        if (partial_hessian())
            for (int k = 1; k <= n3; ++k)
                if (frozen_component(k)) g3[k - 1] = 0;
        for (int a = 1; a <= nat && neo_relax; ++a)
            if (NEO_HESSIAN.is_centre(a))
                for (int q = 3 * (a - 1); q < 3 * a; ++q) g3[q] = 0;
        dawrit(IOFILE.idaf, IOFILE.dir(), g3.data(), n3, 3, 0);
    }
    dawrit(IOFILE.idaf, IOFILE.dir(), h, int64_t(n) * n, 4, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), dd, 3 * int64_t(n), 34, 0);
    if (PAR.maswrk) {
        seqclo(4, "KEEP");
        fwrite(iw, "(' ...... END OF NUMERICAL HESSIAN CALCULATION ......')");
    }
    timit(1);
}

int hssnum_coordinates() { return 3 * INFOA.nat + 6 * hessian_fragments(); }

}  // namespace korvid
