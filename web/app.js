// The panel page: draws the requester that the plug-in built with its
// toolkit calls, at the toolkit's positions, and sends what the user does
// back as panel messages.  Every request carries the token of the link.
"use strict";
const token = new URLSearchParams(location.search).get("t") || "";
const $ = (id) => document.getElementById(id);
let state = null;
let built = "";
let shownPreview = -1;
let beeps = 0;
let shownHostPreview = 0;
let shownDialog = 0;  // the serial of the dialog shown last

function url(path, params = {}) {
  const q = new URLSearchParams({ t: token, ...params });
  return path + "?" + q.toString();
}

async function send(path, params) {
  const response = await fetch(url(path, params), { method: "POST" });
  if (!response.ok) $("status").textContent = (await response.text()).trim();
  else $("status").textContent = "";
  poll();
}

const message = (kind, element, value) => send("/message", { kind, element, value });

// Colours are host pixels: key, Cr, Cb, Y from the low byte up (studio range).
function hostToRgb(word) {
  const y = (word >>> 24) & 255, cb = ((word >>> 16) & 255) - 128, cr = ((word >>> 8) & 255) - 128;
  const Y = (y - 16) * 255 / 219, s = 255 / 224;
  const c = (v) => Math.max(0, Math.min(255, Math.round(v)));
  return [c(Y + 1.402 * cr * s), c(Y - 0.344136 * cb * s - 0.714136 * cr * s), c(Y + 1.772 * cb * s)];
}
function rgbToHost(r, g, b) {
  const y = 16 + (0.299 * r + 0.587 * g + 0.114 * b) * 219 / 255;
  const cb = 128 + (-0.168736 * r - 0.331264 * g + 0.5 * b) * 224 / 255;
  const cr = 128 + (0.5 * r - 0.418688 * g - 0.081312 * b) * 224 / 255;
  const k = (v) => Math.max(0, Math.min(255, Math.round(v)));
  return ((k(y) << 24) | (k(cb) << 16) | (k(cr) << 8) | 255) >>> 0;
}
const hex = (rgb) => "#" + rgb.map((v) => v.toString(16).padStart(2, "0")).join("");

function keyName(code) {
  if (code === 0xE010) return "Alt+P";
  return code > 32 && code < 127 ? String.fromCharCode(code) : "";
}

// The label with its shortcut letter underlined when the label has it.
function labelWithKey(text, code) {
  const span = document.createElement("span");
  const key = keyName(code);
  const at = key.length === 1 ? text.indexOf(key) : -1;
  if (at < 0) {
    span.textContent = text;
  } else {
    span.append(text.slice(0, at));
    const u = document.createElement("u");
    u.textContent = key;
    span.append(u, text.slice(at + 1));
  }
  if (key) span.title = "Shortcut: " + key;
  return span;
}

function place(node, e) {
  Object.assign(node.style, { left: e.x + "px", top: e.y + "px", width: e.w + "px", height: e.h + "px" });
}

