"""A test FTP server (Debian's pyftpdlib) for the ISP's namespace that records, for every
upload, who logged in, the file, how the data connection was made (active: PORT/EPRT,
passive: PASV/EPSV) and the file's bytes, one JSON line each."""
import argparse
import json
import logging

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

parser = argparse.ArgumentParser()
parser.add_argument("--address", required=True)
parser.add_argument("--port", type=int, required=True)
parser.add_argument("--root", required=True)
parser.add_argument("--user", required=True)
parser.add_argument("--password", required=True)
parser.add_argument("--log", required=True)
args = parser.parse_args()
logging.basicConfig(level=logging.WARNING)

authorizer = DummyAuthorizer()
authorizer.add_user(args.user, args.password, args.root, perm="elradfmw")


class RecordingHandler(FTPHandler):
    mode = None

    def ftp_PORT(self, line):
        self.mode = "active"
        return super().ftp_PORT(line)

    def ftp_EPRT(self, line):
        self.mode = "active"
        return super().ftp_EPRT(line)

    def ftp_PASV(self, line):
        self.mode = "passive"
        return super().ftp_PASV(line)

    def ftp_EPSV(self, line):
        self.mode = "passive"
        return super().ftp_EPSV(line)

    def on_file_received(self, file):
        with open(file, "rb") as f:
            data = f.read()
        with open(args.log, "a") as log:
            log.write(json.dumps({"user": self.username, "file": file, "mode": self.mode,
                                  "data": data.decode("cp1252")}) + "\n")


RecordingHandler.authorizer = authorizer
RecordingHandler.permit_foreign_addresses = True
FTPServer((args.address, args.port), RecordingHandler).serve_forever()
