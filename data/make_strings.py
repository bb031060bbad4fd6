#!/usr/bin/env python3
"""Makes the shipped string files from the readable sources.

strings-src/<code>.txt holds "key: value" lines (UTF-8, '#' starts a comment).
strings/strings.<code>.xml is written as UTF-16LE with a byte-order mark, the
form the program reads; en.txt also gives strings.def.xml, the file read when
the device's language has no file of its own. Run it after editing a source:

    python3 data/make_strings.py
"""
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
SOURCES = HERE / "strings-src"
TARGET = HERE / "strings"
OUTPUTS = {"en": ["en", "def"], "de": ["de"], "nl": ["nl"]}


def entries(source):
    result = []
    for number, line in enumerate(source.read_text(encoding="utf-8").splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        key, sep, value = line.partition(": ")
        if not sep or "<" in value or len(value) > 254:
            sys.exit(f"{source.name}:{number}: not a 'key: value' line of at most 254 characters")
        result.append((key, value))
    return result


def render(items):
    lines = ['<?xml version="1.0" encoding="utf-16"?>', "<strings>"]
    lines += [f'  <i n="{key}">{value}</i>' for key, value in items]
    lines.append("</strings>")
    return "\ufeff" + "\r\n".join(lines) + "\r\n"


def main():
    TARGET.mkdir(exist_ok=True)
    for code, names in OUTPUTS.items():
        text = render(entries(SOURCES / f"{code}.txt"))
        for name in names:
            (TARGET / f"strings.{name}.xml").write_bytes(text.encode("utf-16-le"))


if __name__ == "__main__":
    main()
