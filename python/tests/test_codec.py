"""reduct.encode / reduct.decode against the C library, on numpy data, and on
every way a call can go wrong."""

from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import reduct

# The bundled samples: the kind each file holds, and the range method 6 states for floats.
SAMPLE_KINDS = {"time": "time", "u16": "u16", "adc12": "u16", "i32": "i32", "f32": "f32", "f64": "f64",
                "flag": "flag"}
FLOAT_RANGE = (-50, 150)


def methods_for(kind):
    return [m for m in reduct.methods() if kind in m.kinds]


def test_methods_come_with_the_sample_dtype_numpy_callers_expect():
    expected = {0: reduct.TIME_DTYPE, 1: "i4", 2: "u2", 3: "u2", 4: "i4", 5: "u1", 6: "f4", 7: "f8",
                8: "u2", 9: "i4", 10: "i4", 11: "u2", 12: "f4", 13: "u2"}
    table = reduct.methods()
    assert [m.number for m in table] == list(range(14))
    assert {m.number: m.dtype for m in table} == {n: np.dtype(dt) for n, dt in expected.items()}
    assert [m.number for m in table if not m.lossless] == [0, 5, 6, 7]
    assert reduct.CM_DELTA32_LZW == 4 and reduct.method_info("CM_FLOAT_LZW").header_bytes == 8


@pytest.mark.parametrize("name", sorted(SAMPLE_KINDS))
def test_streams_are_byte_identical_to_the_c_library(clib, bundled_samples, name):
    raw = bundled_samples[name]
    kind = SAMPLE_KINDS[name]
    samples = np.frombuffer(raw, reduct._KIND_DTYPES[kind][0])
    for m in methods_for(kind):
        options, header = {}, b""
        if m.header_bytes:
            options = {"range": FLOAT_RANGE}
            header = np.array(FLOAT_RANGE, "<i4").tobytes()
        status, expected = clib.encode(header + raw, m.number)
        if status != 0:
            with pytest.raises(reduct.ReductError) as refused:
                reduct.encode(samples, m.number, **options)
            assert refused.value.status == status, m.name
            continue
        coded = reduct.encode(samples, m.number, **options)
        assert coded == expected, m.name
        assert reduct.encode(raw, m.number, **options) == expected, f"{m.name} from bytes"

        status, decoded_by_c = clib.decode(coded, m.number, len(header) + len(raw))
        assert status == 0, m.name
        decoded = reduct.decode(coded, m.number, dtype=samples.dtype)
        assert decoded.dtype == samples.dtype and decoded.shape == samples.shape
        assert header + decoded.tobytes() == decoded_by_c, m.name
        if m.lossless:
            assert decoded.tobytes() == raw, m.name


def _series(kind, n=5000, seed=7):
    """A plant-like series every method of `kind` takes."""
    rng = np.random.default_rng(seed)
    walk = np.cumsum(rng.integers(-20, 21, n))
    if kind == "time":
        start = np.datetime64("2026-12-11T00:00:00", "ms")
        return start + np.arange(n) * np.timedelta64(250, "ms")
    if kind == "u16":
        return (2000 + walk).clip(0, 4095).astype(np.uint16)
    if kind == "i32":
        return (-1_000_000 + walk * 1000).astype(np.int32)
    if kind == "f32":
        return (20 + walk / 100).astype(np.float32)
    if kind == "f64":
        return 4.25 + walk / 64
    return (rng.random(n) < 0.1).astype(np.uint8) * rng.integers(1, 256, n, dtype=np.uint8)


