import { AnimatePresence, motion } from "framer-motion";
import { useInstallerController } from "../controller/ControllerProvider";
import { CompleteScreen } from "../screens/CompleteScreen";
import { ErrorScreen } from "../screens/ErrorScreen";
import { InstallingScreen } from "../screens/InstallingScreen";
import { WelcomeScreen } from "../screens/WelcomeScreen";
import type { Phase } from "../state/installerState";
import { pageTransition } from "../theme/motion";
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

export function WindowFrame() {
  const { state, minimize, close } = useInstallerController();
  return (
    <div className="window-shell">
      <div className="window-frame">
        <Backdrop />
        <main className="main-area">
          {/* The old screen leaves before the new one enters; the latest phase wins. */}
          <AnimatePresence mode="wait">
            <motion.div
              key={state.phase}
              className="screen"
              data-phase={state.phase}
              variants={pageTransition}
              initial="initial"
              animate="enter"
              exit="exit"
            >
              <ScreenFor phase={state.phase} />
            </motion.div>
          </AnimatePresence>
        </main>
        {/* No run can be cancelled, so there is no Close while one is under way. */}
        <TitleBar showClose={state.phase !== "installing"} onMinimize={minimize} onClose={close} />
      </div>
    </div>
  );
}
