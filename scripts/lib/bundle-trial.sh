# Tries a launcher the way a user would: compiles the Greeter sample
# (tests/bundle/java/demo), packs it into two jars, has kelvo-bundle make a bundle of it
# for the launcher's target, runs the bundle and checks what it printed.
# Sourced after common.sh, from the top of the source tree.

# kelvo_bundle_trial ARCH LAUNCHER RUNTIME JDK WORK MODE [ARG...]
#   ARCH      x86_64 or aarch64 (an aarch64 bundle runs under qemu-aarch64-static)
#   LAUNCHER  the kelvo to bundle; empty: the one kelvo-bundle finds for ARCH
#   RUNTIME   the Java runtime for the bundle (a JDK home is jlinked; another is copied),
#             or --fetch-runtime=DIR: Debian's JDK for ARCH, fetched into the cache DIR once
#   JDK       the host JDK that compiles the sample
#   WORK      an empty directory for the classes, jars and bundle
#   MODE      passed as -Dgreeter.mode; the sample prints it back
#   ARG...    the bundle's arguments
# Prints the bundle's output and the seconds it took; stops the script when the
# output is not what the sample prints on ARCH. kelvo_trial_bundler names the
# kelvo-bundle to use (default: the source tree's).
kelvo_trial_bundler=scripts/kelvo-bundle
kelvo_bundle_trial() {
  local arch=$1 launcher=$2 runtime=$3 jdk=$4 work=$5 mode=$6
  shift 6
  local runner=() os_arch=$arch runtime_options=(--runtime "$runtime")
  case $runtime in --fetch-runtime=*) runtime_options=(--fetch-runtime --cache-dir "${runtime#*=}") ;; esac
  case $arch in
    x86_64) os_arch=amd64 ;;
    aarch64) runner=(qemu-aarch64-static) ;;
    *) die "kelvo_bundle_trial: unknown architecture $arch" ;;
  esac
  mkdir -p "$work/classes"
  "$jdk/bin/javac" --release 17 -d "$work/classes" $(find tests/bundle/java/demo -name '*.java')
  "$jdk/bin/jar" --create --file "$work/greeter.jar" -C "$work/classes" demo/greet
  "$jdk/bin/jar" --create --file "$work/words.jar" -C "$work/classes" demo/words
  "$kelvo_trial_bundler" --target "linux-$arch" --name greeter --jar "$work/greeter.jar" \
    --jar "$work/words.jar" --main-class demo.greet.Greeter --vm-arg "-Dgreeter.mode=$mode" \
    "${runtime_options[@]}" --jlink-jdk "$jdk" ${launcher:+--launcher "$launcher"} --output "$work/greeter"
  local output start=$SECONDS
  output=$("${runner[@]}" "$work/greeter/greeter" "$@")
  echo "  $arch bundle: $output ($((SECONDS - start)) s)"
  local expected
  expected="greeter on $os_arch, mode $mode: [$(IFS='|'; echo "$*")]"
  [ "$output" = "$expected" ] || die "the $arch bundle printed \"$output\", expected \"$expected\""
}

# kelvo_deb_trial ARCH LAUNCHER RUNTIME WORK MODE [ARG...]
# Makes the sample's bundle again with --deb (WORK is one that kelvo_bundle_trial has
# used: its jars are taken), checks the package's control fields, has lintian find no
# error in it, unpacks it into a temporary root and starts the application through
# the root's /usr/bin/greeter (an absolute link to /opt/greeter/greeter: a private
# mount namespace binds the root's /opt on /opt). Stops the script on any fault.
kelvo_deb_trial() {
  local arch=$1 launcher=$2 runtime=$3 work=$4 mode=$5
  shift 5
  local runner=() deb_arch=amd64 os_arch=amd64
  case $arch in
    x86_64) ;;
    aarch64) runner=(qemu-aarch64-static) deb_arch=arm64 os_arch=aarch64 ;;
    *) die "kelvo_deb_trial: unknown architecture $arch" ;;
  esac
  local dir="$work/deb"
  mkdir -p "$dir"
  "$kelvo_trial_bundler" --target "linux-$arch" --name greeter --jar "$work/greeter.jar" \
    --jar "$work/words.jar" --main-class demo.greet.Greeter --vm-arg "-Dgreeter.mode=$mode" \
    --runtime "$runtime" ${launcher:+--launcher "$launcher"} --output "$dir/greeter" \
    --deb --deb-version 1.0-1 --maintainer "Kelvo Trial <trial@example.org>" \
    --description "prints a greeting"
  local deb="$dir/greeter_1.0-1_$deb_arch.deb" fields
  fields=$(dpkg-deb -f "$deb" Package Version Architecture | tr '\n' ' ')
  [ "$fields" = "Package: greeter Version: 1.0-1 Architecture: $deb_arch " ] ||
    die "$deb has the control fields $fields"
  echo "  $arch package: $(basename "$deb") ($(stat -c %s "$deb") bytes), Depends: $(dpkg-deb -f "$deb" Depends)"
  lintian --fail-on error "$deb" 2>/dev/null | sed 's/^/  lintian: /' || die "lintian finds errors in $deb"
  dpkg-deb -x "$deb" "$dir/package-root"
  local output expected
  # The link is absolute; the root's /opt is bound on /opt in a mount namespace of its own
  # (in a user namespace of its own too, when not run as root). In a chroot, whose root is
  # no mount point, there is no private mount namespace: the link's target is then taken
  # inside the unpacked root, through a link of the same name that points there.
  local user=() link="$dir/package-root/usr/bin/greeter"
  [ "$(id -u)" = 0 ] || user=(--map-root-user)
  [ "$(readlink "$link")" = /opt/greeter/greeter ] ||
    die "$link points to $(readlink "$link"), not to /opt/greeter/greeter"
  if unshare "${user[@]}" --mount true 2>/dev/null; then
    output=$(unshare "${user[@]}" --mount sh -c 'mount --bind "$1/opt" /opt && shift && cd / && exec "$@"' \
      sh "$dir/package-root" "${runner[@]}" "$link" "$@")
  else
    echo "  no private mount namespace here (a chroot?): the link is followed inside the unpacked root"
    mkdir -p "$dir/relinked/usr/bin"
    ln -sfn "$dir/package-root/opt/greeter/greeter" "$dir/relinked/usr/bin/greeter"
    output=$(cd / && "${runner[@]}" "$dir/relinked/usr/bin/greeter" "$@")
  fi
  expected="greeter on $os_arch, mode $mode: [$(IFS='|'; echo "$*")]"
  [ "$output" = "$expected" ] ||
    die "the $arch package's /usr/bin/greeter printed \"$output\", expected \"$expected\""
  echo "  $arch package run through /usr/bin/greeter: $output"
}
