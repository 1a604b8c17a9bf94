#!/usr/bin/env python3
"""Runs the benchmarks and the whole-run measure of a build and prints one table.

Each row holds a figure of the tool's own work, its reference (the plainest known way of doing
the same work, measured in the same run), and the ratio of their costs: time over time, or
memory over memory, so below 1 the tool is cheaper than its reference. Where the project has
set a limit on a ratio, the row shows it and whether the figure keeps it.

    bench/report.py [--build DIR] [--repetitions N] [--runs N] [--report-records N]
"""

import argparse
import json
import os
import platform
import subprocess
import sys
import tempfile
from dataclasses import dataclass
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import flashes_side_by_side  # noqa: E402
import report_over_journal  # noqa: E402
import whole_run  # noqa: E402

SECONDS_PER_UNIT = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


@dataclass
class Measure:
    label: str
    value: float  # in `unit`
    unit: str
    cost: float  # seconds or bytes: smaller is cheaper


@dataclass
class Row:
    figure: Measure
    reference: Measure = None
    limit: float = None  # the largest ratio allowed


def run_benchmarks(executables, repetitions):
    """Medians over the repetitions, by benchmark name."""
    medians = {}
    for executable in executables:
        medians.update(run_benchmark_executable(executable, repetitions))
    return medians


def run_benchmark_executable(executable, repetitions):
    with tempfile.NamedTemporaryFile(suffix=".json") as results:
        # The benchmarks' own progress goes to the error stream, so the table stands alone.
        subprocess.run([executable, "--benchmark_repetitions=%d" % repetitions,
                        "--benchmark_report_aggregates_only=true",
                        "--benchmark_out=" + results.name, "--benchmark_out_format=json"],
                       stdout=sys.stderr, check=True)
        report = json.load(open(results.name))
    medians = {}
    for entry in report["benchmarks"]:
        if entry.get("error_occurred"):
            raise SystemExit("benchmark %s failed: %s" % (entry["name"], entry["error_message"]))
        if entry.get("aggregate_name", "median") == "median":
            medians[entry["run_name"].split("/")[0]] = entry
    return medians


def seconds(entry):
    return entry["real_time"] * SECONDS_PER_UNIT[entry["time_unit"]]


def rate(label, entry, unit, scale):
    return Measure(label, entry["bytes_per_second"] / scale, unit, seconds(entry))


def duration(label, entry):
    return Measure(label, seconds(entry) * 1e3, "ms", seconds(entry))


def benchmark_rows(medians):
    m = medians
    return [
        Row(rate("BlockCrc over the carried block", m["BlockCrcPass"], "GB/s", 1e9),
            rate("plain read pass over the same buffer", m["PlainReadPass"], "GB/s", 1e9)),
        Row(rate("TableDrivenBlockCrc over the carried block", m["TableDrivenBlockCrcPass"],
                 "GB/s", 1e9),
            rate("plain read pass over the same buffer", m["PlainReadPass"], "GB/s", 1e9)),
        Row(duration("the checksum's three passes of a run", m["RunChecksumPasses"]),
            duration("the same three, table-driven", m["TableDrivenRunChecksumPasses"]),
            limit=0.25),
        Row(rate("LoadCodeImage, inflating the carried stream", m["LoadCodeImagePass"], "MB/s",
                 1e6),
            rate("zlib uncompress of the same stream", m["ZlibUncompress"], "MB/s", 1e6)),
        Row(duration("SelectDevice among 10,000 devices", m["SelectDeviceAmongMany"]),
            duration("one printf a line, scanf, a search", m["PlainListingAndSearch"])),
        Row(duration("the flash block's transfer to the simulator", m["ProxyToSimulator"]),
            duration("the same bytes through a Unix socket", m["UnixSocket"]), limit=3),
    ]


def whole_run_rows(medians):
    runs = medians["runs"]
    return [
        Row(Measure("whole run: start to serial-number prompt (median of %d)" % runs,
                    medians["start_to_prompt_ms"], "ms", medians["start_to_prompt_ms"])),
        Row(Measure("whole run: serial number to final line (median of %d)" % runs,
                    medians["serial_to_final_line_ms"], "ms", medians["serial_to_final_line_ms"])),
        Row(Measure("whole run: peak resident memory", medians["peak_rss_bytes"] / 2**20, "MiB",
                    medians["peak_rss_bytes"]),
            Measure("the code block's size", medians["block_bytes"] / 2**20, "MiB",
                    medians["block_bytes"])),
    ]


