#!/usr/bin/python3
"""Writes the seed corpora of the fuzz targets (fuzz/corpus/<target>/) with the
tool of a build: small valid streams of every method a target decodes, sources
for the round trips, frames of every kind for the frame reader, and plant-style
text for the text reader. Run it again when a target's input layout changes:

    fuzz/make_corpus.py build/release/bin/reduct
"""
import os
import re
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = sys.argv[1] if len(sys.argv) > 1 else "build/release/bin/reduct"
METHOD_NUMBERS = {
    "CM_REGULAR_TIME": 0, "CM_INT32_DELTA_RUN": 1, "CM_WORD16_RUN": 2, "CM_DELTA16_LZW": 3,
    "CM_DELTA32_LZW": 4, "CM_BIT_PACK": 5, "CM_FLOAT_LZW": 6, "CM_DOUBLE_LZW": 7,
    "CM_DELTA16_LZW_2": 8, "CM_DELTA32_LZW_2": 9, "CM_WORD32_RUN": 10, "CM_SIGNED12_LZW": 11,
    "CM_FLOAT_SPLIT_LZW": 12, "CM_BYTE_PLANE_LZW": 13,
}
KIND_OF = {0: "time", 1: "i32", 2: "u16", 3: "u16", 4: "i32", 5: "flag", 6: "f32", 7: "f64",
           8: "u16", 9: "i32", 10: "i32", 11: "u16", 12: "f32", 13: "u16"}


def source(kind, n=96):
    """A small series of `kind` with steps, a ramp and a little noise."""
    out = bytearray()
    for i in range(n):
        v = (i // 16) * 3 + (i % 5 == 0)
        if kind == "time":
            out += struct.pack("<IH", 1796947200 + i, (i * 250) % 1000)
        elif kind == "u16":
            out += struct.pack("<H", 1000 + v)
        elif kind == "i32":
            out += struct.pack("<i", -5000 + 7 * v)
        elif kind == "f32":
            out += struct.pack("<f", 20.5 + 0.25 * v)
        elif kind == "f64":
            out += struct.pack("<d", 1013.25 + 0.125 * v)
        else:
            out += bytes([v & 1])
    return bytes(out)


def run(*args):
    subprocess.run([TOOL, *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def encode_raw(method, data, tmp):
    src, dst = os.path.join(tmp, "src"), os.path.join(tmp, "dst")
    open(src, "wb").write((struct.pack("<ii", 20, 22) if method == 6 else b"") + data)
    run("encode", "--raw", "-m", str(method), "-f", src, "-o", dst)
    return open(dst, "rb").read()


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    open(os.path.join(folder, name), "wb").write(data)


def methods_of(target):
    text = open(os.path.join(HERE, target + ".cpp")).read()
    names = re.findall(r"CM_[A-Z0-9_]+", text.split("LLVMFuzzerTestOneInput", 1)[-1])
    seen = []
    for n in names:
        if n in METHOD_NUMBERS and METHOD_NUMBERS[n] not in seen:
            seen.append(METHOD_NUMBERS[n])
    return seen


def main():
    with tempfile.TemporaryDirectory() as tmp:
        for path in sorted(os.listdir(HERE)):
            target, ext = os.path.splitext(path)
            if not target.startswith("fuzz_") or ext != ".cpp":
                continue
            methods = methods_of(target)
            for i, m in enumerate(methods):
                data = source(KIND_OF[m])
                if target.endswith("_decode"):
                    write(target, "m%d" % m, bytes([i, 0x50]) + encode_raw(m, data, tmp))
                elif target.endswith("_roundtrip"):
                    write(target, "m%d" % m, bytes([i]) + data)
                elif target.endswith("_differential"):
                    write(target, "decode_m%d" % m, bytes([i, 0x40, 0]) + encode_raw(m, data, tmp))
                    write(target, "encode_m%d" % m, bytes([i | 0x10, 0x40, 0]) + data)
        # Frames of every kind, whole (even first byte) and as series to
        # frame and damage (odd first byte).
        for k, kind in enumerate(["time", "u16", "i32", "f32", "f64", "flag"]):
            src = os.path.join(tmp, "s.bin")
            open(src, "wb").write(source(kind, 200))
            for codec in ["auto", "stored"]:
                frame = os.path.join(tmp, "f.rdf")
                run("encode", "--type", kind, "-m", codec, "--chunk", "64", "-f", src, "-o", frame)
                write("fuzz_frame_read", "%s_%s" % (kind, codec), b"\0" + open(frame, "rb").read())
            write("fuzz_frame_read", "damage_%s" % kind,
                  bytes([1, k, 0, 0x40, 50, 0]) + source(kind, 40))
        texts = {
            "plain": b"1\n2\n3\n",
            "csv_header": b"time,v\n2026-12-11T00:00:00Z,1.5\n2026-12-11T00:00:01Z,2.5\n",
            "semicolon_comma": b"\xef\xbb\xbfzeit;v\n11.12.2026;1,5\n12.12.2026;2,25\n",
            "flags": b"# pump state\nON\nOFF\ntrue\n0\n",
            "offsets": b"2026-12-11 09:30:00+01:00\n1796947200.25\n",
        }
        modes = {"plain": 0x01, "csv_header": 0x48, "semicolon_comma": 0x94, "flags": 0x05,
                 "offsets": 0x00}
        for name, text in texts.items():
            write("fuzz_text_input", name, bytes([modes[name]]) + text)


main()
