# Tries a launcher the way a user would: compiles the Greeter sample
# (tests/bundle/java), packs it into two jars, has kelvo-bundle make a bundle of it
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
  "$jdk/bin/javac" --release 17 -d "$work/classes" $(find tests/bundle/java -name '*.java')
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
