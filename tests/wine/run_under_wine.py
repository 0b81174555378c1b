"""The `wine` tier: one cross-built test program (the unit tier on the sim, or the Win32
layer's tests) run under Wine, on a display and in a prefix of its own, in a network
namespace of its own when root (its sockets stay on loopback either way)."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_harness as wh  # noqa: E402

wh.require_wine()
exe = wh.windows_binary(sys.argv[1])
with wh.scratch() as folder, wh.Display() as display:
    if os.geteuid() == 0:
        with wh.harness.Namespace() as namespace, wh.Prefix(folder, display, namespace.name) as prefix:
            done = subprocess.run(prefix.argv([wh.WINE, exe, "--gtest_brief=1"]), env=prefix.env, cwd=folder,
                                  stdin=subprocess.DEVNULL, timeout=600)
    else:
        with wh.Prefix(folder, display) as prefix:
            done = subprocess.run([wh.WINE, exe, "--gtest_brief=1"], env=prefix.env, cwd=folder,
                              stdin=subprocess.DEVNULL, timeout=600)
sys.exit(done.returncode)
