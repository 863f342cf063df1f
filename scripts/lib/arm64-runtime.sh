# The arm64 Java runtime that the aarch64 builds are tried with under the emulator:
# Debian's arm64 JRE, fetched with apt-get download and unpacked under
# build-aarch64/arm64-runtime (kept for later runs; nothing is installed system-wide,
# and no root is needed).
# Sourced after common.sh, from the top of the source tree.

kelvo_arm64_runtime_dir="$PWD/build-aarch64/arm64-runtime"
# The JRE, and what it needs at load time beyond the cross toolchain's libc,
# libstdc++ and libgcc_s (readelf -d of its libraries): zlib for libzip.so; and for
# java.desktop's liblcms.so and libfontmanager.so, which fop's rendering loads, lcms2,
# freetype and harfbuzz with what they load in turn.
kelvo_arm64_runtime_packages=(openjdk-17-jre-headless:arm64 zlib1g:arm64 liblcms2-2:arm64
  libfreetype6:arm64 libpng16-16:arm64 libbrotli1:arm64 libharfbuzz0b:arm64 libglib2.0-0:arm64
  libgraphite2-3:arm64 libpcre2-8-0:arm64 libffi8:arm64 libmount1:arm64 libblkid1:arm64
  libselinux1:arm64)
kelvo_arm64_sysroot=/usr/aarch64-linux-gnu
kelvo_arm64_emulator=qemu-aarch64-static

# Succeeds when the runtime has been unpacked completely, with the packages named above.
kelvo_arm64_runtime_ready() {
  [ "$(cat "$kelvo_arm64_runtime_dir/unpacked/.complete" 2>/dev/null)" = "${kelvo_arm64_runtime_packages[*]}" ]
}

# Fetches and unpacks the runtime once; a run that breaks off starts it again. The
# packages are downloaded by kelvo-bundle's own fetching (kelvo_bundle.fetch): with a
# private apt configuration, so neither root nor an arm64 dpkg architecture is needed.
kelvo_arm64_fetch_runtime() {
  kelvo_arm64_runtime_ready && return 0
  local dir=$kelvo_arm64_runtime_dir
  step "fetching the arm64 Java runtime"
  rm -rf "$dir"
  mkdir -p "$dir"
  PYTHONPATH=scripts${PYTHONPATH:+:$PYTHONPATH} python3 -B -m kelvo_bundle.fetch arm64 \
    "$dir/unpacked" usr/lib/jvm "${kelvo_arm64_runtime_packages[@]}" ||
    die "cannot fetch ${kelvo_arm64_runtime_packages[*]}"
  echo "${kelvo_arm64_runtime_packages[*]}" >"$dir/unpacked/.complete"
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
