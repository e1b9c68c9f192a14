#!/usr/bin/env python3
"""stop_signal.py ROOT BUILD: a run on two processes stopped by SIGTERM or SIGINT sent to
korvid-run, one case a row of the table below. The deck maps a surface of 1600 points, far longer
than the test; the signal goes once two points are done. The run must then end by the same signal
(a shell sees 128 + its number), say so on standard error, print no normal end, leave no process of
the run behind (so nothing of it listens any more), and remove its scratch directory unless
KORVID_SCRATCH names one to keep."""
import glob
import os
import signal
import subprocess
import sys
import tempfile
import time

root, build = sys.argv[1], sys.argv[2]

DECK = """ $CONTRL SCFTYP=RHF RUNTYP=SURFACE UNITS=BOHR $END
 $BASIS GBASIS=STO NGAUSS=3 $END
 $SURF IVEC1(1)=1,2 IGRP1(1)=2 ORIG1=-0.2 DISP1=0.01 NDISP1=40
       IVEC2(1)=1,3 IGRP2(1)=3 ORIG2=-0.2 DISP2=0.01 NDISP2=40 $END
 $DATA
WATER
C1
O 8.0 0.0 0.0 0.0
H 1.0 0.0 1.430522676972 1.109269235644
H 1.0 0.0 -1.430522676972 1.109269235644
 $END
"""

# name | signal | processes | scratch kept
CASES = [
    ("term", signal.SIGTERM, 2, False),
    ("int_kept_scratch", signal.SIGINT, 2, True),
    ("term_three", signal.SIGTERM, 3, False),
]


def processes_holding(text):
    found = []
    for d in glob.glob("/proc/[0-9]*"):
        try:
            with open(d + "/cmdline", "rb") as f:
                cmd = f.read().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        if text in cmd:
            found.append(d[6:] + ": " + cmd)
    return found


def run_case(name, sig, nproc, keep):
    errors = []
    work = tempfile.mkdtemp(prefix="korvid-stop-")
    tmp = os.path.join(work, "tmp")
    os.mkdir(tmp)
    with open(os.path.join(work, "stop.inp"), "w") as f:
        f.write(DECK)
    env = dict(os.environ, KORVID_NO_BUILD="1", KORVID_BUILD=build, TMPDIR=tmp)
    env.pop("KORVID_SCRATCH", None)
    scratch = os.path.join(work, "scr")
    if keep:
        env["KORVID_SCRATCH"] = scratch
    out = open(os.path.join(work, "out"), "w")
    err = open(os.path.join(work, "err"), "w")
    # SIGINT as a terminal's ^C delivers it: not ignored in the run script.
    p = subprocess.Popen([os.path.join(root, "korvid-run"), "stop.inp", str(nproc)], cwd=work, stdout=out,
                         stderr=err, env=env, start_new_session=True,
                         preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    deadline = time.time() + 240
    text = ""
    while time.time() < deadline and p.poll() is None:
        with open(os.path.join(work, "out")) as f:
            text = f.read()
        if text.count("FINAL RHF ENERGY IS") >= 2:
            break
        time.sleep(0.2)
    if p.poll() is not None:
        errors.append("the run ended before the signal (status %s)" % p.returncode)
    else:
        p.send_signal(sig)
        try:
            p.wait(timeout=60)
        except subprocess.TimeoutExpired:
            errors.append("the run went on for a minute after the signal")
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()
        if p.returncode != -sig:
            errors.append("status %s, expected death by signal %d" % (p.returncode, sig))
    out.close()
    err.close()
    with open(os.path.join(work, "out")) as f:
        text = f.read()
    with open(os.path.join(work, "err")) as f:
        stderr = f.read()
    said = "pxjkick: the run was stopped by signal %d (%s)." % (sig, sig.name)
    if said not in stderr:
        errors.append("standard error lacks [%s]" % said)
    if "TERMINATED NORMALLY" in text:
        errors.append("the output shows a normal end")
    # The launcher and every process carry the scratch path on their command lines.
    scr = scratch if keep else os.path.join(tmp, "korvid-stop.")
    time.sleep(0.5)
    left = processes_holding(scr)
    if left:
        errors.append("processes left: " + "; ".join(left))
    if keep:
        if not os.path.isdir(scratch) or not os.listdir(scratch):
            errors.append("KORVID_SCRATCH %s was not kept with its files" % scratch)
    elif os.listdir(tmp):
        errors.append("scratch left behind: %s" % os.listdir(tmp))
    if errors:
        print("FAIL %s: %s" % (name, "; ".join(errors)))
        print("---- standard error ----\n" + stderr + "---- output (last lines) ----")
        print("\n".join(text.splitlines()[-15:]))
    else:
        print("ok   %s" % name)
        subprocess.run(["rm", "-rf", work])
    return not errors


ok = all([run_case(*c) for c in CASES])
sys.exit(0 if ok else 1)
