"""What the bench's Python scripts share: the fastest of a few runs (the
machine is shared, and other work only ever adds time)."""
import time


def fastest(run, repeats):
    best = None
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        took = time.perf_counter() - start
        best = took if best is None else min(best, took)
    return best
