// Protein Data Bank records of the MM model: the builder (residue, side-chain and hydrogen names
// from a sequence file), the PDB reader with its name standardisation, the PDB writer, and the
// MOL2 writer and reader.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "core/format.h"
#include "mm/fileio.h"
#include "mm/mm.h"
#include "mm/text.h"

namespace korvid {

using namespace mmio;

namespace {

// Indexed by the residue type numbers in SEQUEN.seqtyp, which start at 1, so slot 0 is an empty
// filler. The order is fixed: moving an entry renames residues in each structure built from a
// sequence.
const char* const kAmino[] = {"",    "GLY", "ALA", "VAL", "LEU", "ILE", "SER", "THR", "CYS", "CYX", "PRO",
                              "PHE", "TYR", "TRP", "HIS", "HID", "HIE", "ASP", "ASN", "GLU", "GLN", "MET",
                              "LYS", "ARG", "ORN", "AIB", "PCA", "UNK", "FOR", "ACE", "NH2", "NME"};

// Converts a type number to its three-letter name. Numbers outside 1 to 31 give UNK, so the table
// is not read past its ends and slot 0 is not returned.
std::string residue_name(int type) { return type >= 1 && type <= 31 ? kAmino[type] : "UNK"; }

// One residue's atom names, each four characters wide with the blanks of the PDB name field. The
// position in a list carries meaning: getside and gethydro turn it into an offset from a known
// atom, so the lists must follow the order in which the atoms are numbered in the structure.
struct SideChain {
    const char* res;
    // For SER, hydrogens holds the two on CB and then HG, while polar holds HG alone. gethydro
    // uses hydrogens when the structure carries them all and polar when only those on N, O or S
    // are present.
    std::vector<const char*> heavy, hydrogens, polar;
};
// Side-chain heavy atoms from CB on, all hydrogens after the alpha hydrogen, and the polar ones.
const std::vector<SideChain>& side_chains() {
    // Built once, on the first call, and shared by later calls. GLY and UNK list only 2HA because
    // gethydro names the first alpha hydrogen itself; for the same reason ACE and NME start at 2H.
    static const std::vector<SideChain> t = {
        {"GLY", {}, {"2HA "}, {}},
        {"UNK", {}, {"2HA "}, {}},
        {"ALA", {" CB "}, {"1HB ", "2HB ", "3HB "}, {}},
        {"VAL", {" CB ", " CG1", " CG2"}, {" HB ", "1HG1", "2HG1", "3HG1", "1HG2", "2HG2", "3HG2"}, {}},
        {"LEU", {" CB ", " CG ", " CD1", " CD2"}, {"1HB ", "2HB ", " HG ", "1HD1", "2HD1", "3HD1", "1HD2", "2HD2", "3HD2"}, {}},
        {"ILE", {" CB ", " CG1", " CG2", " CD1"}, {" HB ", "1HG1", "2HG1", "1HG2", "2HG2", "3HG2", "1HD1", "2HD1", "3HD1"}, {}},
        {"SER", {" CB ", " OG "}, {"1HB ", "2HB ", " HG "}, {" HG "}},
        {"THR", {" CB ", " OG1", " CG2"}, {" HB ", "1HG ", "1HG2", "2HG2", "3HG2"}, {"1HG "}},
        {"CYS", {" CB ", " SG "}, {"1HB ", "2HB ", " HG "}, {" HG "}},
        {"CYX", {" CB ", " SG "}, {"1HB ", "2HB "}, {}},
        {"PRO", {" CB ", " CG ", " CD "}, {"1HB ", "2HB ", "1HG ", "2HG ", "1HD ", "2HD "}, {}},
        {"PHE", {" CB ", " CG ", " CD1", " CD2", " CE1", " CE2", " CZ "}, {"1HB ", "2HB ", " HD1", " HD2", " HE1", " HE2", " HZ "}, {}},
        {"TYR", {" CB ", " CG ", " CD1", " CD2", " CE1", " CE2", " CZ ", " OH "}, {"1HB ", "2HB ", " HD1", " HD2", " HE1", " HE2", " HH "}, {" HH "}},
        {"TRP", {" CB ", " CG ", " CD1", " CD2", " NE1", " CE2", " CE3", " CZ2", " CZ3", " CH2"}, {"1HB ", "2HB ", " HD1", " HE1", " HE3", " HZ2", " HZ3", " HH2"}, {" HE1"}},
        {"HIS", {" CB ", " CG ", " ND1", " CD2", " CE1", " NE2"}, {"1HB ", "2HB ", " HD1", " HD2", " HE1", " HE2"}, {" HD1", " HE2"}},
        {"HID", {" CB ", " CG ", " ND1", " CD2", " CE1", " NE2"}, {"1HB ", "2HB ", " HD1", " HD2", " HE1"}, {" HD1"}},
        {"HIE", {" CB ", " CG ", " ND1", " CD2", " CE1", " NE2"}, {"1HB ", "2HB ", " HD2", " HE1", " HE2"}, {" HE2"}},
        {"ASP", {" CB ", " CG ", " OD1", " OD2"}, {"1HB ", "2HB "}, {}},
        {"ASN", {" CB ", " CG ", " OD1", " ND2"}, {"1HB ", "2HB ", "1HD2", "2HD2"}, {"1HD2", "2HD2"}},
        {"GLU", {" CB ", " CG ", " CD ", " OE1", " OE2"}, {"1HB ", "2HB ", "1HG ", "2HG "}, {}},
        {"GLN", {" CB ", " CG ", " CD ", " OE1", " NE2"}, {"1HB ", "2HB ", "1HG ", "2HG ", "1HE2", "2HE2"}, {"1HE2", "2HE2"}},
        {"MET", {" CB ", " CG ", " SD ", " CE "}, {"1HB ", "2HB ", "1HG ", "2HG ", "1HE ", "2HE ", "3HE "}, {}},
        {"LYS", {" CB ", " CG ", " CD ", " CE ", " NZ "}, {"1HB ", "2HB ", "1HG ", "2HG ", "1HD ", "2HD ", "1HE ", "2HE ", "1HZ ", "2HZ ", "3HZ "}, {"1HZ ", "2HZ ", "3HZ "}},
        {"ARG", {" CB ", " CG ", " CD ", " NE ", " CZ ", " NH1", " NH2"}, {"1HB ", "2HB ", "1HG ", "2HG ", "1HD ", "2HD ", " HE ", "1HH1", "2HH1", "1HH2", "2HH2"}, {" HE ", "1HH1", "2HH1", "1HH2", "2HH2"}},
        {"ORN", {" CB ", " CG ", " CD ", " NE "}, {"1HB ", "2HB ", "1HG ", "2HG ", "1HD ", "2HD ", "1HE ", "2HE ", "3HE "}, {"1HE ", "2HE ", "3HE "}},
        {"AIB", {" CB1", " CB2"}, {"1HB1", "2HB1", "3HB1", "1HB2", "2HB2", "3HB2"}, {}},
        {"PCA", {" CB ", " CG ", " CD ", " OE "}, {"1HB ", "2HB ", "1HG ", "2HG "}, {}},
        {"ACE", {}, {"2H  ", "3H  "}, {}},
        {"NME", {}, {"2H  ", "3H  "}, {}},
        {"FOR", {}, {}, {}},
        {"NH2", {}, {}, {}},
    };
    return t;
}
// Linear search by exact name. The pointer refers to the static table and stays valid for the
// whole run; a name with no entry gives null, which both callers test before using it.
const SideChain* side_chain(const std::string& res) {
    for (const auto& s : side_chains())
        if (res == s.res) return &s;
    return nullptr;
}

// Residues for which getside looks for no CB: glycine, the unknown residue and the end groups.
// Their cbi stays 0, and gethydro relies on that.
bool capped(const std::string& r) {
    return r == "GLY" || r == "UNK" || r == "FOR" || r == "ACE" || r == "NH2" || r == "NME";
}

// Atomic number of atom k, or 0 when k is no atom. The 0 lets callers pass empty neighbour slots
// and missing backbone atoms without a test of their own.
int atomic(int k) { return k >= 1 && k <= ATOMST.n ? ATMTYP.atomic[size_t(k)] : 0; }

// True if an atom in the list has atomic number z. Unused zero slots in a neighbour list yield
// atomic number 0, so they cannot match a real element.
template <class List>
bool holds_element(const List& atoms, int z) {
    for (int a : atoms)
        if (atomic(a) == z) return true;
    return false;
}
// Copies the neighbours of k out of the fixed-size list, whose entries run from 1 to n12. Slot 0
// and the slots beyond the count are left out.
std::vector<int32_t> bonded(int k) {
    return std::vector<int32_t>(COUPLE.i12[size_t(k)].begin() + 1,
                                COUPLE.i12[size_t(k)].begin() + 1 + COUPLE.n12[size_t(k)]);
}

// The hydrogens of atom a (atomic number 1, a their first bonded atom), ascending.
std::vector<int> hydrogens_of(int a) {
    std::vector<int> h;
    // A residue without N or CA passes 0 here and gets an empty list, so gethydro needs no special
    // case for it.
    if (a == 0) return h;
    for (int k = 1; k <= ATOMST.n; ++k)
        if (atomic(k) == 1 && COUPLE.n12[size_t(k)] > 0 && COUPLE.i12[size_t(k)][1] == a) h.push_back(k);
    return h;
}

// Water gets one common name. In other molecules the name is the atom type number, so atoms of one
// molecule can carry different residue names.
std::string hetero_residue(int k, bool water) {
    if (water) return "HOH";
    std::string t(3, ' ');
    int32_t v = ATOMST.type[size_t(k)];
    int size = 0;
    numeral(v, t, size);
    return t;
}

// Appends an atom through pdbatm and then retags the new record, since pdbatm marks each record as
// ATOM. The name is a blank followed by the first three characters of the atom name.
void hetero_record(int k, bool water, int resnum) {
    pdbatm(" " + fitted(ATMTYP.name[size_t(k)], 3), hetero_residue(k, water), resnum, k);
    // pdbatm adds nothing for atom 0; without this test the type of the previous record would be
    // overwritten.
    if (k != 0) PDB.pdbtyp[size_t(PDB.npdb)] = "HETATM";
}

// Copies the bonds of molecule m from atom numbers into record numbers, which is what prtpdb
// writes as CONECT. It must run after the records of the whole molecule exist, because a
// neighbour's record number is taken from pdblist. If atoms 40 and 41 became records 12 and 13,
// record 12 gets the neighbour 13.
void connect_molecule(int m) {
    for (int j = MOLCUL.imol[size_t(m)][0]; j <= MOLCUL.imol[size_t(m)][1]; ++j) {
        const int k = MOLCUL.kmol[size_t(j)];
        const int r = PDB.pdblist[size_t(k)];
        // An atom with no record has nothing to hang its bonds on.
        if (r == 0) continue;
        PDB.npdb12[size_t(r)] = COUPLE.n12[size_t(k)];
        for (int b = 1; b <= COUPLE.n12[size_t(k)]; ++b)
            PDB.ipdb12[size_t(r)][size_t(b)] = PDB.pdblist[size_t(COUPLE.i12[size_t(k)][size_t(b)])];
    }
}

// Recognises water by composition alone: exactly three atoms, one oxygen and two hydrogens.
// Neither their order nor their bonds matter.
bool is_water(int m) {
    const int first = MOLCUL.imol[size_t(m)][0], last = MOLCUL.imol[size_t(m)][1];
    if (last - first + 1 != 3) return false;
    int o = 0, h = 0;
    for (int j = first; j <= last; ++j) {
        const int z = atomic(MOLCUL.kmol[size_t(j)]);
        o += z == 8, h += z == 1;
    }
    return o == 1 && h == 2;
}

}  // namespace

// Appends one ATOM record for an atom and copies its current coordinates. Atom 0 means a missing
// atom and is skipped, so makepdb can list a residue's backbone without testing each number.
void pdbatm(const std::string& atomname, const std::string& resname, int resnum, int atom) {
    if (atom == 0) return;
    // Checked before the increment: the arrays are used from 1 to MAXPDB, so the record numbered
    // MAXPDB still fits and the next one stops the run.
    if (PDB.npdb >= MAXPDB) {
        if (mm_master()) fwrite(IOUNIT.iout, "(/,' PDBATM  --  The Maximum of',I6,' PDB Records',' has been Exceeded')", MAXPDB);
        fatal();
    }
    const int r = ++PDB.npdb;
    PDB.pdbtyp[size_t(r)] = "ATOM  ";
    PDB.atmnam[size_t(r)] = fitted(atomname, 4);
    PDB.resnam[size_t(r)] = fitted(resname, 3);
    PDB.resnum[size_t(r)] = resnum;
    PDB.xpdb[size_t(r)] = ATOMST.x[size_t(atom)];
    PDB.ypdb[size_t(r)] = ATOMST.y[size_t(atom)];
    PDB.zpdb[size_t(r)] = ATOMST.z[size_t(atom)];
    // No bonds yet. Only connect_molecule fills them, so the peptide records keep 0 and prtpdb
    // writes no CONECT line for them.
    PDB.npdb12[size_t(r)] = 0;
    // Map from atom to record, read by connect_molecule. If an atom is written twice, the later
    // record wins.
    PDB.pdblist[size_t(atom)] = r;
}

// Finds the CB of a residue from its bonds, then names the remaining heavy atoms by counting
// upward from it. This holds only if the side chain is numbered without gaps in table order. For
// SER with CB at atom 7, OG is taken to be atom 8. cbi returns the CB, or 0 if the residue has
// none, and gethydro needs it.
void getside(const std::string& resname, int resnum, int ci, int cai, int& cbi) {
    cbi = 0;
    if (capped(resname)) return;
    for (int k = 1; k <= ATOMST.n; ++k) {
        // The carbonyl carbon is bonded to CA as well and must be passed over, or it would be
        // taken for CB.
        if (k == ci || atomic(k) != 6) continue;
        const int nb = std::min(4, int(COUPLE.n12[size_t(k)]));
        bool near = false;
        for (int b = 1; b <= nb; ++b) near = near || COUPLE.i12[size_t(k)][size_t(b)] == cai;
        if (!near) continue;
        cbi = k;
        // The lowest-numbered match is kept. AIB has two such carbons: this one becomes CB1, and
        // CB2 follows as the next atom.
        break;
    }
    if (cbi == 0) return;
    pdbatm(resname == "AIB" ? " CB1" : " CB ", resname, resnum, cbi);
    const SideChain* s = side_chain(resname);
    if (s == nullptr) return;
    // Starts at 1 because entry 0 is the CB just written. The bound drops names whose computed
    // number lies past the last atom.
    for (size_t j = 1; j < s->heavy.size(); ++j)
        if (cbi + int(j) <= ATOMST.n) pdbatm(s->heavy[j], resname, resnum, cbi + int(j));
}

// Names the hydrogens of one residue: first those on N, then the one on CA, then the side chain.
// The first two groups are found through bonds, the side chain by counting from the alpha hydrogen
// or from CB. It therefore needs the cbi from getside and the final residue name, since the name
// selects the table row that is counted through.
void gethydro(const std::string& resname, int resnum, int chain, int ni, int cai, int cbi) {
    const std::vector<int> hn = hydrogens_of(ni);
    auto name = [&](const char* nm, int atom) {
        // Side-chain numbers are computed rather than looked up, so a number beyond the last atom
        // is dropped here.
        if (atom >= 1 && atom <= ATOMST.n) pdbatm(nm, resname, resnum, atom);
    };
    // The first residue of a chain may carry a charged amino group with up to three hydrogens, two
    // for PRO. If fewer are present, only those are named. A chain opening with ACE or FOR has N
    // equal to 0, so the list is empty and nothing is written.
    if (resnum == SEQUEN.ichain[size_t(chain)][0]) {
        if (resname == "PRO") {
            const char* nm[] = {"1H  ", "2H  "};
            for (size_t j = 0; j < std::min<size_t>(2, hn.size()); ++j) name(nm[j], hn[j]);
        } else if (resname == "PCA") {
            if (!hn.empty()) name(" H  ", hn[0]);
        } else {
            const char* nm[] = {"1H  ", "2H  ", "3H  "};
            for (size_t j = 0; j < std::min<size_t>(3, hn.size()); ++j) name(nm[j], hn[j]);
        }
    } else if (resname == "NH2") {
        // Only the first hydrogen is looked up; the second is taken to be the next atom number.
        if (!hn.empty()) name("1H  ", hn[0]), name("2H  ", hn[0] + 1);
    } else if (resname != "PRO") {
        // Inside a chain PRO has no hydrogen on N, so it is left out of this case.
        if (!hn.empty()) name(" H  ", hn[0]);
    }
    const std::vector<int> ha = hydrogens_of(cai);
    int hai = 0;
    // Tells whether the structure carries nonpolar hydrogens. A hydrogen on CA proves it. AIB has
    // none there, so the bonds of its CB decide instead: a lone bond to CA means its hydrogens are
    // absent.
    bool explicit_h = false;
    if (!ha.empty()) {
        hai = ha[0];
        explicit_h = true;
        // For FOR the CA slot holds the carbonyl carbon, and for ACE and NME it holds the methyl
        // carbon, so the hydrogen found here gets the name that fits that carbon.
        const char* nm = resname == "GLY" ? "1HA " : resname == "FOR" ? " H  " : (resname == "ACE" || resname == "NME") ? "1H  " : " HA ";
        name(nm, hai);
    } else if (resname == "AIB" && cbi != 0) {
        explicit_h = COUPLE.n12[size_t(cbi)] > 1;
    }
    const SideChain* s = side_chain(resname);
    if (s == nullptr) return;
    const int size = int(s->heavy.size());
    if (explicit_h) {
        for (size_t j = 1; j <= s->hydrogens.size(); ++j) {
            // The expected numbering is alpha hydrogen, side-chain heavy atoms, then their
            // hydrogens. For ALA with HA at atom 6 and one heavy atom, CB is 7 and the first
            // hydrogen is 6 + 1 + 1 = 8. AIB has no alpha hydrogen, so the count starts after CB2,
            // which is cbi + 1.
            const int atom = resname == "AIB" ? cbi + 1 + int(j) : hai + size + int(j);
            if (resname == "AIB" && cbi == 0) break;
            name(s->hydrogens[j - 1], atom);
        }
    } else if (cbi != 0) {
        // Without nonpolar hydrogens the polar ones come directly after the heavy atoms. For SER
        // with CB at 5 and two heavy atoms, OG is 6 and HG is 5 + 2 - 1 + 1 = 7.
        for (size_t j = 1; j <= s->polar.size(); ++j) name(s->polar[j - 1], cbi + size - 1 + int(j));
    }
}

// Builds the PDB records from the atoms in memory. With a sequence file, it locates each residue's
// backbone by its bonding pattern, writes the residues chain by chain, and adds the remaining
// molecules as HETATM. Without one, each molecule is written as HETATM with its own number as
// residue number.
void makepdb() {
    const int iseq = freeunit();
    std::string seqfile = fitted(base_name() + ".seq", 60), status = "old";
    version(seqfile, status);
    const bool peptide = file_present(trimmed(seqfile));
    if (peptide) {
        UnitFile f;
        if (f.open(iseq, ".seq", "old")) {
            readseq(iseq);
            f.close();
        }
    }
    const int nmol = MOLCUL.nmol;
    std::vector<bool> water(size_t(nmol + 1), false);
    for (int m = 1; m <= nmol; ++m) water[size_t(m)] = is_water(m);
    if (!peptide) {
        for (int m = 1; m <= nmol; ++m)
            for (int j = MOLCUL.imol[size_t(m)][0]; j <= MOLCUL.imol[size_t(m)][1]; ++j)
                hetero_record(MOLCUL.kmol[size_t(j)], water[size_t(m)], m);
        // A second loop, because connect_molecule needs the record numbers that the first one
        // assigns.
        for (int m = 1; m <= nmol; ++m) connect_molecule(m);
        return;
    }
    attach();
    const int nseq = SEQUEN.nseq;
    // Filled by the scan below. A 0 marks an atom the residue does not have, and pdbatm skips it.
    std::vector<std::array<int, 4>> bb(size_t(nseq + 1), {0, 0, 0, 0});  // N, CA, C, O
    int r = 1;
    // One pass over the atoms in ascending order, advancing to the next residue at each match. The
    // residues must therefore be numbered in sequence order. If a residue is not recognised, the
    // scan keeps waiting for it, and that residue and those after it stay all zero and produce no
    // records.
    for (int k = 1; k <= ATOMST.n && r <= nseq; ++k) {
        const std::string res = residue_name(SEQUEN.seqtyp[size_t(r)]);
        const auto b12 = bonded(k);
        const auto& b13 = COUPLE.i13[size_t(k)];
        const auto& b14 = COUPLE.i14[size_t(k)];
        bool found = false;
        std::array<int, 4> a{};
        if (res == "FOR") {
            // The formyl carbon is bonded to both N and O. It fills the CA slot too, so that
            // gethydro finds the hydrogen attached to it.
            if (atomic(k) == 6 && holds_element(b12, 7) && holds_element(b12, 8)) found = true, a = {0, k, k, k + 1};
        } else if (res == "ACE") {
            // The acetyl methyl carbon sees N and O two bonds away, through the carbonyl carbon.
            // That carbon and its oxygen are taken as the next two atoms.
            if (atomic(k) == 6 && holds_element(b13, 7) && holds_element(b13, 8)) found = true, a = {0, k, k + 1, k + 2};
        } else if (res == "NH2" || res == "NME") {
            // An end-group nitrogen has the carbonyl O of the previous residue two bonds away and
            // that residue's N three bonds away. NME also has a methyl carbon, taken as the next
            // atom.
            if (atomic(k) == 7 && holds_element(b13, 8) && holds_element(b14, 7))
                found = true, a = res == "NH2" ? std::array<int, 4>{k, 0, 0, 0} : std::array<int, 4>{k, k + 1, 0, 0};
        } else if (atomic(k) == 7 && holds_element(b14, 7) && holds_element(b14, 8)) {
            found = true, a = {k, k + 1, k + 2, k + 3};
        }
        if (found) bb[size_t(r++)] = a;
    }
    PDB.npdb = 0;
    for (int ic = 1; ic <= SEQUEN.nchain; ++ic) {
        const int first = SEQUEN.ichain[size_t(ic)][0], last = SEQUEN.ichain[size_t(ic)][1];
        for (int i = first; i <= last && i <= nseq; ++i) {
            if (i < 1) continue;
            std::string res = residue_name(SEQUEN.seqtyp[size_t(i)]);
            const auto [ni, cai, ci, oi] = bb[size_t(i)];
            if (res == "FOR") {
                pdbatm(" C  ", res, i, ci), pdbatm(" O  ", res, i, oi);
            } else if (res == "ACE") {
                pdbatm(" CH3", res, i, cai), pdbatm(" C  ", res, i, ci), pdbatm(" O  ", res, i, oi);
            } else if (res == "NH2") {
                pdbatm(" N  ", res, i, ni);
            } else if (res == "NME") {
                pdbatm(" N  ", res, i, ni), pdbatm(" CH3", res, i, cai);
            } else {
                pdbatm(" N  ", res, i, ni), pdbatm(" CA ", res, i, cai), pdbatm(" C  ", res, i, ci),
                    pdbatm(" O  ", res, i, oi);
            }
            int cbi = 0;
            // Order matters from here on: getside supplies cbi to the disulfide test, which may
            // change the residue name before gethydro picks its table row.
            getside(res, i, ci, cai, cbi);
            // A sulfur two bonds from CB means that SG is bonded to a second sulfur, a disulfide
            // bridge. The name must change before gethydro runs: CYX has no HG, and counting
            // through the CYS row would give that name to the atom after the residue. Records
            // already written for this residue keep CYS.
            if (res == "CYS" && cbi != 0 && holds_element(COUPLE.i13[size_t(cbi)], 16)) res = "CYX";
            // The last residue can have a second oxygen on its carbonyl carbon. The oxygen already
            // written as O is excluded, and one OXT is written at most. The test on ci keeps
            // residues without that carbon away from the bond lookup.
            if (i == last && ci != 0)
                for (int b : bonded(ci))
                    if (atomic(b) == 8 && b != oi) {
                        pdbatm(" OXT", res, i, b);
                        break;
                    }
            gethydro(res, i, ic, ni, cai, cbi);
        }
    }
    // Starts with each molecule marked as hetero and clears those that belong to the chains.
    // Record numbers serve as atom numbers here, which supposes that the chain atoms come first in
    // the atom list.
    std::vector<bool> marked(size_t(nmol + 1), true);
    for (int j = 1; j <= PDB.npdb && j <= ATOMST.n; ++j) marked[size_t(MOLCUL.molcule[size_t(j)])] = false;
    for (int m = 1; m <= nmol; ++m) {
        if (!marked[size_t(m)]) continue;
        // Numbering continues after the sequence: with 10 residues, molecule 2 gets residue number
        // 10 + 2 - 1 = 11.
        for (int j = MOLCUL.imol[size_t(m)][0]; j <= MOLCUL.imol[size_t(m)][1]; ++j)
            hetero_record(MOLCUL.kmol[size_t(j)], water[size_t(m)], nseq + m - 1);
    }
    for (int m = 1; m <= nmol; ++m)
        if (marked[size_t(m)]) connect_molecule(m);
}

// ---------------------------------------------------------------------------------------------
// PDB reader

void fixpdb(const std::string& resname, std::string& atmname) {
    struct Rule {
        const char* from;
        const char* to;
    };
    static const Rule general[] = {{" HN ", " H  "}, {" HN1", "1H  "}, {" HN2", "2H  "}, {" HN3", "3H  "},
                                   {" OT1", " O  "}, {"OCT1", " O  "}, {" OT ", " OXT"}, {" OT2", " OXT"},
                                   {"OCT2", " OXT"}};
    struct Residue {
        const char* res;
        std::vector<Rule> rules;
    };
    // The same name can need a different target in each residue: HG1 becomes 1HG in GLU but HG in
    // SER. That is why these rules are grouped by residue and not merged into the general list.
    static const std::vector<Residue> byres = {
        {"GLY", {{" HA1", "1HA "}, {" HA2", "2HA "}}},
        {"ALA", {{" HB1", "1HB "}, {" HB2", "2HB "}, {" HB3", "3HB "}}},
        {"VAL", {{"HG11", "1HG1"}, {"HG12", "2HG1"}, {"HG13", "3HG1"}, {"HG21", "1HG2"}, {"HG22", "2HG2"}, {"HG23", "3HG2"}}},
        {"LEU", {{" HB1", "1HB "}, {" HB2", "2HB "}, {"HD11", "1HD1"}, {"HD12", "2HD1"}, {"HD13", "3HD1"}, {"HD21", "1HD2"}, {"HD22", "2HD2"}, {"HD23", "3HD2"}}},
        {"ILE", {{" CD ", " CD1"}, {" HD1", "1HD1"}, {" HD2", "2HD1"}, {" HD3", "3HD1"}, {"HD11", "1HD1"}, {"HD12", "2HD1"}, {"HD13", "3HD1"}, {"HG11", "1HG1"}, {"HG12", "2HG1"}, {"HG21", "1HG2"}, {"HG22", "2HG2"}, {"HG23", "3HG2"}}},
        {"SER", {{" HB1", "1HB "}, {" HB2", "2HB "}, {" HG1", " HG "}, {" HOG", " HG "}, {" OG1", " OG "}}},
        {"THR", {{" CG ", " CG2"}, {" HOG", " HG1"}, {" OG ", " OG1"}, {"HG21", "1HG2"}, {"HG22", "2HG2"}, {"HG23", "3HG2"}}},
        {"CYS", {{" HB1", "1HB "}, {" HB2", "2HB "}, {" HG1", " HG "}, {" HSG", " HG "}, {" SG1", " SG "}}},
        {"PRO", {{" HB1", "1HB "}, {" HB2", "2HB "}, {" HD1", "1HD "}, {" HD2", "2HD "}, {" HG1", "1HG "}, {" HG2", "2HG "}}},
        {"PHE", {{" HB1", "1HB "}, {" HB2", "2HB "}}},
        {"TYR", {{" HB1", "1HB "}, {" HB2", "2HB "}, {" HOH", " HH "}}},
        {"TRP", {{" HB1", "1HB "}, {" HB2", "2HB "}, {" HNE", " HE1"}}},
        {"HIS", {{" HB1", "1HB "}, {" HB2", "2HB "}, {" HD ", " HD2"}, {" HE ", " HE1"}, {" HND", " HD1"}, {" HNE", " HE2"}}},
        {"HID", {{" HB1", "1HB "}, {" HB2", "2HB "}, {" HD ", " HD2"}, {" HE ", " HE1"}, {" HND", " HD1"}}},
        {"HIE", {{" HB1", "1HB "}, {" HB2", "2HB "}, {" HD ", " HD2"}, {" HE ", " HE1"}, {" HNE", " HE2"}}},
        {"ASP", {{" HB1", "1HB "}, {" HB2", "2HB "}}},
        {"ASN", {{" HB1", "1HB "}, {" HB2", "2HB "}, {" ND ", " ND2"}, {" OD ", " OD1"}, {"HD21", "1HD2"}, {"HD22", "2HD2"}, {"HND1", "1HD2"}, {"HND2", "2HD2"}}},
        {"GLU", {{" HB1", "1HB "}, {" HB2", "2HB "}, {" HG1", "1HG "}, {" HG2", "2HG "}}},
        {"GLN", {{" HB1", "1HB "}, {" HB2", "2HB "}, {" HG1", "1HG "}, {" HG2", "2HG "}, {" NE ", " NE2"}, {" OE ", " OE1"}, {"HE21", "1HE2"}, {"HE22", "2HE2"}, {"HNE1", "1HE2"}, {"HNE2", "2HE2"}}},
        {"MET", {{" HB1", "1HB "}, {" HB2", "2HB "}, {" HE1", "1HE "}, {" HE2", "2HE "}, {" HE3", "3HE "}, {" HG1", "1HG "}, {" HG2", "2HG "}}},
        {"LYS", {{" HB1", "1HB "}, {" HB2", "2HB "}, {" HD1", "1HD "}, {" HD2", "2HD "}, {" HE1", "1HE "}, {" HE2", "2HE "}, {" HG1", "1HG "}, {" HG2", "2HG "}, {" HZ1", "1HZ "}, {" HZ2", "2HZ "}, {" HZ3", "3HZ "}, {"HNZ1", "1HZ "}, {"HNZ2", "2HZ "}, {"HNZ3", "3HZ "}}},
        {"ARG", {{" HB1", "1HB "}, {" HB2", "2HB "}, {" HD1", "1HD "}, {" HD2", "2HD "}, {" HG1", "1HG "}, {" HG2", "2HG "}, {"HH11", "1HH1"}, {"HH12", "2HH1"}, {"HH21", "1HH2"}, {"HH22", "2HH2"}, {"HN11", "1HH1"}, {"HN12", "2HH1"}, {"HN21", "1HH2"}, {"HN22", "2HH2"}}},
        {"ORN", {{" HB1", "1HB "}, {" HB2", "2HB "}, {" HD1", "1HD "}, {" HD2", "2HD "}, {" HE1", "1HE "}, {" HE2", "2HE "}, {" HE3", "3HE "}, {" HG1", "1HG "}, {" HG2", "2HG "}, {"HNE1", "1HE "}, {"HNE2", "2HE "}, {"HNE3", "3HE "}}},
        {"AIB", {{"HB11", "1HB1"}, {"HB12", "2HB1"}, {"HB13", "3HB1"}, {"HB21", "1HB2"}, {"HB22", "2HB2"}, {"HB23", "3HB2"}}},
        {"PCA", {{" HB1", "1HB "}, {" HB2", "2HB "}, {" HG1", "1HG "}, {" HG2", "2HG "}}},
        {"ACE", {{" CA ", " CH3"}, {" CAY", " CH3"}, {" CY ", " C  "}, {" H1 ", "1H  "}, {" H2 ", "2H  "}, {" H3 ", "3H  "}, {" HY1", "1H  "}, {" HY2", "2H  "}, {" HY3", "3H  "}, {" OY ", " O  "}}},
        {"FOR", {{" CY ", " C  "}, {" HY ", " H  "}, {" OY ", " O  "}}},
        {"NME", {{" CA ", " CH3"}, {" CAT", " CH3"}, {" CT ", " CH3"}, {" H1 ", "1H  "}, {" H2 ", "2H  "}, {" H3 ", "3H  "}, {" HNT", " H  "}, {" HT1", "1H  "}, {" HT2", "2H  "}, {" HT3", "3H  "}, {" NT ", " N  "}}},
        {"NH2", {{" H1 ", "1H  "}, {" H2 ", "2H  "}, {" HT1", "1H  "}, {" HT2", "2H  "}, {" NT ", " N  "}}},
    };
    // The comparisons below are exact, blanks included, so the name must be four characters wide
    // first.
    atmname = fitted(atmname, 4);
    for (const Rule& r : general)
        if (atmname == r.from) atmname = r.to;
    for (const Residue& res : byres) {
        if (resname != res.res) continue;
        for (const Rule& r : res.rules)
            if (atmname == r.from) {
                atmname = r.to;
                // Stops at the first match, so a name that has just been rewritten is not tested
                // against the later rules.
                break;
            }
        break;
    }
}

namespace {

// The fields of one ATOM or HETATM line (columns 7 to 54).
struct AtomLine {
    std::string name, resname;
    char alt = ' ', chain = ' ', icode = ' ';
    int32_t resseq = 0;
    double x = 0, y = 0, z = 0;
};

// An F8.3 field: blanks around a number; without a decimal point the last three digits are
// decimals. False for a field that is blank or not a number.
bool fixed_real(const std::string& f, double& v) {
    const size_t b = f.find_first_not_of(' ');
    if (b == std::string::npos) return false;
    const std::string t = trimmed(f.substr(b));
    if (!as_real(t, v)) return false;
    // Coordinates written as 12345 are read as 12.345, while 12.5 and 1e2 keep their values.
    if (t.find('.') == std::string::npos && t.find_first_of("eEdD") == std::string::npos) v /= 1000.0;
    return true;
}

// Splits one line by fixed columns; the offsets count from 0. The line must be at least 46
// characters long, since substr throws when its start lies past the end. Alternate location, chain
// and insertion code are set before a number can fail, so readpdb can still filter on them when
// this returns false.
bool parse_atom(const std::string& line, AtomLine& a) {
    a.name = line.substr(12, 4);
    a.alt = line[16];
    a.resname = line.substr(17, 3);
    a.chain = line[21];
    a.icode = line[26];
    const std::string seq = trimmed(line.substr(22, 4));
    a.resseq = 0;
    // A blank residue number is accepted and stays 0; text that is not an integer fails.
    if (!seq.empty()) {
        std::string s = seq.substr(seq.find_first_not_of(' '));
        if (!as_integer(s, a.resseq)) return false;
    }
    return fixed_real(line.substr(30, 8), a.x) && fixed_real(line.substr(38, 8), a.y) &&
           fixed_real(line.substr(46, 8), a.z);
}

// Ends the run with a message. The file is closed first because fatal does not come back.
[[noreturn]] void pdb_stop(UnitFile& file, const char* format, int value) {
    file.close();
    if (mm_master()) fwrite(IOUNIT.iout, format, value);
    fatal();
}

}  // namespace

// Reads a PDB file in several passes: one for the title, one to collect the alternate locations,
// chains and insertion codes that occur, then one per chain to store its atoms. Residues are
// renumbered from 1 across all chains, and the chain ranges are derived from the stored records at
// the end.
void readpdb(int unit) {
    const int iw = IOUNIT.iout;
    UnitFile file;
    if (!file.open(unit, ".pdb", "old")) {
        if (mm_master()) fwrite(iw, "(/,' READPDB  --  Unable to Find the Protein',' Data Bank File')");
        fatal();
    }
    std::FILE* f = unit_stream(unit);
    const long start = std::ftell(f);
    // Each pass returns to the position found after opening; if that could not be read, it goes to
    // the start of the file.
    auto rewind_unit = [&]() { std::fseek(f, start < 0 ? 0 : start, SEEK_SET); };
    // The record is rebuilt by each call.
    PDB.npdb = 0;
    std::string line;
    while (next_line(unit, line)) {
        if (upcase(line.substr(0, 6)) == "HEADER") {
            TITLES.title = fitted(line.substr(10, 60), 80);
            TITLES.ltitle = trimtext(TITLES.title);
            break;
        }
    }
    rewind_unit();
    constexpr int MAXLIST = 20;
    // The fill characters matter. A blank counts as already listed among alternate locations and
    // insertion codes, so atoms without one add no entry. Chains are filled with # instead, so a
    // blank chain name is collected as a chain of its own.
    std::string altsym(MAXLIST, ' '), chnsym(MAXLIST, '#'), instyp(MAXLIST, ' ');
    char lastalt = '#', lastchn = '#', lastins = '#';
    int nalt = 0, nchn = 0, nins = 0;
    // Adds a symbol on its first appearance, so each list keeps file order. The comparison with
    // the last symbol is a shortcut for long runs of equal ones.
    auto add = [&](char c, std::string& list, char& last, int& count, const char* what) {
        if (c == last || list.find(c) != std::string::npos) return;
        if (count >= MAXLIST)
            pdb_stop(file, what, MAXLIST);
        list[size_t(count++)] = c;
        last = c;
    };
    while (next_line(unit, line)) {
        line = upcase(line);
        const std::string rec = line.substr(0, 6);
        if (rec != "ATOM  " && rec != "HETATM") continue;
        add(line[16], altsym, lastalt, nalt, "(/,' READPDB  --  More than',I4,' Alternate Locations',' in the File')");
        add(line[21], chnsym, lastchn, nchn, "(/,' READPDB  --  More than',I4,' Chains in the File')");
        add(line[26], instyp, lastins, nins, "(/,' READPDB  --  More than',I4,' Insertion Codes',' in the File')");
    }
    char altloc = ' ';
    if (nalt > 0) {
        std::string text = std::string("[") + altsym[0] + "]";
        for (int i = 1; i < nalt; ++i) text += std::string(" ") + altsym[size_t(i)];
        fwrite(iw, "(/,' Choose a Set of Alternate Atom Locations',' from (',A,') :  ',$)", text);
        std::string answer;
        if (!next_line(IOUNIT.input, answer)) answer = std::string(80, ' ');
        int next = 1;
        const std::string w = gettext(answer, next);
        // A blank reply or an ended input selects the first location in the list. Replies are
        // raised to upper case because the lines are too.
        altloc = w[0] == ' ' ? altsym[0] : char(std::toupper(static_cast<unsigned char>(w[0])));
    }
    if (nins > 0) {
        std::string text;
        for (int i = 0; i < nins; ++i) text += (i ? " " : "") + std::string(1, instyp[size_t(i)]);
        text += " [ALL] NONE";
        fwrite(iw, "(/,' Enter the Insert Records to include',' (',A,') :  ',$)", text);
        std::string answer;
        if (!next_line(IOUNIT.input, answer)) answer = std::string(80, ' ');
        answer = upcase(fitted(answer, 20));
        int next = 1;
        const std::string w = trimmed(getword(answer, next, 4));
        // A blank reply or ALL keeps the collected codes.
        if (w.empty() || w == "ALL") {
        } else if (w == "NONE") {
            // With only blanks in the list no insertion code can match, so only atoms without one
            // pass the filter below.
            instyp = std::string(MAXLIST, ' ');
        } else {
            // The reply itself becomes the list, as only single characters are searched for in it:
            // A C admits codes A and C.
            instyp = answer;
        }
    }
    // The residue number field has four columns and cannot hold 10000, so the first ATOM line
    // opens residue 1 whatever its name and code are.
    int nres = 0, resold = 10000;
    std::string namold = "   ";
    char& insold = lastins;
    std::vector<char> chain_of(size_t(MAXPDB + 1), ' ');
    // One pass per chain groups the atoms by chain, even when the file scatters them. Hetero atoms
    // listed at the end under chain A are stored directly after the other atoms of A.
    for (int ic = 0; ic < nchn; ++ic) {
        const char chain = chnsym[size_t(ic)];
        rewind_unit();
        bool model = false;
        while (next_line(unit, line)) {
            line = upcase(line);
            const std::string rec = line.substr(0, 6);
            if (rec == "MODEL ") {
                // The first MODEL line is passed over; a second one ends the pass, so atoms of
                // later models are not stored.
                if (!model) {
                    model = true;
                    continue;
                }
                if (mm_master()) fwrite(iw, "(/,' READPDB  --  File contains Multiple',' Models; First one Used')");
                break;
            }
            if (rec != "ATOM  " && rec != "HETATM") continue;
            AtomLine a;
            // The result is kept and tested only after the filters, so a bad line that belongs to
            // another chain or a rejected location does not stop the run at this point.
            const bool complete = parse_atom(line, a);
            if (a.chain != chain) continue;
            // Atoms with no alternate location belong to every set and are kept.
            if (a.alt != ' ' && a.alt != altloc) continue;
            if (a.icode != ' ' && instyp.find(a.icode) == std::string::npos) continue;
            // A line cut short (a file that ends inside its atom) would give an atom without its
            // coordinates: the file is refused instead.
            if (!complete) pdb_stop(file, "(/,' READPDB  --  Error in PDB File at Atom',I6)", PDB.npdb + 1);
            // A change of number, name or insertion code opens a new residue, so 52 and 52A count
            // as two. HETATM lines neither open a residue nor disturb the comparison.
            if (rec == "ATOM  " && (a.resseq != resold || a.resname != namold || a.icode != insold)) {
                if (nres >= MAXRES)
                    pdb_stop(file, "(/,' READPDB  --  The Maximum of',I6,' Residues',' has been Exceeded')", MAXRES);
                ++nres;
                resold = a.resseq, namold = a.resname, insold = a.icode;
            }
            fixpdb(a.resname, a.name);
            if (PDB.npdb >= MAXPDB)
                pdb_stop(file, "(/,' READPDB  --  The Maximum of',I6,' Atoms',' has been Exceeded')", MAXPDB);
            const int n = ++PDB.npdb;
            PDB.xpdb[size_t(n)] = a.x, PDB.ypdb[size_t(n)] = a.y, PDB.zpdb[size_t(n)] = a.z;
            PDB.pdbtyp[size_t(n)] = rec;
            PDB.atmnam[size_t(n)] = a.name;
            PDB.resnam[size_t(n)] = a.resname;
            // The running residue count replaces the number in the file; hetero atoms get 0.
            PDB.resnum[size_t(n)] = rec == "ATOM  " ? nres : 0;
            chain_of[size_t(n)] = chain;
        }
    }
    SEQUEN.nchain = 0;
    char prev = '#';
    for (int i = 1; i <= PDB.npdb; ++i) {
        // Hetero records have no residue number to contribute, so a chain made only of them is not
        // counted.
        if (PDB.pdbtyp[size_t(i)] != "ATOM  ") continue;
        // Works because the atoms were stored chain by chain. If chain A holds residues 1 to 50
        // and B holds 51 to 80, the ranges become 1 to 50 and 51 to 80; the end is moved forward
        // with each record.
        if (chain_of[size_t(i)] != prev) {
            const int c = ++SEQUEN.nchain;
            SEQUEN.ichain[size_t(c)][0] = PDB.resnum[size_t(i)];
            SEQUEN.chnnam[size_t(c)] = chain_of[size_t(i)];
            prev = chain_of[size_t(i)];
        }
        SEQUEN.ichain[size_t(SEQUEN.nchain)][1] = PDB.resnum[size_t(i)];
    }
    // The sequence length is the number of residues, as the sequence reader leaves it.
    SEQUEN.nseq = nres;
    file.close();
}

// ---------------------------------------------------------------------------------------------
// PDB writer

void prtpdb(int unit) {
    UnitFile file;
    file.open(unit, ".pdb", "new");
    if (TITLES.ltitle == 0) fwrite(unit, "('HEADER',/,'COMPND',/,'SOURCE')");
    else fwrite(unit, "('HEADER',4X,A,/,'COMPND',/,'SOURCE')", TITLES.title.substr(0, size_t(TITLES.ltitle)));
    std::vector<int32_t> resid(size_t(MAXRES + 1), 0);
    std::vector<char> chnam(size_t(MAXRES + 1), ' ');
    for (int c = 1; c <= SEQUEN.nchain; ++c) {
        const int first = SEQUEN.ichain[size_t(c)][0];
        // A chain covering residues 51 to 80 is written as 1 to 30. Entries left at 0 mark
        // residues outside the chains, and the bounds keep the index within 1 to MAXRES.
        for (int r = std::max(first, 1); r <= SEQUEN.ichain[size_t(c)][1] && r <= MAXRES; ++r)
            resid[size_t(r)] = r - first + 1, chnam[size_t(r)] = SEQUEN.chnnam[size_t(c)];
    }
    for (int i = 1; i <= PDB.npdb; ++i) {
        char chain = ' ';
        int number;
        const int r = PDB.resnum[size_t(i)];
        if (PDB.pdbtyp[size_t(i)] == "ATOM  ") {
            // A residue in no chain keeps its own number.
            number = r >= 1 && r <= MAXRES && resid[size_t(r)] != 0 ? resid[size_t(r)] : r;
            if (r >= 1 && r <= MAXRES) chain = chnam[size_t(r)];
        } else {
            number = SEQUEN.nseq + r;
        }
        // CYX and HIP are names internal to the model and are written under their standard ones.
        // The stored record is changed as well, so code that reads resnam after a write sees CYS
        // or HIS.
        if (PDB.resnam[size_t(i)] == "CYX") PDB.resnam[size_t(i)] = "CYS";
        if (PDB.resnam[size_t(i)] == "HIP") PDB.resnam[size_t(i)] = "HIS";
        fwrite(unit, "(A6,I5,1X,A4,1X,A3,1X,A1,I4,4X,3F8.3)", fitted(PDB.pdbtyp[size_t(i)], 6), i,
               fitted(PDB.atmnam[size_t(i)], 4), fitted(PDB.resnam[size_t(i)], 3), std::string(1, chain), number,
               PDB.xpdb[size_t(i)], PDB.ypdb[size_t(i)], PDB.zpdb[size_t(i)]);
    }
    for (int i = 1; i <= PDB.npdb; ++i) {
        const int k = PDB.npdb12[size_t(i)];
        if (k == 0) continue;
        const auto& p = PDB.ipdb12[size_t(i)];
        // Up to four bonds fit on one line after the record's own number. Record 7 bonded to 8 and
        // 12 gives CONECT followed by 7, 8 and 12, each five columns wide.
        if (k <= 4) {
            std::vector<int32_t> v{i};
            for (int j = 1; j <= k; ++j) v.push_back(p[size_t(j)]);
            std::string s = "CONECT";
            for (int32_t x : v) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "%5d", x);
                s += buf;
            }
            fwrite(unit, "(A)", s);
        } else {
            // The format's five values fill the first line; its reuse puts the rest on a second.
            fwrite(unit, "('CONECT',5I5)", i, p[1], p[2], p[3], p[4]);
            std::string s = "CONECT";
            for (int j = 5; j <= k; ++j) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "%5d", p[size_t(j)]);
                s += buf;
            }
            fwrite(unit, "(A)", s);
        }
    }
    fwrite(unit, "('END')");
    // Pushes buffered text out to disk at the end of the write.
    if (std::FILE* fp = unit_stream(unit)) std::fflush(fp);
}

