#!/usr/bin/env python3
"""Generates the text-recognition benchmark's folder: scanned pages of
Japanese letters, statements and invoices with made-up personal data planted
in them, and decoy pages whose numbers must not be taken for personal data.

    python3 bench/make_ocr_corpus.py WORKDIR [--pages N] [--seed N]

Writes
  WORKDIR/ocr-1x     the files to scan: image-only PDFs of 1 to 3 pages (each
                     page one JPEG, as a scanner makes it), JPEG photographs of
                     a sheet and PNG scans;
  WORKDIR/ocr-2x     the same files twice (hard links), to see whether memory
                     grows with the number of files;
  WORKDIR/pages      every page as the picture it holds (the JPEG inside a PDF,
                     the image file itself), for the `tesseract` command;
  WORKDIR/manifest.json  what is planted where: per file its pages (resolution,
                     font, picture, the lines written) and the items, each with
                     its category, its form and the text as printed.

Every page is A4 at 300 or 200 dpi, in one of several Japanese fonts that
Debian ships (fonts-noto-cjk, fonts-ipafont, fonts-ipaexfont, fonts-takao,
fonts-vlgothic; those not installed are left out), with a slight skew, some
blur, paper tone, noise and specks, and JPEG artefacts where it is a JPEG.
A planted file carries each category at most once, so that a category the
scan reports for the file is the item planted there; a decoy file carries
case numbers, dates, amounts, evidence numbers, page numbers and digit runs
that fail the card check, and must give no finding at all. All names,
numbers and addresses are invented; the mail domains are reserved examples.

Needs Python 3 with Pillow (Debian: python3-pil). Seeded, so the folder is the
same on every run; an existing folder made with the same parameters is kept.
The folder is never put in the repository.
"""

from __future__ import annotations

import argparse
import io
import json
import os
import random
import shutil
import sys

try:
    from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont
except ImportError:
    raise SystemExit("Pillow is missing: install the Debian package python3-pil "
                     "(and run this with the python3 that has it)")

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "scripts"))
from sample_files import A4, Page, pdf_bytes, write  # noqa: E402

LAYOUT_VERSION = 2  # bump when the pages change, so old folders are rebuilt

# Japanese fonts from Debian packages: (name, file, index in a collection).
FONTS = [
    ("Noto Sans CJK JP", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 0),
    ("Noto Serif CJK JP", "/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc", 0),
    ("IPAexGothic", "/usr/share/fonts/opentype/ipaexfont-gothic/ipaexg.ttf", 0),
    ("IPAexMincho", "/usr/share/fonts/opentype/ipaexfont-mincho/ipaexm.ttf", 0),
    ("IPAMincho", "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf", 0),
    ("TakaoPGothic", "/usr/share/fonts/truetype/takao-gothic/TakaoPGothic.ttf", 0),
    ("VL Gothic", "/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf", 0),
]

CATEGORIES = ["電話番号", "メールアドレス", "マイナンバー", "クレジットカード番号", "郵便番号＋住所", "銀行口座番号"]

TITLES = ["通知書", "陳述書", "請求書", "回答書", "契約書", "報告書", "申入書", "念書", "確認書", "催告書"]

# Sentences without digits, so that only the planted lines and the decoys
# carry numbers.
SENTENCES = [
    "本書面は、標記事件について当方の主張を整理するものです。",
    "被告は、本件契約に基づく支払義務の存在を争っております。",
    "以下のとおり通知いたしますので、ご確認ください。",
    "なお、ご不明な点がございましたら担当者までお問い合わせください。",
    "貴殿が本件建物を明け渡さない場合には、法的手続をとらざるを得ません。",
    "原告は、被告に対し、売買代金の支払を求めるものである。",
    "本件の経緯については、別紙の時系列表に記載したとおりです。",
    "当社は、貴社からの申入れを慎重に検討いたしました。",
    "賃貸人は、賃借人に対し、修繕の義務を負うものとする。",
    "上記の期限までにご回答がない場合は、承諾されたものとみなします。",
    "本契約に定めのない事項については、双方誠意をもって協議する。",
    "現場の状況は、添付の写真のとおりであり、損傷の程度は軽微です。",
    "申立人は、相手方の説明に納得しておらず、再度の説明を求めています。",
    "支払が遅れたことについては、心よりお詫び申し上げます。",
    "引渡しの日時については、改めて書面にてご連絡いたします。",
    "証人の陳述は、当時の記録とも矛盾するところがありません。",
    "当方としては、和解による早期の解決を希望しております。",
    "近隣住民からの苦情を受け、管理会社が状況を確認しました。",
    "前記の損害について、相当の賠償を請求いたします。",
    "この書面の写しは、関係者にも送付しております。",
]

