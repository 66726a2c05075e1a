#!/usr/bin/env bash
# Builds the web page: the conversion core compiled to WebAssembly with Debian's emscripten
# (web/CMakeLists.txt) into build-web/, put together with pako and the page's own HTML, CSS
# and JavaScript into one self-contained file, build-web/trelvar2kml.html (web/assemble.py).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing "${WEB_PACKAGES[@]}"
WEB_BUILD_DIR="${WEB_BUILD_DIR:-$ROOT/build-web}"
# Debian's emscripten runs its JavaScript optimiser on Debian's nodejs, which finds acorn only
# among Debian's node modules.
export NODE_PATH=/usr/share/nodejs
emcmake cmake -S "$ROOT/web" -B "$WEB_BUILD_DIR/wasm" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$WEB_BUILD_DIR/wasm" --parallel "$(nproc)"
python3 "$ROOT/web/assemble.py" --core "$WEB_BUILD_DIR/wasm/trelvar_web.js" \
    --pako /usr/share/nodejs/pako/dist/pako_deflate.min.js --out "$WEB_BUILD_DIR/trelvar2kml.html"
echo "$WEB_BUILD_DIR/trelvar2kml.html: $(stat -c %s "$WEB_BUILD_DIR/trelvar2kml.html") bytes"
