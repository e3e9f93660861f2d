import { createContext, useCallback, useContext, useMemo, useReducer, type Dispatch, type ReactNode } from "react";
import {
  initialState,
  installerReducer,
  type InstallOptions,
  type InstallerAction,
  type InstallerState,
  type OptionKey,
} from "./installerState";

export const OUTSIDE_PROVIDER_ERROR = "useInstallerState must be used within <InstallerProvider>";

export interface InstallerStateAccess {
  state: InstallerState;
  dispatch: Dispatch<InstallerAction>;
  setOption: <K extends OptionKey>(key: K, value: InstallOptions[K]) => void;
}

const InstallerContext = createContext<InstallerStateAccess | null>(null);

export function InstallerProvider({ defaultLocation, children }: { defaultLocation: string; children: ReactNode }) {
  // The initial state is built from the location once, for the life of the page.
  const [state, dispatch] = useReducer(installerReducer, defaultLocation, initialState);
  const setOption = useCallback(
    <K extends OptionKey>(key: K, value: InstallOptions[K]) => dispatch({ type: "SET_OPTION", key, value }),
    [],
  );
  const access = useMemo(() => ({ state, dispatch, setOption }), [state, setOption]);
  return <InstallerContext.Provider value={access}>{children}</InstallerContext.Provider>;
}

export function useInstallerState(): InstallerStateAccess {
  const access = useContext(InstallerContext);
  if (!access) throw new Error(OUTSIDE_PROVIDER_ERROR);
  return access;
}
