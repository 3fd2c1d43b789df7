"""Small writers for the file kinds that the scanner looks at.

Shared by scripts/make_samples.py (the bundled samples/ folder) and
bench/make_corpus.py (the benchmark corpus). Python standard library only,
plus the qpdf and pdftoppm command-line tools where a writer says so. Every
writer is deterministic: the same arguments give the same bytes.
"""

from __future__ import annotations

import os
import shutil
import struct
import subprocess
import tempfile
import zipfile
import zlib
from dataclasses import dataclass, field

# PDF points per millimetre and the sheet sizes the checks care about.
A4 = (595, 842)
A3 = (842, 1191)

# The standard 14 fonts need no embedding, so a hand-written PDF can show
# text without carrying a font file. Courier is monospaced (600/1000 em),
# which lets a covering box or a highlight be placed exactly over words.
FONTS = {"F1": "Helvetica", "F2": "Times-Roman", "F3": "Courier", "F4": "Helvetica-Bold"}
COURIER_ADVANCE = 0.6


def pdf_string(text: str) -> bytes:
    """A literal string for a content stream (Latin-1 text only)."""
    raw = text.encode("latin-1")
    return b"(" + raw.replace(b"\\", b"\\\\").replace(b"(", b"\\(").replace(b")", b"\\)") + b")"


def text_block(lines: list[str], x: float, y: float, font: str = "F1", size: float = 11,
               leading: float | None = None) -> bytes:
    """Lines of text from the baseline (x, y) downwards."""
    leading = leading if leading is not None else size * 1.4
    out = [b"BT", f"/{font} {size:g} Tf {leading:g} TL {x:g} {y:g} Td".encode()]
    for i, line in enumerate(lines):
        out.append(pdf_string(line) + (b" Tj" if i == 0 else b" '"))
    out.append(b"ET")
    return b"\n".join(out) + b"\n"


def courier_span(x: float, size: float, start: int, end: int) -> tuple[float, float]:
    """Left and right edge of characters start..end-1 of a Courier line at x."""
    return x + start * size * COURIER_ADVANCE, x + end * size * COURIER_ADVANCE


@dataclass
class Page:
    width: float
    height: float
    content: bytes = b""
    # Annotation dictionaries as PDF source text, without object numbers.
    annots: list[str] = field(default_factory=list)
    # Image XObjects by resource name, each a complete stream object body.
    images: dict[str, bytes] = field(default_factory=dict)


def pdf_bytes(pages: list[Page], info: dict[str, str] | None = None, compress: bool = False) -> bytes:
    """A complete PDF. No /Info (hence no Producer) unless info is given."""
    objects: list[bytes] = []

    def add(body: bytes) -> int:
        objects.append(body)
        return len(objects)

    catalog = add(b"")  # filled in below, once the page tree is known
    pages_obj = add(b"")
    font_refs = []
    for name, base in FONTS.items():
        num = add(f"<< /Type /Font /Subtype /Type1 /BaseFont /{base} /Encoding /WinAnsiEncoding >>".encode())
        font_refs.append(f"/{name} {num} 0 R")
    fonts = f"/Font << {' '.join(font_refs)} >>"

    kids = []
    for page in pages:
        data = zlib.compress(page.content, 6) if compress else page.content
        filt = " /Filter /FlateDecode" if compress else ""
        content = add(f"<< /Length {len(data)}{filt} >>\nstream\n".encode() + data + b"\nendstream")
        annot_refs = [f"{add(a.encode())} 0 R" for a in page.annots]
        annots = f" /Annots [{' '.join(annot_refs)}]" if annot_refs else ""
        image_refs = [f"/{name} {add(body)} 0 R" for name, body in page.images.items()]
        xobjects = f" /XObject << {' '.join(image_refs)} >>" if image_refs else ""
        resources = f"<< {fonts}{xobjects} >>"
        kids.append(add(
            f"<< /Type /Page /Parent {pages_obj} 0 R /MediaBox [0 0 {page.width:g} {page.height:g}]"
            f" /Resources {resources} /Contents {content} 0 R{annots} >>".encode()))
    objects[catalog - 1] = f"<< /Type /Catalog /Pages {pages_obj} 0 R >>".encode()
    objects[pages_obj - 1] = (f"<< /Type /Pages /Kids [{' '.join(f'{k} 0 R' for k in kids)}]"
                              f" /Count {len(kids)} >>").encode()
    info_num = None
    if info:
        entries = " ".join(f"/{k} {pdf_string(v).decode('latin-1')}" for k, v in info.items())
        info_num = add(f"<< {entries} >>".encode())

    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for num, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += f"{num} 0 obj\n".encode() + body + b"\nendobj\n"
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    for off in offsets:
        out += f"{off:010d} 00000 n \n".encode()
    trailer = f"/Size {len(objects) + 1} /Root {catalog} 0 R"
    if info_num:
        trailer += f" /Info {info_num} 0 R"
    out += f"trailer\n<< {trailer} >>\nstartxref\n{xref}\n%%EOF\n".encode()
    return bytes(out)


