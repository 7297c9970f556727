#!/usr/bin/env python3
"""Writes one random corpus and its queries for scripts/same-files-random.

Usage: same-files-random.py SEED DIR [--queries N]
       same-files-random.py --damage SEED DATAFILE

Everything follows from SEED. DIR receives:
  mode          "kx" (built with kx build) or "run" (built by a kx run script)
  build.args    kx build's arguments after the base name, one a line (mode kx)
  build.stdin   the name of the document kx build reads as "-" (mode kx)
  build.kx      the kx run script that builds the index (mode run)
  doc*.txt      the documents (mode kx), stop.txt (when there is a stop list)
  queries       one query a line: KIND TAB SETUP TAB QUERY
                KIND look: SETUP is a kx run statement or "-", QUERY the
                  quoted argument of KxLookupPg;
                KIND find: SETUP is kx find's options or "-", QUERY the raw
                  query text
  damage        when present, the seed with which --damage damages a few
                records once both builds are compared
  about         one line saying what the corpus is
"""
import os
import random
import sys

LETTERS = "abcdefghijklmnopqrstuvwxyz"
DIGITS = "0123456789"
# Separators of the word extraction: blanks, punctuation, line ends.
SEPARATORS = [" "] * 30 + ["\n"] * 4 + ["\t", ", ", ". ", "; ", " - ", "'", "\"", "(", ")", "_",
                                         "/", "!", "?", ":", "\r\n", "  ", "*", "&", "|", "~"]
INT_MIN, INT_MAX = -2147483648, 2147483647


def quote(text):
    """A kx run "..." argument holding TEXT exactly."""
    out = []
    for ch in text.encode("utf-8", "surrogateescape"):
        if ch == 0x5C:
            out.append("\\\\")
        elif ch == 0x22:
            out.append("\\\"")
        elif 0x20 <= ch <= 0x7E:
            out.append(chr(ch))
        else:
            out.append("\\x%02x" % ch)
    return '"' + "".join(out) + '"'


