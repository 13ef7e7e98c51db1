# A hand-written SFTP responder that sshd runs as the "sftp" subsystem in tests. No real
# server sends what it is made to send here: a folder entry whose name comes from the file
# "name" beside this script, a folder that never ends, a file whose STAT size promises more
# than READ delivers or one that READ never ends, or no answer at all to INIT.
import os
import struct
import sys

mode = sys.argv[1]
here = os.path.dirname(os.path.abspath(__file__))
inp = sys.stdin.buffer
out = sys.stdout.buffer


def read_exact(n):
    data = b""
    while len(data) < n:
        chunk = inp.read(n - len(data))
        if not chunk:
            sys.exit(0)
        data += chunk
    return data


def send(kind, payload):
    out.write(struct.pack(">IB", len(payload) + 1, kind) + payload)
    out.flush()


def string(value):
    if isinstance(value, str):
        value = value.encode()
    return struct.pack(">I", len(value)) + value


def status(rid, code):
    send(101, struct.pack(">II", rid, code) + string("") + string(""))


DIR_ATTRS = struct.pack(">II", 4, 0o40755)
FILE_ATTRS = struct.pack(">IQI", 5, 100, 0o100644)

listed = False
served = 0
while True:
    (length,) = struct.unpack(">I", read_exact(4))
    body = read_exact(length)
    kind = body[0]
    if kind == 1:
        if mode == "stall":
            while inp.read(4096):
                pass
            sys.exit(0)
        send(2, struct.pack(">I", 3))
        continue
    (rid,) = struct.unpack(">I", body[1:5])
    if kind == 16:  # REALPATH
        send(104, struct.pack(">II", rid, 1) + string("/fake") + string("/fake") + DIR_ATTRS)
    elif kind in (11, 3):  # OPENDIR, OPEN
        listed = False
        send(102, struct.pack(">I", rid) + string("h"))
    elif kind == 12 and mode == "endless":  # READDIR: a folder that never ends
        payload = struct.pack(">II", rid, 1000)
        for _ in range(1000):
            name = b"f%09d" % served
            served += 1
            payload += string(name) + string(name) + FILE_ATTRS
        send(104, payload)
    elif kind == 12:  # READDIR
        if listed:
            status(rid, 1)
        else:
            listed = True
            with open(os.path.join(here, "name"), "rb") as f:
                hostile = f.read()
            entries = [(b"ok.txt", FILE_ATTRS), (hostile, FILE_ATTRS)]
            payload = struct.pack(">II", rid, len(entries))
            for name, attrs in entries:
                payload += string(name) + string(name) + attrs
            send(104, payload)
    elif kind in (7, 17):  # LSTAT, STAT: the folder itself, or a file
        (n,) = struct.unpack(">I", body[5:9])
        attrs = DIR_ATTRS if body[9 : 9 + n] == b"/fake" else FILE_ATTRS
        send(105, struct.pack(">I", rid) + attrs)
    elif kind == 5 and mode == "long":  # READ: data at every offset, though STAT said 100
        send(103, struct.pack(">I", rid) + string(b"y" * 32768))
    elif kind == 5:  # READ: 10 bytes, then the end, though STAT said 100
        offset = struct.unpack(">Q", body[9 + struct.unpack(">I", body[5:9])[0]:][:8])[0]
        if offset == 0:
            send(103, struct.pack(">I", rid) + string(b"x" * 10))
        else:
            status(rid, 1)
    elif kind == 4:  # CLOSE
        status(rid, 0)
    else:
        status(rid, 8)
