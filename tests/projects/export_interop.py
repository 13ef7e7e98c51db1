#!/usr/bin/python3
"""An independent reader and writer of sealed export files, on Debian's argon2 and cryptography.

  export_interop.py open FILE PASSWORD_FILE   prints the opened content
  export_interop.py seal FILE PASSWORD_FILE   seals stdin's bytes into FILE (small costs)
"""
import base64
import json
import os
import sys

from argon2.low_level import Type, hash_secret_raw
from cryptography.hazmat.primitives.ciphers.aead import AESGCM


def derive(password, kdf):
    assert kdf["alg"] == "argon2id"
    return hash_secret_raw(password, base64.b64decode(kdf["salt"], validate=True),
                           time_cost=kdf["tCost"], memory_cost=kdf["mCost"],
                           parallelism=kdf["pCost"], hash_len=32, type=Type.ID, version=19)


def open_export(path, password):
    with open(path, "rb") as f:
        doc = json.loads(f.read().decode("utf-8"))
    assert doc["format"] == "vardane-export" and doc["version"] == 1 and doc["encrypted"] is True
    assert "payload" not in doc
    sealed = doc["sealed"]
    assert sealed["cipher"] == "aes-256-gcm"
    key = derive(password, sealed["kdf"])
    nonce = base64.b64decode(sealed["nonce"], validate=True)
    data = base64.b64decode(sealed["ciphertext"], validate=True)
    sys.stdout.write(AESGCM(key).decrypt(nonce, data, None).decode("utf-8"))


def seal_export(path, password):
    kdf = {"alg": "argon2id", "salt": base64.b64encode(os.urandom(16)).decode(),
           "mCost": 8, "tCost": 1, "pCost": 1}
    nonce = os.urandom(12)
    data = AESGCM(derive(password, kdf)).encrypt(nonce, sys.stdin.buffer.read(), None)
    doc = {"format": "vardane-export", "version": 1, "appVersion": "other", "createdAt": 1,
           "encrypted": True,
           "sealed": {"kdf": kdf, "cipher": "aes-256-gcm",
                      "nonce": base64.b64encode(nonce).decode(),
                      "ciphertext": base64.b64encode(data).decode()}}
    with open(path, "w", encoding="utf-8") as f:
        json.dump(doc, f, indent=2, ensure_ascii=False)


def main():
    cmd, path, password_file = sys.argv[1:4]
    with open(password_file, "rb") as f:
        password = f.read()
    if cmd == "open":
        open_export(path, password)
    else:
        seal_export(path, password)


if __name__ == "__main__":
    main()
