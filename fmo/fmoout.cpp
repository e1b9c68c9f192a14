// The header of a fragment run: the size of the system and, in words, every option of $FMO and
// $FMOPRP that changes the method.
#include <algorithm>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/pcm.h"
#include "core/run.h"
#include "fmo/fmo_internal.h"

namespace korvid {

namespace {

// Option texts are indented by four columns, while head puts a blank line before a section title
// and indents it by one.
void line(std::string_view text) { fwrite(6, "(4X,A)", text); }
void head(std::string_view text) { fwrite(6, "(/,1X,A)", text); }

// The per-layer values of one method line: integers as (1X,I2,5X), words as A8.
std::string ints8(const int32_t* v, int n) {
    std::string s;
    for (int l = 0; l < n && l < 8; ++l) s += fformat("(1X,I2,5X)", {v[l]});
    return s;
}
std::string words8(const Word8* v, int n) {
    std::string s;
    // Takes all eight characters, trailing blanks included, since the blanks keep the columns
    // aligned.
    for (int l = 0; l < n && l < 8; ++l) s += std::string(v[l].c, 8);
    return s;
}

}  // namespace

// Lists each element of the system once, in the order in which its first atom appears. The radii
// are indexed by atomic number and multiplied by FMO_BOHR to match the Angstrom heading.
void vdwrout(const double* zan, const double* radii) {
    fwrite(6, "(4X,'Van der Waals radii in Angstrom are:')");
    std::vector<bool> seen(NELEM + 1, false);
    for (int a = 0; a < FMOINF.natfmo; ++a) {
        // The 0.1 protects the truncation to an integer: a charge stored as 7.9999 still gives 8.
        const int z = int(zan[a] + 0.1);
        // The range test must come before seen is indexed. A centre without charge gives z = 0 and
        // gets no line.
        if (z < 1 || z > NELEM || seen[size_t(z)]) continue;
        seen[size_t(z)] = true;
        std::string lab = element_label(z);
        // The label is padded or cut to three characters, the width of the A3 field.
        lab.resize(3, ' ');
        fwrite(6, "(7X,'R(',A3,')=',F8.4)", lab, radii[z] * FMO_BOHR);
    }
}

// Reports options and changes none of them. It takes them from FMOOPT, FMOKEY and the other
// records, from arrays in the pool and, for values the records do not supply here, from the
// argument a, so all of these must be filled before the call. Many options print nothing when they
// are off, so a missing line is itself information.
void fmoout(const FmooutArgs& a) {
    const Fmoopt& o = FMOOPT;
    const FmoKeys& k = FMOKEY;
    const int nfrag = FMOINF.nfg, nl = FMOINF.nlayer, nbody = FMOINF.nbody;

    fwrite(6, "(/,1X,71('-'),/,18X,'The Fragment Molecular Orbital (FMO) method.')");
    // frag0 steers two lines: below 2 this description is printed, and above 0 the free monomer
    // line further down. A value of 1 therefore gives both.
    if (a.frag0 < 2)
        fwrite(6, "(18X,'Monomers, dimers and trimers of fragments in the',/,18X,'field of all other fragments.')");
    fwrite(6, "(1X,71('-'))");

    fwrite(6, "(/,1X,'Used memory (words): ',I8)", a.memory);
    fwrite(6, "(1X,'Number of fragments:',I6)", nfrag);
    fwrite(6, "(1X,'Number of layers:',I9)", nl);
    fwrite(6, "(1X,'N-body FMO method:  ',I6)", nbody);
    fwrite(6, "(1X,'Number of atoms: ',I9)", FMOINF.natfmo);
    fwrite(6, "(1X,'Total charge: ',I12)", a.ichtot);
    fwrite(6, "(1X,'Number of basis sets:',I5)", FMODIM.nfmobs);
    fwrite(6, "(1X,'Number of LMO types:',I6)", FMOINF.nhytyp);
    fwrite(6, "(1X,'Number of boundaries:',I5)", FMOINF.nbdfmo);
    fwrite(6, "(1X,'MonomerSCF convergence:',E12.4)", o.conv);
    fwrite(6, "(1X,'Max AOs per frg:',I10)", FMODIM.maxbff);
    // The constant is shown only when the system has fragment boundaries.
    if (FMOINF.nbdfmo != 0) fwrite(6, "(1X,'Projection operator constant:',E10.2)", k.orshft);
    if (a.frag0 > 0) fwrite(6, "(1X,'Free monomer:    ',I9)", a.frag0);

    // Both arrays start at 0 while fragments are numbered from 1 in the output, hence f - 1.
    const int32_t* mult = fmo_i(FMO_MULT);
    const Word8* scffrg = fmo_w(FMO_SCFFRG);
    for (int f = 1; f <= nfrag; ++f) {
        // Only exceptions are listed: a multiplicity other than 1, or an SCF type that differs
        // from the one of the run. A run of uniform singlets prints nothing here.
        if (mult[f - 1] != 1) fwrite(6, "(4X,'Fragment ',I5,' has MUL=',I4)", f, mult[f - 1]);
        if (!(scffrg[f - 1] == WFNOPT.scftyp)) fwrite(6, "(4X,'Fragment ',I5,' has SCFTYP=',A8)", f, scffrg[f - 1]);
    }

    fwrite(6, "(1X,'Layer electron correlation information')");
    fwrite(6, "(4X,' nbody=',A)", ints8(a.nbody, nl));
    fwrite(6, "(4X,'SCFTYP=',A)", words8(k.scftyp.data(), nl));
    fwrite(6, "(4X,'MPLEVL=',A)", ints8(k.mplevl.data(), nl));
    fwrite(6, "(4X,'DFTTYP=',A)", words8(k.dfttyp.data(), nl));
    fwrite(6, "(4X,' CITYP=',A)", words8(k.cityp.data(), nl));
    fwrite(6, "(4X,' CCTYP=',A,/)", words8(k.cctyp.data(), nl));
    fwrite(6, "(4X,' TDDFT=',A,/)", words8(k.tddft.data(), nl));

    if (PCMPAR.ifmo != 0) {
        // With ifmo = 2 the model is written as [2], or as [1(2)] when npcmit is 2.
        if (k.npcmit != 2)
            fwrite(6, "(4X,'FMO/PCM[',I1,'] model will be used.')", PCMPAR.ifmo);
        else
            fwrite(6, "(4X,'FMO/PCM[',I1,'(',I1,')] model will be used.')", 1, PCMPAR.ifmo);
    }
    if (k.iexcit[0] != 0) {
        fwrite(6, "(1X,'Excited state options (TDDFT)')");
        fwrite(6, "(5X,'Excited fragment:         ',I5)", k.iexcit[0]);
        fwrite(6, "(5X,'Many-body excitation level:  ',I2)", k.iexcit[1]);
        fwrite(6, "(5X,'Energy option:               ',I2)", k.iexcit[2]);
        fwrite(6, "(5X,'Dimer matching scheme:       ',I2)", k.iexcit[3]);
    }

    head("FMO approximations.");
    // The thresholds in this section share a sign rule: a positive value is a distance factor and
    // is printed, a negative one applies the approximation everywhere, and zero prints no line. So
    // respap[0] = 2.5 reports a factor of 2.50, while -1 reports all fragments. In respap and
    // resppc the first entry is for the ESP and the second for dimers.
    if (o.respap[0] > 0)
        fwrite(6, "(4X,'Using AO pop approximation for the 2e ESP with the VdW',' factor',F7.2)", o.respap[0]);
    if (o.respap[0] < 0) line("Using AO pop approximation for the 2e ESP of all fragments.");
    if (o.respap[1] > 0)
        fwrite(6, "(4X,'Using AO pop approximation for separated ','dimers with the VdW factor',F7.2)", o.respap[1]);
    if (o.respap[1] < 0) line("Using AO pop approximation for the energy of all dimers .");
    if (o.resppc[0] > 0)
        fwrite(6, "(4X,'Using point charge approximation for the 2e ESP ','with the VdW factor',F7.2)", o.resppc[0]);
    if (o.resppc[0] < 0) line("Using point charge approximation for the 2e ESP of all fragments.");
    if (o.resppc[1] > 0)
        fwrite(6,
               "(4X,'Using point charge approximation for the energy of ','of separated dimers with the VdW factor',"
               "F7.2)",
               o.resppc[1]);
    if (o.resppc[1] < 0) line("Using point charge approximation for the energy of all dimers.");
    // Dimer options have no meaning in a one-body run, so they are left out there even if set; the
    // trimer options below need a three-body run in the same way.
    if (nbody > 1) {
        if (o.resdim > 0) fwrite(6, "(4X,'Using ES-dimer approximation with the VdW factor',F7.2)", o.resdim);
        if (o.resdim < 0) line("Using ES-dimer approximation for all fragments.");
        if (o.rcorsd > 0) fwrite(6, "(4X,'No dynamic correlation for dimers with the VdW',' factor ',F7.2)", o.rcorsd);
        if (o.rcorsd < 0) line("No dynamic correlation for all dimers.");
    }
    if (nbody > 2) {
        // The first threshold decides whether T1, T2 and T3 are reported at all. The fourth entry
        // is separate and has its own line.
        if (o.ritrim[0] > 0) {
            line("Ignore trimers using thresholds T1, T2 and T3 if ");
            fwrite(6, "(4X,'RD>T1 and RM>T2 or RM>T3',3F7.2)", o.ritrim[0], o.ritrim[1], o.ritrim[2]);
            line("where RM is the monomer-dimer distance and the monomer is chosen so that");
            line("the remaining dimer has the shortest interfragment");
            line("distance RD among all 3 dimers in the trimer.");
        }
        if (o.ritrim[3] > 0)
            fwrite(6, "(4X,'Ignore correlation for trimers separated by the VdW ','factor',F7.2)", o.ritrim[3]);
    }
    // ixesp is a sum of flags tested one by one: 34 = 32 + 2 prints both of these lines. Its flag
    // 1 is reported later, under the extensions.
    if (o.ixesp & 2) line("No 2nd order ESP energy terms.");
    if (o.ixesp & 32) line("No gradient contribution from separated dimers.");
    // Only the remainder by 8 selects the distance rule, so 10 counts as 2. Remainders from 3 to 7
    // print no line.
    const int mode = o.modesp % 8;
    if (mode == 0) line("The uniform distances will be used in ESPs.");
    if (mode == 1) line("The consistent distances will be used in ESPs for unconnected n-mers.");
    if (mode == 2) line("The consistent distances will be used in ESPs for all n-mers.");
    vdwrout(fmo_d(FMO_ZANFMO), k.vdwrad.data());
    if (o.modgrd & 1) line("FMO gradient: retain ESP in the Lagrangian.");
    if (o.modgrd & 2) line("FMO gradient: add ESP derivative terms.");

    head("FMO initial guess options.");
    // The guess options are independent flags and several can be printed together: 130 = 128 + 2
    // reports the monomer density guess and that orbitals are not reused. A new option needs a
    // power of two that is still free.
    const int g = o.nguess;
    if (g & 1) line("Using free molecule guess for monomers.");
    if (g & 2) line("Using monomer density to form dimer guess.");
    if (g & 4) line("Adding HOP projector into Huckel guess.");
    if (g & 8) line("Applying HOP projector to the dimer initial orbitals.");
    if (g & 16) line("Run RHF to get DFT or MCSCF initial dimer orbitals.");
    if (g & 32) {
        line("Compute MCSCF canonical orbitals based on the additive");
        line("monomer densities and use such orbitals for dimers.");
    }
    if (g & 128) line("Orbitals will not be reused during geometry optimisation.");
    if (g & 512) line("MCSCF orbitals will be manually reordered.");
    if (g & 32768) line("Use orbitals from lower levels as initial guess.");
    if (o.irest != 0)
        fwrite(6, "(4X,'Restart layer: ',I2,' step: ',I2,' record ',I9)", o.laybeg, o.irest, FMORUN.irstag);
    if (a.mapcon != 0) line("Gradient restart information will be dumped to F38.");

    head("FMO extensions.");
    // Unlike the flag sums nearby, nbsse is a plain choice, so at most one of the three lines is
    // printed.
    if (o.nbsse == 1) line("BSSE correction: many body counter poise, not self-consistent.");
    if (o.nbsse == 2) line("BSSE correction: many body ES counter poise, not self-consistent.");
    if (o.nbsse == 3) line("BSSE correction: counter poise in vaccuum, not self-consistent.");
    if (o.ixesp & 1) line("Adding exchange terms to ESPs.");
    if (o.nfrnd & 1) line("G94-like interfragment distances: rounded off to .1A.");
    // Finds the end of the selection so that trailing zeros are not printed: 3, 5, 0, 0 gives last
    // = 2. Zeros between selected entries stay in the list. molfrg must hold at least nfrag
    // entries, because the loop runs over all fragments.
    int last = 0;
    for (int f = 0; f < nfrag; ++f)
        if (k.molfrg[size_t(f)] > 0) last = f + 1;
    if (last > 0) {
        const std::vector<int32_t> list(k.molfrg.begin(), k.molfrg.begin() + last);
        if (k.modmol & 1) line("Only selected n-mers will be computed (n>1).");
        // Printed only when flag 1 is clear, since with it set the selection already limits the
        // n-mers themselves.
        if (!(k.modmol & 1) && o.rcorsd != 0) line("Correlation will be applied only to selected n-mers.");
        if (k.modmol & 2) {
            line("Intramolecular model (within selected).");
            fwrite(6, "(4X,'The following monomers are selected: ',99I4)", list);
        } else {
            line("Intermolecular model (between selected and the rest).");
            fwrite(6, "(4X,'Total binding energies will be printed for monomers:',99I4)", list);
        }
        if ((k.modmol & 4) && nbody > 2) line("Economy mode: no trimer arrays.");
    }

    head("FMO automation options.");
    if (k.nacut != 0) fwrite(6, "(4X,'Number of atoms per fragment',I3)", k.nacut);

    head("FMO SCF converger options.");
    line("SCF convergers:");
    fwrite(6, "(16I7)", std::vector<int32_t>(k.mconv.begin(), k.mconv.end()));
    fwrite(6, "(1X)");
    // The value 9999 suppresses the line; any other value is printed as an iteration count. The
    // second entry follows the same rule.
    if (k.ncvscf[0] != 9999)
        fwrite(6, "(4X,'SCF convergers will be switched after',I3,' monomer SCF iterations.')", k.ncvscf[0]);
    if (k.ncvscf[1] != 9999)
        fwrite(6, "(4X,'SCF convergers will be reset to mconv(2) after',I3,' monomer SCF iterations.')", k.ncvscf[1]);
    // Flag 1 decides between density and orbitals, so exactly one of these two lines appears. The
    // energy flag is independent of it.
    if (!(o.modorb & 1)) line("Density will be exchanged between fragments.");
    if (o.modorb & 1) line("Orbitals will be exchanged between fragments.");
    if (o.modorb & 2) line("Energy will be exchanged between fragments.");
    // Drops the trailing factors of 1, which scale nothing: 0.5, 1, 0.8 followed by ones prints
    // three values. If all nine are 1, the line is left out.
    int lastsca = 0;
    for (int i = 0; i < 9; ++i)
        if (o.espsca[size_t(i)] != 1) lastsca = i + 1;
    if (lastsca > 0) {
        fwrite(6, "(4X,'SCF ESP scaling at initial iterations:',9F5.2)",
               std::vector<double>(o.espsca.begin(), o.espsca.begin() + lastsca));
        fwrite(6, "(1X)");
    }
    if (o.coroff != 0) fwrite(6, "(4X,'DFT will be turned off until monomer SCF converges to',E11.4)", o.coroff);

    head("FMO parallelisation options.");
    const int p = o.modpar;
    if (p & 1) line("Smart parallel load balancing: large jobs first.");
    // Flag 2 is reported in both states, so one of the two ESP lines is always present. The other
    // flags of modpar print only when set.
    if (!(p & 2)) line("ESPs will be shell parallelised.");
    if (p & 2) line("ESPs will be fragment parallelised.");
    if (p & 4) line("Broadcast all fragments at once.");
    if (p & 8) line("Do the fragment initialisation in the reverse order.");
    if (p & 16) line("Do not parallelise projector operator contributions.");
    if (p & 64) line("Initial density file will be broadcast from grand master.");
    if (p & 128) line("Rearrange separated dimers.");
    for (int l = 1; l <= nl; ++l) {
        // Each layer owns ten consecutive entries, and j counts from 1 within them: layer 2 with j
        // = 3 reads index 12. The static balancing arrays below use the same spacing of ten and
        // print the first entry of the layer.
        auto ng = [&](int j) { return k.ngrfmo[size_t((l - 1) * 10 + j - 1)]; };
        // The SCF group count decides whether the line appears. The counts for the other methods
        // are printed beside it, so they stay unseen when the SCF count is zero.
        if (ng(1) != 0) fwrite(6, "(4X,'Layer',I2,', monomer(SCF,MP2,MCSCF) groups are:',3I5)", l, ng(1), ng(4), ng(6));
        if (ng(2) != 0) fwrite(6, "(4X,'Layer',I2,',   dimer(SCF,ESD,MCSCF) groups are:',3I5)", l, ng(2), ng(5), ng(7));
        if (ng(3) != 0) fwrite(6, "(4X,'Layer',I2,',  trimer(SCF) groups are:          ',I5)", l, ng(3));
        if (a.nstatic != 0)
            fwrite(6, "(/,1X,'Layer',I2,' static LB for',I6,A8,'(s) larger than ',I5,' on',I5,' group(s).',/)", l,
                   a.nstatic, " monomer", k.loadbf[size_t((l - 1) * 10)], k.loadgr[size_t((l - 1) * 10)]);
    }

    head("FMO properties and print-out level.");
    // The low two bits form a level and the higher ones are flags: 9 prints the compact level and
    // the atomic charges. Levels 2 and 3 have no line of their own.
    if (o.nprint % 4 == 0) line("Voluminous print-out level.");
    if (o.nprint % 4 == 1) line("Compact print-out level.");
    if (o.nprint & 4) line("Fragment connexion information will be printed.");
    if (o.nprint & 8) line("Atomic charges will be printed.");
    if (o.modprp & 1) line("The total electron density in AO basis will be dumped.");
    if (o.modprp & 4)
        fwrite(6, "(4X,'The total electron density will be punched on the ','grid:',3I6)", a.ngridt[0], a.ngridt[1],
               a.ngridt[2]);
    if (a.sparse != 0) {
        // The product is formed in double, so a large grid cannot overflow an int. A 100 x 100 x
        // 50 grid has 500000 points, and 60000 stored words give 12.0%. An empty grid reports 0%
        // and so avoids a division by zero.
        const double full = double(a.ngridt[0]) * a.ngridt[1] * a.ngridt[2];
        fwrite(6, "(4X,'Sparse grid takes',F6.1,'% of the full grid: (',I10,' words).')",
               full > 0 ? 100.0 * double(a.nsparse) / full : 0.0, a.nsparse);
    }
    // The cast on the first factor makes the whole product 64-bit. A single zero dimension makes
    // it zero, which means no monomer grid.
    const int64_t ngp = int64_t(k.ngrid[0]) * k.ngrid[1] * k.ngrid[2];
    if (ngp != 0) fwrite(6, "(4X,'Monomer grid will have dimensions of',3I6)", k.ngrid[0], k.ngrid[1], k.ngrid[2]);
    // The padding is shown if at least one of the monomer, total density or sparse grids is in
    // use.
    if (ngp != 0 || (o.modprp & 4) || a.sparse != 0)
        fwrite(6, "(4X,'Grid padding parameter in vdW radii is',F9.3)", k.grdpad);
    if (o.ipieda == 2) line("Pair interaction energy decomposition analysis (PIEDA) will be done (full).");
    if (o.ipieda == 1) line("Pair interaction energy decomposition analysis (PIEDA) will be done (PL only).");

    fwrite(6, "(/,1X,'Array dimensions maxbnd,maxknd,maxcbs,maxcao are:',/,17X,5I7)", FMODIM.maxbnd, FMODIM.maxknd,
           FMODIM.maxnao, FMODIM.maxcao);
    fwrite(6, "(/,1X,50('-'),//)");
}

}  // namespace korvid
