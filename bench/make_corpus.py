#!/usr/bin/env python3
"""Generates the scan benchmark's corpus: a folder of evidence files such as
a law office collects for one case.

    python3 bench/make_corpus.py WORKDIR [--seed N]

Writes WORKDIR/corpus-1x (about 300 files: text-heavy PDFs from 1 to 500
pages, some with covering boxes or shaded tables, a few encrypted; photos
with EXIF; PNG screenshots; .docx and .xlsx files; MP3s with tags),
WORKDIR/corpus-2x (the same files twice, as hard links under 甲 and 乙
numbers, to see whether memory grows with the number of files),
WORKDIR/covered-1x and covered-2x (PDFs whose pages nearly all have shaded
table rows, black boxes or highlights over text: a redacted bundle, where
every page asks whether its covered text can be seen) and
WORKDIR/manifest.json (the counts the benchmark prints).

Needs Python 3 with qpdf and pdftoppm. Seeded, so the corpus is the same on
every run; an existing corpus made with the same parameters is kept. The
folder is never put in the repository.
"""

from __future__ import annotations

import argparse
import json
import os
import random
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "scripts"))
from sample_files import (A3, A4, Page, core_xml, courier_span, docx_bytes, encrypt_pdf, exif_segment,  # noqa: E402
                          mp3_bytes, pdf_bytes, png_bytes, render_jpeg, require_tools, text_block,
                          with_exif, write, xlsx_bytes)

LAYOUT_VERSION = 2  # bump when the corpus changes, so old corpora are rebuilt
LETTER = (612, 792)

WORDS = ("the plaintiff defendant court agreement contract party parties shall hereby payment amount "
         "delivery goods notice period date clause article section pursuant thereto whereas lease "
         "premises rent deposit landlord tenant building repair damage claim compensation evidence "
         "witness statement hearing judgment appeal district summary annex schedule invoice receipt "
         "transfer account balance interest rate month year day within after before under over with "
         "without for from into upon which that this those these any all each every other such as "
         "by on in at of to and or not no may must will would could should have has had been being "
         "is are was were be it its their his her they we our you your said same further whether "
         "notwithstanding termination renewal obligation liability breach remedy cost expense fee "
         "meeting minutes report inspection site photograph survey boundary wall road north south").split()

# A few lines of the kind that the personal-information patterns look for.
PII_LINES = ["Contact: Tel. 03-5555-0123, clerk@example.co.jp",
             "Transfer to ordinary account No. 1234567 at Sample Bank.",
             "Mobile 090-1234-5678 (site manager)."]


