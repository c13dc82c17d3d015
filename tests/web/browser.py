"""Looks at the owner's page in a real browser: Debian's chromium, headless, driven over its DevTools
protocol. Logs in with the password, then for each path writes what the page shows (its text) and a
screenshot. The page's own certificate is trusted by its key (the SPKI hash), nothing else.

    browser.py BASE_URL PASSWORD SPKI_SHA256_BASE64 OUT_DIR PATH...

For PATH "/period?from=…" the files are OUT_DIR/<n>.txt and OUT_DIR/<n>.png, n counting from 1, and
OUT_DIR/<n>.fonts: for phones 360, 390 and 400 pixels wide, one line each "WIDTH TEXTS SMALLEST" with
the number of the charts' texts on the screen and the size in pixels of the smallest as drawn.
The browser is ended by its own id, also on failure.
"""
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import websocket

base, password, spki, out = sys.argv[1:5]
paths = sys.argv[5:]

# The charts' texts that are on the screen, and the smallest of their sizes as drawn: the font's size
# in the picture's units times the picture's scale on the page.
SMALLEST_CHART_TEXT = """(() => {
  let count = 0, least = Infinity;
  for (const t of document.querySelectorAll('svg text')) {
    if (t.getClientRects().length === 0) continue;
    const svg = t.ownerSVGElement;
    const scale = svg.getBoundingClientRect().width / svg.viewBox.baseVal.width;
    least = Math.min(least, parseFloat(getComputedStyle(t).fontSize) * scale);
    ++count;
  }
  return count + ' ' + (count ? least.toFixed(2) : '0');
})()"""

profile = tempfile.mkdtemp()
browser = subprocess.Popen(
    ["chromium", "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
     "--remote-debugging-port=0", f"--user-data-dir={profile}", "--window-size=390,844",
     f"--ignore-certificate-errors-spki-list={spki}", "about:blank"],
    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
try:
    port_file = os.path.join(profile, "DevToolsActivePort")
    deadline = time.time() + 60
    while not os.path.exists(port_file) or os.path.getsize(port_file) == 0:
        if time.time() > deadline or browser.poll() is not None:
            sys.exit("chromium did not start")
        time.sleep(0.1)
    port = open(port_file).read().split()[0]
    # The first page's own socket.
    deadline = time.time() + 30
    while True:
        try:
            targets = json.loads(subprocess.run(["curl", "-s", f"http://127.0.0.1:{port}/json/list"],
                                                capture_output=True, check=True).stdout)
            page = next(t for t in targets if t["type"] == "page")
            break
        except (StopIteration, json.JSONDecodeError, subprocess.CalledProcessError):
            if time.time() > deadline:
                sys.exit("chromium shows no page")
            time.sleep(0.2)
    ws = websocket.create_connection(page["webSocketDebuggerUrl"], timeout=60)
    counter = [0]

    def call(method, **params):
        counter[0] += 1
        ws.send(json.dumps({"id": counter[0], "method": method, "params": params}))
        while True:
            message = json.loads(ws.recv())
            if message.get("id") == counter[0]:
                if "error" in message:
                    sys.exit(f"{method}: {message['error']}")
                return message["result"]

    def evaluate(expression):
        return call("Runtime.evaluate", expression=expression, returnByValue=True)["result"].get("value")

    def load(url):
        call("Page.navigate", url=url)
        settle()

    def settle():
        deadline = time.time() + 30
        time.sleep(0.3)
        while evaluate("document.readyState") != "complete":
            if time.time() > deadline:
                sys.exit("the page did not load")
            time.sleep(0.1)

    call("Page.enable")
    load(base + "/")
    if evaluate("document.querySelector('input[name=password]') !== null") is not True:
        sys.exit("no login form: " + str(evaluate("document.body.innerText")))
    evaluate("document.querySelector('input[name=password]').value = %s;"
             "document.querySelector('form.login').submit();" % json.dumps(password))
    settle()
    for n, path in enumerate(paths, start=1):
        load(base + path)
        with open(os.path.join(out, f"{n}.txt"), "w") as f:
            f.write(evaluate("document.body.innerText"))
        shot = call("Page.captureScreenshot", format="png")
        with open(os.path.join(out, f"{n}.png"), "wb") as f:
            f.write(base64.b64decode(shot["data"]))
        with open(os.path.join(out, f"{n}.fonts"), "w") as f:
            for width in (360, 390, 400):
                call("Emulation.setDeviceMetricsOverride", width=width, height=844, deviceScaleFactor=1,
                     mobile=True)
                settle()
                f.write(f"{width} " + evaluate(SMALLEST_CHART_TEXT) + "\n")
            call("Emulation.clearDeviceMetricsOverride")
    ws.close()
finally:
    browser.terminate()
    try:
        browser.wait(10)
    except subprocess.TimeoutExpired:
        browser.kill()
        browser.wait()
    shutil.rmtree(profile, ignore_errors=True)
