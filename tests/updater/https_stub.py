"""HTTPS file server on 127.0.0.1 for the updater tests.

Usage: https_stub.py CERT KEY ROOT. Serves ROOT; "/moved" answers 302 to "/manifest.json";
"/stall/NAME" announces NAME's full length, sends its first 64 KiB and then nothing more until
the client goes. Prints the port once listening and serves until killed.
"""
import http.server
import os
import ssl
import sys
from functools import partial


class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        if self.path == "/moved":
            self.send_response(302)
            self.send_header("Location", "/manifest.json")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if self.path.startswith("/stall/"):
            self.stall(os.path.join(self.directory, os.path.basename(self.path)))
            return
        super().do_GET()

    def stall(self, path):
        with open(path, "rb") as f:
            data = f.read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data[: 64 * 1024])
        self.wfile.flush()
        # Blocks until the client closes the connection.
        try:
            self.rfile.read(1)
        except OSError:
            pass
        self.close_connection = True

    def log_message(self, *args):
        pass


def main():
    cert, key, root = sys.argv[1:4]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), partial(Handler, directory=root))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


main()
