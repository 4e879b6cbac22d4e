"""python -m reduct report: the page it writes from CSV and raw files, and
its refusals."""

import base64
import os
import re
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import reduct
import reduct.frame as rf
from reduct.report import read_samples

ROOT = Path(__file__).resolve().parents[2]
PLANT_CSV = ROOT / "samples" / "plant.csv"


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
    # The speed figure, the series itself, and one error figure per lossy method.
    assert len(pngs) == 2 + len(lossy) and all(p.startswith(b"\x89PNG\r\n\x1a\n") for p in pngs)
    assert 'alt="the series"' in page and "<p class=recommend>" in page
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


def test_report_reads_the_times_of_a_csv_for_the_series_plot(tmp_path):
    from reduct import report

    times = report.read_times(PLANT_CSV, None, 1200)
    assert times is not None and times[0] == np.datetime64("2026-12-11T00:00:00", "ms").astype(np.int64)
    assert np.all(np.diff(times) == 1000)
    # A time column that does not line up with the samples is not used.
    assert report.read_times(PLANT_CSV, None, 1199) is None
    raw = tmp_path / "x.bin"
    np.zeros(10, np.float32).tofile(raw)
    assert report.read_times(raw, None, 10) is None
    bad = tmp_path / "bad.csv"
    bad.write_text("time,v\n2026-12-11T00:00:00Z,1\nyesterday,2\n")
    with pytest.raises(report.InputError, match="bad.csv:3: 'yesterday' is not a time"):
        report.read_times(bad, None, 2)


@pytest.mark.parametrize("ratios, lossy_error, expected", [
    # (method ratio, zlib 6 ratio): the method when it is smaller, zlib when not.
    ((4.0, 2.0), None, "Recommended: <b>1 A</b>"),
    ((1.5, 2.0), None, "No method makes these samples smaller than zlib level 6"),
    # A smaller lossy method is named with the error it makes.
    ((4.0, 2.0), 0.25, "changes values by up to 0.25"),
])
def test_report_recommends_a_method_and_says_why(ratios, lossy_error, expected):
    from reduct import report

    results = [report.Result("1 A", True, coded=int(1000 / ratios[0]), encode_mbs=500, decode_mbs=900, source=1000),
               report.Result("zlib 6", True, coded=int(1000 / ratios[1]), encode_mbs=50, decode_mbs=300,
                             source=1000)]
    if lossy_error is not None:
        results.append(report.Result("2 B", False, coded=100, encode_mbs=400, decode_mbs=800, source=1000,
                                     error=np.array([0.0, -lossy_error])))
    assert expected in report.recommendation(results)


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


TOOL = Path(os.environ.get("REDUCT_BUILD", ROOT / "build" / "release")) / "bin" / "reduct"

EUROPEAN_EXPORT = ("\ufefftime;level;state\n"
                   "# exported from the plant\n"
                   "2026-01-03T08:00:00+01:00;12;ON\n"
                   "\n"
                   "2026-01-03T08:00:01+01:00;13;off\n"
                   "2026-01-03T08:00:02.500Z;-4;Yes\n"
                   "2026-01-03T08:00;7;no\n")


def tool_samples(tmp_path, source, kind, column):
    frame = tmp_path / f"{column}.rdf"
    done = subprocess.run([str(TOOL), "encode", str(source), "--type", kind, "--column", column, "-m", "stored",
                           "-o", str(frame), "-f"], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return rf.decode(frame.read_bytes())


@pytest.mark.skipif(not TOOL.exists(), reason="needs the reduct tool of the build")
@pytest.mark.parametrize("source, kind, column", [
    (PLANT_CSV, "time", "time"),
    (PLANT_CSV, "f32", "temperature_c"),
    (PLANT_CSV, "f64", "pressure_bar"),
    (PLANT_CSV, "i32", "energy_kwh"),
    (PLANT_CSV, "flag", "valve_open"),
    (PLANT_CSV, "f32", "2"),
    ("european.csv", "time", "time"),
    ("european.csv", "u16", "level"),
    ("european.csv", "flag", "state"),
    ("european.csv", "flag", "3"),
])
def test_report_reads_text_exactly_as_the_tool_does(tmp_path, source, kind, column):
    if source == "european.csv":
        source = tmp_path / source
        source.write_text(EUROPEAN_EXPORT, encoding="utf-8")
    ours = read_samples(source, kind, column)
    theirs = tool_samples(tmp_path, source, kind, column)
    assert ours.size > 0
    assert ours.tobytes() == theirs.tobytes()
