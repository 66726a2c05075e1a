// The web page's figures in headless Chromium, each paired in one run (PAIRS rounds after one
// unmeasured round; medians, and the median of the rounds' ratios), from choosing the file to
// the document's link being ready (the page's performance marks):
//   - a log of FORMAT_POINTS points to KML, against a worker that only reads the same file
//     in 16 MiB chunks with FileReaderSync, and against the native command line;
//   - the same log to KMZ, against `gzip -6` of its KML;
//   - the page opened from the disk until it is interactive and until its worker is ready,
//     and the page's size;
//   - the worker's WebAssembly memory and JavaScript heap after PLAY_SMALL and after
//     PLAY_LARGE points.
// Usage: node bench/web_bench.mjs (settings from the environment, as bench/run.sh passes them:
// PAGE, CLI, MAKE_LOG, DATA, PAIRS, FORMAT_POINTS, PLAY_SMALL, PLAY_LARGE).
import {execFileSync, spawnSync} from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {createRequire} from "node:module";
import {fileURLToPath, pathToFileURL} from "node:url";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const require = createRequire(path.join(ROOT, "tests/web/package.json"));
const puppeteer = require("puppeteer-core");

const PAGE = process.env.PAGE || path.join(ROOT, "build-web/trelvar2kml.html");
const CLI = process.env.CLI || path.join(ROOT, "build/bin/trelvar2kml-cli");
const MAKE_LOG = process.env.MAKE_LOG || path.join(ROOT, "build/bin/make_track_log");
const DATA = process.env.DATA || path.join(ROOT, "bench/data");
const PAIRS = Number(process.env.PAIRS || 15);
const POINTS = Number(process.env.FORMAT_POINTS || 1000000);
const SMALL = Number(process.env.PLAY_SMALL || 100000);
const LARGE = Number(process.env.PLAY_LARGE || 10000000);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];

function logOf(points) {
    const file = path.join(DATA, `web-${points}.log`);
    if (!fs.existsSync(file)) {
        fs.mkdirSync(DATA, {recursive: true});
        const out = fs.openSync(file, "w");
        execFileSync(MAKE_LOG, [String(points)], {stdio: ["ignore", out, "inherit"]});
        fs.closeSync(out);
    }
    return file;
}

function seconds(command, args, options = {}) {
    const start = process.hrtime.bigint();
    const result = spawnSync(command, args, {stdio: "ignore", ...options});
    if (result.status !== 0)
        throw new Error(`${command} failed`);
    return Number(process.hrtime.bigint() - start) / 1e9;
}

const profile = fs.mkdtempSync(path.join(os.tmpdir(), "trelvar-bench-"));
const flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               `--user-data-dir=${profile}`];
if (process.getuid && process.getuid() === 0)
    flags.push("--no-sandbox");
const browser = await puppeteer.launch({executablePath: "/usr/bin/chromium", headless: true,
                                        args: flags});

async function openPage() {
    const page = await browser.newPage();
    await page.goto(pathToFileURL(PAGE).href);
    await page.waitForFunction(() => performance.getEntriesByName("trelvar-worker-ready").length);
    // The reading alone: a worker of the bench's own that reads the file and nothing else.
    await page.evaluate(() => {
        const input = document.createElement("input");
        input.type = "file";
        input.id = "bench-file";
        document.body.append(input);
        const source = `onmessage = (event) => {
            const file = event.data;
            const reader = new FileReaderSync();
            let bytes = 0;
            for (let at = 0; at < file.size; at += 16 * 1024 * 1024)
                bytes += reader.readAsArrayBuffer(file.slice(at, at + 16 * 1024 * 1024)).byteLength;
            postMessage(bytes);
        };`;
        window.benchReader = new Worker(URL.createObjectURL(new Blob([source])));
    });
    return page;
}

// From choosing the log to its link, in seconds.
async function convert(page, log, format) {
    await page.select("#format", format);
    await page.waitForFunction(() => (document.body.dataset.started || "0") ===
                                     (document.body.dataset.run || "0"));
    await page.evaluate(() => performance.clearMarks());
    const before = await page.$eval("body", (b) => Number(b.dataset.run || 0));
    await (await page.$("#logs")).uploadFile(log);
    await page.waitForFunction(() => performance.getEntriesByName("trelvar-linked").length,
                               {timeout: 0, polling: 5});
    const time = await page.evaluate(() => performance.measure("t", "trelvar-chosen", "trelvar-linked").duration);
    // The drawing's reading comes after the link; the next round waits for it.
    await page.waitForFunction((n) => Number(document.body.dataset.run || 0) > n, {timeout: 0}, before);
    return time / 1000;
}

async function readOnly(page, log) {
    await (await page.$("#bench-file")).uploadFile(log);
    const time = await page.evaluate(() => new Promise((resolve) => {
        const file = document.getElementById("bench-file").files[0];
        const start = performance.now();
        window.benchReader.onmessage = () => resolve(performance.now() - start);
        window.benchReader.postMessage(file);
    }));
    return time / 1000;
}