@pytest.mark.parametrize("method", reduct.methods(), ids=lambda m: m.name)
def test_every_method_round_trips_numpy_data(method):
    data = _series(method.kinds[0])
    options = {"range": (-50, 150)} if method.header_bytes else {}
    coded = reduct.encode(data, method.number, **options)
    assert isinstance(coded, bytes) and len(coded) <= reduct.encode_bound(method.number, data.nbytes)
    decoded = reduct.decode(coded, method.number, dtype=data.dtype)
    assert decoded.dtype == data.dtype and decoded.flags.writeable
    if method.number == 5:  # flags come back as zero or one
        np.testing.assert_array_equal(decoded, data != 0)
    elif method.number == 6:  # quantised to a billionth of the range
        np.testing.assert_allclose(decoded, data, rtol=0, atol=1e-5)
    else:
        np.testing.assert_array_equal(decoded, data)


def _time_records():
    records = np.zeros(3, reduct.TIME_DTYPE)
    records["seconds"] = [1_800_000_000, 1_800_000_001, 1_800_000_002]
    records["milliseconds"] = 500
    return records


@pytest.mark.parametrize("method, data, dtype", [
    (4, np.array([0, 1, 0xFFFFFFFF, 7], np.uint32), np.uint32),
    (5, np.array([True, False, True, True]), np.bool_),
    (0, np.array(["2027-01-15T08:00:00.500", "2027-01-15T08:00:01.500"], "datetime64[ms]"), "datetime64[ms]"),
    (0, _time_records(), None),
    (10, np.array([1.5, np.nan, -0.0, np.inf, 1.5, 1.5], np.float64), np.float64),
    (10, np.array([np.nan, 2.5, 2.5], np.float32), np.float32),
    (12, np.array([np.float32(1e-45), -0.0, np.nan], np.float32), None),
    ("CM_BYTE_PLANE_LZW", np.arange(12, dtype=np.uint16).reshape(3, 4), None),
], ids=["uint32", "bool", "datetime64", "time-records", "f64-words", "f32-words", "denormal-nan",
        "2-D-by-name"])
def test_other_dtypes_and_shapes_round_trip_bit_for_bit(method, data, dtype):
    coded = reduct.encode(data, method)
    decoded = reduct.decode(coded, method, dtype=dtype)
    assert decoded.tobytes() == data.tobytes() and decoded.shape == (data.size,)


def test_datetime64_of_any_unit_codes_as_time_records_to_the_millisecond():
    times = np.array(["2027-01-15T08:00:00.500", "2027-01-15T08:00:01.500"], "datetime64[ns]")
    records = reduct.decode(reduct.encode(times, 0), 0)
    assert records.dtype == reduct.TIME_DTYPE
    assert records["seconds"].tolist() == times.astype("datetime64[s]").astype(np.int64).tolist()
    assert records["milliseconds"].tolist() == [500, 500]


def test_method_6_takes_its_range_as_a_keyword_and_gives_it_back():
    data = np.array([-12.5, 0.0, 99.75], np.float32)
    coded = reduct.encode(data, 6, range=(-50, 150))
    samples, value_range = reduct.decode(coded, 6, return_range=True)
    assert value_range == (-50, 150)
    np.testing.assert_allclose(samples, data, atol=1e-6)
    np.testing.assert_array_equal(reduct.decode(coded, 6), samples)


@pytest.mark.parametrize("given, stated", [
    ((21.0, 22.0), (21, 22)),
    ((21.5, 22.3), (21, 23)),
    ((np.float32(-0.5), np.float64(0.5)), (-1, 1)),
    ((7, 7), (7, 7)),
])
def test_method_6_takes_float_bounds_as_the_whole_numbers_around_them(given, stated):
    data = np.array([21.25, 21.5, 21.75], np.float32) if stated[0] == 21 else np.full(3, stated[0], np.float32)
    samples, value_range = reduct.decode(reduct.encode(data, 6, range=given), 6, return_range=True)
    assert value_range == stated
    np.testing.assert_allclose(samples, data, atol=1e-5)


def test_method_6_range_error_says_what_is_wanted():
    with pytest.raises(TypeError, match=r"range=\(low, high\): two numbers"):
        reduct.encode(np.zeros(4, np.float32), 6, range=("a", "b"))


