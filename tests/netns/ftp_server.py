"""A test FTP server (Debian's pyftpdlib) for one namespace. After every upload it records
who logged in, the file's name and the routing table of the client's namespace at that
moment, one JSON line each, so a test sees what the client's routes were during the upload.
With --racer-namespace, a host in that namespace connects to the address the client names in
PORT/EPRT before the server does, and writes whatever it is sent to --racer-log."""
import argparse
import json
import logging
import subprocess
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

parser = argparse.ArgumentParser()
parser.add_argument("--address", required=True)
parser.add_argument("--port", type=int, required=True)
parser.add_argument("--root", required=True)
parser.add_argument("--user", required=True)
parser.add_argument("--password", required=True)
parser.add_argument("--client-namespace", required=True)
parser.add_argument("--log", required=True)
parser.add_argument("--racer-namespace")
parser.add_argument("--racer-log")
args = parser.parse_args()
logging.basicConfig(level=logging.WARNING)

authorizer = DummyAuthorizer()
authorizer.add_user(args.user, args.password, args.root, perm="elradfmw")
authorizer.add_anonymous(args.root, perm="elradfmw")


RACER = """
import socket, sys
s = socket.create_connection((sys.argv[1], int(sys.argv[2])), 5)
print("connected", flush=True)
s.settimeout(15)
data = b""
try:
    while True:
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
except OSError:
    pass
open(sys.argv[3], "wb").write(data)
"""


def race(address, port):
    """The third host connects first; the server's own connection follows once it is in."""
    racer = subprocess.Popen(["ip", "netns", "exec", args.racer_namespace, sys.executable, "-c", RACER,
                              address, str(port), args.racer_log], stdout=subprocess.PIPE, text=True)
    racer.stdout.readline()


class RecordingHandler(FTPHandler):
    def ftp_PORT(self, line):
        if args.racer_namespace:
            fields = line.split(",")
            race(".".join(fields[:4]), int(fields[4]) * 256 + int(fields[5]))
        return super().ftp_PORT(line)

    def ftp_EPRT(self, line):
        if args.racer_namespace:
            _, _, address, port, _ = line.split(line[0])
            race(address, int(port))
        return super().ftp_EPRT(line)

    def on_file_received(self, file):
        routes = subprocess.run(["ip", "-n", args.client_namespace, "route", "show"],
                                capture_output=True, text=True).stdout
        with open(args.log, "a") as log:
            log.write(json.dumps({"user": self.username, "file": file, "routes": routes}) + "\n")


RecordingHandler.authorizer = authorizer
RecordingHandler.permit_foreign_addresses = True
server = FTPServer((args.address, args.port), RecordingHandler)
server.serve_forever()
