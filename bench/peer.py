# The peer: what one would write instead of the shell with Debian's
# python3-webview. Starts the server, reads its readiness line and opens a
# window on the entry address; ends the server when the window closes.
import json
import os
import subprocess
import sys

import gi

# Debian's python3-webview asks for WebKitGTK 4.0; the shell and the floor use
# 4.1, so the peer is pointed at the same engine to compare like with like.
_require_version = gi.require_version
gi.require_version = lambda name, version: _require_version(name, "4.1" if name == "WebKit2" else version)

import webview  # noqa: E402


def main():
    app = sys.argv[1]
    environment = dict(os.environ, DORV_PORT="0", DORV_TOKEN="peer")
    server = subprocess.Popen(["node", "src/backend/server.mjs"], cwd=app, env=environment,
                              stdout=subprocess.PIPE)
    try:
        for line in server.stdout:
            try:
                ready = json.loads(line)
            except ValueError:
                continue
            if ready.get("pronto"):
                break
        else:
            return 1
        webview.create_window("Dorv", f"http://127.0.0.1:{ready['porta']}/__entrada")
        webview.start(gui="gtk")
    finally:
        server.terminate()
        server.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
