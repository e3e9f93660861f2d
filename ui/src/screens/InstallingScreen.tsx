import { motion } from "framer-motion";
import { useInstallerState } from "../state/InstallerProvider";
import { ProgressBar } from "../components/ProgressBar";
import { StepList } from "../components/StepList";
import { EASE_OUT } from "../theme/motion";

export const INSTALLING_HEADING = "Installing Orlune";

// Whole percent, halves rounded up.
export const percentLabel = (percent: number) => `${Math.round(percent)}%`;

export function InstallingScreen() {
  const { state } = useInstallerState();
  return (
    <div className="install-card glass">
      <h2 className="install-heading">{INSTALLING_HEADING}</h2>
      <ProgressBar percent={state.percent} />
      {/* A polite live region: screen readers hear the status and the percent as they change. */}
      <div className="status-row text-body" aria-live="polite" aria-atomic="true">
        <motion.span
          key={state.message}
          className="status-message"
          initial={{ opacity: 0, y: 4 }}
          animate={{ opacity: 1, y: 0 }}
          transition={{ duration: 0.25, ease: EASE_OUT }}
        >
          {state.message}
        </motion.span>
        <span className="status-percent">{percentLabel(state.percent)}</span>
      </div>
      <StepList steps={state.steps} />
    </div>
  );
}