FAMILY = ["yamada", "sato", "suzuki", "tanaka", "watanabe", "ito", "nakamura", "kobayashi", "kato", "yoshida"]
GIVEN = ["taro", "hanako", "ichiro", "yuki", "kenji", "akiko", "hiroshi", "mai", "takeshi", "emi"]
DOMAINS = ["example.jp", "example.co.jp", "example.com", "example.ne.jp", "mail.example.org", "law-office.example.jp"]
PREFECTURES = ["東京都", "大阪府", "北海道", "京都府", "神奈川県", "埼玉県", "千葉県", "愛知県", "福岡県", "兵庫県", "静岡県", "広島県"]
CITIES = ["見本市", "架空市", "試験市", "仮名区", "例示区", "見本町", "空想村"]
TOWNS = ["中央", "本町", "緑が丘", "東山", "港南", "旭町", "桜台"]
KANJI_NUMBERS = "一二三四五六七八九"

FULL_WIDTH = {ord(c): ord(c) + 0xFEE0 for c in "0123456789-@.()+,/:"}
FULL_WIDTH[ord("-")] = ord("－")


def full_width(text: str) -> str:
    return text.translate(FULL_WIDTH)


def digits(rng: random.Random, n: int, first_nonzero: bool = False) -> str:
    head = str(rng.randint(1, 9)) if first_nonzero else str(rng.randint(0, 9))
    return head + "".join(str(rng.randint(0, 9)) for _ in range(n - 1))


def luhn_check_digit(body: str) -> int:
    total = 0
    for i, ch in enumerate(reversed(body)):
        v = int(ch)
        if i % 2 == 0:  # doubled: these sit left of the check digit at odd distance
            v *= 2
            if v > 9:
                v -= 9
        total += v
    return (10 - total % 10) % 10


def card_number(rng: random.Random, valid: bool) -> str:
    prefix = rng.choice(["4", "5", "35"])
    length = 16
    body = prefix + digits(rng, length - 1 - len(prefix))
    check = luhn_check_digit(body)
    if not valid:
        check = (check + rng.randint(1, 9)) % 10
    return body + str(check)


def group(number: str, sizes: list[int], sep: str) -> str:
    parts, at = [], 0
    for size in sizes:
        parts.append(number[at:at + size])
        at += size
    return sep.join(parts)


# --- planted items: (form, label, value) -----------------------------------

def phone(rng: random.Random) -> tuple[str, list[str], str]:
    form = rng.choice(["landline", "mobile", "parentheses", "free dial", "+81", "spaces", "full-width", "no separator"])
    labels = ["電話：", "TEL ", "電話番号 ", "連絡先 ", "携帯電話：", "Tel. ", "FAX "]
    if form == "landline":
        area = rng.choice(["03", "06", "045", "052", "011", "0466", "092"])
        rest = 10 - len(area)
        value = f"{area}-{digits(rng, rest - 4)}-{digits(rng, 4)}"
    elif form == "mobile":
        value = f"{rng.choice(['090', '080', '070'])}-{digits(rng, 4)}-{digits(rng, 4)}"
        labels = ["携帯：", "携帯電話 ", "Mobile "]
    elif form == "parentheses":
        value = rng.choice([f"03({digits(rng, 4)}){digits(rng, 4)}", f"(06){digits(rng, 4)}-{digits(rng, 4)}"])
    elif form == "free dial":
        value = f"0120-{digits(rng, 3)}-{digits(rng, 3)}"
        labels = ["フリーダイヤル ", "お客様窓口 "]
    elif form == "+81":
        value = rng.choice([f"+81-3-{digits(rng, 4)}-{digits(rng, 4)}", f"+81 90 {digits(rng, 4)} {digits(rng, 4)}"])
        labels = ["Tel: ", "Phone: "]
    elif form == "spaces":
        value = f"03 {digits(rng, 4)} {digits(rng, 4)}"
    elif form == "full-width":
        value = full_width(f"{rng.choice(['03', '090'])}-{digits(rng, 4)}-{digits(rng, 4)}")
        labels = ["電話：", "連絡先：", "携帯："]
    else:
        value = f"0{rng.choice(['3', '6', '90', '80'])}{digits(rng, 8, True)}"[:11]
    return form, labels, value


