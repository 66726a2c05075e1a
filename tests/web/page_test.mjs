// The web page in headless Chromium, driven as a user drives it: logs chosen in the file
// input, options set in the controls, documents downloaded by their links. Every document is
// compared with the bytes the native command line writes for the same log and options; the
// summaries, notes, refusals and errors with its words. Then the drawing's pixels, the
// requests the page makes (none but its own file and its worker's Blob), a log of a million
// points with the progress bar advancing, and the page's accessibility.
//
// Usage: node tests/web/page_test.mjs --page PAGE --cli TRELVAR2KML_CLI --make-log MAKE_TRACK_LOG
// Chromium is the system's (/usr/bin/chromium, or chromium on PATH); nothing is downloaded.
import {execFileSync, spawnSync} from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {fileURLToPath, pathToFileURL} from "node:url";
import zlib from "node:zlib";

import puppeteer from "puppeteer-core";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const args = Object.fromEntries(
    process.argv.slice(2).reduce((pairs, a, i, all) => (i % 2 ? pairs : [...pairs, [a.replace(/^--/, ""), all[i + 1]]]), []));
const PAGE = path.resolve(args.page || path.join(ROOT, "build-web/trelvar2kml.html"));
const CLI = path.resolve(args.cli || path.join(ROOT, "build/bin/trelvar2kml-cli"));
const MAKE_LOG = path.resolve(args["make-log"] || path.join(ROOT, "build/bin/make_track_log"));
const PROGRAM = "trelvar2kml-cli";

const work = fs.mkdtempSync(path.join(os.tmpdir(), "trelvar-web-"));
const downloads = path.join(work, "downloads");
fs.mkdirSync(downloads);

let passed = 0;
let failed = 0;
const failures = [];

const verbose = process.env.VERBOSE === "1";

function step(text) {
    if (verbose)
        console.log(`.. ${text}`);
}

function check(name, ok, detail = "") {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        failures.push(name);
        console.log(`FAIL ${name}${detail ? `: ${detail}` : ""}`);
    }
}

// The logs every document is compared on: the example and the edge cases of the fuzzer's seeds.
const kLogs = [path.join(ROOT, "examples/day1.log"),
               ...fs.readdirSync(path.join(ROOT, "fuzz/corpus")).sort()
                   .map((name) => path.join(ROOT, "fuzz/corpus", name))];

function chromium() {
    for (const candidate of ["/usr/bin/chromium", ...(process.env.PATH || "").split(":")
                                 .map((dir) => path.join(dir, "chromium"))])
        if (fs.existsSync(candidate))
            return candidate;
    throw new Error("no chromium");
}

// The command line's documents and messages for logs copied into a folder of their own.
function runCli(options, logs, folder) {
    fs.rmSync(folder, {recursive: true, force: true});
    fs.mkdirSync(folder, {recursive: true});
    const names = [];
    for (const log of logs) {
        const name = path.basename(log);
        fs.copyFileSync(log, path.join(folder, name));
        fs.utimesSync(path.join(folder, name), fs.statSync(log).atime, fs.statSync(log).mtime);
        names.push(name);
    }
    const result = spawnSync(CLI, ["--summary", "-j", "1", ...options, ...names],
                             {cwd: folder, encoding: "utf8"});
    return {stderr: result.stderr, status: result.status};
}

// The command line's arguments for the page's controls.
function cliArguments(controls) {
    const out = [];
    for (const [name, value] of Object.entries(controls)) {
        if (value === true)
            out.push(`--${name}`);
        else if (value !== false && value !== "")
            out.push(`--${name}=${value}`);
    }
    return out;
}

function docKml(kmz) {
    // The archive's one entry, doc.kml, deflated; its sizes follow the data (a data
    // descriptor), so the central directory gives them.
    const end = kmz.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
    const directory = kmz.readUInt32LE(end + 16);
    const compressed = kmz.readUInt32LE(directory + 20);
    const nameLength = kmz.readUInt16LE(26);
    const extraLength = kmz.readUInt16LE(28);
    const start = 30 + nameLength + extraLength;
    return {name: kmz.subarray(30, 30 + nameLength).toString(),
            text: zlib.inflateRawSync(kmz.subarray(start, start + compressed))};
}

