import { motion } from "framer-motion";
import { useInstallerController } from "../controller/ControllerProvider";
import { Button } from "../components/Button";
import { RotateCcwIcon, WarningIcon } from "../components/icons";
import { popIn, riseIn, staggerContainer } from "../theme/motion";

export const ERROR_HEADING = "Installation failed";
export const ERROR_FALLBACK = "Something went wrong during installation.";
export const TRY_AGAIN_LABEL = "Try Again";
export const CLOSE_LABEL = "Close";

export function ErrorScreen() {
  const { state, close, tryAgain } = useInstallerController();
  return (
    <motion.div className="result" variants={staggerContainer} initial="hidden" animate="shown">
      <motion.div className="error-circle" variants={popIn}>
        <WarningIcon size={32} />
      </motion.div>
      <motion.h2 className="error-heading" variants={riseIn}>
        {ERROR_HEADING}
      </motion.h2>
      {/* role=alert: screen readers read the failure as soon as the screen appears. */}
      <motion.p className="error-message text-body text-muted" role="alert" variants={riseIn}>
        {state.error ?? ERROR_FALLBACK}
      </motion.p>
      <motion.div className="error-actions" variants={riseIn}>
        <Button size="md" variant="primary" icon={<RotateCcwIcon size={16} />} onClick={tryAgain}>
          {TRY_AGAIN_LABEL}
        </Button>
        <Button size="md" variant="ghost" onClick={close}>
          {CLOSE_LABEL}
        </Button>
      </motion.div>
    </motion.div>
  );
}
