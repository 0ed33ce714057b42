const { invoke } = window.mirvo.core;

const el = (id) => document.getElementById(id);

const SENDING = "Отправляю в Mirvo и расшифровываю…";
const DONE = "✓ Готово — встреча у вас в аккаунте.";
const READY = "Готовы записывать встречу";
const RECORDING = "Идёт запись… звук с микрофона";
const POLL_MS = 500;

// All the page knows. Every change ends with draw(), which puts the whole of it on screen;
// what is on screen is never read back to decide what to do.
const state = {
  // The visible screen: "login" or "rec".
  screen: "login",
  // The sign-in button waits for login; its status line keeps its colour until told otherwise.
  signingIn: false,
  loginStatus: { text: "", err: false },
  // The recording display is on; the timer shows `seconds`, also after the stop.
  recording: false,
  seconds: 0,
  // What the running recording does not hear, in the program's words, or null: the warning
  // line under the timer.
  warning: null,
  // The recording screen's status line. While it tells of the upload (`sending`), the upload's
  // progress refines it.
  status: { text: READY, err: false, sending: false },
  // The upload the page follows: { resumed, poll } while one is under way, else null.
  upload: null,
  // How many failed meetings of the signed-in account the program keeps for another try, and
  // the number of the newest question about them.
  kept: { count: 0, ask: 0 },
};

// The one-second interval of a running display's timer.
let timerInt = null;

// The warning line's questions while a recording shows: the pending one, and the number of the
// current round, so that an answer that comes after a stop or a new start is dropped.
let warningPoll = null;
let warningRound = 0;

// Puts the whole state on screen. The status lines are written as text: command errors come
// from outside the page and never show as markup.
function draw() {
  el("login").classList.toggle("hidden", state.screen !== "login");
  el("rec").classList.toggle("hidden", state.screen !== "rec");

  const loginStatus = el("loginStatus");
  loginStatus.textContent = state.loginStatus.text;
  loginStatus.className = state.loginStatus.err ? "status err" : "status";
  el("loginBtn").disabled = state.signingIn;

  el("startBtn").classList.toggle("hidden", state.recording);
  el("stopBtn").classList.toggle("hidden", !state.recording);
  // One upload at a time: the stop button waits for it, as it waits for stop_record.
  el("stopBtn").disabled = state.upload !== null;
  el("wave").classList.toggle("live", state.recording);
  el("timer").classList.toggle("live", state.recording);
  el("timer").textContent = fmt(state.seconds);
  const warning = el("warning");
  warning.textContent = state.warning ?? "";
  warning.classList.toggle("hidden", !state.recording || state.warning === null);

  const status = el("status");
  status.textContent = state.status.text;
  status.className = state.status.err ? "status err" : "status";

  const count = state.kept.count;
  const retry = el("retryBtn");
  retry.textContent = count > 1 ? `Отправить ещё раз (${count})` : "Отправить ещё раз";
  retry.classList.toggle("hidden", count === 0 || state.upload !== null || state.recording);
}

function show(view) {
  state.screen = view;
  draw();
}

function fmt(s) {
  const pad = (n) => String(n).padStart(2, "0");
  return pad(Math.floor(s / 60)) + ":" + pad(s % 60);
}

function say(text, err = false) {
  state.status = { text, err, sending: false };
}

// The line tells of the upload; the percentage, once the program reports one, refines it.
function saySending(percent = null) {
  const text = percent === null ? SENDING : `${SENDING} ${percent} %`;
  state.status = { text, err: false, sending: true };
}

function setRecordingUI(on) {
  state.recording = on;
  // Never two intervals: a display switched on twice would count double.
  clearInterval(timerInt);
  timerInt = null;
  if (on) {
    state.seconds = 0;
    timerInt = setInterval(() => {
      state.seconds += 1;
      draw();
    }, 1000);
    say(RECORDING);
  }
  followWarning(on);
  draw();
}

// While the display is on the program is asked what it does not hear: at once (after a reload
// the line is back as soon as the display is), then every POLL_MS, each question after the
// previous answer.
function followWarning(on) {
  warningRound += 1;
  clearTimeout(warningPoll);
  warningPoll = null;
  state.warning = null;
  if (on) askWarning(warningRound, 0);
}

function askWarning(round, delay) {
  warningPoll = setTimeout(async () => {
    let answer;
    try {
      answer = await invoke("recording_warning", {});
    } catch {
      // A refused question changes nothing; the next one follows.
    }
    if (round !== warningRound) return;
    if (answer === null || (typeof answer === "string" && answer !== "")) {
      state.warning = answer;
      draw();
    }
    askWarning(round, POLL_MS);
  }, delay);
}

// Only the newest question counts: an older answer may describe the meetings before an upload.
async function refreshKept() {
  const ask = ++state.kept.ask;
  let count = 0;
  try {
    const answer = await invoke("kept_meetings", {});
    if (Number.isInteger(answer) && answer > 0) count = answer;
  } catch {
    // A program without kept meetings offers nothing to send again.
  }
  if (ask !== state.kept.ask) return;
  state.kept.count = count;
  draw();
}

