import { motion } from "framer-motion";
import type { Step } from "../state/installerState";
import { slideIn, spring, staggerContainer } from "../theme/motion";
import { CheckIcon } from "./icons";
import { Spinner } from "./Spinner";

function StepIndicator({ status }: { status: Step["status"] }) {
  switch (status) {
    case "pending":
      return <span className="step-dot" />;
    case "active":
      return <Spinner />;
    case "done":
      return (
        <motion.span
          className="step-done"
          initial={{ scale: 0.4, opacity: 0 }}
          animate={{ scale: 1, opacity: 1 }}
          transition={spring(320, 18)}
        >
          <CheckIcon size={13} strokeWidth={3} />
        </motion.span>
      );
  }
}

// Read after each step's label, since the indicators are pictures only.
export const STEP_STATUS_TEXT: Record<Step["status"], string> = {
  pending: "pending",
  active: "in progress",
  done: "done",
};

// A step as assistive technology reads it: "Runtime, done".
export const stepSpokenText = (step: Step) => `${step.label}, ${STEP_STATUS_TEXT[step.status]}`;

export function StepList({ steps }: { steps: readonly Step[] }) {
  return (
    // role="list": WebKit drops the semantics of a list drawn without markers.
    <motion.ul className="step-list" role="list" variants={staggerContainer} initial="hidden" animate="shown">
      {steps.map((step) => (
        <motion.li
          key={step.id}
          className="step-row"
          data-step={step.id}
          data-status={step.status}
          aria-current={step.status === "active" ? "step" : undefined}
          variants={slideIn}
        >
          <span className="step-indicator" aria-hidden="true">
            <StepIndicator key={step.status} status={step.status} />
          </span>
          {/* One piece of text for assistive technology, which would join
              the drawn label and a hidden status with a space or a line
              break ("Runtime , done"), as they are separate boxes. */}
          <span className="step-label text-body" aria-hidden="true">
            {step.label}
          </span>
          <span className="visually-hidden">{stepSpokenText(step)}</span>
        </motion.li>
      ))}
    </motion.ul>
  );
}
