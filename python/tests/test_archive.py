"""reduct.archive: DataFrames in and out, the tool's archives, statistics,
dask partitions, damage, and the typed errors."""

import importlib.util
import subprocess
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

import reduct.archive as ra
from reduct.frame import Damaged

ROOT = Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "python" / "examples"


def _plant(n=5000, seed=3):
    """Tags of every kind, with gaps where the cells are NA."""
    rng = np.random.default_rng(seed)
    index = pd.date_range("2026-12-11T00:00:00", periods=n, freq="250ms", tz="UTC", name="time")
    level = np.round(rng.normal(50, 5, n), 3)
    level[100:150] = np.nan
    count = pd.array(np.cumsum(rng.integers(0, 4, n)).astype(np.int32), dtype="Int32")
    count[::7] = pd.NA
    pump = pd.array((np.arange(n) // 400) % 2 == 0, dtype="boolean")
    pump[1::3] = pd.NA
    return pd.DataFrame({
        "level": level,
        "ratio": rng.random(n).astype(np.float32),
        "count": count,
        "raw": (np.arange(n) % 4096).astype(np.uint16),
        "pump": pump,
    }, index=index)


def test_dataframes_round_trip_with_their_gaps_and_kinds(tmp_path):
    df = _plant()
    path = tmp_path / "plant.rdx"
    ra.write(path, df, chunk_records=700)
    with ra.open(path) as archive:
        tags = archive.tags
        assert tags["kind"].to_dict() == {"level": "f64", "ratio": "f32", "count": "i32",
                                          "raw": "u16", "pump": "flag"}
        assert tags.loc["count", "records"] == df["count"].notna().sum()
        back = archive.read(list(df.columns))
        pd.testing.assert_frame_equal(back, df, check_dtype=False, check_freq=False)
        assert back["raw"].dtype == np.uint16 and back["pump"].dtype == "boolean"
        # A range is start <= t < end; naive times are UTC.
        part = archive.read(["level", "pump"], "2026-12-11T00:01:00", pd.Timestamp("2026-12-11T00:02:00Z"))
        expected = df[["level", "pump"]].loc["2026-12-11T00:01:00Z":"2026-12-11T00:01:59.999Z"]
        pd.testing.assert_frame_equal(part, expected.dropna(how="all"), check_dtype=False, check_freq=False)


def test_appends_add_later_records_and_new_tags(tmp_path):
    df = _plant(2000)
    path = tmp_path / "plant.rdx"
    ra.write(path, df.iloc[:1200])
    with ra.Writer(path, append=True) as writer:
        writer.append(df.iloc[1200:])
        writer.append(pd.DataFrame({"extra": [1.5, 2.5]},
                                   index=pd.to_datetime(["2027-01-01", "2027-01-02"], utc=True)))
    with ra.open(path) as archive:
        pd.testing.assert_frame_equal(archive.read(list(df.columns)), df, check_dtype=False, check_freq=False)
        assert archive.read("extra")["extra"].tolist() == [1.5, 2.5]


def test_a_failed_writer_leaves_the_archive_as_it_was(tmp_path):
    path = tmp_path / "plant.rdx"
    ra.write(path, _plant(100))
    with pytest.raises(ra.TimeOrder):
        with ra.Writer(path, append=True) as writer:
            writer.append(_plant(50).rename(columns={"level": "new"}))  # new tag: fine
            writer.append(_plant(10))  # before the last records: refused
    with ra.open(path) as archive:
        assert "new" not in archive.tags.index
        assert len(archive.read("level")) == _plant(100)["level"].notna().sum()


def test_archives_of_the_tool_read_as_the_export_holds_them(tmp_path, reduct_tool):
    csv = ROOT / "samples" / "plant-wide.csv"
    out = tmp_path / "plant.rdx"
    subprocess.run([str(reduct_tool), "import", str(csv), "-o", str(out)], check=True, capture_output=True)
    export = pd.read_csv(csv, index_col="time", parse_dates=["time"])
    export.index.name = "time"
    export["pump"] = export["pump"].map({"ON": True, "OFF": False}).astype("boolean")
    with ra.open(out) as archive:
        back = archive.read(list(export.columns))
    pd.testing.assert_frame_equal(back, export, check_dtype=False)
    # And back again: the tool reads what Python wrote.
    again = tmp_path / "again.rdx"
    ra.write(again, back)
    text = subprocess.run([str(reduct_tool), "read", str(again), "energy_kwh", "pump", "--to",
                           "2026-12-11T08:00:20Z"], check=True, capture_output=True, text=True).stdout
    assert text == ("time,energy_kwh,pump\n2026-12-11T08:00:00.000Z,1000000,1\n"
                    "2026-12-11T08:00:10.000Z,1000003,\n")


@pytest.mark.parametrize("every", ["1min", "7s", "1h"])
def test_bucket_statistics_agree_with_the_records(tmp_path, every):
    df = _plant(6000)
    path = tmp_path / "plant.rdx"
    ra.write(path, df, chunk_records=500)
    with ra.open(path) as archive:
        stats = archive.stats("level", every=every)
        values = archive.read("level")["level"]
    grouped = values.groupby(values.index.floor(every) if every != "7s" else
                             pd.to_datetime((values.index.asi8 // 10**6 // 7000) * 7000, unit="ms", utc=True))
    assert stats["count"].tolist() == grouped.count().tolist()
    np.testing.assert_allclose(stats["mean"], grouped.mean(), rtol=1e-12)
    np.testing.assert_array_equal(stats["min"], grouped.min())
    np.testing.assert_array_equal(stats["max"], grouped.max())
    np.testing.assert_array_equal(stats["first"], grouped.first())
    np.testing.assert_array_equal(stats["last"], grouped.last())


def test_dask_partitions_hold_the_whole_read(tmp_path):
    df = _plant(8000)
    path = tmp_path / "plant.rdx"
    ra.write(path, df, chunk_records=1000)
    with ra.open(path) as archive:
        lazy = archive.to_dask(["level", "count"])
        assert lazy.npartitions > 1
        whole = archive.read(["level", "count"])
    computed = lazy.compute(scheduler="sync")
    pd.testing.assert_frame_equal(computed, whole, check_dtype=False, check_freq=False)


def test_example_reduces_an_archive_on_two_local_workers(tmp_path):
    spec = importlib.util.spec_from_file_location("archive_dask", EXAMPLES / "archive_dask.py")
    example = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(example)
    plant = example.make_plant(days=1)
    path = str(tmp_path / "plant.rdx")
    ra.write(path, plant)
    from distributed import Client
    with example.local_cluster() as cluster, Client(cluster) as client:
        workers = client.scheduler_info()["workers"]
        assert len(workers) == 2 and all(a.startswith("tcp://127.0.0.1:") for a in workers)
        table = example.hourly(path, client, ["temperature_c", "energy_kwh"])
    hours = plant.groupby(plant.index.floor("1h"))
    np.testing.assert_allclose(table[("temperature_c", "mean")], hours["temperature_c"].mean(), rtol=1e-12)
    np.testing.assert_array_equal(table[("energy_kwh", "max")], hours["energy_kwh"].max())


def test_damage_is_raised_or_salvaged(tmp_path):
    df = _plant(20000)[["raw"]]
    df["raw"] = (np.arange(len(df)) * 7919 % 10007).astype(np.uint16)
    path = tmp_path / "plant.rdx"
    ra.write(path, df, chunk_records=2000)
    original = path.read_bytes()
    # A flipped byte in the coded records of some chunk (statistics and
    # padding are not what a read checks first, so look for one it meets).
    for at in range(len(original) // 3, len(original) // 2):
        data = bytearray(original)
        data[at] ^= 0x55
        path.write_bytes(bytes(data))
        try:
            with ra.open(path) as archive:
                archive.read("raw")
        except Damaged:
            break
    else:
        pytest.fail("no flipped byte in the chunks was noticed")
    with ra.open(path) as archive:
        with pytest.raises(Damaged) as caught:
            archive.read("raw")
        assert "tag 'raw'" in str(caught.value)
        lost = archive.verify()
        assert lost and lost[0].tag == "raw" and lost[0].records > 0
    with ra.open(path, salvage=True) as archive:
        back = archive.read("raw")
        assert len(back) == len(df) - sum(d.records for d in archive.damage)
        assert archive.damage


@pytest.mark.parametrize("act, error", [
    (lambda p: ra.open(ROOT / "samples" / "plant.csv"), ra.NotAnArchive),
    (lambda p: ra.open(p).read("nope"), ra.NoSuchTag),
    (lambda p: ra.open(p).read("level", "2026-12-12", "2026-12-11"), ra.BadRange),
    (lambda p: ra.open(p).stats("level", every="0s"), ra.BadRange),
    (lambda p: ra.write(p.with_name("x.rdx"), pd.DataFrame({"": [1.0]}, index=pd.to_datetime(["2026"], utc=True))),
     ra.BadName),
    (lambda p: ra.Writer(p, append=True).append(pd.DataFrame({"level": [1]}, index=pd.to_datetime(["2030"], utc=True))),
     ra.TagExists),
    (lambda p: ra.write(p.with_name("y.rdx"), pd.DataFrame({"a": [1.0, 2.0]}, index=pd.to_datetime(["2027", "2026"], utc=True))),
     ra.TimeOrder),
], ids=["not-an-archive", "unknown-tag", "start-after-end", "empty-bucket", "empty-name", "other-kind",
        "time-back"])
def test_bad_input_raises_its_own_error(tmp_path, act, error):
    path = tmp_path / "plant.rdx"
    ra.write(path, _plant(100)[["level"]])
    with pytest.raises(error) as caught:
        act(path)
    assert isinstance(caught.value, ra.ReductError) and caught.value.status == error.status
    assert str(caught.value)
    if error is ra.NoSuchTag:
        assert "the tags: level" in str(caught.value)
