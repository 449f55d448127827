#!/usr/bin/env python3
"""Writes template.xlsx, the workbook that "Export GPIO XLS" copies and fills.

The program fills the active sheet from row 2 down in columns A to G and
leaves everything else alone, so the heading row, the column widths and the
second sheet all come from here. The output is byte-for-byte the same on
every run (fixed entry order and timestamps), so the committed file only
changes when this script does.

Standard library only. Usage:
    scripts/make_template.py [--out PATH] [--inline-strings] [--active-tab N]
--inline-strings and --active-tab write variants that the tests use to try
workbooks without a shared string table and with another sheet active.
"""
import argparse
import os
import zipfile
from xml.sax.saxutils import escape

MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL_NS = "http://schemas.openxmlformats.org/package/2006/relationships"
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'

# (heading, width in characters) of columns A to G of the GPIO sheet.
GPIO_COLUMNS = [
    ("GPIO", 12),
    ("Group", 16),
    ("Choice", 34),
    ("Register", 14),
    ("Bits", 9),
    ("Field value", 12),
    ("io command", 46),
]

LEGEND_ROWS = [
    ("Column", "What it holds"),
    ("A", "The GPIO's name as the per-GPIO register tables know it; one block of rows per GPIO."),
    ("B", "The group of choices: IOmux, Pull, I/O Mode, Output, Input Ctrl, Schmitt, "
          "Drive Strength, ExtPort."),
    ("C", "The function, setting or action the row stands for."),
    ("D", "The register that holds the field."),
    ("E", "The field's bits: [lowest,highest]."),
    ("F", "The value the field takes for this choice, in decimal."),
    ("G", "The io command that makes the choice on the board (ExtPort: reads the level)."),
    ("", ""),
    ("Note", "A GPIO without a pin leaves one empty row."),
]

# Cell formats (cellXfs): 0 plain, 1 heading, 2 legend text.
XF_PLAIN, XF_HEADING, XF_WRAP = 0, 1, 2

SHEETS = [
    # (name, part file)
    ("GPIO", "sheet1.xml"),
    ("Legend", "sheet2.xml"),
]


def col_letter(index):
    return "ABCDEFGHIJKLMNOPQRSTUVWXYZ"[index]


class Strings:
    """Shared string table, or inline strings when disabled."""

    def __init__(self, shared):
        self.shared = shared
        self.items = []
        self.index = {}
        self.refs = 0

    def cell(self, ref, text, style):
        s = f' s="{style}"' if style else ""
        if not self.shared:
            return f'<c r="{ref}"{s} t="inlineStr"><is><t>{escape(text)}</t></is></c>'
        if text not in self.index:
            self.index[text] = len(self.items)
            self.items.append(text)
        self.refs += 1
        return f'<c r="{ref}"{s} t="s"><v>{self.index[text]}</v></c>'

    def xml(self):
        items = "".join(f"<si><t>{escape(t)}</t></si>" for t in self.items)
        return (f'{DECL}<sst xmlns="{MAIN_NS}" count="{self.refs}" '
                f'uniqueCount="{len(self.items)}">{items}</sst>')


def sheet_xml(selected, cols, rows, frozen_heading, last_ref):
    pane = ('<pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/>'
            '<selection pane="bottomLeft" activeCell="A2" sqref="A2"/>') if frozen_heading else \
        '<selection activeCell="A1" sqref="A1"/>'
    tab = ' tabSelected="1"' if selected else ""
    col_xml = "".join(f'<col min="{i + 1}" max="{i + 1}" width="{w}" customWidth="1"/>'
                      for i, w in enumerate(cols))
    return (f'{DECL}<worksheet xmlns="{MAIN_NS}" xmlns:r="{REL_NS}">'
            f'<dimension ref="A1:{last_ref}"/>'
            f'<sheetViews><sheetView workbookViewId="0"{tab}>{pane}</sheetView></sheetViews>'
            '<sheetFormatPr defaultRowHeight="15"/>'
            f"<cols>{col_xml}</cols>"
            f'<sheetData>{"".join(rows)}</sheetData>'
            '<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>'
            "</worksheet>")


def gpio_sheet(strings, selected):
    cells = "".join(strings.cell(f"{col_letter(i)}1", heading, XF_HEADING)
                    for i, (heading, _) in enumerate(GPIO_COLUMNS))
    row = f'<row r="1" ht="20" customHeight="1">{cells}</row>'
    return sheet_xml(selected, [w for _, w in GPIO_COLUMNS], [row], True,
                     f"{col_letter(len(GPIO_COLUMNS) - 1)}1")


def legend_sheet(strings, selected):
    rows = []
    for n, (key, text) in enumerate(LEGEND_ROWS, start=1):
        style_key = XF_HEADING if n == 1 else XF_PLAIN
        style_text = XF_HEADING if n == 1 else XF_WRAP
        cells = ""
        if key:
            cells += strings.cell(f"A{n}", key, style_key)
        if text:
            cells += strings.cell(f"B{n}", text, style_text)
        rows.append(f'<row r="{n}">{cells}</row>' if cells else f'<row r="{n}"/>')
    return sheet_xml(selected, [10, 90], rows, False, f"B{len(LEGEND_ROWS)}")