def side_by_side_rows(figures):
    runs = figures["runs"]
    return [
        Row(Measure("an operator's run during 64 MiB flashes on 3 other devices (median of %d)"
                    % runs, figures["loaded_ms"], "ms", figures["loaded_ms"]),
            Measure("the same run on a quiet server", figures["quiet_ms"], "ms",
                    figures["quiet_ms"]), limit=1.2),
    ]


def report_rows(figures):
    records = "{:,}".format(figures["records"])
    return [
        Row(Measure("quorvik-report over %s run records (median of %d)" % (records, figures["runs"]),
                    figures["report_s"], "s", figures["report_s"]),
            Measure("journalctl -o json | jq, the per-release yield", figures["reference_s"], "s",
                    figures["reference_s"]), limit=0.2),
        Row(Measure("quorvik-report: peak resident memory", figures["peak_rss_bytes"] / 2**20, "MiB",
                    figures["peak_rss_bytes"])),
        Row(Measure("quorvik-report: peak of its own memory (RssAnon)",
                    figures["peak_rss_anon_bytes"] / 2**20, "MiB", figures["peak_rss_anon_bytes"])),
        Row(Measure("quorvik-report --serial-number, one device's %d runs among them"
                    % figures["device_runs"], figures["device_report_s"] * 1000, "ms",
                    figures["device_report_s"]),
            Measure("journalctl QUORVIK_SERIAL_NUMBER=… -o json", figures["device_reference_s"] * 1000,
                    "ms", figures["device_reference_s"])),
    ]


def shown(measure):
    if measure is None:
        return ""
    value = measure.value
    digits = 0 if value >= 100 else 1 if value >= 10 else 2 if value >= 1 else 3
    return "%s: %.*f %s" % (measure.label, digits, value, measure.unit)


def print_table(rows):
    header = ["figure", "reference", "ratio", "limit"]
    lines = []
    for row in rows:
        ratio = row.figure.cost / row.reference.cost if row.reference else None
        limit = ""
        if row.limit is not None:
            limit = "<= %g, %s" % (row.limit, "kept" if ratio <= row.limit else "NOT KEPT")
        lines.append([shown(row.figure), shown(row.reference),
                      "%.3f" % ratio if ratio is not None else "", limit])
    widths = [max(len(line[i]) for line in lines + [header]) for i in range(len(header))]
    for line in [header, ["-" * w for w in widths]] + lines:
        print("| " + " | ".join(cell.ljust(w) for cell, w in zip(line, widths)) + " |")


def machine():
    model = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo")
                  if line.startswith("model name")), platform.machine())
    system = next((line.split("=", 1)[1].strip().strip('"') for line in open("/etc/os-release")
                   if line.startswith("PRETTY_NAME=")), platform.system())
    return "%s, %d cores, %s; load average %.2f before the run" % (
        model, os.cpu_count(), system, os.getloadavg()[0])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(whole_run.ROOT / "build" / "default"))
    parser.add_argument("--repetitions", type=int, default=5,
                        help="repetitions of each benchmark; the median is shown")
    parser.add_argument("--runs", type=int, default=10, help="whole runs; the median is shown")
    parser.add_argument("--report-records", type=int, nargs="+", default=[1000000],
                        help="run records in each journal quorvik-report reads")
    arguments = parser.parse_args()
    build = Path(arguments.build)
    header = machine()
    executables = [str(build / "bench" / name) for name in ("quorvik_bench", "flash_transfer_bench")]
    rows = benchmark_rows(run_benchmarks(executables, arguments.repetitions))
    rows += whole_run_rows(whole_run.measure(build, arguments.runs))
    rows += side_by_side_rows(flashes_side_by_side.measure(build, arguments.runs))
    for records in arguments.report_records:
        rows += report_rows(report_over_journal.measure(build, records, 3))
    print("Measured on " + header)
    print("Ratio: the figure's time (or memory) over the reference's; below 1 the tool is cheaper.")
    print()
    print_table(rows)


if __name__ == "__main__":
    main()
