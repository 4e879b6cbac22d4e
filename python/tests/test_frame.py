"""reduct.frame: frames from numpy arrays and back, record and time ranges,
damage, and the same bytes as the C tool."""

import subprocess
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import reduct
import reduct.frame as rf

SAMPLE_KINDS = {"time": "time", "u16": "u16", "adc12": "u16", "i32": "i32", "f32": "f32", "f64": "f64",
                "flag": "flag"}


def samples(bundled_samples, name):
    return np.frombuffer(bundled_samples[name], reduct._KIND_DTYPES[SAMPLE_KINDS[name]][0])


@pytest.mark.parametrize("name", sorted(SAMPLE_KINDS))
def test_every_sample_round_trips_and_matches_the_tool_byte_for_byte(bundled_samples, reduct_tool,
                                                                     tmp_path, name):
    data = samples(bundled_samples, name)
    kind = SAMPLE_KINDS[name]
    path = tmp_path / "in.bin"
    path.write_bytes(bundled_samples[name])
    subprocess.run([str(reduct_tool), "encode", "--type", kind, "--chunk", "100000", "-T", "2",
                    str(path), "-o", str(tmp_path / "tool.rdf")], check=True, capture_output=True)
    tool = (tmp_path / "tool.rdf").read_bytes()

    frame = rf.encode(data, chunk_records=100000, threads=2)
    assert frame == tool
    assert rf.encode(bundled_samples[name], kind, chunk_records=100000) == tool, "from bytes"
    # Written in pieces that split records, to a file.
    with rf.Writer(tmp_path / "w.rdf", kind, chunk_records=100000) as w:
        raw = bundled_samples[name]
        for at in range(0, len(raw), 77777):
            w.write(raw[at:at + 77777])
    assert (tmp_path / "w.rdf").read_bytes() == tool
    assert w.info == rf.info(tool)
    assert w.info.records == data.size and w.info.kind == kind

    back = rf.decode(frame)
    assert back.dtype == data.dtype and back.tobytes() == data.tobytes()
    assert rf.decode(tmp_path / "tool.rdf", threads=2).tobytes() == data.tobytes()


@pytest.mark.parametrize("codec, data", [
    ("zstd", np.arange(5000, dtype="<i4")),
    ("stored", np.linspace(0, 1, 3000, dtype="<f8")),
    (reduct.CM_DELTA16_LZW, np.arange(4000, dtype="<u2")),
    ("CM_FLOAT_SPLIT_LZW", np.linspace(-5, 5, 3000, dtype="<f4")),
    ("auto", np.array([True, False, False, True] * 500)),
    ("auto", np.array([], "<u2")),
])
def test_named_codecs_and_any_length_round_trip(codec, data):
    frame = rf.encode(data, codec=codec, chunk_records=1000)
    assert rf.decode(frame, dtype=data.dtype).tobytes() == data.tobytes()


def test_lossy_methods_come_back_as_their_decoder_gives_them():
    values = np.float32(20) + np.arange(3000, dtype="<f4") / 7
    frame = rf.encode(values, codec=6, range=(0, 500))
    back = rf.decode(frame)
    assert rf.info(frame).lossy and np.abs(back - values).max() < 0.01
    # Regular timestamps: method 0 gives them back bit for bit, so auto takes it.
    times = np.arange("2026-12-11", "2026-12-12", dtype="datetime64[s]")
    frame = rf.encode(times, exact_lossy=True)
    assert rf.info(frame).codecs == {"CM_REGULAR_TIME": 1} and not rf.info(frame).lossy
    assert (rf.decode(frame, dtype="datetime64[s]") == times).all()


def test_record_and_time_ranges_read_just_those_records(tmp_path):
    times = np.arange("2026-12-11T00:00", "2026-12-11T06:00", dtype="datetime64[s]")
    frame = rf.encode(times, chunk_records=1000)
    (tmp_path / "t.rdf").write_bytes(frame)
    ms = times.astype("datetime64[ms]")
    for source in (frame, tmp_path / "t.rdf", str(tmp_path / "t.rdf")):
        with rf.Reader(source, threads=2) as r:
            assert len(r) == times.size and r.info.time_sorted
            assert r.info.first_time == ms[0]
            assert [c.first_record for c in r.chunks()] == list(range(0, times.size, 1000))
            assert (r.read(1500, 2100, dtype="datetime64[ms]") == ms[1500:3600]).all()
            assert r.read(times.size, 0).size == 0
            # Half open; datetime64 of any unit, ISO strings, or milliseconds.
            assert r.find_times(np.datetime64("2026-12-11T00:16:40"), "2026-12-11T00:50:00") == (1000, 2000)
            assert r.find_times(1796948200000, 1796948200001) == (1000, 1)
            got = r.read_times(ms[4000], ms[4003])
            assert got.dtype == reduct.TIME_DTYPE and got["seconds"].tolist() == [1796951200, 1796951201, 1796951202]
            with pytest.raises(rf.OutOfRange):
                r.read(times.size - 1, 2)
    with pytest.raises(reduct.BadMethod):
        rf.Reader(rf.encode(np.arange(10, dtype="<u2"))).find_times(0, 1)
    backwards = rf.encode(times[::-1].copy())
    with pytest.raises(reduct.TimeOrder):
        rf.Reader(backwards).find_times(0, 1)


