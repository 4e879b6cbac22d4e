"""Frames: a whole series of any length in checked, indexed chunks.

``encode(samples)`` codes a numpy array as one frame (``bytes``); ``Writer``
writes one to a file a piece at a time. ``decode(frame)`` gives the series
back; ``Reader`` reads any record range (``read(first, count)``) or time
range (``read_times(start, stop)``) of a frame in memory or in a file,
touching only the chunks that hold it. ``decode(frame, salvage=True)`` gives
back every intact chunk of a damaged frame with the record ranges it lost.
The frames are byte for byte those of the C library and the ``reduct``
tool; coding runs with the GIL released. The layout is in doc/formats.md.
"""

from __future__ import annotations

import operator
import os
from typing import NamedTuple

import numpy as np

from . import (_ERRORS, _KIND_DTYPES, BadLength, ReductError, _byte_view, _from_datetime64,
               _quantising_range, _reduct, _status_text, _to_datetime64, method_info)

__all__ = [
    "encode", "decode", "info", "Writer", "Reader", "FrameInfo", "ChunkInfo", "Damage", "KINDS",
    "CODECS",
    "FrameError", "NotAFrame", "Unsupported", "Damaged", "Truncated", "FrameIOError", "NoMemory",
    "OutOfRange", "BadOption", "BadState",
]

#: Sample kinds by their frame numbers: a frame's kind is one of these names.
KINDS = tuple(name for name, _ in _reduct.sample_kinds())
_RECORD_SIZE = dict(_reduct.sample_kinds())
_FRAME_STATUS = {name: code for code, name, _ in _reduct.STATUS_TABLE if name.startswith("FRAME_")}


class FrameError(ReductError):
    """A frame status. ``Damaged`` and ``Truncated`` carry ``damage``, the parts
    that could not be read (a list of ``Damage``)."""

    def __init__(self, message: str, status: int | None = None, length: int = 0, damage=()):
        super().__init__(message, status, length)
        self.damage = list(damage)


class NotAFrame(FrameError):
    """The bytes do not begin like a frame."""
    status = _FRAME_STATUS["FRAME_NOT_A_FRAME"]


class Unsupported(FrameError):
    """A later frame version, or a codec this build lacks (zstd)."""
    status = _FRAME_STATUS["FRAME_UNSUPPORTED"]


class Damaged(FrameError):
    """A checksum or a structure check failed."""
    status = _FRAME_STATUS["FRAME_DAMAGED"]


class Truncated(FrameError):
    """The frame ends early."""
    status = _FRAME_STATUS["FRAME_TRUNCATED"]


class FrameIOError(FrameError):
    """A file could not be read."""
    status = _FRAME_STATUS["FRAME_IO_ERROR"]


class NoMemory(FrameError):
    """Memory or threads could not be had."""
    status = _FRAME_STATUS["FRAME_NO_MEMORY"]


class OutOfRange(FrameError):
    """Records beyond the end of the frame."""
    status = _FRAME_STATUS["FRAME_OUT_OF_RANGE"]


class BadOption(FrameError):
    """An option out of range: kind, chunk size, threads, zstd level."""
    status = _FRAME_STATUS["FRAME_BAD_OPTION"]


class BadState(FrameError):
    """A writer used after it was closed or failed."""
    status = _FRAME_STATUS["FRAME_BAD_STATE"]


_FRAME_ERRORS = {cls.status: cls for cls in FrameError.__subclasses__()}
assert set(_FRAME_ERRORS) == set(_FRAME_STATUS.values())


class Damage(NamedTuple):
    """A part of a frame that could not be read."""

    chunk: int | None  # None where not known (a damaged chunk header, the index)
    first_record: int
    records: int | None  # records lost; None when not known (a frame cut short)
    offset: int  # byte offset in the frame where the damage was met
    status: int  # FRAME_DAMAGED, FRAME_TRUNCATED or FRAME_UNSUPPORTED

    def __str__(self):
        return _reduct.frame_damage_text(_UNKNOWN if self.chunk is None else self.chunk, self.first_record,
                                         _UNKNOWN if self.records is None else self.records, self.offset,
                                         self.status)


_UNKNOWN = 2**64 - 1


def _damage(parts) -> list:
    return [Damage(None if chunk == _UNKNOWN else chunk, first, None if records == _UNKNOWN else records,
                   offset, status) for chunk, first, records, offset, status in parts]


