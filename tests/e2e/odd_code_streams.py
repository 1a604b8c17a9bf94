#!/usr/bin/env python3
"""Writes code streams that each spoil one thing the tool checks in the stream it carries.

usage: odd_code_streams.py BLOCK STREAM FOLDER

BLOCK is a valid code block and STREAM its zlib stream. FOLDER gets one stream of each kind:
  too-small      the first 1023 bytes of STREAM
  not-inflating  a stream that is no shorter than what it inflates to
  damaged        STREAM with one byte of its deflate data changed
  checksum       BLOCK with one byte of its body changed and its checksum word left as it was
  header-x       BLOCK with header version X 2, its checksum word re-stamped
  header-y       BLOCK with header version Y 3, its checksum word re-stamped
Each is checked for what it must spoil, and nothing else, before it is written.
"""
import sys
import zlib
from pathlib import Path

# The packer's tests hold a checksum of their own, independent of the tool's. The build leaves
# nothing behind in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "image"))
from quorvik_pack_test import crc32_bzip2, stamped  # noqa: E402

HEADER_VERSION_X = 50
HEADER_VERSION_Y = 51
SMALLEST_RESOURCE = 1024


def intact(block):
    return crc32_bzip2(block[:-4]) == int.from_bytes(block[-4:], "big")


def with_byte(block, offset, value, restamp):
    changed = bytearray(block)
    changed[offset] = value
    return stamped(changed) if restamp else bytes(changed)


def loadable(stream):
    return len(stream) >= SMALLEST_RESOURCE and len(zlib.decompress(stream)) > len(stream)


def damaged(stream):
    # The first changed byte past the middle that the inflater notices (the Adler-32 trailer
    # catches what the deflate decoder does not).
    for offset in range(len(stream) // 2, len(stream) - 4):
        spoilt = bytearray(stream)
        spoilt[offset] ^= 0x5A
        try:
            zlib.decompress(bytes(spoilt))
        except zlib.error:
            return bytes(spoilt)
    raise SystemExit("odd_code_streams: no damage the inflater notices")


def not_inflating():
    # Stored without compression, a stream is longer than what it holds.
    data = bytes((index * 97 + 13) % 251 for index in range(1536))
    return zlib.compress(data, 0)


def main(block_file, stream_file, folder):
    block = Path(block_file).read_bytes()
    stream = Path(stream_file).read_bytes()
    assert crc32_bzip2(b"123456789") == 0xFC891918
    assert zlib.decompress(stream) == block and intact(block) and loadable(stream)

    odd = {
        "too-small": stream[:SMALLEST_RESOURCE - 1],
        "not-inflating": not_inflating(),
        "damaged": damaged(stream),
    }
    spoilt_blocks = {
        "checksum": with_byte(block, 100, block[100] ^ 1, restamp=False),
        "header-x": with_byte(block, HEADER_VERSION_X, 2, restamp=True),
        "header-y": with_byte(block, HEADER_VERSION_Y, 3, restamp=True),
    }
    assert not intact(spoilt_blocks["checksum"])
    assert intact(spoilt_blocks["header-x"]) and intact(spoilt_blocks["header-y"])
    for kind, spoilt in spoilt_blocks.items():
        odd[kind] = zlib.compress(spoilt, 9)
        assert loadable(odd[kind]), kind
    assert len(odd["not-inflating"]) >= SMALLEST_RESOURCE
    assert len(zlib.decompress(odd["not-inflating"])) <= len(odd["not-inflating"])

    Path(folder).mkdir(parents=True, exist_ok=True)
    for kind, spoilt in odd.items():
        Path(folder, kind + ".zlib").write_bytes(spoilt)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
