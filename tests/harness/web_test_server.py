"""Pages for the web view tests: one HTTP and one HTTPS listener on 127.0.0.1 at ports the
system picks, written to the file named by --ports as "<http> <https>" once both listen.

/page/<title>   a page with that title (and a link to /page/linked opening a new window)
/color/<rrggbb> a page filled with that colour, titled "color"
/attachment/<name> a file the browser is told to save as <name>
/login/<ms>     a login form whose page spends <ms> on every key; its fields' focus is in the
                title, and what it posts to /submit/<ms> is written to the file named by
                --submissions as a JSON line before the form is served again
anything else   a page titled by its path
"""
import argparse
import html
import http.server
import json
import os
import ssl
import threading
import urllib.parse


LOGIN = """<!doctype html><meta charset='utf-8'><title>login</title>
<style>body{margin:0} input,button{position:absolute;left:40px;width:400px;height:40px;font-size:20px}</style>
<form method='post' action='/submit/%(ms)d'>
<input id='user' name='user' autocomplete='off' style='top:40px'>
<input id='password' name='password' type='password' autocomplete='off' style='top:120px'>
<input id='strays' name='strays' type='hidden'><input id='reach' name='reach' type='hidden'>
<button id='go' style='top:200px'>Entrar</button>
</form>
<script>
// Every key the page hears that no key of the user's makes, and what of the window's own
// machinery its scripts can reach.
const strays = [];
const stray = (e) => {
  if (e.keyCode === 0 || e.key === 'Unidentified') strays.push([e.type, e.key, e.code, e.keyCode].join(' '));
};
for (const type of ['keydown', 'keypress', 'keyup']) window.addEventListener(type, stray, true);
// A heavy page: each key costs it a while.
document.addEventListener('keydown', () => {
  const start = performance.now();
  while (performance.now() - start < %(ms)d);
});
for (const id of ['user', 'password'])
  document.getElementById(id).addEventListener('focus', () => { document.title = 'focus ' + id; });
document.querySelector('form').addEventListener('submit', () => {
  document.getElementById('strays').value = strays.join(';');
  const handlers = window.webkit && window.webkit.messageHandlers;
  document.getElementById('reach').value = handlers ? Object.keys(handlers).join(',') + (handlers.buttonSeen ? ' buttonSeen' : '') : '';
});
</script>"""


def login_ms(path, prefix):
    try:
        return max(0, min(1000, int(path[len(prefix):])))
    except ValueError:
        return 0


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        path = urllib.parse.urlsplit(self.path).path
        length = min(int(self.headers.get("Content-Length") or 0), 65536)
        body = self.rfile.read(length).decode("utf-8", "replace")
        if not path.startswith("/submit/") or not self.server.submissions:
            self.send_error(404)
            return
        fields = dict(urllib.parse.parse_qsl(body, keep_blank_values=True))
        with open(self.server.submissions, "a", encoding="utf-8") as f:
            f.write(json.dumps(fields) + "\n")
        self.send_response(303)
        self.send_header("Location", "/login/%d" % login_ms(path, "/submit/"))
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        if path.startswith("/login/"):
            body = (LOGIN % {"ms": login_ms(path, "/login/")}).encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(body)
            return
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
    ap.add_argument("--submissions")
    a = ap.parse_args()
    plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    secure = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    plain.submissions = secure.submissions = a.submissions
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
