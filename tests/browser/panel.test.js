// qbx panel in a real browser: the system's chromium, headless, driven by
// playwright-core.  Runs the panel command, works its page as a user would
// and checks what the program writes; with --gallery DIR it also takes a
// picture of each panel kind.
//   node panel.test.js --qbx path/to/qbx [--gallery DIR]
"use strict";
const { chromium } = require("playwright-core");
const { spawn, spawnSync } = require("child_process");
const assert = require("assert/strict");
const fs = require("fs");
const os = require("os");
const path = require("path");

const args = process.argv.slice(2);
const option = (name) => { const i = args.indexOf(name); return i >= 0 ? args[i + 1] : undefined; };
const qbx = option("--qbx");
const gallery = option("--gallery");
if (!qbx) { console.error("usage: node panel.test.js --qbx QBX [--gallery DIR]"); process.exit(2); }
const work = fs.mkdtempSync(path.join(os.tmpdir(), "qbx-browser-"));

// Starts `qbx panel ...`; resolves with the link it prints and a promise of
// its end (exit code and output).
// With `shellPrefix`, the shell runs it first (limits for the process).
function startPanel(panelArgs, shellPrefix) {
  return new Promise((resolve, reject) => {
    const child = shellPrefix
      ? spawn("sh", ["-c", `${shellPrefix} exec "$0" panel "$@"`, qbx, ...panelArgs], { stdio: ["ignore", "pipe", "pipe"] })
      : spawn(qbx, ["panel", ...panelArgs], { stdio: ["ignore", "pipe", "pipe"] });
    let out = "", err = "";
    const ended = new Promise((done) => child.on("exit", (code) => done({ code, out, err })));
    child.stderr.on("data", (d) => { err += d; });
    child.stdout.on("data", (d) => {
      out += d;
      const m = out.match(/http:\/\/127\.0\.0\.1:(\d+)\/\?t=([0-9a-f]+)/);
      if (m) resolve({ link: m[0], port: Number(m[1]), token: m[2], ended, child });
    });
    child.on("error", reject);
    setTimeout(() => reject(new Error("no link from qbx panel: " + out + err)), 20000);
  });
}

async function state(p) {
  const r = await fetch(`http://127.0.0.1:${p.port}/state?t=${p.token}`);
  return r.json();
}

async function waitFor(what, check, ms = 10000) {
  const until = Date.now() + ms;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > until) throw new Error("timed out waiting for " + what);
    await new Promise((r) => setTimeout(r, 50));
  }
}

function readRecord(file) {
  const bytes = fs.readFileSync(file);
  const fields = [];
  for (let i = 0; i + 4 <= bytes.length; i += 4) fields.push(bytes.readInt32LE(i));
  return fields;
}

async function setSlider(page, element, value) {
  const input = page.locator(`#element-${element} input.number`);
  await input.fill(String(value));
  await input.press("Tab");
}

const checks = [];
const check = (name, fn) => checks.push({ name, fn });

check("a slider changes the record and the live preview; confirm writes the preset", async (browser) => {
  const out = path.join(work, "position.preset");
  const p = await startPanel(["qbx9", "1", "-o", out]);
  const page = await browser.newPage();
  await page.goto(p.link);
  await page.waitForSelector("#preview img:not([hidden])");
  const before = await page.locator("#preview img").screenshot();
  const serial = (await state(p)).previewSerial;
  await setSlider(page, 1, 60);
  await waitFor("the value", async () => (await state(p)).elements[0].value === 60);
  await waitFor("a new preview", async () => (await state(p)).previewSerial > serial);
  await page.waitForFunction((old) => {
    const img = document.querySelector("#preview img");
    return img.complete && Number(new URL(img.src).searchParams.get("n")) > old;
  }, serial);
  const after = await page.locator("#preview img").screenshot();
  assert.notDeepEqual(after, before, "the preview moved");
  // Keyboard: Enter confirms.
  await page.locator("#caption").click();
  await page.keyboard.press("Enter");
  const end = await p.ended;
  assert.equal(end.code, 0, end.err);
  const record = readRecord(out);
  assert.equal(record.length, 17);
  assert.equal(record[8], 60);
  assert.equal(record[11], 20);
  await page.close();
  // The render command takes the file as it is.
  const sheet = path.join(work, "sheet.png");
  const render = spawn(qbx, ["render", "qbx9", "--preset", out, "--size", "320x180", "--duration", "0.2",
                             "--contact-sheet", sheet], { stdio: "ignore" });
  assert.equal(await new Promise((done) => render.on("exit", done)), 0);
  assert.ok(fs.statSync(sheet).size > 1000);
});

