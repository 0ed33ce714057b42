// The recording screen: start, the timer, stop and upload, sign-out and the external links.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openPage, signedIn, APP_URL } from "./harness.mjs";

const ready = { ...signedIn, start_record: { resolve: null }, stop_record: { resolve: { id: 7 } } };

function assertIdle(state, message) {
  assert.ok(state.startShown && !state.stopShown, `${message}: start button shown, stop button hidden`);
  assert.ok(!state.waveLive && !state.timerLive, `${message}: wave and timer still`);
}

function assertRecording(state, message) {
  assert.ok(state.stopShown && !state.startShown, `${message}: stop button shown, start button hidden`);
  assert.ok(state.waveLive && state.timerLive, `${message}: wave and timer live`);
}

test("start: nothing changes until start_record answers, then the recording display at 00:00", async () => {
  const page = await openPage({ ...ready, start_record: { hold: true } });
  try {
    const before = await page.state();
    assertIdle(before, "ready");
    assert.equal(before.timer, "00:00");
    assert.equal(before.status, "Готовы записывать встречу");

    await page.click("#startBtn");
    await page.tick(1500);
    assert.deepEqual(await page.state(), before, "the press alone changes nothing");
    assert.deepEqual((await page.calls("start_record")).map((call) => call.args), [{}]);

    await page.release("start_record", { resolve: null });
    const state = await page.state();
    assertRecording(state, "recording");
    assert.equal(state.timer, "00:00");
    assert.equal(state.status, "Идёт запись… звук с микрофона");
    assert.equal(state.statusClass, "status");
  } finally {
    await page.close();
  }
});

const startRefusals = ["Запись уже идёт", "Command start_record not found", "<i>не</i> запись"];

for (const refusal of startRefusals) {
  test(`start refused with ${JSON.stringify(refusal)}: the text in the error colour, display off`, async () => {
    const page = await openPage({ ...ready, start_record: { reject: refusal } });
    try {
      await page.click("#startBtn");
      await page.tick(2000);
      const state = await page.state();
      assertIdle(state, "after the refusal");
      assert.equal(state.status, refusal);
      assert.equal(state.statusClass, "status err");
      assert.equal(state.statusChildren, 0, "shown as text, not markup");
      assert.equal(state.timer, "00:00");
    } finally {
      await page.close();
    }
  });
}

test("the timer counts interval ticks: 00:00, 00:01, 00:59, 01:00, 60:00", async () => {
  const page = await openPage(ready);
  try {
    await page.click("#startBtn");
    const readings = [];
    for (const step of [0, 999, 1, 58_000, 1000, 3540_000]) {
      await page.tick(step);
      readings.push((await page.state()).timer);
    }
    assert.deepEqual(readings, ["00:00", "00:00", "00:01", "00:59", "01:00", "60:00"]);
  } finally {
    await page.close();
  }
});

test("fmt writes minutes without a limit and never as hours", async () => {
  const page = await openPage(ready);
  try {
    const cases = [
      [0, "00:00"],
      [9, "00:09"],
      [59, "00:59"],
      [61, "01:01"],
      [3599, "59:59"],
      [3600, "60:00"],
      [6000, "100:00"],
    ];
    const shown = await page.page.evaluate((values) => values.map((s) => fmt(s)), cases.map(([s]) => s));
    assert.deepEqual(shown, cases.map(([, text]) => text));
  } finally {
    await page.close();
  }
});

test("stop: display off at once, timer frozen, sending text, stop disabled until the upload answers", async () => {
  const page = await openPage({ ...ready, stop_record: { hold: true } });
  try {
    await page.click("#startBtn");
    await page.tick(5000);
    await page.click("#stopBtn");
    let state = await page.state();
    assertIdle(state, "sending");
    assert.equal(state.timer, "00:05");
    assert.equal(state.status, "Отправляю в Mirvo и расшифровываю…");
    assert.equal(state.statusClass, "status");
    assert.equal(state.stopDisabled, true);

    await page.tick(3000);
    assert.equal((await page.state()).timer, "00:05", "the timer no longer counts");

    await page.release("stop_record", { resolve: { id: 7 } });
    state = await page.state();
    assert.equal(state.status, "✓ Готово — встреча у вас в аккаунте.");
    assert.equal(state.statusClass, "status");
    assert.equal(state.stopDisabled, false);
    assert.equal(state.timer, "00:05");
    assert.deepEqual((await page.calls("stop_record")).map((call) => call.args), [{}]);
  } finally {
    await page.close();
  }
});

const stopRefusals = [
  "Запись не идёт",
  "Сначала войдите в аккаунт",
  "Запись слишком короткая",
  "Ошибка загрузки: Couldn't connect to server",
  "Сессия истекла — войдите заново",
  "Mirvo вернула ошибку (500)",
  "Command stop_record not found",
  '<img src="x" onerror="window.__injected = true">',
];

