"""Reduct codecs for numpy: recorded process data in, coded bytes out, and back.

``encode(data, method)`` codes a numpy array (or any buffer) of the method's
sample type and returns ``bytes``; ``decode(stream, method)`` gives the numpy
array back. ``methods()`` describes every method, from the library's own
table. Every status other than CODEC_OK is raised as a ``ReductError``
subclass. Coding runs with the GIL released, straight on C-contiguous arrays,
so threads code in parallel.

``reduct.frame`` holds whole series of any length as frames: checked,
indexed chunks, read at any record or time range. ``reduct.numcodecs.Reduct``
is the codec for Zarr (codec id ``"reduct"``);
``python -m reduct report FILE --type T`` writes an HTML page comparing the
methods on a file of samples.
"""

from __future__ import annotations

import math
import operator
from typing import NamedTuple

import numpy as np

from . import _reduct

__version__ = _reduct.__version__

__all__ = [
    "encode", "decode", "methods", "method_info", "encode_bound", "set_max_delta_value",
    "max_delta_value", "Method", "TIME_DTYPE", "DEFAULT_MAX_LENGTH", "ReductError", "NullPointer",
    "OutputOverflow", "BadMethod", "BadLength", "TimeOrder", "BadStream", "BadValue",
]

#: A timestamp record as the library takes it: u32 seconds since 1970, u16 milliseconds.
TIME_DTYPE = np.dtype([("seconds", "<u4"), ("milliseconds", "<u2")])

#: The numpy dtypes of each sample kind; decode answers the first unless told otherwise.
_KIND_DTYPES = {
    "time": (TIME_DTYPE,),
    "u16": (np.dtype("<u2"),),
    "i32": (np.dtype("<i4"), np.dtype("<u4")),
    "f32": (np.dtype("<f4"),),
    "f64": (np.dtype("<f8"),),
    "flag": (np.dtype("u1"), np.dtype("?")),
}
assert {name: size for name, size in _reduct.sample_kinds()} == {
    name: dtypes[0].itemsize for name, dtypes in _KIND_DTYPES.items()}

#: decode refuses a stream whose output would be longer than this many bytes
#: unless given a larger ``max_length`` (the library's own limit is 2 GiB - 1).
DEFAULT_MAX_LENGTH = 256 << 20
_LIBRARY_MAX_LENGTH = 2**31 - 1

# Every library's statuses come from the library's one table of
# (code, name, text); the exception classes below are matched to it by name.
_STATUS_TEXT = {code: text for code, _, text in _reduct.STATUS_TABLE}
_STATUS = {name: code for code, name, _ in _reduct.STATUS_TABLE if name.startswith("CODEC_")}


def _status_text(status: int) -> str:
    return _STATUS_TEXT.get(status, "unknown status")


class ReductError(Exception):
    """A status other than CODEC_OK. ``status`` is the library's code; ``length``
    is the length it reported (with OutputOverflow, the bytes the call needs)."""

    status: int | None = None

    def __init__(self, message: str, status: int | None = None, length: int = 0):
        super().__init__(message)
        if status is not None:
            self.status = status
        self.length = length


class NullPointer(ReductError):
    """A null source or destination: never from this package, which always passes buffers."""
    status = _STATUS["CODEC_NULL_POINTER"]


class OutputOverflow(ReductError):
    """The output is longer than the destination (decode's `out`, or `max_length`);
    ``length`` is the length the call needs."""
    status = _STATUS["CODEC_OUTPUT_OVERFLOW"]


class BadMethod(ReductError):
    """No method by that number or name."""
    status = _STATUS["CODEC_BAD_METHOD"]


class BadLength(ReductError):
    """An empty source, too few records for the method, or one over 2 GiB - 1."""
    status = _STATUS["CODEC_BAD_LENGTH"]


class TimeOrder(ReductError):
    """Method 0: the second timestamp is earlier than the first."""
    status = _STATUS["CODEC_TIME_ORDER"]


class BadStream(ReductError):
    """Decode: bytes that encode cannot have made with this method."""
    status = _STATUS["CODEC_BAD_STREAM"]


