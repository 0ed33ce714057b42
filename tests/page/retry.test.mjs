// Meetings kept after a failed upload: the retry button, its count and hiding rules, the texts
// of a retry, the upload's progress in the status line, and a reload during an upload.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openPage, signedIn } from "./harness.mjs";

const SENDING = "Отправляю в Mirvo и расшифровываю…";
const DONE = "✓ Готово — встреча у вас в аккаунте.";
const READY = "Готовы записывать встречу";

// Signed in, nothing recording, no upload under way.
const ready = { ...signedIn, upload_progress: { resolve: null }, start_record: { resolve: null } };

const startUps = [
  { name: "none kept", kept: { resolve: 0 }, shown: false },
  { name: "one kept", kept: { resolve: 1 }, shown: true, text: "Отправить ещё раз" },
  { name: "two kept", kept: { resolve: 2 }, shown: true, text: "Отправить ещё раз (2)" },
  { name: "kept_meetings unknown to an older program", kept: undefined, shown: false },
  { name: "an answer that is not a count", kept: { resolve: "2" }, shown: false },
];

for (const { name, kept, shown, text } of startUps) {
  test(`start-up signed in, ${name}: the retry button ${shown ? `reads "${text}"` : "stays hidden"}`, async () => {
    const answers = kept === undefined ? ready : { ...ready, kept_meetings: kept };
    const page = await openPage(answers);
    try {
      const state = await page.state();
      assert.equal(state.retryShown, shown);
      if (shown) assert.equal(state.retry, text);
      assert.equal(state.status, READY, "nothing is shown about the kept meetings");
      assert.equal(state.statusClass, "status");
      assert.deepEqual(await page.commandNames(), ["is_logged_in", "is_recording", "upload_progress", "kept_meetings"]);
      assert.deepEqual((await page.calls("kept_meetings")).map((call) => call.args), [{}]);
      assert.deepEqual(page.errors, []);
    } finally {
      await page.close();
    }
  });
}

test("a recording and its upload hide the button; the new count shows once the upload has answered", async () => {
  const page = await openPage({ ...ready, kept_meetings: { resolve: 1 }, stop_record: { hold: true } });
  try {
    assert.equal((await page.state()).retry, "Отправить ещё раз");
    await page.click("#startBtn");
    assert.equal((await page.state()).retryShown, false, "hidden while recording");

    await page.click("#stopBtn");
    assert.equal((await page.state()).retryShown, false, "hidden while the upload is under way");
    assert.equal((await page.calls("kept_meetings")).length, 1, "asked again only once the upload answers");

    await page.answer({ kept_meetings: { resolve: 2 } });
    await page.release("stop_record", { reject: "Mirvo вернула ошибку (503)" });
    const state = await page.state();
    assert.equal(state.status, "Mirvo вернула ошибку (503)");
    assert.equal(state.statusClass, "status err");
    assert.ok(state.retryShown);
    assert.equal(state.retry, "Отправить ещё раз (2)");
    assert.equal((await page.calls("kept_meetings")).length, 2);
  } finally {
    await page.close();
  }
});

test("retry delivered: the sending text, then the success text, and the button goes", async () => {
  const page = await openPage({ ...ready, kept_meetings: { resolve: 2 }, send_kept: { hold: true } });
  try {
    await page.click("#retryBtn");
    let state = await page.state();
    assert.equal(state.status, SENDING);
    assert.equal(state.statusClass, "status");
    assert.equal(state.retryShown, false);
    assert.deepEqual((await page.calls("send_kept")).map((call) => call.args), [{}]);

    await page.answer({ kept_meetings: { resolve: 0 } });
    await page.release("send_kept", { resolve: { id: 9 } });
    state = await page.state();
    assert.equal(state.status, DONE);
    assert.equal(state.statusClass, "status");
    assert.equal(state.retryShown, false);
    assert.deepEqual(await page.calls("stop_record"), []);
  } finally {
    await page.close();
  }
});

const retryRefusals = [
  { text: "Mirvo вернула ошибку (503)", left: 2 },
  { text: "Сессия истекла — войдите заново", left: 2 },
  { text: "Ошибка загрузки: Couldn't connect to server", left: 1 },
  { text: "Command send_kept not found", left: 2 },
  { text: '<img src="x" onerror="window.__injected = true">', left: 1 },
];

