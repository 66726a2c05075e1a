// The page: the chosen logs and the controls go to the worker (worker.js), which converts
// them with the conversion core; what comes back is shown per log, with its document's link,
// its summary, its notes or its error, and a drawing of its track.
"use strict";

const kControls = ["format", "name", "line-color", "line-width", "utc-offset", "split-gap",
                   "split-distance", "simplify", "marks", "animate", "skip-bad-lines", "merge"];
// The merged document's colours of the logs' lines (document/merged_document.h), drawn so.
const kMergedColors = ["#e6194b", "#3cb44b", "#4363d8", "#f58231", "#911eb4", "#42d4f4",
                       "#f032e6", "#ffe119"];
const kLineColor = "#0b57a4";

const workerUrl = URL.createObjectURL(
    new Blob([document.getElementById("worker-source").textContent], {type: "text/javascript"}));

let worker = null;
let busy = false;
let run = 0;
let files = [];
let links = [];  // the object URLs of the documents shown, let go when they are replaced
// Each chosen log's article, in the logs' order (two logs may have one name: the command line
// refuses the second's output, and the page shows that beside it).
let articles = [];

function startWorker() {
    worker = new Worker(workerUrl);
    worker.onmessage = (event) => received(event.data);
    worker.onerror = (event) => {
        busy = false;
        status(`The converter stopped: ${event.message}`);
    };
}

function controlsText() {
    const lines = [];
    for (const name of kControls) {
        const control = document.getElementById(name);
        const value = control.type === "checkbox" ? (control.checked ? "on" : "")
                                                  : control.value.trim();
        lines.push(`${name}=${value}`);
    }
    return lines.join("\n");
}

function status(text) {
    document.getElementById("status").textContent = text;
}

function showRefusals(refusals) {
    for (const name of kControls) {
        const words = refusals[name] || "";
        document.getElementById(`${name}-refusal`).textContent = words;
        const control = document.getElementById(name);
        if (words)
            control.setAttribute("aria-invalid", "true");
        else
            control.removeAttribute("aria-invalid");
    }
}

function letLinksGo() {
    for (const url of links)
        URL.revokeObjectURL(url);
    links = [];
}

function element(tag, attributes = {}, text = "") {
    const e = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes))
        e.setAttribute(name, value);
    if (text)
        e.textContent = text;
    return e;
}

function clearResults() {
    letLinksGo();
    articles = [];
    document.getElementById("logs-out").replaceChildren();
    const all = document.getElementById("all");
    all.replaceChildren();
    all.hidden = true;
}

function convert() {
    const controls = controlsText();
    if (files.length === 0) {
        if (!busy)
            worker.postMessage({type: "check", run: ++run, controls});
        return;
    }
    if (busy) {  // a run with the old values is of no use any more
        worker.terminate();
        startWorker();
    }
    busy = true;
    ++run;
    document.body.dataset.started = String(run);
    clearResults();
    const out = document.getElementById("logs-out");
    for (const file of files) {
        const article = element("article", {class: "log"});
        const title = element("h3", {}, file.name);
        const bar = element("progress", {max: String(file.size || 1), value: "0",
                                         "aria-label": `Reading ${file.name}`});
        article.append(title, bar);
        out.append(article);
        articles.push({name: file.name, article, bar});
    }
    status(`Converting ${files.length === 1 ? "1 log" : `${files.length} logs`}…`);
    worker.postMessage({type: "convert", run, controls, files, zip: true});
}

function link(blob, name) {
    const url = URL.createObjectURL(blob);
    links.push(url);
    return element("a", {href: url, download: name, class: "download"}, `Download ${name}`);
}