async function launch() {
    const profile = fs.mkdtempSync(path.join(work, "profile-"));
    // A fresh profile that lets a page download many files: the tests download every document,
    // where Chromium would otherwise hold back the downloads after the first few.
    fs.mkdirSync(path.join(profile, "Default"));
    fs.writeFileSync(path.join(profile, "Default", "Preferences"), JSON.stringify(
        {profile: {default_content_setting_values: {automatic_downloads: 1}},
         download: {prompt_for_download: false}}));
    const flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update",
                   "--disable-sync", `--user-data-dir=${profile}`];
    if (process.getuid && process.getuid() === 0)
        flags.push("--no-sandbox");
    return puppeteer.launch({executablePath: chromium(), headless: true, args: flags,
                             ignoreDefaultArgs: ["--disable-extensions"], pipe: true});
}

class Page {
    static async open(browser) {
        const p = new Page();
        p.page = await browser.newPage();
        p.requests = [];
        p.errors = [];
        p.page.on("request", (request) => p.requests.push(request.url()));
        p.page.on("pageerror", (error) => p.errors.push(error.message));
        p.page.on("console", (message) => {
            if (message.type() === "error")
                p.errors.push(message.text());
        });
        // Downloads are the browser's: its own session allows them and tells their progress.
        p.cdp = await browser.target().createCDPSession();
        await p.cdp.send("Browser.setDownloadBehavior", {behavior: "allow", downloadPath: downloads,
                                                           eventsEnabled: true});
        await p.page.goto(pathToFileURL(PAGE).href);
        await p.page.waitForSelector("body[data-ready]");
        p.run = 0;
        return p;
    }

    async runNumber() {
        return Number(await this.page.$eval("body", (b) => b.dataset.run || 0));
    }

    // Sets the controls as a user would: types into the text fields, picks the format,
    // ticks the boxes. Each change converts again, so the logs are chosen after.
    async setControls(controls) {
        step(`controls ${JSON.stringify(controls)}`);
        const all = {format: "kml", name: "", "line-color": "", "line-width": "", "utc-offset": "",
                     "split-gap": "", "split-distance": "", simplify: "", marks: false,
                     animate: false, "skip-bad-lines": false, merge: false, ...controls};
        for (const [name, value] of Object.entries(all)) {
            const kind = await this.page.$eval(`#${name}`, (e) => e.type);
            if (kind === "checkbox") {
                const checked = await this.page.$eval(`#${name}`, (e) => e.checked);
                if (checked !== value)
                    await this.page.click(`#${name}`);
            } else if (kind === "select-one") {
                await this.page.select(`#${name}`, value);
            } else {
                const current = await this.page.$eval(`#${name}`, (e) => e.value);
                if (current !== value) {
                    await this.page.click(`#${name}`, {clickCount: 3});
                    await this.page.keyboard.press("Backspace");
                    if (value)
                        await this.page.type(`#${name}`, value);
                    await this.page.keyboard.press("Tab");  // the change is told on leaving
                }
            }
        }
    }

    // Chooses the logs and waits until their run is over.
    async choose(logs) {
        step(`choose ${logs.length} logs`);
        await this.waitForIdle();
        const before = await this.runNumber();
        const input = await this.page.$("#logs");
        await input.uploadFile(...logs);
        step("chosen");
        await this.waitForRunAfter(before);
        step("converted");
    }

    async waitForRunAfter(before, timeout = 60000) {
        await this.page.waitForFunction((n) => Number(document.body.dataset.run || 0) > n,
                                        {timeout}, before);
    }

    // Until the last run the page started is over (a change of a control starts one).
    async waitForIdle() {
        await this.page.waitForFunction(
            () => (document.body.dataset.started || "0") === (document.body.dataset.run || "0"),
            {timeout: 60000});
    }

    // What each log's article shows.
    async results() {
        return this.page.$$eval(".log", (articles) => articles.map((a) => ({
            log: a.querySelector("h3").textContent,
            link: a.querySelector("a.download")?.getAttribute("download") || null,
            summary: a.querySelector(".summary")?.textContent || null,
            notes: Array.from(a.querySelectorAll(".notes li"), (li) => li.textContent),
            error: a.querySelector(".error")?.textContent || null,
        })));
    }

