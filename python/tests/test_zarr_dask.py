"""The numcodecs codec through Zarr, and the Dask example on a two-process cluster."""

import importlib.util
import json
import subprocess
import sys
from pathlib import Path

import numcodecs
import numpy as np
import pytest
import zarr

import reduct
from reduct.numcodecs import Reduct, ReductFrame

EXAMPLES = Path(__file__).resolve().parents[1] / "examples"


def _regular_times(n):
    times = np.datetime64("2027-01-01T00:00:00", "ms") + np.arange(n) * np.timedelta64(250, "ms")
    return reduct.decode(reduct.encode(times, 0), 0)


@pytest.mark.parametrize("codec, data, chunks", [
    (Reduct(method=4), np.cumsum(np.arange(5500) % 7).astype(np.int32), 1000),
    (Reduct(method="CM_BYTE_PLANE_LZW"), (np.arange(60 * 70) % 4096).astype(np.uint16).reshape(60, 70), (25, 30)),
    (Reduct(method=6, range=(-50, 150)), np.linspace(-40, 140, 3000, dtype=np.float32), 512),
    (Reduct(method=10), np.repeat(np.array([1.5, np.nan, -2.0]), 700), 1000),
    (Reduct(method=0), _regular_times(4000), 1000),
], ids=["int32", "uint16-2d", "float-range", "f64-words", "time-records"])
def test_zarr_stores_chunks_coded_by_reduct_and_reads_them_back(tmp_path, codec, data, chunks):
    path = str(tmp_path / "array.zarr")
    # Zarr has no zero for a structured dtype: time records are stored without a fill value.
    fill = None if data.dtype.names else 0
    stored = zarr.open(path, mode="w", shape=data.shape, chunks=chunks, dtype=data.dtype, compressor=codec,
                       fill_value=fill)
    stored[:] = data

    back = zarr.open(path, mode="r")
    assert back.compressor == codec
    exact = codec.method != 6
    if exact:
        np.testing.assert_array_equal(back[:], data)
        np.testing.assert_array_equal(back[3:-3], data[3:-3])
    else:
        np.testing.assert_allclose(back[:], data, atol=1e-5)
    # The first chunk on disk is exactly reduct.encode of the chunk.
    first = np.ascontiguousarray(data[tuple(slice(0, c) for c in np.atleast_1d(chunks))])
    chunk_file = tmp_path / "array.zarr" / ".".join("0" * data.ndim)
    assert chunk_file.read_bytes() == reduct.encode(first, codec.method, range=codec.range)


def test_codec_configuration_round_trips_through_json():
    for codec in (Reduct(method=4), Reduct(method=6, range=(-50, 150)),
                  Reduct(method="CM_BYTE_PLANE_LZW", max_length=1 << 20)):
        config = json.loads(json.dumps(codec.get_config()))
        assert config["id"] == "reduct"
        again = numcodecs.get_codec(config)
        assert again == codec and again.get_config() == codec.get_config()
        assert repr(again) == repr(codec)
    with pytest.raises(TypeError):
        Reduct(method=6)
    with pytest.raises(reduct.BadMethod):
        Reduct(method=99)


def test_a_fresh_interpreter_opens_a_stored_array_without_importing_reduct(tmp_path):
    # The installed package's entry point tells numcodecs where the codec is.
    data = np.arange(3000, dtype=np.int32)
    path = tmp_path / "counter.zarr"
    zarr.open(str(path), mode="w", shape=data.shape, chunks=1000, dtype="i4", compressor=Reduct(method=1))[:] = data
    script = f"import sys, zarr; a = zarr.open({str(path)!r}, mode='r')[:]; print(int(a.sum())); " \
             "print('reduct.numcodecs' in sys.modules)"
    out = subprocess.run([sys.executable, "-c", script], check=True, capture_output=True, text=True).stdout
    assert out.split() == [str(int(data.sum())), "True"]


def _example(name):
    spec = importlib.util.spec_from_file_location(name, EXAMPLES / f"{name}.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_dask_cluster_reduces_a_reduct_coded_zarr_series_per_day_like_numpy(tmp_path):
    from distributed import Client

    example = _example("daily_stats")
    path = str(tmp_path / "plant.zarr")
    series = example.make_series(days=6)
    example.write_store(path, series)
    decoded = zarr.open(path, mode="r")[:]
    np.testing.assert_array_equal(decoded, series)

    with example.local_cluster() as cluster, Client(cluster) as client:
        workers = client.scheduler_info()["workers"]
        assert len(workers) == 2 and all(addr.startswith("tcp://127.0.0.1:") for addr in workers)
        mean, low, high = example.daily_stats(path, client)

    days = decoded.reshape(-1, example.SECONDS_PER_DAY)
    np.testing.assert_array_equal(mean, days.mean(axis=1))
    np.testing.assert_array_equal(low, days.min(axis=1))
    np.testing.assert_array_equal(high, days.max(axis=1))


@pytest.mark.parametrize("codec, data, atol", [
    (ReductFrame(), np.round(20 + np.cumsum(np.sin(np.arange(7000) * 0.01)) * 0.01, 3), 0),
    (ReductFrame(codec="integer"), (np.arange(5000) // 3).astype(np.uint16).reshape(50, 100), 0),
    (ReductFrame(tolerance=0.05), np.linspace(-40, 140, 3000, dtype=np.float32), 0.05),
    (ReductFrame(codec="time"), _regular_times(4000), 0),
], ids=["decimal-f64", "integer-2d", "tolerance-f32", "time-records"])
def test_zarr_stores_chunks_as_frames(tmp_path, codec, data, atol):
    path = str(tmp_path / "frames.zarr")
    fill = None if data.dtype.names else 0
    chunks = tuple(max(1, n // 3) for n in data.shape)
    stored = zarr.open(path, mode="w", shape=data.shape, chunks=chunks, dtype=data.dtype, compressor=codec,
                       fill_value=fill)
    stored[:] = data
    back = zarr.open(path, mode="r")
    assert back.compressor == codec
    if atol:
        assert np.max(np.abs(back[:].astype(np.float64) - data)) <= atol
    else:
        np.testing.assert_array_equal(back[:], data)
    config = json.loads(json.dumps(codec.get_config()))
    assert config["id"] == "reduct_frame" and numcodecs.get_codec(config) == codec
    with pytest.raises(reduct.BadMethod):
        ReductFrame(codec="no such codec")
