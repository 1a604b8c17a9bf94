"""What the work of quorvik-report grows with, counted under valgrind (a count, the same on every
machine, where a time is not): a journal with four times the records costs each output form about
four times the instructions, where work that grows with the square of its groups or days costs
sixteen; and its peak heap grows with what the report must remember (groups, devices), not with
the records read."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from report_journal import DAY, FLASH_BEGAN, run, server_entry, write_journal

REPORT = os.environ["QUORVIK_REPORT"]
VALGRIND = shutil.which("valgrind")
# Four times the records cost at most this many times the instructions: a little over four, for
# the work every run does once.
MOST_GROWTH = 6
# Four times the records of the same devices and groups take at most this many times the heap.
MOST_HEAP_GROWTH = 1.25
# Successes cost at most this many times the instructions of as many failures of as many entries.
MOST_SUCCESS_COST = 1.3


def runs_per_day(days, stations, releases):
    """One run of each release on each station on each day: a group each with --per-day."""
    return [(day * DAY + (station * releases + release) * 1000000,
             run(station="station-%d" % station, release="1.%d.0" % release))
            for day in range(days) for station in range(stations) for release in range(releases)]


class CostTest(unittest.TestCase):
    def test_each_form_grows_with_the_records_not_their_square(self):
        # (what grows, the records of a journal and of one four times its size, arguments)
        cases = [
            ("groups of a site's days", runs_per_day(5, 20, 3), runs_per_day(20, 20, 3),
             ["--per-day"]),
            ("days of a station", runs_per_day(2000, 1, 1), runs_per_day(8000, 1, 1), []),
        ]
        with tempfile.TemporaryDirectory(prefix="quorvik-report-cost.") as folder:
            page = os.path.join(folder, "page.html")
            for index, (what, small, large, arguments) in enumerate(cases):
                journals = [os.path.join(folder, "%d-%s.journal" % (index, size))
                            for size in ("small", "large")]
                for path, records in zip(journals, (small, large)):
                    write_journal(path, records)
                for form in (["--json"], ["--csv"], [], ["--html", page]):
                    with self.subTest(what, form=form):
                        counts = [self.instructions(folder, path, *arguments, *form)
                                  for path in journals]
                        self.assertLess(counts[1], MOST_GROWTH * counts[0],
                                        "%d instructions for %d records, %d for four times as "
                                        "many" % (counts[0], len(small), counts[1]))

    def test_the_heap_grows_with_devices_and_groups_not_records(self):
        # Each run names a group of its own and has no flash's entry, as a tool older than that
        # entry sends them; a flash time of a few hundred; all on one day, a second apart.
        def runs(count):
            return [run(station="station-%d" % (index % 3), release="1.%d.0" % (index % 2),
                        device=("R7", "%04d" % (index % 50)), flash="4.%03d" % (index % 300),
                        QUORVIK_GROUP_UUID="3f0c5a4e-9b1d-4c2a-8e7f-%012x" % index)
                    for index in range(count)]
        with tempfile.TemporaryDirectory(prefix="quorvik-report-heap.") as folder:
            peaks = []
            for size in (5000, 20000):
                journal = os.path.join(folder, "%d.journal" % size)
                write_journal(journal, runs(size), step_usec=1000000)
                peaks.append(self.peak_heap(folder, journal))
            self.assertLess(peaks[1], MOST_HEAP_GROWTH * peaks[0],
                            "a peak heap of %d bytes for 5000 records, %d for four times as "
                            "many" % tuple(peaks))

    def test_a_success_its_servers_entries_confirm_in_the_pass_costs_what_a_failure_does(self):
        # Each run as a station logs it: the tool's flash began, the server's flash and reset, the
        # tool's run end, the failures' having lost the bus after the reset. A success needs the
        # server's word, a failure not; read in the one pass, the word costs no look in the
        # journal's index per run.
        def runs(success):
            entries = []
            for index in range(2000):
                group = "3f0c5a4e-9b1d-4c2a-8e7f-%012x" % index
                serial = "%04d" % (index % 50)
                entries += [
                    [("MESSAGE_ID", FLASH_BEGAN), ("_HOSTNAME", "station-1"),
                     ("QUORVIK_RELEASE", "1.7.3"), ("QUORVIK_DEVICE_TYPE", "R7"),
                     ("QUORVIK_SERIAL_NUMBER", serial), ("QUORVIK_GROUP_UUID", group)],
                    server_entry(group, serial=serial, outcome="written"),
                    server_entry(group, serial=serial, reset="accepted"),
                    run(device=("R7", serial), QUORVIK_GROUP_UUID=group,
                        **({} if success else dict(final="ERROR COMMUNICATING WITH SERVER")))]
            return entries
        with tempfile.TemporaryDirectory(prefix="quorvik-report-confirm.") as folder:
            counts = []
            for success in (False, True):
                journal = os.path.join(folder, "%s.journal" % success)
                write_journal(journal, runs(success), step_usec=1000000, confirm=False)
                counts.append(self.instructions(folder, journal, "--json"))
        self.assertLess(counts[1], MOST_SUCCESS_COST * counts[0],
                        "%d instructions for 2000 failures, %d for as many successes" %
                        tuple(counts))

    def peak_heap(self, folder, journal):
        """Bytes, as valgrind's heap profiler counts them at the peak (mapped files are not)."""
        profile = os.path.join(folder, "massif")
        subprocess.run([VALGRIND, "--tool=massif", "--massif-out-file=" + profile, REPORT,
                        "--file", journal, "--json"], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=240)
        with open(profile) as file:
            sizes = [int(line.split("=")[1]) for line in file
                     if line.startswith(("mem_heap_B=", "mem_heap_extra_B="))]
        # Each snapshot gives its heap, then its allocator's overhead.
        return max(a + b for a, b in zip(sizes[0::2], sizes[1::2]))

    def instructions(self, folder, journal, *arguments):
        counts = os.path.join(folder, "counts")
        subprocess.run([VALGRIND, "--tool=callgrind", "--callgrind-out-file=" + counts,
                        REPORT, "--file", journal, *arguments], check=True, env=dict(
                            os.environ, TZ="UTC"), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=240)
        with open(counts) as file:
            summary = [line for line in file if line.startswith("summary:")]
        self.assertEqual(len(summary), 1)
        return int(summary[0].split()[1])


if __name__ == "__main__":
    if VALGRIND is None:
        print("valgrind is not installed (scripts/install-deps installs it)", file=sys.stderr)
        sys.exit(77)
    unittest.main()
