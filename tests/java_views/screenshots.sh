#!/usr/bin/env bash
# Renders the Java views under Xvfb into /tmp/java-views-shots (or $1) in every
# language, and the class page once more with /usr/lib/jvm covered by an empty
# folder (a private mount namespace, so the host keeps its runtimes).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$top/build}
out=${1:-/tmp/java-views-shots}
mkdir -p "$out"
cmake --build "$build" --target java_views_gallery java_views_tests >/dev/null
jar=$(ls -d "$build"/tests/java_views/fixtures-*/plain.jar | head -1)
gallery="$build/bin/java_views_gallery"
for language in zh-Hans zh-Hant en; do
  xvfb-run -a -s "-screen 0 1400x900x24" "$gallery" "$out" "$language" "$jar"
  unshare -m sh -c "mount --make-rprivate / && mount -t tmpfs none /usr/lib/jvm &&
    xvfb-run -a -s '-screen 0 1400x900x24' '$gallery' '$out' '$language' '$jar' nojava"
done
echo "screenshots in $out"