class Corpus:
    def __init__(self, seed, queries):
        self.r = random.Random(seed)
        self.seed = seed
        self.nqueries = queries

    # ---- vocabulary -------------------------------------------------------
    def word(self, length):
        r = self.r
        kind = r.random()
        if kind < 0.08:
            return "".join(r.choice(DIGITS) for _ in range(length))
        if kind < 0.15:
            return "".join(r.choice(LETTERS + DIGITS) for _ in range(length))
        if kind < 0.17 and length > 2:
            w = "".join(r.choice(LETTERS) for _ in range(length - 2))
            return "`" + w + "`"
        return "".join(r.choice(LETTERS[: r.choice([4, 8, 26, 26, 26])]) for _ in range(length))

    def make_vocabulary(self):
        r = self.r
        size = r.choice([20, 60, 300, 1000, 3000, 6000, 12000, 25000])
        words = set()
        while len(words) < size:
            x = r.random()
            if x < 0.04:
                n = 1
            elif x < 0.10:
                n = r.randint(30, 40)            # around the 32-character key
            elif x < 0.105:
                n = r.randint(41, 126)           # long, still a word
            else:
                n = min(int(r.expovariate(1 / 5.0)) + 2, 29)
            words.add(self.word(n))
        words = sorted(words)
        r.shuffle(words)
        # Words that agree in their first 32 characters share a key.
        longs = [w for w in words if len(w) >= 32]
        for w in longs[: r.randint(0, 3)]:
            words.append(w[:32] + self.word(r.randint(1, 6)))
        # A few families of words with a shared stem, for prefix terms.
        for _ in range(r.randint(0, 6)):
            stem = self.word(r.randint(2, 5))
            for _ in range(r.randint(2, 40)):
                words.append(stem + self.word(r.randint(0, 6)) if r.random() < 0.9 else stem)
        self.vocab = words
        self.zipf = r.uniform(0.7, 1.3)
        self.weights = [1.0 / (i + 1) ** self.zipf for i in range(len(words))]
        # Words on (nearly) every page: their lists grow to the demotion limit.
        self.common = [self.word(r.randint(2, 8)) for _ in range(r.randint(0, 5))]
        self.common_p = [r.choice([1.0, 0.97, 0.8, 0.6, 0.4]) for _ in self.common]

    def spelled(self, w):
        """The word as it stands on a page or in a query: its case varies."""
        r = self.r
        x = r.random()
        if x < 0.75:
            return w
        if x < 0.85:
            return w.upper()
        if x < 0.92:
            return w.capitalize()
        return "".join(c.upper() if r.random() < 0.5 else c for c in w)

    # ---- pages ------------------------------------------------------------
    def page_text(self, lines_per_page=None):
        r = self.r
        x = r.random()
        if x < self.empty_p:
            return r.choice(["", "", " ", "\n", ".,;: -- !", "a b c", "\t\n"])
        n = max(1, int(r.expovariate(1 / self.page_words)))
        words = r.choices(self.vocab, self.weights, k=n)
        for w, p in zip(self.common, self.common_p):
            if r.random() < p:
                words.insert(r.randrange(len(words) + 1), w)
        out = []
        for w in words:
            out.append(self.spelled(w))
            if lines_per_page and r.random() < 0.15:
                out.append("\n")
            else:
                out.append(r.choice(SEPARATORS))
            if r.random() < 0.01:
                out.append(r.choice(["é", "Cicéron", "naïve", "Straße", "\u03b1\u03b2", "\xa0"]))
            if r.random() < self.raw_p:
                out.append(self.raw_word())
        return "".join(out)

    def raw_word(self):
        """Letters among control bytes and bytes above 127, as they stand (not
        UTF-8): word characters and separators of every kind."""
        r = self.r
        out = []
        for _ in range(r.randint(1, 12)):
            if r.random() < 0.5:
                out.append(r.choice(LETTERS))
            else:
                b = r.choice([r.randint(1, 31), r.randint(127, 255), r.randint(170, 230)])
                out.append(chr(b) if b < 128 else chr(0xDC00 + b))
        return "".join(out)

    # ---- stop list --------------------------------------------------------
    def stop_list(self):
        r = self.r
        lines = []
        for w in r.sample(self.vocab, min(len(self.vocab), r.randint(1, 40))):
            lines.append(self.spelled(w))
        lines += [self.spelled(w) for w in self.common if r.random() < 0.3]
        lines += ["", "", "x", "the", lines[0] if lines else "zz", "it's", "  lead", "trail ",
                  "a" * 40, "mixed\tTab"][: r.randint(0, 10)]
        r.shuffle(lines)
        end = "\r\n" if r.random() < 0.2 else "\n"
        text = end.join(lines)
        if r.random() < 0.7:
            text += end
        self.stops = [l for l in lines if l]
        return text

    # ---- the corpus -------------------------------------------------------
    def write(self, d):
        r = self.r
        self.make_vocabulary()
        npages = r.choice([1, 3, 40, 200, 700, 1500, 2500, 3500, 5000])
        self.empty_p = r.choice([0.0, 0.02, 0.1, 0.3])
        self.page_words = r.choice([3, 10, 30, 80])
        self.raw_p = r.choice([0, 0, 0.01, 0.05])
        self.stops = []
        stop = r.random() < 0.5
        if stop:
            with open(os.path.join(d, "stop.txt"), "w", newline="") as f:
                f.write(self.stop_list())
        mode = "run" if r.random() < 0.3 else "kx"
        about = []
        if mode == "kx":
            args = []
            lpp = r.randint(1, 6) if r.random() < 0.2 else None
            docs = r.choice([1, 1, 1, 2, 3])
            left = npages
            for i in range(docs):
                pages = left if i == docs - 1 else r.randint(0, left)
                left -= pages
                texts = [self.page_text(lpp) for _ in range(pages)]
                name = "doc%d.txt" % (i + 1)
                with open(os.path.join(d, name), "w", encoding="utf-8", errors="surrogateescape",
                          newline="") as f:
                    f.write("\f".join(texts))
                    if r.random() < 0.3:
                        f.write("\f")
                args.append(name)
            if r.random() < 0.1:
                # The last document comes on standard input.
                with open(os.path.join(d, "build.stdin"), "w") as f:
                    f.write(args[-1] + "\n")
                args[-1] = "-"
            if stop:
                args += ["--stop", "stop.txt"]
            if lpp:
                args += ["--lines-per-page", str(lpp)]
            if r.random() < 0.1:
                args.append("--bytes")
            with open(os.path.join(d, "build.args"), "w") as f:
                f.write("\n".join(args) + "\n")
            about.append("kx build " + " ".join(args))
        else:
            pages = self.page_numbers(npages)
            lines = ['load kxbuild']
            if r.random() < 0.15:
                # An index of other pages first, replaced by the one queried.
                lines.append('KxBegin "b" "/dev/null" false')
                for p in range(r.randint(1, 300)):
                    lines.append("KxNext %d %s false" % (p, quote(self.page_text())))
                lines.append("KxEnd")
                about.append("built over another index")
            lines.append('KxBegin "b" %s true' % quote("stop.txt" if stop else "/dev/null"))
            for p in pages:
                text = self.page_text()
                if r.random() < 0.003:
                    text += " " + "q" * r.randint(127, 140) + " after"
                lines.append("KxNext %d %s false" % (p, quote(text)))
            lines += ["KxEnd", "unload kxbuild"]
            with open(os.path.join(d, "build.kx"), "w") as f:
                f.write("\n".join(lines) + "\n")
            about.append("kx run build.kx (KxNext, %s page numbers)" % self.page_kind)
        if r.random() < 0.12:
            with open(os.path.join(d, "damage"), "w") as f:
                f.write("%d\n" % r.randrange(1 << 30))
            about.append("records damaged after the build")
        with open(os.path.join(d, "mode"), "w") as f:
            f.write(mode + "\n")
        about.append("%d pages, vocabulary %d, %d common words, stop list %s" %
                     (npages, len(self.vocab), len(self.common), "yes" if stop else "no"))
        with open(os.path.join(d, "about"), "w") as f:
            f.write("; ".join(about) + "\n")
        with open(os.path.join(d, "queries"), "w", encoding="utf-8", errors="surrogateescape") as f:
            for _ in range(self.nqueries):
                if mode == "kx" and r.random() < 0.15:
                    f.write("find\t%s\t%s\n" % self.find_query())
                else:
                    f.write("look\t%s\t%s\n" % self.look_query())

    def page_numbers(self, n):
        """Page numbers for KxNext: runs up and down, repeats, the 32-bit limits."""
        r = self.r
        kind = r.choice(["ascending", "ascending", "big", "descending", "random", "limits"])
        self.page_kind = kind
        if kind == "ascending":
            start = r.choice([1, 0, 1000, 99990])
            pages = list(range(start, start + n))
        elif kind == "big":
            start = r.choice([INT_MAX - n + 1, 999999000, 4000000000 - 2 ** 32, INT_MIN])
            pages = list(range(start, start + n))
        elif kind == "descending":
            pages = list(range(n, 0, -1))
        elif kind == "random":
            pages = [r.randint(-50, 3 * n + 10) for _ in range(n)]
        else:
            pages = [r.choice([INT_MIN, INT_MIN + 1, -1, 0, 1, 9, 10, 99, 100, INT_MAX - 1, INT_MAX,
                               r.randint(INT_MIN, INT_MAX)]) for _ in range(n)]
        # The same page again straight after itself, and again later.
        for _ in range(r.randint(0, 3)):
            if pages:
                i = r.randrange(len(pages))
                pages.insert(i, pages[i])
        return pages

    # ---- queries ----------------------------------------------------------
    def operand(self, frequent=False):
        r = self.r
        x = r.random()
        if frequent and x < 0.5:
            x = 0                                    # a word of many pages
        if x < 0.30:
            w = r.choices(self.vocab, self.weights)[0]
        elif x < 0.50:
            w = r.choice(self.vocab)
        elif x < 0.56 and self.common:
            w = r.choice(self.common)
        elif x < 0.61 and self.stops:
            w = r.choice(self.stops).strip() or "x"
        elif x < 0.66:
            w = self.word(r.randint(2, 9))              # most likely not indexed
        elif x < 0.90:
            base = r.choice(self.vocab + self.common)
            n = r.choice([1, 1, 1, 2, 2, 3, 4, 6, 30, 31])
            w = base[:n] + "..."
            if r.random() < 0.12:
                w += self.word(r.randint(1, 3))      # text after the dots
        elif x < 0.905:
            w = r.choice(["...", "...s", "a..", "zzzzzzzz...", "`..."])
        elif x < 0.95:
            w = r.choice(self.vocab) + self.word(r.randint(20, 40))   # longer than the key
        elif x < 0.96:
            w = r.choice(self.vocab)[:1]
        elif x < 0.97:
            w = self.raw_word().replace(" ", "")
        else:
            w = "".join(r.choice(LETTERS + "0123456789`") for _ in range(r.randint(1, 4))) + "..."
        return self.spelled(w)

    def chain(self, pairs, ops="&|~"):
        r = self.r
        frequent = r.random() < 0.5
        toks = [self.operand(frequent)]
        for _ in range(pairs):
            toks.append(self.operand(frequent))
            op = r.choice(ops)
            if r.random() < 0.03:
                op += r.choice(["x", "&", "|", "~"])
            toks.append(op)
        return toks

    def look_query(self):
        r = self.r
        x = r.random()
        if x < 0.22:
            toks = [self.operand()]
        elif x < 0.85:
            pairs = r.choice([1, 1, 1, 2, 2, 3, 4, 5, 8, 12, 19])
            toks = self.chain(pairs, r.choice(["&|~", "&", "|", "~", "&~", "||&"]))
        elif x < 0.95:
            toks = self.chain(r.randint(0, 4))
            for _ in range(r.randint(1, 3)):
                toks.insert(r.randrange(len(toks) + 1), r.choice(["&", "|", "~", self.operand()]))
        elif x < 0.97:
            toks = self.chain(20)                   # 41 tokens, more than the table holds
        elif x < 0.99:
            # Nearly every page: past the result buffer when there are enough.
            toks = [r.choice(LETTERS) + "..."]
            for _ in range(r.randint(3, 19)):
                toks += [r.choice(LETTERS + DIGITS) + "...", "|"]
        else:
            toks = []
        sep = " " if r.random() < 0.9 else r.choice(["  ", " \t", "   "])
        q = sep.join(toks)
        if r.random() < 0.05:
            q = " " + q + "  "
        setup = "-"
        y = r.random()
        if y < 0.10:
            # Before a token, or late in a prefix walk or the result text.
            setup = "host escape %d" % r.randint(0, 2 * len(toks) + 10 if r.random() < 0.6 else 3000)
        elif y < 0.12:
            setup = "host fail-alloc %d" % r.randint(0, 3)
        elif y < 0.13:
            setup = "host event 6 65 0"
        return setup, quote(q)

    def find_query(self):
        r = self.r

        def term():
            w = r.choice(self.vocab) if r.random() < 0.5 else r.choices(self.vocab, self.weights)[0]
            if r.random() < 0.15:
                w = w[: r.randint(1, 4)] + "*"
            return w

        x = r.random()
        if x < 0.3:
            q = " ".join(term() for _ in range(r.randint(1, 4)))
        elif x < 0.5:
            q = " OR ".join(term() for _ in range(r.randint(2, 4)))
        elif x < 0.65:
            q = "%s NOT %s" % (term(), term())
        elif x < 0.85:
            q = "(%s OR %s) %s" % (term(), term(), term())
        else:
            q = " ".join(self.chain(r.randint(1, 5)))
        q = "".join(" " if c in "\t\n\r" else c for c in q)   # one line of the queries file
        opts = r.choice(["-", "-", "-", "--titles", "--explain", "--json", "--context"])
        return opts, q


