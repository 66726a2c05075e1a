// The page's worker: the conversion core (WebAssembly, trelvar_web.cpp) with the files it reads
// and writes. The logs are the File objects the page hands over, read in chunks with
// FileReaderSync; each document is collected as a Blob of parts and handed back whole. pako
// deflates the KMZ documents (zlib/zlib_web.cpp asks trelvarDeflate). This script is put
// together with pako and the core's script into one Blob by the page, which starts it from
// that Blob's URL: a page opened from the disk can start a worker no other way.
"use strict";

// Reading ahead this much at a time: FileReaderSync costs about as much per call as per
// megabyte, so the core's small reads are served from one large one.
const kReadAhead = 16 * 1024 * 1024;
// A document's bytes are gathered in a buffer of this size and added to its Blob whenever it is
// full, so that the worker holds no more than this of any document (the browser keeps a Blob's
// bytes itself); the Blob copies them, so the one buffer serves again.
const kFoldParts = 16 * 1024 * 1024;

let progress = null;  // (name, bytes read, size) for the logs the page chose

class ChosenFile {
    constructor(name, blob, chosen) {
        this.name = name;
        this.blob = blob;
        this.chosen = chosen;  // a log the user chose, whose reading the page shows
    }
}

const trelvarFiles = {
    table: new Map(),  // name: ChosenFile
    handles: new Map(),
    next: 1,
    reader: new FileReaderSync(),

    reset() {
        this.table.clear();
        this.handles.clear();
    },
    open(name) {
        const file = this.table.get(name);
        if (!file)
            return -1;
        const handle = this.next++;
        this.handles.set(handle, {file, position: 0, cache: null, cacheStart: 0, lastTold: -1});
        return handle;
    },
    read(handle, size) {
        const h = this.handles.get(handle);
        const blob = h.file.blob;
        if (h.position >= blob.size)
            return 0;
        let cache = h.cache;
        if (!cache || h.position < h.cacheStart || h.position >= h.cacheStart + cache.length) {
            try {
                const end = Math.min(blob.size, h.position + Math.max(kReadAhead, size));
                cache = new Uint8Array(this.reader.readAsArrayBuffer(blob.slice(h.position, end)));
            } catch (e) {
                return -2;  // the browser refuses: the file changed on the disk, or went
            }
            if (cache.length === 0)
                return -2;
            h.cache = cache;
            h.cacheStart = h.position;
        }
        const from = h.position - h.cacheStart;
        const bytes = cache.subarray(from, Math.min(cache.length, from + size));
        h.position += bytes.length;
        if (h.file.chosen && progress)
            progress(h.file.name, h.position, blob.size);
        return bytes;
    },
    seek(handle, offset) { this.handles.get(handle).position = offset; },
    position(handle) { return this.handles.get(handle).position; },
    size(handle) { return this.handles.get(handle).file.blob.size; },
    modified(handle) {
        const blob = this.handles.get(handle).file.blob;
        return blob.lastModified === undefined ? -1 : Math.floor(blob.lastModified / 1000);
    },
    create(name, exclusive) {
        if (exclusive && this.table.has(name))
            return -3;
        const handle = this.next++;
        this.handles.set(handle, {name, blob: new Blob([]), buffer: null, held: 0, output: true});
        return handle;
    },
    fold(h) {
        if (h.held) {
            h.blob = new Blob([h.blob, h.buffer.subarray(0, h.held)]);
            h.held = 0;
        }
    },
    // bytes: a view of the core's memory, copied here before the core goes on.
    write(handle, bytes) {
        const h = this.handles.get(handle);
        if (h.held + bytes.length > kFoldParts)
            this.fold(h);
        if (bytes.length > kFoldParts) {
            h.blob = new Blob([h.blob, bytes]);
            return;
        }
        if (!h.buffer)
            h.buffer = new Uint8Array(kFoldParts);
        h.buffer.set(bytes, h.held);
        h.held += bytes.length;
    },
    readAt(handle, offset, size) {
        const h = this.handles.get(handle);
        this.fold(h);
        return new Uint8Array(new FileReaderSync().readAsArrayBuffer(
            h.blob.slice(offset, offset + size)));
    },
    writeAt(handle, offset, bytes) {
        const h = this.handles.get(handle);
        this.fold(h);
        h.blob = new Blob([h.blob.slice(0, offset), bytes.slice(),
                           h.blob.slice(offset + bytes.length)]);
    },
    restart(handle) {
        const h = this.handles.get(handle);
        h.blob = new Blob([]);
        h.held = 0;
    },
    close(handle) {
        const h = this.handles.get(handle);
        this.handles.delete(handle);
        if (h && h.output) {
            this.fold(h);
            h.buffer = null;
            this.table.set(h.name, new ChosenFile(h.name, h.blob, false));
        }
    },
    exists(name) { return this.table.has(name) ? 1 : 0; },
    remove(name) { return this.table.delete(name) ? 1 : 0; },
    move(from, to, replace) {
        const file = this.table.get(from);
        if (!file)
            return -1;
        if (!replace && this.table.has(to))
            return -3;
        this.table.delete(from);
        this.table.set(to, new ChosenFile(to, file.blob, false));
        return 0;
    },
};

