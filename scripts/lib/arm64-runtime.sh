# The arm64 Java runtime that the aarch64 builds are tried with under the emulator:
# Debian's arm64 JRE, fetched with apt-get download and unpacked under
# build-aarch64/arm64-runtime (kept for later runs; nothing is installed system-wide).
# Sourced after common.sh, from the top of the source tree.

kelvo_arm64_runtime_dir="$PWD/build-aarch64/arm64-runtime"
# The JRE, and what it needs at load time beyond the cross toolchain's libc,
# libstdc++ and libgcc_s (readelf -d of its libraries): zlib for libzip.so.
kelvo_arm64_runtime_packages=(openjdk-17-jre-headless:arm64 zlib1g:arm64)
kelvo_arm64_sysroot=/usr/aarch64-linux-gnu
kelvo_arm64_emulator=qemu-aarch64-static

# Succeeds when the runtime has been unpacked completely.
kelvo_arm64_runtime_ready() {
  [ -f "$kelvo_arm64_runtime_dir/unpacked/.complete" ]
}

# Fetches and unpacks the runtime once; a run that breaks off starts it again.
kelvo_arm64_fetch_runtime() {
  kelvo_arm64_runtime_ready && return 0
  local dir=$kelvo_arm64_runtime_dir
  step "fetching the arm64 Java runtime"
  rm -rf "$dir"
  mkdir -p "$dir/debs" "$dir/unpacked"
  local updated=
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    [ "$(id -u)" = 0 ] || die "the arm64 packages need 'dpkg --add-architecture arm64' and 'apt-get update' (as root)"
    echo "Adding the arm64 architecture to dpkg (dpkg --add-architecture arm64), so that apt-get can" \
      "download Debian's arm64 Java runtime; it is unpacked into the build tree, not installed."
    dpkg --add-architecture arm64
    apt-get update -qq
    updated=1
  fi
  if ! (cd "$dir/debs" && apt-get download -q -o APT::Sandbox::User=root "${kelvo_arm64_runtime_packages[@]}"); then
    [ -z "$updated" ] && [ "$(id -u)" = 0 ] || die "cannot download ${kelvo_arm64_runtime_packages[*]}"
    apt-get update -qq
    (cd "$dir/debs" && apt-get download -q -o APT::Sandbox::User=root "${kelvo_arm64_runtime_packages[@]}")
  fi
  local deb
  for deb in "$dir"/debs/*.deb; do
    dpkg-deb -x "$deb" "$dir/unpacked"
  done
  # The package links its configuration into /etc; point those links at the unpacked copy.
  local link target
  while IFS= read -r -d '' link; do
    target=$(readlink "$link")
    case $target in
      /*) if [ -e "$dir/unpacked$target" ]; then
            ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$dir/unpacked$target")" "$link"
          fi ;;
    esac
  done < <(find "$dir/unpacked" -type l -print0)
  touch "$dir/unpacked/.complete"
}

# Prints the unpacked runtime's home (the directory with lib/server/libjvm.so), or
# nothing when it has not been fetched.
kelvo_arm64_java_home() {
  kelvo_arm64_runtime_ready || return 0
  find "$kelvo_arm64_runtime_dir/unpacked/usr/lib/jvm" -mindepth 1 -maxdepth 1 -type d \
    -name 'java-*-arm64' | head -n 1
}

# Sets up the environment for running aarch64 programs, the runtime's among them,
# under the emulator: the cross sysroot as the emulated root for the loader and the
# unpacked packages' libraries on the library path.
kelvo_arm64_environment() {
  local unpacked=$kelvo_arm64_runtime_dir/unpacked
  export QEMU_LD_PREFIX=$kelvo_arm64_sysroot
  export LD_LIBRARY_PATH="$unpacked/lib/aarch64-linux-gnu:$unpacked/usr/lib/aarch64-linux-gnu${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
}
