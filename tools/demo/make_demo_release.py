#!/usr/bin/env python3
"""Makes a signed demo release in a folder, laid out for the loopback release
server: the manifest at api/v1/desktop/manifest and the package under
packages/.

The payload is an Orlune.exe stand-in and a few folders, or, with --files
and --bytes, a package of that many files and about that many bytes in all
(for benchmarks). The manifest is signed with orlune-release and the given
key file (the development key by default). --tamper changes one byte of the
package after signing, to show the integrity check at work.
"""

import argparse
import io
import os
import random
import subprocess
import sys
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEV_KEY = os.path.join(ROOT, "tools", "dev-keys", "dev-release.key")
MANIFEST_PATH = "api/v1/desktop/manifest"

STAND_IN_EXE = b"#!/bin/sh\n# Stand-in for the Orlune desktop product.\necho 'Orlune is running'\n"

SMALL_PAYLOAD = {
    "Orlune.exe": STAND_IN_EXE,
    "resources/app.pak": b"Orlune application resources\n" * 64,
    "resources/icons/orlune.png": bytes(range(256)) * 4,
    "locales/en-US.pak": b"Install=Install\nLaunch=Launch\n",
    "locales/vi.pak": "C\u00e0i \u0111\u1eb7t\n".encode(),
    "engine/models/README.txt": b"Models are downloaded on first start.\n",
    "extensions/recorder/manifest.json": b'{"name": "recorder", "version": "1.0"}\n',
    "LICENSE.txt": b"Demo payload: no rights reserved.\n",
}


def bulk_payload(files, total_bytes, seed=7):
    """`files` files of about total_bytes in all: an Orlune.exe stand-in and
    the rest spread over 20 folders. Each file is random bytes drawn from 16
    values, so deflate halves it, much as it does real program files."""
    rng = random.Random(seed)
    sixteen = bytes((i * 16 + 3) % 256 for i in range(16)) * 16
    per_file = max(1, total_bytes // files)
    payload = {"Orlune.exe": STAND_IN_EXE}
    for i in range(files - 1):
        payload[f"data/part{i % 20:02d}/file{i:05d}.bin"] = rng.randbytes(per_file).translate(sixteen)
    return payload


def zip_bytes(payload, compresslevel=6):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED, compresslevel=compresslevel) as archive:
        for name, data in payload.items():
            archive.writestr(name, data)
    return buffer.getvalue()


def make_release(root, base_url, version, release_tool, key=DEV_KEY, payload=None, tamper=False,
                 compresslevel=6):
    """Writes the package and its signed manifest under `root`; returns the
    package's path. `base_url` is where the server will serve `root`."""
    payload = SMALL_PAYLOAD if payload is None else payload
    package_name = f"packages/Orlune-{version}.zip"
    package = os.path.join(root, package_name)
    os.makedirs(os.path.dirname(package), exist_ok=True)
    with open(package, "wb") as f:
        f.write(zip_bytes(payload, compresslevel))

    url = base_url.rstrip("/") + "/" + package_name
    signed = subprocess.run([release_tool, "sign", key, package, url, version],
                            check=True, capture_output=True, text=True)
    manifest = os.path.join(root, MANIFEST_PATH)
    os.makedirs(os.path.dirname(manifest), exist_ok=True)
    with open(manifest, "w") as f:
        f.write(signed.stdout)

    if tamper:
        with open(package, "r+b") as f:
            size = f.seek(0, os.SEEK_END)
            f.seek(size // 2)
            byte = f.read(1)
            f.seek(size // 2)
            f.write(bytes([byte[0] ^ 0xFF]))
    return package


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True, help="folder that the release server serves")
    parser.add_argument("--base-url", required=True, help="the server's URL, e.g. http://127.0.0.1:8080")
    parser.add_argument("--version", default="1.4.2")
    parser.add_argument("--release-tool", required=True, help="path of orlune-release")
    parser.add_argument("--key", default=DEV_KEY)
    parser.add_argument("--files", type=int, help="bulk payload: number of files")
    parser.add_argument("--bytes", type=int, help="bulk payload: bytes in all, before compression")
    parser.add_argument("--tamper", action="store_true", help="change one package byte after signing")
    args = parser.parse_args()

    payload = None
    if args.files or args.bytes:
        if not (args.files and args.bytes):
            parser.error("--files and --bytes go together")
        payload = bulk_payload(args.files, args.bytes)
    try:
        package = make_release(args.root, args.base_url, args.version, args.release_tool,
                               args.key, payload, args.tamper)
    except subprocess.CalledProcessError as e:
        sys.exit(f"make_demo_release: signing failed: {e.stderr.strip()}")
    print(package)


if __name__ == "__main__":
    main()
