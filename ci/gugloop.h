// The GUGA loop generator: every two-electron coupling loop of a distinct row table, block by
// block of the sorted integrals, handed to a consumer (the Hamiltonian or the density).
#pragma once
#include <cstdint>

#include "ci/guga.h"

namespace korvid {

struct GugaSegment {
    int8_t bra, ket, trk;  // steps 1..4 of the bra and ket paths; track code (0 keeps the one above)
    char jc, kc;           // J rule: J places J, p passes it, - none; K rule: K places K
    int8_t next;           // group of the level below; 0: the segment is the tail and places L
};
struct GugaSegValue {
    char kind;  // S simple; X, Y: the two channels rejoin (into track 2 or 3 when they cancel)
    double ac;
    char asrc;
    int8_t afn, ash;
    bool seta;
    double bc;
    char bsrc;
    int8_t bfn, bsh;
    bool setb;
    char dk;  // D: c constant dv, r the reciprocal of function dfn at b + dsh, 0 unchanged
    double dv;
    int8_t dfn, dsh;
};
extern const GugaSegment GUGA_SEGMENTS[229];
extern const GugaSegValue GUGA_SEGVALS[229];
extern const int GUGA_JSEGNR[23];

// One loop as the consumer receives it.
struct GugaLoop {
    double a = 0, d = 0;  // loop coefficient and second coefficient
    int64_t ptr = 0;      // offset in the integral group of the slot of the loop's four levels
    int32_t nuwk = 0;     // upper walks of the head row
    int32_t nlwk = 0;     // lower walks of the row where the paths meet
    int32_t iuwk = 0;     // bra walk index
    int32_t juwk = 0;     // ket walk index
    int32_t code = 0;     // loop type code
    int32_t i = 0, j = 0, k = 0, l = 0;
};

struct GugaLoopSink {
    virtual ~GugaLoopSink() = default;
    virtual void loop(const GugaLoop& l) = 0;
    virtual void next_group() = 0;
    virtual void finish() = 0;
};

// Generates every loop of the table; the consumer holds integral group 1 when called. Work is
// shared over nproc processes by head rows; each loop reaches exactly one process.
void loopy(const DrtTables& d, GugaLoopSink& sink, int nproc, int rank, bool verbose);

}  // namespace korvid
