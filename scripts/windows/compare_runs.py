#!/usr/bin/env python3
"""Compares what the Windows build (under Wine) and the Linux build made of one
folder, paths aside: `scan --json` record by record, `prepare`'s console
lines, the names it wrote and the lines of the report it wrote.

Usage: compare_runs.py WORK
  WORK holds linux/ and windows/, each with scan.json, prepare.out,
  prepare.err, prepare.status and out/ (the prepare output folder), and
  folders.txt: the input folder and the output folder as each run saw them
  (linux_in, linux_out, windows_in, windows_out, one per line). With
  scan-ocr.json on both sides (a scan with text recognition of scanned
  files) and, after those four, the folder it scanned (linux_ocr_in,
  windows_ocr_in), its records are compared too, and must hold text found
  by recognition.
Prints the differences; exits 1 when there are any. Byte differences of the
written files are listed as information only (PDFs carry a random /ID).
"""
import difflib
import json
import os
import re
import sys

PDF_ID = re.compile(rb"/ID\s*\[[^\]]*\]")
PROGRESS = re.compile(r"\d+ / (\d+) 件目")


def read_text(path):
    with open(path, encoding="utf-8", errors="replace", newline="") as f:
        return f.read().replace("\r\n", "\n")


def path_replacements(folders):
    """(text, placeholder) pairs, longest first, in both slash directions
    and both JSON-escaped and plain."""
    pairs = []
    for key, placeholder in (("in", "<IN>"), ("out", "<OUT>"), ("ocr_in", "<IN>")):
        for side in ("linux", "windows"):
            if f"{side}_{key}" not in folders:
                continue
            p = folders[f"{side}_{key}"].rstrip("/\\")
            for form in {p, p.replace("\\", "/"), p.replace("/", "\\")}:
                pairs.append((form, placeholder))
                pairs.append((form.replace("\\", "\\\\"), placeholder))
    return sorted(set(pairs), key=lambda pair: -len(pair[0]))


def neutral(text, replacements):
    for form, placeholder in replacements:
        text = text.replace(form, placeholder)
    # What follows a placeholder is a path inside it: one separator for all.
    out = []
    i = 0
    while i < len(text):
        j = min((k for k in (text.find("<IN>", i), text.find("<OUT>", i)) if k >= 0), default=-1)
        if j < 0:
            out.append(text[i:])
            break
        out.append(text[i:j])
        end = j
        while end < len(text) and text[end] not in " \n\t\"'」）|,":
            end += 1
        out.append(text[j:end].replace("\\\\", "/").replace("\\", "/"))
        i = end
    return "".join(out)


def scan_records(side_dir, replacements, name="scan.json"):
    data = json.loads(neutral(read_text(os.path.join(side_dir, name)), replacements))
    records = data if isinstance(data, list) else data.get("records", data)
    return {r["path"]: r for r in records}


def compare_scans(name, a, b, problems, notes):
    """Records of one scan on both sides, whatever order the listing gave."""
    for path in sorted(set(a) | set(b)):
        if path not in b:
            problems.append(f"{name}: only on Linux: {path}")
        elif path not in a:
            problems.append(f"{name}: only on Windows: {path}")
        elif a[path] != b[path]:
            for key in sorted(set(a[path]) | set(b[path])):
                if a[path].get(key) != b[path].get(key):
                    problems.append(f"{name}: {path}: {key}: Linux {json.dumps(a[path].get(key), ensure_ascii=False)}"
                                    f" / Windows {json.dumps(b[path].get(key), ensure_ascii=False)}")
    if list(a) != list(b) and set(a) == set(b):
        notes.append(f"{name}: same records in another order (the folder listing's)")


def recognized_records(records):
    return [p for p, r in records.items() if (r.get("pii_finding") or {}).get("recognized_text_categories")]


def diff_lines(name, a, b):
    out = list(difflib.unified_diff(a, b, "linux/" + name, "windows/" + name, lineterm="", n=1))
    return out


def listing(folder):
    names = []
    for root, _, files in os.walk(folder):
        for f in files:
            names.append(os.path.relpath(os.path.join(root, f), folder))
    return sorted(names)


