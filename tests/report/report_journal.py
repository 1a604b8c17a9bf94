"""Journal files of run records for the tests and the benchmark of quorvik-report, made from the
journal's export format by systemd-journal-remote, so that nothing touches the machine's journal."""
import struct
import subprocess

JOURNAL_REMOTE = "/lib/systemd/systemd-journal-remote"
RUN_ENDED = "a57c9868750b4d10b5d4189164f27518"
BOOT_ID = "0123456789abcdef0123456789abcdef"
DAY = 86400 * 1000000
# 2026-03-02 00:00:00 UTC
START_USEC = 1772409600 * 1000000


def export_entry(fields, realtime_usec, monotonic_usec):
    """One entry in export format; a value that is bytes is written in the binary form."""
    out = bytearray()
    out += b"__REALTIME_TIMESTAMP=%d\n__MONOTONIC_TIMESTAMP=%d\n_BOOT_ID=%s\n" % (
        realtime_usec, monotonic_usec, BOOT_ID.encode())
    for name, value in fields:
        if isinstance(value, bytes):
            out += name.encode() + b"\n" + struct.pack("<Q", len(value)) + value + b"\n"
        else:
            out += ("%s=%s\n" % (name, value)).encode()
    return bytes(out) + b"\n"


def run(station="station-1", release="1.7.3", device=("R7", "1234"), flash="4.015",
        final="PROGRAMMING SUCCESSFUL", exit_code=None, call=None, **more):
    """The fields of a run record, as quorvik sends them; None leaves a field out."""
    if exit_code is None:
        exit_code = 0 if final == "PROGRAMMING SUCCESSFUL" else 1
    fields = [("MESSAGE_ID", RUN_ENDED), ("_HOSTNAME", station), ("SYSLOG_IDENTIFIER", "quorvik"),
              ("MESSAGE", "Programming run ended: %s" % final)]
    if release is not None:
        fields.append(("QUORVIK_RELEASE", release))
    if device is not None:
        fields += [("QUORVIK_DEVICE_TYPE", device[0]), ("QUORVIK_SERIAL_NUMBER", device[1])]
    if flash is not None:
        fields.append(("QUORVIK_FLASH_SECONDS", flash))
    if final is not None:
        fields.append(("QUORVIK_FINAL_MESSAGE", final))
    if exit_code is not None and exit_code != "":
        fields.append(("QUORVIK_EXIT_CODE", str(exit_code)))
    if call is not None:
        fields.append(("QUORVIK_FAILED_CALL", call))
    fields += list(more.items())
    return fields


def write_journal(path, entries, start_usec=START_USEC, step_usec=60 * 1000000):
    """entries: lists of fields, or (offset_usec, fields) to place one at START + offset."""
    process = subprocess.Popen([JOURNAL_REMOTE, "-o", str(path), "-"], stdin=subprocess.PIPE,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    stream = bytearray()
    for index, entry in enumerate(entries):
        offset, fields = entry if isinstance(entry, tuple) else (index * step_usec, entry)
        stream += export_entry(fields, start_usec + offset, index + 1)
    _, errors = process.communicate(bytes(stream))
    if process.returncode != 0:
        raise RuntimeError("systemd-journal-remote failed: %s" % errors.decode())
