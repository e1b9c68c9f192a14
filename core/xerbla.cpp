// The program's own handler for parameter errors found by BLAS and LAPACK routines.
#include <cstddef>
#include <string>

#include "core/format.h"
#include "core/run.h"

namespace korvid {

void xerrblas(const char* name, int position) {
    std::string six(name ? name : "", 0, 6);
    six.resize(6, ' ');
    // Printed by whichever process met the bad argument.
    fwrite(6, "(' ** ON ENTRY TO ',A6,' PARAMETER NUMBER ',I2,' HAD ','AN ILLEGAL VALUE')", six, position);
    abrt();
}

void xerbla_link() {}

}  // namespace korvid

// LAPACK and the BLAS call xerbla_ with a blank-padded routine name of the given length.
extern "C" void xerbla_(const char* name, const int* info, std::size_t len) {
    std::string s(name ? name : "", name ? len : 0);
    korvid::xerrblas(s.c_str(), info ? *info : 0);
}
