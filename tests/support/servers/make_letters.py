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
                   charset: utf-8 (default), koi8-r, windows-1251, disposition: attachment | inline |
                   none, type: zip (default) | octet-stream | ..., text: true for ASCII text sent
                   without transfer encoding}; without "name" the part names no file; an item
                   {forwarded: letter} is that letter forwarded whole (message/rfc822)
  single           true: the letter is just its one attachment, no multipart
  signed           true: the letter is signed as S/MIME mail programs sign it (multipart/signed, the
                   signature in a part "smime.p7s" after the content)
  raw_header       header lines written as they stand before the others (CRLF line ends)"""
import email.charset
import email.header
import email.policy
import json
import sys
import urllib.parse
from email.message import EmailMessage, Message
from email.mime.application import MIMEApplication
from email.mime.message import MIMEMessage
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText


def encoded_subject(text, charset):
    if charset == "raw8":
        return None
    if all(ord(c) < 128 for c in text) and charset == "utf-8":
        return text
    return email.header.Header(text, charset).encode()


def attachment_part(item):
    if "forwarded" in item:
        return MIMEMessage(build_message(item["forwarded"]))
    data = open(item["path"], "rb").read() if "path" in item else item.get("content", "").encode()
    if item.get("text"):
        # Sent as it stands (7bit), so lines that begin with a dot reach the wire.
        part = MIMEText(data.decode("ascii"), "plain", "us-ascii")
        part["Content-Disposition"] = 'attachment; filename="{}"'.format(item["name"])
        return part
    subtype = item.get("type", "zip")
    part = MIMEApplication(data, subtype)
    if "name" not in item:
        if item.get("disposition", "none") != "none":
            part["Content-Disposition"] = item["disposition"]
        return part
    name = item["name"]
    charset = item.get("charset", "utf-8")
    style = item.get("style", "rfc2231")
    disposition = item.get("disposition", "attachment")
    if style == "rfc2047":
        encoded = email.header.Header(name, charset).encode()
        part.replace_header("Content-Type", 'application/{}; name="{}"'.format(subtype, encoded))
        part["Content-Disposition"] = '{}; filename="{}"'.format(disposition, encoded)
    elif style == "rfc2231":
        quoted = urllib.parse.quote(name.encode(charset), safe="")
        part.replace_header("Content-Type", "application/{}; name*={}''{}".format(subtype, charset, quoted))
        part["Content-Disposition"] = "{}; filename*={}''{}".format(disposition, charset, quoted)
    else:
        part.replace_header("Content-Type", 'application/{}; name="{}"'.format(subtype, name))
        part["Content-Disposition"] = '{}; filename="{}"'.format(disposition, name)
    return part


def build(item):
    msg, head = build_parts(item)
    return head + msg.as_bytes(policy=email.policy.compat32.clone(linesep="\r\n"))


def build_message(item):
    return build_parts(item)[0]


def build_parts(item):
    attachments = item.get("attachments", [])
    if item.get("mime", True) is False:
        msg = Message()
        msg["MIME-Version"] = "1.0"
        msg.set_payload(item.get("body", "Just text.\n"))
    elif item.get("single"):
        msg = attachment_part(attachments[0])
    else:
        msg = MIMEMultipart()
        msg.attach(MIMEText(item.get("body", ""), "plain", "utf-8"))
        for a in attachments:
            msg.attach(attachment_part(a))
    if item.get("signed"):
        signed = MIMEMultipart("signed", protocol="application/pkcs7-signature", micalg="sha-256")
        signed.attach(msg)
        signature = MIMEApplication(bytes(range(48, 112)) * 16, "pkcs7-signature", name="smime.p7s")
        signature["Content-Disposition"] = 'attachment; filename="smime.p7s"'
        signed.attach(signature)
        msg = signed
    msg["From"] = item.get("from", "Sender <sender@example.test>")
    msg["To"] = item.get("to", "tester@example.test")
    charset = item.get("subject_charset", "utf-8")
    subject = item.get("subject", "")
    head = item.get("raw_header", "").encode("utf-8")
    encoded = encoded_subject(subject, charset)
    if encoded is None:
        head += b"Subject: " + subject.encode("windows-1251") + b"\r\n"
    else:
        msg["Subject"] = encoded
    if item.get("broken_date"):
        msg["Date"] = "32 Foo 20x1 99:99:99 +9999 yesterday"
    elif not item.get("no_date"):
        msg["Date"] = item.get("date", email.utils.formatdate(localtime=True))
    msg["Message-ID"] = email.utils.make_msgid(domain="example.test")
    return msg, head


def main():
    for item in json.load(sys.stdin):
        with open(item["file"], "wb") as f:
            f.write(build(item))


if __name__ == "__main__":
    import email.utils
    main()
