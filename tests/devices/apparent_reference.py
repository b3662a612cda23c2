#!/usr/bin/python3
"""Reference apparent places for the mount tests, computed by Astropy.

    apparent_reference.py utc-iso ra dec [ra dec ...]

Reads J2000 positions (degrees) and prints, one line each, the geocentric apparent place
at that moment (true equator and equinox of the date: precession, nutation, annual
aberration and light deflection), right ascension and declination in degrees, from
Astropy's ICRS -> TETE transform. Nothing of the program's own arithmetic is used; no
table is downloaded (Astropy's bundled ones serve).
"""
import sys
import warnings

warnings.simplefilter("ignore")
from astropy.utils import iers  # noqa: E402

iers.conf.auto_download = False
iers.conf.auto_max_age = None
import astropy.units as u  # noqa: E402
from astropy.coordinates import TETE, SkyCoord  # noqa: E402
from astropy.time import Time  # noqa: E402

when = Time(sys.argv[1], scale="utc")
values = [float(v) for v in sys.argv[2:]]
stars = SkyCoord(ra=values[0::2] * u.deg, dec=values[1::2] * u.deg, frame="icrs")
apparent = stars.transform_to(TETE(obstime=when))
for ra, dec in zip(apparent.ra.deg, apparent.dec.deg):
    print("%.8f %.8f" % (ra, dec))
