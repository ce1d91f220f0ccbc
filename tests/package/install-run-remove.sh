#!/usr/bin/env bash
# Installs the velt-audio package on this machine with apt, uses what it installed the way a user
# would, removes and purges it, and checks that none of its files is left. Needs root; refuses to
# run where a velt-audio package or a file of the package is already there, and removes the package
# again when a check fails, so that the machine is left as it was.
#
#   - the package holds what it should, all of it under /usr and owned by root;
#   - apt installs it from the file alone, with nothing else to install (no network needed);
#   - dpkg -V finds every installed file as packaged;
#   - lilv (LV2_PATH unset, HOME empty) lists both plug-ins from /usr/lib/lv2 and runs them;
#   - JUCE's VST3 scan of its default folders (HOME empty) finds both in /usr/lib/vst3;
#   - /usr/bin/velt-render --demo (HOME empty) loads the limiter from /usr/lib/vst3 and writes its
#     three files;
#   - man finds and renders velt-render(1);
#   - after apt-get remove and dpkg --purge no file of the package is left, nor any folder the
#     package made; folders that were there before (/usr/lib/lv2, ...) still are.
#
# usage: install-run-remove.sh DEB VST3_SCANNER
#   VST3_SCANNER is velt-vst3-scan from the build (tools/host).
set -euo pipefail

fail() { echo "FAILED: $*" >&2; exit 1; }

[ $# -eq 2 ] || fail "usage: install-run-remove.sh DEB VST3_SCANNER"
deb=$(realpath -e "$1") || fail "$1: no such package file"
scanner=$(realpath -e "$2") || fail "$2: no such program (build the target velt-vst3-scan)"
[ -x "$scanner" ] || fail "$scanner is not executable"
[ "$(id -u)" -eq 0 ] || fail "installing a package needs root"
for tool in dpkg dpkg-query apt-get lv2ls lv2info lv2bench man flock cmp; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing (scripts/install-deps.sh --tests installs it)"
done

package=velt-audio
uris=(https://velt-audio.example/plugins/VeltLimiter https://velt-audio.example/plugins/VeltMeter)

# One run at a time on a machine.
exec 8>/run/lock/velt-audio-package-test.lock
flock -n 8 || fail "another run of this test holds /run/lock/velt-audio-package-test.lock"

status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null || true)
case "$status" in
  "" | un*) ;;
  *) fail "a $package package is already on this machine (dpkg status '$status'); remove it first, this test only removes what it installed" ;;
esac

# The package's contents, from dpkg -c: type, owner and path of each entry.
listing=$(dpkg -c "$deb") || fail "dpkg -c cannot read $deb"
entries=$(awk '{ name = $6; sub(/^\./, "", name); sub(/\/$/, "", name); if (name != "") print substr($1, 1, 1), $2, name }' <<<"$listing")
[ -n "$entries" ] || fail "$deb lists no files"
files=$(awk '$1 != "d" { print $3 }' <<<"$entries")
folders=$(awk '$1 == "d" { print $3 }' <<<"$entries")

not_root=$(awk '$2 != "root/root" { print $3 }' <<<"$entries")
[ -z "$not_root" ] || fail "entries not owned by root/root: $(tr '\n' ' ' <<<"$not_root")"
outside=$(awk '$3 !~ /^\/usr(\/|$)/ { print $3 }' <<<"$entries")
[ -z "$outside" ] || fail "entries outside /usr: $(tr '\n' ' ' <<<"$outside")"
expected=(/usr/bin/velt-render /usr/share/man/man1/velt-render.1.gz
          /usr/share/doc/$package/copyright /usr/share/doc/$package/changelog.Debian.gz)
for plugin in VeltLimiter VeltMeter; do
  expected+=("/usr/lib/vst3/$plugin.vst3/Contents/x86_64-linux/$plugin.so"
             "/usr/lib/lv2/$plugin.lv2/lib$plugin.so" "/usr/lib/lv2/$plugin.lv2/manifest.ttl"
             "/usr/lib/lv2/$plugin.lv2/dsp.ttl" "/usr/lib/lv2/$plugin.lv2/presets.ttl")
  for font in HankenGrotesk Inter; do
    expected+=("/usr/lib/vst3/$plugin.vst3/Contents/Resources/licences/$font-OFL.txt"
               "/usr/lib/lv2/$plugin.lv2/licences/$font-OFL.txt")
  done
done
for file in "${expected[@]}"; do
  grep -qxF "$file" <<<"$files" || fail "the package does not hold $file"
done

# A file of the package that is already there (a copy by hand, say) would be overwritten and then
# removed with the package: refuse rather than change the machine.
while IFS= read -r file; do
  if [ -e "$file" ] || [ -L "$file" ]; then
    fail "$file is already on this machine and would be replaced; remove it first"
  fi
done <<<"$files"
folders_before=$(while IFS= read -r folder; do [ -d "$folder" ] && echo "$folder"; done <<<"$folders")

# Installing pulls in nothing else: the dependencies are installed already.
export DEBIAN_FRONTEND=noninteractive
plan=$(apt-get install -s --no-install-recommends "$deb" 2>&1) || fail "apt-get cannot install $deb: $plan"
others=$(sed -n 's/^Inst \([^ ]*\) .*/\1/p' <<<"$plan" | grep -vx "$package" || true)
[ -z "$others" ] || fail "installing $deb would also install: $(tr '\n' ' ' <<<"$others")(install them first)"

