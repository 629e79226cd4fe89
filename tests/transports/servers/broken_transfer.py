#!/usr/bin/python3
"""A server that starts a session normally and fails half-way through the archive's transfer.

--protocol pop3: a box with --count copies of the letter of --letter; USER, PASS, STAT, TOP n 0 answer
as a real server does, RETR n sends half of the letter (with --at top, TOP fails instead).
--protocol ftp: any login, TYPE, SYST, PORT; LIST names one file; RETR sends half of --size bytes
over the data connection.
--fault drop closes both connections at that point, stall keeps them open and silent.
Every line received goes to --log. Prints "READY <port>" once it listens."""
import argparse
import socket
import socketserver
import threading

p = argparse.ArgumentParser()
p.add_argument("--protocol", required=True, choices=["pop3", "ftp"])
p.add_argument("--fault", required=True, choices=["drop", "stall"])
p.add_argument("--letter")
p.add_argument("--size", type=int, default=1 << 20)
p.add_argument("--count", type=int, default=1)
p.add_argument("--at", choices=["transfer", "top"], default="transfer")
p.add_argument("--log")
ARGS = p.parse_args()
LOCK = threading.Lock()


def record(line):
    if ARGS.log:
        with LOCK, open(ARGS.log, "a", encoding="utf-8", errors="replace") as f:
            f.write(line + "\n")


class Session(socketserver.StreamRequestHandler):
    def send(self, data):
        self.wfile.write(data if isinstance(data, bytes) else data.encode() + b"\r\n")
        self.wfile.flush()

    def command(self):
        raw = self.rfile.readline()
        if not raw:
            raise EOFError
        line = raw.decode("utf-8", "replace").rstrip("\r\n")
        record(line)
        verb, _, arg = line.partition(" ")
        return verb.upper(), arg

    def fail(self, data_socket=None):
        if ARGS.fault == "stall":
            # Silent until the client gives up.
            while self.rfile.read(1):
                pass
        if data_socket:
            data_socket.close()
        raise EOFError

    def handle(self):
        try:
            getattr(self, ARGS.protocol)()
        except (EOFError, OSError):
            pass

    def pop3(self):
        letter = open(ARGS.letter, "rb").read()
        head = letter.split(b"\r\n\r\n", 1)[0] + b"\r\n\r\n"
        self.send("+OK ready")
        while True:
            verb, arg = self.command()
            if verb == "STAT":
                self.send("+OK {} {}".format(ARGS.count, ARGS.count * len(letter)))
            elif verb == "TOP" and ARGS.at == "top":
                self.send(b"+OK\r\n" + head[: len(head) // 2])
                self.fail()
            elif verb == "TOP":
                self.send(b"+OK\r\n" + head + b".\r\n")
            elif verb == "RETR":
                self.send(b"+OK\r\n" + letter[: len(letter) // 2])
                self.fail()
            elif verb == "QUIT":
                self.send("+OK bye")
                return
            else:
                self.send("+OK")

    def ftp(self):
        self.send("220 ready")
        target = None
        while True:
            verb, arg = self.command()
            if verb == "USER":
                self.send("331 password please")
            elif verb == "PASS":
                self.send("230 logged in")
            elif verb == "PORT":
                parts = arg.split(",")
                target = (".".join(parts[:4]), int(parts[4]) * 256 + int(parts[5]))
                self.send("200 PORT ok")
            elif verb in ("LIST", "RETR"):
                data = socket.create_connection(target, timeout=10)
                self.send("150 opening data connection")
                if verb == "LIST":
                    data.sendall("-rw-r--r-- 1 u g {} Jan 1 00:00 {}\r\n".format(ARGS.size, arg).encode())
                    data.close()
                    self.send("226 done")
                    continue
                data.sendall(b"x" * (ARGS.size // 2))
                self.fail(data)
            elif verb == "QUIT":
                self.send("221 bye")
                return
            else:
                self.send("200 OK")


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    server = Server(("127.0.0.1", 0), Session)
    print("READY", server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
