#!/usr/bin/python3
"""A phone's side of the Noise channel, for the engine's tests.

Plays the initiator of Noise_XX_25519_ChaChaPoly_BLAKE2b with an independent
Noise implementation (python3-dissononce), so that the engine's responder is
checked against the framework as another implementation reads it.

    noise_phone.py PROLOGUE_HEX

Talks over standard input and output in records: a 4-byte big-endian length,
then that many bytes. In order it writes:
  1. its static public key (32 bytes);
  2. handshake message 1 (carrying the payload "phone hello");
then reads message 2 and writes
  3. "K" when message 2 read, else "E" and the framework's reason;
  4. message 3 (carrying "phone payload"); after a failed message 2, 80 random
     bytes in its place, as a phone that went on anyway would;
  5. (after "K") the handshake hash (64 bytes), then the six-digit code that
     it computes itself from that hash (6 ASCII digits).
Then, for every record it reads: the record decrypted, and "echo:" and the
plaintext sent back encrypted; a plaintext beginning "twice:" is answered
with two messages, "echo1:" and "echo2:" followed by the rest. An empty
record or the end of input ends it.
"""

import os
import struct
import sys

from dissononce.cipher.chachapoly import ChaChaPolyCipher
from dissononce.dh.x25519.x25519 import X25519DH
from dissononce.hash.blake2b import Blake2bHash
from dissononce.processing.handshakepatterns.interactive.XX import XXHandshakePattern
from dissononce.processing.impl.cipherstate import CipherState
from dissononce.processing.impl.handshakestate import HandshakeState
from dissononce.processing.impl.symmetricstate import SymmetricState

IN = sys.stdin.buffer
OUT = sys.stdout.buffer


def send(data):
    OUT.write(struct.pack(">I", len(data)) + bytes(data))
    OUT.flush()


def receive():
    head = IN.read(4)
    if len(head) < 4:
        return None
    (n,) = struct.unpack(">I", head)
    data = IN.read(n)
    if len(data) < n:
        return None
    return data


def main():
    prologue = bytes.fromhex(sys.argv[1])
    dh = X25519DH()
    static = dh.generate_keypair()
    state = HandshakeState(SymmetricState(CipherState(ChaChaPolyCipher()), Blake2bHash()), dh)
    state.initialize(XXHandshakePattern(), True, prologue, s=static)
    send(static.public.data)

    message1 = bytearray()
    state.write_message(b"phone hello", message1)
    send(message1)

    message2 = receive()
    if message2 is None:
        return 1
    try:
        state.read_message(message2, bytearray())
    except Exception as e:  # the framework's own failure, whatever its class
        send(b"E" + repr(e).encode())
        send(os.urandom(80))
        return 0
    send(b"K")

    message3 = bytearray()
    cipherstates = state.write_message(b"phone payload", message3)
    send(message3)
    sending, receiving = cipherstates  # the initiator sends with the first
    h = state.symmetricstate.get_handshake_hash()
    send(h)
    send(b"%06d" % (int.from_bytes(h[:4], "big") % 1000000))

    while True:
        record = receive()
        if not record:
            return 0
        plain = receiving.decrypt_with_ad(b"", record)
        if plain.startswith(b"twice:"):
            rest = plain[len(b"twice:"):]
            send(sending.encrypt_with_ad(b"", b"echo1:" + rest))
            send(sending.encrypt_with_ad(b"", b"echo2:" + rest))
        else:
            send(sending.encrypt_with_ad(b"", b"echo:" + plain))


if __name__ == "__main__":
    sys.exit(main())
