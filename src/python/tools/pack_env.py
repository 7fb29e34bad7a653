"""Builds the private Python environment and packs it as python_env.zip.

    pack_env.py --python /usr/bin/python3 --work DIR --out python_env.zip

The environment is a venv with the system site packages (Debian's FastAPI,
uvicorn and psutil, for which the gateway module is compiled) and pip from
Debian's wheel, installed offline. What would tie it to the build folder is
dropped: the scripts that name the build path (pip launchers, activate
scripts; the host runs `python3 -m pip`), the `command` line of
pyvenv.cfg, and byte-code caches (rebuilt on first use). The archive is
deterministic: entries sorted, fixed times, Unix modes kept, symbolic links
stored as links.
"""
import argparse
import os
import shutil
import stat
import subprocess
import sys
import zipfile

FIXED_TIME = (1980, 1, 1, 0, 0, 0)


def build_env(python, env_dir):
    if os.path.exists(env_dir):
        shutil.rmtree(env_dir)
    subprocess.run([python, "-m", "venv", "--system-site-packages", env_dir], check=True)


def strip_build_path(env_dir):
    needle = os.path.abspath(env_dir).encode()
    bin_dir = os.path.join(env_dir, "bin")
    removed = set()
    for name in sorted(os.listdir(bin_dir)):
        path = os.path.join(bin_dir, name)
        if os.path.islink(path) or not os.path.isfile(path):
            continue
        with open(path, "rb") as f:
            if needle in f.read():
                os.remove(path)
                removed.add(os.path.normpath(os.path.abspath(path)))
    # The installed-files lists must not name what was dropped (their hashes
    # would differ from build folder to build folder).
    for root, _dirs, files in os.walk(env_dir):
        if "RECORD" in files and root.endswith(".dist-info"):
            record = os.path.join(root, "RECORD")
            site = os.path.dirname(root)
            with open(record, encoding="utf-8", newline="") as f:
                lines = f.readlines()
            kept = [line for line in lines
                    if os.path.normpath(os.path.join(site, line.split(",", 1)[0])) not in removed]
            with open(record, "w", encoding="utf-8", newline="") as f:
                f.writelines(kept)
    cfg = os.path.join(env_dir, "pyvenv.cfg")
    with open(cfg, encoding="utf-8") as f:
        lines = [line for line in f if not line.startswith("command")]
    with open(cfg, "w", encoding="utf-8") as f:
        f.writelines(lines)
    for root, dirs, _files in os.walk(env_dir):
        for d in list(dirs):
            if d == "__pycache__":
                shutil.rmtree(os.path.join(root, d))
                dirs.remove(d)
    # Nothing else may name the build folder.
    for root, _dirs, files in os.walk(env_dir):
        for name in files:
            path = os.path.join(root, name)
            if os.path.islink(path):
                continue
            with open(path, "rb") as f:
                if needle in f.read():
                    sys.exit(f"pack_env: {path} still names the build folder")


def entries(env_dir):
    """(archive name, path) for every folder, file and link, sorted."""
    out = []
    for root, dirs, files in os.walk(env_dir):
        rel_root = os.path.relpath(root, env_dir)
        for d in dirs:
            path = os.path.join(root, d)
            name = os.path.normpath(os.path.join(rel_root, d))
            out.append((name + ("" if os.path.islink(path) else "/"), path))
        for f in files:
            out.append((os.path.normpath(os.path.join(rel_root, f)), os.path.join(root, f)))
    return sorted(out)


def pack(env_dir, out_path):
    tmp = out_path + ".tmp"
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as zf:
        for name, path in entries(env_dir):
            st = os.lstat(path)
            info = zipfile.ZipInfo(name, FIXED_TIME)
            info.create_system = 3
            info.external_attr = (st.st_mode & 0xFFFF) << 16
            if stat.S_ISLNK(st.st_mode):
                info.compress_type = zipfile.ZIP_STORED
                zf.writestr(info, os.readlink(path))
            elif stat.S_ISDIR(st.st_mode):
                info.external_attr |= 0x10
                zf.writestr(info, b"")
            else:
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(path, "rb") as f:
                    zf.writestr(info, f.read())
    os.replace(tmp, out_path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--python", default="/usr/bin/python3")
    parser.add_argument("--work", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    env_dir = os.path.join(args.work, "python_env")
    os.makedirs(args.work, exist_ok=True)
    build_env(args.python, env_dir)
    strip_build_path(env_dir)
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    pack(env_dir, args.out)


if __name__ == "__main__":
    main()
