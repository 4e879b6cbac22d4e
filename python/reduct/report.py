"""One HTML page that shows how the Reduct methods do on a file of samples.

    python -m reduct report FILE --type T [--column C] [-o report.html]

FILE holds raw little-endian samples of type T (time, u16, i32, f32, f64,
flag), or text/CSV (with --column, or a .csv/.txt/.tsv name): one column, by
1-based number or header name, of numbers, flags (0..255, true/false, on/off)
or timestamps (seconds since 1970 or YYYY-MM-DDTHH:MM:SS[.mmm][Z]). Every
method that takes T codes the samples, beside zlib at levels 1 and 6; the page
plots compression ratio against encode and decode speed, and for each lossy
method the decoded series' error over the samples. It draws the series itself
on a time axis (from --time-column, or a CSV column named like a time; else
against the sample number), and says which method it recommends and why.
"""

from __future__ import annotations

import argparse
import base64
import html
import io
import math
import sys
import time
import zlib
from dataclasses import dataclass
from pathlib import Path

import numpy as np

import reduct

TEXT_SUFFIXES = {".csv", ".txt", ".tsv"}
KINDS = tuple(reduct._KIND_DTYPES)


class InputError(Exception):
    """A file that cannot be read as the samples asked for; the message names it."""


# ---- reading the samples ------------------------------------------------------


# Text is read by the tool's rules, so that a file means the same to both: a
# UTF-8 byte-order mark is dropped; blank lines and lines starting with '#'
# are skipped; the delimiter is fixed by the first line (',' then ';' then tab,
# else blanks); a first line whose field is not a value is the header; flags
# are 0..255 or on/off, true/false, yes/no in any case; times are seconds
# since 1970 or ISO 8601 dates with an optional time and UTC offset.
_FLAG_WORDS = {"on": 1, "true": 1, "yes": 1, "off": 0, "false": 0, "no": 0}


def _looks_like_value(field: str) -> bool:
    return field[:1].isdigit() or field[:1] in "+-." or field.lower() in _FLAG_WORDS or field in {
        "nan", "NaN", "inf", "Inf", "infinity"}


def _delimiter(line: str) -> str:
    for delimiter in (",", ";", "\t"):
        if delimiter in line:
            return delimiter
    return r"\s+"


def _text_column(path: Path, column: str | None) -> list:
    """(line number, field) of the chosen column, header line left out."""
    import pandas as pd

    numbered = enumerate(path.read_text(encoding="utf-8-sig").splitlines(), 1)
    lines = [(n, line) for n, line in numbered if line.strip() and not line.strip().startswith("#")]
    if not lines:
        raise InputError(f"{path}: no samples")
    try:
        table = pd.read_csv(io.StringIO("\n".join(line for _, line in lines)), sep=_delimiter(lines[0][1]),
                            header=None, dtype=str, keep_default_na=False, skipinitialspace=True)
    except pd.errors.ParserError as e:
        raise InputError(f"{path}: {e}") from None
    table = table.apply(lambda fields: fields.str.strip())
    first = table.iloc[0].tolist()
    column = column or "1"
    if column.isdigit():
        index = int(column) - 1
    elif column in first:
        index = first.index(column)
    else:
        raise InputError(f"{path}: no column named '{column}' (columns: {', '.join(first)})")
    if not 0 <= index < len(first):
        raise InputError(f"{path}: no column {column}: the first line has {len(first)}")
    values = list(zip((n for n, _ in lines), table[index].tolist()))
    if not column.isdigit() or not _looks_like_value(first[index]):
        values = values[1:]
    for n, field in values:
        if not isinstance(field, str):  # the line ends before the column
            raise InputError(f"{path}:{n}: no column {index + 1}")
    return values


