import type { Dispatch } from "react";
import type { Bridge } from "../bridge/bridge";
import type { InstallOptions, InstallerAction } from "../state/installerState";
import { SIMULATED_STEPS, type Cancel, type Schedule } from "./simulatedRun";

export const DEFAULT_WEBSITE_HOST = "orlune.example";

export const releaseNotesUrl = (websiteHost: string) => `https://${websiteHost}/release-notes`;

// The text of a failed invocation: an error object's message, anything else as text.
export function failureText(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}

export interface InstallerController {
  begin(options: InstallOptions): Promise<void>;
  launch(): Promise<void>;
  releaseNotes(): Promise<void>;
  minimize(): Promise<void>;
  close(): Promise<void>;
  // Try Again: back to the welcome screen; the next Install press starts a new attempt.
  tryAgain(): void;
  // Holds or drops the one subscription to the pipeline events.
  keepSubscribed(wanted: boolean): void;
  // Page teardown: pending simulated steps and the subscription end.
  dispose(): void;
}

export interface ControllerDeps {
  bridge: Bridge;
  dispatch: Dispatch<InstallerAction>;
  schedule: Schedule;
  websiteHost: string;
}

const ignore = () => {};

export function createInstallerController({ bridge, dispatch, schedule, websiteHost }: ControllerDeps): InstallerController {
  // One run per attempt: the welcome screen stays clickable during its exit
  // animation, so a second press of Install must not begin again.
  let attemptStarted = false;
  let subscription: Promise<(() => void) | null> | null = null;
  const pendingSteps = new Set<Cancel>();

  const handlers = {
    progress: (event: { stepId: string; percent: number; message: string }) =>
      dispatch({ type: "PROGRESS", ...event }),
    done: () => dispatch({ type: "COMPLETE" }),
    error: (message: string | undefined) => dispatch({ type: "FAIL", message }),
  };

  function playSimulatedRun() {
    for (const { at, action } of SIMULATED_STEPS) {
      const cancel = schedule(() => {
        pendingSteps.delete(cancel);
        dispatch(action);
      }, at);
      pendingSteps.add(cancel);
    }
  }

  function keepSubscribed(wanted: boolean) {
    if (!bridge.hostPresent) return;
    if (wanted && !subscription) {
      // A failed subscription is remembered as none; the run still starts.
      subscription = bridge.subscribe(handlers).catch(() => null);
    } else if (!wanted && subscription) {
      const ending = subscription;
      subscription = null;
      void ending.then((unlisten) => unlisten?.());
    }
  }

  return {
    async begin(options) {
      if (attemptStarted) return;
      attemptStarted = true;
      dispatch({ type: "BEGIN" });
      if (!bridge.hostPresent) {
        playSimulatedRun();
        return;
      }
      // Events of the run must not be missed: wait until the subscription,
      // taken when the welcome screen appeared, is in place.
      await subscription;
      try {
        await bridge.startInstall(options);
      } catch (failure) {
        dispatch({ type: "FAIL", message: failureText(failure) });
      }
    },
    async launch() {
      try {
        await bridge.launchApp();
      } catch {
        return; // the completion screen stays; nothing is shown
      }
      await bridge.closeWindow().catch(ignore);
    },
    releaseNotes: () => bridge.openUrl(releaseNotesUrl(websiteHost)).catch(ignore),
    minimize: () => bridge.minimizeWindow().catch(ignore),
    close: () => bridge.closeWindow().catch(ignore),
    tryAgain() {
      attemptStarted = false;
      dispatch({ type: "RESET" });
    },
    keepSubscribed,
    dispose() {
      for (const cancel of pendingSteps) cancel();
      pendingSteps.clear();
      keepSubscribed(false);
    },
  };
}