def main():
    work = sys.argv[1]
    lin, win = os.path.join(work, "linux"), os.path.join(work, "windows")
    keys = ["linux_in", "linux_out", "windows_in", "windows_out", "linux_ocr_in", "windows_ocr_in"]
    with open(os.path.join(work, "folders.txt"), encoding="utf-8") as f:
        folders = dict(zip(keys, f.read().splitlines()))
    repl = path_replacements(folders)
    problems = []
    notes = []

    # scan --json: the same records, whatever order the folder listing gave.
    try:
        a, b = scan_records(lin, repl), scan_records(win, repl)
    except (ValueError, KeyError) as e:
        print(f"scan --json gave no readable JSON ({e}); see scan.err on both sides")
        print("compared 0 scan records: the scan failed")
        return 1
    compare_scans("scan", a, b, problems, notes)

    # The scan with text recognition: the same records, and recognition must
    # have read something, or two builds without it would agree on nothing.
    ocr = [os.path.exists(os.path.join(d, "scan-ocr.json")) for d in (lin, win)]
    ocr_a = {}
    if any(ocr):
        try:
            ocr_a, ocr_b = scan_records(lin, repl, "scan-ocr.json"), scan_records(win, repl, "scan-ocr.json")
        except (OSError, ValueError, KeyError) as e:
            problems.append(f"scan with recognition: no readable JSON on both sides ({e}); see scan-ocr.err")
        else:
            compare_scans("scan with recognition", ocr_a, ocr_b, problems, notes)
            if not recognized_records(ocr_a):
                problems.append("scan with recognition: no record holds text found by recognition on Linux")
            elif recognized_records(ocr_a) != recognized_records(ocr_b):
                problems.append("scan with recognition: recognised text found in "
                                f"{recognized_records(ocr_a)} on Linux, {recognized_records(ocr_b)} on Windows")

    # prepare: status, console lines (sorted: progress follows the listing).
    status = {side: read_text(os.path.join(d, "prepare.status")).strip() for side, d in (("Linux", lin), ("Windows", win))}
    if status["Linux"] != status["Windows"]:
        problems.append(f"prepare: exit status Linux {status['Linux']} / Windows {status['Windows']}")
    elif status["Linux"] != "0":
        # The same failure on both sides compares nothing.
        problems.append(f"prepare: failed on both sides (exit status {status['Linux']}): "
                        + read_text(os.path.join(lin, "prepare.err")).strip())
    for name in ("prepare.out", "prepare.err"):
        # A progress line counts the items in the listing's order.
        la = [PROGRESS.sub(r"# / \1 件目", l) for l in neutral(read_text(os.path.join(lin, name)), repl).splitlines()]
        lb = [PROGRESS.sub(r"# / \1 件目", l) for l in neutral(read_text(os.path.join(win, name)), repl).splitlines()]
        if sorted(la) != sorted(lb):
            problems.extend(diff_lines(name + " (sorted)", sorted(la), sorted(lb)))
        elif la != lb:
            notes.append(f"{name}: same lines in another order")

    # The files written: names, the report's lines, bytes as information.
    out_a, out_b = os.path.join(lin, "out"), os.path.join(win, "out")
    names_a, names_b = listing(out_a), listing(out_b)
    if names_a != names_b:
        problems.extend(diff_lines("written names", names_a, names_b))
    for rel in sorted(set(names_a) & set(names_b)):
        pa, pb = os.path.join(out_a, rel), os.path.join(out_b, rel)
        if rel.endswith(".txt"):
            # The report's run time differs between the two runs.
            la = [l for l in neutral(read_text(pa), repl).splitlines() if not l.startswith("作成日時：")]
            lb = [l for l in neutral(read_text(pb), repl).splitlines() if not l.startswith("作成日時：")]
            if sorted(la) != sorted(lb):
                problems.extend(diff_lines(rel + " (sorted)", sorted(la), sorted(lb)))
            elif la != lb:
                notes.append(f"{rel}: same lines in another order")
            continue
        with open(pa, "rb") as fa, open(pb, "rb") as fb:
            da, db = fa.read(), fb.read()
        if da == db:
            continue
        if rel.lower().endswith(".pdf") and PDF_ID.sub(b"", da) == PDF_ID.sub(b"", db):
            # qpdf derives a written file's /ID from the time of writing.
            notes.append(f"bytes differ in the /ID only: {rel}")
        elif rel.lower().endswith(".pdf") and b"/AESV" in da:
            notes.append(f"bytes differ (AES-encrypted: a random IV per stream): {rel}")
        else:
            notes.append(f"bytes differ: {rel}")

    for line in problems:
        print(line)
    for line in notes:
        print("note:", line)
    with_ocr = f", {len(ocr_a)} scan record(s) with recognition" if any(ocr) else ""
    print(f"compared {len(a)} scan records{with_ocr}, {len(names_a)} written files: "
          f"{len(problems)} difference line(s), {len(notes)} note(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
