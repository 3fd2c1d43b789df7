#!/usr/bin/env python3
"""(Re)generates samples/: one small evidence file of each kind the checker
tells apart, for trying the program and for the README.

    python3 scripts/make_samples.py [OUTPUT_DIR]     (default: samples/)

Needs Python 3 and the qpdf and pdftoppm command-line tools. Every file
that lies directly in the output folder is deleted first, so the folder
holds exactly what this script writes. The output is the same on every run
(fixed dates, no randomness), so regenerating leaves git with nothing to do
unless this script changed.

The name with a forbidden character is written but not committed (see the
note at FORBIDDEN_NAME and the root .gitignore).
"""

from __future__ import annotations

import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sample_files import (A3, A4, Page, core_xml, courier_span, docx_bytes, encrypt_pdf,  # noqa: E402
                          exif_segment, mp3_bytes, pdf_bytes, png_bytes, render_jpeg, require_tools,
                          scanned_pdf, text_block, with_exif, write)

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Every file name the config forbids (\ / : * ? " < > |) is also a name that
# Windows refuses, and git for Windows stops the whole checkout at the first
# such path ("error: invalid path", "unable to checkout working tree"). So
# this one sample is generated but kept out of the repository by the root
# .gitignore; run this script to get it on Linux or macOS. ':' is the one
# people really meet: times of day in names of files made on other systems.
FORBIDDEN_NAME = "甲013 打合せメモ 10:30.pdf"

# Over the 100-character limit, yet within 255 bytes of UTF-8 so that Linux
# file systems can hold it.
LONG_NAME = ("甲012 令和6年4月1日付け株式会社サンプル商事と有限会社テスト工業との間の建物賃貸借契約に関する"
             "第三回協議の議事録 (minutes of the third meeting, final).pdf")

PASSWORD = "kelvra"
OWNER_PASSWORD = "kelvra-owner"


def _letter(title: str, body: list[str]) -> bytes:
    """An A4 page content: a bold title and lines of Helvetica text."""
    return (text_block([title], 72, 770, font="F4", size=16)
            + text_block(body, 72, 730, font="F1", size=11))


CONTRACT = [
    "This contract is made on 1 April 2024 between the Seller and the Buyer named below.",
    "",
    "Article 1 (Subject)",
    "The Seller sells to the Buyer the goods listed in the attached schedule.",
    "",
    "Article 2 (Price)",
    "The price is two million yen, tax included.",
    "",
    "Article 3 (Delivery)",
    "The goods are delivered to the Buyer's warehouse by the end of May 2024.",
    "",
    "Article 4 (Payment)",
    "The Buyer pays the price by bank transfer within thirty days of delivery.",
    "",
    "Article 5 (Jurisdiction)",
    "The Tokyo District Court has exclusive jurisdiction over disputes under this contract.",
    "",
    "Seller: Sample Trading Co., Ltd.",
    "Buyer:  Test Industries Ltd.",
]


# Made-up details, planted for text recognition to find.
NOTICE = [
    "We hereby give notice that the lease ends on 31 May 2024.",
    "",
    "Please contact the undersigned for the return of the keys.",
    "",
    "Phone: 03-1234-5678",
    "E-mail: hanako.sato@example.jp",
    "",
    "Hanako Sato, Sample Trading Co., Ltd.",
]


def _simple_pdf(title: str, body: list[str], size=A4) -> bytes:
    return pdf_bytes([Page(*size, _letter(title, body))])


def _blacked_out() -> bytes:
    """Text first, then black filled boxes drawn over the name and the phone
    number: hidden on screen, still in the text layer."""
    x, size, lead = 72, 12, 20
    lines = ["CONTACT LIST (COPY FOR SUBMISSION)", "",
             "Name:   Taro Yamada",
             "Phone:  03-1234-5678",
             "Role:   Site manager",
             "", "The personal details above were blacked out before copying."]
    content = text_block(lines, x, 760, font="F3", size=size, leading=lead)
    boxes = []
    for row, (start, end) in ((2, (8, 19)), (3, (8, 20))):
        baseline = 760 - row * lead
        x0, x1 = courier_span(x, size, start, end)
        boxes.append(f"{x0 - 2:g} {baseline - 4:g} {x1 - x0 + 4:g} {size + 4:g} re f")
    content += b"0 g\n" + "\n".join(boxes).encode() + b"\n"
    return pdf_bytes([Page(*A4, content)])


def _highlighted() -> bytes:
    """A highlight annotation over the payment deadline."""
    x, size, lead = 72, 12, 20
    lines = ["INVOICE", "", "Amount due:        250,000 yen",
             "Payment deadline:  30 April 2024", "", "Please pay by bank transfer."]
    content = text_block(lines, x, 760, font="F3", size=size, leading=lead)
    baseline = 760 - 3 * lead
    x0, x1 = courier_span(x, size, 19, 32)
    y0, y1 = baseline - 3, baseline + size
    annot = (f"<< /Type /Annot /Subtype /Highlight /Rect [{x0:g} {y0:g} {x1:g} {y1:g}]"
             f" /QuadPoints [{x0:g} {y1:g} {x1:g} {y1:g} {x0:g} {y0:g} {x1:g} {y0:g}]"
             " /C [1 1 0] /F 4 >>")
    return pdf_bytes([Page(*A4, content, [annot])])


def _drawing_a3() -> bytes:
    """An A3 portrait plan: stroked outlines only, so nothing covers text."""
    w, h = A3
    content = (b"1 w 0 G\n"
               + f"40 40 {w - 80} {h - 80} re S\n120 300 600 500 re S\n120 300 m 720 800 l S\n".encode()
               + text_block(["SITE PLAN (A3)"], 60, h - 80, font="F4", size=24)
               + text_block(["Building A", "Scale 1:200"], 140, 780, font="F1", size=14))
    return pdf_bytes([Page(w, h, content)])


def _branch(part: int) -> bytes:
    frame = b"1 w 0 G\n72 420 451 280 re S\n"
    return pdf_bytes([Page(*A4, _letter(f"PHOTO REPORT ({part}/2)", [
        f"Photograph {part}: the north wall seen from the road.",
        "Taken by the plaintiff's representative on 15 March 2024."]) + frame)])


def _photo_page(w: int, h: int, label: str) -> bytes:
    """A tiny PDF standing in for a photograph, to be rendered to JPEG."""
    content = (f"0.55 0.75 0.95 rg 0 {h // 2} {w} {h - h // 2} re f\n"
               f"0.45 0.6 0.35 rg 0 0 {w} {h // 2} re f\n"
               f"0.7 0.3 0.2 rg {w // 3} {h // 4} {w // 3} {h // 3} re f\n").encode()
    content += b"0 g\n" + text_block([label], 8, 8, font="F1", size=10)
    return pdf_bytes([Page(w, h, content)])


def _diagram(x: int, y: int) -> tuple[int, int, int]:
    if 50 <= y < 70:
        return (150, 150, 150)  # road
    if 90 <= x < 130 and 10 <= y < 45:
        return (200, 40, 40)  # the house
    return (255, 255, 255)


def build(out: str) -> list[str]:
    os.makedirs(out, exist_ok=True)
    for name in os.listdir(out):
        path = os.path.join(out, name)
        if os.path.isfile(path) or os.path.islink(path):
            os.remove(path)

    files: dict[str, bytes] = {
        "甲001 契約書.pdf": _simple_pdf("SALES CONTRACT", CONTRACT),
        "甲002 連絡先一覧（黒塗り）.pdf": _blacked_out(),
        "甲003-1 現場写真報告書.pdf": _branch(1),
        "甲003-2 現場写真報告書.pdf": _branch(2),
        "甲004 請求書（マーカー）.pdf": _highlighted(),
        "甲007 配置図（A3縦）.pdf": _drawing_a3(),
        "甲008 現場写真.jpg": with_exif(render_jpeg(_photo_page(240, 180, "north wall"), 72),
                                  exif_segment("Sample Camera Co.", "SC-1", "2024:03:15 10:30:00",
                                               (35.681236, 139.767125))),
        "甲009 位置関係図.png": png_bytes(160, 120, _diagram),
        "甲010 報告書.docx": docx_bytes(
            ["調査報告書", "令和6年3月15日に現地を調査した結果を報告します。"],
            core_xml("山田太郎", "山田太郎", "調査報告書", "2024-03-15T09:00:00Z")),
        "甲011 通話録音.mp3": mp3_bytes("通話録音 2024年3月15日", "山田太郎"),
        LONG_NAME: _simple_pdf("MINUTES OF THE THIRD MEETING", [
            "Present: the parties and their counsel.", "The draft lease was discussed article by article."]),
        FORBIDDEN_NAME: _simple_pdf("MEETING NOTE", ["Meeting at 10:30 on 1 April 2024."]),
        # A letter on paper, scanned: no text layer, so only text recognition
        # finds the phone number and the e-mail address on it.
        "甲015 通知書（スキャン）.pdf": scanned_pdf(render_jpeg(_simple_pdf("NOTICE", NOTICE), 150)),
        # A scanned receipt saved with the wrong extension.
        "甲014 領収書.pdf": render_jpeg(_simple_pdf("RECEIPT", ["Received with thanks: 12,000 yen."]), 30),
    }
    for name, data in files.items():
        write(os.path.join(out, name), data)

    with tempfile.TemporaryDirectory() as tmp:
        plain = os.path.join(tmp, "plain.pdf")
        write(plain, _simple_pdf("MEDICAL CERTIFICATE", [
            "The patient was treated for a sprained ankle from 1 to 20 March 2024."]))
        locked = "甲005 診断書（パスワード付き）.pdf"
        encrypt_pdf(plain, os.path.join(out, locked), PASSWORD, OWNER_PASSWORD)
        write(plain, _simple_pdf("CERTIFICATE OF REGISTERED MATTERS", [
            "Company name: Sample Trading Co., Ltd.", "Established: 1 April 2001."]))
        restricted = "甲006 登記事項証明書（印刷制限）.pdf"
        encrypt_pdf(plain, os.path.join(out, restricted), "", OWNER_PASSWORD, "--print=none")
    return sorted(os.listdir(out))


def main() -> None:
    require_tools("qpdf", "pdftoppm")
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(REPO, "samples")
    assert len(LONG_NAME) > 100 and len(LONG_NAME.encode("utf-8")) <= 255, len(LONG_NAME)
    names = build(out)
    total = sum(os.path.getsize(os.path.join(out, n)) for n in names)
    print(f"{len(names)} files, {total:,} bytes in {out}")


if __name__ == "__main__":
    main()