def damage(seed, path):
    """Sets the stored length of a few records of a data file to 0, so that a
    query that reads one fails, mid-walk among others, or writes in their
    place page lists that no build writes."""
    r = random.Random(seed)
    data = bytearray(open(path, "rb").read())
    records, at = [], 256
    while at + 6 <= len(data):
        marker = data[at] | data[at + 1] << 8
        space = data[at + 2] | data[at + 3] << 8
        if marker == 0xFAFA:
            records.append(at)
        elif marker not in (0xFDFD, 0xFBFB):
            break
        at += 6 + space
    odd = ["+5", "\t7", "-0", "abc", "4294967297", "99999999999", "-2147483649", "12x", "007",
           "2147483648", "-", "+", "0", "1", "3", "3"]
    for at in r.sample(records, min(len(records), r.randint(1, 4))):
        length = data[at + 4] | data[at + 5] << 8
        if r.random() < 0.5 or length < 2:
            data[at + 4] = data[at + 5] = 0
            continue
        # A list of other making: signs, tabs, letters, numbers past 32 bits.
        text = " ".join(r.choice(odd) for _ in range(length))
        text = text[: length - 1].encode() + b"\0"
        data[at + 6: at + 6 + length] = text
    open(path, "wb").write(data)


def main():
    args = sys.argv[1:]
    if args[:1] == ["--damage"] and len(args) == 3:
        damage(int(args[1]), args[2])
        return
    queries = 300
    if "--queries" in args:
        i = args.index("--queries")
        queries = int(args[i + 1])
        del args[i:i + 2]
    if len(args) != 2:
        sys.exit("usage: same-files-random.py SEED DIR [--queries N]")
    seed, d = int(args[0]), args[1]
    os.makedirs(d, exist_ok=True)
    Corpus(seed, queries).write(d)


if __name__ == "__main__":
    main()