def _fail(status: int, what: str, damage=()):
    damage = list(damage)
    message = f"{what}: {_status_text(status)}"
    if damage:
        message += " (" + "; ".join(str(d) for d in damage) + ")"
    cls = _FRAME_ERRORS.get(status)
    if cls is not None:
        raise cls(message, status, damage=damage)
    raise _ERRORS.get(status, ReductError)(message, status)


def _time(ms: int):
    return np.datetime64(int(ms), "ms")


class FrameInfo(NamedTuple):
    """What a frame holds."""

    kind: str  # time, u16, i32, f32, f64, flag
    records: int
    chunks: int
    chunk_records: int  # records in every chunk but the last
    frame_bytes: int
    codecs: dict  # codec name -> chunks coded with it
    lossy: bool  # a lossy method was named: checksums are of the decoded records
    time_sorted: bool  # time frames: no timestamp is earlier than the one before
    first_time: np.datetime64 | None  # time frames: the first record's time
    tolerance: float = 0.0  # above 0: every value lies within it of its source

    @property
    def ratio(self) -> float:
        """Bytes of the records over bytes of the frame."""
        return self.records * _RECORD_SIZE[self.kind] / self.frame_bytes if self.frame_bytes else 0.0


def _frame_info(d: dict) -> FrameInfo:
    kind = KINDS[d["kind"]]
    codecs = {_reduct.frame_codec_name(c): n for c, n in enumerate(d["codec_chunks"]) if n}
    return FrameInfo(kind, d["records"], d["chunks"], d["chunk_records"], d["frame_bytes"], codecs,
                     bool(d["flags"] & _reduct.FRAME_FLAG_LOSSY),
                     bool(d["flags"] & _reduct.FRAME_FLAG_TIME_SORTED),
                     _time(d["first_time"]) if kind == "time" and d["records"] else None,
                     d["tolerance"])


class ChunkInfo(NamedTuple):
    """One chunk, as the index describes it."""

    offset: int  # of its header from the start of the frame
    bytes: int  # header and coded records
    first_record: int
    records: int
    codec: str  # a method's CM_ name, "stored", "zstd", "decimal", "integer", "time", "tolerance"
    first_time: np.datetime64 | None  # time frames


# ---- writing ---------------------------------------------------------------------------

def _kind_of(data, kind: str | None) -> str:
    if kind is not None:
        if kind not in KINDS:
            raise ValueError(f"unknown kind {kind!r}: one of {', '.join(KINDS)}")
        return kind
    if isinstance(data, np.ndarray):
        if data.dtype.kind == "M":
            return "time"
        for name, dtypes in _KIND_DTYPES.items():
            if data.dtype in dtypes:
                return name
        raise TypeError(f"no frame kind holds {data.dtype} samples")
    raise TypeError("give kind= for a buffer that is not a numpy array")


def _records(data, kind: str) -> memoryview:
    """The bytes of `data` as records of `kind`, without a copy where it can."""
    if isinstance(data, np.ndarray):
        if data.dtype.kind == "M" and kind == "time":
            return memoryview(_from_datetime64(data).view(np.uint8))
        if data.dtype not in _KIND_DTYPES[kind]:
            accepted = ", ".join(str(dt) for dt in _KIND_DTYPES[kind])
            raise TypeError(f"{kind} frames take {accepted} samples, not {data.dtype}")
        if not data.flags.c_contiguous:
            raise ValueError("the array is not C-contiguous (np.ascontiguousarray copies it)")
        return memoryview(data.reshape(-1).view(np.uint8))
    return _byte_view(data, "samples")


#: Frame codecs beyond the methods, by name: "auto", "try-all", "stored", "zstd",
#: "decimal", "integer", "time", "tolerance".
CODECS = {name: c for c in range(_reduct.FRAME_CODEC_TRY_ALL, _reduct.FRAME_CODECS)
          if (name := _reduct.frame_codec_name(c)) is not None and not name.startswith("CM_")}


def _codec(codec) -> int:
    if isinstance(codec, str):
        number = _reduct.frame_codec_by_name(codec)
        if number is not None:
            return number
    return method_info(codec).number


def _encoder(kind: str, codec, threads, chunk_records, zstd_level, exact_lossy, range,
             tolerance=0.0):
    if range is not None:
        range = _quantising_range(range, "frame range")
    enc = _reduct.FrameEncoder(KINDS.index(kind), _codec(codec), operator.index(chunk_records),
                               operator.index(threads), operator.index(zstd_level), bool(exact_lossy),
                               range, float(tolerance))
    if enc.status:
        _fail(enc.status, f"frame of {kind} samples")
    return enc