check("surface mode 0 disables rows 2 to 6; cancel writes nothing", async (browser) => {
  const out = path.join(work, "appearance.preset");
  const p = await startPanel(["qbx9", "3", "-o", out]);
  const page = await browser.newPage();
  await page.goto(p.link);
  await page.waitForSelector("#element-1 select");
  for (const n of [2, 3, 4, 5]) assert.equal(await page.locator(`#element-${n}.disabled`).count(), 0);
  assert.equal(await page.locator("#element-6.disabled").count(), 0);
  await page.selectOption("#element-1 select", "0");
  await page.waitForSelector("#element-6.disabled");
  for (const n of [2, 3, 4, 5, 6]) assert.equal(await page.locator(`#element-${n}.disabled`).count(), 1, `row ${n}`);
  if (gallery) await page.locator("#window").screenshot({ path: path.join(gallery, "panel-qbx9-appearance-off.png") });
  await page.selectOption("#element-1 select", "2");
  await page.waitForSelector("#element-2:not(.disabled)");
  await page.click("#cancel");
  const end = await p.ended;
  assert.equal(end.code, 0, end.err);
  assert.match(end.out, /Cancelled/);
  assert.equal(fs.existsSync(out), false);
  await page.close();
});

check("the colour dialog sets the light colour; a preset starts the panel", async (browser) => {
  const start = path.join(work, "start.preset");
  const fields = new Int32Array(17);
  fields.set([2, 90, 8, 0x7A8080FF, 2, 50, 0, 0, 10, -20, 0, 20, 20, 0, 20, 13, 6]);
  fs.writeFileSync(start, Buffer.from(fields.buffer));
  const out = path.join(work, "colour.preset");
  const p = await startPanel(["qbx9", "3", "--preset", start, "-o", out]);
  const page = await browser.newPage();
  await page.goto(p.link);
  await page.click("#element-3 button");
  await page.waitForSelector("#dialog-colour");
  await page.locator("#dialog-colour").fill("#ff0000");
  await page.click("#dialog-body button:has-text('OK')");
  await waitFor("the colour", async () => (await state(p)).elements[2].colour !== 0x7A8080FF);
  await page.click("#confirm");
  const end = await p.ended;
  assert.equal(end.code, 0, end.err);
  const record = readRecord(out);
  assert.equal(record[8], 10);
  assert.equal(record[9], -20);
  assert.notEqual(record[3], 0x7A8080FF);
  assert.equal((record[3] >>> 0) & 0xFF, 0xFF, "opaque");
  await page.close();
});

check("the server refuses requests without the token and bad messages change nothing", async () => {
  const p = await startPanel(["qbx2", "1"]);
  const base = `http://127.0.0.1:${p.port}`;
  for (const url of ["/", "/state", "/app.js", "/state?t=", "/state?t=" + "0".repeat(32)])
    assert.equal((await fetch(base + url)).status, 403, url);
  assert.equal((await fetch(`${base}/message?kind=7&element=0&value=0`, { method: "POST" })).status, 403);
  await waitFor("the requester", async () => (await state(p)).elements);
  const before = await state(p);
  const bad = [
    "kind=4&element=5&value=101",  // above the slider's range
    "kind=4&element=5&value=-1",
    "kind=4&element=1&value=25",   // no such choice
    "kind=4&element=99&value=0",   // no such element
    "kind=4&element=5&value=abc",
    "kind=4&element=5",
    "kind=x&element=5&value=1",
    "kind=4&element=5&value=99999999999999",
    "kind=9&element=0&value=0",
  ];
  for (const q of bad) {
    const r = await fetch(`${base}/message?t=${p.token}&${q}`, { method: "POST" });
    assert.equal(r.status, 400, q);
  }
  // The seed slider is disabled while both scenes are chosen by number.
  let r = await fetch(`${base}/message?t=${p.token}&kind=4&element=1&value=3`, { method: "POST" });
  assert.equal(r.status, 200);
  r = await fetch(`${base}/message?t=${p.token}&kind=4&element=3&value=4`, { method: "POST" });
  assert.equal(r.status, 200);
  await waitFor("the seed disabled", async () => !(await state(p)).elements[4].enabled);
  r = await fetch(`${base}/message?t=${p.token}&kind=4&element=5&value=50`, { method: "POST" });
  assert.equal(r.status, 400, "disabled element");
  const after = await state(p);
  assert.equal(after.elements[4].value, before.elements[4].value);
  assert.equal((await fetch(`${base}/dialog?t=${p.token}&ok=1`, { method: "POST" })).status, 400, "no dialog");
  // Only the loopback address listens.
  for (const addresses of Object.values(os.networkInterfaces()))
    for (const a of addresses)
      if (a.family === "IPv4" && !a.internal) {
        await assert.rejects(fetch(`http://${a.address}:${p.port}/state?t=${p.token}`), a.address);
      }
  await fetch(`${base}/message?t=${p.token}&kind=6&element=0&value=0`, { method: "POST" });
  const end = await p.ended;
  assert.equal(end.code, 0, end.err);
});

