"""Run after a tier's tests: fails, naming them, when processes the tier started still run.

  leftover_processes.py MARK

A tier's tests and everything they start carry TESSARIN_TEST_RUN=MARK in their environment
(ctest sets it; the harnesses hand it on to the environments they build), so processes of other
tiers, of other build folders and of everybody else are left alone. What is found is ended too,
so that one faulty run does not leave them for the next one to trip over."""
import os
import signal
import sys
import time

mark = sys.argv[1].encode()
wanted = b"TESSARIN_TEST_RUN=" + mark


def ours():
    """(pid, command line) of every live process carrying the mark, this one and its callers
    (ctest, a shell run by hand with the variable set) left out."""
    callers = set()
    pid = os.getpid()
    while pid > 1:
        callers.add(pid)
        try:
            with open(f"/proc/{pid}/stat") as f:
                pid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            break
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) in callers:
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                environment = f.read().split(b"\0")
            with open(f"/proc/{entry}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                argv = f.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()
        except (OSError, IndexError):
            continue  # gone meanwhile, or a kernel thread
        if wanted in environment and state != "Z":
            found.append((int(entry), argv))
    return found


left = ours()
if not left:
    print(f"PASS nothing of {mark.decode()} is left running", flush=True)
    sys.exit(0)
print(f"FAIL still running after the tier's tests ({len(left)}):", flush=True)
for pid, argv in left:
    print(f"  {pid}: {argv}", flush=True)
for sig in (signal.SIGTERM, signal.SIGKILL):
    for pid, _ in ours():
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + 3
    while ours() and time.monotonic() < deadline:
        time.sleep(0.1)
sys.exit(1)
