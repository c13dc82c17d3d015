#!/usr/bin/env python3
"""A TCP proxy on 127.0.0.1 that loses one answer: the statement goes through, its answer never
comes back. When a message from the client holds the pattern (the statement being prepared), the
next message (its execution) is passed to the server, then both connections are closed before the
server's answer is passed on. A pattern that begins with "=" is a statement sent whole at once
(a commit): the message that holds it is the one passed on before the cut. Every other connection
and message passes through.
   cut_proxy.py TARGET_HOST TARGET_PORT PATTERN    prints the port it listens on, then serves
It ends when its standard input closes (the test that started it ended)."""
import select
import socket
import sys
import threading
import time

host, port, pattern = sys.argv[1], int(sys.argv[2]), sys.argv[3].encode()
at_once = pattern.startswith(b"=")
pattern = pattern.lstrip(b"=")
state = {"armed": False, "done": False}
lock = threading.Lock()


def pipe(client):
    server = socket.create_connection((host, port))
    cut = False
    try:
        while True:
            readable, _, _ = select.select([client, server], [], [])
            if client in readable:
                data = client.recv(65536)
                if not data:
                    break
                with lock:
                    if state["armed"] and not state["done"]:
                        state["done"] = True
                        cut = True
                    elif pattern in data.lower() and not state["done"]:
                        state["armed"] = True
                        if at_once:
                            state["done"] = True
                            cut = True
                server.sendall(data)
                if cut:
                    time.sleep(0.5)  # the server executes and commits; its answer is dropped
                    break
            if server in readable:
                data = server.recv(65536)
                if not data:
                    break
                client.sendall(data)
    finally:
        client.close()
        server.close()


def serve(listener):
    while True:
        client, _ = listener.accept()
        threading.Thread(target=pipe, args=(client,), daemon=True).start()


listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(16)
print(listener.getsockname()[1], flush=True)
threading.Thread(target=serve, args=(listener,), daemon=True).start()
sys.stdin.read()
