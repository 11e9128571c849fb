"""SMTP submission server for tests, on 127.0.0.1 only.

Run with Debian's /usr/bin/python3 (python3-aiosmtpd). It binds a free port
itself and writes the number to --port-file once it listens. Every accepted
message is kept in --spool as NNNNNN.eml (the exact DATA bytes) plus
NNNNNN.json (envelope: mail_from, rcpt_tos, mail_options, rcpt_options,
auth_user, tls, helo); the .json appears last, so a reader that sees it also
sees the complete .eml.

Modes: starttls (STARTTLS required before anything else), implicit (TLS from
the first byte), plain (no TLS at all; AUTH is then refused, as it needs TLS).
AUTH PLAIN and LOGIN check --user NAME:PASSWORD entries; XOAUTH2 checks
--xoauth2 NAME:TOKEN entries. --no-8bitmime makes a strict 7-bit server (no
8BITMIME announced, a BODY= parameter refused, 8-bit data refused);
--exclude-auth LOGIN leaves that mechanism out; --refuse-rcpt ADDRESS answers
RCPT TO for that address with 550. --hold-data-reply-ms N keeps every message
first, then waits N ms before answering the end of its data;
--close-after-data K keeps each of the first K messages and then closes the
connection without answering (a server that took the message but whose
answer never came). --port listens on that port instead of a free one.
--relay-port adds a second port (0: a free one) in plain SMTP that takes mail
without TLS and without AUTH, for a server that submits there (a loopback
relay): its number is the port file's second line.
"""

import argparse
import asyncio
import base64
import json
import os
import socket
import ssl

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def parse_pairs(values):
    result = {}
    for v in values or []:
        name, _, secret = v.partition(":")
        result[name] = secret
    return result


class Handler:
    def __init__(self, spool, mode, oauth_tokens, refused, hold_ms=0, close_after=0):
        self.spool = spool
        self.mode = mode
        self.oauth_tokens = oauth_tokens
        self.refused = set(refused or [])
        self.counter = 0
        self.hold_ms = hold_ms
        self.close_after = close_after

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.refused:
            return "550 5.1.1 <%s>: Recipient address rejected" % address
        envelope.rcpt_tos.append(address)
        envelope.rcpt_options.extend(rcpt_options)
        return "250 OK"

    async def auth_XOAUTH2(self, server, args):
        if len(args) > 1:
            blob = args[1]
        else:
            raw = await server.challenge_auth("")
            if not isinstance(raw, bytes):
                return AuthResult(success=False, handled=False)
            blob = raw.decode("ascii", "replace")
        try:
            text = base64.b64decode(blob, validate=True).decode("utf-8")
        except Exception:
            await server.push("501 5.5.2 Can't decode base64")
            return AuthResult(success=False, handled=True)
        fields = dict(part.split("=", 1) for part in text.split("\x01") if "=" in part)
        user = fields.get("user", "")
        auth = fields.get("auth", "")
        token = auth[7:] if auth.startswith("Bearer ") else None
        if token is not None and user in self.oauth_tokens and self.oauth_tokens[user] == token:
            return AuthResult(success=True, auth_data=LoginPassword(user.encode(), b""))
        # Error challenge, then the client's empty answer, then the failure.
        status = json.dumps({"status": "401", "schemes": "bearer", "scope": "https://mail.example/"})
        await server.challenge_auth(status.encode())
        return AuthResult(success=False, handled=False)

    async def handle_DATA(self, server, session, envelope):
        self.counter += 1
        base = os.path.join(self.spool, "%06d" % self.counter)
        with open(base + ".eml.tmp", "wb") as f:
            f.write(envelope.original_content)
        os.rename(base + ".eml.tmp", base + ".eml")
        auth = session.auth_data if session.authenticated else None
        login = auth.login if isinstance(auth, LoginPassword) else b""
        meta = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": list(envelope.rcpt_tos),
            "mail_options": list(envelope.mail_options),
            "rcpt_options": list(envelope.rcpt_options),
            "auth_user": login.decode("utf-8", "replace"),
            "tls": self.mode == "implicit" or session.ssl is not None,
            "helo": session.host_name or "",
        }
        with open(base + ".json.tmp", "w", encoding="utf-8") as f:
            json.dump(meta, f)
        os.rename(base + ".json.tmp", base + ".json")
        if self.counter <= self.close_after:
            # The answer is lost: the connection goes, the handler waits to
            # be cancelled with it.
            server.transport.close()
            await asyncio.sleep(3600)
        if self.hold_ms > 0:
            await asyncio.sleep(self.hold_ms / 1000.0)
        return "250 2.0.0 Ok: queued as %06d" % self.counter


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port-file", required=True)
    p.add_argument("--spool", required=True)
    p.add_argument("--mode", choices=["starttls", "implicit", "plain"], default="starttls")
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--user", action="append")
    p.add_argument("--xoauth2", action="append")
    p.add_argument("--no-auth-required", action="store_true")
    p.add_argument("--no-8bitmime", action="store_true")
    p.add_argument("--exclude-auth", action="append")
    p.add_argument("--refuse-rcpt", action="append")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--relay-port", type=int, default=-1)
    p.add_argument("--hold-data-reply-ms", type=int, default=0)
    p.add_argument("--close-after-data", type=int, default=0)
    a = p.parse_args()

    users = parse_pairs(a.user)
    handler = Handler(a.spool, a.mode, parse_pairs(a.xoauth2), a.refuse_rcpt, a.hold_data_reply_ms,
                      a.close_after_data)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and users.get(auth_data.login.decode("utf-8", "replace")) == auth_data.password.decode("utf-8", "replace"))
        return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)

    ctx = None
    if a.mode != "plain":
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(a.cert, a.key)

    def factory():
        return SMTP(handler,
                    hostname="localhost",
                    tls_context=ctx if a.mode == "starttls" else None,
                    require_starttls=a.mode == "starttls",
                    authenticator=authenticator,
                    auth_required=not a.no_auth_required,
                    auth_require_tls=a.mode != "implicit",
                    auth_exclude_mechanism=a.exclude_auth or [],
                    # Decoding the data makes aiosmtpd a 7-bit server: no
                    # 8BITMIME, no BODY parameter, 8-bit data refused.
                    decode_data=a.no_8bitmime)

    def relay_factory():
        return SMTP(handler, hostname="localhost", auth_required=False, decode_data=a.no_8bitmime)

    def listen(port):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind(("127.0.0.1", port))
        sock.listen(64)
        return sock

    sock = listen(a.port)
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    servers = [loop.run_until_complete(
        loop.create_server(factory, sock=sock, ssl=ctx if a.mode == "implicit" else None))]
    ports = "%d\n" % sock.getsockname()[1]
    if a.relay_port >= 0:
        relay = listen(a.relay_port)
        servers.append(loop.run_until_complete(loop.create_server(relay_factory, sock=relay)))
        ports += "%d\n" % relay.getsockname()[1]
    tmp = a.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(ports)
    os.rename(tmp, a.port_file)
    try:
        loop.run_forever()
    finally:
        for server in servers:
            server.close()


if __name__ == "__main__":
    main()
