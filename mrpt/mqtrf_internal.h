// The MC-QDPT integral transformation: the pair tables, the plan and the steps that move the
// integrals (AO sort, two half-transformations), reachable by the later stages and by tests.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

namespace korvid {

// AO pairs mu >= nu are numbered mu(mu-1)/2 + nu; MO pairs i >= j class by class: 1 both
// internal, 2 external-internal, 3 both external (only with nmotrf = nmo). Indices 1-based.
struct MqPairs {
    int ngo = 0, nmoint = 0, nmo = 0, nmotrf = 0, jlast = 0;
    int64_t ngoij = 0, ini1 = 1, las1 = 0, ini2 = 1, las2 = 0, ini3 = 1, las3 = 0, ijlast = 0;
    std::vector<int32_t> iaopr;           // ngo x ngo, entry (nu, mu) set for nu <= mu
    std::vector<int32_t> imopr;           // nmotrf x nmotrf, entry (j, i) set for j <= i
    std::vector<int32_t> imopri, imoprj;  // orbitals of pair p at p - 1
    int32_t ao(int nu, int mu) const { return iaopr[size_t(nu - 1) + size_t(ngo) * size_t(mu - 1)]; }
    int32_t mo(int j, int i) const { return imopr[size_t(j - 1) + size_t(nmotrf) * size_t(i - 1)]; }
};
// iswtch -1 produces classes 1 and 2 only (the driver's choice).
MqPairs mq_pairs(int ngo, int nmoint, int nmo, int nmotrf, int iswtch);

struct MqTrfInput {
    int iw = 6, lpout = 0, iswtch = -1;
    int luneri = 8, lunoer = 55, lunjma = 56, lunjm1 = 57, lunjm2 = 58, lunjm3 = 59;
    int ngo = 0, nmoint = 0, nmo = 0, nmotrf = 0, maxeri = 4096, mxtrfr = 80;
    double threri = 1.0e-12;
    bool paraio = true, delscr = false, doord0 = true, check = false;
    int aoints = 1;  // 1 every process holds the whole AO list, 2 the list is spread
    int mempxj = 0;  // megawords of distributed memory
    int64_t nintmx = 0;
};

// The transformation over the orbitals c (ngo x nmo): hmo (nmo x nmo) gets the core
// Hamiltonian hao (packed) over the orbitals, zero in a check run; MCQD57-59 the two-electron
// integrals of classes 1 and 2 (isym: nmo representation labels). oerflg: 1 once MCQD55 holds
// the sorted AO integrals. Work comes from the pool.
MqPairs mq_transform(const MqTrfInput& in, const double* c, const double* hao, const int32_t* isym, double* hmo,
                     int& oerflg);

// The driver's call: record crec (orbitals: 7, or 8 for the canonical ones) and 10 (labels) of MCQD50 and dictionary record 11
// in, record 16 out; the $MCQDPT options from MQ2PAR.
MqPairs mqtrf(int iw, int lpout, int iswtch, int ngo, int nmoint, int nmo, int nmotrf, int& oerflg, int crec = 7);

// amo := C^T A C over nmo orbitals for the symmetric a (ngo x ngo, lower triangle used); the
// diagonal of a is halved on return.
void mqhtrn(int iw, int lpout, int ngo, int nmo, const double* c, double* a, double* amo);

// Every buffer of this process's own AO integral list (the in-memory part, then the file on
// unit), in order: each(values, labels, count) with the stored (scaled) values. A buffer longer
// than nintmx stops the run with the count and the limit.
void mq_ao_buffers(int unit, int64_t nintmx, const std::function<void(const double*, const int32_t*, int64_t)>& each);

// One block of MCQD57-59 as read back: the pair (i, j) and its entries (k, l, value).
struct MqIntBlock {
    int32_t flag = 0, i = 0, j = 0;
    std::vector<int32_t> kl;
    std::vector<double> v;
};
// Every block of one file from its start up to its end header (which is not passed on).
void mq_each_int_block(int unit, int maxeri, const std::function<void(const MqIntBlock&)>& each);
// All blocks of one file from its start up to its end header (which is not returned).
std::vector<MqIntBlock> mq_read_int_file(int unit, int maxeri);

}  // namespace korvid
