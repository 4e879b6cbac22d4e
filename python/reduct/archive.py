"""Plant archives: many tags of (time, value) records in one file, as pandas.

``open(path)`` gives an ``Archive``: ``.tags`` is a DataFrame of its
catalogue, ``.read(tags, start, end)`` the records of tags in
``start <= t < end`` as a DataFrame with a DatetimeIndex in UTC and one
column per tag, aligned on time (a tag without a value at a time has NA
there); ``.stats(tag, every="1h")`` the count, minimum, maximum, mean, first
and last value per bucket, answered from chunk statistics wherever a bucket
holds whole chunks; ``.to_dask(tags)`` a dask DataFrame of one partition per
stretch of chunks, so a whole archive is reduced on a cluster.

``write(path, df)`` and ``Writer(path)`` make archives from DataFrames: each
column a tag, the index (or a ``time`` column) the times; NaN and NA cells
are no record, so aligned frames with gaps round-trip. Archives are those of
the C library and the ``reduct`` tool (``reduct import``, ``reduct read``);
library calls run with the GIL released. Every status other than CODEC_OK
is raised from one place, as a ``ReductError`` subclass.
"""

from __future__ import annotations

import operator
from typing import NamedTuple

import numpy as np
import pandas as pd

from . import _ERRORS, ReductError, _reduct
from .frame import _FRAME_ERRORS

__all__ = [
    "open", "write", "Archive", "Writer", "Damage", "KINDS", "ArchiveError", "NotAnArchive",
    "NoSuchTag", "TagExists", "TimeOrder", "BadRange", "BadName",
]

# From the libraries' one table of statuses.
_STATUS = {name: code for code, name, _ in _reduct.STATUS_TABLE if name.startswith("ARCHIVE_")}
_OK = next(code for code, name, _ in _reduct.STATUS_TABLE if name == "CODEC_OK")

#: Kind names to the library's numbers, and each kind's numpy dtype.
KINDS = dict(_reduct.ARCHIVE_KINDS)
_KIND_NAMES = {number: name for name, number in KINDS.items()}
_DTYPES = {"u16": np.dtype("<u2"), "i32": np.dtype("<i4"), "f32": np.dtype("<f4"),
           "f64": np.dtype("<f8"), "flag": np.dtype("u1")}
# The column types of a read: numpy's where every row has a value,
# pandas' nullable ones where some have none.
_COLUMN_DTYPES = {"u16": ("uint16", "UInt16"), "i32": ("int32", "Int32"),
                  "f32": ("float32", "float32"), "f64": ("float64", "float64"),
                  "flag": ("bool", "boolean")}

_MIN_TIME = -2**63
_MAX_TIME = 2**63 - 1

#: One ArchiveBucket record of the C interface.
_BUCKET = np.dtype([("from", "<i8"), ("to", "<i8"), ("count", "<u8"), ("nan", "<u8"),
                    ("first_time", "<i8"), ("last_time", "<i8"), ("min", "<f8"), ("max", "<f8"),
                    ("sum", "<f8"), ("first", "<f8"), ("last", "<f8"), ("decoded_chunks", "<u4"),
                    ("reserved", "<u4")])
assert _BUCKET.itemsize == _reduct.ARCHIVE_BUCKET_SIZE


class ArchiveError(ReductError):
    """An archive status. ``damage`` lists the (tag, time range) parts lost, when known."""

    def __init__(self, message: str, status: int | None = None, damage=()):
        super().__init__(message, status)
        self.damage = list(damage)


class NotAnArchive(ArchiveError):
    """The file does not begin like an archive."""
    status = _STATUS["ARCHIVE_NOT_AN_ARCHIVE"]


class NoSuchTag(ArchiveError, KeyError):
    """No tag of that name."""
    status = _STATUS["ARCHIVE_NO_SUCH_TAG"]

    def __str__(self):
        return ArchiveError.__str__(self)


class TagExists(ArchiveError):
    """A tag of that name exists with another kind."""
    status = _STATUS["ARCHIVE_TAG_EXISTS"]


class TimeOrder(ArchiveError):
    """Records older than the tag's last record, or times that go back."""
    status = _STATUS["ARCHIVE_TIME_ORDER"]


class BadRange(ArchiveError, ValueError):
    """A range with its start after its end, or a bucket under 1 ms."""
    status = _STATUS["ARCHIVE_BAD_RANGE"]


class BadName(ArchiveError, ValueError):
    """An empty tag name, or one with control characters."""
    status = _STATUS["ARCHIVE_BAD_NAME"]


