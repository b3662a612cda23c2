#!/usr/bin/env python3
"""`orvane /serveapi` driven by a client written from the public documentation of
Astrometry.net's web API (nova) and its client.py: login, multipart upload with
request-json, submission and job polling, calibration, the WCS and new FITS files.

Expected values come from outside the program: the rendered field's truth (orvane-starfield),
Astrometry.net's wcsinfo on the WCS file the service hands out, fitsverify (CFITSIO) on the
files, and hand arithmetic of the API's definitions (radius = pixscale x hypot(W, H) / 2;
the renderer's CD matrix has parity -1 and orientation -rotation).

Every request goes to 127.0.0.1. Needs ORVANE_BIN and ORVANE_STARFIELD (set by CTest),
solve-field with the Tycho-2 index files, wcsinfo and fitsverify."""
import json
import math
import os
import random
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

BIN = os.environ.get("ORVANE_BIN", "")
STARFIELD = os.environ.get("ORVANE_STARFIELD", "")
PIXEL_UM, FOCAL_MM = 5, 103
SCALE = PIXEL_UM * 206.26480624709637 / FOCAL_MM  # the settings' scale, "/px
POLLS = 2400  # at 0.25 s: a bound against a hung service, not a speed goal


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def environment(home):
    env = dict(os.environ, ORVANE_HOME=home)
    for k in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        env.pop(k, None)
    return env


def run_orvane(home, *args):
    return subprocess.run([BIN, *args], env=environment(home), capture_output=True, text=True, timeout=600)


class Service:
    """One `orvane /serveapi` with its own ORVANE_HOME; its standard error is kept."""

    def __init__(self, settings, extra_args=()):
        self.home = tempfile.mkdtemp(prefix="orvane-api-")
        r = run_orvane(self.home, "/sfset", "FirstSettingsDone=True", f"PixelSize={PIXEL_UM}",
                       f"FocalLength={FOCAL_MM}", *settings)
        assert r.returncode == 0, r.stderr
        self.port = free_port()
        self.base = f"http://127.0.0.1:{self.port}"
        self.lines = []
        self.proc = subprocess.Popen([BIN, "/serveapi", "--port", str(self.port), *extra_args],
                                     env=environment(self.home), stderr=subprocess.PIPE, text=True)
        self.ready = threading.Event()
        threading.Thread(target=self._read, daemon=True).start()
        self.ready.wait(120)

    def _read(self):
        for line in self.proc.stderr:
            self.lines.append(line.rstrip("\n"))
            if "serving the Astrometry.net API" in line:
                self.ready.set()
        self.ready.set()

    def saw(self, text):
        """Whether the service has printed a line with this text (it prints a job's end as the job
        ends; the line may reach this process a moment after the job's status)."""
        for _ in range(200):
            if any(text in line for line in self.lines):
                return True
            time.sleep(0.05)
        return False

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(60)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stderr.close()
        shutil.rmtree(self.home, ignore_errors=True)


# ---- the client, as the public documentation describes the API ------------------------

def read_json(response):
    return json.loads(response.read().decode())


def post_json(base, service, args):
    """POST request-json as a urlencoded form (client.py's send_request without a file)."""
    data = urllib.parse.urlencode({"request-json": json.dumps(args)}).encode()
    try:
        with urllib.request.urlopen(urllib.request.Request(base + "/api/" + service, data=data)) as r:
            return r.status, read_json(r)
    except urllib.error.HTTPError as e:
        return e.code, json.loads(e.read().decode() or "{}")


def get_json(url):
    try:
        with urllib.request.urlopen(url) as r:
            return r.status, read_json(r)
    except urllib.error.HTTPError as e:
        return e.code, json.loads(e.read().decode() or "{}")


def multipart(parts):
    boundary = "===============%016x==" % random.getrandbits(64)
    body = b""
    for headers, payload in parts:
        body += b"--" + boundary.encode() + b"\r\n"
        for h in headers:
            body += h.encode() + b"\r\n"
        body += b"\r\n" + payload + b"\r\n"
    body += b"--" + boundary.encode() + b"--\r\n"
    return body, "multipart/form-data; boundary=\"%s\"" % boundary


