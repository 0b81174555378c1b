"""Reads one program's status line through the accessibility bus as often as it can and appends
every text it has not seen just before, one line each, until it is terminated. A text that
stands for a moment only (the outcome of a dial, before the next ping replaces it) is caught
this way, where a single look could miss it.

It also ends by itself when the test that started it is gone (its parent changes) or the
program has ended, so that a test killed before it could stop the recorder leaves none behind."""
import os
import sys
import time

import pyatspi

pid, out = int(sys.argv[1]), sys.argv[2]
parent = os.getppid()


def program_gone():
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except (OSError, IndexError):
        return True


def status_bar():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is None or app.get_process_id() != pid:
            continue
        stack = [app]
        while stack:
            node = stack.pop()
            for j in range(node.childCount):
                child = node.getChildAtIndex(j)
                if child is None:
                    continue
                if child.getRoleName() == "status bar":
                    return child
                stack.append(child)
    return None


bar = None
last = None
with open(out, "a", buffering=1) as log:
    while os.getppid() == parent and not program_gone():
        try:
            bar = bar or status_bar()
            text = bar.name if bar is not None else None
        except Exception:
            bar, text = None, None
        if text is not None and text != last:
            log.write(text + "\n")
            last = text
        time.sleep(0.01)
