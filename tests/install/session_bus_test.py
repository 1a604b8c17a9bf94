"""The tool takes its server from the system bus alone: a session bus address, set to nothing
there or to a live bus with a server of its own, changes nothing in a run.

Paths come from the environment: QUORVIK_SOURCE_DIR, QUORVIK, VORLANE_SIM.
"""

import json
import os
import subprocess
import tempfile
import unittest

from processes import DEMO_FLEET, sim_run

ENV = os.environ
# Not a device of the fleet: the run ends at once after listing the devices it was shown.
TYPED = "1\n"


class SessionBusAddress(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def path(self, name):
        return os.path.join(self.folder.name, name)

    def decoy_fleet(self):
        """The demo fleet without its first device, R7#1234."""
        with open(DEMO_FLEET, encoding="utf-8") as file:
            fleet = json.load(file)
        fleet["devices"] = fleet["devices"][1:]
        fleet["domainKeyFile"] = os.path.join(os.path.dirname(DEMO_FLEET), fleet["domainKeyFile"])
        with open(self.path("decoy.json"), "w", encoding="utf-8") as file:
            json.dump(fleet, file)
        return self.path("decoy.json")

    def run_tool(self, session_bus):
        """A run on a private system bus with the demo fleet, given `session_bus`."""
        tool = sim_run(DEMO_FLEET, self.path("state"), "setsid", "-w", ENV["QUORVIK"])
        env = {key: value for key, value in ENV.items() if key != "DBUS_SESSION_BUS_ADDRESS"}
        if session_bus == "live":
            # A bus of its own, with a simulator that serves another fleet, becomes the session
            # bus of the run.
            tool = sim_run(self.decoy_fleet(), self.path("decoy-state"), "sh", "-c",
                           'export DBUS_SESSION_BUS_ADDRESS="$DBUS_SYSTEM_BUS_ADDRESS"; '
                           'unset DBUS_SYSTEM_BUS_ADDRESS; exec "$@"', "sh", *tool)
        elif session_bus is not None:
            env["DBUS_SESSION_BUS_ADDRESS"] = session_bus
        return subprocess.run(tool, input=TYPED, capture_output=True, text=True, env=env,
                              timeout=120)

    def test_a_session_bus_address_changes_nothing(self):
        unset = self.run_tool(None)
        self.assertIn("Found : R7#1234 (Line 1 press)", unset.stdout)
        self.assertTrue(unset.stdout.endswith(
            "THAT SERIAL NUMBER IS NOT IN THE LIST OF DEVICES FOUND\nPress space to exit\n"),
            unset.stdout)
        for session_bus in ("unix:path=/nonexistent/session-bus", "live"):
            with self.subTest(session_bus=session_bus):
                run = self.run_tool(session_bus)
                self.assertEqual(run.stdout, unset.stdout)
                self.assertEqual(run.returncode, unset.returncode)


if __name__ == "__main__":
    unittest.main(verbosity=2)