    // Downloads the document behind the link with that download name, as a click does.
    async download(name) {
        const target = path.join(downloads, name);
        fs.rmSync(target, {force: true});
        const done = new Promise((resolve) => {
            const listener = (event) => {
                step(`download event ${event.state} ${event.guid}`);
                if (event.state === "completed" || event.state === "canceled") {
                    this.cdp.off("Browser.downloadProgress", listener);
                    resolve(event.state);
                }
            };
            this.cdp.on("Browser.downloadProgress", listener);
        });
        step(`download ${name}`);
        const links = await this.page.$$("a[download]");
        let clicked = false;
        for (const link of links) {
            if (await link.evaluate((a) => a.getAttribute("download")) === name) {
                // From the keyboard, as a user gesture that no layout can move.
                await link.focus();
                await new Promise((resolve) => setTimeout(resolve, 300));
                await this.page.keyboard.press("Enter");
                clicked = true;
                break;
            }
        }
        if (!clicked)
            throw new Error(`no link to ${name}: ${await this.page.$eval("#results", (r) => r.innerText)}`);
        const state = await done;
        if (state !== "completed")
            throw new Error(`download of ${name}: ${state}`);
        return fs.readFileSync(target);
    }
}

// The CLI's messages about a log without the program's name and the log's before them.
function cliMessages(stderr, log) {
    const prefix = `${PROGRAM}: ${log}: `;
    return stderr.split("\n").filter((line) => line.startsWith(prefix))
        .map((line) => line.slice(prefix.length));
}

function cliSummary(stderr, log) {
    return stderr.split("\n").find((line) => line.startsWith(`${log} -> `)) || null;
}

const kOptionSets = [
    {},
    {format: "gpx"},
    {format: "kmz"},
    {animate: true},
    {simplify: "5m"},
    {"split-gap": "5m", "split-distance": "300m", marks: true},
    {format: "gpx", "split-gap": "2m", marks: true, "utc-offset": "+03:00"},
    {"skip-bad-lines": true, "line-color": "00ff0080", "line-width": "4", name: "Walk & <talk>"},
    {format: "kmz", animate: true, marks: true},
];

async function sameDocuments(page) {
    for (const controls of kOptionSets) {
        const label = JSON.stringify(controls);
        await page.setControls(controls);
        await page.choose(kLogs);
        const folder = path.join(work, "cli");
        const cli = runCli(cliArguments(controls), kLogs, folder);
        const results = await page.results();
        check(`${label}: one result per log`, results.length === kLogs.length);
        for (const result of results) {
            const expected = fs.readdirSync(folder).find((f) => f !== result.log &&
                path.parse(f).name === path.parse(result.log).name);
            const messages = cliMessages(cli.stderr, result.log);
            const notes = result.notes.filter((note) => !note.startsWith("(--skip-bad-lines"));
            check(`${label} ${result.log}: the notes in the command line's words`,
                  JSON.stringify(notes) === JSON.stringify(messages),
                  `${JSON.stringify(notes)} vs ${JSON.stringify(messages)}`);
            check(`${label} ${result.log}: the summary in the command line's words`,
                  result.summary === cliSummary(cli.stderr, result.log),
                  `${result.summary} vs ${cliSummary(cli.stderr, result.log)}`);
            if (!expected) {
                check(`${label} ${result.log}: no document where the command line writes none`,
                      result.link === null);
                continue;
            }
            check(`${label} ${result.log}: named as the command line names it`,
                  result.link === expected, `${result.link} vs ${expected}`);
            if (result.link !== expected)
                continue;
            const ours = await page.download(result.link);
            const theirs = fs.readFileSync(path.join(folder, expected));
            if (controls.format === "kmz") {
                const a = docKml(ours), b = docKml(theirs);
                check(`${label} ${result.log}: doc.kml the command line's bytes`,
                      a.name === "doc.kml" && a.text.equals(b.text));
                // The archive as a reader takes it: its CRC-32 (the page's own) and sizes hold.
                const tested = spawnSync("unzip", ["-tq", path.join(downloads, result.link)]);
                check(`${label} ${result.log}: unzip finds the archive sound`, tested.status === 0,
                      String(tested.stdout));
            } else {
                check(`${label} ${result.log}: the command line's bytes`, ours.equals(theirs),
                      `${ours.length} vs ${theirs.length} bytes`);
            }
        }
        // The hint of --skip-bad-lines once in the run, where the command line gives it.
        const hints = results.flatMap((r) => r.notes).filter((n) => n.startsWith("(--skip-bad-lines"));
        const cliHints = cli.stderr.split("\n").filter((l) => l.startsWith(`${PROGRAM}: (--skip-bad-lines`));
        check(`${label}: the hint of --skip-bad-lines as often as the command line gives it`,
              hints.length === cliHints.length &&
                  hints.every((h) => cliHints[0] === `${PROGRAM}: ${h}`),
              `${hints.length} vs ${cliHints.length}`);
        // Every document also in one archive.
        const zip = await page.download("trelvar2kml.zip");
        const listing = execFileSync("unzip", ["-Z1", path.join(downloads, "trelvar2kml.zip")],
                                     {encoding: "utf8"}).trim().split("\n").sort();
        const links = results.filter((r) => r.link).map((r) => r.link).sort();
        check(`${label}: the ZIP holds every document`,
              JSON.stringify(listing) === JSON.stringify(links) && zip.length > 0);
        const tested = spawnSync("unzip", ["-tq", path.join(downloads, "trelvar2kml.zip")]);
        check(`${label}: the ZIP's CRCs hold`, tested.status === 0, String(tested.stdout));
    }
}

