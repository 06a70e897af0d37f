import { afterEach, describe, expect, it } from "vitest";
import { act } from "react";
import { createRoot } from "react-dom/client";
import { PROFILE_ICONS, ProfileIcon, profileIconFor, setProfileIcon } from "./profileIcons";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  localStorage.clear();
  document.body.innerHTML = "";
});

describe("profile icons", () => {
  it.each<[string, string | null, string]>([
    ["a stored icon wins over the kind", "tnt", "tnt"],
    ["an unknown stored id falls back to the kind", "diamond", "sword"],
    ["a stored id is matched exactly", "TNT", "sword"],
    ["nothing stored", null, "sword"],
  ])("%s", (_name, stored, want) => {
    if (stored !== null) localStorage.setItem("quarrix_profile_icon_p1", stored);
    expect(profileIconFor("p1", "pvp")).toBe(want);
  });

  it.each([
    ["pvp", "sword"],
    ["modded", "obsidian"],
    ["performance", "pearl"],
    ["vanilla", "grass"],
    ["", "grass"],
  ])("kind %s defaults to %s", (kind, icon) => expect(profileIconFor("none", kind)).toBe(icon));

  it("keeps a choice per profile", () => {
    setProfileIcon("a", "star");
    expect(profileIconFor("a", "modded")).toBe("star");
    expect(profileIconFor("b", "modded")).toBe("obsidian");
    expect(localStorage.getItem("quarrix_profile_icon_a")).toBe("star");
  });

  it("draws every icon inside its 8 x 8 grid, ids unique", () => {
    expect(new Set(PROFILE_ICONS.map((i) => i.id)).size).toBe(PROFILE_ICONS.length);
    for (const icon of PROFILE_ICONS)
      for (const [x, y, w, h] of icon.rects) {
        expect(x >= 0 && y >= 0 && w > 0 && h > 0, icon.id).toBe(true);
        expect(x + w <= 8 && y + h <= 8, icon.id).toBe(true);
      }
  });

  it("renders the chosen drawing at the asked size, and the grass block for an unknown id", () => {
    const host = document.body.appendChild(document.createElement("div"));
    const root = createRoot(host);
    act(() =>
      root.render(
        <>
          <ProfileIcon icon="redstone" size={34} />
          <ProfileIcon icon="nope" />
        </>,
      ),
    );
    const [red, fallback] = [...host.querySelectorAll("svg")];
    expect([red!.getAttribute("width"), red!.getAttribute("viewBox"), red!.dataset["profileIcon"]]).toEqual(["34", "0 0 8 8", "redstone"]);
    expect([...red!.querySelectorAll("rect")].map((r) => r.getAttribute("fill"))).toEqual(["#991B1B", "#DC2626", "#F87171", "#EF4444"]);
    expect([fallback!.getAttribute("width"), fallback!.dataset["profileIcon"]]).toEqual(["28", "grass"]);
    act(() => root.unmount());
  });
});
