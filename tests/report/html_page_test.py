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
import time
import unittest
from datetime import datetime

from report_journal import DAY, run, server_entry, write_journal

REPORT = os.environ["QUORVIK_REPORT"]
ARTIFACTS = os.environ["QUORVIK_REPORT_ARTIFACTS"]
CHROMIUM = shutil.which("chromium")
MINUTE = 60 * 1000000
FORGED = "0f0f0f0f-9b1d-4c2a-8e7f-0a1b2c3d4e5f"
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
            # A success whose group only a user's own unit logged: not the station's server.
            (DAY + 4 * MINUTE, server_entry(FORGED, station="station-2", serial="0048",
                                            unit="user@1000.service")),
            (DAY + 4 * MINUTE, run(station="station-2", device=("R7", "0048"),
                                   QUORVIK_GROUP_UUID=FORGED)),
            # A station whose server could not start: 2 of 2 devices programmed, 7 of 9 runs
            # ended before a device.
            (4 * MINUTE, run(station="station-3", device=("R7", "0046"))),
            (5 * MINUTE, run(station="station-3", device=("R7", "0047"))),
        ] + [(6 * MINUTE + i, run(station="station-3", device=None, flash=None,
                                  final="ERROR COMMUNICATING WITH SERVER", call="CoCreateInstance"))
             for i in range(7)])
        environment = dict(os.environ, TZ="UTC")
        page = os.path.join(ARTIFACTS, "report.html")
        scope = ["--since", "2026-03-01", "--until", "2026-04-01"]
        made_after = time.time()
        subprocess.run([REPORT, "--file", journal, *scope, "--html", page], check=True,
                       env=environment, timeout=60)
        made_before = time.time()
        expected = json.loads(subprocess.run([REPORT, "--file", journal, *scope, "--json"],
                                             check=True, env=environment, capture_output=True,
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

        # Beside each station's yield, the runs that ended before a device and why; under
        # them the site's.
        stations = rows(tables.tables, "stations")
        self.assertEqual([(s["Station"], int(s["Runs"]), int(s["Reached device"]),
                           int(s["Ended before device"]), int(s["Succeeded"]), s["Yield"],
                           s["Why they ended before a device"]) for s in stations[:-1]],
                         [(s["station"], s["runs"], s["runsReachingDevice"],
                           s["runsEndedBeforeDevice"], s["succeeded"], percent(s["yield"]),
                           "; ".join("%s: %d" % item for item in s["endedBeforeDevice"].items()))
                          for s in expected["stations"]])
        self.assertIn(("station-3", "9", "2", "7", "2", "100.0%",
                       "ERROR COMMUNICATING WITH SERVER: 7"),
                      [tuple(s.values()) for s in stations])
        site = stations[-1]
        self.assertEqual(site["Station"], "All stations")
        for heading, name in (("Runs", "runs"), ("Reached device", "runsReachingDevice"),
                              ("Ended before device", "runsEndedBeforeDevice"),
                              ("Succeeded", "succeeded")):
            self.assertEqual(int(site[heading]), sum(s[name] for s in expected["stations"]))
        self.assertIn("reached a device", tables.texts["yield-definition"])
        self.assertIn("ended before a device", tables.texts["yield-definition"])
        made = datetime.fromisoformat(tables.texts["made"]).timestamp()
        self.assertTrue(int(made_after) <= made <= made_before, tables.texts["made"])
        self.assertEqual(tables.texts["period"],
                         "from 2026-03-01T00:00:00+00:00, before 2026-04-01T00:00:00+00:00")
        self.assertEqual(tables.texts["filters"], "none")
        self.assertEqual(tables.texts["zone"], "TZ=UTC")

        days = rows(tables.tables, "station-days")
        self.assertEqual([(d["Station"], d["Day"], d["Yield"], int(d["Ended before device"]))
                          for d in days],
                         [(d["station"], d["day"], percent(d["yield"]), d["runsEndedBeforeDevice"])
                          for d in expected["stationDays"]])
        # One bar per station and day that reached a device, titled with its numbers, and a
        # mark over it of the runs that ended before a device.
        self.assertEqual(sorted(tables.titles["yield-chart"]),
                         sorted(["%s %s: %s (%d of %d)" % (d["station"], d["day"],
                                                           percent(d["yield"]), d["succeeded"],
                                                           d["runsReachingDevice"])
                                 for d in expected["stationDays"] if d["yield"] is not None]
                                + ["%s %s: %d runs ended before a device, not in the yield"
                                   % (d["station"], d["day"], d["runsEndedBeforeDevice"])
                                   for d in expected["stationDays"]
                                   if d["runsEndedBeforeDevice"]]))
        # Each reason's bar is made of its stations' parts.
        self.assertEqual(tables.titles["failure-chart"],
                         ["%s on %s: %d" % (reason, s["station"], s["failures"][reason])
                          for reason in expected["failures"] for s in expected["stations"]
                          if reason in s["failures"]])
        self.assertEqual([(f["Station"], f["Final message"], int(f["Runs"]),
                           int(f["Ended before device"]))
                          for f in rows(tables.tables, "failures-by-station")],
                         [(s["station"], reason, count, s["endedBeforeDevice"].get(reason, 0))
                          for s in expected["stations"] for reason, count in s["failures"].items()])
        self.assertEqual([(f["Final message"], int(f["Runs"])) for f in rows(tables.tables, "failures")],
                         list(expected["failures"].items()))
        self.assertEqual([(d["Serial number"], d["Final message"])
                          for d in rows(tables.tables, "rework")],
                         [(d["serialNumber"], d["finalMessage"]) for d in expected["devicesToRework"]])
        self.assertEqual(expected["unreadable"], 1)
        self.assertEqual(int(tables.texts["unreadable-count"]), 1)
        self.assertEqual([(u["Release"], u["Station"], int(u["Unconfirmed successes"]))
                          for u in rows(tables.tables, "unconfirmed")],
                         [(g["release"], g["station"], g["unconfirmedSucceeded"])
                          for g in expected["groups"] if g["unconfirmedSucceeded"]])
        self.assertEqual(sum(g["unconfirmedSucceeded"] for g in expected["groups"]), 1)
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