function build(s) {
  const root = $("requester");
  root.textContent = "";
  root.style.width = s.width + "px";
  root.style.height = s.height + "px";
  $("caption").textContent = s.caption;
  document.title = s.caption + " - qbx panel";
  for (const f of s.frames) {
    const node = document.createElement("div");
    node.className = f.preview ? "preview-area" : "frame";
    place(node, f);
    if (f.preview) {
      node.id = "preview";
      const note = document.createElement("div");
      note.className = "note";
      note.textContent = "no preview yet";
      const img = document.createElement("img");
      img.alt = "live preview";
      img.hidden = true;
      node.append(note, img);
    }
    root.append(node);
  }
  for (const e of s.elements) {
    const node = document.createElement("div");
    node.className = "element";
    node.id = "element-" + e.element;
    node.dataset.kind = e.kind;
    place(node, e);
    // A row that starts at the requester's left edge has no room for a label
    // beside it: its label goes inside (the wide colour button of qbx6).
    const inside = e.kind === "palette" && e.x < 100;
    if (e.kind !== "textButton" && !inside) {
      const name = document.createElement("label");
      name.className = "name";
      name.append(labelWithKey(e.label, e.key));
      node.append(name);
    }
    if (e.kind === "slider") {
      const range = document.createElement("input");
      range.type = "range";
      range.min = e.min;
      range.max = e.max;
      range.setAttribute("aria-label", e.label);
      const number = document.createElement("input");
      number.type = "number";
      number.className = "number";
      number.min = e.min;
      number.max = e.max;
      const unit = document.createElement("span");
      unit.className = "unit";
      unit.textContent = e.unit;
      range.addEventListener("input", () => { number.value = range.value; });
      range.addEventListener("change", () => message(4, e.element, range.value));
      number.addEventListener("change", () => message(4, e.element, number.value));
      node.append(range, number, unit);
    } else if (e.kind === "popup") {
      const images = e.choices.length > 0 && e.choices.every((c) => c.startsWith("#"));
      if (images) {
        const picker = document.createElement("div");
        picker.className = "picker";
        picker.setAttribute("role", "radiogroup");
        picker.setAttribute("aria-label", e.label);
        e.choices.forEach((c, i) => {
          const b = document.createElement("button");
          b.type = "button";
          b.title = e.label + " " + i;
          const img = document.createElement("img");
          img.src = url("/image.bmp", { id: c.slice(1) });
          img.alt = String(i);
          b.append(img);
          b.addEventListener("click", () => message(4, e.element, i));
          picker.append(b);
        });
        node.append(picker);
      } else {
        const select = document.createElement("select");
        select.setAttribute("aria-label", e.label);
        e.choices.forEach((c, i) => select.add(new Option(c, i)));
        select.addEventListener("change", () => message(4, e.element, select.value));
        node.append(select);
      }
    } else if (e.kind === "palette") {
      const b = document.createElement("button");
      b.type = "button";
      b.className = "colour";
      b.setAttribute("aria-label", e.label);
      if (inside) b.append(labelWithKey(e.label, e.key));
      b.addEventListener("click", () => message(4, e.element, 0));
      node.append(b);
    } else if (e.kind === "textButton") {
      const b = document.createElement("button");
      b.type = "button";
      b.className = "text";
      b.append(labelWithKey(e.label, e.key));
      b.addEventListener("click", () => {
        message(4, e.element, 0).then(() => { $("status").textContent = "Rendering the preview…"; });
      });
      node.append(b);
    }
    root.append(node);
  }
}

// Values and enabled states change without a rebuild, so that a slider the
// user holds is not replaced under the pointer.
function update(s) {
  for (const e of s.elements) {
    const node = $("element-" + e.element);
    if (!node) continue;
    node.classList.toggle("disabled", !e.enabled);
    node.querySelectorAll("input, select, button").forEach((c) => { c.disabled = !e.enabled; });
    if (e.kind === "slider") {
      const [range, number] = node.querySelectorAll("input");
      if (document.activeElement !== range && document.activeElement !== number) {
        range.value = e.value;
        number.value = e.value;
      }
    } else if (e.kind === "popup") {
      const select = node.querySelector("select");
      if (select) select.value = e.value;
      node.querySelectorAll(".picker button").forEach((b, i) => b.setAttribute("aria-pressed", String(i === e.value)));
    } else if (e.kind === "palette") {
      const rgb = hostToRgb(e.colour);
      const button = node.querySelector(".colour");
      button.style.background = hex(rgb);
      button.style.color = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2] > 140 ? "#111" : "#fff";
    }
  }
  const preview = $("preview");
  if (preview && s.previewSerial > 0 && s.previewSerial !== shownPreview) {
    shownPreview = s.previewSerial;
    const img = preview.querySelector("img");
    const next = new Image();
    const blank = s.previewBlank;
    next.onload = () => {
      img.src = next.src;
      img.hidden = false;
      // A flat picture means the effect drew nothing (its preview is not built yet).
      preview.querySelector(".note").hidden = !blank;
    };
    next.src = url("/preview.bmp", { n: s.previewSerial });
  }
  if (s.beeps > beeps) {
    beeps = s.beeps;
    $("status").textContent = "The preview could not be rendered.";
  }
  if (s.hostPreviewSerial > shownHostPreview) {
    shownHostPreview = s.hostPreviewSerial;
    $("host-preview").querySelector("img").src = url("/host-preview.png", { n: s.hostPreviewSerial });
    $("host-preview").hidden = false;
    $("host-preview-close").focus();
    $("status").textContent = "";
  }
}