check("values are checked before they wrap, bodies are bounded, the port is the panel's own", async () => {
  const p = await startPanel(["qbx9", "1"]);
  const base = `http://127.0.0.1:${p.port}`;
  await waitFor("the requester", async () => (await state(p)).elements);
  const before = await state(p);
  // Element 1 takes -100 .. 100; 2^32 - 1 is -1 in 32 bits.
  for (const value of ["4294967295", "4294967246"]) {
    const r = await fetch(`${base}/message?t=${p.token}&kind=4&element=1&value=${value}`, { method: "POST" });
    assert.equal(r.status, 400, value);
  }
  const big = await fetch(`${base}/message?t=${p.token}&kind=4&element=1&value=5`,
                          { method: "POST", body: Buffer.alloc(1 << 20) });
  assert.equal(big.status, 413);
  const second = spawnSync(qbx, ["panel", "qbx3", "--port", String(p.port)], { encoding: "utf8", timeout: 20000 });
  assert.equal(second.status, 1, second.stdout + second.stderr);
  assert.match(second.stderr, /cannot listen on 127\.0\.0\.1/);
  assert.equal((await state(p)).elements[0].value, before.elements[0].value);
  await fetch(`${base}/message?t=${p.token}&kind=6&element=0&value=0`, { method: "POST" });
  const end = await p.ended;
  assert.equal(end.code, 0, end.err);
});

check("SIGTERM ends the panel without leaving its temporary folder", async () => {
  const folders = () => fs.readdirSync("/tmp").filter((n) => n.startsWith("qbx-panel-")).sort();
  const before = folders();
  const p = await startPanel(["qbx9", "1"]);
  await waitFor("the requester", async () => (await state(p)).elements);
  assert.equal(folders().length, before.length + 1);
  p.child.kill("SIGTERM");
  await p.ended;
  assert.deepEqual(folders(), before);
});

check("a confirm that cannot be written says so and leaves the file as it was", async () => {
  const kept = path.join(work, "kept.preset");
  fs.writeFileSync(kept, Buffer.alloc(68, 7));
  // A full disk: a device that takes nothing, and a file that cannot grow.
  for (const [output, prefix] of [["/dev/full", ""], [kept, "trap '' XFSZ; ulimit -f 0;"]]) {
    const p = await startPanel(["qbx9", "1", "-o", output], prefix);
    await waitFor("the requester", async () => (await state(p)).elements);
    await fetch(`http://127.0.0.1:${p.port}/message?t=${p.token}&kind=7&element=0&value=0`, { method: "POST" });
    const end = await p.ended;
    assert.equal(end.code, 1, output);
    assert.match(end.err, /cannot be written/, output);
    assert.doesNotMatch(end.out, /Settings written/, output);
  }
  assert.deepEqual(fs.readFileSync(kept), Buffer.alloc(68, 7));
  assert.deepEqual(fs.readdirSync(work).filter((n) => n.includes("kept")), ["kept.preset"]);
});

