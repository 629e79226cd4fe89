#!/usr/bin/python3
"""Writes letters the way mail programs make them, with Python's email package.

Reads a JSON list of letters from stdin; each is an object with
  file             where to write the letter (CRLF line ends)
  subject          the subject; subject_charset: utf-8 (default), koi8-r, windows-1251, or "raw8"
                   for an undeclared 8-bit subject in windows-1251
  date             the Date header as it stands; or no_date: true; or broken_date: true
  from, to         addresses (defaults given)
  body             text of the first part (or of the whole letter when mime is false)
  mime             false for a letter without MIME parts
  attachments      list of {name, path | content, style: rfc2231 (default) | rfc2047 | plain,
                   charset: utf-8 (default), koi8-r, windows-1251, disposition: attachment | inline,
                   text: true for ASCII text sent without transfer encoding}
  single           true: the letter is just its one attachment, no multipart"""
import email.charset
import email.header
import email.policy
import json
import sys
import urllib.parse
from email.message import EmailMessage, Message
from email.mime.application import MIMEApplication
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText


def encoded_subject(text, charset):
    if charset == "raw8":
        return None
    if all(ord(c) < 128 for c in text) and charset == "utf-8":
        return text
    return email.header.Header(text, charset).encode()


def attachment_part(spec):
    data = open(spec["path"], "rb").read() if "path" in spec else spec.get("content", "").encode()
    if spec.get("text"):
        # Sent as it stands (7bit), so lines that begin with a dot reach the wire.
        part = MIMEText(data.decode("ascii"), "plain", "us-ascii")
        part["Content-Disposition"] = 'attachment; filename="{}"'.format(spec["name"])
        return part
    part = MIMEApplication(data, "zip")
    name = spec["name"]
    charset = spec.get("charset", "utf-8")
    style = spec.get("style", "rfc2231")
    disposition = spec.get("disposition", "attachment")
    if style == "rfc2047":
        encoded = email.header.Header(name, charset).encode()
        part.replace_header("Content-Type", 'application/zip; name="{}"'.format(encoded))
        part["Content-Disposition"] = '{}; filename="{}"'.format(disposition, encoded)
    elif style == "rfc2231":
        quoted = urllib.parse.quote(name.encode(charset), safe="")
        part.replace_header("Content-Type", "application/zip; name*={}''{}".format(charset, quoted))
        part["Content-Disposition"] = "{}; filename*={}''{}".format(disposition, charset, quoted)
    else:
        part.replace_header("Content-Type", 'application/zip; name="{}"'.format(name))
        part["Content-Disposition"] = '{}; filename="{}"'.format(disposition, name)
    return part


def build(spec):
    attachments = spec.get("attachments", [])
    if spec.get("mime", True) is False:
        msg = Message()
        msg["MIME-Version"] = "1.0"
        msg.set_payload(spec.get("body", "Just text.\n"))
    elif spec.get("single"):
        msg = attachment_part(attachments[0])
    else:
        msg = MIMEMultipart()
        msg.attach(MIMEText(spec.get("body", ""), "plain", "utf-8"))
        for a in attachments:
            msg.attach(attachment_part(a))
    msg["From"] = spec.get("from", "Sender <sender@example.test>")
    msg["To"] = spec.get("to", "tester@example.test")
    charset = spec.get("subject_charset", "utf-8")
    subject = spec.get("subject", "")
    head = b""
    encoded = encoded_subject(subject, charset)
    if encoded is None:
        head = b"Subject: " + subject.encode("windows-1251") + b"\r\n"
    else:
        msg["Subject"] = encoded
    if spec.get("broken_date"):
        msg["Date"] = "32 Foo 20x1 99:99:99 +9999 yesterday"
    elif not spec.get("no_date"):
        msg["Date"] = spec.get("date", email.utils.formatdate(localtime=True))
    msg["Message-ID"] = email.utils.make_msgid(domain="example.test")
    return head + msg.as_bytes(policy=email.policy.compat32.clone(linesep="\r\n"))


def main():
    for spec in json.load(sys.stdin):
        with open(spec["file"], "wb") as f:
            f.write(build(spec))


if __name__ == "__main__":
    import email.utils
    main()
