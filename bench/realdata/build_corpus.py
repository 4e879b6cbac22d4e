#!/usr/bin/python3
"""Build a folder of recorded series for reduct-frame-bench --dir.

Every series comes from data that people recorded (sensors, meters, markets,
traffic, weather stations), shipped by Debian or npm packages or exported as
CSV from public repositories. The folder is measurement input only: it is
never committed. Each series is one raw little-endian file (NAME.f64, .f32,
.i32, .u16, or .time with 6-byte records: u32 seconds, u16 milliseconds) and
MANIFEST.tsv lists file, kind, values, source.

Decimals are parsed from the text as recorded, so a value printed as 79.3366
becomes the double nearest to 79.3366, exactly as an importer would store it.

Usage: build_corpus.py OUT [--vega DIR] [--csv DIR]
  --vega DIR  the data/ folder of the npm package vega-datasets
              (npm pack vega-datasets && tar xzf vega-datasets-*.tgz)
  --csv DIR   a folder of timestamp,value CSV recordings (first column a
              date-time, second a number), e.g. anomaly-benchmark exports
Other sources are read from installed Debian packages when present:
r-base-core (R's datasets), python3-statsmodels, python3-scipy,
python3-matplotlib (its sample data).
"""
import argparse
import calendar
import csv
import io
import json
import os
import struct
import subprocess
import sys
import tempfile
from datetime import datetime, timezone

KINDS = {"f64": "<d", "f32": "<f", "i32": "<i", "u16": "<H"}


