"""Daily mean, minimum and maximum of a long one-second series, stored in Zarr
with every chunk coded by Reduct, and reduced by Dask on a cluster.

    python examples/daily_stats.py --days 30                # a local cluster of two worker processes
    python examples/daily_stats.py --scheduler tcp://host:8786  # an existing Dask cluster

The series is an energy counter read once a second (32-bit integers, coded
with CM_DELTA32_LZW), one chunk a day. Nothing here is specific to one
machine: given the address of a Dask cluster whose workers can read the store
(a shared file system, or an object store through fsspec), the same code runs
on as many machines as the cluster has.
"""

from __future__ import annotations

import argparse
import sys
import tempfile

import dask.array as da
import numpy as np
import zarr
from distributed import Client, LocalCluster

from reduct.numcodecs import Reduct

SECONDS_PER_DAY = 86400


def make_series(days: int, seed: int = 2026) -> np.ndarray:
    """A plant-like counter: a daily load cycle, noise, and stops at night."""
    rng = np.random.default_rng(seed)
    t = np.arange(days * SECONDS_PER_DAY)
    load = 40 + 25 * np.sin(2 * np.pi * (t % SECONDS_PER_DAY) / SECONDS_PER_DAY)
    running = (t // 3600) % 24 >= 5
    steps = np.where(running, load + rng.normal(0, 3, t.size), 0).clip(0).astype(np.int64)
    return (1_000_000 + np.cumsum(steps)).astype(np.int32)


def write_store(path: str, series: np.ndarray, method: int = 4) -> zarr.Array:
    store = zarr.open(path, mode="w", shape=series.shape, chunks=SECONDS_PER_DAY,
                      dtype=series.dtype, compressor=Reduct(method=method))
    store[:] = series
    return store


def daily_stats(path: str, client: Client):
    """Mean, min and max per day, computed by the cluster behind `client`."""
    series = da.from_zarr(path)
    days = series.reshape(-1, SECONDS_PER_DAY)
    return client.compute([days.mean(axis=1), days.min(axis=1), days.max(axis=1)], sync=True)


def local_cluster() -> LocalCluster:
    """Two worker processes on the loopback interface, no dashboard."""
    return LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                        dashboard_address=None)


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--days", type=int, default=30)
    parser.add_argument("--store", help="Zarr directory (default: a temporary one)")
    parser.add_argument("--scheduler", help="address of a running Dask scheduler")
    args = parser.parse_args(argv)

    with tempfile.TemporaryDirectory() as scratch:
        path = args.store or f"{scratch}/plant.zarr"
        series = make_series(args.days)
        stored = write_store(path, series)
        print(f"{series.nbytes / 1e6:.1f} MB of samples stored in {stored.nbytes_stored / 1e6:.2f} MB "
              f"({series.nbytes / stored.nbytes_stored:.1f}:1)")
        cluster = None if args.scheduler else local_cluster()
        with Client(args.scheduler or cluster) as client:
            mean, low, high = daily_stats(path, client)
        if cluster is not None:
            cluster.close()
    for day, (m, lo, hi) in enumerate(zip(mean, low, high)):
        print(f"day {day:3d}: mean {m:14.2f}  min {lo:11d}  max {hi:11d}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
