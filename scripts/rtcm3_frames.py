"""RTCM 3 framing for the project's Python tools (benchmarks, fuzz seeds, samples): a frame is
0xD3, six reserved bits and a 10-bit payload length, the payload, then the CRC-24Q of all that
came before it, three bytes, most significant first."""


def crc24q(b):
    """CRC-24Q (polynomial 0x1864CFB, initial value 0, no reflection) of the bytes b."""
    crc = 0
    for x in b:
        crc ^= x << 16
        for _ in range(8):
            crc <<= 1
            if crc & 0x1000000:
                crc ^= 0x1864CFB
    return crc & 0xFFFFFF


def frame(payload):
    """The whole frame that carries payload (at most 1023 bytes)."""
    head = bytes([0xD3, len(payload) >> 8, len(payload) & 0xFF])
    return head + payload + crc24q(head + payload).to_bytes(3, "big")


def frames(data):
    """The frames of data whose CRC holds, whole (header, payload, CRC); a byte that starts no
    good frame is skipped."""
    i = 0
    while i + 6 <= len(data):
        n = ((data[i + 1] & 3) << 8) | data[i + 2]
        if data[i] == 0xD3 and i + 6 + n <= len(data) and \
                crc24q(data[i:i + 3 + n]) == int.from_bytes(data[i + 3 + n:i + 6 + n], "big"):
            yield data[i:i + 6 + n]
            i += 6 + n
        else:
            i += 1