def _parse_time(field: str) -> int:
    """Milliseconds since 1970."""
    if len(field) >= 10 and field[4] == "-":
        import pandas as pd

        stamp = pd.Timestamp(field)
        stamp = stamp.tz_localize("UTC") if stamp.tzinfo is None else stamp.tz_convert("UTC")
        return stamp.value // 1_000_000
    return round(float(field) * 1000)


def _parse_flag(field: str) -> int:
    return _FLAG_WORDS[field.lower()] if field.lower() in _FLAG_WORDS else int(field)


# Per kind: how a field converts, the accepted range of whole numbers, and
# the dtype the converted numbers are held in before they become samples.
_CONVERTERS = {
    "time": (_parse_time, None, np.int64),
    "u16": (int, (-32768, 65535), np.int64),
    "i32": (int, (-2**31, 2**32 - 1), np.int64),
    "f32": (float, None, np.float32),
    "f64": (float, None, np.float64),
    "flag": (_parse_flag, (0, 255), np.int64),
}


def _convert(path: Path, values: list, kind: str) -> np.ndarray:
    parse, bounds, held = _CONVERTERS[kind]
    numbers = []
    for n, field in values:
        try:
            v = parse(field)
        except (ValueError, KeyError):
            raise InputError(f"{path}:{n}: '{field}' is not a {kind} sample") from None
        if bounds and not bounds[0] <= v <= bounds[1]:
            raise InputError(f"{path}:{n}: {field} is outside {bounds[0]}..{bounds[1]}")
        numbers.append(v)
    array = np.array(numbers, held)
    if kind == "time":
        return reduct._from_datetime64(array.astype("datetime64[ms]"))
    # Negative 16-bit and large 32-bit values wrap, as the tool converts them.
    return array.astype(reduct._KIND_DTYPES[kind][0], casting="unsafe") if held is np.int64 else array


def read_samples(path, kind: str, column: str | None = None) -> np.ndarray:
    """The samples of `path` as an array of the kind's dtype."""
    path = Path(path)
    if kind not in KINDS:
        raise InputError(f"unknown type '{kind}' (types: {', '.join(KINDS)})")
    try:
        if column is not None or path.suffix.lower() in TEXT_SUFFIXES:
            return _convert(path, _text_column(path, column), kind)
        raw = path.read_bytes()
    except OSError as e:
        raise InputError(f"{path}: {e.strerror}") from None
    except UnicodeDecodeError:
        raise InputError(f"{path}: not a text file (give raw samples without --column)") from None
    dtype = reduct._KIND_DTYPES[kind][0]
    if len(raw) % dtype.itemsize:
        raise InputError(f"{path}: {len(raw)} bytes is not a whole number of {dtype.itemsize}-byte {kind} samples")
    return np.frombuffer(raw, dtype).copy()


# ---- measuring ----------------------------------------------------------------


@dataclass
class Result:
    label: str
    lossless: bool
    coded: int = 0  # bytes
    encode_mbs: float = 0.0  # MB/s of source data
    decode_mbs: float = 0.0
    error: np.ndarray | None = None  # decoded - source, lossy methods only
    note: str = ""
    source: int = 0  # bytes of samples

    @property
    def ratio(self) -> float:
        return self.source / self.coded if self.coded else 0.0


def _best_seconds(call, min_time: float) -> float:
    """The fastest of repeated runs, for at least `min_time` seconds and 3 runs."""
    best, spent, runs = math.inf, 0.0, 0
    while runs < 3 or (spent < min_time and runs < 1000):
        start = time.perf_counter()
        call()
        took = time.perf_counter() - start
        best, spent, runs = min(best, took), spent + took, runs + 1
    return max(best, 1e-9)


def quantising_range(samples: np.ndarray) -> tuple:
    """Whole-number bounds around the finite samples, for method 6."""
    return reduct._reduct.float_range_of(np.ascontiguousarray(samples, dtype="<f4"))


