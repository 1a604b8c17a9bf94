#!/usr/bin/env python3
"""Times whole runs of quorvik against vorlane-sim with an instant flash.

Each run gets a private bus and a simulator of its own (scripts/sim-run), so every run activates
the server as an operator's first run of the day does. Measured per run: from the process start
to the serial-number prompt, from the serial number to the final line, and the peak resident
memory of the quorvik process.

    bench/whole_run.py [--build DIR] [--runs N]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PROMPT = b"Please enter the serial number of the device you wish to program : "
FINAL_LINE = b"Press space to exit\n"
SUCCESS = b"PROGRAMMING SUCCESSFUL\n"
SERIAL_NUMBER = 1234


def instant_fleet(folder):
    """The demonstration fleet with every flash taking no time."""
    fleet = json.loads((ROOT / "sim" / "fleets" / "demo.json").read_text())
    fleet.pop("domainKeyFile", None)
    for device in fleet["devices"]:
        device["flashSeconds"] = 0
    assert any(d["serialNumber"] == SERIAL_NUMBER for d in fleet["devices"])
    path = Path(folder) / "fleet.json"
    path.write_text(json.dumps(fleet))
    return path


def read_until(fd, output, marker):
    while marker not in output:
        chunk = os.read(fd, 65536)
        if not chunk:
            raise RuntimeError("quorvik ended before writing %r:\n%s" % (marker, output.decode()))
        output += chunk
    return output


def measure_one_run(tool):
    """Runs the tool once on the bus this process was given; returns the run's figures."""
    start = time.monotonic_ns()
    # A session of its own: no controlling terminal, so the final key wait ends at once.
    process = subprocess.Popen([tool], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               start_new_session=True)
    fd = process.stdout.fileno()
    output = read_until(fd, b"", PROMPT)
    prompted = time.monotonic_ns()
    process.stdin.write(b"%d\n" % SERIAL_NUMBER)
    process.stdin.close()
    answered = time.monotonic_ns()
    output = read_until(fd, output, FINAL_LINE)
    ended = time.monotonic_ns()
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0 or SUCCESS not in output:
        raise RuntimeError("the run did not succeed (exit code %d):\n%s" %
                           (process.returncode, output.decode()))
    return {
        "start_to_prompt_ms": (prompted - start) / 1e6,
        "serial_to_final_line_ms": (ended - answered) / 1e6,
        "peak_rss_bytes": usage.ru_maxrss * 1024,
    }


def measure(build, runs):
    """Medians over `runs` runs, each on a fresh bus and simulator."""
    build = Path(build).resolve()
    samples = []
    with tempfile.TemporaryDirectory(prefix="quorvik-whole-run.") as folder:
        fleet = instant_fleet(folder)
        for _ in range(runs):
            inner = subprocess.run(
                [str(ROOT / "scripts" / "sim-run"), "--fleet", str(fleet), "--state",
                 str(Path(folder) / "state"), "--sim", str(build / "sim" / "vorlane-sim"), "--",
                 sys.executable, __file__, "--one-run", str(build / "run" / "quorvik")],
                stdout=subprocess.PIPE, check=True)
            samples.append(json.loads(inner.stdout))
    medians = {key: statistics.median(s[key] for s in samples) for key in samples[0]}
    medians["runs"] = runs
    medians["block_bytes"] = (build / "run" / "carried_code_block.bin").stat().st_size
    return medians


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build" / "default"))
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--one-run", metavar="TOOL", help=argparse.SUPPRESS)
    arguments = parser.parse_args()
    if arguments.one_run:
        print(json.dumps(measure_one_run(arguments.one_run)))
        return
    medians = measure(arguments.build, arguments.runs)
    print("whole run, median of %d runs with an instant flash" % medians["runs"])
    print("  process start to serial-number prompt  %8.1f ms" % medians["start_to_prompt_ms"])
    print("  serial number to final line            %8.1f ms" % medians["serial_to_final_line_ms"])
    print("  peak resident memory                   %8.1f MiB (block %.1f MiB)" %
          (medians["peak_rss_bytes"] / 2**20, medians["block_bytes"] / 2**20))


if __name__ == "__main__":
    main()
