import type { InstallerAction } from "../state/installerState";

// The run that preview mode plays when Install is pressed: every step is
// scheduled at once, at its time after the press.
export const SIMULATED_STEPS: readonly { at: number; action: InstallerAction }[] = [
  { at: 350, action: { type: "PROGRESS", stepId: "runtime", percent: 8, message: "Installing runtime\u2026" } },
  { at: 850, action: { type: "PROGRESS", stepId: "runtime", percent: 18, message: "Installing runtime\u2026" } },
  {
    at: 1550,
    action: { type: "PROGRESS", stepId: "browser-core", percent: 34, message: "Installing browser core\u2026" },
  },
  {
    at: 2150,
    action: { type: "PROGRESS", stepId: "browser-core", percent: 46, message: "Installing browser core\u2026" },
  },
  { at: 2850, action: { type: "PROGRESS", stepId: "ai-engine", percent: 62, message: "Installing AI engine\u2026" } },
  { at: 3350, action: { type: "PROGRESS", stepId: "ai-engine", percent: 74, message: "Installing AI engine\u2026" } },
  {
    at: 3950,
    action: { type: "PROGRESS", stepId: "extensions", percent: 88, message: "Installing extensions\u2026" },
  },
  {
    at: 4450,
    action: { type: "PROGRESS", stepId: "extensions", percent: 96, message: "Finalizing installation\u2026" },
  },
  { at: 5150, action: { type: "COMPLETE" } },
];

export type Cancel = () => void;
export type Schedule = (run: () => void, delayMs: number) => Cancel;

export const scheduleWithTimers: Schedule = (run, delayMs) => {
  const id = setTimeout(run, delayMs);
  return () => clearTimeout(id);
};