async function mergedDocuments(page) {
    for (const controls of [{merge: true}, {merge: true, format: "gpx", marks: true},
                            {merge: true, format: "kmz", animate: true},
                            {merge: true, name: "Holiday", "split-gap": "5m"}]) {
        const label = JSON.stringify(controls);
        await page.setControls(controls);
        await page.choose(kLogs);
        const ext = controls.format || "kml";
        const output = `day1-merged.${ext}`;
        const {merge, ...rest} = controls;
        const folder = path.join(work, "cli-merge");
        runCli(["--merge", "-o", output, ...cliArguments(rest)], kLogs, folder);
        const ours = await page.download(output);
        const theirs = fs.readFileSync(path.join(folder, output));
        if (ext === "kmz")
            check(`${label}: the merged doc.kml is the command line's`,
                  docKml(ours).text.equals(docKml(theirs).text));
        else
            check(`${label}: the merged document is the command line's`, ours.equals(theirs),
                  `${ours.length} vs ${theirs.length}`);
    }
    await page.setControls({});
}

async function refusals(page) {
    const cases = [
        [{"split-gap": "5 minutes"}, "split-gap"],
        [{"split-distance": "far"}, "split-distance"],
        [{simplify: "-5m"}, "simplify"],
        [{"utc-offset": "3"}, "utc-offset"],
        [{"line-color": "red"}, "line-color"],
        [{"line-width": "wide"}, "line-width"],
        [{format: "gpx", animate: true}, "animate"],
        [{format: "gpx", "line-color": "ff0000"}, "line-color"],
    ];
    await page.setControls({});
    await page.choose([kLogs[0]]);
    for (const [controls, control] of cases) {
        const label = JSON.stringify(controls);
        const before = await page.runNumber();
        await page.setControls(controls);
        await page.waitForIdle();
        await page.page.waitForFunction((c) => document.getElementById(`${c}-refusal`).textContent,
                                        {timeout: 10000}, control).catch(() => {});
        const shown = await page.page.$eval(`#${control}-refusal`, (e) => e.textContent);
        const result = spawnSync(CLI, [...cliArguments(controls), "day1.log"],
                                 {cwd: path.join(ROOT, "examples"), encoding: "utf8"});
        const words = result.stderr.split("\n")[0].replace(`${PROGRAM}: `, "");
        check(`${label}: refused beside its control in the command line's words`,
              shown === words && result.status === 2, `"${shown}" vs "${words}"`);
        const links = await page.page.$$eval("a[download]", (a) => a.length);
        check(`${label}: nothing converts`, links === 0);
        const invalid = await page.page.$eval(`#${control}`, (e) => e.getAttribute("aria-invalid"));
        check(`${label}: the control is marked invalid`, invalid === "true");
    }
    await page.setControls({});
}

