"""The page of quorvik-report --html, loaded in a headless browser: it loads with nothing in the
console (the page forbids every load from elsewhere, so a reference to one would show there), the
numbers it shows are those of the records, and a screenshot is kept in the build folder."""
import html.parser
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from report_journal import DAY, run, write_journal

REPORT = os.environ["QUORVIK_REPORT"]
ARTIFACTS = os.environ["QUORVIK_REPORT_ARTIFACTS"]
CHROMIUM = shutil.which("chromium")
MINUTE = 60 * 1000000
BROWSER_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--enable-logging=stderr", "--v=0"]


class Tables(html.parser.HTMLParser):
    """The text of every cell of every table with an id, and the titles of the charts' bars."""

    def __init__(self):
        super().__init__()
        self.tables, self.titles, self.texts = {}, {}, {}
        self.table = self.row = self.cell = self.svg = None

    def handle_starttag(self, tag, attributes):
        attributes = dict(attributes)
        if tag == "table":
            self.table = self.tables.setdefault(attributes.get("id"), [])
        elif tag == "tr" and self.table is not None:
            self.row = []
            self.table.append(self.row)
        elif tag in ("td", "th") and self.row is not None:
            self.cell = ""
        elif tag == "svg":
            self.svg = attributes.get("id")
            self.titles[self.svg] = []
        elif tag == "title" and self.svg:
            self.cell = ""
        elif tag == "span" and attributes.get("id"):
            self.texts[attributes["id"]] = ""
            self.cell = ""

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self.row is not None:
            self.row.append(self.cell)
            self.cell = None
        elif tag == "title" and self.svg:
            self.titles[self.svg].append(self.cell)
            self.cell = None
        elif tag == "span" and self.cell is not None:
            self.texts[list(self.texts)[-1]] = self.cell
            self.cell = None
        elif tag == "table":
            self.table = self.row = None
        elif tag == "svg":
            self.svg = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


def rows(tables, name):
    return [dict(zip(tables[name][0], row)) for row in tables[name][1:]]


def percent(share):
    return "-" if share is None else "%.1f%%" % (share * 100)


class HtmlPageTest(unittest.TestCase):
    def test_page_in_a_browser(self):
        with tempfile.TemporaryDirectory(prefix="quorvik-report-html.") as folder:
            self.check_page(folder)

    def check_page(self, folder):
        journal = os.path.join(folder, "records.journal")
        fail = "CODE FLASH PROGRAM FAILED"
        write_journal(journal, [
            (0, run()),
            (MINUTE, run(device=("R7", "0042"), final=fail, flash=None, call="FlashCode")),
            (2 * MINUTE, run(station="station-2", device=("R7", "0043"), flash="5.500")),
            (3 * MINUTE, run(station="station-2", device=("R7", "0044"),
                             final="RESET REJECTED", call="ResetDevice")),
            (DAY, run(device=("R7", "0042"), release="1.8.0")),
            (DAY + MINUTE, run(device=("R7", "0045"), final=fail, flash=None)),
            (DAY + 2 * MINUTE, run(device=None, release=None, flash=None,
                                   final="THAT SERIAL NUMBER IS NOT IN THE LIST OF DEVICES FOUND")),
            (DAY + 3 * MINUTE, run(station="<b>odd & \"station\"</b>", exit_code="x")),
        ])
        environment = dict(os.environ, TZ="UTC")
        page = os.path.join(ARTIFACTS, "report.html")
        subprocess.run([REPORT, "--file", journal, "--html", page], check=True, env=environment,
                       timeout=60)
        expected = json.loads(subprocess.run([REPORT, "--file", journal, "--json"], check=True,
                                             env=environment, capture_output=True,
                                             timeout=60).stdout)
        with open(page, encoding="utf-8") as file:
            text = file.read()
        self.assertNotIn("<script", text)
        self.assertNotIn("<b>odd", text)

        dom, console = self.load(page, folder)
        self.assertEqual(console, [], "the page wrote to the browser's console")
        tables = Tables()
        tables.feed(dom)

        groups = rows(tables.tables, "groups")
        self.assertEqual(len(groups), len(expected["groups"]))
        for shown, group in zip(groups, expected["groups"]):
            self.assertEqual(shown["Release"], group["release"] or "-")
            self.assertEqual(shown["Station"], group["station"])
            self.assertEqual(int(shown["Runs"]), group["runs"])
            self.assertEqual(int(shown["Reached device"]), group["runsReachingDevice"])
            self.assertEqual(int(shown["Succeeded"]), group["succeeded"])
            self.assertEqual(shown["Yield"], percent(group["yield"]))
            self.assertEqual(shown["Flash median (s)"],
                             "-" if group["flashSecondsMedian"] is None
                             else "%.3f" % group["flashSecondsMedian"])

        days = rows(tables.tables, "station-days")
        self.assertEqual([(d["Station"], d["Day"], d["Yield"]) for d in days],
                         [(d["station"], d["day"], percent(d["yield"]))
                          for d in expected["stationDays"]])
        # One bar per station and day that reached a device, titled with its numbers.
        self.assertEqual(sorted(tables.titles["yield-chart"]),
                         sorted("%s %s: %s (%d of %d)" % (d["station"], d["day"],
                                                          percent(d["yield"]), d["succeeded"],
                                                          d["runsReachingDevice"])
                                for d in expected["stationDays"] if d["yield"] is not None))
        self.assertEqual(tables.titles["failure-chart"],
                         ["%s: %d" % item for item in expected["failures"].items()])
        self.assertEqual([(f["Final message"], int(f["Runs"])) for f in rows(tables.tables, "failures")],
                         list(expected["failures"].items()))
        self.assertEqual([(d["Serial number"], d["Final message"])
                          for d in rows(tables.tables, "rework")],
                         [(d["serialNumber"], d["finalMessage"]) for d in expected["devicesToRework"]])
        self.assertEqual(expected["unreadable"], 1)
        self.assertEqual(int(tables.texts["unreadable-count"]), 1)
        self.assertEqual(rows(tables.tables, "unreadable")[0]["Station"],
                         "<b>odd & \"station\"</b>")

        self.screenshot(page, folder)

    def browse(self, folder, *arguments):
        profile = tempfile.mkdtemp(dir=folder)
        return subprocess.run([CHROMIUM, *BROWSER_FLAGS, "--user-data-dir=" + profile, *arguments],
                              capture_output=True, timeout=120)

    def load(self, page, folder):
        result = self.browse(folder, "--dump-dom", "file://" + page)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace")[-2000:])
        console = [line for line in result.stderr.decode(errors="replace").splitlines()
                   if ":CONSOLE" in line]
        return result.stdout.decode(), console

    def screenshot(self, page, folder):
        shot = os.path.join(ARTIFACTS, "report.png")
        if os.path.exists(shot):
            os.remove(shot)
        result = self.browse(folder, "--screenshot=" + shot, "--window-size=1200,1600",
                             "file://" + page)
        self.assertEqual(result.returncode, 0)
        self.assertGreater(os.path.getsize(shot), 0)
        print("screenshot: " + shot, file=sys.stderr)


if __name__ == "__main__":
    if CHROMIUM is None:
        print("chromium is not installed (scripts/install-deps installs it)", file=sys.stderr)
        sys.exit(77)
    unittest.main()
