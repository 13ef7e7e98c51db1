#!/usr/bin/python3
# A scripted FTP server on pyftpdlib, for the failures that real servers do not show on
# demand: 421 replies, dropped connections, a refused MLSD, another certificate on data connections, a
# failed completion reply, refused renames, a link lost in the middle of a store. Every connection and command goes to the event log, one a line.
import argparse
import hashlib
import hmac
import logging
import os

from pyftpdlib.authorizers import AuthenticationFailed, DummyAuthorizer
from pyftpdlib.handlers import (DTPHandler, FTPHandler, ThrottledDTPHandler, TLS_DTPHandler,
                                TLS_FTPHandler)
from pyftpdlib.servers import FTPServer


def budgets(items):
    out = {}
    for item in items:
        verb, count = item.split(":")
        out[verb.upper()] = int(count)
    return out


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--root", required=True)
    p.add_argument("--user", required=True)
    p.add_argument("--password", required=True)
    # When given, the password is checked against this SHA-256 (hex) and --password is
    # ignored, so the test process that starts the server never holds the password whole.
    p.add_argument("--password-sha256")
    p.add_argument("--events", required=True)
    p.add_argument("--cert")
    p.add_argument("--data-cert")
    p.add_argument("--refuse-mlsd", action="store_true")
    p.add_argument("--refuse-size", action="store_true")
    p.add_argument("--announce-size", type=int)
    p.add_argument("--close-after", action="append", default=[])
    p.add_argument("--throttle", type=int)
    p.add_argument("--fail-421", action="append", default=[])
    p.add_argument("--fail-completion", action="append", default=[])
    p.add_argument("--refuse-rename-over", action="store_true")
    p.add_argument("--refuse-rename", action="store_true")
    p.add_argument("--drop-stor-after", type=int)
    a = p.parse_args()

    logging.basicConfig(level=logging.INFO)
    events = open(a.events, "a", buffering=1)

    def record(text):
        events.write(text + "\n")
        events.flush()

    fail_421 = budgets(a.fail_421)
    fail_completion = budgets(a.fail_completion)
    close_after = budgets(a.close_after)

    dtp_base = TLS_DTPHandler if a.cert else DTPHandler
    if a.throttle and not a.cert:
        dtp_base = ThrottledDTPHandler
        ThrottledDTPHandler.read_limit = a.throttle
        ThrottledDTPHandler.write_limit = a.throttle
    data_context = None
    if a.cert and a.data_cert:
        from OpenSSL import SSL

        data_context = SSL.Context(SSL.TLS_SERVER_METHOD)
        data_context.use_certificate_chain_file(a.data_cert)
        data_context.use_privatekey_file(a.data_cert)

    class Dtp(dtp_base):
        def secure_connection(self, ssl_context):
            super().secure_connection(data_context or ssl_context)

        def handle_read(self):
            super().handle_read()
            # A link lost in the middle of a store: both connections end, no reply.
            if (self.receive and a.drop_stor_after is not None
                    and self.tot_bytes_received >= a.drop_stor_after and not self._closed):
                record("dropped")
                self.cmd_channel.close()

        handle_read_event = handle_read  # pyftpdlib calls this name

        def close(self):
            verb = "STOR" if self.receive else "RETR"
            if (not self._closed and self._resp and self._resp[0].startswith("226")
                    and fail_completion.get(verb, 0) > 0):
                fail_completion[verb] -= 1
                self._resp = ("451 Requested action aborted: local error in processing.",
                              self._resp[1])
            super().close()

    base = TLS_FTPHandler if a.cert else FTPHandler

    class Handler(base):
        dtp_handler = Dtp

        def on_connect(self):
            record("connect")

        def close(self):
            # Recorded here: pyftpdlib's on_disconnect runs only at the loop's next wake-up.
            if not getattr(self, "_recorded_close", False):
                self._recorded_close = True
                record("disconnect")
            super().close()

        def pre_process_command(self, line, cmd, arg):
            record(cmd + (" <password>" if cmd == "PASS" and a.password_sha256 else
                          " " + arg if arg else ""))
            if fail_421.get(cmd, 0) > 0:
                fail_421[cmd] -= 1
                self.respond("421 Service not available, closing control connection.")
                self.close_when_done()
                return
            if cmd == "MLSD" and a.refuse_mlsd:
                self.respond("500 Command not understood.")
                return
            if cmd == "RNTO" and a.refuse_rename:
                self.respond("550 Rename refused.")
                return
            if (cmd == "RNTO" and a.refuse_rename_over
                    and os.path.lexists(self.fs.ftp2fs(arg))):
                self.respond("553 File exists.")
                return
            if cmd == "SIZE" and a.refuse_size:
                self.respond("502 Command not implemented.")
                return
            if cmd == "SIZE" and a.announce_size is not None:
                self.respond("213 %d" % a.announce_size)
                return
            super().pre_process_command(line, cmd, arg)
            # What a server's idle time-out or a NAT box does: the connection just ends, after
            # the reply. (pyftpdlib's own idle timer cannot be relied on to fire.)
            if close_after.get(cmd, 0) > 0:
                close_after[cmd] -= 1
                self.close_when_done()

    class HashedAuthorizer(DummyAuthorizer):
        def validate_authentication(self, username, password, handler):
            digest = hashlib.sha256(password.encode("utf-8", "surrogateescape")).hexdigest()
            if username != a.user or not hmac.compare_digest(digest, a.password_sha256):
                raise AuthenticationFailed("Authentication failed.")

    authorizer = HashedAuthorizer() if a.password_sha256 else DummyAuthorizer()
    authorizer.add_user(a.user, a.password, a.root, perm="elradfmwMT")
    Handler.authorizer = authorizer
    Handler.banner = "pallwyn scripted server ready."
    if a.cert:
        Handler.certfile = a.cert
        Handler.tls_control_required = True
        Handler.tls_data_required = True

    server = FTPServer(("127.0.0.1", a.port), Handler)
    server.serve_forever()


if __name__ == "__main__":
    main()
