"""Builds tiny wheels with setuptools and lays them out as a simple index:
OUT/<name>/<wheel>.   make_wheels.py OUT NAME==VERSION ..."""
import os
import shutil
import subprocess
import sys
import tempfile

out = sys.argv[1]
for requirement in sys.argv[2:]:
    name, version = requirement.split("==")
    module = name.replace("-", "_")
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, module + ".py"), "w") as f:
            f.write(f"VERSION = {version!r}\n")
        with open(os.path.join(work, "setup.py"), "w") as f:
            f.write("from setuptools import setup\n"
                    f"setup(name={name!r}, version={version!r}, py_modules=[{module!r}])\n")
        subprocess.run([sys.executable, "setup.py", "-q", "bdist_wheel", "-d", "dist"], cwd=work,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        dest = os.path.join(out, name.lower())
        os.makedirs(dest, exist_ok=True)
        for wheel in os.listdir(os.path.join(work, "dist")):
            shutil.copy(os.path.join(work, "dist", wheel), dest)
