import { useEffect, useState } from "react";
import { announcementFor } from "../state/announcements";
import { useInstallerState } from "../state/InstallerProvider";
import type { InstallerState } from "../state/installerState";

// How many announcements each region keeps. A screen reader reads a new
// paragraph's words when it hears that it was added, which can be after the
// next announcement has come: at the end of a run five come within half a
// second, and a paragraph that is gone by then is never read.
export const KEPT_ANNOUNCEMENTS = 4;

// How long fresh regions stand empty before they speak: long enough for the
// engine to have taken them in (a frame for Chromium, a trip to its
// accessibility thread for WebKitGTK), so that what comes into them is a
// change to a known region.
export const FRESH_REGION_QUIET_MS = 200;

interface Said {
  serial: number;
  text: string;
}

// A region's paragraphs after it is told `text`: one more (the oldest goes
// when there are too many), or none when it falls silent.
export function afterSaying(kept: readonly Said[], text: string, serial: number): Said[] {
  return text ? [...kept, { serial, text }].slice(-KEPT_ANNOUNCEMENTS) : [];
}

const runStarts = (before: InstallerState, after: InstallerState) =>
  after.phase === "installing" && before.phase !== "installing";

// The page's two live regions, outside the animated screens so that a screen
// leaving (and hidden from assistive technology while it goes) cannot
// swallow what they say. Their words come from announcementFor; each
// announcement is a new paragraph, so the same words said twice are read
// twice, and a screen reader reads only what was added (not atomic, additions
// only), so the paragraphs kept from before are not read again.
//
// For WebKitGTK, whose screen readers listen on the accessibility bus:
// - Paragraphs, not spans: it tells the bus about a live region only when an
//   accessible object is added to it (children-changed, which screen readers
//   speak from); the text of an inline span belongs to its parent's object,
//   whose changes it does not report.
// - Each run gets regions of its own, made when it starts: WebKitGTK reports
//   changes below an object only once that object is on the bus, which the
//   objects of the page's first render are only when a screen reader reaches
//   them, while objects made later are put there as they come. Fresh regions
//   keep quiet for a moment (FRESH_REGION_QUIET_MS), so that Chromium too
//   knows them before they speak.
export function Announcer() {
  const { state } = useInstallerState();
  const [said, setSaid] = useState(() => ({
    after: state,
    polite: [] as Said[],
    alert: [] as Said[],
    serial: 0,
    run: 0,
  }));
  // The run whose regions have been in long enough to speak.
  const [speaking, setSpeaking] = useState(-1);
  useEffect(() => {
    const quiet = setTimeout(() => setSpeaking(said.run), FRESH_REGION_QUIET_MS);
    return () => clearTimeout(quiet);
  }, [said.run]);

  // The state the regions last followed; a new one is compared with it while
  // drawing, so that each change of state is looked at exactly once.
  if (said.after !== state) {
    const next = announcementFor(said.after, state);
    const serial = said.serial + 1;
    const fresh = runStarts(said.after, state);
    const polite = fresh ? [] : said.polite;
    const alert = fresh ? [] : said.alert;
    setSaid(
      next
        ? {
            after: state,
            polite: afterSaying(polite, next.polite, serial),
            alert: afterSaying(alert, next.alert, serial),
            serial,
            run: said.run + (fresh ? 1 : 0),
          }
        : { ...said, after: state, polite, alert, run: said.run + (fresh ? 1 : 0) },
    );
  }
  const paragraphs = (kept: readonly Said[]) =>
    speaking === said.run && kept.map(({ serial, text }) => <p key={serial}>{text}</p>);
  return (
    <div className="visually-hidden" key={said.run}>
      <div role="status" aria-live="polite" aria-atomic="false" aria-relevant="additions">
        {paragraphs(said.polite)}
      </div>
      <div role="alert" aria-atomic="false" aria-relevant="additions">
        {paragraphs(said.alert)}
      </div>
    </div>
  );
}