def upload(base, session, path, raw_json=None, with_file=True, **options):
    args = dict(options)
    if session is not None:
        args["session"] = session
    text = raw_json if raw_json is not None else json.dumps(args)
    parts = [(["Content-Type: text/plain", 'Content-disposition: form-data; name="request-json"'], text.encode())]
    if with_file:
        with open(path, "rb") as f:
            parts.append((["Content-Type: application/octet-stream", "MIME-Version: 1.0",
                           'Content-disposition: form-data; name="file"; filename="%s"' % os.path.basename(path)],
                          f.read()))
    body, ctype = multipart(parts)
    req = urllib.request.Request(base + "/api/upload", data=body, headers={"Content-Type": ctype})
    try:
        with urllib.request.urlopen(req) as r:
            return r.status, read_json(r)
    except urllib.error.HTTPError as e:
        return e.code, json.loads(e.read().decode() or "{}")


def login(base, key="any-key"):
    status, answer = post_json(base, "login", {"apikey": key})
    return answer.get("session"), answer


def wait_for_job(base, subid, session):
    """Polls the submission until it names a job, then the job until it ends (the way
    client.py does it, posting the session with each call)."""
    job = None
    for _ in range(POLLS):
        _, sub = post_json(base, f"submissions/{subid}", {"session": session})
        jobs = [j for j in sub.get("jobs", []) if j is not None]
        if jobs:
            job = jobs[0]
            break
        time.sleep(0.25)
    assert job is not None, "the submission never named a job"
    for _ in range(POLLS):
        _, status = get_json(f"{base}/api/jobs/{job}")
        if status.get("status") in ("success", "failure"):
            return job, status
        time.sleep(0.25)
    raise AssertionError(f"job {job} never ended")


# ---- images ------------------------------------------------------------------------------

def render(folder, name, ra, dec, rotation, width, height, fmt="fits16", scale=SCALE, seed=7):
    ext = "jpg" if fmt == "jpeg" else "fits"
    path = os.path.join(folder, f"{name}.{ext}")
    out = subprocess.run([STARFIELD, "--ra", str(ra), "--dec", str(dec), "--scale", repr(scale),
                          "--rotation", str(rotation), "--width", str(width), "--height", str(height),
                          "--format", fmt, "--seed", str(seed), "--out", path],
                         capture_output=True, text=True, check=True).stdout
    truth = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return path, {k: float(v) for k, v in truth.items()}


def write_fits16(path, width, height, pixel):
    """A 16-bit FITS image whose pixel values come from pixel(x, y)."""
    cards = ["SIMPLE  =                    T", "BITPIX  =                   16", "NAXIS   =                    2",
             "NAXIS1  = %20d" % width, "NAXIS2  = %20d" % height, "BZERO   =                32768",
             "BSCALE  =                    1", "END"]
    header = b"".join(c.ljust(80).encode() for c in cards)
    header += b" " * (-len(header) % 2880)
    data = bytearray()
    for y in range(height):
        data += struct.pack(">%dh" % width, *[int(pixel(x, y)) - 32768 for x in range(width)])
    data += b"\0" * (-len(data) % 2880)
    with open(path, "wb") as f:
        f.write(header + bytes(data))


def noise_fits(path, width=600, height=400, stars=0, seed=3):
    """Sky noise, with random star-like blobs when stars > 0: nothing a catalogue matches."""
    rng = random.Random(seed)
    spots = [(rng.uniform(5, width - 5), rng.uniform(5, height - 5), rng.uniform(2000, 30000)) for _ in range(stars)]
    grid = {}
    for sx, sy, flux in spots:
        for y in range(int(sy) - 3, int(sy) + 4):
            for x in range(int(sx) - 3, int(sx) + 4):
                grid[(x, y)] = grid.get((x, y), 0) + flux * math.exp(-((x - sx) ** 2 + (y - sy) ** 2) / 2.2)
    write_fits16(path, width, height, lambda x, y: min(65535, 3000 + rng.gauss(0, 40) + grid.get((x, y), 0)))


def wcsinfo(path):
    out = subprocess.run(["wcsinfo", path], capture_output=True, text=True, check=True).stdout
    values = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 2:
            try:
                values[parts[0]] = float(parts[1])
            except ValueError:
                pass
    return values


def fitsverify_errors(path):
    out = subprocess.run(["fitsverify", "-q", "-e", path], capture_output=True, text=True).stdout
    return out.strip()


def download(url, target):
    with urllib.request.urlopen(url) as r, open(target, "wb") as f:
        f.write(r.read())


