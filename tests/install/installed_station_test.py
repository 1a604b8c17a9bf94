"""The station as an administrator installs it, proved on a bus of the system's kind.

The build is installed into a staging folder (DESTDIR), and then, in a mount namespace of this
test's own, the staged prefix is put in the place of the real one, so that every installed file
is where the installed files say it is. The accounts the installed sysusers files name are
created on the machine, as an install would (and removed afterwards when the test made them),
and the folders of the installed tmpfiles files
under the prefix are made. A private bus then runs with the system bus's own default policy, the
installed bus policy and the installed activation file, as the system bus would: it starts the
installed simulator as its service account.

Needs root (accounts, mounts, other users' runs); a prefix of /usr or / cannot be staged over
the running system. Either way the test is skipped with its reason (exit code 77).

Paths come from the environment: CMAKE_COMMAND, QUORVIK_BUILD, QUORVIK_INSTALL_PREFIX,
QUORVIK_BINDIR, QUORVIK_SYSUSERS_DIR, QUORVIK_TMPFILES_DIR, QUORVIK_DBUS_POLICY,
QUORVIK_DBUS_SERVICE_DIR, QUORVIK_DBUS_INTERFACE, QUORVIK_STATE_DIR, QUORVIK_OPERATORS_GROUP,
SIM_CLIENT.
"""

import glob
import grp
import os
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

from processes import end

SKIPPED = 77
SYSTEM_BUS_CONFIG = "/usr/share/dbus-1/system.conf"
BUS_NAME = "io.quorvik.ProgrammingServer"
ENV = os.environ
PREFIX = ENV.get("QUORVIK_INSTALL_PREFIX", "")
OPERATOR = ["setpriv", "--reuid=nobody", "--regid=nogroup",
            "--groups=" + ENV.get("QUORVIK_OPERATORS_GROUP", "")]
OUTSIDER = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]


def skip_unless_possible():
    if os.geteuid() != 0:
        print("skipped: the installed station needs root (accounts, mounts, other users' runs)")
        sys.exit(SKIPPED)
    if os.path.realpath(PREFIX) in ("/", "/usr"):
        print(f"skipped: the install prefix {PREFIX} cannot be staged over the running system")
        sys.exit(SKIPPED)
    if not ENV.get("QUORVIK_STATE_DIR", "").startswith(PREFIX + "/"):
        print("skipped: the simulator's state folder is outside the install prefix")
        sys.exit(SKIPPED)


def in_own_mount_namespace():
    """Runs this test again in a mount namespace of its own, whose mounts end with it."""
    if ENV.get("QUORVIK_STATION_NAMESPACE") == "1":
        return
    os.environ["QUORVIK_STATION_NAMESPACE"] = "1"
    os.execvp("unshare", ["unshare", "--mount", "--propagation", "private",
                          sys.executable, *sys.argv])


def run(argv, **kwargs):
    return subprocess.run(argv, capture_output=True, text=True, timeout=120, **kwargs)


def checked(argv, **kwargs):
    result = run(argv, **kwargs)
    if result.returncode != 0:
        raise AssertionError(f"{argv[0]} failed ({result.returncode}): {result.stderr}")
    return result.stdout


def bus_config(folder, stage):
    """The system bus's own policies and limits, the installed policy and activation file."""
    system = ElementTree.parse(SYSTEM_BUS_CONFIG).getroot()
    config = ElementTree.Element("busconfig")
    for tag, text in (("type", "system"), ("user", "vorlane-sim"), ("auth", "EXTERNAL"),
                      ("listen", f"unix:path={folder}/socket"),
                      ("servicedir", stage + ENV["QUORVIK_DBUS_SERVICE_DIR"])):
        ElementTree.SubElement(config, tag).text = text
    config.extend(element for element in system if element.tag in ("policy", "limit"))
    # After the system's own, as the system bus reads the policy files of its services.
    ElementTree.SubElement(config, "include").text = stage + ENV["QUORVIK_DBUS_POLICY"]
    path = os.path.join(folder, "bus.conf")
    with open(path, "w", encoding="utf-8") as file:
        file.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"'
                   ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n')
        file.write(ElementTree.tostring(config, encoding="unicode"))
    return path