def encode(data, kind: str | None = None, codec="auto", *, threads: int = 1, chunk_records: int = 0,
           zstd_level: int = 0, exact_lossy: bool = False, range=None, tolerance: float = 0.0) -> bytes:
    """Codes `data` as one frame and returns its bytes.

    `data` is a numpy array (its dtype gives the kind: TIME_DTYPE or datetime64
    for time, uint16, int32/uint32, float32, float64, uint8/bool for flag) or,
    with `kind`, any contiguous buffer of little-endian records. `codec` is
    "auto" (the kind's numeric codec, or zstd where a sample says it is
    smaller; lossless), "try-all" (every lossless codec, the smallest kept), a
    method number or name, "decimal" (f32, f64), "integer" (u16, i32, flag),
    "time", "tolerance", "zstd" or "stored". ``chunk_records=0`` and
    ``zstd_level=0`` take the library's defaults; `exact_lossy` lets "auto"
    take a lossy method for a chunk it gives back bit for bit; `range` is
    method 6's (low, high) for every chunk (otherwise each chunk takes its
    own). ``tolerance=T`` (f32, f64; with "auto" or "tolerance") is lossy:
    every value comes back within T of its source.
    """
    kind = _kind_of(data, kind)
    records = _records(data, kind)
    if records.nbytes % _RECORD_SIZE[kind]:
        raise ValueError(f"{records.nbytes} bytes is not a whole number of {kind} records")
    enc = _encoder(kind, codec, threads, chunk_records, zstd_level, exact_lossy, range, tolerance)
    status = enc.write(records)
    if not status:
        status, _ = enc.finish()
    if status:
        _fail(status, f"frame of {kind} samples")
    return enc.take()


class Writer:
    """Writes one frame to `file` (a path, or a binary file object) from pieces
    of the series, in memory of a few chunks per thread however long it is.

    The options are those of `encode`; without `kind`, the first piece's dtype
    gives it. ``close()`` writes the index and answers the frame's
    ``FrameInfo`` (also ``writer.info``). As a context manager it closes on
    leaving; leaving on an exception removes a file it created by path.
    """

    def __init__(self, file, kind: str | None = None, codec="auto", *, threads: int = 1,
                 chunk_records: int = 0, zstd_level: int = 0, exact_lossy: bool = False, range=None,
                 tolerance: float = 0.0):
        self._options = (codec, threads, chunk_records, zstd_level, exact_lossy, range, tolerance)
        self.kind = None if kind is None else _kind_of(None, kind)
        self._encoder = None
        self.info = None
        if isinstance(file, (str, os.PathLike)):
            self._path = os.fspath(file)
            self._file = open(self._path, "wb")
        else:
            self._path = None
            self._file = file
        if self.kind is not None:
            self._start()

    def _start(self):
        self._encoder = _encoder(self.kind, *self._options)
        self._flush()

    def _flush(self):
        out = self._encoder.take()
        if out:
            self._file.write(out)

    def write(self, data) -> None:
        """Takes the next piece of the series (any number of records)."""
        if self.info is not None:
            raise BadState("the frame is closed", _FRAME_STATUS["FRAME_BAD_STATE"])
        if self._encoder is None:
            self.kind = _kind_of(data, None)
            self._start()
        status = self._encoder.write(_records(data, self.kind))
        self._flush()
        if status:
            _fail(status, f"frame of {self.kind} samples")

    def close(self) -> FrameInfo:
        """Writes the last chunk and the index; answers what the frame holds."""
        if self.info is not None:
            return self.info
        if self._encoder is None:
            raise TypeError("an empty frame needs its kind: Writer(file, kind=...)")
        status, info = self._encoder.finish()
        self._flush()
        if self._path is not None:
            self._file.close()
        if status:
            _fail(status, f"frame of {self.kind} samples")
        self.info = _frame_info(info)
        return self.info

    def __enter__(self):
        return self

    def __exit__(self, kind, value, traceback):
        if kind is None:
            self.close()
        elif self._path is not None:
            self._file.close()
            os.remove(self._path)


# ---- reading ---------------------------------------------------------------------------

def _milliseconds(t) -> int:
    """Milliseconds since 1970 of an int (taken as milliseconds), a datetime64,
    a datetime or an ISO 8601 string."""
    if isinstance(t, (int, np.integer)):
        ms = int(t)
    else:
        ms = int(np.datetime64(t, "ms").astype(np.int64))
    if ms < 0:
        raise ValueError(f"time {t!r} is before 1970")
    return ms


