"""Journal files of run records for the tests and the benchmark of quorvik-report, made from the
journal's export format by systemd-journal-remote, so that nothing touches the machine's journal."""
import itertools
import struct
import subprocess

JOURNAL_REMOTE = "/lib/systemd/systemd-journal-remote"
RUN_ENDED = "a57c9868750b4d10b5d4189164f27518"
FLASH_BEGAN = "f7394b3dcae149a29e1822d2bab472d8"
SERVER_UNIT = "vorlane-sim.service"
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


def server_entry(group, station="station-1", serial="1234", outcome=None, machine=None,
                 unit=SERVER_UNIT, transport="journal", status=None, reset=None):
    """An entry of a station's programming server of a flash or reset of the group, with the
    fields the journal gives it itself: its unit and how it was sent. outcome: what the flash left
    in the device, as the server logs a flash it wrote; reset: whether the device accepted a
    reset; status: the device's."""
    fields = [("MESSAGE", "device 0 (serial %s), group %s: ..." % (serial, group)),
              ("SYSLOG_IDENTIFIER", "vorlane-sim"), ("QUORVIK_SERIAL_NUMBER", serial),
              ("QUORVIK_GROUP_UUID", group), ("_SYSTEMD_UNIT", unit), ("_TRANSPORT", transport)]
    if station is not None:
        fields.append(("_HOSTNAME", station))
    if machine is not None:
        fields.append(("_MACHINE_ID", machine))
    if outcome is not None:
        fields.append(("QUORVIK_FLASH_OUTCOME", outcome))
    if status is not None:
        fields.append(("QUORVIK_DEVICE_STATUS", status))
    if reset is not None:
        fields.append(("QUORVIK_RESET_OUTCOME", reset))
    return fields


_GROUPS = itertools.count(1)


def confirmed(entries):
    """(offset_usec, fields) entries, each of the tool's that reached a device given the server's
    entries of its group at its time (a run's end that names no group is given one), unless the
    entries hold a server's entry of that group: of a success its flash written and its reset
    accepted, of another run an entry that tells neither."""
    def value(fields, name):
        return next((v for n, v in fields if n == name), None)

    given = {value(fields, "QUORVIK_GROUP_UUID") for _, fields in entries
             if value(fields, "_SYSTEMD_UNIT") is not None}
    # The groups given entries here: True once those of a success.
    served = {}
    out = []
    for offset, fields in entries:
        if (value(fields, "MESSAGE_ID") in (RUN_ENDED, FLASH_BEGAN)
                and value(fields, "QUORVIK_SERIAL_NUMBER") is not None):
            group = value(fields, "QUORVIK_GROUP_UUID")
            if group is None and value(fields, "MESSAGE_ID") == FLASH_BEGAN:
                out.append((offset, fields))
                continue
            if group is None:
                group = "00000000-0000-4000-8000-%012x" % next(_GROUPS)
                fields = fields + [("QUORVIK_GROUP_UUID", group)]
            success = value(fields, "QUORVIK_FINAL_MESSAGE") == "PROGRAMMING SUCCESSFUL"
            if group not in given and not served.get(group, False) and (
                    success or group not in served):
                served[group] = success
                for told in ([dict(outcome="written"), dict(reset="accepted")] if success
                             else [{}]):
                    out.append((offset, server_entry(
                        group, station=value(fields, "_HOSTNAME"),
                        serial=value(fields, "QUORVIK_SERIAL_NUMBER"),
                        machine=value(fields, "_MACHINE_ID"), **told)))
        out.append((offset, fields))
    return out


def write_journal(path, entries, start_usec=START_USEC, step_usec=60 * 1000000, confirm=True):
    """entries: lists of fields, or (offset_usec, fields) to place one at START + offset. With
    confirm, as confirmed() gives them: the report counts a success only with its station's
    server's entries of it."""
    placed = [entry if isinstance(entry, tuple) else (index * step_usec, entry)
              for index, entry in enumerate(entries)]
    if confirm:
        placed = confirmed(placed)
    process = subprocess.Popen([JOURNAL_REMOTE, "-o", str(path), "-"], stdin=subprocess.PIPE,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    stream = bytearray()
    for index, (offset, fields) in enumerate(placed):
        stream += export_entry(fields, start_usec + offset, index + 1)
    _, errors = process.communicate(bytes(stream))
    if process.returncode != 0:
        raise RuntimeError("systemd-journal-remote failed: %s" % errors.decode())
