#!/usr/bin/env bash
# Makes the Debian package of the family, velt-audio_<version>-1_amd64.deb, at the root of the
# repository from an existing Release build (it builds nothing): VeltLimiter and VeltMeter as VST3
# (/usr/lib/vst3) and LV2 (/usr/lib/lv2), velt-render (/usr/bin) with its manual page, the
# copyright file in the machine-readable format and a Debian changelog. The binaries are stripped
# copies; the package's dependencies are what dpkg-shlibdeps finds the ELF files need.
# usage: scripts/package.sh [BUILD_FOLDER]   (default: build; docs/package.md tells more)
set -euo pipefail

fail() { echo "package: $*" >&2; exit 1; }

build=${1:-build}
[ -d "$build" ] || fail "$build: no such build folder"
build=$(cd "$build" && pwd)
cd "$(dirname "$0")/.."
source_folder=$(pwd)

for tool in dpkg-deb dpkg-shlibdeps strip gzip od; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing (apt-get install dpkg-dev binutils)"
done

cache=$build/CMakeCache.txt
[ -f "$cache" ] || fail "$build is no CMake build folder (no CMakeCache.txt)"
grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$cache" || fail "$build is not a Release build"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$cache")
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "no project version in $cache"
debian_version=$version-1
package=velt-audio
maintainer='Velt Audio <packages@velt-audio.example>'
deb=$source_folder/${package}_${debian_version}_amd64.deb

plugins=(VeltLimiter VeltMeter)
render=$build/tools/render/velt-render
manual=$build/tools/render/velt-render.1
needed=("$render" "$manual")
for plugin in "${plugins[@]}"; do
  artefacts=$build/plugins/$plugin/${plugin}_artefacts/Release
  needed+=("$artefacts/VST3/$plugin.vst3/Contents/x86_64-linux/$plugin.so"
           "$artefacts/VST3/$plugin.vst3/Contents/Resources/licences/Inter-OFL.txt"
           "$artefacts/VST3/$plugin.vst3/Contents/Resources/licences/HankenGrotesk-OFL.txt"
           "$artefacts/LV2/$plugin.lv2/lib$plugin.so"
           "$artefacts/LV2/$plugin.lv2/manifest.ttl")
done
missing=()
for file in "${needed[@]}"; do
  [ -s "$file" ] || missing+=("${file#"$build"/}")
done
[ "${#missing[@]}" -eq 0 ] ||
  fail "not built in $build: ${missing[*]} (build VeltLimiter_VST3 VeltLimiter_LV2 VeltMeter_VST3 VeltMeter_LV2 velt-render velt-render-manual-page)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
doc=$root/usr/share/doc/$package
mkdir -p "$root/DEBIAN" "$root/usr/bin" "$root/usr/lib/vst3" "$root/usr/lib/lv2" "$root/usr/share/man/man1" "$doc"

for plugin in "${plugins[@]}"; do
  artefacts=$build/plugins/$plugin/${plugin}_artefacts/Release
  cp -R "$artefacts/VST3/$plugin.vst3" "$root/usr/lib/vst3/"
  cp -R "$artefacts/LV2/$plugin.lv2" "$root/usr/lib/lv2/"
done
cp "$render" "$root/usr/bin/velt-render"
gzip -9n < "$manual" > "$root/usr/share/man/man1/velt-render.1.gz"

# The fonts' licence texts, as the bundles carry them; the copyright file quotes them too.
fonts=$build/plugins/VeltLimiter/VeltLimiter_artefacts/Release/LV2/VeltLimiter.lv2/licences
notice() { sed -n '1s/^Copyright \(.*\)$/\1/p' "$1"; }
hanken=$(notice "$fonts/HankenGrotesk-OFL.txt")
inter=$(notice "$fonts/Inter-OFL.txt")
[ -n "$hanken" ] && [ -n "$inter" ] || fail "the fonts' licence texts in $fonts name no copyright holder"
ofl_text=$(sed -n '/^SIL OPEN FONT LICENSE Version 1.1/,$p' "$fonts/Inter-OFL.txt" |
  sed -e 's/[[:space:]]*$//' -e 's/^$/./' -e 's/^/ /')
[ -n "$ofl_text" ] || fail "$fonts/Inter-OFL.txt holds no SIL Open Font License text"

