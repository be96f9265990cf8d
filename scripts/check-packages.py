#!/usr/bin/env python3
"""Fails when a build used a system file that scripts/deps.sh does not install.

A machine that already has a package hides a missing install step: the build
finds the header or library there, and only a newcomer's fresh machine fails.
This reads what the builds named as arguments (default build/) used: the
headers in ninja's dependency log, and the libraries and programs of their
commands. It names every Debian package that owns one of them and that
neither scripts/deps.sh's packages, nor what they depend on, nor the packages
of every Debian system bring in.

Usage, from anywhere after a Ninja build: scripts/check-packages.py [BUILD...]
Exit 0: nothing missing; 1: missing packages, listed; 2: cannot check.
"""
import glob
import os
import re
import shlex
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LIB_DIRS = ["/usr/lib/x86_64-linux-gnu", "/lib/x86_64-linux-gnu", "/usr/lib", "/lib"]


def run(*command):
    return subprocess.run(command, capture_output=True, text=True, check=True).stdout


def installed_packages():
    """Every installed package: its dependencies (a list of alternatives each), its place."""
    fields = "${Package}\t${Pre-Depends}\t${Depends}\t${Provides}\t${Essential}\t${Priority}\t${Status}\n"
    packages, providers = {}, {}
    for line in run("dpkg-query", "-W", "-f", fields).splitlines():
        name, pre, depends, provides, essential, priority, status = line.split("\t")
        if not status.endswith(" installed"):
            continue
        groups = [[bare(a) for a in group.split("|")]
                  for group in (pre + "," + depends).split(",") if group.strip()]
        base = essential == "yes" or priority == "required"
        packages[name] = (groups, base)
        for virtual in provides.split(","):
            if virtual.strip():
                providers.setdefault(bare(virtual), set()).add(name)
    return packages, providers


def bare(relation):
    """"libc6:amd64 (>= 2.34)" -> "libc6"."""
    return relation.split("(")[0].strip().split(":")[0]


def brought_in(wanted, packages, providers):
    """What installing wanted brings: they, and what they depend on, as apt picks it."""
    closure, todo = set(), list(wanted) + [p for p, (_, base) in packages.items() if base]
    while todo:
        name = todo.pop()
        if name in closure:
            continue
        closure.add(name)
        for group in packages.get(name, ([], False))[0]:
            # apt takes an alternative already there, else the first; on a
            # fresh machine only the base system is there.
            chosen = next((a for a in group if a in closure), group[0])
            todo.extend([chosen] if chosen in packages else sorted(providers.get(chosen, ())))
    return closure


def owners():
    owner = {}
    for listing in glob.glob("/var/lib/dpkg/info/*.list"):
        package = os.path.basename(listing)[:-len(".list")].split(":")[0]
        with open(listing, errors="replace") as f:
            for path in f:
                owner.setdefault(path.rstrip("\n"), package)
    return owner


def owner_of(path, owner):
    # On a merged /usr, /lib and /usr/lib are one folder under two names.
    for candidate in (path, os.path.realpath(path), re.sub(r"^/usr/lib/", "/lib/", path),
                      re.sub(r"^/lib/", "/usr/lib/", path)):
        if candidate in owner:
            return owner[candidate]
    return None


def used_files(build):
    """The system files that the build in folder build used."""
    used = set()
    for line in run("ninja", "-C", build, "-t", "deps").splitlines():
        if line.startswith("    /"):
            used.add(line.strip())
    for command in run("ninja", "-C", build, "-t", "commands").splitlines():
        try:
            words = shlex.split(command)
        except ValueError:
            continue
        if words and words[0].startswith("/"):
            used.add(words[0])
        linking = " -o " in command and not re.search(r"(^|\s)-c(\s|$)", command)
        for word in words[1:] if linking else []:
            if word.startswith("-l") and len(word) > 2:
                found = [f"{d}/lib{word[2:]}{ext}" for d in LIB_DIRS for ext in (".so", ".a")
                         if os.path.exists(f"{d}/lib{word[2:]}{ext}")]
                used.add(found[0] if found else f"{word}: no such library here")
            elif re.match(r"/.*\.(a|so)(\.[0-9.]+)?$", word):
                used.add(word)
    project = (ROOT + "/", os.path.abspath(build) + "/")
    return {u for u in used if not u.startswith(project)}


def main():
    builds = sys.argv[1:] or [os.path.join(ROOT, "build")]
    for build in builds:
        if not os.path.exists(os.path.join(build, "build.ninja")):
            print(f"check-packages: {build} holds no Ninja build")
            return 2
    wanted = run(os.path.join(ROOT, "scripts", "deps.sh"), "--list").split()
    packages, providers = installed_packages()
    closure = brought_in(wanted + ["build-essential"], packages, providers)
    owner = owners()
    missing, seen = {}, 0
    for build in builds:
        for path in sorted(used_files(build)):
            seen += 1
            package = owner_of(path, owner) if "no such library" not in path else "?"
            if package is not None and package not in closure:
                missing.setdefault(package, []).append(path)
    if not missing:
        print(f"check-packages: the {seen} system files that {' and '.join(builds)} used "
              "come with scripts/deps.sh's packages")
        return 0
    print("check-packages: the build used files that scripts/deps.sh does not install:")
    for package, paths in sorted(missing.items()):
        more = f" and {len(paths) - 3} more" if len(paths) > 3 else ""
        print(f"  {package}: {', '.join(paths[:3])}{more}")
    return 1


if __name__ == "__main__":
    sys.exit(main())
