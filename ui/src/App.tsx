import type { Bridge, InstallerInfo } from "./bridge/bridge";
import { WindowFrame } from "./components/WindowFrame";
import { ControllerProvider } from "./controller/ControllerProvider";
import { InstallerProvider } from "./state/InstallerProvider";

export function App(props: { bridge: Bridge; info: InstallerInfo; websiteHost: string }) {
  const { bridge, info, websiteHost } = props;
  return (
    <InstallerProvider defaultLocation={info.defaultLocation}>
      <ControllerProvider bridge={bridge} version={info.version} websiteHost={websiteHost}>
        <WindowFrame />
      </ControllerProvider>
    </InstallerProvider>
  );
}
