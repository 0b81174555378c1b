"""The Debian packages as make deb builds them: lintian finds nothing that is not overridden
with its reason (debian/*.lintian-overrides), the unit's Documentation= names the manual pages
the packages hold, the programs are stripped with their symbols in the -dbgsym packages, and
the bash completion completes both commands. Needs no root."""
import glob
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
import harness  # noqa: E402

SOURCE = os.path.join(os.path.dirname(__file__), "..", "..")


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def skip(reason):
    print(f"SKIP: {reason}", flush=True)
    sys.exit(harness.SKIP)


def packages():
    found = {os.path.basename(p).split("_")[0]: p
             for p in glob.glob(os.path.join(harness.BUILD_DIR, "deb", "*.deb"))}
    if "tessarin" not in found or "tessarind" not in found:
        skip(f"no packages in {harness.BUILD_DIR}/deb: make deb builds them (make test does)")
    return found


def lintian_clean():
    found = packages()
    if shutil.which("lintian") is None:
        skip("lintian is missing (scripts/install-deps installs it)")
    changes = glob.glob(os.path.join(harness.BUILD_DIR, "deb", "*.changes"))
    done = subprocess.run(["lintian", "--info", "--pedantic", "--fail-on", "error,warning,info,pedantic",
                           *(changes or [found["tessarin"], found["tessarind"]])],
                          capture_output=True, text=True)
    report = "\n".join(line for line in done.stdout.splitlines() if line.strip())
    expect(done.returncode == 0 and not report, f"lintian: {done.returncode}\n{report}\n{done.stderr}")


def contents(package):
    listing = subprocess.run(["dpkg-deb", "--contents", package], capture_output=True, text=True, check=True)
    return [line.split()[-1].lstrip(".") for line in listing.stdout.splitlines()]


def documented_unit():
    found = packages()
    unit = subprocess.run(["dpkg-deb", "--fsys-tarfile", found["tessarind"]], capture_output=True, check=True)
    text = subprocess.run(["tar", "-xO", "./lib/systemd/system/tessarind.service"], input=unit.stdout,
                          capture_output=True, check=True).stdout.decode()
    pages = [w for line in text.splitlines() if line.startswith("Documentation=") for w in line.split("=", 1)[1].split()]
    expect(pages == ["man:tessarind(8)", "man:tessarin(1)"], f"Documentation=: {pages}")
    files = contents(found["tessarind"]) + contents(found["tessarin"])
    for page in pages:
        name, section = page[4:-1].split("(")
        expect(f"/usr/share/man/man{section}/{name}.{section}.gz" in files, f"{page} in the packages")
    depends = subprocess.run(["dpkg-deb", "--field", found["tessarind"], "Depends"], capture_output=True,
                             text=True, check=True).stdout
    expect("libcurl4" in depends, f"the library the upload loads is a dependency: {depends}")


def stripped_with_dbgsym():
    found = packages()
    folder = tempfile.mkdtemp(prefix="tessarin-dbgsym-")
    try:
        for program in ("tessarin", "tessarind"):
            expect(f"{program}-dbgsym" in found, f"the {program}-dbgsym package: {sorted(found)}")
            for package in (program, f"{program}-dbgsym"):
                subprocess.run(["dpkg-deb", "-x", found[package], os.path.join(folder, package)], check=True)
            binary = os.path.join(folder, program, "usr", "bin", program)
            listing = subprocess.run(["readelf", "-S", "-W", binary], capture_output=True, text=True, check=True).stdout
            expect(".symtab" not in listing and ".debug_info" not in listing, f"{program} is stripped")
            notes = subprocess.run(["readelf", "-n", binary], capture_output=True, text=True, check=True).stdout
            build_id = notes.split("Build ID:")[1].split()[0]
            symbols = os.path.join(folder, f"{program}-dbgsym", "usr", "lib", "debug", ".build-id", build_id[:2],
                                   build_id[2:] + ".debug")
            expect(os.path.exists(symbols), f"{program}'s symbols by its build id {build_id}")
            listing = subprocess.run(["readelf", "-S", "-W", symbols], capture_output=True, text=True,
                                     check=True).stdout
            expect(".symtab" in listing and ".debug_info" in listing, f"{symbols} holds the symbols")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


COMPLETE = r"""
. /usr/share/bash-completion/bash_completion
. "$1"
shift
COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
_tessarin "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
printf '%s\n' "${COMPREPLY[@]}"
"""


def completion():
    if not os.path.exists("/usr/share/bash-completion/bash_completion"):
        skip("bash-completion is missing (scripts/install-deps installs it)")
    script = os.path.join(SOURCE, "packaging", "bash-completion", "tessarin")
    cases = [
        (["tessarind", ""], {"history", "status", "--help", "--version", "--config", "--log-level",
                             "--metrics", "--metrics-file"}),
        (["tessarin", ""], {"history", "status", "--help", "--version", "--log-level", "--start-in-settings-folder",
                            "--autostart"}),
        (["tessarin", "--autostart", ""], {"on", "off"}),
        (["tessarind", "--s"], set()),
        (["tessarind", "--log-level", "w"], {"warning"}),
        (["tessarind", "status", ""], set()),
        (["tessarind", "--ver"], {"--version"}),
        (["tessarin", "history", "--st"], {"--step"}),
        (["tessarin", "history", "--step", ""], {"hour", "day", "month"}),
        (["tessarind", "history", "--format", "c"], {"csv"}),
    ]
    for words, expected in cases:
        done = subprocess.run(["bash", "-c", COMPLETE, "bash", script, *words], capture_output=True, text=True)
        got = set(done.stdout.split())
        expect(got == expected, f"{' '.join(words)!r}: {got} (expected {expected}) {done.stderr}")


if __name__ == "__main__":
    harness.main({"lintian_clean": lintian_clean, "documented_unit": documented_unit, "completion": completion,
                  "stripped_with_dbgsym": stripped_with_dbgsym})
