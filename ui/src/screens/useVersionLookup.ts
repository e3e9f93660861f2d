import { useEffect, useState } from "react";

// Runs a version lookup once when a screen is shown; an answer that arrives
// after the screen has gone is dropped.
export function useVersionLookup(initial: string, lookup: () => Promise<string | null>): string {
  const [version, setVersion] = useState(initial);
  useEffect(() => {
    let shown = true;
    lookup().then(
      (found) => {
        if (shown && found !== null) setVersion(found);
      },
      () => {},
    );
    return () => {
      shown = false;
    };
    // Once per showing of the screen, whatever the lookup closes over.
  }, []);
  return version;
}
