# Shared by the set-up scripts: installs what is missing from Debian's packages and builds.
# Sourced, not run.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# The tests and Wine run in a UTF-8 locale whatever the caller's: Wine maps Windows names to
# the Unix locale's character set, so with none (a fresh machine has no LANG) a name outside
# ASCII cannot be written at all. Every Debian has C.UTF-8.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset LANGUAGE
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"

# What building and running the program needs (zlib deflates the KMZ documents; fast_float
# reads and fmt writes the decimal numbers, both header-only).
BUILD_PACKAGES=(build-essential cmake pkg-config libgtest-dev googletest zlib1g-dev
                libfast-float-dev libfmt-dev
                qt6-base-dev qt6-base-dev-tools libgl-dev fonts-dejavu-core)

# What the web page's build and its tests need: Debian's emscripten (its tools run on nodejs),
# pako for the KMZ documents' deflating in the browser, and the browser the tests drive (with
# puppeteer-core, pinned in tests/web/package-lock.json; npm comes with nodejs where nodejs
# is not Debian's, else as Debian's npm: web_test_tools installs it then).
WEB_PACKAGES=(emscripten nodejs node-pako chromium)

# What the Windows edition's cross build and its tests under Wine need: zlib built for it
# (linked statically), the window's font ("MS Sans Serif" comes with fonts-wine, which wine
# only recommends) and a virtual display.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev
                  wine wine64 fonts-wine xvfb)

# What the tests need besides: real KML readers, ZIP readers for the KMZ files (unzip and
# Python's zipfile), clang's libFuzzer, a peak-memory meter, and an X server with a window
# manager and a typist for the window tests that need X11.
TEST_PACKAGES=(libxml2-utils libxml2-dev gdal-bin gpsbabel unzip python3 time clang
               libclang-rt-14-dev xvfb xauth openbox xdotool x11-utils)

# What packing the release needs besides: dpkg-shlibdeps for the Debian package's
# dependencies, which CPack runs on the binaries that `file` recognises.
PACKAGE_PACKAGES=(dpkg-dev file)

# What packing the Windows edition needs besides: the installer's compiler (with its 64-bit
# stubs and plugins) and zip. The licence notices of the MinGW-w64 runtime come with
# mingw-w64-x86-64-dev, which the cross compiler depends on.
WINDOWS_PACKAGE_PACKAGES=(nsis zip)

# What testing the packages needs: a fresh Debian to install into, and the validators.
PACKAGE_TEST_PACKAGES=(debootstrap lintian appstream desktop-file-utils)

# The web page's test driver: npm where nodejs did not bring it (Debian's nodejs does not),
# then puppeteer-core at the version tests/web/package-lock.json pins. It drives the system's
# Chromium; nothing downloads a browser.
web_test_tools() {
    command -v npm >/dev/null || install_missing npm
    (cd "$ROOT/tests/web" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --ignore-scripts --no-audit \
        --no-fund --loglevel=error)
}

# Installs the named Debian packages that are not installed yet.
install_missing() {
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
}

# The package tests' cases: check NAME COMMAND... runs the command and counts it as one passed
# or failed case in $passed and $failed.
passed=0
failed=0
check() {
    local name="$1"
    shift
    if "$@"; then
        echo "ok   $name"
        passed=$((passed + 1))
    else
        echo "FAIL $name"
        failed=$((failed + 1))
    fi
}

# Configures and builds into $1 (default $BUILD_DIR) with any further cmake options.
build() {
    local dir="${1:-$BUILD_DIR}"
    shift || true
    cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
    cmake --build "$dir" --parallel "$(nproc)"
}

# Prints the Debian mirror this machine's apt takes bookworm's main from (the first http or
# https URI of that entry in /etc/apt/sources.list.d/*.sources or /etc/apt/sources.list), or
# nothing when there is none. $1 names another apt folder than /etc/apt.
apt_bookworm_mirror() {
    local etc="${1:-/etc/apt}"
    local sources=("$etc"/sources.list.d/*.sources)
    # deb822: paragraphs of fields; an entry may list several types, URIs, suites, components.
    [ -e "${sources[0]}" ] && awk '
        function flush() {
            if (types ~ /(^| )deb( |$)/ && suites ~ /(^| )bookworm( |$)/ &&
                components ~ /(^| )main( |$)/ && enabled !~ /^no$/)
                for (i = 1; i <= split(uris, list, " "); i++)
                    if (list[i] ~ /^https?:\/\//) { print list[i]; exit }
            types = uris = suites = components = enabled = ""
        }
        FNR == 1 || /^[ \t]*$/ { flush() }
        /^[ \t]*$/ { next }
        /^#/ { next }
        tolower($1) == "types:" { $1 = ""; types = $0 }
        tolower($1) == "uris:" { $1 = ""; uris = $0 }
        tolower($1) == "suites:" { $1 = ""; suites = $0 }
        tolower($1) == "components:" { $1 = ""; components = $0 }
        tolower($1) == "enabled:" { enabled = tolower($2) }
        END { flush() }' "${sources[@]}" | head -n 1 | grep . && return 0
    # One-line form: deb [options] URI SUITE COMPONENT...
    [ -f "$etc/sources.list" ] && awk '
        $1 == "deb" {
            n = 2
            if ($n ~ /^\[/) { while ($n !~ /\]$/ && n < NF) n++; n++ }
            if ($(n + 1) != "bookworm" || $n !~ /^https?:\/\//) next
            for (i = n + 2; i <= NF; i++) if ($i == "main") { print $n; exit }
        }' "$etc/sources.list" | head -n 1 | grep .
}