def mail(rng: random.Random) -> tuple[str, list[str], str]:
    form = rng.choice(["plain", "plain", "hyphen and digits", "full-width @"])
    name, family = rng.choice(GIVEN), rng.choice(FAMILY)
    if form == "plain":
        local = rng.choice([f"{name}.{family}", f"{family}", f"{name[0]}.{family}", "info", "office"])
    else:
        local = rng.choice([f"{family}-{name}{rng.randint(1, 99)}", f"{name}_{family}{rng.randint(1, 9)}"])
    value = f"{local}@{rng.choice(DOMAINS)}"
    if form == "full-width @":
        value = value.replace("@", "＠")
    return form, ["E-mail：", "メール ", "Mail: ", "電子メール："], value


def my_number(rng: random.Random) -> tuple[str, list[str], str]:
    form = rng.choice(["4-4-4 spaces", "4-4-4 hyphens", "12 digits", "full-width"])
    number = digits(rng, 12, True)
    value = {"4-4-4 spaces": group(number, [4, 4, 4], " "), "4-4-4 hyphens": group(number, [4, 4, 4], "-"),
             "12 digits": number, "full-width": full_width(group(number, [4, 4, 4], " ")).replace(" ", "　")}[form]
    return form, ["個人番号：", "マイナンバー ", "個人番号（マイナンバー）"], value


def card(rng: random.Random) -> tuple[str, list[str], str]:
    form = rng.choice(["4x4 spaces", "4x4 hyphens", "16 digits", "full-width"])
    number = card_number(rng, valid=True)
    value = {"4x4 spaces": group(number, [4] * 4, " "), "4x4 hyphens": group(number, [4] * 4, "-"),
             "16 digits": number, "full-width": full_width(group(number, [4] * 4, "-"))}[form]
    return form, ["カード番号：", "クレジットカード ", "お支払カード番号 "], value


def address(rng: random.Random) -> tuple[str, list[str], str]:
    form = rng.choice(["〒 and address", "postcode and address", "address only", "〒 only"])
    pref, city, town = rng.choice(PREFECTURES), rng.choice(CITIES), rng.choice(TOWNS)
    code = f"{digits(rng, 3, True)}-{digits(rng, 4)}"
    if rng.random() < 0.5:
        street = f"{town}{rng.randint(1, 9)}-{rng.randint(1, 30)}-{rng.randint(1, 20)}"
    else:
        street = f"{town}{rng.choice(KANJI_NUMBERS)}丁目{rng.randint(1, 30)}番{rng.randint(1, 20)}号"
    value = {"〒 and address": f"〒{code} {pref}{city}{street}", "postcode and address": f"{code} {pref}{city}{street}",
             "address only": f"{pref}{city}{street}", "〒 only": f"〒{code}"}[form]
    return form, ["住所：", "所在地 ", "送付先：", "現住所 "], value


def bank(rng: random.Random) -> tuple[str, list[str], str]:
    form = rng.choice(["普通預金", "当座", "口座番号", "ゆうちょ"])
    if form == "普通預金":
        value = f"普通預金 {digits(rng, 7)}"
    elif form == "当座":
        value = f"当座 口座番号 {digits(rng, 7)}"
    elif form == "口座番号":
        value = f"口座番号：{digits(rng, rng.choice([7, 8]))}"
    else:
        value = f"記号番号 1{digits(rng, 4)}-{digits(rng, 8)}"
    return form, ["振込先：見本銀行 架空支店 ", "お振込口座 ", "返金先 "], value


PLANTERS = {"電話番号": phone, "メールアドレス": mail, "マイナンバー": my_number,
            "クレジットカード番号": card, "郵便番号＋住所": address, "銀行口座番号": bank}

IN_SENTENCE = ["ご連絡は{v}までお願いいたします。", "本件の連絡先は{v}です。", "記載事項：{v}"]


def planted_line(rng: random.Random, category: str) -> tuple[dict, str]:
    form, labels, value = PLANTERS[category](rng)
    if category in ("電話番号", "メールアドレス") and rng.random() < 0.3:
        line = rng.choice(IN_SENTENCE).format(v=value)
    elif category == "銀行口座番号":
        line = rng.choice(labels) + value
    else:
        line = rng.choice(labels) + value
    return {"category": category, "form": form, "text": value}, line