function showDialog(d) {
  const body = $("dialog-body");
  body.textContent = "";
  const title = document.createElement("h2");
  const row = document.createElement("div");
  row.className = "row";
  const button = (text, onClick) => {
    const b = document.createElement("button");
    b.type = "button";
    b.textContent = text;
    b.addEventListener("click", onClick);
    row.append(b);
    return b;
  };
  const answer = async (params) => {
    $("dialog").hidden = true;
    const response = await fetch(url("/dialog", params), { method: "POST" });
    // A refused answer (a bad file name) leaves the dialog open: show it again.
    if (!response.ok) {
      $("status").textContent = (await response.text()).trim();
      shownDialog = 0;
    } else {
      $("status").textContent = "";
    }
    poll();
  };
  if (d.kind === "palette") {
    title.textContent = "Light colour";
    const input = document.createElement("input");
    input.type = "color";
    input.id = "dialog-colour";
    input.value = hex(hostToRgb(d.colour));
    body.append(title, input);
    button("Cancel", () => answer({ ok: 0 }));
    button("OK", () => {
      const v = input.value;
      answer({ ok: 1, colour: rgbToHost(parseInt(v.slice(1, 3), 16), parseInt(v.slice(3, 5), 16), parseInt(v.slice(5, 7), 16)) });
    });
  } else if (d.kind === "archives") {
    title.textContent = "Presets";
    body.append(title);
    button("Load…", () => answer({ ok: 1, operation: 4 }));
    button("Save…", () => answer({ ok: 1, operation: 5 }));
    button("Delete…", () => answer({ ok: 1, operation: 6 }));
    button("Cancel", () => answer({ ok: 0 }));
  } else {
    title.textContent = ["", "Load a preset", "Save a preset", "Delete a preset"][d.mode] || "Preset file";
    const where = document.createElement("div");
    where.textContent = "In " + d.directory;
    const input = document.createElement("input");
    input.type = "text";
    input.id = "dialog-name";
    input.placeholder = "file name";
    body.append(title, where, input);
    button("Cancel", () => answer({ ok: 0 }));
    button("OK", () => answer({ ok: 1, name: input.value }));
  }
  body.append(row);
  $("dialog").hidden = false;
  const first = body.querySelector("input, button");
  if (first) first.focus();
}

async function poll() {
  let s;
  try {
    const response = await fetch(url("/state"));
    if (!response.ok) return;
    s = await response.json();
  } catch (error) {
    if (state) showClosed(state.confirmed);
    return;
  }
  state = s;
  if (s.closed) {
    showClosed(s.confirmed);
    return;
  }
  if (!s.elements) return;
  const shape = JSON.stringify([s.caption, s.width, s.height, s.frames, s.elements.map((e) => [e.element, e.kind, e.label, e.choices])]);
  if (shape !== built) {
    built = shape;
    build(s);
  }
  $("window").hidden = !s.caption;
  update(s);
  if (s.dialog && s.dialogSerial !== shownDialog) {
    shownDialog = s.dialogSerial;
    showDialog(s.dialog);
  }
}

function showClosed(confirmed) {
  $("window").hidden = true;
  $("dialog").hidden = true;
  const closed = $("closed");
  closed.hidden = false;
  closed.textContent = confirmed ? "The panel was confirmed. You can close this page." : "The panel is closed. You can close this page.";
  clearInterval(timer);
}

// Keyboard: Enter confirms, Escape cancels, Alt+P the preview button, and
// each element's letter focuses (popups: steps) the element.
document.addEventListener("keydown", (event) => {
  if (!state || !state.elements || !$("dialog").hidden) return;
  if (!$("host-preview").hidden) {
    if (event.key === "Escape" || event.key === "Enter") { $("host-preview").hidden = true; event.preventDefault(); }
    return;
  }
  if (event.key === "Enter" && !(event.target instanceof HTMLSelectElement) && !(event.target instanceof HTMLButtonElement)) { message(7, 0, 0); event.preventDefault(); return; }
  if (event.key === "Escape") { message(6, 0, 0); event.preventDefault(); return; }
  if (event.target instanceof HTMLInputElement && event.target.type === "number") return;
  for (const e of state.elements) {
    const k = keyName(e.key);
    const hit = e.key === 0xE010 ? event.altKey && event.key.toLowerCase() === "p" : !event.altKey && !event.ctrlKey && event.key === k;
    if (!hit || !e.enabled) continue;
    event.preventDefault();
    if (e.kind === "popup") message(4, e.element, (e.value + 1) % e.choices.length);
    else if (e.kind === "palette" || e.kind === "textButton") message(4, e.element, 0);
    else $("element-" + e.element).querySelector("input").focus();
    return;
  }
});

$("confirm").addEventListener("click", () => message(7, 0, 0));
$("host-preview-close").addEventListener("click", () => { $("host-preview").hidden = true; });
$("cancel").addEventListener("click", () => message(6, 0, 0));
const timer = setInterval(poll, 100);
poll();
