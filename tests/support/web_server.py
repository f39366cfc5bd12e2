#!/usr/bin/env python3
"""The tests' own download server, for the real curl.exe in a test prefix.

    web_server.py --root DIR --port PORT --ready FILE

Serves DIR/<host>/<path> for a request to https://<host>/<path> ("?" and ":" in the host and
path become "_", as C:\\web\\ in the prefix keeps them), where <host> is the Host header:

- HTTPS on 127.0.0.1:PORT, the download host of the test programs, and on 127.0.0.2:PORT,
  another host; plain HTTP on 127.0.0.1:PORT+1, which is also a proxy that tunnels CONNECT to
  the HTTPS side (for addresses the program has built in that are not ours).
- A missing file is a 404. The answer at FILE is changed by FILE.how, lines of "word value":
    status CODE            answer CODE with a short text instead of the file
    redirect CODE WHERE    answer CODE with "Location: WHERE" (relative, absolute, any scheme)
    chunked EXTRA          no length, chunked: the file, then EXTRA more bytes
    slow MS                a pause of MS milliseconds before each 4 KiB piece
    length N               announce N bytes as the length, whatever is sent
    cut N                  send only the first N bytes of the file, then close
- Every request is appended to DIR/requests.log as "METHOD SCHEME HOST PATH".

The certificate is made when the server starts (openssl, thrown away with it). The port is the
test programs' fixed one, so one server runs at a time on a machine: the server waits for a lock
named after the port before it binds. It stops on SIGTERM.
"""
import argparse
import fcntl
import os
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PIECE = 4096
HANDSHAKE_SECONDS = 30


def make_certificate(folder):
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
         "-addext", "subjectAltName=IP:127.0.0.1,IP:127.0.0.2,DNS:localhost", "-keyout", key, "-out", cert],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def file_name(text):
    return text.replace("?", "_").replace(":", "_")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."
    https_port = 0

    def log_message(self, *args):
        pass

    def record(self):
        scheme = "https" if isinstance(self.connection, ssl.SSLSocket) else "http"
        with open(os.path.join(self.root, "requests.log"), "a", encoding="utf-8") as log:
            log.write(f"{self.command} {scheme} {self.headers.get('Host', '')} {self.path}\n")

    def do_CONNECT(self):
        self.record()
        try:
            upstream = socket.create_connection(("127.0.0.1", self.https_port))
        except OSError:
            self.send_error(502)
            return
        self.send_response(200, "Connection established")
        self.end_headers()
        self.wfile.flush()
        pipe(self.connection, upstream)
        self.close_connection = True

    def do_GET(self):
        self.record()
        host = self.headers.get("Host", "")
        path = os.path.normpath(os.path.join(self.root, file_name(host), file_name(self.path.lstrip("/"))))
        if not path.startswith(os.path.abspath(self.root) + os.sep):
            self.answer(404, b"not here\n")
            return
        how = read_how(path + ".how")
        if "status" in how:
            self.answer(int(how["status"][0]), b"the server says no\n")
            return
        if "redirect" in how:
            code, where = how["redirect"]
            self.send_response(int(code))
            self.send_header("Location", where)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if not os.path.isfile(path):
            self.answer(404, b"not here\n")
            return
        with open(path, "rb") as f:
            body = f.read()
        pause = int(how["slow"][0]) / 1000 if "slow" in how else 0
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if "chunked" in how:
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            extra = int(how["chunked"][0])
            self.send_pieces(body, pause, chunked=True)
            self.send_pieces(b"z" * extra, pause, chunked=True)
            self.wfile.write(b"0\r\n\r\n")
            return
        self.send_header("Content-Length", how["length"][0] if "length" in how else str(len(body)))
        self.end_headers()
        if "cut" in how:
            self.send_pieces(body[: int(how["cut"][0])], pause)
            self.close_connection = True
            return
        self.send_pieces(body, pause)
        if "length" in how:
            self.close_connection = True

    def send_pieces(self, data, pause, chunked=False):
        for start in range(0, len(data), PIECE):
            if pause:
                time.sleep(pause)
            piece = data[start : start + PIECE]
            self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece) if chunked else piece)
            if pause:
                self.wfile.flush()

    def answer(self, code, text):
        self.send_response(code)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(text)))
        self.end_headers()
        self.wfile.write(text)


def read_how(path):
    how = {}
    if os.path.isfile(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                words = line.split()
                if words:
                    how[words[0]] = words[1:]
    return how


def pipe(a, b):
    def copy(src, dst):
        try:
            while data := src.recv(65536):
                dst.sendall(data)
        except OSError:
            pass
        for s in (src, dst):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    other = threading.Thread(target=copy, args=(b, a), daemon=True)
    other.start()
    copy(a, b)
    other.join()


class Server(ThreadingHTTPServer):
    allow_reuse_address = True
    daemon_threads = True


class TlsServer(Server):
    """HTTPS, its handshake in the request's own thread. A listening socket wrapped whole would
    shake hands in the accepting loop, where one client that connects and sends nothing would
    hold every later connection, and the loop's stop, for good."""

    context = None

    def finish_request(self, request, client_address):
        request.settimeout(HANDSHAKE_SECONDS)
        try:
            tls = self.context.wrap_socket(request, server_side=True)
        except OSError:
            return
        tls.settimeout(None)
        try:
            super().finish_request(tls, client_address)
        finally:
            self.shutdown_request(tls)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--ready", required=True)
    args = parser.parse_args()

    lock = open(os.path.join(tempfile.gettempdir(), f"quillon-web-server-{args.port}.lock"), "w")
    fcntl.flock(lock, fcntl.LOCK_EX)

    os.makedirs(args.root, exist_ok=True)
    Handler.root = os.path.abspath(args.root)
    Handler.https_port = args.port
    with tempfile.TemporaryDirectory() as folder:
        cert, key = make_certificate(folder)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        servers = []
        for address, port, tls in (("127.0.0.1", args.port, True), ("127.0.0.2", args.port, True),
                                   ("127.0.0.1", args.port + 1, False)):
            server = (TlsServer if tls else Server)((address, port), Handler)
            if tls:
                server.context = context
            servers.append(server)
            threading.Thread(target=server.serve_forever, daemon=True).start()
        stop = threading.Event()
        signal.signal(signal.SIGTERM, lambda *_: stop.set())
        signal.signal(signal.SIGINT, lambda *_: stop.set())
        with open(args.ready, "w") as ready:
            ready.write(f"{os.getpid()}\n")
        while not stop.wait(0.5):
            pass
        for server in servers:
            server.shutdown()
    return 0


if __name__ == "__main__":
    sys.exit(main())
