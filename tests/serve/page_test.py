#!/usr/bin/env python3
"""The map page in headless Chromium: it loads without console errors, draws
the network's roads, and two clicks draw a route whose summary matches what
the service answers any client.

    page_test.py ASTRADA NETWORK.vd [SCREENSHOT.png]

Starts `ASTRADA serve NETWORK.vd` on a free loopback port. Exits 77 (skipped)
when Chromium, its driver or Python's selenium is missing.
"""
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

SKIP = 77


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    astrada, network = sys.argv[1], sys.argv[2]
    screenshot = sys.argv[3] if len(sys.argv) > 3 else None
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.by import By
        from selenium.webdriver.support.ui import WebDriverWait
    except ImportError:
        print("skipped: python3-selenium is not installed")
        return SKIP
    chromium = shutil.which("chromium")
    driver_path = shutil.which("chromedriver")
    if not chromium or not driver_path:
        print("skipped: chromium or chromium-driver is not installed")
        return SKIP

    try:
        socket.getaddrinfo("localhost", None)
    except OSError:
        # selenium reaches its driver at "localhost" whatever it is told.
        print("the name localhost does not resolve (no entry in /etc/hosts): the browser cannot be driven",
              file=sys.stderr)
        return 1

    out = tempfile.TemporaryFile()
    server = subprocess.Popen([astrada, "serve", network, "--port", "0", "--threads", "2"],
                              stdout=subprocess.PIPE, stderr=out, text=True)
    line = server.stdout.readline()
    match = re.search(r"listening on (http://127\.0\.0\.1:\d+/)", line)
    if not match:
        server.kill()
        print("the service did not start: " + line, file=sys.stderr)
        return 1
    base = match.group(1)
    profile = tempfile.mkdtemp(prefix="astrada-chromium-")
    driver = None
    try:
        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--user-data-dir=" + profile, "--window-size=1200,800"):
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        driver = webdriver.Chrome(service=Service(driver_path), options=options)
        driver.set_window_size(1200, 800)
        driver.get(base)
        wait = WebDriverWait(driver, 60)
        wait.until(lambda d: d.execute_script("return window.astrada && window.astrada.roads > 0"))

        # Two clicks inside the network's box; the page turns places into pixels.
        with urllib.request.urlopen(base + "health") as r:
            (west, south), (east, north) = json.load(r)["bounds"]
        a = (west + 0.3 * (east - west), south + 0.35 * (north - south))
        b = (west + 0.6 * (east - west), south + 0.6 * (north - south))
        element = driver.find_element(By.ID, "map")
        size = element.size
        for lon, lat in (a, b):
            p = driver.execute_script(
                "const p = window.astrada.map.latLngToContainerPoint([arguments[1], arguments[0]]);"
                "return [p.x, p.y];", lon, lat)
            ActionChains(driver).move_to_element_with_offset(
                element, int(p[0] - size["width"] / 2), int(p[1] - size["height"] / 2)).click().perform()
            time.sleep(0.3)
        wait.until(lambda d: d.execute_script("return window.astrada.routes > 0 || window.astrada.errors > 0"))
        summary = driver.find_element(By.ID, "summary").text
        steps = driver.find_elements(By.CSS_SELECTOR, "#steps li")
        status = driver.find_element(By.ID, "status").text
        failures = []
        if driver.execute_script("return window.astrada.errors") != 0:
            failures.append("the route request failed: " + status)
        if not re.match(r"^\d+(\.\d+)? k?m, ", summary):
            failures.append("no summary of distance and time: %r" % summary)
        if len(steps) < 2:
            failures.append("the steps are not listed (%d)" % len(steps))

        # The page asked what any client asks: the same distance.
        markers = driver.execute_script(
            "const m = []; window.astrada.map.eachLayer(l => { if (l.getLatLng && l.dragging) {"
            " const p = l.getLatLng(); m.push([p.lng, p.lat]); } }); return m;")
        if len(markers) == 2:
            coords = ";".join("%.6f,%.6f" % (lon, lat) for lon, lat in markers)
            with urllib.request.urlopen(base + "route/v1/driving/" + coords + "?overview=false") as r:
                expected = json.load(r)["routes"][0]["distance"]
            shown = "%.2f km" % (expected / 1000) if expected >= 1000 else "%d m" % round(expected)
            if not summary.startswith(shown):
                failures.append("the summary %r is not the service's %s" % (summary, shown))
        else:
            failures.append("expected two markers, found %d" % len(markers))

        errors = [e for e in driver.get_log("browser") if e.get("level") == "SEVERE"]
        for e in errors:
            failures.append("console: " + e.get("message", ""))
        if screenshot:
            driver.save_screenshot(screenshot)
        if failures:
            for f in failures:
                print("FAILED: " + f, file=sys.stderr)
            return 1
        print("page test passed: roads %d, route %s, %d steps" %
              (driver.execute_script("return window.astrada.roads"), summary, len(steps)))
        return 0
    finally:
        if driver:
            driver.quit()
        shutil.rmtree(profile, ignore_errors=True)
        server.send_signal(signal.SIGTERM)
        try:
            server.wait(timeout=20)
        except subprocess.TimeoutExpired:
            server.kill()


if __name__ == "__main__":
    sys.exit(main())