work=$(mktemp -d)
installed=0
cleanup() {
  if [ "$installed" -eq 1 ]; then
    echo "install-run-remove: removing $package after a failure" >&2
    apt-get remove -y -q "$package" >/dev/null 2>&1 || true
    dpkg --purge "$package" >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
home=$work/home
mkdir -p "$home"

echo "install-run-remove: installing $deb"
installed=1
apt-get install -y -q --no-install-recommends "$deb" > "$work/install.txt" 2>&1 ||
  { cat "$work/install.txt" >&2; fail "apt-get install failed"; }
[ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$package")" = "ii " ] || fail "$package is not installed after apt-get install"
verify=$(dpkg -V "$package" 2>&1) || fail "dpkg -V $package: $verify"
[ -z "$verify" ] || fail "installed files differ from the package: $verify"

# LV2: found through lilv's default path, from /usr/lib/lv2, and they run.
lv2=$(env -u LV2_PATH HOME="$home" lv2ls) || fail "lv2ls failed"
for uri in "${uris[@]}"; do
  grep -qxF "$uri" <<<"$lv2" || fail "lv2ls does not list $uri"
  name=${uri##*/}
  info=$(env -u LV2_PATH HOME="$home" lv2info "$uri") || fail "lv2info $uri failed"
  grep -qP "^\tBundle: +file:///usr/lib/lv2/$name\.lv2/\$" <<<"$info" ||
    fail "lv2info does not place $uri in /usr/lib/lv2/$name.lv2: $(grep -P '^\tBundle:' <<<"$info")"
  grep -qP "^\tBinary: +file:///usr/lib/lv2/$name\.lv2/lib$name\.so\$" <<<"$info" ||
    fail "lv2info names another binary for $uri"
  bench=$(env -u LV2_PATH HOME="$home" lv2bench -n 48000 "$uri" 2>&1) || fail "lv2bench could not run $uri: $bench"
  grep -qE "^[0-9.e+-]+ $uri\$" <<<"$bench" || fail "lv2bench did not run $uri: $bench"
done
echo "install-run-remove: lilv lists and runs ${uris[*]} from /usr/lib/lv2"

# VST3: JUCE's scan of ~/.vst3, /usr/lib/vst3 and /usr/local/lib/vst3.
scan=$(HOME="$home" "$scanner" || true)
for plugin in VeltLimiter VeltMeter; do
  grep -qxF "/usr/lib/vst3/$plugin.vst3	$plugin" <<<"$scan" ||
    fail "JUCE's VST3 scan does not find $plugin in /usr/lib/vst3; it found: $scan"
done
echo "install-run-remove: JUCE's VST3 scan finds VeltLimiter and VeltMeter in /usr/lib/vst3"

# velt-render as installed: the limiter it loads is the one in /usr/lib/vst3.
demo=$work/demo
HOME="$home" LD_DEBUG=files LD_DEBUG_OUTPUT="$work/loader" /usr/bin/velt-render --demo "$demo" > "$work/demo.txt" 2>&1 ||
  { cat "$work/demo.txt" >&2; fail "/usr/bin/velt-render --demo failed"; }
for file in demo-input.wav demo-output.wav demo-plot.png; do
  [ -s "$demo/$file" ] || fail "velt-render --demo did not write $file"
done
! cmp -s "$demo/demo-input.wav" "$demo/demo-output.wav" || fail "velt-render --demo wrote its input unchanged as the output"
loaded=$(cat "$work"/loader.* | sed -n 's/^[[:space:]]*[0-9]*:[[:space:]]*file=\([^ ]*VeltLimiter\.so\) .*/\1/p' | sort -u)
[ "$loaded" = /usr/lib/vst3/VeltLimiter.vst3/Contents/x86_64-linux/VeltLimiter.so ] ||
  fail "velt-render loaded '$loaded' rather than the installed plug-in"
echo "install-run-remove: /usr/bin/velt-render --demo ran the limiter from /usr/lib/vst3 and wrote its three files"

# The manual page.
page=$(man -w velt-render) || fail "man does not find velt-render"
[ "$page" = /usr/share/man/man1/velt-render.1.gz ] || fail "man finds velt-render's page at $page, not the installed one"
text=$(MANWIDTH=80 man -P cat velt-render 2>"$work/man-errors.txt") || fail "man velt-render failed: $(cat "$work/man-errors.txt")"
for heading in NAME SYNOPSIS OPTIONS "EXIT STATUS"; do
  grep -qx "$heading" <<<"$text" || fail "man velt-render shows no $heading section"
done
echo "install-run-remove: man velt-render renders"

echo "install-run-remove: removing $package"
apt-get remove -y -q "$package" > "$work/remove.txt" 2>&1 || { cat "$work/remove.txt" >&2; fail "apt-get remove failed"; }
dpkg --purge "$package" > "$work/purge.txt" 2>&1 || { cat "$work/purge.txt" >&2; fail "dpkg --purge failed"; }
installed=0
status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null || true)
case "$status" in
  "" | un*) ;;
  *) fail "$package is still known to dpkg after the purge (status '$status')" ;;
esac

left=()
while IFS= read -r file; do
  if [ -e "$file" ] || [ -L "$file" ]; then left+=("$file"); fi
done <<<"$files"
while IFS= read -r folder; do
  if [ -d "$folder" ] && ! grep -qxF "$folder" <<<"$folders_before"; then left+=("$folder/"); fi
done <<<"$folders"
[ "${#left[@]}" -eq 0 ] || fail "left after removing the package: ${left[*]}"
while IFS= read -r folder; do
  [ -z "$folder" ] || [ -d "$folder" ] || fail "removing the package took $folder, which was there before"
done <<<"$folders_before"
echo "install-run-remove: removed; none of the package's $(wc -l <<<"$files") files is left"
echo "install-run-remove: passed"
