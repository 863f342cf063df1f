"""kelvo-bundle: makes a directory (and Debian and RPM packages) that starts a Java application
with the kelvo launcher. scripts/kelvo-bundle (bin/kelvo-bundle of a release) runs
cli.main; python3 -m kelvo_bundle does the same.

A run has two halves. plan.make_plan checks every input, before anything is written,
and returns a Plan, a frozen description of the bundle to make; build.make_bundle then
runs the steps, each of which only reads the plan.

    cli        the options and main (--check goes to check_cli.main)
    plan       the checks and the Plan they make
    host       the programs of this machine (PATH, the JDK, the emulators), looked up once
               into the plan's Host
    build      the steps, and the bundle moved into place
    config     config.json and the class-path argument file
    manifest   jar manifests and the classes a jar holds
    classpath  the jars a manifest's Class-Path names, followed, and the copies' Class-Path
    elf        ELF files: processor, NEEDED libraries, glibc versions, symbol table
    runtime    JVM libraries, modules, jlink and copying, the JVM option check
    jdeps      the one place jdeps runs: the modules a class path or a module path needs,
               and its notes summed up
    emulation  running programs for the other target under its emulator
    fetch      Debian packages downloaded and unpacked without root (python3 -m
               kelvo_bundle.fetch for the scripts)
    cds        the class-data archives from training runs (--cds)
    deb        the Debian package (--deb): its checks and the Deb part of the plan, its file
    rpm        the RPM package (--rpm): its checks and the Rpm part of the plan, its file
    staging    the tree that every package installs, staged once for all of them
    desktop    the packages' desktop entry and icon (--desktop, --icon)
    service    the packages' systemd unit, sysusers.d file and maintainer scripts (--service)
    repository  the signed apt and RPM repositories (--repository) and RPM signing (--sign)
    associations  the file types the desktop entry opens (--file-associations)
    names      the packages' name and /usr/bin commands, refused when taken (--package-name,
               --replaces)
    fields     what the text of a package field may hold, and how a refused one is shown
    inputs     files read without blocking, only when regular, to the launcher's 64 MiB
    modular    modular applications (--module-path, --module)
    content    application files (--app-content): trees copied, links kept inside them
    reproducible  times clamped to SOURCE_DATE_EPOCH
    launchers  further launchers (--add-launcher): their files read, their links made
    check      a finished bundle read as the launcher reads it (--check, and every build)
    check_cli  the command line of --check
    classfile  Java class files: version, superclass, methods
    targets    the targets and the host
    tools      refusals (BundleError), progress lines (Reporter), running programs, the
               directories that cannot be made

To add an option: declare it in cli.add_options; check it in plan, in a check_ function
that takes the options and what it needs of other checks as arguments and returns its
part of the plan (a field of Plan, or a frozen part such as deb.Deb); a program it runs
comes from plan.host (add its name to host.PROGRAMS); and read that field in
a step of build.BUILD_STEPS (or in the step of the part it belongs to). A step never
changes the plan: what it makes for a later step it leaves in the bundle. A package
format is a step of build.PACKAGE_STEPS, as deb.write_deb is: it reads the tree that
staging.staged_root stages once for every package (the bundle under /opt/NAME and what
every package installs), adds only what is its own and takes that away again, and
returns the file it made beside it and where that goes.
"""