# --- decoys ----------------------------------------------------------------

# The share of decoys printed in wide (full-width) digits.
WIDE_DECOYS = 0.5


def decoy_line(rng: random.Random) -> tuple[str, str]:
    kind = rng.choice(["case number", "date", "amount", "evidence number", "page number", "failing card digits",
                       "article", "corporate number", "time", "court"])
    era = rng.choice(["令和", "平成"])
    if kind == "case number":
        text = f"事件番号 {era}{rng.randint(1, 6)}年({rng.choice(['ワ', 'ネ', 'ハ', '行ウ', 'モ'])})第{rng.randint(1, 9999)}号"
    elif kind == "date":
        text = rng.choice([f"{era}{rng.randint(1, 6)}年{rng.randint(1, 12)}月{rng.randint(1, 28)}日",
                           f"{rng.randint(2015, 2025)}年{rng.randint(1, 12)}月{rng.randint(1, 28)}日",
                           f"作成日 {rng.randint(2015, 2025)}/{rng.randint(1, 12):02d}/{rng.randint(1, 28):02d}",
                           f"作成日 {rng.randint(2015, 2025)}.{rng.randint(1, 12)}.{rng.randint(1, 28)}"])
    elif kind == "amount":
        amount = f"{rng.randint(1, 99_999_999):,}"
        text = rng.choice([f"請求金額 金{amount}円", f"合計 ¥{amount}", f"{amount}円（税込）", f"￥{amount}-"])
    elif kind == "evidence number":
        text = rng.choice([f"甲第{rng.randint(1, 99)}号証", f"甲{rng.randint(1, 99):03d}-{rng.randint(1, 9)}",
                           f"乙第{rng.randint(1, 40)}号証の{rng.randint(1, 5)}", f"証拠説明書（甲{rng.randint(1, 99):03d}）"])
    elif kind == "page number":
        n = rng.randint(2, 20)
        text = rng.choice([f"- {rng.randint(1, n)} -", f"{rng.randint(1, n)} / {n}", f"（{rng.randint(1, n)}/{n}）"])
    elif kind == "failing card digits":
        number = card_number(rng, valid=False)
        text = f"{rng.choice(['管理番号 ', '照会番号 ', '受付番号 '])}{group(number, [4] * 4, rng.choice([' ', '-', '']))}"
    elif kind == "article":
        text = f"民法第{rng.randint(1, 1050)}条第{rng.randint(1, 3)}項"
    elif kind == "corporate number":
        text = f"法人番号 {digits(rng, 13, True)}"
    elif kind == "time":
        text = rng.choice([f"午前{rng.randint(9, 11)}時{rng.choice(['00', '30'])}分", f"期日 {rng.randint(9, 16)}:{rng.choice(['00', '30'])}"])
    else:
        text = f"{rng.choice(['東京', '大阪', '名古屋'])}地方裁判所 民事第{rng.randint(1, 50)}部"
    return kind, text


# --- rendering -------------------------------------------------------------

def available_fonts() -> list[tuple[str, str, int]]:
    fonts = [f for f in FONTS if os.path.exists(f[1])]
    if not fonts:
        raise SystemExit("no Japanese font found: install fonts-noto-cjk (and fonts-ipafont, fonts-ipaexfont, "
                         "fonts-takao, fonts-vlgothic for more)")
    return fonts


def filler_lines(rng: random.Random, font, width_px: float, count: int) -> list[str]:
    lines, current = [], ""
    while len(lines) < count:
        sentence = rng.choice(SENTENCES)
        for ch in sentence:
            if font.getlength(current + ch) > width_px:
                lines.append(current)
                current = ""
            current += ch
        if rng.random() < 0.25:
            lines.append(current)
            current = ""
    return lines[:count]


