"""Writes a zip from a JSON list of entries: {"name", "data"} for a file,
{"name", "link"} for a symbolic link.  make_zip.py OUT SPEC_JSON"""
import json
import stat
import sys
import zipfile

out, entries = sys.argv[1], json.loads(sys.argv[2])
with zipfile.ZipFile(out, "w") as zf:
    for entry in entries:
        info = zipfile.ZipInfo(entry["name"], (1980, 1, 1, 0, 0, 0))
        info.create_system = 3
        if "link" in entry:
            info.external_attr = (stat.S_IFLNK | 0o777) << 16
            zf.writestr(info, entry["link"])
        else:
            info.external_attr = (stat.S_IFREG | 0o644) << 16
            zf.writestr(info, entry.get("data", ""))
