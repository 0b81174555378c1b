"""The command line of both programs, on the real binaries: --help and --version print and
end with 0, an unknown option ends with 2 wherever it stands, and none of them starts
anything (no display is needed and no configuration file appears). Needs no root: nothing runs far enough to send."""
import os
import shutil
import subprocess
import sys
import tempfile

BUILD_DIR = os.environ.get("TESSARIN_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))


def check(program, arguments, code, out_start, err_start):
    folder = tempfile.mkdtemp(prefix="tessarin-options-")
    try:
        executable = os.path.join(folder, program)
        shutil.copy2(os.path.join(BUILD_DIR, program), executable)
        env = {"PATH": "/usr/bin:/bin", "HOME": folder, "XDG_CONFIG_HOME": os.path.join(folder, "config")}
        done = subprocess.run([executable] + arguments, cwd=folder, env=env, capture_output=True,
                              text=True, timeout=20)
        problems = []
        if done.returncode != code:
            problems.append(f"exit code {done.returncode}, not {code}")
        if not done.stdout.startswith(out_start):
            problems.append(f"stdout {done.stdout!r}")
        if not done.stderr.startswith(err_start):
            problems.append(f"stderr {done.stderr!r}")
        left = sorted(set(os.listdir(folder)) - {program})
        if left:
            problems.append(f"it started: {left}")
        return [f"{program} {' '.join(arguments)}: {p}" for p in problems]
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    program = sys.argv[1]
    rows = [
        (["--help"], 0, f"Usage: {program}", ""),
        (["--version"], 0, f"{program} 2.0\n", ""),
        (["--bogus"], 2, "", f"{program}: unknown option '--bogus'\nTry '{program} --help'.\n"),
        (["stray"], 2, "", f"{program}: unexpected argument 'stray'"),
        # Anything not understood is refused wherever it stands, also after --help or --version.
        (["--version", "--bogus"], 2, "", f"{program}: unknown option '--bogus'"),
        (["--help", "stray"], 2, "", f"{program}: unexpected argument 'stray'"),
    ]
    if program == "tessarind":
        rows.append((["--config"], 2, "", "tessarind: option '--config' needs a path"))
        rows.append((["--config", "x.cfg", "--help"], 0, "Usage: tessarind", ""))
    else:
        # Qt's own options are not taken either.
        rows.append((["-platform", "offscreen"], 2, "", "tessarin: unknown option '-platform'"))
    problems = []
    for arguments, code, out, err in rows:
        problems += check(program, arguments, code, out, err)
    for problem in problems:
        print("FAIL", problem, flush=True)
    if problems:
        sys.exit(1)
    print(f"PASS {program}", flush=True)


if __name__ == "__main__":
    main()
