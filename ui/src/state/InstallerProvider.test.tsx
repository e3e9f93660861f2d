import { renderToString } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { InstallerProvider, useInstallerState } from "./InstallerProvider";

function ShowsLocation() {
  return <span>{useInstallerState().state.options.location}</span>;
}

describe("useInstallerState", () => {
  it("throws its own error outside the provider", () => {
    expect(() => renderToString(<ShowsLocation />)).toThrow("useInstallerState must be used within <InstallerProvider>");
  });

  it("gives the state built from the provider's location", () => {
    const html = renderToString(
      <InstallerProvider defaultLocation="E:\Orlune">
        <ShowsLocation />
      </InstallerProvider>,
    );
    expect(html).toContain("E:\\Orlune");
  });
});