class BadValue(ReductError):
    """Encode: a sample the method cannot code (method 11: a step of 4096 or more)."""
    status = _STATUS["CODEC_BAD_VALUE"]


_ERRORS = {cls.status: cls for cls in ReductError.__subclasses__()}
assert set(_ERRORS) == set(_STATUS.values()) - {_STATUS["CODEC_OK"]}


def _fail(status: int, length: int, method: "Method", what: str):
    cls = _ERRORS.get(status, ReductError)
    raise cls(f"{what} with {method.name}: {_status_text(status)}", status, length)


class Method(NamedTuple):
    """One method as the library's table states it."""

    number: int
    name: str
    dtype: np.dtype  # the samples decode gives by default
    lossless: bool
    kinds: tuple  # sample kinds it codes, its own first (time, u16, i32, f32, f64, flag)
    dtypes: tuple  # every dtype encode takes for it
    record_size: int
    header_bytes: int  # bytes ahead of the samples: method 6's range
    min_records: int
    coder: int  # the method whose coder it runs (3 for 8, 4 for 9)
    summary: str


def _method_from_table(entry: dict) -> Method:
    kinds = tuple(entry["kinds"])
    dtypes = tuple(dt for kind in kinds for dt in _KIND_DTYPES[kind])
    return Method(entry["number"], entry["name"], dtypes[0], entry["lossless"], kinds, dtypes,
                  entry["record_size"], entry["header_bytes"], entry["min_records"], entry["coder"],
                  entry["summary"])


_METHODS = tuple(_method_from_table(entry) for entry in _reduct.methods())
globals().update({m.name: m.number for m in _METHODS})  # CM_REGULAR_TIME = 0, ...


def methods() -> list:
    """Every method, in number order: number, name, sample dtype, lossless, ..."""
    return list(_METHODS)


def method_info(method) -> Method:
    """The method numbered (or named as the tool takes it, e.g. "CM_DELTA32_LZW"
    or "delta32_lzw") `method`; BadMethod otherwise."""
    if isinstance(method, str):
        number = _reduct.frame_codec_by_name(method)
        found = _METHODS[number] if number is not None and 0 <= number < len(_METHODS) else None
    else:
        number = operator.index(method)
        found = _METHODS[number] if 0 <= number < len(_METHODS) else None
    if found is None:
        raise BadMethod(f"no method {method!r}: methods are 0..{_reduct.MAX_METHOD}",
                        _STATUS["CODEC_BAD_METHOD"])
    return found


def _from_datetime64(times: np.ndarray) -> np.ndarray:
    ms = times.astype("datetime64[ms]").reshape(-1)
    if np.isnat(ms).any():
        raise ValueError("timestamps hold NaT")
    seconds, millis = np.divmod(ms.astype(np.int64), 1000)
    if seconds.size and (seconds.min() < 0 or seconds.max() > 0xFFFFFFFF):
        raise ValueError("timestamps outside 1970-01-01 .. 2106-02-07 (u32 seconds)")
    records = np.empty(ms.size, TIME_DTYPE)
    records["seconds"] = seconds
    records["milliseconds"] = millis
    return records


def _to_datetime64(raw: np.ndarray, dt: np.dtype) -> np.ndarray:
    """TIME_DTYPE records, as bytes, to datetime64 of `dt`'s unit."""
    records = raw.view(TIME_DTYPE)
    ms = records["seconds"].astype(np.int64) * 1000 + records["milliseconds"]
    return ms.astype("datetime64[ms]").astype(dt)


def _samples(data, m: Method):
    """The bytes to hand the library: a zero-copy view of `data`, checked."""
    if isinstance(data, np.ndarray):
        if data.dtype.kind == "M" and "time" in m.kinds:
            return _from_datetime64(data).view(np.uint8)
        if data.dtype not in m.dtypes:
            accepted = ", ".join(str(dt) for dt in m.dtypes)
            raise TypeError(f"{m.name} codes {accepted} samples, not {data.dtype}")
        if not data.flags.c_contiguous:
            raise ValueError(f"{m.name}: the array is not C-contiguous (np.ascontiguousarray copies it)")
        return data.reshape(-1).view(np.uint8)
    view = _byte_view(data, "samples")
    if view.nbytes % m.record_size:
        raise ValueError(f"{m.name}: {view.nbytes} bytes is not a whole number of "
                         f"{m.record_size}-byte records")
    return view


