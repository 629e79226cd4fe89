#!/usr/bin/python3
"""Servers that misbehave on purpose, for the time-out and failure tests of the network clients.

--protocol pop3|smtp|ftp plays just enough of the protocol to reach the point of failure;
--fault chooses the failure:
  silent    accept and never answer
  garbage   greet with a line that is no reply of the protocol
  flood     send endless bytes without a line end
  echo      refuse the login with a reply that repeats the password
  drop      close the connection in the middle of the transfer
  stall     stop sending in the middle of the transfer and keep the connection open
  abort     (ftp) close the data connection early and answer 426
  nopass    (ftp) answer USER with 230 and refuse any PASS
  foreign   (ftp) open the data connection from another loopback address
  gone      (ftp) answer LIST with 550 "No such file or directory"
  gone-late (ftp) answer LIST with 150, open no data connection, then 450 "No such file"
  list-error (ftp) answer LIST with 150, open and close the data connection, then 451
  list-refused (ftp) answer LIST with 425
  nostls    (pop3) leave STLS out of CAPA; (smtp) EHLO never offers STARTTLS anyway
  notls     offer STLS or STARTTLS and refuse it
  tlsdrop   agree to STLS or STARTTLS (raw: accept TLS from the first byte), read the client's
            hello, send the start of an answer and close the connection
  inject    agree to STLS or STARTTLS with one more reply in the same clear packet
  trickle   (pop3) answer STAT, (ftp) send the RETR data, one byte every --pause seconds, for ever
  endless   greet with a line that never ends, sent as fast as the client takes it
  slow      (ftp) answer every command after --pause seconds, but whole and correct; (smtp) take the
            letter after DATA, (raw) everything until the client closes, in small bites with pauses,
            and log "received <bytes>"
  huge-count (pop3) claim 2^31-1 letters in STAT
  huge-letter (pop3) one letter (the header of --letter) that RETR claims to be 4 GiB long; drops
            the connection after a few MiB of it
Every line received goes to --log. Prints "READY <port>" once it listens."""
import argparse
import socket
import socketserver
import ssl
import threading
import time

p = argparse.ArgumentParser()
p.add_argument("--protocol", required=True, choices=["pop3", "smtp", "ftp", "raw"])
p.add_argument("--fault", required=True)
p.add_argument("--letter", help="pop3: the letter RETR 1 starts to send")
p.add_argument("--cert")
p.add_argument("--key")
p.add_argument("--log")
p.add_argument("--pause", type=float, default=0.25)
ARGS = p.parse_args()
LOCK = threading.Lock()
CHUNK = b"0123456789abcdef" * 4096
LIST_FAULTS = ("gone", "gone-late", "list-error", "list-refused")


def record(line):
    if ARGS.log:
        with LOCK, open(ARGS.log, "a", encoding="utf-8", errors="replace") as f:
            f.write(line + "\n")


