#!/usr/bin/env python3
"""Builds the benchmark package: about 2,000 files, 256 MiB in all, a third of
the bytes incompressible (random), the rest text-like and deflated.
Usage: install_package.py OUT.zip [TOTAL_MIB] [FILES]"""
import os, random, sys, zipfile

def main():
    out = sys.argv[1]
    total = int(sys.argv[2] if len(sys.argv) > 2 else 256) * 1024 * 1024
    files = int(sys.argv[3] if len(sys.argv) > 3 else 2000)
    rng = random.Random(20261215)
    weights = [rng.lognormvariate(0, 1.6) for _ in range(files)]
    scale = total / sum(weights)
    sizes = [max(1, int(w * scale)) for w in weights]
    sizes[-1] += total - sum(sizes)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 10)))
             for _ in range(5000)]
    text_pool = b" ".join(rng.choice(words) for _ in range(800_000))
    random_budget = total // 3
    with zipfile.ZipFile(out, "w") as archive:
        for i, size in enumerate(sizes):
            name = f"app/module{i % 40:02d}/file{i:04d}.{'bin' if i % 3 == 0 else 'txt'}"
            if random_budget > 0 and i % 3 == 0:
                data = os.urandom(size)
                random_budget -= size
                method = zipfile.ZIP_STORED
            else:
                start = rng.randrange(0, len(text_pool) - 1)
                reps = size // len(text_pool) + 2
                data = (text_pool[start:] + text_pool * reps)[:size]
                method = zipfile.ZIP_DEFLATED
            archive.writestr(zipfile.ZipInfo(name, (2026, 1, 1, 0, 0, 0)), data,
                             compress_type=method)
        archive.writestr("Orlune.exe", b"MZ benchmark")

if __name__ == "__main__":
    main()
