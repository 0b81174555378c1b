"""The real program as one instance: its first start, a second copy, a crashed first copy,
termination by signal, and a malformed configuration file."""
import os
import resource
import signal
import stat
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

GUARD_TEXT = "Internet Tessarin V2.0 wird bereits ausgef\u00fchrt"
APP_TITLE = "Internet Tessarin V2.0"


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def lines(data):
    expect(data.endswith(b"\r\n"), "the file ends with CR LF")
    return data[:-2].split(b"\r\n")


def first_start():
    with harness.session() as (desktop, namespace, folder):
        program = harness.Program(desktop, namespace, os.path.join(folder, "app"))
        program.start()
        window = program.main_window()
        harness.wait_for("the configuration file", lambda: os.path.exists(program.config))
        written = program.config_bytes()
        rows = lines(written)
        expect(len(rows) == 39, f"39 lines, got {len(rows)}")
        expect(rows[4] == b"[IntervalDuration]=1000", rows[4])
        expect(rows[-1] == b"[PingIPListEntry ]=9.9.9.9;0", rows[-1])
        expect(stat.S_IMODE(os.stat(program.config).st_mode) == 0o600,
               "the file is for its owner only")

        app = harness.accessible_app(program.pid)
        shown = harness.texts(app)
        for text in ("IP : 0.0.0.0", "0 Bytes", "0 KBps", "in:", "out:", "Ping"):
            expect(text in shown, f"{text!r} is shown: {shown}")
        expect(any(t.startswith("since: ") and " at " in t for t in shown[3:]),
               f"the traffic start is shown: {shown}")
        # What a screen reader meets: the window as a frame, named boxes and gauges, and each
        # label read before its value.
        windows = [app.getChildAtIndex(i) for i in range(app.childCount)]
        roles = [w.getRoleName() for w in windows if w is not None and w.name == harness.CAPTION]
        expect(roles == ["frame"], f"the window is a frame: {roles}")
        roles_of = {c.name: c.getRoleName() for c in harness.descendants(app) if c.name}
        for name, role in (("incoming rate", "progress bar"), ("outgoing rate", "progress bar"),
                           ("Internet address", "panel"), ("Current rates", "panel")):
            expect(roles_of.get(name) == role, f"{name!r} is a {role}: {roles_of}")
        order = [t for t in shown if t in ("in:", "out:", "0 Bytes", "incoming rate", "outgoing rate",
                                           "0 KBps", "Ping")]
        expect(order == ["in:", "0 Bytes", "out:", "0 Bytes", "incoming rate", "0 KBps",
                         "outgoing rate", "0 KBps", "Ping"], f"the reading order: {order}")

        left, top, width, _ = harness.wait_for(
            "the window flush with the top-right corner",
            lambda: (lambda g: g if g[0] + g[2] == 1024 and g[1] == 0 else None)(
                desktop.frame_geometry(window)))
        state = desktop.window_state(window)
        expect("_NET_WM_STATE_ABOVE" in state and "_NET_WM_STATE_SKIP_TASKBAR" in state, state)
        desktop.screenshot("first_start")

        time.sleep(1.1)  # so the rewrite carries a later time stamp
        desktop.close_window(window)
        expect(program.wait() == 0, "exit code 0 after the close")
        again = lines(program.config_bytes())
        expect(again[1] != rows[1] and again[2:] == rows[2:],
               "the close rewrote the file with the same settings")


def second_copy():
    with harness.session() as (desktop, namespace, folder):
        first = harness.Program(desktop, namespace, os.path.join(folder, "app")).start()
        window = first.main_window()
        harness.wait_for("the configuration file", lambda: os.path.exists(first.config))
        before = first.config_bytes()
        # The user went to another desktop: the window stayed behind, out of sight.
        desktop.switch_desktop(1)
        harness.wait_for("the window out of sight", lambda: not desktop.viewable(window))

        second = harness.Program(desktop, namespace, first.folder).start()
        box = harness.message_box(second.pid, "tessarin")
        expect(GUARD_TEXT in harness.texts(box), f"the guard's message: {harness.texts(box)}")
        expect(desktop.window_ids(second.pid, harness.CAPTION) == [], "no second main window")
        desktop.screenshot("second_copy")
        harness.press(box, "OK")
        expect(second.wait() == 0, "the second copy ends with 0")
        expect(first.running(), "the first copy is unaffected")
        expect(first.config_bytes() == before, "the second copy touched no file")
        # The running copy's window came to the user, who stays where they are.
        harness.wait_for("the first window active on the current desktop",
                         lambda: desktop.active_window() == window and desktop.viewable(window))
        expect(desktop.window_desktop(window) == 1 and desktop.current_desktop() == 1,
               f"moved to desktop 1: {desktop.window_desktop(window)}, {desktop.current_desktop()}")
        desktop.screenshot("second_copy_brought_forward")

        # A copy asked to terminate while its box waits ends too, touching nothing.
        third = harness.Program(desktop, namespace, first.folder).start()
        harness.message_box(third.pid, "tessarin")
        third.process.send_signal(signal.SIGTERM)
        expect(third.wait(timeout=10) == 0, "the third copy ends with 0 on SIGTERM")
        expect(first.config_bytes() == before, "the third copy touched no file")
        first.stop()