def render_page(rng: random.Random, dpi: int, font_spec, size_pt: float, lines: list[str], title: str):
    """The sheet as the scanner saw it: grey, slightly skewed, blurred, noisy.
    Gives the picture and the skew in degrees."""
    width, height = round(A4[0] / 72 * dpi), round(A4[1] / 72 * dpi)
    paper = rng.randint(228, 250)
    ink = rng.randint(15, 70)
    page = Image.new("L", (width, height), paper)
    draw = ImageDraw.Draw(page)
    px = round(size_pt / 72 * dpi)
    font = ImageFont.truetype(font_spec[1], px, index=font_spec[2])
    title_font = ImageFont.truetype(font_spec[1], round(px * 1.5), index=font_spec[2])
    left, top = round(25 / 25.4 * dpi), round(28 / 25.4 * dpi)
    tw = draw.textlength(title, font=title_font)
    draw.text(((width - tw) / 2, top), title, font=title_font, fill=ink)
    y = top + px * 3
    step = px * rng.uniform(1.6, 1.9)
    for line in lines:
        draw.text((left, y), line, font=font, fill=ink)
        y += step
    # A sheet fed a little crooked.
    angle = rng.uniform(-1.2, 1.2)
    page = page.rotate(angle, resample=Image.BICUBIC, expand=False, fillcolor=paper)
    page = page.filter(ImageFilter.GaussianBlur(rng.uniform(0.3, 0.9) * dpi / 300))
    noise = Image.effect_noise((width, height), rng.uniform(4, 14))
    page = ImageChops.add(page, noise, scale=1.0, offset=-128)
    # Dust and toner specks.
    draw = ImageDraw.Draw(page)
    for _ in range(rng.randint(50, 400)):
        x, yy = rng.randrange(width), rng.randrange(height)
        r = rng.choice([1, 1, 1, 2, 3]) * dpi / 300
        draw.ellipse((x - r, yy - r, x + r, yy + r), fill=rng.randint(0, 120))
    return page, angle


def jpeg_of(image: Image.Image, quality: int, dpi: int | None, colour: bool) -> bytes:
    if colour:
        # Paper photographed or scanned in colour: a warm tone.
        image = Image.merge("RGB", (image, image.point(lambda v: max(0, v - 4)), image.point(lambda v: max(0, v - 14))))
    out = io.BytesIO()
    kwargs = {"quality": quality}
    if dpi:
        kwargs["dpi"] = (dpi, dpi)
    image.save(out, "JPEG", **kwargs)
    return out.getvalue()


def png_of(image: Image.Image, dpi: int) -> bytes:
    out = io.BytesIO()
    image.save(out, "PNG", dpi=(dpi, dpi), compress_level=6)
    return out.getvalue()


def image_pdf(jpegs: list[tuple[bytes, int, int, bool]]) -> bytes:
    pages = []
    for jpeg, width, height, colour in jpegs:
        space = "/DeviceRGB" if colour else "/DeviceGray"
        body = (f"<< /Type /XObject /Subtype /Image /Width {width} /Height {height} /ColorSpace {space}"
                f" /BitsPerComponent 8 /Filter /DCTDecode /Length {len(jpeg)} >>\nstream\n").encode() + jpeg + b"\nendstream"
        content = f"q {A4[0]} 0 0 {A4[1]} 0 0 cm /Scan Do Q\n".encode()
        pages.append(Page(A4[0], A4[1], content, images={"Scan": body}))
    return pdf_bytes(pages)


# --- the folder ------------------------------------------------------------

def plan_documents(rng: random.Random, pages: int) -> list[dict]:
    """Documents of 1 to 3 pages until `pages` pages: about one in five a
    decoy; half at 300 dpi, half at 200 dpi, alternating so that any size
    of folder has both."""
    docs, used, index = [], 0, 0
    while used < pages:
        n = min(rng.choice([1, 1, 1, 2, 3]), pages - used)
        kind = rng.choices(["pdf", "jpeg", "png"], weights=[5, 3, 2])[0]
        if kind != "pdf":
            n = 1
        decoy = index % 5 == 4
        dpi = 300 if index % 2 == 0 else 200
        docs.append({"kind": kind, "pages": n, "decoy": decoy, "dpi": dpi})
        used += n
        index += 1
    return docs


def page_lines(rng: random.Random, wide: random.Random, font, width_px: float, planted: list[str],
               decoy: bool) -> tuple[list[str], list[dict], list[dict]]:
    count = rng.randint(14, 22)
    lines = filler_lines(rng, font, width_px, count)
    items, decoys = [], []
    slots = sorted(rng.sample(range(count), min(count, len(planted) + (6 if decoy else 0))))
    for slot, category in zip(slots, planted):
        item, text = planted_line(rng, category)
        lines[slot] = text
        items.append(item)
    if decoy:
        for slot in slots:
            kind, text = decoy_line(rng)
            # Letters and forms often print their dates, amounts and case
            # numbers in wide digits: rows of them must stay unreported too.
            # Chosen by an rng of its own, so that every other page stays as
            # it was before wide decoys were printed.
            if wide.random() < WIDE_DECOYS:
                text = full_width(text)
            lines[slot] = text
            decoys.append({"kind": kind, "text": text})
    return lines, items, decoys