// ---------------------------------------------------------------------------------------------
// MOL2 files

namespace {

// Derives the MOL2 type from the atom name and the number of bonds, which stands in for
// hybridisation. A carbonyl carbon with three neighbours becomes C.2 and its oxygen with one
// becomes O.2. Names are compared exactly, so any name not listed here is written unchanged.
std::string mol2_type(int i) {
    const std::string nm = fitted(ATMTYP.name[size_t(i)], 4);
    const int nb = COUPLE.n12[size_t(i)];
    if (nm == "C   ") return nb == 4 ? "C.3" : nb == 3 ? "C.2" : nb == 2 ? "C.1" : "C";
    if (nm == "N   ") return nb >= 3 ? "N.3" : nb == 2 ? "N.2" : nb == 1 ? "N.1" : "N";
    if (nm == "N+  ") return "N.4";
    if (nm == "O   ") return nb >= 2 ? "O.3" : "O.2";
    if (nm == "O-  ") return "O.2";
    if (nm == "S   ") return nb >= 2 ? "S.3" : "S.2";
    if (nm == "P   ") return "P.3";
    if (nm == "Lp  ") return "LP";
    return nm;
}

std::string mol2_name(int i) {
    std::string s;
    for (char c : fitted(ATMTYP.name[size_t(i)], 7))
        if (c != ' ') s.push_back(c == '*' ? ' ' : c);
    return fitted(s, 7);
}

// Tests whether the first word on a line is the given section marker. The line is raised to upper
// case, so word must be passed in upper case.
bool indicator(const std::string& line, const char* word) {
    int next = 1;
    return trimmed(upcase(gettext(line, next, 80))) == word;
}

}  // namespace

