#!/usr/bin/env python3
"""Scores the text-recognition benchmark: which planted items each reader
found, per category and resolution, and what it reported that was not there.

    python3 bench/ocr_bench_score.py WORKDIR SCAN_JSON TEXT_DIR PLAIN_MATCHES NORMALISED_MATCHES [MISSES_FILE]

SCAN_JSON is `kelvra-check-cli scan --json` over WORKDIR/ocr-1x; TEXT_DIR
holds the `tesseract` command's text of each page (pNNNN.txt); the two
MATCHES files are bench/ocr_text_match's lines (page text file, tab,
categories) over the `tesseract` command's text of every page, as the engine
gave it and normalised as the scan does. A file's categories are those of
its pages together; the manifest plants each category at most once per file,
so a category found in a file is its planted item found, and one that was
not planted there is a false finding. MISSES_FILE, if given, receives every
missed item with what the `tesseract` command read on that page near it.

Prints, for 300 and 200 dpi: per category the items planted and the share
found by the scan, by the plain engine with the shipped patterns (the
baseline) and by the plain engine with the scan's normalisation; then the
false findings on planted files and on decoy files. Python 3 standard
library only.
"""

from __future__ import annotations

import difflib
import json
import os
import sys
from collections import defaultdict

GOALS = {300: 96.0, 200: 90.0}


def read_matches(path: str) -> dict[str, set[str]]:
    """Page picture name -> categories."""
    found = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            name, _, categories = line.rstrip("\n").partition("\t")
            picture = os.path.splitext(os.path.basename(name))[0]
            found[picture] = set(filter(None, categories.split(",")))
    return found


def by_file(manifest: dict, per_page: dict[str, set[str]]) -> dict[str, set[str]]:
    out = {}
    for f in manifest["files"]:
        cats = set()
        for p in f["pages"]:
            key = os.path.splitext(p["picture"])[0]
            if key not in per_page:
                raise SystemExit(f"no recognised text for page {p['picture']} of {f['name']}")
            cats |= per_page[key]
        out[f["name"]] = cats
    return out


def scan_by_file(path: str) -> tuple[dict[str, set[str]], list[str]]:
    with open(path, encoding="utf-8") as f:
        records = json.load(f)["records"]
    found, unread = {}, []
    for r in records:
        name = os.path.basename(r["path"])
        pii = r.get("pii_finding") or {}
        found[name] = set(pii.get("recognized_text_categories", []))
        unchecked = r.get("unchecked") or {}
        if unchecked.get("unrecognized_pages") or unchecked.get("image_text"):
            unread.append(name)
    return found, unread


def score(manifest: dict, found: dict[str, set[str]]):
    """(planted, hit) per (dpi, category); false findings per (dpi, planted|decoy, category)."""
    planted, hits = defaultdict(int), defaultdict(int)
    false = defaultdict(int)
    missed = []
    for f in manifest["files"]:
        got = found.get(f["name"])
        if got is None:
            raise SystemExit(f"the scan has no record of {f['name']}")
        items = [(p, item) for p in f["pages"] for item in p["items"]]
        cats = {item["category"] for _, item in items}
        for page, item in items:
            key = (f["dpi"], item["category"])
            planted[key] += 1
            if item["category"] in got:
                hits[key] += 1
            else:
                missed.append((f, page, item))
        for category in got - cats:
            false[(f["dpi"], "decoy" if f["decoy"] else "planted", category)] += 1
    return planted, hits, false, missed


def pct(hit: int, total: int) -> str:
    return f"{100.0 * hit / total:5.1f} %" if total else "    -  "


def print_tables(manifest, readers):
    """readers: list of (label, planted, hits, false)."""
    categories = manifest["categories"]
    for dpi in (300, 200):
        print(f"\nrecall at {dpi} dpi (goal: at least {GOALS[dpi]:.0f} % per category)")
        print(f"  {'category':<22} {'items':>5}  " + "  ".join(f"{label:>18}" for label, *_ in readers))
        for category in categories:
            total = readers[0][1][(dpi, category)]
            cells = "  ".join(f"{pct(hits[(dpi, category)], total):>18}" for _, _, hits, _ in readers)
            print(f"  {category:<22} {total:>5}  {cells}")
        totals = [(sum(p[(dpi, c)] for c in categories), sum(h[(dpi, c)] for c in categories))
                  for _, p, h, _ in readers]
        print(f"  {'all':<22} {totals[0][0]:>5}  " + "  ".join(f"{pct(h, t):>18}" for t, h in totals))
    print("\nfalse findings (a category reported for a file that has no such item)")
    decoy_files = sum(1 for f in manifest["files"] if f["decoy"])
    for label, _, _, false in readers:
        on_decoys = sum(n for (d, where, c), n in false.items() if where == "decoy")
        on_planted = sum(n for (d, where, c), n in false.items() if where == "planted")
        detail = ", ".join(f"{c} {where} {d} dpi: {n}" for (d, where, c), n in sorted(false.items()))
        print(f"  {label:<18} on {decoy_files} decoy files: {on_decoys} (goal: 0); on planted files: {on_planted}"
              + (f"  [{detail}]" if detail else ""))


def write_misses(path: str, missed, label: str, texts_dir: str):
    with open(path, "a", encoding="utf-8") as out:
        out.write(f"== missed by {label}\n")
        for f, page, item in missed:
            text_path = os.path.join(texts_dir, os.path.splitext(page["picture"])[0] + ".txt")
            near = ""
            if os.path.exists(text_path):
                with open(text_path, encoding="utf-8") as t:
                    lines = [ln for ln in t.read().splitlines() if ln.strip()]
                best = difflib.get_close_matches(item["text"], lines, n=1, cutoff=0.0)
                near = best[0] if best else ""
            out.write(f"{f['name']} {page['picture']} {f['dpi']} dpi {page['font']} {f['kind']} | {item['category']} "
                      f"({item['form']}) | planted: {item['text']} | tesseract read: {near}\n")


def main() -> None:
    if len(sys.argv) not in (6, 7):
        raise SystemExit(__doc__.split("\n\n")[1])
    work, scan_json, texts, plain_path, normalised_path = sys.argv[1:6]
    with open(os.path.join(work, "manifest.json"), encoding="utf-8") as f:
        manifest = json.load(f)
    scan_found, unread = scan_by_file(scan_json)
    readers = []
    misses = []
    for label, found in (("kelvra scan", scan_found),
                         ("tesseract, plain", by_file(manifest, read_matches(plain_path))),
                         ("tesseract, normal.", by_file(manifest, read_matches(normalised_path)))):
        planted, hits, false, missed = score(manifest, found)
        readers.append((label, planted, hits, false))
        misses.append((label, missed))
    print_tables(manifest, readers)
    if unread:
        print(f"\nfiles with pages the scan could not recognise: {', '.join(unread)}")
    if len(sys.argv) == 7:
        open(sys.argv[6], "w").close()
        for label, missed in misses:
            write_misses(sys.argv[6], missed, label, texts)


if __name__ == "__main__":
    main()
