"""Inside the test machine: a dial-up line through two real pppd ends. The machine's namespace
has the near end, a pppd peer as an operator writes it (`pppd call T-Online`: PAP login,
defaultroute, pppd's defaults otherwise, IPv6CP among them); each dial starts the far end
through the near end's `pty` option, in the ISP's namespace, and that far end gives the machine
a new address per dial: 10.66.<dial>.2. The ISP's own host (its FTP server) is 10.66.0.1,
behind the far end at 10.66.0.2."""
import os
import signal
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
import harness  # noqa: E402

ENTRY = "T-Online"
USER = "tess"
SECRET = "dial s3cret"


def machine_address(dial):
    return f"10.66.{dial}.2"


class DialUpLine:
    # What harness.FtpServer and the configuration take as the ISP's host.
    ISP = "10.66.0.1"
    FAR_END = "10.66.0.2"

    def __init__(self, folder):
        self.folder = os.path.join(folder, "line")
        os.makedirs(self.folder)
        self.machine = harness.Namespace()
        self.isp = harness.Namespace()
        self.dials = os.path.join(self.folder, "dials")
        self.far_pid = os.path.join(self.folder, "far.pid")

    def __enter__(self):
        for module in ("ppp_generic", "ppp_async"):
            harness.run("modprobe", module)
        self.machine.__enter__()
        self.isp.__enter__()
        harness.run("ip", "-n", self.isp.name, "addr", "add", self.ISP + "/32", "dev", "lo")
        far_end = os.path.join(self.folder, "far-end")
        with open(far_end, "w") as f:
            # Counts the dials; exec keeps the pid, so far.pid names the far pppd itself.
            f.write("#!/bin/sh\n"
                    f"n=$(($(cat '{self.dials}' 2>/dev/null || echo 0) + 1))\n"
                    f"echo $n > '{self.dials}'\n"
                    f"echo $$ > '{self.far_pid}'\n"
                    f"exec ip netns exec {self.isp.name} /usr/sbin/pppd notty require-pap "
                    f"debug logfile \"{self.folder}/far-$n.log\" {self.FAR_END}:10.66.$n.2\n")
        os.chmod(far_end, 0o755)
        os.makedirs("/etc/ppp/peers", exist_ok=True)
        # The machine's disk is a throw-away overlay: its pppd configuration is the test's.
        # noauth as in Debian's own provider peer: its /etc/ppp/options says auth, and the ISP
        # does not log in to the customer.
        with open(f"/etc/ppp/peers/{ENTRY}", "w") as f:
            f.write(f'pty "{far_end}"\nuser {USER}\nnoauth\ndefaultroute\n'
                    f"debug\nlogfile {self.folder}/near.log\n")
        with open("/etc/ppp/pap-secrets", "a") as f:
            f.write(f'{USER} * "{SECRET}" *\n')
        return self

    def __exit__(self, *exc):
        self.isp.__exit__(*exc)
        self.machine.__exit__(*exc)

    def dialled(self):
        if not os.path.exists(self.dials):
            return 0
        with open(self.dials) as f:
            return int(f.read())

    def kill_far_end(self):
        """The far end dies at once (SIGKILL): no goodbye on the line, the near end sees it hang up."""
        with open(self.far_pid) as f:
            os.kill(int(f.read()), signal.SIGKILL)

    def machine_ip(self, *arguments):
        return harness.run("ip", "-n", self.machine.name, *arguments)

    def isp_exec(self, *argv):
        return harness.run("ip", "netns", "exec", self.isp.name, *argv)

    def interface_of(self, address):
        """(index, name) of the machine's interface that holds `address`; None while none does."""
        shown = self.machine_ip("-o", "-4", "addr", "show", "to", address + "/32").stdout.split()
        return (int(shown[0].rstrip(":")), shown[1]) if shown else None

    def logs(self):
        """What both pppd ends logged, for a failure's message."""
        texts = []
        for name in sorted(os.listdir(self.folder)):
            if name.endswith(".log"):
                with open(os.path.join(self.folder, name), errors="replace") as f:
                    texts.append(f"--- {name}:\n{f.read()[-3000:]}")
        return "\n".join(texts)
