#!/usr/bin/env python3
"""The peer of AppcastEditBench: a release's appcast work done with lxml.

    appcast-edit-lxml.py <appcast.xml> [runs]

Prints two times in seconds, the best of the runs: the edit alone (parse, put the new item in
place of its build's items before the first item, serialise indented), and the release's feed
work (read the items for the check, the edit, and read the items of the written feed again).
"""
import sys
import time
from email.utils import parsedate_to_datetime

from lxml import etree

SPARKLE = "http://www.andymatuschak.org/xml-namespaces/sparkle"
S = "{%s}" % SPARKLE


def read_items(channel):
    items = []
    for item in channel.iterchildren("item"):
        enclosure = item.find("enclosure")
        version = item.findtext(S + "version")
        if enclosure is None or version is None:
            continue
        items.append({
            "title": item.findtext("title"),
            "pubDate": parsedate_to_datetime(item.findtext("pubDate")),
            "notes": item.findtext("description") or "",
            "version": int(version),
            "short": item.findtext(S + "shortVersionString"),
            "minimum": item.findtext(S + "minimumSystemVersion"),
            "url": enclosure.get("url"),
            "length": int(enclosure.get("length")),
            "signature": enclosure.get(S + "edSignature"),
            "channel": item.findtext(S + "channel"),
        })
    return items


def parse(data):
    root = etree.fromstring(data, etree.XMLParser(remove_blank_text=True, resolve_entities=False))
    return root, root.find(".//channel")


def edit(data, build):
    root, channel = parse(data)
    for item in list(channel.iterchildren("item")):
        if item.findtext(S + "version") == str(build):
            channel.remove(item)
    new = etree.Element("item")
    etree.SubElement(new, "title").text = "1.%d (%d)" % (build, build)
    etree.SubElement(new, "pubDate").text = time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime())
    etree.SubElement(new, "link").text = "https://downloads.example.com/bench"
    etree.SubElement(new, "description").text = etree.CDATA("<p>Fixes and improvements.</p>")
    etree.SubElement(new, S + "version").text = str(build)
    etree.SubElement(new, S + "shortVersionString").text = "1.%d" % build
    etree.SubElement(new, S + "minimumSystemVersion").text = "13.0"
    enclosure = etree.SubElement(new, "enclosure")
    enclosure.set("url", "https://downloads.example.com/bench/Bench-1.%d-%d.zip?v=1" % (build, build))
    enclosure.set("length", "1000")
    enclosure.set("type", "application/octet-stream")
    enclosure.set(S + "edSignature", "c2lnbmF0dXJl")
    first = channel.find("item")
    if first is not None:
        first.addprevious(new)
    else:
        channel.append(new)
    return etree.tostring(root, xml_declaration=True, encoding="utf-8", pretty_print=True)


def main():
    path = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    with open(path, "rb") as f:
        data = f.read()
    build = max(item["version"] for item in read_items(parse(data)[1])) + 1
    edits, releases = [], []
    for _ in range(runs):
        start = time.perf_counter()
        edit(data, build)
        edits.append(time.perf_counter() - start)

        start = time.perf_counter()
        read_items(parse(data)[1])
        written = edit(data, build)
        read_items(parse(written)[1])
        releases.append(time.perf_counter() - start)
    print("%.6f %.6f" % (min(edits), min(releases)))


if __name__ == "__main__":
    main()
