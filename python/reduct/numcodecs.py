"""The Reduct codecs for numcodecs, so Zarr stores chunks coded by Reduct:

    zarr.open("plant.zarr", mode="w", shape=n, chunks=86400, dtype="i4",
              compressor=Reduct(method=4))
    zarr.open("plant.zarr", mode="w", shape=n, chunks=86400, dtype="f8",
              compressor=ReductFrame(codec="auto", tolerance=0))

`Reduct` codes each chunk with one method as a bare stream; `ReductFrame`
codes it as a frame (checksummed, with the frame codecs: decimal floats,
integers, times, tolerance). Registered under the ids "reduct" and
"reduct_frame" when this module is imported, and through the package's
"numcodecs.codecs" entry point when installed, so Zarr opens stored arrays
without an import.
"""

from __future__ import annotations

import numcodecs
import numpy as np
from numcodecs.abc import Codec

import reduct


class Reduct(Codec):
    """Codes each chunk with one Reduct method.

    `method` is a number 0..13 or a CM_ name; `range` the two signed 32-bit
    bounds method 6 quantises into (for method 6 only); `max_length` bounds the
    bytes one chunk may decode to (reduct.decode's keyword). Arrays coded with
    method 0 hold reduct.TIME_DTYPE records (Zarr wants fill_value=None for
    them); chunks come back in the dtype of the Zarr array.
    """

    codec_id = "reduct"

    def __init__(self, method, range=None, max_length=reduct.DEFAULT_MAX_LENGTH):
        info = reduct.method_info(method)
        reduct._range_header(info, range)  # refuses a wrong or missing range now
        self.method = info.number
        self.range = None if range is None else [int(v) for v in range]
        self.max_length = max_length

    def encode(self, buf):
        if isinstance(buf, np.ndarray) and not buf.flags.c_contiguous and buf.flags.f_contiguous:
            buf = buf.ravel(order="F")  # a chunk of an order="F" array, in its memory order
        return reduct.encode(buf, self.method, range=self.range)

    def decode(self, buf, out=None):
        if out is not None:
            return reduct.decode(buf, self.method, out=out)
        return reduct.decode(buf, self.method, max_length=self.max_length)

    def get_config(self):
        config = {"id": self.codec_id, "method": self.method}
        if self.range is not None:
            config["range"] = list(self.range)
        if self.max_length != reduct.DEFAULT_MAX_LENGTH:
            config["max_length"] = self.max_length
        return config


class ReductFrame(Codec):
    """Codes each chunk as one frame.

    `codec` is a frame codec name ("auto", "decimal", "integer", "time",
    "tolerance", "zstd", "stored", "try-all") or a method; `tolerance` above 0
    (float arrays) lets every value move by up to that much. The frame's
    kind comes from the chunk's dtype (uint16, int32/uint32, float32,
    float64, uint8/bool, reduct.TIME_DTYPE).
    """

    codec_id = "reduct_frame"

    def __init__(self, codec="auto", tolerance=0.0, chunk_records=0):
        reduct.frame._codec(codec)  # refuses an unknown name now
        self.codec = codec
        self.tolerance = float(tolerance)
        self.chunk_records = int(chunk_records)

    def encode(self, buf):
        arr = np.asarray(buf)
        if not arr.flags.c_contiguous:
            arr = arr.ravel(order="F" if arr.flags.f_contiguous else "C")
        return reduct.frame.encode(np.ascontiguousarray(arr).reshape(-1), codec=self.codec,
                                   chunk_records=self.chunk_records, tolerance=self.tolerance)

    def decode(self, buf, out=None):
        samples = reduct.frame.decode(buf)
        if out is None:
            return samples
        dst = np.frombuffer(out, np.uint8) if not isinstance(out, np.ndarray) else out.view(np.uint8)
        src = samples.view(np.uint8).reshape(-1)
        dst.reshape(-1)[: src.size] = src
        return out

    def get_config(self):
        config = {"id": self.codec_id, "codec": self.codec}
        if self.tolerance:
            config["tolerance"] = self.tolerance
        if self.chunk_records:
            config["chunk_records"] = self.chunk_records
        return config


numcodecs.register_codec(Reduct)
numcodecs.register_codec(ReductFrame)