function converted(answer, outputs) {
    showRefusals(answer.refusals);
    if (Object.keys(answer.refusals).length !== 0) {
        clearResults();
        status("Nothing was converted: a value is refused beside its control.");
        return;
    }
    const blobs = new Map(outputs.map((o) => [o.name, o.blob]));
    const merged = document.getElementById("merge").checked;
    let failed = 0;
    answer.logs.forEach((log, index) => {
        const parts = articles[index];
        if (!parts || parts.done)
            return;
        parts.done = true;
        parts.bar.value = parts.bar.max;
        if (log.error) {
            ++failed;
            parts.article.append(element("p", {class: "error", role: "alert"}, log.error));
            return;
        }
        if (!merged && blobs.has(log.output)) {
            const paragraph = element("p");
            paragraph.append(link(blobs.get(log.output), log.output));
            parts.article.append(paragraph);
        }
        if (log.notes.length) {
            const list = element("ul", {class: "notes"});
            for (const note of log.notes)
                list.append(element("li", {}, note));
            parts.article.append(list);
        }
    });
    const all = document.getElementById("all");
    if (merged && outputs.length === 1) {
        all.append(link(outputs[0].blob, outputs[0].name));
        all.hidden = false;
    } else if (merged && answer.documentError) {
        all.append(element("span", {class: "error", role: "alert"},
                           `${answer.logs[0].output}: ${answer.documentError}`));
        all.hidden = false;
    } else if (outputs.length > 1) {
        all.append(link(zipOf(outputs), "trelvar2kml.zip"));
        all.hidden = false;
    }
    performance.mark("trelvar-linked");
    const done = answer.logs.length - failed;
    status(`Converted ${done} of ${answer.logs.length} ${answer.logs.length === 1 ? "log" : "logs"}` +
           (failed ? `; ${failed} failed.` : "."));
}

// The ZIP archive of the documents, stored as they are (the worker gave each one's CRC-32).
function zipOf(outputs) {
    const parts = [];
    const directory = [];
    let offset = 0;
    const encoder = new TextEncoder();
    const header = (size) => {
        const bytes = new Uint8Array(size);
        return [bytes, new DataView(bytes.buffer)];
    };
    for (const output of outputs) {
        const name = encoder.encode(output.name);
        const size = output.blob.size;
        const [local, l] = header(30);
        l.setUint32(0, 0x04034b50, true);
        l.setUint16(4, 10, true);
        l.setUint16(6, 0x0800, true);  // the name is UTF-8
        l.setUint32(14, output.crc, true);
        l.setUint32(18, size, true);
        l.setUint32(22, size, true);
        l.setUint16(26, name.length, true);
        parts.push(local, name, output.blob);
        const [central, c] = header(46);
        c.setUint32(0, 0x02014b50, true);
        c.setUint16(4, 20, true);
        c.setUint16(6, 10, true);
        c.setUint16(8, 0x0800, true);
        c.setUint32(16, output.crc, true);
        c.setUint32(20, size, true);
        c.setUint32(24, size, true);
        c.setUint16(28, name.length, true);
        c.setUint32(42, offset, true);
        directory.push(central, name);
        offset += 30 + name.length + size;
    }
    let directorySize = 0;
    for (const part of directory)
        directorySize += part.length;
    const [end, e] = header(22);
    e.setUint32(0, 0x06054b50, true);
    e.setUint16(8, outputs.length, true);
    e.setUint16(10, outputs.length, true);
    e.setUint32(12, directorySize, true);
    e.setUint32(16, offset, true);
    return new Blob([...parts, ...directory, end], {type: "application/zip"});
}

