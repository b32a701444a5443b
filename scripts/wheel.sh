#!/usr/bin/env bash
# The Python distributions: a manylinux wheel carrying the native shared
# library, a win_amd64 wheel carrying the MinGW-w64 zeffram.dll, and a source
# distribution, all in build/wheel/dist. Each wheel is built from a copy of
# python/ with the library beside __init__.py (under its SONAME on Linux);
# python/ itself is not touched. The Linux library is built with its C++
# runtime linked in (-DZEFFRAM_STATIC_CXX_RUNTIME=ON), so that it needs only
# glibc, and the wheel's tag says which: manylinux_X_Y_x86_64 (PEP 600) for
# the newest GLIBC_X.Y symbol version it needs. Then it checks them:
#   - the Linux library's needs, read with readelf: only glibc's libraries
#     and symbol versions, and the wheel tagged for the newest of these;
#   - each wheel's tag and files (the library, the licence, the extra
#     `locust`, the README as long description, the generated version), and
#     that pip takes each for its own platform and refuses it for the other
#     (and the Linux wheel for a glibc older than it needs);
#   - the source distribution, unpacked outside the repository, builds;
#   - the Linux wheel, installed with its extra into a new virtual
#     environment, imports with no environment variable and loads its own
#     library.
# With --venv DIR that environment is left in DIR for further use (the load
# suite runs Locust from it); --linux-only leaves out the Windows wheel.
#
#   bash scripts/wheel.sh [--linux-build DIR] [--windows-build DIR] [--linux-only]
#                         [--venv DIR] [--jobs N]
#
# Without a build folder the library is built alone (build/wheel/linux,
# build/wheel/win); a Linux build folder must be configured with
# -DZEFFRAM_STATIC_CXX_RUNTIME=ON.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
export PIP_DISABLE_PIP_VERSION_CHECK=1 PYTHONDONTWRITEBYTECODE=1

LINUX_BUILD=""
WINDOWS_BUILD=""
VENV=""
LINUX_ONLY=0
JOBS=4
while (($#)); do
    case $1 in
        --linux-build) LINUX_BUILD=$(cd "$2" && pwd); shift ;;
        --windows-build) WINDOWS_BUILD=$(cd "$2" && pwd); shift ;;
        --venv) VENV=$(mkdir -p "$2" && cd "$2" && pwd); shift ;;
        --linux-only) LINUX_ONLY=1 ;;
        --jobs) JOBS=$2; shift ;;
        -h | --help) sed -n '2,29p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "wheel.sh: unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done

PYTHON=/usr/bin/python3  # Debian's: setuptools, wheel, Locust and gevent
WORK=$ROOT/build/wheel
DIST=$WORK/dist
VERSION=$(sed -n 's/^#define ZEFFRAM_VERSION_STRING "\(.*\)"/\1/p' include/zeffram/version.h)
step() { echo "wheel: $*"; }
fail() { echo "wheel: FAIL: $*" >&2; exit 1; }

# build_library DIR CMAKE-ARGS...: the shared library alone.
build_library() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEFFRAM_BUILD_TESTS=OFF \
        -DZEFFRAM_BUILD_TOOLS=OFF -DZEFFRAM_BUILD_EXAMPLES=OFF -DZEFFRAM_INSTALL=OFF "$@" >/dev/null
    cmake --build "$dir" --parallel "$JOBS" --target zeffram >"$dir/build.log" 2>&1 ||
        { tail -n 40 "$dir/build.log"; fail "building the library in $dir"; }
}
if [[ -z $LINUX_BUILD ]]; then
    LINUX_BUILD=$WORK/linux
    build_library "$LINUX_BUILD" -DZEFFRAM_STATIC_CXX_RUNTIME=ON
fi
if [[ -z $WINDOWS_BUILD ]] && ((!LINUX_ONLY)); then
    WINDOWS_BUILD=$WORK/win
    build_library "$WINDOWS_BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake"
