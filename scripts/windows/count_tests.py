#!/usr/bin/env python3
"""Counts a sharded GoogleTest run from its logs (WORK/tests-I.log).

Usage: count_tests.py WORK SHARDS
Prints "run passed failed skipped crashed"; writes WORK/tests-skipped.txt
(each skipped test with the reason it gave) and WORK/tests-failed.txt (each
failed test, and each shard that ended without GoogleTest's closing line,
with the test it was in).
"""
import re
import sys

# A parameterised test's result line names its parameter before the time.
RESULT = re.compile(r"\[( RUN      |       OK |  FAILED  |  SKIPPED )\] (\S+?),?(?: where GetParam\(\) = .*?)?( \(\d+ ms\))?$")


def main():
    work, shards = sys.argv[1], int(sys.argv[2])
    passed, failures, skips, crashed = 0, [], [], []
    for i in range(shards):
        try:
            with open(f"{work}/tests-{i}.log", encoding="utf-8", errors="replace") as f:
                lines = [line.rstrip("\r\n") for line in f]
        except OSError:
            lines = []
        last_run, previous, ended = "", "", False
        for line in lines:
            if line.startswith("[==========]") and " ran." in line:
                ended = True
            m = RESULT.match(line)
            # Result lines with a time; the closing lists repeat the names without.
            if m and (m.group(1) == " RUN      " or m.group(3)):
                kind, name = m.group(1).strip(), m.group(2)
                if kind == "RUN":
                    last_run = name
                elif kind == "OK":
                    passed += 1
                elif kind == "FAILED":
                    failures.append(name)
                else:
                    skips.append(f"{name}: {previous.strip()}")
            previous = line
        if not ended:
            crashed.append(f"shard {i} ended inside {last_run or 'its start'}")
    with open(f"{work}/tests-skipped.txt", "w", encoding="utf-8") as f:
        f.write("".join(s + "\n" for s in skips))
    with open(f"{work}/tests-failed.txt", "w", encoding="utf-8") as f:
        f.write("".join(s + "\n" for s in failures + crashed))
    print(passed + len(failures) + len(skips), passed, len(failures), len(skips), len(crashed))


if __name__ == "__main__":
    main()