def read_until(stream, text):
    """The lines of `stream` up to the first that holds `text`, or to its end."""
    lines = []
    for line in stream:
        lines.append(line)
        if text in line:
            break
    return "".join(lines)


def missing_accounts(sysusers_files):
    """The users and groups that the sysusers files name and the machine does not have yet."""
    missing = []
    for file in sysusers_files:
        with open(file) as lines:
            for line in lines:
                kind, name = (line.split() + ["", ""])[:2]
                lookup = {"u": pwd.getpwnam, "g": grp.getgrnam}.get(kind)
                if lookup is None or (kind, name) in missing:
                    continue
                try:
                    lookup(name)
                except KeyError:
                    missing.append((kind, name))
    return missing


def remove_accounts(accounts):
    # Users first: removing one may take its own group with it.
    for kind, name in sorted(accounts, key=lambda account: account[0] != "u"):
        try:
            (pwd.getpwnam if kind == "u" else grp.getgrnam)(name)
        except KeyError:
            continue
        checked(["userdel" if kind == "u" else "groupdel", name])


def interfaces_of(xml):
    """Interface -> method -> its arguments (name, type, direction), for the project's own."""
    found = {}
    for interface in ElementTree.fromstring(xml).iter("interface"):
        if interface.get("name").startswith("io.quorvik."):
            found[interface.get("name")] = {
                method.get("name"): [(arg.get("name"), arg.get("type"), arg.get("direction"))
                                     for arg in method.iter("arg")]
                for method in interface.iter("method")}
    return found