_ARCHIVE_ERRORS = {cls.status: cls for cls in ArchiveError.__subclasses__()}
assert set(_ARCHIVE_ERRORS) == set(_STATUS.values())


class Damage(NamedTuple):
    """A part of an archive that could not be read."""

    tag: str | None  # None for damage that belongs to no tag
    status: int
    start: pd.Timestamp | None  # first time lost
    end: pd.Timestamp | None  # last time lost
    records: int
    offset: int  # byte offset in the file

    def __str__(self):
        what = _reduct.archive_status_text(self.status)
        where = f"tag {self.tag!r}: " if self.tag is not None else ""
        if self.records:
            return f"{where}{self.records} records from {self.start} to {self.end} lost ({what} at byte {self.offset})"
        return f"{where}{what} at byte {self.offset}"


def _fail(status: int, what: str, damage=()):
    """Raises the exception of `status`: the one place statuses become errors."""
    message = f"{what}: {_reduct.archive_status_text(status)}"
    damage = list(damage)
    if damage:
        message += " (" + "; ".join(str(d) for d in damage) + ")"
    cls = _ARCHIVE_ERRORS.get(status)
    if cls is not None:
        raise cls(message, status, damage)
    frame_cls = _FRAME_ERRORS.get(status)
    if frame_cls is not None:
        raise frame_cls(message, status, damage=damage)
    raise _ERRORS.get(status, ReductError)(message, status)


def _check(status: int, what: str, damage=()):
    if status != _OK:
        _fail(status, what, damage)


