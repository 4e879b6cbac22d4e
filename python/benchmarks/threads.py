"""Encode time of one thread against two threads on their own data.

    python benchmarks/threads.py [--mib 64] [--method 4] [--repeat 5]

Each thread codes its own buffer of --mib MiB. The GIL is released during
every call, so on a machine with two free cores two threads take about the
time of one; were it held, they would take twice as long. On a busy machine
the times show little; the rate at which Python runs beside an encode still
shows whether the call let go of the GIL.
"""

import argparse
import threading
import time

import numpy as np

import reduct


def samples(method: reduct.Method, nbytes: int, seed: int) -> np.ndarray:
    walk = np.cumsum(np.random.default_rng(seed).integers(-40, 41, nbytes // method.dtype.itemsize))
    if method.dtype.kind == "f":
        return (20 + walk / 100).astype(method.dtype)
    if method.dtype == np.uint16:
        return (2000 + walk % 2000).astype(np.uint16)
    return walk.astype(method.dtype)


def best(call, repeat: int):
    """Wall seconds of the fastest run, and the process's CPU seconds in it:
    CPU time above wall time means the threads ran at once."""
    runs = []
    for _ in range(repeat):
        wall, cpu = time.perf_counter(), time.process_time()
        call()
        runs.append((time.perf_counter() - wall, time.process_time() - cpu))
    return min(runs)


def in_threads(buffers, method, options):
    threads = [threading.Thread(target=reduct.encode, args=(b, method), kwargs=options) for b in buffers]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def python_rate_beside(call) -> float:
    """Loop steps a second the calling thread makes while `call` runs in
    another thread, against the rate it makes alone: near 0 if the call held
    the GIL, about 1 with a free core, less on a busy machine."""
    def steps(until):
        n = 0
        while not until():
            n += 1
        return n

    alone_end = time.perf_counter() + 0.5
    alone = steps(lambda: time.perf_counter() >= alone_end) / 0.5
    worker = threading.Thread(target=call)
    start = time.perf_counter()
    worker.start()
    beside = steps(lambda: not worker.is_alive()) / (time.perf_counter() - start)
    worker.join()
    return beside / alone


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mib", type=int, default=64)
    parser.add_argument("--method", default="4")
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    method = reduct.method_info(int(args.method) if args.method.isdigit() else args.method)
    if method.kinds[0] == "time":
        parser.error("method 0 codes 12 bytes whatever the length: nothing to measure")
    options = {"range": (-50, 150)} if method.header_bytes else {}
    buffers = [samples(method, args.mib << 20, seed) for seed in (1, 2)]
    mb = buffers[0].nbytes / 1e6

    one, one_cpu = best(lambda: reduct.encode(buffers[0], method.number, **options), args.repeat)
    two, two_cpu = best(lambda: in_threads(buffers, method.number, options), args.repeat)
    print(f"{method.name}, {args.mib} MiB a thread, best of {args.repeat}:")
    print(f"  one thread : {one:6.3f} s  ({mb / one:6.0f} MB/s)  CPU {one_cpu:6.3f} s")
    print(f"  two threads: {two:6.3f} s  ({2 * mb / two:6.0f} MB/s together)  CPU {two_cpu:6.3f} s")
    print(f"  two / one  : {two / one:6.2f}  (1.00 = fully parallel, 2.00 = serialised)")
    print(f"  CPU / wall with two threads: {two_cpu / two:4.2f}  (at most 1.00 while one thread holds the GIL)")
    rate = python_rate_beside(lambda: reduct.encode(buffers[0], method.number, **options))
    print(f"  Python beside an encode: {rate:4.2f} of its rate alone  (0.00 if the call held the GIL)")


if __name__ == "__main__":
    main()