def crashed_first_copy():
    with harness.session() as (desktop, namespace, folder):
        first = harness.Program(desktop, namespace, os.path.join(folder, "app")).start()
        first.main_window()
        first.process.send_signal(signal.SIGKILL)
        first.wait()
        again = harness.Program(desktop, namespace, first.folder).start()
        window = again.main_window()
        desktop.screenshot("crashed_first_copy")
        # The crashed copy's line to a second start is replaced: a second start finds this one.
        desktop.switch_desktop(2)
        second = harness.Program(desktop, namespace, first.folder).start()
        harness.press(harness.message_box(second.pid, "tessarin"), "OK")
        expect(second.wait() == 0, "the second copy ends with 0")
        harness.wait_for("the window active on the current desktop",
                         lambda: desktop.active_window() == window and desktop.window_desktop(window) == 2)
        desktop.close_window(window)
        expect(again.wait() == 0, "the next start runs and closes normally")


def terminated():
    with harness.session() as (desktop, namespace, folder):
        program = harness.Program(desktop, namespace, os.path.join(folder, "app"))
        with open(program.config, "wb") as f:
            f.write(b"[IncomingTraffic ]=123456789012\r\n[OutgoingTraffic ]=-7\r\n")
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            program.start()
            program.main_window()
            desktop.screenshot("terminated_" + sig.name)
            program.process.send_signal(sig)
            expect(program.wait() == 0, f"{sig.name} ends with exit code 0")
            rows = lines(program.config_bytes())
            expect(rows[0] == b"#Salvanderis " + harness.CAPTION.encode(),
                   f"{sig.name}: the file was written anew: {rows}")
            expect(b"[IncomingTraffic ]=123456789012" in rows and b"[OutgoingTraffic ]=-7" in rows,
                   f"{sig.name}: the totals were kept: {rows}")


def display_lost():
    with harness.session() as (desktop, namespace, folder):
        program = harness.Program(desktop, namespace, os.path.join(folder, "app"))
        with open(program.config, "wb") as f:
            f.write(b"[IncomingTraffic ]=4242\r\n[OutgoingTraffic ]=17\r\n")
        program.start()
        program.main_window()
        xvfb = desktop.processes[0]
        xvfb.kill()  # the X server goes away under the program
        xvfb.wait()
        expect(program.wait() == 0, "exit code 0 when the display went away")
        rows = lines(program.config_bytes())
        expect(rows[0] == b"#Salvanderis " + harness.CAPTION.encode(), f"the file was written: {rows}")
        expect(b"[IncomingTraffic ]=4242" in rows and b"[OutgoingTraffic ]=17" in rows,
               f"the totals were kept: {rows}")


def no_core_dump():
    """The FTP password is in the program's memory: a crash leaves no core file of it."""
    with open("/proc/sys/kernel/core_pattern") as f:
        pattern = f.read().strip()
    if pattern.startswith("|") or "/" in pattern:
        print(f"SKIP: core dumps go to {pattern!r}, not to a file in the working folder", flush=True)
        sys.exit(harness.SKIP)
    # Inherited by the program: without the mend a crash writes its core in its folder.
    resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    with harness.session() as (desktop, namespace, folder):
        program = harness.Program(desktop, namespace, os.path.join(folder, "app")).start()
        program.main_window()
        program.process.send_signal(signal.SIGSEGV)
        program.wait()
        time.sleep(0.5)
        cores = [name for name in os.listdir(program.folder) if name.startswith(pattern.split("%")[0])]
        expect(cores == [], f"no core file: {cores}")


def malformed_file():
    """A value that does not convert is named in one box, takes its default, and the monitor
    runs; the close writes what the box said it would and keeps the rest of the user's file."""
    with harness.session() as (desktop, namespace, folder):
        program = harness.Program(desktop, namespace, os.path.join(folder, "app"))
        user_file = b"# mine\r\n[IncomingTraffic ]=5\r\n[IntervalDuration]=abc\r\n[PingInterval    ]=90000\r\n"
        with open(program.config, "wb") as f:
            f.write(user_file)
        program.start()
        box = harness.message_box(program.pid, APP_TITLE)
        text = " ".join(harness.texts(box))
        expect(os.path.realpath(program.config) + ", line 3, IntervalDuration: 'abc' is not a valid"
               " integer value; the next save writes 1000" in text, f"the error box: {text}")
        desktop.screenshot("malformed_file")
        harness.press(box, "OK")
        window = program.main_window()
        expect("5 Bytes" in harness.texts(harness.accessible_app(program.pid)), "the read went on")
        desktop.close_window(window)
        expect(program.wait() == 0, "exit code 0 after the close")
        saved = lines(program.config_bytes())
        for line in (b"[IntervalDuration]=1000", b"[IncomingTraffic ]=5", b"[PingInterval    ]=90000"):
            expect(line in saved, f"{line!r} is saved: {saved}")


if __name__ == "__main__":
    harness.main({
        "first_start": first_start,
        "second_copy": second_copy,
        "crashed_first_copy": crashed_first_copy,
        "terminated": terminated,
        "malformed_file": malformed_file,
        "display_lost": display_lost,
        "no_core_dump": no_core_dump,
    })