async function failures_(page) {
    // Outputs that would share a name, a line past the limit, and a log changed after it was
    // chosen: each told beside its log in the command line's words, the others converted.
    const folder = path.join(work, "odd");
    fs.mkdirSync(folder, {recursive: true});
    fs.copyFileSync(kLogs[0], path.join(folder, "day1.log"));
    fs.copyFileSync(kLogs[0], path.join(folder, "day1.txt"));
    const long = path.join(folder, "long.log");
    fs.writeFileSync(long, "55.7 " + "3".repeat(17 * 1024 * 1024) + " 2008-06-01 12:00:00\n");
    const logs = [path.join(folder, "day1.log"), path.join(folder, "day1.txt"), long];
    await page.setControls({});
    await page.choose(logs);
    const cli = runCli([], logs, path.join(work, "cli-odd"));
    const results = await page.results();
    for (const result of results) {
        const messages = cliMessages(cli.stderr, result.log);
        if (result.error)
            check(`${result.log}: its error in the command line's words`,
                  messages.includes(result.error), `"${result.error}" vs ${JSON.stringify(messages)}`);
        else
            check(`${result.log}: converted beside the others' failures`, result.link !== null);
    }
    check("a shared output name and an overlong line are refused",
          results.filter((r) => r.error).length === 2);
    // Two logs of one name from two folders: their documents would share a name among the
    // downloads, and the second is refused in the words the command line gives day1.txt above.
    const other = path.join(work, "other");
    fs.mkdirSync(other, {recursive: true});
    fs.copyFileSync(path.join(ROOT, "fuzz/corpus/typical.log"), path.join(other, "day1.log"));
    await page.choose([path.join(folder, "day1.log"), path.join(other, "day1.log")]);
    const twins = await page.results();
    const shared = cliMessages(cli.stderr, "day1.txt")[0];
    check("two logs of one name: the first converts, the second is refused beside it",
          twins.length === 2 && twins[0].link === "day1.kml" && !twins[0].error &&
          twins[1].error === shared && twins[1].link === null, JSON.stringify(twins));

    // The file changes on the disk after it was chosen: the browser refuses to read it when the
    // next change of a control converts it again.
    const changing = path.join(folder, "changing.log");
    fs.copyFileSync(kLogs[0], changing);
    await page.choose([changing, path.join(folder, "day1.log")]);
    fs.appendFileSync(changing, "55.7 37.6 2008-06-01 13:00:00\n");
    const future = new Date(Date.now() + 5000);
    fs.utimesSync(changing, future, future);
    const before = await page.runNumber();
    await page.setControls({format: "gpx"});
    await page.waitForRunAfter(before);
    const after = await page.results();
    const changed = after.find((r) => r.log === "changing.log");
    check("a log changed on the disk is told beside it",
          changed && /^File access denied \(the browser refuses to read it/.test(changed.error || ""),
          JSON.stringify(changed));
    check("the other log still converts", after.find((r) => r.log === "day1.log")?.link === "day1.gpx");
    await page.setControls({});
}

function logPoints(file) {
    // The points as the log gives them, for the drawing: latitude and longitude of each line
    // that has both as plain numbers.
    const points = [];
    for (const line of fs.readFileSync(file, "latin1").split("\n")) {
        const [lat, lon] = line.trim().split(" ");
        if (/^-?\d+(\.\d+)?$/.test(lat || "") && /^-?\d+(\.\d+)?$/.test(lon || ""))
            points.push([Number(lat), Number(lon)]);
    }
    return points;
}

async function drawing(page) {
    await page.setControls({"line-color": "c01080"});
    await page.choose([kLogs[0]]);
    await page.page.waitForSelector(".log canvas");
    const {projection, pixels, width} = await page.page.$eval(".log canvas", (canvas) => ({
        projection: JSON.parse(canvas.dataset.projection),
        width: canvas.width,
        pixels: Array.from(canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data),
    }));
    const points = logPoints(kLogs[0]);
    let onLine = 0;
    // The ends carry their marks; the points between lie on the line.
    const inner = points.slice(1, -1);
    for (const [lat, lon] of inner) {
        const x = Math.round(projection.left + (lon - projection.west) * projection.shrink * projection.scale);
        const y = Math.round(projection.top + (projection.north - lat) * projection.scale);
        const at = (y * width + x) * 4;
        const [r, g, b] = pixels.slice(at, at + 3);
        if (Math.abs(r - 0xc0) < 24 && Math.abs(g - 0x10) < 24 && Math.abs(b - 0x80) < 24)
            ++onLine;
    }
    check("the drawing shows the line's colour along the projected points",
          inner.length > 10 && onLine >= inner.length * 0.9, `${onLine} of ${inner.length}`);
    const background = pixels.filter((_, i) => i % 4 === 0).length;
    let lineColoured = 0;
    for (let i = 0; i < pixels.length; i += 4)
        if (Math.abs(pixels[i] - 0xc0) < 24 && Math.abs(pixels[i + 1] - 0x10) < 24 &&
            Math.abs(pixels[i + 2] - 0x80) < 24)
            ++lineColoured;
    check("the line is a line, not the whole drawing", lineColoured < background * 0.2);
    const label = await page.page.$eval(".log canvas", (c) => c.getAttribute("aria-label"));
    check("the drawing says what it shows", /1 segment, start and end marked, scale bar \d+ (m|km)/.test(label), label);
    await page.setControls({"split-gap": "1s"});
    await page.page.waitForSelector(".log canvas");
    const segments = await page.page.$eval(".log canvas", (c) => Number(c.dataset.segments));
    check("the drawing splits the track where the document does", segments > 1, String(segments));
    await page.setControls({});
}

async function bigLog(page) {
    const big = path.join(work, "million.log");
    fs.writeFileSync(big, execFileSync(MAKE_LOG, ["1000000"], {maxBuffer: 1 << 30}));
    await page.waitForIdle();
    const before = await page.runNumber();
    // The page's own clock: a timer that should tick every 20 ms notes the longest wait
    // between its ticks and the progress bar's values while the log converts.
    await page.page.evaluate(() => {
        window.watch = {longest: 0, seen: new Set(), last: performance.now()};
        window.watch.timer = setInterval(() => {
            const now = performance.now();
            window.watch.longest = Math.max(window.watch.longest, now - window.watch.last);
            window.watch.last = now;
            const bar = document.querySelector(".log progress");
            if (bar)
                window.watch.seen.add(bar.value / bar.max);
        }, 20);
    });
    const input = await page.page.$("#logs");
    await input.uploadFile(big);
    await page.waitForRunAfter(before);
    const {seenValues, slowest} = await page.page.evaluate(() => {
        clearInterval(window.watch.timer);
        return {seenValues: [...window.watch.seen], slowest: window.watch.longest};
    });
    const seen = new Set(seenValues);
    const between = [...seen].filter((v) => v > 0 && v < 1);
    check("a million points: the progress bar advances while it runs", between.length >= 3,
          JSON.stringify([...seen].slice(0, 10)));
    check("a million points: the page answers at once meanwhile", slowest < 500,
          `a timer waited ${slowest.toFixed(0)} ms`);
    const result = (await page.results())[0];
    const cli = runCli([], [big], path.join(work, "cli-big"));
    check("a million points: the command line's summary", result.summary === cliSummary(cli.stderr, "million.log"));
    const ours = await page.download("million.kml");
    check("a million points: the command line's bytes",
          ours.equals(fs.readFileSync(path.join(work, "cli-big", "million.kml"))));
    // Its KMZ spans many of the deflater's chunks, each with its CRC-32 combined with the
    // ones before it.
    await page.setControls({format: "kmz"});
    await page.waitForIdle();
    const kmz = await page.download("million.kmz");
    const tested = spawnSync("unzip", ["-tq", path.join(downloads, "million.kmz")]);
    check("a million points: the KMZ archive is sound", tested.status === 0, String(tested.stdout));
    check("a million points: its doc.kml is the command line's KML",
          docKml(kmz).text.equals(fs.readFileSync(path.join(work, "cli-big", "million.kml"))));
    await page.setControls({});
    fs.rmSync(path.join(work, "cli-big"), {recursive: true, force: true});
    fs.rmSync(path.join(downloads, "million.kml"), {force: true});
    fs.rmSync(path.join(downloads, "million.kmz"), {force: true});
}

async function privacy(page) {
    const own = pathToFileURL(PAGE).href;
    const others = page.requests.filter((url) => url !== own && !url.startsWith("blob:null/"));
    check("no request leaves the page", others.length === 0, others.slice(0, 5).join(" "));
    check("no error on the page", page.errors.length === 0, page.errors.slice(0, 3).join(" | "));
    const policy = await page.page.$eval('meta[http-equiv="Content-Security-Policy"]', (m) => m.content);
    check("the security policy forbids connections", /connect-src 'none'/.test(policy) &&
          /default-src 'none'/.test(policy), policy);
    // A data: URL would be read without the policy, and no request leaves for it either way.
    const refused = await page.page.evaluate(async () => {
        try {
            await fetch("data:text/plain,x");
            return false;
        } catch (e) {
            return true;
        }
    });
    check("a connection from the page is refused", refused);
    // The worker holds the policy it was started under: it cannot connect either.
    const workers = page.page.workers();
    const fromWorker = await Promise.all(workers.map((w) => w.evaluate(async () => {
        try {
            await fetch("data:text/plain,x");
            return false;
        } catch (e) {
            return true;
        }
    })));
    check("a connection from the worker is refused",
          workers.length > 0 && fromWorker.every((r) => r), JSON.stringify(fromWorker));
    check("the page says so", /never leave this computer/.test(
        await page.page.$eval("#privacy", (p) => p.textContent)));
}

async function accessibility(browser) {
    const p = await Page.open(browser);
    const unlabelled = await p.page.$$eval("input, select", (controls) => controls
        .filter((c) => !document.querySelector(`label[for="${c.id}"]`)).map((c) => c.id));
    check("every control is labelled", unlabelled.length === 0, unlabelled.join(" "));
    // Tab goes through every control, the file input first.
    const reached = [];
    for (let i = 0; i < 16; ++i) {
        await p.page.keyboard.press("Tab");
        reached.push(await p.page.evaluate(() => document.activeElement.id));
    }
    const controls = await p.page.$$eval("input, select", (all) => all.map((c) => c.id));
    const missed = controls.filter((id) => !reached.includes(id));
    check("the keyboard reaches every control", missed.length === 0, missed.join(" "));
    // The keyboard alone: a space ticks a box, which converts again.
    await p.page.focus("#marks");
    await p.page.keyboard.press("Space");
    check("a space ticks a box", await p.page.$eval("#marks", (c) => c.checked));
    for (const [label, viewport] of [["200 % zoom", {width: 640, height: 400, deviceScaleFactor: 2}],
                                     ["a phone's width", {width: 360, height: 740, deviceScaleFactor: 3}]]) {
        await p.page.setViewport(viewport);
        await p.choose([kLogs[0]]);
        await p.page.waitForSelector(".log canvas");
        const wide = await p.page.evaluate(() => {
            const all = Array.from(document.querySelectorAll("body *"));
            return {page: document.documentElement.scrollWidth, view: document.documentElement.clientWidth,
                    over: all.filter((e) => e.getBoundingClientRect().right >
                                            document.documentElement.clientWidth + 1).map((e) => e.tagName + "#" + e.id)};
        });
        check(`${label}: nothing wider than the window`, wide.page <= wide.view && wide.over.length === 0,
              JSON.stringify(wide).slice(0, 300));
        const small = await p.page.evaluate(() => Array.from(document.querySelectorAll("label, p, li"))
            .filter((e) => e.offsetParent && parseFloat(getComputedStyle(e).fontSize) < 12).length);
        check(`${label}: the text stays readable`, small === 0, String(small));
    }
    await p.page.close();
}

const started = Date.now();
const browser = await launch();
try {
    const page = await Page.open(browser);
    await sameDocuments(page);
    await mergedDocuments(page);
    await refusals(page);
    await failures_(page);
    await drawing(page);
    await bigLog(page);
    await privacy(page);
    await accessibility(browser);
} catch (error) {
    check("the page's tests ran to their end", false, error.stack);
} finally {
    await browser.close();
    fs.rmSync(work, {recursive: true, force: true});
}
console.log(`web page: ${passed} passed, ${failed} failed (${((Date.now() - started) / 1000).toFixed(0)} s)`);
process.exit(failed === 0 ? 0 : 1);