check("presets: save through the page's requesters", async (browser) => {
  // A root where the plug-in was never installed: the panel makes its data
  // directory, as a host's installation would, so that the save lands.
  const home = fs.mkdtempSync(path.join(work, "home-"));
  const env = { ...process.env, VLHOME: home };
  const p = await new Promise((resolve, reject) => {
    const child = spawn(qbx, ["panel", "qbx9", "presets"], { env, stdio: ["ignore", "pipe", "pipe"] });
    let out = "";
    const ended = new Promise((done) => child.on("exit", (code) => done({ code, out })));
    child.stdout.on("data", (d) => {
      out += d;
      const m = out.match(/http:\/\/127\.0\.0\.1:(\d+)\/\?t=([0-9a-f]+)/);
      if (m) resolve({ link: m[0], ended });
    });
    child.on("error", reject);
  });
  const page = await browser.newPage();
  await page.goto(p.link);
  await page.click("#dialog-body button:has-text('Save')");
  await page.waitForSelector("#dialog-name");
  await page.fill("#dialog-name", "../escape");
  await page.click("#dialog-body button:has-text('OK')");
  await page.waitForSelector("#dialog-name");  // refused: the dialog is still open
  await page.fill("#dialog-name", "mine.preset");
  await page.click("#dialog-body button:has-text('OK')");
  const end = await p.ended;
  assert.equal(end.code, 0);
  assert.equal(fs.statSync(path.join(home, "programs", "qbx", "qbx9", "mine.preset")).size, 68);
  assert.equal(fs.existsSync(path.join(home, "programs", "qbx", "escape")), false);
  await page.close();
});

check("the preview button renders the current settings", async (browser) => {
  const p = await startPanel(["qbx6", "1", "--background", "bars", "--title", "Ball"]);
  const page = await browser.newPage();
  await page.goto(p.link);
  await page.waitForSelector("#element-4 button");
  await page.keyboard.press("Alt+p");
  await page.waitForSelector("#host-preview:not([hidden]) img", { timeout: 60000 });
  await page.waitForFunction(() => document.querySelector("#host-preview img").naturalWidth > 400);
  await page.click("#host-preview-close");
  await page.click("#cancel");
  assert.equal((await p.ended).code, 0);
  await page.close();

  const q = await startPanel(["qbx12", "1"]);
  const letters = await browser.newPage();
  await letters.goto(q.link);
  await letters.waitForSelector("#element-7 button");
  await letters.click("#element-7 button");
  await letters.waitForSelector("#host-preview:not([hidden]) img", { timeout: 60000 });
  await letters.waitForFunction(() => document.querySelector("#host-preview img").naturalWidth > 400);
  await letters.click("#host-preview-close");
  await letters.click("#cancel");
  assert.equal((await q.ended).code, 0);
  await letters.close();
});

const shots = [
  ["qbx9", "1", "panel-qbx9-position"],
  ["qbx9", "2", "panel-qbx9-motion"],
  ["qbx9", "3", "panel-qbx9-appearance"],
  ["qbx3", "2", "panel-qbx3-appearance"],
  ["qbx12", "1", "panel-qbx12-letters"],
  ["qbx2", "1", "panel-qbx2-scenes"],
  ["qbx10", "1", "panel-qbx10-scene"],
  ["qbx6", "1", "panel-qbx6-object"],
  ["qbx6", "2", "panel-qbx6-appearance"],
];
if (gallery) {
  check("pictures of the panel kinds", async (browser) => {
    fs.mkdirSync(gallery, { recursive: true });
    for (const [effect, panel, name] of shots) {
      const p = await startPanel([effect, panel]);
      const page = await browser.newPage({ deviceScaleFactor: 1 });
      await page.goto(p.link);
      await page.waitForSelector("#element-1");
      if ((await state(p)).frames.some((f) => f.preview) && effect !== "qbx12")
        await page.waitForSelector("#preview img:not([hidden])");
      await page.waitForTimeout(effect === "qbx9" && panel === "2" ? 1500 : 300);
      await page.locator("#window").screenshot({ path: path.join(gallery, name + ".png") });
      await page.click("#cancel");
      await p.ended;
      await page.close();
    }
  });
}

(async () => {
  const profile = fs.mkdtempSync(path.join(work, "profile-"));
  const browser = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.QBX_CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  let failed = 0;
  for (const { name, fn } of checks) {
    try {
      await fn(browser);
      console.log("ok   " + name);
    } catch (error) {
      failed++;
      console.log("FAIL " + name + "\n" + (error.stack || error));
    }
  }
  await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
  process.exit(failed ? 1 : 0);
})();