def encrypt_pdf(src: str, dst: str, user: str, owner: str, *restrictions: str) -> None:
    """Encrypts with qpdf (AES-128).

    AES-256 would draw fresh random salts on every run; AES-128 with qpdf's
    static ID and IV gives the same bytes each time. Both static options are
    insecure by design, which is harmless for test files.
    """
    subprocess.run(["qpdf", "--static-id", "--static-aes-iv", "--encrypt", user, owner, "128",
                    "--use-aes=y", *restrictions, "--", src, dst], check=True)


def render_jpeg(pdf: bytes, dpi: int) -> bytes:
    """The first page of a PDF as a baseline JPEG, rendered by pdftoppm."""
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "page.pdf")
        with open(src, "wb") as f:
            f.write(pdf)
        subprocess.run(["pdftoppm", "-jpeg", "-jpegopt", "quality=70", "-r", str(dpi), "-singlefile",
                        src, os.path.join(tmp, "page")], check=True)
        with open(os.path.join(tmp, "page.jpg"), "rb") as f:
            return f.read()


def jpeg_size(jpeg: bytes) -> tuple[int, int]:
    """Width and height from a JPEG's first start-of-frame segment."""
    at = 2
    while at + 9 < len(jpeg):
        marker, length = jpeg[at + 1], struct.unpack(">H", jpeg[at + 2:at + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            height, width = struct.unpack(">HH", jpeg[at + 5:at + 9])
            return width, height
        at += 2 + length
    raise ValueError("no start-of-frame segment")


def scanned_pdf(jpeg: bytes, size=A4) -> bytes:
    """One page that is nothing but a picture of paper, as a scanner makes it."""
    width, height = jpeg_size(jpeg)
    image = (f"<< /Type /XObject /Subtype /Image /Width {width} /Height {height} /ColorSpace /DeviceRGB"
             f" /BitsPerComponent 8 /Filter /DCTDecode /Length {len(jpeg)} >>\nstream\n").encode() + jpeg + b"\nendstream"
    content = f"q {size[0]} 0 0 {size[1]} 0 0 cm /Scan Do Q\n".encode()
    return pdf_bytes([Page(size[0], size[1], content, images={"Scan": image})])


# --- EXIF -----------------------------------------------------------------

_TIFF_TYPES = {"BYTE": (1, 1), "ASCII": (2, 1), "SHORT": (3, 2), "LONG": (4, 4), "RATIONAL": (5, 8)}


def _entry(tag: int, kind: str, value) -> tuple[int, int, int, bytes]:
    type_id, unit = _TIFF_TYPES[kind]
    if kind == "ASCII":
        data = value.encode("ascii") + b"\0"
    elif kind == "BYTE":
        data = bytes(value)
    elif kind == "SHORT":
        data = b"".join(struct.pack(">H", v) for v in value)
    elif kind == "LONG":
        data = b"".join(struct.pack(">I", v) for v in value)
    else:  # RATIONAL: pairs of numerator and denominator
        data = b"".join(struct.pack(">II", n, d) for n, d in value)
    return tag, type_id, len(data) // unit, data


def _ifd(entries: list[tuple[int, int, int, bytes]], offset: int) -> bytes:
    """One big-endian IFD at `offset` in the TIFF block, its long values after it."""
    entries = sorted(entries)
    data_at = offset + 2 + 12 * len(entries) + 4
    head, data = bytearray(struct.pack(">H", len(entries))), bytearray()
    for tag, type_id, count, value in entries:
        if len(value) <= 4:
            field_ = value.ljust(4, b"\0")
        else:
            field_ = struct.pack(">I", data_at + len(data))
            data += value + (b"\0" if len(value) % 2 else b"")
        head += struct.pack(">HHI", tag, type_id, count) + field_
    return bytes(head + struct.pack(">I", 0) + data)


def _dms(degrees: float) -> list[tuple[int, int]]:
    d = int(degrees)
    m = int((degrees - d) * 60)
    s = round(((degrees - d) * 60 - m) * 60 * 100)
    return [(d, 1), (m, 1), (s, 100)]


def exif_segment(make: str, model: str, date_time: str, gps: tuple[float, float] | None) -> bytes:
    """An APP1 Exif segment: IFD0 with Make, Model, DateTime and, when gps
    is given, a GPS IFD with latitude and longitude (north and east)."""
    ifd0 = [_entry(0x010F, "ASCII", make), _entry(0x0110, "ASCII", model),
            _entry(0x0132, "ASCII", date_time)]
    if gps is None:
        tiff_body = _ifd(ifd0, 8)
    else:
        # The pointer's value does not change the IFD's size, so measure with 0.
        size0 = len(_ifd(ifd0 + [_entry(0x8825, "LONG", [0])], 8))
        gps_at = 8 + size0
        tiff_body = _ifd(ifd0 + [_entry(0x8825, "LONG", [gps_at])], 8)
        lat, lon = gps
        tiff_body += _ifd([_entry(0x0000, "BYTE", [2, 3, 0, 0]), _entry(0x0001, "ASCII", "N"),
                           _entry(0x0002, "RATIONAL", _dms(lat)), _entry(0x0003, "ASCII", "E"),
                           _entry(0x0004, "RATIONAL", _dms(lon))], gps_at)
    payload = b"Exif\0\0" + b"MM\0\x2a" + struct.pack(">I", 8) + tiff_body
    return b"\xff\xe1" + struct.pack(">H", len(payload) + 2) + payload


def with_exif(jpeg: bytes, segment: bytes) -> bytes:
    """The JPEG with the segment inserted right after its start marker."""
    assert jpeg[:2] == b"\xff\xd8", "not a JPEG"
    return jpeg[:2] + segment + jpeg[2:]


# --- PNG ------------------------------------------------------------------

def png_bytes(width: int, height: int, pixel) -> bytes:
    """An 8-bit RGB PNG; pixel(x, y) gives an (r, g, b) tuple."""
    def chunk(kind: bytes, data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


# --- Office Open XML ------------------------------------------------------

_ZIP_TIME = (2024, 4, 1, 9, 0, 0)


def _xml_escape(text: str) -> str:
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def core_xml(creator: str, modified_by: str, title: str, when: str) -> str:
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties"'
            ' xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/"'
            ' xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">'
            f'<dc:title>{_xml_escape(title)}</dc:title><dc:creator>{_xml_escape(creator)}</dc:creator>'
            f'<cp:lastModifiedBy>{_xml_escape(modified_by)}</cp:lastModifiedBy>'
            f'<dcterms:created xsi:type="dcterms:W3CDTF">{when}</dcterms:created>'
            f'<dcterms:modified xsi:type="dcterms:W3CDTF">{when}</dcterms:modified>'
            '</cp:coreProperties>')


def _package(parts: dict[str, str]) -> bytes:
    """A ZIP package with fixed timestamps, parts in the order given."""
    import io
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for name, text in parts.items():
            info = zipfile.ZipInfo(name, date_time=_ZIP_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            z.writestr(info, text.encode("utf-8"))
    return buf.getvalue()


_CT_HEAD = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            '<Override PartName="/docProps/core.xml"'
            ' ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>')
_REL_NS = "http://schemas.openxmlformats.org/package/2006/relationships"
_OFFICE_REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def _root_rels(main_part: str) -> str:
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            f'<Relationships xmlns="{_REL_NS}">'
            f'<Relationship Id="rId1" Type="{_OFFICE_REL}/officeDocument" Target="{main_part}"/>'
            f'<Relationship Id="rId2" Type="{_REL_NS}/metadata/core-properties" Target="docProps/core.xml"/>'
            '</Relationships>')


def docx_bytes(paragraphs: list[str], core: str) -> bytes:
    body = "".join(f'<w:p><w:r><w:t xml:space="preserve">{_xml_escape(p)}</w:t></w:r></w:p>' for p in paragraphs)
    return _package({
        "[Content_Types].xml": _CT_HEAD + '<Override PartName="/word/document.xml" ContentType="application/'
        'vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>',
        "_rels/.rels": _root_rels("word/document.xml"),
        "word/document.xml": '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
        f"<w:body>{body}</w:body></w:document>",
        "docProps/core.xml": core,
    })


def xlsx_bytes(rows: list[list[str]], core: str) -> bytes:
    def cell(col: int, row: int, value: str) -> str:
        ref = f"{chr(ord('A') + col)}{row}"
        return f'<c r="{ref}" t="inlineStr"><is><t>{_xml_escape(value)}</t></is></c>'

    sheet = "".join(f'<row r="{r}">' + "".join(cell(c, r, v) for c, v in enumerate(vals)) + "</row>"
                    for r, vals in enumerate(rows, start=1))
    main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    return _package({
        "[Content_Types].xml": _CT_HEAD + '<Override PartName="/xl/workbook.xml" ContentType="application/'
        'vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override'
        ' PartName="/xl/worksheets/sheet1.xml" ContentType="application/'
        'vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>',
        "_rels/.rels": _root_rels("xl/workbook.xml"),
        "xl/workbook.xml": f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<workbook xmlns="{main}"'
        f' xmlns:r="{_OFFICE_REL}"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>',
        "xl/_rels/workbook.xml.rels": f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        f'<Relationships xmlns="{_REL_NS}"><Relationship Id="rId1" Type="{_OFFICE_REL}/worksheet"'
        ' Target="worksheets/sheet1.xml"/></Relationships>',
        "xl/worksheets/sheet1.xml": f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        f'<worksheet xmlns="{main}"><sheetData>{sheet}</sheetData></worksheet>',
        "docProps/core.xml": core,
    })


# --- MP3 ------------------------------------------------------------------

# MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, mono, no padding: 417-byte frames.
# With all side information zero a frame decodes to silence.
_SILENT_FRAME = b"\xff\xfb\x90\xc4" + bytes(417 - 4)


def _id3_text_frame(frame_id: str, text: str) -> bytes:
    data = b"\x01" + "\ufeff".encode("utf-16-le") + text.encode("utf-16-le")  # UTF-16 with BOM
    return frame_id.encode("ascii") + struct.pack(">I", len(data)) + b"\0\0" + data


def _synchsafe(n: int) -> bytes:
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def mp3_bytes(title: str, artist: str, frames: int = 8) -> bytes:
    """An ID3v2.3 tag with TIT2 and TPE1, then `frames` silent MPEG frames."""
    tag_body = _id3_text_frame("TIT2", title) + _id3_text_frame("TPE1", artist)
    return b"ID3\x03\x00\x00" + _synchsafe(len(tag_body)) + tag_body + _SILENT_FRAME * frames


def write(path: str, data: bytes) -> None:
    with open(path, "wb") as f:
        f.write(data)


def require_tools(*names: str) -> None:
    missing = [n for n in names if shutil.which(n) is None]
    if missing:
        raise SystemExit(f"missing command-line tools: {', '.join(missing)} (scripts/install-deps.sh installs them)")
