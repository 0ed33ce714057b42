// The sign-in screen: validation, the login call, its answers and the status line.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openPage } from "./harness.mjs";

const signedOut = { is_logged_in: { resolve: false } };

async function signIn(page, email, password) {
  await page.fill("#email", email);
  await page.fill("#pass", password);
  await page.click("#loginBtn");
}

// An e-mail input drops ASCII white space around its value by itself; no-break and em spaces
// reach the page's script and show its own trimming.
const emptyValues = [
  { name: "both fields empty", email: "", password: "" },
  { name: "e-mail empty", email: "", password: "secret" },
  { name: "e-mail of spaces only", email: "  \t  ", password: "secret" },
  { name: "e-mail of no-break spaces only", email: " \u00a0\u2003 ", password: "secret" },
  { name: "password empty", email: "anna@mirvo.ru", password: "" },
];

for (const { name, email, password } of emptyValues) {
  test(`sign-in with ${name}: "Введите email и пароль" and no call`, async () => {
    const page = await openPage({ ...signedOut, login: { resolve: null } });
    try {
      await signIn(page, email, password);
      const state = await page.state();
      assert.equal(state.loginStatus, "Введите email и пароль");
      assert.equal(state.loginStatusClass, "status", "the normal colour before any failed attempt");
      assert.equal(state.screen, "login");
      assert.equal(state.loginDisabled, false);
      assert.deepEqual(await page.calls("login"), []);
    } finally {
      await page.close();
    }
  });
}

test("the e-mail is sent trimmed, the password exactly as typed", async () => {
  const page = await openPage({ ...signedOut, login: { resolve: null } });
  try {
    await signIn(page, " \u00a0anna@mirvo.ru\u2003 ", "  pa ss  ");
    assert.deepEqual(await page.calls("login"), [
      { command: "login", args: { email: "anna@mirvo.ru", password: "  pa ss  " } },
    ]);
  } finally {
    await page.close();
  }
});

test("a password of spaces counts as given", async () => {
  const page = await openPage({ ...signedOut, login: { resolve: null } });
  try {
    await signIn(page, "anna@mirvo.ru", "   ");
    assert.deepEqual((await page.calls("login")).map((call) => call.args.password), ["   "]);
  } finally {
    await page.close();
  }
});

test("while signing in the button is disabled and shows progress; success opens the recording screen", async () => {
  const page = await openPage({ ...signedOut, login: { hold: true }, is_recording: { resolve: false } });
  try {
    await signIn(page, "anna@mirvo.ru", "secret");
    let state = await page.state();
    assert.equal(state.screen, "login");
    assert.equal(state.loginDisabled, true);
    assert.equal(state.loginStatus, "Вход…");
    assert.equal(state.loginStatusClass, "status");

    await page.release("login", { resolve: null });
    state = await page.state();
    assert.equal(state.screen, "rec");
    assert.equal(state.loginDisabled, false);
    assert.equal(state.loginStatus, "Вход…", "the sign-in status line keeps its text");
    assert.equal(state.email, "anna@mirvo.ru");
    assert.equal(state.pass, "secret");
  } finally {
    await page.close();
  }
});

const refusals = [
  "Неверный email или пароль",
  "Нет связи с Mirvo: Couldn't resolve host name",
  '<img src="x" onerror="window.__injected = true"><b>жирный</b>',
];

for (const refusal of refusals) {
  test(`login refused with ${JSON.stringify(refusal)}: the text in the error colour, ready to retry`, async () => {
    const page = await openPage({ ...signedOut, login: { reject: refusal } });
    try {
      await signIn(page, "anna@mirvo.ru", "wrong");
      const state = await page.state();
      assert.equal(state.screen, "login");
      assert.equal(state.loginStatus, refusal, "shown unchanged, as plain text");
      assert.equal(state.loginStatusClass, "status err");
      assert.equal(state.loginDisabled, false);
      assert.equal(state.email, "anna@mirvo.ru");
      assert.equal(state.pass, "wrong");
      const markup = await page.page.evaluate(() => ({
        elements: document.getElementById("loginStatus").children.length,
        injected: window.__injected === true,
      }));
      assert.deepEqual(markup, { elements: 0, injected: false });
    } finally {
      await page.close();
    }
  });
}

test("the bridge without a login command: its refusal shows in the status line", async () => {
  const page = await openPage(signedOut);
  try {
    await signIn(page, "anna@mirvo.ru", "secret");
    const state = await page.state();
    assert.equal(state.loginStatus, "Command login not found");
    assert.equal(state.loginStatusClass, "status err");
  } finally {
    await page.close();
  }
});

test("a validation message keeps the error colour of a failed attempt, the normal one after progress", async () => {
  const page = await openPage({ ...signedOut, login: { reject: "Неверный email или пароль" }, logout: { resolve: null } });
  try {
    await signIn(page, "anna@mirvo.ru", "wrong");
    await page.fill("#pass", "");
    await page.click("#loginBtn");
    let state = await page.state();
    assert.equal(state.loginStatus, "Введите email и пароль");
    assert.equal(state.loginStatusClass, "status err");

    await page.answer({ login: { resolve: null }, is_recording: { resolve: false } });
    await signIn(page, "anna@mirvo.ru", "secret");
    await page.click("#logout");
    await page.fill("#pass", "");
    await page.click("#loginBtn");
    state = await page.state();
    assert.equal(state.loginStatus, "Введите email и пароль");
    assert.equal(state.loginStatusClass, "status");
  } finally {
    await page.close();
  }
});

for (const field of ["#email", "#pass"]) {
  test(`Enter in ${field} does nothing`, async () => {
    const page = await openPage({ ...signedOut, login: { resolve: null } });
    try {
      await page.fill("#email", "anna@mirvo.ru");
      await page.fill("#pass", "secret");
      await page.page.press(field, "Enter");
      await page.tick(100);
      const state = await page.state();
      assert.deepEqual(await page.commandNames(), ["is_logged_in"]);
      assert.equal(state.screen, "login");
      assert.equal(state.loginStatus, "");
      assert.match(page.url(), /\/index\.html$/);
    } finally {
      await page.close();
    }
  });
}

test("signed in, then signed out: the sign-in screen as it was left", async () => {
  const page = await openPage({ ...signedOut, login: { resolve: null }, logout: { resolve: null } });
  try {
    await signIn(page, "anna@mirvo.ru", "secret");
    await page.click("#logout");
    const state = await page.state();
    assert.equal(state.screen, "login");
    assert.equal(state.email, "anna@mirvo.ru");
    assert.equal(state.pass, "secret");
    assert.equal(state.loginStatus, "Вход…");
    assert.match(page.url(), /\/index\.html$/, "the sign-out link does not navigate");
  } finally {
    await page.close();
  }
});
