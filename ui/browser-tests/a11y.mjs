// What assistive technology gets from the page: axe-core's findings, and a
// record of what the live regions would make a screen reader say.
import { createRequire } from "node:module";
import { readFile } from "node:fs/promises";

const require = createRequire(import.meta.url);
const AXE_SOURCE = readFile(require.resolve("axe-core/axe.min.js"), "utf8");

// The WCAG 2.0, 2.1 and 2.2 level A and AA rules.
export const AXE_TAGS = ["wcag2a", "wcag2aa", "wcag21aa", "wcag22aa"];

// Runs axe-core over the whole document. The script goes in through the
// debugging protocol, which the page's content-security policy does not
// govern, so the page is tested under its real policy.
// Returns [{ id, nodes: [target, ...] }] for each rule that failed.
export async function axeViolations(page) {
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(await AXE_SOURCE);
  return page.evaluate(async (tags) => {
    const results = await window.axe.run(document, { runOnly: { type: "tag", values: tags } });
    return results.violations.map((rule) => ({ id: rule.id, nodes: rule.nodes.map((node) => node.target.join(" ")) }));
  }, AXE_TAGS);
}

// Records, from the start of the page, each time a live region would be
// read out, unless it is inert or hidden from assistive technology at that
// moment: an atomic region (aria-atomic, which status and alert regions are
// unless it says otherwise) is read whole once per batch of changes to it;
// any other region reads what was added to it (and text changed in it) as
// its aria-relevant says. A region that appears already holding text is read
// only when it is an alert. Each record carries the mark set last by
// markAnnouncements, so a test can tell which step of the flow made it.
export async function recordAnnouncements(page) {
  await page.addInitScript(() => {
    const LIVE = '[aria-live]:not([aria-live="off"]), [role="status"], [role="alert"], [role="log"]';
    const spoken = [];
    const state = { mark: "start" };
    window.__announcements = { spoken, state };
    const silent = (region) => region.closest('[inert], [aria-hidden="true"]') !== null;
    const atomic = (region) => {
      const value = region.getAttribute("aria-atomic");
      return value === null ? region.matches('[role="status"], [role="alert"]') : value === "true";
    };
    const relevant = (region, kind) => {
      const kinds = (region.getAttribute("aria-relevant") ?? "additions text").split(/\s+/);
      return kinds.includes(kind) || kinds.includes("all");
    };
    const outermost = (node) => {
      let region = null;
      for (let at = node instanceof Element ? node : node.parentElement; at; at = at.parentElement)
        if (at.matches(LIVE)) region = at;
      return region;
    };
    const say = (region, node) => {
      const text = node.textContent.replace(/\s+/g, " ").trim();
      if (text && !silent(region)) spoken.push({ mark: state.mark, text, alert: region.getAttribute("role") === "alert" });
    };
    const observer = new MutationObserver((records) => {
      // What is read, in order: [region, node whose text is said].
      const reads = new Map();
      const read = (region, node) => reads.set(atomic(region) ? region : node, region);
      for (const record of records) {
        const region = outermost(record.target);
        if (region) {
          if (atomic(region)) read(region, region);
          else if (record.type === "characterData" && relevant(region, "text")) read(region, record.target);
          else if (record.type === "childList" && relevant(region, "additions"))
            for (const node of record.addedNodes) read(region, node);
          continue;
        }
        // A subtree that appears: only the alerts in it are read out.
        for (const node of record.addedNodes) {
          if (!(node instanceof Element)) continue;
          for (const inserted of [node, ...node.querySelectorAll(LIVE)])
            if (inserted.matches('[role="alert"]') && outermost(inserted) === inserted) read(inserted, inserted);
        }
      }
      for (const [node, region] of reads) if (region.isConnected && node.isConnected) say(region, node);
    });
    const start = () =>
      observer.observe(document.documentElement, { subtree: true, childList: true, characterData: true });
    if (document.documentElement) start();
    else document.addEventListener("readystatechange", start, { once: true });
  });
}

export const markAnnouncements = (page, mark) => page.evaluate((name) => (window.__announcements.state.mark = name), mark);

export const announcements = (page) => page.evaluate(() => window.__announcements.spoken);

// Sends host events one per task, as the host delivers them.
export const replayEvents = (page, events) =>
  page.evaluate(async (list) => {
    const nextTask = () =>
      new Promise((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = resolve;
        channel.port2.postMessage(null);
      });
    for (const { event, payload } of list) {
      window.__fakeHost.emit(event, payload);
      await nextTask();
    }
  }, events);
