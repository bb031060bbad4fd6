#!/usr/bin/env python3
"""Writes the string-file fixtures of the texts tests (run once, results committed)."""
import pathlib

HERE = pathlib.Path(__file__).resolve().parent


def utf16(text, bom=True):
    return (("\ufeff" if bom else "") + text).encode("utf-16-le")


LOOKUP = (
    '<?xml version="1.0" encoding="utf-16"?>\r\n'
    "<strings>\r\n"
    '  <i n="train10">ten</i>\r\n'
    '  <i n="train1">one</i>\r\n'
    '  <i n="Greet">upper case</i>\r\n'
    '  <i n="long">' + "".join(chr(ord("a") + i % 26) for i in range(300)) + "</i>\r\n"
    '  <i n="empty"></i>\r\n'
    '  <i n="lines">first\r\nsecond</i>\r\n'
    '  <i n="entity">fish &amp; chips &lt;3</i>\r\n'
    '  <i n="twice">first wins</i>\r\n'
    '  <i n="twice">second loses</i>\r\n'
    '  <!-- <i n="hidden">found in a comment</i> -->\r\n'
    '  <i n="umlaut">Gr\u00fc\u00dfe</i>\r\n'
    "</strings>\r\n"
    '<i n="open">never closed'
)

(HERE / "lookup.xml").write_bytes(utf16(LOOKUP))
(HERE / "lookup.utf8.xml").write_bytes(LOOKUP.encode("utf-8"))
(HERE / "odd_length.xml").write_bytes(utf16('<i n="k">ab</i>', bom=False) + b"A")

APP = HERE / "app" / "strings"
APP.mkdir(parents=True, exist_ok=True)
(APP / "strings.en.xml").write_bytes(utf16('<i n="greet1">from the English file</i>'))
(APP / "strings.def.xml").write_bytes(utf16('<i n="greet1">from the default file</i>'))
(APP / "strings.nl.xml").write_bytes(b"")

SEEDS = HERE.parent / "fuzz_seeds"
SEEDS.mkdir(exist_ok=True)
(SEEDS / "lookup.xml").write_bytes(utf16(LOOKUP))
(SEEDS / "short.xml").write_bytes(utf16('<i n="train1">hello</i><i n="random10">x</i>', bom=False))
(SEEDS / "unclosed.xml").write_bytes(utf16('<i n="greet6">open'))
