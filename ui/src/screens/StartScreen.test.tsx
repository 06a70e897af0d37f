import { afterEach, describe, expect, it } from "vitest";
import { act } from "react";
import { createRoot } from "react-dom/client";
import { setTransport, type Transport } from "../ipc/transport";
import { StartScreen } from "./StartScreen";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function fake(result: Promise<unknown>): Transport {
  return {
    invoke: (cmd) => (cmd === "profiles_list" ? result : Promise.reject("unexpected")),
    listen: () => Promise.resolve(() => undefined),
    windowAction: () => Promise.resolve(),
  };
}

async function render(): Promise<HTMLElement> {
  const host = document.createElement("div");
  document.body.append(host);
  await act(async () => {
    createRoot(host).render(<StartScreen />);
  });
  return host;
}

afterEach(() => {
  setTransport(null);
  document.body.innerHTML = "";
});

describe("StartScreen", () => {
  it("lists the profiles and marks the active one", async () => {
    setTransport(
      fake(
        Promise.resolve({
          profiles: [
            { id: "a", name: "Fabric PvP", mcVersion: "1.21.4" },
            { id: "b", name: "Vanilla" },
          ],
          activeProfileId: "b",
        }),
      ),
    );
    const host = await render();
    const items = [...host.querySelectorAll("li")];
    expect(items.map((li) => li.dataset["profileId"])).toEqual(["a", "b"]);
    expect(items[0]!.textContent).toContain("Fabric PvP");
    expect(items[0]!.textContent).not.toContain("active");
    expect(items[1]!.textContent).toContain("active");
  });

  it("shows the back end's sentence when listing fails", async () => {
    setTransport(fake(Promise.reject("Failed to read the store.")));
    const host = await render();
    expect(host.querySelector('[role="alert"]')?.textContent).toBe("Failed to read the store.");
  });
});