def _error(kind: str, source: np.ndarray, decoded: np.ndarray) -> np.ndarray:
    if kind == "time":
        def ms(records):
            return records["seconds"].astype(np.int64) * 1000 + records["milliseconds"]
        return (ms(decoded) - ms(source)).astype(np.float64)
    return decoded.astype(np.float64) - source.astype(np.float64)


def measure(samples: np.ndarray, kind: str, min_time: float = 0.2) -> list:
    """Every method that takes `kind` (aliases once), then zlib 1 and 6."""
    size = samples.nbytes
    results = []
    for m in reduct.methods():
        if kind not in m.kinds or m.coder != m.number:
            continue
        label = f"{m.number} {m.name}"
        options = {"range": quantising_range(samples)} if m.header_bytes else {}
        try:
            coded = reduct.encode(samples, m.number, **options)
        except reduct.ReductError as e:
            results.append(Result(label, m.lossless, note=f"refused: {reduct._status_text(e.status)}",
                                  source=size))
            continue
        decoded = reduct.decode(coded, m.number, dtype=samples.dtype, max_length=None)
        result = Result(label, m.lossless, len(coded), source=size)
        result.encode_mbs = size / 1e6 / _best_seconds(lambda: reduct.encode(samples, m.number, **options), min_time)
        result.decode_mbs = size / 1e6 / _best_seconds(
            lambda: reduct.decode(coded, m.number, max_length=None), min_time)
        if not m.lossless:
            result.error = _error(kind, samples, decoded)
        if options:
            result.note = "range {}..{}".format(*options["range"])
        aliases = [a.number for a in reduct.methods() if a.coder == m.number and a.number != m.number]
        if aliases:
            result.note = f"method {', '.join(map(str, aliases))} runs the same coder"
        results.append(result)
    raw = samples.tobytes()
    for level in (1, 6):
        coded = zlib.compress(raw, level)
        result = Result(f"zlib {level}", True, len(coded), source=size)
        result.encode_mbs = size / 1e6 / _best_seconds(lambda: zlib.compress(raw, level), min_time)
        result.decode_mbs = size / 1e6 / _best_seconds(lambda: zlib.decompress(coded), min_time)
        results.append(result)
    return results


# ---- the page -----------------------------------------------------------------


def _png(fig) -> str:
    buffer = io.BytesIO()
    fig.savefig(buffer, format="png", dpi=100, bbox_inches="tight")
    return base64.b64encode(buffer.getvalue()).decode("ascii")


def _speed_figure(results: list) -> str:
    from matplotlib.figure import Figure

    fig = Figure(figsize=(11, 4.8), layout="constrained")
    axes = fig.subplots(1, 2, sharey=True)
    coded = [r for r in results if r.coded]
    ratios = [r.ratio for r in coded]
    for ax, speed, title in ((axes[0], "encode_mbs", "encode"), (axes[1], "decode_mbs", "decode")):
        for r in coded:
            zlib_level = r.label.startswith("zlib")
            colour = "#7f7f7f" if zlib_level else ("#1f77b4" if r.lossless else "#e6550d")
            point = (getattr(r, speed), r.ratio)
            ax.scatter(*point, s=60, color=colour, marker="s" if zlib_level else "o", zorder=3)
            # zlib's two levels often sit on one spot: one label above, one below.
            below = r.label == "zlib 6"
            ax.annotate(r.label if zlib_level else r.label.split(" ")[0], point, textcoords="offset points",
                        xytext=(7, -12 if below else 4), fontsize=9)
        ax.set_xscale("log")
        ax.margins(x=0.15, y=0.1)
        ax.set_xlabel(f"{title} speed, MB/s of samples (log)")
        ax.set_title(f"ratio against {title} speed")
        ax.grid(True, which="both", alpha=0.3)
    if ratios and max(ratios) > 20 * min(ratios):
        axes[0].set_yscale("log")
    axes[0].set_ylabel("compression ratio (samples : coded)")
    handles = [axes[0].scatter([], [], color=c, marker=mk, label=lb) for c, mk, lb in (
        ("#1f77b4", "o", "lossless method"), ("#e6550d", "o", "lossy method"), ("#7f7f7f", "s", "zlib"))]
    fig.legend(handles=handles, loc="upper center", bbox_to_anchor=(0.5, 0), ncol=3, fontsize=9)
    return _png(fig)


