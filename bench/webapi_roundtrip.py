#!/usr/bin/env python3
"""One upload to `orvane /serveapi`, timed from the start of the upload until the
calibration has come back: login, upload (multipart request-json and file), polling of
the submission and the job every 0.1 s, calibration. Prints "seconds ra dec pixscale".
usage: webapi_roundtrip.py BASE IMAGE SCALE_LOW SCALE_HIGH"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "webapi"))
import nova_api_client_test as client  # noqa: E402  (the test's client of the public API)

base, image, low, high = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
session, _ = client.login(base)
t0 = time.monotonic()
status, up = client.upload(base, session, image, scale_units="arcsecperpix", scale_type="ul",
                           scale_lower=low, scale_upper=high)
if up.get("status") != "success":
    sys.exit("upload refused: %s" % up)
job = None
while job is None:
    _, sub = client.get_json(f"{base}/api/submissions/{up['subid']}")
    job = next((j for j in sub.get("jobs", []) if j is not None), None)
    if job is None:
        time.sleep(0.1)
while True:
    _, state = client.get_json(f"{base}/api/jobs/{job}")
    if state.get("status") in ("success", "failure"):
        break
    time.sleep(0.1)
if state["status"] != "success":
    sys.exit("job %s failed: %s" % (job, state))
_, cal = client.get_json(f"{base}/api/jobs/{job}/calibration")
t1 = time.monotonic()
print("%.3f %.8f %.8f %.6f" % (t1 - t0, cal["ra"], cal["dec"], cal["pixscale"]))
