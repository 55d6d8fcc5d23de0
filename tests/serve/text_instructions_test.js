// The service's steps through the field's text-instruction library
// (osrm-text-instructions, from npm): on routes of the OpenStreetMap
// extracts, every step must give an English sentence with nothing
// "undefined" or "null" in it, that names the step's road where the step
// has a name or ref (arrivals aside, which name the destination), and the
// rotary's name where it has one.
//
//   node text_instructions_test.js ASTRADA MODULES DATA_DIR OUT_DIR
//
// MODULES is the node_modules folder osrm-text-instructions is installed
// in; DATA_DIR holds the extracts, which are built into OUT_DIR. Starts
// `ASTRADA serve` on a free loopback port for each. Exits 77 (skipped)
// when no extract is there.
"use strict";

const { spawn, execFileSync } = require("child_process");
const fs = require("fs");
const path = require("path");

const [astrada, modules, dataDir, outDir] = process.argv.slice(2);
const SKIP = 77;
const ROUTES = 60;
const EXTRACTS = ["andorra.osm.pbf", "liechtenstein.osm.pbf", "monaco.osm.gz", "north-bayreuth.osm.gz"];

const text = require(path.join(modules, "osrm-text-instructions"))("v5");

// The same routes on every run.
function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

function serve(network) {
  return new Promise((resolve, reject) => {
    const server = spawn(astrada, ["serve", network, "--port", "0", "--threads", "2", "--quiet"]);
    let line = "";
    server.stdout.on("data", (chunk) => {
      line += chunk;
      const match = line.match(/listening on (http:\/\/127\.0\.0\.1:\d+\/)/);
      if (match) resolve({ server, base: match[1] });
    });
    server.on("exit", (code) => reject(new Error(`the service ended (${code}) before it listened: ${line}`)));
  });
}

function problems(step) {
  const sentence = text.compile("en", step, { legCount: 1, legIndex: 0 });
  const found = [];
  if (typeof sentence !== "string" || !sentence.trim()) found.push("no sentence");
  else if (/undefined|null|NaN/.test(sentence)) found.push("a missing value");
  // (The library capitalises a name that begins the sentence's clause.)
  const has = (part) => sentence.toLowerCase().includes(part.toLowerCase());
  const road = step.name || step.ref;
  if (road && step.maneuver.type !== "arrive" && !has(road)) found.push(`no "${road}"`);
  if (step.rotary_name && !has(step.rotary_name)) found.push(`no "${step.rotary_name}"`);
  return found.length ? `${found.join(", ")}: ${JSON.stringify(sentence)} from ${JSON.stringify({
    maneuver: step.maneuver, name: step.name, ref: step.ref, rotary_name: step.rotary_name,
    destinations: step.destinations, exits: step.exits })}` : null;
}

async function check(extract, failures, seen) {
  const name = path.basename(extract).split(".")[0];
  const network = path.join(outDir, name + ".vd");
  execFileSync(astrada, ["build", extract, "-o", network, "-q"]);
  const { server, base } = await serve(network);
  try {
    const health = await (await fetch(base + "health")).json();
    const [[w, s], [e, n]] = health.bounds;
    const next = random(7);
    let routes = 0;
    for (let i = 0; routes < ROUTES && i < 10 * ROUTES; ++i) {
      const a = [w + next() * (e - w), s + next() * (n - s)], b = [w + next() * (e - w), s + next() * (n - s)];
      const answer = await (await fetch(`${base}route/v1/driving/${a.join(",")};${b.join(",")}?steps=true`)).json();
      if (answer.code !== "Ok") continue;
      ++routes;
      for (const step of answer.routes[0].legs[0].steps) {
        seen.add(step.maneuver.type);
        const problem = problems(step);
        if (problem) failures.push(`${name}: ${problem}`);
      }
    }
  } finally {
    server.kill("SIGTERM");
  }
}

(async () => {
  const extracts = EXTRACTS.map((f) => path.join(dataDir, f)).filter((f) => fs.existsSync(f));
  if (!extracts.length) {
    console.log(`skipped: no OpenStreetMap extract in ${dataDir}`);
    process.exit(SKIP);
  }
  fs.mkdirSync(outDir, { recursive: true });
  const failures = [];
  const seen = new Set();
  for (const extract of extracts) await check(extract, failures, seen);
  console.log(`maneuver types read: ${[...seen].sort().join(", ")}`);
  for (const f of failures.slice(0, 30)) console.log(f);
  console.log(`${failures.length ? "FAILED" : "passed"}: ${failures.length} steps without a sensible sentence`);
  process.exit(failures.length ? 1 : 0);
})().catch((e) => {
  console.log(e.stack || String(e));
  process.exit(1);
});
