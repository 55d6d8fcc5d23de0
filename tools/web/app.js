// The map page: the network drawn by the service's own tiles (no map data
// from elsewhere: the page works with no network access), and the route
// between two points from /route/v1, asked as any client of the service
// would.
"use strict";

const map = L.map("map", { preferCanvas: true, zoomSnap: 0.25, maxZoom: 19 });
const tiles = L.tileLayer("tile/v1/driving/{z}/{x}/{y}.png", { maxZoom: 19, keepBuffer: 1 }).addTo(map);
// State the page's tests read.
window.astrada = { map, tiles: 0, tileErrors: 0, firstView: null, routes: 0, errors: 0, instruction };
const routeLayer = L.layerGroup().addTo(map);
const statusBox = document.getElementById("status");
const snappingBox = document.getElementById("snapping");
const summaryBox = document.getElementById("summary");
const stepList = document.getElementById("steps");
const modeSelect = document.getElementById("mode");
const unfold = document.getElementById("unfold");
let start = null;
let end = null;
let routeSerial = 0;

tiles.on("tileload", () => { window.astrada.tiles += 1; });
tiles.on("tileerror", () => { window.astrada.tileErrors += 1; });
// Every tile of the view is in: the first time, how long the page took.
tiles.on("load", () => {
  if (window.astrada.firstView === null) window.astrada.firstView = performance.now();
});

// Phones: the panel is folded away until asked for (index.html starts it so).
function fold(folded) {
  document.body.classList.toggle("folded", folded);
}
unfold.addEventListener("click", () => fold(false));
document.getElementById("fold").addEventListener("click", () => fold(true));

function say(text, isError) {
  statusBox.textContent = text;
  statusBox.className = isError ? "error" : "";
}

function marker(latlng, kind) {
  const m = L.marker(latlng, {
    draggable: true,
    icon: L.divIcon({ className: "", html: `<div class="marker ${kind}"></div>`, iconSize: [20, 20], iconAnchor: [10, 10] }),
  }).addTo(map);
  m.on("dragend", findRoute);
  return m;
}

function lonlat(m) {
  const p = m.getLatLng();
  return `${p.lng.toFixed(6)},${p.lat.toFixed(6)}`;
}

function duration(seconds) {
  const s = Math.round(seconds);
  if (s >= 3600) return `${Math.floor(s / 3600)} h ${String(Math.floor(s / 60) % 60).padStart(2, "0")} min`;
  if (s >= 60) return `${Math.floor(s / 60)} min ${String(s % 60).padStart(2, "0")} s`;
  return `${s} s`;
}

function distance(metres) {
  return metres >= 1000 ? `${(metres / 1000).toFixed(2)} km` : `${Math.round(metres)} m`;
}

function ordinal(n) {
  const tens = n % 100;
  const suffix = tens >= 11 && tens <= 13 ? "th" : ["th", "st", "nd", "rd"][n % 10] || "th";
  return `${n}${suffix}`;
}

function compass(bearing) {
  const names = ["north", "northeast", "east", "southeast", "south", "southwest", "west", "northwest"];
  return names[Math.round(((bearing % 360) + 360) % 360 / 45) % 8];
}

// A step as a sentence, from the maneuver's fields as the OSRM API v1
// defines them (type, modifier, exit, the road's name and ref): one rule per
// type, so that every type the API may send reads well, and a type not
// known here reads as going on along the road, as the API asks of clients.
function instruction(step) {
  const m = step.maneuver || {};
  const modifier = m.modifier || "";
  const road = step.name && step.ref ? `${step.name} (${step.ref})` : step.name || step.ref || "";
  const onto = road ? ` onto ${road}` : "";
  const on = road ? ` on ${road}` : "";
  const side = modifier.includes("left") ? "left" : modifier.includes("right") ? "right" : "";
  const turn = () =>
    modifier === "uturn" ? "Make a U-turn" : modifier === "straight" || !modifier ? "Go straight" : `Turn ${modifier}`;
  const type = m.type || "";
  const circle = type.includes("rotary") && step.rotary_name ? step.rotary_name : "the roundabout";
  // A ramp's signs: its exit number and where it leads.
  const towards = step.destinations ? ` towards ${step.destinations}` : "";
  const ramp = (what) => `${step.exits ? `Take exit ${step.exits}` : `Take the ${what}`}${side ? ` on the ${side}` : ""}`;
  switch (type) {
    case "depart":
      return `Head ${compass(m.bearing_after || 0)}${on}`;
    case "arrive":
      return side ? `Arrive at your destination, on the ${side}` : "Arrive at your destination";
    case "turn":
      return `${turn()}${onto}`;
    case "new name":
      return modifier && modifier !== "straight" && modifier !== "uturn"
        ? `Continue ${modifier}${onto}` : `Continue${onto}`;
    case "continue":
      if (modifier === "uturn") return `Make a U-turn and continue${on}`;
      if (!modifier || modifier === "straight") return `Continue straight${on}`;
      if (modifier.includes("slight")) return `Keep ${side}${on}`;
      return road ? `Turn ${modifier} to stay on ${road}` : `Turn ${modifier}`;
    case "merge":
      return `Merge${side ? ` ${side}` : ""}${onto}`;
    case "on ramp":
      return `${ramp("ramp")}${onto || towards}`;
    case "off ramp":
      return `${ramp("exit")}${onto || towards}`;
    case "fork":
      return `Keep ${side || "straight"} at the fork${onto}`;
    case "end of road":
      return `At the end of the road, ${turn().toLowerCase()}${onto}`;
    case "roundabout":
    case "rotary":
      return m.exit ? `Enter ${circle} and take the ${ordinal(m.exit)} exit${onto}` : `Enter ${circle}${onto}`;
    case "roundabout turn":
      return m.exit ? `At the roundabout, take the ${ordinal(m.exit)} exit${onto}`
        : `At the roundabout, ${turn().toLowerCase()}${onto}`;
    case "exit roundabout":
    case "exit rotary":
      return `Exit ${circle}${onto}`;
    case "use lane":
      return `Keep ${side || "straight"}${on}`;
    default:
      return `Continue${on}`;
  }
}

