"""A distribution for tests that play CMake and CTest with the program recorder."""
import hashlib
import json
import sys
import zipfile

from conftest import STANDINS

sys.path.insert(0, str(STANDINS))
import distro_kit  # noqa: E402


def fake_distribution(root, mapping):
    """A distribution holding only "environments" (with the generator mapping given) and the "hunter" recipes that
    generation names: mode "all" ships every tool of the file, and a shipped cmake would come before the fake on
    PATH."""
    distro = distro_kit.build(root)
    archive = root / "www" / "environments.zip"
    with zipfile.ZipFile(archive, "w") as z:
        for name, text in {"linux-cxx17.cmake": "set(CMAKE_CXX_STANDARD 17)\n",
                           "build_engine_mapping.json": json.dumps(mapping)}.items():
            info = zipfile.ZipInfo(f"environments/{name}")
            info.external_attr = 0o100644 << 16
            z.writestr(info, text)
    index = json.loads(distro.read_text())
    index["distro"] = [item for item in index["distro"] if item["name"] in ("environments", "hunter")]
    index["distro"][0]["platforms"]["all"]["universal"]["sha1"] = hashlib.sha1(archive.read_bytes()).hexdigest()
    index["modes"] = {"default": ["environments"]}
    distro.write_text(json.dumps(index))
    return distro
