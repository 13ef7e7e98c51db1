"""Pages for the web view tests: one HTTP and one HTTPS listener on 127.0.0.1 at ports the
system picks, written to the file named by --ports as "<http> <https>" once both listen.

/page/<title>   a page with that title (and a link to /page/linked opening a new window)
/color/<rrggbb> a page filled with that colour, titled "color"
/attachment/<name> a file the browser is told to save as <name>
anything else   a page titled by its path
"""
import argparse
import html
import http.server
import os
import ssl
import threading
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        if path.startswith("/attachment/"):
            body = b"from the server\n"
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Disposition", 'attachment; filename="%s"'
                             % urllib.parse.unquote(path[len("/attachment/"):]))
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        title = urllib.parse.unquote(path[len("/page/"):]) if path.startswith("/page/") else path
        style = ""
        if path.startswith("/color/"):
            title = "color"
            style = "<style>html,body{margin:0;height:100%%;background:#%s}</style>" % html.escape(
                path[len("/color/"):][:6])
        body = (style + 
            "<!doctype html><meta charset='utf-8'><title>%s</title>"
            "<p id='p'>%s</p><a id='new' href='/page/linked' target='_blank'>new</a>"
            % (html.escape(title), html.escape(title))
        ).encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def serve(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ports", required=True)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    a = ap.parse_args()
    plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    secure = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(a.cert, a.key)
    secure.socket = context.wrap_socket(secure.socket, server_side=True)
    serve(plain)
    serve(secure)
    tmp = a.ports + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d %d\n" % (plain.server_address[1], secure.server_address[1]))
    os.rename(tmp, a.ports)
    threading.Event().wait()


if __name__ == "__main__":
    main()