def test_damage_raises_naming_the_chunk_and_salvage_keeps_every_intact_chunk(tmp_path):
    # Stored chunks of 1000 u16 records: chunk c's payload begins at 24 + c * 2048 + 48.
    data = (np.arange(5000) * 7 % 65536).astype("<u2")
    frame = bytearray(rf.encode(data, codec="stored", chunk_records=1000))
    frame[24 + 2 * 2048 + 48 + 10] ^= 0x40
    with pytest.raises(rf.Damaged) as damaged:
        rf.decode(bytes(frame))
    assert damaged.value.damage == [rf.Damage(2, 2000, 1000, 24 + 2 * 2048, damaged.value.status)]
    assert "records 2000..2999 lost: chunk 2" in str(damaged.value)
    back, damage = rf.decode(bytes(frame), salvage=True, threads=2)
    assert back.tobytes() == np.concatenate([data[:2000], data[3000:]]).tobytes()
    assert [(d.chunk, d.first_record, d.records) for d in damage] == [(2, 2000, 1000)]
    # Cut short: the index is gone, so the reader refuses, and salvage names
    # the records from the cut on, their number unknown.
    cut = bytes(frame[:24 + 4 * 2048 + 100])
    with pytest.raises((rf.Damaged, rf.Truncated)):
        rf.Reader(cut)
    back, damage = rf.decode(cut, salvage=True)
    assert back.tobytes() == np.concatenate([data[:2000], data[3000:4000]]).tobytes()
    assert damage[-1].first_record == 4000 and damage[-1].records is None
    intact, none = rf.decode(rf.encode(data), salvage=True)
    assert intact.tobytes() == data.tobytes() and none == []
    with pytest.raises(rf.NotAFrame):
        rf.decode(b"RDCT this is no frame", salvage=True)
    with pytest.raises(rf.FrameIOError):
        rf.Reader(tmp_path / "missing.rdf")


@pytest.mark.parametrize("call, error", [
    (lambda: rf.encode(np.zeros(4, "<i8")), TypeError),
    (lambda: rf.encode(b"\x00\x01"), TypeError),
    (lambda: rf.encode(b"\x00\x01\x02", "u16"), ValueError),
    (lambda: rf.encode(np.zeros(4, "<u2"), "f64"), TypeError),
    (lambda: rf.encode(np.zeros((4, 4), "<u2")[:, 1]), ValueError),
    (lambda: rf.encode(np.zeros(4, "<u2"), "u32"), ValueError),
    (lambda: rf.encode(np.zeros(4, "<u2"), codec=7), reduct.BadMethod),
    (lambda: rf.encode(np.zeros(4, "<u2"), threads=1000), rf.BadOption),
    (lambda: rf.encode(np.zeros(4, "<u2"), zstd_level=40), rf.BadOption),
    (lambda: rf.Reader(b"RDCF"), rf.Truncated),
])
def test_refusals(call, error):
    with pytest.raises(error) as raised:
        call()
    if issubclass(error, reduct.ReductError):
        assert raised.value.status == error.status


def test_a_writer_left_on_an_exception_leaves_no_file(tmp_path):
    path = tmp_path / "f.rdf"
    with pytest.raises(RuntimeError):
        with rf.Writer(path, "u16") as w:
            w.write(np.arange(10, dtype="<u2"))
            raise RuntimeError("stop")
    assert not path.exists()
    with rf.Writer(path, "u16") as w:
        pass
    assert rf.decode(path).size == 0 and w.info.chunks == 0
    with pytest.raises(rf.BadState):
        w.write(np.arange(2, dtype="<u2"))


def test_threads_share_a_reader_and_code_frames_at_once():
    data = (np.arange(300000) % 1000).astype("<i4")
    frame = rf.encode(data, chunk_records=20000)
    reader = rf.Reader(frame)
    with ThreadPoolExecutor(max_workers=4) as pool:
        parts = list(pool.map(lambda i: reader.read(i * 20000, 30000), range(9)))
        frames = list(pool.map(lambda _: rf.encode(data, chunk_records=20000), range(4)))
    for i, part in enumerate(parts):
        assert (part == data[i * 20000:i * 20000 + 30000]).all()
    assert frames == [frame] * 4


@pytest.mark.parametrize("codec, data", [
    ("decimal", np.round(np.cumsum(np.random.default_rng(3).normal(size=9000)) * 0.01 + 50, 4)),
    ("decimal", np.array([0.0, -0.0, np.inf, -np.inf, np.nan, 5e-324, 1.5], dtype=np.float64)),
    ("integer", (np.arange(9000) % 1000).astype(np.int32)),
    ("time", np.datetime64("2027-01-01T00:00:00", "ms") + np.arange(9000) * np.timedelta64(1, "s")),
    ("try-all", np.arange(9000, dtype=np.uint16)),
])
def test_numeric_codecs_by_name_give_every_bit_back(codec, data):
    frame = rf.encode(data, codec=codec)
    back = rf.decode(frame, dtype=data.dtype)
    assert back.tobytes() == data.tobytes()
    if codec != "try-all":
        assert rf.Reader(frame).info.codecs.get(codec) or len(frame) >= data.nbytes


def test_tolerance_bounds_every_value_and_the_frame_names_it():
    data = np.random.default_rng(4).normal(size=20000) * 1e3
    frame = rf.encode(data, tolerance=0.5)
    info = rf.Reader(frame).info
    assert info.tolerance == 0.5 and info.lossy and info.codecs == {"tolerance": 1}
    assert np.max(np.abs(rf.decode(frame) - data)) <= 0.5
    assert len(frame) < data.nbytes / 3
    assert rf.Reader(rf.encode(data)).info.tolerance == 0.0
    with pytest.raises(rf.BadOption):
        rf.encode(data, codec="tolerance")
    with pytest.raises(reduct.BadMethod):
        rf.encode(np.arange(10, dtype=np.int32), codec="decimal")
