#!/usr/bin/env python3
"""The map page in headless Chromium, at a desktop's size and a phone's
(390 x 844): it loads without console errors, every tile of the first view
(the whole network) comes in, the data's credit is shown, two clicks draw a
route whose summary matches what the service answers any client, a click off
the network says how far it was snapped, and the steps read as sentences.

    page_test.py ASTRADA NETWORK OUT_DIR [--motorways]

NETWORK is a vertex file, or an OpenStreetMap extract that is built into
OUT_DIR first (looked for in $ASTRADA_TEST_DATA too). Screenshots go to OUT_DIR (NAME-desktop.png, NAME-phone.png:
the first view; NAME-desktop-route.png, NAME-phone-route.png: with the
route). --motorways: the first view must show motorway pixels. Prints how
long the first view took to be complete. Starts `ASTRADA serve` on a free
loopback port. Exits 77 (skipped) when Chromium, its driver, Python's
selenium or the extract is missing.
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
SIZES = (("desktop", 1200, 800), ("phone", 390, 844))

# Steps of every maneuver type the API defines, and how the page must read them.
SENTENCES = [
    ({"type": "depart", "bearing_after": 92}, "Kirchweg", "", "Head east on Kirchweg"),
    ({"type": "turn", "modifier": "left"}, "Hauptstrasse", "B 2", "Turn left onto Hauptstrasse (B 2)"),
    ({"type": "turn", "modifier": "straight"}, "", "A 9", "Go straight onto A 9"),
    ({"type": "new name", "modifier": "straight"}, "Ringstrasse", "", "Continue onto Ringstrasse"),
    ({"type": "continue", "modifier": "right"}, "Ringstrasse", "", "Turn right to stay on Ringstrasse"),
    ({"type": "continue", "modifier": "slight left"}, "Ringstrasse", "", "Keep left on Ringstrasse"),
    ({"type": "continue", "modifier": "uturn"}, "Ringstrasse", "", "Make a U-turn and continue on Ringstrasse"),
    ({"type": "continue", "modifier": "sharp left"}, "", "", "Turn sharp left"),
    ({"type": "roundabout", "modifier": "right", "exit": 2}, "Bahnhofstrasse", "",
     "Enter the roundabout and take the 2nd exit onto Bahnhofstrasse"),
    ({"type": "rotary", "exit": 3}, "Avinguda Meritxell", "",
     "Enter Placa de la Rotonda and take the 3rd exit onto Avinguda Meritxell"),
    ({"type": "roundabout turn", "modifier": "left", "exit": 1}, "", "", "At the roundabout, take the 1st exit"),
    ({"type": "exit roundabout", "modifier": "right"}, "Bahnhofstrasse", "", "Exit the roundabout onto Bahnhofstrasse"),
    ({"type": "exit rotary"}, "Carrer Major", "", "Exit Placa de la Rotonda onto Carrer Major"),
    ({"type": "fork", "modifier": "slight right"}, "", "A 93", "Keep right at the fork onto A 93"),
    ({"type": "merge", "modifier": "slight left"}, "", "A 9", "Merge left onto A 9"),
    ({"type": "on ramp", "modifier": "right"}, "", "A 9", "Take the ramp on the right onto A 9"),
    ({"type": "off ramp", "modifier": "slight right"}, "Bayreuth-Nord", "", "Take the exit on the right onto Bayreuth-Nord"),
    ({"type": "off ramp", "modifier": "slight right", "exits": "40a", "destinations": "A 9: Bayreuth"}, "", "",
     "Take exit 40a on the right towards A 9: Bayreuth"),
    ({"type": "rotary", "exit": 2, "unnamed": True}, "Carrer Major", "",
     "Enter the roundabout and take the 2nd exit onto Carrer Major"),
    ({"type": "end of road", "modifier": "left"}, "Dorfstrasse", "", "At the end of the road, turn left onto Dorfstrasse"),
    ({"type": "turn", "modifier": "uturn"}, "Dorfstrasse", "", "Make a U-turn onto Dorfstrasse"),
    ({"type": "arrive", "modifier": "right"}, "Dorfstrasse", "", "Arrive at your destination, on the right"),
    ({"type": "arrive"}, "", "", "Arrive at your destination"),
    ({"type": "some future type", "modifier": "left"}, "Dorfstrasse", "", "Continue on Dorfstrasse"),
]


def start_service(astrada, network):
    out = tempfile.TemporaryFile()
    server = subprocess.Popen([astrada, "serve", network, "--port", "0", "--threads", "2", "--quiet"],
                              stdout=subprocess.PIPE, stderr=out, text=True)
    line = server.stdout.readline()
    match = re.search(r"listening on (http://127\.0\.0\.1:\d+/)", line)
    if not match:
        server.kill()
        out.seek(0)
        raise RuntimeError("the service did not start: " + line + out.read().decode(errors="replace"))
    return server, match.group(1)


def browser(webdriver, Service, chromium, driver_path, profile):
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile, "--hide-scrollbars"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(driver_path), options=options)


# Pixels of the motorways' colour in the loaded tiles of the view.
COUNT_MOTORWAY_PIXELS = """
const canvas = document.createElement("canvas");
canvas.width = canvas.height = 256;
const g = canvas.getContext("2d");
let count = 0;
for (const img of document.querySelectorAll("#map img.leaflet-tile-loaded")) {
  g.clearRect(0, 0, 256, 256);
  g.drawImage(img, 0, 0);
  const d = g.getImageData(0, 0, 256, 256).data;
  for (let i = 0; i < d.length; i += 4)
    if (d[i + 3] > 200 && Math.abs(d[i] - 0xd9) < 24 && Math.abs(d[i + 1] - 0x48) < 24 && Math.abs(d[i + 2] - 0x0f) < 24)
      count += 1;
}
return count;
"""


def check_size(driver, base, name, size, out_dir, motorways, is_osm, failures, By, ActionChains, WebDriverWait):
    label, width, height = size
    # The page's own viewport at exactly this size, as a phone's browser has it.
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": label == "phone"})
    driver.get(base)
    wait = WebDriverWait(driver, 120)
    wait.until(lambda d: d.execute_script("return window.astrada && window.astrada.firstView !== null"))
    first_view = driver.execute_script("return window.astrada.firstView")
    tiles, tile_errors = driver.execute_script("return [window.astrada.tiles, window.astrada.tileErrors]")
    print("%s at %s size: the first view complete in %.0f ms (%d tiles)" % (name, label, first_view, tiles))
    if tile_errors:
        failures.append("%s: %d tiles failed" % (label, tile_errors))
    inner = driver.execute_script("return window.innerWidth")
    map_width = driver.find_element(By.ID, "map").size["width"]
    panel = driver.find_element(By.ID, "panel")
    if label == "phone":
        if map_width < 0.9 * inner:
            failures.append("phone: the map is %d px of %d" % (map_width, inner))
        if panel.rect["x"] < inner - 1:
            failures.append("phone: the panel is not folded away (at x %d)" % panel.rect["x"])
    elif panel.rect["x"] + panel.rect["width"] > inner + 1 or panel.rect["width"] < 300:
        failures.append("desktop: the panel is not beside the map: %r" % panel.rect)
    credit = driver.find_element(By.CSS_SELECTOR, ".leaflet-control-attribution").text
    if "Leaflet" not in credit or (("OpenStreetMap contributors" in credit) != is_osm):
        failures.append("%s: the attribution reads %r" % (label, credit))
    motorway_pixels = driver.execute_script(COUNT_MOTORWAY_PIXELS)
    if motorways and motorway_pixels == 0:
        failures.append("%s: no motorway drawn in the first view" % label)
    driver.save_screenshot(os.path.join(out_dir, "%s-%s.png" % (name, label)))

    # Two clicks inside the network's box; the page turns places into pixels.
    with urllib.request.urlopen(base + "health") as r:
        (west, south), (east, north) = json.load(r)["bounds"]
    a = (west + 0.3 * (east - west), south + 0.35 * (north - south))
    b = (west + 0.6 * (east - west), south + 0.6 * (north - south))
    element = driver.find_element(By.ID, "map")
    size_now = element.size
    for lon, lat in (a, b):
        p = driver.execute_script(
            "const p = window.astrada.map.latLngToContainerPoint([arguments[1], arguments[0]]);"
            "return [p.x, p.y];", lon, lat)
        ActionChains(driver).move_to_element_with_offset(
            element, int(p[0] - size_now["width"] / 2), int(p[1] - size_now["height"] / 2)).click().perform()
        time.sleep(0.3)
    wait.until(lambda d: d.execute_script("return window.astrada.routes > 0 || window.astrada.errors > 0"))
    if driver.execute_script("return window.astrada.errors") != 0:
        failures.append("%s: the route request failed: %s" % (label, driver.find_element(By.ID, "status").text))
        return
    if label == "phone":
        unfold = driver.find_element(By.ID, "unfold")
        if not re.match(r"^\d+(\.\d+)? k?m, ", unfold.text):
            failures.append("phone: the folded panel's button does not give the route: %r" % unfold.text)
        driver.save_screenshot(os.path.join(out_dir, "%s-%s-route.png" % (name, label)))
        unfold.click()
        wait.until(lambda d: d.find_element(By.ID, "panel").rect["x"] < inner - 100)
        time.sleep(0.3)  # the panel's slide
    else:
        driver.save_screenshot(os.path.join(out_dir, "%s-%s-route.png" % (name, label)))
    summary = driver.find_element(By.ID, "summary").text
    steps = [s.text for s in driver.find_elements(By.CSS_SELECTOR, "#steps li")]
    panel_text = panel.text
    if not re.match(r"^\d+(\.\d+)? k?m, ", summary):
        failures.append("%s: no summary of distance and time: %r" % (label, summary))
    if len(steps) < 2 or any(not s or "undefined" in s for s in steps):
        failures.append("%s: the steps do not read: %r" % (label, steps))
    if "Weight" in panel_text or "weight" in panel_text:
        failures.append("%s: the panel shows the route's weight" % label)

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
            failures.append("%s: the summary %r is not the service's %s" % (label, summary, shown))
    else:
        failures.append("%s: expected two markers, found %d" % (label, len(markers)))

    # The end moved far off the network: the page says how far it was snapped.
    off = (east + 0.5 * (east - west) + 0.05, north + 0.5 * (north - south) + 0.05)
    routes = driver.execute_script("return window.astrada.routes + window.astrada.errors")
    driver.execute_script("window.astrada.map.fire('click', {latlng: L.latLng(arguments[1], arguments[0])})", *off)
    wait.until(lambda d: d.execute_script("return window.astrada.routes + window.astrada.errors") > routes)
    wait.until(lambda d: "from the nearest road" in d.find_element(By.ID, "snapping").text)


def sidecar_source(network):
    """The `source` line of the network's sidecar: the file it was built from."""
    try:
        with open(network + ".sidecar", "rb") as f:
            for _ in range(16):
                line = f.readline().decode("utf-8", "replace").strip()
                if line.startswith("source "):
                    return line[len("source "):]
    except OSError:
        pass
    return ""


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    motorways = "--motorways" in sys.argv
    if len(args) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    astrada, network, out_dir = args[:3]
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

    os.makedirs(out_dir, exist_ok=True)
    name = os.path.basename(network).split(".")[0]
    built_here = not network.endswith(".vd")
    is_osm = built_here or sidecar_source(network).lower().endswith((".osm", ".pbf", ".osm.gz", ".osm.bz2"))
    if built_here:
        # A worktree outside the usual layout names the extracts' folder.
        elsewhere = os.path.join(os.environ.get("ASTRADA_TEST_DATA", ""), os.path.basename(network))
        if not os.path.exists(network) and os.environ.get("ASTRADA_TEST_DATA") and os.path.exists(elsewhere):
            network = elsewhere
        if not os.path.exists(network):
            print("skipped: %s is not there" % network)
            return SKIP
        built = os.path.join(out_dir, name + ".vd")
        subprocess.run([astrada, "build", network, "-o", built, "-q"], check=True)
        network = built

    server, base = start_service(astrada, network)
    profile = tempfile.mkdtemp(prefix="astrada-chromium-")
    driver = None
    failures = []
    try:
        driver = browser(webdriver, Service, chromium, driver_path, profile)
        for size in SIZES:
            check_size(driver, base, name, size, out_dir, motorways, is_osm, failures, By, ActionChains,
                       WebDriverWait)
        for maneuver, road, ref, expected in SENTENCES:
            maneuver = dict(maneuver)
            # Signs and names belong to the step, not its maneuver.
            step = {"name": road, "ref": ref, "exits": maneuver.pop("exits", ""),
                    "destinations": maneuver.pop("destinations", "")}
            if not maneuver.pop("unnamed", False):
                step["rotary_name"] = "Placa de la Rotonda"
            step["maneuver"] = maneuver
            text = driver.execute_script("return window.astrada.instruction(arguments[0])", step)
            if text != expected:
                failures.append("the step %r reads %r, not %r" % (maneuver, text, expected))
        for e in driver.get_log("browser"):
            message = e.get("message", "")
            # The API answers a route it cannot give with status 400, which
            # the browser logs; the off-network click may ask for one.
            refused_route = "/route/v1/" in message and "status of 400" in message
            if e.get("level") == "SEVERE" and not refused_route:
                failures.append("console: " + message)
    finally:
        if driver:
            driver.quit()
        shutil.rmtree(profile, ignore_errors=True)
        server.send_signal(signal.SIGTERM)
        try:
            server.wait(timeout=20)
        except subprocess.TimeoutExpired:
            server.kill()
    if failures:
        for f in failures:
            print("FAILED: " + f, file=sys.stderr)
        return 1
    print("page test passed: %s at both sizes" % name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
