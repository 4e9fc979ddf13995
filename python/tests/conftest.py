import os
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]


@pytest.fixture
def cli():
    """Runs this build's tarvox-cli with the arguments given; fails the test when it fails."""
    path = Path(os.environ.get("TARVOX_CLI", ROOT / "build" / "bin" / "tarvox-cli"))
    if not path.exists():
        pytest.skip(f"no tarvox-cli at {path}")

    def run(*arguments):
        done = subprocess.run([str(path), *map(str, arguments)], capture_output=True, text=True)
        assert done.returncode == 0, done.stderr
        return done

    return run
