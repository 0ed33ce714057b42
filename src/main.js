const { invoke } = window.mirvo.core;

const el = (id) => document.getElementById(id);

let seconds = 0;
let timerInt = null;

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
  if (!on) return;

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

async function init() {
  let signedIn = false;
  try {
    signedIn = (await invoke("is_logged_in", {})) === true;
  } catch {
    signedIn = false;
  }
  show(signedIn ? "rec" : "login");
  if (signedIn) await resumeRunningRecording();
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
  // Signed out while recording, then reloaded: the running recording must come back here too.
  if (timerInt === null) await resumeRunningRecording();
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
  const button = el("stopBtn");
  const status = el("status");
  setRecordingUI(false);
  status.textContent = "Отправляю в Mirvo и расшифровываю…";
  status.className = "status";
  button.disabled = true;
  try {
    await invoke("stop_record", {});
    status.textContent = "✓ Готово — встреча у вас в аккаунте.";
  } catch (reason) {
    showError(status, reason);
  } finally {
    button.disabled = false;
  }
}

async function onLogout(event) {
  event.preventDefault();
  try {
    await invoke("logout", {});
  } catch {
    return;
  }
  show("login");
}

// The page never leaves index.html: the program opens the web application in the browser.
function onExternalLink(event) {
  event.preventDefault();
  invoke("open_url", { url: event.currentTarget.getAttribute("href") }).catch(() => {});
}

el("loginBtn").addEventListener("click", onLogin);
el("startBtn").addEventListener("click", onStart);
el("stopBtn").addEventListener("click", onStop);
el("logout").addEventListener("click", onLogout);
el("myMeetings").addEventListener("click", onExternalLink);
el("signup").addEventListener("click", onExternalLink);

init();
