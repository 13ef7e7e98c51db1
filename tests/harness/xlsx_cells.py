#!/usr/bin/python3
# Prints the first worksheet of an xlsx file as JSON, read with the standard library only:
# {"sheet": name, "rows": [[cell, ...], ...]}, each cell [value, kind, bold] where kind is "s"
# (text) or "n" (number) and a missing cell is null.
import json
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

NS = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}


def column_index(ref):
    letters = re.match(r"[A-Z]+", ref).group(0)
    n = 0
    for ch in letters:
        n = n * 26 + (ord(ch) - 64)
    return n - 1


def main(path):
    z = zipfile.ZipFile(path)
    book = ET.fromstring(z.read("xl/workbook.xml"))
    sheet_name = book.find("m:sheets/m:sheet", NS).get("name")
    styles = ET.fromstring(z.read("xl/styles.xml"))
    fonts = [f.find("m:b", NS) is not None for f in styles.find("m:fonts", NS)]
    bold_xf = [fonts[int(xf.get("fontId", "0"))] for xf in styles.find("m:cellXfs", NS)]
    shared = []
    if "xl/sharedStrings.xml" in z.namelist():
        for si in ET.fromstring(z.read("xl/sharedStrings.xml")):
            shared.append("".join(t.text or "" for t in si.iter("{%s}t" % NS["m"])))
    sheet = ET.fromstring(z.read("xl/worksheets/sheet1.xml"))
    rows = []
    for row in sheet.find("m:sheetData", NS):
        r = int(row.get("r")) - 1
        while len(rows) < r:
            rows.append([])
        cells = []
        for c in row:
            i = column_index(c.get("r"))
            while len(cells) < i:
                cells.append(None)
            bold = bold_xf[int(c.get("s", "0"))]
            t = c.get("t")
            if t == "inlineStr":
                value = "".join(x.text or "" for x in c.iter("{%s}t" % NS["m"]))
                cells.append([value, "s", bold])
            elif t == "s":
                cells.append([shared[int(c.find("m:v", NS).text)], "s", bold])
            else:
                v = c.find("m:v", NS)
                cells.append([float(v.text) if v is not None else None, "n", bold])
        rows.append(cells)
    json.dump({"sheet": sheet_name, "rows": rows}, sys.stdout, ensure_ascii=False)


main(sys.argv[1])
