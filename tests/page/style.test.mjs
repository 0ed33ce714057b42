// The look, read from the computed styles of the page in the 380×520 window.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openPage, signedIn } from "./harness.mjs";

const ready = { ...signedIn, start_record: { resolve: null }, login: { hold: true } };

// Computed style properties of the first element matching each selector.
function computed(page, requests) {
  return page.page.evaluate((requests) => {
    const out = {};
    for (const [selector, properties] of Object.entries(requests)) {
      const element = document.querySelector(selector);
      const style = getComputedStyle(element);
      out[selector] = Object.fromEntries(properties.map((name) => [name, style.getPropertyValue(name).trim()]));
    }
    return out;
  }, requests);
}

// Runs every colour and state transition to its end, leaving endless animations running.
async function finishTransitions(page) {
  await page.page.evaluate(() => {
    for (const animation of document.getAnimations()) {
      if (animation instanceof CSSTransition) animation.finish();
    }
  });
}

test("the palette and design values are custom properties on the root", async () => {
  const page = await openPage(ready);
  try {
    const expected = {
      "--accent": "#4f46e5",
      "--accent-2": "#6d67f0",
      "--bg": "#faf8ff",
      "--surface": "#ffffff",
      "--line": "#e6e2f2",
      "--line-strong": "#d7d1ea",
      "--ink": "#161320",
      "--ink-2": "#565068",
      "--ink-3": "#948da6",
      "--danger": "#e23b3b",
      "--danger-2": "#f0554f",
      "--r": "13px",
      "--r-lg": "16px",
      "--sh-sm": "0 1px 2px rgba(60, 40, 120, 0.06)",
      "--sh-btn": "0 8px 20px -6px rgba(79, 70, 229, 0.45)",
    };
    const actual = await computed(page, { ":root": Object.keys(expected) });
    assert.deepEqual(actual[":root"], expected);
  } finally {
    await page.close();
  }
});

test("fonts: one stack from the root, sizes and in-between weights", async () => {
  const page = await openPage(ready);
  try {
    const table = {
      ".brand": ["16px", "750"],
      ".tag": ["11.5px", "400"],
      ".field span": ["11.5px", "600"],
      "#email": ["14px", "400"],
      "#loginBtn": ["14.5px", "660"],
      "#startBtn": ["15.5px", "660"],
      "#status": ["12.5px", "400"],
      "#logout": ["12.5px", "550"],
      ".micro": ["11px", "400"],
      "#timer": ["44px", "730"],
    };
    const actual = await computed(
      page,
      Object.fromEntries(Object.keys(table).map((selector) => [selector, ["font-size", "font-weight"]])),
    );
    for (const [selector, [size, weight]] of Object.entries(table)) {
      assert.deepEqual(actual[selector], { "font-size": size, "font-weight": weight }, selector);
    }
    const text = await computed(page, {
      ":root": ["font-family"],
      ".brand": ["font-family", "letter-spacing"],
      "#timer": ["font-variant-numeric", "letter-spacing"],
      "#status": ["line-height", "text-align", "color"],
    });
    assert.equal(text[":root"]["font-family"], '-apple-system, "Segoe UI", Roboto, sans-serif');
    assert.equal(text[".brand"]["font-family"], text[":root"]["font-family"], "inherited");
    assert.equal(text["#timer"]["font-variant-numeric"], "tabular-nums");
    assert.equal(text["#timer"]["letter-spacing"], "-0.88px");
    assert.equal(text["#status"]["line-height"], "18.75px");
    assert.equal(text["#status"]["text-align"], "center");
    assert.equal(text["#status"]["color"], "rgb(86, 80, 104)");
  } finally {
    await page.close();
  }
});

test("the class hidden wins over every other rule, on every element", async () => {
  const page = await openPage(ready);
  try {
    const shown = await page.page.evaluate(() => {
      const visible = [];
      for (const element of document.querySelectorAll("body *")) {
        const had = element.classList.contains("hidden");
        element.classList.add("hidden");
        if (getComputedStyle(element).display !== "none") visible.push(element.outerHTML.slice(0, 60));
        if (!had) element.classList.remove("hidden");
      }
      return visible;
    });
    assert.deepEqual(shown, []);
  } finally {
    await page.close();
  }
});

test("an empty status line still takes 18px on both screens", async () => {
  const page = await openPage(ready);
  try {
    const heights = await page.page.evaluate(() => {
      const measure = (id) => document.getElementById(id).getBoundingClientRect().height;
      document.getElementById("status").textContent = "";
      const rec = measure("status");
      document.getElementById("rec").classList.add("hidden");
      document.getElementById("login").classList.remove("hidden");
      return [measure("loginStatus"), rec];
    });
    assert.deepEqual(heights, [18, 18]);
  } finally {
    await page.close();
  }
});

