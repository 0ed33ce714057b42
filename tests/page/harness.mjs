// Serves the three page files on loopback and opens them in headless Chromium with a fake
// bridge object whose answers each test sets.
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { fileURLToPath } from "node:url";
import path from "node:path";
import { before, after } from "node:test";
import { chromium } from "playwright-core";

const pageDir = fileURLToPath(new URL("../../src/", import.meta.url));
const contentTypes = {
  "/index.html": "text/html; charset=utf-8",
  "/main.js": "text/javascript; charset=utf-8",
  "/styles.css": "text/css; charset=utf-8",
};

export const APP_URL = "https://mirvo.ru/app";

function startServer() {
  const server = createServer(async (request, response) => {
    const name = new URL(request.url, "http://127.0.0.1").pathname;
    const known = name in contentTypes ? name : "/index.html";
    try {
      const body = await readFile(path.join(pageDir, known));
      response.writeHead(200, { "content-type": contentTypes[known], "cache-control": "no-store" });
      response.end(body);
    } catch (error) {
      response.writeHead(500, { "content-type": "text/plain" });
      response.end(String(error));
    }
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// Runs in the page before its own script. `answers` maps a command to {resolve: value},
// {reject: text} or {hold: true} (the call waits until the test releases it). A command
// without an answer is refused the way the real bridge refuses an unknown one.
function installFakeBridge(answers) {
  const bridge = { calls: [], answers, held: [] };
  window.__bridge = bridge;
  window.mirvo = {
    core: {
      invoke(command, args) {
        bridge.calls.push({ command, args: JSON.parse(JSON.stringify(args)) });
        const answer = bridge.answers[command];
        if (answer === undefined) return Promise.reject(`Command ${command} not found`);
        if (answer.hold) return new Promise((resolve, reject) => bridge.held.push({ command, resolve, reject }));
        if ("reject" in answer) return Promise.reject(answer.reject);
        return Promise.resolve(answer.resolve);
      },
    },
  };
}

const launchOptions = {
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: [
    "--no-sandbox",
    "--disable-gpu",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--no-first-run",
  ],
};

let browser;
let server;
let origin;

// One browser and one file server per test file.
before(async () => {
  server = await startServer();
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch(launchOptions);
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => server?.close(resolve));
});

// Opens the page in a fresh 380×520 window. The page's clock is fake: its interval ticks
// only when a test advances it.
export async function openPage(answers = {}, { reducedMotion = "no-preference", wait = true } = {}) {
  const context = await browser.newContext({ viewport: { width: 380, height: 520 }, reducedMotion });
  context.setDefaultTimeout(5000);
  const page = await context.newPage();
  const errors = [];
  const foreignRequests = [];
  page.on("pageerror", (error) => errors.push(error));
  // Installed, the fake clock still runs with real time; paused, it moves only when told.
  await page.clock.install({ time: new Date("2025-01-01T10:00:00Z") });
  await page.clock.pauseAt(new Date("2025-01-01T10:00:01Z"));
  await page.addInitScript(installFakeBridge, answers);
  // The page makes no requests of its own beyond its three files; anything else is noted
  // and stopped.
  await page.route("**/*", (route) => {
    const url = route.request().url();
    if (url.startsWith(origin)) return route.continue();
    foreignRequests.push(url);
    return route.abort();
  });
  await page.goto(`${origin}/index.html`);
  if (wait) await settle(page);
  return new PageDriver(page, context, errors, foreignRequests);
}

export class PageDriver {
  constructor(page, context, errors, foreignRequests) {
    this.page = page;
    this.context = context;
    this.errors = errors;
    this.foreignRequests = foreignRequests;
  }

  async close() {
    await this.context.close();
  }

  url() {
    return this.page.url();
  }

  async click(selector) {
    await this.page.click(selector);
    await settle(this.page);
  }

  async fill(selector, value) {
    await this.page.fill(selector, value);
  }

  // Sets the answers of later calls.
  async answer(answers) {
    await this.page.evaluate((next) => Object.assign(window.__bridge.answers, next), answers);
  }

  async calls(command) {
    const all = await this.page.evaluate(() => window.__bridge.calls);
    return command === undefined ? all : all.filter((call) => call.command === command);
  }

  async commandNames() {
    return (await this.calls()).map((call) => call.command);
  }

  // Answers the oldest call of `command` still waiting (the newest with {newest: true}):
  // outcome {resolve: value} or {reject: text}.
  async release(command, outcome, { newest = false } = {}) {
    const released = await this.page.evaluate(
      ({ command, outcome, newest }) => {
        const held = window.__bridge.held;
        const index = newest
          ? held.findLastIndex((call) => call.command === command)
          : held.findIndex((call) => call.command === command);
        if (index < 0) return false;
        const [call] = held.splice(index, 1);
        if ("reject" in outcome) call.reject(outcome.reject);
        else call.resolve(outcome.resolve);
        return true;
      },
      { command, outcome, newest },
    );
    if (!released) throw new Error(`no held call of ${command}`);
    await settle(this.page);
  }

  async tick(milliseconds) {
    await this.page.clock.runFor(milliseconds);
    await settle(this.page);
  }

  // What a user sees of the page, in one read.
  async state() {
    return this.page.evaluate(() => {
      const el = (id) => document.getElementById(id);
      const hidden = (id) => el(id).classList.contains("hidden");
      return {
        screen: hidden("login") ? (hidden("rec") ? "none" : "rec") : hidden("rec") ? "login" : "both",
        email: el("email").value,
        pass: el("pass").value,
        loginStatus: el("loginStatus").textContent,
        loginStatusClass: el("loginStatus").className,
        loginDisabled: el("loginBtn").disabled,
        status: el("status").textContent,
        statusClass: el("status").className,
        statusChildren: el("status").children.length,
        timer: el("timer").textContent,
        startShown: !hidden("startBtn"),
        stopShown: !hidden("stopBtn"),
        stopDisabled: el("stopBtn").disabled,
        waveLive: el("wave").classList.contains("live"),
        timerLive: el("timer").classList.contains("live"),
        warningShown: !hidden("warning"),
        warning: el("warning").textContent,
        retryShown: !hidden("retryBtn"),
        retry: el("retryBtn").textContent,
      };
    });
  }
}

// Lets every answered call run its handler to the end: a message-channel task runs after all
// promise reactions queued before it, and the fake clock does not hold it back.
export async function settle(page) {
  for (let round = 0; round < 2; round += 1) {
    await page.evaluate(
      () =>
        new Promise((resolve) => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => resolve();
          channel.port2.postMessage(null);
        }),
    );
  }
}

export const signedIn = { is_logged_in: { resolve: true }, is_recording: { resolve: false } };
