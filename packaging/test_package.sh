#!/bin/sh
# The Debian package, built from the finished build tree and unpacked into a
# fresh root: its fields and dependencies, the programs run from there, the
# manual pages render, the desktop entry and the MIME type are valid, and
# lintian finds no error. The unpacked root stays for the end-to-end test
# of the installed editor.
#
# Usage: test_package.sh BUILD_DIR VERSION WORK_DIR
set -u
# A locale every Debian system has: one the environment names but the
# machine lacks would make man complain on every page.
LC_ALL=C.UTF-8
export LC_ALL

BUILD_DIR=$1
VERSION=$2
WORK=$3

fail() {
    echo "package: FAILED: $*"
    exit 1
}

for tool in cpack dpkg-deb lintian desktop-file-validate man update-mime-database; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed (scripts/setup.sh installs it)"
done

rm -rf "$WORK"
mkdir -p "$WORK/out" "$WORK/root" "$WORK/run" || fail "cannot make $WORK"

# As `make package` does, into a folder of the test's own. The tree is built
# already, so CPack's build step finds nothing to do.
cpack -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$WORK/out" >"$WORK/cpack.log" 2>&1 \
    || { cat "$WORK/cpack.log"; fail "cpack could not build the package"; }
deb=$(ls "$WORK"/out/brelk_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { cat "$WORK/cpack.log"; fail "cpack made no brelk_*.deb"; }
echo "package: built $(basename "$deb") ($(wc -c <"$deb") bytes)"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = brelk ] || fail "the package is named '$(field Package)'"
[ "$(field Version)" = "$VERSION" ] || fail "the package's version is '$(field Version)', not $VERSION"
[ -n "$(field Maintainer)" ] || fail "the package names no maintainer"
[ -n "$(field Description)" ] || fail "the package has no description"

# The dependencies come from the binaries: the libraries they link against
# are all there, and each names a package that this machine has installed.
depends=$(field Depends)
for lib in libgmp libedit libqt6widgets6 libstdc++6 libc6; do
    echo "$depends" | grep -q "$lib" || fail "Depends lacks $lib: $depends"
done
for name in $(echo "$depends" | tr ',' '\n' | sed 's/[(|].*//; s/ //g'); do
    dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "ok installed" \
        || fail "Depends names $name, which is not an installed package: $depends"
done

# Every file under /usr, nothing anywhere else.
dpkg-deb -c "$deb" >"$WORK/contents" || fail "cannot list the package"
outside=$(awk '{print $6}' "$WORK/contents" | grep -v '^\./usr/' | grep -v '^\./$')
[ -z "$outside" ] || fail "files outside /usr: $outside"
for f in usr/bin/brelk usr/bin/brelk-editor usr/libexec/brelk/RUN.exe \
         usr/share/brelk/Brelk.png "usr/share/brelk/About Brelk.txt" usr/share/brelk/Brelk.txt \
         usr/share/man/man1/brelk.1.gz usr/share/man/man1/brelk-editor.1.gz \
         usr/share/applications/brelk.desktop usr/share/mime/packages/brelk.xml \
         usr/share/icons/hicolor/48x48/apps/brelk.png usr/share/icons/hicolor/256x256/apps/brelk.png \
         usr/share/doc/brelk/copyright usr/share/doc/brelk/changelog.gz; do
    grep -qF "./$f" "$WORK/contents" || fail "the package lacks /$f"
done
grep "usr/share/brelk/" "$WORK/contents" | grep -v '^d' | grep -qv '^-rw-r--r--' \
    && fail "installed help pages are writable by more than their owner: $(grep usr/share/brelk/ "$WORK/contents")"
# Nor can anyone but root add or replace files in a folder of the package.
grep '^d' "$WORK/contents" | grep -qv '^drwxr-xr-x' \
    && fail "folders of the package are writable by more than their owner: $(grep '^d' "$WORK/contents" | grep -v '^drwxr-xr-x')"

dpkg-deb -x "$deb" "$WORK/root" || fail "cannot unpack the package"
usr="$WORK/root/usr"

# The command: its version, a program, an error's exit status.
[ "$("$usr/bin/brelk" --version)" = "brelk $VERSION" ] \
    || fail "brelk --version prints '$("$usr/bin/brelk" --version)'"
