"""quorvik-report over journal files made for each case: the numbers of a set of records, damaged
records, the filters, the JSON schema, the CSV and the command line."""
import csv
import datetime
import html
import io
import json
import os
import random
import re
import stat
import subprocess
import tempfile
import unittest
from unittest.mock import ANY

from report_journal import (DAY, FLASH_BEGAN, SERVER_UNIT, START_USEC, run, server_entry,
                            write_journal)

REPORT = os.environ["QUORVIK_REPORT"]
OTHER_PROGRAM = [("MESSAGE", "something else"), ("_HOSTNAME", "station-1"),
                 ("SYSLOG_IDENTIFIER", "cron")]
FLASH_BEGAN_ENTRY = [("MESSAGE_ID", FLASH_BEGAN), ("_HOSTNAME", "station-1"),
                     ("QUORVIK_RELEASE", "1.7.3"), ("QUORVIK_DEVICE_TYPE", "R7"),
                     ("QUORVIK_SERIAL_NUMBER", "1234")]
MINUTE = 60 * 1000000
FOLDER = tempfile.TemporaryDirectory(prefix="quorvik-report-test.")


class Journal:
    def __init__(self, entries, **placing):
        self.path = os.path.join(tempfile.mkdtemp(dir=FOLDER.name), "records.journal")
        write_journal(self.path, entries, **placing)

    def report(self, *arguments, expect=0, zone="UTC"):
        result = subprocess.run([REPORT, "--file", self.path, *arguments], capture_output=True,
                                env=dict(os.environ, TZ=zone), timeout=60)
        if result.returncode != expect:
            raise AssertionError("exit %d, stderr %r" % (result.returncode, result.stderr))
        return result

    def json(self, *arguments, zone="UTC"):
        result = self.report("--json", *arguments, zone=zone)
        return json.loads(result.stdout)


def group(report, release, station="station-1"):
    found = [g for g in report["groups"] if g["release"] == release and g["station"] == station]
    assert len(found) == 1, report["groups"]
    return found[0]


