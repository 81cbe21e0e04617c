#!/usr/bin/env python3
"""A loopback HTTP server for the transfer tests. Prints its port, then serves until stdin closes.

Paths:
  /ok                 200 with a short body
  /bytes/N            200 with N bytes of a fixed pattern
  /missing            404 with a body
  /empty              200 with an empty body
  /redirect           302 to /ok
  /slow/MS            200, body sent in pieces over MS milliseconds
  /big                200 with a body just over 102,400,000 bytes
  /silent             reads the request and never answers
  /stall              200 announcing 1000 bytes, sends 16, then nothing more
"""
import http.server
import socketserver
import sys
import threading
import time

PATTERN = bytes(range(256))


def pattern(n):
    whole, rest = divmod(n, len(PATTERN))
    return PATTERN * whole + PATTERN[:rest]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, code, body, headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def hold(self):
        # Until the client hangs up (or the server is stopped).
        self.connection.settimeout(None)
        try:
            while self.connection.recv(4096):
                pass
        except OSError:
            pass

    def do_GET(self):
        path = self.path
        if path == "/ok":
            self.reply(200, b"hello from the test server\n")
        elif path.startswith("/bytes/"):
            self.reply(200, pattern(int(path[len("/bytes/"):])))
        elif path == "/missing":
            self.reply(404, b"<html>no such page</html>")
        elif path == "/empty":
            self.reply(200, b"")
        elif path == "/redirect":
            self.reply(302, b"", [("Location", "/ok")])
        elif path.startswith("/slow/"):
            total_ms = int(path[len("/slow/"):])
            pieces = 10
            body = b"slow body piece\n" * pieces
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            for i in range(pieces):
                self.wfile.write(body[i * 16:(i + 1) * 16])
                self.wfile.flush()
                time.sleep(total_ms / 1000.0 / pieces)
        elif path == "/silent":
            self.hold()
        elif path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"sixteen bytes..\n")
            self.wfile.flush()
            self.hold()
        elif path == "/big":
            size = 102_400_000 + 100_000
            block = pattern(1 << 20)
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            sent = 0
            try:
                while sent < size:
                    piece = block[: min(len(block), size - sent)]
                    self.wfile.write(piece)
                    sent += len(piece)
            except (BrokenPipeError, ConnectionResetError):
                pass
        else:
            self.reply(404, b"")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # Clients that hang up early (refused starts, aborted bodies) are part of the tests.
        pass


def main():
    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    # The test closes our stdin (or dies) when it is done with us.
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