def arcsec_between(ra1, dec1, ra2, dec2):
    a1, d1, a2, d2 = map(math.radians, (ra1, dec1, ra2, dec2))
    c = math.sin(d1) * math.sin(d2) + math.cos(d1) * math.cos(d2) * math.cos(a1 - a2)
    return math.degrees(math.acos(max(-1.0, min(1.0, c)))) * 3600


def angle_difference(a, b):
    return abs((a - b + 180) % 360 - 180)


class NovaApiTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        missing = [p for p in (BIN, STARFIELD, shutil.which("wcsinfo"), shutil.which("fitsverify"),
                               shutil.which("solve-field")) if not p or not os.path.exists(p)]
        if missing:
            raise RuntimeError("missing: %s (ORVANE_BIN, ORVANE_STARFIELD, wcsinfo, fitsverify and solve-field "
                               "are needed; scripts/install-deps.sh installs them)" % missing)
        cls.images = tempfile.mkdtemp(prefix="orvane-api-images-")
        cls.service = Service([])
        if not cls.service.ready.is_set() or cls.service.proc.poll() is not None:
            raise RuntimeError("the service did not start:\n" + "\n".join(cls.service.lines))

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()
        shutil.rmtree(cls.images, ignore_errors=True)

    def check_solution(self, job, truth, base=None):
        """The calibration against wcsinfo of the WCS file and against the rendered truth;
        both files must pass fitsverify."""
        base = base or self.service.base
        status, cal = get_json(f"{base}/api/jobs/{job}/calibration")
        self.assertEqual(status, 200)
        for key in ("ra", "dec", "radius", "pixscale", "orientation", "parity"):
            self.assertIn(key, cal, cal)
        wcs_path = os.path.join(self.images, f"job{job}-wcs.fits")
        new_path = os.path.join(self.images, f"job{job}-new.fits")
        download(f"{base}/wcs_file/{job}", wcs_path)
        download(f"{base}/new_fits_file/{job}", new_path)
        w = wcsinfo(wcs_path)
        self.assertLess(arcsec_between(cal["ra"], cal["dec"], w["ra_center"], w["dec_center"]), 2.0, (cal, w))
        self.assertLess(abs(cal["pixscale"] / w["pixscale"] - 1), 0.001, (cal, w))
        self.assertLess(angle_difference(cal["orientation"], w["orientation"]), 0.01, (cal, w))
        self.assertEqual(cal["parity"], w["parity"], (cal, w))
        self.assertAlmostEqual(cal["radius"], w["pixscale"] * math.hypot(w["imagew"], w["imageh"]) / 7200, delta=1e-3)
        # The rendered truth: its CD matrix has parity -1 and orientation -rotation.
        self.assertEqual(cal["parity"], -1.0)
        self.assertLess(angle_difference(cal["orientation"], -truth["rotation"]), 0.2, (cal, truth))
        self.assertLess(arcsec_between(cal["ra"], cal["dec"], truth["ra"], truth["dec"]), 3 * truth["scale"])
        self.assertLess(abs(cal["pixscale"] / truth["scale"] - 1), 0.01)
        self.assertEqual((w["imagew"], w["imageh"]), (truth["width"], truth["height"]))
        for path in (wcs_path, new_path):
            self.assertTrue(fitsverify_errors(path).startswith("verification OK"), fitsverify_errors(path))
        # The new FITS file is the image with the solution in its header.
        n = wcsinfo(new_path)
        self.assertLess(arcsec_between(n["ra_center"], n["dec_center"], w["ra_center"], w["dec_center"]), 0.5)
        return cal

    def test_1_hinted_upload_then_the_same_image_from_the_log(self):
        base = self.service.base
        path, truth = render(self.images, "monoceros", 100.2, 9.8, 30, 1400, 1000)
        session, answer = login(base)
        self.assertEqual(answer.get("status"), "success", answer)
        self.assertTrue(session)
        status, up = upload(base, session, path, scale_units="arcsecperpix", scale_type="ul", scale_lower=9,
                            scale_upper=11, center_ra=101.0, center_dec=9.0, radius=5)
        self.assertEqual((status, up.get("status")), (200, "success"), up)
        job, state = wait_for_job(base, up["subid"], session)
        self.assertEqual(state["status"], "success", state)
        first = self.check_solution(job, truth)
        _, info = get_json(f"{base}/api/jobs/{job}/info")
        self.assertEqual(info["status"], "success")
        self.assertEqual(info["original_filename"], "monoceros.fits")
        self.assertEqual(info["calibration"], first)
        _, sub = get_json(f"{base}/api/submissions/{up['subid']}")
        self.assertEqual(sub["job_calibrations"], [[job, job]], sub)

        status, again = upload(base, session, path, scale_units="arcsecperpix", scale_lower=9, scale_upper=11)
        job2, state2 = wait_for_job(base, again["subid"], session)
        self.assertEqual(state2["status"], "success", state2)
        self.assertNotEqual(job2, job)
        self.assertTrue(self.service.saw(f"Orvane: job {job2} solved (from the solve log)"), self.service.lines)
        self.assertIn(f"Orvane: job {job} solved", self.service.lines)
        self.assertEqual(self.check_solution(job2, truth), first)

    def test_2_blind_upload_uses_the_settings_optics(self):
        base = self.service.base
        path, truth = render(self.images, "gemini", 110.0, 25.0, -45, 1200, 1000)
        session, _ = login(base)
        status, up = upload(base, session, path)  # no scale, no position
        job, state = wait_for_job(base, up["subid"], session)
        self.assertEqual(state["status"], "success", state)
        self.check_solution(job, truth)

    def test_3_unsolvable_image_fails(self):
        base = self.service.base
        path = os.path.join(self.images, "flat.fits")
        noise_fits(path)
        session, _ = login(base)
        _, up = upload(base, session, path, scale_units="arcsecperpix", scale_lower=9, scale_upper=11)
        job, state = wait_for_job(base, up["subid"], session)
        self.assertEqual(state["status"], "failure", state)
        self.assertTrue(state.get("error_message"), state)
        _, cal = get_json(f"{base}/api/jobs/{job}/calibration")
        self.assertIn("no calibration", cal.get("error", ""))
        status, _ = get_json_status(f"{base}/wcs_file/{job}")
        self.assertEqual(status, 404)

    def test_4_five_uploads_at_once(self):
        base = self.service.base
        fields = [  # name, ra, dec, rotation, format, scale options
            ("orion", 84.0, -3.0, 10, "fits16", dict(scale_units="arcsecperpix", scale_type="ev",
                                                     scale_est=SCALE, scale_err=10)),
            ("cygnus", 305.0, 40.0, 75, "fits16", dict(scale_units="degwidth", scale_lower=1200 * SCALE / 3600 * 0.9,
                                                       scale_upper=1200 * SCALE / 3600 * 1.1)),
            ("auriga", 80.0, 40.0, -120, "jpeg", dict(scale_units="arcminwidth", scale_lower=1200 * SCALE / 60 * 0.9,
                                                      scale_upper=1200 * SCALE / 60 * 1.1)),
            ("scutum", 280.0, -8.0, 170, "fits16", dict(scale_units="arcsecperpix", scale_lower=9, scale_upper=11,
                                                       center_ra=281.0, center_dec=-7.0, radius=4)),
            ("perseus", 50.0, 45.0, -60, "fits16", dict(scale_units="arcsecperpix", scale_lower="9.5",
                                                       scale_upper="10.5")),
        ]
        rendered = [render(self.images, n, ra, dec, rot, 1200, 900, fmt) + (opts,)
                    for n, ra, dec, rot, fmt, opts in fields]
        session, _ = login(base)
        results = [None] * len(rendered)

        def one(i):
            path, truth, opts = rendered[i]
            status, up = upload(base, session, path, **opts)
            results[i] = (up, wait_for_job(base, up["subid"], session) if up.get("status") == "success" else None)

        threads = [threading.Thread(target=one, args=(i,)) for i in range(len(rendered))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for (path, truth, _), (up, ended) in zip(rendered, results):
            with self.subTest(image=os.path.basename(path)):
                self.assertIsNotNone(ended, up)
                job, state = ended
                self.assertEqual(state["status"], "success", state)
                self.check_solution(job, truth)

    def test_5_stopped_job_fails(self):
        base = self.service.base
        path = os.path.join(self.images, "crowded-noise.fits")
        noise_fits(path, 1000, 800, stars=400, seed=11)
        session, _ = login(base)
        # A wide scale range and no position: a long search that the stop ends.
        _, up = upload(base, session, path, scale_units="arcsecperpix", scale_lower=0.5, scale_upper=300)
        self.assertEqual(up.get("status"), "success", up)
        stop = run_orvane(self.service.home, "/stop")
        self.assertEqual(stop.returncode, 0, stop.stderr)
        job, state = wait_for_job(base, up["subid"], session)
        self.assertEqual(state["status"], "failure", state)
        self.assertIn("stopped", state.get("error_message", ""), state)

    def test_6_bad_requests_are_told_and_the_service_goes_on(self):
        base = self.service.base
        path, _ = render(self.images, "small", 100.2, 9.8, 0, 400, 300, "jpeg")
        session, _ = login(base)
        cases = [
            ("malformed request-json", dict(raw_json='{"session": "' + str(session) + '", scale_units'),
             "JSON"),
            ("no file part", dict(with_file=False), "no file part"),
            ("no session", dict(raw_json="{}"), "session"),
            ("unknown session", dict(raw_json='{"session": "nobody"}'), "no session"),
            ("scale units the API does not have", dict(scale_units="furlongs", scale_lower=1, scale_upper=2),
             "scale_units"),
        ]
        for name, kwargs, words in cases:
            with self.subTest(name):
                status, answer = upload(base, session, path, **kwargs)
                self.assertEqual(status, 200)
                self.assertEqual(answer.get("status"), "error", answer)
                self.assertIn(words, answer.get("errormessage", ""), answer)
        status, answer = post_json(base, "login", {})
        self.assertEqual(answer.get("status"), "error", answer)
        status, answer = get_json(f"{base}/api/jobs/99999")
        self.assertEqual((status, answer.get("status")), (404, "error"), answer)
        status, answer = post_json(base, "url_upload", {"session": session, "url": "http://127.0.0.1:1/x.fits"})
        self.assertIn("file://", answer.get("errormessage", ""), answer)
        # Still serving: a url_upload of a local file solves.
        fits_path, truth = render(self.images, "lyra", 283.0, 36.0, 20, 1200, 900)
        status, up = post_json(base, "url_upload", {"session": session, "url": "file://" + fits_path,
                                                    "scale_units": "arcsecperpix", "scale_lower": 9,
                                                    "scale_upper": 11})
        self.assertEqual(up.get("status"), "success", up)
        job, state = wait_for_job(base, up["subid"], session)
        self.assertEqual(state["status"], "success", state)
        self.check_solution(job, truth)

    def test_7_keys_and_size_limit(self):
        keyed = Service(["ApiKeys=first-key, second-key", "ApiMaxUploadMB=1"])
        try:
            self.assertTrue(keyed.ready.is_set() and keyed.proc.poll() is None, keyed.lines)
            self.assertTrue(keyed.saw("API keys are set (2)"), keyed.lines)
            base = keyed.base
            session, answer = login(base, "wrong-key")
            self.assertEqual((session, answer.get("status")), (None, "error"), answer)
            self.assertIn("bad apikey", answer.get("errormessage"))
            status, answer = get_json(f"{base}/api/jobs/1")
            self.assertEqual(answer.get("status"), "error", answer)
            self.assertIn("API key", answer.get("errormessage"))
            session, answer = login(base, "second-key")
            self.assertTrue(session, answer)
            status, answer = get_json(f"{base}/api/jobs/1?session={session}")
            self.assertEqual((status, answer.get("errormessage")), (404, "no job 1"), answer)
            big = os.path.join(self.images, "big.fits")
            write_fits16(big, 1100, 1000, lambda x, y: 3000)  # 2.2 MB
            status, answer = upload(base, session, big)
            self.assertEqual((status, answer.get("status")), (413, "error"), answer)
            self.assertIn("larger than", answer.get("errormessage"))
            # Still serving after the refusal.
            session, answer = login(base, "first-key")
            self.assertEqual(answer.get("status"), "success", answer)
        finally:
            keyed.stop()

    def test_8_no_key_no_other_address(self):
        home = tempfile.mkdtemp(prefix="orvane-api-")
        try:
            run_orvane(home, "/sfset", "FirstSettingsDone=True")
            r = run_orvane(home, "/serveapi", "--listen", "0.0.0.0", "--port", str(free_port()))
            self.assertEqual(r.returncode, 1, r.stderr)
            self.assertIn("ApiKeys", r.stderr)
        finally:
            shutil.rmtree(home, ignore_errors=True)


def get_json_status(url):
    try:
        with urllib.request.urlopen(url) as r:
            return r.status, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()


if __name__ == "__main__":
    result = unittest.main(verbosity=2, exit=False).result
    print("%d passed, %d failed" % (result.testsRun - len(result.failures) - len(result.errors),
                                    len(result.failures) + len(result.errors)))
    sys.exit(0 if result.wasSuccessful() else 1)
