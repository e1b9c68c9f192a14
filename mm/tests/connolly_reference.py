#!/usr/bin/env python3
"""Independent evaluation of the molecular (solvent-excluded) surface of two spheres.

Two spheres and a probe have a surface of revolution about the line of centres.  In a meridian
half-plane (z along the axis, rho >= 0) its profile is: the arc of sphere 1 from the axis to its
contact point with the rolling probe, the arc of the probe circle (centre at the torus centre,
distance rho = torus radius from the axis) between the two contact points, and the arc of
sphere 2 from its contact point back to the axis.  Where the probe circle crosses the axis (the
probe radius exceeds the torus radius) the part of the probe arc below the axis is cut off and
the surface is two pieces.  With a zero probe the profile is the two sphere arcs meeting at the
intersection circle.

The area 2 pi int rho ds and the volume pi int rho^2 dz are integrated along the profile arcs by
composite Gauss-Legendre quadrature (200 panels of 8 points per arc); the profile is smooth on
every arc so the result is exact to rounding.  Prints one line per case: name, area, volume.
"""
import math

# 8-point Gauss-Legendre nodes and weights on [-1, 1].
GL = [(-0.9602898564975363, 0.1012285362903763), (-0.7966664774136267, 0.2223810344533745),
      (-0.5255324099163290, 0.3137066458778873), (-0.1834346424956498, 0.3626837833783620),
      (0.1834346424956498, 0.3626837833783620), (0.5255324099163290, 0.3137066458778873),
      (0.7966664774136267, 0.2223810344533745), (0.9602898564975363, 0.1012285362903763)]


def arc(zc, rc, R, phi1, phi2, panels=200):
    """Area and volume contributions of the arc (zc + R cos phi, rc + R sin phi), phi1 -> phi2."""
    area = vol = 0.0
    h = (phi2 - phi1) / panels
    for k in range(panels):
        a = phi1 + k * h
        for x, w in GL:
            phi = a + 0.5 * h * (x + 1)
            rho = rc + R * math.sin(phi)
            dz = -R * math.sin(phi)  # dz/dphi
            area += 0.5 * h * w * 2 * math.pi * rho * R
            vol += 0.5 * h * w * math.pi * rho * rho * dz
    return abs(area) * (1 if h > 0 else 1), vol


def two_spheres(r1, r2, d, p):
    """Sphere 1 at z = 0, sphere 2 at z = d (overlapping or within reach of the probe)."""
    R1, R2 = r1 + p, r2 + p
    if p == 0:
        x = (d * d + r1 * r1 - r2 * r2) / (2 * d)
        th1 = math.acos(x / r1)                      # polar angle of the circle on sphere 1
        th2 = math.acos((d - x) / r2)
        a1, v1 = arc(0, 0, r1, math.pi, th1)
        a2, v2 = arc(d, 0, r2, math.pi - th2, 0)
        return a1 + a2, v1 + v2
    zb = (d * d + R1 * R1 - R2 * R2) / (2 * d)      # torus centre
    t = math.sqrt(R1 * R1 - zb * zb)                 # torus radius
    th1 = math.atan2(t, zb)                          # contact direction on sphere 1
    th2 = math.atan2(t, zb - d)                      # contact direction on sphere 2
    a1, v1 = arc(0, 0, r1, math.pi, th1)
    a2, v2 = arc(d, 0, r2, th2, 0)
    # Probe circle about (zb, t): the contact points lie at the directions towards the atoms.
    ph1 = math.atan2(-t, -zb)                        # towards atom 1 (lower left)
    ph2 = math.atan2(-t, d - zb)                     # towards atom 2 (lower right)
    if ph1 > ph2:
        ph1 -= 2 * math.pi
    if t >= p:
        ap, vp = arc(zb, t, p, ph1, ph2)
        return a1 + ap + a2, v1 + vp + v2
    # The probe arc dips below the axis between these angles: keep only the parts above it.
    c1 = -math.pi / 2 - math.acos(t / p)
    c2 = -math.pi / 2 + math.acos(t / p)
    ap1, vp1 = arc(zb, t, p, ph1, c1)
    ap2, vp2 = arc(zb, t, p, c2, ph2)
    return a1 + ap1 + ap2 + a2, v1 + vp1 + vp2 + v2


CASES = [
    ("lens_probe0", 1.7, 1.2, 2.1, 0.0),
    ("lens_probe0_equal", 1.5, 1.5, 2.9, 0.0),
    ("torus_wide", 1.7, 1.55, 3.0, 1.4),
    ("torus_reaching", 1.5, 1.2, 4.6, 1.4),
    ("spindle", 1.0, 1.0, 4.2, 1.4),
    ("spindle_unequal", 1.5, 1.1, 4.8, 1.4),
]

if __name__ == "__main__":
    for name, r1, r2, d, p in CASES:
        a, v = two_spheres(r1, r2, d, p)
        print(f"{name} {r1} {r2} {d} {p} {a:.12f} {v:.12f}")
