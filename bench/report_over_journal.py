#!/usr/bin/env python3
"""Times quorvik-report over a journal of 1,000,000 run records, beside journalctl -o json of the
same records piped into jq computing the same per-release yield, and measures the report's peak
resident memory, all of it and its own (RssAnon: not the journal files' pages that sd-journal maps,
which are page cache). Then one device's history among them, through the journal's field index,
beside journalctl reading the same entries. The journal is made once from export format by
systemd-journal-remote and kept in the build folder (bench/report-journal-flash-N/).

    bench/report_over_journal.py [--build DIR] [--records N] [--runs N]
"""

import argparse
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "report"))
from report_journal import (FLASH_BEGAN, JOURNAL_REMOTE, RUN_ENDED, START_USEC,  # noqa: E402
                            export_entry, run, server_entry)

JOURNALCTL = "journalctl"
FAILURES = [("CODE FLASH PROGRAM FAILED", "FlashCode"), ("RESET REJECTED", "ResetDevice"),
            ("COULD NOT ACQUIRE CODE PROGRAMMING GROUP AT DEVICE", "AcquireProgrammingGroup"),
            ("ERROR COMMUNICATING WITH SERVER", "OpenDevice")]
# The per-release yield, as a script of a site would compute it.
JQ_YIELD = ('reduce inputs as $r ({}; .[$r.QUORVIK_RELEASE // "-"] |= '
            '(.runs += 1 | .reached += (if $r.QUORVIK_SERIAL_NUMBER then 1 else 0 end)'
            ' | .succeeded += (if $r.QUORVIK_FINAL_MESSAGE == "PROGRAMMING SUCCESSFUL"'
            ' then 1 else 0 end))) | map_values(.yield = (if .reached > 0'
            ' then .succeeded / .reached else null end))')


