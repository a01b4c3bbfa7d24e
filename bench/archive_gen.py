#!/usr/bin/env python3
"""Writes reproducible mixed text and HTML files for the archive benchmark.
   archive_gen.py DIR TOTAL_BYTES FILES"""
import os, random, sys

out, total, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(20261218)
syll = ["ka", "lo", "mi", "ne", "ra", "to", "shi", "ve", "un", "der", "ion", "ment", "pre", "con", "al", "es"]
vocab = ["".join(rng.choice(syll) for _ in range(rng.randint(1, 4))) for _ in range(6000)]
weights = [1.0 / (i + 1) for i in range(len(vocab))]  # Zipf-like

def sentence():
    words = rng.choices(vocab, weights, k=rng.randint(5, 18))
    words[0] = words[0].capitalize()
    return " ".join(words) + rng.choice([".", ".", ".", "?", "!"])

def html(size):
    parts = ["<!DOCTYPE html>\n<html><head><meta charset=\"windows-1252\"><title>%s</title>\n"
             "<link rel=\"stylesheet\" href=\"style.css\"></head>\n<body>\n" % sentence()]
    n = sum(map(len, parts))
    while n < size:
        kind = rng.random()
        if kind < 0.6:
            p = "<p class=\"text\">%s</p>\n" % " ".join(sentence() for _ in range(rng.randint(2, 6)))
        elif kind < 0.8:
            p = "<ul>\n%s</ul>\n" % "".join("  <li><a href=\"page%d.html\">%s</a></li>\n" % (rng.randint(0, 999), sentence()) for _ in range(rng.randint(2, 6)))
        elif kind < 0.9:
            p = "<table>\n%s</table>\n" % "".join("<tr><td>%d</td><td>%s</td></tr>\n" % (rng.randint(0, 99999), rng.choice(vocab)) for _ in range(rng.randint(3, 10)))
        else:
            p = "<h2 id=\"s%d\">%s</h2>\n" % (rng.randint(0, 9999), sentence())
        parts.append(p)
        n += len(p)
    parts.append("</body></html>\n")
    return "".join(parts)[:size]

def text(size):
    parts, n = [], 0
    while n < size:
        p = " ".join(sentence() for _ in range(rng.randint(3, 9))) + "\n\n"
        parts.append(p)
        n += len(p)
    return "".join(parts)[:size]

os.makedirs(out, exist_ok=True)
each = total // files
for i in range(files):
    size = each if i < files - 1 else total - each * (files - 1)
    name = ("page%03d.html" if i % 3 else "notes%03d.txt") % i
    data = (html if i % 3 else text)(size)
    with open(os.path.join(out, name), "w", encoding="latin-1") as f:
        f.write(data)
