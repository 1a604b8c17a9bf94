"""The packer's commands, and the code block the built tool carries.

Paths come from the environment: QUORVIK_PACK, QUORVIK, QUORVIK_WITHOUT_IMAGE, QUORVIK_ODD_TOOLS
(the folder of tools carrying spoilt streams), QUORVIK_CARRIED_STREAM, QUORVIK_CARRIED_BLOCK;
QUORVIK_VERSION is the project's version. Blocks are checked here with Python's own zlib
and a CRC-32/BZIP2 of its own, not with the packer's code.
"""

import hashlib
import os
import random
import struct
import subprocess
import tempfile
import unittest
import zlib

PACK = os.environ.get("QUORVIK_PACK", "")
HEADER_SIZE = 92
# The largest block a programming server takes, as docs/programming-server-wire.md states it.
LARGEST_BLOCK = 64 << 20


def _crc_table():
    table = []
    for i in range(256):
        a = i << 24
        for _ in range(8):
            a = ((a << 1) ^ 0x04C11DB7) if a & 0x80000000 else a << 1
        table.append(a & 0xFFFFFFFF)
    return table


CRC_TABLE = _crc_table()


def crc32_bzip2(data):
    crc = 0xFFFFFFFF
    for byte in data:
        crc = ((crc << 8) & 0xFFFFFFFF) ^ CRC_TABLE[(crc >> 24) ^ byte]
    return crc ^ 0xFFFFFFFF


def stamped(block):
    block = bytearray(block)
    block[-4:] = crc32_bzip2(block[:-4]).to_bytes(4, "big")
    return bytes(block)


def pack(*args, timeout=120):
    return subprocess.run([PACK, *args], capture_output=True, text=True, timeout=timeout)