STYLES = (
    f'{DECL}<styleSheet xmlns="{MAIN_NS}">'
    '<fonts count="2">'
    '<font><sz val="11"/><color theme="1"/><name val="Calibri"/><family val="2"/></font>'
    '<font><b/><sz val="11"/><color theme="1"/><name val="Calibri"/><family val="2"/></font>'
    "</fonts>"
    '<fills count="3">'
    '<fill><patternFill patternType="none"/></fill>'
    '<fill><patternFill patternType="gray125"/></fill>'
    '<fill><patternFill patternType="solid"><fgColor rgb="FFD9E1F2"/><bgColor indexed="64"/></patternFill></fill>'
    "</fills>"
    '<borders count="2">'
    "<border><left/><right/><top/><bottom/><diagonal/></border>"
    '<border><left style="thin"/><right style="thin"/><top style="thin"/><bottom style="thin"/><diagonal/></border>'
    "</borders>"
    '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
    '<cellXfs count="3">'
    '<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
    '<xf numFmtId="0" fontId="1" fillId="2" borderId="1" xfId="0" applyFont="1" applyFill="1" '
    'applyBorder="1" applyAlignment="1"><alignment horizontal="center" vertical="center"/></xf>'
    '<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0" applyAlignment="1">'
    '<alignment vertical="top" wrapText="1"/></xf>'
    "</cellXfs>"
    '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>'
    '<dxfs count="0"/><tableStyles count="0" defaultTableStyle="TableStyleMedium2" '
    'defaultPivotStyle="PivotStyleLight16"/>'
    "</styleSheet>")


def workbook_xml(active_tab):
    sheets = "".join(f'<sheet name="{escape(name)}" sheetId="{i + 1}" r:id="rId{i + 1}"/>'
                     for i, (name, _) in enumerate(SHEETS))
    return (f'{DECL}<workbook xmlns="{MAIN_NS}" xmlns:r="{REL_NS}">'
            f'<bookViews><workbookView xWindow="0" yWindow="0" windowWidth="28800" '
            f'windowHeight="15000" activeTab="{active_tab}"/></bookViews>'
            f"<sheets>{sheets}</sheets>"
            '<calcPr calcId="191029"/>'
            "</workbook>")


def workbook_rels(shared):
    rels = [f'<Relationship Id="rId{i + 1}" Type="{REL_NS}/worksheet" Target="worksheets/{part}"/>'
            for i, (_, part) in enumerate(SHEETS)]
    n = len(SHEETS)
    rels.append(f'<Relationship Id="rId{n + 1}" Type="{REL_NS}/styles" Target="styles.xml"/>')
    if shared:
        rels.append(f'<Relationship Id="rId{n + 2}" Type="{REL_NS}/sharedStrings" '
                    'Target="sharedStrings.xml"/>')
    return f'{DECL}<Relationships xmlns="{PKG_REL_NS}">{"".join(rels)}</Relationships>'


def content_types(shared):
    ct = "application/vnd.openxmlformats-officedocument.spreadsheetml"
    overrides = [f'<Override PartName="/xl/workbook.xml" ContentType="{ct}.sheet.main+xml"/>']
    overrides += [f'<Override PartName="/xl/worksheets/{part}" ContentType="{ct}.worksheet+xml"/>'
                  for _, part in SHEETS]
    overrides.append(f'<Override PartName="/xl/styles.xml" ContentType="{ct}.styles+xml"/>')
    if shared:
        overrides.append(f'<Override PartName="/xl/sharedStrings.xml" ContentType="{ct}.sharedStrings+xml"/>')
    return (f'{DECL}<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            f'{"".join(overrides)}</Types>')


ROOT_RELS = (f'{DECL}<Relationships xmlns="{PKG_REL_NS}">'
             f'<Relationship Id="rId1" Type="{REL_NS}/officeDocument" Target="xl/workbook.xml"/>'
             "</Relationships>")


def build(out, shared=True, active_tab=0):
    if not 0 <= active_tab < len(SHEETS):
        raise SystemExit(f"--active-tab must be 0..{len(SHEETS) - 1}")
    strings = Strings(shared)
    sheets = [gpio_sheet(strings, active_tab == 0), legend_sheet(strings, active_tab == 1)]
    parts = [
        ("[Content_Types].xml", content_types(shared)),
        ("_rels/.rels", ROOT_RELS),
        ("xl/workbook.xml", workbook_xml(active_tab)),
        ("xl/_rels/workbook.xml.rels", workbook_rels(shared)),
        ("xl/styles.xml", STYLES),
    ]
    if shared:
        parts.append(("xl/sharedStrings.xml", strings.xml()))
    parts += [(f"xl/worksheets/{part}", xml) for (_, part), xml in zip(SHEETS, sheets)]

    tmp = out + ".tmp"
    with zipfile.ZipFile(tmp, "w") as z:
        for name, text in parts:
            info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3
            info.external_attr = 0o644 << 16
            z.writestr(info, text.encode("utf-8"), compresslevel=9)
    os.replace(tmp, out)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", default=os.path.join(here, "..", "template.xlsx"))
    ap.add_argument("--inline-strings", action="store_true",
                    help="write cell texts inline instead of a shared string table")
    ap.add_argument("--active-tab", type=int, default=0, help="index of the sheet that opens first")
    a = ap.parse_args()
    build(os.path.normpath(a.out), shared=not a.inline_strings, active_tab=a.active_tab)


if __name__ == "__main__":
    main()
