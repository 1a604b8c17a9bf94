#!/usr/bin/env python3
"""Every folder of the product includes only the folders below it.

A lower floor never reaches into a higher one, so that each library builds and is tested with
what stands beneath it alone: the packer and the simulator never compile against the tool's
steps, and the tool's steps never against the proxies that the executable sets up.
"""
import os
import pathlib
import re
import unittest

SOURCE = pathlib.Path(os.environ.get("QUORVIK_SOURCE_DIR", pathlib.Path(__file__).parents[1]))

# Each folder and the project folders its files may include besides its own.
BELOW = {
    "filebytes": set(),
    "wire": {"filebytes"},
    "platform": {"wire", "filebytes"},
    "console": {"platform", "wire", "filebytes"},
    "run_end": {"console", "platform", "wire", "filebytes"},
    "image": {"run_end", "console", "platform", "wire", "filebytes"},
    "server_steps": {"image", "run_end", "console", "platform", "wire", "filebytes"},
    "proxies": {"server_steps", "platform", "wire", "filebytes"},
    "run": {"proxies", "server_steps", "image", "run_end", "console", "platform", "wire", "filebytes"},
    "tools": {"image", "run_end", "console", "platform", "wire", "filebytes"},
    "sim": {"platform", "wire", "filebytes"},
    "report": {"wire", "filebytes"},
}
# Of the tool's steps, the proxies see only the interfaces they implement.
ONLY = {("proxies", "server_steps"): {"server_steps/server_interfaces.h"}}
# The bus transport is a floor of its own inside the platform: the proxies and the simulator
# talk over it, nothing of the tool's own code does.
TRANSPORT = "platform/dbus/"
TRANSPORT_USERS = {"platform", "proxies", "sim"}
# How a run ends and what it records belong to the tool alone; the packer and the simulator may
# know the tool's exit codes, never compile against the run's end.
RUN_END = {"run_end/termination.h", "console/console.h", "run_end/run_record.h"}
OTHER_PROGRAMS = {"tools", "sim"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def project_includes(path):
    return INCLUDE.findall(path.read_text(encoding="utf-8"))


def includes_of(folder):
    for path in sorted((SOURCE / folder).rglob("*")):
        if path.suffix in (".h", ".cpp", ".in") and path.is_file():
            for included in project_includes(path):
                yield path.relative_to(SOURCE), included


class IncludeDirection(unittest.TestCase):
    def test_every_folder_includes_only_the_folders_below_it(self):
        upward = []
        for folder, below in BELOW.items():
            for source, included in includes_of(folder):
                target = included.split("/", 1)[0]
                if target == folder or "/" not in included:
                    continue
                allowed = target in below and included in ONLY.get((folder, target), {included})
                if included.startswith(TRANSPORT) and folder not in TRANSPORT_USERS:
                    allowed = False
                if not allowed and target in BELOW:
                    upward.append(f"{source}: {included}")
        self.assertEqual(upward, [], "includes that run up or across")

    def test_the_other_programs_never_reach_the_runs_end(self):
        reached = []
        for folder in sorted(OTHER_PROGRAMS):
            for path in sorted((SOURCE / folder).rglob("*")):
                if path.suffix not in (".h", ".cpp") or not path.is_file():
                    continue
                seen, todo = set(), list(project_includes(path))
                while todo:
                    included = todo.pop()
                    if included in seen or not (SOURCE / included).is_file():
                        continue
                    seen.add(included)
                    todo.extend(project_includes(SOURCE / included))
                reached += [f"{path.relative_to(SOURCE)}: {end}" for end in sorted(seen & RUN_END)]
        self.assertEqual(reached, [], "the packer or the simulator compiles against the run's end")

    def test_every_folder_of_the_product_has_its_floor(self):
        folders = {p.name for p in SOURCE.iterdir()
                   if p.is_dir() and any(p.glob("*.h")) and p.name not in ("tests", "bench")}
        self.assertEqual(folders - BELOW.keys(), set(), "folders the rules above do not place")


if __name__ == "__main__":
    unittest.main()
