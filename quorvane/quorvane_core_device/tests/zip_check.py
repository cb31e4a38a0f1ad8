#!/usr/bin/env python3
"""Independent check of the archives our ZIP writer makes.

Runs the given test executables (through the emulator when one is given, e.g. Wine for the
Windows build) with QUORVANE_ZIP_CHECK_DIR pointing at a fresh folder. Each test that writes an
archive NAME.zip there also writes NAME.zip.expected/ with names.txt (the entry names in order,
one a line) and one file per entry (0, 1, ...) holding its expected content. Python's zipfile then
opens every archive and compares names, order, contents, CRCs and the fixed header fields.
"""
import argparse
import os
import pathlib
import subprocess
import sys
import tempfile
import zipfile
import zlib


def windows_path(path: pathlib.Path) -> str:
    # Wine maps the Unix root to drive Z:.
    return "Z:" + str(path).replace("/", "\\")


def check_archive(archive: pathlib.Path) -> list:
    problems = []
    expected_dir = archive.with_name(archive.name + ".expected")
    names = (expected_dir / "names.txt").read_bytes().decode("utf-8").split("\n")[:-1]
    with zipfile.ZipFile(archive) as zf:
        bad = zf.testzip()
        if bad is not None:
            problems.append(f"{archive.name}: CRC or data error in {bad}")
        infos = zf.infolist()
        actual = [info.filename for info in infos]
        if actual != names:
            problems.append(f"{archive.name}: entries {actual} != expected {names}")
            return problems
        for index, info in enumerate(infos):
            content = (expected_dir / str(index)).read_bytes()
            data = zf.read(info)
            if data != content:
                problems.append(f"{archive.name}: {info.filename}: content differs")
            if info.CRC != (zlib.crc32(content) & 0xFFFFFFFF):
                problems.append(f"{archive.name}: {info.filename}: CRC differs")
            if info.compress_type != zipfile.ZIP_DEFLATED:
                problems.append(f"{archive.name}: {info.filename}: not deflated")
            if info.date_time != (1980, 1, 1, 0, 0, 0):
                problems.append(f"{archive.name}: {info.filename}: time {info.date_time}")
            if info.flag_bits & 0x1:
                problems.append(f"{archive.name}: {info.filename}: encrypted")
            if info.file_size >= 0xFFFFFFFF or info.extra:
                problems.append(f"{archive.name}: {info.filename}: ZIP64 or extra field")
    return problems


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--emulator", default="")
    parser.add_argument("executables", nargs="+")
    args = parser.parse_args()
    emulator = [part for part in args.emulator.split(";") if part]

    with tempfile.TemporaryDirectory(prefix="quorvane-zip-check-") as folder:
        out = pathlib.Path(folder)
        env = dict(os.environ)
        env["QUORVANE_ZIP_CHECK_DIR"] = windows_path(out) if emulator else str(out)
        for executable in args.executables:
            result = subprocess.run(emulator + [executable], env=env, capture_output=True,
                                    text=True, errors="replace", timeout=600)
            if result.returncode != 0:
                print(result.stdout[-4000:], result.stderr[-4000:], sep="\n")
                print(f"FAILED: {executable} exited with {result.returncode}")
                return 1
        archives = sorted(out.glob("*.zip"))
        if not archives:
            print("FAILED: no archive was written")
            return 1
        problems = []
        for archive in archives:
            problems += check_archive(archive)
        for problem in problems:
            print("FAILED:", problem)
        print(f"checked {len(archives)} archives: {', '.join(a.name for a in archives)}")
        return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