const isPercent = (value) => Number.isInteger(value) && value >= 0 && value <= 100;

// The percentage only refines the sending text; it never replaces another message, such as
// the recording's own line or a refusal of the start button.
function showProgress(percent) {
  if (state.status.sending) saySending(percent);
  draw();
}

// While an upload is under way the retry button stays hidden.
function beginUpload(resumed) {
  state.upload = { resumed, poll: null };
  pollProgress(state.upload);
  draw();
  return state.upload;
}

function endUpload(current) {
  if (state.upload !== current) return;
  clearTimeout(current.poll);
  state.upload = null;
  draw();
}

// The next question waits for the previous answer, so a slow program never has them pile up.
function pollProgress(current) {
  current.poll = setTimeout(async () => {
    let percent;
    try {
      percent = await invoke("upload_progress", {});
    } catch {
      // A refused question changes nothing; the next one follows.
    }
    if (state.upload !== current) return;
    if (isPercent(percent)) {
      showProgress(percent);
    } else if (percent === null && current.resumed) {
      endResumedUpload(current);
      return;
    }
    pollProgress(current);
  }, POLL_MS);
}

// Sends a meeting through `command` (stop_record or send_kept) with the stop button's texts.
async function send(command) {
  saySending();
  const current = beginUpload(false);
  try {
    await invoke(command, {});
    // The success text keeps the line's colour, whatever it was given meanwhile.
    state.status = { text: DONE, err: state.status.err, sending: false };
  } catch (reason) {
    say(String(reason), true);
  }
  endUpload(current);
  draw();
  await refreshKept();
}

// An upload that outlived a reload: the page never gets its call's answer, so it shows
// the progress until the program reports none and then cannot tell success from failure.
// It says nothing about the outcome: the line returns to its start-up text, and a meeting
// kept for another try brings the retry button back.
async function resumeUpload() {
  if (state.upload !== null) return;
  let percent;
  try {
    percent = await invoke("upload_progress", {});
  } catch {
    return;
  }
  if (!isPercent(percent) || state.upload !== null || state.recording) return;
  saySending(percent);
  beginUpload(true);
}

async function endResumedUpload(current) {
  endUpload(current);
  if (state.status.sending) say(READY);
  draw();
  await refreshKept();
}

// A recording outlives the page: after a reload the program may still be recording, and
// without its display it could never be stopped and sent. Counting restarts from 00:00.
async function resumeRunningRecording() {
  let running = false;
  try {
    running = (await invoke("is_recording", {})) === true;
  } catch {
    return;
  }
  // The display may have been switched on meanwhile, or an upload may be taking the recording.
  if (running && !state.recording && state.upload === null) setRecordingUI(true);
}

// What the program holds that a reloaded page does not show yet. While a recording runs its
// line holds the status and the retry button is hidden; both are asked again after its stop.
async function catchUp() {
  await resumeRunningRecording();
  if (state.recording) return;
  await resumeUpload();
  await refreshKept();
}

async function init() {
  let signedIn = false;
  try {
    signedIn = (await invoke("is_logged_in", {})) === true;
  } catch {
    signedIn = false;
  }
  show(signedIn ? "rec" : "login");
  if (signedIn) await catchUp();
}

async function onLogin() {
  const email = el("email").value.trim();
  const password = el("pass").value;
  if (!email || !password) {
    // The colour stays: after a failed attempt the message shows as an error.
    state.loginStatus = { text: "Введите email и пароль", err: state.loginStatus.err };
    draw();
    return;
  }

  state.signingIn = true;
  state.loginStatus = { text: "Вход…", err: false };
  draw();
  let signedIn = false;
  try {
    await invoke("login", { email, password });
    signedIn = true;
  } catch (reason) {
    state.loginStatus = { text: String(reason), err: true };
  }
  state.signingIn = false;
  draw();
  if (!signedIn) return;
  show("rec");
  // Signed out while recording, then reloaded: the running recording must come back here too,
  // and the kept meetings are this account's.
  if (!state.recording) await catchUp();
}

async function onStart() {
  try {
    await invoke("start_record", {});
  } catch (reason) {
    say(String(reason), true);
    draw();
    return;
  }
  setRecordingUI(true);
}

async function onStop() {
  setRecordingUI(false);
  await send("stop_record");
}

async function onRetry() {
  await send("send_kept");
}

async function onLogout(event) {
  event.preventDefault();
  try {
    await invoke("logout", {});
  } catch {
    return;
  }
  show("login");
  await refreshKept();
}

// The page never leaves index.html: the program opens the web application in the browser.
// The address is the link's own, which the build writes into the page.
function onExternalLink(event) {
  event.preventDefault();
  invoke("open_url", { url: event.currentTarget.getAttribute("href") }).catch(() => {});
}

el("loginBtn").addEventListener("click", onLogin);
el("startBtn").addEventListener("click", onStart);
el("stopBtn").addEventListener("click", onStop);
el("retryBtn").addEventListener("click", onRetry);
el("logout").addEventListener("click", onLogout);
el("myMeetings").addEventListener("click", onExternalLink);
el("signup").addEventListener("click", onExternalLink);

init();
