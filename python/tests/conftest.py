"""Shared fixtures: the C library itself, through ctypes, as the reference the
module's bytes are held to, and the bundled samples it ships with. Both come
from a build of the repository (REDUCT_BUILD, default build/release)."""

import ctypes
import os
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("REDUCT_BUILD", ROOT / "build" / "release"))


class CodecResult(ctypes.Structure):
    _fields_ = [("status", ctypes.c_int32), ("length", ctypes.c_int32)]


class CLibrary:
    """Encode and Decode of libreduct, called as a C host calls them."""

    def __init__(self, path: Path):
        lib = ctypes.CDLL(str(path))
        lib.Encode.argtypes = [ctypes.c_char_p, ctypes.c_int32, ctypes.c_int32, ctypes.c_int64,
                               ctypes.c_void_p, ctypes.c_int32]
        lib.Encode.restype = CodecResult
        lib.Decode.argtypes = [ctypes.c_char_p, ctypes.c_int32, ctypes.c_int32, ctypes.c_void_p,
                               ctypes.c_int32]
        lib.Decode.restype = CodecResult
        lib.EncodeBound.argtypes = [ctypes.c_int32, ctypes.c_int32]
        lib.EncodeBound.restype = ctypes.c_int64
        self.lib = lib

    def encode(self, src: bytes, method: int):
        cap = max(1, self.lib.EncodeBound(method, len(src)))
        dst = ctypes.create_string_buffer(cap)
        r = self.lib.Encode(src, len(src), method, 0, dst, cap)
        return r.status, dst.raw[:r.length] if r.status == 0 else b""

    def decode(self, stream: bytes, method: int, cap: int):
        dst = ctypes.create_string_buffer(cap)
        r = self.lib.Decode(stream, len(stream), method, dst, cap)
        return r.status, dst.raw[:r.length] if r.status == 0 else b""


def _built(name: str) -> Path:
    path = BUILD / "bin" / name
    if not path.exists():
        pytest.fail(f"{path} is missing: build the library first (cmake --workflow --preset release) "
                    f"or point REDUCT_BUILD at a build directory")
    return path


@pytest.fixture(scope="session")
def clib():
    return CLibrary(_built("libreduct.so"))


@pytest.fixture(scope="session")
def reduct_tool():
    """The `reduct` command-line tool of the same build."""
    return _built("reduct")


@pytest.fixture(scope="session")
def bundled_samples(tmp_path_factory):
    """name -> bytes of every bundled sample series (time, u16, adc12, i32, f32, f64, flag)."""
    folder = tmp_path_factory.mktemp("samples")
    subprocess.run([str(_built("reduct-samples")), str(folder)], check=True, capture_output=True)
    return {path.stem: path.read_bytes() for path in sorted(folder.glob("*.bin"))}
