#!/usr/bin/python3
"""An FTP proxy for the login kinds no packaged proxy speaks: proxy login first, SITE host,
OPEN host, USER user@proxyuser@host with PASS password@proxypassword, and a transparent proxy
with a login of its own.

It records every command line the client sends (--log, one a line), plays the proxy's part of the
login for the kind it is started with, then connects to the FTP server named in the login (or to
--upstream for the transparent kind) and relays the rest of the session both ways. After an AUTH
command it relays bytes, not lines, so TLS runs between the client and the server, and it records
nothing more. Data connections go straight between the FTP server and the client (all on loopback).
Prints "READY <port>" once it listens."""
import argparse
import socket
import socketserver
import threading

p = argparse.ArgumentParser()
p.add_argument("--kind", type=int, required=True, choices=range(1, 6))
p.add_argument("--proxy-user", default="")
p.add_argument("--proxy-password", default="")
p.add_argument("--upstream", default="127.0.0.1:21", help="destination of the transparent kind")
p.add_argument("--log")
p.add_argument("--forward", action="store_true",
               help="transparent kind: forward bytes from the first one, no greeting, no login")
ARGS = p.parse_args()
LOG_LOCK = threading.Lock()


def record(line):
    if ARGS.log:
        with LOG_LOCK, open(ARGS.log, "a", encoding="utf-8", errors="replace") as f:
            f.write(line + "\n")


def split_host(text):
    host, sep, port = text.rpartition(":")
    if not sep or not port.isdigit():
        return text, 21
    return host, int(port)


class Session(socketserver.StreamRequestHandler):
    def send(self, line):
        self.wfile.write((line + "\r\n").encode())
        self.wfile.flush()

    def command(self):
        raw = self.rfile.readline()
        if not raw:
            raise EOFError
        line = raw.decode("utf-8", "replace").rstrip("\r\n")
        record(line)
        verb, _, arg = line.partition(" ")
        return verb.upper(), arg

    def expect(self, verb):
        got, arg = self.command()
        if got != verb:
            self.send("503 Proxy expected " + verb)
            raise EOFError
        return arg

    def proxy_login(self):
        if not ARGS.proxy_user:
            return
        if self.expect("USER") != ARGS.proxy_user:
            self.send("530 Unknown proxy user")
            raise EOFError
        if ARGS.proxy_password:
            self.send("331 Proxy password required")
            if self.expect("PASS") != ARGS.proxy_password:
                self.send("530 Proxy login incorrect")
                raise EOFError
        self.send("230 Proxy login accepted")

    def open_upstream(self, target):
        host, port = split_host(target)
        try:
            self.upstream = socket.create_connection((host, port), timeout=5)
        except OSError as e:
            self.send("421 Cannot reach {}: {}".format(target, e))
            raise EOFError
        self.upstream.settimeout(None)
        self.up_reader = self.upstream.makefile("rb")
        return self.read_upstream_reply()

    def read_upstream_reply(self):
        lines = []
        while True:
            raw = self.up_reader.readline()
            if not raw:
                raise EOFError
            lines.append(raw)
            text = raw.decode("utf-8", "replace")
            if len(text) >= 4 and text[:3].isdigit() and text[3] == " ":
                return b"".join(lines)

    def upstream_command(self, line):
        self.upstream.sendall((line + "\r\n").encode())
        self.wfile.write(self.read_upstream_reply())
        self.wfile.flush()

    def forward(self):
        host, port = split_host(ARGS.upstream)
        self.upstream = socket.create_connection((host, port), timeout=5)
        self.upstream.settimeout(None)

        def pump(source, target):
            try:
                while True:
                    data = source.recv(65536)
                    if not data:
                        break
                    target.sendall(data)
            except OSError:
                pass
            try:
                target.shutdown(socket.SHUT_WR)
            except OSError:
                pass

        back = threading.Thread(target=pump, args=(self.upstream, self.connection), daemon=True)
        back.start()
        pump(self.connection, self.upstream)
        back.join(5)

    def handle(self):
        self.upstream = None
        if ARGS.forward:
            try:
                self.forward()
            finally:
                if self.upstream:
                    self.upstream.close()
            return
        try:
            self.send("220 Test proxy ready")
            self.login()
            self.relay()
        except (EOFError, OSError):
            pass
        finally:
            if self.upstream:
                self.upstream.close()

    def login(self):
        kind = ARGS.kind
        if kind == 4:
            verb, arg = self.command()
            user, _, rest = arg.partition("@")
            proxy_user, _, target = rest.partition("@")
            if verb != "USER" or not target or proxy_user != ARGS.proxy_user:
                self.send("530 Expected USER user@proxyuser@host")
                raise EOFError
            self.open_upstream(target)
            self.upstream_command("USER " + user)
            verb, arg = self.command()
            if verb != "PASS":
                self.send("503 Expected PASS")
                raise EOFError
            if ARGS.proxy_password:
                arg, sep, proxy_password = arg.rpartition("@")
                if not sep or proxy_password != ARGS.proxy_password:
                    self.send("530 Proxy password incorrect")
                    raise EOFError
            self.upstream_command("PASS " + arg)
            return
        self.proxy_login()
        if kind == 1:
            arg = self.expect("USER")
            user, sep, target = arg.rpartition("@")
            if not sep:
                self.send("530 Expected USER user@host")
                raise EOFError
            self.open_upstream(target)
            self.upstream_command("USER " + user)
        elif kind in (2, 3):
            target = self.expect("SITE" if kind == 2 else "OPEN")
            greeting = self.open_upstream(target)
            self.wfile.write(greeting)
            self.wfile.flush()
        else:
            self.open_upstream(ARGS.upstream)

    def relay(self):
        def pump_back():
            try:
                while True:
                    data = self.upstream.recv(65536)
                    if not data:
                        break
                    self.wfile.write(data)
                    self.wfile.flush()
            except OSError:
                pass
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

        back = threading.Thread(target=pump_back, daemon=True)
        back.start()
        while True:
            raw = self.rfile.readline()
            if not raw:
                break
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            record(line)
            self.upstream.sendall(raw)
            if line.upper().startswith("AUTH "):
                while True:
                    data = self.rfile.read1(65536)
                    if not data:
                        break
                    self.upstream.sendall(data)
                break
        try:
            self.upstream.shutdown(socket.SHUT_WR)
        except OSError:
            pass
        back.join(5)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    server = Server(("127.0.0.1", 0), Session)
    print("READY", server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