for (const refusal of stopRefusals) {
  test(`upload refused with ${JSON.stringify(refusal)}: the text in the error colour, display stays off`, async () => {
    const page = await openPage({ ...ready, stop_record: { reject: refusal } });
    try {
      await page.click("#startBtn");
      await page.tick(2000);
      await page.click("#stopBtn");
      const state = await page.state();
      assertIdle(state, "after the refusal");
      assert.equal(state.status, refusal);
      assert.equal(state.statusClass, "status err");
      assert.equal(state.statusChildren, 0);
      assert.equal(state.stopDisabled, false);
      assert.equal(state.timer, "00:02");
      assert.equal(await page.page.evaluate(() => window.__injected === true), false);
      assert.equal((await page.calls("stop_record")).length, 1, "no retry");
    } finally {
      await page.close();
    }
  });
}

test("the final count stays until the next successful start, which counts from 00:00", async () => {
  const page = await openPage(ready);
  try {
    await page.click("#startBtn");
    await page.tick(7000);
    await page.click("#stopBtn");
    await page.answer({ start_record: { reject: "Запись уже идёт" } });
    await page.click("#startBtn");
    assert.equal((await page.state()).timer, "00:07");

    await page.answer({ start_record: { resolve: null } });
    await page.click("#startBtn");
    assert.equal((await page.state()).timer, "00:00");
    await page.tick(1000);
    assert.equal((await page.state()).timer, "00:01");
  } finally {
    await page.close();
  }
});

test("a recording started while the upload runs shows a stop button that waits for the upload", async () => {
  const page = await openPage({ ...ready, stop_record: { hold: true } });
  try {
    await page.click("#startBtn");
    await page.click("#stopBtn");
    await page.click("#startBtn");
    let state = await page.state();
    assertRecording(state, "second recording");
    assert.equal(state.stopDisabled, true);

    await page.release("stop_record", { resolve: {} });
    state = await page.state();
    assertRecording(state, "second recording after the upload");
    assert.equal(state.stopDisabled, false);
    assert.equal(state.status, "✓ Готово — встреча у вас в аккаунте.");
  } finally {
    await page.close();
  }
});

test("signing out while recording leaves the recording running; signing in shows it still running", async () => {
  const page = await openPage({ ...ready, logout: { resolve: null }, login: { resolve: null } });
  try {
    await page.click("#startBtn");
    await page.tick(2000);
    await page.click("#logout");
    assert.equal((await page.state()).screen, "login");
    assert.match(page.url(), /\/index\.html$/);

    await page.tick(3000);
    await page.fill("#email", "anna@mirvo.ru");
    await page.fill("#pass", "secret");
    await page.click("#loginBtn");
    const state = await page.state();
    assert.equal(state.screen, "rec");
    assertRecording(state, "after signing in again");
    assert.equal(state.timer, "00:05");
    assert.equal(state.status, "Идёт запись… звук с микрофона");
    assert.deepEqual(await page.calls("stop_record"), [], "signing out does not stop the recording");
  } finally {
    await page.close();
  }
});

test("sign-out refused: the page stays on the recording screen and shows nothing", async () => {
  const page = await openPage({ ...ready, logout: { reject: "Command logout not found" } });
  try {
    const before = await page.state();
    await page.click("#logout");
    assert.deepEqual(await page.state(), before);
    assert.deepEqual((await page.calls("logout")).map((call) => call.args), [{}]);
    assert.match(page.url(), /\/index\.html$/);
  } finally {
    await page.close();
  }
});

const externalLinks = [
  { link: "#signup", screen: "sign-in", answers: { is_logged_in: { resolve: false } } },
  { link: "#myMeetings", screen: "recording", answers: signedIn },
];
const openAnswers = [
  { name: "answered", answer: { resolve: null } },
  { name: "refused", answer: { reject: "Command open_url not found" } },
  { name: "never answered", answer: { hold: true } },
];

for (const { link, screen, answers } of externalLinks) {
  for (const { name, answer } of openAnswers) {
    test(`${link} on the ${screen} screen, open_url ${name}: asks the program to open APP_URL, page stays`, async () => {
      const page = await openPage({ ...answers, open_url: answer });
      try {
        assert.equal(await page.page.getAttribute(link, "href"), APP_URL);
        const before = await page.state();
        const historyBefore = await page.page.evaluate(() => history.length);
        await page.click(link);
        assert.deepEqual(await page.calls("open_url"), [{ command: "open_url", args: { url: APP_URL } }]);
        assert.deepEqual(await page.state(), before, "nothing shown");
        assert.match(page.url(), /\/index\.html$/);
        assert.deepEqual(page.foreignRequests, [], "the page itself never goes to the address");
        assert.equal(await page.page.evaluate(() => history.length), historyBefore);
      } finally {
        await page.close();
      }
    });
  }
}

test("the link address comes from the link itself, so the built page names the built-in address", async () => {
  const page = await openPage({ ...signedIn, open_url: { resolve: null } });
  try {
    const built = "https://staging.example/app";
    await page.page.evaluate((url) => document.getElementById("myMeetings").setAttribute("href", url), built);
    await page.click("#myMeetings");
    assert.deepEqual((await page.calls("open_url")).map((call) => call.args), [{ url: built }]);
  } finally {
    await page.close();
  }
});