test("live turns the bars and the timer to the accent colour over 0.25s and starts eq out of step", async () => {
  const page = await openPage(ready);
  try {
    const bars = () =>
      page.page.evaluate(() =>
        [...document.querySelectorAll("#wave i")].map((bar) => {
          const style = getComputedStyle(bar);
          return {
            color: style.backgroundColor,
            height: style.height,
            animation: style.animationName,
            delay: style.animationDelay,
          };
        }),
      );
    const idle = await bars();
    assert.deepEqual(
      idle.map((bar) => bar.height),
      ["18px", "30px", "44px", "56px", "44px", "30px", "18px"],
    );
    assert.ok(idle.every((bar) => bar.color === "rgb(215, 209, 234)" && bar.animation === "none"));
    const idleTimer = await computed(page, { "#timer": ["color", "transition-duration"] });
    assert.deepEqual(idleTimer["#timer"], { color: "rgb(148, 141, 166)", "transition-duration": "0.25s" });

    await page.click("#startBtn");
    await finishTransitions(page);
    const live = await bars();
    assert.ok(live.every((bar) => bar.color === "rgb(79, 70, 229)" && bar.animation === "eq"));
    assert.deepEqual(
      live.map((bar) => bar.delay),
      ["-0.2s", "-0.5s", "-0.1s", "-0.7s", "-0.35s", "-0.6s", "-0.15s"],
    );
    const timing = await computed(page, {
      "#wave i": ["animation-duration", "animation-iteration-count", "animation-timing-function", "transition-duration"],
      "#timer": ["color"],
    });
    assert.deepEqual(timing["#wave i"], {
      "animation-duration": "1s",
      "animation-iteration-count": "infinite",
      "animation-timing-function": "ease-in-out",
      "transition-duration": "0.25s",
    });
    assert.equal(timing["#timer"].color, "rgb(79, 70, 229)");
  } finally {
    await page.close();
  }
});

test("a disabled button is drawn at 60% opacity with no hover lift or brightness change", async () => {
  const page = await openPage({ is_logged_in: { resolve: false }, login: { hold: true } });
  try {
    const look = async () => {
      await finishTransitions(page);
      return (await computed(page, { "#loginBtn": ["opacity", "transform", "filter", "cursor"] }))["#loginBtn"];
    };
    await page.page.hover("#loginBtn");
    assert.deepEqual(await look(), {
      opacity: "1",
      transform: "matrix(1, 0, 0, 1, 0, -1)",
      filter: "brightness(1.05)",
      cursor: "pointer",
    });

    await page.fill("#email", "anna@mirvo.ru");
    await page.fill("#pass", "secret");
    await page.click("#loginBtn");
    await page.page.hover("#loginBtn");
    assert.deepEqual(await look(), { opacity: "0.6", transform: "none", filter: "none", cursor: "default" });
    await page.page.mouse.down();
    assert.deepEqual(await look(), { opacity: "0.6", transform: "none", filter: "none", cursor: "default" });
    await page.page.mouse.up();
  } finally {
    await page.close();
  }
});

test("the recording dot pulses whenever the start button shows", async () => {
  const page = await openPage(ready);
  try {
    const dot = await computed(page, {
      ".rec-dot": ["animation-name", "animation-duration", "animation-iteration-count", "background-color"],
    });
    assert.deepEqual(dot[".rec-dot"], {
      "animation-name": "pulse",
      "animation-duration": "1.6s",
      "animation-iteration-count": "infinite",
      "background-color": "rgb(255, 107, 107)",
    });
    const running = await page.page.evaluate(() => document.getAnimations().map((a) => a.animationName));
    assert.deepEqual(running, ["pulse"]);
  } finally {
    await page.close();
  }
});

test("reduced motion: no keyframe animation anywhere, buttons change at once, colours still fade", async () => {
  const page = await openPage(ready, { reducedMotion: "reduce" });
  try {
    const keyframeAnimations = () =>
      page.page.evaluate(() => ({
        running: document.getAnimations().filter((a) => a instanceof CSSAnimation).length,
        named: [...document.querySelectorAll("*")].filter((e) => getComputedStyle(e).animationName !== "none")
          .length,
      }));
    assert.deepEqual(await keyframeAnimations(), { running: 0, named: 0 }, "idle, with the dot shown");
    await page.click("#startBtn");
    assert.deepEqual(await keyframeAnimations(), { running: 0, named: 0 }, "recording, with the bars live");

    const transitions = await computed(page, {
      "#stopBtn": ["transition-duration"],
      "#wave i": ["transition-duration"],
      "#timer": ["transition-duration"],
      "#email": ["transition-duration"],
    });
    assert.equal(transitions["#stopBtn"]["transition-duration"], "0s");
    assert.equal(transitions["#wave i"]["transition-duration"], "0.25s");
    assert.equal(transitions["#timer"]["transition-duration"], "0.25s");
    assert.equal(transitions["#email"]["transition-duration"], "0.15s, 0.15s");
  } finally {
    await page.close();
  }
});