class BlockChecks:
    def assert_block(self, block, body, release, min_boot):
        self.assertEqual(len(block), HEADER_SIZE + (len(body) + 3) // 4 * 4 + 4)
        magic, block_type, start, end = struct.unpack_from("<HHII", block, 0)
        self.assertEqual((magic, block_type, start), (0xC0DE, 1, 0x80400000))
        self.assertEqual(end, 0x80400000 + len(block) - 1)
        self.assertEqual(block[16:48], b"R7" + bytes(30))
        self.assertEqual(struct.unpack_from("<HBBI", block, 48), (HEADER_SIZE, 1, 2, 0))
        self.assertEqual(struct.unpack_from("<5H", block, 74), (*release, *min_boot))
        for first, last in ((12, 15), (56, 73), (84, 91)):
            self.assertEqual(block[first:last + 1], bytes(last + 1 - first))
        self.assertEqual(block[HEADER_SIZE:HEADER_SIZE + len(body)], body)
        self.assertEqual(block[HEADER_SIZE + len(body):-4], bytes(-len(body) % 4))
        self.assertEqual(block[-4:], crc32_bzip2(block[:-4]).to_bytes(4, "big"))


class PackCommands(unittest.TestCase, BlockChecks):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.dir = self.folder.name

    def tearDown(self):
        self.folder.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as file:
            file.write(data)
        return self.path(name)

    def read(self, name):
        with open(self.path(name), "rb") as file:
            return file.read()

    def sample(self, name, size=None):
        args = ["sample", "--out", self.path(name)]
        if size is not None:
            args += ["--size", str(size)]
        self.assertEqual(pack(*args).returncode, 0)
        return self.read(name)

    def test_sample_is_the_same_every_time_and_compresses_like_firmware(self):
        first = self.sample("a.bin")
        self.assertEqual(len(first), 1653248 - HEADER_SIZE - 4)
        self.assertEqual(self.sample("b.bin"), first)
        ratio = len(zlib.compress(first)) / len(first)
        self.assertGreater(ratio, 0.25)
        self.assertLess(ratio, 0.7)
        self.assertEqual(len(self.sample("c.bin", 5001)), 5001)

    def test_build_writes_the_stream_of_a_complete_block(self):
        body = self.sample("body.bin", 40001)
        result = pack("build", "--body", self.path("body.bin"), "--release", "65535.0.12",
                      "--min-boot", "3.9", "--out", self.path("out.zlib"),
                      "--block-out", self.path("out.bin"))
        self.assertEqual(result.returncode, 0, result.stderr)
        stream, block = self.read("out.zlib"), self.read("out.bin")
        self.assert_block(block, body, (65535, 0, 12), (3, 9))
        self.assertEqual(stream[:2], b"\x78\x9c")
        self.assertEqual(zlib.decompress(stream), block)
        self.assertEqual(sorted(os.listdir(self.dir)), ["body.bin", "out.bin", "out.zlib"])
        for packed in ("out.zlib", "out.bin"):
            inspected = pack("inspect", self.path(packed))
            self.assertEqual(inspected.returncode, 0, inspected.stdout)
            self.assertIn("release: 65535.0.12\n", inspected.stdout)
            self.assertIn("verdict: accepted\n", inspected.stdout)

    def inspect_refuses(self, data, message, exit_code=1):
        result = pack("inspect", self.write("inspected", data))
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn(f'verdict: refused, the tool ends with "{message}", exit code {exit_code}\n',
                      result.stdout)
        return result.stdout

    def test_inspect_names_what_the_tool_would_refuse(self):
        self.sample("body.bin", 20000)
        self.assertEqual(pack("build", "--body", self.path("body.bin"), "--release", "1.7.3",
                              "--min-boot", "4.28", "--out", self.path("s.zlib"),
                              "--block-out", self.path("b.bin")).returncode, 0)
        block, stream = self.read("b.bin"), self.read("s.zlib")

        damaged = bytearray(block)
        damaged[5000] ^= 0x10
        report = self.inspect_refuses(bytes(damaged), "CODE BLOCK CRC CHECK FAILED")
        self.assertIn("checksum: does not verify\n", report)

        wrong_versions = bytearray(block)
        wrong_versions[50:52] = b"\x02\x03"
        report = self.inspect_refuses(stamped(wrong_versions), "UNKNOWN CODE HEADER X VERSION",
                                      128)
        self.assertIn("FAIL  header version Y is 2\n", report)

        self.inspect_refuses(stream[:len(stream) // 2], "CODE DECOMPRESSION FAILED")
        self.inspect_refuses(zlib.compress(block[:512]), "CODE RESOURCE TOO SMALL")
        self.inspect_refuses(block[:HEADER_SIZE - 4], "CODE BLOCK CRC CHECK FAILED")

    def test_bad_input_gets_one_line_and_leaves_the_output_as_it_was(self):
        self.sample("body.bin", 20000)
        self.write("tiny.bin", b"\x01" * 100)
        with open(self.path("huge.bin"), "wb") as huge:
            huge.truncate(0xFFFFFFFC - HEADER_SIZE - 4 + 1)
        good = ["--body", self.path("body.bin"), "--release", "1.7.3", "--min-boot", "4.28"]
        cases = {
            "missing body": ["--body", self.path("none.bin"), *good[2:]],
            "body is a folder": ["--body", self.dir, *good[2:]],
            "body too large for a 32-bit block": ["--body", self.path("huge.bin"), *good[2:]],
            "block the tool would refuse": ["--body", self.path("tiny.bin"), *good[2:]],
            "release missing": good[:2] + good[4:],
        }
        for release in ("1.7", "1.7.3.4", "1..3", "a.b.c", "-1.7.3", "1.65536.3", " 1.7.3",
                        "1.7.3 ", ""):
            cases[f"release '{release}'"] = good[:3] + [release] + good[4:]
        for min_boot in ("4", "4.28.1", "4.x", "70000.1"):
            cases[f"min-boot '{min_boot}'"] = good[:5] + [min_boot]
        before = sorted(os.listdir(self.dir) + ["out.zlib", "out.bin"])
        for what, args in cases.items():
            with self.subTest(what):
                self.write("out.zlib", b"old stream")
                self.write("out.bin", b"old block")
                result = pack("build", *args, "--out", self.path("out.zlib"),
                              "--block-out", self.path("out.bin"))
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
                self.assertRegex(result.stderr, r"^quorvik-pack: [^\n]+\n$")
                self.assertEqual(self.read("out.zlib"), b"old stream")
                self.assertEqual(self.read("out.bin"), b"old block")
                self.assertEqual(sorted(os.listdir(self.dir)), before)

        for args in (["inspect", self.path("none.bin")],
                     ["sample", "--out", self.path("no/such/folder/x.bin")]):
            result = pack(*args)
            self.assertEqual(result.returncode, 2)
            self.assertRegex(result.stderr, r"^quorvik-pack: [^\n]+\n$")

    def assert_refused_leaving_all_as_it_was(self, args, reason, timeout=120):
        """The command exits 2 with one line holding `reason`; no file in the folder changed."""
        def snapshot():
            return {name: (os.readlink(self.path(name)) if os.path.islink(self.path(name))
                           else self.read(name) if os.path.isfile(self.path(name)) else None)
                    for name in os.listdir(self.dir)}
        before = snapshot()
        result = pack(*args, timeout=timeout)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertEqual(result.stdout, "")
        self.assertRegex(result.stderr, r"^quorvik-pack: [^\n]+\n$")
        self.assertIn(reason, result.stderr)
        self.assertEqual(snapshot(), before)

    def test_an_output_that_is_an_input_or_the_other_output_is_refused_before_writing(self):
        self.sample("body.bin", 20000)
        os.mkdir(self.path("sub"))
        os.symlink("body.bin", self.path("body-link.bin"))
        os.symlink(".", self.path("here"))
        os.link(self.path("body.bin"), self.path("body-hard.bin"))
        self.write("old.zlib", b"old stream")
        numbers = ["--release", "1.7.3", "--min-boot", "4.28"]
        body = self.path("body.bin")
        cases = {
            "the stream over the body": [body, "--out", body],
            "the block over the body": [body, "--out", self.path("s.zlib"), "--block-out", body],
            "through a relative path": [body, "--out", os.path.join(self.dir, "sub", "..",
                                                                    "body.bin")],
            "through a link to the body": [body, "--out", self.path("body-link.bin")],
            "the body named by a link": [self.path("body-link.bin"), "--out", body],
            "through a linked folder": [body, "--out", self.path("here/body.bin")],
            "through a hard link": [body, "--out", self.path("body-hard.bin")],
            "both outputs one new file": [body, "--out", self.path("new.zlib"),
                                          "--block-out", self.path("here/new.zlib")],
            "both outputs one old file": [body, "--out", self.path("old.zlib"),
                                          "--block-out", self.path("sub/../old.zlib")],
        }
        for what, (body_path, *outputs) in cases.items():
            with self.subTest(what):
                self.assert_refused_leaving_all_as_it_was(
                    ["build", "--body", body_path, *numbers, *outputs], "is the same file as")

    def test_a_body_is_judged_by_its_kind_and_size_before_it_is_read(self):
        os.mkfifo(self.path("fifo"))
        with open(self.path("large.bin"), "wb") as large:
            large.truncate(LARGEST_BLOCK - HEADER_SIZE - 4 + 1)
        cases = {
            "a FIFO no one writes to": (self.path("fifo"), "fifo: is a FIFO, not a regular file"),
            "an endless device": ("/dev/zero", "/dev/zero: is a character device, not a regular file"),
            "a body whose block a server would refuse": (
                self.path("large.bin"), f"large.bin: {LARGEST_BLOCK - HEADER_SIZE - 3} bytes; "
                f"the block of a body over {LARGEST_BLOCK - HEADER_SIZE - 4} bytes is larger "
                f"than the {LARGEST_BLOCK} bytes a programming server takes"),
        }
        for what, (body, reason) in cases.items():
            with self.subTest(what):
                self.assert_refused_leaving_all_as_it_was(
                    ["build", "--body", body, "--release", "1.7.3", "--min-boot", "4.28",
                     "--out", self.path("s.zlib")], reason, timeout=10)

    def test_the_largest_body_makes_the_largest_block_a_server_takes(self):
        with open(self.path("largest.bin"), "wb") as largest:
            largest.truncate(LARGEST_BLOCK - HEADER_SIZE - 4)
        result = pack("build", "--body", self.path("largest.bin"), "--release", "1.7.3",
                      "--min-boot", "4.28", "--out", self.path("s.zlib"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(len(zlib.decompress(self.read("s.zlib"))), LARGEST_BLOCK)

    def test_the_packers_own_outputs_are_refused_as_a_body_and_other_streams_are_packed(self):
        body = self.sample("body.bin")
        numbers = ["--release", "1.7.3", "--min-boot", "4.28"]
        self.assertEqual(pack("build", "--body", self.path("body.bin"), *numbers, "--out",
                              self.path("s.zlib"), "--block-out", self.path("b.bin")).returncode, 0)
        cases = {
            "a block": ("b.bin", "b.bin: is a code block already, not a firmware body"),
            "a block's stream": ("s.zlib",
                                 "s.zlib: is the zlib stream of a code block, not a firmware body"),
        }
        for what, (name, reason) in cases.items():
            with self.subTest(what):
                self.assert_refused_leaving_all_as_it_was(
                    ["build", "--body", self.path(name), *numbers, "--out", self.path("o.zlib")],
                    reason)
        # Firmware may well begin with compressed data of its own.
        self.write("embedding.bin", zlib.compress(b"tables " * 5000) + body)
        result = pack("build", "--body", self.path("embedding.bin"), *numbers, "--out",
                      self.path("o.zlib"))
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_an_incompressible_body_is_refused_as_the_tool_would_refuse_its_stream(self):
        # Encrypted firmware looks like random bytes: its stream is longer than its block.
        noise = random.Random(1001).randbytes(100000)
        self.write("encrypted.bin", noise)
        self.assert_refused_leaving_all_as_it_was(
            ["build", "--body", self.path("encrypted.bin"), "--release", "1.7.3", "--min-boot",
             "4.28", "--out", self.path("s.zlib"), "--block-out", self.path("b.bin")],
            "is not shorter than the block")

    def test_a_file_that_cannot_be_read_or_written_is_named_and_nothing_is_left_half_done(self):
        self.sample("body.bin", 20000)
        self.write("old.zlib", b"old stream")
        self.write("old.bin", b"old block")
        os.mkdir(self.path("folder"))
        numbers = ["--release", "1.7.3", "--min-boot", "4.28"]
        stream, block = self.path("old.zlib"), self.path("old.bin")
        cases = {
            # Read errors even for root, which no file mode stops.
            "an unreadable body": (["--body", "/proc/self/mem", "--out", stream],
                                   "/proc/self/mem: cannot read"),
            "an output folder that is missing": (
                ["--body", self.path("body.bin"), "--out", self.path("none/s.zlib")],
                "none/s.zlib: cannot create"),
            "an output folder that is not writable": (
                ["--body", self.path("body.bin"), "--out", "/sys/s.zlib"],
                "/sys/s.zlib: cannot create"),
            "an output folder that is a file": (
                ["--body", self.path("body.bin"), "--out", self.path("body.bin/s.zlib")],
                "body.bin/s.zlib: cannot create"),
            "an output that is a folder": (
                ["--body", self.path("body.bin"), "--out", self.path("folder")],
                "folder: is a folder, not a file"),
            "the block written, the stream not": (
                ["--body", self.path("body.bin"), "--out", self.path("none/s.zlib"),
                 "--block-out", block], "none/s.zlib: cannot create"),
            "the stream written, the block not": (
                ["--body", self.path("body.bin"), "--out", stream,
                 "--block-out", self.path("folder")], "folder: is a folder, not a file"),
        }
        for what, (args, reason) in cases.items():
            with self.subTest(what):
                self.assert_refused_leaving_all_as_it_was(["build", *args[:2], *numbers,
                                                           *args[2:]], reason)
        self.assert_refused_leaving_all_as_it_was(["sample", "--out", "/sys/body.bin"],
                                                  "/sys/body.bin: cannot create")

    def test_usage_errors_say_what_is_wrong_in_one_line(self):
        self.sample("body.bin", 20000)
        build = ["build", "--body", self.path("body.bin"), "--out", self.path("s.zlib")]
        cases = {
            "an unknown subcommand": (["pack", "--out", "x"], "unknown subcommand 'pack'"),
            "a size that is no number": (["sample", "--out", self.path("x"), "--size", "abc"],
                                         "--size must be a number of bytes"),
            "a negative size": (["sample", "--out", self.path("x"), "--size", "-1"],
                                "--size must be a number of bytes"),
            "a size too large for a block": (
                ["sample", "--out", self.path("x"), "--size", str(0xFFFFFFFC)],
                f"--size must be a number of bytes from 0 to {LARGEST_BLOCK - HEADER_SIZE - 4}"),
        }
        # The tool and its package write each number without leading zeros; a release given
        # otherwise would be told apart from what the block says only once it is built.
        for release, written in (("01.8.0", "1.8.0"), ("1.08.0", "1.8.0"), ("1.8.00", "1.8.0"),
                                 ("00.0.0", "0.0.0")):
            cases[f"release '{release}'"] = (
                [*build, "--release", release, "--min-boot", "4.28"],
                f"--release must be written as the tool writes it, {written}, not '{release}'")
        cases["min-boot '4.028'"] = (
            [*build, "--release", "1.8.0", "--min-boot", "4.028"],
            "--min-boot must be written as the tool writes it, 4.28, not '4.028'")
        for what, (args, reason) in cases.items():
            with self.subTest(what):
                self.assert_refused_leaving_all_as_it_was(args, reason)

    def test_version_is_the_projects(self):
        result = pack("--version")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, f"quorvik-pack {os.environ['QUORVIK_VERSION']}\n")


class CarriedCodeBlock(unittest.TestCase, BlockChecks):
    def test_inspect_accepts_the_carried_stream(self):
        result = pack("inspect", os.environ["QUORVIK_CARRIED_STREAM"])
        self.assertEqual(result.returncode, 0, result.stdout)
        for line in ("release: 1.7.3", "length: 1653248 bytes", "endAddress: 0x805939FF",
                     "minBootBranch: 4", "minBootVersion: 28", "checksum: verifies",
                     "verdict: accepted"):
            self.assertIn(line + "\n", result.stdout)

    def test_an_independent_inflater_gives_the_carried_block(self):
        with open(os.environ["QUORVIK_CARRIED_STREAM"], "rb") as file:
            stream = file.read()
        with open(os.environ["QUORVIK_CARRIED_BLOCK"], "rb") as file:
            block = file.read()
        self.assertEqual(stream[:2], b"\x78\x9c")
        self.assertEqual(zlib.decompress(stream), block)
        self.assertEqual(len(block), 1653248)
        self.assert_block(block, block[HEADER_SIZE:-4], (1, 7, 3), (4, 28))

    def run_tool(self, tool):
        # A session of its own, with no terminal: the final key wait ends at once. No bus is
        # reachable, so nothing outside the test is asked.
        environment = dict(os.environ, DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent",
                           DBUS_SYSTEM_BUS_ADDRESS="unix:path=/nonexistent")
        return subprocess.run(["setsid", "-w", tool], stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=60, env=environment)

    def test_the_tool_names_its_release_before_it_asks_the_server(self):
        result = self.run_tool(os.environ["QUORVIK"])
        lines = result.stdout.splitlines()
        self.assertIn("Quorvik", lines[0])
        self.assertEqual(lines[1], "Ready to program R7 firmware release 1.7.3(0)")
        self.assertEqual(lines[-1], "Press space to exit")

    def test_inspect_reads_what_a_built_tool_carries_also_when_it_is_stripped(self):
        with open(os.environ["QUORVIK_CARRIED_STREAM"], "rb") as file:
            stream = file.read()
        stream_size = len(stream)
        digest = hashlib.sha256(stream).hexdigest()
        with tempfile.TemporaryDirectory() as folder:
            stripped = os.path.join(folder, "quorvik")
            subprocess.run(["strip", "-o", stripped, os.environ["QUORVIK"]], check=True)
            for tool in (os.environ["QUORVIK"], stripped):
                with self.subTest(tool):
                    result = pack("inspect", tool)
                    self.assertEqual(result.returncode, 0, result.stdout)
                    for line in (f"form: zlib stream of {stream_size} bytes", "release: 1.7.3",
                                 "length: 1653248 bytes", "minBootBranch: 4",
                                 "minBootVersion: 28", "checksum: verifies",
                                 f"sha256: {digest}", "verdict: accepted"):
                        self.assertIn(line + "\n", result.stdout)

    def test_inspect_of_a_built_tool_names_the_ending_the_tool_meets(self):
        kinds = ("too-small", "not-inflating", "damaged", "checksum", "header-x", "header-y")
        tools = [os.environ["QUORVIK_WITHOUT_IMAGE"]] + [
            os.path.join(os.environ["QUORVIK_ODD_TOOLS"], "quorvik_carrying_" + kind)
            for kind in kinds]
        for tool in tools:
            with self.subTest(os.path.basename(tool)):
                run = self.run_tool(tool)
                message = run.stdout.splitlines()[-2]
                result = pack("inspect", tool)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(f'verdict: refused, the tool ends with "{message}", exit code '
                              f'{run.returncode}\n', result.stdout)

    def test_a_tool_without_a_code_block_says_so(self):
        result = self.run_tool(os.environ["QUORVIK_WITHOUT_IMAGE"])
        self.assertEqual(result.stdout.splitlines()[1:],
                         ["CODE RESOURCE NOT FOUND", "Press space to exit"])
        self.assertEqual(result.returncode, 1)


if __name__ == "__main__":
    unittest.main()
