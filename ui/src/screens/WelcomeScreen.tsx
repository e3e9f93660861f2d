import { motion } from "framer-motion";
import { useBridge, useInstallerController } from "../controller/ControllerProvider";
import { Button } from "../components/Button";
import { DownloadIcon } from "../components/icons";
import { LogoMark } from "../components/LogoMark";
import { lateRiseIn, riseIn, scaleIn, staggerContainer } from "../theme/motion";
import { AdvancedOptions } from "./AdvancedOptions";
import { useVersionLookup, VERSION_PREFIX } from "./useVersionLookup";

export const PRODUCT_NAME = "Orlune";
export const PRODUCT_TAGLINE = "Browser Automation & AI Platform";
export const VERSION_PENDING = "\u2026";
export const INSTALL_LABEL = "Install";

export function WelcomeScreen() {
  const { begin } = useInstallerController();
  const { bridge, version: ownVersion } = useBridge();
  // Empty until the latest version answers; null or a failure falls back to
  // the installer's own version.
  const version = useVersionLookup("", ownVersion, () => bridge.latestVersion());

  return (
    <motion.div className="welcome" variants={staggerContainer} initial="hidden" animate="shown">
      <motion.div variants={scaleIn}>
        <LogoMark />
      </motion.div>
      {/* The focus starts here when the window opens, so that a screen
          reader reads the window with its content. */}
      <motion.h1 className="text-display text-gradient" variants={riseIn} tabIndex={-1} data-first-focus="">
        {PRODUCT_NAME}
      </motion.h1>
      <motion.p className="text-subtitle text-muted welcome-subtitle" variants={riseIn}>
        {PRODUCT_TAGLINE}
      </motion.p>
      <motion.p className="welcome-version" variants={riseIn}>
        {VERSION_PREFIX}
        {version === "" ? VERSION_PENDING : version}
      </motion.p>
      <motion.div className="welcome-install" variants={lateRiseIn}>
        <Button size="lg" variant="primary" icon={<DownloadIcon size={18} />} onClick={begin} entryFocus>
          {INSTALL_LABEL}
        </Button>
      </motion.div>
      <motion.div className="advanced" variants={riseIn}>
        <AdvancedOptions />
      </motion.div>
    </motion.div>
  );
}