def _error_figure(result: Result, kind: str) -> str:
    from matplotlib.figure import Figure

    fig = Figure(figsize=(11, 2.8), layout="constrained")
    ax = fig.subplots()
    error = result.error
    index = np.arange(error.size)
    bins = 2000
    if error.size > 2 * bins:
        # The envelope of each bin, so no spike disappears between pixels.
        edges = np.linspace(0, error.size, bins + 1).astype(np.int64)
        with np.errstate(invalid="ignore"):
            low = np.fmin.reduceat(error, edges[:-1])
            high = np.fmax.reduceat(error, edges[:-1])
        ax.fill_between(edges[:-1], low, high, color="#e6550d", alpha=0.6, linewidth=0.5, step="post")
    else:
        ax.plot(index, error, color="#e6550d", linewidth=0.8)
    unit = " (ms)" if kind == "time" else ""
    ax.set_xlabel("sample")
    ax.set_ylabel(f"decoded − source{unit}")
    ax.set_title(f"{result.label}: max |error| {_max_error(error):.4g}{unit}")
    ax.grid(True, alpha=0.3)
    ax.margins(x=0)
    return _png(fig)


def read_times(path, column: str | None, count: int) -> np.ndarray | None:
    """Milliseconds since 1970 of each sample, from a text file's time column:
    `column`, or else the first one whose header names a time. None when
    there is none, or when it does not line up with the samples."""
    path = Path(path)
    if column is None:
        if path.suffix.lower() not in TEXT_SUFFIXES:
            return None
        try:
            with path.open(encoding="utf-8-sig", errors="replace") as f:
                header = next((line for line in f if line.strip() and not line.startswith("#")), "")
        except OSError:
            return None
        header = header.strip()
        delimiter = _delimiter(header)
        names = [n.strip() for n in (header.split() if delimiter == r"\s+" else header.split(delimiter))]
        column = next((n for n in names if n.lower() in {"time", "timestamp", "datetime", "date"}), None)
        if column is None:
            return None
    values = _text_column(path, column)
    times = []
    for n, field in values:
        try:
            times.append(_parse_time(field))
        except ValueError:
            raise InputError(f"{path}:{n}: '{field}' is not a time") from None
    return np.array(times, np.int64) if len(times) == count else None


def _series_figure(samples: np.ndarray, kind: str, times: np.ndarray | None) -> str:
    """The samples against time (or their number), a min/max band per pixel
    when there are more samples than pixels, so no spike is lost."""
    from matplotlib.figure import Figure

    if kind == "time":
        ms = samples["seconds"].astype(np.int64) * 1000 + samples["milliseconds"]
        values = np.diff(ms).astype(np.float64) / 1000
        times = ms[1:]
        label = "interval to the sample before (s)"
    else:
        values = samples.astype(np.float64)
        label = "value"
    fig = Figure(figsize=(11, 3.2), layout="constrained")
    ax = fig.subplots()
    x = times.astype("datetime64[ms]") if times is not None else np.arange(values.size)
    bins = 1500
    if values.size > 2 * bins:
        edges = np.linspace(0, values.size, bins + 1).astype(np.int64)
        with np.errstate(invalid="ignore"):
            low = np.fmin.reduceat(values, edges[:-1])
            high = np.fmax.reduceat(values, edges[:-1])
        ax.fill_between(x[edges[:-1]], low, high, color="#1f77b4", alpha=0.7, linewidth=0.6, step="post")
    else:
        ax.step(x, values, where="post", color="#1f77b4", linewidth=0.9)
        if values.size <= 300:
            ax.plot(x, values, "o", color="#1f77b4", markersize=2.5)
    ax.set_xlabel("time (UTC)" if times is not None else "sample")
    ax.set_ylabel(label)
    ax.set_title("the series")
    ax.grid(True, alpha=0.3)
    ax.margins(x=0)
    if times is not None:
        import matplotlib.dates as mdates
        locator = mdates.AutoDateLocator()
        ax.xaxis.set_major_locator(locator)
        ax.xaxis.set_major_formatter(mdates.ConciseDateFormatter(locator))
    return _png(fig)