def records(count):
    """A site's records: 20 stations, 5 releases, 100,000 devices over 100 days; one run in ten
    fails, one in fifty ends before a device is chosen, each that reached one with its server's
    entries of its group just before it (of a success its flash written and its reset
    accepted), each whose flash began with the tool's entry of it before those, and a few other
    programs' entries."""
    chance = random.Random(7)
    step = 100 * 86400 * 1000000 // count
    for index in range(count):
        serial = "%04d" % chance.randrange(1000, 101000)
        release = "1.%d.%d" % (5 + index * 5 // count, chance.randrange(2))
        station = "station-%d" % chance.randrange(20)
        roll = chance.random()
        if roll < 0.02:
            fields = run(station, release, None, None,
                         "THAT SERIAL NUMBER IS NOT IN THE LIST OF DEVICES FOUND")
        elif roll < 0.12:
            final, call = FAILURES[chance.randrange(len(FAILURES))]
            flash = "%.3f" % chance.uniform(3.9, 4.3) if final == "RESET REJECTED" else None
            fields = run(station, release, ("R7", serial), flash, final, call=call)
        else:
            fields = run(station, release, ("R7", serial), "%.3f" % chance.uniform(3.9, 4.3))
        fields += [("QUORVIK_BOOT_VERSION", "4.30"), ("QUORVIK_IDENTITY_GROUP", "1"),
                   ("QUORVIK_IDENTITY_ID", "7"), ("_PID", str(1000 + index % 30000)),
                   ("QUORVIK_GROUP_UUID", "3f0c5a4e-9b1d-4c2a-8e7f-%012x" % index)]
        if roll >= 0.12:
            told = [dict(outcome="written"), dict(reset="accepted")]
        else:
            told = [dict(status="0x0103")] if roll >= 0.02 else []
        if roll >= 0.12 or (roll >= 0.02 and final in ("CODE FLASH PROGRAM FAILED",
                                                      "RESET REJECTED")):
            yield export_entry([("MESSAGE_ID", FLASH_BEGAN), ("_HOSTNAME", station),
                                ("SYSLOG_IDENTIFIER", "quorvik"), ("QUORVIK_RELEASE", release),
                                ("QUORVIK_DEVICE_TYPE", "R7"), ("QUORVIK_SERIAL_NUMBER", serial),
                                fields[-1]], START_USEC + index * step - 2, index + 1)
        for fields_told in told:
            yield export_entry(server_entry(fields[-1][1], station, serial, **fields_told),
                               START_USEC + index * step - 1, index + 1)
        yield export_entry(fields, START_USEC + index * step, index + 1)
        if index % 100 == 0:
            yield export_entry([("MESSAGE", "another program"), ("_HOSTNAME", station)],
                               START_USEC + index * step + 1, index + 1)


def journal_folder(build, count):
    folder = Path(build) / "bench" / ("report-journal-flash-%d" % count)
    if (folder / "complete").exists():
        return folder
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    print("making a journal of %d run records in %s" % (count, folder), file=sys.stderr)
    process = subprocess.Popen([JOURNAL_REMOTE, "-o", str(folder / "records.journal"), "-"],
                               stdin=subprocess.PIPE, stderr=subprocess.DEVNULL)
    batch = []
    for entry in records(count):
        batch.append(entry)
        if len(batch) == 10000:
            process.stdin.write(b"".join(batch))
            batch = []
    process.stdin.write(b"".join(batch))
    process.stdin.close()
    if process.wait() != 0:
        raise SystemExit("systemd-journal-remote failed")
    (folder / "complete").touch()
    return folder


# The device whose history is looked up: one of the 100,000, in about one run of 100,000.
SERIAL_NUMBER = "4242"


def anonymous_bytes(pid):
    """RssAnon of a running process: its heap and other private pages, not mapped files."""
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("RssAnon:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


def timed(command):
    """Wall time, standard output, peak resident memory and the peak of its RssAnon (bytes, seen
    every 10 ms) of one process."""
    started = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.PIPE)
    peak_anonymous = [0]
    done = threading.Event()

    def watch():
        while not done.wait(0.01):
            peak_anonymous[0] = max(peak_anonymous[0], anonymous_bytes(process.pid))
    watcher = threading.Thread(target=watch)
    watcher.start()
    output = process.stdout.read()
    done.set()
    watcher.join()
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.monotonic() - started
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit("%s failed" % command[0])
    return elapsed, output, usage.ru_maxrss * 1024, peak_anonymous[0]


def pipeline(folder):
    started = time.monotonic()
    journal = subprocess.Popen([JOURNALCTL, "-D", str(folder), "MESSAGE_ID=" + RUN_ENDED,
                                "-o", "json"], stdout=subprocess.PIPE)
    jq = subprocess.run(["jq", "-n", "-c", JQ_YIELD], stdin=journal.stdout, capture_output=True,
                        check=True)
    journal.stdout.close()
    if journal.wait() != 0:
        raise SystemExit("journalctl failed")
    return time.monotonic() - started, json.loads(jq.stdout)


def device_history(report, folder, runs):
    """quorvik-report --serial-number and journalctl over one device's run records."""
    report_seconds, references = [], []
    for _ in range(runs):
        seconds, output, _, _ = timed([str(report), "-D", str(folder), "--serial-number",
                                       SERIAL_NUMBER, "--json"])
        report_seconds.append(seconds)
        seconds, entries, _, _ = timed([JOURNALCTL, "-D", str(folder), "MESSAGE_ID=" + RUN_ENDED,
                                        "QUORVIK_SERIAL_NUMBER=" + SERIAL_NUMBER, "-o", "json"])
        references.append(seconds)
    runs_counted = sum(group["runs"] for group in json.loads(output)["groups"])
    assert runs_counted == len(entries.splitlines()) > 0, runs_counted
    return {"device_runs": runs_counted, "device_report_s": statistics.median(report_seconds),
            "device_reference_s": statistics.median(references)}


def measure(build, count, runs):
    folder = journal_folder(build, count)
    report = Path(build) / "report" / "quorvik-report"
    report_seconds, references, peaks, anonymous_peaks = [], [], [], []
    for _ in range(runs):
        seconds, output, peak, anonymous_peak = timed([str(report), "-D", str(folder), "--json"])
        report_seconds.append(seconds)
        peaks.append(peak)
        anonymous_peaks.append(anonymous_peak)
        seconds, by_release = pipeline(folder)
        references.append(seconds)
    # Both must have counted the same runs.
    totals = {}
    for group in json.loads(output)["groups"]:
        total = totals.setdefault(group["release"] or "-", [0, 0])
        total[0] += group["succeeded"]
        total[1] += group["runsReachingDevice"]
    for release, figures in by_release.items():
        assert totals[release] == [figures["succeeded"], figures["reached"]], release
    return {"records": count, "runs": runs, "report_s": statistics.median(report_seconds),
            "reference_s": statistics.median(references), "peak_rss_bytes": max(peaks),
            "peak_rss_anon_bytes": max(anonymous_peaks),
            "load_average": os.getloadavg(), **device_history(report, folder, runs)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build" / "default"))
    parser.add_argument("--records", type=int, default=1000000)
    parser.add_argument("--runs", type=int, default=3, help="runs of each; the median is shown")
    arguments = parser.parse_args()
    print(json.dumps(measure(arguments.build, arguments.records, arguments.runs), indent=2))


if __name__ == "__main__":
    main()
