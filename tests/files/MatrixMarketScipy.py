#!/usr/bin/python3
"""Matrix Market files that scipy wrote, solved by zynt-solve and by scipy.

    tests/files/MatrixMarketScipy.py ZYNT_SOLVE

scipy.io.mmwrite writes a few systems (general, symmetric, skew-symmetric,
pattern and integer; coordinate and array; as [A | B] in one file or as A
with its right-hand side in NAME_b.mtx) into a temporary folder; zynt-solve
solves each file and its unknowns must match scipy.linalg.solve on the data
scipy.io.mmread reads back from the same files.

The program's row i is a_i·x + b_i = 0, so A·x = −B: a file holding [A | B]
gets B = −r for the right-hand side r of A·x = r, while NAME_b.mtx holds r
itself. Exit 0 when every system matches, 1 otherwise, 77 when scipy is
missing (CTest then reports the test as skipped).
"""

import os
import subprocess
import sys
import tempfile

try:
    import numpy as np
    import scipy.io
    import scipy.linalg
    import scipy.sparse
except ImportError:
    print("skipped: python3-scipy is missing")
    sys.exit(77)


def systems(rng):
    """(name, files to write: {name: (matrix, mmwrite options)}, A, r) for each system."""
    n = 7
    general = rng.uniform(-10, 10, (n, n)) + np.diag(np.full(n, 30.0))
    r = rng.uniform(-5, 5, n)
    yield "general-array", {"general": (general, {}), "general_b": (r.reshape(n, 1), {})}, general, r

    # [A | B] in one coordinate file, B = −r
    sparse = scipy.sparse.random(n, n, density=0.4, random_state=rng, format="coo") + scipy.sparse.eye(n) * 4
    sparse = sparse.toarray()
    r = rng.uniform(-1, 1, n)
    system = scipy.sparse.coo_matrix(np.hstack([sparse, -r.reshape(n, 1)]))
    yield "general-coordinate", {"system": (system, {})}, sparse, r

    lower = np.tril(rng.uniform(-1, 1, (n, n)), -1)
    symmetric = lower + lower.T + np.diag(rng.uniform(5, 9, n))
    r = rng.uniform(-3, 3, n)
    yield ("symmetric", {"symmetric": (scipy.sparse.coo_matrix(symmetric), {"symmetry": "symmetric"}),
                         "symmetric_b": (r.reshape(n, 1), {})}, symmetric, r)

    m = 6  # a skew-symmetric matrix of even order can be regular
    lower = np.tril(rng.uniform(-4, 4, (m, m)), -1)
    skew = lower - lower.T
    r = rng.uniform(-3, 3, m)
    yield ("skew-symmetric", {"skew": (skew, {"symmetry": "skew-symmetric"}), "skew_b": (r.reshape(m, 1), {})}, skew, r)

    # ones on the diagonal and a pattern below it: unit lower triangular, regular
    pattern = np.eye(n) + np.tril(rng.uniform(0, 1, (n, n)) < 0.5, -1)
    r = rng.integers(-9, 10, n).astype(float)
    yield ("pattern", {"pattern": (scipy.sparse.coo_matrix(pattern), {"field": "pattern"}),
                       "pattern_b": (r.reshape(n, 1).astype(np.int64), {"field": "integer"})}, pattern, r)

    integer = rng.integers(-5, 6, (n, n)) + np.diag(np.full(n, 40))
    r = rng.integers(-100, 101, n)
    system = np.hstack([integer, -r.reshape(n, 1)]).astype(np.int64)
    yield "integer", {"integer": (system, {"field": "integer"})}, integer.astype(float), r.astype(float)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    solve = os.path.abspath(sys.argv[1])
    rng = np.random.default_rng(20261216)
    failures = 0
    with tempfile.TemporaryDirectory(prefix="zynt-mtx-scipy-") as folder:
        for name, files, a, r in systems(rng):
            for stem, (matrix, options) in files.items():
                scipy.io.mmwrite(os.path.join(folder, stem + ".mtx"), matrix, **options)
            main_file = os.path.join(folder, next(iter(files)) + ".mtx")
            # the data as scipy reads its own files back
            read = scipy.io.mmread(main_file)
            read = read.toarray() if scipy.sparse.issparse(read) else np.asarray(read)
            read = read.astype(float)
            if read.shape[1] == read.shape[0] + 1:
                matrix, rhs = read[:, :-1], -read[:, -1]
            else:
                companion = os.path.join(folder, next(iter(files)) + "_b.mtx")
                matrix, rhs = read, np.asarray(scipy.io.mmread(companion), dtype=float).ravel()
            # scipy writes 16 significant digits, not always enough to give a double back
            if not (np.allclose(matrix, a, rtol=1e-15, atol=0) and np.allclose(rhs, r, rtol=1e-15, atol=0)):
                print(f"{name}: scipy read back other data than it wrote")
                failures += 1
                continue
            expected = scipy.linalg.solve(matrix, rhs)

            run = subprocess.run([solve, "-p", "EXTENDED", main_file], capture_output=True, text=True,
                                 env=dict(os.environ, LC_ALL="C"))
            if run.returncode != 0:
                print(f"{name}: zynt-solve exited with {run.returncode}: {run.stderr.strip()}")
                failures += 1
                continue
            got = np.array([float(line) for line in run.stdout.split()])
            # 15 significant digits are printed; the systems are well conditioned
            scale = max(1.0, float(np.max(np.abs(expected))))
            error = float(np.max(np.abs(got - expected))) / scale if got.shape == expected.shape else float("inf")
            status = "ok" if error < 1e-11 else "MISMATCH"
            with open(main_file) as f:
                banner = f.readline().strip()
            print(f"{name} ({banner}): order {len(expected)}, largest difference {error:.2e} × {scale:.3g}: {status}")
            if status != "ok":
                print("  zynt-solve:", got)
                print("  scipy:     ", expected)
                failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
