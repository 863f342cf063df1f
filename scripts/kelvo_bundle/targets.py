"""The processors a bundle can be made for, and the machine this script runs on."""
import platform

# ELF e_machine of each target, the build directory whose kelvo a bundle for it
# takes by default when the target is not the host (the host's own build is build/),
# Debian's name for its architecture, the user-mode emulator with the cross
# toolchain's root that runs its programs on another machine, and its strip.
TARGETS = {
    "linux-x86_64": {"machine": 62, "build": "build-x86_64", "debian": "amd64",
                     "emulator": "qemu-x86_64-static", "sysroot": "/usr/x86_64-linux-gnu",
                     "strip": "x86_64-linux-gnu-strip"},
    "linux-aarch64": {"machine": 183, "build": "build-aarch64", "debian": "arm64",
                      "emulator": "qemu-aarch64-static", "sysroot": "/usr/aarch64-linux-gnu",
                      "strip": "aarch64-linux-gnu-strip"},
}
MACHINE_NAMES = {62: "x86-64", 183: "aarch64", 3: "x86", 40: "arm"}
HOST_TARGETS = {"x86_64": "linux-x86_64", "amd64": "linux-x86_64",
                "aarch64": "linux-aarch64", "arm64": "linux-aarch64"}


def host_target():
    return HOST_TARGETS.get(platform.machine(), "linux-" + platform.machine())


def machine_name(machine):
    return MACHINE_NAMES.get(machine, f"machine {machine}")
