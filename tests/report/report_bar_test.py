"""quorvik-report's bar, --require-runs and --require-yield: which records it counts, when it is
met (exit code 0) or not (3), the line of figures a gating script keeps, and the values it
refuses."""
import os
import subprocess
import tempfile
import unittest

from report_journal import run, write_journal

REPORT = os.environ["QUORVIK_REPORT"]
FOLDER = tempfile.TemporaryDirectory(prefix="quorvik-report-bar-test.")
FAILED = "CODE FLASH PROGRAM FAILED"
NO_DEVICE = "THAT SERIAL NUMBER IS NOT IN THE LIST OF DEVICES FOUND"


def journal(entries):
    path = os.path.join(tempfile.mkdtemp(dir=FOLDER.name), "records.journal")
    write_journal(path, entries)
    return path


def report(path, *arguments):
    return subprocess.run([REPORT, "--file", path, *arguments], capture_output=True,
                          env=dict(os.environ, TZ="UTC"), timeout=60)


def bar_lines(result):
    return [line for line in result.stderr.decode().splitlines()
            if line.startswith("quorvik-report: bar ")]


class BarTest(unittest.TestCase):
    # On station-1 with 1.8.0: two successes and one failure after a device was chosen, one
    # run that ended before; on station-2 a failed 1.8.0 run; and 1.7.3 runs that all failed.
    RECORDS = ([run(release="1.8.0"), run(release="1.8.0", device=("R7", "0042")),
                run(release="1.8.0", final=FAILED),
                run(release="1.8.0", device=None, flash=None, final=NO_DEVICE),
                run(station="station-2", release="1.8.0", final=FAILED)]
               + [run(release="1.7.3", final=FAILED)] * 5)

    def test_bar_met_or_not(self):
        path = journal(self.RECORDS)
        pilot = ["--release", "1.8.0", "--station", "station-1"]
        # (what, arguments, exit code, the line of figures)
        cases = [
            ("runs and yield both met", pilot + ["--require-runs", "3", "--require-yield", "0.66"],
             0, "bar met: 3 runs reached a device (3 required), 2 succeeded: yield 66.7%% "
                "(66%% required); failures: %s 1, %s 1" % (FAILED, NO_DEVICE)),
            # The run that ended before a device is not one of the runs the bar counts.
            ("too few runs reaching a device", pilot + ["--require-runs", "4"], 3,
             "bar not met: 3 runs reached a device (4 required), 2 succeeded: yield 66.7%%; "
             "failures: %s 1, %s 1" % (FAILED, NO_DEVICE)),
            # 2 of 3 is below 0.67, though it is written as 66.7%.
            ("a yield just below", pilot + ["--require-yield", "0.67"], 3,
             "bar not met: 3 runs reached a device, 2 succeeded: yield 66.7%% (67%% required); "
             "failures: %s 1, %s 1" % (FAILED, NO_DEVICE)),
            ("every station of the release", ["--release", "1.8.0", "--require-yield", "0.5",
                                              "--require-runs", "4"], 0,
             "bar met: 4 runs reached a device (4 required), 2 succeeded: yield 50.0%% "
             "(50%% required); failures: %s 2, %s 1" % (FAILED, NO_DEVICE)),
            ("the other release's failures count without the filter", ["--require-yield", "0.5"],
             3, "bar not met: 9 runs reached a device, 2 succeeded: yield 22.2%% (50%% required); "
                "failures: %s 7, %s 1" % (FAILED, NO_DEVICE)),
            # No run reached a device: a yield of none meets no bar, not even 0.
            ("no run of the release", ["--release", "9.9.9", "--require-yield", "0"], 3,
             "bar not met: 0 runs reached a device, 0 succeeded: yield - (0% required); "
             "failures: none"),
            ("no run, and no runs required", ["--release", "9.9.9", "--require-runs", "0"], 0,
             "bar met: 0 runs reached a device (0 required), 0 succeeded: yield -; "
             "failures: none"),
        ]
        for what, arguments, code, line in cases:
            with self.subTest(what):
                result = report(path, *arguments)
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertEqual(bar_lines(result), ["quorvik-report: " + line])
                # The report itself is written whether the bar is met or not.
                self.assertIn(b"Runs by release and station", result.stdout)

    def test_no_bar_no_line(self):
        result = report(journal(self.RECORDS))
        self.assertEqual((result.returncode, bar_lines(result)), (0, []))

    def test_records_that_cannot_be_read_are_not_a_bar_not_met(self):
        result = subprocess.run([REPORT, "--directory", "/nonexistent/folder", "--require-runs",
                                 "1"], capture_output=True, timeout=60)
        self.assertEqual((result.returncode, bar_lines(result)), (1, []))

    def test_values_refused(self):
        path = journal([run()])
        cases = [["--require-yield", value] for value in
                 ["1.5", "-0.1", "abc", "nan", "0.9x", "", "98%"]]
        cases += [["--require-runs", value] for value in ["-1", "1.5", "many", ""]]
        cases += [["--require-runs"], ["--require-yield"]]
        for arguments in cases:
            with self.subTest(arguments):
                result = report(path, *arguments)
                self.assertEqual((result.returncode, result.stdout), (2, b""), result.stderr)
                self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)


if __name__ == "__main__":
    unittest.main()
