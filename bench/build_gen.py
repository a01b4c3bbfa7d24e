#!/usr/bin/env python3
"""Writes a reproducible web site for the build benchmark: pages of HTML
text, stylesheets and scripts, and pictures (incompressible bytes standing
in for JPEG and PNG files), in nested folders.
   build_gen.py DIR TOTAL_BYTES FILES"""
import os, random, sys

out, total, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(20261218)
syll = ["ka", "lo", "mi", "ne", "ra", "to", "shi", "ve", "un", "der", "ion", "ment", "pre", "con", "al", "es"]
vocab = ["".join(rng.choice(syll) for _ in range(rng.randint(1, 4))) for _ in range(8000)]
cum = []
acc = 0.0
for i in range(len(vocab)):
    acc += 1.0 / (i + 1)  # Zipf-like word frequencies
    cum.append(acc)

def words(n):
    return " ".join(rng.choices(vocab, cum_weights=cum, k=n))

def page(size):
    head = ("<!DOCTYPE html>\n<html><head><meta charset=\"windows-1252\"><title>%s</title>\n"
            "<link rel=\"stylesheet\" href=\"../style.css\"></head>\n<body>\n<h1>%s</h1>\n" % (words(4), words(6)))
    parts, n = [head], len(head)
    while n < size:
        r = rng.random()
        if r < 0.7:
            p = "<p>%s.</p>\n" % words(rng.randint(30, 120))
        elif r < 0.85:
            p = "<ul>%s</ul>\n" % "".join("<li><a href=\"p%04d.html\">%s</a></li>" % (rng.randint(0, 4999), words(5))
                                        for _ in range(rng.randint(3, 8)))
        else:
            p = "<table>%s</table>\n" % "".join("<tr><td>%d</td><td>%s</td></tr>" % (rng.randint(0, 99999), words(3))
                                              for _ in range(rng.randint(3, 10)))
        parts.append(p)
        n += len(p)
    return ("".join(parts) + "</body></html>\n").encode("ascii")[:max(size, 1)]

# About a fifth of the bytes are pictures, in a tenth of the files.
pictures = files // 10
picture_bytes = total // 5
sizes = []
for i in range(files):
    if i < pictures:
        sizes.append(max(1024, int(rng.lognormvariate(0, 0.8) * picture_bytes / pictures / 1.37)))
    else:
        sizes.append(max(200, int(rng.lognormvariate(0, 1.0) * (total - picture_bytes) / (files - pictures) / 1.65)))
scale = total / sum(sizes)
sizes = [max(100, int(s * scale)) for s in sizes]
for i, size in enumerate(sizes):
    folder = os.path.join(out, "part%02d" % (i % 50), "sec%d" % (i % 7))
    os.makedirs(folder, exist_ok=True)
    if i < pictures:
        path = os.path.join(folder, "img%04d.%s" % (i, "jpg" if i % 2 else "png"))
        data = rng.randbytes(size)
    elif i % 25 == 0:
        path = os.path.join(folder, "code%04d.js" % i)
        data = ("function f%d(a, b) { return a + b * %d; }\n" % (i, i)).encode() * (size // 40 + 1)
        data = data[:size]
    else:
        path = os.path.join(folder, "p%04d.html" % i)
        data = page(size)
    with open(path, "wb") as f:
        f.write(data)
with open(os.path.join(out, "index.html"), "w") as f:
    f.write("<html><body><a href=\"part00/sec0/p0100.html\">Start</a></body></html>\n")
with open(os.path.join(out, "style.css"), "w") as f:
    f.write("body { font-family: Tahoma; }\n" * 20)