class RecordSetTest(unittest.TestCase):
    def test_numbers_of_record_sets(self):
        fail = "CODE FLASH PROGRAM FAILED"
        # (what, records, release -> expected fields of its group on station-1)
        cases = [
            ("one success", [run()],
             {"1.7.3": dict(runs=1, runsReachingDevice=1, succeeded=1, yield_=1.0,
                            devicesProgrammed=1, flashSecondsMedian=4.015, flashSecondsP95=4.015,
                            failures={})}),
            # A run that ended before a device was chosen did not reach one: not in the yield.
            ("a run without a device",
             [run(), run(device=None, flash=None,
                         final="THAT SERIAL NUMBER IS NOT IN THE LIST OF DEVICES FOUND")],
             {"1.7.3": dict(runs=2, runsReachingDevice=1, runsEndedBeforeDevice=1, succeeded=1,
                            yield_=1.0,
                            failures={"THAT SERIAL NUMBER IS NOT IN THE LIST OF DEVICES FOUND": 1},
                            endedBeforeDevice={
                                "THAT SERIAL NUMBER IS NOT IN THE LIST OF DEVICES FOUND": 1})}),
            # A station whose server could not start: its yield stays that of the runs that
            # reached a device, and the runs that did not stand beside it with their reason.
            ("a server that could not start",
             [run(), run(device=("R7", "0042"))]
             + [run(device=None, flash=None, final="ERROR COMMUNICATING WITH SERVER",
                    call="CoCreateInstance")] * 7,
             {"1.7.3": dict(runs=9, runsReachingDevice=2, runsEndedBeforeDevice=7, succeeded=2,
                            yield_=1.0, failures={"ERROR COMMUNICATING WITH SERVER": 7},
                            endedBeforeDevice={"ERROR COMMUNICATING WITH SERVER": 7},
                            failuresByCall={"CoCreateInstance": 7})}),
            ("failures after a device are not before one",
             [run(final="RESET REJECTED", call="ResetDevice"),
              run(device=None, flash=None, final="ERROR COMMUNICATING WITH SERVER")],
             {"1.7.3": dict(runs=2, runsReachingDevice=1, runsEndedBeforeDevice=1, yield_=0.0,
                            failures={"RESET REJECTED": 1, "ERROR COMMUNICATING WITH SERVER": 1},
                            endedBeforeDevice={"ERROR COMMUNICATING WITH SERVER": 1})}),
            ("a device programmed twice counts once, failures ranked",
             [run(flash="2.000"), run(flash="4.000"), run(final=fail, flash=None, call="FlashCode"),
              run(device=("R7", "0042"), final=fail, flash=None, call="FlashCode"),
              run(device=("R7", "0042"), final="RESET REJECTED", flash="3.000",
                  call="ResetDevice")],
             {"1.7.3": dict(runs=5, runsReachingDevice=5, succeeded=2, yield_=0.4,
                            devicesProgrammed=1, flashSecondsMedian=3.0, flashSecondsP95=4.0,
                            failures={fail: 2, "RESET REJECTED": 1},
                            failuresByCall={"FlashCode": 2, "ResetDevice": 1})}),
            # Nearest rank: of 20 values 1..20 the 95th percentile is the 19th.
            ("percentiles of twenty",
             [run(device=("R7", str(1000 + i)), flash="%d.000" % i) for i in range(20, 0, -1)],
             {"1.7.3": dict(runs=20, flashSecondsMedian=10.5, flashSecondsP95=19.0,
                            devicesProgrammed=20)}),
            # Each flash time as the record gives it, to the millisecond, up to the longest.
            ("long flashes",
             [run(device=("R7", "1001"), flash="100000.001"),
              run(device=("R7", "1002"), flash="100000.003"),
              run(device=("R7", "1003"), flash="1000000.000")],
             {"1.7.3": dict(runs=3, flashSecondsMedian=100000.003, flashSecondsP95=1000000.0)}),
            ("an even count of long flashes",
             [run(device=("R7", "1001"), flash="100000.001"),
              run(device=("R7", "1002"), flash="100000.005")],
             {"1.7.3": dict(flashSecondsMedian=100000.003, flashSecondsP95=100000.005)}),
            ("releases apart, a run before the block was validated",
             [run(), run(release="1.8.0", device=("R7", "0042")),
              run(release=None, device=None, flash=None, final="CODE BLOCK IS DAMAGED")],
             {"1.7.3": dict(runs=1), "1.8.0": dict(runs=1, succeeded=1),
              None: dict(runs=1, runsReachingDevice=0, runsEndedBeforeDevice=1, succeeded=0,
                         yield_=None, flashSecondsMedian=None,
                         endedBeforeDevice={"CODE BLOCK IS DAMAGED": 1})}),
            ("other entries are not runs and not unreadable",
             [OTHER_PROGRAM, FLASH_BEGAN_ENTRY, run()],
             {"1.7.3": dict(runs=1, succeeded=1)}),
        ]
        for what, records, expected in cases:
            with self.subTest(what):
                report = Journal(records).json()
                self.assertEqual(report["unreadable"], 0)
                self.assertEqual(len(report["groups"]), len(expected))
                for release, fields in expected.items():
                    actual = group(report, release)
                    for name, value in fields.items():
                        name = name.rstrip("_")
                        if isinstance(value, float):
                            self.assertAlmostEqual(actual[name], value, msg=name)
                        else:
                            self.assertEqual(actual[name], value, name)

    def test_devices_to_rework_and_last_release(self):
        report = Journal([
            run(device=("R7", "1111")),
            run(device=("R7", "1111"), release="1.8.0", flash=None, final="CODE FLASH PROGRAM FAILED"),
            run(device=("R7", "2222"), final="RESET REJECTED", station="station-2"),
            run(device=("R7", "3333"), final="CODE FLASH PROGRAM FAILED", flash=None),
            run(device=("R7", "3333"), release="1.8.0"),
            run(device=("R3", "1111"), flash=None, final="BOOT CODE VERSION TOO LOW FOR THIS CODE"),
        ]).json()
        rework = {(d["deviceType"], d["serialNumber"]): d for d in report["devicesToRework"]}
        self.assertEqual(sorted(rework), [("R3", "1111"), ("R7", "1111"), ("R7", "2222")])
        self.assertEqual(rework[("R7", "2222")]["station"], "station-2")
        self.assertEqual(rework[("R7", "2222")]["finalMessage"], "RESET REJECTED")
        self.assertEqual(rework[("R7", "1111")]["finalMessage"], "CODE FLASH PROGRAM FAILED")
        last = {(d["deviceType"], d["serialNumber"]): d["lastReceivedRelease"]
                for d in report["devices"]}
        # The failed 1.8.0 flash left 1.7.3 in place; a reset rejected still received the code.
        self.assertEqual(last, {("R7", "1111"): "1.7.3", ("R7", "2222"): "1.7.3",
                                ("R7", "3333"): "1.8.0", ("R3", "1111"): None})

    def test_stations_and_days(self):
        records = [(0, run()), (MINUTE, run(station="station-2", final="RESET REJECTED")),
                   (DAY, run(device=("R7", "0042"), final="CODE FLASH PROGRAM FAILED", flash=None)),
                   (DAY + MINUTE, run(device=("R7", "0043")))]
        journal = Journal(records)
        report = journal.json()
        self.assertEqual(group(report, "1.7.3")["runs"], 3)
        self.assertEqual(group(report, "1.7.3", "station-2")["yield"], 0)
        days = {(d["station"], d["day"]): (d["succeeded"], d["runsReachingDevice"])
                for d in report["stationDays"]}
        self.assertEqual(days, {("station-1", "2026-03-02"): (1, 1),
                                ("station-2", "2026-03-02"): (0, 1),
                                ("station-1", "2026-03-03"): (1, 2)})
        per_day = journal.json("--per-day")
        self.assertEqual(sorted((g["station"], g["day"], g["runs"]) for g in per_day["groups"]),
                         [("station-1", "2026-03-02", 1), ("station-1", "2026-03-03", 2),
                          ("station-2", "2026-03-02", 1)])

    def test_runs_ended_before_a_device_per_station_in_every_form(self):
        no_server = "ERROR COMMUNICATING WITH SERVER"
        damaged = "CODE BLOCK IS DAMAGED"
        records = ([(0, run(station="station-3")),
                    (MINUTE, run(station="station-3", device=("R7", "0042")))]
                   + [(2 * MINUTE + i, run(station="station-3", device=None, flash=None,
                                           final=no_server, call="CoCreateInstance"))
                      for i in range(6)]
                   + [(3 * MINUTE, run(station="station-3", release=None, device=None, flash=None,
                                       final=damaged)),
                      (DAY, run(final="RESET REJECTED"))])
        journal = Journal(records)
        report = journal.json()
        stations = {s["station"]: s for s in report["stations"]}
        self.assertEqual(sorted(stations), ["station-1", "station-3"])
        three = stations["station-3"]
        self.assertEqual((three["runs"], three["runsReachingDevice"],
                          three["runsEndedBeforeDevice"], three["succeeded"], three["yield"]),
                         (9, 2, 7, 2, 1.0))
        self.assertEqual(three["endedBeforeDevice"], {no_server: 6, damaged: 1})
        self.assertEqual(three["failures"], {no_server: 6, damaged: 1})
        self.assertEqual(stations["station-1"]["failures"], {"RESET REJECTED": 1})
        self.assertEqual(stations["station-1"]["endedBeforeDevice"], {})
        self.assertEqual({(d["station"], d["day"]): d["runsEndedBeforeDevice"]
                          for d in report["stationDays"]},
                         {("station-3", "2026-03-02"): 7, ("station-1", "2026-03-03"): 0})

        rows = list(csv.DictReader(io.StringIO(journal.report("--csv").stdout.decode())))
        self.assertEqual({(r["release"], r["station"]): int(r["runsEndedBeforeDevice"])
                          for r in rows},
                         {("", "station-3"): 1, ("1.7.3", "station-3"): 6,
                          ("1.7.3", "station-1"): 0})

        table = journal.report().stdout.decode()
        self.assertIn("ENDED BEFORE DEVICE", table.splitlines()[1])
        before = table.split("Runs ended before a device, by final message\n")[1].split("\n\n")[0]
        self.assertEqual([line.split() for line in before.splitlines()[1:]],
                         [["-", "station-3", "1"] + damaged.split(),
                          ["1.7.3", "station-3", "6"] + no_server.split()])

    def test_days_and_times_in_a_zone_whose_clocks_change(self):
        """Days of 23 and 25 hours: each record falls on its day of the zone named by TZ, or of
        UTC with --utc, and its time in JSON carries the offset that makes it one instant."""
        # (zone, the records' times in UTC, their local times, the day the report starts at
        # with --since, then per record: its local day, its UTC day)
        cases = [
            ("Europe/London", "2026-03-29",  # 00:00 GMT; from 01:00 UTC on, BST: 23 hours
             [("2026-03-28T23:59:59", "2026-03-28T23:59:59+00:00", "2026-03-28"),
              ("2026-03-29T00:00:00", "2026-03-29T00:00:00+00:00", "2026-03-29"),
              ("2026-03-29T22:59:59", "2026-03-29T23:59:59+01:00", "2026-03-29"),
              ("2026-03-29T23:00:00", "2026-03-30T00:00:00+01:00", "2026-03-30")]),
            ("Europe/London", "2026-10-25",  # 00:00 BST; 01:00 to 02:00 twice: 25 hours
             [("2026-10-24T22:59:59", "2026-10-24T23:59:59+01:00", "2026-10-24"),
              ("2026-10-24T23:00:00", "2026-10-25T00:00:00+01:00", "2026-10-25"),
              ("2026-10-25T00:30:00", "2026-10-25T01:30:00+01:00", "2026-10-25"),
              ("2026-10-25T01:30:00", "2026-10-25T01:30:00+00:00", "2026-10-25"),
              ("2026-10-25T23:59:59", "2026-10-25T23:59:59+00:00", "2026-10-25")]),
            # The clocks go from 00:00 to 01:00: the day has no midnight, and starts at 01:00.
            ("America/Santiago", "2026-09-06",
             [("2026-09-06T03:59:59", "2026-09-05T23:59:59-04:00", "2026-09-05"),
              ("2026-09-06T04:00:00", "2026-09-06T01:00:00-03:00", "2026-09-06"),
              ("2026-09-07T02:59:59", "2026-09-06T23:59:59-03:00", "2026-09-06"),
              ("2026-09-07T03:00:00", "2026-09-07T00:00:00-03:00", "2026-09-07")]),
            # The clocks go back from 00:00 to 23:00: 23:00 to 24:00 twice, 25 hours.
            ("America/Santiago", "2026-04-04",
             [("2026-04-04T02:59:59", "2026-04-03T23:59:59-03:00", "2026-04-03"),
              ("2026-04-04T03:00:00", "2026-04-04T00:00:00-03:00", "2026-04-04"),
              ("2026-04-05T02:30:00", "2026-04-04T23:30:00-03:00", "2026-04-04"),
              ("2026-04-05T03:30:00", "2026-04-04T23:30:00-04:00", "2026-04-04"),
              ("2026-04-05T04:00:00", "2026-04-05T00:00:00-04:00", "2026-04-05")]),
        ]
        for zone, since, records in cases:
            with self.subTest(zone, day=since):
                instants = [datetime.datetime.fromisoformat(utc + "+00:00") for utc, _, _ in records]
                start = int(instants[0].timestamp()) * 1000000
                journal = Journal([(int(instant.timestamp()) * 1000000 - start,
                                    run(device=("R7", str(1000 + index))))
                                   for index, instant in enumerate(instants)], start_usec=start)
                for arguments, times, days in [
                        ((), [local for _, local, _ in records],
                         [day for _, _, day in records]),
                        (("--utc",), [utc + "+00:00" for utc, _, _ in records],
                         [utc[:10] for utc, _, _ in records])]:
                    report = journal.json("--per-day", *arguments, zone=zone)
                    self.assertEqual([d["time"] for d in report["devices"]], times, arguments)
                    self.assertEqual({g["day"]: g["runs"] for g in report["groups"]},
                                     {day: days.count(day) for day in days}, arguments)
                    bounded = journal.json("--since", since, *arguments, zone=zone)
                    self.assertEqual(bounded["groups"][0]["runs"],
                                     sum(day >= since for day in days), arguments)

    def test_filters(self):
        records = [(0, run()), (MINUTE, run(station="station-2", device=("R7", "0042"))),
                   (DAY, run(release="1.8.0", device=("R7", "0043"))),
                   (2 * DAY, run(device=("R3", "0042"), final="RESET REJECTED",
                                 _EXE="/usr/bin/quorvik"))]
        journal = Journal(records)
        cases = [
            ([], 4),
            (["--since", "2026-03-03"], 2),
            (["--until", "2026-03-03"], 2),
            (["--since", "2026-03-02 00:01", "--until", "2026-03-03 00:00:01"], 2),
            (["--since", "@%d" % ((START_USEC + DAY) // 1000000)], 2),
            (["--release", "1.8.0"], 1),
            (["--release", "1.8.0", "--release", "1.7.3"], 4),
            (["--station", "station-2"], 1),
            (["--serial-number", "0042"], 2),
            (["--serial-number", "0042", "--station", "station-1"], 1),
            (["--station", "nowhere"], 0),
            # Only the journal sets _EXE: a record another program sends cannot claim it.
            (["--exe", "/usr/bin/quorvik"], 1),
        ]
        for arguments, runs in cases:
            with self.subTest(arguments):
                report = journal.json(*arguments)
                self.assertEqual(sum(g["runs"] for g in report["groups"]), runs)


GROUP = "3f0c5a4e-9b1d-4c2a-8e7f-0a1b2c3d4e5f"
INTERRUPTED = "interrupted during the flash"
NO_SERVER = "ERROR COMMUNICATING WITH SERVER"


def flash_began(group=GROUP, release="1.7.3", serial="1234"):
    return [("MESSAGE_ID", FLASH_BEGAN), ("_HOSTNAME", "station-1"),
            ("SYSLOG_IDENTIFIER", "quorvik"), ("QUORVIK_RELEASE", release),
            ("QUORVIK_DEVICE_TYPE", "R7"), ("QUORVIK_SERIAL_NUMBER", serial),
            ("QUORVIK_GROUP_UUID", group)]


def server_flash(outcome, group=GROUP, serial="1234"):
    """The programming server's entry of what a flash left in its device."""
    return server_entry(group, serial=serial, outcome=outcome)


class PairingTest(unittest.TestCase):
    """The flash's entries of a run, its run's end and the server's word on its device are
    paired by their group: a flash begun whose run never ended is a run interrupted during it."""

    def test_flashes_runs_and_the_servers_word_paired_by_group(self):
        before = (0, run(release="1.7.0", flash="4.000"))
        cut_off = run(final=NO_SERVER, flash=None, call="ProgramCodeFlash",
                      QUORVIK_GROUP_UUID=GROUP)
        # (what, entries, the 1.7.3 group's counts, the device's latest final message (None: not
        # to rework), the release it holds, and whether that is known)
        cases = [
            ("a flash begun and no run's end",
             [before, (MINUTE, flash_began())],
             dict(runs=1, runsReachingDevice=1, succeeded=0, failures={INTERRUPTED: 1}),
             INTERRUPTED, None, False),
            ("a flash begun and its run's end",
             [before, (MINUTE, flash_began()), (2 * MINUTE, run(QUORVIK_GROUP_UUID=GROUP))],
             dict(runs=1, succeeded=1, failures={}), None, "1.7.3", True),
            ("a run's end read before its flash's entry",
             [before, (2 * MINUTE, run(QUORVIK_GROUP_UUID=GROUP)), (MINUTE, flash_began())],
             dict(runs=1, succeeded=1, failures={}), None, "1.7.3", True),
            ("a flash's entry read after a run of another group",
             [before, (MINUTE, flash_began()),
              (2 * MINUTE, run(QUORVIK_GROUP_UUID="00000000-0000-4000-8000-000000000001"))],
             dict(runs=2, succeeded=1, failures={INTERRUPTED: 1}), None, "1.7.3", True),
            # The station went down: the bus first, so that the run lost its server while the
            # server finished writing the device and stopped without its reset.
            ("the server stopped without the reset of a run that lost it",
             [before, (MINUTE, flash_began()), (2 * MINUTE, cut_off),
              (3 * MINUTE, server_flash("written")),
              (4 * MINUTE, server_flash("written-not-reset"))],
             dict(runs=1, succeeded=0, failures={NO_SERVER: 1}), NO_SERVER, "1.7.3", True),
            ("only the server's stop without the reset",
             [before, (MINUTE, flash_began()), (2 * MINUTE, cut_off),
              (4 * MINUTE, server_flash("written-not-reset"))],
             dict(runs=1, failures={NO_SERVER: 1}), NO_SERVER, "1.7.3", True),
            ("a run that lost its server, without the server's word",
             [before, (MINUTE, flash_began()), (2 * MINUTE, cut_off)],
             dict(runs=1, failures={NO_SERVER: 1}), NO_SERVER, "1.7.0", True),
            ("an interrupted flash the server finished",
             [before, (MINUTE, flash_began()), (2 * MINUTE, server_flash("written"))],
             dict(runs=1, failures={INTERRUPTED: 1}), INTERRUPTED, "1.7.3", True),
            ("an interrupted flash the server cut short",
             [before, (MINUTE, flash_began()), (2 * MINUTE, server_flash("cut-short"))],
             dict(runs=1, failures={INTERRUPTED: 1}), INTERRUPTED, None, False),
            ("the server's word on a flash whose run completed it",
             [before, (MINUTE, flash_began()), (2 * MINUTE, server_flash("write-failed")),
              (2 * MINUTE, server_flash("written")),
              (2 * MINUTE, server_entry(GROUP, reset="accepted")),
              (3 * MINUTE, run(QUORVIK_GROUP_UUID=GROUP))],
             dict(runs=1, succeeded=1), None, "1.7.3", True),
        ]
        for what, entries, counts, final, held, known in cases:
            with self.subTest(what):
                report = Journal(entries).json()
                self.assertEqual(report["unreadable"], 0)
                actual = group(report, "1.7.3")
                for name, value in counts.items():
                    self.assertEqual(actual[name], value, name)
                rework = {d["serialNumber"]: d["finalMessage"] for d in report["devicesToRework"]}
                self.assertEqual(rework.get("1234"), final)
                device = [d for d in report["devices"] if d["serialNumber"] == "1234"]
                self.assertEqual((device[0]["lastReceivedRelease"], device[0]["lastReceivedKnown"]),
                                 (held, known))

    def test_the_servers_word_is_read_under_the_filters_of_a_run(self):
        # The server's entries name no release and come from another program.
        journal = Journal([flash_began(), run(final=NO_SERVER, flash=None, call="ProgramCodeFlash",
                                              QUORVIK_GROUP_UUID=GROUP),
                           server_flash("written"), server_flash("written", serial="0042")])
        for filters in (["--release", "1.7.3"], ["--serial-number", "1234"],
                        ["--station", "station-1"]):
            with self.subTest(filters=filters):
                devices = journal.json(*filters)["devices"]
                self.assertEqual([(d["serialNumber"], d["lastReceivedRelease"]) for d in devices],
                                 [("1234", "1.7.3")])

    def test_an_interrupted_run_in_every_form(self):
        journal = Journal([flash_began(), run(device=("R7", "0042"))])
        self.assertEqual(journal.json("--per-day")["groups"][0]["failures"], {INTERRUPTED: 1})
        table = journal.report().stdout.decode()
        self.assertRegex(table, r"1\.7\.3 +station-1 +2 +2 +0 +1 ")
        self.assertRegex(table, r"R7 +1234 +station-1 .* 1\.7\.3 +%s" % INTERRUPTED)
        self.assertRegex(table, r"R7 +1234 +unknown ")
        rows = list(csv.DictReader(io.StringIO(journal.report("--csv").stdout.decode())))
        self.assertEqual((rows[0]["runs"], rows[0]["succeeded"]), ("2", "1"))
        page = os.path.join(tempfile.mkdtemp(dir=FOLDER.name), "page.html")
        journal.report("--html", page)
        with open(page, encoding="utf-8") as text:
            self.assertIn("<td>%s</td>" % INTERRUPTED, text.read())

    def test_a_run_whose_end_is_not_counted_left_no_interrupted_flash(self):
        journal = Journal([(0, flash_began()), (2 * MINUTE, run(QUORVIK_GROUP_UUID=GROUP))])
        report = journal.json("--until", "2026-03-02 00:01", "--utc")
        self.assertEqual(report["groups"], [])
        damaged = run(exit_code="x", QUORVIK_GROUP_UUID=GROUP)
        report = Journal([flash_began(), damaged]).json()
        self.assertEqual((report["groups"], report["unreadable"]), ([], 1))

    def test_runs_of_one_device_at_one_time_give_one_answer_in_either_order(self):
        # One reader, which reads the files by name: either run comes first.
        def one_core():
            os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
        runs = [run(release="1.7.3"), run(release="1.8.0", final="RESET REJECTED")]
        answers = []
        for names in (("a", "b"), ("b", "a")):
            folder = tempfile.mkdtemp(dir=FOLDER.name)
            for name, fields in zip(names, runs):
                write_journal(os.path.join(folder, name + ".journal"), [(0, fields)])
            result = subprocess.run([REPORT, "--directory", folder, "--json"], capture_output=True,
                                    timeout=60, check=True, preexec_fn=one_core)
            answers.append(json.loads(result.stdout)["devices"])
        self.assertEqual(answers[0], answers[1])
        self.assertEqual((answers[0][0]["finalMessage"], answers[0][0]["lastReceivedRelease"]),
                         ("RESET REJECTED", "1.8.0"))

    def test_a_runs_entries_in_several_files_count_as_in_one(self):
        # The files are read together, so a run's entries in several reach the pairing in any
        # order: as a station's operator's and system's files, or a file ended between them.
        def story(index, *told, ended=True, **run_fields):
            group_, serial = "3f0c5a4e-9b1d-4c2a-8e7f-%012x" % index, "%04d" % index
            entries = [flash_began(group_, serial=serial)]
            entries += [server_entry(group_, serial=serial, **fields) for fields in told]
            if ended:
                entries.append(run(device=("R7", serial), QUORVIK_GROUP_UUID=group_,
                                   **run_fields))
            return entries
        lost = dict(final=NO_SERVER, flash=None, call="ProgramCodeFlash")
        stories = []
        for index in range(0, 400, 8):
            stories += [
                story(index, dict(outcome="written"), dict(reset="accepted")),
                story(index + 1, dict(outcome="written"), dict(reset="refused"),
                      final="RESET REJECTED"),
                story(index + 2, dict(outcome="written"), ended=False),
                story(index + 3, dict(outcome="cut-short"), ended=False),
                story(index + 4, dict(outcome="written-not-reset"), **lost),
                story(index + 5, **lost),
                story(index + 6, dict(status="0x0103"), flash=None, final="CODE FLASH PROGRAM FAILED",
                      call="ProgramCodeFlash", QUORVIK_DEVICE_STATUS="0x0103"),
                [run(device=("R7", "%04d" % (index + 7)))],
            ]
        entries = [(index * MINUTE + step, fields) for index, told in enumerate(stories)
                   for step, fields in enumerate(told)]
        one = Journal(entries, confirm=False).json()
        self.assertEqual(group(one, "1.7.3")["failures"],
                         {INTERRUPTED: 100, NO_SERVER: 100, "RESET REJECTED": 50,
                          "CODE FLASH PROGRAM FAILED": 50})
        chance = random.Random(3)
        folder = tempfile.mkdtemp(dir=FOLDER.name)
        files = [[] for _ in range(7)]
        for entry in entries:
            files[chance.randrange(len(files))].append(entry)
        for index, placed in enumerate(files):
            write_journal(os.path.join(folder, "part-%d.journal" % index), placed, confirm=False)
        for _ in range(3):
            result = subprocess.run([REPORT, "--directory", folder, "--json"], capture_output=True,
                                    env=dict(os.environ, TZ="UTC"), timeout=60, check=True)
            self.assertEqual(json.loads(result.stdout), one)


class ConfirmationTest(unittest.TestCase):
    """A run that tells of success counts only when its station's own server logged its flash
    written and its reset accepted: any program may send the tool's entries, but the unit and the
    transport of the server's are the journal's own fields. A run that tells of failure counts
    whatever the server logged: it can only lower the yield."""
    MACHINE = "11111111aaaaaaaaaaaaaaaaaaaaaaaa"
    OTHER = "22222222bbbbbbbbbbbbbbbbbbbbbbbb"

    def station_journal(self, forged, unit=SERVER_UNIT):
        """station-1's journal: a real success and a real failure of 1.7.3, each with its flash's
        entry and the server's entries of its group, from its unit, in the order a station logs
        them, and the forged entries given."""
        def real(group, serial, reset, **fields):
            return ([flash_began(group, serial=serial) + [("_MACHINE_ID", self.MACHINE)]]
                    + self.served(group, serial, dict(unit=unit, outcome="written"),
                                  dict(unit=unit, reset=reset))
                    + [run(device=("R7", serial), _MACHINE_ID=self.MACHINE,
                           QUORVIK_GROUP_UUID=group, **fields)])
        entries = (real("00000000-0000-4000-8000-00000000000a", "1234", "accepted")
                   + real("00000000-0000-4000-8000-00000000000b", "0042", "refused",
                          final="RESET REJECTED")
                   + [run(device=None, flash=None, final="ERROR COMMUNICATING WITH SERVER",
                          _MACHINE_ID=self.MACHINE)]
                   + forged)
        return Journal(entries, confirm=False)

    def served(self, group, serial, *entries):
        """The server's entries of the group on station-1, each of the fields given."""
        return [server_entry(group, serial=serial, **dict(dict(machine=self.MACHINE), **fields))
                for fields in entries]

    def forged(self, *entries, in_order=False, **server):
        """A success of device 0042, and the entries of its group as a server's of its flash
        written and its reset accepted, each with the fields given: after the run's end, or, in
        order, between its flash's entry and its end, as a station logs them."""
        success = run(device=("R7", "0042"), _MACHINE_ID=self.MACHINE, QUORVIK_GROUP_UUID=GROUP)
        served = self.served(GROUP, "0042", *(entries or (dict(outcome="written", **server),
                                                          dict(reset="accepted", **server))))
        if in_order:
            return ([flash_began(serial="0042") + [("_MACHINE_ID", self.MACHINE)]] + served
                    + [success])
        return [success] + served

    def test_forged_successes_are_shown_apart_and_not_counted(self):
        # The device of each forged success, 0042, is to rework: its latest run the server
        # confirms is the real one whose reset its device refused.
        cases = [
            ("no server's entry of its group", self.forged()[:1]),
            ("no group at all", [run(device=("R7", "0042"), _MACHINE_ID=self.MACHINE)]),
            ("a flash's entry and no server's entry of its group",
             self.forged(dict(), in_order=True)[:1] + self.forged()[:1]),
            ("a server's entries on another machine than the flash's and the run's",
             [flash_began(serial="0042") + [("_MACHINE_ID", self.MACHINE)]]
             + self.served(GROUP, "0042", dict(outcome="written", machine=self.OTHER),
                           dict(reset="accepted", machine=self.OTHER))
             + self.forged()[:1]),
        ]
        for in_order in (False, True):
            cases += [(what + (", in order" if in_order else ""), make(in_order)) for what, make in [
                ("entries from a user's unit",
                 lambda o: self.forged(unit="user@1000.service", in_order=o)),
                ("entries of the server's unit on another machine",
                 lambda o: self.forged(machine=self.OTHER, in_order=o)),
                ("entries of the server's unit under another host name",
                 lambda o: self.forged(station="station-2", in_order=o)),
                ("entries the server's unit wrote to its standard output",
                 lambda o: self.forged(transport="stdout", in_order=o)),
                # The tool run with a library preloaded against the real server: its record
                # tells what the library makes it.
                ("a success whose device refused its reset",
                 lambda o: self.forged(dict(outcome="written"), dict(reset="refused"), in_order=o)),
                ("a success whose device was reset and never flashed",
                 lambda o: self.forged(dict(reset="accepted"), in_order=o)),
                ("a success whose flash the server cut short",
                 lambda o: self.forged(dict(outcome="cut-short"), dict(reset="accepted"),
                                       in_order=o)),
            ]]
        for what, forged in cases:
            with self.subTest(what):
                journal = self.station_journal(forged)
                report = journal.json()
                counted = group(report, "1.7.3")
                self.assertEqual((counted["runs"], counted["runsReachingDevice"],
                                  counted["succeeded"], counted["yield"],
                                  counted["devicesProgrammed"], counted["unconfirmedSucceeded"]),
                                 (3, 2, 1, 0.5, 1, 1))
                station = report["stations"][0]
                self.assertEqual((station["runsReachingDevice"], station["unconfirmedSucceeded"]),
                                 (2, 1))
                self.assertEqual([(d["serialNumber"], d["finalMessage"])
                                  for d in report["devicesToRework"]],
                                 [("0042", "RESET REJECTED")])
                self.assertRegex(journal.report().stderr.decode(),
                                 "warning: 1 run that told of success is not confirmed by its "
                                 "station's programming server %s" % SERVER_UNIT)
                # The forged run does not count toward the bar either.
                self.assertRegex(journal.report("--require-runs", "3", expect=3).stderr.decode(),
                                 "bar not met: 2 runs reached a device")

    def test_failures_count_whatever_the_server_logged(self):
        # A run that fails before its flash call leaves no entry of the server's of its group,
        # nor does one an outsider forges: either only lowers the yield.
        cases = [
            ("a device not opened", run(device=("R7", "0077"), flash=None,
                                        final="CANNOT OPEN DEVICE", call="OpenDevice",
                                        _MACHINE_ID=self.MACHINE, QUORVIK_GROUP_UUID=GROUP)),
            ("a key refused, no group", run(device=("R7", "0077"), flash=None,
                                            final="KEY REFUSED", call="SetKey",
                                            _MACHINE_ID=self.MACHINE)),
            ("a flash begun and never ended", flash_began(serial="0077")
             + [("_MACHINE_ID", self.MACHINE)]),
        ]
        for what, failure in cases:
            with self.subTest(what):
                journal = self.station_journal([failure])
                report = journal.json()
                counted = group(report, "1.7.3")
                self.assertEqual((counted["runs"], counted["runsReachingDevice"],
                                  counted["succeeded"], counted["devicesProgrammed"],
                                  counted["unconfirmedSucceeded"]), (4, 3, 1, 1, 0))
                self.assertAlmostEqual(counted["yield"], 1 / 3)
                self.assertEqual(sorted(d["serialNumber"] for d in report["devicesToRework"]),
                                 ["0042", "0077"])
                self.assertNotIn("warning", journal.report().stderr.decode())

    def test_unconfirmed_runs_in_every_form(self):
        journal = self.station_journal(self.forged()[:1])
        table = journal.report().stdout.decode()
        self.assertRegex(table, r"\n +1\.7\.3 +station-1 +3 +2 +1 +1 +50\.0% ")
        apart = table.split("Successes their station's server does not confirm")[1]
        self.assertEqual([line.split() for line in apart.split("\n\n")[0].splitlines()[2:]],
                         [["1.7.3", "station-1", "1"]])
        self.assertIn("Warning: 1 run that told of success is not confirmed", table)
        rows = list(csv.DictReader(io.StringIO(journal.report("--csv").stdout.decode())))
        self.assertEqual([(r["runs"], r["succeeded"], r["unconfirmedSucceeded"]) for r in rows],
                         [("3", "1", "1")])
        page = os.path.join(tempfile.mkdtemp(dir=FOLDER.name), "page.html")
        journal.report("--html", page)
        with open(page, encoding="utf-8") as text:
            self.assertRegex(text.read(), r'<table id="unconfirmed">\n<tr>.*</tr>\n<tr><td>1\.7\.3</td>'
                                          r'<td>station-1</td><td class="n">1</td></tr>')

    def test_the_servers_entry_in_another_file(self):
        # An operator's runs go to a journal file of her account, the server's to the system's;
        # the report reads the files by name, so either may come first.
        tool = [run(QUORVIK_GROUP_UUID=GROUP), run(device=("R7", "0042"))]
        for system in ("system", "zz-system"):
            with self.subTest(system=system):
                folder = tempfile.mkdtemp(dir=FOLDER.name)
                write_journal(os.path.join(folder, "user-1000.journal"), tool, confirm=False)
                write_journal(os.path.join(folder, system + ".journal"),
                              [server_entry(GROUP, outcome="written"),
                               server_entry(GROUP, reset="accepted")], confirm=False)
                result = subprocess.run([REPORT, "--directory", folder, "--json"],
                                        capture_output=True, timeout=60, check=True)
                counted = group(json.loads(result.stdout), "1.7.3")
                self.assertEqual((counted["runsReachingDevice"], counted["succeeded"],
                                  counted["unconfirmedSucceeded"]), (1, 1, 1))

    def test_a_server_under_another_unit_is_named(self):
        journal = self.station_journal([], unit="programming.service")
        counted = group(journal.json(), "1.7.3")
        self.assertEqual((counted["runsReachingDevice"], counted["unconfirmedSucceeded"]), (1, 1))
        counted = group(journal.json("--server-unit", "programming.service"), "1.7.3")
        self.assertEqual((counted["runsReachingDevice"], counted["unconfirmedSucceeded"]), (2, 0))


class StationTest(unittest.TestCase):
    ONE = "11111111aaaaaaaaaaaaaaaaaaaaaaaa"
    TWO = "22222222bbbbbbbbbbbbbbbbbbbbbbbb"

    def test_a_station_is_a_machine_shown_by_its_host_name(self):
        one, two = self.ONE, self.TWO
        # (what, records, (station, machineId) -> runs, whether a host name is on two machines)
        cases = [
            ("two machines of one host name, as from one cloned image",
             [run(_MACHINE_ID=one), run(_MACHINE_ID=two), run(_MACHINE_ID=two)],
             {("station-1 (machine 11111111)", one): 1, ("station-1 (machine 22222222)", two): 2},
             True),
            ("one machine", [run(_MACHINE_ID=one), run(_MACHINE_ID=one)],
             {("station-1", one): 2}, False),
            ("host names of their own", [run(_MACHINE_ID=one), run(station="s-2", _MACHINE_ID=two)],
             {("station-1", one): 1, ("s-2", two): 1}, False),
            ("records without a machine id", [run(), run()], {("station-1", None): 2}, False),
            ("a machine and records without a machine id", [run(_MACHINE_ID=one), run()],
             {("station-1 (machine 11111111)", one): 1, ("station-1 (no machine id)", None): 1},
             True),
        ]
        for what, records, stations, shared in cases:
            with self.subTest(what):
                report = Journal(records).json()
                self.assertEqual({(g["station"], g["machineId"]): g["runs"]
                                  for g in report["groups"]}, stations)
                self.assertEqual({(d["station"], d["machineId"]): d["runs"]
                                  for d in report["stationDays"]}, stations)
                told = [w for w in report["warnings"] if "station-1" in w]
                self.assertEqual(len(told), 1 if shared else 0, report["warnings"])
                if shared:
                    self.assertIn("the host name station-1 is on more than one machine", told[0])

    def test_every_form_tells_the_machines_of_one_host_name_apart(self):
        journal = Journal([
            run(_MACHINE_ID=self.ONE, device=("R7", "0001"), final="RESET REJECTED"),
            run(_MACHINE_ID=self.TWO, device=("R7", "0002")),
            run(station="station-2", _MACHINE_ID="3" * 32, device=("R7", "0003")),
            run(_MACHINE_ID=self.TWO, exit_code="x")])
        names = ["station-1 (machine 11111111)", "station-1 (machine 22222222)"]
        # The filter by host name takes every machine of that name.
        report = journal.json("--station", "station-1")
        self.assertEqual([g["station"] for g in report["groups"]], names)
        self.assertEqual(report["devicesToRework"][0]["station"], names[0])
        self.assertEqual(report["devicesToRework"][0]["machineId"], self.ONE)
        self.assertEqual(report["unreadableRecords"][0]["station"], names[1])
        rows = list(csv.DictReader(io.StringIO(journal.report("--csv").stdout.decode())))
        self.assertEqual([row["station"] for row in rows], names + ["station-2"])
        table = journal.report().stdout.decode()
        for name in names:
            self.assertIn(name, table)
        self.assertIn("Warning: the host name station-1 is on more than one machine", table)


class DamagedRecordTest(unittest.TestCase):
    def test_damaged_records_are_counted_and_named(self):
        good = run()
        cases = [
            ("QUORVIK_FINAL_MESSAGE is missing", run(final=None, exit_code=1)),
            ("QUORVIK_EXIT_CODE is missing", run(exit_code="")),
            ("_HOSTNAME is missing", [f for f in good if f[0] != "_HOSTNAME"]),
            ("QUORVIK_EXIT_CODE is not a number", run(exit_code="one")),
            ("QUORVIK_EXIT_CODE is not a number", run(exit_code=256)),
            ("QUORVIK_EXIT_CODE is not a number", run(exit_code=-1)),
            ("QUORVIK_FLASH_SECONDS is not a number of seconds", run(flash="4,015")),
            ("QUORVIK_FLASH_SECONDS is not a number of seconds", run(flash="fast")),
            ("QUORVIK_FLASH_SECONDS is more than 1000000 seconds", run(flash="1000000.001")),
            ("QUORVIK_FLASH_SECONDS is more than 1000000 seconds",
             run(flash="1" + "0" * 39 + ".000")),
            ("QUORVIK_SERIAL_NUMBER is not a number", run(device=("R7", "12a4"))),
            ("QUORVIK_SERIAL_NUMBER is missing",
             [f for f in good if f[0] != "QUORVIK_SERIAL_NUMBER"]),
            ("QUORVIK_FINAL_MESSAGE and QUORVIK_EXIT_CODE disagree", run(exit_code=1)),
            ("QUORVIK_FINAL_MESSAGE and QUORVIK_EXIT_CODE disagree",
             run(final="RESET REJECTED", exit_code=0)),
            ("a successful run names no device", run(device=None)),
            ("QUORVIK_FINAL_MESSAGE appears more than once",
             good + [("QUORVIK_FINAL_MESSAGE", "RESET REJECTED")]),
        ]
        for reason, record in cases:
            with self.subTest(reason, record=record):
                report = Journal([run(), record, run(device=("R7", "0042"))]).json()
                self.assertEqual(report["unreadable"], 1)
                self.assertEqual(len(report["unreadableRecords"]), 1)
                named = report["unreadableRecords"][0]
                self.assertIn(reason, named["reason"])
                self.assertTrue(named["cursor"].startswith("s="))
                self.assertEqual(named["time"], "2026-03-02T00:01:00+00:00")
                self.assertEqual(sum(g["runs"] for g in report["groups"]), 2)
                table = Journal([record]).report().stdout.decode()
                self.assertIn("Unreadable run records: 1", table)

    def test_odd_bytes_of_a_device_type(self):
        journal = Journal([run(device=(b"R\x1b]0;x\x07\xff", "1234"), final="RESET REJECTED")])
        report = journal.json()
        self.assertEqual(report["devicesToRework"][0]["deviceType"], "R\\x1B]0;x\\x07\\xFF")
        table = journal.report().stdout
        self.assertNotIn(b"\x1b", table)
        self.assertIn(b"R\\x1B]0;x\\x07\\xFF", table)

    def test_texts_that_differ_only_in_odd_bytes_stay_apart_in_json(self):
        # (bytes of the record, runs with it, the JSON's text): a byte that is not UTF-8, a
        # control character and a backslash are \xNN, so that no two texts meet.
        texts = [(b"FAILED \xff", 3, "FAILED \\xFF"), (b"FAILED \xfe", 2, "FAILED \\xFE"),
                 ("FAILED \\xFF", 1, "FAILED \\x5CxFF"), (b"FAILED \x07", 1, "FAILED \\x07"),
                 (b"FAILED \xc2\x85", 1, "FAILED \\xC2\\x85"),
                 ("FAILED \u00e9", 1, "FAILED \u00e9")]
        # (field, a record with the text, what the JSON counts by that field: runs, or devices)
        cases = [
            ("final message", lambda text: run(final=text, flash=None),
             lambda report: report["failures"]),
            ("failing call", lambda text: run(final="RESET REJECTED", call=text),
             lambda report: report["failuresByCall"]),
            ("station", lambda text: run(station=text),
             lambda report: {g["station"]: g["runs"] for g in report["groups"]}),
            ("release", lambda text: run(release=text),
             lambda report: {g["release"]: g["runs"] for g in report["groups"]}),
            ("device type", lambda text: run(device=(text, "1234")),
             lambda report: {d["deviceType"]: 1 for d in report["devices"]}),
        ]
        for field, record, counted in cases:
            with self.subTest(field):
                records = [record(text) for text, runs, _ in texts for _ in range(runs)]
                report = Journal(records).json()
                self.assertEqual(report["unreadable"], 0)
                per_run = field != "device type"
                expected = {shown: runs if per_run else 1 for _, runs, shown in texts}
                self.assertEqual(counted(report), expected)


class OutputTest(unittest.TestCase):
    def test_empty_journal_gives_an_empty_report(self):
        for entries in ([], [OTHER_PROGRAM, FLASH_BEGAN_ENTRY]):
            with self.subTest(entries=len(entries)):
                journal = Journal(entries) if entries else None
                if journal is None:
                    folder = tempfile.mkdtemp(dir=FOLDER.name)
                    result = subprocess.run([REPORT, "--directory", folder, "--json"],
                                            capture_output=True, timeout=60)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    report = json.loads(result.stdout)
                else:
                    report = journal.json()
                self.assertEqual(report["groups"], [])
                self.assertEqual(report["devicesToRework"], [])
                self.assertEqual(report["unreadable"], 0)

    def test_an_empty_report_says_why(self):
        empty = tempfile.mkdtemp(dir=FOLDER.name)
        with open(os.path.join(empty, "notes.txt"), "w") as other:
            other.write("not a journal\n")
        journal = Journal([run()])
        cases = [
            ("a folder without journal files", ["--directory", empty], "no journal files in " + empty),
            ("a filter that matches nothing", ["--file", journal.path, "--station", "prod-9"],
             "no run record matches"),
            ("a journal without run records", ["--file", Journal([OTHER_PROGRAM]).path],
             "no run records"),
        ]
        for what, arguments, told in cases:
            with self.subTest(what):
                result = subprocess.run([REPORT, *arguments, "--json"], capture_output=True,
                                        timeout=60)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(told, result.stderr.decode())
                self.assertEqual(json.loads(result.stdout)["warnings"],
                                 [result.stderr.decode().split("warning: ", 1)[1].rstrip("\n")])
                table = subprocess.run([REPORT, *arguments], capture_output=True, timeout=60)
                self.assertIn("Warning: " + told, table.stdout.decode())
        self.assertNotIn("warning", journal.report().stderr.decode())

    def test_json_schema(self):
        report = Journal([run(), run(final="RESET REJECTED", call="ResetDevice"),
                          run(exit_code="x")]).json()
        self.assertEqual(report["schema"], 1)
        types = {"release": (str, type(None)), "station": str, "machineId": (str, type(None)),
                 "runs": int, "runsReachingDevice": int, "runsEndedBeforeDevice": int,
                 "succeeded": int, "yield": (float, int, type(None)), "devicesProgrammed": int,
                 "failures": dict, "failuresByCall": dict, "endedBeforeDevice": dict,
                 "flashSecondsMedian": (float, int, type(None)),
                 "flashSecondsP95": (float, int, type(None)), "unconfirmedSucceeded": int}
        for g in report["groups"]:
            self.assertEqual(set(g), set(types))
            for name, kind in types.items():
                self.assertIsInstance(g[name], kind, name)
            self.assertTrue(0 <= g["yield"] <= 1)
            self.assertTrue(all(isinstance(n, int) for n in g["failures"].values()))
        rework_fields = {"deviceType", "serialNumber", "station", "machineId", "finalMessage",
                         "time", "release", "succeeded", "lastReceivedRelease",
                         "lastReceivedKnown"}
        self.assertEqual(set(report["devicesToRework"][0]), rework_fields)
        self.assertEqual(set(report["devices"][0]), rework_fields)
        self.assertEqual(set(report["unreadableRecords"][0]), {"time", "station", "cursor", "reason"})
        self.assertIsInstance(report["unreadable"], int)
        self.assertEqual(report["warnings"], [])
        self.assertEqual(set(report["stations"][0]),
                         {"station", "machineId", "runs", "runsReachingDevice",
                          "runsEndedBeforeDevice", "succeeded", "yield", "failures",
                          "endedBeforeDevice", "unconfirmedSucceeded"})
        for name in ("stationDays", "failures", "failuresByCall"):
            self.assertIn(name, report)

    def test_csv_holds_the_numbers_of_the_json(self):
        journal = Journal([run(), run(final="RESET REJECTED"), run(release="1.8.0",
                                                                   station='odd,"name"')])
        report = journal.json()
        rows = list(csv.DictReader(io.StringIO(journal.report("--csv").stdout.decode())))
        self.assertEqual(len(rows), len(report["groups"]))
        for row, g in zip(rows, report["groups"]):
            self.assertEqual(row["release"], g["release"])
            self.assertEqual(row["station"], g["station"])
            for name in ("runs", "runsReachingDevice", "runsEndedBeforeDevice", "succeeded",
                         "devicesProgrammed"):
                self.assertEqual(int(row[name]), g[name], name)
            self.assertAlmostEqual(float(row["yield"]), g["yield"], places=4)
            self.assertAlmostEqual(float(row["flashSecondsMedian"]), g["flashSecondsMedian"])
            self.assertEqual(int(row["failures"]), sum(g["failures"].values()))

    def test_csv_cells_that_a_spreadsheet_would_run_are_guarded(self):
        # (release, station, the cells as the CSV holds them): a cell that starts with what a
        # spreadsheet takes for a formula, or with the quote of the guard, gets a leading quote
        # and is quoted; a tab or carriage return is \x09 or \x0D already.
        cases = [
            ("1.7.3", "=1+1", "1.7.3", '"\'=1+1"'),
            ("1.7.3", "+SUM(A1:A9)", "1.7.3", '"\'+SUM(A1:A9)"'),
            ("1.7.3", "-2+3", "1.7.3", '"\'-2+3"'),
            ("1.7.3", "@SUM(A1)", "1.7.3", '"\'@SUM(A1)"'),
            ("1.7.3", "'quoted", "1.7.3", '"\'\'quoted"'),
            ("1.7.3", '=HYPERLINK("x")', "1.7.3", '"\'=HYPERLINK(""x"")"'),
            ("1.7.3", "\tstation", "1.7.3", "\\x09station"),
            ("1.7.3", "\rstation", "1.7.3", "\\x0Dstation"),
            ("1.7.3", "station=1", "1.7.3", "station=1"),
            ("=cmd|' /C calc'!A0", "station-1", '"\'=cmd|\' /C calc\'!A0"', "station-1"),
        ]
        journal = Journal([run(release=release, station=station)
                           for release, station, _, _ in cases])
        lines = journal.report("--csv").stdout.decode().split("\r\n")
        for release, station, release_cell, station_cell in cases:
            with self.subTest(release=release, station=station):
                row = release_cell + "," + station_cell + ","
                self.assertEqual([line for line in lines if line.startswith(row)], [ANY], lines)
    def test_usage_errors(self):
        journal = Journal([run()])
        cases = [["--bogus"], ["--json", "--csv"], ["--since"], ["--since", "yesterday"],
                 ["--until", "yesterday", "--utc"],
                 ["--since", "2026-03-03", "--until", "2026-03-02"],
                 ["--directory", "/tmp", "--file", journal.path], ["--server-unit", "vorlane-sim"],
                 ["--server-unit", ".service"]]
        for arguments in cases:
            with self.subTest(arguments):
                result = journal.report(*arguments, expect=2)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)

    def test_the_page_is_staged_under_a_name_of_its_own(self):
        """A folder another account may write, where it has put something at the names a writer
        of fixed names would use: the page still arrives whole, and nothing else is touched."""
        journal = Journal([run()])

        def link_to_victim(folder, name):
            os.symlink(os.path.join(folder, "victim"), os.path.join(folder, name))

        def fifo(folder, name):
            os.mkfifo(os.path.join(folder, name))
            # A reader keeps a writer that opens the pipe from hanging, so that what it does
            # shows as the page's file being a pipe afterwards.
            return os.open(os.path.join(folder, name), os.O_RDONLY | os.O_NONBLOCK)

        cases = [
            ("a link at the page's temporary", "page.html.partial", link_to_victim),
            ("a pipe at the page's temporary", "page.html.partial", fifo),
            ("a folder at the page's temporary", "page.html.partial",
             lambda folder, name: os.mkdir(os.path.join(folder, name))),
            ("a link at the page itself", "page.html", link_to_victim),
        ]
        for what, name, plant in cases:
            with self.subTest(what):
                folder = tempfile.mkdtemp(dir=FOLDER.name)
                victim = os.path.join(folder, "victim")
                with open(victim, "w") as file:
                    file.write("root only\n")
                reader = plant(folder, name)
                try:
                    journal.report("--html", os.path.join(folder, "page.html"))
                finally:
                    if reader is not None:
                        os.close(reader)
                with open(victim) as file:
                    self.assertEqual(file.read(), "root only\n")
                page = os.path.join(folder, "page.html")
                self.assertTrue(stat.S_ISREG(os.lstat(page).st_mode))
                with open(page, encoding="utf-8") as file:
                    self.assertTrue(file.read().startswith("<!DOCTYPE html>"))
                self.assertEqual(sorted(os.listdir(folder)),
                                 sorted({"page.html", "victim", name}))

    def test_the_page_names_its_period_filters_and_zone(self):
        journal = Journal([run()])
        # (arguments, TZ, the page's period, filters and zone)
        cases = [
            ([], "UTC", "all records", "none", "TZ=UTC"),
            (["--since", "2026-03-02"], "UTC", "from 2026-03-02T00:00:00+00:00", "none", "TZ=UTC"),
            (["--until", "@1772500000"], "UTC", "before 2026-03-03T01:06:40+00:00", "none",
             "TZ=UTC"),
            (["--since", "2026-03-02 06:30", "--until", "2026-03-09"], "UTC",
             "from 2026-03-02T06:30:00+00:00, before 2026-03-09T00:00:00+00:00", "none", "TZ=UTC"),
            (["--since", "2026-03-02"], "Europe/Berlin", "from 2026-03-02T00:00:00+01:00", "none",
             "TZ=Europe/Berlin"),
            (["--since", "2026-03-02", "--utc"], "Europe/Berlin", "from 2026-03-02T00:00:00+00:00",
             "none", "UTC (--utc)"),
            (["--release", "1.7.3", "--release", "1.8.0", "--station", "<b>&", "--serial-number",
              "0042", "--exe", "/usr/bin/quorvik"], "UTC", "all records",
             "release 1.7.3 or 1.8.0; station <b>&; serial number 0042; program /usr/bin/quorvik",
             "TZ=UTC"),
        ]
        for arguments, zone, period, filters, zone_text in cases:
            with self.subTest(arguments, zone=zone):
                page = os.path.join(tempfile.mkdtemp(dir=FOLDER.name), "page.html")
                journal.report(*arguments, "--html", page, zone=zone)
                with open(page, encoding="utf-8") as file:
                    text = file.read()
                spans = {name: html.unescape(value)
                         for name, value in re.findall(r'<span id="([a-z-]+)">([^<]*)</span>', text)}
                self.assertEqual((spans["period"], spans["filters"], spans["zone"]),
                                 (period, filters, zone_text))
                self.assertRegex(spans["made"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$")

    def test_a_page_that_cannot_be_written(self):
        result = Journal([run()]).report("--html", "/nonexistent/folder/page.html", expect=1)
        self.assertEqual(result.stdout, b"")
        self.assertIn(b"/nonexistent/folder/page.html", result.stderr)
        self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)

    def test_a_journal_that_cannot_be_opened(self):
        result = subprocess.run([REPORT, "--directory", "/nonexistent/folder"], capture_output=True,
                                timeout=60)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"/nonexistent/folder", result.stderr)


if __name__ == "__main__":
    unittest.main()