# The licence paragraphs of JUCE's parts are quoted from Debian's copyright file of JUCE, which
# states them for the sources the binaries compile in.
juce_copyright=/usr/share/doc/juce-modules-source/copyright
[ -f "$juce_copyright" ] || fail "$juce_copyright is missing (apt-get install juce-modules-source)"
juce_licence() {
  local text
  text=$(awk -v name="License: $1" 'BEGIN { RS = "" } { split($0, lines, "\n") } lines[1] == name' "$juce_copyright" |
    sed 's/[[:space:]]*$//')
  [ -n "$text" ] || fail "$juce_copyright holds no licence paragraph $1"
  printf '%s\n\n' "$text"
}

{
  cat <<EOF
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Velt Audio
Upstream-Contact: $maintainer
Source: https://velt-audio.example
Comment:
 VeltLimiter and VeltMeter (VST3 and LV2) and velt-render are built with
 JUCE 7.0.5 from Debian's juce-modules-source package, whose modules are
 compiled into each of the binaries. Debian's copyright file of JUCE
 (/usr/share/doc/juce-modules-source/copyright) states that JUCE is under
 the GNU General Public License version 3 ("GPL-3"), save the modules
 juce_core, juce_events, juce_audio_basics and juce_audio_devices, which are
 under the ISC licence; that the VST3 SDK within JUCE is under GPL-3, save
 its base/ folder, which is under the BSD-3-clause licence; and that the LV2
 headers within JUCE are under the ISC licence. The binaries compile in
 JUCE's GPL-3 modules juce_graphics, juce_gui_basics, juce_gui_extra,
 juce_data_structures, juce_audio_processors and juce_audio_plugin_client,
 and velt-render juce_audio_formats, so Velt Audio's own code is licensed
 under the GPL, version 3 or later, and the binaries as a whole are
 distributed under the terms of the GPL version 3. The plug-ins' editors
 embed the typefaces Hanken Grotesk and Inter, which are under the SIL Open
 Font License 1.1; each bundle also holds their licence texts, in its
 licences folder.
 .
 Paths under juce/ are those of JUCE's sources as juce-modules-source
 installs them in /usr/share/juce; paths under build-deps/ are where the
 build takes the typefaces from (the npm packages
 @expo-google-fonts/hanken-grotesk 0.4.3 and @expo-google-fonts/inter 0.4.2,
 of which only the font files are used).

Files: *
Copyright: 2026 Velt Audio <packages@velt-audio.example>
License: GPL-3+

Files: juce/modules/*
Copyright: 2015-2022, Raw Material Software Ltd
License: GPL-3

Files:
 juce/modules/juce_core/*
 juce/modules/juce_audio_devices/*
 juce/modules/juce_audio_basics/*
 juce/modules/juce_events/*
Copyright: 2015-2023, Raw Material Software Ltd
License: ISC

Files: juce/modules/juce_audio_processors/format_types/VST3_SDK/*
Copyright: 2018-2021, Steinberg Media Technologies GmbH
License: GPL-3

Files: juce/modules/juce_audio_processors/format_types/VST3_SDK/base/*
Copyright: 2018-2021, Steinberg Media Technologies GmbH
License: BSD-3-clause

Files: juce/modules/juce_audio_processors/format_types/LV2_SDK/lv2/*
Copyright: 2006-2022, Steve Harris, David Robillard
License: ISC

Files: juce/modules/juce_audio_processors/format_types/pslextensions/*
Copyright: n/a
License: public-domain
 Written and placed in the PUBLIC DOMAIN by PreSonus Software Ltd.

Files: build-deps/npm/node_modules/@expo-google-fonts/hanken-grotesk/*
Copyright: $hanken
License: OFL-1.1

Files: build-deps/npm/node_modules/@expo-google-fonts/inter/*
Copyright: $inter
License: OFL-1.1

License: GPL-3+
 This program is free software: you can redistribute it and/or modify it
 under the terms of the GNU General Public License as published by the Free
 Software Foundation, either version 3 of the License, or (at your option)
 any later version.
 .
 This program is distributed in the hope that it will be useful, but WITHOUT
 ANY WARRANTY; without even the implied warranty of MERCHANTABILITY or
 FITNESS FOR A PARTICULAR PURPOSE. See the GNU General Public License for
 more details.
 .
 On Debian systems, the complete text of the GNU General Public License
 version 3 can be found in "/usr/share/common-licenses/GPL-3".

EOF
  juce_licence GPL-3
  juce_licence ISC
  juce_licence BSD-3-clause
  echo "License: OFL-1.1"
  echo "$ofl_text"
} > "$doc/copyright"

# The date of the source the package is made from.
when=${SOURCE_DATE_EPOCH:-$(git -C "$source_folder" log -1 --format=%ct 2>/dev/null || date +%s)}
gzip -9n > "$doc/changelog.Debian.gz" <<EOF
$package ($debian_version) bookworm; urgency=medium

  * First Debian package of Velt Audio $version: VeltLimiter and VeltMeter as
    VST3 plug-ins in /usr/lib/vst3 and LV2 plug-ins in /usr/lib/lv2, and
    velt-render with its manual page. Made by scripts/package.sh from a
    Release build, not by the Debian build tools.

 -- $maintainer  $(LC_ALL=C date -u -R -d "@$when")
EOF

# Stripped copies of the ELF files (never the build's own), and modes as Debian ships them: 0755
# for folders and the program, 0644 for the rest, the plug-ins' shared objects among them, as
# Debian's policy (8.1) asks of shared libraries and as Debian's own plug-in packages ship theirs
# (a host loads them without the executable bit).
find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod 0644 {} +
elf=()
while IFS= read -r -d '' candidate; do
  if [ "$(od -An -tx1 -N4 "$candidate" | tr -d ' ')" = 7f454c46 ]; then
    elf+=("$candidate")
  fi
done < <(find "$root/usr" -type f -print0 | sort -z)
[ "${#elf[@]}" -eq 5 ] || fail "expected 5 ELF files in the package, found ${#elf[@]}"
for binary in "${elf[@]}"; do
  strip --strip-unneeded --remove-section=.comment --remove-section=.note "$binary"
done
chmod 0755 "$root/usr/bin/velt-render"

# dpkg-shlibdeps reads the package's name from a debian/control in its working folder.
mkdir -p "$work/source/debian"
cat > "$work/source/debian/control" <<EOF
Source: $package
Maintainer: $maintainer

Package: $package
Architecture: amd64
EOF
depends=$(cd "$work/source" && dpkg-shlibdeps -O "${elf[@]/#/-e}" | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || fail "dpkg-shlibdeps found no dependencies"

# Installed-Size as dpkg-gencontrol counts it: each file in KiB rounded up, one per other entry.
installed_size=$(find "$root" -path "$root/DEBIAN" -prune -o -mindepth 1 -printf '%y %s\n' |
  awk '$1 == "f" { total += int(($2 + 1023) / 1024); next } { total += 1 } END { print total }')

cat > "$root/DEBIAN/control" <<EOF
Package: $package
Version: $debian_version
Architecture: amd64
Maintainer: $maintainer
Installed-Size: $installed_size
Depends: $depends
Section: sound
Priority: optional
Homepage: https://velt-audio.example
Description: mastering limiter and loudness meter plug-ins (VST3, LV2)
 Velt Audio's mastering tools for Linux hosts, as VST3 plug-ins in
 /usr/lib/vst3 and LV2 plug-ins in /usr/lib/lv2, and a command-line tool:
  * VeltLimiter, a lookahead brick-wall peak limiter for stereo or mono
    whose ceiling no output sample exceeds and, with True Peak on, no peak
    between the samples either; it bypasses to a latency-matched dry signal;
  * VeltMeter, a loudness and true-peak meter after ITU-R BS.1770-4 and
    EBU Tech 3341/3342: momentary, short-term and integrated loudness,
    loudness range and the true-peak maximum, each against a delivery
    target; it passes the audio through untouched;
  * velt-render, which runs audio files through VeltLimiter the way a host
    does, measures them as VeltMeter does and can deliver them at a
    loudness and true-peak target.
 Factory presets cover mastering and delivery targets such as EBU R128,
 ATSC A/85, streaming and podcasts.
EOF

(cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z | xargs -0 md5sum) > "$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" > /dev/null
echo "package: wrote $deb"
