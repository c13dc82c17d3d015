"""A mail server for the tests: SMTP with implicit TLS on 127.0.0.1, AUTH LOGIN with one fixed login.

    smtp_server.py DIR LOGIN PASSWORD [SILENT_SECONDS]

Makes a self-signed certificate for IP 127.0.0.1 in DIR (cert.pem), listens on a free port, writes
that port into DIR/port once it serves, and serves until its standard input closes. With
SILENT_SECONDS it also listens on a second port, written into DIR/silent-port, where it accepts each
connection and says nothing for that long before closing it, as a hung server does. Every message it
accepts is kept as DIR/<n>.eml with its envelope in DIR/<n>.json.
"""
import asyncio
import json
import os
import ssl
import subprocess
import sys
import threading
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

# Requiring AUTH without STARTTLS is what an implicit-TLS server does; the library warns about it.
warnings.filterwarnings("ignore", message="Requiring AUTH while not requiring TLS")

folder, login, password = sys.argv[1], sys.argv[2].encode(), sys.argv[3].encode()
silent_seconds = float(sys.argv[4]) if len(sys.argv) > 4 else None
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


context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
context.load_cert_chain(cert, key)


def smtp():
    return SMTP(Keep(), authenticator=authenticate, auth_required=True, auth_require_tls=False)


# A plain asyncio server rather than aiosmtpd's Controller: the Controller checks its own readiness by
# connecting to itself, which can stall on a loaded machine. Port 0 lets the system pick a free port.
loop = asyncio.new_event_loop()
server = loop.run_until_complete(loop.create_server(smtp, host="127.0.0.1", port=0, ssl=context))
port = server.sockets[0].getsockname()[1]


async def silent(reader, writer):
    await asyncio.sleep(silent_seconds)
    writer.close()


if silent_seconds is not None:
    quiet = loop.run_until_complete(asyncio.start_server(silent, host="127.0.0.1", port=0))
    with open(os.path.join(folder, "silent-port"), "w") as f:
        f.write(str(quiet.sockets[0].getsockname()[1]))
thread = threading.Thread(target=loop.run_forever, daemon=True)
thread.start()
with open(os.path.join(folder, "port.new"), "w") as f:
    f.write(str(port))
os.replace(os.path.join(folder, "port.new"), os.path.join(folder, "port"))
sys.stdin.read()
loop.call_soon_threadsafe(loop.stop)
thread.join(10)
