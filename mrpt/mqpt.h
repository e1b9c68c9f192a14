// The perturbation stages of MC-QDPT: the quantities every term builder uses, the integrals of
// external-internal pairs grouped by external orbital, the effective-Hamiltonian builders of one
// target state and the diagonalisation that ends the calculation.
#pragma once
#include <cstdint>
#include <vector>

#include "mrpt/mcqdpt_internal.h"

namespace korvid {

// The orbital classes of the perturbation stages (1-based orbital numbers).
struct MqClasses {
    int nmofzc = 0, nmodoc = 0, nmoact = 0, nmoext = 0;
    int inidoc() const { return nmofzc + 1; }
    int lasdoc() const { return nmofzc + nmodoc; }
    int iniact() const { return nmofzc + nmodoc + 1; }
    int lasact() const { return nmofzc + nmodoc + nmoact; }
    int iniext() const { return lasact() + 1; }
    int lasext() const { return lasact() + nmoext; }
    int nmo() const { return lasext(); }
    int nint() const { return nmodoc + nmoact; }
    int64_t nmoii() const { return int64_t(nint()) * (nint() + 1) / 2; }
    int64_t nmoei() const { return nmoii() + int64_t(nmoext) * nint(); }
};

// What the preparation leaves for the builders (records 19 to 22 of MCQD50 and the first part
// of MCQD60).
struct MqPrep {
    std::vector<int32_t> lijmo;   // nmo x nmo pair numbers (1-based, 0 outside the two kinds)
    std::vector<double> hcore;    // nmo x nmo: the Fock-like operator of the frozen and doubly occupied orbitals
    std::vector<double> voneel;   // nmo x nmo: hcore - diag(eps) over the correlated orbitals
    std::vector<double> vtwoel;   // nmoei x nmoii
    std::vector<double> econf;    // ncsf
    std::vector<double> e0stat;   // nstate
    double efc = 0;               // frozen-core energy
};

// The pair table, the integral matrix of the pairs with an internal ket pair, the one-electron
// perturbation operator and the zeroth-order energies, from MCQD57-59 (units 57, 58, 59) and
// the core Hamiltonian h (nmo x nmo); the columns of the integral matrix go to unit luntwo.
// c: CI vectors (ncsf x nstate), eps: orbital energies. Prints the frozen-core energy.
MqPrep mqlpr1(int iw, int lpout, int luntwo, const MqClasses& cl, int nstate, const MqCsfSpace& sp, int maxeri,
              const double* c, const double* eps, const std::vector<double>& h);

// The plan of the external-pair integrals: the external orbitals held at once in the distributed
// array (idmwth, 0 without it) and its handle, or the external orbitals per pass over MCQD59.
struct MqPr2Plan {
    int idmwth = 0, iwidth = 0, handle = -1;
    int64_t ndsize = 0;
};
// Plans the call (stops with the NREAD messages when more than 80 passes would be needed);
// nr: the words the pass buffers may take; mempxj in megawords.
MqPr2Plan mq_plan_lpr2(int iw, const MqClasses& cl, int64_t nr, int64_t mempxj, bool check);

// The integrals (ij|kl), i and k external, j and l correlated internal, regrouped by the ket
// external orbital k: into the distributed array of the plan, and as records (k, l) of
// nmoext*nint values appended to luntwo for this process's share of the externals (all of them
// with refwgt); no records when the array holds every external orbital and refwgt is off.
void mqlpr2(int iw, int lpout, int lunjm3, int luntwo, const MqClasses& cl, int maxeri, const MqPr2Plan& plan,
            bool refwgt);

// This process's block of external orbitals: first and count (0-based rank r of nproc).
void mq_own_externals(const MqClasses& cl, int rank, int nproc, int& first, int& count);

// The shifted energy denominator 1/(x + s/x), s = EDSHFT. Without a shift a denominator
// below 1e-8 in magnitude is an intruder state: the run stops naming the state and orbitals
// (weighted: a builder of the REFWGT analysis, which never shifts).
struct MqDenominator {
    double s = 0;
    int iw = 6, state = 0;
    bool weighted = false;
    double operator()(double x, const char* term, int o1, int o2, int o3 = 0, int o4 = 0) const {
        if (s == 0) {
            if (!(x >= 1.0e-8 || x <= -1.0e-8)) intruder(x, term, o1, o2, o3, o4);
            return 1.0 / x;  // (1/x)*0 + x is x: the same value with one division
        }
        return 1.0 / ((1.0 / x) * s + x);
    }
    [[noreturn]] void intruder(double x, const char* term, int o1, int o2, int o3, int o4) const;
};

// An in-memory copy of a coupling-constant file whose records are a header of four integers
// (FLAG, orbital, configuration or orbital, N) followed by 3N labels and N values. Packed (mode
// 1): the headers of all records in file order and their labels and values one after another.
// Dense (mode 2, coupling constants only): one header per configuration block (the FLAG of its
// last record, the orbital, the configuration, the largest k label) and per block a dense
// MAXSPF x MAXSPF x NMOACT slice laid out as the builder's block array.
struct MqFileCopy {
    int32_t* head = nullptr;
    int32_t* lbl = nullptr;
    double* val = nullptr;
};

// The storage plan of a builder's coupling-constant files from the free words ngotmx after its
// fixed arrays: the mode and the integers and reals the copies take (the placeholders of the
// file mode included).
struct MqCopyPlan {
    int mode = 0;
    int64_t head = 4, lbl = 3, val = 1;        // of the coupling-constant file
    int64_t head2 = 4, lbl2 = 3, val2 = 1;     // of the two-body intermediates (three-body builder)
};
// The two-body builder: LMB2OP 2 (dense), 1 (packed) or 0 (file) from the counts of MQFTB2.
MqCopyPlan mq_plan_lmb2(int iw, int lpout, int64_t ngotmx, int maxspf, int nmoact);
// The three-body builder: LMB3OP = m + 4h from the counts of MQFTC2 (m as for the two-body
// builder) and of the two-body intermediates of the state (h = 1: held in memory too).
MqCopyPlan mq_plan_lmb3(int iw, int lpout, int64_t ngotmx, int maxspf, int nmoact, int64_t nwft2, int64_t nwft2p,
                        int64_t nwft2g);

// What the builders of one target state share: options, tables, the prepared quantities and
// the work files (units of MCQD53, MCQD54, MCQD60, MCQD61, MCQD62).
struct MqBuild {
    int iw = 6, lpout = 0, nstate = 1, length = 1000, irot = 0;
    double genzro = 1.0e-12, edshft = 0, thrgen = 1.0e-8;
    MqClasses cl;
    const MqCsfSpace* sp = nullptr;
    MqPrep* prep = nullptr;
    const double *casvec = nullptr, *eorb = nullptr, *ecasci = nullptr;
    const int32_t *csfsym = nullptr, *isym = nullptr, *icsfnw = nullptr;
    int ncsfnw = 0;
    int lunfta = 53, lunfth = 54, luntwo = 60, lunft1 = 61, lunft2 = 62;
    // External-pair integrals: the distributed array of the plan.
    MqPr2Plan plan;
    // The storage modes of the two- and three-body builders and their in-memory copies (of
    // lunfta, of lunfth and of lunft2), and the counts of what the two-body builder wrote to lunft2.
    int lmb2op = 0, lmb3op = 0;
    MqFileCopy copy2, copy3, copy3w;
    int64_t nwft2 = 0;
};

// Row alpha (1-based) of the effective Hamiltonian heff (nstate x nstate x 4): the zeroth- and
// first-order blocks, and the second-order terms of zero- and one-body generators; writes the
// one-body intermediates of the state to lunft1 and reads the integral matrix from luntwo.
void mqlmb1(const MqBuild& b, int alpha, std::vector<double>& heff);

// What the two-body builder wrote to lunft2 for the current state: records, entries, groups.
struct MqFt2Counts {
    int64_t nwft2 = 0, nwft2p = 0, nwft2g = 0;
};
// Row alpha: the terms of two-body generators; reads lunfta and lunft1, writes the two-body
// intermediates of the state to lunft2.
MqFt2Counts mqlmb2(const MqBuild& b, int alpha, std::vector<double>& heff);
// Row alpha: the terms of three-body generators, from lunfth and lunft2.
void mqlmb3(const MqBuild& b, int alpha, std::vector<double>& heff);

// The terms of row alpha whose intermediate states hold two electrons in external orbitals,
// for the external orbitals istart..iend of the pair excitation's first orbital; reads the
// intermediates of lunft1 and lunft2 and, without the distributed array, the next records of
// luntwo. Blocks 3 and (IROT other than 0 and 1) 4 of heff.
void mqlmbr(const MqBuild& b, int alpha, int istart, int iend, std::vector<double>& heff);

// The second-order correction of the CSFs that the CSF selection dropped (csfsym 0 among the
// CAS CSFs), added to block 3 of heff: their active-space Hamiltonian couplings with the
// selected part of each state, from the integrals of unit 57, the core Hamiltonian h (nmo x nmo)
// and the CAS-CI coupling constants of unit 51.
void mqvsml(const MqBuild& b, int maxeri, int maxcsf, const std::vector<double>& h, std::vector<double>& heff);

// The results of the diagonalisation: energies ascending, perturbed states (ncsf x nstate) and
// eigenvectors (nstate x nstate; of the ROT matrix when irot = 2).
struct MqGeteResult {
    std::vector<double> emc, pvec, evec;
};
// heff: the four nstate x nstate blocks (zeroth order, first order, second order, the IROT
// change); blocks 3 and 4 come back symmetrised through second order. Prints the result
// tables; ENRGMP gets the highest root.
MqGeteResult mqgete(int iw, int lpout, int ncsf, int nstate, int irot, std::vector<double>& heff,
                    std::vector<double>& casvec, std::vector<double>& ecasci, bool check);

}  // namespace korvid
