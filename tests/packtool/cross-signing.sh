#!/usr/bin/env bash
# Signatures and keys made on one side serve on the other: the Linux punctapack (OpenSSL) and punctapack.exe (CNG
# under Wine) sign and check the same packs, plain and compressed, and both refuse a changed pack and a stranger's key.
# Usage: cross-signing.sh PUNCTAPACK_EXE NATIVE_PUNCTAPACK WORK_DIR   (WINE names the loader, as scripts/with-wine sets it)
set -u
exe=$1
native=$2
work=$3
[ -x "$native" ] || { echo "FAIL: no native punctapack at $native (make native builds it)"; exit 1; }
: "${WINE:?run under scripts/with-wine}"
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
fail() { echo "FAIL: $*"; exit 1; }
win() { "$WINE" "$exe" "$@"; }

"$native" keygen key.pem >key.pub 2>/dev/null || fail "native keygen"
"$native" keygen stranger.pem >stranger.pub 2>/dev/null || fail "native keygen"
printf 'a component' >a.txt
"$native" create lin.olp --title Svenska 'a.txt:..\App\' >/dev/null || fail "create"
"$native" compress lin.olp >/dev/null || fail "compress"
cp lin.olp win.olp
cp lin.olp.gz win.olp.gz

# Linux signs, Windows verifies.
for p in lin.olp lin.olp.gz; do
  "$native" sign "$p" --key key.pem >/dev/null || fail "native sign $p"
  out=$(win verify "$p" --trusted key.pub) || fail "punctapack.exe refused the native signature of $p: $out"
  case "$out" in *"signed by trusted key"*) ;; *) fail "punctapack.exe did not name the signer of $p: $out" ;; esac
  win verify "$p" --trusted stranger.pub >/dev/null && fail "punctapack.exe trusted a stranger's key for $p"
done

# Windows signs, Linux verifies.
for p in win.olp win.olp.gz; do
  win sign "$p" --key key.pem >/dev/null || fail "punctapack.exe sign $p"
  out=$("$native" verify "$p" --trusted key.pub) || fail "native punctapack refused the CNG signature of $p: $out"
  case "$out" in *"signed by trusted key"*) ;; *) fail "native punctapack did not name the signer of $p: $out" ;; esac
done

# A key made by punctapack.exe (CNG, CryptoAPI) is read by OpenSSL: Linux signs with it, Windows verifies.
win keygen winkey.pem >winkey.pub 2>/dev/null || fail "punctapack.exe keygen"
cp lin.olp both.olp
"$native" sign both.olp --key winkey.pem >/dev/null || fail "native punctapack cannot sign with a key punctapack.exe made"
out=$(win verify both.olp --trusted winkey.pub) || fail "punctapack.exe refused a signature by its own key: $out"

# A changed byte is refused on both sides.
size=$(stat -c %s win.olp)
printf 'A' | dd of=win.olp bs=1 seek=$((size - 1)) conv=notrunc 2>/dev/null
"$native" verify win.olp --trusted key.pub >/dev/null && fail "native punctapack accepted a changed pack"
win verify win.olp --trusted key.pub >/dev/null && fail "punctapack.exe accepted a changed pack"
echo "signatures cross-checked"
