// The working records of the equation-of-motion programs.
#pragma once
#include <array>
#include <cstdint>

namespace korvid {

// Working copy of the $EOMINP switches for one run; the run flow may lower noact and nuact when
// memory is short, EOMPAR keeps what was asked.
struct Eominf {
    int32_t meom = 0;
    int32_t miceom = 80;  // subspace limit (maxeom when $EOMINP gives 0)
    int32_t micci = 80;
    int32_t mci = 1;
    int32_t mtrip = 1;
    int32_t nstot = 1;  // states wanted, all representations
    int32_t noact = 0;
    int32_t nuact = 0;
    int32_t maxeom = 50;
};
inline Eominf EOMINF;

// Per-state results of the excited-state programs, states numbered 1..100 in the order the right
// solver delivered them (index k-1 here).
inline constexpr int MXEOMST = 100;
struct Eomwfe {
    std::array<double, MXEOMST> excen{};  // excitation energy, hartree
    std::array<double, MXEOMST> r0gs{};   // ground-state weight r0 of the right state
    std::array<double, MXEOMST * 7> resa{};
    std::array<double, MXEOMST * 10> resb{};
    std::array<int32_t, MXEOMST> iconv{};
    std::array<int32_t, MXEOMST> iorder{};
    std::array<int32_t, MXEOMST> icimap{};
    std::array<int32_t, MXEOMST> irpcnv{};
    std::array<int32_t, MXEOMST> ilconv{};
    int32_t nmmst = 0;
    int32_t nrdone = 0;
    int32_t nuncnv = 0;
    int32_t ncica = 0, ncicb = 0;
    int32_t lamcnv = 0;
    std::array<int32_t, 8> nciirr{};
    std::array<std::array<char, 3>, MXEOMST> symlab{};  // representation label of each state
};
inline Eomwfe EOMWFE;

// 1 after the block solver of a property run left early with the roots it had collected.
inline int32_t IBADMR = 0;

// Whether the property pass of the run stored the density of the state IROOT selects (dictionary
// record 16) for the property step.
struct Eomdens {
    bool saved = false;
};
inline Eomdens EOMDENS;

}  // namespace korvid
