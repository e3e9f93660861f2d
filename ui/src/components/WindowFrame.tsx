import { AnimatePresence, motion, useIsPresent } from "framer-motion";
import { useEffect, useLayoutEffect, useRef, type MutableRefObject, type ReactNode } from "react";
import { useInstallerController } from "../controller/ControllerProvider";
import { CompleteScreen } from "../screens/CompleteScreen";
import { ErrorScreen } from "../screens/ErrorScreen";
import { InstallingScreen } from "../screens/InstallingScreen";
import { WelcomeScreen } from "../screens/WelcomeScreen";
import type { Phase } from "../state/installerState";
import { pageTransition } from "../theme/motion";
import { Announcer } from "./Announcer";
import { Backdrop } from "./Backdrop";
import { TitleBar } from "./TitleBar";

function ScreenFor({ phase }: { phase: Phase }) {
  switch (phase) {
    case "welcome":
      return <WelcomeScreen />;
    case "installing":
      return <InstallingScreen />;
    case "complete":
      return <CompleteScreen />;
    case "error":
      return <ErrorScreen />;
  }
}

// One screen in the main area.
// - When it enters after another screen, the focus moves to the element it
//   marks with data-entry-focus (its heading or its main button): the focus
//   was on the screen that has just gone, and would otherwise fall back to
//   the document. The first screen of the page gives it to the element it
//   marks with data-first-focus: left on the document, the focus would make a
//   screen reader announce an empty window.
// - While it leaves, its controls still respond: the exit animation marks
//   the leaving element inert, which is taken off again before it is drawn.
function Screen(props: { phase: Phase; entered: MutableRefObject<number>; children: ReactNode }) {
  const { phase, entered, children } = props;
  const element = useRef<HTMLDivElement>(null);
  const present = useIsPresent();

  useLayoutEffect(() => {
    if (!present) element.current?.removeAttribute("inert");
  }, [present]);

  useEffect(() => {
    const marker = entered.current++ === 0 ? "[data-first-focus]" : "[data-entry-focus]";
    element.current?.querySelector<HTMLElement>(marker)?.focus();
  }, [entered]);

  return (
    <motion.div
      ref={element}
      className="screen"
      data-phase={phase}
      variants={pageTransition}
      initial="initial"
      animate="enter"
      exit="exit"
    >
      {children}
    </motion.div>
  );
}

export function WindowFrame() {
  const { state, minimize, close } = useInstallerController();
  // How many screens have entered so far.
  const entered = useRef(0);
  return (
    <div className="window-shell">
      <div className="window-frame">
        <Backdrop />
        <main className="main-area">
          {/* The old screen leaves before the new one enters; the latest phase wins. */}
          <AnimatePresence mode="wait">
            <Screen key={state.phase} phase={state.phase} entered={entered}>
              <ScreenFor phase={state.phase} />
            </Screen>
          </AnimatePresence>
        </main>
        {/* No run can be cancelled, so there is no Close while one is under way. */}
        <TitleBar showClose={state.phase !== "installing"} onMinimize={minimize} onClose={close} />
        <Announcer />
      </div>
    </div>
  );
}
