#!/bin/sh
# Packs ROVAN.ZIP for DOS in the form of a FreeDOS package: APPINFO\ROVAN.LSM,
# BIN\ROVAN.EXE, DOC\ROVAN\ROVAN.TXT and DOC\ROVAN\LICENSE.TXT, every name
# 8.3 and in upper case, the texts with CR LF (in code page 437, of which
# they use the ASCII part), compressed with Deflate. Every file bears the
# date of the sources' last commit (or of SOURCE_DATE_EPOCH), so that the
# same sources give the same zip.
#
#   platform/dos/package.sh DOS-BUILD VERSION
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=$(cd "$1" && pwd)
version=$2
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$top" log -1 --format=%ct 2>/dev/null || date +%s)
fi
stage=$build/package
rm -rf "$stage" "$build/ROVAN.ZIP"
mkdir -p "$stage/APPINFO" "$stage/BIN" "$stage/DOC/ROVAN"
crlf() { sed 's/$/\r/' "$1"; }
sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%d)/" \
    "$here/ROVAN.LSM.in" | sed 's/$/\r/' >"$stage/APPINFO/ROVAN.LSM"
cp "$build/ROVAN.EXE" "$stage/BIN/ROVAN.EXE"
crlf "$here/ROVAN.TXT" >"$stage/DOC/ROVAN/ROVAN.TXT"
crlf "$top/LICENSE" >"$stage/DOC/ROVAN/LICENSE.TXT"
find "$stage" -exec touch -d "@$SOURCE_DATE_EPOCH" {} +
(cd "$stage" && TZ=UTC zip -q -X -9 -r "$build/ROVAN.ZIP" APPINFO BIN DOC)
echo "$build/ROVAN.ZIP"
