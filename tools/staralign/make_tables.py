#!/usr/bin/python3
"""Builds the alignment star and constellation tables that travel inside Orvane.

    tools/staralign/make_tables.py IAU-CSN.txt data/

writes data/TabStarAlign.csv (named stars bright enough to find by eye, with constellation
and V magnitude) and data/TabConstell.csv (the 88 IAU constellations). See README.md here.
"""
import csv
import re
import sys

# Stars brighter than this V magnitude are kept. 4.0 is what a suburban sky shows to the
# naked eye with some margin, so every star of the list can be found by eye or in a finder
# before the camera is pointed at it.
MAGNITUDE_CUT = 4.0

# The 88 constellations as the IAU lists them (three-letter abbreviation, Latin name).
CONSTELLATIONS = [
    ("And", "Andromeda"), ("Ant", "Antlia"), ("Aps", "Apus"), ("Aqr", "Aquarius"),
    ("Aql", "Aquila"), ("Ara", "Ara"), ("Ari", "Aries"), ("Aur", "Auriga"),
    ("Boo", "Bootes"), ("Cae", "Caelum"), ("Cam", "Camelopardalis"), ("Cnc", "Cancer"),
    ("CVn", "Canes Venatici"), ("CMa", "Canis Major"), ("CMi", "Canis Minor"),
    ("Cap", "Capricornus"), ("Car", "Carina"), ("Cas", "Cassiopeia"), ("Cen", "Centaurus"),
    ("Cep", "Cepheus"), ("Cet", "Cetus"), ("Cha", "Chamaeleon"), ("Cir", "Circinus"),
    ("Col", "Columba"), ("Com", "Coma Berenices"), ("CrA", "Corona Australis"),
    ("CrB", "Corona Borealis"), ("Crv", "Corvus"), ("Crt", "Crater"), ("Cru", "Crux"),
    ("Cyg", "Cygnus"), ("Del", "Delphinus"), ("Dor", "Dorado"), ("Dra", "Draco"),
    ("Equ", "Equuleus"), ("Eri", "Eridanus"), ("For", "Fornax"), ("Gem", "Gemini"),
    ("Gru", "Grus"), ("Her", "Hercules"), ("Hor", "Horologium"), ("Hya", "Hydra"),
    ("Hyi", "Hydrus"), ("Ind", "Indus"), ("Lac", "Lacerta"), ("Leo", "Leo"),
    ("LMi", "Leo Minor"), ("Lep", "Lepus"), ("Lib", "Libra"), ("Lup", "Lupus"),
    ("Lyn", "Lynx"), ("Lyr", "Lyra"), ("Men", "Mensa"), ("Mic", "Microscopium"),
    ("Mon", "Monoceros"), ("Mus", "Musca"), ("Nor", "Norma"), ("Oct", "Octans"),
    ("Oph", "Ophiuchus"), ("Ori", "Orion"), ("Pav", "Pavo"), ("Peg", "Pegasus"),
    ("Per", "Perseus"), ("Phe", "Phoenix"), ("Pic", "Pictor"), ("Psc", "Pisces"),
    ("PsA", "Piscis Austrinus"), ("Pup", "Puppis"), ("Pyx", "Pyxis"), ("Ret", "Reticulum"),
    ("Sge", "Sagitta"), ("Sgr", "Sagittarius"), ("Sco", "Scorpius"), ("Scl", "Sculptor"),
    ("Sct", "Scutum"), ("Ser", "Serpens"), ("Sex", "Sextans"), ("Tau", "Taurus"),
    ("Tel", "Telescopium"), ("Tri", "Triangulum"), ("TrA", "Triangulum Australe"),
    ("Tuc", "Tucana"), ("UMa", "Ursa Major"), ("UMi", "Ursa Minor"), ("Vel", "Vela"),
    ("Vir", "Virgo"), ("Vol", "Volans"), ("Vul", "Vulpecula"),
]

# From the magnitude to the end of a row: mag (or "_"), band, HIP, HD, RA, Dec (J2000,
# degrees), date. The constellation is read at its column (the table is aligned by
# characters, not by bytes: the second name column has diacritics).
TAIL = re.compile(r"\s(-?\d+\.\d+|_)\s+(\S+)\s+\S+\s+\S+\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s+"
                  r"\d{4}-\d\d-\d\d")


def read_stars(path):
    codes = {c for c, _ in CONSTELLATIONS}
    stars = []
    column = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#Name/ASCII") and column is None:
                column = line.index(" Con ") + 1
            if line[:1] in "#$" or not line.strip():
                continue
            m = TAIL.search(line)
            if not m:
                raise SystemExit("unreadable row: " + line.rstrip())
            if m.group(1) == "_":  # no magnitude (a pulsar, say): not a star to see
                continue
            con = line[column:column + 3]
            mag, band, ra, dec = float(m.group(1)), m.group(2), float(m.group(3)), \
                float(m.group(4))
            if con not in codes:
                raise SystemExit("unknown constellation %s in: %s" % (con, line.rstrip()))
            name = line[:18].strip()
            if band == "V" and mag <= MAGNITUDE_CUT:
                stars.append((con, name, ra, dec, mag))
    return stars


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    stars = read_stars(sys.argv[1])
    # Ids follow constellation, then brightness, so the table reads in the order the
    # alignment lists walk it.
    stars.sort(key=lambda s: (s[0], s[4], s[1]))
    out = sys.argv[2].rstrip("/")
    with open(out + "/TabStarAlign.csv", "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["Id", "RA", "Dec", "Name", "Constellation", "Magnitude"])
        for i, (con, name, ra, dec, mag) in enumerate(stars, 1):
            w.writerow([i, "%.6f" % ra, "%.6f" % dec, name, con, "%.2f" % mag])
    with open(out + "/TabConstell.csv", "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["Id", "Constellation"])
        for code, name in CONSTELLATIONS:
            w.writerow([code, name])
    print("%d stars, %d constellations" % (len(stars), len(CONSTELLATIONS)))


if __name__ == "__main__":
    main()
