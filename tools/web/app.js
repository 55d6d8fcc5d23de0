// The map page: draws the network's roads from /roads (no map tiles: the
// page works with no network access), and asks /route/v1 for the route
// between two points, as any client of the service would.
"use strict";

const classStyle = [
  { color: "#d9480f", weight: 4 },
  { color: "#f08c00", weight: 3 },
  { color: "#e8b100", weight: 2.2 },
  { color: "#868e96", weight: 1 },
];
const closedStyle = { color: "#c92a2a", weight: 1.5, dashArray: "4 3" };

const map = L.map("map", { preferCanvas: true, zoomSnap: 0.25 });
// State the page's tests read.
window.astrada = { map, roads: 0, routes: 0, errors: 0 };
const roadLayer = L.layerGroup().addTo(map);
const routeLayer = L.layerGroup().addTo(map);
const statusBox = document.getElementById("status");
const summaryBox = document.getElementById("summary");
const stepList = document.getElementById("steps");
const modeSelect = document.getElementById("mode");
let start = null;
let end = null;
let roadsRequest = null;
let routeSerial = 0;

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

async function drawRoads() {
  const b = map.getBounds();
  const bbox = [b.getWest(), b.getSouth(), b.getEast(), b.getNorth()]
    .map((v, i) => Math.max(i % 2 ? -90 : -180, Math.min(i % 2 ? 90 : 180, v)).toFixed(6))
    .join(",");
  if (roadsRequest) roadsRequest.abort();
  roadsRequest = new AbortController();
  let answer;
  try {
    const response = await fetch(`roads?bbox=${bbox}`, { signal: roadsRequest.signal });
    answer = await response.json();
  } catch (e) {
    if (e.name !== "AbortError") say(`Cannot load the roads: ${e}`, true);
    return;
  }
  if (answer.code !== "Ok") return say(answer.message, true);
  // One polyline per class and state: few layers, drawn fast.
  const groups = new Map();
  for (const [cls, state, flat] of answer.roads) {
    const key = state === 2 ? "closed" : cls;
    if (!groups.has(key)) groups.set(key, []);
    const line = [];
    for (let i = 0; i + 1 < flat.length; i += 2) line.push([flat[i + 1], flat[i]]);
    groups.get(key).push(line);
  }
  roadLayer.clearLayers();
  for (const key of ["closed", 3, 2, 1, 0]) {
    if (!groups.has(key)) continue;
    const style = key === "closed" ? closedStyle : classStyle[key];
    L.polyline(groups.get(key), { ...style, interactive: false, lineCap: "round" }).addTo(roadLayer);
  }
  window.astrada.roads = answer.roads.length;
  document.getElementById("roads-note").textContent =
    answer.left_out.length || answer.truncated ? "Zoom in to see the smaller roads." : "";
  if (!start && !end) say("Click the start of a route.");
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

function instruction(step) {
  const m = step.maneuver;
  const road = step.name || step.ref || "the road";
  switch (m.type) {
    case "depart": return `Start on ${road}`;
    case "arrive": return "Arrive";
    case "new name": return `Continue onto ${road}`;
    case "continue":
      return m.modifier.includes("slight") || m.modifier === "straight" ? `Keep ${m.modifier} on ${road}` :
        `Turn ${m.modifier} to stay on ${road}`;
    default: return m.modifier === "straight" ? `Go straight onto ${road}` :
      m.modifier === "uturn" ? `Turn around onto ${road}` : `Turn ${m.modifier} onto ${road}`;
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
  if (answer.code !== "Ok") {
    summaryBox.textContent = "";
    window.astrada.errors += 1;
    return say(answer.code === "NoRoute" ? "No route between these points." : `${answer.code}: ${answer.message}`, true);
  }
  const route = answer.routes[0];
  const line = route.geometry.coordinates.map(([lon, lat]) => [lat, lon]);
  L.polyline(line, { color: "#1971c2", weight: 6, opacity: 0.8, interactive: false }).addTo(routeLayer);
  summaryBox.textContent = `${distance(route.distance)}, ${duration(route.duration)}`;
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
  say(`Weight ${route.weight} (${route.weight_name}).`);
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
map.on("moveend", drawRoads);
modeSelect.addEventListener("change", findRoute);
document.getElementById("clear").addEventListener("click", () => {
  for (const m of [start, end]) if (m) m.remove();
  start = end = null;
  routeLayer.clearLayers();
  summaryBox.textContent = "";
  stepList.textContent = "";
  say("Click the start of a route.");
});

(async () => {
  try {
    const health = await (await fetch("health")).json();
    const [[w, s], [e, n]] = health.bounds;
    modeSelect.value = health.mode;
    map.fitBounds([[s, w], [n, e]]);
  } catch (e) {
    say(`The service did not answer: ${e}`, true);
  }
})();
