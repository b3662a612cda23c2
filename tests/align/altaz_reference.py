#!/usr/bin/python3
"""Reference horizontal positions for the alignment star tests, computed by Astropy.

    altaz_reference.py TabStarAlign.csv latitude longitude utc-iso

Prints one line per star: Id, azimuth, altitude (degrees, no refraction), from Astropy's
ICRS -> AltAz transform (precession, nutation, aberration, Earth rotation). Only the
shipped star table is read; nothing of the program's own arithmetic is used.
"""
import csv
import sys
import warnings

warnings.simplefilter("ignore")
from astropy.utils import iers  # noqa: E402

iers.conf.auto_download = False
iers.conf.auto_max_age = None
import astropy.units as u  # noqa: E402
from astropy.coordinates import AltAz, EarthLocation, SkyCoord  # noqa: E402
from astropy.time import Time  # noqa: E402

path, lat, lon, when = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
rows = list(csv.DictReader(open(path, encoding="utf-8")))
stars = SkyCoord(ra=[float(r["RA"]) for r in rows] * u.deg,
                 dec=[float(r["Dec"]) for r in rows] * u.deg, frame="icrs")
site = EarthLocation(lat=lat * u.deg, lon=lon * u.deg, height=0 * u.m)
frame = AltAz(obstime=Time(when, scale="utc"), location=site, pressure=0 * u.hPa)
altaz = stars.transform_to(frame)
for r, az, alt in zip(rows, altaz.az.deg, altaz.alt.deg):
    print("%s %.6f %.6f" % (r["Id"], az, alt))
