// The response step of the analytic Hessian lives above this area; the main program points
// these hooks at it. Until then the Hessian driver stops where it would call the response.
#pragma once

namespace korvid {

// Off form of the response step: stops with a message.
[[noreturn]] void cphfx_off();

struct CphfHook {
    // Reads $CPHF; left null, the defaults hold (the AO-driven response).
    void (*cpinp)() = nullptr;
    // True when $CPHF asked for the MO-driven response (CPHF=MO); null means AO-driven.
    bool (*cphf_mo)() = nullptr;
    // The partial AO-to-MO transformation of the MO-driven response (nocc occupied of nmo).
    void (*mo_transform)(int print, int nocc, int nmo) = nullptr;
    // Solves the response equations from records 67, 63-65 and FOCKDER and completes the
    // Hessian (record 4) and the dipole derivatives (record 34).
    void (*cphfx)() = cphfx_off;
};
inline CphfHook CPHF_HOOK;

}  // namespace korvid
