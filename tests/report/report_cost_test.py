"""What the work of quorvik-report grows with, counted in the instructions it runs under
valgrind (a count, the same on every machine, where a time is not): a journal with four times the
records costs each output form about four times the instructions, where work that grows with the
square of its groups or days costs sixteen."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from report_journal import DAY, run, write_journal

REPORT = os.environ["QUORVIK_REPORT"]
VALGRIND = shutil.which("valgrind")
# Four times the records cost at most this many times the instructions: a little over four, for
# the work every run does once.
MOST_GROWTH = 6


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
