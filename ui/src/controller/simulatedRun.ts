import type { InstallerAction } from "../state/installerState";

type SimulatedStep = { at: number; action: InstallerAction };

const progress = (at: number, stepId: string, percent: number, message: string): SimulatedStep => ({
  at,
  action: { type: "PROGRESS", stepId, percent, message },
});

// The run that preview mode plays when Install is pressed: every step is
// scheduled at once, at its time after the press.
export const SIMULATED_STEPS: readonly SimulatedStep[] = [
  progress(350, "runtime", 8, "Installing runtime\u2026"),
  progress(850, "runtime", 18, "Installing runtime\u2026"),
  progress(1550, "browser-core", 34, "Installing browser core\u2026"),
  progress(2150, "browser-core", 46, "Installing browser core\u2026"),
  progress(2850, "ai-engine", 62, "Installing AI engine\u2026"),
  progress(3350, "ai-engine", 74, "Installing AI engine\u2026"),
  progress(3950, "extensions", 88, "Installing extensions\u2026"),
  progress(4450, "extensions", 96, "Finalizing installation\u2026"),
  { at: 5150, action: { type: "COMPLETE" } },
];

export type Cancel = () => void;
export type Schedule = (run: () => void, delayMs: number) => Cancel;

export const scheduleWithTimers: Schedule = (run, delayMs) => {
  const id = setTimeout(run, delayMs);
  return () => clearTimeout(id);
};