def test_decode_into_out_writes_the_samples_in_place():
    data = np.arange(1000, dtype=np.int32) * 3
    out = np.zeros(1000, np.int32)
    assert reduct.decode(reduct.encode(data, 1), 1, out=out) is out
    np.testing.assert_array_equal(out, data)
    floats = np.linspace(0, 10, 64, dtype=np.float32)
    out = bytearray(floats.nbytes)
    reduct.decode(reduct.encode(floats, 6, range=(0, 10)), 6, out=out)
    np.testing.assert_allclose(np.frombuffer(out, np.float32), floats, atol=1e-6)


def _lzw_stream_without_clear_code():
    return bytes([0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF])


# Each row: the call, the exception it raises, and the library status it carries.
REFUSALS = [
    (lambda: reduct.encode(np.zeros(4, np.float64), 4), TypeError, None),
    (lambda: reduct.encode(np.zeros(4, ">u2"), 3), TypeError, None),
    (lambda: reduct.encode([1, 2, 3], 2), TypeError, None),
    (lambda: reduct.encode(np.zeros(4, np.float32), 6), TypeError, None),
    (lambda: reduct.encode(np.zeros(4, np.int32), 4, range=(0, 1)), TypeError, None),
    (lambda: reduct.encode(np.zeros(4, np.float32), 6, range=("low", 1)), TypeError, None),
    (lambda: reduct.encode(np.zeros(4, np.float32), 6, range=(1.0,)), TypeError, None),
    (lambda: reduct.encode(np.zeros(4, np.float32), 6, range=21.0), TypeError, None),
    (lambda: reduct.encode(np.zeros(4, np.float32), 6, range=(2, 1)), ValueError, None),
    (lambda: reduct.encode(np.zeros(4, np.float32), 6, range=(float("nan"), 1)), ValueError, None),
    (lambda: reduct.encode(np.zeros(4, np.float32), 6, range=(-2**31, 2**31 - 1)), ValueError, None),
    (lambda: reduct.encode(np.zeros(4, np.float32), 6, range=(0, 2**31)), ValueError, None),
    (lambda: reduct.encode(np.arange(8, dtype=np.uint16)[::2], 3), ValueError, None),
    (lambda: reduct.encode(b"\x01\x02\x03", 2), ValueError, None),
    (lambda: reduct.encode(np.array(["NaT"], "datetime64[ms]"), 0), ValueError, None),
    (lambda: reduct.encode(np.array(["1960-01-01"], "datetime64[ms]"), 0), ValueError, None),
    (lambda: reduct.decode(b"\x00" * 12, 0, dtype=np.float32), TypeError, None),
    (lambda: reduct.decode(b"\x00" * 12, 4, return_range=True), TypeError, None),
    (lambda: reduct.decode(reduct.encode(np.arange(9, dtype=np.int32), 4), 4, out=np.zeros(10, np.int32)),
     ValueError, None),
    (lambda: reduct.decode(b"\x05\x00", 2, out=b"\x00\x00"), TypeError, None),
    (lambda: reduct.encode(np.zeros(4, np.int32), 14), reduct.BadMethod, 3),
    (lambda: reduct.decode(b"\x00", -1), reduct.BadMethod, 3),
    (lambda: reduct.encode(np.zeros(4, np.int32), "CM_NONE"), reduct.BadMethod, 3),
    (lambda: reduct.encode(np.zeros(0, np.int32), 4), reduct.BadLength, 4),
    (lambda: reduct.encode(np.array([7], np.uint16), 3), reduct.BadLength, 4),
    (lambda: reduct.decode(b"", 2), reduct.BadLength, 4),
    (lambda: reduct.encode(_time_records()[::-1].copy(), 0), reduct.TimeOrder, 5),
    (lambda: reduct.decode(b"\x00" * 11, 0), reduct.BadStream, 6),
    (lambda: reduct.decode(_lzw_stream_without_clear_code(), 3), reduct.BadStream, 6),
    (lambda: reduct.encode(np.array([0, 5000], np.uint16), 11), reduct.BadValue, 7),
    (lambda: reduct.decode(reduct.encode(np.arange(10, dtype=np.int32), 4), 4, out=np.zeros(9, np.int32)),
     reduct.OutputOverflow, 2),
]