printf 'FUN f(n) -> IF n <= 1 THEN 1 ELSE n * f(n - 1)\nPRINT(f(25))\n' >"$WORK/run/prog.brelk"
out=$(cd "$WORK/run" && "$usr/bin/brelk" prog.brelk)
[ "$out" = 15511210043330985984000000 ] || fail "the installed brelk printed '$out'"
printf 'PRINT(1 / 0)\n' | "$usr/bin/brelk" - >/dev/null 2>&1
[ $? -eq 1 ] || fail "a failing program does not end with status 1"

# The runner where the editor looks for it, run as the editor runs it.
printf 'PRINT("from the runner")\n' >"$WORK/run/doc.Brelk"
out=$("$usr/libexec/brelk/RUN.exe" "$WORK/run/doc" </dev/null 2>/dev/null)
case $out in "from the runner"*) ;; *) fail "the installed runner printed '$out'" ;; esac

# The editor starts on the offscreen platform from the unpacked root, which
# needs its icon from the package's data folder, and stays up.
(cd "$WORK/run" && QT_QPA_PLATFORM=offscreen exec "$usr/bin/brelk-editor" doc.Brelk \
    >"$WORK/editor.out" 2>"$WORK/editor.err") &
editor=$!
sleep 3
if ! kill -0 "$editor" 2>/dev/null; then
    wait "$editor"
    fail "the installed editor ended at start (status $?): $(cat "$WORK/editor.err" "$WORK/run/traceback.txt" 2>/dev/null)"
fi
kill "$editor"
wait "$editor" 2>/dev/null
[ ! -e "$WORK/run/traceback.txt" ] || fail "the installed editor wrote traceback.txt: $(cat "$WORK/run/traceback.txt")"

# Both manual pages render without a complaint from groff. man's own
# sandbox is left out: some containers refuse the system calls it sets up.
for page in brelk brelk-editor; do
    MAN_DISABLE_SECCOMP=1 MANWIDTH=80 man -l "$usr/share/man/man1/$page.1.gz" >"$WORK/$page.txt" 2>"$WORK/$page.err" \
        || fail "man -l cannot render $page.1: $(cat "$WORK/$page.err")"
    [ ! -s "$WORK/$page.err" ] || fail "man -l complains about $page.1: $(cat "$WORK/$page.err")"
    grep -q "SYNOPSIS" "$WORK/$page.txt" || fail "$page.1 has no synopsis"
done
grep -q "EXIT STATUS" "$WORK/brelk.txt" || fail "brelk.1 has no exit statuses"
grep -q "brelk_history" "$WORK/brelk.txt" || fail "brelk.1 does not name the history file"
# The page keeps up with the command: every exit status its --help names
# has an entry of its own under EXIT STATUS.
statuses=$(sed -n '/^EXIT STATUS/,/^[A-Z]/p' "$WORK/brelk.txt")
for status in $("$usr/bin/brelk" --help | sed -n '/^Exit status:/,$p' | grep -o '[0-9][0-9]*' | sort -u); do
    echo "$statuses" | grep -q "^ *$status  *[A-Z]" || fail "brelk.1 gives no entry for exit status $status"
done

desktop-file-validate "$usr/share/applications/brelk.desktop" || fail "desktop-file-validate rejects brelk.desktop"
# The MIME type, compiled as the system compiles it, claims both extensions.
mkdir -p "$WORK/mime/packages"
cp "$usr/share/mime/packages/brelk.xml" "$WORK/mime/packages/"
update-mime-database "$WORK/mime" >"$WORK/mime.log" 2>&1 || fail "update-mime-database rejects brelk.xml: $(cat "$WORK/mime.log")"
for ext in Brelk brelk; do
    grep -q "text/x-brelk:\*\.$ext" "$WORK/mime/globs2" || fail "the MIME type does not claim *.$ext: $(cat "$WORK/mime/globs2")"
done
grep -q "text/x-brelk" "$usr/share/applications/brelk.desktop" || fail "the desktop entry does not open Brelk programs"

# lintian: no error; its warnings are shown for the record.
lintian --tag-display-limit 0 "$deb" >"$WORK/lintian.txt" 2>&1
grep -q '^E:' "$WORK/lintian.txt" && { cat "$WORK/lintian.txt"; fail "lintian reports errors"; }
grep -v "running with root privileges" "$WORK/lintian.txt" >"$WORK/lintian.tags"
if [ -s "$WORK/lintian.tags" ]; then
    echo "package: lintian says:"
    cat "$WORK/lintian.tags"
fi

echo "package: passed"
exit 0