// The track drawn north up on a plain background: each segment a line of its own, the start
// a circle and the end a square, and a scale bar.
function draw(index, points) {
    const parts = articles[index];
    const name = parts ? parts.name : "";
    if (!parts || points.length === 0)
        return;
    const count = points.length / 3;
    let south = Infinity, north = -Infinity, west = Infinity, east = -Infinity;
    for (let i = 0; i < points.length; i += 3) {
        south = Math.min(south, points[i]);
        north = Math.max(north, points[i]);
        west = Math.min(west, points[i + 1]);
        east = Math.max(east, points[i + 1]);
    }
    // As wide as the log's box allows, up to 640 pixels, so that its text stays readable on a
    // phone; drawn at the screen's own resolution.
    const ratio = window.devicePixelRatio || 1;
    const shown = Math.max(240, Math.min(640, parts.article.clientWidth - 34));
    const width = Math.round(shown * ratio), height = Math.round(shown * 0.625 * ratio);
    const margin = 24 * ratio;
    // East-west degrees are shorter away from the equator: the middle latitude's scale.
    const shrink = Math.max(Math.cos((south + north) / 2 * Math.PI / 180), 0.01);
    const spanX = Math.max((east - west) * shrink, 1e-9);
    const spanY = Math.max(north - south, 1e-9);
    const scale = Math.min((width - 2 * margin) / spanX, (height - 2 * margin) / spanY);
    const left = (width - spanX * scale) / 2;
    const top = (height - spanY * scale) / 2;
    const x = (longitude) => left + (longitude - west) * shrink * scale;
    const y = (latitude) => top + (north - latitude) * scale;
    const canvas = element("canvas", {width: String(width), height: String(height), role: "img"});
    canvas.style.width = `${shown}px`;
    canvas.dataset.projection = JSON.stringify({west, north, shrink, scale, left, top});
    const context = canvas.getContext("2d");
    context.fillStyle = "#fbfbf8";
    context.fillRect(0, 0, width, height);
    const color = lineColor(name);
    context.strokeStyle = color;
    context.lineWidth = 3 * ratio;
    context.lineJoin = "round";
    context.lineCap = "round";
    // A point less than a pixel from the last one drawn adds nothing to see: each segment's
    // first and last points and those a pixel apart are drawn. The line is stroked a few
    // hundred points at a time: the browser strokes one path that crosses itself thousands of
    // times in seconds, the same pieces one by one at once.
    let segments = 0;
    let lastX = 0, lastY = 0;
    let inPath = 0;
    context.beginPath();
    for (let i = 0; i < points.length; i += 3) {
        const px = x(points[i + 1]), py = y(points[i]);
        const starts = points[i + 2] === 1;
        const ends = i + 3 >= points.length || points[i + 5] === 1;
        if (starts) {
            ++segments;
            context.moveTo(px, py);
            context.lineTo(px, py);  // a segment of one point shows as a dot
        } else if (ends || Math.abs(px - lastX) >= ratio || Math.abs(py - lastY) >= ratio) {
            context.lineTo(px, py);
        } else {
            continue;
        }
        lastX = px;
        lastY = py;
        if (++inPath === 256) {
            context.stroke();
            context.beginPath();
            context.moveTo(px, py);
            inPath = 0;
        }
    }
    context.stroke();
    const mark = (i, fill, square) => {
        context.fillStyle = fill;
        context.strokeStyle = "#000";
        context.lineWidth = 1.5 * ratio;
        context.beginPath();
        const cx = x(points[i + 1]), cy = y(points[i]);
        if (square)
            context.rect(cx - 6 * ratio, cy - 6 * ratio, 12 * ratio, 12 * ratio);
        else
            context.arc(cx, cy, 7 * ratio, 0, 2 * Math.PI);
        context.fill();
        context.stroke();
    };
    mark(0, "#2e9d3a", false);
    mark(points.length - 3, "#d32f2f", true);
    // The scale bar: the roundest length within a quarter of the width.
    const metresPerPixel = 6371008.8 * Math.PI / 180 / scale;
    let bar = 1;
    for (const step of [1, 2, 5]) {
        for (let power = 0; power < 8; ++power) {
            const length = step * 10 ** power;
            if (length / metresPerPixel <= width / 4 && length > bar)
                bar = length;
        }
    }
    const barPixels = bar / metresPerPixel;
    // On a patch of the background, so that no line runs through the bar's text.
    context.fillStyle = "rgba(251, 251, 248, 0.85)";
    context.fillRect(margin - 4 * ratio, height - 38 * ratio, barPixels + 8 * ratio, 32 * ratio);
    context.fillStyle = "#1b1b1b";
    context.fillRect(margin, height - 14 * ratio, barPixels, 4 * ratio);
    context.font = `${14 * ratio}px sans-serif`;
    const barText = bar >= 1000 ? `${bar / 1000} km` : `${bar} m`;
    context.fillText(barText, margin, height - 20 * ratio);
    context.fillText("N ↑", width - margin - 26 * ratio, margin);
    const segmentText = segments === 1 ? "1 segment" : `${segments} segments`;
    canvas.setAttribute("aria-label",
        `Drawing of the track of ${name}: ${segmentText}, start and end marked, ` +
        `scale bar ${barText}`);
    canvas.dataset.segments = String(segments);
    canvas.dataset.color = color;
    parts.article.append(canvas, element("p", {class: "legend"},
        `North up. ${segmentText}; start: green circle, end: red square; ` +
        `scale bar ${barText}. ${count} points drawn.`));
}