def _byte_view(data, what: str, writable: bool = False) -> memoryview:
    try:
        view = memoryview(data)
    except TypeError:
        raise TypeError(f"{what} must be a numpy array or a buffer, not {type(data).__name__}") from None
    if not view.c_contiguous:
        raise ValueError(f"{what}: the buffer is not C-contiguous")
    if writable and view.readonly:
        raise TypeError(f"{what}: the buffer is read-only")
    return view.cast("B") if view.ndim != 1 or view.format != "B" else view


_RANGE_WANTED = "range=(low, high): two numbers, e.g. range=(21.0, 22.0)"


def _quantising_range(value_range, what: str) -> tuple:
    """Method 6's whole-number (low, high) for a range given as two numbers:
    bounds that are not whole numbers widen to the whole numbers around them,
    as the method stores whole numbers."""
    try:
        low, high = value_range
        low, high = float(low), float(high)
    except (TypeError, ValueError):
        raise TypeError(f"{what} needs {_RANGE_WANTED}, not {value_range!r}") from None
    if not (math.isfinite(low) and math.isfinite(high)):
        raise ValueError(f"{what}: range ({low}, {high}) must be finite")
    if low > high:
        raise ValueError(f"{what}: range ({low}, {high}) has low above high")
    if math.floor(low) < -2**31 or math.ceil(high) >= 2**31:
        raise ValueError(f"{what}: range ({low}, {high}) is outside the signed 32-bit integers")
    whole = _reduct.float_range_around(low, high)
    if whole[0] != math.floor(low):
        raise ValueError(f"{what}: range ({low}, {high}) spans more than 2**31 - 1, which method 6's "
                         f"32-bit span cannot hold")
    return whole


def _range_header(m: Method, value_range) -> bytes:
    if not m.header_bytes:
        if value_range is not None:
            raise TypeError(f"{m.name} takes no range")
        return b""
    if value_range is None:
        raise TypeError(f"{m.name} needs {_RANGE_WANTED}")
    header = _reduct.float_range_header(*_quantising_range(value_range, m.name))
    assert len(header) == m.header_bytes
    return header


def encode(data, method, *, range=None) -> bytes:
    """Codes `data` with `method` (a number 0..13 or a CM_ name).

    `data` is a numpy array of one of the method's dtypes (``method_info(m).dtypes``;
    datetime64 arrays for method 0 are converted to TIME_DTYPE records, to the
    millisecond), C-contiguous and of any shape, or any contiguous buffer of
    the raw little-endian records. Method 6 needs ``range=(low, high)``, the
    two signed 32-bit bounds its samples are quantised into.
    """
    m = method_info(method)
    header = _range_header(m, range)
    status, length, coded = _reduct.encode(_samples(data, m), m.number, header)
    if status != _STATUS["CODEC_OK"]:
        _fail(status, length, m, "encode")
    return coded


def _decode_dtype(m: Method, dtype) -> np.dtype:
    if dtype is None:
        return m.dtype
    dt = np.dtype(dtype)
    if dt in m.dtypes or (dt.kind == "M" and "time" in m.kinds):
        return dt
    raise TypeError(f"{m.name} decodes to {', '.join(str(d) for d in m.dtypes)}, not {dt}")


