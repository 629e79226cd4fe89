#!/usr/bin/python3
"""FTP server for the tests (pyftpdlib): one user, active and passive data connections.

--no-epsv refuses EPSV (500), as older servers and proxies do; --masquerade names another address
in its PASV replies (it still listens on its own); --passive-only refuses PORT and EPRT (550);
--cert and --key require AUTH TLS for the login and the data; --refuse-prot then refuses PROT (536).
Prints "READY <port>" once it listens; every command it receives goes to --log, one a line."""
import argparse
import logging

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer

p = argparse.ArgumentParser()
p.add_argument("--home", required=True)
p.add_argument("--user", required=True)
p.add_argument("--password", required=True)
p.add_argument("--log")
p.add_argument("--welcome", default="Test FTP server ready.")
p.add_argument("--no-epsv", action="store_true")
p.add_argument("--masquerade")
p.add_argument("--passive-only", action="store_true")
p.add_argument("--cert")
p.add_argument("--key")
p.add_argument("--refuse-prot", action="store_true")
ARGS = p.parse_args()


class Handler(TLS_FTPHandler if ARGS.cert else FTPHandler):
    banner = ARGS.welcome
    permit_privileged_ports = False
    auth_failed_timeout = 0

    def pre_process_command(self, line, cmd, arg):
        if ARGS.log:
            with open(ARGS.log, "a", encoding="utf-8", errors="replace") as f:
                f.write(line + "\n")
        if cmd == "EPSV" and ARGS.no_epsv:
            self.respond("500 Command \"EPSV\" not understood.")
            return
        if cmd in ("PORT", "EPRT") and ARGS.passive_only:
            self.respond("550 Active mode is not allowed here.")
            return
        if cmd == "PROT" and ARGS.refuse_prot:
            self.respond("536 Requested PROT level not supported by mechanism.")
            return
        return super().pre_process_command(line, cmd, arg)


def main():
    logging.disable(logging.CRITICAL)
    authorizer = DummyAuthorizer()
    authorizer.add_user(ARGS.user, ARGS.password, ARGS.home, perm="elradfmwMT")
    Handler.authorizer = authorizer
    if ARGS.masquerade:
        Handler.masquerade_address = ARGS.masquerade
    if ARGS.cert:
        Handler.certfile = ARGS.cert
        Handler.keyfile = ARGS.key
        Handler.tls_control_required = True
        Handler.tls_data_required = True
    server = FTPServer(("127.0.0.1", 0), Handler)
    print("READY", server.socket.getsockname()[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
