import type { Bridge, InstallerInfo } from "./bridge/bridge";

// When the host is there but cannot report its info, the page still starts.
export const HOST_FALLBACK_INFO: InstallerInfo = {
  version: "1.0.0",
  defaultLocation: "C:\\Program Files\\Orlune",
};

export async function loadInstallerInfo(bridge: Bridge): Promise<InstallerInfo> {
  try {
    return await bridge.installerInfo();
  } catch {
    return HOST_FALLBACK_INFO;
  }
}
