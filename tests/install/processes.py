"""What the station's tests share: sim-run's command line and the end of a process."""

import os
import signal
import time

SIM_RUN = os.path.join(os.environ.get("QUORVIK_SOURCE_DIR", ""), "scripts", "sim-run")
DEMO_FLEET = os.path.join(os.environ.get("QUORVIK_SOURCE_DIR", ""), "sim", "fleets", "demo.json")


def sim_run(fleet, state, *command):
    """`command` under sim-run, with the built simulator (VORLANE_SIM) serving `fleet`."""
    return [SIM_RUN, "--fleet", fleet, "--state", state, "--sim", os.environ["VORLANE_SIM"], "--",
            *command]


def ended(pid):
    """Whether `pid` has ended: gone, or a zombie nobody has reaped yet."""
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


def await_end(pid, seconds=30):
    """Whether `pid` ends within a limit that only stops a hang."""
    limit = time.monotonic() + seconds
    while not ended(pid) and time.monotonic() < limit:
        time.sleep(0.05)
    return ended(pid)


def end(pid):
    """Waits for `pid` to end, and ends it if it hangs."""
    if not await_end(pid):
        os.kill(pid, signal.SIGKILL)