def build(work: str, pages: int, seed: int) -> None:
    rng = random.Random(seed)
    wide = random.Random(seed + 1)
    fonts = available_fonts()
    one, two, pictures = (os.path.join(work, d) for d in ("ocr-1x", "ocr-2x", "pages"))
    for d in (one, two, pictures):
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
    manifest = {"layout": LAYOUT_VERSION, "seed": seed, "pages_asked": pages, "fonts": [f[0] for f in fonts],
                "categories": CATEGORIES, "files": []}
    page_no = 0
    for number, doc in enumerate(plan_documents(rng, pages), start=1):
        dpi = doc["dpi"]
        categories = [] if doc["decoy"] else rng.sample(CATEGORIES, rng.randint(3, 6))
        # The file's categories spread over its pages, each on one page only.
        per_page = [[] for _ in range(doc["pages"])]
        for i, category in enumerate(categories):
            per_page[i % doc["pages"]].append(category)
        colour = doc["kind"] == "jpeg" or rng.random() < 0.3
        quality = rng.randint(45, 85)
        rendered, page_records = [], []
        for planted in per_page:
            page_no += 1
            font_spec = fonts[page_no % len(fonts)]
            width_px = (A4[0] / 72 - 2 * 25 / 25.4) * dpi
            size_pt = rng.uniform(10, 12)
            font = ImageFont.truetype(font_spec[1], round(size_pt / 72 * dpi), index=font_spec[2])
            lines, items, decoys = page_lines(rng, wide, font, width_px, planted, doc["decoy"])
            image, skew = render_page(rng, dpi, font_spec, size_pt, lines, rng.choice(TITLES))
            picture = f"p{page_no:04d}." + ("png" if doc["kind"] == "png" else "jpg")
            if doc["kind"] == "png":
                data = png_of(image, dpi)
            else:
                data = jpeg_of(image, quality, dpi if doc["kind"] == "jpeg" else None, colour)
            write(os.path.join(pictures, picture), data)
            rendered.append((data, image.width, image.height, colour))
            page_records.append({"picture": picture, "dpi": dpi, "font": font_spec[0], "size_pt": round(size_pt, 1),
                                 "skew_degrees": round(skew, 2), "items": items, "decoys": decoys, "lines": lines})
        suffix = {"pdf": ".pdf", "jpeg": ".jpg", "png": ".png"}[doc["kind"]]
        name = f"{'decoy' if doc['decoy'] else 'scan'}-{number:03d}{suffix}"
        data = image_pdf(rendered) if doc["kind"] == "pdf" else rendered[0][0]
        write(os.path.join(one, name), data)
        for copy in ("a", "b"):
            os.link(os.path.join(one, name), os.path.join(two, f"{copy}-{name}"))
        manifest["files"].append({"name": name, "kind": doc["kind"], "dpi": dpi, "decoy": doc["decoy"],
                                  "jpeg_quality": None if doc["kind"] == "png" else quality, "colour": colour,
                                  "pages": page_records})
    manifest["file_count"] = len(manifest["files"])
    manifest["page_count"] = page_no
    with open(os.path.join(work, "manifest.json"), "w", encoding="utf-8") as f:
        json.dump(manifest, f, ensure_ascii=False, indent=1)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("workdir")
    parser.add_argument("--pages", type=int, default=24, help="pages in the folder (default 24)")
    parser.add_argument("--seed", type=int, default=26)
    args = parser.parse_args()
    if args.pages < 1:
        raise SystemExit("--pages must be at least 1")
    stamp = os.path.join(args.workdir, "manifest.json")
    if os.path.exists(stamp):
        with open(stamp, encoding="utf-8") as f:
            old = json.load(f)
        if (old.get("layout"), old.get("seed"), old.get("pages_asked")) == (LAYOUT_VERSION, args.seed, args.pages):
            return
    os.makedirs(args.workdir, exist_ok=True)
    build(args.workdir, args.pages, args.seed)


if __name__ == "__main__":
    main()