def _as_dtype(raw: np.ndarray, kind: str, dtype) -> np.ndarray:
    if dtype is None:
        return raw.view(_KIND_DTYPES[kind][0])
    dt = np.dtype(dtype)
    if dt.kind == "M" and kind == "time":
        return _to_datetime64(raw, dt)
    if dt not in _KIND_DTYPES[kind]:
        raise TypeError(f"{kind} frames decode to {', '.join(str(d) for d in _KIND_DTYPES[kind])}, "
                        f"not {dt}")
    return raw.view(dt)


class Reader:
    """Random access to a frame in memory (any buffer, held while the reader
    lives) or in a file (a path): opening reads its header and index only."""

    def __init__(self, source, *, threads: int = 0):
        if isinstance(source, (str, os.PathLike)):
            what = os.fspath(source)
            status, reader = _reduct.FrameReader.open_file(what, operator.index(threads))
        else:
            what = "frame"
            status, reader = _reduct.FrameReader.open_memory(_byte_view(source, "frame"),
                                                             operator.index(threads))
        if status:
            _fail(status, what)
        self._reader = reader
        self._what = what
        self.info = _frame_info(reader.info())

    def __len__(self):
        return self.info.records

    def chunks(self) -> list:
        """Every chunk, as the index describes it."""
        out = []
        for c in range(self.info.chunks):
            d = self._reader.chunk(c)
            out.append(ChunkInfo(d["offset"], d["bytes"], d["first_record"], d["records"],
                                 _reduct.frame_codec_name(d["codec"]),
                                 _time(d["first_time"]) if self.info.kind == "time" else None))
        return out

    def read(self, first: int = 0, count: int | None = None, *, dtype=None) -> np.ndarray:
        """Records [first, first + count) (to the end without `count`) as a numpy
        array of the kind's dtype, or of `dtype` (another of the kind's, or
        datetime64 for time frames)."""
        first = operator.index(first)
        count = self.info.records - first if count is None else operator.index(count)
        if first < 0 or count < 0 or first + count > self.info.records:
            raise OutOfRange(f"{self._what}: records {first}..{first + count - 1} are not all in "
                             f"0..{self.info.records - 1}", _FRAME_STATUS["FRAME_OUT_OF_RANGE"])
        raw = np.empty(count * _RECORD_SIZE[self.info.kind], np.uint8)
        status, damage = self._reader.read_into(first, count, raw)
        if status:
            _fail(status, self._what, _damage(damage))
        return _as_dtype(raw, self.info.kind, dtype)

    def find_times(self, start, stop) -> tuple:
        """(first, count) of the records with start <= time < stop, in a time
        frame whose timestamps never go back. Times are datetime64, datetime,
        ISO 8601 strings, or ints taken as milliseconds since 1970."""
        status, first, count, damage = self._reader.find_times(_milliseconds(start),
                                                               _milliseconds(stop))
        if status:
            _fail(status, self._what, _damage(damage))
        return first, count

    def read_times(self, start, stop, *, dtype="datetime64[ms]") -> np.ndarray:
        """The records with start <= time < stop (see find_times), as
        datetime64[ms], the unit the frame keeps, whatever the frame was
        written from; ``dtype=reduct.TIME_DTYPE`` gives the (seconds,
        milliseconds) records, another datetime64 unit converts."""
        first, count = self.find_times(start, stop)
        return self.read(first, count, dtype=dtype)

    def close(self) -> None:
        self._reader = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def info(frame) -> FrameInfo:
    """What a frame (bytes, or a path) holds, from its header and index."""
    return Reader(frame).info


def decode(frame, *, threads: int = 0, dtype=None, salvage: bool = False):
    """The whole series of a frame (bytes, any buffer, or a path).

    With ``salvage=True`` a damaged frame is read front to back and the
    answer is ``(samples, damage)``: the records of every intact chunk in
    order, and the parts lost (a list of ``Damage``, empty when none).
    Otherwise any damage raises a ``FrameError``.
    """
    if not salvage:
        with Reader(frame, threads=threads) as r:
            return r.read(dtype=dtype)
    if isinstance(frame, (str, os.PathLike)):
        with open(frame, "rb") as f:
            frame = f.read()
    status, records, found, parts = _reduct.frame_decode_stream(_byte_view(frame, "frame"),
                                                                operator.index(threads), True)
    damage = _damage(parts)
    if status and not damage:
        _fail(status, "frame")
    kind = KINDS[found["kind"]]
    raw = np.frombuffer(records, np.uint8)
    if raw.size % _RECORD_SIZE[kind]:
        raise BadLength(f"salvaged {raw.size} bytes are not whole {kind} records",
                        BadLength.status)
    return _as_dtype(raw, kind, dtype), damage
