#!/usr/bin/python3
"""A phone's Noise side for the relay tests: the handshake of noise_phone.py
(python3-dissononce, initiator of Noise_XX_25519_ChaChaPoly_BLAKE2b), then the
phone's transport cipher on request, so that every byte the phone sends or
reads passes through an implementation the engine does not share.

    noise_cipher_phone.py PROLOGUE_HEX

Records as in noise_phone.py (4-byte big-endian length, then the bytes). It
writes its static public key and message 1, reads message 2, writes "K" (or
"E" and the reason, and stops), message 3, the handshake hash and the
six-digit code. Then for each record it reads: "E" + plaintext is answered
with the ciphertext, "D" + ciphertext with "K" + plaintext or "E" when it does
not decrypt. An empty record or the end of input ends it.
"""

import sys

from dissononce.cipher.chachapoly import ChaChaPolyCipher
from dissononce.dh.x25519.x25519 import X25519DH
from dissononce.hash.blake2b import Blake2bHash
from dissononce.processing.handshakepatterns.interactive.XX import XXHandshakePattern
from dissononce.processing.impl.cipherstate import CipherState
from dissononce.processing.impl.handshakestate import HandshakeState
from dissononce.processing.impl.symmetricstate import SymmetricState

sys.path.insert(0, __file__.rsplit("/", 1)[0])
from noise_phone import receive, send  # noqa: E402


def main():
    prologue = bytes.fromhex(sys.argv[1])
    dh = X25519DH()
    static = dh.generate_keypair()
    state = HandshakeState(SymmetricState(CipherState(ChaChaPolyCipher()), Blake2bHash()), dh)
    state.initialize(XXHandshakePattern(), True, prologue, s=static)
    send(static.public.data)
    message1 = bytearray()
    state.write_message(b"", message1)
    send(message1)
    message2 = receive()
    if message2 is None:
        return 1
    try:
        state.read_message(message2, bytearray())
    except Exception as e:  # the framework's own failure, whatever its class
        send(b"E" + repr(e).encode())
        return 0
    send(b"K")
    message3 = bytearray()
    sending, receiving = state.write_message(b"", message3)
    send(message3)
    h = state.symmetricstate.get_handshake_hash()
    send(h)
    send(b"%06d" % (int.from_bytes(h[:4], "big") % 1000000))
    while True:
        record = receive()
        if not record:
            return 0
        if record[:1] == b"E":
            send(sending.encrypt_with_ad(b"", bytes(record[1:])))
        else:
            try:
                send(b"K" + receiving.decrypt_with_ad(b"", bytes(record[1:])))
            except Exception:
                send(b"E")


if __name__ == "__main__":
    sys.exit(main())
