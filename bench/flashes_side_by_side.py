#!/usr/bin/env python3
"""Times an operator's run while other clients flash large blocks to other devices.

One private bus and simulator (scripts/sim-run) serve the demonstration fleet with every flash
taking no time of its own. An operator's run of R7 1234 is timed from the serial number to the
final line, first on a quiet server, then while two other clients flash 64 MiB blocks back to
back into three other devices (the TR3, the X5 and the R3), each client making its block once. The ratio of
the medians says how much one device's flash waits for the others' writing.

    bench/flashes_side_by_side.py [--build DIR] [--runs N]
"""

import argparse
import json
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import whole_run  # noqa: E402

LARGE_BLOCK_BYTES = 64 << 20
# Each client process makes its block once and flashes it this many times.
FLASHES_PER_CLIENT = 5
# Time enough for the other clients to make their blocks and begin flashing them.
STARTING_SECONDS = 3
# Locators, device tag, access domain and identity of the devices the other clients flash.
OTHER_DEVICES = [["2", "1", "1", "51966", "5", "7"], ["3", "1", "1", "5100", "5", "7"],
                 ["1", "17", "2", "2271560481", "7", "0"]]


def flash_back_to_back(client, device, stop, flashes):
    """One client flashing the same large block again and again until told to stop."""
    while not stop.is_set():
        done = subprocess.run(
            [client, "flash", *device, str(LARGE_BLOCK_BYTES), str(FLASHES_PER_CLIENT)],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, check=True)
        written = done.stdout.count(b"flashed 0x00000000 0\n")
        if written != FLASHES_PER_CLIENT:
            raise RuntimeError("a large flash failed: %s" % done.stdout.decode())
        flashes.append(written)


def operator_runs(tool, runs):
    return [whole_run.measure_one_run(tool)["serial_to_final_line_ms"] for _ in range(runs)]


def measure_on_this_bus(build, runs):
    """Runs on the bus this process was given; returns both medians."""
    tool = str(build / "run" / "quorvik")
    client = str(build / "tests" / "e2e" / "sim_client")
    quiet = operator_runs(tool, runs)
    stop = threading.Event()
    flashes = []
    loaders = [threading.Thread(target=flash_back_to_back, args=(client, device, stop, flashes))
               for device in OTHER_DEVICES]
    for loader in loaders:
        loader.start()
    try:
        time.sleep(STARTING_SECONDS)
        loaded = operator_runs(tool, runs)
    finally:
        stop.set()
        for loader in loaders:
            loader.join()
    return {"quiet_ms": statistics.median(quiet), "loaded_ms": statistics.median(loaded),
            "large_flashes": sum(flashes), "runs": runs}


def measure(build, runs):
    build = Path(build).resolve()
    with tempfile.TemporaryDirectory(prefix="quorvik-side-by-side.") as folder:
        fleet = whole_run.instant_fleet(folder)
        inner = subprocess.run(
            [str(whole_run.ROOT / "scripts" / "sim-run"), "--fleet", str(fleet), "--state",
             str(Path(folder) / "state"), "--sim", str(build / "sim" / "vorlane-sim"), "--",
             sys.executable, __file__, "--on-this-bus", "--build", str(build), "--runs",
             str(runs)],
            stdout=subprocess.PIPE, check=True)
    return json.loads(inner.stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(whole_run.ROOT / "build" / "default"))
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--on-this-bus", action="store_true", help=argparse.SUPPRESS)
    arguments = parser.parse_args()
    if arguments.on_this_bus:
        print(json.dumps(measure_on_this_bus(Path(arguments.build), arguments.runs)))
        return
    figures = measure(arguments.build, arguments.runs)
    print("an operator's run, serial number to final line, median of %d" % figures["runs"])
    print("  on a quiet server                        %8.1f ms" % figures["quiet_ms"])
    print("  during 64 MiB flashes on three other devices %5.1f ms (%d of them)" %
          (figures["loaded_ms"], figures["large_flashes"]))
    print("  ratio                                    %8.3f" %
          (figures["loaded_ms"] / figures["quiet_ms"]))


if __name__ == "__main__":
    main()
