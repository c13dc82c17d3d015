#!/usr/bin/python3
"""The owner's page against handshakes that declare a 16 MB message.

Starts `lavena --serve` (the executable given; then, optionally, how many MiB its peak may grow, 16
unless given) in a folder of its own, opens 16 connections that each
send a ClientHello declaring 16 MB in records of 16 KiB and keep sending for 6 seconds, and checks
that the page closed every one of them after a small, bounded amount, that its process never grew
by more than a few megabytes, and that it still answers. Exit status 0 when all of that holds.
"""
import os
import shutil
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import time

CONNECTIONS = 16
RECORD = 16384


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def peak_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def answers(port):
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    with socket.create_connection(("127.0.0.1", port), timeout=5) as raw:
        with context.wrap_socket(raw) as tls:
            tls.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
            return tls.recv(64).startswith(b"HTTP/1.1 200")


def main():
    exe = sys.argv[1]
    # Unbounded, 16 such connections took the page's peak up by 256 MiB; bounded, by about one.
    limit_kib = int(sys.argv[2]) * 1024 if len(sys.argv) > 2 else 16 * 1024
    folder = tempfile.mkdtemp(prefix="lavena-flood-")
    server = None
    try:
        shutil.copy(exe, os.path.join(folder, "lavena"))
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        subprocess.run([os.path.join(folder, "lavena"), "--web-password"], input=b"Flood-test-1\nFlood-test-1\n",
                       env=env, cwd=folder, check=True, capture_output=True)
        port = free_port()
        with open(os.path.join(folder, "lavena.ini"), "a") as ini:
            ini.write(f"port={port}\nlisten=127.0.0.1\n")
        server = subprocess.Popen([os.path.join(folder, "lavena"), "--serve"], env=env, cwd=folder,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        state = os.path.join(folder, "lavena-web.state")
        for _ in range(100):
            if os.path.exists(state) and f"port={port}" in open(state).read():
                break
            time.sleep(0.1)
        else:
            print("the page did not start serving")
            return 1
        if not answers(port):
            print("the page does not answer before the flood")
            return 1
        before = peak_kib(server.pid)

        socks = []
        for _ in range(CONNECTIONS):
            s = socket.create_connection(("127.0.0.1", port))
            s.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 16384)
            body = b"\x01" + (0xFFFFFF).to_bytes(3, "big") + b"\x03\x03" + os.urandom(RECORD - 6)
            s.sendall(b"\x16\x03\x01" + struct.pack(">H", len(body)) + body)
            socks.append(s)
        sent = [RECORD] * CONNECTIONS
        closed = [False] * CONNECTIONS
        deadline = time.time() + 6
        while time.time() < deadline and not all(closed):
            for i, s in enumerate(socks):
                if closed[i]:
                    continue
                try:
                    s.settimeout(0.05)
                    s.sendall(b"\x16\x03\x01" + struct.pack(">H", RECORD) + os.urandom(RECORD))
                    sent[i] += RECORD
                except socket.timeout:
                    pass
                except OSError:
                    closed[i] = True
        for s in socks:
            s.close()
        grown = peak_kib(server.pid) - before
        print(f"closed {sum(closed)} of {CONNECTIONS}; sent at most {max(sent) // 1024} KiB on one; "
              f"the page's peak grew by {grown} KiB")
        ok = all(closed) and max(sent) <= 1024 * 1024 and grown < limit_kib
        if not answers(port):
            print("the page does not answer after the flood")
            ok = False
        return 0 if ok else 1
    finally:
        if server:
            server.terminate()
            server.wait(10)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
