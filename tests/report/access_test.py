"""quorvik-report over a folder of journal files that its user may not read, all or in part: it
fails, or warns in every output form, and names the group that may read them.

The report runs as nobody when the test runs as root, so that the files' modes hold; otherwise
as the test's own user, whose files of mode 0 it cannot open either. Exit 77 where neither holds."""
import csv
import grp
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from report_journal import run, write_journal

REPORT = os.environ["QUORVIK_REPORT"]
MACHINE = "0123456789abcdef0123456789abcdef"
AS_ROOT = os.geteuid() == 0
DROP = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] if AS_ROOT else []
# The group the unreadable files belong to, as a collector's belong to its own account's group.
LOCKED_GROUP = grp.getgrnam("adm").gr_gid if AS_ROOT else os.getegid()


def report(*arguments):
    return subprocess.run(DROP + [REPORT, *arguments], capture_output=True,
                          env=dict(os.environ, TZ="UTC"), timeout=60)


class Folder:
    """A collector's folder: each file (a path under it) readable by all, or locked (0640 of
    root:adm as root, mode 0 otherwise); a folder named in locked_folders is closed the same way."""

    def __init__(self, files, locked=(), locked_folders=()):
        self.path = tempfile.mkdtemp(prefix="quorvik-report-access.")
        os.chmod(self.path, 0o755)
        for index, name in enumerate(files):
            path = os.path.join(self.path, name)
            os.makedirs(os.path.dirname(path), mode=0o755, exist_ok=True)
            # The journal's writer makes files of the name .journal only; ~ marks a damaged one.
            write_journal(path.rstrip("~"), [run(station="station-%d" % index)])
            os.rename(path.rstrip("~"), path)
            os.chmod(path, 0o644)
        for name in locked:
            self.lock(os.path.join(self.path, name), 0o640)
        for name in locked_folders:
            self.lock(os.path.join(self.path, name), 0o750)

    @staticmethod
    def lock(path, mode):
        if AS_ROOT:
            os.chown(path, 0, LOCKED_GROUP)
            os.chmod(path, mode)
        else:
            os.chmod(path, 0)

    def close(self):
        for folder, _, _ in os.walk(self.path):
            os.chmod(folder, 0o755)
        shutil.rmtree(self.path)


def can_lock_out():
    """Whether the report's user is kept out of a locked file here."""
    folder = Folder(["probe.journal"], locked=["probe.journal"])
    try:
        probe = subprocess.run(DROP + ["cat", os.path.join(folder.path, "probe.journal")],
                               capture_output=True)
        return probe.returncode != 0
    finally:
        folder.close()


class UnreadableJournalTest(unittest.TestCase):
    def setUp(self):
        self.group = grp.getgrgid(LOCKED_GROUP).gr_name

    def test_none_readable_fails_naming_the_folder_and_the_group(self):
        # Files beside the folder's own, in a machine's subfolder, or the subfolder itself closed.
        cases = [
            ("every file locked", dict(files=["a.journal", MACHINE + "/b.journal~"],
                                       locked=["a.journal", MACHINE + "/b.journal~"])),
            ("the machine's folder closed", dict(files=[MACHINE + "/system.journal"],
                                                 locked_folders=[MACHINE])),
        ]
        for what, layout in cases:
            for form in ([], ["--json"], ["--csv"]):
                with self.subTest(what, form=form):
                    folder = Folder(**layout)
                    try:
                        result = report("-D", folder.path, *form)
                    finally:
                        folder.close()
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertEqual(result.stdout, b"")
                    line = result.stderr.decode()
                    self.assertEqual(line.count("\n"), 1, line)
                    self.assertIn(folder.path, line)
                    self.assertIn("group " + self.group, line)

    def test_a_file_given_that_cannot_be_read_is_the_one_named(self):
        folder = Folder(["a.journal", "b.journal"], locked=["b.journal"])
        try:
            result = report("--file", os.path.join(folder.path, "a.journal"),
                            "--file", os.path.join(folder.path, "b.journal"))
        finally:
            folder.close()
        self.assertEqual(result.returncode, 1, result.stderr)
        line = result.stderr.decode()
        self.assertEqual(line.count("\n"), 1, line)
        self.assertIn("b.journal", line)
        self.assertNotIn("a.journal", line)
        self.assertIn("group " + self.group, line)

    def test_none_readable_writes_no_page(self):
        folder = Folder(["a.journal"], locked=["a.journal"])
        page = os.path.join(folder.path, "report.html")
        os.chmod(folder.path, 0o777)
        try:
            result = report("-D", folder.path, "--html", page)
            self.assertEqual(result.returncode, 1, result.stderr)
            self.assertFalse(os.path.exists(page))
        finally:
            folder.close()

    def test_some_unreadable_is_told_in_every_form(self):
        cases = [
            ("a file locked", dict(files=["a.journal", MACHINE + "/b.journal"],
                                   locked=[MACHINE + "/b.journal"])),
            ("a machine's folder closed", dict(files=["a.journal", MACHINE + "/b.journal"],
                                               locked_folders=[MACHINE])),
        ]
        for what, layout in cases:
            with self.subTest(what):
                folder = Folder(**layout)
                page = os.path.join(folder.path, "report.html")
                os.chmod(folder.path, 0o777)
                try:
                    results = {form: report("-D", folder.path, *arguments) for form, arguments in
                               [("table", []), ("json", ["--json"]), ("csv", ["--csv"]),
                                ("html", ["--html", page])]}
                    with open(page, encoding="utf-8") as html:
                        results["html"].page = html.read()
                finally:
                    folder.close()
                for form, result in results.items():
                    self.assertEqual(result.returncode, 0, (form, result.stderr))
                    warning = result.stderr.decode()
                    self.assertIn(folder.path, warning, form)
                    self.assertIn("group " + self.group, warning, form)
                told = json.loads(results["json"].stdout)
                self.assertEqual([g["station"] for g in told["groups"]], ["station-0"])
                self.assertEqual(len(told["warnings"]), 1)
                self.assertIn(folder.path, told["warnings"][0])
                self.assertIn("Warning: " + told["warnings"][0], results["table"].stdout.decode())
                self.assertIn(told["warnings"][0], results["html"].page)
                # The CSV stays rows of groups alone: the warning is on standard error only.
                rows = list(csv.reader(io.StringIO(results["csv"].stdout.decode())))
                self.assertEqual([row[1] for row in rows], ["station", "station-0"])


if __name__ == "__main__":
    if AS_ROOT and not shutil.which("setpriv"):
        print("setpriv is needed to run the report as another user", file=sys.stderr)
        sys.exit(77)
    if not can_lock_out():
        print("this user reads files of any mode: nothing can be locked out", file=sys.stderr)
        sys.exit(77)
    unittest.main()
