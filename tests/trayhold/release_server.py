"""A local HTTPS release server for the release-check tests.

Usage: release_server.py CERT KEY. Listens on 127.0.0.1 on a free port, prints the port on
standard output, and answers GET /<case>/norvane/releases.json by the case's name. It
insists on the request the client must send (headers, path) and answers 400 otherwise.
"""
import http.server
import json
import ssl
import sys
import time

def padded(size):
    """A release document of exactly `size` bytes."""
    head, tail = b'{"desktopVersion": "1.0.0", "pad": "', b'"}'
    return head + b"x" * (size - len(head) - len(tail)) + tail


CASES = {
    "good": (200, json.dumps({"desktopVersion": "0.9.5", "notes": "x"}).encode()),
    "current": (200, b'{"desktopVersion": "0.9.4"}'),
    "leading-zeros": (200, b'{"desktopVersion": "000.9.5"}'),
    "wide-groups": (200, b'{"desktopVersion": "0.10.0"}'),
    "status404": (404, b'{"desktopVersion": "0.9.5"}'),
    "status304": (304, b""),
    "status500": (500, b"oops"),
    "redirect": (301, b""),
    # Exactly 4096 bytes is read; one more is too large.
    "size4096": (200, padded(4096)),
    "size4097": (200, padded(4097)),
    "huge": (200, padded(10_000_000)),
    "not-json": (200, b"desktopVersion: 1.0.0"),
    "empty": (200, b""),
    "array": (200, b'["1.0.0"]'),
    "no-key": (200, b'{"version": "1.0.0"}'),
    "number": (200, b'{"desktopVersion": 1.2}'),
    "two-groups": (200, b'{"desktopVersion": "1.2"}'),
    "four-groups": (200, b'{"desktopVersion": "1.2.3.4"}'),
    "five-digits": (200, b'{"desktopVersion": "1.2.12345"}'),
    "trailing-blank": (200, b'{"desktopVersion": "1.2.3 "}'),
    "trailing-newline": (200, b'{"desktopVersion": "1.2.3\\n"}'),
    "arabic-digits": (200, '{"desktopVersion": "1.2.\u0663"}'.encode()),
    "invalid-utf8": (200, b'{"desktopVersion": "1.2.3\xff"}'),
    "nul-then-garbage": (200, b'{"desktopVersion": "0.9.5"}\x00garbage'),
    "nul-at-end": (200, b'{"desktopVersion": "0.9.5"}\x00'),
    "number-beyond-a-real": (200, b'{"desktopVersion": "0.9.5", "build": 1e400}'),
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        if body and status != 304:
            self.wfile.write(body)

    def do_GET(self):
        parts = self.path.split("/", 2)
        case = parts[1] if len(parts) > 2 else ""
        wanted = (self.headers.get("Accept") == "application/json"
                  and self.headers.get("User-Agent") == "Norvane update check"
                  and parts[2:] == ["norvane/releases.json"])
        if case == "slow":
            time.sleep(12)
            return self.answer(200, b'{"desktopVersion": "1.0.0"}')
        if not wanted or case not in CASES:
            return self.answer(400, b"bad request")
        status, body = CASES[case]
        headers = [("Location", "/good/norvane/releases.json")] if status == 301 else []
        self.answer(status, body, headers)


def main():
    cert, key = sys.argv[1], sys.argv[2]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