// One raw deflate stream per chunk of a KMZ document: pako holds zlib's own deflate, which it
// runs synchronously, as the core's deflater needs.
const trelvarDeflate = {
    streams: new Map(),
    next: 1,

    start(level, windowBits, memLevel, strategy) {
        const stream = this.next++;
        this.streams.set(stream, {settings: {level, windowBits: -windowBits, memLevel, strategy,
                                             raw: true},
                                  dictionary: null, pending: null});
        return stream;
    },
    dictionary(stream, bytes) { this.streams.get(stream).dictionary = bytes; },
    reset(stream) {
        const s = this.streams.get(stream);
        s.dictionary = null;
        s.pending = null;
    },
    deflate(stream, input, room, flush) {
        const s = this.streams.get(stream);
        if (input.length !== 0 || s.pending === null) {
            const settings = Object.assign({}, s.settings);
            if (s.dictionary)
                settings.dictionary = s.dictionary;
            const deflater = new pako.Deflate(settings);
            const chunks = [];
            deflater.onData = (chunk) => chunks.push(chunk);
            deflater.push(input, flush);
            let size = 0;
            for (const chunk of chunks)
                size += chunk.length;
            const all = new Uint8Array(size);
            let at = 0;
            for (const chunk of chunks) {
                all.set(chunk, at);
                at += chunk.length;
            }
            s.pending = all;
        }
        const out = s.pending.subarray(0, room);
        s.pending = s.pending.subarray(out.length);
        return out;
    },
    pending(stream) {
        const s = this.streams.get(stream);
        return s.pending !== null && s.pending.length !== 0 ? 1 : 0;
    },
    end(stream) { this.streams.delete(stream); },
};

// The CRC-32 of a Blob, read in chunks, for the ZIP of every document.
function crcOf(blob) {
    const chunk = kReadAhead;
    const buffer = Module._malloc(chunk);
    let crc = 0;
    try {
        for (let at = 0; at < blob.size; at += chunk) {
            const bytes = new Uint8Array(new FileReaderSync().readAsArrayBuffer(
                blob.slice(at, at + chunk)));
            Module.HEAPU8.set(bytes, buffer);
            crc = Module._trelvar_crc32(crc, buffer, bytes.length) >>> 0;
        }
    } finally {
        Module._free(buffer);
    }
    return crc;
}

let ready = false;
const waiting = [];

function convert(message) {
    const names = [];
    trelvarFiles.reset();
    for (const file of message.files) {
        if (!trelvarFiles.table.has(file.name))
            trelvarFiles.table.set(file.name, new ChosenFile(file.name, file, true));
        names.push(file.name);
    }
    let told = new Map();
    progress = (name, read, size) => {
        // A few hundred messages per log at most.
        const step = Math.floor(read / size * 200);
        if (told.get(name) === step)
            return;
        told.set(name, step);
        postMessage({type: "progress", run: message.run, name, read, size});
    };
    const answer = JSON.parse(Module.ccall("trelvar_convert", "string", ["string", "string"],
                                           [message.controls, names.join("\n")]));
    progress = null;
    const outputs = [];
    const seen = new Set();
    for (const log of answer.logs || []) {
        const file = trelvarFiles.table.get(log.output);
        if (file && !file.chosen && !seen.has(log.output) && (answer.document !== false)) {
            seen.add(log.output);
            outputs.push({name: log.output, blob: file.blob});
        }
    }
    if (message.zip && outputs.length > 1)
        for (const output of outputs)
            output.crc = crcOf(output.blob);
    postMessage({type: "converted", run: message.run, answer, outputs});
    // The summaries and the drawings after the links: they read each log again.
    for (const [index, log] of (answer.logs || []).entries()) {
        if (log.error)
            continue;
        const {summary} = JSON.parse(Module.ccall(
            "trelvar_summarize", "string", ["string", "string", "string"],
            [message.controls, log.log, log.output]));
        postMessage({type: "summary", run: message.run, index, summary});
        const count = Module.ccall("trelvar_draw", "number", ["string", "string"],
                                   [message.controls, log.log]);
        if (count < 0)
            continue;
        const at = Module._trelvar_drawing_points() / 8;
        const points = Module.HEAPF64.slice(at, at + 3 * count);
        postMessage({type: "drawing", run: message.run, index, points}, [points.buffer]);
    }
    postMessage({type: "done", run: message.run});
}

function check(message) {
    const answer = JSON.parse(Module.ccall("trelvar_check", "string", ["string"],
                                           [message.controls]));
    postMessage({type: "checked", run: message.run, answer});
}

function handle(message) {
    if (message.type === "convert")
        convert(message);
    else if (message.type === "check")
        check(message);
}

onmessage = (event) => {
    if (ready)
        handle(event.data);
    else
        waiting.push(event.data);
};

var Module = {
    // The WebAssembly is inside the core's script as a data: URI, which the core would fetch:
    // a connection, which the page forbids. It is read from the text instead.
    instantiateWasm(imports, receive) {
        WebAssembly.instantiate(tryParseAsDataURI(wasmBinaryFile), imports)
            .then((result) => receive(result.instance, result.module));
        return {};
    },
    onRuntimeInitialized() {
        ready = true;
        postMessage({type: "ready"});
        for (const message of waiting.splice(0))
            handle(message);
    },
};