def recommendation(results: list) -> str:
    """Which method to use on data like these, and why, in a sentence or three."""
    coded = [r for r in results if r.coded]
    zlib6 = next((r for r in coded if r.label == "zlib 6"), None)
    lossless = [r for r in coded if r.lossless and not r.label.startswith("zlib")]
    best = max(lossless, key=lambda r: (r.ratio, r.decode_mbs), default=None)
    lossy = [r for r in coded if not r.lossless and r.error is not None]
    if best is None:
        if not lossy:
            return "No method takes these samples: keep them as they are, or use zlib or zstd."
        pick = max(lossy, key=lambda r: r.ratio)
        better = zlib6 is None or pick.ratio > zlib6.ratio
        error = _max_error(pick.error)
        effect = ("gives these samples back exactly (other data may not come back exactly)" if error == 0
                  else f"changes values by up to {error:.4g}")
        return (f"No lossless method takes these samples. "
                f"<b>{html.escape(pick.label)}</b> codes them at ratio {pick.ratio:.2f}"
                f"{' (zlib 6: ' + format(zlib6.ratio, '.2f') + ')' if zlib6 else ''} and {effect}: "
                + ("recommended where that is acceptable; zlib or zstd where every bit must come back."
                   if better else "zlib is smaller here and keeps every bit: use zlib or zstd."))
    why = [f"<b>{html.escape(best.label)}</b>: the smallest lossless coding of these samples, "
           f"ratio {best.ratio:.2f}, decoding at {best.decode_mbs:,.0f} MB/s"]
    if zlib6 and zlib6.ratio >= best.ratio:
        text = (f"No method makes these samples smaller than zlib level 6 (ratio {zlib6.ratio:.2f} "
                f"against {best.ratio:.2f} for {html.escape(best.label)}): code them as a frame with "
                f"<code>-m auto</code>, which tries zstd on every chunk beside the methods. A method "
                f"alone is worth it only where speed matters more than size ({best.encode_mbs:,.0f} "
                f"MB/s to encode, zlib 6 {zlib6.encode_mbs:,.0f}).")
        return text
    if zlib6:
        why.append(f"{best.ratio / zlib6.ratio:.1f}× smaller than zlib level 6 and "
                   f"{best.encode_mbs / zlib6.encode_mbs:.1f}× its encode speed")
    text = "Recommended: " + "; ".join(why) + "."
    smaller = [r for r in lossy if r.ratio > best.ratio]
    if smaller:
        lossy = max(smaller, key=lambda r: r.ratio)
        text += (f" {html.escape(lossy.label)} is smaller still (ratio {lossy.ratio:.2f}) but changes "
                 f"values by up to {_max_error(lossy.error):.4g}: use it only where that error is "
                 f"below what the measurement can tell.")
    return text


def _max_error(error: np.ndarray) -> float:
    finite = np.abs(error[~np.isnan(error)])
    return float(finite.max()) if finite.size else math.nan


