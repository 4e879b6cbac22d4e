"""Hourly mean, minimum and maximum of every tag of a plant archive, reduced
by Dask on a cluster, each partition a stretch of the archive's chunks.

    python examples/archive_dask.py --days 7               # a local cluster of two worker processes
    python examples/archive_dask.py plant.rdx              # an archive made by `reduct import`
    python examples/archive_dask.py --scheduler tcp://host:8786 plant.rdx

Without an archive, one is made: a week of 1 Hz records of a few tags (a
temperature with decimals, a pressure with a gap, an energy counter, a pump
that is recorded when it switches). Each worker opens the archive by its
path, so on a cluster of many machines the file must be where every worker
can read it (a shared file system).
"""

from __future__ import annotations

import argparse
import sys
import tempfile

import numpy as np
import pandas as pd
from distributed import Client, LocalCluster

import reduct.archive

SECONDS_PER_DAY = 86400


def make_plant(days: int, seed: int = 2026) -> pd.DataFrame:
    """A plant's 1 Hz export: decimals, a counter, a gap, an on/off state."""
    rng = np.random.default_rng(seed)
    n = days * SECONDS_PER_DAY
    t = np.arange(n)
    index = pd.date_range("2026-12-01", periods=n, freq="1s", tz="UTC", name="time")
    daily = np.sin(2 * np.pi * (t % SECONDS_PER_DAY) / SECONDS_PER_DAY)
    running = (t // 3600) % 24 >= 5
    temperature = np.round(21.5 + 2 * daily + rng.normal(0, 0.05, n), 2)
    pressure = np.round(4.2 + 0.05 * daily + rng.normal(0, 0.002, n), 3)
    pressure[n // 3:n // 3 + 600] = np.nan  # the transmitter out for ten minutes: no records
    energy = (1_000_000 + np.cumsum(np.where(running, 3, 0))).astype(np.int32)
    pump = pd.array(running, dtype="boolean")
    pump[1:][running[1:] == running[:-1]] = pd.NA  # recorded on its changes only
    return pd.DataFrame({"temperature_c": temperature, "pressure_bar": pressure,
                         "energy_kwh": energy, "pump": pump}, index=index)


def _hourly_parts(df: pd.DataFrame) -> pd.DataFrame:
    """Sum, count, min and max per hour of one partition."""
    return df.groupby(df.index.floor("1h")).agg(["sum", "count", "min", "max"])


def hourly(path: str, client: Client, tags=None) -> pd.DataFrame:
    """Mean, min and max per hour of `tags` (default: every numeric tag): each
    partition reduced where it is read, the pieces joined here (an hour may
    span two partitions)."""
    archive = reduct.archive.open(path)
    kinds = archive.tags["kind"]
    tags = list(tags or kinds[kinds != "flag"].index)
    frame = archive.to_dask(tags).astype("float64")
    parts = client.compute(frame.map_partitions(_hourly_parts), sync=True)
    combine = {"sum": "sum", "count": "sum", "min": "min", "max": "max"}
    joined = parts.groupby(level=0).agg({c: combine[c[1]] for c in parts.columns})
    out = {}
    for tag in tags:
        out[(tag, "mean")] = joined[(tag, "sum")] / joined[(tag, "count")]
        out[(tag, "min")] = joined[(tag, "min")]
        out[(tag, "max")] = joined[(tag, "max")]
    return pd.DataFrame(out).sort_index()


def local_cluster() -> LocalCluster:
    """Two worker processes on the loopback interface, no dashboard."""
    return LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                        dashboard_address=None)


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("archive", nargs="?", help="an archive (default: one made here)")
    parser.add_argument("--days", type=int, default=7)
    parser.add_argument("--scheduler", help="address of a running Dask scheduler")
    args = parser.parse_args(argv)

    with tempfile.TemporaryDirectory() as scratch:
        path = args.archive
        if path is None:
            path = f"{scratch}/plant.rdx"
            reduct.archive.write(path, make_plant(args.days))
        archive = reduct.archive.open(path)
        print(archive.tags[["kind", "records", "coded_bytes", "ratio"]].to_string())
        cluster = None if args.scheduler else local_cluster()
        with Client(args.scheduler or cluster) as client:
            table = hourly(path, client)
        if cluster is not None:
            cluster.close()
    with pd.option_context("display.max_rows", 48, "display.width", 160):
        print(table)
    return 0


if __name__ == "__main__":
    sys.exit(main())