for (const { text, left } of retryRefusals) {
  test(`retry refused with ${JSON.stringify(text)}: the text in the error colour, ${left} left to send`, async () => {
    const page = await openPage({ ...ready, kept_meetings: { resolve: 2 }, send_kept: { reject: text } });
    try {
      await page.answer({ kept_meetings: { resolve: left } });
      await page.click("#retryBtn");
      const state = await page.state();
      assert.equal(state.status, text);
      assert.equal(state.statusClass, "status err");
      assert.equal(state.statusChildren, 0, "shown as text, not markup");
      assert.equal(await page.page.evaluate(() => window.__injected === true), false);
      assert.ok(state.retryShown);
      assert.equal(state.retry, left > 1 ? `Отправить ещё раз (${left})` : "Отправить ещё раз");
      assert.equal((await page.calls("send_kept")).length, 1, "the page itself does not try again");
    } finally {
      await page.close();
    }
  });
}

test("a recording started during a retry: its stop button waits for the retry, the button stays hidden", async () => {
  const page = await openPage({ ...ready, kept_meetings: { resolve: 1 }, send_kept: { hold: true } });
  try {
    await page.click("#retryBtn");
    await page.click("#startBtn");
    let state = await page.state();
    assert.ok(state.stopShown && state.stopDisabled);
    assert.equal(state.retryShown, false);

    await page.answer({ kept_meetings: { resolve: 0 } });
    await page.release("send_kept", { resolve: {} });
    state = await page.state();
    assert.ok(state.stopShown && !state.stopDisabled);
    assert.equal(state.retryShown, false);
  } finally {
    await page.close();
  }
});

test("kept meetings belong to an account: another one is offered none, the first gets its button back", async () => {
  const page = await openPage({
    ...ready,
    kept_meetings: { resolve: 1 },
    logout: { resolve: null },
    login: { resolve: null },
  });
  try {
    const signIn = async (email) => {
      await page.fill("#email", email);
      await page.fill("#pass", "secret");
      await page.click("#loginBtn");
    };
    assert.ok((await page.state()).retryShown);

    // What the program answers for a signed-out user and for the other account.
    await page.answer({ kept_meetings: { resolve: 0 } });
    await page.click("#logout");
    await signIn("boris@mirvo.ru");
    let state = await page.state();
    assert.equal(state.screen, "rec");
    assert.equal(state.retryShown, false);

    await page.click("#logout");
    await page.answer({ kept_meetings: { resolve: 1 } });
    await signIn("anna@mirvo.ru");
    state = await page.state();
    assert.ok(state.retryShown);
    assert.equal(state.retry, "Отправить ещё раз");
    assert.equal((await page.calls("kept_meetings")).length, 5, "asked at start, after each sign-out and sign-in");
  } finally {
    await page.close();
  }
});

test("an answer about the kept meetings that comes after a newer one is dropped", async () => {
  const page = await openPage({
    ...ready,
    kept_meetings: { hold: true },
    stop_record: { reject: "Mirvo вернула ошибку (502)" },
  });
  try {
    await page.click("#startBtn");
    await page.click("#stopBtn");
    await page.release("kept_meetings", { resolve: 2 }, { newest: true });
    await page.release("kept_meetings", { resolve: 0 });
    const state = await page.state();
    assert.ok(state.retryShown);
    assert.equal(state.retry, "Отправить ещё раз (2)");
  } finally {
    await page.close();
  }
});

const uploads = [
  { name: "stop button", command: "stop_record", clicks: ["#startBtn", "#stopBtn"] },
  { name: "retry", command: "send_kept", clicks: ["#retryBtn"] },
];

for (const { name, command, clicks } of uploads) {
  test(`progress after the ${name}: "${SENDING} N %" from the polls until ${command} answers`, async () => {
    const page = await openPage({ ...ready, kept_meetings: { resolve: 1 }, [command]: { hold: true } });
    try {
      const status = async () => {
        const state = await page.state();
        assert.equal(state.statusClass, "status");
        return state.status;
      };
      const progressCalls = async () => (await page.calls("upload_progress")).length;
      const atStart = await progressCalls();
      await page.answer({ upload_progress: { resolve: 0 } });
      for (const selector of clicks) await page.click(selector);
      assert.equal(await status(), SENDING, "the first text is the plain sending text");

      const readings = [];
      for (const percent of [0, 42, 100]) {
        await page.answer({ upload_progress: { resolve: percent } });
        await page.tick(500);
        readings.push(await status());
      }
      assert.deepEqual(readings, [`${SENDING} 0 %`, `${SENDING} 42 %`, `${SENDING} 100 %`]);

      for (const answer of [{ reject: "Command upload_progress not found" }, { resolve: null }]) {
        await page.answer({ upload_progress: answer });
        await page.tick(2000);
        assert.equal(await status(), `${SENDING} 100 %`, `a poll answered ${JSON.stringify(answer)} changes nothing`);
      }
      const polls = (await progressCalls()) - atStart;
      assert.ok(polls >= 7, `at least once a second over 7 s, polled ${polls} times`);

      await page.answer({ kept_meetings: { resolve: 0 } });
      await page.release(command, { resolve: {} });
      assert.equal(await status(), DONE);
      const afterAnswer = await progressCalls();
      await page.tick(3000);
      assert.equal(await progressCalls(), afterAnswer, "polling stops with the answer");
      assert.equal(await status(), DONE);
    } finally {
      await page.close();
    }
  });
}