def _line_pool(rng: random.Random, n: int = 4000, width: int = 88) -> list[str]:
    pool = []
    for i in range(n):
        if i % 97 == 0:
            pool.append(PII_LINES[(i // 97) % len(PII_LINES)])
            continue
        words, length = [], 0
        while True:
            w = rng.choice(WORDS)
            if rng.random() < 0.05:
                w = f"{rng.randint(1, 31)} {rng.choice(['April', 'May', 'June'])} 20{rng.randint(10, 24)}"
            if length + len(w) + 1 > width:
                break
            words.append(w)
            length += len(w) + 1
        line = " ".join(words)
        pool.append(line[0].upper() + line[1:] + ".")
    return pool


def _page_content(rng: random.Random, pool: list[str], size, boxes: int, shaded: bool, pageno: int) -> bytes:
    w, h = size
    lines_per_page = int((h - 130) / 13)
    top = h - 72
    content = b""
    if shaded:
        # A shaded table: grey bands behind every other line. Filled
        # rectangles under text, the heaviest case for the residue check.
        content += b"0.9 g\n" + "".join(
            f"70 {top - 13 * i - 3} {w - 140} 13 re f\n" for i in range(0, lines_per_page, 2)).encode()
        content += b"0 g\n"
    lines = [rng.choice(pool) for _ in range(lines_per_page)]
    font = "F2" if pageno % 2 else "F1"
    content += text_block(lines, 72, top, font=font, size=10, leading=13)
    content += text_block([f"- {pageno} -"], w / 2 - 10, 40, font="F1", size=9)
    if boxes:
        # Black boxes drawn over words after the text: the usual failed blackout.
        content += b"0 g\n" + "".join(
            f"{rng.randint(72, 300)} {top - 13 * rng.randrange(lines_per_page) - 3} {rng.randint(40, 150)} 13 re f\n"
            for _ in range(boxes)).encode()
    return content


def _pdf(rng: random.Random, pool: list[str], pages: int, with_boxes: bool, with_info: bool) -> tuple[bytes, int]:
    roll = rng.random()
    size = A4 if roll < 0.9 else (A4[1], A4[0]) if roll < 0.95 else (A3[1], A3[0]) if roll < 0.98 else LETTER
    page_list = []
    for p in range(1, pages + 1):
        boxes = rng.randint(1, 3) if with_boxes and rng.random() < 0.2 else 0
        shaded = rng.random() < 0.03
        page_list.append(Page(*size, _page_content(rng, pool, size, boxes, shaded, p)))
    info = {"Producer": "Microsoft Word 2016", "Author": "Office Clerk",
            "CreationDate": "D:20240401090000+09'00'"} if with_info else None
    return pdf_bytes(page_list, info=info, compress=True), pages


def _noise_photo_pdf(rng: random.Random, w: int, h: int, scale: int) -> bytes:
    """A page showing an image of coarse noise: renders to a JPEG that
    compresses about as badly as a real photograph."""
    raw = bytes(rng.randrange(256) for _ in range(w * h * 3))
    img = (f"<< /Type /XObject /Subtype /Image /Width {w} /Height {h} /ColorSpace /DeviceRGB"
           f" /BitsPerComponent 8 /Length {len(raw)} >>\nstream\n").encode("latin-1") + raw + b"\nendstream"
    pw, ph = w * scale, h * scale
    content = f"q {pw} 0 0 {ph} 0 0 cm /Im1 Do Q\n".encode()
    return pdf_bytes([Page(pw, ph, content, images={"Im1": img})])


def _page_counts(rng: random.Random) -> list[int]:
    """Many short documents, some long ones, a few very long ones."""
    counts = [500, 500, 500]
    counts += [rng.randint(100, 250) for _ in range(6)]
    counts += [rng.randint(20, 80) for _ in range(25)]
    counts += [rng.randint(1, 12) for _ in range(126)]
    rng.shuffle(counts)
    return counts


def generate(folder: str, seed: int) -> dict:
    rng = random.Random(seed)
    pool = _line_pool(rng)
    os.makedirs(folder)
    stats = {"files": 0, "pdfs": 0, "pdf_pages": 0, "bytes": 0}
    number = 0

    def put(label: str, ext: str, data: bytes) -> None:
        nonlocal number
        number += 1
        path = os.path.join(folder, f"甲{number:03d} {label}{ext}")
        write(path, data)
        stats["files"] += 1
        stats["bytes"] += len(data)

    labels = ["契約書", "準備書面添付資料", "報告書", "議事録", "請求書", "陳述書", "登記事項証明書", "診断書"]
    with tempfile.TemporaryDirectory() as tmp:
        for i, pages in enumerate(_page_counts(rng)):
            data, n = _pdf(rng, pool, pages, with_boxes=rng.random() < 0.15, with_info=rng.random() < 0.5)
            stats["pdfs"] += 1
            stats["pdf_pages"] += n
            if i in (5, 40, 77) and pages < 20:
                src, dst = os.path.join(tmp, "in.pdf"), os.path.join(tmp, "out.pdf")
                write(src, data)
                if i == 5:
                    encrypt_pdf(src, dst, "secret", "owner")
                else:
                    encrypt_pdf(src, dst, "", "owner", "--print=none")
                with open(dst, "rb") as f:
                    data = f.read()
            put(labels[i % len(labels)], ".pdf", data)

        bases = [render_jpeg(_noise_photo_pdf(rng, 200, 150, 4), 144) for _ in range(4)]
        for i in range(80):
            gps = (35.0 + rng.random(), 135.0 + rng.random() * 4) if rng.random() < 0.6 else None
            exif = exif_segment("Sample Camera Co.", f"SC-{i % 3 + 1}",
                                f"2024:03:{i % 28 + 1:02d} {9 + i % 8:02d}:{i % 60:02d}:00", gps)
            put("現場写真", ".jpg", with_exif(bases[i % len(bases)], exif))

        for i in range(10):
            shade = 200 + i * 5
            put("画面写し", ".png", png_bytes(320, 240, lambda x, y: (shade, 255 - (x % 64), (y * 3) % 256)))

        for i in range(20):
            paras = [rng.choice(pool) for _ in range(rng.randint(20, 200))]
            put("報告書", ".docx", docx_bytes(paras, core_xml("Office Clerk", "Lawyer", f"Report {i}",
                                                          "2024-04-01T09:00:00Z")))
        for i in range(10):
            rows = [[f"2024-04-{d % 28 + 1:02d}", rng.choice(WORDS), str(rng.randint(1000, 99999))]
                    for d in range(rng.randint(20, 300))]
            put("一覧表", ".xlsx", xlsx_bytes(rows, core_xml("Office Clerk", "", "", "2024-04-01T09:00:00Z")))

        for i in range(20):
            put("録音", ".mp3", mp3_bytes(f"Recording {i}", "Office Clerk", frames=rng.randint(100, 600)))
    return stats


def _covered_page(rng: random.Random, pool: list[str], pageno: int) -> Page:
    """A page of a redacted bundle: Courier lines (so that boxes fall exactly
    on words), a table whose every other row is shaded, black boxes drawn over
    words after the text and highlight annotations over others."""
    w, h = A4
    x, size, lead = 60, 9, 12
    rows = int((h - 130) / lead)
    top = h - 72
    lines = [rng.choice(pool)[:84] for _ in range(rows)]
    content = b""
    if rng.random() < 0.6:
        # Grey bands behind a run of rows, each its own filled rectangle.
        first = rng.randrange(rows - 12)
        content += b"0.88 g\n" + "".join(
            f"{x - 2} {top - lead * r - 3} {w - 2 * x + 4} {lead} re f\n"
            for r in range(first, first + 12, 2)).encode() + b"0 g\n"
    content += text_block(lines, x, top, font="F3", size=size, leading=lead)
    content += text_block([f"- {pageno} -"], w / 2 - 10, 40, font="F1", size=9)
    if rng.random() < 0.75:
        content += b"0 g\n"
        for _ in range(rng.randint(1, 3)):
            r = rng.randrange(rows)
            start = rng.randrange(0, 60)
            x0, x1 = courier_span(x, size, start, start + rng.randint(6, 20))
            content += f"{x0:.2f} {top - lead * r - 3} {x1 - x0:.2f} {lead - 1} re f\n".encode()
    annots = []
    for _ in range(rng.randint(0, 2) if rng.random() < 0.6 else 0):
        r = rng.randrange(rows)
        start = rng.randrange(0, 60)
        x0, x1 = courier_span(x, size, start, start + rng.randint(8, 24))
        y0, y1 = top - lead * r - 3, top - lead * r + size
        annots.append(f"<< /Type /Annot /Subtype /Highlight /Rect [{x0:.2f} {y0} {x1:.2f} {y1}]"
                      f" /QuadPoints [{x0:.2f} {y1} {x1:.2f} {y1} {x0:.2f} {y0} {x1:.2f} {y0}]"
                      " /C [1 1 0] /F 4 >>")
    return Page(w, h, content, annots)


def generate_covered(folder: str, seed: int) -> dict:
    """20 PDFs of 40 to 70 pages, nearly every page with covered text."""
    rng = random.Random(seed + 1)
    pool = _line_pool(rng)
    os.makedirs(folder)
    stats = {"files": 0, "pdfs": 0, "pdf_pages": 0, "bytes": 0}
    for i in range(20):
        pages = rng.randint(40, 70)
        data = pdf_bytes([_covered_page(rng, pool, p) for p in range(1, pages + 1)], compress=True)
        write(os.path.join(folder, f"甲{i + 1:03d} 黒塗り資料.pdf"), data)
        stats["files"] += 1
        stats["pdfs"] += 1
        stats["pdf_pages"] += pages
        stats["bytes"] += len(data)
    return stats


def _link_twice(src: str, dst: str) -> None:
    """dst holds every file of src twice: under its 甲 number and under 乙."""
    os.makedirs(dst)
    for name in sorted(os.listdir(src)):
        for prefix in ("甲", "乙"):
            target = os.path.join(dst, prefix + name[1:])
            try:
                os.link(os.path.join(src, name), target)
            except OSError:
                shutil.copyfile(os.path.join(src, name), target)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("workdir", nargs="?", default="/tmp/kelvra-bench-corpus")
    parser.add_argument("--seed", type=int, default=2024)
    args = parser.parse_args()
    require_tools("qpdf", "pdftoppm")

    manifest_path = os.path.join(args.workdir, "manifest.json")
    params = {"layout": LAYOUT_VERSION, "seed": args.seed}
    if os.path.exists(manifest_path):
        with open(manifest_path, encoding="utf-8") as f:
            manifest = json.load(f)
        if manifest.get("params") == params:
            print(f"corpus already in {args.workdir}", file=sys.stderr)
            return
        # A corpus of ours with other parameters: ours to replace.
        for sub in ("corpus-1x", "corpus-2x", "covered-1x", "covered-2x"):
            shutil.rmtree(os.path.join(args.workdir, sub), ignore_errors=True)
        os.remove(manifest_path)
    elif os.path.isdir(args.workdir) and os.listdir(args.workdir):
        sys.exit(f"{args.workdir} is not empty and holds no benchmark corpus; give an empty or new folder")

    os.makedirs(args.workdir, exist_ok=True)
    one = os.path.join(args.workdir, "corpus-1x")
    stats = generate(one, args.seed)
    _link_twice(one, os.path.join(args.workdir, "corpus-2x"))
    covered = os.path.join(args.workdir, "covered-1x")
    covered_stats = generate_covered(covered, args.seed)
    _link_twice(covered, os.path.join(args.workdir, "covered-2x"))
    with open(manifest_path, "w", encoding="utf-8") as f:
        json.dump({"params": params, **stats, "covered": covered_stats}, f, indent=2)
    for name, folder, st in (("corpus", one, stats), ("covered corpus", covered, covered_stats)):
        print(f"generated {name}: {st['files']} files ({st['pdfs']} PDFs, {st['pdf_pages']} pages) in {folder}",
              file=sys.stderr)


if __name__ == "__main__":
    main()
