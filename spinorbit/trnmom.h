// The $TRANST options and the bookkeeping that every phase of a transition run shares.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "core/records/trnmom.h"
#include "core/word.h"

namespace korvid {

inline constexpr int MXCI_TRN = 256;    // CI blocks of the fixed input arrays
inline constexpr int MXATM_TRN = 2000;  // atoms of ZEFF
inline constexpr int MXRT_TRN = 100;    // states per block of ENGYST

// Every $TRANST keyword with its default; the arrays hold one value per block (or per atom).
struct TranstInput {
    int32_t nfzc = 0, numvec = 1, numci = 0, nocc = 0;
    std::vector<int32_t> iroots = std::vector<int32_t>(MXCI_TRN, 1);
    int32_t prtcmo = 0;
    std::vector<double> zeff = std::vector<double>(MXATM_TRN, -1.0);
    double tolz = 1e-8, tole = 1e-6;
    int32_t prtprm = 0;
    double symtol = 1e-4;
    int32_t tmomnt = 0, rstate = 1001;
    Word8 zeftyp{"TRUE"};
    std::vector<int32_t> nstate = std::vector<int32_t>(MXCI_TRN, 1);
    double etol = 100.0;
    Word8 operat{"DM"};
    int32_t add2e = 1, savdsk = 0, parmp = -2;
    Word8 action{"NORMAL"};
    std::vector<int32_t> ivex = std::vector<int32_t>(MXCI_TRN, 1);
    int32_t reclen = 0, nosym = 0, iprhso = 0, skipdm = 1, minmo = 1, slowff = 0, physrc = 0, modpar = 3, jz = 0;
    std::vector<double> engyst = std::vector<double>(size_t(MXRT_TRN) * MXCI_TRN, 0.0);
    int32_t mcp2e = 0, onecnt = 0, nisfso = 0;
    std::vector<double> pisfso = std::vector<double>(100, 0.0);
    int32_t irest = 0;
    std::vector<int32_t> lval = std::vector<int32_t>(MXCI_TRN, -1);
    double hsotol = 0.1, eeqtol = 1e-6;
    int32_t nffbuf = -1;
    double uppren = 100.0;
};

// What the input step leaves for the phases besides TRNMOM.
struct TranstRun {
    TranstInput in;
    Word8 operat_given;   // OPERAT as the deck gave it, for the printout
    int32_t oplevel = 1;  // 1 one-electron, 2 full Breit-Pauli, 3 partial two-electron
    bool nesoc_negative = false;
    bool from_dictionary = false;  // NUMVEC=-1 without MC-QDPT: orbitals from the dictionary file
    bool energies_given = false;
    bool nosym_positive = false;
    int32_t lmax = 0;
    double csf_threshold = 0;  // SYMTOL/NACT, halved for the full two-electron operator
};

// Reads $TRANST, resolves and checks every option and prints the summary (master). Stops the
// run through abrt on every fatal condition.
TranstRun trnmom_input();

}  // namespace korvid
