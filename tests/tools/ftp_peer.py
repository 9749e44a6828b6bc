#!/usr/bin/python3
# The FTP server of the FTP client and sender tests: pyftpdlib on 127.0.0.1 at a port it
# chooses (written to --port-file once it listens), one user with a home folder, and a few
# switches that make the server behave as a test needs:
#   --nopass-user NAME   USER NAME is answered 230 at once (no password asked)
#   --long-login         the login reply is a multi-line "230-" reply
#   --long-banner        the greeting is a "220-" reply whose first line has 400 characters
#   --masquerade IP      PASV replies name IP instead of 127.0.0.1
#   --hold FILE          while FILE exists, the final reply of a transfer is held back
#   --throttle N         the data connection reads at most N bytes a second
#   --ascii-raw          ASCII uploads are stored as they came (CR LF kept)
#   --evil-list          LIST output ends with lines naming "..", "." and "../escape"
# Runs until killed. Run by Debian's /usr/bin/python3, which has python3-pyftpdlib.
import argparse
import logging
import os

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

parser = argparse.ArgumentParser()
parser.add_argument("--home", required=True)
parser.add_argument("--port-file", required=True)
parser.add_argument("--user", default="orvtest")
parser.add_argument("--password", default="pw-secret-2718")
parser.add_argument("--nopass-user")
parser.add_argument("--long-login", action="store_true")
parser.add_argument("--long-banner", action="store_true")
parser.add_argument("--masquerade")
parser.add_argument("--hold")
parser.add_argument("--throttle", type=int, default=0)
parser.add_argument("--ascii-raw", action="store_true")
parser.add_argument("--evil-list", action="store_true")
args = parser.parse_args()

logging.basicConfig(level=logging.CRITICAL)

login_msg = "Login successful."
if args.long_login:
    login_msg = ("Welcome to the test server\r\nsecond line of the welcome\r\n"
                 "230x is not the end of it\r\nlast words")

authorizer = DummyAuthorizer()
authorizer.add_user(args.user, args.password, args.home, perm="elradfmwMT", msg_login=login_msg)
if args.nopass_user:
    authorizer.add_user(args.nopass_user, "", args.home, perm="elradfmwMT", msg_login=login_msg)


class DataHandler(ThrottledDTPHandler):
    read_limit = args.throttle

    def _posix_ascii_data_wrapper(self, chunk):
        if args.ascii_raw:
            return chunk
        return super()._posix_ascii_data_wrapper(chunk)


class ListFS(AbstractedFS):
    def format_list(self, basedir, listing, ignore_err=True):
        for line in super().format_list(basedir, listing, ignore_err):
            yield line
        if args.evil_list:
            for name in ("..", "."):
                yield ("drwxr-xr-x   2 u        g            4096 Jan 01 00:00 %s\r\n" % name).encode()
            yield b"-rw-r--r--   1 u        g               5 Jan 01 00:00 ../escape\r\n"


class Handler(FTPHandler):
    dtp_handler = DataHandler
    abstracted_fs = ListFS
    authorizer = authorizer
    auth_failed_timeout = 0
    masquerade_address = args.masquerade
    banner = ("ready " + "x" * 400) if args.long_banner else "test server ready."

    def ftp_USER(self, line):
        if args.nopass_user and line == args.nopass_user and not self.authenticated:
            self.username = line
            self.handle_auth_success(self.authorizer.get_home_dir(line), "", login_msg)
            return
        super().ftp_USER(line)

    def respond(self, resp, logfun=logging.debug):
        if args.hold and resp[:3] in ("226", "426", "451") and os.path.exists(args.hold):
            self.ioloop.call_later(0.02, self.respond, resp, logfun)
            return
        super().respond(resp, logfun)


server = FTPServer(("127.0.0.1", 0), Handler)
port = server.socket.getsockname()[1]
with open(args.port_file + ".tmp", "w") as f:
    f.write(str(port))
os.rename(args.port_file + ".tmp", args.port_file)
server.serve_forever()