class InstalledStation(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="quorvik-station.")
        os.chmod(cls.folder, 0o755)
        cls.stage = os.path.join(cls.folder, "stage")
        checked([ENV["CMAKE_COMMAND"], "--install", ENV["QUORVIK_BUILD"]],
                env={**ENV, "DESTDIR": cls.stage})
        sysusers = cls.staged("QUORVIK_SYSUSERS_DIR", "*.conf")
        cls.made_accounts = missing_accounts(sysusers)
        checked(["systemd-sysusers", *sysusers])
        checked(["mount", "--bind", cls.stage + PREFIX, PREFIX])
        checked(["systemd-tmpfiles", "--create", "--prefix=" + PREFIX,
                 *cls.staged("QUORVIK_TMPFILES_DIR", "*.conf")])
        started = checked(["dbus-daemon", "--config-file=" + bus_config(cls.folder, cls.stage),
                           "--fork", "--print-address=1", "--print-pid=1"]).split()
        cls.bus_address, cls.bus_pid = started[0], int(started[1])
        cls.bus_env = {"PATH": ENV["PATH"], "DBUS_SYSTEM_BUS_ADDRESS": cls.bus_address}

    @classmethod
    def staged(cls, folder, pattern):
        return glob.glob(os.path.join(cls.stage + ENV[folder], pattern))

    @classmethod
    def tearDownClass(cls):
        if hasattr(cls, "bus_pid"):
            server = run(["busctl", "--system", "call", "org.freedesktop.DBus",
                          "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "GetConnectionUnixProcessID", "s", BUS_NAME], env=cls.bus_env)
            os.kill(cls.bus_pid, signal.SIGTERM)
            # The server ends once its bus has gone; it must not outlive the test.
            if server.returncode == 0:
                end(int(server.stdout.split()[1]))
        shutil.rmtree(cls.folder, ignore_errors=True)
        remove_accounts(getattr(cls, "made_accounts", []))

    def run_tool(self, user, typed="1234\n", extra_env=None):
        return run([*user, "setsid", "-w", ENV["QUORVIK_BINDIR"] + "/quorvik"], input=typed,
                   env={**self.bus_env, **(extra_env or {})})

    def device_state(self):
        state = ENV["QUORVIK_STATE_DIR"]
        return {name: open(os.path.join(state, name), "rb").read()
                for name in sorted(os.listdir(state)) if name.startswith("device-")}

    def test_a_user_outside_the_group_cannot_reach_the_server(self):
        before = self.device_state()
        run = self.run_tool(OUTSIDER)
        self.assertTrue(run.stdout.endswith("1.7.3(0)\nERROR COMMUNICATING WITH SERVER\n"
                                            "Press space to exit\n"), run.stdout)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(self.device_state(), before, "the device was touched")

    def test_an_operator_programs_the_device_served_by_the_service_account(self):
        run = self.run_tool(OPERATOR)
        self.assertIn("Found : R7#1234 (Line 1 press)", run.stdout)
        self.assertTrue(run.stdout.endswith("PROGRAMMING SUCCESSFUL\nPress space to exit\n"),
                        run.stdout)
        self.assertEqual(run.returncode, 0)
        block = os.path.join(ENV["QUORVIK_STATE_DIR"], "device-R7-1234.block")
        self.assertEqual(pwd.getpwuid(os.stat(block).st_uid).pw_name, "vorlane-sim")

    def test_an_operator_reaches_the_server_only_through_its_interfaces(self):
        def call(interface, member, *arguments):
            return run([*OPERATOR, "busctl", "--system", "call", BUS_NAME,
                        "/io/quorvik/ProgrammingServer", interface, member, *arguments],
                       env=self.bus_env)

        for interface, member in ((BUS_NAME + ".Server", "GetVersion"),
                                  ("org.freedesktop.DBus.Introspectable", "Introspect"),
                                  ("org.freedesktop.DBus.Peer", "Ping")):
            with self.subTest(interface):
                allowed = call(interface, member)
                self.assertEqual(allowed.returncode, 0, allowed.stderr)
        # The server would answer it, with no properties.
        refused = call("org.freedesktop.DBus.Properties", "GetAll", "s", BUS_NAME + ".Server")
        self.assertNotEqual(refused.returncode, 0, refused.stdout)
        self.assertIn("Access denied", refused.stderr)

    def monitored_call(self, watcher):
        """What a bus monitor run by `watcher` shows of an operator's call to the server."""
        monitor = subprocess.Popen([*watcher, "dbus-monitor", "--system"], stdout=subprocess.PIPE,
                                   text=True, env=self.bus_env)
        try:
            # Its own name comes once it watches; a signal to everyone after the call shows
            # that whatever it could see of the call has come.
            read_until(monitor.stdout, "member=NameAcquired")
            checked([*OPERATOR, "busctl", "--system", "call", BUS_NAME,
                     "/io/quorvik/ProgrammingServer", BUS_NAME + ".Server", "GetVersion"],
                    env=self.bus_env)
            checked(["dbus-send", "--system", "--type=signal", "/io/quorvik/StationTest",
                     "io.quorvik.StationTest.Seen"], env=self.bus_env)
            return read_until(monitor.stdout, "member=Seen")
        finally:
            monitor.terminate()
            monitor.communicate(timeout=60)

    def test_nobody_outside_the_group_listens_in(self):
        self.assertIn("member=GetVersion", self.monitored_call([]), "root's monitor saw nothing")
        outsider = self.monitored_call(OUTSIDER)
        self.assertIn("member=Seen", outsider, "the outsider's monitor saw nothing")
        self.assertNotIn(BUS_NAME, outsider, outsider)

    def test_the_installed_interfaces_are_those_of_the_running_server(self):
        # A client that holds a device's programming group keeps all three kinds of object alive.
        holder = subprocess.Popen(
            [ENV["SIM_CLIENT"], "hold", "1", "16", "1", "305419896", "5", "7"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=self.bus_env)
        try:
            self.assertEqual(holder.stdout.readline(), "held 0\n")
            paths = checked(["busctl", "--system", "tree", "--list", BUS_NAME],
                            env=self.bus_env).split()
            offered = {}
            for path in paths:
                offered.update(interfaces_of(checked(
                    ["busctl", "--system", "introspect", "--xml-interface", BUS_NAME, path],
                    env=self.bus_env)))
        finally:
            holder.communicate(timeout=60)
        with open(ENV["QUORVIK_DBUS_INTERFACE"], encoding="utf-8") as installed:
            documented = interfaces_of(installed.read())
        self.assertEqual(len(documented), 3)
        self.assertEqual(offered, documented)


if __name__ == "__main__":
    skip_unless_possible()
    in_own_mount_namespace()
    unittest.main(verbosity=2)
