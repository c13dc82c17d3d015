#!/usr/bin/env python3
"""A TCP proxy on 127.0.0.1 standing for the network between two servers, which a test cuts and
joins again. Prints the port it listens on, then reads commands, one a line, on standard input:
   cut     every connection through it is closed, and new ones are closed as they come
   join    connections pass again
It answers each command with "ok" once it is in force, and ends when its standard input closes.
   link_proxy.py TARGET_HOST TARGET_PORT"""
import socket
import sys
import threading

host, port = sys.argv[1], int(sys.argv[2])
lock = threading.Lock()
state = {"cut": False, "open": set()}


def pipe(client):
    try:
        server = socket.create_connection((host, port))
    except OSError:
        client.close()
        return
    with lock:
        if state["cut"]:
            client.close()
            server.close()
            return
        state["open"].update([client, server])

    def one_way(a, b):
        try:
            while True:
                data = a.recv(65536)
                if not data:
                    break
                b.sendall(data)
        except OSError:
            pass
        for s in (a, b):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    threading.Thread(target=one_way, args=(client, server), daemon=True).start()
    one_way(server, client)
    with lock:
        state["open"].discard(client)
        state["open"].discard(server)
    client.close()
    server.close()


def serve(listener):
    while True:
        try:
            client, _ = listener.accept()
        except OSError as e:
            print("link_proxy: accept: %s" % e, file=sys.stderr, flush=True)
            continue
        threading.Thread(target=pipe, args=(client,), daemon=True).start()


listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(16)
# One write for the whole line: print() writes the newline apart when output is unbuffered
# (PYTHONUNBUFFERED), and a reader could take the number without its line's end.
sys.stdout.write("%d\n" % listener.getsockname()[1])
sys.stdout.flush()
threading.Thread(target=serve, args=(listener,), daemon=True).start()
while True:
    line = sys.stdin.buffer.readline()
    if not line:
        break
    command = line.strip()
    with lock:
        if command == b"cut":
            state["cut"] = True
            doomed = list(state["open"])
        else:
            state["cut"] = False
            doomed = []
    for s in doomed:
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
    sys.stdout.write("ok\n")
    sys.stdout.flush()
