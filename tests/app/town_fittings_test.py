#!/usr/bin/env python3
"""content/scenes/TownFittings.json copies light positions from the town's
scenes: it must be what scripts/gen-town-fittings.py writes from them now."""
import runpy
import json
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "gen-town-fittings.py"
CONTENT = ROOT / "content"

# The script's own reader, so the test moves a lamp the way the town's files hold it.
read_scene = runpy.run_path(str(SCRIPT), run_name="gen_town_fittings")["read_scene"]


def check(content):
    return subprocess.run([sys.executable, str(SCRIPT), "--check", "--content", str(content)],
                          capture_output=True, text=True)


class TownFittings(unittest.TestCase):
    def test_the_committed_file_is_what_the_script_writes_now(self):
        run = check(CONTENT)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)

    def test_a_moved_lamp_or_a_missing_file_fails_the_check_and_writes_nothing(self):
        with tempfile.TemporaryDirectory() as tmp:
            content = Path(tmp)
            for part in ("scenes", "templates"):
                shutil.copytree(CONTENT / part, content / part)
            fittings = content / "scenes" / "TownFittings.json"
            self.assertEqual(check(content).returncode, 0, "the copy starts up to date")

            street = content / "scenes" / "Street.json"
            objects = read_scene(street)
            lamp = next(o for o in objects if o.get("name") == "Lamp head")
            position = lamp.setdefault("transform", {}).setdefault("position", [0, 0, 0])
            position[0] += 1
            street.write_text(json.dumps({"objects": objects}))
            before = fittings.read_text()
            run = check(content)
            self.assertEqual(run.returncode, 1)
            self.assertIn("out of date", run.stdout)
            self.assertEqual(fittings.read_text(), before, "--check writes nothing")

            fittings.unlink()
            self.assertEqual(check(content).returncode, 1)
            self.assertFalse(fittings.exists())


if __name__ == "__main__":
    unittest.main()
