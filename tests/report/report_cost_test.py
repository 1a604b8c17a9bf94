"""What the work of quorvik-report grows with, counted in the instructions it runs under
valgrind (a count, the same on every machine, where a time is not): a journal with four times the
groups costs each output form about four times the instructions, where work that grows with the
square of the groups costs sixteen."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from report_journal import DAY, run, write_journal

REPORT = os.environ["QUORVIK_REPORT"]
VALGRIND = shutil.which("valgrind")
STATIONS = 20
RELEASES = 3
# Four times the groups cost at most this many times the instructions: a little over four, for
# the work every run does once.
MOST_GROWTH = 6


def journal_of_days(path, days):
    """One run of each release on each station on each day: a group each with --per-day."""
    entries = []
    for day in range(days):
        for station in range(STATIONS):
            for release in range(RELEASES):
                entries.append((day * DAY + (station * RELEASES + release) * 1000000,
                                run(station="station-%d" % station, release="1.%d.0" % release)))
    write_journal(path, entries)


class CostTest(unittest.TestCase):
    def test_each_form_grows_with_the_groups_not_their_square(self):
        with tempfile.TemporaryDirectory(prefix="quorvik-report-cost.") as folder:
            journals = {}
            for days in (5, 20):
                journals[days] = os.path.join(folder, "days-%d.journal" % days)
                journal_of_days(journals[days], days)
            page = os.path.join(folder, "page.html")
            for form in (["--json"], ["--csv"], [], ["--html", page]):
                with self.subTest(form=form):
                    small, large = (self.instructions(folder, journals[days], "--per-day", *form)
                                    for days in (5, 20))
                    self.assertLess(large, MOST_GROWTH * small,
                                    "%d instructions for %d groups, %d for four times as many" %
                                    (small, 5 * STATIONS * RELEASES, large))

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