// Writes the whole structure as one molecule with one substructure. Atoms keep their own numbers,
// which the bond section refers to.
void prtmol2(int unit) {
    UnitFile file;
    file.open(unit, ".mol2", "new");
    fwrite(unit, "('@<TRIPOS>MOLECULE')");
    if (TITLES.ltitle == 0) fwrite(unit, "('****')");
    else fwrite(unit, "(A)", TITLES.title.substr(0, size_t(TITLES.ltitle)));
    fwrite(unit, "(3I8)", ATOMST.n, BOND.nbond, 1);
    fwrite(unit, "('SMALL')");
    fwrite(unit, "('NO_CHARGES')");
    fwrite(unit, "(/,'@<TRIPOS>ATOM')");
    for (int i = 1; i <= ATOMST.n; ++i)
        fwrite(unit, "(I8,3X,A7,2X,3F12.6,3X,A4)", i, mol2_name(i), ATOMST.x[size_t(i)], ATOMST.y[size_t(i)],
               ATOMST.z[size_t(i)], fitted(mol2_type(i), 4));
    fwrite(unit, "(/,'@<TRIPOS>BOND')");
    // Each bond is written with type 1, so bond orders do not appear in the file.
    for (int i = 1; i <= BOND.nbond; ++i)
        fwrite(unit, "(4I8)", i, BOND.ibnd[size_t(i)][0], BOND.ibnd[size_t(i)][1], 1);
    fwrite(unit, "(/,'@<TRIPOS>SUBSTRUCTURE')");
    fwrite(unit, "(I8,12X,A4,I8)", 1, std::string("****"), 1);
    if (std::FILE* fp = unit_stream(unit)) std::fflush(fp);
    file.close();
}

