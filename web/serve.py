#!/usr/bin/env python3
"""Serves the browser build.

  serve.py BUILD_DIR                 http://localhost:8080 and, for a phone on the
                                     local network, https://<address>:8443 with a
                                     certificate made here (motion sensors are
                                     given only to secure pages)
  serve.py BUILD_DIR --results DIR   also takes what a finished page posts (its
                                     exit code, output and screenshots) and stops
                                     once it has them: the browser test's mode

Every answer carries the cross-origin isolation headers that shared memory
(the game's worker threads) needs.
"""
import argparse
import base64
import http.server
import json
import os
import socket
import ssl
import subprocess
import sys
import threading


def local_address():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        s.connect(("10.255.255.255", 1))  # no packet is sent
        return s.getsockname()[0]
    except OSError:
        return "127.0.0.1"
    finally:
        s.close()


def make_certificate(folder, address):
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    if not (os.path.exists(cert) and os.path.exists(key)):
        os.makedirs(folder, exist_ok=True)
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "365",
                        "-keyout", key, "-out", cert, "-subj", "/CN=ambletown.local",
                        "-addext", f"subjectAltName=IP:{address},DNS:localhost"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.chmod(key, 0o600)
    return cert, key


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript", ".data": "application/octet-stream"}
    results_dir = None
    done = None

    def end_headers(self):
        self.send_header("Cross-Origin-Opener-Policy", "same-origin")
        self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def do_POST(self):
        if self.path != "/__result" or not self.results_dir:
            self.send_error(404)
            return
        length = int(self.headers.get("Content-Length", "0"))
        if length > 64 * 1024 * 1024:
            self.send_error(413)
            return
        try:
            result = json.loads(self.rfile.read(length))
            for name, data in result.pop("files", {}).items():
                # Only plain file names land in the results folder.
                if os.path.basename(name) != name or name.startswith("."):
                    continue
                with open(os.path.join(self.results_dir, name), "wb") as f:
                    f.write(base64.b64decode(data))
            with open(os.path.join(self.results_dir, "result.json"), "w") as f:
                json.dump(result, f)
        except (ValueError, KeyError, OSError) as e:
            self.send_error(400, str(e))
            return
        self.send_response(204)
        self.end_headers()
        self.done.set()

    def log_message(self, fmt, *args):
        if not self.results_dir:
            super().log_message(fmt, *args)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("build_dir")
    p.add_argument("--port", type=int, default=8080)
    p.add_argument("--https-port", type=int, default=8443)
    p.add_argument("--results")
    p.add_argument("--timeout", type=float, default=0)
    a = p.parse_args()

    Handler.results_dir = a.results
    Handler.done = threading.Event()
    handler = lambda *args: Handler(*args, directory=a.build_dir)
    plain = http.server.ThreadingHTTPServer(("127.0.0.1" if a.results else "0.0.0.0", a.port), handler)
    threading.Thread(target=plain.serve_forever, daemon=True).start()
    print(f"Ambletown is served at http://localhost:{plain.server_address[1]}/", flush=True)

    if not a.results:
        address = local_address()
        cert, key = make_certificate(os.path.join(os.path.expanduser("~"), ".cache", "ambletown-web", "cert"), address)
        secure = http.server.ThreadingHTTPServer(("0.0.0.0", a.https_port), handler)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
        secure.socket = ctx.wrap_socket(secure.socket, server_side=True)
        threading.Thread(target=secure.serve_forever, daemon=True).start()
        print(f"On a phone on this network: https://{address}:{a.https_port}/ "
              "(accept the certificate warning once; it was made on this machine)", flush=True)

    try:
        finished = Handler.done.wait(a.timeout if a.timeout > 0 else None)
    except KeyboardInterrupt:
        return 0
    return 0 if finished else 3


if __name__ == "__main__":
    sys.exit(main())
