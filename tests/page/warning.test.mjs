// The warning line under the timer: what the running recording does not hear, as the program
// words it, asked for while the recording shows.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openPage, signedIn } from "./harness.mjs";

const SILENT = "Микрофон молчит — проверьте, не выключен ли он";
const NO_SYSTEM_SOUND = "Звук компьютера не записывается — собеседников не будет слышно";
const RECORDING = "Идёт запись… звук с микрофона";

const ready = {
  ...signedIn,
  start_record: { resolve: null },
  stop_record: { hold: true },
  recording_warning: { resolve: null },
};

test("the line follows the program's answers while recording, leaves the status line alone, and goes at the stop", async () => {
  const page = await openPage(ready);
  try {
    let state = await page.state();
    assert.equal(state.warningShown, false, "hidden before a recording");
    assert.deepEqual(await page.calls("recording_warning"), [], "not asked before a recording");

    await page.click("#startBtn");
    await page.tick(0);
    assert.deepEqual((await page.calls("recording_warning")).map((call) => call.args), [{}]);
    assert.equal((await page.state()).warningShown, false, "null: nothing to say");

    const steps = [
      { answer: { resolve: SILENT }, shown: true, text: SILENT, why: "the program's words" },
      { answer: { resolve: NO_SYSTEM_SOUND }, shown: true, text: NO_SYSTEM_SOUND, why: "another trouble replaces it" },
      { answer: { reject: "Command recording_warning not found" }, shown: true, text: NO_SYSTEM_SOUND, why: "a refusal changes nothing" },
      { answer: { resolve: 5 }, shown: true, text: NO_SYSTEM_SOUND, why: "an answer that is not text changes nothing" },
      { answer: { resolve: null }, shown: false, text: "", why: "null hides it" },
      { answer: { resolve: "<b>нет</b> звука" }, shown: true, text: "<b>нет</b> звука", why: "shown as text, never markup" },
    ];
    for (const { answer, shown, text, why } of steps) {
      await page.answer({ recording_warning: answer });
      await page.tick(500);
      state = await page.state();
      assert.equal(state.warningShown, shown, why);
      assert.equal(state.warning, text, why);
      assert.equal(state.status, RECORDING, `${why}: the status line keeps its text`);
      assert.equal(state.statusClass, "status", `${why}: and its colour`);
    }
    assert.equal(await page.page.evaluate(() => document.getElementById("warning").children.length), 0);

    await page.answer({ recording_warning: { resolve: SILENT } });
    await page.tick(500);
    await page.click("#stopBtn");
    state = await page.state();
    assert.equal(state.warningShown, false, "the stop hides it at once");
    const asked = (await page.calls("recording_warning")).length;
    await page.tick(3000);
    assert.equal((await page.calls("recording_warning")).length, asked, "no more questions after the stop");
  } finally {
    await page.close();
  }
});

test("an answer that comes after the stop is dropped", async () => {
  const page = await openPage({ ...ready, recording_warning: { hold: true } });
  try {
    await page.click("#startBtn");
    await page.tick(0);
    await page.click("#stopBtn");
    await page.release("recording_warning", { resolve: SILENT });
    assert.equal((await page.state()).warningShown, false);
  } finally {
    await page.close();
  }
});

test("reload while recording: the line is asked for at once and shows again", async () => {
  const page = await openPage({ ...ready, is_recording: { resolve: true }, recording_warning: { resolve: SILENT } });
  try {
    await page.tick(0);
    const state = await page.state();
    assert.ok(state.stopShown && state.timerLive, "the recording display is back");
    assert.equal(state.warningShown, true);
    assert.equal(state.warning, SILENT);
  } finally {
    await page.close();
  }
});

test("the line sits under the timer, above the status line, in the warning colour, and all still fits", async () => {
  const page = await openPage({ ...ready, recording_warning: { resolve: NO_SYSTEM_SOUND } });
  try {
    await page.click("#startBtn");
    await page.tick(0);
    const boxes = await page.page.evaluate(() =>
      Object.fromEntries(
        ["timer", "warning", "status"].map((id) => {
          const box = document.getElementById(id).getBoundingClientRect();
          return [id, { top: box.top, bottom: box.bottom, right: box.right }];
        }),
      ),
    );
    assert.ok(boxes.timer.bottom <= boxes.warning.top && boxes.warning.bottom <= boxes.status.top, JSON.stringify(boxes));
    assert.ok(boxes.warning.right <= 380, "inside the window");
    const color = await page.page.evaluate(() => getComputedStyle(document.getElementById("warning")).color);
    assert.equal(color, "rgb(180, 105, 14)");
    const height = await page.page.evaluate(() => document.documentElement.scrollHeight);
    assert.ok(height <= 520, `the longest line fits without scrolling (${height}px)`);
  } finally {
    await page.close();
  }
});