// Reads title, counts, atoms and bonds of the first molecule in a MOL2 file and rebuilds the
// neighbour lists from the bonds. The search only moves forward, so the sections must come in the
// order MOLECULE, ATOM, BOND.
void readmol2(int unit) {
    const int iw = IOUNIT.iout;
    UnitFile file;
    if (!file.open(unit, ".mol2", "old")) {
        if (mm_master()) fwrite(iw, "(/,' READMOL2  --  Unable to Find the TRIPOS',' MOL2 File')");
        fatal();
    }
    auto stop = [&](const char* format, int value) {
        file.close();
        if (mm_master()) fwrite(iw, format, value);
        fatal();
    };
    std::string line;
    // Leaves the file just after the marker line, so the next read gives the first line of the
    // section. It returns false only when the input ends.
    auto find = [&](const char* word) {
        for (long k = 0; k < 1000000; ++k) {
            if (!next_line(unit, line)) return false;
            if (indicator(line, word)) return true;
        }
        return true;  // not found within the lines searched: the next part starts here
    };
    const char* early = "(/,' READMOL2  --  Error in MOL2 File at Atom',I6)";
    if (!find("@<TRIPOS>MOLECULE") || !next_line(unit, line)) stop(early, 0);
    TITLES.title = fitted(line.substr(0, 60), 80);
    TITLES.ltitle = trimtext(TITLES.title);
    if (!next_line(unit, line)) stop(early, 0);
    int32_t natom = 0, nbond = 0;
    {
        FreeList counts(line);
        // Only the first two counts are needed; the rest of the line is ignored. Negative counts
        // are refused.
        if (!counts.integer(natom) || !counts.integer(nbond) || natom < 0 || nbond < 0) stop(early, 0);
    }
    // Must come before the atom loop, which writes into arrays sized by MAXATM.
    if (natom > MAXATM)
        stop("(/,' READMOL2  --  The Maximum of',I6,' Atoms',' has been Exceeded')", MAXATM);
    if (!find("@<TRIPOS>ATOM")) stop(early, 1);
    for (int i = 1; i <= natom; ++i) {
        if (!next_line(unit, line)) stop(early, i);
        int next = 1;
        const std::string name = getword(line, next, 10);
        // The coordinates are read from a view that starts where the name ended. The cut is
        // limited to the line length, because substr throws when its start lies beyond the end.
        FreeList xyz(std::string_view(line).substr(size_t(std::min<int>(next - 1, int(line.size())))));
        double x, y, z;
        if (trimtext(name) == 0 || !xyz.real(x) || !xyz.real(y) || !xyz.real(z)) stop(early, i);
        // Continues from the same position as before, since reading the coordinates did not move
        // next; the search for the type therefore starts in front of them.
        const std::string type = getword(line, next, 10);
        std::string nm = type.substr(0, 3);
        // Keeps the part before the dot as the atom name: C.3 and C.2 both give C, and N.ar is cut
        // to N.a and then to N.
        if (const size_t dot = nm.find('.'); dot != std::string::npos) nm = nm.substr(0, dot);
        ATOMST.x[size_t(i)] = x, ATOMST.y[size_t(i)] = y, ATOMST.z[size_t(i)] = z;
        // A MOL2 file carries no force field type numbers, so the type is left at 0.
        ATOMST.type[size_t(i)] = 0;
        ATMTYP.name[size_t(i)] = fitted(nm, 10);
        // Neighbour lists must be emptied before the bond loop, which only appends to them.
        COUPLE.n12[size_t(i)] = 0;
        COUPLE.i12[size_t(i)].fill(0);
    }
    ATOMST.n = natom;
    if (!find("@<TRIPOS>BOND")) stop("(/,' READMOL2  --  Error in MOL2 File at Bond',I6)", 1);
    for (int k = 1; k <= nbond; ++k) {
        int32_t number, a, b;
        if (!next_line(unit, line)) stop("(/,' READMOL2  --  Error in MOL2 File at Bond',I6)", k);
        FreeList v(line);
        // Both atom numbers are checked before they are used as indices. The bond type that
        // follows on the line is not read.
        if (!v.integer(number) || !v.integer(a) || !v.integer(b) || a < 1 || b < 1 || a > natom || b > natom)
            stop("(/,' READMOL2  --  Error in MOL2 File at Bond',I6)", k);
        // Both atoms are tested for room before either list is changed.
        for (int atom : {a, b})
            if (COUPLE.n12[size_t(atom)] >= MAXVAL)
                stop("(/,' READMOL2  --  Too many Bonds to Atom',I6,'; Increase MAXVAL')", atom);
        // Each bond is entered at both ends. The count is raised first, so entries start at slot
        // 1, as bonded and the other readers of i12 expect.
        COUPLE.i12[size_t(a)][size_t(++COUPLE.n12[size_t(a)])] = b;
        COUPLE.i12[size_t(b)][size_t(++COUPLE.n12[size_t(b)])] = a;
    }
    // Sorting makes the lists independent of the order of bonds in the file. The offset of 1 skips
    // the unused slot 0.
    for (int i = 1; i <= natom; ++i) sort(COUPLE.n12[size_t(i)], COUPLE.i12[size_t(i)].data() + 1);
    file.close();
}

}  // namespace korvid
