"""Every fleet file the documentation shows is one that vorlane-sim --check accepts.

The environment names VORLANE_SIM and QUORVIK_SOURCE_DIR. Each ```json block of README.md and
docs/*.md is written into a folder of its own beside the demo fleet's key file, under the name
the block gives it, and checked.
"""

import glob
import os
import re
import shutil
import subprocess
import tempfile
import unittest

SOURCE = os.environ.get("QUORVIK_SOURCE_DIR", "")
JSON_BLOCK = re.compile(r"^```json\n(.*?)^```", re.DOTALL | re.MULTILINE)


def documents():
    return [os.path.join(SOURCE, "README.md")] + sorted(
        glob.glob(os.path.join(SOURCE, "docs", "*.md")))


def json_blocks(document):
    with open(document, encoding="utf-8") as file:
        return JSON_BLOCK.findall(file.read())


class DocsExamples(unittest.TestCase):
    def test_the_docs_show_a_fleet(self):
        # The check below cannot pass by finding nothing.
        self.assertTrue(any(json_blocks(document) for document in documents()))

    def test_every_fleet_the_docs_show_is_accepted(self):
        for document in documents():
            for number, block in enumerate(json_blocks(document)):
                with self.subTest(f"{os.path.basename(document)}, block {number + 1}"), \
                        tempfile.TemporaryDirectory() as folder:
                    shutil.copy(os.path.join(SOURCE, "sim", "fleets", "demo-domain.key"), folder)
                    fleet = os.path.join(folder, "fleet.json")
                    with open(fleet, "w", encoding="utf-8") as file:
                        file.write(block)
                    result = subprocess.run([os.environ["VORLANE_SIM"], "--check", fleet],
                                            capture_output=True, text=True, timeout=60)
                    self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
