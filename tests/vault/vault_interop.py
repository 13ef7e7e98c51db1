#!/usr/bin/python3
"""An independent reader and writer of the vault file, on Debian's argon2 and cryptography.

  vault_interop.py open FILE PASSWORD_FILE           prints {"version": n, "payload": text}
  vault_interop.py seal FILE PASSWORD_FILE VERSION M T P   seals stdin's bytes into FILE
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


def no_duplicates(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError("duplicate member")
    return dict(pairs)


def open_vault(path, password):
    with open(path, "rb") as f:
        doc = json.loads(f.read().decode("utf-8"), object_pairs_hook=no_duplicates)
    assert doc["format"] == "vardane-vault"
    sealed = doc["sealed"]
    assert sealed["cipher"] == "aes-256-gcm"
    key = derive(password, sealed["kdf"])
    nonce = base64.b64decode(sealed["nonce"], validate=True)
    data = base64.b64decode(sealed["ciphertext"], validate=True)
    plain = AESGCM(key).decrypt(nonce, data, None)
    print(json.dumps({"version": doc["version"], "payload": plain.decode("utf-8")}))


def seal_vault(path, password, version, m, t, p):
    kdf = {"alg": "argon2id", "salt": base64.b64encode(os.urandom(16)).decode(),
           "mCost": m, "tCost": t, "pCost": p}
    nonce = os.urandom(12)
    data = AESGCM(derive(password, kdf)).encrypt(nonce, sys.stdin.buffer.read(), None)
    doc = {"format": "vardane-vault", "version": version,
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
        open_vault(path, password)
    else:
        seal_vault(path, password, *map(int, sys.argv[4:8]))


if __name__ == "__main__":
    main()
