"""A packager's build: with BUILD_TESTING off the project configures while the libraries of the
tests and benchmarks cannot be found at all; with it on, the same configuration fails, so the
switch is what keeps them out.

Paths come from the environment: CMAKE_COMMAND, QUORVIK_SOURCE_DIR.
"""

import os
import subprocess
import tempfile
import unittest

ENV = os.environ
TEST_LIBRARIES = ("GTest", "benchmark", "ZLIB", "Python3")


def configure(build_testing, folder):
    disabled = [f"-DCMAKE_DISABLE_FIND_PACKAGE_{name}=ON" for name in TEST_LIBRARIES]
    return subprocess.run(
        [ENV["CMAKE_COMMAND"], "-S", ENV["QUORVIK_SOURCE_DIR"], "-B", folder, "-G", "Ninja",
         f"-DBUILD_TESTING={build_testing}", *disabled],
        capture_output=True, text=True, timeout=300)


class BuildWithoutTests(unittest.TestCase):
    def test_only_the_tests_need_the_test_libraries(self):
        for build_testing, configures in (("OFF", True), ("ON", False)):
            with self.subTest(BUILD_TESTING=build_testing), tempfile.TemporaryDirectory() as folder:
                result = configure(build_testing, folder)
                self.assertEqual(result.returncode == 0, configures, result.stderr[-2000:])
                if not configures:
                    self.assertRegex(result.stderr, "|".join(TEST_LIBRARIES))


if __name__ == "__main__":
    unittest.main(verbosity=2)