@pytest.mark.parametrize("call, error, status", REFUSALS, ids=range(len(REFUSALS)))
def test_refusals(call, error, status):
    with pytest.raises(error) as raised:
        call()
    if status is not None:
        assert isinstance(raised.value, reduct.ReductError) and raised.value.status == status


def _regular_time_stream(count):
    return np.array([1_800_000_000], "<u4").tobytes() + bytes([0, 0, 0xE8, 0x03]) + \
        np.array([count], "<u4").tobytes()


def test_a_stream_claiming_gigabytes_is_refused_without_allocating_them():
    # 12 bytes that decode to 357913941 timestamps: 2 GiB - 2 bytes.
    with pytest.raises(reduct.OutputOverflow) as raised:
        reduct.decode(_regular_time_stream(357_913_941), 0)
    assert raised.value.length == 2_147_483_646
    # A raised limit lets a long stream through; a stream beyond the library's limit is damaged.
    assert reduct.decode(_regular_time_stream(100_000), 0, max_length=600_000).size == 100_000
    with pytest.raises(reduct.BadStream):
        reduct.decode(_regular_time_stream(0xFFFFFFFF), 0, max_length=None)


def test_decode_grows_its_destination_for_streams_far_shorter_than_their_samples():
    data = np.full(1_000_000, 7, np.uint16)  # 2 MB that run-length codes to a few dozen bytes
    np.testing.assert_array_equal(reduct.decode(reduct.encode(data, 2), 2), data)


@pytest.mark.parametrize("method", reduct.methods(), ids=lambda m: m.name)
def test_damaged_and_random_streams_decode_or_raise(method):
    rng = np.random.default_rng(method.number)
    data = _series(method.kinds[0], n=300)
    options = {"range": (-50, 150)} if method.header_bytes else {}
    coded = reduct.encode(data, method.number, **options)
    streams = [coded[:cut] for cut in range(1, len(coded))]
    for _ in range(200):
        damaged = bytearray(coded)
        damaged[rng.integers(len(damaged))] ^= 1 << int(rng.integers(8))
        streams.append(bytes(damaged))
        streams.append(rng.bytes(int(rng.integers(1, 64))))
    for stream in streams:
        try:
            reduct.decode(stream, method.number, max_length=1 << 20)
        except reduct.ReductError:
            pass


def test_threads_encode_and_decode_in_parallel_to_the_same_results():
    rng = np.random.default_rng(3)
    arrays = [np.cumsum(rng.integers(-3, 4, 2_000_000)).astype(np.int32) for _ in range(4)]
    expected = [reduct.encode(a, 4) for a in arrays]
    with ThreadPoolExecutor(max_workers=4) as pool:
        coded = list(pool.map(lambda a: reduct.encode(a, 4), arrays * 2))
        decoded = list(pool.map(lambda s: reduct.decode(s, 4), coded))
    assert coded == expected * 2
    for a, d in zip(arrays * 2, decoded):
        np.testing.assert_array_equal(a, d)


def test_max_delta_value_is_stored_and_refused_as_the_library_does():
    assert reduct.set_max_delta_value(2.5)
    assert not reduct.set_max_delta_value(-1.0)
    assert reduct.max_delta_value() == 2.5


@pytest.mark.parametrize("name, number", [
    ("CM_DELTA32_LZW", 4), ("delta32_lzw", 4), ("cm_word16_run", 2), ("6", 6),
    ("auto", None), ("zstd", None), ("14", None), ("CM_NOTHING", None),
])
def test_method_names_are_read_as_the_tool_reads_them(name, number):
    if number is None:
        with pytest.raises(reduct.BadMethod):
            reduct.method_info(name)
    else:
        assert reduct.method_info(name).number == number
