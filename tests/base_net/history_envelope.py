"""Opens upgrade-history envelopes as the data service does.

An envelope is the Base64 text of
    RC4[pass phrase](8-character key + NUL) || RC4[key](record text + NUL)
where the RC4 key of a pass phrase is the first 5 bytes of its MD5 digest
followed by 11 zero bytes (CryptoAPI's default 40-bit RC4 key with salt).
"""
import base64
import binascii
import hashlib

KEY_PART = 9


class EnvelopeError(ValueError):
    pass


def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 0xFF
        s[i], s[j] = s[j], s[i]
    out = bytearray()
    i = j = 0
    for byte in data:
        i = (i + 1) & 0xFF
        j = (j + s[i]) & 0xFF
        s[i], s[j] = s[j], s[i]
        out.append(byte ^ s[(s[i] + s[j]) & 0xFF])
    return bytes(out)


def derived_key(pass_phrase):
    return hashlib.md5(pass_phrase).digest()[:5] + bytes(11)


def open_envelope(text, pass_phrase, encoding="cp1252"):
    """Returns (key, record text). pass_phrase is text or bytes."""
    if isinstance(pass_phrase, str):
        pass_phrase = pass_phrase.encode(encoding)
    if text is None:
        raise EnvelopeError("no envelope")
    try:
        raw = base64.b64decode(text.encode("ascii"), validate=True)
    except (binascii.Error, UnicodeEncodeError) as e:
        raise EnvelopeError("not Base64: %s" % e)
    if len(raw) < KEY_PART + 1:
        raise EnvelopeError("envelope of %d bytes is too short" % len(raw))
    key = rc4(derived_key(pass_phrase), raw[:KEY_PART])
    if key[-1] != 0:
        raise EnvelopeError("the key part does not end with a zero byte")
    key = key[:-1]
    body = rc4(derived_key(key), raw[KEY_PART:])
    if body[-1] != 0:
        raise EnvelopeError("the record does not end with a zero byte")
    return key.decode("ascii", "replace"), body[:-1].decode(encoding, "replace")


if __name__ == "__main__":
    # Self-check against CryptoAPI's known answer and a hand-made envelope.
    assert rc4(derived_key(b"secret"), b"hello world").hex() == "67af0e9668fa55c57a1776"
    k = b"AbCd1234"
    raw = rc4(derived_key(b"phrase"), k + b"\0") + rc4(derived_key(k), b"a|b\0")
    assert open_envelope(base64.b64encode(raw).decode(), "phrase") == ("AbCd1234", "a|b")
    try:
        open_envelope(base64.b64encode(raw).decode(), "other")
        raise SystemExit("a wrong pass phrase opened the envelope")
    except EnvelopeError:
        pass
    print("1 passed, 0 failed")
