// Takes screenshots of the page at the window's 380×520 for a person to look at:
//   node screenshots.mjs OUT_DIR
// sign-in.png, sign-in-error.png, ready.png, recording.png, sent.png, kept.png, kept-long-error.png,
// retrying.png, retry-sent.png (not kept in the repository).
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { after, before, test } from "node:test";
import { openPage, signedIn } from "./harness.mjs";

const outDir = process.argv[2];
if (!outDir) {
  console.error("usage: node screenshots.mjs OUT_DIR");
  process.exit(2);
}

// The harness brings its browser up in node:test hooks; one test takes all the pictures.
before(() => mkdir(outDir, { recursive: true }));
after(() => console.log(`screenshots in ${path.resolve(outDir)}`));

test("screenshots", async () => {
  const shoot = (page, name) => page.page.screenshot({ path: path.join(outDir, name), animations: "allow" });

  let page = await openPage({ is_logged_in: { resolve: false }, login: { reject: "Неверный email или пароль" } });
  await shoot(page, "sign-in.png");
  await page.fill("#email", "anna@mirvo.ru");
  await page.fill("#pass", "secret");
  await page.click("#loginBtn");
  await shoot(page, "sign-in-error.png");
  await page.close();

  page = await openPage({ ...signedIn, start_record: { resolve: null }, stop_record: { resolve: {} } });
  await shoot(page, "ready.png");
  await page.click("#startBtn");
  await page.tick(754_000);
  await page.page.waitForTimeout(400);
  await shoot(page, "recording.png");
  await page.click("#stopBtn");
  await page.page.waitForTimeout(400);
  await shoot(page, "sent.png");
  await page.close();

  // Two failed meetings wait; the retry sends them with its progress.
  page = await openPage({
    ...signedIn,
    start_record: { resolve: null },
    stop_record: { reject: "Mirvo вернула ошибку (503)" },
    kept_meetings: { resolve: 2 },
    send_kept: { hold: true },
    upload_progress: { resolve: null },
  });
  await page.click("#startBtn");
  await page.tick(754_000);
  await page.click("#stopBtn");
  await page.page.waitForTimeout(400);
  await shoot(page, "kept.png");
  // The longest kind of refusal, over two lines: the button moves down with it.
  await page.page.evaluate(() => {
    document.getElementById("status").textContent =
      "Ошибка загрузки: Failed to connect to mirvo.ru port 443 after 3 ms: Couldn't connect to server";
  });
  await shoot(page, "kept-long-error.png");
  await page.answer({ upload_progress: { resolve: 37 } });
  await page.click("#retryBtn");
  await page.tick(500);
  await shoot(page, "retrying.png");
  await page.answer({ kept_meetings: { resolve: 0 } });
  await page.release("send_kept", { resolve: {} });
  await page.page.waitForTimeout(400);
  await shoot(page, "retry-sent.png");
  await page.close();
});