fi
SO=$(readlink -f "$LINUX_BUILD/lib/libzeffram.so")
SONAME=$(readelf -d "$SO" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[[ -n $SONAME ]] || fail "no library in $LINUX_BUILD"
DLL=$WINDOWS_BUILD/bin/zeffram.dll
((LINUX_ONLY)) || [[ -f $DLL ]] || fail "no zeffram.dll in $WINDOWS_BUILD"

rm -rf "$DIST" "$WORK/stage" "$WORK/check"
mkdir -p "$DIST" "$WORK/check"

# stage DIR: a copy of python/ without any library in DIR/python, with the
# version file where setup.py finds it in the repository.
stage() {
    mkdir -p "$1/python" "$1/include/zeffram"
    cp -rL python/pyproject.toml python/setup.py python/LICENSE python/README.md python/zeffram "$1/python/"
    find "$1/python/zeffram" \( -name '__pycache__' -o -name '*.so*' -o -name '*.dll' \) -prune -exec rm -rf {} +
    cp include/zeffram/version.h "$1/include/zeffram/"
}
# wheel NAME LIBRARY STRIP: a wheel of a copy of python/ with LIBRARY as
# NAME, stripped with STRIP.
wheel() {
    local stage=$WORK/stage/$1/python
    stage "${stage%/python}"
    "$3" --strip-unneeded -o "$stage/zeffram/$1" "$2"
    "$PYTHON" -m pip wheel --quiet --no-build-isolation --no-index --no-deps -w "$DIST" "$stage" ||
        fail "pip wheel with $1"
}
# check_wheel WHEEL TAG FILE: its WHEEL file, the library and the metadata.
check_wheel() {
    "$PYTHON" - "$@" "$VERSION" <<'EOF' || fail "the contents of ${1##*/}"
import re, sys, zipfile
wheel, tag, library, version = sys.argv[1:]
names = zipfile.ZipFile(wheel).namelist()
read = lambda suffix: zipfile.ZipFile(wheel).read(next(n for n in names if n.endswith(suffix))).decode()
info, metadata = read(".dist-info/WHEEL"), read(".dist-info/METADATA")
problems = [what for what, bad in [
    ("Root-Is-Purelib is not false", "Root-Is-Purelib: false" not in info),
    (f"not tagged {tag}", f"Tag: {tag}" not in info),
    (f"no zeffram/{library}", f"zeffram/{library}" not in names),
    ("another library", sum(n.startswith("zeffram/") and (".so" in n or n.endswith(".dll")) for n in names) != 1),
    ("no licence file", not any(n.endswith(".dist-info/LICENSE") for n in names)),
    ("no licence metadata", "License: MIT" not in metadata),
    ("no extra locust", "Provides-Extra: locust" not in metadata),
    ("no README as long description", "Description-Content-Type: text/markdown" not in metadata
     or "# zeffram for Python" not in metadata),
    ("no generated version", f'version = "{version}"' not in read("zeffram/_version.py")),
    ("the extra lacks gevent", not re.search(r"^Requires-Dist: gevent ; extra == .locust.$", metadata, re.M)),
] if bad]
if problems:
    sys.exit(f"{wheel}: " + "; ".join(problems))
EOF
    step "${1##*/}: tag $2, zeffram/$3, licence, extra locust"
}
# pip_takes WHEEL PLATFORM: whether pip would install WHEEL on PLATFORM.
pip_takes() {
    local dir=$WORK/check/links-${1##*/}
    mkdir -p "$dir"
    ln -sf "$1" "$dir/"
    "$PYTHON" -m pip download --quiet --no-index --no-deps --only-binary=:all: --find-links "$dir" \
        --platform "$2" --python-version 3.11 -d "$WORK/check/download-$2" "zeffram==$VERSION" >/dev/null 2>&1
}
# manylinux_tag LIBRARY: the tag that LIBRARY's needs allow, read with
# readelf: every needed library one of glibc's, every needed symbol version
# a GLIBC_ one (a C++ runtime's GLIBCXX_ or CXXABI_ versions, which no
# manylinux tag promises, fail), the tag from the newest of them.
manylinux_tag() {
    local needed versions foreign newest
    needed=$(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    foreign=$(grep -vxE 'libc\.so\.6|libm\.so\.6|libpthread\.so\.0|libdl\.so\.2|librt\.so\.1|ld-linux-x86-64\.so\.2' <<<"$needed" || true)
    [[ -z $foreign ]] || fail "${1##*/} needs libraries beside glibc's: $(paste -sd ' ' <<<"$foreign")"
    versions=$(readelf -V "$1" | sed -n '/.gnu.version_r/,$s/.*Name: \([A-Z_]*[0-9.]*\) .*/\1/p' | sort -u)
    foreign=$(grep -v '^GLIBC_[0-9.]*$' <<<"$versions" || true)
    [[ -z $foreign ]] || fail "${1##*/} needs symbol versions beside glibc's: $(paste -sd ' ' <<<"$foreign")"
    newest=$(sort -V <<<"${versions//GLIBC_/}" | tail -n 1)
    [[ $newest =~ ^([0-9]+)\.([0-9]+) ]] || fail "${1##*/} needs no GLIBC_ symbol version"
    echo "manylinux_${BASH_REMATCH[1]}_${BASH_REMATCH[2]}_x86_64"
}
LINUX_TAG=$(manylinux_tag "$SO")
# The C++ runtime linked in stays inside: exporting it would put a second
# libstdc++ in front of the host process's for every later library.
leaked=$(nm -D --defined-only "$SO" | awk '{ print $NF }' | grep -E '^(__cxa_|__gxx_|_Unwind_|_ZNSt|_ZSt|_ZTISt)' || true)
[[ -z $leaked ]] || fail "${SO##*/} exports its C++ runtime: $(head -n 3 <<<"$leaked" | paste -sd ' ')"
step "${SO##*/} needs glibc alone, $LINUX_TAG at least"
wheel "$SONAME" "$SO" strip
LINUX_WHEEL=$DIST/zeffram-$VERSION-py3-none-$LINUX_TAG.whl
[[ -f $LINUX_WHEEL ]] || { ls "$DIST"; fail "the Linux wheel is not tagged $LINUX_TAG"; }
check_wheel "$LINUX_WHEEL" "py3-none-$LINUX_TAG" "$SONAME"
if ((!LINUX_ONLY)); then
    wheel zeffram.dll "$DLL" x86_64-w64-mingw32-strip
    WINDOWS_WHEEL=$DIST/zeffram-$VERSION-py3-none-win_amd64.whl
    [[ -f $WINDOWS_WHEEL ]] || { ls "$DIST"; fail "the Windows wheel is not tagged win_amd64"; }
    check_wheel "$WINDOWS_WHEEL" py3-none-win_amd64 zeffram.dll
    pip_takes "$LINUX_WHEEL" "$LINUX_TAG" || fail "pip refuses the Linux wheel for $LINUX_TAG"
    pip_takes "$LINUX_WHEEL" manylinux_2_17_x86_64 && fail "pip takes the Linux wheel for glibc 2.17"
    pip_takes "$WINDOWS_WHEEL" win_amd64 || fail "pip refuses the Windows wheel for win_amd64"
    pip_takes "$LINUX_WHEEL" win_amd64 && fail "pip takes the Linux wheel for win_amd64"
    pip_takes "$WINDOWS_WHEEL" "$LINUX_TAG" && fail "pip takes the Windows wheel for $LINUX_TAG"
    step "pip takes each wheel for its platform only"
fi

# The source distribution, from a copy of python/ without a library, then
# built where no repository is near.
sdist_stage=$WORK/stage/sdist/python
stage "${sdist_stage%/python}"
(cd "$sdist_stage" && "$PYTHON" setup.py -q sdist -d "$DIST" >/dev/null 2>&1) || fail "setup.py sdist"
SDIST=$DIST/zeffram-$VERSION.tar.gz
[[ -f $SDIST ]] || fail "no $SDIST"
away=$(mktemp -d /tmp/zeffram-sdist.XXXXXX)
tar -xzf "$SDIST" -C "$away"
"$PYTHON" -m pip wheel --quiet --no-build-isolation --no-index --no-deps -w "$away/out" \
    "$away/zeffram-$VERSION" || { rm -rf "$away"; fail "the source distribution does not build outside the repository"; }
built=$(cd "$away/out" && echo zeffram-*.whl)
rm -rf "$away"
[[ $built == "zeffram-$VERSION-py3-none-any.whl" ]] || fail "the source distribution built $built"
step "${SDIST##*/} builds outside the repository ($built)"

# The Linux wheel with its extra in a new environment, imported from a
# folder outside the repository with no variable naming the library.
[[ -n $VENV ]] || VENV=$WORK/check/venv
rm -rf "$VENV"
"$PYTHON" -m venv --system-site-packages "$VENV"
"$VENV/bin/pip" install --quiet --no-build-isolation --no-index "${LINUX_WHEEL}[locust]" ||
    fail "pip install the Linux wheel with [locust]"
loaded=$(cd /tmp && env -u ZEFFRAM_LIBRARY -u LD_LIBRARY_PATH -u PYTHONPATH "$VENV/bin/python" -c '
import zeffram, zeffram.locust
print(zeffram.library_path, zeffram.library_version())') || fail "import zeffram from the installed wheel"
[[ $loaded == "$VENV"/lib/python3*/site-packages/zeffram/"$SONAME $VERSION" ]] ||
    fail "the installed wheel loaded another library: $loaded"
step "the installed wheel imports with zeffram.locust and loads ${loaded% *}"
step "passed: $(cd "$DIST" && echo ./*)"
