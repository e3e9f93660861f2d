import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import type { Bridge } from "../bridge/bridge";
import { useInstallerState } from "../state/InstallerProvider";
import type { InstallerState } from "../state/installerState";
import { createInstallerController, type InstallerController } from "./installerController";
import { scheduleWithTimers } from "./simulatedRun";

interface ControllerContextValue {
  bridge: Bridge;
  controller: InstallerController;
  version: string;
}

const ControllerContext = createContext<ControllerContextValue | null>(null);

export function ControllerProvider(props: { bridge: Bridge; version: string; websiteHost: string; children: ReactNode }) {
  const { bridge, version, websiteHost, children } = props;
  const { state, dispatch } = useInstallerState();
  const [controller] = useState(() =>
    createInstallerController({ bridge, dispatch, schedule: scheduleWithTimers, websiteHost }),
  );

  useEffect(() => () => controller.dispose(), [controller]);

  // One subscription to the pipeline events, held from the welcome screen
  // through the installing and completion screens; none on the error screen.
  const wantEvents = state.phase !== "error";
  useEffect(() => controller.keepSubscribed(wantEvents), [controller, wantEvents]);

  const value = useMemo(() => ({ bridge, controller, version }), [bridge, controller, version]);
  return <ControllerContext.Provider value={value}>{children}</ControllerContext.Provider>;
}

function useControllerContext(): ControllerContextValue {
  const value = useContext(ControllerContext);
  if (!value) throw new Error("useInstallerController must be used within <ControllerProvider>");
  return value;
}

export interface InstallerControllerAccess {
  state: InstallerState;
  begin(): void;
  launch(): void;
  releaseNotes(): void;
  minimize(): void;
  close(): void;
  tryAgain(): void;
}

export function useInstallerController(): InstallerControllerAccess {
  const { state } = useInstallerState();
  const { controller } = useControllerContext();
  return {
    state,
    begin: () => void controller.begin(state.options),
    launch: () => void controller.launch(),
    releaseNotes: () => void controller.releaseNotes(),
    minimize: () => void controller.minimize(),
    close: () => void controller.close(),
    tryAgain: () => controller.tryAgain(),
  };
}

// The bridge and the installer's own version, for screens that look versions up.
export function useBridge(): { bridge: Bridge; version: string } {
  const { bridge, version } = useControllerContext();
  return { bridge, version };
}