test("progress only refines the sending text: no percentage is ignored, the recording's line stays", async () => {
  const page = await openPage({ ...ready, stop_record: { hold: true } });
  try {
    await page.click("#startBtn");
    await page.click("#stopBtn");
    await page.answer({ upload_progress: { resolve: 30 } });
    await page.tick(500);
    for (const value of [-1, 101, 42.5, "42", true]) {
      await page.answer({ upload_progress: { resolve: value } });
      await page.tick(500);
      assert.equal((await page.state()).status, `${SENDING} 30 %`, `the answer ${JSON.stringify(value)} is ignored`);
    }

    // A recording started meanwhile keeps its own line.
    await page.answer({ upload_progress: { resolve: 60 } });
    await page.click("#startBtn");
    await page.tick(1000);
    assert.equal((await page.state()).status, "Идёт запись… звук с микрофона");
  } finally {
    await page.close();
  }
});

test("a poll answered after its upload ended writes nothing into the next upload and polls no more", async () => {
  const page = await openPage({
    ...ready,
    kept_meetings: { resolve: 1 },
    stop_record: { hold: true },
    send_kept: { hold: true },
  });
  try {
    await page.answer({ upload_progress: { hold: true } });
    await page.click("#startBtn");
    await page.click("#stopBtn");
    await page.tick(500);
    await page.release("stop_record", { reject: "Mirvo вернула ошибку (503)" });
    await page.click("#retryBtn");
    await page.release("upload_progress", { resolve: 99 });
    assert.equal((await page.state()).status, SENDING);

    await page.answer({ upload_progress: { resolve: null }, kept_meetings: { resolve: 0 } });
    await page.release("send_kept", { resolve: {} });
    const polls = (await page.calls("upload_progress")).length;
    await page.tick(3000);
    assert.equal((await page.calls("upload_progress")).length, polls);
    assert.equal((await page.state()).status, DONE);
  } finally {
    await page.close();
  }
});

for (const { kept, shown } of [{ kept: 1, shown: true }, { kept: 0, shown: false }]) {
  test(`reload during an upload, ${kept} kept after it: progress until it ends, then the start-up text`, async () => {
    const page = await openPage({ ...ready, upload_progress: { resolve: 64 }, kept_meetings: { resolve: 1 } });
    try {
      assert.deepEqual(await page.commandNames(), ["is_logged_in", "is_recording", "upload_progress", "kept_meetings"]);
      let state = await page.state();
      assert.equal(state.status, `${SENDING} 64 %`);
      assert.equal(state.statusClass, "status");
      assert.equal(state.retryShown, false, "hidden while the upload is under way");
      assert.ok(state.startShown && state.stopDisabled, "a recording may start; its stop waits for the upload");

      await page.answer({ upload_progress: { resolve: 90 } });
      await page.tick(500);
      assert.equal((await page.state()).status, `${SENDING} 90 %`);
      await page.answer({ upload_progress: { reject: "Нет связи" } });
      await page.tick(1000);
      assert.equal((await page.state()).status, `${SENDING} 90 %`, "a refused poll does not end it");

      await page.answer({ upload_progress: { resolve: null }, kept_meetings: { resolve: kept } });
      await page.tick(500);
      state = await page.state();
      assert.equal(state.status, READY, "the outcome is not known to the page, so it claims none");
      assert.equal(state.statusClass, "status");
      assert.equal(state.retryShown, shown);
      assert.equal(state.stopDisabled, false);
      assert.equal((await page.calls("kept_meetings")).length, 2);

      const polls = (await page.calls("upload_progress")).length;
      await page.tick(3000);
      assert.equal((await page.calls("upload_progress")).length, polls, "polling has stopped");
    } finally {
      await page.close();
    }
  });
}

test("reload while recording: the kept meetings are asked for once the recording is stopped and sent", async () => {
  const page = await openPage({
    ...ready,
    is_recording: { resolve: true },
    kept_meetings: { resolve: 1 },
    stop_record: { reject: "Mirvo вернула ошибку (500)" },
  });
  try {
    assert.equal((await page.state()).retryShown, false);
    await page.answer({ kept_meetings: { resolve: 2 } });
    await page.click("#stopBtn");
    const state = await page.state();
    assert.ok(state.retryShown);
    assert.equal(state.retry, "Отправить ещё раз (2)");
  } finally {
    await page.close();
  }
});