test("the focused input shows the accent border and the focus ring", async () => {
  const page = await openPage({ is_logged_in: { resolve: false } });
  try {
    await page.page.focus("#email");
    await finishTransitions(page);
    const focused = await computed(page, { "#email": ["border-top-color", "box-shadow", "outline-style"] });
    assert.deepEqual(focused["#email"], {
      "border-top-color": "rgb(79, 70, 229)",
      "box-shadow": "rgba(79, 70, 229, 0.14) 0px 0px 0px 3px",
      "outline-style": "none",
    });
  } finally {
    await page.close();
  }
});

test("the layout fits the 380×520 window without scrolling", async () => {
  for (const answers of [{ is_logged_in: { resolve: false } }, ready]) {
    const page = await openPage(answers);
    try {
      const size = await page.page.evaluate(() => ({
        width: document.documentElement.scrollWidth,
        height: document.documentElement.scrollHeight,
        footBottom: [...document.querySelectorAll(".screen:not(.hidden) .screen-foot")][0].getBoundingClientRect()
          .bottom,
      }));
      assert.deepEqual({ width: size.width, height: size.height }, { width: 380, height: 520 });
      assert.equal(size.footBottom, 520 - 18, "the footer sits at the bottom of the window");
    } finally {
      await page.close();
    }
  }
});

test("the retry button: quiet, outlined, hung under the status line without moving the stage", async () => {
  const page = await openPage({ ...ready, upload_progress: { resolve: null }, kept_meetings: { resolve: 2 } });
  try {
    const expected = {
      color: "rgb(79, 70, 229)",
      "background-color": "rgb(255, 255, 255)",
      "border-top": "1px solid rgb(230, 226, 242)",
      "border-radius": "13px",
      "box-shadow": "rgba(60, 40, 120, 0.06) 0px 1px 2px 0px",
      "font-size": "13px",
      "font-weight": "600",
      cursor: "pointer",
    };
    const look = await computed(page, { "#retryBtn": Object.keys(expected) });
    assert.deepEqual(look["#retryBtn"], expected);

    const layout = () =>
      page.page.evaluate(() => {
        const box = (id) => document.getElementById(id).getBoundingClientRect().toJSON();
        return {
          wave: box("wave"),
          timer: box("timer"),
          status: box("status"),
          start: box("startBtn"),
          retry: box("retryBtn"),
        };
      });
    const shown = await layout();
    assert.ok(shown.retry.width < shown.start.width * 0.75, "as wide as its text, not the column");
    // Text widths land on fractions of a pixel.
    const near = (actual, wanted, message) => assert.ok(Math.abs(actual - wanted) < 0.5, `${message}: ${actual}`);
    near(shown.retry.left + shown.retry.width / 2, 190, "centred");
    near(shown.retry.top, shown.status.bottom + 10, "10px under the status line");

    await page.page.evaluate(() => {
      document.getElementById("status").textContent =
        "Ошибка загрузки: Failed to connect to mirvo.ru port 443 after 3 ms: Couldn't connect to server";
    });
    const twoLines = await layout();
    near(twoLines.retry.top, twoLines.status.bottom + 10, "follows a longer message down");
    assert.ok(twoLines.retry.bottom + 20 < twoLines.start.top, "clear of the start button");

    await page.page.evaluate(() => {
      document.getElementById("status").textContent = "Готовы записывать встречу";
      document.getElementById("retryBtn").classList.add("hidden");
    });
    const hidden = await layout();
    for (const id of ["wave", "timer", "status", "start"]) assert.deepEqual(hidden[id], shown[id], `${id} stays put`);

    await page.page.evaluate(() => document.getElementById("retryBtn").classList.remove("hidden"));
    await page.page.hover("#retryBtn");
    await finishTransitions(page);
    const hovered = await computed(page, { "#retryBtn": ["transform", "border-top-color"] });
    assert.deepEqual(hovered["#retryBtn"], {
      transform: "matrix(1, 0, 0, 1, 0, -1)",
      "border-top-color": "rgb(215, 209, 234)",
    });
  } finally {
    await page.close();
  }
});
