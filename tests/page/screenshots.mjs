// Takes screenshots of the page at the window's 380×520 for a person to look at:
//   node screenshots.mjs OUT_DIR
// sign-in.png, sign-in-error.png, ready.png, recording.png, sent.png (not kept in the repository).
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
});