function lineColor(name) {
    const typed = document.getElementById("line-color").value.trim();
    if (/^[0-9a-fA-F]{6}([0-9a-fA-F]{2})?$/.test(typed))
        return `#${typed.slice(0, 6).toLowerCase()}`;
    if (document.getElementById("merge").checked)
        return kMergedColors[articles.findIndex((a) => a.name === name) % kMergedColors.length];
    return kLineColor;
}

function received(message) {
    if (message.type === "ready") {
        performance.mark("trelvar-worker-ready");  // for the benchmark
        return;
    }
    if (message.run !== run)
        return;  // of a run that was replaced
    if (message.type === "checked") {
        showRefusals(message.answer.refusals);
    } else if (message.type === "progress") {
        for (const parts of articles) {
            if (parts.name === message.name && !parts.done) {
                parts.bar.max = message.size || 1;
                parts.bar.value = message.read;
            }
        }
    } else if (message.type === "converted") {
        converted(message.answer, message.outputs);
    } else if (message.type === "summary") {
        const parts = articles[message.index];
        if (parts && message.summary) {
            const line = element("p", {class: "summary"}, message.summary);
            // Before the notes and the drawing, where the command line prints it after them.
            const link = parts.article.querySelector("a.download")?.parentElement;
            if (link)
                link.after(line);
            else
                parts.bar.after(line);
        }
    } else if (message.type === "drawing") {
        draw(message.index, message.points);
    } else if (message.type === "done") {
        busy = false;
        document.body.dataset.run = String(run);
    }
}

function choose(list) {
    performance.mark("trelvar-chosen");  // for the benchmark: from here to the links
    files = Array.from(list);
    document.getElementById("chosen").textContent = files.length === 0 ? "" :
        `Chosen: ${files.map((f) => f.name).join(", ")}`;
    convert();
}

startWorker();
document.getElementById("logs").addEventListener("change", (event) => {
    choose(event.target.files);
    // Emptied, so that choosing the same logs again (changed since) converts them again.
    event.target.value = "";
});
const drop = document.getElementById("drop");
drop.addEventListener("dragover", (event) => {
    event.preventDefault();
    drop.classList.add("over");
});
drop.addEventListener("dragleave", () => drop.classList.remove("over"));
drop.addEventListener("drop", (event) => {
    event.preventDefault();
    drop.classList.remove("over");
    choose(event.dataTransfer.files);
});
// A log dropped anywhere else is not opened by the browser in place of the page.
window.addEventListener("dragover", (event) => event.preventDefault());
window.addEventListener("drop", (event) => event.preventDefault());
const form = document.getElementById("controls");
form.addEventListener("change", convert);
form.addEventListener("submit", (event) => {
    event.preventDefault();
    convert();
});
document.body.dataset.ready = "true";
