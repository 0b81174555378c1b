"""A test FTP server (Debian's pyftpdlib) for one namespace. After every upload it records
who logged in, the file's name and the routing table of the client's namespace at that
moment, one JSON line each, so a test sees what the client's routes were during the upload."""
import argparse
import json
import logging
import subprocess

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
args = parser.parse_args()
logging.basicConfig(level=logging.WARNING)

authorizer = DummyAuthorizer()
authorizer.add_user(args.user, args.password, args.root, perm="elradfmw")
authorizer.add_anonymous(args.root, perm="elradfmw")


class RecordingHandler(FTPHandler):
    def on_file_received(self, file):
        routes = subprocess.run(["ip", "-n", args.client_namespace, "route", "show"],
                                capture_output=True, text=True).stdout
        with open(args.log, "a") as log:
            log.write(json.dumps({"user": self.username, "file": file, "routes": routes}) + "\n")


RecordingHandler.authorizer = authorizer
RecordingHandler.permit_foreign_addresses = True
server = FTPServer((args.address, args.port), RecordingHandler)
server.serve_forever()
