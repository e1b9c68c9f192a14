#include "input/off_forms.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/format.h"
#include "core/gpxj.h"
#include "core/run.h"
#include "input/cardio.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "pxj/pxj.h"

namespace korvid {

bool group_present(const char* name) {
    int32_t found = 0;
    if (PAR.maswrk) {
        card_rewind(5);
        std::string want = std::string(" $") + name + " ";
        std::string line;
        while (card_read_line(5, line)) {
            std::string img = card_image(line);
            for (char& c : img)
                if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
            if (img.compare(0, want.size(), want) == 0) {
                found = 1;
                break;
            }
        }
        card_rewind(5);
    }
    if (PAR.nproc > 1) pxj_bcast(275, 'I', &found, 1, 0);
    return found != 0;
}

void not_available_off(const char* what) {
    if (PAR.maswrk) fwrite(6, "(/,1X,A,' IS NOT AVAILABLE YET IN THIS VERSION OF KORVID.')", what);
    abrt();
}

void group_reader_off(const char* name, const char* what) {
    if (group_present(name)) not_available_off(what);
}

void gpxj_scope_off(int32_t scope) { gpxj_scope(scope); }

void linkin_off() { group_reader_off("LINK", "QM/MM COUPLING ($LINK)"); }
void elginp_off() { group_reader_off("ELG", "THE ELONGATION METHOD ($ELG)"); }
void dftinp_off() { group_reader_off("DFT", "THE $DFT GROUP"); }
void neoinp_off(int32_t pass) {
    if (pass == 1) group_reader_off("NEO", "THE NUCLEAR-ELECTRONIC ORBITAL METHOD ($NEO)");
}
void sigini_off() { group_reader_off("STATPT", "THE $STATPT GROUP"); }
void ecppar_off() {
    if (CTLOPT.ecpcod != 0) not_available_off("EFFECTIVE CORE POTENTIALS (ECP/PP)");
}
int32_t solvent_off(int32_t& efp) {
    group_reader_off("SCRF", "ONSAGER SOLVATION ($SCRF)");
    group_reader_off("EFRAG", "EFFECTIVE FRAGMENTS ($EFRAG)");
    group_reader_off("PCM", "PCM SOLVATION ($PCM)");
    group_reader_off("COSMO", "COSMO SOLVATION ($COSMO)");
    group_reader_off("SVP", "SS(V)PE SOLVATION ($SVP)");
    efp = 0;
    return 0;
}
void mexinp_off() { group_reader_off("MEX", "THE $MEX GROUP"); }
void propin_off() {
    for (const char* g : {"ELDENS", "ELMOM", "ELPOT", "ELFLDG", "PDC", "POINTS", "GRID"})
        group_reader_off(g, "PROPERTY INPUT GROUPS ($ELDENS $ELMOM $ELPOT $ELFLDG $PDC $POINTS $GRID)");
}
void scfin_off() {
    group_reader_off("SCF", "THE $SCF GROUP");
    scfmi_off();
}
void scfmi_off() { group_reader_off("SCFMI", "THE $SCFMI GROUP"); }
void trfin_off() { group_reader_off("TRANS", "THE $TRANS GROUP"); }
void mcin_off() { not_available_off("SCFTYP=MCSCF"); }
void lmoinp_off() { group_reader_off("LOCAL", "THE $LOCAL GROUP"); }
void intin_off() { group_reader_off("INTGRL", "THE $INTGRL GROUP"); }
void mp2_readers_off() {
    group_reader_off("MP2", "THE $MP2 GROUP");
    group_reader_off("MRMP", "THE $MRMP GROUP");
}
void cisinp_off() { group_reader_off("CIS", "THE $CIS GROUP"); }
void ccinp_off() {
    group_reader_off("CCINP", "THE $CCINP GROUP");
    group_reader_off("EOMINP", "THE $EOMINP GROUP");
}
void vbyrv_off() { not_available_off("VALENCE BOND (VBTYP)"); }
void tddinp_off() { group_reader_off("TDDFT", "THE $TDDFT GROUP"); }

int32_t derchk_off() {
    const Word8& r = RUNOPT.runtyp;
    if (r == "HESSIAN") return 2;
    for (const char* g : {"GRADIENT", "OPTIMIZE", "SADPOINT", "IRC", "DRC", "MD", "GRADEXTR", "MEX", "OPTFMO"})
        if (r == g) return 1;
    return 0;
}

int32_t baschk_off() {
    int32_t lmax = 0;
    for (int i = 1; i <= NSHEL.nshell; ++i) lmax = std::max(lmax, NSHEL.ktype[i] - 1);
    return lmax;
}

// Masses of the most abundant isotopes (amu) by atomic number, until the vibrational-analysis
// area provides its table and the $MASS input.
double rams_mass_off(int iz) {
    static constexpr double kMass[107] = {
    0.0,
    1.007825037, 4.00260325, 7.0160045, 9.0121825, 11.0093053, 12.0, 14.003074008, 15.99491464,
    18.99840325, 19.9924391, 22.9897697, 23.9850450, 26.9815413, 27.9769284, 30.9737634, 31.9720718,
    34.968852729, 39.9623831, 38.9637079, 39.9625907, 44.9559136, 47.9479467, 50.9439625, 51.9405097,
    54.9380463, 55.9349393, 58.9331978, 57.9353471, 62.9295992, 63.9291454, 68.925580, 73.9211788,
    74.9215955, 79.9165205, 78.9183361, 83.9115064, 84.9117, 87.9056, 88.9054, 89.9043,
    92.9060, 97.9055, 97.9072, 101.9037, 102.9048, 105.9032, 106.905092, 113.9036,
    114.9041, 119.9022, 120.9038, 129.9067, 126.9004, 131.9042, 132.9054, 137.9052,
    138.9063, 139.9054, 140.9076, 141.9077, 144.9127, 151.9197, 152.9212, 157.9241,
    158.9253, 163.9292, 164.9303, 165.9303, 168.9342, 173.9389, 174.9408, 179.9466,
    180.9480, 183.9510, 186.9560, 189.9586, 192.9633, 194.9648, 196.9666, 201.9706,
    204.9745, 207.9766, 208.9804, 208.9825, 209.9871, 222.0176, 223.0197, 226.0254,
    227.0278, 232.0381, 231.0359, 238.0508, 237.0482, 244.0642, 243.0614, 247.0703,
    247.0703, 251.0796, 252.0829, 257.0951, 258.0986, 259.1009, 262.1100, 261.1087,
    262.1138, 266.1219,
    };
    return iz >= 1 && iz <= 106 ? kMass[iz] : 0.0;
}

void zmatin_off() { not_available_off("INTERNAL COORDINATES ($ZMAT, NZVAR)"); }

}  // namespace korvid