// How far a place was from the road it was snapped to, when that is worth
// saying (a click on a road is a few metres off).
function offRoad(what, metres) {
  return metres > 25 ? `The ${what} is ${distance(metres)} from the nearest road.` : "";
}

async function nearestDistance(m) {
  try {
    const answer = await (await fetch(`nearest/v1/driving/${lonlat(m)}`)).json();
    return answer.code === "Ok" ? answer.waypoints[0].distance : null;
  } catch (e) {
    return null;
  }
}

async function findRoute() {
  if (!start || !end) return;
  const serial = ++routeSerial;
  say("Finding the route...");
  const url = `route/v1/driving/${lonlat(start)};${lonlat(end)}` +
    `?overview=full&geometries=geojson&steps=true&mode=${modeSelect.value}`;
  let answer;
  try {
    answer = await (await fetch(url)).json();
  } catch (e) {
    window.astrada.errors += 1;
    return say(`The service did not answer: ${e}`, true);
  }
  if (serial !== routeSerial) return;  // a newer request is under way
  routeLayer.clearLayers();
  stepList.textContent = "";
  snappingBox.textContent = "";
  unfold.textContent = "Route \u25C0";
  if (answer.code !== "Ok") {
    summaryBox.textContent = "";
    window.astrada.errors += 1;
    say(answer.code === "NoRoute" ? "No route between these points." :
      answer.code === "NoSegment" ? "No road near these points." : `${answer.code}: ${answer.message}`, true);
    // Say how far from the network each point is, as the service snaps them.
    const [a, b] = await Promise.all([nearestDistance(start), nearestDistance(end)]);
    if (serial !== routeSerial) return;
    snappingBox.textContent = [offRoad("start", a || 0), offRoad("end", b || 0)].join(" ").trim();
    return;
  }
  const route = answer.routes[0];
  const line = route.geometry.coordinates.map(([lon, lat]) => [lat, lon]);
  L.polyline(line, { color: "#1971c2", weight: 6, opacity: 0.8, interactive: false }).addTo(routeLayer);
  // From each clicked place to where the route starts or ends.
  const notes = [];
  answer.waypoints.forEach((w, i) => {
    const clicked = (i === 0 ? start : end).getLatLng();
    const snapped = [w.location[1], w.location[0]];
    L.polyline([clicked, snapped], { color: "#495057", weight: 2, dashArray: "4 4", interactive: false })
      .addTo(routeLayer);
    notes.push(offRoad(i === 0 ? "start" : "end", w.distance));
  });
  snappingBox.textContent = notes.join(" ").trim();
  const summary = `${distance(route.distance)}, ${duration(route.duration)}`;
  summaryBox.textContent = summary;
  unfold.textContent = `${summary} \u25C0`;
  for (const step of route.legs[0].steps) {
    const item = document.createElement("li");
    item.textContent = instruction(step) + " ";
    if (step.distance > 0) {
      const d = document.createElement("span");
      d.className = "distance";
      d.textContent = distance(step.distance);
      item.appendChild(d);
    }
    stepList.appendChild(item);
  }
  say("Drag a marker to change the route.");
  window.astrada.routes += 1;
}

map.on("click", (e) => {
  if (!start) {
    start = marker(e.latlng, "start");
    say("Now click the end.");
  } else if (!end) {
    end = marker(e.latlng, "end");
  } else {
    end.setLatLng(e.latlng);
  }
  findRoute();
});
modeSelect.addEventListener("change", findRoute);
document.getElementById("clear").addEventListener("click", () => {
  for (const m of [start, end]) if (m) m.remove();
  start = end = null;
  routeLayer.clearLayers();
  summaryBox.textContent = "";
  snappingBox.textContent = "";
  stepList.textContent = "";
  unfold.textContent = "Route \u25C0";
  say("Click the start of a route.");
});

(async () => {
  try {
    const [health, tilejson] = await Promise.all([
      fetch("health").then((r) => r.json()),
      fetch("tile/v1/driving/tiles.json").then((r) => r.json()),
    ]);
    // The data's credit (OpenStreetMap's, for a network built from it), beside Leaflet's.
    if (tilejson.attribution) map.attributionControl.addAttribution(tilejson.attribution);
    const [[w, s], [e, n]] = health.bounds;
    modeSelect.value = health.mode;
    map.fitBounds([[s, w], [n, e]]);
    say("Click the start of a route.");
  } catch (e) {
    say(`The service did not answer: ${e}`, true);
  }
})();
