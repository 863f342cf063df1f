# What every script here shares: its progress headings, its way of giving up, and
# what it reads from a CMake build. Sourced by the scripts beside it.
#
# KELVO_STEP_PREFIX, when set, is put before every heading (scripts/test-aarch64
# marks its steps "aarch64: ").

kelvo_script=$(basename "$0")

# Prints a heading for the next step.
step() { printf '\n==== %s%s\n' "${KELVO_STEP_PREFIX:-}" "$*"; }

# Names the script and the fault on standard error and stops with status 1.
die() { echo "$kelvo_script: $*" >&2; exit 1; }

# Prints a value of a build's CMake cache, whatever its type: kelvo_cache_value BUILD NAME.
kelvo_cache_value() {
  [ -f "$1/CMakeCache.txt" ] || die "$1 is not a CMake build (no CMakeCache.txt)"
  sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}

# Prints the JDK a build found (jni.h, javac, the tests' JVM): kelvo_build_jdk BUILD.
kelvo_build_jdk() {
  local jdk
  jdk=$(kelvo_cache_value "$1" KELVO_JDK_HOME)
  [ -n "$jdk" ] && [ -x "$jdk/bin/javac" ] || die "no JDK with javac in $1's KELVO_JDK_HOME ($jdk)"
  printf '%s\n' "$jdk"
}
