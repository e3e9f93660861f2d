import { motion } from "framer-motion";
import { EASE_PREMIUM } from "../theme/motion";

export function ProgressBar({ percent }: { percent: number }) {
  return (
    <div className="progress-track">
      <motion.div
        className="progress-fill"
        initial={{ width: "0%" }}
        animate={{ width: `${percent}%` }}
        transition={{ duration: 0.5, ease: EASE_PREMIUM }}
      >
        <motion.div
          className="progress-shimmer"
          initial={{ x: "-120%" }}
          animate={{ x: ["-120%", "320%"] }}
          transition={{ duration: 1.6, ease: "linear", repeat: Infinity }}
        />
      </motion.div>
    </div>
  );
}
