# The peer: what one would write instead of the shell with Debian's
# python3-webview. Starts the server, reads its readiness line and opens a
# window on the entry address; ends the server when the window closes.
import json
import os
import subprocess
import sys

import webview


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