def render(results: list, source: str, kind: str, samples: int, values: np.ndarray | None = None,
           times: np.ndarray | None = None) -> str:
    """The whole page as one HTML text, figures embedded as PNG; with the
    samples (`values`), their plot too, on a time axis where `times` are given."""
    e = html.escape
    rows = []
    for r in results:
        if r.coded:
            error = "exact" if r.lossless else f"{_max_error(r.error):.4g}"
            if error == "0":
                error = "0 on these samples"
            rows.append(f"<tr><td>{e(r.label)}</td><td>{r.ratio:.2f}</td><td>{r.coded:,}</td>"
                        f"<td>{r.encode_mbs:,.0f}</td><td>{r.decode_mbs:,.0f}</td><td>{e(error)}</td>"
                        f"<td>{e(r.note)}</td></tr>")
        else:
            rows.append(f"<tr class=refused><td>{e(r.label)}</td><td colspan=5>—</td><td>{e(r.note)}</td></tr>")
    errors = [f'<img alt="error of {e(r.label)}" src="data:image/png;base64,{_error_figure(r, kind)}">'
              for r in results if r.error is not None]
    errors_section = ("<h2>Error of the lossy methods</h2>\n" + "\n".join(errors)) if errors else ""
    size = results[0].source if results else 0
    series_section = ""
    if values is not None and values.size > (1 if kind == "time" else 0):
        series_section = ('<h2>The series</h2>\n<img alt="the series" '
                          f'src="data:image/png;base64,{_series_figure(values, kind, times)}">')
    return f"""<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Reduct report: {e(source)}</title>
<style>
body {{ font-family: sans-serif; margin: 2em auto; max-width: 1150px; color: #222; }}
table {{ border-collapse: collapse; margin: 1em 0; }}
th, td {{ padding: 0.3em 0.8em; border-bottom: 1px solid #ddd; text-align: right; }}
th:first-child, td:first-child, th:last-child, td:last-child {{ text-align: left; }}
tr.refused {{ color: #888; }}
img {{ max-width: 100%; display: block; margin: 1em 0; }}
p.recommend {{ background: #eef4ff; border-left: 4px solid #1f6feb; padding: 0.6em 1em; }}
</style></head><body>
<h1>Reduct report</h1>
<p><b>{e(source)}</b>: {samples:,} {e(kind)} samples, {size:,} bytes. Reduct {e(reduct.__version__)}.
Speeds are MB/s of samples, the best of repeated runs on one thread.</p>
<p class=recommend>{recommendation(results)}</p>
{series_section}
<table>
<tr><th>method</th><th>ratio</th><th>coded bytes</th><th>encode MB/s</th><th>decode MB/s</th><th>max |error|</th><th>note</th></tr>
{chr(10).join(rows)}
</table>
<h2>Ratio against speed</h2>
<img alt="ratio against encode and decode speed" src="data:image/png;base64,{_speed_figure(results)}">
{errors_section}
</body></html>
"""


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(prog="python -m reduct report", description=__doc__.split("\n\n")[0])
    parser.add_argument("file")
    parser.add_argument("--type", required=True, choices=KINDS, dest="kind")
    parser.add_argument("--column", help="text/CSV column: 1-based number or header name")
    parser.add_argument("--time-column", help="text/CSV column of the samples' times, for the plot "
                        "(default: a column named time or timestamp)")
    parser.add_argument("-o", "--output", default="report.html")
    parser.add_argument("--min-time", type=float, default=0.2, help="seconds each speed is measured for")
    args = parser.parse_args(argv)
    try:
        samples = read_samples(args.file, args.kind, args.column)
        times = None if args.kind == "time" else read_times(args.file, args.time_column, samples.size)
    except InputError as e:
        print(f"reduct report: {e}", file=sys.stderr)
        return 2
    source = args.file + (f", column {args.column}" if args.column else "")
    page = render(measure(samples, args.kind, args.min_time), source, args.kind, samples.size, samples, times)
    output = Path(args.output)
    partial = output.with_name(output.name + ".part")
    partial.write_text(page, encoding="utf-8")
    partial.replace(output)
    print(f"reduct report: {output} ({samples.size:,} samples)")
    return 0