def _decode_grown(stream: memoryview, m: Method, max_length: int) -> np.ndarray:
    """Decodes into a destination guessed from the stream's length, then once
    more at the exact length the library reports when the guess was short."""
    cap = max(1, min(max_length, 8 * stream.nbytes + 4096))
    for _ in range(2):
        out = np.empty(cap, np.uint8)
        status, length = _reduct.decode_into(stream, m.number, out)
        if status == _STATUS["CODEC_OK"]:
            # Drop a destination far larger than its content.
            return out[:length].copy() if length < cap // 2 else out[:length]
        if status != _STATUS["CODEC_OUTPUT_OVERFLOW"] or length <= cap:
            break
        if length > max_length:
            raise OutputOverflow(f"decode with {m.name}: the stream decodes to {length} bytes, "
                                 f"more than max_length={max_length}", status, length)
        cap = length
    _fail(status, length, m, "decode")


def _decode_into(stream: memoryview, m: Method, out) -> np.ndarray:
    if isinstance(out, np.ndarray):
        if not (out.flags.writeable and (out.flags.c_contiguous or out.flags.f_contiguous)):
            raise ValueError("out must be a writable contiguous array")
        target = out.ravel(order="K").view(np.uint8)  # a view, in memory order
    else:
        target = np.frombuffer(_byte_view(out, "out", writable=True), np.uint8)
    # Method 6's range comes back ahead of its samples: decode aside, then copy.
    dst = np.empty(target.size + m.header_bytes, np.uint8) if m.header_bytes else target
    status, length = _reduct.decode_into(stream, m.number, dst)
    if status != _STATUS["CODEC_OK"]:
        _fail(status, length, m, "decode")
    if length != dst.size:
        raise ValueError(f"decode with {m.name}: the stream holds {length - m.header_bytes} bytes "
                         f"of samples, out holds {target.size}")
    if m.header_bytes:
        target[:] = dst[m.header_bytes:]
    return out


def decode(stream, method, *, dtype=None, out=None, max_length: int | None = DEFAULT_MAX_LENGTH,
           return_range: bool = False):
    """Decodes `stream`, made by `method`, to a 1-D numpy array of its samples.

    `dtype` picks another of the method's dtypes (uint32 for method 4, bool for
    method 5, datetime64[ms] for method 0, float64 for method 10, ...). With
    `out`, a writable contiguous buffer exactly as long as the decoded
    samples, the samples are written there in its memory order and `out` is returned. Otherwise
    the destination grows to at most `max_length` bytes (None: the library's
    limit); a longer stream raises OutputOverflow, whose ``length`` says how
    long. Method 6 streams carry their range: ``return_range=True`` answers
    ``(samples, (low, high))``.
    """
    m = method_info(method)
    source = _byte_view(stream, "stream")
    if return_range and not m.header_bytes:
        raise TypeError(f"{m.name} streams carry no range")
    if out is not None:
        if return_range or dtype is not None:
            raise TypeError("out takes neither dtype nor return_range")
        return _decode_into(source, m, out)
    dt = _decode_dtype(m, dtype)
    limit = _LIBRARY_MAX_LENGTH if max_length is None else min(operator.index(max_length), _LIBRARY_MAX_LENGTH)
    raw = _decode_grown(source, m, limit)
    body = raw[m.header_bytes:]
    if body.size % m.record_size:
        raise BadStream(f"decode with {m.name}: {body.size} bytes is not a whole number of records",
                        _STATUS["CODEC_BAD_STREAM"])
    if dt.kind == "M":
        samples = _to_datetime64(body, dt)
    elif body.size % dt.itemsize:
        raise ValueError(f"{body.size} decoded bytes are not a whole number of {dt} samples")
    else:
        samples = body.view(dt)
    if return_range:
        low, high = raw[:m.header_bytes].view("<i4").tolist()
        return samples, (low, high)
    return samples


def encode_bound(method, nbytes: int) -> int:
    """The longest stream `method` makes from `nbytes` source bytes (0 when none can be made)."""
    return _reduct.encode_bound(method_info(method).number, operator.index(nbytes))


def set_max_delta_value(value: float) -> bool:
    """Stores the process-wide maximum delta value (no method reads it); False when refused."""
    return _reduct.set_max_delta_value(float(value))


def max_delta_value():
    """The stored maximum delta value, or None before one was accepted."""
    return _reduct.max_delta_value()


from . import frame  # noqa: E402  (reduct.frame uses the names above)
