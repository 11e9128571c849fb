"""Reads a message from standard input with Python's email package and prints
what a mail program would show of it as JSON: sender, recipients, subject,
bodies, attachments and inline images; an attached message is described the
same way under its attachment's "message"."""
import base64
import email
import email.policy
import json
import sys


def addresses(msg, name):
    header = msg[name]
    if header is None:
        return []
    return [[a.display_name, a.addr_spec] for a in header.addresses]


def body(msg, kind):
    part = msg.get_body(preferencelist=(kind,))
    return part.get_content() if part is not None else None


def leaves(msg, part):
    # An attached message is one leaf: its own parts are not the outer one's.
    if part.get_content_type() == "message/rfc822" and part is not msg:
        yield part
    elif part.is_multipart():
        for sub in part.iter_parts():
            yield from leaves(msg, sub)
    else:
        yield part


def describe(msg):
    attachments = []
    inline = []
    for part in leaves(msg, msg):
        if part.get_content_type() in ("text/plain", "text/html") and part.get_filename() is None:
            continue
        entry = {
            "type": part.get_content_type(),
            "filename": part.get_filename(),
            "cid": (part["Content-ID"] or "").strip("<> ") if part["Content-ID"] else "",
            "disposition": part.get_content_disposition(),
            "encoding": (part["Content-Transfer-Encoding"] or "").strip().lower(),
            "data": base64.b64encode(part.get_payload(decode=True) or b"").decode(),
        }
        if part.get_content_type() == "message/rfc822" and part.is_multipart():
            entry["message"] = describe(part.get_payload(0))
        (inline if entry["disposition"] == "inline" else attachments).append(entry)
    return {
        "defects": sum(len(p.defects) for p in msg.walk()),
        "from": addresses(msg, "From"),
        "to": addresses(msg, "To"),
        "cc": addresses(msg, "Cc"),
        "bcc": addresses(msg, "Bcc"),
        "subject": str(msg["Subject"]),
        "message_id": msg["Message-ID"],
        "date": str(msg["Date"]),
        "plain": body(msg, "plain"),
        "html": body(msg, "html"),
        "attachments": attachments,
        "inline": inline,
    }


print(json.dumps(describe(email.message_from_bytes(sys.stdin.buffer.read(), policy=email.policy.default))))
