"""A mail server for the tests: SMTP with implicit TLS on 127.0.0.1, AUTH LOGIN with one fixed login.

    smtp_server.py DIR LOGIN PASSWORD

Makes a self-signed certificate for IP 127.0.0.1 in DIR (cert.pem), picks a free port, prints
"READY <port>" and serves until its standard input closes. Every message it accepts is kept as
DIR/<n>.eml with its envelope in DIR/<n>.json.
"""
import asyncio
import json
import os
import socket
import ssl
import subprocess
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

folder, login, password = sys.argv[1], sys.argv[2].encode(), sys.argv[3].encode()
cert = os.path.join(folder, "cert.pem")
key = os.path.join(folder, "key.pem")
subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
               check=True, capture_output=True)


class Keep:
    count = 0

    async def handle_DATA(self, server, session, envelope):
        Keep.count += 1
        base = os.path.join(folder, str(Keep.count))
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        with open(base + ".json", "w") as f:
            json.dump({"from": envelope.mail_from, "to": envelope.rcpt_tos}, f)
        return "250 OK"


def authenticate(server, session, envelope, mechanism, data):
    ok = isinstance(data, LoginPassword) and data.login == login and data.password == password
    # handled=False: the server answers a refused login itself instead of leaving the client waiting.
    return AuthResult(success=ok, handled=False)


with socket.socket() as s:
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]

context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
context.load_cert_chain(cert, key)
controller = Controller(Keep(), hostname="127.0.0.1", port=port, ssl_context=context,
                        authenticator=authenticate, auth_required=True, auth_require_tls=False)
controller.start()
print("READY", port, flush=True)
sys.stdin.read()
controller.stop()