async function workerMemory(page) {
    // The page's own worker is the one that holds the core; the bench's reader holds none.
    const usage = [];
    for (const w of page.workers()) {
        const wasm = await w.evaluate(() => typeof Module === "object" && Module.HEAPU8
                                            ? Module.HEAPU8.length : -1).catch(() => -1);
        if (wasm < 0)
            continue;
        const heap = await w.client.send("Runtime.getHeapUsage");
        usage.push({wasm, heap: heap.usedSize});
    }
    return usage[0];
}

const rows = [];
const row = (figure, measured, goal, ok) => rows.push({figure, measured, goal, ok});

// The KML and the KMZ of the log, each round: page KML, reading alone, the command line, page
// KMZ, gzip -6.
{
    const log = logOf(POINTS);
    const page = await openPage();
    const kml = path.join(DATA, "web-track.kml");
    execFileSync(CLI, ["-f", "-o", kml, log]);
    const times = {kml: [], read: [], cli: [], kmz: [], gzip: []};
    for (let round = 0; round <= PAIRS; ++round) {
        const t = {
            kml: await convert(page, log, "kml"),
            read: await readOnly(page, log),
            cli: seconds(CLI, ["-f", "-o", path.join(DATA, "web-cli.kml"), log]),
            kmz: await convert(page, log, "kmz"),
            gzip: seconds("sh", ["-c", `gzip -6 -c "${kml}" > "${path.join(DATA, "web-gzip.gz")}"`]),
        };
        if (round === 0)
            continue;  // unmeasured
        for (const [k, v] of Object.entries(t))
            times[k].push(v);
    }
    const ratio = (a, b) => median(times[a].map((v, i) => v / times[b][i]));
    const s = (k) => `${median(times[k]).toFixed(3)} s`;
    const mb = (fs.statSync(log).size / 1048576).toFixed(1);
    row(`${POINTS} points (${mb} MB) to KML, page / reading alone`,
        `${s("kml")} / ${s("read")} = ${ratio("kml", "read").toFixed(2)}x`, "<= 2x",
        ratio("kml", "read") <= 2);
    row(`${POINTS} points to KML, page / native command line`,
        `${s("kml")} / ${s("cli")} = ${ratio("kml", "cli").toFixed(2)}x`, "<= 8x",
        ratio("kml", "cli") <= 8);
    row(`${POINTS} points to KMZ, page / gzip -6 of its KML`,
        `${s("kmz")} / ${s("gzip")} = ${ratio("kmz", "gzip").toFixed(2)}x`, "<= 1.5x",
        ratio("kmz", "gzip") <= 1.5);
    await page.close();
}

// Opened from the disk: interactive (its script has run) and its worker ready.
{
    const interactive = [], ready = [];
    for (let round = 0; round <= PAIRS; ++round) {
        const page = await browser.newPage();
        await page.goto(pathToFileURL(PAGE).href);
        await page.waitForFunction(() => performance.getEntriesByName("trelvar-worker-ready").length);
        const t = await page.evaluate(() => ({
            interactive: performance.getEntriesByType("navigation")[0].domInteractive,
            ready: performance.getEntriesByName("trelvar-worker-ready")[0].startTime,
        }));
        await page.close();
        if (round === 0)
            continue;
        interactive.push(t.interactive);
        ready.push(t.ready);
    }
    row("the page from the disk: interactive / its converter ready",
        `${median(interactive).toFixed(0)} ms / ${median(ready).toFixed(0)} ms`, "<= 1000 ms",
        median(ready) <= 1000);
    const size = fs.statSync(PAGE).size;
    row("the page's size", `${(size / 1048576).toFixed(2)} MB`, "<= 1.5 MB", size <= 1.5 * 1048576);
}

// Memory: the worker after a small log and after a large one, each in a fresh page.
{
    const memory = [];
    for (const points of [SMALL, LARGE]) {
        const log = logOf(points);
        const page = await openPage();
        await convert(page, log, "kml");
        memory.push(await workerMemory(page));
        await page.close();
    }
    const mib = (b) => (b / 1048576).toFixed(1);
    const growth = (memory[1].wasm + memory[1].heap) - (memory[0].wasm + memory[0].heap);
    row(`worker memory, ${SMALL} -> ${LARGE} points (WebAssembly + JS heap)`,
        `${mib(memory[0].wasm)}+${mib(memory[0].heap)} -> ${mib(memory[1].wasm)}+${mib(memory[1].heap)} MiB: +${mib(growth)} MiB`,
        "<= +64 MiB", growth <= 64 * 1048576);
}

await browser.close();
fs.rmSync(profile, {recursive: true, force: true});
console.log(`The web page in headless Chromium (${PAIRS} rounds; medians, ratios the median of the rounds'):`);
for (const r of rows)
    console.log(`${r.figure.padEnd(64)} ${r.measured.padEnd(40)} goal ${r.goal.padEnd(11)} ${r.ok ? "met" : "MISSED"}`);