def _ms(t, default: int) -> int:
    """Milliseconds since 1970 (UTC) of a time: None (the default), an int
    (milliseconds), a string, a datetime, a numpy or pandas timestamp; naive
    times are taken as UTC."""
    if t is None:
        return default
    if isinstance(t, (int, np.integer)) and not isinstance(t, bool):
        return int(t)
    ts = pd.Timestamp(t)
    if ts.tzinfo is None:
        ts = ts.tz_localize("UTC")
    return int(ts.value // 1_000_000)


def _timestamp(ms: int) -> pd.Timestamp:
    return pd.Timestamp(ms, unit="ms", tz="UTC")


def _every_ms(every) -> int:
    if isinstance(every, (int, np.integer)):
        return int(every)
    ms = int(pd.Timedelta(every).value // 1_000_000)
    if ms < 1:
        raise BadRange(f"every={every!r}: buckets are at least 1 ms wide", _STATUS["ARCHIVE_BAD_RANGE"])
    return ms


def _index(ms: np.ndarray) -> pd.DatetimeIndex:
    return pd.DatetimeIndex(pd.to_datetime(ms, unit="ms", utc=True), name="time")


class Archive:
    """An archive open for reading; also a context manager."""

    def __init__(self, path, *, threads: int = 1, salvage: bool = False):
        self.path = str(path)
        self._threads = operator.index(threads)
        self._salvage = bool(salvage)
        status, reader = _reduct.ArchiveReader.open(self.path, self._threads, self._salvage)
        _check(status, self.path)
        self._reader = reader
        self._tags = {t["name"]: t for t in reader.tags()}
        #: Damage met by reads with salvage=True, for the reader to see.
        self.damage: list = []

    def close(self):
        self._reader.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __getstate__(self):  # for dask: the path travels, the handle is opened again
        return {"path": self.path, "threads": self._threads, "salvage": self._salvage}

    def __setstate__(self, state):
        self.__init__(state["path"], threads=state["threads"], salvage=state["salvage"])

    @property
    def tags(self) -> pd.DataFrame:
        """One row a tag: kind, unit, description, records, chunks, first and
        last time, raw and coded bytes, ratio."""
        rows = list(self._tags.values())
        df = pd.DataFrame({
            "kind": [_KIND_NAMES[t["kind"]] for t in rows],
            "unit": [t["unit"] for t in rows],
            "description": [t["description"] for t in rows],
            "records": np.array([t["records"] for t in rows], np.uint64),
            "chunks": np.array([t["chunks"] for t in rows], np.uint64),
            "first": pd.to_datetime([t["first_time"] if t["records"] else None for t in rows],
                                    unit="ms", utc=True),
            "last": pd.to_datetime([t["last_time"] if t["records"] else None for t in rows],
                                   unit="ms", utc=True),
            "raw_bytes": np.array([t["raw_bytes"] for t in rows], np.uint64),
            "coded_bytes": np.array([t["coded_bytes"] for t in rows], np.uint64),
        }, index=pd.Index([t["name"] for t in rows], name="tag"))
        df["ratio"] = np.where(df["coded_bytes"] > 0,
                               df["raw_bytes"].astype(float) / df["coded_bytes"].clip(lower=1).astype(float),
                               0.0)
        return df

    def _tag(self, name: str) -> dict:
        tag = self._tags.get(name)
        if tag is None:
            known = ", ".join(list(self._tags)[:50]) or "none"
            raise NoSuchTag(f"{self.path}: no tag named {name!r} (the tags: {known})",
                            _STATUS["ARCHIVE_NO_SUCH_TAG"])
        return tag

    def _damage(self, parts) -> list:
        numbers = {t["tag"]: name for name, t in self._tags.items()}
        return [Damage(numbers.get(tag), status, _timestamp(start) if records else None,
                       _timestamp(end) if records else None, records, offset)
                for tag, status, start, end, records, offset in parts]

    def _series(self, name: str, start: int, end: int):
        """(times as int64 ms, values in the tag's dtype) of one tag."""
        tag = self._tag(name)
        status, times, raw, damage = self._reader.read(tag["tag"], start, end)
        damage = self._damage(damage)
        _check(status, f"{self.path}: reading {name!r}", damage)
        self.damage.extend(damage)
        return times, raw.view(_DTYPES[_KIND_NAMES[tag["kind"]]])

    def read(self, tags, start=None, end=None) -> pd.DataFrame:
        """The records of `tags` (a name or a list) with start <= t < end, one
        column per tag, aligned on time. Times are DatetimeIndex values in
        UTC; naive start and end are taken as UTC. A tag with two records at
        one time gives two rows there."""
        names = [tags] if isinstance(tags, str) else list(tags)
        lo, hi = _ms(start, _MIN_TIME), _ms(end, _MAX_TIME)
        if lo > hi:
            raise BadRange(f"start {start} is after end {end}", _STATUS["ARCHIVE_BAD_RANGE"])
        kinds = [_KIND_NAMES[self._tag(n)["kind"]] for n in names]
        pieces = [self._series(n, lo, hi) for n in names]
        return _aligned(names, kinds, pieces)

    def stats(self, tag: str, every="1h", start=None, end=None) -> pd.DataFrame:
        """Per bucket of `every` (a pandas Timedelta text such as "10s",
        "15min", "1h", "1D", a timedelta, or milliseconds): count, NaN count,
        min, max, mean, first and last value and their times. Buckets start at
        `start`, or at the tag's first record rounded down to a multiple of
        `every`; empty buckets are left out."""
        info = self._tag(tag)
        step = _every_ms(every)
        if not info["records"]:
            return _stats_frame(np.empty(0, _BUCKET))
        lo = _ms(start, (info["first_time"] // step) * step)
        hi = _ms(end, (info["last_time"] // step + 1) * step)
        if lo > hi:
            raise BadRange(f"start {start} is after end {end}", _STATUS["ARCHIVE_BAD_RANGE"])
        parts = []
        at = lo
        capacity = 4096
        while at < hi:
            stop = hi if hi - at <= capacity * step else at + capacity * step
            status, count, raw = self._reader.stats(info["tag"], at, stop, step, capacity)
            _check(status, f"{self.path}: statistics of {tag!r}")
            parts.append(np.frombuffer(raw, _BUCKET))
            at = stop
        buckets = np.concatenate(parts) if parts else np.empty(0, _BUCKET)
        return _stats_frame(buckets[buckets["count"] > 0])

    def partitions(self, tags, start=None, end=None) -> list:
        """(start, end) in ms of stretches of time of about one chunk of the
        densest of `tags` each, covering [start, end)."""
        names = [tags] if isinstance(tags, str) else list(tags)
        infos = [self._tag(n) for n in names]
        have = [t for t in infos if t["records"]]
        if not have:
            return []
        lo = max(_ms(start, _MIN_TIME), min(t["first_time"] for t in have))
        hi = min(_ms(end, _MAX_TIME), max(t["last_time"] for t in have) + 1)
        if lo >= hi:
            return []
        # The chunks of the densest tag in the range set the count.
        span = max(1, hi - lo)
        chunks = max(max(1, int(t["chunks"] * min(1.0, span / max(1, t["last_time"] - t["first_time"] + 1))))
                     for t in have)
        edges = np.unique(np.linspace(lo, hi, chunks + 1).astype(np.int64))
        edges[0], edges[-1] = lo, hi
        return list(zip(edges[:-1].tolist(), edges[1:].tolist()))

    def to_dask(self, tags, start=None, end=None):
        """A dask DataFrame of `tags` in [start, end), one partition per
        stretch of about a chunk, each read where it is computed (workers
        open the archive by its path)."""
        import dask.dataframe as dd

        names = [tags] if isinstance(tags, str) else list(tags)
        kinds = [_KIND_NAMES[self._tag(n)["kind"]] for n in names]
        meta = pd.DataFrame({n: pd.Series(dtype=_COLUMN_DTYPES[k][1]) for n, k in zip(names, kinds)},
                            index=pd.DatetimeIndex([], tz="UTC", name="time"))
        parts = self.partitions(names, start, end)
        if not parts:
            return dd.from_pandas(meta, npartitions=1)
        divisions = [_timestamp(a) for a, _ in parts] + [_timestamp(parts[-1][1] - 1)]
        return dd.from_map(_read_part, [(self.path, tuple(names), a, b) for a, b in parts],
                           meta=meta, divisions=divisions, enforce_metadata=False)

    def verify(self) -> list:
        """Reads every chunk and checks every checksum: the parts lost (empty when intact)."""
        status, damage = self._reader.verify()
        damage = self._damage(damage)
        if status != _OK and not damage:
            _fail(status, f"{self.path}: verify")
        return damage

    @property
    def bytes_read(self) -> int:
        """Bytes read from the file since it was opened."""
        return self._reader.bytes_read()

    def __repr__(self):
        return f"<reduct.archive.Archive {self.path!r}: {len(self._tags)} tags>"


def _read_part(part) -> pd.DataFrame:
    path, names, start, end = part
    with Archive(path) as archive:
        df = archive.read(list(names), start, end)
    # Every partition has the nullable column types of the meta.
    kinds = [_KIND_NAMES[archive._tags[n]["kind"]] for n in names]
    return df.astype({n: _COLUMN_DTYPES[k][1] for n, k in zip(names, kinds)})


def _aligned(names, kinds, pieces) -> pd.DataFrame:
    """One DataFrame of the tags' records, one row per time (and per repeat
    of a time within a tag)."""
    if len(names) == 1 or all(np.array_equal(pieces[0][0], p[0]) for p in pieces[1:]):
        times = pieces[0][0]
        return pd.DataFrame({n: _column(v, k) for n, k, (_, v) in zip(names, kinds, pieces)},
                            index=_index(times))
    # Each record is keyed by its time and its repeat within the tag.
    keys = []
    for times, _ in pieces:
        repeat = np.arange(times.size) - np.searchsorted(times, times, "left")
        keys.append((times, repeat))
    all_times = np.concatenate([t for t, _ in keys])
    all_repeats = np.concatenate([r for _, r in keys])
    order = np.lexsort((all_repeats, all_times))
    t_sorted, r_sorted = all_times[order], all_repeats[order]
    keep = np.ones(t_sorted.size, bool)
    keep[1:] = (t_sorted[1:] != t_sorted[:-1]) | (r_sorted[1:] != r_sorted[:-1])
    row_times = t_sorted[keep]
    columns = {}
    for name, kind, (times, values), (_, repeat) in zip(names, kinds, pieces, keys):
        # Rows are sorted by (time, repeat): the row of each record by search on time, plus its repeat.
        rows = np.searchsorted(row_times, times, "left") + repeat
        full = rows.size == row_times.size
        if full:
            columns[name] = _column(values, kind)
            continue
        if kind in ("u16", "i32", "flag"):
            data = np.zeros(row_times.size, _DTYPES[kind])
            data[rows] = values
            missing = np.ones(row_times.size, bool)
            missing[rows] = False
            column = (pd.arrays.BooleanArray(data != 0, missing) if kind == "flag"
                      else pd.arrays.IntegerArray(data, missing))
        else:
            column = np.full(row_times.size, np.nan, _DTYPES[kind])
            column[rows] = values
        columns[name] = column
    return pd.DataFrame(columns, index=_index(row_times))


def _column(values: np.ndarray, kind: str):
    if kind == "flag":
        return values != 0
    return values


def _stats_frame(b: np.ndarray) -> pd.DataFrame:
    numbers = (b["count"] - b["nan"]).astype(float)
    with np.errstate(invalid="ignore", divide="ignore"):
        mean = np.where(numbers > 0, b["sum"] / np.where(numbers > 0, numbers, 1), np.nan)
    return pd.DataFrame({
        "count": b["count"].astype(np.int64), "nan": b["nan"].astype(np.int64),
        "min": b["min"], "max": b["max"], "mean": mean, "first": b["first"], "last": b["last"],
        "first_time": pd.to_datetime(b["first_time"], unit="ms", utc=True),
        "last_time": pd.to_datetime(b["last_time"], unit="ms", utc=True),
        "decoded_chunks": b["decoded_chunks"].astype(np.int64),
    }, index=pd.DatetimeIndex(pd.to_datetime(b["from"], unit="ms", utc=True), name="start"))


def open(path, *, threads: int = 1, salvage: bool = False) -> Archive:  # noqa: A001
    """Opens an archive: reads its catalogue and index, no data. With
    salvage, reads leave damaged chunks out (they are listed in
    ``Archive.damage``) instead of raising."""
    return Archive(path, threads=threads, salvage=salvage)


# ---- writing ---------------------------------------------------------------------------

def _kind_of(series: pd.Series) -> str:
    dt = series.dtype
    if pd.api.types.is_bool_dtype(dt):
        return "flag"
    if pd.api.types.is_float_dtype(dt):
        return "f32" if dt == np.float32 else "f64"
    if pd.api.types.is_integer_dtype(dt):
        if dt in (np.uint16, pd.UInt16Dtype()):
            return "u16"
        values = series.dropna()
        if values.empty or (values.min() >= -2**31 and values.max() < 2**31):
            return "i32"
        return "f64"
    raise TypeError(f"column {series.name!r}: {dt} values cannot be archived "
                    f"(numbers or booleans are wanted)")


def _codec(codec) -> int:
    if codec is None or codec == "auto":
        return _reduct.FRAME_CODEC_AUTO
    from .frame import _codec as frame_codec
    return frame_codec(codec)


class Writer:
    """Makes an archive at `path` (written aside, in place at ``close()``), or
    with ``append=True`` adds to one. ``append(df)`` takes DataFrames whose
    columns are tags; a context manager commits on success and drops
    everything on an exception."""

    def __init__(self, path, *, append: bool = False, codec=None, threads: int = 1,
                 chunk_records: int = 0, zstd_level: int = 0, tolerance: float = 0.0,
                 units: dict | None = None, descriptions: dict | None = None):
        self.path = str(path)
        status, writer = _reduct.ArchiveWriter.open(
            self.path, bool(append), _codec(codec), operator.index(threads),
            operator.index(chunk_records), operator.index(zstd_level), float(tolerance))
        _check(status, self.path)
        self._writer = writer
        self._tags: dict = {}
        self._units = dict(units or {})
        self._descriptions = dict(descriptions or {})
        self._open = True

    def _tag(self, name: str, kind: str) -> int:
        found = self._tags.get(name)
        if found is not None:
            return found
        status, number = self._writer.add_tag(name, KINDS[kind], self._units.get(name, ""),
                                              self._descriptions.get(name, ""))
        _check(status, f"{self.path}: tag {name!r} ({kind})")
        self._tags[name] = number
        return number

    def append(self, df: pd.DataFrame):
        """Adds the records of `df`: its DatetimeIndex (or a ``time`` column)
        gives the times, each other column is a tag (made on first sight, of
        the kind its dtype says). NaN and NA cells are no record. Times of a
        tag must not go back (TimeOrder)."""
        if isinstance(df, pd.Series):
            df = df.to_frame()
        if "time" in df.columns:
            df = df.set_index("time")
        index = pd.DatetimeIndex(df.index)
        if index.tz is None:
            index = index.tz_localize("UTC")
        if index.hasnans:
            raise ValueError("the times hold NaT")
        times = np.ascontiguousarray((index.asi8 // 1_000_000).astype(np.int64))
        for name in df.columns:
            column = df[name]
            kind = _kind_of(column)
            present = column.notna().to_numpy()
            values = column[present].to_numpy(dtype=_DTYPES[kind] if kind != "flag" else bool)
            values = np.ascontiguousarray(values.astype(_DTYPES[kind]))
            t = np.ascontiguousarray(times[present])
            tag = self._tag(str(name), kind)
            status = self._writer.append(tag, t, values, t.size)
            _check(status, f"{self.path}: tag {name!r}")

    def close(self):
        """Codes what is pending and commits the archive."""
        if self._open:
            self._open = False
            _check(self._writer.close(), self.path)

    def abort(self):
        """Drops everything not yet committed."""
        if self._open:
            self._open = False
            self._writer.abort()

    def __enter__(self):
        return self

    def __exit__(self, kind, value, traceback):
        if kind is None:
            self.close()
        else:
            self.abort()


def write(path, df: pd.DataFrame, **options):
    """Writes `df` as a new archive at `path` (see ``Writer`` for the options)."""
    with Writer(path, **options) as writer:
        writer.append(df)

