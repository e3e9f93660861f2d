import { useEffect, useState } from "react";

export const VERSION_PREFIX = "Version ";

// Runs a version lookup once when a screen is shown: `pending` until it
// settles, then its answer, or `fallback` for null or a failure. An answer
// that arrives after the screen has gone is dropped.
export function useVersionLookup(
  pending: string,
  fallback: string,
  lookup: () => Promise<string | null>,
): string {
  const [version, setVersion] = useState(pending);
  useEffect(() => {
    let shown = true;
    const settle = (found: string | null) => {
      if (shown) setVersion(found ?? fallback);
    };
    lookup().then(settle, () => settle(null));
    return () => {
      shown = false;
    };
    // Once per showing of the screen, whatever the lookup closes over.
  }, []);
  return version;
}
