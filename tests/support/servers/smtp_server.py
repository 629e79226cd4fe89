#!/usr/bin/python3
"""SMTP server for the tests: implicit TLS, STARTTLS (required before AUTH) or plain, AUTH LOGIN,
delivery into a Maildir tree.

Prints "READY <port>" once it listens. Every session event goes to --log as one JSON object a line,
so a test can check what the client said and how a mail reader decodes what it sent."""
import argparse
import asyncio
import email
import email.policy
import json
import mailbox
import os
import signal
import socket
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--starttls", action="store_true",
                   help="the certificate serves STARTTLS, which AUTH and mail require")
    p.add_argument("--user")
    p.add_argument("--password")
    p.add_argument("--maildir-root", help="letters for <local part> go to <root>/<local part>")
    p.add_argument("--owner", default="nobody:nogroup", help="owner of delivered files")
    p.add_argument("--log")
    p.add_argument("--refuse-ehlo", action="store_true")
    p.add_argument("--no-parse", action="store_true", help="do not decode letters for the log")
    return p.parse_args()


ARGS = parse_args()


def log(event):
    if ARGS.log:
        with open(ARGS.log, "a", encoding="utf-8") as f:
            f.write(json.dumps(event, ensure_ascii=False) + "\n")


def owner_ids():
    import grp
    import pwd
    user, _, group = ARGS.owner.partition(":")
    return pwd.getpwnam(user).pw_uid, grp.getgrnam(group or user).gr_gid


def deliver(local_part, content):
    folder = os.path.join(ARGS.maildir_root, local_part)
    box = mailbox.Maildir(folder, create=True)
    key = box.add(content)
    uid, gid = owner_ids()
    for sub in ("", "cur", "new", "tmp"):
        os.chown(os.path.join(folder, sub), uid, gid)
    os.chown(os.path.join(folder, "new", key), uid, gid)


def body_text(msg):
    if msg.is_multipart():
        return ""
    try:
        return msg.get_content()
    except (LookupError, ValueError):
        return ""


def describe(content):
    msg = email.message_from_bytes(content, policy=email.policy.default)
    names = [part.get_filename() for part in msg.iter_attachments()]
    sizes = [len(part.get_payload(decode=True) or b"") for part in msg.iter_attachments()]
    return {"subject": str(msg["subject"] or ""), "from": str(msg["from"] or ""),
            "to": str(msg["to"] or ""), "date": str(msg["date"] or ""),
            "attachments": names, "sizes": sizes,
            "multipart": msg.is_multipart(),
            "body": body_text(msg),
            "raw_headers": content.split(b"\r\n\r\n", 1)[0].decode("ascii", "replace")}


class Handler:
    async def handle_HELO(self, server, session, envelope, hostname):
        log({"cmd": "HELO", "arg": hostname})
        session.host_name = hostname
        return "250 {}".format(server.hostname)

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        log({"cmd": "EHLO", "arg": hostname})
        session.host_name = hostname
        return responses

    async def handle_MAIL(self, server, session, envelope, address, options):
        log({"cmd": "MAIL", "arg": address})
        envelope.mail_from = address
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, options):
        log({"cmd": "RCPT", "arg": address})
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        content = envelope.original_content
        event = {"cmd": "DATA", "size": len(content)}
        if not ARGS.no_parse:
            event.update(describe(content))
        if ARGS.maildir_root:
            for rcpt in envelope.rcpt_tos:
                deliver(rcpt.split("@", 1)[0], content)
        log(event)
        return "250 Message accepted"


class Server(SMTP):
    async def smtp_EHLO(self, hostname):
        if ARGS.refuse_ehlo:
            log({"cmd": "EHLO", "arg": hostname, "refused": True})
            await self.push("502 5.5.2 EHLO not available")
            return
        await super().smtp_EHLO(hostname)

    async def smtp_STARTTLS(self, arg):
        log({"cmd": "STARTTLS"})
        await super().smtp_STARTTLS(arg)


def authenticate(server, session, envelope, mechanism, auth_data):
    ok = (isinstance(auth_data, LoginPassword)
          and auth_data.login.decode() == ARGS.user and auth_data.password.decode() == ARGS.password)
    log({"cmd": "AUTH", "mechanism": mechanism, "ok": ok})
    return AuthResult(success=ok, handled=False)


def main():
    context = None
    if ARGS.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(ARGS.cert, ARGS.key)
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", 0))
    sock.listen(16)
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)

    starttls = context if ARGS.starttls else None

    def factory():
        return Server(Handler(), hostname="localhost", data_size_limit=None, loop=loop,
                      auth_required=bool(ARGS.user), auth_require_tls=bool(starttls),
                      authenticator=authenticate if ARGS.user else None,
                      auth_exclude_mechanism=["PLAIN"],
                      tls_context=starttls, require_starttls=bool(starttls))

    implicit = None if ARGS.starttls else context
    server = loop.run_until_complete(loop.create_server(factory, sock=sock, ssl=implicit))
    loop.add_signal_handler(signal.SIGTERM, loop.stop)
    print("READY", sock.getsockname()[1], flush=True)
    loop.run_forever()
    server.close()


if __name__ == "__main__":
    import logging
    import warnings
    warnings.simplefilter("ignore")
    logging.disable(logging.WARNING)
    main()
