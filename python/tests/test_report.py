"""python -m reduct report: the page it writes from CSV and raw files, and
its refusals."""

import base64
import re
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import reduct

PLANT_CSV = Path(__file__).resolve().parents[2] / "samples" / "plant.csv"


def run_report(*args):
    return subprocess.run([sys.executable, "-m", "reduct", "report", *map(str, args), "--min-time", "0.01"],
                          capture_output=True, text=True)


def embedded_pngs(page):
    return [base64.b64decode(data) for data in re.findall(r'src="data:image/png;base64,([^"]+)"', page)]


@pytest.mark.parametrize("kind, column, lossy", [
    ("f32", "temperature_c", ["CM_FLOAT_LZW"]),
    ("i32", "energy_kwh", []),
    ("time", "time", ["CM_REGULAR_TIME"]),
    ("flag", "5", ["CM_BIT_PACK"]),
])
def test_report_from_a_csv_column_covers_every_method_that_takes_it(tmp_path, kind, column, lossy):
    output = tmp_path / "report.html"
    done = run_report(PLANT_CSV, "--type", kind, "--column", column, "-o", output)
    assert done.returncode == 0, done.stderr
    page = output.read_text()
    for m in reduct.methods():
        if kind in m.kinds and m.coder == m.number:
            assert f"<td>{m.number} {m.name}</td>" in page
    assert "<td>zlib 1</td>" in page and "<td>zlib 6</td>" in page
    assert "1,200 " + kind in page
    pngs = embedded_pngs(page)
    assert len(pngs) == 1 + len(lossy) and all(p.startswith(b"\x89PNG\r\n\x1a\n") for p in pngs)
    for name in lossy:
        assert f'alt="error of {reduct.method_info(name).number} {name}"' in page


def test_report_from_raw_samples_notes_refusals_and_aliases(tmp_path):
    # Steps of 5000 are more than method 11 codes: it is listed as refused.
    raw = tmp_path / "adc.bin"
    np.array([0, 5000, 10000, 5000] * 500, np.uint16).tofile(raw)
    output = tmp_path / "adc.html"
    assert run_report(raw, "--type", "u16", "-o", output).returncode == 0
    page = output.read_text()
    assert re.search(r"<td>11 CM_SIGNED12_LZW</td><td colspan=5>—</td><td>refused: [^<]*value", page)
    assert "method 8 runs the same coder" in page


@pytest.mark.parametrize("args, message", [
    (["--type", "f32", "--column", "nope"], "no column named 'nope'"),
    (["--type", "u16", "--column", "temperature_c"], "plant.csv:2: '21.50' is not a u16 sample"),
    (["--type", "flag", "--column", "energy_kwh"], "plant.csv:2: 1000004 is outside 0..255"),
])
def test_report_names_the_file_and_line_it_cannot_read(tmp_path, args, message):
    done = run_report(PLANT_CSV, *args, "-o", tmp_path / "x.html")
    assert done.returncode == 2 and message in done.stderr
    assert not (tmp_path / "x.html").exists()


@pytest.mark.parametrize("args, code, stream", [
    (["--help"], 0, "stdout"),
    (["-h"], 0, "stdout"),
    ([], 2, "stderr"),
    (["nonsense"], 2, "stderr"),
])
def test_module_usage_asked_for_is_success_and_a_wrong_command_is_not(args, code, stream):
    done = subprocess.run([sys.executable, "-m", "reduct", *args], capture_output=True, text=True)
    assert done.returncode == code
    assert "usage: python -m reduct" in getattr(done, stream)
