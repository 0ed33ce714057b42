const { invoke } = window.mirvo.core;

const el = (id) => document.getElementById(id);

const SENDING = "Отправляю в Mirvo и расшифровываю…";
const DONE = "✓ Готово — встреча у вас в аккаунте.";
const READY = "Готовы записывать встречу";
const POLL_MS = 500;

let seconds = 0;
let timerInt = null;
// How many failed meetings of the signed-in account the program keeps for another try.
let keptCount = 0;
let keptAsk = 0;
// The upload the page follows: { resumed, poll } while one is under way, else null.
let upload = null;

function show(view) {
  el("login").classList.toggle("hidden", view !== "login");
  el("rec").classList.toggle("hidden", view !== "rec");
}

function fmt(s) {
  const pad = (n) => String(n).padStart(2, "0");
  return pad(Math.floor(s / 60)) + ":" + pad(s % 60);
}

// Command errors come from outside the page: always shown as plain text, never as markup.
function showError(line, reason) {
  line.textContent = String(reason);
  line.className = "status err";
}

function setRecordingUI(on) {
  el("startBtn").classList.toggle("hidden", on);
  el("stopBtn").classList.toggle("hidden", !on);
  el("wave").classList.toggle("live", on);
  el("timer").classList.toggle("live", on);

  // Never two intervals: a display switched on twice would count double.
  clearInterval(timerInt);
  timerInt = null;
  if (on) {
    seconds = 0;
    el("timer").textContent = "00:00";
    timerInt = setInterval(() => {
      seconds += 1;
      el("timer").textContent = fmt(seconds);
    }, 1000);
    const status = el("status");
    status.textContent = "Идёт запись… звук с микрофона";
    status.className = "status";
  }
  showRetry();
}

function showRetry() {
  const button = el("retryBtn");
  button.textContent = keptCount > 1 ? `Отправить ещё раз (${keptCount})` : "Отправить ещё раз";
  button.classList.toggle("hidden", keptCount === 0 || upload !== null || timerInt !== null);
}

// Only the newest question counts: an older answer may describe the meetings before an upload.
async function refreshKept() {
  const ask = ++keptAsk;
  let count = 0;
  try {
    const answer = await invoke("kept_meetings", {});
    if (Number.isInteger(answer) && answer > 0) count = answer;
  } catch {
    // A program without kept meetings offers nothing to send again.
  }
  if (ask !== keptAsk) return;
  keptCount = count;
  showRetry();
}

const isPercent = (value) => Number.isInteger(value) && value >= 0 && value <= 100;

// The percentage only refines the sending text; it never replaces another message, such as
// the recording's own line or a refusal of the start button.
function showProgress(percent) {
  const status = el("status");
  if (status.textContent.startsWith(SENDING)) status.textContent = `${SENDING} ${percent} %`;
}

// One upload at a time: the stop button waits for it, as it waits for stop_record, and the
// retry button stays hidden until it has ended.
function beginUpload(resumed) {
  upload = { resumed, poll: null };
  el("stopBtn").disabled = true;
  showRetry();
  pollProgress(upload);
  return upload;
}

function endUpload(current) {
  if (upload !== current) return;
  clearTimeout(current.poll);
  upload = null;
  el("stopBtn").disabled = false;
  showRetry();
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
    if (upload !== current) return;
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
  const status = el("status");
  status.textContent = SENDING;
  status.className = "status";
  const current = beginUpload(false);
  try {
    await invoke(command, {});
    status.textContent = DONE;
  } catch (reason) {
    showError(status, reason);
  } finally {
    endUpload(current);
  }
  await refreshKept();
}

// An upload that outlived a reload: the page never gets its call's answer, so it shows
// the progress until the program reports none and then cannot tell success from failure.
// It says nothing about the outcome: the line returns to its start-up text, and a meeting
// kept for another try brings the retry button back.
async function resumeUpload() {
  if (upload !== null) return;
  let percent;
  try {
    percent = await invoke("upload_progress", {});
  } catch {
    return;
  }
  if (!isPercent(percent) || upload !== null || timerInt !== null) return;
  const status = el("status");
  status.textContent = `${SENDING} ${percent} %`;
  status.className = "status";
  beginUpload(true);
}

async function endResumedUpload(current) {
  endUpload(current);
  const status = el("status");
  if (status.textContent.startsWith(SENDING)) {
    status.textContent = READY;
    status.className = "status";
  }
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
  if (running && timerInt === null && !el("stopBtn").disabled) setRecordingUI(true);
}

// What the program holds that a reloaded page does not show yet. While a recording runs its
// line holds the status and the retry button is hidden; both are asked again after its stop.
async function catchUp() {
  await resumeRunningRecording();
  if (timerInt !== null) return;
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
  const button = el("loginBtn");
  const status = el("loginStatus");
  const email = el("email").value.trim();
  const password = el("pass").value;
  if (!email || !password) {
    status.textContent = "Введите email и пароль";
    return;
  }

  button.disabled = true;
  status.textContent = "Вход…";
  status.className = "status";
  let signedIn = false;
  try {
    await invoke("login", { email, password });
    signedIn = true;
  } catch (reason) {
    showError(status, reason);
  } finally {
    button.disabled = false;
  }
  if (!signedIn) return;
  show("rec");
  // Signed out while recording, then reloaded: the running recording must come back here too,
  // and the kept meetings are this account's.
  if (timerInt === null) await catchUp();
}

async function onStart() {
  try {
    await invoke("start_record", {});
  } catch (reason) {
    showError(el("status"), reason);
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
