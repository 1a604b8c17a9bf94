"""scripts/sim-run: the fleet checked before the command runs, the simulator's log where the
usage says, a bus nobody can monitor, and everything it started stopped when it is interrupted.

Paths come from the environment: QUORVIK_SOURCE_DIR, VORLANE_SIM.
"""

import json
import os
import signal
import subprocess
import tempfile
import unittest

from processes import DEMO_FLEET, await_end, sim_run

BUS_NAME = "io.quorvik.ProgrammingServer"
# Activates the simulator, then tells the process ids of the bus, the simulator and itself.
ACTIVATE_AND_TELL = f"""
call() {{ busctl --system call "$@"; }}
call {BUS_NAME} /io/quorvik/ProgrammingServer {BUS_NAME}.Server GetVersion >/dev/null
for name in org.freedesktop.DBus {BUS_NAME}; do
  call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus \\
    GetConnectionUnixProcessID s "$name" | cut -d' ' -f2
done
echo $$
"""


class SimRun(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.state = os.path.join(self.folder.name, "state")

    def write_fleet(self, text):
        path = os.path.join(self.folder.name, "fleet.json")
        with open(path, "w", encoding="utf-8") as file:
            file.write(text)
        return path

    def test_a_refused_fleet_is_shown_before_the_command_runs(self):
        with open(DEMO_FLEET, encoding="utf-8") as file:
            unknown_field = json.load(file)
        unknown_field["devices"][2]["colour"] = "blue"
        unknown_field["domainKeyFile"] = os.path.join(os.path.dirname(DEMO_FLEET),
                                                      unknown_field["domainKeyFile"])
        for name, text, reason in (
                ("NotJson", "{", ""),
                ("UnknownField", json.dumps(unknown_field), "$.devices[2].colour")):
            with self.subTest(name):
                fleet = self.write_fleet(text)
                run = subprocess.run(
                    sim_run(fleet, self.state, "sh", "-c", "echo ran >&2; exit 3"),
                    capture_output=True, text=True, timeout=60)
                self.assertEqual(run.returncode, 3)
                refusal, ran = run.stderr.splitlines()
                self.assertTrue(refusal.startswith(f"sim-run: fleet refused: {fleet}: "), refusal)
                self.assertIn(reason, refusal)
                self.assertTrue(refusal.endswith(": the server will not start"), refusal)
                self.assertEqual(ran, "ran")

    def test_the_simulators_messages_go_to_the_log_in_the_state_folder(self):
        run = subprocess.run(sim_run(DEMO_FLEET, self.state, "sh", "-c", ACTIVATE_AND_TELL),
                             capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stderr, "")
        with open(os.path.join(self.state, "vorlane-sim.log"), encoding="utf-8") as log:
            self.assertIn(f"vorlane-sim: serving 9 devices as {BUS_NAME}\n", log.read())

    def test_nobody_becomes_a_monitor_of_its_bus(self):
        # The bus's own user, who runs everything here, would otherwise be let in.
        run = subprocess.run(
            sim_run(DEMO_FLEET, self.state, "busctl", "--system", "call", "org.freedesktop.DBus",
                    "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
                    "asu", "0", "0"),
            capture_output=True, text=True, timeout=60)
        self.assertNotEqual(run.returncode, 0, run.stdout)
        self.assertIn("Access denied", run.stderr)

    def test_an_interrupted_sim_run_stops_everything_it_started(self):
        for interrupt in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(interrupt=interrupt.name):
                sim = subprocess.Popen(
                    sim_run(DEMO_FLEET, self.state, "sh", "-c", ACTIVATE_AND_TELL + "exec sleep 600"),
                    stdout=subprocess.PIPE, text=True)
                pids = [int(sim.stdout.readline()) for _ in range(3)]
                sim.send_signal(interrupt)
                self.assertEqual(sim.wait(timeout=60), 128 + interrupt)
                sim.stdout.close()
                for pid in pids:
                    self.assertTrue(await_end(pid), f"process {pid} outlived sim-run")


if __name__ == "__main__":
    unittest.main(verbosity=2)
