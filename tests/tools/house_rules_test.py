#!/usr/bin/env python3
"""Shows that the house-rule checks catch what they are for, on small trees
made in a temporary folder: an include cycle, an upward include, a folder the
layer list does not know, and a file that is not formatted."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "tools")


def write(root, relative, text):
    path = os.path.join(root, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


class IncludeGraphTest(unittest.TestCase):
    def run_graph(self, files):
        with tempfile.TemporaryDirectory() as root:
            for relative, text in files.items():
                write(root, relative, text)
            return subprocess.run([sys.executable, os.path.join(TOOLS, "include_graph.py"), root],
                                  capture_output=True, text=True)

    def test_cases(self):
        cases = [
            ("downward arrows pass",
             {"exec/A.cpp": '#include "jobs/B.h"\n#include "platform/P.h"\n',
              "jobs/B.h": '#include "platform/P.h"\n', "platform/P.h": ""},
             0, ""),
            ("a cycle fails and is named",
             {"exec/A.cpp": '#include "jobs/B.h"\n', "jobs/B.h": '#include "exec/A.h"\n'},
             1, "include cycle: exec -> jobs -> exec"),
            ("an upward arrow fails",
             {"platform/P.cpp": '#include "jobs/B.h"\n', "jobs/B.h": ""},
             1, "platform includes jobs, which is not below it"),
            ("side by side folders may not use each other",
             {"crypto/C.cpp": '#include "xml/X.h"\n', "xml/X.h": ""},
             1, "crypto includes xml, which is not below it"),
            ("an unknown folder fails",
             {"misc/M.cpp": '#include "platform/P.h"\n', "platform/P.h": ""},
             1, "folders missing from the layer list: misc"),
            ("system includes are not arrows",
             {"platform/P.cpp": '#include <jobs/B.h>\n', "jobs/B.h": ""},
             0, ""),
        ]
        for name, files, code, message in cases:
            with self.subTest(name):
                result = self.run_graph(files)
                self.assertEqual(result.returncode, code, result.stdout + result.stderr)
                self.assertIn(message, result.stderr)

    def test_prints_the_graph(self):
        result = self.run_graph({"exec/A.cpp": '#include "jobs/B.h"\n#include "jobs/C.h"\n',
                                 "jobs/B.h": ""})
        self.assertIn("exec       -> jobs (2)", result.stdout)


@unittest.skipUnless(shutil.which("clang-format"), "clang-format is not installed")
class FormatCheckTest(unittest.TestCase):
    def test_names_the_unformatted_file_only(self):
        with tempfile.TemporaryDirectory() as root:
            shutil.copy(os.path.join(TOOLS, os.pardir, ".clang-format"), root)
            write(root, "src/a/Good.cpp", "int Good() {\n    return 1;\n}\n")
            write(root, "tests/a/Bad.cpp", "int   Bad( ){return 1;}\n")
            write(root, "bench/Fine.h", "#pragma once\n")
            env = dict(os.environ, KV_SOURCE_ROOT=root)
            check = os.path.join(TOOLS, "check_format.sh")
            result = subprocess.run([check], capture_output=True, text=True, env=env)
            self.assertEqual(result.returncode, 1)
            self.assertIn("tests/a/Bad.cpp", result.stderr)
            self.assertNotIn("Good.cpp", result.stderr)

            fixed = subprocess.run([check, "--fix"], capture_output=True, text=True, env=env)
            self.assertEqual(fixed.returncode, 0, fixed.stderr)
            again = subprocess.run([check], capture_output=True, text=True, env=env)
            self.assertEqual(again.returncode, 0, again.stderr)


if __name__ == "__main__":
    unittest.main()
