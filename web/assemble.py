#!/usr/bin/env python3
"""Puts the web page together into one self-contained file: the page's HTML with its style and
script inline, and the worker's source (pako, worker.js, the core's script with its
WebAssembly) in an inert script element that the page turns into a Blob for its worker."""

import argparse
import pathlib
import re

HERE = pathlib.Path(__file__).resolve().parent


def inline_script(text: str) -> str:
    """Text that a script element holds as it is: "</script" would end it and "<!--" would
    change how the rest is read. Both are rewritten the same way in any place JavaScript may
    hold them (a string, a regular expression, a comment)."""
    text = re.sub(r"</(script)", r"<\\/\1", text, flags=re.IGNORECASE)
    return text.replace("<!--", "<\\!--")


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--core", required=True, help="emscripten's script of the core")
    parser.add_argument("--pako", required=True, help="pako's deflate, minified")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    version = re.search(r"project\(trelvar2kml VERSION ([0-9.]+)",
                        (HERE.parent / "CMakeLists.txt").read_text()).group(1)
    worker = "\n".join([pathlib.Path(args.pako).read_text(), (HERE / "worker.js").read_text(),
                        pathlib.Path(args.core).read_text()])
    page = (HERE / "page.html").read_text()
    page = page.replace("@VERSION@", version)
    for mark, text in (("/*STYLE*/", (HERE / "page.css").read_text()),
                       ("/*WORKER*/", inline_script(worker)),
                       ("/*PAGE*/", inline_script((HERE / "page.js").read_text()))):
        assert page.count(mark) == 1, mark
        page = page.replace(mark, text)
    pathlib.Path(args.out).write_text(page)


if __name__ == "__main__":
    main()
