// Start-up: which screen the page shows, and the return of a recording that outlived a reload.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openPage, signedIn } from "./harness.mjs";

const startUps = [
  { name: "signed in", answer: { resolve: true }, screen: "rec" },
  { name: "signed out", answer: { resolve: false }, screen: "login" },
  { name: "is_logged_in refused", answer: { reject: "Нет связи" }, screen: "login" },
  { name: "a truthy answer that is not true", answer: { resolve: "true" }, screen: "login" },
  { name: "no program behind the bridge", answer: undefined, screen: "login" },
];

for (const { name, answer, screen } of startUps) {
  test(`start-up, ${name}: the ${screen} screen`, async () => {
    const answers = answer === undefined ? {} : { is_logged_in: answer, is_recording: { resolve: false } };
    const page = await openPage(answers);
    try {
      const state = await page.state();
      assert.equal(state.screen, screen);
      assert.equal(state.loginStatus, "", "start-up shows nothing in the sign-in status line");
      assert.equal(state.status, "Готовы записывать встречу");
      assert.deepEqual((await page.calls("is_logged_in")).map((call) => call.args), [{}]);
      assert.deepEqual(page.errors, []);
    } finally {
      await page.close();
    }
  });
}

test("a signed-in user sees the sign-in screen until is_logged_in answers", async () => {
  const page = await openPage({ is_logged_in: { hold: true }, is_recording: { resolve: false } });
  try {
    assert.equal((await page.state()).screen, "login");
    await page.release("is_logged_in", { resolve: true });
    assert.equal((await page.state()).screen, "rec");
  } finally {
    await page.close();
  }
});

test("signed out at start-up: the page does not ask whether a recording runs", async () => {
  const page = await openPage({ is_logged_in: { resolve: false }, is_recording: { resolve: true } });
  try {
    assert.deepEqual(await page.commandNames(), ["is_logged_in"]);
  } finally {
    await page.close();
  }
});

test("reload while recording: the running recording comes back and can be stopped and sent", async () => {
  const page = await openPage({ ...signedIn, is_recording: { resolve: true }, stop_record: { resolve: {} } });
  try {
    assert.deepEqual(await page.commandNames(), ["is_logged_in", "is_recording"]);
    let state = await page.state();
    assert.equal(state.screen, "rec");
    assert.ok(state.stopShown && !state.startShown, "the stop button replaces the start button");
    assert.ok(state.waveLive && state.timerLive);
    assert.equal(state.timer, "00:00");
    assert.equal(state.status, "Идёт запись… звук с микрофона");

    await page.tick(1000);
    assert.equal((await page.state()).timer, "00:01");

    await page.click("#stopBtn");
    assert.equal((await page.calls("stop_record")).length, 1);
    state = await page.state();
    assert.equal(state.status, "✓ Готово — встреча у вас в аккаунте.");
    assert.ok(state.startShown && !state.stopShown);
  } finally {
    await page.close();
  }
});

const idleAnswers = [
  { name: "no recording runs", answer: { resolve: false } },
  { name: "is_recording refused", answer: { reject: "Command is_recording not found" } },
];

for (const { name, answer } of idleAnswers) {
  test(`signed in at start-up, ${name}: the idle recording screen, no message`, async () => {
    const page = await openPage({ is_logged_in: { resolve: true }, is_recording: answer });
    try {
      const state = await page.state();
      assert.equal(state.screen, "rec");
      assert.ok(state.startShown && !state.stopShown && !state.waveLive && !state.timerLive);
      assert.equal(state.status, "Готовы записывать встречу");
      assert.equal(state.statusClass, "status");
    } finally {
      await page.close();
    }
  });
}

test("a recording started while is_recording is still unanswered is not switched on twice", async () => {
  const page = await openPage({
    is_logged_in: { resolve: true },
    is_recording: { hold: true },
    start_record: { resolve: null },
  });
  try {
    await page.click("#startBtn");
    await page.tick(2000);
    await page.release("is_recording", { resolve: true });
    assert.equal((await page.state()).timer, "00:02", "the answer does not restart the timer");
    await page.tick(1000);
    assert.equal((await page.state()).timer, "00:03", "one interval counts, not two");
  } finally {
    await page.close();
  }
});

test("signed out while recording, reloaded, signed in again: the recording comes back", async () => {
  const page = await openPage({
    is_logged_in: { resolve: false },
    is_recording: { resolve: true },
    login: { resolve: null },
  });
  try {
    await page.fill("#email", "anna@mirvo.ru");
    await page.fill("#pass", "secret");
    await page.click("#loginBtn");
    assert.deepEqual(await page.commandNames(), ["is_logged_in", "login", "is_recording"]);
    const state = await page.state();
    assert.equal(state.screen, "rec");
    assert.ok(state.stopShown && state.waveLive);
    assert.equal(state.timer, "00:00");
  } finally {
    await page.close();
  }
});