class Corpus:
    def __init__(self, out):
        self.out = out
        self.rows = []
        os.makedirs(out, exist_ok=True)

    def add(self, name, kind, values, source, min_values=200):
        values = list(values)
        if len(values) < min_values:
            print(f"skip {name}: {len(values)} values", file=sys.stderr)
            return
        path = os.path.join(self.out, f"{name}.{kind}")
        with open(path, "wb") as f:
            if kind == "time":
                for ms in values:
                    if ms < 0 or ms // 1000 > 0xFFFFFFFF:
                        raise ValueError(f"{name}: time {ms} outside u32 seconds")
                    f.write(struct.pack("<IH", ms // 1000, ms % 1000))
            else:
                fmt = KINDS[kind]
                for v in values:
                    f.write(struct.pack(fmt, v))
        self.rows.append((os.path.basename(path), kind, len(values), source))

    def finish(self):
        with open(os.path.join(self.out, "MANIFEST.tsv"), "w") as f:
            f.write("file\tkind\tvalues\tsource\n")
            for r in self.rows:
                f.write("\t".join(str(x) for x in r) + "\n")
        print(f"{len(self.rows)} series in {self.out}")


def epoch_ms(text):
    text = text.strip().replace("/", "-").replace("T", " ").rstrip("Z")
    for fmt in ("%Y-%m-%d %H:%M:%S.%f", "%Y-%m-%d %H:%M:%S", "%Y-%m-%d %H:%M", "%Y-%m-%d"):
        try:
            d = datetime.strptime(text, fmt)
            break
        except ValueError:
            continue
    else:
        raise ValueError(f"not a date: {text!r}")
    return calendar.timegm(d.timetuple()) * 1000 + d.microsecond // 1000


def num(text):
    """A recorded decimal as the double nearest to its text; None for gaps."""
    text = text.strip()
    if text in ("", "NA", "NaN", "nan", "null"):
        return None
    return float(text)


def column(rows, key, conv=num, keep_gaps=False):
    out = []
    for r in rows:
        v = conv(r[key]) if r[key] is not None else None
        if v is None:
            if keep_gaps:
                out.append(float("nan"))
            continue
        out.append(v)
    return out


def as_f32(values):
    return [struct.unpack("<f", struct.pack("<f", v))[0] for v in values]


def ints(values):
    return [int(round(v)) for v in values]


def read_csv(path, delimiter=","):
    with open(path, newline="") as f:
        return list(csv.DictReader(f, delimiter=delimiter))


def vega(c, d):
    src = "npm vega-datasets"
    rows = read_csv(os.path.join(d, "seattle-weather-hourly-normals.csv"))
    for k in ("pressure", "temperature", "wind"):
        c.add(f"seattle_hourly_{k}", "f64", column(rows, k), f"{src}: seattle-weather-hourly-normals.csv {k}")
    c.add("seattle_hourly_temperature", "f32", as_f32(column(rows, "temperature")),
          f"{src}: seattle-weather-hourly-normals.csv temperature stored as f32")
    c.add("seattle_hourly_date", "time", [epoch_ms(r["date"]) for r in rows],
          f"{src}: seattle-weather-hourly-normals.csv date (hourly)")

    rows = read_csv(os.path.join(d, "weather.csv"))
    for k in ("precipitation", "temp_max", "temp_min", "wind"):
        c.add(f"weather_{k}", "f64", column(rows, k), f"{src}: weather.csv {k} (Seattle then New York daily)")
    c.add("weather_wind", "f32", as_f32(column(rows, "wind")), f"{src}: weather.csv wind stored as f32")

    rows = read_csv(os.path.join(d, "sp500-2000.csv"))
    for k in ("open", "high", "low", "close"):
        c.add(f"sp500_{k}", "f64", column(rows, k), f"{src}: sp500-2000.csv {k} (6 places)")
    c.add("sp500_date", "time", [epoch_ms(r["date"]) for r in rows], f"{src}: sp500-2000.csv trading days")
    c.add("sp500_volume_k", "i32", [int(r["volume"]) // 1000 for r in rows],
          f"{src}: sp500-2000.csv volume in thousands")

    rows = read_csv(os.path.join(d, "co2-concentration.csv"))
    c.add("co2_monthly", "f64", column(rows, "CO2"), f"{src}: co2-concentration.csv CO2 (ppm, 2 places)")
    c.add("co2_adjusted", "f64", column(rows, "adjusted CO2"), f"{src}: co2-concentration.csv adjusted CO2")

    rows = read_csv(os.path.join(d, "windvectors.csv"))
    c.add("wind_speed", "f64", column(rows, "speed"), f"{src}: windvectors.csv speed (2 places)")
    c.add("wind_dir", "u16", ints(column(rows, "dir")), f"{src}: windvectors.csv dir (degrees)")

    rows = read_csv(os.path.join(d, "github.csv"))
    c.add("github_time", "time", [epoch_ms(r["time"]) for r in rows], f"{src}: github.csv commit hours (gaps)")
    c.add("github_count", "u16", ints(column(rows, "count")), f"{src}: github.csv commits an hour")

    with open(os.path.join(d, "flights-200k.json")) as f:
        fl = json.load(f)
    c.add("flights_delay", "i32", [r["delay"] for r in fl], f"{src}: flights-200k.json delay (minutes)")
    c.add("flights_distance", "u16", [r["distance"] for r in fl], f"{src}: flights-200k.json distance (miles)")
    c.add("flights_time", "f64", [r["time"] for r in fl], f"{src}: flights-200k.json time of day (hours)")

    with open(os.path.join(d, "earthquakes.json")) as f:
        eq = json.load(f)["features"]
    eq = sorted(eq, key=lambda e: e["properties"]["time"])
    c.add("quake_time", "time", [e["properties"]["time"] for e in eq],
          f"{src}: earthquakes.json event times (ms, one week)")
    c.add("quake_mag", "f64", [float(e["properties"]["mag"]) for e in eq if e["properties"]["mag"] is not None],
          f"{src}: earthquakes.json magnitude")
    c.add("quake_depth", "f64", [float(e["geometry"]["coordinates"][2]) for e in eq],
          f"{src}: earthquakes.json depth (km)")
    c.add("quake_lat", "f64", [float(e["geometry"]["coordinates"][1]) for e in eq],
          f"{src}: earthquakes.json latitude")

    rows = read_csv(os.path.join(d, "birdstrikes.csv"))
    c.add("birdstrike_date", "time", sorted(epoch_ms(r["Flight Date"]) for r in rows),
          f"{src}: birdstrikes.csv flight dates (sorted, duplicates)")


R_SCRIPT = r"""
out <- commandArgs(TRUE)[1]
w <- function(name, x) write.table(data.frame(v = as.vector(x)), file.path(out, paste0(name, ".csv")),
                                   row.names = FALSE, col.names = FALSE, quote = FALSE)
e <- EuStockMarkets
w("eustock_dax", e[, "DAX"]); w("eustock_smi", e[, "SMI"]); w("eustock_cac", e[, "CAC"]); w("eustock_ftse", e[, "FTSE"])
w("treering", treering); w("sunspot_month", sunspot.month); w("sunspots", sunspots)
w("quakes_depth", quakes$depth); w("quakes_stations", quakes$stations); w("quakes_mag", quakes$mag)
w("quakes_lat", quakes$lat)
w("beaver1_temp", beaver1$temp); w("beaver2_temp", beaver2$temp)
w("faithful_eruptions", faithful$eruptions); w("faithful_waiting", faithful$waiting)
w("nottem", nottem); w("co2_r", co2); w("ldeaths", ldeaths); w("UKDriverDeaths", UKDriverDeaths)
w("airmiles", airmiles); w("lynx", lynx); w("Nile", Nile); w("rivers", rivers)
"""


def r_datasets(c, tmp):
    try:
        subprocess.run(["Rscript", "-e", R_SCRIPT, tmp], check=True)
    except (OSError, subprocess.CalledProcessError) as e:
        print(f"skip R datasets: {e}", file=sys.stderr)
        return

    def vals(name):
        with open(os.path.join(tmp, name + ".csv")) as f:
            return [float(l) for l in f if l.strip() and l.strip() != "NA"]

    src = "Debian r-base-core: R datasets"
    for n in ("eustock_dax", "eustock_smi", "eustock_cac", "eustock_ftse", "treering", "sunspot_month",
              "sunspots", "quakes_mag", "quakes_lat", "beaver1_temp", "beaver2_temp",
              "faithful_eruptions", "nottem", "co2_r"):
        c.add(f"r_{n}", "f64", vals(n), f"{src} {n}", min_values=100)
    c.add("r_eustock_dax", "f32", as_f32(vals("eustock_dax")), f"{src} EuStockMarkets DAX stored as f32")
    c.add("r_treering", "f32", as_f32(vals("treering")), f"{src} treering stored as f32")
    for n in ("quakes_depth", "quakes_stations", "faithful_waiting", "lynx", "rivers"):
        c.add(f"r_{n}", "u16" if max(vals(n)) < 65536 else "i32", ints(vals(n)), f"{src} {n}", min_values=100)
    for n in ("ldeaths", "UKDriverDeaths", "Nile"):
        c.add(f"r_{n}", "i32", ints(vals(n)), f"{src} {n}", min_values=70)


def statsmodels(c):
    try:
        from statsmodels.datasets import co2, elnino, macrodata, sunspots
    except ImportError:
        print("skip statsmodels datasets", file=sys.stderr)
        return
    src = "Debian python3-statsmodels datasets"
    d = co2.load_pandas().data
    c.add("sm_co2_weekly", "f64", [v for v in d["co2"].tolist()], f"{src} co2 (weekly, NaN gaps kept)")
    c.add("sm_co2_weekly_date", "time", [int(t.value // 10**6) for t in d.index if t.year >= 1970],
          f"{src} co2 weekly dates from 1970")
    d = elnino.load_pandas().data
    months = [m for m in d.columns if m != "YEAR"]
    c.add("sm_elnino", "f64", [v for _, r in d.iterrows() for v in r[months].tolist()], f"{src} elnino SST by month")
    d = macrodata.load_pandas().data
    for k in ("realgdp", "cpi", "m1", "unemp", "infl"):
        c.add(f"sm_macro_{k}", "f64", d[k].tolist(), f"{src} macrodata {k}", min_values=200)
    d = sunspots.load_pandas().data
    c.add("sm_sunspots", "f64", d["SUNACTIVITY"].tolist(), f"{src} sunspots yearly", min_values=300)


def numpy_samples(c):
    try:
        import numpy as np
    except ImportError:
        return
    ecg = "/usr/lib/python3/dist-packages/scipy/misc/ecg.dat"
    if os.path.exists(ecg):
        c.add("scipy_ecg", "u16", np.load(ecg)["ecg"].tolist(), "Debian python3-scipy: misc/ecg.dat (ADC counts, 360 Hz)")
    mpl = "/usr/share/matplotlib/mpl-data/sample_data"
    if os.path.exists(os.path.join(mpl, "membrane.dat")):
        c.add("mpl_membrane", "f32", np.fromfile(os.path.join(mpl, "membrane.dat"), np.float32).tolist(),
              "Debian matplotlib-data: membrane.dat (membrane potential, f32)")
        c.add("mpl_eeg", "f64", np.fromfile(os.path.join(mpl, "eeg.dat"), np.float64).tolist(),
              "Debian matplotlib-data: eeg.dat (EEG, true doubles)")
        with open(os.path.join(mpl, "Stocks.csv"), newline="") as f:
            rows = list(csv.DictReader(l for l in f if not l.startswith("#")))
        for k in ("IBM", "^GSPC"):
            if k in rows[0]:
                c.add(f"mpl_stock_{k.strip('^').lower()}", "f64", column(rows, k), f"Debian matplotlib-data: Stocks.csv {k}")


def csv_recordings(c, d):
    for name in sorted(os.listdir(d)):
        if not name.endswith(".csv"):
            continue
        base = name[:-4]
        with open(os.path.join(d, name), newline="") as f:
            r = list(csv.reader(f))
        body = [x for x in r[1:] if len(x) >= 2 and x[1].strip()]
        c.add(f"{base}_time", "time", [epoch_ms(x[0]) for x in body], f"CSV recording {name} timestamps")
        c.add(base, "f64", [float(x[1]) for x in body], f"CSV recording {name} values")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--vega")
    ap.add_argument("--csv")
    a = ap.parse_args()
    c = Corpus(a.out)
    if a.vega:
        vega(c, a.vega)
    with tempfile.TemporaryDirectory() as tmp:
        r_datasets(c, tmp)
    statsmodels(c)
    numpy_samples(c)
    if a.csv:
        csv_recordings(c, a.csv)
    c.finish()


if __name__ == "__main__":
    main()