class Session(socketserver.StreamRequestHandler):
    def setup(self):
        if ARGS.cert:
            context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
            context.load_cert_chain(ARGS.cert, ARGS.key)
            if ARGS.fault != "silent":
                self.request = context.wrap_socket(self.request, server_side=True)
        super().setup()

    def send(self, text):
        if ARGS.fault == "slow" and ARGS.protocol == "ftp":
            time.sleep(ARGS.pause)
        self.wfile.write(text.encode() + b"\r\n")
        self.wfile.flush()

    def line(self):
        raw = self.rfile.readline()
        if not raw:
            raise EOFError
        text = raw.decode("utf-8", "replace").rstrip("\r\n")
        record(text)
        return text

    def trickle(self, sock, text):
        # One byte at a time, never a line end: the line stays unfinished for ever.
        for byte in text.encode():
            sock.sendall(bytes([byte]))
            time.sleep(ARGS.pause)
        while True:
            sock.sendall(b" ")
            time.sleep(ARGS.pause)

    def hold(self):
        # Keeps the connection open and silent until the client gives up.
        try:
            while self.rfile.read(1):
                pass
        except OSError:
            pass
        raise EOFError

    def handle(self):
        try:
            if ARGS.fault == "silent":
                self.hold()
            if ARGS.fault == "garbage":
                self.send("HTTP/1.1 400 Bad Request")
                self.hold()
            if ARGS.fault == "flood":
                for _ in range(64):
                    self.wfile.write(CHUNK)
                self.hold()
            if ARGS.protocol == "raw" and ARGS.fault == "tlsdrop":
                self.drop_handshake()
            if ARGS.fault == "endless":
                self.wfile.write(b"+OK " if ARGS.protocol == "pop3" else b"220 ")
                while True:
                    self.wfile.write(CHUNK)
            if ARGS.protocol == "raw" and ARGS.fault == "slow":
                record("received %d" % self.read_slowly(None))
                return
            getattr(self, ARGS.protocol)()
        except (EOFError, OSError, ssl.SSLError):
            pass

    def drop_handshake(self):
        # The client's hello, then the first bytes of a handshake record that never ends.
        self.request.recv(4096)
        self.request.sendall(b"\x16\x03\x03\x00\x7a\x02\x00")
        self.request.close()
        raise EOFError

    def read_slowly(self, end):
        # Small bites with pauses: the client gets ahead of this reader and has to wait for it.
        received, tail = 0, b""
        while True:
            piece = self.rfile.read1(16384)
            if not piece:
                if end is None:
                    return received
                raise EOFError
            received += len(piece)
            if end is not None:
                tail = (tail + piece)[-len(end):]
                if tail == end:
                    return received
            time.sleep(0.001)

    def go_ahead(self, reply, injected):
        if ARGS.fault == "notls":
            return False
        if ARGS.fault == "inject":
            self.wfile.write(reply.encode() + b"\r\n" + injected.encode() + b"\r\n")
            self.wfile.flush()
            self.hold()
        self.send(reply)
        if ARGS.fault == "tlsdrop":
            self.drop_handshake()
        self.hold()

    def pop3(self):
        self.send("+OK fault server ready")
        while True:
            verb, _, arg = self.line().partition(" ")
            verb = verb.upper()
            if verb == "CAPA":
                self.send("+OK")
                self.send("USER")
                if ARGS.fault != "nostls":
                    self.send("STLS")
                self.send(".")
            elif verb == "STLS":
                if not self.go_ahead("+OK Begin TLS negotiation", "+OK logged in"):
                    self.send("-ERR TLS not available now")
            elif verb == "PASS":
                if ARGS.fault == "echo":
                    self.send("-ERR [AUTH] Authentication failed for password " + arg)
                    continue
                self.send("+OK logged in")
            elif verb == "STAT" and ARGS.fault == "trickle":
                self.trickle(self.request, "+OK 1 1000")
            elif verb == "STAT" and ARGS.fault == "huge-count":
                self.send("+OK 2147483647 9223372036854775807")
            elif verb == "STAT" and ARGS.fault == "huge-letter":
                self.send("+OK 1 4294967296")
            elif verb == "STAT":
                self.send("+OK 1 1000")
            elif verb == "TOP" and ARGS.letter:
                head = open(ARGS.letter, "rb").read().split(b"\r\n\r\n", 1)[0]
                self.wfile.write(b"+OK\r\n" + head + b"\r\n\r\n.\r\n")
                self.wfile.flush()
            elif verb == "RETR" and ARGS.fault == "huge-letter":
                head = open(ARGS.letter, "rb").read().split(b"\r\n\r\n", 1)[0]
                self.wfile.write(b"+OK 4294967296 octets\r\n" + head + b"\r\n\r\n")
                line = b"QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVowMTIzNDU2Nzg5YWJjZGVmZ2hpamts\r\n"
                for _ in range(4 * 1024 * 1024 // len(line)):
                    self.wfile.write(line)
                self.wfile.flush()
                self.request.shutdown(socket.SHUT_RDWR)
                return
            elif verb == "RETR":
                letter = open(ARGS.letter, "rb").read()
                self.wfile.write(b"+OK 1000 octets\r\n" + letter[: len(letter) // 2])
                self.wfile.flush()
                if ARGS.fault == "stall":
                    self.hold()
                return
            elif verb == "QUIT":
                self.send("+OK bye")
                return
            else:
                self.send("+OK")

    def smtp(self):
        self.send("220 localhost fault server")
        while True:
            text = self.line()
            verb = text.split(" ")[0].upper()
            if verb == "EHLO":
                self.send("250-localhost")
                if ARGS.fault in ("notls", "tlsdrop", "inject"):
                    self.send("250-STARTTLS")
                self.send("250 AUTH LOGIN")
            elif verb == "STARTTLS":
                if not self.go_ahead("220 2.0.0 Ready to start TLS", "235 Authentication successful"):
                    self.send("454 4.7.0 TLS not available")
            elif verb == "AUTH":
                self.send("334 VXNlcm5hbWU6")
                self.line()
                self.send("334 UGFzc3dvcmQ6")
                secret = self.line()
                if ARGS.fault == "echo":
                    import base64
                    clear = base64.b64decode(secret).decode("utf-8", "replace")
                    self.send("535 5.7.8 Authentication failed: " + secret + " (" + clear + ")")
                    continue
                self.send("235 Authentication successful")
            elif verb == "DATA":
                self.send("354 go ahead")
                if ARGS.fault == "slow":
                    record("received %d" % self.read_slowly(b"\r\n.\r\n"))
                    self.send("250 OK")
                    continue
                self.rfile.read(65536)
                if ARGS.fault == "stall":
                    self.hold()
                return
            elif verb == "QUIT":
                self.send("221 bye")
                return
            else:
                self.send("250 OK")

    def ftp(self):
        self.send("220 fault server ready")
        data_target = None
        while True:
            verb, _, arg = self.line().partition(" ")
            verb = verb.upper()
            if verb == "USER":
                self.send("230 no password needed" if ARGS.fault == "nopass" else "331 password please")
            elif verb == "PASS":
                if ARGS.fault in ("echo", "nopass"):
                    self.send("530 Login incorrect: user password was " + arg)
                    continue
                self.send("230 logged in")
            elif verb == "TYPE":
                self.send("200 binary")
            elif verb == "SYST":
                self.send("215 UNIX Type: L8")
            elif verb == "PORT":
                parts = arg.split(",")
                data_target = (".".join(parts[:4]), int(parts[4]) * 256 + int(parts[5]))
                self.send("200 PORT ok")
            elif verb == "LIST" and ARGS.fault in LIST_FAULTS:
                self.list_fault(arg, data_target)
            elif verb in ("LIST", "RETR", "STOR"):
                self.transfer(verb, data_target)
                if ARGS.fault != "slow":
                    return
            elif verb == "QUIT":
                self.send("221 bye")
                return
            else:
                self.send("200 OK")

    def list_fault(self, path, target):
        if ARGS.fault == "gone":
            self.send("550 {}: No such file or directory".format(path))
        elif ARGS.fault == "list-refused":
            self.send("425 Unable to build data connection: Connection refused")
        elif ARGS.fault == "gone-late":
            self.send("150 Opening ASCII mode data connection for file list")
            self.send("450 {}: No such file or directory".format(path))
        else:
            self.send("150 Opening ASCII mode data connection for file list")
            socket.create_connection(target, timeout=10).close()
            self.send("451 Requested action aborted: local error in processing")

    def transfer(self, verb, target):
        source = ("127.0.0.2", 0) if ARGS.fault == "foreign" else ("127.0.0.1", 0)
        data = socket.create_connection(target, timeout=10, source_address=source)
        self.send("150 opening data connection")
        if verb == "STOR":
            data.recv(65536)
        elif ARGS.fault == "foreign":
            data.sendall(b"-rw-r--r-- 1 u g 5 Jan 1 00:00 file\r\n" if verb == "LIST" else b"EVIL!")
            data.close()
            self.send("226 done")
            self.hold()
        elif ARGS.fault == "trickle":
            self.trickle(data, "")
        else:
            data.sendall(CHUNK)
        if ARGS.fault == "stall":
            self.hold()
        data.close()
        if ARGS.fault == "slow":
            self.send("226 done")
        if ARGS.fault == "abort":
            self.send("426 connection closed; transfer aborted")
            self.hold()


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    server = Server(("127.0.0.1", 0), Session, bind_and_activate=False)
    if ARGS.fault == "slow":
        # A small window, so what the reader has not taken waits with the client, not in the kernel.
        server.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 32768)
    server.server_bind()
    server.server_activate()
    print("READY", server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
